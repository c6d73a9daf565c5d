// The ability manager: item table, unlocks, arming, firing and the running abilities.
#include "game/dive/abilities/ZAbilityManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZProfileManager.h"
#include "engine/resource/ZStringTable.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/common/IGameShell.h"
#include "game/dive/abilities/ZAbilityBreak.h"
#include "game/dive/abilities/ZAbilitySettings.h"
#include "game/dive/board/IDiveHost.h"
#include "game/dive/board/ZBoard.h"

namespace
{
// How many of each item one tool-belt slot holds, by item id.
constexpr int kItemCaps[ZAbilityManager::kItemCount] = {10, 6, 5, 10, 8, 5, 3, 2, 5, 5, 8, 3, 1, 6,
                                                        1,  2, 2, 5,  3, 3, 2, 5, 3, 6, 5, 3, 1, 1};
// The token colour group that charges each item on a crew member (-1 none).
constexpr int kColourGroups[ZAbilityManager::kItemCount] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,  0,
                                                            2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 1, -1, 0};
// Both ends belong to the range: IsNonAirItem answers false for ids 14 to 18 and true for 13 and
// 19.
constexpr int kFirstAirItem = 14;
constexpr int kLastAirItem = 18;
// Bounds the random search in PickAffordableItem, which would not end if no item fitted the
// budget.
constexpr int kAffordableDraws = 21;

// The constructor copies these rows and fills in the null icon. Each name also becomes part of the
// row's "unlock." setting and of its icon path, so renaming a row changes both.
constexpr ZUpgradeInfo kUpgradeRows[ZAbilityManager::kUpgradeCount] = {
    {"airless", 2, nullptr, false},       {"airless2", 2, nullptr, false},
    {"chest2", 0, nullptr, true},         {"chest3", 0, nullptr, true},
    {"chest4", 0, nullptr, true},         {"chest5", 2, nullptr, true},
    {"inventory1", 0, nullptr, true},     {"inventory2", 0, nullptr, true},
    {"inventory3", 0, nullptr, true},     {"inventory4", 2, nullptr, true},
    {"rotateupgrade", 0, nullptr, true},  {"rotateupgrade2", 0, nullptr, true},
    {"rotateupgrade3", 0, nullptr, true},
};

bool ValidId(int id)
{
    return id >= 0 && id < ZAbilityManager::kItemCount;
}

// The board answers every use of an ability with its sound (or the false move) and a shake.
class BoardAnswer : public IAbilityListener
{
public:
    void OnAbilityUsed(bool success, ZAbility* ability) override
    {
        if (ZBoard* board = ZBoard::PeekInstance())
            board->OnAbilityUsed(success, ability ? ability->GetId() : -1,
                                 ability ? ability->GetSound() : nullptr);
    }
};
BoardAnswer g_boardAnswer;

// Takes out the first match only, which is enough because entries are kept single, and does
// nothing when the item is absent. RemoveFromLists relies on that, since an ability need not be on
// all three lists.
template <class T> void EraseOne(std::vector<T*>& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end())
        list.erase(it);
}

// A modifier listed twice would be applied twice in each pass over the list, so a repeated add is
// ignored.
template <class T> void AppendOnce(std::vector<T*>& list, T* item)
{
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}
} // namespace

namespace
{
// Every live listener, so that a manager made after a listener (a button loaded before the first
// dive made the manager) still tells it of every use.
std::vector<ZAbilityListener*>& LiveListeners()
{
    static std::vector<ZAbilityListener*> listeners;
    return listeners;
}
} // namespace

// Joins the static list whether or not a manager exists. An existing manager is told at once, and
// a later one picks the listener up in its constructor.
ZAbilityListener::ZAbilityListener()
{
    LiveListeners().push_back(this);
    if (ZAbilityManager* manager = ZAbilityManager::PeekInstance())
        manager->AddListener(this);
}

// Leaves both lists, so that neither a present nor a future manager calls a destroyed listener.
ZAbilityListener::~ZAbilityListener()
{
    EraseOne(LiveListeners(), static_cast<ZAbilityListener*>(this));
    if (ZAbilityManager* manager = ZAbilityManager::PeekInstance())
        manager->RemoveListener(this);
}

