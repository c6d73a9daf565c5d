// The real game's display ended under it, as a logout or a lost session ends it: the game runs on
// an X server of its own (Xvfb), a player's pointer brings it to a screen, and the server is ended
// there (killed, or asked to end as a session's end asks it). The game saves as its close does (the
// settings and the player's profile written after the display's end, read back), says so in one
// line, and ends by itself with the lost display's code, within moments, with no sanitizer report:
// nothing of its teardown runs under a helper still at work. On the main menu, while the chart loads
// after the menu's play (the resource loader at work), and in a dive; and on the main menu hung up
// on (SIGHUP) at the moment its display ends, as a logout does.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/app/ZEngine.h"
#include "tests/shell/MapSession.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/PlatformTestSupport.h"

namespace fs = std::filesystem;

using namespace shelltest;

namespace
{
using Clock = std::chrono::steady_clock;

// The walk to the screen where the display is ended; false when a word never came.
using Reach = bool (*)(pid_t, LivePlayer&, qvtest::GameWords&);

bool ToTheMainMenu(pid_t, LivePlayer&, qvtest::GameWords& words)
{
    return words.Await("Main menu: shown") && words.AwaitRest();
}

// The processor time (clock ticks) the thread of `pid` named `name` has had; -1 without one.
long ThreadTicks(pid_t pid, const std::string& name)
{
    const std::string task = "/proc/" + std::to_string(pid) + "/task/";
    for (const pid_t tid : qvtest::ThreadIds(pid))
    {
        const std::string dir = task + std::to_string(tid);
        std::string comm = Slurp(dir + "/comm");
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm != name)
            continue;
        // The fields after the name's closing parenthesis: the state first, then user and system
        // time as the 12th and 13th.
        const std::string stat = Slurp(dir + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            return -1;
        std::istringstream fields(stat.substr(close + 1));
        std::string field;
        long user = 0, system = 0;
        for (int i = 0; i < 13 && fields >> field; ++i)
            if (i == 11)
                user = std::atol(field.c_str());
            else if (i == 12)
                system = std::atol(field.c_str());
        return user + system;
    }
    return -1;
}

// The menu's play clicked, and the resource loader seen at work after it: the chart's pictures
// load. (The screens take no key while a switch waits for its loads, so no word of the game's
// comes until the chart is shown.)
bool IntoTheChartsLoading(pid_t game, LivePlayer& player, qvtest::GameWords& words)
{
    if (!ToTheMainMenu(game, player, words))
        return false;
    const long idle = ThreadTicks(game, "resource_loader");
    if (idle < 0 || !player.Click(mapsession::kMenuPlay))
        return false;
    const Clock::time_point clicked = Clock::now();
    while (!qvtest::ProcessGone(game) &&
           std::chrono::duration<double>(Clock::now() - clicked).count() < 120.0)
    {
        if (ThreadTicks(game, "resource_loader") > idle)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool IntoADive(pid_t game, LivePlayer& player, qvtest::GameWords& words)
{
    return ToTheMainMenu(game, player, words) && player.Click(mapsession::kMenuPlay) &&
           words.Await("Chart: shown") && words.AwaitRest() && player.Click(mapsession::kMapDive) &&
           words.Await("Level card: shown") && words.AwaitRest() && player.Click(mapsession::kCardDive) &&
           words.Await("Dive playing: ");
}

struct SCase
{
    const char* name;
    Reach reach;
    // How the server ends: killed outright, or asked to end (its clients see the same lost
    // connection).
    int signal;
    // The game hung up on at the same moment, as a logout does: its close under way, or about to
    // be, when the display goes.
    bool hangup;
};

const SCase kCases[] = {
    {"MainMenu", ToTheMainMenu, SIGKILL, false},
    {"ChartLoading", IntoTheChartsLoading, SIGKILL, false},
    {"Dive", IntoADive, SIGTERM, false},
    {"MainMenuLoggedOut", ToTheMainMenu, SIGTERM, true},
};

void PrintTo(const SCase& c, std::ostream* out)
{
    *out << c.name;
}

// Nanoseconds on the real-time clock, as the file system dates a write.
long long NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

// When `path` was last written (nanoseconds), -1 when it is not there.
long long WrittenNs(const fs::path& path)
{
    struct stat status
    {
    };
    if (stat(path.c_str(), &status) != 0)
        return -1;
    return (long long)status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
}

class DisplayLost : public ::testing::TestWithParam<SCase>
{
};
} // namespace

TEST_P(DisplayLost, TheGameSavesAndEndsWhenItsDisplayEnds)
{
    const SCase& which = GetParam();
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    const fs::path player = WriteLeasProfile(home);
    const fs::path data = home / "Brannoch" / "quorvane";
    const std::string planted = Slurp(player / "profile.txt");
    qvtest::OwnDisplay display(800, 600);
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    // The game takes this display from the test; no other server is started for it.
    const qvtest::ScopedEnv ownDisplay("DISPLAY", display.Name().c_str());
    qvtest::GameProcess game(LineBufferedGameCommand(
        home.string(), "--engine.randomseed=7 --engine.render.system=renderopengl", ""));
    qvtest::GameWords words(game.Pid(), (home / "out.txt").string());
    LivePlayer live(display.Name(), words);
    const bool reached = which.reach(game.Pid(), live, words);
    const std::string before = Slurp(home / "out.txt");
    // A dive's start saves the profile itself: a quit save that finds nothing new leaves it.
    const bool profileUnsaved = Slurp(player / "profile.txt") == planted;
    const long long endedNs = NowNs();
    const Clock::time_point ended = Clock::now();
    if (reached && which.hangup)
        kill(game.Pid(), SIGHUP);
    const bool serverEnded = reached && display.End(which.signal);
    const Clock::time_point serverGone = Clock::now();
    if (!serverEnded)
        kill(game.Pid(), SIGKILL);
    // The game's end looked for closely (the runner's own wait looks four times a second), for the
    // figures; a hung game is left to the runner.
    while (serverEnded && !qvtest::ProcessGone(game.Pid()) &&
           std::chrono::duration<double>(Clock::now() - serverGone).count() < 120.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const Clock::time_point gameGone = Clock::now();
    const qvtest::SGameRun run = game.Wait();
    const double seconds = std::chrono::duration<double>(gameGone - ended).count();
    const double afterServer = std::chrono::duration<double>(gameGone - serverGone).count();
    const std::string out = Slurp(home / "out.txt") + "\n" + words.Missed() + "\n" + qvtest::Describe(run);
    ASSERT_TRUE(reached) << out;
    ASSERT_TRUE(serverEnded) << out;
    std::printf("%s: the display ended (signal %d), the game %s, gone %.3f s after the signal, %.3f s after "
                "the server had gone\n",
                which.name, which.signal, qvtest::Describe(run).c_str(), seconds, afterServer);
    if (std::string(which.name) == "ChartLoading")
    {
        EXPECT_EQ(before.find("Chart: shown"), std::string::npos) << "the chart had loaded already\n" << out;
    }

    // Its own end, not the window system's (exit 1 with its line) nor the shutdown's clock's. Hung
    // up on as well, the game may have closed as asked before it met the lost display.
    const bool closedAsAsked = which.hangup && run.code == 0;
    if (!closedAsAsked)
    {
        EXPECT_EQ(run.code, kExitDisplayLost) << out;
        EXPECT_NE(out.find("The display has gone: the game saves and closes\n"), std::string::npos) << out;
    }
    for (const char* report : {"X connection to", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                               "runtime error:", "terminate called", "Termination: the "})
        EXPECT_EQ(out.find(report), std::string::npos) << report << "\n" << out;
    // A bound that tells a hung close from a slow one; the figure itself is printed above.
    EXPECT_LT(seconds, 60.0) << out;

    // The quit save, made after the display's end and read back: the settings name the player, and
    // the profile is the game's full one for Lea, not the few lines planted (written by the quit
    // save unless the game had saved it already).
    EXPECT_GE(WrittenNs(data / "main.cfg"), endedNs) << "the settings were not saved at the end\n" << out;
    EXPECT_NE(Slurp(data / "main.cfg").find("game.currentprofile = 0"), std::string::npos) << out;
    if (profileUnsaved)
    {
        EXPECT_GE(WrittenNs(player / "profile.txt"), endedNs) << "the profile was not saved at the end\n"
                                                              << out;
    }
    const std::string profile = Slurp(player / "profile.txt");
    EXPECT_NE(profile, planted) << out;
    for (const char* line : {"profile.name = Lea\n", "profile.treasure = 7350\n", "profile.inventory."})
        EXPECT_NE(profile.find(line), std::string::npos) << line << "\n" << profile;
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
}

INSTANTIATE_TEST_SUITE_P(Screens, DisplayLost, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SCase>& info)
                         { return std::string(info.param.name); });
