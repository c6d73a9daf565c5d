// Save journals planted in a player's folder, in the real game. Each names a file outside the data
// folder (by an absolute path, by climbing out, through a folder link), the instance lock's own file
// (by name or through a link), or lies about its temporary's crc, with a whole temporary beside
// every file it names; or is of the earlier kind (without the targets' state before its batch) and
// would put an older profile over the newer one the player saved after it, or over one of its own
// time (the folder copied by `cp -r`), or over a profile put back alone with a date of 1980, or is dated
// an hour ahead of the clock: the next start changes
// nothing outside the data folder and none of the player's files, sets the journal aside and tells
// the player so on the main menu. And a journal named with the id of a process that
// runs: the start holds the instance lock, so it is finished at once; the player then wins a dive,
// and once that process has ended a second start brings nothing of the old batch back over it. And
// forty journals naming a temporary longer than any save, or thousands of small ones, do not hold
// the start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/resource/ZHighscoreTable.h"
#include "tests/shell/DiveSession.h"
#include "tests/shell/SessionSupport.h"
#include "tests/support/SaveJournalSupport.h"

using namespace shelltest;
using divesession::DiveWriter;
using qvtest::SaveJournalText;
using qvtest::SPlantedFile;

namespace
{
const std::string kArgs = std::string("play --engine.fixedstep=") + divesession::kStepText +
                          " --engine.randomseed=7 --developer=true --engine.render.system=renderopengl";
const char* const kPlanted = "planted bytes";
const char* const kTold = "Set aside: the player is told that a file was kept as ";

fs::path Data(const fs::path& home)
{
    return home / "Brannoch" / "quorvane";
}

fs::path Player(const fs::path& home)
{
    return Data(home) / "profiles" / "profile_0";
}

// The splash, the main menu with the notice, its OK, and Escape on the main menu.
bool WriteNoticeAndLeave(const std::string& path)
{
    DiveWriter s(path);
    if (!s.Ok())
        return false;
    s.Idle(8.0f);
    s.Session().Click(Window(0.0f, -60.0f)); // the notice's OK
    s.Idle(1.5f);
    s.Session().Key(27, 0x01);
    s.Idle(2.0f);
    return true;
}

// One planted journal: its files, named from the player's folder ("%h" stands for the home), and a
// link in the player's folder to a place below the home.
struct SPlanting
{
    const char* name;
    std::string temp = {};
    std::string target = {};
    const char* link = nullptr;
    const char* linkTo = "";
    bool lyingCrc = false;
    // A journal of the earlier kind, its temporary holding `bytes`, both from an hour before the
    // player's files; or the data folder copied by a plain `cp -r` (every time the copy's); or both
    // an hour ahead of the clock.
    bool firstKind = false;
    const char* bytes = nullptr;
    enum ETimes : uint8_t
    {
        kHourOld,
        kCopied,
        kAhead,
        kProfileFrom1980 // an hour old, and the player's profile put back alone with a date of 1980
    } times = kHourOld;
};

// Lea's profile as a save of an hour before left it: less treasure than she has now.
const char* const kOlderProfile = "profile.name = Lea\nprofile.treasure = 7000\nprofile.score = 7000\n";

std::string WithHome(std::string text, const fs::path& home)
{
    for (size_t at = text.find("%h"); at != std::string::npos; at = text.find("%h"))
        text.replace(at, 2, home.string());
    return text;
}

const SPlanting kPlantings[] = {
    {"AnAbsolutePath", "%h/outside/canary.txt.tmp999999_1", "%h/outside/canary.txt"},
    {"AClimbOutOfTheDataFolder", "../../../../outside/canary.txt.tmp999999_1",
     "../../../../outside/canary.txt"},
    {"AFolderLink", "out/canary.txt.tmp999999_1", "out/canary.txt", "out", "outside"},
    {"TheLockFileByName", "../../../Quorvane.lock.tmp999999_1", "../../../Quorvane.lock"},
    {"ALinkToTheLockFile", "lock.tmp999999_1", "lock", "lock", "Brannoch/Quorvane.lock"},
    {"ACrcThatLies", "../../../../outside/canary.txt.tmp999999_1", "../../../../outside/canary.txt", nullptr,
     "", true},
    {"AnEarlierKindOverNewerFiles", "profile.txt.tmp999999_1", "profile.txt", nullptr, "", false, true,
     kOlderProfile},
    {"AnEarlierKindInAFolderCopied", "profile.txt.tmp999999_1", "profile.txt", nullptr, "", false, true,
     kOlderProfile, SPlanting::kCopied},
    {"AnEarlierKindAnHourAhead", "profile.txt.tmp999999_1", "profile.txt", nullptr, "", false, true,
     kOlderProfile, SPlanting::kAhead},
    {"AnEarlierKindOverAProfileRestoredFrom1980", "profile.txt.tmp999999_1", "profile.txt", nullptr, "",
     false, true, kOlderProfile, SPlanting::kProfileFrom1980},
};

// The files outside the data folder that a planted journal aims at, with their bytes.
std::map<std::string, std::string> Canaries(const fs::path& home)
{
    std::map<std::string, std::string> files = FolderContents(home / "outside");
    files["Quorvane.lock.tmp999999_1"] = Slurp(home / "Brannoch" / "Quorvane.lock.tmp999999_1");
    return files;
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

// Every one of `count` journals told on the one notice the session answers, no notice record left
// behind, and the player's stored progress kept.
void ExpectAllToldInOneNoticeAndTheProgressKept(const std::string& out, const fs::path& player, int count)
{
    EXPECT_EQ(LinesStarting(out, kTold).size(), size_t(count)) << out;
    const auto answered = LinesStarting(out, "Set aside: the player answered the notice");
    ASSERT_EQ(answered.size(), 1u) << out;
    EXPECT_NE(answered[0].find("(" + std::to_string(count) + " file(s))"), std::string::npos) << answered[0];
    for (const auto& entry : fs::directory_iterator(player))
        EXPECT_NE(entry.path().extension(), ".notice") << entry.path();
    const std::string kept = Slurp(player / "profile.txt");
    EXPECT_NE(kept.find("profile.treasure = 7350"), std::string::npos) << kept;
}
} // namespace

// Every planting is a game of its own; they play side by side.
TEST(PlantedJournal, NothingOutsideTheDataFolderChangesAndTheJournalIsSetAsideAndTold)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    // The recovery's own paths run under the sanitizers in the journal's unit tests and its fuzzer.
    GTEST_SKIP() << "a whole game for each planting runs in the optimised build";
#endif
    constexpr size_t kGames = std::size(kPlantings);
    fs::path homes[kGames];
    std::string journals[kGames];
    std::map<std::string, std::string> canaries[kGames];
    for (size_t i = 0; i < kGames; ++i)
    {
        const SPlanting& c = kPlantings[i];
        const fs::path home = homes[i] = MakeHome();
        ASSERT_FALSE(home.empty());
        const fs::path player = WriteLeasProfile(home);
        fs::create_directories(home / "outside");
        std::ofstream(home / "outside" / "canary.txt", std::ios::binary) << "canary";
        std::ofstream(home / "outside" / "canary.txt.tmp999999_1", std::ios::binary) << kPlanted;
        std::ofstream(home / "Brannoch" / "Quorvane.lock.tmp999999_1", std::ios::binary) << kPlanted;
        if (c.link)
            fs::create_symlink(home / c.linkTo, player / c.link);
        const std::string temp = WithHome(c.temp, home);
        const std::string bytes = c.bytes ? c.bytes : kPlanted;
        if (temp.find('/') == std::string::npos)
            std::ofstream(player / temp, std::ios::binary) << bytes;
        SPlantedFile file{temp, WithHome(c.target, home), bytes, true, "canary"};
        file.lyingCrc = c.lyingCrc;
        journals[i] = SaveJournalText({file}, !c.firstKind);
        std::ofstream(player / "savebatch999999.journal", std::ios::binary) << journals[i];
        if (c.firstKind && c.times == SPlanting::kCopied)
        {
            const std::string data = Data(home).string();
            ASSERT_EQ(std::system(("cp -r '" + data + "' '" + data + ".copy' && rm -rf '" + data +
                                   "' && mv '" + data + ".copy' '" + data + "'")
                                      .c_str()),
                      0);
        }
        else if (c.firstKind)
            for (const char* name : {"savebatch999999.journal", "profile.txt.tmp999999_1"})
                fs::last_write_time(player / name,
                                    fs::file_time_type::clock::now() +
                                        std::chrono::hours(c.times == SPlanting::kAhead ? 1 : -1));
        if (c.times == SPlanting::kProfileFrom1980)
            fs::last_write_time(player / "profile.txt",
                                fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 46));
        canaries[i] = Canaries(home);
        // The recorder is one per process: the sessions are written one after the other.
        ASSERT_TRUE(WriteNoticeAndLeave(SessionFile(home.string())));
    }
    int codes[kGames] = {};
    std::vector<std::thread> games;
    std::fflush(stdout);
    for (size_t i = 0; i < kGames; ++i)
        games.emplace_back([&, i] { codes[i] = RunGame(homes[i].string(), kArgs); });
    for (std::thread& game : games)
        game.join();
    for (size_t i = 0; i < kGames; ++i)
    {
        const SPlanting& c = kPlantings[i];
        SCOPED_TRACE(c.name);
        const fs::path& home = homes[i];
        const fs::path player = Player(home);
        const std::string out = Slurp(home / "out.txt");
        EXPECT_EQ(codes[i], 0) << out;
        EXPECT_EQ(Canaries(home), canaries[i]);
        const std::string lock = Slurp(home / "Brannoch" / "Quorvane.lock");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(home / "Brannoch" / "Quorvane.lock")));
        EXPECT_EQ(lock.find(kPlanted), std::string::npos) << "the lock file was replaced";
        if (c.link)
        {
            EXPECT_TRUE(fs::is_symlink(player / c.link));
        }
        // Set aside as it was, said once on screen, and never taken for a save finished.
        EXPECT_EQ(Slurp(player / "savebatch999999.journal.damaged"), journals[i]);
        EXPECT_FALSE(fs::exists(player / "savebatch999999.journal"));
        const auto told = LinesStarting(out, kTold);
        ASSERT_EQ(told.size(), 1u) << out;
        EXPECT_NE(told[0].find("\"" + (player / "savebatch999999.journal.damaged").string() + "\""),
                  std::string::npos)
            << told[0];
        EXPECT_EQ(out.find("a save cut off midway was finished"), std::string::npos) << out;
        // Lea's own treasure, as she had it and as the game wrote it when she left.
        const std::string profile = Slurp(player / "profile.txt");
        EXPECT_NE(profile.find("profile.treasure = 7350"), std::string::npos) << profile;
        if (!std::getenv("QV_KEEP_E2E"))
            fs::remove_all(home);
    }
}

