// The real game started on a test board in a home where a player has played: the board is left
// through its pause menu for the main menu, which greets that player, and the player's folder
// holds what she had, whatever the keys typed there afterwards. What she plays from there on is
// saved and kept for the next start; the board's own dive is in no file, the high scores included.
#include <gtest/gtest.h>

#include <IL/il.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/resource/ZHighscoreTable.h"
#include "tests/shell/DiveSession.h"
#include "tests/shell/SessionSupport.h"

namespace fs = std::filesystem;

using namespace shelltest;

namespace
{
using divesession::Frames;
using divesession::kStepText;

// Pixels of the player's name on the main menu's welcome button, drawn in its light cream; the
// button's own face and its "Welcome," line have none of that colour.
int NamePixels(const fs::path& picture)
{
    ilInit();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    int count = -1;
    if (ilLoadImage(picture.c_str()) && ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE))
    {
        const int w = ilGetInteger(IL_IMAGE_WIDTH), h = ilGetInteger(IL_IMAGE_HEIGHT);
        const ILubyte* pixels = ilGetData();
        const bool topDown = ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_UPPER_LEFT;
        count = 0;
        // The name's line of the button: logical (-300, 242), 150 wide and 20 high.
        const SPoint centre = Window(-300.0f, 242.0f);
        for (int y = int(centre.y) - 10; y < int(centre.y) + 10; ++y)
            for (int x = int(centre.x) - 75; x < int(centre.x) + 75; ++x)
            {
                if (x < 0 || y < 0 || x >= w || y >= h)
                    continue;
                const ILubyte* p = pixels + (size_t(topDown ? y : h - 1 - y) * size_t(w) + size_t(x)) * 4;
                if (p[0] > 225 && p[1] > 220 && p[2] > 180)
                    ++count;
            }
    }
    ilDeleteImages(1, &image);
    return count;
}
} // namespace

TEST(TestBoardSession, LeavingTheBoardGreetsThePlayerAndTheirFolderIsAsItWas)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#ifndef __SANITIZE_ADDRESS__
    // The same walk and checks in every build: the sanitizer build's run watches its memory as well.
    GTEST_SKIP() << "played in the sanitizer build, where its memory is watched as well";
#endif
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    const fs::path data = home / "Brannoch" / "quorvane";
    // Lea has won a dive and brought up 7,350 in treasure.
    const fs::path player = WriteLeasProfile(home);
    const auto before = FolderContents(data / "profiles");
    {
        SessionWriter session((data / "sessions" / "session.dat").string());
        ASSERT_TRUE(session.Ok());
        session.Idle(Frames(8.0f)); // the board fades in and the air runs
        session.Key(27, 0x01);      // Escape: the pause menu
        session.Idle(Frames(1.0f));
        session.Key(0x2C, 0x37);              // picture 1: the pause menu
        session.Click(Window(0.0f, -120.0f)); // its way out
        session.Idle(Frames(1.0f));
        session.Click(Window(-100.0f, -60.0f)); // "OK"
        session.Idle(Frames(4.0f));
        session.Key(0x2C, 0x37); // picture 2: the main menu
        // What a player would type into a name entry, had one opened.
        for (char c : std::string("Zed"))
            session.Key(c, 0x1E);
        session.Key(13, 0x1C);
        session.Idle(Frames(2.0f));
        session.Key(0x2C, 0x37); // picture 3
        session.Key(27, 0x01);   // Escape quits from the main menu
        session.Idle(Frames(2.0f));
    }
    const int code = RunGame(home.string(), std::string("play --zelk.board=sand_02 --engine.fixedstep=") +
                                                kStepText + " --engine.randomseed=7");
    const std::string out = Slurp(home / "out.txt");
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("Main menu: shown"), std::string::npos) << out;

    // No other player was made over Lea's folder or beside it, and what her files say is what she
    // had: the game left from the main menu saves her as any game does, with nothing of the board.
    const auto after = FolderContents(data / "profiles");
    for (const auto& [file, text] : before)
        EXPECT_TRUE(after.count(file)) << file;
    for (const auto& [file, text] : after)
        EXPECT_EQ(file.rfind("profile_0/", 0), 0u) << file;
    const std::string profile = after.count("profile_0/profile.txt") ? after.at("profile_0/profile.txt") : "";
    for (const char* line : {"profile.name = Lea\n", "profile.treasure = 7350\n", "profile.score = 7350\n"})
        EXPECT_NE(profile.find(line), std::string::npos) << line << profile;
    const std::string levels = after.count("profile_0/levels.xml") ? after.at("profile_0/levels.xml") : "";
    EXPECT_NE(levels.find("progress=\"2\""), std::string::npos) << levels;
    EXPECT_TRUE(std::regex_search(levels, std::regex("<level name=\"sand_01\"[^>]* medal=\"bronze\"")))
        << levels;
    EXPECT_FALSE(std::regex_search(
        levels, std::regex("<level name=\"sand_02\"[^>]* medal=\"(complete|bronze|silver|gold)\"")))
        << levels;
    // The main menu greets her, before and after the keys of a name.
    for (int n : {2, 3})
    {
        const fs::path picture = home / ("Quorvane Screenshot " + std::to_string(n) + ".png");
        ASSERT_TRUE(fs::exists(picture)) << n << "\n" << out;
        EXPECT_GT(NamePixels(picture), 40) << "picture " << n << ": no player's name on the welcome button";
    }
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
}

