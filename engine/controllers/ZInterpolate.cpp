/*
 * Moves and scales a node from start to end values over a duration, with a shared table that
 * counts tweens by channel. Start applies the start values and either begins at once or waits, and
 * Update then feeds the eased time to Apply. Reaching the end takes two updates: Finish applies
 * the end values and marks the end as pending, and the next update deactivates the tween. The
 * pointer lock and the channel count are taken once per run and given back through
 * ReleaseRunState.
 */
#include "engine/controllers/ZInterpolate.h"

#include <map>

#include "engine/controllers/ZInterpolateBase.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZSceneTree.h"

ZPointerLockFunction g_pointerInputLock = nullptr;

namespace
{

// Rounding or an easing may leave t just short of 1, so about 0.00012 short already counts as the
// end.
constexpr double kFinishTolerance = 1.0 / 8192.0;

// Allocated once and never freed, so a tween destroyed during program exit can still give back its
// count.
std::map<uint32_t, int>& Channels()
{
    static auto* table = new std::map<uint32_t, int>();
    return *table;
}

V3 Xyz(const V4& v)
{
    return {v.x, v.y, v.z};
}

} // namespace

int ZInterpolate::ChannelCount(ZNameId channel)
{
    auto it = Channels().find(channel.Value());
    return it == Channels().end() ? 0 : it->second;
}

ZInterpolate::~ZInterpolate()
{
    ReleaseRunState();
}

// Stop, Reset and the destructor may all come here in turn; the flags make the later calls do
// nothing. `ownChannel` must not change while the tween is counted, because the count is taken off
// under its current name.
void ZInterpolate::ReleaseRunState()
{
    if (m_holdsLock)
    {
        m_holdsLock = false;
        if (g_pointerInputLock)
            g_pointerInputLock(false);
    }
    if (m_countedOnChannel)
    {
        m_countedOnChannel = false;
        int& count = Channels()[ownChannel.Value()];
        if (count > 0)
            --count;
    }
}

// Scale is among the default channels, so the tween also sets the target's scale, to 1 unless the
// scales or `channels` are changed.
ZInterpolate* ZInterpolate::Create(ZNode* target, const V3& start, const V3& end, float duration)
{
    auto* tween = new ZInterpolate();
    tween->startPosition = {start.x, start.y, start.z, 0.0f};
    tween->endPosition = {end.x, end.y, end.z, 0.0f};
    tween->duration = duration;
    tween->SetTarget(target);
    ZSceneTree::GetInstance()->AddChild(tween);
    tween->SetActive(true);
    return tween;
}

// A target without geometry leaves this null: nothing moves, but time runs and listeners still
// hear of progress.
void ZInterpolate::OnTargetSet(ZNode* node)
{
    m_geom = ZEntityCast<ZGeom>(node);
}

void ZInterpolate::NodeGone(ZNode* node)
{
    if (node == m_target)
        m_geom = nullptr;
    ZTransientController::NodeGone(node);
}

bool ZInterpolate::WaitChannelBusy() const
{
    if (waitChannel.IsNone())
        return false;
    // With the same own and wait channel, a lone tween sees 1 - 1 = 0 and begins, while a second
    // one sees 2 - 1 = 1 and waits.
    int count = ChannelCount(waitChannel);
    // Its own run does not make it wait for itself.
    if (m_countedOnChannel && waitChannel == ownChannel)
        --count;
    return count != 0;
}

void ZInterpolate::Start()
{
    // Counted before the wait is checked, so a waiting tween already keeps its own channel busy.
    if (!ownChannel.IsNone() && !m_countedOnChannel)
    {
        ++Channels()[ownChannel.Value()];
        m_countedOnChannel = true;
    }
    Apply(0.0f);
    if (duration == 0.0f)
    {
        SetActive(false);
        return;
    }
    if (WaitChannelBusy())
    {
        m_waiting = true;
        return;
    }
    Begin();
}

