// The single-instance lock between real processes: a second holder refused, a running holder said at
// once and one on its way out waited for, whatever stands at the lock file's name (a link to a file
// outside, a hard link, a folder, a fifo, a file of someone else's) set aside untouched, the data
// folder locked when the file cannot be, and the folders a held lock covers.
#include "engine/platform/ZShellOpen.h"
#include "engine/platform/ZSingleInstanceLock.h"
#include "tests/support/PlatformTestSupport.h"
#include "tests/support/TestFiles.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;
using Result = ZSingleInstanceLock::Result;
using Clock = std::chrono::steady_clock;

// What a child does once it holds the lock.
enum class EAfter
{
    Hold,                    // keeps it until the parent closes the release pipe
    StartProgramThenExit,    // starts a program and ends
    MainThreadLeaves,        // its main thread ends; another thread keeps the process a second longer
    ForkKeepsIt,             // a process forked from it keeps the lock a second longer; it ends at once
    ClosesForASecond,        // marks its shutdown begun, runs a second longer and ends
    ClosesAndHolds,          // marks its shutdown begun and holds the lock like Hold
    HoldsAsThreadsComeAndGo, // holds it like Hold while threads of its own begin and end without pause
    HoldsNotTakingSigterm,   // holds it like Hold with SIGTERM blocked: one sent waits to be taken
};

// Runs the lock in a child process: it reports what Acquire answered and the id of a program it
// started, then does what `after` says.
struct ChildInstance
{
    pid_t pid = -1;
    int report = -1;
    int release = -1;

