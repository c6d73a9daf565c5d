// A player file that cannot be taken is kept aside under a new name, the game is told so for the
// player, and the next save writes a clean file in its place: one that reads as text up to NUL bytes
// (zeros, as a crash or a full disk leaves them), and one that fails the check the game writes atop
// it (cut short, a byte altered, bytes added).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/ZPropertyManager.h"
#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/resource/ZProfileManager.h"
#include "tests/support/PlayerDataTestSupport.h"

namespace
{
using playerdata::ReadWholeFile;
using playerdata::WriteWholeFile;

class ProfileSetAsideTest : public playerdata::ScratchFolder
{
protected:
    void SetUp() override
    {
        ScratchFolder::SetUp();
        ZPropertyManager::GetInstance();
        g_gameCurrentProfile.Reset(false);
        ZFileNotices::Clear();
    }
    void TearDown() override
    {
        ZProfileManager::DestroyInstance();
        ZFileNotices::Clear();
        g_gameCurrentProfile.Reset(false);
        ScratchFolder::TearDown();
    }
};
} // namespace

TEST_F(ProfileSetAsideTest, AProfileFileHoldingNulBytesIsKeptAsideAndTold)
{
    const std::string cases[] = {std::string(4096, '\0'), "profile.name = Ada\n" + std::string(64, '\0')};
    for (const std::string& text : cases)
    {
        SCOPED_TRACE(text.size());
        ZProfileManager::DestroyInstance();
        ZFileNotices::Clear();
        const std::string folder = Path("profiles/");
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(CreateDirectoryTree((folder + "profile_0").c_str()));
        const std::string path = folder + "profile_0/profile.txt";
        WriteWholeFile(path, text);
        ZProfileManager* m = new ZProfileManager(folder.c_str());
        EXPECT_EQ(ReadWholeFile(path + ".damaged"), text);
        ZFileNotices::SSetAside told;
        ASSERT_TRUE(ZFileNotices::TakeSetAside(told));
        EXPECT_EQ(told.textKey, "notice.aside.profile");
        EXPECT_EQ(told.asideName, path + ".damaged");
        EXPECT_FALSE(ZFileNotices::TakeSetAside(told)) << "told twice";
        // Not even the text before the zeros is taken: the name starts afresh, as the notice says.
        EXPECT_EQ(g_profileName.GetValue(), "No name");
        // No file is made for a player without a name: the next start asks for it again.
        EXPECT_EQ(m->SaveProfile(), 0);
        EXPECT_FALSE(FileExists(path.c_str()));
        ASSERT_TRUE(m->RenameProfile(0, "Ada"));
        const std::string fresh = ReadWholeFile(path);
        EXPECT_EQ(fresh.find('\0'), std::string::npos);
        EXPECT_NE(fresh.find("profile.name = Ada\n"), std::string::npos) << fresh;
    }
}

namespace
{
// A returning player's file before the game writes it again: name, score, treasure, the tool belt
// and its slots, items, crew and chest.
const std::string kMartasLines =
    "profile.name = Marta\nprofile.score = 18250\nprofile.treasure = 6400\n"
    "profile.toolbelt = true\nprofile.numslots = 2\nprofile.slot0 = swap\n"
    "profile.slot1 = bomb\nprofile.inventory.swap = 3\nprofile.inventory.bomb = 1\n"
    "profile.inventory.harpoon = 2\nprofile.crew.mira = true\nprofile.chest = 2\n";

std::string WithOneByte(std::string text, size_t at, char byte)
{
    text[at] = byte;
    return text;
}
} // namespace

