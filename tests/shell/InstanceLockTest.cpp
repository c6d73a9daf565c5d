// The game's instance lock in the real game, with its file's name taken by something else: a
// symbolic link and a hard link to a file of the player's outside the game's folders, and a folder.
// The game starts, sets what stood there aside and locks a fresh file of its own; the file outside
// keeps every byte. A second start beside it, on a display of its own, says at once that the game
// already runs, shows it in the system's message box and never reaches its main menu; the
// box's button ends it, and the first game ends cleanly when the system asks. A game asked to end
// at its main menu and a start at the same moment: the start waits while the first saves its way
// out and opens once it has gone, never saying that the game already runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "tests/shell/SessionSupport.h"
#include "tests/support/OwnDisplay.h"

using namespace shelltest;

namespace
{
using Clock = std::chrono::steady_clock;

enum class EPlant
{
    SymbolicLink,
    HardLink,
    Folder
};

struct SRow
{
    const char* name;
    EPlant plant;
};

const SRow kRows[] = {
    {"a symbolic link to a file outside", EPlant::SymbolicLink},
    {"a hard link to a file outside", EPlant::HardLink},
    {"a folder", EPlant::Folder},
};

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What one row saw.
struct SResult
{
    std::string failures;
    double saidSeconds = -1.0; // from the second start to its line saying the game runs
    double boxSeconds = -1.0;  // and to its message box on the screen (as often as xdotool can look)
};

SResult PlayRow(const SRow& row, const std::string& secondDisplay)
{
    std::ostringstream why;
    SResult result;
    const fs::path home = MakeHome();
    WriteLeasProfile(home);
    const fs::path lock = home / "Brannoch" / "Quorvane.lock";
    const fs::path canary = home / "canary.txt";
    const std::string canaryBytes = std::string("CANARY lock ") + row.name + "\n";
    std::ofstream(canary, std::ios::binary) << canaryBytes;
    if (row.plant == EPlant::SymbolicLink)
        fs::create_symlink(canary, lock);
    else if (row.plant == EPlant::HardLink)
        fs::create_hard_link(canary, lock);
    else
    {
        fs::create_directories(lock);
        std::ofstream(lock / "inside.txt") << "kept";
    }
    struct stat planted;
    lstat(lock.c_str(), &planted);

    // The first game, to its main menu.
    qvtest::GameProcess first(GameCommand(home.string(), ""));
    const Clock::time_point firstStart = Clock::now();
    while (Slurp(home / "out.txt").find("Main menu: shown") == std::string::npos &&
           !qvtest::ProcessGone(first.Pid()) && Since(firstStart) < 600.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string firstOut = Slurp(home / "out.txt");
    if (firstOut.find("Main menu: shown") == std::string::npos)
        why << "the first game never reached its main menu:\n" << firstOut << "\n";
    if (Bytes(canary) != canaryBytes)
        why << "the file outside changed under the running game: \"" << Bytes(canary) << "\"\n";
    struct stat now;
    if (lstat(lock.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_nlink != 1 ||
        now.st_ino == planted.st_ino)
        why << "no fresh lock file of the game's at its name\n";
    else if (Bytes(lock) != std::to_string(first.Pid()) + "\n")
        why << "the lock file does not name the running game: \"" << Bytes(lock) << "\"\n";
    struct stat aside;
    if (lstat((lock.string() + ".damaged").c_str(), &aside) != 0 || aside.st_ino != planted.st_ino)
        why << "what stood at the lock's name was not kept beside it\n";
    if (firstOut.find("Instance lock: ") == std::string::npos)
        why << "the log does not tell what was set aside:\n" << firstOut << "\n";

    // The second start, on a display of its own: its box is found there.
    std::string second = GameCommand(home.string(), "");
    second.replace(second.rfind("/out.txt"), 8, "/second.txt");
    qvtest::GameProcess other("export DISPLAY='" + secondDisplay + "'; " + second);
    const Clock::time_point secondStart = Clock::now();
    // The box: a window on the second game's display, shown and named after the game (the game
    // itself never opens one there). Its name is UTF-8, which xdotool's own name search passes over.
    const std::string boxWindow =
        "for w in $(xdotool search --onlyvisible --class \".*\" 2> /dev/null); do "
        "[ \"$(xdotool getwindowname $w)\" = Quorvane ] && echo $w && exit 0; done; "
        "exit 1";
    const std::string findBox = "DISPLAY='" + secondDisplay + "' sh -c '" + boxWindow + "' > /dev/null";
    // Its line is watched apart, every 10 ms: a look for the box takes much longer.
    std::atomic<bool> looking{true};
    std::thread said(
        [&]
        {
            while (looking && Since(secondStart) < 120.0)
            {
                if (Slurp(home / "second.txt").find("already running") != std::string::npos)
                {
                    result.saidSeconds = Since(secondStart);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    while (result.boxSeconds < 0 && !qvtest::ProcessGone(other.Pid()) && Since(secondStart) < 120.0)
    {
        if (std::system(findBox.c_str()) == 0)
            result.boxSeconds = Since(secondStart);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    looking = false;
    said.join();
    const std::string press = "DISPLAY='" + secondDisplay + "' timeout 20 sh -c 'box=$(" + boxWindow +
                              "); xdotool windowfocus \"$box\" key Return' > /dev/null 2>&1";
    if (result.boxSeconds >= 0 && std::system(press.c_str()) != 0)
        std::fprintf(stderr, "the box's button could not be pressed on %s\n", secondDisplay.c_str());
    const qvtest::SGameRun secondRun = other.Wait();
    const std::string secondOut = Slurp(home / "second.txt");
    if (result.boxSeconds < 0)
        why << "the second start showed no message box (" << qvtest::Describe(secondRun) << "):\n"
            << secondOut << "\n";
    if (secondOut.find("Quorvane: Quorvane is already running.") == std::string::npos)
        why << "the second start did not say the game runs:\n" << secondOut << "\n";
    if (secondOut.find("Main menu: shown") != std::string::npos)
        why << "the second start reached its main menu beside the first\n";
    if (secondRun.stalled || secondRun.code == 0)
        why << "the second start ended with " << qvtest::Describe(secondRun) << "\n";

    // The first game asked to end, as a desktop does.
    kill(first.Pid(), SIGTERM);
    const qvtest::SGameRun firstRun = first.Wait();
    if (firstRun.code != 0)
        why << "the first game ended with " << qvtest::Describe(firstRun) << ":\n"
            << Slurp(home / "out.txt") << "\n";
    if (Bytes(canary) != canaryBytes)
        why << "the file outside changed: \"" << Bytes(canary) << "\"\n";
    if (row.plant == EPlant::Folder && Bytes(lock.string() + ".damaged/inside.txt") != "kept")
        why << "the folder set aside lost its file\n";
    result.failures = why.str();
    if (result.failures.empty() || !std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
    return result;
}
} // namespace

TEST(InstanceLock, WhatStandsAtTheLocksNameIsSetAsideUntouchedAndASecondStartIsToldAtOnce)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system("command -v xdotool > /dev/null && command -v Xvfb > /dev/null") != 0)
        GTEST_SKIP() << "needs xdotool and Xvfb";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP()
        << "the players' optimised game is what this starts; the lock's cases run under the sanitizers "
           "in SingleInstanceTest";
#endif
    const size_t count = std::size(kRows);
    std::vector<std::unique_ptr<qvtest::OwnDisplay>> displays;
    for (size_t i = 0; i < count; ++i)
    {
        displays.push_back(std::make_unique<qvtest::OwnDisplay>(800, 600));
        ASSERT_FALSE(displays.back()->Name().empty()) << "no virtual display";
    }
    std::vector<SResult> results(count);
    std::vector<std::thread> rows;
    for (size_t i = 0; i < count; ++i)
        rows.emplace_back([&, i] { results[i] = PlayRow(kRows[i], displays[i]->Name()); });
    for (std::thread& row : rows)
        row.join();
    for (size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(kRows[i].name);
        std::printf("%-36s the second start said it after %.2f s, its box seen after %.2f s\n", kRows[i].name,
                    results[i].saidSeconds, results[i].boxSeconds);
        EXPECT_EQ(results[i].failures, "");
        // A running game is said at once, not after the twenty seconds' wait for a game on its way
        // out: half a second on a quiet machine, and a few seconds where the start of the process
        // itself waits for a processor among dozens (the suite beside it, the first games drawing).
        // The box is seen by a poller that starts two processes a look.
        EXPECT_GE(results[i].saidSeconds, 0.0);
        EXPECT_LT(results[i].saidSeconds, 10.0);
        EXPECT_GE(results[i].boxSeconds, 0.0);
        EXPECT_LT(results[i].boxSeconds, 15.0);
    }
}

// Games closed at their main menu by the system, each with a start at once beside it (the start
// of the next round): every start waits for the closing game and reaches its own main menu.
TEST(InstanceLock, AStartAtTheMomentAGameIsClosedOpensOnceTheClosingGameHasGone)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "the players' optimised game is what this starts; the lock's mark is read under the "
                    "sanitizers in SingleInstanceTest";
#endif
    constexpr int kCloses = 5;
    const fs::path home = MakeHome();
    WriteLeasProfile(home);
    auto command = [&](int round)
    {
        std::string line = GameCommand(home.string(), "");
        line.replace(line.rfind("/out.txt"), 8, "/out" + std::to_string(round) + ".txt");
        return line;
    };
    auto log = [&](int round) { return Slurp(home / ("out" + std::to_string(round) + ".txt")); };
    // Until its main menu shows, or it has told the player it cannot start, or it is gone.
    auto awaitMenu = [&](qvtest::GameProcess& game, int round)
    {
        const Clock::time_point start = Clock::now();
        for (;;)
        {
            const std::string out = log(round);
            if (out.find("Main menu: shown") != std::string::npos)
                return std::string();
            if (out.find("already running") != std::string::npos ||
                out.find("still closing") != std::string::npos || qvtest::ProcessGone(game.Pid()) ||
                Since(start) > 600.0)
                return out.empty() ? std::string("(no output)") : out;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };

    auto current = std::make_unique<qvtest::GameProcess>(command(0));
    ASSERT_EQ(awaitMenu(*current, 0), "") << "the first game never reached its main menu";
    int opened = 0;
    for (int round = 1; round <= kCloses; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t closing = current->Pid();
        const Clock::time_point asked = Clock::now();
        kill(closing, SIGTERM);
        auto next = std::make_unique<qvtest::GameProcess>(command(round));
        const qvtest::SGameRun closed = current->Wait();
        const double goneAfter = Since(asked);
        // Cleanly, with its quit save: the watch leaves out the time a loaded machine gives the game
        // no processor.
        EXPECT_EQ(closed.code, 0) << qvtest::Describe(closed) << "\n" << log(round - 1);
        const std::string refused = awaitMenu(*next, round);
        EXPECT_EQ(refused, "") << "the start beside a closing game did not open";
        EXPECT_EQ(log(round).find("already running"), std::string::npos)
            << "a closing game was called running";
        opened += refused.empty() ? 1 : 0;
        std::printf(
            "round %d: the closing game was gone after %.2f s, the new one at its main menu after %.2f s\n",
            round, goneAfter, Since(asked));
        std::fflush(stdout);
        current = std::move(next);
        if (!refused.empty())
            break;
    }
    kill(current->Pid(), SIGTERM);
    current->Wait();
    std::printf("%d of %d starts beside a closing game opened\n", opened, kCloses);
    if (!HasFailure() || !std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
}
