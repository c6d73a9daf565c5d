#pragma once
// The picture both back ends' fill counter tests draw and read: on black, a red sprite a quarter of
// the picture wholly inside it under the alpha blend, and a green one of the same size half beyond
// the picture's right edge under added light. Counts what of them shows, to hold the back end's fill
// counters against.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace filltest
{
// Pixels showing each sprite: the channel over half strength.
struct SShownFill
{
    int red = 0;
    int green = 0;
};

// Counts the pixels of a grabbed frame (0x..RRGGBB, width * height of them) that show each sprite
// and expects the whole red sprite and half the green one.
inline SShownFill CountShownFill(const std::vector<uint32_t>& frame, int width, int height)
{
    SShownFill shown;
    for (uint32_t p : frame)
    {
        shown.red += ((p >> 16) & 0xFF) > 128 ? 1 : 0;
        shown.green += ((p >> 8) & 0xFF) > 128 ? 1 : 0;
    }
    EXPECT_EQ(shown.red, width * height / 4) << "the whole sprite shows";
    EXPECT_EQ(shown.green, width * height / 8) << "half the added light shows";
    return shown;
}
} // namespace filltest
