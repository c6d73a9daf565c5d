// The background's switches, made at program start.
#include "game/decoration/ZDecorationSettings.h"

namespace
{
// Defines three global on/off properties, each built from a key, a label and a description, all
// sharing these two file-local aliases.
constexpr uint32_t kNoGroup = ZProperty::kNoGroup;
constexpr uint32_t kSaved = ZProperty::kSaved;
} // namespace

// The sense is negative here and in the two below: the closing false leaves the effect showing by
// default, and true removes it.
ZPropertyBool g_zelkDisableBubbles("zelk.disablebubbles", "Disable Bubbles",
                                   "Disable background bubble effect", kSaved, kNoGroup, false);
ZPropertyBool g_zelkDisableWhale("zelk.disablewhale", "Disable Whale", "Disable background whale effect",
                                 kSaved, kNoGroup, false);
ZPropertyBool g_zelkDisableFish("zelk.disablefish", "Disable Fish", "Disable background fish effect", kSaved,
                                kNoGroup, false);
