// Picture headers: PNG, JPEG, BMP, GIF and JPEG 2000 sizes read from the first bytes of a file, and
// the walks of PNG, BMP, GIF and JPEG blocks that their decoders trust.

// Sections:
//   Headers
//   PNG
//   BMP
//   GIF
//   JPEG
//   Whole pictures
#include "engine/render/resources/ZImageHeader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
            return Sized(header, "bmp", LittleEndian16(data + 18), LittleEndian16(data + 20));
        }
        if (size < 26)
            return EImageHeader::kBroken;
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

std::string CheckPngChunks(const uint8_t* data, size_t size)
{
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
    if (compression != 0 && compression != 3)
        return {};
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
} // namespace

std::string CheckGifBlocks(const uint8_t* data, size_t size)
{
    if (size < 13)
        return "its gif screen descriptor is cut short";
    const uint32_t screenWidth = LittleEndian16(data + 6), screenHeight = LittleEndian16(data + 8);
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
        if (!SkipGifSubBlocks(data, size, &at))
            return FormatShort("its gif frame %d's image data runs past the end of the file", frames);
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
            ++at;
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
            ++scans;
        }
    }
    if (!frame)
        return "its jpeg holds no frame";
    if (scans == 0)
        return "it ends before its jpeg scan";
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
    // A JPEG 2000 code stream is judged by its own decoder, segment by segment.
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
