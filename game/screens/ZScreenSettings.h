#pragma once
// The settings the game's screens read: what the sea map shows, the screens' one-time tips and the
// shop's unlocks. Static objects, found by key by configuration files, the campaign file and the
// profile store; code reads the objects, never the keys.
#include "game/dive/ZDiveSettings.h"

// Developer switches of the main configuration, never saved.
// "zelk.languagetesting" (off): story pages show their whole text at once, for checking
// translations.
extern ZPropertyBool g_zelkLanguageTesting;
// "zelk.pressunlock" (off): a level marker the player has not reached yet may be pressed anyway.
extern ZPropertyBool g_zelkPressUnlock;
// "zelk.nopopups" (off): the sea map shows no "new in the shop" dialog.
extern ZPropertyBool g_zelkNoPopups;

// Campaign progress the campaign file sets; not saved (the campaign sets them again on loading).
// "profile.showlevels", 1 to 300 (1): how many level markers the sea map shows.
extern ZPropertyInt g_profileShowLevels;
// "profile.bonuslevel", 0 to 3 (0): the bonus levels open on the sea map.
extern ZPropertyInt g_profileBonusLevel;

// Progress kept with the profile.
// "profile.bonuspanel" (off): the sea map shows the panel of bonus levels.
extern ZPropertyBool g_profileBonusPanel;
// "profile.crewbutton" and "profile.equipbutton" (off): the level card offers the crew's and the
// tool belt's screens.
extern ZPropertyBool g_profileCrewButton;
extern ZPropertyBool g_profileEquipButton;
// "zelk.shop1_unlock", "zelk.shop1_unlock2", "zelk.shop1_unlock_rotate", "zelk.shop1_unlock_freeze"
// and "zelk.shop1_unlock_chain" (off): goods of the first shop the campaign file has opened; kept
// for saved profiles, no code reads them.
extern ZPropertyBool g_zelkShop1Unlock;
extern ZPropertyBool g_zelkShop1Unlock2;
extern ZPropertyBool g_zelkShop1UnlockRotate;
extern ZPropertyBool g_zelkShop1UnlockFreeze;
extern ZPropertyBool g_shop1UnlockChain;

// One-time tips, kept with the profile.
// "zelk.tip.equip" (off): how to put tools on the belt in the shop; set once shown.
extern ZPropertyBool g_zelkTipEquip;
// "zelk.tip.wastexp" (off): experience is lost when no crew member can take it; set once shown.
extern ZPropertyBool g_zelkTipWasteXp;
// "zelk.tip.medalxponce" (off): a medal's experience is paid once per level; set once shown.
extern ZPropertyBool g_zelkTipMedalXpOnce;
// "zelk.tip.storyscreen", 0 to 10 (0): how often a story screen has been visited.
extern ZPropertyInt g_zelkTipStoryScreen;
// "zelk.tip.clickcontinue", 0 to 10 (0): how often the sea map's idle tip was shown (twice at
// most).
extern ZPropertyInt g_zelkTipClickContinue;

// The eight places of the sea map, whose "profile.<place>.info" flags (off, kept with the profile)
// say the place's story was told.
inline constexpr int kPlaceCount = 8;
extern const char* const kPlaceNames[kPlaceCount];
ZPropertyBool* FindPlaceInfoSetting(int place);
