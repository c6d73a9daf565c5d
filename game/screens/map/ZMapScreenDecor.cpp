// The sea map's living decoration: sparkles glinting on the chart, the turning glows under the go
// button, the pulsing badges, the smoke over the volcano and the school of fish that follows its
// path round the chart, each fish turned to where it swims.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/controllers/ZAnimateGeom.h"
#include "engine/controllers/ZAnimateTexture2D.h"
#include "engine/controllers/ZFlicker.h"
#include "engine/core/ZRandom.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/scene/ZBoidGroup.h"
#include "engine/scene/ZLayoutNumbers.h"
#include "engine/scene/ZParticleEmitterSystem.h"
#include "engine/scene/ZParticleSettings.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/scene/ZSpline.h"
#include "engine/ui/ZButton2D.h"
#include "engine/ui/ZSprite2D.h"
#include "game/screens/map/ZMapScreen.h"

namespace
{
constexpr float kFullTurn = 6.28318530717958647692f;

// How a picture beats: its alpha about `alphaBase` and its scale about 1, both at `speed`
// (radians a second).
struct SPulse
{
    float alphaBase;
    float alphaAmplitude;
    float scaleAmplitude;
    float speed;
};

// The layout's pulse `name` under "tuning", each number it leaves out or gives out of range taken
// from `own`.
SPulse LayoutPulse(ZNode* root, const char* name, const SPulse& own)
{
    const auto* numbers = FindWidget<ZLayoutNumbers>(root, (std::string("tuning/") + name).c_str());
    return SPulse{ZLayoutNumbers::Get(numbers, "alphabase", own.alphaBase, 0.0f, 1.0f),
                  ZLayoutNumbers::Get(numbers, "alphaamplitude", own.alphaAmplitude, 0.0f, 1.0f),
                  ZLayoutNumbers::Get(numbers, "scaleamplitude", own.scaleAmplitude, 0.0f, 1.0f),
                  ZLayoutNumbers::Get(numbers, "speed", own.speed, 0.0f, 100.0f)};
}

ZPulsateController* Pulsate(ZNode* node, const SPulse& pulse)
{
    auto* sprite = ZEntityCast<ZSprite>(node);
    if (!sprite)
        return nullptr;
    ZPulsateController* controller = ZPulsateController::Create(sprite);
    if (!controller)
        return nullptr;
    controller->scaleBase = 1.0f;
    controller->scaleAmplitude = pulse.scaleAmplitude;
    controller->scaleSpeed = pulse.speed;
    controller->alphaBase = pulse.alphaBase;
    controller->alphaAmplitude = pulse.alphaAmplitude;
    controller->alphaSpeed = pulse.speed;
    return controller;
}

// The chart's school: a flock whose fish lie flat on the chart. The flock turns each member
// towards its heading in space, which would stand a flat picture on its edge; the fish show
// their heading by their picture's frame instead.
class ZMapFlock : public ZBoidGroup
{
public:
    void Update() override
    {
        ZBoidGroup::Update();
        M33 flat;
        flat.SetIdentity();
        for (ZNode* child = GetFirstChild(); child; child = child->GetNextSibling())
            if (auto* geom = ZEntityCast<ZGeom>(child))
                geom->SetOrientation(flat);
    }
};
} // namespace

void ZMapScreen::BuildSparkles()
{
    // Glints that come and go all over the chart's water, as the layout's numbers say.
    ZMaterial* material = ZMaterial::Find("sprinklyparticlematerial");
    auto* chart = ZEntityCast<ZGeom>(m_background ? m_background->FindNode("chart") : nullptr);
    auto* settings = FindWidget<ZParticleSettings>(GetRoot(), "particle_settings/sparkles");
    if (!material || !m_background || !chart || !settings)
        return;
    m_sparkles = ZParticleEmitterSystem::Create();
    m_sparkles->SetName("chart_sparkles");
    m_sparkles->AddTemplate(material);
    settings->ApplyTo(*m_sparkles);
    m_sparkles->SetTemplateNode(chart);
    m_sparkles->SetIs2D(true);
    const V3& at = settings->Position();
    m_sparkles->MoveBy(at.x, at.y, at.z);
    m_background->AddChild(m_sparkles);
    m_sparkles->Activate();
    m_sparkles->Prewarm();
}

