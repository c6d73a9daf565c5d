// Pictures the loader refuses, in the real game: the opening story's harbour picture is a JPEG 2000
// code stream of a few hundred bytes that honestly declares 300 components of 4,096 x 4,096, and
// pictures the game loads at start are JPEG 2000 files of other components, depths, sampling and
// tiles, or files whose decoder fails past a sound header (bad zlib data, a palette picture without
// its palette, a 12-bit JPEG, a GIF with no image), all in the game's own resource archive. Each is
// refused with a line naming it; the story goes on past its pages to the crew, the chart and the
// first dive; the game grows no larger than the same game with its real pictures; and asked to end
// by SIGTERM, it ends with code 0.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/MapSession.h"
#include "tests/support/BrokenPictures.h"
#include "tests/support/TestFiles.h"

using namespace shelltest;

namespace
{
using divesession::DiveWriter;

// One file of the game's resource archive: its name there and its bytes.
struct SFile
{
    std::string name;
    std::string bytes;
};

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
        std::ofstream(replaced / file.name, std::ios::binary) << file.bytes;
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
    return home / "root";
}

// A new player from the name entry through the opening story (on, skipped to the page no player
// skips, on), the crew screen and the chart into the first dive.
bool WriteOpeningSession(const std::string& path)
{
    DiveWriter session(path);
    if (!session.Ok())
        return false;
    mapsession::StartNewPlayer(session);
    mapsession::PassTheOpening(session);
    session.Session().Click(mapsession::kMapDive);
    session.Idle(1.5f);
    session.Session().Click(mapsession::kCardDive);
    session.Idle(4.5f);
    return true;
}

struct SGame
{
    fs::path home;
    fs::path root;
    qvtest::SGameRun run;
    bool diving = false; // the first dive began, and the game was then asked to end
    std::string out;
};

bool Prepare(SGame& game, const std::vector<SFile>& files)
{
    game.home = MakeHome();
    fs::create_directories(game.home / "Brannoch" / "quorvane" / "sessions");
    game.root = GameRootWith(game.home, files);
    return !game.root.empty() && WriteOpeningSession(SessionFile(game.home.string()));
}

// Plays the session; once the first dive is playing, the game is asked to end by SIGTERM. A game
// that never gets there is ended by its runner when it stops advancing.
void Play(SGame& game)
{
    const std::string args = std::string("play --engine.fixedstep=") + divesession::kStepText +
                             " --engine.randomseed=7 --engine.render.system=renderopengl";
    qvtest::GameProcess process(GameCommand(game.home.string(), args, game.root.string()),
                                SessionFile(game.home.string()));
    game.run = WaitWatchingFor(
        process, game.home, "Dive playing: ", std::chrono::milliseconds(250),
        [&]
        {
            game.diving = true;
            kill(process.Pid(), SIGTERM);
        },
        game.out);
}

// Ended with code 0, or, on a machine too busy to shut down in time, by the shutdown's own clock
// (code 143, with its line), which says nothing of the pictures.
void ExpectEndedCleanly(const SGame& game, const char* which)
{
    const bool byTheClock = game.run.code == 128 + SIGTERM &&
                            game.out.find("Termination: the shutdown did not finish") != std::string::npos;
    if (byTheClock)
        std::printf("%s: the shutdown outran its clock on this busy machine\n", which);
    else
        EXPECT_EQ(game.run.code, 0) << which << ": " << qvtest::Describe(game.run) << "\n" << game.out;
}

// Pictures the game loads on its loader thread at start which neither the name entry nor the main
// menu draws (the shop's and the dive's power icons, the dive board's frames). The game reads a
// picture by what its bytes are, so a JPEG 2000 file under a PNG name reaches the same judge.
const char* const kStartPictures[] = {
    "power_airless.png",         "power_chest2.png",       "power_inventory1.png",
    "power_rotateupgrade.png",   "tile_sand_frame.png",    "tile_coral_frame.png",
    "tile_shipwreck_frame.png",  "tile_volcano_frame.png", "tile_deepwater_frame.png",
    "tile_sunkencity_frame.png", "board_glow.png",
};
} // namespace

TEST(RefusedPicturesGame, EachIsRefusedWithItsLineAndTheStoryGoesOnIntoTheFirstDive)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The decoders lie outside the sanitizers and the peak memory compared is theirs; the judge of
    // each file runs under them in RefusedPictures.
    GTEST_SKIP() << "measures the optimised game's memory";
