// Streams over files and memory, and the save files written whole: a file's temporary put in place,
// a batch of them put in place as one with its journal, and what a crash left set right at start.
// Sections:
//   ZFileStream
//   ZSaveGame
//   ZMemoryStream
//   ZSafeFileStream
//   ZSaveBatch
//   Recovery at start
//   Whole files
#include "engine/fs/ZStream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <zlib.h>

#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "engine/platform/ZSingleInstanceLock.h"

// ---------------------------------------------------------------------------------------------
// ZFileStream

ZFileStream::ZFileStream(const char* path) : ZFile(path, FILE_READ)
{
    ZFile::Open();
}

ZFileStream::ZFileStream(const char* path, bool write) : ZFile(path, write ? FILE_WRITE : FILE_READ)
{
    ZFile::Open();
}

ZFileStream::ZFileStream(bool write) : ZFile("", write ? FILE_WRITE : FILE_READ) {}

// ---------------------------------------------------------------------------------------------
// ZSaveGame

ZSaveGame::ZSaveGame(const char* path) : ZFileStream(path)
{
    // Decided by what the constructor found: an existing file is updated in place, a
    // missing one is created by the next Open.
    m_flags = FileExists(path) ? FILE_UPDATE : FILE_WRITE;
}

// ---------------------------------------------------------------------------------------------
// ZMemoryStream

int ZMemoryStream::Open()
{
    m_data = nullptr;
    m_position = 0;
    m_size = 0;
    return 0;
}

size_t ZMemoryStream::Read(void* buffer, size_t count)
{
    if (!m_data || !buffer || m_position >= m_size)
        return 0;
    size_t left = m_size - m_position;
    size_t n = count < left ? count : left;
    std::memcpy(buffer, m_data + m_position, n);
    m_position += static_cast<uint32_t>(n);
    return n;
}

bool ZMemoryStream::Write(const void* buffer, size_t count)
{
    if (count == 0)
        return true;
    if (!m_data || !buffer || m_position >= m_size)
        return false;
    size_t left = m_size - m_position;
    size_t n = count < left ? count : left;
    std::memcpy(m_data + m_position, buffer, n);
    m_position += static_cast<uint32_t>(n);
    return n == count;
}

int ZMemoryStream::Seek(int64_t offset)
{
    if (offset < 0 || offset > static_cast<int64_t>(m_size))
        return 1;
    m_position = static_cast<uint32_t>(offset);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// ZSafeFileStream

namespace
{
std::string ResolveForWriting(const char* path)
{
    if (!path)
        return std::string();
    if (!HasMountAlias(path))
        return path;
    std::string resolved;
    ResolveMountPath(nullptr, resolved, path, true);
    // A name whose alias is unknown cannot be written anywhere.
    if (HasMountAlias(resolved.c_str()))
        return std::string();
    return resolved;
}

std::atomic<unsigned> s_tempCounter{0};

// The batch that save files join; main thread only.
ZSaveBatch* s_openBatch = nullptr;

void (*s_stepObserver)(ZSaveBatch::EStep, const std::string&) = nullptr;

void Step(ZSaveBatch::EStep step, const std::string& path)
{
    if (s_stepObserver)
        s_stepObserver(step, path);
}

// The temporaries this process has made and not yet put in place or removed: a start-up sweep
// never takes them for leftovers, even when a killed game of long ago had this process's id.
std::mutex s_liveMutex;
std::set<std::string> s_liveTemps;

void NoteLive(const std::string& temp)
{
    std::lock_guard<std::mutex> lock(s_liveMutex);
    s_liveTemps.insert(temp);
}

void ForgetLive(const std::string& temp)
{
    std::lock_guard<std::mutex> lock(s_liveMutex);
    s_liveTemps.erase(temp);
}

bool IsLive(const std::string& temp)
{
    std::lock_guard<std::mutex> lock(s_liveMutex);
    return s_liveTemps.count(temp) != 0;
}

void NoteBatchFailure(const std::string& target)
{
    if (s_openBatch)
        s_openBatch->NoteFailure(target);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
                                      : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

// Makes a rename in the file's folder durable; a folder that cannot be synced undoes nothing.
bool SyncFolderOf(const std::string& path)
{
    int dirFd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    const bool ok = fsync(dirFd) == 0;
    ::close(dirFd);
    return ok;
}

// The id of the process that made "<target>.tmp<pid>_<n>", or 0 when `name` is no such name.
long TemporaryOwner(const std::string& name)
{
    const size_t at = name.rfind(".tmp");
    if (at == std::string::npos || at == 0)
        return 0;
    const char* digits = name.c_str() + at + 4;
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    if (pid <= 0 || end == digits || *end != '_' || digits[0] < '0' || digits[0] > '9')
        return 0;
    const char* counter = end + 1;
    if (*counter == '\0')
        return 0;
    for (const char* c = counter; *c; ++c)
        if (*c < '0' || *c > '9')
            return 0;
    return pid;
}

// A process that is gone: its temporaries and journal are leftovers of a crash.
bool IsGone(long pid)
{
    return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Hands the regular file `name` in the folder `dirFd` (AT_FDCWD: `name` is a path), no longer than
// `limit` bytes, to `take` piece by piece; false when it is not one (a link is not followed), is
// longer, or a read fails.
template <typename Take> bool ReadRegularFileAt(int dirFd, const char* name, uint64_t limit, Take take)
{
    // Not blocked by a pipe in the file's place; refused below as it is no regular file.
    int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) > limit)
    {
        ::close(fd);
        return false;
    }
    unsigned char buffer[16384];
    bool ok = true;
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        take(buffer, size_t(n));
    }
    ::close(fd);
    return ok;
}

// The length and crc32 of a regular file; false when it is not one or cannot be read.
bool MeasureAt(int dirFd, const char* name, uint64_t& length, uint32_t& crc)
{
    uLong sum = crc32(0L, Z_NULL, 0);
    length = 0;
    const bool ok = ReadRegularFileAt(dirFd, name, UINT64_MAX,
                                      [&](const unsigned char* bytes, size_t n)
                                      {
                                          sum = crc32(sum, bytes, uInt(n));
                                          length += uint64_t(n);
                                      });
    crc = uint32_t(sum);
    return ok;
}

bool Measure(const std::string& path, uint64_t& length, uint32_t& crc)
{
    return MeasureAt(AT_FDCWD, path.c_str(), length, crc);
}

std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

// `path` as seen from `folder` (both absolute): "name", "sub/name" or "../name".
std::string RelativeTo(const std::string& folder, const std::string& path)
{
    const std::string relative = std::filesystem::path(path).lexically_relative(folder).generic_string();
    return relative.empty() ? path : relative;
}

// A journal names each file's length and crc32 before the batch as well; journals of the first
// kind, without them, are still read.
constexpr const char* kJournalHeader = "quorvane save batch 2\n";
constexpr const char* kJournalHeaderWithoutOld = "quorvane save batch 1\n";
// The longest file a save writes: a property file (a profile, main.cfg) is refused past 16 MiB when
// read, and progress, crew and high scores stay far below it. A journal naming more was not written
// whole by the game, and no file of such a length is read to judge it.
constexpr unsigned long long kMaxSavedLength = 16ULL * 1024 * 1024;
// What one recovery may read in all to judge the files its journals name (each file once): four of
// the longest saves. A journal it cannot judge within that is set aside, so that a folder planted
// with journals cannot hold the start for minutes.
constexpr uint64_t kMaxRecoveryReadBytes = 64ULL * 1024 * 1024;
// A journal of the first kind does not know what its targets held: a target is taken for what its
// batch found only when written this long before the journal. A folder copied file by file gives
// every file the copy's time, a second or so apart; saves the player makes are further apart.
constexpr time_t kFirstKindOrderMargin = 60;
// A target of such a journal dated this much before it was not what its batch found: the player's
// files are written whenever they play, and a file put back from a backup by itself keeps the date
// it was saved at (or any date its archive gave it).
constexpr time_t kFirstKindOldestTarget = 7 * 24 * 3600;
// The journals one start judges. The game writes one at a time and each start settles what it
// finds, so a folder holds one or two; the rest of a folder planted with thousands are set aside
// unjudged, a bounded number a start, and told with the others.
constexpr size_t kMaxJudgedJournals = 32;
// The journals one start sets aside (judged or not); the rest stay where they are for the next start,
// so that a folder planted with tens of thousands costs a start and a close no more than a moment.
constexpr size_t kMaxJournalsSetAsidePerStart = 256;
// The highest id a process can have on Linux (pid_max's ceiling).
constexpr long kMaxProcessId = 4194304;
constexpr const char* kJournalPrefix = "savebatch";
constexpr const char* kJournalSuffix = ".journal";

// A save cut off (the game killed, the machine off) leaves its "<target>.tmp<pid>_<n>" behind.
// Those of processes that no longer run are removed when the target is next saved; a running
// process (this one included) may still be writing its own.
void RemoveStaleTemporaries(const std::string& target)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir))
    {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
            continue;
        // Only "<target>.tmp<pid>_<n>" itself: a temporary kept as "<...>.damaged" with the journal
        // set aside holds what the player has not seen yet.
        const long pid = std::strlen(name) > prefix.size() ? TemporaryOwner(name) : 0;
        if (pid <= 0)
            continue;
        if (pid != long(getpid()) && IsGone(pid))
            unlink((folder + name).c_str());
    }
    closedir(dir);
}
} // namespace

