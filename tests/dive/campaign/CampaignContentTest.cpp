// The shipped campaign: "levelcontrol.xml" and its boards hold together, and a player who wins
// every dive is led through the whole script, region by region, with every screen on the way.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "engine/import/ZStoryXMLImport.h"
#include "tests/support/CampaignTestSupport.h"

using camptest::CampaignTest;

namespace
{
// The order matters: a level's theme number indexes this list, and its board name must begin with
// the word found there.
const char* const kThemes[] = {"sand", "coral", "shipwreck", "volcano", "deepwater", "sunkencity"};

// Reads from the source tree's data folder, so the tests judge the files kept there. Below, an
// empty text counts as a missing board file.
std::string DataFile(const std::string& name)
{
    return qvtest::ReadWholeFile(std::string(QV_SOURCE_DIR) + "/data/" + name);
}

// The board rules the loader enforces, read the same way: property lines, grid rows, and cells
// that take an artifact letter.
struct BoardFacts
{
    // Values by property name, without the '@'. A property given twice keeps its last value.
    std::map<std::string, std::string> keys;
    std::vector<std::string> rows;
    int artifactCells = 0;
    int exits = 0;
    int spawns = 0;
};

// Sorts each line into a property or a grid row and tallies the row's cells. It reports no errors;
// a missing property shows up as an absent key, which the caller has to test for.
BoardFacts ReadBoard(const std::string& text)
{
    BoardFacts facts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        // A carriage return left by a Windows line ending would otherwise lengthen the row and be
        // counted as an artifact cell.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // rfind with position 0 looks at the start of the line alone, so this is a prefix test.
        // Skipped lines never reach the rows.
        if (line.empty() || line.rfind("//", 0) == 0 || line[0] == '#')
            continue;
        if (line[0] == '@')
        {
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            // "@time: 90 " has its colon at 5, giving the key "time" and the value "90". An
            // all-blank value becomes empty: the first erase clears it, and the second then starts
            // at npos + 1, which is 0.
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t") + 1);
            facts.keys[line.substr(1, colon - 1)] = value;
            continue;
        }
        facts.rows.push_back(line);
        // Whatever is not an exit, a spawn, a space or one of the listed cell letters counts as an
        // artifact cell, so a mistyped letter raises that count.
        for (char c : line)
        {
            if (c == 'E')
                ++facts.exits;
            else if (c == 's')
                ++facts.spawns;
            else if (c != ' ' && std::string("CZHLl0?Q12345").find(c) == std::string::npos)
                ++facts.artifactCells;
        }
    }
    return facts;
}

class ShippedCampaignTest : public CampaignTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the next line already uses the campaign. If the
        // script fails to load, the fatal assertion keeps the test body from running.
        CampaignTest::SetUp();
        ASSERT_EQ(campaign->LoadScriptText(DataFile("levelcontrol.xml")), 0);
    }
};
} // namespace

