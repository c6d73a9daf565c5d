// The reports of files set aside and of the game's own files found damaged, kept until the shell
// takes them, and the records on disk that keep a set-aside told until the player has seen it.
// Reports may come from the loader threads as well as the main one.
#include "engine/fs/ZFileNotices.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "engine/fs/ZStream.h"

std::mutex ZFileNotices::s_mutex;
std::vector<ZFileNotices::SSetAside> ZFileNotices::s_setAside;
std::unordered_set<std::string> ZFileNotices::s_reported;
std::string ZFileNotices::s_firstDamaged;
bool ZFileNotices::s_damaged = false;

namespace
{
constexpr const char* kRecordHeader = "quorvane notice 1\n";
constexpr const char* kRecordSuffix = ".notice";
constexpr size_t kMaxRecordSize = 256;
std::atomic<unsigned> s_recordCounter{0};

// One spelling per file, whichever way it was reached ("a//b", "./a", relative or not).
std::string SameSpelling(const std::string& path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    return absolute.lexically_normal().generic_string();
}

// The kinds of notice the game writes in its records, each with one "%s" for the name. A record
// naming anything else (altered by hand, or a text that wants other arguments) is told with the
// text for any file: a record never picks a text of its own.
constexpr const char* kRecordKinds[] = {
    "notice.aside.progress",   "notice.aside.crew",       "notice.aside.profile",
    "notice.aside.subprofile", "notice.aside.highscores", "notice.aside.highscores.partial",
    "notice.aside.savebatch",  "notice.aside.settings",   ZFileNotices::kAnyFileKey,
};

bool IsNoticeKey(const std::string& key)
{
    return std::find(std::begin(kRecordKinds), std::end(kRecordKinds), key) != std::end(kRecordKinds);
}

bool SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Removes the records of notices the player has seen, one sync a folder for the lot.
void RemoveRecords(const std::vector<ZFileNotices::SSetAside>& told)
{
    std::vector<std::string> folders;
    size_t kept = 0;
    std::string firstKept;
    int firstError = 0;
    for (const ZFileNotices::SSetAside& one : told)
    {
        const std::string record = ZFileNotices::RecordOf(one.asideName);
        if (unlink(record.c_str()) == 0)
        {
            // The records of one notice lie in a few folders: the last one found is nearly always it.
            const std::string folder = FolderOf(record);
            if (std::find(folders.rbegin(), folders.rend(), folder) == folders.rend())
                folders.push_back(folder);
        }
        else if (errno != ENOENT && kept++ == 0)
            firstKept = record, firstError = errno;
    }
    for (const std::string& folder : folders)
        SyncFolder(folder);
    // Nothing on disk can say the player has seen it: the log does, and the next start tells it once
    // more.
    if (kept > 0)
        std::fprintf(stderr,
                     "Set aside: %zu record(s) of notices the player has seen cannot be removed (the "
                     "first: \"%s\": %s); they are told again at the next start\n",
                     kept, firstKept.c_str(), std::strerror(firstError));
}

// The thread that removes the records of answered notices: started when an answer comes, it ends
// once none waits. A game that ends waits for it (the static's end as well, so no thread is left
// running past the process's exit).
struct SRecordRemover
{
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<std::vector<ZFileNotices::SSetAside>> queue;
    bool running = false;
    std::thread thread;

    ~SRecordRemover() { Finish(); }

    void Add(std::vector<ZFileNotices::SSetAside> told)
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(told));
        if (running)
            return;
        // A thread that is not running has left its loop: joining it does not wait on it.
        if (thread.joinable())
            thread.join();
        running = true;
        thread = std::thread([this] { Work(); });
    }

    void Work()
    {
        for (;;)
        {
            std::vector<ZFileNotices::SSetAside> told;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (queue.empty())
                {
                    running = false;
                    idle.notify_all();
                    return;
                }
                told = std::move(queue.front());
                queue.erase(queue.begin());
            }
            RemoveRecords(told);
        }
    }

    void Finish()
    {
        std::unique_lock<std::mutex> lock(mutex);
        idle.wait(lock, [this] { return !running; });
        if (thread.joinable())
            thread.join();
    }
};

