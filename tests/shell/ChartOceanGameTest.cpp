// Long honest effects as a player hears them: the real game on the real clock on a display of its
// own, its sound written by SDL's disk driver, the music turned down. First the chart's sea when the
// sound decoders stand still: the sea is 55 s of stereo noise at 48 kHz coded at the highest quality
// (honest, within every limit of an effect), so its decode takes a while after the chart's pictures
// are done. The decoders' server is stopped (SIGSTOP, as a starved or traced server would be) the
// moment the chart says it is shown, before the sea's decode is done (its request may not yet have
// reached a worker): the sea's play is asked for before its voice exists and is kept. The server is
// let go once the chart has been left, or while it still stands, or after the game has given it up
// (the sea's decode then failed for the machinery). A play kept past the chart's end would start the
// sea on the main menu the moment its samples arrive. Then the button's click a minute of such noise,
// pressed once on the main menu just shown, quiet and beside `stress-ng --cpu 16`: its first decode
// takes seconds, and the press is heard when it is done.
// Sections:
//   The sea behind decoders that stand still
//   A minute-long click
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/MapSession.h"
#include "tests/support/HostileSounds.h"
#include "tests/support/OwnDisplay.h"

namespace fs = std::filesystem;

using namespace shelltest;

// ---------------------------------------------------------------------------------------------
// The sea behind decoders that stand still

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

// Waits until `done` holds or the game has gone, looking every `every`; false then, or after
// kLongestWait.
template <typename Done>
bool WaitFor(pid_t game, Done done, std::chrono::milliseconds every = std::chrono::milliseconds(20))
{
    const Clock::time_point start = Clock::now();
    for (; Since(start) < kLongestWait && !qvtest::ProcessGone(game); std::this_thread::sleep_for(every))
        if (done())
            return true;
    return false;
}

// The children of `parent` started by any of its threads, with the processor time each has used.
std::map<pid_t, double> ChildrenSeconds(pid_t parent)
{
    std::map<pid_t, double> seconds;
    for (const pid_t child : qvtest::ChildIds(parent))
        if (const qvtest::SProcessorSeconds spent = qvtest::ProcessorSeconds(child); spent.read)
            seconds[child] = spent.own;
    return seconds;
}

// The decoders' workers below `game` (the server's children) with the processor time each has used.
std::map<pid_t, double> DecodersSeconds(pid_t game)
{
    std::map<pid_t, double> workers;
    for (const auto& [server, seconds] : ChildrenSeconds(game))
        workers.merge(ChildrenSeconds(server));
    return workers;
}

// The processor time the workers alive in `after` spent since `before` (one started since, all of it).
double SpentSince(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after)
{
    double spent = 0.0;
    for (const auto& [worker, seconds] : after)
        spent += seconds - (before.count(worker) ? before.at(worker) : 0.0);
    return spent;
}

