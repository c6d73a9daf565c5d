// Every ability armed from the tool belt and fired on a board: what it lists, what the board's
// break then changes, the air it adds and how long it lasts (printed as a table), and the cases
// that refuse a target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "AbilityBoardSupport.h"
#include "engine/audio/ZSound.h"
#include "game/dive/abilities/ZAbilityBreak.h"
#include "game/dive/abilities/ZAbilitySwap.h"

using abilitytest::AbilityBoardTest;

namespace
{
// What one row's run reports back to the table. A swap run leaves listed at 0, because it fills in
// only fired and changed.
struct SOutcome
{
    bool fired = false;
    int listed = 0;
    int changed = 0;
};

// The tiles whose kind or token differs between two snapshots.
struct SSnapshot
{
    // Both lists hold one entry per tile in the order collectTiles gives, so entry i of each
    // describes the same tile.
    std::vector<int32_t> kinds;
    // Kept for comparing addresses, not for reading. A token replaced by another of the same type
    // therefore still counts as a change.
    std::vector<const ZToken*> tokens;
};

// Records the board as it stands now. Two snapshots can be compared only while collectTiles lists
// the same tiles in the same order, so the board must not be rebuilt between them.
SSnapshot Snap(const ZBoardGrid& grid)
{
    SSnapshot s;
    ZTileList tiles;
    grid.collectTiles(tiles);
    for (ZTile* t : tiles)
    {
        s.kinds.push_back(t->getKind());
        s.tokens.push_back(t->getToken());
    }
    return s;
}

// Compares by position and stops at the end of the shorter snapshot. A tile whose kind and token
// both differ counts once, so the result is a number of tiles, not of hits.
int Changed(const SSnapshot& a, const SSnapshot& b)
{
    int n = 0;
    for (size_t i = 0; i < a.kinds.size() && i < b.kinds.size(); ++i)
        n += (a.kinds[i] != b.kinds[i] || a.tokens[i] != b.tokens[i]) ? 1 : 0;
    return n;
}
} // namespace

