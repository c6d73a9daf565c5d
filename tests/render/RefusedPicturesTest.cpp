// Pictures the loader refuses, each with one line naming it and why: JPEG 2000 files whose header
// declares what is not shown (components, depths, sampling) judged before the decoder makes room
// for a sample, and files whose decoder fails on what follows a sound header, with the decoder's
// own words. The JPEG 2000 pictures that are shown come out with their samples brought to 8 bits
// over the full range.
#include <gtest/gtest.h>

#include <IL/il.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "engine/render/resources/ZTextureLoader.h"
#include "tests/render/TextureFolderTest.h"
#include "tests/support/BrokenPictures.h"
#include "tests/support/RecordingRender.h"
#include "tests/support/TestFiles.h"

using qvtest::SJ2kComponent;

namespace
{
// The resident memory of this process, and its peak since the peak was last reset, in kilobytes.
long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    return -1;
}

// Starts the peak count again from what is resident now; false where the system cannot.
bool ResetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

class RefusedPictures : public qvtest::TextureFolderTest
{
protected:
    RefusedPictures() : TextureFolderTest("qv_refused") {}

    ZTexture* Load(const std::string& name, const std::string& bytes, std::string* log)
    {
        return LoadNow(name, bytes, log);
    }

    // A small JPEG and PNG written by DevIL, for the files broken after their header.
    std::string DevilFile(ILenum type, const char* name)
    {
        std::vector<uint8_t> rgb(16 * 16 * 3);
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = uint8_t(i * 7);
        ilInit();
        ILuint image = 0;
        ilGenImages(1, &image);
        ilBindImage(image);
        const bool made = ilTexImage(16, 16, 1, 3, IL_RGB, IL_UNSIGNED_BYTE, rgb.data()) &&
                          (ilEnable(IL_FILE_OVERWRITE), ilSave(type, (m_dir + "/" + name).c_str()));
        ilDeleteImages(1, &image);
        return made ? qvtest::ReadWholeFile(m_dir + "/" + name) : std::string();
    }
};

std::vector<SJ2kComponent> WithOne(size_t count, size_t which, SJ2kComponent odd)
{
    std::vector<SJ2kComponent> components = qvtest::J2kComponents(count);
    components[which] = odd;
    return components;
}
} // namespace

// Honest code streams of the largest picture shown, a few hundred bytes each, whose header declares
// what is not shown: each is refused with its line, under either name the game gives such a file,
// and the process grows by no more than a few megabytes on the way (the decoder would make room for
// every declared sample, 64 MB a component, before its own checks, and for every component of
// every tile as it reads the header).
TEST_F(RefusedPictures, JpegTwoThousandIsJudgedOnItsHeaderBeforeDecoding)
{
    SJ2kComponent deep, twice, wide, tall;
    deep.bits = 38;
    twice.bits = 17;
    wide.dx = 2;
    tall.dy = 4;
    SJ2kComponent grey16;
    grey16.bits = 16;
    struct Case
    {
        const char* name;
        std::vector<SJ2kComponent> components;
        const char* line;  // what the refusal says after the picture's name
        uint32_t tile = 0; // the side of its tiles; 0: one tile
    };
    const Case cases[] = {
        {"none", {}, "it has 0 components (3 or 4 are shown)"},
        {"one", qvtest::J2kComponents(1), "it has 1 components (3 or 4 are shown)"},
        {"two", qvtest::J2kComponents(2), "it has 2 components (3 or 4 are shown)"},
        {"five", qvtest::J2kComponents(5), "it has 5 components (3 or 4 are shown)"},
        {"many", qvtest::J2kComponents(300), "it has 300 components (3 or 4 are shown)"},
        {"deep", WithOne(3, 1, deep), "its component 1 has 38-bit samples (1 to 16 are shown)"},
        {"seventeen", WithOne(4, 3, twice), "its component 3 has 17-bit samples (1 to 16 are shown)"},
        {"wide", WithOne(3, 1, wide),
         "its component 1 has a sample every 2 x 1 pixels (one a pixel is shown)"},
        {"tall", WithOne(4, 3, tall),
         "its component 3 has a sample every 1 x 4 pixels (one a pixel is shown)"},
        {"mixed", WithOne(3, 2, grey16), "its colour components differ in depth (8, 8 and 16 bits)"},
        {"tiles", qvtest::J2kComponents(4), "it is cut into 4096 tiles of 64 x 64 (at most 1024 tiles)", 64},
    };
    std::printf("%-10s %-6s %s\n", "stream", "bytes", "line");
    for (const Case& c : cases)
    {
        const std::string bytes = qvtest::EmptyCodeStream(4096, 4096, c.components, 0, 0, c.tile);
        // A JPEG 2000 file goes to the same judge whether its name says so or another format's.
        for (const char* extension : {".j2k", ".png"})
        {
            const std::string name = std::string(c.name) + extension;
            ASSERT_TRUE(ResetPeakMemory());
            const long before = StatusKilobytes("VmRSS");
            std::string log;
            ZTexture* texture = Load(name, bytes, &log);
            const long peak = StatusKilobytes("VmHWM");
            EXPECT_FALSE(texture->IsLoaded()) << name;
            const std::string refused = "Picture \"tex:" + name + "\" is refused: " + c.line;
            EXPECT_NE(log.find(refused), std::string::npos) << name << ": " << log;
            EXPECT_LT(peak - before, 64 * 1024)
                << name << " grew from " << before << " kB to " << peak << " kB";
            if (std::strcmp(extension, ".j2k") == 0)
                std::printf("%-10s %-6zu %s", c.name, bytes.size(), log.c_str());
        }
    }
    EXPECT_FALSE(render.HasQueuedUploads());
}

