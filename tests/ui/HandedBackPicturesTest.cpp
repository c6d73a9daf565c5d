// Pictures the resource loader has decoded but the main thread has not taken back yet: the loader
// has written their sizes and pixels, and nothing on the main thread may read them before the
// hand-over orders those writes. Every getter answers "nothing yet" until then; a sprite sized from
// such a picture and a frame strip started on one wait for the hand-over and then take the real
// image. The loader is held (the fixed step) and released only to finish its queue, so the moment
// between its writes and the hand-over is the same on every run.
#include <iterator>
#include <string>
#include <vector>

#include "engine/controllers/ZAnimateTexture2D.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/render/resources/ZAnimTexture.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/render/resources/ZTextureLoader.h"
#include "engine/resource/ZResourceManager.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UiTestSupport.h"
#include "tests/ui/PictureFolderTest.h"

namespace
{
// 100 x 60 pictures in 128 x 64 textures, with a transparent left half.
constexpr int kWidth = 100;
constexpr int kHeight = 60;

class HandedBackPictures : public uitest::PictureFolderTest
{
protected:
    HandedBackPictures() : PictureFolderTest("qv_handback") {}

    void SetUp() override
    {
        PictureFolderTest::SetUp();
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
        for (size_t p = 0; p < pixels.size(); ++p)
            pixels[p] = uint8_t(p % 4 != 3 ? 90 : ((p / 4) % kWidth < kWidth / 2 ? 0 : 255));
        for (const char* name : {"picture.png", "sheet.png"})
            SavePicture(name, pixels, kWidth, kHeight);
    }

    // The loader is let go until its queue is empty and held again; what it finished stays in the
    // manager's finished list, not yet taken back.
    void LetTheLoaderFinish() { manager->WaitForPendingLoads(); }

    // Declared first in each test: the loader works only when let go.
    using HeldLoader = ScopedSetting<ZPropertyFloat>;
};
} // namespace

TEST_F(HandedBackPictures, EveryGetterAnswersNothingYetUntilThePictureIsTakenBack)
{
    const HeldLoader loader(g_engineFixedStep, 0.0125f);
    ZTexture* texture = ZTexture::FindOrLoad("pics:picture.png", kTextureKeepAlpha, kTextureLoadNow);
    ASSERT_NE(texture, nullptr);
    texture->AddRef();
    LetTheLoaderFinish();
    ASSERT_TRUE(texture->IsWithLoader()) << "decoded and not taken back: the case under test";

    struct SAnswer
    {
        const char* getter;
        long long heldBack;
        long long takenBack;
    };
    auto answers = [&]()
    {
        const _M44 matrix = texture->GetTextureMatrix();
        return std::vector<long long>{texture->GetImageWidth(),
                                      texture->GetImageHeight(),
                                      texture->GetTextureWidth(),
                                      texture->GetTextureHeight(),
                                      texture->GetPixels() != nullptr,
                                      texture->GetPixelFormat() != kPixelNone,
                                      texture->GetBytesPerPixel(),
                                      texture->IsOpaque(),
                                      texture->GetMemorySize() > 0,
                                      texture->HasImage(),
                                      texture->GetAlphaAt(30.0f, 0.0f),
                                      texture->GetAlphaAt(-30.0f, 0.0f),
                                      matrix.m[0][0] != 1.0f};
    };
    const SAnswer expected[] = {
        {"GetImageWidth", 0, kWidth},
        {"GetImageHeight", 0, kHeight},
        {"GetTextureWidth", 0, 128},
        {"GetTextureHeight", 0, 64},
        {"GetPixels is set", 0, 1},
        {"GetPixelFormat is set", 0, 1},
        {"GetBytesPerPixel", 0, 4},
        {"IsOpaque", 1, 0},
        {"GetMemorySize is above 0", 0, 1},
        {"HasImage", 0, 1},
        {"GetAlphaAt on the opaque half", -1, 255},
        {"GetAlphaAt on the clear half", -1, 0},
        {"GetTextureMatrix scales", 0, 1},
    };
    const std::vector<long long> held = answers();
    manager->ProcessFinished();
    ASSERT_FALSE(texture->IsWithLoader());
    const std::vector<long long> taken = answers();
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(expected[i].getter);
        EXPECT_EQ(held[i], expected[i].heldBack);
        EXPECT_EQ(taken[i], expected[i].takenBack);
    }
    texture->Release();
}

