#pragma once
// The real game as a watched process for the whole-game tests: started from a shell line, followed
// while it runs, and ended when it hangs. A game is hung when it stops advancing, not when it is
// slow: on a busy machine a replay may take many times its usual time, so no run is limited by the
// clock. What counts as advancing is what the game's main thread does to the world outside it: the
// bytes it reads and writes (its frames sent to the display, its log, the files it loads;
// /proc/<pid>/task/<pid>/io, the main thread's id being the process's). The whole process's count
// is no measure: its music thread reads on while the main loop is stuck, deadlocked or spinning
// without drawing. Nor is the clock alone: on a crowded machine a game may wait a minute for
// processors, so a still counts only the time in which no thread of the game waited for one. A
// replay that has played all of its recorded frames and still runs waits for input that never
// comes: it is given the same time to end, and counts as hung after that; the report says what
// its main thread was doing. The peak memory of the run is measured as the kernel
// counts it. A game that is not this process's child is over once every one of its threads has
// left, not when its main thread has: its files and locks go with the last. A game the test left on
// the suite's shared display gets a display of its own (tests/support/OwnDisplay.h, GameDisplay).
// Sections:
//   The shell around a game
//   Processes and their threads
//   Stills
//   The game as a watched process
//   The game's word
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/ZSchedulerClock.h"
#include "tests/support/OwnDisplay.h"
#include "tests/support/TestFiles.h"

namespace qvtest
{
// ---------------------------------------------------------------------------------------------
// The shell around a game

// How long a whole-game run may stand still (GameStillClock) before it counts as hung.
constexpr int kGameStallSeconds = 120;

// The environment words that give a game started in `home` its own cache folders: the GL driver
// takes its shader cache folder from the password file's home, not from HOME, and would otherwise
// leave files in the cache of the user running the tests.
inline std::string CacheEnvironment(const std::string& home)
{
    return "XDG_CACHE_HOME='" + home + "/.cache' MESA_SHADER_CACHE_DIR='" + home + "/.cache'";
}

// Shell functions for the scripts that drive a game from outside, waiting without starting a
// process: their loops look at the game ten to a hundred times a second, and a sleep, grep or awk
// started each time cost a quarter of a processor per test (several milliseconds a fork and exec
// on this kind of virtual machine), with a suite running eight such tests side by side.
//   nap SECONDS       sleeps (a read that times out on a pipe nobody writes to)
//   holds TEXT FILE   FILE holds TEXT (as grep -qF)
//   lines_with TEXT FILE   sets $lines to the number of FILE's lines holding TEXT (as grep -c)
//   main_io           sets $io_now to what $GAME's main thread has read and written so far
//                     (0 once it cannot be read)
//   moving SECONDS    $GAME runs and has stood still less than SECONDS, as a ScriptedGameStill
//                     counts it (its Environment() given to the script, and $GAME's id written
//                     to "$QV_GAME_PID" once it runs)
//   await_word TEXT   waits for the next whole line of "$out" holding TEXT after the last one it
//                     waited for (GameWords::Await); false once $GAME has stood still for 120 s
//                     or is gone
inline std::string ShellWaits()
{
    return "exec {qv_nap}<> <(:)\n"
           "nap() { read -r -t \"$1\" -u \"$qv_nap\" _ || :; }\n"
           "holds() { local text=; read -r -d '' text 2>/dev/null < \"$2\"; [[ $text == *\"$1\"* ]]; }\n"
           "lines_with() { local line; lines=0; [ -r \"$2\" ] || return 0\n"
           "  while IFS= read -r line || [ -n \"$line\" ]; do [[ $line == *\"$1\"* ]] && lines=$((lines + "
           "1)); "
           "done < \"$2\"; }\n"
           "moving() { local tenths=0; kill -0 $GAME 2>/dev/null || return 1\n"
           "  read -r tenths 2>/dev/null < \"$QV_STILL\" || tenths=0; [ \"${tenths:-0}\" -lt $(($1 * 10)) ]; "
           "}\n"
           "qv_said=0\n"
           "await_word() { local line n\n"
           "  while moving 120; do n=0\n"
           "    while IFS= read -r line; do n=$((n + 1))\n"
           "      [ $n -gt $qv_said ] && [[ $line == *\"$1\"* ]] && { qv_said=$n; return 0; }\n"
           "    done 2>/dev/null < \"$out\"\n"
           "    nap 0.05; done; return 1; }\n"
           "main_io() { local key value; io_now=0\n"
           "  while read -r key value; do case $key in rchar: | wchar:) io_now=$((io_now + value)) ;; esac\n"
           "  done 2>/dev/null < /proc/$GAME/task/$GAME/io; }\n";
}

// ---------------------------------------------------------------------------------------------
// Processes and their threads

// What the main thread of process `pid` has read and written so far; -1 once it cannot be read
// (the process is ending). `wholeProcess` counts every thread's instead (/proc/<pid>/io).
inline long long MainThreadIoBytes(pid_t pid, bool wholeProcess = false)
{
    const std::string process = "/proc/" + std::to_string(pid);
    std::ifstream io(wholeProcess ? process + "/io" : process + "/task/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0, sum = 0;
    bool any = false;
    while (io >> key >> value)
        if (key == "rchar:" || key == "wchar:")
            sum += value, any = true;
    return any ? sum : -1;
}

// The child of `parent` running the program `name` (its command name once it has exec'd it), 0 when
// it has none yet. A tracer starts children of its own before the one it traces (strace tries out
// what the kernel lets it do): the first child seen is not the game, and soon is no process at all.
inline pid_t ChildRunning(pid_t parent, const std::string& name)
{
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                           "/children");
    for (long child = 0; children >> child;)
    {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string command;
        if (std::getline(comm, command) && command == name)
            return pid_t(child);
    }
    return 0;
}

// The state letter of thread `tid` of process `pid` ('R', 'S', 'D', 'Z' ...); 0 once it cannot be
// read.
inline char ThreadState(pid_t pid, pid_t tid)
{
    // Read as plain bytes: the files of a thread that ends while they are read fail with ESRCH,
    // which a stream's iterator throws.
    const std::string text =
        ReadWholeFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    const size_t name = text.rfind(')');
    return name != std::string::npos && name + 2 < text.size() ? text[name + 2] : 0;
}

// The state letter of the main thread of process `pid`; 0 once it cannot be read.
inline char MainThreadState(pid_t pid)
{
    return ThreadState(pid, pid);
}

// The ids of the threads process `pid` still has in its task list (none once it is reaped).
inline std::vector<pid_t> ThreadIds(pid_t pid)
{
    namespace fs = std::filesystem;
    std::vector<pid_t> ids;
    std::error_code error;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", error), end; !error && it != end;
         it.increment(error))
    {
        // The name outlives the parse: `rest` points into it.
        const std::string name = it->path().filename().string();
        char* rest = nullptr;
        const long tid = std::strtol(name.c_str(), &rest, 10);
        if (*rest == 0)
            ids.push_back(pid_t(tid));
    }
    return ids;
}

