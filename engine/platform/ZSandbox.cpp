// The sandbox's server, its children and the game's end of the line to them: requests and answers
// go through a packet socket, the bytes of both through shared memory (memfd), never a pipe.

// Sections:
//   Messages
//   The child
//   The server
//   The game's end
#include "engine/platform/ZSandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define QV_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define QV_UNDER_VALGRIND() false
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define __SANITIZE_ADDRESS__ 1
#endif
#if __has_feature(thread_sanitizer) && !defined(__SANITIZE_THREAD__)
#define __SANITIZE_THREAD__ 1
#endif
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/platform/ZSchedulerClock.h"

SSandboxResult::~SSandboxResult()
{
    if (block)
        munmap(const_cast<uint8_t*>(block), blockSize);
}

namespace
{
// ---------------------------------------------------------------------------------------------
// Messages

// A message's fixed fields, in order, each 8 bytes little-endian. A request: its job, its form
// (kBytesForm: the job's request is the descriptor's bytes; kSharedForm: the job's parameters
// follow the fields, its data is the caller's sealed descriptor), the descriptor's size, the memory
// limit, the time limit, the processor time limit, the fault and the parameters' size. An answer:
// its kind, its code, the block's size, the reply's size and a spare field, the reply's bytes
// after them.
constexpr size_t kHeadBytes = 5 * 8;
constexpr size_t kMaxMessage = kHeadBytes + sandbox::kMaxReplyBytes;
constexpr size_t kRequestHeadBytes = 8 * 8;
constexpr size_t kMaxRequest = kRequestHeadBytes + sandbox::kMaxParameterBytes;
constexpr size_t kLanes = 2; // pictures, sounds
constexpr uint64_t kBytesForm = 0;
constexpr uint64_t kSharedForm = 1;

enum EAnswer : uint64_t
{
    kAnswered = 0,
    kCrashed = 1,    // code: the signal
    kExited = 2,     // code: the exit status, no answer given
    kTooLarge = 3,   // code: the limit in MB
    kTooLong = 4,    // code: the limit in milliseconds
    kNotStarted = 5, // code: errno
    kTooBusy = 6,    // code: the limit of processor time in milliseconds
    kWorking = 7,    // no answer yet: the server is watching its child (sent every kWordMs)
    kCrowded = 8     // code: the widened limit of processor time a job asked again passed
};

// A child that waited for a processor for at least this share of its time on the clock was on a
// crowded machine (sandbox::AtProcessorLimit).
constexpr uint64_t kCrowdedShareDivisor = 4;
using sandbox::kWidenedLimitFactor;

// How often the server tells the game it is still at a job, and how long the game waits for a word
// before it takes the server for stopped: a server that is stopped, or stuck on a lock it forked
// with, says nothing, while one whose child works slowly on a starved machine keeps talking.
constexpr uint64_t kWordMs = 500;
constexpr uint64_t kSilenceMs = 5000;
// A stand-still is three words missed, well before the server is given up.
static_assert(sandbox::kStandStillMs >= 3 * kWordMs && sandbox::kStandStillMs < kSilenceMs);

void PutField(uint8_t* at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint64_t GetField(const uint8_t* at)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

// Sends `size` bytes and, when `fd` is not -1, the descriptor with them. False when the other
// end is gone (no SIGPIPE).
bool SendMessage(int socket, const uint8_t* data, size_t size, int fd)
{
    iovec io{const_cast<uint8_t*>(data), size};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0)
    {
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    }
    ssize_t sent;
    do
        sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(size);
}

// Receives one message into `data` (at most `capacity` bytes) and the descriptor sent with it
// into `*fd` (-1 when none). The message's size; 0 when the other end is gone, -1 on error.
ssize_t ReceiveMessage(int socket, uint8_t* data, size_t capacity, int* fd)
{
    *fd = -1;
    iovec io{data, capacity};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t got;
    do
        got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    for (cmsghdr* header = got >= 0 ? CMSG_FIRSTHDR(&message) : nullptr; header;
         header = CMSG_NXTHDR(&message, header))
    {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len >= CMSG_LEN(sizeof(int)))
        {
            int received = -1;
            std::memcpy(&received, CMSG_DATA(header), sizeof(int));
            if (*fd >= 0)
                close(received); // only one is expected
            else
                *fd = received;
        }
    }
    if (got >= 0 && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)))
        return -1;
    return got;
}

uint64_t NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000 + uint64_t(now.tv_nsec);
}

uint64_t NowMs()
{
    return NowNs() / 1000000;
}

// The resident bytes of process `pid`; 0 when it cannot be read.
uint64_t ResidentBytes(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/statm", int(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128] = {};
    const ssize_t got = read(fd, text, sizeof(text) - 1);
    close(fd);
    unsigned long long size = 0, resident = 0;
    if (got <= 0 || std::sscanf(text, "%llu %llu", &size, &resident) != 2)
        return 0;
    return uint64_t(resident) * uint64_t(sysconf(_SC_PAGESIZE));
}