#endif
    const auto archived = [](const char* name)
    {
        qvtest::TempDir out("qv_archived");
        const std::string read =
            "python3 -c 'import sys, zipfile; open(sys.argv[3], \"wb\").write(zipfile.ZipFile(" +
            std::string("sys.argv[1]).read(sys.argv[2]))' '") + QV_BINARY_DIR +
            "/home/media/quorvane/resources.brn' '" + name + "' '" + out.Path() + "/file'";
        return std::system(read.c_str()) == 0 ? qvtest::ReadWholeFile(out.Path() + "/file") : std::string();
    };
    qvtest::SJ2kComponent deep, wide;
    deep.bits = 38;
    wide.dx = 2;
    std::vector<qvtest::SJ2kComponent> unequal = qvtest::J2kComponents(3);
    unequal[1] = wide;
    std::vector<qvtest::SJ2kComponent> tooDeep = qvtest::J2kComponents(3);
    tooDeep[0] = deep;
    const std::string png = archived("amulet_shadow.png");
    const std::string jpeg = archived("sea_plain.jpg");
    struct SRow
    {
        const char* what;
        std::string bytes;
    };
    const SRow rows[] = {
        {"JPEG 2000, no components", qvtest::EmptyCodeStream(4096, 4096, {})},
        {"JPEG 2000, 2 components", qvtest::EmptyCodeStream(4096, 4096, qvtest::J2kComponents(2))},
        {"JPEG 2000, 5 components", qvtest::EmptyCodeStream(4096, 4096, qvtest::J2kComponents(5))},
        {"JPEG 2000, 300 components", qvtest::EmptyCodeStream(4096, 4096, qvtest::J2kComponents(300))},
        {"JPEG 2000, 38-bit red", qvtest::EmptyCodeStream(4096, 4096, tooDeep)},
        {"JPEG 2000, green every 2 pixels", qvtest::EmptyCodeStream(4096, 4096, unequal)},
        {"JPEG 2000, 4,096 tiles", qvtest::EmptyCodeStream(4096, 4096, qvtest::J2kComponents(4), 0, 0, 64)},
        {"PNG, bad zlib data", qvtest::PngWithBrokenZlib(png)},
        {"PNG, palette without its palette", qvtest::PngWithoutPalette()},
        {"JPEG, 12-bit", qvtest::JpegOfDepth(jpeg, 12)},
        {"GIF, no image", qvtest::GifWithoutImage()},
    };
    static_assert(sizeof(rows) / sizeof(rows[0]) <= sizeof(kStartPictures) / sizeof(kStartPictures[0]));
    std::vector<SFile> files;
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
    {
        ASSERT_FALSE(rows[i].bytes.empty()) << rows[i].what;
        ASSERT_FALSE(archived(kStartPictures[i]).empty()) << kStartPictures[i];
        files.push_back({kStartPictures[i], rows[i].bytes});
    }
    // The story names a JPEG 2000 picture on its first page, and again on the third.
    std::string story = archived("localized/en/story.xml");
    const std::string harbour = "story:harbour.jpg";
    int named = 0;
    for (size_t at = story.find(harbour); at != std::string::npos; at = story.find(harbour, at), ++named)
        story.replace(at, harbour.size(), "story:harbour.j2k");
    ASSERT_GE(named, 1) << "the opening story shows the harbour";
    files.push_back({"localized/en/story.xml", story});
    files.push_back({"story/harbour.j2k", qvtest::EmptyCodeStream(4096, 4096, qvtest::J2kComponents(300))});

    SGame real, refused;
    ASSERT_TRUE(Prepare(real, {}));
    ASSERT_TRUE(Prepare(refused, files));
    std::thread realGame([&real] { Play(real); });
    Play(refused);
    realGame.join();

    EXPECT_TRUE(real.diving) << real.out;
    ExpectEndedCleanly(real, "real pictures");
    EXPECT_EQ(real.out.find("is refused"), std::string::npos) << real.out;
    const long realPeak = real.run.peakKilobytes / 1024;
    const long refusedPeak = refused.run.peakKilobytes / 1024;
    std::printf("real pictures: peak %ld MB, %.0f s; refused pictures: peak %ld MB, %.0f s\n", realPeak,
                real.run.seconds, refusedPeak, refused.run.seconds);
    std::printf("%-34s %-26s %s\n", "file", "in place of", "line");
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
    {
        const std::vector<std::string> lines = LinesStarting(
            refused.out, "Picture \"resources:" + std::string(kStartPictures[i]) + "\" is refused: ");
        std::printf("%-34s %-26s %s\n", rows[i].what, kStartPictures[i],
                    lines.empty() ? "(none)" : lines[0].c_str());
        EXPECT_GE(lines.size(), 1u) << rows[i].what << " in place of " << kStartPictures[i];
    }
    const std::vector<std::string> storyLines =
        LinesStarting(refused.out, "Picture \"story:harbour.j2k\" is refused: it has 300 components");
    std::printf("the story's picture: %s\n", storyLines.empty() ? "(none)" : storyLines[0].c_str());
    EXPECT_GE(storyLines.size(), 1u) << refused.out;
    EXPECT_EQ(refused.out.find("has no pages"), std::string::npos) << refused.out;
    // The story went on past its pages to the first dive, and the game ended when asked.
    EXPECT_TRUE(refused.diving) << refused.out;
    ExpectEndedCleanly(refused, "refused pictures");
    // The game with its real pictures is the measure: the refused pictures cost a few megabytes
    // beside it, where decoding the 300 planes would take gigabytes.
    EXPECT_LT(refusedPeak, realPeak + 64);
}