// A picture placed away from its grid's corner is shown whole: its size is the grid's less the
// origin, and its last pixel is the last sample.
TEST_F(RefusedPictures, JpegTwoThousandAwayFromItsGridsCornerIsShownWhole)
{
    const auto sample = [](int k, int x, int y) { return k == 0 ? x * 20 : k == 1 ? y * 30 : 77; };
    const std::string placed = qvtest::EncodeJpeg2000(7, 5, qvtest::J2kComponents(3), sample, false, 3, 2);
    ASSERT_FALSE(placed.empty());
    std::string log;
    ZTexture* texture = Load("placed.j2k", placed, &log);
    ASSERT_TRUE(texture->IsLoaded()) << log;
    EXPECT_EQ(texture->GetImageWidth(), 7);
    EXPECT_EQ(texture->GetImageHeight(), 5);
    const uint8_t* p = texture->GetPixels();
    ASSERT_NE(p, nullptr);
    // The last pixel, red first whatever order the renderer asked for.
    const bool bgra = texture->GetPixelFormat() == kPixelBGRA;
    ASSERT_TRUE(bgra || texture->GetPixelFormat() == kPixelRGBA);
    const uint8_t* last = p + (4 * 7 + 6) * 4;
    const uint8_t corner[4] = {last[bgra ? 2 : 0], last[1], last[bgra ? 0 : 2], last[3]};
    const uint8_t expected[4] = {120, 120, 77, 255};
    EXPECT_EQ(std::memcmp(corner, expected, 4), 0)
        << int(corner[0]) << " " << int(corner[1]) << " " << int(corner[2]) << " " << int(corner[3]);
}