// Builds the item table from the registered factories, then the unlock settings and upgrade icons.
// The factories must come first, because each item's setting is named after its factory.
ZAbilityManager::ZAbilityManager()
{
    m_running.reserve(32);
    m_airModifiers.reserve(32);
    m_treasureModifiers.reserve(32);
    for (int row = 0; row < kUpgradeCount; ++row)
        m_upgrades[size_t(row)] = kUpgradeRows[row];

    // The unlock settings below join the settings manager, made here when nothing made it yet.
    ZPropertyManager::GetInstance();
    // The board hears of every use first, to answer with its sound and shake.
    AddListener(&g_boardAnswer);
    // The board's answer is not a ZAbilityListener, so it is missing from this list and had to be
    // added by hand above.
    for (ZAbilityListener* listener : LiveListeners())
        AddListener(listener);

    // Each factory lands in the slot of its own id, so the order of the chain matters only when
    // two claim the same id.
    for (ZAbilityFactoryBase* f = ZInstanceChain<ZAbilityFactoryBase>::Head(); f; f = f->NextInChain())
    {
        const int id = f->GetId();
        if (!ValidId(id))
        {
            std::fprintf(stderr, "Ability \"%s\" has the id %d outside the item table; ignored\n",
                         f->GetName(), id);
            continue;
        }
        // A second factory for an item (registered by two modules) would split its instances.
        if (m_factories[size_t(id)])
        {
            std::fprintf(stderr, "Ability \"%s\" is registered twice for item %d; the first is kept\n",
                         f->GetName(), id);
            continue;
        }
        m_byName[ZNameId(f->GetName()).Value()] = f;
        m_factories[size_t(id)] = f;
    }

    // The names live as long as the settings that point at them.
    const uint32_t group = ZNameId("profile").Value();
    for (int id = 0; id < kItemCount; ++id)
    {
        const char* key = m_factories[size_t(id)] ? m_factories[size_t(id)]->GetName() : nullptr;
        if (!key)
        {
            std::fprintf(stderr, "Ability manager: no ability registered for item %d\n", id);
            continue;
        }
        m_unlockNames[size_t(id)] = std::string("unlock.") + key;
        // An item without a factory keeps a null setting, which is why the loops over m_unlock,
        // unlike those over the upgrades, must allow for null.
        m_unlock[size_t(id)] =
            new ZPropertyBool(m_unlockNames[size_t(id)].c_str(), "", "", ZProperty::kSaved, group, false);
    }
    for (int row = 0; row < kUpgradeCount; ++row)
    {
        // Upgrade names follow the item names in the same array, so row 0 sits at index
        // kItemCount.
        std::string& name = m_unlockNames[size_t(kItemCount + row)];
        name = std::string("unlock.") + m_upgrades[size_t(row)].name;
        m_upgradeUnlock[size_t(row)] =
            new ZPropertyBool(name.c_str(), "", "", ZProperty::kSaved, group, false);
    }
    for (size_t row = 0; row < m_upgrades.size(); ++row)
    {
        char path[96];
        std::snprintf(path, sizeof path, "resources:power_%s.png", m_upgrades[row].name);
        m_upgradeIcons[row] = ZTexture::FindOrLoad(path, 0, 1);
        // The row holds the texture for readers of the table, while m_upgradeIcons holds the
        // reference to it.
        m_upgrades[row].icon = m_upgradeIcons[row];
    }
    // Listening starts only after all the settings have been made.
    for (ZPropertyBool* setting : m_unlock)
        if (setting)
            setting->AddListener(this);
    for (ZPropertyBool* setting : m_upgradeUnlock)
        setting->AddListener(this);
}

ZAbilityManager::~ZAbilityManager()
{
    // Instances still running or armed go back to their factories, whose pools free them at exit.
    StopAllAbilities();
    // Only an instance from ArmAbilityById is given back here. One armed by a button is held by
    // that button, which returns it itself.
    if (m_ownArmed && m_ownArmed->GetFactory())
        m_ownArmed->GetFactory()->Release(m_ownArmed);
    m_ownArmed = nullptr;
    m_armed = nullptr;
    for (ZPropertyBool*& setting : m_unlock)
    {
        delete setting;
        setting = nullptr;
    }
    for (ZPropertyBool*& setting : m_upgradeUnlock)
    {
        delete setting;
        setting = nullptr;
    }
    m_running.clear();
    m_airModifiers.clear();
    m_treasureModifiers.clear();
    m_byName.clear();
}