void ZMapScreen::BuildContinueGlows()
{
    // Two soft glows turn slowly against each other behind the go button, as the layout's
    // numbers say.
    const char* names[2] = {"ui/glow_0", "ui/glow_1"};
    const char* tuning[2] = {"continue_glow_0", "continue_glow_1"};
    const SPulse own[2] = {{0.5f, 0.25f, 0.06f, 1.9f}, {0.5f, 0.25f, 0.06f, 1.9f + 0.7f}};
    const float turn[2] = {-0.314f, 0.785f};
    for (int i = 0; i < 2; ++i)
    {
        auto* glow = ZEntityCast<ZSprite2D>(GetRoot()->FindNode(names[i]));
        if (!glow)
            continue;
        Pulsate(glow, LayoutPulse(GetRoot(), tuning[i], own[i]));
        const auto* numbers =
            FindWidget<ZLayoutNumbers>(GetRoot(), (std::string("tuning/") + tuning[i]).c_str());
        if (ZSprite2DRotate* rotate = ZSprite2DRotate::Create(glow))
            rotate->angularSpeed = ZLayoutNumbers::Get(numbers, "turn", turn[i], -100.0f, 100.0f);
    }
}

void ZMapScreen::PulsateBadges()
{
    // The crew badge's glow, the new-stock badges and the bonus games' buttons beat as the
    // layout's numbers say.
    ZNode* root = GetRoot();
    const SPulse crew = LayoutPulse(root, "crew_badge_pulse", {0.5f, 0.5f, 0.1f, 4.712f});
    const SPulse stock = LayoutPulse(root, "new_stock_pulse", {0.8f, 0.2f, 0.2f, 4.712f});
    const SPulse bonus = LayoutPulse(root, "bonus_button_pulse", {1.0f, 0.0f, 0.05f, 4.712f});
    if (m_crewBadge)
        Pulsate(m_crewBadge->FindNode("level_up_glow"), crew);
    for (int i = 0; i < 3; ++i)
    {
        if (m_newStock[i])
            for (ZNode* part = m_newStock[i]->GetFirstChild(); part; part = part->GetNextSibling())
                Pulsate(part, stock);
        if (m_bonusButtons[i])
            Pulsate(m_bonusButtons[i]->GetStatePicture(ZButton2D::kIdle), bonus);
    }
}

void ZMapScreen::BuildVolcanoSmoke()
{
    // Smoke rises from the crater and drifts off with the wind, as the layout's numbers say.
    auto* anchor = ZEntityCast<ZGeom>(GetRoot()->FindNode("volcano_smoke"));
    ZMaterial* material = ZMaterial::Find("mapsmokematerial");
    auto* settings = FindWidget<ZParticleSettings>(GetRoot(), "particle_settings/smoke");
    if (!anchor || !material || !settings)
        return;
    m_smoke = ZParticleEmitterSystem::Create();
    m_smoke->SetName("volcano_smoke_emitter");
    m_smoke->AddTemplate(material);
    settings->ApplyTo(*m_smoke);
    // Each puff turns a little, one of the table's turns drawn for it.
    m_smoke->SetRandomDirections(m_smoke->spinMinimum, m_smoke->spinMaximum);
    m_smoke->SetIs2D(true);
    GetRoot()->AddChild(m_smoke);
    const V3 p = anchor->GetWorldPosition();
    m_smoke->SetWorldPosition(p);
}

