// Picture headers: PNG, JPEG, BMP, GIF and JPEG 2000 sizes read from the first bytes of a file; the
// walks of PNG, BMP, GIF and JPEG blocks that their decoders trust, and of the data after them that
// costs a decoder more than the picture (frames, scans, compressed text, run lengths, LZW codes);
// and what a JPEG 2000 file's coding style makes OpenJPEG keep.

// Sections:
//   Headers
//   PNG
//   BMP
//   GIF
//   JPEG
//   JPEG 2000
//   Whole pictures
#include "engine/render/resources/ZImageHeader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/ZUtil.h"
#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileSystem.h"

// ---------------------------------------------------------------------------------------------
// Headers

namespace
{
// A JPEG's size sits in its frame segment, after any number of segments of at most 64 KB: pictures
// of ours keep it within the first megabyte.
constexpr size_t kHeadBytes = 1 << 20;

uint32_t BigEndian16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint32_t LittleEndian16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t LittleEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Sides above the int32 range read as the largest one, which no check lets through.
int32_t Side(uint64_t value)
{
    return value > 0x7fffffffu ? 0x7fffffff : int32_t(value);
}

EImageHeader Sized(SImageHeader* header, const char* format, uint64_t width, uint64_t height)
{
    header->format = format;
    header->width = Side(width);
    header->height = Side(height);
    return width == 0 || height == 0 ? EImageHeader::kBroken : EImageHeader::kRead;
}

EImageHeader ReadJpeg(const uint8_t* data, size_t size, SImageHeader* header)
{
    header->format = "jpeg";
    size_t at = 2;
    while (at + 4 <= size)
    {
        if (data[at] != 0xFF)
            return EImageHeader::kBroken;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF)
        {
            ++at; // fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
        {
            at += 2;
            continue;
        }
        // The scan or the end before any frame: there is no size to read.
        if (marker == 0xD9 || marker == 0xDA)
            return EImageHeader::kBroken;
        const size_t length = BigEndian16(data + at + 2);
        if (length < 2)
            return EImageHeader::kBroken;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
        {
            if (at + 9 > size || length < 7)
                return EImageHeader::kBroken;
            // The precision of its samples, then, past the sides, its components.
            if (at + 10 <= size && length >= 8)
                header->bitsPerPixel = int32_t(data[at + 4]) * int32_t(data[at + 9]);
            return Sized(header, "jpeg", BigEndian16(data + at + 7), BigEndian16(data + at + 5));
        }
        at += 2 + length;
    }
    return EImageHeader::kBroken;
}

// A JPEG 2000 code stream: its start, then the size segment with the reference grid's far corner and
// the picture's offset on it.
EImageHeader ReadCodeStream(const uint8_t* data, size_t size, SImageHeader* header)
{
    header->format = "jpeg 2000";
    if (size < 24 || BigEndian16(data) != 0xFF4F || BigEndian16(data + 2) != 0xFF51)
        return EImageHeader::kBroken;
    const uint32_t right = BigEndian32(data + 8), bottom = BigEndian32(data + 12);
    const uint32_t left = BigEndian32(data + 16), top = BigEndian32(data + 20);
    if (right <= left || bottom <= top)
        return EImageHeader::kBroken;
    // Its components past the tile grid, each with its depth: the sum of their bits, when the
    // segment holds them all.
    if (size >= 42)
    {
        const size_t components = BigEndian16(data + 40);
        if (components > 0 && size >= 42 + 3 * components)
        {
            uint64_t bits = 0;
            for (size_t k = 0; k < components; ++k)
                bits += uint64_t(data[42 + 3 * k] & 0x7f) + 1;
            header->bitsPerPixel = int32_t(std::min<uint64_t>(bits, 0x7fffffff));
        }
    }
    return Sized(header, "jpeg 2000", right - left, bottom - top);
}

// A JP2 file: boxes after the signature; the size decoded is the code stream's, in its own box.
EImageHeader ReadJp2(const uint8_t* data, size_t size, SImageHeader* header)
{
    header->format = "jpeg 2000";
    size_t at = 12;
    while (at + 8 <= size)
    {
        uint64_t length = BigEndian32(data + at);
        const bool codeStream = std::memcmp(data + at + 4, "jp2c", 4) == 0;
        size_t head = 8;
        if (length == 1)
        {
            if (at + 16 > size)
                return EImageHeader::kBroken;
            length = uint64_t(BigEndian32(data + at + 8)) << 32 | BigEndian32(data + at + 12);
            head = 16;
        }
        else if (length == 0)
            length = size - at; // the last box runs to the end of the file
        if (codeStream)
            return ReadCodeStream(data + at + head, size - at - head, header);
        if (length < head || length > size - at)
            return EImageHeader::kBroken;
        at += size_t(length);
    }
    return EImageHeader::kBroken;
}
} // namespace

EImageHeader ReadImageHeader(const uint8_t* data, size_t size, SImageHeader* header)
{
    *header = SImageHeader();
    if (!data)
        return EImageHeader::kUnknown;
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0)
    {
        header->format = "png";
        // The first chunk is the image header: length, "IHDR", width and height (big-endian).
        if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
            return EImageHeader::kBroken;
        // Past the sides, the depth of its samples and its colour type, which tells how many
        // samples a pixel has (grey, -, RGB, palette index, grey and alpha, -, RGBA).
        static const int32_t kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
        if (size >= 26 && data[25] < 7)
            header->bitsPerPixel = int32_t(data[24]) * kSamples[data[25]];
        return Sized(header, "png", BigEndian32(data + 16), BigEndian32(data + 20));
    }
    static const uint8_t kJp2[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (size >= 12 && std::memcmp(data, kJp2, 12) == 0)
        return ReadJp2(data, size, header);
    if (size >= 2 && data[0] == 0xFF && data[1] == 0x4F)
        return ReadCodeStream(data, size, header);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return ReadJpeg(data, size, header);
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
    {
        header->format = "gif";
        if (size < 10)
            return EImageHeader::kBroken;
        return Sized(header, "gif", LittleEndian16(data + 6), LittleEndian16(data + 8));
    }
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
    {
        header->format = "bmp";
        if (size < 18)
            return EImageHeader::kBroken;
        const uint32_t infoSize = LittleEndian32(data + 14);
        if (infoSize == 12)
        {
            if (size < 22)
                return EImageHeader::kBroken;
            if (size >= 26)
                header->bitsPerPixel = int32_t(LittleEndian16(data + 24));
            return Sized(header, "bmp", LittleEndian16(data + 18), LittleEndian16(data + 20));
        }
        if (size < 26)
            return EImageHeader::kBroken;
        if (size >= 30)
            header->bitsPerPixel = int32_t(LittleEndian16(data + 28));
        // A negative height stores the rows top-down.
        const int64_t width = int32_t(LittleEndian32(data + 18));
        const int64_t height = int32_t(LittleEndian32(data + 22));
        if (width <= 0)
            return Sized(header, "bmp", 0, 0);
        return Sized(header, "bmp", uint64_t(width), uint64_t(std::llabs(height)));
    }
    return EImageHeader::kUnknown;
}

