// The real game with a returning player's settings file cut short inside its item lines, as a full
// disk or a copy broken off leaves it: the game says in its log why the file is refused, keeps it
// aside byte for byte with the treasure and belt lines the cut left in it, tells the player over the
// main menu, asks the name that starts afresh as for a new player, and writes a whole new file of
// its own when the player leaves. A game killed after the set-aside and before its notice (the
// kernel kills it at the move or at the next rename of the player's file, or at the log line) tells
// it at the next start all the same, then asks the name.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <signal.h>

#include "engine/resource/ZPropertyFile.h"
#include "tests/shell/DiveSession.h"
#include "tests/shell/SessionSupport.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

using namespace shelltest;

namespace
{
const std::string kGameArgs = std::string("play --engine.fixedstep=") + divesession::kStepText +
                              " --engine.randomseed=7 --engine.render.system=renderopengl";

// Marta's settings as the game writes them: about 1,200 bytes, her items past the middle.
std::string MartasSettings()
{
    std::string body = "profile.name = Marta\nprofile.score = 18250\n"
                       "profile.treasure = 6400\nprofile.toolbelt = true\nprofile.numslots = 3\n"
                       "profile.slot0 = swap\nprofile.slot1 = bomb\nprofile.slot2 = air\n"
                       "profile.crew.mira = true\nprofile.crew.oskar = true\nprofile.crewsize = 3\n"
                       "profile.chest = 2\nprofile.level = 4\nprofile.startstory = true\n"
                       "profile.bonuspanel = true\nprofile.crewbutton = true\nprofile.equipbutton = true\n"
                       "profile.lagoon.info = true\nprofile.harbour.info = true\nprofile.reef.info = true\n";
    for (const char* item :
         {"swap", "bomb", "air", "harpoon", "lantern", "net", "treasureboost", "breakcolumn", "lessair",
          "magnet", "compass", "flare", "anchor", "rope", "sonar"})
        body += std::string("profile.inventory.") + item + " = 2\n";
    body += "profile.randomizelevels = false\nprofile.showlevels = true\nprofile.rotation = 0\n"
            "profile.wreck.info = true\nprofile.vents.info = true\n";
    return ZPropertyFile::WithCheck(body);
}

// Marta's settings cut among her items; the treasure and the belt lines are before the cut.
std::string CutSettings()
{
    const std::string whole = MartasSettings();
    return whole.substr(0, whole.find("profile.inventory.", whole.size() / 2) + 12);
}

// The player answers the set-aside notice, names themself "Marta" on the name entry that follows,
// takes a picture of each, and leaves the main menu by Escape.
void WriteAnswerNameAndLeave(const std::string& path)
{
    divesession::DiveWriter s(path);
    s.Idle(8.0f);                            // the splash, then the notice over the main menu
    s.Shot();                                // picture 1: the notice
    s.Session().Click(Window(0.0f, -60.0f)); // its OK
    s.Idle(1.5f);
    s.Shot(); // picture 2: the name entry
    for (char c : std::string("Marta"))
        s.Session().Key(c, 0x1E);
    s.Session().Key(13, 0x1C);
    s.Idle(1.5f);
    s.Shot();                  // picture 3: the main menu
    s.Session().Key(27, 0x01); // Escape quits from the main menu
    s.Idle(2.0f);
}

// What a run of the game tells and asks after a set-aside: the notice naming `aside` once, then the
// name entry, and the new file named "Marta" with nothing of the cut one; the record of the notice is
// gone once answered.
void ExpectToldThenNamed(const std::string& out, const fs::path& player)
{
    const fs::path aside = player / "profile.txt.damaged";
    const auto told = LinesStarting(out, "Set aside: the player is told that a file was kept as ");
    ASSERT_EQ(told.size(), 1u) << out;
    EXPECT_NE(told[0].find("\"" + aside.string() + "\""), std::string::npos) << told[0];
    const size_t notice = out.find(told[0]);
    const size_t nameEntry = out.find("Name entry: shown");
    EXPECT_NE(nameEntry, std::string::npos) << "no name entry came\n" << out;
    EXPECT_LT(notice, nameEntry) << out;
    EXPECT_EQ(out.find("Damaged files:"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(player / "profile.txt.damaged.notice")) << "the answered notice is kept";
    const std::string fresh = Slurp(player / "profile.txt");
    std::string_view body;
    EXPECT_EQ(ZPropertyFile::SplitCheck(fresh, body), ZPropertyFile::ECheck::Passed) << fresh;
    EXPECT_NE(fresh.find("profile.name = Marta\n"), std::string::npos) << fresh;
    EXPECT_EQ(fresh.find("6400"), std::string::npos) << fresh;
    EXPECT_EQ(fresh.find("No name"), std::string::npos) << fresh;
}
} // namespace

TEST(CutPlayerFileGame, ASettingsFileCutAmongItsItemsIsKeptAsideWholeAndTold)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "the players' optimised game is what this plays; the readers run under the sanitizers "
                    "in the unit tests";
#endif
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    const fs::path player = WriteLeasProfile(home);
    const std::string whole = MartasSettings();
    const std::string planted = CutSettings();
    const size_t cut = planted.size();
    ASSERT_LT(whole.find("profile.inventory."), cut);
    ASSERT_LT(cut, whole.find("profile.randomizelevels"));
    ASSERT_LT(whole.find("profile.treasure = 6400"), cut);
    qvtest::WriteWholeFile((player / "profile.txt").string(), planted);
    WriteAnswerNameAndLeave(SessionFile(home.string()));
    const int code = RunGame(home.string(), kGameArgs);
    const std::string out = Slurp(home / "out.txt");
    EXPECT_EQ(code, 0) << out;

