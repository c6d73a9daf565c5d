// The bonus game's view: scrolling by the edges, by dragging and by the arrows; the hint and its
// recharge; the fade of the items when the game loses the focus.
#include <algorithm>
#include <cmath>

#include "engine/controllers/ZProgressBar.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZRandom.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZSprite.h"
#include "engine/ui/ZSprite2D.h"
#include "game/hiddenobject/ZHiddenObject.h"
#include "game/hiddenobject/ZHiddenObjectGame.h"
#include "game/hiddenobject/ZHiddenObjectLevel.h"
#include "game/hiddenobject/ZHiddenObjectSettings.h"

namespace
{
// Serves both as the speed below which the picture counts as at rest and as the margin of the
// arrow tests, so that a view resting on its limit does not keep an arrow lit through float
// rounding.
constexpr float kEpsilon = 1.0f / 8192.0f;

float Length(const V2& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}
} // namespace

void ZHiddenObjectGame::ResetScrolling()
{
    m_edgeScroll = false;
    m_velocity = {0.0f, 0.0f};
    float w, h;
    ScreenSize(w, h);
    // The width left of the sidebar, against which UseHint judges whether an object is in sight.
    m_usableW = w - kSidebarWidth;
    m_usableH = h;
    // StartFade and UpdateFade take a start that is not positive as "no fade running".
    m_fadeStart = -1e38;
}

void ZHiddenObjectGame::PlacePicture()
{
    if (m_picture)
        m_picture->SetPositionXYZ(m_view.x, m_view.y, m_view.z);
}

void ZHiddenObjectGame::ClampView()
{
    // std::clamp needs a lower bound no greater than the upper one, so the two limits are sorted
    // first; m_viewMin may hold the larger value.
    m_view.x = std::clamp(m_view.x, std::min(m_viewMin.x, m_viewMax.x), std::max(m_viewMin.x, m_viewMax.x));
    m_view.y = std::clamp(m_view.y, std::min(m_viewMin.y, m_viewMax.y), std::max(m_viewMin.y, m_viewMax.y));
}

// The view is the picture's own position, so a larger x brings more of its left side into sight.
// The left arrow therefore stays on until x reaches its maximum, and the right one until x reaches
// its minimum.
void ZHiddenObjectGame::RefreshArrows()
{
    auto show = [](ZNode* arrow, bool on)
    {
        // SetActive is called only on a change, since this runs on every scrolling update.
        if (arrow && arrow->IsActive() != on)
            arrow->SetActive(on);
    };
    show(m_arrows[kArrowLeft], m_canScrollX && m_view.x < m_viewMax.x - kEpsilon);
    show(m_arrows[kArrowRight], m_canScrollX && m_view.x > m_viewMin.x + kEpsilon);
    show(m_arrows[kArrowDown], m_canScrollY && m_view.y < m_viewMax.y - kEpsilon);
    show(m_arrows[kArrowUp], m_canScrollY && m_view.y > m_viewMin.y + kEpsilon);
}

// Picks one of three stops per axis, step -1, 0 or 1, and lets UpdateScrolling ease the view
// there. Positive steps show the right and the top. A step moves by half of what does not fit:
// with a picture 1000 high on a screen of 600, step 1 lies 200 below the start. A delta of 2
// crosses from one end to the other.
void ZHiddenObjectGame::ScrollBy(int dx, int dy)
{
    if (!m_canScrollX)
        dx = 0;
    if (!m_canScrollY)
        dy = 0;
    // With no axis left to scroll, neither the tip flag nor a running return is touched.
    if (dx == 0 && dy == 0)
        return;
    g_zelkTipHiddenObjectScroll.SetValue(true);
    m_stepX = std::clamp(m_stepX + dx, -1, 1);
    m_stepY = std::clamp(m_stepY + dy, -1, 1);
    float w, h;
    ScreenSize(w, h);
    const V3 start = GetStartPosition();
    m_target.x = start.x - float(m_stepX) * ((m_pictureW - w) + kSidebarWidth) / 2.0f;
    m_target.y = start.y - float(m_stepY) * (m_pictureH - h) / 2.0f;
    m_target.z = m_view.z;
    m_returning = true;
}

