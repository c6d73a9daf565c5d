#pragma once
// The settings the campaign reads: the test board, the order of levels and the dive's theme the
// campaign file sets. Static objects, found by key by configuration files, the command line and the
// profile store; code reads the objects, never the keys.
#include "game/common/ZCommonSettings.h"

// "zelk.board" (empty): a developer's test board, given on the command line as --zelk.board=<name>:
// the game skips the splash and the menus and plays that one board again and again, on a new
// player's settings. Never saved.
extern ZPropertyText g_zelkBoard;
// The test board's name, empty when none: the one place the game reads "zelk.board".
const std::string& TestBoard();
// The test board is a developer's switch of one run: a value that did not come from the program's
// arguments (a configuration file) is dropped with a log line, or one bad name there would start
// every run on that board. True when a test board stays set.
bool KeepTestBoardFromCommandLineOnly(const char* const* words, int count);

// "profile.randomizelevels" (off), kept with the profile: the campaign is done and the next level
// is picked at random.
extern ZPropertyBool g_profileRandomizeLevels;
// "zelk.theme" (sand): the theme of the dive's pictures and music, set by the campaign file's
// levels; no code reads it.
extern ZPropertyText g_diveTheme;
