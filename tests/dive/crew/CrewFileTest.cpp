// Crew members and the crew files: levels from experience, charging by colour, the one crew-name
// order, the player's file written safely and read back equal, and damaged or hostile files that
// leave the game's crew (the damaged file kept aside) without a crash or a grown pool.
#include <gtest/gtest.h>

#include <filesystem>

#include "game/common/ZCrew.h"
#include "tests/support/CrewTestSupport.h"

using crewtest::CrewScreenTest;

namespace
{
// Checks what a crew member's experience, charges and air work out to, and how the crew survives a
// trip through the player's file. The level and charge tests set values directly on one member.
// The file tests either save and load through the profile manager or hand a made-up text to
// LoadWith, then look at the same member objects again, because a load changes them in place.
// Members are addressed by their index in the crew-name order, so that order underlies each test.
struct SLevelCase
{
    int xp, level, low, high, open;
};

class CrewFileTest : public CrewScreenTest
{
protected:
    // The index follows kCrewNames: 0 is finn, 1 mira, 2 the third name, 3 tess and 4 juno.
    ZCharacter* Member(int i) { return crew->GetCharacter(i); }
    // Writes the player's file by hand and loads the profile again.
    void LoadWith(const std::string& text)
    {
        // A failed ASSERT leaves only this helper, so the calling test would carry on with the
        // crew it had before.
        ASSERT_TRUE(qvtest::WriteWholeFile(ProfileFile(), text));
        profiles->LoadProfile();
    }
};
} // namespace

TEST(CrewNames, OneOrderServesEveryName)
{
    for (int i = 0; i < kCrewCount; ++i)
        EXPECT_EQ(ParseCrewName(kCrewNames[i]), i);
    // Matching is by exact case: the stored name is "finn", so the capitalised form is unknown and
    // gives -1, just as an empty or null name does.
    EXPECT_EQ(ParseCrewName("Finn"), -1);
    EXPECT_EQ(ParseCrewName(""), -1);
    EXPECT_EQ(ParseCrewName(nullptr), -1);
    // The availability settings carry the same names, index by index.
    for (int i = 0; i < kCrewCount; ++i)
        EXPECT_EQ(std::string(GetCrewSetting(i)->GetName()), std::string("profile.crew.") + kCrewNames[i]);
    // Only defaults are compared here, so values left in the settings by other tests do not
    // matter. Finn starts on board, Juno does not.
    EXPECT_TRUE(GetCrewSetting(0)->GetDefault());
    EXPECT_FALSE(GetCrewSetting(4)->GetDefault());
}

TEST_F(CrewFileTest, ExperienceGivesLevelsBoundsAndOpenPowers)
{
    // The rows sit on both sides of a threshold: 499 is still level 0 and 500 is level 1, so a
    // bound belongs to the level it opens. At the top level the bounds stay at 20000 and 40000
    // instead of moving on, and a negative value counts as 0.
    const SLevelCase cases[] = {
        {0, 0, 0, 500, 0},
        {499, 0, 0, 500, 0},
        {500, 1, 500, 3000, 1},
        {2999, 1, 500, 3000, 1},
        {20000, 5, 20000, 40000, 5},
        {40000, 6, 20000, 40000, 6},
        {1000000, 6, 20000, 40000, 6},
        {-50, 0, 0, 500, 0},
    };
    ZCharacter* finn = Member(0);
    ASSERT_NE(finn, nullptr);
    for (const SLevelCase& c : cases)
    {
        // Each row starts from a reset member, so powers opened by the row before cannot leak into
        // this one.
        finn->Reset();
        finn->SetXP(c.xp);
        EXPECT_EQ(finn->GetLevel(), c.level) << c.xp;
        EXPECT_EQ(finn->GetXPLow(), c.low) << c.xp;
        EXPECT_EQ(finn->GetXPHigh(), c.high) << c.xp;
        EXPECT_EQ(finn->GetOpenCharges(), c.open) << c.xp;
        EXPECT_GE(finn->GetXP(), 0);
    }
    // A level reached opens its power full; lowering the experience closes it, charges untouched.
    finn->Reset();
    // Slot 3 is emptied while still closed, so the full charge seen after the rise to 11000 can
    // only come from the opening itself.
    finn->SetCharge(3, 0.0f);
    finn->SetXP(11000);
    EXPECT_FLOAT_EQ(finn->GetCharge(3), 1.0f);
    finn->SetCharge(0, 0.25f);
    // At 100 the member is back at level 0 and no power is open, yet slot 0 must keep its 0.25.
    // Losing a level hides a charge but does not clear it.
    finn->SetXP(100);
    EXPECT_EQ(finn->GetOpenCharges(), 0);
    EXPECT_FLOAT_EQ(finn->GetCharge(0), 0.25f);
}

