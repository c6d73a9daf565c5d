#pragma once
// Settings read by more than one of the floors above common that do not stand on one another: the
// dive and the hidden-object game, or the campaign and the crew. Every other game setting is
// declared in the lowest folder that reads it. Static objects, so configuration files, the command
// line and the profile store find them by key from program start; code reads the objects, never
// the keys.
#include "engine/core/ZProperty.h"

// Progress kept with the profile.
// "profile.relaxmode" (off): the player plays relaxed, without a clock on the air; relaxed play
// keeps its own progress.
extern ZPropertyBool g_profileRelaxMode;
// "profile.toolbelt" (off): the player owns the tool belt; items won go to the belt's stock instead
// of being paid out as treasure.
extern ZPropertyBool g_profileToolBelt;
// "profile.treasure", 0 to 2000000000 (0): the player's treasure, spent in the shops.
extern ZPropertyInt g_profileTreasure;
// "profile.level", 0 to 1000 (0): the number of the campaign level the player has reached.
extern ZPropertyInt g_profileLevel;

// "cheats.unlockall" (off): a developer's switch that opens every level, shop, crew member and
// bonus level.
extern ZPropertyBool g_cheatsUnlockAll;