ZSafeFileStream::ZSafeFileStream(const char* path) : ZFileStream(false)
{
    m_path = ResolveForWriting(path);
    m_flags = FILE_WRITE;
}

ZSafeFileStream::~ZSafeFileStream()
{
    Discard();
}

int ZSafeFileStream::Open()
{
    if (m_stream)
        return 0;
    m_failed = false;
    if (m_path.empty() || m_path.back() == '/')
    {
        m_failed = true;
        NoteBatchFailure(m_path);
        return 1;
    }
    RemoveStaleTemporaries(m_path);
    // A fresh name in the target's own folder, so that the rename never crosses file systems.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        m_tempPath = m_path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(s_tempCounter++);
        int fd = ::open(m_tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            break;
        }
        // The replacement keeps the permissions of the file it replaces.
        struct stat old;
        if (stat(m_path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            fchmod(fd, old.st_mode & 07777);
        m_stream = fdopen(fd, "wb");
        if (!m_stream)
        {
            ::close(fd);
            unlink(m_tempPath.c_str());
            break;
        }
        NoteLive(m_tempPath);
        return 0;
    }
    m_tempPath.clear();
    m_failed = true;
    NoteBatchFailure(m_path);
    return 1;
}

bool ZSafeFileStream::Write(const void* buffer, size_t count)
{
    bool ok = ZFile::Write(buffer, count);
    if (!ok && !m_failed)
    {
        m_failed = true;
        NoteBatchFailure(m_path);
    }
    return ok;
}

int ZSafeFileStream::Close()
{
    if (!m_stream)
    {
        // An Open that failed is still a failed save.
        int status = m_failed ? 1 : 0;
        m_failed = false;
        return status;
    }
    const bool failedBefore = m_failed;
    bool ok = !m_failed;
    ok = std::fflush(m_stream) == 0 && ok;
    if (s_openBatch)
        Step(ZSaveBatch::EStep::SyncFile, m_path);
    ok = fsync(fileno(m_stream)) == 0 && ok;
    ok = std::fclose(m_stream) == 0 && ok;
    m_stream = nullptr;
    m_failed = false;
    if (ok && s_openBatch)
    {
        // The whole temporary is on disk; the batch puts it in place with the others.
        s_openBatch->Defer(m_tempPath, m_path);
        m_tempPath.clear();
        return 0;
    }
    if (ok && std::rename(m_tempPath.c_str(), m_path.c_str()) != 0)
        ok = false;
    if (!ok)
    {
        if (!failedBefore)
            NoteBatchFailure(m_path);
        unlink(m_tempPath.c_str());
        ForgetLive(m_tempPath);
        m_tempPath.clear();
        return 1;
    }
    ForgetLive(m_tempPath);
    m_tempPath.clear();
    SyncFolderOf(m_path);
    return 0;
}

void ZSafeFileStream::Discard()
{
    if (m_stream)
    {
        std::fclose(m_stream);
        m_stream = nullptr;
    }
    if (!m_tempPath.empty())
    {
        unlink(m_tempPath.c_str());
        ForgetLive(m_tempPath);
        m_tempPath.clear();
    }
    m_failed = false;
}

ZSafeFileStream::ECommit ZSafeFileStream::Commit(const void* data, size_t size)
{
    if (!IsOpen())
        return ECommit::NotOpen;
    if (!Write(data, size))
    {
        Discard();
        return ECommit::WriteFailed;
    }
    return Close() == 0 ? ECommit::Done : ECommit::NotPutInPlace;
}

// ---------------------------------------------------------------------------------------------
// ZSaveBatch

ZSaveBatch::ZSaveBatch() : m_outer(s_openBatch)
{
    if (!m_outer)
        s_openBatch = this;
}

ZSaveBatch::~ZSaveBatch()
{
    if (m_outer)
        return;
    if (s_openBatch == this)
        s_openBatch = nullptr;
    DropTemporaries();
}

ZSaveBatch* ZSaveBatch::GetOpen()
{
    return s_openBatch;
}

void ZSaveBatch::NoteFailure(const std::string& target)
{
    if (m_outer)
    {
        m_outer->NoteFailure(target);
        return;
    }
    if (m_firstFailure.empty())
        m_firstFailure = target.empty() ? std::string("?") : target;
}

const std::string& ZSaveBatch::GetFirstFailure() const
{
    return m_outer ? m_outer->GetFirstFailure() : m_firstFailure;
}

bool ZSaveBatch::HasFailed() const
{
    return !GetFirstFailure().empty();
}

void ZSaveBatch::Defer(const std::string& temp, const std::string& target)
{
    m_pending.push_back(SPending{temp, target});
}

void ZSaveBatch::DropTemporaries()
{
    for (const SPending& file : m_pending)
    {
        unlink(file.temp.c_str());
        ForgetLive(file.temp);
    }
    m_pending.clear();
}

void ZSaveBatch::SetStepObserver(void (*observer)(EStep step, const std::string& path))
{
    s_stepObserver = observer;
}

bool ZSaveBatch::WriteJournal()
{
    const std::string journalFolder = Absolute(FolderOf(m_pending.front().target));
    std::string text = kJournalHeader;
    text += std::to_string(m_pending.size()) + "\n";
    std::set<std::string> folders;
    for (const SPending& file : m_pending)
    {
        uint64_t length = 0;
        uint32_t crc = 0;
        if (!Measure(file.temp, length, crc))
            return false;
        // What the target holds before the batch: a start that finds it holding anything else (the
        // player saved again since) leaves the batch alone rather than put older files over newer.
        uint64_t oldLength = 0;
        uint32_t oldCrc = 0;
        struct stat info;
        const bool hadOld = lstat(file.target.c_str(), &info) == 0;
        if (hadOld && !Measure(file.target, oldLength, oldCrc))
            return false;
        // Named from the journal's folder: a data folder moved or copied whole (a backup put back)
        // is recovered where it now is, never in the place it came from.
        const std::string temp = RelativeTo(journalFolder, Absolute(file.temp));
        const std::string target = RelativeTo(journalFolder, Absolute(file.target));
        text += std::to_string(length) + " " + std::to_string(crc) + " " + (hadOld ? "1 " : "0 ") +
                std::to_string(oldLength) + " " + std::to_string(oldCrc) + " " + std::to_string(temp.size()) +
                " " + std::to_string(target.size()) + "\n" + temp + target + "\n";
        folders.insert(FolderOf(file.temp));
    }
    text += "end\n";
    // The temporaries' names are durable before a journal can name them.
    for (const std::string& folder : folders)
    {
        Step(EStep::SyncTemporary, folder);
        if (!SyncFolderOf(folder + "/x"))
            return false;
    }
    const std::string journal =
        journalFolder + "/" + kJournalPrefix + std::to_string(getpid()) + kJournalSuffix;
    const std::string temp =
        journal + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(s_tempCounter++);
    Step(EStep::WriteJournal, journal);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, text);
    ok = fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
    {
        Step(EStep::PlaceJournal, journal);
        ok = std::rename(temp.c_str(), journal.c_str()) == 0;
    }
    if (!ok)
    {
        unlink(temp.c_str());
        return false;
    }
    m_journal = journal;
    Step(EStep::SyncJournal, journal);
    if (!SyncFolderOf(journal))
    {
        // Not known to be durable: the files stay as they were.
        RemoveJournal();
        return false;
    }
    return true;
}

