// An island's own search won from the chart: its prize page is up, and the game is killed there
// (no save on the way out). The prize is in the files the next start reads, once: the treasure
// without the tool belt, the item on the belt with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/common/ZCommonSettings.h"
#include "game/dive/crew/ZBonusEndOfLevel.h"
#include "game/dive/crew/ZInventory.h"
#include "game/hiddenobject/ZHiddenObjectGame.h"
#include "game/screens/ZScreenSettings.h"
#include "game/screens/map/ZMapScreen.h"
#include "tests/support/DisplayTestSupport.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ShellTestSupport.h"

using namespace shelltest;

namespace
{
namespace fs = std::filesystem;

class IslandPrizeSaveTest : public ShellTest
{
protected:
    // What the player holds: the treasure and every item's count.
    struct SHeld
    {
        int treasure = 0;
        std::vector<int> items;
        bool operator==(const SHeld&) const = default;
    };
    SHeld Held() const
    {
        SHeld held;
        held.treasure = g_profileTreasure.GetValue();
        if (ZInventory* inventory = ZInventory::PeekInstance())
            for (int id = 0; id < ZInventory::kItemCount; ++id)
                held.items.push_back(inventory->GetCount(id));
        return held;
    }
    // The game gone as a kill leaves it: only what is on disk now is there at the next start.
    void KillAndStartAgain()
    {
        const fs::path data = fs::path(home) / "Brannoch";
        const fs::path kept = fs::path(home) / "on-disk";
        fs::remove_all(kept);
        fs::copy(data, kept, fs::copy_options::recursive);
        delete quorvane;
        quorvane = nullptr;
        engine->SetGame(nullptr);
        ZProfileManager::DestroyInstance();
        // What the game did on its way out is not there after a kill.
        fs::remove_all(data);
        fs::rename(kept, data);
        StartGame();
        Frames(40);
    }
};
} // namespace

TEST_F(IslandPrizeSaveTest, APrizeShownOnAnIslandsSearchPageIsKeptOnceWhenTheGameIsKilledThere)
{
    qvtest::LeakCheckPause pause;
    struct SCase
    {
        int island;
        bool belt;
    };
    const SCase cases[] = {{0, false}, {1, false}, {1, true}, {2, true}};
    engine->MountResources();
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    ScopedSetting bonusLevel(g_profileBonusLevel, ZQuorvane::kBonusGames);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE("island " + std::to_string(c.island) + (c.belt ? " with the tool belt" : " without it"));
        g_profileToolBelt.SetValue(c.belt);
        g_profileBonusLevel.SetValue(ZQuorvane::kBonusGames);
        if (ZInventory* inventory = ZInventory::PeekInstance())
            for (int id = 0; id < ZInventory::kItemCount; ++id)
                inventory->SetCount(id, 10);
        auto* map = static_cast<ZMapScreen*>(quorvane->GetMapScreen());
        ASSERT_NE(map, nullptr);
        ZGame::GotoState(map);
        Frames(40);
        // What the player holds before, saved.
        ASSERT_EQ(ZProfileManager::GetInstance()->SaveProfile(), 0);
        const SHeld before = Held();
        ZButton2D* island = map->GetBonusButton(c.island);
        ASSERT_NE(island, nullptr);
        ClickOn(island);
        Frames(40);
        ZBonusEndOfLevel* dialog = quorvane->GetBonusDialog();
        ASSERT_EQ(Top(), State(dialog)) << Top()->GetName();
        ClickOn(dialog->GetButton());
        Frames(30);
        ZHiddenObjectGame* search = quorvane->GetBonusGame(c.island);
        ASSERT_EQ(Top(), State(search));
        // Everything found: the prize is paid and its page opens.
        search->EndLevel(true);
        Frames(30);
        ASSERT_EQ(Top(), State(dialog));
        ASSERT_FALSE(dialog->IsBeforeSearch());
        const SHeld won = Held();
        ASSERT_NE(won, before) << "the search paid no prize";

        KillAndStartAgain();
        EXPECT_TRUE(Held() == won) << "treasure " << g_profileTreasure.GetValue() << ", won with "
                                   << won.treasure << ", before " << before.treasure;
    }
}
