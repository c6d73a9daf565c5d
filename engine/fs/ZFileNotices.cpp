// The reports of files set aside and of the game's own files found damaged, kept until the shell
// takes them, and the records on disk that keep a set-aside told until the player has seen it.
// Reports may come from the loader threads as well as the main one.
// Sections:
//   The notices' own thread
//   Answers
//   Records found at a start
//   ZFileNotices
#include "engine/fs/ZFileNotices.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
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

// ---------------------------------------------------------------------------------------------
// The notices' own thread

// One thread for the notices' file work that nobody waits for: the records of answered notices
// removed, journals set aside past what a start judges, the records of earlier starts found. It
// starts when work comes and ends once none waits, or at the stop, when whatever is left stays on
// disk for the next start. Never destroyed: a thread stuck in a sync past the close's moment is
// left to the process's exit.
struct SWorker
{
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    bool running = false;
    std::atomic<bool> stop{false};
    std::thread thread;

    void Work()
    {
        for (;;)
        {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (queue.empty() || stop)
                {
                    queue.clear();
                    running = false;
                    idle.notify_all();
                    return;
                }
                work = std::move(queue.front());
                queue.pop_front();
            }
            work();
        }
    }

    // Waits at most `seconds` (forever when negative) for the thread to leave its loop, then joins it.
    bool WaitIdle(double seconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto done = [this] { return !running; };
        if (seconds < 0.0)
            idle.wait(lock, done);
        else if (!idle.wait_for(lock, std::chrono::duration<double>(seconds), done))
            return false;
        // A thread that is not running has left its loop: joining it does not wait on it.
        if (thread.joinable())
            thread.join();
        return true;
    }
};

SWorker& Worker()
{
    static SWorker* const worker = new SWorker;
    return *worker;
}

// The process's end asks the thread to stop and waits a moment, so that no thread is left running
// through the statics' end; one that does not stop in time is left to the exit.
struct SWorkerEnd
{
    ~SWorkerEnd()
    {
        if (!ZFileNotices::Stop())
            Worker().thread.detach();
    }
} s_workerEnd;

// ---------------------------------------------------------------------------------------------
// Answers

constexpr const char* kAnswerHeader = "quorvane answered 1\n";
constexpr const char* kAnswerPrefix = "notices";
constexpr const char* kAnswerSuffix = ".answered";
// An answer names every file of its notice in its folder: a hundred thousand names take about a
// megabyte; a file past this was not written by the game.
constexpr size_t kMaxAnswerSize = 16u << 20;
// The records removed between two looks at the stop.
constexpr size_t kRemovalStep = 64;

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The names of one folder in name order, each written as how much it shares with the one before
// at its start and at its end, and what lies between: the names of a notice of thousands differ
// in a few characters, so the answer stays small.
std::string AnswerText(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    std::string text = kAnswerHeader;
    std::string before;
    for (const std::string& name : names)
    {
        if (name.empty() || name.find('\n') != std::string::npos || name.find('/') != std::string::npos)
            continue;
        size_t start = 0;
        while (start < before.size() && start < name.size() && before[start] == name[start])
            ++start;
        size_t end = 0;
        while (end < before.size() - start && end < name.size() - start &&
               before[before.size() - 1 - end] == name[name.size() - 1 - end])
            ++end;
        text += std::to_string(start) + " " + std::to_string(end) + " " +
                name.substr(start, name.size() - start - end) + "\n";
        before = name;
    }
    return text + "end\n";
}

// The names an answer holds; false when it is not one the game wrote whole.
bool ParseAnswer(const std::string& text, std::vector<std::string>& names)
{
    const std::string header = kAnswerHeader;
    if (text.compare(0, header.size(), header) != 0)
        return false;
    std::string before;
    size_t at = header.size();
    while (at < text.size())
    {
        const size_t line = text.find('\n', at);
        if (line == std::string::npos)
            return false;
        const std::string row = text.substr(at, line - at);
        at = line + 1;
        if (row == "end")
            return at == text.size();
        char* next = nullptr;
        const unsigned long start = std::strtoul(row.c_str(), &next, 10);
        if (next == row.c_str() || *next != ' ')
            return false;
        const char* second = next + 1;
        const unsigned long end = std::strtoul(second, &next, 10);
        if (next == second || *next != ' ' || start > before.size() || end > before.size() - start)
            return false;
        const std::string name = before.substr(0, start) + (next + 1) + before.substr(before.size() - end);
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            return false;
        names.push_back(name);
        before = name;
    }
    return false;
}

