// The crew's screens and the bonus games as the game object makes them and hands them to the
// campaign, on the real state stack with the game's own layouts: a bonus entry of the campaign
// script and the sea chart's bonus buttons play a bonus game framed by the prize dialog, focus
// loss pauses the game, and the inventory screen opens and closes, and from the chart after a
// shop visit draws every item's picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/ZPropertyManager.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZSprite.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/common/ZCommonSettings.h"
#include "game/dive/ZDiveSettings.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/board/ZBoardSettings.h"
#include "game/dive/campaign/ZLevelControl.h"
#include "game/dive/campaign/ZLevelControlEntry.h"
#include "game/dive/crew/ZBonusEndOfLevel.h"
#include "game/dive/crew/ZInventory.h"
#include "game/dive/crew/ZInventoryScreen.h"
#include "game/hiddenobject/ZHiddenObjectGame.h"
#include "game/hiddenobject/ZHiddenObjectLevel.h"
#include "game/screens/ZLevelPreview.h"
#include "game/screens/ZScreenSettings.h"
#include "game/screens/ZShop.h"
#include "game/screens/map/ZMapScreen.h"
#include "game/shell/ZGameMainMenu.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ShellTestSupport.h"

using shelltest::ShellTest;

namespace
{
// The index of the campaign's first entry that shows bonus game `number`, or -1.
int FindBonusEntry(int number)
{
    const auto& entries = ZLevelControl::GetInstance()->GetEntries();
    for (size_t i = 0; i < entries.size(); ++i)
        if (auto* state = ZEntityCast<ZLevelState>(entries[i]);
            state && state->kind == ZLevelState::kBonus && state->level == number)
            return int(i);
    return -1;
}

// The player's treasure and every item count, in one figure that any payment raises.
int64_t Wealth()
{
    ZPropertyInt* treasure = ZPropertyManager::GetInstance()->FindTyped<int32_t>("profile.treasure");
    int64_t sum = treasure ? treasure->GetValue() : 0;
    if (ZInventory* inventory = ZInventory::PeekInstance())
        for (int item = 0; item < ZInventoryScreen::kItems; ++item)
            sum += inventory->GetCount(item);
    return sum;
}
} // namespace

TEST_F(ShellTest, ABonusEntryOfTheCampaignPlaysTheBonusGameBetweenThePrizeDialogsPages)
{
    // The game's texts, as the engine reads them at start: the dialog shows the level's.
    engine->MountResources();
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    ZBonusEndOfLevel* dialog = quorvane->GetBonusDialog();
    ASSERT_NE(dialog, nullptr);
    for (int number = 0; number < ZQuorvane::kBonusGames; ++number)
    {
        SCOPED_TRACE(number);
        ZHiddenObjectGame* bonus = quorvane->GetBonusGame(number);
        ASSERT_NE(bonus, nullptr);
        EXPECT_EQ(bonus->GetLocation(), number);
        const int entry = FindBonusEntry(number);
        ASSERT_GE(entry, 1);
        // The campaign steps on from the entry before into the bonus entry.
        ZLevelControl* campaign = ZLevelControl::GetInstance();
        campaign->SetEntryIndex(entry - 1);
        campaign->Advance();
        Frames(30);
        ASSERT_NE(bonus->GetCurrentLevel(), nullptr);
        // The start page over the game: the level's title, its intro and the prize.
        ASSERT_EQ(Top(), State(dialog));
        EXPECT_TRUE(dialog->IsBeforeSearch());
        const char* title = bonus->GetCurrentLevel()->GetPrizeTitle();
        ASSERT_NE(title, nullptr) << bonus->GetCurrentLevel()->GetName();
        EXPECT_EQ(dialog->GetText("title"), title);
        EXPECT_FALSE(dialog->GetText("text").empty());
        EXPECT_EQ(dialog->GetText("prize_count"),
                  "x " + std::to_string(bonus->GetCurrentLevel()->GetPrizeCount()));
        EXPECT_EQ(bonus->GetPhase(), ZHiddenObjectGame::kPhaseIdle);
        ASSERT_NE(dialog->GetButton(), nullptr);
        ClickOn(dialog->GetButton());
        Frames(30);
        ASSERT_EQ(Top(), State(bonus));
        EXPECT_EQ(bonus->GetPhase(), ZHiddenObjectGame::kPhasePlaying);

        // Won: the game pays the prize; the result page shows it, pays nothing more and closes
        // both.
        bonus->EndLevel(true);
        Frames(30);
        ASSERT_EQ(Top(), State(dialog));
        EXPECT_FALSE(dialog->IsBeforeSearch());
        EXPECT_EQ(dialog->GetText("prize_count"),
                  "x " + std::to_string(bonus->GetCurrentLevel()->GetPrizeCount()));
        const int64_t paid = Wealth();
        ClickOn(dialog->GetButton());
        Frames(30);
        EXPECT_NE(Top(), State(dialog));
        EXPECT_NE(Top(), State(bonus));
        EXPECT_EQ(Wealth(), paid);
        quorvane->ClearStates(quorvane->GetMainMenu());
        Frames(30);
    }
}

