// A lost dive tried again in the real game, with a swap tool whose pair is refused on the way. A
// player whose profile the test writes (a Jelly Swap and a Shell Cracker on the tool belt) starts
// the campaign: the opening story, the crew screen, the chart, the first level's card and its
// board. There the Jelly Swap is dropped on a creature and a pair out of its reach is clicked (the
// board refuses it and the dive goes on), then the tool swaps two neighbours. Nothing else is done:
// the air runs out, and the game-over dialog's button leads to the chart, which offers the level's
// card at once: the dive starts again with no story on the way. The Shell Cracker breaks the tile
// under a crown, the crown drops out, the player surfaces and the end of level is counted. The
// chart's next level is dived (its completion bar stands with every medal, the one flown to the
// crew too), left for the chart, and the first level dived again from its marker: the medal the
// player holds there is drawn faint on the bar. The game plays it twice with the fixed-step test
// settings: both runs end the same, take the same pictures and save the same profile.
#include <IL/il.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/shell/GameSession.h"
#include "tests/support/PlayerDataTestSupport.h"

using namespace shelltest;

namespace
{
using divesession::DiveWriter;
using mapsession::Tile;

// The tool belt's first two slots (the Jelly Swap, the Shell Cracker) and the game-over dialog's
// button.
const SPoint kBeltSwap = Window(-245.0f, 124.0f);
const SPoint kBeltBreaker = Window(-245.0f, 68.0f);
const SPoint kGameOverContinue = Window(0.0f, -110.0f);
// The chart's first marker, top left, where the boat starts.
const SPoint kFirstMarker = {68.0f, 116.0f};
// The completion bar's lowest slider, the completion medal's, in the window's pixels.
constexpr int kCompletionSlider[4] = {58, 550, 34, 8}; // left, top, width, height

// The player the session plays: a name, and two tools on a two-slot belt. Nothing else: the
// campaign starts from its beginning.
const char* const kProfile = "profile.name = Ann\n"
                             "profile.numslots = 2\n"
                             "profile.slot0 = swap\n"
                             "profile.slot1 = breaktile\n"
                             "profile.inventory.swap = 3\n"
                             "profile.inventory.breaktile = 3\n";

// The board of the first level. Its first tip is put away with a click on it; then the swap is
// dropped on a creature in the middle, a creature at the right edge is picked and then one at the
// left, far from it (out of a Jelly Swap's reach: refused, the left one stays selected), and the
// swap is dropped again on the selected creature and used with the one below it.
void SwapRefusedThenUsed(DiveWriter& session)
{
    session.Session().Click(Window(0.0f, 230.0f));
    session.Idle(1.0f);
    session.Drag(kBeltSwap, Tile(3, 3));
    session.Idle(0.5f);
    session.Session().Click(Tile(6, 2));
    session.Session().Click(Tile(0, 5));
    session.Idle(0.5f);
    session.Shot(); // the refused pair: the dive goes on, the tool back on the belt
    session.Drag(kBeltSwap, Tile(0, 5));
    session.Idle(0.5f);
    session.Swap(Tile(0, 5), Tile(0, 6));
    session.Idle(2.0f);
    session.Shot(); // the pair swapped, one swap fewer on the belt
}

// From a dive: the pause menu's "To the chart", and yes.
void LeaveForTheChart(DiveWriter& session)
{
    session.Session().Key(27, 0x01);
    session.Idle(1.0f);
    session.Session().Click({400, 420});
    session.Idle(1.0f);
    session.Session().Click({300, 358});
    session.Idle(4.0f);
}

bool WriteSwapRetrySession(const std::string& path)
{
    // The player's profile beside the session, in the same private folder.
    const fs::path game = fs::path(path).parent_path().parent_path();
    fs::create_directories(game / "profiles" / "profile_0");
    playerdata::WriteWholeFile((game / "profiles" / "profile_0" / "profile.txt").string(), kProfile);

    DiveWriter session(path);
    if (!session.Ok())
        return false;
    session.Idle(8.0f); // splash, loading, the main menu with the player
    session.Session().Click(mapsession::kMenuPlay);
    session.Idle(3.0f);
    mapsession::ReachFirstBoard(session);
    SwapRefusedThenUsed(session);
    // Nothing more is done: the air runs out.
    session.Idle(124.0f);
    session.Shot(); // the game over: out of air
    // The dialog's button: the chart comes back and offers the same level's card at once.
    session.Session().Click(kGameOverContinue);
    session.Idle(3.0f);
    session.Shot(); // the card over the chart, no story before it
    session.Session().Click(mapsession::kCardDive);
    session.Idle(5.0f);
    session.Shot(); // the board again, fresh
    // The Shell Cracker under the left-hand crown: it drops out at the exit, the level is complete.
    session.Drag(kBeltBreaker, Tile(1, 6));
    session.Idle(2.5f);
    gamesession::SurfaceAndContinue(session);
    gamesession::DiveFromChart(session);
    session.Shot(); // the next level's board: the medals back on its completion bar
    LeaveForTheChart(session);
    // The first level's marker on the chart opens its card: dived again, its bar shows the medal
    // the player holds faint.
    session.Session().Click(kFirstMarker);
    session.Idle(1.5f);
    session.Session().Click(mapsession::kCardDive);
    session.Idle(5.0f);
    session.Shot(); // the first level's board again, its completion medal faint
    LeaveForTheChart(session);
    session.Session().Click(mapsession::kMapMenu);
    session.Idle(4.0f);
    session.Shot();                  // the main menu
    session.Session().Key(27, 0x01); // Escape on the main menu leaves the game
    session.Idle(2.0f);
    return true;
}

// The mean of the red, green and blue levels over a rectangle of a picture (-1 when it cannot be
// read).
double MeanLevel(const std::string& png, const int (&rect)[4])
{
    ilInit();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    double mean = -1.0;
    if (ilLoadL(IL_PNG, png.data(), ILuint(png.size())) && ilConvertImage(IL_RGB, IL_UNSIGNED_BYTE) &&
        ilGetInteger(IL_IMAGE_WIDTH) >= rect[0] + rect[2] &&
        ilGetInteger(IL_IMAGE_HEIGHT) >= rect[1] + rect[3])
    {
        const int width = ilGetInteger(IL_IMAGE_WIDTH);
        const int height = ilGetInteger(IL_IMAGE_HEIGHT);
        const ILubyte* data = ilGetData();
        // The picture's rows may run from the bottom up.
        const bool upward = ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_LOWER_LEFT;
        double sum = 0.0;
        for (int y = rect[1]; y < rect[1] + rect[3]; ++y)
            for (int x = rect[0]; x < rect[0] + rect[2]; ++x)
            {
                const int row = upward ? height - 1 - y : y;
                const ILubyte* p = data + (size_t(row) * size_t(width) + size_t(x)) * 3u;
                sum += double(p[0]) + double(p[1]) + double(p[2]);
            }
        mean = sum / (3.0 * rect[2] * rect[3]);
    }
    ilDeleteImages(1, &image);
    return mean;
}

std::string Setting(const std::string& file, const std::string& name)
{
    std::smatch match;
    if (std::regex_search(file, match, std::regex("(^|\n)" + name + " = ([^\n]*)")))
        return match[2];
    return "";
}
} // namespace

