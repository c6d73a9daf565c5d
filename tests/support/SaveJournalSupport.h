#pragma once
// Save-batch journals written by hand in the game's own format, for the tests that plant one (a cut
// off save, or a hostile one) where the next start will find it: each file of the batch with its
// temporary, the length and crc32 of what the temporary holds and of what the target held before.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/resource/ZHighscoreTable.h"

namespace qvtest
{
inline uint32_t Crc32(const std::string& bytes)
{
    return uint32_t(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// One file of a planted batch. The names are as the journal gives them, from its own folder.
struct SPlantedFile
{
    std::string temp = {};   // "<target>.tmp<pid>_<n>"
    std::string target = {}; // "profile.txt", "../../highscores.dat", an absolute path ...
    std::string bytes = {};  // what the temporary holds; its length and crc go into the journal
    // What the target held before the batch; an empty `old` with `hadOld` false: no file.
    bool hadOld = false;
    std::string old = {};
    // A crc that lies about the temporary's bytes.
    bool lyingCrc = false;
};

// The journal's text. `withOld` false writes a journal of the first kind, without the targets'
// state before the batch.
inline std::string SaveJournalText(const std::vector<SPlantedFile>& files, bool withOld = true)
{
    std::string text = withOld ? "quorvane save batch 2\n" : "quorvane save batch 1\n";
    text += std::to_string(files.size()) + "\n";
    for (const SPlantedFile& file : files)
    {
        const uint32_t crc = Crc32(file.bytes) ^ (file.lyingCrc ? 0x5a5a5a5au : 0u);
        text += std::to_string(file.bytes.size()) + " " + std::to_string(crc) + " ";
        if (withOld)
            text += std::string(file.hadOld ? "1 " : "0 ") + std::to_string(file.old.size()) + " " +
                    std::to_string(file.hadOld ? Crc32(file.old) : 0u) + " ";
        text += std::to_string(file.temp.size()) + " " + std::to_string(file.target.size()) + "\n" +
                file.temp + file.target + "\n";
    }
    return text + "end\n";
}
// The best score `name` holds in the high-score file's bytes `table`; -1 when none.
inline long long BestScoreOf(const std::string& table, const std::string& name)
{
    std::vector<SHighscoreEntry> entries;
    int32_t places = 0;
    ZHighscoreTable::Parse(table, entries, places);
    long long best = -1;
    for (const SHighscoreEntry& entry : entries)
        if (entry.name == name)
            best = std::max(best, (long long)entry.score);
    return best;
}

// The names below the data folder `data` that a save leaves only while it runs (its temporaries and
// journals), relative to `home`.
inline std::vector<std::string> SaveLeftovers(const std::filesystem::path& data,
                                              const std::filesystem::path& home)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data))
    {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos || name.find("savebatch") != std::string::npos)
            names.push_back(std::filesystem::relative(entry.path(), home).string());
    }
    return names;
}

} // namespace qvtest