    bool Start(const std::string& folder, EAfter after, const std::string& data = "")
    {
        int toParent[2], toChild[2];
        if (pipe(toParent) != 0 || pipe(toChild) != 0)
            return false;
        pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0)
        {
            close(toParent[0]);
            close(toChild[1]);
            static ZSingleInstanceLock lock; // never destroyed: the process ends holding it
            const int result = int(lock.Acquire(folder, "Quorvane", 0.0, data));
            int program = -1;
            if (after == EAfter::ClosesForASecond || after == EAfter::ClosesAndHolds)
                ZSingleInstanceLock::MarkClosing();
            if (after == EAfter::StartProgramThenExit)
                plat::SpawnProcess({"sleep", "60"}, &program);
            if (write(toParent[1], &result, sizeof result) != sizeof result ||
                write(toParent[1], &program, sizeof program) != sizeof program)
                _exit(2);
            if (after == EAfter::HoldsNotTakingSigterm)
            {
                sigset_t term;
                sigemptyset(&term);
                sigaddset(&term, SIGTERM);
                sigprocmask(SIG_BLOCK, &term, nullptr);
            }
            if (after == EAfter::HoldsAsThreadsComeAndGo)
                for (int i = 0; i < 4; ++i)
                    std::thread(
                        []
                        {
                            for (;;)
                                std::thread([] {}).join();
                        })
                        .detach();
            if (after == EAfter::Hold || after == EAfter::ClosesAndHolds ||
                after == EAfter::HoldsAsThreadsComeAndGo || after == EAfter::HoldsNotTakingSigterm)
            {
                char c;
                while (read(toChild[0], &c, 1) > 0)
                {
                }
            }
            else if (after == EAfter::MainThreadLeaves)
            {
                std::thread(
                    []
                    {
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                        _exit(0);
                    })
                    .detach();
                // The main thread alone leaves, at once: no unwinding through the test's frames.
                syscall(SYS_exit, 0);
            }
            else if (after == EAfter::ClosesForASecond)
                std::this_thread::sleep_for(std::chrono::seconds(1));
            else if (after == EAfter::ForkKeepsIt && fork() == 0)
            {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                _exit(0);
            }
            _exit(0);
        }
        close(toParent[1]);
        close(toChild[0]);
        report = toParent[0];
        release = toChild[1];
        return true;
    }

    // Starts the child and reads its report that it took the lock.
    ::testing::AssertionResult StartHolding(const std::string& folder, EAfter after)
    {
        int result = -1, program = -1;
        if (!Start(folder, after) || !ReadReport(result, program))
            return ::testing::AssertionFailure() << "the child did not report";
        if (result != int(Result::Acquired))
            return ::testing::AssertionFailure() << "the child did not take the lock (" << result << ")";
        return ::testing::AssertionSuccess();
    }

    bool ReadReport(int& result, int& program) const
    {
        return read(report, &result, sizeof result) == sizeof result &&
               read(report, &program, sizeof program) == sizeof program;
    }

    // The state letter of the child's main thread, 0 once it is reaped.
    char State() const
    {
        const std::string text = qvtest::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t name = text.rfind(')');
        return name != std::string::npos && name + 2 < text.size() ? text[name + 2] : 0;
    }

    void End()
    {
        if (release >= 0)
            close(release);
        if (report >= 0)
            close(report);
        release = report = -1;
        if (pid > 0)
        {
            kill(pid, SIGCONT);
            int status = 0;
            waitpid(pid, &status, 0);
            pid = -1;
        }
    }
    ~ChildInstance() { End(); }
};

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SingleInstance, LockHeldByAnotherProcess)
{
    qvtest::TempDir dir;
    const std::string folder = dir / "Brannoch/quorvane";
    ChildInstance child;
    ASSERT_TRUE(child.StartHolding(folder, EAfter::Hold));

    ZSingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire(folder, "Quorvane"), Result::HeldByOther);
    EXPECT_FALSE(lock.IsHeld());
    // Another game (another display name) is not affected.
    ZSingleInstanceLock other;
    EXPECT_EQ(other.Acquire(folder, "Other Game"), Result::Acquired);

    child.End(); // the other instance ends without releasing: the system drops its lock
    EXPECT_EQ(lock.Acquire(folder, "Quorvane"), Result::Acquired);
    EXPECT_TRUE(lock.IsHeld());
    EXPECT_EQ(lock.GetPath(), folder + "/Quorvane.lock");
    EXPECT_EQ(Bytes(lock.GetPath()), std::to_string(getpid()) + "\n");
    EXPECT_EQ(lock.Acquire(folder, "Quorvane"), Result::Acquired); // again while held

    lock.Release();
    EXPECT_FALSE(lock.IsHeld());
    ZSingleInstanceLock again;
    EXPECT_EQ(again.Acquire(folder, "Quorvane"), Result::Acquired);
}

// A start beside a holder: a running one (even stopped by its user) is said at once, however long
// the start may wait; one on its way out (its main thread a zombie, gone while a process forked
// from it still keeps the lock, or running but marked as closing) is waited for, and the lock
// comes once it has gone.
struct SHolderCase
{
    const char* name;
    EAfter after;
    bool stopped;
    Result expected;
};

class HolderTest : public ::testing::TestWithParam<SHolderCase>
{
};

TEST_P(HolderTest, ARunningHolderIsSaidAtOnceAndOneOnItsWayOutIsWaitedFor)
{
    const SHolderCase& c = GetParam();
    qvtest::TempDir dir;
    const std::string data = dir / "Brannoch/quorvane";
    ChildInstance child;
    ASSERT_TRUE(child.Start(dir / "Brannoch", c.after, data));
    int result = -1, program = -1;
    ASSERT_TRUE(child.ReadReport(result, program));
    ASSERT_EQ(result, int(Result::Acquired));
    if (c.stopped)
        kill(child.pid, SIGSTOP);
    // The holder as the case means it: stopped, its main thread a zombie, or reaped.
    const Clock::time_point settle = Clock::now();
    if (c.after == EAfter::ForkKeepsIt)
        waitpid(child.pid, nullptr, 0), child.pid = -1;
    else
        while (child.State() != (c.stopped                             ? 'T'
                                 : c.after == EAfter::MainThreadLeaves ? 'Z'
                                                                       : 'S') &&
               Clock::now() - settle < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));

    ZSingleInstanceLock lock;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(lock.Acquire(dir / "Brannoch", "Quorvane", 20.0, data), c.expected);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (c.expected == Result::HeldByOther)
    {
        EXPECT_LT(seconds, 5.0) << "a running holder was waited for";
    }
    child.End();
}