TEST_F(ShellTest, FocusLossPausesTheBonusGameOnTopAndFocusBringsItBack)
{
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    ScopedSetting enginePauseOnBlur(g_enginePauseOnBlur, true);
    ZHiddenObjectGame* bonus = quorvane->GetBonusGame(0);
    ASSERT_NE(bonus, nullptr);
    quorvane->PrepareCampaignScreen("bonus", 0, "", "", "", "");
    ZGame::GotoState(bonus);
    Frames(30);
    // The start page covers the game; it is closed to play.
    if (Top() == State(quorvane->GetBonusDialog()))
        ClickOn(quorvane->GetBonusDialog()->GetButton());
    Frames(30);
    ASSERT_EQ(Top(), State(bonus));
    EXPECT_FALSE(bonus->IsFadedOut());
    EXPECT_TRUE(quorvane->OnFocusLost());
    Frames(60);
    EXPECT_TRUE(bonus->IsFadedOut());
    quorvane->OnFocusGained();
    Frames(60);
    EXPECT_FALSE(bonus->IsFadedOut());
}

TEST_F(ShellTest, TheInventoryScreenOpensWithTheBeltAndContinueCloses)
{
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    ScopedSetting profileToolBelt(g_profileToolBelt, true);
    ZInventoryScreen* inventory = quorvane->GetInventoryScreen();
    ASSERT_NE(inventory, nullptr);
    ZGame::GotoState(inventory);
    Frames(30);
    ASSERT_EQ(Top(), State(inventory));
    EXPECT_NE(inventory->GetSlot(0), nullptr);
    EXPECT_NE(inventory->GetItemButton(0), nullptr);
    ASSERT_NE(inventory->GetContinueButton(), nullptr);
    ClickOn(inventory->GetContinueButton());
    Frames(30);
    EXPECT_EQ(Top(), State(quorvane->GetMainMenu()));
    g_profileToolBelt.Reset(false);
}

