// The single-instance lock: the lock file taken only when it is the game's own plain file, the data
// folder locked beside it, and the holder of a busy lock judged running or on its way out.
#include "engine/platform/ZSingleInstanceLock.h"

#include "engine/platform/ZPlatformFolders.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// The data folders this process holds a lock on, by their real paths, and its lock files'
// descriptors (for the closing mark, which may come from another thread than the one releasing).
std::mutex s_heldMutex;
std::vector<std::string> s_held;
std::vector<int> s_heldFiles;

std::string RealPath(const std::string& path)
{
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// What a name holds, in words for the log.
std::string Kind(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return "a symbolic link";
    if (S_ISDIR(info.st_mode))
        return "a folder";
    if (S_ISFIFO(info.st_mode))
        return "a fifo";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return "a device";
    if (S_ISSOCK(info.st_mode))
        return "a socket";
    if (S_ISREG(info.st_mode) && info.st_nlink != 1)
        return "a file with " + std::to_string(info.st_nlink) + " names (a hard link)";
    if (S_ISREG(info.st_mode))
        return "a file the game did not write";
    return "something that is not a file";
}

// What the game writes in its lock file is its process id, once while it runs and twice once its
// shutdown has begun: digits, blanks and line ends, a few bytes, which games of earlier versions
// read as the id alone. `id` gets the first number (0 when there is none); `closing` whether the
// second is the same.
bool ReadOwnContent(int fd, long& id, bool* closing = nullptr)
{
    char text[33];
    const ssize_t got = pread(fd, text, sizeof text, 0);
    if (got < 0 || got > 32)
        return false;
    long numbers[2] = {0, 0};
    int at = 0; // the number being read; 2 once both are
    bool inNumber = false;
    for (ssize_t i = 0; i < got; ++i)
    {
        const char c = text[i];
        if (c >= '0' && c <= '9')
        {
            if (at < 2 && numbers[at] < 100000000)
                numbers[at] = numbers[at] * 10 + (c - '0');
            inNumber = true;
        }
        else if (c == ' ' || c == '\n')
        {
            if (inNumber && at < 2)
                ++at;
            inNumber = false;
        }
        else
            return false;
    }
    id = numbers[0];
    // A second number cut short by a writer in between is no mark: the next look sees it whole.
    if (closing)
        *closing = id > 0 && numbers[1] == id && at >= 2;
    return true;
}

// The game's own lock file at `name` in the folder `dirFd`, opened for reading and writing: made
// fresh when missing; whatever else stands there is set aside first and told. -1 when no file of
// the game's can be had there (`problem` says why).
int OpenOwnFile(int dirFd, const std::string& folder, const std::string& name, std::string& problem)
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        struct stat info;
        if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno != ENOENT)
            {
                problem = name + " cannot be looked at (" + std::strerror(errno) + ")";
                return -1;
            }
            const int fd =
                openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0)
                return fd;
            if (errno == EEXIST)
                continue; // another start made it a moment ago
            problem = name + " cannot be made (" + std::strerror(errno) + ")";
            return -1;
        }
        std::string kind = Kind(info);
        // Only a plain file with one name is opened: a fifo would block, a device would be
        // touched, and a second name leads to bytes outside.
        if (S_ISREG(info.st_mode) && info.st_nlink == 1)
        {
            const int fd =
                openat(dirFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
            {
                if (errno == ENOENT || errno == ELOOP)
                    continue; // changed under us: looked at again
                problem = name + " cannot be opened (" + std::strerror(errno) + ")";
                return -1;
            }
            struct stat opened;
            long id = 0;
            if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1 &&
                opened.st_dev == info.st_dev && opened.st_ino == info.st_ino && ReadOwnContent(fd, id))
                return fd;
            const bool same = fstat(fd, &opened) == 0 && opened.st_ino == info.st_ino;
            close(fd);
            if (!same)
                continue;
            kind = Kind(opened);
        }
        // Set aside under the first free name, never over another.
        bool moved = false;
        std::string aside;
        for (int n = 1; n <= 99 && !moved; ++n)
        {
            aside = name + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
            if (renameat2(dirFd, name.c_str(), dirFd, aside.c_str(), RENAME_NOREPLACE) == 0)
                moved = true;
            else if (errno != EEXIST)
                break;
        }
        if (moved)
        {
            std::fprintf(stderr,
                         "Instance lock: %s/%s was %s; it is kept as %s and a fresh lock file is made\n",
                         folder.c_str(), name.c_str(), kind.c_str(), aside.c_str());
            continue;
        }
        if (errno == ENOENT)
            continue; // set aside by another start at the same moment
        problem = name + " is " + kind + " and cannot be set aside (" + std::strerror(errno) + ")";
        return -1;
    }
    problem = name + " kept changing while it was being opened";
    return -1;
}