std::string CheckPictureHeader(const uint8_t* data, size_t size, int32_t maxSide, SImageHeader* header)
{
    SImageHeader read;
    SImageHeader& h = header ? *header : read;
    switch (ReadImageHeader(data, size, &h))
    {
    case EImageHeader::kUnknown:
        return "it is not a picture of a known format";
    case EImageHeader::kBroken:
        return FormatShort("its %s header holds no picture size", h.format);
    case EImageHeader::kRead:
        break;
    }
    if (h.width > maxSide || h.height > maxSide)
        return FormatShort("its header claims %d x %d pixels (at most %d x %d)", h.width, h.height, maxSide,
                           maxSide);
    return {};
}

// ---------------------------------------------------------------------------------------------
// PNG

namespace
{
// The bit depths a PNG's colour type allows, one bit each (bit 1 for 1-bit samples, and so on).
bool PngDepthAllowed(uint32_t colourType, uint32_t depth)
{
    switch (colourType)
    {
    case 0: // grey
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: // palette indices
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: // RGB
    case 4: // grey and alpha
    case 6: // RGBA
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}
} // namespace

namespace
{
// The image header's fields an index check needs.
struct SPngRows
{
    uint32_t width = 0, height = 0, depth = 0;
    bool interlaced = false;
};

uint8_t Paeth(uint8_t left, uint8_t up, uint8_t upLeft)
{
    const int p = int(left) + int(up) - int(upLeft);
    const int pa = std::abs(p - int(left)), pb = std::abs(p - int(up)), pc = std::abs(p - int(upLeft));
    return pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
}

// Why the palette indices of an indexed PNG, held in the image data chunks `idat`, cannot all be
// looked up in a palette of `entries`: the decoder copies only those entries and looks up every
// pixel in them. The data is inflated and its rows unfiltered (each pass of an interlaced picture).
std::string CheckPngIndices(const std::vector<std::pair<const uint8_t*, size_t>>& idat, const SPngRows& rows,
                            uint64_t entries)
{
    // The passes of an interlaced picture: first column and row, then the steps between them.
    static const uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const uint32_t kWhole[1][4] = {{0, 0, 1, 1}};
    const uint32_t(*passes)[4] = rows.interlaced ? kPasses : kWhole;
    const int passCount = rows.interlaced ? 7 : 1;
    // Its rows are inflated whole, so their size is held to what the game shows.
    if (rows.width == 0 || rows.height == 0 || rows.width > uint32_t(kMaxPictureSide) ||
        rows.height > uint32_t(kMaxPictureSide))
        return FormatShort("its image header claims %u x %u pixels", rows.width, rows.height);
    uint64_t expected = 0;
    for (int p = 0; p < passCount; ++p)
    {
        const uint64_t w =
            rows.width > passes[p][0] ? (rows.width - passes[p][0] + passes[p][2] - 1) / passes[p][2] : 0;
        const uint64_t h =
            rows.height > passes[p][1] ? (rows.height - passes[p][1] + passes[p][3] - 1) / passes[p][3] : 0;
        if (w > 0)
            expected += h * (1 + (w * rows.depth + 7) / 8);
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(expected));
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return "its image data cannot be inflated";
    stream.next_out = pixels.data();
    stream.avail_out = uInt(pixels.size());
    int status = Z_OK;
    for (const auto& [at, length] : idat)
    {
        stream.next_in = const_cast<Bytef*>(at);
        stream.avail_in = uInt(length);
        while (stream.avail_in > 0 && stream.avail_out > 0 && status == Z_OK)
            status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK || stream.avail_out == 0)
            break;
    }
    const size_t got = pixels.size() - stream.avail_out;
    inflateEnd(&stream);
    if (status != Z_OK && status != Z_STREAM_END)
        return "its image data is not a whole deflate stream";
    if (got < pixels.size())
        return "its image data ends before its last row";
    size_t at = 0;
    const uint32_t mask = (1u << rows.depth) - 1;
    for (int p = 0; p < passCount; ++p)
    {
        const uint64_t w =
            rows.width > passes[p][0] ? (rows.width - passes[p][0] + passes[p][2] - 1) / passes[p][2] : 0;
        const uint64_t h =
            rows.height > passes[p][1] ? (rows.height - passes[p][1] + passes[p][3] - 1) / passes[p][3] : 0;
        if (w == 0 || h == 0)
            continue;
        const size_t rowBytes = size_t((w * rows.depth + 7) / 8);
        std::vector<uint8_t> previous(rowBytes, 0);
        for (uint64_t y = 0; y < h; ++y)
        {
            const uint8_t filter = pixels[at];
            uint8_t* row = pixels.data() + at + 1;
            at += 1 + rowBytes;
            // Indices are a byte or less: the filters' left neighbour is the byte before.
            for (size_t x = 0; x < rowBytes; ++x)
            {
                const uint8_t left = x > 0 ? row[x - 1] : 0, up = previous[x],
                              upLeft = x > 0 ? previous[x - 1] : 0;
                switch (filter)
                {
                case 0:
                    break;
                case 1:
                    row[x] = uint8_t(row[x] + left);
                    break;
                case 2:
                    row[x] = uint8_t(row[x] + up);
                    break;
                case 3:
                    row[x] = uint8_t(row[x] + (unsigned(left) + up) / 2);
                    break;
                case 4:
                    row[x] = uint8_t(row[x] + Paeth(left, up, upLeft));
                    break;
                default:
                    return FormatShort("its image data holds a row of filter %u, which png has not", filter);
                }
            }
            for (uint64_t x = 0; x < w; ++x)
            {
                const uint64_t bit = x * rows.depth;
                const uint32_t index = (row[bit / 8] >> (8 - rows.depth - bit % 8)) & mask;
                if (index >= entries)
                    return FormatShort("its pixels name palette entry %u of %llu", index,
                                       static_cast<unsigned long long>(entries));
            }
            previous.assign(row, row + rowBytes);
        }
    }
    return {};
}
} // namespace

