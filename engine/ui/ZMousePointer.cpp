// The program's one pointer: raw input, picking the nodes under it, delivering pointer events and
// hovers, the pointer images, and the nodes it watches.
// Sections:
//   Construction and input
//   Picking and delivering events
//   The frame
//   Buttons, moves and the lock
//   Pointer images
//   Scopes, targets and watched nodes
#include "engine/ui/ZMousePointer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/app/ZEngine.h"
#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZGame.h"
#include "engine/controllers/ZInterpolate.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/render/ZRenderBase.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/scene/ZCamera.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/scene/ZSprite.h"
#include "engine/ui/ZLayer2D.h"
#include "engine/ui/ZSprite2D.h"

ZPropertyFloat g_mouseHoverTime("mouse.hover.time", "Elapsed time before hover event", "", 0,
                                ZProperty::kNoGroup, 0.65f, 999.0f, 0.1f);
// A value of -1 selects another rule in HoverEndCheck: the hover then ends when the top target
// changes, not after a distance.
ZPropertyFloat g_mouseHoverTolerance("mouse.hover.tolerance", "",
                                     "Pixels to move mouse before hover ends. -1 for mouseout.", 0,
                                     ZProperty::kNoGroup, -1.0f, 1000.0f, -1.0f);
ZPropertyBool g_mouseAlwaysMove("mouse.alwaysmove", "Always Mouse Move", "Calls OnMouseMove every frame", 0,
                                ZProperty::kNoGroup, false);
ZPropertyBool g_mouseShowTargets("mouse.showtargets", "Print current targets", "Print current targets", 0,
                                 ZProperty::kNoGroup, false);
ZPropertyBool g_mouseShowAll("mouse.showall", "Print all objects under pointer",
                             "Print all objects under pointer", 0, ZProperty::kNoGroup, false);

// When set, ordinary picks ignore kNodePickable as well, and what they find becomes real targets
// that receive events.
bool g_pickEverything = false;

namespace
{
// Movement up to this many pixels is no movement.
constexpr float kStillDistance = 1.0f / 8192.0f;

bool Contains(const std::vector<ZNode*>& list, const ZNode* node)
{
    return std::find(list.begin(), list.end(), node) != list.end();
}

// Row 3 of the world matrix holds the translation, so m[3][2] is the depth Pick sorts by. A node
// that is not a ZGeom counts as depth 0.
float WorldZ(ZNode* node)
{
    auto* geom = ZEntityCast<ZGeom>(node);
    if (!geom)
        return 0.0f;
    _M44 world;
    geom->GetWorldMatrix(world);
    return world.m[3][2];
}

ZRenderBase* Renderer()
{
    return dynamic_cast<ZRenderBase*>(g_render);
}

// The hook is a plain function without an object, so the pointer is looked up on each call, and a
// call made while none exists is dropped.
void LockThroughPointer(bool lock)
{
    if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
        pointer->LockInput(lock);
}
} // namespace

// Delivery loops walk a copy of the list they deliver over, since a listener may change the
// pointer's lists (or destroy a node outright); the pointer nulls destroyed nodes in every live
// copy. Copies nest (a listener may lock the pointer, which delivers again), and their buffers are
// kept from frame to frame.
class ZMousePointer::Snapshot
{
public:
    // Takes the next free buffer, copies the list and becomes the head of the owner's chain.
    // Snapshots must be destroyed in the reverse order of their creation, as local variables are,
    // because the destructor restores the previous head and lowers the depth by one.
    Snapshot(ZMousePointer& owner, const std::vector<ZNode*>& source)
        : m_owner(owner), m_next(owner.m_snapshots), nodes(Buffer(owner))
    {
        nodes.assign(source.begin(), source.end());
        owner.m_snapshots = this;
    }
    ~Snapshot()
    {
        m_owner.m_snapshots = m_next;
        --m_owner.m_snapshotDepth;
    }
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // Entries are nulled and not erased, so the loops running over the copies keep valid
    // iterators, and a reference to an entry reads null afterwards. Called on the newest snapshot,
    // it reaches the older ones through m_next.
    void Forget(ZNode* node)
    {
        for (Snapshot* s = this; s; s = s->m_next)
            std::replace(s->nodes.begin(), s->nodes.end(), node, static_cast<ZNode*>(nullptr));
    }

private:
    // Adds a buffer only when the nesting goes deeper than it has before; otherwise the one
    // already kept for that depth is reused.
    static std::vector<ZNode*>& Buffer(ZMousePointer& owner)
    {
        if (owner.m_snapshotDepth >= owner.m_snapshotBuffers.size())
            owner.m_snapshotBuffers.emplace_back().reserve(32);
        return owner.m_snapshotBuffers[owner.m_snapshotDepth++];
    }

