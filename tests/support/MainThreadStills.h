#pragma once
// How long the real game's window stood still, read from outside through its main thread: each frame
// it draws sends the display its picture, so a time in which that thread neither reads nor writes is
// a time no new frame came (the loader's, the music's and the decoders' work is on other threads and
// processes). What a crowded machine does is left out: the time in which some thread of the game was
// ready to run but given no processor (the scheduler's own count, with a wait still under way) is
// taken off each still. Any thread's, not the main thread's alone: a frame waits on the GL driver's
// raster threads, which a crowded machine leaves without a processor as long as it likes. A main
// thread held by another thread of the game at work (a decode in its way) still stands still.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "engine/platform/ZSchedulerClock.h"
#include "tests/support/GameProcess.h"

namespace qvtest
{
// The most a window may stand still while the game works on something slow or hostile: a frame takes
// milliseconds, and this leaves room for a machine busy many times over.
constexpr double kLongestStillSeconds = 2.0;

// The longest still of one game's main thread, from `start` (the game's start) on, and when it began.
// Look is called every few milliseconds while the game is watched: a still is the time between two
// looks that saw its reads and writes change, less the time it waited for a processor meanwhile.
class MainThreadStills
{
public:
    MainThreadStills(pid_t pid, std::chrono::steady_clock::time_point start)
        : m_pid(pid), m_start(start), m_crowd(pid, NowNs())
    {
    }

    void Look()
    {
        const long long io = MainThreadIoBytes(m_pid);
        const double now = Since();
        // Every few looks, so that a wait for a processor under way is seen as it goes on, and at
        // every change; reading every thread's counts at every look would load the machine itself.
        const bool changed = io != m_lastIo && io >= 0;
        if (changed || now - m_crowdLookedAt >= kCrowdLookSeconds)
            m_queued = Queued(), m_crowdLookedAt = now;
        const double queued = m_queued;
        if (!changed)
            return;
        Count(now, queued);
        m_lastIo = io;
        m_lastChange = now;
        m_queuedAtChange = queued;
    }

    // Counts the still under way when the watch stops, as far as it has gone: a game that stopped
    // drawing for good has its longest still there. Nothing is counted of a game already gone.
    void End()
    {
        if (!ProcessGone(m_pid))
            Count(Since(), Queued());
    }

    // Seconds; -1 before two looks have seen the thread's reads and writes change.
    double Longest() const { return m_longest; }
    // Seconds from the start to where the longest still began; -1 while there is none.
    double At() const { return m_at; }

private:
    static uint64_t NowNs()
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    }

    // The time since the watch began in which some thread of the game waited for a processor, in
    // seconds.
    double Queued() { return double(m_crowd.CrowdedNs(NowNs())) / 1e9; }

    double Since() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

    // The still from the last change to `now`, with the thread's time waiting for a processor at
    // `queued`.
    void Count(double now, double queued)
    {
        if (m_lastChange < 0)
            return;
        const double still = now - m_lastChange - std::max(0.0, queued - m_queuedAtChange);
        if (still > m_longest)
            m_longest = still, m_at = m_lastChange;
    }

    pid_t m_pid;
    std::chrono::steady_clock::time_point m_start;
    static constexpr double kCrowdLookSeconds = 0.02;

    plat::ZProcessSchedulerClock m_crowd;
    double m_queued = 0;
    double m_crowdLookedAt = -1;
    long long m_lastIo = -1;
    double m_lastChange = -1;
    double m_queuedAtChange = 0;
    double m_longest = -1;
    double m_at = -1;
};
} // namespace qvtest
