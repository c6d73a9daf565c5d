// The start fill and the refill cascade: where an emptied tile takes its token from, spawning at
// the top with a fixed seed, and breaking tiles.
#include "engine/core/ZRandom.h"
#include "game/dive/model/ZBoardRules.h"
#include "tests/support/BoardModelFixture.h"

using boardtest::BoardModelTest;

namespace
{
// Gives the refill tests their two steps: find a tile, then empty it. Emptying starts the refill
// within the call, so a test can check which tokens are moving before a frame has run; FadeIn and
// then Settle carry the moves through before it reads where the tokens came to rest.
class Refill : public BoardModelTest
{
protected:
    // Column first, then row, with row 0 at the top: in a board of three rows At(0, 2) is the
    // bottom tile.
    ZTile* At(int32_t x, int32_t y) { return grid->tileAt(x, y); }
    // Empties the tile as a pop does and asks for a token.
    void Empty(ZTile* tile)
    {
        // The token has to go first: the release leaves the tile waiting without one, and the
        // request then looks for a source to fill it.
        host->releaseToken(tile->getToken());
        tile->requestFill();
    }
};
} // namespace

TEST_F(Refill, InitialFillStrikesTheNeighboursTypes)
{
    // Up and right hold type 0, down type 1, nothing left: count 2 over free types 2, 3, 4 -> 2 or 3.
    // With left holding type 2 as well: count 1 over free types 3, 4 -> always 3.
    struct Case
    {
        // A digit in the rows is one above the type it places: '1' gives type 0 and '3' gives type
        // 2.
        const char* rows;
        int32_t x, y;
        std::vector<int32_t> allowed;
    };
    const std::vector<Case> cases = {
        {"E1E\nE01\nE2E\n", 1, 1, {2, 3}},
        {"E1E\n301\nE2E\n", 1, 1, {3}},
        {"0\n", 0, 0, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases)
    {
        std::vector<int32_t> seen;
        for (uint32_t seed = 1; seed < 40; ++seed)
        {
            // The board is built anew for each seed, so every choice is made against the same
            // neighbours.
            Build(Board(c.rows));
            ZTile* tile = grid->tileAt(c.x, c.y);
            ASSERT_NE(tile, nullptr);
            // The build may have filled the tile already; the choice has to start from an empty
            // one.
            if (tile->getToken())
                host->releaseToken(tile->getToken());
            // Seeded after the build, so that numbers drawn while building cannot shift the
            // choice.
            RandomSeed(seed);
            tile->chooseInitialToken();
            ASSERT_NE(tile->getToken(), nullptr);
            const int32_t type = tile->getToken()->getType();
            EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), type), c.allowed.end())
                << c.rows << " seed " << seed << " gave " << type;
            // Keeps each type once. As every type seen is also checked to be allowed, equal sizes
            // at the end mean that the two sets are the same.
            if (std::find(seen.begin(), seen.end(), type) == seen.end())
                seen.push_back(type);
        }
        // Every allowed type comes up over the seeds.
        EXPECT_EQ(seen.size(), c.allowed.size()) << c.rows;
    }
}

TEST_F(Refill, AnEmptiedTilePullsFromAboveAndTheTopSpawnsWithTheSeed)
{
    Build(Board("1\n2\n3\n"));
    ZToken* top = At(0, 0)->getToken();
    ZToken* middle = At(0, 1)->getToken();
    RandomSeed(77);
    // One request at the bottom sets the whole column going: middle and top are both moving when
    // the call returns.
    Empty(At(0, 2));
    EXPECT_EQ(middle->getState(), kTokenMoving);
    EXPECT_EQ(At(0, 2)->getState(), kTileIncoming);
    // Only the tile below the emptied one is asked first; the chain fills one step at a time.
    EXPECT_EQ(top->getState(), kTokenMoving);
    FadeIn();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(At(0, 2)->getToken(), middle);
    EXPECT_EQ(At(0, 1)->getToken(), top);
    // Seeding again replays the spawn: its type is the first number after the seed, modulo 5.
    // Another draw between the first seeding and the spawn would break this check.
    RandomSeed(77);
    EXPECT_EQ(At(0, 0)->getToken()->getType(), int32_t(RandomNext() % 5));
    for (int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(At(0, y)->getState(), kTileIdle);
}

TEST_F(Refill, TheSameSeedRefillsTheSameWay)
{
    const std::string rows = "????\n????\n????\n????\n";
    std::vector<std::string> results;
    for (int run = 0; run < 2; ++run)
    {
        Build(Board(rows), "refill");
        FadeIn();
        ASSERT_TRUE(Settle());
        // The seed is set once the board has settled, so it covers the refill alone; the equal
        // start comes from building the same rows under the same name.
        RandomSeed(4242);
        // Empties (0,3), (1,2), (2,1) and (3,0), one tile in each column and row, before anything
        // settles, so the refills run side by side.
        for (int32_t x = 0; x < 4; ++x)
            Empty(At(x, 3 - x));
        ASSERT_TRUE(Settle());
        std::string all;
        for (const std::string& row : Types())
            all += row + "/";
        results.push_back(all);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0].find('_'), std::string::npos);
}

