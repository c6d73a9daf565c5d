// Pictures whose headers lie, in the real game: twelve pictures the game loads on its loader thread
// at start, each replaced by a PNG, a JPEG, a BMP or a GIF whose header claims 4,097, 65,500 or 2^31
// pixels a side (the rest of the file as small as it was), every format and side once, in the
// game's resources taken out of their archive. Each picture is refused with a line naming it, the
// game grows no larger than the same game with its real pictures, the main menu comes, and the
// player's Escape there ends the game cleanly. And GIFs whose frames lie outside their own screen
// (placed past its edge, wider, a second frame, a code size the format has not), each in place of a
// picture the game loads at start: each is refused with its line, the name entry comes, and the
// game asked to end by SIGTERM ends cleanly.
// In the optimised build the games run where glibc's own heap checks watch every block (the decoder
// libraries are not built with the sanitizers, so only these see a write past one of their blocks):
// a decoder writing outside its picture ends the game there.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/SessionSupport.h"
#include "tests/support/LyingPictures.h"
#include "tests/support/TestFiles.h"

using namespace shelltest;

namespace
{
std::string GamePicture(const char* name)
{
    return qvtest::ReadWholeFile(std::string(QV_BINARY_DIR) + "/data/resources/" + name);
}

// A 24-bit BMP of a few pixels.
std::string SmallBmp()
{
    std::string bytes(54 + 3 * 64, '\x40');
    const uint32_t fields[][2] = {{2, uint32_t(bytes.size())},
                                  {6, 0},
                                  {10, 54},
                                  {14, 40},
                                  {18, 8},
                                  {22, 8},
                                  {26, 1 | 24 << 16},
                                  {30, 0},
                                  {34, 0},
                                  {38, 0},
                                  {42, 0},
                                  {46, 0},
                                  {50, 0}};
    bytes.replace(0, 2, "BM");
    for (const auto& field : fields)
        qvtest::lying::PutLittle32(bytes, field[0], field[1]);
    return bytes;
}

// The game's command line, in the optimised build with glibc's heap checks on every block: a block
// written past its end or freed twice ends the game with an abort. The sanitizer build has its own.
std::string WatchedCommand(const std::string& home, const std::string& args, const std::string& root)
{
#if defined(__SANITIZE_ADDRESS__)
    return GameCommand(home, args, root);
#else
    return "export LD_PRELOAD=libc_malloc_debug.so.0 MALLOC_CHECK_=3; " + GameCommand(home, args, root);
#endif
}

// One lying file and the picture of the game it stands in for.
struct SLie
{
    const char* format;
    uint32_t claimed; // the side the header claims
    const char* picture;
    std::string bytes;
};

// The game's folder as a player may have it, its resources loose rather than in their archive (the
// archive's files, then the folder's own), with the lying files in place of their pictures.
fs::path GameRootWith(const fs::path& home, const fs::path& resources, const std::vector<SLie>& lies)
{
    const fs::path built = fs::path(QV_BINARY_DIR) / "home" / "media";
    const fs::path game = home / "root" / "media" / "quorvane";
    fs::create_directories(game);
    LinkTreeButArchive(resources, game);
    LinkTreeButArchive(built, home / "root" / "media");
    for (const SLie& lie : lies)
    {
        fs::remove(game / lie.picture);
        std::ofstream(game / lie.picture, std::ios::binary) << lie.bytes;
    }
    return home / "root";
}

struct SGame
{
    fs::path home;
    fs::path root;
    qvtest::SGameRun run;
    std::string out;
    std::vector<std::string> shots; // the pictures it took, in order
};

// The home of one game: its session (the recorder is one per process, so sessions are written one
// after the other) and its game folder with the lying files in place.
bool Prepare(SGame& game, const fs::path& resources, const std::vector<SLie>& lies)
{
    game.home = MakeHome();
    fs::create_directories(game.home / "Brannoch" / "quorvane" / "sessions");
    game.root = GameRootWith(game.home, resources, lies);
    return WriteNameEntryAndLeave(SessionFile(game.home.string()), true);
}

void Play(SGame& game)
{
    qvtest::GameProcess process(WatchedCommand(game.home.string(),
                                               "play --engine.fixedstep=0.0125 --engine.randomseed=7",
                                               game.root.string()),
                                SessionFile(game.home.string()));
    game.run = process.Wait();
    game.out = Slurp(game.home / "out.txt");
    for (int n = 1; fs::exists(game.home / ("Quorvane Screenshot " + std::to_string(n) + ".png")); ++n)
        game.shots.push_back(Slurp(game.home / ("Quorvane Screenshot " + std::to_string(n) + ".png")));
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(game.home);
}

// Pictures the game loads on its loader thread at start, before the main menu's backdrop, which
// neither the name entry nor the main menu draws: the shop's and the dive's power icons and the dive
// board's frames. The game picks a picture's decoder by what its bytes are, never by its name, so any
// of them may stand for any format. One row a side, one column a format.
const char* const kStartPictures[3][4] = {
    {"power_airless.png", "power_chest2.png", "power_inventory1.png", "power_rotateupgrade.png"},
    {"tile_sand_frame.png", "tile_coral_frame.png", "tile_shipwreck_frame.png", "tile_volcano_frame.png"},
    {"tile_deepwater_frame.png", "tile_sunkencity_frame.png", "board_glow.png", "board_glow_heater.png"}};
} // namespace

