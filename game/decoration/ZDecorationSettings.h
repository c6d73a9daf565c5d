#pragma once
// The switches of the underwater background, read by the background and set on the settings
// screen. Static objects, found by key by configuration files; code reads the objects, never the
// keys.
#include "engine/core/ZProperty.h"

// "zelk.disablebubbles", "zelk.disablefish" and "zelk.disablewhale", on or off (off), saved in the
// main configuration: leave the bubble columns, the school of fish or the whale out of the
// background, for slow machines and for players they distract.
extern ZPropertyBool g_zelkDisableBubbles;
extern ZPropertyBool g_zelkDisableFish;
extern ZPropertyBool g_zelkDisableWhale;
