// The whole-game tests' runner on real hangs of the real game: a replay whose game is stopped
// (SIGSTOP: it draws, reads and writes nothing more), a replay whose main loop alone stops (its
// music and loader threads read on, so the process as a whole still reads and writes) and a replay
// that outlives its recorded frames (waiting on the name entry for keys that never come) are all
// ended as hung within the runner's limit, whatever their running time, and say why. The time after
// the limit only tells a runner that never ends them from a busy machine. Each game it starts from
// the suite's shared display is on a display of its own, which another game leaving never reaches.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/shell/SessionSupport.h"

using namespace shelltest;

namespace
{
// Short, so the test is: a busy machine's slowest frame is far shorter than a hang anyway.
constexpr int kStall = 15;
// How late after its limit the runner may end a hung game: it looks every quarter second, and a
// busy machine may hold its thread up for a while.
constexpr double kLate = 30.0;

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

// How long every thread of `pid` but its main thread has run, in nanoseconds (the scheduler's own
// count); -1 when it cannot be read.
long long OtherThreadsRunNanoseconds(pid_t pid)
{
    long long sum = 0;
    bool any = false;
    for (const pid_t tid : qvtest::ThreadIds(pid))
    {
        if (tid == pid)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
        long long running = 0;
        if (stat >> running)
            sum += running, any = true;
    }
    return any ? sum : -1;
}
} // namespace

TEST(GameRunner, AGameThatStopsDrawingOrOutlivesItsSessionIsEndedWithinItsLimit)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The runner's limits are what it checks, the same for any game: the optimised build's games
    // show them at a fraction of the time.
    GTEST_SKIP() << "times the runner's limits in the optimised build";
#endif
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

    // The figures of the run, for a slow machine's log.
    std::printf("stopped: ended %.1f s after its last advance, %.1f s after the stop; astray: ended %.1f s "
                "after its last frame (limit %d s)\n",
                stoppedRun.hungSeconds, afterStop, astrayRun.hungSeconds, kStall);
    ASSERT_TRUE(menu) << Slurp(stopped / "out.txt");
    EXPECT_TRUE(stoppedRun.stalled) << qvtest::Describe(stoppedRun);
    EXPECT_NE(stoppedRun.why.find("read and wrote nothing"), std::string::npos) << stoppedRun.why;
    EXPECT_GE(afterStop, kStall);
    EXPECT_LT(stoppedRun.hungSeconds, kStall + kLate) << "ended as hung well after its limit";
    // Killed, a large process may take a while to go on a busy machine.
    EXPECT_LT(afterStop, kStall + kLate + 90.0);

    EXPECT_TRUE(astrayRun.stalled) << qvtest::Describe(astrayRun) << "\n" << Slurp(astray / "out.txt");
    EXPECT_NE(astrayRun.why.find("after playing the last recorded frame"), std::string::npos)
        << astrayRun.why;
    EXPECT_GE(astrayRun.hungSeconds, kStall);
    EXPECT_LT(astrayRun.hungSeconds, kStall + kLate);
    EXPECT_NE(Slurp(astray / "out.txt").find("Name entry: shown"), std::string::npos)
        << "the game was still drawing its screen when it was ended";

    if (!std::getenv("QV_KEEP_E2E"))
    {
        fs::remove_all(stopped);
        fs::remove_all(astray);
    }
}

TEST(GameRunner, AGameWhoseMainLoopAloneIsStuckIsEndedWithinItsLimit)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The runner's limits are what it checks, the same for any game: the optimised build's games
    // show them at a fraction of the time.
    GTEST_SKIP() << "times the runner's limits in the optimised build";
#endif
    // Ten minutes of recorded frames; the main loop stops for good twelve seconds into them, on the
    // name entry, with the menu's music playing.
    const fs::path home = IdleReplay(600.0f);
    ASSERT_FALSE(home.empty());
    const std::string out = (home / "out.txt").string();
    qvtest::GameProcess game(GameCommand(home.string(), std::string(kArgs) + " --engine.stallafter=12"),
                             SessionFile(home.string()));

    // Beside the runner: how long the other threads have run, and what the main thread reads and
    // writes, once the main loop has stopped. The other threads going on (the music's, which hand
    // their work to the decoder through shared memory and read no file) is what makes this hang one
    // that a look at the whole process never calls hung.
    long long wholeAtStop = -1, wholeLater = -1, mainAtStop = -1, mainLater = -1;
    std::thread watch(
        [&]
        {
            const pid_t pid = game.Pid();
            while (kill(pid, 0) == 0 &&
                   Slurp(out).find("Engine: the main loop stops here") == std::string::npos)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // The line is in the file before the kernel adds the write that put it there to the
            // thread's count: on a busy machine the thread may be held up in between. The counts are
            // taken once it has surely gone on into its sleep.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            wholeAtStop = OtherThreadsRunNanoseconds(pid);
            mainAtStop = qvtest::MainThreadIoBytes(pid);
            // Well inside the runner's limit, so the game is still there to be read; the music's
            // threads wake many times a second.
            for (int i = 0; i < 32 && kill(pid, 0) == 0; ++i)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                const long long whole = OtherThreadsRunNanoseconds(pid);
                const long long main = qvtest::MainThreadIoBytes(pid);
                if (whole < 0 || main < 0)
                    break;
                wholeLater = whole, mainLater = main;
            }
        });
    const qvtest::SGameRun run = game.Wait(kStall);
    watch.join();

    const std::string log = Slurp(out);
    std::printf("ended %.1f s after its main thread's last advance (limit %d s); its other threads ran "
                "%lld ns more in the first seconds after\n",
                run.hungSeconds, kStall, wholeLater - wholeAtStop);
    ASSERT_NE(log.find("Engine: the main loop stops here"), std::string::npos) << log;
    EXPECT_TRUE(run.stalled) << qvtest::Describe(run) << "\n" << log;
    EXPECT_NE(run.why.find("main thread read and wrote nothing"), std::string::npos) << run.why;
    EXPECT_GE(run.hungSeconds, kStall);
    EXPECT_LT(run.hungSeconds, kStall + kLate) << "ended as hung well after its limit";
    EXPECT_GT(wholeLater, wholeAtStop) << "the other threads stopped too: the case shows nothing";
    EXPECT_EQ(mainLater, mainAtStop) << "the main thread read or wrote after its loop stopped";
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
}