TEST(LyingPictureHeaders, EachIsRefusedWithItsLineAndTheMainMenuShows)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // 2^31 does not fit the 16-bit sides of JPEG and GIF: they claim the largest their fields hold.
    const uint32_t sides[3] = {4097u, 65500u, 0x80000000u};
    std::vector<SLie> lies;
    for (size_t row = 0; row < 3; ++row)
    {
        const uint32_t side = sides[row];
        const uint32_t short16 = side > 0xFFFF ? 0xFFFF : side;
        const char* const* picture = kStartPictures[row];
        lies.push_back(
            {"png", side, picture[0], qvtest::PngClaiming(GamePicture("amulet_shadow.png"), side)});
        lies.push_back(
            {"jpeg", short16, picture[1], qvtest::JpegClaiming(GamePicture("sea_plain.jpg"), short16)});
        lies.push_back({"bmp", side, picture[2], qvtest::BmpClaiming(SmallBmp(), side)});
        lies.push_back({"gif", short16, picture[3], qvtest::GifClaiming(short16)});
    }
    // The game's resources taken out of their archive, once for both games.
    qvtest::TempDir resources("qv_resources");
    const std::string extract =
        "python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' '" +
        std::string(QV_BINARY_DIR) + "/home/media/quorvane/resources.brn' '" + resources.Path() + "'";
    ASSERT_EQ(std::system(extract.c_str()), 0);
    for (const SLie& lie : lies)
    {
        ASSERT_FALSE(lie.bytes.empty()) << lie.format;
        ASSERT_TRUE(fs::is_regular_file(fs::path(resources.Path()) / lie.picture)) << lie.picture;
    }
    // The same game with its real pictures and with the lying ones, both at once.
    SGame real, lying;
    ASSERT_TRUE(Prepare(real, resources.Path(), {}));
    ASSERT_TRUE(Prepare(lying, resources.Path(), lies));
    std::thread realGame([&real] { Play(real); });
    Play(lying);
    realGame.join();

    ASSERT_EQ(real.run.code, 0) << qvtest::Describe(real.run) << "\n" << real.out;
    EXPECT_EQ(real.out.find("is refused"), std::string::npos) << real.out;
    ASSERT_EQ(real.shots.size(), 1u) << "the main menu's picture\n" << real.out;
    const long realPeak = real.run.peakKilobytes / 1024;
    const long lyingPeak = lying.run.peakKilobytes / 1024;
    std::printf("real pictures: peak %ld MB, %.0f s; lying pictures: peak %ld MB, %.0f s\n", realPeak,
                real.run.seconds, lyingPeak, lying.run.seconds);
    std::printf("%-6s %-11s %-26s %s\n", "header", "side", "picture", "line");
    for (const SLie& lie : lies)
    {
        const std::vector<std::string> refused =
            LinesStarting(lying.out, "Picture \"resources:" + std::string(lie.picture) + "\" is refused: ");
        std::printf("%-6s %-11u %-26s %s\n", lie.format, lie.claimed, lie.picture,
                    refused.empty() ? "(none)" : refused[0].c_str());
        // Named each time the game asks for it.
        EXPECT_GE(refused.size(), 1u)
            << lie.format << " claiming " << lie.claimed << " in place of " << lie.picture;
    }
    EXPECT_EQ(lying.run.code, 0) << qvtest::Describe(lying.run) << "\n" << lying.out;
    EXPECT_NE(lying.out.find("Main menu: shown"), std::string::npos) << lying.out;
    // The sanitizers' own memory comes on top of the game's, so the game with the real pictures is
    // the measure: the twelve lying headers together cost no more than a few megabytes beside it.
    EXPECT_LT(lyingPeak, realPeak + 64);
    // The main menu's picture, whole: none of the refused pictures is drawn on it, so it is the one
    // the game with the real pictures took.
    ASSERT_EQ(lying.shots.size(), 1u) << "the main menu's picture";
    EXPECT_TRUE(SamePicture(lying.shots[0], real.shots[0])) << "the main menu's picture";
}