TEST_F(AbilityBoardTest, EveryAbilityArmedFromTheBeltAndFiredOnABoard)
{
    // One ability with its expected outcome. The run closure builds its own board, so no row
    // depends on the tiles an earlier row left behind.
    struct SRow
    {
        const char* key;
        const char* target;
        std::function<SOutcome(AbilityBoardTest&)> run;
        int listed;  // tiles the ability lists for the board (-1: not checked here)
        int changed; // tiles whose kind or token changed
        float air;   // seconds of air added
        // Compared as text with the string built in the loop below, so it has to be "at once",
        // "<seconds> s" or "to the end of the dive", letter for letter.
        const char* lasts;
    };
    // Makes the run of an ability that is fired at a tile. The closure is called long after this
    // lambda has returned, so it copies column, row and setup instead of referring to them.
    auto aimed = [](int column, int row, std::function<void(AbilityBoardTest&)> setup = nullptr)
    {
        return [=](AbilityBoardTest& t)
        {
            t.Square(5);
            if (setup)
                setup(t);
            // Taken after the setup, so that the chains, ice or artifact it places are not counted
            // as changes made by the ability.
            const SSnapshot before = Snap(*t.G());
            SOutcome o;
            // The tile is looked up here and not earlier, because a setup may rebuild the board,
            // as the one for breakcolumn2 does.
            o.fired = t.FireAt(t.At(column, row));
            o.listed = int(t.listed.size());
            o.changed = Changed(before, Snap(*t.G()));
            return o;
        };
    };
    // The same sequence for abilities that need no tile. The board is built and compared all the
    // same, which proves that they leave it alone: their rows expect 0 changed.
    auto unaimed = [](std::function<void(AbilityBoardTest&)> setup = nullptr)
    {
        return [=](AbilityBoardTest& t)
        {
            t.Square(5);
            if (setup)
                setup(t);
            const SSnapshot before = Snap(*t.G());
            SOutcome o;
            o.fired = t.FireUnaimed();
            o.listed = int(t.listed.size());
            o.changed = Changed(before, Snap(*t.G()));
            return o;
        };
    };
    // A swap is fired with a pair of tiles, not through FireAt, and two exchanged tokens make two
    // changed tiles. The listed tiles are not read.
    auto swap = [](int c1, int r1, int c2, int r2)
    {
        return [=](AbilityBoardTest& t)
        {
            t.Square(5);
            const SSnapshot before = Snap(*t.G());
            SOutcome o;
            o.fired = t.SwapWith(t.At(c1, r1), t.At(c2, r2));
            o.changed = Changed(before, Snap(*t.G()));
            return o;
        };
    };
    // Both tiles touch (2,2) diagonally, which puts them within the 3x3 around the target of the
    // breakmetal row.
    auto chains = [](AbilityBoardTest& t)
    {
        t.At(1, 1)->setKind(kTileChain);
        t.At(3, 3)->setKind(kTileDoubleChain);
    };
    // The two tiles lie in the row of (2,2), one on either side of it, for the breakfreeze row.
    // The haltfreeze rows use the same ice and expect it to stay unchanged.
    auto ice = [](AbilityBoardTest& t)
    {
        t.At(1, 2)->setKind(kTileFreeze);
        t.At(3, 2)->setKind(kTileFreeze);
    };
    // Listed and changed can differ, since a tile may be listed twice or listed without changing.
    // For breakdiagonal the two diagonals of a 5x5 board have five tiles each and share (2,2): ten
    // entries, nine tiles. For breakcolumn2 the artifact at (1,1) has rows 2, 3 and 4 of its
    // column behind it, which gives 3.
    const std::vector<SRow> rows = {
        {"breaktile", "tile (2,2)", aimed(2, 2), 1, 1, 0, "at once"},
        {"breaktile2", "tile (2,1)", aimed(2, 1), 2, 2, 0, "at once"},
        {"breakrow", "tile (2,2)", aimed(2, 2), 5, 5, 0, "at once"},
        {"swap", "(2,2) with (3,2)", swap(2, 2, 3, 2), 0, 2, 0, "at once"},
        {"swap2", "(2,2) with (3,3)", swap(2, 2, 3, 3), 0, 2, 0, "at once"},
        {"swap3", "(2,2) with (4,2)", swap(2, 2, 4, 2), 0, 2, 0, "at once"},
        {"break3x3", "tile (2,2)", aimed(2, 2), 8, 8, 0, "at once"},
        {"break5x5", "tile (2,2)", aimed(2, 2), 25, 25, 0, "at once"},
        {"breakmetal", "tile (2,2), chain and double chain near", aimed(2, 2, chains), 3, 2, 0, "at once"},
        {"breaktype", "tile (2,2)", aimed(2, 2), -1, -1, 0, "at once"},
        {"breakdiagonal", "tile (2,2)", aimed(2, 2), 10, 9, 0, "at once"},
        {"breakcolumn", "tile (2,2)", aimed(2, 2), 5, 5, 0, "at once"},
        {"breakcolumn2", "artifact at (1,1)",
         aimed(2, 2,
               [](AbilityBoardTest& t) { t.Rebuild(t.BoardText("?????\n?x???\n?????\n?????\n?????\n")); }),
         3, 3, 0, "at once"},
        {"breakrandom", "anywhere, 25 tiles", aimed(0, 0), 20, 20, 0, "at once"},
        {"noair", "air gauge", unaimed(), 0, 0, 0, "to the end of the dive"},
        {"lessair", "air gauge", unaimed(), 0, 0, 0, "30 s"},
        {"lessair2", "air gauge", unaimed(), 0, 0, 0, "30 s"},
        {"air", "air gauge", unaimed(), 0, 0, 60, "at once"},
        {"air2", "air gauge", unaimed(), 0, 0, 120, "at once"},
        {"treasureboost", "treasure chest", unaimed(), 0, 0, 0, "60 s"},
        {"treasureboost2", "treasure chest", unaimed(), 0, 0, 0, "120 s"},
        {"haltfreeze", "any board tile", aimed(0, 0, ice), 0, 0, 0, "60 s"},
        {"haltfreeze2", "any board tile", aimed(0, 0, ice), 0, 0, 0, "to the end of the dive"},
        {"breakfreeze", "tile (2,2), ice left and right", aimed(2, 2, ice), 2, 2, 0, "at once"},
        {"rotateboost", "rotation gauge", unaimed(), 0, 0, 0, "60 s"},
        {"rotateboost2", "rotation gauge", unaimed(), 0, 0, 0, "80 s"},
        {"skiplevel", "level gauge", unaimed(), 0, 0, 0, "at once"},
        {"breakallchains", "any board tile, chain and double chain", aimed(0, 0, chains), 0, 2, 0, "at once"},
    };
    // Stops the test before anything is fired if an item was added without a row. Only the number
    // of rows is compared, so each key must appear once for the table to cover all items.
    ASSERT_EQ(rows.size(), size_t(ZAbilityManager::kItemCount));

    std::printf("| ability | target | listed | changed | air added | lasts |\n|---|---|---|---|---|---|\n");
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.key);
        // An ability such as noair runs to the end of the dive and would still be in the running
        // list for the next rows.
        manager->StopAllAbilities();
        // Zeroed so that the check below sees the air of this row alone.
        dive.airAdded = 0.0f;
        ZAbility* ability = ArmFromBelt(row.key);
        ASSERT_NE(ability, nullptr);
        // Read before the firing, because a used one-shot instance goes back to its factory and
        // should not be asked afterwards.
        const int id = ability->GetId();
        const SOutcome o = row.run(*this);
        EXPECT_TRUE(o.fired);
        // Here -1 means that the number is not checked. The breaktype row uses it for both counts.
        if (row.listed >= 0)
        {
            EXPECT_EQ(o.listed, row.listed);
        }
        if (row.changed >= 0)
        {
            EXPECT_EQ(o.changed, row.changed);
        }
        EXPECT_FLOAT_EQ(dive.airAdded, row.air);
        // Used from the belt: one fewer in the inventory, a fresh instance on the button.
        EXPECT_EQ(inventory->GetCount(id), 0);
        // Only the two addresses are compared; the used instance is not touched again.
        EXPECT_NE(belt->GetAbility(), ability);
        // Stays "at once" unless the ability is found running after it fired. The buffer has room
        // for the longest text, "to the end of the dive", which is 22 characters.
        char lasts[32] = "at once";
        if (manager->IsRunning(id))
        {
            // The running list was emptied at the start of the row, so its last entry is the
            // ability just fired.
            const ZAbility* running = manager->GetRunning().back();
            if (running->IsTimed())
                std::snprintf(lasts, sizeof lasts, "%.0f s", double(running->GetDuration()));
            else
                std::snprintf(lasts, sizeof lasts, "to the end of the dive");
        }
        EXPECT_STREQ(lasts, row.lasts);
        std::printf("| %s | %s | %d | %d | %.0f | %s |\n", row.key, row.target, o.listed, o.changed,
                    double(dive.airAdded), lasts);
    }
}

