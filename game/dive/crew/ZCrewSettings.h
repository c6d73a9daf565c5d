#pragma once
// The settings the crew's screens and the inventory read: the tool belt's slots, the crew on board
// and the crew's one-time tips. Static objects, found by key by configuration files and the profile
// store; code reads the objects, never the keys.
#include "game/common/ZCommonSettings.h"
#include "game/dive/board/ZBoardSettings.h"

// Progress kept with the profile.
// "profile.numslots", 0 to 5 (0): how many slots of the tool belt the player may use.
extern ZPropertyInt g_profileNumSlots;
// "profile.slot0" to "profile.slot4" (empty): the item name in each slot of the tool belt, empty
// for an empty slot.
extern ZPropertyText g_profileSlot[5];
// "profile.crewsize", 1 to 5 (1): how many crew members the character screen offers.
extern ZPropertyInt g_profileCrewSize;
// "profile.character", 0 to 4 (0): the crew index (game/common/ZCrew.h) of the member diving.
extern ZPropertyInt g_profileCharacter;
// "profile.crew.<name>" (on for member 0, off for the others): the crew member is on board, by
// crew index; null outside 0..4.
ZPropertyBool* GetCrewSetting(int index);

// One-time tips, kept with the profile.
// "zelk.tip.charscreen" (off): how to pick a crew member; set once shown.
extern ZPropertyBool g_tipCharScreen;
// "zelk.tip.inventory" (off): how to fill the tool belt; set once shown.
extern ZPropertyBool g_tipInventory;
// "zelk.tip.emptyinventory", 0 to 10 (0): how often "the inventory is empty" was shown (three
// times at most).
extern ZPropertyInt g_tipEmptyInventory;
// "zelk.tip.overcharge" (off): a crew member holds more charges than the dive can use; set once
// shown.
extern ZPropertyBool g_tipOvercharge;
