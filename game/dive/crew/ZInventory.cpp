// The player's item counts and the tool belt's slot rules.
#include "game/dive/crew/ZInventory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/crew/ZCrewSettings.h"

namespace
{
// Keeps a count setting for each item the ability manager names and keeps the belt's slot settings
// in step with those counts. Changes to the counts go through SetCount, which clamps them, and the
// belt rules read them back through GetCount and GetOfferedCount. ValidateToolBelt and
// PickStockedItemNotOnBelt work together: one decides which slots need a new item, the other finds
// it. After a profile load, OnProfileLoaded compares the file's text with the settings and empties
// slots that name no item.
constexpr const char* kCountPrefix = "profile.inventory.";
constexpr int kSkipLevel = 26;
constexpr int kTestingCount = 10;

// Guards the indexing of m_counts, so a negative result of FindAbilityId can be passed on
// unchecked and ends as a null setting.
bool ValidId(int id)
{
    return id >= 0 && id < ZInventory::kItemCount;
}

int UsableSlots()
{
    // Clamped so that loops up to this number stay inside the five slots. A value of 2 means slots
    // 0 and 1.
    const ZPropertyInt* numSlots = ZInventory::GetNumSlotsSetting();
    return numSlots ? std::clamp(numSlots->GetValue(), 0, ZInventory::kSlotCount) : 0;
}
} // namespace

ZInventory::ZInventory()
{
    ZAbilityManager* manager = ZAbilityManager::GetInstance();
    const uint32_t group = ZNameId("profile").Value();
    for (int id = 0; id < kItemCount; ++id)
    {
        // An id without a name gets no setting: its count then reads as 0 and SetCount does
        // nothing for it.
        const char* key = manager->GetItemName(id);
        if (!key)
            continue;
        // The whole name: two keys that share their first characters must not share a setting.
        m_names[size_t(id)] = std::string(kCountPrefix) + key;
        // The name's text stays in m_names, which outlives the setting, because the destructor's
        // body deletes the settings before the members go.
        m_counts[size_t(id)] =
            new ZPropertyInt(m_names[size_t(id)].c_str(), "", "", ZProperty::kSaved | ZProperty::kAlwaysWrite,
                             group, 0, kMaxCount, 0);
    }
    ZPropertyManager::GetInstance()->AddCommand(this);
    m_toolBelt = GetToolBeltSetting();
    if (m_toolBelt)
        m_toolBelt->AddListener(this);
    if (ZProfileManager* profiles = ZProfileManager::PeekInstance())
    {
        profiles->AddListener(this);
        m_listensToProfiles = true;
    }
    // Gives the new settings their starting counts, which depend on the unlock cheat.
    SetAllCounts();
}

ZInventory::~ZInventory()
{
    if (m_toolBelt)
        m_toolBelt->RemoveListener(this);
    if (m_listensToProfiles)
    {
        // Looked up again, since the profile manager may already be gone by now.
        if (ZProfileManager* profiles = ZProfileManager::PeekInstance())
            profiles->RemoveListener(this);
    }
    for (ZPropertyInt*& count : m_counts)
    {
        delete count;
        count = nullptr;
    }
    if (ZPropertyManager* properties = ZPropertyManager::PeekInstance())
    {
        if (ZPropertyCommand* give = dynamic_cast<ZPropertyCommand*>(properties->Find("give")))
        {
            // Only a command that still answers to this inventory is removed; a "give" handled by
            // another object stays.
            if (give->GetHandler() == this)
            {
                properties->Remove(give);
                delete give;
            }
        }
    }
}

ZPropertyInt* ZInventory::GetCountSetting(int id) const
{
    return ValidId(id) ? m_counts[size_t(id)] : nullptr;
}

int ZInventory::GetCount(int id) const
{
    const ZPropertyInt* count = GetCountSetting(id);
    return count ? count->GetValue() : 0;
}

void ZInventory::SetCount(int id, int count)
{
    if (ZPropertyInt* setting = GetCountSetting(id))
        setting->SetValue(std::clamp(count, 0, kMaxCount));
}

int ZInventory::GetOfferedCount(int id) const
{
    // With a cap of 3, a stock of 10 offers 3 and a stock of 2 offers 2.
    return std::min(ZAbilityManager::GetItemCap(id), GetCount(id));
}

bool ZInventory::AddItem(const char* name)
{
    const int id = ZAbilityManager::FindAbilityId(name);
    if (!GetCountSetting(id))
        return false;
    // Stops at the maximum: 98 becomes 99, and 99 is cut to 98 and becomes 99 again. A full item
    // therefore still returns true.
    SetCount(id, std::min(GetCount(id), kMaxCount - 1) + 1);
    return true;
}

void ZInventory::Execute(const char* command, const std::vector<std::string>& arguments)
{
    (void)command;
    if (arguments.empty())
        return;
    // Checked here as well as in AddItem so that a mistyped name is reported on the console.
    if (ZAbilityManager::FindAbilityId(arguments[0].c_str()) < 0)
    {
        std::fprintf(stderr, "give: no item is called \"%s\"\n", arguments[0].c_str());
        return;
    }
    AddItem(arguments[0].c_str());
}

void ZInventory::SetAllCounts()
{
    // This overwrites what the player owns: with the cheat off, every count drops to 0.
    const int value = g_cheatsUnlockAll.GetValue() ? kMaxCount : 0;
    for (int id = 0; id < kItemCount; ++id)
        SetCount(id, value);
}

