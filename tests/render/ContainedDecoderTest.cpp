// A picture decoder that crashes, swells or never answers costs that one picture: its line names
// it and why, and the pictures after it still load, through the real loader and decoder child.
// JPEG 2000 files whose palette changes the components the size segment declared are decoded
// without it, and shown or refused whole.
#include <gtest/gtest.h>

#include <IL/il.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "engine/platform/ZSandbox.h"
#include "engine/render/resources/ZTextureLoader.h"
#include "tests/render/TextureFolderTest.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/RecordingRender.h"
#include "tests/support/TestFiles.h"

namespace
{
class ContainedDecoder : public qvtest::TextureFolderTest
{
protected:
    ContainedDecoder() : TextureFolderTest("qv_contained") {}

    ZTexture* Load(const std::string& name, const std::vector<uint8_t>& bytes, std::string* log)
    {
        return LoadNow(name, std::string(bytes.begin(), bytes.end()), log);
    }

    // A 16 x 16 PNG written by DevIL whose pixel (x, y) is (x * 16, 200, 77, 255).
    std::vector<uint8_t> Gradient(const std::string& name)
    {
        std::vector<uint8_t> rgba(16 * 16 * 4);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                uint8_t* p = &rgba[size_t(y * 16 + x) * 4];
                p[0] = uint8_t(x * 16), p[1] = 200, p[2] = 77, p[3] = 255;
            }
        ilInit();
        ILuint image = 0;
        ilGenImages(1, &image);
        ilBindImage(image);
        const std::string path = m_dir + "/made_" + name;
        const bool made = ilTexImage(16, 16, 1, 4, IL_RGBA, IL_UNSIGNED_BYTE, rgba.data()) &&
                          (ilEnable(IL_FILE_OVERWRITE), ilSave(IL_PNG, path.c_str()));
        ilDeleteImages(1, &image);
        const std::string bytes = made ? qvtest::ReadWholeFile(path) : std::string();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    // The pixel (x, y) of a loaded picture, as R, G, B.
    static std::vector<int> Rgb(const ZTexture* texture, int x, int y)
    {
        const uint8_t* p =
            texture->GetPixels() + (size_t(y) * size_t(texture->GetTextureWidth()) + size_t(x)) * 4;
        if (texture->GetPixelFormat() == kPixelBGRA)
            return {p[2], p[1], p[0]};
        return {p[0], p[1], p[2]};
    }

    // The lines of `log` that speak of pictures.
    static std::string PictureLines(const std::string& log)
    {
        std::string lines;
        for (size_t at = log.find("Picture \""); at != std::string::npos; at = log.find("Picture \"", at + 1))
            lines += log.substr(at, log.find('\n', at) - at + 1);
        return lines;
    }
};
} // namespace

