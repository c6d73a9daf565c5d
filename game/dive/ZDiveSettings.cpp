// The settings of the dive's top folder, made at program start.
#include "game/dive/ZDiveSettings.h"

#include "engine/core/ZNameId.h"

namespace
{
// Defines the settings as static objects in two sets: progress flagged as saved in the profile
// group, and tunables with no flags and no group.
constexpr uint32_t kProfile = ZNameId("profile").Value();
constexpr uint32_t kNone = ZProperty::kNoGroup;
constexpr uint32_t kSaved = ZProperty::kSaved;
} // namespace

// The last three numbers are default, maximum and minimum: 720, 2000, 1 further down starts at 720
// within 1 to 2000.
ZPropertyInt g_profileRotateLevel("profile.rotatelevel", "", "", kSaved, kProfile, 0, 3, 0);
// The maximum 5 is the last index of ZInGame's amulet tables, whose lookups clamp anything higher.
ZPropertyInt g_profileAmulet("profile.amulet", "", "", kSaved, kProfile, 0, 5, 0);
ZPropertyBool g_profileIntroduceAmulet("profile.introduceamulet", "", "", kSaved, kProfile, false);
ZPropertyInt g_profileAirless("profile.airless", "", "", kSaved, kProfile, 0, 3, 0);
ZPropertyBool g_profileStartStory("profile.startstory", "", "", kSaved, kProfile, false);

// While on, ZInGame::OnShow sets g_profileIntroduceAmulet again after a finished introduction
// cleared it.
ZPropertyBool g_forceAmuletIntro("zelk.forceamuletintro", "", "", 0, kNone, false);
ZPropertyInt g_oxygenTime("divegame.oxygentime", "The amount of time you start with on your timer",
                          "The amount of time you start with on your timer", 0, kNone, 720, 2000, 1);
ZPropertyInt g_difficultyInterval("divegame.difficultyinterval", "How often the timer length is decreased",
                                  "How often the timer length is decreased", 0, kNone, 30, 2000, 1);
ZPropertyFloat g_ingameOsdSpeed("divegame.ingameosdspeed", "", "", 0, kNone, 4.0f, 10.0f, 0.1f);