INSTANTIATE_TEST_SUITE_P(
    Holders, HolderTest,
    ::testing::Values(SHolderCase{"Running", EAfter::Hold, false, Result::HeldByOther},
                      SHolderCase{"Stopped", EAfter::Hold, true, Result::HeldByOther},
                      SHolderCase{"MainThreadZombie", EAfter::MainThreadLeaves, false, Result::Acquired},
                      SHolderCase{"GoneButForkKeepsIt", EAfter::ForkKeepsIt, false, Result::Acquired},
                      SHolderCase{"Closing", EAfter::ClosesForASecond, false, Result::Acquired}),
    [](const auto& info) { return std::string(info.param.name); });

// A holder on its way out that does not go is waited for no longer than the start allows.
TEST(SingleInstance, AHolderThatNeverGoesEndsTheWaitAtItsLimit)
{
    qvtest::TempDir dir;
    ChildInstance child;
    ASSERT_TRUE(child.StartHolding(dir.Path(), EAfter::MainThreadLeaves));
    while (child.State() != 'Z')
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ZSingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire(dir.Path(), "Quorvane", 0.2), Result::HeldByOther);
    child.End();
}

// A holder whose threads come and go as it works (a game's loaders, a driver's raster threads): the
// start reads the files of threads that end while it reads them, and answers every time.
TEST(SingleInstance, AHolderWhoseThreadsComeAndGoIsSaidToRunEveryTime)
{
    qvtest::TempDir dir;
    ChildInstance child;
    ASSERT_TRUE(child.StartHolding(dir.Path(), EAfter::HoldsAsThreadsComeAndGo));
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(3))
    {
        ZSingleInstanceLock lock;
        ASSERT_EQ(lock.Acquire(dir.Path(), "Quorvane", 20.0), Result::HeldByOther);
    }
    child.End();
}

// A closing holder keeps its id where games of earlier versions read it, and one that outlasts the
// wait is told as closing, never as running.
TEST(SingleInstance, AClosingHolderIsToldAsClosingWhenItOutlastsTheWait)
{
    qvtest::TempDir dir;
    ChildInstance child;
    ASSERT_TRUE(child.StartHolding(dir.Path(), EAfter::ClosesAndHolds));
    const std::string id = std::to_string(child.pid) + "\n";
    EXPECT_EQ(Bytes(dir / "Quorvane.lock"), id + id);

    ZSingleInstanceLock lock;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(lock.Acquire(dir.Path(), "Quorvane", 0.5), Result::HeldByClosing);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(500)) << "a closing holder was not waited for";
    child.End();
    EXPECT_EQ(lock.Acquire(dir.Path(), "Quorvane", 20.0), Result::Acquired);
    EXPECT_EQ(Bytes(dir / "Quorvane.lock"), std::to_string(getpid()) + "\n")
        << "the mark outlived its holder";
}

// A start asked to end while it waits for a closing holder (the program's termination request)
// ends its wait there, long before the wait's own end, and holds nothing.
TEST(SingleInstance, AWaitForAClosingHolderEndsWhenItsStopAnswers)
{
    qvtest::TempDir dir;
    ChildInstance child;
    ASSERT_TRUE(child.StartHolding(dir.Path(), EAfter::ClosesAndHolds));
    ZSingleInstanceLock lock;
    const Clock::time_point start = Clock::now();
    const auto asked = [&] { return Clock::now() - start >= std::chrono::milliseconds(300); };
    EXPECT_EQ(lock.Acquire(dir.Path(), "Quorvane", 20.0, "", nullptr, asked), Result::Stopped);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the wait went on past its stop";
    EXPECT_FALSE(lock.IsHeld());
    child.End();
    EXPECT_EQ(lock.Acquire(dir.Path(), "Quorvane", 20.0, "", nullptr, asked), Result::Acquired)
        << "a free lock is taken whatever the stop says";
}