// Writes `text` as `name` in the folder `dirFd`: whole under a temporary name (a crash leaves a
// leftover the next start removes), synced, put in place and the folder synced. Never through a link.
bool WriteDurablyAt(int dirFd, const std::string& name, const std::string& text)
{
    const std::string temp =
        name + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(s_recordCounter++);
    const int fd = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, text);
    ok = fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && renameat(dirFd, temp.c_str(), dirFd, name.c_str()) == 0;
    if (!ok)
    {
        unlinkat(dirFd, temp.c_str(), 0);
        return false;
    }
    return fsync(dirFd) == 0;
}

// One answer record in the folder `folder` for the files `names` told there; its path, or "" when
// it could not be made durable.
std::string KeepAnswer(const std::string& folder, const std::vector<std::string>& names)
{
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return std::string();
    const std::string name =
        kAnswerPrefix + std::to_string(getpid()) + "_" + std::to_string(s_recordCounter++) + kAnswerSuffix;
    const bool ok = WriteDurablyAt(dirFd, name, AnswerText(names));
    ::close(dirFd);
    return ok ? folder + name : std::string();
}

// Removes the records of notices the player has seen, a few at a time between looks at the stop,
// then (unless stopped) syncs their folders and lets the answers go: what a stop leaves, the next
// start finishes from the answers.
void RemoveRecords(const std::vector<ZFileNotices::SSetAside>& told, const std::vector<std::string>& answers)
{
    std::vector<std::string> folders;
    size_t kept = 0;
    std::string firstKept;
    int firstError = 0;
    for (size_t i = 0; i < told.size(); ++i)
    {
        if (i % kRemovalStep == 0 && ZFileNotices::StopRequested())
        {
            std::fprintf(stderr,
                         "Set aside: %zu record(s) of notices the player has answered are left for the next "
                         "start, which removes them without telling them again\n",
                         told.size() - i);
            return;
        }
        const std::string record = ZFileNotices::RecordOf(told[i].asideName);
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
    for (const std::string& answer : answers)
        if (unlink(answer.c_str()) == 0)
            SyncFolder(FolderOf(answer));
    // Nothing on disk can say the player has seen it: the log does, and the next start tells it once
    // more.
    if (kept > 0)
        std::fprintf(stderr,
                     "Set aside: %zu record(s) of notices the player has seen cannot be removed (the "
                     "first: \"%s\": %s); they are told again at the next start\n",
                     kept, firstKept.c_str(), std::strerror(firstError));
}

// The records this process is writing for files not yet moved: FindKept never takes one for a
// record whose move never came, nor tells it (the set-aside tells it once the file has moved).
std::mutex s_makingMutex;
std::set<std::string> s_making;

void NoteMaking(const std::string& record, bool making)
{
    const std::string same = SameSpelling(record);
    std::lock_guard<std::mutex> lock(s_makingMutex);
    if (making)
        s_making.insert(same);
    else
        s_making.erase(same);
}

bool IsMaking(const std::string& record)
{
    std::lock_guard<std::mutex> lock(s_makingMutex);
    return !s_making.empty() && s_making.count(SameSpelling(record)) > 0;
}

int64_t NsOf(const timespec& time)
{
    return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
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

// ---------------------------------------------------------------------------------------------
// Records found at a start

// What one FindKept may still remove, and what it left for the next start.
struct SRemovalBudget
{
    size_t left = ZFileNotices::kMaxRemovalsPerStart;
    size_t answeredLeft = 0;
    size_t goneLeft = 0;
};

// An answer found in a folder: the files it names, the time it was made, and whether a record it
// answers had to be left for the next start.
struct SAnswerFound
{
    std::string name;
    int64_t madeNs = 0;
    bool recordsLeft = false;
};

// The answers in the folder `dirFd` among its `names`: each answered file's name mapped to its
// answer's index in `answers`.
std::map<std::string, size_t> ReadAnswersAt(int dirFd, const std::vector<std::string>& names,
                                            std::vector<SAnswerFound>& answers)
{
    std::map<std::string, size_t> answered;
    for (const std::string& name : names)
    {
        if (!EndsWith(name, kAnswerSuffix) || name.compare(0, std::strlen(kAnswerPrefix), kAnswerPrefix) != 0)
            continue;
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info;
        std::string text;
        bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) <= kMaxAnswerSize;
        if (ok)
        {
            text.resize(size_t(info.st_size));
            size_t done = 0;
            while (done < text.size())
            {
                const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            ok = done == text.size();
        }
        ::close(fd);
        std::vector<std::string> told;
        if (!ok || !ParseAnswer(text, told))
            continue;
        answers.push_back({name, NsOf(info.st_mtim), false});
        for (const std::string& one : told)
            answered.emplace(one, answers.size() - 1);
    }
    return answered;
}

// The records below the folder `dirFd` (its path `shown`), as {key, aside path}, in name order.
// Those the player answered in an earlier game, and those whose file is gone, are removed within
// `budget` and never told.
void CollectRecords(int dirFd, const std::string& shown, int depth,
                    std::vector<ZFileNotices::SSetAside>& found, SRemovalBudget& budget)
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
    std::vector<SAnswerFound> answers;
    const std::map<std::string, size_t> answered = ReadAnswersAt(dirFd, names, answers);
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
            CollectRecords(sub, shown + name + "/", depth - 1, found, budget);
            ::close(sub);
            continue;
        }
        if (!S_ISREG(info.st_mode) || !EndsWith(name, suffix))
            continue;
        const std::string aside = name.substr(0, name.size() - suffix.size());
        if (aside.find(".damaged") == std::string::npos)
            continue;
        // Being made by this game, its move under way: the set-aside tells it.
        if (IsMaking(shown + name))
            continue;
        const auto answer = answered.find(aside);
        // A record made after the answer tells of another file of the same name.
        const bool isAnswered =
            answer != answered.end() && NsOf(info.st_ctim) <= answers[answer->second].madeNs;
        struct stat asideInfo;
        const bool gone = !isAnswered &&
                          fstatat(dirFd, aside.c_str(), &asideInfo, AT_SYMLINK_NOFOLLOW) != 0 &&
                          errno == ENOENT;
        if (isAnswered || gone)
        {
            // Answered, or written before a move that never came (the file is judged again at this
            // start), or the player took the file away: nothing is left to tell.
            if (budget.left > 0 && unlinkat(dirFd, name.c_str(), 0) == 0)
            {
                --budget.left;
                removed = true;
            }
            else if (isAnswered)
            {
                ++budget.answeredLeft;
                answers[answer->second].recordsLeft = true;
            }
            else
                ++budget.goneLeft;
            continue;
        }
        const std::string key = ReadRecordAt(dirFd, name.c_str());
        if (!key.empty())
            found.push_back({key, shown + aside});
    }
    if (removed)
        fsync(dirFd);
    // An answer goes once nothing it answers is left, after the removals are durable.
    bool answersGone = false;
    for (const SAnswerFound& answer : answers)
        if (!answer.recordsLeft)
            answersGone = unlinkat(dirFd, answer.name.c_str(), 0) == 0 || answersGone;
    if (answersGone)
        fsync(dirFd);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// ZFileNotices

