// The campaign against hostile files, on the real state stack: scripts that are broken, huge or
// full of boards the dive refuses, progress files out of range, damaged or doubled, and two players
// on one machine whose unlocks must stay their own. Whatever the files hold, the player ends up on
// a screen (the main menu when nothing can be played), and nothing a player had is lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZStatsLog.h"
#include "engine/ui/ZDialogGameState.h"
#include "tests/support/CampaignTestSupport.h"

using camptest::CampaignTest;

namespace
{
// A map, the first level, a map that unlocks something for good, the second level, a last map.
const char* const kScript = R"(<levelcontrol>
  <levelstate name="map"/>
  <level name="h_one"/>
  <levelstate name="map"><levelproperty name="campaigntest.unlock" value="true" persistent="1"/></levelstate>
  <level name="h_two"/>
  <levelstate name="map"/>
</levelcontrol>)";

class HostileCampaignTest : public CampaignTest
{
protected:
    void SetUp() override
    {
        CampaignTest::SetUp();
        // The stack learns state names when a state is first set up.
        for (ZGameState* s : {mainMenu, static_cast<ZGameState*>(dive)})
            s->Init();
    }
    // The campaign state as the game sets it up, once its script was read.
    void LoadScript(const std::string& text)
    {
        campaign->LoadScriptText(text);
        campaign->Init();
    }
    ZLevel* Level(int number) { return campaign->GetLevels().at(size_t(number) - 1); }
    std::string ProgressPath() const { return profiles->GetCurrentFolder() + "levels.xml"; }
    std::string DamagedPath() const { return ProgressPath() + ".damaged"; }
    static std::string Repeat(const std::string& piece, int count)
    {
        std::string text;
        text.reserve(piece.size() * size_t(count));
        for (int i = 0; i < count; ++i)
            text += piece;
        return text;
    }
    // Every assignment the script's entries hold, their children's included.
    size_t AssignmentsHeld() const
    {
        size_t held = 0;
        for (ZLevelControlEntry* entry : campaign->GetEntries())
        {
            held += entry->settings.size();
            if (auto* screen = ZEntityCast<ZLevelState>(entry))
                for (const auto& child : screen->GetChildren())
                    held += child->settings.size();
        }
        return held;
    }
};

// Nine levels of ten references each: a billion letters from a few hundred bytes.
std::string EntityAttack()
{
    std::string text = "<!DOCTYPE l [<!ENTITY e0 \"lol\">";
    for (int level = 1; level <= 9; ++level)
    {
        text += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            text += "&e" + std::to_string(level - 1) + ";";
        text += "\">";
    }
    return text + "]><levelcontrol><level name=\"&e9;\"/></levelcontrol>";
}

struct ScriptCase
{
    const char* what;
    std::string text;
};
} // namespace

TEST_F(HostileCampaignTest, AScriptThatGivesNothingToPlaySendsPlayBackToTheMainMenu)
{
    const ScriptCase cases[] = {
        {"empty", ""},
        {"cut short", std::string(kScript).substr(0, 120)},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18)},
        {"another root", "<profile><level name=\"h_one\"/></profile>"},
        {"no entries", "<levelcontrol/>"},
        {"only unknown elements", "<levelcontrol><group name=\"x\"/><sprite/></levelcontrol>"},
        {"nested far too deep", Repeat("<levelstate name=\"map\">", 20000)},
        {"an entity that grows without bound", EntityAttack()},
    };
    for (const ScriptCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        LoadScript(c.text);
        ASSERT_TRUE(campaign->GetEntries().empty());
        PlayFromMainMenu();
        Step(5);
        EXPECT_STREQ(TopName(), "ZGameMainMenu");
        EXPECT_TRUE(dive->started.empty());
    }
}

TEST_F(HostileCampaignTest, ARefusedTestBoardIsTriedOnceAndThePlayerIsBackAtTheMainMenu)
{
    LoadScript(kScript);
    const char* const boards[] = {"refused_missing", "refused_../../etc/passwd"};
    for (const char* board : boards)
    {
        SCOPED_TRACE(board);
        dive->started.clear();
        Setting("zelk.board")->SetFromText(board, false, true);
        PlayFromMainMenu();
        Step(30);
        EXPECT_EQ(dive->started.size(), 1u);
        EXPECT_STREQ(TopName(), "ZGameMainMenu");
        // Play tries it once more, and only once.
        PlayFromMainMenu();
        Step(30);
        EXPECT_EQ(dive->started.size(), 2u);
        EXPECT_STREQ(TopName(), "ZGameMainMenu");
    }
    // A board that plays still replays in test mode.
    Setting("zelk.board")->SetFromText("h_test", false, true);
    PlayFromMainMenu();
    Step(3);
    EXPECT_STREQ(TopName(), "ZInGame");
    EXPECT_EQ(dive->started.back(), "h_test");
}

