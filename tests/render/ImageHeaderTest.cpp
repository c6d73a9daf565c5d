// Picture headers: the sizes PNG, JPEG, BMP and GIF files claim, read without decoding them, over
// pictures the real decoder wrote and over small hostile files whose headers claim huge pictures.
#include "engine/render/resources/ZImageHeader.h"

#include <gtest/gtest.h>

#include <IL/il.h>

#include <string>
#include <vector>

#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "tests/support/TestFiles.h"

namespace
{
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    return std::vector<uint8_t>(values.begin(), values.end());
}

// A PNG's signature and image header chunk claiming the size (the CRC is not read).
std::vector<uint8_t> PngClaiming(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out =
        Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(v >> shift));
    for (int v : {8, 6, 0, 0, 0, 0, 0, 0, 0})
        out.push_back(uint8_t(v));
    return out;
}

// A JPEG's start, an application segment of `padding` bytes and a frame segment claiming the size.
std::vector<uint8_t> JpegClaiming(uint16_t width, uint16_t height, size_t padding = 14)
{
    std::vector<uint8_t> out = Bytes({0xFF, 0xD8, 0xFF, 0xE0});
    out.push_back(uint8_t((padding + 2) >> 8));
    out.push_back(uint8_t(padding + 2));
    out.insert(out.end(), padding, 0);
    for (int v : {0xFF, 0xFF, 0xC0, 0, 17, 8, height >> 8, height & 0xff, width >> 8, width & 0xff, 3})
        out.push_back(uint8_t(v));
    out.insert(out.end(), 9, 0);
    return out;
}

// A JPEG 2000 code stream's start and size segment: the grid's far corner and the picture's offset.
std::vector<uint8_t> CodeStreamClaiming(uint32_t right, uint32_t bottom, uint32_t left = 0, uint32_t top = 0)
{
    std::vector<uint8_t> out = Bytes({0xFF, 0x4F, 0xFF, 0x51, 0, 47, 0, 0});
    for (uint32_t v : {right, bottom, left, top})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(v >> shift));
    out.insert(out.end(), 20, 0);
    return out;
}

// A JP2 file: the signature box, a file type box, then the code stream's box.
std::vector<uint8_t> Jp2Claiming(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> out = Bytes({0,   0,   0,   12,  'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0,
                                      0,   20,  'f', 't', 'y', 'p', 'j', 'p', '2',  ' ',  0,    0,    0, 0,
                                      'j', 'p', '2', ' ', 0,   0,   0,   0,   'j',  'p',  '2',  'c'});
    const std::vector<uint8_t> stream = CodeStreamClaiming(width, height);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

std::vector<uint8_t> BmpClaiming(int32_t width, int32_t height)
{
    std::vector<uint8_t> out = Bytes({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0});
    for (int32_t v : {width, height})
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(uint8_t(uint32_t(v) >> shift));
    out.insert(out.end(), 28, 0);
    return out;
}
} // namespace

