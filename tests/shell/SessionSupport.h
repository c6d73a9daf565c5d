#pragma once
// Runs the real game as a process with a private home and user-data folder, and writes the session
// files it plays back: frame records written through the engine's own recorder, exactly as a live
// session would be recorded.
#include <IL/il.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "engine/app/ZInput.h"
#include "tests/support/GameProcess.h"

namespace shelltest
{
namespace fs = std::filesystem;

// Logical point (centre origin, y up) to window pixels of the 800 x 600 window.
struct SPoint
{
    float x, y;
};
inline SPoint Window(float x, float y)
{
    return {x + 400.0f, 300.0f - y};
}

// Writes frame records through the recorder exactly as a live session would.
class SessionWriter
{
public:
    explicit SessionWriter(const std::string& path)
    {
        ZInputRecorder::DestroyInstance();
        m_recorder = ZInputRecorder::CreateInstance();
        m_recorder->SetMode(ZInputRecorder::kRecord);
        m_ok = m_recorder->Open(path.c_str()) == 0;
        m_input.Init();
    }
    ~SessionWriter()
    {
        m_recorder->Close();
        ZInputRecorder::DestroyInstance();
    }
    bool Ok() const { return m_ok; }
    void Idle(int frames)
    {
        for (int i = 0; i < frames; ++i)
            m_input.Update();
    }
    void Click(SPoint p)
    {
        m_input.QueueMouseMove(p.x, p.y);
        Idle(4);
        m_input.QueueButtonDown(0);
        Idle(2);
        m_input.QueueButtonUp(0);
        Idle(1);
    }
    void Key(int character, uint32_t scanCode)
    {
        m_input.QueueKeyDown(uint32_t(character) & 0xFF, scanCode << 16);
        Idle(1);
        m_input.QueueKeyUp(uint32_t(character) & 0xFF, scanCode << 16);
        Idle(1);
    }

