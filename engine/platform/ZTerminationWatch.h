#pragma once
// The end of the program when it is asked to end: a termination signal (SIGTERM, SIGINT, SIGHUP)
// becomes the quit message the main loop ends on, so the game saves and closes as when its window
// is closed. A watcher thread then gives the main loop a short grace to take the message; a loop
// that does not (it is stuck in some long work) is ended there, and so is a shutdown after a
// signal that does not finish within its own time once the loop has ended. While the program
// writes a save both clocks stand still (up to a bound): the save lands whole, the rest is timed.
// So do they while a thread of the program waits for a processor (up to a bound of its own): on a
// machine running many programs a loop that takes its message at once may be given none for
// seconds, or sleep on a thread of its own that is given none.
namespace plat
{
struct TerminationTimes
{
    // From the request until the main loop must have taken the quit message.
    double graceSeconds = 1.5;
    // After a signal, from the end of the main loop until the program must have ended.
    double shutdownSeconds = 2.0;
    // How long in all the saves may hold a clock: a program stuck inside a save still ends.
    double saveHoldSeconds = 30.0;
};

// Installs the signal handlers and starts the watcher (once; later calls change nothing).
void InstallTerminationWatch(const TerminationTimes& times = TerminationTimes());
// Changes the shutdown's time (a test's setting); a clock already started keeps its own.
void SetShutdownSeconds(double seconds);
// The main loop has ended (on a quit message of any origin): the shutdown's clock starts.
void NoteMainLoopEnded();
// The program ends at once of its own accord (its display lost, an error it cannot go on after),
// its close run where it stands: the shutdown's clock starts now, as after a signal, whatever the
// end's cause. A clock already running keeps its time.
void StartShutdownClockNow();
// The program's own shutdown is over (its engine is gone): the shutdown's clock ends no program
// after this; what is left is the runtime's exit.
void NoteShutdownFinished();
// A termination signal has been received since the watch was installed.
bool TerminationRequested();

// A save is being written: the clocks do not count the time until the matching EndSaveHold. On a
// busy machine the syncs of one save take seconds, and a save cut off by the clock keeps its files
// whole but loses what it saved. Holds nest and may come from any thread.
void BeginSaveHold();
void EndSaveHold();

// A save hold for the life of the object.
class ZSaveHold
{
public:
    ZSaveHold() { BeginSaveHold(); }
    ~ZSaveHold() { EndSaveHold(); }
    ZSaveHold(const ZSaveHold&) = delete;
    ZSaveHold& operator=(const ZSaveHold&) = delete;
};
} // namespace plat
