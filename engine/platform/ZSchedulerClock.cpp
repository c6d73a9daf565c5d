// Reads a thread's scheduler counts from /proc and adds the wait the scheduler has not counted yet.
#include "engine/platform/ZSchedulerClock.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat
{
namespace
{
// The file's first bytes, NUL-ended; false when it cannot be read.
bool ReadSmall(const char* path, char* text, size_t size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t got = read(fd, text, size - 1);
    close(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    return true;
}
} // namespace

SchedulerCounts ReadSchedulerCounts(pid_t pid, pid_t tid)
{
    SchedulerCounts counts;
    char path[64];
    char text[1024];
    std::snprintf(path, sizeof(path), "/proc/%d/task/%d/schedstat", int(pid), int(tid));
    unsigned long long ran = 0, queued = 0;
    if (!ReadSmall(path, text, sizeof(text)) || std::sscanf(text, "%llu %llu", &ran, &queued) != 2)
        return counts;
    counts.readable = true;
    counts.ranNs = ran;
    counts.queuedNs = queued;
    std::snprintf(path, sizeof(path), "/proc/%d/task/%d/stat", int(pid), int(tid));
    // The state follows the name in parentheses, which may itself hold any character.
    if (ReadSmall(path, text, sizeof(text)))
        if (const char* close = std::strrchr(text, ')'); close && close[1] == ' ')
            counts.runnable = close[2] == 'R';
    return counts;
}

ZSchedulerClock::ZSchedulerClock(pid_t pid, pid_t tid, uint64_t nowNs)
    : m_pid(pid), m_tid(tid), m_start(ReadSchedulerCounts(pid, tid)), m_last(m_start), m_seenAtNs(nowNs)
{
}

ZSchedulerClock ZSchedulerClock::SinceItsStart(pid_t pid, pid_t tid, uint64_t nowNs)
{
    ZSchedulerClock clock(pid, tid, nowNs);
    const bool readable = clock.m_start.readable;
    clock.m_start = SchedulerCounts();
    clock.m_start.readable = readable;
    return clock;
}

uint64_t ZSchedulerClock::Look(uint64_t nowNs)
{
    if (!m_start.readable)
        return 0;
    const SchedulerCounts counts = ReadSchedulerCounts(m_pid, m_tid);
    if (!counts.readable)
        return 0; // the thread is gone: what was counted stands
    // A wait under way began after the last look that saw the thread run, or not ready to run.
    if (counts.ranNs != m_last.ranNs || counts.queuedNs != m_last.queuedNs || !m_last.runnable)
        m_seenAtNs = nowNs;
    m_last = counts;
    return counts.runnable && nowNs > m_seenAtNs ? nowNs - m_seenAtNs : 0;
}

uint64_t ZSchedulerClock::QueuedNs(uint64_t nowNs)
{
    const uint64_t underWay = Look(nowNs);
    const uint64_t counted = m_last.queuedNs > m_start.queuedNs ? m_last.queuedNs - m_start.queuedNs : 0;
    return counted + underWay;
}

uint64_t ZSchedulerClock::RunnableNs(uint64_t nowNs)
{
    const uint64_t underWay = Look(nowNs);
    const uint64_t counted = m_last.ranNs + m_last.queuedNs - m_start.ranNs - m_start.queuedNs;
    return counted + underWay;
}

ZProcessSchedulerClock::ZProcessSchedulerClock(pid_t pid, uint64_t nowNs) : m_pid(pid), m_lookedAtNs(nowNs)
{
    (void)FindThreads(nowNs, false);
}

size_t ZProcessSchedulerClock::FindThreads(uint64_t nowNs, bool sinceTheirStart)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/task", int(m_pid));
    DIR* dir = opendir(path);
    if (!dir)
        return m_threads.size(); // the system does not say: the clocks there are keep what they counted
    std::vector<pid_t> found;
    while (const dirent* entry = readdir(dir))
    {
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        if (tid > 0 && end && *end == '\0')
            found.push_back(pid_t(tid));
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    // A thread gone keeps what it added; its clock goes, lest a new thread given its number be
    // measured against the old one's counts.
    m_threads.erase(std::remove_if(m_threads.begin(), m_threads.end(),
                                   [&](const Thread& thread)
                                   { return !std::binary_search(found.begin(), found.end(), thread.tid); }),
                    m_threads.end());
    const size_t known = m_threads.size();
    for (const pid_t tid : found)
        if (std::none_of(m_threads.begin(), m_threads.end(),
                         [tid](const Thread& thread) { return thread.tid == tid; }))
            m_threads.push_back(Thread{tid,
                                       sinceTheirStart ? ZSchedulerClock::SinceItsStart(m_pid, tid, nowNs)
                                                       : ZSchedulerClock(m_pid, tid, nowNs),
                                       0});
    return known;
}

uint64_t ZProcessSchedulerClock::CrowdedNs(uint64_t nowNs)
{
    // Each thread is read before the list is brought up to date, so that the last wait of one that
    // ends now is still counted; the threads found new are read after, their wait since they began
    // belonging to this span. A wait still under way may be counted a little short or long until
    // the scheduler counts it: only what goes past the most counted before is new.
    uint64_t longest = 0;
    const auto count = [&longest, nowNs](Thread& thread)
    {
        const uint64_t queued = thread.clock.QueuedNs(nowNs);
        if (queued > thread.queuedNs)
        {
            longest = std::max(longest, queued - thread.queuedNs);
            thread.queuedNs = queued;
        }
    };
    std::for_each(m_threads.begin(), m_threads.end(), count);
    const size_t known = FindThreads(nowNs, true);
    std::for_each(m_threads.begin() + std::ptrdiff_t(known), m_threads.end(), count);
    m_crowdedNs += std::min(longest, nowNs > m_lookedAtNs ? nowNs - m_lookedAtNs : 0);
    m_lookedAtNs = std::max(m_lookedAtNs, nowNs);
    return m_crowdedNs;
}
} // namespace plat