// The longest unbroken sound of the recording from byte `from` on, in seconds: tenths of a second
// each with a sample louder than 1,000, one after another. The sea is noise as long as it plays; the
// sounds of a click and of a screen left, which the recording may hold past the release, last 0.6 s
// at most.
double LongestSoundFrom(const std::string& sound, uintmax_t from)
{
    constexpr size_t kTenth = kSecondBytes / 10;
    int longest = 0, run = 0;
    for (size_t at = size_t(from) - size_t(from) % 4; at + kTenth <= sound.size(); at += kTenth)
    {
        int loudest = 0;
        for (size_t b = at; b < at + kTenth; b += 2)
        {
            const int v = int16_t(uint16_t(uint8_t(sound[b]) | (uint8_t(sound[b + 1]) << 8)));
            loudest = std::max(loudest, v < 0 ? -v : v);
        }
        run = loudest > 1000 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest / 10.0;
}

// The stretches of the recording from byte `from` on, up to `seconds` after it, that sound (tenths of a
// second each with a sample louder than 1,000), in seconds from `from`: "0.2-0.6 1.4-12.0".
std::string SoundingFrom(const std::string& sound, uintmax_t from, double seconds)
{
    constexpr size_t kTenth = kSecondBytes / 10;
    std::string spans;
    int start = -1, tenth = 0;
    const size_t first = size_t(from) - size_t(from) % 4;
    const auto close = [&](int end)
    {
        char span[32];
        std::snprintf(span, sizeof(span), "%s%.1f-%.1f", spans.empty() ? "" : " ", start / 10.0, end / 10.0);
        spans += span;
        start = -1;
    };
    for (size_t at = first; at + kTenth <= sound.size() && tenth < int(seconds * 10); at += kTenth, ++tenth)
    {
        int loudest = 0;
        for (size_t b = at; b < at + kTenth; b += 2)
        {
            const int v = int16_t(uint16_t(uint8_t(sound[b]) | (uint8_t(sound[b + 1]) << 8)));
            loudest = std::max(loudest, v < 0 ? -v : v);
        }
        if (loudest > 1000 && start < 0)
            start = tenth;
        else if (loudest <= 1000 && start >= 0)
            close(tenth);
    }
    if (start >= 0)
        close(tenth);
    return spans;
}

// How long the recording has sounded without a break at `seconds` after byte `from` (0 when it is
// silent in the tenth before), by the same tenths.
double SoundingUntil(const std::string& sound, uintmax_t from, double seconds)
{
    constexpr size_t kTenth = kSecondBytes / 10;
    const size_t first = size_t(from) - size_t(from) % 4;
    int run = 0;
    for (int tenth = int(seconds * 10) - 1; tenth >= 0; --tenth, ++run)
    {
        const size_t at = first + size_t(tenth) * kTenth;
        int loudest = 0;
        for (size_t b = at; b + 1 < std::min(sound.size(), at + kTenth); b += 2)
        {
            const int v = int16_t(uint16_t(uint8_t(sound[b]) | (uint8_t(sound[b + 1]) << 8)));
            loudest = std::max(loudest, v < 0 ? -v : v);
        }
        if (loudest <= 1000)
            break;
    }
    return run / 10.0;
}

// The sea that decodes slowly: 55 s of noise (an effect may last 60), made once.
const std::string& SlowSea()
{
    static const std::string sea = qvtest::vorbis::Noise(48000ull * 55, 1.0f, 2, 48000);
    return sea;
}

// The processor time the sea's whole decode takes in this process, through libvorbisfile as the
// game's decoder does; the least of three. A worker that spends half as much after the server was
// stopped decoded the sea then: none of the game's own pictures or sounds takes a tenth of it.
double SeaDecodeSeconds()
{
    static const double seconds = []
    {
        double least = 1e9;
        for (int run = 0; run < 3; ++run)
        {
            struct SMemory
            {
                const std::string* bytes;
                size_t at;
            } memory{&SlowSea(), 0};
            const auto read = [](void* into, size_t size, size_t count, void* source) -> size_t
            {
                SMemory& m = *static_cast<SMemory*>(source);
                const size_t n = std::min(size * count, m.bytes->size() - m.at);
                std::memcpy(into, m.bytes->data() + m.at, n);
                m.at += n;
                return size ? n / size : 0;
            };
            timespec from{}, to{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &from);
            OggVorbis_File file;
            if (ov_open_callbacks(&memory, &file, nullptr, 0,
                                  ov_callbacks{read, nullptr, nullptr, nullptr}) != 0)
                return 0.0;
            char samples[1 << 16];
            int section = 0;
            while (ov_read(&file, samples, sizeof samples, 0, 2, 1, &section) > 0)
            {
            }
            ov_clear(&file);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &to);
            least =
                std::min(least, double(to.tv_sec - from.tv_sec) + double(to.tv_nsec - from.tv_nsec) * 1e-9);
        }
        return least;
    }();
    return seconds;
}

// A game folder in `home` whose sounds named in `sounds` are the files given, every other file a link
// to the build's.
fs::path GameRootWith(const fs::path& home, const std::map<std::string, const std::string*>& sounds)
{
    const fs::path shipped = fs::path(QV_BINARY_DIR) / "home";
    const fs::path root = home / "root";
    const fs::path audio = root / "media" / "quorvane" / "audio";
    fs::create_directories(audio);
    for (const auto& [name, bytes] : sounds)
    {
        std::ofstream out(audio / name, std::ios::binary | std::ios::trunc);
        out.write(bytes->data(), std::streamsize(bytes->size()));
        if (bytes->empty() || !out.flush())
            return {};
    }
    LinkTreeButArchive(shipped, root);
    const fs::path archive = fs::path("media") / "quorvane" / "resources.brn";
    fs::create_symlink(shipped / archive, root / archive);
    return root;
}

// What one game left: whether the server was stopped, the work its workers did after the stop (the
// sea's decode when it was not done at the stop), the recording's size when it was let go, the
// recording and the log.
struct SOceanRun
{
    bool serverStopped = false;
    bool serverGivenUp = false;     // the game ended the stopped server before the release
    double decodedAfterStop = -1.0; // processor time the decoders' workers spent after the stop
    double stoodStill = -1.0;       // seconds between the stop and the release
    uintmax_t atRelease = 0;
    std::string sound;
    std::string out;
};

