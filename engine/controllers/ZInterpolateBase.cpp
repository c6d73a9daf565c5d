/*
 * Runs the clock shared by several interpolators, which differ in what ApplyValue does with t: a
 * local position, a world position or a point on a spline. Update turns elapsed time into an eased
 * t from the start time that Begin sets, and Finish leaves the deactivation to the next update.
 * The end actions are guarded by m_running so that a run does them once. The delayed kind holds
 * Update back and restarts the clock when its wait is over.
 */
#include "engine/controllers/ZInterpolateBase.h"

#include "engine/core/ZFrameTimer.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/scene/ZSpline.h"

namespace
{

constexpr double kFinishTolerance = 1.0 / 8192.0;

// The target is set before the interpolator joins the scene tree, so it is already in place if the
// tree starts it.
template <class I> I* CreateUnderControllers(ZNode* target)
{
    auto* interpolator = new I();
    interpolator->SetTarget(target);
    ZSceneTree::GetInstance()->AddChild(interpolator);
    return interpolator;
}

} // namespace

// Does nothing for a node without geometry. Without a geometric parent the world point serves as
// the local position.
void PlaceAtWorldPoint(ZNode* target, const V3& world)
{
    auto* geom = ZEntityCast<ZGeom>(target);
    if (!geom)
        return;
    V3 p = world;
    if (auto* parent = static_cast<ZGeom*>(geom->FindGeomParent()))
        parent->WorldToLocal(p);
    geom->SetPosition(p);
}

void ZInterpolateBase::Begin()
{
    SetActive(true);
    m_startTime = FrameClockNow();
    m_endPending = false;
    m_running = true;
    Progress::Deliver([this](ZInterpolateBaseListener* l) { l->OnStarted(this); });
}

void ZInterpolateBase::Start()
{
    m_finished = false;
    Begin();
    Apply(0.0f);
    if (m_duration == 0.0)
    {
        SetActive(false);
        return;
    }
    Begin();
}

void ZInterpolateBase::Stop()
{
    Progress::Deliver([this](ZInterpolateBaseListener* l) { l->OnStopped(this); });
    if (m_running)
    {
        // Once per run, whether it ended or was cut short.
        m_running = false;
        RunEndActions();
    }
}

// Only fields are touched: no listener is told and no end action runs.
void ZInterpolateBase::ResetFields()
{
    m_t = 0.0f;
    m_duration = 1.0;
    m_running = false;
    m_endPending = false;
    m_releaseSelfAtEnd = false;
    m_releaseTargetAtEnd = false;
    m_deactivateTargetAtEnd = false;
    m_finishAtOne = true;
    m_startTime = double(-1e38f);
    m_easing = nullptr;
}

void ZInterpolateBase::Reset()
{
    ZTransientController::Reset();
    ResetFields();
}

void ZInterpolateBase::Update()
{
    if (TestFlags(kNodePendingDelete))
    {
        m_endPending = true;
        Apply(1.0f);
        return;
    }
    // m_running is cleared before the deactivation, so a Stop that comes from it leaves the end
    // actions to the call below.
    if (m_endPending)
    {
        m_running = false;
        SetActive(false);
        m_endPending = false;
        RunEndActions();
        return;
    }
    const float elapsed = float(FrameClockNow() - m_startTime);
    // A duration of zero gives a NaN when no time has passed, which becomes 0, and infinity after
    // that, which is capped at 1.
    float t = elapsed / float(m_duration);
    if (t < 0.0f || t != t)
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    if (m_easing)
        t = m_easing(t);
    Apply(t);
    // With m_finishAtOne off, the end value is applied again on each update until something else
    // stops the run.
    if (m_finishAtOne && 1.0 - double(t) <= kFinishTolerance)
        Finish();
}

void ZInterpolateBase::Finish()
{
    m_endPending = true;
    FireEnded();
    m_running = false;
    // The last applied t may lie slightly below 1, so the exact end value is set here.
    Apply(1.0f);
}

// The interpolator releases itself last, because the steps before it still read its members.
void ZInterpolateBase::RunEndActions()
{
    if (m_deactivateTargetAtEnd && m_target)
        m_target->SetActive(false);
    if (m_releaseTargetAtEnd && m_target)
        m_target->Release();
    if (m_releaseSelfAtEnd)
        ReleaseSelf();
}

void ZInterpolateBase::Apply(float t)
{
    m_t = t;
    ApplyValue(t);
    // Progress reaches listeners even while muted.
    const bool muted = Progress::IsMuted();
    Progress::SetMuted(false);
    Progress::Deliver([this, t](ZInterpolateBaseListener* l) { l->OnProgress(t, this); });
    Progress::SetMuted(muted);
}

ZInterpolateLocalPos* ZInterpolateLocalPos::Create(ZNode* target)
{
    return CreateUnderControllers<ZInterpolateLocalPos>(target);
}

void ZInterpolateLocalPos::ApplyValue(float t)
{
    auto* geom = ZEntityCast<ZGeom>(m_target);
    if (!geom)
        return;
    // The weights make t = 0 and t = 1 give exactly the start and the end.
    geom->SetPosition(start * (1.0f - t) + end * t);
}

ZInterpolateWorldPos* ZInterpolateWorldPos::Create(ZNode* target)
{
    return CreateUnderControllers<ZInterpolateWorldPos>(target);
}

void ZInterpolateWorldPos::ApplyValue(float t)
{
    PlaceAtWorldPoint(m_target, start * (1.0f - t) + end * t);
}

// The spline's points are taken as world points; without a spline the target stays where it is.
void ZInterpolateSpline::ApplyValue(float t)
{
    if (!m_spline || !m_target)
        return;
    PlaceAtWorldPoint(m_target, m_spline->GetPointAt(t));
}

void ZInterpolateSpline::Reset()
{
    m_spline = nullptr;
}

// The base Start already applies the value for t = 0, so the target sits at its start during the
// delay. Refilling the remaining time makes a restarted run wait again.
void ZInterpolateDelayBase::Start()
{
    m_delayPassed = false;
    m_remaining = m_delay;
    ZInterpolateBase::Start();
}

void ZInterpolateDelayBase::Update()
{
    if (!m_delayPassed)
    {
        // A delay of 0.05 s with frames of 0.02 s leaves 0.03, 0.01 and then -0.01, so the third
        // update begins the movement.
        m_remaining -= float(g_frameTimer ? g_frameTimer->frameDelta : 0.0);
        if (m_remaining > 0.0f)
            return;
        m_delayPassed = true;
        // Start set the clock before the delay, so without this the movement would begin partway
        // along. The overshoot of the last frame is not carried over.
        m_startTime = FrameClockNow();
    }
    ZInterpolateBase::Update();
}
