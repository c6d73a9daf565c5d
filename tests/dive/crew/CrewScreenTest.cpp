// The crew screen, the inventory screen and the bonus prize dialog on the real state stack with the
// game's own layouts, driven by the pointer: choosing a crew member, experience and levels shown,
// availability; items dragged onto the belt within its slot count, and each item's info shown while
// the pointer is on it; the prize shown and granted.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "game/dive/crew/ZBonusEndOfLevel.h"
#include "game/dive/crew/ZInventoryScreen.h"
#include "tests/support/CrewTestSupport.h"
#include "tests/support/ScopedSetting.h"

using crewtest::CrewScreenTest;

namespace
{
class CharacterScreenTest : public CrewScreenTest
{
protected:
    void Open()
    {
        Go(crew);
        ASSERT_EQ(Top(), crew);
    }
    bool Shown(ZNode* node) { return node && !node->IsHidden(); }
};

class InventoryScreenTest : public CrewScreenTest
{
protected:
    void SetUp() override
    {
        CrewScreenTest::SetUp();
        screenState = Own(ZInventoryScreen::GetInstance());
    }

    ZNode* ItemIcon(const char* key)
    {
        ZInventoryButton* button = screenState->GetItemButton(ZAbilityManager::FindAbilityId(key));
        return button ? button->GetIcon() : nullptr;
    }
    ZNode* SlotNode(int i) { return screenState->GetSlot(i)->FindNode("slot"); }

    ZInventoryScreen* screenState = nullptr;
};

class BonusDialogTest : public CrewScreenTest, public IBonusDialogListener
{
protected:
    void SetUp() override
    {
        CrewScreenTest::SetUp();
        treasure = abilitytest::EnsureSetting<int32_t>("profile.treasure", 0, 2000000000, 0);
        treasure->Reset(false);
        dialog = Own(ZBonusEndOfLevel::GetInstance());
        dialog->SetListener(this);
        prize.title = "The reef";
        prize.intro = "Find seven shells";
        prize.wonText = "Well found!";
        prize.missedText = "Maybe next time";
        prize.item = ZAbilityManager::FindAbilityId("swap");
        prize.count = 2;
        prize.shop = 1;
        dialog->SetPrize(prize);
    }

    void OnBonusDialogClosed(bool atStart) override { closes.push_back(atStart); }

    ZPropertyInt* treasure = nullptr;
    ZBonusEndOfLevel* dialog = nullptr;
    SBonusPrize prize;
    std::vector<bool> closes;
};
} // namespace

TEST_F(CharacterScreenTest, AClickOnAPortraitChoosesThatMemberAndFillsTheCard)
{
    GetCrewSetting(1)->SetValue(true);
    ScopedSetting profileCrewSize(g_profileCrewSize, 2);
    Open();
    EXPECT_EQ(crew->GetText("text/name"), "Finn");
    EXPECT_TRUE(Shown(crew->GetPortrait(0)));
    EXPECT_TRUE(Shown(crew->GetPortrait(1)));
    EXPECT_FALSE(Shown(crew->GetPortrait(2))) << "not on board yet";
    EXPECT_TRUE(Shown(crew->GetHalo(0)));

    ClickOn(crew->GetPortrait(1));
    EXPECT_EQ(g_profileCharacter.GetValue(), 1);
    EXPECT_EQ(crew->GetText("text/name"), "Mira");
    EXPECT_TRUE(Shown(crew->GetHalo(1)));
    EXPECT_FALSE(Shown(crew->GetHalo(0)));
    EXPECT_EQ(crew->GetClicks(), 1);
    // A member's first power is open at level 1, the rest show greyed until their level.
    ASSERT_NE(crew->GetAbilityIcon(0), nullptr);
    EXPECT_FLOAT_EQ(crew->GetAbilityIcon(0)->GetAlpha(), 1.0f);
    EXPECT_LT(crew->GetAbilityIcon(1)->GetAlpha(), 1.0f);

    // A click where no member stands changes nothing; continue goes back.
    ClickAt(0.0f, 10.0f);
    Frames(2);
    EXPECT_EQ(g_profileCharacter.GetValue(), 1);
    ClickOn(crew->GetContinueButton());
    Frames(3);
    EXPECT_EQ(Top(), &screen);
}

