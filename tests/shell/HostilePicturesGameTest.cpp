// Hostile pictures in the real game, one table: each row puts its files in the game's resource
// archive in place of the main menu's backdrop, which the game decodes at start (keeping its name),
// or of many pictures decoded at start: a backdrop padded with zeros to 96 MiB, half as much again as
// the largest picture decodes to, and to 64 MiB, as much as the largest picture but far more than
// its own pixels can need; 32 honest PNGs of 4,096 x 4,096 pixels, 65 KB each, that together
// decode to 2 GiB; an empty file; a picture of a format the game has no decoder for; and each of the
// picture judges' hostile files (GIFs, JPEGs, PNGs, JPEG 2000 streams and BMPs whose data after an
// honest header would cost the decoder gigabytes, minutes or unwritten pixels). For each row the name
// entry comes within the real game's own time and thirty seconds (more on a crowded machine), the game grows
// no more than 64 MB past the real one's peak (the honest pictures: no more than the decoded pictures' budget
// past it), every picture not drawn is named once with its reason, and the game asked to end by SIGTERM ends
// with code 0. A real game beside each few rows is their measure. Then slow pictures on the real clock: a
// backdrop that takes seconds to decode, on the menus and in a dive, is drawn while the window keeps drawing,
// and a game asked to end while it decodes ends cleanly with its quit save; a backdrop refused while the
// decoders' server stood still is asked for again and drawn. Last, a game asked to end while its
// loader reads a 55 MB backdrop from the archive, or hands it to the decoders, ends at once.
// Sections:
//   The hostile pictures' table
//   Slow pictures on the real clock
//   A close while a large picture is read
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/resource/ZResourceManager.h"
#include "tests/shell/SessionSupport.h"
#include "tests/support/BrokenPictures.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/MainThreadStills.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/TestFiles.h"

using namespace shelltest;

// ---------------------------------------------------------------------------------------------
// The hostile pictures' table

