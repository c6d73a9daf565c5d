// The dive's theme lights on a real display: levels of several themes started in turn the way the
// campaign starts them, each drawn; only the light a level shows keeps its picture on the device,
// and a later level of a theme whose light was let go shows that light again.
#include <string>

#include "engine/render/opengl/ZRenderOpenGL.h"
#include "engine/render/resources/IRender.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/ui/ZSprite2D.h"
#include "game/dive/campaign/ZLevelControlEntry.h"
#include "tests/support/DiveLookSupport.h"

using DiveLook = divetest::DiveLook;

namespace
{
ZTextureResource* LightPicture(ZInGame* dive, int theme)
{
    auto* sprite = ZEntityCast<ZSprite2D>(dive->GetThemeLight(theme));
    return sprite ? sprite->GetTexture() : nullptr;
}

// The light's picture is on the device, where a frame can draw it from.
bool IsOnDevice(ZTextureResource* picture)
{
    auto* texture = ZEntityCast<ZTexture>(static_cast<ZEntity*>(picture));
    ZRenderOpenGL* render = ZRenderOpenGL::GetActive();
    return texture && render && texture->GetRenderTextureId() >= 0 &&
           render->GetGLTexture(texture->GetRenderTextureId()) != 0;
}
} // namespace

TEST_F(DiveLook, ALevelHoldsOnlyItsThemesLightAndTheNextThemeShowsItsOwn)
{
    std::string why;
    // A board without a theme first: it shows no light, and holds none of their pictures.
    if (!Open("sand01", why))
    {
        if (!why.empty())
            GTEST_SKIP() << why;
        return;
    }
    for (int theme = 0; theme < kThemeCount; ++theme)
    {
        ZTextureResource* picture = LightPicture(dive, theme);
        ASSERT_NE(picture, nullptr) << kThemeNames[theme];
        // Stacking the dive asked for none of them.
        EXPECT_FALSE(picture->IsLoaded() || picture->TestFlags(kResourceQueued)) << kThemeNames[theme];
    }
    Settle(2);
    Picture();
    for (int theme = 0; theme < kThemeCount; ++theme)
        EXPECT_FALSE(IsOnDevice(LightPicture(dive, theme))) << "no theme, " << kThemeNames[theme];
    const float bareMiB = g_render->GetTextureMemoryMiB();

    // A player's levels: the second of another theme, the third back on the first's.
    ZLevel level;
    level.SetBoardName("sand01");
    for (const int shown : {2, 4, 2})
    {
        level.theme = shown;
        ASSERT_EQ(dive->StartLevel(&level), dive) << kThemeNames[shown];
        Settle(3);
        const SPicture lit = Picture();
        for (int theme = 0; theme < kThemeCount; ++theme)
            EXPECT_EQ(IsOnDevice(LightPicture(dive, theme)), theme == shown)
                << kThemeNames[shown] << " level, " << kThemeNames[theme] << " light";
        // One 400 x 300 picture more than without a light, not six.
        EXPECT_NEAR(g_render->GetTextureMemoryMiB() - bareMiB, 400.0f * 300.0f * 4.0f / 1048576.0f, 0.01f)
            << kThemeNames[shown];
        // The light is in the frame: the same frame drawn without it differs.
        ZNode* light = dive->GetThemeLight(shown);
        light->SetHidden(true);
        const SPicture unlit = Picture();
        light->SetHidden(false);
        ASSERT_EQ(lit.argb.size(), unlit.argb.size());
        EXPECT_NE(lit.argb, unlit.argb) << kThemeNames[shown] << " light not drawn";
    }
}
