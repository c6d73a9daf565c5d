#pragma once
// The settings only the game shell reads: how the game starts. It brings in the settings of every
// floor below, so the shell and whole-game tests have one header for all the game's settings.
// Static objects, found by key by configuration files and the command line; code reads the
// objects, never the keys.
#include "game/decoration/ZDecorationSettings.h"
#include "game/hiddenobject/ZHiddenObjectSettings.h"
#include "game/screens/ZScreenSettings.h"

// "zelk.splashscreen" (on), never saved: the game opens with the splash screen; off (and with a
// test board) it loads straight away.
extern ZPropertyBool g_zelkSplashScreen;
// "zelk.enablebackground" (on), saved in the main configuration: the loader builds the underwater
// background behind the screens.
extern ZPropertyBool g_zelkEnableBackground;
// "zelk.alwaysshowstory" (on), never saved: kept for configuration files; no code reads it.
extern ZPropertyBool g_zelkAlwaysShowStory;

// The sub-profile of relaxed play: timed and relaxed games keep separate progress.
inline constexpr const char* kRelaxSubProfile = "untimed";
