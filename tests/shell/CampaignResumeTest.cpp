// The game's own campaign picked up again after the game was closed, on the real game object with
// "levelcontrol.xml", the player's saved files and a game started afresh: a player who wins a dive
// and closes the game on the screen that follows it (a story, a shop, the crew screen, a bonus
// search) comes back to that screen or to the chart after it, and the chart's next dive is the one
// after the won dive, which keeps the score it brought once. After the campaign's last dive, its
// finale and the chart, the main menu's Play shows the chart again, not the last dive. A file whose
// place and medals disagree has the card and Dive! name one dive.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/render/resources/ZTexture.h"
#include "engine/ui/ZDialog2D.h"
#include "engine/ui/ZDialogGameState.h"
#include "game/dive/ZInGame.h"
#include "game/dive/campaign/ZLevelControl.h"
#include "game/dive/crew/ZBonusEndOfLevel.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/dive/hud/ZCompletionBar.h"
#include "game/dive/hud/ZTreasureBar.h"
#include "game/hiddenobject/ZHiddenObjectGame.h"
#include "game/screens/ZGameEndOfLevel.h"
#include "game/screens/ZGameStoryScreen.h"
#include "game/screens/ZLevelPreview.h"
#include "game/screens/ZShop.h"
#include "game/screens/map/ZMapScreen.h"
#include "game/shell/ZGameMainMenu.h"
#include "tests/support/DisplayTestSupport.h"
#include "tests/support/ShellTestSupport.h"

using namespace shelltest;

namespace
{
class CampaignResumeTest : public ShellTest
{
protected:
    // The game ends and starts again in the same process, as the program never does: the dive's
    // singletons outlive the first game object and are taken over by the second, which the leak
    // checker cannot tell from a leak.
    std::unique_ptr<qvtest::LeakCheckPause> m_restartPause = std::make_unique<qvtest::LeakCheckPause>();

