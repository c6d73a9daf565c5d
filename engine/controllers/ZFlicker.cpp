/*
 * Runs short visual effects on one target node by writing its hidden or active flag, scale,
 * position or alpha. The timed effects get their progress t from the interpolation base and turn
 * it into a look in ApplyValue; the others count frame time or read the frame clock in Update.
 * Activation leads to Start, which sets up the run, and deactivation leads to Stop, which settles
 * the target, so an effect ends itself with SetActive(false). Nodes can be deleted during a run,
 * hence the null checks and NodeGone overrides.
 */
#include "engine/controllers/ZFlicker.h"

#include <algorithm>
#include <cmath>

#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZMath.h"
#include "engine/core/ZRandom.h"
#include "engine/core/ZUtil.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZParticleEmitterSystem.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/scene/ZSprite.h"

namespace
{

float FrameDelta()
{
    return float(g_frameTimer ? g_frameTimer->frameDelta : 0.0);
}

// Active flag on, with Start and OnActivate when it was off (SetActive does exactly that).
void Activate(ZNode* node)
{
    if (node)
        node->SetActive(true);
}

void UnitScale(ZNode* node)
{
    if (auto* geom = ZEntityCast<ZGeom>(node))
        geom->SetScale({1.0f, 1.0f, 1.0f});
}

V4 WorldOrigin(ZNode* node)
{
    V3 p;
    if (auto* geom = ZEntityCast<ZGeom>(node))
        geom->LocalToWorld(p);
    return {p.x, p.y, p.z, 0.0f};
}

} // namespace

// ZFlicker

ZFlicker* ZFlicker::Create(ZNode* target)
{
    auto* flicker = new ZFlicker();
    flicker->SetTarget(target);
    // The hidden state is taken here and not in Start, so Stop restores what the target had when
    // the effect was made, whatever was set in between.
    flicker->savedHidden = target && target->IsHidden();
    return flicker;
}

void ZFlicker::ApplyValue(float t)
{
    if (m_target)
        m_target->SetHidden((RandomNext() & 1u) != 0);
    // The exact comparison relies on the last step passing exactly 1. Deactivating leads into
    // Stop, which replaces the random hidden state just written by the saved one.
    if (t == 1.0f)
        SetActive(false);
}

void ZFlicker::Stop()
{
    // The final step stops the run itself, after the base has marked it over; its end actions
    // would be lost, so they run here.
    const bool ranToEnd = m_endPending;
    ZInterpolateBase::Stop();
    if (m_target)
        m_target->SetHidden(savedHidden);
    if (ranToEnd)
    {
        m_endPending = false;
        RunEndActions();
    }
}

// ZBlink

ZBlink* ZBlink::Create(ZNode* target)
{
    auto* blink = new ZBlink();
    blink->SetTarget(target);
    ZSceneTree::GetInstance()->AddChild(blink);
    Activate(blink);
    return blink;
}

// Start and Stop both go through here, so a blink stopped in its off phase turns the target back
// on. Only the flag that toggleActive selects is written.
void ZBlink::ShowTarget()
{
    if (!m_target)
        return;
    if (toggleActive)
        m_target->SetActive(true);
    else
        m_target->SetHidden(false);
}

void ZBlink::Start()
{
    remaining = interval;
    ShowTarget();
}

void ZBlink::Stop()
{
    ShowTarget();
}

void ZBlink::Update()
{
    remaining -= FrameDelta();
    if (remaining > 0.0f)
        return;
    // Adding the interval instead of assigning it carries the overshoot along: at 0.5 s, a count
    // of -0.02 becomes 0.48. One update toggles at most once, however long the frame.
    remaining += interval;
    if (!m_target)
        return;
    if (toggleActive)
        m_target->SetActive(!m_target->IsActive());
    else
        m_target->SetHidden(!m_target->IsHidden());
}

// Scale effects

ZScaleEffectBase::~ZScaleEffectBase()
{
    if (m_watchedOther)
        m_watchedOther->RemoveStateListener(this);
}

