// The real game with a returning player's settings file cut short inside its item lines, as a full
// disk or a copy broken off leaves it: the game says in its log why the file is refused, keeps it
// aside byte for byte with the treasure and belt lines the cut left in it, tells the player over the
// main menu, and makes no new file for the player while she has no name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/resource/ZPropertyFile.h"
#include "tests/shell/DiveSession.h"
#include "tests/shell/SessionSupport.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

using namespace shelltest;

namespace
{
const std::string kGameArgs = std::string("play --engine.fixedstep=") + divesession::kStepText +
                              " --engine.randomseed=7 --engine.render.system=renderopengl";

// Marta's settings as the game writes them: about 1,200 bytes, her items past the middle.
std::string MartasSettings()
{
    std::string body = "profile.name = Marta\nprofile.score = 18250\n"
                       "profile.treasure = 6400\nprofile.toolbelt = true\nprofile.numslots = 3\n"
                       "profile.slot0 = swap\nprofile.slot1 = bomb\nprofile.slot2 = air\n"
                       "profile.crew.mira = true\nprofile.crew.oskar = true\nprofile.crewsize = 3\n"
                       "profile.chest = 2\nprofile.level = 4\nprofile.startstory = true\n"
                       "profile.bonuspanel = true\nprofile.crewbutton = true\nprofile.equipbutton = true\n"
                       "profile.lagoon.info = true\nprofile.harbour.info = true\nprofile.reef.info = true\n";
    for (const char* item :
         {"swap", "bomb", "air", "harpoon", "lantern", "net", "treasureboost", "breakcolumn", "lessair",
          "magnet", "compass", "flare", "anchor", "rope", "sonar"})
        body += std::string("profile.inventory.") + item + " = 2\n";
    body += "profile.randomizelevels = false\nprofile.showlevels = true\nprofile.rotation = 0\n"
            "profile.wreck.info = true\nprofile.vents.info = true\n";
    return ZPropertyFile::WithCheck(body);
}
} // namespace

TEST(CutPlayerFileGame, ASettingsFileCutAmongItsItemsIsKeptAsideWholeAndTold)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "the players' optimised game is what this plays; the readers run under the sanitizers "
                    "in the unit tests";
#endif
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    const fs::path player = WriteLeasProfile(home);
    const std::string whole = MartasSettings();
    const size_t items = whole.find("profile.inventory.");
    const size_t cut = whole.find("profile.inventory.", whole.size() / 2) + 12;
    ASSERT_LT(items, cut);
    ASSERT_LT(cut, whole.find("profile.randomizelevels"));
    ASSERT_LT(whole.find("profile.treasure = 6400"), cut);
    const std::string planted = whole.substr(0, cut);
    qvtest::WriteWholeFile((player / "profile.txt").string(), planted);
    {
        divesession::DiveWriter s(SessionFile(home.string()));
        ASSERT_TRUE(s.Session().Ok());
        s.Idle(8.0f);                            // the splash, then the notice over the main menu
        s.Shot();                                // picture 1: the notice
        s.Session().Click(Window(0.0f, -60.0f)); // its OK
        s.Idle(1.5f);
        s.Shot();                  // picture 2: the main menu
        s.Session().Key(27, 0x01); // Escape quits from the main menu
        s.Idle(2.0f);
    }
    const int code = RunGame(home.string(), kGameArgs);
    const std::string out = Slurp(home / "out.txt");
    EXPECT_EQ(code, 0) << out;

    const fs::path aside = player / "profile.txt.damaged";
    const auto refused = LinesStarting(out, "Profile: \"" + (player / "profile.txt").string() +
                                                "\" is cut short or altered (it fails its check)");
    EXPECT_EQ(refused.size(), 1u) << out;
    const auto told = LinesStarting(out, "Set aside: the player is told that a file was kept as ");
    ASSERT_EQ(told.size(), 1u) << out;
    EXPECT_NE(told[0].find("\"" + aside.string() + "\""), std::string::npos) << told[0];
    EXPECT_EQ(out.find("Damaged files:"), std::string::npos) << out;

    // What the cut file held, her treasure and belt among it, is kept unchanged; her name went with
    // it, and no file is made for her before she types a new one (never one greeting "No name").
    const std::string kept = Slurp(aside);
    EXPECT_EQ(kept, planted);
    EXPECT_NE(kept.find("profile.treasure = 6400\n"), std::string::npos);
    EXPECT_NE(kept.find("profile.slot0 = swap\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(player / "profile.txt")) << Slurp(player / "profile.txt");

    std::vector<std::string> shots;
    for (int n = 1; fs::exists(home / ("Quorvane Screenshot " + std::to_string(n) + ".png")); ++n)
        shots.push_back(Slurp(home / ("Quorvane Screenshot " + std::to_string(n) + ".png")));
    ASSERT_EQ(shots.size(), 2u) << out;
    for (const std::string& shot : shots)
        EXPECT_GT(shot.size(), 10000u);
    EXPECT_FALSE(SamePicture(shots[0], shots[1])) << "the notice did not go";
    if (const char* keep = std::getenv("QV_CUT_PROFILE_PICTURE"))
        fs::copy_file(home / "Quorvane Screenshot 1.png", keep, fs::copy_options::overwrite_existing);
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
}