// The items a player owns stand in the layout's grid one after the other, in the layout's order,
// with no gaps where the items not owned would stand; pointing at a place names the item there.
// With nothing owned the bare grid carries a line that says where equipment comes from.
TEST_F(ShellTest, TheEquipmentFillsTheGridInOrderAndNothingOwnedIsExplained)
{
    engine->MountResources();
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    ScopedSetting profileToolBelt(g_profileToolBelt, true);
    ZInventoryScreen* screen = quorvane->GetInventoryScreen();
    ASSERT_NE(screen, nullptr);
    ZGame::GotoState(screen);
    Frames(30);
    ASSERT_EQ(Top(), State(screen));
    ZFontText* hint = screen->GetEmptyHint();
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->IsHidden());
    EXPECT_EQ(hint->GetText(), ZStringTable::GetInstance()->GetText("inventory.empty"));
    EXPECT_FALSE(hint->GetText().empty());
    ClickOn(screen->GetContinueButton());
    Frames(30);

    // Three items from three rows of the layout: they take its first three places, in its order.
    const std::vector<V3>& cells = screen->GetCells();
    ASSERT_GE(cells.size(), 3u);
    ZInventory* inventory = ZInventory::GetInstance();
    const char* owned[] = {"break3x3", "swap2", "treasureboost"};
    for (const char* key : owned)
        inventory->SetCount(ZAbilityManager::FindAbilityId(key), 2);
    ZGame::GotoState(screen);
    Frames(30);
    ASSERT_EQ(Top(), State(screen));
    EXPECT_TRUE(hint->IsHidden());
    auto* name = ZEntityCast<ZFontText>(screen->GetRoot()->FindNode("name"));
    ASSERT_NE(name, nullptr);
    for (size_t i = 0; i < 3; ++i)
    {
        ZInventoryButton* button = screen->GetItemButton(ZAbilityManager::FindAbilityId(owned[i]));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->IsHidden()) << owned[i];
        V3 at{};
        button->GetPosition(at);
        EXPECT_EQ(at.x, cells[i].x) << owned[i];
        EXPECT_EQ(at.y, cells[i].y) << owned[i];
        // The player points at the place: the item standing there is the one named.
        const V3 world = button->GetWorldPosition();
        MoveToLogical(world.x, world.y);
        Frames(3);
        EXPECT_EQ(name->GetText(), ZStringTable::GetInstance()->GetTextFormat("%s.name", owned[i])) << i;
    }
    for (int item = 0; item < ZInventoryScreen::kItems; ++item)
    {
        ZInventoryButton* button = screen->GetItemButton(item);
        if (button && inventory->GetCount(item) == 0)
        {
            EXPECT_TRUE(button->IsHidden()) << button->GetKey();
        }
    }
    ClickOn(screen->GetContinueButton());
    Frames(30);
    g_profileToolBelt.Reset(false);
}

