// Pictures whose headers lie, in the real game: the main menu's backdrop replaced by a PNG, a JPEG, a
// BMP or a GIF whose header claims 4,097, 65,500 or 2^31 pixels a side (the rest of the file as
// small as it was). The game loads the backdrop on its loader thread at start; each picture is refused
// with a line naming it, the game grows no larger than it does with the real backdrop, the main menu
// comes, and the player's Escape there ends the game cleanly.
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

// A copy of the game's folder that reads its loose files before its archive, with the backdrop
// loose; empty bytes leave the real backdrop.
fs::path GameRootWithBackdrop(const fs::path& home, const std::string& backdrop)
{
    const fs::path built = fs::path(QV_BINARY_DIR) / "home" / "media";
    const fs::path root = home / "root";
    fs::create_directories(root / "media" / "quorvane");
    for (const auto& entry : fs::directory_iterator(built))
        if (entry.path().filename() != "quorvane")
            fs::create_symlink(entry.path(), root / "media" / entry.path().filename());
    for (const auto& entry : fs::directory_iterator(built / "quorvane"))
        fs::create_symlink(entry.path(), root / "media" / "quorvane" / entry.path().filename());
    if (!backdrop.empty())
        std::ofstream(root / "media" / "quorvane" / "sea_plain.jpg", std::ios::binary) << backdrop;
    return root;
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
    qvtest::SGameRun run;
    std::string out;
    size_t pictures = 0;
};

void Play(SCase& c)
{
    const fs::path home = MakeHome();
    fs::create_directories(home / "Brannoch" / "quorvane" / "sessions");
    if (!WriteMenuSession(SessionFile(home.string())))
        return;
    const fs::path root = GameRootWithBackdrop(home, c.bytes);
    c.run = WatchGame(home.string(),
                      "play --engine.fixedstep=0.0125 --engine.randomseed=7 --game.resourcefilelast=true",
                      root.string());
    c.out = Slurp(home / "out.txt");
    while (fs::exists(home / ("Quorvane Screenshot " + std::to_string(c.pictures + 1) + ".png")))
        ++c.pictures;
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
}
} // namespace

TEST(LyingPictureHeaders, EachIsRefusedWithItsLineAndTheMainMenuShows)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // 2^31 does not fit the 16-bit sides of JPEG and GIF: they claim the largest their fields hold.
    const uint32_t kHuge = 0x80000000u;
    std::vector<SCase> cases;
    cases.push_back({"none (the real backdrop)", 0, "", {}, "", 0});
    for (uint32_t side : {4097u, 65500u, kHuge})
    {
        const uint32_t short16 = side > 0xFFFF ? 0xFFFF : side;
        cases.push_back(
            {"png", side, qvtest::PngClaiming(GamePicture("amulet_shadow.png"), side), {}, "", 0});
        cases.push_back(
            {"jpeg", short16, qvtest::JpegClaiming(GamePicture("sea_plain.jpg"), short16), {}, "", 0});
        cases.push_back({"bmp", side, qvtest::BmpClaiming(SmallBmp(), side), {}, "", 0});
        cases.push_back({"gif", short16, qvtest::GifClaiming(short16), {}, "", 0});
    }
    for (size_t i = 1; i < cases.size(); ++i)
        ASSERT_FALSE(cases[i].bytes.empty()) << cases[i].format;
    // Four games at a time.
    for (size_t first = 0; first < cases.size(); first += 4)
    {
        std::vector<std::thread> games;
        for (size_t i = first; i < first + 4 && i < cases.size(); ++i)
            games.emplace_back([&cases, i] { Play(cases[i]); });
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
        EXPECT_EQ(refused.size(), 1u) << what << "\n" << c.out;
        EXPECT_NE(c.out.find("Main menu: shown"), std::string::npos) << what << "\n" << c.out;
        EXPECT_EQ(c.pictures, 1u) << what << ": the main menu's picture";
        // The sanitizers' own memory comes on top of the game's, so the game with the real backdrop
        // is the measure: no lying header costs more than a few megabytes beside it.
        EXPECT_LT(peak, realPeak + 64) << what;
    }
}