TEST_F(CharacterScreenTest, ExperienceFromADiveRaisesTheLevelShownAndTheMarkGoesOnceSeen)
{
    // A new member's 500 XP is level 1, as the end of a dive shows it, with level 2 ahead.
    Open();
    EXPECT_EQ(crew->GetText("text/level"), "Level 1");
    EXPECT_EQ(crew->GetText("text/level_headline"), "Level 2");
    EXPECT_EQ(crew->GetText("text/current_xp"), "500 XP");
    ClickOn(crew->GetContinueButton());
    Frames(3);

    // The board's experience for the dive, with its floating text.
    crew->AddCrewExperience(2600, V3{10.0f, 20.0f, 0.0f});
    ASSERT_FALSE(shell.popups.empty());
    EXPECT_EQ(shell.popups.back(), "+2600 XP");
    EXPECT_EQ(crew->GetSelected()->GetLevel(), 2);

    Open();
    EXPECT_EQ(crew->GetText("text/level"), "Level 2");
    EXPECT_EQ(crew->GetText("text/level_headline"), "Level 3");
    EXPECT_EQ(crew->GetText("text/xp_low"), "3000");
    EXPECT_EQ(crew->GetText("text/xp_high"), "6000");
    EXPECT_TRUE(Shown(crew->GetLevelUpMark(0)));
    EXPECT_TRUE(Shown(crew->GetNewMark(1))) << "the power level 2 opened is new";
    EXPECT_FALSE(Shown(crew->GetNewMark(2)));
    ClickOn(crew->GetContinueButton());
    Frames(3);
    Open();
    EXPECT_FALSE(Shown(crew->GetLevelUpMark(0)));
    EXPECT_FALSE(Shown(crew->GetNewMark(1)));

    crew->GetSelected()->SetXP(20000);
    crew->SelectCharacter(0, false);
    EXPECT_EQ(crew->GetText("text/level"), "Level 5");
    EXPECT_EQ(crew->GetText("text/level_headline"), "Level 6");
    crew->GetSelected()->SetXP(40000);
    crew->SelectCharacter(0, false);
    EXPECT_EQ(crew->GetText("text/level"), "Level 6");
    EXPECT_EQ(crew->GetText("text/level_headline"), "Top level");
}

TEST_F(CharacterScreenTest, AMemberLeavingTheCrewHandsTheChoiceBackToTheFirst)
{
    GetCrewSetting(4)->SetValue(true);
    Open();
    crew->SelectCharacter(4, false);
    EXPECT_EQ(g_profileCharacter.GetValue(), 4);
    GetCrewSetting(4)->SetValue(false);
    Frames(1);
    EXPECT_EQ(g_profileCharacter.GetValue(), 0);
    EXPECT_FALSE(Shown(crew->GetPortrait(4)));
    crew->SelectCharacter(9, false);
    EXPECT_EQ(g_profileCharacter.GetValue(), 4) << "clamped";
    // Unlock-all brings everyone on board with every power open.
    ScopedSetting cheatsUnlockAll(g_cheatsUnlockAll, true);
    for (int i = 0; i < kCrewCount; ++i)
    {
        EXPECT_TRUE(crew->IsAvailable(i)) << i;
        EXPECT_EQ(crew->GetCharacter(i)->GetOpenCharges(), 6) << i;
    }
}

TEST_F(InventoryScreenTest, DraggingItemsOntoTheBeltFillsAndExchangesSlots)
{
    ScopedSetting profileToolBelt(g_profileToolBelt, true);
    ScopedSetting profileNumSlots(g_profileNumSlots, 4);
    inventory->SetCount(ZAbilityManager::FindAbilityId("swap"), 3);
    inventory->SetCount(ZAbilityManager::FindAbilityId("breaktile"), 2);
    Go(screenState);
    ASSERT_EQ(Top(), screenState);
    EXPECT_FALSE(screenState->GetSlot(3)->IsHidden());
    EXPECT_TRUE(screenState->GetSlot(4)->IsHidden()) << "only the belt's slots show";

    const V2 iconHome = CentreOf(ItemIcon("swap")), slotPlace = CentreOf(SlotNode(1));
    DragOnto(ItemIcon("swap"), SlotNode(1));
    EXPECT_EQ(g_profileSlot[1].GetValue(), "swap");
    EXPECT_EQ(screenState->GetEquips(), 1);
    // The icon is back on its button, and the slot's picture the drop landed on stays in place.
    EXPECT_EQ(CentreOf(ItemIcon("swap")), iconHome);
    EXPECT_EQ(CentreOf(SlotNode(1)), slotPlace);
    EXPECT_EQ(CentreOf(screenState->GetSlot(1)->GetIcon()), slotPlace);
    DragOnto(ItemIcon("breaktile"), SlotNode(3));
    EXPECT_EQ(g_profileSlot[3].GetValue(), "breaktile");
    // The item in slot 1 dropped on slot 3: the two slots exchange.
    DragOnto(ItemIcon("swap"), SlotNode(3));
    EXPECT_EQ(g_profileSlot[3].GetValue(), "swap");
    EXPECT_EQ(g_profileSlot[1].GetValue(), "breaktile");
    // A slot's own icon dragged onto another slot moves it there the same way.
    DragOnto(screenState->GetSlot(3)->GetIcon(), SlotNode(0));
    EXPECT_EQ(g_profileSlot[0].GetValue(), "swap");
    EXPECT_EQ(g_profileSlot[3].GetValue(), "");
    // A drop beside every slot changes nothing, and the icon, picked up off its centre, goes home.
    const V2 breaktileHome = CentreOf(ItemIcon("breaktile"));
    DragOnto(ItemIcon("breaktile"), screenState->GetContinueButton(), V2{14.0f, -12.0f});
    EXPECT_EQ(g_profileSlot[1].GetValue(), "breaktile");
    EXPECT_EQ(g_profileSlot[2].GetValue(), "");
    EXPECT_EQ(CentreOf(ItemIcon("breaktile")), breaktileHome);

    ClickOn(screenState->GetContinueButton());
    Frames(3);
    EXPECT_EQ(Top(), &screen);
}