void ZSaveBatch::RemoveJournal()
{
    if (m_journal.empty())
        return;
    Step(EStep::RemoveJournal, m_journal);
    unlink(m_journal.c_str());
    Step(EStep::SyncRemoval, m_journal);
    SyncFolderOf(m_journal);
    m_journal.clear();
}

int ZSaveBatch::Commit()
{
    if (m_outer)
        return HasFailed() ? 1 : 0;
    if (s_openBatch == this)
        s_openBatch = nullptr;
    if (m_done)
        return HasFailed() ? 1 : 0;
    m_done = true;
    if (HasFailed())
    {
        DropTemporaries();
        return 1;
    }
    // A rename cannot replace what is not a file (a folder in a file's place): found before any
    // file is put in place, the save stays all or none.
    for (const SPending& file : m_pending)
    {
        struct stat info;
        if (lstat(file.target.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        {
            NoteFailure(file.target);
            DropTemporaries();
            return 1;
        }
    }
    if (m_pending.empty())
        return 0;
    // Every temporary is whole on disk; a crash among the renames is finished at the next start.
    if (!WriteJournal())
    {
        NoteFailure(m_pending.front().target);
        DropTemporaries();
        return 1;
    }
    std::set<std::string> folders;
    for (size_t i = 0; i < m_pending.size(); ++i)
    {
        const SPending& file = m_pending[i];
        Step(EStep::PlaceFile, file.target);
        if (std::rename(file.temp.c_str(), file.target.c_str()) != 0)
        {
            NoteFailure(file.target);
            // What is already in place stays, and is said to have changed.
            m_partial = i > 0;
            for (size_t done = 0; done < i; ++done)
                SyncFolderOf(m_pending[done].target);
            m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(i));
            DropTemporaries();
            RemoveJournal();
            return 1;
        }
        ForgetLive(file.temp);
        folders.insert(FolderOf(file.target));
    }
    // The journal goes only once every rename is durable.
    for (const std::string& folder : folders)
    {
        Step(EStep::SyncFolder, folder);
        SyncFolderOf(folder + "/x");
    }
    m_pending.clear();
    RemoveJournal();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Recovery at start

namespace
{
// The id in "savebatch<pid>.journal", or 0 when `name` is no journal's name.
long JournalOwner(const std::string& name)
{
    const size_t prefix = std::strlen(kJournalPrefix);
    const size_t suffix = std::strlen(kJournalSuffix);
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kJournalPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kJournalSuffix) != 0)
        return 0;
    long pid = 0;
    for (size_t i = prefix; i < name.size() - suffix; ++i)
    {
        if (name[i] < '0' || name[i] > '9' || pid > 100000000)
            return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

struct SJournalEntry
{
    // As the journal names them, from its own folder.
    std::string temp;
    std::string target;
    uint64_t length = 0;
    uint32_t crc = 0;
    // What the target held before the batch; unknown in a journal of the first kind.
    bool knowsOld = false;
    bool hadOld = false;
    uint64_t oldLength = 0;
    uint32_t oldCrc = 0;
};

// Every entry, or false when the journal is not one this game wrote whole: each temporary must be
// its target's own "<target>.tmp<pid>_<n>" in the same folder, so that a journal never moves any
// other file. Where the names lead is judged by the recovery.
bool ParseJournal(const std::string& text, std::vector<SJournalEntry>& entries)
{
    const std::string header = kJournalHeader;
    const std::string headerWithoutOld = kJournalHeaderWithoutOld;
    const bool knowsOld = text.compare(0, header.size(), header) == 0;
    if (!knowsOld && text.compare(0, headerWithoutOld.size(), headerWithoutOld) != 0)
        return false;
    size_t at = header.size();
    auto number = [&](unsigned long long& value, char after) -> bool
    {
        const size_t start = at;
        value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 19)
            value = value * 10 + unsigned(text[at++] - '0');
        if (at == start || at >= text.size() || text[at] != after)
            return false;
        ++at;
        return true;
    };
    unsigned long long count = 0;
    if (!number(count, '\n') || count == 0 || count > 64)
        return false;
    for (unsigned long long i = 0; i < count; ++i)
    {
        unsigned long long length = 0, crc = 0, hadOld = 0, oldLength = 0, oldCrc = 0, tempSize = 0,
                           targetSize = 0;
        if (!number(length, ' ') || !number(crc, ' '))
            return false;
        if (knowsOld && (!number(hadOld, ' ') || !number(oldLength, ' ') || !number(oldCrc, ' ')))
            return false;
        if (!number(tempSize, ' ') || !number(targetSize, '\n'))
            return false;
        if (crc > 0xffffffffULL || hadOld > 1 || oldCrc > 0xffffffffULL || length > kMaxSavedLength ||
            oldLength > kMaxSavedLength || tempSize == 0 || targetSize == 0 || tempSize > 4096 ||
            targetSize > 4096 || text.size() - at < tempSize + targetSize + 1)
            return false;
        SJournalEntry entry;
        entry.temp = text.substr(at, tempSize);
        entry.target = text.substr(at + tempSize, targetSize);
        at += tempSize + targetSize;
        if (text[at++] != '\n')
            return false;
        entry.length = length;
        entry.crc = uint32_t(crc);
        entry.knowsOld = knowsOld;
        entry.hadOld = hadOld == 1;
        entry.oldLength = oldLength;
        entry.oldCrc = uint32_t(oldCrc);
        if (entry.temp.compare(0, entry.target.size(), entry.target) != 0 ||
            TemporaryOwner(entry.temp) == 0 ||
            entry.temp.find('/', entry.target.size()) != std::string::npos ||
            entry.temp.compare(entry.target.size(), 4, ".tmp") != 0 ||
            entry.temp.find('\0') != std::string::npos)
            return false;
        entries.push_back(std::move(entry));
    }
    return text.compare(at, std::string::npos, "end\n") == 0;
}

// The parts of a path below the recovery's folder ("a/b/c").
std::vector<std::string> PartsOf(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t slash = path.find('/');; slash = path.find('/', start))
    {
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

// Where `name`, named by a journal in the folder `from` (its parts below the recovery's folder),
// lies below that folder: false when it is absolute, climbs out of the folder, or is not the plain
// form a batch writes ("name", "sub/name", "../name": the climbs first, no empty or "." part).
bool BelowRoot(std::vector<std::string> from, const std::string& name, std::vector<std::string>& parts)
{
    if (name.empty() || name[0] == '/')
        return false;
    bool climbing = true;
    for (const std::string& part : PartsOf(name))
    {
        if (part == "..")
        {
            if (!climbing || from.empty())
                return false;
            from.pop_back();
            continue;
        }
        if (part.empty() || part == ".")
            return false;
        climbing = false;
        from.push_back(part);
    }
    if (climbing)
        return false;
    parts = std::move(from);
    return true;
}

// Opens the folder of `parts` (all but the last, the file's name) from the folder `rootFd` one part
// at a time, never through a link; -1 when a part is missing, a link or no folder.
int OpenFolderBelow(int rootFd, const std::vector<std::string>& parts)
{
    int fd = ::openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; fd >= 0 && i + 1 < parts.size(); ++i)
    {
        const int next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

// One entry as found on disk: its folder opened from the recovery's folder, and its two names in it.
struct SPlace
{
    int folder = -1;
    std::string where; // the folder's path below the recovery's folder, to tell folders apart
    std::string temp;
    std::string target;
};

// What a file's place holds: nothing, a regular file of a length (its crc read only when asked
// about that very length: a file of gigabytes is never read whole to learn it is not the one), or
// something else (a folder, a link, a fifo, a device).
// The crc32 of every file read in one recovery, by the file's identity, and the bytes read so far:
// a file named by many entries or journals is read once, and the reading has a bound.
struct SRecoveryReads
{
    using Key = std::tuple<dev_t, ino_t, uint64_t, time_t, long>;
    std::map<Key, std::pair<bool, uint32_t>> crcs;
    uint64_t bytesRead = 0;
    // A file was left unread for the bound since the last journal began to be judged.
    bool overBound = false;
};

struct SContent
{
    enum EKind : uint8_t
    {
        kAbsent,
        kFile,
        kUnreadable,
        kOther
    } kind = kUnreadable;
    mode_t mode = 0;
    uint64_t length = 0;
    struct timespec modified = {};
    struct timespec changed = {}; // the status's change: set by the system alone, never copied
    dev_t device = 0;
    ino_t inode = 0;
    int dirFd = -1;
    std::string name;
    SRecoveryReads* reads = nullptr;

    bool Holds(uint64_t wantLength, uint32_t wantCrc) const
    {
        if (kind != kFile || length != wantLength)
            return false;
        if (!crcRead)
        {
            crcRead = true;
            const SRecoveryReads::Key key{device, inode, length, modified.tv_sec, modified.tv_nsec};
            const auto known = reads->crcs.find(key);
            if (known != reads->crcs.end())
                std::tie(crcKnown, crc) = known->second;
            else if (reads->bytesRead + length > kMaxRecoveryReadBytes)
                reads->overBound = true;
            else
            {
                reads->bytesRead += length;
                uint64_t readLength = 0;
                crcKnown = MeasureAt(dirFd, name.c_str(), readLength, crc) && readLength == length;
                reads->crcs[key] = {crcKnown, crc};
            }
        }
        return crcKnown && crc == wantCrc;
    }

private:
    mutable bool crcRead = false;
    mutable bool crcKnown = false;
    mutable uint32_t crc = 0;
};

SContent ContentAt(int dirFd, const std::string& name, SRecoveryReads& reads)
{
    SContent content;
    content.dirFd = dirFd;
    content.name = name;
    content.reads = &reads;
    struct stat info;
    if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno == ENOENT)
            content.kind = SContent::kAbsent;
        return content;
    }
    content.mode = info.st_mode;
    content.length = uint64_t(info.st_size);
    content.modified = info.st_mtim;
    content.changed = info.st_ctim;
    content.device = info.st_dev;
    content.inode = info.st_ino;
    content.kind = S_ISREG(info.st_mode) ? SContent::kFile : SContent::kOther;
    return content;
}

bool IsLater(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// `a` at least `margin` seconds before `b`.
bool IsClearlyBefore(const struct timespec& a, const struct timespec& b,
                     time_t margin = kFirstKindOrderMargin)
{
    struct timespec later = a;
    later.tv_sec += margin;
    return !IsLater(later, b);
}

// Finishes or undoes the batch of the journal `journal` (its path below `root`, the folder recovery
// was given, opened as `rootFd`), then removes the journal. Every file it names is reached from
// that folder without following a link; a journal naming anything else, or a file that is not as
// the batch left it, moves nothing and is to be set aside: true then, with `why` in words.
bool RecoverJournal(int rootFd, const std::string& root, const std::string& journal, SRecoveryReads& reads,
                    std::string& why)
{
    std::vector<std::string> from = PartsOf(journal);
    const std::string name = from.back();
    const int journalFolder = OpenFolderBelow(rootFd, from);
    from.pop_back();
    if (journalFolder < 0)
        return false;
    std::string text;
    std::vector<SJournalEntry> entries;
    struct stat journalInfo;
    if (fstatat(journalFolder, name.c_str(), &journalInfo, AT_SYMLINK_NOFOLLOW) != 0 ||
        !ReadRegularFileAt(journalFolder, name.c_str(), 1 << 20,
                           [&](const unsigned char* bytes, size_t n)
                           { text.append(reinterpret_cast<const char*>(bytes), n); }) ||
        !ParseJournal(text, entries))
    {
        // A journal is put in place whole before any file moves: one that does not read was
        // altered or damaged since, perhaps after some of its renames. What it says cannot be
        // trusted, and what it held stays for the player, with its temporaries.
        ::close(journalFolder);
        why = "cannot be read as one the game wrote whole";
        return true;
    }
    // Every file is found and judged before any is moved.
    std::vector<SPlace> places;
    std::string refusal;
    for (const SJournalEntry& entry : entries)
    {
        std::vector<std::string> parts;
        if (!BelowRoot(from, entry.target, parts))
        {
            refusal = "names \"" + entry.target + "\", outside the data folder";
            break;
        }
        SPlace place;
        place.target = parts.back();
        place.temp = place.target + entry.temp.substr(entry.target.size());
        place.folder = OpenFolderBelow(rootFd, parts);
        parts.pop_back();
        for (const std::string& part : parts)
            place.where += part + "/";
        const bool opened = place.folder >= 0;
        places.push_back(place);
        if (!opened)
        {
            refusal = "names \"" + entry.target + "\" through a link or a folder that is not there";
            break;
        }
    }
    // A journal of the first kind dated after now was not left by a game on this clock: its order
    // with its targets is not plain.
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    const bool journalAhead = IsLater(journalInfo.st_mtim, now);
    reads.overBound = false;
    enum EState
    {
        kWaiting, // the temporary is whole and not yet in place
        kPlaced,  // the temporary is gone and the target holds what it held
        kBroken
    };
    std::vector<EState> states;
    size_t waiting = 0, placed = 0, broken = 0;
    for (size_t i = 0; i < entries.size() && refusal.empty(); ++i)
    {
        const SJournalEntry& entry = entries[i];
        const SPlace& place = places[i];
        const SContent temp = ContentAt(place.folder, place.temp, reads);
        const SContent target = ContentAt(place.folder, place.target, reads);
        if (temp.kind == SContent::kOther || target.kind == SContent::kOther)
        {
            const bool isTemp = temp.kind == SContent::kOther;
            refusal = "names \"" + (isTemp ? entry.temp : entry.target) + "\", which is " +
                      FileKindWords(isTemp ? temp.mode : target.mode) + ", no plain file";
            break;
        }
        // The target holds what the batch found there or what it wrote (any of its files for that
        // target); anything else was saved after it. A journal of the first kind does not know
        // what was there: its order must be plain, the target clearly older than the journal and
        // the journal not ahead of the clock (times copied or set by hand say nothing), unless the
        // target holds the batch's own bytes.
        // A target put in place after the journal (restored by itself, whatever date it was given)
        // had its status changed after the journal's own: what the batch found is no longer there.
        const bool putAfter =
            target.kind == SContent::kFile && IsClearlyBefore(journalInfo.st_ctim, target.changed);
        const bool farOlder = target.kind == SContent::kFile &&
                              IsClearlyBefore(target.modified, journalInfo.st_mtim, kFirstKindOldestTarget);
        bool asLeft = entry.knowsOld
                          ? (target.kind == SContent::kAbsent
                                 ? !entry.hadOld
                                 : entry.hadOld && target.Holds(entry.oldLength, entry.oldCrc))
                          : target.kind == SContent::kAbsent ||
                                (target.kind == SContent::kFile && !journalAhead && !putAfter && !farOlder &&
                                 IsClearlyBefore(target.modified, journalInfo.st_mtim));
        for (size_t j = 0; j < entries.size() && !asLeft; ++j)
            asLeft = entries[j].target == entry.target && target.Holds(entries[j].length, entries[j].crc);
        EState state = kBroken;
        if (asLeft && temp.Holds(entry.length, entry.crc))
            state = kWaiting;
        else if (asLeft && temp.kind == SContent::kAbsent && target.Holds(entry.length, entry.crc))
            state = kPlaced;
        if (reads.overBound)
        {
            refusal = "names more to read than one start reads for its saves cut off";
            break;
        }
        if (!asLeft)
        {
            refusal = entry.knowsOld ? "would put older bytes over \"" + entry.target + "\", saved since"
                      : journalAhead ? "(a journal of the earlier kind) is dated ahead of the clock, so its "
                                       "order with \"" +
                                           entry.target + "\" is not plain"
                      : putAfter ? "(a journal of the earlier kind) would put its bytes over \"" +
                                       entry.target + "\", put in its place after the journal"
                      : farOlder
                          ? "(a journal of the earlier kind) would put its bytes over \"" + entry.target +
                                "\", dated long before the journal (put back from elsewhere)"
                      : IsLater(target.modified, journalInfo.st_mtim)
                          ? "(a journal of the earlier kind) would put its bytes over \"" + entry.target +
                                "\", written after the journal"
                          : "(a journal of the earlier kind) would put its bytes over \"" + entry.target +
                                "\", not clearly older than the journal";
            break;
        }
        states.push_back(state);
        (state == kWaiting ? waiting : state == kPlaced ? placed : broken)++;
    }
    if (!refusal.empty())
    {
        for (const SPlace& place : places)
            if (place.folder >= 0)
                ::close(place.folder);
        ::close(journalFolder);
        why = refusal;
        return true;
    }
    const bool forward = broken == 0 || placed > 0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const SPlace& place = places[i];
        if (states[i] == kWaiting && forward)
        {
            if (renameat(place.folder, place.temp.c_str(), place.folder, place.target.c_str()) != 0)
            {
                std::fprintf(stderr, "Save: \"%s\" could not be put in place\n",
                             (root + place.where + place.target).c_str());
                unlinkat(place.folder, place.temp.c_str(), 0);
            }
        }
        else if (states[i] != kPlaced)
            unlinkat(place.folder, place.temp.c_str(), 0);
    }
    std::set<std::string> synced;
    for (const SPlace& place : places)
    {
        if (synced.insert(place.where).second)
            fsync(place.folder);
        ::close(place.folder);
    }
    if (broken == 0)
        std::fprintf(
            stderr, "Save: a save cut off midway was finished (%zu of %zu files were left to put in place)\n",
            waiting, entries.size());
    else if (!forward)
        std::fprintf(stderr, "Save: a save cut off before its files were whole was undone; the files are as "
                             "they were before it\n");
    else
        std::fprintf(stderr,
                     "Save: a save cut off midway was finished as far as its whole files go (%zu of %zu "
                     "could not be read back)\n",
                     broken, entries.size());
    unlinkat(journalFolder, name.c_str(), 0);
    fsync(journalFolder);
    ::close(journalFolder);
    return false;
}

// A journal whose batch cannot be finished or undone safely: nothing of it was moved, and it is kept
// beside the files for the player to see, told as any of their files set aside. `why` is empty for
// one past what a start judges.
struct SJournalAside
{
    std::string journal; // below the recovery's folder
    std::string why;
};

// A temporary of a journal set aside (its folder below the recovery's, its name, its owner's id),
// kept with the journal as "<temporary>.damaged" once the journal has moved.
struct SKeptTemporary
{
    std::string folder, name;
    long owner = 0;
};

// Sets the journals `aside` aside a few at a time (ZFileNotices::KeepAsideAt), then keeps the
// temporaries of those moved beside them. Owns `rootFd`. At a game's start it runs on the notices'
// own thread: the first frame never waits on its syncs, and a close leaves the rest as it is.
void SetJournalsAside(int rootFd, const std::string& root, const std::vector<SJournalAside>& aside,
                      const std::vector<SKeptTemporary>& temporaries, size_t remaining)
{
    // folder below root -> the journals in it
    std::map<std::string, std::vector<const SJournalAside*>> byFolder;
    for (const SJournalAside& one : aside)
    {
        const size_t slash = one.journal.rfind('/');
        byFolder[slash == std::string::npos ? std::string() : one.journal.substr(0, slash + 1)].push_back(
            &one);
    }
    const char* const key = "notice.aside.savebatch";
    size_t unjudged = 0, unjudgedKept = 0, moved = 0;
    std::string firstUnjudged;
    std::set<long> movedOwners;
    for (const auto& [below, journals] : byFolder)
    {
        if (ZFileNotices::StopRequested())
            break;
        const std::string& folder = below;
        const int dirFd = OpenFolderBelow(rootFd, PartsOf(folder + "x"));
        if (dirFd < 0)
            continue;
        std::vector<std::string> names;
        std::map<std::string, const SJournalAside*> byName;
        for (const SJournalAside* one : journals)
        {
            names.push_back(one->journal.substr(folder.size()));
            byName[names.back()] = one;
        }
        moved += ZFileNotices::KeepAsideAt(
            dirFd, root + folder, names, key,
            [&](const std::string& name, const std::string& asideName)
            {
                movedOwners.insert(JournalOwner(name));
                const SJournalAside& one = *byName[name];
                if (one.why.empty())
                {
                    if (unjudgedKept++ == 0)
                        firstUnjudged = root + folder + asideName;
                    return;
                }
                std::fprintf(stderr,
                             "Save: the journal \"%s\" of a save cut off %s; no file was changed, and it is "
                             "kept as \"%s\"\n",
                             (root + one.journal).c_str(), one.why.c_str(),
                             (root + folder + asideName).c_str());
            });
        ::close(dirFd);
        for (const SJournalAside* one : journals)
            unjudged += one->why.empty() ? 1 : 0;
    }
    // The part of their saves not yet in place is kept for the player beside them.
    std::set<std::string> changed;
    for (const SKeptTemporary& temp : temporaries)
    {
        if (!movedOwners.count(temp.owner))
            continue;
        const int dirFd = OpenFolderBelow(rootFd, PartsOf(temp.folder + "x"));
        if (dirFd < 0)
            continue;
        const std::string kept = temp.name + ".damaged";
        if (renameat2(dirFd, temp.name.c_str(), dirFd, kept.c_str(), RENAME_NOREPLACE) == 0)
        {
            std::fprintf(stderr, "Save: \"%s\" of that save is kept as \"%s\"\n",
                         (root + temp.folder + temp.name).c_str(), (root + temp.folder + kept).c_str());
            if (changed.insert(temp.folder).second)
                fsync(dirFd);
        }
        ::close(dirFd);
    }
    ::close(rootFd);
    if (unjudged > 0)
        std::fprintf(stderr,
                     "Save: %zu journals of saves cut off were found past the %zu one start judges; %zu of "
                     "them changed no file and are kept aside unjudged (the first as \"%s\")\n",
                     unjudged, kMaxJudgedJournals, unjudgedKept, firstUnjudged.c_str());
    remaining += aside.size() - moved;
    if (remaining > 0)
        std::fprintf(stderr,
                     "Save: %zu journal(s) of saves cut off are left as they are for the next start (a start "
                     "sets aside %zu)\n",
                     remaining, kMaxJournalsSetAsidePerStart);
}

// Whether the game itself could have written the journal `path` (below the recovery's folder): its
// name is the one a batch gives ("savebatch<id>.journal", the id as a process's id is written) in
// the data folder or a profile's. Those are judged first, the newest first: a folder planted with
// thousands does not push the game's own past what a start judges.
bool IsOwnJournalName(const std::string& path)
{
    const std::vector<std::string> parts = PartsOf(path);
    const std::string& name = parts.back();
    const long owner = JournalOwner(name);
    return owner > 0 && owner <= kMaxProcessId && name[std::strlen(kJournalPrefix)] != '0' &&
           parts.size() <= 4;
}

// A folder below the recovery's, opened as it was found (never through a link).
struct SFolder
{
    int fd = -1;
    std::string path; // below the recovery's folder, "" or ending in '/'
};

// A leftover temporary: its folder (an index into the folders kept open) and its name there.
struct STemporary
{
    size_t folder = 0;
    std::string name;
};

// The journals and temporaries below the folder `dirFd` (`below`, its path below the recovery's
// folder `root`), as journal paths and temporaries in folders kept open. Folders are entered as they
// are, from their parent's handle, never through a link; each entry's kind is the one lstat gives,
// taken from the listing where the file system tells it (no status call per entry for thousands).
void CollectLeftovers(const std::string& root, int dirFd, const std::string& below, int depth,
                      std::vector<std::string>& journals, std::vector<SFolder>& folders,
                      std::vector<STemporary>& temporaries)
{
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir)
    {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    std::vector<std::pair<std::string, unsigned char>> entries;
    while (dirent* entry = readdir(dir))
        entries.emplace_back(entry->d_name, entry->d_type);
    closedir(dir);
    std::vector<std::string> subFolders;
    bool holdsTemporary = false;
    const size_t self = folders.size();
    for (auto& [name, kind] : entries)
    {
        struct stat info;
        if (kind == DT_UNKNOWN && fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            kind = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        if (kind == DT_DIR && depth > 0 && name != "." && name != "..")
            subFolders.push_back(name);
        if (kind != DT_REG)
            continue;
        // The instance lock is held: no other game of this data folder runs, and whatever another
        // process left is a leftover, whether or not its id now belongs to a running process. Only
        // this process's own batch and temporaries may be under way.
        const std::string path = below + name;
        if (const long pid = JournalOwner(name))
        {
            if (pid != long(getpid()) || s_openBatch == nullptr)
                journals.push_back(path);
        }
        else if (const long pid = TemporaryOwner(name))
        {
            if (pid != long(getpid()) || !IsLive(root + path))
            {
                if (!holdsTemporary)
                {
                    holdsTemporary = true;
                    folders.push_back({::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), below});
                }
                temporaries.push_back({self, name});
            }
        }
    }
    for (const std::string& name : subFolders)
    {
        const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        CollectLeftovers(root, sub, below + name + "/", depth - 1, journals, folders, temporaries);
        ::close(sub);
    }
}
} // namespace

int RecoverSaveBatches(const std::string& folder, int depth, bool setAsideLater)
{
    if (folder.empty())
        return 0;
    const std::string root = folder.back() == '/' ? folder : folder + "/";
    // What another process left is a leftover only while no other game can be running on the
    // folder: without the instance lock it may be a live game's save under way.
    if (!ZSingleInstanceLock::IsFolderHeld(root))
    {
        std::fprintf(
            stderr,
            "Save: the leftovers of cut-off saves in %s are left alone: the instance lock is not held\n",
            root.c_str());
        return 0;
    }
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return 0;
    std::vector<std::string> journals;
    std::vector<SFolder> folders;
    std::vector<STemporary> temporaries;
    CollectLeftovers(root, rootFd, "", depth, journals, folders, temporaries);
    // The game's own names first, the newest first; then the rest in name order.
    std::vector<std::tuple<bool, int64_t, std::string>> order;
    for (std::string& journal : journals)
    {
        struct stat info;
        const bool own =
            IsOwnJournalName(journal) && fstatat(rootFd, journal.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        order.emplace_back(!own,
                           own ? -(int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec) : 0,
                           std::move(journal));
    }
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i)
        journals[i] = std::move(std::get<2>(order[i]));
    SRecoveryReads reads;
    std::vector<SJournalAside> aside;
    size_t remaining = 0;
    for (size_t i = 0; i < journals.size(); ++i)
    {
        std::string why;
        if (i >= kMaxJudgedJournals || RecoverJournal(rootFd, root, journals[i], reads, why))
        {
            if (aside.size() < kMaxJournalsSetAsidePerStart)
                aside.push_back({journals[i], why});
            else
                ++remaining;
        }
    }
    // The temporaries of a journal not settled (set aside now, or left for the next start) stay with
    // it (with their owner's id in the name): the part of its save not yet in place is kept for the
    // player, never removed as a leftover.
    std::set<long> keptOwners;
    for (size_t i = std::min(journals.size(), kMaxJudgedJournals); i < journals.size(); ++i)
        keptOwners.insert(JournalOwner(PartsOf(journals[i]).back()));
    for (const SJournalAside& one : aside)
        keptOwners.insert(JournalOwner(PartsOf(one.journal).back()));
    std::vector<SKeptTemporary> keptTemporaries;
    for (const STemporary& temp : temporaries)
        if (const long owner = TemporaryOwner(temp.name); keptOwners.count(owner))
            keptTemporaries.push_back({folders[temp.folder].path, temp.name, owner});
    if (!aside.empty() || remaining > 0)
    {
        const int ownFd = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
        if (setAsideLater && ownFd >= 0)
        {
            if (!ZFileNotices::Later([ownFd, root, aside, keptTemporaries, remaining]
                                     { SetJournalsAside(ownFd, root, aside, keptTemporaries, remaining); }))
                ::close(ownFd);
        }
        else if (ownFd >= 0)
            SetJournalsAside(ownFd, root, aside, keptTemporaries, remaining);
    }
    ::close(rootFd);
    // What no journal put in place is a save that never began to commit: removed from the folder
    // it was found in, as it was found, never by a path that may lead elsewhere by now.
    size_t removed = 0;
    std::set<size_t> changed;
    for (const STemporary& temp : temporaries)
    {
        const SFolder& where = folders[temp.folder];
        if (where.fd < 0)
            continue;
        struct stat info;
        if (fstatat(where.fd, temp.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (keptOwners.count(TemporaryOwner(temp.name)))
            continue;
        if (unlinkat(where.fd, temp.name.c_str(), 0) == 0)
        {
            ++removed;
            changed.insert(temp.folder);
        }
    }
    for (const size_t index : changed)
        fsync(folders[index].fd);
    for (const SFolder& where : folders)
        if (where.fd >= 0)
            ::close(where.fd);
    if (removed > 0)
        std::fprintf(stderr,
                     "Save: %zu file(s) of saves cut off before they were put in place were removed\n",
                     removed);
    return int(journals.size());
}

// ---------------------------------------------------------------------------------------------
// Whole files

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

int WriteFileAtomic(const char* path, const void* data, size_t size)
{
    ZSafeFileStream file(path);
    file.Open();
    return file.Commit(data, size) == ZSafeFileStream::ECommit::Done ? 0 : 1;
}

int WriteFileAtomic(const char* path, const std::string& text)
{
    return WriteFileAtomic(path, text.data(), text.size());
}

std::string KeepFileAside(const std::string& path, const char* textKey)
{
    for (int i = 1; i <= 99; ++i)
    {
        const std::string name = path + ".damaged" + (i == 1 ? std::string() : "-" + std::to_string(i));
        struct stat info;
        if (lstat(name.c_str(), &info) == 0 || errno != ENOENT)
            continue;
        // The notice is on disk before the file moves: a game ended at any moment from here on
        // tells the set-aside at its next start (a record whose move never came is dropped then,
        // and the file is judged again).
        if (textKey && !ZFileNotices::KeepRecord(name, textKey))
            std::fprintf(stderr, "Set aside: the notice of \"%s\" could not be kept on disk\n", name.c_str());
        if (std::rename(path.c_str(), name.c_str()) != 0)
        {
            if (textKey)
                unlink(ZFileNotices::RecordOf(name).c_str());
            return std::string();
        }
        SyncFolderOf(name);
        if (textKey)
            ZFileNotices::FileSetAside(textKey, name);
        return name;
    }
    return std::string();
}
