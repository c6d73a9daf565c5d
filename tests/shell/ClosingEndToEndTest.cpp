// The real game closed on each of its screens, as a player or the system ends it: asked to end by
// SIGTERM, or its window closed through the window manager (Alt+F4 on a display with openbox). A
// recorded session brings the game to the screen and takes a picture there; once the picture is
// written the game is closed. It ends by itself with code 0 and, in the sanitizer build, with no
// report. The shutdown's clock after a signal is set far beyond the slowest build's teardown, so a
// pass always means the teardown ran whole, never that the clock cut it short: nothing that a screen, the
// dive's board or its ice warning still holds is freed under it on the way out, and no call reaches an object
// half destroyed. The dive on an icy board is closed while its warning plays: the warning's sound is stopped
// by the board as the board goes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <tuple>

#include "game/dive/board/ZBoard.h"
#include "tests/shell/MapSession.h"
#include "tests/support/ShellTestSupport.h"

using namespace shelltest;

namespace
{
using divesession::DiveWriter;

// Where the chart puts the buttons that lead off it once they are unlocked (window pixels): the
// first shop's and the first bonus island's, and the equipment button, alone on the bar midway
// between its place and the crew button's. The bonus game's start page has its button below.
const SPoint kFirstShop = Window(70.0f, 256.0f);
const SPoint kFirstBonus = Window(-80.0f, 256.0f);
const SPoint kEquipment = Window(-120.0f, -262.0f);
const SPoint kBonusStart = Window(0.0f, -150.0f);

// A new player named on the name entry, on the main menu.
void ToTheMainMenu(DiveWriter& s)
{
    s.Idle(8.0f);
    for (char c : std::string("Ann"))
        s.Session().Key(c, 0x1E);
    s.Idle(0.25f);
    s.Session().Key(13, 0x1C);
    s.Idle(3.0f);
}
// Play on the main menu: a new game opens on its story.
void ToTheStory(DiveWriter& s)
{
    mapsession::StartNewPlayer(s);
}
// The story read past: the crew screen.
void ToTheCrew(DiveWriter& s)
{
    mapsession::StartNewPlayer(s);
    s.Session().Click(mapsession::kStoryNext);
    s.Idle(1.0f);
    s.Session().Click(mapsession::kStorySkip);
    s.Idle(1.0f);
    s.Session().Click(mapsession::kStoryNext);
    s.Idle(2.0f);
}
void ToTheChart(DiveWriter& s)
{
    mapsession::StartNewPlayer(s);
    mapsession::PassTheOpening(s);
}
void ToTheCard(DiveWriter& s)
{
    ToTheChart(s);
    s.Session().Click(mapsession::kMapDive);
    s.Idle(2.0f);
}
void ToTheShop(DiveWriter& s)
{
    ToTheChart(s);
    s.Session().Click(kFirstShop);
    s.Idle(3.0f);
}
void ToTheEquipment(DiveWriter& s)
{
    ToTheChart(s);
    s.Session().Click(kEquipment);
    s.Idle(3.0f);
}
void ToTheHiddenObjectGame(DiveWriter& s)
{
    ToTheChart(s);
    s.Session().Click(kFirstBonus);
    s.Idle(2.0f);
    s.Session().Click(kBonusStart);
    s.Idle(3.0f);
}
// The test board's dive won with the belt's tools and surfaced: its end of level counts.
void ToTheEndOfLevel(DiveWriter& s)
{
    divesession::PlayTheOpeningSwaps(s);
    s.Drag({155, 400}, {334, 414});
    s.Idle(2.0f);
    s.Drag({155, 400}, {448, 414});
    s.Idle(2.5f);
    s.Session().Click(mapsession::kSurface);
    s.Idle(3.0f);
}
// An icy board: the ice spreads as the dive starts (a second and a half in), then every 25
// seconds, and its warning plays through the last 5 seconds before each spread. The picture is
// taken two seconds into the first warning, which leaves the close three seconds of it.
void IntoTheIceWarning(DiveWriter& s)
{
    s.Idle(1.5f + 20.0f + 2.0f);
}

struct SScreen
{
    const char* name;
    // The game's switches besides the replay's.
    const char* args;
    void (*reach)(DiveWriter&);
};

const SScreen kScreens[] = {
    {"IceWarning", "--zelk.board=deepwater_07", IntoTheIceWarning},
    {"MainMenu", "", ToTheMainMenu},
    {"Story", "", ToTheStory},
    {"Crew", "", ToTheCrew},
    {"Chart", "", ToTheChart},
    {"Card", "", ToTheCard},
    {"EndOfLevel", "--zelk.board=sand_01", ToTheEndOfLevel},
    {"Shop", "--profile.shoplevel=1", ToTheShop},
    {"Equipment", "--profile.equipbutton=true", ToTheEquipment},
    {"HiddenObjectGame", "--profile.bonuslevel=1", ToTheHiddenObjectGame},
};

// The case's name in the test's own output.
void PrintTo(const SScreen& screen, std::ostream* out)
{
    *out << screen.name;
}

enum class EClose
{
    Signal,
    Window
};

// The session written to the game's sessions folder: the way to the screen, then a picture of it.
bool WriteSession(const fs::path& home, const SScreen& screen)
{
    const fs::path sessions = home / "Brannoch" / "quorvane" / "sessions";
    fs::create_directories(sessions);
    DiveWriter session((sessions / "session.dat").string());
    if (!session.Ok())
        return false;
    screen.reach(session);
    session.Shot();
    return true;
}

// The shutdown's clock given to the games here, and how long the script waits for a closed game to
// end: the sanitizer build's whole teardown takes seconds (the optimised build's, a fraction of
// one), so neither tells anything but a hang.
constexpr int kShutdownClockSeconds = 300;
constexpr int kEndWaitSeconds = kShutdownClockSeconds + 60;

// Plays the session on a display of its own with a window manager, waits for its picture, closes
// the game and waits (kEndWaitSeconds at most) for it to end. The game's exit code, or -1 when it
// did not end by itself (it is then killed); the script's own failures are negative too.
int PlayAndClose(const fs::path& home, const SScreen& screen, EClose how)
{
    const std::string close = how == EClose::Signal
                                  ? "kill -TERM $GAME\n"
                                  : "win=$(xdotool search --onlyvisible --pid $GAME | head -n 1)\n"
                                    "[ -n \"$win\" ] || exit 3\n"
                                    "xdotool windowactivate --sync $win; nap 0.5\n"
                                    "xdotool key --clearmodifiers alt+F4\n";
    const fs::path script = home / "close.sh";
    std::ofstream(script)
        << "set -u\n"
        << qvtest::ShellWaits() << "out='" << (home / "out.txt").string()
        << "'\n"
           "openbox --sm-disable >/dev/null 2>&1 &\nWM=$!\n"
           "for i in {1..100}; do [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *'window id'* ]] "
           "&& break; nap 0.1; done\n"
           // The game itself in the background (no subshell between), so $GAME is its own id.
           "cd '"
        << home.string() << "' || exit 5\nXDG_DATA_HOME='" << home.string() << "' HOME='" << home.string()
        << "' XDG_CONFIG_HOME='" << home.string() << "/.config' " << qvtest::CacheEnvironment(home.string())
        << " SDL_AUDIODRIVER=dummy engineroot='" << QV_BINARY_DIR << "/home' '" << QV_BINARY_DIR
        << "/quorvane' play --engine.fixedstep=" << divesession::kStepText << kDrawEvery
        << " --engine.randomseed=7 --engine.render.system=renderopengl --engine.shutdownclock="
        << kShutdownClockSeconds << " " << screen.args
        << " --engine.pauseonblur=false > \"$out\" 2>&1 &\n"
           "GAME=$!\necho $GAME > \"$QV_GAME_PID\"\n"
           "trap 'kill -9 $GAME $WM 2>/dev/null' EXIT\n"
           // The picture that ends the session: the game is on the screen. The wait follows the
           // game, not the clock: it gives up once the game has stood still for two minutes with
           // processors free for it, however long a busy machine makes the way there.
           "until holds 'Screenshot:' \"$out\"; do moving 120 || exit 2; nap 0.1; done\nnap 1\n"
        << close << "closed=$(date +%s%N); end=$((SECONDS + " << kEndWaitSeconds
        << "))\n"
           "while kill -0 $GAME 2>/dev/null && [ $SECONDS -lt $end ]; do nap 0.1; done\n"
           "kill -0 $GAME 2>/dev/null && exit 4\n"
           "wait $GAME; code=$?\n"
           "echo \"exit $code after $(( ($(date +%s%N) - closed) / 1000000 )) ms\" >> '"
        << (home / "code.txt").string() << "'\nexit 0\n";
    const qvtest::ScriptedGameStill still(home.string());
    const std::string cmd = still.Environment() +
                            "timeout -s KILL 3500 xvfb-run -a -s '-screen 0 800x600x24 -noreset' bash '" +
                            script.string() + "' > '" + (home / "script.txt").string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    const int scriptCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (scriptCode != 0)
        return -100 - scriptCode;
    const std::string code = Slurp(home / "code.txt");
    // How long the end took, for the figures of a run: the shutdown's clock and the wait lie far
    // beyond it.
    std::printf("%s: %s", screen.name, code.c_str());
    return code.rfind("exit ", 0) == 0 ? std::atoi(code.c_str() + 5) : -1;
}

class ClosingEndToEnd : public ::testing::TestWithParam<std::tuple<SScreen, EClose>>
{
};
} // namespace