TEST_F(ShippedCampaignTest, SixRegionsOfRisingDifficultyWithAMapAfterEveryDive)
{
    const auto& levels = campaign->GetLevels();
    ASSERT_GE(levels.size(), 60u);
    std::map<int, int> perTheme;
    int lastTheme = 0;
    int lastDifficulty = 0;
    for (ZLevel* level : levels)
    {
        SCOPED_TRACE(level->GetBoardName());
        ++perTheme[level->theme];
        EXPECT_GE(level->theme, lastTheme) << "regions come one after another";
        lastTheme = level->theme;
        // Named after its region, so the model's starter boards never collide with it.
        EXPECT_EQ(level->GetBoardName().rfind(kThemes[level->theme], 0), 0u);

        const std::string text = DataFile("boards/" + level->GetBoardName());
        ASSERT_FALSE(text.empty()) << "no board file";
        BoardFacts board = ReadBoard(text);
        // Presence is checked with count before the lookups below, because operator[] would add a
        // missing key with an empty value.
        for (const char* key : {"complete", "bronze", "silver", "gold", "time", "tokens", "difficulty"})
            EXPECT_TRUE(board.keys.count(key)) << key;
        // Each letter in the four goal lists stands for one artifact: lists of 2, 1, 1 and 1
        // letters make 5, inside the allowed 4 to 12.
        size_t artifacts = 0;
        for (const char* key : {"complete", "bronze", "silver", "gold"})
            artifacts += board.keys[key].size();
        EXPECT_GE(artifacts, 4u);
        EXPECT_LE(artifacts, 12u);
        EXPECT_LE(size_t(board.artifactCells), artifacts);
        // The board keeps as many artifacts in play as it starts with: none at the start, none ever.
        EXPECT_GE(board.artifactCells, 1);
        EXPECT_GT(board.exits, 0);
        EXPECT_GT(board.spawns, 0);
        // Names are separated by commas, so there is one more name than commas: four commas give
        // the required five.
        int tokenNames = 1;
        for (char c : board.keys["tokens"])
            tokenNames += c == ',';
        EXPECT_GE(tokenNames, 5);
        // atof and atoi give 0 for text that is no number, so a garbled time or difficulty fails
        // its lower bound.
        EXPECT_GT(std::atof(board.keys["time"].c_str()), 60.0);
        const int difficulty = std::atoi(board.keys["difficulty"].c_str());
        EXPECT_GE(difficulty, 1);
        EXPECT_LE(difficulty, 5);
        EXPECT_GE(difficulty, lastDifficulty) << "difficulty never falls";
        lastDifficulty = difficulty;
        for (const std::string& row : board.rows)
            EXPECT_LE(row.size(), 127u);
    }
    // As difficulty never falls, this also makes the last board one of the hardest.
    EXPECT_EQ(lastDifficulty, 5);
    // A region without any level reads as 0 here and fails too.
    for (int theme = 0; theme < 6; ++theme)
        EXPECT_GE(perTheme[theme], 8) << kThemes[theme];

    // A map before the first dive and after every one; events only inside screen entries. Each
    // dive follows its map directly: a lost dive goes back to that map, and whatever stood between
    // the two would be shown again on every retry.
    const auto& entries = campaign->GetEntries();
    bool mapSinceLevel = false;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        ZLevelControlEntry* entry = entries[i];
        EXPECT_EQ(ZEntityCast<ZLevelEvent>(entry), nullptr)
            << "an event outside a screen, entry " << entry->lci;
        if (entry->IsCheckpoint())
            mapSinceLevel = true;
        if (ZLevel* level = ZEntityCast<ZLevel>(entry))
        {
            // The two checks differ: with map, story, dive the first passes, as a map came since
            // the last dive, but the second fails, as the story stands directly before the dive.
            EXPECT_TRUE(mapSinceLevel) << "no map before " << level->GetBoardName();
            EXPECT_TRUE(i > 0 && entries[i - 1]->IsCheckpoint())
                << "something between " << level->GetBoardName() << " and its map";
            mapSinceLevel = false;
        }
    }
    EXPECT_TRUE(entries.back()->IsCheckpoint());
}

