// The dive on the real game object with the real audio layer (its mixer pumped by the test): the
// dive's music heard a few seconds into play, the pause menu opened by its button and by Escape
// holding the dive and the music, a second dive played after the first was left through the pause
// menu, the first level's screens heard one after the other (the story's music, the dive's, the
// chart's sea), and the end of level cashing each artifact with the dive's artifact flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

#include "engine/audio/IAudio.h"
#include "engine/audio/ZAudioDirectSound.h"
#include "engine/core/ZNameId.h"
#include "engine/platform/audio/ISoundDevice.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/ui/ZDialogGameState.h"
#include "game/dive/ZInGame.h"
#include "game/dive/board/ZBoard.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/dive/hud/ZCompletionBar.h"
#include "game/dive/hud/ZLevelIndicator.h"
#include "game/dive/hud/ZTreasureInterpolateController.h"
#include "game/screens/ZGameEndOfLevel.h"
#include "game/screens/ZGameStoryScreen.h"
#include "game/screens/map/ZMapScreen.h"
#include "game/shell/ZGameMainMenu.h"
#include "game/shell/ZInGameMenu.h"
#include "tests/support/ShellTestSupport.h"

namespace
{
constexpr uint32_t kEscape = 1;
constexpr double kStep = 0.02;
constexpr uint32_t kRate = 44100;

class InGameOnTheGame : public shelltest::ShellTest
{
protected:
    void SetUp() override
    {
        // The game's synthesised sounds and music, as the game folder holds them.
        table.AddMount("audio", (std::string(QV_BINARY_DIR) + "/home/media/quorvane/audio").c_str());
        ShellTest::SetUp();
        if (HasFatalFailure())
            return;
        oldMusicVolume = g_audioVolumeMusic.GetValue();
        g_audioVolumeMusic.SetValue(1.0f);
        plat::SetSoundDeviceMode(plat::SoundDeviceMode::Manual);
        real = new ZAudioDirectSound();
        ASSERT_EQ(real->Init(), 0);
        ASSERT_TRUE(real->GetDevice()->IsManual());
        // The recording audio of the shell fixture gives way to the real layer.
        IAudio* log = engine->GetAudio();
        engine->SetAudio(real);
        delete log;
        audio = nullptr;
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        plat::SetSoundDeviceMode(plat::SoundDeviceMode::Output);
        g_audioVolumeMusic.SetValue(oldMusicVolume);
    }

