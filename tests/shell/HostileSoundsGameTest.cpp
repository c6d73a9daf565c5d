// Hostile sounds in the real game, one table: each row puts one file, most made from the game's
// own sounds, in place of shipped sounds of the game folder, and plays to where they are used: the
// menu's music (decoded from the splash on) and the click of the name entry's button, or every
// effect, heard on a dive. The files: a setup header with a codebook of four million entries
// appended, which libvorbis sorts on the stack when decoding begins; 22 min 40 s of digital silence
// (240 MB of samples); a real sound followed by zeros to 255 MB; comment headers of 250 MB and of
// 1 GB; a setup header with 200 codebooks of 65,536 entries (half a gigabyte of decode tables); a
// real sound, zeros and a last page claiming the longest length allowed, at its own rate and at
// 200,000 Hz; and, for every effect, 270 s of noise coded at 44,100 Hz whose header says 200,000 Hz
// (12.5 MB claiming 59.5 s, refused by its rate alone).
// For each row the main menu past the name entry, or the dive, is reached and a picture taken
// within the real game's own time and fifteen seconds (more on a machine that slows the real game
// down many times), the window stands still no more than 2 s on the way there, or twice the real
// game's longest still and a second and a half (its main thread neither reading nor writing, less
// the time it waited for a processor), no process of the game
// grows more than 64 MB past the real game's peak, the sound is named once in the log (each effect
// at most once, one at least), and the game asked to end by SIGTERM ends with code 0. A real game
// beside each few rows of one kind is their measure. The table plays under the fixed step, where
// every frame waits for its loads; rows of the music also play on the real clock, where the sound
// is judged beside the frames as for a player, and there the window's still is held to the 2 s.
// Sections:
//   Rows and their games
//   The table under the fixed step
//   Rows on the real clock
//   A fifo in place of a game file
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/DiveSession.h"
#include "tests/shell/SessionSupport.h"
#include "tests/support/HostileSounds.h"
#include "tests/support/MainThreadStills.h"
#include "tests/support/TestFiles.h"

using namespace shelltest;

namespace
{
// ---------------------------------------------------------------------------------------------
// Rows and their games

// Where a row plays: to the main menu past the name entry, whose button it clicks, or into a dive
// on the test board, with two swaps.
enum class EWay
{
    kMenu,
    kDive
};

// One row: the shipped sounds it replaces, all by the one file `write` writes.
struct SRow
{
    std::string what;
    EWay way;
    std::vector<std::string> sounds;
    std::function<bool(const std::string& path)> write;
};

// A run of the game on a game folder, watched until it reaches its place, then asked to end.
struct SGame
{
    EWay way = EWay::kMenu;
    fs::path home;
    fs::path root;
    qvtest::SGameRun run;
    double reachedSeconds = -1; // from the start to the picture taken there; -1 when it never came
    double longestStill = -1;   // the window's longest still on the way there, less any processor wait
    double stillAt = -1;        // when that still began, from the start
    std::string out;
};

const fs::path kShippedSounds = fs::path(QV_BINARY_DIR) / "home" / "media" / "quorvane" / "audio";

// The game's effects: every sound of its folder but the music.
std::vector<std::string> Effects()
{
    std::vector<std::string> effects;
    for (const auto& entry : fs::directory_iterator(kShippedSounds))
    {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".ogg" && name.rfind("music_", 0) != 0)
            effects.push_back(name);
    }
    std::sort(effects.begin(), effects.end());
    return effects;
}

// The game's folder, every file a link to the build's but `sounds`, which are one file `row`
// writes (hard links to it, so a file of a gigabyte is written once and goes with the home).
fs::path GameRootWith(const fs::path& home, const SRow* row)
{
    const fs::path shipped = fs::path(QV_BINARY_DIR) / "home" / "media";
    const fs::path media = home / "root" / "media";
    fs::create_directories(media / "quorvane" / "audio");
    if (row)
    {
        const fs::path file = home / "hostile.ogg";
        if (!row->write(file.string()))
            return {};
        for (const std::string& sound : row->sounds)
            fs::create_hard_link(file, media / "quorvane" / "audio" / sound);
    }
    for (const auto& entry : fs::recursive_directory_iterator(shipped))
    {
        const fs::path target = media / fs::relative(entry.path(), shipped);
        if (entry.is_directory())
            fs::create_directories(target);
        else if (!fs::exists(target))
            fs::create_symlink(entry.path(), target);
    }
    return home / "root";
}