// Walks the registration chain and uses nothing of the manager's own tables. Null, unknown names
// and ids outside the table all give -1.
int ZAbilityManager::FindAbilityId(const char* name)
{
    if (!name)
        return -1;
    for (ZAbilityFactoryBase* f = ZInstanceChain<ZAbilityFactoryBase>::Head(); f; f = f->NextInChain())
    {
        if (std::strcmp(f->GetName(), name) == 0 && ValidId(f->GetId()))
            return f->GetId();
    }
    return -1;
}

const char* ZAbilityManager::GetItemName(int id) const
{
    ZAbilityFactoryBase* factory = GetFactory(id);
    return factory ? factory->GetName() : nullptr;
}

ZAbilityFactoryBase* ZAbilityManager::GetFactory(int id) const
{
    return ValidId(id) ? m_factories[size_t(id)] : nullptr;
}

int ZAbilityManager::GetItemCap(int id)
{
    return ValidId(id) ? kItemCaps[id] : 0;
}

int ZAbilityManager::GetColourGroup(int id)
{
    return ValidId(id) ? kColourGroups[id] : -1;
}

// Loads the icon on first request and keeps it. While the slot stays empty, each call tries again.
ZTexture* ZAbilityManager::GetPowerIcon(int id)
{
    const char* name = GetItemName(id);
    if (!name)
        return nullptr;
    ZResourceRef<ZTexture>& icon = m_icons[size_t(id)];
    if (!icon)
    {
        char path[96];
        std::snprintf(path, sizeof path, "resources:power_%s.png", name);
        icon = ZTexture::FindOrLoad(path, 0, 1);
    }
    return icon;
}

// Reads the price from the string table, for example under "haltfreeze.price", and keeps it once
// it is positive. Zero means both "not read yet" and "not for sale", so an item without a usable
// price is looked up and reported again on each call.
int ZAbilityManager::GetItemPrice(int id)
{
    const char* name = GetItemName(id);
    if (!name)
        return 0;
    int& price = m_prices[size_t(id)];
    if (price == 0)
    {
        const char* text = ZStringTable::GetInstance()->FindFormat("%s.price", name);
        int32_t value = 0;
        if (text && ParseSettingInt(text, &value) && value > 0)
            price = value;
        else
            std::fprintf(stderr, "Item \"%s\": no price (\"%s.price\" is %s); not for sale\n", name, name,
                         text ? text : "missing");
    }
    return price;
}

// Draws items at random until one has a price within the budget. If all 21 draws fail, the last
// item drawn is returned with the budget as its price: with a budget of 50 and nothing cheaper
// drawn, an item costing 80 goes for 50. Callers must therefore use the price given back, not
// GetItemPrice.
int ZAbilityManager::PickAffordableItem(int budget, int* price)
{
    int id = 0;
    for (int draw = 0; draw < kAffordableDraws; ++draw)
    {
        id = std::rand() % kItemCount;
        const int cost = GetItemPrice(id);
        if (cost > 0 && cost <= budget)
        {
            if (price)
                *price = cost;
            return id;
        }
    }
    if (price)
        *price = budget;
    return id;
}

const ZUpgradeInfo* ZAbilityManager::FindUpgradeByName(const char* name) const
{
    if (!name)
        return nullptr;
    for (const ZUpgradeInfo& upgrade : m_upgrades)
        if (std::strcmp(upgrade.name, name) == 0)
            return &upgrade;
    return nullptr;
}

// Items are judged by their id range and upgrades by their table row, so "airless" gives false and
// "chest2" true. A null or unknown name counts as non-air.
bool ZAbilityManager::IsNonAirItem(const char* name) const
{
    const int id = FindAbilityId(name);
    if (id >= 0)
        return id < kFirstAirItem || id > kLastAirItem;
    if (const ZUpgradeInfo* upgrade = FindUpgradeByName(name))
        return upgrade->nonAir;
    return true;
}

