#pragma once
// Sequential streams: over a file, over a caller's memory block, and the save-file forms.
// The family spans several sources:
//   ZStream.cpp          the streams, the save files written whole, the batches and their journals
//   ZStreamRecovery.cpp  what a crash left set right at start: journals finished, undone or set aside
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fs/ZFile.h"

class ZStream
{
public:
    virtual ~ZStream() = default;
    virtual int Open() = 0;
    // Returns the number of bytes read.
    virtual size_t Read(void* buffer, size_t count) = 0;
    // True when all bytes were written.
    virtual bool Write(const void* buffer, size_t count) = 0;
    virtual int64_t GetSize() = 0;
    // Absolute position; status.
    virtual int Seek(int64_t offset) = 0;
    virtual int64_t Tell() = 0;
    virtual bool IsEof() = 0;
};

class ZFileStream : public ZStream, public ZFile
{
public:
    // Opened at once for reading.
    explicit ZFileStream(const char* path);
    // Opened at once, for writing (create or truncate) or reading.
    ZFileStream(const char* path, bool write);
    // Empty path, not opened; the path is set later.
    explicit ZFileStream(bool write);

    int Open() override { return ZFile::Open(); }
    using ZFile::Open;
    size_t Read(void* buffer, size_t count) override { return ZFile::Read(buffer, count); }
    bool Write(const void* buffer, size_t count) override { return ZFile::Write(buffer, count); }
    int64_t GetSize() override { return ZFile::GetSize(); }
    int Seek(int64_t offset) override { return ZFile::Seek(offset, SEEK_FROM_START); }
    using ZFile::Seek;
    int64_t Tell() override { return ZFile::Tell(); }
    bool IsEof() override { return ZFile::IsEof(); }
};

// The file of a saved table: opened for reading when it exists; the next Open after a Close
// then updates the existing file ("rb+") or creates a new one ("wb+").
class ZSaveGame : public ZFileStream
{
public:
    explicit ZSaveGame(const char* path);

    uint32_t GetUserWord() const { return m_userWord; }
    void SetUserWord(uint32_t word) { m_userWord = word; }

private:
    uint32_t m_userWord = 0;
};

// A stream over a memory block the creator owns. Reads and writes never pass the block's
// size: they move what fits and report it.
class ZMemoryStream : public ZStream
{
public:
    ZMemoryStream() = default;
    ZMemoryStream(void* data, uint32_t size) : m_data(static_cast<uint8_t*>(data)), m_size(data ? size : 0) {}

    void SetBuffer(void* data, uint32_t size)
    {
        m_data = static_cast<uint8_t*>(data);
        m_size = data ? size : 0;
        m_position = 0;
    }
    void* GetBuffer() const { return m_data; }

    // Forgets the block.
    int Open() override;
    size_t Read(void* buffer, size_t count) override;
    // Writes what fits; true only when all of it did.
    bool Write(const void* buffer, size_t count) override;
    int64_t GetSize() override { return m_size; }
    // A position beyond the end is refused (1).
    int Seek(int64_t offset) override;
    int64_t Tell() override { return m_position; }
    bool IsEof() override { return m_position >= m_size; }

private:
    uint8_t* m_data = nullptr;
    uint32_t m_position = 0;
    uint32_t m_size = 0;
};

// A write-only stream that gathers what is written in `text`: a save file's content made in
// memory, to be checked and then committed whole.
class ZTextStream : public ZStream
{
public:
    int Open() override { return 0; }
    size_t Read(void*, size_t) override { return 0; }
    bool Write(const void* buffer, size_t count) override
    {
        text.append(static_cast<const char*>(buffer), count);
        return true;
    }
    int64_t GetSize() override { return int64_t(text.size()); }
    int Seek(int64_t) override { return 1; }
    int64_t Tell() override { return int64_t(text.size()); }
    bool IsEof() override { return true; }

    std::string text;
};

// A file written in full or not at all. Open() creates a temporary file in the target's
// folder; writes go there; Close() flushes it to disk (fsync), closes it and renames it
// over the target. Any failed write, flush, close or rename makes Close() return 1 and
// leaves the old file untouched. Destroying the stream without Close() discards the
// temporary file. Save files of player data (configuration, profiles, high scores) are
// written through this. Inside a ZSaveBatch the rename waits for the batch's commit.
class ZSafeFileStream : public ZFileStream
{
public:
    // `path` is a plain path, or a mount name resolved through the writable places.
    explicit ZSafeFileStream(const char* path);
    ~ZSafeFileStream() override;

