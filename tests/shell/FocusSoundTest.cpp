// The game's sound around a focus change, on the real audio layer (the device on the manual pump,
// so the test takes the mixed samples itself): the chart's looping sea comes back when the window
// has its focus again, and the dive's music stays silent under the pause menu until the menu
// closes, whatever the focus does meanwhile. And the screens a player waits on that have no music
// of their own (the game-over dialog, the end of level once counted, the crew screen, the
// equipment screen) let the track before them go on for as long as the player stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/app/ZEngineSettings.h"
#include "engine/audio/ZAudioBase.h"
#include "engine/audio/ZAudioDirectSound.h"
#include "engine/audio/ZSound.h"
#include "engine/controllers/ZProgressBar.h"
#include "engine/platform/ZPlatformMessage.h"
#include "engine/platform/audio/ISoundDevice.h"
#include "engine/ui/ZDialogGameState.h"
#include "game/dive/ZInGame.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/dive/crew/ZInventoryScreen.h"
#include "game/screens/ZGameEndOfLevel.h"
#include "game/screens/ZGameStoryScreen.h"
#include "game/screens/ZScreenSettings.h"
#include "game/shell/ZGameMainMenu.h"
#include "game/shell/ZGameSettingsMenu.h"
#include "game/shell/ZInGameMenu.h"
#include "tests/shell/MixerShellTest.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ShellTestSupport.h"

using namespace shelltest;

namespace
{
constexpr uint32_t kEscape = 1;

class FocusSoundTest : public MixerShellTest
{
};
} // namespace

TEST_F(FocusSoundTest, TheChartsSeaComesBackAfterTheFocusReturns)
{
    engine->MountResources();
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    ZGameState* map = quorvane->GetMapScreen();
    ASSERT_NE(map, nullptr);
    ZGame::GotoState(map);
    Run(40);
    ASSERT_EQ(Top(), map);
    ZSound* ocean = ZSound::Find("ocean");
    ASSERT_NE(ocean, nullptr);
    ASSERT_TRUE(ocean->IsPlaying());
    ASSERT_GT(Loudest(), 0);

    // Away: silence, however many frames the game runs meanwhile.
    Focus(false);
    Run(5);
    EXPECT_EQ(Loudest(), 0);
    Focus(true);
    Run(2);
    EXPECT_TRUE(ocean->IsPlaying()) << "the sea stayed silent after the focus came back";
    EXPECT_GT(Loudest(), 0);
}

TEST_F(FocusSoundTest, TheDivesMusicStaysSilentUnderThePauseMenuThroughAFocusChange)
{
    ZInGame* dive = StartDive();
    ASSERT_NE(dive, nullptr);
    // The board's theme music, through the game's own play-list start.
    if (!sound->IsMusicOn())
        quorvane->PlayPlayList(quorvane->GetThemePlayList(0));
    ASSERT_TRUE(sound->IsMusicOn());
    ASSERT_TRUE(AwaitMusic());

    // Escape opens the pause menu, which holds the music.
    Key(kEscape, 27);
    Frames(20);
    ZInGameMenu* menu = quorvane->GetInGameMenu();
    ASSERT_EQ(Top(), State(menu));
    EXPECT_FALSE(MusicSounds());

    Focus(false);
    Frames(5);
    Focus(true);
    Frames(5);
    EXPECT_FALSE(MusicSounds()) << "the focus brought the music back under the pause menu";

    // The menu closed, the music plays again, and it survives a second focus change.
    Key(kEscape, 27);
    Frames(20);
    ASSERT_EQ(Top(), State(dive));
    EXPECT_TRUE(MusicSounds());
    Focus(false);
    Frames(5);
    EXPECT_FALSE(MusicSounds());
    Focus(true);
    Frames(5);
    EXPECT_TRUE(MusicSounds());
}

TEST_F(FocusSoundTest, TheSettingsOpenedFromThePauseMenuKeepTheDiveHeldAndItsMusicSilent)
{
    ZInGame* dive = StartDive();
    ASSERT_NE(dive, nullptr);
    if (!sound->IsMusicOn())
        quorvane->PlayPlayList(quorvane->GetThemePlayList(0));
    Key(kEscape, 27);
    ZInGameMenu* menu = quorvane->GetInGameMenu();
    ASSERT_TRUE(RunUntilTop(State(menu), 60));
    Frames(20);
    // The settings open over the pause menu, which stays beneath with the dive held.
    ClickOn(menu->GetRoot()->FindNodeAnywhere("button_settings"));
    ZGameState* settings = State(quorvane->GetSettingsMenu());
    ASSERT_TRUE(RunUntilTop(settings, 60));
    Frames(20);
    EXPECT_TRUE(dive->IsPaused());
    const double held = dive->GetAirRemaining();
    Frames(100);
    EXPECT_EQ(dive->GetAirRemaining(), held);
    EXPECT_FALSE(MusicSounds()) << "the music came back over the pause menu";
    // Escape closes the settings, then the pause menu: the dive and its music go on.
    Key(kEscape, 27);
    ASSERT_TRUE(RunUntilTop(State(menu), 60));
    Frames(20);
    EXPECT_FALSE(MusicSounds());
    Key(kEscape, 27);
    ASSERT_TRUE(RunUntilTop(State(dive), 60));
    Frames(20);
    EXPECT_FALSE(dive->IsPaused());
    EXPECT_TRUE(MusicSounds());
    Frames(50);
    EXPECT_LT(dive->GetAirRemaining(), held);
}

// ---------------------------------------------------------------------------------------------
// The screens a player waits on

