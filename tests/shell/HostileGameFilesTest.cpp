// The real game on hostile game files, as a modder or a broken download leaves them: a campaign of
// thousands of stories the story file does not have, a campaign that waits on nothing, a story
// page far too long for its book, boards the dive cannot play or win. Each ends with the player on
// a screen they can go on from (the chart, the main menu, the next page), never before a black
// screen, and the log says why.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/ZPropertyManager.h"
#include "engine/fs/ZFile.h"
#include "engine/resource/ZStringTable.h"
#include "game/dive/campaign/ZLevelControl.h"
#include "game/shell/ZGameMainMenu.h"
#include "tests/support/ShellTestSupport.h"

using namespace shelltest;

namespace
{
class HostileGameFilesTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ZFile strings((std::string(QV_SOURCE_DIR) + "/data/localized/en/strings.xml").c_str(), FILE_READ);
        ASSERT_EQ(ZStringTable::GetInstance()->LoadXml(&strings), 0u);
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        ZStringTable::DestroyInstance();
    }
    // A player chooses Play on the main menu of a game started with the script in place.
    void PlayScript(const std::string& script)
    {
        Override("levelcontrol.xml", script);
        MakePlayer("Ann");
        StartGame();
        ZGameMainMenu* menu = quorvane->GetMainMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(RunUntilTop(State(menu), 400));
        Frames(30);
        ClickOn(menu->GetRoot()->FindNode("play_game_button"));
    }
};
} // namespace

// Thousands of story entries naming pages the story file lacks, then the chart: the chart comes up
// in a moment, with one log line for all of them, not one story a frame before a black screen.
TEST_F(HostileGameFilesTest, StoriesTheStoryFileLacksArePassedAtOnceWithOneLine)
{
    constexpr int kStories = 3000;
    std::string script = "<levelcontrol>";
    for (int i = 0; i < kStories; ++i)
        script += "<levelstate name=\"story\" story=\"no_such_page_" + std::to_string(i) + "\"/>";
    script += "<levelstate name=\"map\"/><level name=\"sand_01\"/></levelcontrol>";
    testing::internal::CaptureStderr();
    PlayScript(script);
    const bool chart = RunUntilTop(quorvane->GetCampaignScreen("map", 0), 300);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(chart) << Top()->GetName();
    EXPECT_NE(log.find("Campaign: 3000 stories with no page in the story file passed (entries 0 to 2999)"),
              std::string::npos)
        << log.substr(0, 2000);
    EXPECT_EQ(log.find("Story: no page \"no_such_page_"), std::string::npos) << log.substr(0, 2000);
    // Their flags are set as if they had been read.
    ZProperty* flag = ZPropertyManager::GetInstance()->Find("story.no_such_page_2999");
    ASSERT_NE(flag, nullptr);
    EXPECT_TRUE(flag->EqualsText("true"));
}

// A campaign that waits a day before anything shows: Escape brings the main menu back.
TEST_F(HostileGameFilesTest, EscapeLeavesTheCampaignsEmptyScreenForTheMainMenu)
{
    PlayScript("<levelcontrol><leveldelay time=\"86400\"/><level name=\"sand_01\"/></levelcontrol>");
    ZGameState* campaign = quorvane->GetCampaign();
    ASSERT_TRUE(RunUntilTop(campaign, 200)) << Top()->GetName();
    Frames(20);
    ASSERT_EQ(Top(), campaign);
    // The keyboard as the engine's input starts: on (the test's input starts off until a switch).
    input->SetKeyboardEnabled(true);
    Key(1, 27);
    EXPECT_TRUE(RunUntilTop(State(quorvane->GetMainMenu()), 200)) << Top()->GetName();
}