TEST_F(Refill, DiagonalSourcesPreferCreaturesAndNeverBeatTheTileAbove)
{
    auto* record = ZArtifact::Create();
    record->SetProperty(ZNameId("name").Value(), "name", "a");
    record->SetProperty(ZNameId("shorthand").Value(), "shorthand", "D");

    // Up-left holds an artifact, up-right a creature, straight up a chain: the creature comes.
    Build(Board("1C2\n313\n"));
    Put(At(0, 0), kArtifactTokenType)->setArtifact(record);
    ZToken* creature = At(2, 0)->getToken();
    ZToken* artifact = At(0, 0)->getToken();
    Empty(At(1, 1));
    EXPECT_EQ(creature->getState(), kTokenMoving);
    EXPECT_EQ(artifact->getState(), kTokenSettled);

    // With an answering tile above (itself empty, asking further up) no diagonal moves.
    Build(Board("121\n303\n434\n"));
    // This tile is released but not asked to refill, so it is the request from (1,2) below that
    // has to pass through it and move the token at (1,0).
    host->releaseToken(At(1, 1)->getToken());
    ZToken* left = At(0, 1)->getToken();
    ZToken* right = At(2, 1)->getToken();
    Empty(At(1, 2));
    EXPECT_EQ(left->getState(), kTokenSettled);
    EXPECT_EQ(right->getState(), kTokenSettled);
    EXPECT_EQ(At(1, 0)->getToken()->getState(), kTokenMoving);
}

TEST_F(Refill, ATileBelowAHoldingTileStaysWaiting)
{
    // The board is one column wide, so the tile above is the one possible source and no diagonal
    // can step in for it.
    for (const char* rows : {"C\n1\n", "Z\n1\n", "H\n1\n", "L\n1\n"})
    {
        Build(Board(rows));
        const int32_t before = host->tokens.size();
        Empty(At(0, 1));
        EXPECT_EQ(At(0, 1)->getState(), kTileWaiting) << rows;
        EXPECT_EQ(At(0, 1)->getIncomingToken(), nullptr) << rows;
        EXPECT_EQ(host->tokens.size(), before) << rows;
    }
}

TEST_F(Refill, TopTilesSpawnArtifactsWhileBelowBothLimits)
{
    auto* record = ZArtifact::Create();
    record->SetProperty(ZNameId("name").Value(), "name", "a");
    record->SetProperty(ZNameId("shorthand").Value(), "shorthand", "S");
    Build(Board("s\n1\n"));
    // With no artifact on the board and a limit of 1, the first spawn takes an 'S', and the queue
    // goes from two letters to one.
    host->artifactQueue = {'S', 'S'};
    host->limit = 1;
    host->toCollect = 2;
    Empty(At(0, 0));
    ASSERT_NE(At(0, 0)->getIncomingToken(), nullptr);
    EXPECT_EQ(At(0, 0)->getIncomingToken()->getType(), kArtifactTokenType);
    EXPECT_EQ(At(0, 0)->getIncomingToken()->getArtifactId(), uint8_t('S'));
    EXPECT_EQ(host->artifactQueue.size(), 1u);
    FadeIn();
    ASSERT_TRUE(Settle());

    // One artifact stands on the board, the limit is one: the next spawn is a creature.
    Empty(At(0, 1));
    ASSERT_TRUE(Settle());
    // The artifact has dropped to the lower tile and still counts, so 1 on the board meets the
    // limit of 1 and the top spawns a creature, though an 'S' is still queued.
    EXPECT_LT(At(0, 0)->getToken()->getType(), kArtifactTokenType);
}

