// Feeds arbitrary bytes to the crew screen's two readers: as the game's crew file (through the
// path the game loads it by) and as a profile's "characters.xml", then writes the profile text back
// and reads that again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzMemFile.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "game/dive/crew/ZCharacterScreen.h"

extern bool g_engineStartingUp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ZMountTable table;
    static ZFileSystem* files = new ZFileSystem(&table);
    (void)files;
    g_engineStartingUp = false;
    fuzz::MemFile memory(data, size);
    if (!memory.Ok())
        return 0;
    ZCharacterScreen* crew = ZCharacterScreen::GetInstance();
    (void)crew->LoadCharacters(memory.Path().c_str());
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (crew->ReadProfileText(text) == 0)
        (void)crew->ReadProfileText(crew->WriteProfileText());
    return 0;
}
