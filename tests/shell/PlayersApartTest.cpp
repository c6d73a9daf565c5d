// Two players on one machine, on the real game object with the game's own campaign: the one who
// started the game has played far, the other is new. The new player starts with nothing unlocked,
// and after each has played a dive both keep their own values. Leaving a dive through the pause
// menu writes its usage record.
#include <gtest/gtest.h>
#include <memory>

#include <iterator>
#include <string>

#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZStatsLog.h"
#include "engine/core/ZPropertyManager.h"
#include "engine/import/ZStoryXMLImport.h"
#include "engine/ui/ZDialogGameState.h"
#include "game/dive/ZInGame.h"
#include "game/dive/campaign/ZLevelControl.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/screens/ZGameStoryScreen.h"
#include "game/screens/ZLevelPreview.h"
#include "game/screens/map/ZMapScreen.h"
#include "game/shell/ZGameMainMenu.h"
#include "game/shell/ZInGameMenu.h"
#include "tests/support/DisplayTestSupport.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ShellTestSupport.h"

using namespace shelltest;

namespace
{
// What the campaign unlocks along the way.
const char* const kUnlocks[] = {"profile.rotation", "profile.crewsize", "profile.amulet",
                                "profile.shoplevel"};

class PlayersApartTest : public ShellTest
{
protected:
    void TearDown() override
    {
        ZStatsLog::DestroyInstance();
        g_engineStats.Reset(false);
        ShellTest::TearDown();
    }
    static std::string Value(const char* name)
    {
        ZProperty* setting = ZPropertyManager::GetInstance()->Find(name);
        return setting ? setting->ToText() : std::string("<none>");
    }
    static std::string Default(const char* name)
    {
        ZProperty* setting = ZPropertyManager::GetInstance()->Find(name);
        return setting ? setting->DefaultToText() : std::string("<none>");
    }
    // From the main menu through the chart, the story pages and the crew screen into the next dive.
    void PlayToTheNextDive()
    {
        quorvane->GetMainMenu()->StartPlay(false);
        ZGameStoryScreen* story = quorvane->GetStoryScreen();
        ZCharacterScreen* crew = quorvane->GetCharacterScreen();
        for (int i = 0; i < 120 && Top() != quorvane->GetInGame(); ++i)
        {
            if (story && Top() == State(story) && story->GetCurrentPage() && !story->IsInTransition())
            {
                ZButton2D* button =
                    story->GetCurrentPage()->question ? story->GetYesButton() : story->GetNextButton();
                ASSERT_NE(button, nullptr);
                ClickOn(button);
            }
            else if (Top() == quorvane->GetMapScreen())
                static_cast<ZMapScreen*>(quorvane->GetMapScreen())
                    ->OpenPreview(ZLevelControl::GetInstance()->GetFurthestLevelIndex());
            else if (Top() == quorvane->GetLevelPreview())
            {
                auto* card = static_cast<ZLevelPreview*>(quorvane->GetLevelPreview());
                card->OnClicked(ZEntityCast<ZButton2D>(card->GetRoot()->FindNode("button_play")));
            }
            else if (crew && Top() == State(crew) && crew->GetContinueButton())
                ClickOn(crew->GetContinueButton());
            Frames(10);
        }
        ASSERT_EQ(Top(), quorvane->GetInGame());
        Frames(200);
    }
    // Escape, "To the chart", yes: back on the chart; then to the main menu.
    void LeaveTheDive()
    {
        Key(1, 27);
        ZInGameMenu* pause = quorvane->GetInGameMenu();
        ASSERT_TRUE(RunUntilTop(pause, 200));
        Frames(30);
        ClickOn(pause->GetMainMenuButton());
        ZDialogGameState* question = quorvane->GetOkCancelDialog();
        ASSERT_TRUE(RunUntilTop(question, 200));
        Frames(30);
        ASSERT_NE(question->GetDialog(), nullptr);
        ClickOn(question->GetDialog()->GetAcceptButton());
        Frames(120);
        ASSERT_NE(Top(), quorvane->GetInGame());
        quorvane->ClearStates(quorvane->GetMainMenu());
        Frames(60);
    }
    // The game object ends and a new one starts in the same process, as the program never does:
    // the dive's singletons (the board and the pictures it holds) outlive the first one and are
    // taken over by the second, which the leak checker cannot tell from a leak.
    std::unique_ptr<qvtest::LeakCheckPause> m_restartPause = std::make_unique<qvtest::LeakCheckPause>();
};
} // namespace

