/*
 * Defines the engine's settings as global property objects, each built with its name, its texts, a
 * flags value, a group and a default. They have external linkage, so other files read them
 * directly, as RunEngine does with g_gameCheckVersion. They are built during static
 * initialisation, whose order between source files C++ leaves open, so a static object elsewhere
 * must not read one in its constructor. RunEngine applies the command line to the properties
 * later, so a value read before that can still be the default.
 */
#include "engine/app/ZEngineSettings.h"

namespace
{
// Shorthand for the group argument; none of the settings here belongs to a group.
constexpr uint32_t kNone = ZProperty::kNoGroup;
}

ZPropertyBool g_engineStats("engine.stats", "Collect usage statistics", "Collect usage statistics", 0, kNone,
                            false);
ZPropertyBool g_engineRenderWindow("engine.render.window", "Window mode", "Use windows mode", 2, kNone,
                                   false);
ZPropertyBool g_engineRenderHardwareMouse("engine.render.hardwaremouse", "Hardware mouse",
                                          "Enable hardware mouse, if available", 2, kNone, false);
ZPropertyBool g_engineCheats("engine.cheats", "Enable cheats", "Enable cheat keys", 2, kNone, false);
ZPropertyBool g_engineRenderOverlays("engine.render.overlays", "Render Overlays",
                                     "Render information overlays, like FPS meter", 2, kNone, true);
ZPropertyBool g_debugEnable("debug.enable", "Enable debugger", "Enables debug output", 2, kNone, false);
ZPropertyBool g_debugVerbose("debug.verbose", "Verbose debugger", "Lots of debug spam", 2, kNone, false);
ZPropertyBool g_consoleEnable("console.enable", "Enable console", "Enables the debug console", 2, kNone,
                              false);
ZPropertyBool g_allocatorMonitor("allocator.monitor", "Enable allocation monitoring",
                                 "Prints out allocs per frame when active", 2, kNone, false);
ZPropertyBool g_mutexMonitor("mutex.monitor", "Enable mutex lock monitoring",
                             "Prints out mutex locks per frame when active", 2, kNone, false);
ZPropertyBool g_engineForceLowMem("engine.forcelowmem", "Conserve memory",
                                  "Attempt to use less runtime memory", 0, kNone, false);
ZPropertyBool g_engineCrashServer("engine.crash.server", "Report crashes directly to server",
                                  "Report crashes directly to server", 0, kNone, false);
ZPropertyBool g_developer("developer", "Is developer mode", "Is developer mode", 0, kNone, false);
// RunEngine reads this after both configs are loaded. While it is off, CheckVersion is not called
// there; when it is on and CheckVersion returns false, the start ends before the modules are
// registered, without counting as a failure.
ZPropertyBool g_gameCheckVersion("game.checkversion", "Check for new version", "", 2, kNone, false);
ZPropertyBool g_enginePauseOnBlur("engine.pauseonblur", "Pause when windows is defocused",
                                  "Pause when windows is defocused", 0, kNone, true);

// The last three numbers are default, maximum, minimum, in that order: here 0, the largest signed
// 32-bit value, and 0. The float settings below use the same order.
ZPropertyInt g_checkVersionLastTime("checkversion.lasttime", "Last Version Check", "", 2, kNone, 0,
                                    2147483647, 0);
ZPropertyInt g_checkVersionInterval("checkversion.interval", "Version Check Interval (Days)", "", 2, kNone, 7,
                                    2147483647, 0);

// Starts at 0.03, with limits of 0.001 and 0.9, so the minimum stays above zero.
ZPropertyFloat g_inputMouseSpeed("input.mouse.speed", "Mouse speed", "Movement speed of the mouse", 2, kNone,
                                 0.03f, 0.9f, 0.001f);
ZPropertyFloat g_statsInterval("stats.interval", "Update Log Interval", "How long between report debug log",
                               0, kNone, 300.0f, 999999.0f, 30.0f);
// The default of 1 is neutral for a multiplier; the limits are 0 and 100, so zero is an accepted
// value.
ZPropertyFloat g_engineTimeMultiplier("engine.timemultiplier", "", "", 0, kNone, 1.0f, 100.0f, 0.0f);
// For tests and benchmarks only: never saved, never shown to players.
ZPropertyInt g_engineRandomSeed("engine.randomseed", "Random seed",
                                "Seeds the random numbers with this value at start-up; -1 keeps the default",
                                ZProperty::kCommandLineOnly, kNone, -1, 2147483647, -1);

ZPropertyText g_engineScene("engine.scene", "Scene", "The default engine scene file", 2, kNone,
                            std::string(""));
ZPropertyText g_engineRenderSystem("engine.render.system", "Render", "Which rendering layer to use", 2, kNone,
                                   std::string("renderd3d7"));
ZPropertyText g_engineAudioSystem("engine.audio.system", "Audio", "The audio layer to use ", 2, kNone,
                                  std::string("directsound"));
ZPropertyText g_engineInputSystem("engine.input.system", "Input", "The input layer to use ", 2, kNone,
                                  std::string("windows"));
ZPropertyText g_engineName("engine.name", "Game Name", "", 0, kNone, std::string(""));
ZPropertyText g_engineStrings("engine.strings", "Strings file", "Strings file", 0, kNone,
                              std::string("localized:strings.xml"));
// Kept as text, so the type itself does not hold it to a single character.
ZPropertyText g_consoleToggle("console.toggle", "Console toggle char", "Character enables the debug console",
                              2, kNone, std::string("`"));
ZPropertyText g_engineDistributor("engine.distributor", "Name of distributor", "For splash screens and such",
                                  2, kNone, std::string(""));
// A relative path, so it depends on the working directory of the process.
ZPropertyText g_engineHome("engine.home", "", "", 0, kNone, std::string("./"));
