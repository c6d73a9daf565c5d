// A termination signal on a running program: a main loop that takes its messages ends on the quit
// message the signal becomes and saves before it goes; a main loop stuck in long work is ended by
// the watch after its grace, which it says. Each case runs in a child process of its own. The
// time the watch keeps is its own (its line says so); the test's clock only tells a watch that
// never ends the program from a slow machine.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "engine/platform/ZPlatformMessage.h"
#include "engine/platform/ZTerminationWatch.h"

namespace
{
// The child's life: the watch installed, then a main loop that takes its messages (and on the
// quit message writes `saved` and ends) or one that never looks at them.
[[noreturn]] void RunChild(bool loopTakesMessages, const std::string& saved, int readyPipe)
{
    plat::InstallTerminationWatch();
    const char ready = 1;
    ssize_t written = write(readyPipe, &ready, 1);
    (void)written;
    for (;;)
    {
        plat::Message message;
        if (loopTakesMessages && plat::PeekMessage(message) && message.type == plat::MessageType::Quit)
        {
            plat::NoteMainLoopEnded();
            std::ofstream(saved) << "saved";
            _exit(0);
        }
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
SOutcome TerminateChild(bool loopTakesMessages, const std::string& saved, const std::string& errors)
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
        RunChild(loopTakesMessages, saved, ready[1]);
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
        bool loopTakesMessages;
        int code;
        bool saves;
        // What the watch says on the error output: nothing when the loop ended by itself.
        const char* line;
    };
    for (const Case& c : {Case{"a running main loop", true, 0, true, ""},
                          Case{"a main loop stuck in its work", false, 128 + SIGTERM, false,
                               "Termination: the main loop did not stop within 1.5 s; ending now\n"}})
    {
        SCOPED_TRACE(c.what);
        const std::string saved = dir + "/termination_saved_" + std::to_string(c.loopTakesMessages);
        const std::string errors = dir + "/termination_errors_" + std::to_string(c.loopTakesMessages);
        std::filesystem::remove(saved);
        const SOutcome out = TerminateChild(c.loopTakesMessages, saved, errors);
        ASSERT_TRUE(out.ended) << "still running " << out.seconds << " s after the signal";
        EXPECT_EQ(out.code, c.code);
        EXPECT_EQ(std::filesystem::exists(saved), c.saves);
        std::ifstream in(errors);
        const std::string said{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(said, c.line);
        // A stuck loop is given its whole grace, however fast the machine.
        if (!c.loopTakesMessages)
        {
            EXPECT_GE(out.seconds, 1.4);
        }
        std::filesystem::remove(saved);
        std::filesystem::remove(errors);
    }
}
} // namespace
