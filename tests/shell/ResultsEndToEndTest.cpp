// A won first dive in the real game, kept however the game ends. Two sessions recorded with the
// engine's own recorder: in the first a new player wins the first level, the end-of-level screen
// counts it, the chart comes back with the boat sailing on to the next marker (pictures taken on
// the way) and the game is left from the main menu; the high-score table the game saved holds the
// score the dive brought. The second session stops on the end-of-level screen, and the game is
// asked to end there (SIGTERM): it ends (by itself, or by its own watch, which keeps the time),
// and the profile read back holds the dive's treasure, the crew member's experience and the level's medal.
// The dive's score is of the high-score table's scale: thousands, most of it treasure. The same session once
// more, the game killed on its results (no save on the way out): the files hold the dive all the same, and
// the game started again goes from Play to the chart after it without diving it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/resource/ZHighscoreTable.h"
#include "tests/shell/MapSession.h"

using namespace shelltest;

namespace
{
const std::string kArgs =
    std::string("play --engine.fixedstep=") + divesession::kStepText +
    " --engine.randomseed=7 --engine.render.system=renderopengl --engine.pauseonblur=false" + kDrawEvery;

// The first level won, the results counted and continued, the chart with the boat sailing on,
// then out through the main menu.
bool WriteWinAndLeave(const std::string& path)
{
    divesession::DiveWriter session(path);
    if (!session.Ok())
        return false;
    mapsession::WinTheFirstLevelAndSurface(session);
    session.Idle(6.0f);
    session.Shot(); // the end-of-level screen, counted
    session.Session().Click(mapsession::kEndContinue);
    // The chart fades in and the boat sails on to the second marker.
    for (int i = 0; i < 5; ++i)
    {
        session.Idle(0.6f);
        session.Shot();
    }
    session.Idle(2.0f);
    session.Session().Click(mapsession::kMapMenu);
    session.Idle(4.0f);
    session.Session().Key(27, 0x01); // Escape on the main menu leaves the game
    session.Idle(2.0f);
    return true;
}

// The first level won and the end-of-level screen counting; the session ends there.
bool WriteWinAndStay(const std::string& path)
{
    divesession::DiveWriter session(path);
    if (!session.Ok())
        return false;
    mapsession::WinTheFirstLevelAndSurface(session);
    session.Idle(2.0f);
    return true;
}

// A returning player: the main menu's play, the chart, its menu button, and Escape on the main
// menu, which leaves the game.
bool WritePlayToTheChartAndLeave(const std::string& path)
{
    divesession::DiveWriter session(path);
    if (!session.Ok())
        return false;
    session.Idle(8.0f); // splash, loading, the main menu
    session.Session().Click(mapsession::kMenuPlay);
    session.Idle(4.0f);
    session.Session().Click(mapsession::kMapMenu);
    session.Idle(4.0f);
    session.Session().Key(27, 0x01);
    session.Idle(2.0f);
    return true;
}

fs::path PrepareHome(bool (*write)(const std::string&))
{
    const fs::path home = MakeHome();
    const fs::path sessions = home / "Brannoch" / "quorvane" / "sessions";
    fs::create_directories(sessions);
    if (!write((sessions / "session.dat").string()))
        return {};
    return home;
}

std::string Setting(const std::string& file, const std::string& name)
{
    std::smatch match;
    if (std::regex_search(file, match, std::regex("(^|\n)" + name + " = ([^\n]*)")))
        return match[2];
    return "";
}

std::string FindFile(const fs::path& home, const std::string& name)
{
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (entry.is_regular_file() && entry.path().filename() == name)
            return Slurp(entry.path());
    return "";
}

// The game started in the background on `home`, on `display`, its process id (the game itself).
pid_t StartGame(const fs::path& home, const qvtest::GameDisplay& display)
{
    const std::string cmd = display.Export() + "cd '" + home.string() + "' && XDG_DATA_HOME='" +
                            home.string() + "' HOME='" + home.string() + "' XDG_CONFIG_HOME='" +
                            home.string() + "/.config' " + qvtest::CacheEnvironment(home.string()) +
                            " SDL_AUDIODRIVER=dummy exec env engineroot='" + QV_BINARY_DIR + "/home' '" +
                            QV_BINARY_DIR + "/quorvane' " + kArgs + " > '" + home.string() + "/out.txt' 2>&1";
    const pid_t pid = fork();
    if (pid == 0)
    {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits up to `seconds` for the process; its exit code (-1 when it did not end or was killed).
int WaitFor(pid_t pid, double seconds, bool& ended)
{
    int status = 0;
    ended = false;
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < seconds)
    {
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            ended = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(20000);
    }
    return -1;
}

// Waits for the game's word that the dive on sand_01 ended and that the results screen it opened is
// at rest, its count under way, with the log in `out`; false when the game ended first, stood still
// or never said it (qvtest::GameWords). A busy machine makes the replay slow, never wrong, so the
// wait follows the game, not the clock.
bool WaitForTheResults(const fs::path& home, pid_t game, std::string& out)
{
    qvtest::GameWords words(game, (home / "out.txt").string());
    const bool shown = words.Await("Dive: sand_01 ended") && words.AwaitRest();
    out = Slurp(home / "out.txt") + words.Missed();
    return shown;
}
} // namespace

TEST(ResultsEndToEnd, AWonDiveIsInTheHighScoresAndKeptWhenTheGameIsEndedOnItsResults)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
        // Minutes optimised; unoptimised and under the sanitizers the two replays take far longer than
        // a test run can wait. The map session plays a dive under the sanitizers.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "too slow to replay in a debug or sanitizer build";
#endif
    const fs::path leave = PrepareHome(WriteWinAndLeave);
    const fs::path stay = PrepareHome(WriteWinAndStay);
    ASSERT_FALSE(leave.empty());
    ASSERT_FALSE(stay.empty());
    // The first game's table of earlier players, every score below a first dive's, so the dive's
    // place in it shows.
    {
        std::vector<SHighscoreEntry> earlier;
        for (int i = 0; i < 10; ++i)
            earlier.push_back(SHighscoreEntry{"Crew " + std::to_string(i), 100 - 10 * i, "", 0});
        std::ofstream(leave / "Brannoch" / "quorvane" / "highscores.dat", std::ios::binary)
            << ZHighscoreTable::Serialize(earlier);
    }

