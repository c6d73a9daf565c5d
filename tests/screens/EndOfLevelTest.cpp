// The end-of-level screen on the real state stack with the game's layout and crew: the money count
// ends for every treasure (1 and 2 included), medals give their experience once with level-ups,
// artifacts and air are paid, relaxed play skips the air on screen, and the results go into the
// profile, the crew and the campaign's level as the screen opens (continue, at any step, adds
// nothing more), clamped to their ranges, or before it opens when the game closes while the screen
// waits for its pictures.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/core/ZPropertyManager.h"
#include "engine/resource/ZProfileManager.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZGeom.h"
#include "game/dive/campaign/ZLevelControlEntry.h"
#include "game/screens/ZGameEndOfLevel.h"
#include "game/shell/ZShellSettings.h"
#include "tests/support/CrewTestSupport.h"
#include "tests/support/ScopedSetting.h"

namespace
{
class EndOfLevelTest : public crewtest::CrewScreenTest
{
protected:
    void SetUp() override
    {
        table.AddMount("localized", QV_SOURCE_DIR "/data/localized/en");
        table.AddMount("localized", QV_BINARY_DIR "/data/resources/localized/en");
        CrewScreenTest::SetUp();
        ZStringTable::GetInstance()->Add("general.levelup", "Level up!", 9);
        g_profileRelaxMode.Reset(false);
        g_profileTreasure.Reset(false);
        g_profileScore.Reset(false);
        for (const char* tip : {"zelk.tip.medalxponce", "zelk.tip.wastexp"})
            ZPropertyManager::GetInstance()->FindTyped<bool>(tip)->Reset(false);
        eol = Own(ZGameEndOfLevel::GetInstance());
        member = crew->GetSelected();
        ASSERT_NE(member, nullptr);
    }
    void TearDown() override
    {
        g_profileRelaxMode.Reset(false);
        g_profileTreasure.Reset(false);
        g_profileScore.Reset(false);
        CrewScreenTest::TearDown();
    }
    SDiveResult Result(uint32_t treasure, int artifacts, int medal, float air)
    {
        SDiveResult r;
        r.treasure = treasure;
        r.artifacts = artifacts;
        r.medal = medal;
        r.airLeft = air;
        r.airBonus = int32_t(air * 2.0f);
        r.profileTreasure = g_profileTreasure.GetValue();
        r.profileScore = g_profileScore.GetValue();
        r.level = &level;
        r.levelNumber = 7;
        r.title = "7";
        return r;
    }
    void Enter(const SDiveResult& r)
    {
        eol->SetResult(r);
        Go(eol);
        ASSERT_EQ(Top(), eol);
    }
    // Frames until the screen reaches the step (false when it does not within the time).
    bool RunTo(int step, double seconds = 20.0)
    {
        for (int i = 0; i < int(seconds / 0.02) && eol->GetStep() < step; ++i)
            Frames(1);
        return eol->GetStep() >= step;
    }
    void Continue()
    {
        ASSERT_NE(eol->GetContinueButton(), nullptr);
        ClickOn(eol->GetContinueButton());
        Frames(3);
    }
    int Count(const std::string& popup) const
    {
        int n = 0;
        for (const std::string& p : shell.popups)
            n += p == popup ? 1 : 0;
        return n;
    }

