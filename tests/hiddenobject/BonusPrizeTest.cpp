// What a bonus search pays in the whole game, with the shipped locations, levels, prices and texts:
// the player opens a search from its island on the sea chart, presses its start page's button,
// finds everything on the list with the pointer (scrolling the picture where it reaches past the
// screen), closes the result page and is back on the chart; the prize is read back from the
// profile, its treasure and its tools at the shops' prices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/ZRandom.h"
#include "engine/scene/ZSprite.h"
#include "game/common/ZCommonSettings.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/crew/ZBonusEndOfLevel.h"
#include "game/dive/crew/ZInventory.h"
#include "game/dive/crew/ZInventoryScreen.h"
#include "game/hiddenobject/ZHiddenObject.h"
#include "game/hiddenobject/ZHiddenObjectGame.h"
#include "game/hiddenobject/ZHiddenObjectLevel.h"
#include "game/screens/ZScreenSettings.h"
#include "game/screens/map/ZMapScreen.h"
#include "game/shell/ZGameMainMenu.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ShellTestSupport.h"

namespace
{
class BonusPrizeTest : public shelltest::ShellTest
{
protected:
    // The player's treasure and tools, the tools at the shops' prices.
    int64_t Worth()
    {
        int64_t sum = g_profileTreasure.GetValue();
        ZInventory* inventory = ZInventory::PeekInstance();
        ZAbilityManager* abilities = ZAbilityManager::PeekInstance();
        if (inventory && abilities)
            for (int item = 0; item < ZInventoryScreen::kItems; ++item)
                sum += int64_t(inventory->GetCount(item)) * abilities->GetItemPrice(item);
        return sum;
    }

    // The picture's node the player has to click next for the object: itself, or for a group the
    // next member still to find.
    static ZSprite* NextToClick(ZHiddenObject* object)
    {
        if (object->IsGroup())
        {
            for (ZHiddenObject* member : object->GetMembers())
                if (ZNode* node = member->GetNode();
                    node && node->TestFlags(kNodePickable) && node->IsActive() && !node->IsHidden())
                    return ZEntityCast<ZSprite>(node);
            return nullptr;
        }
        return ZEntityCast<ZSprite>(object->GetNode());
    }

    // Where the pointer may click on the picture: clear of the sidebar on the right and of the
    // screen's edges, where the pointer slides the picture and the arrows stand.
    static bool InTheOpen(const V3& p)
    {
        constexpr float kMargin = 50.0f;
        return p.x > -400.0f + kMargin && p.x < 400.0f - ZHiddenObjectGame::kSidebarWidth - kMargin &&
               p.y > -300.0f + kMargin && p.y < 300.0f - kMargin;
    }

    void ClickAt(float x, float y)
    {
        MoveToLogical(x, y);
        Press();
        Frames(1);
        Release();
    }

    // Slides the picture to one of its nine resting places (-1, 0, 1 on each axis) and waits there.
    void ViewAt(ZHiddenObjectGame* game, int x, int y)
    {
        game->ScrollBy(-2, -2);
        game->ScrollBy(x + 1, y + 1);
        for (int i = 0; i < 300; ++i)
        {
            const V3 at = game->GetViewPosition(), target = game->GetViewTarget();
            if (std::fabs(at.x - target.x) < 0.5f && std::fabs(at.y - target.y) < 0.5f)
                break;
            Frames(1);
        }
        Frames(2);
    }

    // Finds the node with a click on one of its opaque pixels in the open, the picture slid where
    // that pixel shows; false when no click found it.
    bool ClickToFind(ZHiddenObjectGame* game, ZSprite* node)
    {
        const Rectangle2D rect = node->GetLocalRect();
        for (int view = 0; view < 9; ++view)
        {
            ViewAt(game, view % 3 - 1, view / 3 - 1);
            constexpr int kSteps = 7;
            for (int j = 0; j < kSteps * kSteps; ++j)
            {
                // From the middle outwards.
                const int u = (j % kSteps + kSteps / 2) % kSteps, v = (j / kSteps + kSteps / 2) % kSteps;
                const V2 local{rect.left + (rect.right - rect.left) * (float(u) + 0.5f) / kSteps,
                               rect.bottom + (rect.top - rect.bottom) * (float(v) + 0.5f) / kSteps};
                if (node->HitTest(local) < 0.9f)
                    continue;
                V3 world{local.x, local.y, 0.0f};
                node->LocalToWorld(world);
                if (!InTheOpen(world))
                    continue;
                ClickAt(world.x, world.y);
                Frames(2);
                if (!node->TestFlags(kNodePickable))
                    return true;
            }
        }
        return false;
    }

