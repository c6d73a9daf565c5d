// A recorded session replays to the same pictures however the machine's time is shared out: one
// game's resource loader waits before every load, as on a machine whose disk and processors are
// busy, while the other game's frames each wait after they are drawn, as on a machine whose
// drawing is slow. Under the fixed step the frame clock alone says what is on the screen, so the
// splash with its load progress, the name entry, the main menu and the chart must come out the
// same to the pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/shell/MapSession.h"

using namespace shelltest;

namespace
{
// The campaign's start: the splash while the game loads, the name entry, the main menu, the opening
// story and the crew screen passed, the chart, and back over the chart's menu to the main menu,
// which the game is left from; a picture on each but the story's and the crew's.
bool WriteStartSession(const std::string& path)
{
    divesession::DiveWriter session(path);
    if (!session.Ok())
        return false;
    session.Idle(1.5f);
    session.Shot(); // the splash, loading
    session.Idle(6.5f);
    session.Shot(); // the name entry over the main menu
    for (char c : std::string("Ann"))
        session.Session().Key(c, 0x1E);
    session.Idle(0.25f);
    session.Session().Key(13, 0x1C);
    session.Idle(1.5f);
    session.Shot(); // the main menu, its living background
    session.Session().Click(mapsession::kMenuPlay);
    session.Idle(3.0f);
    mapsession::PassTheOpening(session); // the opening story and crew screen come first
    session.Shot(); // the chart: the palms, the boat and its ring, the dive button's glow
    session.Idle(2.0f);
    session.Shot(); // the chart two seconds on
    session.Session().Click(mapsession::kMapMenu);
    session.Idle(4.0f);
    session.Shot();                  // the main menu again
    session.Session().Key(27, 0x01); // Escape on the main menu leaves the game
    session.Idle(2.0f);
    return true;
}
} // namespace

TEST(SlowedReplay, ASlowLoaderAndSlowFramesShowTheSamePictures)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Comparing replays is the optimised build's work, as for the other recorded sessions; the
    // sanitizers watch a loader that hands pictures back late in RealClockStart.
    GTEST_SKIP() << "compares replays in the optimised build";
#endif
    const std::string args = std::string("play --engine.fixedstep=") + divesession::kStepText +
                             " --engine.randomseed=7 --engine.render.system=renderopengl";
    const std::string each[2] = {args + " --engine.loaddelay=25", args + " --engine.framedelay=12"};
    SReplay runs[2];
    ASSERT_TRUE(ReplayEach(WriteStartSession, each, runs));
    ASSERT_EQ(runs[0].code, 0) << runs[0].out;
    ASSERT_EQ(runs[1].code, 0) << runs[1].out;
    ExpectPictures(runs[0], 6);
    ExpectPictures(runs[1], 6);
    if (HasFatalFailure())
        return;
    ExpectSamePictures(runs, "between the slow loader and the slow frames");
    EXPECT_EQ(runs[1].profile, runs[0].profile);
}