void ZScaleEffectBase::NodeGone(ZNode* node)
{
    if (node == m_watchedOther)
    {
        m_watchedOther = nullptr;
        if (static_cast<ZNode*>(otherNode) == node)
            otherNode = nullptr;
    }
    ZInterpolateBase::NodeGone(node);
}

// Moves the listener registration to the current otherNode, a plain field whose assignment goes
// unnoticed until a run starts. An unchanged node returns early, so a restart does not register
// twice.
void ZScaleEffectBase::WatchOther()
{
    if (otherNode == m_watchedOther)
        return;
    if (m_watchedOther)
        m_watchedOther->RemoveStateListener(this);
    m_watchedOther = otherNode;
    if (m_watchedOther)
        m_watchedOther->AddStateListener(this);
}

// Divides the other node's shown size by the target's measured bounds, axis by axis, so
// proportions may change: a target of 200 by 100 against 50 by 50 gives 0.25 and 0.5.
V2 ZScaleEffectBase::MatchScale()
{
    V2 scale{1.0f, 1.0f};
    auto* geom = ZEntityCast<ZGeom>(m_target);
    if (!geom || !otherNode)
        return scale;
    ZBoundingBox box;
    box.Reset();
    geom->AccumulateBounds(box);
    const V2 shown = otherNode->GetScaledSize();
    // An empty or flat box has no size to match on that axis.
    if (box.size.x > kMathTolerance)
        scale.x = shown.x / box.size.x;
    if (box.size.y > kMathTolerance)
        scale.y = shown.y / box.size.y;
    return scale;
}

void ZScaleEffectBase::ApplyScaleAndPosition(float sx, float sy, float t)
{
    auto* geom = ZEntityCast<ZGeom>(m_target);
    if (!geom)
        return;
    M33 rows;
    rows.SetRow(0, {sx, 0.0f, 0.0f});
    rows.SetRow(1, {0.0f, sy, 0.0f});
    rows.SetRow(2, {0.0f, 0.0f, 1.0f});
    geom->SetOrientation(rows);
    geom->InvalidateAndNotify();
    const float u = 1.0f - t;
    PlaceAtWorldPoint(geom, {startPosition.x * u + endPosition.x * t, startPosition.y * u + endPosition.y * t,
                             startPosition.z * u + endPosition.z * t});
}

void ZScaleEffectBase::PlaceAt(const V4& position)
{
    PlaceAtWorldPoint(m_target, {position.x, position.y, position.z});
}

// ZScaleInto

ZScaleInto* ZScaleInto::Create(ZNode* target)
{
    auto* effect = new ZScaleInto();
    effect->SetTarget(target);
    effect->otherNode = nullptr;
    return effect;
}

void ZScaleInto::Reset()
{
    ZInterpolateBase::Reset();
    startPosition = {};
    endPosition = {};
    m_duration = 0.6;
    fadeFraction = 0.2f;
    m_easing = &EaseOutCubicQuartic;
}

void ZScaleInto::Start()
{
    Activate(m_target);
    WatchOther();
    endScale = MatchScale();
    startPosition = WorldOrigin(m_target);
    endPosition = otherNode ? WorldOrigin(otherNode) : startPosition;
    // Depth is kept, so the flight moves in x and y only.
    endPosition.z = startPosition.z;
    ZInterpolateBase::Start();
}

// Scale runs from 1 to endScale: with endScale.x 0.25, t 0.5 gives 0.25 + 0.75 * 0.5 = 0.625.
// Alpha stays 1 until the last fadeFraction of the run: at 0.2 it starts to fall at t 0.8 and is
// 0.5 at t 0.9.
void ZScaleInto::ApplyValue(float t)
{
    if (!m_target)
        return;
    ApplyScaleAndPosition(endScale.x + (1.0f - endScale.x) * (1.0f - t),
                          endScale.y + (1.0f - endScale.y) * (1.0f - t), t);
    // The last step is exactly transparent (cameras skip alpha 0), whatever the rounding.
    float f = 1.0f;
    if (t < 1.0f && fadeFraction > 0.0f)
        f = ClampFloat(ClampFloat(t - (1.0f - fadeFraction), 0.0f, 1.0f) / fadeFraction, 0.0f, 1.0f);
    else if (t < 1.0f)
        f = 0.0f;
    SetChildrenAlpha(m_target, 1.0f - f);
}

