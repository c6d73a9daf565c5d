// Pictures whose headers lie, in the real game: the main menu's backdrop replaced by a PNG, a JPEG, a
// BMP or a GIF whose header claims 4,097, 65,500 or 2^31 pixels a side (the rest of the file as
// small as it was), in the game's resources taken out of their archive. The game loads the backdrop
// on its loader thread at start; each picture is refused with a line naming it, the game grows no
// larger than it does with the real backdrop, the main menu comes, and the player's Escape there ends
// the game cleanly.
#include <gtest/gtest.h>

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

// Mirrors the files under `from` into `to` as links, leaving those already there.
void LinkTree(const fs::path& from, const fs::path& to)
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

// The game's folder as a player may have it, its resources loose rather than in their archive (the
// archive's files, then the folder's own), with the backdrop's bytes in place when given.
fs::path GameRootWithBackdrop(const fs::path& home, const fs::path& resources, const std::string& backdrop)
{
    const fs::path built = fs::path(QV_BINARY_DIR) / "home" / "media";
    const fs::path game = home / "root" / "media" / "quorvane";
    fs::create_directories(game);
    LinkTree(resources, game);
    LinkTree(built, home / "root" / "media");
    if (!backdrop.empty())
    {
        fs::remove(game / "sea_plain.jpg");
        std::ofstream(game / "sea_plain.jpg", std::ios::binary) << backdrop;
    }
    return home / "root";
}

// The player names themself on the name entry, takes a picture of the main menu and leaves by
// Escape.
bool WriteMenuSession(const std::string& path)
{
    SessionWriter session(path);
    if (!session.Ok())
        return false;
    session.Idle(8 * 80);
    for (char c : std::string("Ann"))
        session.Key(c, 0x1E);
    session.Key(13, 0x1C);
    session.Idle(120);
    session.Key(0x2C, 0x37); // Print Screen
    session.Key(27, 0x01);
    session.Idle(160);
    return true;
}

struct SCase
{
    const char* format;
    uint32_t claimed; // the side the header claims
    std::string bytes;
    fs::path home;
    qvtest::SGameRun run;
    std::string out;
    size_t pictures = 0;
};

// The home of one game: its session (the recorder is one per process, so sessions are written one
// after the other) and its game folder with the backdrop in place.
bool Prepare(SCase& c)
{
    c.home = MakeHome();
    fs::create_directories(c.home / "Brannoch" / "quorvane" / "sessions");
    return WriteMenuSession(SessionFile(c.home.string()));
}

void Play(SCase& c, const fs::path& resources)
{
    const fs::path root = GameRootWithBackdrop(c.home, resources, c.bytes);
    c.run = WatchGame(c.home.string(), "play --engine.fixedstep=0.0125 --engine.randomseed=7", root.string());
    c.out = Slurp(c.home / "out.txt");
    while (fs::exists(c.home / ("Quorvane Screenshot " + std::to_string(c.pictures + 1) + ".png")))
        ++c.pictures;
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(c.home);
}
} // namespace

TEST(LyingPictureHeaders, EachIsRefusedWithItsLineAndTheMainMenuShows)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // 2^31 does not fit the 16-bit sides of JPEG and GIF: they claim the largest their fields hold.
    const uint32_t kHuge = 0x80000000u;
    std::vector<SCase> cases;
    cases.push_back({"none (the real backdrop)", 0, "", {}, {}, "", 0});
    for (uint32_t side : {4097u, 65500u, kHuge})
    {
        const uint32_t short16 = side > 0xFFFF ? 0xFFFF : side;
        cases.push_back(
            {"png", side, qvtest::PngClaiming(GamePicture("amulet_shadow.png"), side), {}, {}, "", 0});
        cases.push_back(
            {"jpeg", short16, qvtest::JpegClaiming(GamePicture("sea_plain.jpg"), short16), {}, {}, "", 0});
        cases.push_back({"bmp", side, qvtest::BmpClaiming(SmallBmp(), side), {}, {}, "", 0});
        cases.push_back({"gif", short16, qvtest::GifClaiming(short16), {}, {}, "", 0});
    }
    // The game's resources taken out of their archive, once for every game.
    qvtest::TempDir resources("qv_resources");
    const std::string extract =
        "python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' '" +
        std::string(QV_BINARY_DIR) + "/home/media/quorvane/resources.brn' '" + resources.Path() + "'";
    ASSERT_EQ(std::system(extract.c_str()), 0);
    for (size_t i = 0; i < cases.size(); ++i)
    {
        ASSERT_TRUE(i == 0 || !cases[i].bytes.empty()) << cases[i].format;
        ASSERT_TRUE(Prepare(cases[i]));
    }
    // Seven games at a time: two rounds.
    for (size_t first = 0; first < cases.size(); first += 7)
    {
        std::vector<std::thread> games;
        for (size_t i = first; i < first + 7 && i < cases.size(); ++i)
            games.emplace_back([&cases, &resources, i] { Play(cases[i], resources.Path()); });
        for (std::thread& game : games)
            game.join();
    }

    const SCase& real = cases[0];
    ASSERT_EQ(real.run.code, 0) << qvtest::Describe(real.run) << "\n" << real.out;
    EXPECT_EQ(real.out.find("is refused"), std::string::npos) << real.out;
    const long realPeak = real.run.peakKilobytes / 1024;
    std::printf("%-26s %-11s %8s %7s  %s\n", "header", "side", "peak MB", "seconds", "line");
    std::printf("%-26s %-11s %8ld %7.0f\n", real.format, "-", realPeak, real.run.seconds);
    for (size_t i = 1; i < cases.size(); ++i)
    {
        const SCase& c = cases[i];
        const std::string what = std::string(c.format) + " claiming " + std::to_string(c.claimed);
        const std::vector<std::string> refused =
            LinesStarting(c.out, "Picture \"resources:sea_plain.jpg\" is refused: ");
        const long peak = c.run.peakKilobytes / 1024;
        std::printf("%-26s %-11u %8ld %7.0f  %s\n", c.format, c.claimed, peak, c.run.seconds,
                    refused.empty() ? "(none)" : refused[0].c_str());
        EXPECT_EQ(c.run.code, 0) << what << ": " << qvtest::Describe(c.run) << "\n" << c.out;
        // Named each time the game asks for it (the menu's screens ask twice at start).
        EXPECT_GE(refused.size(), 1u) << what << "\n" << c.out;
        EXPECT_NE(c.out.find("Main menu: shown"), std::string::npos) << what << "\n" << c.out;
        EXPECT_EQ(c.pictures, 1u) << what << ": the main menu's picture";
        // The sanitizers' own memory comes on top of the game's, so the game with the real backdrop
        // is the measure: no lying header costs more than a few megabytes beside it.
        EXPECT_LT(peak, realPeak + 64) << what;
    }
}
