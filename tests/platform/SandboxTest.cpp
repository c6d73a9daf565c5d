// The decoder sandbox's lanes, through the real server and its workers: a sound job is answered at
// once while a picture job spins to its limit in the other lane; a job that passes its limit on a
// worker that served before runs once, while one that crashes there is tried once more afresh; the
// game closing ends every lane's job; a job past its processor limit on a crowded machine is asked
// again once with a wider limit, so an honest one is answered, while a quiet machine refuses at the
// one limit (the decision a table of waits, and real jobs beside a real crowd); bytes handed as a
// sealed descriptor reach the child as they are, never copied, and a descriptor not sealed is
// refused; bytes handed to be copied are copied once, and not at all once the game closes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

#include "engine/platform/ZSandbox.h"
#include "tests/support/TestFiles.h"

namespace
{
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point started)
{
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// Adds a line to the file at `path`: a job noting that it started.
void NoteStart(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        const ssize_t written = write(fd, "started\n", 8);
        (void)written;
        close(fd);
    }
}

// A job whose request is a mode and the path of a file: it adds a line to the file as it starts,
// then answers at once ('q'), spins ('s') or crashes ('c').
int NotedJob(const uint8_t* request, size_t size, ZSandboxOutput& output)
{
    if (size < 2)
        return 2;
    NoteStart(std::string(reinterpret_cast<const char*>(request) + 1, size - 1));
    if (request[0] == 's')
    {
        volatile uint64_t turns = 0;
        for (;;)
            turns = turns + 1;
    }
    if (request[0] == 'c')
        raise(SIGSEGV);
    output.Reply("done", 4);
    return 0;
}

class SandboxLanes : public testing::Test
{
protected:
    // Runs NotedJob in `mode` noting its starts in `file` of the scratch folder.
    bool RunNoted(char mode, const std::string& file, const SSandboxLimits& limits, ESandboxLane lane,
                  SSandboxResult* result)
    {
        const std::string request = mode + Path(file);
        return sandbox::Run(NotedJob, reinterpret_cast<const uint8_t*>(request.data()), request.size(),
                            limits, result, lane);
    }

    std::string Path(const std::string& file) const { return dir.Path() + "/" + file; }

    // How many times the job noting in `file` started.
    size_t Starts(const std::string& file) const
    {
        const std::string noted = qvtest::ReadWholeFile(Path(file));
        return size_t(std::count(noted.begin(), noted.end(), '\n'));
    }