    // For sessions that need other gestures (drags).
    ZInputWindows& Input() { return m_input; }

private:
    ZInputRecorder* m_recorder = nullptr;
    ZInputWindows m_input;
    bool m_ok = false;
};

// The game's exit code; its output (both streams) goes to <home>/out.txt, its caches below
// <home>/.cache. The game folder is the
// build's unless another engine root is given. A replay that hangs or goes astray (its game stops
// advancing, or still runs well after its last recorded frame) is ended and reported as failed (-1),
// with the reason at the end of the output; a slow one is let finish (tests/support/GameProcess.h).
// The game does not pause when its window loses focus: under a shared test display another test's
// window may take it, and a paused game waits for window messages a replay never sends. The software
// GL driver's fast path for simple 2D scenes is left out (LP_PERF): on a busy machine it drew a
// handful of blended pixels one level apart between two runs of the same frames, with the scene, the
// textures and the random numbers proven equal; the general path draws the same picture every run.
// Under a fixed step the game draws one frame in eight (kDrawEvery) unless `args` say otherwise:
// drawing is nearly all that a test game's frame costs, and it changes nothing the game does (the
// recorded dive's test plays it both ways).
constexpr const char* kDrawEvery = " --engine.drawevery=8";
inline std::string GameCommand(const std::string& home, const std::string& args, const std::string& root = "")
{
    return "cd '" + home + "' && XDG_DATA_HOME='" + home + "' HOME='" + home + "' XDG_CONFIG_HOME='" + home +
           "/.config' " + qvtest::CacheEnvironment(home) +
           " SDL_AUDIODRIVER=dummy LP_PERF=no_rast_linear,no_linear exec env engineroot='" +
           (root.empty() ? std::string(QV_BINARY_DIR) + "/home" : root) + "' '" + QV_BINARY_DIR +
           "/quorvane' " + args + (args.find("--engine.drawevery=") == std::string::npos ? kDrawEvery : "") +
           " --engine.pauseonblur=false > '" + home + "/out.txt' 2>&1";
}

// GameCommand with the game's output line-buffered, so that a line a test waits for comes out
// when it is written (stdbuf replaces itself with the game, which is still the process watched).
inline std::string LineBufferedGameCommand(const std::string& home, const std::string& args,
                                           const std::string& root = "")
{
    std::string command = GameCommand(home, args, root);
    command.replace(command.find("exec env "), 9, "exec stdbuf -oL -eL env ");
    return command;
}

// The session file a replay in `home` plays.
inline std::string SessionFile(const std::string& home)
{
    return home + "/Brannoch/quorvane/sessions/session.dat";
}

inline qvtest::SGameRun WatchGame(const std::string& home, const std::string& args,
                                  const std::string& root = "", int stallSeconds = qvtest::kGameStallSeconds)
{
    qvtest::GameProcess game(GameCommand(home, args, root), SessionFile(home));
    const qvtest::SGameRun run = game.Wait(stallSeconds);
    if (run.stalled)
        std::ofstream(home + "/out.txt", std::ios::app) << "\nTest runner: " << qvtest::Describe(run) << "\n";
    return run;
}

inline int RunGame(const std::string& home, const std::string& args, const std::string& root = "")
{
    const qvtest::SGameRun run = WatchGame(home, args, root);
    return run.stalled || run.signal ? -1 : run.code;
}

inline std::string Slurp(const fs::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Mirrors the files under `from` into `to` as links, all but the resource archive and those already
// there: a game folder in which a test puts its own archive or pictures.
inline void LinkTreeButArchive(const fs::path& from, const fs::path& to)
{
    for (const auto& entry : fs::recursive_directory_iterator(from))
    {
        const fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory())
            fs::create_directories(target);
        else if (!fs::exists(target) && entry.path().filename() != "resources.brn")
            fs::create_symlink(entry.path(), target);
    }
}

// The player names themself on the name entry, takes a picture of the main menu when `picture`, and
// leaves by Escape.
inline bool WriteNameEntryAndLeave(const std::string& path, bool picture)
{
    SessionWriter session(path);
    if (!session.Ok())
        return false;
    session.Idle(8 * 80);
    for (char c : std::string("Ann"))
        session.Key(c, 0x1E);
    session.Key(13, 0x1C);
    session.Idle(120);
    if (picture)
        session.Key(0x2C, 0x37); // Print Screen
    session.Key(27, 0x01);
    session.Idle(160);
    return true;
}

// Waits for the game `process` playing in `home` to end, its log watched every `every` for `line`:
// `seen` is called once, on the watching thread, when the line comes out. The log is in `out`
// afterwards, with the runner's word on a game it ended; the home goes unless QV_KEEP_E2E is set.
template <class Seen>
qvtest::SGameRun WaitWatchingFor(qvtest::GameProcess& process, const fs::path& home, const std::string& line,
                                 std::chrono::milliseconds every, Seen seen, std::string& out)
{
    std::atomic<bool> over{false};
    std::thread watch(
        [&]
        {
            while (!over)
            {
                if (Slurp(home / "out.txt").find(line) != std::string::npos)
                {
                    seen();
                    return;
                }
                std::this_thread::sleep_for(every);
            }
        });
    const qvtest::SGameRun run = process.Wait();
    over = true;
    watch.join();
    out = Slurp(home / "out.txt");
    if (run.stalled)
        out += "\nTest runner: " + qvtest::Describe(run) + "\n";
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    return run;
}

// A player's pointer and keys on the game's own display (qvtest::OwnDisplay, the game's window at
// its top left), through the X server as a mouse and a keyboard send them (xdotool). The parts of a
// gesture reach the game in frames of their own, as a hand's do: a pointer moved and pressed within
// one frame of a slow build is pressed before the button under it knows it is there, and is lost.
// So after each part the player presses Print Screen, whose picture the game takes, and says so,
// in the frame that handles the key, after every event sent before it; the next part waits for
// that word. The steps of a walk wait for the game's word as well (`words`), never for a time.
class LivePlayer
{
public:
    LivePlayer(std::string display, qvtest::GameWords& words) : m_display(std::move(display)), m_words(words)
    {
    }

