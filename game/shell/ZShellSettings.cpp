// The shell's settings, made at program start. Test and developer switches are not saved, so a
// test run never leaves them in main.cfg.
#include "game/shell/ZShellSettings.h"

namespace
{
constexpr uint32_t kNoGroup = ZProperty::kNoGroup;
constexpr uint32_t kSaved = ZProperty::kSaved;
} // namespace

ZPropertyBool g_zelkSplashScreen("zelk.splashscreen", "", "", 0, kNoGroup, true);
ZPropertyBool g_zelkEnableBackground("zelk.enablebackground", "", "", kSaved, kNoGroup, true);
ZPropertyBool g_zelkAlwaysShowStory("zelk.alwaysshowstory", "", "", 0, kNoGroup, true);
