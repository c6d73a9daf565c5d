// A turned board as the player sees it: the creatures stand upright and the exit arrows point out
// of the board in the matrices the renderer draws them with, during and after each turn; a dive
// left or ended with the board turned hands the next level a board that falls down again; and an
// artifact still flying to the bar when the air runs out counts for the result.
#include <cmath>
#include <string>

#include "engine/controllers/ZProgressBar.h"
#include "engine/core/ZMath.h"
#include "engine/ui/ZButton2D.h"
#include "tests/dive/HudTestSupport.h"
#include "tests/dive/board/DiveTestSupport.h"
#include "tests/support/BoardPeek.h"

using hudtest::ShellSetting;

namespace
{
// The turn on screen of a drawn matrix's x axis (radians).
float DrawnTurn(const _M44& m)
{
    return std::atan2(m.m[0][1], m.m[0][0]);
}

// a - b wrapped into [-pi, pi].
float AngleBetween(float a, float b)
{
    return std::remainder(a - b, 2.0f * kPi);
}

// The dive in the game's own HUD, whose top bar holds the rotate buttons.
class BoardTurnTest : public hudtest::HudTest
{
protected:
    // The turn the renderer gives a token that stands upright (the camera's own).
    float upright = 0.0f;

    bool TakeUpright()
    {
        _M44 m;
        if (qvtest::BoardPeek(board).activeTokens().empty() ||
            !DrawnMatrix(qvtest::BoardPeek(board).activeTokens()[0], m))
            return false;
        upright = DrawnTurn(m);
        return true;
    }
    void ExpectCreaturesUpright(const char* when)
    {
        int drawn = 0;
        for (ZToken* token : qvtest::BoardPeek(board).activeTokens())
        {
            _M44 m;
            if (!DrawnMatrix(token, m))
                continue;
            ++drawn;
            EXPECT_NEAR(AngleBetween(DrawnTurn(m), upright), 0.0f, 1e-3f)
                << when << ": token of type " << token->getType() << " drawn turned";
        }
        EXPECT_GT(drawn, 0) << when;
    }
    // Every drawn exit arrow points from its tile's centre outwards, through its side.
    void ExpectArrowsPointOut(const char* when)
    {
        int drawn = 0;
        for (ZTile* tile : qvtest::BoardPeek(board).exitTiles())
        {
            const V3 centre = ZGeom::WorldPositionOf(tile);
            for (int32_t d = 0; d < 4; ++d)
            {
                ZGameSprite* arrow = tile->getExitSprite(d);
                _M44 m;
                if (!tile->hasExit(d) || !arrow || !DrawnMatrix(arrow, m))
                    continue;
                ++drawn;
                const V3 at = ZGeom::WorldPositionOf(arrow);
                const float outwards = std::atan2(at.y - centre.y, at.x - centre.x);
                EXPECT_NEAR(AngleBetween(DrawnTurn(m) - upright, outwards), 0.0f, 1e-2f)
                    << when << ": arrow " << d << " of " << tile->GetName();
            }
        }
        EXPECT_GT(drawn, 0) << when;
    }
    // A click on a rotate button of the top bar (0 left, 1 right); true when the board turns.
    bool ClickRotate(int which)
    {
        ZButton2D* button = dive->GetRotateButton(which);
        if (!button)
            return false;
        ClickNode(button);
        return board->isRotating();
    }
    void FinishTurn()
    {
        for (int i = 0; i < 500 && board->isRotating(); ++i)
            Frames(1);
        Frames(1);
    }
};
} // namespace

