// The real game on a profiles folder that takes no writes: a returning player plays on to her
// chart, whose save fails, and that first failure is told on screen, once, with the folder it
// could not write; the game plays on, and the player's files stay as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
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
} // namespace

TEST(SaveFailureSession, AReadOnlyProfilesFolderIsToldOnScreenOnce)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#ifndef __SANITIZE_ADDRESS__
    // The same walk and checks in every build: the sanitizer build's run watches its memory as well.
    GTEST_SKIP() << "played in the sanitizer build, where its memory is watched as well";
#endif
    const fs::path home = MakeHome();
    ASSERT_FALSE(home.empty());
    const fs::path data = home / "Brannoch" / "quorvane";
    const fs::path profiles = data / "profiles";
    const fs::path player = WriteLeasProfile(home);
    const auto before = FolderContents(profiles);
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
    {
        ReadOnlyFolder readOnly(profiles);
        if (!readOnly.Ok())
            GTEST_SKIP() << "this machine cannot make a folder read-only for root (no bind mount)";
        code = RunGame(home.string(),
                       std::string("play --engine.fixedstep=") + divesession::kStepText +
                           " --engine.randomseed=7 --engine.render.system=renderopengl",
                       "");
    }
    const std::string out = Slurp(home / "out.txt");
    EXPECT_EQ(code, 0) << out;
    // Told once, with the player's own folder.
    const auto told = LinesStarting(out, "Save failure: ");
    ASSERT_EQ(told.size(), 1u) << out;
    EXPECT_NE(told[0].find((player).string()), std::string::npos) << told[0];
    EXPECT_GE(LinesStarting(out, "Profile: ").size(), 2u) << "the later saves failed as well\n" << out;
    // The pictures: the notice, then the main menu without it.
    for (int n : {1, 2})
        EXPECT_GT(fs::file_size(home / ("Quorvane Screenshot " + std::to_string(n) + ".png")), 10000u) << n;
    if (const char* keep = std::getenv("QV_SAVE_FAILURE_PICTURE"))
        fs::copy_file(home / "Quorvane Screenshot 1.png", keep, fs::copy_options::overwrite_existing);
    EXPECT_FALSE(
        SamePicture(Slurp(home / "Quorvane Screenshot 1.png"), Slurp(home / "Quorvane Screenshot 2.png")));
    EXPECT_EQ(FolderContents(profiles), before);
    if (!std::getenv("QV_KEEP_E2E"))
        fs::remove_all(home);
    else
        std::printf("kept %s\n", home.c_str());
}
