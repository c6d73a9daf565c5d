// The real game started on a test board in a home where a player has played: the board is left
// through its pause menu for the main menu, which greets that player, and the player's folder is
// read back as it was, whatever the keys typed there afterwards.
#include <gtest/gtest.h>

#include <IL/il.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/shell/SessionSupport.h"

namespace fs = std::filesystem;

using namespace shelltest;

namespace
{
constexpr float kStep = 1.0f / 80.0f;
int Frames(float seconds)
{
    return int(seconds / kStep);
}

std::map<std::string, std::string> FolderContents(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    if (fs::exists(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), folder).string()] = Slurp(entry.path());
    return files;
}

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
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    const fs::path data = home / "Brannoch" / "quorvane";
    const fs::path player = data / "profiles" / "profile_0";
    fs::create_directories(player);
    fs::create_directories(data / "sessions");
    // Lea has won a dive and brought up 7,350 in treasure.
    std::ofstream(player / "profile.txt", std::ios::binary)
        << "profile.name = Lea\nprofile.treasure = 7350\nprofile.score = 7350\n";
    std::ofstream(player / "levels.xml", std::ios::binary)
        << "<levelcontrol progress=\"2\"><level name=\"sand_01\" medal=\"bronze\" score=\"7350\" lci=\"1\" "
           "/></levelcontrol>";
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
    char step[32];
    std::snprintf(step, sizeof(step), "%g", double(kStep));
    const int code = RunGame(home.string(), std::string("play --zelk.board=sand_02 --engine.fixedstep=") +
                                                step + " --engine.randomseed=7");
    const std::string out = Slurp(home / "out.txt");
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("Main menu: shown"), std::string::npos) << out;

    // Lea's folder, read back, is as it was, and no other player was made over it or beside it.
    EXPECT_EQ(FolderContents(data / "profiles"), before) << out;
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