    // The game closed (as on the window's close or a termination signal, which save on the way
    // out) and started again.
    void CloseAndStartAgain()
    {
        quorvane->SaveOnExit();
        RestartGame();
    }
    // A player whose campaign stands on the chart before dive `number`, every dive before it won,
    // saved by the game itself; the game started again on it.
    void StandBeforeDive(int number)
    {
        MakePlayer("Ann");
        StartGame();
        Frames(40);
        ZLevelControl* campaign = ZLevelControl::GetInstance();
        const auto& levels = campaign->GetLevels();
        ASSERT_LE(size_t(number), levels.size());
        for (int i = 0; i + 1 < number; ++i)
        {
            levels[size_t(i)]->medal = kMedalComplete;
            levels[size_t(i)]->score = 1000;
        }
        campaign->SetEntryIndex(levels[size_t(number) - 1]->lci - 1);
        ASSERT_TRUE(campaign->GetEntries()[size_t(campaign->GetEntryIndex())]->IsCheckpoint());
        campaign->ApplyCurrentSettings();
        ASSERT_EQ(ZProfileManager::GetInstance()->SaveProfile(), 0);
        CloseAndStartAgain();
    }
    static bool Offered(ZButton2D* button) { return button && !button->IsHidden() && button->IsEnabled(); }
    void ClickPlay()
    {
        ZGameState* menu = State(quorvane->GetMainMenu());
        ASSERT_TRUE(RunUntilTop(menu, 400));
        Frames(30);
        ClickOn(menu->GetRoot()->FindNodeAnywhere("play_game_button"));
    }
    // One answer to the screen on top, as a player gives it: the story read on (skip, next, yes),
    // the crew screen's continue, the shop left, the bonus search's start page closed and the
    // search left, a question answered yes, the new-stock notice closed; on the chart its dive
    // button and on the card its dive button, unless `toChart` stops on the chart.
    bool Answer(bool toChart)
    {
        ZGameState* top = Top();
        ZGameStoryScreen* story = quorvane->GetStoryScreen();
        ZCharacterScreen* crew = quorvane->GetCharacterScreen();
        auto* map = static_cast<ZMapScreen*>(quorvane->GetMapScreen());
        if (top == State(story))
        {
            if (Offered(story->GetSkipButton()))
                ClickOn(story->GetSkipButton());
            else if (Offered(story->GetNextButton()))
                ClickOn(story->GetNextButton());
            else if (Offered(story->GetYesButton()))
                ClickOn(story->GetYesButton());
        }
        else if (top == State(crew))
            ClickOn(crew->GetContinueButton());
        else if (top == State(quorvane->GetBonusDialog()))
            ClickOn(quorvane->GetBonusDialog()->GetButton());
        else if (top == State(quorvane->GetOkCancelDialog()))
            ClickOn(quorvane->GetOkCancelDialog()->GetDialog()->GetAcceptButton());
        else if (top == quorvane->GetNewStockDialog())
            ClickOn(top->GetRoot()->FindNodeAnywhere("button_ok"));
        else if (top == State(map))
        {
            if (toChart)
                return false;
            ClickOn(map->GetContinueButton());
        }
        else if (top == quorvane->GetLevelPreview())
            ClickOn(top->GetRoot()->FindNodeAnywhere("button_play"));
        else
        {
            for (int i = 0; i < ZQuorvane::kBonusGames; ++i)
                if (ZHiddenObjectGame* bonus = quorvane->GetBonusGame(i); bonus && top == State(bonus))
                    ClickOn(bonus->GetLeaveButton());
            for (int i = 0; i < 3; ++i)
                if (ZShop* shop = quorvane->GetShop(i); shop && top == State(shop))
                    ClickOn(shop->GetRoot()->FindNodeAnywhere("button_finish"));
        }
        return true;
    }
    // The screens answered until the dive plays (or, with `toChart`, until the chart is on top).
    void PlayOn(bool toChart)
    {
        ZGameState* dive = quorvane->GetInGame();
        ZGameState* map = quorvane->GetMapScreen();
        for (int step = 0; step < 60 && Top() != dive; ++step)
        {
            for (int i = 0; i < 40 && Top() != dive; ++i)
            {
                Frames(1);
                Note();
            }
            if (Top() == dive || (toChart && Top() == map))
                break;
            if (!Answer(toChart))
                break;
            Note();
        }
        Note();
    }
    // The dive on top reaches its completion with `treasure` in the chest and ends: the end of
    // level comes up.
    ZGameEndOfLevel* WinDive(uint32_t treasure)
    {
        auto* dive = static_cast<ZInGame*>(quorvane->GetInGame());
        Frames(250);
        ZTreasureBar::PeekInstance()->AddTreasure(treasure);
        ZCompletionBar* bar = ZCompletionBar::PeekInstance();
        ZTextureResource* crown = ZTexture::FindOrLoad("resources:artifact_c.png", 0, 1);
        for (int i = 0; i < bar->GetThreshold(0); ++i)
            bar->FillSlot('C', crown);
        Frames(120);
        dive->BeginEndDive();
        ZGameEndOfLevel* end = quorvane->GetEndOfLevel();
        return RunUntilTop(end, 300) ? end : nullptr;
    }
    ZInGame* Dive() const { return static_cast<ZInGame*>(quorvane->GetInGame()); }
};

// A player's file whose place in the campaign and whose medals disagree (hand-edited, or from an
// older game): the campaign stands before one dive while the dives before it are not all won, or
// stands behind dives already won. The chart's card and its Dive! name the same dive, the one after
// the last won, and the log says the file disagrees with itself; a file that agrees says nothing.
TEST_F(CampaignResumeTest, WhereTheProgressAndTheMedalsDisagreeTheCardAndDiveNameTheSameDive)
{
    const struct
    {
        const char* what;
        int won;          // dives 1 to this one won, none after
        int standsBefore; // the campaign's place: `back` entries before this dive
        int back;
        int dive; // what the card says and Dive! starts
        bool disagrees;
    } files[] = {
        {"place and medals agree", 2, 3, 1, 3, false},
        // On the coral sea's arrival story, with dive 2 not won.
        {"the place ahead of the medals", 1, 12, 2, 2, true},
        {"the place behind the medals", 5, 2, 1, 6, true},
    };
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.what);
        ZLevelControl* campaign = ZLevelControl::GetInstance();
        const auto& levels = campaign->GetLevels();
        ASSERT_LT(size_t(std::max(file.won, file.standsBefore)), levels.size());
        for (size_t i = 0; i < levels.size(); ++i)
        {
            levels[i]->medal = int(i) < file.won ? kMedalComplete : kMedalNone;
            levels[i]->score = int(i) < file.won ? 1000 : 0;
        }
        campaign->SetEntryIndex(levels[size_t(file.standsBefore) - 1]->lci - file.back);
        campaign->ApplyCurrentSettings();
        ASSERT_EQ(ZProfileManager::GetInstance()->SaveProfile(), 0);
        testing::internal::CaptureStderr();
        CloseAndStartAgain();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("disagrees with itself") != std::string::npos, file.disagrees) << log;

        seen.clear();
        ClickPlay();
        PlayOn(false);
        ASSERT_EQ(Top(), State(Dive())) << SeenNames();
        auto* card = static_cast<ZLevelPreview*>(quorvane->GetLevelPreview());
        ASSERT_NE(card->GetLevel(), nullptr);
        EXPECT_EQ(card->GetLevel()->number, file.dive);
        EXPECT_EQ(Dive()->GetLevelNumber(), file.dive) << "the card said dive " << card->GetLevel()->number;
    }
}

// One kind of screen that follows a won dive before the next chart.
struct SAfterDive
{
    const char* kind;
    int dive;
    const char* next;
};
void PrintTo(const SAfterDive& c, std::ostream* os)
{
    *os << c.kind << " after dive " << c.dive;
}