    // The pointer moved onto the window's point `at`, and a frame drawn with it there.
    bool MoveTo(SPoint at)
    {
        return Xdo("mousemove " + std::to_string(int(at.x)) + " " + std::to_string(int(at.y))) && Frame();
    }
    // Moved onto `at`, pressed and let go there, each in a frame of its own.
    bool Click(SPoint at) { return MoveTo(at) && Xdo("mousedown 1") && Frame() && Xdo("mouseup 1"); }
    // A key pressed and let go ("Escape", "Return").
    bool Key(const std::string& key) { return Xdo("key " + key); }

private:
    bool Xdo(const std::string& what) const
    {
        return std::system(("DISPLAY='" + m_display + "' xdotool " + what).c_str()) == 0;
    }
    bool Frame() { return Xdo("key Print") && m_words.Await("Screenshot: "); }

    std::string m_display;
    qvtest::GameWords& m_words;
};

// Two runs' pictures are the same to the byte; when they are not, the message says how far apart
// they are (how many pixels, by how many levels at most, and where the first is), so a failure in
// CI tells a different sea from a rounding of the driver.
inline ::testing::AssertionResult SamePicture(const std::string& a, const std::string& b)
{
    if (a == b)
        return ::testing::AssertionSuccess();
    ilInit();
    std::vector<ILubyte> pixels[2];
    int width[2] = {0, 0}, height[2] = {0, 0};
    const std::string* files[2] = {&a, &b};
    for (int k = 0; k < 2; ++k)
    {
        ILuint image = 0;
        ilGenImages(1, &image);
        ilBindImage(image);
        if (ilLoadL(IL_PNG, files[k]->data(), ILuint(files[k]->size())) &&
            ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE))
        {
            width[k] = ilGetInteger(IL_IMAGE_WIDTH);
            height[k] = ilGetInteger(IL_IMAGE_HEIGHT);
            const ILubyte* data = ilGetData();
            pixels[k].assign(data, data + size_t(width[k]) * size_t(height[k]) * 4u);
        }
        ilDeleteImages(1, &image);
    }
    if (pixels[0].empty() || pixels[1].empty() || width[0] != width[1] || height[0] != height[1])
        return ::testing::AssertionFailure() << "the pictures differ in size or cannot be read (" << a.size()
                                             << " and " << b.size() << " bytes)";
    size_t differing = 0;
    int largest = 0, firstX = -1, firstY = -1;
    for (size_t p = 0; p < pixels[0].size(); p += 4)
    {
        int most = 0;
        for (size_t c = 0; c < 4; ++c)
            most = std::max(most, std::abs(int(pixels[0][p + c]) - int(pixels[1][p + c])));
        if (most == 0)
            continue;
        if (differing++ == 0)
        {
            firstX = int((p / 4) % size_t(width[0]));
            firstY = int((p / 4) / size_t(width[0]));
        }
        largest = std::max(largest, most);
    }
    return ::testing::AssertionFailure()
           << differing << " pixels differ, by up to " << largest << " levels, the first at (" << firstX
           << ", " << firstY << ") from the top";
}
// A fresh private folder for one run, under TMPDIR when it is set (so runs can be kept apart from
// whatever else clears /tmp), else under /tmp.
inline fs::path MakeHome()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvane-e2e-XXXXXX";
    const char* dir = mkdtemp(pattern.data());
    return dir ? fs::path(dir) : fs::path();
}

// The files below `folder` by path below it, with their bytes; none when it is missing.
inline std::map<std::string, std::string> FolderContents(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    if (fs::exists(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), folder).string()] = Slurp(entry.path());
    return files;
}

// A returning player in `home`: Lea has won the first dive with its bronze medal and brought up
// 7,350 in treasure. Her profile folder, with the sessions folder beside the profiles.
inline fs::path WriteLeasProfile(const fs::path& home)
{
    const fs::path data = home / "Brannoch" / "quorvane";
    const fs::path player = data / "profiles" / "profile_0";
    fs::create_directories(player);
    fs::create_directories(data / "sessions");
    std::ofstream(player / "profile.txt", std::ios::binary)
        << "profile.name = Lea\nprofile.treasure = 7350\nprofile.score = 7350\n";
    std::ofstream(player / "levels.xml", std::ios::binary)
        << "<levelcontrol progress=\"2\"><level name=\"sand_01\" medal=\"bronze\" score=\"7350\" lci=\"1\" "
           "/></levelcontrol>";
    return player;
}