    const fs::path aside = player / "profile.txt.damaged";
    const auto refused = LinesStarting(out, "Profile: \"" + (player / "profile.txt").string() +
                                                "\" is cut short or altered (it fails its check)");
    EXPECT_EQ(refused.size(), 1u) << out;
    ExpectToldThenNamed(out, player);

    // What the cut file held, her treasure and belt among it, is kept unchanged; her name went with
    // it, and no file is made for her before she types a new one (never one greeting "No name").
    const std::string kept = Slurp(aside);
    EXPECT_EQ(kept, planted);
    EXPECT_NE(kept.find("profile.treasure = 6400\n"), std::string::npos);
    EXPECT_NE(kept.find("profile.slot0 = swap\n"), std::string::npos);

    std::vector<std::string> shots;
    for (int n = 1; fs::exists(home / ("Quorvane Screenshot " + std::to_string(n) + ".png")); ++n)
        shots.push_back(Slurp(home / ("Quorvane Screenshot " + std::to_string(n) + ".png")));
    ASSERT_EQ(shots.size(), 3u) << out;
    for (const std::string& shot : shots)
        EXPECT_GT(shot.size(), 10000u);
    EXPECT_FALSE(SamePicture(shots[0], shots[1])) << "the notice did not go";
    EXPECT_FALSE(SamePicture(shots[1], shots[2])) << "the name entry did not go";
    if (const char* keep = std::getenv("QV_CUT_PROFILE_PICTURE"))
        fs::copy_file(home / "Quorvane Screenshot 1.png", keep, fs::copy_options::overwrite_existing);
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
}

namespace
{
// Where the first run is cut off after the cut file is judged: the kernel kills it at the move
// itself (strace's fault injection at the first rename naming the player's file, the rename
// refused), or the test kills it as its log says the file was kept aside. No save comes between the
// set-aside and the notice: a player whose file started afresh is saved only once named again.
struct SKillPoint
{
    const char* what;
    int rename;          // the n-th rename of the run (0: killed at the log line)
    bool ofFile = false; // counted among those naming the player's file only
    bool afterMove = false;
    fs::path home = {};
    fs::path player = {};
    qvtest::SGameRun killed = {};
    std::string firstOut = {};
    int restart = -1;
    std::string out = {};
};

qvtest::SGameRun RunKilled(SKillPoint& point)
{
    std::string command = GameCommand(point.home.string(), kGameArgs);
    const size_t exec = command.find("exec env ");
    if (exec == std::string::npos)
        return {};
    if (point.rename > 0)
    {
        const std::string only = point.ofFile ? "-P '" + (point.player / "profile.txt").string() + "' " : "";
        command.replace(exec, 9,
                        "exec strace -f -qq -o /dev/null " + only +
                            "-e trace=rename -e inject=rename:error=EIO:signal=KILL:when=" +
                            std::to_string(point.rename) + " env MESA_SHADER_CACHE_DISABLE=true ");
        qvtest::GameProcess process(command);
        const qvtest::SGameRun run = process.Wait();
        point.firstOut = Slurp(point.home / "out.txt");
        return run;
    }
    qvtest::GameProcess process(command);
    std::atomic<bool> over{false};
    std::thread watch(
        [&]
        {
            const std::string line =
                "Profile: \"" + (point.player / "profile.txt").string() + "\" is cut short";
            while (!over)
            {
                const std::string out = Slurp(point.home / "out.txt");
                if (out.find(line) != std::string::npos &&
                    out.find("\n", out.find(line)) != std::string::npos)
                {
                    kill(process.Pid(), SIGKILL);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    const qvtest::SGameRun run = process.Wait();
    over = true;
    watch.join();
    point.firstOut = Slurp(point.home / "out.txt");
    return run;
}
} // namespace

TEST(CutPlayerFileGame, ASetAsideCutOffBeforeItsNoticeIsToldAtTheNextStartThenTheNameIsAsked)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "the kill points are the optimised game's; the notices' records are read under the "
                    "sanitizers in the unit tests";
#endif
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system("strace -V > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs strace";
    SKillPoint points[] = {{"killed at the move", 1, true}, {"killed at the log line", 0, false, true}};
    for (SKillPoint& point : points)
    {
        point.home = MakeHome();
        ASSERT_FALSE(point.home.empty());
        point.player = WriteLeasProfile(point.home);
        qvtest::WriteWholeFile((point.player / "profile.txt").string(), CutSettings());
        WriteAnswerNameAndLeave(SessionFile(point.home.string()));
    }
    std::fflush(stdout);
    std::vector<std::thread> games;
    for (SKillPoint& point : points)
        games.emplace_back(
            [&point]
            {
                point.killed = RunKilled(point);
                point.restart = RunGame(point.home.string(), kGameArgs);
                point.out = Slurp(point.home / "out.txt");
            });
    for (std::thread& game : games)
        game.join();
    for (SKillPoint& point : points)
    {
        SCOPED_TRACE(point.what);
        EXPECT_EQ(point.killed.signal, SIGKILL) << qvtest::Describe(point.killed) << "\n" << point.firstOut;
        // Killed before the notice could show; after the move where the row says so.
        EXPECT_EQ(point.firstOut.find("Set aside: the player is told"), std::string::npos) << point.firstOut;
        if (point.afterMove)
        {
            EXPECT_NE(point.firstOut.find("it is kept as"), std::string::npos) << point.firstOut;
        }
        EXPECT_EQ(point.restart, 0) << point.out;
        ExpectToldThenNamed(point.out, point.player);
        EXPECT_EQ(Slurp(point.player / "profile.txt.damaged"), CutSettings());
        EXPECT_FALSE(fs::exists(point.player / "profile.txt.damaged-2")) << "kept aside twice";
        if (!std::getenv("QV_KEEP_E2E"))
            fs::remove_all(point.home);
    }
}
