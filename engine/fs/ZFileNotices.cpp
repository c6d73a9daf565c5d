// The reports of files set aside and of the game's own files found damaged, kept until the shell
// takes them, and the records on disk that keep a set-aside told until the player has seen it.
// Reports may come from the loader threads as well as the main one.
// Sections:
//   Durable writes and guarded reads
//   The notices' own thread
//   Answers
//   Records found at a start
//   ZFileNotices
#include "engine/fs/ZFileNotices.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/fs/ZStream.h"

namespace
{
constexpr const char* kRecordHeader = "quorvane notice 1\n";
constexpr const char* kRecordSuffix = ".notice";
constexpr size_t kMaxRecordSize = 256;
// The entries of a listing between two looks at the stop.
constexpr size_t kListingStep = 1024;

// What the notices keep for the whole process. Never destroyed, like the notices' thread that uses
// it: a thread left running at the process's end (a step stuck in a sync past the close's wait)
// never meets a destroyed static.
struct SShared
{
    std::mutex mutex;
    std::vector<ZFileNotices::SSetAside> setAside;
    // Every file reported in this run, taken or not: a report that comes again is not told twice.
    std::unordered_set<std::string> reported;
    std::string firstDamaged;
    bool damaged = false;
    // The records this process is writing for files not yet moved: FindKept never takes one for a
    // record whose move never came, nor tells it (the set-aside tells it once the file has moved).
    std::mutex makingMutex;
    std::set<std::string> making;
    // Numbers the temporaries and answers of this process.
    std::atomic<unsigned> counter{0};
};

SShared& Shared()
{
    static SShared* const shared = new SShared;
    return *shared;
}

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

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---------------------------------------------------------------------------------------------
// Durable writes and guarded reads

// Writes `text` as `name` in the folder `dirFd`: whole under a temporary name (a crash leaves a
// leftover the next start removes), synced and put in place, never through a link; then the folder
// synced, unless `syncFolder` is false (the caller syncs it once for many).
bool WriteDurablyAt(int dirFd, const std::string& name, const std::string& text, bool syncFolder = true)
{
    const std::string temp =
        name + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(Shared().counter++);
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
    return !syncFolder || fsync(dirFd) == 0;
}

// How a guarded read of a file ended.
enum class ERead
{
    Whole,
    Gone,   // no such name any more
    Refused // a link, no regular file, past its bound, or not read whole
};

// The whole of `name` in the folder `dirFd` into `text`, and its status into `info`: only a
// regular file of at most `maxSize` bytes, opened without following a link or waiting on a fifo.
ERead ReadGuardedAt(int dirFd, const char* name, size_t maxSize, std::string& text, struct stat& info)
{
    text.clear();
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ERead::Gone : ERead::Refused;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) <= maxSize;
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
    if (!ok)
        text.clear();
    return ok ? ERead::Whole : ERead::Refused;
}

// ---------------------------------------------------------------------------------------------
// The notices' own thread

// One thread for the notices' file work that nobody waits for: the records of answered notices
// removed, journals set aside past what a start judges, the records of earlier starts found. It
// starts when work comes and ends once none waits, or at the stop, when whatever is left stays on
// disk for the next start. Never destroyed: a thread stuck in a sync past the close's moment is
// left to the process's exit, and everything it uses outlives it.
struct SWorker
{
    struct SWork
    {
        std::function<void()> run;
        const char* what = "";
    };
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<SWork> queue;
    bool running = false;
    // A stop waited its time for the thread in vain: no later stop waits again.
    bool waitedOut = false;
    std::atomic<bool> stop{false};
    std::thread thread;

    void Work()
    {
        for (;;)
        {
            SWork work;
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
            // A failure of one step (memory, a file system's error) is that step's alone: what it
            // left on disk is the next start's, and the game goes on.
            try
            {
                work.run();
            }
            catch (const std::exception& error)
            {
                std::fprintf(stderr, "Notices: %s was given up: %s\n", work.what, error.what());
            }
            catch (...)
            {
                std::fprintf(stderr, "Notices: %s was given up: it failed\n", work.what);
            }
        }
    }

