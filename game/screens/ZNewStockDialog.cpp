// The new-stock dialog: which shop sells an unlocked item, the dialog's texts and pictures, and
// the queue of announcements that arrive while one is on screen.
#include "game/screens/ZNewStockDialog.h"

#include <cstdio>

#include "engine/app/ZGame.h"
#include "engine/audio/ZSound.h"
#include "engine/controllers/ZFlicker.h"
#include "engine/core/ZTextFormat.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/ui/ZSprite2D.h"
#include "game/common/IGameShell.h"
#include "game/common/ZPictures.h"
#include "game/dive/abilities/ZAbilityManager.h"

namespace
{
// Turns an unlocked item or upgrade into a dialog that names the shop selling it, one announcement
// at a time. Announce refuses keys that no shop sells or that are already in m_announced, then
// either fills and opens the dialog or, while it is in play, puts the key in m_queue. OnClicked
// takes the queue in order of arrival and removes the dialog only when nothing more can be shown.
// Build has to find the widgets before Fill can show anything in them. RememberUnlocked resets
// both the set and the queue, when the dialog is built and whenever a profile is loaded.
const char* Localized(const char* key)
{
    return ZStringTable::GetInstance()->GetText(key);
}
} // namespace

ZNewStockDialog::ZNewStockDialog()
{
    SetOpaque(false);
    SetFlags(kStateDims);
}

ZNewStockDialog::~ZNewStockDialog()
{
    // Gone while entered: its button, which outlives it in the scene, no longer calls it.
    m_widgets.OnLeave();
}

// Items are looked up before upgrades, and a known item id never falls through to the upgrades.
// Item 12 gives shop 2 from the table, while items 19 and 20 give -1. An upgrade carries its own
// shop number, which counts only when it lies within 0 to 2.
int ZNewStockDialog::ShopOf(const char* key)
{
    const int id = ZAbilityManager::FindAbilityId(key);
    if (id >= 0)
        return id < kItemCount ? kShopOfItem[id] : -1;
    const ZAbilityManager* abilities = ZAbilityManager::PeekInstance();
    const ZUpgradeInfo* upgrade = abilities ? abilities->FindUpgradeByName(key) : nullptr;
    return upgrade && upgrade->shop >= 0 && upgrade->shop < kShopCount ? upgrade->shop : -1;
}

ZFontText* ZNewStockDialog::GetTextNode(const char* name) const
{
    return FindWidgetAnywhere<ZFontText>(GetRoot(), name);
}

int ZNewStockDialog::Build()
{
    ZGroup* root = GetRoot();
    // A failed import ends the build here, before any widget is looked up, and its nonzero result
    // goes back to the caller.
    if (const int result = ImportSceneFile(ZResourcePath("resources:bigdialog.xml"), root); result != 0)
    {
        std::fprintf(stderr, "New-stock dialog: resources:bigdialog.xml cannot be read\n");
        ZFileNotices::GameFileDamaged("resources:bigdialog.xml");
        return result;
    }
    m_widgets.Clear();
    m_ok = m_widgets.FindButtonAnywhere(root, "button_ok");
    m_title = GetTextNode("title");
    m_name = GetTextNode("name");
    m_body = GetTextNode("body");
    m_description = GetTextNode("description");
    m_icon = FindWidgetAnywhere<ZSprite2D>(root, "icon_pos");
    for (int i = 0; i < kShopCount; ++i)
    {
        char name[8];
        std::snprintf(name, sizeof name, "shop%i", i);
        m_shopPictures[i] = root->FindNodeAnywhere(name);
    }
    // The effects run on the dialog's own group, so the dimmed screen beneath stays put.
    ZNode* dialog = root->FindNodeAnywhere("dialog");
    // A layout without a "dialog" group still gets its effects, which then run on the whole root.
    if (!dialog)
        dialog = root;
    m_appear = ZScaleOutFrom::Create(dialog);
    m_disappear = ZScaleInto::Create(dialog);
    for (ZInterpolateBase* effect :
         {static_cast<ZInterpolateBase*>(m_appear), static_cast<ZInterpolateBase*>(m_disappear)})
        if (effect)
        {
            // Each effect lasts half a second and stays inactive here; SetFadeControllers below
            // hands the pair to the state.
            effect->SetDuration(0.5);
            effect->SetActive(false);
        }
    SetFadeControllers(m_appear, m_disappear);
    m_alert = ZSound::Find("map_stock_alert");
    m_widgets.ListenProfiles(ZProfileManager::PeekInstance(), this);
    // Unlocks that are already on at this point count as old news, as they do after a later
    // profile load.
    RememberUnlocked();
    return 0;
}

