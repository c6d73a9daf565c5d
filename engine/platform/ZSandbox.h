#pragma once
// Runs work on bytes we did not make (a picture handed to a decoder library) where its crash, its
// memory and its time cannot reach the game: each job runs in a worker child of a small server
// process, forked before the game starts any thread, watched for its memory and its time, and
// ended when it passes either. The server keeps one worker for each lane and watches both at once.
// Its answer comes back as a few bytes and one block of shared memory.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a job may hand back from the child.
class ZSandboxOutput
{
public:
    // The job's one block of shared memory of `bytes` bytes, zero-filled, writable until the job
    // returns; the caller reads it after. nullptr when it cannot be made (or when asked twice).
    virtual uint8_t* Allocate(size_t bytes) = 0;
    // The job's own answer, at most kMaxReplyBytes (longer is cut).
    virtual void Reply(const void* data, size_t size) = 0;

protected:
    ~ZSandboxOutput() = default;
};

// A job: reads `request` (its `size` bytes), answers through `output`. Runs in the child: it may
// crash, allocate or loop; its return value comes back as SSandboxResult::code.
using SandboxJob = int (*)(const uint8_t* request, size_t size, ZSandboxOutput& output);

// A job on bytes its caller holds in a sealed memfd (a music track handed over once and decoded a
// segment at a time): `parameters` are this job's own few bytes, `data` the descriptor's bytes,
// mapped read-only in the child and never copied.
using SandboxSharedJob = int (*)(const uint8_t* parameters, size_t parametersSize, const uint8_t* data,
                                 size_t dataSize, ZSandboxOutput& output);

// The queue a job waits in. Each lane has a worker of its own in the one server, so a sound's
// decode never waits behind a picture's: the music's refill and an effect's first decode wait at
// most for the sound job before them.
enum class ESandboxLane : uint8_t
{
    Pictures,
    Sounds
};

// What the next job of a lane is made to do in its child instead of its work (tests): the game
// must survive what a decoder library may do.
enum class ESandboxFault : uint8_t
{
    None,
    Crash, // dies on SIGSEGV
    Hog,   // maps memory without end, made resident as it is mapped
    Spin   // loops without end
};

struct SSandboxLimits
{
    uint64_t memoryBytes = 512ull << 20; // growth of the child's resident memory
    // The most the child may wait on nothing (neither running nor ready to run) before its answer,
    // on the clock: a machine too busy to run it does not end it.
    uint32_t milliseconds = 8000;
    uint32_t processorMilliseconds = 0; // of processor time the child may spend; 0: no limit
};

// What a job that gave no answer says of its request. A verdict: the job itself failed in a fresh
// child (it crashed, ended without an answer, passed its memory or processor limit, or answered
// with what cannot be read), which the same request would do again. The machinery: the job was not
// run to its end for a reason of the moment (the server gone or silent, a child that could not be
// started, the clock on a starved machine, the program closing): the request may be tried again.
enum class ESandboxFailure
{
    None,
    Verdict,
    Machinery
};

// What the server makes of a job that passed its processor limit.
enum class ESandboxLimitPassed
{
    Refused,        // the job's own verdict
    AskedAgainWider // once more, afresh, with the limit sandbox::kWidenedLimitFactor times as wide
};

struct SSandboxResult
{
    SSandboxResult() = default;
    SSandboxResult(const SSandboxResult&) = delete;
    SSandboxResult& operator=(const SSandboxResult&) = delete;
    ~SSandboxResult();

    // Why the job gave no answer, in words that follow "the decoder ": "crashed (signal 11)",
    // "used more than 512 MB", "waited on nothing for more than 8 s", "took more than 0.5 s of
    // processor time", "stopped answering". Empty when it answered.
    std::string failure;
    ESandboxFailure kind = ESandboxFailure::None; // which kind `failure` is
    int code = 0;                                 // what the job returned, when it answered
    std::vector<uint8_t> reply;                   // what it said through Reply
    const uint8_t* block = nullptr;               // its shared block, mapped read-only until this result goes
    size_t blockSize = 0;
};

