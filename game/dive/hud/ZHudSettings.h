#pragma once
// The settings the dive's HUD reads: the treasure chest's size and the medal and chest tips.
// Static objects, found by key by configuration files and the profile store; code reads the
// objects, never the keys.
#include "game/dive/board/ZBoardSettings.h"

// Progress kept with the profile.
// "profile.chest", 0 to 4 (0): the treasure chest bought so far, from the default chest (0) to
// the gigantic one (4); it sets how much treasure the HUD's chest holds.
extern ZPropertyInt g_profileChest;
// "profile.fullchesttip", 0 to 5 (0): how often the "chest is full" tip was shown (twice at most).
extern ZPropertyInt g_profileFullChestTip;

// One-time tips, kept with the profile: set once shown.
// "zelk.tip.silvermedal" (off): kept for saved profiles; no code reads it.
extern ZPropertyBool g_tipSilverMedal;
// "zelk.tip.bronzemedal" (off): the first medal of a dive was reached.
extern ZPropertyBool g_tipBronzeMedal;
// "zelk.tip.enddive" (off): with a medal the player may end the dive.
extern ZPropertyBool g_tipEndDive;