namespace
{
// One file of the game's resource archive: its name there and its bytes.
struct SFile
{
    std::string name;
    std::string bytes;
};

// One row: the files it puts in the archive, the pictures whose lines it looks for and the words
// each line gives as the reason (one reason for all).
struct SRow
{
    std::string what;
    std::vector<SFile> files;
    std::vector<std::string> pictures;
    std::string reason;
    // How many of `pictures` must be refused: all of them, or (the budget's row) at least this many.
    size_t refusedAtLeast = 0;
    long allowanceMegabytes = 64; // the most the row's peak may pass the real game's
};

// A run of the game on a game folder, watched until the name entry, then asked to end.
struct SGame
{
    fs::path home;
    fs::path root;
    qvtest::SGameRun run;
    double nameEntrySeconds = -1; // from the start to the name entry's line; -1 when it never came
    std::string out;
};

void PutBig32(std::string& s, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((v >> shift) & 0xFF);
}

void PutChunk(std::string& png, const char* type, const std::string& data)
{
    PutBig32(png, uint32_t(data.size()));
    const std::string body = type + data;
    png += body;
    PutBig32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// An honest RGBA PNG of `side` x `side` pixels of one colour, a few tens of kilobytes for the
// largest side: every row is its filter byte and the same pixels, which deflate packs tightly.
std::string PlainPng(uint32_t side, uint8_t shade)
{
    std::string row(1 + size_t(side) * 4, char(shade));
    row[0] = 0;
    std::string rows;
    rows.reserve(row.size() * side);
    for (uint32_t y = 0; y < side; ++y)
        rows += row;
    uLongf packedSize = compressBound(uLong(rows.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size()), 9) != Z_OK)
        return {};
    packed.resize(packedSize);
    std::string header;
    PutBig32(header, side);
    PutBig32(header, side);
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", "");
    return png;
}

// The game's resource archive's own member `name`; empty when it has none.
std::string Archived(const std::string& name)
{
    qvtest::TempDir out("qv_archived");
    const std::string read =
        "python3 -c 'import sys, zipfile; open(sys.argv[3], \"wb\").write(zipfile.ZipFile(sys.argv[1]).read("
        "sys.argv[2]))' '" +
        std::string(QV_BINARY_DIR) + "/home/media/quorvane/resources.brn' '" + name + "' '" + out.Path() +
        "/file' 2>/dev/null";
    return std::system(read.c_str()) == 0 ? qvtest::ReadWholeFile(out.Path() + "/file") : std::string();
}

// The game's folder with its resource archive rewritten: `files` in place of the archive's own of
// their names (or added), every other file as it was.
fs::path GameRootWith(const fs::path& home, const std::vector<SFile>& files)
{
    const fs::path media = home / "root" / "media";
    LinkTreeButArchive(fs::path(QV_BINARY_DIR) / "home" / "media", media);
    const fs::path replaced = home / "replaced";
    for (const SFile& file : files)
    {
        fs::create_directories((replaced / file.name).parent_path());
        if (!qvtest::WriteWholeFile((replaced / file.name).string(), file.bytes))
            return {};
    }
    const std::string rewrite =
        "python3 -c 'import sys, os, zipfile\n"
        "source, target, replaced = sys.argv[1:4]\n"
        "new = {os.path.relpath(os.path.join(d, f), replaced) for d, _, fs in os.walk(replaced) for f in "
        "fs}\n"
        "with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, \"w\", zipfile.ZIP_DEFLATED) as out:\n"
        "    for item in old.infolist():\n"
        "        if item.filename not in new:\n"
        "            out.writestr(item, old.read(item))\n"
        "    for name in sorted(new):\n"
        "        out.write(os.path.join(replaced, name), name)\n' '" +
        std::string(QV_BINARY_DIR) + "/home/media/quorvane/resources.brn' '" +
        (media / "quorvane" / "resources.brn").string() + "' '" + replaced.string() + "'";
    if (std::system(rewrite.c_str()) != 0)
        return {};
    fs::remove_all(replaced);
    return home / "root";
}

// Starts the game on its folder with no session, so it waits on the name entry; once the name
// entry's line comes out the game is asked to end by SIGTERM. A game that never gets there is ended
// by its runner once it stops advancing. The game's output is line-buffered, so the line comes out
// when it is written (stdbuf replaces itself with the game, which is still the process watched).
void Play(SGame& game)
{
    std::string command = LineBufferedGameCommand(
        game.home.string(), "--engine.fixedstep=0.0125 --engine.randomseed=7", game.root.string());
    qvtest::GameProcess process(command);
    const auto start = std::chrono::steady_clock::now();
    game.run = WaitWatchingFor(
        process, game.home, "Name entry: shown", std::chrono::milliseconds(100),
        [&]
        {
            game.nameEntrySeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            kill(process.Pid(), SIGTERM);
        },
        game.out);
}

// The lines that refuse `picture`, by the loader ("Picture "resources:<name>" is refused: ") or by
// the archive ("... member "<name>" (claiming ...) is refused: ").
std::vector<std::string> RefusalsOf(const std::string& out, const std::string& picture)
{
    std::vector<std::string> lines;
    for (const std::string& line : LinesStarting(out, "Picture \"resources:" + picture + "\" is refused: "))
        lines.push_back(line);
    for (const std::string& line : LinesStarting(out, "Archive \""))
        if (line.find("member \"" + picture + "\" (claiming ") != std::string::npos &&
            line.find(") is refused: ") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// Ended with code 0, or, on a machine too busy to shut down in time, by the shutdown's own clock
// (code 143, with its line), which says nothing of the pictures.
bool EndedCleanly(const SGame& game)
{
    return game.run.code == 0 ||
           (game.run.code == 128 + SIGTERM &&
            game.out.find("Termination: the shutdown did not finish") != std::string::npos);
}

// Pictures the game decodes at start, before the name entry: the main menu's backdrop first, then
// the shop's and the dive's icons, the board's frames and the like.
const char* const kStartPictures[] = {
    "sea_plain.jpg",
    "power_airless.png",
    "power_airless2.png",
    "power_chest2.png",
    "power_chest3.png",
    "power_chest4.png",
    "power_chest5.png",
    "power_inventory1.png",
    "power_inventory2.png",
    "power_inventory3.png",
    "power_inventory4.png",
    "power_rotateupgrade.png",
    "power_rotateupgrade2.png",
    "power_rotateupgrade3.png",
    "tile_sand_frame.png",
    "tile_exit_on.png",
    "tile_exit_off.png",
    "tile_exit_glow.png",
    "tile_coral_frame.png",
    "tile_shipwreck_frame.png",
    "tile_volcano_frame.png",
    "tile_deepwater_frame.png",
    "tile_sunkencity_frame.png",
    "board_glow.png",
    "board_glow_heater.png",
    "artifact_d.png",
    "artifact_t.png",
    "artifact_s.png",
    "artifact_f.png",
    "artifact_o.png",
    "artifact_p.png",
    "artifact_q.png",
};

// A TGA picture of 16 x 16 grey pixels: a format the game has no decoder for.
std::string TgaPicture()
{
    std::string tga(18, '\0');
    tga[2] = 2; // uncompressed true colour
    tga[12] = 16;
    tga[14] = 16;
    tga[16] = 24;
    return tga + std::string(16 * 16 * 3, '\x80');
}

// Rows run this many at once, beside a real game.
constexpr size_t kRowsAtOnce = 4;
} // namespace

TEST(HostilePicturesGame, EachRowReachesTheNameEntryNamesWhatItRefusesAndEndsCleanly)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The peak memory and the time compared are the optimised game's; the loader's judges and the
    // archive's reader run under the sanitizers in their own tests.
    GTEST_SKIP() << "measures the optimised game's memory";
#endif
    const std::string backdrop = Archived("sea_plain.jpg");
    ASSERT_FALSE(backdrop.empty());
    std::vector<SRow> rows;
    {
        SRow padded{"backdrop padded to 96 MiB", {}, {"sea_plain.jpg"}, "a picture may hold"};
        padded.files.push_back(
            {"sea_plain.jpg", backdrop + std::string((96u << 20) - 1 - backdrop.size(), '\0')});
        rows.push_back(std::move(padded));
        // Within what any picture may be, but far past what the backdrop's own pixels can need.
        SRow largest{"backdrop padded to 64 MiB", {}, {"sea_plain.jpg"}, "pixels can need"};
        largest.files.push_back(
            {"sea_plain.jpg", backdrop + std::string((64u << 20) - backdrop.size(), '\0')});
        rows.push_back(std::move(largest));
    }
    {
        SRow honest{
            "32 honest PNGs of 4,096 x 4,096", {}, {}, "do not fit beside the pictures already decoded"};
        const std::string png = PlainPng(4096, 0x5a);
        ASSERT_FALSE(png.empty());
        for (const char* picture : kStartPictures)
        {
            honest.files.push_back({picture, png});
            honest.pictures.push_back(picture);
        }
        // Every one decoded would take 2 GiB; the decoded pictures' budget takes the first beside the
        // game's own, and the game may grow by as much.
        honest.refusedAtLeast = std::size(kStartPictures) - 2;
        honest.allowanceMegabytes = 64 + long(ZResourceManager::kDecodedBytesBudget >> 20);
        rows.push_back(std::move(honest));
    }
    rows.push_back({"empty backdrop", {{"sea_plain.jpg", ""}}, {"sea_plain.jpg"}, "its file is empty"});
    rows.push_back({"backdrop of a format no decoder takes",
                    {{"sea_plain.jpg", TgaPicture()}},
                    {"sea_plain.jpg"},
                    "it is not a picture of a known format"});
    // The picture judges' hostile files, each in place of the backdrop.
    struct SHostile
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const SHostile hostile[] = {
        {"gif of 20 frames on a screen of 4,096", qvtest::GifOfManyFrames(),
         "its gif holds more than one image"},
        {"gif code past the next entry", qvtest::GifOfCodePastNext(),
         "names LZW entry 7 when the next one to be made is 6"},
        {"gif colours past its table", qvtest::GifOfColoursPastTable(), "names colour 2 of a table of 2"},
        {"jpeg of 50,000 empty scans", qvtest::JpegOfEmptyScans(50000), "its jpeg holds more than 64 scans"},
        // 8 MB of file for a picture of 64 x 64: refused on its size before its chunks are judged.
        {"png of 1,000 compressed texts of 8 MB", qvtest::PngOfCompressedText(1000, 8000000),
         "is larger than its 64 x 64 pixels can need"},
        {"j2k of 4 x 4 code-blocks", qvtest::CodeStreamOfTinyCodeBlocks(),
         "its code-blocks and precincts would take the decoder over"},
        {"j2k of 2 x 2 precincts", qvtest::CodeStreamOfTinyPrecincts(),
         "its code-blocks and precincts would take the decoder over"},
        {"bmp run lengths ending with the file", qvtest::BmpOfRle8EndingEarly(),
         "its run-length pixels end with the file"},
        {"bmp run lengths jumping", qvtest::BmpOfRle8Jump(), "its run-length pixels jump"},
    };
    for (const SHostile& h : hostile)
        rows.push_back({h.what,
                        {{"sea_plain.jpg", std::string(h.bytes.begin(), h.bytes.end())}},
                        {"sea_plain.jpg"},
                        h.reason});

    // The rows run a few at once, each few beside a real game of their own, which measures the time
    // and the memory of the game on the machine as busy as it is for them.
    std::vector<SGame> games(rows.size());
    std::vector<SGame> reals((rows.size() + kRowsAtOnce - 1) / kRowsAtOnce);
    for (size_t i = 0; i < games.size() + reals.size(); ++i)
    {
        SGame& game = i < games.size() ? games[i] : reals[i - games.size()];
        game.home = MakeHome();
        game.root = GameRootWith(game.home, i < games.size() ? rows[i].files : std::vector<SFile>{});
        ASSERT_FALSE(game.root.empty()) << (i < games.size() ? rows[i].what : "a real game");
    }
    // Each game starts as a fork of this process, whose peak memory counts its own until it becomes
    // the game: the rows' files, hundreds of megabytes, are let go first.
    for (SRow& row : rows)
        std::vector<SFile>().swap(row.files);
    for (size_t batch = 0; batch < reals.size(); ++batch)
    {
        std::vector<std::thread> running;
        running.emplace_back([&reals, batch] { Play(reals[batch]); });
        for (size_t i = batch * kRowsAtOnce; i < std::min(games.size(), (batch + 1) * kRowsAtOnce); ++i)
            running.emplace_back([&games, i] { Play(games[i]); });
        for (std::thread& game : running)
            game.join();
    }
    for (const SGame& real : reals)
    {
        ASSERT_GE(real.nameEntrySeconds, 0.0) << qvtest::Describe(real.run) << "\n" << real.out;
        EXPECT_TRUE(EndedCleanly(real)) << qvtest::Describe(real.run) << "\n" << real.out;
        EXPECT_EQ(real.out.find("refused"), std::string::npos) << real.out;
        std::printf("real game: name entry after %.1f s, peak %ld MB\n", real.nameEntrySeconds,
                    real.run.peakKilobytes / 1024);
    }
    std::printf("%-40s %-10s %-8s %-5s %s\n", "row", "name entry", "peak", "exit", "first line");
    for (size_t r = 0; r < rows.size(); ++r)
    {
        const SRow& row = rows[r];
        const SGame& game = games[r];
        const SGame& real = reals[r / kRowsAtOnce];
        const long realPeak = real.run.peakKilobytes / 1024;
        SCOPED_TRACE(row.what);
        size_t refused = 0;
        std::string first;
        for (const std::string& picture : row.pictures)
        {
            const std::vector<std::string> lines = RefusalsOf(game.out, picture);
            refused += lines.empty() ? 0 : 1;
            if (first.empty() && !lines.empty())
                first = lines[0];
            // Once, with its reason, however often the game asks for it.
            EXPECT_LE(lines.size(), 1u) << picture << "\n" << game.out.substr(0, 6000);
            for (const std::string& line : lines)
                EXPECT_NE(line.find(row.reason), std::string::npos) << line;
        }
        const long peak = game.run.peakKilobytes / 1024;
        std::printf("%-40s %-10s %-8ld %-5d %s\n", row.what.c_str(),
                    game.nameEntrySeconds < 0 ? "never"
                                              : std::to_string(game.nameEntrySeconds).substr(0, 5).c_str(),
                    peak, game.run.code, first.empty() ? "(no line)" : first.c_str());
        if (row.refusedAtLeast)
            EXPECT_GE(refused, row.refusedAtLeast) << game.out.substr(0, 6000);
        else
            EXPECT_EQ(refused, row.pictures.size()) << game.out.substr(0, 6000);
        // Guards against a freeze and a picture taken at its word, not timings.
        EXPECT_GE(game.nameEntrySeconds, 0.0) << qvtest::Describe(game.run) << "\n"
                                              << game.out.substr(0, 6000);
        // Thirty seconds, or the real game's time again where a crowded machine stretches it past
        // 30 s: the games of one batch, started together beside the rest of a suite, come far apart
        // with nothing hostile in them, and a row of honest pictures (32 PNGs of 4,096 x 4,096) does
        // seconds of real decoding that the fixed step waits for (17 s after a real game of 23 s in a
        // whole CI run). A freeze or a picture taken at its word costs minutes.
        EXPECT_LT(game.nameEntrySeconds, real.nameEntrySeconds + std::max(30.0, real.nameEntrySeconds));
        EXPECT_LT(peak, realPeak + row.allowanceMegabytes);
        EXPECT_TRUE(EndedCleanly(game)) << qvtest::Describe(game.run) << "\n" << game.out.substr(0, 6000);
    }
}

// ---------------------------------------------------------------------------------------------
// Slow pictures on the real clock

namespace
{
// A lossless JPEG 2000 (JP2) of `side` x `side` pixels of noise: nothing in it for the encoder to
// pack, so it holds about all of its pixels (55 MB at 4,096) and its decode takes seconds, within
// every limit of the decoders. Made once for each side.
const std::string& NoisePicture(uint32_t side)
{
    static std::map<uint32_t, std::string> made;
    std::string& bytes = made[side];
    if (bytes.empty())
        bytes = qvtest::EncodeJpeg2000(
            side, side, qvtest::J2kComponents(3),
            [](int c, int x, int y)
            {
                uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c + 1) * 83492791u;
                h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
                return int(h & 0xFF);
            },
            true);
    return bytes;
}

// Of a picture the game took (a PNG): the share of side-by-side pixel pairs more than 48 levels apart
// in a channel. Noise drawn over much of the screen gives many; the game's own screens, smooth seas
// and flat panels, few. -1 when the picture cannot be read.
double NoisyShare(const std::string& png)
{
    ilInit();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    double share = -1.0;
    if (ilLoadL(IL_PNG, png.data(), ILuint(png.size())) && ilConvertImage(IL_RGB, IL_UNSIGNED_BYTE))
    {
        const int w = ilGetInteger(IL_IMAGE_WIDTH), h = ilGetInteger(IL_IMAGE_HEIGHT);
        const ILubyte* p = ilGetData();
        size_t pairs = 0, noisy = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x + 1 < w; ++x, ++pairs)
            {
                const ILubyte* a = p + (size_t(y) * size_t(w) + size_t(x)) * 3;
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(a[c]) - int(a[c + 3])) > 48)
                    {
                        ++noisy;
                        break;
                    }
            }
        share = pairs ? double(noisy) / double(pairs) : -1.0;
    }
    ilDeleteImages(1, &image);
    return share;
}