// Only builds up the velocity; UpdateScrolling does the moving. Coordinates have their origin at
// the screen centre with y upward, and the strip under the sidebar is excluded.
void ZHiddenObjectGame::OnMouseMove(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)target, (void)handled;
    float w, h;
    ScreenSize(w, h);
    if (!IsTop() || m_returning || state.x > w / 2.0f - kSidebarWidth)
        return;
    // Set again below only inside a band. While it is false UpdateScrolling lets the velocity die
    // away.
    m_edgeScroll = false;
    const float dt = float(g_frameTimer ? g_frameTimer->frameDelta : 0.02);
    const float push = dt * hiddenobject::ScrollAcceleration();
    const float left = -w / 2.0f, right = w / 2.0f - kSidebarWidth, top = h / 2.0f, bottom = -h / 2.0f;
    // Near an edge the picture slides to show more of that side, faster the deeper the pointer is
    // in the band.
    if (state.x < left + kEdgeBand)
    {
        // The factor runs from 0 at the band's inner border to 1 at the screen edge. With a frame
        // of 0.02 s and an acceleration of 60, a pointer a quarter into the band adds 1.2 * 0.25 =
        // 0.3.
        m_velocity.x += push * std::clamp((left + kEdgeBand - state.x) / kEdgeBand, 0.0f, 1.0f);
        m_edgeScroll = true;
    }
    else if (state.x > right - kEdgeBand)
    {
        m_velocity.x -= push * std::clamp((state.x - (right - kEdgeBand)) / kEdgeBand, 0.0f, 1.0f);
        m_edgeScroll = true;
    }
    // The top and bottom bands end short of the sidebar, so a pointer on its way there does not
    // scroll vertically.
    if (state.x < right - kEdgeBandSidebarGap)
    {
        if (state.y > top - kEdgeBand)
        {
            m_velocity.y -= push * std::clamp((state.y - (top - kEdgeBand)) / kEdgeBand, 0.0f, 1.0f);
            m_edgeScroll = true;
        }
        else if (state.y < bottom + kEdgeBand)
        {
            m_velocity.y += push * std::clamp((bottom + kEdgeBand - state.y) / kEdgeBand, 0.0f, 1.0f);
            m_edgeScroll = true;
        }
    }
    // UpdateScrolling adds both components without asking whether the axis can scroll, so a locked
    // axis must be zeroed here.
    if (!m_canScrollX)
        m_velocity.x = 0.0f;
    if (!m_canScrollY)
        m_velocity.y = 0.0f;
}

void ZHiddenObjectGame::OnRightDown(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)target, (void)handled;
    if (!IsTop())
        return;
    m_dragging = true;
    // A drag takes over from an arrow or hint scroll still under way.
    m_returning = false;
    m_dragStart = {state.x, state.y};
    // The dragged view is worked out from this starting point on each update, so no error adds up
    // over a long drag.
    m_dragView = m_view;
}

void ZHiddenObjectGame::OnRightUp(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)target, (void)handled;
    if (!m_dragging)
        return;
    m_dragging = false;
    // The pointer's last movement becomes the velocity, and the picture coasts on from the
    // release.
    m_velocity = {m_canScrollX ? state.dx : 0.0f, m_canScrollY ? state.dy : 0.0f};
}

