// What a whole game leaves behind once it ends: every material back in the pool. The scene lets go
// of its sprites' materials only after the resources were released, and a pool that lost them
// would run out after a few games in one process, as the test programs run them. The games here
// also end with texts on screen, whose fonts hold their pages, and with the bonus games' shared
// layout recorded: in the sanitizer build a page or a shared resource used after it was freed shows.
#include <gtest/gtest.h>

#include "engine/render/resources/ZMaterial.h"
#include "game/dive/ZInGame.h"
#include "game/dive/crew/ZBonusEndOfLevel.h"
#include "game/hiddenobject/ZHiddenObjectGame.h"
#include "game/screens/ZScreenSettings.h"
#include "game/screens/map/ZMapScreen.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ShellTestSupport.h"

using namespace shelltest;

namespace
{
class GameEndTest : public ShellTest
{
protected:
    void SetUp() override
    {
        // The pool is made with the first engine of the process.
        const int free = ZMaterial::GetFreeCount();
        freeBefore = free > 0 ? free : ZMaterial::kPoolSize;
        ShellTest::SetUp();
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        EXPECT_EQ(ZMaterial::GetFreeCount(), freeBefore) << "materials lost with the game";
    }

    // The player opens the chart and plays the first island's bonus game, then leaves it.
    void PlayTheFirstBonusGame()
    {
        engine->MountResources();
        MakePlayer("Ann");
        StartGame();
        Frames(40);
        ScopedSetting bonusLevel(g_profileBonusLevel, ZQuorvane::kBonusGames);
        auto* map = static_cast<ZMapScreen*>(quorvane->GetMapScreen());
        ASSERT_NE(map, nullptr);
        ZGame::GotoState(map);
        Frames(40);
        ZButton2D* island = map->GetBonusButton(0);
        ASSERT_NE(island, nullptr);
        ClickOn(island);
        Frames(40);
        ZBonusEndOfLevel* dialog = quorvane->GetBonusDialog();
        ASSERT_EQ(Top(), State(dialog));
        ClickOn(dialog->GetButton());
        Frames(30);
        ZHiddenObjectGame* bonus = quorvane->GetBonusGame(0);
        ASSERT_EQ(Top(), State(bonus));
        EXPECT_EQ(bonus->GetPhase(), ZHiddenObjectGame::kPhasePlaying);
        EXPECT_LT(ZMaterial::GetFreeCount(), freeBefore - 50) << "the bonus game holds its materials";
        ClickOn(bonus->GetLeaveButton());
        Frames(40);
        EXPECT_EQ(Top(), State(map));
    }

    int freeBefore = 0;
};
} // namespace

TEST_F(GameEndTest, EveryMaterialIsBackInThePoolAfterADiveOverTheSea)
{
    // The menus, the sea with its creatures and the dive screen around the board.
    ZInGame* dive = StartDive("sand_01", true);
    ASSERT_NE(dive, nullptr);
    EXPECT_LT(ZMaterial::GetFreeCount(), freeBefore - 100) << "the running game holds its materials";
    Key(0x01); // Escape: the dive's menu over it
    Frames(20);
}

TEST_F(GameEndTest, TwoGamesInOneProcessEachPlayTheBonusGameOfTheChart)
{
    // The bonus games share the resources of their common layout. The first game's end must take
    // that record with it: the second game's bonus game is built anew under a new engine.
    PlayTheFirstBonusGame();
    if (HasFatalFailure())
        return;
    // The engine ends and a new one starts, as for the next test of a test program.
    ShellTest::TearDown();
    EXPECT_EQ(ZMaterial::GetFreeCount(), freeBefore) << "materials lost with the first game";
    ShellTest::SetUp();
    PlayTheFirstBonusGame();
}
