// The whole-game tests' runner on real hangs of the real game: a replay whose game is stopped
// (SIGSTOP: it draws, reads and writes nothing more) and a replay that outlives its recorded frames
// (waiting on the name entry for keys that never come) are both ended as hung within the runner's
// limit, whatever their running time, and say why.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/shell/SessionSupport.h"

using namespace shelltest;

namespace
{
// Short, so the test is: a busy machine's slowest frame is far shorter than a hang anyway.
constexpr int kStall = 15;

// A replay of `seconds` of recorded frames in which the player does nothing.
fs::path IdleReplay(float seconds)
{
    const fs::path home = MakeHome();
    fs::create_directories(home / "Brannoch" / "quorvane" / "sessions");
    SessionWriter session(SessionFile(home.string()));
    if (!session.Ok())
        return {};
    session.Idle(int(seconds * 80.0f));
    return home;
}

const char* const kArgs = "play --engine.fixedstep=0.0125 --engine.randomseed=7";
} // namespace

TEST(GameRunner, AGameThatStopsDrawingOrOutlivesItsSessionIsEndedWithinItsLimit)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    using Clock = std::chrono::steady_clock;

    // Stopped once its main menu is up, with ten minutes of recorded frames still to play.
    const fs::path stopped = IdleReplay(600.0f);
    // Ten seconds of recorded frames: the game goes on without them on the name entry.
    const fs::path astray = IdleReplay(10.0f);
    ASSERT_FALSE(stopped.empty());
    ASSERT_FALSE(astray.empty());

    qvtest::SGameRun astrayRun;
    std::thread second(
        [&]
        {
            qvtest::GameProcess game(GameCommand(astray.string(), kArgs), SessionFile(astray.string()));
            astrayRun = game.Wait(kStall);
        });

    qvtest::GameProcess game(GameCommand(stopped.string(), kArgs), SessionFile(stopped.string()));
    bool menu = false;
    while (!menu && kill(game.Pid(), 0) == 0)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        menu = Slurp(stopped / "out.txt").find("Main menu: shown") != std::string::npos;
    }
    const Clock::time_point stop = Clock::now();
    if (menu)
        kill(game.Pid(), SIGSTOP);
    const qvtest::SGameRun stoppedRun = game.Wait(kStall);
    const double afterStop = std::chrono::duration<double>(Clock::now() - stop).count();
    second.join();

    ASSERT_TRUE(menu) << Slurp(stopped / "out.txt");
    EXPECT_TRUE(stoppedRun.stalled) << qvtest::Describe(stoppedRun);
    EXPECT_NE(stoppedRun.why.find("read and wrote nothing"), std::string::npos) << stoppedRun.why;
    EXPECT_GE(afterStop, kStall);
    EXPECT_LT(stoppedRun.hungSeconds, kStall + 5.0) << "ended as hung well after its limit";
    // Killed, a large process may take a while to go on a busy machine.
    EXPECT_LT(afterStop, kStall + 90.0);

    EXPECT_TRUE(astrayRun.stalled) << qvtest::Describe(astrayRun) << "\n" << Slurp(astray / "out.txt");
    EXPECT_NE(astrayRun.why.find("after playing the last recorded frame"), std::string::npos)
        << astrayRun.why;
    EXPECT_GE(astrayRun.hungSeconds, kStall);
    EXPECT_LT(astrayRun.hungSeconds, kStall + 5.0);
    EXPECT_NE(Slurp(astray / "out.txt").find("Name entry: shown"), std::string::npos)
        << "the game was still drawing its screen when it was ended";

    if (!std::getenv("QV_KEEP_E2E"))
    {
        fs::remove_all(stopped);
        fs::remove_all(astray);
    }
}