// Where the name entry's button is at a first start (alone, in the middle).
const SPoint kNameEntryOk = Window(0.0f, -75.0f);

// A first start: the splash and its music, the name entry, "Ann" and its button clicked, and a
// picture of the main menu.
bool WriteNameEntryAndPicture(const std::string& path)
{
    SessionWriter session(path);
    if (!session.Ok())
        return false;
    session.Idle(8 * 80);
    for (char c : std::string("Ann"))
        session.Key(c, 0x1E);
    session.Click(kNameEntryOk);
    session.Idle(80);
    session.Key(0x2C, 0x37); // Print Screen
    session.Idle(80);
    return true;
}

// The test board's dive: it fades in, two swaps and their matches, and a picture of the board.
bool WriteDiveAndPicture(const std::string& path)
{
    divesession::DiveWriter session(path);
    if (!session.Ok())
        return false;
    divesession::PlayTheOpeningSwaps(session);
    session.Shot();
    session.Idle(1.0f);
    return true;
}

// Whether the game's log tells of its place reached: the picture taken there (for a dive, after
// the dive began).
bool Reached(const std::string& out, EWay way)
{
    const size_t from = way == EWay::kDive ? out.find("Dive playing: ") : 0;
    return from != std::string::npos && out.find("Screenshot: ", from) != std::string::npos;
}

// The games of one batch: the real one's time to its place once it is there.
struct SBatch
{
    std::atomic<double> realSeconds{-1.0};
};

