// The board's settings, made at program start.
#include "game/dive/board/ZBoardSettings.h"

#include "engine/core/ZNameId.h"

namespace
{
constexpr uint32_t kProfile = ZNameId("profile").Value();
constexpr uint32_t kNone = ZProperty::kNoGroup;
constexpr uint32_t kSaved = ZProperty::kSaved;
} // namespace

// The last three numbers are default, maximum and minimum, in that order: 0.8, then 100, then 0.
ZPropertyFloat g_matchMultiplier("zelk.matchmultiplier", "", "", 0, kNone, 0.8f, 100.0f, 0.0f);
ZPropertyFloat g_popDelayFactor("zelk.popdelayfactor", "", "", 0, kNone, 0.8f, 1000.0f, 0.1f);

// The saved entries pair kSaved with the kProfile group; the others pass 0 and kNone.
ZPropertyBool g_tipSidewaysExit("zelk.tip.sidewaysexit", "", "", kSaved, kProfile, false);
ZPropertyInt g_tipOneTileLeft("zelk.tip.onetileleft", "", "", kSaved, kProfile, 0, 10, 0);

ZPropertyBool g_profileRotation("profile.rotation", "", "", kSaved, kProfile, false);
ZPropertyInt g_profileShopLevel("profile.shoplevel", "", "", 0, kNone, 0, 3, 0);