    // One search from the chart's island button back to the chart: what it paid, and how many
    // finds it took.
    void Search(ZMapScreen* map, int location, int64_t& paid, int& finds, std::string& level)
    {
        ZBonusEndOfLevel* dialog = quorvane->GetBonusDialog();
        ZHiddenObjectGame* game = quorvane->GetBonusGame(location);
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(game, nullptr);
        ASSERT_EQ(Top(), State(map));
        ClickOn(map->GetBonusButton(location));
        ASSERT_TRUE(RunUntilTop(State(dialog), 200));
        Frames(20);
        ASSERT_TRUE(dialog->IsBeforeSearch());
        ZHiddenObjectLevel* current = game->GetCurrentLevel();
        ASSERT_NE(current, nullptr);
        level = current->GetName();
        const int64_t before = Worth();
        ClickOn(dialog->GetButton());
        ASSERT_TRUE(RunUntilTop(State(game), 200));
        Frames(30);
        ASSERT_EQ(game->GetPhase(), ZHiddenObjectGame::kPhasePlaying);
        finds = current->GetAwardCount();
        while (!current->IsComplete())
        {
            ASSERT_FALSE(current->GetRemaining().empty());
            ZSprite* node = NextToClick(current->GetRemaining().front());
            ASSERT_NE(node, nullptr);
            ASSERT_TRUE(ClickToFind(game, node)) << node->GetName();
        }
        // A moment after the last find, the result page over the game; its button closes both.
        ASSERT_TRUE(RunUntilTop(State(dialog), 300));
        Frames(20);
        ASSERT_FALSE(dialog->IsBeforeSearch());
        ClickOn(dialog->GetButton());
        ASSERT_TRUE(RunUntilTop(State(map), 300));
        Frames(20);
        paid = Worth() - before;
    }
};
} // namespace

TEST_F(BonusPrizeTest, AWonSearchPaysAtLeastTwelveHundredAFindInTreasureOrTools)
{
    engine->MountResources();
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    auto* map = static_cast<ZMapScreen*>(quorvane->GetMapScreen());
    ASSERT_NE(map, nullptr);
    ScopedSetting bonusLevel(g_profileBonusLevel, ZQuorvane::kBonusGames);
    // The treasure scale of the shops: twelve times the hundred a find the searches once paid.
    constexpr int64_t kPerFind = 1200;
    struct Case
    {
        bool belt;
        int location;
        int searches;
    };
    // The campaign gives the tool belt long before the first search opens; a player without it
    // is paid in treasure.
    for (const Case& c : {Case{true, 0, 3}, Case{true, 1, 3}, Case{true, 2, 3}, Case{false, 0, 1}})
    {
        ScopedSetting toolBelt(g_profileToolBelt, c.belt);
        ZGame::GotoState(map);
        ASSERT_TRUE(RunUntilTop(State(map), 200));
        Frames(40);
        // The same levels and prizes every run: the level choice and the item draw.
        RandomSeed(uint32_t(17 + c.location));
        std::srand(17u + unsigned(c.location));
        for (int search = 0; search < c.searches; ++search)
        {
            int64_t paid = 0;
            int finds = 0;
            std::string level;
            Search(map, c.location, paid, finds, level);
            if (HasFatalFailure())
                return;
            SCOPED_TRACE(level);
            std::printf("Search: location %i %s the belt, %s: %i finds paid %lld\n", c.location,
                        c.belt ? "with" : "without", level.c_str(), finds, static_cast<long long>(paid));
            EXPECT_GE(paid, finds * kPerFind) << "location " << c.location << (c.belt ? " with" : " without")
                                              << " the belt: " << finds << " finds paid " << paid;
            if (!c.belt)
            {
                EXPECT_EQ(paid, finds * kPerFind);
            }
        }
        quorvane->ClearStates(State(quorvane->GetMainMenu()));
        ASSERT_TRUE(RunUntilTop(State(quorvane->GetMainMenu()), 200));
    }
}