// A returning player on the main menu, Play onto the chart, the decoders' server stopped on the
// chart's line; the chart left by its Menu button first when `leave`, else `standSeconds` waited; the
// server let go; four seconds of sound recorded after, and the game asked to end. Without `music` the
// game plays none, so that the music's decodes, which share the sounds' lane, never stand in the sea's.
SOceanRun PlayTheChart(bool leave, int standSeconds, bool music)
{
    SOceanRun run;
    const fs::path home = MakeHome();
    const fs::path root = home.empty() ? fs::path() : GameRootWith(home, {{"ocean.ogg", &SlowSea()}});
    if (root.empty())
        return run;
    WriteLeasProfile(home);
    const fs::path sound = home / "sound.raw";
    const fs::path log = home / "out.txt";
    const auto says = [&log](const std::string& line) { return Slurp(log).find(line) != std::string::npos; };
    const qvtest::OwnDisplay display(800, 600);
    if (display.Name().empty())
        return run;
    std::string command =
        GameCommand(home.string(),
                    std::string("--engine.randomseed=7 --engine.drawevery=1"
                                " --engine.audio.volume.music=0 --engine.audio.volume.sound=1") +
                        (music ? "" : " --engine.audio.nomusic=true"),
                    root.string());
    const std::string dummy = "SDL_AUDIODRIVER=dummy";
    command.replace(command.find(dummy), dummy.size(),
                    "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + sound.string() + "'");
    qvtest::GameProcess game("export DISPLAY='" + display.Name() + "'; " + command);
    const pid_t pid = game.Pid();
    // Each click waits for the game's word that its screen is at rest and takes clicks.
    qvtest::GameWords words(pid, log.string());
    LivePlayer player(display.Name(), words);
    bool walked = words.Await("Main menu: shown") && words.AwaitRest();
    // The decoders' server is forked by the main thread before any other thread starts.
    const std::map<pid_t, double> mainChildren = ChildrenSeconds(pid);
    const pid_t server = mainChildren.size() == 1 ? mainChildren.begin()->first : 0;
    // The chart's line is looked for every few milliseconds: the server is to stop before the sea's
    // decode is done.
    const auto chartShown = [&] { return says("Chart: shown"); };
    walked = walked && server && player.Click(mapsession::kMenuPlay) &&
             WaitFor(pid, chartShown, std::chrono::milliseconds(2));
    run.serverStopped = walked && kill(server, SIGSTOP) == 0;
    const Clock::time_point stopped = Clock::now();
    const std::map<pid_t, double> atStop = DecodersSeconds(pid);
    if (run.serverStopped && leave)
        walked = words.Await("Chart: shown") && words.AwaitRest() && player.Click(mapsession::kMapMenu) &&
                 words.Await("Chart: left");
    else if (run.serverStopped)
        std::this_thread::sleep_for(
            std::chrono::seconds(standSeconds)); // the chart stands with the sea asked for
    if (run.serverStopped)
    {
        run.stoodStill = Since(stopped);
        run.atRelease = SizeOf(sound);
        run.serverGivenUp = kill(server, 0) != 0;
        kill(server, SIGCONT);
    }
    // What the mixer writes after the release, judged by the recording's own growth: 4 s of it once
    // the decoders have settled (less than a tenth of a processor second in the last second), since
    // on a crowded machine the sea's decode, let go, takes longer than the 4 s themselves.
    if (walked)
    {
        WaitFor(pid, [&] { return SizeOf(sound) >= run.atRelease + 4 * kSecondBytes; });
        std::map<pid_t, double> before = DecodersSeconds(pid);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        WaitFor(
            pid,
            [&]
            {
                const std::map<pid_t, double> now = DecodersSeconds(pid);
                const bool settled = SpentSince(before, now) < 0.1;
                before = now;
                return settled;
            },
            std::chrono::milliseconds(1000));
        const uintmax_t settledAt = SizeOf(sound);
        WaitFor(pid, [&] { return SizeOf(sound) >= settledAt + 4 * kSecondBytes; });
    }
    // The decoders' work past the stop: what their workers ran once the server was let go.
    if (run.serverStopped)
        run.decodedAfterStop = SpentSince(atStop, DecodersSeconds(pid));
    kill(pid, SIGTERM);
    const qvtest::SGameRun end = game.Wait();
    run.sound = Slurp(sound);
    run.out = Slurp(log) + "\n" + qvtest::Describe(end) + "\n" + words.Missed();
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
    return run;
}

// Whether the log refuses the sea.
bool SeaRefused(const std::string& out)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("\"ocean") != std::string::npos && line.find("is not played") != std::string::npos)
            return true;
    return false;
}
} // namespace

