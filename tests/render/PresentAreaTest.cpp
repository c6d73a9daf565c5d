// Where the logical picture lands on a display or in a window of another size: the rectangle both
// back ends present into and the pointer is mapped back through.
#include <gtest/gtest.h>

#include "engine/render/resources/ZPresentArea.h"

TEST(PresentArea, ThePictureStandsWhereTheDisplayAndTheSettingsPutIt)
{
    // Scaled widths are the display height times 800/600, truncated: 800 gives 1066 and a bar of
    // (1280 - 1066) / 2 = 107. Unscaled, the picture is centred by (1024 - 800) / 2 = 112 and (768
    // - 600) / 2 = 84. At 640x400 the width is 533 and the bar 53.
    struct Case
    {
        const char* what;
        int drawableWidth, drawableHeight;
        bool windowed, desktopResolution, widescreen;
        int x, y, w, h;
    } const cases[] = {
        {"the logical size itself", 800, 600, false, true, true, 0, 0, 800, 600},
        {"1280x800 scaled with bars of 107 (width truncated)", 1280, 800, false, true, true, 107, 0, 1066,
         800},
        {"1920x1080 scaled with bars of 240", 1920, 1080, false, true, true, 240, 0, 1440, 1080},
        {"wide screen off stretches over the display", 1280, 800, false, true, false, 0, 0, 1280, 800},
        {"a display narrower than the picture's aspect", 1280, 1024, false, true, true, 0, 0, 1280, 1024},
        {"desktop resolution off: centred and unscaled", 1024, 768, false, false, true, 112, 84, 800, 600},
        {"desktop resolution off on a smaller display: shrunk to fit", 640, 400, false, false, true, 53, 0,
         533, 400},
        {"a window is filled as the window blit does", 1000, 700, true, true, true, 0, 0, 1000, 700},
        {"no drawable yet", 0, 0, false, true, true, 0, 0, 800, 600},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const SPresentArea a = ComputePresentArea(c.drawableWidth, c.drawableHeight, 800, 600, c.windowed,
                                                  c.desktopResolution, c.widescreen);
        EXPECT_EQ(a.x, c.x);
        EXPECT_EQ(a.y, c.y);
        EXPECT_EQ(a.width, c.w);
        EXPECT_EQ(a.height, c.h);
    }
}

TEST(PresentArea, APointOfTheDrawableIsMappedToTheLogicalPictureOnlyOnceAnAreaIsSet)
{
    float x = 300.0f, y = 200.0f;
    // The current area outlives a single test, so it is cleared first; without one the point must
    // come back unchanged.
    ClearCurrentPresentArea();
    DrawableToLogical(x, y, 800, 600);
    EXPECT_FLOAT_EQ(x, 300.0f);
    EXPECT_FLOAT_EQ(y, 200.0f);
    SetCurrentPresentArea(ComputePresentArea(1280, 800, 800, 600, false, true, true));
    // The bar plus half of the 1066 wide picture is its centre, which maps to 400 of 800. The
    // height scales by 600/800, so 400 becomes 300.
    x = 107.0f + 533.0f;
    y = 400.0f;
    DrawableToLogical(x, y, 800, 600);
    EXPECT_NEAR(x, 400.0f, 0.5f);
    EXPECT_NEAR(y, 300.0f, 0.01f);
    // On a bar the point lies outside the picture.
    x = 50.0f;
    // (50 - 107) * 800 / 1066 is about -43: points on a bar are not clamped to the edge. Here y
    // still holds the mapped value from before, so only x is checked.
    DrawableToLogical(x, y, 800, 600);
    EXPECT_LT(x, 0.0f);
    // Leaves no area behind for tests that run later in the same process.
    ClearCurrentPresentArea();
}