    ZMousePointer& m_owner;
    Snapshot* m_next;

public:
    std::vector<ZNode*>& nodes;
};

// ---------------------------------------------------------------------------------------------
// Construction and input

ZMousePointer::ZMousePointer()
{
    m_over.reserve(32);
    m_targets.reserve(32);
    m_scratch.reserve(32);
    m_depth.reserve(32);
    m_stateRoots.reserve(kMaxRoots);
    m_watched.reserve(64);
    SetName("mousepointer");
    SetActive(true);
    ZSceneTree::GetInstance()->AddChild(this);
    // Interpolators that block the pointer lock it through this hook.
    g_pointerInputLock = &LockThroughPointer;
}

ZMousePointer::~ZMousePointer()
{
    if (g_pointerInputLock == &LockThroughPointer)
        g_pointerInputLock = nullptr;
    // At shutdown the input module and many watched nodes are gone before the scene tree deletes the
    // pointer; nothing may be touched then.
    const bool shuttingDown = ZSceneTree::IsShutdownBegun() || g_nodeListenersMuted;
    if (!shuttingDown)
    {
        // m_input is compared with the engine's current input before it is used, because it may
        // point to an input object that has since been replaced.
        if (m_input && g_engine && g_engine->GetInput() == m_input)
            m_input->RemoveMouseListener(this);
        for (ZNode* node : m_watched)
            node->RemoveStateListener(this);
        if (ZRenderBase* renderer = Renderer())
        {
            for (ZSprite* image : m_images)
            {
                if (image && renderer->GetCursorSprite() == image)
                    renderer->SetCursorSprite(nullptr);
            }
        }
    }
    m_watched.clear();
}

ZInput* ZMousePointer::Input()
{
    return g_engine ? g_engine->GetInput() : nullptr;
}

void ZMousePointer::EnterPhase2()
{
    StartInput();
}

// Runs on EnterPhase2 and again from Update when the engine's input object is not the one
// registered with. Registering only on a change keeps the pointer from being added twice to the
// same input.
void ZMousePointer::StartInput()
{
    ZInput* input = Input();
    m_normalizedX = 0.5f;
    m_normalizedY = 0.5f;
    // Until the first move the pointer rests at the centre rather than jumping in from a corner.
    if (!m_input)
    {
        m_state.device[0] = 0.5f * float(g_renderWidthActual.GetValue());
        m_state.device[1] = 0.5f * float(g_renderHeightActual.GetValue());
    }
    if (input && input != m_input)
    {
        input->AddMouseListener(this);
        m_input = input;
    }
    UpdateScale();
}

// The scale exceeds 1 only when the actual display is smaller than the render size: 1024 over 800
// gives 1.28. An equal or larger display, or an actual size of 0, gives 1.
void ZMousePointer::UpdateScale()
{
    const float width = float(g_renderWidth.GetValue());
    const float height = float(g_renderHeight.GetValue());
    const float actualWidth = float(g_renderWidthActual.GetValue());
    const float actualHeight = float(g_renderHeightActual.GetValue());
    m_scaleX = actualWidth > 0.0f && actualWidth < width ? width / actualWidth : 1.0f;
    m_scaleY = actualHeight > 0.0f && actualHeight < height ? height / actualHeight : 1.0f;
}

