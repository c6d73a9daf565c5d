// A player file that reads as text up to NUL bytes (zeros, as a crash or a full disk leaves them)
// is damaged: it is kept aside under a new name, the game is told so for the player, and the
// next save writes a clean file in its place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
        EXPECT_EQ(m->SaveProfile(), 0);
        EXPECT_EQ(ReadWholeFile(path).find('\0'), std::string::npos);
    }
}
