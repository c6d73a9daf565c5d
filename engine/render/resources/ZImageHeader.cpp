// Picture headers: PNG, JPEG, BMP, GIF and JPEG 2000 sizes read from the first bytes of a file.
#include "engine/render/resources/ZImageHeader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/ZUtil.h"
#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileSystem.h"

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

std::string CheckPngChunks(const uint8_t* data, size_t size)
{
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
        at += size_t(length) + 12;
        if (std::memcmp(type, "IEND", 4) == 0)
            return {};
    }
    return "it ends before its end chunk";
}

std::string CheckBmpLayout(const uint8_t* data, size_t size)
{
    if (size < 30)
        return "its bmp header is cut short";
    const uint64_t offset = LittleEndian32(data + 10);
    if (offset > size)
        return FormatShort("its pixels are said to start at byte %llu, past the end of the file",
                           static_cast<unsigned long long>(offset));
    const uint32_t infoSize = LittleEndian32(data + 14);
    uint64_t width = 0, height = 0, bits = 0, compression = 0;
    if (infoSize == 12)
    {
        width = LittleEndian16(data + 18);
        height = LittleEndian16(data + 20);
        bits = LittleEndian16(data + 24);
    }
    else
    {
        if (size < 34)
            return "its bmp header is cut short";
        width = uint64_t(std::llabs(int64_t(int32_t(LittleEndian32(data + 18)))));
        height = uint64_t(std::llabs(int64_t(int32_t(LittleEndian32(data + 22)))));
        bits = LittleEndian16(data + 28);
        compression = LittleEndian32(data + 30);
    }
    // Run-length rows have no fixed length; the plain ones (and those with bit fields) do.
    if (compression != 0 && compression != 3)
        return {};
    const uint64_t row = (width * bits + 31) / 32 * 4;
    if (offset + row * height > size)
        return FormatShort("its %llu rows of %llu bytes run past the end of the file",
                           static_cast<unsigned long long>(height), static_cast<unsigned long long>(row));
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