// A game run on the real clock, watched until it is ready for what the test does next.
// How many pictures a slow game may be asked for before its screen is taken as it is.
constexpr int kMostPictures = 10;

// How many times `what` stands in `text`.
int Count(const std::string& text, const std::string& what)
{
    int found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++found;
    return found;
}

struct SSlowGame
{
    qvtest::SGameRun run;
    std::string out;
    double lineSeconds = -1;  // from the start to the moment it was ready; -1 when it never was
    double longestStill = -1; // the main thread's longest time without a read or a write before it
    double stillAt = -1;      // when that still began, from the start
    std::string picture;      // what Print Screen left once the line came; empty when nothing
    bool quitSaved = false;   // the high score table written on the way out
};

// Runs the game in `home` on the game folder `root` with `args` on the real clock, on a display of
// its own. Until `ready` says so (asked every 50 ms with the game's process id) its main thread's
// reads and writes are sampled every few milliseconds for the window's stills
// (tests/support/MainThreadStills.h). Once it is ready, Print Screen is pressed through the X server
// when `picture` (and the picture it leaves is read back; again, up to kMostPictures times, until
// `settled` accepts it, when given), and the game is asked to end by SIGTERM.
// A game that stops advancing is ended by its runner.
SSlowGame PlaySlow(const fs::path& home, const fs::path& root, const std::string& args,
                   const std::function<bool(pid_t)>& ready, bool picture,
                   const std::function<bool(const std::string&)>& settled = {})
{
    SSlowGame game;
    const qvtest::OwnDisplay display(800, 600);
    if (display.Name().empty())
    {
        game.out = "Xvfb did not start";
        return game;
    }
    std::string command = "export DISPLAY='" + display.Name() + "'; " +
                          LineBufferedGameCommand(home.string(), args, root.string());
    qvtest::GameProcess process(command);
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&start]
    { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    qvtest::MainThreadStills stills(process.Pid(), start);
    std::thread watch(
        [&]
        {
            auto nextLook = start;
            while (!qvtest::ProcessGone(process.Pid()))
            {
                stills.Look();
                if (std::chrono::steady_clock::now() >= nextLook)
                {
                    nextLook += std::chrono::milliseconds(50);
                    if (ready(process.Pid()))
                        break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (qvtest::ProcessGone(process.Pid()))
                return;
            game.lineSeconds = since();
            // A screen that comes in by fading is pictured again, a moment later each time, until
            // it shows what `settled` looks for: the fade runs on the game's frames, which a
            // crowded machine spaces out.
            for (int taken = 1; picture && taken <= kMostPictures; ++taken)
            {
                if (taken > 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                const std::string press = "DISPLAY='" + display.Name() + "' xdotool key Print";
                if (std::system(press.c_str()) != 0)
                    break;
                const auto told = [&] { return Count(Slurp(home / "out.txt"), "Screenshot:"); };
                while (!qvtest::ProcessGone(process.Pid()) && told() < taken)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                game.picture = Slurp(home / ("Quorvane Screenshot " + std::to_string(taken) + ".png"));
                if (!settled || settled(game.picture))
                    break;
            }
            kill(process.Pid(), SIGTERM);
        });
    game.run = process.Wait();
    watch.join();
    game.longestStill = stills.Longest();
    game.stillAt = stills.At();
    game.out = Slurp(home / "out.txt");
    if (game.run.stalled)
        game.out += "\nTest runner: " + qvtest::Describe(game.run) + "\n";
    game.quitSaved = fs::exists(home / "Brannoch" / "quorvane" / "highscores.dat");
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    return game;
}

// Ready once the game's log holds `line`.
std::function<bool(pid_t)> LogSays(const fs::path& home, const std::string& line)
{
    return [home, line](pid_t) { return Slurp(home / "out.txt").find(line) != std::string::npos; };
}

// The processes below `game`: the decoders' server and its workers. The tree is walked through every
// thread's children, as a loader thread may start the server.
struct SDecoderProcess
{
    pid_t pid = 0;
    pid_t parent = 0;
    double seconds = 0.0; // processor time used
    long residentKb = 0;
};

std::vector<SDecoderProcess> DecoderProcesses(pid_t game)
{
    std::vector<SDecoderProcess> found;
    std::vector<pid_t> work{game};
    while (!work.empty())
    {
        const pid_t pid = work.back();
        work.pop_back();
        for (const pid_t task : qvtest::ThreadIds(pid))
        {
            std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(task) +
                                   "/children");
            for (long child = 0; children >> child;)
            {
                work.push_back(pid_t(child));
                const std::string text = qvtest::ReadWholeFile("/proc/" + std::to_string(child) + "/stat");
                // Past the command's closing parenthesis: the state is field 3, the user and the
                // system time 14 and 15, the resident pages 24.
                const size_t close = text.rfind(')');
                if (close == std::string::npos)
                    continue;
                std::istringstream fields(text.substr(close + 2));
                std::string field;
                unsigned long long user = 0, system = 0, pages = 0;
                for (int k = 3; k <= 24 && fields >> field; ++k)
                    if (k == 14)
                        user = std::stoull(field);
                    else if (k == 15)
                        system = std::stoull(field);
                    else if (k == 24)
                        pages = std::stoull(field);
                found.push_back(SDecoderProcess{pid_t(child), pid,
                                                double(user + system) / double(sysconf(_SC_CLK_TCK)),
                                                long(pages * uint64_t(sysconf(_SC_PAGESIZE)) / 1024)});
            }
        }
    }
    return found;
}

// The processor time of the busiest of them: a decoder worker at work on a slow picture (the game's
// own pictures take milliseconds each).
double BusiestDecoderSeconds(pid_t game)
{
    double most = 0.0;
    for (const SDecoderProcess& process : DecoderProcesses(game))
        most = std::max(most, process.seconds);
    return most;
}

// A fresh home, and the game's folder with `files` in its archive.
bool SlowGameFolder(const std::vector<SFile>& files, fs::path& home, fs::path& root)
{
    home = MakeHome();
    root = home.empty() ? fs::path() : GameRootWith(home, files);
    return !root.empty();
}
} // namespace

namespace
{
// The game with `file` the 4,096 x 4,096 noise, played to the name entry and asked to end there:
// the noise is drawn (more than `noisyShare` of the picture taken), the game ends with code 0, and
// nothing refuses the file. With `stills`, the frames went on while it decoded.
void PlayToTheNameEntryWithNoiseAs(const std::string& file, double noisyShare, bool stills)
{
    const std::string& noise = NoisePicture(4096);
    ASSERT_FALSE(noise.empty());
    fs::path home, root;
    ASSERT_TRUE(SlowGameFolder({{file, noise}}, home, root));
    const SSlowGame game =
        PlaySlow(home, root, "--engine.randomseed=7", LogSays(home, "Name entry: shown"), true,
                 [noisyShare](const std::string& picture) { return NoisyShare(picture) > noisyShare; });
    std::printf("name entry after %.1f s; longest still %.2f s at %.1f s; noisy share %.3f\n",
                game.lineSeconds, game.longestStill, game.stillAt, NoisyShare(game.picture));
    ASSERT_GE(game.lineSeconds, 0.0) << game.out;
    EXPECT_TRUE(!stills || game.longestStill < qvtest::kLongestStillSeconds) << game.out;
    EXPECT_GT(NoisyShare(game.picture), noisyShare) << game.out;
    EXPECT_EQ(game.run.code, 0) << qvtest::Describe(game.run) << "\n" << game.out;
    EXPECT_EQ(RefusalsOf(game.out, file), std::vector<std::string>{}) << game.out;
}
} // namespace

// The main menu's backdrop a 4,096 x 4,096 lossless JPEG 2000 of noise (55 MB, within every limit):
// the splash keeps drawing while it decodes, the name entry comes over the menu with the noise drawn
// behind it, and the game asked to end there ends with code 0.
TEST(HostilePicturesGame, TheMenusSlowBackdropIsDrawnWithoutStoppingTheFrames)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "measures the optimised game's frames";
#endif
    PlayToTheNameEntryWithNoiseAs("sea_plain.jpg", 0.2, true);
}