    // Both games at once: the first plays to its own end, the second is ended on its results.
    SReplay left;
    std::thread first([&] { left.code = RunGame(leave.string(), kArgs); });
    const qvtest::GameDisplay display;
    const pid_t game = StartGame(stay, display);
    ASSERT_GT(game, 0);
    std::string out;
    ASSERT_TRUE(WaitForTheResults(stay, game, out)) << "the dive never reached its results: " << out;
    const auto t0 = std::chrono::steady_clock::now();
    kill(game, SIGTERM);
    bool ended = false;
    // The game's own watch keeps its time after the signal (it ends a late game itself, and says
    // so); this wait only tells a game that never ends from a slow one.
    const int code = WaitFor(game, 120.0, ended);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ended)
    {
        kill(game, SIGKILL);
        waitpid(game, nullptr, 0);
    }
    first.join();
    ASSERT_TRUE(ended) << "still running " << seconds << " s after SIGTERM";
    out = Slurp(stay / "out.txt");
    // Ended by itself, or by its watch when a busy machine made it late: then the watch says so.
    if (code == 128 + SIGTERM)
        EXPECT_NE(out.find("Termination: the "), std::string::npos)
            << "ended by the signal, not by its watch";
    else
        EXPECT_EQ(code, 0) << out;

    // What the dive won is in the profile read back: the treasure and score its line tells, the
    // crew member's experience, the level's medal.
    std::smatch dive;
    ASSERT_TRUE(std::regex_search(out, dive,
                                  std::regex("Dive: sand_01 ended \\((surfaced|won)\\): medal ([0-3]), "
                                             "artifacts [0-9]+, treasure ([0-9]+), score ([0-9]+),")))
        << out;
    const int treasure = std::stoi(dive[3]);
    const int score = std::stoi(dive[4]);
    ASSERT_GT(score, 0);
    // The chest carries the score, on the scale of the high-score table, whose places are hundreds
    // of thousands over a campaign of some sixty dives: even this short dive, surfaced at its first
    // medal, brings a line's treasure at least (the poorest line pays 400, a copper one 650), more
    // than the hundred of its artifact and its air add.
    EXPECT_GE(treasure, 400) << out;
    EXPECT_GT(treasure, score - treasure) << out;
    const std::string profile = FindFile(stay, "profile.txt");
    ASSERT_FALSE(profile.empty()) << out;
    EXPECT_GE(std::atoi(Setting(profile, "profile.treasure").c_str()), score) << profile;
    EXPECT_GE(std::atoi(Setting(profile, "profile.score").c_str()), score) << profile;
    const std::string levels = FindFile(stay, "levels.xml");
    EXPECT_TRUE(std::regex_search(
        levels, std::regex("<level name=\"sand_01\"[^>]* medal=\"(complete|bronze|silver|gold)\"")))
        << levels;
    const std::string crew = FindFile(stay, "characters.xml");
    int mostXp = -1;
    const std::regex xp("xp=\"([0-9]+)\"");
    for (auto it = std::sregex_iterator(crew.begin(), crew.end(), xp); it != std::sregex_iterator(); ++it)
        mostXp = std::max(mostXp, std::stoi((*it)[1]));
    EXPECT_GE(mostXp, 100) << crew;

    // The first game: its dive, its results counted, the chart after it, left from the menu; the
    // high-score table it saved holds the player's score.
    left.out = Slurp(leave / "out.txt");
    ASSERT_EQ(left.code, 0) << left.out;
    ASSERT_EQ(LinesStarting(left.out, "Dive: ").size(), 1u) << left.out;
    const std::string leftProfile = FindFile(leave, "profile.txt");
    const int committed = std::atoi(Setting(leftProfile, "profile.score").c_str());
    ASSERT_GT(committed, 0) << leftProfile;
    const std::string table = FindFile(leave, "highscores.dat");
    std::vector<SHighscoreEntry> entries;
    int32_t places = 0;
    ZHighscoreTable::Parse(table, entries, places);
    bool held = false;
    for (const SHighscoreEntry& entry : entries)
        held = held || (entry.name == "Ann" && entry.score == committed);
    EXPECT_TRUE(held) << "the table lacks Ann's " << committed;
    for (int n = 1; n <= 6; ++n)
        EXPECT_TRUE(fs::exists(leave / ("Quorvane Screenshot " + std::to_string(n) + ".png"))) << n;
    if (!std::getenv("QV_KEEP_E2E"))
    {
        fs::remove_all(leave);
        fs::remove_all(stay);
    }
    else
    {
        std::printf("kept %s and %s\n", leave.c_str(), stay.c_str());
    }
}