TEST(ImageHeader, SizesAreReadFromTheHeadersAndCutOrEmptyOnesAreBroken)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> data;
        EImageHeader result;
        int32_t width, height;
    };
    std::vector<uint8_t> cutPng = PngClaiming(1200, 900);
    cutPng.resize(20);
    std::vector<uint8_t> scanFirst = Bytes({0xFF, 0xD8, 0xFF, 0xDA, 0, 2});
    std::vector<uint8_t> cutJp2 = Jp2Claiming(9, 9);
    cutJp2.resize(32);
    const Case cases[] = {
        {"png", PngClaiming(1200, 900), EImageHeader::kRead, 1200, 900},
        {"png of 100000 x 100000", PngClaiming(100000, 100000), EImageHeader::kRead, 100000, 100000},
        {"png beyond int32", PngClaiming(0xffffffffu, 4), EImageHeader::kRead, 0x7fffffff, 4},
        {"png of no width", PngClaiming(0, 900), EImageHeader::kBroken, 0, 900},
        {"png cut in its header", cutPng, EImageHeader::kBroken, 0, 0},
        {"jpeg", JpegClaiming(640, 480), EImageHeader::kRead, 640, 480},
        {"jpeg after 60000 bytes", JpegClaiming(65000, 65000, 60000), EImageHeader::kRead, 65000, 65000},
        {"jpeg scan before a frame", scanFirst, EImageHeader::kBroken, 0, 0},
        {"jpeg start only", Bytes({0xFF, 0xD8, 0xFF}), EImageHeader::kBroken, 0, 0},
        {"bmp", BmpClaiming(300, 200), EImageHeader::kRead, 300, 200},
        {"bmp top-down", BmpClaiming(300, -200), EImageHeader::kRead, 300, 200},
        {"bmp of negative width", BmpClaiming(-5, 200), EImageHeader::kBroken, 0, 0},
        {"gif", Bytes({'G', 'I', 'F', '8', '9', 'a', 0x20, 0x03, 0x58, 0x02}), EImageHeader::kRead, 800, 600},
        {"jpeg 2000 code stream", CodeStreamClaiming(700, 500, 100, 50), EImageHeader::kRead, 600, 450},
        {"jpeg 2000 code stream of no height", CodeStreamClaiming(700, 50, 100, 50), EImageHeader::kBroken, 0,
         0},
        {"jp2", Jp2Claiming(65500, 65500), EImageHeader::kRead, 65500, 65500},
        {"jp2 beyond int32", Jp2Claiming(0x80000000u, 9), EImageHeader::kRead, 0x7fffffff, 9},
        {"jp2 without its code stream", cutJp2, EImageHeader::kBroken, 0, 0},
        {"text", Bytes({'h', 'e', 'l', 'l', 'o'}), EImageHeader::kUnknown, 0, 0},
        {"nothing", {}, EImageHeader::kUnknown, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SImageHeader header;
        EXPECT_EQ(ReadImageHeader(c.data.data(), c.data.size(), &header), c.result);
        if (c.result == EImageHeader::kRead)
        {
            EXPECT_EQ(header.width, c.width);
            EXPECT_EQ(header.height, c.height);
        }
    }
}

// Pictures the real decoder writes read with their own size; a small file claiming a huge picture,
// a missing, empty or unknown one is refused with its reason.
TEST(ImageHeader, APictureFileIsJudgedByTheSizeItsHeaderClaims)
{
    qvtest::TempDir dir("qv_imghead");
    ilInit();
    ilEnable(IL_FILE_OVERWRITE);
    for (ILenum type : {IL_PNG, IL_JPG, IL_BMP})
    {
        std::vector<uint8_t> rgb(37 * 23 * 3, 90);
        ILuint image = 0;
        ilGenImages(1, &image);
        ilBindImage(image);
        ASSERT_TRUE(ilTexImage(37, 23, 1, 3, IL_RGB, IL_UNSIGNED_BYTE, rgb.data()));
        const std::string name = type == IL_PNG ? "real.png" : type == IL_JPG ? "real.jpg" : "real.bmp";
        ASSERT_TRUE(ilSave(type, (dir / name).c_str()));
        ilDeleteImages(1, &image);
        const std::string bytes = qvtest::ReadWholeFile(dir / name);
        SImageHeader header;
        ASSERT_EQ(ReadImageHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &header),
                  EImageHeader::kRead)
            << name;
        EXPECT_EQ(header.width, 37) << name;
        EXPECT_EQ(header.height, 23) << name;
    }

    auto write = [&](const char* name, const std::vector<uint8_t>& data)
    { ASSERT_TRUE(qvtest::WriteWholeFile(dir / name, std::string(data.begin(), data.end()))); };
    write("huge.png", PngClaiming(100000, 100000));
    write("wide.png", PngClaiming(5000, 10));
    write("edge.png", PngClaiming(4096, 4096));
    write("huge.jpg", JpegClaiming(65000, 65000));
    write("empty.png", {});
    write("notes.png", Bytes({'n', 'o', 't', 'e'}));
    ZMountTable table;
    table.AddMount("pics", dir.Path().c_str());
    ZFileSystem files(&table);
    struct Case
    {
        const char* path;
        const char* problem; // null: shown
    };
    const Case cases[] = {
        {"pics:real.png", nullptr},
        {"pics:real.jpg", nullptr},
        {"pics:edge.png", nullptr},
        {"pics:huge.png", "claims 100000 x 100000 pixels"},
        {"pics:wide.png", "claims 5000 x 10 pixels"},
        {"pics:huge.jpg", "claims 65000 x 65000 pixels"},
        {"pics:empty.png", "empty"},
        {"pics:notes.png", "not a picture"},
        {"pics:missing.png", "missing"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const std::string problem = CheckPictureFile(c.path, 1 << 20);
        if (!c.problem)
        {
            EXPECT_EQ(problem, "");
        }
        else
        {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
    EXPECT_NE(CheckPictureFile("pics:real.bmp", 16).find("bytes (at most 16)"), std::string::npos);
}
