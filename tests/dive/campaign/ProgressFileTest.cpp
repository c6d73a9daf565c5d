// The progress file "levels.xml": what is written, the round trip through a profile, relaxed
// play's own progress, safe writing, and hostile files that must neither crash nor corrupt.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/CampaignTestSupport.h"
#include "tests/support/PlayerDataTestSupport.h"

using camptest::CampaignTest;

namespace
{
// Checks that saving a player's campaign state and loading it again gives the same state, and that
// bad input leaves a usable one. The fixture loads this script, then makes a player; tests change
// levels, sub-states and the entry index in memory, go through a save or a hand-written file, and
// compare. The expected numbers are positions in this script: 0 map, 1 story, 2 p_one, 3 map, 4
// delay, 5 p_two, 6 map, 7 p_three, 8 map. Adding or moving an entry therefore shifts the indices
// expected throughout.
const char* const kScript = R"(<levelcontrol>
  <levelstate name="map"><levelproperty name="zelk.theme" value="sand" persistent="1"/></levelstate>
  <levelstate name="story" story="intro">
    <levelproperty name="campaigntest.unlock" value="true" persistent="1"/>
    <levelproperty name="zelk.theme" value="sand" persistent="1"/>
  </levelstate>
  <level name="p_one"/>
  <levelstate name="map"/>
  <leveldelay time="2"/>
  <level name="p_two"/>
  <levelstate name="map"/>
  <level name="p_three"/>
  <levelstate name="map"/>
</levelcontrol>)";

class ProgressTest : public CampaignTest
{
protected:
    // The script goes in before the player is made, so the new player's progress is set up against
    // real entries. ASSERT stops the setup at the first failure, because the helpers below index
    // into those entries.
    void SetUp() override
    {
        CampaignTest::SetUp();
        ASSERT_EQ(campaign->LoadScriptText(kScript), 0);
        ASSERT_TRUE(profiles->NewProfile("Ada"));
    }
    // Levels count from 1, so Level(2) is element 1. Zero wraps to a huge index and at() throws
    // instead of reading out of bounds.
    ZLevel* Level(int number) { return campaign->GetLevels().at(size_t(number) - 1); }
    // Takes an entry index, not a screen count. The cast is unchecked, so only 0, 1, 3, 6 and 8
    // are valid with this script; 2 would treat a level as a screen.
    ZLevelState* Screen(int lci) { return static_cast<ZLevelState*>(campaign->GetEntries().at(size_t(lci))); }
    // Built anew on each call, so the path follows whichever profile or sub-profile is selected at
    // that moment.
    std::string ProgressPath() const { return profiles->GetCurrentFolder() + "levels.xml"; }
    std::string ProfilePath() const { return profiles->GetCurrentFolder() + "profile.txt"; }
    // A player who has won the first level and stands at the next map.
    void PlaySome()
    {
        Level(1)->medal = kMedalSilver;
        Level(1)->score = 1234;
        // The story has two children, so 1 lies between untouched (0) and finished (2); a value
        // that was lost or clamped to the end would show.
        Screen(1)->ssi = 1;
        campaign->SetEntryIndex(3);
    }
};
} // namespace

