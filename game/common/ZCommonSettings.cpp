// The settings shared by floors beside one another, made at program start.
#include "game/common/ZCommonSettings.h"

#include "engine/core/ZNameId.h"

namespace
{
constexpr uint32_t kNoGroup = ZProperty::kNoGroup;
// Computed at compile time, so the static settings below can use it whatever order static objects
// are constructed in.
constexpr uint32_t kProfile = ZNameId("profile").Value();
constexpr uint32_t kSaved = ZProperty::kSaved;
} // namespace

ZPropertyBool g_profileRelaxMode("profile.relaxmode", "", "", kSaved, kProfile, false);
ZPropertyBool g_profileToolBelt("profile.toolbelt", "", "", kSaved, kProfile, false);
// The last three numbers are minimum, maximum and default; 2000000000 still fits a signed 32-bit
// integer.
ZPropertyInt g_profileTreasure("profile.treasure", "Treasure", "", kSaved, kProfile, 0, 2000000000, 0);
ZPropertyInt g_profileLevel("profile.level", "", "", kSaved, kProfile, 0, 1000, 0);

// Carries no kSaved flag, unlike the profile settings above.
ZPropertyBool g_cheatsUnlockAll("cheats.unlockall", "Unlock All", "Unlock all levels, shops and bonus levels",
                                0, kNoGroup, false);