// The name entry's panel the same noise: the start decodes it before the name entry, which shows it.
// On a crowded machine (the rest of a suite, or a machine many times over its processors) the decode
// may pass its processor limit: it is asked again with a wider one, never refused for the run.
TEST(HostilePicturesGame, TheNameEntrysSlowPanelIsDrawn)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "played in the optimised build, where the decode is slow only for its size";
#endif
    PlayToTheNameEntryWithNoiseAs("panel_dialog_solid.png", 0.1, false);
}

// sand_01's backdrops the same noise, the board started by name: the dive's load waits behind its
// loading sign with the frames going on, the dive plays over the noise, and the game ends with code 0.
TEST(HostilePicturesGame, TheDivesSlowBackdropIsDrawnWithoutStoppingTheFrames)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "measures the optimised game's frames";
#endif
    const std::string& noise = NoisePicture(4096);
    ASSERT_FALSE(noise.empty());
    fs::path home, root;
    ASSERT_TRUE(SlowGameFolder(
        {{"theme_background_sand_0.jpg", noise}, {"theme_background_sand_1.jpg", noise}}, home, root));
    const SSlowGame game = PlaySlow(home, root, "play --engine.randomseed=7 --zelk.board=sand_01",
                                    LogSays(home, "Dive playing: sand_01"), true);
    std::printf("dive playing after %.1f s; longest still %.2f s at %.1f s; noisy share %.3f\n",
                game.lineSeconds, game.longestStill, game.stillAt, NoisyShare(game.picture));
    ASSERT_GE(game.lineSeconds, 0.0) << game.out;
    EXPECT_LT(game.longestStill, qvtest::kLongestStillSeconds) << game.out;
    EXPECT_GT(NoisyShare(game.picture), 0.1) << game.out;
    EXPECT_EQ(game.run.code, 0) << qvtest::Describe(game.run) << "\n" << game.out;
}