// The highest peak resident memory of process `pid` and every process below it (the decoders'
// server and its workers), in kilobytes; 0 once it is gone. The server outlives the game by a
// moment and is no child the game waits for, so what it and its workers used never reaches the
// game's own count at its end: they are watched while they run.
long TreePeakKilobytes(pid_t pid)
{
    long peak = 0;
    std::vector<pid_t> todo{pid};
    while (!todo.empty())
    {
        const std::string process = "/proc/" + std::to_string(todo.back());
        todo.pop_back();
        std::ifstream status(process + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                peak = std::max(peak, std::atol(line.c_str() + 6));
        std::error_code error;
        for (fs::directory_iterator task(process + "/task", error), end; !error && task != end;
             task.increment(error))
        {
            std::ifstream children(task->path() / "children");
            for (long child = 0; children >> child;)
                todo.push_back(pid_t(child));
        }
    }
    return peak;
}

// What an ended game left: its window's longest still, its output (with the runner's word on a game
// it had to end), and its home removed unless kept for a look.
void Ended(SGame& game, const qvtest::MainThreadStills& stills)
{
    game.longestStill = stills.Longest();
    game.stillAt = stills.At();
    game.out = Slurp(game.home / "out.txt");
    if (game.run.stalled)
        game.out += "\nTest runner: " + qvtest::Describe(game.run) + "\n";
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(game.home);
}

// A game that has not reached its place this long after the real one did (or half the real one's
// time and five seconds, on a busy machine) is asked to end (its row has failed), and one that never
// does, after kLongestSeconds.
constexpr double kPastRealSeconds = 30.0;
constexpr double kLongestSeconds = 300.0;

// Starts the game on its folder with its session; once the picture's line comes out the game is
// asked to end by SIGTERM. The game's output is line-buffered, so the line comes out when it is
// written (stdbuf replaces itself with the game, which is still the process watched). The window's
// stills are measured from the start until then (tests/support/MainThreadStills.h): what follows
// is the shutdown, not play.
void Play(SGame& game, SBatch& batch, bool real)
{
    const std::string args =
        std::string("play --engine.fixedstep=") + divesession::kStepText + " --engine.randomseed=7" +
        (game.way == EWay::kDive ? std::string(" --zelk.board=") + divesession::kBoard : "");
    std::string command = LineBufferedGameCommand(game.home.string(), args, game.root.string());
    qvtest::GameProcess process(command, SessionFile(game.home.string()));
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> over{false};
    long treePeak = 0;
    qvtest::MainThreadStills stills(process.Pid(), start);
    std::thread watch(
        [&]
        {
            bool asked = false;
            auto nextLook = start;
            for (; !over; std::this_thread::sleep_for(std::chrono::milliseconds(2)))
            {
                if (!asked)
                    stills.Look();
                if (std::chrono::steady_clock::now() < nextLook)
                    continue;
                nextLook += std::chrono::milliseconds(100);
                treePeak = std::max(treePeak, TreePeakKilobytes(process.Pid()));
                if (asked)
                    continue;
                const double now =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const double realSeconds = batch.realSeconds;
                if (Reached(Slurp(game.home / "out.txt"), game.way))
                {
                    game.reachedSeconds = now;
                    if (real)
                        batch.realSeconds = now;
                }
                else if (!(realSeconds >= 0 &&
                           now > realSeconds + std::max(kPastRealSeconds, realSeconds / 2 + 5)) &&
                         now <= kLongestSeconds)
                    continue;
                stills.End();
                kill(process.Pid(), SIGTERM);
                asked = true;
            }
        });
    game.run = process.Wait();
    over = true;
    watch.join();
    game.run.peakKilobytes = std::max(game.run.peakKilobytes, treePeak);
    Ended(game, stills);
}

// The lines of the log that name `sound`.
std::vector<std::string> LinesNaming(const std::string& out, const std::string& sound)
{
    std::vector<std::string> lines;
    for (size_t at = out.find(sound); at != std::string::npos;)
    {
        const size_t start = out.rfind('\n', at) == std::string::npos ? 0 : out.rfind('\n', at) + 1;
        const size_t end = out.find('\n', at);
        lines.push_back(out.substr(start, end - start));
        at = end == std::string::npos ? end : out.find(sound, end);
    }
    return lines;
}

// Ended with code 0, or, on a machine too busy to shut down in time, by the shutdown's own clock
// once the main loop had taken the request (code 143, with its line). A main loop that did not take
// it is no such case: the game was stuck.
bool EndedCleanly(const SGame& game)
{
    return game.run.code == 0 ||
           (game.run.code == 128 + SIGTERM &&
            game.out.find("Termination: the shutdown did not finish") != std::string::npos);
}

// How a run ended and when, for the table: "exit 0 at 12.3 s", "signal 11 at 6.1 s".
std::string EndInWords(const qvtest::SGameRun& run)
{
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), " at %.1f s", run.seconds);
    return (run.signal ? "signal " + std::to_string(run.signal) : "exit " + std::to_string(run.code)) +
           seconds;
}

// The window's longest still on the way and when it began, for the table: "0.12 s at 8.4".
std::string StillInWords(const SGame& game)
{
    char words[48];
    std::snprintf(words, sizeof(words), "%.2f s at %.1f", game.longestStill, game.stillAt);
    return words;
}

// How much later than the real game a row may reach its place: fifteen seconds, or half the real
// game's time on a machine so busy that it takes more than 30 s. The
// fixed step waits for a row's refused decode as for any load, and a busy machine stretches that
// wait as it stretches the real game (at the load of a whole CI run a row of the music came 8 s
// after its real game's 54 s with a decode that takes a fraction of a second alone).
double LateSeconds(double realSeconds)
{
    return std::max(15.0, realSeconds / 2);
}

// Rows run this many at once, beside a real game playing the same way.
constexpr size_t kRowsAtOnce = 3;