// Each way a decoder library can fail the game, caught in the child: the picture is refused with
// the one line saying how, within the decoder's limit, and the next picture loads whole.
TEST_F(ContainedDecoder, ADecoderThatCrashesSwellsOrSpinsCostsOnePicture)
{
    const SSandboxLimits limits = sandbox::ForThisBuild(SSandboxLimits{
        kPictureDecodeMemory, kPictureDecodeMilliseconds, kPictureDecodeProcessorMilliseconds});
    struct Case
    {
        ESandboxFault fault;
        std::string line;
    };
    const Case cases[] = {
        {ESandboxFault::Crash, "the decoder crashed (signal 11)"},
        {ESandboxFault::Hog,
         "the decoder used more than " + std::to_string(limits.memoryBytes >> 20) + " MB"},
        {ESandboxFault::Spin, "the decoder took more than "}, // and " of processor time"
    };
    int round = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        const std::string bad = "bad" + std::to_string(round) + ".png";
        const std::string good = "good" + std::to_string(round++) + ".png";
        std::string log;
        sandbox::FailNextJob(ESandboxLane::Pictures, c.fault);
        const auto started = std::chrono::steady_clock::now();
        ZTexture* refused = Load(bad, Gradient(bad), &log);
        const auto took = std::chrono::steady_clock::now() - started;
        const std::string lines = PictureLines(log);
        std::string line = c.line;
#ifdef __SANITIZE_THREAD__
        // Under ThreadSanitizer the memory limit is five times the picture's, and on a busy
        // machine the worker's processor time can pass its own limit first while the kernel gives
        // it that much memory: either limit ends it, and the line names the one that did.
        if (c.fault == ESandboxFault::Hog && lines.find("of processor time") != std::string::npos)
            line = "the decoder took more than ";
#endif
        EXPECT_EQ(lines.rfind("Picture \"tex:" + bad + "\" is refused: " + line, 0), 0u) << log;
        EXPECT_EQ(lines.find('\n'), lines.size() - 1) << "one line: " << log;
        if (c.fault == ESandboxFault::Spin)
        {
            EXPECT_NE(lines.find(" s of processor time\n"), std::string::npos) << log;
        }
        ASSERT_NE(refused, nullptr);
        EXPECT_EQ(refused->GetPixels(), nullptr);
        // Only a hang is told from a slow run: the limit and a wide margin.
        EXPECT_LT(took, std::chrono::milliseconds(limits.milliseconds) + std::chrono::seconds(20));

        ZTexture* next = Load(good, Gradient(good), &log);
        EXPECT_EQ(PictureLines(log), "");
        ASSERT_NE(next, nullptr);
        ASSERT_NE(next->GetPixels(), nullptr);
        EXPECT_EQ(next->GetImageWidth(), 16);
        EXPECT_EQ(Rgb(next, 3, 5), (std::vector<int>{48, 200, 77}));
        EXPECT_EQ(Rgb(next, 15, 15), (std::vector<int>{240, 200, 77}));
    }
}

// JP2 files whose palette and component mapping turn the declared components into 1, 2, 8 or 255
// components, or into 64-bit ones: the samples are taken as the code stream declares them, and
// what is not shown is refused by its line, never a crash of the game or of its decoder.
TEST_F(ContainedDecoder, AJpegTwoThousandPaletteDoesNotChangeWhatWasJudged)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> file;
    };
    const Case cases[] = {
        {"one.jp2", qvtest::Jp2OfPalette(1)},
        {"two.jp2", qvtest::Jp2OfPalette(2)},
        {"eight.jp2", qvtest::Jp2OfPalette(8)},
        {"many.jp2", qvtest::Jp2OfPalette(255)},
        {"deep.jp2", qvtest::Jp2OfPalette(3, 64)},
        // Three components declared, the palette making them one, two, eight or 255, or 64-bit.
        {"one3.jp2", qvtest::Jp2OfPalette(1, 8, 2, 16, 3)},
        {"two3.jp2", qvtest::Jp2OfPalette(2, 8, 2, 16, 3)},
        {"eight3.jp2", qvtest::Jp2OfPalette(8, 8, 2, 16, 3)},
        {"many3.jp2", qvtest::Jp2OfPalette(255, 8, 2, 16, 3)},
        {"deep3.jp2", qvtest::Jp2OfPalette(3, 64, 2, 16, 3)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string log;
        ZTexture* texture = Load(c.name, c.file, &log);
        ASSERT_NE(texture, nullptr);
        // Where the code stream declares three components, they are what is shown.
        if (std::string(c.name).find('3') != std::string::npos)
        {
            EXPECT_NE(texture->GetPixels(), nullptr) << log;
        }
        if (texture->GetPixels())
        {
            EXPECT_EQ(PictureLines(log), "");
            EXPECT_EQ(texture->GetImageWidth(), 16);
        }
        else
        {
            EXPECT_EQ(PictureLines(log).rfind(std::string("Picture \"tex:") + c.name + "\" is refused: ", 0),
                      0u)
                << log;
            EXPECT_EQ(log.find("the decoder crashed"), std::string::npos) << log;
        }
        // The same file decoded here, in this process, as the fuzzers do: no crash either.
        SDecodedPicture picture;
        const std::string why = DecodePictureHere(EPictureDecoder::OpenJpeg, c.file.data(), c.file.size(),
                                                  kPixelBGRA, false, &picture);
        EXPECT_EQ(why.empty(), picture.pixels != nullptr);
        std::free(picture.pixels);
    }
}