// The child processes `pid` started, from any of its threads.
inline std::vector<pid_t> ChildIds(pid_t pid)
{
    std::vector<pid_t> ids;
    for (const pid_t tid : ThreadIds(pid))
    {
        std::istringstream children(
            ReadWholeFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/children"));
        for (pid_t child = 0; children >> child;)
            ids.push_back(child);
    }
    return ids;
}

// The processor time, in seconds, process `pid` spent itself (user and system) and that of the
// children it has reaped; both 0, and `read` false, once it is gone.
struct SProcessorSeconds
{
    double own = 0;
    double reaped = 0;
    bool read = false;
};

inline SProcessorSeconds ProcessorSeconds(pid_t pid)
{
    const std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(')');
    std::istringstream fields(name == std::string::npos ? std::string() : stat.substr(name + 2));
    std::string field;
    double ticks[4] = {};
    // utime, stime, cutime and cstime are the 14th to 17th fields; the text from the state on
    // starts at the third.
    int at = 3;
    for (; at <= 17 && fields >> field; ++at)
        if (at >= 14)
            ticks[at - 14] = std::strtod(field.c_str(), nullptr);
    const double tick = double(sysconf(_SC_CLK_TCK));
    return {(ticks[0] + ticks[1]) / tick, (ticks[2] + ticks[3]) / tick, at > 17};
}

// The processor time, in seconds, of everything process `pid` started: its child processes, live or
// ended (an ended one counts once its parent has reaped it), and theirs. It measures work that a
// crowded machine slows on the clock but never makes larger, such as a decoder's run to its limit.
inline double DescendantsProcessorSeconds(pid_t pid)
{
    double seconds = 0;
    for (const pid_t child : ChildIds(pid))
    {
        const SProcessorSeconds spent = ProcessorSeconds(child);
        seconds += spent.own + spent.reaped + DescendantsProcessorSeconds(child);
    }
    return seconds;
}

// The same without the children's own time: what the processes below them did. Below a test or a
// game, that is the decoders' work and not the decoders' server watching it, whose few looks a
// second cost more the longer a crowded machine makes a job take on the clock.
inline double GrandchildrenProcessorSeconds(pid_t pid)
{
    double seconds = 0;
    for (const pid_t child : ChildIds(pid))
        seconds += ProcessorSeconds(child).reaped + DescendantsProcessorSeconds(child);
    return seconds;
}

// Waits until `done` holds while the processes below this one's children keep working (their
// processor time grows): false once `done` still fails after `stall` in which they spent nothing.
// A decode on a crowded machine may take any time on the clock; only one that stops working is hung.
template <typename Done> bool WaitWhileGrandchildrenWork(Done done, std::chrono::milliseconds stall)
{
    double working = GrandchildrenProcessorSeconds(getpid());
    for (auto lastWork = std::chrono::steady_clock::now(); !done();)
    {
        if (std::chrono::steady_clock::now() - lastWork >= stall)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (const double now = GrandchildrenProcessorSeconds(getpid()); now > working)
            working = now, lastWork = std::chrono::steady_clock::now();
    }
    return true;
}

// Whether every thread of process `pid` has left the kernel: the process is reaped, or all that is
// left of it is its leader's zombie. A leader that has exited is a zombie while its other threads
// are still on their way out (one may be in a sync for seconds), and until the last has gone the
// process keeps its descriptors, and the locks taken through them, against a restart.
inline bool ProcessGone(pid_t pid)
{
    for (pid_t tid : ThreadIds(pid))
    {
        const char state = ThreadState(pid, tid);
        if (state != 0 && state != 'Z' && state != 'X')
            return false;
    }
    return true;
}

// Waits until ProcessGone(pid) (a grandchild's end, which no waitpid here can see); false when it
// has not come within `seconds`.
inline bool WaitUntilGone(pid_t pid, double seconds)
{
    const auto t0 = std::chrono::steady_clock::now();
    while (!ProcessGone(pid))
    {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Waits until no process holds the lock on `path` (the game's single-instance lock); true at once
// when there is no such file. False when it is still held after `seconds`.
inline bool WaitUntilUnlocked(const std::string& path, double seconds)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const auto t0 = std::chrono::steady_clock::now();
    bool free = false;
    while (!(free = flock(fd, LOCK_EX | LOCK_NB) == 0) &&
           std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() <= seconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (free)
        flock(fd, LOCK_UN);
    close(fd);
    return free;
}

// The processes that hold `path` open, in words ("<pid> <name> (parent <pid>)", one after another),
// "" when none: who keeps a lock that should be free.
inline std::string ProcessesHolding(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path wanted = fs::weakly_canonical(path, error);
    std::string holders;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error))
    {
        const std::string pid = it->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code fdError;
        for (fs::directory_iterator fd(it->path() / "fd", fdError), last; !fdError && fd != last;
             fd.increment(fdError))
        {
            std::error_code linkError;
            if (fs::read_symlink(fd->path(), linkError) != wanted)
                continue;
            const std::string text = ReadWholeFile((it->path() / "stat").string());
            const size_t open = text.find('('), close = text.rfind(')');
            std::string name, parent;
            if (open != std::string::npos && close != std::string::npos && close > open)
            {
                name = text.substr(open + 1, close - open - 1);
                std::istringstream rest(text.substr(close + 1));
                std::string state;
                rest >> state >> parent;
            }
            holders += (holders.empty() ? "" : ", ") + pid + " " + name + " (parent " + parent + ")";
            break;
        }
    }
    return holders;
}

// The processes that `tracer` traces, in words ("<pid> <name> <state>", one after another), "" when
// none: what keeps a tracer running after the game it started has gone.
inline std::string ProcessesTracedBy(pid_t tracer)
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::string traced;
    const std::string wanted = "TracerPid:\t" + std::to_string(tracer);
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error))
    {
        const std::string pid = it->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream status(it->path() / "status");
        std::string name, state;
        for (std::string line; std::getline(status, line);)
        {
            if (line.rfind("Name:", 0) == 0)
                name = line.substr(line.find_first_not_of(" \t", 5));
            else if (line.rfind("State:", 0) == 0)
                state = line.substr(line.find_first_not_of(" \t", 6), 1);
            else if (line == wanted)
                traced += (traced.empty() ? "" : ", ") + pid + " " + name + " " + state;
        }
    }
    return traced;
}