// A row on the real clock, where the music's judging and decoding run beside the frames as for a
// player, not while a fixed step's frame waits for them: a first start with no input, watched until
// the name entry is up over the main menu and the row's sound has been named, then asked to end by
// SIGTERM. The window's stills are measured from the start until then. A game that never gets
// there is asked to end after kLongestSeconds, a guard against a hang and no measure.
void PlayOnTheRealClock(SGame& game, const std::string& sound)
{
    std::string command =
        LineBufferedGameCommand(game.home.string(), "--engine.randomseed=7", game.root.string());
    qvtest::GameProcess process(command);
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&start]
    { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    qvtest::MainThreadStills stills(process.Pid(), start);
    std::thread watch(
        [&]
        {
            for (auto nextLook = start; !qvtest::ProcessGone(process.Pid());
                 std::this_thread::sleep_for(std::chrono::milliseconds(2)))
            {
                stills.Look();
                if (std::chrono::steady_clock::now() < nextLook)
                    continue;
                nextLook += std::chrono::milliseconds(100);
                const std::string out = Slurp(game.home / "out.txt");
                const bool there =
                    out.find("Name entry: shown") != std::string::npos && !LinesNaming(out, sound).empty();
                if (there)
                    game.reachedSeconds = since();
                if (there || since() > kLongestSeconds)
                {
                    stills.End();
                    kill(process.Pid(), SIGTERM);
                    return;
                }
            }
        });
    game.run = process.Wait();
    watch.join();
    Ended(game, stills);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The table under the fixed step

TEST(HostileSoundsGame, EachRowReachesTheMenuOrTheDiveNamesItsSoundAndEndsCleanly)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The peak memory and the time compared are the optimised game's; the sound judges and the
    // decoder run under the sanitizers in their own tests.
    GTEST_SKIP() << "measures the optimised game's memory";
#endif
    using namespace qvtest::vorbis;
    const std::string music = qvtest::ReadWholeFile((kShippedSounds / "music_main.ogg").string());
    const std::string click = qvtest::ReadWholeFile((kShippedSounds / "button_click.ogg").string());
    ASSERT_FALSE(music.empty());
    ASSERT_FALSE(click.empty());
    const std::vector<std::string> effects = Effects();
    ASSERT_GT(effects.size(), 50u);
    const auto bytes = [](std::function<std::string()> make)
    {
        return [make](const std::string& path)
        {
            const std::string file = make();
            return !file.empty() && qvtest::WriteWholeFile(path, file);
        };
    };
    const auto hugeBook = [](const std::string& sound)
    { return [sound] { return WithCodebooks(sound, 1, CodebookOfFourMillionEntries()); }; };
    const auto silence = [] { return Silence(1360ull * 44100); }; // 22 min 40 s
    const std::vector<std::string> mainMusic{"music_main.ogg"}, buttonClick{"button_click.ogg"};
    const std::vector<SRow> rows = {
        {"music: codebook of 4,194,305 entries", EWay::kMenu, mainMusic, bytes(hugeBook(music))},
        {"music: 1 GB comment header", EWay::kMenu, mainMusic,
         [&music](const std::string& path) { return WriteWithComment(music, 1ull << 30, path); }},
        {"music: 200 codebooks of 65,536 entries", EWay::kMenu, mainMusic,
         bytes([&music] { return WithCodebooks(music, 200, CodebookOf65536Entries()); })},
        {"click: codebook of 4,194,305 entries", EWay::kMenu, buttonClick, bytes(hugeBook(click))},
        {"click: 22 min 40 s of silence", EWay::kMenu, buttonClick, bytes(silence)},
        {"click: 250 MB comment header", EWay::kMenu, buttonClick,
         [&click](const std::string& path) { return WriteWithComment(click, 250ull << 20, path); }},
        {"effects: codebook of 4,194,305 entries", EWay::kDive, effects, bytes(hugeBook(click))},
        {"effects: 22 min 40 s of silence", EWay::kDive, effects, bytes(silence)},
        {"effects: the click and zeros to 255 MB", EWay::kDive, effects,
         [&click](const std::string& path) { return WritePaddedWithZeros(click, 255ull << 20, path); }},
        // The real sound, zeros, and a last page claiming the longest length the judges take, at
        // the header's own rate and at 200,000 Hz. (A row of a fifo in place of a sound has its
        // place here.)
        {"music: zeros, last page claims 30 min", EWay::kMenu, mainMusic,
         [&music](const std::string& path)
         { return WriteClaimingLength(music, 4u << 20, 30 * 60, 0, path); }},
        {"music: zeros, 30 min at 200,000 Hz", EWay::kMenu, mainMusic,
         [&music](const std::string& path)
         { return WriteClaimingLength(music, 4u << 20, 30 * 60, 200000, path); }},
        {"click: zeros, last page claims 60 s", EWay::kMenu, buttonClick,
         [&click](const std::string& path) { return WriteClaimingLength(click, 1u << 20, 60, 0, path); }},
        {"click: zeros, 60 s at 200,000 Hz", EWay::kMenu, buttonClick,
         [&click](const std::string& path)
         { return WriteClaimingLength(click, 1u << 20, 60, 200000, path); }},
        {"effects: zeros, last page claims 60 s", EWay::kDive, effects,
         [&click](const std::string& path) { return WriteClaimingLength(click, 1u << 20, 60, 0, path); }},
        {"effects: zeros, 60 s at 200,000 Hz", EWay::kDive, effects,
         [&click](const std::string& path)
         { return WriteClaimingLength(click, 1u << 20, 60, 200000, path); }},
        // Sound all through, within every other limit of an effect: 270 s coded at 44,100 Hz claim
        // 59.5 s at 200,000 Hz, and the file is far smaller than that many samples need. Only its
        // rate tells it from a sound the game would decode, 48 MB of samples for each effect.
        {"effects: 270 s of noise at 200,000 Hz", EWay::kDive, effects,
         bytes([] { return WithRate(Noise(270ull * 44100, 0.9f), 200000); })},
    };

    // Batches of a few rows of one way, each beside a real game of that way, which measures the
    // time and the memory of the game on the machine as busy as it is for them. Every folder and
    // session is made first: the session recorder is one per process, and each game starts as a
    // fork of this process, whose peak memory counts as the game's until it becomes the game.
    struct SPlannedBatch
    {
        std::vector<size_t> rows;
        SGame real;
    };
    std::vector<SPlannedBatch> plan;
    for (EWay way : {EWay::kMenu, EWay::kDive})
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r].way == way)
            {
                if (plan.empty() || plan.back().real.way != way || plan.back().rows.size() == kRowsAtOnce)
                {
                    plan.emplace_back();
                    plan.back().real.way = way;
                }
                plan.back().rows.push_back(r);
            }
    std::vector<SGame> games(rows.size());
    const auto prepare = [](SGame& game, EWay way, const SRow* row)
    {
        game.way = way;
        game.home = MakeHome();
        const fs::path sessions = game.home / "Brannoch" / "quorvane" / "sessions";
        fs::create_directories(sessions);
        const std::string session = (sessions / "session.dat").string();
        if (!(way == EWay::kDive ? WriteDiveAndPicture(session) : WriteNameEntryAndPicture(session)))
            return false;
        game.root = GameRootWith(game.home, row);
        return !game.root.empty();
    };
    for (SPlannedBatch& batch : plan)
    {
        ASSERT_TRUE(prepare(batch.real, batch.real.way, nullptr));
        for (size_t r : batch.rows)
            ASSERT_TRUE(prepare(games[r], rows[r].way, &rows[r])) << rows[r].what;
    }
    std::fflush(stdout);
    for (SPlannedBatch& batch : plan)
    {
        SBatch shared;
        std::vector<std::thread> running;
        running.emplace_back([&batch, &shared] { Play(batch.real, shared, true); });
        for (size_t r : batch.rows)
            running.emplace_back([&games, &shared, r] { Play(games[r], shared, false); });
        for (std::thread& game : running)
            game.join();
    }

    for (const SPlannedBatch& batch : plan)
    {
        const SGame& real = batch.real;
        ASSERT_GE(real.reachedSeconds, 0.0) << qvtest::Describe(real.run) << "\n" << real.out;
        EXPECT_TRUE(EndedCleanly(real)) << qvtest::Describe(real.run) << "\n" << real.out;
        EXPECT_EQ(real.out.find(".ogg"), std::string::npos) << real.out;
        std::printf("real game (%s): there after %.1f s, peak %ld MB, longest still %s\n",
                    real.way == EWay::kDive ? "dive" : "menu", real.reachedSeconds,
                    real.run.peakKilobytes / 1024, StillInWords(real).c_str());
    }
    std::printf("%-40s %-7s %-8s %-16s %-18s %s\n", "row", "there", "peak MB", "longest still", "end",
                "first line naming the sound");
    for (const SPlannedBatch& batch : plan)
        for (size_t r : batch.rows)
        {
            const SRow& row = rows[r];
            const SGame& game = games[r];
            const SGame& real = batch.real;
            SCOPED_TRACE(row.what);
            size_t named = 0;
            std::string first;
            for (const std::string& sound : row.sounds)
            {
                const std::vector<std::string> lines = LinesNaming(game.out, sound);
                named += lines.empty() ? 0 : 1;
                if (first.empty() && !lines.empty())
                    first = lines[0];
                // Once, however often the game asks for it.
                EXPECT_LE(lines.size(), 1u) << sound << "\n" << game.out.substr(0, 6000);
            }
            const long peak = game.run.peakKilobytes / 1024;
            std::printf("%-40s %-7s %-8ld %-16s %-18s %s\n", row.what.c_str(),
                        game.reachedSeconds < 0 ? "never"
                                                : std::to_string(game.reachedSeconds).substr(0, 5).c_str(),
                        peak, StillInWords(game).c_str(), EndInWords(game.run).c_str(),
                        first.empty() ? "(no line)" : first.c_str());
            // One sound named, or, for the effects, those the dive used; none of them twice.
            EXPECT_GE(named, 1u) << game.out.substr(0, 6000);
            // Guards against a crash, a freeze and a sound taken at its word, not timings.
            EXPECT_GE(game.reachedSeconds, 0.0) << qvtest::Describe(game.run) << "\n"
                                                << game.out.substr(0, 6000);
            EXPECT_LT(game.reachedSeconds, real.reachedSeconds + LateSeconds(real.reachedSeconds));
            EXPECT_LT(peak, real.run.peakKilobytes / 1024 + 64);
            // Judging and decoding a sound is no frame's work: a still of seconds is a sound's
            // reading or decoding held in the way of the frames. The fixed step of the sessions
            // waits for each frame's loads, and a crowded machine stretches that wait and the
            // software renderer's in the real game beside the row as much: a row may stand still
            // twice as long as it plus a second and a half (a decode held in a frame waits up to
            // its clock limit of 8 s, or for good).
            EXPECT_LE(game.longestStill, std::max(qvtest::kLongestStillSeconds, 2 * real.longestStill + 1.5))
                << "from " << game.stillAt << " s after the start\n"
                << game.out.substr(0, 6000);
            EXPECT_TRUE(EndedCleanly(game)) << qvtest::Describe(game.run) << "\n" << game.out.substr(0, 6000);
        }
}

