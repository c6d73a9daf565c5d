// The usage-statistics log: nothing at all while statistics are off; the session records, their
// fields and one line per record in the file; records from several threads never mix; the
// tester's file; the reporter that opens no connection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/ZEngine.h"
#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZStatsLog.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZPropertyManager.h"
#include "engine/fs/ZFile.h"
#include "tests/support/ClockedScene.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/TestFiles.h"

namespace
{
// Binary mode keeps line ends as they were written. A missing file gives an empty string and no
// error, so tests notice it through the number of lines.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A newline at the very end adds no empty entry: "a\nb\n" gives two lines. The counts in the tests
// are therefore banners plus records.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> QueuedNames(ZStatsLog& log)
{
    std::vector<std::string> names;
    for (const SStatsRecord& r : log.GetQueuedRecords())
        names.push_back(r.name);
    return names;
}

class StatsLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.empty());
        ZPropertyManager::GetInstance();
        ResetSettings();
    }
    void TearDown() override
    {
        ZStatsLog::DestroyInstance();
        ResetSettings();
    }
    static void ResetSettings()
    {
        // The hardware flag matters most here: WriteSessionStart sets it, and left set it would
        // keep the hardware record out of the next test's session.
        for (ZProperty* p :
             std::initializer_list<ZProperty*>{&g_engineStats, &g_engineStatsHwReported,
                                               &g_engineStatsHwForce, &g_testerName, &g_testerEmail})
            p->Reset(false);
    }
    std::string LogPath() const { return m_dir + "/stats.txt"; }
    // The caller does not delete the result. A log made with new becomes the instance that
    // DestroyInstance removes, in the test or in TearDown, so destroy the first before making a
    // second.
    ZStatsLog* Make(const char* tester = nullptr) { return new ZStatsLog(LogPath().c_str(), tester); }

    qvtest::TempDir m_temp{"qv_stats"};
    std::string m_dir = m_temp.Path();
    // Stands before m_timer, which is a reference into it. Tests move time by setting m_timer.now,
    // in seconds.
    qvtest::TestClock m_clock;
    ZFrameTimer& m_timer = m_clock.timer;
};
} // namespace

TEST_F(StatsLogTest, WithStatisticsOffNothingIsCollectedAndNoFileIsMade)
{
    ZStatsLog* log = Make();
    EXPECT_FALSE(log->BeginRecord("purchase"));
    // The calls after a refused BeginRecord must do nothing, so that callers may skip checking its
    // result.
    log->SetText("item", "lamp");
    log->Flush();
    log->WriteSessionStart();
    log->WriteSessionUpdate();
    // Far beyond the 120 seconds between resource snapshots, so a snapshot would be due here as
    // well if statistics were on.
    m_timer.now = 500.0;
    log->WriteSessionEnd();
    log->WriteText("x", 1);
    log->WriteFormatted("%d", 3);
    EXPECT_TRUE(log->GetQueuedRecords().empty());
    EXPECT_FALSE(g_engineStatsHwReported.GetValue());
    ZStatsLog::DestroyInstance();
    EXPECT_FALSE(FileExists(LogPath().c_str()));
}

