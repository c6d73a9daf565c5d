// The picture judges over files whose headers tell the truth but whose data after the header costs
// a decoder gigabytes, minutes or pixels it never writes: each refused with its reason before any
// decoder sees it. And sound pictures of each kind, written by the real encoders or as they write,
// handed on and read back by the real decoders as they were written.
#include <gtest/gtest.h>

#include <IL/il.h>

#include <string>
#include <vector>

#include "engine/render/resources/ZImageHeader.h"
#include "tests/support/BrokenPictures.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/TestFiles.h"

namespace
{
using Bytes = std::vector<uint8_t>;
using qvtest::broken::PngChunk;

Bytes Of(const std::string& bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

std::string Repeated(const std::string& bytes, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += bytes;
    return out;
}

// A GIF with its screen's background colour made `index`.
Bytes WithBackground(Bytes gif, uint8_t index)
{
    gif[11] = index;
    return gif;
}

// The 64 x 64 PNG of PngOfCompressedText with `chunks` before its image data.
Bytes PngWith(const std::string& chunks)
{
    Bytes png = qvtest::PngOfCompressedText(0, 0);
    const std::string text(png.begin(), png.end());
    png.insert(png.begin() + std::ptrdiff_t(text.find("IDAT") - 4), chunks.begin(), chunks.end());
    return png;
}

// A code stream of `side` x `side` in the coding style given, its code-blocks of 2^(`exponent` + 2).
Bytes Stream(uint32_t side, uint32_t levels, uint32_t exponent, uint32_t layers = 1,
             std::vector<uint8_t> precincts = {})
{
    qvtest::SJ2kCodingStyle style;
    style.levels = levels;
    style.xcb = style.ycb = exponent;
    style.layers = layers;
    style.precincts = std::move(precincts);
    return qvtest::CodeStreamOfCodingStyle(side, style);
}

// `stream` with `segment` put after the size segment (in the main header) or after the start of
// its tile part, that part's length made good.
Bytes WithSegment(Bytes stream, const std::string& segment, bool inTilePart)
{
    const std::string text(stream.begin(), stream.end());
    const size_t part = text.find(std::string("\xFF\x90", 2));
    const size_t at = inTilePart ? part + 12 : text.find(std::string("\xFF\x52", 2));
    stream.insert(stream.begin() + std::ptrdiff_t(at), segment.begin(), segment.end());
    if (inTilePart)
    {
        const uint32_t length = uint32_t(stream[part + 6]) << 24 | uint32_t(stream[part + 7]) << 16 |
                                uint32_t(stream[part + 8]) << 8 | stream[part + 9];
        const uint32_t longer = length + uint32_t(segment.size());
        for (int i = 0; i < 4; ++i)
            stream[part + 6 + size_t(i)] = uint8_t(longer >> (24 - 8 * i));
    }
    return stream;
}

// A coding style segment of no wavelet levels and code-blocks of 2^(`exponent` + 2), and one for
// component `component` alone.
std::string CodingStyle(uint32_t exponent)
{
    return std::string("\xFF\x52\x00\x0C\x00\x00\x00\x01\x00\x00", 10) + char(exponent) + char(exponent) +
           std::string("\x00\x01", 2);
}

std::string ComponentStyle(uint32_t component, uint32_t exponent)
{
    return std::string("\xFF\x53\x00\x09", 4) + char(component) + std::string("\x00\x00", 2) +
           char(exponent) + char(exponent) + std::string("\x00\x01", 2);
}

// The palette indices of a `width` x `height` picture, top row first, in 16 colours with no pattern
// a short table covers.
std::vector<uint8_t> Indices(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> pixels(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = uint8_t((x * 7 + y * 13 + (x * y) % 5 + (x >> 3)) % 16);
    return pixels;
}

// The picture DevIL makes of `bytes` read as `type`, as RGB rows, top row first; empty when it
// refuses.
std::vector<uint8_t> DecodedByDevil(const Bytes& bytes, ILenum type, int* width, int* height)
{
    ilInit();
    ilEnable(IL_ORIGIN_SET);
    ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    std::vector<uint8_t> rgb;
    if (ilLoadL(type, bytes.data(), ILuint(bytes.size())) && ilConvertImage(IL_RGB, IL_UNSIGNED_BYTE))
    {
        *width = ilGetInteger(IL_IMAGE_WIDTH);
        *height = ilGetInteger(IL_IMAGE_HEIGHT);
        const ILubyte* data = ilGetData();
        rgb.assign(data, data + size_t(*width) * size_t(*height) * 3);
    }
    ilDeleteImages(1, &image);
    return rgb;
}
} // namespace

// Every hostile file is refused by name before a decoder sees it, and the sound file of its kind
// beside it is not. JPEG 2000 files are judged on their coding style, which the loader asks for
// once their components have passed.
TEST(ImageHeaderHostile, DataThatCostsTheDecoderMoreThanThePictureIsRefusedWithItsReason)
{
    const std::string progressive =
        qvtest::ReadWholeFile(std::string(QV_FIXTURES) + "/render/progressive.jpg");
    ASSERT_FALSE(progressive.empty());
    const std::string tiny = CodingStyle(0);
    std::string iText = std::string("Title\0\1\0en\0Title\0", 16) + qvtest::hostile::Deflated("the sea");
    const std::string rle8Absolute = std::string("\x00\x05\x01\x02\x03\x04\x05\x00\x0B\x06\x00\x00", 12);
    const std::string rle4Odd = std::string("\x00\x04\x12\x34\x0B\x56\x00\x00", 8);
    struct Case
    {
        const char* what;
        Bytes bytes;
        const char* problem; // null: handed to the decoder
        bool jpeg2000 = false;
    };
    const Case cases[] = {
        {"gif of 20 frames on a screen of 4,096", qvtest::GifOfManyFrames(),
         "its gif holds more than one image"},
        {"gif code past the next entry", qvtest::GifOfCodePastNext(),
         "its gif frame 1 names LZW entry 7 when the next one to be made is 6"},
        {"gif table entry right after a clear code", qvtest::GifOfCodes(4, 4, 2, 2, {4, 6, 5}),
         "names LZW entry 6 when the next one to be made is 6"},
        {"gif colours past its table", qvtest::GifOfColoursPastTable(),
         "its gif frame 1 names colour 2 of a table of 2"},
        {"gif codes ending early in a background past its table",
         WithBackground(qvtest::GifOfCodes(4, 4, 2, 2, {4, 1, 2, 3, 5}), 7),
         "its gif frame 1's codes give 3 of its 16 pixels, the rest in background colour 7 of a table of 4"},
        {"gif frame leaving its screen in a background past its table",
         WithBackground(Of(qvtest::GifWithFrames(16, 16, {{4, 4, 8, 8}})), 16),
         "its gif frame 1 of 8 x 8 leaves its screen of 16 x 16 in background colour 16 of a table of 16"},
        {"gif codes ending early", WithBackground(qvtest::GifOfCodes(4, 4, 2, 2, {4, 1, 2, 3, 5}), 3),
         nullptr},
        {"gif frame inside its screen", WithBackground(Of(qvtest::GifWithFrames(16, 16, {{4, 4, 8, 8}})), 15),
         nullptr},
        {"gif of repeated strings", qvtest::GifOfCodes(4, 4, 2, 2, {4, 0, 6, 7, 8, 9, 0, 5}), nullptr},
        {"gif as an encoder codes it", qvtest::GifOfPixels(64, 64, 4, Indices(64, 64)), nullptr},
        {"gif whose table fills and is cleared", qvtest::GifOfPixels(256, 256, 4, Indices(256, 256)),
         nullptr},
        {"gif of 2 colours", qvtest::GifOfPixels(5, 3, 1, std::vector<uint8_t>(15, 1)), nullptr},

        {"jpeg of 50,000 empty scans", qvtest::JpegOfEmptyScans(50000), "its jpeg holds more than 64 scans"},
        {"jpeg of 65 scans", qvtest::JpegOfEmptyScans(64), "its jpeg holds more than 64 scans"},
        {"jpeg of 64 scans", qvtest::JpegOfEmptyScans(63), nullptr},
        {"jpeg of libjpeg's progression", Of(progressive), nullptr},

        {"png of 1,000 compressed texts of 8 MB", qvtest::PngOfCompressedText(1000, 8000000),
         "its png holds more than 16 compressed text or profile chunks"},
        {"png of 17 compressed international texts", PngWith(Repeated(PngChunk("iTXt", iText), 17)),
         "its png holds more than 16 compressed text or profile chunks"},
        {"png of a profile of 2 MB",
         PngWith(PngChunk("iCCP", std::string("sea\0\0", 5) + std::string(2 << 20, 'x'))),
         "its compressed text and profile chunks hold more than 1048576 bytes"},
        {"png of 257 texts", qvtest::PngOfCompressedText(0, 0, 257),
         "its png holds more than 256 chunks besides its picture"},
        {"png of 16 compressed and 3 plain texts", qvtest::PngOfCompressedText(16, 100000, 3), nullptr},
        {"png of 256 texts, international ones uncompressed",
         PngWith(Repeated(PngChunk("iTXt", std::string("Title\0\0\0en\0Title\0sea", 19)), 100) +
                 Repeated(PngChunk("tEXt", std::string("Title\0sea", 9)), 156)),
         nullptr},

        {"bmp run lengths ending with the file", qvtest::BmpOfRle8EndingEarly(),
         "its run-length pixels end with the file at pixel 0 of row 5 of 16 x 16"},
        {"bmp run lengths jumping", qvtest::BmpOfRle8Jump(),
         "its run-length pixels jump 3 right and 2 rows on at pixel 0 of row 1"},
        {"bmp run lengths ending the picture early",
         qvtest::BmpOfRunLengths(16, 16, 8, qvtest::Rle8Rows(16, 5)),
         "its run-length pixels end at pixel 0 of row 5 of 16 x 16"},
        {"bmp row ended early", qvtest::BmpOfRunLengths(16, 2, 8, std::string("\x08\x01\x00\x00", 4)),
         "its run-length pixels end a row at pixel 8 of row 0"},
        {"bmp run past its row", qvtest::BmpOfRunLengths(16, 2, 8, "\x11\x01"),
         "its run-length pixels run past the end of the row at pixel 17 of row 0"},
        {"bmp runs past the last row", qvtest::BmpOfRunLengths(16, 16, 8, qvtest::Rle8Rows(16, 17)),
         "its run-length pixels run past the last row at pixel 0 of row 16"},
        {"bmp literal pixels cut by the file",
         qvtest::BmpOfRunLengths(16, 1, 8, std::string("\x00\x10\x01\x02", 4)),
         "its run-length pixels end with the file at pixel 0 of row 0"},
        {"bmp run lengths", qvtest::BmpOfRunLengths(16, 16, 8, qvtest::Rle8Rows(16, 16)), nullptr},
        {"bmp run lengths of 300 pixels a row", qvtest::BmpOfRunLengths(300, 4, 8, qvtest::Rle8Rows(300, 4)),
         nullptr},
        {"bmp run lengths, the last row without its end",
         qvtest::BmpOfRunLengths(16, 3, 8,
                                 qvtest::Rle8Rows(16, 2, false) + std::string("\x10\x02\x00\x01", 4)),
         nullptr},
        {"bmp literal runs and a jump of nothing",
         qvtest::BmpOfRunLengths(16, 2, 8, rle8Absolute + std::string("\x00\x02\x00\x00", 4) + rle8Absolute),
         nullptr},
        {"bmp 4-bit run lengths of an odd width",
         qvtest::BmpOfRunLengths(15, 2, 4, rle4Odd + rle4Odd + "\x00\x01"), nullptr},

        {"j2k of 4 x 4 code-blocks", qvtest::CodeStreamOfTinyCodeBlocks(),
         "its code-blocks and precincts would take the decoder over 256 MB to keep", true},
        {"j2k of 2 x 2 precincts", qvtest::CodeStreamOfTinyPrecincts(),
         "its code-blocks and precincts would take the decoder over 256 MB to keep", true},
        {"j2k of 8 x 8 code-blocks and 5 levels", Stream(4096, 5, 1),
         "its code-blocks and precincts would take the decoder over 256 MB", true},
        {"j2k of 16 x 16 code-blocks and 5 levels", Stream(4096, 5, 2), nullptr, true},
        {"j2k as OpenJPEG codes it by default", Stream(4096, 5, 4), nullptr, true},
        {"j2k of 65,535 layers of 16 x 16 precincts", Stream(1024, 0, 4, 65535, {0x44}),
         "its 65535 layers make over 4194304 packets", true},
        {"j2k of 20 layers of 256 x 256 precincts", Stream(4096, 5, 4, 20, std::vector<uint8_t>(6, 0x88)),
         nullptr, true},
        {"j2k of 2^32 precincts of one sample a side", Stream(0xFFFFFFFFu, 0, 4, 1, {0x00}),
         "would take the decoder over 256 MB", true},
        {"j2k of 33 levels", Stream(4096, 33, 4), "its coding style has 33 wavelet levels (at most 32)",
         true},
        {"j2k of tiny code-blocks in its tile part", WithSegment(Stream(4096, 0, 4), tiny, true),
         "would take the decoder over 256 MB", true},
        {"j2k of tiny code-blocks but in its tile part",
         WithSegment(Stream(4096, 0, 0), CodingStyle(4), true), nullptr, true},
        {"j2k of tiny code-blocks in one component",
         WithSegment(Stream(4096, 0, 4), ComponentStyle(1, 0), false), "would take the decoder over 256 MB",
         true},
        {"j2k of 4,096 tiles", Of(qvtest::EmptyCodeStream(4096, 4096, qvtest::J2kComponents(4), 0, 0, 64)),
         nullptr, true},
        {"jp2 of a palette", qvtest::Jp2OfPalette(3), nullptr, true},
        {"jp2 OpenJPEG wrote",
         Of(qvtest::EncodeJpeg2000(
             64, 48, qvtest::J2kComponents(3),
             [](int k, int x, int y) { return (x * 3 + y * 5 + k * 40) % 256; }, true)),
         nullptr, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty());
        const std::string problem = c.jpeg2000 ? JudgeJpeg2000CodingStyle(c.bytes.data(), c.bytes.size())
                                               : CheckPictureLayout(c.bytes.data(), c.bytes.size());
        if (!c.problem)
        {
            EXPECT_EQ(problem, "");
        }
        else
        {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

// The walks model the decoders: a GIF coded as an encoder codes it, its table filled and cleared,
// and run-length rows come back from DevIL pixel for pixel; a progressive JPEG and a PNG with text
// come back whole.
TEST(ImageHeaderHostile, SoundPicturesThatPassAreDecodedAsTheyWereWritten)
{
    const std::vector<uint8_t> indices = Indices(256, 256);
    int width = 0, height = 0;
    const std::vector<uint8_t> gif =
        DecodedByDevil(qvtest::GifOfPixels(256, 256, 4, indices), IL_GIF, &width, &height);
    ASSERT_EQ(gif.size(), size_t(256 * 256 * 3));
    int wrong = 0;
    for (size_t i = 0; i < indices.size(); ++i)
    {
        const uint8_t colour[3] = {uint8_t(indices[i] * 40), uint8_t(255 - indices[i] * 40),
                                   uint8_t(indices[i] * 20)};
        wrong += gif[3 * i] != colour[0] || gif[3 * i + 1] != colour[1] || gif[3 * i + 2] != colour[2];
    }
    EXPECT_EQ(wrong, 0) << "pixels DevIL decoded otherwise than they were coded";

    // Row y from the bottom is all index y, whose palette entry is bytes 4 y to 4 y + 3 (blue, green,
    // red and nothing), byte i of the palette being 7 i.
    const std::vector<uint8_t> bmp =
        DecodedByDevil(qvtest::BmpOfRunLengths(300, 5, 8, qvtest::Rle8Rows(300, 5)), IL_BMP, &width, &height);
    ASSERT_EQ(bmp.size(), size_t(300 * 5 * 3));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 300; x += 37)
            EXPECT_EQ(bmp[3 * (size_t(y) * 300 + size_t(x))], uint8_t((4 * (4 - y) + 2) * 7))
                << x << ", " << y;

    const std::string progressive =
        qvtest::ReadWholeFile(std::string(QV_FIXTURES) + "/render/progressive.jpg");
    EXPECT_FALSE(DecodedByDevil(Of(progressive), IL_JPG, &width, &height).empty());
    EXPECT_EQ(width, 96);
    EXPECT_EQ(height, 64);

    // Row y of the PNG is grey 4 y.
    const std::vector<uint8_t> png =
        DecodedByDevil(qvtest::PngOfCompressedText(16, 100000, 3), IL_PNG, &width, &height);
    ASSERT_EQ(png.size(), size_t(64 * 64 * 3));
    for (int y = 0; y < 64; y += 9)
        EXPECT_EQ(png[3 * size_t(y) * 64 + 5], uint8_t(y * 4)) << y;
}
