/*
 * Checks how the platform layer picks the user data, home, desktop and temp folders from
 * environment variables and the user-dirs file, and how it creates and tells apart folders and
 * files. Each test sets the variables it depends on through scoped objects and, where it needs
 * real files, works in temporary folders, so the machine's own settings do not decide the outcome.
 * The folder queries are repeated after a variable or file changes, so they have to read their
 * sources afresh on each call.
 */
#include "engine/platform/ZPlatformFolders.h"
#include "tests/support/PlatformTestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{
using qvtest::ScopedEnv;
using qvtest::TempDir;

void WriteFile(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next query reads it. An existing file is replaced, but a missing parent folder is not
    // created.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(Folders, UserDataBaseFollowsXdgDataHome)
{
    TempDir home;
    ScopedEnv homeVar("HOME", home.Path().c_str());
    std::string out;
    {
        ScopedEnv data("XDG_DATA_HOME", "/srv/data/");
        ASSERT_TRUE(plat::GetUserDataBase(out));
        EXPECT_EQ(out, "/srv/data");
    }
    // An empty or relative value counts as if the variable were not set, giving the same default
    // under HOME as the unset case below.
    for (const char* ignored : {"", "relative/data"})
    {
        SCOPED_TRACE(ignored);
        ScopedEnv data("XDG_DATA_HOME", ignored);
        ASSERT_TRUE(plat::GetUserDataBase(out));
        EXPECT_EQ(out, home.Path() + "/.local/share");
    }
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ASSERT_TRUE(plat::GetUserDataBase(out));
    EXPECT_EQ(out, home.Path() + "/.local/share");
}

TEST(Folders, HomeFallsBackToThePasswordEntry)
{
    ScopedEnv homeVar("HOME", nullptr);
    std::string home;
    ASSERT_TRUE(plat::GetHomeFolder(home));
    EXPECT_FALSE(home.empty());
    // If the string were empty, home[0] would be its terminating null, so this fails without
    // reading out of range.
    EXPECT_EQ(home[0], '/');
}

TEST(Folders, DesktopFromTheUserDirsFile)
{
    TempDir home;
    ScopedEnv homeVar("HOME", home.Path().c_str());
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    // With XDG_CONFIG_HOME unset, the file is looked for in .config under HOME, which has to exist
    // before WriteFile can put anything there.
    ASSERT_TRUE(plat::CreateFolders(home / ".config"));

    struct Case
    {
        const char* label;
        std::string file;
        std::string expected;
    };
    const Case cases[] = {
        {"relative to home", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home / "Schreibtisch"},
        {"comments and other entries",
         "# set by the tool\nXDG_DOWNLOAD_DIR=\"$HOME/dl\"\n  XDG_DESKTOP_DIR = \"$HOME/Bureau\"\n",
         home / "Bureau"},
        {"absolute path with an escaped quote", "XDG_DESKTOP_DIR=\"" + (home / "my \\\"desk\\\"") + "\"\n",
         home / "my \"desk\""},
        {"the last entry wins", "XDG_DESKTOP_DIR=\"$HOME/one\"\nXDG_DESKTOP_DIR=\"$HOME/two\"\n",
         home / "two"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        WriteFile(home / ".config/user-dirs.dirs", c.file);
        std::string out;
        ASSERT_TRUE(plat::GetDesktopFolder(out));
        EXPECT_EQ(out, c.expected);
        EXPECT_TRUE(plat::FolderExists(out)); // created on request, as the desktop query does
    }
}

TEST(Folders, DesktopFallsBackToHomeDesktopThenHome)
{
    TempDir home;
    TempDir config;
    ScopedEnv homeVar("HOME", home.Path().c_str());
    ScopedEnv configVar("XDG_CONFIG_HOME", config.Path().c_str());
    std::string out;

    // Entries that cannot be used: relative, unquoted, unterminated, $HOMEX.
    WriteFile(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"Desktop\"\nXDG_DESKTOP_DIR=$HOME/"
                                         "x\nXDG_DESKTOP_DIR=\"$HOME/y\nXDG_DESKTOP_DIR=\"$HOMEX\"\n");
    // Desktop does not exist yet, so the answer is the home folder itself, and the fallback does
    // not create it. $HOMEX must not be taken for $HOME followed by an X.
    ASSERT_TRUE(plat::GetDesktopFolder(out));
    EXPECT_EQ(out, home.Path());

    ASSERT_TRUE(plat::CreateFolders(home / "Desktop"));
    ASSERT_TRUE(plat::GetDesktopFolder(out));
    EXPECT_EQ(out, home / "Desktop");

    // The configuration folder from XDG_CONFIG_HOME is the one read.
    WriteFile(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Pulpit\"\n");
    // The home folder has no .config here, so ignoring XDG_CONFIG_HOME would give the existing
    // Desktop instead of Pulpit.
    ASSERT_TRUE(plat::GetDesktopFolder(out));
    EXPECT_EQ(out, home / "Pulpit");
}

TEST(Folders, TempFolderEndsWithASeparator)
{
    {
        ScopedEnv tmp("TMPDIR", "/var/tmp/");
        EXPECT_EQ(plat::GetTempFolder(), "/var/tmp/");
    }
    {
        ScopedEnv tmp("TMPDIR", "/scratch");
        EXPECT_EQ(plat::GetTempFolder(), "/scratch/");
    }
    ScopedEnv tmp("TMPDIR", "");
    EXPECT_EQ(plat::GetTempFolder(), "/tmp/");
}

TEST(Folders, CreateFoldersMakesEveryParent)
{
    TempDir dir;
    const std::string deep = dir / "Brannoch/quorvane/profiles/profile_1";
    EXPECT_TRUE(plat::CreateFolders(deep));
    EXPECT_TRUE(plat::FolderExists(deep));
    EXPECT_TRUE(plat::CreateFolders(deep + "/")); // existing, with a trailing separator
    EXPECT_TRUE(plat::CreateFolders(dir / "a//b"));
    EXPECT_TRUE(plat::FolderExists(dir / "a/b"));

    // Default permissions: the umask decides, nothing is made writable by others.
    struct stat st
    {
    };
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    // The umask can only be read by setting it, so it is cleared and put back at once. With a mask
    // of 022 the expected mode is 0777 & ~022 = 0755.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);

    WriteFile(dir / "file", "x");
    // A file in the way fails both as the last part of the path and as a parent, and it is still
    // there afterwards.
    EXPECT_FALSE(plat::CreateFolders(dir / "file"));
    EXPECT_FALSE(plat::CreateFolders(dir / "file/below"));
    EXPECT_FALSE(plat::CreateFolders(""));
    EXPECT_TRUE(plat::FileExists(dir / "file"));
    EXPECT_FALSE(plat::FileExists(deep));
}

TEST(Folders, EnvironmentVariables)
{
    ScopedEnv set("QV_PLATFORM_TEST_VAR", "value with spaces");
    ScopedEnv empty("QV_PLATFORM_TEST_EMPTY", "");
    ScopedEnv unset("QV_PLATFORM_TEST_UNSET", nullptr);
    std::string out = "old";
    ASSERT_TRUE(plat::GetEnv("QV_PLATFORM_TEST_VAR", out));
    EXPECT_EQ(out, "value with spaces");
    ASSERT_TRUE(plat::GetEnv("QV_PLATFORM_TEST_EMPTY", out));
    EXPECT_EQ(out, "");
    // Reset to a marker, so that the check below shows a failed lookup leaves out untouched; a
    // variable set to an empty string is found and does overwrite it.
    out = "old";
    EXPECT_FALSE(plat::GetEnv("QV_PLATFORM_TEST_UNSET", out));
    EXPECT_EQ(out, "old");
    EXPECT_FALSE(plat::GetEnv(nullptr, out));
}
} // namespace