ZPropertyBool* ZAbilityManager::GetUnlockSetting(int id) const
{
    return ValidId(id) ? m_unlock[size_t(id)] : nullptr;
}

ZPropertyBool* ZAbilityManager::GetUpgradeUnlockSetting(int row) const
{
    return row >= 0 && row < kUpgradeCount ? m_upgradeUnlock[size_t(row)] : nullptr;
}

// Arms an instance that the manager itself owns, for callers that hold none.
ZAbility* ZAbilityManager::ArmAbilityById(int id)
{
    ZAbilityFactoryBase* factory = GetFactory(id);
    if (!factory)
        return nullptr;
    ZAbility* ability = factory->Create();
    ability->SetSpent(true);
    ArmAbility(ability);
    // Set only after arming: ArmAbility may disarm an earlier instance, and DisarmAbility compares
    // that one with m_ownArmed to decide whether to release it.
    m_ownArmed = ability;
    return ability;
}

// Keeps at most one ability armed. Replacing another goes through DisarmAbility, so its listeners
// hear that it was not used, while arming the same one again skips that.
void ZAbilityManager::ArmAbility(ZAbility* ability)
{
    if (!ability)
        return;
    if (m_armed && m_armed != ability)
        DisarmAbility();
    if (ability->GetCategory() == ZAbility::kBoardWide)
        GetDiveHost()->HighlightBoardEdges(true, false);
    m_armed = ability;
    ability->SetArmed(true);
    // Arming ends any silence, so a silent shot must set the flag after this call.
    m_silent = false;
}

// Cancels the armed ability without firing it. The board preview is cleared even when nothing was
// armed.
void ZAbilityManager::DisarmAbility()
{
    if (ZAbility* ability = m_armed)
    {
        if (ability->GetCategory() == ZAbility::kBoardWide)
            GetDiveHost()->HighlightBoardEdges(false, false);
        // An effect on the running list belongs to the list; only a stray one ends here.
        if (ability->IsRunning() && std::find(m_running.begin(), m_running.end(), ability) == m_running.end())
        {
            ability->EndEffect();
            ability->SetRunning(false);
        }
        // A cancel reaches the listeners as a failed use, while m_armed still points at the
        // ability.
        Deliver([ability](IAbilityListener* l) { l->OnAbilityUsed(false, ability); });
        ability->SetArmed(false);
        m_armed = nullptr;
        // Nobody else holds an instance the manager made for itself.
        if (ability == m_ownArmed)
        {
            m_ownArmed = nullptr;
            if (ZAbilityFactoryBase* factory = ability->GetFactory())
                factory->Release(ability);
        }
    }
    GetDiveHost()->ClearBoardPreview();
}

// Applies the armed ability and then settles who keeps the instance: a one-shot goes back to its
// factory, a lasting one joins the running list, and a failed one is released only if the manager
// made it. Affected tiles are added to the caller's list.
bool ZAbilityManager::fireArmedAbility(ZTile* tile, ZTile* second, ZTileList& tiles)
{
    ZAbility* ability = m_armed;
    if (!ability)
        return false;
    if (ability->GetCategory() == ZAbility::kBoardWide)
        GetDiveHost()->HighlightBoardEdges(false, false);
    // No longer armed while it acts: what its effect sets off (the end of the dive, which disarms
    // whatever is armed) must neither disarm nor give back the one being fired.
    m_armed = nullptr;
    // Ownership is noted before the field is cleared, because the failure branch still needs it.
    const bool own = ability == m_ownArmed;
    m_ownArmed = nullptr;
    const bool success = ability->Apply(tile, second, tiles);
    if (!m_silent)
        Deliver([success, ability](IAbilityListener* l) { l->OnAbilityUsed(success, ability); });
    // The flag covers one shot only, so it is reset here, and the copy serves the check at the
    // end.
    const bool silent = m_silent;
    m_silent = false;
    ability->SetArmed(false);
    if (!success)
    {
        if (own)
        {
            if (ZAbilityFactoryBase* factory = ability->GetFactory())
                factory->Release(ability);
        }
        return false;
    }

    if (ability->IsOneShot())
    {
        // From here the instance may be back in its pool, so its state must not be relied on.
        Finish(ability);
    }
    else
    {
        ability->SetSpent(true);
        if (!ability->IsRunning())
        {
            ability->StartEffect();
            ability->SetRunning(true);
        }
        // Firing one that already runs keeps its countdown and its single place on the lists.
        if (std::find(m_running.begin(), m_running.end(), ability) == m_running.end())
        {
            m_running.push_back(ability);
            // Counts a lasting ability when it joins the list; one-shots and repeated firing of a
            // running one add nothing.
            ++m_uses[size_t(ability->GetId())];
        }
        if (ability->HasFlag(ZAbility::kAirEffect))
            AppendOnce(m_airModifiers, ability);
        if (ability->HasFlag(ZAbility::kTreasureEffect))
            AppendOnce(m_treasureModifiers, ability);
    }
    if (!silent)
        AfterFirstSuccess(ability);
    return true;
}

