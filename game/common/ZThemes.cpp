// The theme-name lookup and the names made from a theme's name.
#include "game/common/ZThemes.h"

#include <cstring>

int32_t FindThemeIndex(const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < kThemeCount; ++i)
    {
        if (std::strcmp(kThemeNames[i], name) == 0)
            return i;
    }
    return -1;
}

std::string ThemePlayListName(int32_t theme)
{
    if (theme < 0 || theme >= kThemeCount)
        return {};
    return std::string(kThemeNames[theme]) + "_tracks";
}
