// The high-score table: the default table, insertion rules, the file's exact layout, safe saving,
// and a table of damaged, cut, altered and hostile files, each kept aside and told.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include <zlib.h>

#include "engine/fs/ZFileNotices.h"
#include "engine/resource/ZHighscoreTable.h"
#include "tests/support/PlayerDataTestSupport.h"

namespace
{
using playerdata::ReadWholeFile;
using playerdata::WriteWholeFile;
using Result = ZHighscoreTable::LoadResult;

// Lowest byte first: 0x01020304 gives 04 03 02 01. The braces make a string of exactly four
// characters, so zero bytes are kept rather than ending it.
std::string U32(uint32_t v)
{
    return std::string{char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
}

// Both strings carry their length in front and no terminator, and the flag is one raw byte. Ada
// with 500 and Tess takes 4 + 3 + 4 + 1 + 4 + 4 = 20 bytes, a size the cut cases below build on.
std::string Entry(const std::string& name, uint32_t score, uint8_t isNew, const std::string& text)
{
    return U32(uint32_t(name.size())) + name + U32(score) + char(isNew) + U32(uint32_t(text.size())) + text;
}

// The table's bytes behind the check the game writes: the mark, their length and zlib's crc32.
std::string Checked(const std::string& table)
{
    // The check takes 12 bytes, so the table starts at offset 12. The crc covers the table's bytes
    // only, not the mark or the length.
    return "QVHS" + U32(uint32_t(table.size())) +
           U32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(table.data()), uInt(table.size())))) + table;
}

std::vector<int32_t> Scores(const ZHighscoreTable& table)
{
    std::vector<int32_t> scores;
    for (const SHighscoreEntry& e : table.GetEntries())
        scores.push_back(e.score);
    return scores;
}

// Constructing a ZHighscoreTable on File() reads the file at once, so a test has to put its bytes
// there first.
class HighscoreTest : public playerdata::ScratchFolder
{
protected:
    std::string File() const { return Path("highscores.dat"); }
};
} // namespace

TEST_F(HighscoreTest, AFirstRunShowsTenDefaultEntriesAndWritesNothing)
{
    ZHighscoreTable table(File().c_str());
    EXPECT_EQ(table.GetLoadResult(), Result::Missing);
    EXPECT_EQ(table.GetPlaces(), 10);
    EXPECT_EQ(Scores(table), (std::vector<int32_t>{2700000, 1810000, 1786000, 1332000, 1310000, 1290000,
                                                   1244000, 1227000, 605000, 573000}));
    EXPECT_FALSE(FileExists(File().c_str()));
}

TEST_F(HighscoreTest, InsertionRules)
{
    ZHighscoreTable table(File().c_str());
    EXPECT_TRUE(table.Insert("Ada", 600000, "Tess"));
    EXPECT_EQ(table.GetEntries().size(), 10u);
    EXPECT_EQ(table.GetEntries()[9].name, "Ada");
    EXPECT_EQ(table.GetEntries()[9].text, "Tess");
    EXPECT_EQ(table.GetEntries()[9].isNew, 1);
    EXPECT_EQ(table.GetEntries()[8].score, 605000);
    // A full table takes only a score above its last one, now 600000: 573000 is below it and
    // 600000 merely ties.
    EXPECT_FALSE(table.Insert("Bea", 573000, nullptr)) << "equal to the last kept place";
    EXPECT_FALSE(table.Insert("Bea", 600000, nullptr)) << "equal to the last place, which is Ada's";

    EXPECT_FALSE(table.Insert("Ada", 599999, nullptr)) << "below her own entry";
    // Her 600000 entry goes and the new score lands at index 5, between 1310000 and 1290000.
    EXPECT_TRUE(table.Insert("Ada", 1300000, nullptr));
    int count = 0;
    for (const SHighscoreEntry& e : table.GetEntries())
        count += e.name == "Ada";
    EXPECT_EQ(count, 1) << "improved in place, not added twice";
    EXPECT_EQ(table.GetEntries()[5].name, "Ada");
    EXPECT_EQ(table.GetEntries()[5].text, "") << "a null text empties the text";

    table.SetAllowDuplicateNames(true);
    EXPECT_TRUE(table.Insert("Ada", 1400000, nullptr));
    count = 0;
    for (const SHighscoreEntry& e : table.GetEntries())
        count += e.name == "Ada";
    EXPECT_EQ(count, 2);
}

