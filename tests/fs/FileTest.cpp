/*
 * Exercises the file layer against real files and a memory block: plain and reference-counted
 * files, folder listing, path helpers, streams, and saves made through a temporary file. Tests
 * that touch the disk use a fixture with a scratch folder of its own, prepare files there, act
 * through the engine classes and then compare contents or folder listings. Two result styles meet
 * here: Open, Close, Seek, ReadLine and WriteFileAtomic return 0 for success, while Write, Printf
 * and CreateDirectoryTree return true. The save tests share one rule: a target gets the whole new
 * content or keeps its old one.
 */
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "engine/fs/ZStream.h"
#include "fs/FsTestSupport.h"
#include "tests/support/PlayerDataTestSupport.h"

using fstest::ReadWholeFile;
using fstest::WriteWholeFile;

namespace
{
class FileTest : public fstest::ScratchTest
{
protected:
    // Returns bare names, with "/" added to folders so that one list can show both kinds. List
    // hands over heap entries that the caller must delete, which happens here as soon as the name
    // is copied. Sorting makes the result independent of the order in which the folder is read; it
    // compares bytes, so "B.TXT" comes before "a.txt".
    std::vector<std::string> ListNames(const std::string& folder, bool files, bool folders)
    {
        std::vector<ZFileSystemEntry*> entries;
        ZDir(folder).List(entries, files, folders);
        std::vector<std::string> names;
        for (ZFileSystemEntry* e : entries)
        {
            std::string name;
            SplitPathAtLastSlash(e->GetPath(), name);
            names.push_back(name + (e->IsFolder() ? "/" : ""));
            delete e;
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};
} // namespace

// The flags are tested in the order write, update, append, and the first one set decides the mode.
// FILE_WRITE | FILE_UPDATE therefore gives "wb+", which truncates, and not "rb+", which keeps the
// content. With none of the three set the mode is "rb", even for flags of 0.
TEST(FileModes, FirstWritingBitWins)
{
    struct Case
    {
        uint32_t flags;
        const char* mode;
    };
    const Case cases[] = {
        {0, "rb"},
        {FILE_READ, "rb"},
        {FILE_WRITE, "wb+"},
        {FILE_WRITE | FILE_UPDATE, "wb+"},
        {FILE_UPDATE, "rb+"},
        {FILE_UPDATE | FILE_APPEND, "rb+"},
        {FILE_APPEND, "a+"},
        {FILE_READ | FILE_STREAMED, "rb"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(ZFile::ModeForFlags(c.flags), c.mode) << c.flags;
}

// Constructing a ZFile with FILE_WRITE must not touch the disk; only Open may create the file, as
// the FileExists check shows. Closing a file that was never opened counts as success, so cleanup
// code can call Close without asking first.
TEST_F(FileTest, ClosedFileGivesNeutralValuesAndRefusesWork)
{
    ZFile file(Path("never.txt"), FILE_WRITE);
    char buffer[8] = {};
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetSize(), -1);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_TRUE(file.IsEof());
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0u);
    EXPECT_FALSE(file.Write("x", 1)) << "a write to a closed file must not report success";
    EXPECT_FALSE(file.Printf("%d", 5));
    EXPECT_EQ(file.Seek(0, SEEK_FROM_START), 1);
    EXPECT_EQ(file.ReadLine(buffer, sizeof(buffer)), 1);
    EXPECT_EQ(file.ReadAll(buffer), 1);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_FALSE(FileExists(Path("never.txt").c_str()));

    // An empty path is refused by Open itself, even in a mode that would create the file.
    ZFile unnamed("", FILE_WRITE);
    EXPECT_EQ(unnamed.Open(), 1);
}

TEST_F(FileTest, WritesReadsSeeksAndKeepsAnOpenStream)
{
    const std::string path = Path("data.bin");
    {
        ZFile file(path, FILE_WRITE);
        ASSERT_EQ(file.Open(), 0);
        EXPECT_TRUE(file.IsWritable());
        EXPECT_TRUE(file.Write("0123456789", 10));
        EXPECT_TRUE(file.Printf("|%s|%d", "ab", 42));
        EXPECT_EQ(file.Flush(), 0);
        // 10 bytes from Write plus 6 from Printf ("|ab|42") make 16. The size is read while the
        // file is still open, after the flush.
        EXPECT_EQ(file.GetSize(), 16);
        EXPECT_EQ(file.Close(), 0);
    }
    ZFile file(path, FILE_READ);
    ASSERT_EQ(file.Open(), 0);
    EXPECT_FALSE(file.IsWritable());
    char buffer[32] = {};
    ASSERT_EQ(file.Read(buffer, 3), 3u);
    // A second Open keeps the stream and its position.
    EXPECT_EQ(file.Open(), 0);
    EXPECT_EQ(file.Tell(), 3);

    struct Case
    {
        int64_t offset;
        int origin;
        int status;
        int64_t position;
    };
    // The rows run in order on one stream, so each starts where the one before stopped: 4, then 4
    // + 2 = 6, then 16 - 1 = 15. The origins 0 and 48 are not accepted and must leave the position
    // at 15. The last row returns to 0, so the ReadAll below starts at the beginning whether or
    // not it rewinds by itself.
    const Case cases[] = {
        {4, SEEK_FROM_START, 0, 4},
        {2, SEEK_FROM_CURRENT, 0, 6},
        {-1, SEEK_FROM_END, 0, 15},
        {1, 0, 1, 15},
        {1, 48, 1, 15},
        {0, SEEK_FROM_START, 0, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.status) << c.origin;
        EXPECT_EQ(file.Tell(), c.position) << c.origin;
    }
    EXPECT_EQ(file.ReadAll(buffer), 0);
    EXPECT_EQ(std::string(buffer, 16), "0123456789|ab|42");
    EXPECT_EQ(file.Read(buffer, 1), 0u);
    EXPECT_TRUE(file.IsEof());
}

// Text over the limit is cut without an error: Printf still returns true, and of the 3000
// characters 2047 reach the file. Callers with longer text have to use Write, as the return value
// does not tell them about the loss.
TEST_F(FileTest, PrintfCutsLongTextAt2047Characters)
{
    ZFile file(Path("long.txt"), FILE_WRITE);
    ASSERT_EQ(file.Open(), 0);
    std::string text(3000, 'q');
    EXPECT_TRUE(file.Printf("%s", text.c_str()));
    EXPECT_EQ(file.GetSize(), 2047);
}

// The newline stays in the buffer, so a caller can tell a complete line from a last one without a
// line end. That last piece, "last", still counts as a line with status 0; status 1 comes only on
// the call after it, when nothing is left to read.
TEST_F(FileTest, ReadLineReadsLinesUntilTheEnd)
{
    WriteWholeFile(Path("lines.txt"), "first\nsecond line\nlast");
    ZFile file(Path("lines.txt"), FILE_READ);
    ASSERT_EQ(file.Open(), 0);
    char line[64];
    ASSERT_EQ(file.ReadLine(line, sizeof(line)), 0);
    EXPECT_STREQ(line, "first\n");
    ASSERT_EQ(file.ReadLine(line, sizeof(line)), 0);
    EXPECT_STREQ(line, "second line\n");
    ASSERT_EQ(file.ReadLine(line, sizeof(line)), 0);
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(file.ReadLine(line, sizeof(line)), 1);
}

TEST_F(FileTest, RefCountFileClosesOnItsLastClose)
{
    WriteWholeFile(Path("shared.bin"), "abc");
    ZRefCountFile file;
    EXPECT_EQ(file.GetRefCount(), 0);
    EXPECT_EQ(file.Open(), 1) << "empty path";
    EXPECT_EQ(file.GetRefCount(), 0) << "a failed open adds no reference";
    file.SetPath(Path("shared.bin").c_str());
    // Three opens need three closes: the first two only lower the count from 3 to 1 and leave the
    // file open, and the third closes it. The fourth Close below is still a success and must not
    // take the count under 0, or the next Open would be counted wrongly.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(file.Open(), 0);
    EXPECT_EQ(file.GetRefCount(), 3);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Close(), 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(file.GetRefCount(), 0);
}

TEST_F(FileTest, ListingGivesFilesAndFoldersWithoutDotEntries)
{
    ASSERT_TRUE(CreateDirectoryTree(Path("list/sub/deeper").c_str()));
    WriteWholeFile(Path("list/a.txt"), "a");
    WriteWholeFile(Path("list/B.TXT"), "b");
    // "deeper" is absent because a listing covers one level and does not go down into "sub".
    EXPECT_EQ(ListNames(Path("list"), true, true), (std::vector<std::string>{"B.TXT", "a.txt", "sub/"}));
    EXPECT_EQ(ListNames(Path("list"), true, false), (std::vector<std::string>{"B.TXT", "a.txt"}));
    EXPECT_EQ(ListNames(Path("list"), false, true), (std::vector<std::string>{"sub/"}));
    EXPECT_TRUE(ListNames(Path("missing"), true, true).empty());

    // GetFiles adds two entries and GetFolders one. Had the second call cleared the vector, the
    // size would be 1 and the first two entries would leak, since the vector holds the only
    // pointers to them.
    std::vector<ZFileSystemEntry*> entries;
    ZDir(Path("list")).GetFiles(entries);
    ZDir(Path("list")).GetFolders(entries);
    EXPECT_EQ(entries.size(), 3u) << "both calls append";
    for (ZFileSystemEntry* e : entries)
        delete e;
}

TEST(PathHelpers, SplitAndNormalize)
{
    const std::pair<const char*, const char*> splits[] = {
        {"a/b\\c.txt", "c.txt"}, {"a\\b/c.txt", "c.txt"}, {"plain.txt", "plain.txt"}, {"dir/", ""}, {"", ""},
    };
    for (const auto& [path, expected] : splits)
    {
        // Starting from "old" proves that the output is overwritten even when the last part is
        // empty, as for "dir/" and "".
        std::string out = "old";
        SplitPathAtLastSlash(path, out);
        EXPECT_EQ(out, expected) << path;
    }
    // Backslashes become forward slashes and at most one trailing slash is removed: "a/b//" keeps
    // one of its two, and a lone backslash ends up empty.
    const std::pair<const char*, const char*> normals[] = {
        {"a\\b\\c\\", "a/b/c"}, {"a/b//", "a/b/"}, {"a/b", "a/b"}, {"", ""}, {"\\", ""},
    };
    for (const auto& [path, expected] : normals)
    {
        std::string text = path;
        NormalizeSlashes(text);
        EXPECT_EQ(text, expected) << path;
    }
}

// Both slash kinds separate folders, and creating a tree that already exists succeeds, so callers
// need not check first. A regular file anywhere on the path is a failure, whether it stands in the
// middle or at the end.
TEST_F(FileTest, CreateDirectoryTreeMakesEveryFolder)
{
    EXPECT_TRUE(CreateDirectoryTree(Path("x\\y/z").c_str()));
    struct stat st;
    EXPECT_EQ(stat(Path("x/y/z").c_str(), &st), 0);
    EXPECT_TRUE(CreateDirectoryTree(Path("x/y/z").c_str())) << "existing folders are success";
    WriteWholeFile(Path("x/file"), "f");
    EXPECT_FALSE(CreateDirectoryTree(Path("x/file/sub").c_str()));
    EXPECT_FALSE(CreateDirectoryTree(Path("x/file").c_str())) << "a file is not a folder";
}

TEST_F(FileTest, DeleteDirectoryTreeNeverFollowsLinks)
{
    ASSERT_TRUE(CreateDirectoryTree(Path("victim/a/b").c_str()));
    WriteWholeFile(Path("outside.txt"), "keep me");
    ASSERT_TRUE(CreateDirectoryTree(Path("elsewhere").c_str()));
    WriteWholeFile(Path("elsewhere/precious.txt"), "keep me too");
    WriteWholeFile(Path("victim/a/b/f.txt"), "x");
    // One link points to a folder and one to a file, at different depths. The links themselves
    // have to be removed, since a folder that still has entries cannot be deleted, but their
    // targets must keep their content.
    ASSERT_EQ(symlink(Path("elsewhere").c_str(), Path("victim/a/link").c_str()), 0);
    ASSERT_EQ(symlink(Path("outside.txt").c_str(), Path("victim/filelink").c_str()), 0);

    DeleteDirectoryTree((Path("victim") + "\\").c_str());
    EXPECT_FALSE(FileExists(Path("victim").c_str()));
    EXPECT_EQ(ReadWholeFile(Path("outside.txt")), "keep me");
    EXPECT_EQ(ReadWholeFile(Path("elsewhere/precious.txt")), "keep me too");

    // A plain file given as the target is deleted too, and a missing path is quietly accepted.
    // This step has to follow the check of outside.txt above, because it removes that file.
    DeleteDirectoryTree(Path("outside.txt").c_str());
    EXPECT_FALSE(FileExists(Path("outside.txt").c_str()));
    DeleteDirectoryTree(Path("missing").c_str());
}

TEST_F(FileTest, FileStreamsAndSaveGames)
{
    const std::string path = Path("stream.bin");
    {
        ZFileStream out(path.c_str(), true);
        ASSERT_TRUE(out.ZFile::IsOpen());
        // The calls go through a ZStream reference to show that the file works behind the general
        // stream interface. Seek takes a single argument there, a position counted from the start.
        ZStream& stream = out;
        EXPECT_TRUE(stream.Write("hello", 5));
        EXPECT_EQ(stream.Seek(1), 0);
        EXPECT_EQ(stream.Tell(), 1);
        EXPECT_EQ(stream.GetSize(), 5);
    }
    {
        // The writing stream ended with the block above, so its five bytes are in the file before
        // this one opens it. The zeroed buffer supplies the terminator that the string comparison
        // needs after a read of 5.
        ZFileStream in(path.c_str());
        ZStream& stream = in;
        char buffer[8] = {};
        EXPECT_EQ(stream.Read(buffer, 8), 5u);
        EXPECT_TRUE(stream.IsEof());
        EXPECT_STREQ(buffer, "hello");
    }
    ZFileStream later(true);
    EXPECT_FALSE(later.ZFile::IsOpen());
    EXPECT_EQ(static_cast<ZStream&>(later).Open(), 1) << "no path yet";

    // The constructor picks the flags by whether the file exists. A missing save gets FILE_WRITE
    // and stays closed until Open; an existing one gets FILE_UPDATE and is opened for reading at
    // once.
    ZSaveGame missing(Path("scores.dat").c_str());
    EXPECT_EQ(missing.GetFlags(), FILE_WRITE);
    EXPECT_FALSE(missing.ZFile::IsOpen());
    EXPECT_EQ(missing.GetUserWord(), 0u);
    ASSERT_EQ(static_cast<ZStream&>(missing).Open(), 0);
    EXPECT_TRUE(missing.ZFile::Write("new", 3));

    ZSaveGame existing(path.c_str());
    EXPECT_EQ(existing.GetFlags(), FILE_UPDATE);
    ASSERT_TRUE(existing.ZFile::IsOpen());
    EXPECT_FALSE(existing.ZFile::Write("x", 1)) << "opened for reading first";
    // Closing and opening again is what makes the save writable, since this Open uses the
    // FILE_UPDATE flags. The write starts at position 0 and replaces one byte, which turns "hello"
    // into "Jello".
    ASSERT_EQ(existing.ZFile::Close(), 0);
    ASSERT_EQ(existing.ZFile::Open(), 0);
    EXPECT_TRUE(existing.ZFile::Write("J", 1));
    existing.ZFile::Close();
    EXPECT_EQ(ReadWholeFile(path), "Jello") << "updated in place, not truncated";
}

TEST(MemoryStream, NeverMovesPastItsBlock)
{
    char block[8] = "abcdefg";
    // The stream gets 7 of the 8 bytes, leaving out the terminator. After a read of 4, a request
    // for 10 yields the remaining 3. Position 8 is refused and the stream stays at 7.
    ZMemoryStream stream(block, 7);
    char buffer[16] = {};
    EXPECT_EQ(stream.Read(buffer, 4), 4u);
    EXPECT_EQ(stream.Read(buffer, 10), 3u) << "a read is cut at the end";
    EXPECT_EQ(stream.Read(buffer, 1), 0u);
    EXPECT_TRUE(stream.IsEof());
    EXPECT_EQ(stream.Seek(8), 1);
    EXPECT_EQ(stream.Tell(), 7);
    EXPECT_EQ(stream.Seek(5), 0);
    // A write that does not fit is done in part and still returns false: from position 5 "X" and
    // "Y" are stored and "Z" is dropped. False therefore does not mean that the block is
    // unchanged.
    EXPECT_FALSE(stream.Write("XYZ", 3)) << "only two bytes fit";
    EXPECT_EQ(std::string(block, 7), "abcdeXY");
    EXPECT_EQ(stream.GetSize(), 7);
    // Open succeeds but leaves the stream with no block: the size falls to 0, and later reads and
    // writes move nothing.
    EXPECT_EQ(stream.Open(), 0);
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(stream.Read(buffer, 1), 0u);
    EXPECT_FALSE(stream.Write("a", 1));
}

TEST_F(FileTest, SafeWriteReplacesWholeOrNotAtAll)
{
    const std::string path = Path("main.cfg");
    WriteWholeFile(path, "old = 1\n");

    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(WriteFileAtomic(path.c_str(), std::string("new = 2\n")), 0);
    EXPECT_EQ(ReadWholeFile(path), "new = 2\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a private file stays private";
    EXPECT_EQ(WriteFileAtomic(Path("fresh.cfg").c_str(), std::string()), 0);
    EXPECT_TRUE(FileExists(Path("fresh.cfg").c_str()));

    {
        // While the stream is open, the new text exists only in the temporary file. Leaving the
        // block destroys the stream without a Close, which must discard that file and keep the
        // target.
        ZSafeFileStream file(path.c_str());
        ASSERT_EQ(file.Open(), 0);
        EXPECT_TRUE(file.Printf("half"));
        EXPECT_TRUE(FileExists(file.GetTempPath()));
    }
    EXPECT_EQ(ReadWholeFile(path), "new = 2\n") << "dropped without Close: nothing replaced";

    EXPECT_EQ(WriteFileAtomic(Path("no/such/folder/x.cfg").c_str(), std::string("x")), 1);
    ASSERT_TRUE(CreateDirectoryTree(Path("taken").c_str()));
    WriteWholeFile(Path("taken/inside"), "i");
    EXPECT_EQ(WriteFileAtomic(Path("taken").c_str(), std::string("x")), 1) << "a folder is in the way";

    // Checked last so that it covers every save above, failed ones included. GetFiles leaves out
    // folders, so "taken" is not in the set.
    std::set<std::string> names;
    std::vector<ZFileSystemEntry*> entries;
    ZDir(m_dir).GetFiles(entries);
    for (ZFileSystemEntry* e : entries)
    {
        std::string name;
        SplitPathAtLastSlash(e->GetPath(), name);
        names.insert(name);
        delete e;
    }
    EXPECT_EQ(names, (std::set<std::string>{"fresh.cfg", "main.cfg"})) << "no temporary file is left";
}

// The temporary file of a save cut off by a process that is gone is removed by the next save of
// that file; one of a running process (this one) and files of other targets stay.
TEST_F(FileTest, SafeWriteRemovesTemporariesOfSavesCutOff)
{
    const std::string path = Path("main.cfg");
    WriteWholeFile(path, "old = 1\n");
    long maxPid = 4194304;
    if (FILE* f = std::fopen("/proc/sys/kernel/pid_max", "r"))
    {
        if (std::fscanf(f, "%ld", &maxPid) != 1)
            maxPid = 4194304;
        std::fclose(f);
    }
    // No process ever has a number above the largest.
    const std::string gone = path + ".tmp" + std::to_string(maxPid + 1) + "_3";
    const std::string running = path + ".tmp" + std::to_string(getpid()) + "_999999";
    const std::string other = Path("other.cfg.tmp") + std::to_string(maxPid + 1) + "_0";
    const std::string unlike = path + ".tmpnotanumber";
    for (const std::string& p : {gone, running, other, unlike})
        WriteWholeFile(p, "half");
    EXPECT_EQ(WriteFileAtomic(path.c_str(), std::string("new = 2\n")), 0);
    EXPECT_EQ(ReadWholeFile(path), "new = 2\n");
    EXPECT_FALSE(FileExists(gone.c_str()));
    EXPECT_TRUE(FileExists(running.c_str()));
    EXPECT_TRUE(FileExists(other.c_str()));
    EXPECT_TRUE(FileExists(unlike.c_str()));
}

TEST_F(FileTest, SafeWriteReportsAFullDiskAndKeepsTheOldFile)
{
    const std::string path = Path("profile.txt");
    const std::string old = fstest::Content(3, 3000);
    WriteWholeFile(path, old);

    // The limit of 1024 bytes makes the write of 200000 fail partway, standing in for a full disk.
    // The old file is written before the limit applies, and the results are checked after the
    // limited call has returned.
    int status = 0;
    playerdata::WithFileSizeLimit(1024, [&]
                                  { status = WriteFileAtomic(path.c_str(), fstest::Content(4, 200000)); });

    EXPECT_EQ(status, 1);
    EXPECT_EQ(ReadWholeFile(path), old);
    std::vector<ZFileSystemEntry*> entries;
    ZDir(m_dir).GetFiles(entries);
    EXPECT_EQ(entries.size(), 1u) << "the temporary file is removed";
    for (ZFileSystemEntry* e : entries)
        delete e;
}

// Each way a save can stop is told apart, so that every save file can report it in its own words;
// none of them touches the old file or leaves a temporary one.
TEST_F(FileTest, SafeCommitTellsWhereASaveStopped)
{
    using ECommit = ZSafeFileStream::ECommit;
    const std::string path = Path("crew.xml");
    WriteWholeFile(path, "old");
    ASSERT_TRUE(CreateDirectoryTree(Path("taken").c_str()));
    WriteWholeFile(Path("taken/inside"), "i");

    {
        ZSafeFileStream file(Path("no/such/folder/x.xml").c_str());
        EXPECT_NE(file.Open(), 0);
        EXPECT_EQ(file.Commit(std::string("x")), ECommit::NotOpen);
        ZSafeFileStream unopened(path.c_str());
        EXPECT_EQ(unopened.Commit(std::string("x")), ECommit::NotOpen) << "nothing is written before Open";
    }
    {
        ZSafeFileStream file(path.c_str());
        ASSERT_EQ(file.Open(), 0);
        // Starting at Done, a value the test does not expect, makes the check fail if the callback
        // never runs.
        ECommit stage = ECommit::Done;
        playerdata::WithFileSizeLimit(1024, [&] { stage = file.Commit(fstest::Content(5, 200000)); });
        EXPECT_EQ(stage, ECommit::WriteFailed);
        EXPECT_FALSE(file.IsOpen());
    }
    {
        ZSafeFileStream file(Path("taken").c_str());
        // Open succeeds although a folder has the target's name, because it only creates the
        // temporary file. The conflict shows up when Commit tries to move that file into place.
        ASSERT_EQ(file.Open(), 0);
        EXPECT_EQ(file.Commit(std::string("x")), ECommit::NotPutInPlace) << "a folder is in the way";
    }
    EXPECT_EQ(ReadWholeFile(path), "old");
    EXPECT_EQ(ListNames(m_dir, true, true), (std::vector<std::string>{"crew.xml", "taken/"}));

    ZSafeFileStream file(path.c_str());
    ASSERT_EQ(file.Open(), 0);
    EXPECT_EQ(file.Commit(std::string("new")), ECommit::Done);
    EXPECT_EQ(ReadWholeFile(path), "new");
}

// The "data" archive mount comes first, yet the save lands in the folder mounted after it, since a
// save needs a real folder. The name is lowered to "scores.dat" while the mount's own "Data" keeps
// its case. WriteFileAtomic is given neither table nor fs, so it reaches the mounts through shared
// state; keep both alive during the writes. An unknown mount name is a failure.
TEST_F(FileTest, SafeWriteResolvesMountNamesToWritablePlaces)
{
    ZMountTable table;
    table.AddMount("home", m_dir.c_str());
    table.AddMount("data", "", "home:pack.zip", false);
    table.AddMount("data", "home:Data");
    ZFileSystem fs(&table);
    ASSERT_TRUE(CreateDirectoryTree(Path("Data").c_str()));

    EXPECT_EQ(WriteFileAtomic("data:Scores.DAT", std::string("s")), 0);
    EXPECT_EQ(ReadWholeFile(Path("Data/scores.dat")), "s");
    EXPECT_EQ(WriteFileAtomic("nowhere:x", std::string("s")), 1);
}