class ScreenAfterADive : public CampaignResumeTest, public ::testing::WithParamInterface<SAfterDive>
{
protected:
    ZGameState* ScreenOfKind(const char* kind)
    {
        const std::string k = kind;
        if (k == "story")
            return State(quorvane->GetStoryScreen());
        if (k == "shop")
            return State(quorvane->GetShop(0));
        if (k == "crew")
            return State(quorvane->GetCharacterScreen());
        return State(quorvane->GetBonusDialog());
    }
};

TEST_P(ScreenAfterADive, ClosedThereTheGameComesBackToItOrTheChartAndOffersTheNextDive)
{
    const SAfterDive& c = GetParam();
    StandBeforeDive(c.dive);
    if (HasFatalFailure())
        return;
    ZLevel* won = ZLevelControl::GetInstance()->GetLevels()[size_t(c.dive) - 1];
    const std::string wonBoard = won->GetBoardName();

    // Play: the chart, the card and the dive before the screen.
    ClickPlay();
    PlayOn(false);
    ASSERT_EQ(Top(), State(Dive())) << SeenNames();
    ASSERT_EQ(Dive()->GetLevelNumber(), c.dive);

    // Won; its results counted and continued: the screen the win opens comes up.
    ZGameEndOfLevel* end = WinDive(700);
    ASSERT_NE(end, nullptr);
    Frames(60);
    ClickOn(end->GetContinueButton());
    ZGameState* screen = ScreenOfKind(c.kind);
    ASSERT_TRUE(RunUntilTop(screen, 400)) << Top()->GetName();
    Frames(30);
    const int32_t score = g_profileScore.GetValue();
    ASSERT_GT(score, 700);

    // Closed there, started again: the won dive, its score and its medal are kept.
    CloseAndStartAgain();
    EXPECT_EQ(g_profileScore.GetValue(), score);
    won = ZLevelControl::GetInstance()->GetLevels()[size_t(c.dive) - 1];
    EXPECT_GE(won->medal, kMedalComplete);

    // Play: the screen left (or the chart after it), then the chart offers the next dive, and its
    // card and its dive button start that one, not the won dive again.
    seen.clear();
    ClickPlay();
    PlayOn(true);
    ASSERT_EQ(Top(), quorvane->GetMapScreen()) << SeenNames();
    EXPECT_FALSE(Seen(State(Dive()))) << SeenNames();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front() == ScreenOfKind(c.kind) || seen.front() == quorvane->GetMapScreen())
        << SeenNames();
    PlayOn(false);
    ASSERT_EQ(Top(), State(Dive())) << SeenNames();
    auto* card = static_cast<ZLevelPreview*>(quorvane->GetLevelPreview());
    ASSERT_NE(card->GetLevel(), nullptr);
    EXPECT_EQ(card->GetLevel()->number, c.dive + 1);
    EXPECT_EQ(Dive()->GetLevelNumber(), c.dive + 1) << "the won dive " << wonBoard << " is played again";
    EXPECT_EQ(Dive()->GetLevelName(), c.next);
    EXPECT_EQ(g_profileScore.GetValue(), score);
}

INSTANTIATE_TEST_SUITE_P(Campaign, ScreenAfterADive,
                         ::testing::Values(SAfterDive{"story", 22, "shipwreck_01"},
                                           SAfterDive{"shop", 3, "sand_04"}, SAfterDive{"crew", 5, "sand_06"},
                                           SAfterDive{"bonus", 8, "sand_09"}),
                         [](const ::testing::TestParamInfo<SAfterDive>& info)
                         { return std::string(info.param.kind); });

TEST_F(CampaignResumeTest, AfterTheFinaleAndTheChartPlayFromTheMainMenuShowsTheChart)
{
    const int last = 66;
    StandBeforeDive(last);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(int(ZLevelControl::GetInstance()->GetLevels().size()), last);

    // The last dive won, its finale read, the chart.
    ClickPlay();
    PlayOn(false);
    ASSERT_EQ(Top(), State(Dive())) << SeenNames();
    ASSERT_EQ(Dive()->GetLevelNumber(), last);
    ZGameEndOfLevel* end = WinDive(700);
    ASSERT_NE(end, nullptr);
    Frames(60);
    ClickOn(end->GetContinueButton());
    seen.clear();
    PlayOn(true);
    ASSERT_EQ(Top(), quorvane->GetMapScreen()) << SeenNames();
    EXPECT_TRUE(Seen(State(quorvane->GetStoryScreen()))) << "no finale: " << SeenNames();
    Frames(60);

    // The chart's menu button, then Play: the chart again, and no dive.
    auto* map = static_cast<ZMapScreen*>(quorvane->GetMapScreen());
    ClickOn(map->GetRoot()->FindNode("ui/button_exit"));
    seen.clear();
    ClickPlay();
    for (int i = 0; i < 300; ++i)
    {
        Frames(1);
        Note();
    }
    EXPECT_EQ(Top(), State(map)) << Top()->GetName() << "; seen: " << SeenNames();
    EXPECT_FALSE(Seen(State(Dive()))) << SeenNames();
}
} // namespace
