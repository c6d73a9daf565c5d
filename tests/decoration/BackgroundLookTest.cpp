// The underwater background behind the main menu, built from the game's own layouts and drawn by
// the software Direct3D 7 back end as OpenGL draws it: the surface's caustics are frames of a
// picture strip, which that device packs onto an atlas page, and the light beams are sprites hung
// from turning arms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/controllers/ZAnimateTexture2D.h"
#include "engine/core/ZRandom.h"
#include "engine/render/ZView.h"
#include "engine/scene/ZCamera.h"
#include "game/decoration/ZBackground.h"
#include "game/decoration/ZDecorationSettings.h"
#include "game/dive/model/ZArtifact.h"
#include "support/LookDisplay.h"
#include "tests/support/ScopedSetting.h"

namespace
{
class BackgroundLook : public qvtest::LookDisplay
{
protected:
    void TearDown() override { Close(); }

    // The background on the engine's main view, as the game's loading builds it, shown.
    bool Open(std::string& why, EBackEnd backEnd)
    {
        if (!OpenDisplay(why, backEnd))
            return false;
        ZView* view = ZView::Create(V4{0.0f, 0.0f, 1.0f, 1.0f}, 100.0f);
        ZCamera* main = ZCamera::Create("maincamera", nullptr, true, false);
        ZSceneTree::GetInstance()->AddChild(main);
        main->SetActive(false);
        EXPECT_NE(view, nullptr);
        if (view)
            view->AddCamera(main);
        // The beams take their places and sways from the random numbers: the same on both.
        RandomSeed(7);
        EXPECT_EQ(ZBackground::GetInstance()->Build(), 0);
        ZBackground::GetInstance()->Show(true);
        return !HasFailure();
    }

    // The background (its columns wait in their pool), the game, then the display.
    void Close()
    {
        if (!IsOpen())
            return;
        ZBackground::DestroyInstance();
        ZBubbles::ClearPool();
        CloseGame();
        // The game's artifacts were registered with names in this engine's string table: the next
        // engine starts from an empty registry, as the game's own end leaves it.
        ZArtifactRegistry::DestroyInstance();
        CloseDisplay();
    }
};

int LargestChannelDifference(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(int((a >> shift) & 0xFFu) - int((b >> shift) & 0xFFu)));
    return most;
}

TEST_F(BackgroundLook, TheCausticsAndTheBeamsLookOnDirect3D7AsOnOpenGL)
{
    // What swims depends on random numbers: the fish, the bubbles and the whale stay away.
    ScopedSettings settings(g_zelkDisableFish, g_zelkDisableBubbles, g_zelkDisableWhale);
    for (ZPropertyBool* off : {&g_zelkDisableFish, &g_zelkDisableBubbles, &g_zelkDisableWhale})
        off->SetValue(true);

    // Per back end: the sea, without the caustics, and without the beams.
    struct SLook
    {
        SPicture with, noCaustics, noBeams;
    };
    SLook looks[2];
    const EBackEnd backEnds[2] = {EBackEnd::kOpenGL, EBackEnd::kDirect3D7};
    for (int b = 0; b < 2; ++b)
    {
        SCOPED_TRACE(b == 0 ? "OpenGL" : "Direct3D 7");
        std::string why;
        if (!Open(why, backEnds[b]))
        {
            if (!why.empty())
                GTEST_SKIP() << why;
            return;
        }
        ZBackground* background = ZBackground::GetInstance();
        Settle(20);
        // A frame drawn as the game draws every frame: each picture is on the device.
        ASSERT_FALSE(Picture().argb.empty());
        ZNode* caustics = background->GetRipple();
        ASSERT_NE(caustics, nullptr);
        ZAnimateTexture2D* frames = nullptr;
        for (ZNode* child = caustics->GetFirstChild(); child && !frames; child = child->GetNextSibling())
            frames = ZEntityCast<ZAnimateTexture2D>(child);
        ASSERT_NE(frames, nullptr);
        // A frame away from the sheet's corner (the sheet is four by four).
        frames->Start();
        frames->ApplyFrame(9);
        ASSERT_NE(background->GetSurfaceLight(), nullptr);
        ZNode* beams = background->GetSurfaceLight()->GetBeamsGroup();
        ASSERT_NE(beams, nullptr);

        looks[b].with = Picture();
        caustics->SetHidden(true);
        looks[b].noCaustics = Picture();
        caustics->SetHidden(false);
        beams->SetHidden(true);
        looks[b].noBeams = Picture();
        beams->SetHidden(false);
        ASSERT_FALSE(looks[b].with.argb.empty());
        ASSERT_EQ(looks[b].with.argb.size(), looks[0].with.argb.size());
        if (const char* folder = std::getenv("QV_BACKGROUND_SHOTS"))
            qvtest::WritePng(std::string(folder) + (b == 0 ? "/sea_opengl.png" : "/sea_direct3d7.png"),
                             looks[b].with.argb.data(), looks[b].with.width, looks[b].with.height);
        Close();
    }

    // The light each adds: where OpenGL's sea differs with and without it. The two rasterisers may
    // differ a little at edges and in filtering; nearly all of it must agree, and nothing may be
    // lit where OpenGL adds nothing.
    const SLook& gl = looks[0];
    const SLook& d3d = looks[1];
    const struct
    {
        const char* what;
        const SPicture SLook::*without;
    } parts[] = {{"the caustics", &SLook::noCaustics}, {"the beams", &SLook::noBeams}};
    for (const auto& part : parts)
    {
        const std::vector<uint32_t>& glWithout = (gl.*part.without).argb;
        const std::vector<uint32_t>& d3dWithout = (d3d.*part.without).argb;
        size_t lit = 0, agreeing = 0, unlit = 0, litOnlyOnDirect3D7 = 0;
        for (size_t i = 0; i < gl.with.argb.size(); ++i)
        {
            const int added = LargestChannelDifference(gl.with.argb[i], glWithout[i]);
            const int addedOnDirect3D7 = LargestChannelDifference(d3d.with.argb[i], d3dWithout[i]);
            if (added > 12)
            {
                ++lit;
                agreeing += std::abs(addedOnDirect3D7 - added) <= 12 ? 1 : 0;
            }
            else if (added == 0)
            {
                ++unlit;
                litOnlyOnDirect3D7 += addedOnDirect3D7 > 12 ? 1 : 0;
            }
        }
        ASSERT_GT(lit, 1000u) << part.what << " add no light on OpenGL's sea";
        EXPECT_GE(agreeing * 10, lit * 9) << part.what << ": " << agreeing << " of " << lit << " lit pixels";
        EXPECT_LE(litOnlyOnDirect3D7 * 100, unlit)
            << part.what << ": " << litOnlyOnDirect3D7 << " pixels lit only on Direct3D 7";
    }
}
} // namespace
