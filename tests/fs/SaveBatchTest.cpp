// A batch of save files cut off at any step of its commit (the game killed, the machine switched
// off): the next start finds the files all as they were or all as the batch wrote them, and no
// temporary or journal left behind.
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fs/ZFile.h"
#include "engine/fs/ZStream.h"
#include "fs/FsTestSupport.h"

using fstest::ReadWholeFile;
using fstest::WriteWholeFile;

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

// What a start finds that is not a journal this game wrote, or that belongs to a game still running:
// nothing is moved on its word, and only the leftovers of games that are gone are removed.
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
        bool journalStays;
    };
    const std::string victim = "%d/profiles/p_0/profile.txt";
    const std::string tempOfOther = "%d/profiles/p_0/levels.xml.tmp" + gone + "_1";
    const SCase cases[] = {
        {"garbage", "savebatch" + gone + ".journal", "not a journal at all", false},
        {"cut short", "savebatch" + gone + ".journal", "quorvane save batch 1\n1\n10 0 ", false},
        {"a temporary of another file", "savebatch" + gone + ".journal",
         "quorvane save batch 1\n1\n9 0 " + std::to_string(tempOfOther.size() + m_dir.size() - 2) + " " +
             std::to_string(victim.size() + m_dir.size() - 2) + "\n" + tempOfOther + victim + "\nend\n",
         false},
        // The parent of this test runs: its batch may still be committing.
        {"a game still running", "savebatch" + std::to_string(getppid()) + ".journal",
         "quorvane save batch 1\n", true},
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
        // no stream holds, one unlike a temporary's name.
        const std::map<std::string, std::string> strays = {
            {"profiles/p_0/levels.xml.tmp" + gone + "_1", "new levels"},
            {"highscores.dat.tmp" + gone + "_7", "new scores"},
            {"profiles/p_0/profile.txt.tmp" + std::to_string(getppid()) + "_2", "running"},
            {"profiles/p_0/profile.txt.tmp" + std::to_string(getpid()) + "_99999", "mine, from long ago"},
            {"profiles/p_0/notes.tmpx", "kept"},
        };
        for (const auto& [name, bytes] : strays)
            WriteWholeFile(Path(name), bytes);
        RecoverSaveBatches(m_dir);
        std::map<std::string, std::string> expected = Old();
        expected["profiles/p_0/profile.txt.tmp" + std::to_string(getppid()) + "_2"] = "running";
        expected["profiles/p_0/notes.tmpx"] = "kept";
        if (c.journalStays)
            expected["profiles/p_0/" + c.journalName] = journal;
        EXPECT_EQ(Contents(m_dir), expected);
    }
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
    EXPECT_EQ(RecoverSaveBatches(copy), 1);
    EXPECT_EQ(Contents(copy), New());
    EXPECT_EQ(Contents(m_dir), Old());
    fs::remove_all(copy);
}
