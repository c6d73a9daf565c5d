#pragma once
// The settings the dive's ground reads: how fast tokens fall, and the one-time tips a token gives
// when it sits on a tile it cannot leave by. Static objects, so configuration files and the profile
// store find them by key from program start; code reads the objects, never the keys.
#include "engine/core/ZProperty.h"

// "divegame.tokenspeed", 1 to 1000 (75): a falling token's starting speed in pixels a second.
extern ZPropertyFloat g_tokenSpeed;
// "divegame.tokenacceleration", -1 to 2000 (950): how much a falling token speeds up, in pixels a
// second per second.
extern ZPropertyFloat g_diveTokenAcceleration;
// "divegame.enabletokenpitch", on or off (off): a developer's switch kept for configuration files;
// no code reads it.
extern ZPropertyBool g_diveEnableTokenPitch;

// One-time tips, kept with the profile: set once the tip has been shown.
// "zelk.tip.stuckonnonexit" (off): a token stuck on a tile that is no exit.
extern ZPropertyBool g_tipStuckOnNonExit;
// "zelk.tip.exitoff" (off): a token stuck on an exit that is switched off.
extern ZPropertyBool g_tipExitOff;

// Sets a one-time tip's setting to "shown": true for a flag, one more for a counter, within the
// setting's range.
void MarkTipShown(ZPropertyBool& tip);
void MarkTipShown(ZPropertyInt& tip);
