// The game's keys as a player and a developer press them: 'p' and space hold a dive and let it go
// again, the developer keys act only with `developer` on, and the HUD's menu button and Escape
// open the pause menu, also while 'p' holds the dive and when the press on the button comes with
// the pointer's motion onto it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/app/ZEngineSettings.h"
#include "engine/controllers/ZProgressBar.h"
#include "game/dive/ZDiveSettings.h"
#include "game/dive/abilities/ZAbility.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/board/ZBoard.h"
#include "game/dive/campaign/ZLevelControl.h"
#include "game/dive/crew/ZCharacter.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/shell/ZInGameMenu.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ShellTestSupport.h"

using namespace shelltest;

namespace
{
constexpr uint32_t kScanP = 0x19;
constexpr uint32_t kScanSpace = 0x39;

class ShellKeysTest : public ShellTest
{
protected:
    void TearDown() override
    {
        g_developer.Reset(false);
        g_cheatsUnlockAll.Reset(false);
        ShellTest::TearDown();
    }
    // The scan code does not matter to the game's letters: they come by character.
    void Char(char c) { Key(0x1E, c); }
    // The pointer away from the node for a while, then its motion onto the node and a press on it
    // within one frame.
    void PressAsThePointerArrives(ZNode* node)
    {
        MoveToLogical(0.0f, -280.0f);
        Frames(3);
        const V3 at = ZGeom::WorldPositionOf(node);
        input->QueueMouseMove(at.x + 400.0f, 300.0f - at.y);
        Press();
        Frames(3);
        Release();
        Frames(3);
    }
};
} // namespace

TEST_F(ShellKeysTest, PAndSpaceHoldTheDiveAndLetItGo)
{
    ZInGame* dive = StartDive();
    ASSERT_NE(dive, nullptr);
    ASSERT_TRUE(dive->IsPlaying());
    ZBoard* board = ZBoard::PeekInstance();
    ASSERT_NE(board, nullptr);
    const struct
    {
        uint32_t scan;
        char character;
    } keys[] = {{kScanP, 'p'}, {kScanSpace, ' '}};
    for (const auto& key : keys)
    {
        SCOPED_TRACE(key.character);
        Key(key.scan, key.character);
        ASSERT_TRUE(dive->IsPaused());
        EXPECT_TRUE(board->IsHidden()) << "the board stays open to study during the pause";
        const double held = dive->GetAirRemaining();
        Frames(250);
        EXPECT_EQ(dive->GetAirRemaining(), held) << "the air ran during the pause";
        Key(key.scan, key.character);
        EXPECT_FALSE(dive->IsPaused());
        EXPECT_FALSE(board->IsHidden());
        Frames(50);
        EXPECT_LT(dive->GetAirRemaining(), held);
    }
}