TEST_F(ProgressTest, WrittenWithTheSaveAndRestoredWithTheLoad)
{
    PlaySome();
    // Saving the profile has to write the campaign's progress as well; the test never calls
    // SaveProgress itself.
    ASSERT_EQ(profiles->SaveProfile(), 0);
    const std::string written = qvtest::ReadWholeFile(ProgressPath());
    EXPECT_NE(written.find("<levelcontrol progress=\"3\">"), std::string::npos) << written;
    EXPECT_NE(written.find("<level name=\"p_one\" medal=\"silver\" score=\"1234\" lci=\"2\" />"),
              std::string::npos)
        << written;
    // A level without a medal or score writes neither.
    EXPECT_NE(written.find("<level name=\"p_two\" lci=\"5\" />"), std::string::npos) << written;
    EXPECT_NE(written.find("<levelstate ssi=\"1\" lci=\"1\" />"), std::string::npos) << written;
    EXPECT_NE(written.find("<leveldelay lci=\"4\" />"), std::string::npos) << written;

    // Another player starts at the beginning, with the settings of the first entry.
    ASSERT_TRUE(profiles->NewProfile("Bo"));
    // -1 means before entry 0. The campaign object is shared by the players, so Ada's medal,
    // sub-state and index must be cleared when Bo takes over.
    EXPECT_EQ(campaign->GetEntryIndex(), -1);
    EXPECT_EQ(Level(1)->medal, kMedalNone);
    EXPECT_EQ(Screen(1)->ssi, 0);
    EXPECT_EQ(SettingText("campaigntest.unlock"), "false");

    // Back to the first: everything as it was, settings of that point included.
    profiles->SelectProfile(0, nullptr, true);
    EXPECT_EQ(campaign->GetEntryIndex(), 3);
    EXPECT_EQ(Level(1)->medal, kMedalSilver);
    EXPECT_EQ(Level(1)->score, 1234);
    EXPECT_EQ(Level(2)->medal, kMedalNone);
    EXPECT_EQ(Screen(1)->ssi, 1);
    // The file holds no settings. This one is true because the story at entry 1 sets it
    // persistently and the snapshot of entry 3 still carries it.
    EXPECT_EQ(SettingText("campaigntest.unlock"), "true");
    EXPECT_EQ(SettingText("story.intro"), "true");
    // Writing the restored state gives the same text byte for byte, which also covers fields not
    // compared one by one above.
    EXPECT_EQ(campaign->WriteProgress(), written);
}

TEST_F(ProgressTest, RelaxedPlayKeepsItsOwnProgress)
{
    // Sub-profiles come with the next scan, as at start-up.
    profiles->AddSubProfileName("untimed");
    profiles->ScanProfiles(true);
    PlaySome();
    ASSERT_EQ(profiles->SaveProfile(), 0);

    profiles->SelectProfile(0, "untimed", true);
    EXPECT_EQ(campaign->GetEntryIndex(), -1);
    Level(1)->medal = kMedalGold;
    Level(2)->medal = kMedalBronze;
    // Index 6 is the map after p_two. Index and medals all differ from the main profile's, so a
    // mix-up in either direction fails below.
    campaign->SetEntryIndex(6);
    ASSERT_EQ(profiles->SaveProfile(), 0);
    EXPECT_TRUE(std::filesystem::exists(profiles->GetCurrentFolder() + "levels.xml"));

    profiles->SelectProfile(0, nullptr, true);
    EXPECT_EQ(campaign->GetEntryIndex(), 3);
    EXPECT_EQ(Level(1)->medal, kMedalSilver);
    EXPECT_EQ(Level(2)->medal, kMedalNone);

    profiles->SelectProfile(0, "untimed", true);
    EXPECT_EQ(campaign->GetEntryIndex(), 6);
    EXPECT_EQ(Level(1)->medal, kMedalGold);
    EXPECT_EQ(Level(2)->medal, kMedalBronze);
}

TEST_F(ProgressTest, AFailedWriteKeepsThePreviousProgress)
{
    PlaySome();
    ASSERT_EQ(campaign->SaveProgress(), 0);
    // Taken before the changes below, so the new progress differs from the file and a write that
    // went through would be noticed.
    const std::string before = qvtest::ReadWholeFile(ProgressPath());
    campaign->SetEntryIndex(6);
    Level(2)->medal = kMedalGold;
    // The opening root tag alone takes 27 bytes, so a limit of 16 makes the write fail partway
    // through.
    playerdata::WithFileSizeLimit(16, [&] { EXPECT_NE(campaign->SaveProgress(), 0); });
    EXPECT_EQ(qvtest::ReadWholeFile(ProgressPath()), before);
    // The exact set of names also proves that the failed write leaves no partial or temporary file
    // behind.
    EXPECT_EQ(qvtest::ListFileNames(profiles->GetCurrentFolder()),
              (std::set<std::string>{"levels.xml", "profile.txt"}));
}

TEST_F(ProgressTest, AScriptThatChangedFindsLevelsByNameAndSkipsEntriesThatMovedAway)
{
    // Written by an older script: the screen entry now sits where a level was.
    qvtest::WriteWholeFile(ProgressPath(), R"(<levelcontrol progress="2">
        <levelstate ssi="1" lci="2"/>
        <leveldelay lci="4"/>
        <level name="p_two" medal="gold" score="77" lci="9"/>
        <levelstate ssi="1" lci="-1"/>
        <levelstate ssi="1" lci="1"/>
      </levelcontrol>)");
    // Levels are matched by name: p_two gets its medal although lci 9 is past the last index, 8.
    // Screens are matched by index and class, so the one at 2, now a level, is dropped, as is the
    // one at -1.
    ASSERT_EQ(campaign->LoadProgress(), 0);
    EXPECT_EQ(campaign->GetEntryIndex(), 2);
    EXPECT_EQ(Level(2)->medal, kMedalGold);
    EXPECT_EQ(Level(2)->score, 77);
    EXPECT_EQ(Screen(1)->ssi, 1);
    // Guards against an unusable index such as -1 being taken as entry 0.
    EXPECT_EQ(Screen(0)->ssi, 0);
}

