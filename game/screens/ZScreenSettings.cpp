// The screens' settings, made at program start.
#include "game/screens/ZScreenSettings.h"

#include "engine/core/ZNameId.h"

namespace
{
// Defines the screens' settings as static objects, each built from its key, its flags, its group
// and its default, with a range before the default for whole numbers. Developer switches and the
// campaign's progress use no flags and no group, while the other settings are marked as saved and
// put in the profile group. The places' flags sit in a file-local array that FindPlaceInfoSetting
// opens to other code by index.
constexpr uint32_t kNoGroup = ZProperty::kNoGroup;
// Computed at compile time, so the value is ready before the constructors of the objects below
// run.
constexpr uint32_t kProfile = ZNameId("profile").Value();
constexpr uint32_t kSaved = ZProperty::kSaved;
} // namespace

ZPropertyBool g_zelkLanguageTesting("zelk.languagetesting", "", "", 0, kNoGroup, false);
ZPropertyBool g_zelkPressUnlock("zelk.pressunlock", "", "", 0, kNoGroup, false);
ZPropertyBool g_zelkNoPopups("zelk.nopopups", "", "", 0, kNoGroup, false);
// The last three numbers are minimum, maximum and default: 1 to 300, starting at 1.
ZPropertyInt g_profileShowLevels("profile.showlevels", "", "", 0, kNoGroup, 1, 300, 1);
ZPropertyInt g_profileBonusLevel("profile.bonuslevel", "", "", 0, kNoGroup, 0, 3, 0);

ZPropertyBool g_profileBonusPanel("profile.bonuspanel", "", "", kSaved, kProfile, false);
ZPropertyBool g_profileCrewButton("profile.crewbutton", "", "", kSaved, kProfile, false);
ZPropertyBool g_profileEquipButton("profile.equipbutton", "", "", kSaved, kProfile, false);
ZPropertyBool g_zelkShop1Unlock("zelk.shop1_unlock", "", "", kSaved, kProfile, false);
ZPropertyBool g_zelkShop1Unlock2("zelk.shop1_unlock2", "", "", kSaved, kProfile, false);
ZPropertyBool g_zelkShop1UnlockRotate("zelk.shop1_unlock_rotate", "", "", kSaved, kProfile, false);
ZPropertyBool g_zelkShop1UnlockFreeze("zelk.shop1_unlock_freeze", "", "", kSaved, kProfile, false);
// The object's name lacks the prefix its neighbours have, but the key has it, and lookups go by
// the key.
ZPropertyBool g_shop1UnlockChain("zelk.shop1_unlock_chain", "", "", kSaved, kProfile, false);

ZPropertyBool g_zelkTipEquip("zelk.tip.equip", "", "", kSaved, kProfile, false);
ZPropertyBool g_zelkTipWasteXp("zelk.tip.wastexp", "", "", kSaved, kProfile, false);
ZPropertyBool g_zelkTipMedalXpOnce("zelk.tip.medalxponce", "", "", kSaved, kProfile, false);
ZPropertyInt g_zelkTipStoryScreen("zelk.tip.storyscreen", "", "", kSaved, kProfile, 0, 10, 0);
ZPropertyInt g_zelkTipClickContinue("zelk.tip.clickcontinue", "", "", kSaved, kProfile, 0, 10, 0);

// Lower-case single words; the eighth place has no button on the map.
const char* const kPlaceNames[kPlaceCount] = {"harbour", "lagoon", "reef",  "wreck",
                                              "vents",   "trench", "ruins", "abyss"};

namespace
{
// The order must match kPlaceNames, since one index serves both: place 2 is "reef" and
// "profile.reef.info".
ZPropertyBool g_placeInfo[kPlaceCount] = {
    {"profile.harbour.info", "", "", kSaved, kProfile, false},
    {"profile.lagoon.info", "", "", kSaved, kProfile, false},
    {"profile.reef.info", "", "", kSaved, kProfile, false},
    {"profile.wreck.info", "", "", kSaved, kProfile, false},
    {"profile.vents.info", "", "", kSaved, kProfile, false},
    {"profile.trench.info", "", "", kSaved, kProfile, false},
    {"profile.ruins.info", "", "", kSaved, kProfile, false},
    {"profile.abyss.info", "", "", kSaved, kProfile, false},
};
} // namespace

// Places run from 0 to 7; -1 or 8 gives null, which callers must check for. The pointer leads into
// the static array, so it is never to be deleted.
ZPropertyBool* FindPlaceInfoSetting(int place)
{
    return place >= 0 && place < kPlaceCount ? &g_placeInfo[place] : nullptr;
}