// From the main menu: Play, the chart's dive button, the card's, the dive won at once with the
// developer's key (its save puts Lea's new score in the high scores), its results continued, the
// chart's menu button and Escape on the main menu.
bool WriteTheDive(const std::string& path)
{
    DiveWriter s(path);
    if (!s.Ok())
        return false;
    s.Idle(8.0f);
    s.Session().Click(Window(0.0f, 60.0f));
    s.Idle(4.0f);
    s.Session().Click(Window(300.0f, -262.0f));
    s.Idle(1.5f);
    s.Session().Click(Window(200.0f, -190.0f));
    s.Idle(4.5f);
    s.Session().Key('n', 0x31);
    s.Idle(6.0f);
    s.Session().Click(Window(20.0f, -186.0f));
    s.Idle(4.0f);
    s.Session().Click(Window(-300.0f, -262.0f));
    s.Idle(4.0f);
    s.Session().Key(27, 0x01);
    s.Idle(2.0f);
    return true;
}

// The main menu and Escape.
bool WriteMenuAndLeave(const std::string& path)
{
    DiveWriter s(path);
    if (!s.Ok())
        return false;
    s.Idle(8.0f);
    s.Session().Key(27, 0x01);
    s.Idle(2.0f);
    return true;
}

TEST(PlantedJournal, AJournalOfARunningIdIsFinishedAtOnceAndNothingOfItComesBackLater)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "a dive replayed between two starts runs in the optimised build";
#endif
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    WriteLeasProfile(home);
    const std::string before =
        ZHighscoreTable::Serialize({{"Marisol", 2700000, "", 0}, {"Tobin", 100, "", 0}});
    const std::string batch = ZHighscoreTable::Serialize(
        {{"Marisol", 2700000, "", 0}, {"Lea", 7351, "", 0}, {"Tobin", 100, "", 0}});
    std::ofstream(Data(home) / "highscores.dat", std::ios::binary) << before;
    ASSERT_TRUE(WriteTheDive(SessionFile(home.string())));
    // A process that runs through the first start, with the id the journal is named by.
    const pid_t other = fork();
    if (other == 0)
    {
        pause();
        _exit(0);
    }
    ASSERT_GT(other, 0);
    const std::string pid = std::to_string(other);
    std::ofstream(Data(home) / ("highscores.dat.tmp" + pid + "_1"), std::ios::binary) << batch;
    std::ofstream(Player(home) / ("savebatch" + pid + ".journal"), std::ios::binary) << SaveJournalText(
        {{"../../highscores.dat.tmp" + pid + "_1", "../../highscores.dat", batch, true, before}});

    std::fflush(stdout);
    const int first = RunGame(home.string(), kArgs);
    const std::string out = Slurp(home / "out.txt");
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    ASSERT_EQ(first, 0) << out;
    EXPECT_NE(out.find("Save: a save cut off midway was finished"), std::string::npos) << out;
    std::smatch dive;
    ASSERT_TRUE(std::regex_search(out, dive,
                                  std::regex("Dive: sand_02 ended \\([a-z]+\\): medal [0-3], artifacts "
                                             "[0-9]+, treasure [0-9]+, score ([0-9]+),")))
        << out;
    const long long won = 7350 + std::stoll(dive[1]);
    const std::string scores = Slurp(Data(home) / "highscores.dat");
    EXPECT_EQ(LeasScore(scores), won);
    EXPECT_TRUE(Leftovers(home).empty());

    // The process of that id has ended; the second start goes to the main menu and out.
    ASSERT_TRUE(WriteMenuAndLeave(SessionFile(home.string())));
    const int second = RunGame(home.string(), kArgs);
    const std::string again = Slurp(home / "out.txt");
    EXPECT_EQ(second, 0) << again;
    EXPECT_EQ(again.find("Save: a save cut off"), std::string::npos) << again;
    EXPECT_EQ(Slurp(Data(home) / "highscores.dat"), scores);
    EXPECT_EQ(LeasScore(Slurp(Data(home) / "highscores.dat")), won);
    EXPECT_TRUE(Leftovers(home).empty());
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
}