void ZScaleInto::Stop()
{
    ZInterpolateBase::Stop();
    if (!m_target)
        return;
    // Back at the place it left, so the next Start does not measure the end of this flight as its
    // startPosition.
    PlaceAt(startPosition);
    m_target->SetActive(false);
    UnitScale(m_target);
}

// ZScaleOutFrom

ZScaleOutFrom* ZScaleOutFrom::Create(ZNode* target)
{
    auto* effect = new ZScaleOutFrom();
    effect->SetTarget(target);
    effect->otherNode = nullptr;
    return effect;
}

void ZScaleOutFrom::Reset()
{
    ZInterpolateBase::Reset();
    startPosition = {};
    endPosition = {};
    m_duration = 0.6;
    fadeFraction = 0.4f;
    m_easing = &EaseOutCubicQuartic;
}

void ZScaleOutFrom::Start()
{
    Activate(m_target);
    WatchOther();
    startScale = MatchScale();
    endPosition = WorldOrigin(m_target);
    startPosition = otherNode ? WorldOrigin(otherNode) : endPosition;
    startPosition.z = endPosition.z;
    ZInterpolateBase::Start();
}

void ZScaleOutFrom::ApplyValue(float t)
{
    if (!m_target)
        return;
    ApplyScaleAndPosition(startScale.x + (1.0f - startScale.x) * t, startScale.y + (1.0f - startScale.y) * t,
                          t);
    // The fade fills the first fadeFraction of the run: at 0.4, t 0.2 gives alpha 0.5, and from t
    // 0.4 on it is 1. A fraction of 0 shows the target opaque at once.
    const float a = fadeFraction > 0.0f ? ClampFloat(t / fadeFraction, 0.0f, 1.0f) : 1.0f;
    SetChildrenAlpha(m_target, a);
}

void ZScaleOutFrom::Stop()
{
    ZInterpolateBase::Stop();
    if (!m_target)
        return;
    UnitScale(m_target);
    PlaceAt(endPosition);
}

// ZPulsateController

ZPulsateController* ZPulsateController::Create(ZSprite* target)
{
    auto* pulsate = new ZPulsateController();
    if (target)
        target->AddChild(pulsate);
    pulsate->SetTarget(target);
    Activate(pulsate);
    return pulsate;
}

void ZPulsateController::Start()
{
    elapsed = 0.0f;
    scalePhase = 0.0f;
    alphaPhase = 0.0f;
}

void ZPulsateController::Stop()
{
    if (m_target)
        UnitScale(m_target);
}

namespace
{

// Covers the share dt / blendTime of the remaining gap, so the approach slows down: with blendTime
// 1 and dt 0.1 a gap of 1 shrinks to 0.9, then 0.81. The snap within the tolerance ends it.
// blendTime must not be 0.
void BlendToward(float& value, float target, float dt, float blendTime)
{
    if (value == target)
        return;
    value += (target - value) * dt / blendTime;
    if (std::fabs(target - value) < kMathTolerance)
        value = target;
}

} // namespace