// Runs after every success that is not silent, despite the name. The popup can appear each time,
// while the experience tip appears once, because its setting is switched on before the tip opens.
void ZAbilityManager::AfterFirstSuccess(ZAbility* ability)
{
    // The ability may be back in its pool already, but its factory and name stay.
    if (ZAbilityFactoryBase* factory = ability->GetFactory())
    {
        if (const char* popup = factory->GetPopupText())
            GetGameShell()->ShowPopupAt(popup, true, 2.0, nullptr);
    }
    if (!g_zelkTipAbilityXp.GetValue())
    {
        g_zelkTipAbilityXp.SetValue(true);
        if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
            tips->OpenTimedToolTip("abilityxp", nullptr, 0, 3.0f);
    }
}

// A pair the ability does not accept leaves it armed, so the player can try another, unlike a tile
// refused in SelectTarget.
bool ZAbilityManager::TrySwapWithAbility(ZTile* first, ZTile* second, ZTileList& tiles)
{
    if (!m_armed || !m_armed->AcceptsPair(first, second))
        return false;
    return fireArmedAbility(first, second, tiles);
}

bool ZAbilityManager::SelectTarget(ZTile* tile)
{
    ZAbility* ability = m_armed;
    if (!ability)
        return false;
    const bool accepted = ability->CanTarget(tile);
    Deliver([accepted, ability, tile](IAbilityListener* l) { l->OnAbilityTarget(accepted, ability, tile); });
    // A listener may have disarmed or replaced the ability during the delivery, so only the one
    // that refused the tile is disarmed.
    if (!accepted && m_armed == ability)
        DisarmAbility();
    return accepted;
}

// Only fills the list: unlike SelectTarget, it tells no listener and changes nothing about what is
// armed.
void ZAbilityManager::PreviewArmed(ZTile* hover, ZTile* selected, ZTileList& out) const
{
    if (!m_armed || !hover)
        return;
    // A pair ability previews around its first tile once that is chosen.
    if (m_armed->IsPairAbility() && selected)
        m_armed->Preview(selected, hover, out);
    else
        m_armed->Preview(hover, nullptr, out);
}

// Chooses the route by kind: a pair goes through the swap, an aimed ability must first accept its
// tile, and a board-wide one fires even with a null tile. A missing tile or first target returns
// false and leaves the ability armed.
bool ZAbilityManager::FireArmedAt(ZTile* tile, ZTile* firstTarget, ZTileList& changed)
{
    ZAbility* ability = m_armed;
    if (!ability)
        return false;
    if (ability->IsPairAbility())
        return firstTarget && TrySwapWithAbility(firstTarget, tile, changed);
    // An aimed ability asks whether it takes the tile; a refused tile disarms it.
    if (ability->GetCategory() == ZAbility::kAimed && (!tile || !SelectTarget(tile)))
        return false;
    return fireArmedAbility(tile, nullptr, changed);
}