TEST_F(StatsLogTest, ASessionWritesItsRecordsOneLineEachBetweenBanners)
{
    ScopedSetting engineStats(g_engineStats, true);
    ZStatsLog* log = Make();
    EXPECT_FALSE(FileExists(LogPath().c_str())) << "the file is made on the first write";
    log->WriteSessionStart();
    EXPECT_TRUE(g_engineStatsHwReported.GetValue());
    EXPECT_EQ(QueuedNames(*log),
              (std::vector<std::string>{"session", "hardware", "resource-usage", "session-update"}));

    const SStatsRecord session = log->GetQueuedRecords().front();
    // This fixture makes no engine, so the name, build and start-up result are the log's own
    // fallback values.
    EXPECT_EQ(session.fields.at("game"), "no-game-defined");
    EXPECT_EQ(session.fields.at("build"), "0000-00-00 00:00:00");
    EXPECT_EQ(session.fields.at("engine-init"), "-1");
    EXPECT_EQ(session.fields.at("config"), "gamerelease");
    EXPECT_TRUE(session.fields.count("timestamp"));
    const SStatsRecord hardware = log->GetQueuedRecords()[1];
    for (const char* key : {"machine", "os", "is-admin"})
        EXPECT_TRUE(hardware.fields.count(key)) << key;

    // The end at 60 seconds adds two records, at indexes 4 and 5. The end at 200.5 adds three,
    // beginning with a resource snapshot, because more than 120 seconds have passed since the one
    // taken at the start. That makes 4 + 2 + 3 = 9 records.
    m_timer.now = 60.0;
    log->WriteSessionEnd();
    EXPECT_EQ(QueuedNames(*log).size(), 6u) << "no resource snapshot within 120 seconds";
    EXPECT_EQ(log->GetQueuedRecords()[4].fields.at("length"), "60");
    m_timer.now = 200.5;
    log->WriteSessionEnd();
    EXPECT_EQ(QueuedNames(*log)[6], "resource-usage");

    ZStatsLog::DestroyInstance();
    const std::vector<std::string> lines = Lines(ReadWholeFile(LogPath()));
    // The two extra lines are the START and END banners.
    ASSERT_EQ(lines.size(), 2u + 9u);
    EXPECT_EQ(lines.front().rfind("------------------------ START: ", 0), 0u);
    EXPECT_NE(lines.front().find("(Build Date: "), std::string::npos);
    EXPECT_EQ(lines[1].rfind("session\t", 0), 0u);
    EXPECT_NE(lines[1].find("\tconfig=gamerelease\t"), std::string::npos);
    EXPECT_EQ(lines.back().rfind("------------------------ END: ", 0), 0u);

    // The next run adds to the same file.
    log = Make();
    log->WriteSessionUpdate();
    ZStatsLog::DestroyInstance();
    // The second run appends three lines, its own two banners and one update, for 14 in all.
    EXPECT_EQ(Lines(ReadWholeFile(LogPath())).size(), 2u + 9u + 3u);
}

TEST_F(StatsLogTest, HardwareIsReportedOnceUnlessForced)
{
    ScopedSetting engineStats(g_engineStats, true);
    ScopedSetting engineStatsHwForce(g_engineStatsHwForce, false);
    ZStatsLog* log = Make();
    log->WriteSessionStart();
    log->WriteSessionStart();
    // The second start leaves out the hardware because it is marked as reported, and the resource
    // snapshot because the clock has not moved.
    EXPECT_EQ(QueuedNames(*log), (std::vector<std::string>{"session", "hardware", "resource-usage",
                                                           "session-update", "session", "session-update"}));
}

TEST_F(StatsLogTest, FieldsKeepTheirLastValueInKeyOrderAndLinesStayOneLine)
{
    ScopedSetting engineStats(g_engineStats, true);
    ZStatsLog* log = Make();
    ASSERT_TRUE(log->BeginRecord("level-quit"));
    log->SetText("zone", "reef");
    log->SetInt("level", 3);
    log->SetInt("level", 4);
    log->SetFloat("time", 12.5f);
    // Floats are written with up to six significant digits and no trailing zeros, so a third
    // becomes 0.333333 and 12.5 stays 12.5.
    log->SetFloat("ratio", 1.0f / 3.0f);
    // Tab separates fields and newline separates records, so both must be escaped inside a value.
    // The backslash is doubled as well, or an escaped newline could not be told from a backslash
    // followed by an n.
    log->SetText("note", "two\nlines\tand a \\");
    log->Flush();
    log->Flush(); // one too many: ignored

    const SStatsRecord record = log->GetQueuedRecords().back();
    EXPECT_EQ(record.fields.at("level"), "4");
    EXPECT_EQ(record.fields.at("time"), "12.5");
    EXPECT_EQ(record.fields.at("ratio"), "0.333333");
    const std::vector<std::string> lines = Lines(ReadWholeFile(LogPath()));
    // The START banner and one record. The log is still open, so there is no END banner yet, and
    // the record reached the file on Flush without waiting for the log to close.
    ASSERT_EQ(lines.size(), 2u);
    // The timestamp differs on every run, so the line is compared only up to it.
    EXPECT_EQ(lines[1].substr(0, lines[1].find("\ttimestamp=")),
              "level-quit\tlevel=4\tnote=two\\nlines\\tand a \\\\\tratio=0.333333\ttime=12.5");
    EXPECT_LT(lines[1].find("\ttimestamp="), lines[1].find("\tzone=reef")) << "fields in key order";
    EXPECT_TRUE(lines[1].ends_with("\tzone=reef"));

    // Fields set without a begun record go nowhere.
    log->SetText("stray", "x");
    // Had the stray field been kept anywhere, it would turn up in this record.
    ASSERT_TRUE(log->BeginRecord("next"));
    log->Flush();
    EXPECT_EQ(log->GetQueuedRecords().back().fields.count("stray"), 0u);
}