TEST_F(CrewFileTest, PopsChargeTheSlotOfTheirColourAndOverchargeOnlyWhenOpen)
{
    ZCharacter* finn = Member(0);
    finn->Reset();
    finn->SetXP(3000); // level 2: slots 0 and 1 open, no overcharge
    finn->SetCharge(0, 0.0f);
    const int red = finn->GetColour(0), green = finn->GetColour(1), blue = finn->GetColour(2);
    EXPECT_EQ(red, 0);
    EXPECT_EQ(green, 1);
    EXPECT_EQ(blue, 2);
    // Level 2 opens slots 0 and 1 only. Blue belongs to slot 2, so the lookup gives -1 and Charge
    // reports false.
    EXPECT_EQ(finn->SlotForColour(blue), -1) << "slot 2 is not open yet";
    EXPECT_FALSE(finn->Charge(blue, 1.0f, 1.0f));
    ASSERT_TRUE(finn->Charge(red, 1.0f, 3.0f / 8.0f));
    // The gain is a third of the last argument times the slot's own speed: 1/3 * 3/8 = 0.125 of a
    // full charge at speed 1.
    EXPECT_NEAR(finn->GetCharge(0), 1.0f / 3.0f * 3.0f / 8.0f * finn->GetChargeSpeed(0), 1e-5);
    // Far more than slot 0 can hold, so the charge must stop at 1. The surplus has nowhere to go,
    // since slot 3 is still closed.
    for (int i = 0; i < 40; ++i)
        finn->Charge(red, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(finn->GetCharge(0), 1.0f);
    EXPECT_FLOAT_EQ(finn->GetCharge(3), 0.0f) << "the overcharge of slot 0 opens at level 4";
    finn->SetXP(11000);
    // Reaching 11000 has just opened slot 3 full. It is emptied again so that the charge found
    // below comes from the next pop, which spills over because slot 0 is already full.
    finn->SetCharge(3, 0.0f);
    finn->Charge(red, 1.0f, 1.0f);
    EXPECT_GT(finn->GetCharge(3), 0.0f);
}

TEST_F(CrewFileTest, TheGameCrewComesFromTheCrewFileInCrewOrder)
{
    for (int i = 0; i < kCrewCount; ++i)
    {
        ZCharacter* member = Member(i);
        ASSERT_NE(member, nullptr) << i;
        EXPECT_STREQ(member->GetName(), kCrewNames[i]);
        // Every member has one power of each colour in its first three slots, and their overcharge.
        for (int slot = 0; slot < 6; ++slot)
        {
            EXPECT_GE(member->GetAbility(slot), 0) << member->GetName() << " slot " << slot;
            // Slots 3 to 5 repeat the colours of slots 0 to 2, so slot 4 has colour 1, the same as
            // the slot 1 it overcharges.
            EXPECT_EQ(member->GetColour(slot), slot % 3) << member->GetName() << " slot " << slot;
        }
        EXPECT_GT(member->GetAir(), 0.0f);
        // Level 1 follows from the 500 starting experience in the game's crew file.
        EXPECT_EQ(member->GetLevel(), 1);
    }
    // Most air is counted relative to the board's own, which is 1.
    EXPECT_GT(crew->GetMostAir(), 1.0f) << "someone in the crew stays down longer than the board's air";
}

TEST_F(CrewFileTest, TheProfileFileIsWrittenThroughATemporaryFileAndReadsBackEqual)
{
    ZCharacter* mira = Member(1);
    mira->SetXP(12345);
    mira->SetCharge(0, 0.5f);
    mira->SetCharge(4, 0.25f);
    mira->SetLastViewLevel(3);
    // Zero differs from the starting 500. A writer that left out zeros would let the 500 come back
    // on loading.
    Member(0)->SetXP(0);
    ASSERT_EQ(profiles->SaveProfile(), 0);
    const std::string written = qvtest::ReadWholeFile(ProfileFile());
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.find("<characterscreen>"), 0u) << written;
    EXPECT_NE(written.find("<character name=\"finn\" xp=\"0\" air=\"1.000000\" charge0=\""),
              std::string::npos)
        << written;
    // No temporary file is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(profiles->GetCurrentFolder()))
        EXPECT_EQ(entry.path().filename().string().find("characters.xml."), std::string::npos)
            << entry.path();

    // Everything the player changed comes back; experience 0 stays 0 (it is always written).
    mira->SetXP(1);
    // The members are changed in memory without a save, so the load has to restore them from the
    // file.
    mira->SetCharge(0, 1.0f);
    profiles->LoadProfile();
    EXPECT_EQ(Member(1)->GetXP(), 12345);
    EXPECT_EQ(Member(1)->GetLevel(), 4);
    EXPECT_FLOAT_EQ(Member(1)->GetCharge(0), 0.5f);
    EXPECT_FLOAT_EQ(Member(1)->GetCharge(4), 0.25f);
    EXPECT_EQ(Member(1)->GetLastViewLevel(), 3);
    EXPECT_EQ(Member(0)->GetXP(), 0);
    // Writing the reloaded crew gives the same text as the file, so no value drifts through its
    // decimal form over repeated saves and loads.
    EXPECT_EQ(crew->WriteProfileText(), written);
}

