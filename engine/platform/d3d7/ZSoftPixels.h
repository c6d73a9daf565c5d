#pragma once
// Pixel layouts that software surfaces can hold, and the conversion of one pixel to and from a
// 32-bit ARGB word. 16-bit channels are widened by repeating their top bits, so that full scale
// stays full scale (0x1F -> 0xFF).
#include "engine/platform/d3d7/ZSoftD3D7Types.h"

namespace soft7
{
enum class PixelKind : uint8_t
{
    None,
    ARGB8888,
    XRGB8888,
    RGB565,
    XRGB1555,
    ARGB1555,
    ARGB4444,
    AL88,
    Depth, // depth and stencil are kept in their own planes, not as bytes
};

PixelKind KindFromFormat(const SSoftPixelFormat& format);
SSoftPixelFormat FormatFromKind(PixelKind kind);
inline uint32_t BytesPerPixel(PixelKind kind)
{
    switch (kind)
    {
    case PixelKind::None:
        return 0;
    case PixelKind::ARGB8888:
    case PixelKind::XRGB8888:
    case PixelKind::Depth:
        return 4;
    default:
        return 2;
    }
}
bool KindHasAlpha(PixelKind kind);

// Reads one pixel as ARGB; formats without alpha read alpha 255.
uint32_t DecodeARGB(PixelKind kind, const uint8_t* pixel);
// Writes one ARGB colour in the pixel's layout (channels truncated to the layout's width).
void EncodeARGB(PixelKind kind, uint32_t argb, uint8_t* pixel);
// The raw value of an ARGB colour in the layout (what a colour fill of that colour writes).
uint32_t RawFromARGB(PixelKind kind, uint32_t argb);

// Rows of 32-bit ARGB pixels, blue in the first byte, worked on four at a time where the processor
// has SSE2; every result is the integer that the sums for one pixel give, as written below.
enum class RowBlend : uint8_t
{
    Copy, // the colour as it is
    Over, // source alpha, one minus source alpha: (s a + d (255 - a) + 127) / 255 in each channel
    Add,  // source alpha, one: d + (s a + 127) / 255, at most 255
};
// Writes count colours of src into as many pixels of dst with a blend. A target without alpha
// (noAlpha) counts as alpha 255 in the blend and keeps 0 in the fourth byte of each pixel.
void BlendRow(RowBlend blend, uint8_t* dst, const uint8_t* src, int count, bool noAlpha);
// out = t m / 255, rounded to nearest, + k in every channel t of count colours, with m and k as
// ARGB words whose sums stay within 255 (m 255 passes t, m 0 gives k); out may be in.
void ShadeRow(uint8_t* out, const uint8_t* in, int count, uint32_t m, uint32_t k);
} // namespace soft7