TEST_F(HighscoreTest, TheFileHoldsEachFieldLittleEndianInTableOrder)
{
    ZHighscoreTable table(File().c_str());
    table.Resize(2);
    // GetEntries gives the live vector, so this empties the table but leaves its two places. With
    // the defaults still in them, -5 could not get in.
    table.GetEntries().clear();
    ASSERT_TRUE(table.Insert("Zo", -5, nullptr));
    ASSERT_TRUE(table.Insert("Ily", 0x01020304, "Tess"));
    ASSERT_EQ(table.Save(), 0);
    // Ily went in second but comes first, as entries are kept by falling score. -5 is stored as
    // its two's complement bits, 0xfffffffb.
    EXPECT_EQ(ReadWholeFile(File()),
              Checked(U32(2) + Entry("Ily", 0x01020304, 1, "Tess") + Entry("Zo", 0xfffffffbu, 1, "")));
}

TEST_F(HighscoreTest, SaveThenLoadGivesTheSameTableAndItsPlaces)
{
    std::vector<SHighscoreEntry> saved;
    {
        ZHighscoreTable table(File().c_str());
        table.Resize(12);
        ASSERT_TRUE(table.Insert("Ada", 350000, "Tess"));
        ASSERT_TRUE(table.Insert("Bo", 100, nullptr));
        ASSERT_EQ(table.GetEntries().size(), 12u);
        // Ada and Bo carry 1 here, so the file has to bring back both flag values.
        table.GetEntries()[0].isNew = 0;
        ASSERT_EQ(table.Save(), 0);
        saved = table.GetEntries();
    }
    ZHighscoreTable again(File().c_str());
    EXPECT_EQ(again.GetLoadResult(), Result::Loaded);
    EXPECT_EQ(again.GetPlaces(), 12);
    EXPECT_EQ(again.GetEntries(), saved);
}

TEST_F(HighscoreTest, ANameOrTextTooLongForTheFileIsCutSoTheTableReadsBack)
{
    // Loading refuses a name length of 257, as a case below shows, so if all 1000 characters were
    // written the game would set aside its own file.
    const std::string longName(1000, 'n');
    {
        ZHighscoreTable table(File().c_str());
        ASSERT_TRUE(table.Insert(longName.c_str(), 9000000, longName.c_str()));
        ASSERT_EQ(table.Save(), 0);
    }
    ZHighscoreTable again(File().c_str());
    ASSERT_EQ(again.GetLoadResult(), Result::Loaded);
    EXPECT_EQ(again.GetEntries()[0].name, std::string(256, 'n'));
    EXPECT_EQ(again.GetEntries()[0].text, std::string(256, 'n'));
}