    // Frames of the game with the audio's own update and the mixer's output for each frame's time;
    // the music thread gets its turn now and then, as it would on its own clock.
    void Play(int frames)
    {
        const uint32_t perFrame = uint32_t(kRate * kStep);
        std::vector<int16_t> part(size_t(perFrame) * 2);
        for (int i = 0; i < frames; ++i)
        {
            Frames(1, kStep);
            real->Update();
            real->GetDevice()->Render(part.data(), perFrame);
            output.insert(output.end(), part.begin(), part.end());
            if (i % 10 == 9)
                WaitForMusicThread();
        }
    }
    void PlaySeconds(double seconds) { Play(int(std::lround(seconds / kStep))); }
    void WaitForMusicThread()
    {
        ZAudioThread& thread = real->GetMusicThread();
        if (!thread.IsRunning())
            return;
        const uint32_t start = thread.GetStepCount();
        // Two steps take a few hundredths of a second; a minute only tells a stalled thread from
        // a busy machine.
        for (int i = 0; i < 12000 && thread.GetStepCount() < start + 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The loudness (RMS of both channels) of the output's last `seconds`.
    double LastRms(double seconds) const
    {
        const size_t samples = std::min(output.size(), size_t(seconds * kRate) * 2);
        double sum = 0.0;
        for (size_t i = output.size() - samples; i < output.size(); ++i)
            sum += double(output[i]) * double(output[i]);
        return samples ? std::sqrt(sum / double(samples)) : 0.0;
    }
    bool MusicOf(const char* list)
    {
        return real->IsMusicOn() && real->GetPlayListCopy().GetListId() == ZNameId(list).Value();
    }
    // Runs the dive until it plays, then `seconds` of play.
    // The sand test board started by a player, up to its first frame on top.
    ZInGame* StartSandDive()
    {
        g_zelkBoard.SetValue("sand_01");
        MakePlayer("Ann");
        StartGame();
        auto* dive = static_cast<ZInGame*>(quorvane->GetInGame());
        return RunUntilTop(dive, 400) ? dive : nullptr;
    }
    void PlayInto(ZInGame* dive, double seconds)
    {
        for (int i = 0; i < 400 && !dive->IsPlaying(); ++i)
            Play(1);
        ASSERT_TRUE(dive->IsPlaying());
        PlaySeconds(seconds);
    }
    void ClickButton(ZGameState* state, const char* name)
    {
        ZNode* button = state->GetRoot()->FindNodeAnywhere(name);
        ASSERT_NE(button, nullptr) << name;
        ClickOn(button);
    }

    // Into the first level's dive as the campaign leads there: a new game's story (its question
    // answered yes) and crew screen (left by its continue button), then the chart and the first
    // level's card; the loudness of each screen passed is noted.
    void WalkIntoTheFirstDive(ZInGame* dive)
    {
        ZGameState* card = quorvane->GetLevelPreview();
        for (int step = 0; step < 60 && Top() != dive; ++step)
        {
            ZGameState* top = Top();
            PlaySeconds(1.0);
            heard.push_back(
                {top, LastRms(0.5), real->IsMusicOn() ? real->GetPlayListCopy().GetListId() : 0u});
            if (top == State(quorvane->GetStoryScreen()))
            {
                ZNode* yes = top->GetRoot()->FindNode("button_yes");
                if (yes && !yes->IsHidden() && yes->IsActive())
                    ClickOn(yes);
                else
                    ClickButton(top, "button_next");
            }
            else if (top == State(quorvane->GetCharacterScreen()))
            {
                ClickButton(top, "button_continue");
            }
            else if (top == quorvane->GetMapScreen())
            {
                PlaySeconds(1.0);
                static_cast<ZMapScreen*>(quorvane->GetMapScreen())->OpenPreview(0);
                ASSERT_TRUE(RunUntilTop(card, 100));
            }
            else if (top == card)
            {
                ClickButton(card, "button_play");
            }
        }
        ASSERT_EQ(Top(), static_cast<ZGameState*>(dive)) << "on " << Top()->GetName();
    }

    struct Heard
    {
        ZGameState* screen;
        double rms;
        uint32_t list; // the play list that plays, 0 for none
    };
    std::vector<Heard> heard;
    ZAudioDirectSound* real = nullptr;
    std::vector<int16_t> output;
    float oldMusicVolume = 1.0f;
};
} // namespace

TEST_F(InGameOnTheGame, TheDivesMusicIsHeardThreeSecondsIntoPlay)
{
    ZInGame* dive = StartSandDive();
    ASSERT_NE(dive, nullptr);
    PlayInto(dive, 3.0);
    // The level-start chime has long faded: what sounds now is the sand's music.
    EXPECT_TRUE(dive->IsMusicStarted());
    EXPECT_TRUE(MusicOf("sand_tracks"));
    EXPECT_GT(LastRms(1.0), 300.0) << "a silent dive";
    // And it goes on.
    PlaySeconds(6.0);
    EXPECT_GT(LastRms(1.0), 300.0) << "the music stopped";
}

TEST_F(InGameOnTheGame, ThePauseMenuOpensByItsButtonAndByEscapeAndHoldsTheDive)
{
    ZInGame* dive = StartSandDive();
    ASSERT_NE(dive, nullptr);
    PlayInto(dive, 3.0);
    ZGameState* menu = State(quorvane->GetInGameMenu());
    ASSERT_NE(dive->GetLevelIndicator(), nullptr);
    ZButton2D* menuButton = dive->GetLevelIndicator()->GetMenuButton();
    ASSERT_NE(menuButton, nullptr);
    for (bool byEscape : {false, true})
    {
        const char* how = byEscape ? "Escape" : "the menu button";
        if (byEscape)
            Key(kEscape);
        else
            ClickOn(menuButton);
        ASSERT_TRUE(RunUntilTop(menu, 100)) << how;
        EXPECT_TRUE(dive->IsPaused()) << how;
        const double air = dive->GetAirRemaining();
        PlaySeconds(2.0);
        EXPECT_DOUBLE_EQ(dive->GetAirRemaining(), air) << "the air runs under the menu opened by " << how;
        EXPECT_LT(LastRms(1.0), 50.0) << "the music plays on under the menu opened by " << how;
        ClickButton(menu, "button_resume");
        ASSERT_TRUE(RunUntilTop(dive, 100)) << how;
        PlaySeconds(2.0);
        EXPECT_FALSE(dive->IsPaused()) << how;
        EXPECT_LT(dive->GetAirRemaining(), air - 1.0) << "the air is held after the menu opened by " << how;
        EXPECT_GT(LastRms(1.0), 300.0) << "no music after the menu opened by " << how;
    }
}

TEST_F(InGameOnTheGame, ASecondDivePlaysAfterTheFirstWasLeftThroughThePauseMenu)
{
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    auto* dive = static_cast<ZInGame*>(quorvane->GetInGame());
    quorvane->GetMainMenu()->StartPlay(false);
    for (int round = 0; round < 2; ++round)
    {
        // Over the chart and the first level's card into its dive.
        WalkIntoTheFirstDive(dive);
        if (HasFatalFailure())
            return;
        PlayInto(dive, 3.0);
        // The dive plays: its air runs, the board takes the pointer, the music sounds.
        const double air = dive->GetAirRemaining();
        PlaySeconds(1.0);
        EXPECT_LT(dive->GetAirRemaining(), air) << "dive " << round + 1;
        ZBoard* board = ZBoard::PeekInstance();
        ASSERT_NE(board, nullptr);
        EXPECT_TRUE(board->acceptsInput()) << "dive " << round + 1;
        EXPECT_FALSE(pointer->IsLocked()) << "dive " << round + 1;
        EXPECT_FALSE(board->gridTiles().empty()) << "dive " << round + 1;
        EXPECT_TRUE(MusicOf("sand_tracks")) << "dive " << round + 1;
        EXPECT_GT(LastRms(1.0), 300.0) << "dive " << round + 1;
        // Left through the pause menu: main menu, and yes.
        ClickOn(dive->GetLevelIndicator()->GetMenuButton());
        ASSERT_TRUE(RunUntilTop(State(quorvane->GetInGameMenu()), 100));
        ClickButton(State(quorvane->GetInGameMenu()), "button_mainmenu");
        ASSERT_TRUE(RunUntilTop(State(quorvane->GetOkCancelDialog()), 100)) << Top()->GetName();
        ClickButton(State(quorvane->GetOkCancelDialog()), "button_ok");
        // Leaving goes back to the campaign, which shows the chart.
        ASSERT_TRUE(RunUntilTop(quorvane->GetMapScreen(), 600))
            << "dive " << round + 1 << ", on " << Top()->GetName();
        const auto& stack = quorvane->GetStack();
        EXPECT_EQ(std::count(stack.begin(), stack.end(), static_cast<ZGameState*>(dive)), 0)
            << "dive " << round + 1;
        Frames(20);
    }
}

TEST_F(InGameOnTheGame, EveryScreenOfTheFirstLevelSoundsAsItShould)
{
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    auto* dive = static_cast<ZInGame*>(quorvane->GetInGame());
    quorvane->GetMainMenu()->StartPlay(false);
    WalkIntoTheFirstDive(dive);
    if (HasFatalFailure())
        return;
    // The story reads over its own music, up to the question's yes and after it.
    bool story = false;
    for (const Heard& h : heard)
    {
        if (h.screen != State(quorvane->GetStoryScreen()))
            continue;
        story = true;
        EXPECT_EQ(h.list, ZNameId("story_lowkey").Value());
        EXPECT_GT(h.rms, 300.0) << "a silent story page";
    }
    EXPECT_TRUE(story);
    // The crew screen after it has no music of its own: the story's goes on.
    bool crew = false;
    for (const Heard& h : heard)
    {
        if (h.screen != State(quorvane->GetCharacterScreen()))
            continue;
        crew = true;
        EXPECT_EQ(h.list, ZNameId("story_lowkey").Value());
        EXPECT_GT(h.rms, 300.0) << "a silent crew screen";
    }
    EXPECT_TRUE(crew);
    // The dive's music, every second of play.
    PlayInto(dive, 1.0);
    for (int second = 0; second < 8; ++second)
    {
        PlaySeconds(1.0);
        EXPECT_TRUE(MusicOf("sand_tracks")) << second;
        EXPECT_GT(LastRms(1.0), 300.0) << "second " << second + 1 << " of play";
    }
    // The end of level counts over its own sounds, and the chart has its sea at once.
    dive->BeginEndDive();
    ZGameEndOfLevel* end = quorvane->GetEndOfLevel();
    ASSERT_TRUE(RunUntilTop(end, 300));
    for (int i = 0; i < 60 && end->GetStep() < ZGameEndOfLevel::kStepDone; ++i)
        PlaySeconds(0.5);
    ASSERT_EQ(end->GetStep(), ZGameEndOfLevel::kStepDone);
    ClickOn(end->GetContinueButton());
    ASSERT_TRUE(RunUntilTop(quorvane->GetMapScreen(), 600)) << Top()->GetName();
    for (int second = 0; second < 8; ++second)
    {
        PlaySeconds(1.0);
        EXPECT_GT(LastRms(1.0), 100.0) << "second " << second + 1 << " on the chart";
    }
}

TEST_F(InGameOnTheGame, TheEndOfLevelCashesEachArtifactWithItsOwnFlight)
{
    ZInGame* dive = StartSandDive();
    ASSERT_NE(dive, nullptr);
    PlayInto(dive, 1.0);
    ZCompletionBar* bar = ZCompletionBar::PeekInstance();
    ASSERT_NE(bar, nullptr);
    ZTextureResource* crown = ZTexture::FindOrLoad("resources:artifact_c.png", 0, 1);
    bar->FillSlot('C', crown);
    bar->FillSlot('C', crown);
    PlaySeconds(2.0);
    ASSERT_EQ(bar->GetFilledCount(), 2);
    dive->BeginEndDive();
    ZGameEndOfLevel* end = quorvane->GetEndOfLevel();
    ASSERT_TRUE(RunUntilTop(end, 300));
    // Each artifact leaves its slot at the bar's size and lands at full size.
    struct Flight
    {
        float first = -1.0f;
        float last = -1.0f;
    };
    std::map<ZArtifactToCash*, Flight> flights;
    for (int i = 0; i < 1500 && end->GetStep() <= ZGameEndOfLevel::kStepArtifacts; ++i)
    {
        Frames(1);
        std::vector<ZNode*> nodes{end->GetRoot()};
        while (!nodes.empty())
        {
            ZNode* node = nodes.back();
            nodes.pop_back();
            for (ZNode* child = node->GetFirstChild(); child; child = child->GetNextSibling())
                nodes.push_back(child);
            auto* flight = ZEntityCast<ZArtifactToCash>(node);
            if (!flight || !flight->GetSprite() || node->TestFlags(kNodePendingDelete))
                continue;
            Flight& seen = flights[flight];
            const V3 row = flight->GetSprite()->Orientation().GetRow(0);
            const float scale = std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z);
            if (seen.first < 0.0f)
                seen.first = scale;
            seen.last = scale;
        }
    }
    ASSERT_GT(end->GetStep(), ZGameEndOfLevel::kStepArtifacts);
    ASSERT_EQ(flights.size(), 2u);
    for (const auto& [flight, seen] : flights)
    {
        EXPECT_NEAR(seen.first, ZCompletionBar::kSlotScale, 0.1f);
        EXPECT_NEAR(seen.last, 1.0f, 0.05f);
    }
}
