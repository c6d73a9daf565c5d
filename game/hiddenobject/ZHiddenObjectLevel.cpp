// Bonus-game levels: registry, level-file attributes, texts, the run of finds and the prize.
#include "game/hiddenobject/ZHiddenObjectLevel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/core/ZMath.h"
#include "engine/core/ZRandom.h"
#include "engine/core/ZSerializer.h"
#include "engine/core/ZTextFormat.h"
#include "engine/resource/ZStringTable.h"
#include "game/hiddenobject/ZHiddenObject.h"
#include "game/hiddenobject/ZHiddenObjectFile.h"
#include "game/hiddenobject/ZHiddenObjectGame.h"
#include "game/hiddenobject/ZHiddenObjectSettings.h"

namespace
{
// A function-local static is built at the first call, so the registry exists for callers that run
// during static initialisation.
hiddenobject::TNamedRegistry<ZHiddenObjectLevel>& Registry()
{
    static hiddenobject::TNamedRegistry<ZHiddenObjectLevel> registry(ZHiddenObjectLevel::kMaxLevels,
                                                                     "levels");
    return registry;
}

ZHiddenObjectLevel* FindForFile(const char* name)
{
    return ZHiddenObjectLevel::Find(name);
}

// Reached when the file gives no name to look up. Levels are kept by name, so none is made.
ZHiddenObjectLevel* CreateForFile()
{
    std::fprintf(stderr, "Hidden objects: a level without a name is ignored\n");
    return nullptr;
}

ZSerializerRTTI<ZHiddenObjectLevel> s_serializer(true, &CreateForFile, &FindForFile);

// The item ids of the air items, which relaxed play (no air) has no use for.
bool IsAirItem(int id)
{
    return id >= 14 && id <= 18;
}

// Draws after which a substitute search gives up (a table of nothing but air items).
constexpr int kMaxSubstituteDraws = 200;
} // namespace

ZHiddenObjectLevel* ZHiddenObjectLevel::Find(const char* name)
{
    return Registry().Find(name);
}

// Allows 32 * 3 = 96 levels on top of the registry's usual limit, so that a full set of designed
// levels does not shut out the generated ones.
ZHiddenObjectLevel* ZHiddenObjectLevel::FindGenerated(const char* name)
{
    return Registry().Find(name, kMaxGeneratedKept * 3);
}

void ZHiddenObjectLevel::ReleaseAll()
{
    Registry().Clear();
}

ZHiddenObjectLevel* GetHiddenObjectLevel(const char* name)
{
    return ZHiddenObjectLevel::Find(name);
}

void ZHiddenObjectLevel::SetName(const char* name)
{
    m_name = name ? name : "";
    m_id = ZNameId(name).Value();
}

// Any text other than "treasure" is taken as an item's name, which GetAwardItem looks up later;
// null means treasure.
void ZHiddenObjectLevel::SetAward(const char* award)
{
    m_award = award ? award : "treasure";
    m_awardIsItem = m_award != "treasure";
}

// A value is either a nested object, which becomes an entry, or the text of one of the attributes
// in the table.
bool ZHiddenObjectLevel::SetProperty(uint32_t id, const char* name, const char* value)
{
    (void)id;
    if (ZHiddenObject* object = hiddenobject::NestedObject(value))
    {
        // A nested object is an entry only when it comes without an attribute name.
        if (name)
            return false;
        // An object whose id is already listed passes even at the limit, because it cannot make
        // the map grow.
        if (m_entries.size() >= kMaxEntries && !m_entries.count(object->GetId()))
        {
            if (!m_tooManyTold)
                std::fprintf(
                    stderr,
                    "Hidden objects: level \"%s\" lists more than %zu objects; the rest are ignored\n",
                    m_name.c_str(), kMaxEntries);
            m_tooManyTold = true;
            // The surplus object counts as handled, and the message appears once per level.
            return true;
        }
        // The counts are copied into the entry, so Reset can put them back into a group whatever
        // has been done to it since.
        AddObject(object, object->GetNeeded(), object->GetVisible());
        return true;
    }
    static const hiddenobject::SAttribute<ZHiddenObjectLevel> kAttributes[] = {
        {"name", nullptr},
        {"time", [](ZHiddenObjectLevel& l, const char* v) { l.m_time = ParseFloatWithPi(v); }},
        {"award", [](ZHiddenObjectLevel& l, const char* v) { l.SetAward(v); }},
        {"needed", [](ZHiddenObjectLevel& l, const char* v) { l.m_needed = ParseInt(v); }},
        {"awardcount", [](ZHiddenObjectLevel& l, const char* v) { l.m_awardCount = ParseInt(v); }},
        {"type", [](ZHiddenObjectLevel& l, const char* v) { l.m_class = std::strcmp(v, "class") == 0; }},
    };
    return hiddenobject::ApplyAttribute(*this, kAttributes, name, value);
}