    // Waits until the job noting in `file` has started; false if it never does.
    bool AwaitStart(const std::string& file) const
    {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (Starts(file) == 0)
        {
            if (Clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    qvtest::TempDir dir{"qv_sandbox_lanes"};
};
} // namespace

// A picture that spins to its processor limit beside a sound's first decode: the sound, in its own
// lane, is answered within half that limit while the picture still spins, and the picture then ends at its
// own limit. In one lane for both, the sound waited the picture's whole limit.
TEST_F(SandboxLanes, ASoundIsAnsweredWhileAPictureSpinsToItsLimit)
{
    const SSandboxLimits pictureLimits = sandbox::ForThisBuild(SSandboxLimits{512ull << 20, 60000, 2000});
    SSandboxResult picture;
    std::atomic<bool> pictureDone{false};
    std::thread loader(
        [&]
        {
            RunNoted('s', "picture.txt", pictureLimits, ESandboxLane::Pictures, &picture);
            pictureDone = true;
        });
    ASSERT_TRUE(AwaitStart("picture.txt"));
    const auto asked = Clock::now();
    SSandboxResult sound;
    const bool answered =
        RunNoted('q', "sound.txt", sandbox::ForThisBuild(SSandboxLimits{}), ESandboxLane::Sounds, &sound);
    const double waited = SecondsSince(asked);
    const bool pictureStillSpun = !pictureDone;
    loader.join();
    std::printf("the sound answered in %.3f s beside a picture limited to %.1f s of processor time\n", waited,
                pictureLimits.processorMilliseconds / 1000.0);
    ASSERT_TRUE(answered) << sound.failure;
    EXPECT_EQ(std::string(sound.reply.begin(), sound.reply.end()), "done");
    EXPECT_TRUE(pictureStillSpun) << "the sound waited for the picture";
    // In one lane the sound waits the picture's whole limit; half of it tells that from a slow answer.
    EXPECT_LT(waited, 0.5 * pictureLimits.processorMilliseconds / 1000.0);
    EXPECT_EQ(picture.failure.rfind("took more than ", 0), 0u) << picture.failure;
    EXPECT_EQ(picture.kind, ESandboxFailure::Verdict);
}

// A worker that served a job before meets one that passes its processor limit, or one that
// crashes. The limit passed is the job's verdict at once: it started once and cost its limit once
// (it was run a second time, with its whole limit, before). A crash there may have been left by the
// earlier file, so the job is run once more in a fresh worker, which crashes too.
TEST_F(SandboxLanes, ALimitPassedOnAUsedWorkerIsAVerdictAtOnce)
{
    const SSandboxLimits limits = sandbox::ForThisBuild(SSandboxLimits{512ull << 20, 60000, 1000});
    struct Case
    {
        char mode;
        std::string failure;
        size_t starts;
    };
    const Case cases[] = {
        {'s', "took more than ", 1},
        {'c', "crashed (signal 11)", 2},
    };
    for (const ESandboxLane lane : {ESandboxLane::Pictures, ESandboxLane::Sounds})
        for (const Case& c : cases)
        {
            const std::string tag = std::string(1, c.mode) + std::to_string(int(lane));
            SCOPED_TRACE(tag);
            SSandboxResult warm;
            ASSERT_TRUE(RunNoted('q', "warm" + tag + ".txt", limits, lane, &warm)) << warm.failure;
            const auto started = Clock::now();
            SSandboxResult result;
            EXPECT_FALSE(RunNoted(c.mode, tag + ".txt", limits, lane, &result));
            const double took = SecondsSince(started);
            if (c.mode == 's')
                std::printf("a job past its %.1f s of processor time on a used worker ended after %.2f s\n",
                            limits.processorMilliseconds / 1000.0, took);
            EXPECT_EQ(result.failure.rfind(c.failure, 0), 0u) << result.failure;
            EXPECT_EQ(result.kind, ESandboxFailure::Verdict);
            // A machine crowded by the rest of a suite has the spinning job asked again, wider, and
            // says so.
            const bool askedAgain = result.failure.find("asked again") != std::string::npos;
            EXPECT_EQ(Starts(tag + ".txt"), c.starts + (askedAgain ? 1 : 0)) << result.failure;
        }
}

// The game closing while both lanes spin: both jobs end at once as stopped, which says nothing of
// their requests, and each lane answers its next job.
TEST_F(SandboxLanes, TheGameClosingEndsEveryLanesJob)
{
    const SSandboxLimits limits = sandbox::ForThisBuild(SSandboxLimits{512ull << 20, 600000, 600000});
    SSandboxResult results[2];
    std::thread spinners[2];
    const ESandboxLane lanes[2] = {ESandboxLane::Pictures, ESandboxLane::Sounds};
    for (int i = 0; i < 2; ++i)
        spinners[i] = std::thread(
            [&, i] { RunNoted('s', "spin" + std::to_string(i) + ".txt", limits, lanes[i], &results[i]); });
    const bool started = AwaitStart("spin0.txt") && AwaitStart("spin1.txt");
    sandbox::StopRunningJob();
    for (std::thread& spinner : spinners)
        spinner.join();
    ASSERT_TRUE(started);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].failure, "was stopped as the game closes");
        EXPECT_EQ(results[i].kind, ESandboxFailure::Machinery);
        SSandboxResult next;
        EXPECT_TRUE(RunNoted('q', "next" + std::to_string(i) + ".txt",
                             sandbox::ForThisBuild(SSandboxLimits{}), lanes[i], &next))
            << next.failure;
    }
}

