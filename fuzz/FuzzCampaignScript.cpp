// Feeds arbitrary bytes to the campaign as its script, the way the game reads
// "resources:levelcontrol.xml", then steps through it as a player and the map do: the settings of
// the start, the middle and the end, the map's level choice, the developer's steps, and the
// progress it would write, which must read back (what the game writes, it can read).
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/ZPropertyManager.h"
#include "game/dive/campaign/ZLevelControl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ZPropertyManager* settings = ZPropertyManager::GetInstance();
    static ZLevelControl* campaign = new ZLevelControl();
    (void)settings;
    const std::string text(reinterpret_cast<const char*>(data), size);
    campaign->LoadScriptText(text);
    const int count = int(campaign->GetEntries().size());
    for (int index : {-1, count / 2, count - 1})
    {
        campaign->SetEntryIndex(index);
        campaign->ApplyCurrentSettings();
    }
    campaign->SelectLevel(int(size % 7));
    campaign->NextEntry();
    campaign->PreviousEntry();
    campaign->RewindToCheckpoint();
    int64_t sum = campaign->GetFurthestLevelIndex();
    for (ZLevel* level : campaign->GetLevels())
        sum += level->theme + level->number;
    const std::string written = campaign->WriteProgress();
    if (int64_t(written.size()) <= ZLevelControl::kMaxProgressBytes && campaign->ReadProgress(written) != 0)
        __builtin_trap();
    campaign->ResetProgress();
    return sum == -7 ? 1 : 0;
}