void ZHiddenObjectLevel::SaveAttributes(ISaveVisitor* visitor)
{
    if (!visitor)
        return;
    visitor->Attribute("name", m_name.c_str());
    visitor->Attribute("award", m_award.c_str());
}

void ZHiddenObjectLevel::SaveChildren(ISaveVisitor* visitor)
{
    (void)visitor;
}

// An object already covered by an entry leaves that entry and its counts unchanged. Null adds
// nothing and just yields the count; it must be tested first because Contains dereferences it.
int ZHiddenObjectLevel::AddObject(ZHiddenObject* object, int needed, int visible)
{
    if (object && !Contains(object))
        m_entries[object->GetId()] = SEntry{object, needed, visible};
    return int(m_entries.size());
}

// m_foundCount and m_complete are left alone, so Reset has to run before the level is played
// again.
void ZHiddenObjectLevel::ClearEntries()
{
    m_entries.clear();
    m_remaining.clear();
    m_found.clear();
}

// Dropping an entry also lowers the goal, since IsComplete compares the found list with the number
// of entries.
void ZHiddenObjectLevel::RemoveObject(ZHiddenObject* object)
{
    if (!object)
        return;
    m_entries.erase(object->GetId());
    m_remaining.erase(std::remove(m_remaining.begin(), m_remaining.end(), object), m_remaining.end());
}

// Asks the object whether it is of the entry's kind; Uses asks the other way round, whether the
// entry holds the object.
bool ZHiddenObjectLevel::Contains(const ZHiddenObject* object) const
{
    for (const auto& [id, entry] : m_entries)
        if (object->IsA(entry.object) || object->MemberIsA(entry.object))
            return true;
    return false;
}

bool ZHiddenObjectLevel::Uses(const ZHiddenObject* object) const
{
    for (const auto& [id, entry] : m_entries)
        if (entry.object->ContainsObject(object))
            return true;
    return false;
}

// Needs the location from SetGame and the final list of entries, as both go into the texts.
// Without a string table the texts are null and the intro is empty.
void ZHiddenObjectLevel::InitTexts(const char* key)
{
    // Text keys count locations from one: location 0 reads "ho1.<key>.intro".
    const int n = m_location + 1;
    const char* k = key ? key : m_name.c_str();
    ZStringTable* strings = ZStringTable::PeekInstance();
    m_introText = strings ? strings->FindFormat("ho%i.%s.intro", n, k) : nullptr;
    m_title = strings ? strings->FindFormat("ho%i.%s.title", n, k) : nullptr;
    m_label = strings ? strings->FindFormat("ho%i.%s.label", n, k) : nullptr;
    m_failure = strings ? strings->FindFormat("hiddenobjectgame%i.failure", n) : nullptr;
    m_success = strings ? strings->FindFormat("hiddenobjectgame%i.success", n) : nullptr;
    // The intro is data: only its one number is filled in, any other conversion shows as written.
    const int count = m_needed < 0 ? int(m_entries.size()) : m_needed;
    m_intro = m_introText ? FormatChecked(m_introText, {count}) : std::string();
    if (m_intro.size() > 2047)
        m_intro.resize(2047);
}

// Rebuilds the play state from m_entries, which play itself does not alter, so a level can be
// played again.
void ZHiddenObjectLevel::Reset()
{
    m_complete = false;
    m_found.clear();
    m_remaining.clear();
    m_foundCount = 0;
    for (auto& [id, entry] : m_entries)
    {
        ZHiddenObject* object = entry.object;
        if (object->IsGroup())
        {
            object->Reset();
            // The counts follow the group's own Reset and come before UpdateLabel, so the label is
            // made with this level's numbers.
            object->SetVisibleCount(entry.visible);
            object->SetNeeded(entry.needed);
            object->UpdateLabel();
        }
        m_remaining.push_back(object);
    }
    // A Fisher-Yates shuffle: each pass swaps the last open place with a random one at or before
    // it. Lists of none or one skip the loop.
    for (size_t i = m_remaining.size(); i > 1; --i)
        std::swap(m_remaining[i - 1], m_remaining[RandomNext() % i]);
}

// Completion is judged once, after the object and everything it contains have been credited.
void ZHiddenObjectLevel::OnObjectFound(ZHiddenObject* object)
{
    FindObject(object, 0);
    m_complete = IsComplete();
}

