// Streams over files and memory, and the save files written whole: a file's temporary put in place,
// and a batch of them put in place as one with its journal.
// Sections:
//   ZFileStream
//   ZSaveGame
//   ZMemoryStream
//   ZSafeFileStream
//   ZSaveBatch
//   Whole files
#include "engine/fs/ZStream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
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
#include <string_view>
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

using savejournal::kJournalHeader;
using savejournal::kJournalPrefix;
using savejournal::kJournalSuffix;

std::atomic<unsigned> s_tempCounter{0};

// The batch that save files join; main thread only.
ZSaveBatch* s_openBatch = nullptr;

void (*s_stepObserver)(ZSaveBatch::EStep, const std::string&) = nullptr;

// Held by a batch from the writing of its journal to its removal, and by each step of a set-aside
// of leftovers: a leftover is never moved while a save of this run has its journal in place.
std::mutex s_journalsMutex;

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
long TemporaryOwner(std::string_view name)
{
    const size_t at = name.rfind(".tmp");
    if (at == std::string_view::npos || at == 0)
        return 0;
    size_t i = at + 4;
    long pid = 0;
    const size_t digits = i;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
        pid = pid > (LONG_MAX - 9) / 10 ? LONG_MAX : pid * 10 + (name[i] - '0');
    if (pid <= 0 || i == digits || i >= name.size() || name[i] != '_' || i + 1 == name.size())
        return 0;
    for (++i; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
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

// A save cut off (the game killed, the machine off) leaves its "<target>.tmp<pid>_<n>" behind.
// Those of processes that no longer run are removed when the target is next saved; a running
// process (this one included) may still be writing its own.
void RemoveStaleTemporaries(const std::string& target)
{
    // Once a target a run: no process that ended since this one started can have left a temporary
    // here (its own are live, and another game of the folder cannot run beside it), so a folder
    // planted with thousands of names is listed once, not at every save.
    {
        static std::mutex sweptMutex;
        static std::set<std::string>* const swept = new std::set<std::string>;
        std::lock_guard<std::mutex> lock(sweptMutex);
        if (!swept->insert(target).second)
            return;
    }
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

namespace savejournal
{
long TemporaryOwner(std::string_view name)
{
    return ::TemporaryOwner(name);
}

bool IsLiveTemporary(const std::string& temp)
{
    return IsLive(temp);
}

bool MeasureAt(int dirFd, const char* name, uint64_t& length, uint32_t& crc)
{
    return ::MeasureAt(dirFd, name, length, crc);
}

bool ReadTextAt(int dirFd, const char* name, uint64_t limit, std::string& text)
{
    return ReadRegularFileAt(dirFd, name, limit,
                             [&](const unsigned char* bytes, size_t n)
                             { text.append(reinterpret_cast<const char*>(bytes), n); });
}

std::mutex& JournalsMutex()
{
    return s_journalsMutex;
}
} // namespace savejournal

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
    ReleaseJournalLock();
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

void ZSaveBatch::ReleaseJournalLock()
{
    if (m_holdsJournalLock)
        s_journalsMutex.unlock();
    m_holdsJournalLock = false;
}

bool ZSaveBatch::WriteJournal()
{
    // Taken before anything is measured or named, given back once the journal is gone (or when it
    // could not be written).
    s_journalsMutex.lock();
    m_holdsJournalLock = true;
    if (!WriteJournalHeld())
    {
        if (m_journal.empty())
            ReleaseJournalLock();
        return false;
    }
    return true;
}

bool ZSaveBatch::WriteJournalHeld()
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
    ReleaseJournalLock();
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