TEST_F(PlayersApartTest, ANewPlayerStartsWithNothingUnlockedAndEachKeepsTheirOwn)
{
    // Ann has played far: the campaign put her at the first point where the rotation is hers.
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    ZLevelControl* campaign = ZLevelControl::GetInstance();
    const auto& entries = campaign->GetEntries();
    int far = -1;
    for (size_t i = 0; i < entries.size() && far < 0; ++i)
    {
        const std::string* rotation = entries[i]->FindAssignment("profile.rotation");
        const std::string* crew = entries[i]->FindAssignment("profile.crewsize");
        if (rotation && *rotation == "true" && crew && *crew != Default("profile.crewsize"))
            far = int(i);
    }
    ASSERT_GT(far, 0);
    campaign->SetEntryIndex(far);
    campaign->ApplyCurrentSettings();
    ASSERT_EQ(ZProfileManager::GetInstance()->SaveProfile(), 0);

    // Ann starts the game again.
    RestartGame();
    ZProfileManager* profiles = ZProfileManager::GetInstance();
    ASSERT_EQ(profiles->GetCurrentIndex(), 0);
    campaign = ZLevelControl::GetInstance();
    ASSERT_EQ(campaign->GetEntryIndex(), far);
    std::string annValues[std::size(kUnlocks)];
    for (size_t i = 0; i < std::size(kUnlocks); ++i)
        annValues[i] = Value(kUnlocks[i]);
    EXPECT_EQ(Value("profile.rotation"), "true");

    // Bo is new: nothing unlocked.
    ASSERT_TRUE(profiles->NewProfile("Bo"));
    EXPECT_EQ(campaign->GetEntryIndex(), -1);
    for (const char* name : kUnlocks)
        EXPECT_EQ(Value(name), Default(name)) << name;

    // Bo plays his first dive and leaves it through the pause menu; the dive left is recorded.
    ScopedSetting engineStats(g_engineStats, true);
    const std::string statsPath = home + "/stats.txt";
    auto* stats = new ZStatsLog(statsPath.c_str(), nullptr);
    PlayToTheNextDive();
    LeaveTheDive();
    int aborts = 0;
    for (const SStatsRecord& record : stats->GetQueuedRecords())
        aborts += record.name == "level-abort";
    EXPECT_EQ(aborts, 1);
    for (const char* name : kUnlocks)
        EXPECT_EQ(Value(name), Default(name)) << name;

    // Ann comes back with what she had, plays her next dive and leaves it.
    profiles->SelectProfile(0, nullptr, true);
    for (size_t i = 0; i < std::size(kUnlocks); ++i)
        EXPECT_EQ(Value(kUnlocks[i]), annValues[i]) << kUnlocks[i];
    PlayToTheNextDive();
    LeaveTheDive();
    // Her dive may have taken her on to more; what she had unlocked stays unlocked.
    for (size_t i = 0; i < std::size(kUnlocks); ++i)
    {
        if (annValues[i] != Default(kUnlocks[i]))
        {
            EXPECT_NE(Value(kUnlocks[i]), Default(kUnlocks[i])) << kUnlocks[i];
        }
        annValues[i] = Value(kUnlocks[i]);
    }
    ASSERT_EQ(profiles->SaveProfile(), 0);

    // Each keeps their own, from their saved files too.
    RestartGame();
    profiles = ZProfileManager::GetInstance();
    profiles->SelectProfile(1, nullptr, true);
    for (const char* name : kUnlocks)
        EXPECT_EQ(Value(name), Default(name)) << name;
    profiles->SelectProfile(0, nullptr, true);
    for (size_t i = 0; i < std::size(kUnlocks); ++i)
        EXPECT_EQ(Value(kUnlocks[i]), annValues[i]) << kUnlocks[i];
}