namespace
{
std::string Setting(const std::string& file, const std::string& name)
{
    std::smatch match;
    if (std::regex_search(file, match, std::regex("(^|\n)" + name + " = ([^\n]*)")))
        return match[2];
    return "";
}

// Each "Dive: <level> ended" line's level and score, in order.
struct SDive
{
    std::string level;
    long long score = 0;
};
std::vector<SDive> Dives(const std::string& out)
{
    std::vector<SDive> dives;
    const std::regex line(
        "Dive: ([a-z0-9_]+) ended \\([a-z]+\\): medal [0-3], artifacts [0-9]+, treasure [0-9]+, "
        "score ([0-9]+),");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        dives.push_back({(*it)[1], std::stoll((*it)[2])});
    return dives;
}
// The level's medal in a progress file.
std::string Medal(const std::string& levels, const std::string& level)
{
    std::smatch match;
    if (std::regex_search(levels, match, std::regex("<level name=\"" + level + "\"[^>]* medal=\"([a-z]+)\"")))
        return match[1];
    return "";
}

// From the main menu: Play, the chart's dive button, the card's, and the dive ended at once with
// the developer's key (silver); its results counted and continued, back on the chart, then the
// chart's menu button and Escape on the main menu.
void PlayOneDiveAndLeave(SessionWriter& session)
{
    session.Click(Window(0.0f, 60.0f)); // Play: the chart
    session.Idle(Frames(4.0f));
    session.Key(0x2C, 0x37);
    session.Click(Window(300.0f, -262.0f)); // the chart's dive button: the card
    session.Idle(Frames(1.5f));
    session.Key(0x2C, 0x37);
    session.Click(Window(200.0f, -190.0f)); // the card's dive button
    session.Idle(Frames(4.5f));
    session.Key('n', 0x31); // the dive ends with gold
    session.Idle(Frames(6.0f));
    session.Key(0x2C, 0x37);
    session.Click(Window(20.0f, -186.0f)); // the results' continue: the chart
    session.Idle(Frames(4.0f));
    session.Click(Window(-300.0f, -262.0f)); // the chart's menu button
    session.Idle(Frames(4.0f));
    session.Key(27, 0x01); // Escape quits from the main menu
    session.Idle(Frames(2.0f));
}
} // namespace

TEST(TestBoardSession, PlayAfterTheWayOutIsKeptAndTheBoardsDiveIsInNoFile)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    // What it checks is the player's files; its way runs under the sanitizers in the board's way
    // out above and in the chart's session, and its first dive takes minutes there.
    GTEST_SKIP() << "checks the player's files in the optimised build";
