// The game's resource archive removed, cut to half its bytes, its end record counting a thousand
// members more or half the members it holds, empty, or a folder in its place: the real game, each
// on a virtual display of its own, says the game's files are damaged in the system's message box
// within seconds of its start, before any window of its own opens (the notice drawn from the archive
// would be a black window or a button without a word). The picture of the display shows the box;
// its one button, pressed from the keyboard, ends the game with an error. The game ended from
// outside while the box is up takes the box and every process of its own with it. And an archive whose files
// all read but whose notice cannot be drawn (its layout has lost its button, the question's layout
// it falls back on is gone, and so is the main menu's): the game says it the same way once the main
// menu is found missing.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/SessionSupport.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/TestFiles.h"

using namespace shelltest;

namespace
{
const char* const kNoticeLine = "Quorvane: The game's files are damaged. Please install the game again.\n";

enum class EDamage
{
    Removed,
    CutInHalf,
    CountsMore,
    CountsHalf,
    Empty,
    Folder
};

struct SCase
{
    const char* what;
    EDamage damage;
};

const SCase kCases[] = {
    {"removed", EDamage::Removed},
    {"cut to half its bytes", EDamage::CutInHalf},
    {"its end record counting 1,000 members more", EDamage::CountsMore},
    {"its end record counting half its members", EDamage::CountsHalf},
    {"empty", EDamage::Empty},
    {"a folder in its place", EDamage::Folder},
};

uint16_t Get16(const std::string& s, size_t at)
{
    return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

void Put16(std::string& s, size_t at, uint16_t v)
{
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}

// The archive at `path` as `damage` leaves it, made from the build's own.
bool Damage(const fs::path& path, EDamage damage)
{
    std::string bytes =
        qvtest::ReadWholeFile((fs::path(QV_BINARY_DIR) / "home/media/quorvane/resources.brn").string());
    // The end record is the archive's last 22 bytes; the member counts at its 8th and 10th.
    if (bytes.size() < 22)
        return false;
    const size_t end = bytes.size() - 22;
    const uint16_t members = Get16(bytes, end + 10);
    switch (damage)
    {
    case EDamage::Removed:
        return true;
    case EDamage::CutInHalf:
        bytes.resize(bytes.size() / 2);
        break;
    case EDamage::CountsMore:
    case EDamage::CountsHalf:
    {
        const uint16_t count =
            damage == EDamage::CountsMore ? uint16_t(members + 1000) : uint16_t(members / 2);
        Put16(bytes, end + 8, count);
        Put16(bytes, end + 10, count);
        break;
    }
    case EDamage::Empty:
        bytes.clear();
        break;
    case EDamage::Folder:
        return fs::create_directories(path / "inside");
    }
    return qvtest::WriteWholeFile(path.string(), bytes);
}

// Of an X window dump (xwd) of the whole screen: how many pixels are lit, and how many there are.
std::array<size_t, 2> LitPixels(const std::string& dump)
{
    const auto word = [&](size_t index)
    {
        const size_t at = index * 4;
        return at + 4 <= dump.size()
                   ? uint32_t(uint8_t(dump[at])) << 24 | uint32_t(uint8_t(dump[at + 1])) << 16 |
                         uint32_t(uint8_t(dump[at + 2])) << 8 | uint32_t(uint8_t(dump[at + 3]))
                   : 0u;
    };
    // The header's words: its size, ..., width (4), height (5), byte order (7), bits per pixel (11),
    // bytes per line (12), the colour masks (14-16), the number of colours (19).
    const uint32_t header = word(0), width = word(4), height = word(5), order = word(7), bits = word(11),
                   line = word(12), colours = word(19);
    const uint32_t mask = word(14) | word(15) | word(16);
    // Pixels of three or four bytes, in the dump's byte order.
    const uint32_t size = bits / 8;
    if ((bits != 24 && bits != 32) || width == 0 || height == 0)
        return {0, 0};
    const size_t start = size_t(header) + size_t(colours) * 12;
    if (start + size_t(line) * height > dump.size())
        return {0, 0};
    size_t lit = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const auto* p =
                reinterpret_cast<const uint8_t*>(dump.data() + start + size_t(y) * line + size_t(x) * size);
            uint32_t value = 0;
            for (uint32_t b = 0; b < size; ++b)
                value |= uint32_t(p[order == 0 ? b : size - 1 - b]) << (8 * b);
            if (value & mask)
                ++lit;
        }
    return {lit, size_t(width) * height};
}

struct SRun
{
    qvtest::SGameRun run;
    std::string out;
    double toldSeconds = -1.0;
    std::string dump;
};

// The game on the damaged archive in `home`, on `display`: once it says its message box is up, the
// screen is dumped and the box's button pressed from the keyboard.
SRun Play(const fs::path& home, const fs::path& root, const std::string& display)
{
    SRun result;
    const std::string dump = (home.parent_path() / (home.filename().string() + ".xwd")).string();
    const std::string command =
        "export DISPLAY='" + display + "'; " + GameCommand(home.string(), "", root.string());
    qvtest::GameProcess process(command);
    const auto start = std::chrono::steady_clock::now();
    result.run = WaitWatchingFor(
        process, home, "the system's message box tells the player", std::chrono::milliseconds(100),
        [&]
        {
            result.toldSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The box maps a moment after the line.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const std::string keys = "export DISPLAY='" + display + "'; xwd -root -silent > '" + dump +
                                     "'; box=$(xdotool search --onlyvisible --class '.*' | tail -1); "
                                     "timeout 20 xdotool windowfocus \"$box\" key Return";
            if (std::system(keys.c_str()) != 0)
                std::fprintf(stderr, "the box's button could not be pressed on %s\n", display.c_str());
        },
        result.out);
    result.dump = qvtest::ReadWholeFile(dump);
    fs::remove(dump);
    return result;
}
} // namespace

