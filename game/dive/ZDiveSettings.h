#pragma once
// The settings the dive's top folder reads (the in-game state and its HUD): the amulet, the air,
// and the tunables of a dive that no folder below reads. It brings in the settings of the dive's
// folders below, so code above the dive has one header for all of them. Static objects, found by
// key by configuration files and the profile store; code reads the objects, never the keys.
#include "game/dive/abilities/ZAbilitySettings.h"
#include "game/dive/campaign/ZCampaignSettings.h"
#include "game/dive/crew/ZCrewSettings.h"
#include "game/dive/hud/ZHudSettings.h"

// Progress kept with the profile.
// "profile.rotatelevel", 0 to 3 (0): how far the player has upgraded turning the board; a higher
// level recharges the turn sooner.
extern ZPropertyInt g_profileRotateLevel;
// "profile.amulet", 0 to 5 (0): the amulet's level; it speeds up the board's turn and its charge.
extern ZPropertyInt g_profileAmulet;
// "profile.introduceamulet" (off): the next dive shows how the amulet works.
extern ZPropertyBool g_profileIntroduceAmulet;
// "profile.airless", 0 to 3 (0): the level of the air upgrade; each level gives a dive more air.
extern ZPropertyInt g_profileAirless;
// "profile.startstory" (off): kept for saved profiles; no code reads it.
extern ZPropertyBool g_profileStartStory;

// Tunables.
// "zelk.forceamuletintro" (off): a developer's switch that shows the amulet's introduction on
// every dive.
extern ZPropertyBool g_forceAmuletIntro;
// "divegame.oxygentime", 1 to 2000 (720), "divegame.difficultyinterval", 1 to 2000 (30) and
// "divegame.ingameosdspeed", 0.1 to 10 (4): kept for configuration files; no code reads them.
extern ZPropertyInt g_oxygenTime;
extern ZPropertyInt g_difficultyInterval;
extern ZPropertyFloat g_ingameOsdSpeed;