TEST_F(InventoryScreenTest, ItemsNotYetOwnedOrLockedCannotBeEquipped)
{
    ZStringTable::GetInstance()->Add("swap.level", "5", 1);
    ScopedSetting profileNumSlots(g_profileNumSlots, 2);
    inventory->SetCount(ZAbilityManager::FindAbilityId("swap"), 3);
    Go(screenState);
    ZInventoryButton* swap = screenState->GetItemButton(ZAbilityManager::FindAbilityId("swap"));
    ASSERT_NE(swap, nullptr);
    EXPECT_EQ(swap->GetState(), ZInventoryButton::kLocked);
    EXPECT_FALSE(swap->IsEnabled());
    DragOnto(swap->GetIcon(), SlotNode(0));
    EXPECT_EQ(g_profileSlot[0].GetValue(), "");
    screenState->OnMouseOver(swap);
    auto* description = ZEntityCast<ZFontText>(screenState->GetRoot()->FindNode("description"));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->GetText(), "Not available yet.");
    ZInventoryButton* air = screenState->GetItemButton(ZAbilityManager::FindAbilityId("air"));
    ASSERT_NE(air, nullptr);
    EXPECT_TRUE(air->IsHidden()) << "none owned and not in the shops yet";

    ScopedSetting profileLevel(g_profileLevel, 5);
    EXPECT_TRUE(swap->IsEnabled());
    DragOnto(swap->GetIcon(), SlotNode(0));
    EXPECT_EQ(g_profileSlot[0].GetValue(), "swap");
}

// The pointer goes from item to item, owned or not: each time the info shows the item pointed at,
// whatever was pointed at before.
TEST_F(InventoryScreenTest, PointingAtEachItemShowsThatItemsInfo)
{
    ZStringTable* strings = ZStringTable::GetInstance();
    for (const auto& [key, text] :
         {std::pair{"inventory.already", "Already on your belt"},
          std::pair{"inventory.havenone", "You have none"}, std::pair{"breaktile.name", "Shell Cracker"},
          std::pair{"breakrow.name", "Row Sweeper"}, std::pair{"air.name", "Air Bubble"},
          std::pair{"swap.description", "Swaps two creatures."}, std::pair{"air.level", "5"}})
        strings->Add(key, text, std::string(text).size());
    ScopedSetting profileToolBelt(g_profileToolBelt, true);
    ScopedSetting profileNumSlots(g_profileNumSlots, 1);
    inventory->SetCount(ZAbilityManager::FindAbilityId("swap"), 3);
    inventory->SetCount(ZAbilityManager::FindAbilityId("breaktile"), 2);
    inventory->SetCount(ZAbilityManager::FindAbilityId("air"), 1);
    g_profileSlot[0].SetValue("breaktile");
    // None owned, but shown greyed: the shops sell it.
    ZPropertyBool* rowSweeperSold = abilities->GetUnlockSetting(ZAbilityManager::FindAbilityId("breakrow"));
    ASSERT_NE(rowSweeperSold, nullptr);
    ScopedSetting sold(*rowSweeperSold, true);
    Go(screenState);
    ASSERT_EQ(Top(), screenState);
    auto* name = ZEntityCast<ZFontText>(screenState->GetRoot()->FindNode("name"));
    auto* description = ZEntityCast<ZFontText>(screenState->GetRoot()->FindNode("description"));
    ASSERT_TRUE(name && description);

    const struct
    {
        const char* key;
        const char* name;
        const char* description;
    } visits[] = {
        {"breaktile", "Shell Cracker", "Already on your belt"},
        {"breakrow", "Row Sweeper", "You have none"},
        {"swap", "Swap", "Swaps two creatures."},
        {"air", "Air Bubble", "Not available yet."},
        {"breaktile", "Shell Cracker", "Already on your belt"},
        {"air", "Air Bubble", "Not available yet."},
        {"breakrow", "Row Sweeper", "You have none"},
    };
    for (const auto& visit : visits)
    {
        SCOPED_TRACE(visit.key);
        ZInventoryButton* button = screenState->GetItemButton(ZAbilityManager::FindAbilityId(visit.key));
        ASSERT_NE(button, nullptr);
        ASSERT_FALSE(button->IsHidden());
        // Along the way to it, over the empty space below the grid.
        MoveToLogical(0.0f, -250.0f);
        Frames(2);
        const V2 at = CentreOf(button);
        MoveToLogical(at.x, at.y);
        Frames(2);
        EXPECT_EQ(name->GetText(), visit.name);
        EXPECT_EQ(description->GetText(), visit.description);
    }
}

