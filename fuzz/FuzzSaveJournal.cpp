// Feeds arbitrary bytes to the start-up recovery as a save batch's journal, "savebatch7.journal",
// found in a player's folder of a data folder: the player's files and a whole temporary for each of
// them, and a link from the player's folder to a folder beside the data folder that holds a canary
// and a temporary of it. Whatever the journal says, recovery touches nothing outside the data
// folder, leaves the link a link, and leaves no journal behind to be found again. The outside folder
// is also open as descriptor 987, so that an absolute name ("/proc/self/fd/987/canary.txt") reaches
// it as well. The folders are this process's own, made again for each input and removed at exit.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

#include "engine/fs/ZFileNotices.h"
#include "engine/fs/ZStream.h"
#include "engine/platform/ZSingleInstanceLock.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kOutsideFd = 987;

std::string g_root;

void RemoveRoot()
{
    std::error_code error;
    if (!g_root.empty())
        fs::remove_all(g_root, error);
}

const std::string& Root()
{
    if (g_root.empty())
    {
        std::string pattern =
            std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qvfuzzjournal_XXXXXX";
        if (mkdtemp(pattern.data()))
        {
            g_root = pattern;
            std::atexit(&RemoveRoot);
        }
    }
    return g_root;
}

void Write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The regular files below `folder` with their bytes; links are not followed.
std::map<std::string, std::string> Files(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error))
        if (it->is_regular_file() && !it->is_symlink())
            files[fs::relative(it->path(), folder).string()] = Read(it->path());
    return files;
}

// The data folder and the one beside it as every input finds them. The start inputs in
// fuzz/corpus/save_journal name these files with their lengths and crcs.
void MakeFolders(const fs::path& data, const fs::path& outside)
{
    std::error_code error;
    fs::remove_all(data, error);
    fs::remove_all(outside, error);
    const fs::path player = data / "profiles" / "p_0";
    fs::create_directories(player);
    fs::create_directories(outside);
    Write(player / "profile.txt", "treasure = 7350\n");
    Write(player / "profile.txt.tmp7_1", "treasure = 7351\n");
    Write(player / "levels.xml", "<levels progress=\"2\"/>");
    Write(player / "levels.xml.tmp7_2", "<levels progress=\"3\"/>");
    Write(data / "highscores.dat", "old scores");
    Write(data / "highscores.dat.tmp7_3", "new scores");
    Write(outside / "canary.txt", "canary");
    Write(outside / "canary.txt.tmp7_4", "planted");
    fs::create_symlink("../../../outside", player / "out", error);
    const int fd = ::open(outside.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && fd != kOutsideFd)
    {
        dup2(fd, kOutsideFd);
        ::close(fd);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (Root().empty())
        return 0;
    const fs::path folder = fs::path(Root()) / "data";
    const fs::path outside = fs::path(Root()) / "outside";
    MakeFolders(folder, outside);
    const std::string journal(reinterpret_cast<const char*>(data), size);
    const fs::path player = folder / "profiles" / "p_0";
    Write(player / "savebatch7.journal", journal);
    const std::map<std::string, std::string> before = Files(outside);
    // Recovery runs only under the instance lock over the folder, as the game's start does.
    static ZSingleInstanceLock lock;
    if (!lock.IsHeld() && lock.Acquire((fs::path(Root()) / "lock").string(), "Quorvane", 0.0, Root()) !=
                              ZSingleInstanceLock::Result::Acquired)
        __builtin_trap();

    RecoverSaveBatches(folder.string());
    ZFileNotices::Clear();

    // Nothing outside moved, the link is still one, and the journal is done with.
    if (Files(outside) != before || !fs::is_symlink(player / "out"))
        __builtin_trap();
    if (RecoverSaveBatches(folder.string()) != 0)
        __builtin_trap();
    ZFileNotices::Clear();
    return 0;
}