bool ZAbilityManager::FireFallbackAbility(ZTileList& tiles)
{
    ZAbilityFactoryBase* factory = GetFactory(kFallbackItem);
    if (!factory)
        return false;
    ZAbility* ability = factory->Create();
    // It must change the board even when few tiles qualify.
    if (auto* random = dynamic_cast<ZAbilityBreakRandom*>(ability))
        random->SetFallback(true);
    ArmAbility(ability);
    // Must follow ArmAbility, which clears the flag. It keeps the listeners, the popup and the tip
    // out of this shot.
    m_silent = true;
    const size_t before = tiles.size();
    fireArmedAbility(nullptr, nullptr, tiles);
    // The answer is whether tiles were added, not whether the ability reported success, since the
    // caller needs a changed board.
    return tiles.size() > before;
}

// Ends the effect if one runs, drops every pointer the manager keeps in its lists, and only then
// releases the instance. Releasing earlier would leave the lists pointing at an instance the pool
// may hand out again.
void ZAbilityManager::Finish(ZAbility* ability)
{
    if (ability->IsRunning())
    {
        ability->EndEffect();
        ability->SetRunning(false);
    }
    RemoveFromLists(ability);
    if (m_armed == ability)
        m_armed = nullptr;
    if (ZAbilityFactoryBase* factory = ability->GetFactory())
        factory->Release(ability);
}

void ZAbilityManager::RemoveFromLists(ZAbility* ability)
{
    EraseOne(m_running, ability);
    EraseOne(m_airModifiers, ability);
    EraseOne(m_treasureModifiers, ability);
}

// Each modifier receives the result of the one before, in the order they joined, so their order
// can matter. With none running the rate comes back unchanged.
float ZAbilityManager::ModifyAirRate(float rate)
{
    for (ZAbility* ability : m_airModifiers)
        rate = ability->ModifyAirRate(rate);
    return rate;
}

int ZAbilityManager::ModifyTreasureValue(int value)
{
    for (ZAbility* ability : m_treasureModifiers)
        value = ability->ModifyTreasureValue(value);
    return value;
}

void ZAbilityManager::StopAllAbilities()
{
    // Finish takes the ability off the list, so the front is a new one on each pass and the loop
    // ends.
    while (!m_running.empty())
        Finish(m_running.front());
}

// Advances the timed abilities by dt seconds and finishes those that run out. With a duration of
// 60, 15 left and a dt of 0.5, 14.5 remain and progress is 45.5 / 60, about 0.76.
void ZAbilityManager::updateCooldowns(float dt)
{
    // Finishing changes the list: walk a copy.
    const std::vector<ZAbility*> running = m_running;
    for (ZAbility* ability : running)
    {
        // Untimed abilities have no countdown and stay on the list until something else finishes
        // them, such as StopAllAbilities.
        if (!ability->IsTimed())
            continue;
        // Clamping at zero makes the last progress exactly 1, which Update receives before the
        // ability is finished. A zero duration also counts as complete, avoiding a division by
        // zero.
        const float remaining = std::max(0.0f, ability->GetRemaining() - dt);
        ability->SetRemaining(remaining);
        const float duration = ability->GetDuration();
        const float progress = duration > 0.0f ? (duration - remaining) / duration : 1.0f;
        ability->SetProgress(progress);
        ability->Update(progress);
        if (remaining <= 0.0f)
            Finish(ability);
    }
}

bool ZAbilityManager::IsRunning(int id) const
{
    for (const ZAbility* ability : m_running)
        if (ability->GetId() == id)
            return true;
    return false;
}

int ZAbilityManager::GetUses(int id) const
{
    return ValidId(id) ? m_uses[size_t(id)] : 0;
}

// Announces new stock when an unlock setting turns true. The cast holds because the manager
// listens only to its own boolean settings.
void ZAbilityManager::OnPropertyChanged(ZProperty* property)
{
    ZPropertyBool* setting = static_cast<ZPropertyBool*>(property);
    if (!setting->GetValue())
        return;
    const ZProfileManager* profiles = ZProfileManager::PeekInstance();
    // Unlocks restored while a profile loads are not news, so they are not announced.
    if (profiles && profiles->IsLoading())
        return;
    // "unlock." and the key name.
    const char* key = setting->GetName() + std::strlen("unlock.");
    GetGameShell()->ShowNewStock(key);
}
