// Feeds arbitrary bytes to a profile's "profile.txt" read as the profile manager reads it, applied
// to the game's own settings (so every saved setting of the game takes the text's values), then
// written back out and read again; the settings go back to their defaults after each input.
#include <cstddef>
#include <cstdint>

#include "FuzzMemFile.h"
#include "engine/core/ZNameId.h"
#include "engine/core/ZPropertyManager.h"
#include "engine/resource/ZPropertyFile.h"
#include "game/shell/ZShellSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemFile memory(data, size);
    if (!memory.Ok())
        return 0;
    // The game's settings are linked in through the shell's settings.
    (void)g_zelkEnableBackground.GetValue();
    ZPropertyFile file;
    file.SetGroup(ZNameId("profile").Value());
    if (file.Load(memory.Path().c_str(), true) == 0)
    {
        (void)file.NeedsSave();
        file.RebuildFromRegistry();
        ZPropertyFile again;
        again.SetText(file.GetText());
        again.Parse();
        again.Apply();
        // Each input starts from the defaults: what this one set goes back.
        ZPropertyManager* settings = ZPropertyManager::GetInstance();
        for (const SPropertyEntry& entry : again.GetEntries())
            if (ZProperty* setting = settings->Find(entry.key))
                setting->Reset(false);
    }
    return 0;
}