namespace
{
// What `command` prints, its last line end taken off.
std::string Output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The display process `pid` was started on, from its environment.
std::string DisplayOf(pid_t pid)
{
    const std::string environ = Slurp("/proc/" + std::to_string(pid) + "/environ");
    for (size_t at = 0; at < environ.size(); at = environ.find('\0', at) + 1)
    {
        if (environ.compare(at, 8, "DISPLAY=") == 0)
            return environ.substr(at + 8, environ.find('\0', at) - at - 8);
        if (environ.find('\0', at) == std::string::npos)
            break;
    }
    return "";
}
} // namespace

// Two games the runner starts side by side from a test on the suite's shared display: each is on a
// display of its own, of its picture's size, and one killed leaves the other playing on.
TEST(GameRunner, EachGameHasADisplayOfItsOwnThatAnotherGameLeavingDoesNotReach)
{
    const char* shared = std::getenv("DISPLAY");
    if (!shared)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system("command -v xdpyinfo > /dev/null && command -v Xvfb > /dev/null") != 0)
        GTEST_SKIP() << "needs xdpyinfo and Xvfb";
    const fs::path homes[2] = {IdleReplay(600.0f), IdleReplay(600.0f)};
    ASSERT_FALSE(homes[0].empty());
    ASSERT_FALSE(homes[1].empty());
    qvtest::GameProcess killed(GameCommand(homes[0].string(), kArgs), SessionFile(homes[0].string()));
    qvtest::GameProcess staying(GameCommand(homes[1].string(), kArgs), SessionFile(homes[1].string()));
    // Both on their main menus: the game's window is up on its display.
    for (const fs::path& home : homes)
        while (Slurp(home / "out.txt").find("Main menu: shown") == std::string::npos &&
               !qvtest::ProcessGone(killed.Pid()) && !qvtest::ProcessGone(staying.Pid()))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_NE(Slurp(homes[0] / "out.txt").find("Main menu: shown"), std::string::npos)
        << Slurp(homes[0] / "out.txt");
    ASSERT_NE(Slurp(homes[1] / "out.txt").find("Main menu: shown"), std::string::npos)
        << Slurp(homes[1] / "out.txt");

    const std::string displays[2] = {DisplayOf(killed.Pid()), DisplayOf(staying.Pid())};
    for (const std::string& display : displays)
    {
        EXPECT_FALSE(display.empty());
        EXPECT_NE(display, shared);
        EXPECT_EQ(Output("xdpyinfo -display '" + display + "' | awk '/dimensions:/ { print $2 }'"), "800x600")
            << "the display " << display << " is not the size of the game's picture";
    }
    EXPECT_NE(displays[0], displays[1]);

    // One game killed as a crash ends it; the other goes on drawing its menu, and leaves only when
    // asked.
    kill(killed.Pid(), SIGKILL);
    const qvtest::SGameRun killedRun = killed.Wait();
    EXPECT_EQ(killedRun.signal, SIGKILL) << qvtest::Describe(killedRun);
    const long long before = qvtest::MainThreadIoBytes(staying.Pid());
    long long after = before;
    while (after == before && !qvtest::ProcessGone(staying.Pid()))
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        after = qvtest::MainThreadIoBytes(staying.Pid());
    }
    EXPECT_GT(after, before) << "the other game stopped when the first was killed";
    ASSERT_FALSE(qvtest::ProcessGone(staying.Pid())) << Slurp(homes[1] / "out.txt");
    kill(staying.Pid(), SIGTERM);
    const qvtest::SGameRun stayingRun = staying.Wait();
    EXPECT_EQ(stayingRun.code, 0) << qvtest::Describe(stayingRun) << "\n" << Slurp(homes[1] / "out.txt");
    if (!std::getenv("QV_KEEP_E2E"))
        for (const fs::path& home : homes)
            fs::remove_all(home);
}
