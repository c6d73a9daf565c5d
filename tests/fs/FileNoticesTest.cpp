// The notice of a file set aside kept on disk until the player has seen it: a file kept aside with
// its notice leaves a record beside it that every start finds again (in any folder below the data
// folder) and that goes once the notice is answered; a record whose file is gone is dropped, one of
// a kind the game does not know is told as any file, and a link in a record's place is not followed.
// An answer is on disk before any record goes, and a game ended before they are gone leaves them to
// the next starts, which never tell them again; what a start or a step removes or sets aside is
// bounded, and the close stops the work between steps. An answer the game did not write (a name it
// never gives one, rows that grow a name past a file's name or its names past a few times its size,
// cut short, dated ahead) never hides a record and is set aside once; a step of the notices' thread
// that fails is said and the next goes on; the thread is waited for once, and its look for records
// gives up at the stop.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

namespace
{
// `count` files kept aside in the folder `folder` with their records, as a start finds them.
std::vector<ZFileNotices::SSetAside> PlantKept(const std::string& folder, int count)
{
    std::vector<ZFileNotices::SSetAside> kept;
    for (int i = 0; i < count; ++i)
    {
        char name[64];
        std::snprintf(name, sizeof name, "crew_%05d.xml.damaged", i);
        WriteWholeFile(folder + name, "crew");
        WriteWholeFile(folder + name + ".notice", "quorvane notice 1\nnotice.aside.crew\n");
        kept.push_back({"notice.aside.crew", folder + name});
    }
    return kept;
}

int CountEnding(const std::string& folder, const std::string& end)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
    {
        const std::string name = entry.path().filename().string();
        count += name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    }
    return count;
}
} // namespace

// The player answers a notice of 600 files and the game ends before their records are gone: in a
// process killed at once after the answer (its remover cut off wherever it stood), or one whose close
// stopped the remover before its first removal. The answer is on disk before anything is removed; no
// later start tells those files again, and each removes at most its bound of their records until
// none is left and the answer goes. A file of the same kind not in the answer is still told, and so
// is one set aside again under an answered name after the answer.
TEST_F(FileNoticesTest, AnAnsweredNoticeIsNeverToldAgainHoweverTheGameEnded)
{
    constexpr int kAnswered = 600;
    const std::string folder = Path("profiles/p_0/");
    struct SCase
    {
        const char* name;
        bool killed; // a process ended at once after the answer; else the remover stopped before it
    };
    for (const SCase c : {SCase{"killed after the answer", true}, SCase{"remover stopped first", false}})
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        ZFileNotices::Clear();
        const std::vector<ZFileNotices::SSetAside> answered = PlantKept(folder, kAnswered);
        if (c.killed)
        {
            const pid_t child = fork();
            if (child == 0)
            {
                ZFileNotices::Told(answered);
                _exit(0);
            }
            ASSERT_GT(child, 0);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
        }
        else
        {
            ZFileNotices::AskToStop();
            ZFileNotices::Told(answered);
            // Nothing was removed: the answer came first and alone.
            EXPECT_EQ(CountEnding(folder, ".notice"), kAnswered);
        }
        EXPECT_EQ(CountEnding(folder, ".answered"), 1);
        // Another file of the kind, never told; and the first answered name's record made again
        // after the answer (its file removed by the player and set aside anew).
        const std::string other = folder + "zz_other.xml.damaged";
        WriteWholeFile(other, "crew");
        WriteWholeFile(other + ".notice", "quorvane notice 1\nnotice.aside.crew\n");
        const std::string again = answered[0].asideName;
        const bool madeAgain = !c.killed;
        if (madeAgain)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            fs::remove(again + ".notice");
            WriteWholeFile(again + ".notice", "quorvane notice 1\nnotice.aside.crew\n");
        }
        std::map<std::string, std::string> expected = {{other, "notice.aside.crew"}};
        if (madeAgain)
            expected[again] = "notice.aside.crew";
        int starts = 0;
        for (; starts < 10 && CountEnding(folder, ".answered") > 0; ++starts)
        {
            SCOPED_TRACE("start " + std::to_string(starts + 1));
            const int records = CountEnding(folder, ".notice");
            ZFileNotices::Clear();
            ZFileNotices::FindKept(m_dir);
            EXPECT_EQ(Take(), expected);
            EXPECT_GE(CountEnding(folder, ".notice"),
                      records - int(ZFileNotices::kMaxRemovalsPerStart) - (c.killed ? 0 : 1));
        }
        EXPECT_LE(starts, 4);
        EXPECT_EQ(CountEnding(folder, ".answered"), 0);
        EXPECT_EQ(CountEnding(folder, ".notice"), int(expected.size()));
        EXPECT_EQ(CountEnding(folder, ".damaged"), kAnswered + 1) << "only the records go";
        ZFileNotices::Clear();
        EXPECT_EQ(ZFileNotices::FindKept(m_dir), int(expected.size()));
    }
}

