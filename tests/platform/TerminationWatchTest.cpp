// A termination signal on a running program: a main loop that takes its messages ends on the quit
// message the signal becomes and saves before it goes; a main loop stuck in long work is ended by
// the watch after its grace, which it says. A save slower than the grace or the shutdown's time
// (a slow disk) lands all the same; one that never ends is ended once the saves' bound is spent.
// Each case runs in a child process of its own. The time the watch keeps is its own (its line
// says so); the test's clock only tells a watch that never ends the program from a slow machine.
// A loop that takes its messages but is given no processor for a while (a crowded machine), or
// waits on a thread of its own that is given none, is not taken for a stuck one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "engine/platform/ZPlatformMessage.h"
#include "engine/platform/ZTerminationWatch.h"

namespace
{
// How the child's main loop behaves.
enum class ELoop
{
    TakesMessages,   // ends on the quit message and saves at once
    Stuck,           // never looks at its messages
    SavesSlowly,     // its quit save takes 3 s, twice the shutdown's time
    SavingWhenAsked, // is inside a 3 s save (twice the grace) when the signal comes
    SaveNeverEnds,   // its quit save never ends
    Starved,         // takes its messages, but another thread holds its processor for 3 s (its grace 0.25 s)
    WaitsOnStarved   // each frame waits on a worker whose processor another thread holds for 3 s (the same)
};

pid_t ThisThread()
{
    return pid_t(syscall(SYS_gettid));
}

// Gives thread `tid` no processor for `seconds`: it and a spinning thread share one processor,
// where it runs only when nothing else would. Returns once the spinner holds the processor; the
// spinner gives the thread its ordinary share back before it ends.
void StarveThread(pid_t tid, double seconds)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
    sched_setaffinity(tid, sizeof(one), &one);
    static std::atomic<bool> spinning{false};
    std::thread(
        [one, tid, seconds]
        {
            sched_setaffinity(0, sizeof(one), &one);
            const sched_param none{};
            sched_setscheduler(tid, SCHED_IDLE, &none);
            spinning.store(true);
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (std::chrono::steady_clock::now() < until)
            {
            }
            sched_setscheduler(tid, SCHED_OTHER, &none);
        })
        .detach();
    // The main thread starved steps aside for the spinner; one that only waits on the starved
    // thread waits for the spinner to begin.
    while (!spinning.load())
        sched_yield();
}

// A worker the main loop hands 20 ms of work every frame and waits for, as a frame waits on the
// threads of a graphics driver. (A thread that only wakes for a moment is run at once even where it
// has the least share of a processor: the scheduler favours a thread back from sleep.)
class FrameWorker
{
public:
    FrameWorker()
    {
        std::thread(
            [this]
            {
                std::unique_lock<std::mutex> guard(m_lock);
                m_tid = ThisThread();
                m_changed.notify_all();
                for (;;)
                {
                    m_changed.wait(guard, [this] { return m_asked > m_done; });
                    Work(0.02);
                    ++m_done;
                    m_changed.notify_all();
                }
            })
            .detach();
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return m_tid != 0; });
    }
    pid_t Thread() const { return m_tid; }
    void Frame()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        ++m_asked;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return m_done == m_asked; });
    }

