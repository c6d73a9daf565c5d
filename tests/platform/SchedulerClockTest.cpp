// The clock of a whole process's wait for a processor: a thread that begins after the clock starts,
// and is crowded out by another process before the next look, has all of that wait counted, since
// a thread asleep on it (a helper holding a lock it wants) is held as long.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/platform/ZSchedulerClock.h"

namespace
{
using Clock = std::chrono::steady_clock;

uint64_t NowNs()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

void Spin(std::chrono::milliseconds length)
{
    const auto end = Clock::now() + length;
    while (Clock::now() < end)
    {
    }
}

bool PinTo(int processor)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

TEST(ProcessSchedulerClock, AThreadBegunAfterTheStartHasItsWholeWaitCounted)
{
    if (!plat::ReadSchedulerCounts(getpid(), getpid()).readable)
        GTEST_SKIP() << "the system does not say how long a thread waits for a processor";
    // Another process spins on processor 0 for the whole case; the new thread is pinned beside it,
    // so that it waits for about half its time there; this thread sleeps and never waits.
    const pid_t hog = fork();
    ASSERT_GE(hog, 0);
    if (hog == 0)
    {
        PinTo(0);
        // A loop with no effect may be taken away by the compiler; the volatile keeps it spinning.
        volatile unsigned long spins = 0;
        for (;;)
            spins = spins + 1;
    }
    plat::ZProcessSchedulerClock clock(getpid(), NowNs());
    std::mutex mutex;
    std::condition_variable looked;
    bool done = false;
    std::atomic<bool> pinned{false};
    std::thread crowded(
        [&]
        {
            pinned = PinTo(0);
            Spin(std::chrono::milliseconds(400));
            // Alive until the look, which finds it for the first time.
            std::unique_lock<std::mutex> lock(mutex);
            looked.wait(lock, [&] { return done; });
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const uint64_t crowdedNs = clock.CrowdedNs(NowNs());
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    looked.notify_all();
    crowded.join();
    kill(hog, SIGKILL);
    waitpid(hog, nullptr, 0);
    ASSERT_TRUE(pinned);
    // Sharing one processor with the spinning process, the thread waited for about half of its
    // 400 ms; a clock that counted it only from the look that found it would say none.
    EXPECT_GT(crowdedNs, 100'000'000u) << crowdedNs / 1e6 << " ms";
}
} // namespace
