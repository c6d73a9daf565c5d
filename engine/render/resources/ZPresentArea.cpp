// The presentation rectangle of the logical picture and the pointer's way back through it.
#include "engine/render/resources/ZPresentArea.h"

#include <algorithm>
#include <cstdint>

namespace
{
SPresentArea g_current;
bool g_hasCurrent = false;
} // namespace

SPresentArea ComputePresentArea(int drawableWidth, int drawableHeight, int logicalWidth, int logicalHeight,
                                bool windowed, bool desktopResolution, bool widescreen)
{
    SPresentArea area;
    area.drawableWidth = drawableWidth;
    area.drawableHeight = drawableHeight;
    if (drawableWidth <= 0 || drawableHeight <= 0 || logicalWidth <= 0 || logicalHeight <= 0)
    {
        area.width = std::max(logicalWidth, 0);
        area.height = std::max(logicalHeight, 0);
        return area;
    }
    area.width = drawableWidth;
    area.height = drawableHeight;
    if (windowed)
        return area;
    if (desktopResolution)
    {
        if (!widescreen)
            return area;
        // The width truncated, as the full-screen quad's destination is: 1280 x 800 shows 1066 x 800.
        const int w =
            std::min(int(float(logicalWidth) / float(logicalHeight) * float(drawableHeight)), drawableWidth);
        const int x0 = std::max(0, (drawableWidth - w) / 2);
        area.x = x0;
        area.width = std::min(x0 + w, drawableWidth) - x0;
        return area;
    }
    // No scaling up: the picture keeps its pixels; a smaller display shrinks it to fit.
    area.width = logicalWidth;
    area.height = logicalHeight;
    if (drawableWidth < logicalWidth || drawableHeight < logicalHeight)
    {
        // Whole pixels: the limiting side fills the display, the other keeps the aspect.
        if (int64_t(drawableWidth) * logicalHeight <= int64_t(drawableHeight) * logicalWidth)
        {
            area.width = drawableWidth;
            area.height = std::max(1, int(int64_t(drawableWidth) * logicalHeight / logicalWidth));
        }
        else
        {
            area.height = drawableHeight;
            area.width = std::max(1, int(int64_t(drawableHeight) * logicalWidth / logicalHeight));
        }
    }
    area.x = (drawableWidth - area.width) / 2;
    area.y = (drawableHeight - area.height) / 2;
    return area;
}

bool GetCurrentPresentArea(SPresentArea& out)
{
    if (!g_hasCurrent)
        return false;
    out = g_current;
    return true;
}

void SetCurrentPresentArea(const SPresentArea& area)
{
    g_current = area;
    g_hasCurrent = true;
}

void ClearCurrentPresentArea()
{
    g_current = SPresentArea{};
    g_hasCurrent = false;
}

void DrawableToLogical(float& x, float& y, int logicalWidth, int logicalHeight)
{
    if (!g_hasCurrent || g_current.width <= 0 || g_current.height <= 0)
        return;
    x = (x - float(g_current.x)) * float(logicalWidth) / float(g_current.width);
    y = (y - float(g_current.y)) * float(logicalHeight) / float(g_current.height);
}