// What the main thread of `pid` is doing, in words for a report on a hung game: its state, the
// kernel function it waits in and its system call; and the states of its other threads.
inline std::string MainThreadDoing(pid_t pid)
{
    const std::string task = "/proc/" + std::to_string(pid) + "/task/";
    const char state = MainThreadState(pid);
    if (state == 0)
        return "it was gone";
    auto line = [](const std::string& file)
    {
        std::ifstream in(file);
        std::string text;
        std::getline(in, text);
        return text;
    };
    std::ostringstream text;
    text << "its main thread was in state " << state;
    const std::string wchan = line(task + std::to_string(pid) + "/wchan");
    if (!wchan.empty() && wchan != "0")
        text << ", waiting in " << wchan;
    const std::string call = line(task + std::to_string(pid) + "/syscall");
    if (!call.empty())
        text << ", system call " << call.substr(0, call.find(' '));
    std::string others;
    for (pid_t tid : ThreadIds(pid))
        if (tid != pid)
            others += ThreadState(pid, tid);
    if (!others.empty())
        text << "; its other threads: " << others;
    return text.str();
}

// The main thread of `pid` waits on the machine, not on itself: in the kernel for the disk (a sync
// takes as long as a busy disk needs, minutes on a loaded machine) or stopped for its tracer. It has
// not stopped advancing, and a kill would wait for the disk anyway.
inline bool MainThreadWaitsOnTheMachine(pid_t pid)
{
    const char state = MainThreadState(pid);
    return state == 'D' || state == 't';
}