// A holder sent SIGTERM that has not yet taken it (a game crowded out on a busy machine marks its
// lock only once it does) is closing, not running: waited for, and told as closing if it outlasts
// the wait.
TEST(SingleInstance, AHolderAskedToEndThatHasNotYetTakenTheSignalIsWaitedFor)
{
    qvtest::TempDir dir;
    ChildInstance child;
    ASSERT_TRUE(child.StartHolding(dir.Path(), EAfter::HoldsNotTakingSigterm));
    {
        ZSingleInstanceLock lock;
        EXPECT_EQ(lock.Acquire(dir.Path(), "Quorvane", 20.0), Result::HeldByOther) << "asked nothing yet";
    }
    kill(child.pid, SIGTERM);
    ZSingleInstanceLock lock;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(lock.Acquire(dir.Path(), "Quorvane", 0.5), Result::HeldByClosing);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(500))
        << "a holder asked to end was not waited for";
    child.End();
    EXPECT_EQ(lock.Acquire(dir.Path(), "Quorvane", 20.0), Result::Acquired);
}

// A lock file naming a process that is gone (or marked closing by it), while another process holds
// the lock: the real holder, found in the kernel's table, is judged, and a running one is said at
// once rather than waited for as one on its way out.
TEST(SingleInstance, ALockFileNamingAGoneProcessIsJudgedByItsRealHolder)
{
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string id = std::to_string(gone) + "\n";
    for (const std::string& content : {id, id + id})
    {
        SCOPED_TRACE(content);
        qvtest::TempDir dir;
        ChildInstance child;
        ASSERT_TRUE(child.StartHolding(dir.Path(), EAfter::Hold));
        std::ofstream(dir / "Quorvane.lock", std::ios::binary | std::ios::trunc) << content;
        ZSingleInstanceLock lock;
        int toldWaiting = 0;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(lock.Acquire(dir.Path(), "Quorvane", 20.0, "", [&] { ++toldWaiting; }),
                  Result::HeldByOther);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "the gone process was waited for";
        EXPECT_EQ(toldWaiting, 0);
        child.End();
    }
}

// A start that waits more than a moment for a holder on its way out says so once, however long it
// waits; one that answers at once says nothing of waiting.
TEST(SingleInstance, AWaitOfMoreThanAMomentIsToldOnce)
{
    qvtest::TempDir dir;
    ChildInstance child;
    ASSERT_TRUE(child.StartHolding(dir.Path(), EAfter::ClosesAndHolds));
    ZSingleInstanceLock lock;
    int toldWaiting = 0;
    EXPECT_EQ(lock.Acquire(dir.Path(), "Quorvane", 2.5, "", [&] { ++toldWaiting; }), Result::HeldByClosing);
    EXPECT_EQ(toldWaiting, 1);
    child.End();
    toldWaiting = 0;
    EXPECT_EQ(lock.Acquire(dir.Path(), "Quorvane", 20.0, "", [&] { ++toldWaiting; }), Result::Acquired);
    EXPECT_EQ(toldWaiting, 0);
}

// Whatever stands at the lock file's name is set aside untouched and a fresh file of the game's
// takes its place: a file outside the game's folders that a link leads to keeps every byte.
struct SNameCase
{
    const char* name;
    std::function<void(const std::string& lock, const std::string& canary)> plant;
};

class LockNameTest : public ::testing::TestWithParam<SNameCase>
{
};

