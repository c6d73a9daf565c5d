// The HUD's settings, made at program start.
#include "game/dive/hud/ZHudSettings.h"

#include "engine/core/ZNameId.h"

namespace
{
constexpr uint32_t kProfile = ZNameId("profile").Value();
constexpr uint32_t kSaved = ZProperty::kSaved;
} // namespace

// The range 0 to 4 gives one value for each of the five entries in ZTreasureBar's size tables; a
// further chest size needs a higher upper bound here as well.
ZPropertyInt g_profileChest("profile.chest", "Chest size", "Chest size", kSaved, kProfile, 0, 4, 0);
ZPropertyInt g_profileFullChestTip("profile.fullchesttip", "", "", kSaved, kProfile, 0, 5, 0);

ZPropertyBool g_tipSilverMedal("zelk.tip.silvermedal", "", "", kSaved, kProfile, false);
ZPropertyBool g_tipBronzeMedal("zelk.tip.bronzemedal", "", "", kSaved, kProfile, false);
ZPropertyBool g_tipEndDive("zelk.tip.enddive", "", "", kSaved, kProfile, false);
