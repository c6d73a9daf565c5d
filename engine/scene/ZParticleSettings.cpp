// A particle emitter's numbers read from a layout and applied to an emitter made in code.
#include "engine/scene/ZParticleSettings.h"

#include <algorithm>
#include <cctype>

#include "engine/core/ZMath.h"
#include "engine/core/ZNameId.h"
#include "engine/core/ZSerializer.h"
#include "engine/core/ZUtil.h"
#include "engine/scene/ZParticleEmitterSystem.h"

namespace
{
ZSerializerRTTI<ZParticleSettings> s_particleSettingsSerializer;

constexpr ZNameId kCount{"count"};
constexpr ZNameId kPreset{"preset"};
constexpr ZNameId kParticleWidth{"particlewidth"};
constexpr ZNameId kParticleHeight{"particleheight"};
constexpr ZNameId kSizeMin{"sizemin"};
constexpr ZNameId kSizeMax{"sizemax"};
constexpr ZNameId kLifeMin{"lifemin"};
constexpr ZNameId kLifeMax{"lifemax"};
constexpr ZNameId kMeanLife{"meanlife"};
constexpr ZNameId kSpeedMin{"speedmin"};
constexpr ZNameId kSpeedMax{"speedmax"};
constexpr ZNameId kGrowthBase{"growthbase"};
constexpr ZNameId kGrowthSpread{"growthspread"};
constexpr ZNameId kSpinMin{"spinmin"};
constexpr ZNameId kSpinMax{"spinmax"};
constexpr ZNameId kJitterX{"jitterx"};
constexpr ZNameId kJitterY{"jittery"};
constexpr ZNameId kDrawValue0{"drawvalue0"};
constexpr ZNameId kDrawValue1{"drawvalue1"};
constexpr ZNameId kDrawValue2{"drawvalue2"};
constexpr ZNameId kPrewarmTime{"prewarmtime"};
constexpr ZNameId kPrewarmStep{"prewarmstep"};
constexpr ZNameId kDuration{"duration"};
constexpr ZNameId kPickByAlpha{"pickbyalpha"};
constexpr ZNameId kGravity{"gravity"};
constexpr ZNameId kVelocityMin{"velocitymin"};
constexpr ZNameId kVelocityMax{"velocitymax"};
constexpr ZNameId kVelocitySpread{"velocityspread"};

// The emitter's numbers by name, and its vectors.
struct SNumber
{
    // Refers to one of the constants above instead of copying it; those have static storage, so
    // the reference holds for as long as the table does.
    const ZNameId& name;
    // Gives the address of the field inside the emitter passed in, so one row serves any emitter
    // and the caller can write through it.
    float* (*field)(ZParticleEmitterSystem& e);
};
// Ties a layout name to a float of the emitter: a new number needs a constant above and a row
// here, and both SetProperty and ApplyTo then pick it up. "pickbyalpha" has no row because its
// field is a bool, which a float pointer cannot reach.
const SNumber kNumbers[] = {
    {kParticleWidth, [](ZParticleEmitterSystem& e) { return &e.particleSize.x; }},
    {kParticleHeight, [](ZParticleEmitterSystem& e) { return &e.particleSize.y; }},
    {kSizeMin, [](ZParticleEmitterSystem& e) { return &e.sizeMinimum; }},
    {kSizeMax, [](ZParticleEmitterSystem& e) { return &e.sizeMaximum; }},
    {kLifeMin, [](ZParticleEmitterSystem& e) { return &e.lifeMinimum; }},
    {kLifeMax, [](ZParticleEmitterSystem& e) { return &e.lifeMaximum; }},
    {kMeanLife, [](ZParticleEmitterSystem& e) { return &e.meanLife; }},
    {kSpeedMin, [](ZParticleEmitterSystem& e) { return &e.speedMinimum; }},
    {kSpeedMax, [](ZParticleEmitterSystem& e) { return &e.speedMaximum; }},
    {kGrowthBase, [](ZParticleEmitterSystem& e) { return &e.growthBase; }},
    {kGrowthSpread, [](ZParticleEmitterSystem& e) { return &e.growthSpread; }},
    {kSpinMin, [](ZParticleEmitterSystem& e) { return &e.spinMinimum; }},
    {kSpinMax, [](ZParticleEmitterSystem& e) { return &e.spinMaximum; }},
    {kJitterX, [](ZParticleEmitterSystem& e) { return &e.jitterX; }},
    {kJitterY, [](ZParticleEmitterSystem& e) { return &e.jitterY; }},
    {kDrawValue0, [](ZParticleEmitterSystem& e) { return &e.drawValues[0]; }},
    {kDrawValue1, [](ZParticleEmitterSystem& e) { return &e.drawValues[1]; }},
    {kDrawValue2, [](ZParticleEmitterSystem& e) { return &e.drawValue2; }},
    {kPrewarmTime, [](ZParticleEmitterSystem& e) { return &e.prewarmTime; }},
    {kPrewarmStep, [](ZParticleEmitterSystem& e) { return &e.prewarmStep; }},
    {kDuration, [](ZParticleEmitterSystem& e) { return &e.duration; }},
};
struct SVector
{
    const ZNameId& name;
    V3* (*field)(ZParticleEmitterSystem& e);
};
const SVector kVectors[] = {
    {kGravity, [](ZParticleEmitterSystem& e) { return &e.gravity; }},
    {kVelocityMin, [](ZParticleEmitterSystem& e) { return &e.velocityMinimum; }},
    {kVelocityMax, [](ZParticleEmitterSystem& e) { return &e.velocityMaximum; }},
    {kVelocitySpread, [](ZParticleEmitterSystem& e) { return &e.velocitySpread; }},
};

// Walks the table from the top and returns null for an id it lacks. SetProperty uses this to
// decide whether a name is a number, and ApplyTo repeats the same lookup to find the field, so a
// stored id finds its row again.
const SNumber* FindNumber(uint32_t id)
{
    for (const SNumber& n : kNumbers)
        if (n.name.Value() == id)
            return &n;
    return nullptr;
}

const SVector* FindVector(uint32_t id)
{
    for (const SVector& v : kVectors)
        if (v.name.Value() == id)
            return &v;
    return nullptr;
}
} // namespace

