// The crew's settings, made at program start.
#include "game/dive/crew/ZCrewSettings.h"

#include "engine/core/ZNameId.h"

namespace
{
// Defines, as static objects, the settings that keep the player's tool belt, crew and one-time
// tips. They are saved and share the "profile" group. Other code reads the objects directly,
// except the crew flags: these are local to the file and handed out by crew index through
// GetCrewSetting.
constexpr uint32_t kProfile = ZNameId("profile").Value();
constexpr uint32_t kSaved = ZProperty::kSaved;
} // namespace

// The last three numbers are the lowest value, the highest and the default: here 0 to 5, starting
// at 0.
ZPropertyInt g_profileNumSlots("profile.numslots", "", "", kSaved, kProfile, 0, 5, 0);
ZPropertyText g_profileSlot[5] = {
    {"profile.slot0", "", "", kSaved, kProfile, std::string()},
    {"profile.slot1", "", "", kSaved, kProfile, std::string()},
    {"profile.slot2", "", "", kSaved, kProfile, std::string()},
    {"profile.slot3", "", "", kSaved, kProfile, std::string()},
    {"profile.slot4", "", "", kSaved, kProfile, std::string()},
};
// The lowest value is 1, so the crew size cannot be set to an empty crew.
ZPropertyInt g_profileCrewSize("profile.crewsize", "", "", kSaved, kProfile, 1, 5, 1);
ZPropertyInt g_profileCharacter("profile.character", "", "", kSaved, kProfile, 0, 4, 0);
// Declared in the order 0, 1, 2, 4, 3 of the crew table (ZCrew.h); GetCrewSetting answers by index.
namespace
{
ZPropertyBool g_profileCrewFinn("profile.crew.finn", "", "", kSaved, kProfile, true);
ZPropertyBool g_profileCrewMira("profile.crew.mira", "", "", kSaved, kProfile, false);
ZPropertyBool g_profileCrewOskar("profile.crew.oskar", "", "", kSaved, kProfile, false);
ZPropertyBool g_profileCrewJuno("profile.crew.juno", "", "", kSaved, kProfile, false);
ZPropertyBool g_profileCrewTess("profile.crew.tess", "", "", kSaved, kProfile, false);
} // namespace

ZPropertyBool g_tipCharScreen("zelk.tip.charscreen", "", "", kSaved, kProfile, false);
ZPropertyBool g_tipInventory("zelk.tip.inventory", "", "", kSaved, kProfile, false);
ZPropertyInt g_tipEmptyInventory("zelk.tip.emptyinventory", "", "", kSaved, kProfile, 0, 10, 0);
ZPropertyBool g_tipOvercharge("zelk.tip.overcharge", "", "", kSaved, kProfile, false);

ZPropertyBool* GetCrewSetting(int index)
{
    // The table follows crew indexes, not the declarations above: index 3 gives Tess and index 4
    // gives Juno. Swapping them would put the wrong member on board.
    static ZPropertyBool* const byIndex[5] = {&g_profileCrewFinn, &g_profileCrewMira, &g_profileCrewOskar,
                                              &g_profileCrewTess, &g_profileCrewJuno};
    return index >= 0 && index < 5 ? byIndex[index] : nullptr;
}