namespace
{
// One file text and the state expected after loading it. A medal of -1 is none, 1 bronze and 3
// gold.
struct HostileCase
{
    const char* what;
    std::string text;
    int index;      // the entry index afterwards
    int firstMedal; // p_one's medal afterwards
    int firstSsi;   // the story screen's sub-state afterwards
};

// The known level comes last and has no lci, so its bronze medal shows that reading went on past
// all the unknown names and matched by name alone.
std::string ManyUnknownNames(int count)
{
    std::string text = "<levelcontrol progress=\"3\">";
    for (int i = 0; i < count; ++i)
        text += "<level name=\"nowhere_" + std::to_string(i) + "\" medal=\"gold\" score=\"5\" lci=\"2\"/>";
    return text + "<level name=\"p_one\" medal=\"bronze\"/></levelcontrol>";
}

// Repeats must simply set the same values again, without adding levels or advancing the sub-state
// with each copy.
std::string ManyCopiesOfAKnownName(int count)
{
    std::string text = "<levelcontrol progress=\"1\">";
    for (int i = 0; i < count; ++i)
        text += "<level name=\"p_one\" medal=\"gold\"/><levelstate ssi=\"1\" lci=\"1\"/>";
    return text + "</levelcontrol>";
}

// Well formed as it stands. Cutting 20 characters removes the 15 of the closing tag and 5 more, so
// the text ends at "lci=". The story element before the cut is complete, yet its sub-state must
// stay 0: a broken file is not applied in part.
const std::string kGood = "<levelcontrol progress=\"3\"><levelstate ssi=\"1\" lci=\"1\"/>"
                          "<level name=\"p_one\" medal=\"silver\" lci=\"2\"/></levelcontrol>";
} // namespace