TEST_F(BoardTurnTest, TurnedCreaturesStandUprightAndExitArrowsPointOutOfTheBoard)
{
    ShellSetting<bool> rotation("profile.rotation", true);
    ASSERT_TRUE(Start("exit"));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(TakeUpright());
    ExpectCreaturesUpright("before any turn");
    ExpectArrowsPointOut("before any turn");

    ASSERT_TRUE(ClickRotate(1)) << "the right rotate button turns the board";
    Run(ZInGame::BoardRotationSeconds(0) / 2.0);
    ASSERT_TRUE(board->isRotating());
    ExpectCreaturesUpright("half way through the first turn");
    ExpectArrowsPointOut("half way through the first turn");
    FinishTurn();
    ASSERT_EQ(qvtest::BoardPeek(board).orientationIndex(), 1);
    ASSERT_TRUE(Settle());
    ExpectCreaturesUpright("after one turn");
    ExpectArrowsPointOut("after one turn");

    dive->ChargeRotationNow();
    Frames(2);
    ASSERT_TRUE(ClickRotate(1)) << "the charged button turns the board again";
    FinishTurn();
    ASSERT_EQ(qvtest::BoardPeek(board).orientationIndex(), 2);
    ASSERT_TRUE(Settle());
    ExpectCreaturesUpright("after two turns");
    ExpectArrowsPointOut("after two turns");

    dive->ChargeRotationNow();
    Frames(2);
    ASSERT_TRUE(ClickRotate(0)) << "and back";
    FinishTurn();
    ASSERT_EQ(qvtest::BoardPeek(board).orientationIndex(), 1);
    ASSERT_TRUE(Settle());
    ExpectCreaturesUpright("after turning back");
    ExpectArrowsPointOut("after turning back");
}

TEST_F(BoardTurnTest, TheLevelAfterATurnedDiveFallsDownAndDeliversThroughTheBottom)
{
    // The next level comes after the dive was left for another screen, or straight after it.
    for (const bool leave : {true, false})
    {
        SCOPED_TRACE(leave ? "left for another screen" : "next level at once");
        ShellSetting<bool> rotation("profile.rotation", true);
        ASSERT_TRUE(Start("swap3"));
        ASSERT_TRUE(ClickRotate(1));
        FinishTurn();
        ASSERT_EQ(qvtest::BoardPeek(board).orientationIndex(), 1);
        if (leave)
        {
            ZGame::GotoState(&screen);
            Frames(3);
            ZGame::GotoState(dive);
            Frames(3);
        }

        ASSERT_TRUE(Start("exit"));
        EXPECT_EQ(GetGravityDirection(), kDirDown);
        ZTile* bottom = Tile(0, 3);
        EXPECT_TRUE(bottom->isExitLit()) << "the bottom row's exits are open";
        ASSERT_EQ(qvtest::BoardPeek(board).artifactTokens().size(), 1u);
        // The swap lines up three in the artifact's column: it drops to the bottom row and leaves.
        Drag(bottom, 25.0f, 0.0f);
        ASSERT_TRUE(Settle());
        Run(0.5);
        EXPECT_TRUE(qvtest::BoardPeek(board).artifactTokens().empty())
            << "the artifact is stuck on the board";
        EXPECT_TRUE(SoundPlayed("artifact_exit"));
        Run(1.2);
        EXPECT_TRUE(bar->IsSlotFilled(0));
        Frames(3);
    }
}

TEST_F(BoardTurnTest, AnArtifactInFlightWhenTheAirRunsOutCountsForTheResult)
{
    ASSERT_TRUE(Start("exit"));
    Drag(Tile(0, 3), 25.0f, 0.0f);
    for (int i = 0; i < 200 && !SoundPlayed("artifact_exit"); ++i)
        Frames(1);
    ASSERT_TRUE(SoundPlayed("artifact_exit"));
    ASSERT_FALSE(bar->IsSlotFilled(0)) << "the artifact flies for a second";
    dive->GetAirTimer()->AddTime(-1.0e6);
    Run(2.5);
    EXPECT_TRUE(bar->IsSlotFilled(0));
    EXPECT_FALSE(dive->IsLost()) << "the delivered artifact reaches the level's threshold";
    ASSERT_EQ(shell.results.size(), 1u) << "the dive finishes once";
    EXPECT_EQ(shell.results[0].artifacts, 1);
    EXPECT_EQ(shell.results[0].medal, 3) << "one artifact is every threshold of this level";
}
