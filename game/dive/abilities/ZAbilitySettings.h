#pragma once
// The settings the abilities read. Static objects, found by key by the profile store; code reads
// the objects, never the keys.
#include "game/dive/board/ZBoardSettings.h"

// "zelk.tip.abilityxp" (off), kept with the profile: an ability's first success earns experience;
// set once the tip has been shown.
extern ZPropertyBool g_zelkTipAbilityXp;
