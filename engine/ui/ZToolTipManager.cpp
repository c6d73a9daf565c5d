// The program's one tool-tip display: tip records, the layer and its parts, registering and asking
// for tips, opening and hiding the box, the frame and pointer events, and watched nodes.
// Sections:
//   Tip records
//   Construction and the layer
//   Registering tips
//   Asking for tips
//   Opening, showing and hiding
//   The frame and pointer events
//   Stack switches and watched nodes
#include "engine/ui/ZToolTipManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/audio/IAudio.h"
#include "engine/audio/ZSound.h"
#include "engine/controllers/ZHighlight2.h"
#include "engine/controllers/ZInterpolateBase.h"
#include "engine/core/ZEasing.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZTextFormat.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/ZFont.h"
#include "engine/render/ZRenderFont.h"
#include "engine/render/ZView.h"
#include "engine/resource/ZResourcePath.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZCamera.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/scene/ZSprite.h"
#include "engine/ui/ZGameSprite.h"
#include "engine/ui/ZLayer2D.h"

// While this is on, a click closes a requested tip at once instead of waiting for its time to run
// out, as OnLeftDownAfter shows.
ZPropertyBool g_tipsTest("tips.test", "Test all the tool tips, for language versioning and proofing",
                         "Test all the tool tips, for language versioning and proofing", 0,
                         ZProperty::kNoGroup, false);