    using ZFileStream::Open;
    int Open() override;
    bool Write(const void* buffer, size_t count) override;
    int Close() override;
    // Drops the temporary file; the target stays as it was.
    void Discard();

    // Where a whole-content save ended, so that each save file can say in its own words what
    // went wrong.
    enum class ECommit : uint8_t
    {
        Done,
        NotOpen,      // the temporary file could not be made; nothing was written
        WriteFailed,  // a write failed; the temporary file is discarded
        NotPutInPlace // the flush, close or rename failed; the temporary file is removed
    };
    // Writes all of `size` bytes to this opened stream and puts the file in place. On any
    // failure the old file stays as it was.
    ECommit Commit(const void* data, size_t size);
    ECommit Commit(const std::string& text) { return Commit(text.data(), text.size()); }

    const char* GetTempPath() const { return m_tempPath.c_str(); }

private:
    std::string m_tempPath;
    bool m_failed = false;
};

// Several save files committed as one (a profile with its campaign and crew, a dive's results
// with the high scores). While a batch is open, a ZSafeFileStream that closed cleanly keeps its
// flushed temporary file instead of renaming it, and any failed open, write or close is noted
// here. Commit() then puts every temporary in place when nothing failed, else removes them all,
// so the files never say half of what happened. A batch opened while another is open joins it:
// its Commit only answers whether anything failed so far, and the outer one commits. Main thread
// only.
//
// The renames are not one step: a game killed or a machine switched off between two of them would
// leave the files disagreeing. So before the first rename the batch writes its journal,
// "savebatch<pid>.journal" in the first file's folder: every temporary with its target, length and
// crc32, and the length and crc32 the target had before (or that it had none), made durable with its
// folder. It is removed after the last rename. RecoverSaveBatches() at the next start finishes a
// batch whose journal it finds (every temporary whole) or undoes it.
class ZSaveBatch
{
public:
    ZSaveBatch();
    // An outer batch not committed drops its temporaries: the old files stay.
    ~ZSaveBatch();
    ZSaveBatch(const ZSaveBatch&) = delete;
    ZSaveBatch& operator=(const ZSaveBatch&) = delete;

    // 0 when every file is in place (or, joined, nothing failed yet); 1 otherwise.
    int Commit();
    // A file of the batch could not be written (also when it failed without a stream).
    void NoteFailure(const std::string& target);
    // The first file that could not be written, "" when none.
    const std::string& GetFirstFailure() const;
    bool HasFailed() const;
    // The commit failed after some of the files were already in place (a rename refused midway).
    bool IsPartial() const { return m_outer ? m_outer->IsPartial() : m_partial; }

    // The open outermost batch, or null.
    static ZSaveBatch* GetOpen();

    // The steps of a commit that a crash or a power cut can fall between, in their order.
    enum class EStep : uint8_t
    {
        SyncFile,      // a file's temporary is synced, before the batch commits (the path is the target)
        SyncTemporary, // the sync of a folder holding temporaries, before the journal is written
        WriteJournal,  // the journal's own temporary is about to be written and synced
        PlaceJournal,  // its rename into place
        SyncJournal,   // the sync of its folder
        PlaceFile,     // one file's rename (the path is the target)
        SyncFolder,    // the sync of a folder whose files were renamed
        RemoveJournal, // the journal's removal
        SyncRemoval    // the sync of its folder after that
    };
    // Called before each step of every commit; null (the default) calls nothing. Lets a test see
    // the files as a crash at that moment would leave them.
    static void SetStepObserver(void (*observer)(EStep step, const std::string& path));

private:
    friend class ZSafeFileStream;
    struct SPending
    {
        std::string temp;
        std::string target;
    };
    void Defer(const std::string& temp, const std::string& target);
    void DropTemporaries();
    // Writes the journal and makes it durable; false when it could not be. From here until
    // RemoveJournal the batch holds the journals' lock: no leftover is set aside meanwhile.
    bool WriteJournal();
    bool WriteJournalHeld();
    void RemoveJournal();
    void ReleaseJournalLock();

    std::string m_journal;
    bool m_holdsJournalLock = false;

