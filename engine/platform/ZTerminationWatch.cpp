// The termination signals turned into the main loop's quit message, with a watcher that ends the
// program when the loop or the shutdown after it does not finish in time, the saves' time aside.
#include "engine/platform/ZTerminationWatch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "engine/platform/ZPlatformMessage.h"
#include "engine/platform/ZSchedulerClock.h"
#include "engine/platform/ZSingleInstanceLock.h"

namespace plat
{
namespace
{
// The exit code of a program ended by SIGTERM.
constexpr int kTerminatedCode = 128 + SIGTERM;

std::atomic<bool> g_installed{false};
std::atomic<bool> g_requested{false};
std::atomic<bool> g_shutdownFinished{false};
// The shutdown's clock runs (one per process).
std::atomic<bool> g_clockStarted{false};
int g_wakePipe[2] = {-1, -1};

using Clock = std::chrono::steady_clock;

// The most the time the program's threads wait for a processor may add to either clock: a loop
// stuck in work of its own on a crowded machine still ends.
constexpr double kQueuedBoundSeconds = 20.0;

struct WatchState
{
    std::mutex lock;
    std::condition_variable changed;
    bool loopEnded = false;
    TerminationTimes times;
    // The saves being written now, since when one has been, and the time they took before.
    int saving = 0;
    Clock::time_point savingSince;
    Clock::duration savedBefore{};
};

WatchState& State()
{
    static WatchState* state = new WatchState(); // lives until the process ends
    return *state;
}

extern "C" void OnTerminationSignal(int signal)
{
    (void)signal;
    // Only what is safe in a signal handler: a flag and one byte down the pipe.
    const int saved = errno;
    g_requested.store(true);
    if (g_wakePipe[1] >= 0)
    {
        const char byte = 1;
        ssize_t written = write(g_wakePipe[1], &byte, 1);
        (void)written;
    }
    errno = saved;
}

// The time spent writing saves since the watch was made, up to `now` (the lock held).
Clock::duration TimeSaving(const WatchState& state, Clock::time_point now)
{
    return state.savedBefore + (state.saving > 0 ? now - state.savingSince : Clock::duration{});
}

// Nanoseconds on the watch's clock, for the scheduler's counts.
uint64_t ClockNs(Clock::time_point when)
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count());
}

// Waits, the lock held, until `done` answers true or `seconds` have passed that no save was being
// written in and no thread of the program was waiting for a processor: on a machine running many
// programs a loop that takes its quit message at once may still be given no processor for seconds,
// or sleep on threads of its own that are given none (the driver's raster threads, the shader
// cache's writer). Each of those times counts again past its bound. True when `done` came first.
template <class Done>
bool WaitUnlessSaving(std::unique_lock<std::mutex>& guard, WatchState& state, double seconds, Done done)
{
    const Clock::time_point start = Clock::now();
    const Clock::duration savedAtStart = TimeSaving(state, start);
    // The time some thread of the program waited for a processor; none where the system does not say.
    ZProcessSchedulerClock queue(getpid(), ClockNs(start));
    const auto bound = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(state.times.saveHoldSeconds));
    const auto queuedBound =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kQueuedBoundSeconds));
    const auto own = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // How often the scheduler's counts are read again while waiting.
    const auto step = std::chrono::milliseconds(100);
    for (;;)
    {
        if (done())
            return true;
        const Clock::time_point now = Clock::now();
        const Clock::duration held = std::min(TimeSaving(state, now) - savedAtStart, bound);
        if (state.saving > 0 && held < bound)
        {
            // The deadline moves on with the save: wait for its end (or the bound's).
            state.changed.wait_until(guard, now + (bound - held));
            continue;
        }
        const auto queuedNs = std::chrono::nanoseconds(queue.CrowdedNs(ClockNs(now)));
        const Clock::duration queued =
            std::min(Clock::duration(std::chrono::duration_cast<Clock::duration>(queuedNs)), queuedBound);
        const Clock::time_point deadline = start + own + held + queued;
        if (now >= deadline)
            return done();
        state.changed.wait_until(guard, std::min(deadline, now + step));
    }
}

