#pragma once
// Pictures whose headers lie: real picture files with the size in their headers changed to claim
// another, the rest of the file as it was, so a decoder given one reads on into data far too small
// for what it was told. One per format the game reads a header of.
#include <zlib.h>

#include <cstdint>
#include <string>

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
} // namespace qvtest