    ZGameEndOfLevel* eol = nullptr;
    ZCharacter* member = nullptr;
    ZLevel level;
};

TEST(EndOfLevelRules, CountRatesMoveEveryAmountAndMedalsGiveTheirExperienceOnce)
{
    // A treasure of 1 or 2 used to give a rate of 0 and a count that never ended.
    const struct
    {
        int64_t amount;
        int32_t rate;
    } rates[] = {{0, 0}, {-5, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {300, 100}, {3001, 1001}};
    for (const auto& c : rates)
        EXPECT_EQ(ZGameEndOfLevel::CountRate(c.amount), c.rate) << c.amount;

    const struct
    {
        int oldMedal, newMedal, floor, xp;
    } medals[] = {
        {-1, -1, -1, 0}, {-1, 0, -1, 100}, {-1, 3, -1, 1000}, {1, 3, -1, 700}, // gold over bronze
        {3, 3, -1, 0},   {3, 1, -1, 0},    {-1, 2, 0, 600},   {-1, 2, 1, 300}, // floor: from floor + 1
        {0, 9, -1, 900},                                                       // beyond gold: gold
    };
    for (const auto& c : medals)
        EXPECT_EQ(ZGameEndOfLevel::MedalXpFor(c.oldMedal, c.newMedal, c.floor), c.xp)
            << c.oldMedal << " -> " << c.newMedal << " floor " << c.floor;

    EXPECT_EQ(ZGameEndOfLevel::ClampedSum(1999999990, 100, 0, 0, 2000000000), 2000000000);
    EXPECT_EQ(ZGameEndOfLevel::ClampedSum(-50, 10, 0, 0, 2000000000), 0);
}

TEST_F(EndOfLevelTest, TheTreasureCountEndsForEveryAmountAndShowsTheTarget)
{
    ScopedSettings treasure(g_profileTreasure);
    for (uint32_t treasure : {0u, 1u, 2u, 5u, 1234u})
    {
        SCOPED_TRACE(treasure);
        g_profileTreasure.SetValue(40);
        Enter(Result(treasure, 0, -1, 0.0f));
        EXPECT_EQ(eol->GetCounter(), 40);
        ASSERT_TRUE(RunTo(ZGameEndOfLevel::kStepArtifacts, 8.0));
        EXPECT_EQ(eol->GetCounter(), int32_t(40 + treasure));
        EXPECT_EQ(eol->GetScoreText()->GetText(), std::to_string(40 + treasure));
        ASSERT_TRUE(RunTo(ZGameEndOfLevel::kStepDone, 4.0));
        Continue();
        EXPECT_EQ(Top(), &screen);
        EXPECT_EQ(g_profileTreasure.GetValue(), int32_t(40 + treasure));
    }
}

TEST_F(EndOfLevelTest, GoldOverBronzeIsWrittenAsTheScreenOpensThenFliesTwoMedalsAndPaysArtifactsAndAir)
{
    level.medal = 1;
    level.score = 9999;
    member->SetXP(600);
    ScopedSetting profileTreasure(g_profileTreasure, 1000);
    ScopedSetting profileScore(g_profileScore, 5000);
    Enter(Result(250, 3, 3, 10.4f));
    EXPECT_EQ(eol->GetMedalXp(), 700);
    // The results are the player's as the screen opens; the counter only shows them coming in.
    EXPECT_EQ(g_profileTreasure.GetValue(), 1570);
    EXPECT_EQ(member->GetXP(), 1300);
    EXPECT_EQ(level.medal, 3);
    EXPECT_EQ(eol->GetCounter(), 1000);
    EXPECT_FALSE(eol->GetRoot()->FindNode("gold")->IsHidden());
    EXPECT_TRUE(eol->GetRoot()->FindNode("bronze")->IsHidden());

    ASSERT_TRUE(RunTo(ZGameEndOfLevel::kStepTreasure));
    // Two flights, gold first, then silver; each one's experience rises as a popup.
    EXPECT_EQ(eol->GetXpFlightsLanded(), 2);
    ASSERT_GE(shell.popups.size(), 2u);
    EXPECT_EQ(shell.popups[0], "+400 XP");
    EXPECT_EQ(shell.popups[1], "+300 XP");
    EXPECT_EQ(eol->GetXpGained(), 700);
    // The replayed level shows its one-time tip.
    EXPECT_TRUE(ZPropertyManager::GetInstance()->FindTyped<bool>("zelk.tip.medalxponce")->GetValue());

    ASSERT_TRUE(RunTo(ZGameEndOfLevel::kStepArtifacts));
    EXPECT_EQ(eol->GetCounter(), 1250);
    ASSERT_TRUE(RunTo(ZGameEndOfLevel::kStepAir));
    EXPECT_EQ(eol->GetArtifactsLanded(), 3);
    EXPECT_EQ(Count("+$100"), 3);
    // Each artifact's popup starts above the treasure counter it lands on, not over its digits.
    ZNode* counter = eol->GetRoot()->FindNode("score");
    ASSERT_NE(counter, nullptr);
    const float counterY = ZGeom::WorldPositionOf(counter).y;
    for (size_t i = 0; i < shell.popups.size(); ++i)
    {
        if (shell.popups[i] == "+$100")
        {
            EXPECT_GE(shell.popupPositions[i].y, counterY + 40.0f) << "popup " << i;
        }
    }
    EXPECT_EQ(eol->GetCounter(), 1550);
    ASSERT_TRUE(RunTo(ZGameEndOfLevel::kStepDone));
    EXPECT_EQ(eol->GetCounter(), 1570);

    // Going on adds nothing more.
    Continue();
    EXPECT_EQ(Top(), &screen);
    EXPECT_EQ(g_profileTreasure.GetValue(), 1570);
    EXPECT_EQ(g_profileScore.GetValue(), 5570);
    EXPECT_EQ(member->GetXP(), 1300);
    EXPECT_EQ(level.medal, 3);
    // The replay's 570 is below the level's best: the level keeps its best score as it keeps its
    // best medal.
    EXPECT_EQ(level.score, 9999);
}

TEST_F(EndOfLevelTest, ExperienceFlightsLevelTheMemberUpOnScreenWithTheBarStartingAgain)
{
    member->SetXP(450);
    Enter(Result(0, 4, 3, 0.0f));
    EXPECT_EQ(eol->GetMedalXp(), 1000);
    auto* low = ZEntityCast<ZFontText>(eol->GetRoot()->FindNode("low_level"));
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->GetText(), "Level 0");
    ASSERT_TRUE(RunTo(ZGameEndOfLevel::kStepTreasure));
    EXPECT_EQ(eol->GetXpFlightsLanded(), 4);
    EXPECT_EQ(eol->GetLevelUps(), 1);
    EXPECT_EQ(eol->GetLevelsShown(), 1);
    EXPECT_EQ(Count("Level up!"), 1);
    EXPECT_EQ(low->GetText(), "Level 1");
    // 1450 experience: (1450 - 500) / (3000 - 500) of level 1.
    EXPECT_NEAR(eol->GetBarFraction(), 0.38f, 0.01f);
    Continue();
    EXPECT_EQ(member->GetXP(), 1450);
    EXPECT_EQ(member->GetLevel(), 1);
}

// Continue pressed while the screen counts, on a frame long enough that the pointer's way onto the
// button and the press arrive together (the experience bar filling is such a time): the first press
// leaves, at every step.
TEST_F(EndOfLevelTest, ContinuePressedAsThePointerArrivesLeavesAtTheFirstPress)
{
    const struct
    {
        const char* when;
        int step;
        int xpLanded;
    } moments[] = {
        {"the experience bar filling", ZGameEndOfLevel::kStepMedalXp, 1},
        {"the treasure counted", ZGameEndOfLevel::kStepTreasure, 0},
        {"the count done", ZGameEndOfLevel::kStepDone, 0},
    };
    for (const auto& moment : moments)
    {
        SCOPED_TRACE(moment.when);
        // The level without a medal yet, the member where the dive found them.
        level.medal = -1;
        member->SetXP(450);
        Enter(Result(40, 4, 3, 10.0f));
        MoveToLogical(300.0f, 250.0f);
        for (int i = 0;
             i < 1000 && (eol->GetStep() < moment.step || eol->GetXpFlightsLanded() < moment.xpLanded); ++i)
            Frames(1);
        ASSERT_EQ(eol->GetStep(), moment.step);
        const V3 at = ZGeom::WorldPositionOf(eol->GetContinueButton());
        input->QueueMouseMove(at.x + 400.0f, 300.0f - at.y);
        Press();
        Frames(3);
        Release();
        Frames(3);
        EXPECT_EQ(Top(), &screen) << "the press on continue was lost";
        EXPECT_EQ(member->GetXP(), 1450) << "the dive's experience was committed";
        if (Top() == eol)
            Continue();
    }
}

// Each medal's "+N XP" rises from over the experience bar's right part, beside the "Crew experience"
// caption above the bar's left part, never through its words. Widths are allowances above what the
// game's fonts draw (its small font writes the caption 97 units wide, under 9 a character; the
// popups' font stays under 14 a character), since the test's fonts are stand-ins.
TEST_F(EndOfLevelTest, TheExperiencePopupsRiseBesideTheCaptionNotThroughIt)
{
    member->SetXP(0);
    Enter(Result(0, 0, 3, 0.0f));
    ASSERT_TRUE(RunTo(ZGameEndOfLevel::kStepTreasure));
    auto* caption = ZEntityCast<ZFontText>(eol->GetRoot()->FindNode("xp_caption"));
    ASSERT_NE(caption, nullptr);
    // The game's caption ("endoflevel.experience"); this test's string table has only its key.
    const std::string words = "Crew experience";
    const float captionRight = ZGeom::WorldPositionOf(caption).x + 9.0f * float(words.size());
    int xpPopups = 0;
    for (size_t i = 0; i < shell.popups.size(); ++i)
    {
        const std::string& text = shell.popups[i];
        if (text.size() < 3 || text.compare(text.size() - 3, 3, " XP") != 0)
            continue;
        ++xpPopups;
        const float left = shell.popupPositions[i].x - 0.5f * 14.0f * float(text.size());
        EXPECT_GT(left, captionRight)
            << text << " starts at " << shell.popupPositions[i].x << ", the caption ends at " << captionRight;
    }
    EXPECT_EQ(xpPopups, 4);
}

// The bar's two ends name the member's level and the next one exactly as the crew screen does, for
// every row of the experience table and between them.
TEST_F(EndOfLevelTest, TheBarNamesTheMembersLevelAsTheCrewScreenDoes)
{
    const struct
    {
        int32_t xp;
        const char* level;
        const char* next;
    } cases[] = {
        {0, "Level 0", "Level 1"},     {499, "Level 0", "Level 1"},     {500, "Level 1", "Level 2"},
        {2999, "Level 1", "Level 2"},  {3000, "Level 2", "Level 3"},    {20000, "Level 5", "Level 6"},
        {39999, "Level 5", "Level 6"}, {40000, "Level 6", "Top level"}, {90000, "Level 6", "Top level"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.xp);
        member->SetXP(c.xp);
        Go(crew);
        ASSERT_EQ(Top(), crew);
        EXPECT_EQ(crew->GetText("text/level"), c.level);
        EXPECT_EQ(crew->GetText("text/level_headline"), c.next);
        ClickOn(crew->GetContinueButton());
        Frames(3);
        Enter(Result(0, 0, -1, 0.0f));
        auto* low = ZEntityCast<ZFontText>(eol->GetRoot()->FindNode("low_level"));
        auto* high = ZEntityCast<ZFontText>(eol->GetRoot()->FindNode("high_level"));
        ASSERT_TRUE(low && high);
        EXPECT_EQ(low->GetText(), c.level);
        EXPECT_EQ(high->GetText(), c.next);
        Continue();
    }
}

TEST_F(EndOfLevelTest, TheDivesFloatingTextsLeaveWhenTheResultsOpenAndItsOwnStillShow)
{
    // The dive stays paused under the results; its floating texts used to stay too, frozen over
    // the results on top of each other.
    shell.ShowPopup("Salvaged!", 1.2, V3{});
    const int hiddenBefore = shell.popupsHidden;
    Enter(Result(0, 1, 1, 0.0f));
    EXPECT_GT(shell.popupsHidden, hiddenBefore);
    // The screen's own texts come after: the medal's experience.
    ASSERT_TRUE(RunTo(ZGameEndOfLevel::kStepTreasure));
    ASSERT_GE(shell.popups.size(), 2u);
    EXPECT_NE(shell.popups.back().find("XP"), std::string::npos) << shell.popups.back();
    Continue();
}

TEST_F(EndOfLevelTest, NoNewMedalMeansNoFlightsButTheMedalStepStillWaits)
{
    level.medal = 2;
    Enter(Result(10, 0, 2, 0.0f));
    EXPECT_EQ(eol->GetMedalXp(), 0);
    ASSERT_TRUE(RunTo(ZGameEndOfLevel::kStepMedalXp));
    const double start = g_frameTimer->now;
    ASSERT_TRUE(RunTo(ZGameEndOfLevel::kStepTreasure));
    EXPECT_GE(g_frameTimer->now - start, 1.3);
    EXPECT_EQ(eol->GetXpFlightsLanded(), 0);
    EXPECT_EQ(Count("+100 XP"), 0);
}

TEST_F(EndOfLevelTest, RelaxedPlaySkipsTheAirOnScreenButPaysItAndAMaxedMemberGetsItsTipOnce)
{
    ScopedSetting profileRelaxMode(g_profileRelaxMode, true);
    member->SetXP(40000);
    Enter(Result(3, 0, 0, 20.0f));
    bool sawAir = false;
    for (int i = 0; i < 1000 && eol->GetStep() < ZGameEndOfLevel::kStepDone; ++i)
    {
        Frames(1);
        sawAir = sawAir || eol->GetStep() == ZGameEndOfLevel::kStepAir;
    }
    EXPECT_EQ(eol->GetStep(), ZGameEndOfLevel::kStepDone);
    EXPECT_FALSE(sawAir);
    EXPECT_EQ(eol->GetCounter(), 3);
    EXPECT_FLOAT_EQ(eol->GetBarFraction(), 1.0f);
    ZPropertyBool* wasteTip = ZPropertyManager::GetInstance()->FindTyped<bool>("zelk.tip.wastexp");
    EXPECT_TRUE(wasteTip->GetValue());
    Continue();
    EXPECT_EQ(g_profileTreasure.GetValue(), 43);
}

// The game closed while the screen waits for its pictures (its switch held until loading ends):
// the results are committed before the screen is ever entered, the same as entering writes them,
// and the crew member's experience is this dive's, not what an earlier dive's screen worked out.
TEST_F(EndOfLevelTest, ResultsWaitingForTheirPicturesAreCommittedAsEnteringWouldCommitThem)
{
    member->SetXP(0);
    Enter(Result(80, 1, 1, 5.0f));
    Continue();
    level.medal = 1;
    level.score = 9999;
    member->SetXP(600);
    ScopedSetting profileTreasure(g_profileTreasure, 1000);
    ScopedSetting profileScore(g_profileScore, 5000);
    eol->SetResult(Result(250, 3, 3, 10.4f));
    EXPECT_FALSE(eol->IsWaitingToCommit()) << "not yet asked for";
    eol->SetFlags(kStateWaiting); // as the state stack marks a switch that waits for loading
    ASSERT_TRUE(eol->IsWaitingToCommit());
    eol->Commit();
    eol->ClearFlags(kStateWaiting);
    EXPECT_FALSE(eol->IsWaitingToCommit());
    EXPECT_EQ(g_profileTreasure.GetValue(), 1570);
    EXPECT_EQ(g_profileScore.GetValue(), 5570);
    EXPECT_EQ(member->GetXP(), 1300);
    EXPECT_EQ(level.medal, 3);
}

TEST_F(EndOfLevelTest, ContinueAtOnceLeavesEverythingWrittenAndOutOfRangeTreasureIsClamped)
{
    ScopedSettings treasure(g_profileTreasure);
    // A profile written with a treasure beyond its limit, or below zero, reads back clamped.
    ASSERT_TRUE(g_profileTreasure.SetFromText("99999999999", false, true) ||
                g_profileTreasure.GetValue() == g_profileTreasure.GetDefault());
    ASSERT_TRUE(g_profileTreasure.SetFromText("-7", false, true));
    EXPECT_EQ(g_profileTreasure.GetValue(), 0);
    ASSERT_TRUE(g_profileTreasure.SetFromText("1999999950", false, true));

    SDiveResult r = Result(80, 1, 1, 5.0f);
    member->SetXP(0);
    Enter(r);
    Continue();
    EXPECT_EQ(Top(), &screen);
    // Everything, even what the screen had not yet counted; the treasure stops at its limit.
    EXPECT_EQ(g_profileTreasure.GetValue(), 2000000000);
    EXPECT_EQ(member->GetXP(), 300);
    EXPECT_EQ(level.medal, 1);
    EXPECT_EQ(level.score, 190);
    // A better replay raises the best score; a worse one leaves it.
    for (const auto& [treasure, best] : {std::pair{300u, 410}, std::pair{10u, 410}})
    {
        Enter(Result(treasure, 1, 1, 5.0f));
        Continue();
        EXPECT_EQ(level.score, best) << treasure;
    }

    // A result that arrives with a negative profile treasure starts from 0.
    r.profileTreasure = -500;
    r.level = nullptr;
    Enter(r);
    EXPECT_EQ(eol->GetCounter(), 0);
    Continue();
    EXPECT_EQ(g_profileTreasure.GetValue(), 190);
}
} // namespace
