// The real game on hostile game files, as a modder or a broken download leaves them: a campaign of
// thousands of stories the story file does not have, a campaign that waits on nothing, a story
// page far too long for its book, boards the dive cannot play or win, a campaign of thousands of
// levels, a chart with no level behind it. Each ends with the player on a screen they can go on
// from (the chart, the main menu, the next page), never before a black screen or a screen drawn
// without its pictures, and the log says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/ZPropertyManager.h"
#include "engine/fs/ZFile.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/ui/ZButton2D.h"
#include "game/dive/campaign/ZLevelControl.h"
#include "game/dive/model/ZToken.h"
#include "game/screens/map/ZMapScreen.h"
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

// A chart whose script holds no level: its dive button opens a card that says so, not one that
// blames a board file, and Dive! stays off.
TEST_F(HostileGameFilesTest, ACardWithNoLevelBehindItSaysTheScriptHoldsNone)
{
    testing::internal::CaptureStderr();
    PlayScript("<levelcontrol><levelstate name=\"map\"/></levelcontrol>");
    auto* map = ZMapScreen::PeekInstance();
    ZGameState* card = quorvane->GetLevelPreview();
    bool opened = false;
    std::vector<std::string> drawnTexts;
    if (map && RunUntilTop(State(map), 400))
    {
        Frames(30);
        ClickOn(map->GetContinueButton());
        opened = RunUntilTop(card, 200);
        Frames(30);
        DrawFrame();
        for (const std::string& entry : test::Log())
            if (entry.rfind("text ", 0) == 0)
                drawnTexts.push_back(entry.substr(5));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened) << Top()->GetName();
    auto* description = ZEntityCast<ZFontText>(card->GetRoot()->FindNodeAnywhere("description"));
    ASSERT_NE(description, nullptr);
    std::string shown = description->GetText();
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    ZStringTable* strings = ZStringTable::GetInstance();
    EXPECT_EQ(shown, strings->GetText("preview.nolevel"));
    EXPECT_NE(shown, "preview.nolevel") << "the string table has no such text";
    EXPECT_EQ(shown.find("board file"), std::string::npos) << shown;
    EXPECT_NE(std::find(drawnTexts.begin(), drawnTexts.end(), "description"), drawnTexts.end())
        << "the card's text is not drawn";
    auto* play = ZEntityCast<ZButton2D>(card->GetRoot()->FindNodeAnywhere("button_play"));
    ASSERT_NE(play, nullptr);
    EXPECT_FALSE(play->IsEnabled());
    EXPECT_NE(log.find("Level card: the campaign's script holds no level here"), std::string::npos)
        << log.substr(0, 2000);
    EXPECT_EQ(log.find("its board file"), std::string::npos) << log.substr(0, 2000);
}

namespace
{
struct CampaignSize
{
    const char* what;
    int levels; // after the opening chart
};

// Well inside the script's limit; up to its last entry; far past it, where the rest is cut.
const CampaignSize kCampaignSizes[] = {
    {"SevenThousandLevels", 7000},
    {"LevelsUpToTheScriptsLimit", int(ZLevelControl::kMaxScriptEntries) - 1},
    {"LevelsPastTheScriptsLimit", int(ZLevelControl::kMaxScriptEntries) + 2000},
};

class LargeCampaignTest : public HostileGameFilesTest, public testing::WithParamInterface<CampaignSize>
{
};
} // namespace

// A campaign of thousands of levels: the chart, the first level's card and its dive are drawn whole,
// the card with its panel and buttons and the dive with a creature on every tile, however many
// levels the chart lists.
TEST_P(LargeCampaignTest, TheChartTheCardAndTheDiveAreDrawnWhole)
{
    const int levels = GetParam().levels;
    std::string script = "<levelcontrol><levelstate name=\"map\"/><level name=\"sand_01\"/>";
    script.reserve(size_t(levels) * 32);
    for (int i = 1; i < levels; ++i)
        script += "<level name=\"deep_" + std::to_string(i) + "\"/>";
    testing::internal::CaptureStderr();
    PlayScript(script + "</levelcontrol>");
    auto* map = ZMapScreen::PeekInstance();
    ZGameState* card = quorvane->GetLevelPreview();
    ZGameState* dive = quorvane->GetInGame();
    std::vector<const ZNode*> chartFrame, cardFrame, diveFrame;
    bool chart = false, opened = false, dived = false;
    if (map && (chart = RunUntilTop(State(map), 600)))
    {
        Frames(30);
        chartFrame = DrawFrame();
        ClickOn(map->GetContinueButton());
        opened = RunUntilTop(card, 300);
    }
    if (opened)
    {
        Frames(60);
        cardFrame = DrawFrame();
        ClickOn(card->GetRoot()->FindNodeAnywhere("button_play"));
        dived = RunUntilTop(dive, 600);
    }
    if (dived)
    {
        Frames(250);
        diveFrame = DrawFrame();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("ZMaterial: all"), std::string::npos) << log.substr(0, 2000);

    // The script keeps what fits within its limit, and the log says what it cut.
    const size_t limit = ZLevelControl::kMaxScriptEntries;
    const size_t kept = std::min(size_t(levels), limit - 1);
    EXPECT_EQ(ZLevelControl::GetInstance()->GetLevels().size(), kept);
    if (size_t(levels) > kept)
    {
        EXPECT_NE(log.find("Campaign: " + std::to_string(size_t(levels) - kept) +
                           " entries beyond the limit of the script ignored"),
                  std::string::npos)
            << log.substr(0, 2000);
    }

    ASSERT_TRUE(chart) << Top()->GetName();
    EXPECT_EQ(DrawnUnder(chartFrame, map->GetRoot()->FindNodeAnywhere("level_0")), 1u)
        << "the first level's marker is not drawn";

    ASSERT_TRUE(opened) << Top()->GetName();
    ZNode* cardRoot = card->GetRoot();
    for (const char* part : {"background", "button_play", "button_characters", "button_close"})
    {
        ZNode* node = cardRoot->FindNodeAnywhere(part);
        ASSERT_NE(node, nullptr) << part;
        EXPECT_GE(DrawnUnder(cardFrame, node), 1u) << "the card's " << part << " is not drawn";
    }

    ASSERT_TRUE(dived) << Top()->GetName();
    size_t tokensShown = 0, tokensDrawn = 0;
    std::vector<ZNode*> open{dive->GetRoot()};
    while (!open.empty())
    {
        ZNode* node = open.back();
        open.pop_back();
        if (!node->IsActive() || node->IsHidden())
            continue;
        tokensShown += ZEntityCast<ZToken>(node) != nullptr;
        for (ZNode* child = node->GetFirstChild(); child; child = child->GetNextSibling())
            open.push_back(child);
    }
    for (const ZNode* node : diveFrame)
        tokensDrawn += ZEntityCast<ZToken>(const_cast<ZNode*>(node)) != nullptr;
    EXPECT_GE(tokensShown, 40u) << "the board holds too few creatures";
    EXPECT_EQ(tokensDrawn, tokensShown) << "creatures on the board are not drawn";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeCampaignTest, testing::ValuesIn(kCampaignSizes),
                         [](const testing::TestParamInfo<CampaignSize>& info) { return info.param.what; });