SRecordRemover& Remover()
{
    static SRecordRemover remover;
    return remover;
}

// The kind of notice a record in `dirFd` holds; "" when it is no record the game wrote (a link,
// no regular file, too long, another header).
std::string ReadRecordAt(int dirFd, const char* name)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    struct stat info;
    std::string text;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) <= kMaxRecordSize)
    {
        char buffer[kMaxRecordSize + 1];
        ssize_t n = 0;
        do
            n = ::read(fd, buffer, sizeof buffer);
        while (n < 0 && errno == EINTR);
        if (n > 0)
            text.assign(buffer, size_t(n));
    }
    ::close(fd);
    const std::string header = kRecordHeader;
    if (text.compare(0, header.size(), header) != 0)
        return std::string();
    const size_t end = text.find('\n', header.size());
    const std::string key =
        text.substr(header.size(), end == std::string::npos ? std::string::npos : end - header.size());
    return IsNoticeKey(key) ? key : std::string(ZFileNotices::kAnyFileKey);
}

// The records below the folder `dirFd` (its path `shown`), as {key, aside path}, in name order.
void CollectRecords(int dirFd, const std::string& shown, int depth,
                    std::vector<ZFileNotices::SSetAside>& found)
{
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir)
    {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        names.emplace_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    const std::string suffix = kRecordSuffix;
    bool removed = false;
    for (const std::string& name : names)
    {
        if (name == "." || name == "..")
            continue;
        struct stat info;
        if (fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
        {
            if (depth <= 0)
                continue;
            const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                continue;
            CollectRecords(sub, shown + name + "/", depth - 1, found);
            ::close(sub);
            continue;
        }
        if (!S_ISREG(info.st_mode) || name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string aside = name.substr(0, name.size() - suffix.size());
        if (aside.find(".damaged") == std::string::npos)
            continue;
        struct stat asideInfo;
        if (fstatat(dirFd, aside.c_str(), &asideInfo, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        {
            // Written before a move that never came (the file is judged again at this start), or
            // the player took the file away: nothing is left to tell.
            removed = unlinkat(dirFd, name.c_str(), 0) == 0 || removed;
            continue;
        }
        const std::string key = ReadRecordAt(dirFd, name.c_str());
        if (!key.empty())
            found.push_back({key, shown + aside});
    }
    if (removed)
        fsync(dirFd);
}
} // namespace

std::string ZFileNotices::RecordOf(const std::string& asideName)
{
    return asideName + kRecordSuffix;
}

bool ZFileNotices::FileSetAside(const char* textKey, const std::string& asideName)
{
    if (!textKey || asideName.empty())
        return false;
    const std::string same = SameSpelling(asideName);
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_reported.insert(same).second)
        return false;
    s_setAside.push_back({textKey, asideName});
    return true;
}

bool ZFileNotices::TakeSetAside(SSetAside& out)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_setAside.empty())
        return false;
    out = std::move(s_setAside.front());
    s_setAside.erase(s_setAside.begin());
    return true;
}

std::vector<ZFileNotices::SSetAside> ZFileNotices::TakeSetAsideOfKind(const std::string& textKey)
{
    // One pass over the queue, each report moved once: a queue of thousands is gathered at once.
    std::lock_guard<std::mutex> lock(s_mutex);
    std::vector<SSetAside> taken, left;
    for (SSetAside& one : s_setAside)
        (one.textKey == textKey ? taken : left).push_back(std::move(one));
    s_setAside.swap(left);
    return taken;
}

