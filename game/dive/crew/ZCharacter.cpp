// A crew member: experience and levels, charges, the crew-file attributes and the member pool.
#include "game/dive/crew/ZCharacter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "engine/core/ZNameId.h"
#include "engine/core/ZSerializer.h"
#include "engine/core/ZTextFormat.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZNode.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/crew/ZCharacterButton.h"

namespace
{
// The pool: members by name id, kept until the program ends.
struct SPool
{
    // Each member is held through its own pointer, so its address stays the same as the pool
    // grows, and pointers handed out by Find and GetOrCreate stay valid.
    std::deque<std::unique_ptr<ZCharacter>> members;
    // Set once the limit has been reported, so a long crew file gives one message rather than one
    // for each extra member.
    bool warned = false;
};
SPool& Pool()
{
    // Built on the first call, so the pool is ready even if a member is asked for while other
    // static objects are still being set up.
    static SPool pool;
    return pool;
}

// A whole number in [minimum, maximum]; false for text that is no number (nothing stored).
bool ParseInt(const char* text, int64_t minimum, int64_t maximum, int32_t& out, bool& clamped)
{
    if (!text || !*text)
        return false;
    // strtoll sets errno only on failure and never clears it; an old ERANGE would turn a good
    // number into a limit.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    // No digits at all, or anything but blanks after them, is refused: "12 " gives 12, while "12x"
    // and "abc" give false.
    if (end == text || (end && *end))
        return false;
    if (errno == ERANGE)
        v = v < 0 ? minimum : maximum;
    clamped = v < minimum || v > maximum;
    out = int32_t(std::clamp<long long>(v, minimum, maximum));
    return true;
}

// A finite number; false for anything else.
bool ParseFloat(const char* text, float& out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    // strtof also accepts "nan" and "inf" and returns infinity on overflow, so the finite check is
    // needed besides the check for leftover text.
    if (end == text || (end && *end) || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// "<base><digit>" for digits 0..5: the digit, else -1.
int SlotSuffix(const char* name, const char* base)
{
    const size_t n = std::char_traits<char>::length(base);
    // The tests run left to right, so name[n + 1] is read only once name[n] is known to be a
    // digit. With the base "charge", "charge3" gives 3, while "chargespeed3" has an "s" where the
    // digit should be and gives -1, so the two attributes never mix.
    if (std::strncmp(name, base, n) != 0 || name[n] < '0' || name[n] > '5' || name[n + 1] != 0)
        return -1;
    return name[n] - '0';
}

void Complain(const char* member, const char* attribute, const char* value, const char* what)
{
    std::fprintf(stderr, "Crew: %s of \"%s\" is \"%s\": %s\n", attribute, member, value ? value : "", what);
}
} // namespace

ZCharacter::ZCharacter() = default;
ZCharacter::~ZCharacter() = default;

ZCharacter* ZCharacter::Find(const char* name)
{
    if (!name || !*name)
        return nullptr;
    // A linear search with an exact, case-sensitive comparison; the pool is small enough, at most
    // kPoolLimit members.
    for (const auto& member : Pool().members)
    {
        if (member->m_name == name)
            return member.get();
    }
    return nullptr;
}

ZCharacter* ZCharacter::GetOrCreate(const char* name)
{
    // The search comes before the limit check, so members already in the pool are still found when
    // it is full. Null comes back only for an empty name or for a new name with no room left.
    if (ZCharacter* found = Find(name))
        return found;
    if (!name || !*name)
        return nullptr;
    SPool& pool = Pool();
    if (pool.members.size() >= size_t(kPoolLimit))
    {
        if (!pool.warned)
            std::fprintf(stderr,
                         "Crew: no room for more than %i crew members; \"%s\" and later ones ignored\n",
                         kPoolLimit, name);
        pool.warned = true;
        return nullptr;
    }
    pool.members.push_back(std::make_unique<ZCharacter>());
    ZCharacter* member = pool.members.back().get();
    member->SetName(name);
    return member;
}

void ZCharacter::SetName(const char* name)
{
    m_name = name ? name : "";
}

const char* ZCharacter::GetNameText() const
{
    return ZStringTable::GetInstance()->GetTextFormat("%s.name", m_name.c_str());
}

const char* ZCharacter::GetDescriptionText() const
{
    return ZStringTable::GetInstance()->GetTextFormat("%s.description", m_name.c_str());
}

const char* ZCharacter::GetAbilitiesText() const
{
    return ZStringTable::GetInstance()->GetTextFormat("%s.abilities", m_name.c_str());
}

ZTexture* ZCharacter::GetPortrait()
{
    // Found each time: the member outlives the resources of one engine.
    if (m_name.empty())
        return nullptr;
    const std::string path = "resources:portrait_" + m_name + ".png";
    return ZTexture::FindOrLoad(path.c_str(), 0, 1);
}

// Everything that depends on experience is derived here: the level, the open charge slots and the
// bounds of the current level step. Changing m_xp elsewhere would leave these out of step.
void ZCharacter::SetXP(int32_t xp)
{
    m_xp = std::clamp(xp, 0, kMaxXp);
    const int32_t level = LevelOf(m_xp);
    // Slots change only with the level, so experience gained within a level leaves the charges
    // alone. The level itself is the number of slots to open, which SetOpenCharges limits to
    // kSlotCount.
    if (level != m_level)
    {
        m_level = level;
        SetOpenCharges(level);
    }
    if (m_level >= kLevelCount - 1)
    {
        // At the top level there is no next threshold to read, so the bounds stay at the last
        // step, between the last two thresholds.
        m_xpLow = kXpThresholds[kLevelCount - 2];
        m_xpHigh = kXpThresholds[kLevelCount - 1];
    }
    else
    {
        m_xpLow = m_level < 1 ? 0 : kXpThresholds[m_level];
        m_xpHigh = kXpThresholds[m_level + 1];
    }
}

// Gives the highest level whose threshold is reached; xp equal to a threshold counts as reached.
// The bound on level + 1 is tested first, so the table is not read past its end, and negative xp
// gives level 0.
int32_t ZCharacter::LevelOf(int32_t xp)
{
    int32_t level = 0;
    while (level + 1 < kLevelCount && xp >= kXpThresholds[level + 1])
        ++level;
    return level;
}

void ZCharacter::GetLevelProgress(int32_t xp, int32_t& level, float& fraction)
{
    level = LevelOf(xp);
    if (level >= kLevelCount - 1)
    {
        // The top level counts as full, and returning here avoids reading a threshold past the end
        // of the table.
        fraction = 1.0f;
        return;
    }
    const float low = float(kXpThresholds[level]);
    const float high = float(kXpThresholds[level + 1]);
    // With thresholds of 100 and 300, for example, 150 xp gives 50 / 200 = 0.25. Negative xp is
    // taken as 0.
    fraction = std::clamp((float(std::max(xp, 0)) - low) / (high - low), 0.0f, 1.0f);
}

std::string ZCharacter::LevelText(int32_t level)
{
    return FormatChecked(ZStringTable::GetInstance()->GetText("crew.levelstring"), {level});
}

std::string ZCharacter::NextLevelText(int32_t level)
{
    ZStringTable* strings = ZStringTable::GetInstance();
    // At the last level there is no next one to name, so the "crew.maxlevel" text takes its place.
    if (level + 1 < kLevelCount)
        return FormatChecked(strings->GetText("crew.levelstring"), {level + 1});
    return strings->GetText("crew.maxlevel");
}

void ZCharacter::SetOpenCharges(int32_t count)
{
    count = std::clamp(count, 0, kSlotCount);
    // Only slots that open now are filled: going from 2 to 4 fills slots 2 and 3 and leaves 0 and
    // 1 as they were. Lowering the count fills nothing and keeps the values of the closed slots,
    // but they are filled afresh when they reopen.
    for (int32_t slot = m_openCharges; slot < count; ++slot)
        m_charge[size_t(slot)] = 1.0f;
    m_openCharges = count;
    UpdateChargeMeters(false);
}

// Puts experience, charges, selection and the last viewed level back to the start. The name,
// abilities, charge speeds and the air and treasure factors are kept.
void ZCharacter::Reset()
{
    m_level = -1; // so that SetXP(0) runs its level step
    m_openCharges = 0;
    SetXP(0);
    m_openCharges = 0;
    if (m_panel)
        m_panel->SetHidden(true);
    m_selected = false;
    // Set after SetXP, whose level step may fill slots itself. The first charge of each kind
    // starts full and the second one empty.
    m_charge = {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    m_lastViewLevel = 0;
    UpdateChargeMeters(false);
}

int32_t ZCharacter::SlotForColour(int32_t colour) const
{
    // Besides guarding the range, this keeps a negative colour from matching a slot whose ability
    // has no colour.
    if (colour < 0 || colour >= kKindCount)
        return -1;
    // Only the first charge of each kind is searched, and only among open slots; the second charge
    // of slot k lies at k + kKindCount. If two slots share a colour, the lower one wins.
    for (int32_t slot = 0; slot < std::min(m_openCharges, int32_t(kKindCount)); ++slot)
    {
        if (m_colour[size_t(slot)] == colour)
            return slot;
    }
    return -1;
}

// Adds charge to the open slot of that colour and, once it is full, to its second charge. False
// means that no open slot takes the colour and nothing changed.
bool ZCharacter::Charge(int32_t colour, float amount, float factor)
{
    const int32_t k = SlotForColour(colour);
    if (k < 0)
        return false;
    const float step = amount / 3.0f * factor;
    float& first = m_charge[size_t(k)];
    first = std::clamp(first + step * m_chargeSpeed[size_t(k)], 0.0f, 1.0f);
    // The second charge gets the whole step, not just what the first had no room for. With amount
    // 0.6, factor 1.5 and speeds of 1 the step is 0.3: a first charge of 0.9 stops at 1.0, and an
    // open second one goes from 0 to 0.3 in the same call.
    if (first >= 1.0f && m_openCharges > k + kKindCount)
    {
        float& second = m_charge[size_t(k + kKindCount)];
        second = std::clamp(second + step * m_chargeSpeed[size_t(k + kKindCount)], 0.0f, 1.0f);
    }
    ShowOnButton(k, true);
    return true;
}

// Unlike Charge, this adds the amount as it is, without dividing by three and without the slots'
// charge speeds.
void ZCharacter::AddChargeToAll(float amount)
{
    for (int32_t k = 0; k < std::min(m_openCharges, int32_t(kKindCount)); ++k)
    {
        float& first = m_charge[size_t(k)];
        first = std::clamp(first + amount, 0.0f, 1.0f);
        if (first >= 1.0f)
            m_charge[size_t(k + kKindCount)] =
                std::clamp(m_charge[size_t(k + kKindCount)] + amount, 0.0f, 1.0f);
    }
    UpdateChargeMeters(true);
}

void ZCharacter::FillAll()
{
    // Covers first and second charges alike, but only the open ones.
    for (int32_t slot = 0; slot < m_openCharges; ++slot)
        m_charge[size_t(slot)] = 1.0f;
    UpdateChargeMeters(true);
}

void ZCharacter::SetCharge(int slot, float value)
{
    // A bad slot or a value that is not finite changes nothing; clamp would let a NaN through. The
    // buttons are not refreshed here, so that is left to the caller, as SetSlotCharges does.
    if (InSlot(slot) && std::isfinite(value))
        m_charge[size_t(slot)] = std::clamp(value, 0.0f, 1.0f);
}

void ZCharacter::SetSlotCharges(int32_t kind, float first, float second)
{
    if (kind < 0 || kind >= kKindCount)
        return;
    SetCharge(kind, first);
    SetCharge(kind + kKindCount, second);
    ShowOnButton(kind, false);
}

void ZCharacter::SetAbility(int slot, int32_t id)
{
    if (!InSlot(slot))
        return;
    m_ability[size_t(slot)] = id;
    // The colour is kept beside the ability, because SlotForColour and BindButtons work by colour.
    // Buttons bound earlier are not moved: after an ability changes colour they follow only when
    // BindButtons runs again.
    m_colour[size_t(slot)] = ZAbilityManager::GetColourGroup(id);
}

// Releases the old buttons first and then binds the new ones; a null array only releases.
void ZCharacter::BindButtons(ZCharacterButton* const buttons[kKindCount])
{
    for (ZCharacterButton*& bound : m_buttons)
    {
        // A button that has since been given to another member is left alone, or this member would
        // take it away from its new owner.
        if (bound && bound->GetMember() == this)
            bound->SetMember(nullptr, -1);
        bound = nullptr;
    }
    if (!buttons)
        return;
    for (int32_t slot = 0; slot < kKindCount; ++slot)
    {
        ZCharacterButton* button = buttons[slot];
        const int32_t colour = m_colour[size_t(slot)];
        // A slot without a coloured ability serves no colour: its button stays unbound.
        if (!button || colour < 0 || colour >= kKindCount || m_buttons[size_t(colour)])
            continue;
        // The buttons arrive in slot order but are kept by colour: if slot 0 has an ability of
        // colour 2, buttons[0] is stored at index 2. When two slots share a colour, the first one
        // with a button keeps the place.
        m_buttons[size_t(colour)] = button;
        button->SetMember(this, slot);
    }
    UpdateChargeMeters(false);
}

ZCharacterButton* ZCharacter::GetButton(int32_t colour) const
{
    return colour >= 0 && colour < kKindCount ? m_buttons[size_t(colour)] : nullptr;
}

void ZCharacter::ShowOnButton(int32_t kind, bool notify)
{
    // The kind is also the index of its first charge slot, so it must lie between 0 and kKindCount
    // - 1.
    const int32_t colour = m_colour[size_t(kind)];
    ZCharacterButton* button = GetButton(colour);
    // With two slots of one colour, only the slot the button was bound to may draw on it;
    // otherwise the later one would overwrite the charge shown.
    if (!button || button->GetSlot() != kind)
        return;
    button->SetShown(kind < m_openCharges);
    // A second charge that is not open yet is shown as 0, whatever value its slot holds.
    button->SetCharge(m_charge[size_t(kind)],
                      m_openCharges > kind + kKindCount ? m_charge[size_t(kind + kKindCount)] : 0.0f, notify);
}

void ZCharacter::UpdateChargeMeters(bool notify)
{
    for (int32_t kind = 0; kind < kKindCount; ++kind)
        ShowOnButton(kind, notify);
}

// Takes one attribute of the crew file. True means that the attribute is known, even if its value
// was refused with a message; false is left for unknown names. Values taken, apart from the name,
// are marked in m_readMask for TakeReadValues.
bool ZCharacter::SetProperty(uint32_t id, const char* name, const char* value)
{
    (void)id;
    if (!name)
        return false;
    const std::string attribute = name;
    if (attribute == "name")
    {
        // Members are found by name before their attributes arrive: a name never renames one.
        if (m_name.empty())
            SetName(value);
        return true;
    }
    if (attribute == "xp")
    {
        int32_t xp = 0;
        bool clamped = false;
        if (!ParseInt(value, 0, kMaxXp, xp, clamped))
        {
            Complain(m_name.c_str(), "xp", value, "not a number, ignored");
            return true;
        }
        if (clamped)
            Complain(m_name.c_str(), "xp", value, "out of range, taken as the nearest allowed value");
        // A higher level opens slots and fills them, so a charge read before the xp can be
        // overwritten with 1.0. Charges have to follow the xp in the file.
        SetXP(xp);
        m_readMask |= kReadXp;
        return true;
    }
    if (attribute == "lastviewlevel")
    {
        int32_t level = 0;
        bool clamped = false;
        if (ParseInt(value, 0, kLevelCount - 1, level, clamped))
        {
            // A number out of range has been brought to the nearest level by ParseInt and is taken
            // without a message.
            m_lastViewLevel = level;
            m_readMask |= kReadLastView;
        }
        else
        {
            Complain(m_name.c_str(), "lastviewlevel", value, "not a number, ignored");
        }
        return true;
    }
    if (attribute == "air" || attribute == "treasure")
    {
        float v = 0.0f;
        // A factor divides or multiplies play values: only sensible positive ones are taken.
        if (!ParseFloat(value, v) || v <= 0.0f || v > 10.0f)
        {
            Complain(m_name.c_str(), name, value, "not a factor between 0 and 10, ignored");
            return true;
        }
        (attribute == "air" ? m_air : m_treasure) = v;
        m_readMask |= attribute == "air" ? kReadAir : kReadTreasure;
        return true;
    }
    if (const int slot = SlotSuffix(name, "charge"); slot >= 0)
    {
        float v = 0.0f;
        if (!ParseFloat(value, v))
        {
            Complain(m_name.c_str(), name, value, "not a number, ignored");
            return true;
        }
        SetCharge(slot, v);
        // One bit for each slot, counted up from the bit of slot 0, so every such group in the
        // mask needs kSlotCount bits in a row.
        m_readMask |= kReadCharge0 << slot;
        return true;
    }
    if (const int slot = SlotSuffix(name, "chargespeed"); slot >= 0)
    {
        float v = 0.0f;
        if (!ParseFloat(value, v) || v < 0.0f || v > 100.0f)
        {
            Complain(m_name.c_str(), name, value, "not a speed between 0 and 100, ignored");
            return true;
        }
        m_chargeSpeed[size_t(slot)] = v;
        m_readMask |= kReadChargeSpeed0 << slot;
        return true;
    }
    if (const int slot = SlotSuffix(name, "ability"); slot >= 0)
    {
        const int32_t ability = ZAbilityManager::FindAbilityId(value);
        if (ability < 0)
            Complain(m_name.c_str(), name, value, "no such item; the slot stays empty");
        // An unknown item is stored as a negative id and still marked as read, so TakeReadValues
        // empties the slot in the other member as well.
        SetAbility(slot, ability);
        m_readMask |= kReadAbility0 << slot;
        return true;
    }
    return false;
}

// Copies only what was actually read into the other member; an attribute missing from its file
// leaves this member's value alone. The name is not copied.
void ZCharacter::TakeReadValues(const ZCharacter& from)
{
    const uint32_t mask = from.m_readMask;
    // Comes before the charges, because SetXP fills the slots a higher level opens. Going from
    // level 1 to 3 fills slots 1 and 2, and a charge1 of 0.4 that was read then replaces the 1.0
    // in slot 1.
    if (mask & kReadXp)
        SetXP(from.m_xp);
    if (mask & kReadAir)
        m_air = from.m_air;
    if (mask & kReadTreasure)
        m_treasure = from.m_treasure;
    if (mask & kReadLastView)
        m_lastViewLevel = from.m_lastViewLevel;
    for (int slot = 0; slot < kSlotCount; ++slot)
    {
        if (mask & (kReadCharge0 << slot))
            m_charge[size_t(slot)] = from.m_charge[size_t(slot)];
        if (mask & (kReadChargeSpeed0 << slot))
            m_chargeSpeed[size_t(slot)] = from.m_chargeSpeed[size_t(slot)];
        // Goes through SetAbility so that the slot's colour is worked out along with the id.
        if (mask & (kReadAbility0 << slot))
            SetAbility(slot, from.m_ability[size_t(slot)]);
    }
    // Done once at the end, when levels, charges and abilities are all in place, and without
    // notifying the buttons of a gain.
    UpdateChargeMeters(false);
}

// Writes attributes that SetProperty reads back. The level and the open slots are not written,
// since SetXP derives them from the xp.
void ZCharacter::SaveAttributes(ISaveVisitor* visitor)
{
    char text[48];
    visitor->Attribute("name", m_name.c_str());
    std::snprintf(text, sizeof text, "%i", int(m_xp));
    // Must stay ahead of the charges: on reading, the xp opens and fills slots, and the charges
    // that follow put the saved values back.
    visitor->Attribute("xp", text);
    std::snprintf(text, sizeof text, "%f", double(m_air));
    visitor->Attribute("air", text);
    for (int slot = 0; slot < kSlotCount; ++slot)
    {
        char key[16];
        std::snprintf(key, sizeof key, "charge%i", slot);
        // Six decimals are kept, so a charge of one third is saved as 0.333333 and comes back very
        // slightly lower.
        std::snprintf(text, sizeof text, "%f", double(m_charge[size_t(slot)]));
        visitor->Attribute(key, text);
    }
    std::snprintf(text, sizeof text, "%i", int(m_lastViewLevel));
    visitor->Attribute("lastviewlevel", text);
}
