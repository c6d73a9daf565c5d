#pragma once
// The settings the board reads: how matches pop, the board's one-time tips, and two items of the
// player's progress that the floors above the board read as well (the HUD, the crew's screens, the
// shell's screens). Static objects, found by key by configuration files and the profile store; code
// reads the objects, never the keys.
#include "game/dive/model/ZModelSettings.h"

// "zelk.matchmultiplier", 0 to 100 (0.8): how much faster each token beyond a run of three pops,
// as a share of the popping speed.
extern ZPropertyFloat g_matchMultiplier;
// "zelk.popdelayfactor", 0.1 to 1000 (0.8): scales the pause before a popped group's tokens go.
extern ZPropertyFloat g_popDelayFactor;

// One-time tips, kept with the profile.
// "zelk.tip.sidewaysexit" (off): the exit can be reached by turning the board; set once shown.
extern ZPropertyBool g_tipSidewaysExit;
// "zelk.tip.onetileleft", 0 to 10 (0): how often "break the last tile to the exit" was shown (up
// to five times).
extern ZPropertyInt g_tipOneTileLeft;

// Progress kept with the profile.
// "profile.rotation" (off): the player has earned turning the board; the top bar and its tips show.
extern ZPropertyBool g_profileRotation;
// "profile.shoplevel", 0 to 3 (0): the shops open on the sea map; from the first on, the chest
// and the inventory point to buying tools. Not saved.
extern ZPropertyInt g_profileShopLevel;