// Whether the file `fd` is still the one at `name`: another start may have set aside what stood
// there between the open and the lock.
bool StillAtName(int dirFd, const std::string& name, int fd)
{
    struct stat atName, opened;
    return fstatat(dirFd, name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &opened) == 0 &&
           atName.st_dev == opened.st_dev && atName.st_ino == opened.st_ino && opened.st_nlink == 1;
}

// A small file of the system's, or what of it was read before an error: the files of a thread
// that ends while they are read fail with ESRCH, and a stream would throw that out of the start.
std::string Slurp(const std::string& path)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    close(fd);
    return text;
}

// The process whose flock holds the file or folder `fd`, from the kernel's table; 0 when none is
// found.
long LockOwner(int fd)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return 0;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    std::istringstream locks(Slurp("/proc/locks"));
    for (std::string line; std::getline(locks, line);)
    {
        std::istringstream words(line);
        std::string number, type, advisory, mode, device;
        long pid = 0;
        if (words >> number >> type >> advisory >> mode >> pid >> device && type == "FLOCK" &&
            device == wanted)
            return pid;
    }
    return 0;
}

// Whether thread `tid` of `pid` is on its way out: a zombie or dead, inside its exit, or with a
// kill waiting that it acts on as soon as it leaves the kernel (a thread in a sync on a busy disk).
bool ThreadDying(long pid, const std::string& tid)
{
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + tid;
    const std::string stat = Slurp(task + "/stat");
    const size_t name = stat.rfind(')');
    if (name == std::string::npos)
        return true; // gone
    std::istringstream fields(stat.substr(name + 1));
    std::string state, skipped;
    unsigned long flags = 0;
    // state ppid pgrp session tty_nr tpgid flags
    fields >> state;
    for (int i = 0; i < 5; ++i)
        fields >> skipped;
    fields >> flags;
    constexpr unsigned long kExiting = 0x4; // PF_EXITING
    if (state == "Z" || state == "X" || state == "x" || (flags & kExiting))
        return true;
    std::istringstream status(Slurp(task + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
        {
            const unsigned long long pending = std::strtoull(line.c_str() + 7, nullptr, 16);
            if (pending & (1ull << (SIGKILL - 1)))
                return true;
        }
    return false;
}

enum class EHolder
{
    Running,
    Leaving, // gone, or every thread of it on its way out, or its main thread a zombie
    Closing, // running, but its shutdown has begun (its own mark in the file) or it is asked to end
    Unknown
};

// Whether process `pid` has a termination signal (SIGTERM, SIGINT, SIGHUP) waiting to be taken: a
// game asked to end marks its lock only once one of its threads is given a processor to take the
// signal, which on a crowded machine may be a while after the start beside it looks.
bool AskedToEnd(long pid)
{
    std::istringstream status(Slurp("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("ShdPnd:", 0) == 0)
        {
            const unsigned long long pending = std::strtoull(line.c_str() + 7, nullptr, 16);
            for (const int signal : {SIGTERM, SIGINT, SIGHUP})
                if (pending & (1ull << (signal - 1)))
                    return true;
            return false;
        }
    return false;
}

EHolder JudgeHolder(long pid)
{
    if (pid <= 0)
        return EHolder::Unknown;
    if (pid == long(getpid()))
        return EHolder::Running;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(task.c_str());
    if (!dir)
        return EHolder::Leaving;
    bool anyRunning = false;
    while (dirent* entry = readdir(dir))
    {
        const std::string tid = entry->d_name;
        if (tid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (!ThreadDying(pid, tid))
            anyRunning = true;
        else if (tid == std::to_string(pid))
        {
            const std::string stat = Slurp(task + "/" + tid + "/stat");
            const size_t name = stat.rfind(')');
            if (name == std::string::npos || (name + 2 < stat.size() && stat[name + 2] == 'Z'))
            {
                closedir(dir);
                return EHolder::Leaving;
            }
        }
    }
    closedir(dir);
    if (!anyRunning)
        return EHolder::Leaving;
    return AskedToEnd(pid) ? EHolder::Closing : EHolder::Running;
}
} // namespace

ZSingleInstanceLock::~ZSingleInstanceLock()
{
    Release();
}

ZSingleInstanceLock::Result ZSingleInstanceLock::Acquire(const std::string& folder,
                                                         const std::string& displayName, double waitSeconds,
                                                         const std::string& dataFolder,
                                                         const std::function<void()>& onLongWait,
                                                         const std::function<bool()>& stop)
{
    if (IsHeld())
        return Result::Acquired;
    m_problem.clear();
    if (folder.empty() || displayName.empty() || !plat::CreateFolders(folder))
    {
        m_problem = "the folder " + folder + " cannot be made";
        return Result::Failed;
    }
    std::string name = displayName;
    for (char& c : name)
        if (c == '/')
            c = '_';
    name += ".lock";
    m_path = folder;
    if (m_path.back() != '/')
        m_path += '/';
    m_path += name;

    // Close-on-exec: a program started from the game (the browser opened by a link) must not
    // inherit the lock and keep it after the game has ended.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string fileProblem = "the folder " + folder + " cannot be opened";
    int fileFd = dirFd >= 0 ? OpenOwnFile(dirFd, folder, name, fileProblem) : -1;
    int folderFd = -1;
    std::string folderProblem;
    if (!dataFolder.empty())
    {
        if (plat::CreateFolders(dataFolder))
            folderFd = open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0)
            folderProblem =
                "the data folder " + dataFolder + " cannot be opened (" + std::strerror(errno) + ")";
    }
    auto closeAll = [&]
    {
        if (fileFd >= 0)
            close(fileFd);
        if (folderFd >= 0)
            close(folderFd);
        if (dirFd >= 0)
            close(dirFd);
        fileFd = folderFd = -1;
    };

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const Clock::time_point giveUp =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(waitSeconds));
    Clock::time_point judgedSince{};
    EHolder lastJudged = EHolder::Unknown;
    long lastHolder = 0;
    bool toldWaiting = false;
    for (;;)
    {
        if (fileFd < 0 && folderFd < 0)
        {
            m_problem = fileProblem + (folderProblem.empty() ? "" : "; " + folderProblem);
            closeAll();
            return Result::Failed;
        }
        int busy = -1; // the descriptor whose lock another process holds
        if (fileFd >= 0 && flock(fileFd, LOCK_EX | LOCK_NB) != 0)
        {
            if (errno == EINTR)
                continue;
            if (errno == EWOULDBLOCK)
                busy = fileFd;
            else
            {
                fileProblem = name + " cannot be locked (" + std::strerror(errno) + ")";
                close(fileFd);
                fileFd = -1;
                continue;
            }
        }
        if (busy < 0 && folderFd >= 0 && flock(folderFd, LOCK_EX | LOCK_NB) != 0)
        {
            const int error = errno;
            if (fileFd >= 0)
                flock(fileFd, LOCK_UN);
            if (error == EINTR)
                continue;
            if (error == EWOULDBLOCK)
                busy = folderFd;
            else
            {
                folderProblem =
                    "the data folder cannot be locked (" + std::string(std::strerror(error)) + ")";
                close(folderFd);
                folderFd = -1;
                continue;
            }
        }
        if (busy < 0)
        {
            if (fileFd >= 0 && !StillAtName(dirFd, name, fileFd))
            {
                // Another start set it aside meanwhile: the lock is taken again on what is there now.
                flock(fileFd, LOCK_UN);
                if (folderFd >= 0)
                    flock(folderFd, LOCK_UN);
                close(fileFd);
                fileFd = OpenOwnFile(dirFd, folder, name, fileProblem);
                continue;
            }
            break;
        }
        // Someone holds it. The lock file names the holder; a folder's lock is found in the
        // kernel's table. Only a holder on its way out is waited for.
        long holder = 0;
        bool closing = false;
        if (busy == fileFd)
            ReadOwnContent(fileFd, holder, &closing);
        // The file names whoever wrote it last; the kernel's table names who holds the lock now. A
        // file naming another process (one that died, with the lock taken since by a process that
        // has not yet written its id, or an id put there by hand) is judged by the real holder, and
        // its closing mark is no holder's.
        if (const long owner = LockOwner(busy); owner > 0 && owner != holder)
            holder = owner, closing = false;
        EHolder judged = JudgeHolder(holder);
        if (judged == EHolder::Running && closing)
            judged = EHolder::Closing;
        const Clock::time_point now = Clock::now();
        if (judged != lastJudged || holder != lastHolder || judgedSince == Clock::time_point{})
            judgedSince = now, lastJudged = judged, lastHolder = holder;
        // A running holder is seen so on a few looks in a row: a killed thread that has taken its
        // kill but not yet begun its exit looks running for a moment. A holder that has just taken
        // the lock names itself a moment later: one nameless for a second counts as running.
        const bool running =
            judged == EHolder::Running && now - judgedSince >= std::chrono::milliseconds(200);
        const bool nameless = judged == EHolder::Unknown && now - judgedSince >= std::chrono::seconds(1);
        // Asked to end while it waits: nothing has started, so there is nothing to do but end.
        if (stop && stop())
        {
            closeAll();
            return Result::Stopped;
        }
        if (running || nameless || now >= giveUp)
        {
            closeAll();
            return judged == EHolder::Closing ? Result::HeldByClosing : Result::HeldByOther;
        }
        if (onLongWait && !toldWaiting && now - start >= std::chrono::seconds(1))
        {
            toldWaiting = true;
            onLongWait();
        }
        // A holder seen running is looked at once more when its moment is over, not every 50 ms
        // meanwhile: a holder on its way out is seen so then all the same, and on a crowded machine
        // every look waits for a processor first, which made a start beside a running game slow to
        // say so.
        Clock::duration pause = std::chrono::milliseconds(50);
        if (judged == EHolder::Running)
            pause = std::max<Clock::duration>(std::chrono::milliseconds(200) - (now - judgedSince),
                                              std::chrono::milliseconds(10));
        std::this_thread::sleep_for(pause);
    }

    if (fileFd < 0)
        std::fprintf(stderr, "Instance lock: %s cannot be used (%s); the data folder %s is locked instead\n",
                     m_path.c_str(), fileProblem.c_str(), dataFolder.c_str());
    else if (folderFd < 0 && !folderProblem.empty())
        std::fprintf(stderr, "Instance lock: %s; the lock file alone is held\n", folderProblem.c_str());
    m_problem = fileFd < 0 ? fileProblem : folderProblem;
    if (fileFd >= 0)
    {
        // The holder's id, for a later start to tell a running game from one on its way out.
        // Written over the old one and cut to length: a reader in between sees digits only.
        const std::string pid = std::to_string(getpid()) + "\n";
        if (pwrite(fileFd, pid.data(), pid.size(), 0) == ssize_t(pid.size()))
        {
            const int cut = ftruncate(fileFd, off_t(pid.size()));
            (void)cut;
        }
    }
    if (dirFd >= 0)
        close(dirFd);
    m_fileFd = fileFd;
    m_folderFd = folderFd;
    m_heldFolder = dataFolder.empty() ? std::string() : RealPath(dataFolder);
    {
        std::lock_guard<std::mutex> guard(s_heldMutex);
        if (!m_heldFolder.empty())
            s_held.push_back(m_heldFolder);
        if (m_fileFd >= 0)
            s_heldFiles.push_back(m_fileFd);
    }
    return Result::Acquired;
}

void ZSingleInstanceLock::Release()
{
    {
        std::lock_guard<std::mutex> guard(s_heldMutex);
        for (auto it = s_held.begin(); !m_heldFolder.empty() && it != s_held.end(); ++it)
            if (*it == m_heldFolder)
            {
                s_held.erase(it);
                break;
            }
        m_heldFolder.clear();
        // Gone from the list before it is closed: a mark never lands on a descriptor reused.
        std::erase(s_heldFiles, m_fileFd);
    }
    for (int* fd : {&m_fileFd, &m_folderFd})
        if (*fd >= 0)
        {
            flock(*fd, LOCK_UN);
            close(*fd);
            *fd = -1;
        }
}

void ZSingleInstanceLock::MarkClosing()
{
    // The id written again after the one there: the first bytes stay as they are, so a reader at
    // any moment sees the id, and the mark only once it is whole.
    const std::string id = std::to_string(getpid()) + "\n";
    const std::string marked = id + id;
    std::lock_guard<std::mutex> guard(s_heldMutex);
    for (const int fd : s_heldFiles)
        if (pwrite(fd, marked.data(), marked.size(), 0) != ssize_t(marked.size()))
            std::fprintf(stderr, "Instance lock: the lock file cannot be marked as closing (%s)\n",
                         std::strerror(errno));
}

bool ZSingleInstanceLock::IsFolderHeld(const std::string& folder)
{
    const std::string real = RealPath(folder);
    if (real.empty())
        return false;
    std::lock_guard<std::mutex> guard(s_heldMutex);
    for (const std::string& held : s_held)
        if (real == held || (real.size() > held.size() && real.compare(0, held.size(), held) == 0 &&
                             (held.back() == '/' || real[held.size()] == '/')))
            return true;
    return false;
}
