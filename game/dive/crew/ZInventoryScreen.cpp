// The inventory screen, its item buttons and its belt slots.
// Sections:
//   item buttons
//   belt slots
//   the screen
#include "game/dive/crew/ZInventoryScreen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/app/ZGame.h"
#include "engine/app/ZStatsLog.h"
#include "engine/audio/ZSound.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZSerializer.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/ui/ZSprite2D.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/common/IGameShell.h"
#include "game/common/ZMusic.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/crew/ZCrewSettings.h"
#include "game/dive/crew/ZInventory.h"

namespace
{
// Turns drags of item icons into belt slot settings and shows what the player can equip. Build
// imports the layout, whose buttons and slots prepare their own icons and drags while loading; it
// then finds them and adds the slots as listeners to those drags. A drag carries a pointer to an
// item key, and a slot's Drop copies the key, writes the slot settings and has the screen refresh
// slots and buttons. OnEnter refreshes items and slots again, since stock, shop level and the
// state below may have changed since the last visit.
ZSerializerRTTI<ZInventoryButton> s_buttonSerializer;
ZSerializerRTTI<ZInventoryDropTarget> s_targetSerializer;

int ShopLevel()
{
    return g_profileShopLevel.GetValue();
}

void OpenTip(const char* name)
{
    if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
        tips->OpenTimedToolTip(name, nullptr, 0, 3.0f);
}

// Puts a power icon on a 2D sprite; false without one.
bool ShowPowerIcon(ZSprite* sprite, int item)
{
    ZAbilityManager* abilities = ZAbilityManager::PeekInstance();
    ZTexture* texture = abilities ? abilities->GetPowerIcon(item) : nullptr;
    auto* sprite2d = ZEntityCast<ZSprite2D>(sprite);
    if (!texture || !sprite2d)
        return false;
    sprite2d->SetTexture(texture, true);
    return true;
}

// The screen's drags carry the dragged item's key as their payload.
const std::string* DraggedKey(ZDragController* controller)
{
    // Nothing checks the payload's type: a drag that the slots listen to must carry a pointer to a
    // std::string, or null. It points at the owner's own string, so later changes to that string
    // show through it.
    return controller ? static_cast<const std::string*>(controller->GetPayload()) : nullptr;
}

// Adds the screen's slots to the listeners of one drag, so that its item can be dropped on them.
// The slots are read through the screen's instance, so Build must fill m_slots before calling
// this; a slot missing from the layout is passed over.
void WatchDrops(ZDragController* drag)
{
    ZInventoryScreen* screen = ZInventoryScreen::PeekInstance();
    if (!drag || !screen)
        return;
    for (int i = 0; i < ZInventoryScreen::kSlots; ++i)
    {
        if (ZInventoryDropTarget* slot = screen->GetSlot(i))
            drag->AddListener(slot);
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// item buttons

ZInventoryButton::~ZInventoryButton()
{
    // The count setting goes with the inventory, which may have gone first.
    ZInventory* inventory = ZInventory::PeekInstance();
    if (m_countSetting && inventory && inventory->GetCountSetting(m_item) == m_countSetting)
        m_countSetting->RemoveListener(this);
    g_cheatsUnlockAll.RemoveListener(this);
    g_profileLevel.RemoveListener(this);
    // The drag's payload points at m_key, which dies with the button, so listener and payload are
    // both withdrawn. Once the scene tree is shutting down, the drag is not touched.
    if (m_drag && !ZSceneTree::IsShutdownBegun())
    {
        m_drag->RemoveListener(this);
        m_drag->SetPayload(nullptr);
    }
}

ZSerializerBase* ZInventoryButton::GetSerializer() const
{
    return &s_buttonSerializer;
}

void ZInventoryButton::OnLoaded()
{
    ZButton2D::OnLoaded();
    const char* name = GetName();
    // The node's name is the item key. With an unknown name m_item is negative and loading stops
    // below, leaving a plain button with no icon, drag or settings to follow.
    m_item = ZAbilityManager::FindAbilityId(name);
    m_key = m_item >= 0 && name ? name : "";
    m_countText = ZEntityCast<ZFontText>(FindNode("readout/count"));
    if (m_item < 0)
        return;
    ZStringTable* strings = ZStringTable::GetInstance();
    const char* level = strings->FindFormat("%s.level", m_key.c_str());
    // A missing or empty level text gives -1, which Refresh takes as no level requirement; "5"
    // gives 5.
    m_requiredLevel = level && *level ? std::atoi(level) : -1;
    m_icon = ZSprite2D::Create();
    if (m_icon)
    {
        m_icon->SetName("icon");
        ShowPowerIcon(m_icon, m_item);
        // Inside the button's frame, whatever the picture's own size.
        m_icon->SetSize(kIconSize, kIconSize);
        m_icon->SetPositionXYZ(0.0f, 0.0f, kIconDepth);
        AddChild(m_icon);
        m_icon->GetPosition(m_iconHome);
        m_drag = ZDragController::Create(m_icon);
        m_drag->SetReturnOrDrop(true);
        m_drag->SetZOffset(kDragDepth);
        // The drag gets the address of m_key, not a copy of the text, so the string must stay in
        // place for as long as the drag can be dropped.
        m_drag->SetPayload(&m_key);
        m_drag->AddListener(this);
    }
    if (ZInventory* inventory = ZInventory::PeekInstance())
    {
        m_countSetting = inventory->GetCountSetting(m_item);
        if (m_countSetting)
            m_countSetting->AddListener(this);
    }
    g_cheatsUnlockAll.AddListener(this);
    g_profileLevel.AddListener(this);
    Refresh();
}

void ZInventoryButton::Refresh()
{
    if (m_item < 0)
        return;
    ZInventory* inventory = ZInventory::PeekInstance();
    const bool all = g_cheatsUnlockAll.GetValue();
    m_count = all ? 99 : (inventory ? inventory->GetCount(m_item) : 0);
    if (m_countText)
        m_countText->SetText(std::to_string(m_count).c_str());
    ZAbilityManager* abilities = ZAbilityManager::PeekInstance();
    ZPropertyBool* unlock = abilities ? abilities->GetUnlockSetting(m_item) : nullptr;
    // An unlocked item stays visible with a count of 0, though disabled, and pointing at it gives
    // the reason. With no stock, unlock or cheat the button is hidden.
    SetHidden(!(m_count >= 1 || (unlock && unlock->GetValue()) || all));
    bool enabled = m_count >= 1 || all;
    // The level test comes first and overrides both stock and cheat: with 3 owned, a required
    // level of 5 and a profile level of 4, the button is disabled and kLocked. From level 5 on,
    // the count decides.
    if (m_requiredLevel >= 0 && g_profileLevel.GetValue() < m_requiredLevel)
    {
        enabled = false;
        m_state = kLocked;
    }
    else if (m_count == 0)
    {
        m_state = kNoneOwned;
    }
    else
    {
        // An item already on the belt stays enabled, because it can still be dragged to another
        // slot; only the state differs, and with it the text shown.
        m_state = ZInventory::IsOnBelt(m_key.c_str()) ? kOnBelt : kUsable;
    }
    SetEnabled(enabled);
    if (m_drag)
        m_drag->SetEnabled(enabled);
    if (m_icon)
        m_icon->SetAlpha(enabled ? 1.0f : 0.35f);
}

void ZInventoryButton::OnLeftDown(const SPointerState& state, ZNode* target, bool* handled)
{
    // The press may land on the button, on its icon, which is a node of its own, or on another of
    // the button's targets. A press that may not start a drag, for instance on a disabled button
    // or during another drag, goes to the ordinary button handling.
    const bool mine = target && (target == this || target == m_icon || IsOwnTarget(target));
    if (mine && IsEnabled() && IsInTopState() && m_drag && !ZDragController::GetRunningDrag())
    {
        // The drag begins from the icon's home, where a drop beside every slot sends it back; then
        // the icon jumps under the pointer and follows it there.
        m_drag->BeginDrag(state, true);
        if (!m_drag->IsDragging())
            return;
        if (auto* icon = ZEntityCast<ZGeom>(m_icon))
        {
            // The pointer gives x and y, while z is the start depth plus the drag offset: a start
            // at -50 with the offset of -600 puts the icon at -650.
            const V3 start = m_drag->GetStartWorldPosition();
            icon->SetWorldPosition(V3{state.x, state.y, start.z + m_drag->GetZOffset()});
        }
        m_drag->SetGrabOffset(V2{0.0f, 0.0f});
        if (handled)
            *handled = true;
        return;
    }
    ZButton2D::OnLeftDown(state, target, handled);
}

void ZInventoryButton::OnDragEnd(ZNode* node, ZDragController* controller)
{
    (void)node, (void)controller;
    // The drop (if any) follows this; the icon is sent home after it too.
    if (m_icon)
        m_icon->SetPosition(m_iconHome);
}

void ZInventoryButton::OnPropertyChanged(ZProperty* property)
{
    (void)property;
    Refresh();
}

// ---------------------------------------------------------------------------------------------
// belt slots

ZInventoryDropTarget::~ZInventoryDropTarget()
{
    if (m_setting)
        m_setting->RemoveListener(this);
    if (m_drag && !ZSceneTree::IsShutdownBegun())
    {
        m_drag->ZEventProducer<IDragListener>::RemoveListener(this);
        m_drag->SetPayload(nullptr);
    }
}

ZSerializerBase* ZInventoryDropTarget::GetSerializer() const
{
    return &s_targetSerializer;
}

bool ZInventoryDropTarget::SetProperty(uint32_t id, const char* name, const char* value)
{
    if (name && std::strcmp(name, "slot") == 0)
    {
        m_slotIndex = value ? std::atoi(value) : -1;
        return true;
    }
    return ZDropTarget2D::SetProperty(id, name, value);
}

void ZInventoryDropTarget::OnLoaded()
{
    ZDropTarget2D::OnLoaded();
    // An index from the layout wins over the name. Without one, a node named "slot_3" gets 3,
    // while "slot_7" gives 7, which is outside the five slots and becomes -1 below.
    if (m_slotIndex < 0 && GetName() && std::strncmp(GetName(), "slot_", 5) == 0)
        m_slotIndex = std::atoi(GetName() + 5);
    if (m_slotIndex < 0 || m_slotIndex >= ZInventoryScreen::kSlots)
        m_slotIndex = -1;
    m_icon = ZEntityCast<ZSprite>(FindNode("icon"));
    m_count = ZEntityCast<ZFontText>(FindNode("count"));
    m_slot = FindNode("slot");
    if (m_icon)
    {
        m_icon->GetPosition(m_iconHome);
        m_drag = ZDragController::Create(m_icon);
        m_drag->SetReturnOrDrop(true);
        m_drag->SetZOffset(ZInventoryButton::kDragDepth);
        m_drag->SetPayload(&m_dragKey);
        m_drag->ZEventProducer<IDragListener>::AddListener(this);
    }
    m_setting = ZInventory::GetSlotSetting(m_slotIndex);
    if (m_setting)
        m_setting->AddListener(this);
    Refresh();
}

// The setting may hold text that names no known item. That counts as empty here, so callers get
// either a known key or an empty string.
std::string ZInventoryDropTarget::GetKey() const
{
    if (!m_setting)
        return std::string();
    const std::string& key = m_setting->GetValue();
    return ZAbilityManager::FindAbilityId(key.c_str()) >= 0 ? key : std::string();
}

void ZInventoryDropTarget::Refresh()
{
    // Assigned in place, since the drag's payload is the address of this string. A refresh in the
    // middle of a drop changes it too, which is why Drop works on a copy.
    m_dragKey = GetKey();
    const int item = ZAbilityManager::FindAbilityId(m_dragKey.c_str());
    ZInventory* inventory = ZInventory::PeekInstance();
    // ShowPowerIcon sets the texture as well as testing for one, so it comes last, once item and
    // sprite are known. An item without a picture gets no icon and cannot be dragged, but its
    // count still shows.
    const bool shown = item >= 0 && m_icon && ShowPowerIcon(m_icon, item);
    if (m_icon)
        m_icon->SetHidden(!shown);
    if (m_drag)
        m_drag->SetEnabled(shown);
    if (m_count)
    {
        m_count->SetHidden(item < 0);
        const int offered = inventory ? inventory->GetOfferedCount(item) : 0;
        m_count->SetText(std::to_string(offered).c_str());
    }
}

void ZInventoryDropTarget::Drop(ZNode* node, ZDragController* controller)
{
    if (m_dropping || !m_setting)
        return;
    const std::string* dragged = DraggedKey(controller);
    // A key that passes this test also proves that the controller is not null, which the code
    // below relies on.
    if (!dragged || ZAbilityManager::FindAbilityId(dragged->c_str()) < 0)
        return;
    m_dropping = true;
    // Both texts are copied before a setting changes. Dragging A from slot 0 onto slot 2, which
    // holds B, first writes B to slot 0; that slot's refresh turns the dragged string into B, and
    // without the copy slot 2 would get B again instead of A.
    const std::string item = *dragged;
    const std::string held = m_setting->GetValue();
    // Every slot that holds the item takes what this slot held: the two exchange their contents.
    for (int i = 0; i < ZInventoryScreen::kSlots; ++i)
    {
        ZPropertyText* other = ZInventory::GetSlotSetting(i);
        // An item from the grid that is not on the belt matches no slot, and what this slot held
        // leaves the belt. If this slot was empty, the matching slot receives the empty text, so
        // the item moves instead of appearing twice.
        if (other && other != m_setting && other->GetValue() == item)
            other->SetValue(held);
    }
    m_setting->SetValue(item);
    ZDropTarget2D::Drop(node, controller);
    // The dragged icon goes back where it came from (its owner shows the item anew); `node` is what
    // lies under the pointer, a slot's own picture, which stays where it is.
    if (auto* dragged = ZEntityCast<ZGeom>(controller->GetTarget()))
        dragged->SetWorldPosition(controller->GetStartWorldPosition());
    if (ZInventoryScreen* screen = ZInventoryScreen::PeekInstance())
    {
        screen->RefreshSlots();
        // The item buttons do not listen to the slot settings, so their on-belt state is brought
        // up to date here, after the settings are written.
        screen->RefreshItems();
        screen->OnEquipped();
    }
    m_dropping = false;
}

void ZInventoryDropTarget::OnDragStart(ZNode* node, ZDragController* controller)
{
    // Build makes the slot a listener of other drags too, so only its own may change the info
    // texts. The state -1 asks for the description instead of a reason.
    if (controller == m_drag)
    {
        if (ZInventoryScreen* screen = ZInventoryScreen::PeekInstance())
            screen->ShowItemInfo(ZAbilityManager::FindAbilityId(m_dragKey.c_str()), -1);
    }
    ZDropTarget2D::OnDragStart(node, controller);
}

void ZInventoryDropTarget::OnDragEnd(ZNode* node, ZDragController* controller)
{
    if (controller == m_drag)
    {
        // A slot's own icon goes home; a drop on another slot has already changed the settings.
        if (m_icon)
            m_icon->SetPosition(m_iconHome);
        return;
    }
    ZDropTarget2D::OnDragEnd(node, controller);
}

void ZInventoryDropTarget::OnPropertyChanged(ZProperty* property)
{
    (void)property;
    Refresh();
}

// ---------------------------------------------------------------------------------------------
// the screen

ZInventoryScreen::ZInventoryScreen()
{
    SetFlags(kStateResourcesWhileStacked);
    m_widgets.HearPointer(this);
}

ZInventoryScreen::~ZInventoryScreen()
{
    // Gone while entered: the layout's buttons, which may outlive the screen, no longer call it.
    if (GetRoot() && !ZSceneTree::IsShutdownBegun())
        m_widgets.OnLeave();
}

int ZInventoryScreen::Build()
{
    // The slots must exist before the item buttons load, so their drags can find them: the
    // layout's buttons are found and wired after the import.
    const int result = ImportSceneFile(ZResourcePath("resources:inventoryscreen.xml"), GetRoot());
    if (result != 0)
    {
        std::fprintf(stderr, "Equipment: resources:inventoryscreen.xml is missing or broken\n");
        ZFileNotices::GameFileDamaged("resources:inventoryscreen.xml");
        return result;
    }
    ZNode* root = GetRoot();
    m_widgets.Clear();
    m_continue = m_widgets.FindButton(root, "button_continue");
    m_back = m_widgets.FindButton(root, "button_back");
    // The order fixes the shop numbers: entry i belongs to ShopState(i) and shows from shop level
    // i + 1.
    const char* shopNames[kShops] = {"island_shop_button", "second_shop_button", "magic_shop_button"};
    for (int i = 0; i < kShops; ++i)
        m_shopButtons[size_t(i)] = m_widgets.FindButton(root, shopNames[i]);
    char path[32];
    for (int i = 0; i < kSlots; ++i)
    {
        std::snprintf(path, sizeof path, "slots/slot_%i", i);
        m_slots[size_t(i)] = FindWidget<ZInventoryDropTarget>(root, path);
    }
    ZAbilityManager* abilities = ZAbilityManager::GetInstance();
    for (int item = 0; item < kItems; ++item)
    {
        // m_items is indexed by item id and holds null where an id has no name or no button in the
        // layout, so loops over it must test each entry.
        const char* key = abilities->GetItemName(item);
        auto* button = key ? FindWidget<ZInventoryButton>(root, key) : nullptr;
        m_items[size_t(item)] = button;
        if (!button)
            continue;
        m_widgets.Add(button);
        WatchDrops(button->GetDragObject());
    }
    // Slots listen to the slots' drags as well, which lets an item move from one slot to another.
    for (ZInventoryDropTarget* slot : m_slots)
    {
        if (slot)
            WatchDrops(slot->GetDragObject());
    }
    // The layout's places for the items make the grid; each item keeps its place's rank in it.
    std::vector<std::pair<V3, ZInventoryButton*>> placed;
    for (ZInventoryButton* button : m_items)
    {
        if (!button)
            continue;
        V3 at{};
        button->GetPosition(at);
        placed.emplace_back(at, button);
    }
    // Larger y comes first, then smaller x: places (10, 200), (70, 200) and (10, 140) keep that
    // order. Rows are told apart by exact y, so the buttons of one row need equal values. Buttons
    // on the same place stay in item order.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto& a, const auto& b)
                     { return a.first.y != b.first.y ? a.first.y > b.first.y : a.first.x < b.first.x; });
    m_cells.clear();
    m_gridOrder.clear();
    for (const auto& [at, button] : placed)
    {
        m_cells.push_back(at);
        m_gridOrder.push_back(button);
    }
    HoldItemPictures();
    m_emptyHint = FindWidget<ZFontText>(root, "empty_hint");
    if (m_emptyHint)
        m_emptyHint->SetHidden(true);
    // Made for this screen alone: its reference is the one the screen holds.
    m_equipSound.Adopt(ZSound::CreateEquipSound());
    m_widgets.Listen(&g_cheatsUnlockAll);
    m_widgets.Listen(&g_profileNumSlots);
    ZStringTable* strings = ZStringTable::GetInstance();
    SetInfo("headline", strings->GetText("inventory.headline"));
    SetInfo("subheadline", strings->GetText("inventory.description"));
    ShowItemInfo(-1, -1);
    RefreshSlots();
    return 0;
}

void ZInventoryScreen::HoldItemPictures()
{
    // The item table hands out each picture once and keeps it: the first screen to ask for it (a
    // shop, the card, the crew screen) listed it as its own, and that screen's letting go unloads it
    // while this one still shows it.
    ZAbilityManager* abilities = ZAbilityManager::GetInstance();
    for (int item = 0; item < kItems; ++item)
    {
        if (ZTexture* picture = abilities->GetPowerIcon(item))
            OnResourceAdded(picture);
    }
}

void ZInventoryScreen::SetInfo(const char* path, const char* text, bool shown)
{
    if (auto* node = FindWidget<ZFontText>(GetRoot(), path))
    {
        node->SetText(text ? text : "");
        node->SetHidden(!shown);
    }
}

ZGameState* ZInventoryScreen::ShopState(int i) const
{
    // The shell's campaign screen comes first; without one, the game is asked for a state named
    // "ZShop0" to "ZShop2". The result may be null, so callers must allow for that.
    if (ZGameState* shop = GetGameShell()->GetCampaignScreen("shop", i))
        return shop;
    ZGame* game = ZGame::PeekInstance();
    char name[16];
    std::snprintf(name, sizeof name, "ZShop%i", i);
    return game ? game->FindState(name) : nullptr;
}

void ZInventoryScreen::OnEnter()
{
    m_widgets.OnEnter();
    m_enterTime = FrameClockNow();
    m_clicks = 0;
    // The equipment screen has no music of its own: the track of the screen before goes on (a
    // shop's, or the one the chart faded out), and with none yet the game's theme plays.
    ContinueMusicOr("theme", 1.0f);
    m_fromShop = false;
    if (ZGame* game = ZGame::PeekInstance())
    {
        const auto& stack = game->GetStack();
        // The screen counts as opened from a shop only when it is on top with a shop directly
        // below. The loop needs a state below that is not null, because ShopState can return null
        // too and the two would match.
        ZGameState* below = stack.size() >= 2 && stack.back() == this ? stack[stack.size() - 2] : nullptr;
        for (int i = 0; i < kShops && below; ++i)
            m_fromShop = m_fromShop || below == ShopState(i);
    }
    if (m_back)
        m_back->SetHidden(!m_fromShop);
    RefreshItems();
    const int shopLevel = ShopLevel();
    for (int i = 0; i < kShops; ++i)
    {
        // A shop level of 2 shows shops 0 and 1; the cheat shows all three.
        if (ZButton2D* shop = m_shopButtons[size_t(i)])
            shop->SetHidden(!(i < shopLevel || g_cheatsUnlockAll.GetValue()));
    }
    RefreshSlots();
    ShowItemInfo(-1, -1);
    bool ownsAny = false;
    if (ZInventory* inventory = ZInventory::PeekInstance())
    {
        for (int item = 0; item < kItems; ++item)
            ownsAny = ownsAny || inventory->GetCount(item) > 0;
    }
    if (!ownsAny)
    {
        // Below shop level 1 the "shopssoon" tip is asked for on each visit without stock. From
        // level 1 on, "emptyinventory" takes its place while its counter is below 3. Stock means
        // the real counts here, whatever the cheat displays.
        if (shopLevel < 1)
        {
            OpenTip("shopssoon");
        }
        else if (g_tipEmptyInventory.GetValue() < 3)
        {
            MarkTipShown(g_tipEmptyInventory);
            OpenTip("emptyinventory");
        }
    }
}

void ZInventoryScreen::Update(double dt)
{
    (void)dt;
    if (FrameClockNow() - m_enterTime > 0.5 && !g_tipInventory.GetValue())
    {
        OpenTip("inventory");
        MarkTipShown(g_tipInventory);
    }
}

void ZInventoryScreen::OnLeave()
{
    m_widgets.OnLeave();
    // Time and clicks cover one visit, since OnEnter resets both. Without a log, or when the
    // record does not open, nothing is written.
    if (ZStatsLog* stats = ZStatsLog::PeekInstance(); stats && stats->BeginRecord("inventory"))
    {
        stats->SetFloat("time-spent", float(FrameClockNow() - m_enterTime));
        stats->SetInt("clicks", m_clicks);
        stats->Flush();
    }
}

void ZInventoryScreen::RefreshItems()
{
    for (ZInventoryButton* button : m_items)
    {
        if (button)
            button->Refresh();
    }
    // The layout runs last because it goes by which buttons the refresh has just hidden.
    LayOutItems();
}

void ZInventoryScreen::LayOutItems()
{
    size_t cell = 0;
    for (ZInventoryButton* button : m_gridOrder)
    {
        // Only a shown button uses up a cell: with the second of three hidden, the third moves
        // into the second cell. A hidden button keeps its old position until it is shown and laid
        // out again.
        if (!button->IsHidden() && cell < m_cells.size())
            button->SetPosition(m_cells[cell++]);
    }
    // Nothing owned: the grid is bare, and the hint says where equipment comes from.
    if (m_emptyHint)
    {
        // The hint goes by real stock or the cheat, not by visible buttons, so it can appear
        // together with unlocked items whose count is 0.
        bool ownsAny = g_cheatsUnlockAll.GetValue();
        if (ZInventory* inventory = ZInventory::PeekInstance())
            for (int item = 0; item < kItems && !ownsAny; ++item)
                ownsAny = inventory->GetCount(item) > 0;
        m_emptyHint->SetHidden(ownsAny);
    }
}

void ZInventoryScreen::RefreshSlots()
{
    const int usable = g_profileNumSlots.GetValue();
    for (ZInventoryDropTarget* slot : m_slots)
    {
        if (!slot)
            continue;
        slot->Refresh();
        // Slots are numbered from 0, so a setting of 3 leaves slots 0 to 2 visible and hides 3 and
        // 4.
        slot->SetHidden(slot->GetSlotIndex() >= usable);
    }
}

void ZInventoryScreen::OnEquipped()
{
    ++m_equips;
    if (m_equipSound)
        m_equipSound->Play();
}

void ZInventoryScreen::ShowItemInfo(int item, int state)
{
    ZAbilityManager* abilities = ZAbilityManager::PeekInstance();
    const char* key = abilities ? abilities->GetItemName(item) : nullptr;
    ZStringTable* strings = ZStringTable::GetInstance();
    if (!key)
    {
        SetInfo("name", "");
        SetInfo("description", "");
        SetInfo("max_count", "", false);
        SetInfo("max_text", "", false);
        return;
    }
    SetInfo("name", strings->GetTextFormat("%s.name", key));
    // Indexed by the button's EState: kOnBelt is 1 and gives "inventory.already", kLocked is 3 and
    // gives "inventory.locked". kUsable is -1, fails the range test and goes on to the
    // description. A new state needs an entry here and a wider test below.
    static const char* const kReasons[4] = {"inventory.cantuse", "inventory.already", "inventory.havenone",
                                            "inventory.locked"};
    if (state >= 0 && state < 4)
    {
        SetInfo("description", strings->GetText(kReasons[state]));
        SetInfo("max_count", "", false);
        SetInfo("max_text", "", false);
        return;
    }
    SetInfo("description", strings->GetTextFormat("%s.description", key));
    const int cap = ZAbilityManager::GetItemCap(item);
    SetInfo("max_count", std::to_string(cap).c_str(), cap > 0);
    SetInfo("max_text", strings->GetText("inventory.maxtext"), cap > 0);
}

void ZInventoryScreen::OnMouseOver(ZButton2D* button)
{
    for (int item = 0; item < kItems; ++item)
    {
        ZInventoryButton* itemButton = m_items[size_t(item)];
        if (itemButton && itemButton == button)
        {
            ShowItemInfo(item, itemButton->GetState());
            return;
        }
    }
}

void ZInventoryScreen::OnMouseOver(const SPointerState& state, ZNode* node, bool* handled)
{
    (void)state, (void)handled;
    if (!node || !IsActive())
        return;
    for (ZInventoryDropTarget* slot : m_slots)
    {
        // The node under the pointer may be a child such as the slot's icon, so descendants count
        // as the slot itself.
        if (!slot || slot->IsHidden() || (node != slot && !node->IsDescendantOf(slot)))
            continue;
        const int item = ZAbilityManager::FindAbilityId(slot->GetKey().c_str());
        if (item >= 0)
            ShowItemInfo(item, -1);
        // The search ends at this slot even when it is empty, and the info texts then stay as they
        // were.
        return;
    }
}

void ZInventoryScreen::OnClicked(ZButton2D* button)
{
    ZGame* game = ZGame::PeekInstance();
    if (!game || game->GetTopState() != this || !button)
        return;
    ++m_clicks;
    if (button == m_continue)
    {
        // From a shop two states go: a stack of A, shop, inventory ends as A. The back button
        // removes only the inventory and so returns to the shop.
        game->PopState();
        if (m_fromShop)
            game->PopState();
        return;
    }
    if (button == m_back)
    {
        game->PopState();
        return;
    }
    for (int i = 0; i < kShops; ++i)
    {
        if (button != m_shopButtons[size_t(i)])
            continue;
        ZGameState* shop = ShopState(i);
        const auto& stack = game->GetStack();
        ZGameState* below = stack.size() >= 2 ? stack[stack.size() - 2] : nullptr;
        // If the wanted shop already lies below, one pop uncovers it. A different shop below is
        // removed together with this screen before the new one is pushed, so shops do not pile up
        // on the stack.
        if (m_fromShop && shop && below == shop)
        {
            game->PopState();
            return;
        }
        game->PopState();
        if (m_fromShop)
            game->PopState();
        if (shop)
            game->PushState(shop, false);
        return;
    }
}

void ZInventoryScreen::OnPropertyChanged(ZProperty* property)
{
    // The cheat changes which items are shown, so the grid is laid out again; a change in the
    // number of slots concerns the slots alone.
    if (property == &g_cheatsUnlockAll)
        RefreshItems();
    RefreshSlots();
}
