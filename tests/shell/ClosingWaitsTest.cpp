// The real game asked to end (SIGTERM, as a logout or a desktop does) while one of its threads waits
// on something that will not answer soon. On the main menu, with the decoders' server stopped
// (SIGSTOP, as a starved or traced server is) while the music's decoder thread waits on its answer
// for the next segment: the close saves first and stops the decoders before it waits for the music,
// so the game ends by itself with code 0 within its shutdown clock (the default two seconds) and the
// quit save is on disk: the settings, the high scores and the player's profile, read back. The save
// is seen made before the music is stopped: on a crowded machine the clock leaves out the time the
// game's threads wait for a processor, and a close that waits for the music first may then still end
// in time. And a
// start that waits for a copy of the game that is closing: asked to end there, before any main
// loop, it ends at once and cleanly, not ended by the watch for a loop that never ran.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/resource/ZHighscoreTable.h"
#include "tests/shell/SessionSupport.h"

using namespace shelltest;

namespace
{
using Clock = std::chrono::steady_clock;

// A wait that tells a hung game from a slow one: each follows the game's log or its threads, and a
// sanitizer build on a crowded machine takes minutes to start.
constexpr double kLongestWait = 300.0;

double Since(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// Waits until `done` holds while the game runs; false once it has gone, or after kLongestWait.
template <typename Done> bool WaitWhileRunning(pid_t game, Done done)
{
    const Clock::time_point start = Clock::now();
    for (; Since(start) < kLongestWait && !qvtest::ProcessGone(game);
         std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        if (done())
            return true;
    return false;
}

std::string Line(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The thread of `pid` named `name`; 0 when it has none.
pid_t ThreadNamed(pid_t pid, const std::string& name)
{
    for (const pid_t tid : qvtest::ThreadIds(pid))
        if (Line("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/comm") == name)
            return tid;
    return 0;
}

// Whether thread `tid` of `pid` sits in poll: the music's decoder thread polls only for the
// decoders' answer, and waits on a futex between its steps.
bool InPoll(pid_t pid, pid_t tid)
{
    const std::string call =
        Line("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
    const long number = call.empty() ? -1 : std::atol(call.c_str());
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
    return number == SYS_ppoll;
}

// The decoders' server: the one child the game's main thread forked before any other thread.
pid_t ServerOf(pid_t game)
{
    const std::string children =
        Line("/proc/" + std::to_string(game) + "/task/" + std::to_string(game) + "/children");
    return pid_t(std::atol(children.c_str()));
}

fs::path Data(const fs::path& home)
{
    return home / "Brannoch" / "quorvane";
}
} // namespace

TEST(ClosingWhileItWaits, TheQuitSaveIsWrittenWhileTheMusicWaitsOnAStoppedDecoderServer)
{
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    const fs::path player = WriteLeasProfile(home);
    const std::string planted = Slurp(player / "profile.txt");
    const fs::path log = home / "out.txt";
    // The game's own shutdown clock: the close that waits for the music before it stops the
    // decoders outlasts it.
    qvtest::GameProcess game(LineBufferedGameCommand(home.string(), "--engine.randomseed=7"));
    const pid_t pid = game.Pid();
    const bool onTheMenu =
        WaitWhileRunning(pid, [&] { return Slurp(log).find("Main menu: shown") != std::string::npos; });
    const pid_t decoder = onTheMenu ? ThreadNamed(pid, "music_decoder") : 0;
    const pid_t server = onTheMenu ? ServerOf(pid) : 0;
    const bool stopped = decoder > 0 && server > 0 && kill(server, SIGSTOP) == 0;
    // The music keeps seconds decoded ahead and asks for the next segment as they are played: its
    // request then waits on the stopped server (for seconds, before the server counts as gone).
    const bool waiting = stopped && WaitWhileRunning(pid, [&] { return InPoll(pid, decoder); });
    // The close's order, looked at every millisecond until the game has gone: the music's refill
    // thread ends as soon as it is asked, which a close that saves first does only after its save;
    // one that waits for the music first asks it before, and then waits for the decoder's answer.
    // The thread is looked at before the profile, so a thread seen gone with the profile not yet
    // saved was asked to stop before the save began.
    const pid_t refill = onTheMenu ? ThreadNamed(pid, "music_thread") : 0;
    const std::string refillName =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(refill) + "/comm";
    std::atomic<bool> over{false};
    std::atomic<bool> stoppedBeforeTheSave{false};
    std::thread order(
        [&]
        {
            while (!over && waiting && refill > 0)
            {
                const bool refillGone = Line(refillName) != "music_thread";
                if (refillGone && Slurp(player / "profile.txt") == planted)
                    stoppedBeforeTheSave = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    const Clock::time_point asked = Clock::now();
    if (waiting)
        kill(pid, SIGTERM);
    const qvtest::SGameRun run = game.Wait();
    const double ended = Since(asked);
    over = true;
    order.join();
    if (stopped)
        kill(server, SIGCONT); // a server the game left behind sees it gone and ends
    const std::string out = Slurp(log) + "\n" + qvtest::Describe(run) + "\n";
    ASSERT_TRUE(onTheMenu) << out;
    ASSERT_GT(decoder, 0) << "no music decoder thread on the main menu\n" << out;
    ASSERT_TRUE(stopped) << "the decoders' server " << server << " could not be stopped\n" << out;
    ASSERT_TRUE(waiting) << "the music's decoder never waited on the stopped server\n" << out;
    std::printf("asked to end while the music waited on the stopped server: %s, %.2f s after the signal\n",
                qvtest::Describe(run).c_str(), ended);
    // Code 143 with the watch's line is a close that outlasted its clock, its save never made.
    EXPECT_EQ(run.code, 0) << out;
    EXPECT_EQ(out.find("Termination: the "), std::string::npos) << out;
    EXPECT_LT(ended, 60.0) << "a close that waits on the stopped server\n" << out;
    EXPECT_GT(refill, 0) << "no music thread on the main menu\n" << out;
    EXPECT_FALSE(stoppedBeforeTheSave) << "the music was stopped before the quit save began\n" << out;

    // The quit save, read back: the settings name the player, the high scores are whole, and the
    // profile is the game's full one for Lea, not the few lines planted.
    EXPECT_NE(Slurp(Data(home) / "main.cfg").find("game.currentprofile = 0"), std::string::npos)
        << "no settings saved\n"
        << out;
    std::vector<SHighscoreEntry> entries;
    int32_t places = 0;
    EXPECT_EQ(ZHighscoreTable::Parse(Slurp(Data(home) / "highscores.dat"), entries, places),
              ZHighscoreTable::LoadResult::Loaded)
        << "no high scores saved\n"
        << out;
    const std::string profile = Slurp(player / "profile.txt");
    EXPECT_NE(profile, planted) << "the profile was not saved\n" << out;
    for (const char* line : {"profile.name = Lea\n", "profile.treasure = 7350\n", "profile.inventory."})
        EXPECT_NE(profile.find(line), std::string::npos) << line << "\n" << profile;
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
}

// The copy that is closing is this test itself: it holds the lock file, marked closing (its id
// written twice), as a game saving its way out does. The start is asked to end once it says it waits.
TEST(ClosingWhileItWaits, AStartWaitingForACopyThatIsClosingEndsAtOnceWhenAskedTo)
{
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    WriteLeasProfile(home);
    const fs::path lockFile = home / "Brannoch" / "Quorvane.lock";
    const int held = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string id = std::to_string(getpid()) + "\n";
    ASSERT_EQ(write(held, (id + id).data(), 2 * id.size()), ssize_t(2 * id.size()));
    const fs::path log = home / "out.txt";
    // No display: the start waits before any window, and its waiting box is only its line then.
    qvtest::GameProcess game("unset DISPLAY; " + LineBufferedGameCommand(home.string(), ""));
    const pid_t pid = game.Pid();
    const bool said = WaitWhileRunning(
        pid, [&]
        { return Slurp(log).find("is waiting for the copy of it that is closing") != std::string::npos; });
    const Clock::time_point asked = Clock::now();
    if (said)
        kill(pid, SIGTERM);
    const qvtest::SGameRun run = game.Wait();
    const double ended = Since(asked);
    close(held);
    const std::string out = Slurp(log) + "\n" + qvtest::Describe(run) + "\n";
    ASSERT_TRUE(said) << out;
    std::printf("asked to end while its start waited: %s, %.2f s after the signal\n",
                qvtest::Describe(run).c_str(), ended);
    EXPECT_EQ(run.code, 0) << out;
    EXPECT_EQ(out.find("Termination: the "), std::string::npos) << out;
    EXPECT_EQ(out.find("is still closing"), std::string::npos) << "waited on past the signal\n" << out;
    // Far below the wait's own 20 s: the wait looks at the request every fraction of a second.
    EXPECT_LT(ended, 15.0) << out;
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
}
