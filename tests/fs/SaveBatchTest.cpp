// A batch of save files cut off at any step of its commit (the game killed, the machine switched
// off): the next start finds the files all as they were or all as the batch wrote them, and no
// temporary or journal left behind. A journal planted to reach outside the data folder, through a
// link, over a folder, or over files saved since its batch moves nothing and is set aside, told as a
// damaged file; one of a process whose id runs again is a leftover all the same. The game's own
// journal is judged before planted ones, and a start sets aside a bounded number of them, told once
// however many starts it takes. A leftover under the name of the game's own id never meets the save
// of this run that names its journal the same way.
// Sections:
//   Batches cut off
//   Leftovers and journals that cannot be trusted
//   Journals of the first kind and what stands in a file's place
//   What one start sets aside
//   A set-aside beside a live save
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/fs/ZStream.h"
#include "engine/platform/ZSingleInstanceLock.h"
#include "fs/FsTestSupport.h"
#include "tests/support/SaveJournalSupport.h"

namespace
{
// What this process has read so far through read calls, in bytes (/proc/self/io); -1 where the
// system does not say.
long long BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}
} // namespace

using fstest::ReadWholeFile;
using fstest::WriteWholeFile;
using qvtest::SaveJournalText;
using qvtest::SPlantedFile;

namespace
{
namespace fs = std::filesystem;

// The files below `root` by path below it, with their bytes.
std::map<std::string, std::string> Contents(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = ReadWholeFile(entry.path().string());
    return files;
}

// What the observer does: the steps it saw, and at step `stopAt` a copy of the folder as a crash
// then leaves it.
struct SWatch
{
    std::string root;
    int stopAt = -1;
    std::vector<ZSaveBatch::EStep> steps;
    std::vector<std::string> synced; // the targets whose temporaries were synced before the copy
    std::map<std::string, std::string> copy;
    std::vector<std::string> unsyncedAtCopy;
};
SWatch* s_watch = nullptr;

void Observe(ZSaveBatch::EStep step, const std::string& path)
{
    SWatch& w = *s_watch;
    if (int(w.steps.size()) == w.stopAt)
    {
        w.copy = Contents(w.root);
        for (const auto& [name, bytes] : w.copy)
            if (name.find(".tmp") != std::string::npos && name.find("savebatch") == std::string::npos)
            {
                bool synced = false;
                for (const std::string& target : w.synced)
                    synced = synced || (w.root + "/" + name).rfind(target + ".tmp", 0) == 0;
                if (!synced)
                    w.unsyncedAtCopy.push_back(name);
            }
    }
    w.steps.push_back(step);
    if (step == ZSaveBatch::EStep::SyncFile && int(w.steps.size()) <= w.stopAt)
        w.synced.push_back(path);
}

class SaveBatchTest : public fstest::ScratchTest
{
protected:
    // The start's recovery runs under the game's instance lock over the scratch folder, as the
    // game's does over its data folder.
    void SetUp() override
    {
        ScratchTest::SetUp();
        ASSERT_EQ(m_lock.Acquire(m_lockFolder.Path(), "Quorvane", 0.0, m_dir),
                  ZSingleInstanceLock::Result::Acquired);
    }
    qvtest::TempDir m_lockFolder{"qvlock"};
    ZSingleInstanceLock m_lock;
    // A player's folder and the high scores in the folder above it, as the game keeps them.
    void WriteOld()
    {
        fs::create_directories(Path("profiles/p_0"));
        WriteWholeFile(Path("profiles/p_0/profile.txt"), "treasure = 7350\n");
        WriteWholeFile(Path("profiles/p_0/levels.xml"), "<levels progress=\"2\"/>");
        WriteWholeFile(Path("highscores.dat"), "old scores");
    }
    std::map<std::string, std::string> Old() const
    {
        return {{"profiles/p_0/profile.txt", "treasure = 7350\n"},
                {"profiles/p_0/levels.xml", "<levels progress=\"2\"/>"},
                {"highscores.dat", "old scores"}};
    }
    std::map<std::string, std::string> New() const
    {
        return {{"profiles/p_0/profile.txt", "treasure = 9100\n"},
                {"profiles/p_0/levels.xml", "<levels progress=\"3\"/>"},
                {"highscores.dat", "new scores"}};
    }
    // One dive's save: three files in two folders, committed as one.
    int SaveTheDive(SWatch& watch)
    {
        watch.root = m_dir;
        s_watch = &watch;
        ZSaveBatch::SetStepObserver(Observe);
        int status = 1;
        {
            ZSaveBatch batch;
            for (const auto& [name, bytes] : New())
            {
                ZSafeFileStream file(Path(name).c_str());
                file.Open();
                file.Commit(bytes);
            }
            status = batch.Commit();
        }
        ZSaveBatch::SetStepObserver(nullptr);
        s_watch = nullptr;
        return status;
    }
    // The set-aside reports waiting, by the names the files were kept as.
    static std::map<std::string, std::string> TakeNotices()
    {
        std::map<std::string, std::string> told;
        ZFileNotices::SSetAside aside;
        while (ZFileNotices::TakeSetAside(aside))
            told[aside.asideName] = aside.textKey;
        return told;
    }
    // `files` as a start leaves them when it sets aside the journal `journal` (below the folder):
    // the journal kept as "<journal>.damaged" with the record of its notice, and the temporaries of
    // its process (".tmp<owner>_") kept beside it as "<temp>.damaged".
    static std::map<std::string, std::string> SetAside(std::map<std::string, std::string> files,
                                                       const std::string& journal, const std::string& owner)
    {
        std::map<std::string, std::string> left;
        for (auto& [name, bytes] : files)
        {
            // A link in a temporary's place (listed where it leads, outside) is no temporary.
            const bool kept = name == journal || (name.find(".tmp" + owner + "_") != std::string::npos &&
                                                  name.rfind("../", 0) != 0);
            left[kept ? name + ".damaged" : name] = std::move(bytes);
        }
        left[journal + ".damaged.notice"] = "quorvane notice 1\nnotice.aside.savebatch\n";
        return left;
    }
    // The folder made again as `files` say.
    void Restore(const std::map<std::string, std::string>& files)
    {
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        for (const auto& [name, bytes] : files)
        {
            fs::create_directories(fs::path(Path(name)).parent_path());
            WriteWholeFile(Path(name), bytes);
        }
    }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Batches cut off

// Every step of the commit, a crash just before it, then the next start: the files are the old ones
// up to the journal's rename and the new ones from there on; never a mix, nothing left over. As a
// power cut: what was written to a temporary but not yet synced is lost (cut to half).
TEST_F(SaveBatchTest, ACommitCutOffAtAnyStepIsFinishedOrUndoneAtTheNextStart)
{
    WriteOld();
    SWatch all;
    ASSERT_EQ(SaveTheDive(all), 0);
    EXPECT_EQ(Contents(m_dir), New()) << "the batch itself";
    // Each file's sync, the temporaries' folders, the journal written, renamed and synced, three
    // renames, two folders synced, the journal removed and its removal synced.
    ASSERT_GE(all.steps.size(), 13u);
    bool journalPlaced = false;
    for (int powerCut = 0; powerCut < 2; ++powerCut)
        for (size_t k = 0; k < all.steps.size(); ++k)
        {
            SCOPED_TRACE("cut off before step " + std::to_string(k) + " of " +
                         std::to_string(all.steps.size()) +
                         (powerCut ? ", the power cut" : ", the game killed"));
            Restore(Old());
            SWatch watch;
            watch.stopAt = int(k);
            ASSERT_EQ(SaveTheDive(watch), 0);
            std::map<std::string, std::string> left = watch.copy;
            ASSERT_FALSE(left.empty());
            if (powerCut)
                for (const std::string& name : watch.unsyncedAtCopy)
                    left[name] = left[name].substr(0, left[name].size() / 2);
            Restore(left);
            bool journalInCopy = false;
            for (const auto& [name, bytes] : left)
                journalInCopy =
                    journalInCopy || (name.find("savebatch") != std::string::npos && name.size() > 8 &&
                                      name.substr(name.size() - 8) == ".journal");
            journalPlaced = journalPlaced || journalInCopy;
            const int found = RecoverSaveBatches(m_dir);
            const std::map<std::string, std::string> after = Contents(m_dir);
            bool cutAfterJournal = false;
            for (size_t i = 0; i < k; ++i)
                cutAfterJournal = cutAfterJournal || all.steps[i] == ZSaveBatch::EStep::PlaceJournal;
            EXPECT_EQ(after, cutAfterJournal ? New() : Old());
            EXPECT_EQ(found, journalInCopy ? 1 : 0);
            // A second start finds nothing more to do.
            EXPECT_EQ(RecoverSaveBatches(m_dir), 0);
            EXPECT_EQ(Contents(m_dir), after);
        }
    EXPECT_TRUE(journalPlaced);
}

// A journal whose files do not all read back whole (a disk that lost a temporary after its sync)
// is undone when no file was put in place yet, and finished as far as it goes once one was: a file
// already replaced cannot be put back.
TEST_F(SaveBatchTest, AJournalWithATemporaryNotWholeIsUndoneOrFinishedAsFarAsItGoes)
{
    struct SCase
    {
        const char* name;
        ZSaveBatch::EStep at;
        int placed; // files renamed before the copy
        const char* broken;
        std::map<std::string, std::string> expected;
    };
    const std::map<std::string, std::string> oldFiles = Old();
    const std::map<std::string, std::string> newFiles = New();
    std::map<std::string, std::string> mixed = newFiles;
    mixed["profiles/p_0/levels.xml"] = oldFiles.at("profiles/p_0/levels.xml");
    const SCase cases[] = {
        {"none placed, the scores cut short", ZSaveBatch::EStep::PlaceFile, 0, "highscores.dat", oldFiles},
        {"none placed, the profile gone", ZSaveBatch::EStep::PlaceFile, 0, "profiles/p_0/profile.txt",
         oldFiles},
        {"one placed, the progress cut short", ZSaveBatch::EStep::PlaceFile, 1, "profiles/p_0/levels.xml",
         mixed},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Restore(oldFiles);
        // The step of the copy: the first file's rename, or as many renames later.
        SWatch all;
        ASSERT_EQ(SaveTheDive(all), 0);
        int stop = -1, seen = 0;
        for (size_t i = 0; i < all.steps.size() && stop < 0; ++i)
            if (all.steps[i] == c.at && seen++ == c.placed)
                stop = int(i);
        ASSERT_GE(stop, 0);
        Restore(oldFiles);
        SWatch watch;
        watch.stopAt = stop;
        ASSERT_EQ(SaveTheDive(watch), 0);
        std::map<std::string, std::string> left = watch.copy;
        bool cut = false;
        for (auto it = left.begin(); it != left.end();)
        {
            if (it->first.rfind(std::string(c.broken) + ".tmp", 0) == 0)
            {
                cut = true;
                if (std::string(c.broken).find("profile") != std::string::npos)
                {
                    it = left.erase(it);
                    continue;
                }
                it->second.resize(it->second.size() / 2);
            }
            ++it;
        }
        ASSERT_TRUE(cut) << "the copy holds the temporary of " << c.broken;
        Restore(left);
        EXPECT_EQ(RecoverSaveBatches(m_dir), 1);
        EXPECT_EQ(Contents(m_dir), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// Leftovers and journals that cannot be trusted

// What a start finds that is not a journal this game wrote: nothing is moved on its word. The start
// holds the instance lock, so whatever another process left is a leftover and goes, even when that
// process's id now belongs to one that runs; this process's own temporaries from long ago go too.
TEST_F(SaveBatchTest, LeftoversAreClearedAndStrangeJournalsMoveNothing)
{
    long maxPid = 4194304;
    if (FILE* f = std::fopen("/proc/sys/kernel/pid_max", "r"))
    {
        if (std::fscanf(f, "%ld", &maxPid) != 1)
            maxPid = 4194304;
        std::fclose(f);
    }
    const std::string gone = std::to_string(maxPid + 1);
    struct SCase
    {
        const char* name;
        std::string journalName;
        std::string journal; // "%d" stands for the scratch folder
    };
    const std::string victim = "%d/profiles/p_0/profile.txt";
    const std::string tempOfOther = "%d/profiles/p_0/levels.xml.tmp" + gone + "_1";
    const SCase cases[] = {
        {"garbage", "savebatch" + gone + ".journal", "not a journal at all"},
        {"cut short", "savebatch" + gone + ".journal", "quorvane save batch 1\n1\n10 0 "},
        {"a temporary of another file", "savebatch" + gone + ".journal",
         "quorvane save batch 1\n1\n9 0 " + std::to_string(tempOfOther.size() + m_dir.size() - 2) + " " +
             std::to_string(victim.size() + m_dir.size() - 2) + "\n" + tempOfOther + victim + "\nend\n"},
        // The parent of this test runs, but no game of this folder can: the lock would be its.
        {"the id of a running process", "savebatch" + std::to_string(getppid()) + ".journal",
         "quorvane save batch 1\n"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Restore(Old());
        std::string journal = c.journal;
        for (size_t at = journal.find("%d"); at != std::string::npos; at = journal.find("%d"))
            journal.replace(at, 2, m_dir);
        WriteWholeFile(Path("profiles/p_0/" + c.journalName), journal);
        // Temporaries: one of a game that is gone, one of the running parent, one of this process
        // no stream holds, one unlike a temporary's name (the only one kept).
        const std::map<std::string, std::string> strays = {
            {"profiles/p_0/levels.xml.tmp" + gone + "_1", "new levels"},
            {"highscores.dat.tmp" + gone + "_7", "new scores"},
            {"profiles/p_0/profile.txt.tmp" + std::to_string(getppid()) + "_2", "running"},
            {"profiles/p_0/profile.txt.tmp" + std::to_string(getpid()) + "_99999", "mine, from long ago"},
            {"profiles/p_0/notes.tmpx", "kept"},
        };
        for (const auto& [name, bytes] : strays)
            WriteWholeFile(Path(name), bytes);
        ZFileNotices::Clear();
        RecoverSaveBatches(m_dir);
        // The journal that cannot be trusted stays for the player with its process's temporaries,
        // and is told; every other leftover goes.
        std::map<std::string, std::string> expected = Old();
        expected["profiles/p_0/notes.tmpx"] = "kept";
        const std::string owner = c.journalName.substr(9, c.journalName.size() - 9 - 8);
        expected["profiles/p_0/" + c.journalName] = journal;
        for (const auto& [name, bytes] : strays)
            if (name.find(".tmp" + owner + "_") != std::string::npos)
                expected[name] = bytes;
        EXPECT_EQ(Contents(m_dir), SetAside(expected, "profiles/p_0/" + c.journalName, owner));
        const std::map<std::string, std::string> told = {
            {Path("profiles/p_0/" + c.journalName + ".damaged"), "notice.aside.savebatch"}};
        EXPECT_EQ(TakeNotices(), told);
    }
}

// Without the instance lock a journal and a temporary may be a running game's save under way:
// recovery touches nothing until the lock is held.
TEST_F(SaveBatchTest, WithoutTheInstanceLockRecoveryTouchesNothing)
{
    WriteOld();
    SWatch all;
    ASSERT_EQ(SaveTheDive(all), 0);
    int stop = -1;
    for (size_t i = 0; i < all.steps.size() && stop < 0; ++i)
        if (all.steps[i] == ZSaveBatch::EStep::PlaceFile)
            stop = int(i + 1);
    ASSERT_GT(stop, 0);
    Restore(Old());
    SWatch watch;
    watch.stopAt = stop;
    ASSERT_EQ(SaveTheDive(watch), 0);
    Restore(watch.copy);
    WriteWholeFile(Path("highscores.dat.tmp999999_3"), "a save under way");
    const std::map<std::string, std::string> underWay = Contents(m_dir);

    m_lock.Release();
    EXPECT_EQ(RecoverSaveBatches(m_dir), 0);
    EXPECT_EQ(Contents(m_dir), underWay);

    ASSERT_EQ(m_lock.Acquire(m_lockFolder.Path(), "Quorvane", 0.0, m_dir),
              ZSingleInstanceLock::Result::Acquired);
    EXPECT_EQ(RecoverSaveBatches(m_dir), 1);
    EXPECT_EQ(Contents(m_dir), New());
}

// A data folder copied elsewhere while a batch was cut off (a backup put back in another place):
// the copy is finished where it is, and the folder it came from is not touched.
TEST_F(SaveBatchTest, ACopiedFolderIsRecoveredWhereItIs)
{
    WriteOld();
    SWatch all;
    ASSERT_EQ(SaveTheDive(all), 0);
    int stop = -1;
    for (size_t i = 0; i < all.steps.size() && stop < 0; ++i)
        if (all.steps[i] == ZSaveBatch::EStep::PlaceFile)
            stop = int(i + 1); // the first file in place, the others waiting
    ASSERT_GT(stop, 0);
    Restore(Old());
    SWatch watch;
    watch.stopAt = stop;
    ASSERT_EQ(SaveTheDive(watch), 0);
    Restore(Old());
    const std::string copy = m_temp.Path() + "-copy";
    fs::remove_all(copy);
    for (const auto& [name, bytes] : watch.copy)
    {
        fs::create_directories(fs::path(copy + "/" + name).parent_path());
        WriteWholeFile(copy + "/" + name, bytes);
    }
    ZSingleInstanceLock copyLock;
    ASSERT_EQ(copyLock.Acquire(m_lockFolder.Path(), "Copy", 0.0, copy),
              ZSingleInstanceLock::Result::Acquired);
    EXPECT_EQ(RecoverSaveBatches(copy), 1);
    EXPECT_EQ(Contents(copy), New());
    EXPECT_EQ(Contents(m_dir), Old());
    fs::remove_all(copy);
}

// Planted journals in the game's own format, each with a whole temporary beside every file it names
// and canaries outside the data folder: nothing outside changes, no file of the player's moves, and
// the journal is kept aside as "<journal>.damaged" with its notice.
TEST_F(SaveBatchTest, AJournalReachingOutOrThroughALinkOrOverNewerFilesMovesNothingAndIsSetAside)
{
    qvtest::TempDir outsideDir("qvout");
    const std::string outside = outsideDir.Path();
    const std::string player = Path("profiles/p_0");
    const std::string climb = fs::path(outside).lexically_relative(player).string();
    const std::string planted = "planted bytes";
    struct SCase
    {
        const char* name;
        std::vector<SPlantedFile> files = {};
        const char* link = nullptr; // a link in the player's folder, to `linkTo` outside
        const char* linkTo = "";
        bool levelsAsFolder = false;
    };
    const SPlantedFile profile{"profile.txt.tmp999999_1", "profile.txt", "treasure = 7351\n", true,
                               "treasure = 7350\n"};
    const SCase cases[] = {
        {"an absolute path",
         {{outside + "/canary.txt.tmp999999_1", outside + "/canary.txt", planted, true, "canary"}}},
        {"a climb out of the folder",
         {profile, {climb + "/canary.txt.tmp999999_1", climb + "/canary.txt", planted, true, "canary"}}},
        {"a crc that lies",
         {{climb + "/canary.txt.tmp999999_1", climb + "/canary.txt", planted, true, "canary", true}}},
        {"a folder link",
         {{"out/canary.txt.tmp999999_1", "out/canary.txt", planted, true, "canary"}},
         "out",
         ""},
        {"a link to the lock file",
         {{"lock.tmp999999_1", "lock", planted, true, "4242\n"}},
         "lock",
         "/Quorvane.lock"},
        {"a temporary that is a link",
         {{"profile.txt.tmp999999_1", "profile.txt", planted, true, "treasure = 7350\n"}},
         "profile.txt.tmp999999_1",
         "/canary.txt.tmp999999_1"},
        {"a folder in a file's place",
         {profile,
          {"levels.xml.tmp999999_2", "levels.xml", "<levels progress=\"3\"/>", true,
           "<levels progress=\"2\"/>"}},
         nullptr,
         "",
         true},
        {"a file saved since",
         {{"profile.txt.tmp999999_1", "profile.txt", planted, true, "treasure = 7000\n"}}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Restore(Old());
        fs::remove_all(outside);
        fs::create_directories(outside);
        WriteWholeFile(outside + "/canary.txt", "canary");
        WriteWholeFile(outside + "/canary.txt.tmp999999_1", planted);
        WriteWholeFile(outside + "/Quorvane.lock", "4242\n");
        if (c.levelsAsFolder)
        {
            fs::remove(Path("profiles/p_0/levels.xml"));
            fs::create_directories(Path("profiles/p_0/levels.xml/inside"));
        }
        if (c.link)
            fs::create_symlink(outside + c.linkTo, player + "/" + c.link);
        const std::map<std::string, std::string> outsideBefore = Contents(outside);
        std::map<std::string, std::string> dataBefore = Contents(m_dir);
        // The temporaries in the player's folder; those outside are there already.
        for (const SPlantedFile& file : c.files)
            if (file.temp.find('/') == std::string::npos &&
                !fs::exists(fs::symlink_status(player + "/" + file.temp)))
                WriteWholeFile(player + "/" + file.temp, file.bytes);
        const std::string journal = SaveJournalText(c.files);
        WriteWholeFile(player + "/savebatch999999.journal", journal);
        ZFileNotices::Clear();

        EXPECT_EQ(RecoverSaveBatches(m_dir), 1);
        EXPECT_EQ(Contents(outside), outsideBefore);
        // The journal beside the player's files, as it was, with the temporaries of its process.
        for (const SPlantedFile& file : c.files)
            if (file.temp.find('/') == std::string::npos && !fs::is_symlink(player + "/" + file.temp))
                dataBefore["profiles/p_0/" + file.temp] = file.bytes;
        dataBefore["profiles/p_0/savebatch999999.journal"] = journal;
        EXPECT_EQ(Contents(m_dir), SetAside(dataBefore, "profiles/p_0/savebatch999999.journal", "999999"));
        if (c.link)
        {
            EXPECT_TRUE(fs::is_symlink(player + "/" + c.link));
        }
        const std::map<std::string, std::string> told = {
            {player + "/savebatch999999.journal.damaged", "notice.aside.savebatch"}};
        EXPECT_EQ(TakeNotices(), told);
        EXPECT_EQ(RecoverSaveBatches(m_dir), 0);
        if (c.levelsAsFolder)
        {
            EXPECT_TRUE(fs::is_directory(player + "/levels.xml/inside"));
        }
    }
}

// The id in a journal's name tells nothing: a start holds the lock, so no other game of this folder
// runs. The journal of a batch cut off, named with the id of a process that runs, is finished at the
// first start; the player's next save stays at every start after, and the old batch's journal and
// temporaries found again (a folder put back from a copy) are set aside, never put over it.
TEST_F(SaveBatchTest, AJournalOfALiveIdIsFinishedAtOnceAndNeverPutOverALaterSave)
{
    WriteOld();
    const std::string pid = std::to_string(getppid());
    const std::vector<SPlantedFile> batch = {
        {"profile.txt.tmp" + pid + "_1", "profile.txt", "treasure = 7351\n", true, "treasure = 7350\n"},
        {"../../highscores.dat.tmp" + pid + "_2", "../../highscores.dat", "scores with 7351", true,
         "old scores"}};
    const std::map<std::string, std::string> left = {
        {"profiles/p_0/savebatch" + pid + ".journal", SaveJournalText(batch)},
        {"profiles/p_0/profile.txt.tmp" + pid + "_1", "treasure = 7351\n"},
        {"highscores.dat.tmp" + pid + "_2", "scores with 7351"}};
    for (const auto& [name, bytes] : left)
        WriteWholeFile(Path(name), bytes);

    // Start 1.
    EXPECT_EQ(RecoverSaveBatches(m_dir), 1);
    std::map<std::string, std::string> finished = Old();
    finished["profiles/p_0/profile.txt"] = "treasure = 7351\n";
    finished["highscores.dat"] = "scores with 7351";
    EXPECT_EQ(Contents(m_dir), finished);
    // The player plays and saves.
    SWatch watch;
    ASSERT_EQ(SaveTheDive(watch), 0);
    // Start 2, after the process of that id has ended or not.
    EXPECT_EQ(RecoverSaveBatches(m_dir), 0);
    EXPECT_EQ(Contents(m_dir), New());
    // The old batch's files found again.
    for (const auto& [name, bytes] : left)
        WriteWholeFile(Path(name), bytes);
    ZFileNotices::Clear();
    EXPECT_EQ(RecoverSaveBatches(m_dir), 1);
    std::map<std::string, std::string> aside = New();
    for (const auto& [name, bytes] : left)
        aside[name] = bytes;
    EXPECT_EQ(Contents(m_dir), SetAside(aside, "profiles/p_0/savebatch" + pid + ".journal", pid));
    EXPECT_EQ(TakeNotices().count(Path("profiles/p_0/savebatch" + pid + ".journal.damaged")), 1u);
}

// ---------------------------------------------------------------------------------------------
// Journals of the first kind and what stands in a file's place

// A journal of the first kind, without the targets' state before its batch, is finished when every
// temporary is whole and undone when none is in place and one is not, but only when its order is
// plain: its targets clearly older than it and it not ahead of the clock. Over a target written
// after the journal (the player saved again since, on a version that went on past it), over one of
// the same time (the folder copied file by file), over one dated long before it (put back from a
// backup), or from a journal dated an hour ahead, it puts nothing unless the target holds the batch's
// own bytes: that journal is set aside and told.
TEST_F(SaveBatchTest, AJournalWithoutTheOldStateIsFinishedOrUndoneButNeverPutOverNewerFiles)
{
    enum ETimes
    {
        kPlain,      // the targets written an hour before the journal
        kSavedSince, // the targets written an hour after the journal
        kCopied,     // every file of the folder of one time, as a plain copy leaves them
        kAhead,      // the journal and its temporaries an hour ahead of the clock
        kPutBack     // the batch an hour old, the targets put back from a backup dated 1980
    };
    struct SCase
    {
        const char* name;
        const char* scores; // what the scores' temporary holds
        ETimes times;
        bool profilePlaced; // the profile's temporary already in place
    };
    const SCase cases[] = {
        {"every temporary whole", "new scores", kPlain, false},
        {"a temporary cut short", "new", kPlain, false},
        {"the player saved since", "new scores", kSavedSince, false},
        {"the player saved since, the scores cut short", "new", kSavedSince, false},
        {"one in place, the other saved since", "new scores", kSavedSince, true},
        {"the folder copied, every time the copy's", "new scores", kCopied, false},
        {"the journal an hour ahead of the clock", "new scores", kAhead, false},
        {"the targets put back with a date of 1980", "new scores", kPutBack, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Restore(Old());
        ZFileNotices::Clear();
        const std::vector<SPlantedFile> batch = {
            {"profile.txt.tmp999999_1", "profile.txt", "treasure = 7000\n"},
            {"../../highscores.dat.tmp999999_2", "../../highscores.dat", "new scores"}};
        const std::string journal = SaveJournalText(batch, false);
        WriteWholeFile(Path("profiles/p_0/savebatch999999.journal"), journal);
        if (c.profilePlaced)
            WriteWholeFile(Path("profiles/p_0/profile.txt"), "treasure = 7000\n");
        else
            WriteWholeFile(Path("profiles/p_0/profile.txt.tmp999999_1"), "treasure = 7000\n");
        WriteWholeFile(Path("highscores.dat.tmp999999_2"), c.scores);
        std::map<std::string, std::string> before = Contents(m_dir);
        const auto now = fs::file_time_type::clock::now();
        for (const auto& [name, bytes] : before)
        {
            const bool ofBatch = name.find("999999") != std::string::npos ||
                                 (c.profilePlaced && name == "profiles/p_0/profile.txt");
            if (c.times == kCopied)
                fs::last_write_time(Path(name), now);
            else if (ofBatch && c.times == kSavedSince)
                fs::last_write_time(Path(name), now - std::chrono::hours(1));
            else if (ofBatch && c.times == kAhead)
                fs::last_write_time(Path(name), now + std::chrono::hours(1));
            else if (!ofBatch && c.times == kPlain)
                fs::last_write_time(Path(name), now - std::chrono::hours(1));
            else if (c.times == kPutBack)
                fs::last_write_time(Path(name), ofBatch ? now - std::chrono::hours(1)
                                                        : now - std::chrono::hours(24 * 365 * 46));
        }
        EXPECT_EQ(RecoverSaveBatches(m_dir), 1);
        std::map<std::string, std::string> expected = Old();
        if (c.times != kPlain)
        {
            // Nothing placed: the journal and its temporaries stay for the player, told.
            expected = SetAside(before, "profiles/p_0/savebatch999999.journal", "999999");
            const std::map<std::string, std::string> told = {
                {Path("profiles/p_0/savebatch999999.journal.damaged"), "notice.aside.savebatch"}};
            EXPECT_EQ(TakeNotices(), told);
        }
        else
        {
            if (std::string(c.scores) == "new scores")
            {
                expected["profiles/p_0/profile.txt"] = "treasure = 7000\n";
                expected["highscores.dat"] = "new scores";
            }
            EXPECT_TRUE(TakeNotices().empty());
        }
        EXPECT_EQ(Contents(m_dir), expected);
    }
}

// What stands in a file's place is judged by its length before any of it is read (a temporary or a
// target of a hundred gigabytes is not read whole to learn it is not the one), and named in its own
// words in the log (a fifo, a folder); a journal naming lengths no save comes near does not read.
TEST_F(SaveBatchTest, WhatStandsInAFilesPlaceIsJudgedByItsLengthFirstAndNamedInItsOwnWords)
{
    constexpr uintmax_t kHuge = uintmax_t(100) << 30;
    struct SCase
    {
        const char* name;
        const char* temp;   // what the profile's temporary is: "bytes", "huge", "fifo"
        const char* target; // what the profile is: "old", "huge", "fifo", "folder"
        const char* words;  // in the log
        bool setAside;
        uint64_t claimedLength = 0; // the temporary's length the journal gives, when not its own
    };
    const SCase cases[] = {
        {"a temporary of 100 GB", "huge", "old", "was undone", false},
        {"a target of 100 GB", "bytes", "huge", "would put older bytes over \"profile.txt\"", true},
        {"a temporary of 100 GB the journal claims", "huge", "old",
         "cannot be read as one the game wrote whole", true, kHuge},
        {"a temporary longer than any save, as the journal claims", "huge", "old",
         "cannot be read as one the game wrote whole", true, (16u << 20) + 1},
        {"a fifo as the temporary", "fifo", "old", "which is a fifo (a named pipe), no plain file", true},
        {"a fifo as the target", "bytes", "fifo", "which is a fifo (a named pipe), no plain file", true},
        {"a folder as the target", "bytes", "folder", "which is a folder, no plain file", true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Restore(Old());
        ZFileNotices::Clear();
        const std::string player = Path("profiles/p_0");
        const std::string temp = player + "/profile.txt.tmp999999_1";
        const std::string target = player + "/profile.txt";
        if (std::string(c.temp) == "bytes")
            WriteWholeFile(temp, "treasure = 9100\n");
        else if (std::string(c.temp) == "huge")
        {
            WriteWholeFile(temp, "");
            fs::resize_file(temp, kHuge);
        }
        else
            ASSERT_EQ(mkfifo(temp.c_str(), 0600), 0);
        if (std::string(c.target) != "old")
            fs::remove(target);
        if (std::string(c.target) == "huge")
        {
            WriteWholeFile(target, "");
            fs::resize_file(target, kHuge);
        }
        else if (std::string(c.target) == "fifo")
            ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
        else if (std::string(c.target) == "folder")
            fs::create_directories(target + "/inside");
        std::string journal = SaveJournalText(
            {{"profile.txt.tmp999999_1", "profile.txt", "treasure = 9100\n", true, "treasure = 7350\n"}});
        if (c.claimedLength)
            journal.replace(journal.find("16 "), 3, std::to_string(c.claimedLength) + " ");
        WriteWholeFile(player + "/savebatch999999.journal", journal);

        testing::internal::CaptureStderr();
        const long long readBefore = BytesReadSoFar();
        EXPECT_EQ(RecoverSaveBatches(m_dir), 1);
        const long long read = BytesReadSoFar() - readBefore;
        const std::string log = testing::internal::GetCapturedStderr();
        // Judged by its length, a file of 100 GB costs no reading; the bytes read, not the time
        // taken, tell whether one was read whole (a busy machine stretches the time of any read).
        EXPECT_LT(read, 64ll << 20) << "a file was read whole";
        EXPECT_NE(log.find(c.words), std::string::npos) << log;
        EXPECT_EQ(log.find("a link or a folder"), std::string::npos) << log;
        EXPECT_EQ(fs::exists(player + "/savebatch999999.journal.damaged"), c.setAside) << log;
        EXPECT_EQ(TakeNotices().size(), c.setAside ? 1u : 0u);
        EXPECT_FALSE(fs::exists(player + "/savebatch999999.journal"));
        if (std::string(c.target) == "old")
        {
            EXPECT_EQ(ReadWholeFile(target), "treasure = 7350\n");
        }
    }
}

// A start reads each file its journals name once, however many entries name it, and no more than
// 64 MiB in all: journals it cannot judge within that are set aside with their temporaries and told,
// so a folder planted with journals naming long files cannot hold the start for minutes.
TEST_F(SaveBatchTest, RecoveryReadsEachFileOnceAndWithinItsBound)
{
    // Five of these fit in the bound, not six; sparse, so that the folder takes no time to make.
    const std::string kLong(12u << 20, '\0');
    struct SCase
    {
        const char* name;
        int journals;
        int entries;   // each naming the journal's one temporary
        bool lyingCrc; // the temporary does not hold what the journal says: the batch is undone
        int finished;
        int setAside;
    };
    const SCase cases[] = {
        {"a temporary named by all 64 entries", 1, 64, true, 0, 0},
        {"eight journals, each naming a long file of its own", 8, 1, false, 5, 3},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Restore(Old());
        ZFileNotices::Clear();
        for (int i = 0; i < c.journals; ++i)
        {
            const std::string owner = std::to_string(900000 + i);
            const std::string temp = "long" + std::to_string(i) + ".dat.tmp" + owner + "_1";
            SPlantedFile file{temp, "long" + std::to_string(i) + ".dat", kLong};
            file.lyingCrc = c.lyingCrc;
            WriteWholeFile(Path("profiles/p_0/" + temp), "");
            fs::resize_file(Path("profiles/p_0/" + temp), kLong.size());
            WriteWholeFile(Path("profiles/p_0/savebatch" + owner + ".journal"),
                           SaveJournalText(std::vector<SPlantedFile>(size_t(c.entries), file)));
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(RecoverSaveBatches(m_dir), c.journals);
        const std::string log = testing::internal::GetCapturedStderr();
        int finished = 0, setAside = 0, keptTemporaries = 0;
        for (const auto& [name, bytes] : Contents(m_dir))
        {
            const bool isLong = name.find("/long") != std::string::npos;
            finished += isLong && name.find(".tmp") == std::string::npos;
            setAside += name.find(".journal.damaged") != std::string::npos &&
                        name.find(".notice") == std::string::npos;
            keptTemporaries +=
                name.find(".tmp") != std::string::npos && name.find(".damaged") != std::string::npos;
            EXPECT_TRUE(!isLong || bytes == kLong) << name;
        }
        EXPECT_EQ(finished, c.finished) << log;
        EXPECT_EQ(setAside, c.setAside) << log;
        EXPECT_EQ(keptTemporaries, c.setAside);
        EXPECT_EQ(TakeNotices().size(), size_t(c.setAside));
        for (const auto& [name, bytes] : Old())
            EXPECT_EQ(ReadWholeFile(Path(name)), bytes);
        // A kept temporary outlives the next save of its target: the player has not seen it yet.
        for (const auto& [name, bytes] : Contents(m_dir))
            if (const size_t at = name.find(".tmp");
                at != std::string::npos && name.find(".damaged") != std::string::npos)
            {
                EXPECT_EQ(WriteFileAtomic(Path(name.substr(0, at)).c_str(), "saved again"), 0);
                EXPECT_TRUE(fs::exists(Path(name))) << name;
            }
    }
}

// ---------------------------------------------------------------------------------------------
// What one start sets aside

// The game's own journal, its save cut off before its renames, beside 300 planted journals that no
// start can trust: named as the game never names one (a leading zero), or named as the game does but
// older than its own. The game's own is judged first and its save finished; one start sets aside
// its bound of the planted ones, tells them, and leaves the rest as they are (with the temporaries
// of their processes) for the next start, which sets aside the rest without telling them again.
TEST_F(SaveBatchTest, AStartJudgesTheGamesOwnJournalFirstAndSetsAsideABoundedNumber)
{
    constexpr int kPlanted = 300;
    struct SCase
    {
        const char* name;
        const char* prefix; // the planted journals' ids begin with it
        long ownId;
    };
    const SCase cases[] = {
        {"names the game never gives", "0", 54321},
        {"the game's names, older than its own", "1", 954321},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Restore(Old());
        ZFileNotices::Clear();
        const std::string player = Path("profiles/p_0/");
        std::vector<std::string> planted;
        for (int i = 0; i < kPlanted; ++i)
        {
            char id[32];
            std::snprintf(id, sizeof id, "%s1%05d", c.prefix, i);
            planted.push_back(std::string("savebatch") + id + ".journal");
            WriteWholeFile(player + planted.back(), "quorvane save batch 2\nnot what a game writes\n");
            fs::last_write_time(player + planted.back(),
                                fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
        // Each planted journal's process left a temporary of its own.
        const auto temporaryOf = [](const std::string& journal)
        { return "levels.xml.tmp" + journal.substr(9, journal.size() - 9 - 8) + "_1"; };
        for (const std::string& name : planted)
            WriteWholeFile(player + temporaryOf(name), "half a save");
        // The game's own: the dive's profile written whole, the journal in place, no rename yet.
        const std::string own = std::to_string(c.ownId);
        const std::string temp = "profile.txt.tmp" + own + "_1";
        WriteWholeFile(player + temp, New().at("profiles/p_0/profile.txt"));
        WriteWholeFile(player + "savebatch" + own + ".journal",
                       SaveJournalText({{temp, "profile.txt", New().at("profiles/p_0/profile.txt"), true,
                                         Old().at("profiles/p_0/profile.txt")}}));
        testing::internal::CaptureStderr();
        RecoverSaveBatches(m_dir);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadWholeFile(Path("profiles/p_0/profile.txt")), New().at("profiles/p_0/profile.txt"))
            << log;
        EXPECT_FALSE(fs::exists(player + "savebatch" + own + ".journal.damaged"));
        int setAside = 0, left = 0;
        std::vector<std::string> leftForLater;
        for (const std::string& name : planted)
        {
            const bool kept = fs::exists(player + name + ".damaged");
            if (!kept)
                leftForLater.push_back(name);
            setAside += kept && fs::exists(player + name + ".damaged.notice");
            left += fs::exists(player + name);
            // A journal's temporary goes with it, or stays as it was for the next start.
            EXPECT_EQ(ReadWholeFile(player + temporaryOf(name) + (kept ? ".damaged" : "")), "half a save")
                << name;
        }
        const int bound = setAside;
        EXPECT_GE(bound, 32);
        EXPECT_LT(bound, kPlanted) << "a start set aside every planted journal";
        EXPECT_EQ(left, kPlanted - bound);
        EXPECT_EQ(TakeNotices().size(), size_t(bound));
        EXPECT_NE(log.find("left as they are for the next start"), std::string::npos) << log;
        // The next start sets aside the rest, and the temporary with its journal, without telling
        // them again: the player was told of these leftovers. A journal that came since is told.
        const std::string since =
            std::string("savebatch") + (c.prefix[0] == '0' ? "0" : "") + "2000000.journal";
        WriteWholeFile(player + since, "quorvane save batch 2\nnot what a game writes\n");
        testing::internal::CaptureStderr();
        RecoverSaveBatches(m_dir);
        log = testing::internal::GetCapturedStderr();
        const std::map<std::string, std::string> told = {
            {player + since + ".damaged", "notice.aside.savebatch"}};
        EXPECT_EQ(TakeNotices(), told) << log;
        EXPECT_NE(log.find(std::to_string(kPlanted - bound) +
                           " journal(s) of saves cut off were set aside without a notice"),
                  std::string::npos)
            << log;
        for (const std::string& name : planted)
        {
            EXPECT_TRUE(fs::exists(player + name + ".damaged")) << name;
            EXPECT_EQ(ReadWholeFile(player + temporaryOf(name) + ".damaged"), "half a save") << name;
        }
        for (const std::string& name : leftForLater)
            EXPECT_FALSE(fs::exists(player + name + ".damaged.notice")) << name;
        EXPECT_EQ(log.find("left as they are"), std::string::npos) << log;
        // None left: the next start tells whatever comes, as the first did.
        EXPECT_FALSE(fs::exists(Path("savebatch.leftovers")));
        for (const auto& entry : fs::recursive_directory_iterator(m_dir))
        {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.find(".tmp") == std::string::npos || name.find(".damaged") != std::string::npos)
                << name;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// A set-aside beside a live save

namespace
{
// A save of this run whose commit lets the notices' thread do what the start handed it, between two
// of its renames: the thread held until then (as on a busy machine), and waited for before the
// commit goes on; then a copy of the folder as a game ended at that moment leaves it.
struct SLiveSave
{
    std::string root;
    int placeAt = 1; // the rename before which the thread runs
    int placeSeen = 0;
    std::promise<void> gate;
    std::map<std::string, std::string> copy;
};
SLiveSave* s_live = nullptr;

void RunTheNoticesThreadMidCommit(ZSaveBatch::EStep step, const std::string&)
{
    SLiveSave& live = *s_live;
    if (step != ZSaveBatch::EStep::PlaceFile || ++live.placeSeen != live.placeAt)
        return;
    live.gate.set_value();
    ZFileNotices::FinishTold();
    live.copy = Contents(live.root);
}

// A start where process ids repeat from start to start (a sandbox gives the game the same small id
// each time): the folder holds a journal of this very id that no start can trust, with a temporary of
// its save beside the player's files, and the start hands its set-aside to the notices' thread. Then
// the dive's save runs, the thread doing its work between the commit's renames `placeAt` and the
// next. Answers what the folder held then, the leftover journal's name and its bytes.
struct SLeftoverOfOwnId
{
    std::string journal, temp;
    std::string bytes = "quorvane save batch 2\nnot what a game writes\n";
};
} // namespace

class SetAsideBesideALiveSaveTest : public SaveBatchTest
{
protected:
    SLeftoverOfOwnId PlantAndSave(SLiveSave& live)
    {
        WriteOld();
        ZFileNotices::Clear();
        SLeftoverOfOwnId leftover;
        const std::string pid = std::to_string(getpid());
        // The dive's save names its journal after its first file's folder: the data folder.
        leftover.journal = "savebatch" + pid + ".journal";
        leftover.temp = "profiles/p_0/levels.xml.tmp" + pid + "_999999";
        WriteWholeFile(Path(leftover.journal), leftover.bytes);
        WriteWholeFile(Path(leftover.temp), "half a save");
        live.root = m_dir;
        std::shared_future<void> opened = live.gate.get_future().share();
        EXPECT_TRUE(ZFileNotices::Later([opened] { opened.wait(); }));
        RecoverSaveBatches(m_dir, 3, true);
        s_live = &live;
        ZSaveBatch::SetStepObserver(RunTheNoticesThreadMidCommit);
        {
            ZSaveBatch batch;
            for (const auto& [name, bytes] : New())
            {
                ZSafeFileStream file(Path(name).c_str());
                file.Open();
                file.Commit(bytes);
            }
            EXPECT_EQ(batch.Commit(), 0);
        }
        ZSaveBatch::SetStepObserver(nullptr);
        s_live = nullptr;
        EXPECT_EQ(live.placeSeen, 3);
        ZFileNotices::FinishTold();
        return leftover;
    }
    // The leftover kept aside whole with its temporary, and told once: the set-aside of the leftover,
    // never of the save under way.
    void ExpectTheLeftoverKeptAndTold(const SLeftoverOfOwnId& leftover)
    {
        EXPECT_EQ(ReadWholeFile(Path(leftover.journal + ".damaged")), leftover.bytes);
        EXPECT_EQ(ReadWholeFile(Path(leftover.temp + ".damaged")), "half a save");
        const std::map<std::string, std::string> told = {
            {Path(leftover.journal + ".damaged"), "notice.aside.savebatch"}};
        EXPECT_EQ(TakeNotices(), told);
    }
};

// The live save's journal stays in place while it commits: the leftover under its name was set aside
// by the start itself, and what the notices' thread does meanwhile moves nothing of the save's.
TEST_F(SetAsideBesideALiveSaveTest, TheJournalOfASaveUnderWayIsNeverMovedAside)
{
    SLiveSave live;
    live.placeAt = 1;
    const SLeftoverOfOwnId leftover = PlantAndSave(live);
    ASSERT_TRUE(live.copy.count(leftover.journal)) << "the save's journal was moved while it committed";
    EXPECT_EQ(live.copy.at(leftover.journal).rfind("quorvane save batch 2\n3\n", 0), 0u);
    for (const auto& [name, bytes] : New())
        EXPECT_EQ(ReadWholeFile(Path(name)), bytes) << name;
    EXPECT_FALSE(fs::exists(Path(leftover.journal)));
    ExpectTheLeftoverKeptAndTold(leftover);
}

// The game ended between two renames of its save, once the notices' thread had done its work: the
// next start (the same id again) finds the save's journal and puts the whole save in place, beside
// the leftover kept aside.
TEST_F(SetAsideBesideALiveSaveTest, AGameEndedBetweenTwoRenamesHasItsSaveFinishedWholeAtTheNextStart)
{
    SLiveSave live;
    live.placeAt = 2;
    const SLeftoverOfOwnId leftover = PlantAndSave(live);
    ExpectTheLeftoverKeptAndTold(leftover);
    ASSERT_FALSE(live.copy.empty());
    Restore(live.copy);
    ZFileNotices::Clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RecoverSaveBatches(m_dir, 3, true), 1);
    ZFileNotices::FinishTold();
    const std::string log = testing::internal::GetCapturedStderr();
    for (const auto& [name, bytes] : New())
        EXPECT_EQ(ReadWholeFile(Path(name)), bytes) << name << "\n" << log;
    EXPECT_NE(log.find("a save cut off midway was finished"), std::string::npos) << log;
    EXPECT_EQ(ReadWholeFile(Path(leftover.journal + ".damaged")), leftover.bytes);
    EXPECT_TRUE(TakeNotices().empty()) << log;
    for (const auto& [name, bytes] : Contents(m_dir))
        EXPECT_TRUE(name.find(".tmp") == std::string::npos || name.find(".damaged") != std::string::npos)
            << name;
}
