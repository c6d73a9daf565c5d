// The campaign's settings, made at program start.
#include "game/dive/campaign/ZCampaignSettings.h"

#include <cstdio>
#include <cstring>

#include "engine/core/ZNameId.h"

namespace
{
// Defines the campaign's settings as static objects and guards the test board, which may come only
// from the command line. The check is meant to run after the settings are read, with the program's
// arguments; a value without a matching argument is cleared.
constexpr uint32_t kNone = ZProperty::kNoGroup;
constexpr uint32_t kProfile = ZNameId("profile").Value();
constexpr uint32_t kSaved = ZProperty::kSaved;
} // namespace

ZPropertyText g_zelkBoard("zelk.board", "", "", ZProperty::kCommandLineOnly, kNone, std::string());
ZPropertyBool g_profileRandomizeLevels("profile.randomizelevels", "", "", kSaved, kProfile, false);
ZPropertyText g_diveTheme("zelk.theme", "", "", 0, kNone, std::string("sand"));

const std::string& TestBoard()
{
    return g_zelkBoard.GetValue();
}

bool KeepTestBoardFromCommandLineOnly(const char* const* words, int count)
{
    if (TestBoard().empty())
        return false;
    static constexpr const char kWord[] = "--zelk.board";
    for (int i = 0; words && i < count; ++i)
    {
        const char* word = words[i];
        // Matches "--zelk.board" and "--zelk.board=name" but not "--zelk.boards": the character
        // after the 12 compared must be '=' or the end. Only the option's presence counts, not its
        // value.
        if (word && std::strncmp(word, kWord, sizeof kWord - 1) == 0 &&
            (word[sizeof kWord - 1] == '=' || word[sizeof kWord - 1] == 0))
            return true;
    }
    std::fprintf(stderr,
                 "Settings: zelk.board \"%s\" from a configuration file is ignored; a test board is given "
                 "on the command line only\n",
                 TestBoard().c_str());
    g_zelkBoard.SetValue(std::string());
    return false;
}