// Marta's file as the game wrote it, cut, changed by one byte or added to: each is kept aside with
// the bytes planted, the player is told once with the notice that says what starts afresh, nothing
// of the file is taken (not even the name the notice says is lost), and the next save writes a new
// whole file beside the one kept.
TEST_F(ProfileSetAsideTest, ACutOrAlteredProfileFileIsKeptAsideWholeAndNothingOfItIsTaken)
{
    const std::string folder = Path("profiles/");
    const std::string path = folder + "profile_0/profile.txt";
    ASSERT_TRUE(CreateDirectoryTree((folder + "profile_0").c_str()));
    WriteWholeFile(path, kMartasLines);
    {
        ZProfileManager* m = new ZProfileManager(folder.c_str());
        ASSERT_EQ(g_profileScore.GetValue(), 18250);
        g_profileScore.SetValue(18300);
        ASSERT_EQ(m->SaveProfile(), 0);
        ZProfileManager::DestroyInstance();
    }
    const std::string written = ReadWholeFile(path);
    std::string_view body;
    ASSERT_EQ(ZPropertyFile::SplitCheck(written, body), ZPropertyFile::ECheck::Passed) << written;
    ASSERT_NE(body.find("profile.treasure = 6400\n"), std::string::npos) << written;
    const size_t afterSwap = written.find("profile.inventory.swap = 3\n") + 27;
    ASSERT_LT(afterSwap, written.size());
    ASSERT_EQ(written[afterSwap - 1], '\n');

    const struct
    {
        const char* what;
        std::string planted;
    } cases[] = {
        {"cut at a third", written.substr(0, written.size() / 3)},
        {"cut at half", written.substr(0, written.size() / 2)},
        {"cut at a line's end among the items", written.substr(0, afterSwap)},
        {"one digit of the treasure changed", WithOneByte(written, written.find("6400"), '9')},
        {"a line added", written + "profile.treasure = 999999\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ZProfileManager::DestroyInstance();
        ZFileNotices::Clear();
        std::filesystem::remove(path + ".damaged");
        g_profileScore.Reset(false);
        WriteWholeFile(path, c.planted);

        ZProfileManager* m = new ZProfileManager(folder.c_str());
        EXPECT_EQ(ReadWholeFile(path + ".damaged"), c.planted);
        ZFileNotices::SSetAside told;
        ASSERT_TRUE(ZFileNotices::TakeSetAside(told));
        EXPECT_EQ(told.textKey, "notice.aside.profile");
        EXPECT_EQ(told.asideName, path + ".damaged");
        EXPECT_FALSE(ZFileNotices::TakeSetAside(told)) << "told twice";
        EXPECT_EQ(g_profileScore.GetValue(), 0);
        EXPECT_EQ(g_profileName.GetValue(), "No name");
        EXPECT_EQ(m->GetCurrent()->GetName(), "No name");

        // Until the player names themself no file is made (one greeting "No name" would stand for
        // them at every start); then the fresh file is whole and holds nothing of the damaged one,
        // and the damaged one is as it was.
        g_profileScore.SetValue(40);
        ASSERT_EQ(m->SaveProfile(), 0);
        EXPECT_FALSE(FileExists(path.c_str()));
        ASSERT_TRUE(m->RenameProfile(0, "Marta"));
        const std::string fresh = ReadWholeFile(path);
        ASSERT_EQ(ZPropertyFile::SplitCheck(fresh, body), ZPropertyFile::ECheck::Passed) << fresh;
        EXPECT_EQ(fresh.find("treasure"), std::string::npos) << fresh;
        EXPECT_EQ(fresh.find("inventory"), std::string::npos) << fresh;
        EXPECT_EQ(ReadWholeFile(path + ".damaged"), c.planted);
        ZProfileManager::DestroyInstance();
        ZProfileManager* again = new ZProfileManager(folder.c_str());
        EXPECT_EQ(g_profileScore.GetValue(), 40) << "the fresh file reads back";
        EXPECT_FALSE(ZFileNotices::TakeSetAside(told));
        (void)again;
    }
    g_profileScore.Reset(false);
}

// A file written before files carried the check is read as it always was, cut or not: there is no
// way to tell its cut from its end.
TEST_F(ProfileSetAsideTest, AFileWithoutTheCheckIsReadAsBefore)
{
    const std::string folder = Path("profiles/");
    const std::string path = folder + "profile_0/profile.txt";
    ASSERT_TRUE(CreateDirectoryTree((folder + "profile_0").c_str()));
    const std::string cut = kMartasLines.substr(0, kMartasLines.find("profile.treasure"));
    WriteWholeFile(path, cut);
    ZProfileManager* m = new ZProfileManager(folder.c_str());
    EXPECT_EQ(g_profileName.GetValue(), "Marta");
    EXPECT_EQ(g_profileScore.GetValue(), 18250);
    EXPECT_FALSE(FileExists((path + ".damaged").c_str()));
    ZFileNotices::SSetAside told;
    EXPECT_FALSE(ZFileNotices::TakeSetAside(told));
    g_profileScore.SetValue(18300);
    ASSERT_EQ(m->SaveProfile(), 0);
    std::string_view body;
    EXPECT_EQ(ZPropertyFile::SplitCheck(ReadWholeFile(path), body), ZPropertyFile::ECheck::Passed)
        << "the next save writes the check";
    g_profileScore.Reset(false);
}

// A relaxed-play file that fails its check is told as that file: its player keeps their name. And
// renaming a player whose file fails its check never writes over it: the file is kept aside first.
TEST_F(ProfileSetAsideTest, ASubProfilesFileAndARenamedPlayersFileAreKeptAsideToo)
{
    const std::string folder = Path("profiles/");
    ASSERT_TRUE(CreateDirectoryTree((folder + "profile_0/untimed").c_str()));
    ASSERT_TRUE(CreateDirectoryTree((folder + "profile_1").c_str()));
    WriteWholeFile(folder + "profile_0/profile.txt", ZPropertyFile::WithCheck("profile.name = Marta\n"));
    const std::string subPath = folder + "profile_0/untimed/profile.txt";
    const std::string subText = ZPropertyFile::WithCheck("profile.name = Marta\nprofile.score = 90\n");
    WriteWholeFile(subPath, subText.substr(0, subText.size() - 3));
    const std::string otherPath = folder + "profile_1/profile.txt";
    const std::string otherWhole = ZPropertyFile::WithCheck("profile.name = Bo\nprofile.score = 7\n");
    const std::string otherText = WithOneByte(otherWhole, otherWhole.find("= 7") + 2, '8');
    WriteWholeFile(otherPath, otherText);

    ZProfileManager* m = new ZProfileManager(folder.c_str());
    m->AddSubProfileName("untimed");
    m->SetCurrentSubProfileName("untimed");
    m->ScanProfiles(true);
    EXPECT_EQ(ReadWholeFile(subPath + ".damaged"), subText.substr(0, subText.size() - 3));
    ZFileNotices::SSetAside told;
    ASSERT_TRUE(ZFileNotices::TakeSetAside(told));
    EXPECT_EQ(told.textKey, "notice.aside.subprofile");
    EXPECT_EQ(g_profileName.GetValue(), "Marta");
    EXPECT_EQ(g_profileScore.GetValue(), 0);

    ASSERT_TRUE(m->RenameProfile(1, "Cy"));
    EXPECT_EQ(ReadWholeFile(otherPath + ".damaged"), otherText);
    ASSERT_TRUE(ZFileNotices::TakeSetAside(told));
    EXPECT_EQ(told.textKey, "notice.aside.profile");
    const std::string renamed = ReadWholeFile(otherPath);
    std::string_view body;
    ASSERT_EQ(ZPropertyFile::SplitCheck(renamed, body), ZPropertyFile::ECheck::Passed) << renamed;
    EXPECT_EQ(body, "profile.name = Cy\n");
    EXPECT_FALSE(ZFileNotices::TakeSetAside(told));
    g_profileScore.Reset(false);
}