void ZMousePointer::UpdatePosition()
{
    // The display may have been re-created with another actual size since the last frame.
    UpdateScale();
    const float actualWidth = float(g_renderWidthActual.GetValue());
    const float actualHeight = float(g_renderHeightActual.GetValue());
    // An actual size of 0 keeps the last normalized value and avoids the division. The clamp lets
    // the pointer go half a screen beyond each edge.
    if (actualWidth > 0.0f)
        m_normalizedX = std::clamp(m_state.device[0] / actualWidth, -0.5f, 1.5f);
    if (actualHeight > 0.0f)
        m_normalizedY = std::clamp(1.0f - m_state.device[1] / actualHeight, -0.5f, 1.5f);
    const float previousX = m_state.x;
    const float previousY = m_state.y;
    // Device y counts down from the top, while the result counts up from the centre. With a render
    // size of 1024 x 768 shown at 800 x 600, device (600, 150) normalizes to (0.75, 0.75), and
    // 1.28 x 800 x 0.25 = 256 and 1.28 x 0.25 x 600 = 192 give the position (256, 192).
    m_state.x = m_scaleX * actualWidth * (m_normalizedX - 0.5f);
    m_state.y = m_scaleY * (m_normalizedY - 0.5f) * actualHeight;
    // Measured since the previous call, not taken from the device's deltas. A second call without
    // motion in between therefore yields 0, which is why PickAtButton saves its distance.
    m_state.dx = m_state.x - previousX;
    m_state.dy = m_state.y - previousY;
    if (ZRenderBase* renderer = Renderer())
    {
        if (ZSprite* cursor = renderer->GetCursorSprite())
            cursor->SetPositionXYZ(m_state.x, m_state.y, 0.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Picking and delivering events

void ZMousePointer::Pick(std::vector<ZNode*>& out, bool collectAll)
{
    // Gathers the roots, walks each subtree for sprites whose bounds hold the pointer, then sorts
    // the hits by depth. Explicit pointer targets enter the array before the game's state roots,
    // so a usable pointer target takes the place of the first root.
    out.clear();
    ZNode* roots[kMaxRoots];
    int count = 0;
    // A hidden root hides its subtree: nothing of a closed tip box may catch the pointer.
    for (ZNode* node : m_pointerTargets)
    {
        if (node && node->IsActive() && !node->IsHidden() && count < kMaxRoots)
            roots[count++] = node;
    }
    if (ZGame* game = ZGame::PeekInstance())
    {
        m_stateRoots.clear();
        game->CollectPickRoots(m_stateRoots);
        // Beyond the fixed capacity further roots are ignored.
        for (ZNode* root : m_stateRoots)
        {
            if (count < kMaxRoots)
                roots[count++] = root;
        }
    }
    // A single root counts as the first one even without a hit. With several, this stays -1 until
    // the first hit in walk order sets it; the sorting below does not change it, so it need not
    // belong to the nearest hit.
    int firstHitRoot = count == 1 ? 0 : -1;
    // The layer camera's root is searched only when there is neither a usable pointer target nor a
    // state root.
    if (count == 0)
    {
        if (!m_layerCamera || !m_layerCamera->GetRoot())
            return;
        roots[count++] = m_layerCamera->GetRoot();
        firstHitRoot = 0;
    }
    const bool everything = collectAll || g_pickEverything;
    const V3 pointer{m_state.x, m_state.y, 0.0f};
    for (int i = 0; i < count; ++i)
    {
        ZNodeChildIterator it(roots[i], true, true);
        while (ZNode* node = it.Next())
        {
            if (!node->IsActive() || node->IsHidden() || !node->IsA<ZGeom>())
                continue;
            if (!everything && !node->TestFlags(kNodePickable))
                continue;
            auto* sprite = ZEntityCast<ZSprite>(node);
            if (!sprite || !node->TestFlags(kNode2D))
                continue;
            // Copied afresh for each node, since WorldToLocal changes its argument in place.
            V3 local = pointer;
            sprite->WorldToLocal(local);
            if (!sprite->GetBoundsAt({local.x, local.y}))
                continue;
            if (out.empty())
                firstHitRoot = i;
            out.push_back(node);
        }
    }
    // Nearest first. Insertion keeps hits of equal depth in walk order.
    std::vector<float>& depth = m_depth;
    depth.clear();
    for (ZNode* node : out)
        depth.push_back(WorldZ(node));
    // Both arrays move together, so each depth stays with its node. The strict comparison keeps
    // equals in order: depths 5, 2, 5 become 2, 5, 5 with the first 5 still ahead of the second.
    for (size_t i = 1; i < out.size(); ++i)
    {
        ZNode* node = out[i];
        const float z = depth[i];
        size_t j = i;
        while (j > 0 && depth[j - 1] > z)
        {
            out[j] = out[j - 1];
            depth[j] = depth[j - 1];
            --j;
        }
        out[j] = node;
        depth[j] = z;
    }
    // A collecting pick for the diagnostics must not change what Update uses to choose the hand
    // image.
    if (!collectAll)
        m_firstHitUnderFirstRoot = firstHitRoot == 0;
}

// The target is a reference to the caller's own pointer. If a listener destroys the node,
// ForgetNode nulls that pointer and the remaining listeners get null instead of a dead address.
// Returns true when a listener handled the event or m_stop was set during it, and the listeners
// after that one are not called.
bool ZMousePointer::DeliverOnce(EventFunction function, ZNode* const& target)
{
    bool handled = false;
    m_stop = false;
    auto cursor = BeginIteration();
    while (IMousePointerListener* listener = cursor.Next())
    {
        (listener->*function)(m_state, target, &handled);
        if (handled || m_stop)
            return true;
    }
    return false;
}

void ZMousePointer::DeliverToTargets(EventFunction function)
{
    // The top target goes first even when it is null, so listeners also hear of a press on empty
    // space.
    if (DeliverOnce(function, m_topTarget))
        return;
    Snapshot targets(*this, m_targets);
    // Read after the first delivery, like the snapshot: if a listener destroyed the top target, it
    // is already gone from both, and the loop goes on with the remaining targets, nearest first.
    ZNode* const top = m_topTarget;
    for (ZNode*& node : targets.nodes)
    {
        if (!node || node == top)
            continue;
        if (DeliverOnce(function, node))
            return;
    }
}

void ZMousePointer::DeliverMove()
{
    ++m_serial;
    m_stop = false;
    bool handled = false;
    Snapshot targets(*this, m_targets);
    // The listeners form the outer loop here, the reverse of DeliverToTargets. One that wants all
    // targets gets a call for each, or a single call with null when there are none; the others get
    // just the top target. Once the event is handled or stopped, neither further targets nor
    // further listeners follow.
    auto cursor = BeginIteration();
    while (IMousePointerListener* listener = cursor.Next())
    {
        if (!listener->WantsAllTargets())
            listener->OnMouseMove(m_state, m_topTarget, &handled);
        else if (targets.nodes.empty())
            listener->OnMouseMove(m_state, nullptr, &handled);
        else
        {
            for (ZNode*& node : targets.nodes)
            {
                if (!node)
                    continue;
                listener->OnMouseMove(m_state, node, &handled);
                if (handled || m_stop)
                    break;
            }
        }
        if (handled || m_stop)
            return;
    }
}

void ZMousePointer::HoverStartCheck()
{
    // A stamp of -1 means that no wait is running, and the hover time must be exceeded, not just
    // reached.
    if (m_hoverStamp == -1.0 || !(float(FrameClockNow() - m_hoverStamp) > g_mouseHoverTime.GetValue()))
        return;
    // Cleared so that the hover starts once; HoverEndCheck or a button event begins the next wait.
    // With no candidate the listeners are still called, with null.
    m_hoverStamp = -1.0;
    m_hoverNode = m_hoverCandidate;
    // The node may be destroyed by a listener; every call reads the field afresh.
    auto cursor = BeginIteration();
    while (IMousePointerListener* listener = cursor.Next())
        listener->OnHoverStart(m_state, m_hoverNode);
    m_hoverCandidate = nullptr;
}

void ZMousePointer::HoverEndCheck(float distance)
{
    // Distances add up over several calls: with a tolerance of 10, moves of 4, 4 and 3 end the
    // hover at 11.
    m_hoverDistance += distance;
    const float tolerance = g_mouseHoverTolerance.GetValue();
    const bool moved = tolerance > -1.0f && m_hoverDistance > tolerance;
    // With no hover running yet, m_hoverNode is null, so under this rule each move over a target
    // restarts the wait, and the pointer has to rest for the hover time.
    const bool left = tolerance == -1.0f && m_topTarget != m_hoverNode;
    if (!moved && !left)
        return;
    m_hoverStamp = double(float(FrameClockNow()));
    auto cursor = BeginIteration();
    while (IMousePointerListener* listener = cursor.Next())
        listener->OnHoverEnd(m_state, m_hoverNode);
    m_hoverNode = nullptr;
    m_hoverDistance = 0.0f;
}

// ---------------------------------------------------------------------------------------------
// The frame

void ZMousePointer::Update()
{
    // One frame runs in a fixed order: pick, choose the pointer image, deliver the move or check
    // the hover, then send the outs before the overs. A node that was under the pointer before and
    // still is gets neither.
    ZInput* input = Input();
    if (!input || !g_engine->GetRender())
        return;
    if (m_input != input)
        StartInput();
    m_topTarget = nullptr;
    // Without a layer camera nothing is under the pointer: last frame's hits would linger as
    // "over" for good.
    if (!m_layerCamera)
        m_targets.clear();
    if (m_layerCamera)
    {
        UpdatePosition();
        Pick(m_targets, false);
        m_topTarget = m_targets.empty() ? nullptr : m_targets.front();
        // The new hits have to be watched before a listener runs, because the listener may destroy
        // one of them.
        SyncWatches();
    }

    bool hand = m_topTarget && m_topTarget->TestFlags(kNodeHandPointer) && m_firstHitUnderFirstRoot;
    // With a scope set, the hand appears only over the scope node and what lies beneath it.
    if (hand && m_scope)
        hand = m_topTarget == m_scope || m_topTarget->IsDescendantOf(m_scope);
    ShowPointerImage(hand ? kHand : kArrow);

    // PickAtButton has already moved the position, so dx and dy no longer hold that motion.
    // Without the saved distance, a motion that arrived together with a press would produce no
    // move event.
    const float distance = std::sqrt(m_state.dx * m_state.dx + m_state.dy * m_state.dy) + m_movedAtPress;
    m_movedAtPress = 0.0f;
    if (distance > kStillDistance || g_mouseAlwaysMove.GetValue())
    {
        DeliverMove();
        HoverEndCheck(distance);
    }
    else
        HoverStartCheck();

    bool held = false;
    for (int button = 0; button < ZInput::kButtonCount; ++button)
        held = held || input->IsButtonDown(button);

    {
        Snapshot over(*this, m_over);
        for (ZNode*& node : over.nodes)
        {
            if (!node || Contains(m_targets, node))
                continue;
            ++m_serial;
            DeliverOnce(&IMousePointerListener::OnMouseOut, node);
            // The entry is a reference into the snapshot, so it reads null here if a listener
            // destroyed the node.
            if (!node)
                continue;
            if (node == m_hoverCandidate)
                m_hoverCandidate = nullptr;
            std::erase(m_over, node);
        }
    }
    {
        Snapshot targets(*this, m_targets);
        for (ZNode*& node : targets.nodes)
        {
            if (!node || Contains(m_over, node))
                continue;
            ++m_serial;
            DeliverOnce(&IMousePointerListener::OnMouseOver, node);
            if (!node)
                continue;
            // Added after the delivery and the null test, so a node destroyed by its own over
            // event does not enter the list.
            m_over.push_back(node);
            // The targets are sorted nearest first, so the nearest newly entered node becomes the
            // candidate and the later ones do not replace it. Entering with a button held starts
            // no candidate.
            if (!held && !m_hoverCandidate)
                m_hoverCandidate = node;
        }
    }
    m_previousTop = m_topTarget;
    // Asked again because the loop above may have set a candidate. If the first check has already
    // fired, the stamp is -1 and this does nothing.
    HoverStartCheck();
    PrintDiagnostics();
    SyncWatches();
}

void ZMousePointer::PrintDiagnostics()
{
    ZRenderBase* renderer = Renderer();
    if (!renderer)
        return;
    std::string path;
    if (g_mouseShowTargets.GetValue())
    {
        for (ZNode* node : m_targets)
        {
            path.clear();
            node->GetPath(path);
            V3 p;
            if (auto* geom = ZEntityCast<ZGeom>(node))
                geom->LocalToWorld(p);
            renderer->DebugPrintf("target %s at %.1f %.1f %.1f", path.c_str(), p.x, p.y, p.z);
        }
    }
    if (g_mouseShowAll.GetValue())
    {
        // Collected into a list of its own, so printing leaves the frame's targets as they are.
        std::vector<ZNode*> all;
        Pick(all, true);
        for (ZNode* node : all)
        {
            auto* sprite = ZEntityCast<ZSprite>(node);
            if (!sprite)
                continue;
            path.clear();
            node->GetPath(path);
            V3 p;
            sprite->LocalToWorld(p);
            V3 local{m_state.x, m_state.y, 0.0f};
            sprite->WorldToLocal(local);
            renderer->DebugPrintf("under pointer %s at %.1f %.1f %.1f, pointer %.1f %.1f", path.c_str(), p.x,
                                  p.y, p.z, local.x, local.y);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Buttons, moves and the lock

void ZMousePointer::OnButtonDown(uint32_t button)
{
    // Only button 0 (left) and button 1 (right) are delivered.
    if (button > 1)
        return;
    // A press restarts the wait for a hover, and so does a release.
    m_hoverStamp = double(float(FrameClockNow()));
    // Locked or not, the press goes to what lies under the pointer now: under the lock the one node
    // exempt from it (the way to a menu) may be what the pointer just arrived on.
    PickAtButton();
    if (m_lockCount != 0)
    {
        // A press that does not pass is dropped before m_pressed changes. One that passes goes to
        // the top target alone, without trying the targets below it and without the second round
        // of events.
        if (!PassesLock())
            return;
        ++m_serial;
        m_pressed = m_topTarget;
        DeliverOnce(button == 0 ? &IMousePointerListener::OnLeftDown : &IMousePointerListener::OnRightDown,
                    m_topTarget);
        SyncWatches();
        return;
    }
    ++m_serial;
    m_pressed = m_topTarget;
    DeliverToTargets(button == 0 ? &IMousePointerListener::OnLeftDown : &IMousePointerListener::OnRightDown);
    ++m_serial;
    // This round goes out even when a listener handled the first one, starting again at the top
    // target.
    DeliverToTargets(button == 0 ? &IMousePointerListener::OnLeftDownAfter
                                 : &IMousePointerListener::OnRightDownAfter);
    SyncWatches();
}

void ZMousePointer::OnButtonUp(uint32_t button)
{
    if (button > 1)
        return;
    m_hoverStamp = double(float(FrameClockNow()));
    // Picked afresh, so the release goes to what lies under the pointer now, which need not be the
    // node in m_pressed.
    PickAtButton();
    if (m_lockCount != 0)
    {
        if (!PassesLock())
            return;
        ++m_serial;
        DeliverOnce(button == 0 ? &IMousePointerListener::OnLeftUp : &IMousePointerListener::OnRightUp,
                    m_topTarget);
        return;
    }
    ++m_serial;
    DeliverToTargets(button == 0 ? &IMousePointerListener::OnLeftUp : &IMousePointerListener::OnRightUp);
}

// True over the exempt node or one of its descendants; without an exempt node the lock stops every
// button event. It judges by m_topTarget, so PickAtButton has to run before it.
bool ZMousePointer::PassesLock() const
{
    return m_lockExempt && m_topTarget &&
           (m_topTarget == m_lockExempt || m_topTarget->IsDescendantOf(m_lockExempt));
}

void ZMousePointer::PickAtButton()
{
    // Without a camera, an input or a renderer, the targets of the last pick stay in force.
    if (!m_layerCamera || !Input() || !g_engine->GetRender())
        return;
    // A frame picks before the game's update moves anything and is drawn after it, so the player
    // presses what the drawing showed, which the last pick may not have seen: on a long frame the
    // motion onto a button and the press on it arrive together, and a bar sliding in brings its
    // button under a pointer that stays still. Picked as the last frame began, the press would go
    // to what lay there then and the button would only light up afterwards, its press lost.
    UpdatePosition();
    // Summed, because several button events may arrive before the next Update, which adds the sum
    // to its own distance and resets it. A press after a motion of (3, 4) adds 5.
    m_movedAtPress += std::sqrt(m_state.dx * m_state.dx + m_state.dy * m_state.dy);
    Pick(m_targets, false);
    m_topTarget = m_targets.empty() ? nullptr : m_targets.front();
    SyncWatches();
}

void ZMousePointer::OnMove(const SInputMouseEvent& event)
{
    // Only the device values are stored. The position is worked out in UpdatePosition, so of
    // several moves between two frames the last one counts.
    m_state.device[0] = event.x;
    m_state.device[1] = event.y;
    m_state.device[2] = event.dx;
    m_state.device[3] = event.dy;
}

void ZMousePointer::LockInput(bool lock)
{
    // Locks are counted: two locks need two unlocks, and an unlock too many leaves the count at 0.
    m_lockCount += lock ? 1 : -1;
    if (m_lockCount < 0)
        m_lockCount = 0;
    ZInput* input = Input();
    // Once locked, the real release may be stopped in OnButtonUp and leave a pressed node waiting
    // for it. The first lock therefore sends the release itself, to the top target of the last
    // pick; nested locks do not repeat it.
    if (lock && m_lockCount == 1 && m_releaseOnLock && input && input->IsButtonDown(0))
    {
        ++m_serial;
        DeliverOnce(&IMousePointerListener::OnLeftUp, m_topTarget);
    }
}

bool ZMousePointer::IsUnderPointer(ZNode* node, float tolerance) const
{
    // Answers from the last pick, so a node that was hidden, inactive or not pickable then counts
    // as not under the pointer.
    if (!node || !Contains(m_targets, node) || !node->IsA<ZSprite2D>())
        return false;
    // A tolerance of -1 accepts the bounds test Pick has already made; another value also requires
    // the HitTest result to be below it.
    if (tolerance == -1.0f)
        return true;
    auto* sprite = ZEntityCast<ZSprite>(node);
    V3 local{m_state.x, m_state.y, 0.0f};
    sprite->WorldToLocal(local);
    return sprite->HitTest({local.x, local.y}) < tolerance;
}

// ---------------------------------------------------------------------------------------------
// Pointer images

void ZMousePointer::SetPointerImage(int index, ZSprite* sprite)
{
    if (index < 0 || index > 1)
        return;
    m_images[index] = sprite;
    // The image for the shown index reaches the renderer at once, while the other one stays hidden
    // until ShowPointerImage selects it.
    if (index == m_shownImage)
    {
        if (ZRenderBase* renderer = Renderer())
            renderer->SetCursorSprite(sprite);
    }
    else if (sprite)
        sprite->SetHidden(true);
    SyncWatches();
}

void ZMousePointer::ShowPointerImage(int index)
{
    // Update calls this each frame, so an unchanged index has to return without touching the
    // sprites.
    if (index < 0 || index > 1 || index == m_shownImage)
        return;
    if (ZSprite* old = m_images[m_shownImage])
        old->SetHidden(true);
    m_shownImage = index;
    ZSprite* image = m_images[index];
    if (image)
    {
        if (!image->IsActive())
            image->SetActive(true);
        image->SetHidden(false);
        // UpdatePosition moved only the sprite that was the cursor until now, so the new one has
        // to be placed here or it would appear at an old position for a frame.
        image->SetPositionXYZ(m_state.x, m_state.y, 0.0f);
    }
    if (ZRenderBase* renderer = Renderer())
        renderer->SetCursorSprite(image);
}

void ZMousePointer::CreatePointerSprites(const char* imageFile, int index)
{
    ZLayer2DManager* manager = ZLayer2DManager::GetInstance();
    ZLayer2D* layer = manager ? manager->GetDefaultLayer() : nullptr;
    if (!layer || !layer->group || !imageFile || index < 0 || index > 1)
        return;
    ZTexture* texture = ZTexture::FindOrLoad(imageFile, 0, kTextureLoadNow);
    ZSprite2D* sprite = ZSprite2D::CreateFromTexture(texture);
    if (!sprite)
        return;
    // The image's top-left corner is what sits at the pointer position.
    sprite->SetPivot(PIVOT_TOPLEFT);
    char name[32];
    std::snprintf(name, sizeof(name), "mousepointer_sprite_%i", index);
    sprite->SetName(name);
    // This also turns picking on, since Update picks only with a layer camera.
    SetLayerCamera(layer->camera);
    ZGroup* group = manager->GetPointerGroup();
    // The group is made for the first image and reused for the next. If it cannot be made, the
    // sprite goes into the first layer instead.
    if (!group)
        group = manager->CreatePointerCamera();
    if (group)
        group->AddChild(sprite);
    else
        layer->group->AddChild(sprite);
    manager->HoldPointer(this);
    SetPointerImage(index, sprite);
}

// ---------------------------------------------------------------------------------------------
// Scopes, targets and watched nodes

void ZMousePointer::SetLayerCamera(ZCamera* camera)
{
    // A change to a stored node has to be followed by SyncWatches. Otherwise the end of the new
    // node would not be reported and the member would dangle.
    m_layerCamera = camera;
    SyncWatches();
}

void ZMousePointer::SetScopeNode(ZNode* node)
{
    m_scope = node;
    SyncWatches();
}

void ZMousePointer::SetLockExempt(ZNode* node)
{
    m_lockExempt = node;
    SyncWatches();
}

void ZMousePointer::AddPointerTarget(ZNode* node)
{
    if (!node || Contains(m_pointerTargets, node))
        return;
    m_pointerTargets.push_back(node);
    SyncWatches();
}

void ZMousePointer::RemovePointerTarget(ZNode* node)
{
    std::erase(m_pointerTargets, node);
    SyncWatches();
}

void ZMousePointer::ForgetNode(ZNode* node)
{
    if (!node)
        return;
    std::erase(m_over, node);
    std::erase(m_targets, node);
    std::erase(m_pointerTargets, node);
    // These are the same fields SyncWatches holds. A new node field has to be added in both
    // places, or it is either not watched or not nulled.
    for (ZNode** field :
         {&m_topTarget, &m_hoverCandidate, &m_previousTop, &m_pressed, &m_hoverNode, &m_scope, &m_lockExempt})
    {
        if (*field == node)
            *field = nullptr;
    }
    if (node == static_cast<ZNode*>(m_layerCamera))
        m_layerCamera = nullptr;
    for (int i = 0; i < 2; ++i)
    {
        if (m_images[i] && static_cast<ZNode*>(m_images[i]) == node)
        {
            // The renderer has to let go of the image here, while the address can still be
            // compared.
            if (ZRenderBase* renderer = Renderer(); renderer && renderer->GetCursorSprite() == m_images[i])
                renderer->SetCursorSprite(nullptr);
            m_images[i] = nullptr;
        }
    }
    // Delivery loops in progress read null for this node from now on and skip it.
    if (m_snapshots)
        m_snapshots->Forget(node);
}

void ZMousePointer::NodeGone(ZNode* node)
{
    // The node is going away, so only the entry in m_watched is dropped and RemoveStateListener is
    // not called on it.
    ForgetNode(node);
    std::erase(m_watched, node);
}

void ZMousePointer::SyncWatches()
{
    // Gathers the nodes referred to now and compares them with those watched so far. With A and B
    // watched and B and C in use, the listener leaves A, joins C and stays on B.
    m_scratch.clear();
    auto hold = [this](ZNode* node)
    {
        // Dropping duplicates gives a node one registration even when several members point to it,
        // as m_topTarget and m_targets usually do.
        if (node && node != this && !Contains(m_scratch, node))
            m_scratch.push_back(node);
    };
    for (ZNode* node : m_over)
        hold(node);
    for (ZNode* node : m_targets)
        hold(node);
    for (ZNode* node : m_pointerTargets)
        hold(node);
    for (ZNode* node :
         {m_topTarget, m_hoverCandidate, m_previousTop, m_pressed, m_hoverNode, m_scope, m_lockExempt})
        hold(node);
    hold(m_layerCamera);
    hold(m_images[0]);
    hold(m_images[1]);
    for (ZNode* node : m_watched)
    {
        if (!Contains(m_scratch, node))
            node->RemoveStateListener(this);
    }
    for (ZNode* node : m_scratch)
    {
        if (!Contains(m_watched, node))
            node->AddStateListener(this);
    }
    // The new set becomes the watched one, and the old buffer serves as scratch space for the next
    // call.
    m_watched.swap(m_scratch);
}