// A returning player's game asked to end (SIGTERM) while its start waits for the slow backdrop (a
// decoder busy with it for a second already): the main loop stops at once, the quit save is made
// and the game ends with code 0.
TEST(HostilePicturesGame, AGameAskedToEndWhileAPictureDecodesEndsCleanlyWithItsQuitSave)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "played in the optimised build, where the decode is slow only for its size";
#endif
    const std::string& noise = NoisePicture(4096);
    ASSERT_FALSE(noise.empty());
    fs::path home, root;
    ASSERT_TRUE(SlowGameFolder({{"sea_plain.jpg", noise}}, home, root));
    WriteLeasProfile(home);
    const SSlowGame game = PlaySlow(
        home, root, "--engine.randomseed=7", [](pid_t pid) { return BusiestDecoderSeconds(pid) > 1.0; },
        false);
    std::printf("asked to end after %.1f s; longest still %.2f s\n", game.lineSeconds, game.longestStill);
    ASSERT_GE(game.lineSeconds, 0.0) << game.out;
    EXPECT_EQ(game.out.find("Name entry"), std::string::npos) << "asked to end only after the start";
    EXPECT_EQ(game.run.code, 0) << qvtest::Describe(game.run) << "\n" << game.out;
    EXPECT_EQ(game.out.find("Termination:"), std::string::npos) << game.out;
    EXPECT_TRUE(game.quitSaved) << game.out;
}

