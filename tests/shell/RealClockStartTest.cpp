// The real game on the real clock (no fixed step), where the resource loader decodes pictures while
// the frames run, as it does for a player: under the fixed step it works only while a frame waits,
// so its work never overlaps the main thread's there. A dive started by name on each back end
// (its sea, the caustics sheet and the belt's pictures load while the board fades in), played a
// few seconds and closed by the system (SIGTERM, its quit save and teardown with every thread
// still at work), and the first level's card opened and closed again and again with the pointer
// over it (the card reads its picture's alpha again while it shows). In the ThreadSanitizer build (QV_TSAN=1
// ./test.sh) any access the two threads make to one value without ordering them is reported, and a report
// fails the game's exit; in the sanitizer build AddressSanitizer watches the same walks' memory.
// The optimised build leaves them to those two.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/MapSession.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/PlatformTestSupport.h"

namespace fs = std::filesystem;

using namespace shelltest;

namespace
{
struct SGameEnd
{
    int code = -1;
    std::string out;
};

// A fresh home holding the session `write` makes; empty when it could not be written.
fs::path HomeWithSession(bool (*write)(const std::string&))
{
    const fs::path home = MakeHome();
    fs::create_directories(home / "Brannoch" / "quorvane" / "sessions");
    return write(SessionFile(home.string())) ? home : fs::path();
}

// The test board starts and its pictures load while it fades in. The session only waits: on the
// real clock no recorded frame can be timed to the dive (how many frames its loading takes, and how
// many its 130 s of air last, both follow the machine's speed, and a sanitizer build on a busy
// machine met one bound or the other), so the test watches the game's log instead.
bool WriteWaitingSession(const std::string& path)
{
    divesession::DiveWriter session(path);
    if (!session.Ok())
        return false;
    session.Idle(600.0f);
    return true;
}

// Plays the test board on the real clock in a fresh home with `args` and, once the dive has played
// kPlayedSeconds, asks the game to end (SIGTERM); a dive that never plays within kLongestSeconds
// is asked all the same (and fails).
constexpr double kPlayedSeconds = 3.0;
constexpr double kLongestSeconds = 600.0;
SGameEnd PlayTheDiveAndClose(const std::string& args)
{
    SGameEnd end;
    const fs::path home = HomeWithSession(WriteWaitingSession);
    if (home.empty())
        return end;
    qvtest::GameProcess game(GameCommand(home.string(), args), SessionFile(home.string()));
    std::atomic<bool> over{false};
    std::thread watch(
        [&]
        {
            using Clock = std::chrono::steady_clock;
            const Clock::time_point start = Clock::now();
            Clock::time_point playing{};
            for (; !over; std::this_thread::sleep_for(std::chrono::milliseconds(50)))
            {
                const Clock::time_point now = Clock::now();
                if (playing == Clock::time_point{} &&
                    Slurp(home / "out.txt").find("Dive playing: sand_01") != std::string::npos)
                    playing = now;
                const bool played = playing != Clock::time_point{} &&
                                    std::chrono::duration<double>(now - playing).count() >= kPlayedSeconds;
                if (played || std::chrono::duration<double>(now - start).count() >= kLongestSeconds)
                {
                    kill(game.Pid(), SIGTERM);
                    return;
                }
            }
        });
    const qvtest::SGameRun run = game.Wait();
    over = true;
    watch.join();
    end.code = run.stalled || run.signal ? -1 : run.code;
    end.out = Slurp(home / "out.txt");
    if (run.stalled)
        end.out += "\nTest runner: " + qvtest::Describe(run) + "\n";
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
    return end;
}

// How often the card is opened and closed. The card holds its pictures from its first opening on
// (the loader reads its picture again, with the alpha kept, only then), so under ThreadSanitizer,
// which finds an unordered pair of accesses whenever both happen, not only when they overlap, the
// visits after the first ones walk the main thread alone again: there three show what ten would,
// in about three fifths of the game's time. AddressSanitizer keeps the ten, for what each opening
// and closing makes and frees.
#ifdef __SANITIZE_THREAD__
constexpr int kCardVisits = 3;
#else
constexpr int kCardVisits = 10;
#endif

// A returning player plays from the main menu onto the chart and opens the chart's level card
// kCardVisits times, as a player's pointer does on the game's own display; each time the pointer
// rests on the card's body, then on a spot between its rounded corner and the close button, and
// the close button shuts it. The chart's menu button and Escape leave the game. Every input waits
// for the game's word that what it acts on stands: the screens at rest after the menu, the chart,
// the card shown and the card closed; and each part of a gesture for the frame that took the one
// before (LivePlayer). A lost click is told as the word that never came, not as a visit missing at
// the end.
SGameEnd VisitTheCard(const std::string& args)
{
    SGameEnd end;
    const fs::path home = MakeHome();
    if (home.empty())
        return end;
    WriteLeasProfile(home);
    const qvtest::OwnDisplay display(800, 600);
    if (display.Name().empty())
        return end;
    qvtest::GameProcess game("export DISPLAY='" + display.Name() + "'; " + GameCommand(home.string(), args));
    qvtest::GameWords words(game.Pid(), (home / "out.txt").string());
    LivePlayer player(display.Name(), words);
    bool walked = words.Await("Main menu: shown") && words.AwaitRest() &&
                  player.Click(mapsession::kMenuPlay) && words.Await("Chart: shown") && words.AwaitRest();
    for (int visit = 0; walked && visit < kCardVisits; ++visit)
        walked = player.Click(mapsession::kMapDive) && words.Await("Level card: shown") &&
                 words.AwaitRest() && player.MoveTo(Window(60.0f, 120.0f)) &&
                 player.MoveTo(Window(-305.0f, 225.0f)) &&
                 player.Click(Window(290.0f, 210.0f)) && // the card's close button
                 words.Await("Level card: closed") && words.AwaitRest();
    walked = walked && player.Click(mapsession::kMapMenu) && words.Await("Chart: left") &&
             words.AwaitRest() && player.Key("Escape"); // Escape on the main menu leaves the game
    if (!walked)
        kill(game.Pid(), SIGTERM);
    const qvtest::SGameRun run = game.Wait();
    end.code = run.stalled || run.signal || !walked ? -1 : run.code;
    end.out = Slurp(home / "out.txt") + "\n" + words.Missed();
    if (run.stalled)
        end.out += "\nTest runner: " + qvtest::Describe(run) + "\n";
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
    return end;
}

// The game left by the session's last key: a walk that went astray would leave it running past its
// last frame, and the runner ends such a game as failed.
void ExpectCleanEnd(const SGameEnd& end)
{
    EXPECT_EQ(end.code, 0) << end.out;
    EXPECT_EQ(end.out.find("ThreadSanitizer"), std::string::npos) << end.out;
}

// The dive played, and the game asked to end while it did ended cleanly.
void ExpectDivePlayedAndClosed(const SGameEnd& end)
{
    ExpectCleanEnd(end);
    EXPECT_NE(end.out.find("Dive playing: sand_01"), std::string::npos) << end.out;
}

// The shutdown's clock after the signal is set far beyond the sanitizers' teardown (seconds on the
// software device under ThreadSanitizer), so a pass means the teardown ran whole, never that the
// clock cut it short.
const std::string kDiveArgs =
    std::string("play --engine.randomseed=7 --engine.shutdownclock=300 --zelk.board=") + divesession::kBoard +
    " --engine.render.system=";
} // namespace

