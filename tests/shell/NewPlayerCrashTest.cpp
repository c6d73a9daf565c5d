// A new player's name kept through a crash, in the real game. A new player types a name on the
// name entry and confirms it, and the game is killed by the kernel at a sync or a rename of the
// first save (strace's fault injection: the n-th of the main thread's calls of that kind is refused
// and the game killed as it returns): as the new folders are made, as the save's temporaries are
// written, as its journal is put in place, and after. Started again with the same keys, the game
// either greets the player by the name typed or asks for it again: never a player without a name.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/SessionSupport.h"

using namespace shelltest;

namespace
{
const std::string kArgs = "play --engine.fixedstep=0.0125 --engine.randomseed=7";

// Where the first save is cut off, by its calls in order: the syncs of the profiles folder and of the
// player's folder in the folders above them, of the first temporary, of the player's folder once
// the temporaries are written, of the journal, the journal's rename into place, the first file's
// rename after it, and the sync after the journal's removal.
const struct
{
    const char* call;
    int nth;
} kCutOffs[] = {{"fsync", 1}, {"fsync", 2},  {"fsync", 3},  {"fsync", 6},
                {"fsync", 7}, {"rename", 1}, {"rename", 2}, {"fsync", 10}};

// The game in `home` under strace, killed at the `nth` call `call` (fsync or rename) of a thread.
// The driver's shader cache, which renames files on a thread of its own, is off.
qvtest::SGameRun RunKilledAt(const fs::path& home, const std::string& call, int nth)
{
    std::string command = GameCommand(home.string(), kArgs);
    const size_t exec = command.find("exec env ");
    if (exec == std::string::npos)
        return {};
    command.replace(exec, 9,
                    "exec strace -f -qq -o /dev/null -e trace=fsync,rename -e inject=" + call +
                        ":error=EIO:signal=KILL:when=" + std::to_string(nth) +
                        " env MESA_SHADER_CACHE_DISABLE=true ");
    qvtest::GameProcess process(command);
    return process.Wait();
}

// The names of the players the profiles folder holds (each folder with a profile file).
std::vector<std::string> PlayerNames(const fs::path& home)
{
    std::vector<std::string> names;
    const fs::path profiles = home / "Brannoch" / "quorvane" / "profiles";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(profiles, error))
    {
        const std::string text = Slurp(entry.path() / "profile.txt");
        if (text.empty())
            continue;
        const size_t at = text.find("profile.name = ");
        names.push_back(at == std::string::npos ? "(no name line)"
                                                : text.substr(at + 15, text.find('\n', at) - at - 15));
    }
    return names;
}

struct SCutOff
{
    std::string call;
    int nth = 0;
    fs::path home;
    qvtest::SGameRun killed;
    int restart = -1;
    std::string out;
};
} // namespace

TEST(NewPlayerCrash, TheNameTypedIsKeptOrAskedAgainWhereverTheFirstSaveIsCutOff)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs strace";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP()
        << "the crash points are the optimised game's; its files' reader runs under the sanitizers in "
           "ProfileManagerTest";
#endif
    const size_t count = std::size(kCutOffs);
    std::vector<SCutOff> points(count);
    // The sessions one after the other: the recorder is one per process.
    for (size_t i = 0; i < count; ++i)
    {
        points[i].call = kCutOffs[i].call;
        points[i].nth = kCutOffs[i].nth;
        points[i].home = MakeHome();
        fs::create_directories(points[i].home / "Brannoch" / "quorvane" / "sessions");
        ASSERT_TRUE(WriteNameEntryAndLeave(SessionFile(points[i].home.string()), false));
    }
    std::fflush(stdout);
    std::vector<std::thread> games;
    for (SCutOff& point : points)
        games.emplace_back(
            [&point]
            {
                point.killed = RunKilledAt(point.home, point.call, point.nth);
                // The same keys again: the name typed a second time if it is asked for, and nothing
                // on the main menu if the player is greeted.
                point.restart = RunGame(point.home.string(), kArgs);
                point.out = Slurp(point.home / "out.txt");
            });
    for (std::thread& game : games)
        game.join();
    for (SCutOff& point : points)
    {
        SCOPED_TRACE(point.call + " " + std::to_string(point.nth));
        EXPECT_EQ(point.killed.signal, SIGKILL) << qvtest::Describe(point.killed);
        EXPECT_EQ(point.restart, 0) << point.out;
        EXPECT_EQ(PlayerNames(point.home), std::vector<std::string>{"Ann"}) << point.out;
        EXPECT_EQ(point.out.find("No name"), std::string::npos) << point.out;
        if (!std::getenv("QV_KEEP_E2E"))
            fs::remove_all(point.home);
    }
}