    // Waits at most `seconds` (forever when negative) for the thread to leave its loop, then joins
    // it. A wait that ran out is not made again: the thread is left to end by itself.
    bool WaitIdle(double seconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto done = [this] { return !running; };
        if (seconds < 0.0)
            idle.wait(lock, done);
        else if (waitedOut ? running : !idle.wait_for(lock, std::chrono::duration<double>(seconds), done))
        {
            waitedOut = true;
            return false;
        }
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

// ---------------------------------------------------------------------------------------------
// Answers

constexpr const char* kAnswerHeader = "quorvane answered 1\n";
constexpr const char* kAnswerPrefix = "notices";
constexpr const char* kAnswerSuffix = ".answered";
// An answer names every file of its notice in its folder: a hundred thousand names take about a
// megabyte; a file past this was not written by the game.
constexpr size_t kMaxAnswerSize = 16u << 20;
// A name in a folder is no longer than this.
constexpr size_t kMaxNameLength = NAME_MAX;
// The game writes each row of an answer at least this part of its name long (AnswerText), so the
// names an answer holds are at most this many times its size: a planted answer whose rows each
// grow the name by a character would build the square of its size.
constexpr size_t kAnswerGrowth = 16;
// The records removed between two looks at the stop.
constexpr size_t kRemovalStep = 64;

// The game's own answer names: "notices<pid>_<n>.answered", nothing more.
bool IsAnswerName(std::string_view name)
{
    const std::string_view prefix = kAnswerPrefix, suffix = kAnswerSuffix;
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        !EndsWith(name, suffix))
        return false;
    const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t cut = middle.find('_');
    const auto digits = [](std::string_view part)
    {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return cut != std::string_view::npos && digits(middle.substr(0, cut)) && digits(middle.substr(cut + 1));
}

size_t DigitsOf(size_t value)
{
    size_t digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

// The names of one folder, in name order, each written as how much it shares with the one before
// at its start and at its end, and what lies between: the names of a notice of thousands differ
// in a few characters, so the answer stays small. A row is never shorter than a kAnswerGrowth-th of
// its name, so a reader can hold any answer to that bound.
std::string AnswerText(const std::vector<std::string_view>& names)
{
    std::string text = kAnswerHeader;
    size_t size = text.size() + 4;
    for (const std::string_view name : names)
        size += name.size() + 12;
    text.reserve(std::min(size, kMaxAnswerSize));
    std::string_view before;
    char number[24];
    for (const std::string_view name : names)
    {
        if (name.empty() || name.size() > kMaxNameLength || name.find('\n') != std::string_view::npos ||
            name.find('/') != std::string_view::npos)
            continue;
        size_t start = 0;
        while (start < before.size() && start < name.size() && before[start] == name[start])
            ++start;
        size_t end = 0;
        while (end < before.size() - start && end < name.size() - start &&
               before[before.size() - 1 - end] == name[name.size() - 1 - end])
            ++end;
        const auto rowSize = [&]
        { return DigitsOf(start) + DigitsOf(end) + (name.size() - start - end) + 3; };
        while (rowSize() * kAnswerGrowth < name.size())
            (end > 0 ? end : start) -= 1;
        const auto put = [&](size_t value)
        {
            const int n = std::snprintf(number, sizeof number, "%zu ", value);
            text.append(number, size_t(n));
        };
        put(start);
        put(end);
        text.append(name.substr(start, name.size() - start - end));
        text += '\n';
        before = name;
    }
    return text + "end\n";
}

// A number of at most three digits at `at` in `row`, `at` moved past it.
bool ReadSmallNumber(std::string_view row, size_t& at, size_t& value)
{
    const size_t first = at;
    value = 0;
    for (; at < row.size() && row[at] >= '0' && row[at] <= '9'; ++at)
    {
        if (at - first == 3)
            return false;
        value = value * 10 + size_t(row[at] - '0');
    }
    return at > first;
}

// Reads the answer `text`, handing each name it holds to `take`, one at a time: nothing is built
// but the name under way. False when it is not an answer the game wrote whole: another header, a
// row that is not one, no end, a name longer than a file's name can be, or names past kAnswerGrowth
// times the answer's size in all.
template <typename Take> bool ParseAnswer(const std::string& text, Take&& take)
{
    const std::string_view all = text, header = kAnswerHeader;
    if (all.compare(0, header.size(), header) != 0)
        return false;
    const size_t budget = kAnswerGrowth * all.size();
    size_t built = 0;
    std::string before, name;
    size_t at = header.size();
    while (at < all.size())
    {
        const size_t line = all.find('\n', at);
        if (line == std::string_view::npos)
            return false;
        const std::string_view row = all.substr(at, line - at);
        at = line + 1;
        if (row == "end")
            return at == all.size();
        size_t start = 0, end = 0, in = 0;
        if (!ReadSmallNumber(row, in, start) || in >= row.size() || row[in++] != ' ' ||
            !ReadSmallNumber(row, in, end) || in >= row.size() || row[in++] != ' ')
            return false;
        const std::string_view middle = row.substr(in);
        if (start > before.size() || end > before.size() - start ||
            start + middle.size() + end > kMaxNameLength)
            return false;
        built += start + middle.size() + end;
        if (built > budget)
            return false;
        name.assign(before, 0, start);
        name.append(middle);
        name.append(before, before.size() - end, end);
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            return false;
        take(name);
        before.swap(name);
    }
    return false;
}

// One answer record in the folder `folder` for the files `names` (in name order) told there; its
// path, or "" when it could not be made durable.
std::string KeepAnswer(const std::string& folder, const std::vector<std::string_view>& names)
{
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return std::string();
    const std::string name =
        kAnswerPrefix + std::to_string(getpid()) + "_" + std::to_string(Shared().counter++) + kAnswerSuffix;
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

void NoteMaking(const std::string& record, bool making)
{
    const std::string same = SameSpelling(record);
    SShared& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.makingMutex);
    if (making)
        shared.making.insert(same);
    else
        shared.making.erase(same);
}

bool IsMaking(const std::string& record)
{
    SShared& shared = Shared();
    {
        std::lock_guard<std::mutex> lock(shared.makingMutex);
        if (shared.making.empty())
            return false;
    }
    const std::string same = SameSpelling(record);
    std::lock_guard<std::mutex> lock(shared.makingMutex);
    return shared.making.count(same) > 0;
}

int64_t NsOf(const timespec& time)
{
    return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The kind of notice a record in `dirFd` holds; "" when it is no record the game wrote (a link,
// no regular file, too long, another header).
std::string ReadRecordAt(int dirFd, const char* name)
{
    std::string text;
    struct stat info;
    if (ReadGuardedAt(dirFd, name, kMaxRecordSize, text, info) != ERead::Whole)
        return std::string();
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

// What one listing of a folder keeps, each in name order: the records of set-asides, the game's
// answers and the folders below. Every other entry is only counted.
struct SListing
{
    std::vector<std::string> records, answers, folders;
    size_t others = 0;
};

// Hands each entry of the folder `dirFd` to `take`, looking at the stop every kListingStep entries;
// false when the stop came first. A folder that cannot be listed has nothing to hand.
template <typename Take> bool ForEachListed(int dirFd, Take&& take)
{
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir)
    {
        if (listFd >= 0)
            ::close(listFd);
        return true;
    }
    size_t seen = 0;
    bool stopped = false;
    while (const dirent* entry = readdir(dir))
    {
        if (++seen % kListingStep == 0 && ZFileNotices::StopRequested())
        {
            stopped = true;
            break;
        }
        take(*entry);
    }
    closedir(dir);
    return !stopped;
}

// Lists the folder `dirFd`, taking each entry's kind from the listing where it tells it; false when
// the stop came first (nothing is kept then).
bool ListFolder(int dirFd, SListing& listing)
{
    const std::string_view suffix = kRecordSuffix;
    const bool whole = ForEachListed(
        dirFd,
        [&](const dirent& entry)
        {
            const std::string_view name = entry.d_name;
            if (name == "." || name == "..")
                return;
            unsigned char type = entry.d_type;
            if (type == DT_UNKNOWN)
            {
                struct stat info;
                if (fstatat(dirFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    return;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR)
                listing.folders.emplace_back(name);
            else if (type == DT_REG && EndsWith(name, suffix) &&
                     name.substr(0, name.size() - suffix.size()).find(".damaged") != std::string_view::npos)
                listing.records.emplace_back(name);
            else if (IsAnswerName(name))
                listing.answers.emplace_back(name);
            else
                ++listing.others;
        });
    if (!whole)
        return false;
    std::sort(listing.records.begin(), listing.records.end());
    std::sort(listing.answers.begin(), listing.answers.end());
    std::sort(listing.folders.begin(), listing.folders.end());
    return true;
}

// An answer found in a folder: its name, the time it was put in place, and whether a record it
// answers had to be left for the next start.
struct SAnswerFound
{
    std::string name;
    int64_t placedNs = 0;
    bool recordsLeft = false;
};

// Moves an answer that is not one the game wrote whole out of the answers' names, to the first free
// "<answer>.damaged[-N]" (never over a name, never through a link), and says so once.
void SetAnswerAside(int dirFd, const std::string& shown, const std::string& name, const char* why)
{
    for (int i = 1; i <= 99; ++i)
    {
        const std::string aside = name + ".damaged" + (i == 1 ? std::string() : "-" + std::to_string(i));
        if (renameat2(dirFd, name.c_str(), dirFd, aside.c_str(), RENAME_NOREPLACE) == 0)
        {
            fsync(dirFd);
            std::fprintf(stderr,
                         "Set aside: \"%s%s\" is no answer the game wrote whole (%s); it was kept as "
                         "\"%s%s\" and the notices it names are told\n",
                         shown.c_str(), name.c_str(), why, shown.c_str(), aside.c_str());
            return;
        }
        if (errno != EEXIST)
            break;
    }
    std::fprintf(stderr,
                 "Set aside: \"%s%s\" is no answer the game wrote whole (%s) and could not be kept aside: "
                 "%s; the notices it names are told\n",
                 shown.c_str(), name.c_str(), why, std::strerror(errno));
}

// The records of `listing` in the folder `dirFd` (its path `shown`) that the answers there name,
// as the index of their answer in `answers` (npos for none). An answer that fails is set aside.
std::vector<size_t> ReadAnswersAt(int dirFd, const std::string& shown, const SListing& listing,
                                  std::vector<SAnswerFound>& answers)
{
    constexpr size_t none = std::string::npos;
    std::vector<size_t> answeredBy(listing.records.size(), none);
    if (listing.answers.empty())
        return answeredBy;
    const size_t suffix = std::strlen(kRecordSuffix);
    // Only a name that is one of the records found is kept of an answer.
    std::unordered_map<std::string_view, size_t> byAside;
    byAside.reserve(listing.records.size());
    for (size_t i = 0; i < listing.records.size(); ++i)
        byAside.emplace(std::string_view(listing.records[i]).substr(0, listing.records[i].size() - suffix),
                        i);
    std::string text;
    for (const std::string& name : listing.answers)
    {
        struct stat info;
        const ERead read = ReadGuardedAt(dirFd, name.c_str(), kMaxAnswerSize, text, info);
        if (read == ERead::Gone)
            continue;
        std::vector<size_t> named;
        const bool whole = read == ERead::Whole && ParseAnswer(text,
                                                               [&](const std::string& one)
                                                               {
                                                                   const auto found = byAside.find(one);
                                                                   if (found != byAside.end())
                                                                       named.push_back(found->second);
                                                               });
        if (!whole)
        {
            SetAnswerAside(dirFd, shown, name,
                           read == ERead::Whole ? "its rows" : "no regular file of an answer's size");
            continue;
        }
        // When it was put in place, as the system keeps it: no date a file claims (a copy's, a
        // clock's ahead) hides a record made after it.
        answers.push_back({name, NsOf(info.st_ctim), false});
        const size_t index = answers.size() - 1;
        for (const size_t record : named)
            if (answeredBy[record] == none || answers[answeredBy[record]].placedNs < answers[index].placedNs)
                answeredBy[record] = index;
    }
    return answeredBy;
}

// The records below the folder `dirFd` (its path `shown`), as {key, aside path}, in name order.
// Those the player answered in an earlier game, and those whose file is gone, are removed within
// `budget` and never told. False when the stop came first.
bool CollectRecords(int dirFd, const std::string& shown, int depth,
                    std::vector<ZFileNotices::SSetAside>& found, SRemovalBudget& budget)
{
    SListing listing;
    if (!ListFolder(dirFd, listing))
        return false;
    std::vector<SAnswerFound> answers;
    const std::vector<size_t> answeredBy = ReadAnswersAt(dirFd, shown, listing, answers);
    const size_t suffix = std::strlen(kRecordSuffix);
    bool removed = false;
    for (size_t i = 0; i < listing.records.size(); ++i)
    {
        if (i % kListingStep == kListingStep - 1 && ZFileNotices::StopRequested())
            return false;
        const std::string& name = listing.records[i];
        const std::string aside = name.substr(0, name.size() - suffix);
        // Being made by this game, its move under way: the set-aside tells it.
        if (IsMaking(shown + name))
            continue;
        // A record put in place after its answer tells of another file of the same name.
        bool isAnswered = false;
        if (answeredBy[i] != std::string::npos)
        {
            struct stat info;
            isAnswered = fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                         NsOf(info.st_ctim) <= answers[answeredBy[i]].placedNs;
        }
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
                answers[answeredBy[i]].recordsLeft = true;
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
    if (depth <= 0)
        return true;
    for (const std::string& folder : listing.folders)
    {
        const int sub = ::openat(dirFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        const bool whole = CollectRecords(sub, shown + folder + "/", depth - 1, found, budget);
        ::close(sub);
        if (!whole)
            return false;
    }
    return true;
}

// The names of the folder `dirFd` that could stand in the way of setting `names` aside: each
// "<name>.damaged[-N]" and its record, from one listing that passes over every other entry. False
// when the stop came first.
bool ListAsideNames(int dirFd, const std::vector<std::string>& names, std::unordered_set<std::string>& taken)
{
    const std::unordered_set<std::string_view> wanted(names.begin(), names.end());
    const std::string_view damaged = ".damaged", record = kRecordSuffix;
    return ForEachListed(dirFd,
                         [&](const dirent& entry)
                         {
                             std::string_view base = entry.d_name;
                             if (EndsWith(base, record))
                                 base.remove_suffix(record.size());
                             if (!EndsWith(base, damaged))
                             {
                                 const size_t dash = base.rfind('-');
                                 if (dash == std::string_view::npos || dash + 1 == base.size() ||
                                     base.find_first_not_of("0123456789", dash + 1) != std::string_view::npos)
                                     return;
                                 base = base.substr(0, dash);
                                 if (!EndsWith(base, damaged))
                                     return;
                             }
                             base.remove_suffix(damaged.size());
                             if (wanted.count(base))
                                 taken.emplace(entry.d_name);
                         });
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
    SShared& shared = Shared();
    {
        std::lock_guard<std::mutex> lock(shared.makingMutex);
        if (!shared.making.empty())
            shared.making.erase(same + kRecordSuffix);
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!shared.reported.insert(same).second)
        return false;
    shared.setAside.push_back({textKey, asideName});
    return true;
}

bool ZFileNotices::TakeSetAside(SSetAside& out)
{
    SShared& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.setAside.empty())
        return false;
    out = std::move(shared.setAside.front());
    shared.setAside.erase(shared.setAside.begin());
    return true;
}

std::vector<ZFileNotices::SSetAside> ZFileNotices::TakeSetAsideOfKind(const std::string& textKey)
{
    // One pass over the queue, each report moved once: a queue of thousands is gathered at once.
    SShared& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    std::vector<SSetAside> taken, left;
    for (SSetAside& one : shared.setAside)
        (one.textKey == textKey ? taken : left).push_back(std::move(one));
    shared.setAside.swap(left);
    return taken;
}

bool ZFileNotices::KeepRecord(const std::string& asideName, const char* textKey)
{
    if (asideName.empty() || !textKey)
        return false;
    const std::string record = RecordOf(asideName);
    NoteMaking(record, true);
    const std::string folder = FolderOf(record);
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    // Written whole under a temporary name of the save's kind, then put in place: a half record is
    // never read as one.
    const bool ok =
        WriteDurablyAt(dirFd, record.substr(folder.size()), std::string(kRecordHeader) + textKey + "\n");
    ::close(dirFd);
    return ok;
}

size_t ZFileNotices::KeepAsideAt(int dirFd, const std::string& shown, const std::vector<std::string>& names,
                                 const char* textKey,
                                 const std::function<void(const std::string&, const std::string&)>& moved)
{
    if (dirFd < 0 || !textKey || names.empty())
        return 0;
    // The names taken, from one listing rather than a look at each.
    std::unordered_set<std::string> taken;
    if (!ListAsideNames(dirFd, names, taken))
        return 0;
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
            // kill between leaves at most the step's temporaries, which the next start removes. The
            // folder is synced once for the step.
            NoteMaking(shown + RecordOf(asides[j]), true);
            recorded[j] = WriteDurablyAt(dirFd, RecordOf(asides[j]), text, false);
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
    SShared& shared = Shared();
    {
        std::lock_guard<std::mutex> lock(shared.makingMutex);
        for (const std::string& same : spellings)
            shared.making.erase(same + kRecordSuffix);
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (size_t i = 0; i < asideNames.size(); ++i)
        if (shared.reported.insert(spellings[i]).second)
            shared.setAside.push_back({textKey, asideNames[i]});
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
    const bool whole = CollectRecords(rootFd, root, depth, found, budget);
    ::close(rootFd);
    if (!whole)
    {
        // The close came: the game ends, and the next start looks again.
        std::fprintf(stderr, "Set aside: the look for notices kept earlier was stopped; the next start "
                             "looks again\n");
        return 0;
    }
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
        SShared& shared = Shared();
        std::lock_guard<std::mutex> lock(shared.mutex);
        for (size_t i = 0; i < found.size(); ++i)
            if (shared.reported.insert(spellings[i]).second)
            {
                shared.setAside.push_back(found[i]);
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
    Later([folder, depth] { FindKept(folder, depth); }, "the look for notices kept by earlier games");
}

void ZFileNotices::Told(const SSetAside& told)
{
    Told(std::vector<SSetAside>{told});
}

void ZFileNotices::Told(const std::vector<SSetAside>& told)
{
    Told(std::vector<SSetAside>(told));
}

void ZFileNotices::Told(std::vector<SSetAside>&& told)
{
    if (told.empty())
        return;
    // The answer is durable before anything else: one record of it a folder, on this thread. The
    // names are gathered by folder as views into `told` (a notice's files lie in a few folders, and
    // come in name order: sorted only when they do not).
    struct SFolderNames
    {
        std::string_view folder;
        std::vector<std::string_view> names;
    };
    std::vector<SFolderNames> byFolder;
    for (const SSetAside& one : told)
    {
        const std::string_view path = one.asideName;
        const size_t slash = path.rfind('/');
        const size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view folder = path.substr(0, cut);
        auto where = byFolder.rbegin();
        while (where != byFolder.rend() && where->folder != folder)
            ++where;
        if (where == byFolder.rend())
        {
            byFolder.push_back({folder, {}});
            if (byFolder.size() == 1)
                byFolder.back().names.reserve(told.size());
            where = byFolder.rbegin();
        }
        where->names.push_back(path.substr(cut));
    }
    std::vector<std::string> answers;
    for (SFolderNames& one : byFolder)
    {
        if (!std::is_sorted(one.names.begin(), one.names.end()))
            std::sort(one.names.begin(), one.names.end());
        one.names.erase(std::unique(one.names.begin(), one.names.end()), one.names.end());
        const std::string answer = KeepAnswer(std::string(one.folder), one.names);
        if (answer.empty())
            std::fprintf(stderr,
                         "Set aside: the answer to the notice could not be kept on disk in \"%.*s\"; a game "
                         "ended before its records are gone tells them again\n",
                         int(one.folder.size()), one.folder.data());
        else
            answers.push_back(answer);
    }
    // `told` moves to the thread whole: the views above are not used past here.
    Later([told = std::move(told), answers = std::move(answers)] { RemoveRecords(told, answers); },
          "the removal of answered notices' records");
}

bool ZFileNotices::Later(std::function<void()> work, const char* what)
{
    SWorker& worker = Worker();
    std::lock_guard<std::mutex> lock(worker.mutex);
    if (worker.stop)
        return false;
    worker.queue.push_back({std::move(work), what ? what : "a step of the notices' work"});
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
    SShared& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!shared.damaged)
        shared.firstDamaged = path ? path : "";
    shared.damaged = true;
}

bool ZFileNotices::AreGameFilesDamaged()
{
    SShared& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.damaged;
}

std::string ZFileNotices::FirstDamagedGameFile()
{
    SShared& shared = Shared();
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.firstDamaged;
}

void ZFileNotices::Clear()
{
    SShared& shared = Shared();
    // An earlier game's close stopped the thread: its last step ends within a moment, and the thread
    // may run again. Work handed over since (this game's set-aside at its start) goes on.
    if (StopRequested())
    {
        SWorker& worker = Worker();
        worker.WaitIdle(-1.0);
        {
            std::lock_guard<std::mutex> lock(worker.mutex);
            worker.stop = false;
            worker.waitedOut = false;
        }
        std::lock_guard<std::mutex> lock(shared.makingMutex);
        shared.making.clear();
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.setAside.clear();
    shared.reported.clear();
    shared.firstDamaged.clear();
    shared.damaged = false;
}
