// The game's own campaign from a new player's first Play, on the real state stack with the game's
// screens and "levelcontrol.xml": the opening story and the crew screen come once, then the chart;
// the first dive is lost for air, and every retry from the game-over dialog goes over the chart's
// card straight into the dive again, with no story and no crew screen on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controllers/ZProgressBar.h"
#include "engine/ui/ZButton2D.h"
#include "engine/ui/ZDialog2D.h"
#include "engine/ui/ZDialogGameState.h"
#include "game/dive/ZInGame.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/screens/ZGameStoryScreen.h"
#include "game/screens/map/ZMapScreen.h"
#include "game/shell/ZGameMainMenu.h"
#include "tests/support/ShellTestSupport.h"

using namespace shelltest;

namespace
{
class CampaignRetryTest : public ShellTest
{
protected:
    // Frames until `state` is on top, noting every screen that came on top on the way.
    bool RunUntilTopNoting(ZGameState* state, int limit)
    {
        for (int i = 0; i < limit && Top() != state; ++i)
        {
            Frames(1);
            Note();
        }
        return Top() == state;
    }
    static bool Offered(ZButton2D* button) { return button && !button->IsHidden() && button->IsEnabled(); }
    // The story read through as a player does: skip where offered, else next, yes on a question.
    void ReadStory(ZGameStoryScreen* story)
    {
        for (int i = 0; i < 20 && Top() == story; ++i)
        {
            Frames(30);
            if (Offered(story->GetSkipButton()))
                ClickOn(story->GetSkipButton());
            else if (Offered(story->GetNextButton()))
                ClickOn(story->GetNextButton());
            else if (Offered(story->GetYesButton()))
                ClickOn(story->GetYesButton());
            Frames(30);
        }
    }
    // Whatever the campaign puts on top answered as a player answers it (the story read, the crew
    // screen continued, the chart's dive button, the card's dive button), until the dive plays.
    void PlayOnToTheDive(ZInGame* dive)
    {
        ZGameStoryScreen* story = quorvane->GetStoryScreen();
        ZCharacterScreen* crew = quorvane->GetCharacterScreen();
        ZMapScreen* map = ZMapScreen::PeekInstance();
        ZGameState* card = quorvane->GetLevelPreview();
        for (int step = 0; step < 20 && Top() != dive; ++step)
        {
            Note();
            Frames(60);
            Note();
            if (Top() == State(story))
                ReadStory(story);
            else if (Top() == State(crew))
                ClickOn(crew->GetContinueButton());
            else if (Top() == State(map))
                ClickOn(map->GetContinueButton());
            else if (Top() == card)
                ClickOn(card->GetRoot()->FindNodeAnywhere("button_play"));
            RunUntilTopNoting(dive, 200);
        }
        ASSERT_EQ(Top(), dive);
        Frames(250);
        ASSERT_TRUE(dive->IsPlaying());
    }
    void LoseForAir(ZInGame* dive)
    {
        ZProgressBarTimer* air = dive->GetAirTimer();
        ASSERT_NE(air, nullptr);
        air->SetDuration(1.0);
        air->Restart();
        ZDialogGameState* gameOver = quorvane->GetGameOverDialog();
        ASSERT_TRUE(RunUntilTopNoting(gameOver, 400));
        Frames(30);
        ZDialog2D* dialog = gameOver->GetDialog();
        ASSERT_TRUE(dialog && dialog->GetAcceptButton());
        ClickOn(dialog->GetAcceptButton());
    }
};
} // namespace

TEST_F(CampaignRetryTest, ALostDiveIsTriedAgainFromTheChartWithoutTheStoryOrTheCrewScreen)
{
    MakePlayer("Ann");
    StartGame();
    ZGameState* menu = State(quorvane->GetMainMenu());
    ASSERT_TRUE(RunUntilTop(menu, 400));
    Frames(30);
    ClickOn(menu->GetRoot()->FindNodeAnywhere("play_game_button"));

    // A new game: the opening story and the first crew member, then the chart offers the first
    // dive.
    ZGameStoryScreen* story = quorvane->GetStoryScreen();
    ZCharacterScreen* crew = quorvane->GetCharacterScreen();
    ZMapScreen* map = ZMapScreen::PeekInstance();
    auto* dive = static_cast<ZInGame*>(quorvane->GetInGame());
    PlayOnToTheDive(dive);
    EXPECT_TRUE(Seen(State(story))) << SeenNames();
    EXPECT_LT(FirstSeen(State(story)), FirstSeen(State(crew))) << SeenNames();
    EXPECT_LT(FirstSeen(State(crew)), FirstSeen(State(map)))
        << "the chart came before the story: " << SeenNames();
    EXPECT_EQ(dive->GetLevelNumber(), 1);

    // Lost, twice: each retry goes from the game-over dialog over the chart and its card into the
    // same dive, and the story and the crew screen never come again.
    for (int retry = 1; retry <= 2; ++retry)
    {
        SCOPED_TRACE(retry);
        seen.clear();
        LoseForAir(dive);
        PlayOnToTheDive(dive);
        EXPECT_FALSE(Seen(State(story))) << "the story was told again: " << SeenNames();
        EXPECT_FALSE(Seen(State(crew))) << "the crew screen came again: " << SeenNames();
        EXPECT_TRUE(Seen(quorvane->GetLevelPreview())) << SeenNames();
        EXPECT_EQ(dive->GetLevelNumber(), 1);
    }
}
