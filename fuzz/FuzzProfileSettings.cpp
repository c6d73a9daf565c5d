// Feeds arbitrary bytes to a profile's "profile.txt" read as the profile manager reads it (with its
// check line), applied to the game's own settings (so every saved setting of the game takes the
// text's values), then written back out and read again; the settings go back to their defaults
// after each input. Whatever text is written behind its check line passes that check whole, and
// fails it cut by its last byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
    file.SetChecked(true);
    if (file.Load(memory.Path().c_str(), true) == 0)
    {
        (void)file.NeedsSave();
        file.RebuildFromRegistry();
        const std::string written = ZPropertyFile::WithCheck(file.GetText());
        std::string_view body;
        if (ZPropertyFile::SplitCheck(written, body) != ZPropertyFile::ECheck::Passed ||
            body != file.GetText() ||
            ZPropertyFile::SplitCheck(std::string_view(written).substr(0, written.size() - 1), body) !=
                ZPropertyFile::ECheck::Failed)
            __builtin_trap();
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
