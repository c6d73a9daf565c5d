// The game program as a process: command-line stops and the single-instance rule.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/GameProcess.h"
#include "tests/support/TestFiles.h"

namespace
{
struct Result
{
    int exitCode = -1;
    std::string out;
};

// Runs a shell command line and gives back its exit code and what it printed.
Result RunShell(const std::string& cmd)
{
    Result r;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return r;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe))
        r.out += buffer;
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs the game with a private user-data and cache folder and no display; the output holds stderr
// when asked.
Result RunGame(const std::string& dataHome, const std::string& args, bool withErrors = false)
{
    const std::string cmd = "XDG_DATA_HOME='" + dataHome + "' " + qvtest::CacheEnvironment(dataHome) +
                            " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy engineroot='" + QV_BINARY_DIR +
                            "/home' '" + QV_BINARY_DIR + "/quorvane' " + args +
                            (withErrors ? " 2>&1" : " 2>/dev/null");
    return RunShell(cmd);
}

// Runs the game with a private user-data folder, `environment` before it (the display of the
// test's choice), stderr with stdout, and ends it with a termination signal, as a desktop ends a
// program, when it has not ended after `seconds` (timeout's code 124 then).
Result RunGameFor(const std::string& dataHome, const std::string& environment, const std::string& args,
                  int seconds)
{
    const std::string cmd = "env " + environment + " XDG_DATA_HOME='" + dataHome + "' " +
                            qvtest::CacheEnvironment(dataHome) + " SDL_AUDIODRIVER=dummy engineroot='" +
                            QV_BINARY_DIR + "/home' timeout -s TERM -k 10 " + std::to_string(seconds) + " '" +
                            QV_BINARY_DIR + "/quorvane' " + args + " 2>&1";
    return RunShell(cmd);
}

// Runs the game as RunGameFor does, but ends it by the termination signal once its output holds
// `line` (the state the test needs reached, however long a busy machine takes to load), or after ten
// minutes. The output is read from a file, so the game's own writes are never held up by the pipe.
Result RunGameUntil(const std::string& dataHome, const std::string& environment, const std::string& args,
                    const std::string& line)
{
    const std::string out = dataHome + "/run.txt";
    const std::string cmd = qvtest::ShellWaits() + "env " + environment + " XDG_DATA_HOME='" + dataHome +
                            "' " + qvtest::CacheEnvironment(dataHome) +
                            " SDL_AUDIODRIVER=dummy engineroot='" + QV_BINARY_DIR + "/home' '" +
                            QV_BINARY_DIR + "/quorvane' " + args + " > '" + out +
                            "' 2>&1 & game=$!\n"
                            "for i in {1..6000}; do holds '" +
                            line + "' '" + out +
                            "' && break; kill -0 $game 2>/dev/null || break; nap 0.1; done\n"
                            "kill -TERM $game 2>/dev/null; wait $game; code=$?; cat '" +
                            out + "'; exit $code";
    const std::string script = dataHome + "/run.sh";
    if (FILE* file = std::fopen(script.c_str(), "wb"))
    {
        std::fputs(cmd.c_str(), file);
        std::fclose(file);
    }
    return RunShell("bash '" + script + "'");
}

std::string ReadFile(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb"))
    {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}
} // namespace

TEST(GameProcess, PingAndExportEndWithZero)
{
    const qvtest::TempDir dataHome("quorvane-proc");
    const std::string& home = dataHome.Path();
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(RunGame(home, "-ping").exitCode, 0);
    EXPECT_EQ(RunGame(home, "-export").exitCode, 0);
}

