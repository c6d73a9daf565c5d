// The sea chart in the real game: a session recorded with the engine's own recorder names a new
// player, goes from the main menu past the opening story and the crew screen the campaign shows
// first onto the chart, opens the first level's card with the chart's dive button, dives from the
// card, wins the dive with real swaps, surfaces, counts the end-of-level screen through, is back
// on the chart and leaves through the chart's menu button. The real executable plays it back twice
// with the fixed-step test settings; both runs must end the dive the same way, take the same
// pictures and save the same profile, and the profile keeps the level's medal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/shell/MapSession.h"

using namespace shelltest;

namespace
{
bool WriteMapSession(const std::string& path)
{
    divesession::DiveWriter session(path);
    if (!session.Ok())
        return false;
    mapsession::StartNewPlayer(session);
    mapsession::ReachFirstBoard(session);
    mapsession::WinFirstLevel(session);
    session.Idle(2.0f);
    session.Session().Click(mapsession::kMapMenu); // the chart's menu button
    session.Idle(4.0f);
    session.Shot();                  // the main menu
    session.Session().Key(27, 0x01); // Escape on the main menu leaves the game
    session.Idle(2.0f);
    return true;
}
} // namespace

TEST(MapEndToEnd, FromTheMainMenuOverTheChartAndTheCardIntoADiveAndBackToTheChart)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    SReplay runs[2];
    const std::string args = std::string("play --engine.fixedstep=") + divesession::kStepText +
                             " --engine.randomseed=7 --engine.render.system=renderopengl";
#ifdef __SANITIZE_ADDRESS__
    // Under the sanitizers one run shows the way is walked without a fault; the optimised build
    // plays it twice and compares, at a fraction of the time.
    ASSERT_TRUE(ReplayOnce(WriteMapSession, args, runs[0]));
#else
    ASSERT_TRUE(ReplayTwice(WriteMapSession, args, runs));
    ASSERT_EQ(runs[1].code, 0) << runs[1].out;
#endif
    ASSERT_EQ(runs[0].code, 0) << runs[0].out;

    // One dive, the campaign's first level, ended with a medal (the level complete at least).
    const std::vector<std::string> dives = LinesStarting(runs[0].out, "Dive: ");
    ASSERT_EQ(dives.size(), 1u) << runs[0].out;
    EXPECT_TRUE(DiveEndedWithAMedal(dives[0], "sand_01")) << dives[0];
    // Back on the main menu from the chart at the end, and no further.
    EXPECT_NE(runs[0].out.find("Main menu: shown"), std::string::npos) << runs[0].out;

    // Pictures: the story, the crew, the chart, the card, the board, the completion, the end of
    // the level, the chart again, the main menu.
    ExpectPictures(runs[0], 9);
    if (HasFatalFailure())
        return;

    // The player's profile keeps the first level's medal.
    const auto levels = runs[0].profile.find("profile_0/levels.xml");
    ASSERT_NE(levels, runs[0].profile.end());
    EXPECT_TRUE(std::regex_search(levels->second, std::regex("<level name=\"sand_01\"[^>]* medal=\"")))
        << levels->second;

#ifndef __SANITIZE_ADDRESS__
    // The replay ends the same way every run.
    EXPECT_EQ(LinesStarting(runs[1].out, "Dive: "), dives);
    EXPECT_EQ(runs[1].profile, runs[0].profile);
    ExpectSamePictures(runs);
#endif
}