ZSerializerBase* ZParticleSettings::GetSerializer() const
{
    return &s_particleSettingsSerializer;
}

bool ZParticleSettings::SetProperty(uint32_t id, const char* name, const char* value)
{
    if (id == kCount.Value())
    {
        // The clamp comes before the cast: "-5" becomes 0, where a direct cast to uint32_t would
        // wrap to 4294967291.
        m_count = uint32_t(std::max(ParseInt(value), 0));
        // Tells a count of 0 written in the layout from no count at all; without a preset, only
        // the first changes the emitter's count.
        m_hasCount = true;
        return true;
    }
    if (id == kPreset.Value())
    {
        // Only the first letter counts, in either case, so "B" and "beta" both select 'b'. The
        // cast to unsigned char is needed because tolower is undefined for most negative values. A
        // null value gives 0, which the test below rejects, keeping any earlier preset.
        const char preset = value ? char(std::tolower(static_cast<unsigned char>(value[0]))) : 0;
        if (preset != 'a' && preset != 'b' && preset != 'c')
            return false;
        m_preset = preset;
        return true;
    }
    if (id == kPickByAlpha.Value())
    {
        // The bool travels as 1 or 0 in x, so that one list can hold flags, numbers and vectors;
        // ApplyTo turns it back with a test against 0.
        m_values.push_back({id, V3{ParseBool(value) ? 1.0f : 0.0f, 0.0f, 0.0f}});
        return true;
    }
    if (FindNumber(id))
    {
        // Appended without looking for an earlier entry of the same name: "sizemin" given as 4 and
        // then 6 is stored twice, and ApplyTo leaves 6.
        m_values.push_back({id, V3{ParseFloatWithPi(value), 0.0f, 0.0f}});
        return true;
    }
    if (FindVector(id))
    {
        // Here value leads to a v3 child object. Its numbers are copied into the list, so ApplyTo
        // does not need the child afterwards.
        const V3* v = value ? SerializedChild<V3>(value) : nullptr;
        if (!v)
            return false;
        m_values.push_back({id, *v});
        return true;
    }
    return ZGeom::SetProperty(id, name, value);
}

void ZParticleSettings::ApplyTo(ZParticleEmitterSystem& emitter) const
{
    // The preset runs before the loop below so that the layout's own values land on top of
    // whatever it sets. Without a "count" attribute it is handed the initial 0.
    if (m_preset == 'a')
        emitter.ApplyPresetA(m_count);
    else if (m_preset == 'b')
        emitter.ApplyPresetB(m_count);
    else if (m_preset == 'c')
        emitter.ApplyPresetC(m_count);
    else if (m_hasCount)
        emitter.SetParticleCount(m_count);
    for (const SValue& v : m_values)
    {
        if (v.id == kPickByAlpha.Value())
            emitter.pickByAlpha = v.value.x != 0.0f;
        else if (const SNumber* number = FindNumber(v.id))
            *number->field(emitter) = v.value.x;
        else if (const SVector* vector = FindVector(v.id))
            *vector->field(emitter) = v.value;
    }
}