bool ZNewStockDialog::Fill(const char* key)
{
    // The shop is settled before any member or widget is touched, so a refused key leaves the
    // previous content whole.
    const int shop = ShopOf(key);
    if (shop < 0)
    {
        std::fprintf(stderr, "New stock: no shop sells \"%s\"; not announced\n", key ? key : "");
        return false;
    }
    m_key = key;
    ZStringTable* strings = ZStringTable::GetInstance();
    if (m_name)
        m_name->SetText(strings->GetTextFormat("%s.name", key));
    if (m_description)
        m_description->SetText(strings->GetTextFormat("%s.description", key));
    ZAbilityManager* abilities = ZAbilityManager::PeekInstance();
    const int id = ZAbilityManager::FindAbilityId(key);
    ZTexture* icon = nullptr;
    if (abilities)
    {
        // A negative id means the key is an upgrade, whose icon comes from its own record; an
        // item's icon is asked for by id.
        if (id < 0)
        {
            const ZUpgradeInfo* upgrade = abilities->FindUpgradeByName(key);
            icon = upgrade ? upgrade->icon : nullptr;
        }
        else
            icon = abilities->GetPowerIcon(id);
    }
    if (m_icon)
    {
        if (icon)
        {
            // A shop's icons are named by the shop's layout long before the shop first opens.
            LoadPicture(icon);
            m_icon->SetTexture(icon, false);
        }
        // Without an icon the sprite is hidden, or the picture of the announcement before would
        // stay beside the new name.
        m_icon->SetHidden(icon == nullptr);
    }
    ShowShop(shop);
    if (m_body)
    {
        char shopKey[32];
        // The text keys count shops from 0, so shop 2 reads "shop.shop2"; the map's buttons in
        // ShowShop count from 1.
        std::snprintf(shopKey, sizeof shopKey, "shop.shop%i", shop);
        m_body->SetText(FormatChecked(Localized("shop.unlock"), {Localized(shopKey)}).c_str());
    }
    return true;
}

void ZNewStockDialog::ShowShop(int shop)
{
    m_shop = shop;
    for (int i = 0; i < kShopCount; ++i)
        if (m_shopPictures[i])
            m_shopPictures[i]->SetActive(i == shop);
    // The map's button of that shop, when the map is there to grow from.
    ZSprite* button = nullptr;
    if (ZGameState* map = GetGameShell()->GetCampaignScreen("map", 0); map && map->GetRoot())
    {
        char name[24];
        // Shop 0 belongs to "button_shop_1" on the map, hence the added one.
        std::snprintf(name, sizeof name, "button_shop_%i", shop + 1);
        ZNode* node = map->GetRoot()->FindNodeAnywhere(name);
        // The effects take a sprite, so a real button is replaced by the picture of its idle
        // state.
        if (auto* shopButton = ZEntityCast<ZButton2D>(node))
            node = shopButton->GetStatePicture(ZButton2D::kIdle);
        button = ZEntityCast<ZSprite>(node);
    }
    // Assigned even when null, so that no button from an earlier call stays behind as the place to
    // grow from.
    if (m_appear)
        m_appear->otherNode = button;
    if (m_disappear)
        m_disappear->otherNode = button;
}

// OnClicked also calls this directly for a queued key, so the alert plays and is counted for each
// announcement, not just when the dialog opens.
void ZNewStockDialog::OnEnter()
{
    m_widgets.OnEnter();
    ++m_alerts;
    if (m_alert)
        m_alert->Play();
}

void ZNewStockDialog::OnLeave()
{
    m_widgets.OnLeave();
}

void ZNewStockDialog::OnClicked(ZButton2D* button)
{
    if (button != m_ok)
        return;
    // The next announcement takes the open dialog's place.
    while (!m_queue.empty())
    {
        // A copy, because pop_front destroys the string in the queue while Fill still needs its
        // characters.
        const std::string next = m_queue.front();
        m_queue.pop_front();
        // A key that cannot be filled is dropped and the loop tries the next one.
        if (Fill(next.c_str()))
        {
            OnEnter();
            return;
        }
    }
    // Only popped while on top, since PopState would otherwise take away another screen.
    if (ZGame* game = ZGame::PeekInstance(); game && game->GetTopState() == this)
        game->PopState();
}

bool ZNewStockDialog::Announce(const char* key)
{
    if (!key || ShopOf(key) < 0)
    {
        std::fprintf(stderr, "New stock: no shop sells \"%s\"; not announced\n", key ? key : "");
        return false;
    }
    // The insertion is both test and record: a second call with the same key fails here, even
    // while the first still waits in the queue.
    if (!m_announced.insert(key).second)
        return false;
    if (IsInPlay())
    {
        // True also for a queued key: the caller learns that it was accepted, not that it is
        // visible yet.
        m_queue.emplace_back(key);
        return true;
    }
    if (!Fill(key))
        return false;
    ZGame::GotoState(this);
    return true;
}

void ZNewStockDialog::RememberUnlocked()
{
    m_announced.clear();
    // Announcements still waiting belong to the state before the reset and are dropped with it.
    m_queue.clear();
    const ZAbilityManager* abilities = ZAbilityManager::PeekInstance();
    if (!abilities)
        return;
    // Items and upgrades share one set of names, the same keys Announce receives. Items no shop
    // sells may enter it too, which changes nothing because Announce refuses them earlier.
    for (int id = 0; id < ZAbilityManager::kItemCount; ++id)
        if (const ZPropertyBool* unlock = abilities->GetUnlockSetting(id); unlock && unlock->GetValue())
            if (const char* name = abilities->GetItemName(id))
                m_announced.insert(name);
    for (int row = 0; row < ZAbilityManager::kUpgradeCount; ++row)
        if (const ZPropertyBool* unlock = abilities->GetUpgradeUnlockSetting(row);
            unlock && unlock->GetValue())
            m_announced.insert(abilities->GetUpgrade(row).name);
}

int ZNewStockDialog::OnProfileLoaded()
{
    RememberUnlocked();
    return 0;
}