TEST_F(Refill, ALetterWithoutARecordSpawnsACreature)
{
    Build(Board("s\n1\n"));
    // Both limits leave room for an artifact, so the missing record for 'X' is what turns this
    // spawn into a creature.
    host->artifactQueue = {'X'};
    host->limit = 1;
    host->toCollect = 1;
    Empty(At(0, 0));
    ZToken* spawned = At(0, 0)->getIncomingToken();
    ASSERT_NE(spawned, nullptr);
    EXPECT_LT(spawned->getType(), kArtifactTokenType);
    EXPECT_EQ(spawned->getArtifact(), nullptr);
    EXPECT_EQ(host->artifactQueue.size(), 1u) << "the letter stays queued";
    FadeIn();
    EXPECT_TRUE(Settle());
}

TEST_F(Refill, BreakingStepsKindsDownAndSparesArtifacts)
{
    Build(Board("NZL\n?HM\n", "@complete: xx\n"));
    ZTileList affected;
    At(0, 0)->breakTile(&affected);
    EXPECT_EQ(At(0, 0)->getKind(), kTileSoftBlock);
    At(0, 0)->breakTile(&affected);
    EXPECT_EQ(At(0, 0)->getKind(), kTilePlain);
    // Two breaks of the same tile leave it in the list once.
    EXPECT_EQ(affected.size(), 1u);

    At(1, 0)->breakTile(&affected);
    EXPECT_EQ(At(1, 0)->getKind(), kTileChain);
    At(1, 0)->breakTile(&affected);
    EXPECT_EQ(At(1, 0)->getKind(), kTilePlain);
    EXPECT_EQ(At(1, 0)->getOverlay(), nullptr);
    At(1, 1)->breakTile(&affected);
    EXPECT_EQ(At(1, 1)->getKind(), kTilePlain);
    // Five breaks give three sounds: two from the chained tile and one from the tile at (1,1); the
    // two steps of the first tile add none.
    EXPECT_EQ(host->sounds, (std::vector<std::string>{"tilebreakchain", "tilebreakchain", "tilebreakice"}));

    // Breaking the plain tile next to the 'L' block clears the block too.
    Build(Board("?LL\n???\n"));
    // The list of affected tiles may be null. The clearing reaches the block next to the broken
    // tile and goes no further: the one at (2,0), two columns away, stays.
    At(0, 0)->breakTile(nullptr);
    EXPECT_EQ(At(1, 0)->getKind(), kTilePlain);
    EXPECT_EQ(At(2, 0)->getKind(), kTileBlock);
    EXPECT_EQ(At(0, 0)->getState(), kTileWaiting);

    auto* record = ZArtifact::Create();
    record->SetProperty(ZNameId("name").Value(), "name", "a");
    record->SetProperty(ZNameId("shorthand").Value(), "shorthand", "D");
    Build(Board("C?\n??\n"));
    Put(At(0, 0), kArtifactTokenType)->setArtifact(record);
    // Without the artifact this break would turn the chain into a plain tile, as the second break
    // of (1,0) did above.
    At(0, 0)->breakTile(nullptr);
    EXPECT_EQ(At(0, 0)->getKind(), kTileChain);
}

TEST_F(Refill, SourcesAreAskedStraightUpThenCreaturesThenArtifacts)
{
    auto* record = ZArtifact::Create();
    record->SetProperty(ZNameId("name").Value(), "name", "a");
    record->SetProperty(ZNameId("shorthand").Value(), "shorthand", "D");
    Build(Board("?E?\n???\nE?E\n"));
    struct Case
    {
        const char* what;
        int32_t x, y;
        std::vector<std::pair<int, int>> expected;
    };
    Put(At(0, 0), kArtifactTokenType)->setArtifact(record);
    const std::vector<Case> cases = {
        {"top edge", 0, 0, {}},
        {"diagonals only, the artifact last", 1, 1, {{2, 0}, {0, 0}, {2, 0}}},
        {"straight up first", 1, 2, {{1, 1}, {0, 1}, {2, 1}, {0, 1}, {2, 1}}},
    };
    for (const Case& c : cases)
    {
        // Five is the most these cases need: one straight up, then two diagonals in the creature
        // pass and two in the last pass. That last pass lists creatures too, so for (1,1) the
        // creature at (2,0) comes both before and after the artifact at (0,0).
        ZTile* sources[5];
        const int32_t n = RefillSources(At(c.x, c.y), sources);
        std::vector<std::pair<int, int>> got;
        for (int32_t i = 0; i < n; ++i)
            got.emplace_back(sources[i]->getGridColumn(), sources[i]->getGridRow());
        // The order counts as well as the tiles, and within a pass the left diagonal comes before
        // the right.
        EXPECT_EQ(got, c.expected) << c.what;
    }
}
