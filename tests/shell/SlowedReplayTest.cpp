// A recorded session replays to the same pictures however the machine's time is shared out: one
// game's resource loader waits before every load, as on a machine whose disk and processors are
// busy, while the other game's frames each wait after they are drawn, as on a machine whose
// drawing is slow. Under the fixed step the frame clock alone says what is on the screen, so the
// splash, the main menu, the chart, the level's card, the story, the crew screen and the board
// must come out the same to the pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/shell/MapSession.h"

using namespace shelltest;

namespace
{
// The campaign's start up to the first board's opening swaps, a picture on each screen.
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
    session.Shot(); // the chart: the palms, the boat and its ring, the dive button's glow
    mapsession::ReachFirstBoard(session);
    divesession::PlayTheOpeningSwaps(session);
    session.Shot();                  // the board after two swaps: the sea behind it, the air gauge
    session.Session().Key(27, 0x01); // Escape: the pause menu
    session.Idle(1.0f);
    session.Shot();
    session.Session().Click({400, 420}); // main menu, and yes
    session.Idle(1.0f);
    session.Session().Click({300, 358});
    session.Idle(4.0f);
    session.Session().Key(27, 0x01); // Escape on the main menu leaves the game
    session.Idle(2.0f);
    return true;
}
} // namespace

TEST(SlowedReplay, ASlowLoaderAndSlowFramesShowTheSamePictures)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const std::string args = std::string("play --engine.fixedstep=") + divesession::kStepText +
                             " --engine.randomseed=7 --engine.render.system=renderopengl";
    const std::string each[2] = {args + " --engine.loaddelay=25", args + " --engine.framedelay=12"};
    SReplay runs[2];
    ASSERT_TRUE(ReplayEach(WriteStartSession, each, 840, runs));
    ASSERT_EQ(runs[0].code, 0) << runs[0].out;
    ASSERT_EQ(runs[1].code, 0) << runs[1].out;
    ExpectPictures(runs[0], 10);
    ExpectPictures(runs[1], 10);
    if (HasFatalFailure())
        return;
    for (size_t i = 0; i < runs[0].shots.size(); ++i)
        EXPECT_TRUE(SamePicture(runs[1].shots[i], runs[0].shots[i]))
            << "picture " << i + 1 << " differs between the slow loader and the slow frames";
    EXPECT_EQ(runs[1].profile, runs[0].profile);
}
