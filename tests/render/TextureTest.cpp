/*
 * Checks pictures from file to device: decoding by DevIL or OpenJPEG, padding, alpha, upload, and
 * the refusal of files whose claims or sizes go past the limits. A test writes its pictures into
 * the folder mounted as "tex:", loads them, and waits until the loader thread is done and the
 * manager has finished the results. Upload is a later step that happens when the recording
 * renderer's queue is flushed, and the texture's flags decide which pixels stay in memory
 * afterwards. Further tests cover frames of animated textures, saving to and reading from scene
 * properties, and the budget for decoded bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <IL/il.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "engine/fs/ZZipArchive.h"
#include "engine/render/resources/ZAnimTexture.h"
#include "engine/render/resources/ZTextureAtlas.h"
#include "engine/render/resources/ZTextureLoader.h"
#include "tests/render/TextureFolderTest.h"
#include "tests/support/BrokenPictures.h"
#include "tests/support/LyingPictures.h"
#include "tests/support/RecordingRender.h"
#include "tests/support/TestFiles.h"

using test::RecordingRender;

namespace
{
// w x h RGBA pixels: (x * 10, y * 20, 200, alpha) with alpha falling along x.
std::vector<uint8_t> Pattern(int w, int h, bool withAlpha)
{
    // Widened before multiplying, so the size is not worked out in int.
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            uint8_t* p = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // The colour bytes wrap for larger pictures: at x = 26 the red value 260 is stored as
            // 4. That does no harm, as tests compare against this same buffer.
            p[0] = uint8_t(x * 10), p[1] = uint8_t(y * 20), p[2] = 200;
            // Alpha at column 2 is 251, a value the picking tests look for. It stays above zero up
            // to column 127; the 256 pixel wide sheet is made without alpha.
            p[3] = withAlpha ? uint8_t(255 - x * 2) : 255;
        }
    }
    return pixels;
}

// A lossless JPEG 2000 file of three 8-bit components.
bool WriteJp2(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba)
{
    // The encoder asks for one component of one pixel at a time. With three components the alpha
    // byte of the source is left out.
    const std::string bytes = qvtest::EncodeJpeg2000(
        uint32_t(w), uint32_t(h), qvtest::J2kComponents(3),
        [&](int c, int x, int y) { return rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)]; }, true);
    std::ofstream file(path, std::ios::binary);
    // An empty result from the encoder ends the check here, so no empty file passes for a written
    // one.
    return !bytes.empty() && file.write(bytes.data(), std::streamsize(bytes.size())).good();
}

// Adds helpers for pictures already on disk. Its LoadNow hides the base class's function of that
// name, which takes the picture's bytes and a log.
class TextureTest : public qvtest::TextureFolderTest
{
protected:
    TextureTest() : TextureFolderTest("qv_tex") {}

    // Turns the loader's thread into a plain call: wait for the pending loads, then let the
    // manager finish them on this thread. The order matters, since a load that is still running
    // could not be finished. The texture comes back even if its file was refused, so callers check
    // IsLoaded.
    ZTexture* LoadNow(const char* name, uint16_t flags = 0)
    {
        ZTexture* texture = ZTexture::FindOrLoad(name, flags, kTextureLoadNow);
        manager->WaitForPendingLoads();
        manager->ProcessFinished();
        return texture;
    }

    // The assertions leave just this helper when they fail; the calling test goes on and fails at
    // its load.
    void SavePng(const char* file, int w, int h, const std::vector<uint8_t>& rgba)
    {
        ZTextureLoaderDevil devil;
        ASSERT_EQ(devil.Init(), 0);
        ASSERT_TRUE(devil.Save((m_dir + "/" + file).c_str(), kPixelRGBA, rgba.data(), w, h));
    }
};
} // namespace

TEST_F(TextureTest, DevilDecodesAPngWithAlphaAndPadsToPowersOfTwo)
{
    const std::vector<uint8_t> pixels = Pattern(100, 60, true);
    SavePng("image.png", 100, 60, pixels);
    // Asks for sides that are powers of two: 100 becomes 128 and 60 becomes 64.
    manager->SetDecoderOption(true);
    ZTexture* texture = LoadNow("tex:image.png", kTextureKeepPixels);
    ASSERT_TRUE(texture->IsLoaded());
    EXPECT_EQ(texture->GetImageWidth(), 100);
    EXPECT_EQ(texture->GetImageHeight(), 60);
    EXPECT_EQ(texture->GetTextureWidth(), 128);
    EXPECT_EQ(texture->GetTextureHeight(), 64);
    EXPECT_EQ(texture->GetPixelFormat(), kPixelRGBA);
    EXPECT_FALSE(texture->IsOpaque());
    ASSERT_NE(texture->GetPixels(), nullptr);
    // Compares 100 x 60 x 4 = 24000 bytes in one piece, so the pixel copy keeps rows of 100 pixels
    // although the texture is 128 wide.
    EXPECT_EQ(std::memcmp(texture->GetPixels(), pixels.data(), pixels.size()), 0) << "rows top to bottom";

    const _M44 matrix = texture->GetTextureMatrix();
    // The matrix maps the quad onto the picture inside the padded texture. The spare (128 - 100) /
    // 2 = 14 columns and (64 - 60) / 2 = 2 rows show up as the offsets, so the picture is centred.
    EXPECT_FLOAT_EQ(matrix.m[0][0], 100.0f / 128.0f);
    EXPECT_FLOAT_EQ(matrix.m[1][1], 60.0f / 64.0f);
    EXPECT_FLOAT_EQ(matrix.m[2][0], 14.0f / 128.0f);
    EXPECT_FLOAT_EQ(matrix.m[2][1], 2.0f / 64.0f);
    EXPECT_FLOAT_EQ(matrix.m[3][3], 1.0f);

    EXPECT_TRUE(render.HasQueuedUploads()) << "the post-load step queues the texture";
    // Until the flush the texture merely waits in the queue; the flush makes it resident and gives
    // it a device id.
    render.FlushUploadQueue();
    EXPECT_TRUE(texture->GetTextureFlags() & kTextureResident);
    EXPECT_GE(texture->GetRenderTextureId(), 0);
    EXPECT_NE(texture->GetPixels(), nullptr) << "flag 0x4 keeps the pixel copy";
}

TEST_F(TextureTest, APictureNamedButNotLoadedLoadsWhenFoundAgainToLoadNow)
{
    SavePng("named.png", 4, 4, Pattern(4, 4, true));
    // As a layout not shown yet has it: known by path, not loaded.
    ZTexture* named = ZTexture::FindOrLoad("tex:named.png", 0, kTextureLoadLater);
    ASSERT_NE(named, nullptr);
    EXPECT_FALSE(named->IsLoaded());
    // Found again to be loaded later: still as it was.
    EXPECT_EQ(ZTexture::FindOrLoad("tex:named.png", 0, kTextureLoadLater), named);
    EXPECT_FALSE(named->IsLoaded());
    // Found to be shown now: the same picture, loaded.
    EXPECT_EQ(LoadNow("tex:named.png"), named);
    EXPECT_TRUE(named->IsLoaded());
    EXPECT_EQ(named->GetImageWidth(), 4);
}

TEST_F(TextureTest, APictureTwoScreensNameIsListedByBothSoShowingEitherLoadsIt)
{
    SavePng("shared.png", 4, 4, Pattern(4, 4, true));
    // Stands for a screen that keeps a list of the resources named while its context is pushed.
    struct Screen : ZResourceContext
    {
        std::vector<ZResource*> listed;
        void OnResourceAdded(ZResource* resource) override { listed.push_back(resource); }
    } first, second;
    ZResourceManager* manager = ZResourceManager::GetInstance();
    ZTexture* made = nullptr;
    for (Screen* screen : {&first, &second})
    {
        // Pushed and popped inside the loop, so the two screens are never open together. On the
        // second pass the texture already exists, and the new context must be told of it all the
        // same.
        ASSERT_EQ(manager->PushContext(ZNameId(screen == &first ? "first" : "second").Value(), screen), 0);
        ZTexture* found = ZTexture::FindOrLoad("tex:shared.png", 0, kTextureLoadLater);
        manager->PopContext();
        if (!made)
            made = found;
        EXPECT_EQ(found, made);
        EXPECT_NE(std::find(screen->listed.begin(), screen->listed.end(), made), screen->listed.end());
    }
    // Being listed by two contexts does not load the picture; the load is left to whoever shows
    // it.
    EXPECT_FALSE(made->IsLoaded());
}

TEST_F(TextureTest, DevilDecodesAJpegAsOpaque)
{
    // One flat colour without alpha, so that compression moves the values as little as possible.
    std::vector<uint8_t> rgb(32 * 16 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgb[i] = 200, rgb[i + 1] = 100, rgb[i + 2] = 50;
    ILuint image = 0;
    ilInit();
    ilGenImages(1, &image);
    ilBindImage(image);
    ASSERT_TRUE(ilTexImage(32, 16, 1, 3, IL_RGB, IL_UNSIGNED_BYTE, rgb.data()));
    // DevIL refuses to save over an existing file unless this is enabled.
    ilEnable(IL_FILE_OVERWRITE);
    ASSERT_TRUE(ilSave(IL_JPG, (m_dir + "/photo.jpg").c_str()));
    ilDeleteImages(1, &image);

    ZTexture* texture = LoadNow("tex:photo.jpg", kTextureKeepPixels);
    ASSERT_TRUE(texture->IsLoaded());
    EXPECT_TRUE(texture->IsOpaque());
    EXPECT_EQ(texture->GetTextureWidth(), 32) << "no padding unless the device asks for it";
    // The pixel in row 5, column 7: three bytes went in for it, four come out, with alpha filled
    // in as 255. JPEG loses a little, hence the margin of 6.
    const uint8_t* p = texture->GetPixels() + (5 * 32 + 7) * 4;
    EXPECT_NEAR(p[0], 200, 6);
    EXPECT_NEAR(p[1], 100, 6);
    EXPECT_NEAR(p[2], 50, 6);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(texture->GetAlphaAt(0.0f, 0.0f), -1) << "opaque images have no alpha to pick by";
}

TEST_F(TextureTest, OpenJpegDecodesJp2AheadOfDevil)
{
    const std::vector<uint8_t> pixels = Pattern(8, 4, false);
    ASSERT_TRUE(WriteJp2(m_dir + "/art.jp2", 8, 4, pixels));
    // Asked directly first, apart from the manager's choice among its decoders.
    ZTextureLoaderOpenJpeg jpeg;
    EXPECT_TRUE(jpeg.CanLoad("jp2"));
    EXPECT_TRUE(jpeg.CanLoad("j2k"));
    EXPECT_FALSE(jpeg.CanLoad("JP2")) << "extensions compare exactly";
    EXPECT_FALSE(jpeg.CanLoad("png"));

    // The decoder the manager hands each kind of file to: OpenJPEG for JPEG 2000, whether or not
    // DevIL could read it too, and DevIL for the rest.
    EXPECT_NE(dynamic_cast<ZTextureLoaderOpenJpeg*>(manager->FindTextureLoader("jp2")), nullptr);
    EXPECT_NE(dynamic_cast<ZTextureLoaderOpenJpeg*>(manager->FindTextureLoader("j2k")), nullptr);
    EXPECT_NE(dynamic_cast<ZTextureLoaderDevil*>(manager->FindTextureLoader("png")), nullptr);
    ZTexture* texture = LoadNow("tex:art.jp2", kTextureKeepPixels);
    ASSERT_TRUE(texture->IsLoaded());
    EXPECT_EQ(texture->GetImageWidth(), 8);
    EXPECT_EQ(texture->GetPixelFormat(), kPixelRGBA);
    EXPECT_TRUE(texture->IsOpaque());
    EXPECT_EQ(std::memcmp(texture->GetPixels(), pixels.data(), pixels.size()), 0) << "lossless: exact pixels";
}

TEST_F(TextureTest, BrokenFilesDoNotLoad)
{
    std::ofstream(m_dir + "/broken.png") << "not an image";
    std::ofstream(m_dir + "/broken.jp2") << "\xff\x4f\xff\x51 not a code stream";
    // A failed load still gives a texture object, one that reports itself as not loaded and is not
    // queued for upload.
    EXPECT_FALSE(LoadNow("tex:broken.png")->IsLoaded());
    EXPECT_FALSE(LoadNow("tex:broken.jp2")->IsLoaded());
    EXPECT_FALSE(render.HasQueuedUploads());
}

// Real pictures of every format read, their headers changed to claim sides past the limit (the
// data as small as it was): each is refused on the loader thread with a line naming it, before a
// decoder makes room for what it claims; the same pictures as written load.
TEST_F(TextureTest, PicturesWhoseHeadersClaimTooMuchAreRefusedByNameBeforeDecoding)
{
    SavePng("real.png", 6, 4, Pattern(6, 4, true));
    ASSERT_TRUE(WriteJp2(m_dir + "/real.jp2", 6, 4, Pattern(6, 4, false)));
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    const std::vector<uint8_t> rgba = Pattern(6, 4, false);
    // DevIL's parameter is not const, which is the reason for the cast; the picture's bytes are
    // only its source.
    ASSERT_TRUE(ilTexImage(6, 4, 1, 4, IL_RGBA, IL_UNSIGNED_BYTE, const_cast<uint8_t*>(rgba.data())));
    // With three bytes a pixel, a BMP row takes 6 x 3 = 18 bytes, padded to 20. The message about
    // cut rows further down counts on that.
    ASSERT_TRUE(ilConvertImage(IL_RGB, IL_UNSIGNED_BYTE));
    ilEnable(IL_FILE_OVERWRITE);
    ASSERT_TRUE(ilSave(IL_JPG, (m_dir + "/real.jpg").c_str()));
    ASSERT_TRUE(ilSave(IL_BMP, (m_dir + "/real.bmp").c_str()));
    ilDeleteImages(1, &image);
    // The unchanged pictures must load, or the refusals below would prove nothing about the
    // changed headers.
    for (const char* real : {"real.png", "real.jp2", "real.jpg", "real.bmp"})
        EXPECT_TRUE(LoadNow((std::string("tex:") + real).c_str())->IsLoaded()) << real;
    // Empties the queue of the four good pictures, so that the last check speaks for the refused
    // ones alone.
    render.FlushUploadQueue();

    const auto file = [this](const char* name) { return qvtest::ReadWholeFile(m_dir + "/" + name); };
    struct Case
    {
        std::string name, bytes, claim;
    };
    std::vector<Case> cases;
    // 4097 is one past the limit of 4096; 65500 is far past it yet still fits the 16-bit sides of
    // JPEG and GIF headers.
    for (uint32_t side : {4097u, 65500u})
    {
        const std::string n = std::to_string(side);
        const std::string claim = "its header claims " + n + " x " + n + " pixels (at most 4096 x 4096)";
        cases.push_back({"png" + n + ".png", qvtest::PngClaiming(file("real.png"), side), claim});
        cases.push_back({"jpeg" + n + ".jpg", qvtest::JpegClaiming(file("real.jpg"), side), claim});
        cases.push_back({"bmp" + n + ".bmp", qvtest::BmpClaiming(file("real.bmp"), side), claim});
        cases.push_back({"gif" + n + ".gif", qvtest::GifClaiming(side), claim});
        cases.push_back({"j2k" + n + ".jp2", qvtest::Jpeg2000Claiming(file("real.jp2"), side), claim});
        // A JPEG named as a PNG still has its own header read.
        cases.push_back({"named" + n + ".png", qvtest::JpegClaiming(file("real.jpg"), side), claim});
    }
    // The claimed side 0x80000000 is 2147483648, one more than a signed 32-bit number holds, and
    // the line names 2147483647 instead. A BMP header stores its sides as signed numbers, so there
    // the same bits are negative and count as no size.
    const std::string most = "its header claims 2147483647 x 2147483647 pixels (at most 4096 x 4096)";
    cases.push_back({"png2g.png", qvtest::PngClaiming(file("real.png"), 0x80000000u), most});
    cases.push_back({"bmp2g.bmp", qvtest::BmpClaiming(file("real.bmp"), 0x80000000u),
                     "its bmp header holds no picture size"});
    cases.push_back({"j2k2g.jp2", qvtest::Jpeg2000Claiming(file("real.jp2"), 0x80000000u), most});
    // A PNG whose chunk claims more than the file holds, and one cut off before its end chunk: the
    // decoder would read their missing bytes without end.
    {
        // The cut at 33 falls behind the 8 byte signature and the 25 bytes of the header chunk.
        // The new chunk's length field holds 0x08f9 = 2297, though just seven bytes of it are
        // there. The string's length of 15 is given because it contains zero bytes.
        const std::string png = file("real.png");
        std::string past =
            png.substr(0, 33) + std::string("\x00\x00\x08\xf9tEXtAuthor\x00", 15) + png.substr(33);
        cases.push_back(
            {"chunkpast.png", past, "its tEXt chunk claims 2297 bytes, past the end of the file"});
        // The end chunk has no data and takes 12 bytes: length, type and checksum of 4 each.
        cases.push_back({"cut.png", png.substr(0, png.size() - 12), "it ends before its end chunk"});
        // A BMP whose pixels are said to start far past its end, and one cut in its rows.
        const std::string bmp = file("real.bmp");
        std::string far = bmp;
        // Byte 10 of a BMP holds the offset of its pixels; 0xb0000036 is the 2952790070 of the
        // message.
        qvtest::lying::PutLittle32(far, 10, 0xb0000036u);
        cases.push_back(
            {"far.bmp", far, "its pixels are said to start at byte 2952790070, past the end of the file"});
        // Takes away as many bytes as one of the four rows has.
        cases.push_back({"rows.bmp", bmp.substr(0, bmp.size() - 20),
                         "its 4 rows of 20 bytes run past the end of the file"});
    }
    for (const Case& c : cases)
    {
        // An empty string would be refused as an empty file, not for the claim under test.
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        std::ofstream(m_dir + "/" + c.name, std::ios::binary) << c.bytes;
        // The refusal is written to stderr, so the capture must begin before the load and end
        // after it.
        testing::internal::CaptureStderr();
        ZTexture* texture = LoadNow(("tex:" + c.name).c_str());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(texture->IsLoaded()) << c.name;
        EXPECT_EQ(texture->GetPixels(), nullptr) << c.name;
        EXPECT_NE(log.find("Picture \"tex:" + c.name + "\" is refused: " + c.claim), std::string::npos)
            << c.name << ": " << log;
    }
    EXPECT_FALSE(render.HasQueuedUploads());
}

TEST_F(TextureTest, AlphaTextureIsMergedIntoTheColourTexture)
{
    SavePng("colour.png", 4, 4, Pattern(4, 4, false));
    std::vector<uint8_t> grey(4 * 4 * 4);
    // Pixel n has i = 4n and so a grey value of 12n, from 0 to 180. The mask's own alpha is 255
    // throughout, which shows that the merge reads the grey and not the alpha.
    for (size_t i = 0; i < grey.size(); i += 4)
        grey[i] = grey[i + 1] = grey[i + 2] = uint8_t(i * 3), grey[i + 3] = 255;
    SavePng("mask.png", 4, 4, grey);
    SavePng("small.png", 2, 2, Pattern(2, 2, false));

    ZTexture* colour = LoadNow("tex:colour.png", kTextureKeepPixels);
    ZTexture* mask = LoadNow("tex:mask.png", kTextureKeepPixels);
    colour->SetAlphaTexture(mask);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(colour->GetPixels()[i * 4 + 3], uint8_t(i * 4 * 3)) << "pixel " << i;
    EXPECT_FALSE(colour->IsOpaque());
    // For a 4 x 4 picture (-1.5, 1.5) is the middle of pixel 0, whose grey value was 0; y grows
    // upwards.
    EXPECT_EQ(colour->GetAlphaAt(-1.5f, 1.5f), 0) << "top-left pixel";

    ZTexture* small = LoadNow("tex:small.png", kTextureKeepPixels);
    EXPECT_EQ(colour->MergeAlphaTexture(small), 1) << "a smaller alpha image is refused, not over-read";

    // Once resident the merged alpha reaches the device copy.
    render.FlushUploadQueue();
    ASSERT_GE(colour->GetRenderTextureId(), 0);
    // Pixel 5 must have alpha 60 on the device too, the value merged before the upload.
    const auto& device = render.textures.at(colour->GetRenderTextureId());
    EXPECT_EQ(device.pixels[5 * 4 + 3], uint8_t(5 * 4 * 3));
}

TEST_F(TextureTest, AlphaAtMeasuresFromTheCentre)
{
    SavePng("alpha.png", 4, 2, Pattern(4, 2, true));
    ZTexture* texture = LoadNow("tex:alpha.png", kTextureKeepPixels);
    ASSERT_TRUE(texture->IsLoaded());
    EXPECT_EQ(texture->GetAlphaAt(2.0f, 0.0f), 0) << "the exact half-width lies outside";
    // The left edge is outside as well. Outside gives 0, while an opaque picture gives -1.
    EXPECT_EQ(texture->GetAlphaAt(-2.0f, 0.5f), 0);
    // (0.5, 0.5): row 2/2 - 0.5 -> 0, column 2 + 0.5 -> 2.
    EXPECT_EQ(texture->GetAlphaAt(0.5f, 0.5f), 255 - 2 * 2);
    // Column 2 - 1.5 = 0.5 is taken as 0 and row 1 + 0.5 = 1.5 as 1; alpha at column 0 is 255.
    EXPECT_EQ(texture->GetAlphaAt(-1.5f, -0.5f), 255);
}

TEST_F(TextureTest, AlphaOnlyTexturesAreDecodedButNeverUploaded)
{
    SavePng("pick.png", 4, 2, Pattern(4, 2, true));
    ZTexture* texture = LoadNow("tex:pick.png", kTextureAlphaOnly);
    ASSERT_TRUE(texture->IsLoaded());
    EXPECT_FALSE(render.HasQueuedUploads());
    // The request reports no failure, but the texture gets no device id.
    EXPECT_EQ(texture->RequestUpload(true), 0);
    EXPECT_EQ(texture->GetRenderTextureId(), -1);
    EXPECT_EQ(texture->GetAlphaAt(0.5f, 0.5f), 255 - 2 * 2) << "its alpha stays for picking";
}

TEST_F(TextureTest, AfterUploadKeepsOnlyWhatTheFlagsAsk)
{
    SavePng("keep.png", 4, 2, Pattern(4, 2, true));
    ZTexture* texture = LoadNow("tex:keep.png", kTextureKeepAlpha);
    render.FlushUploadQueue();
    // After the upload the four bytes a pixel shrink to one, the alpha.
    ASSERT_TRUE(texture->GetTextureFlags() & kTextureAlphaMap);
    EXPECT_EQ(texture->GetBytesPerPixel(), 1);
    EXPECT_EQ(texture->GetAlphaAt(0.5f, 0.5f), 255 - 2 * 2) << "the alpha map answers picking";

    SavePng("drop.png", 4, 2, Pattern(4, 2, true));
    // Loaded without flags, so nothing is kept once the device has the picture.
    ZTexture* dropped = LoadNow("tex:drop.png");
    render.FlushUploadQueue();
    EXPECT_EQ(dropped->GetPixels(), nullptr);
    EXPECT_FALSE(dropped->GetTextureFlags() & kTexturePixels);
}

TEST_F(TextureTest, ConvertingGreyGivesOpaqueBgra)
{
    ZTexture texture;
    auto* grey = static_cast<uint8_t*>(std::malloc(2));
    grey[0] = 10, grey[1] = 250;
    // Two pixels side by side. Converting copies each grey byte to blue, green and red and adds an
    // alpha of 255.
    texture.StoreImage(grey, kPixelGrey, 2, 1, 2, 1, true);
    ASSERT_EQ(texture.ConvertPixelFormat(kPixelBGRA), 0);
    const uint8_t expected[] = {10, 10, 10, 255, 250, 250, 250, 255};
    EXPECT_EQ(std::memcmp(texture.GetPixels(), expected, 8), 0);
    EXPECT_EQ(texture.ConvertPixelFormat(kPixelGrey), 1) << "an unsupported pair changes nothing";
    EXPECT_EQ(texture.GetPixelFormat(), kPixelBGRA);
}

TEST_F(TextureTest, AnimatedTextureFrames)
{
    SavePng("sheet.png", 256, 128, Pattern(256, 128, false));
    // A count of -1 has the frames worked out from the sheet: 256 / 64 = 4 columns by 128 / 64 = 2
    // rows gives 8.
    ZAnimTexture* sheet = ZAnimTexture::Load("tex:sheet.png", 64, 64, -1, kTextureLoadNow);
    manager->WaitForPendingLoads();
    manager->ProcessFinished();
    ASSERT_TRUE(sheet->IsLoaded());
    EXPECT_EQ(sheet->GetFrameCount(), 8);
    // Frames run along the rows: 5 is column 1 (5 % 4) of row 1 (5 / 4), so it begins 64 pixels in
    // and 64 down. The scale is one frame's share of the sheet.
    const _M44 frame5 = sheet->GetFrameMatrix(5);
    EXPECT_FLOAT_EQ(frame5.m[2][0], 64.0f / 256.0f);
    EXPECT_FLOAT_EQ(frame5.m[2][1], 64.0f / 128.0f);
    EXPECT_FLOAT_EQ(frame5.m[0][0], 0.25f);
    EXPECT_FLOAT_EQ(frame5.m[1][1], 0.5f);

    // A count that is given stands without the picture being loaded.
    ZAnimTexture* six = ZAnimTexture::Load("tex:sheet.png", 64, 64, 6, kTextureLoadLater);
    EXPECT_FALSE(six->IsLoaded()) << "mode 2 does not load";
    EXPECT_NE(six, sheet) << "always a new object";
    EXPECT_EQ(six->GetFrameCount(), 6);

    // 256 / 100 leaves 2 whole columns, and 2 rows of them make 4 frames.
    ZAnimTexture* partial = ZAnimTexture::Load("tex:sheet.png", 100, 64, -1, kTextureLoadNow);
    manager->WaitForPendingLoads();
    manager->ProcessFinished();
    EXPECT_EQ(partial->GetFrameCount(), 4) << "the partial column is ignored";
    // A frame width of 0 is turned down before any object is made.
    EXPECT_EQ(ZAnimTexture::Load("tex:sheet.png", 0, 64, -1, kTextureLoadLater), nullptr);
}

namespace
{
// Collects what a save writes as text lines.
class TextVisitor : public ISaveVisitor
{
public:
    void Attribute(const char* name, const char* value) override
    {
        lines.push_back(std::string(name) + "=" + value);
    }
    void BeginElement(const char* property, const char* element) override
    {
        lines.push_back(std::string("<") + property + ":" + element);
    }
    // Text lines have no tag to close, so nothing is recorded here.
    void CloseStartTag() override {}
    // Leaves out the element's name, so an end line shows the property alone.
    void EndElement(const char* property, const char*) override
    {
        lines.push_back(std::string("</") + property);
    }
    std::vector<std::string> lines;
};

// Passes the key both as its id and as text, as SetProperty expects, and returns whether the
// texture knows it.
bool Set(ZTexture* texture, const char* key, const char* value)
{
    return texture->SetProperty(ZNameId(key).Value(), key, value);
}
} // namespace

TEST_F(TextureTest, ScenePropertiesAndWritingOut)
{
    ZTexture texture;
    EXPECT_TRUE(Set(&texture, "path", "resources:gem.png"));
    EXPECT_TRUE(Set(&texture, "noatlas", "1"));
    // 2049 sets two bits, 2048 and 1. The checks below tell flags that hold after reading from the
    // loaded flag, which must stay clear as no picture was loaded.
    EXPECT_TRUE(Set(&texture, "flags", "2049"));
    EXPECT_FALSE(Set(&texture, "framewidth", "4")) << "frames belong to animated textures";
    EXPECT_EQ(texture.GetPath().GetName(), "resources:gem.png");
    EXPECT_TRUE(texture.GetTextureFlags() & kTextureNoAtlas);
    EXPECT_TRUE(texture.TestFlags(kResourceDataReady));
    EXPECT_TRUE(texture.TestFlags(kResourceAsync)) << "the manager's own bits are not taken from files";
    EXPECT_FALSE(texture.TestFlags(kResourceLoaded));

    TextVisitor visitor;
    texture.SaveAttributes(&visitor);
    texture.SaveChildren(&visitor);
    // Setting noatlas leaves no line of its own; path and flags are all that is written.
    ASSERT_EQ(visitor.lines.size(), 2u) << "no atlas, no alpha texture: no child elements";
    EXPECT_EQ(visitor.lines[0], "path=resources:gem.png");
    EXPECT_EQ(visitor.lines[1], "flags=" + std::to_string(texture.GetFlags()));

    ZAnimTexture sheet;
    EXPECT_TRUE(sheet.SetProperty(ZNameId("framewidth").Value(), "framewidth", "32"));
    // True means that the key is known, not that the value was taken: the height stays 0.
    EXPECT_TRUE(sheet.SetProperty(ZNameId("frameheight").Value(), "frameheight", "0"));
    EXPECT_TRUE(sheet.SetProperty(ZNameId("frames").Value(), "frames", "3"));
    EXPECT_EQ(sheet.GetFrameWidth(), 32);
    EXPECT_EQ(sheet.GetFrameHeight(), 0) << "a frame height of 0 is refused";
    EXPECT_EQ(sheet.GetFrameCount(), 3);
}

TEST_F(TextureTest, AtlasPagesWriteTheirTextures)
{
    auto* pixels = static_cast<uint8_t*>(std::calloc(8 * 8 * 4, 1));
    ZTexture* texture = new ZTexture();
    texture->SetPath("resources:small.png");
    texture->StoreImage(pixels, kPixelRGBA, 8, 8, 8, 8, true);
    // The texture has to lie in a page before GetAtlasPage can be used to write that page out.
    ASSERT_EQ(render.PlaceInAtlas(texture), 0);
    TextVisitor visitor;
    texture->GetAtlasPage()->SaveAttributes(&visitor);
    texture->GetAtlasPage()->SaveChildren(&visitor);
    const std::vector<std::string> expected{"contextid=65535", "width=512", "height=512", "<texture:texture",
                                            "path=resources:small.png"};
    // Two lines beyond the expected five are needed because the line at index 6 is read below. The
    // one at index 5 is left unchecked.
    ASSERT_GE(visitor.lines.size(), expected.size() + 2);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(visitor.lines[i], expected[i]);
    EXPECT_EQ(visitor.lines[6], "<atlastransform:m44") << "a texture in a page writes its place";

    ZTextureAtlas* page = ZTextureAtlas::Create();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->SetProperty(ZNameId("width").Value(), "width", "256"));
    // Again the key is accepted and the value is not, so the height keeps its 0.
    EXPECT_TRUE(page->SetProperty(ZNameId("height").Value(), "height", "99999"));
    EXPECT_TRUE(page->SetProperty(ZNameId("contextid").Value(), "contextid", "7"));
    EXPECT_EQ(page->GetWidth(), 256);
    EXPECT_EQ(page->GetHeight(), 0) << "a side no device texture can have is refused";
    EXPECT_EQ(page->GetContext(), 7u);
    delete texture;
}

// The decoded pictures' budget: pictures that each pass every judge are decoded while their bytes
// fit beside those already decoded, and stay counted once uploaded (the renderer holds them); the
// next is refused by name before it is decoded, once however often it is asked for, and shows
// nothing. Once a picture is unloaded its bytes are free again and the refused one loads.
TEST_F(TextureTest, PicturesPastTheDecodedBudgetAreRefusedByNameUntilOthersAreUnloaded)
{
    // The count is shared by the whole process, so the sums below are taken relative to where it
    // stood.
    const uint64_t before = ZResourceManager::GetDecodedBytes();
    const uint64_t picture = 64 * 64 * 4;
    // Room for two and a half pictures of 16384 bytes: two fit, and a third would need half a
    // picture more than there is.
    ZResourceManager::SetDecodedBytesBudget(before + 2 * picture + picture / 2);
    for (const char* name : {"budget1.png", "budget2.png", "budget3.png"})
        SavePng(name, 64, 64, Pattern(64, 64, true));
    ZTexture* first = LoadNow("tex:budget1.png");
    ZTexture* second = LoadNow("tex:budget2.png");
    EXPECT_TRUE(first->IsLoaded());
    EXPECT_TRUE(second->IsLoaded());
    render.FlushUploadQueue();
    EXPECT_EQ(first->GetPixels(), nullptr) << "the loader's copy goes once uploaded";
    // The loader's copies are gone, yet the count has not moved, because the uploaded pictures
    // still take up memory.
    EXPECT_EQ(ZResourceManager::GetDecodedBytes(), before + 2 * picture);

    testing::internal::CaptureStderr();
    ZTexture* third = LoadNow("tex:budget3.png");
    // A second request for the refused picture, inside the same capture, so that a repeated line
    // would be caught.
    third->Load();
    manager->WaitForPendingLoads();
    manager->ProcessFinished();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(third->IsLoaded());
    EXPECT_EQ(third->GetPixels(), nullptr);
    EXPECT_EQ(third->GetImageWidth(), 0);
    EXPECT_FALSE(render.HasQueuedUploads());
    const std::string line =
        "Picture \"tex:budget3.png\" is refused: its 64 x 64 pixels (16384 bytes decoded) do "
        "not fit beside the pictures already decoded (" +
        std::to_string(before + 2 * picture + picture / 2) + " bytes at most at once)\n";
    // Compared whole rather than searched: a second copy of the line would fail here.
    EXPECT_EQ(log, line);
    EXPECT_EQ(ZResourceManager::GetDecodedBytes(), before + 2 * picture);

    // Gives back 16384 bytes. The refusal was not final: the same path now loads and brings the
    // count back to two pictures.
    first->Unload();
    EXPECT_EQ(ZResourceManager::GetDecodedBytes(), before + picture);
    EXPECT_TRUE(LoadNow("tex:budget3.png")->IsLoaded());
    EXPECT_EQ(ZResourceManager::GetDecodedBytes(), before + 2 * picture);
    // With the second and third gone as well, the count must return exactly to where it began, or
    // bytes have been lost on the way.
    second->Unload();
    third->Unload();
    EXPECT_EQ(ZResourceManager::GetDecodedBytes(), before);
    // The budget is static too, so the small limit must not reach later tests.
    ZResourceManager::SetDecodedBytesBudget(0);
}

// Files no decoder is handed: an empty one and one larger than any picture (a sparse file, so
// nothing of it is ever read) are each refused with their line, once however often they are asked
// for, and show nothing.
TEST_F(TextureTest, EmptyAndOversizedFilesAreRefusedByNameOnce)
{
    std::ofstream(m_dir + "/nothing.png");
    std::ofstream(m_dir + "/vast.bmp") << "BM";
    // Stretches the two bytes to one byte past the limit without writing the rest, so the disk
    // holds next to nothing.
    ASSERT_EQ(truncate((m_dir + "/vast.bmp").c_str(), off_t(ZZipArchive::kMaxPictureMemberBytes) + 1), 0);
    struct Case
    {
        const char* name;
        std::string line;
    };
    const Case cases[] = {
        {"nothing.png", "its file is empty"},
        {"vast.bmp", "its file of " + std::to_string(ZZipArchive::kMaxPictureMemberBytes + 1) +
                         " bytes is larger than any picture (at most " +
                         std::to_string(ZZipArchive::kMaxPictureMemberBytes) + " bytes)"},
    };
    for (const Case& c : cases)
    {
        testing::internal::CaptureStderr();
        ZTexture* texture = LoadNow((std::string("tex:") + c.name).c_str());
        // Asks once more before the capture ends; the exact comparison below then allows a single
        // line.
        texture->Load();
        manager->WaitForPendingLoads();
        manager->ProcessFinished();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(texture->IsLoaded()) << c.name;
        EXPECT_EQ(texture->GetPixels(), nullptr) << c.name;
        EXPECT_EQ(log, "Picture \"tex:" + std::string(c.name) + "\" is refused: " + c.line + "\n");
    }
    EXPECT_FALSE(render.HasQueuedUploads());
}

// A picture padded past what its pixels can need is refused on its header and its size with its
// line, before the rest is read; so is a (sparse) file of the largest picture's size with a small
// picture's header. The same picture unpadded loads.
TEST_F(TextureTest, AFileLargerThanItsPicturesPixelsCanNeedIsRefusedUnread)
{
    SavePng("small.png", 8, 8, Pattern(8, 8, true));
    const std::string png = qvtest::ReadWholeFile(m_dir + "/small.png");
    // What an 8 x 8 picture may take at most: 256 bytes at four a pixel, plus the allowance for
    // the file's framing.
    const uint64_t most = 8 * 8 * 4 + ZZipArchive::kPictureFramingBytes;
    // Zeros fill the file up to one byte past that bound. The sum needs a PNG no larger than the
    // bound, since the sizes are unsigned.
    std::ofstream(m_dir + "/padded.png", std::ios::binary) << png << std::string(most + 1 - png.size(), '\0');
    std::ofstream(m_dir + "/sparse.png", std::ios::binary) << png;
    // This size is still allowed for pictures in general, so the refusal has to come from the 8 x
    // 8 in the header.
    ASSERT_EQ(truncate((m_dir + "/sparse.png").c_str(), off_t(ZZipArchive::kMaxPictureMemberBytes)), 0);
    EXPECT_TRUE(LoadNow("tex:small.png")->IsLoaded());
    // The first pair is spelled out so that the list's type can be deduced; the second is
    // converted to it.
    for (const auto& [name, size] : {std::pair<std::string, uint64_t>{"padded.png", most + 1},
                                     {"sparse.png", ZZipArchive::kMaxPictureMemberBytes}})
    {
        testing::internal::CaptureStderr();
        ZTexture* texture = LoadNow(("tex:" + name).c_str());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(texture->IsLoaded()) << name;
        EXPECT_EQ(log, "Picture \"tex:" + name + "\" is refused: its file of " + std::to_string(size) +
                           " bytes is larger than its 8 x 8 pixels can need (at most " +
                           std::to_string(most) + " bytes, at 32 bits a pixel)\n");
    }
}
