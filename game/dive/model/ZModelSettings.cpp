// The settings of the dive's ground, made at program start.
#include "game/dive/model/ZModelSettings.h"

#include "engine/core/ZNameId.h"

namespace
{
// Creates the five setting objects when the program starts and overloads one function to mark a
// tip as shown, whether its setting is a flag or a counter.
constexpr uint32_t kProfile = ZNameId("profile").Value();
constexpr uint32_t kNone = ZProperty::kNoGroup;
constexpr uint32_t kSaved = ZProperty::kSaved;
} // namespace

// The last three numbers are default, maximum and minimum: 75 at the start, never above 1000 or
// below 1.
ZPropertyFloat g_tokenSpeed("divegame.tokenspeed", "token speed", "token speed", 0, kNone, 75.0f, 1000.0f,
                            1.0f);
ZPropertyFloat g_diveTokenAcceleration("divegame.tokenacceleration", "token acceleration",
                                       "token acceleration", 0, kNone, 950.0f, 2000.0f, -1.0f);
ZPropertyBool g_diveEnableTokenPitch("divegame.enabletokenpitch", "", "", 0, kNone, false);

ZPropertyBool g_tipStuckOnNonExit("zelk.tip.stuckonnonexit", "", "", kSaved, kProfile, false);
ZPropertyBool g_tipExitOff("zelk.tip.exitoff", "", "", kSaved, kProfile, false);

void MarkTipShown(ZPropertyBool& tip)
{
    tip.SetValue(true);
}

void MarkTipShown(ZPropertyInt& tip)
{
    tip.SetValue(tip.GetValue() + 1);
}