namespace
{
// The main menu for as long as the notice's session keeps the game, and Escape.
bool WriteMenuAsLongAndLeave(const std::string& path)
{
    DiveWriter s(path);
    if (!s.Ok())
        return false;
    s.Idle(8.0f);
    s.Idle(1.5f);
    s.Session().Key(27, 0x01);
    s.Idle(2.0f);
    return true;
}

// The processor time of the game `home` plays to its end: its own and that of what it waited for.
double ProcessorSecondsOf(const fs::path& home, int& code)
{
    auto used = []
    {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double before = used();
    code = RunGame(home.string(), kArgs);
    return used() - before;
}

// A clean start's home and one to plant journals in, both with Lea's profile (empty paths where a
// folder could not be made); `player` is the planted home's profile folder.
struct SHomes
{
    fs::path clean, home, player;
};
SHomes MakeCleanAndPlantedHomes()
{
    SHomes homes{MakeHome(), MakeHome(), {}};
    if (!homes.clean.empty() && !homes.home.empty())
    {
        WriteLeasProfile(homes.clean);
        homes.player = WriteLeasProfile(homes.home);
    }
    return homes;
}
} // namespace

// Forty journals of 64 entries, each naming one sparse temporary of 256 MiB (32 KB on disk): no save
// is that long, so none is read; the start takes no more processor time than one in a folder without
// them, and the journals are set aside with the temporary and told in one notice.
TEST(PlantedJournal, FortyJournalsNamingALongTemporaryDoNotHoldTheStart)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "the start's processor time is compared in the optimised build";
#endif
    constexpr int kJournals = 40;
    const std::string profile = "profile.name = Lea\nprofile.treasure = 7350\nprofile.score = 7350\n";
    const SHomes homes = MakeCleanAndPlantedHomes();
    ASSERT_FALSE(homes.clean.empty());
    ASSERT_FALSE(homes.home.empty());
    const fs::path &clean = homes.clean, &home = homes.home, &player = homes.player;
    const std::string temp = "profile.txt.tmp900000_1";
    std::ofstream(player / temp, std::ios::binary) << "";
    fs::resize_file(player / temp, uintmax_t(256) << 20);
    // Written for one byte, then made to claim the temporary's whole length.
    std::string journal =
        SaveJournalText(std::vector<SPlantedFile>(64, SPlantedFile{temp, "profile.txt", "x", true, profile}));
    const std::string entry = "\n1 " + std::to_string(qvtest::Crc32("x")) + " ";
    const std::string claimed =
        "\n" + std::to_string(256u << 20) + " " + std::to_string(qvtest::Crc32("x")) + " ";
    for (size_t at = journal.find(entry); at != std::string::npos; at = journal.find(entry, at))
        journal.replace(at, entry.size(), claimed);
    ASSERT_EQ(journal.find(entry), std::string::npos);
    for (int i = 0; i < kJournals; ++i)
        std::ofstream(player / ("savebatch" + std::to_string(900000 + i) + ".journal"), std::ios::binary)
            << journal;
    ASSERT_TRUE(WriteMenuAsLongAndLeave(SessionFile(clean.string())));
    ASSERT_TRUE(WriteNoticeAndLeave(SessionFile(home.string())));