// A plain sprite sized from its picture (a halo, a tile's exit glow) keeps its size while the
// picture is out, and takes the image's once it is back; one given a size meanwhile keeps that.
TEST_F(HandedBackPictures, ASpriteSizedFromAPictureStillOutTakesItsSizeOnceItIsBack)
{
    const HeldLoader loader(g_engineFixedStep, 0.0125f);
    ZTexture* texture = ZTexture::FindOrLoad("pics:picture.png", 0, kTextureLoadNow);
    ASSERT_NE(texture, nullptr);
    ZSprite* waiting = ZSprite::Create(48.0f, 48.0f);
    ZSprite* resized = ZSprite::Create(48.0f, 48.0f);
    waiting->SetSizeFromTexture(texture);
    resized->SetSizeFromTexture(texture);
    LetTheLoaderFinish();
    waiting->SetSizeFromTexture(texture);
    EXPECT_EQ(waiting->GetSize(), (V2{48.0f, 48.0f}));
    resized->SetSize(20.0f, 10.0f);

    manager->ProcessFinished();
    EXPECT_EQ(waiting->GetSize(), (V2{float(kWidth), float(kHeight)}));
    EXPECT_EQ(resized->GetSize(), (V2{20.0f, 10.0f}));

    // A picture already back sizes the sprite at once.
    ZSprite* later = ZSprite::Create(48.0f, 48.0f);
    later->SetSizeFromTexture(texture);
    EXPECT_EQ(later->GetSize(), (V2{float(kWidth), float(kHeight)}));
    for (ZSprite* sprite : {waiting, resized, later})
        delete sprite;
}

// A frame strip started, stopped or placed while its sheet is out shows the frame asked for once
// the sheet is back: the sea's caustics start the moment the background asks for their sheet.
TEST_F(HandedBackPictures, AFrameStripStartedOnASheetStillOutShowsItsFrameOnceItIsBack)
{
    const HeldLoader loader(g_engineFixedStep, 0.0125f);
    struct SCase
    {
        const char* what;
        void (*act)(ZAnimateTexture2D* strip);
        // The frame's cell origin in the 2 x 2 sheet of 50 x 30 frames (in image units).
        float u, v;
    };
    const SCase cases[] = {
        {"started", [](ZAnimateTexture2D* strip) { strip->Start(); }, 0.0f, 0.0f},
        {"stopped", [](ZAnimateTexture2D* strip) { strip->Stop(); }, 0.0f, 0.0f},
        {"placed at three quarters", [](ZAnimateTexture2D* strip) { strip->SetPosition(0.75f); }, 0.5f, 0.5f},
        {"given frame 1", [](ZAnimateTexture2D* strip) { strip->ApplyFrame(1); }, 0.5f, 0.0f},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string name = std::string("pics:sheet.png#") + c.what;
        ZAnimTexture* sheet = ZAnimTexture::Load("pics:sheet.png", 50, 30, -1, kTextureLoadLater);
        ASSERT_NE(sheet, nullptr);
        sheet->SetName(name.c_str());
        ZSprite* sprite = ZSprite::Create(100.0f, 60.0f, PIVOT_CENTER, ZMaterial::Allocate());
        ASSERT_NE(sprite->GetMaterial(), nullptr);
        sprite->GetMaterial()->SetTexture(0, sheet, true);
        ZAnimateTexture2D* strip = ZAnimateTexture2D::Create(sprite, false);
        strip->frameRate = 0.0f;
        sheet->ZResource::Load();
        c.act(strip);
        LetTheLoaderFinish();
        ASSERT_TRUE(sheet->IsWithLoader());
        c.act(strip);
        EXPECT_TRUE(sprite->GetMaterial()->GetTextureMatrix(0).IsIdentity()) << "no frame before the sheet";

        manager->ProcessFinished();
        const _M44 m = sprite->GetMaterial()->GetTextureMatrix(0);
        // Frame cell scaled by the picture's share of its padded texture, then centred in it.
        EXPECT_FLOAT_EQ(m.m[0][0], 0.5f * float(kWidth) / 128.0f);
        EXPECT_FLOAT_EQ(m.m[1][1], 0.5f * float(kHeight) / 64.0f);
        EXPECT_FLOAT_EQ(m.m[2][0], (c.u * float(kWidth) + 14.0f) / 128.0f);
        EXPECT_FLOAT_EQ(m.m[2][1], (c.v * float(kHeight) + 2.0f) / 64.0f);
        delete sprite;
    }
}