// Another game holds the lock for as long as it lives: a start beside a running holder says at once
// that the game already runs and ends, however long it would wait for one on its way out.
TEST(GameProcess, ASecondInstanceSaysAtOnceThatTheGameRunsAndExitsWith255)
{
    const qvtest::TempDir dataHome("quorvane-proc");
    const std::string& home = dataHome.Path();
    ASSERT_FALSE(home.empty());
    const std::string folder = home + "/Brannoch";
    mkdir(folder.c_str(), 0755);
    const int fd = open((folder + "/Quorvane.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const auto start = std::chrono::steady_clock::now();
    const Result second = RunGame(home, "-ping", true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(second.exitCode, 255);
    EXPECT_NE(second.out.find("Quorvane: Quorvane is already running.\n"), std::string::npos) << second.out;
    // Not the wait for a game on its way out (twenty seconds).
    EXPECT_LT(seconds, 10.0);
    close(fd);
    EXPECT_EQ(RunGame(home, "-ping").exitCode, 0);
}

// A game killed (kill -9) whose lock is still held while it goes: here a process it forked keeps the
// lock two seconds after the game itself is gone, as a last thread still in the kernel would. The
// start waits for it and opens.
TEST(GameProcess, AStartWhileAKilledGameStillHoldsTheLockOpens)
{
    const qvtest::TempDir dataHome("quorvane-proc");
    const std::string& home = dataHome.Path();
    ASSERT_FALSE(home.empty());
    const std::string folder = home + "/Brannoch";
    mkdir(folder.c_str(), 0755);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0)
    {
        const int fd = open((folder + "/Quorvane.lock").c_str(), O_RDWR | O_CREAT, 0644);
        const char took = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        if (write(ready[1], &took, 1) != 1)
            _exit(1);
        if (fork() == 0)
        {
            sleep(2);
            _exit(0);
        }
        pause();
        _exit(0);
    }
    close(ready[1]);
    char took = 0;
    ASSERT_EQ(read(ready[0], &took, 1), 1);
    close(ready[0]);
    ASSERT_EQ(took, 1);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    const Result started = RunGame(home, "-ping", true);
    EXPECT_EQ(started.exitCode, 0) << started.out;
    EXPECT_EQ(started.out.find("already running"), std::string::npos) << started.out;
}

TEST(GameProcess, AnUnknownRenderModuleStopsStartUpAndSaysWhich)
{
    const qvtest::TempDir dataHome("quorvane-proc");
    const std::string& home = dataHome.Path();
    ASSERT_FALSE(home.empty());
    const Result r = RunGame(home, "--engine.render.system=nosuchrenderer", true);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("unknown render module \"nosuchrenderer\""), std::string::npos) << r.out;
}

TEST(GameProcess, ASwitchGivenAsOneIsOffAndTheGameSaysSo)
{
    const qvtest::TempDir dataHome("quorvane-proc");
    const std::string& home = dataHome.Path();
    ASSERT_FALSE(home.empty());
    const Result r = RunGame(home, "--engine.pauseonblur=1 --developer=1 -ping", true);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(
        r.out.find("\"--engine.pauseonblur=1\" is neither true nor false; engine.pauseonblur is false\n"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"--developer=1\" is neither true nor false; developer is false\n"),
              std::string::npos)
        << r.out;
}

TEST(GameProcess, WithoutADisplayTheGameEndsAtOnceAndSaysSo)
{
    const qvtest::TempDir dataHome("quorvane-proc");
    const std::string& home = dataHome.Path();
    ASSERT_FALSE(home.empty());
    // An X display that nobody serves, and no other display or driver asked for.
    const Result r = RunGameFor(home, "-u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=:987", "", 60);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("no display: the X display \":987\" cannot be opened"), std::string::npos) << r.out;
}

TEST(GameProcess, TheTestSwitchesOfOneRunAreNotInMainCfgAndTheNextStartRunsOnTheRealClock)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !display[0])
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const qvtest::TempDir dataHome("quorvane-proc");
    const std::string& home = dataHome.Path();
    ASSERT_FALSE(home.empty());
    const std::string folder = home + "/Brannoch/quorvane";
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    const std::string config = folder + "/main.cfg";
    // A main.cfg that names the switches at their plain values, as a hand-edited one may.
    {
        FILE* file = std::fopen(config.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("engine.fixedstep = 0.0\nengine.randomseed = -1\nzelk.board = \n", file);
        std::fclose(file);
    }
    const std::string screen = std::string("DISPLAY='") + display + "'";
    // Both runs share the display with other tests' windows, which may hold the focus: they play on
    // without it (a paused game would never reach the state waited for).
    // A developer's run on a test board, on a fixed step and seed, ended by the desktop in the dive.
    const Result test = RunGameUntil(
        home, screen,
        "--zelk.board=sand_01 --engine.fixedstep=0.0125 --engine.randomseed=7 --engine.pauseonblur=false",
        "Dive playing: ");
    EXPECT_NE(test.out.find("Dive playing: sand_01"), std::string::npos) << test.out;
    const std::string afterTest = ReadFile(config);
    // The run saved its configuration on the way out...
    EXPECT_NE(afterTest.find("game.currentprofile"), std::string::npos) << afterTest << test.out;
    // ...and none of the test's switches.
    for (const char* word : {"fixedstep", "randomseed", "zelk.board", "sand_01"})
        EXPECT_EQ(afterTest.find(word), std::string::npos) << word << "\n" << afterTest;

    // The next plain start finds nothing of them: no fixed step, no seed, no board to obey.
    const Result plain = RunGameUntil(home, screen, "--engine.pauseonblur=false", "Name entry: shown");
    EXPECT_NE(plain.out.find("Name entry: shown"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("is given on the command line only"), std::string::npos) << plain.out;
    const std::string afterPlain = ReadFile(config);
    for (const char* word : {"fixedstep", "randomseed", "zelk.board"})
        EXPECT_EQ(afterPlain.find(word), std::string::npos) << word << "\n" << afterPlain;
}