TEST_P(LockNameTest, WhatStandsAtTheNameIsSetAsideAndNothingOutsideChanges)
{
    const SNameCase& c = GetParam();
    qvtest::TempDir dir;
    const std::string folder = dir / "Brannoch";
    const std::string data = folder + "/quorvane";
    fs::create_directories(data);
    const std::string canary = dir / "outside.txt";
    const std::string canaryBytes = "CANARY lock: a file of the player's own\n";
    std::ofstream(canary, std::ios::binary) << canaryBytes;
    const std::string lockPath = folder + "/Quorvane.lock";
    c.plant(lockPath, canary);
    struct stat planted;
    ASSERT_EQ(lstat(lockPath.c_str(), &planted), 0);

    {
        ZSingleInstanceLock lock;
        ASSERT_EQ(lock.Acquire(folder, "Quorvane", 0.0, data), Result::Acquired);
        EXPECT_EQ(Bytes(canary), canaryBytes);
        struct stat now;
        ASSERT_EQ(lstat(lockPath.c_str(), &now), 0);
        EXPECT_TRUE(S_ISREG(now.st_mode));
        EXPECT_EQ(now.st_nlink, 1u);
        EXPECT_NE(now.st_ino, planted.st_ino);
        EXPECT_EQ(Bytes(lockPath), std::to_string(getpid()) + "\n");
        // What stood there is kept beside it as it was.
        struct stat aside;
        ASSERT_EQ(lstat((lockPath + ".damaged").c_str(), &aside), 0);
        EXPECT_EQ(aside.st_ino, planted.st_ino);
        EXPECT_EQ(aside.st_mode & S_IFMT, planted.st_mode & S_IFMT);

        // The fresh file holds off a second game.
        ChildInstance second;
        ASSERT_TRUE(second.Start(folder, EAfter::Hold, data));
        int result = -1, program = -1;
        ASSERT_TRUE(second.ReadReport(result, program));
        EXPECT_EQ(result, int(Result::HeldByOther));
    }
    EXPECT_EQ(Bytes(canary), canaryBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Names, LockNameTest,
    ::testing::Values(SNameCase{"SymbolicLink", [](const std::string& lock, const std::string& canary)
                                { fs::create_symlink(canary, lock); }},
                      SNameCase{"HardLink", [](const std::string& lock, const std::string& canary)
                                { fs::create_hard_link(canary, lock); }},
                      SNameCase{"Folder",
                                [](const std::string& lock, const std::string&)
                                {
                                    fs::create_directories(lock);
                                    std::ofstream(lock + "/inside.txt") << "kept";
                                }},
                      SNameCase{"Fifo", [](const std::string& lock, const std::string&)
                                { mkfifo(lock.c_str(), 0644); }},
                      SNameCase{"SomeoneElsesFile", [](const std::string& lock, const std::string&)
                                { std::ofstream(lock) << "notes that are not a process id\n"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The file an earlier game left, naming its id, is the game's own: taken again, nothing set aside.
TEST(SingleInstance, TheGamesOwnFileIsUsedAgain)
{
    qvtest::TempDir dir;
    std::ofstream(dir / "Quorvane.lock") << "123456789\n";
    ZSingleInstanceLock lock;
    ASSERT_EQ(lock.Acquire(dir.Path(), "Quorvane"), Result::Acquired);
    EXPECT_EQ(Bytes(dir / "Quorvane.lock"), std::to_string(getpid()) + "\n");
    EXPECT_FALSE(fs::exists(dir / "Quorvane.lock.damaged"));
}

// A lock file that cannot be made at all (here a name too long for the file system): the data folder
// is locked instead and a second game is still refused; with no folder to lock, the start fails
// and says why.
TEST(SingleInstance, WithoutAUsableFileTheDataFolderIsLocked)
{
    qvtest::TempDir dir;
    const std::string data = dir / "quorvane";
    const std::string longName(300, 'q');
    ZSingleInstanceLock lock;
    ASSERT_EQ(lock.Acquire(dir.Path(), longName, 0.0, data), Result::Acquired);
    EXPECT_NE(lock.GetProblem(), "");

    const pid_t other = fork();
    if (other == 0)
    {
        ZSingleInstanceLock second;
        _exit(second.Acquire(dir.Path(), "Quorvane", 0.0, data) == Result::HeldByOther ? 0 : 1);
    }
    int status = -1;
    waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "a second game got in beside the folder's lock";

    ZSingleInstanceLock none;
    EXPECT_EQ(none.Acquire(dir.Path(), longName), Result::Failed);
    EXPECT_NE(none.GetProblem(), "");
}

TEST(SingleInstance, ProgramsStartedByTheGameDoNotKeepTheLock)
{
    qvtest::TempDir dir;
    ChildInstance child;
    ASSERT_TRUE(child.Start(dir.Path(), EAfter::StartProgramThenExit, dir / "data"));
    int result = -1, program = -1;
    ASSERT_TRUE(child.ReadReport(result, program));
    ASSERT_EQ(result, int(Result::Acquired));
    ASSERT_GT(program, 0);
    child.End(); // the game is gone; the program it started still runs

    // A start waits as the game's own does: until the program has left the game's copy behind (a
    // busy machine may keep it between its fork and its start a moment after the game has gone).
    ZSingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire(dir.Path(), "Quorvane", 20.0, dir / "data"), Result::Acquired);
    kill(program, SIGKILL);
}

TEST(SingleInstance, UnusableFolderFails)
{
    qvtest::TempDir dir;
    {
        std::ofstream(dir / "file") << "x";
    }
    ZSingleInstanceLock lock;
    EXPECT_EQ(lock.Acquire(dir / "file", "Quorvane"), Result::Failed);
    EXPECT_EQ(lock.Acquire("", "Quorvane"), Result::Failed);
    EXPECT_EQ(lock.Acquire(dir.Path(), ""), Result::Failed);
    // A "/" in the name cannot reach another folder.
    EXPECT_EQ(lock.Acquire(dir.Path(), "../escape"), Result::Acquired);
    EXPECT_EQ(lock.GetPath(), dir / ".._escape.lock");
}

// The folders a held lock covers: its data folder and those below it, by their real paths, until
// it is released.
TEST(SingleInstance, AHeldLockCoversItsDataFolderAndTheFoldersBelow)
{
    qvtest::TempDir dir;
    const std::string data = dir / "Brannoch/quorvane";
    fs::create_directories(data + "/profiles");
    fs::create_directories(dir / "Brannoch/other");
    fs::create_directories(data + "x");
    fs::create_directory_symlink(data, dir / "alias");
    EXPECT_FALSE(ZSingleInstanceLock::IsFolderHeld(data));
    {
        ZSingleInstanceLock lock;
        ASSERT_EQ(lock.Acquire(dir / "Brannoch", "Quorvane", 0.0, data), Result::Acquired);
        EXPECT_TRUE(ZSingleInstanceLock::IsFolderHeld(data));
        EXPECT_TRUE(ZSingleInstanceLock::IsFolderHeld(data + "/"));
        EXPECT_TRUE(ZSingleInstanceLock::IsFolderHeld(data + "/profiles/"));
        EXPECT_TRUE(ZSingleInstanceLock::IsFolderHeld(dir / "alias/profiles"));
        EXPECT_FALSE(ZSingleInstanceLock::IsFolderHeld(dir / "Brannoch"));
        EXPECT_FALSE(ZSingleInstanceLock::IsFolderHeld(dir / "Brannoch/other"));
        EXPECT_FALSE(ZSingleInstanceLock::IsFolderHeld(data + "x"));
    }
    EXPECT_FALSE(ZSingleInstanceLock::IsFolderHeld(data));
}
} // namespace