// Offers the object to the remaining entries in turn until one accepts it, so a find is credited
// to one entry at most. m_foundCount counts finds and m_found counts completed entries.
void ZHiddenObjectLevel::FindObject(ZHiddenObject* object, int depth)
{
    // m_found holds entries, so this stops an entry that is already complete from being credited
    // again, for instance as the content of another object.
    if (!object || std::find(m_found.begin(), m_found.end(), object) != m_found.end())
        return;
    // A copy: completing an entry takes it out of the list being walked.
    const std::vector<ZHiddenObject*> entries = m_remaining;
    for (ZHiddenObject* entry : entries)
    {
        ZHiddenObject* found = nullptr;
        const bool success = entry->TryFind(object, found);
        // An entry that still needs more only has its label refreshed. One needing 3 stays in the
        // list after two successful finds and is completed by the third.
        if (!success || entry->GetFound() < entry->GetNeeded())
        {
            if (found)
            {
                if (m_game)
                    m_game->ShowSlotLabel(found->GetSlot(), found->GetLabel().c_str());
                ++m_foundCount;
            }
        }
        else
        {
            Complete(entry);
            ++m_foundCount;
        }
        // An entry that refused the object does not end the search; the next one is asked.
        if (!success)
            continue;
        // What the found object holds is found with it and leaves the picture; the depth cap ends
        // a chain of containers that leads back to itself.
        if (found && !found->GetContained().empty() && depth < ZHiddenObject::kMaxLinkDepth)
        {
            const std::vector<ZHiddenObject*> contained = found->GetContained();
            for (ZHiddenObject* inner : contained)
            {
                FindObject(inner, depth + 1);
                inner->SetShown(false);
            }
        }
        return;
    }
}

// The entry stays in m_entries, because IsComplete measures the found list against it.
void ZHiddenObjectLevel::Complete(ZHiddenObject* entry)
{
    m_remaining.erase(std::remove(m_remaining.begin(), m_remaining.end(), entry), m_remaining.end());
    m_found.push_back(entry);
    if (m_game)
        m_game->TickSlot(entry->GetSlot(), entry->GetLabel().c_str());
}

// With 5 entries, m_needed = 3 ends the level at the third completed entry, while -1 or 8 ends it
// at the fifth. A level without entries is complete at once.
bool ZHiddenObjectLevel::IsComplete() const
{
    if (m_found.size() >= m_entries.size())
        return true;
    return m_needed >= 0 && int(m_found.size()) >= m_needed;
}

// Adds up the entries' needed counts and has nothing to do with m_awardCount; GetPrizeCount turns
// the sum into treasure.
int ZHiddenObjectLevel::GetAwardCount() const
{
    int total = 0;
    for (const auto& [id, entry] : m_entries)
        total += entry.needed;
    return total;
}

// The item and its substitute are looked up together and kept, so later calls give the same
// answer. The relax mode is read at each call and only chooses between the two. Needs a game shell
// when the award is an item.
int ZHiddenObjectLevel::GetAwardItem()
{
    if (m_awardItem < 0 && m_awardIsItem)
    {
        IGameShell* shell = GetGameShell();
        m_awardItem = shell->FindItemId(m_award.c_str());
        m_substituteItem = m_awardItem;
        if (IsAirItem(m_awardItem))
        {
            // The search starts with the air item's own price and allows 100 more at each draw:
            // 500, 600, 700 and so on.
            int budget = shell->GetItemPrice(m_awardItem);
            // Stands if all draws fail, and relaxed play then has no prize item.
            m_substituteItem = -1;
            for (int draw = 0; draw < kMaxSubstituteDraws; ++draw)
            {
                int price = 0;
                const int pick = shell->PickAffordableItem(budget, &price);
                budget += 100;
                if (pick >= 0 && !IsAirItem(pick))
                {
                    m_substituteItem = pick;
                    break;
                }
            }
        }
    }
    return hiddenobject::IsRelaxMode() ? m_substituteItem : m_awardItem;
}

std::string ZHiddenObjectLevel::GetAwardName()
{
    // Without the tool belt the prize is paid in treasure, whatever award the level names.
    if (!hiddenobject::HasToolBelt())
        return "treasure";
    if (hiddenobject::IsRelaxMode())
    {
        const char* name = GetGameShell()->GetItemName(GetAwardItem());
        // An id without a name also falls back to treasure.
        return name ? name : "treasure";
    }
    return m_award;
}

int ZHiddenObjectLevel::GetPrizeItem()
{
    if (!hiddenobject::HasToolBelt() || !m_awardIsItem)
        return -1;
    return GetAwardItem();
}

// With the tool belt this is the number of items; otherwise it is an amount of treasure. Entries
// needing 7 objects in all at a scale of 2 pay 14 times kTreasurePerObject. A level without a game
// uses scale 1.
int ZHiddenObjectLevel::GetPrizeCount() const
{
    if (hiddenobject::HasToolBelt())
        return m_awardCount;
    const int scale = m_game ? m_game->GetPrizeScale() : 1;
    return GetAwardCount() * ZHiddenObjectGame::kTreasurePerObject * scale;
}

void ZHiddenObjectLevel::OnPrizeDialogButton(bool startPage)
{
    if (m_game)
        m_game->OnPrizeDialogButton(startPage);
}