// Waits (at most `seconds`, the saves' time aside) for the main loop to end; true when it did.
bool WaitForLoopEnd(WatchState& state, double seconds)
{
    std::unique_lock<std::mutex> guard(state.lock);
    return WaitUnlessSaving(guard, state, seconds, [&] { return state.loopEnded; });
}

void Watch()
{
    WatchState& state = State();
    for (;;)
    {
        char byte = 0;
        const ssize_t got = read(g_wakePipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        if (!g_requested.load())
            continue;
        break;
    }
    // A start from now on finds a game saving its way out, not one that is running.
    ZSingleInstanceLock::MarkClosing();
    PostQuitMessage(0);
    if (!WaitForLoopEnd(state, state.times.graceSeconds))
    {
        std::fprintf(stderr, "Termination: the main loop did not stop within %.1f s; ending now\n",
                     state.times.graceSeconds);
        std::fflush(stderr);
        _exit(kTerminatedCode);
    }
    // The loop ended: NoteMainLoopEnded's own watcher keeps the shutdown's time.
}

void StartShutdownClock(double seconds)
{
    if (g_clockStarted.exchange(true))
        return;
    // A machine out of threads leaves the shutdown without its clock: the close goes on unwatched
    // rather than the exception ending the game after its save.
    try
    {
        std::thread(
            [seconds]
            {
                WatchState& state = State();
                {
                    std::unique_lock<std::mutex> guard(state.lock);
                    if (WaitUnlessSaving(guard, state, seconds, [] { return g_shutdownFinished.load(); }))
                        return;
                }
                std::fprintf(stderr, "Termination: the shutdown did not finish within %.1f s; ending now\n",
                             seconds);
                std::fflush(stderr);
                _exit(kTerminatedCode);
            })
            .detach();
    }
    catch (const std::system_error& error)
    {
        std::fprintf(stderr, "Termination: the shutdown's clock could not be started: %s\n", error.what());
    }
}
} // namespace

void InstallTerminationWatch(const TerminationTimes& times)
{
    if (g_installed.exchange(true))
        return;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        State().times = times;
    }
    if (pipe(g_wakePipe) != 0)
    {
        g_wakePipe[0] = g_wakePipe[1] = -1;
        return;
    }
    try
    {
        std::thread(Watch).detach();
    }
    catch (const std::system_error& error)
    {
        // Without its watcher a signal still ends the game as the system's default does; the game
        // starts all the same.
        std::fprintf(stderr, "Termination: the watch could not be started: %s\n", error.what());
        g_installed.store(false);
        return;
    }
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void SetShutdownSeconds(double seconds)
{
    std::lock_guard<std::mutex> guard(State().lock);
    State().times.shutdownSeconds = seconds;
}

void NoteMainLoopEnded()
{
    if (!g_installed.load())
        return;
    WatchState& state = State();
    double seconds = 0.0;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.loopEnded)
            return;
        state.loopEnded = true;
        seconds = state.times.shutdownSeconds;
    }
    state.changed.notify_all();
    // A game closed by its player takes the time its shutdown takes; one asked to end by a signal
    // must go within the shutdown's time.
    if (g_requested.load())
        StartShutdownClock(seconds);
}

void StartShutdownClockNow()
{
    if (!g_installed.load())
        return;
    double seconds = 0.0;
    {
        std::lock_guard<std::mutex> guard(State().lock);
        seconds = State().times.shutdownSeconds;
    }
    StartShutdownClock(seconds);
}

void NoteShutdownFinished()
{
    {
        std::lock_guard<std::mutex> guard(State().lock);
        g_shutdownFinished.store(true);
    }
    State().changed.notify_all();
}

bool TerminationRequested()
{
    return g_requested.load();
}

void BeginSaveHold()
{
    WatchState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.saving++ == 0)
        state.savingSince = Clock::now();
}

void EndSaveHold()
{
    WatchState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.saving <= 0)
            return;
        if (--state.saving == 0)
            state.savedBefore += Clock::now() - state.savingSince;
    }
    state.changed.notify_all();
}
} // namespace plat