// Depths of 1 to 16 bits, signed or not, an alpha of its own depth: the lowest sample is 0, the
// highest 255, and those between are rounded to the nearest step; the colour order asked for is
// kept.
TEST_F(RefusedPictures, JpegTwoThousandSamplesOfEveryDepthShownSpanTheFullRange)
{
    struct Case
    {
        uint32_t bits;
        bool sgnd;
        uint32_t alphaBits; // 0: no alpha
    };
    const Case cases[] = {{1, false, 0},  {4, false, 0},  {8, false, 0}, {8, true, 0},
                          {12, false, 0}, {16, false, 1}, {16, true, 8}, {5, false, 16}};
    for (const Case& c : cases)
    {
        SJ2kComponent colour;
        colour.bits = c.bits;
        colour.sgnd = c.sgnd;
        std::vector<SJ2kComponent> components(3, colour);
        if (c.alphaBits)
        {
            SJ2kComponent alpha;
            alpha.bits = c.alphaBits;
            components.push_back(alpha);
        }
        // Along x: the lowest sample, one step above it, the middle, one below the top and the top.
        const int64_t top = (int64_t(1) << c.bits) - 1;
        const int64_t low = c.sgnd ? -(int64_t(1) << (c.bits - 1)) : 0;
        const int64_t values[5] = {0, std::min<int64_t>(1, top), top / 2, std::max<int64_t>(top - 1, 0), top};
        const auto sample = [&](int k, int x, int)
        {
            if (k == 3)
                return int64_t(x == 0 ? 0 : (int64_t(1) << c.alphaBits) - 1);
            return values[x] + low;
        };
        const std::string bytes = qvtest::EncodeJpeg2000(5, 2, components, sample, true);
        ASSERT_FALSE(bytes.empty()) << c.bits;
        const std::string name =
            "depth" + std::to_string(c.bits) + (c.sgnd ? "s" : "u") + std::to_string(c.alphaBits) + ".jp2";
        std::string log;
        ZTexture* texture = Load(name, bytes, &log);
        ASSERT_TRUE(texture->IsLoaded()) << name << ": " << log;
        ASSERT_TRUE(texture->GetPixelFormat() == kPixelBGRA || texture->GetPixelFormat() == kPixelRGBA)
            << name;
        EXPECT_EQ(texture->IsOpaque(), c.alphaBits == 0) << name;
        const uint8_t* p = texture->GetPixels();
        ASSERT_NE(p, nullptr);
        for (int x = 0; x < 5; ++x)
        {
            const int want = int((values[x] * 255 + top / 2) / top);
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_EQ(int(p[x * 4 + channel]), want) << name << " x " << x << " channel " << channel;
            EXPECT_EQ(int(p[x * 4 + 3]), c.alphaBits == 0 || x > 0 ? 255 : 0) << name << " alpha at " << x;
        }
    }
}

// Files whose header is sound and whose decoder fails on what follows: each is refused with a
// line naming it and what the decoder said, and the slot stays empty.
TEST_F(RefusedPictures, ADecoderFailureIsNamedWithTheDecodersOwnWords)
{
    const std::string png = DevilFile(IL_PNG, "source.png");
    const std::string jpeg = DevilFile(IL_JPG, "source.jpg");
    ASSERT_FALSE(png.empty());
    ASSERT_FALSE(jpeg.empty());
    const std::string cutJ2k = qvtest::EncodeJpeg2000(
        64, 64, qvtest::J2kComponents(3), [](int k, int x, int y) { return (x * 3 + y * 5 + k * 11) & 255; });
    ASSERT_FALSE(cutJ2k.empty());
    // A code stream without its coding style: a size segment that passes, then a header OpenJPEG
    // cannot read on.
    std::string noStyle = qvtest::EmptyCodeStream(8, 8, qvtest::J2kComponents(3));
    noStyle.erase(noStyle.find("\xFF\x52"), 14);
    struct Case
    {
        std::string name, bytes;
        const char* said; // the decoder's words the line carries; empty: any reason
    };
    const Case cases[] = {
        {"badzlib.png", qvtest::PngWithBrokenZlib(png), "DevIL: "},
        {"nopalette.png", qvtest::PngWithoutPalette(), ""},
        {"twelvebit.jpg", qvtest::JpegOfDepth(jpeg, 12), ""},
        {"halfjpeg.jpg", jpeg.substr(0, jpeg.size() / 2), ""},
        {"noimage.gif", qvtest::GifWithoutImage(), ""},
        {"halfj2k.j2k", cutJ2k.substr(0, cutJ2k.size() / 2), "OpenJPEG: "},
        {"nostyle.j2k", noStyle, "its header does not decode: OpenJPEG: "},
        {"pngnamed.jp2", png, "it is a png picture under a JPEG 2000 name"},
    };
    for (const Case& c : cases)
    {
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        std::string log;
        ZTexture* texture = Load(c.name, c.bytes, &log);
        EXPECT_FALSE(texture->IsLoaded()) << c.name;
        EXPECT_EQ(texture->GetPixels(), nullptr) << c.name;
        const std::string refused = "Picture \"tex:" + c.name + "\" is refused: ";
        const size_t at = log.find(refused);
        ASSERT_NE(at, std::string::npos) << c.name << ": " << log;
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find(c.said), std::string::npos) << line;
        std::printf("%s\n", line.c_str());
    }
    EXPECT_FALSE(render.HasQueuedUploads());
}