// ---------------------------------------------------------------------------------------------
// Stills

// How long a game has stood still as far as it could have moved: the time since its main thread
// last read or wrote anything (or waited on the machine), less the time in which some thread of
// the game waited for a processor meanwhile (plat::ZProcessSchedulerClock: a main loop asleep on
// the driver's raster threads waits as long as they are crowded out). A stuck game stands still
// on any machine; a slow one on a crowded machine does not. Look at it every fraction of a second.
class GameStillClock
{
public:
    // A moment of the game's, to measure a still from.
    struct SMark
    {
        uint64_t ns = 0;
        uint64_t crowdedNs = 0;
    };

    explicit GameStillClock(pid_t pid) : m_pid(pid), m_crowd(pid, NowNs()) { m_moved = Now(); }

    // Looks at the game; the seconds it has stood still now.
    double Look()
    {
        const SMark now = Now();
        const long long io = MainThreadIoBytes(m_pid);
        if (io != m_lastIo || MainThreadWaitsOnTheMachine(m_pid))
            m_lastIo = io, m_moved = now;
        return Seconds(m_moved, now);
    }

    // The moment of the last look.
    SMark Last() const { return m_last; }
    // The seconds from `mark` to the last look that the game had a processor for.
    double Since(SMark mark) const { return Seconds(mark, m_last); }

private:
    static uint64_t NowNs()
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    }
    SMark Now()
    {
        const uint64_t ns = NowNs();
        m_last = SMark{ns, m_crowd.CrowdedNs(ns)};
        return m_last;
    }
    static double Seconds(SMark from, SMark to)
    {
        const uint64_t wall = to.ns > from.ns ? to.ns - from.ns : 0;
        const uint64_t crowded = to.crowdedNs > from.crowdedNs ? to.crowdedNs - from.crowdedNs : 0;
        return double(wall > crowded ? wall - crowded : 0) / 1e9;
    }

    pid_t m_pid;
    plat::ZProcessSchedulerClock m_crowd;
    long long m_lastIo = -1;
    SMark m_moved;
    SMark m_last;
};