TEST_F(CrewFileTest, ADamagedFileGivesTheGameCrewAndIsKeptAside)
{
    // 9000 differs from the starting 500, so a load that simply left the members alone would be
    // noticed.
    Member(2)->SetXP(9000);
    ASSERT_EQ(profiles->SaveProfile(), 0);
    std::string text = qvtest::ReadWholeFile(ProfileFile());
    // Half the text has lost the closing root tag, and may still hold complete members at its
    // start. None of them may be used.
    text.resize(text.size() / 2);
    LoadWith(text);
    for (int i = 0; i < kCrewCount; ++i)
        EXPECT_EQ(Member(i)->GetXP(), 500) << "the game's starting experience, not half a file";
    EXPECT_EQ(qvtest::ReadWholeFile(ProfileFile() + ".damaged"), text);
    // The damaged file is moved, not copied, so its normal name is free for the next save.
    EXPECT_FALSE(std::filesystem::exists(ProfileFile()));
    // The next save writes a whole file again; the damaged one stays for the player.
    ASSERT_EQ(profiles->SaveProfile(), 0);
    EXPECT_TRUE(std::filesystem::exists(ProfileFile()));
    EXPECT_EQ(qvtest::ReadWholeFile(ProfileFile() + ".damaged"), text);
}

TEST_F(CrewFileTest, HostileFilesKeepTheValidMembersAndNeverGrowTheCrew)
{
    std::string thousands = "<characterscreen>";
    for (int i = 0; i < 3000; ++i)
        thousands += "<character name=\"stranger" + std::to_string(i) + "\" xp=\"7\"/>";
    // Juno comes after all 3000 strangers, so the reader must skip them and still reach her.
    thousands += "<character name=\"juno\" xp=\"6000\"/></characterscreen>";
    struct SCase
    {
        const char* what;
        std::string text;
        int junoXp;
        // True when the text cannot be read as a crew file at all. Bad values inside a well-formed
        // file do not count as damage.
        bool damaged;
    } cases[] = {
        {"unknown names",
         "<characterscreen><character name=\"bob\" xp=\"40000\"/><character name=\"juno\" "
         "xp=\"3000\"/></characterscreen>",
         3000, false},
        {"thousands of members", thousands, 6000, false},
        {"negative experience", "<characterscreen><character name=\"juno\" xp=\"-40000\"/></characterscreen>",
         0, false},
        {"huge experience",
         "<characterscreen><character name=\"juno\" xp=\"99999999999999\"/></characterscreen>",
         ZCharacter::kMaxXp, false},
        {"words for numbers",
         "<characterscreen><character name=\"juno\" xp=\"lots\" air=\"nan\" charge0=\"inf\" "
         "lastviewlevel=\"-3\"/></characterscreen>",
         500, false},
        {"cut short", "<characterscreen><character name=\"juno\" xp=\"3000\"/><charac", 500, true},
        {"no crew root", "<levelcontrol progress=\"3\"/>", 500, true},
        {"empty", "", 500, true},
    };
    for (const SCase& c : cases)
    {
        // A file kept aside by an earlier case would make the existence check below pass or fail
        // for the wrong reason.
        std::filesystem::remove(ProfileFile() + ".damaged");
        LoadWith(c.text);
        ZCharacter* juno = Member(4);
        EXPECT_EQ(juno->GetXP(), c.junoXp) << c.what;
        EXPECT_FLOAT_EQ(juno->GetAir(), 0.8f) << c.what << ": the game's value stays";
        // Only the range is checked here: an infinite charge may be ignored or clamped, but must
        // not get through.
        EXPECT_GE(juno->GetCharge(0), 0.0f) << c.what;
        EXPECT_LE(juno->GetCharge(0), 1.0f) << c.what;
        EXPECT_EQ(std::filesystem::exists(ProfileFile() + ".damaged"), c.damaged) << c.what;
        EXPECT_EQ(ZCharacter::Find("bob"), nullptr) << c.what;
        EXPECT_EQ(ZCharacter::Find("stranger1"), nullptr) << c.what;
        // No text names Finn, so each load must put him at his starting value.
        EXPECT_EQ(Member(0)->GetXP(), 500) << c.what;
    }
}