TEST(RealClockStart, ADiveStartsAndEndsCleanlyOnOpenGL)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Its checks are the sanitizers'; the optimised game would only show again the clean end the
    // sanitizer build's run shows.
    GTEST_SKIP() << "watched by the sanitizers in their builds";
#endif
    ExpectDivePlayedAndClosed(PlayTheDiveAndClose(kDiveArgs + "renderopengl"));
}

// The software Direct3D 7 device holds the whole display in exclusive full screen and gives its
// surfaces up while another window has the focus: the game gets a display of its own. It has no
// driver frames of its own, so nothing in its run is left to the sanitizer's suppressions.
TEST(RealClockStart, ADiveStartsAndEndsCleanlyOnDirect3D7)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Its checks are the sanitizers'; the optimised game would only show again the clean end the
    // sanitizer build's run shows.
    GTEST_SKIP() << "watched by the sanitizers in their builds";
#endif
    const qvtest::OwnDisplay display(1280, 1024);
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    // The game it starts takes the display from this process; the tests after it in the same
    // process (the whole program run at once) get the shared display back.
    const qvtest::ScopedEnv ownDisplay("DISPLAY", display.Name().c_str());
    ExpectDivePlayedAndClosed(PlayTheDiveAndClose(kDiveArgs + "renderd3d7"));
}

// A walk whose clicks missed the card would end cleanly without the card ever reading its picture
// under the pointer: the game's log tells each opening and closing, and every visit must show both,
// in turn, the first level's card each time.
TEST(RealClockStart, TheLevelCardOpensAndClosesUnderThePointer)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Its checks are the sanitizers'; the optimised game would only show again the clean end the
    // sanitizer build's run shows.
    GTEST_SKIP() << "watched by the sanitizers in their builds";
#endif
    const SGameEnd end = VisitTheCard("--engine.randomseed=7 --engine.render.system=renderopengl");
    ExpectCleanEnd(end);
    // The chart's card is the returning player's next level's, the same one each visit.
    std::vector<std::string> expected;
    for (int visit = 0; visit < kCardVisits; ++visit)
    {
        expected.push_back("Level card: shown sand_02");
        expected.push_back("Level card: closed");
    }
    EXPECT_EQ(LinesStarting(end.out, "Level card: "), expected) << end.out;
}