namespace
{
// Matched by id only, so tips can tell a button's parts without depending on the button widget.
constexpr ZTypeRecord kButtonRecord{"ZButton2D", nullptr};
// Replace treats a box within this distance of its goal as already there and starts no move.
constexpr float kStill = 1.0f / 8192.0f;
constexpr float kCloseAllDelay = 0.05f;
constexpr float kProofSeconds = 0.05f;

// The values index both kFooterKeys and m_footers, so their order must match the key table.
enum EFooter
{
    kClickToClose,
    kSecsLeft,
    kClosingIn,
    kMoveToClose
};
constexpr const char* kFooterKeys[] = {"tip.clicktoclose", "tip.secsleft", "tip.closingin",
                                       "tip.movetoclose"};

// The function behind the g_registerSpriteToolTip hook. It does nothing while no manager exists,
// and its tips stay registered after they close.
void RegisterSpriteTip(const char* key, ZNode* node)
{
    if (ZToolTipManager* manager = ZToolTipManager::PeekInstance())
        manager->RegisterToolTipForNode(key, node, false);
}

// The walk starts at the parent: parts inside a button count, the button itself does not.
bool HasButtonAncestor(ZNode* node)
{
    for (ZNode* n = node ? node->GetParent() : nullptr; n; n = n->GetParent())
    {
        if (n->IsA(kButtonRecord))
            return true;
    }
    return false;
}

// Reads the translation from row 3 of the world matrix; a node that is no ZGeom counts as lying at
// the origin.
V3 WorldPosition(ZNode* node)
{
    auto* geom = ZEntityCast<ZGeom>(node);
    if (!geom)
        return {};
    _M44 world;
    geom->GetWorldMatrix(world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

// Treating 0 as positive keeps a node on a centre axis from pulling the tip onto itself.
float Sign(float v)
{
    return v < 0.0f ? -1.0f : 1.0f;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Tip records

bool ZToolTipRecord::HasNode(const ZNode* node) const
{
    for (int i = 0; i < nodeCount; ++i)
    {
        if (nodes[i] == node)
            return true;
    }
    return false;
}

// Closes the gap the node leaves: A, B, C without B becomes A, C. The hadPickable entries move in
// step, because UnregisterTip reads both arrays by one index.
void ZToolTipRecord::Forget(const ZNode* node)
{
    if (geom == node)
        geom = nullptr;
    int kept = 0;
    for (int i = 0; i < nodeCount; ++i)
    {
        if (nodes[i] == node)
            continue;
        nodes[kept] = nodes[i];
        hadPickable[kept] = hadPickable[i];
        ++kept;
    }
    for (int i = kept; i < nodeCount; ++i)
    {
        nodes[i] = nullptr;
        hadPickable[i] = 0;
    }
    nodeCount = kept;
}

// ---------------------------------------------------------------------------------------------
// Construction and the layer

ZToolTipManager::ZToolTipManager()
{
    if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
        pointer->AddListener(this);
    if (ZEngine* engine = ZEngine::PeekInstance())
        engine->AddListener(this);
    ListenToHost();
    g_registerSpriteToolTip = &RegisterSpriteTip;
}

ZToolTipManager::~ZToolTipManager()
{
    // Cleared only if the hook is still this function, so another one installed since then stays.
    if (g_registerSpriteToolTip == &RegisterSpriteTip)
        g_registerSpriteToolTip = nullptr;
    if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
    {
        pointer->RemoveListener(this);
        if (m_group)
            pointer->RemovePointerTarget(m_group);
    }
    if (ZEngine* engine = ZEngine::PeekInstance())
        engine->RemoveListener(this);
    if (ZGame* game = ZGame::PeekInstance())
        game->RemoveListener(this);
    // Once the engine tears the scene down, nodes no longer report their end: what is watched may
    // be gone already, and nothing will call back into this object.
    if (g_nodeListenersMuted || ZSceneTree::IsShutdownBegun() || !ZSceneTree::PeekInstance())
        return;
    if (m_hide)
        m_hide->RemoveListener(static_cast<ZTransientListener*>(this));
    for (ZNode* node : m_watched)
        node->RemoveStateListener(this);
}

// Takes up whichever of the two exists at the moment. CreateLayer calls it again for one that came
// up after the constructor ran.
void ZToolTipManager::ListenToHost()
{
    if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
        pointer->AddListener(this);
    if (ZGame* game = ZGame::PeekInstance())
        game->AddListener(this);
}

// The set lets a node used in several roles be listened to once. NodeGone is the counterpart that
// clears the pointers to it, so a node pointer kept here without being watched would dangle after
// the node's end.
void ZToolTipManager::Watch(ZNode* node)
{
    if (node && m_watched.insert(node).second)
        node->AddStateListener(this);
}

// Returns 0 on success and 1 when the path is null or the scene gives no group. A missing camera
// is not a failure.
int ZToolTipManager::CreateLayer(const char* path)
{
    if (!path)
        return 1;
    ListenToHost();
    ZLayer2DManager* layers = ZLayer2DManager::GetInstance();
    ZLayer2D* layer = layers ? layers->GetDefaultLayer() : nullptr;
    // The box goes under the default layer's group, or straight under the scene tree when there is
    // no such layer.
    ZNode* parent = layer && layer->group ? static_cast<ZNode*>(layer->group) : ZSceneTree::PeekInstance();
    ZGroup* group = LoadSceneAsGroup("tooltips", ZResourcePath(path), parent);
    if (!group)
        return 1;
    // Must come before the camera is set up: it hides the group, and the camera takes its active
    // state from that.
    FindParts(group);
    // Drawn by its own camera only, not a second time by the layer's it lies in.
    group->SetFlags(kNodeChildrenNotDrawn);
    if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
        pointer->AddPointerTarget(group);
    m_camera = layers ? layers->CreateToolTipCamera() : nullptr;
    if (m_camera)
    {
        m_camera->SetPriority(kCameraPriority);
        if (ZView* view = layers->GetScreenView())
            view->SortCameras();
        m_camera->SetRoot(group);
        // Beside the group, not in it: the box moves to its places and slides in and out, and a
        // camera inside moves with it, so the box never showed where it was placed.
        parent->AddChild(m_camera);
        // Its layer's group is hidden by design (only the layers' own cameras draw them), so the
        // camera itself stands still while the box is put away, or it would draw the empty box.
        m_camera->SetActive(!group->IsHidden());
        Watch(m_camera);
    }
    return 0;
}

void ZToolTipManager::FindParts(ZGroup* group)
{
    m_group = group;
    if (!group)
        return;
    Watch(group);
    // The box starts hidden and shows once OpenRecord has filled it.
    group->SetHidden(true);
    group->SetPositionXYZ(0.0f, 0.0f, kDepth);
    m_title = ZEntityCast<ZFontText>(group->FindNode("title"));
    m_text = ZEntityCast<ZFontText>(group->FindNode("text"));
    m_background = group->FindNode("background");
    m_message = ZEntityCast<ZFontText>(group->FindNode("message"));
    for (ZNode* part : {static_cast<ZNode*>(m_title), static_cast<ZNode*>(m_text), m_background,
                        static_cast<ZNode*>(m_message)})
        Watch(part);
    if (m_background)
    {
        // Without the flag the pointer would not report the background as a target, and the click
        // handlers could not tell a click on the box.
        m_background->SetFlags(kNodePickable);
        if (auto* sprite = ZEntityCast<ZSprite>(m_background))
            m_boxSize = sprite->GetSize();
    }
    // The layout's own measures are kept apart from the current ones. FitBoxToText works from them
    // for every tip; working from the last result would add one tip's growth to the next.
    m_layoutBoxHeight = m_boxSize.y;
    V3 at;
    if (m_title)
    {
        m_title->GetPosition(at);
        m_layoutTitleY = at.y;
    }
    if (m_message)
    {
        m_message->GetPosition(at);
        m_layoutFooterY = at.y;
    }
    m_move = ZInterpolateWorldPos::Create(group);
    if (m_move)
    {
        m_move->SetEasing(EaseOutQuad);
        Watch(m_move);
    }
}

// The index in m_locations is the place's number. A name given twice leads to the newer point,
// while the older one keeps its slot and can still be chosen automatically if it was marked so.
bool ZToolTipManager::AddLocation(const char* name, const V2& point, bool automatic)
{
    if (!name || m_locationCount >= kMaxLocations)
        return false;
    m_locationNames[name] = m_locationCount;
    m_locations[m_locationCount] = point;
    m_automatic[m_locationCount] = automatic;
    ++m_locationCount;
    // One place is enough to switch ComputePlacement from lying beside the node to fixed places.
    m_useLocations = true;
    return true;
}

void ZToolTipManager::SetShowController(ZTransientController* controller)
{
    m_show = controller;
    Watch(controller);
}

// The manager listens to this controller because its end, reported through Ended, is what finally
// closes the box. Without one, StartHide closes it directly.
void ZToolTipManager::SetHideController(ZTransientController* controller)
{
    if (m_hide)
        m_hide->RemoveListener(static_cast<ZTransientListener*>(this));
    m_hide = controller;
    if (controller)
    {
        controller->AddListener(static_cast<ZTransientListener*>(this));
        Watch(controller);
    }
}

// Slot i marks node i of the open tip, so a tip with more nodes than slots has the rest unmarked.
void ZToolTipManager::SetHighlight(int slot, ZHighlight2* highlight)
{
    if (slot < 0 || slot >= kHighlights)
        return;
    m_highlights[slot] = highlight;
    Watch(highlight);
}

// Gives -1 for a null or unknown name, which ComputePlacement reads as a tip without a place of
// its own.
int32_t ZToolTipManager::FindLocation(const char* name) const
{
    if (!name)
        return -1;
    auto it = m_locationNames.find(name);
    return it == m_locationNames.end() ? -1 : it->second;
}

// ---------------------------------------------------------------------------------------------
// Registering tips

void ZToolTipManager::Claim(ZToolTipRecord& record, ZNode* const* nodes, int count)
{
    for (int i = 0; nodes && i < count; ++i)
    {
        ZNode* node = nodes[i];
        // Null nodes, nodes the record already has and nodes beyond kMaxNodes are passed over.
        if (!node || record.HasNode(node) || record.nodeCount >= ZToolTipRecord::kMaxNodes)
            continue;
        record.nodes[record.nodeCount] = node;
        // Read before the flag is set below. UnregisterTip uses it to clear the flag only where
        // registering had put it.
        record.hadPickable[record.nodeCount] = node->TestFlags(kNodePickable) ? 1 : 0;
        ++record.nodeCount;
        // Tokens are never made pickable.
        if (!node->TestFlags(kNodeToken))
            node->SetFlags(kNodePickable);
        Watch(node);
    }
}

void ZToolTipManager::RegisterToolTip(const char* key, ZNode* const* nodes, int count, const char* title,
                                      const char* text, ZNode* geom, const char* location, bool forget)
{
    const ZNameId id = key ? ZNameId(key) : ZNameId();
    ZToolTipRecord record;
    // Registering a key again starts from its old record. That keeps the nodes and their first
    // pickable state, which by now would read as set on account of the earlier registration.
    if (auto it = m_tips.find(id.Value()); it != m_tips.end())
        record = it->second;
    record.key = id;
    record.title = title;
    record.text = text;
    record.geom = geom;
    Watch(geom);
    record.location = FindLocation(location);
    record.forgetAfterClose = forget ? 1 : 0;
    Claim(record, nodes, count);
    for (int i = 0; nodes && i < count; ++i)
    {
        // The table holds copies, so this runs after Claim has filled in the nodes. A node
        // registered under two keys answers with the later one.
        if (nodes[i])
            m_targets[nodes[i]] = record;
    }
    m_tips[id.Value()] = record;
}

// Builds the string names from the key: "coins" reads tip.coins.title, tip.coins.text,
// tip.coins.geom and tip.coins.location. Place names resolve at this moment, so AddLocation has to
// come before the tips that use them.
void ZToolTipManager::RegisterToolTipByKey(const char* key, ZNode* const* nodes, int count, bool forget)
{
    if (!key)
        return;
    ZStringTable* table = ZStringTable::GetInstance();
    // The title is looked up only if the layout has a field to show it.
    const char* title = m_title ? table->GetTextFormat("tip.%s.title", key) : nullptr;
    const char* text = table->GetTextFormat("tip.%s.text", key);
    ZNode* geom = nullptr;
    // Once there is a box, the path is searched inside it; before that the search goes through
    // ZNode::Find.
    if (const char* path = table->FindFormat("tip.%s.geom", key))
        geom = m_group ? m_group->FindNode(path) : ZNode::Find(path);
    const char* location = table->FindFormat("tip.%s.location", key);
    RegisterToolTip(key, nodes, count, title, text, geom, location, forget);
}

void ZToolTipManager::RegisterToolTipForNode(const char* key, ZNode* node, bool forget)
{
    RegisterToolTipByKey(key, &node, node ? 1 : 0, forget);
}

void ZToolTipManager::UnregisterTip(ZNameId key)
{
    auto it = m_tips.find(key.Value());
    if (it == m_tips.end())
        return;
    const ZToolTipRecord& record = it->second;
    for (int i = 0; i < record.nodeCount; ++i)
    {
        ZNode* node = record.nodes[i];
        // A node that was pickable before the tip claimed it stays so.
        if (!record.hadPickable[i])
            node->ClearFlags(kNodePickable);
        m_targets.erase(node);
    }
    // The entry goes last, because record refers into it. The key comes in by value, so it stays
    // usable even if the caller took it from a record.
    m_tips.erase(it);
}

// Ends the node's answer to hovering and clicking. The tip stays registered under its key, and the
// node keeps its pickable flag.
void ZToolTipManager::ForgetTarget(ZNode* node)
{
    m_targets.erase(node);
}

// The result points into the table, so it is good only as long as the tip stays registered.
const ZToolTipRecord* ZToolTipManager::FindTip(ZNameId key) const
{
    auto it = m_tips.find(key.Value());
    return it == m_tips.end() ? nullptr : &it->second;
}

const ZToolTipRecord* ZToolTipManager::FindTarget(const ZNode* node) const
{
    auto it = m_targets.find(const_cast<ZNode*>(node));
    return it == m_targets.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------------------
// Asking for tips

void ZToolTipManager::PresentToolTip(ZNameId key, ZNode* const* nodes, int count, float seconds)
{
    auto it = m_tips.find(key.Value());
    if (it == m_tips.end())
        return;
    // A copy: the nodes claimed next join this opening's record, and the registered one keeps its
    // own list.
    ZToolTipRecord record = it->second;
    // A requested tip stays open when the pointer leaves and waits in the queue if another is
    // open; a hovered one does neither.
    record.requested = 1;
    record.duration = seconds;
    Claim(record, nodes, count);
    OpenRecord(record, nullptr);
}

void ZToolTipManager::PresentToolTipByName(const char* key, ZNode* const* nodes, int count, float seconds)
{
    if (key)
        PresentToolTip(ZNameId(key), nodes, count, seconds);
}

void ZToolTipManager::PresentToolTipByName(const char* key, float seconds)
{
    PresentToolTipByName(key, nullptr, 0, seconds);
}

// The nodes become targets of the tip as well, so hovering over or clicking one can open it again
// later.
void ZToolTipManager::OpenTimedToolTip(const char* key, ZNode* const* nodes, int count, float seconds)
{
    RegisterToolTipByKey(key, nodes, count, false);
    PresentToolTipByName(key, nullptr, 0, seconds);
}

void ZToolTipManager::OpenAndArmToolTip(const char* key, float seconds)
{
    OpenAndArmToolTip(key, nullptr, 0, seconds);
}

void ZToolTipManager::OpenAndArmToolTip(const char* key, ZNode* const* nodes, int count, float seconds)
{
    // Registered without nodes on purpose: the nodes go to this one opening, where they can be
    // highlighted, but do not become hover targets.
    RegisterToolTipByKey(key, nullptr, 0, false);
    PresentToolTipByName(key, nodes, count, seconds);
}

void ZToolTipManager::OpenToolTipAt(const char* key, ZNode* node, const V2& point, float seconds)
{
    if (!key)
        return;
    RegisterToolTipByKey(key, &node, node ? 1 : 0, false);
    auto it = m_tips.find(ZNameId(key).Value());
    if (it == m_tips.end())
        return;
    ZToolTipRecord record = it->second;
    record.requested = 1;
    record.duration = seconds;
    // The point counts only if the tip opens at once, since a queued record does not carry it.
    // Where no places are set, the node's own position is used before the point.
    OpenRecord(record, &point);
}

void ZToolTipManager::ShowToolTip(const char* title, const char* text, ZNode* node, const char* location)
{
    if (!text)
        return;
    // The record outlives the caller's texts: it keeps copies that live as long as the table.
    ZStringTable* table = ZStringTable::GetInstance();
    const char* keptText = table->AddText(text);
    const char* keptTitle = title ? table->AddText(title) : nullptr;
    // The text serves as the key, so showing the same text again updates one record instead of
    // adding another.
    RegisterToolTip(keptText, &node, node ? 1 : 0, keptTitle, keptText, nullptr, location, false);
    // With a time of 0, a click in a later frame is enough to close the tip.
    PresentToolTip(ZNameId(keptText), nullptr, 0, 0.0f);
}

void ZToolTipManager::PresentAllToolTips()
{
    if (!m_targets.empty())
        PresentToolTip(m_targets.begin()->second.key, nullptr, 0, kProofSeconds);
    // Copied: opening may change the table (a tip forgotten after it closes).
    std::vector<ZNameId> keys;
    for (const auto& [id, record] : m_tips)
        keys.push_back(record.key);
    // With tips enabled, one tip is open by now or opens here; the rest wait in m_queue and follow
    // one by one from HideNow. A key already waiting is not queued twice.
    for (ZNameId key : keys)
        PresentToolTip(key, nullptr, 0, kProofSeconds);
}

// ---------------------------------------------------------------------------------------------
// Opening, showing and hiding

V2 ZToolTipManager::ComputePlacement(const ZToolTipRecord& record, const V2& anchor, bool useRecordLocation)
{
    if (!m_useLocations || m_locationCount == 0)
    {
        V2 p = anchor;
        // The node's position is preferred to the anchor, so the box lies beside what it explains
        // even if the pointer is elsewhere.
        if (record.nodeCount > 0 && record.nodes[0])
        {
            const V3 world = WorldPosition(record.nodes[0]);
            p = {world.x, world.y};
        }
        // Moves from the point toward the centre by half the box and 5 more. For a 200 by 100 box
        // and a point at (300, -150), the box's centre goes to (300 - 105, -150 + 55), which is
        // (195, -95).
        return {p.x - Sign(p.x) * (m_boxSize.x * 0.5f + 5.0f), p.y - Sign(p.y) * (m_boxSize.y * 0.5f + 5.0f)};
    }
    // The caller may forbid the tip's own place; Replace does, because it looks for another spot.
    if (useRecordLocation && record.location >= 0 && record.location < m_locationCount)
        return m_locations[record.location];
    // The automatic choice keeps to the places every screen leaves free; a screen's own place would
    // cover another screen's controls.
    if (m_currentLocation < 0 || m_currentLocation >= m_locationCount || !m_automatic[m_currentLocation])
    {
        // Takes the first automatic place. If none is automatic, the loop stops at the last place
        // and that one is used.
        m_currentLocation = 0;
        while (m_currentLocation + 1 < m_locationCount && !m_automatic[m_currentLocation])
            ++m_currentLocation;
    }
    const V2& current = m_locations[m_currentLocation];
    // Both distances must be small for the tip to count as covering its anchor: for a 200 by 100
    // box, less than 140 across and less than 70 up or down. Otherwise the place used last is
    // kept, so the box does not jump about from tip to tip.
    if (std::fabs(anchor.x - current.x) < 0.7f * m_boxSize.x &&
        std::fabs(anchor.y - current.y) < 0.7f * m_boxSize.y)
    {
        // The tip would cover what it points at: the farthest place wins (the first on a tie).
        float best = -1.0f;
        for (int i = 0; i < m_locationCount; ++i)
        {
            if (!m_automatic[i])
                continue;
            const float d = V2::Distance(anchor, m_locations[i]);
            if (d > best)
            {
                best = d;
                m_currentLocation = i;
            }
        }
    }
    return m_locations[m_currentLocation];
}

void ZToolTipManager::OpenRecord(const ZToolTipRecord& record, const V2* anchor)
{
    // While tips are off a request is dropped, not queued.
    if (!m_enabled)
        return;
    if (m_open)
    {
        // The open tip keeps its own record; a requested one waits its turn, a hovered one is dropped.
        if (!record.requested)
            return;
        // A key waits once. The record queued first keeps its nodes and time, and the later
        // request is lost.
        const bool queued = std::any_of(m_queue.begin(), m_queue.end(),
                                        [&](const ZToolTipRecord& r) { return r.key == record.key; });
        if (!queued)
            m_queue.push_back(record);
        return;
    }
    // A copy, so the open tip does not depend on its entry in m_tips, which may change or go while
    // it is shown.
    m_openRecord = record;
    m_sticky = record.requested != 0;
    m_duration = m_sticky ? record.duration : 0.0f;
    m_open = true;
    V2 point;
    if (anchor)
        point = *anchor;
    else if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
        point = {pointer->GetX(), pointer->GetY()};
    // Read from the copy just made, with the tip's own place allowed; the point matters when it
    // has none.
    const V2 place = ComputePlacement(m_openRecord, point, true);
    if (m_group)
        m_group->SetWorldPosition(V3{place.x, place.y, kDepth});

    if (m_title)
        m_title->SetText(m_openRecord.title ? m_openRecord.title : "");
    if (m_text)
        m_text->SetText(m_openRecord.text ? m_openRecord.text : "");
    FitBoxToText();
    // Shown for as long as the tip is open; HideNow hides it again.
    if (m_openRecord.geom)
        m_openRecord.geom->SetHidden(false);
    for (int i = 0; i < kHighlights; ++i)
    {
        ZHighlight2* highlight = m_highlights[i];
        if (!highlight)
            continue;
        // Switched off before it moves to the new node. A slot for which this tip has no node
        // stays off, so no mark of the last tip remains.
        highlight->SetActive(false);
        if (i < m_openRecord.nodeCount && m_openRecord.nodes[i])
        {
            highlight->Attach(m_openRecord.nodes[i]);
            highlight->SetActive(true);
        }
    }
    // Comes before the footer, because it sets m_openTime and clears m_closing, both of which
    // UpdateFooter reads.
    ShowTip();
    if (m_sticky)
        UpdateFooter();
    else
        SetMessage(ZStringTable::GetInstance()->GetText(kFooterKeys[kMoveToClose]));
}

void ZToolTipManager::FitBoxToText()
{
    ZFont* font = m_text ? m_text->GetFont() : nullptr;
    // Without title and footer there is no span to fit the text into, so the layout stays as it
    // is.
    if (!font || !m_title || !m_message)
        return;
    // The lines the text takes as it will be drawn, wrapped at its box's width.
    const V2 start = ZRenderFont::ComputeStart(*m_text);
    const int lines = std::max(1, ZRenderFont::LayoutNode(*m_text, start));
    // kFontLineHeight marks a text without a height of its own, which takes the font's.
    const float lineHeight = m_text->GetLineHeight() != ZFontText::kFontLineHeight
                                 ? m_text->GetLineHeight()
                                 : float(font->GetLineHeight());
    const float block = float(lines) * lineHeight;
    // Leaves one line's height free above the text and one below. With the title at 60, the footer
    // at -60 and lines of 20, six lines need 120 + 40 and the box grows by 40; three lines need
    // 100, which fits, so it does not grow.
    const float grow = std::max(0.0f, block + 2.0f * lineHeight - (m_layoutTitleY - m_layoutFooterY));
    // The box grows evenly up and down, so it stays centred where the placement puts it.
    const float titleY = m_layoutTitleY + grow * 0.5f;
    const float footerY = m_layoutFooterY - grow * 0.5f;
    V3 at;
    m_title->GetPosition(at);
    // Only the height changes; x and depth stay as the layout has them.
    m_title->SetPositionXYZ(at.x, titleY, at.z);
    m_message->GetPosition(at);
    m_message->SetPositionXYZ(at.x, footerY, at.z);
    // The first line's top is `start` above the node: the block's middle goes between the two.
    m_text->GetPosition(at);
    m_text->SetPositionXYZ(at.x, (titleY + footerY) * 0.5f + block * 0.5f - start.y, at.z);
    if (auto* sprite = ZEntityCast<ZSprite>(m_background))
    {
        // Measured from the layout's height, so a short text after a long one brings the box back
        // to its first size.
        sprite->SetSize(m_boxSize.x, m_layoutBoxHeight + grow);
        // Kept current because ComputePlacement measures with it.
        m_boxSize = sprite->GetSize();
    }
}

void ZToolTipManager::ShowTip()
{
    m_closing = false;
    ZSound* sound = ZSound::Find("tooltip");
    IAudio* audio = ZEngine::PeekInstance() ? ZEngine::PeekInstance()->GetAudio() : nullptr;
    // The sound is optional: without it, or without audio, the tip opens silently.
    if (sound && audio)
        audio->PlaySound(sound->GetVoiceHandle(), false);
    // A click made on the last tip must not count for this one.
    m_clicked = false;
    // Countdown, closing on a click and closing on a move all measure from this moment.
    m_openTime = FrameClockNow();
    SetBoxShown(true);
    if (m_show)
    {
        // A move left from Replace would carry the box on toward the earlier tip's place.
        if (m_move)
            m_move->SetActive(false);
        if (!m_show->IsActive())
            m_show->SetActive(true);
    }
    if (m_text)
    {
        // Text that reveals itself starts from now, not from when its modifier was made.
        if (ZModifierV2* reveal = m_text->GetModifier())
            reveal->Start(float(FrameClockNow()));
    }
}

void ZToolTipManager::SetBoxShown(bool shown)
{
    if (m_group)
        m_group->SetHidden(!shown);
    // The camera does not lie under the group and so does not follow its hidden state; the two are
    // switched together. Without a group there is nothing to draw and the camera stays off.
    if (m_camera)
        m_camera->SetActive(shown && m_group);
}

void ZToolTipManager::SetMessage(const char* text)
{
    if (m_message)
        m_message->SetText(text ? text : "");
}

void ZToolTipManager::UpdateFooter()
{
    ZStringTable* table = ZStringTable::GetInstance();
    // The texts are looked up on first use and kept, since this runs every frame while a requested
    // tip is open.
    for (int i = 0; i < 4; ++i)
    {
        if (!m_footers[i])
            m_footers[i] = table->GetText(kFooterKeys[i]);
    }
    // StartHide has emptied the footer, which stays empty while the box goes.
    if (m_closing)
        return;
    // Kept within 0 and the duration, so a tip opened without a time goes straight to the closing
    // hint.
    const float remaining =
        std::clamp(float(double(m_duration) - (FrameClockNow() - m_openTime)), 0.0f, m_duration);
    if (remaining <= 0.0f)
    {
        // Once time is up, a click closes the tip, so the hint asks for one. If the click came
        // earlier, moving the pointer is enough, as OnMouseMove shows.
        SetMessage(m_footers[m_clicked ? kMoveToClose : kClickToClose]);
        return;
    }
    // Counts the second under way as a whole one: 2.3 seconds left shows 3, and 0.4 shows 1, so 0
    // is not shown while time remains.
    const int seconds = int(std::trunc(remaining + 1.0f));
    SetMessage(FormatChecked(m_footers[m_clicked ? kClosingIn : kSecsLeft], {seconds}).c_str());
}

void ZToolTipManager::Replace()
{
    // A tip at its screen's own place covers nothing there: it stays.
    if (!m_group || !m_move || (m_openRecord.location >= 0 && m_openRecord.location < m_locationCount))
        return;
    V2 anchor;
    if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
        anchor = {pointer->GetX(), pointer->GetY()};
    const V2 place = ComputePlacement(m_openRecord, anchor, false);
    const V3 here = WorldPosition(m_group);
    const V3 there{place.x, place.y, kDepth};
    // Nothing is gained by a move to where the box already is.
    if (V3::Distance(here, there) <= kStill)
        return;
    m_move->SetActive(false);
    // The move starts from where the box is now, so a click in the middle of an earlier move turns
    // it without a jump.
    m_move->start = here;
    m_move->end = there;
    m_move->SetDuration(kMoveTime);
    m_move->SetActive(true);
}

void ZToolTipManager::StartHide()
{
    SetMessage("");
    // m_open stays true until HideNow, so tips requested while the box is going are queued;
    // m_closing keeps the timed closes from starting the hide again.
    m_closing = true;
    if (!m_hide)
    {
        // With no controller to wait for, the box closes here, and a waiting tip may already be
        // open when this returns.
        HideNow();
        return;
    }
    // Stopped so that it does not go on moving the box while the hide controller runs.
    if (m_move)
        m_move->SetActive(false);
    if (!m_hide->IsActive())
        m_hide->SetActive(true);
}

void ZToolTipManager::HideNow()
{
    // This also runs with no tip open, as on a screen switch. The record is then left over from an
    // earlier tip and must not be acted on.
    const bool wasOpen = m_open;
    // Cleared before the next tip is opened below; otherwise OpenRecord would put it back in the
    // queue.
    m_open = false;
    m_closing = false;
    m_hoverSource = nullptr;
    SetBoxShown(false);
    if (wasOpen)
    {
        if (m_openRecord.geom)
            m_openRecord.geom->SetHidden(true);
        // Done before the next tip opens, because that overwrites m_openRecord.
        if (m_openRecord.forgetAfterClose)
            UnregisterTip(m_openRecord.key);
    }
    for (ZHighlight2* highlight : m_highlights)
    {
        if (highlight)
            highlight->SetActive(false);
    }
    if (!m_queue.empty())
    {
        // Copied out, since the front element is gone after the pop.
        const ZToolTipRecord next = m_queue.front();
        m_queue.pop_front();
        OpenRecord(next, nullptr);
    }
}

void ZToolTipManager::CloseToolTip(ZNameId key, float delay)
{
    // Even with a delay of 0 nothing closes inside this call; OnFrame does it.
    m_pendingCloses.push_back({key, false, FrameClockNow() + double(delay)});
}

void ZToolTipManager::CloseToolTipByName(const char* key, float delay)
{
    if (key)
        CloseToolTip(ZNameId(key), delay);
}

void ZToolTipManager::CloseAll()
{
    // Waiting tips go at once, so that closing the open one does not bring up the next. What
    // closes after the delay is whichever tip is open then.
    m_queue.clear();
    m_pendingCloses.push_back({ZNameId(), true, FrameClockNow() + double(kCloseAllDelay)});
}

// ---------------------------------------------------------------------------------------------
// The frame and pointer events

void ZToolTipManager::OnFrame()
{
    if (m_closeOrphanedHover)
    {
        m_closeOrphanedHover = false;
        // Tested again here, because the tip may have closed, or another opened, since the node
        // went.
        if (m_open && !m_sticky && !m_closing)
            StartHide();
    }
    if (!m_pendingCloses.empty())
    {
        const double now = FrameClockNow();
        std::vector<PendingClose> due;
        // Entries still waiting go to the front and those that are due behind them, both in their
        // old order. The due ones leave the list before they are acted on.
        auto split = std::stable_partition(m_pendingCloses.begin(), m_pendingCloses.end(),
                                           [&](const PendingClose& c) { return c.when > now; });
        due.assign(split, m_pendingCloses.end());
        m_pendingCloses.erase(split, m_pendingCloses.end());
        for (const PendingClose& close : due)
        {
            if (!close.all)
            {
                // A tip closed by name must not come up later from the queue either.
                m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                                             [&](const ZToolTipRecord& r) { return r.key == close.key; }),
                              m_queue.end());
            }
            // Without a hide controller the next waiting tip opens inside StartHide, so a further
            // due close is compared with that tip.
            if (m_open && !m_closing && (close.all || m_openRecord.key == close.key))
                StartHide();
        }
    }
    // Runs each frame to keep the countdown current; a hovered tip has a fixed footer.
    if (m_open && m_sticky)
        UpdateFooter();
}

void ZToolTipManager::OnMouseMove(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)state, (void)target, (void)handled;
    // The other half of a click made before time was up: the tip stayed for its full time and
    // closes at the first pointer move after it.
    if (m_open && m_sticky && m_clicked && FrameClockNow() - m_openTime > double(m_duration))
        StartHide();
}

bool ZToolTipManager::ButtonBeneath() const
{
    ZMousePointer* pointer = ZMousePointer::PeekInstance();
    if (!pointer)
        return false;
    for (ZNode* node : pointer->GetTargets())
    {
        // The box and its parts are passed over, as the question is what lies under them.
        if (!node || node == m_background || (m_group && node->IsDescendantOf(m_group)))
            continue;
        if (HasButtonAncestor(node))
            return true;
    }
    return false;
}

void ZToolTipManager::OnLeftDown(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)state;
    // The box swallows clicks, but for a button beneath it: a player who clicks a button means it.
    if (target && target == m_background && handled && !ButtonBeneath())
        *handled = true;
}

void ZToolTipManager::OnLeftUp(const SPointerState& state, ZNode* target, bool* handled)
{
    // The release follows the same rule as the press, so both halves of a click on the box are
    // swallowed or both passed on.
    OnLeftDown(state, target, handled);
}

void ZToolTipManager::OnLeftDownAfter(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)state;
    if (target && target == m_background && handled && !ButtonBeneath())
        *handled = true;
    // With a requested tip open, a click anywhere is meant for it: it closes the tip or moves it
    // aside, and opens no other.
    if (m_open && m_sticky)
    {
        m_clicked = true;
        // Too early a click is remembered in m_clicked, which also changes the footer text, and
        // the box steps aside meanwhile.
        if (FrameClockNow() - m_openTime > double(m_duration) || g_tipsTest.GetValue())
            StartHide();
        else
            Replace();
        return;
    }
    // A button's parts leave the click to the button, even if they have a tip; hovering still
    // shows it.
    if (!target || HasButtonAncestor(target))
        return;
    auto it = m_targets.find(target);
    if (it == m_targets.end())
        return;
    ZToolTipRecord record = it->second;
    record.requested = 1;
    record.duration = 0.0f;
    // If a hovered tip is open, this one is queued and opens when that closes.
    OpenRecord(record, nullptr);
    if (handled)
        *handled = true;
}