bool ZFileNotices::KeepRecord(const std::string& asideName, const char* textKey)
{
    if (asideName.empty() || !textKey)
        return false;
    const std::string record = RecordOf(asideName);
    // Written whole under a temporary name of the save's kind (a crash leaves a leftover the next
    // start removes), then put in place: a half record is never read as one.
    const std::string temp =
        record + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(s_recordCounter++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, std::string(kRecordHeader) + textKey + "\n");
    ok = fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), record.c_str()) == 0;
    if (!ok)
    {
        unlink(temp.c_str());
        return false;
    }
    return SyncFolder(FolderOf(record));
}

std::vector<bool> ZFileNotices::KeepRecordsAt(int dirFd, const std::vector<std::string>& asideNames,
                                              const char* textKey)
{
    std::vector<bool> kept(asideNames.size(), false);
    if (dirFd < 0 || !textKey)
        return kept;
    const std::string text = std::string(kRecordHeader) + textKey + "\n";
    std::vector<std::string> temps(asideNames.size());
    bool anyWritten = false;
    for (size_t i = 0; i < asideNames.size(); ++i)
    {
        if (asideNames[i].empty())
            continue;
        const std::string temp = RecordOf(asideNames[i]) + ".tmp" + std::to_string(getpid()) + "_" +
                                 std::to_string(s_recordCounter++);
        const int fd =
            ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        bool ok = WriteAll(fd, text);
        ok = ::close(fd) == 0 && ok;
        if (!ok)
        {
            unlinkat(dirFd, temp.c_str(), 0);
            continue;
        }
        temps[i] = temp;
        anyWritten = true;
    }
    // Every record's bytes are durable before any is put in place, with one sync for them all.
    const bool synced = anyWritten && syncfs(dirFd) == 0;
    for (size_t i = 0; i < asideNames.size(); ++i)
    {
        if (temps[i].empty())
            continue;
        kept[i] = synced && renameat(dirFd, temps[i].c_str(), dirFd, RecordOf(asideNames[i]).c_str()) == 0;
        if (!kept[i])
            unlinkat(dirFd, temps[i].c_str(), 0);
    }
    if (anyWritten)
        fsync(dirFd);
    return kept;
}

int ZFileNotices::FindKept(const std::string& folder, int depth)
{
    if (folder.empty())
        return 0;
    const std::string root = folder.back() == '/' ? folder : folder + "/";
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return 0;
    std::vector<SSetAside> found;
    CollectRecords(rootFd, root, depth, found);
    ::close(rootFd);
    int queued = 0;
    for (const SSetAside& kept : found)
        if (FileSetAside(kept.textKey.c_str(), kept.asideName))
        {
            std::fprintf(stderr, "Set aside: \"%s\" was kept aside earlier and is not yet told\n",
                         kept.asideName.c_str());
            ++queued;
        }
    return queued;
}

void ZFileNotices::Told(const SSetAside& told)
{
    Told(std::vector<SSetAside>{told});
}

void ZFileNotices::Told(const std::vector<SSetAside>& told)
{
    if (!told.empty())
        Remover().Add(told);
}

void ZFileNotices::FinishTold()
{
    Remover().Finish();
}

const char* ZFileNotices::ManyKeyOf(const std::string& textKey)
{
    // Journals have words of their own for many; every other kind is told as files of the player's.
    if (textKey == "notice.aside.savebatch")
        return "notice.aside.savebatches";
    return kManyFilesKey;
}

void ZFileNotices::GameFileDamaged(const char* path)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_damaged)
        s_firstDamaged = path ? path : "";
    s_damaged = true;
}

bool ZFileNotices::AreGameFilesDamaged()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_damaged;
}

std::string ZFileNotices::FirstDamagedGameFile()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_firstDamaged;
}

void ZFileNotices::Clear()
{
    FinishTold();
    std::lock_guard<std::mutex> lock(s_mutex);
    s_setAside.clear();
    s_reported.clear();
    s_firstDamaged.clear();
    s_damaged = false;
}
