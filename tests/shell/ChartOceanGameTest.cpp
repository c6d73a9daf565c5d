// The chart's sea as a player hears it when the sound decoders stand still: the real game on the real
// clock on a display of its own, its sound written by SDL's disk driver, the music turned down. The
// decoders' server is stopped (SIGSTOP, as a starved or traced server would be) before the chart is
// first entered, so the sea's play is asked for before its voice exists and is kept; the server is
// let go once the chart has been left, or while it still stands. A play kept past the chart's end
// would start the sea on the main menu the moment its samples arrive.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/MapSession.h"
#include "tests/support/OwnDisplay.h"

namespace fs = std::filesystem;

using namespace shelltest;

namespace
{
constexpr size_t kSecondBytes = 44100 * 4; // 16-bit stereo at 44.1 kHz
// A wait that tells a hung game from a slow one: every wait below follows the game's log or its
// recording, and a sanitizer build on a crowded machine takes minutes to start.
constexpr double kLongestWait = 300.0;

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

uintmax_t SizeOf(const fs::path& file)
{
    std::error_code error;
    const uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

// Waits until `done` holds or the game has gone; false then, or after kLongestWait.
template <typename Done> bool WaitFor(pid_t game, Done done)
{
    const Clock::time_point start = Clock::now();
    for (; Since(start) < kLongestWait && !qvtest::ProcessGone(game);
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        if (done())
            return true;
    return false;
}

// The game's children started by its main thread: the decoders' server is forked before any other
// thread starts, and its workers are its own children.
std::vector<pid_t> MainThreadChildren(pid_t game)
{
    std::vector<pid_t> children;
    std::ifstream list("/proc/" + std::to_string(game) + "/task/" + std::to_string(game) + "/children");
    for (long child = 0; list >> child;)
        children.push_back(pid_t(child));
    return children;
}

// Whether `pid` still runs or stands stopped (not gone, not a zombie).
bool Alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' &&
           text[close + 2] != 'X';
}

// The loudest sample of the recording from byte `from` on.
int LoudestFrom(const std::string& sound, uintmax_t from)
{
    int loudest = 0;
    for (size_t b = size_t(from) - size_t(from) % 2; b + 1 < sound.size(); b += 2)
    {
        const int v = int16_t(uint16_t(uint8_t(sound[b]) | (uint8_t(sound[b + 1]) << 8)));
        loudest = std::max(loudest, v < 0 ? -v : v);
    }
    return loudest;
}

// Clicks the window's point on the game's display, as a player's pointer does.
bool ClickAt(const std::string& display, SPoint at)
{
    const std::string command = "DISPLAY='" + display + "' xdotool mousemove " + std::to_string(int(at.x)) +
                                " " + std::to_string(int(at.y)) +
                                " sleep 0.2 mousedown 1 sleep 0.15 mouseup 1";
    return std::system(command.c_str()) == 0;
}

// What one game left: the server stopped and whether it lived until let go, the recording's size
// when it was let go, the recording and the log.
struct SOceanRun
{
    bool serverStopped = false;
    bool serverLived = false;
    double stoodStill = -1.0; // seconds between the chart's entry and the release
    uintmax_t atRelease = 0;
    std::string sound;
    std::string out;
};

// A returning player on the main menu, the decoders' server stopped, Play onto the chart; the chart
// left by its Menu button first when `leave`; the server let go; four seconds of sound recorded
// after, and the game asked to end.
SOceanRun PlayTheChart(bool leave)
{
    SOceanRun run;
    const fs::path home = MakeHome();
    if (home.empty())
        return run;
    WriteLeasProfile(home);
    const fs::path sound = home / "sound.raw";
    const fs::path log = home / "out.txt";
    const auto says = [&log](const std::string& line, size_t count = 1)
    {
        const std::string out = Slurp(log);
        size_t seen = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
            ++seen;
        return seen >= count;
    };
    const qvtest::OwnDisplay display(800, 600);
    if (display.Name().empty())
        return run;
    std::string command = GameCommand(home.string(), "--engine.randomseed=7 --engine.drawevery=1"
                                                     " --engine.audio.volume.music=0"
                                                     " --engine.audio.volume.sound=1");
    const std::string dummy = "SDL_AUDIODRIVER=dummy";
    command.replace(command.find(dummy), dummy.size(),
                    "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + sound.string() + "'");
    qvtest::GameProcess game("export DISPLAY='" + display.Name() + "'; " + command);
    const pid_t pid = game.Pid();
    pid_t server = 0;
    // The menu has faded in and takes clicks a moment after its line.
    if (WaitFor(pid, [&] { return says("Main menu: shown"); }))
    {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const std::vector<pid_t> children = MainThreadChildren(pid);
        if (children.size() == 1 && kill(children[0], SIGSTOP) == 0)
            server = children[0];
    }
    run.serverStopped = server != 0;
    bool walked = server && ClickAt(display.Name(), mapsession::kMenuPlay) &&
                  WaitFor(pid, [&] { return says("Chart: shown"); });
    const Clock::time_point entered = Clock::now();
    if (walked && leave)
        walked = ClickAt(display.Name(), mapsession::kMapMenu) &&
                 WaitFor(pid, [&] { return says("Chart: left"); });
    if (server)
    {
        run.stoodStill = Since(entered);
        run.serverLived = Alive(server);
        run.atRelease = SizeOf(sound);
        kill(server, SIGCONT);
    }
    // What the mixer writes after the release, judged by the recording's own growth.
    if (walked)
        WaitFor(pid, [&] { return SizeOf(sound) >= run.atRelease + 4 * kSecondBytes; });
    kill(pid, SIGTERM);
    const qvtest::SGameRun end = game.Wait();
    run.sound = Slurp(sound);
    run.out = Slurp(log) + "\n" + qvtest::Describe(end) + "\n";
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
    return run;
}
} // namespace

// The sea asked for while its decode stood still: left with the chart, nothing of it is heard once
// its samples arrive; with the chart still open, it is heard (so silence is no pass by itself).
// Not run yet: the chart's first opening itself waits for the decoders (its "Chart: shown" line,
// written where the sea is asked for, comes only once the stopped server is let go, or ended by
// the game after five seconds of silence), so the sea is never asked for while its decode stands
// still, and the first row cannot be walked. It runs once the chart opens before its decodes end.
TEST(ChartOceanGame, DISABLED_TheSeaAskedForBeforeItsVoiceIsHeardOnlyWhileTheChartStands)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    struct Row
    {
        const char* name;
        bool leave;
        bool heard;
    };
    for (const Row row : {Row{"the chart left before the release", true, false},
                          Row{"the chart open at the release", false, true}})
    {
        SCOPED_TRACE(row.name);
        const SOceanRun run = PlayTheChart(row.leave);
        const int loudest = LoudestFrom(run.sound, run.atRelease);
        std::printf("%s: the decoders stood %.1f s past the chart's entry; loudest after the release %d\n",
                    row.name, run.stoodStill, loudest);
        ASSERT_TRUE(run.serverStopped) << run.out;
        // The game ends a server silent for five seconds: its decode would then be dropped, and
        // the row would show nothing of the kept play.
        ASSERT_TRUE(run.serverLived) << run.out;
        EXPECT_EQ(run.out.find("Chart: left") != std::string::npos, row.leave) << run.out;
        ASSERT_GE(run.sound.size(), run.atRelease + 4 * kSecondBytes) << run.out;
        if (row.heard)
            EXPECT_GT(loudest, 1000) << run.out;
        else
            EXPECT_EQ(loudest, 0) << run.out;
    }
}