// Sets aside a few at a time, and looks at the stop between: asked to stop as the 20th file moves,
// the step under way ends (every file moved has its record, no temporary is left) and the rest stay
// where they were, to be set aside at the next start.
TEST_F(FileNoticesTest, KeepingAsideStopsBetweenStepsAndLeavesNoTemporary)
{
    const std::string folder = Path("profiles/p_0/");
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i)
    {
        names.push_back("savebatch" + std::to_string(600000 + i) + ".journal");
        WriteWholeFile(folder + names.back(), "planted");
    }
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
    int seen = 0;
    const size_t moved = ZFileNotices::KeepAsideAt(dirFd, folder, names, "notice.aside.savebatch",
                                                   [&](const std::string&, const std::string& aside)
                                                   {
                                                       EXPECT_TRUE(fs::exists(folder + aside + ".notice"));
                                                       if (++seen == 20)
                                                           ZFileNotices::AskToStop();
                                                   });
    ::close(dirFd);
    const size_t step = ZFileNotices::kAsideStep;
    EXPECT_EQ(moved, (20 + step - 1) / step * step);
    EXPECT_EQ(CountEnding(folder, ".journal.damaged"), int(moved));
    EXPECT_EQ(CountEnding(folder, ".journal.damaged.notice"), int(moved));
    EXPECT_EQ(CountEnding(folder, ".journal"), 100 - int(moved));
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    EXPECT_EQ(Take().size(), moved);
    // The next start goes on from where it stood.
    ZFileNotices::Clear();
    const int again = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> rest;
    for (const std::string& name : names)
        if (fs::exists(folder + name))
            rest.push_back(name);
    EXPECT_EQ(ZFileNotices::KeepAsideAt(again, folder, rest, "notice.aside.savebatch", nullptr), rest.size());
    ::close(again);
    EXPECT_EQ(CountEnding(folder, ".journal.damaged"), 100);
}

// An answer on the notices' own thread: the records go there, never on the caller's, and a close
// that stops that thread waits a moment at most; the answer stays on disk for the next start.
TEST_F(FileNoticesTest, TheCloseStopsTheRemoverWithinAMoment)
{
    const std::string folder = Path("profiles/p_0/");
    const std::vector<ZFileNotices::SSetAside> answered = PlantKept(folder, 3000);
    ZFileNotices::Told(answered);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ZFileNotices::Stop(30.0));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("the remover stopped %.3f s after it was asked, %d of 3000 records left\n", seconds,
                CountEnding(folder, ".notice"));
    // A hang, not a slow machine: a step is some tens of removals.
    EXPECT_LT(seconds, 10.0);
    if (CountEnding(folder, ".notice") > 0)
    {
        EXPECT_EQ(CountEnding(folder, ".answered"), 1);
    }
    ZFileNotices::Clear();
    EXPECT_EQ(ZFileNotices::FindKept(m_dir), 0);
}