TEST_F(HostileCampaignTest, ACampaignOfBoardsThatCannotBePlayedStopsAtTheFirstOne)
{
    std::string script = "<levelcontrol><levelstate name=\"map\"/>";
    for (int i = 0; i < 20000; ++i)
        script += "<level name=\"refused_" + std::to_string(i) + "\"/>";
    LoadScript(script + "</levelcontrol>");
    PlayFromMainMenu();
    Step(60);
    EXPECT_EQ(dive->started, std::vector<std::string>{"refused_0"});
    EXPECT_STREQ(TopName(), "ZGameMainMenu");
    // Play comes back to the same place, not one board further.
    PlayFromMainMenu();
    Step(60);
    EXPECT_EQ(dive->started, (std::vector<std::string>{"refused_0", "refused_0"}));
}

TEST_F(HostileCampaignTest, TheEndOfTheScriptReturnsToTheMainMenuInsteadOfAnEmptyScreen)
{
    LoadScript(kScript);
    PlayFromMainMenu();
    Step(5);
    ASSERT_EQ(dive->started, std::vector<std::string>{"h_one"});
    Level(1)->medal = kMedalGold;
    ReturnToCampaign();
    Step(5);
    ASSERT_EQ(dive->started.back(), "h_two");
    Level(2)->medal = kMedalGold;
    ReturnToCampaign();
    Step(10);
    EXPECT_EQ(campaign->GetEntryIndex(), 4);
    EXPECT_STREQ(TopName(), "ZGameMainMenu");
}

