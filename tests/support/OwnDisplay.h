#pragma once
// A virtual display of a test's own, for a game that must keep the keyboard focus: a game in
// exclusive full screen on the Direct3D 7 back end gives its surfaces up whenever another window
// takes the focus, as the device it stands for does, and on the display the whole suite shares
// another test's game may open its window at any moment. The server picks its own number
// (-displayfd), so tests starting servers side by side never race for one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace qvtest
{
class OwnDisplay
{
public:
    // Starts Xvfb with one screen of this size; Name() stays empty when it could not start.
    OwnDisplay(int width, int height)
    {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            return;
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string fd = std::to_string(pipeEnds[1]);
        m_server = fork();
        if (m_server == 0)
        {
            close(pipeEnds[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0)
            {
                dup2(quiet, 1);
                dup2(quiet, 2);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                   "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeEnds[1]);
        if (m_server < 0)
        {
            close(pipeEnds[0]);
            return;
        }
        // The server writes its number once it accepts clients; a busy machine may take a while.
        std::string number;
        pollfd wait{pipeEnds[0], POLLIN, 0};
        char c = 0;
        while (poll(&wait, 1, 60000) > 0 && read(pipeEnds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(pipeEnds[0]);
        if (!number.empty() && c == '\n')
            m_name = ":" + number;
    }

    ~OwnDisplay()
    {
        if (m_server > 0)
        {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
    }

    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& Name() const { return m_name; }

    // Ends the server under its clients with `signal` (a session's end, a server's crash) and
    // waits for it to be gone; false when there was none to end.
    bool End(int signal)
    {
        if (m_server <= 0 || kill(m_server, signal) != 0)
            return false;
        waitpid(m_server, nullptr, 0);
        m_server = -1;
        return true;
    }

private:
    pid_t m_server = -1;
    std::string m_name;
};

// The display the test program was started on, the one the whole suite shares ("" without one),
// read before any test points DISPLAY at a display of its own.
inline const std::string g_sharedDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";

// Where one watched game of a test's runs: on a display of its own of the game's picture size
// (800 x 600) when the test left it on the shared one, else on the display the test chose. A game
// in full screen then shows its picture one to one (stretched over the shared 1280 x 1024 display,
// the software GL driver spent a third of every frame on the stretch alone), and no other test's
// window, focus or game leaving on the shared display reaches it.
class GameDisplay
{
public:
    GameDisplay()
    {
        const char* now = std::getenv("DISPLAY");
        if (g_sharedDisplay.empty() || !now || g_sharedDisplay != now)
            return;
        m_own = std::make_unique<OwnDisplay>(800, 600);
        if (!m_own->Name().empty())
            m_export = "export DISPLAY='" + m_own->Name() + "'; ";
    }

    // The words that put a shell line's game on this display ("" for the display the test chose,
    // or the shared one when no server of its own could start).
    const std::string& Export() const { return m_export; }

private:
    std::unique_ptr<OwnDisplay> m_own;
    std::string m_export;
};
} // namespace qvtest
