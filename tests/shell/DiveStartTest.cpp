// A dive's start on the real clock, in the real game: the test board starts by name, its pictures
// load on the resource loader thread while the board fades in and the belt gets its tools' icons, a
// picture is taken with Print Screen while the loads go on, and the game is left through the pause
// menu. Without the fixed step the loader is not held for the frames, so its work overlaps theirs
// as a player's does; in the ThreadSanitizer build (QV_TSAN=1 ./test.sh) any access the two threads
// make to one value without ordering them is reported, and a report fails the game's exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/shell/DiveSession.h"

namespace fs = std::filesystem;

using namespace shelltest;

TEST(DiveStart, TheBeltFillsWhileThePicturesLoadAndTheGameEndsCleanly)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const fs::path home = MakeHome();
    const fs::path data = home / "Brannoch" / "quorvane";
    fs::create_directories(data / "sessions");
    {
        divesession::DiveWriter session((data / "sessions" / "session.dat").string());
        ASSERT_TRUE(session.Ok());
        session.Idle(4.5f); // the board fades in while its pictures load; the belt fills
        session.Shot();
        session.Idle(0.5f);
        session.Session().Key(27, 0x01); // Escape: the pause menu
        session.Idle(1.0f);
        divesession::LeaveTheTestBoard(session);
    }
    // The frames run on the real clock, at least as long as the recorded ones, so every step of the
    // session finds its screen ready; the limit only ends a game that went astray.
    const int code = RunGame(home.string(),
                             std::string("play --engine.randomseed=7 --zelk.board=") + divesession::kBoard +
                                 " --engine.render.system=renderopengl",
                             "", 600);
    const std::string out = Slurp(home / "out.txt");
    const std::string shot = Slurp(home / "Quorvane Screenshot 1.png");
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out.find("ThreadSanitizer"), std::string::npos) << out;
    EXPECT_GT(shot.size(), 10000u) << "the dive's picture is missing";
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
}