TEST_F(ProgressTest, HostileFilesAreRefusedOrIgnoredAndNeverCrash)
{
    // Bad values are treated by kind. A progress of 99999 gives -1 rather than the last entry, a
    // medal of "42" gives none, and a sub-state of 999999 stops at 2, the story's child count.
    const HostileCase cases[] = {
        {"progress far past the end", "<levelcontrol progress=\"99999\"/>", -1, -1, 0},
        {"progress below -1", "<levelcontrol progress=\"-2147483648\"/>", -1, -1, 0},
        {"progress that is no number",
         "<levelcontrol progress=\"lots\"><level name=\"p_one\" medal=\"gold\"/></levelcontrol>", -1, -1, 0},
        {"unknown level names by the thousand", ManyUnknownNames(5000), 3, 1, 0},
        {"a known name over and over", ManyCopiesOfAKnownName(20000), 1, 3, 1},
        {"cut short", kGood.substr(0, kGood.size() - 20), -1, -1, 0},
        {"cut inside the root tag", "<levelcontrol progr", -1, -1, 0},
        {"wrong types",
         "<levelcontrol progress=\"2\"><level name=\"p_one\" medal=\"42\" score=\"x\" lci=\"y\"/>"
         "<levelstate ssi=\"-9\" lci=\"1\"/><levelstate ssi=\"zz\" lci=\"zz\"/></levelcontrol>",
         2, -1, 0},
        {"sub-state far past the children",
         "<levelcontrol><levelstate ssi=\"999999\" lci=\"1\"/></levelcontrol>", -1, -1, 2},
        {"another class at an index",
         "<levelcontrol><leveldelay lci=\"1\"/><levelstate ssi=\"1\" lci=\"4\"/>"
         "<levelcontrolentry lci=\"0\"/></levelcontrol>",
         -1, -1, 0},
        {"nested entries and a second root",
         "<levelcontrol><levelstate lci=\"1\" ssi=\"1\"><level name=\"p_one\" "
         "medal=\"gold\"/><levelcontrol progress=\"5\"/></levelstate></levelcontrol>",
         5, -1, 1},
        {"scene content smuggled in", "<levelcontrol progress=\"1\"><group name=\"x\"/></levelcontrol>", 1,
         -1, 0},
        // What a progress file holds is all it may make: it reads no other file and declares nothing
        // that would grow it.
        {"a merge of another file",
         "<levelcontrol progress=\"1\"><merge path=\"resources:nope.xml\"/></levelcontrol>", -1, -1, 0},
        {"entities that expand",
         "<!DOCTYPE levelcontrol [<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><levelcontrol progress=\"1\"><level name=\"&c;\"/>"
         "</levelcontrol>",
         -1, -1, 0},
        {"attribute defaults",
         "<!DOCTYPE levelcontrol [<!ATTLIST level medal CDATA \"gold\">]><levelcontrol progress=\"1\">"
         "<level name=\"p_one\"/></levelcontrol>",
         -1, -1, 0},
        {"not xml", "\x01\x02garbage\xff\xfe", -1, -1, 0},
        {"empty", "", -1, -1, 0},
        {"another root", "<profile progress=\"4\"><level name=\"p_one\" medal=\"gold\"/></profile>", -1, -1,
         0},
    };
    // Puts profile.txt on disk for the comparison in the loop; the check for empty text keeps two
    // failed reads from passing as equal.
    ASSERT_EQ(profiles->SaveProfile(), 0);
    const std::string profileText = qvtest::ReadWholeFile(ProfilePath());
    ASSERT_FALSE(profileText.empty());
    const size_t levelCount = campaign->GetLevels().size();
    // The cases share one campaign and the order matters: gold left by one case must be gone in
    // the next, so each load has to reset the state before it applies anything.
    for (const HostileCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(qvtest::WriteWholeFile(ProgressPath(), c.text));
        // Whether a case is refused or merely ignored is not fixed in the table; the result only
        // decides under which name the original text must be found.
        const bool refused = campaign->LoadProgress() != 0;
        EXPECT_EQ(campaign->GetEntryIndex(), c.index);
        EXPECT_EQ(Level(1)->medal, c.firstMedal);
        EXPECT_EQ(Screen(1)->ssi, c.firstSsi);
        // Names in a progress file may look up levels but never create them.
        EXPECT_EQ(campaign->GetLevels().size(), levelCount);
        EXPECT_EQ(campaign->FindLevel("nowhere_0"), nullptr);
        // Reading never writes: the player's files stay as they are, a refused one beside its place.
        EXPECT_EQ(qvtest::ReadWholeFile(refused ? ProgressPath() + ".damaged" : ProgressPath()), c.text);
        // Clears the way for the next case, so that an old copy cannot stand in for a new one.
        // Removing a file that is not there is no error.
        std::filesystem::remove(ProgressPath() + ".damaged");
        EXPECT_EQ(qvtest::ReadWholeFile(ProfilePath()), profileText);
        // And the campaign still runs from there.
        campaign->Advance();
        campaign->ApplyCurrentSettings();
    }
}

TEST_F(ProgressTest, AFileTooLargeToBeProgressIsNotRead)
{
    std::string huge = "<levelcontrol progress=\"3\">";
    // The padding is plain white space, so the file is valid XML and only its size can have it
    // refused. With both tags it is 42 bytes over the limit.
    huge.append(size_t(ZLevelControl::kMaxProgressBytes), ' ');
    huge += "</levelcontrol>";
    ASSERT_TRUE(qvtest::WriteWholeFile(ProgressPath(), huge));
    EXPECT_NE(campaign->LoadProgress(), 0);
    // The text asks for entry 3, so -1 shows that nothing of it was applied.
    EXPECT_EQ(campaign->GetEntryIndex(), -1);
}

TEST_F(ProgressTest, WithoutAScriptThePlayersProgressIsLeftAlone)
{
    PlaySome();
    ASSERT_EQ(campaign->SaveProgress(), 0);
    const std::string before = qvtest::ReadWholeFile(ProgressPath());
    // The broken script leaves the campaign without entries. Saving then would replace real
    // progress with an empty list, so both ways of saving must leave the file untouched.
    EXPECT_NE(campaign->LoadScriptText("<levelcontrol"), 0);
    profiles->SaveProfile();
    EXPECT_NE(campaign->SaveProgress(), 0);
    EXPECT_EQ(qvtest::ReadWholeFile(ProgressPath()), before);
}
