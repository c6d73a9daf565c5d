#pragma once
// Picture headers: the width and height an image file claims, read from its first bytes without
// decoding it, so that a picture named by a game file can be judged before its pixels are asked
// for (a small file may claim a picture of gigabytes); and each format's blocks walked the same way,
// as its decoder trusts them to say where to read and write.
#include <cstddef>
#include <cstdint>
#include <string>

struct SImageHeader
{
    const char* format = ""; // "png", "jpeg", "bmp", "gif", "jpeg 2000"
    int32_t width = 0;
    int32_t height = 0;
    // The bits one pixel takes as the header declares it, uncompressed: its channels times their
    // depth (a 16-bit RGBA PNG 64, a 12-bit colour JPEG 36). 0 when the header does not tell.
    int32_t bitsPerPixel = 0;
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
// without end. Also a palette that its pixels cannot index (not whole entries, more entries than
// their bits reach, none for an indexed picture) and a transparency chunk of the wrong length; and
// more than 256 chunks besides the picture's own, more than 16 compressed ones (text, profiles) or
// over 1 MB in them, which the decoder inflates one by one before the pixels. Empty when every chunk
// lies inside the file up to its end chunk and agrees with the image header.
std::string CheckPngChunks(const uint8_t* data, size_t size);

// Why a whole BMP file in `data` cannot be handed to the decoder: pixels said to start past the end
// of the file, or, uncompressed, rows that run past it; a palette of more colours than the pixels'
// bits reach, or one running past the end; a pixel size or compression the format has not. The
// decoder reads them wherever the file says, inside it or not. Run-length pixels that leave any
// unwritten (ending early, a row ended early, a jump) or run past a row or the last row: the decoder
// shows unwritten pixels as the memory held. Empty when the pixels lie inside the file and the
// runs cover every one.
std::string CheckBmpLayout(const uint8_t* data, size_t size);

// Why a whole GIF file in `data` cannot be handed to the decoder: a block that runs past the end, no
// trailer, a second image (the decoder keeps each as a picture of the screen's size), a frame that is
// empty or lies (in part) outside the logical screen, a frame without a colour table, or an LZW code
// size outside 2..8 or beyond its colour table. The decoder writes each frame at the place and size
// its descriptor says, into a picture of the screen's size. The frame's LZW codes are walked too: a
// code naming a table entry not yet made or a colour past the table shows what the memory held, and
// so does a background colour past the table where the frame leaves pixels (outside it, or codes
// that end early) in that colour.
std::string CheckGifBlocks(const uint8_t* data, size_t size);

// Why a whole JPEG file in `data` cannot be handed to the decoder: a segment that runs past the end
// before the first scan, no frame or a second one, a frame of a kind or precision the decoder does
// not read, other than 1 or 3 components, sampling factors outside 1..4, a scan whose components
// are not the frame's, or more than 64 scans (the decoder passes over the whole picture for each).
std::string CheckJpegSegments(const uint8_t* data, size_t size);

// The most bytes a decoder may hold for one picture: every sample of the largest picture shown, four
// components, as 32-bit integers.
inline constexpr uint64_t kMaxDecodeBytes = uint64_t(kMaxPictureSide) * uint64_t(kMaxPictureSide) * 4 * 4;

// Why a whole JPEG 2000 file in `data` (a JP2 file or a bare code stream) cannot be handed to
// OpenJPEG, judged on the coding styles of its main header and of its tile parts' headers: more than
// `maxBytes` for what the decoder keeps for its code-blocks, precincts and resolutions (tiny ones
// over a large picture take gigabytes while the header is read), more packets (layers times
// precincts) than it can go through in a moment, or more than 32 wavelet levels. Empty when they
// pass, or when the stream is no JPEG 2000 or is cut short in its header (the decoder refuses it
// then, before it makes room).
std::string JudgeJpeg2000CodingStyle(const uint8_t* data, size_t size, uint64_t maxBytes = kMaxDecodeBytes);

// Where the code stream of a JPEG 2000 file begins: at its start (a bare code stream), or inside a
// JP2 file's code stream box; `size` when there is none.
size_t Jpeg2000CodeStreamAt(const uint8_t* data, size_t size);

// Why a whole picture file in `data` cannot be handed to the decoder its header names: the header
// judged as CheckPictureHeader does, then the inner layout of its format as the checks above judge
// it. A JPEG 2000 file is judged on its header only: its loader judges its components, then its
// coding style (JudgeJpeg2000CodingStyle). Empty when it can; the header read is left in `header`
// (when given) either way.
std::string CheckPictureLayout(const uint8_t* data, size_t size, int32_t maxSide = kMaxPictureSide,
                               SImageHeader* header = nullptr);

// Why the picture file at `path` (a mount name or a plain path) cannot be shown: missing, empty,
// over `maxBytes`, of no format that its header tells, or claiming a side of 0 or over `maxSide`.
// Empty when it can.
std::string CheckPictureFile(const char* path, int64_t maxBytes, int32_t maxSide = kMaxPictureSide);
