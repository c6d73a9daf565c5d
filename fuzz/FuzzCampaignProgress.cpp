// Feeds arbitrary bytes to the campaign as a player's progress file "levels.xml" over a script with
// every kind of entry, as a profile load does, then applies the settings of the position read and
// writes the progress again, which must read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/ZPropertyManager.h"
#include "game/dive/campaign/ZLevelControl.h"

namespace
{
const char* const kScript = R"(<levelcontrol>
  <levelstate name="map"><levelproperty name="zelk.theme" value="sand" persistent="1"/></levelstate>
  <levelstate name="story" story="fuzzintro">
    <levelproperty name="fuzz.unlock" value="true" persistent="1"/>
    <levelevent name="tip" tip="x"/>
    <leveldelay time="1"/>
  </levelstate>
  <level name="sand_01"/>
  <levelstate name="map"/>
  <leveldelay time="2"/>
  <level name="sand_02"/>
  <levelstate name="shop" level="0"/>
  <levelevent name="flash"/>
  <level name="coral_01"/>
  <levelstate name="map"/>
</levelcontrol>)";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ZPropertyManager* settings = ZPropertyManager::GetInstance();
    static ZLevelControl* campaign = []
    {
        auto* made = new ZLevelControl();
        made->LoadScriptText(kScript);
        return made;
    }();
    (void)settings;
    campaign->ResetProgress();
    for (ZLevelControlEntry* entry : campaign->GetEntries())
        entry->Reset();
    const std::string text(reinterpret_cast<const char*>(data), size);
    int64_t sum = campaign->ReadProgress(text);
    campaign->ApplyCurrentSettings();
    sum += campaign->GetEntryIndex() + campaign->GetFurthestLevelIndex();
    for (ZLevel* level : campaign->GetLevels())
        sum += int64_t(level->medal) + level->score;
    const std::string written = campaign->WriteProgress();
    if (campaign->ReadProgress(written) != 0)
        __builtin_trap();
    return sum == -12345 ? 1 : 0;
}
