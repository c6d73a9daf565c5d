#pragma once
// A thread's time on a processor and ready to run but waiting for one, as the scheduler counts it,
// with the wait still under way added: the scheduler adds a wait to its count only when the thread
// is given a processor again, and a thread crowded out on a busy machine may wait seconds for that.
// One thread's clock reads /proc without allocating, so a process that may not allocate (a forked
// server) can use it; the clock over a whole process keeps one of those for each of its threads.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat
{
// What /proc says of one thread now; `readable` false where the system does not say.
struct SchedulerCounts
{
    bool readable = false;
    uint64_t ranNs = 0;
    uint64_t queuedNs = 0;
    bool runnable = false; // running or ready to run
};

// Thread `tid` of process `pid`; pass the process id twice for its main thread.
SchedulerCounts ReadSchedulerCounts(pid_t pid, pid_t tid);

// Counts a thread's time from a start, looked at every so often on a steady clock of the caller's.
// A wait under way counts from the last look that saw the thread run (or be given a processor), for
// as long as every look since found it ready to run; a look between two of the scheduler's updates
// of a running thread may count up to one of its ticks as waiting, which is all it can tell.
class ZSchedulerClock
{
public:
    ZSchedulerClock(pid_t pid, pid_t tid, uint64_t nowNs);
    // A clock of a thread known to have begun since some moment of the caller's: its whole time,
    // which the scheduler counts from the thread's start, is counted.
    static ZSchedulerClock SinceItsStart(pid_t pid, pid_t tid, uint64_t nowNs);

    // False where the system does not say; every time below is then 0.
    bool Readable() const { return m_start.readable; }
    // The thread's time waiting for a processor since the start, up to `nowNs`.
    uint64_t QueuedNs(uint64_t nowNs);
    // Its time running or waiting for a processor since the start, up to `nowNs`.
    uint64_t RunnableNs(uint64_t nowNs);

private:
    // The time waited since the last change seen, when the thread has been ready all along.
    uint64_t Look(uint64_t nowNs);

    pid_t m_pid;
    pid_t m_tid;
    SchedulerCounts m_start;
    SchedulerCounts m_last;
    uint64_t m_seenAtNs;
};

// The time since the start in which some thread of a process was waiting for a processor. A thread
// asleep on another of its process (a frame on the driver's raster threads, a page fault behind the
// shader cache's writer) waits as long as that one is crowded out, and its own count says nothing
// of it; a wait on one thread and then on another counts as both. Looked at every so often, each
// span between two looks counts up to the longest wait of one thread within it, so that waits of
// threads side by side are not counted twice. A thread first found by a later look began after the
// look before it, so all of its wait counts in that span: a helper that holds a lock the main thread
// wants while it waits for a processor (the allocator's, say) holds the main thread that long.
class ZProcessSchedulerClock
{
public:
    ZProcessSchedulerClock(pid_t pid, uint64_t nowNs);

    // The time since the start, up to `nowNs`, in which some thread waited for a processor.
    uint64_t CrowdedNs(uint64_t nowNs);

private:
    struct Thread
    {
        pid_t tid;
        ZSchedulerClock clock;
        uint64_t queuedNs; // the most of its wait counted so far
    };
    // Makes a clock for each thread that has none and drops those of threads that are gone; after
    // the first look a new thread is counted from its start. Returns the number of threads known
    // before, the new ones following them.
    size_t FindThreads(uint64_t nowNs, bool sinceTheirStart);

    pid_t m_pid;
    std::vector<Thread> m_threads;
    uint64_t m_lookedAtNs;
    uint64_t m_crowdedNs = 0;
};
} // namespace plat