#endif
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    const fs::path data = home / "Brannoch" / "quorvane";
    // Lea has won the first dive and brought up 7,350 in treasure; the machine's high scores are a
    // short table any dive enters.
    const fs::path player = WriteLeasProfile(home);
    const std::vector<SHighscoreEntry> scores = {
        {"Marisol", 2700000, "", 0}, {"Tobin", 100, "", 0}, {"Wrenna", 50, "", 0}};
    std::ofstream(data / "highscores.dat", std::ios::binary) << ZHighscoreTable::Serialize(scores);
    const std::string args = std::string("play --engine.fixedstep=") + kStepText +
                             " --engine.randomseed=7 --developer=true --engine.render.system=renderopengl";

    // The board: its dive ended with silver, counted, and the board again; then its way out, the
    // main menu greeting Lea, and one dive of hers from there.
    {
        SessionWriter session((data / "sessions" / "session.dat").string());
        ASSERT_TRUE(session.Ok());
        session.Idle(Frames(8.0f)); // the board fades in and the air runs
        session.Key('n', 0x31);     // the board's dive ends with silver
        session.Idle(Frames(6.0f));
        session.Click(Window(20.0f, -186.0f)); // its results' continue: the board again
        session.Idle(Frames(5.0f));
        session.Key(27, 0x01); // Escape: the pause menu
        session.Idle(Frames(1.0f));
        session.Click(Window(0.0f, -120.0f)); // its way out
        session.Idle(Frames(1.0f));
        session.Click(Window(-100.0f, -60.0f)); // "OK"
        session.Idle(Frames(4.0f));
        session.Key(0x2C, 0x37); // the main menu
        PlayOneDiveAndLeave(session);
    }
    int code = RunGame(home.string(), args + " --zelk.board=sand_02", "");
    const std::string out = Slurp(home / "out.txt");
    ASSERT_EQ(code, 0) << out;
    const std::vector<SDive> played = Dives(out);
    ASSERT_EQ(played.size(), 2u) << "the board's dive, then Lea's\n" << out;
    EXPECT_EQ(played[0].level, "sand_02");
    const SDive& hers = played[1];

    // Her dive is in her files: its score on top of what she had, its medal and what she had won.
    const std::string profile = Slurp(player / "profile.txt");
    EXPECT_EQ(Setting(profile, "profile.name"), "Lea") << profile;
    EXPECT_EQ(std::stoll("0" + Setting(profile, "profile.score")), 7350 + hers.score) << profile << out;
    EXPECT_EQ(std::stoll("0" + Setting(profile, "profile.treasure")), 7350 + hers.score) << profile << out;
    const std::string levels = Slurp(player / "levels.xml");
    EXPECT_EQ(Medal(levels, hers.level), "silver") << hers.level << "\n" << levels;
    if (hers.level != "sand_01")
    {
        EXPECT_EQ(Medal(levels, "sand_01"), "bronze") << levels;
    }

    // The high scores hold Lea's total and nothing of the board's dive, which was no player's.
    auto readScores = [&]
    {
        std::vector<SHighscoreEntry> entries;
        int32_t places = 0;
        ZHighscoreTable::Parse(Slurp(data / "highscores.dat"), entries, places);
        return entries;
    };
    std::vector<SHighscoreEntry> table = readScores();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].name, "Marisol");
    EXPECT_EQ(table[1].name, "Lea");
    EXPECT_EQ(table[1].score, 7350 + hers.score);
    EXPECT_EQ(table[2].name, "Tobin");

    // Started again without the board: her dive is still in her files, read whole (nothing starts
    // over), and the dive she plays now adds to it.
    {
        SessionWriter session((data / "sessions" / "session.dat").string());
        ASSERT_TRUE(session.Ok());
        session.Idle(Frames(8.0f)); // the splash, the main menu
        PlayOneDiveAndLeave(session);
    }
    code = RunGame(home.string(), args, "");
    const std::string again = Slurp(home / "out.txt");
    ASSERT_EQ(code, 0) << again;
    const std::vector<SDive> next = Dives(again);
    ASSERT_EQ(next.size(), 1u) << again;
    EXPECT_EQ(again.find("starts over"), std::string::npos) << again;
    const std::string profileAgain = Slurp(player / "profile.txt");
    EXPECT_EQ(std::stoll("0" + Setting(profileAgain, "profile.score")), 7350 + hers.score + next[0].score)
        << profileAgain;
    EXPECT_EQ(Medal(Slurp(player / "levels.xml"), hers.level), "silver");
    table = readScores();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[1].name, "Lea");
    EXPECT_EQ(table[1].score, 7350 + hers.score + next[0].score);
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
}
