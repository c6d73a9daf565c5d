// The board's tips as the player meets them in play: the level's own two tips open at the start
// and close after a second and after 25 seconds of play; after ten seconds an artifact stuck
// beside a closed side exit gets "rotatetoexit" once per profile; a token that keeps an artifact
// from an open exit gets "breaktoexit" while the crew has a full charge to break it, once a level
// and at most five times a profile.
#include <string>

#include "engine/resource/ZStringTable.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/dive/ZDiveSettings.h"
#include "tests/dive/HudTestSupport.h"
#include "tests/dive/board/DiveTestSupport.h"
#include "tests/support/BoardPeek.h"
#include "tests/support/ScopedSetting.h"

using hudtest::ShellSetting;

namespace
{
// The crew's answer to the board: a member whose red charge is full (slot 0), or none.
class ChargedCrew : public divetest::DiveHostOverride
{
public:
    int GetFullBreakCharge(ZNode** button) override
    {
        if (button)
            *button = nullptr;
        return full ? 0 : -1;
    }
    bool full = true;
};

class BoardTipsTest : public divetest::DiveTest
{
protected:
    void SetUp() override
    {
        DiveTest::SetUp();
        tips = ZToolTipManager::GetInstance();
        ZStringTable* strings = ZStringTable::GetInstance();
        for (const char* name : {"firsttip", "secondtip", "rotatetoexit", "breaktoexit"})
        {
            for (const char* part : {"title", "text"})
            {
                const std::string key = std::string("tip.") + name + "." + part;
                strings->Add(key.c_str(), name, std::char_traits<char>::length(name));
            }
        }
    }
    void TearDown() override
    {
        RemoveDiveHost(&crew);
        ZToolTipManager::DestroyInstance();
        DiveTest::TearDown();
    }
    // Whether the board asked for the tip: it is on screen, or waits behind the one that is.
    bool Asked(const char* name) const
    {
        const ZNameId key(name);
        if (tips->IsOpen() && tips->GetOpenRecord().key == key)
            return true;
        for (const ZToolTipRecord& record : tips->GetQueue())
        {
            if (record.key == key)
                return true;
        }
        return false;
    }
    // The asked tip's record points at the node.
    bool PointsAt(const char* name, ZNode* node) const
    {
        const ZNameId key(name);
        if (tips->IsOpen() && tips->GetOpenRecord().key == key)
            return tips->GetOpenRecord().HasNode(node);
        for (const ZToolTipRecord& record : tips->GetQueue())
        {
            if (record.key == key)
                return record.HasNode(node);
        }
        return false;
    }
    // Plays until the board asks for the tip (at most `limit` seconds); false when it never did.
    bool PlayUntilAsked(const char* name, double limit)
    {
        for (double t = 0.0; t < limit && !Asked(name); t += 0.02)
            Frames(1);
        return Asked(name);
    }
    // Forgets every tip asked so far.
    void FreshTips()
    {
        ZToolTipManager::DestroyInstance();
        tips = ZToolTipManager::GetInstance();
    }

    ZToolTipManager* tips = nullptr;
    ChargedCrew crew;
};
} // namespace

TEST_F(BoardTipsTest, TheLevelsTipsOpenAtTheStartAndCloseInTheirTime)
{
    ScopedSetting sideways(g_tipSidewaysExit, true);
    ASSERT_TRUE(Start("sideexit"));
    EXPECT_EQ(qvtest::BoardPeek(board).levelTip(), "firsttip");
    EXPECT_EQ(qvtest::BoardPeek(board).levelTip2(), "secondtip");
    Run(1.5);
    EXPECT_TRUE(qvtest::BoardPeek(board).levelTip().empty()) << "the first tip closes after a second of play";
    EXPECT_EQ(qvtest::BoardPeek(board).levelTip2(), "secondtip");
    Run(25.0);
    EXPECT_TRUE(qvtest::BoardPeek(board).levelTip2().empty()) << "the second closes after 25 seconds";
}

TEST_F(BoardTipsTest, AnArtifactBesideAClosedSideExitGetsTheTurnTipOncePerProfile)
{
    ShellSetting<bool> rotation("profile.rotation", true);
    ScopedSetting sideways(g_tipSidewaysExit, false);
    ScopedSetting oneTile(g_tipOneTileLeft, 5);
    ASSERT_TRUE(Start("sideexit"));
    ASSERT_EQ(qvtest::BoardPeek(board).artifactTokens().size(), 1u);
    ZToken* stuck = qvtest::BoardPeek(board).artifactTokens()[0];
    ASSERT_EQ(board->findSidewaysStuckArtifact(), stuck);
    // Nothing in the first ten seconds; then within a check period.
    Run(9.0);
    EXPECT_FALSE(Asked("rotatetoexit"));
    ASSERT_TRUE(PlayUntilAsked("rotatetoexit", 6.0));
    EXPECT_TRUE(PointsAt("rotatetoexit", stuck));
    EXPECT_TRUE(g_tipSidewaysExit.GetValue());

    // The next level's stuck artifact gets no second one.
    FreshTips();
    ASSERT_TRUE(Start("sideexit"));
    EXPECT_FALSE(PlayUntilAsked("rotatetoexit", 20.0));
}

TEST_F(BoardTipsTest, ATokenBetweenAnArtifactAndAnOpenExitGetsTheBreakTipWhileTheCrewIsCharged)
{
    SetDiveHost(&crew);
    ScopedSetting sideways(g_tipSidewaysExit, true);
    struct Case
    {
        const char* what;
        bool full;
        int32_t shownBefore;
        bool opens;
    };
    const Case cases[] = {
        {"a full charge", true, 0, true},
        {"the fifth time", true, 4, true},
        {"shown five times already", true, 5, false},
        {"no full charge", false, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScopedSetting oneTile(g_tipOneTileLeft, c.shownBefore);
        crew.full = c.full;
        FreshTips();
        ASSERT_TRUE(Start("blocked"));
        ZToken* blocking = Tile(0, 2)->getToken();
        ASSERT_TRUE(Tile(0, 2)->isExitLit());
        EXPECT_EQ(board->findBlockingToken(nullptr) != nullptr, c.full);
        EXPECT_EQ(PlayUntilAsked("breaktoexit", 16.0), c.opens);
        if (!c.opens)
        {
            EXPECT_EQ(g_tipOneTileLeft.GetValue(), c.shownBefore);
            continue;
        }
        EXPECT_TRUE(PointsAt("breaktoexit", blocking));
        EXPECT_EQ(g_tipOneTileLeft.GetValue(), c.shownBefore + 1);
        // Once a level.
        FreshTips();
        EXPECT_FALSE(PlayUntilAsked("breaktoexit", 10.0));
        EXPECT_EQ(g_tipOneTileLeft.GetValue(), c.shownBefore + 1);
    }
}
