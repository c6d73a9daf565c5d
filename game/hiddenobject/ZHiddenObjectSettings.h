#pragma once
// The settings of the bonus game: the hint's charge, the scene's scrolling and the bonus game's
// one-time tips. Static objects, found by key by configuration files and the profile store; code
// reads the objects, never the keys. The player's treasure, tool belt and relaxed play, which the
// dive reads as well, are declared in game/common/ZCommonSettings.h.
#include <cstdint>

#include "game/common/ZCommonSettings.h"

// "zelk.hintcharge", 0.1 to 100 (30): seconds the hint takes to charge again after use.
extern ZPropertyFloat g_zelkHintCharge;
// "zelk.scrollaccel", 0 to 9999 (60): how fast the scene's scrolling speeds up while the pointer
// rests at an edge, in speed a second.
extern ZPropertyFloat g_zelkScrollAccel;
// "zelk.scrolldecel", 0 to 9999 (35): kept for configuration files; no code reads it.
extern ZPropertyFloat g_zelkScrollDecel;
// "zelk.scrollspeed", 0 to 9999 (5): the scene's top scrolling speed.
extern ZPropertyFloat g_zelkScrollSpeed;

// One-time tips, kept with the profile: set once shown.
// "zelk.tip.hiddenobject" (off): how to play the bonus game.
extern ZPropertyBool g_zelkTipHiddenObject;
// "zelk.tip.hiddenobjectscroll" (off): the scene scrolls at its edges.
extern ZPropertyBool g_zelkTipHiddenObjectScroll;

namespace hiddenobject
{
// Seconds to recharge the hint, at least 0.1.
float HintChargeSeconds();
float ScrollAcceleration();
float ScrollSpeed();
bool HasToolBelt();
bool IsRelaxMode();
// `profile.treasure` raised by the amount within its range, listeners told.
void AddTreasure(int64_t amount);
} // namespace hiddenobject