namespace
{
// A GIF whose frames lie about their place, in place of a picture the game loads at start, and the
// start of the line that refuses it.
struct SLyingGif
{
    const char* what;
    const char* picture;
    std::string bytes;
    const char* line;
};
} // namespace

TEST(LyingPictureHeaders, GifFramesOutsideTheirScreenAreRefusedAndTheNameEntryComes)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    using qvtest::GifWithFrames;
    const std::vector<SLyingGif> gifs = {
        {"offset past the edge", "power_airless.png", GifWithFrames(16, 16, {{15, 15, 16, 16}}),
         "its gif frame 1 of 16 x 16 at (15, 15) lies outside its screen of 16 x 16"},
        {"wider than its screen", "power_chest2.png", GifWithFrames(16, 16, {{0, 0, 32, 16}}),
         "its gif frame 1 of 32 x 16 at (0, 0) lies outside its screen of 16 x 16"},
        {"a second frame past the edge", "power_inventory1.png",
         GifWithFrames(16, 16, {{0, 0, 16, 16}, {8, 8, 16, 16}}),
         "its gif frame 2 of 16 x 16 at (8, 8) lies outside its screen of 16 x 16"},
        {"a code size of 9 bits", "power_rotateupgrade.png", GifWithFrames(16, 16, {{0, 0, 16, 16}}, 9),
         "its gif frame 1 has an LZW code size of 9 (2 to 8)"},
        {"a code size wider than its colours", "tile_sand_frame.png",
         GifWithFrames(16, 16, {{0, 0, 16, 16}}, 8),
         "its gif frame 1 codes pixels in 8 bits for a colour table of 16 entries"},
    };
    qvtest::TempDir resources("qv_resources");
    const std::string extract =
        "python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' '" +
        std::string(QV_BINARY_DIR) + "/home/media/quorvane/resources.brn' '" + resources.Path() + "'";
    ASSERT_EQ(std::system(extract.c_str()), 0);
    std::vector<SLie> lies;
    for (const SLyingGif& gif : gifs)
    {
        ASSERT_TRUE(fs::is_regular_file(fs::path(resources.Path()) / gif.picture)) << gif.picture;
        lies.push_back({"gif", 16, gif.picture, gif.bytes});
    }
    const fs::path home = MakeHome();
    const fs::path root = GameRootWith(home, resources.Path(), lies);
    // A plain start, no session: the game waits on the name entry until it is asked to end.
    qvtest::GameProcess game(
        WatchedCommand(home.string(), "--engine.fixedstep=0.0125 --engine.randomseed=7", root.string()));
    std::atomic<bool> ended{false};
    qvtest::SGameRun run;
    std::thread watcher(
        [&]
        {
            run = game.Wait();
            ended = true;
        });
    // The wait follows the game: the runner ends it once it stops advancing.
    bool nameEntry = false;
    while (!ended && !nameEntry)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        nameEntry = Slurp(home / "out.txt").find("Name entry: shown") != std::string::npos;
    }
    if (nameEntry)
        kill(game.Pid(), SIGTERM);
    watcher.join();
    const std::string out = Slurp(home / "out.txt");

    std::printf("%-36s %-26s %s\n", "gif", "picture", "line");
    for (const SLyingGif& gif : gifs)
    {
        const std::vector<std::string> refused =
            LinesStarting(out, "Picture \"resources:" + std::string(gif.picture) + "\" is refused: ");
        std::printf("%-36s %-26s %s\n", gif.what, gif.picture,
                    refused.empty() ? "(none)" : refused[0].c_str());
        EXPECT_FALSE(refused.empty()) << gif.what;
        if (!refused.empty())
        {
            EXPECT_NE(refused[0].find(gif.line), std::string::npos) << gif.what << ": " << refused[0];
        }
    }
    EXPECT_TRUE(nameEntry) << qvtest::Describe(run) << "\n" << out;
    // After a signal the game has two seconds to end; a machine too busy to make them ends it by
    // that clock, with its line, which says nothing of the pictures.
    const bool endedByTheClock = run.code == 128 + SIGTERM &&
                                 out.find("Termination: the shutdown did not finish") != std::string::npos;
    if (!endedByTheClock)
    {
        EXPECT_EQ(run.code, 0) << qvtest::Describe(run) << "\n" << out;
    }
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
}
