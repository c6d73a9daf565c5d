// What a crash left set right at start: a batch whose journal is found finished or undone, a journal
// that cannot be trusted set aside and told, and temporaries no journal names removed, all within
// what one start acts on however many the folder holds.
// Sections:
//   Journals judged
//   Setting aside
//   The start's listing
#include "engine/fs/ZStream.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/platform/ZSingleInstanceLock.h"

namespace
{
using savejournal::IsLiveTemporary;
using savejournal::kJournalHeader;
using savejournal::kJournalHeaderWithoutOld;
using savejournal::kJournalPrefix;
using savejournal::kJournalSuffix;
using savejournal::MeasureAt;
using savejournal::ReadTextAt;
using savejournal::TemporaryOwner;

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

} // namespace

// ---------------------------------------------------------------------------------------------
// Journals judged

namespace
{
// The id in "savebatch<pid>.journal", or 0 when `name` is no journal's name.
long JournalOwner(std::string_view name)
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
        !ReadTextAt(journalFolder, name.c_str(), 1 << 20, text) || !ParseJournal(text, entries))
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

// ---------------------------------------------------------------------------------------------
// Setting aside

// A file as the start found it: a set-aside that runs later moves it only while that very file (not
// one put under its name since) is there.
struct SIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed = {}; // set by the system alone: a file rewritten in place changes it too
    bool known = false;

    static SIdentity Of(const struct stat& info) { return {info.st_dev, info.st_ino, info.st_ctim, true}; }
    bool IsAt(int dirFd, const std::string& name) const
    {
        struct stat info;
        return known && fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(info.st_mode) && info.st_dev == device && info.st_ino == inode &&
               info.st_ctim.tv_sec == changed.tv_sec && info.st_ctim.tv_nsec == changed.tv_nsec;
    }
};

// A journal whose batch cannot be finished or undone safely: nothing of it was moved, and it is kept
// beside the files for the player to see, told as any of their files set aside (unless the player
// was told of the leftovers it belongs to at an earlier start). `why` is empty for one past what a
// start judges.
struct SJournalAside
{
    std::string journal; // below the recovery's folder
    std::string why;
    SIdentity identity;
    bool tell = true;
};

// A temporary of a journal set aside (its folder below the recovery's, its name, its owner's id),
// kept with the journal as "<temporary>.damaged" once the journal has moved.
struct SKeptTemporary
{
    std::string folder, name;
    long owner = 0;
    SIdentity identity;
};

// The mark of leftovers already told, in the recovery's folder: the start that tells the player of
// journals set aside and leaves more for later starts writes it; the journals that were there before
// it (their status changed before the mark's) are then set aside without telling again, so that a
// folder planted with thousands tells one notice, not one a start. Removed by the start that finds
// none left. Anything else at its name is left alone, and every start tells as before.
constexpr const char* kToldMark = "savebatch.leftovers";
constexpr const char* kToldMarkText = "quorvane leftover journals told 1\n";

