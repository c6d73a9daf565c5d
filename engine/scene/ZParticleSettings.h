#pragma once
// A layout's numbers for a particle emitter that a screen makes itself: the count and preset, the
// sizes, lives, speeds, forces and draw values a designer tunes, with the node's position saying
// where the emitter stands. The node only carries them: it draws nothing, moves nothing and takes
// no random numbers, so a layout that holds one plays the same as one that does not.
//
// Attributes: "count" (particles), "preset" ("a", "b" or "c", applied with the count),
// "particlewidth", "particleheight", "sizemin", "sizemax", "lifemin", "lifemax", "meanlife",
// "speedmin", "speedmax", "growthbase", "growthspread", "spinmin", "spinmax", "jitterx",
// "jittery", "drawvalue0", "drawvalue1", "drawvalue2", "prewarmtime", "prewarmstep", "duration"
// (seconds), "pickbyalpha" (bool); v3 children "gravity", "velocitymin", "velocitymax" and
// "velocityspread".
#include <cstdint>
#include <vector>

#include "engine/core/ZVector.h"
#include "engine/scene/ZGeom.h"

class ZParticleEmitterSystem;

class ZParticleSettings : public ZGeom
{
    QV_TYPE_RECORD(ZParticleSettings, &ZGeom::kTypeRecord)

public:
    ZSerializerBase* GetSerializer() const override;
    // Settings are layout data, not copied with their node.
    ZNode* Clone() override { return nullptr; }
    // The names above (a value that does not read as a number reads as 0); then the node's own.
    bool SetProperty(uint32_t id, const char* name, const char* value) override;

    // The preset with the count (or the count alone) first, then every other value in the order
    // the layout gives them. Values the layout leaves out keep what the emitter has.
    void ApplyTo(ZParticleEmitterSystem& emitter) const;
    // How many values the layout gave (the count and preset among them).
    size_t GetValueCount() const { return m_values.size() + (m_hasCount ? 1 : 0) + (m_preset ? 1 : 0); }

private:
    struct SValue
    {
        uint32_t id;
        V3 value;
    };

    std::vector<SValue> m_values;
    uint32_t m_count = 0;
    bool m_hasCount = false;
    char m_preset = 0;
};