    std::fflush(stdout);
    int cleanCode = -1, plantedCode = -1;
    const double cleanSeconds = ProcessorSecondsOf(clean, cleanCode);
    const double plantedSeconds = ProcessorSecondsOf(home, plantedCode);
    const std::string out = Slurp(home / "out.txt");
    std::printf("Processor time of the start and menu: %.2f s in a clean folder, %.2f s with %d journals\n",
                cleanSeconds, plantedSeconds, kJournals);
    EXPECT_EQ(cleanCode, 0) << Slurp(clean / "out.txt");
    EXPECT_EQ(plantedCode, 0) << out;
    // Reading the temporary for each entry took more than half a minute a journal; a margin for a
    // machine shared many times over.
    EXPECT_LT(plantedSeconds, cleanSeconds + 5.0);
    for (int i = 0; i < kJournals; ++i)
    {
        const std::string name = "savebatch" + std::to_string(900000 + i) + ".journal";
        EXPECT_EQ(Slurp(player / (name + ".damaged")), journal) << name;
        EXPECT_FALSE(fs::exists(player / name)) << name;
    }
    // Kept with the journals, and still there after the game's own save of the profile at its end.
    EXPECT_EQ(fs::file_size(player / (temp + ".damaged")), uintmax_t(256) << 20);
    // All forty told at once, on the one notice the session answers: none waits for another.
    ExpectAllToldInOneNoticeAndTheProgressKept(out, player, kJournals);
    if (!std::getenv("QV_KEEP_E2E"))
    {
        fs::remove_all(clean);
        fs::remove_all(home);
    }
}

