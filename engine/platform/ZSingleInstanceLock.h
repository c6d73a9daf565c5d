#pragma once
// Single-instance check: one game at a time on a player's data folder. Two locks are taken: the
// file named after the game's display name (it names its holder's process id, and games of
// earlier versions lock it too) and the data folder itself (a folder's descriptor takes flock as a
// file's does), so a lock file that cannot be used never lets a second game in. The lock file is
// reached without following a link and used only when it is a plain file of the game's own; whatever
// else stands at its name is set aside and told. The system drops the locks when the process ends,
// however it ends, though not at once: a game killed a moment ago keeps them until its last thread
// has left the kernel, and a start waits for such a game, but not for one that is running. A game
// whose shutdown has begun says so in the file (its id written twice) and is waited for as well:
// saving its way out takes a moment, and it is leaving, not running.
#include <functional>
#include <string>

class ZSingleInstanceLock
{
public:
    enum class Result
    {
        Acquired,      // this is the only instance
        HeldByOther,   // another instance holds the lock: this one should end
        HeldByClosing, // an instance that is closing still held it when the wait ran out
        Stopped,       // the wait for an instance that is closing was told to stop (`stop`)
        Failed         // neither the file nor the folder could be locked (GetProblem() says why)
    };

    ZSingleInstanceLock() = default;
    ~ZSingleInstanceLock();
    ZSingleInstanceLock(const ZSingleInstanceLock&) = delete;
    ZSingleInstanceLock& operator=(const ZSingleInstanceLock&) = delete;

    // Takes the lock on folder/<displayName>.lock and on `dataFolder` (when given), creating the
    // folders when missing. A holder that is on its way out (every thread of it gone, ending or
    // killed, or its main thread a zombie, or closing by its own mark) is waited for, every 50 ms
    // for up to `waitSeconds`; a running one (seen so twice, 200 ms apart), or one that cannot be
    // named for a second, gives HeldByOther at once. The holder is the process the kernel's table of
    // locks names, whatever id the file holds. Either
    // lock alone is enough when the other cannot be had. Calling it again while holding the lock
    // returns Acquired. `onLongWait` is called once when a holder on its way out has been waited for
    // a second (the player is to be shown that the start waits). `stop` is looked at before each
    // look at the holder: once it answers true the wait ends with Stopped (the program was asked to
    // end while it waited).
    Result Acquire(const std::string& folder, const std::string& displayName, double waitSeconds = 0.0,
                   const std::string& dataFolder = std::string(),
                   const std::function<void()>& onLongWait = nullptr,
                   const std::function<bool()>& stop = nullptr);
    void Release();
    // This process's shutdown has begun: a start from now on waits for it instead of calling it
    // running. Written in place in every lock file the process holds (from any thread); games of
    // earlier versions still read the id.
    static void MarkClosing();
    bool IsHeld() const { return m_fileFd >= 0 || m_folderFd >= 0; }
    const std::string& GetPath() const { return m_path; }
    // Why the last Acquire failed, or which lock it went without; "" when all went as it should.
    const std::string& GetProblem() const { return m_problem; }

    // Whether this process holds an instance lock whose data folder is `folder` or a folder above
    // it: what must be true before anything there is taken for another process's leftovers.
    static bool IsFolderHeld(const std::string& folder);

private:
    int m_fileFd = -1;
    int m_folderFd = -1;
    std::string m_path;
    std::string m_heldFolder; // the data folder's real path while held
    std::string m_problem;
};