void ZPulsateController::Update()
{
    const float dt = FrameDelta();
    elapsed += dt;
    scalePhase += scaleSpeed * dt;
    alphaPhase += alphaSpeed * dt;
    BlendToward(scaleOffset, scaleOffsetTarget, dt, offsetBlendTime);
    BlendToward(alphaOffset, alphaOffsetTarget, dt, offsetBlendTime);
    auto* geom = ZEntityCast<ZGeom>(m_target);
    if (!geom)
        return;
    // With the defaults the scale swings between 0.75 and 1.25 once every 2 s, as the phase grows
    // by pi per second.
    const float s = std::sin(scalePhase + scaleOffset) * scaleAmplitude + scaleBase;
    geom->SetScale({s, s, s});
    if (fadeTime > 0.0f)
        fadeRemaining = std::max(fadeRemaining - dt, 0.0f);
    // A fade needs a length; fadeRemaining alone would divide by nothing.
    const bool fading = fadeRemaining >= 0.0f && fadeTime > 0.0f;
    if (alphaAmplitude > 0.0f || fading)
    {
        float a = ClampFloat(std::sin(alphaPhase + alphaOffset) * alphaAmplitude + alphaBase, 0.0f, 1.0f) *
                  alphaFactor;
        if (fading)
            a *= fadeRemaining / fadeTime;
        if (auto* sprite = ZEntityCast<ZSprite>(m_target))
            sprite->SetAlpha(a);
    }
}

// ZPulseController

ZPulseController* ZPulseController::Create(ZNode* target)
{
    auto* pulse = new ZPulseController();
    ZSceneTree::GetInstance()->AddChild(pulse);
    pulse->SetTarget(target);
    return pulse;
}

void ZPulseController::SetTarget(ZNode* node)
{
    // Deactivated while the old target is still set, so that Stop gives that one its scale back
    // and not the new one.
    SetActive(false);
    ZTransientController::SetTarget(node);
}

void ZPulseController::Start()
{
    ZTransientController::Start();
    velocity = kick;
    displacement = 0.0f;
    acceleration = 0.0f;
    elapsed = 0.0f;
}

void ZPulseController::Stop()
{
    if (m_target)
        UnitScale(m_target);
}

void ZPulseController::Update()
{
    const float dt = FrameDelta();
    elapsed += dt;
    // The time limit is checked first but acted on after the step, so that Stop's scale 1 is the
    // last one written.
    const bool timedOut = elapsed >= maxDuration;
    // A long frame is simulated as one step of at most maxStep, since a spring integrated in large
    // steps can swing ever wider; elapsed still counts the whole frame.
    const float h = std::min(dt, maxStep);
    // Damped spring: displacement uses the velocity just updated, which helps to keep the swing
    // stable. First step with the defaults and h 0.01: acceleration -(6 / 0.4) * 10 = -150,
    // velocity 10 - 1.5 = 8.5, displacement 0.085, scale 1.085.
    acceleration = -(stiffness / mass) * displacement - (damping / mass) * velocity;
    velocity += acceleration * h;
    displacement += velocity * h;
    const float s = 1.0f + displacement;
    if (auto* geom = ZEntityCast<ZGeom>(m_target))
        geom->SetScale({s, s, s});
    // All three must be near zero: displacement alone passes zero in mid-swing, and velocity alone
    // at a turning point.
    if (timedOut || (std::fabs(displacement) <= kMathTolerance && std::fabs(velocity) < kMathTolerance &&
                     std::fabs(acceleration) < kMathTolerance))
        SetActive(false);
}

// ZFlash

ZFlash::ZFlash()
{
    SetUpEmitter();
}

ZFlash::~ZFlash()
{
    DeleteEmitter();
}

void ZFlash::DeleteEmitter()
{
    if (!emitter)
        return;
    emitter->RemoveStateListener(this);
    // Detached first: the parent it was drawn under must not keep a pointer to it.
    if (emitter->GetParent())
        emitter->GetParent()->RemoveChild(emitter);
    delete emitter;
    emitter = nullptr;
}

void ZFlash::SetUpEmitter()
{
    DeleteEmitter();
    emitter = ZParticleEmitterSystem::Create();
    if (!emitter)
        return;
    emitter->SetActive(false);
    emitter->SetParticleCount(350);
    emitter->drag = 0.03f;
    emitter->speedMinimum = 0.0f;
    emitter->speedMaximum = 100.0f;
    emitter->growthBase = -0.5f;
    emitter->growthSpread = -0.05f;
    emitter->gravity = V3();
    emitter->drawValues[1] = 0.05f;
    // The times derive from lifetime as it is now: 0.4 gives a burst of 0.16 s and particles
    // living 0.4 to 0.52 s. A later change of lifetime needs another SetUpEmitter, which drops the
    // templates added so far.
    emitter->duration = 0.4f * lifetime;
    emitter->lifeMinimum = lifetime;
    emitter->lifeMaximum = 1.3f * lifetime;
    emitter->meanLife = 1.15f * lifetime;
    emitter->pickByAlpha = true;
    emitter->strictPick = false;
    // Its parent (the target's) may delete it: the flash hears of that and forgets it.
    emitter->AddStateListener(this);
}