TEST_F(HighscoreTest, DamagedAndHostileFiles)
{
    const std::string good = Entry("Ada", 500, 1, "Tess");
    // 12 bytes of check, 4 of count and two entries of 20 make 56: a third is 18 bytes and half is
    // 28. Cutting off the last entry leaves 36, with Ada whole, yet nothing is rescued because the
    // length and crc no longer match.
    const std::string checked = Checked(U32(2) + good + good);
    struct Case
    {
        const char* name;
        std::string data;
        Result result;
        size_t entries; // entries kept
        // Taken from the file's count even when fewer entries could be read: a count of 3 with two
        // entries keeps two and gives three places.
        int32_t places;
    };
    // Without the check, a file that ends early is Truncated if at least one entry is whole, and
    // otherwise Damaged with the defaults in its place; bytes after the counted entries are
    // ignored. A name length of 200 is within the limit, so running out of bytes there is a cut
    // and Ada survives. With the check, each change here gives Altered. The changed byte sits at
    // 12 + 4 + 4 + 3 = 23, the lowest of the score, and turns 500 (0x1f4) into 261 (0x105).
    const Case cases[] = {
        {"empty file", "", Result::Damaged, 10, 10},
        {"two bytes", "\x01\x00", Result::Damaged, 10, 10},
        {"count zero", U32(0), Result::Damaged, 10, 10},
        {"count 2^32-1 with one entry", U32(0xffffffffu) + good, Result::Damaged, 10, 10},
        {"count past the limit", U32(1001) + good, Result::Damaged, 10, 10},
        {"name length 2^32-1", U32(1) + U32(0xffffffffu) + "Ada", Result::Damaged, 10, 10},
        {"name length past the limit", U32(1) + U32(257) + std::string(257, 'x') + U32(1) + '\0' + U32(0),
         Result::Damaged, 10, 10},
        {"text length 2^31", U32(1) + U32(3) + "Ada" + U32(5) + '\1' + U32(0x80000000u), Result::Damaged, 10,
         10},
        {"count says 3, two entries", U32(3) + good + good, Result::Truncated, 2, 3},
        {"cut inside the second entry", U32(2) + good + good.substr(0, 9), Result::Truncated, 1, 2},
        {"name runs past the end", U32(2) + good + U32(200) + "Bea", Result::Truncated, 1, 2},
        {"cut inside the first entry", U32(1) + good.substr(0, 6), Result::Damaged, 10, 10},
        {"count of one with trailing bytes", U32(1) + good + "junk", Result::Loaded, 1, 1},
        // Files that carry the check: whole, and cut, changed or added to anywhere.
        {"checked", checked, Result::Loaded, 2, 2},
        {"checked, cut at a third", checked.substr(0, checked.size() / 3), Result::Altered, 10, 10},
        {"checked, cut at half", checked.substr(0, checked.size() / 2), Result::Altered, 10, 10},
        {"checked, cut at an entry's end", checked.substr(0, checked.size() - good.size()), Result::Altered,
         10, 10},
        {"checked, cut inside the check", Checked(U32(1) + good).substr(0, 7), Result::Altered, 10, 10},
        {"checked, one byte of a score changed", Checked(U32(1) + good).replace(23, 1, "\x05"),
         Result::Altered, 10, 10},
        {"checked, with trailing bytes", Checked(U32(1) + good) + "junk", Result::Altered, 10, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteWholeFile(File(), c.data);
        // Notices are shared state, so one left by an earlier load would be taken for this case's.
        ZFileNotices::Clear();
        ZHighscoreTable table(File().c_str());
        EXPECT_EQ(table.GetLoadResult(), c.result);
        EXPECT_EQ(table.GetEntries().size(), c.entries);
        EXPECT_EQ(table.GetPlaces(), c.places);
        if (c.result == Result::Damaged || c.result == Result::Altered)
            EXPECT_EQ(table.GetEntries()[0].score, 2700000) << "the default table";
        else
            EXPECT_EQ(table.GetEntries()[0].name, "Ada");
        // A file that was not read whole is kept aside with its bytes, so the next save loses nothing.
        const std::string aside = File() + ".damaged";
        if (c.result == Result::Loaded)
        {
            EXPECT_FALSE(FileExists(aside.c_str()));
        }
        else
        {
            EXPECT_FALSE(FileExists(File().c_str()));
            EXPECT_EQ(ReadWholeFile(aside), c.data);
            // Told once, in words that say whether any score was kept.
            ZFileNotices::SSetAside told;
            ASSERT_TRUE(ZFileNotices::TakeSetAside(told));
            EXPECT_EQ(told.textKey, c.result == Result::Truncated ? "notice.aside.highscores.partial"
                                                                  : "notice.aside.highscores");
            EXPECT_EQ(told.asideName, aside);
            EXPECT_FALSE(ZFileNotices::TakeSetAside(told));
            // A save writes a new file and leaves the one kept aside as it was.
            ASSERT_EQ(table.Save(), 0);
            EXPECT_EQ(ReadWholeFile(aside), c.data);
            // If it stayed, the next file set aside would be named with -2 and the reads of aside
            // would see this case's bytes.
            std::remove(aside.c_str());
        }
        // Whatever was read, the table keeps working.
        EXPECT_TRUE(table.Insert("Late", 2000000000, nullptr));
        // 2000000000 fits int32_t, which ends at 2147483647, and beats the scores above; where the
        // file gave one place, Late pushes Ada out.
        EXPECT_EQ(table.GetEntries()[0].name, "Late");
    }
}

TEST_F(HighscoreTest, ASecondDamagedFileDoesNotReplaceTheOneKeptBefore)
{
    WriteWholeFile(File(), "first");
    {
        ZHighscoreTable table(File().c_str());
    }
    WriteWholeFile(File(), "second");
    {
        ZHighscoreTable table(File().c_str());
    }
    EXPECT_EQ(ReadWholeFile(File() + ".damaged"), "first");
    EXPECT_EQ(ReadWholeFile(File() + ".damaged-2"), "second");
}

TEST_F(HighscoreTest, ATableWithNoPlacesIsRefused)
{
    ZHighscoreTable table(File().c_str());
    table.Resize(0);
    table.Resize(-3);
    EXPECT_EQ(table.GetPlaces(), 10);
    EXPECT_TRUE(table.Insert("Ada", 3000000, nullptr));
}

TEST_F(HighscoreTest, AFailedSaveKeepsThePreviousFile)
{
    ZHighscoreTable table(File().c_str());
    ASSERT_EQ(table.Save(), 0);
    const std::string before = ReadWholeFile(File());
    // This entry alone takes 4 + 200 + 4 + 1 + 4 + 200 = 413 bytes, so Save cannot finish within
    // the 64 allowed below.
    ASSERT_TRUE(table.Insert(std::string(200, 'x').c_str(), 9000000, std::string(200, 'y').c_str()));

    int status = 0;
    playerdata::WithFileSizeLimit(64, [&] { status = table.Save(); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ReadWholeFile(File()), before);

    // The old file may only be replaced once the new one is whole; writing over it directly would
    // leave a broken table here.
    EXPECT_TRUE(playerdata::KilledMidway(64, [&] { table.Save(); }));
    EXPECT_EQ(ReadWholeFile(File()), before) << "a writer killed midway leaves the old file";
    ZHighscoreTable again(File().c_str());
    EXPECT_EQ(again.GetLoadResult(), Result::Loaded);
    EXPECT_EQ(again.GetEntries()[0].score, 2700000);

    ASSERT_EQ(table.Save(), 0);
    ZHighscoreTable saved(File().c_str());
    EXPECT_EQ(saved.GetEntries()[0].score, 9000000);
}

TEST_F(HighscoreTest, AnEmptyTableWritesNothingAndAMissingFolderFails)
{
    {
        ZHighscoreTable table(File().c_str());
        table.GetEntries().clear();
        // Success without a file: a saved count of zero would be read back as Damaged and set
        // aside.
        EXPECT_EQ(table.Save(), 0);
        EXPECT_FALSE(FileExists(File().c_str()));
    }
    ZHighscoreTable nowhere(Path("missing/folder/highscores.dat").c_str());
    EXPECT_EQ(nowhere.Save(), 1);
}

TEST_F(HighscoreTest, ReadingTheFileAgainKeepsTheScreensNumberOfPlaces)
{
    ZHighscoreTable table(File().c_str());
    table.Resize(6);
    // Never saved, so Reload drops it and 2700000 is first again.
    ASSERT_TRUE(table.Insert("Ada", 3000000, nullptr));
    // No file yet: the defaults again, in the screen's six places.
    table.Reload();
    EXPECT_EQ(table.GetPlaces(), 6);
    EXPECT_EQ(table.GetEntries()[0].score, 2700000);
    // A file written meanwhile by another table is read whole, still in six places.
    {
        ZHighscoreTable other(File().c_str());
        ASSERT_TRUE(other.Insert("Bo", 3100000, nullptr));
        ASSERT_EQ(other.Save(), 0);
    }
    // The file holds ten entries, and a newly built table would take ten places from it; Reload
    // keeps the six set by Resize.
    table.Reload();
    EXPECT_EQ(table.GetPlaces(), 6);
    EXPECT_EQ(table.GetEntries()[0].name, "Bo");
}
