/*
 * Holds the stateless pixel arithmetic of the software renderer: it maps pixel formats to layout
 * kinds and back, converts single pixels between their stored form and 32-bit ARGB, and blends or
 * shades rows of 4-byte pixels. A format description goes through KindFromFormat once to get a
 * kind, and that kind then selects the branch in DecodeARGB, RawFromARGB and EncodeARGB. A
 * conversion between two layouts is thus a decode to ARGB followed by an encode. The row functions
 * skip that step and work on the four bytes in place, four pixels at a time with SSE2 and singly
 * for the rest. Two small helpers give result codes a text and vertex formats a size.
 */
#include "engine/platform/d3d7/ZSoftPixels.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace soft7
{
namespace
{
// Repeats the top bits in the freed low bits, so that the range ends stay exact: 0 gives 0, 31
// gives 248 | 7 = 255, and 16 gives 128 | 4 = 132. A plain shift would turn full white into 248.
inline uint32_t Widen5(uint32_t v)
{
    return (v << 3) | (v >> 2);
}
inline uint32_t Widen6(uint32_t v)
{
    return (v << 2) | (v >> 4);
}
inline uint32_t Widen4(uint32_t v)
{
    return (v << 4) | v;
}
// Built byte by byte, low byte first, so neither the alignment of p nor the byte order of the host
// matters. The result never exceeds 16 bits, which lets callers shift out the top field without a
// mask.
inline uint32_t Read16(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
inline void Write16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
} // namespace

// Returns string literals, so the caller must not free them; a code without a case gives "unknown"
// rather than null.
const char* ResultName(SoftResult result)
{
    switch (result)
    {
    case kOk:
        return "ok";
    case kErrGeneric:
        return "generic failure";
    case kErrInvalidParams:
        return "invalid parameters";
    case kErrOutOfMemory:
        return "out of memory";
    case kErrOutOfVideoMemory:
        return "out of video memory";
    case kErrSurfaceLost:
        return "surface lost";
    case kErrSurfaceBusy:
        return "surface busy";
    case kErrNotLocked:
        return "not locked";
    case kErrInvalidRect:
        return "invalid rectangle";
    case kErrInvalidPixelFormat:
        return "invalid pixel format";
    case kErrInvalidMode:
        return "invalid display mode";
    case kErrNoExclusiveMode:
        return "no exclusive mode";
    case kErrExclusiveModeAlreadySet:
        return "exclusive mode already set";
    case kErrWrongMode:
        return "wrong mode";
    case kErrPrimaryExists:
        return "primary surface already exists";
    case kErrNotFound:
        return "not found";
    case kErrNotFlippable:
        return "not flippable";
    case kErrSceneInScene:
        return "scene already begun";
    case kErrSceneNotInScene:
        return "no scene begun";
    case kErrVertexBufferLocked:
        return "vertex buffer locked";
    case kErrInvalidSurfaceType:
        return "invalid surface type";
    case kErrUnsupported:
        return "unsupported";
    default:
        return "unknown";
    }
}

// Size of one vertex in bytes, summed from the parts that are present. Position, diffuse and one
// texture set with kFvfXyzRhw give 16 + 4 + 8 = 28.
uint32_t FvfStride(uint32_t fvf)
{
    uint32_t size = 0;
    switch (fvf & kFvfPositionMask)
    {
    case kFvfXyz:
        size = 12;
        break;
    case kFvfXyzRhw:
        size = 16;
        break;
    // Without one of the two known position types the size is 0, whatever other bits are set, so a
    // caller must check for 0 before dividing by the stride.
    default:
        return 0;
    }
    if (fvf & kFvfNormal)
        size += 12;
    if (fvf & kFvfDiffuse)
        size += 4;
    if (fvf & kFvfSpecular)
        size += 4;
    // Every texture coordinate set counts as 8 bytes, that is two floats.
    size += 8 * ((fvf & kFvfTexCountMask) >> kFvfTexCountShift);
    return size;
}

SSoftPixelFormat FormatA8R8G8B8()
{
    return {kPfRgb | kPfAlphaPixels, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 0};
}
// Differs from the A8 layout only in the missing alpha flag and the zero alpha mask;
// KindFromFormat tells the two apart by that mask.
SSoftPixelFormat FormatX8R8G8B8()
{
    return {kPfRgb, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 0, 0};
}
SSoftPixelFormat FormatR5G6B5()
{
    return {kPfRgb, 0, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0};
}
SSoftPixelFormat FormatX1R5G5B5()
{
    return {kPfRgb, 0, 16, 0x7C00, 0x03E0, 0x001F, 0, 0, 0};
}
SSoftPixelFormat FormatA1R5G5B5()
{
    return {kPfRgb | kPfAlphaPixels, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0};
}
SSoftPixelFormat FormatA4R4G4B4()
{
    return {kPfRgb | kPfAlphaPixels, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0};
}
// Luminance takes the red mask in the low byte and alpha takes the high byte; the green and blue
// masks stay 0.
SSoftPixelFormat FormatA8L8()
{
    return {kPfLuminance | kPfAlphaPixels, 0, 16, 0x00FF, 0, 0, 0xFF00, 0, 0};
}
SSoftPixelFormat FormatDepth(uint32_t zBits, uint32_t stencilBits)
{
    SSoftPixelFormat f;
    f.flags = kPfZBuffer | (stencilBits ? kPfStencilBuffer : 0);
    // The pair shares one word size: 15 + 1 bits fit in 16, while 24 + 8 need 32.
    f.bitCount = zBits + stencilBits <= 16 ? 16 : 32;
    f.zBits = zBits;
    f.stencilBits = stencilBits;
    return f;
}

// Finds the kind by comparing against the format of each colour kind in turn; None means the
// layout is not supported.
PixelKind KindFromFormat(const SSoftPixelFormat& f)
{
    // Depth is settled first, by its bit counts alone, because FormatFromKind has no format to
    // compare a depth kind with.
    if (f.flags & kPfZBuffer)
        return (f.zBits >= 1 && f.zBits <= 32 && f.stencilBits <= 8) ? PixelKind::Depth : PixelKind::None;
    if (f.flags & (kPfFourCC | kPfBumpDuDv))
        return PixelKind::None;
    const PixelKind kinds[] = {PixelKind::ARGB8888, PixelKind::XRGB8888, PixelKind::RGB565,
                               PixelKind::XRGB1555, PixelKind::ARGB1555, PixelKind::ARGB4444,
                               PixelKind::AL88};
    for (PixelKind k : kinds)
    {
        SSoftPixelFormat g = FormatFromKind(k);
        // The alpha mask counts only when the alpha flag is set. A 32-bit format with mask
        // 0xFF000000 but no flag therefore matches XRGB8888, not ARGB8888. The luminance flag must
        // agree as well.
        if (g.bitCount == f.bitCount && g.rMask == f.rMask && g.gMask == f.gMask && g.bMask == f.bMask &&
            g.aMask == ((f.flags & kPfAlphaPixels) ? f.aMask : 0) &&
            (g.flags & kPfLuminance) == (f.flags & kPfLuminance))
            return k;
    }
    return PixelKind::None;
}

SSoftPixelFormat FormatFromKind(PixelKind kind)
{
    switch (kind)
    {
    case PixelKind::ARGB8888:
        return FormatA8R8G8B8();
    case PixelKind::XRGB8888:
        return FormatX8R8G8B8();
    case PixelKind::RGB565:
        return FormatR5G6B5();
    case PixelKind::XRGB1555:
        return FormatX1R5G5B5();
    case PixelKind::ARGB1555:
        return FormatA1R5G5B5();
    case PixelKind::ARGB4444:
        return FormatA4R4G4B4();
    case PixelKind::AL88:
        return FormatA8L8();
    // Depth and None end here with an empty format: the kind alone does not tell how many depth
    // and stencil bits there are.
    default:
        return {};
    }
}

bool KindHasAlpha(PixelKind kind)
{
    return kind == PixelKind::ARGB8888 || kind == PixelKind::ARGB1555 || kind == PixelKind::ARGB4444 ||
           kind == PixelKind::AL88;
}

// Reads one stored pixel as 0xAARRGGBB. Layouts without alpha come out opaque, and a kind that is
// not a colour layout gives 0 without touching p.
uint32_t DecodeARGB(PixelKind kind, const uint8_t* p)
{
    switch (kind)
    {
    case PixelKind::ARGB8888:
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    case PixelKind::XRGB8888:
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | 0xFF000000u;
    case PixelKind::RGB565:
    {
        // For example 0x8410 splits into 16, 32 and 16, which widen to 132, 130 and 132:
        // 0xFF848284.
        uint32_t v = Read16(p);
        return 0xFF000000u | (Widen5(v >> 11) << 16) | (Widen6((v >> 5) & 0x3F) << 8) | Widen5(v & 0x1F);
    }
    case PixelKind::XRGB1555:
    case PixelKind::ARGB1555:
    {
        uint32_t v = Read16(p);
        // One alpha bit becomes 0 or 255; for XRGB1555 the top bit is ignored, so whatever it
        // holds the pixel is opaque.
        uint32_t a = (kind == PixelKind::XRGB1555 || (v & 0x8000)) ? 0xFF : 0;
        return (a << 24) | (Widen5((v >> 10) & 0x1F) << 16) | (Widen5((v >> 5) & 0x1F) << 8) |
               Widen5(v & 0x1F);
    }
    case PixelKind::ARGB4444:
    {
        uint32_t v = Read16(p);
        return (Widen4(v >> 12) << 24) | (Widen4((v >> 8) & 0xF) << 16) | (Widen4((v >> 4) & 0xF) << 8) |
               Widen4(v & 0xF);
    }
    case PixelKind::AL88:
        return (uint32_t(p[1]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[0]) << 8) | p[0];
    default:
        return 0;
    }
}

// Narrows by dropping low bits, without rounding or dithering. As the widening helpers keep the
// original bits on top, decoding a 565 or 4444 pixel and encoding it again gives the same value.
// 0x80FF8000 in RGB565 is 31, 32, 0, which packs to 0xFC00.
uint32_t RawFromARGB(PixelKind kind, uint32_t c)
{
    uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    switch (kind)
    {
    case PixelKind::ARGB8888:
        return c;
    case PixelKind::XRGB8888:
        return c & 0x00FFFFFFu;
    case PixelKind::RGB565:
        return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case PixelKind::XRGB1555:
        return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case PixelKind::ARGB1555:
        // The single alpha bit is set from alpha 128 upwards.
        return ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case PixelKind::ARGB4444:
        return ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    // The weights add up to 256, so white gives (255 x 256 + 128) >> 8 = 255 and luminance cannot
    // spill into the alpha byte above it.
    case PixelKind::AL88:
        // Luminance from the usual weights, in integers so that grey stays grey exactly.
        return (a << 8) | ((r * 77 + g * 150 + b * 29 + 128) >> 8);
    default:
        return 0;
    }
}

// Stores low byte first, matching DecodeARGB. A kind whose pixel size is neither 4 nor 2 bytes
// writes nothing.
void EncodeARGB(PixelKind kind, uint32_t argb, uint8_t* p)
{
    uint32_t raw = RawFromARGB(kind, argb);
    if (BytesPerPixel(kind) == 4)
    {
        p[0] = uint8_t(raw);
        p[1] = uint8_t(raw >> 8);
        p[2] = uint8_t(raw >> 16);
        p[3] = uint8_t(raw >> 24);
    }
    else if (BytesPerPixel(kind) == 2)
        Write16(p, raw);
}

// Rows of pixels.

void BlendRow(RowBlend blend, uint8_t* dst, const uint8_t* src, int count, bool noAlpha)
{
    // Shared by both loops: the vector loop advances it in fours and the scalar loop finishes from
    // there. With SSE2 a count of 10 means 8 pixels in vectors and 2 singly; without it the scalar
    // loop does all.
    int i = 0;
#if defined(__SSE2__)
    // Each channel in a 16-bit lane: s a + d (255 - a) is at most 255 x 255, and (x + 127) / 255
    // is (y + 1 + (y >> 8)) >> 8 with y = x + 127 over that range, so nothing spills.
    const __m128i keep = _mm_set1_epi32(noAlpha ? 0x00FFFFFF : -1);
    const __m128i wholeAlpha = _mm_set1_epi32(noAlpha ? int(0xFF000000u) : 0);
    const __m128i zero = _mm_setzero_si128();
    const __m128i k1 = _mm_set1_epi16(1), k127 = _mm_set1_epi16(127), k255 = _mm_set1_epi16(255);
    // Divides by 255 with rounding to nearest, without a division. For x = 255 x 128 = 32640, y is
    // 32767 and (32767 + 1 + 127) >> 8 gives 128.
    auto div255 = [&](__m128i x)
    {
        const __m128i y = _mm_add_epi16(x, k127);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(y, k1), _mm_srli_epi16(y, 8)), 8);
    };
    // Each pixel's alpha in all four of its lanes.
    auto alphaOf = [](__m128i lanes) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(lanes, 0xFF), 0xFF); };
    for (; i + 4 <= count; i += 4)
    {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(i) * 4));
        __m128i out = s;
        if (blend != RowBlend::Copy)
        {
            // With noAlpha the destination's top byte is read as 255, whatever is stored there.
            const __m128i d = _mm_or_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + size_t(i) * 4)), wholeAlpha);
            const __m128i sLow = _mm_unpacklo_epi8(s, zero), sHigh = _mm_unpackhi_epi8(s, zero);
            const __m128i aLow = alphaOf(sLow), aHigh = alphaOf(sHigh);
            // Over weighs source and destination by a and 255 - a. The other branch adds the
            // scaled source to the full destination and saturates: source 200 at alpha 128 gives
            // 100, which on 180 ends at 255.
            if (blend == RowBlend::Over)
            {
                const __m128i dLow = _mm_unpacklo_epi8(d, zero), dHigh = _mm_unpackhi_epi8(d, zero);
                const __m128i low = _mm_add_epi16(_mm_mullo_epi16(sLow, aLow),
                                                  _mm_mullo_epi16(dLow, _mm_sub_epi16(k255, aLow)));
                const __m128i high = _mm_add_epi16(_mm_mullo_epi16(sHigh, aHigh),
                                                   _mm_mullo_epi16(dHigh, _mm_sub_epi16(k255, aHigh)));
                out = _mm_packus_epi16(div255(low), div255(high));
            }
            else
                out = _mm_adds_epu8(_mm_packus_epi16(div255(_mm_mullo_epi16(sLow, aLow)),
                                                     div255(_mm_mullo_epi16(sHigh, aHigh))),
                                    d);
        }
        // For a layout without alpha this clears the top byte, in plain copies too.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t(i) * 4), _mm_and_si128(out, keep));
    }