// ---------------------------------------------------------------------------------------------
// Rows on the real clock

// The menu's music replaced by hostile files on the real clock: the music is judged and refused
// beside the frames, the window never stands still more than 2 s on the way to the name entry (its
// main thread neither reading nor writing, less its own wait for a processor), the music is named
// once, and the game asked to end there ends with code 0.
TEST(HostileSoundsGame, OnTheRealClockTheWindowNeverStandsStillWhileTheMusicIsRefused)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "measures the optimised game's frames";
#endif
    using namespace qvtest::vorbis;
    const std::string music = qvtest::ReadWholeFile((kShippedSounds / "music_main.ogg").string());
    ASSERT_FALSE(music.empty());
    const auto write = [](std::string file) {
        return [file](const std::string& path)
        { return !file.empty() && qvtest::WriteWholeFile(path, file); };
    };
    const std::vector<SRow> rows = {
        {"music: codebook of 4,194,305 entries",
         EWay::kMenu,
         {"music_main.ogg"},
         write(WithCodebooks(music, 1, CodebookOfFourMillionEntries()))},
        {"music: 200 codebooks of 65,536 entries",
         EWay::kMenu,
         {"music_main.ogg"},
         write(WithCodebooks(music, 200, CodebookOf65536Entries()))},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        SGame game;
        game.home = MakeHome();
        game.root = GameRootWith(game.home, &row);
        ASSERT_FALSE(game.root.empty());
        PlayOnTheRealClock(game, row.sounds[0]);
        const std::vector<std::string> lines = LinesNaming(game.out, row.sounds[0]);
        std::printf("%-40s there after %.1f s, longest still %s, %s, %s\n", row.what.c_str(),
                    game.reachedSeconds, StillInWords(game).c_str(), EndInWords(game.run).c_str(),
                    lines.empty() ? "(no line)" : lines[0].c_str());
        ASSERT_GE(game.reachedSeconds, 0.0) << qvtest::Describe(game.run) << "\n" << game.out.substr(0, 6000);
        EXPECT_EQ(lines.size(), 1u) << game.out.substr(0, 6000);
        EXPECT_LE(game.longestStill, qvtest::kLongestStillSeconds)
            << "from " << game.stillAt << " s after the start\n"
            << game.out.substr(0, 6000);
        EXPECT_EQ(game.run.code, 0) << qvtest::Describe(game.run) << "\n" << game.out.substr(0, 6000);
    }
}