TEST_F(AbilityBoardTest, BreakTileRefusesAnArtifactAndTheItemIsNotUsedWhileBreakTile2TakesIt)
{
    // The x marks an artifact, here in the middle of a 3x3 board.
    Rebuild(Board("???\n?x?\n???\n"));
    ArmFromBelt("breaktile");
    ZAbility* held = belt->GetAbility();
    // A refused shot must cost nothing: the stock stays at 1, the belt keeps the same instance,
    // and that instance is not marked as spent, so it can be used again.
    EXPECT_FALSE(FireAt(At(1, 1)));
    EXPECT_EQ(inventory->GetCount(ZAbilityManager::FindAbilityId("breaktile")), 1);
    EXPECT_EQ(belt->GetAbility(), held);
    EXPECT_FALSE(held->IsSpent());

    ArmFromBelt("breaktile2");
    EXPECT_TRUE(FireAt(At(1, 1)));
    // The order counts in this comparison: the clicked tile first, then its neighbour in the next
    // row.
    EXPECT_EQ(listed, (ZTileList{At(1, 1), At(1, 2)}));
}

TEST_F(AbilityBoardTest, BreakTileSoundsMetalOnChainsAndTreasureAndSoftAgainAfterAReset)
{
    // Sounds live for the whole run, as the game's do.
    static ZSound* const metal = []
    {
        // Nothing but the name ties this object to the ability, so the string must match the one
        // the ability looks for.
        auto* s = new ZSound();
        s->SetName("ability_breaktile_metal");
        return s;
    }();
    static ZSound* const soft = []
    {
        auto* s = new ZSound();
        s->SetName("ability_breaktile_soft");
        return s;
    }();
    Square(3);
    At(0, 0)->setKind(kTileChain);
    // The cast relies on factory 0 being the one for breaktile. The instance is used without the
    // manager's arming and firing, so the test has to give it back itself at the end.
    auto* ability = static_cast<ZAbilityBreakTile*>(manager->GetFactory(0)->Create());
    ZTileList out;
    ASSERT_TRUE(ability->Apply(At(0, 0), nullptr, out));
    EXPECT_TRUE(ability->IsMetal());
    EXPECT_EQ(ability->GetSound(), metal);
    // Instances are pooled and used again. Without this step the metal sound of one use would
    // carry over into the next one.
    ability->Reset();
    EXPECT_EQ(ability->GetSound(), soft);
    ASSERT_TRUE(ability->Apply(At(2, 2), nullptr, out));
    EXPECT_EQ(ability->GetSound(), soft);
    manager->GetFactory(0)->Release(ability);
}

