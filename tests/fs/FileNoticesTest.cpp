// The notice of a file set aside kept on disk until the player has seen it: a file kept aside with
// its notice leaves a record beside it that every start finds again (in any folder below the data
// folder) and that goes once the notice is answered; a record whose file is gone is dropped, one of
// a kind the game does not know is told as any file, and a link in a record's place is not followed.
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "engine/fs/ZFileNotices.h"
#include "engine/fs/ZStream.h"
#include "fs/FsTestSupport.h"

using fstest::ReadWholeFile;
using fstest::WriteWholeFile;

namespace
{
namespace fs = std::filesystem;

class FileNoticesTest : public fstest::ScratchTest
{
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        ZFileNotices::Clear();
        fs::create_directories(Path("profiles/p_0/relax"));
    }
    void TearDown() override { ZFileNotices::Clear(); }
    // The reports waiting, by the names the files were kept as.
    static std::map<std::string, std::string> Take()
    {
        std::map<std::string, std::string> told;
        ZFileNotices::SSetAside aside;
        while (ZFileNotices::TakeSetAside(aside))
            told[aside.asideName] = aside.textKey;
        return told;
    }
};
} // namespace

// A file kept aside is told at once, and at every start after until the player answers it; the
// answer removes the record and nothing is told again.
TEST_F(FileNoticesTest, AFileKeptAsideIsToldAtEveryStartUntilAnswered)
{
    const std::map<std::string, const char*> files = {
        {"profiles/p_0/profile.txt", "notice.aside.profile"},
        {"profiles/p_0/relax/profile.txt", "notice.aside.subprofile"},
        {"highscores.dat", "notice.aside.highscores"}};
    std::map<std::string, std::string> expected;
    for (const auto& [name, key] : files)
    {
        WriteWholeFile(Path(name), "damaged " + name);
        const std::string aside = KeepFileAside(Path(name), key);
        ASSERT_EQ(aside, Path(name) + ".damaged");
        EXPECT_EQ(ReadWholeFile(aside), "damaged " + name);
        EXPECT_EQ(ReadWholeFile(aside + ".notice"), std::string("quorvane notice 1\n") + key + "\n");
        expected[aside] = key;
    }
    // Told once in this run, however often the files are reported or the records found.
    EXPECT_EQ(ZFileNotices::FindKept(m_dir), 0);
    EXPECT_EQ(Take(), expected);
    // The game ended before the player saw them: the next start tells them all again.
    ZFileNotices::Clear();
    EXPECT_EQ(ZFileNotices::FindKept(m_dir), int(files.size()));
    EXPECT_EQ(Take(), expected);
    for (const auto& [aside, key] : expected)
        ZFileNotices::Told({key, aside});
    ZFileNotices::Clear();
    EXPECT_EQ(ZFileNotices::FindKept(m_dir), 0);
    EXPECT_TRUE(Take().empty());
    for (const auto& [aside, key] : expected)
    {
        EXPECT_FALSE(fs::exists(aside + ".notice"));
        EXPECT_TRUE(fs::exists(aside)) << "the file kept aside goes only by the player's hand";
    }
}

// Records as a start may find them: each is told, dropped or left as the case says, and nothing a
// link points at is read or removed.
TEST_F(FileNoticesTest, RecordsFoundAtAStartAreToldDroppedOrLeftAlone)
{
    struct SCase
    {
        const char* name;
        const char* record; // the record's bytes
        bool asideThere;    // the file it tells of is beside it
        bool recordIsLink;  // the record is a link to a file outside
        const char* told;   // the text key told, or null
        bool recordStays;
    };
    const SCase cases[] = {
        {"a record and its file", "quorvane notice 1\nnotice.aside.crew\n", true, false, "notice.aside.crew",
         true},
        {"the move never came", "quorvane notice 1\nnotice.aside.crew\n", false, false, nullptr, false},
        {"a kind the game does not know", "quorvane notice 1\n%s%s%n\n", true, false,
         ZFileNotices::kAnyFileKey, true},
        // Only the kinds the game writes are taken from a record: another key of the same look
        // would show as its raw key, and the text for many as its raw template.
        {"a notice key the game never writes", "quorvane notice 1\nnotice.aside.bogus\n", true, false,
         ZFileNotices::kAnyFileKey, true},
        {"the text for many", "quorvane notice 1\nnotice.aside.savebatches\n", true, false,
         ZFileNotices::kAnyFileKey, true},
        {"no record of the game's", "something else", true, false, nullptr, true},
        {"a link in the record's place", "quorvane notice 1\nnotice.aside.crew\n", true, true, nullptr, true},
    };
    const std::string outside = m_temp.Path() + "-outside";
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ZFileNotices::Clear();
        fs::remove_all(outside);
        fs::create_directories(outside);
        const std::string aside = Path("profiles/p_0/characters.xml.damaged");
        fs::remove(aside);
        fs::remove(aside + ".notice");
        if (c.asideThere)
            WriteWholeFile(aside, "crew");
        if (c.recordIsLink)
        {
            WriteWholeFile(outside + "/canary", c.record);
            fs::create_symlink(outside + "/canary", aside + ".notice");
        }
        else
            WriteWholeFile(aside + ".notice", c.record);
        ZFileNotices::FindKept(m_dir);
        std::map<std::string, std::string> expected;
        if (c.told)
            expected[aside] = c.told;
        EXPECT_EQ(Take(), expected);
        EXPECT_EQ(fs::exists(fs::symlink_status(aside + ".notice")), c.recordStays);
        if (c.recordIsLink)
        {
            EXPECT_EQ(ReadWholeFile(outside + "/canary"), c.record);
        }
    }
    fs::remove_all(outside);
}