// What one replay of a recorded session left: the exit code, the output, the pictures the game
// took in order, and the files of the player's profile folder by path below it.
struct SReplay
{
    int code = -1;
    std::string out;
    std::vector<std::string> shots;
    std::map<std::string, std::string> profile;
};

// The lines of the output that start with `prefix`, in order.
inline std::vector<std::string> LinesStarting(const std::string& out, const std::string& prefix)
{
    std::vector<std::string> lines;
    for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1))
        if (at == 0 || out[at - 1] == '\n')
            lines.push_back(out.substr(at, out.find('\n', at) - at));
    return lines;
}

// Whether a dive's end line tells of the level surfaced or won with a medal.
inline bool DiveEndedWithAMedal(const std::string& line, const std::string& level)
{
    return std::regex_search(line,
                             std::regex("^Dive: " + level + " ended \\((surfaced|won)\\): medal [0-3],"));
}

// The replay took `count` pictures, each a real one (not a near-empty file).
inline void ExpectPictures(const SReplay& run, size_t count)
{
    ASSERT_EQ(run.shots.size(), count) << run.out;
    for (const std::string& shot : run.shots)
        EXPECT_GT(shot.size(), 10000u) << "a picture is missing";
}

// A fresh home holding the session `write` writes; empty when it could not be written.
template <class Write> fs::path HomeWithSession(Write write)
{
    fs::path home = MakeHome();
    const fs::path sessions = home / "Brannoch" / "quorvane" / "sessions";
    fs::create_directories(sessions);
    if (!write((sessions / "session.dat").string()))
        return {};
    if (std::getenv("QV_KEEP_E2E"))
        std::printf("keeping %s\n", home.c_str());
    return home;
}

// What a replay in `home` left: its log, its pictures in order and its profiles' files.
inline void CollectReplay(const fs::path& home, SReplay& run)
{
    run.out = Slurp(home / "out.txt");
    for (int n = 1; fs::exists(home / ("Quorvane Screenshot " + std::to_string(n) + ".png")); ++n)
        run.shots.push_back(Slurp(home / ("Quorvane Screenshot " + std::to_string(n) + ".png")));
    const fs::path profiles = home / "Brannoch" / "quorvane" / "profiles";
    if (fs::exists(profiles))
        for (const auto& entry : fs::recursive_directory_iterator(profiles))
            if (entry.is_regular_file())
                run.profile[fs::relative(entry.path(), profiles).string()] = Slurp(entry.path());
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
}

// Plays a session twice, the first game with `args[0]`, the second with `args[1]`, both at once so
// a long session costs the time of one. `write(path)` writes the session file; it runs before the
// games start, since the recorder is one per process.
template <class Write> bool ReplayEach(Write write, const std::string (&args)[2], SReplay (&runs)[2])
{
    fs::path homes[2];
    for (fs::path& home : homes)
        if ((home = HomeWithSession(write)).empty())
            return false;
    std::fflush(stdout);
    std::thread second([&] { runs[1].code = RunGame(homes[1].string(), args[1]); });
    runs[0].code = RunGame(homes[0].string(), args[0]);
    second.join();
    for (int i = 0; i < 2; ++i)
        CollectReplay(homes[i], runs[i]);
    return true;
}

// Plays a session once (see ReplayEach).
template <class Write> bool ReplayOnce(Write write, const std::string& args, SReplay& run)
{
    const fs::path home = HomeWithSession(write);
    if (home.empty())
        return false;
    std::fflush(stdout);
    run.code = RunGame(home.string(), args);
    CollectReplay(home, run);
    return true;
}

// Plays a session twice with the same settings (see ReplayEach).
template <class Write> bool ReplayTwice(Write write, const std::string& args, SReplay (&runs)[2])
{
    const std::string both[2] = {args, args};
    return ReplayEach(write, both, runs);
}

// Both replays took as many pictures, and each picture of the second is the first's.
inline void ExpectSamePictures(const SReplay (&runs)[2], const char* between = "between runs")
{
    ASSERT_EQ(runs[1].shots.size(), runs[0].shots.size());
    for (size_t i = 0; i < runs[0].shots.size(); ++i)
        EXPECT_TRUE(SamePicture(runs[1].shots[i], runs[0].shots[i]))
            << "picture " << i + 1 << " differs " << between;
}
} // namespace shelltest
