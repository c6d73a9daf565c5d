// The abilities' settings, made at program start.
#include "game/dive/abilities/ZAbilitySettings.h"

#include "engine/core/ZNameId.h"

ZPropertyBool g_zelkTipAbilityXp("zelk.tip.abilityxp", "", "", ZProperty::kSaved, ZNameId("profile").Value(),
                                 false);