std::string ZFileNotices::RecordOf(const std::string& asideName)
{
    return asideName + kRecordSuffix;
}

bool ZFileNotices::FileSetAside(const char* textKey, const std::string& asideName)
{
    if (!textKey || asideName.empty())
        return false;
    const std::string same = SameSpelling(asideName);
    {
        std::lock_guard<std::mutex> lock(s_makingMutex);
        if (!s_making.empty())
            s_making.erase(same + kRecordSuffix);
    }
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
    NoteMaking(record, true);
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

size_t ZFileNotices::KeepAsideAt(int dirFd, const std::string& shown, const std::vector<std::string>& names,
                                 const char* textKey,
                                 const std::function<void(const std::string&, const std::string&)>& moved)
{
    if (dirFd < 0 || !textKey || names.empty())
        return 0;
    // The names taken, from one listing rather than a look at each.
    std::set<std::string> taken;
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr)
    {
        while (dirent* entry = readdir(dir))
            taken.insert(entry->d_name);
        closedir(dir);
    }
    else if (listFd >= 0)
        ::close(listFd);
    const std::string text = std::string(kRecordHeader) + textKey + "\n";
    std::vector<std::string> asidePaths;
    for (size_t first = 0; first < names.size(); first += kAsideStep)
    {
        if (StopRequested())
            break;
        const size_t end = std::min(names.size(), first + kAsideStep);
        std::vector<std::string> asides(end - first);
        std::vector<bool> recorded(asides.size(), false);
        for (size_t j = 0; j < asides.size(); ++j)
        {
            const std::string& name = names[first + j];
            for (int i = 1; i <= 99 && asides[j].empty(); ++i)
            {
                const std::string candidate =
                    name + ".damaged" + (i == 1 ? std::string() : "-" + std::to_string(i));
                if (!taken.count(candidate) && !taken.count(RecordOf(candidate)))
                    asides[j] = candidate;
            }
            if (asides[j].empty())
                continue;
            taken.insert(asides[j]);
            // Each record whole and synced under its temporary name, then put in place: a stop or a
            // kill between leaves at most the step's temporaries, which the next start removes.
            const std::string record = RecordOf(asides[j]);
            NoteMaking(shown + record, true);
            const std::string temp =
                record + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(s_recordCounter++);
            const int fd =
                ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
                continue;
            bool ok = WriteAll(fd, text);
            ok = fsync(fd) == 0 && ok;
            ok = ::close(fd) == 0 && ok;
            recorded[j] = ok && renameat(dirFd, temp.c_str(), dirFd, record.c_str()) == 0;
            if (!recorded[j])
                unlinkat(dirFd, temp.c_str(), 0);
        }
        // The records are durable before any file moves.
        fsync(dirFd);
        std::vector<std::pair<std::string, std::string>> done;
        for (size_t j = 0; j < asides.size(); ++j)
        {
            if (asides[j].empty())
                continue;
            const std::string& name = names[first + j];
            // Never over a name that came since the listing.
            const bool wasMoved =
                renameat2(dirFd, name.c_str(), dirFd, asides[j].c_str(), RENAME_NOREPLACE) == 0;
            if (!wasMoved && recorded[j])
                unlinkat(dirFd, RecordOf(asides[j]).c_str(), 0);
            if (wasMoved && !recorded[j])
                std::fprintf(stderr, "Set aside: the notice of \"%s\" could not be kept on disk\n",
                             (shown + asides[j]).c_str());
            if (wasMoved)
                done.emplace_back(name, asides[j]);
            else
                NoteMaking(shown + RecordOf(asides[j]), false);
        }
        fsync(dirFd);
        for (const auto& [name, aside] : done)
        {
            if (moved)
                moved(name, aside);
            asidePaths.push_back(shown + aside);
        }
    }
    // Queued together: a notice shown meanwhile tells them all, not a step's worth.
    QueueSetAside(textKey, asidePaths);
    return asidePaths.size();
}