// The still of a game a shell script started, for the script's own waits: the script writes the
// game's id to PidFile() (`echo $GAME > "$QV_GAME_PID"`), and from then on StillFile() holds the
// game's still in tenths of a second (GameStillClock), which the script reads without starting a
// process (ShellWaits' `moving`). The shell line that runs the script takes Environment() first.
class ScriptedGameStill
{
public:
    explicit ScriptedGameStill(const std::string& folder)
        : m_pidFile(folder + "/game.pid"), m_stillFile(folder + "/still"), m_watch([this] { Watch(); })
    {
    }
    ~ScriptedGameStill()
    {
        m_over = true;
        m_watch.join();
    }
    ScriptedGameStill(const ScriptedGameStill&) = delete;
    ScriptedGameStill& operator=(const ScriptedGameStill&) = delete;

    std::string Environment() const
    {
        return "QV_GAME_PID='" + m_pidFile + "' QV_STILL='" + m_stillFile + "' ";
    }

private:
    void Watch()
    {
        std::unique_ptr<GameStillClock> clock;
        pid_t pid = 0;
        for (; !m_over; std::this_thread::sleep_for(std::chrono::milliseconds(100)))
        {
            if (!clock)
            {
                std::ifstream(m_pidFile) >> pid;
                if (pid <= 0)
                    continue;
                clock = std::make_unique<GameStillClock>(pid);
            }
            const long tenths = long(clock->Look() * 10.0);
            // Written whole and then renamed: the script never reads half a number.
            const std::string part = m_stillFile + ".part";
            std::ofstream(part, std::ios::trunc) << tenths << "\n";
            std::rename(part.c_str(), m_stillFile.c_str());
        }
    }

    std::string m_pidFile;
    std::string m_stillFile;
    std::atomic<bool> m_over{false};
    std::thread m_watch;
};

// ---------------------------------------------------------------------------------------------
// The game as a watched process

// How a watched run ended.
struct SGameRun
{
    int code = -1;        // the exit code; -1 when a signal ended it
    int signal = 0;       // the signal that ended it, 0 when it exited
    bool stalled = false; // ended here: it stopped advancing (see `why`)
    std::string why;
    double hungSeconds = 0.0; // for a stalled run: its still when it was ended (GameStillClock), from
                              // its last advance or its last recorded frame
    double seconds = 0.0;     // from its start to its end
    long peakKilobytes = 0;   // its peak resident memory
};