// Made whole and durable by exclusive creation (never through a link): one cut off midway is not the
// mark, and is left alone.
void WriteToldMark(int rootFd)
{
    const int fd = ::openat(rootFd, kToldMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    bool ok = WriteAll(fd, kToldMarkText);
    ok = fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        unlinkat(rootFd, kToldMark, 0);
    else
        fsync(rootFd);
}

// Moves `name` of the folder `dirFd` to the first free "<name>.damaged[-N]" without a notice (never
// over a name that came since, nor beside the record of an earlier notice); the new name, or "".
std::string MoveAsideUntold(int dirFd, const std::string& name)
{
    for (int i = 1; i <= 99; ++i)
    {
        const std::string aside = name + ".damaged" + (i == 1 ? std::string() : "-" + std::to_string(i));
        struct stat info;
        if (fstatat(dirFd, ZFileNotices::RecordOf(aside).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (renameat2(dirFd, name.c_str(), dirFd, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}

// What a set-aside did, for its last words.
struct SAsideCount
{
    size_t moved = 0, told = 0, unjudged = 0, unjudgedKept = 0, untold = 0;
    std::string firstUnjudged;
};

// Sets the journals `aside` aside under the journals' lock (never while a save of this run has its
// journal in place), each journal only while it is the very file judged: those to tell through one
// ZFileNotices::KeepAsideAt a folder, the others without a notice a step of ZFileNotices::kAsideStep
// at a time. Then keeps the temporaries of those moved beside them, in steps likewise. `mayStop`: the
// work runs on the notices' thread and ends at the close's ask, between two steps.
SAsideCount SetJournalsAside(int rootFd, const std::string& root, const std::vector<SJournalAside>& aside,
                             const std::vector<SKeptTemporary>& temporaries, bool mayStop)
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
    SAsideCount count;
    std::set<long> movedOwners;
    bool stopped = false;
    const auto kept = [&](const std::string& folder, const SJournalAside& one, const std::string& asideName)
    {
        ++count.moved;
        movedOwners.insert(JournalOwner(one.journal.substr(folder.size())));
        if (one.why.empty())
        {
            if (count.unjudgedKept++ == 0)
                count.firstUnjudged = root + folder + asideName;
            return;
        }
        std::fprintf(stderr,
                     "Save: the journal \"%s\" of a save cut off %s; no file was changed, and it is kept as "
                     "\"%s\"%s\n",
                     (root + one.journal).c_str(), one.why.c_str(), (root + folder + asideName).c_str(),
                     one.tell ? "" : " (the player was told of these leftovers at an earlier start)");
    };
    for (const auto& [below, journals] : byFolder)
    {
        const std::string& folder = below;
        for (const SJournalAside* one : journals)
            count.unjudged += one->why.empty() ? 1 : 0;
        const int dirFd = stopped ? -1 : OpenFolderBelow(rootFd, PartsOf(folder + "x"));
        if (dirFd < 0)
            continue;
        // Those to tell in one call: the notices' set-aside lists the folder once for all of them
        // (a folder of half a million names is not listed again a step) and queues their notices
        // together, so one notice tells them all. It looks at the stop between its steps; the lock is
        // held throughout, so no save of this run writes its journal meanwhile.
        {
            std::lock_guard<std::mutex> lock(savejournal::JournalsMutex());
            std::vector<std::string> toTell;
            std::map<std::string, const SJournalAside*> byName;
            for (const SJournalAside* one : journals)
                if (const std::string name = one->journal.substr(folder.size());
                    one->tell && one->identity.IsAt(dirFd, name))
                {
                    toTell.push_back(name);
                    byName[name] = one;
                }
            if (!toTell.empty() && !(mayStop && ZFileNotices::StopRequested()))
                count.told +=
                    ZFileNotices::KeepAsideAt(dirFd, root + folder, toTell, key,
                                              [&](const std::string& name, const std::string& asideName)
                                              { kept(folder, *byName[name], asideName); });
        }
        // The others a step at a time, each under the lock.
        for (size_t first = 0; first < journals.size() && !stopped; first += ZFileNotices::kAsideStep)
        {
            if (mayStop && ZFileNotices::StopRequested())
            {
                stopped = true;
                break;
            }
            const size_t end = std::min(journals.size(), first + ZFileNotices::kAsideStep);
            std::lock_guard<std::mutex> lock(savejournal::JournalsMutex());
            bool movedUntold = false;
            for (size_t i = first; i < end; ++i)
            {
                const SJournalAside& one = *journals[i];
                const std::string name = one.journal.substr(folder.size());
                if (one.tell || !one.identity.IsAt(dirFd, name))
                    continue;
                if (const std::string asideName = MoveAsideUntold(dirFd, name); !asideName.empty())
                {
                    ++count.untold;
                    movedUntold = true;
                    kept(folder, one, asideName);
                }
            }
            if (movedUntold)
                fsync(dirFd);
        }
        ::close(dirFd);
    }
    // The part of their saves not yet in place is kept for the player beside them.
    for (size_t first = 0; first < temporaries.size() && !stopped; first += ZFileNotices::kAsideStep)
    {
        if (mayStop && ZFileNotices::StopRequested())
            break;
        std::lock_guard<std::mutex> lock(savejournal::JournalsMutex());
        for (size_t i = first; i < std::min(temporaries.size(), first + ZFileNotices::kAsideStep); ++i)
        {
            const SKeptTemporary& temp = temporaries[i];
            if (!movedOwners.count(temp.owner))
                continue;
            const int dirFd = OpenFolderBelow(rootFd, PartsOf(temp.folder + "x"));
            if (dirFd < 0)
                continue;
            const std::string asideName = temp.name + ".damaged";
            if (temp.identity.IsAt(dirFd, temp.name) &&
                renameat2(dirFd, temp.name.c_str(), dirFd, asideName.c_str(), RENAME_NOREPLACE) == 0)
            {
                std::fprintf(stderr, "Save: \"%s\" of that save is kept as \"%s\"\n",
                             (root + temp.folder + temp.name).c_str(),
                             (root + temp.folder + asideName).c_str());
                fsync(dirFd);
            }
            ::close(dirFd);
        }
    }
    return count;
}

// The last words of a start's set-aside, and the mark of leftovers told: written once the player
// was told of some and more are left, removed once none are left. Owns `rootFd`.
void EndSetAside(int rootFd, const SAsideCount& count, size_t setAside, size_t left, bool marked)
{
    if (count.unjudged > 0)
        std::fprintf(stderr,
                     "Save: %zu journals of saves cut off were found past the %zu one start judges; %zu of "
                     "them changed no file and are kept aside unjudged (the first as \"%s\")\n",
                     count.unjudged, kMaxJudgedJournals, count.unjudgedKept, count.firstUnjudged.c_str());
    if (count.untold > 0)
        std::fprintf(stderr,
                     "Save: %zu journal(s) of saves cut off were set aside without a notice: the player was "
                     "told of these leftovers at an earlier start\n",
                     count.untold);
    left += setAside - count.moved;
    if (left > 0)
        std::fprintf(stderr,
                     "Save: %zu journal(s) of saves cut off are left as they are for the next start (a start "
                     "sets aside %zu)%s\n",
                     left, kMaxJournalsSetAsidePerStart,
                     marked || count.told > 0 ? "; later starts set them aside without telling again" : "");
    if (left > 0 && !marked && count.told > 0)
        WriteToldMark(rootFd);
    else if (left == 0 && marked && unlinkat(rootFd, kToldMark, 0) == 0)
        fsync(rootFd);
    ::close(rootFd);
}

// ---------------------------------------------------------------------------------------------
// The start's listing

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
    long owner = 0;
};

// A journal the listing kept.
struct SFoundJournal
{
    std::string path; // below the recovery's folder
    long owner = 0;
    // A name the game could have written ("savebatch<id>.journal", the id as a process's id is
    // written) in the data folder or a profile's: judged first, the newest first, so that a folder
    // planted with thousands does not push the game's own past what a start judges.
    bool gameName = false;
    struct stat info = {};
};

// The folders one recovery enters; the rest are counted.
constexpr size_t kMaxFoldersEntered = 1024;
// The temporaries one start acts on (removes, or keeps with their journal), of other processes and
// of its own id each; the rest are counted and left for the next.
constexpr size_t kMaxTemporariesActedOn = 4 * kMaxJournalsSetAsidePerStart;

// What one listing keeps: no more than one start acts on, the rest counted.
struct SListing
{
    long ownPid = 0;
    bool batchOpen = false;
    std::vector<SFoundJournal> journals;
    std::vector<size_t> othersKept; // journals kept of names the game never gives
    size_t boundedKept = 0;         // journals kept other than its own id's
    size_t journalsFound = 0;
    std::vector<SFolder> folders;
    std::vector<STemporary> temporaries;
    size_t ownTemporaries = 0, otherTemporaries = 0, temporariesFound = 0;
    size_t foldersEntered = 0, foldersPassed = 0;
    bool markSeen = false;

    void NoteJournal(const std::string& below, const char* name, long owner, int level)
    {
        ++journalsFound;
        const bool gameName =
            owner <= kMaxProcessId && name[std::strlen(kJournalPrefix)] != '0' && level <= 3;
        if (owner == ownPid)
            journals.push_back({below + name, owner, gameName});
        else if (boundedKept < kMaxJudgedJournals + kMaxJournalsSetAsidePerStart)
        {
            if (!gameName)
                othersKept.push_back(journals.size());
            journals.push_back({below + name, owner, gameName});
            ++boundedKept;
        }
        else if (gameName && !othersKept.empty())
        {
            journals[othersKept.back()] = {below + name, owner, gameName};
            othersKept.pop_back();
        }
    }
};

// The journals and temporaries below the folder `dirFd` (`below`, its path below the recovery's
// folder `root`, `level` folders down), kept in `listing` up to what one start acts on. Folders are
// entered as they are, from their parent's handle, never through a link; each entry's kind is taken
// from the listing where the file system tells it (no status call per entry), and each is looked at
// by its name alone unless kept.
void CollectLeftovers(const std::string& root, int dirFd, const std::string& below, int depth, int level,
                      SListing& listing)
{
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir)
    {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    std::vector<std::string> subFolders;
    size_t self = SIZE_MAX;
    while (dirent* entry = readdir(dir))
    {
        const char* name = entry->d_name;
        const unsigned char kind = entry->d_type;
        const bool mayBeFile = kind == DT_REG || kind == DT_UNKNOWN;
        // The instance lock is held: no other game of this data folder runs, and whatever another
        // process left is a leftover, whether or not its id now belongs to a running process. Only
        // this process's own batch and temporaries may be under way.
        if (const long owner = JournalOwner(name))
        {
            if (mayBeFile && (owner != listing.ownPid || !listing.batchOpen))
                listing.NoteJournal(below, name, owner, level);
            continue;
        }
        if (const long owner = TemporaryOwner(name))
        {
            if (!mayBeFile || (owner == listing.ownPid && IsLiveTemporary(root + below + name)))
                continue;
            ++listing.temporariesFound;
            size_t& kept = owner == listing.ownPid ? listing.ownTemporaries : listing.otherTemporaries;
            if (kept >= kMaxTemporariesActedOn)
                continue;
            ++kept;
            if (self == SIZE_MAX)
            {
                self = listing.folders.size();
                listing.folders.push_back({::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), below});
            }
            listing.temporaries.push_back({self, name, owner});
            continue;
        }
        if (level == 0 && std::strcmp(name, kToldMark) == 0)
        {
            listing.markSeen = true;
            continue;
        }
        if (depth <= 0 || kind == DT_REG || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat info;
        if (kind != DT_DIR && (kind != DT_UNKNOWN || fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                               !S_ISDIR(info.st_mode)))
            continue;
        if (listing.foldersEntered < kMaxFoldersEntered)
        {
            ++listing.foldersEntered;
            subFolders.push_back(name);
        }
        else
            ++listing.foldersPassed;
    }
    closedir(dir);
    for (const std::string& name : subFolders)
    {
        const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        CollectLeftovers(root, sub, below + name + "/", depth - 1, level + 1, listing);
        ::close(sub);
    }
}

// The mark of leftovers told, when the recovery's folder holds the game's own: the time its status
// changed, before which every journal found was told.
bool ReadToldMark(int rootFd, struct timespec& changed)
{
    std::string text;
    struct stat info;
    if (fstatat(rootFd, kToldMark, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !ReadTextAt(rootFd, kToldMark, 256, text) || text != kToldMarkText)
        return false;
    changed = info.st_ctim;
    return true;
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
    SListing listing;
    listing.ownPid = long(getpid());
    listing.batchOpen = ZSaveBatch::GetOpen() != nullptr;
    CollectLeftovers(root, rootFd, "", depth, 0, listing);
    // Only the journals kept are looked at: their identity, and their times for the order.
    std::vector<SFoundJournal> journals;
    for (SFoundJournal& journal : listing.journals)
    {
        if (fstatat(rootFd, journal.path.c_str(), &journal.info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(journal.info.st_mode))
            journals.push_back(std::move(journal));
        else
            --listing.journalsFound;
    }
    const size_t pastTheBound = listing.journalsFound - journals.size();
    // This process's own id first (what a save of this run will name the same way is settled now),
    // then the game's names, the newest first; then the rest in name order.
    const auto rank = [&](const SFoundJournal& j)
    {
        const int64_t modified = int64_t(j.info.st_mtim.tv_sec) * 1000000000 + j.info.st_mtim.tv_nsec;
        return std::make_tuple(j.owner != listing.ownPid, !j.gameName, j.gameName ? -modified : 0,
                               std::cref(j.path));
    };
    std::sort(journals.begin(), journals.end(),
              [&](const SFoundJournal& a, const SFoundJournal& b) { return rank(a) < rank(b); });
    struct timespec markChanged = {};
    const bool marked = listing.markSeen && ReadToldMark(rootFd, markChanged);
    SRecoveryReads reads;
    std::vector<SJournalAside> aside;
    size_t left = pastTheBound;
    std::set<long> keptOwners;
    for (size_t i = 0; i < journals.size(); ++i)
    {
        std::string why;
        if (i >= kMaxJudgedJournals || RecoverJournal(rootFd, root, journals[i].path, reads, why))
        {
            // Its temporaries stay with it (set aside now, or left for the next start): the part of
            // its save not yet in place is kept for the player, never removed as a leftover.
            keptOwners.insert(journals[i].owner);
            if (aside.size() < kMaxJournalsSetAsidePerStart || journals[i].owner == listing.ownPid)
                aside.push_back({journals[i].path, why, SIdentity::Of(journals[i].info),
                                 !marked || !IsLater(markChanged, journals[i].info.st_ctim)});
            else
                ++left;
        }
    }
    // The temporaries of a journal not kept by the listing are not known: while any is left, no
    // temporary is removed.
    const bool allJournalsKnown = pastTheBound == 0;
    std::vector<SKeptTemporary> keptNow, keptLater;
    size_t removed = 0;
    std::set<size_t> changed;
    for (const STemporary& temp : listing.temporaries)
    {
        const SFolder& where = listing.folders[temp.folder];
        struct stat info;
        if (where.fd < 0 || fstatat(where.fd, temp.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        if (keptOwners.count(temp.owner))
        {
            const bool now = !setAsideLater || temp.owner == listing.ownPid;
            (now ? keptNow : keptLater).push_back({where.path, temp.name, temp.owner, SIdentity::Of(info)});
        }
        // What no journal put in place is a save that never began to commit: removed from the folder
        // it was found in, as it was found, never by a path that may lead elsewhere by now.
        else if (allJournalsKnown && unlinkat(where.fd, temp.name.c_str(), 0) == 0)
        {
            ++removed;
            changed.insert(temp.folder);
        }
    }
    for (const size_t index : changed)
        fsync(listing.folders[index].fd);
    for (const SFolder& where : listing.folders)
        if (where.fd >= 0)
            ::close(where.fd);
    if (removed > 0)
        std::fprintf(stderr,
                     "Save: %zu file(s) of saves cut off before they were put in place were removed\n",
                     removed);
    const size_t temporariesPast = listing.temporariesFound - listing.temporaries.size();
    if (temporariesPast > 0 || (!allJournalsKnown && !listing.temporaries.empty()))
        std::fprintf(stderr,
                     "Save: %zu file(s) of saves cut off before they were put in place are left as they are "
                     "for a later start\n",
                     listing.temporariesFound - removed - keptNow.size() - keptLater.size());
    if (listing.foldersPassed > 0)
        std::fprintf(stderr, "Save: %zu folder(s) past the %zu a start looks into were not looked into\n",
                     listing.foldersPassed, kMaxFoldersEntered);
    // What this process's own id left is settled now: a save of this run writes its journal and
    // temporaries under the same names.
    std::vector<SJournalAside> asideNow, asideLater;
    for (SJournalAside& one : aside)
    {
        const bool now = !setAsideLater || JournalOwner(PartsOf(one.journal).back()) == listing.ownPid;
        (now ? asideNow : asideLater).push_back(std::move(one));
    }
    SAsideCount countNow;
    if (!asideNow.empty())
        countNow = SetJournalsAside(rootFd, root, asideNow, keptNow, false);
    const int endFd = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    ::close(rootFd);
    if (endFd < 0)
        return int(listing.journalsFound);
    if (asideLater.empty())
    {
        if (!asideNow.empty() || left > 0 || marked)
            EndSetAside(endFd, countNow, asideNow.size(), left, marked);
        else
            ::close(endFd);
        return int(listing.journalsFound);
    }
    const size_t setAside = asideNow.size() + asideLater.size();
    if (!ZFileNotices::Later(
            [endFd, root, asideLater, keptLater, countNow, setAside, left, marked]
            {
                SAsideCount count = SetJournalsAside(endFd, root, asideLater, keptLater, true);
                count.moved += countNow.moved;
                count.told += countNow.told;
                count.untold += countNow.untold;
                count.unjudged += countNow.unjudged;
                count.unjudgedKept += countNow.unjudgedKept;
                if (count.firstUnjudged.empty())
                    count.firstUnjudged = countNow.firstUnjudged;
                EndSetAside(endFd, count, setAside, left, marked);
            }))
        ::close(endFd);
    return int(listing.journalsFound);
}