// The processor time process `pid` has spent, in milliseconds; 0 when it cannot be read.
uint64_t ProcessorMs(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", int(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[1024] = {};
    const ssize_t got = read(fd, text, sizeof(text) - 1);
    close(fd);
    // The fields after the name, which may itself hold spaces and brackets: the state is the third
    // field, user and system time the 14th and 15th.
    const char* after = got > 0 ? std::strrchr(text, ')') : nullptr;
    unsigned long long user = 0, system = 0;
    if (!after ||
        std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return 0;
    return (uint64_t(user) + uint64_t(system)) * 1000 / uint64_t(sysconf(_SC_CLK_TCK));
}

// The seals an answer block carries before the game maps it: its size can no longer change, so no
// child can cut it short under the game's reading (which would fault), nor its bytes.
constexpr int kAnswerSeals = F_SEAL_SHRINK | F_SEAL_GROW;

// A descriptor that becomes readable when process `pid` ends; -1 when the system has none.
int ProcessEndDescriptor(pid_t pid)
{
#if defined(SYS_pidfd_open)
    return int(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// A process of the sandbox keeps none of the program's own signal handlers (a signal meant for the
// game must not run the game's handler in here). With `dieWithParent` it is killed when the thread
// that forked it ends: a decoder child with its one-threaded server, the server with the game's
// main thread. A server forked from another thread (a loader thread, which may end long before the
// game) watches the game's end itself.
void BecomeChildOf(pid_t parent, bool dieWithParent)
{
    if (dieWithParent)
        prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    struct sigaction plain
    {
    };
    plain.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            sigaction(signal, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The child

class ZChildOutput final : public ZSandboxOutput
{
public:
    uint8_t* Allocate(size_t bytes) override
    {
        if (m_fd >= 0 || bytes == 0)
            return nullptr;
        const int fd = memfd_create("sandbox-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0)
            return nullptr;
        void* mapped = MAP_FAILED;
        if (ftruncate(fd, off_t(bytes)) == 0)
            mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED)
        {
            close(fd);
            return nullptr;
        }
        m_fd = fd;
        m_size = bytes;
        m_block = mapped;
        return static_cast<uint8_t*>(mapped);
    }

    void Reply(const void* data, size_t size) override
    {
        const size_t kept = size < sandbox::kMaxReplyBytes ? size : sandbox::kMaxReplyBytes;
        m_reply.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + kept);
    }

    int m_fd = -1;
    size_t m_size = 0;
    void* m_block = nullptr;
    std::vector<uint8_t> m_reply;
};

[[noreturn]] void Misbehave(ESandboxFault fault)
{
    if (fault == ESandboxFault::Crash)
        raise(SIGSEGV);
    if (fault == ESandboxFault::Hog)
    {
        // Blocks made resident by the system as they are mapped: every page is held at the least
        // processor time a page can cost, so memory, not time, is the limit passed.
        for (;;)
        {
            const size_t block = size_t(16) << 20;
            void* taken = mmap(nullptr, block, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            if (taken == MAP_FAILED)
                continue;
        }
    }
    volatile uint64_t turns = 0;
    for (;;)
        turns = turns + 1;
}

// Runs the job of `request` (its fields and parameters, `requestSize` bytes) on the bytes of
// `dataFd` and answers on `answer`; false when the answer cannot be sent (the server is gone).
bool RunJob(int answer, const uint8_t* request, size_t requestSize, int dataFd)
{
    const uint64_t form = GetField(request + 8);
    const size_t size = size_t(GetField(request + 16));
    const auto fault = ESandboxFault(GetField(request + 48));
    if (fault != ESandboxFault::None)
        Misbehave(fault);
    const uint8_t* data = nullptr;
    if (size > 0)
    {
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, dataFd, 0);
        if (mapped == MAP_FAILED)
            _exit(121);
        data = static_cast<const uint8_t*>(mapped);
    }
    bool sent = false;
    {
        ZChildOutput output;
        const uintptr_t job = uintptr_t(GetField(request));
        const int code =
            form == kSharedForm
                ? reinterpret_cast<SandboxSharedJob>(job)(request + kRequestHeadBytes,
                                                          requestSize - kRequestHeadBytes, data, size, output)
                : reinterpret_cast<SandboxJob>(job)(data, size, output);
        // The block is sealed before it goes: its size for good, and its bytes once no mapping of
        // this child can write them.
        if (output.m_fd >= 0)
        {
            munmap(output.m_block, output.m_size);
            output.m_block = nullptr;
            fcntl(output.m_fd, F_ADD_SEALS, kAnswerSeals);
            // Its bytes too where no other mapping can write them (a process the job started may
            // hold one).
            fcntl(output.m_fd, F_ADD_SEALS, F_SEAL_WRITE);
            fcntl(output.m_fd, F_ADD_SEALS, F_SEAL_SEAL);
        }
        uint8_t message[kMaxMessage];
        PutField(message, kAnswered);
        PutField(message + 8, uint64_t(int64_t(code)));
        PutField(message + 16, output.m_size);
        PutField(message + 24, output.m_reply.size());
        PutField(message + 32, 0);
        if (!output.m_reply.empty())
            std::memcpy(message + kHeadBytes, output.m_reply.data(), output.m_reply.size());
        sent = SendMessage(answer, message, kHeadBytes + output.m_reply.size(), output.m_fd);
        if (output.m_fd >= 0)
            close(output.m_fd);
    }
    if (data)
        munmap(const_cast<uint8_t*>(data), size);
    return sent;
}

// A worker: takes jobs from its server until the server goes or ends it. Nothing of the program's
// own runs at its exit: no destructors, no leak report.
[[noreturn]] void WorkForever(int server)
{
    for (;;)
    {
        uint8_t request[kMaxRequest];
        int fd = -1;
        const ssize_t got = ReceiveMessage(server, request, sizeof(request), &fd);
        if (got < ssize_t(kRequestHeadBytes) || fd < 0)
            _exit(0);
        const bool sent = RunJob(server, request, size_t(got), fd);
        close(fd);
        if (!sent)
            _exit(0);
    }
}

// ---------------------------------------------------------------------------------------------
// The server

// A lane's worker: a child that decodes one request after another while they go well. One that
// refused a request, crashed or passed a limit is replaced before the next, so what a hostile file
// left behind in it meets no other file.
struct SWorker
{
    pid_t pid = -1;
    int socket = -1;
    int served = 0; // jobs it answered
};

void EndWorker(SWorker& worker, int* status)
{
    if (worker.pid > 0)
    {
        kill(worker.pid, SIGKILL);
        while (waitpid(worker.pid, status, 0) < 0 && errno == EINTR)
        {
        }
    }
    if (worker.socket >= 0)
        close(worker.socket);
    worker = SWorker{};
}

bool StartWorker(SWorker& worker)
{
    int pair[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const pid_t server = getpid();
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(pair[0]);
        BecomeChildOf(server, true);
        // It keeps only its own line: with the game's lines or the other lane's, a worker taken
        // over by its file could answer for the other lane, or keep a line open the server closed.
        const unsigned keep = unsigned(pair[1]);
        if (keep > 3)
            close_range(3, keep - 1, 0);
        close_range(std::max(3u, keep + 1), ~0u, 0);
        WorkForever(pair[1]);
    }
    close(pair[1]);
    if (pid < 0)
    {
        close(pair[0]);
        return false;
    }
    worker.pid = pid;
    worker.socket = pair[0];
    worker.served = 0;
    return true;
}

// A lane: its line to the game, its worker and the job it runs, if any. The server watches both
// lanes' jobs at once, every few milliseconds, for the memory each worker gains and the processor
// time it spends on its request, and for the time on the clock.
struct SLane
{
    int game = -1;
    SWorker worker;
    bool busy = false;
    uint8_t request[kMaxRequest] = {};
    size_t requestSize = 0;
    int requestFd = -1;
    bool retried = false; // run again in a fresh worker already
    bool widened = false; // asked again with a wider processor limit, the machine being crowded
    uint64_t baseline = 0;
    uint64_t busyBefore = 0;
    uint64_t started = 0;
    // The worker's time running or ready to run, from the job's start; none where the system does
    // not say.
    std::optional<plat::ZSchedulerClock> runnable;
    uint64_t lastWord = 0;

    uint64_t MemoryBytes() const { return GetField(request + 24); }
    uint64_t Milliseconds() const { return GetField(request + 32); }
    uint64_t ProcessorMilliseconds() const { return GetField(request + 40); }
};

void Finish(SLane& lane)
{
    if (lane.requestFd >= 0)
        close(lane.requestFd);
    lane.requestFd = -1;
    lane.busy = false;
}

// Tells the game the lane's job gave no answer, as `kind` and `code` say.
void AnswerFailure(SLane& lane, uint64_t kind, uint64_t code)
{
    uint8_t answer[kHeadBytes] = {};
    PutField(answer, kind);
    PutField(answer + 8, code);
    SendMessage(lane.game, answer, kHeadBytes, -1);
    Finish(lane);
}

// Hands the lane's request to its worker (a new one when it has none) and starts watching it.
void Launch(SLane& lane)
{
    for (;;)
    {
        if (lane.worker.pid < 0 && !StartWorker(lane.worker))
        {
            AnswerFailure(lane, kNotStarted, uint64_t(errno));
            return;
        }
        lane.baseline = ResidentBytes(lane.worker.pid);
        lane.busyBefore = ProcessorMs(lane.worker.pid);
        // The clock counts only the time the child waits on nothing (neither running nor ready to
        // run): a machine too busy to run it does not end it. Where the system does not tell, the
        // clock counts all the time.
        lane.started = NowMs();
        lane.runnable.emplace(lane.worker.pid, lane.worker.pid, NowNs());
        lane.lastWord = lane.started;
        if (SendMessage(lane.worker.socket, lane.request, lane.requestSize, lane.requestFd))
            return;
        // A worker gone before it was handed the job is replaced once.
        EndWorker(lane.worker, nullptr);
        if (lane.retried)
        {
            AnswerFailure(lane, kExited, 0);
            return;
        }
        lane.retried = true;
    }
}

// The lane's job ended without an answer, as `ended` says. A worker that crashed or answered what
// cannot be read after serving others is tried once more afresh: what failed may have been left by
// an earlier file, not this one. A limit passed is the job's own, measured from the job's start
// whatever the worker did before, so it is a verdict at once: a job costs at most its limit once.
// Only a processor limit passed on a crowded machine is asked again, once, in a fresh worker with
// the limit widened, and what that one does is the answer: a job then costs at most its limit
// 1 + kWidenedLimitFactor times over, and an honest file slowed by its neighbours is not refused for
// them.
void EndJob(SLane& lane, EAnswer ended)
{
    const int served = lane.worker.served;
    int status = 0;
    EndWorker(lane.worker, &status);
    if (ended == kCrashed && served > 0 && !lane.retried)
    {
        lane.retried = true;
        Launch(lane);
        return;
    }
    if ((ended == kTooBusy || ended == kCrowded) && lane.widened)
        return AnswerFailure(lane, kCrowded, lane.ProcessorMilliseconds());
    if (ended == kCrowded)
    {
        lane.widened = true;
        PutField(lane.request + 40, lane.ProcessorMilliseconds() * kWidenedLimitFactor);
        Launch(lane);
        return;
    }
    if (ended == kTooLarge)
        AnswerFailure(lane, kTooLarge, lane.MemoryBytes() >> 20);
    else if (ended == kTooLong)
        AnswerFailure(lane, kTooLong, lane.Milliseconds());
    else if (ended == kTooBusy)
        AnswerFailure(lane, kTooBusy, lane.ProcessorMilliseconds());
    else if (WIFSIGNALED(status))
        AnswerFailure(lane, kCrashed, uint64_t(WTERMSIG(status)));
    else
        AnswerFailure(lane, kExited, uint64_t(WEXITSTATUS(status)));
}

// Reads what the lane's worker said and hands it to the game.
void Hear(SLane& lane)
{
    uint8_t answer[kMaxMessage];
    int fd = -1;
    const ssize_t size = ReceiveMessage(lane.worker.socket, answer, sizeof(answer), &fd);
    if (size < ssize_t(kHeadBytes) || GetField(answer + 24) != uint64_t(size) - kHeadBytes ||
        GetField(answer + 24) > sandbox::kMaxReplyBytes)
    {
        if (fd >= 0)
            close(fd);
        EndJob(lane, kCrashed);
        return;
    }
    SendMessage(lane.game, answer, size_t(size), fd);
    if (fd >= 0)
        close(fd);
    ++lane.worker.served;
    if (int64_t(GetField(answer + 8)) != 0)
        EndWorker(lane.worker, nullptr);
    Finish(lane);
}

// Ends the lane's job at a limit passed; otherwise tells the game now and then it is at the job.
void Watch(SLane& lane)
{
    const pid_t pid = lane.worker.pid;
    if (ResidentBytes(pid) > lane.baseline + lane.MemoryBytes())
        return EndJob(lane, kTooLarge);
    const uint64_t nowNs = NowNs();
    const uint64_t now = nowNs / 1000000;
    const bool clocked = lane.runnable && lane.runnable->Readable();
    if (lane.ProcessorMilliseconds() && ProcessorMs(pid) > lane.busyBefore + lane.ProcessorMilliseconds())
    {
        // Read before the worker goes: its wait for a processor since the job's start, against the
        // job's time on the clock.
        const uint64_t queued = clocked ? lane.runnable->QueuedNs(nowNs) / 1000000 : 0;
        const bool askAgain = sandbox::AtProcessorLimit(queued, now - lane.started, lane.widened) ==
                              ESandboxLimitPassed::AskedAgainWider;
        return EndJob(lane, askAgain ? kCrowded : kTooBusy);
    }
    const uint64_t runnable = clocked ? lane.runnable->RunnableNs(nowNs) / 1000000 : 0;
    const uint64_t counted = now - lane.started - std::min(now - lane.started, runnable);
    if (counted > lane.Milliseconds())
        return EndJob(lane, kTooLong);
    if (now - lane.lastWord >= kWordMs)
    {
        uint8_t word[kHeadBytes] = {};
        PutField(word, kWorking);
        SendMessage(lane.game, word, kHeadBytes, -1);
        lane.lastWord = now;
    }
}

// Takes the game's next request on the lane's line; false when the line is closed.
bool Take(SLane& lane)
{
    int fd = -1;
    const ssize_t got = ReceiveMessage(lane.game, lane.request, sizeof(lane.request), &fd);
    if (got <= 0)
    {
        if (fd >= 0)
            close(fd);
        return false;
    }
    if (got < ssize_t(kRequestHeadBytes) ||
        GetField(lane.request + 56) != uint64_t(got) - kRequestHeadBytes || fd < 0)
    {
        if (fd >= 0)
            close(fd);
        return true;
    }
    lane.requestSize = size_t(got);
    lane.requestFd = fd;
    lane.busy = true;
    lane.retried = false;
    lane.widened = false;
    Launch(lane);
    return true;
}

// Serves the game on its lanes' lines `games` until a line closes or the game ends (`gameEnd`
// becomes readable; -1 when the system cannot tell): a child of the game holding a copy of its
// lines (a message box, a program it started) must not keep the server past the game.
[[noreturn]] void ServeForever(const int (&games)[kLanes], int gameEnd)
{
    SLane lanes[kLanes];
    for (size_t i = 0; i < kLanes; ++i)
        lanes[i].game = games[i];
    const auto endAll = [&lanes]
    {
        for (SLane& lane : lanes)
            EndWorker(lane.worker, nullptr);
        _exit(0);
    };
    for (;;)
    {
        // The game's end, each lane's line (read only while the lane is free; watched for its
        // closing always) and each busy lane's worker. A descriptor of -1 is not watched.
        pollfd watch[1 + 2 * kLanes] = {{gameEnd, POLLIN, 0}};
        bool busy = false;
        for (size_t i = 0; i < kLanes; ++i)
        {
            watch[1 + i] = {lanes[i].game, short(lanes[i].busy ? 0 : POLLIN), 0};
            watch[1 + kLanes + i] = {lanes[i].busy ? lanes[i].worker.socket : -1, POLLIN, 0};
            busy = busy || lanes[i].busy;
        }
        const int ready = poll(watch, 1 + 2 * kLanes, busy ? 5 : -1);
        if (ready < 0 && errno != EINTR)
            endAll();
        if (ready < 0)
            continue;
        if (watch[0].revents)
            endAll();
        for (size_t i = 0; i < kLanes; ++i)
            if ((watch[1 + i].revents & (POLLHUP | POLLERR)) && !(watch[1 + i].revents & POLLIN))
                endAll();
        for (size_t i = 0; i < kLanes; ++i)
        {
            SLane& lane = lanes[i];
            if (lane.busy && watch[1 + kLanes + i].revents)
                Hear(lane);
            else if (!lane.busy && (watch[1 + i].revents & POLLIN) && !Take(lane))
                endAll();
            if (lane.busy)
                Watch(lane);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The game's end

// One server and the game's ends of its lanes' lines. A lane's caller holds it while it waits, so
// the lines stay open until the last waiter lets go, even when another lane has ended the server.
struct SServer
{
    pid_t pid = -1; // -1 once ended and waited for
    int lanes[kLanes] = {-1, -1};

    ~SServer()
    {
        for (int line : lanes)
            if (line >= 0)
                close(line);
    }
};

std::mutex g_serverLock;                          // the server's start and end
std::shared_ptr<SServer> g_server;                // the server now; null when none runs
std::mutex g_laneLocks[kLanes];                   // one job at a time in each lane
std::atomic<uint64_t> g_stops{0};                 // StopRunningJob's calls so far
std::atomic<uint8_t> g_faults[kLanes] = {};       // each lane's next fault
std::atomic<uint64_t> g_standStills[kLanes] = {}; // each lane's silences of kStandStillMs or more

bool StartServerLocked()
{
    auto server = std::make_shared<SServer>();
    int pairs[kLanes][2];
    for (size_t i = 0; i < kLanes; ++i)
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pairs[i]) != 0)
        {
            for (size_t made = 0; made < i; ++made)
                close(pairs[made][0]), close(pairs[made][1]);
            return false;
        }
    const pid_t game = getpid();
    const bool mainThread = pid_t(syscall(SYS_gettid)) == game;
    const pid_t pid = fork();
    if (pid < 0)
    {
        for (auto& pair : pairs)
            close(pair[0]), close(pair[1]);
        return false;
    }
    if (pid == 0)
    {
        for (auto& pair : pairs)
            close(pair[0]);
        const int gameEnd = ProcessEndDescriptor(game);
        BecomeChildOf(game, mainThread);
        // The server holds nothing of the game's: no lock file, no display, no other socket. Its
        // lines go to 3 and 4 and the game's end to 5 whatever the game had open: a game started
        // with its standard streams closed may have been given a line at 0, 1 or 2. All are first
        // moved above the numbers they go to, so none is closed by another's move.
        int high[kLanes + 1];
        for (size_t i = 0; i < kLanes; ++i)
            high[i] = fcntl(pairs[i][1], F_DUPFD_CLOEXEC, 10);
        high[kLanes] = gameEnd >= 0 ? fcntl(gameEnd, F_DUPFD_CLOEXEC, 10) : -1;
        for (size_t i = 0; i < kLanes; ++i)
            if (high[i] < 0 || dup2(high[i], 3 + int(i)) != 3 + int(i))
                _exit(0);
        const int endAt = 3 + int(kLanes);
        const bool watchesGame = high[kLanes] >= 0 && dup2(high[kLanes], endAt) == endAt;
        close_range(unsigned(watchesGame ? endAt + 1 : endAt), ~0u, 0);
        // Nothing is read from its input: whatever the game holds at 0 (a file it opened there when
        // started with 0 closed) is not kept.
        const int nothing = open("/dev/null", O_RDWR);
        if (nothing > 0)
        {
            dup2(nothing, 0);
            close(nothing);
        }
        ServeForever({3, 4}, watchesGame ? endAt : -1);
    }
    for (size_t i = 0; i < kLanes; ++i)
    {
        close(pairs[i][1]);
        server->lanes[i] = pairs[i][0];
    }
    server->pid = pid;
    g_server = std::move(server);
    return true;
}

// Ends `server` if it is still the server now; a server already replaced was ended by its replacer.
void StopServer(const std::shared_ptr<SServer>& server)
{
    std::lock_guard<std::mutex> guard(g_serverLock);
    if (!server || g_server != server)
        return;
    if (server->pid > 0)
    {
        kill(server->pid, SIGKILL);
        while (waitpid(server->pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
        server->pid = -1;
    }
    g_server.reset();
}

// The server now, started when none runs (or the last one has ended); null when none can start.
std::shared_ptr<SServer> CurrentServer()
{
    std::lock_guard<std::mutex> guard(g_serverLock);
    if (g_server && waitpid(g_server->pid, nullptr, WNOHANG) == g_server->pid)
    {
        g_server->pid = -1;
        g_server.reset();
    }
    if (!g_server)
        StartServerLocked();
    return g_server;
}

// How much of a request is copied into its shared memory between two looks at the game closing: a
// picture's file may be tens of megabytes, which a crowded machine copies slowly.
constexpr size_t kCopyStepBytes = size_t(1) << 20;

// The request's bytes in shared memory the child maps, copied a step at a time; -1 when it cannot
// be made (errno says why), or when the game closes while it is copied (`*stopped` then true: the
// game closing since `stops` was read).
int RequestMemory(const uint8_t* request, size_t size, unsigned flags, uint64_t stops, bool* stopped)
{
    *stopped = false;
    const int fd = memfd_create("sandbox-request", MFD_CLOEXEC | flags);
    if (fd < 0)
        return -1;
    size_t written = 0;
    while (written < size)
    {
        if (g_stops.load(std::memory_order_acquire) != stops)
        {
            *stopped = true;
            close(fd);
            return -1;
        }
        const ssize_t step = write(fd, request + written, std::min(size - written, kCopyStepBytes));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
        {
            close(fd);
            return -1;
        }
        written += size_t(step);
    }
    return fd;
}

std::string Megabytes(uint64_t megabytes)
{
    return std::to_string(megabytes) + " MB";
}

std::string Seconds(uint64_t milliseconds)
{
    char text[32];
    if (milliseconds % 1000 == 0)
        std::snprintf(text, sizeof(text), "%llu s", static_cast<unsigned long long>(milliseconds / 1000));
    else
        std::snprintf(text, sizeof(text), "%.1f s", double(milliseconds) / 1000.0);
    return text;
}

// RequestMemory for a job's caller: -1 with the result's failure set when the bytes cannot be
// handed over, which says nothing of them.
int CopiedRequest(const uint8_t* bytes, size_t size, unsigned flags, uint64_t stops, SSandboxResult* result)
{
    bool stopped = false;
    const int fd = RequestMemory(bytes, size, flags, stops, &stopped);
    if (fd < 0)
    {
        result->failure = stopped
                              ? "was stopped as the game closes"
                              : "could not be given the bytes (" + std::string(std::strerror(errno)) + ")";
        result->kind = ESandboxFailure::Machinery;
    }
    return fd;
}

// Waits for the server's answer to the request sent; false when the game closes or the server is
// gone or silent past `patience` milliseconds (the server then is ended). Its words that it is
// still at the job keep the wait going.
bool AwaitAnswer(const std::shared_ptr<SServer>& server, size_t lane, uint64_t stops, uint64_t patience,
                 uint8_t* answer, ssize_t* size, int* fd, SSandboxResult* result)
{
    const int line = server->lanes[lane];
    // The game closing ends the server, and with it the other lane's job, whose line may close
    // before its waiter sees the game closing: what ended it is named all the same.
    const auto fail = [&](const char* words)
    {
        StopServer(server);
        result->failure =
            g_stops.load(std::memory_order_acquire) != stops ? "was stopped as the game closes" : words;
        result->kind = ESandboxFailure::Machinery;
        return false;
    };
    uint64_t until = NowMs() + patience;
    // The word last heard (the request's sending counts as one), and whether the silence since has
    // been counted as a stand-still.
    uint64_t lastWord = NowMs();
    bool stillCounted = false;
    for (;;)
    {
        if (g_stops.load(std::memory_order_acquire) != stops)
            return fail("was stopped as the game closes");
        pollfd watch{line, POLLIN, 0};
        const int ready = poll(&watch, 1, 20);
        if (ready > 0)
        {
            *size = ReceiveMessage(line, answer, kMaxMessage, fd);
            if (*size == ssize_t(kHeadBytes) && *fd < 0 && GetField(answer) == kWorking)
            {
                until = NowMs() + patience;
                lastWord = NowMs();
                stillCounted = false;
                continue;
            }
            if (*size >= ssize_t(kHeadBytes))
                return true;
            if (*fd >= 0)
                close(*fd);
            return fail("stopped answering");
        }
        if (!stillCounted && NowMs() - lastWord >= sandbox::kStandStillMs)
        {
            g_standStills[lane].fetch_add(1, std::memory_order_acq_rel);
            stillCounted = true;
        }
        if (NowMs() > until)
            return fail("stopped answering");
    }
}

// The request's fields after its job: its form, its descriptor's size and its limits.
void PutLimits(uint8_t* message, uint64_t form, uint64_t size, const SSandboxLimits& limits)
{
    PutField(message + 8, form);
    PutField(message + 16, size);
    PutField(message + 24, limits.memoryBytes);
    PutField(message + 32, limits.milliseconds);
    PutField(message + 40, limits.processorMilliseconds);
}

// Sends the request (its fields and parameters) with the descriptor of its bytes to the server and
// makes its answer the result; the game closing since `stops` was read ends it.
bool RunRequest(uint8_t* message, size_t messageSize, int dataFd, ESandboxLane lane, uint64_t stops,
                SSandboxResult* result)
{
    PutField(message + 48, uint64_t(g_faults[size_t(lane)].exchange(uint8_t(ESandboxFault::None))));
    PutField(message + 56, messageSize - kRequestHeadBytes);
    std::lock_guard<std::mutex> guard(g_laneLocks[size_t(lane)]);
    const int at = int(lane);
    // A server gone since the last job (ended with its thread, or killed) is started again once.
    std::shared_ptr<SServer> server;
    bool sent = false;
    for (int attempt = 0; attempt < 2 && !sent; ++attempt)
    {
        server = CurrentServer();
        if (!server)
            break;
        sent = SendMessage(server->lanes[at], message, messageSize, dataFd);
        if (!sent)
            StopServer(server);
    }
    if (!sent)
    {
        result->failure = "could not be started";
        result->kind = ESandboxFailure::Machinery;
        return false;
    }
    uint8_t answer[kMaxMessage];
    ssize_t answerSize = 0;
    int blockFd = -1;
    // The server ends the child at its limits and answers within moments; until then it says it
    // is at the job.
    if (!AwaitAnswer(server, size_t(at), stops, kSilenceMs, answer, &answerSize, &blockFd, result))
        return false;
    const uint64_t kind = GetField(answer);
    const uint64_t code = GetField(answer + 8);
    if (kind != kAnswered)
    {
        if (blockFd >= 0)
            close(blockFd);
        result->failure =
            kind == kCrashed    ? "crashed (signal " + std::to_string(code) + ")"
            : kind == kExited   ? "ended without an answer (exit code " + std::to_string(code) + ")"
            : kind == kTooLarge ? "used more than " + Megabytes(code)
            : kind == kTooLong  ? "waited on nothing for more than " + Seconds(code)
            : kind == kTooBusy  ? "took more than " + Seconds(code) + " of processor time"
            : kind == kCrowded
                ? "took more than " + Seconds(code / kWidenedLimitFactor) +
                      ", asked again with a wider limit as the machine was crowded, and more than " +
                      Seconds(code) + " of processor time"
                : "could not be started (" + std::string(std::strerror(int(code))) + ")";
        // The clock ends a child that waits on nothing (a lock it forked with, a system call that
        // does not return), and a child not started is no child at all: neither says anything of
        // the request.
        result->kind =
            kind == kTooLong || kind == kNotStarted ? ESandboxFailure::Machinery : ESandboxFailure::Verdict;
        return false;
    }
    result->code = int(int64_t(code));
    const uint64_t blockSize = GetField(answer + 16);
    const uint64_t replySize = GetField(answer + 24);
    result->reply.assign(answer + kHeadBytes, answer + kHeadBytes + replySize);
    if (blockFd >= 0)
    {
        // A block shorter than its claim would fault where the game reads past its end, and so
        // would one a child cuts short after answering: only a block whose size is sealed is read.
        struct stat held
        {
        };
        const int seals = fcntl(blockFd, F_GET_SEALS);
        const bool sealed = seals >= 0 && (seals & kAnswerSeals) == kAnswerSeals;
        void* mapped =
            sealed && blockSize && fstat(blockFd, &held) == 0 && uint64_t(held.st_size) >= blockSize
                ? mmap(nullptr, size_t(blockSize), PROT_READ, MAP_SHARED, blockFd, 0)
                : MAP_FAILED;
        close(blockFd);
        if (mapped == MAP_FAILED)
        {
            result->failure = sealed ? "answered with a block that cannot be read"
                                     : "answered with a block whose size is not sealed";
            result->kind = ESandboxFailure::Verdict;
            return false;
        }
        result->block = static_cast<const uint8_t*>(mapped);
        result->blockSize = size_t(blockSize);
    }
    return true;
}

} // namespace

namespace sandbox
{
void StartServer()
{
    std::lock_guard<std::mutex> guard(g_serverLock);
    if (!g_server)
        StartServerLocked();
}

int ServerProcessId()
{
    std::lock_guard<std::mutex> guard(g_serverLock);
    return g_server ? int(g_server->pid) : -1;
}

void StopRunningJob()
{
    g_stops.fetch_add(1, std::memory_order_acq_rel);
}

ESandboxLimitPassed AtProcessorLimit(uint64_t queuedMs, uint64_t onClockMs, bool widened)
{
    const bool crowded = queuedMs > 0 && queuedMs * kCrowdedShareDivisor >= onClockMs;
    return crowded && !widened ? ESandboxLimitPassed::AskedAgainWider : ESandboxLimitPassed::Refused;
}

SSandboxLimits ForThisBuild(SSandboxLimits limits)
{
    uint64_t time = 1, memory = 1;
#if defined(__SANITIZE_ADDRESS__)
    time = 4, memory = 2; // the quarantine keeps freed blocks, the shadow an eighth more
#endif
#if defined(__SANITIZE_THREAD__)
    time = 10, memory = 5; // four bytes of shadow for every byte
#endif
    if (QV_UNDER_VALGRIND())
        time *= 50, memory *= 2;
    limits.milliseconds = uint32_t(uint64_t(limits.milliseconds) * time);
    limits.processorMilliseconds = uint32_t(uint64_t(limits.processorMilliseconds) * time);
    limits.memoryBytes *= memory;
    return limits;
}

bool Run(SandboxJob job, const uint8_t* request, size_t size, const SSandboxLimits& limits,
         SSandboxResult* result, ESandboxLane lane)
{
    result->failure.clear();
    result->kind = ESandboxFailure::None;
    const uint64_t stops = g_stops.load(std::memory_order_acquire);
    const int requestFd = CopiedRequest(request, size, 0, stops, result);
    if (requestFd < 0)
        return false;
    uint8_t message[kRequestHeadBytes];
    PutField(message, uint64_t(reinterpret_cast<uintptr_t>(job)));
    PutLimits(message, kBytesForm, size, limits);
    const bool answered = RunRequest(message, sizeof(message), requestFd, lane, stops, result);
    close(requestFd);
    return answered;
}

uint64_t StopsSoFar()
{
    return g_stops.load(std::memory_order_acquire);
}

bool RunOnCopy(SandboxSharedJob job, const uint8_t* parameters, size_t parametersSize, const uint8_t* data,
               size_t size, const SSandboxLimits& limits, SSandboxResult* result, ESandboxLane lane,
               uint64_t stopsSeen)
{
    result->failure.clear();
    result->kind = ESandboxFailure::None;
    if (parametersSize > kMaxParameterBytes || (parametersSize && !parameters))
    {
        result->failure = "was handed " + std::to_string(parametersSize) + " bytes of parameters";
        result->kind = ESandboxFailure::Verdict;
        return false;
    }
    const int dataFd = CopiedRequest(data, size, MFD_ALLOW_SEALING, stopsSeen, result);
    if (dataFd < 0)
        return false;
    // Sealed as a caller's track is: no child can change what it was handed, nor cut it.
    if (fcntl(dataFd, F_ADD_SEALS, kAnswerSeals | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    {
        result->failure = "could not be given the bytes (" + std::string(std::strerror(errno)) + ")";
        result->kind = ESandboxFailure::Machinery;
        close(dataFd);
        return false;
    }
    uint8_t message[kMaxRequest];
    PutField(message, uint64_t(reinterpret_cast<uintptr_t>(job)));
    PutLimits(message, kSharedForm, size, limits);
    if (parametersSize)
        std::memcpy(message + kRequestHeadBytes, parameters, parametersSize);
    const bool answered =
        RunRequest(message, kRequestHeadBytes + parametersSize, dataFd, lane, stopsSeen, result);
    close(dataFd);
    return answered;
}

bool Run(SandboxSharedJob job, int sealedFd, const uint8_t* parameters, size_t parametersSize,
         const SSandboxLimits& limits, SSandboxResult* result, ESandboxLane lane)
{
    result->failure.clear();
    result->kind = ESandboxFailure::None;
    // Bytes another process may still change or cut would let one child's reading differ from the
    // next, or fault: only a descriptor whose size and bytes are sealed is handed on.
    struct stat held
    {
    };
    const int seals = fcntl(sealedFd, F_GET_SEALS);
    const bool sealed = seals >= 0 && (seals & kAnswerSeals) == kAnswerSeals &&
                        (seals & (F_SEAL_WRITE | F_SEAL_FUTURE_WRITE)) != 0 && fstat(sealedFd, &held) == 0;
    if (!sealed || parametersSize > kMaxParameterBytes || (parametersSize && !parameters))
    {
        result->failure = sealed ? "was handed " + std::to_string(parametersSize) + " bytes of parameters"
                                 : "was handed bytes that are not sealed";
        result->kind = ESandboxFailure::Verdict;
        return false;
    }
    uint8_t message[kMaxRequest];
    PutField(message, uint64_t(reinterpret_cast<uintptr_t>(job)));
    PutLimits(message, kSharedForm, uint64_t(held.st_size), limits);
    if (parametersSize)
        std::memcpy(message + kRequestHeadBytes, parameters, parametersSize);
    return RunRequest(message, kRequestHeadBytes + parametersSize, sealedFd, lane,
                      g_stops.load(std::memory_order_acquire), result);
}

void FailNextJob(ESandboxLane lane, ESandboxFault fault)
{
    g_faults[size_t(lane)].store(uint8_t(fault));
}

bool NextJobFails(ESandboxLane lane)
{
    return g_faults[size_t(lane)].load() != uint8_t(ESandboxFault::None);
}

uint64_t StandStillsSoFar(ESandboxLane lane)
{
    return g_standStills[size_t(lane)].load(std::memory_order_acquire);
}
} // namespace sandbox