#endif
    for (; i < count; ++i)
    {
        const uint8_t* s = src + size_t(i) * 4;
        uint8_t* d = dst + size_t(i) * 4;
        const int a = s[3];
        for (int c = 0; c < 4; ++c)
        {
            const int dc = noAlpha && c == 3 ? 255 : d[c];
            int v = s[c];
            // The same formula as the vector loop, so a pixel's result does not depend on which
            // loop handles it: s = 200, a = 128, d = 100 gives 38427 / 255 = 150 in both.
            if (blend == RowBlend::Over)
                v = (s[c] * a + dc * (255 - a) + 127) / 255;
            else if (blend == RowBlend::Add)
                v = std::min(255, dc + (s[c] * a + 127) / 255);
            d[c] = uint8_t(noAlpha && c == 3 ? 0 : v);
        }
    }
}

// Computes in x m / 255 + k for each channel, with m and k packed like the pixels: their lowest
// byte applies to byte 0. m = 0xFFFFFFFF with k = 0 leaves the row unchanged.
void ShadeRow(uint8_t* out, const uint8_t* in, int count, uint32_t m, uint32_t k)
{
    int i = 0;
#if defined(__SSE2__)
    // Each channel in a 16-bit lane: with p = t m + 128 (at most 255 x 255 + 128), t m / 255 rounded
    // is (p + (p >> 8)) >> 8, which stays below 2^16.
    const __m128i zero = _mm_setzero_si128();
    // Unpacking the repeated value puts m's four channels into the eight lanes twice, lining up
    // with the two pixels that each half of t holds.
    const __m128i mulLanes = _mm_unpacklo_epi8(_mm_set1_epi32(int(m)), zero);
    const __m128i addLanes = _mm_unpacklo_epi8(_mm_set1_epi32(int(k)), zero);
    const __m128i k128 = _mm_set1_epi16(128);
    auto shade = [&](__m128i t)
    {
        const __m128i p = _mm_add_epi16(_mm_mullo_epi16(t, mulLanes), k128);
        return _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(p, _mm_srli_epi16(p, 8)), 8), addLanes);
    };
    // Loads and stores are the unaligned kind, so rows may start at any address.
    for (; i + 4 <= count; i += 4)
    {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + size_t(i) * 4));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + size_t(i) * 4),
            _mm_packus_epi16(shade(_mm_unpacklo_epi8(t, zero)), shade(_mm_unpackhi_epi8(t, zero))));
    }
#endif
    for (; i < count; ++i)
        for (int c = 0; c < 4; ++c)
        {
            // With t = 200 and m = 128, p is 25728 and (25728 + 100) >> 8 gives 100, to which k's
            // channel is then added.
            const int p = in[size_t(i) * 4 + size_t(c)] * int((m >> (8 * c)) & 0xFF) + 128;
            out[size_t(i) * 4 + size_t(c)] = uint8_t(((p + (p >> 8)) >> 8) + int((k >> (8 * c)) & 0xFF));
        }
}
} // namespace soft7