namespace
{
// An answer as the game writes one: its header, each name whole, its end.
std::string AnswerNaming(const std::vector<ZFileNotices::SSetAside>& told, const std::string& folder)
{
    std::string text = "quorvane answered 1\n";
    for (const ZFileNotices::SSetAside& one : told)
        text += "0 0 " + one.asideName.substr(folder.size()) + "\n";
    return text;
}

std::string Repeated(const std::string& row, size_t times)
{
    std::string text;
    text.reserve(row.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += row;
    return text;
}

size_t Occurrences(const std::string& text, const std::string& word)
{
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

// A planted answer beside the records of 300 files: what it holds after the names of all 300.
struct SHostileAnswer
{
    const char* what;
    const char* fileName;
    std::string (*rest)(const std::string& lastName);
    bool setAside;      // not an answer the game wrote whole: kept as "<answer>.damaged"
    bool dated = false; // dated a day ahead and put in place before the records
};

const SHostileAnswer kHostileAnswers[] = {
    {"rows that each grow the name by a character (64 KiB)", "notices77777_0.answered",
     [](const std::string& last)
     {
         std::string rows;
         for (size_t k = last.size(); rows.size() < (64u << 10); ++k)
             rows += std::to_string(k) + " 0 a\n";
         return rows + "end\n";
     },
     true},
    {"a name of 256 bytes", "notices77777_1.answered",
     [](const std::string&) { return "0 0 " + std::string(256, 'n') + "\nend\n"; }, true},
    {"names of 255 bytes summing to 32 times the answer", "notices77777_2.answered",
     [](const std::string&)
     { return "0 0 " + std::string(255, 'n') + "\n" + Repeated("255 0 \n", 10000) + "end\n"; },
     true},
    {"names summing to 100 times the answer", "notices77777_3.answered",
     [](const std::string&)
     { return "0 0 " + std::string(999, 'n') + "\n" + Repeated("999 0 \n", 6000) + "end\n"; },
     true},
    {"an answer without its end", "notices77777_4.answered", [](const std::string&) { return std::string(); },
     true},
    {"a name the game never gives an answer", "noticesEVIL.answered",
     [](const std::string&) { return std::string("end\n"); }, false},
    {"an answer dated a day ahead, the records made after it", "notices77777_5.answered",
     [](const std::string&) { return std::string("end\n"); }, false, true},
};
} // namespace

// Answers the game did not write, beside the records of 300 files kept aside and never answered:
// none hides a record, none builds more than a few times its size (a name at most a file's name
// long), and none is read under a name the game does not give its answers. Each start tells all
// 300, every start the same; an answer that is not whole is set aside once, with one line in the
// log. The game's own answer of names as long as a folder holds still reads back.
TEST_F(FileNoticesTest, APlantedAnswerNeverHidesARecordAndIsSetAsideOnce)
{
    constexpr int kRecords = 300;
    const std::string folder = Path("profiles/p_0/");
    for (const SHostileAnswer& c : kHostileAnswers)
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        ZFileNotices::Clear();
        const std::string answer = folder + c.fileName;
        std::vector<ZFileNotices::SSetAside> kept;
        const auto plantAnswer = [&]
        {
            std::vector<ZFileNotices::SSetAside> names = kept;
            if (names.empty())
                for (int i = 0; i < kRecords; ++i)
                {
                    char name[64];
                    std::snprintf(name, sizeof name, "crew_%05d.xml.damaged", i);
                    names.push_back({"notice.aside.crew", folder + name});
                }
            WriteWholeFile(answer, AnswerNaming(names, folder) +
                                       c.rest(names.back().asideName.substr(folder.size())));
        };
        if (c.dated)
        {
            plantAnswer();
            fs::last_write_time(answer, fs::file_time_type::clock::now() + std::chrono::hours(24));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            kept = PlantKept(folder, kRecords);
        }
        else
        {
            kept = PlantKept(folder, kRecords);
            plantAnswer();
        }
        std::map<std::string, std::string> expected;
        for (const ZFileNotices::SSetAside& one : kept)
            expected[one.asideName] = one.textKey;
        testing::internal::CaptureStderr();
        for (int start = 1; start <= 3; ++start)
        {
            SCOPED_TRACE("start " + std::to_string(start));
            ZFileNotices::Clear();
            EXPECT_EQ(ZFileNotices::FindKept(m_dir), kRecords);
            EXPECT_EQ(Take(), expected);
            EXPECT_EQ(CountEnding(folder, ".notice"), kRecords);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Occurrences(log, "is no answer the game wrote whole"), c.setAside ? 1u : 0u) << log;
        EXPECT_EQ(fs::exists(answer + ".damaged"), c.setAside);
        // The game's name for an answer is read and goes; another name is a file the game leaves.
        EXPECT_EQ(fs::exists(answer), std::string(c.fileName) == "noticesEVIL.answered");
    }

    // Names of 240 characters that differ in one: the game writes each row long enough that its
    // answer stays within what a reader holds, so it reads back and nothing is told again.
    fs::remove_all(folder);
    fs::create_directories(folder);
    ZFileNotices::Clear();
    std::vector<ZFileNotices::SSetAside> longNames;
    for (int i = 0; i < kRecords; ++i)
    {
        char tail[32];
        std::snprintf(tail, sizeof tail, "_%05d.damaged", i);
        const std::string name = folder + std::string(240 - std::strlen(tail), 'l') + tail;
        WriteWholeFile(name, "crew");
        WriteWholeFile(name + ".notice", "quorvane notice 1\nnotice.aside.crew\n");
        longNames.push_back({"notice.aside.crew", name});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ZFileNotices::AskToStop();
    ZFileNotices::Told(longNames);
    testing::internal::CaptureStderr();
    for (int start = 1; start <= 2; ++start)
    {
        ZFileNotices::Clear();
        EXPECT_EQ(ZFileNotices::FindKept(m_dir), 0);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("is no answer the game wrote whole"), std::string::npos) << log;
    EXPECT_EQ(CountEnding(folder, ".notice"), 0);
    EXPECT_EQ(CountEnding(folder, ".answered"), 0);
}

// A step of the notices' thread that fails (out of memory, say) is given up with one line; the
// thread goes on with the next step, and the game with it.
TEST_F(FileNoticesTest, AStepThatFailsOnTheNoticesThreadIsSaidAndTheNextGoesOn)
{
    std::atomic<int> after{0};
    testing::internal::CaptureStderr();
    ASSERT_TRUE(ZFileNotices::Later([] { throw std::bad_alloc(); }, "the look for a planted answer"));
    ASSERT_TRUE(ZFileNotices::Later([] { throw 7; }, "a step that throws no exception"));
    ASSERT_TRUE(ZFileNotices::Later([&] { ++after; }));
    ZFileNotices::FinishTold();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(after.load(), 1);
    EXPECT_EQ(Occurrences(log, "Notices: the look for a planted answer was given up: std::bad_alloc"), 1u)
        << log;
    EXPECT_EQ(Occurrences(log, "Notices: a step that throws no exception was given up"), 1u) << log;
}

// The close waits for the notices' thread once: a step stuck past the wait is waited for no more
// by a later stop (a game's teardown after its close), and one that has ended costs no wait.
TEST_F(FileNoticesTest, TheNoticesThreadIsWaitedForOnce)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, release = false;
    ASSERT_TRUE(ZFileNotices::Later(
        [&]
        {
            std::unique_lock<std::mutex> lock(mutex);
            started = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }));
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
    EXPECT_FALSE(ZFileNotices::Stop(0.05));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ZFileNotices::Stop(60.0)) << "the stuck step ended by itself";
    const double again = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("a second stop took %.3f s\n", again);
    EXPECT_LT(again, 30.0) << "the second stop waited again";
    EXPECT_FALSE(ZFileNotices::Later([] {})) << "work was taken after the stop";
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    // The next game in this process finds the thread free again.
    ZFileNotices::Clear();
    std::atomic<bool> ran{false};
    ASSERT_TRUE(ZFileNotices::Later([&] { ran = true; }));
    ZFileNotices::FinishTold();
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(ZFileNotices::Stop(60.0));
    EXPECT_TRUE(ZFileNotices::Stop(60.0));
}

// A folder of thousands of other files and a few records: a look for the records that the close
// has asked to stop gives up while it lists, and leaves everything for the next start.
TEST_F(FileNoticesTest, TheLookForKeptNoticesGivesUpAtTheStop)
{
    const std::string folder = Path("profiles/p_0/");
    const std::vector<ZFileNotices::SSetAside> kept = PlantKept(folder, 10);
    for (int i = 0; i < 3000; ++i)
        WriteWholeFile(folder + "savebatch" + std::to_string(800000 + i) + ".journal", "x");
    ZFileNotices::AskToStop();
    EXPECT_EQ(ZFileNotices::FindKept(m_dir), 0);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(CountEnding(folder, ".notice"), 10);
    ZFileNotices::Clear();
    EXPECT_EQ(ZFileNotices::FindKept(m_dir), 10);
}