namespace sandbox
{
constexpr size_t kMaxReplyBytes = 4096;
constexpr size_t kMaxParameterBytes = 4096;

// Forks the server now. Call first thing in main, before any thread starts, so the server is a
// small copy of the program holding no lock of another thread. Run starts it itself when it was
// not started (a test program, or after the server died), forking whatever the process is then.
// The server ends with this process however it ends: it watches the process's end, not only its
// socket, which a child of this process may hold too.
void StartServer();

// Runs `job` on `request` in `lane`'s worker within `limits`. One job at a time in each lane
// (callers wait); the lanes run side by side. False with `result->failure` and `result->kind` set
// when the job gave no answer; true when it answered (its own code may still say it failed). The
// answer's block is sealed at its size before this process maps it: no child can make reading it
// fault.
//
// The bounds a job costs its caller, beyond the wait for the jobs before it in its lane: a job that
// passes its processor or memory limit is ended and that is its verdict, however many jobs the worker
// served before (the limits count from the job's start), so it costs at most its processor limit
// once, plus the few milliseconds the server takes to see it. Only a worker that crashed or answered
// what cannot be read after serving others runs the job once more, afresh, within its whole limits:
// what failed may have been left by an earlier file. A job that passes its processor limit on a
// crowded machine (AtProcessorLimit) is run once more afresh with its limit kWidenedLimitFactor
// times as wide, and what that run does is the answer: such a job costs at most its processor
// limit 1 + kWidenedLimitFactor times over. The clock's limit (time waited on nothing) is never run
// again.
bool Run(SandboxJob job, const uint8_t* request, size_t size, const SSandboxLimits& limits,
         SSandboxResult* result, ESandboxLane lane = ESandboxLane::Pictures);

// Runs `job` on the bytes of `sealedFd`, which stays the caller's: the child is handed the
// descriptor itself, not a copy of its bytes. It must be a memfd sealed against shrinking, growing
// and writing (F_SEAL_SHRINK | F_SEAL_GROW and F_SEAL_WRITE or F_SEAL_FUTURE_WRITE), so neither the
// caller nor a child can change what another child reads; any other descriptor is refused with a
// verdict. `parameters` (at most kMaxParameterBytes) are copied into the request.
bool Run(SandboxSharedJob job, int sealedFd, const uint8_t* parameters, size_t parametersSize,
         const SSandboxLimits& limits, SSandboxResult* result, ESandboxLane lane = ESandboxLane::Sounds);

// How many times the game has been closing so far (StopRunningJob): a caller that reads it before it
// last looks at its own stop, and hands it to RunOnCopy, has its job ended by a close that came
// between the two.
uint64_t StopsSoFar();

// Runs `job` on a copy of `data` (`size` bytes) the child maps, made a step at a time into sealed
// shared memory: the caller's bytes are never copied twice, and the game closing since `stopsSeen`
// ends the copy as it ends the job (Machinery, "was stopped as the game closes"). `parameters`
// (at most kMaxParameterBytes) are the job's own few bytes, as for a sealed descriptor.
bool RunOnCopy(SandboxSharedJob job, const uint8_t* parameters, size_t parametersSize, const uint8_t* data,
               size_t size, const SSandboxLimits& limits, SSandboxResult* result, ESandboxLane lane,
               uint64_t stopsSeen);

// The next job run in `lane` does `fault` in its child instead of its work, once (tests).
// ESandboxFault::None takes back a fault not yet run.
void FailNextJob(ESandboxLane lane, ESandboxFault fault);

// Whether the next job of `lane` is to misbehave: a caller that decodes in its own process when
// decodes are not contained sends a job made to misbehave to the sandbox all the same.
bool NextJobFails(ESandboxLane lane);

// The server's process id (-1 when none runs): for tests that stop or end it.
int ServerProcessId();

// A job waiting this long with no word from the server (which tells it is at the job every half
// second) stands still: the server is stopped, starved or stuck, not merely slow.
constexpr uint64_t kStandStillMs = 1500;
// How many times a job of `lane` has stood still so far, counted once for each silence. A caller
// that reads it before and after a wait knows whether the machinery under the wait stood still.
uint64_t StandStillsSoFar(ESandboxLane lane);

// Ends the jobs running now in every lane, if any, at once with failure "was stopped as the game
// closes": the game closing waits for nothing a decoder does. Later jobs run as before.
void StopRunningJob();

// How many times as wide the processor limit is when a job is asked again on a crowded machine.
constexpr uint64_t kWidenedLimitFactor = 2;

// The decision at a processor limit passed, from the job's child's wait for a processor since the
// job's start (`queuedMs`) against the job's time on the clock (`onClockMs`): a child that waited a
// quarter of its time or more was on a crowded machine, where its processor time says more of the
// machine than of its file (threads side by side on one core and a cache shared with many run
// slower), and is asked again, wider, once (`widened`: it was asked again already). A quiet machine
// (no wait, or one a system that does not say gives as none) refuses at the one limit.
ESandboxLimitPassed AtProcessorLimit(uint64_t queuedMs, uint64_t onClockMs, bool widened);

// `limits` as they hold for the optimised build on the bare machine, brought to this build and
// this run: the sanitizers take more time and keep more memory (shadow, quarantine), and a tracer
// such as valgrind runs many times slower.
SSandboxLimits ForThisBuild(SSandboxLimits limits);
} // namespace sandbox
