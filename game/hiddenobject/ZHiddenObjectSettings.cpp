// The bonus game's settings, made at program start, and the readings the game takes of them.
#include "game/hiddenobject/ZHiddenObjectSettings.h"

#include <algorithm>

#include "engine/core/ZNameId.h"

namespace
{
constexpr uint32_t kNoGroup = ZProperty::kNoGroup;
constexpr uint32_t kProfile = ZNameId("profile").Value();
constexpr uint32_t kSaved = ZProperty::kSaved;
} // namespace

ZPropertyFloat g_zelkHintCharge("zelk.hintcharge", "", "", 0, kNoGroup, 30.0f, 100.0f, 0.1f);
ZPropertyFloat g_zelkScrollAccel("zelk.scrollaccel", "", "", 0, kNoGroup, 60.0f, 9999.0f, 0.0f);
ZPropertyFloat g_zelkScrollDecel("zelk.scrolldecel", "", "", 0, kNoGroup, 35.0f, 9999.0f, 0.0f);
ZPropertyFloat g_zelkScrollSpeed("zelk.scrollspeed", "", "", 0, kNoGroup, 5.0f, 9999.0f, 0.0f);

ZPropertyBool g_zelkTipHiddenObject("zelk.tip.hiddenobject", "", "", kSaved, kProfile, false);
// Set by ScrollBy at the first scroll that can really move the picture.
ZPropertyBool g_zelkTipHiddenObjectScroll("zelk.tip.hiddenobjectscroll", "", "", kSaved, kProfile, false);

namespace hiddenobject
{
float HintChargeSeconds()
{
    // The floor keeps the division in GetHintCharge away from zero.
    return std::max(0.1f, g_zelkHintCharge.GetValue());
}

// Velocity gained per second at the very edge; OnMouseMove multiplies it by the frame time.
float ScrollAcceleration()
{
    return g_zelkScrollAccel.GetValue();
}

// The limit is a distance per UpdateScrolling call, not per second.
float ScrollSpeed()
{
    return g_zelkScrollSpeed.GetValue();
}

bool HasToolBelt()
{
    return g_profileToolBelt.GetValue();
}

bool IsRelaxMode()
{
    return g_profileRelaxMode.GetValue();
}

void AddTreasure(int64_t amount)
{
    // Added in 64 bits, so a balance near the 32-bit limit does not wrap before it is clamped to
    // the property's range. A negative amount takes treasure away, down to the minimum.
    const int64_t total = std::clamp<int64_t>(int64_t(g_profileTreasure.GetValue()) + amount,
                                              g_profileTreasure.GetMinimum(), g_profileTreasure.GetMaximum());
    g_profileTreasure.SetValue(int32_t(total));
}
} // namespace hiddenobject
