// Pictures that carry a texture matrix of their own (a strip's frame, a trimmed picture) drawn from
// an atlas page, on both back ends: the software display packs them onto a page behind another
// picture, OpenGL gives each its own texture, and both must show the same frame or the same part.
#include <array>
#include <cstdlib>

#include "D3D7SceneSupport.h"
#include "engine/controllers/ZAnimateTexture2D.h"
#include "engine/render/resources/ZAnimTexture.h"
#include "engine/render/resources/ZTextureAtlas.h"

namespace d3d7test
{
namespace
{
// Four 16 x 16 frames side by side on two rows (as the chart's boat and fish strips are laid out):
// red, green / blue, yellow.
constexpr std::array<uint32_t, 4> kFrameColours = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
constexpr int kFrame = 16;
// The picture placed on the page first, so that the strips lie away from its corner.
constexpr uint32_t kFiller = 0xFFFF00FFu;

class AtlasStrip : public SceneTest, public ::testing::WithParamInterface<bool>
{
public:
    bool UsesOpenGL() const override { return GetParam(); }

    // The strip made resident as a loaded one is: onto the atlas page on the software display.
    ZAnimTexture* Strip()
    {
        const int w = 2 * kFrame, h = 2 * kFrame;
        auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 4));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const uint32_t c = kFrameColours[size_t((y / kFrame) * 2 + x / kFrame)];
                uint8_t* p = pixels + (size_t(y) * size_t(w) + size_t(x)) * 4;
                p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16), p[3] = uint8_t(c >> 24);
            }
        auto* strip = new ZAnimTexture();
        strip->StoreImage(pixels, kPixelBGRA, w, h, w, h, true);
        strip->SetFlags(kResourceLoaded);
        strip->AddTextureFlags(kTexturePixels);
        EXPECT_TRUE(strip->SetFrameSize(kFrame, kFrame));
        textures.push_back(strip);
        EXPECT_EQ(base->MakeTextureResident(strip), 0);
        return strip;
    }
};

TEST_P(AtlasStrip, EachSpriteShowsItsOwnFrameOrPart)
{
    ZTexture* filler = Texture(
        40, 24, [](int, int) { return kFiller; }, true);
    Sprite(Material("sprite", filler), 250.0f, 180.0f, 5.0f, 40.0f, 24.0f);

    // Three sprites of the same strip, each stepping through it on its own (as the chart's fish do).
    const struct
    {
        int frame;
        float x, y;
    } frames[] = {{3, -200.0f, 100.0f}, {1, 0.0f, 100.0f}, {2, 200.0f, 100.0f}};
    ZAnimTexture* strip = Strip();
    if (render)
    {
        ASSERT_NE(strip->GetAtlasPage(), nullptr) << "the strip is packed onto a page";
        ASSERT_EQ(strip->GetAtlasPage(), filler->GetAtlasPage());
        ASSERT_GT(strip->GetAtlasRect()[0] + strip->GetAtlasRect()[3], 0.0f) << "away from the corner";
    }
    for (const auto& f : frames)
    {
        ZSprite* sprite = Sprite(Material("sprite", strip), f.x, f.y, 4.0f, 96.0f, 96.0f);
        ZAnimateTexture2D* controller = ZAnimateTexture2D::Create(sprite, false);
        ASSERT_EQ(controller->animTexture, strip);
        controller->ApplyFrame(f.frame);
    }

    // A picture drawn through a matrix of its own that keeps its right half (as the surface light
    // trims its dark margins): the green and yellow frames' column.
    ZMaterial* trimmed = Material("sprite", strip);
    _M44 rightHalf;
    rightHalf.m[0][0] = 0.5f;
    rightHalf.m[2][0] = 0.5f;
    trimmed->SetTextureMatrix(0, rightHalf);
    trimmed->SetSwitch(ZMaterial::kSwitchTextureTransform, 1);
    Sprite(trimmed, 0.0f, -120.0f, 4.0f, 48.0f, 192.0f);

    const std::vector<uint32_t> frame = Frame();
    const int cx = width / 2, cy = height / 2;
    for (const auto& f : frames)
        for (int d : {-40, 0, 40})
            EXPECT_EQ(PixelAt(frame, cx + int(f.x) + d, cy - int(f.y) + d),
                      kFrameColours[size_t(f.frame)] & 0xFFFFFFu)
                << "frame " << f.frame << " at " << f.x << " (" << d << ")";
    EXPECT_EQ(PixelAt(frame, cx, cy + 120 - 60), kFrameColours[1] & 0xFFFFFFu) << "the trimmed top";
    EXPECT_EQ(PixelAt(frame, cx, cy + 120 + 60), kFrameColours[3] & 0xFFFFFFu) << "the trimmed bottom";
    EXPECT_EQ(PixelAt(frame, cx + 250, cy - 180), kFiller & 0xFFFFFFu) << "the other picture";
}

std::string BackEnd(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "OpenGL" : "Direct3D7";
}

INSTANTIATE_TEST_SUITE_P(BackEnds, AtlasStrip, ::testing::Values(false, true), BackEnd);
} // namespace
} // namespace d3d7test