// The equipment screen from the chart after the player's first shop visit with purchases, on a
// machine where a screen removed lets go of its pictures: every item it lists is drawn with its
// picture, the one on the belt, one that is a crew power still to come (which the crew screen let
// go of) and one that is neither, and pointing at the belt's
// item names that item, whatever was pointed at before.
TEST_F(ShellTest, TheEquipmentScreenFromTheChartDrawsEveryItemsPictureAndTheBeltNamesItsOwnItem)
{
    // A machine with little memory: a screen removed lets go of its pictures at once.
    ZGameState::SetMemoryQuery([] { return 512.0f; });
    struct SMemoryBack
    {
        ~SMemoryBack() { ZGameState::SetMemoryQuery(nullptr); }
    } memoryBack;
    engine->MountResources();
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    ScopedSetting profileToolBelt(g_profileToolBelt, true);
    ScopedSetting profileNumSlots(g_profileNumSlots, 2);
    ScopedSetting profileEquipButton(g_profileEquipButton, true);
    ScopedSetting profileTreasure(g_profileTreasure, 20000);
    ScopedSetting profileShopLevel(g_profileShopLevel, 1);
    // The first crew member's first power is Shell Cracker ("breaktile"), Swap is one of the powers
    // still to come, and Column Sweeper ("breakcolumn") is nobody's power; the shop sells all three.
    const char* const bought[] = {"breaktile", "swap", "breakcolumn"};
    auto* map = static_cast<ZMapScreen*>(quorvane->GetMapScreen());
    ZGame::GotoState(map);
    Frames(40);
    ASSERT_EQ(Top(), State(map));
    // The shop's new stock is announced over the chart, and the player reads each notice.
    ZGameState* newStock = quorvane->GetNewStockDialog();
    for (const char* key : {"breakcolumn", "swap", "breaktile"})
    {
        ZPropertyManager::GetInstance()
            ->FindTyped<bool>((std::string("unlock.") + key).c_str())
            ->SetValue(true);
        Frames(40);
        if (Top() == newStock)
            ClickOn(newStock->GetRoot()->FindNodeAnywhere("button_ok"));
        ASSERT_TRUE(RunUntilTop(State(map), 200));
        Frames(20);
    }
    // The first shop visit, from the chart: both items bought with the pointer.
    ZShop* shop = quorvane->GetShop(0);
    ClickOn(map->GetShopButton(0));
    Frames(70);
    ASSERT_EQ(Top(), State(shop));
    for (const char* key : bought)
    {
        ZToolTipManager::GetInstance()->HideNow();
        Frames(5);
        ClickOn(shop->FindItem(key));
        ASSERT_TRUE(shop->IsPromptOpen()) << key;
        ClickOn(shop->GetButton("button_yes"));
        Frames(10);
    }
    ZInventory* inventory = ZInventory::GetInstance();
    for (const char* key : bought)
        ASSERT_EQ(inventory->GetCount(ZAbilityManager::FindAbilityId(key)), 1) << key;
    ZToolTipManager::GetInstance()->HideNow();
    ClickOn(shop->GetButton("button_finish"));
    ASSERT_TRUE(RunUntilTop(State(map), 200));
    Frames(40);
    // Shell Cracker on the belt.
    g_profileSlot[0].SetValue("breaktile");
    Frames(5);

    // The chart's equipment button.
    ZInventoryScreen* screen = quorvane->GetInventoryScreen();
    ZNode* equipment = map->GetRoot()->FindNodeAnywhere("button_inventory");
    ASSERT_NE(equipment, nullptr);
    ClickOn(equipment);
    ASSERT_TRUE(RunUntilTop(State(screen), 200));
    Frames(30);
    const std::vector<const ZNode*> drawn = DrawFrame();
    for (const char* key : bought)
    {
        SCOPED_TRACE(key);
        ZInventoryButton* button = screen->GetItemButton(ZAbilityManager::FindAbilityId(key));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->IsHidden());
        auto* icon = ZEntityCast<ZSprite>(button->GetIcon());
        ASSERT_NE(icon, nullptr);
        ZTextureResource* picture = icon->GetMaterial() ? icon->GetMaterial()->GetTexture(0) : nullptr;
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(picture->IsLoaded()) << picture->GetName();
        EXPECT_EQ(DrawnUnder(drawn, icon), 1u) << "the item's picture is not in the frame";
    }
    ZInventoryDropTarget* slot = screen->GetSlot(0);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(slot->GetKey(), "breaktile");
    EXPECT_EQ(DrawnUnder(drawn, slot->GetIcon()), 1u) << "the belt's picture is not in the frame";

    // The pointer on Column Sweeper, then on the belt's Shell Cracker: each names itself.
    auto* name = ZEntityCast<ZFontText>(screen->GetRoot()->FindNode("name"));
    ASSERT_NE(name, nullptr);
    ZStringTable* strings = ZStringTable::GetInstance();
    const struct
    {
        const char* what;
        ZNode* node;
        const char* key;
    } visits[] = {
        {"Column Sweeper's button", screen->GetItemButton(ZAbilityManager::FindAbilityId("breakcolumn")),
         "breakcolumn"},
        {"the belt's Shell Cracker", slot->GetIcon(), "breaktile"},
        {"Column Sweeper's button again",
         screen->GetItemButton(ZAbilityManager::FindAbilityId("breakcolumn")), "breakcolumn"},
        {"the belt's slot beside its picture", slot->FindNode("slot"), "breaktile"},
    };
    for (const auto& visit : visits)
    {
        SCOPED_TRACE(visit.what);
        ASSERT_NE(visit.node, nullptr);
        const V3 at = ZGeom::WorldPositionOf(visit.node);
        const float dx = visit.node == slot->FindNode("slot") ? 34.0f : 0.0f;
        MoveToLogical(at.x + dx, at.y);
        Frames(3);
        EXPECT_EQ(name->GetText(), strings->GetTextFormat("%s.name", visit.key));
    }
    ClickOn(screen->GetContinueButton());
    EXPECT_TRUE(RunUntilTop(State(map), 200));
    g_profileSlot[0].Reset(false);
}