// ---------------------------------------------------------------------------------------------
// A fifo in place of a game file

// A fifo in place of a game file blocks no reader: as the menu's music or as the name entry's click
// (both opened from the splash on), the game reaches the main menu, names the fifo once and ends
// cleanly.
TEST(HostileSoundsGame, AFifoInPlaceOfAGameFileIsNamedOnceAndBlocksNothing)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const auto fifo = [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; };
    const std::vector<SRow> rows = {
        {"a fifo as the menu's music", EWay::kMenu, {"music_main.ogg"}, fifo},
        {"a fifo as the click", EWay::kMenu, {"button_click.ogg"}, fifo},
    };
    std::vector<SGame> games(rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
    {
        SGame& game = games[r];
        game.way = rows[r].way;
        game.home = MakeHome();
        const fs::path sessions = game.home / "Brannoch" / "quorvane" / "sessions";
        fs::create_directories(sessions);
        const std::string session = (sessions / "session.dat").string();
        ASSERT_TRUE(game.way == EWay::kDive ? WriteDiveAndPicture(session)
                                            : WriteNameEntryAndPicture(session));
        game.root = GameRootWith(game.home, &rows[r]);
        ASSERT_FALSE(game.root.empty()) << rows[r].what;
    }
    SBatch shared;
    std::vector<std::thread> running;
    for (SGame& game : games)
        running.emplace_back([&game, &shared] { Play(game, shared, false); });
    for (std::thread& game : running)
        game.join();
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const SGame& game = games[r];
        SCOPED_TRACE(rows[r].what);
        const std::vector<std::string>& names = rows[r].sounds;
        size_t refused = 0;
        for (const std::string& name : names)
            for (const std::string& line : LinesNaming(game.out, name))
                refused +=
                    line.find("is refused: it is a fifo (a named pipe), no plain file") != std::string::npos;
        std::printf("%-32s there after %.1f s, %zu refusal line(s), %s\n", rows[r].what.c_str(),
                    game.reachedSeconds, refused, EndInWords(game.run).c_str());
        // Named once however often the game asks for it.
        EXPECT_EQ(refused, 1u) << game.out.substr(0, 6000);
        EXPECT_GE(game.reachedSeconds, 0.0) << qvtest::Describe(game.run) << "\n" << game.out.substr(0, 6000);
        EXPECT_TRUE(EndedCleanly(game)) << qvtest::Describe(game.run) << "\n" << game.out.substr(0, 6000);
    }
}
