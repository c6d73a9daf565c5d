// The notice of a file set aside kept on disk until the player has seen it: a file kept aside with
// its notice leaves a record beside it that every start finds again (in any folder below the data
// folder) and that goes once the notice is answered; a record whose file is gone is dropped, one of
// a kind the game does not know is told as any file, and a link in a record's place is not followed.
// An answer is on disk before any record goes, and a game ended before they are gone leaves them to
// the next starts, which never tell them again; what a start or a step removes or sets aside is
// bounded, and the close stops the work between steps.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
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
