// A damaged file is told on screen, in the real game played through recorded pointer clicks and
// keys. The game's own main-menu layout stored in its archive with sizes past the archive's end:
// the game says its files are damaged, over the empty menu, and the notice's one button ends the
// game with code 0. A returning player's campaign progress, crew or player file as 4 KB of zeros,
// as 64 MB or as a folder (three games side by side for each file): the file is kept aside, a
// notice names the file it was kept as, and once it is answered (and the name typed again, when
// the player file started afresh) the player plays on to the chart and leaves from the main menu.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/DiveSession.h"
#include "tests/shell/MapSession.h"
#include "tests/shell/SessionSupport.h"

namespace fs = std::filesystem;

using namespace shelltest;

namespace
{
using divesession::DiveWriter;

// The notices' one button, below their text.
const SPoint kNoticeButton = Window(0.0f, -60.0f);

const std::string kGameArgs = std::string("play --engine.fixedstep=") + divesession::kStepText +
                              " --engine.randomseed=7 --engine.render.system=renderopengl";

// Copies `from` to `to` with `name`'s sizes, in its local header and in the archive's directory,
// set past the archive's end.
const char* const kDamageArchive = R"(
import struct, sys
src, dst, name = sys.argv[1], sys.argv[2], sys.argv[3].encode()
data = bytearray(open(src, 'rb').read())
past = len(data) + 4096
found = 0
at = data.find(b'PK\x01\x02')
while at >= 0:
    length = struct.unpack_from('<H', data, at + 28)[0]
    if bytes(data[at + 46:at + 46 + length]) == name:
        local = struct.unpack_from('<I', data, at + 42)[0]
        struct.pack_into('<II', data, at + 20, past, past)
        struct.pack_into('<II', data, local + 18, past, past)
        found += 1
    at = data.find(b'PK\x01\x02', at + 4)
open(dst, 'wb').write(data)
sys.exit(0 if found == 1 else 1)
)";

// The game's folder as the build has it, its archive replaced by one whose `name` is damaged.
fs::path GameRootWithDamagedArchive(const fs::path& home, const char* name)
{
    const fs::path built = fs::path(QV_BINARY_DIR) / "home" / "media";
    const fs::path root = home / "root";
    for (const auto& entry : fs::recursive_directory_iterator(built))
    {
        const fs::path target = root / "media" / fs::relative(entry.path(), built);
        if (entry.is_directory())
            fs::create_directories(target);
        else if (entry.path().filename() != "resources.brn")
            fs::create_symlink(entry.path(), target);
    }
    const fs::path script = home / "damage.py";
    std::ofstream(script) << kDamageArchive;
    const std::string command = "python3 '" + script.string() + "' '" +
                                (built / "quorvane" / "resources.brn").string() + "' '" +
                                (root / "media" / "quorvane" / "resources.brn").string() + "' " + name;
    return std::system(command.c_str()) == 0 ? root : fs::path();
}

std::vector<std::string> Pictures(const fs::path& home)
{
    std::vector<std::string> shots;
    for (int n = 1; fs::exists(home / ("Quorvane Screenshot " + std::to_string(n) + ".png")); ++n)
        shots.push_back(Slurp(home / ("Quorvane Screenshot " + std::to_string(n) + ".png")));
    return shots;
}

void Finish(const fs::path& home)
{
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
}

// How a player's file is damaged.
enum class EDamage
{
    Zeros,
    Oversized,
    Folder
};

void Damage(const fs::path& file, EDamage damage)
{
    fs::remove_all(file);
    switch (damage)
    {
    case EDamage::Zeros:
        std::ofstream(file, std::ios::binary) << std::string(4096, '\0');
        break;
    case EDamage::Oversized:
        std::ofstream(file, std::ios::binary) << "x";
        fs::resize_file(file, 64u * 1024u * 1024u);
        break;
    case EDamage::Folder:
        fs::create_directories(file / "inside");
        std::ofstream(file / "inside" / "note.txt") << "kept";
        break;
    }
}

