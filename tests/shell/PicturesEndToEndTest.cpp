// Every picture of a recorded session in the real game shows all its sprites: a session recorded
// with the engine's own recorder dives the test board, brings a crown out through an exit and
// surfaces, dives it again and lets the air run out (the game over), leaves for the main menu, makes
// a second diver on the divers screen and chooses between the two, and, past the campaign's opening
// story and crew screen, opens the first level's card from the chart, taking pictures on the way. For each
// picture the game tells how many sprites its frame left out because their picture was not there
// yet; the test reads that back as 0 for every one, in two runs that must end alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/shell/MapSession.h"

using namespace shelltest;

namespace
{
using divesession::DiveWriter;

// Where the screens on the way put their buttons (window pixels of the 800 x 600 window).
const SPoint kGameOverContinue = Window(0.0f, -110.0f);
const SPoint kMenuDivers = Window(-300.0f, 250.0f);
const SPoint kDiversOk = Window(-100.0f, -195.0f);
const SPoint kDiversNew = Window(170.0f, 110.0f);
const SPoint kDiversFirstRow = Window(-60.0f, 130.0f);
const SPoint kCardClose = Window(290.0f, 210.0f);

bool WritePicturesSession(const std::string& path)
{
    DiveWriter session(path);
    if (!session.Ok())
        return false;
    // The recorded dive's opening, then the shell cracker under the left crown, which drops out at
    // the exit and flies to the completion bar.
    divesession::PlayTheOpeningSwaps(session);
    session.Drag({155, 400}, {334, 414});
    session.Idle(0.8f);
    session.Shot(); // picture 1: the crown out, on its way
    session.Idle(1.2f);
    session.Shot();                      // picture 2: the level complete
    session.Session().Click({700, 445}); // surface
    session.Idle(3.0f);
    session.Shot();                      // picture 3: the end of the dive, counted
    session.Session().Click({420, 486}); // continue: the test board starts again
    session.Idle(3.0f);
    // Nothing done on the second dive: its air runs out.
    session.Idle(140.0f);
    session.Shot(); // picture 4: the game over
    session.Session().Click(kGameOverContinue);
    session.Idle(3.0f);
    session.Session().Key(27, 0x01); // Escape: the pause menu
    session.Idle(1.0f);
    session.Session().Click({400, 420}); // main menu, and yes
    session.Idle(1.0f);
    session.Session().Click({300, 358});
    session.Idle(4.0f);
    // The test board is over: the whole main menu asks a first player's name.
    for (char c : std::string("Ann"))
        session.Session().Key(c, 0x1E);
    session.Session().Key(13, 0x1C);
    session.Idle(3.0f);
    session.Session().Click(kMenuDivers);
    session.Idle(1.5f);
    session.Shot(); // picture 5: the divers screen, the one diver marked
    // A second diver, made here, is the chosen one; a click on the first row chooses that again.
    session.Session().Click(kDiversNew);
    session.Idle(1.0f);
    for (char c : std::string("Bob"))
        session.Session().Key(c, 0x1E);
    session.Session().Key(13, 0x1C);
    session.Idle(1.5f);
    session.Shot(); // picture 6: two divers, the new one marked
    session.Session().Click(kDiversFirstRow);
    session.Idle(1.0f);
    session.Shot(); // picture 7: the first diver marked again
    session.Session().Click(kDiversOk);
    session.Idle(1.5f);
    session.Session().Click(mapsession::kMenuPlay);
    session.Idle(3.0f);
    mapsession::PassTheOpening(session); // the opening story and crew screen come first
    session.Session().Click(mapsession::kMapDive);
    session.Idle(1.5f);
    session.Shot(); // picture 8: the first level's card
    session.Session().Click(kCardClose);
    session.Idle(1.5f);
    session.Session().Click(mapsession::kMapMenu);
    session.Idle(4.0f);
    session.Session().Key(27, 0x01); // Escape on the main menu leaves the game
    session.Idle(2.0f);
    return true;
}

// What the game told of each picture: the sprites its frame left out for a missing picture.
std::vector<int> LeftOut(const std::string& out)
{
    std::vector<int> counts;
    const std::regex line("^Screenshot: ([0-9]+) sprites left out without their picture$");
    for (const std::string& text : LinesStarting(out, "Screenshot: "))
    {
        std::smatch match;
        counts.push_back(std::regex_match(text, match, line) ? std::stoi(match[1]) : -1);
    }
    return counts;
}
} // namespace

TEST(PicturesEndToEnd, NoSpriteIsLeftOutOfAPictureOverAnArtifactAGameOverAndTheCard)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
        // Over two minutes of air run out: unoptimised and under the sanitizers the two replays take
        // far longer than a test run can wait.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "too slow to replay in a debug or sanitizer build";
#endif
    SReplay runs[2];
    ASSERT_TRUE(ReplayTwice(WritePicturesSession,
                            std::string("play --engine.fixedstep=") + divesession::kStepText +
                                " --engine.randomseed=7 --zelk.board=" + divesession::kBoard +
                                " --engine.render.system=renderopengl",
                            runs));
    ASSERT_EQ(runs[0].code, 0) << runs[0].out;
    ASSERT_EQ(runs[1].code, 0) << runs[1].out;

    // Two dives of the test board: the first surfaced with its crown out, the second lost for air.
    const std::vector<std::string> dives = LinesStarting(runs[0].out, "Dive: ");
    ASSERT_EQ(dives.size(), 2u) << runs[0].out;
    EXPECT_TRUE(std::regex_search(dives[0], std::regex("^Dive: sand_01 ended \\(surfaced\\): medal [0-3], "
                                                       "artifacts 1,")))
        << dives[0];
    EXPECT_TRUE(std::regex_search(dives[1], std::regex("^Dive: sand_01 ended \\(lost\\): medal -?[0-9]+, "
                                                       "artifacts 0,")))
        << dives[1];
    ExpectPictures(runs[0], 8);
    ExpectPictures(runs[1], 8);

    // Every picture had all its sprites' pictures, in both runs.
    for (const SReplay& run : runs)
        EXPECT_EQ(LeftOut(run.out), std::vector<int>(8, 0)) << run.out;

    // The replay ends the same way every run, to the pictures.
    EXPECT_EQ(LinesStarting(runs[1].out, "Dive: "), dives);
    EXPECT_EQ(runs[1].profile, runs[0].profile);
    ExpectSamePictures(runs);
}
