// A turned dive and the next one in the real game: a session recorded with the engine's own
// recorder starts a board by name, brings one crown out with the belt's tool, turns the board
// twice with the developer's turn key (a picture after each turn), surfaces, and dives the board
// again, where the other crown must fall out through the bottom exit as on a board never turned.
// The real executable plays it twice with the fixed-step settings: both runs end both dives the
// same way and take the same pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/shell/DiveSession.h"

using namespace shelltest;

namespace
{
// The belt's tile breaker, the tiles under the two crowns of the sand board (both above the bottom
// exits), the surface button and the end screen's continue.
const SPoint kBreaker = {155.0f, 400.0f};
const SPoint kUnderLeftCrown = {334.0f, 414.0f};
const SPoint kUnderRightCrown = {448.0f, 414.0f};
const SPoint kSurface = {700.0f, 445.0f};
const SPoint kContinue = {420.0f, 486.0f};

bool WriteTurnedDiveSession(const std::string& path)
{
    divesession::DiveWriter session(path);
    if (!session.Ok())
        return false;
    session.Idle(4.5f); // the board fades in and the air starts
    // The left crown out through the bottom: the completion medal, the surface button.
    session.Drag(kBreaker, kUnderLeftCrown);
    session.Idle(2.5f);
    // The developer's turn key ("g", a quarter turn clockwise at once), twice.
    session.Session().Key('g', 0x22);
    session.Idle(1.5f);
    session.Shot(); // picture 1: a quarter turn, creatures upright, arrows pointing out
    session.Session().Key('g', 0x22);
    session.Idle(1.5f);
    session.Shot();                    // picture 2: upside down, creatures upright, arrows pointing out
    session.Session().Click(kSurface); // the dive ends turned and is left for its results
    session.Idle(3.0f);
    session.Session().Click(kContinue); // the board again, a new dive
    session.Idle(4.5f);
    session.Shot(); // picture 3: the new dive stands upright
    // The right crown falls out through the bottom exit: the surface button again.
    session.Drag(kBreaker, kUnderRightCrown);
    session.Idle(2.5f);
    session.Shot(); // picture 4: the crown delivered
    session.Session().Click(kSurface);
    session.Idle(3.0f);
    session.Shot(); // picture 5: the second dive's end of level
    session.Session().Click(kContinue);
    session.Idle(3.0f);
    session.Shot();                  // picture 6: the board a third time
    session.Session().Key(27, 0x01); // Escape: the pause menu
    session.Idle(1.0f);
    session.Shot(); // picture 7: the pause menu
    divesession::LeaveTheTestBoard(session);
    return true;
}
} // namespace

TEST(TurnedDiveEndToEnd, TheDiveAfterATurnedOneDeliversThroughTheBottomEveryRun)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
        // Minutes optimised; unoptimised and under the sanitizers the two replays take far longer than
        // a test run can wait. The map session plays a dive under the sanitizers.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    GTEST_SKIP() << "too slow to replay in a debug or sanitizer build";
#endif
    SReplay runs[2];
    ASSERT_TRUE(ReplayTwice(WriteTurnedDiveSession,
                            std::string("play --engine.fixedstep=") + divesession::kStepText +
                                " --engine.randomseed=7 --zelk.board=sand_01 --developer=true",
                            runs));
    ASSERT_EQ(runs[0].code, 0) << runs[0].out;
    const std::vector<std::string> ends = LinesStarting(runs[0].out, "Dive: ");
    ASSERT_EQ(ends.size(), 2u) << runs[0].out;
    // The turned dive surfaced with its crown; the next one brought its own crown out through the
    // bottom exit, so it could surface too.
    EXPECT_NE(ends[0].find("Dive: sand_01 ended (surfaced): medal 0, artifacts 1,"), std::string::npos)
        << ends[0];
    EXPECT_NE(ends[1].find("Dive: sand_01 ended (surfaced): medal 0, artifacts 1,"), std::string::npos)
        << ends[1];
    ExpectPictures(runs[0], 7);
    ASSERT_EQ(runs[1].code, 0) << runs[1].out;
    EXPECT_EQ(LinesStarting(runs[1].out, "Dive: "), ends);
    ExpectSamePictures(runs);
}