TEST(SwapRetryEndToEnd, ARefusedSwapPairALostDiveTriedAgainFromTheChartWonAndTheNextLevel)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
        // Minutes optimised; unoptimised and under the sanitizers the two replays take far longer than
        // a test run can wait. The map session plays a dive under the sanitizers.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "too slow to replay in a debug or sanitizer build";
#endif
    SReplay runs[2];
    ASSERT_TRUE(ReplayTwice(WriteSwapRetrySession,
                            std::string("play --engine.fixedstep=") + divesession::kStepText +
                                " --engine.randomseed=7 --engine.render.system=renderopengl",
                            runs));
    // The refused pair did not end the game: it went on to its own end, in both runs.
    ASSERT_EQ(runs[0].code, 0) << runs[0].out;
    ASSERT_EQ(runs[1].code, 0) << runs[1].out;

    // The first level lost for air and won on the retry; the two dives after it are left for the
    // chart from the pause menu, which ends no dive.
    const std::vector<std::string> dives = LinesStarting(runs[0].out, "Dive: ");
    ASSERT_EQ(dives.size(), 2u) << runs[0].out;
    EXPECT_EQ(dives[0].rfind("Dive: sand_01 ended (lost):", 0), 0u) << dives[0];
    EXPECT_TRUE(DiveEndedWithAMedal(dives[1], "sand_01")) << dives[1];

    // Pictures: the opening story, the crew screen, the chart, the card, the board, the refused
    // pair, the swapped pair, the game over, the card over the chart after it, the board again,
    // the completion, the end of level, the next level's card and board, the first level's board
    // again, and the main menu.
    ExpectPictures(runs[0], 16);
    if (HasFatalFailure())
        return;

    // The completion medal's slider stands on the next level's bar, and on the first level's bar
    // dived again, where the player holds that medal, it is drawn faint.
    const double nextLevel = MeanLevel(runs[0].shots[13], kCompletionSlider);
    const double heldMedal = MeanLevel(runs[0].shots[14], kCompletionSlider);
    std::printf("completion slider: %.1f on the next level, %.1f where it is held\n", nextLevel, heldMedal);
    EXPECT_LT(heldMedal, nextLevel - 20.0);

    // The story was told once, on the way to the first dive: the retry went over the chart.
    const auto settings = runs[0].profile.find("profile_0/profile.txt");
    ASSERT_NE(settings, runs[0].profile.end());
    EXPECT_EQ(Setting(settings->second, "zelk.tip.storyscreen"), "1") << settings->second;
    // One Jelly Swap used (the refused pair cost none), one Shell Cracker used.
    EXPECT_EQ(Setting(settings->second, "profile.inventory.swap"), "2") << settings->second;
    EXPECT_EQ(Setting(settings->second, "profile.inventory.breaktile"), "2") << settings->second;
    const auto levels = runs[0].profile.find("profile_0/levels.xml");
    ASSERT_NE(levels, runs[0].profile.end());
    EXPECT_TRUE(std::regex_search(
        levels->second, std::regex("<level name=\"sand_01\"[^>]* medal=\"(complete|bronze|silver|gold)\"")))
        << levels->second;

    // The replay ends the same way every run, to the last picture.
    EXPECT_EQ(LinesStarting(runs[1].out, "Dive: "), dives);
    EXPECT_EQ(runs[1].profile, runs[0].profile);
    ExpectSamePictures(runs);
}
