#pragma once
// What the player is to be told about files on screen: a file of theirs that could not be read and
// was set aside under a new name, and a file of the game's own that is missing or broken. Any floor
// reports here as it happens; the game's shell takes the reports when a screen can show them.
// A set-aside is told until the player has seen it: its notice is kept on disk beside the file set
// aside ("<aside>.notice") from before the move until the player answers it, so a game ended in
// between tells it at its next start.
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

class ZFileNotices
{
public:
    // A player's file was kept aside as `asideName` (a path; the notice names its last part).
    // `textKey` is the string table's text for that kind of file; it has one "%s" for the name.
    struct SSetAside
    {
        std::string textKey;
        std::string asideName;
    };

    // Queues the notice for this run (once per file set aside, however often it is reported);
    // false when it was reported before.
    static bool FileSetAside(const char* textKey, const std::string& asideName);
    // The oldest report not yet taken; false when none waits.
    static bool TakeSetAside(SSetAside& out);
    // Every report of the kind `textKey` not yet taken, oldest first (told together as one).
    static std::vector<SSetAside> TakeSetAsideOfKind(const std::string& textKey);

    // Kept on disk: made durable before a file is moved to `asideName`, so a game ended before the
    // move or after it still tells the set-aside at its next start. Never follows a link; false
    // when it could not be written (the move then goes on: the file is still kept and told now).
    static bool KeepRecord(const std::string& asideName, const char* textKey);
    // The same for many files about to be moved in the folder `dirFd`, by their names there: each
    // record is written under a temporary name, the lot is made durable with one sync of the file
    // system, and each is put in place. Answers, for each name, whether its record was kept (an
    // empty name gets none).
    static std::vector<bool> KeepRecordsAt(int dirFd, const std::vector<std::string>& asideNames,
                                           const char* textKey);
    // Queues the notices kept on disk in `folder` and the folders below it (down to `depth`
    // levels, never through a link). A record whose file is no longer there (the move never came,
    // or the player removed the file) is removed. Answers how many were queued.
    static int FindKept(const std::string& folder, int depth = 3);
    // The player has seen the notice of `told`: its record goes, on a thread of its own, so that an
    // answer to a notice of thousands never holds a frame. Many go with one folder sync a folder; a
    // record that cannot be removed is said in the log.
    static void Told(const SSetAside& told);
    static void Told(const std::vector<SSetAside>& told);
    // Waits until the records of every notice answered so far are removed (a game that ends waits,
    // so that its answers are not told again at the next start).
    static void FinishTold();
    static std::string RecordOf(const std::string& asideName);
    // The text of a notice whose record names no kind the game knows.
    static constexpr const char* kAnyFileKey = "notice.aside.file";
    // Several set-asides of one kind are told together: the text for them, with "%d" for how many
    // and "%s" for the first one's name.
    static const char* ManyKeyOf(const std::string& textKey);
    static constexpr const char* kManyFilesKey = "notice.aside.files";

    // A file of the game's own (a screen's layout) is missing or broken: the game cannot be
    // played as it is installed. The first such file is kept for the log.
    static void GameFileDamaged(const char* path);
    static bool AreGameFilesDamaged();
    static std::string FirstDamagedGameFile();

    // Everything reported so far is forgotten (a game that ends takes its reports with it; the
    // records on disk stay). The removals of notices answered are finished first.
    static void Clear();

private:
    static std::mutex s_mutex;
    static std::vector<SSetAside> s_setAside;
    // Every file reported in this run, taken or not: a report that comes again is not told twice.
    static std::unordered_set<std::string> s_reported;
    static std::string s_firstDamaged;
    static bool s_damaged;
};