namespace
{
// The calling thread's wait for a processor so far, as the scheduler counts it, in nanoseconds; 0
// where the system does not say.
uint64_t OwnQueuedNs()
{
    char text[128] = {};
    const int fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t got = read(fd, text, sizeof(text) - 1);
    close(fd);
    unsigned long long ran = 0, queued = 0;
    return got > 0 && std::sscanf(text, "%llu %llu", &ran, &queued) == 2 ? queued : 0;
}

uint64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000 + uint64_t(now.tv_nsec);
}

// A job whose request is the processor to run on (4 bytes), the processor time it needs in
// milliseconds (4 bytes; 0: without end) and the path of a file: it adds a line to the file as it
// starts, moves to its processor, and answers once it has spent the time it needs. Its first start
// keeps, in the file's ".wait" beside it, its own wait for a processor and its time on the clock
// since it started (nanoseconds), brought up to date every few milliseconds of its work: what the
// machine was to it when the server ended it.
int CrowdedJob(const uint8_t* request, size_t size, ZSandboxOutput& output)
{
    if (size < 9)
        return 2;
    const auto get32 = [request](size_t at)
    {
        return uint32_t(request[at]) | uint32_t(request[at + 1]) << 8 | uint32_t(request[at + 2]) << 16 |
               uint32_t(request[at + 3]) << 24;
    };
    const std::string path(reinterpret_cast<const char*>(request) + 8, size - 8);
    NoteStart(path);
    const int wait = open((path + ".wait").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const uint64_t queuedBefore = OwnQueuedNs();
    const uint64_t startedNs = MonotonicNs();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(int(get32(0)), &one);
    sched_setaffinity(0, sizeof(one), &one);
    const uint64_t needed = uint64_t(get32(4)) * 1000000;
    for (uint64_t noted = 0;;)
    {
        timespec spent{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
        const uint64_t spentNs = uint64_t(spent.tv_sec) * 1000000000 + uint64_t(spent.tv_nsec);
        if (needed && spentNs >= needed)
            break;
        if (wait >= 0 && spentNs >= noted + 5000000)
        {
            char text[64];
            const int length = std::snprintf(text, sizeof(text), "%20llu %20llu\n",
                                             (unsigned long long)(OwnQueuedNs() - queuedBefore),
                                             (unsigned long long)(MonotonicNs() - startedNs));
            const ssize_t written = pwrite(wait, text, size_t(length), 0);
            (void)written;
            noted = spentNs;
        }
    }
    if (wait >= 0)
        close(wait);
    output.Reply("done", 4);
    return 0;
}

// Threads that spin on one processor while they live: a process moved there waits for it most of
// its time, as on a machine running many times more work than it has processors.
class ZCrowd
{
public:
    ZCrowd(int processor, int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back(
                [this, processor]
                {
                    cpu_set_t one;
                    CPU_ZERO(&one);
                    CPU_SET(processor, &one);
                    sched_setaffinity(0, sizeof(one), &one);
                    volatile uint64_t turns = 0;
                    while (!m_done.load(std::memory_order_relaxed))
                        turns = turns + 1;
                });
    }
    ~ZCrowd()
    {
        m_done = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::vector<std::thread> m_threads;
};
} // namespace

// The decision at a processor limit passed, from the child's wait for a processor against its time on
// the clock: a quiet machine refuses at the one limit (a tick the scheduler counts as waiting, or a
// fifth of the time, is no crowd), a child that waited a quarter of its time or more is asked again
// wider, and one asked again already is refused whatever the machine.
TEST(SandboxCrowdedDecision, AQuietMachineRefusesAtOneLimitAndACrowdedOneAsksAgainOnce)
{
    using Passed = ESandboxLimitPassed;
    struct Case
    {
        const char* name;
        uint64_t queuedMs;
        uint64_t onClockMs;
        bool widened;
        Passed expected;
    };
    const Case cases[] = {
        {"quiet", 0, 400, false, Passed::Refused},
        {"quiet, a system that does not say", 0, 0, false, Passed::Refused},
        {"quiet, one tick counted as a wait", 4, 410, false, Passed::Refused},
        {"a fifth of its time waiting", 100, 500, false, Passed::Refused},
        {"just under a quarter", 99, 400, false, Passed::Refused},
        {"a quarter", 100, 400, false, Passed::AskedAgainWider},
        {"three quarters (three threads on its processor)", 1200, 1600, false, Passed::AskedAgainWider},
        {"waiting all its time", 2000, 2000, false, Passed::AskedAgainWider},
        {"crowded, asked again already", 1200, 1600, true, Passed::Refused},
        {"quiet, asked again already", 0, 800, true, Passed::Refused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sandbox::AtProcessorLimit(c.queuedMs, c.onClockMs, c.widened), c.expected) << c.name;
}

// A picture's decode that passes its processor limit while it waits for a processor three quarters
// of its time (three threads spin on its processor) is asked again once with the limit widened:
// one that needs half as much again as its limit is answered, where it was refused as the file's
// verdict; one that spins is refused after the wider limit, having cost 1 + kWidenedLimitFactor
// limits at most. The spinning one on a machine with room is judged by what the machine was to it:
// the job keeps its own wait for a processor, and where that was well under the quarter it is
// refused at its limit once, where it was well over (the rest of a suite crowding the machine) it
// is asked again and says so; between the two either answer stands.
TEST_F(SandboxLanes, AProcessorLimitPassedOnACrowdedMachineIsAskedAgainWider)
{
    const SSandboxLimits limits = sandbox::ForThisBuild(SSandboxLimits{512ull << 20, 600000, 400});
    const int processor = int(std::thread::hardware_concurrency()) - 1;
    struct Row
    {
        const char* name;
        bool crowded;
        uint32_t neededMilliseconds; // 0: spins without end
        bool answered;
    };
    const Row rows[] = {
        {"crowded, needing half as much again as its limit", true, limits.processorMilliseconds * 3 / 2,
         true},
        {"crowded, spinning", true, 0, false},
        {"with room, spinning", false, 0, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::string file = std::string(row.crowded ? "crowded" : "room") + std::to_string(row.answered);
        std::string request(8, '\0');
        for (int i = 0; i < 4; ++i)
        {
            request[size_t(i)] = char(uint8_t(uint32_t(processor) >> (8 * i)));
            request[size_t(4 + i)] = char(uint8_t(row.neededMilliseconds >> (8 * i)));
        }
        request += Path(file);
        SSandboxResult result;
        const auto started = Clock::now();
        bool answered = false;
        {
            std::optional<ZCrowd> crowd;
            if (row.crowded)
                crowd.emplace(processor, 3);
            answered = sandbox::Run(CrowdedJob, reinterpret_cast<const uint8_t*>(request.data()),
                                    request.size(), limits, &result, ESandboxLane::Pictures);
        }
        // What the machine was to the job's first start, as it kept it.
        unsigned long long queuedNs = 0, onClockNs = 0;
        const bool kept = std::sscanf(qvtest::ReadWholeFile(Path(file + ".wait")).c_str(), "%llu %llu",
                                      &queuedNs, &onClockNs) == 2 &&
                          onClockNs > 0;
        std::printf("%s: %s after %.2f s, %zu start(s), the first waiting %.0f of %.0f ms%s%s\n", row.name,
                    answered ? "answered" : "refused", SecondsSince(started), Starts(file), queuedNs / 1e6,
                    onClockNs / 1e6, answered ? "" : ": ", result.failure.c_str());
        ASSERT_TRUE(kept) << "the job kept no wait";
        const bool quiet = queuedNs * 8 < onClockNs;
        const bool crowded = queuedNs * 2 >= onClockNs;
        // The crowd crowds: the job's first start waited for its processor more than half its time.
        if (row.crowded)
        {
            EXPECT_TRUE(crowded) << queuedNs / 1e6 << " of " << onClockNs / 1e6 << " ms";
        }
        const bool askedAgain = result.failure.find("asked again") != std::string::npos;
        if (row.answered)
        {
            EXPECT_TRUE(answered) << result.failure;
            EXPECT_EQ(std::string(result.reply.begin(), result.reply.end()), "done");
            EXPECT_EQ(Starts(file), 2u);
            continue;
        }
        EXPECT_FALSE(answered);
        EXPECT_EQ(result.failure.rfind("took more than ", 0), 0u) << result.failure;
        EXPECT_EQ(result.kind, ESandboxFailure::Verdict);
        EXPECT_EQ(Starts(file), askedAgain ? 2u : 1u) << result.failure;
        if (crowded)
            EXPECT_TRUE(askedAgain) << result.failure;
        else if (quiet)
            EXPECT_FALSE(askedAgain) << "a quiet machine (the job waited " << queuedNs / 1e6 << " of "
                                     << onClockNs / 1e6 << " ms) asked again: " << result.failure;
        else
            std::printf("%s: neither quiet nor crowded to the job; either answer stands\n", row.name);
    }
}

namespace
{
// A job on a sealed track: answers with its parameters, the sum of the track's bytes (8 bytes,
// little-endian) and the name of the descriptor it found among its own.
int SharedJob(const uint8_t* parameters, size_t parametersSize, const uint8_t* data, size_t dataSize,
              ZSandboxOutput& output)
{
    std::string reply(reinterpret_cast<const char*>(parameters), parametersSize);
    uint64_t sum = 0;
    for (size_t i = 0; i < dataSize; ++i)
        sum += data[i];
    for (int i = 0; i < 8; ++i)
        reply += char(uint8_t(sum >> (8 * i)));
    for (int fd = 0; fd < 64; ++fd)
    {
        char path[64], target[256] = {};
        std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
        if (readlink(path, target, sizeof(target) - 1) > 0 && std::strncmp(target, "/memfd:", 7) == 0)
            reply += std::string("|") + target;
    }
    output.Reply(reply.data(), reply.size());
    return 0;
}

// SharedJob's answer says it was handed `parameters` and bytes summing to `sum`, and held only the
// memfds `memfds` names.
void ExpectSharedReply(const SSandboxResult& result, const std::string& parameters, uint64_t sum,
                       const std::string& memfds)
{
    const std::string reply(result.reply.begin(), result.reply.end());
    ASSERT_GE(reply.size(), parameters.size() + 8);
    EXPECT_EQ(reply.substr(0, parameters.size()), parameters);
    uint64_t got = 0;
    for (int i = 7; i >= 0; --i)
        got = got << 8 | uint8_t(reply[parameters.size() + size_t(i)]);
    EXPECT_EQ(got, sum);
    EXPECT_EQ(reply.substr(parameters.size() + 8), memfds);
}

// A memfd named `name` holding `bytes` bytes of (i * 7) & 0xff, with `seals` added.
int Track(const char* name, size_t bytes, int seals)
{
    const int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    std::string data(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        data[i] = char(uint8_t(i * 7));
    if (fd < 0 || write(fd, data.data(), bytes) != ssize_t(bytes) ||
        (seals && fcntl(fd, F_ADD_SEALS, seals) != 0))
        return -1;
    return fd;
}
} // namespace

// A track handed over once as a sealed memfd and decoded in parts: every job of it reads the
// caller's own descriptor with its own parameters, the caller keeps the descriptor; descriptors
// whose bytes may still change, and parameters past their bound, are refused before any child.
TEST(SandboxSharedBytes, ASealedTrackReachesEveryJobAsItIs)
{
    constexpr size_t kBytes = 3 << 20;
    uint64_t want = 0;
    for (size_t i = 0; i < kBytes; ++i)
        want += uint8_t(i * 7);
    const int track = Track("qv-track", kBytes, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
    ASSERT_GE(track, 0);
    for (const std::string& parameters : {std::string("segment 0"), std::string("segment 1")})
    {
        SSandboxResult result;
        ASSERT_TRUE(sandbox::Run(SharedJob, track, reinterpret_cast<const uint8_t*>(parameters.data()),
                                 parameters.size(), sandbox::ForThisBuild(SSandboxLimits{}), &result,
                                 ESandboxLane::Sounds))
            << result.failure;
        // The child holds the caller's descriptor, and no copy of its bytes.
        ExpectSharedReply(result, parameters, want, "|/memfd:qv-track (deleted)");
    }
    EXPECT_EQ(fcntl(track, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "the caller's descriptor stays open";

    const int loose = Track("qv-loose", 4096, 0);
    const int growable = Track("qv-growable", 4096, F_SEAL_SHRINK | F_SEAL_WRITE);
    int pipeEnds[2] = {-1, -1};
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const std::string longParameters(sandbox::kMaxParameterBytes + 1, 'p');
    struct Case
    {
        const char* name;
        int fd;
        size_t parametersSize;
        std::string failure;
    };
    const Case cases[] = {
        {"not sealed", loose, 4, "was handed bytes that are not sealed"},
        {"may grow", growable, 4, "was handed bytes that are not sealed"},
        {"a pipe", pipeEnds[0], 4, "was handed bytes that are not sealed"},
        {"no descriptor", -1, 4, "was handed bytes that are not sealed"},
        {"long parameters", track, longParameters.size(),
         "was handed " + std::to_string(longParameters.size()) + " bytes of parameters"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SSandboxResult result;
        EXPECT_FALSE(sandbox::Run(SharedJob, c.fd, reinterpret_cast<const uint8_t*>(longParameters.data()),
                                  c.parametersSize, sandbox::ForThisBuild(SSandboxLimits{}), &result));
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.kind, ESandboxFailure::Verdict);
    }
    for (const int fd : {track, loose, growable, pipeEnds[0], pipeEnds[1]})
        close(fd);
}

// Bytes handed to be copied (a picture's file) reach the job whole, in one sealed descriptor, with
// the job's own parameters; once the game has begun closing since the caller last looked, nothing
// is copied or run and the failure says nothing of the bytes.
TEST(SandboxSharedBytes, BytesHandedToBeCopiedReachTheJobUnlessTheGameCloses)
{
    constexpr size_t kBytes = (5 << 20) + 123;
    std::vector<uint8_t> data(kBytes);
    uint64_t want = 0;
    for (size_t i = 0; i < kBytes; ++i)
        want += data[i] = uint8_t(i * 7);
    const std::string parameters = "head";
    const auto run = [&](uint64_t stopsSeen, SSandboxResult* result)
    {
        return sandbox::RunOnCopy(
            SharedJob, reinterpret_cast<const uint8_t*>(parameters.data()), parameters.size(), data.data(),
            data.size(), sandbox::ForThisBuild(SSandboxLimits{}), result, ESandboxLane::Pictures, stopsSeen);
    };
    SSandboxResult result;
    ASSERT_TRUE(run(sandbox::StopsSoFar(), &result)) << result.failure;
    ExpectSharedReply(result, parameters, want, "|/memfd:sandbox-request (deleted)");

    const uint64_t seen = sandbox::StopsSoFar();
    sandbox::StopRunningJob();
    SSandboxResult stopped;
    EXPECT_FALSE(run(seen, &stopped));
    EXPECT_EQ(stopped.failure, "was stopped as the game closes");
    EXPECT_EQ(stopped.kind, ESandboxFailure::Machinery);
    SSandboxResult next;
    EXPECT_TRUE(run(sandbox::StopsSoFar(), &next)) << next.failure;
}
