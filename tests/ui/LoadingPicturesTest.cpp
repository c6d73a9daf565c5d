// Sprites given pictures the resource loader is still decoding, as a dive's belt gets its tools'
// icons while the dive's pictures load: an icon keeps its slot's size, is mapped to its picture
// (padded to a power-of-two texture here) once the loader has handed the picture back, and is drawn
// from then on. In the ThreadSanitizer build (QV_TSAN) the free-running case also shows that the
// main thread reads no picture's sizes or flags while the loader writes them.
#include <string>
#include <vector>

#include "engine/core/ZFrameTimer.h"
#include "engine/platform/ZPlatformTime.h"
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
constexpr int kIcons = 12;
// 100 x 60 pictures in 128 x 64 textures.
constexpr int kWidth = 100;
constexpr int kHeight = 60;

class LoadingPictures : public uitest::PictureFolderTest
{
protected:
    LoadingPictures() : PictureFolderTest("qv_loading") {}

    void SetUp() override
    {
        PictureFolderTest::SetUp();
        std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
        for (int i = 0; i < kIcons; ++i)
        {
            for (size_t p = 0; p < pixels.size(); ++p)
                pixels[p] = uint8_t(p % 4 == 3 ? 255 : i * 20 + int(p % 7));
            SavePicture(File(i), pixels, kWidth, kHeight);
        }
    }

    static std::string File(int i) { return "icon" + std::to_string(i) + ".png"; }

    // The belt's slot: an icon of the slot's size given a picture as ZAbilityButton::SetItem does,
    // keeping that size, the picture asked for at once (the loader thread decodes it).
    ZSprite2D* Slot(int i)
    {
        ZSprite2D* icon = ZSprite2D::Create();
        icon->SetName(("slot" + std::to_string(i)).c_str());
        icon->SetSize(48.0f, 48.0f);
        icon->SetPositionXYZ(-300.0f + 50.0f * float(i), 0.0f, 1.0f);
        ZLayer2DManager::GetInstance()->GetDefaultLayer()->AddChild(icon);
        icon->SetTexture(ZTexture::FindOrLoad(("pics:" + File(i)).c_str(), 0, kTextureLoadNow), true);
        return icon;
    }

    bool AllLoaded()
    {
        for (int i = 0; i < kIcons; ++i)
        {
            ZTexture* texture = ZTexture::Find(("pics:" + File(i)).c_str());
            if (!texture || !texture->IsLoaded())
                return false;
        }
        return true;
    }

    // A frame of the game as the engine runs it: finished loads taken over, queued uploads made,
    // the draw list built.
    void DrawFrame()
    {
        manager->ProcessFinished();
        render->FlushUploadQueue();
        test::Log().clear();
        render->RenderViews();
    }

    static bool Drawn(const std::string& name)
    {
        for (const std::string& entry : test::Log())
        {
            if (entry == "draw " + name)
                return true;
        }
        return false;
    }

    // Every slot shows only the picture's part of its padded texture, at the slot's size.
    void ExpectEverySlotMapped(const std::vector<ZSprite2D*>& icons)
    {
        for (ZSprite2D* icon : icons)
        {
            SCOPED_TRACE(icon->GetName());
            const ZMaterial* material = icon->GetMaterial();
            ASSERT_NE(material, nullptr);
            EXPECT_EQ(material->GetSwitch(ZMaterial::kSwitchTextureTransform), 1);
            EXPECT_FLOAT_EQ(material->GetTextureMatrix(0).m[0][0], float(kWidth) / 128.0f);
            EXPECT_FLOAT_EQ(material->GetTextureMatrix(0).m[1][1], float(kHeight) / 64.0f);
            EXPECT_EQ(icon->GetSize(), (V2{48.0f, 48.0f}));
            EXPECT_TRUE(Drawn(icon->GetName()));
        }
    }
};
} // namespace

// The loader held until the frame waits for it (the fixed step): every icon was given its picture
// before a byte of it was decoded, and is mapped to it once it is handed back.
TEST_F(LoadingPictures, AnIconGivenItsPictureBeforeItIsDecodedIsMappedOnceItArrives)
{
    ScopedSetting step(g_engineFixedStep, 0.0125f);
    std::vector<ZSprite2D*> icons;
    for (int i = 0; i < kIcons; ++i)
        icons.push_back(Slot(i));
    DrawFrame();
    for (ZSprite2D* icon : icons)
        EXPECT_FALSE(Drawn(icon->GetName())) << "a picture still loading is not drawn";

    manager->WaitForPendingLoads();
    DrawFrame();
    ASSERT_TRUE(AllLoaded());
    ExpectEverySlotMapped(icons);
}

// The loader free: icons are given pictures and frames are drawn while it decodes them, as at a
// dive's start.
TEST_F(LoadingPictures, IconsFilledAndFramesDrawnWhileTheLoaderDecodesEndMappedToTheirPictures)
{
    std::vector<ZSprite2D*> icons;
    for (int i = 0; i < kIcons; ++i)
    {
        icons.push_back(Slot(i));
        DrawFrame();
    }
    for (int frame = 0; frame < 5000 && !AllLoaded(); ++frame)
    {
        plat::Sleep(1);
        DrawFrame();
    }
    ASSERT_TRUE(AllLoaded());
    DrawFrame();
    ExpectEverySlotMapped(icons);
}