// Runs one of three modes: a drag wins over everything, a return to m_target excludes coasting,
// and otherwise the velocity moves the picture.
void ZHiddenObjectGame::UpdateScrolling(double dt)
{
    if (!m_picture)
        return;
    // The decay is per call and does not depend on dt: a speed of 5 needs about 100 calls to fall
    // below kEpsilon.
    if (!m_edgeScroll && Length(m_velocity) > kEpsilon)
        m_velocity = {m_velocity.x * 0.9f, m_velocity.y * 0.9f};
    if (m_dragging)
    {
        if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
        {
            m_view.x = m_dragView.x + (m_canScrollX ? pointer->GetX() - m_dragStart.x : 0.0f);
            m_view.y = m_dragView.y + (m_canScrollY ? pointer->GetY() - m_dragStart.y : 0.0f);
            ClampView();
            RefreshArrows();
        }
    }
    else if (!m_returning && Length(m_velocity) > kEpsilon)
    {
        const float speed = hiddenobject::ScrollSpeed();
        const float length = Length(m_velocity);
        // Both components shrink by the same factor, which keeps the direction: (6, 8) with a
        // limit of 5 becomes (3, 4).
        if (length > speed && length > 0.0f)
            m_velocity = {m_velocity.x * speed / length, m_velocity.y * speed / length};
        m_view.x += m_velocity.x;
        m_view.y += m_velocity.y;
        ClampView();
        RefreshArrows();
    }
    else if (m_returning)
    {
        // Covers a share of the remaining distance, a tenth at dt = 0.02. The cap at 1 keeps a
        // frame longer than 0.2 s from overshooting.
        const float k = std::min(1.0f, float(5.0 * dt));
        m_view.x += (m_target.x - m_view.x) * k;
        m_view.y += (m_target.y - m_view.y) * k;
        const float remaining = std::hypot(m_target.x - m_view.x, m_target.y - m_view.y);
        // The easing only ever approaches the target, so the last half unit is jumped; until then
        // OnMouseMove ignores the pointer.
        if (remaining < 0.5f)
        {
            m_view.x = m_target.x;
            m_view.y = m_target.y;
            m_returning = false;
        }
        RefreshArrows();
    }
    PlacePicture();
}

// ---------------------------------------------------------------------------------------------
// the hint

float ZHiddenObjectGame::GetHintCharge() const
{
    // With a recharge of 30 seconds, 12 seconds after the last hint give 0.4. HintChargeSeconds is
    // at least 0.1, so the divisor is not zero.
    return float(std::clamp((FrameClockNow() - m_lastHint) / hiddenobject::HintChargeSeconds(), 0.0, 1.0));
}

