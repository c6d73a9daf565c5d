#pragma once
// Picture headers: the width and height an image file claims, read from its first bytes without
// decoding it, so that a picture named by a game file can be judged before its pixels are asked
// for (a small file may claim a picture of gigabytes).
#include <cstddef>
#include <cstdint>
#include <string>

struct SImageHeader
{
    const char* format = ""; // "png", "jpeg", "bmp", "gif", "jpeg 2000"
    int32_t width = 0;
    int32_t height = 0;
};

enum class EImageHeader
{
    kRead,    // the header was read: format, width and height are set
    kUnknown, // no format of ours begins this way
    kBroken,  // a known format whose header is cut short or holds no size
};

// Reads the header of a PNG, JPEG, BMP, GIF or JPEG 2000 picture held in `data`.
EImageHeader ReadImageHeader(const uint8_t* data, size_t size, SImageHeader* header);

// The largest side of a picture the game shows from a file of its own.
inline constexpr int32_t kMaxPictureSide = 4096;

// Why a picture whose file begins with `data` cannot be handed to a decoder: of no format whose
// header we read, a header cut short, or a side of 0 or over `maxSide`. Empty when it can; the header
// read is left in `header` (when given) either way.
std::string CheckPictureHeader(const uint8_t* data, size_t size, int32_t maxSide = kMaxPictureSide,
                               SImageHeader* header = nullptr);

// Why a whole PNG file in `data` cannot be handed to the decoder: a chunk that claims more bytes than
// the file holds, or no end chunk. The decoder reads such a file's missing bytes from nowhere,
// without end. Empty when every chunk lies inside the file up to its end chunk.
std::string CheckPngChunks(const uint8_t* data, size_t size);

// Why a whole BMP file in `data` cannot be handed to the decoder: pixels said to start past the end
// of the file, or, uncompressed, rows that run past it. The decoder reads them wherever the file
// says, inside it or not. Empty when the pixels lie inside the file.
std::string CheckBmpLayout(const uint8_t* data, size_t size);

// Why the picture file at `path` (a mount name or a plain path) cannot be shown: missing, empty,
// over `maxBytes`, of no format that its header tells, or claiming a side of 0 or over `maxSide`.
// Empty when it can.
std::string CheckPictureFile(const char* path, int64_t maxBytes, int32_t maxSide = kMaxPictureSide);