void ZFileNotices::QueueSetAside(const char* textKey, const std::vector<std::string>& asideNames)
{
    std::vector<std::string> spellings;
    for (const std::string& aside : asideNames)
        spellings.push_back(SameSpelling(aside));
    {
        std::lock_guard<std::mutex> lock(s_makingMutex);
        for (const std::string& same : spellings)
            s_making.erase(same + kRecordSuffix);
    }
    std::lock_guard<std::mutex> lock(s_mutex);
    for (size_t i = 0; i < asideNames.size(); ++i)
        if (s_reported.insert(spellings[i]).second)
            s_setAside.push_back({textKey, asideNames[i]});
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
    SRemovalBudget budget;
    CollectRecords(rootFd, root, depth, found, budget);
    ::close(rootFd);
    if (budget.answeredLeft + budget.goneLeft > 0)
        std::fprintf(stderr,
                     "Set aside: %zu record(s) of notices answered earlier and %zu of files no longer there "
                     "are left for the next start (a start removes %zu)\n",
                     budget.answeredLeft, budget.goneLeft, kMaxRemovalsPerStart);
    // Queued all at once: a notice shown meanwhile never tells part of a kind.
    std::vector<std::string> spellings;
    spellings.reserve(found.size());
    for (const SSetAside& kept : found)
        spellings.push_back(SameSpelling(kept.asideName));
    int queued = 0;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        for (size_t i = 0; i < found.size(); ++i)
            if (s_reported.insert(spellings[i]).second)
            {
                s_setAside.push_back(found[i]);
                // The first few by name; a folder of thousands is said in one line.
                if (++queued <= 10)
                    std::fprintf(stderr, "Set aside: \"%s\" was kept aside earlier and is not yet told\n",
                                 found[i].asideName.c_str());
            }
    }
    if (queued > 10)
        std::fprintf(stderr, "Set aside: %d files in all were kept aside earlier and are not yet told\n",
                     queued);
    return queued;
}

