#pragma once
// Pictures whose headers lie: real picture files with the size in their headers changed to claim
// another, the rest of the file as it was, so a decoder given one reads on into data far too small
// for what it was told. One per format the game reads a header of. And GIFs whose frames lie about
// their place on their own screen, whole and decodable otherwise.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest
{
namespace lying
{
inline void PutBig16(std::string& bytes, size_t at, uint32_t v)
{
    bytes[at] = char(v >> 8), bytes[at + 1] = char(v);
}
inline void PutBig32(std::string& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(v >> (24 - 8 * i));
}
inline void PutLittle16(std::string& bytes, size_t at, uint32_t v)
{
    bytes[at] = char(v), bytes[at + 1] = char(v >> 8);
}
inline void PutLittle32(std::string& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(v >> (8 * i));
}
} // namespace lying

// A JPEG with its frame header claiming `side` x `side` (16 bits a side); empty when it has none.
inline std::string JpegClaiming(std::string bytes, uint32_t side)
{
    size_t at = 2;
    while (at + 9 < bytes.size() && uint8_t(bytes[at]) == 0xFF)
    {
        const uint8_t marker = uint8_t(bytes[at + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
        {
            lying::PutBig16(bytes, at + 5, side);
            lying::PutBig16(bytes, at + 7, side);
            return bytes;
        }
        at += 2 + (size_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]));
    }
    return {};
}

// A PNG with its image header claiming `side` x `side`, its check sum made good so the decoder
// reads on.
inline std::string PngClaiming(std::string bytes, uint32_t side)
{
    if (bytes.size() < 33 || bytes.compare(12, 4, "IHDR") != 0)
        return {};
    lying::PutBig32(bytes, 16, side);
    lying::PutBig32(bytes, 20, side);
    lying::PutBig32(bytes, 29, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17)));
    return bytes;
}

// A BMP with its information header claiming `side` x `side` (a negative side as the format reads
// 2^31).
inline std::string BmpClaiming(std::string bytes, uint32_t side)
{
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M')
        return {};
    lying::PutLittle32(bytes, 18, side);
    lying::PutLittle32(bytes, 22, side);
    return bytes;
}

// A one-pixel GIF whose screen and image both claim `side` x `side` (16 bits a side).
inline std::string GifClaiming(uint32_t side)
{
    static const unsigned char kGif[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0,   0, '!', 0xf9, 4,
        1,   0,   0,   0,   0,   ',', 0, 0, 0, 0, 1,    0, 1, 0,    0,    2,    2, 'D', 1, 0,   ';'};
    std::string bytes(reinterpret_cast<const char*>(kGif), sizeof(kGif));
    for (size_t at : {size_t(6), size_t(8), size_t(32), size_t(34)})
        lying::PutLittle16(bytes, at, side);
    return bytes;
}

// A JPEG 2000 file (a JP2 or a bare code stream) with its size segment claiming `side` x `side` from
// the grid's corner.
inline std::string Jpeg2000Claiming(std::string bytes, uint32_t side)
{
    const size_t at = bytes.find(std::string("\xFF\x4F\xFF\x51", 4));
    if (at == std::string::npos || at + 24 > bytes.size())
        return {};
    lying::PutBig32(bytes, at + 8, side);
    lying::PutBig32(bytes, at + 12, side);
    lying::PutBig32(bytes, at + 16, 0);
    lying::PutBig32(bytes, at + 20, 0);
    return bytes;
}

// One frame of a GIF: its place and size on the screen.
struct SGifFrame
{
    uint32_t left, top, width, height;
};

// A GIF89a of a `screenWidth` x `screenHeight` screen with a 16-colour table, whose frames each hold
// all their pixels coded in `codeSize`-bit LZW (the code size byte says `codeSize`): every pixel a
// code of its own, a clear code often enough that the codes never widen, then the end code. The
// pixels take every value the codes reach, so codes wider than 4 bits name colours past the table.
inline std::string GifWithFrames(uint32_t screenWidth, uint32_t screenHeight,
                                 const std::vector<SGifFrame>& frames, uint32_t codeSize = 4)
{
    std::string bytes = "GIF89a";
    bytes.resize(13);
    lying::PutLittle16(bytes, 6, screenWidth);
    lying::PutLittle16(bytes, 8, screenHeight);
    bytes[10] = char(0x80 | 3); // a global table of 2^4 colours
    for (int i = 0; i < 16; ++i)
        bytes += {char(i * 16), char(255 - i * 16), char(i * 8)};
    for (const SGifFrame& frame : frames)
    {
        bytes += ',';
        const size_t at = bytes.size();
        bytes.resize(at + 9);
        lying::PutLittle16(bytes, at, frame.left);
        lying::PutLittle16(bytes, at + 2, frame.top);
        lying::PutLittle16(bytes, at + 4, frame.width);
        lying::PutLittle16(bytes, at + 6, frame.height);
        bytes += char(codeSize);
        const uint32_t clear = 1u << codeSize, width = codeSize + 1;
        // After a clear code each code adds one to the decoder's table; it stays below the next width
        // (a code size of 1, which the format has not, gets a clear code before every pixel).
        const uint32_t run = std::max<uint32_t>(1, std::min<uint32_t>(8, clear - 2));
        std::string coded;
        uint64_t bits = 0;
        uint32_t held = 0;
        auto put = [&](uint32_t code)
        {
            bits |= uint64_t(code) << held;
            for (held += width; held >= 8; held -= 8, bits >>= 8)
                coded += char(bits & 0xFF);
        };
        const uint32_t pixels = frame.width * frame.height;
        for (uint32_t i = 0; i < pixels; ++i)
        {
            if (i % run == 0)
                put(clear);
            put(i * 37 % clear);
        }
        put(clear + 1);
        if (held > 0)
            coded += char(bits & 0xFF);
        for (size_t from = 0; from < coded.size(); from += 255)
        {
            const size_t length = std::min<size_t>(255, coded.size() - from);
            bytes += char(length);
            bytes.append(coded, from, length);
        }
        bytes += '\0';
    }
    bytes += ';';
    return bytes;
}
} // namespace qvtest