void ZHiddenObjectGame::UseHint()
{
    ++m_hintsUsed;
    // An empty list has to leave here, as its size is the divisor of the random pick below.
    if (!m_level || m_level->GetRemaining().empty())
        return;
    const std::vector<ZHiddenObject*>& remaining = m_level->GetRemaining();
    ZHiddenObject* object = remaining[RandomNext() % remaining.size()];
    // A group of groups: down to a single object, one step per group at most.
    for (int step = 0; object && object->IsGroup() && step < ZHiddenObject::kMaxLinkDepth; ++step)
        object = object->PickHintMember();
    ZGeom* node = object ? ZEntityCast<ZGeom>(object->GetNode()) : nullptr;
    // Without a node there is nothing to point at, and the charge is kept because m_lastHint has
    // not been set.
    if (!node)
        return;
    // Off screen: one arrow step toward it, two when it lies far out.
    const V3 p = node->GetWorldPosition();
    // A node that is no sprite keeps size zero and is tested as a point.
    V2 size{0.0f, 0.0f};
    if (ZSprite* sprite = ZEntityCast<ZSprite>(node))
        size = sprite->GetScaledSize();
    float w, h;
    ScreenSize(w, h);
    // The visible part of the picture is centred half a sidebar left of the screen centre.
    const float centreX = -kSidebarWidth / 2.0f;
    const float sx = p.x - centreX;
    // Counts as outside once more than a fifth of the width is past the edge: an object 100 wide
    // in an area of 800 is out when its centre is over 370 away.
    const bool outX = std::fabs(sx) + 0.3f * size.x > m_usableW / 2.0f;
    const bool outY = std::fabs(p.y) + 0.3f * size.y > h / 2.0f;
    if (outX || outY)
    {
        int dx = 0, dy = 0;
        if (outX)
        {
            dx = sx >= 0.0f ? 1 : -1;
            if (std::fabs(sx) > m_usableW / 4.0f)
                dx *= 2;
        }
        if (outY)
        {
            dy = p.y >= 0.0f ? 1 : -1;
            if (std::fabs(p.y) > h / 4.0f)
                dy *= 2;
        }
        ScrollBy(dx, dy);
    }
    if (m_hintMarker)
    {
        m_hintMarker->SetActive(true);
        const V2 marker = m_hintMarker->GetScaledSize();
        // The marker's centre lands up to 15 percent of its own size off the object on each axis,
        // 30 units for a marker 200 wide.
        const float rx = marker.x * 0.3f * 0.5f, ry = marker.y * 0.3f * 0.5f;
        // Local coordinates, unlike the world position used above, so the marker's parent must
        // share the space of the object's parent.
        const V3 local = node->Position();
        m_hintMarker->SetPositionXYZ(RandomRange(local.x - rx, local.x + rx),
                                     RandomRange(local.y - ry, local.y + ry), -200.0f);
        if (m_hintController)
        {
            // Switched off first so that a controller still active from an earlier hint is
            // activated afresh.
            m_hintController->SetActive(false);
            m_hintController->SetActive(true);
        }
    }
    if (m_hintProgress)
        m_hintProgress->SetValue(0.0f);
    if (m_hintButton)
        m_hintButton->SetEnabled(false);
    // Starts both the recharge and the time the marker stays up.
    m_lastHint = FrameClockNow();
}

void ZHiddenObjectGame::UpdateHint()
{
    const float charge = GetHintCharge();
    if (m_hintProgress)
        m_hintProgress->SetValue(charge);
    if (charge >= 1.0f && m_hintButton && !m_hintButton->IsEnabled())
        m_hintButton->SetEnabled(true);
    if (m_hintMarker && m_hintMarker->IsActive() && FrameClockNow() - m_lastHint > kHintShowSeconds)
        m_hintMarker->SetActive(false);
}

// ---------------------------------------------------------------------------------------------
// fading

void ZHiddenObjectGame::StartFade(bool out)
{
    m_fadedOut = out;
    if (m_hintMarker)
        m_hintMarker->SetHidden(out);
    const double now = FrameClockNow();
    // A fade lasts one second, and its elapsed time is mirrored: 0.3 s into a fade out alpha is
    // 0.7, so the start moves to 0.7 s ago and the fade in begins at 0.7. This presumes that the
    // direction has changed.
    if (m_fadeStart > 0.0 && now - m_fadeStart <= 1.0)
        m_fadeStart = now - (1.0 - (now - m_fadeStart)); // a reversed fade goes on from where it is
    else
        m_fadeStart = now;
}

void ZHiddenObjectGame::UpdateFade()
{
    if (m_fadeStart <= 0.0 || !m_items)
        return;
    const double t = FrameClockNow() - m_fadeStart;
    float alpha;
    if (t > 1.0)
    {
        alpha = m_fadedOut ? 0.0f : 1.0f;
        // The end value is still written once below; after that the function returns at the top
        // until the next StartFade.
        m_fadeStart = -1e38;
    }
    else
    {
        const float f = float(std::max(0.0, t));
        alpha = m_fadedOut ? 1.0f - f : f;
    }
    // Items already found have gone inactive with their flash: they stay gone.
    for (ZNode* child = m_items->GetFirstChild(); child; child = child->GetNextSibling())
        if (ZSprite* sprite = ZEntityCast<ZSprite>(child); sprite && sprite->IsActive())
            sprite->SetAlpha(alpha);
}
