// A returning player's game closed in its first seconds, as a logout, a shutdown or an impatient
// player ends it: asked to end by SIGTERM, or its window closed through the window manager (Alt+F4
// on a display with openbox), at moments from a tenth of a second after launch to after the main
// menu, each tied to a step the game tells (its window shown, its screens made and the player's
// files read, the main menu shown) or to a plain time after launch. The player's folder is the one
// the game itself writes for her (progress past the first dive, its medal and score, treasure, items
// and crew, the high scores, the settings): after every close each file of the data folder is byte
// for byte as it was, since a start writes nothing it has not read and a quit save after the main
// menu writes what was read. The next start offers the same next dive on the chart. A player whose
// profile file is set aside at the start and who closes the game before typing a new name keeps no
// profile file at all (never one named "No name"), so the next start asks for the name.
//
// Sections:
//   The player's folder
//   One close
//   The table
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "engine/resource/ZHighscoreTable.h"
#include "tests/shell/DiveSession.h"
#include "tests/shell/SessionSupport.h"

using namespace shelltest;

namespace
{
// ---------------------------------------------------------------------------------------------
// The player's folder

fs::path Data(const fs::path& home)
{
    return home / "Brannoch" / "quorvane";
}

fs::path Player(const fs::path& home)
{
    return Data(home) / "profiles" / "profile_0";
}

// The data folder's files with their bytes, the test's own session left out.
std::map<std::string, std::string> DataFiles(const fs::path& home)
{
    std::map<std::string, std::string> files = FolderContents(Data(home));
    std::erase_if(files, [](const auto& file) { return file.first.rfind("sessions/", 0) == 0; });
    return files;
}

// Where two snapshots of the data folder differ, in words ("" when they do not).
std::string Differences(const std::map<std::string, std::string>& was,
                        const std::map<std::string, std::string>& now)
{
    std::ostringstream why;
    for (const auto& [name, bytes] : was)
    {
        const auto it = now.find(name);
        if (it == now.end())
            why << name << " is gone\n";
        else if (it->second != bytes)
            why << name << " changed:\n"
                << it->second.substr(0, 600) << "\n(was:)\n"
                << bytes.substr(0, 600) << "\n";
    }
    for (const auto& [name, bytes] : now)
        if (!was.count(name))
            why << name << " is new:\n" << bytes.substr(0, 300) << "\n";
    return why.str();
}

const std::string kPlainArgs = "--engine.render.system=renderopengl";
// The next start goes straight to the main menu: what it offers is the files', not the splash's.
const std::string kReplayArgs = std::string("play --engine.fixedstep=") + divesession::kStepText +
                                " --engine.randomseed=7 --engine.render.system=renderopengl "
                                "--zelk.splashscreen=false";

// Runs the game in `home` until its log says `line`, then asks it to end (SIGTERM) and waits.
qvtest::SGameRun RunUntil(const fs::path& home, const std::string& args, const std::string& line, bool& seen,
                          int stallSeconds = qvtest::kGameStallSeconds)
{
    qvtest::GameProcess game(GameCommand(home.string(), args), SessionFile(home.string()));
    std::atomic<bool> over{false};
    seen = false;
    std::thread watch(
        [&]
        {
            while (!over && !qvtest::ProcessGone(game.Pid()))
            {
                if (Slurp(home / "out.txt").find(line) != std::string::npos)
                {
                    seen = true;
                    // A frame more, so that nothing the step began is cut short by the quit.
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    kill(game.Pid(), SIGTERM);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    const qvtest::SGameRun run = game.Wait(stallSeconds);
    over = true;
    watch.join();
    return run;
}

// Lea as the game keeps her: her files planted in the shape a player's editor leaves them, then
// read and written by one run of the game to its main menu, so that every file is the game's own.
fs::path MakeLeasHome()
{
    const fs::path home = MakeHome();
    if (home.empty())
        return {};
    fs::create_directories(Player(home));
    fs::create_directories(Data(home) / "sessions");
    std::ofstream(Player(home) / "profile.txt", std::ios::binary)
        << "profile.name = Lea\nprofile.treasure = 7350\nprofile.score = 7350\nprofile.toolbelt = true\n"
           "profile.numslots = 1\nprofile.slot0 = swap\nprofile.inventory.swap = 3\n"
           "profile.inventory.bomb = 1\nprofile.crew.mira = true\nprofile.crewsize = 2\n";
    std::ofstream(Player(home) / "levels.xml", std::ios::binary)
        << "<levelcontrol progress=\"4\"><level name=\"sand_01\" medal=\"bronze\" score=\"7350\" lci=\"1\" "
           "/></levelcontrol>";
    std::ofstream(Player(home) / "characters.xml", std::ios::binary)
        << "<characterscreen>\n  <character name=\"finn\" xp=\"1250\" lastviewlevel=\"2\"/>\n"
           "  <character name=\"mira\" xp=\"500\" lastviewlevel=\"1\"/>\n</characterscreen>\n";
    const std::vector<SHighscoreEntry> scores = {
        {"Marisol", 2700000, "", 0}, {"Lea", 7350, "", 0}, {"Tobin", 100, "", 0}};
    std::ofstream(Data(home) / "highscores.dat", std::ios::binary) << ZHighscoreTable::Serialize(scores);
    bool seen = false;
    const qvtest::SGameRun run = RunUntil(home, kPlainArgs, "Main menu: shown", seen);
    if (!seen || run.code != 0)
    {
        ADD_FAILURE() << "the game did not write Lea's files (" << qvtest::Describe(run) << "):\n"
                      << Slurp(home / "out.txt");
        return {};
    }
    return home;
}

// The next start: Play on the main menu and the chart's dive button, which opens the card of the
// next dive. The dive the card offers ("" when no card opened: a campaign started over opens its
// first story page instead of the chart).
std::string NextDive(const fs::path& home, const fs::path& session, std::string& out)
{
    fs::copy_file(session, SessionFile(home.string()), fs::copy_options::overwrite_existing);
    bool seen = false;
    // A start that shows no card plays its session to the end and is ended a minute after.
    RunUntil(home, kReplayArgs, "Level card: shown", seen, 60);
    out = Slurp(home / "out.txt");
    std::smatch card;
    if (!std::regex_search(out, card, std::regex("Level card: shown ([a-z_0-9]+)")))
        return "";
    return card[1];
}

bool WriteToTheCard(const fs::path& path)
{
    SessionWriter session(path.string());
    if (!session.Ok())
        return false;
    session.Idle(divesession::Frames(3.0f)); // the main menu greeting Lea
    session.Click(Window(0.0f, 60.0f));      // Play: the chart
    session.Idle(divesession::Frames(4.0f));
    session.Click(Window(300.0f, -262.0f)); // the chart's dive button: the next dive's card
    session.Idle(divesession::Frames(3.0f));
    return true;
}

// ---------------------------------------------------------------------------------------------
// One close

enum class EClose
{
    Signal,
    Window
};

// A moment of the start: `after` seconds past a step. The steps are the launch (""), the window
// shown ("window") and lines of the game's log.
struct SMoment
{
    const char* name;
    EClose how;
    const char* step;
    double after;
    // Lea's profile file is cut in half before the start: the game sets it aside.
    bool setAside = false;
};

const char* const kLoaded = "Loading: the screens are made and the player's files read";
const char* const kMainMenu = "Main menu: shown";

const SMoment kMoments[] = {
    {"SignalAt0_1s", EClose::Signal, "", 0.1},
    {"SignalAt0_5s", EClose::Signal, "", 0.5},
    {"SignalAt1s", EClose::Signal, "", 1.0},
    {"SignalAt2s", EClose::Signal, "", 2.0},
    {"SignalAt4s", EClose::Signal, "", 4.0},
    {"SignalAsTheWindowShows", EClose::Signal, "window", 0.0},
    {"SignalDuringTheSplash", EClose::Signal, "window", 1.0},
    {"SignalAsThePlayerIsRead", EClose::Signal, kLoaded, 0.0},
    {"SignalAsTheMainMenuShows", EClose::Signal, kMainMenu, 0.0},
    {"SignalOnTheMainMenu", EClose::Signal, kMainMenu, 2.0},
    {"WindowAsItShows", EClose::Window, "window", 0.0},
    {"WindowDuringTheSplash", EClose::Window, "window", 1.0},
    {"WindowAsThePlayerIsRead", EClose::Window, kLoaded, 0.0},
    {"WindowAsTheMainMenuShows", EClose::Window, kMainMenu, 0.0},
    {"WindowOnTheMainMenu", EClose::Window, kMainMenu, 2.0},
    {"SetAsideSignalAsTheWindowShows", EClose::Signal, "window", 0.0, true},
    {"SetAsideWindowOnTheMainMenu", EClose::Window, kMainMenu, 2.0, true},
};

// How a close went.
struct SClosed
{
    int code = -1;       // the game's exit code
    std::string how;     // the script's word on it (when the close came, or why there was none)
    bool closed = false; // the close was sent while the game ran
};

// Starts the game in `home` on a display of its own with a window manager, closes it at the moment
// and waits for it to end by itself (kEndWaitSeconds at most; it is then killed).
constexpr int kEndWaitSeconds = 300;

SClosed StartAndClose(const fs::path& home, const SMoment& moment)
{
    const std::string h = home.string();
    // The step's line between single quotes in the script.
    const std::string step = std::regex_replace(moment.step, std::regex("'"), "'\\''");
    std::ostringstream wait;
    // The step is waited for while the game runs.
    if (step == "window")
        wait << "until xdotool search --onlyvisible --pid $GAME >/dev/null 2>&1; do alive || gone; nap "
                "0.01; done\n";
    else if (!step.empty())
        wait << "until holds '" << step << "' \"$out\"; do alive || gone; nap 0.01; done\n";
    wait << "nap " << moment.after << "\nalive || gone\n";
    const std::string close = moment.how == EClose::Signal
                                  ? "closed=$(ms); kill -TERM $GAME\n"
                                  : "until win=$(xdotool search --onlyvisible --pid $GAME 2>/dev/null | head "
                                    "-n 1); [ -n \"$win\" ]; "
                                    "do alive || gone; nap 0.01; done\n"
                                    "closed=$(ms)\ntimeout 60 xdotool windowactivate --sync $win\n"
                                    "xdotool key --clearmodifiers alt+F4\n";
    const fs::path script = home / "close.sh";
    std::ofstream(script)
        << "set -u\n"
        << qvtest::ShellWaits() << "out='" << h << "/out.txt'\nres='" << h
        << "/closed.txt'\n"
           "openbox --sm-disable >/dev/null 2>&1 &\nWM=$!\n"
           "for i in {1..100}; do [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *'window id'* ]] "
           "&& break; nap 0.1; done\n"
           "cd '"
        << h << "' || exit 5\nXDG_DATA_HOME='" << h << "' HOME='" << h << "' XDG_CONFIG_HOME='" << h
        << "/.config' " << qvtest::CacheEnvironment(h) << " SDL_AUDIODRIVER=dummy engineroot='"
        << QV_BINARY_DIR << "/home' '" << QV_BINARY_DIR << "/quorvane' " << kPlainArgs
        << " --engine.pauseonblur=false > \"$out\" 2>&1 &\n"
           "GAME=$!; t0=$(date +%s%N)\n"
           "trap 'kill -9 $GAME $WM 2>/dev/null' EXIT\n"
           "ms() { echo $(( ($(date +%s%N) - t0) / 1000000 )); }\n"
           "alive() { kill -0 $GAME 2>/dev/null; }\n"
           "gone() { wait $GAME; echo \"ended by itself with $? after $(ms) ms\" > \"$res\"; exit 0; }\n"
        << wait.str() << close << "end=$((SECONDS + " << kEndWaitSeconds
        << "))\n"
           "while alive && [ $SECONDS -lt $end ]; do nap 0.05; done\n"
           "alive && { echo \"still running $(( $(ms) - closed )) ms after the close\" > \"$res\"; exit 4; "
           "}\n"
           "wait $GAME; code=$?\n"
           "echo \"closed at $closed ms, ended with $code after $(ms) ms\" > \"$res\"\nexit 0\n";
    const std::string cmd = "timeout -s KILL 1200 xvfb-run -a -s '-screen 0 800x600x24 -noreset' bash '" +
                            script.string() + "' > '" + h + "/script.txt' 2>&1";
    std::system(cmd.c_str());
    SClosed result;
    result.how = Slurp(home / "closed.txt");
    std::smatch m;
    if (std::regex_search(result.how, m, std::regex("^closed at [0-9]+ ms, ended with ([0-9]+)")))
    {
        result.closed = true;
        result.code = std::stoi(m[1]);
    }
    return result;
}

class EarlyClose : public ::testing::Test
{
};
} // namespace

// ---------------------------------------------------------------------------------------------
// The table

TEST_F(EarlyClose, AReturningPlayersFilesStayAsTheyWereAndTheNextStartOffersTheSameDive)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    // Some thirty starts of the game: minutes in the optimised build, far more under the
    // sanitizers, for the same saves (the teardown on each screen is theirs in ClosingEndToEnd).
    GTEST_SKIP() << "too slow to start thirty games in a debug or sanitizer build";
#endif
    const fs::path lea = MakeLeasHome();
    ASSERT_FALSE(lea.empty());
    const std::map<std::string, std::string> kept = DataFiles(lea);
    ASSERT_TRUE(kept.count("profiles/profile_0/levels.xml")) << Slurp(lea / "out.txt");
    ASSERT_TRUE(kept.count("profiles/profile_0/characters.xml")) << Slurp(lea / "out.txt");
    const std::string profile = kept.at("profiles/profile_0/profile.txt");
    ASSERT_NE(profile.find("profile.inventory.swap = 3"), std::string::npos) << profile;
    ASSERT_NE(kept.at("profiles/profile_0/levels.xml").find("medal=\"bronze\""), std::string::npos);
    // Her profile file cut in half, as a crash may leave it: the start sets it aside.
    const std::string cut = profile.substr(0, profile.size() / 2);

    // The sessions are written here, one at a time (the recorder is one per process).
    const fs::path sessions = MakeHome();
    ASSERT_FALSE(sessions.empty());
    const fs::path toTheCard = sessions / "card.dat";
    ASSERT_TRUE(WriteToTheCard(toTheCard));
    std::string out;
    const fs::path reference = MakeHome();
    fs::copy(lea, reference, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string nextDive = NextDive(reference, toTheCard, out);
    ASSERT_FALSE(nextDive.empty()) << "Lea's next start showed no card:\n" << out;
    fs::remove_all(reference);

    std::mutex lock;
    std::vector<std::string> failures;
    auto playOne = [&](const SMoment& moment)
    {
        std::ostringstream why;
        const fs::path home = MakeHome();
        fs::copy(lea, home, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::remove(home / "out.txt");
        std::map<std::string, std::string> before = kept;
        if (moment.setAside)
        {
            std::ofstream(Player(home) / "profile.txt", std::ios::binary | std::ios::trunc) << cut;
            before["profiles/profile_0/profile.txt"] = cut;
        }
        const SClosed closed = StartAndClose(home, moment);
        const std::string log = Slurp(home / "out.txt");
        // A signal that comes before the game's handlers exist, or that the main loop cannot take
        // within its grace (it is still loading), ends the game there with the code of a program
        // ended by the signal, and nothing saved.
        const bool signalled = moment.how == EClose::Signal && closed.code == 128 + SIGTERM;
        if (!closed.closed || (closed.code != 0 && !signalled))
            why << "the close: " << closed.how << Slurp(home / "script.txt") << "\n" << log << "\n";
        for (const char* report : {"runtime error:", "ERROR: AddressSanitizer", "terminate called"})
            if (log.find(report) != std::string::npos)
                why << report << " in:\n" << log << "\n";
        std::map<std::string, std::string> after = DataFiles(home);
        if (moment.setAside)
        {
            // The file kept aside holds the cut bytes; the player has typed no name, so no profile
            // file is made for her. (What the notice keeps beside it is the notice's.)
            const std::string aside = "profiles/profile_0/profile.txt.damaged";
            if (!after.count(aside) || after.at(aside) != cut)
                why << "the cut profile file was not kept aside as it was\n";
            if (after.count("profiles/profile_0/profile.txt"))
                why << "a profile file was written for a player with no name:\n"
                    << after.at("profiles/profile_0/profile.txt") << "\n";
            before.erase("profiles/profile_0/profile.txt");
            std::erase_if(after, [](const auto& file)
                          { return file.first.rfind("profiles/profile_0/profile.txt", 0) == 0; });
        }
        const std::string changed = Differences(before, after);
        if (!changed.empty())
            why << "closed " << closed.how << changed << log << "\n";
        else if (!moment.setAside)
        {
            std::string again;
            const std::string dive = NextDive(home, toTheCard, again);
            if (dive != nextDive)
                why << "the next start offers " << (dive.empty() ? std::string("no dive") : dive) << ", not "
                    << nextDive << ":\n"
                    << again << "\n";
        }
        const std::string failed = why.str();
        std::lock_guard<std::mutex> guard(lock);
        std::printf("%s: %s", moment.name, closed.how.c_str());
        if (!failed.empty())
            failures.push_back(std::string(moment.name) + ":\n" + failed);
        if (failed.empty() || !std::getenv("QV_KEEP_E2E"))
            fs::remove_all(home);
        else
            std::printf("kept %s\n", home.c_str());
    };
    // A few at once, each taking the next row as it is done: every row is a start on a display of
    // its own and, for most, a second start.
    std::fflush(stdout);
    constexpr size_t kAtOnce = 6;
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (size_t w = 0; w < kAtOnce; ++w)
        workers.emplace_back(
            [&]
            {
                for (size_t i = next++; i < std::size(kMoments); i = next++)
                    playOne(kMoments[i]);
            });
    for (std::thread& worker : workers)
        worker.join();
    fs::remove_all(sessions);
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(lea);
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
}