private:
    // Spends `seconds` of this thread's own processor time.
    static void Work(double seconds)
    {
        const auto Used = []
        {
            timespec now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
        };
        const double until = Used() + seconds;
        while (Used() < until)
        {
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    pid_t m_tid = 0;
    long m_asked = 0;
    long m_done = 0;
};

// The watch's times in the child: the grace as the game's, a short shutdown and a short bound on
// the saves, so that every case is over in seconds. A starved loop has a grace far shorter than the
// scheduler leaves between the turns of a thread that yields to every other (over a second): the
// scheduler counts a wait only once it is over, and the watch must not take one still under way
// for a loop that runs and does not stop.
plat::TerminationTimes ChildTimes(ELoop loop)
{
    plat::TerminationTimes times;
    times.shutdownSeconds = 1.5;
    times.saveHoldSeconds = 4.0;
    if (loop == ELoop::Starved || loop == ELoop::WaitsOnStarved)
        times.graceSeconds = 0.25;
    return times;
}

void Save(const std::string& saved, double seconds)
{
    const plat::ZSaveHold hold;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    std::ofstream(saved) << "saved";
}

// The child's life: the watch installed, then the main loop `loop`.
[[noreturn]] void RunChild(ELoop loop, const std::string& saved, int readyPipe)
{
    plat::InstallTerminationWatch(ChildTimes(loop));
    if (loop == ELoop::SavingWhenAsked)
        plat::BeginSaveHold(); // inside its save before the signal can come
    if (loop == ELoop::Starved)
        StarveThread(ThisThread(), 3.0);
    FrameWorker* worker = nullptr;
    if (loop == ELoop::WaitsOnStarved)
    {
        worker = new FrameWorker(); // lives until the child ends
        StarveThread(worker->Thread(), 3.0);
    }
    const char ready = 1;
    ssize_t written = write(readyPipe, &ready, 1);
    (void)written;
    if (loop == ELoop::SavingWhenAsked)
    {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::ofstream(saved) << "saved";
        plat::EndSaveHold();
    }
    for (;;)
    {
        plat::Message message;
        if (loop != ELoop::Stuck && plat::PeekMessage(message) && message.type == plat::MessageType::Quit)
        {
            plat::NoteMainLoopEnded();
            if (loop == ELoop::SaveNeverEnds)
                Save(saved, 3600.0);
            if (loop != ELoop::SavingWhenAsked)
                Save(saved, loop == ELoop::SavesSlowly ? 3.0 : 0.0);
            plat::NoteShutdownFinished();
            _exit(0);
        }
        if (worker)
            worker->Frame();
        // Work that never ends (or a frame's worth of it).
        volatile double x = 0.0;
        for (int i = 0; i < 100000; ++i)
            x = x + 1.0;
    }
}

struct SOutcome
{
    bool ended = false;
    int code = -1;
    double seconds = 0.0;
};

// The child's error output goes to `errors`.
SOutcome TerminateChild(ELoop loop, const std::string& saved, const std::string& errors)
{
    int ready[2];
    if (pipe(ready) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(ready[0]);
        if (std::FILE* file = std::freopen(errors.c_str(), "w", stderr))
            (void)file;
        RunChild(loop, saved, ready[1]);
    }
    close(ready[1]);
    char byte = 0;
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    SOutcome out;
    if (!started)
        return out;
    const auto t0 = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    int status = 0;
    // The watch ends a stuck loop 1.5 s after the signal; a minute tells a watch that never ends
    // it from a machine too busy to run the child on time, and a failure shows as a time, not a
    // hung test.
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60))
    {
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            out.ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!out.ended)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return out;
    }
    out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

TEST(TerminationWatch, ASignalEndsTheLoopAfterItSavesOrEndsAStuckLoopAfterTheGrace)
{
    const std::string dir = ::testing::TempDir();
    struct Case
    {
        const char* what;
        ELoop loop;
        int code;
        bool saves;
        // What the watch says on the error output: nothing when the loop ended by itself.
        const char* line;
        // The watch gives at least this long, however fast the machine.
        double atLeast;
    };
    const char* const stuck = "Termination: the main loop did not stop within 1.5 s; ending now\n";
    const char* const late = "Termination: the shutdown did not finish within 1.5 s; ending now\n";
    for (const Case& c :
         {Case{"a running main loop", ELoop::TakesMessages, 0, true, "", 0.0},
          Case{"a main loop stuck in its work", ELoop::Stuck, 128 + SIGTERM, false, stuck, 1.4},
          Case{"a main loop given no processor for many times its grace", ELoop::Starved, 0, true, "", 0.0},
          Case{"a main loop waiting on a thread given no processor for as long", ELoop::WaitsOnStarved, 0,
               true, "", 0.0},
          Case{"a quit save twice the shutdown's time", ELoop::SavesSlowly, 0, true, "", 2.9},
          Case{"a save twice the grace under way", ELoop::SavingWhenAsked, 0, true, "", 2.9},
          // The shutdown's time and the saves' bound: 1.5 + 4 s.
          Case{"a quit save that never ends", ELoop::SaveNeverEnds, 128 + SIGTERM, false, late, 5.4}})
    {
        SCOPED_TRACE(c.what);
        const std::string saved = dir + "/termination_saved_" + std::to_string(int(c.loop));
        const std::string errors = dir + "/termination_errors_" + std::to_string(int(c.loop));
        std::filesystem::remove(saved);
        const SOutcome out = TerminateChild(c.loop, saved, errors);
        ASSERT_TRUE(out.ended) << "still running " << out.seconds << " s after the signal";
        EXPECT_EQ(out.code, c.code);
        EXPECT_EQ(std::filesystem::exists(saved), c.saves);
        std::ifstream in(errors);
        const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(said, c.line);
        EXPECT_GE(out.seconds, c.atLeast);
        std::filesystem::remove(saved);
        std::filesystem::remove(errors);
    }
}
} // namespace
