// The reports of files set aside and of the game's own files found damaged, kept until the shell
// takes them. Reports may come from the loader threads as well as the main one.
#include "engine/fs/ZFileNotices.h"

#include <utility>

std::mutex ZFileNotices::s_mutex;
std::vector<ZFileNotices::SSetAside> ZFileNotices::s_setAside;
std::string ZFileNotices::s_firstDamaged;
bool ZFileNotices::s_damaged = false;

void ZFileNotices::FileSetAside(const char* textKey, const std::string& asideName)
{
    if (!textKey || asideName.empty())
        return;
    std::lock_guard<std::mutex> lock(s_mutex);
    s_setAside.push_back({textKey, asideName});
}

bool ZFileNotices::TakeSetAside(SSetAside& out)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (s_setAside.empty())
        return false;
    out = std::move(s_setAside.front());
    s_setAside.erase(s_setAside.begin());
    return true;
}

void ZFileNotices::GameFileDamaged(const char* path)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_damaged)
        s_firstDamaged = path ? path : "";
    s_damaged = true;
}

bool ZFileNotices::AreGameFilesDamaged()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_damaged;
}

std::string ZFileNotices::FirstDamagedGameFile()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_firstDamaged;
}

void ZFileNotices::Clear()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_setAside.clear();
    s_firstDamaged.clear();
    s_damaged = false;
}
