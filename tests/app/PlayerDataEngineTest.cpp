// Where the engine puts the player's data and the statistics log: the profile manager, the
// high-score table and the log, each made the way the game's services make them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/app/ZEngine.h"
#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZStatsLog.h"
#include "engine/fs/ZFile.h"
#include "engine/resource/ZHighscoreTable.h"
#include "engine/resource/ZProfileManager.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/TestFiles.h"

namespace
{
// An engine that makes no window, input or sound: the creation calls just return 1 and the checks
// return true. The two folder lookups lead to directories the fixture sets, so the services pick
// their paths as usual but write into a scratch folder.
class FolderEngine : public ZEngine
{
public:
    int CreateRenderer(int, int, bool) override { return 1; }
    int CreateInput() override { return 1; }
    int CreateAudio() override { return 1; }
    bool CheckSingleInstance() override { return true; }
    bool CheckVersion() override { return true; }
    int GetUserDataFolder(std::string& out, const char* subfolder, const char* file) override
    {
        // The parts are joined as text and nothing is created on disk. With userData "/t/data", a
        // null subfolder and "stats.txt" give "/t/data/stats.txt"; the subfolder "profiles" and a
        // null file give "/t/data/profiles/", ending in a slash.
        out = userData + "/" + (subfolder ? std::string(subfolder) + "/" : "") + (file ? file : "");
        return 0;
    }
    int GetDesktopFolder(std::string& out, const char* subfolder, const char* file) override
    {
        out = desktop + "/" + (subfolder ? std::string(subfolder) + "/" : "") + (file ? file : "");
        return 0;
    }
    std::string userData;
    std::string desktop;
};

class PlayerDataEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.empty());
        ASSERT_TRUE(CreateDirectoryTree((m_dir + "/data").c_str()));
        ASSERT_TRUE(CreateDirectoryTree((m_dir + "/desktop").c_str()));
        // The services are never handed this engine and find it by themselves, so it must exist
        // before any of them is asked for a path.
        m_engine = new FolderEngine();
        // The second name is the one that appears in the desktop log's file name and in the
        // session's "game" field.
        m_engine->SetNames("Quorvane", "quorvane");
        m_engine->userData = m_dir + "/data";
        m_engine->desktop = m_dir + "/desktop";
        // These settings are global to the process; a value left by another test would change
        // which folder is chosen or which profile is current.
        g_engineStats.Reset(false);
        g_engineStatsDesktop.Reset(false);
        g_gameCurrentProfile.Reset(false);
    }
    void TearDown() override
    {
        // The three services go before the engine they got their folders from, so anything they do
        // while closing still finds it alive.
        ZStatsLog::DestroyInstance();
        ZProfileManager::DestroyInstance();
        ZHighscoreTable::DestroyInstance();
        delete m_engine;
        g_engineStats.Reset(false);
        g_engineStatsDesktop.Reset(false);
        g_gameCurrentProfile.Reset(false);
        g_profileName.Reset(false);
        g_profileScore.Reset(false);
    }

    // Must be declared before m_dir, whose initialiser reads its path.
    qvtest::TempDir m_temp{"qv_engine_data"};
    std::string m_dir = m_temp.Path();
    FolderEngine* m_engine = nullptr;
};
} // namespace

TEST_F(PlayerDataEngineTest, TheStatisticsLogGoesToTheUserDataFolderOrTheDesktop)
{
    EXPECT_EQ(ZStatsLog::ChooseLogPath(), m_dir + "/data/stats.txt");
    ScopedSetting engineStatsDesktop(g_engineStatsDesktop, true);
    EXPECT_EQ(ZStatsLog::ChooseLogPath(), m_dir + "/desktop/quorvane_stats.txt");

    // The tester's file in the user-data folder turns statistics on as the log starts.
    std::ofstream(m_dir + "/data/betatester.cfg") << "engine.stats = true\n";
    // The tester's file is read as the log is made, so it has to be on disk before this first
    // call.
    ZStatsLog* log = ZStatsLog::GetInstance();
    EXPECT_EQ(log->GetFilePath(), m_dir + "/desktop/quorvane_stats.txt");
    log->WriteSessionStart();
    const SStatsRecord session = log->GetQueuedRecords().front();
    EXPECT_EQ(session.fields.at("game"), "quorvane");
    EXPECT_EQ(session.fields.at("build"), ZEngine::GetBuildStamp());
    ZStatsLog::DestroyInstance();
    // Looked for only after the log is destroyed, when its last writes are out.
    EXPECT_TRUE(FileExists((m_dir + "/desktop/quorvane_stats.txt").c_str()));
    EXPECT_FALSE(FileExists((m_dir + "/data/stats.txt").c_str()));
}

TEST_F(PlayerDataEngineTest, ProfilesAndHighScoresLiveInTheUserDataFolder)
{
    ZProfileManager* profiles = ZProfileManager::GetInstance();
    EXPECT_EQ(profiles->GetProfilesFolder(), m_dir + "/data/profiles/");
    ASSERT_TRUE(profiles->NewProfile("Ada"));
    EXPECT_TRUE(FileExists((m_dir + "/data/profiles/profile_0/profile.txt").c_str()));

    ZHighscoreTable* scores = ZHighscoreTable::GetInstance();
    ASSERT_TRUE(scores->Insert("Ada", 3000000, "Tess"));
    ASSERT_EQ(scores->Save(), 0);
    // Dropping the table makes the next GetInstance build a new one, so the name found there was
    // read from the saved file and not left in memory.
    ZHighscoreTable::Destroy();
    EXPECT_EQ(ZHighscoreTable::GetInstance()->GetEntries().front().name, "Ada");
    EXPECT_TRUE(FileExists((m_dir + "/data/highscores.dat").c_str()));
}