// The decoders' server stopped (SIGSTOP) for 7 s while it decodes sand_01's backdrop (a 1,536 x
// 1,536 noise, a second or more of work), as a starved or traced server would be, then let go: the game
// ends the silent server and refuses the picture for this time, goes on into the dive, asks for
// the picture again by itself and draws it within 5 s of the release, without leaving the dive.
TEST(HostilePicturesGame, ABackdropRefusedWhileTheDecodersStoodStillIsDrawnInTheSameDive)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "played in the optimised build, where the decode is slow only for its size";
#endif
    const std::string& noise = NoisePicture(1536);
    ASSERT_FALSE(noise.empty());
    fs::path home, root;
    ASSERT_TRUE(SlowGameFolder(
        {{"theme_background_sand_0.jpg", noise}, {"theme_background_sand_1.jpg", noise}}, home, root));
    using Clock = std::chrono::steady_clock;
    pid_t server = 0;
    Clock::time_point stopped, released;
    const auto seconds = [](Clock::time_point since)
    { return std::chrono::duration<double>(Clock::now() - since).count(); };
    // A worker's memory when first seen: the backdrop's decode takes some 36 MB more (its samples as
    // 32-bit planes, then its pixels), the game's own pictures a few.
    std::map<pid_t, long> firstKb;
    double decodersSeconds = -1.0, takenAfterRelease = -1.0;
    Clock::time_point decodersChanged = Clock::now();
    const auto ready = [&, home](pid_t game)
    {
        if (!server)
        {
            for (const SDecoderProcess& process : DecoderProcesses(game))
            {
                const long first = firstKb.emplace(process.pid, process.residentKb).first->second;
                if (process.parent != game && process.residentKb - first > 24 * 1024 &&
                    kill(process.parent, SIGSTOP) == 0)
                {
                    server = process.parent, stopped = Clock::now();
                    break;
                }
            }
            return false;
        }
        if (released == Clock::time_point{})
        {
            if (seconds(stopped) >= 7.0)
            {
                kill(server, SIGCONT);
                released = Clock::now();
            }
            return false;
        }
        // The picture is asked for again by itself; on a crowded machine its decode may take longer
        // than the 5 s the game needs on a quiet one, so the picture is taken once the decoders have
        // done their work (their processor time has stood still for a second).
        double total = 0.0;
        for (const SDecoderProcess& process : DecoderProcesses(game))
            total += process.seconds;
        if (total != decodersSeconds)
            decodersSeconds = total, decodersChanged = Clock::now();
        const bool decodersQuiet = seconds(decodersChanged) >= 1.0;
        const bool take = (seconds(released) >= 5.0 && decodersQuiet &&
                           Slurp(home / "out.txt").find("Dive playing: sand_01") != std::string::npos) ||
                          seconds(released) >= 90.0;
        if (take)
            takenAfterRelease = seconds(released);
        return take;
    };
    const SSlowGame game =
        PlaySlow(home, root, "play --engine.randomseed=7 --zelk.board=sand_01", ready, true);
    std::printf(
        "server stopped: %s; picture taken after %.1f s, %.1f s after the release; noisy share %.3f\n",
        server ? "yes" : "no", game.lineSeconds, takenAfterRelease, NoisyShare(game.picture));
    ASSERT_NE(server, 0) << game.out;
    ASSERT_GE(game.lineSeconds, 0.0) << game.out;
    // Refused for the machinery this once: the silent server said nothing of the file.
    const std::vector<std::string> refusals =
        LinesStarting(game.out, "Picture \"resources:theme_background_sand_");
    ASSERT_EQ(refusals.size(), 1u) << game.out;
    EXPECT_NE(refusals[0].find("the decoder stopped answering"), std::string::npos) << refusals[0];
    EXPECT_EQ(game.out.find("Dive: "), std::string::npos) << "the dive was left\n" << game.out;
    EXPECT_GT(NoisyShare(game.picture), 0.1) << game.out;
    EXPECT_EQ(game.run.code, 0) << qvtest::Describe(game.run) << "\n" << game.out;
}