ZFlash* ZFlash::Create(ZSprite* target, ZMaterial* particleTemplate)
{
    auto* flash = new ZFlash();
    flash->SetTarget(target);
    flash->fadeIn = false;
    if (flash->emitter && particleTemplate)
        flash->emitter->AddTemplate(particleTemplate);
    ZSceneTree::GetInstance()->AddChild(flash);
    Activate(flash);
    return flash;
}

void ZFlash::Reset()
{
    ZTransientController::Reset();
    fadeIn = false;
    lifetime = 0.4f;
    fadeTime = 0.25f;
    done = false;
    releaseWhenStopped = false;
    SetUpEmitter();
}

void ZFlash::NodeGone(ZNode* node)
{
    ZTransientController::NodeGone(node);
    if (node == emitter)
        emitter = nullptr;
}

void ZFlash::Start()
{
    ZTransientController::Start();
    done = false;
    auto* sprite = ZEntityCast<ZSprite>(m_target);
    if (emitter)
    {
        // Switched off before the activation below, because SetActive runs the emitter's Start
        // only when it was off; a repeated flash thus gets a new burst.
        emitter->SetActive(false);
        emitter->SetTemplateNode(ZEntityCast<ZGeom>(m_target));
    }
    if (m_target && fadeIn)
        m_target->SetActive(true);
    if (sprite)
        sprite->SetAlpha(fadeIn ? 0.0f : 1.0f);
    // Beside the target, not below it, so the burst is not faded with it. A target without a
    // parent gets no burst.
    ZNode* parent = m_target ? m_target->GetParent() : nullptr;
    if (emitter && parent)
    {
        emitter->SetActive(true);
        if (emitter->GetParent() != parent)
            parent->AddChild(emitter);
    }
    startTime = float(FrameClockNow());
}

void ZFlash::Update()
{
    const float now = float(FrameClockNow());
    const float e = now - float(startTime);
    auto* sprite = ZEntityCast<ZSprite>(m_target);
    const bool burstOver = !emitter || !emitter->IsActive();
    if (fadeIn)
    {
        // Up to full alpha at the fade's end, also when a frame steps past it.
        if (sprite)
            sprite->SetAlpha(fadeTime > 0.0f ? std::clamp(e / fadeTime, 0.0f, 1.0f) : 1.0f);
        // Both the fade and the burst must be over; when fading out, further down, the burst alone
        // decides.
        if (e >= fadeTime && burstOver)
            SetActive(false);
        return;
    }
    // The fade out fills the last fadeTime of lifetime: with 0.4 and 0.25 it begins at 0.15 s, and
    // at 0.275 s alpha is 0.5.
    const float fadeStart = lifetime - fadeTime;
    if (sprite && e > fadeStart)
        sprite->SetAlpha(fadeTime > 0.0f ? 1.0f - std::clamp((e - fadeStart) / fadeTime, 0.0f, 1.0f) : 0.0f);
    if (burstOver)
        SetActive(false);
}

void ZFlash::Stop()
{
    if (emitter && emitter->GetParent())
        emitter->GetParent()->RemoveChild(emitter);
    if (m_target)
    {
        // Faded in, the target stays active; faded out, it goes inactive. Alpha returns to 1
        // either way, so a sprite shows whole when activated again.
        m_target->SetActive(fadeIn);
        if (auto* sprite = ZEntityCast<ZSprite>(m_target))
            sprite->SetAlpha(1.0f);
    }
    if (releaseWhenStopped)
        ReleaseSelf();
}