TEST_F(CrewFileTest, TheLastTwoCrewNamesGiveTheSameCrewInEitherOrder)
{
    LoadWith("<characterscreen><character name=\"juno\" xp=\"3000\"/><character name=\"tess\" xp=\"6000\"/>"
             "</characterscreen>");
    const int junoFirst = Member(4)->GetXP(), tessFirst = Member(3)->GetXP();
    LoadWith("<characterscreen><character name=\"tess\" xp=\"6000\"/><character name=\"juno\" xp=\"3000\"/>"
             "</characterscreen>");
    EXPECT_EQ(Member(4)->GetXP(), junoFirst);
    EXPECT_EQ(Member(3)->GetXP(), tessFirst);
    // Comparing the two loads with each other would also pass if both were wrong, so the values
    // are pinned too.
    EXPECT_EQ(junoFirst, 3000);
    EXPECT_EQ(tessFirst, 6000);
}

TEST_F(CrewFileTest, TheAirAndTreasureBarsMeasureAgainstTheCrewThePlayersFileGives)
{
    // The game's crew: Juno (air 0.8) dives longest, 1.25 times the board's air.
    const struct
    {
        const char* file;
        // One divided by the smallest air factor in the crew: 1 / 0.8 = 1.25 for Juno, 1 / 0.5 = 2
        // once Finn has 0.5.
        float mostAir;
        int fullest; // the member whose air bar is full
    } cases[] = {
        {"<characterscreen></characterscreen>", 1.25f, 4},
        // Juno breathing fast leaves Mira (0.87) the longest dive.
        {"<characterscreen><character name=\"juno\" air=\"2.5\"/></characterscreen>", 1.0f / 0.87f, 1},
        {"<characterscreen><character name=\"mira\" air=\"1.0\"/><character name=\"juno\" air=\"1.0\"/>"
         "</characterscreen>",
         1.0f, 0},
        {"<characterscreen><character name=\"finn\" air=\"0.5\"/></characterscreen>", 2.0f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        LoadWith(c.file);
        EXPECT_FLOAT_EQ(crew->GetMostAir(), c.mostAir);
        EXPECT_FLOAT_EQ(crew->AirBarShare(Member(c.fullest)), 1.0f);
        for (int i = 0; i < kCrewCount; ++i)
        {
            const float share = crew->AirBarShare(Member(i));
            EXPECT_LE(share, 1.0f) << i << ": no bar fuller than full";
            // The bar is the member's dive air against the longest dive.
            EXPECT_NEAR(share * crew->GetMostAir(), 1.0f / Member(i)->GetAirFactor(), 1e-5) << i;
        }
        // The files change only air, so the treasure maximum is the same in each case.
        EXPECT_FLOAT_EQ(crew->GetMaxTreasure(), 1.25f);
    }
}