    ZSaveBatch* m_outer = nullptr;
    std::vector<SPending> m_pending;
    std::string m_firstFailure;
    bool m_done = false;
    bool m_partial = false;
};

// Writes the whole of `text` to `fd`, through interrupted and partial writes; false when it cannot.
bool WriteAll(int fd, const std::string& text);

// Writes `size` bytes to `path` through ZSafeFileStream; 0 when the new content is safely
// in place, 1 on any failure (the old file is then unchanged).
int WriteFileAtomic(const char* path, const void* data, size_t size);
int WriteFileAtomic(const char* path, const std::string& text);

// Puts right what a crash left in `folder` and the folders below it (down to `depth` levels): a
// batch whose journal is found is finished when every temporary it lists is whole, else undone,
// and the temporaries this process is not writing are removed. Run at start, once the game holds
// its instance lock (so whatever another process left is a leftover, whatever its id), before any
// save file is read. Nothing outside `folder` is touched: every file a journal names is reached
// from it without following a link. A journal that does not read whole, or naming anything else
// (an absolute path, a climb out, a link, a folder, a fifo or a device in a file's place), or whose
// target holds neither what its batch found there nor what it wrote (saved again since; for a
// journal of the first kind, which does not know what was there, a target that does not hold its
// bytes and is not clearly older than the journal, or a journal dated ahead of the clock), moves
// nothing: it is kept as "<journal>.damaged" with the temporaries of its process, and told through
// ZFileNotices. Files are judged by their length before any is read, no length past the longest
// save is read, each file is read once, and a journal that cannot be judged within the bytes one
// recovery reads in all is set aside as well. The work is bounded by what one start acts on, not by
// what the folder holds: the listing keeps the names of the journals it judges and sets aside (its
// own id's, then the names the game could have written, in its own folders) and counts the rest, and
// keeps the temporaries it acts on likewise. The journal of this process's own id is judged first,
// then the game's names, the newest first, then the rest in name order; at most a few hundred are
// set aside a start, the rest left as they are for the next. Those left for later starts are told
// once: the start that leaves some writes "savebatch.leftovers", and later starts set aside the
// journals that were there before it without telling them again (the log still says each). With
// `setAsideLater`, the setting aside runs on the notices' own thread (ZFileNotices::Later): the
// game's start judges and settles its saves, and its first frame never waits on the set-aside's
// syncs. What the start judged of its own id (a journal and temporaries a save of this run names
// the same way) is settled before it returns; the later work moves only the very files it judged,
// and never while a save of this run holds its journal. Answers how many cut-off batches were found.
int RecoverSaveBatches(const std::string& folder, int depth = 3, bool setAsideLater = false);

// Moves a file that could not be read whole to the first free "<path>.damaged[-N]" beside it, so a
// later save cannot overwrite what it held. With `textKey` (the notice's text), the player is told
// through ZFileNotices, and the notice is kept on disk from before the move until the player has
// seen it. Answers the new name, or "" when it could not be moved (the file then stays where it
// was).
std::string KeepFileAside(const std::string& path, const char* textKey = nullptr);

// What a batch's journal and the recovery at start share.
namespace savejournal
{
// A journal names each file's length and crc32 before the batch as well; journals of the first kind,
// without them, are still read.
constexpr const char* kJournalHeader = "quorvane save batch 2\n";
constexpr const char* kJournalHeaderWithoutOld = "quorvane save batch 1\n";
// "savebatch<pid>.journal"
constexpr const char* kJournalPrefix = "savebatch";
constexpr const char* kJournalSuffix = ".journal";
// The id of the process that made "<target>.tmp<pid>_<n>", or 0 when `name` is no such name.
long TemporaryOwner(std::string_view name);
// A temporary this process made and has not yet put in place or removed.
bool IsLiveTemporary(const std::string& temp);
// The length and crc32 of the regular file `name` of the folder `dirFd`; false when it is not one
// (a link is not followed) or cannot be read.
bool MeasureAt(int dirFd, const char* name, uint64_t& length, uint32_t& crc);
// The regular file `name` of the folder `dirFd` appended to `text`, when it is no longer than `limit`.
bool ReadTextAt(int dirFd, const char* name, uint64_t limit, std::string& text);
// Held by a batch from the writing of its journal to its removal, and by each step of a set-aside of
// leftovers.
std::mutex& JournalsMutex();
} // namespace savejournal