// Entries past the script's limit are not read, and the log says so: whether they are screens
// (adopted by the campaign as they are read), delays or levels.
TEST_F(HostileCampaignTest, AScriptPastItsLimitIsReadUpToTheLimitAndTheLogSaysTheRestIsIgnored)
{
    const size_t limit = ZLevelControl::kMaxScriptEntries;
    const struct
    {
        const char* what;
        const char* head;
        size_t count;
        bool numbered;
    } cases[] = {
        {"one screen too many", "<levelstate name=\"map\"/>", limit + 1, false},
        {"a million delays", "<leveldelay time=\"0\"/>", 1000000, false},
        {"one level too many", "<level name=\"h_", limit + 1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string script = "<levelcontrol>";
        script.reserve(c.count * 32);
        for (size_t i = 0; i < c.count; ++i)
            script += c.numbered ? std::string(c.head) + std::to_string(i) + "\"/>" : std::string(c.head);
        testing::internal::CaptureStderr();
        LoadScript(script + "</levelcontrol>");
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(campaign->GetEntries().size(), limit);
        const std::string line = "Campaign: " + std::to_string(c.count - limit) +
                                 " entries beyond the limit of the script ignored";
        EXPECT_NE(log.find(line), std::string::npos) << log.substr(0, 2000);
    }
}

TEST_F(HostileCampaignTest, ThousandsOfStoryPagesKeepOneAssignmentEachNotACopyOfEveryFlag)
{
    constexpr int kPages = 1500;
    std::string script = "<levelcontrol>";
    for (int i = 0; i < kPages; ++i)
        script += "<levelstate name=\"story\" story=\"h" + std::to_string(i) + "\"/>";
    LoadScript(script + "<level name=\"h_one\"/></levelcontrol>");
    const auto& entries = campaign->GetEntries();
    ASSERT_EQ(entries.size(), size_t(kPages) + 1);
    // The start holds every flag once, each page its own: linear in the script, not square.
    EXPECT_LE(AssignmentsHeld(), size_t(3 * kPages));
    // What holds at each point is still the whole picture.
    ASSERT_NE(entries.front()->FindAssignment("story.h700"), nullptr);
    EXPECT_EQ(*entries.front()->FindAssignment("story.h700"), "false");
    EXPECT_EQ(*entries[700]->FindAssignment("story.h700"), "true");
    EXPECT_EQ(*entries[699]->FindAssignment("story.h700"), "false");
    entries.back()->ApplySettings();
    EXPECT_EQ(SettingText("story.h0"), "true");
    EXPECT_EQ(SettingText("story.h1499"), "true");
    campaign->SetEntryIndex(-1);
    campaign->ApplyCurrentSettings();
    EXPECT_EQ(SettingText("story.h1"), "false");
    EXPECT_EQ(SettingText("story.h1499"), "false");
}

TEST_F(HostileCampaignTest, ANewPlayerNeverInheritsTheUnlocksOfThePlayerWhoStartedTheGame)
{
    // Ann has played past the unlock and saved.
    LoadScript(kScript);
    ASSERT_TRUE(profiles->NewProfile("Ann"));
    Level(1)->medal = kMedalGold;
    campaign->SetEntryIndex(2);
    campaign->ApplyCurrentSettings();
    ASSERT_EQ(SettingText("campaigntest.unlock"), "true");
    ASSERT_EQ(profiles->SaveProfile(), 0);

    // The next start: Ann's profile is read, then the script, then the profile again.
    profiles->LoadProfile();
    ASSERT_EQ(SettingText("campaigntest.unlock"), "true");
    LoadScript(kScript);
    profiles->LoadProfile();
    EXPECT_EQ(SettingText("campaigntest.unlock"), "true");
    EXPECT_EQ(Level(1)->medal, kMedalGold);

    // Bo is new: nothing unlocked.
    ASSERT_TRUE(profiles->NewProfile("Bo"));
    EXPECT_EQ(campaign->GetEntryIndex(), -1);
    EXPECT_EQ(SettingText("campaigntest.unlock"), "false");
    // Bo plays his first dive and leaves it; still nothing unlocked, and so it is saved.
    PlayFromMainMenu();
    Step(5);
    ASSERT_EQ(dive->started.back(), "h_one");
    EXPECT_EQ(SettingText("campaigntest.unlock"), "false");
    game->ClearStates(mainMenu);
    Step(3);
    ASSERT_EQ(profiles->SaveProfile(), 0);

    // Ann comes back with what she had and plays the next dive.
    profiles->SelectProfile(0, nullptr, true);
    EXPECT_EQ(SettingText("campaigntest.unlock"), "true");
    EXPECT_EQ(Level(1)->medal, kMedalGold);
    PlayFromMainMenu();
    Step(5);
    ASSERT_EQ(dive->started.back(), "h_two");
    EXPECT_EQ(SettingText("campaigntest.unlock"), "true");
    game->ClearStates(mainMenu);
    Step(3);

    // Each keeps their own.
    profiles->SelectProfile(1, nullptr, true);
    EXPECT_EQ(SettingText("campaigntest.unlock"), "false");
    EXPECT_EQ(Level(1)->medal, kMedalNone);
    profiles->SelectProfile(0, nullptr, true);
    EXPECT_EQ(SettingText("campaigntest.unlock"), "true");
    EXPECT_EQ(Level(1)->medal, kMedalGold);
}

TEST_F(HostileCampaignTest, RefusedProgressStartsOverWithoutUnlocksAndIsKeptAside)
{
    LoadScript(kScript);
    ASSERT_TRUE(profiles->NewProfile("Ann"));
    const std::string medals = "<level name=\"h_one\" medal=\"gold\" lci=\"1\"/></levelcontrol>";
    const ScriptCase cases[] = {
        {"progress far past the end", "<levelcontrol progress=\"999999\">" + medals},
        {"progress past 32 bits", "<levelcontrol progress=\"2147483648\">" + medals},
        {"progress below -1", "<levelcontrol progress=\"-7\">" + medals},
        {"progress that is no number", "<levelcontrol progress=\"lots\">" + medals},
        {"cut short", "<levelcontrol progress=\"2\"><level name=\"h_one\" medal=\"go"},
        {"binary", std::string("\0\x01\xff\xfe<levelcontrol", 16)},
        {"another root", "<profile progress=\"2\"><level name=\"h_one\" medal=\"gold\"/></profile>"},
    };
    for (const ScriptCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(DamagedPath());
        ASSERT_TRUE(qvtest::WriteWholeFile(ProgressPath(), c.text));
        EXPECT_NE(campaign->LoadProgress(), 0);
        // All or nothing: at the start, the medal and the unlock not taken.
        EXPECT_EQ(campaign->GetEntryIndex(), -1);
        EXPECT_EQ(Level(1)->medal, kMedalNone);
        EXPECT_EQ(SettingText("campaigntest.unlock"), "false");
        // What the file held waits beside it; the next save does not overwrite it.
        EXPECT_EQ(qvtest::ReadWholeFile(DamagedPath()), c.text);
        ASSERT_EQ(profiles->SaveProfile(), 0);
        EXPECT_EQ(qvtest::ReadWholeFile(DamagedPath()), c.text);
        EXPECT_NE(qvtest::ReadWholeFile(ProgressPath()).find("progress=\"-1\""), std::string::npos);
        // And Play leads to the first dive.
        PlayFromMainMenu();
        Step(5);
        EXPECT_STREQ(TopName(), "ZInGame");
        game->ClearStates(mainMenu);
        Step(3);
    }
}

TEST_F(HostileCampaignTest, ALevelNamedTwiceKeepsItsBestMedalAndScore)
{
    LoadScript(kScript);
    const char* const files[] = {
        "<levelcontrol progress=\"2\"><level name=\"h_one\" medal=\"gold\" score=\"900\"/>"
        "<level name=\"h_one\" score=\"5\"/></levelcontrol>",
        "<levelcontrol progress=\"2\"><level name=\"h_one\" score=\"5\"/>"
        "<level name=\"h_one\" medal=\"gold\" score=\"900\"/></levelcontrol>",
        "<levelcontrol progress=\"2\"><level name=\"h_one\" medal=\"bronze\" score=\"900\"/>"
        "<level name=\"h_one\" medal=\"gold\" score=\"10\"/><level name=\"h_one\" "
        "medal=\"silver\"/></levelcontrol>",
    };
    for (const char* file : files)
    {
        SCOPED_TRACE(file);
        campaign->ResetProgress();
        Level(1)->Reset();
        ASSERT_EQ(campaign->ReadProgress(file), 0);
        EXPECT_EQ(Level(1)->medal, kMedalGold);
        EXPECT_EQ(Level(1)->score, 900);
    }
}

TEST_F(HostileCampaignTest, WhatTheProgressSaveWritesTheNextStartReads)
{
    // Far more levels than a campaign has: the script keeps what it can hold, and the progress
    // of every level it kept comes back.
    std::string script = "<levelcontrol>";
    for (int i = 0; i < 200000; ++i)
        script += "<level name=\"a_long_board_name_of_forty_letters_" + std::to_string(i) + "\"/>";
    LoadScript(script + "</levelcontrol>");
    const auto& levels = campaign->GetLevels();
    ASSERT_FALSE(levels.empty());
    ASSERT_TRUE(profiles->NewProfile("Ann"));
    for (ZLevel* level : levels)
        level->medal = kMedalSilver;
    campaign->SetEntryIndex(int(campaign->GetEntries().size()) - 1);
    ASSERT_EQ(profiles->SaveProfile(), 0);
    profiles->LoadProfile();
    EXPECT_EQ(campaign->GetEntryIndex(), int(campaign->GetEntries().size()) - 1);
    EXPECT_EQ(levels.back()->medal, kMedalSilver);
    EXPECT_FALSE(std::filesystem::exists(DamagedPath()));

    // Names so long that even the kept script would not fit: nothing is written, the old file
    // stays.
    script = "<levelcontrol>";
    for (int i = 0; i < 20000; ++i)
        script += "<level name=\"" + std::string(600, 'n') + std::to_string(i) + "\"/>";
    LoadScript(script + "</levelcontrol>");
    const std::string before = qvtest::ReadWholeFile(ProgressPath());
    EXPECT_NE(campaign->SaveProgress(), 0);
    EXPECT_EQ(qvtest::ReadWholeFile(ProgressPath()), before);
}

TEST_F(HostileCampaignTest, LeavingADiveThroughTheQuestionWritesItsUsageRecordOnce)
{
    ZPropertyBool& stats = g_engineStats;
    const bool statsWere = stats.GetValue();
    stats.SetValue(true);
    auto* log = new ZStatsLog((folder.Path() + "/stats.txt").c_str(), nullptr);
    auto* question = Own(new ZDialogGameState());
    question->ZEventProducer<IDialogListener>::AddListener(campaign);
    auto aborts = [&]
    {
        int n = 0;
        for (const SStatsRecord& record : log->GetQueuedRecords())
            n += record.name == "level-abort";
        return n;
    };

    LoadScript(kScript);
    PlayFromMainMenu();
    Step(5);
    ASSERT_STREQ(TopName(), "ZInGame");
    // The question shows over the dive and is answered yes (what its button gives): back to the
    // campaign, which came back from the question, not from the dive.
    question->SetAcceptTarget(campaign);
    game->GotoState(question);
    Step(3);
    ASSERT_EQ(Top(), question);
    question->OnDialogEvent(ZDialog2D::kAccepted, nullptr);
    Step(5);
    EXPECT_EQ(aborts(), 1);
    EXPECT_EQ(Level(1)->medal, kMedalNone);

    // Another question answered yes (leaving a bonus game, say) is not the campaign's.
    const int index = campaign->GetEntryIndex();
    question->SetAcceptTarget(mainMenu);
    question->OnDialogEvent(ZDialog2D::kAccepted, nullptr);
    Step(3);
    EXPECT_EQ(aborts(), 1);
    EXPECT_EQ(campaign->GetEntryIndex(), index);

    question->ZEventProducer<IDialogListener>::RemoveListener(campaign);
    ZStatsLog::DestroyInstance();
    stats.SetValue(statsWere);
}