void ZInterpolate::Begin()
{
    SetActive(true);
    // The clock starts here and not in Start, so time spent waiting does not shorten the movement.
    m_startTime = FrameClockNow();
    m_endPending = false;
    if (blocksPointer && !m_holdsLock)
    {
        m_holdsLock = true;
        if (g_pointerInputLock)
            g_pointerInputLock(true);
    }
    const V3 start = Xyz(startPosition);
    Progress::Deliver([this, &start](ZInterpolateListener* l) { l->OnStarted(start, this); });
}

void ZInterpolate::Stop()
{
    // Only what this run took is given back, so another party's lock is never released.
    ReleaseRunState();
    m_waiting = false;
    // Listeners get the end position even when the run was cut short, not the place the node has
    // reached.
    const V3 end = Xyz(endPosition);
    Progress::Deliver([this, &end](ZInterpolateListener* l) { l->OnStopped(end, this); });
}

void ZInterpolate::Update()
{
    // A tween about to be deleted jumps to its end values, so the target is not left halfway.
    if (TestFlags(kNodePendingDelete))
    {
        m_endPending = true;
        Apply(1.0f);
        return;
    }
    if (m_waiting)
    {
        if (WaitChannelBusy())
            return;
        Begin();
        m_waiting = false;
    }
    if (m_endPending)
    {
        m_finished = true;
        SetActive(false);
        m_endPending = false;
        if (deactivateTargetAtEnd && m_target)
            m_target->SetActive(false);
        if (releaseSelfAtEnd)
            ReleaseSelf();
        return;
    }
    const float elapsed = float(FrameClockNow() - m_startTime);
    float t = duration != 0.0f ? elapsed / duration : 1.0f;
    // The second test catches a NaN, the only value that differs from itself.
    if (t < 0.0f || t != t)
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    if (easing)
        t = easing(t);
    Apply(t);
    // Tested on the eased value: an easing must come this close to 1 or the tween goes on running,
    // and one that touches 1 early ends it there.
    if (1.0 - double(t) <= kFinishTolerance)
        Finish();
}

// The channel names must survive at least until the count is given back, and they are kept
// afterwards too.
void ZInterpolate::Reset()
{
    ZTransientController::Reset();
    // A run in progress gives back what it took before its flags are forgotten.
    ReleaseRunState();
    m_endPending = false;
    releaseSelfAtEnd = false;
    m_waiting = false;
    m_t = 0.0f;
    endPosition = {};
    startPosition = {};
    startScale = {1.0f, 1.0f, 1.0f, 0.0f};
    endScale = startScale;
    duration = 1.0f;
    deactivateTargetAtEnd = false;
    blocksPointer = false;
    worldSpace = false;
    channels = kScale | kPosition;
    m_startTime = -1.0;
    easing = nullptr;
}

void ZInterpolate::Finish()
{
    m_endPending = true;
    FireEnded();
    // Removes what the tolerance left over, so the node ends exactly on its end values; listeners
    // hear of the end before this last progress.
    Apply(1.0f);
}

void ZInterpolate::ApplyScale(float t)
{
    if (!m_geom)
        return;
    m_geom->SetScale(Xyz(startScale) * (1.0f - t) + Xyz(endScale) * t);
}

void ZInterpolate::ApplyPosition(float t)
{
    if (!m_geom)
        return;
    const V3 p = Xyz(startPosition) * (1.0f - t) + Xyz(endPosition) * t;
    if (worldSpace)
        PlaceAtWorldPoint(m_geom, p);
    else
        m_geom->SetPosition(p);
}

void ZInterpolate::Apply(float t)
{
    m_t = t;
    if (channels & kScale)
        ApplyScale(t);
    if (channels & kPosition)
        ApplyPosition(t);
    V3 position;
    // Read back from the node, so with `worldSpace` listeners get the position under its parent
    // and not the world point.
    if (m_geom)
        m_geom->GetPosition(position);
    // Progress is delivered even while the listeners are muted; the muting is then put back as it
    // was.
    const bool muted = Progress::IsMuted();
    Progress::SetMuted(false);
    Progress::Deliver([this, t, &position](ZInterpolateListener* l) { l->OnProgress(t, position, this); });
    Progress::SetMuted(muted);
}