TEST_F(AbilityBoardTest, SwapsReachStraightDiagonalAndTwoStepNeighboursOnly)
{
    // One board serves all the cases. Accepted swaps may move tokens, but the tiles stay plain, so
    // the distance between the pair is what decides.
    Square(5);
    struct SCase
    {
        // The three reaches: swap takes a straight neighbour, swap2 also a diagonal one, and swap3
        // a tile two steps away, straight or diagonal. From (2,2), swap2 refuses (4,2), which
        // swap3 takes; from (0,2), swap3 refuses (3,2), three columns off.
        const char* key;
        int c1, r1, c2, r2;
        bool accepted;
    } cases[] = {
        {"swap", 2, 2, 3, 2, true},  {"swap", 2, 2, 3, 3, false},  {"swap", 2, 2, 2, 2, false},
        {"swap2", 2, 2, 3, 3, true}, {"swap2", 2, 2, 4, 2, false}, {"swap3", 2, 2, 4, 2, true},
        {"swap3", 2, 2, 4, 4, true}, {"swap3", 0, 2, 3, 2, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.c2) + "," + std::to_string(c.r2));
        ArmFromBelt(c.key);
        EXPECT_EQ(SwapWith(At(c.c1, c.r1), At(c.c2, c.r2)), c.accepted);
        // Puts down whatever a refused pair leaves armed, so that the next case starts with
        // nothing in hand.
        manager->DisarmAbility();
    }
}

TEST_F(AbilityBoardTest, TheSwapIsTwoStepsAndRefusesChainedFrozenAndBlockTiles)
{
    Square(4);
    ArmFromBelt("swap");
    // Remembered so the checks can tell that the same instance is still armed after the first
    // pick.
    ZAbility* swap = manager->GetArmedAbility();
    // Step one: the first tile is picked and the ability stays armed for the second.
    ASSERT_TRUE(manager->SelectTarget(At(1, 1)));
    EXPECT_EQ(manager->GetArmedAbility(), swap);
    ZTileList preview;
    // With a first tile and no second, the preview shows the tile itself and then its neighbours
    // left, up, right and down. The tile (1,1) is inside the 4x4 board, so all four exist.
    swap->Preview(At(1, 1), nullptr, preview);
    EXPECT_EQ(preview, (ZTileList{At(1, 1), At(0, 1), At(1, 0), At(2, 1), At(1, 2)}));
    // Step two: the pair.
    ZToken* a = At(1, 1)->getToken();
    ZToken* b = At(2, 1)->getToken();
    ZTileList out;
    ASSERT_TRUE(manager->TrySwapWithAbility(At(1, 1), At(2, 1), out));
    // Completing the pair ends the use, so nothing is armed any more.
    EXPECT_EQ(manager->GetArmedAbility(), nullptr);
    EXPECT_EQ(At(1, 1)->getToken(), a) << "the board moves the tokens, not the ability";
    (void)b;

    for (int32_t kind : {kTileChain, kTileDoubleChain, kTileFreeze, kTileBlock})
    {
        SCOPED_TRACE(kind);
        // A new board for each kind, so that the tile changed in the last pass is plain again.
        Square(4);
        At(2, 1)->setKind(kind);
        ArmFromBelt("swap");
        // Picking it first disarms at once; as the second tile it is refused.
        EXPECT_FALSE(manager->SelectTarget(At(2, 1)));
        EXPECT_EQ(manager->GetArmedAbility(), nullptr);
        // Armed again because the refused first pick has just disarmed it. This time the tile
        // comes second, after a plain one.
        ArmFromBelt("swap");
        EXPECT_FALSE(SwapWith(At(1, 1), At(2, 1)));
        manager->DisarmAbility();
    }
}

