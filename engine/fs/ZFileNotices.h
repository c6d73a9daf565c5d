#pragma once
// What the player is to be told about files on screen: a file of theirs that could not be read and
// was set aside under a new name, and a file of the game's own that is missing or broken. Any floor
// reports here as it happens; the game's shell takes the reports when a screen can show them.
// A set-aside is told until the player has seen it: its notice is kept on disk beside the file set
// aside ("<aside>.notice") from before the move until the player answers it, so a game ended in
// between tells it at its next start.
#include <functional>
#include <string>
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
    // Sets the files `names` of the folder `dirFd` (its path `shown`, "" or ending in '/') aside,
    // each under the first free "<name>.damaged[-N]" (N up to 99) found from one listing of the
    // folder, a few at a time: each step writes the notices' records under temporary names, makes
    // each durable with one fsync of it and one of the folder, puts them in place and only then
    // moves the files (never over a name that came since), and looks at the stop before the next.
    // `moved(name, aside)` is told of each file moved; their notices are queued together at the
    // end. Answers how many were moved; the rest stay as they are (the stop, or no free name). The
    // listing keeps only the names that could stand in a set-aside's way and looks at the stop as
    // it goes: a folder of half a million other files costs it a count.
    static size_t KeepAsideAt(int dirFd, const std::string& shown, const std::vector<std::string>& names,
                              const char* textKey,
                              const std::function<void(const std::string&, const std::string&)>& moved);
    // Queues the notices kept on disk in `folder` and the folders below it (down to `depth`
    // levels, never through a link). A record whose file is no longer there (the move never came,
    // or the player removed the file) is removed, and so is one the player answered in a game that
    // ended before its records were gone (not told again): at most kMaxRemovalsPerStart a call,
    // the rest left for the next. Only the game's own answers are read ("notices<digits>_<digits>
    // .answered"), each bounded in what it builds (a name no longer than a file's name can be, all
    // its names at most a few times its size, none kept but those of the records found): one that
    // is not an answer the game wrote whole is set aside once as "<answer>.damaged", said in the
    // log, and the records it names are told. A record made after its answer was put in place is
    // told, whatever dates the answer claims. Each listing keeps only the records, the answers and
    // the folders below, and looks at the stop as it goes: stopped, nothing is queued and the next
    // start looks again. Answers how many were queued.
    static int FindKept(const std::string& folder, int depth = 3);
    // FindKept on the notices' own thread, after the work handed to it so far: a folder of
    // thousands of records never holds the first frame.
    static void FindKeptLater(const std::string& folder, int depth = 3);
    // The player has seen the notice of `told`: the answer is made durable at once, one record of
    // it in each folder of the records ("notices<pid>_<n>.answered", written whole, synced and put in
    // place, never through a link), and then the records go on the notices' own thread, so that an
    // answer to a notice of thousands never holds a frame. What a game that ends leaves of them is
    // finished by the next start, which does not tell them. A record that cannot be removed is
    // said in the log.
    static void Told(const SSetAside& told);
    static void Told(const std::vector<SSetAside>& told);
    static void Told(std::vector<SSetAside>&& told);
    // Hands `work` to the notices' own thread, after the work handed to it so far; dropped once the
    // thread has been asked to stop (false then). Long work looks at StopRequested() between its
    // steps. What `work` throws ends that work alone: the log says `what` was given up, and the
    // thread goes on with the next.
    static bool Later(std::function<void()> work, const char* what = "a step of the notices' work");
    // The close asks the notices' thread to stop: the step under way (a few files) ends, the rest
    // is left on disk for the next start. Does not wait.
    static void AskToStop();
    // Asks the thread to stop and waits at most `seconds` for it; true when it has stopped. A game
    // that ends never waits for the work itself: nothing of it is part of the save. Waited for once:
    // after a stop that found it stopped, or that waited its time in vain, a stop does not wait.
    static bool Stop(double seconds = kStopSeconds);
    static bool StopRequested();
    // Waits until the work handed over so far is done (tests; a game that ends stops it instead).
    static void FinishTold();
    static std::string RecordOf(const std::string& asideName);
    // The text of a notice whose record names no kind the game knows.
    static constexpr const char* kAnyFileKey = "notice.aside.file";
    // Several set-asides of one kind are told together: the text for them, with "%d" for how many
    // and "%s" for the first one's name.
    static const char* ManyKeyOf(const std::string& textKey);
    static constexpr const char* kManyFilesKey = "notice.aside.files";
    // What one start removes of the records of notices answered earlier or of files gone: a folder
    // planted with a hundred thousand costs a start no more than a moment.
    static constexpr size_t kMaxRemovalsPerStart = 256;
    // The files set aside a step, between two looks at the stop.
    static constexpr size_t kAsideStep = 16;
    // How long a close waits for the step under way of the notices' thread.
    static constexpr double kStopSeconds = 0.5;

    // A file of the game's own (a screen's layout) is missing or broken: the game cannot be
    // played as it is installed. The first such file is kept for the log.
    static void GameFileDamaged(const char* path);
    static bool AreGameFilesDamaged();
    static std::string FirstDamagedGameFile();

    // Everything reported so far is forgotten (a game that ends takes its reports with it; the
    // records on disk stay). A notices' thread stopped by an earlier game's close may run again
    // after; work handed to it since goes on.
    static void Clear();

private:
    // Queues the set-asides of `asideNames` at once (each once, as FileSetAside).
    static void QueueSetAside(const char* textKey, const std::vector<std::string>& asideNames);
};