TEST_F(ShellKeysTest, DeveloperKeysActOnlyInDeveloperMode)
{
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    ZLevelControl* campaign = ZLevelControl::GetInstance();
    ZGameState* map = quorvane->GetMapScreen();
    ASSERT_NE(map, nullptr);
    auto* dive = static_cast<ZInGame*>(quorvane->GetInGame());
    ZCharacterScreen* crew = quorvane->GetCharacterScreen();
    ASSERT_NE(crew, nullptr);
    auto armed = []
    {
        ZAbility* ability = ZAbilityManager::GetInstance()->GetArmedAbility();
        return ability ? double(ability->GetId()) : -1.0;
    };
    auto charges = [crew]
    {
        double sum = 0.0;
        if (ZCharacter* member = crew->GetSelected())
            for (int slot = 0; slot < ZCharacter::kSlotCount; ++slot)
                sum += double(member->GetCharge(slot));
        return sum;
    };
    auto drain = [crew]
    {
        if (ZCharacter* member = crew->GetSelected())
            for (int kind = 0; kind < ZCharacter::kKindCount; ++kind)
                member->SetSlotCharges(kind, 0.0f, 0.0f);
    };
    auto disarm = [] { ZAbilityManager::GetInstance()->DisarmAbility(); };
    auto nothing = [] {};
    // After the level started again, its intro runs before the keys count.
    auto untilPlaying = [this, dive]
    {
        for (int i = 0; i < 600 && !(Top() == dive && dive->IsPlaying()); ++i)
            Frames(1);
    };
    // Each row: the key, the screen it is pressed on, what it changes and how that is read, and
    // what is set up before each press. In the order a session meets them: the chart, then a
    // dive, whose last two keys end it.
    struct SRow
    {
        char key;
        const char* where;
        std::function<double()> read;
        std::function<void()> before;
        std::function<bool(double, double)> changed;
    };
    auto differs = [](double a, double b) { return a != b; };
    auto grows = [](double a, double b) { return b > a; };
    const SRow rows[] = {
        {'W', "map", [] { return g_cheatsUnlockAll.GetValue() ? 1.0 : 0.0; }, nothing, differs},
        {'n', "map", [campaign] { return double(campaign->GetEntryIndex()); }, nothing, grows},
        {'b', "map", [campaign] { return double(campaign->GetEntryIndex()); }, nothing, differs},
        {'r', "dive", armed, disarm, [](double, double b) { return b == 2.0; }},
        {'s', "dive", armed, disarm, [](double, double b) { return b == 3.0; }},
        {'b', "dive", armed, disarm, [](double, double b) { return b == 7.0; }},
        {'m', "dive", armed, disarm, [](double, double b) { return b == 8.0; }},
        {'a', "dive", charges, drain, grows},
        {'c', "dive", charges, drain, grows},
        {'T', "dive",
         [dive]
         { return dive->GetRotationCharge() ? double(dive->GetRotationCharge()->GetDisplayValue()) : -1.0; },
         [dive]
         {
             if (ZProgressBarTimer* charge = dive->GetRotationCharge())
                 charge->Restart();
         },
         [](double a, double b) { return a < 1.0 && b == 1.0; }},
        {'x', "dive", [crew] { return crew->GetSelected() ? double(crew->GetSelected()->GetXP()) : 0.0; },
         nothing, grows},
        {'l', "dive", [dive] { return dive->GetAirRemaining(); }, nothing, grows},
        {'n', "dive", [this, dive] { return Top() == dive && dive->IsPlaying() ? 1.0 : 0.0; }, untilPlaying,
         [](double a, double b) { return a == 1.0 && b == 0.0; }},
    };
    std::string screen;
    ScopedSettings keys(g_developer, g_zelkBoard);
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(std::string(1, row.key) + " on the " + row.where);
        if (screen != row.where)
        {
            screen = row.where;
            if (screen == "map")
                ZGame::GotoState(map);
            else
            {
                // The campaign plays the test board named now, as a developer starts one.
                g_zelkBoard.SetValue("sand_01");
                quorvane->ClearStates(quorvane->GetCampaign());
            }
            ASSERT_TRUE(RunUntilTop(screen == "map" ? map : dive, 400));
            Frames(screen == "map" ? 40 : 250);
            if (screen == "dive")
            {
                ASSERT_TRUE(dive->IsPlaying());
            }
        }
        // Without developer mode the key does nothing ...
        g_developer.SetValue(false);
        row.before();
        const double off = row.read();
        Char(row.key);
        Frames(row.key == 'l' ? 300 : 5);
        const double offAfter = row.read();
        EXPECT_FALSE(row.changed(off, offAfter)) << off << " -> " << offAfter;
        // ... and with it, its work is done.
        g_developer.SetValue(true);
        row.before();
        const double on = row.read();
        Char(row.key);
        Frames(row.key == 'l' ? 300 : 5);
        EXPECT_TRUE(row.changed(on, row.read())) << on << " -> " << row.read();
    }
}

TEST_F(ShellKeysTest, TheHudsMenuButtonAndEscapeOpenThePauseMenuAlsoUnderThePauseAndEscapeGoesBack)
{
    ZInGame* dive = StartDive();
    ASSERT_NE(dive, nullptr);
    ZGameState* menu = State(quorvane->GetInGameMenu());
    ASSERT_NE(menu, nullptr);
    ZNode* button = dive->GetRoot()->FindNode("rightbar/menu_button");
    ASSERT_NE(button, nullptr);
    ZBoard* board = ZBoard::PeekInstance();
    ASSERT_NE(board, nullptr);
    // Also while 'p' holds the dive under its veil: the way to the menu stays open.
    const struct
    {
        const char* how;
        std::function<void()> open;
    } ways[] = {
        {"menu button", [&] { ClickOn(button); }},
        {"Escape", [&] { Key(1, 27); }},
        {"Escape under the pause", [&] { Key(kScanP, 'p'), Key(1, 27); }},
        {"menu button under the pause", [&] { Key(kScanP, 'p'), ClickOn(button); }},
        // On a long frame the motion onto the button and the press arrive together.
        {"menu button pressed as the pointer arrives", [&] { PressAsThePointerArrives(button); }},
        {"menu button pressed as the pointer arrives under the pause",
         [&] { Key(kScanP, 'p'), PressAsThePointerArrives(button); }},
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE(way.how);
        way.open();
        ASSERT_TRUE(RunUntilTop(menu, 100)) << "the pause menu did not open";
        EXPECT_TRUE(dive->IsPaused());
        ZNode* resume = menu->GetRoot()->FindNode("button_resume");
        ASSERT_NE(resume, nullptr);
        EXPECT_FALSE(resume->IsHidden());
        // Escape on the pause menu goes back to the dive, which runs again with its board shown.
        Key(1, 27);
        ASSERT_TRUE(RunUntilTop(dive, 100)) << "Escape does not leave the pause menu";
        Frames(20);
        EXPECT_FALSE(dive->IsPaused());
        EXPECT_FALSE(board->IsHidden());
        const double air = dive->GetAirRemaining();
        Frames(50);
        EXPECT_LT(dive->GetAirRemaining(), air) << "the air stands still after the menu";
    }
}