void ZMapScreen::BuildFlock()
{
    auto* fishTemplate =
        ZEntityCast<ZSprite>(ZSceneTree::GetInstance()->FindNode("particletemplates/mapboidtemplate"));
    m_flockPath = ZEntityCast<ZSplineNode>(GetRoot()->FindNode("boidpath"));
    auto* school = FindWidget<ZGeom>(GetRoot(), "school");
    auto* reach = FindWidget<ZGeom>(GetRoot(), "school/reach");
    if (!fishTemplate || !m_flockPath || !m_flockPath->GetSpline() || !school || !reach)
    {
        std::fprintf(
            stderr,
            "Map: no \"particletemplates/mapboidtemplate\", \"boidpath\" or \"school/reach\"; no fish\n");
        return;
    }
    m_flockPath->SetHidden(true);
    m_flock = new ZMapFlock();
    m_flock->SetName("mapboids");
    m_flock->SetIs2D(true);
    // The school keeps to the layout's box round its place, turning back at its edges.
    const V3& corner = reach->Position();
    m_flock->SetBox(V3{0.0f, 0.0f, 0.0f}, V3{2.0f * corner.x, 2.0f * corner.y, 2.0f * corner.z});
    m_flock->wrap = false;
    const V3& at = school->Position();
    m_flock->SetPositionXYZ(at.x, at.y, at.z);
    GetRoot()->AddChild(m_flock);

    // Steering is per frame: the goal only leans on the school, so it swims as a loose group
    // rather than gathering on one point. The layout's numbers, where it gives them, stand.
    const auto* steering = FindWidget<ZLayoutNumbers>(GetRoot(), "tuning/school_steering");
    auto number = [steering](const char* key, float own)
    { return ZLayoutNumbers::Get(steering, key, own, 0.0f, FLT_MAX); };
    ZParticleBoid prototype;
    prototype.Reset();
    prototype.maximumSpeed = number("maxspeed", 28.0f);
    prototype.nearRadius = number("near", 26.0f);
    prototype.farRadius = number("far", 80.0f);
    prototype.separationWeight = number("separation", 4.0f);
    prototype.alignmentWeight = number("alignment", 1.0f);
    prototype.cohesionWeight = number("cohesion", 1.2f);
    prototype.goalWeight = number("goal", 0.02f);
    prototype.wanderWeight = number("wander", 1.5f);
    prototype.inertia = number("inertia", 1.0f);
    prototype.running = true;
    m_flockPathSpeed = number("pathspeed", kFlockPathSpeed);
    const V3 start = m_flockPath->GetPointAt(0.0f);
    for (int i = 0; i < kFlockSize; ++i)
    {
        ZNode* copy = fishTemplate->Clone();
        auto* fish = ZEntityCast<ZSprite>(copy);
        if (!fish)
        {
            if (copy)
                copy->Release();
            continue;
        }
        fish->SetNameF("mapfish_%i", i);
        fish->SetIs2D(true);
        // Each fish shows its own heading.
        fish->MakeOwnMaterial();
        fish->SetActive(true);
        fish->SetHidden(false);
        const float s = 0.75f + 0.35f * RandomFloat();
        fish->SetSpriteScale(V2{s, s});
        auto* boid = prototype.Clone();
        boid->position = {start.x + RandomRange(0.0f, 90.0f), start.y + RandomRange(-18.0f, 18.0f), 0.0f};
        boid->velocity = {RandomRange(14.0f, 22.0f), RandomRange(-6.0f, 6.0f), 0.0f};
        m_flock->AddBoid(fish, static_cast<ZParticleBoid*>(boid));
        ZAnimateTexture2D* frames = ZAnimateTexture2D::Create(fish, false);
        frames->frameRate = 0.0f;
        frames->SetActive(true);
        m_fishFrames.push_back(frames);
    }
    UpdateFlock(0.0);
}

void ZMapScreen::UpdateFlock(double dt)
{
    if (!m_flock || !m_flockPath)
        return;
    m_flockPhase = std::fmod(m_flockPhase + m_flockPathSpeed * float(dt), 1.0f);
    V3 goal = m_flockPath->GetPointAt(m_flockPhase);
    m_flock->WorldToLocal(goal);
    m_flock->SetGoal(V3{goal.x, goal.y, 0.0f});
    // Each fish's picture turns with its heading: the strip runs once round from east.
    const auto& boids = m_flock->GetBoids();
    for (size_t i = 0; i < boids.size() && i < m_fishFrames.size(); ++i)
    {
        const V3 v = boids[i]->velocity;
        if (v.x == 0.0f && v.y == 0.0f)
            continue;
        float angle = std::atan2(v.y, v.x);
        if (angle < 0.0f)
            angle += kFullTurn;
        m_fishFrames[i]->lastFrame = -1;
        m_fishFrames[i]->SetPosition(angle / kFullTurn);
    }
}