namespace
{
// A game played to its end in `home`, the time from its start to its main menu watched in its log.
struct SMenuRun
{
    double menuSeconds = -1.0;
    qvtest::SGameRun run;
    std::string out;
};

SMenuRun PlayWatchingTheMenu(const fs::path& home)
{
    using Clock = std::chrono::steady_clock;
    SMenuRun result;
    qvtest::GameProcess game(GameCommand(home.string(), kArgs), SessionFile(home.string()));
    const Clock::time_point start = Clock::now();
    std::atomic<bool> over{false};
    std::thread watch(
        [&]
        {
            while (!over)
            {
                if (Slurp(home / "out.txt").find("Main menu: shown") != std::string::npos)
                {
                    result.menuSeconds = std::chrono::duration<double>(Clock::now() - start).count();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    result.run = game.Wait();
    over = true;
    watch.join();
    result.out = Slurp(home / "out.txt");
    return result;
}
} // namespace

// Two thousand, and fifty thousand, small journals that no start can trust: the start judges a few
// tens of them and sets aside at most a few hundred in all, on a thread of its own, so its main menu
// comes within seconds of a clean start's run beside it; every journal is kept (set aside or left as
// it was for the next start, which the log says), and the player is told of those set aside in one
// notice.
TEST(PlantedJournal, ThousandsOfSmallJournalsDoNotHoldTheMainMenuAndAreToldInOneNotice)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "the start's time is compared in the optimised build";
#endif
    for (const int journals : {2000, 50000})
    {
        SCOPED_TRACE(std::to_string(journals) + " journals");
        const SHomes homes = MakeCleanAndPlantedHomes();
        ASSERT_FALSE(homes.clean.empty());
        ASSERT_FALSE(homes.home.empty());
        const fs::path &clean = homes.clean, &home = homes.home, &player = homes.player;
        const std::string journal = "quorvane save batch 2\nnot what a game writes\n";
        for (int i = 0; i < journals; ++i)
            std::ofstream(player / ("savebatch" + std::to_string(700000 + i) + ".journal"), std::ios::binary)
                << journal;
        ASSERT_TRUE(WriteMenuAsLongAndLeave(SessionFile(clean.string())));
        ASSERT_TRUE(WriteNoticeAndLeave(SessionFile(home.string())));

        std::fflush(stdout);
        SMenuRun cleanRun;
        std::thread beside([&] { cleanRun = PlayWatchingTheMenu(clean); });
        const SMenuRun planted = PlayWatchingTheMenu(home);
        beside.join();
        std::printf("The main menu after %.2f s in a clean folder, %.2f s beside it with %d journals\n",
                    cleanRun.menuSeconds, planted.menuSeconds, journals);
        EXPECT_EQ(cleanRun.run.code, 0) << cleanRun.out;
        EXPECT_EQ(planted.run.code, 0) << planted.out;
        ASSERT_GE(cleanRun.menuSeconds, 0.0) << cleanRun.out;
        ASSERT_GE(planted.menuSeconds, 0.0) << planted.out;
        EXPECT_LT(planted.menuSeconds, cleanRun.menuSeconds + 5.0);
        int kept = 0, left = 0;
        for (int i = 0; i < journals; ++i)
        {
            const std::string name = "savebatch" + std::to_string(700000 + i) + ".journal";
            const bool aside = Slurp(player / (name + ".damaged")) == journal;
            kept += aside && !fs::exists(player / name) ? 1 : 0;
            left += !aside && Slurp(player / name) == journal ? 1 : 0;
        }
        EXPECT_GE(kept, 32);
        EXPECT_LT(kept, 1000) << "a start set aside more than its bound";
        EXPECT_EQ(kept + left, journals);
        EXPECT_NE(
            planted.out.find(std::to_string(left) + " journal(s) of saves cut off are left as they are"),
            std::string::npos)
            << planted.out;
        ExpectAllToldInOneNoticeAndTheProgressKept(planted.out, player, kept);
        for (const auto& entry : fs::directory_iterator(player))
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
        if (!std::getenv("QV_KEEP_E2E"))
        {
            fs::remove_all(clean);
            fs::remove_all(home);
        }
    }
}
