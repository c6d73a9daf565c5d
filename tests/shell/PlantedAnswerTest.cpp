// An answer to a notice planted in a player's folder, in the real game on its real clock: a file of
// a megabyte in the game's own answer name that names the 300 files kept aside beside it, then grows
// the name it builds by one character a row. Started twice, each time beside a clean start: the
// main menu comes with the notice of all 300 files, the game's memory stays within a few tens of
// megabytes of the clean start's, the answer is set aside once and said once in the log, and the
// second start is the same as the first.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/SessionSupport.h"

using namespace shelltest;

namespace
{
const std::string kArgs = "play --engine.randomseed=7 --engine.render.system=renderopengl";
const char* const kTold = "Set aside: the player is told that a file was kept as ";
constexpr int kRecords = 300;

// The game's peak resident memory so far, in kilobytes (0 once it has gone).
long PeakKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// One start in `home` up to its main menu at rest, or with `notice`, to the notice over it at rest;
// then ended from outside as a logout ends it. Its memory is watched all the while: a game past
// `limitKb` is ended at once (the machine is shared), and counts as failed.
struct SStart
{
    bool reached = false;
    long peakKb = 0;
    bool overLimit = false;
    qvtest::SGameRun run;
    std::string out;
};

SStart Start(const fs::path& home, bool notice, long limitKb)
{
    SStart start;
    // The last start's words are not this one's.
    fs::remove(home / "out.txt");
    qvtest::GameProcess game(LineBufferedGameCommand(home.string(), kArgs));
    std::atomic<bool> over{false};
    std::thread watch(
        [&]
        {
            while (!over)
            {
                const long peak = PeakKilobytes(game.Pid());
                start.peakKb = std::max(start.peakKb, peak);
                if (peak > limitKb)
                {
                    start.overLimit = true;
                    kill(game.Pid(), SIGKILL);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    qvtest::GameWords words(game.Pid(), (home / "out.txt").string());
    start.reached = words.Await("Main menu: shown") && (!notice || words.Await(kTold)) && words.AwaitRest();
    // The notices' thread has done its look once the notice shows; a moment more for anything after.
    if (start.reached)
        start.peakKb = std::max(start.peakKb, PeakKilobytes(game.Pid()));
    kill(game.Pid(), SIGTERM);
    start.run = game.Wait();
    over = true;
    watch.join();
    start.out = Slurp(home / "out.txt") + "\n" + qvtest::Describe(start.run) + "\n" + words.Missed();
    return start;
}

// The names of the 300 files, then rows that each build a name one character longer than the one
// before, to a megabyte.
std::string GrowingAnswer()
{
    std::string text = "quorvane answered 1\n";
    std::string last;
    for (int i = 0; i < kRecords; ++i)
    {
        char name[64];
        std::snprintf(name, sizeof name, "crew_%05d.xml.damaged", i);
        text += std::string("0 0 ") + name + "\n";
        last = name;
    }
    for (size_t k = last.size(); text.size() < (1u << 20); ++k)
        text += std::to_string(k) + " 0 a\n";
    return text + "end\n";
}
} // namespace

TEST(PlantedAnswer, AMegabyteAnswerThatGrowsItsNamesLeavesTheNoticeToldAndTheMemoryModest)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const fs::path clean = MakeHome(), home = MakeHome();
    ASSERT_FALSE(clean.empty());
    ASSERT_FALSE(home.empty());
    WriteLeasProfile(clean);
    const fs::path player = WriteLeasProfile(home);
    for (int i = 0; i < kRecords; ++i)
    {
        char name[64];
        std::snprintf(name, sizeof name, "crew_%05d.xml.damaged", i);
        std::ofstream(player / name, std::ios::binary) << "crew";
        std::ofstream(player / (std::string(name) + ".notice"), std::ios::binary)
            << "quorvane notice 1\nnotice.aside.crew\n";
    }
    const std::string answer = (player / "notices77777_0.answered").string();
    std::ofstream(answer, std::ios::binary) << GrowingAnswer();
    // What the old reader built of it passed gigabytes; a few tens of megabytes are a notice's.
    constexpr long kAboveCleanKb = 50 * 1024;
    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE("start " + std::to_string(round));
        SStart cleanStart;
        std::thread beside([&] { cleanStart = Start(clean, false, 4L << 20); });
        const SStart planted = Start(home, true, 2L << 20);
        beside.join();
        std::printf("Peak memory at the main menu: %ld KB clean, %ld KB with the planted answer\n",
                    cleanStart.peakKb, planted.peakKb);
        ASSERT_TRUE(cleanStart.reached) << cleanStart.out;
        EXPECT_FALSE(planted.overLimit) << planted.out;
        ASSERT_TRUE(planted.reached) << planted.out;
        EXPECT_EQ(planted.run.code, 0) << planted.out;
        EXPECT_LT(planted.peakKb, cleanStart.peakKb + kAboveCleanKb) << planted.out;
        // Every file told once, on the one notice of the kind; the answer said once, at the first start.
        EXPECT_EQ(LinesStarting(planted.out, kTold).size(), size_t(kRecords)) << planted.out;
        const size_t said = LinesStarting(planted.out, "Set aside: \"" + answer + "\" is no answer").size();
        EXPECT_EQ(said, round == 1 ? 1u : 0u) << planted.out;
        EXPECT_EQ(planted.out.find("Notices: "), std::string::npos) << planted.out;
        EXPECT_FALSE(fs::exists(answer));
        EXPECT_TRUE(fs::exists(answer + ".damaged"));
        int records = 0;
        for (const auto& entry : fs::directory_iterator(player))
            records += entry.path().extension() == ".notice" ? 1 : 0;
        EXPECT_EQ(records, kRecords) << "a record of a notice never answered went";
    }
    if (!std::getenv("QV_KEEP_E2E"))
    {
        fs::remove_all(clean);
        fs::remove_all(home);
    }
}