// The sea asked for while its decode stood still: left with the chart, nothing of it is heard once
// its samples arrive; with the chart still open, it is heard (so silence is no pass by itself), and
// so it is when the server stood past the five seconds after which the game gives it up: the sea's
// decode failed for the machinery (no music plays in that row, so that the job given up is the
// sea's), and its kept play asks for it again on the same visit, with no press. A row is judged only
// when the decoders' workers did, after the stop, at least half the processor work the sea's whole
// decode takes here: the sea's decode, not done when the server stood still; the row whose server is
// given up, only when the game ended it, and there the sea's decode is done after the stop only when
// it is asked again. A run that stopped it too late is played again, twice at most.
TEST(ChartOceanGame, TheSeaAskedForBeforeItsVoiceIsHeardOnlyWhileTheChartStands)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ASSERT_FALSE(SlowSea().empty());
    ASSERT_GT(SeaDecodeSeconds(), 0.0);
    struct Row
    {
        const char* name;
        bool leave;
        int standSeconds;
        bool music;
        bool heard;
    };
    for (const Row row : {Row{"the chart left before the release", true, 0, true, false},
                          Row{"the chart open at the release", false, 2, true, true},
                          Row{"the chart open while the server is given up", false, 8, false, true}})
    {
        SCOPED_TRACE(row.name);
        const bool givenUp = row.standSeconds > 5;
        SOceanRun run;
        const auto judged = [&]
        { return givenUp ? run.serverGivenUp : run.decodedAfterStop >= SeaDecodeSeconds() / 2; };
        for (int attempt = 0; attempt < 3 && !judged(); ++attempt)
        {
            run = PlayTheChart(row.leave, row.standSeconds, row.music);
            std::printf(
                "%s: the workers decoded %.2f s past the stop (the sea takes %.2f s here); the server "
                "stood %.1f s%s\n",
                row.name, run.decodedAfterStop, SeaDecodeSeconds(), run.stoodStill,
                run.serverGivenUp ? " and was given up" : "");
            ASSERT_TRUE(run.serverStopped) << run.out;
        }
        ASSERT_TRUE(judged()) << (givenUp ? "the game never gave the server up\n"
                                          : "the sea's decode was over at every stop\n")
                              << run.out;
        if (givenUp)
        {
            EXPECT_GE(run.decodedAfterStop, SeaDecodeSeconds() / 2)
                << "the sea's decode was not asked again\n"
                << run.out;
        }
        EXPECT_FALSE(SeaRefused(run.out)) << run.out;
        const double longest = LongestSoundFrom(run.sound, run.atRelease);
        std::printf("%s: longest unbroken sound after the release %.1f s\n", row.name, longest);
        EXPECT_EQ(run.out.find("Chart: left") != std::string::npos, row.leave) << run.out;
        ASSERT_GE(run.sound.size(), run.atRelease + 4 * kSecondBytes) << run.out;
        if (row.heard)
            EXPECT_GE(longest, 1.5) << run.out;
        else
            EXPECT_LT(longest, 1.0) << run.out;
    }
}

// ---------------------------------------------------------------------------------------------
// A minute-long click

