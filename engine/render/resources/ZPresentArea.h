#pragma once
// Where the game's logical picture lands in the window's drawable area. Both back ends present
// into this rectangle and the input maps the pointer back through it, so a click on a button of a
// scaled or letterboxed picture hits that button on every display and in every window size.

struct SPresentArea
{
    // The window's drawable size in pixels.
    int drawableWidth = 0;
    int drawableHeight = 0;
    // The picture's rectangle in the drawable, top-left origin, y downwards.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const SPresentArea&) const = default;
    // The picture covers the drawable one pixel to one logical pixel: nothing to scale or bar.
    bool IsOneToOne(int logicalWidth, int logicalHeight) const
    {
        return x == 0 && y == 0 && width == logicalWidth && height == logicalHeight &&
               drawableWidth == logicalWidth && drawableHeight == logicalHeight;
    }
};

// The rectangle for a drawable of the given size:
// - in a window the picture is stretched over the whole client area (as the window blit does);
// - full screen at the desktop resolution it is scaled to the display's height keeping the logical
//   aspect, centred with bars left and right (wide screen on), or stretched over the display (off);
// - full screen without it the picture stands centred and unscaled between bars, scaled down only
//   where the display is smaller than the picture.
// A drawable or logical size of 0 or less gives the logical size at the origin.
SPresentArea ComputePresentArea(int drawableWidth, int drawableHeight, int logicalWidth, int logicalHeight,
                                bool windowed, bool desktopResolution, bool widescreen);

// The area the renderer presented its last frame into; false until a renderer has presented.
bool GetCurrentPresentArea(SPresentArea& out);
void SetCurrentPresentArea(const SPresentArea& area);
// Forgets the area (the renderer went away): the pointer is then taken one to one again.
void ClearCurrentPresentArea();

// A point of the drawable (pixels, top-left origin) in logical pixels of the picture (top-left
// origin); points on the bars lie outside 0..logical size. Without an area the point is returned.
void DrawableToLogical(float& x, float& y, int logicalWidth, int logicalHeight);