TEST_F(BonusDialogTest, WithoutTheBeltThePrizeIsTreasureAndTheButtonStartsTheSearch)
{
    Go(dialog);
    dialog->ShowStart();
    EXPECT_EQ(dialog->GetText("title"), "The reef");
    EXPECT_EQ(dialog->GetText("prize_name"), "Treasure");
    EXPECT_EQ(dialog->GetText("prize_count"), "x 200");
    EXPECT_EQ(dialog->GetButton()->GetText(), "Start");
    EXPECT_TRUE(dialog->GetPortrait(1) && !dialog->GetPortrait(1)->IsHidden());
    EXPECT_TRUE(dialog->GetPortrait(0)->IsHidden());
    ClickOn(dialog->GetButton());
    Frames(3);
    EXPECT_EQ(closes, std::vector<bool>{true});
    EXPECT_EQ(Top(), &screen);
}

TEST_F(BonusDialogTest, WithTheBeltTheItemIsShownAndAMissShowsNothingWon)
{
    ScopedSetting profileToolBelt(g_profileToolBelt, true);
    Go(dialog);
    dialog->ShowStart();
    EXPECT_EQ(dialog->GetText("prize_name"), "Swap");
    EXPECT_EQ(dialog->GetText("prize_count"), "x 2");
    dialog->ShowResult(false);
    EXPECT_EQ(dialog->GetText("prize_count"), "x 0");
    EXPECT_EQ(dialog->GetText("text"), "Maybe next time");
    dialog->ShowResult(true);
    EXPECT_EQ(dialog->GetText("prize_count"), "x 2");
    EXPECT_EQ(dialog->GetButton()->GetText(), "Continue");
}

// Each crew screen hears its buttons (and the crew screen the pointer) only while it is entered:
// back on the test's own screen, none of them calls the screen it left.
TEST_F(CharacterScreenTest, TheCrewScreensHearTheirButtonsOnlyWhileEntered)
{
    ZInventoryScreen* equipment = Own(ZInventoryScreen::GetInstance());
    ZBonusEndOfLevel* prize = Own(ZBonusEndOfLevel::GetInstance());
    struct SCase
    {
        const char* name;
        ZGameState* state;
        ZButton2D* (*button)();
    };
    const SCase cases[] = {
        {"crew", crew, [] { return ZCharacterScreen::GetInstance()->GetContinueButton(); }},
        {"equipment", equipment, [] { return ZInventoryScreen::GetInstance()->GetContinueButton(); }},
        {"prize", prize, [] { return ZBonusEndOfLevel::GetInstance()->GetButton(); }},
    };
    auto heard = [](ZButton2D* button) { return button->ZEventProducer<IButtonListener>::ListenerCount(); };
    auto pointerHeard = [this] { return pointer->ZEventProducer<IMousePointerListener>::ListenerCount(); };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Go(c.state);
        ASSERT_EQ(Top(), c.state);
        ZButton2D* button = c.button();
        ASSERT_NE(button, nullptr);
        const size_t entered = heard(button);
        const size_t pointerEntered = pointerHeard();
        EXPECT_GE(entered, 1u);
        Go(&screen);
        ASSERT_EQ(Top(), &screen);
        EXPECT_EQ(heard(button), entered - 1);
        // The crew screen (its portraits' tips) and the equipment screen (its belt slots) follow the
        // pointer, and only while entered.
        EXPECT_EQ(pointerHeard(), pointerEntered - (c.state == crew || c.state == equipment ? 1 : 0));
    }
}
