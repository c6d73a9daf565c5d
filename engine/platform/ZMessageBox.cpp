// The system's message box, shown by a process of the program's own started afresh for it: it holds
// none of the game's descriptors (its lock, its display connection, the decoders' server's socket)
// and ends with the game however the game ends.
#include "engine/platform/ZMessageBox.h"

#include "engine/platform/ZPlatformWindow.h"
#include "engine/platform/ZTerminationWatch.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace
{
// The variable that makes a start of the program the box's process, naming the game it serves.
constexpr char kBoxOf[] = "QV_MESSAGE_BOX_OF=";

enum
{
    kYes = 1,
    kNo = 2,
    kOk = 3
};

// The box's process ends with the answer's button id above this; anything else is no answer.
constexpr int kAnsweredBase = 100;
// Its exit when the program could not be started again for the box.
constexpr int kNotStarted = 127;

// Shows the box through SDL in this process; the id of the button pressed, or -1.
int ShowHere(plat::MessageBoxKind kind, const char* title, const char* text, SDL_Window* window)
{
    SDL_MessageBoxButtonData yesNo[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kYes, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "No"},
    };
    SDL_MessageBoxButtonData ok[1] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kOk,
         kind == plat::MessageBoxKind::Quit ? "Quit" : "OK"},
    };
    SDL_MessageBoxData data{};
    data.flags = kind == plat::MessageBoxKind::YesNo ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_ERROR;
    data.window = window;
    data.title = title;
    data.message = text;
    data.numbuttons = kind == plat::MessageBoxKind::YesNo ? 2 : 1;
    data.buttons = kind == plat::MessageBoxKind::YesNo ? yesNo : ok;
    int pressed = -1;
    return SDL_ShowMessageBox(&data, &pressed) == 0 ? pressed : -1;
}

// Its whole process group (itself and the child SDL shows the box from) ends with it.
extern "C" void EndBoxGroup(int)
{
    kill(0, SIGKILL);
}

// The start of the program as the box's process: shows the box named on its command line (kind,
// title, text) and ends with the button pressed, before anything of the program's own starts. Its
// parent-death signal, kept across the start, is the game's end: it then ends its group with it.
__attribute__((constructor(101))) void RunAsBox(int argc, char** argv, char** envp)
{
    const char* of = nullptr;
    for (char** at = envp; at && *at; ++at)
        if (std::strncmp(*at, kBoxOf, sizeof(kBoxOf) - 1) == 0)
            of = *at + sizeof(kBoxOf) - 1;
    if (!of)
        return;
    struct sigaction end
    {
    };
    end.sa_handler = EndBoxGroup;
    sigemptyset(&end.sa_mask);
    sigaction(SIGTERM, &end, nullptr);
    // Ended while the handler was not there yet: the game is gone already.
    if (getppid() != pid_t(std::atol(of)) || argc != 4)
        EndBoxGroup(0);
    const int pressed = ShowHere(plat::MessageBoxKind(std::atoi(argv[1])), argv[2], argv[3], nullptr);
    _exit(pressed > 0 ? kAnsweredBase + pressed : 1);
}

// The box's process: the program started afresh, with only the standard error stream of the game's
// descriptors, in a process group of its own that is ended when the thread showing the box (and so
// the game) ends. Its id; -1 when it could not be forked.
pid_t StartBox(plat::MessageBoxKind kind, const std::string& title, const std::string& text)
{
    // Everything the child needs is made before the fork: a child of a threaded process may only
    // make the system's calls until it starts the program.
    const std::string kindText = std::to_string(int(kind));
    const std::string of = kBoxOf + std::to_string(getpid());
    char program[] = "quorvane-message-box";
    std::vector<char*> arguments = {program, const_cast<char*>(kindText.c_str()),
                                    const_cast<char*>(title.c_str()), const_cast<char*>(text.c_str()),
                                    nullptr};
    std::vector<char*> environment;
    for (char** at = environ; at && *at; ++at)
        if (std::strncmp(*at, kBoxOf, sizeof(kBoxOf) - 1) != 0)
            environment.push_back(*at);
    environment.push_back(const_cast<char*>(of.c_str()));
    environment.push_back(nullptr);
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t game = getpid();
    const pid_t box = fork();
    if (box == 0)
    {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != game || nothing < 0)
            _exit(kNotStarted);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(nothing, 0);
        dup2(nothing, 1);
        close_range(3, ~0u, 0);
        execve("/proc/self/exe", arguments.data(), environment.data());
        _exit(kNotStarted);
    }
    if (nothing >= 0)
        close(nothing);
    return box;
}

// Ends the box's process and its group at once, without an answer.
void EndBox(pid_t box)
{
    int status = 0;
    kill(-box, SIGKILL);
    kill(box, SIGKILL);
    while (waitpid(box, &status, 0) < 0 && errno == EINTR)
    {
    }
}

// Shows the box from a process of its own: the id of the button pressed; -1 when none was, 0 when
// it could not be started.
int ShowFromOwnProcess(plat::MessageBoxKind kind, const std::string& title, const std::string& text)
{
    const pid_t box = StartBox(kind, title, text);
    if (box < 0)
        return 0;
    // The game asked to end while the box is up ends the box too: no answer is waited for.
    int status = 0;
    for (;;)
    {
        const pid_t done = waitpid(box, &status, WNOHANG);
        if (done == box)
            break;
        if (done < 0 && errno != EINTR)
            return -1;
        if (plat::TerminationRequested())
        {
            EndBox(box);
            return -1;
        }
        const timespec step{0, 20 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
    if (!WIFEXITED(status))
        return -1;
    if (WEXITSTATUS(status) == kNotStarted)
        return 0;
    return WEXITSTATUS(status) > kAnsweredBase ? WEXITSTATUS(status) - kAnsweredBase : -1;
}
} // namespace

namespace plat
{
MessageBoxAnswer ShowMessageBox(MessageBoxKind kind, const std::string& title, const std::string& text,
                                ZPlatformWindow* parent)
{
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    const MessageBoxAnswer fallback =
        kind == MessageBoxKind::YesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Ok;
    if (!HasDisplay())
        return fallback;

    SDL_Window* window = parent ? parent->GetSDLWindow() : nullptr;
    if (window)
    {
        // A confined or captured pointer could not reach the box's buttons, and a window filling
        // the screen would hide a box that is not its own.
        SDL_SetWindowMouseRect(window, nullptr);
        SDL_CaptureMouse(SDL_FALSE);
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)
            SDL_SetWindowFullscreen(window, 0);
    }
    int pressed = ShowFromOwnProcess(kind, title, text);
    // The program cannot be started again (its file replaced or gone): the box is shown from here.
    if (pressed == 0)
        pressed = ShowHere(kind, title.c_str(), text.c_str(), window);
    if (kind == MessageBoxKind::YesNo)
        return pressed == kYes ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
    return MessageBoxAnswer::Ok;
}

int OpenWaitingBox(const std::string& title, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    if (!HasDisplay())
        return 0;
    const pid_t box = StartBox(MessageBoxKind::Stop, title, text);
    return box > 0 ? int(box) : 0;
}

void CloseWaitingBox(int box)
{
    if (box > 0)
        EndBox(pid_t(box));
}
} // namespace plat