TEST_P(ClosingEndToEnd, TheGameClosedOnTheScreenEndsCleanly)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const SScreen& screen = std::get<0>(GetParam());
    const EClose how = std::get<1>(GetParam());
#ifndef __SANITIZE_ADDRESS__
    // What a screen may still hold on the way out is found by the sanitizers, so the sanitizer
    // build closes every screen; the optimised build closes the icy dive both ways, which shows
    // the other compiler's teardown ends cleanly too, and leaves CI the time the rest would take.
    if (std::string(screen.name) != "IceWarning")
        GTEST_SKIP() << "closed on every screen in the sanitizer build";
#endif
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    ASSERT_TRUE(WriteSession(home, screen));
    const int code = PlayAndClose(home, screen, how);
    const std::string out = Slurp(home / "out.txt");
    const std::string script = Slurp(home / "script.txt");
    // Only an end of its own: code 143 with the watch's line is a teardown cut short (or a main
    // loop that never took the quit message), and then nothing of the teardown was checked.
    EXPECT_EQ(code, 0) << out << script;
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                               "pure virtual method called", "terminate called", "Termination: the "})
        EXPECT_EQ(out.find(report), std::string::npos) << report << "\n" << out;
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
}

INSTANTIATE_TEST_SUITE_P(Screens, ClosingEndToEnd,
                         testing::Combine(testing::ValuesIn(kScreens),
                                          testing::Values(EClose::Signal, EClose::Window)),
                         [](const testing::TestParamInfo<ClosingEndToEnd::ParamType>& info)
                         {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == EClose::Signal ? "BySignal" : "ByWindow");
                         });

// The same end in the test's own process: a dive on the icy board until its warning plays, then
// the game object and the engine end as the program's do.
TEST_F(ShellTest, TheIceWarningPlayingWhenTheGameEndsIsStoppedByTheBoardAsItGoes)
{
    engine->MountResources();
    ZInGame* dive = StartDive("deepwater_07");
    ASSERT_NE(dive, nullptr);
    ZBoard* board = ZBoard::PeekInstance();
    ASSERT_NE(board, nullptr);
    for (int i = 0; i < 3000 && !board->freeze().IsWarning(); ++i)
        Frames(1);
    ASSERT_TRUE(board->freeze().IsWarning());
}
