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

private:
    pid_t m_server = -1;
    std::string m_name;
};
} // namespace qvtest