// The swaps move what the tile's own rule lets move: a fixed tile (popping, or of a kind that
// holds its token) is refused as the first tile and as the second, every other one taken.
TEST_F(AbilityBoardTest, EverySwapTakesATileExactlyWhenTheTileIsNotFixed)
{
    // Seven kinds at rest, then a plain tile that is popping, which shows that the state alone can
    // fix a tile.
    const struct
    {
        int32_t kind;
        int32_t state;
    } tiles[] = {
        {kTilePlain, kTileIdle},  {kTileSoftBlock, kTileIdle}, {kTileHardBlock, kTileIdle},
        {kTileBlock, kTileIdle},  {kTileChain, kTileIdle},     {kTileDoubleChain, kTileIdle},
        {kTileFreeze, kTileIdle}, {kTilePlain, kTilePopping},
    };
    for (const char* key : {"swap", "swap2", "swap3"})
    {
        for (const auto& t : tiles)
        {
            SCOPED_TRACE(std::string(key) + " kind " + std::to_string(t.kind) + " state " +
                         std::to_string(t.state));
            Square(4);
            ZTile* odd = At(2, 1);
            odd->setKind(t.kind);
            odd->setState(t.state);
            // Asked only after kind and state are both set. The expected answer comes from the
            // tile, not from a list here, so a changed rule in isFixed is followed by this test
            // while the swaps must keep up with it.
            const bool movable = !odd->isFixed();
            ZAbility* swap = ArmFromBelt(key);
            EXPECT_EQ(swap->CanTarget(odd), movable);
            ZTileList preview;
            swap->Preview(At(1, 1), nullptr, preview);
            // The tile is a straight neighbour of (1,1), which all three swaps reach, so only its
            // being fixed can keep it out. A count of 1 also rules out its being listed twice.
            EXPECT_EQ(std::count(preview.begin(), preview.end(), odd), movable ? 1 : 0);
            ZTileList out;
            // Apply is called on the ability directly, so both orders can be tried on one armed
            // instance.
            EXPECT_EQ(swap->Apply(At(1, 1), odd, out), movable) << "as the second tile";
            EXPECT_EQ(swap->Apply(odd, At(1, 1), out), movable) << "as the first tile";
            manager->DisarmAbility();
            // Ends the popping before the board is rebuilt by the next pass or torn down.
            odd->setState(kTileIdle);
        }
    }
}

TEST_F(AbilityBoardTest, BoardWideAbilitiesLightTheEdgesWhenArmedAndFireOnAnyClick)
{
    Square(4);
    At(1, 1)->setKind(kTileChain);
    At(2, 2)->setKind(kTileDoubleChain);
    ArmFromBelt("breakallchains");
    EXPECT_TRUE(dive.highlighted);
    // Arming another ability takes the highlight away: the first one is disarmed.
    ArmFromBelt("breaktile");
    EXPECT_FALSE(dive.highlighted);
    ArmFromBelt("breakallchains");
    EXPECT_TRUE(dive.highlighted);
    // Any click on the board fires it at once, whatever the tile.
    EXPECT_TRUE(FireAt(At(3, 0)));
    EXPECT_FALSE(dive.highlighted);
    // The chain counts one break and the double chain two, 1 + 2 = 3, although only two tiles
    // change.
    EXPECT_EQ(dive.chainBreaks, 3);
    ZTileList tiles;
    grid->collectTiles(tiles);
    for (ZTile* t : tiles)
        EXPECT_EQ(t->getKind(), kTilePlain);
}