namespace
{
// The most chunks besides the picture's own (text, times, colour spaces, unknown ones) a PNG may
// hold, and of them the compressed ones (compressed text and colour profiles): the decoder inflates
// each compressed one whole, up to 8 MB, before the pixels, so a thousand of them hold it for
// minutes. Encoders write a handful.
constexpr int kMaxPngAncillaryChunks = 256;
constexpr int kMaxPngCompressedChunks = 16;
// The most compressed bytes those chunks may hold together: a colour profile of a few hundred
// kilobytes, with text beside it.
constexpr uint64_t kMaxPngCompressedBytes = 1 << 20;

// Whether a chunk of `type` holding `body` is one whose data the decoder inflates apart from the
// pixels: compressed text, international text with its compression flag set, a colour profile.
bool PngCompressedChunk(const char* type, const uint8_t* body, size_t length)
{
    if (std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iCCP", 4) == 0)
        return true;
    if (std::memcmp(type, "iTXt", 4) != 0)
        return false;
    // Its keyword, a zero, then the compression flag.
    const void* keywordEnd = std::memchr(body, 0, length);
    if (!keywordEnd)
        return false;
    const size_t flag = size_t(static_cast<const uint8_t*>(keywordEnd) - body) + 1;
    return flag < length && body[flag] != 0;
}
} // namespace

std::string CheckPngChunks(const uint8_t* data, size_t size)
{
    int ancillary = 0, compressed = 0;
    uint64_t compressedBytes = 0;
    uint32_t colourType = 0, depth = 0;
    uint64_t paletteEntries = 0;
    SPngRows rows;
    std::vector<std::pair<const uint8_t*, size_t>> imageData;
    bool first = true;
    size_t at = 8; // past the signature
    while (at + 8 <= size)
    {
        const uint64_t length = BigEndian32(data + at);
        const char type[5] = {char(data[at + 4]), char(data[at + 5]), char(data[at + 6]), char(data[at + 7]),
                              0};
        // Its length, type, data and check sum.
        if (length + 12 > size - at)
            return FormatShort("its %s chunk claims %llu bytes, past the end of the file", type,
                               static_cast<unsigned long long>(length));
        const uint8_t* body = data + at + 8;
        at += size_t(length) + 12;
        if (first)
        {
            first = false;
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13)
                return "its first chunk is not an image header of 13 bytes";
            depth = body[8];
            colourType = body[9];
            rows.width = BigEndian32(body);
            rows.height = BigEndian32(body + 4);
            rows.depth = depth;
            rows.interlaced = body[12] != 0;
            if (!PngDepthAllowed(colourType, depth))
                return FormatShort(
                    "its image header claims %u-bit samples of colour type %u, which png has not", depth,
                    colourType);
            continue;
        }
        // A lower-case first letter marks a chunk the picture does without.
        if (type[0] >= 'a' && type[0] <= 'z')
        {
            if (++ancillary > kMaxPngAncillaryChunks)
                return FormatShort("its png holds more than %d chunks besides its picture",
                                   kMaxPngAncillaryChunks);
            if (PngCompressedChunk(type, body, size_t(length)))
            {
                compressedBytes += length;
                if (++compressed > kMaxPngCompressedChunks)
                    return FormatShort("its png holds more than %d compressed text or profile chunks",
                                       kMaxPngCompressedChunks);
                if (compressedBytes > kMaxPngCompressedBytes)
                    return FormatShort("its compressed text and profile chunks hold more than %llu bytes",
                                       static_cast<unsigned long long>(kMaxPngCompressedBytes));
            }
        }
        // The decoder copies as many palette entries as the chunk holds and looks up each pixel in
        // them: whole entries, no more than the pixels' bits reach, before the pixels that use them.
        if (std::memcmp(type, "PLTE", 4) == 0)
        {
            paletteEntries = length / 3;
            if (length % 3 != 0 || paletteEntries == 0 || paletteEntries > 256)
                return FormatShort("its palette chunk of %llu bytes is not 1 to 256 entries of 3 bytes",
                                   static_cast<unsigned long long>(length));
            if (colourType == 3 && paletteEntries > (uint64_t(1) << depth))
                return FormatShort("its palette of %llu entries is more than its %u-bit pixels reach",
                                   static_cast<unsigned long long>(paletteEntries), depth);
        }
        else if (std::memcmp(type, "tRNS", 4) == 0)
        {
            const bool fits = colourType == 0   ? length == 2
                              : colourType == 2 ? length == 6
                              : colourType == 3 ? paletteEntries > 0 && length <= paletteEntries
                                                : false;
            if (!fits)
                return FormatShort("its transparency chunk of %llu bytes does not fit its colour type %u%s",
                                   static_cast<unsigned long long>(length), colourType,
                                   colourType == 3 ? " and palette" : "");
        }
        else if (std::memcmp(type, "IDAT", 4) == 0)
        {
            if (colourType == 3 && paletteEntries == 0)
                return "its palette pixels come before any palette";
            imageData.emplace_back(body, size_t(length));
        }
        if (std::memcmp(type, "IEND", 4) == 0)
        {
            // A palette of every entry the pixels' bits reach leaves no index to check.
            if (colourType == 3 && paletteEntries < (uint64_t(1) << depth))
                return CheckPngIndices(imageData, rows, paletteEntries);
            return {};
        }
    }
    return "it ends before its end chunk";
}

// ---------------------------------------------------------------------------------------------
// BMP

namespace
{
// Why the run-length pixels of a BMP of `width` x `height` indices of `bits` bits (8 or 4), from
// byte `offset`, cannot be handed to the decoder: runs that end (at the end of the picture or of
// the file) before the last row is whole, a row ended early, a jump over pixels, or pixels past the
// row or past the last row. The decoder writes only the pixels the runs name and shows the rest
// as the memory held.
std::string CheckBmpRuns(const uint8_t* data, size_t size, uint64_t offset, uint64_t width, uint64_t height,
                         uint64_t bits)
{
    // A run of 4-bit pixels gives them in pairs: a row of odd width may take one more.
    const uint64_t rowEnd = bits == 4 ? (width + 1) / 2 * 2 : width;
    uint64_t x = 0, y = 0;
    size_t at = size_t(offset);
    auto unfinished = [&](const char* how)
    {
        return FormatShort("its run-length pixels %s at pixel %llu of row %llu of %llu x %llu", how,
                           static_cast<unsigned long long>(x), static_cast<unsigned long long>(y),
                           static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
    };
    // Whole when every row is done, the last one with or without its end of row.
    auto whole = [&] { return y == height || (y + 1 == height && x == width); };
    auto put = [&](uint64_t count) -> std::string
    {
        if (y >= height)
            return unfinished("run past the last row");
        x += count;
        if (x > rowEnd)
            return unfinished("run past the end of the row");
        return {};
    };
    while (at + 2 <= size)
    {
        const uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0)
        {
            if (std::string problem = put(count); !problem.empty())
                return problem;
            continue;
        }
        if (value == 0) // the end of a row
        {
            if (x < width && y < height)
                return unfinished("end a row");
            x = 0;
            ++y;
            continue;
        }
        if (value == 1) // the end of the picture
            return whole() ? std::string() : unfinished("end");
        if (value == 2) // a jump right and up
        {
            if (at + 2 > size)
                break;
            if (data[at] != 0 || data[at + 1] != 0)
                return FormatShort("its run-length pixels jump %u right and %u rows on at pixel %llu of row "
                                   "%llu, over pixels never written",
                                   data[at], data[at + 1], static_cast<unsigned long long>(x),
                                   static_cast<unsigned long long>(y));
            at += 2;
            continue;
        }
        // `value` pixels given one by one, padded to whole 16-bit words.
        const size_t bytes = bits == 8 ? value : (value + 1u) / 2;
        if (bytes + bytes % 2 > size - at)
            break;
        at += bytes + bytes % 2;
        if (std::string problem = put(value); !problem.empty())
            return problem;
    }
    return whole() ? std::string() : unfinished("end with the file");
}
} // namespace

