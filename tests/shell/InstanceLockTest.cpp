// The game's instance lock in the real game, with its file's name taken by something else: a
// symbolic link and a hard link to a file of the player's outside the game's folders, and a folder.
// The game starts, sets what stood there aside and locks a fresh file of its own; the file outside
// keeps every byte. A second start beside it, on a display of its own, says at once that the game
// already runs, shows it in the system's message box and never reaches its main menu; the
// box's button ends it, and the first game ends cleanly when the system asks. A game asked to end
// at its main menu, or on the results of a won dive, and a start at the same moment: the start waits
// while the first saves its way out and opens once it has gone, never saying that the game already
// runs, and finds what the first saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "engine/resource/ZHighscoreTable.h"
#include "tests/shell/MapSession.h"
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

namespace
{
// Where the system closes a game while a new start is made at once beside it: at the main menu, and
// on the end-of-level screen of a won dive, whose results the quit save writes while the start waits.
enum class EClosedOn
{
    MainMenu,
    Results
};

struct SWay
{
    const char* name;
    EClosedOn on;
};

const SWay kWays[] = {
    {"AtTheMainMenu", EClosedOn::MainMenu},
    {"OnTheResultsOfAWonDive", EClosedOn::Results},
};

// The case's name in the test's own output.
void PrintTo(const SWay& way, std::ostream* out)
{
    *out << way.name;
}

// The closing game's replay to the end-of-level screen: the fixed step and the seed its swaps were
// found with, on the renderer they were found on.
const std::string kReplayArgs = std::string("play --engine.fixedstep=") + divesession::kStepText +
                                " --engine.randomseed=7 --engine.render.system=renderopengl";

// Rounds a way plays: five, which the suite can afford; QV_LOCK_ROUNDS=<n> raises them for a
// measurement, such as a run beside a loaded machine, where a start that lands at the wrong moment
// of a closing game's way out may come once in many rounds.
int Rounds()
{
    constexpr int kRounds = 5;
    const char* asked = std::getenv("QV_LOCK_ROUNDS");
    return std::max(kRounds, asked ? std::atoi(asked) : 0);
}

// The game started in `home` with `args`, its output in out<round>.txt there.
std::string Command(const fs::path& home, const std::string& args, int round)
{
    std::string line = GameCommand(home.string(), args);
    line.replace(line.rfind("/out.txt"), 8, "/out" + std::to_string(round) + ".txt");
    return line;
}

std::string Log(const fs::path& home, int round)
{
    return Slurp(home / ("out" + std::to_string(round) + ".txt"));
}

// Until the game's log has `line`, or the game has told the player it cannot start, or it is gone:
// "" when the line came, else the log. A menu is waited for ten minutes at most; a replay as long as
// the game advances (its main thread reads or writes within two minutes: a busy machine makes it
// slow, never still).
std::string AwaitLine(qvtest::GameProcess& game, const fs::path& home, int round, const std::string& line,
                      bool whileAdvancing = false)
{
    const Clock::time_point start = Clock::now();
    Clock::time_point lastMove = start;
    long long lastIo = -1;
    for (;;)
    {
        const std::string out = Log(home, round);
        if (out.find(line) != std::string::npos)
            return std::string();
        const long long io = qvtest::MainThreadIoBytes(game.Pid());
        if (io != lastIo || qvtest::MainThreadWaitsOnTheMachine(game.Pid()))
            lastIo = io, lastMove = Clock::now();
        const bool late = whileAdvancing ? Since(lastMove) > qvtest::kGameStallSeconds : Since(start) > 600.0;
        if (out.find("already running") != std::string::npos ||
            out.find("still closing") != std::string::npos || qvtest::ProcessGone(game.Pid()) || late)
            return out.empty() ? std::string("(no output)") : out;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// What one round saw: the closing game's end and the start beside it.
struct SRound
{
    qvtest::SGameRun closed;
    double goneSeconds = -1.0;   // from the system's ask to the closing game gone
    double openedSeconds = -1.0; // and to the new start at its main menu
    std::string refused;         // the new start's log when it did not open, else ""
};

// The closing game asked to end as a desktop does, a new start made in the same home at once, and
// both followed: the closing game to its end, the start to its main menu.
SRound CloseAndStart(std::unique_ptr<qvtest::GameProcess>& closing,
                     std::unique_ptr<qvtest::GameProcess>& next, const fs::path& home,
                     const std::string& args, int round)
{
    SRound seen;
    const Clock::time_point asked = Clock::now();
    kill(closing->Pid(), SIGTERM);
    next = std::make_unique<qvtest::GameProcess>(Command(home, args, round));
    seen.closed = closing->Wait();
    seen.goneSeconds = Since(asked);
    seen.refused = AwaitLine(*next, home, round, "Main menu: shown");
    if (seen.refused.empty())
        seen.openedSeconds = Since(asked);
    return seen;
}

std::string FindFile(const fs::path& home, const std::string& name)
{
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (entry.is_regular_file() && entry.path().filename() == name)
            return Slurp(entry.path());
    return "";
}

int ProfileNumber(const std::string& profile, const std::string& name)
{
    std::smatch match;
    if (std::regex_search(profile, match, std::regex("(^|\n)" + name + " = (-?[0-9]+)")))
        return std::stoi(match[2]);
    return -1;
}

// A new player's session that wins the first level and surfaces: the end-of-level screen opens and
// stays, the session over. The high-score table of earlier players beside it has every score below
// a first dive's (the game's own first table starts in the hundreds of thousands), so the dive has
// its place in it.
bool WriteWinToTheResults(const fs::path& home)
{
    fs::create_directories(fs::path(SessionFile(home.string())).parent_path());
    std::vector<SHighscoreEntry> earlier;
    for (int i = 0; i < 10; ++i)
        earlier.push_back(SHighscoreEntry{"Crew " + std::to_string(i), 100 - 10 * i, "", 0});
    std::ofstream(home / "Brannoch" / "quorvane" / "highscores.dat", std::ios::binary)
        << ZHighscoreTable::Serialize(earlier);
    divesession::DiveWriter session(SessionFile(home.string()));
    if (!session.Ok())
        return false;
    mapsession::WinTheFirstLevelAndSurface(session);
    session.Idle(2.0f);
    return true;
}

class InstanceLockClosing : public ::testing::TestWithParam<SWay>
{
};
} // namespace

// Games closed by the system, each with a start at once beside it: every start waits for the closing
// game, which ends cleanly with its quit save, and reaches its own main menu, never saying that the
// game already runs. At the main menu the rounds follow on in one home, each start the next round's
// closing game. On the results each round is a new player's home: the closing game replays the
// first level won and is asked to end as its end-of-level screen opens; the start beside it greets
// the player (no name entry asked) and, once it too has ended, the files hold the dive: its score in
// the profile and in the high-score table under the player's name, the level's medal. A run beside a
// loaded machine may ask for more rounds: QV_LOCK_ROUNDS=<n> (never fewer than five).
TEST_P(InstanceLockClosing, AStartAtTheMomentAGameIsClosedOpensOnceTheClosingGameHasGone)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "the players' optimised game is what this starts; the lock's mark is read under the "
                    "sanitizers in SingleInstanceTest";
#endif
    const SWay& way = GetParam();
    const int rounds = Rounds();
    const bool keep = std::getenv("QV_KEEP_E2E") != nullptr;
    int opened = 0;
    // At the main menu: one home, the first game brought to its menu before the rounds.
    fs::path home;
    std::unique_ptr<qvtest::GameProcess> current;
    if (way.on == EClosedOn::MainMenu)
    {
        home = MakeHome();
        WriteLeasProfile(home);
        current = std::make_unique<qvtest::GameProcess>(Command(home, "", 0));
        ASSERT_EQ(AwaitLine(*current, home, 0, "Main menu: shown"), "")
            << "the first game never reached its main menu";
    }
    for (int round = 1; round <= rounds; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each round's closing game is in the log of the round before it.
        int closingLog = round - 1;
        if (way.on == EClosedOn::Results)
        {
            home = MakeHome();
            ASSERT_TRUE(WriteWinToTheResults(home));
            closingLog = 0;
            current = std::make_unique<qvtest::GameProcess>(Command(home, kReplayArgs, closingLog),
                                                            SessionFile(home.string()));
            const std::string late = AwaitLine(*current, home, closingLog, "Dive: sand_01 ended", true);
            ASSERT_EQ(late, "") << "the dive never reached its results";
        }
        std::unique_ptr<qvtest::GameProcess> next;
        const int startLog = way.on == EClosedOn::Results ? 1 : round;
        const SRound seen = CloseAndStart(current, next, home, "", startLog);
        // Cleanly, with its quit save: the watch leaves out the time a loaded machine gives the game
        // no processor.
        EXPECT_EQ(seen.closed.code, 0) << qvtest::Describe(seen.closed) << "\n" << Log(home, closingLog);
        EXPECT_EQ(seen.refused, "") << "the start beside a closing game did not open";
        const std::string startOut = Log(home, startLog);
        EXPECT_EQ(startOut.find("already running"), std::string::npos) << "a closing game was called running";
        opened += seen.refused.empty() ? 1 : 0;
        std::printf(
            "round %d: the closing game was gone after %.2f s, the new one at its main menu after %.2f s\n",
            round, seen.goneSeconds, seen.openedSeconds);
        std::fflush(stdout);
        current = std::move(next);
        if (way.on == EClosedOn::Results)
        {
            // A player not found is asked their name once the menu has faded in (two seconds after
            // it shows on a machine at a load of forty): the start stays up that long and more.
            const Clock::time_point menu = Clock::now();
            while (seen.refused.empty() && Since(menu) < 5.0 &&
                   Log(home, startLog).find("Name entry: shown") == std::string::npos)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The start ended in turn, as the player leaves it: what it read and saved again holds the dive.
            kill(current->Pid(), SIGTERM);
            const qvtest::SGameRun ended = current->Wait();
            current.reset();
            const std::string out = Log(home, startLog);
            EXPECT_EQ(ended.code, 0) << qvtest::Describe(ended) << "\n" << out;
            EXPECT_EQ(out.find("Name entry: shown"), std::string::npos) << "the player was not found:\n"
                                                                        << out;
            std::smatch dive;
            const std::string closingOut = Log(home, closingLog);
            ASSERT_TRUE(
                std::regex_search(closingOut, dive,
                                  std::regex("Dive: sand_01 ended \\((?:surfaced|won)\\): medal ([0-3]), "
                                             "artifacts [0-9]+, treasure [0-9]+, score ([0-9]+),")))
                << closingOut;
            const int medal = std::stoi(dive[1]);
            const int score = std::stoi(dive[2]);
            const std::string profile = FindFile(home, "profile.txt");
            const int kept = ProfileNumber(profile, "profile.score");
            EXPECT_GE(kept, score) << profile;
            EXPECT_TRUE(std::regex_search(
                FindFile(home, "levels.xml"),
                std::regex("<level name=\"sand_01\"[^>]* medal=\"(complete|bronze|silver|gold)\"")))
                << FindFile(home, "levels.xml");
            // The crew member who dived has the medal's experience on top of what they started with:
            // each medal up to the one won gives 100 more than the one below it.
            const std::regex finnXp("name=\"finn\"\\s+xp=\"([0-9]+)\"");
            std::smatch startXp, xp;
            const std::string crewStart = Slurp(fs::path(QV_SOURCE_DIR) / "data" / "characters.xml");
            const std::string crew = FindFile(home, "characters.xml");
            ASSERT_TRUE(std::regex_search(crewStart, startXp, finnXp));
            ASSERT_TRUE(std::regex_search(crew, xp, finnXp)) << crew;
            EXPECT_GE(std::stoi(xp[1]), std::stoi(startXp[1]) + 100 * (medal + 1) * (medal + 2) / 2) << crew;
            std::vector<SHighscoreEntry> entries;
            int32_t places = 0;
            ZHighscoreTable::Parse(FindFile(home, "highscores.dat"), entries, places);
            EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                    [&](const SHighscoreEntry& entry)
                                    { return entry.name == "Ann" && entry.score == kept; }))
                << "the high scores lack Ann's " << kept;
            if (!HasFailure() || !keep)
                fs::remove_all(home);
            else
                std::printf("kept %s\n", home.c_str());
        }
        if (!seen.refused.empty())
            break;
    }
    if (current)
    {
        kill(current->Pid(), SIGTERM);
        current->Wait();
    }
    std::printf("%d of %d starts beside a closing game opened\n", opened, rounds);
    if (way.on == EClosedOn::MainMenu && (!HasFailure() || !keep))
        fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Ways, InstanceLockClosing, testing::ValuesIn(kWays),
                         [](const testing::TestParamInfo<SWay>& info)
                         { return std::string(info.param.name); });