std::string ZInventory::PickStockedItemNotOnBelt() const
{
    std::vector<const char*> candidates;
    const ZAbilityManager* manager = ZAbilityManager::GetInstance();
    for (int id = 0; id < kItemCount; ++id)
    {
        const char* key = manager->GetItemName(id);
        if (key && GetCount(id) > 0 && !IsOnBelt(key))
            candidates.push_back(key);
    }
    // Returning here also keeps the remainder below from dividing by zero.
    if (candidates.empty())
        return std::string();
    return candidates[size_t(std::rand()) % candidates.size()];
}

bool ZInventory::ValidateToolBelt()
{
    // Only the usable slots: one past them is hidden in the dive, and the pick, which looks at the
    // usable slots only, would put there what the belt already carries.
    bool any = false;
    const int usable = UsableSlots();
    for (int slot = 0; slot < usable; ++slot)
    {
        ZPropertyText* setting = GetSlotSetting(slot);
        if (!setting)
            continue;
        const std::string name = setting->GetValue();
        const int id = ZAbilityManager::FindAbilityId(name.c_str());
        bool repeated = false;
        // Earlier slots have already been refilled in this pass, so the comparison sees their new
        // items. Empty names never count as repeats.
        for (int before = 0; before < slot && !name.empty(); ++before)
        {
            const ZPropertyText* earlier = GetSlotSetting(before);
            repeated = repeated || (earlier && earlier->GetValue() == name);
        }
        if (repeated)
            setting->SetValue(std::string());
        // If slots 0 and 1 both name item A while A and B are in stock, slot 1 is a repeat. The
        // pick skips A, still on slot 0, and puts B there. With nothing left to pick, the slot
        // ends empty.
        if (repeated || name.empty() || (id >= 0 && GetOfferedCount(id) == 0))
            setting->SetValue(PickStockedItemNotOnBelt());
        // Read again from the setting, because the refill may have changed or emptied it.
        if (!setting->GetValue().empty())
            any = true;
    }
    return any;
}

void ZInventory::FillForTesting()
{
    for (int id = 0; id < kItemCount; ++id)
        SetCount(id, id == kSkipLevel ? 0 : kTestingCount);
    // Must come after the counts are set, since the refill picks only items in stock.
    ValidateToolBelt();
}

ZPropertyText* ZInventory::GetSlotSetting(int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return nullptr;
    return &g_profileSlot[slot];
}

ZPropertyInt* ZInventory::GetNumSlotsSetting()
{
    return &g_profileNumSlots;
}

ZPropertyBool* ZInventory::GetToolBeltSetting()
{
    return &g_profileToolBelt;
}

bool ZInventory::IsOnBelt(const char* name)
{
    // Without this test an empty name would match an empty slot.
    if (!name || !*name)
        return false;
    const int usable = UsableSlots();
    for (int slot = 0; slot < usable; ++slot)
    {
        const ZPropertyText* setting = GetSlotSetting(slot);
        if (setting && setting->GetValue() == name)
            return true;
    }
    return false;
}

void ZInventory::OnPropertyChanged(ZProperty* property)
{
    if (property != m_toolBelt || !m_toolBelt->GetValue())
        return;
    ZPropertyInt* numSlots = GetNumSlotsSetting();
    // Only a belt without slots is raised to one; a player with 3 slots keeps 3. Switching the
    // belt off changes nothing here.
    if (numSlots && numSlots->GetValue() == 0)
        numSlots->SetValue(1);
}

int ZInventory::OnProfileLoaded()
{
    const ZProfileManager* profiles = ZProfileManager::PeekInstance();
    const SProfileInfo* profile = profiles ? profiles->GetCurrent() : nullptr;
    if (!profile)
        return 0;
    const size_t prefix = std::strlen(kCountPrefix);
    // Walks the file's own entries rather than the settings, so that keys matching no item are
    // found too.
    for (const SPropertyEntry& entry : profile->propertyFile.GetEntries())
    {
        if (entry.key.compare(0, prefix, kCountPrefix) != 0)
            continue;
        // Skipping the prefix leaves the item's key name, which is what the manager looks up.
        const int id = ZAbilityManager::FindAbilityId(entry.key.c_str() + prefix);
        const ZPropertyInt* count = GetCountSetting(id);
        if (!count)
            std::fprintf(stderr, "Profile: \"%s\" names no item; ignored\n", entry.key.c_str());
        else if (!count->EqualsText(entry.value.c_str()))
            std::fprintf(stderr, "Profile: \"%s = %s\" is no count from 0 to %d; %d taken\n",
                         entry.key.c_str(), entry.value.c_str(), kMaxCount, count->GetValue());
    }
    // Covers all five slots, not just the usable ones, because a hidden slot comes into use when
    // the number of slots grows.
    for (int slot = 0; slot < kSlotCount; ++slot)
    {
        ZPropertyText* setting = GetSlotSetting(slot);
        if (!setting || setting->GetValue().empty() ||
            ZAbilityManager::FindAbilityId(setting->GetValue().c_str()) >= 0)
            continue;
        std::fprintf(stderr, "Profile: \"%s = %s\" names no item; the slot is emptied\n", setting->GetName(),
                     setting->GetValue().c_str());
        setting->SetValue(std::string());
    }
    // Bad entries are only reported; they do not make the load fail.
    return 0;
}
