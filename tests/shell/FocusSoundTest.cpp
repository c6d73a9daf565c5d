// The game's sound around a focus change, on the real audio layer (the device on the manual pump,
// so the test takes the mixed samples itself): the chart's looping sea comes back when the window
// has its focus again, and the dive's music stays silent under the pause menu until the menu
// closes, whatever the focus does meanwhile. And the screens a player waits on that have no music
// of their own (the game-over dialog, the end of level once counted, the crew screen, the
// equipment screen) let the track before them go on for as long as the player stays; the dive's
// track goes on after the end of level's count from where it stood.
#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/ZEngineSettings.h"
#include "engine/audio/ZAudioBase.h"
#include "engine/audio/ZAudioDirectSound.h"
#include "engine/audio/ZSound.h"
#include "engine/controllers/ZProgressBar.h"
#include "engine/platform/ZPlatformMessage.h"
#include "engine/platform/audio/ISoundDevice.h"
#include "engine/resource/ZResourcePath.h"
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
    // The music plays before the pause: its track is read and decoded on the clock, which the
    // optimised build's frames outrun.
    ASSERT_TRUE(sound->IsMusicOn());
    ASSERT_TRUE(AwaitMusic());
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

namespace
{
// The track as vorbisfile alone decodes it: interleaved 16-bit samples.
std::vector<int16_t> StraightDecode(const std::string& path)
{
    std::vector<int16_t> out;
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0)
        return out;
    char buffer[8192];
    int section = 0;
    long got = 0;
    while ((got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section)) > 0)
    {
        const size_t at = out.size();
        out.resize(at + size_t(got) / 2);
        std::memcpy(out.data() + at, buffer, size_t(got) & ~size_t(1));
    }
    ov_clear(&file);
    return out;
}

// The frame of `track` (stereo) where the stretch `heard` of the mix begins, the mixer's
// rounding aside; -1 when it is nowhere in the track.
int64_t FindInTrack(const std::vector<int16_t>& track, const std::vector<int16_t>& heard)
{
    if (heard.empty() || track.size() < heard.size())
        return -1;
    for (size_t at = 0; at + heard.size() <= track.size(); at += 2)
    {
        size_t i = 0;
        while (i < heard.size() && std::abs(int(track[at + i]) - int(heard[i])) <= 2)
            ++i;
        if (i == heard.size())
            return int64_t(at / 2);
    }
    return -1;
}
} // namespace

// A won dive's end of level holds the dive's track while it counts, and lets it go on afterwards
// from the sample after the last one heard: the track does not start again, nor skip.
TEST_F(WaitingScreenSoundTest, AfterTheEndOfLevelsCountTheDivesTrackGoesOnWhereItStood)
{
    ZInGame* dive = DiveWithMusic();
    ASSERT_NE(dive, nullptr);
    // At full volume the mix is the track's own samples.
    ScopedSetting full(g_audioVolumeMusic, 1.0f);
    const ZPlayListData playing = sound->GetPlayListCopy();
    ASSERT_NE(playing.CurrentTrack(), nullptr);
    const std::string name = playing.CurrentTrack();
    const std::vector<int16_t> track = StraightDecode(ZResourcePath(name.c_str()).GetResolvedPath());
    ASSERT_GT(track.size(), size_t(44100 * 2 * 6)) << name;
    // The ring filled ahead, as a player's mix on the same clock would find it.
    const auto caughtUp = [this]
    {
        ZAudioThread& thread = sound->GetMusicThread();
        const uint32_t start = thread.GetStepCount();
        for (int i = 0; i < 400 && thread.GetStepCount() < start + 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    // Two seconds of the dive, a tenth of the mix at a time, then the last tenth before the win.
    for (int i = 0; i < 20; ++i)
    {
        Run(5);
        caughtUp();
        std::vector<int16_t> skip(4410 * 2);
        sound->GetDevice()->Render(skip.data(), 4410);
    }
    caughtUp();
    std::vector<int16_t> before(4410 * 2);
    sound->GetDevice()->Render(before.data(), 4410);
    const int64_t last = FindInTrack(track, before);
    ASSERT_GE(last, int64_t(44100)) << "the dive's music is not its track's samples";

    dive->BeginEndDive();
    ZGameEndOfLevel* end = quorvane->GetEndOfLevel();
    for (int i = 0; i < 2000 && end->GetStep() != ZGameEndOfLevel::kStepDone; ++i)
        Run(1);
    ASSERT_EQ(Top(), State(end));
    ASSERT_EQ(end->GetStep(), ZGameEndOfLevel::kStepDone);
    // The music comes back up, to its full level.
    for (int i = 0; i < 500 && sound->GetFadeInRemaining() >= 0.0f; ++i)
        Run(1);
    ASSERT_TRUE(AwaitMusic());
    caughtUp();
    std::vector<int16_t> after(4410 * 2);
    sound->GetDevice()->Render(after.data(), 4410);
    const int64_t next = FindInTrack(track, after);
    EXPECT_EQ(next, last + 4410) << "the track came back at frame " << next << " where it stood at "
                                 << last + 4410;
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
