// A dive's save cut off by a crash, in the real game. A returning player (the first dive won with
// bronze, 7,350 in treasure) wins the next dive with the developer's key; the game is killed by the
// kernel just before each rename and each sync of that save (strace's fault injection), and also
// as a power cut leaves it (what was written but not yet synced is lost). Started again to the
// chart and left, the files agree: the dive is in all of them (treasure and score, the medal and
// the progress, the crew's experience, the high scores) or in none, never paid twice, and no
// temporary or journal is left behind. The same dive killed (kill -9) at twenty moments of its run
// and started again at once: every start opens and finds the files agreeing. And the save the game
// makes when the system asks it to end, on a disk slow enough that it takes longer than the
// shutdown's clock: it lands whole.
//
// Sections:
//   Sessions and homes
//   The traced game
//   What the files hold
//   Killed at each call of the save
//   Killed at random moments
//   The quit save on a slow disk
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/resource/ZHighscoreTable.h"
#include "tests/shell/DiveSession.h"
#include "tests/shell/SessionSupport.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/SaveJournalSupport.h"

using namespace shelltest;
using divesession::Frames;
using divesession::kStepText;

namespace
{
// ---------------------------------------------------------------------------------------------
// Sessions and homes

const std::string kArgs = std::string("play --engine.fixedstep=") + kStepText +
                          " --engine.randomseed=7 --developer=true --engine.render.system=renderopengl";

// From the main menu: Play, the chart's dive button, the card's, the dive won at once with the
// developer's key, its results continued, the chart's menu button and Escape on the main menu.
bool WriteTheDive(const std::string& path)
{
    SessionWriter session(path);
    if (!session.Ok())
        return false;
    session.Idle(Frames(8.0f)); // the splash, the main menu greeting Lea
    session.Click(Window(0.0f, 60.0f));
    session.Idle(Frames(4.0f));
    session.Click(Window(300.0f, -262.0f)); // the chart's dive button: the next dive's card
    session.Idle(Frames(1.5f));
    session.Click(Window(200.0f, -190.0f)); // the card's dive button
    session.Idle(Frames(4.5f));
    session.Key('n', 0x31); // the dive is won and saved
    session.Idle(Frames(6.0f));
    session.Click(Window(20.0f, -186.0f)); // the results' continue: the chart
    session.Idle(Frames(4.0f));
    session.Click(Window(-300.0f, -262.0f)); // the chart's menu button
    session.Idle(Frames(4.0f));
    session.Key(27, 0x01);
    session.Idle(Frames(2.0f));
    return true;
}

// Started again: Play, the chart, its menu button and Escape on the main menu.
bool WriteToTheChart(const std::string& path)
{
    SessionWriter session(path);
    if (!session.Ok())
        return false;
    session.Idle(Frames(8.0f));
    session.Click(Window(0.0f, 60.0f));
    session.Idle(Frames(4.0f));
    session.Click(Window(-300.0f, -262.0f));
    session.Idle(Frames(4.0f));
    session.Key(27, 0x01);
    session.Idle(Frames(2.0f));
    return true;
}

fs::path Data(const fs::path& home)
{
    return home / "Brannoch" / "quorvane";
}

// Lea's home with a short table of high scores, and the dive's session.
fs::path LeasHome()
{
    const fs::path home = MakeHome();
    if (home.empty())
        return {};
    WriteLeasProfile(home);
    const std::vector<SHighscoreEntry> scores = {
        {"Marisol", 2700000, "", 0}, {"Tobin", 100, "", 0}, {"Wrenna", 50, "", 0}};
    std::ofstream(Data(home) / "highscores.dat", std::ios::binary) << ZHighscoreTable::Serialize(scores);
    if (!WriteTheDive((Data(home) / "sessions" / "session.dat").string()))
        return {};
    return home;
}

// ---------------------------------------------------------------------------------------------
// The traced game

// One file call of the game's main thread, as strace logged it.
struct SCall
{
    std::string name; // rename, fsync or unlink
    std::string path; // the file renamed, synced (a file or a folder) or removed
    std::string to;   // where a rename put it
    bool finished = true;
};

// The call in words that are the same from run to run: the process ids and counters in the names
// of temporaries and journals left out.
std::string Describe(const SCall& call)
{
    auto tail = [](const std::string& path)
    {
        const std::string name = fs::path(path).filename().string();
        return std::regex_replace(name, std::regex("[0-9]+"), "#");
    };
    return call.name + " " + tail(call.path) + (call.to.empty() ? "" : " -> " + tail(call.to));
}

// The main thread's calls in a strace log (strace -f -y), in order.
std::vector<SCall> MainThreadCalls(const std::string& log, pid_t game)
{
    std::vector<SCall> calls;
    const std::regex line("^([0-9]+) +(rename|fsync|unlink)\\((.*)$");
    const std::regex quoted("\"([^\"]*)\"");
    const std::regex fd("^[0-9]+<([^>]*)>");
    std::istringstream in(log);
    for (std::string text; std::getline(in, text);)
    {
        std::smatch m;
        if (!std::regex_match(text, m, line) || pid_t(std::stol(m[1])) != game)
            continue;
        SCall call;
        call.name = m[2];
        const std::string args = m[3];
        call.finished =
            args.find("= ?") == std::string::npos && args.find("<unfinished") == std::string::npos;
        if (call.name == "fsync")
        {
            std::smatch path;
            if (std::regex_search(args, path, fd))
                call.path = path[1];
        }
        else
        {
            std::vector<std::string> paths;
            for (auto it = std::sregex_iterator(args.begin(), args.end(), quoted);
                 it != std::sregex_iterator(); ++it)
                paths.push_back((*it)[1]);
            if (!paths.empty())
                call.path = paths[0];
            if (paths.size() > 1)
                call.to = paths[1];
        }
        calls.push_back(call);
    }
    return calls;
}

// How a traced run ended.
struct STraced
{
    int code = -1;
    int signal = 0;
    bool hung = false; // ended here: it stopped advancing
    std::string why;   // why it counted as hung, or what of it outlived its end
    pid_t game = 0;
    std::string log;
};

// The lock a running game holds in `home` against a second one.
fs::path InstanceLock(const fs::path& home)
{
    return home / "Brannoch" / "Quorvane.lock";
}

// How long a game that has ended may take to let go of its home: its threads leave the kernel
// after their last call (a sync may take seconds on a busy disk). Far more means a game left over.
constexpr double kGoneSeconds = 120.0;

// The game under strace in `home`, every rename, sync and removal logged with the paths of the
// files, and `inject` (strace's fault injection) added. strace counts each thread's calls apart, and
// the GL driver's shader cache renames files on a thread of its own: it is off, so that no other
// thread's call can end the game at the count meant for the save's. A run that reads and writes nothing for
// two minutes is hung and ended, unless it waits on the disk or the tracer; a slow one is let finish.
// However it ended, the run is over once every thread of the game has gone and its instance lock is
// free: a restart before that would find the home still held. The game shows on a display of its own
// of its picture's size, as the watched games do: stretched over the shared display, the GL driver
// spent a third of its frames on the stretch.
STraced RunTraced(const fs::path& home, const std::string& inject)
{
    const std::string h = home.string();
    const qvtest::GameDisplay display;
    const std::string command =
        display.Export() + "cd '" + h + "' && XDG_DATA_HOME='" + h + "' HOME='" + h + "' XDG_CONFIG_HOME='" +
        h +
        "/.config' SDL_AUDIODRIVER=dummy LP_PERF=no_rast_linear,no_linear MESA_SHADER_CACHE_DISABLE=true " +
        "exec strace -f -qq -y -o '" + h + "/trace.txt' -e trace=rename,fsync,unlink " + inject +
        " env engineroot='" + QV_BINARY_DIR + "/home' '" + QV_BINARY_DIR + "/quorvane' " + kArgs +
        kDrawEvery + " --engine.pauseonblur=false > '" + h + "/out.txt' 2>&1";
    STraced run;
    const pid_t tracer = fork();
    if (tracer == 0)
    {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastMove = Clock::now();
    long long lastIo = -1;
    int status = 0;
    for (;;)
    {
        if (waitpid(tracer, &status, WNOHANG) == tracer)
            break;
        // The game, not a child the tracer starts of its own first: watching one of those, gone at
        // once, counted every traced run slower than the stall limit as hung (beside a busy suite
        // the dive's run takes longer than that), and the runner then killed the tracer and left
        // the game running untraced, holding its lock.
        if (run.game == 0)
            run.game = qvtest::ChildRunning(tracer, "quorvane");
        const long long io = run.game ? qvtest::MainThreadIoBytes(run.game, true) : -1;
        if (io != lastIo || (run.game && qvtest::MainThreadWaitsOnTheMachine(run.game)))
            lastIo = io, lastMove = Clock::now();
        if (std::chrono::duration<double>(Clock::now() - lastMove).count() > qvtest::kGameStallSeconds)
        {
            run.hung = true;
            run.why = "it read and wrote nothing for " + std::to_string(qvtest::kGameStallSeconds) + " s (" +
                      (run.game ? qvtest::MainThreadDoing(run.game) : std::string("no game seen")) +
                      "; the tracer followed " + qvtest::ProcessesTracedBy(tracer) + ")";
            if (run.game)
                kill(run.game, SIGKILL);
            kill(tracer, SIGKILL);
            waitpid(tracer, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The game is the tracer's child, not this process's: its end shows in /proc alone.
    if (run.game && !qvtest::WaitUntilGone(run.game, kGoneSeconds))
        run.why += "; the game was still there " + std::to_string(int(kGoneSeconds)) + " s after its end (" +
                   qvtest::MainThreadDoing(run.game) + ")";
    if (!qvtest::WaitUntilUnlocked(InstanceLock(home).string(), kGoneSeconds))
        run.why += "; its instance lock was still held " + std::to_string(int(kGoneSeconds)) +
                   " s after its end, by " + qvtest::ProcessesHolding(InstanceLock(home).string());
    if (WIFEXITED(status))
        run.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    run.log = Slurp(home / "trace.txt");
    // The game's main thread makes the saves: of the threads and children the log names, the one
    // with the most renames, syncs and removals (the process seen under the tracer may be another).
    std::map<long, int> made;
    const std::regex call("^([0-9]+) +(rename|fsync|unlink)\\(");
    std::istringstream lines(run.log);
    for (std::string text; std::getline(lines, text);)
    {
        std::smatch m;
        if (std::regex_search(text, m, call))
            ++made[std::stol(m[1])];
    }
    int most = 0;
    for (const auto& [pid, count] : made)
        if (count > most)
            most = count, run.game = pid_t(pid);
    return run;
}

// ---------------------------------------------------------------------------------------------
// What the files hold

std::string Setting(const std::string& file, const std::string& name)
{
    std::smatch match;
    if (std::regex_search(file, match, std::regex("(^|\n)" + name + " = ([^\n]*)")))
        return match[2];
    return "";
}

std::string Medal(const std::string& levels, const std::string& level)
{
    std::smatch match;
    if (std::regex_search(levels, match, std::regex("<level name=\"" + level + "\"[^>]* medal=\"([a-z]+)\"")))
        return match[1];
    return "";
}

int FinnXp(const std::string& crew)
{
    std::smatch xp;
    if (std::regex_search(crew, xp, std::regex("name=\"finn\"\\s+xp=\"([0-9]+)\"")))
        return std::stoi(xp[1]);
    return -1;
}

long long LeasScore(const std::string& table)
{
    return qvtest::BestScoreOf(table, "Lea");
}

// The names below the data folder that a save leaves only while it runs.
std::vector<std::string> Leftovers(const fs::path& home)
{
    return qvtest::SaveLeftovers(Data(home), home);
}

// Where the files of Lea's home disagree, after a game that may have won the dive (`diveScore`,
// `xpWon` the crew's experience it gives) was cut off: the dive is in all of them (the progress,
// treasure and score, the crew, the high scores) or in none, the first dive's medal is kept, and no
// temporary or journal is left. Each line starts with `as`; `kept` tells whether the progress holds
// the dive.
std::string Disagreements(const fs::path& h, long long diveScore, int xpWon, bool& kept,
                          const std::string& as)
{
    std::ostringstream why;
    const fs::path p = Data(h) / "profiles" / "profile_0";
    const std::string profile = Slurp(p / "profile.txt");
    const std::string levels = Slurp(p / "levels.xml");
    kept = !Medal(levels, "sand_02").empty();
    const long long paid = std::stoll("0" + Setting(profile, "profile.treasure"));
    const long long total = std::stoll("0" + Setting(profile, "profile.score"));
    const int xp = FinnXp(Slurp(p / "characters.xml"));
    const long long table = LeasScore(Slurp(Data(h) / "highscores.dat"));
    const long long expected = 7350 + (kept ? diveScore : 0);
    if (paid != expected || total != expected)
        why << as << ": treasure " << paid << ", score " << total << ", expected " << expected << "\n"
            << profile;
    if ((xp == xpWon) != kept)
        why << as << ": the crew's experience " << xp << " disagrees (the dive gives " << xpWon << ")\n";
    if ((table == 7350 + diveScore) != kept)
        why << as << ": the high scores hold " << table << " for Lea\n";
    if (Medal(levels, "sand_01") != "bronze")
        why << as << ": the first dive's medal is lost\n" << levels;
    for (const std::string& name : Leftovers(h))
        why << as << ": left behind: " << name << "\n";
    return why.str();
}

// A point of the dive's save at which the game is killed: the n-th call of its kind, which is
// refused and never made (the kill comes as it returns).
struct SKillPoint
{
    std::string what; // the call in words
    std::string name;
    int nth = 0;
    bool afterJournal = false; // the journal is in place: the save must come through whole
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Killed at each call of the save

TEST(CrashSave, ADiveSaveKilledBeforeAnyRenameOrSyncIsWholeOrAbsentAfterARestart)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs strace";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "too slow to replay in a debug or sanitizer build";
#endif
    // The whole dive once, every call logged: the save's calls and what it leaves.
    const fs::path traced = LeasHome();
    ASSERT_FALSE(traced.empty());
    const STraced whole = RunTraced(traced, "");
    const std::string wholeOut = Slurp(traced / "out.txt");
    ASSERT_EQ(whole.code, 0) << whole.why << "\n" << wholeOut;
    std::smatch dive;
    ASSERT_TRUE(
        std::regex_search(wholeOut, dive,
                          std::regex("Dive: (sand_02) ended \\([a-z]+\\): medal [0-3], artifacts [0-9]+, "
                                     "treasure [0-9]+, score ([0-9]+),")))
        << wholeOut;
    const long long score = std::stoll(dive[2]);
    ASSERT_GT(score, 0);
    const fs::path player = Data(traced) / "profiles" / "profile_0";
    const int xpWon = FinnXp(Slurp(player / "characters.xml"));
    ASSERT_GT(xpWon, 0);
    ASSERT_EQ(LeasScore(Slurp(Data(traced) / "highscores.dat")), 7350 + score);
    EXPECT_TRUE(Leftovers(traced).empty());

    // The dive's save: from its profile's sync to the sync after its journal's removal.
    const std::vector<SCall> calls = MainThreadCalls(whole.log, whole.game);
    const std::regex journal(".*/savebatch[0-9]+\\.journal$");
    size_t placed = calls.size();
    for (size_t i = 0; i < calls.size() && placed == calls.size(); ++i)
    {
        if (calls[i].name != "rename" || !std::regex_match(calls[i].to, journal))
            continue;
        for (size_t j = i + 1;
             j < calls.size() && !(calls[j].name == "unlink" && calls[j].path == calls[i].to); ++j)
            if (calls[j].name == "rename" && fs::path(calls[j].to).filename() == "highscores.dat")
                placed = i;
    }
    ASSERT_LT(placed, calls.size()) << "no journal put in place for the dive's save:\n" << whole.log;
    size_t first = placed;
    while (first > 0 &&
           !(calls[first].name == "fsync" && calls[first].path.find("/profile.txt.tmp") != std::string::npos))
        --first;
    size_t last = placed;
    while (last < calls.size() && !(calls[last].name == "unlink" && calls[last].path == calls[placed].to))
        ++last;
    ++last;
    ASSERT_LT(last, calls.size());
    ASSERT_EQ(calls[last].name, "fsync");
    std::vector<SKillPoint> points;
    std::map<std::string, int> counts;
    for (size_t i = 0; i <= last; ++i)
    {
        const int nth = ++counts[calls[i].name];
        if (i >= first && calls[i].name != "unlink")
            points.push_back({Describe(calls[i]), calls[i].name, nth, i > placed});
    }
    // Four temporaries and two folders synced, the journal written, put in place and synced, four
    // renames, two folders synced, and the journal's removal synced.
    EXPECT_GE(points.size(), 15u);
    fs::remove_all(traced);

    // Each point: the game killed there, and as a power cut leaves the disk there; both started again.
    // The sessions are written here, one at a time (the recorder is one per process): a home for
    // each point, and the restart's session copied in after the kill.
    std::vector<fs::path> prepared;
    for (size_t i = 0; i < points.size(); ++i)
    {
        prepared.push_back(LeasHome());
        ASSERT_FALSE(prepared.back().empty());
    }
    const fs::path chartHome = MakeHome();
    const fs::path chartSession = chartHome / "session.dat";
    ASSERT_TRUE(WriteToTheChart(chartSession.string()));
    std::mutex lock;
    std::vector<std::string> failures;
    auto playOne = [&](const SKillPoint& point, const fs::path& home)
    {
        std::ostringstream why;
        const STraced run = RunTraced(home, "-e inject=" + point.name +
                                                ":error=EIO:signal=KILL:when=" + std::to_string(point.nth));
        const std::string out = Slurp(home / "out.txt");
        const std::vector<SCall> seen = MainThreadCalls(run.log, run.game);
        if (run.hung)
            why << "the game hung before its kill: " << run.why << "\n" << out;
        else if (!run.why.empty())
            why << "the killed game outlived its end" << run.why << "\n";
        else if (run.signal != SIGKILL || seen.empty() || seen.back().finished ||
                 Describe(seen.back()) != point.what)
        {
            why << "the game was not killed at " << point.what << " ("
                << (seen.empty() ? std::string("no call") : Describe(seen.back())) << ", signal "
                << run.signal << ")\n"
                << out;
        }
        // The replay is the whole run's to the frame: the same dive and the same score. (The log of a
        // killed game may stop short of its last lines.)
        const long long diveScore = score;
        // The power cut: a temporary whose sync had not come loses what was written to it. Where
        // every temporary was synced, the disk is as the kill left it and one restart tells both.
        const fs::path cut = MakeHome();
        int lost = 0;
        fs::copy(home, cut, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (const auto& entry : fs::recursive_directory_iterator(Data(cut)))
        {
            const std::string name = entry.path().filename().string();
            if (!entry.is_regular_file() || name.find(".tmp") == std::string::npos)
                continue;
            const std::string original = (home / fs::relative(entry.path(), cut)).string();
            const bool synced = std::any_of(
                seen.begin(), seen.end(),
                [&](const SCall& c) { return c.name == "fsync" && c.finished && c.path == original; });
            if (!synced)
            {
                fs::resize_file(entry.path(), fs::file_size(entry.path()) / 2);
                ++lost;
            }
        }
        const fs::path homes[2] = {home, cut};
        const int restarts = lost > 0 ? 2 : 1;
        int codes[2] = {-1, -1};
        for (const fs::path& h : homes)
            fs::copy_file(chartSession, Data(h) / "sessions" / "session.dat",
                          fs::copy_options::overwrite_existing);
        std::thread second(
            [&]
            {
                if (restarts == 2)
                    codes[1] = RunGame(cut.string(), kArgs);
            });
        codes[0] = RunGame(home.string(), kArgs);
        second.join();
        for (int k = 0; k < restarts; ++k)
        {
            const char* as = k == 0 ? "killed" : "power cut";
            const fs::path& h = homes[k];
            const std::string again = Slurp(h / "out.txt");
            bool kept = false;
            if (codes[k] != 0 || again.find("Dive: ") != std::string::npos)
                why << as << ": the restart did not go to the chart and out cleanly:\n" << again << "\n";
            why << Disagreements(h, diveScore, xpWon, kept, as);
            if (kept != point.afterJournal)
                why << as << ": the dive is " << (kept ? "" : "not ") << "in the progress\n";
        }
        const std::string failed = why.str();
        if (std::getenv("QV_KEEP_E2E"))
            std::printf("kept %s and %s\n", home.c_str(), cut.c_str());
        else
        {
            fs::remove_all(home);
            fs::remove_all(cut);
        }
        if (!failed.empty())
        {
            std::lock_guard<std::mutex> guard(lock);
            failures.push_back("killed before " + point.what + ":\n" + failed);
        }
    };
    // A few points at once: each is a whole game and two restarts.
    std::fflush(stdout);
    constexpr size_t kAtOnce = 4;
    for (size_t at = 0; at < points.size(); at += kAtOnce)
    {
        std::vector<std::thread> runs;
        for (size_t i = at; i < std::min(points.size(), at + kAtOnce); ++i)
            runs.emplace_back(playOne, std::cref(points[i]), std::cref(prepared[i]));
        for (std::thread& run : runs)
            run.join();
    }
    fs::remove_all(chartHome);
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
}

// ---------------------------------------------------------------------------------------------
// Killed at random moments

// Twenty games of the dive's session killed (kill -9) at moments drawn with a fixed seed, each
// started again on its home at once, as a player who finds the game frozen ends it and starts it:
// every start opens (a lock the dying game still holds is waited for), goes to the chart and out,
// and finds the files agreeing. A moment is a step of the game that its log tells (its start, the
// main menu, the dive begun, the dive ended and being saved) and a random time after it, so that a
// busy machine moves the kills along with the game and some fall on the save.
TEST(CrashSave, TwentyDivesKilledAtRandomMomentsStartAgainAtOnceWithFilesThatAgree)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "too slow to replay in a debug or sanitizer build";
#endif
    // The dive whole, once: what it pays and the experience it gives.
    const fs::path whole = LeasHome();
    ASSERT_FALSE(whole.empty());
    const qvtest::SGameRun full = WatchGame(whole.string(), kArgs);
    const std::string wholeOut = Slurp(whole / "out.txt");
    ASSERT_EQ(full.code, 0) << qvtest::Describe(full) << "\n" << wholeOut;
    std::smatch dive;
    ASSERT_TRUE(std::regex_search(wholeOut, dive,
                                  std::regex("Dive: sand_02 ended \\([a-z]+\\): .*, score ([0-9]+),")))
        << wholeOut;
    const long long score = std::stoll(dive[1]);
    const int xpWon = FinnXp(Slurp(Data(whole) / "profiles" / "profile_0" / "characters.xml"));
    ASSERT_GT(xpWon, 0);
    fs::remove_all(whole);

    constexpr int kKills = 20;
    const char* const steps[] = {"", "Main menu: shown", "Dive playing: sand_02", "Dive: sand_02 ended"};
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> step(0, 3);
    std::uniform_real_distribution<double> after(0.0, 2.0);
    struct SMoment
    {
        std::string step; // the log's line, "" for the game's start
        double seconds = 0.0;
    };
    std::vector<SMoment> moments;
    std::vector<fs::path> homes;
    for (int i = 0; i < kKills; ++i)
    {
        moments.push_back({steps[step(random)], 0.0});
        moments.back().seconds = after(random);
        homes.push_back(LeasHome());
        ASSERT_FALSE(homes.back().empty());
        // The restart's session waits beside the dive's, to be put in its place in one step.
        ASSERT_TRUE(WriteToTheChart((Data(homes.back()) / "sessions" / "restart.dat").string()));
    }
    std::mutex lock;
    std::vector<std::string> failures;
    int kept = 0;
    auto playOne = [&](int i)
    {
        const fs::path& home = homes[size_t(i)];
        std::ostringstream why;
        {
            qvtest::GameProcess game(GameCommand(home.string(), kArgs), SessionFile(home.string()));
            const SMoment& at = moments[size_t(i)];
            // The step is waited for while the game runs (its folder in /proc tells).
            while (!at.step.empty() && !qvtest::ProcessGone(game.Pid()) &&
                   Slurp(home / "out.txt").find(at.step) == std::string::npos)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::duration<double>(at.seconds));
            kill(game.Pid(), SIGKILL);
            fs::rename(Data(home) / "sessions" / "restart.dat", SessionFile(home.string()));
            // At once: the killed game may not be gone yet.
            const qvtest::SGameRun again = WatchGame(home.string(), kArgs);
            const qvtest::SGameRun killed = game.Wait();
            const std::string out = Slurp(home / "out.txt");
            if (killed.signal != SIGKILL && killed.code != 0)
                why << "the game failed before its kill (" << qvtest::Describe(killed) << ")\n";
            if (again.code != 0 || out.find("Dive: ") != std::string::npos)
                why << "the start did not go to the chart and out cleanly (" << qvtest::Describe(again)
                    << (out.find("already running") != std::string::npos
                            ? "; it found the killed game's instance lock held"
                            : "")
                    << "):\n"
                    << out << "\n";
        }
        bool inFiles = false;
        why << Disagreements(home, score, xpWon, inFiles, "started again");
        const std::string failed = why.str();
        std::lock_guard<std::mutex> guard(lock);
        kept += inFiles ? 1 : 0;
        if (!failed.empty())
            failures.push_back("killed " + std::to_string(moments[size_t(i)].seconds) + " s after " +
                               (moments[size_t(i)].step.empty() ? "its start" : moments[size_t(i)].step) +
                               ":\n" + failed);
        if (failed.empty() || !std::getenv("QV_KEEP_E2E"))
            fs::remove_all(home);
    };
    // A few at once, as the rows above.
    constexpr int kAtOnce = 4;
    for (int at = 0; at < kKills; at += kAtOnce)
    {
        std::vector<std::thread> runs;
        for (int i = at; i < std::min(kKills, at + kAtOnce); ++i)
            runs.emplace_back(playOne, i);
        for (std::thread& run : runs)
            run.join();
    }
    std::printf("%d of %d killed games had saved the dive\n", kept, kKills);
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
}

// ---------------------------------------------------------------------------------------------
// The quit save on a slow disk

// A game asked to end by the system (SIGTERM) on the main menu while each sync takes 0.4 s, as a
// disk that a busy machine keeps waiting: its quit save (the profile with its progress and crew, the
// settings, the high scores: some fourteen syncs) takes more than twice the shutdown's two seconds,
// and lands whole all the same; the game then ends by itself.
TEST(CrashSave, AQuitSaveOnASlowDiskLandsBeforeTheShutdownsClockEndsTheGame)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs strace";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "a slower build's teardown outlasts the shutdown's clock by itself";
#endif
    // Lea's home as she left it long ago: the profile's first lines, and nothing the game writes.
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    const fs::path player = WriteLeasProfile(home);
    const std::string h = home.string();
    const std::string command =
        "cd '" + h + "' && XDG_DATA_HOME='" + h + "' HOME='" + h + "' XDG_CONFIG_HOME='" + h + "/.config' " +
        qvtest::CacheEnvironment(h) + " SDL_AUDIODRIVER=dummy LP_PERF=no_rast_linear,no_linear " +
        "exec strace -f -qq -o '" + h +
        "/trace.txt' -e trace=fsync -e signal=none -e inject=fsync:delay_enter=400000 env engineroot='" +
        QV_BINARY_DIR + "/home' '" + QV_BINARY_DIR +
        "/quorvane' --engine.render.system=renderopengl --engine.pauseonblur=false > '" + h +
        "/out.txt' 2>&1";
    qvtest::GameProcess tracer(command);
    // On the main menu, the game (the tracer's child) is asked to end.
    std::atomic<bool> over{false};
    pid_t game = 0;
    std::thread ask(
        [&]
        {
            pid_t child = 0;
            while (!over && (child = qvtest::ChildRunning(tracer.Pid(), "quorvane")) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The menu at rest: a main loop still busy loading when the signal comes is ended by the
            // grace before any save, which is not what this test is about.
            qvtest::GameWords words(child, (home / "out.txt").string());
            if (!over && child > 0 && words.Await("Main menu: shown") && words.AwaitRest())
            {
                game = child;
                kill(game, SIGTERM);
            }
        });
    const qvtest::SGameRun run = tracer.Wait();
    over = true;
    ask.join();
    const std::string out = Slurp(home / "out.txt");
    ASSERT_NE(game, 0) << "the game never reached the main menu: " << qvtest::Describe(run) << "\n" << out;
    EXPECT_EQ(run.code, 0) << qvtest::Describe(run) << "\n" << out;
    const std::string trace = Slurp(home / "trace.txt");
    const std::regex sync("(^|\n)" + std::to_string(game) + " +fsync\\(");
    const long syncs =
        std::distance(std::sregex_iterator(trace.begin(), trace.end(), sync), std::sregex_iterator());
    EXPECT_GE(syncs * 0.4, 2 * 2.0) << "the quit save made " << syncs
                                    << " syncs, quicker than the test means";

    // Read back: everything the quit save writes, each file whole.
    const std::string profile = Slurp(player / "profile.txt");
    EXPECT_EQ(Setting(profile, "profile.name"), "Lea") << profile;
    EXPECT_EQ(Setting(profile, "profile.treasure"), "7350") << profile;
    EXPECT_NE(profile.find("profile.inventory."), std::string::npos) << "the profile was not saved:\n"
                                                                     << profile;
    EXPECT_EQ(Medal(Slurp(player / "levels.xml"), "sand_01"), "bronze");
    EXPECT_GE(FinnXp(Slurp(player / "characters.xml")), 0) << "the crew was not saved";
    EXPECT_TRUE(fs::exists(Data(home) / "main.cfg")) << "the settings were not saved";
    std::vector<SHighscoreEntry> entries;
    int32_t places = 0;
    EXPECT_EQ(ZHighscoreTable::Parse(Slurp(Data(home) / "highscores.dat"), entries, places),
              ZHighscoreTable::LoadResult::Loaded)
        << "the high scores were not saved";
    EXPECT_TRUE(Leftovers(home).empty());
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
}