std::string CheckBmpLayout(const uint8_t* data, size_t size)
{
    if (size < 30)
        return "its bmp header is cut short";
    const uint64_t offset = LittleEndian32(data + 10);
    if (offset > size)
        return FormatShort("its pixels are said to start at byte %llu, past the end of the file",
                           static_cast<unsigned long long>(offset));
    const uint64_t infoSize = LittleEndian32(data + 14);
    if (infoSize != 12 && infoSize < 40)
        return FormatShort("its bmp information header of %llu bytes is of no kind the format has",
                           static_cast<unsigned long long>(infoSize));
    if (14 + infoSize > size)
        return "its bmp header is cut short";
    uint64_t width = 0, height = 0, bits = 0, compression = 0, coloursUsed = 0;
    if (infoSize == 12)
    {
        width = LittleEndian16(data + 18);
        height = LittleEndian16(data + 20);
        bits = LittleEndian16(data + 24);
    }
    else
    {
        width = uint64_t(std::llabs(int64_t(int32_t(LittleEndian32(data + 18)))));
        height = uint64_t(std::llabs(int64_t(int32_t(LittleEndian32(data + 22)))));
        bits = LittleEndian16(data + 28);
        compression = LittleEndian32(data + 30);
        coloursUsed = LittleEndian32(data + 46);
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return FormatShort("its bmp pixels are of %llu bits", static_cast<unsigned long long>(bits));
    // Run lengths of 8-bit or 4-bit indices, or bit fields of 16- or 32-bit pixels.
    const bool compressionFits = compression == 0 || (compression == 1 && bits == 8) ||
                                 (compression == 2 && bits == 4) ||
                                 (compression == 3 && (bits == 16 || bits == 32));
    if (!compressionFits)
        return FormatShort("its bmp compression %llu is not one of %llu-bit pixels",
                           static_cast<unsigned long long>(compression),
                           static_cast<unsigned long long>(bits));
    // The decoder reads as many palette entries as the header says and looks each pixel up in them:
    // no more than the pixels' bits reach (all of them when it says none), and all inside the file.
    uint64_t colours = coloursUsed;
    if (bits <= 8)
    {
        const uint64_t reach = uint64_t(1) << bits;
        if (coloursUsed > reach)
            return FormatShort("its bmp palette claims %llu colours for %llu-bit pixels",
                               static_cast<unsigned long long>(coloursUsed),
                               static_cast<unsigned long long>(bits));
        if (colours == 0)
            colours = reach;
    }
    const uint64_t entryBytes = infoSize == 12 ? 3 : 4;
    if (14 + infoSize + colours * entryBytes > size)
        return FormatShort("its bmp palette of %llu colours runs past the end of the file",
                           static_cast<unsigned long long>(colours));
    // Run-length rows have no fixed length; the plain ones (and those with bit fields) do.
    if (compression == 1 || compression == 2)
        return CheckBmpRuns(data, size, offset, width, height, bits);
    const uint64_t row = (width * bits + 31) / 32 * 4;
    if (offset + row * height > size)
        return FormatShort("its %llu rows of %llu bytes run past the end of the file",
                           static_cast<unsigned long long>(height), static_cast<unsigned long long>(row));
    return {};
}

// ---------------------------------------------------------------------------------------------
// GIF

namespace
{
// Steps `at` over a GIF's data sub-blocks up to their terminator: false when one runs past the end.
bool SkipGifSubBlocks(const uint8_t* data, size_t size, size_t* at)
{
    while (*at < size)
    {
        const size_t length = data[(*at)++];
        if (length == 0)
            return true;
        if (length > size - *at)
            return false;
        *at += length;
    }
    return false;
}

// Reads a GIF frame's LZW codes, least significant bit first, across its data sub-blocks.
class GifCodeReader
{
public:
    GifCodeReader(const uint8_t* data, size_t size, size_t at) : m_data(data), m_size(size), m_at(at) {}

    // The next code of `width` bits; false when the sub-blocks end first (at a terminator or at
    // the end of the file).
    bool Next(uint32_t width, uint32_t* code)
    {
        while (m_held < width)
        {
            if (m_left == 0)
            {
                if (m_ended || m_at >= m_size || m_data[m_at] == 0)
                {
                    m_ended = true;
                    return false;
                }
                m_left = m_data[m_at++];
            }
            if (m_at >= m_size)
            {
                m_ended = true;
                return false;
            }
            m_bits |= uint32_t(m_data[m_at++]) << m_held;
            m_held += 8;
            --m_left;
        }
        *code = m_bits & ((1u << width) - 1);
        m_bits >>= width;
        m_held -= width;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size, m_at;
    size_t m_left = 0; // bytes left in the sub-block being read
    uint32_t m_bits = 0, m_held = 0;
    bool m_ended = false;
};

// Why the LZW codes of GIF frame `frame`, from its first data sub-block at `at`, cannot be handed to
// the decoder: a code naming a table entry not yet made (past the next one, or any right after a
// clear code), or a pixel naming a colour past the `colours` of its table. The decoder reads an
// entry it never filled, or a colour past its table, and shows whatever the memory held. The
// pixels the codes give, up to the frame's `pixels`, are left in `written`.
std::string CheckGifCodes(const uint8_t* data, size_t size, size_t at, int frame, uint32_t codeSize,
                          uint32_t colours, uint64_t pixels, uint64_t* written)
{
    const uint32_t clear = 1u << codeSize, end = clear + 1;
    constexpr uint32_t kTableSize = 4096; // codes of at most 12 bits
    // The pixels each table entry stands for; the entries below `clear` are one pixel each.
    std::vector<uint32_t> lengths(kTableSize, 1);
    uint32_t width = codeSize + 1, next = clear + 2, previous = kTableSize;
    *written = 0;
    GifCodeReader reader(data, size, at);
    uint32_t code = 0;
    while (*written < pixels && reader.Next(width, &code))
    {
        if (code == clear)
        {
            width = codeSize + 1, next = clear + 2, previous = kTableSize;
            continue;
        }
        if (code == end)
            break;
        if (code < clear && code >= colours)
            return FormatShort("its gif frame %d names colour %u of a table of %u", frame, code, colours);
        if (code > end && (code > next || previous == kTableSize || (code == next && next == kTableSize)))
            return FormatShort("its gif frame %d names LZW entry %u when the next one to be made is %u",
                               frame, code, next);
        // A code one past the table stands for the previous string and its own first pixel.
        const uint32_t length = code < clear ? 1 : code == next ? lengths[previous] + 1 : lengths[code];
        *written += length;
        if (previous != kTableSize && next < kTableSize)
        {
            lengths[next] = lengths[previous] + 1;
            if (++next == (1u << width) && width < 12)
                ++width;
        }
        previous = code;
    }
    return {};
}
} // namespace

std::string CheckGifBlocks(const uint8_t* data, size_t size)
{
    if (size < 13)
        return "its gif screen descriptor is cut short";
    const uint32_t screenWidth = LittleEndian16(data + 6), screenHeight = LittleEndian16(data + 8);
    const uint32_t background = data[11];
    size_t at = 13;
    // A colour table of 2^bits entries of 3 bytes; 0 bits: none.
    uint32_t globalBits = 0;
    if (data[10] & 0x80)
    {
        globalBits = (data[10] & 7u) + 1;
        const size_t bytes = size_t(3) << globalBits;
        if (bytes > size - at)
            return "its gif colour table runs past the end of the file";
        at += bytes;
    }
    int frames = 0;
    while (at < size)
    {
        const uint8_t block = data[at++];
        if (block == 0x3B) // the trailer
            return frames > 0 ? std::string() : std::string("its gif holds no image");
        if (block == 0x21) // an extension: its label, then sub-blocks
        {
            if (at >= size)
                break;
            const uint8_t label = data[at++];
            // The decoder reads a graphic control block as its 4 bytes and the terminator.
            if (label == 0xF9 && (at + 6 > size || data[at] != 4 || data[at + 5] != 0))
                return "its gif graphic control block is not 4 bytes and its terminator";
            if (!SkipGifSubBlocks(data, size, &at))
                return FormatShort("its gif extension 0x%02X runs past the end of the file", label);
            continue;
        }
        if (block != 0x2C)
            return FormatShort("its gif holds a block 0x%02X at byte %llu, of no kind the format has", block,
                               static_cast<unsigned long long>(at - 1));
        ++frames;
        if (size - at < 9)
            return FormatShort("its gif frame %d is cut short", frames);
        const uint32_t left = LittleEndian16(data + at), top = LittleEndian16(data + at + 2);
        const uint32_t width = LittleEndian16(data + at + 4), height = LittleEndian16(data + at + 6);
        const uint8_t info = data[at + 8];
        at += 9;
        // The decoder writes the frame's rows at its place in a picture of the screen's size.
        if (width == 0 || height == 0)
            return FormatShort("its gif frame %d has no pixels (%u x %u)", frames, width, height);
        if (left + width > screenWidth || top + height > screenHeight)
            return FormatShort("its gif frame %d of %u x %u at (%u, %u) lies outside its screen of %u x %u",
                               frames, width, height, left, top, screenWidth, screenHeight);
        // The game shows the first frame, but the decoder keeps every frame as a whole picture of the
        // screen's size: 64 MB a frame for a screen of 4,096.
        if (frames > 1)
            return "its gif holds more than one image (the game shows one)";
        uint32_t tableBits = globalBits;
        if (info & 0x80)
        {
            tableBits = (info & 7u) + 1;
            const size_t bytes = size_t(3) << tableBits;
            if (bytes > size - at)
                return FormatShort("its gif frame %d's colour table runs past the end of the file", frames);
            at += bytes;
        }
        if (tableBits == 0)
            return FormatShort("its gif frame %d has no colour table", frames);
        if (at >= size)
            return FormatShort("its gif frame %d is cut short", frames);
        // Pixels are coded in as many bits as the colour table needs (at least 2): wider codes
        // name colours the table has not.
        const uint32_t codeSize = data[at++];
        if (codeSize < 2 || codeSize > 8)
            return FormatShort("its gif frame %d has an LZW code size of %u (2 to 8)", frames, codeSize);
        if (codeSize > std::max(2u, tableBits))
            return FormatShort("its gif frame %d codes pixels in %u bits for a colour table of %u entries",
                               frames, codeSize, 1u << tableBits);
        const size_t codes = at;
        if (!SkipGifSubBlocks(data, size, &at))
            return FormatShort("its gif frame %d's image data runs past the end of the file", frames);
        const uint64_t pixels = uint64_t(width) * height;
        uint64_t written = 0;
        const std::string problem =
            CheckGifCodes(data, size, codes, frames, codeSize, 1u << tableBits, pixels, &written);
        if (!problem.empty())
            return problem;
        // The decoder fills the screen with its background colour before it writes the frame: the
        // pixels the frame leaves (outside it, or past codes that end early) show that colour, looked
        // up in the frame's table like the rest.
        if (background >= (1u << tableBits) && written < pixels)
            return FormatShort(
                "its gif frame %d's codes give %llu of its %llu pixels, the rest in background "
                "colour %u of a table of %u",
                frames, static_cast<unsigned long long>(written), static_cast<unsigned long long>(pixels),
                background, 1u << tableBits);
        if (background >= (1u << tableBits) && pixels < uint64_t(screenWidth) * screenHeight)
            return FormatShort(
                "its gif frame %d of %u x %u leaves its screen of %u x %u in background colour "
                "%u of a table of %u",
                frames, width, height, screenWidth, screenHeight, background, 1u << tableBits);
    }
    return "it ends before its gif trailer";
}

// ---------------------------------------------------------------------------------------------
// JPEG

namespace
{
bool JpegFrameMarker(uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The most scans a JPEG may hold. The decoder passes over every block of the picture for each scan,
// coded data or none: ten thousand empty scans of a 4,096-pixel picture hold it for most of a minute.
// A baseline picture has one scan a component, a progressive one from an encoder about ten (six for
// grey, ten for colour with the usual progression); 64 leaves room for any encoder's own.
constexpr int kMaxJpegScans = 64;
} // namespace

std::string CheckJpegSegments(const uint8_t* data, size_t size)
{
    uint8_t componentIds[4] = {};
    size_t components = 0;
    bool frame = false;
    int scans = 0;
    size_t at = 2; // past the start marker
    while (at < size)
    {
        if (data[at] != 0xFF)
        {
            // Coded data follows a scan's header up to the next marker; elsewhere a segment begins.
            if (scans == 0)
                return FormatShort("its jpeg holds byte 0x%02X at byte %llu where a segment should begin",
                                   data[at], static_cast<unsigned long long>(at));
            const void* marker = std::memchr(data + at, 0xFF, size - at);
            at = marker ? size_t(static_cast<const uint8_t*>(marker) - data) : size;
            continue;
        }
        if (at + 1 >= size)
            break;
        const uint8_t marker = data[at + 1];
        // Fill bytes, a coded 0xFF, restart markers and the one marker of no length.
        if (marker == 0xFF)
        {
            ++at;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
        {
            at += 2;
            continue;
        }
        if (marker == 0xD9)
            break;
        if (marker == 0xD8)
            return "its jpeg starts a second time";
        // A file cut in a segment after a scan is decoded as far as it goes; before one, the
        // decoder has nothing to go on.
        if (at + 4 > size || BigEndian16(data + at + 2) > size - at - 2)
        {
            if (scans > 0)
                break;
            return FormatShort("its jpeg segment 0x%02X runs past the end of the file", marker);
        }
        const size_t length = BigEndian16(data + at + 2);
        if (length < 2)
            return FormatShort("its jpeg segment 0x%02X claims %llu bytes", marker,
                               static_cast<unsigned long long>(length));
        const uint8_t* body = data + at + 4;
        const size_t bodyBytes = length - 2;
        at += 2 + length;
        if (JpegFrameMarker(marker))
        {
            if (frame)
                return "its jpeg holds a second frame";
            frame = true;
            // Baseline, extended and progressive frames, Huffman or arithmetic coded.
            if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2 && marker != 0xC9 && marker != 0xCA)
                return FormatShort("its jpeg frame 0x%02X is of a kind the decoder does not read", marker);
            if (bodyBytes < 6)
                return "its jpeg frame segment is cut short";
            if (body[0] != 8)
                return FormatShort("its jpeg samples are of %d bits (8 are read)", body[0]);
            components = body[5];
            if (components != 1 && components != 3)
                return FormatShort("its jpeg frame has %llu components (1 or 3 are read)",
                                   static_cast<unsigned long long>(components));
            if (bodyBytes < 6 + 3 * components)
                return "its jpeg frame segment is cut short";
            for (size_t c = 0; c < components; ++c)
            {
                const uint8_t* component = body + 6 + 3 * c;
                const int horizontal = component[1] >> 4, vertical = component[1] & 15;
                if (horizontal < 1 || horizontal > 4 || vertical < 1 || vertical > 4)
                    return FormatShort("its jpeg component %d has sampling factors %d x %d (1 to 4 each)",
                                       component[0], horizontal, vertical);
                if (component[2] > 3)
                    return FormatShort("its jpeg component %d names quantisation table %d (0 to 3)",
                                       component[0], component[2]);
                if (std::find(componentIds, componentIds + c, component[0]) != componentIds + c)
                    return FormatShort("its jpeg frame names component %d twice", component[0]);
                componentIds[c] = component[0];
            }
        }
        else if (marker == 0xDA)
        {
            if (!frame)
                return "its jpeg scan comes before its frame";
            const size_t scanComponents = bodyBytes > 0 ? body[0] : 0;
            if (scanComponents < 1 || scanComponents > components)
                return FormatShort("its jpeg scan has %llu components for a frame of %llu",
                                   static_cast<unsigned long long>(scanComponents),
                                   static_cast<unsigned long long>(components));
            if (bodyBytes < 1 + 2 * scanComponents + 3)
                return "its jpeg scan header is cut short";
            for (size_t c = 0; c < scanComponents; ++c)
            {
                const uint8_t id = body[1 + 2 * c], tables = body[2 + 2 * c];
                if (std::find(componentIds, componentIds + components, id) == componentIds + components)
                    return FormatShort("its jpeg scan names component %d, which its frame has not", id);
                for (size_t earlier = 0; earlier < c; ++earlier)
                    if (body[1 + 2 * earlier] == id)
                        return FormatShort("its jpeg scan names component %d twice", id);
                if ((tables >> 4) > 3 || (tables & 15) > 3)
                    return FormatShort("its jpeg scan names Huffman tables %d and %d (0 to 3 each)",
                                       tables >> 4, tables & 15);
            }
            if (++scans > kMaxJpegScans)
                return FormatShort("its jpeg holds more than %d scans", kMaxJpegScans);
        }
    }
    if (!frame)
        return "its jpeg holds no frame";
    if (scans == 0)
        return "it ends before its jpeg scan";
    return {};
}

// ---------------------------------------------------------------------------------------------
// JPEG 2000

namespace
{
// What the decoder keeps, at most, for each code-block, each precinct of each band and each
// resolution of each component of each tile as it makes room for a picture: about 400 to 550
// bytes a code-block and 150 to 500 a precinct were measured (a 4,096-pixel picture of three
// components in code-blocks of 4 x 4 took 1.9 GB, in precincts of 2 x 2 over 6 GB); rounded up.
constexpr uint64_t kCodeBlockBytes = 640;
constexpr uint64_t kPrecinctBytes = 512;
constexpr uint64_t kResolutionBytes = 512;
// The most packets (layers times precincts) a picture may have: the decoder visits each, empty or
// not, and keeps two bytes for each; 800 million of them took 40 s and 1.5 GB.
constexpr uint64_t kMaxJpeg2000Packets = uint64_t(1) << 22;

// The most wavelet levels the format has.
constexpr uint32_t kMaxJ2kLevels = 32;

// How one component of one tile is coded: wavelet levels, the exponents of its code-blocks' sides
// and of its precincts' sides at each resolution (15 each when the style names none).
struct SJ2kStyle
{
    uint32_t levels = 0, xcb = 6, ycb = 6;
    uint8_t precinctX[kMaxJ2kLevels + 1], precinctY[kMaxJ2kLevels + 1];
    SJ2kStyle()
    {
        std::fill(std::begin(precinctX), std::end(precinctX), 15);
        std::fill(std::begin(precinctY), std::end(precinctY), 15);
    }
};

// A coding style segment's (or a component's) own fields: levels, code-block exponents, their style
// and filter, then a precinct size a resolution when `precincts`. False when they are cut short.
bool ReadJ2kStyle(const uint8_t* body, size_t length, bool precincts, SJ2kStyle* style)
{
    if (length < 5)
        return false;
    style->levels = body[0];
    style->xcb = (body[1] & 15u) + 2;
    style->ycb = (body[2] & 15u) + 2;
    if (style->levels > kMaxJ2kLevels)
        return true; // refused by the caller, with its number
    if (precincts)
    {
        if (length < 5 + style->levels + 1)
            return false;
        for (uint32_t r = 0; r <= style->levels; ++r)
        {
            style->precinctX[r] = body[5 + r] & 15;
            style->precinctY[r] = body[5 + r] >> 4;
        }
    }
    return true;
}

// The coding styles that apply in one place: the main header's, or a tile's own over it.
struct SJ2kStyles
{
    bool coded = false; // a coding style segment was read
    uint32_t layers = 1;
    SJ2kStyle all;
    std::map<uint32_t, SJ2kStyle> components;
};

// Reads a coding style segment (`marker` 0xFF52) or a component's (0xFF53) into `styles`; false when
// it is cut short. `componentCount` decides the size of a component's index.
bool ReadJ2kStyleSegment(uint32_t marker, const uint8_t* body, size_t length, uint32_t componentCount,
                         SJ2kStyles* styles)
{
    if (marker == 0xFF52)
    {
        if (length < 5)
            return false;
        styles->coded = true;
        styles->layers = BigEndian16(body + 2);
        styles->all = SJ2kStyle();
        return ReadJ2kStyle(body + 5, length - 5, (body[0] & 1) != 0, &styles->all);
    }
    const size_t index = componentCount < 257 ? 1 : 2;
    if (length < index + 1)
        return false;
    const uint32_t component = index == 1 ? body[0] : BigEndian16(body);
    SJ2kStyle style;
    if (!ReadJ2kStyle(body + index + 1, length - index - 1, (body[index] & 1) != 0, &style))
        return false;
    styles->components[component] = style;
    return true;
}

// Rounded down and up divisions by 2^`shift` (0 to 63), of values that may be below 0.
int64_t FloorShift(int64_t value, uint32_t shift)
{
    return value >= 0 ? value >> shift : -((-value + (int64_t(1) << shift) - 1) >> shift);
}

int64_t CeilShift(int64_t value, uint32_t shift)
{
    return -FloorShift(-value, shift);
}

// Products and sums that stay at the largest value rather than wrap: a grid of 2^32 samples a side
// cut into cells of one has more cells than 64 bits count.
uint64_t Times(uint64_t a, uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

uint64_t Plus(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// How many cells of 2^`shift` cut the span [from, to).
uint64_t Cells(int64_t from, int64_t to, uint32_t shift)
{
    return to > from ? uint64_t(CeilShift(to, shift) - FloorShift(from, shift)) : 0;
}

// What the decoder keeps for one component of one tile, in the component's samples [x0, x1) x
// [y0, y1), coded as `style` says, and its precincts (to count packets).
struct SJ2kCost
{
    uint64_t codeBlocks = 0, precincts = 0, bytes = 0;
};

void AddJ2kTileComponent(int64_t x0, int64_t y0, int64_t x1, int64_t y1, const SJ2kStyle& style,
                         SJ2kCost* cost)
{
    for (uint32_t r = 0; r <= style.levels; ++r)
    {
        const uint32_t shift = style.levels - r;
        const int64_t rx0 = CeilShift(x0, shift), ry0 = CeilShift(y0, shift);
        const int64_t rx1 = CeilShift(x1, shift), ry1 = CeilShift(y1, shift);
        const uint32_t px = style.precinctX[r], py = style.precinctY[r];
        const uint64_t precincts = Times(Cells(rx0, rx1, px), Cells(ry0, ry1, py));
        // Each band is half the resolution in each direction, and so are its precincts; code-blocks
        // are no larger than the precincts that hold them.
        const uint32_t bands = r == 0 ? 1 : 3;
        const uint32_t bandShift = r == 0 ? shift : shift + 1;
        const uint32_t cbx = std::min<uint32_t>(style.xcb, r == 0 ? px : std::max<uint32_t>(px, 1) - 1);
        const uint32_t cby = std::min<uint32_t>(style.ycb, r == 0 ? py : std::max<uint32_t>(py, 1) - 1);
        uint64_t codeBlocks = 0;
        for (uint32_t b = 0; b < bands; ++b)
        {
            // Band 0 of a resolution above the lowest is the high-pass of x, 1 of y, 2 of both.
            const int64_t xOffset = r > 0 && b != 1 ? int64_t(1) << (bandShift - 1) : 0;
            const int64_t yOffset = r > 0 && b != 0 ? int64_t(1) << (bandShift - 1) : 0;
            codeBlocks = Plus(
                codeBlocks,
                Times(Cells(CeilShift(x0 - xOffset, bandShift), CeilShift(x1 - xOffset, bandShift), cbx),
                      Cells(CeilShift(y0 - yOffset, bandShift), CeilShift(y1 - yOffset, bandShift), cby)));
        }
        cost->codeBlocks = Plus(cost->codeBlocks, codeBlocks);
        cost->precincts = Plus(cost->precincts, precincts);
        cost->bytes = Plus(Plus(cost->bytes, kResolutionBytes), Plus(Times(precincts, bands * kPrecinctBytes),
                                                                     Times(codeBlocks, kCodeBlockBytes)));
    }
}
} // namespace

size_t Jpeg2000CodeStreamAt(const uint8_t* data, size_t size)
{
    static const uint8_t kJp2[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (size >= 2 && data[0] == 0xFF && data[1] == 0x4F)
        return 0;
    if (size < 12 || std::memcmp(data, kJp2, 12) != 0)
        return size;
    size_t at = 12;
    while (at + 8 <= size)
    {
        uint64_t length = BigEndian32(data + at);
        size_t head = 8;
        if (length == 1)
        {
            if (at + 16 > size)
                return size;
            length = uint64_t(BigEndian32(data + at + 8)) << 32 | BigEndian32(data + at + 12);
            head = 16;
        }
        else if (length == 0)
            length = size - at;
        if (std::memcmp(data + at + 4, "jp2c", 4) == 0)
            return at + head;
        if (length < head || length > size - at)
            return size;
        at += size_t(length);
    }
    return size;
}

std::string JudgeJpeg2000CodingStyle(const uint8_t* data, size_t size, uint64_t maxBytes)
{
    const size_t start = data ? Jpeg2000CodeStreamAt(data, size) : size;
    if (start >= size || size - start < 4)
        return {};
    const uint8_t* stream = data + start;
    const size_t length = size - start;
    if (BigEndian16(stream) != 0xFF4F || BigEndian16(stream + 2) != 0xFF51)
        return {};
    // The main header: its segments up to the first tile part.
    uint32_t right = 0, bottom = 0, left = 0, top = 0, tileWidth = 0, tileHeight = 0, tileLeft = 0,
             tileTop = 0;
    std::vector<std::pair<uint32_t, uint32_t>> steps; // each component's sampling
    SJ2kStyles main;
    size_t at = 2;
    while (at + 4 <= length && BigEndian16(stream + at) != 0xFF90)
    {
        const uint32_t marker = BigEndian16(stream + at), bytes = BigEndian16(stream + at + 2);
        // A header cut short or out of order is refused by the decoder before it makes room.
        if (bytes < 2 || bytes > length - at - 2)
            return {};
        const uint8_t* body = stream + at + 4;
        const size_t bodyBytes = bytes - 2;
        at += 2 + bytes;
        if (marker == 0xFF51)
        {
            if (bodyBytes < 36)
                return {};
            right = BigEndian32(body + 2), bottom = BigEndian32(body + 6);
            left = BigEndian32(body + 10), top = BigEndian32(body + 14);
            tileWidth = BigEndian32(body + 18), tileHeight = BigEndian32(body + 22);
            tileLeft = BigEndian32(body + 26), tileTop = BigEndian32(body + 30);
            const size_t components = BigEndian16(body + 34);
            if (bodyBytes < 36 + 3 * components)
                return {};
            for (size_t c = 0; c < components; ++c)
                steps.emplace_back(body[36 + 3 * c + 1], body[36 + 3 * c + 2]);
        }
        else if ((marker == 0xFF52 || marker == 0xFF53) &&
                 !ReadJ2kStyleSegment(marker, body, bodyBytes, uint32_t(steps.size()), &main))
            return {};
    }
    // A grid the format forbids is refused by the decoder itself.
    if (!main.coded || steps.empty() || right <= left || bottom <= top || tileWidth == 0 || tileHeight == 0 ||
        tileLeft > left || tileTop > top || uint64_t(tileLeft) + tileWidth <= left ||
        uint64_t(tileTop) + tileHeight <= top)
        return {};
    for (const auto& [dx, dy] : steps)
        if (dx == 0 || dy == 0)
            return {};
    const uint64_t across = (uint64_t(right) - tileLeft + tileWidth - 1) / tileWidth;
    const uint64_t down = (uint64_t(bottom) - tileTop + tileHeight - 1) / tileHeight;
    // Every component of every tile costs its lowest resolution at least: judged before walking them.
    if (Times(Times(across, down), Times(steps.size(), kResolutionBytes)) > maxBytes)
        return FormatShort(
            "its %llu x %llu tiles of %llu components would take the decoder over %llu MB to keep",
            static_cast<unsigned long long>(across), static_cast<unsigned long long>(down),
            static_cast<unsigned long long>(steps.size()), static_cast<unsigned long long>(maxBytes >> 20));
    const uint64_t tiles = across * down;
    // Each tile's first part may name coding styles of its own.
    std::map<uint32_t, SJ2kStyles> tileStyles;
    while (at + 12 <= length && BigEndian16(stream + at) == 0xFF90)
    {
        const uint32_t tile = BigEndian16(stream + at + 4);
        const uint64_t partBytes = BigEndian32(stream + at + 6);
        size_t segment = at + 12;
        while (segment + 4 <= length && BigEndian16(stream + segment) != 0xFF93)
        {
            const uint32_t marker = BigEndian16(stream + segment), bytes = BigEndian16(stream + segment + 2);
            if (bytes < 2 || bytes > length - segment - 2)
                return {};
            if ((marker == 0xFF52 || marker == 0xFF53) && tile < tiles)
            {
                const auto [own, made] = tileStyles.try_emplace(tile);
                if (made)
                    own->second.layers = main.layers;
                if (!ReadJ2kStyleSegment(marker, stream + segment + 4, bytes - 2, uint32_t(steps.size()),
                                         &own->second))
                    return {};
            }
            segment += 2 + bytes;
        }
        // The last part may run to the end of the stream.
        if (partBytes < 14 || partBytes > length - at)
            break;
        at += size_t(partBytes);
    }
    SJ2kCost cost;
    uint64_t packets = 0;
    for (uint64_t t = 0; t < tiles; ++t)
    {
        const auto own = tileStyles.find(uint32_t(t));
        const SJ2kStyles& styles = own != tileStyles.end() ? own->second : main;
        const int64_t p = int64_t(t % across), q = int64_t(t / across);
        const int64_t tx0 = std::max<int64_t>(tileLeft + p * tileWidth, left);
        const int64_t ty0 = std::max<int64_t>(tileTop + q * tileHeight, top);
        const int64_t tx1 = std::min<int64_t>(tileLeft + (p + 1) * tileWidth, right);
        const int64_t ty1 = std::min<int64_t>(tileTop + (q + 1) * tileHeight, bottom);
        for (uint32_t c = 0; c < steps.size(); ++c)
        {
            // A tile's own style for the component, else its own for all, else the main header's.
            const auto component = styles.components.find(c);
            const auto mainComponent = main.components.find(c);
            const SJ2kStyle& style = component != styles.components.end()           ? component->second
                                     : own != tileStyles.end() && own->second.coded ? styles.all
                                     : mainComponent != main.components.end()       ? mainComponent->second
                                                                                    : main.all;
            if (style.levels > kMaxJ2kLevels)
                return FormatShort("its coding style has %u wavelet levels (at most %u)", style.levels,
                                   kMaxJ2kLevels);
            const int64_t dx = steps[c].first, dy = steps[c].second;
            SJ2kCost part;
            AddJ2kTileComponent((tx0 + dx - 1) / dx, (ty0 + dy - 1) / dy, (tx1 + dx - 1) / dx,
                                (ty1 + dy - 1) / dy, style, &part);
            cost.codeBlocks = Plus(cost.codeBlocks, part.codeBlocks);
            cost.precincts = Plus(cost.precincts, part.precincts);
            cost.bytes = Plus(cost.bytes, part.bytes);
            packets = Plus(packets, Times(part.precincts, styles.layers));
            if (cost.bytes > maxBytes)
                return FormatShort(
                    "its code-blocks and precincts would take the decoder over %llu MB to keep "
                    "(%llu code-blocks and %llu precincts in the first %llu of %llu tiles)",
                    static_cast<unsigned long long>(maxBytes >> 20),
                    static_cast<unsigned long long>(cost.codeBlocks),
                    static_cast<unsigned long long>(cost.precincts), static_cast<unsigned long long>(t + 1),
                    static_cast<unsigned long long>(tiles));
            if (packets > kMaxJpeg2000Packets)
                return FormatShort("its %u layers make over %llu packets for the decoder to go through",
                                   styles.layers, static_cast<unsigned long long>(kMaxJpeg2000Packets));
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Whole pictures

std::string CheckPictureLayout(const uint8_t* data, size_t size, int32_t maxSide, SImageHeader* header)
{
    SImageHeader read;
    SImageHeader& h = header ? *header : read;
    const std::string problem = CheckPictureHeader(data, size, maxSide, &h);
    if (!problem.empty())
        return problem;
    const std::string format = h.format;
    if (format == "png")
        return CheckPngChunks(data, size);
    if (format == "bmp")
        return CheckBmpLayout(data, size);
    if (format == "gif")
        return CheckGifBlocks(data, size);
    if (format == "jpeg")
        return CheckJpegSegments(data, size);
    // A JPEG 2000 file is judged where it is decoded: its components first, then its coding style
    // (JudgeJpeg2000CodingStyle), each with the loader's own words.
    return {};
}

std::string CheckPictureFile(const char* path, int64_t maxBytes, int32_t maxSide)
{
    ZFileSystem* files = ZFileSystem::PeekInstance();
    std::unique_ptr<IFile> file(files && path ? files->Open(path, FILE_READ) : nullptr);
    if (!file || file->Open() != 0)
        return "the file is missing";
    const int64_t size = file->GetSize();
    if (size <= 0)
        return "the file is empty";
    if (size > maxBytes)
        return FormatShort("the file has %lld bytes (at most %lld)", static_cast<long long>(size),
                           static_cast<long long>(maxBytes));
    std::vector<uint8_t> head(size_t(std::min<int64_t>(size, int64_t(kHeadBytes))));
    const size_t got = file->Read(head.data(), head.size());
    file->Close();
    return CheckPictureHeader(head.data(), got, maxSide);
}