// ---------------------------------------------------------------------------------------------
// A close while a large picture is read

namespace
{
// The game's archive: where its central directory begins (the members' data all lie before it);
// 0 when it cannot be read.
uint64_t CentralDirectoryAt(const fs::path& archive)
{
    const std::string bytes = Slurp(archive);
    if (bytes.size() < 22)
        return 0;
    const size_t end = bytes.size() - 22; // the archive is written without a comment
    uint64_t at = 0;
    for (int i = 3; i >= 0; --i)
        at = at << 8 | uint8_t(bytes[end + 16 + size_t(i)]);
    return at;
}

// Whether some descriptor of `game` meets `test`, given its path under /proc and what it names.
bool SomeDescriptor(pid_t game, const std::function<bool(const fs::path&, const std::string&)>& test)
{
    std::error_code error;
    for (fs::directory_iterator it("/proc/" + std::to_string(game) + "/fd", error), end; !error && it != end;
         it.increment(error))
    {
        std::error_code linkError;
        const std::string target = fs::read_symlink(it->path(), linkError).string();
        if (!linkError && test(it->path(), target))
            return true;
    }
    return false;
}

// Whether a descriptor of `game` on its archive is at an offset in [from, to): a member there is
// being read.
bool ArchiveReadBetween(pid_t game, uint64_t from, uint64_t to)
{
    return SomeDescriptor(
        game,
        [&](const fs::path& fd, const std::string& target)
        {
            if (fs::path(target).filename() != "resources.brn")
                return false;
            const std::string info =
                qvtest::ReadWholeFile("/proc/" + std::to_string(game) + "/fdinfo/" + fd.filename().string());
            const size_t pos = info.find("pos:");
            const uint64_t offset =
                pos == std::string::npos ? 0 : std::strtoull(info.c_str() + pos + 4, nullptr, 10);
            return offset >= from && offset < to;
        });
}

// Whether `game` holds the shared memory a picture's file is copied into for the decoders, part
// way: [from, to) bytes in.
bool PictureHandedOverPartly(pid_t game, uint64_t from, uint64_t to)
{
    return SomeDescriptor(game,
                          [&](const fs::path& fd, const std::string& target)
                          {
                              std::error_code sizeError;
                              const uint64_t size = fs::file_size(fd, sizeError);
                              return target.rfind("/memfd:sandbox-request", 0) == 0 && !sizeError &&
                                     size >= from && size < to;
                          });
}

// The game's loader thread held where it is, as a crowded machine may hold it for seconds: stopped
// alone through the tracing interface (the rest of the game runs on, and a signal to the game goes
// to another thread), and let go as it was.
class ZHeldLoader
{
public:
    explicit ZHeldLoader(pid_t game)
    {
        for (const pid_t tid : qvtest::ThreadIds(game))
            if (qvtest::ReadWholeFile("/proc/" + std::to_string(game) + "/task/" + std::to_string(tid) +
                                      "/comm")
                    .rfind("resource_loader", 0) == 0)
                m_loader = tid;
        int status = 0;
        m_held = m_loader > 0 && ptrace(PTRACE_SEIZE, m_loader, nullptr, nullptr) == 0 &&
                 ptrace(PTRACE_INTERRUPT, m_loader, nullptr, nullptr) == 0 &&
                 waitpid(m_loader, &status, __WALL) == m_loader;
    }
    ~ZHeldLoader() { Release(); }
    ZHeldLoader(const ZHeldLoader&) = delete;
    ZHeldLoader& operator=(const ZHeldLoader&) = delete;