TEST_F(ShippedCampaignTest, ShopsBonusGamesCrewAndUnlocksAppearAlongTheWay)
{
    // Sets, so a shop or page visited twice counts once; how often each is shown is checked in the
    // playthrough test.
    std::set<int> shops, bonusGames;
    std::set<std::string> crew, stories, settings;
    int amulet = 0;
    for (ZLevelControlEntry* entry : campaign->GetEntries())
    {
        ZLevelState* screen = ZEntityCast<ZLevelState>(entry);
        if (!screen)
            continue;
        EXPECT_NE(screen->kind, ZLevelState::kNone);
        EXPECT_NE(screen->kind, ZLevelState::kBigStory);
        if (screen->kind == ZLevelState::kShop)
            shops.insert(screen->level);
        if (screen->kind == ZLevelState::kBonus)
            bonusGames.insert(screen->level);
        if (screen->kind == ZLevelState::kCharacters)
            crew.insert(screen->value);
        if (screen->kind == ZLevelState::kStory)
            stories.insert(screen->story);
        for (const auto& child : screen->GetChildren())
        {
            if (ZLevelProperty* property = ZEntityCast<ZLevelProperty>(child.get()))
            {
                settings.insert(property->name);
                // Keeps the highest amulet value set anywhere in the script, whatever the order of
                // the screens.
                if (property->name == "profile.amulet")
                    amulet = std::max(amulet, std::atoi(property->value.c_str()));
            }
        }
    }
    // Every story entry opens a page of the story file, and so does every place the map learns about.
    const std::string storyText = DataFile("localized/en/story.xml");
    std::set<std::string> pages;
    std::set<std::string> next;
    // The id must be the first attribute of its paragraph to be found, while next may stand
    // anywhere. Both take lower-case letters, digits and underscores alone.
    const std::regex idPattern("<paragraph\\s+id=\"([a-z0-9_]+)\""), nextPattern("\\bnext=\"([a-z0-9_]+)\"");
    for (auto it = std::sregex_iterator(storyText.begin(), storyText.end(), idPattern);
         it != std::sregex_iterator(); ++it)
        pages.insert((*it)[1]);
    for (auto it = std::sregex_iterator(storyText.begin(), storyText.end(), nextPattern);
         it != std::sregex_iterator(); ++it)
        next.insert((*it)[1]);
    for (const std::string& story : stories)
        EXPECT_TRUE(pages.count(story)) << "no story page " << story;
    for (const std::string& name : settings)
    {
        // "profile." and ".info" take 8 and 5 characters, so a longer name has something between
        // them: "profile.reef.info" has 17, leaving the 4 of "reef" and asking for the page
        // "info_reef". The size test comes first, as it also keeps the compare position from
        // wrapping below zero.
        if (name.rfind("profile.", 0) == 0 && name.size() > 13 &&
            name.compare(name.size() - 5, 5, ".info") == 0)
        {
            EXPECT_TRUE(pages.count("info_" + name.substr(8, name.size() - 13))) << name;
        }
    }
    for (const std::string& id : next)
        EXPECT_TRUE(pages.count(id)) << "a page leads to the missing page " << id;
    ZStoryXMLImport storyImport;
    ASSERT_EQ(storyImport.ImportBuffer(storyText.data(), storyText.size()), 0);
    // Ties the pattern search to the real importer: both must arrive at the same number of pages.
    EXPECT_EQ(storyImport.GetParagraphs().size(), pages.size());

    // Compared as whole sets, so an extra number fails just as a missing one does.
    EXPECT_EQ(shops, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(bonusGames, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(crew.size(), 5u);
    EXPECT_GE(stories.size(), 6u);
    EXPECT_EQ(amulet, 5);
    for (const char* name :
         {"profile.rotation", "profile.introduceamulet", "profile.toolbelt", "profile.shoplevel",
          "profile.bonuslevel", "profile.crewsize", "profile.showlevels", "zelk.theme", "unlock.breaktile",
          "unlock.skiplevel", "zelk.shop1_unlock_rotate"})
        EXPECT_TRUE(settings.count(name)) << name;
}

// Acts as the player by looking at the top state on each pass and leaving it the way that screen
// is left, then compares the dives started and the screens counted with the script.
TEST_F(ShippedCampaignTest, APlayerWhoWinsEveryDiveIsLedThroughTheWholeCampaign)
{
    // Stand-ins for every screen the script names.
    std::vector<ZGameState*> screens;
    for (const char* name : {"ZMapScreen", "ZGameStoryScreen", "ZCharacterScreen", "ZShop0", "ZShop1",
                             "ZShop2", "ZHiddenObjectGame0", "ZHiddenObjectGame1", "ZHiddenObjectGame2"})
        screens.push_back(Own(new uitest::ScreenState(name)));
    // The stack learns a state's name when it is set up, so this has to happen before the script
    // calls for these screens.
    for (ZGameState* s : screens)
        s->Init();
    PlayFromMainMenu();

    std::map<std::string, int> shown;
    // The guard ends a campaign that goes round in circles. The limit of one dive more than there
    // are levels lets a surplus dive start and be reported below.
    for (int guard = 0; guard < 2000 && dive->started.size() < campaign->GetLevels().size() + 1; ++guard)
    {
        const std::string top = TopName();
        // Counts passes of the loop, which equal visits as long as each branch really leaves its
        // screen.
        ++shown[top];
        if (top == "ZMapScreen")
        {
            // The script ends on a map with no dive after it. It was counted above before the loop
            // stops.
            if (campaign->GetEntryIndex() == int(campaign->GetEntries().size()) - 1)
                break;
            campaign->SelectLevel(campaign->GetFurthestLevelIndex());
            ReturnToCampaign();
        }
        else if (top == "ZInGame")
        {
            // The medal has to be set before returning, since it is how the campaign can tell a
            // won dive from a lost one.
            campaign->GetLastLevel()->medal = kMedalGold;
            ReturnToCampaign();
        }
        else
        {
            game->PopState();
            Step(3);
        }
    }
    // Names each dive that went astray before the size assertion below can end the test. The index
    // test comes first to keep a surplus dive from reading past the levels.
    const auto& levels = campaign->GetLevels();
    for (size_t i = 0; i < dive->started.size(); ++i)
        if (i >= levels.size() || dive->started[i] != levels[i]->GetBoardName())
            ADD_FAILURE() << "dive " << i << " " << dive->started[i];
    ASSERT_EQ(dive->started.size(), levels.size());
    for (size_t i = 0; i < levels.size(); ++i)
    {
        EXPECT_EQ(dive->started[i], levels[i]->GetBoardName());
        EXPECT_EQ(levels[i]->medal, kMedalGold);
    }
    // Shows that the loop stopped at the closing map and not because the guard ran out.
    EXPECT_EQ(campaign->GetEntryIndex(), int(campaign->GetEntries().size()) - 1);
    // One map before each dive and one at the end: 60 dives would show 61. A higher count means a
    // map was shown twice.
    EXPECT_EQ(shown["ZMapScreen"], int(levels.size()) + 1);
    EXPECT_EQ(shown["ZShop0"] + shown["ZShop1"] + shown["ZShop2"], 3);
    EXPECT_EQ(shown["ZHiddenObjectGame0"] + shown["ZHiddenObjectGame1"] + shown["ZHiddenObjectGame2"], 3);
    EXPECT_EQ(shown["ZCharacterScreen"], 5);
    EXPECT_GE(shown["ZGameStoryScreen"], 6);
    EXPECT_EQ(SettingText("zelk.theme"), "sunkencity");
}