class GameProcess
{
public:
    // Starts `command` under /bin/sh. The line must end by exec-ing the game (directly or through
    // env, timeout is not wanted), so the process watched is the game itself. `sessionFile`, when
    // given, is the recorded session the game plays back.
    explicit GameProcess(const std::string& command, std::string sessionFile = "")
        : m_session(std::move(sessionFile)), m_start(std::chrono::steady_clock::now())
    {
        const std::string line = m_display.Export() + command;
        m_pid = fork();
        if (m_pid == 0)
        {
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~GameProcess()
    {
        if (m_pid > 0 && !m_reaped)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    pid_t Pid() const { return m_pid; }

    // Waits for the game to end; ends it (SIGKILL) once it has not advanced for `stallSeconds`.
    SGameRun Wait(int stallSeconds = kGameStallSeconds)
    {
        SGameRun run;
        if (m_pid <= 0)
            return run;
        using Clock = std::chrono::steady_clock;
        GameStillClock clock(m_pid);
        bool sessionSeen = false;
        bool sessionOver = false;
        GameStillClock::SMark sessionEnd;
        int status = 0;
        rusage usage{};
        for (;;)
        {
            const pid_t done = wait4(m_pid, &status, WNOHANG, &usage);
            if (done == m_pid)
                break;
            const double still = clock.Look();
            if (!m_session.empty())
            {
                const bool open = HoldsFile(m_session);
                if (open)
                    sessionSeen = true, sessionOver = false;
                else if (sessionSeen && !sessionOver)
                    sessionOver = true, sessionEnd = clock.Last();
            }
            std::string why;
            double hung = still;
            if (still >= stallSeconds)
                why = "its main thread read and wrote nothing for " + std::to_string(stallSeconds) +
                      " s with processors free for it";
            else if (sessionOver && clock.Since(sessionEnd) >= stallSeconds)
            {
                why = "it was still running " + std::to_string(stallSeconds) +
                      " s with processors free for it after playing the last recorded frame";
                hung = clock.Since(sessionEnd);
            }
            if (!why.empty())
            {
                run.stalled = true;
                run.why = why + " (" + MainThreadDoing(m_pid) + ")";
                // Measured when the runner decides: a large process may take a while to go after.
                run.hungSeconds = hung;
                kill(m_pid, SIGKILL);
                wait4(m_pid, &status, 0, &usage);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        m_reaped = true;
        run.seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        run.peakKilobytes = usage.ru_maxrss;
        if (WIFEXITED(status))
            run.code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            run.signal = WTERMSIG(status);
        return run;
    }

private:
    // Whether the game holds `path` open.
    bool HoldsFile(const std::string& path) const
    {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path wanted = fs::weakly_canonical(path, error);
        for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(m_pid) + "/fd",
                                                        fs::directory_options::skip_permission_denied, error))
        {
            std::error_code linkError;
            if (fs::read_symlink(entry.path(), linkError) == wanted)
                return true;
        }
        return false;
    }

    GameDisplay m_display; // outlives the game: members go after the destructor's kill
    std::string m_session;
    std::chrono::steady_clock::time_point m_start;
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// ---------------------------------------------------------------------------------------------
// The game's word

// How long a game may have processors (GameStillClock) without saying the word a test waits for:
// far past any screen's switch in the slowest build beside the busiest suite, so that it only tells
// an input the game never took from a slow one. A game that stops advancing is told sooner, by its
// still.
constexpr double kGameWordSeconds = 300.0;

// The game's log read in order, for a test that plays the game from outside (a pointer, a key, a
// signal): each step waits for the game's word that what it acts on stands (the card shown, the
// card closed, the chart shown, the screens at rest), never for a time on the clock, which a
// crowded machine or a sanitizer build outlasts. Each word is looked for after the last one waited
// for, so a step never takes a line an earlier step was told.
class GameWords
{
public:
    // The screens' word that the one on top has come to rest and takes input (none does while a
    // switch fades or waits for its loads).
    static constexpr const char* kAtRest = "Screens: at rest";

    GameWords(pid_t game, std::string log) : m_pid(game), m_log(std::move(log)) {}

    // Waits for the next whole line of the log holding `word`; true once it has come. False once
    // the game has gone, has stood still for `stallSeconds` (it hung) or has had processors for
    // kGameWordSeconds without saying it (it lost the input that would have made it); Missed()
    // then says which.
    bool Await(const std::string& word, int stallSeconds = kGameStallSeconds)
    {
        GameStillClock clock(m_pid);
        const GameStillClock::SMark asked = clock.Last();
        for (;;)
        {
            const bool gone = ProcessGone(m_pid);
            // Read after looking at the process: a line written before it went is seen.
            const std::string log = ReadWholeFile(m_log);
            for (size_t at = m_at; at < log.size();)
            {
                const size_t end = log.find('\n', at);
                if (end == std::string::npos)
                    break; // a line still being written
                if (const size_t found = log.find(word, at); found != std::string::npos && found < end)
                {
                    m_at = end + 1;
                    return true;
                }
                at = end + 1;
            }
            std::string why;
            if (gone)
                why = "the game ended";
            else if (clock.Look() >= stallSeconds)
                why = "the game stood still for " + std::to_string(stallSeconds) + " s";
            else if (clock.Since(asked) >= kGameWordSeconds)
                why = "the game had processors for " + std::to_string(int(kGameWordSeconds)) + " s";
            if (!why.empty())
            {
                m_missed = "\"" + word + "\" never came: " + why;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The screens at rest after the last word.
    bool AwaitRest() { return Await(kAtRest); }

    // The word last waited for in vain and why; empty when every one came.
    const std::string& Missed() const { return m_missed; }

private:
    pid_t m_pid;
    std::string m_log;
    size_t m_at = 0;
    std::string m_missed;
};

// A run's end in words, for a failed expectation.
inline std::string Describe(const SGameRun& run)
{
    std::ostringstream text;
    if (run.stalled)
        text << "hung and ended: " << run.why;
    else if (run.signal)
        text << "ended by signal " << run.signal;
    else
        text << "exit code " << run.code;
    text << " after " << run.seconds << " s";
    return text.str();
}
} // namespace qvtest
