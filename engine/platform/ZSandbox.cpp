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
#include <mutex>

SSandboxResult::~SSandboxResult()
{
    if (block)
        munmap(const_cast<uint8_t*>(block), blockSize);
}

namespace
{
// ---------------------------------------------------------------------------------------------
// Messages

// A message's fixed fields, in order, each 8 bytes little-endian: the request's job, its size,
// the memory limit, the time limit and the processor time limit; the answer's kind, its code, the
// block's size, the reply's size and a spare field, the reply's bytes after them.
constexpr size_t kFields = 5;
constexpr size_t kHeadBytes = kFields * 8;
constexpr size_t kMaxMessage = kHeadBytes + sandbox::kMaxReplyBytes;

enum EAnswer : uint64_t
{
    kAnswered = 0,
    kCrashed = 1,    // code: the signal
    kExited = 2,     // code: the exit status, no answer given
    kTooLarge = 3,   // code: the limit in MB
    kTooLong = 4,    // code: the limit in milliseconds
    kNotStarted = 5, // code: errno
    kTooBusy = 6,    // code: the limit of processor time in milliseconds
    kWorking = 7     // no answer yet: the server is watching its child (sent every kWordMs)
};

// How often the server tells the game it is still at a job, and how long the game waits for a word
// before it takes the server for stopped: a server that is stopped, or stuck on a lock it forked
// with, says nothing, while one whose child works slowly on a starved machine keeps talking.
constexpr uint64_t kWordMs = 500;
constexpr uint64_t kSilenceMs = 5000;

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

uint64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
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

// The time process `pid` has run or waited to run (on a processor, or ready in its queue), in
// milliseconds; false when the system does not say.
bool RunnableMs(pid_t pid, uint64_t* milliseconds)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/schedstat", int(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[128] = {};
    const ssize_t got = read(fd, text, sizeof(text) - 1);
    close(fd);
    unsigned long long running = 0, waiting = 0;
    if (got <= 0 || std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
        return false;
    *milliseconds = (uint64_t(running) + uint64_t(waiting)) / 1000000;
    return true;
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

// Runs one job on the request in `requestFd` and answers on `answer`; false when the answer cannot
// be sent (the server is gone).
bool RunJob(int answer, SandboxJob job, int requestFd, size_t size)
{
    const uint8_t* request = nullptr;
    if (size > 0)
    {
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, requestFd, 0);
        if (mapped == MAP_FAILED)
            _exit(121);
        request = static_cast<const uint8_t*>(mapped);
    }
    bool sent = false;
    {
        ZChildOutput output;
        const int code = job(request, size, output);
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
    if (request)
        munmap(const_cast<uint8_t*>(request), size);
    return sent;
}

// A worker: takes jobs from its server until the server goes or ends it. Nothing of the program's
// own runs at its exit: no destructors, no leak report.
[[noreturn]] void WorkForever(int server)
{
    for (;;)
    {
        uint8_t request[kHeadBytes];
        int fd = -1;
        const ssize_t got = ReceiveMessage(server, request, sizeof(request), &fd);
        if (got != ssize_t(kHeadBytes) || fd < 0)
            _exit(0);
        const auto job = reinterpret_cast<SandboxJob>(uintptr_t(GetField(request)));
        const bool sent = RunJob(server, job, fd, size_t(GetField(request + 8)));
        close(fd);
        if (!sent)
            _exit(0);
    }
}

// ---------------------------------------------------------------------------------------------
// The server

// The server's worker: a child that decodes one request after another while they go well. One that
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

bool StartWorker(SWorker& worker, int game)
{
    int pair[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const pid_t server = getpid();
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(pair[0]);
        close(game);
        BecomeChildOf(server, true);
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

// Runs one request on the worker and answers the game: what the worker said, or why it said
// nothing. The worker is watched every few milliseconds for the memory it gains and the processor
// time it spends on this request, and for the time on the clock.
void Serve(int game, int gameEnd, SWorker& worker, const uint8_t* request, int requestFd)
{
    const uint64_t memoryBytes = GetField(request + 16);
    const uint64_t milliseconds = GetField(request + 24);
    const uint64_t processorMilliseconds = GetField(request + 32);
    uint8_t answer[kMaxMessage] = {};
    // A worker that failed after serving others is tried once more afresh: what failed may have
    // been left by an earlier file, not this one. Only what a fresh worker did is a verdict.
    for (int attempt = 0;; ++attempt)
    {
        if (worker.pid < 0 && !StartWorker(worker, game))
        {
            PutField(answer, kNotStarted);
            PutField(answer + 8, uint64_t(errno));
            SendMessage(game, answer, kHeadBytes, -1);
            return;
        }
        const uint64_t baseline = ResidentBytes(worker.pid);
        const uint64_t busyBefore = ProcessorMs(worker.pid);
        // The clock counts only the time the child waits on nothing (neither running nor ready to
        // run): a machine too busy to run it does not end it. Where the system does not tell, the
        // clock counts all the time.
        const uint64_t started = NowMs();
        uint64_t runnableBefore = 0;
        const bool countsIdle = RunnableMs(worker.pid, &runnableBefore);
        uint64_t lastWord = started;
        if (!SendMessage(worker.socket, request, kHeadBytes, requestFd))
        {
            EndWorker(worker, nullptr);
            if (attempt == 0)
                continue;
        }
        bool answered = false;
        int blockFd = -1;
        ssize_t answerSize = 0;
        EAnswer ended = kAnswered;
        while (!answered && ended == kAnswered && worker.pid > 0)
        {
            pollfd watch[3] = {{worker.socket, POLLIN, 0}, {game, 0, 0}, {gameEnd, POLLIN, 0}};
            const int ready = poll(watch, gameEnd >= 0 ? 3 : 2, 5);
            if (ready > 0 && ((watch[1].revents & (POLLHUP | POLLERR)) || watch[2].revents))
            {
                // The game is gone: so is everything done for it.
                EndWorker(worker, nullptr);
                _exit(0);
            }
            if (ready > 0 && watch[0].revents)
            {
                int fd = -1;
                answerSize = ReceiveMessage(worker.socket, answer, sizeof(answer), &fd);
                if (answerSize >= ssize_t(kHeadBytes) &&
                    GetField(answer + 24) == uint64_t(answerSize) - kHeadBytes &&
                    GetField(answer + 24) <= sandbox::kMaxReplyBytes)
                {
                    answered = true;
                    blockFd = fd;
                }
                else
                {
                    if (fd >= 0)
                        close(fd);
                    ended = kCrashed;
                }
                continue;
            }
            if (ResidentBytes(worker.pid) > baseline + memoryBytes)
                ended = kTooLarge;
            else if (processorMilliseconds && ProcessorMs(worker.pid) > busyBefore + processorMilliseconds)
                ended = kTooBusy;
            else
            {
                const uint64_t now = NowMs();
                uint64_t runnable = runnableBefore;
                const uint64_t counted =
                    countsIdle && RunnableMs(worker.pid, &runnable)
                        ? now - started - std::min(now - started, runnable - runnableBefore)
                        : now - started;
                if (counted > milliseconds)
                    ended = kTooLong;
                else if (now - lastWord >= kWordMs)
                {
                    uint8_t word[kHeadBytes] = {};
                    PutField(word, kWorking);
                    SendMessage(game, word, kHeadBytes, -1);
                    lastWord = now;
                }
            }
        }
        if (answered)
        {
            SendMessage(game, answer, size_t(answerSize), blockFd);
            if (blockFd >= 0)
                close(blockFd);
            ++worker.served;
            if (int64_t(GetField(answer + 8)) != 0)
                EndWorker(worker, nullptr);
            return;
        }
        const int served = worker.served;
        int status = 0;
        EndWorker(worker, &status);
        if (ended != kTooLong && served > 0 && attempt == 0)
            continue;
        std::memset(answer, 0, kHeadBytes);
        if (ended == kTooLarge)
            PutField(answer, kTooLarge), PutField(answer + 8, memoryBytes >> 20);
        else if (ended == kTooLong)
            PutField(answer, kTooLong), PutField(answer + 8, milliseconds);
        else if (ended == kTooBusy)
            PutField(answer, kTooBusy), PutField(answer + 8, processorMilliseconds);
        else if (WIFSIGNALED(status))
            PutField(answer, kCrashed), PutField(answer + 8, uint64_t(WTERMSIG(status)));
        else
            PutField(answer, kExited), PutField(answer + 8, uint64_t(WEXITSTATUS(status)));
        SendMessage(game, answer, kHeadBytes, -1);
        return;
    }
}

// Serves the game on its socket `game` until the socket closes or the game ends (`gameEnd` becomes
// readable; -1 when the system cannot tell): a child of the game holding a copy of its socket (a
// message box, a program it started) must not keep the server past the game.
[[noreturn]] void ServeForever(int game, int gameEnd)
{
    SWorker worker;
    for (;;)
    {
        pollfd watch[2] = {{game, POLLIN, 0}, {gameEnd, POLLIN, 0}};
        int ready;
        do
            ready = poll(watch, gameEnd >= 0 ? 2 : 1, -1);
        while (ready < 0 && errno == EINTR);
        if (ready < 0 || watch[1].revents)
        {
            EndWorker(worker, nullptr);
            _exit(0);
        }
        uint8_t request[kHeadBytes];
        int fd = -1;
        const ssize_t got = ReceiveMessage(game, request, sizeof(request), &fd);
        if (got <= 0)
        {
            EndWorker(worker, nullptr);
            _exit(0);
        }
        if (got == ssize_t(kHeadBytes) && fd >= 0)
            Serve(game, gameEnd, worker, request, fd);
        if (fd >= 0)
            close(fd);
    }
}

// ---------------------------------------------------------------------------------------------
// The game's end

std::mutex g_lock; // one job at a time, and the server's start
int g_server = -1; // the game's end of the server's socket
pid_t g_serverPid = -1;
std::atomic<uint64_t> g_stops{0}; // StopRunningJob's calls so far

bool StartServerLocked()
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const pid_t game = getpid();
    const bool mainThread = pid_t(syscall(SYS_gettid)) == game;
    const pid_t pid = fork();
    if (pid < 0)
    {
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    if (pid == 0)
    {
        close(pair[0]);
        const int gameEnd = ProcessEndDescriptor(game);
        BecomeChildOf(game, mainThread);
        // The server holds nothing of the game's: no lock file, no display, no other socket. Its
        // socket goes to 3 and the game's end to 4 whatever the game had open: a game started with
        // its standard streams closed may have been given the socket at 0, 1 or 2. Both are first
        // moved above the numbers they go to, so neither is closed by the other's move.
        const int socketHigh = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
        const int endHigh = gameEnd >= 0 ? fcntl(gameEnd, F_DUPFD_CLOEXEC, 10) : -1;
        close(pair[1]);
        if (gameEnd >= 0)
            close(gameEnd);
        if (socketHigh < 0 || dup2(socketHigh, 3) != 3)
            _exit(0);
        const bool watchesGame = endHigh >= 0 && dup2(endHigh, 4) == 4;
        close_range(watchesGame ? 5 : 4, ~0u, 0);
        // Nothing is read from its input: whatever the game holds at 0 (a file it opened there when
        // started with 0 closed) is not kept.
        const int nothing = open("/dev/null", O_RDWR);
        if (nothing > 0)
        {
            dup2(nothing, 0);
            close(nothing);
        }
        ServeForever(3, watchesGame ? 4 : -1);
    }
    close(pair[1]);
    g_server = pair[0];
    g_serverPid = pid;
    return true;
}

void StopServerLocked()
{
    if (g_serverPid > 0)
    {
        kill(g_serverPid, SIGKILL);
        while (waitpid(g_serverPid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }
    if (g_server >= 0)
        close(g_server);
    g_server = -1;
    g_serverPid = -1;
}

// The request's bytes in shared memory the child maps; -1 when it cannot be made.
int RequestMemory(const uint8_t* request, size_t size)
{
    const int fd = memfd_create("sandbox-request", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    size_t written = 0;
    while (written < size)
    {
        const ssize_t step = write(fd, request + written, size - written);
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

// Waits for the server's answer to the request sent; false when the game closes or the server is
// gone or silent past `patience` milliseconds (the server then is ended). Its words that it is
// still at the job keep the wait going.
bool AwaitAnswerLocked(uint64_t stops, uint64_t patience, uint8_t* answer, ssize_t* size, int* fd,
                       SSandboxResult* result)
{
    uint64_t until = NowMs() + patience;
    for (;;)
    {
        if (g_stops.load(std::memory_order_acquire) != stops)
        {
            StopServerLocked();
            result->failure = "was stopped as the game closes";
            result->kind = ESandboxFailure::Machinery;
            return false;
        }
        pollfd watch{g_server, POLLIN, 0};
        const int ready = poll(&watch, 1, 20);
        if (ready > 0)
        {
            *size = ReceiveMessage(g_server, answer, kMaxMessage, fd);
            if (*size == ssize_t(kHeadBytes) && *fd < 0 && GetField(answer) == kWorking)
            {
                until = NowMs() + patience;
                continue;
            }
            if (*size >= ssize_t(kHeadBytes))
                return true;
            if (*fd >= 0)
                close(*fd);
            StopServerLocked();
            result->failure = "stopped answering";
            result->kind = ESandboxFailure::Machinery;
            return false;
        }
        if (NowMs() > until)
        {
            StopServerLocked();
            result->failure = "stopped answering";
            result->kind = ESandboxFailure::Machinery;
            return false;
        }
    }
}
} // namespace

namespace sandbox
{
void StartServer()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_server < 0)
        StartServerLocked();
}

int ServerProcessId()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_server >= 0 ? int(g_serverPid) : -1;
}

void StopRunningJob()
{
    g_stops.fetch_add(1, std::memory_order_acq_rel);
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
         SSandboxResult* result)
{
    const uint64_t stops = g_stops.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> guard(g_lock);
    result->failure.clear();
    result->kind = ESandboxFailure::None;
    const int requestFd = RequestMemory(request, size);
    if (requestFd < 0)
    {
        result->failure = "could not be given the bytes (" + std::string(std::strerror(errno)) + ")";
        result->kind = ESandboxFailure::Machinery;
        return false;
    }
    uint8_t message[kHeadBytes];
    PutField(message, uint64_t(reinterpret_cast<uintptr_t>(job)));
    PutField(message + 8, size);
    PutField(message + 16, limits.memoryBytes);
    PutField(message + 24, limits.milliseconds);
    PutField(message + 32, limits.processorMilliseconds);
    // A server gone since the last job (ended with its thread, or killed) is started again once.
    bool sent = false;
    for (int attempt = 0; attempt < 2 && !sent; ++attempt)
    {
        if (g_server >= 0 && waitpid(g_serverPid, nullptr, WNOHANG) == g_serverPid)
            g_serverPid = -1, StopServerLocked();
        if (g_server < 0 && !StartServerLocked())
            break;
        sent = SendMessage(g_server, message, sizeof(message), requestFd);
        if (!sent)
            StopServerLocked();
    }
    close(requestFd);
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
    if (!AwaitAnswerLocked(stops, kSilenceMs, answer, &answerSize, &blockFd, result))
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
} // namespace sandbox
