// The real game on a profiles folder that takes no writes: a returning player plays on to her
// chart, whose save fails, and that first failure is told on screen, once, with the folder it
// could not write; the game plays on, and the player's files stay as they were. A folder on a full
// disk is told in words of its own: the player frees space rather than looks for what stops it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "tests/shell/DiveSession.h"
#include "tests/shell/SessionSupport.h"

namespace fs = std::filesystem;

using namespace shelltest;

namespace
{
using divesession::Frames;

// The folder made read-only for the game: by its permissions, or, for root, whom permissions do
// not stop, by a read-only bind mount over it. Undone when it goes.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const fs::path& folder) : m_folder(folder)
    {
        if (geteuid() != 0)
        {
            m_chmodded = true;
            SetModes(0555);
            m_ok = true;
            return;
        }
        if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return;
        m_mounted = true;
        m_ok = mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            umount2(m_folder.c_str(), MNT_DETACH);
        if (m_chmodded)
            SetModes(0755);
    }
    bool Ok() const { return m_ok; }

private:
    void SetModes(mode_t mode)
    {
        for (const auto& entry : fs::recursive_directory_iterator(m_folder))
            if (entry.is_directory())
                chmod(entry.path().c_str(), mode);
        chmod(m_folder.c_str(), mode);
    }
    fs::path m_folder;
    bool m_ok = false, m_mounted = false, m_chmodded = false;
};

// The folder on a full disk (root only): a small memory file system mounted over it with its files
// copied in, and the room left taken by one file. Undone when it goes.
class FullFolder
{
public:
    explicit FullFolder(const fs::path& folder) : m_folder(folder), m_kept(folder.string() + ".kept")
    {
        std::error_code error;
        if (geteuid() != 0 || (fs::copy(folder, m_kept, fs::copy_options::recursive, error), error))
            return;
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
            return;
        m_mounted = true;
        if (fs::copy(m_kept, folder, fs::copy_options::recursive, error), error)
            return;
        const int fd = open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        const std::string block(4096, '\0');
        while (write(fd, block.data(), block.size()) > 0)
        {
        }
        close(fd);
        struct statvfs disk;
        m_ok = statvfs(folder.c_str(), &disk) == 0 && disk.f_bavail == 0;
    }
    ~FullFolder()
    {
        if (m_mounted)
            umount2(m_folder.c_str(), MNT_DETACH);
        std::error_code error;
        fs::remove_all(m_kept, error);
    }
    bool Ok() const { return m_ok; }

private:
    fs::path m_folder;
    fs::path m_kept;
    bool m_mounted = false, m_ok = false;
};
} // namespace

TEST(SaveFailureSession, AProfilesFolderThatTakesNoWritesIsToldOnScreenOnce)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#ifndef __SANITIZE_ADDRESS__
    // The same walk and checks in every build: the sanitizer build's run watches its memory as well.
    GTEST_SKIP() << "played in the sanitizer build, where its memory is watched as well";
#endif
    struct Case
    {
        const char* what;
        bool full;
        // What the game says it told the player, after "Save failure: the player is told that ".
        const char* told;
    };
    std::map<bool, std::string> notices; // the first picture of each, by whether the disk was full
    for (const Case& c : {Case{"a read-only folder", false, "\"%s\" cannot be written"},
                          Case{"a folder on a full disk", true, "the disk of \"%s\" is full"}})
    {
        SCOPED_TRACE(c.what);
        const fs::path home = MakeHome();
        ASSERT_FALSE(home.empty());
        const fs::path data = home / "Brannoch" / "quorvane";
        const fs::path profiles = data / "profiles";
        const fs::path player = WriteLeasProfile(home);
        {
            SessionWriter session((data / "sessions" / "session.dat").string());
            ASSERT_TRUE(session.Ok());
            session.Idle(Frames(8.0f));         // the splash and the main menu
            session.Click(Window(0.0f, 60.0f)); // Play: the chart, which saves as it opens
            session.Idle(Frames(5.0f));
            session.Key(0x2C, 0x37);             // picture 1: the notice over the chart
            session.Click(Window(0.0f, -60.0f)); // its OK
            session.Idle(Frames(2.0f));
            session.Click(Window(-300.0f, -262.0f)); // the chart's menu button: its saves fail as well
            session.Idle(Frames(4.0f));
            session.Key(0x2C, 0x37); // picture 2: the main menu, no notice again
            session.Key(27, 0x01);   // Escape quits from the main menu
            session.Idle(Frames(2.0f));
        }
        int code = -1;
        std::map<std::string, std::string> before, after;
        {
            std::optional<ReadOnlyFolder> readOnly;
            std::optional<FullFolder> full;
            if (c.full)
                full.emplace(profiles);
            else
                readOnly.emplace(profiles);
            if (full ? !full->Ok() : !readOnly->Ok())
            {
                fs::remove_all(home);
                GTEST_SKIP() << "this machine cannot make a folder read-only or full for root (no mount)";
            }
            before = FolderContents(profiles);
            code = RunGame(home.string(),
                           std::string("play --engine.fixedstep=") + divesession::kStepText +
                               " --engine.randomseed=7 --engine.render.system=renderopengl",
                           "");
            after = FolderContents(profiles);
        }
        const std::string out = Slurp(home / "out.txt");
        EXPECT_EQ(code, 0) << out;
        // Told once, with the player's own folder, in the words for what stopped the save.
        const auto told = LinesStarting(out, "Save failure: ");
        ASSERT_EQ(told.size(), 1u) << out;
        char expected[512];
        std::snprintf(expected, sizeof(expected), c.told, player.string().c_str());
        EXPECT_EQ(told[0], std::string("Save failure: the player is told that ") + expected);
        EXPECT_GE(LinesStarting(out, "Profile: ").size(), 2u) << "the later saves failed as well\n" << out;
        // The pictures: the notice, then the main menu without it.
        for (int n : {1, 2})
            EXPECT_GT(fs::file_size(home / ("Quorvane Screenshot " + std::to_string(n) + ".png")), 10000u)
                << n;
        if (const char* keep = std::getenv(c.full ? "QV_FULL_DISK_PICTURE" : "QV_SAVE_FAILURE_PICTURE"))
            fs::copy_file(home / "Quorvane Screenshot 1.png", keep, fs::copy_options::overwrite_existing);
        notices[c.full] = Slurp(home / "Quorvane Screenshot 1.png");
        EXPECT_FALSE(SamePicture(notices[c.full], Slurp(home / "Quorvane Screenshot 2.png")));
        EXPECT_EQ(after, before);
        if (!std::getenv("QV_KEEP_E2E"))
            fs::remove_all(home);
        else
            std::printf("kept %s\n", home.c_str());
    }
    // The two notices do not say the same.
    EXPECT_FALSE(SamePicture(notices[false], notices[true]));
}