TEST_F(StatsLogTest, RecordsFromSeveralThreadsNeverMix)
{
    ScopedSetting engineStats(g_engineStats, true);
    ZStatsLog* log = Make();
    // Each record carries its writer's name three times: as the record name and in two fields set
    // on either side of a yield. The yield invites the other thread in while the record is open,
    // so any mixing would leave names that disagree.
    auto writer = [log](const char* name)
    {
        for (int i = 0; i < 200; ++i)
        {
            // Without a begun record the fields would have nowhere to go. The count of 400 below
            // shows that no round was skipped.
            if (!log->BeginRecord(name))
                continue;
            log->SetText("who", name);
            log->SetInt("i", i);
            std::this_thread::yield();
            log->SetText("again", name);
            log->Flush();
        }
    };
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    // A thread that never began a record cannot end another thread's.
    std::thread c(
        [log]
        {
            for (int i = 0; i < 200; ++i)
                log->Flush();
        });
    a.join();
    b.join();
    c.join();
    const auto records = log->GetQueuedRecords();
    ASSERT_EQ(records.size(), 400u);
    for (const SStatsRecord& r : records)
    {
        EXPECT_EQ(r.fields.at("who"), r.name);
        EXPECT_EQ(r.fields.at("again"), r.name);
    }
    // 400 records and the START banner; the END banner is written when the log is destroyed.
    EXPECT_EQ(Lines(ReadWholeFile(LogPath())).size(), 401u);
}

TEST_F(StatsLogTest, TheTesterFileCanTurnStatisticsOn)
{
    const std::string tester = m_dir + "/betatester.cfg";
    std::ofstream(tester) << "engine.stats = true\ntester.name = Ines\n";
    // The file is read in the constructor, so statistics are on in time for the first BeginRecord.
    ZStatsLog* log = Make(tester.c_str());
    EXPECT_TRUE(g_engineStats.GetValue());
    EXPECT_EQ(g_testerName.GetValue(), "Ines");
    EXPECT_TRUE(log->BeginRecord("x"));
    log->Flush();
    EXPECT_EQ(g_statsSessionId, log->GetSessionId());
}

TEST_F(StatsLogTest, ALogThatCannotBeOpenedKeepsItsTextAndEndsCleanly)
{
    ScopedSetting engineStats(g_engineStats, true);
    // The folder does not exist, so opening fails. The record stays queued and its text waits for
    // a later write.
    auto* log = new ZStatsLog((m_dir + "/missing/stats.txt").c_str(), nullptr);
    log->WriteSessionUpdate();
    EXPECT_FALSE(log->HasFile());
    EXPECT_EQ(log->GetQueuedRecords().size(), 1u);
    ASSERT_TRUE(CreateDirectoryTree((m_dir + "/missing").c_str()));
    // This write tries to open the file again and now succeeds. The four lines are the START
    // banner, the waiting update, this text and the END banner.
    log->WriteFormatted("%s\n", "late");
    ZStatsLog::DestroyInstance();
    const std::vector<std::string> lines = Lines(ReadWholeFile(m_dir + "/missing/stats.txt"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].rfind("session-update\t", 0), 0u) << "the waiting text comes first";
    EXPECT_EQ(lines[2], "late");
}

TEST_F(StatsLogTest, TheReporterHoldsItsEndpointAndOpensNoConnection)
{
    ZStatsLog* log = Make();
    const ZStatsReporter& reporter = log->GetReporter();
    EXPECT_EQ(reporter.GetClient().GetPort(), 80);
    EXPECT_EQ(reporter.GetClient().GetHost(), ZStatsReporter::kHost);
    EXPECT_EQ(reporter.GetPath(), "reportstats2.php");
    // The host and port are only stored; having no socket shows that making the reporter contacts
    // nobody.
    EXPECT_FALSE(reporter.GetClient().HasSocket());
    EXPECT_FALSE(reporter.GetClient().IsConnected());
    EXPECT_EQ(reporter.GetClient().GetError(), "No Error");

    ZTcpClient client;
    EXPECT_EQ(client.GetPort(), 9876);
    EXPECT_EQ(client.GetHost(), "localhost");
    EXPECT_FALSE(client.SetNonBlocking()) << "no socket to switch";
}

TEST_F(StatsLogTest, WithoutAnEngineTheLogIsInTheWorkingFolder)
{
    // An engine left alive by another test would supply its own folder, so the test stops here if
    // there is one.
    ASSERT_EQ(g_engine, nullptr);
    EXPECT_EQ(ZStatsLog::ChooseLogPath(), "stats.txt");
}