namespace
{
// The screens a player waits on, with the music of the screen before them, each measured on
// the mix with the sound effects turned down: only the music is heard.
class WaitingScreenSoundTest : public FocusSoundTest
{
protected:
    void SetUp() override
    {
        FocusSoundTest::SetUp();
        MusicOnly();
    }
    // A dive on the test board with its theme's music.
    ZInGame* DiveWithMusic()
    {
        ZInGame* dive = StartDive();
        if (!dive)
            return nullptr;
        if (!sound->IsMusicOn())
            quorvane->PlayPlayList(quorvane->GetThemePlayList(0));
        AwaitMusic();
        Run(20);
        return HeardOnceCaughtUp() ? dive : nullptr;
    }
};
} // namespace

TEST_F(WaitingScreenSoundTest, TheDivesMusicGoesOnUnderTheGameOverDialog)
{
    ZInGame* dive = DiveWithMusic();
    ASSERT_NE(dive, nullptr);
    dive->GetAirTimer()->SetDuration(1.0);
    dive->GetAirTimer()->Restart();
    ZGameState* gameOver = State(quorvane->GetGameOverDialog());
    for (int i = 0; i < 400 && Top() != gameOver; ++i)
        Run(1);
    ASSERT_EQ(Top(), gameOver);
    EXPECT_EQ(SilentSeconds(gameOver, 90), 0) << "seconds of silence in a minute and a half";
}

TEST_F(WaitingScreenSoundTest, TheEndOfLevelBringsTheDivesMusicBackOnceItsCountIsOver)
{
    ZInGame* dive = DiveWithMusic();
    ASSERT_NE(dive, nullptr);
    dive->BeginEndDive();
    ZGameEndOfLevel* end = quorvane->GetEndOfLevel();
    for (int i = 0; i < 2000 && end->GetStep() != ZGameEndOfLevel::kStepDone; ++i)
        Run(1);
    ASSERT_EQ(Top(), State(end));
    ASSERT_EQ(end->GetStep(), ZGameEndOfLevel::kStepDone);
    // The music comes back up over a second, then plays for as long as the results stand.
    Run(60);
    EXPECT_EQ(SilentSeconds(State(end), 90), 0) << "seconds of silence in a minute and a half";
}

TEST_F(WaitingScreenSoundTest, TheCrewScreenAfterTheOpeningStoryLetsTheStorysMusicGoOn)
{
    MakePlayer("Ann");
    StartGame();
    ZGameState* menu = State(quorvane->GetMainMenu());
    for (int i = 0; i < 400 && Top() != menu; ++i)
        Run(1);
    ASSERT_EQ(Top(), menu);
    Run(30);
    ClickOn(menu->GetRoot()->FindNodeAnywhere("play_game_button"));
    ZGameStoryScreen* story = quorvane->GetStoryScreen();
    for (int i = 0; i < 600 && Top() != State(story); ++i)
        Run(1);
    ASSERT_EQ(Top(), State(story));
    Run(100);
    ASSERT_TRUE(AwaitMusic()) << "the story plays its music";
    // Skipped to the last page, which leaves for the crew screen.
    ClickOn(story->GetSkipButton());
    Run(60);
    ClickOn(story->GetNextButton());
    ZCharacterScreen* crew = quorvane->GetCharacterScreen();
    for (int i = 0; i < 300 && Top() != State(crew); ++i)
        Run(1);
    ASSERT_EQ(Top(), State(crew));
    Run(60);
    EXPECT_EQ(SilentSeconds(State(crew), 60), 0) << "seconds of silence in a minute";
}

// The equipment screen opened with the chart's belt button: the chart fades the music out under
// its sea, and the equipment screen brings music back for as long as the player stays, whether a
// track played before the chart (the opening story's) or nothing has played yet in the run.
namespace
{
class EquipmentScreenSoundTest : public WaitingScreenSoundTest, public ::testing::WithParamInterface<bool>
{
};
} // namespace

TEST_P(EquipmentScreenSoundTest, TheEquipmentScreenOpenedFromTheChartPlaysMusic)
{
    const bool afterTheStory = GetParam();
    MakePlayer("Ann");
    StartGame();
    ZGameState* menu = State(quorvane->GetMainMenu());
    for (int i = 0; i < 400 && Top() != menu; ++i)
        Run(1);
    ASSERT_EQ(Top(), menu);
    Run(30);
    ZGameState* map = quorvane->GetMapScreen();
    if (afterTheStory)
    {
        ClickOn(menu->GetRoot()->FindNodeAnywhere("play_game_button"));
        ASSERT_TRUE(PassToTheChart());
    }
    else
    {
        ZGame::GotoState(map);
    }
    for (int i = 0; i < 200 && Top() != map; ++i)
        Run(1);
    ASSERT_EQ(Top(), map);
    // The chart's own fade-out has ended: only its sea is left, which is not heard here.
    Run(150);
    ASSERT_FALSE(MusicSounds() && Loudest() > 0) << "the chart kept the music";

    ScopedSetting equip(g_profileEquipButton, true);
    ZNode* belt = map->GetRoot()->FindNodeAnywhere("button_inventory");
    ASSERT_NE(belt, nullptr);
    ASSERT_FALSE(belt->IsHidden());
    ClickOn(belt);
    ZGameState* equipment = State(quorvane->GetInventoryScreen());
    for (int i = 0; i < 200 && Top() != equipment; ++i)
        Run(1);
    ASSERT_EQ(Top(), equipment);
    EXPECT_EQ(SilentSeconds(equipment, 20), 0) << "seconds of silence in twenty";
}

INSTANTIATE_TEST_SUITE_P(AfterTheStoryOrNothing, EquipmentScreenSoundTest, ::testing::Bool());