void ZFileNotices::FindKeptLater(const std::string& folder, int depth)
{
    Later([folder, depth] { FindKept(folder, depth); });
}

void ZFileNotices::Told(const SSetAside& told)
{
    Told(std::vector<SSetAside>{told});
}

void ZFileNotices::Told(const std::vector<SSetAside>& told)
{
    if (told.empty())
        return;
    // The answer is durable before anything else: one record of it a folder, on this thread.
    std::map<std::string, std::vector<std::string>> byFolder;
    for (const SSetAside& one : told)
    {
        const std::string folder = FolderOf(one.asideName);
        byFolder[folder].push_back(one.asideName.substr(folder.size()));
    }
    std::vector<std::string> answers;
    for (const auto& [folder, names] : byFolder)
    {
        const std::string answer = KeepAnswer(folder, names);
        if (answer.empty())
            std::fprintf(stderr,
                         "Set aside: the answer to the notice could not be kept on disk in \"%s\"; a game "
                         "ended before its records are gone tells them again\n",
                         folder.c_str());
        else
            answers.push_back(answer);
    }
    Later([told, answers] { RemoveRecords(told, answers); });
}

bool ZFileNotices::Later(std::function<void()> work)
{
    SWorker& worker = Worker();
    std::lock_guard<std::mutex> lock(worker.mutex);
    if (worker.stop)
        return false;
    worker.queue.push_back(std::move(work));
    if (worker.running)
        return true;
    // A thread that is not running has left its loop: joining it does not wait on it.
    if (worker.thread.joinable())
        worker.thread.join();
    worker.running = true;
    worker.thread = std::thread([&worker] { worker.Work(); });
    return true;
}

void ZFileNotices::AskToStop()
{
    Worker().stop = true;
}

bool ZFileNotices::Stop(double seconds)
{
    AskToStop();
    return Worker().WaitIdle(seconds);
}

bool ZFileNotices::StopRequested()
{
    return Worker().stop.load();
}

void ZFileNotices::FinishTold()
{
    Worker().WaitIdle(-1.0);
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
    // An earlier game's close stopped the thread: its last step ends within a moment, and the thread
    // may run again. Work handed over since (this game's set-aside at its start) goes on.
    if (StopRequested())
    {
        Worker().WaitIdle(-1.0);
        Worker().stop = false;
        std::lock_guard<std::mutex> lock(s_makingMutex);
        s_making.clear();
    }
    std::lock_guard<std::mutex> lock(s_mutex);
    s_setAside.clear();
    s_reported.clear();
    s_firstDamaged.clear();
    s_damaged = false;
}