TEST_F(AbilityBoardTest, BoardWideChoicesReachEveryTile)
{
    // Every tile a chain: breaking all chains reaches all sixteen.
    Square(4);
    ZTileList tiles;
    grid->collectTiles(tiles);
    for (ZTile* t : tiles)
        t->setKind(kTileChain);
    ZTileList chains;
    // This call only collects the tiles. They are still chains afterwards, and the next step
    // reuses them with new tokens.
    boardeffects::ListChainsToBreak(*grid, chains);
    EXPECT_EQ(chains.size(), 16u);
    // Every token of one type, wherever it stands.
    for (ZTile* t : tiles)
        Put(t, 2);
    ZTileList sameType;
    boardeffects::CollectTokensOfType(*grid, 2, sameType);
    EXPECT_EQ(sameType.size(), 16u);
    // The edge glow reaches every edge tile of the board.
    dive.freeze.HighlightEdgeTiles(true, false, host->edgeTiles);
    // Of the sixteen tiles of a 4x4 board the inner four have no outer side, which leaves 16 - 4 =
    // 12.
    EXPECT_EQ(host->edgeTiles.size(), 12u);
    for (ZTile* t : host->edgeTiles)
        EXPECT_TRUE(t->isEdgeGlowOn());
    dive.freeze.HighlightEdgeTiles(false, false, host->edgeTiles);
    for (ZTile* t : host->edgeTiles)
        EXPECT_FALSE(t->isEdgeGlowOn());
}

TEST_F(AbilityBoardTest, RandomBreakTakesTwentyOfMoreAndNoneOfFewerButTheFallbackTakesAll)
{
    Square(4);
    ArmFromBelt("breakrandom");
    // The shot itself succeeds although it finds too few tiles, so success alone does not mean
    // that something breaks.
    ASSERT_TRUE(FireAt(At(0, 0)));
    EXPECT_TRUE(listed.empty()) << "sixteen tiles are too few for the item";

    Square(4);
    ZTileList fallback;
    // Fires without an item from the belt and without arming. Unlike the item it accepts sixteen
    // tiles, and it leaves nothing armed.
    EXPECT_TRUE(manager->FireFallbackAbility(fallback));
    EXPECT_EQ(fallback.size(), 16u);
    EXPECT_EQ(manager->GetArmedAbility(), nullptr);

    // 21 candidates (one of 22 tiles holds an artifact): twenty of them, each once.
    Rebuild(Board("?????\n?????\n?????\n?????\n?x\n"));
    // Four full rows and a row of two make 22 tiles. Taking out the artifact leaves 21, just one
    // more than the limit, so one candidate has to be left over.
    ZTileList out;
    boardeffects::ChooseRandomBreak(*grid, false, out);
    EXPECT_EQ(out.size(), 20u);
    for (ZTile* t : out)
    {
        EXPECT_EQ(std::count(out.begin(), out.end(), t), 1);
        EXPECT_NE(t->getToken()->getType(), kArtifactTokenType);
    }
}

TEST_F(AbilityBoardTest, BreakMetalAndBreakFreezeFailWithNothingToBreak)
{
    Square(3);
    // With no chain or ice on the board these abilities have nothing to list, and the shot is
    // refused instead of being spent on an empty result.
    ArmFromBelt("breakmetal");
    EXPECT_FALSE(FireAt(At(1, 1)));
    ArmFromBelt("breakfreeze");
    EXPECT_FALSE(FireAt(At(1, 1)));
    // The ice is on the clicked tile itself this time, so the target counts as well as its
    // neighbours.
    At(1, 1)->setKind(kTileFreeze);
    ArmFromBelt("breakfreeze");
    EXPECT_TRUE(FireAt(At(1, 1)));
    EXPECT_EQ(listed, ZTileList{At(1, 1)});
    EXPECT_EQ(At(1, 1)->getKind(), kTilePlain);
}

TEST_F(AbilityBoardTest, TilesBehindArtifactsFollowTheFallDirection)
{
    Rebuild(Board("???\n?x?\n???\n"));
    ZTileList out;
    boardeffects::CollectTilesBehindArtifacts(*grid, out);
    EXPECT_EQ(out, ZTileList{At(1, 2)});
    // Emptied before each call so that the comparison sees the tiles of one rotation only.
    out.clear();
    // The tiles keep their columns and rows when the board turns; only the direction of the fall
    // changes. Behind (1,1) lies (1,2) at rotation 0, (1,0) at rotation 2 and (2,1) at rotation 1.
    grid->setRotation(2);
    boardeffects::CollectTilesBehindArtifacts(*grid, out);
    EXPECT_EQ(out, ZTileList{At(1, 0)});
    out.clear();
    grid->setRotation(1);
    boardeffects::CollectTilesBehindArtifacts(*grid, out);
    EXPECT_EQ(out, ZTileList{At(2, 1)});
    // Puts the board upright again before the fixture takes it down.
    grid->setRotation(0);
}
