/*
 * Supplies the engine's millisecond tick through a replaceable atomic function pointer, and lets
 * the calling thread sleep or yield.
 */
#include "engine/platform/ZPlatformTime.h"

#include <atomic>
#include <sched.h>
#include <time.h>

namespace plat
{
namespace
{
uint32_t MonotonicTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    // Keeping the low 32 bits makes the count wrap about every 49.7 days.
    return uint32_t(ms);
}

std::atomic<TickSource>& Source()
{
    static std::atomic<TickSource> source{&MonotonicTicks};
    return source;
}
} // namespace

uint32_t GetTickCount()
{
    return Source().load()();
}

void SetTickSource(TickSource source)
{
    Source().store(source ? source : &MonotonicTicks);
}

void Sleep(uint32_t milliseconds)
{
    if (milliseconds == 0)
    {
        Yield();
        return;
    }
    timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    // A signal ends nanosleep early and the time left is written back to ts, so the loop sleeps
    // only the rest.
    while (nanosleep(&ts, &ts) != 0)
    {
    }
}

void Yield()
{
    sched_yield();
}
} // namespace plat