TEST(ResultsEndToEnd, AWonDiveIsKeptWhenTheGameIsKilledOnItsResults)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    // What a kill leaves is the files' work, as in the crash rows: the optimised build checks it;
    // the dive and its results run under the sanitizers in the chart's session.
    GTEST_SKIP() << "checks what a kill leaves in the optimised build";
#endif
    const fs::path home = PrepareHome(WriteWinAndStay);
    ASSERT_FALSE(home.empty());
    const qvtest::GameDisplay display;
    const pid_t game = StartGame(home, display);
    ASSERT_GT(game, 0);
    std::string out;
    ASSERT_TRUE(WaitForTheResults(home, game, out)) << "the dive never reached its results: " << out;
    // "Dive complete!" with its medal, the treasure still counting: the game is killed, as a crash
    // or a power cut ends it, with no chance to save on the way out.
    kill(game, SIGKILL);
    waitpid(game, nullptr, 0);
    out = Slurp(home / "out.txt");
    std::smatch dive;
    ASSERT_TRUE(std::regex_search(out, dive,
                                  std::regex("Dive: sand_01 ended \\((surfaced|won)\\): medal ([0-3]), "
                                             "artifacts [0-9]+, treasure ([0-9]+), score ([0-9]+),")))
        << out;
    const int medal = std::stoi(dive[2]);
    const int treasure = std::stoi(dive[3]);
    const int score = std::stoi(dive[4]);
    ASSERT_GT(treasure, 0);
    // The first crew member dives; each medal up to the one won gives 100 experience more than
    // the one below it, on top of what the member starts with (its powers used in the dive add a
    // little more).
    const std::regex finnXp("name=\"finn\"\\s+xp=\"([0-9]+)\"");
    std::smatch start;
    const std::string crewStart = Slurp(fs::path(QV_SOURCE_DIR) / "data" / "characters.xml");
    ASSERT_TRUE(std::regex_search(crewStart, start, finnXp));
    const int xpAfter = std::stoi(start[1]) + 100 * (medal + 1) * (medal + 2) / 2;

    // The files the next start reads hold the dive: the treasure and the score, the crew member's
    // experience, the level's medal.
    auto expectTheDive = [&](const char* when)
    {
        SCOPED_TRACE(when);
        const std::string profile = FindFile(home, "profile.txt");
        EXPECT_GE(std::atoi(Setting(profile, "profile.treasure").c_str()), score) << profile;
        EXPECT_GE(std::atoi(Setting(profile, "profile.score").c_str()), score) << profile;
        const std::string levels = FindFile(home, "levels.xml");
        EXPECT_TRUE(std::regex_search(
            levels, std::regex("<level name=\"sand_01\"[^>]* medal=\"(complete|bronze|silver|gold)\"")))
            << levels;
        const std::string crew = FindFile(home, "characters.xml");
        std::smatch xp;
        ASSERT_TRUE(std::regex_search(crew, xp, finnXp)) << crew;
        EXPECT_GE(std::stoi(xp[1]), xpAfter) << crew;
    };
    expectTheDive("killed on the results");

    // Started again: Play goes to the chart after the won dive, no dive is played again, and what
    // the dive brought is still there when the game is left.
    const fs::path session = home / "Brannoch" / "quorvane" / "sessions" / "session.dat";
    ASSERT_TRUE(WritePlayToTheChartAndLeave(session.string()));
    const int code = RunGame(home.string(), kArgs);
    const std::string again = Slurp(home / "out.txt");
    ASSERT_EQ(code, 0) << again;
    EXPECT_TRUE(LinesStarting(again, "Dive: ").empty()) << again;
    EXPECT_EQ(again.find("starts over"), std::string::npos) << again;
    expectTheDive("started again");
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
}