namespace
{
// A minute of the sea's noise: an effect at its length bound, within every other limit, whose first
// decode takes seconds, more on a crowded machine. Made once.
const std::string& MinuteOfNoise()
{
    static const std::string noise = qvtest::vorbis::Noise(48000ull * 60, 1.0f, 2, 48000);
    return noise;
}

// Four seconds of silence: the chart's sea, which would sound over a click heard there.
const std::string& QuietSea()
{
    static const std::string sea = qvtest::vorbis::Silence(4 * 44100);
    return sea;
}

// `stress-ng --cpu 16` for as long as it lives, ended by its own process id.
class CpuStress
{
public:
    CpuStress()
    {
        m_pid = fork();
        if (m_pid == 0)
        {
            execlp("stress-ng", "stress-ng", "--cpu", "16", "--timeout", "900s", "--quiet",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~CpuStress()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }
    CpuStress(const CpuStress&) = delete;
    CpuStress& operator=(const CpuStress&) = delete;
    // Whether it is at work a moment after its start (it is not where stress-ng is missing).
    bool Running() const
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0;
    }

private:
    pid_t m_pid = -1;
};

// What a press of the minute-long click left: whether the chart came after the press, the clicks
// given, the recording's size at the release, the recording and the log.
struct SClickRun
{
    bool pressed = false;
    int clicks = 0;
    uintmax_t atPress = 0;
    std::string sound;
    std::string out;
};

// A returning player on the main menu, whose button click is MinuteOfNoise() and the chart's sea
// QuietSea(): Play pressed once the menu says it is at rest, the chart's line waited for, twelve
// seconds of sound recorded from the release, and the game asked to end.
SClickRun PressTheMinuteClick()
{
    SClickRun run;
    const fs::path home = MakeHome();
    const fs::path root =
        home.empty()
            ? fs::path()
            : GameRootWith(home, {{"button_click.ogg", &MinuteOfNoise()}, {"ocean.ogg", &QuietSea()}});
    if (root.empty())
        return run;
    WriteLeasProfile(home);
    const fs::path sound = home / "sound.raw";
    const fs::path log = home / "out.txt";
    const qvtest::OwnDisplay display(800, 600);
    if (display.Name().empty())
        return run;
    std::string command = GameCommand(home.string(),
                                      "--engine.randomseed=7 --engine.drawevery=1"
                                      " --engine.audio.volume.music=0 --engine.audio.volume.sound=1",
                                      root.string());
    const std::string dummy = "SDL_AUDIODRIVER=dummy";
    command.replace(command.find(dummy), dummy.size(),
                    "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + sound.string() + "'");
    qvtest::GameProcess game("export DISPLAY='" + display.Name() + "'; " + command);
    const pid_t pid = game.Pid();
    // Play is pressed once the menu says it is at rest and takes clicks; the chart's word is waited
    // for, then twelve seconds of sound from the release.
    qvtest::GameWords words(pid, log.string());
    LivePlayer player(display.Name(), words);
    if (words.Await("Main menu: shown") && words.AwaitRest() && player.Click(mapsession::kMenuPlay))
    {
        run.clicks = 1;
        run.atPress = SizeOf(sound);
        run.pressed = words.Await("Chart: shown");
        if (run.pressed)
            WaitFor(pid, [&] { return SizeOf(sound) >= run.atPress + 12 * kSecondBytes; });
    }
    kill(pid, SIGTERM);
    const qvtest::SGameRun end = game.Wait();
    run.sound = Slurp(sound);
    run.out = Slurp(log) + "\n" + qvtest::Describe(end) + "\n" + words.Missed();
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
    return run;
}
} // namespace

// The button's click a minute of honest noise, pressed once on the main menu just shown: its first
// decode is asked for by the press and takes seconds, and the press waits for it and is heard (for
// seconds on end in the twelve after the release), quiet and beside `stress-ng --cpu 16`. A press
// dropped because its decode took longer than a press's sound may wait would leave only the chart's
// short sounds.
TEST(ChartOceanGame, AMinuteLongClickPressedOnceOnAScreenJustShownIsHeard)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    ASSERT_FALSE(MinuteOfNoise().empty());
    ASSERT_FALSE(QuietSea().empty());
    for (const bool crowded : {false, true})
    {
        SCOPED_TRACE(crowded ? "beside stress-ng --cpu 16" : "quiet");
        std::unique_ptr<CpuStress> stress;
        if (crowded)
        {
            stress = std::make_unique<CpuStress>();
            if (!stress->Running())
            {
                std::printf("stress-ng is not at work here: the crowded row is not played\n");
                continue;
            }
        }
        const SClickRun run = PressTheMinuteClick();
        stress.reset();
        ASSERT_TRUE(run.pressed) << run.out;
        ASSERT_GE(run.sound.size(), run.atPress + 12 * kSecondBytes) << run.out;
        // The chart's own short sounds end within a few seconds of its showing; the click, once
        // heard, sounds on to the window's end.
        const double atTheEnd = SoundingUntil(run.sound, run.atPress, 12.0);
        std::printf(
            "%s: %d click(s) given; sounding %s s after the release; %.1f s without a break at 12 s\n",
            crowded ? "beside stress-ng --cpu 16" : "quiet", run.clicks,
            SoundingFrom(run.sound, run.atPress, 12.0).c_str(), atTheEnd);
        EXPECT_GE(atTheEnd, 2.0) << "the first press was not heard\n" << run.out;
    }
}