TEST(DamagedArchive, TheSystemsMessageBoxSaysSoAndItsButtonEndsTheGame)
{
    if (std::system(
            "command -v xdotool > /dev/null && command -v xwd > /dev/null && command -v Xvfb > /dev/null") !=
        0)
        GTEST_SKIP() << "needs xdotool, xwd and Xvfb";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "the players' optimised game is what this starts; the archive's reader runs under the "
                    "sanitizers in ZipClaimsTest";
#endif
    const size_t count = std::size(kCases);
    std::vector<std::unique_ptr<qvtest::OwnDisplay>> displays;
    std::vector<fs::path> homes;
    std::vector<SRun> runs(count);
    for (const SCase& c : kCases)
    {
        displays.push_back(std::make_unique<qvtest::OwnDisplay>(800, 600));
        ASSERT_FALSE(displays.back()->Name().empty()) << "no virtual display";
        homes.push_back(MakeHome());
        const fs::path root = homes.back() / "root";
        LinkTreeButArchive(fs::path(QV_BINARY_DIR) / "home" / "media", root / "media");
        ASSERT_TRUE(Damage(root / "media" / "quorvane" / "resources.brn", c.damage)) << c.what;
    }
    std::vector<std::thread> games;
    for (size_t i = 0; i < count; ++i)
        games.emplace_back([&, i] { runs[i] = Play(homes[i], homes[i] / "root", displays[i]->Name()); });
    for (std::thread& game : games)
        game.join();
    for (size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(kCases[i].what);
        const SRun& r = runs[i];
        std::printf("%-44s told after %.1f s, %s\n", kCases[i].what, r.toldSeconds,
                    qvtest::Describe(r.run).c_str());
        EXPECT_FALSE(r.run.stalled) << r.out;
        EXPECT_EQ(r.run.signal, 0) << r.out;
        EXPECT_NE(r.run.code, 0) << r.out;
        EXPECT_NE(r.out.find(kNoticeLine), std::string::npos) << r.out;
        // Before the game's window: start-up stopped ahead of the renderer.
        EXPECT_NE(r.out.find("start-up failed at the pre-initialisation check"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Main menu: shown"), std::string::npos) << r.out;
        ASSERT_GE(r.toldSeconds, 0.0);
        EXPECT_LT(r.toldSeconds, 60.0);
        // The box with its words and button over the empty screen: a lit patch, neither nothing nor
        // the whole screen.
        const std::array<size_t, 2> lit = LitPixels(r.dump);
        ASSERT_GT(lit[1], 0u) << "no picture of the screen";
        EXPECT_GT(lit[0], 20000u);
        EXPECT_LT(lit[0], lit[1] / 2);
    }
    for (const fs::path& home : homes)
        if (!std::getenv("QV_KEEP_E2E"))
            fs::remove_all(home);
}

namespace
{
// A command's standard output.
std::string Captured(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
            text.append(buffer, got);
        pclose(pipe);
    }
    return text;
}

// The process ids under `root` now: its children, theirs and so on.
std::vector<pid_t> Descendants(pid_t root)
{
    std::vector<std::pair<pid_t, pid_t>> parents; // (process, parent)
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc"))
    {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = qvtest::ReadWholeFile("/proc/" + name + "/stat");
        const size_t close = stat.rfind(')');
        int parent = 0;
        char state = 0;
        if (close != std::string::npos &&
            std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2)
            parents.push_back({pid_t(std::stoi(name)), pid_t(parent)});
    }
    std::vector<pid_t> found = {root};
    for (size_t at = 0; at < found.size(); ++at)
        for (const auto& [process, parent] : parents)
            if (parent == found[at])
                found.push_back(process);
    found.erase(found.begin());
    return found;
}

// Whether process `pid` has ended (gone, or a zombie waiting for its parent).
bool Ended(pid_t pid)
{
    const std::string stat = qvtest::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}
} // namespace

// The game asked to end from outside (SIGTERM, as a session's end or a launcher sends) while its
// damaged-install box is up: the box, the decoders' server and the game itself are all gone within
// two seconds, none left behind on the screen or under init.
TEST(DamagedArchive, TheBoxAndEveryProcessOfTheGameEndWithTheGameEndedFromOutside)
{
    if (std::system("command -v xdotool > /dev/null && command -v Xvfb > /dev/null") != 0)
        GTEST_SKIP() << "needs xdotool and Xvfb";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "the players' optimised game is what this starts";
#endif
    qvtest::OwnDisplay display(800, 600);
    ASSERT_FALSE(display.Name().empty()) << "no virtual display";
    const fs::path home = MakeHome();
    const fs::path root = home / "root";
    LinkTreeButArchive(fs::path(QV_BINARY_DIR) / "home" / "media", root / "media");
    ASSERT_TRUE(Damage(root / "media" / "quorvane" / "resources.brn", EDamage::Removed));
    qvtest::GameProcess process("export DISPLAY='" + display.Name() + "'; " +
                                GameCommand(home.string(), "", root.string()));
    std::vector<pid_t> processes;
    std::string windows;
    double endedAfter = -1.0;
    std::string out;
    const qvtest::SGameRun run = WaitWatchingFor(
        process, home, "the system's message box tells the player", std::chrono::milliseconds(100),
        [&]
        {
            // The box maps a moment after the line.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            windows = Captured("DISPLAY='" + display.Name() + "' xdotool search --onlyvisible --class '.*'");
            processes = Descendants(process.Pid());
            processes.push_back(process.Pid());
            const auto start = std::chrono::steady_clock::now();
            kill(process.Pid(), SIGTERM);
            while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
            {
                if (std::all_of(processes.begin(), processes.end(), Ended))
                {
                    endedAfter =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            for (pid_t pid : processes)
                if (!Ended(pid))
                    std::fprintf(stderr, "left: %s",
                                 qvtest::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat").c_str());
        },
        out);
    std::printf(
        "%zu processes of the game (the game, its decoders' server, the box's), all ended %.2f s after "
        "the signal\n",
        processes.size(), endedAfter);
    EXPECT_FALSE(run.stalled) << out;
    EXPECT_NE(out.find(kNoticeLine), std::string::npos) << out;
    // The box was up: a window on the display, and processes beside the game's own.
    EXPECT_FALSE(windows.empty());
    EXPECT_GE(processes.size(), 3u);
    EXPECT_GE(endedAfter, 0.0) << "a process of the game outlived it by 10 s";
    EXPECT_LT(endedAfter, 2.0);
}

// The archive's members but the main menu's and the question's layouts, with the notice's button
// taken out of its layout.
const char* const kButtonlessNotice = R"(
import re, sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(src) as old, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as new:
    for item in old.infolist():
        if item.filename in ('mainmenu.xml', 'dialog_okcancel.xml'):
            continue
        data = old.read(item.filename)
        if item.filename == 'dialog_restart.xml':
            data = re.sub(rb'<button2d.*</button2d>', b'', data, flags=re.S)
        new.writestr(item.filename, data)
)";

TEST(DamagedArchive, ANoticeThatCannotBeDrawnIsSaidByTheSystemsMessageBox)
{
    if (std::system(
            "command -v xdotool > /dev/null && command -v xwd > /dev/null && command -v Xvfb > /dev/null") !=
        0)
        GTEST_SKIP() << "needs xdotool, xwd and Xvfb";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "the players' optimised game is what this starts";
#endif
    qvtest::OwnDisplay display(800, 600);
    ASSERT_FALSE(display.Name().empty()) << "no virtual display";
    const fs::path home = MakeHome();
    const fs::path root = home / "root";
    LinkTreeButArchive(fs::path(QV_BINARY_DIR) / "home" / "media", root / "media");
    const fs::path script = home / "buttonless.py";
    ASSERT_TRUE(qvtest::WriteWholeFile(script.string(), kButtonlessNotice));
    const std::string make = "python3 '" + script.string() + "' '" + QV_BINARY_DIR +
                             "/home/media/quorvane/resources.brn' '" +
                             (root / "media" / "quorvane" / "resources.brn").string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const SRun r = Play(home, root, display.Name());
    std::printf("told after %.1f s, %s\n", r.toldSeconds, qvtest::Describe(r.run).c_str());
    EXPECT_FALSE(r.run.stalled) << r.out;
    EXPECT_EQ(r.run.signal, 0) << r.out;
    EXPECT_EQ(r.run.code, 1) << r.out;
    EXPECT_NE(r.out.find("Damaged files: the notice cannot be drawn"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(kNoticeLine), std::string::npos) << r.out;
    ASSERT_GE(r.toldSeconds, 0.0);
    EXPECT_LT(r.toldSeconds, 120.0);
    const std::array<size_t, 2> lit = LitPixels(r.dump);
    EXPECT_GT(lit[0], 20000u) << "of " << lit[1] << " pixels in a dump of " << r.dump.size() << " bytes";
    if (const char* keep = std::getenv("QV_DAMAGED_ARCHIVE_DUMP"))
        qvtest::WriteWholeFile(keep, r.dump);
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
}