// One of the player's files, and whether Play opens the campaign's opening story again once it is
// set aside.
struct SPlayerFile
{
    const char* what;
    const char* file; // in the player's folder
    bool startsOver;
    bool namesAgain = false; // the name starts afresh: the name entry follows the notice
};

void PrintTo(const SPlayerFile& c, std::ostream* out)
{
    *out << c.what;
}

const SPlayerFile kPlayerFiles[] = {
    {"Progress", "levels.xml", true},
    {"Crew", "characters.xml", false},
    {"PlayerFile", "profile.txt", false, true},
};

const struct
{
    const char* what;
    EDamage damage;
} kDamages[] = {
    {"4 KB of zeros", EDamage::Zeros}, {"64 MB", EDamage::Oversized}, {"a folder", EDamage::Folder}};

// The notice over the main menu, its OK, (the name typed again when it starts afresh,) the main
// menu, Play, the chart, back to the main menu and Escape, with a picture of the notice, of the main
// menu and of the chart.
bool WriteAsideSession(const std::string& path, bool startsOver, bool namesAgain)
{
    DiveWriter s(path);
    if (!s.Session().Ok())
        return false;
    s.Idle(8.0f);                     // the splash, then the notice over the main menu
    s.Session().Key(0x2C, 0x37);      // picture 1: the notice
    s.Session().Click(kNoticeButton); // OK
    s.Idle(1.5f);
    if (namesAgain)
    {
        for (char c : std::string("Lea"))
            s.Session().Key(c, 0x1E);
        s.Session().Key(13, 0x1C);
        s.Idle(1.5f);
    }
    s.Session().Key(0x2C, 0x37); // picture 2: the main menu
    s.Session().Click(mapsession::kMenuPlay);
    s.Idle(3.0f);
    if (startsOver)
        mapsession::PassTheOpening(s);
    s.Session().Key(0x2C, 0x37); // picture 3: the chart
    s.Session().Click(mapsession::kMapMenu);
    s.Idle(3.0f);
    s.Session().Key(27, 0x01); // Escape quits from the main menu
    s.Idle(2.0f);
    return true;
}

class SetAsideNotice : public testing::TestWithParam<SPlayerFile>
{
};
} // namespace

TEST(DamagedFilesNotice, ADamagedMenuLayoutIsToldAndTheNoticesButtonEndsTheGame)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#ifndef __SANITIZE_ADDRESS__
    // The same walk and checks in every build: the sanitizer build's run watches its memory as well.
    GTEST_SKIP() << "played in the sanitizer build, where its memory is watched as well";
#endif
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    WriteLeasProfile(home);
    const fs::path root = GameRootWithDamagedArchive(home, "mainmenu.xml");
    ASSERT_FALSE(root.empty()) << "the archive could not be damaged";
    {
        DiveWriter s(SessionFile(home.string()));
        ASSERT_TRUE(s.Session().Ok());
        s.Idle(8.0f);                     // the splash, then the notice over the empty menu
        s.Session().Key(0x2C, 0x37);      // picture 1: the notice
        s.Session().Click(kNoticeButton); // its one button
        s.Idle(3.0f);                     // nothing more: the game must have ended by now
    }
    const int code = RunGame(home.string(), kGameArgs, root.string());
    const std::string out = Slurp(home / "out.txt");
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(LinesStarting(out, "Main menu: resources:mainmenu.xml is missing or broken").size(), 1u) << out;
    const auto told = LinesStarting(out, "Damaged files: the player is told the game's files are damaged");
    ASSERT_EQ(told.size(), 1u) << out;
    EXPECT_NE(told[0].find("resources:mainmenu.xml"), std::string::npos) << told[0];
    EXPECT_EQ(LinesStarting(out, "Damaged files: the player ends the game").size(), 1u) << out;
    const std::vector<std::string> shots = Pictures(home);
    ASSERT_EQ(shots.size(), 1u) << out;
    EXPECT_GT(shots[0].size(), 10000u);
    if (const char* keep = std::getenv("QV_DAMAGED_FILES_PICTURE"))
        fs::copy_file(home / "Quorvane Screenshot 1.png", keep, fs::copy_options::overwrite_existing);
    Finish(home);
}