TEST_F(ShellTest, TheMapsBonusButtonsPlayTheirBonusGamesAndLeavingReturnsToTheChart)
{
    engine->MountResources();
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    ScopedSetting profileBonusLevel(g_profileBonusLevel, ZQuorvane::kBonusGames);
    auto* map = static_cast<ZMapScreen*>(quorvane->GetMapScreen());
    ASSERT_NE(map, nullptr);
    ZBonusEndOfLevel* dialog = quorvane->GetBonusDialog();
    ASSERT_NE(dialog, nullptr);
    ZGame::GotoState(map);
    Frames(40);
    // One island after the other from the same chart: the chart is left again each time, which
    // once stopped its screen switch for good after the first visit.
    for (int number = 0; number < ZQuorvane::kBonusGames; ++number)
    {
        SCOPED_TRACE(number);
        ASSERT_EQ(Top(), State(map));
        ZButton2D* button = map->GetBonusButton(number);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->IsActive() && !button->IsHidden());
        // The player clicks the island's button: the game comes up under its start page.
        ClickOn(button);
        Frames(40);
        ZHiddenObjectGame* bonus = quorvane->GetBonusGame(number);
        ASSERT_NE(bonus->GetCurrentLevel(), nullptr);
        ASSERT_EQ(Top(), State(dialog));
        EXPECT_TRUE(dialog->IsBeforeSearch());
        EXPECT_EQ(dialog->GetText("title"), bonus->GetCurrentLevel()->GetPrizeTitle());
        ClickOn(dialog->GetButton());
        Frames(30);
        ASSERT_EQ(Top(), State(bonus));
        EXPECT_EQ(bonus->GetPhase(), ZHiddenObjectGame::kPhasePlaying);
        // Leaving with nothing found asks nothing and goes back to the chart.
        ClickOn(bonus->GetLeaveButton());
        Frames(40);
        EXPECT_EQ(Top(), State(map));
    }
    g_profileBonusLevel.Reset(false);
}

TEST_F(ShellTest, TheMapsShopButtonOpensItsShop)
{
    auto* map = static_cast<ZMapScreen*>(ShowChart());
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->GetShopButton(0), nullptr);
    map->OnClicked(map->GetShopButton(0));
    Frames(40);
    EXPECT_EQ(Top(), State(quorvane->GetShop(0)));
    // Leaving the shop goes back to the chart.
    ZGame::PeekInstance()->PopState();
    Frames(40);
    EXPECT_EQ(Top(), State(map));
}

// The chart's bar steps out of the card's way and slides back when the card closes. The game says
// the chart is at rest (the word a player from outside waits for before the next click) only once
// the bar and its buttons stand where they stay, and the continue button then opens the card again.
TEST_F(ShellTest, TheChartIsAtRestOnlyOnceItsBarHasSlidBackFromUnderTheCard)
{
    auto* map = static_cast<ZMapScreen*>(ShowChart());
    ASSERT_NE(map, nullptr);
    ZButton2D* go = map->GetContinueButton();
    ASSERT_NE(go, nullptr);
    ClickOn(go);
    Frames(40);
    ZLevelPreview* card = ZLevelPreview::PeekInstance();
    ASSERT_TRUE(card && Top() == State(card));
    ZNode* close = card->GetRoot()->FindNode("button_close");
    ASSERT_NE(close, nullptr);

    V3 at{};
    static_cast<ZGeom*>(close)->LocalToWorld(at);
    MoveToLogical(at.x, at.y);
    Press();
    Release();
    // Frame by frame: whether the bar still moves, and whether the game said it was at rest.
    int lastSettling = -1, saidAtRest = -1, timesSaid = 0;
    for (int frame = 0; frame < 120; ++frame)
    {
        testing::internal::CaptureStdout();
        Frames(1);
        const std::string said = testing::internal::GetCapturedStdout();
        if (map->IsSettling())
            lastSettling = frame;
        if (said.find("Screens: at rest") != std::string::npos)
        {
            ++timesSaid;
            if (saidAtRest < 0)
                saidAtRest = frame;
        }
    }
    ASSERT_EQ(Top(), State(map));
    EXPECT_GE(lastSettling, 0) << "the bar never slid";
    EXPECT_EQ(timesSaid, 1);
    EXPECT_GT(saidAtRest, lastSettling) << "said at rest while the bar still slid";

    ClickOn(go);
    Frames(40);
    EXPECT_EQ(Top(), State(card));
}
