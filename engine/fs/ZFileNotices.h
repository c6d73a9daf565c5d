#pragma once
// What the player is to be told about files on screen: a file of theirs that could not be read and
// was set aside under a new name, and a file of the game's own that is missing or broken. Any floor
// reports here as it happens; the game's shell takes the reports when a screen can show them.
#include <mutex>
#include <string>
#include <vector>

class ZFileNotices
{
public:
    // A player's file was kept aside as `asideName` (a path; the notice names its last part).
    // `textKey` is the string table's text for that kind of file; it has one "%s" for the name.
    struct SSetAside
    {
        std::string textKey;
        std::string asideName;
    };

    static void FileSetAside(const char* textKey, const std::string& asideName);
    // The oldest report not yet taken; false when none waits.
    static bool TakeSetAside(SSetAside& out);

    // A file of the game's own (a screen's layout) is missing or broken: the game cannot be
    // played as it is installed. The first such file is kept for the log.
    static void GameFileDamaged(const char* path);
    static bool AreGameFilesDamaged();
    static std::string FirstDamagedGameFile();

    // Everything reported so far is forgotten (a game that ends takes its reports with it).
    static void Clear();

private:
    static std::mutex s_mutex;
    static std::vector<SSetAside> s_setAside;
    static std::string s_firstDamaged;
    static bool s_damaged;
};