    bool Held() const { return m_held; }

    void Release()
    {
        if (m_loader > 0)
            ptrace(PTRACE_DETACH, m_loader, nullptr, nullptr);
        m_loader = 0;
    }

private:
    pid_t m_loader = 0;
    bool m_held = false;
};
} // namespace

// A returning player's game asked to end (SIGTERM) while the start reads the menus' backdrop, a
// 55 MB member of the archive, and while it hands the file to the decoders: its loader held back
// there until the quit save is made (as a crowded machine may hold it), the game ends with code 0 and
// its quit save within 5 s, never by the termination watch. Where the loader read and copied on to
// the end before it looked at the close, the close waited for that and then for the whole decode.
TEST(HostilePicturesGame, AGameAskedToEndWhileAPictureIsReadOrHandedOverEndsAtOnce)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const std::string& noise = NoisePicture(4096);
    ASSERT_FALSE(noise.empty());
    struct Row
    {
        const char* name;
        bool handedOver; // false: while its member is read
    };
    for (const Row row :
         {Row{"while its member is read", false}, Row{"while it is handed to the decoders", true}})
    {
        SCOPED_TRACE(row.name);
        fs::path home, root;
        ASSERT_TRUE(SlowGameFolder({{"sea_plain.jpg", noise}}, home, root));
        WriteLeasProfile(home);
        // The backdrop is the archive's last member: its bytes end where the directory begins.
        const uint64_t directory = CentralDirectoryAt(root / "media" / "quorvane" / "resources.brn");
        ASSERT_GT(directory, noise.size());
        const uint64_t from = directory - noise.size() * 4 / 5, to = directory - noise.size() / 5;
        const qvtest::OwnDisplay display(800, 600);
        ASSERT_FALSE(display.Name().empty());
        qvtest::GameProcess process("export DISPLAY='" + display.Name() + "'; " +
                                    GameCommand(home.string(), "--engine.randomseed=7", root.string()));
        const auto start = std::chrono::steady_clock::now();
        const auto since = [](std::chrono::steady_clock::time_point from)
        { return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count(); };
        bool caught = false;
        while (!caught && !qvtest::ProcessGone(process.Pid()) && since(start) < 180.0)
        {
            caught = row.handedOver
                         ? PictureHandedOverPartly(process.Pid(), noise.size() / 5, noise.size() * 4 / 5)
                         : ArchiveReadBetween(process.Pid(), from, to);
            if (!caught)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ZHeldLoader held(process.Pid());
        // The close is timed as the game had processors for it: beside a crowded suite its teardown
        // waits for them as long as the machine makes it, which says nothing of what it waits on.
        qvtest::GameStillClock clock(process.Pid());
        clock.Look();
        const qvtest::GameStillClock::SMark signalled = clock.Last();
        const auto asked = std::chrono::steady_clock::now();
        kill(process.Pid(), SIGTERM);
        const fs::path saved = home / "Brannoch" / "quorvane" / "highscores.dat";
        while (!fs::exists(saved) && !qvtest::ProcessGone(process.Pid()) && since(asked) < 4.0)
        {
            clock.Look();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The main loop has gone on to stop the loader by now.
        for (const auto looked = std::chrono::steady_clock::now(); since(looked) < 0.3;)
        {
            clock.Look();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        held.Release();
        while (!qvtest::ProcessGone(process.Pid()))
        {
            clock.Look();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const qvtest::SGameRun run = process.Wait();
        const double ended = clock.Since(signalled);
        const std::string out = Slurp(home / "out.txt");
        std::printf("%s: caught after %.2f s, ended %.2f s after the signal (%.2f s of it with processors) "
                    "with code %d\n",
                    row.name, since(start) - since(asked), since(asked), ended, run.code);
        EXPECT_TRUE(caught) << out;
        EXPECT_TRUE(held.Held());
        EXPECT_EQ(run.code, 0) << qvtest::Describe(run) << "\n" << out;
        EXPECT_EQ(out.find("Termination:"), std::string::npos) << out;
        EXPECT_TRUE(fs::exists(saved)) << out;
        // The optimised game ends within the bound a player waits; under the sanitizers the
        // teardown (the leak scan above all) takes seconds of its own on a crowded machine, and a
        // close that waited on the read is told there by its code and its termination line.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        constexpr double kEndSeconds = 20.0;
#else
        constexpr double kEndSeconds = 5.0;
#endif
        EXPECT_LT(ended, kEndSeconds) << out;
        if (!std::getenv("QV_KEEP_E2E"))
            fs::remove_all(home);
    }
}