// Each damage of the file is a game of its own; the three play side by side.
TEST_P(SetAsideNotice, TheNoticeNamesTheFileKeptAsideAndPlayGoesOn)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#ifndef __SANITIZE_ADDRESS__
    // The same walk and checks in every build: the sanitizer build's run watches its memory as well.
    GTEST_SKIP() << "played in the sanitizer build, where its memory is watched as well";
#endif
    const SPlayerFile& c = GetParam();
    constexpr size_t kGames = std::size(kDamages);
    fs::path homes[kGames], players[kGames];
    for (size_t i = 0; i < kGames; ++i)
    {
        homes[i] = MakeHome();
        ASSERT_FALSE(homes[i].empty());
        players[i] = WriteLeasProfile(homes[i]);
        Damage(players[i] / c.file, kDamages[i].damage);
        // The recorder is one per process: the sessions are written one after the other.
        ASSERT_TRUE(WriteAsideSession(SessionFile(homes[i].string()), c.startsOver, c.namesAgain));
    }
    int codes[kGames] = {};
    std::vector<std::thread> games;
    std::fflush(stdout);
    for (size_t i = 0; i < kGames; ++i)
        games.emplace_back([&, i] { codes[i] = RunGame(homes[i].string(), kGameArgs); });
    for (std::thread& game : games)
        game.join();
    for (size_t i = 0; i < kGames; ++i)
    {
        SCOPED_TRACE(std::string(c.file) + " as " + kDamages[i].what);
        const EDamage damage = kDamages[i].damage;
        const fs::path& player = players[i];
        const std::string out = Slurp(homes[i] / "out.txt");
        EXPECT_EQ(codes[i], 0) << out;
        // Told once, with the name the file was kept as.
        const fs::path aside = player / (std::string(c.file) + ".damaged");
        const auto told = LinesStarting(out, "Set aside: the player is told that a file was kept as ");
        ASSERT_EQ(told.size(), 1u) << out;
        EXPECT_NE(told[0].find("\"" + aside.string() + "\""), std::string::npos) << told[0];
        EXPECT_EQ(out.find("Damaged files:"), std::string::npos) << out;
        // What the file held is beside it, and the game wrote a fresh one in its place.
        if (damage == EDamage::Folder)
            EXPECT_TRUE(fs::is_regular_file(aside / "inside" / "note.txt"));
        else
            EXPECT_EQ(fs::file_size(aside), damage == EDamage::Zeros ? 4096u : 64u * 1024u * 1024u);
        EXPECT_TRUE(fs::is_regular_file(player / c.file)) << "nothing was saved after the notice";
        if (c.namesAgain)
        {
            EXPECT_NE(out.find("Name entry: shown"), std::string::npos) << out;
            EXPECT_NE(Slurp(player / c.file).find("profile.name = Lea\n"), std::string::npos);
        }
        // The notice, the main menu without it, the chart: three different pictures.
        const std::vector<std::string> shots = Pictures(homes[i]);
        ASSERT_EQ(shots.size(), 3u) << out;
        for (const std::string& shot : shots)
            EXPECT_GT(shot.size(), 10000u);
        EXPECT_FALSE(SamePicture(shots[0], shots[1])) << "the notice did not go";
        EXPECT_FALSE(SamePicture(shots[1], shots[2])) << "Play did not lead on";
        if (const char* keep = std::getenv("QV_SET_ASIDE_PICTURE"); keep && i == 0)
            fs::copy_file(homes[i] / "Quorvane Screenshot 1.png", keep, fs::copy_options::overwrite_existing);
    }
    for (const fs::path& home : homes)
        Finish(home);
}

INSTANTIATE_TEST_SUITE_P(PlayerFiles, SetAsideNotice, testing::ValuesIn(kPlayerFiles),
                         [](const testing::TestParamInfo<SPlayerFile>& info) { return info.param.what; });