void ZToolTipManager::OnHoverStart(const SPointerState& state, ZNode* node)
{
    (void)state;
    auto it = node ? m_targets.find(node) : m_targets.end();
    if (it == m_targets.end())
        return;
    ZToolTipRecord record = it->second;
    // Marks the tip as a hovered one, whatever the stored record says: it is dropped if another is
    // open, and it closes when hovering ends.
    record.requested = 0;
    const bool wasOpen = m_open;
    OpenRecord(record, nullptr);
    // The source is noted only if this call opened the tip. With another tip open, the node has
    // nothing to do with it.
    if (!wasOpen && m_open)
        m_hoverSource = node;
}

void ZToolTipManager::OnHoverEnd(const SPointerState& state, ZNode* node)
{
    (void)state, (void)node;
    // Requested tips ignore the pointer leaving; they close by click, time or name.
    if (m_open && !m_sticky)
        StartHide();
}

void ZToolTipManager::Ended(ZControllerBase* controller)
{
    // A tip already closed by other means is not closed a second time, which would bring up the
    // next one too soon.
    if (controller && controller == m_hide && m_open)
        HideNow();
}

// ---------------------------------------------------------------------------------------------
// Stack switches and watched nodes

void ZToolTipManager::OnStateSwitched(ZGameState* current, ZGameState* previous)
{
    (void)current, (void)previous;
    // Tips waiting their turn were asked for by the screen that is going: they would open over the
    // next one, which they do not explain.
    m_queue.clear();
    // Both controllers are stopped first: the box goes at once, without its slide.
    if (m_show && m_show->IsActive())
        m_show->SetActive(false);
    if (m_hide && m_hide->IsActive())
        m_hide->SetActive(false);
    // Opens the next waiting tip if there is one, which is why the queue is emptied above.
    HideNow();
}

