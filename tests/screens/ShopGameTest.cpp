// The shops inside the whole game: the start-up loader makes the three shops and the new-stock
// dialog, the campaign gets them (and hands over its tip) through the game object, a shop plays
// its own music, a purchase made with the pointer lands in the inventory, and the game object
// announces new stock only for items a shop sells. The item services the bonus game asks of the
// game object answer from the item table.
#include <gtest/gtest.h>

#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZStatsLog.h"
#include "engine/audio/ZPlayList.h"
#include "engine/core/ZPropertyManager.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/resource/ZStringTable.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/crew/ZInventory.h"
#include "game/dive/crew/ZInventoryScreen.h"
#include "game/screens/ZNewStockDialog.h"
#include "game/screens/ZShop.h"
#include "game/shell/ZQuorvane.h"
#include "game/shell/ZShellSettings.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ShellTestSupport.h"

namespace
{
class ShopGameTest : public shelltest::ShellTest
{
protected:
    void TearDown() override
    {
        g_profileTreasure.Reset(false);
        ShellTest::TearDown();
    }
    // The game's own texts, prices among them, as the engine reads them before the game starts.
    void LoadTexts()
    {
        if (IFile* file = ZFileSystem::GetInstance()->Open("localized:strings.xml", FILE_READ))
        {
            if (file->Open() == 0)
            {
                ZStringTable::GetInstance()->LoadXml(file);
                file->Close();
            }
            delete file;
        }
    }
    void ClickOn(ZNode* node)
    {
        ASSERT_NE(node, nullptr);
        V3 p{};
        if (auto* geom = ZEntityCast<ZGeom>(node))
            geom->LocalToWorld(p);
        MoveToLogical(p.x, p.y);
        Press();
        Release();
        Frames(3);
    }
};

TEST_F(ShopGameTest, TheGameMakesTheShopsAndABuyWithThePointerFillsTheInventory)
{
    MakePlayer("Ann");
    LoadTexts();
    StartGame();
    Frames(40);
    for (int i = 0; i < 3; ++i)
    {
        ZShop* shop = quorvane->GetShop(i);
        ASSERT_NE(shop, nullptr);
        EXPECT_TRUE(shop->TestFlags(kStateLoaded)) << i;
        EXPECT_EQ(quorvane->GetCampaignScreen("shop", i), shop);
        EXPECT_FALSE(shop->GetItems().empty()) << i;
        // Every item of the game's own stock has a price.
        for (ZShopButton* item : shop->GetItems())
            EXPECT_GT(item->price, 0) << item->GetItemId();
    }
    EXPECT_EQ(quorvane->GetCampaignScreen("shop", 3), nullptr);
    EXPECT_EQ(quorvane->GetCampaignScreen("shop", -1), nullptr);
    ASSERT_NE(quorvane->GetNewStockDialog(), nullptr);
    EXPECT_TRUE(quorvane->GetNewStockDialog()->TestFlags(kStateLoaded));

    // The item services.
    const int swap = quorvane->FindItemId("swap");
    EXPECT_GE(swap, 0);
    EXPECT_STREQ(quorvane->GetItemName(swap), "swap");
    EXPECT_EQ(quorvane->GetItemPrice(swap), 1800);
    EXPECT_EQ(quorvane->FindItemId("nosuchitem"), -1);
    int price = -1;
    const int pick = quorvane->PickAffordableItem(4800, &price);
    ASSERT_GE(pick, 0);
    EXPECT_GT(price, 0);
    EXPECT_LE(price, 4800);
    EXPECT_EQ(quorvane->GetItemPrice(pick), price);
    // The inventory the bonus games fill directly is the game's own.
    ASSERT_NE(ZInventory::PeekInstance(), nullptr);
    ZInventory::PeekInstance()->SetCount(swap, 3);
    EXPECT_EQ(ZInventory::PeekInstance()->GetCount(swap), 3);

    // The campaign opens the first shop with its tip.
    ZShop* shop = quorvane->GetShop(0);
    quorvane->PrepareCampaignScreen("shop", 0, "", "", "", "shopstock");
    EXPECT_EQ(shop->GetPendingTip(), "shopstock");
    // New stock is told over the sea chart only: over another screen the dialog would take the
    // campaign's next screen off the stack.
    ZPropertyManager::GetInstance()->FindTyped<bool>("unlock.breaktile")->SetValue(true);
    Frames(40);
    EXPECT_NE(Top(), quorvane->GetNewStockDialog());
    ZGame::GotoState(quorvane->GetMapScreen());
    Frames(40);
    ASSERT_EQ(Top(), quorvane->GetMapScreen());
    ZPropertyManager::GetInstance()->FindTyped<bool>("profile.toolbelt")->SetValue(true);
    ZPropertyManager::GetInstance()->FindTyped<bool>("unlock.breakrow")->SetValue(true);
    Frames(40);
    ASSERT_EQ(Top(), quorvane->GetNewStockDialog());
    ClickOn(quorvane->GetNewStockDialog()->GetRoot()->FindNodeAnywhere("button_ok"));
    Frames(40);
    ScopedSetting profileTreasure(g_profileTreasure, 4800);
    ZGame::GotoState(shop);
    // The tip opens a second after the shop does.
    Frames(70);
    ASSERT_EQ(Top(), shop);
    EXPECT_TRUE(shop->GetPendingTip().empty());
    // Its own music.
    ZPlayList* music = quorvane->FindPlayList("shop1");
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(audio->playing.GetListId(), music->GetListId());
    // The campaign's tip is read; a click on it would only close it.
    ZToolTipManager::GetInstance()->HideNow();
    Frames(5);
    ClickOn(shop->FindItem("breaktile"));
    ASSERT_TRUE(shop->IsPromptOpen());
    ClickOn(shop->GetButton("button_yes"));
    EXPECT_EQ(ZInventory::GetInstance()->GetCount(ZAbilityManager::FindAbilityId("breaktile")), 1);
    EXPECT_EQ(g_profileTreasure.GetValue(), 3000);

    // Treasure boosts are sold nowhere: the game object announces nothing.
    ClickOn(shop->GetButton("button_finish"));
    Frames(40);
    ZGameState* before = Top();
    quorvane->ShowNewStock("treasureboost");
    quorvane->ShowNewStock(nullptr);
    Frames(10);
    EXPECT_EQ(Top(), before);
}

TEST_F(ShopGameTest, ATripToTheInventoryIsPartOfTheSameShopVisit)
{
    ScopedSetting engineStats(g_engineStats, true);
    auto* log = new ZStatsLog((home + "/stats.txt").c_str(), nullptr);
    MakePlayer("Ann");
    LoadTexts();
    StartGame();
    Frames(40);
    ZPropertyManager::GetInstance()->FindTyped<bool>("unlock.breaktile")->SetValue(true);
    ZShop* shop = quorvane->GetShop(0);
    ZGame::GotoState(quorvane->GetMapScreen());
    Frames(40);
    ScopedSetting profileTreasure(g_profileTreasure, 4800);
    ZGame::GotoState(shop);
    Frames(70);
    ASSERT_EQ(Top(), shop);
    ZToolTipManager::GetInstance()->HideNow();
    Frames(5);
    EXPECT_EQ(shop->GetBellSounds(), 1);
    auto buy = [&]
    {
        ClickOn(shop->FindItem("breaktile"));
        ASSERT_TRUE(shop->IsPromptOpen());
        ClickOn(shop->GetButton("button_yes"));
        ZToolTipManager::GetInstance()->HideNow();
        Frames(5);
    };
    buy();
    const int price = 4800 - g_profileTreasure.GetValue();
    ASSERT_GT(price, 0);
    // To the inventory and back: the bell does not ring again, and the visit goes on. (The
    // first purchase's tip stands on the inventory button for its three seconds first.)
    Frames(200);
    ZToolTipManager::GetInstance()->HideNow();
    Frames(5);
    ClickOn(shop->GetButton("button_inventory"));
    Frames(30);
    ZInventoryScreen* inventory = quorvane->GetInventoryScreen();
    ASSERT_EQ(Top(), State(inventory)) << Top()->GetName();
    ClickOn(inventory->GetBackButton());
    Frames(30);
    ASSERT_EQ(Top(), shop);
    EXPECT_EQ(shop->GetBellSounds(), 1);
    buy();
    ClickOn(shop->GetButton("button_finish"));
    Frames(40);
    // One record of the whole visit: both purchases, all the treasure spent.
    int visits = 0;
    for (const SStatsRecord& r : log->GetQueuedRecords())
        if (r.name == "shopping")
        {
            ++visits;
            ASSERT_EQ(r.fields.count("treasure-spent"), 1u);
            EXPECT_EQ(std::stoi(r.fields.at("treasure-spent")), 2 * price);
            ASSERT_EQ(r.fields.count("breaktile"), 1u);
            EXPECT_EQ(r.fields.at("breaktile"), "2");
        }
    EXPECT_EQ(visits, 1);
    ZStatsLog::DestroyInstance();
    g_engineStats.Reset(false);
}
} // namespace