void ZToolTipManager::NodeGone(ZNode* node)
{
    // Taken out first, so the destructor will not call on a node that is gone.
    m_watched.erase(node);
    if (node == m_hoverSource)
    {
        // Closed in the next frame: nodes are being destroyed right now.
        m_hoverSource = nullptr;
        m_closeOrphanedHover = m_open && !m_sticky;
    }
    // A highlight running on the node would go with it: it is taken off first.
    for (ZHighlight2*& highlight : m_highlights)
    {
        if (highlight == node)
        {
            highlight = nullptr;
            // The highlight itself is the node that is ending, so it must not be touched further.
            continue;
        }
        if (highlight && (highlight->GetTarget() == node || highlight->GetParent() == node))
        {
            highlight->SetActive(false);
            // Put under the scene tree so that it outlives the node and can mark another one
            // later.
            if (ZSceneTree* tree = ZSceneTree::PeekInstance())
                tree->AddChild(highlight);
        }
    }
    // Records are held by value in the tips, the targets, the queue and the open tip. Each copy
    // has its own node list, so each has to forget the node.
    m_targets.erase(node);
    for (auto& [id, record] : m_tips)
        record.Forget(node);
    for (auto& [target, record] : m_targets)
        record.Forget(node);
    for (ZToolTipRecord& record : m_queue)
        record.Forget(node);
    m_openRecord.Forget(node);
    if (node == m_group)
    {
        m_group = nullptr;
        // Set directly instead of through HideNow, which would go on to open the next waiting tip
        // in a box that no longer exists.
        m_open = false;
        // The camera draws the group and nothing else: it goes with it.
        if (m_camera && !g_nodeListenersMuted && !ZSceneTree::IsShutdownBegun())
        {
            m_camera->SetRoot(nullptr);
            m_camera->SetActive(false);
            m_camera->Release();
        }
    }
    // Each pointer is tested by itself, not in a chain, so a node that fills several roles is
    // cleared from all of them.
    if (node == m_title)
        m_title = nullptr;
    if (node == m_text)
        m_text = nullptr;
    if (node == m_message)
        m_message = nullptr;
    if (node == m_background)
        m_background = nullptr;
    if (node == m_move)
        m_move = nullptr;
    if (node == m_show)
        m_show = nullptr;
    if (node == m_hide)
        m_hide = nullptr;
    if (node == m_camera)
        m_camera = nullptr;
}
