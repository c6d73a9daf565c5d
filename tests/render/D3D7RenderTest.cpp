// The Direct3D 7 back end on the software display layer: set-up choices, resource slots, the state
// object's device states, a drawn frame and the restore of a lost device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/app/ZEngineSettings.h"
#include "engine/core/ZAllocBase.h"
#include "engine/platform/ZPlatformWindow.h"
#include "engine/render/ZFont.h"
#include "engine/render/ZRenderFont.h"
#include "engine/render/d3d7/ZRenderD3D7.h"
#include "engine/render/resources/ZPixelFormat.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/SoftD3D7TestSupport.h"

using namespace soft7;

namespace
{
// A machine without SDL: a 1024 x 768 desktop with the standard devices and formats.
SSoftDriverConfig VirtualMachine()
{
    // Each mode is width, height, colour depth and refresh rate. 800 x 600 appears at two depths,
    // and the tests ask for that size. The full-screen test replaces this whole list with its own.
    return softd3d7_test::VirtualMachine(
        {{640, 480, 32, 60}, {800, 600, 16, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}});
}

// Reads what has reached the device, not what a state object holds, so a check through it fails
// when Apply leaves a state unwritten.
uint32_t Get(ZSoftD3DDevice* device, RS state)
{
    return device->State().Get(state);
}
// The same reading for one texture stage; the stage index keeps stage 0 and stage 1 results apart.
uint32_t Get(ZSoftD3DDevice* device, int stage, TSS state)
{
    return device->State().Get(stage, state);
}

// Gives each test its own renderer on the simulated machine, started as an 800 x 600 window
// picture with no real window behind it. Pixel positions in the tests rest on that size.
class D3D7Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the renderer is built and started, so that the whole set-up runs in this
        // mode.
        g_renderDesktopResolution.SetValue(true);
        render = new ZRenderD3D7(VirtualMachine());
        // A fatal failure here skips the test body, so tests may use the renderer without checking
        // it. TearDown still runs and deletes the renderer.
        ASSERT_EQ(render->Init(800, 600, true, nullptr), 0);
    }
    void TearDown() override { delete render; }
    ZRenderD3D7* render = nullptr;
};
} // namespace

// The first argument is the device held so far and the second the one found later. Each variant
// below differs from the base in a single point, so a refusal can only come from that point.
TEST(D3D7Choice, LaterDeviceReplacesOnlyWithEveryCapabilityAndWrappingStencil)
{
    SSoftDeviceDesc hal;
    hal.devCaps = kDevCapsTextureVideoMemory | kDevCapsHwRasterization;
    hal.stencilCaps = 0xFF;
    SSoftDeviceDesc lacking = hal;
    lacking.devCaps = kDevCapsTextureVideoMemory;
    SSoftDeviceDesc noWrap = hal;
    // 0xFF without bit 0x80: one missing stencil capability is enough to be refused, even though
    // the device capabilities are equal.
    noWrap.stencilCaps = 0x7F;
    SSoftDeviceDesc same = hal;
    EXPECT_FALSE(ZRenderD3D7::PreferDevice(hal, lacking));
    EXPECT_FALSE(ZRenderD3D7::PreferDevice(hal, noWrap));
    // No better, still taken.
    EXPECT_TRUE(ZRenderD3D7::PreferDevice(hal, same));
}

// A null first argument means that no format has been picked yet, so those calls test whether a
// format is acceptable at all. The others compare two acceptable formats.
TEST(D3D7Choice, TextureFormatNeedsAlphaAndTakesTheLargerAlphaMask)
{
    // The alpha masks are 0xFF000000, 0xF000 and 0x8000. Compared by size they rank the formats 8,
    // 4 and 1 bits of alpha, the order the checks below climb.
    const SSoftPixelFormat argb = FormatA8R8G8B8(), a4 = FormatA4R4G4B4(), a1 = FormatA1R5G5B5();
    EXPECT_FALSE(ZRenderD3D7::PreferTextureFormat(nullptr, FormatR5G6B5()));
    EXPECT_FALSE(ZRenderD3D7::PreferTextureFormat(nullptr, FormatA8L8())); // luminance
    EXPECT_TRUE(ZRenderD3D7::PreferTextureFormat(nullptr, a1));
    EXPECT_TRUE(ZRenderD3D7::PreferTextureFormat(&a1, a4));
    EXPECT_TRUE(ZRenderD3D7::PreferTextureFormat(&a4, argb));
    // The reverse of the check above: once the 8-bit alpha format is held, a later one with a
    // smaller mask doesn't displace it, so the result doesn't depend on the order of the list.
    EXPECT_FALSE(ZRenderD3D7::PreferTextureFormat(&argb, a4));
}

TEST_F(D3D7Test, HeadlessInitChoosesDeviceFormatAndReportsCaps)
{
    ASSERT_NE(render->GetDevice(), nullptr);
    EXPECT_EQ(render->GetTextureFormat(), FormatA8R8G8B8());
    EXPECT_TRUE(render->TestStateA(kRenderWindowed));
    // The logical picture in desktop-resolution mode.
    EXPECT_EQ(render->GetDefaultRenderTarget()->Width(), 800u);
    EXPECT_EQ(render->GetDefaultRenderTarget()->Height(), 600u);
    EXPECT_TRUE(render->HasDisplayMode(800, 600));
    const auto report = render->GetCapsReport();
    // The order counts as well as the names, because the report is compared entry by entry. A new
    // key has to be added at the same place here.
    const char* keys[] = {"gfx-driver",        "gfx-desc",          "gfx-driver-version",
                          "gfx-whql",          "non-pow2",          "free-texture-mem",
                          "total-texture-mem", "caps-max-textures", "caps-max-aspect",
                          "caps-tex-min-size", "caps-tex-max-size", "caps-tex-max-repeat",
                          "caps-d3ddev-caps",  "caps-stencil-caps", "caps-texture-caps"};
    // Fatal on purpose: a report of another length would make the loop read past the key list, and
    // the check of entry 4 needs that entry to exist.
    ASSERT_EQ(report.size(), std::size(keys));
    for (size_t i = 0; i < report.size(); ++i)
        EXPECT_EQ(report[i].first, keys[i]);
    // Entry 4 is "non-pow2". Its text must agree with the state bit, whichever way this device
    // answers.
    EXPECT_EQ(report[4].second, render->TestStateB(kRenderNonPowerOfTwo) ? "Y" : "N");
    EXPECT_NE(std::string(render->GetDriverDescription()).find("@hardware:gfx-whql=\""), std::string::npos);
    uint32_t total = 0, free = 0;
    EXPECT_TRUE(render->GetFreeTextureMemory(total, free));
    EXPECT_GT(total, 0u);
}

TEST(D3D7Setup, FullScreenWithoutUsableModesFailsWhileAWindowStarts)
{
    SSoftDriverConfig config = VirtualMachine();
    // A single 24-bit mode is the only one on offer. Full screen finds nothing it can use in it
    // and Init returns 1, while a window needs no mode switch and Init returns 0.
    config.modes = {{800, 600, 24, 60}};
    {
        // The inner block destroys the failed renderer before the second one starts on the same
        // configuration.
        ZRenderD3D7 render(config);
        EXPECT_EQ(render.Init(800, 600, false, nullptr), 1);
    }
    ZRenderD3D7 render(config);
    EXPECT_EQ(render.Init(800, 600, true, nullptr), 0);
}

TEST(D3D7Setup, ForcePow2ClearsTheNonPowerOfTwoBit)
{
    // Must be in place before Init, whose result is checked. The setting is held by a local object
    // for the length of the test.
    ScopedSetting forcePow2(g_engineRenderForcePow2, true);
    ZRenderD3D7 render(VirtualMachine());
    ASSERT_EQ(render.Init(800, 600, true, nullptr), 0);
    EXPECT_FALSE(render.TestStateB(kRenderNonPowerOfTwo));
}

// The window-less dummy video driver keeps the test the same with or without a display.
TEST(D3D7Setup, InitOnAWindow)
{
    // The text is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer serves only to tell whether the variable was set at all, which an empty copy could
    // not show.
    const char* old = std::getenv("SDL_VIDEODRIVER");
    const std::string saved = old ? old : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // Puts the variable back in its destructor, so that it also happens when GTEST_SKIP or a
    // failed ASSERT returns early. A variable that was unset before is removed again, not left as
    // an empty string.
    struct Restore
    {
        const char* old;
        std::string saved;
        ~Restore()
        {
            if (old)
                setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
            else
                unsetenv("SDL_VIDEODRIVER");
        }
    } restore{old, saved};
    if (plat::InitVideo() != 0)
        GTEST_SKIP() << "no display: " << plat::GetVideoError();
    {
        // The block ends the renderer and the window before the video system is shut down. Locals
        // go in reverse order, so the renderer is destroyed first, while its window still exists.
        ZPlatformWindow window;
        ASSERT_EQ(window.Create("d3d7", 320, 240, true), 0);
        ZRenderD3D7 render;
        ASSERT_EQ(render.Init(320, 240, true, &window), 0);
        EXPECT_EQ(render.RenderFrame(), 0);
        EXPECT_EQ(render.GetFrameCount(), 1u);
    }
    plat::ShutdownVideo();
}

TEST_F(D3D7Test, TexturesAreCreatedLockedAndDeletedAndIdMinusOneIsRefused)
{
    // Two rows of two 4-byte pixels: bytes 1 to 8 are the upper row, 9 to 16 the lower one, 16
    // bytes in all.
    const uint8_t pixels[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const int id = render->CreateTexture(2, 2, pixels, kPixelBGRA, false);
    ASSERT_GE(id, 0);
    EXPECT_EQ(render->GetTextureSize(id), 16);
    EXPECT_EQ(render->GetTextureBytes(), 16u);
    int pitch = 0;
    uint8_t* bits = nullptr;
    ASSERT_EQ(render->LockTexture(id, pitch, bits), 0);
    // Compares the second row, which starts one pitch into the locked memory and 8 bytes into the
    // source. The pitch may be wider than the 8 bytes of pixels, so the rows can't be compared as
    // one block.
    EXPECT_EQ(std::memcmp(bits + pitch, pixels + 8, 8), 0);
    EXPECT_EQ(render->UnlockTexture(id), 0);

    // Ids below zero and ids far too large get the same answers: size 0, result 1 from lock and
    // unlock, and a delete that must pass without harm while a valid texture exists.
    for (int bad : {-1, -5, 2048, 99999})
    {
        EXPECT_EQ(render->GetTextureSize(bad), 0) << bad;
        EXPECT_EQ(render->LockTexture(bad, pitch, bits), 1) << bad;
        EXPECT_EQ(render->UnlockTexture(bad), 1) << bad;
        render->DeleteTexture(bad);
    }
    render->DeleteTexture(id);
    EXPECT_EQ(render->GetTextureSize(id), 0);
    EXPECT_EQ(render->GetTextureBytes(), 0u);
    // The peak stays after the texture is gone, though the current total is back to 0. The exact
    // comparison is sound because 16 / 1048576 is 2 to the power -16, which a float holds without
    // rounding.
    EXPECT_EQ(render->GetPeakTextureMemoryMiB(), 16.0f / 1048576.0f);
}

// Draws into a texture and checks both surfaces, so a target switch that didn't take effect would
// show as green in the default picture.
TEST_F(D3D7Test, RenderTargetTextureTakesTheDrawingAndGoesBack)
{
    const int id = render->CreateTextureOfSize(100, 60);
    ASSERT_GE(id, 0);
    int w = 0, h = 0;
    ASSERT_TRUE(render->GetTextureSize(id, w, h));
    // Width and height are packed into one number: 100 x 60 gives 100060. A device limited to
    // powers of two rounds each side up, to 128 x 64, which gives 128064.
    if (render->TestStateB(kRenderNonPowerOfTwo))
        EXPECT_EQ(w * 1000 + h, 100060);
    else
        EXPECT_EQ(w * 1000 + h, 128064);
    ASSERT_EQ(render->SetRenderTarget(id), 0);
    render->BeginRenderTargetScene();
    render->Clear(nullptr, true, true, false);
    // Clears through the device itself, with green, so the colour lands in whichever surface the
    // device currently has as its target.
    render->GetDevice()->Clear(0, nullptr, kClearTarget, 0xFF00FF00u, 1.0f, 0);
    render->EndRenderTargetScene();
    // The mask drops the top byte, so only red, green and blue are compared.
    EXPECT_EQ(render->GetTextureSurface(id)->ReadPixel(5, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(render->GetDefaultRenderTarget()->ReadPixel(5, 5) & 0xFFFFFF, 0u);
    EXPECT_EQ(render->ResetRenderTarget(), 0);
    // Deleting the current target hands the device back to the default one.
    render->SetRenderTarget(id);
    render->DeleteTexture(id);
    EXPECT_EQ(render->GetDevice()->State().target, render->GetDefaultRenderTarget());
}

// Locks the buffer after creation and finds the source data in it, then checks the answers for bad
// ids, null data and a deleted buffer.
TEST_F(D3D7Test, VertexBuffersKeepACopyAndRefuseBadIds)
{
    SD3D7Vertex vertices[3] = {};
    // Only the second vertex has a non-zero x, so the check below proves that the stride is right
    // and not merely that the first bytes were copied.
    vertices[1].x = 7.0f;
    const int id = render->CreateVertexBuffer(vertices, 3, false);
    ASSERT_GE(id, 0);
    auto* data = static_cast<uint8_t*>(render->LockVertexBuffer(id));
    ASSERT_NE(data, nullptr);
    float x = 0;
    // One vertex size into the buffer is the second vertex, whose first four bytes are x. The copy
    // by memcpy avoids reading a float through a byte pointer.
    std::memcpy(&x, data + kD3D7VertexSize, 4);
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(render->UnlockVertexBuffer(id), 0);
    EXPECT_EQ(render->LockVertexBuffer(-1), nullptr);
    EXPECT_EQ(render->UnlockVertexBuffer(-1), 1);
    EXPECT_EQ(render->CreateVertexBuffer(nullptr, 3, false), -1);
    render->DeleteVertexBuffer(-1);
    render->DeleteVertexBuffer(id);
    EXPECT_EQ(render->LockVertexBuffer(id), nullptr);
}

// Each flag on its own, applied over a state with no flags, and the device states it must leave.
TEST_F(D3D7Test, StateFlagsWriteTheirDeviceStates)
{
    // One expected device state for one flag. A flag that writes several states takes several
    // rows, as kStateStencilWrite does with its stencil operation and the alpha test.
    struct Case
    {
        uint32_t flag;
        RS state;
        uint32_t value;
    };
    const Case cases[] = {
        {kStateAdditive, RS::DestBlend, uint32_t(Blend::One)},
        {kStateNoCull, RS::CullMode, uint32_t(Cull::None)},
        {kStateAlphaTest, RS::AlphaTestEnable, 1},
        {kStateMaterialSource, RS::DiffuseMaterialSource, uint32_t(MaterialSource::Material)},
        {kStateModulateVertex, RS::ColorVertex, 1},
        {kStateNoFog, RS::FogEnable, 0},
        {kStateNoDepthTest, RS::ZEnable, 0},
        {kStateNoDepthWrite, RS::ZWriteEnable, 0},
        {kStateColorBlend, RS::SrcBlend, uint32_t(Blend::SrcColor)},
        {kStateNoColor, RS::SrcBlend, uint32_t(Blend::Zero)},
        {kStateMultiply, RS::DestBlend, uint32_t(Blend::SrcColor)},
        {kStateStencilTest, RS::StencilEnable, 1},
        {kStateStencilWrite, RS::StencilPass, uint32_t(StencilOp::Replace)},
        {kStateStencilWrite, RS::AlphaTestEnable, 1},
        {kStateStencilClear, RS::StencilPass, uint32_t(StencilOp::Zero)},
        // No blend is overridden by the last step: blending stays on.
        {kStateNoBlend, RS::AlphaBlendEnable, 1},
    };
    ZSoftD3DDevice* device = render->GetDevice();
    ZRenderState* base = render->CreateRenderState();
    ZRenderState* next = render->CreateRenderState();
    auto* before = static_cast<ZRenderD3D7State*>(base);
    auto* state = static_cast<ZRenderD3D7State*>(next);
    // The default is written first, so each row starts from the same device states and can't pass
    // on what an earlier row left behind. Then the flag is applied, with the default named as the
    // state before it.
    for (const Case& c : cases)
    {
        before->Reset();
        before->Apply(nullptr);
        state->SetFlags(c.flag);
        state->Apply(before);
        EXPECT_EQ(Get(device, c.state), c.value) << std::hex << c.flag;
        // And back: the default again (the material sources and fog are never restored).
        before->Apply(state);
        // The excluded rows are the material source, fog and vertex modulation flags and both rows
        // that look at the alpha test. The other 11 of the 16 rows go through the restore check.
        if (c.flag != kStateMaterialSource && c.flag != kStateNoFog && c.flag != kStateModulateVertex &&
            c.state != RS::AlphaTestEnable)
        {
            before->SetFlags(0);
            // A fresh default state supplies the expected value, so the defaults need not be
            // spelled out here. It must be read at once, because the round trip below overwrites
            // the device.
            ZRenderD3D7State* fresh = static_cast<ZRenderD3D7State*>(render->CreateRenderState());
            fresh->Reset();
            fresh->Apply(nullptr);
            const uint32_t expected = Get(device, c.state);
            fresh->Destroy();
            // A full round trip: the flag goes on over the default and comes off again. The device
            // must end with the value that the fresh state wrote.
            state->Apply(before);
            before->Apply(state);
            EXPECT_EQ(Get(device, c.state), expected) << "restore " << std::hex << c.flag;
        }
    }
    // Stage states.
    before->Reset();
    before->Apply(nullptr);
    // The four flags can be tested together because the checks read a different stage state for
    // each. Stage 0 takes the factor, the filter and the transform, stage 1 the modulation.
    state->SetFlags(kStateModulateFactor | kStateLinearFilter | kStateTexTransform | kStateStage1Modulate);
    state->Apply(before);
    EXPECT_EQ(Get(device, 0, TSS::ColorOp), uint32_t(Top::Modulate));
    EXPECT_EQ(Get(device, 0, TSS::ColorArg2), kTaTFactor);
    EXPECT_EQ(Get(device, 0, TSS::MagFilter), uint32_t(Filter::Linear));
    EXPECT_EQ(Get(device, 0, TSS::TextureTransformFlags), uint32_t(TexTransform::Count2));
    EXPECT_EQ(Get(device, 1, TSS::ColorOp), uint32_t(Top::Modulate));
    EXPECT_EQ(Get(device, 1, TSS::AlphaOp), uint32_t(Top::SelectArg2));
    before->Apply(state);
    // Going back must undo each of these stage states, down to switching stage 1 off; otherwise a
    // later draw would still blend in the second texture.
    EXPECT_EQ(Get(device, 0, TSS::ColorOp), uint32_t(Top::SelectArg1));
    EXPECT_EQ(Get(device, 0, TSS::MagFilter), uint32_t(Filter::Point));
    EXPECT_EQ(Get(device, 0, TSS::TextureTransformFlags), uint32_t(TexTransform::Disable));
    EXPECT_EQ(Get(device, 1, TSS::ColorOp), uint32_t(Top::Disable));
    // Fog switched off once is remembered.
    state->SetFogEnabled(false);
    EXPECT_TRUE(state->IsFogOff());
    state->SetFogEnabled(true);
    // Read with no Apply in between: switching fog on has to reach the device directly.
    EXPECT_EQ(Get(device, RS::FogEnable), 1u);
    before->Destroy();
    state->Destroy();
}

// A 2 x 2 texture on the default 100 x 100 sprite quad in the middle of the 800 x 600 picture.
TEST_F(D3D7Test, FrameDrawsATexturedSpriteQuadIntoTheBackBuffer)
{
    // B, G, R, A bytes: red, green / blue, white.
    const uint8_t texels[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    const int texture = render->CreateTexture(2, 2, texels, kPixelBGRA, false);
    ASSERT_GE(texture, 0);
    // The shared quad belongs to the renderer, so the test draws it by id and doesn't delete it.
    const int quad = render->GetDefaultQuad();
    ASSERT_GE(quad, 0);
    ZSoftD3DDevice* device = render->GetDevice();

    auto* state = static_cast<ZRenderD3D7State*>(render->GetRenderState());
    state->Reset();
    state->SetFlags(kStateNoCull | kStateUnlit | kStateStage0Textured);
    state->Apply(nullptr);
    device->SetTexture(0, render->GetTextureSurface(texture));
    _M44 projection;
    // Scales so that one unit is one pixel around the centre. The quad's edge at x = 50 becomes
    // 0.125, which is 50 pixels right of 400; the quad so covers x 350 to 450 and y 250 to 350.
    projection.m[0][0] = 2.0f / 800.0f;
    projection.m[1][1] = 2.0f / 600.0f;
    render->SetWorldMatrix(_M44());
    render->SetViewMatrix(_M44());
    render->SetProjectionMatrix(projection);

    ASSERT_EQ(device->BeginScene(), kOk);
    // Black fills the whole picture, which the two samples outside the quad rely on, and depth 1.0
    // is the farthest value, so the quad isn't hidden by old depth.
    render->GetDevice()->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(render->DrawQuadBuffer(quad), 0);
    // A bad id is reported inside an open scene, and the scene must still end normally after it.
    EXPECT_EQ(render->DrawQuadBuffer(-1), 1);
    ASSERT_EQ(device->EndScene(), kOk);

    ZSoftSurface* target = render->GetDefaultRenderTarget();
    // Clip-space y points up and the picture stands upright: texel row 0 (v = 0) is at the top.
    EXPECT_EQ(target->ReadPixel(370, 270) & 0xFFFFFF, 0xFF0000u); // red
    EXPECT_EQ(target->ReadPixel(430, 270) & 0xFFFFFF, 0x00FF00u); // green
    EXPECT_EQ(target->ReadPixel(370, 330) & 0xFFFFFF, 0x0000FFu); // blue
    EXPECT_EQ(target->ReadPixel(430, 330) & 0xFFFFFF, 0xFFFFFFu); // white
    // 10 pixels left of the quad's edge at 350; the next sample is 10 pixels below its lower edge.
    EXPECT_EQ(target->ReadPixel(340, 300) & 0xFFFFFF, 0u);        // outside
    EXPECT_EQ(target->ReadPixel(400, 360) & 0xFFFFFF, 0u);

    // The frame presents the picture into the front buffer.
    EXPECT_EQ(render->RenderFrame(), 0);
    EXPECT_EQ(render->GetFrameCount(), 1u);
    EXPECT_EQ(render->GetFrontBuffer()->ReadPixel(370, 270) & 0xFFFFFF, 0xFF0000u);
    uint32_t w = 0, h = 0;
    ScopedSetting screenDump(g_renderScreenDumpTexture, -3);
    uint32_t* grabbed = render->GrabScreen(w, h);
    ASSERT_NE(grabbed, nullptr);
    // Both sizes in one number: 800 * 10000 + 600 is 8000600.
    EXPECT_EQ(w * 10000 + h, 8000600u);
    // The grabbed picture is rows of 800 pixels without gaps, top row first: row 270, column 430
    // is index 216430, in the green quarter.
    EXPECT_EQ(grabbed[270 * 800 + 430] & 0xFFFFFF, 0x00FF00u);
    // The picture belongs to the caller and goes back through the engine's allocator, not through
    // delete or free.
    GetAllocHook()->Free(grabbed);
}

// Print Screen saves the last finished frame: not the next frame half drawn over it, and not the
// cleared surfaces of a display that was taken away (a busy machine's windows take it often).
TEST_F(D3D7Test, PrintScreenSavesTheLastFinishedFrameWhateverTheSurfacesHoldSince)
{
    // A single red texel makes the whole quad red, so any point inside it will do as a sample.
    const uint8_t red[4] = {0, 0, 255, 255};
    const int texture = render->CreateTexture(1, 1, red, kPixelBGRA, false);
    ASSERT_GE(texture, 0);
    ZSoftD3DDevice* device = render->GetDevice();
    auto* state = static_cast<ZRenderD3D7State*>(render->GetRenderState());
    state->Reset();
    state->SetFlags(kStateNoCull | kStateUnlit | kStateStage0Textured);
    state->Apply(nullptr);
    device->SetTexture(0, render->GetTextureSurface(texture));
    _M44 projection;
    projection.m[0][0] = 2.0f / 800.0f;
    projection.m[1][1] = 2.0f / 600.0f;
    render->SetWorldMatrix(_M44());
    render->SetViewMatrix(_M44());
    render->SetProjectionMatrix(projection);
    ASSERT_EQ(device->BeginScene(), kOk);
    device->Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(render->DrawQuadBuffer(render->GetDefaultQuad()), 0);
    ASSERT_EQ(device->EndScene(), kOk);
    // This completes the frame that the later grabs must return. No other RenderFrame follows in
    // this test.
    ASSERT_EQ(render->RenderFrame(), 0);

    ScopedSetting screenDump(g_renderScreenDumpTexture, -1);
    // Grabs anew on each call and returns one pixel's colour. The size check guards the index: a
    // missing or wrongly sized picture gives 0 in place of a read outside it, and the EXPECT above
    // reports it.
    auto grabbedAt = [this](int x, int y)
    {
        uint32_t w = 0, h = 0;
        uint32_t* grabbed = render->GrabScreen(w, h);
        EXPECT_EQ(w * 10000 + h, 8000600u);
        const uint32_t pixel = grabbed && w == 800 && h == 600 ? grabbed[size_t(y) * 800 + size_t(x)] : 0;
        GetAllocHook()->Free(grabbed);
        return pixel & 0xFFFFFF;
    };
    // The centre of the quad is red; x = 300 lies left of its edge at 350 and shows the black
    // clear.
    EXPECT_EQ(grabbedAt(400, 300), 0xFF0000u);
    EXPECT_EQ(grabbedAt(300, 300), 0u);

    // The next frame has begun with a blue clear: the saved picture is still the finished one.
    ASSERT_EQ(device->BeginScene(), kOk);
    // Covers the whole target and is never presented. A grab taken from the live surface would
    // return 0x0000FF at both points.
    device->Clear(0, nullptr, kClearTarget, 0xFF0000FFu, 1.0f, 0);
    ASSERT_EQ(device->EndScene(), kOk);
    EXPECT_EQ(grabbedAt(400, 300), 0xFF0000u);
    EXPECT_EQ(grabbedAt(300, 300), 0u);

    // The display is taken away and the surfaces come back empty.
    render->GetDirectDraw()->LoseDisplay();
    render->RestoreSurfaces();
    EXPECT_EQ(grabbedAt(400, 300), 0xFF0000u);
    // Gives the display back before TearDown deletes the renderer.
    render->GetDirectDraw()->RegainDisplay();
}

TEST_F(D3D7Test, LostSurfacesAreRestoredWithTheirBuffers)
{
    SD3D7Vertex vertices[3] = {};
    // The marker sits in the last vertex, so the check at the end shows that the data came back as
    // far as the third vertex.
    vertices[2].u = 0.25f;
    const int id = render->CreateVertexBuffer(vertices, 3, false);
    ASSERT_GE(id, 0);
    render->GetDirectDraw()->LoseDisplay();
    render->RestoreSurfaces();
    // Restoring can't succeed while the display is away, so the surfaces still count as lost after
    // the attempt.
    EXPECT_TRUE(render->AreSurfacesLost());
    // While the display is away every frame fails and nothing is drawn.
    EXPECT_EQ(render->RenderFrame(), 1);
    EXPECT_EQ(render->GetFrameCount(), 0u);
    render->GetDirectDraw()->RegainDisplay();
    // No RestoreSurfaces call comes before this: the frame itself must notice the loss, restore
    // the surfaces and then draw. The count of 1 below shows that the failed frame wasn't counted.
    EXPECT_EQ(render->RenderFrame(), 0);
    EXPECT_FALSE(render->AreSurfacesLost());
    EXPECT_EQ(render->GetFrameCount(), 1u);
    auto* data = static_cast<uint8_t*>(render->LockVertexBuffer(id));
    ASSERT_NE(data, nullptr);
    float u = 0;
    // Skips two whole vertices and then 28 bytes, the offset of u within a vertex.
    std::memcpy(&u, data + 2 * kD3D7VertexSize + 28, 4);
    EXPECT_EQ(u, 0.25f);
    render->UnlockVertexBuffer(id);
}

TEST(D3D7Frame, UploadBudgetIsAShareOfTheFramePeriod)
{
    ScopedSettings fpsLimit(g_engineFpsLimit);
    g_engineFpsLimit.SetValue(80.0f);
    // At 80 frames a second the period is 0.0125 s, and 15 percent of it is 0.001875 s. Half the
    // rate doubles the period and with it the budget, to 0.00375 s.
    EXPECT_FLOAT_EQ(ZRenderD3D7::UploadBudget(), 0.001875f);
    g_engineFpsLimit.SetValue(40.0f);
    EXPECT_FLOAT_EQ(ZRenderD3D7::UploadBudget(), 0.00375f);
}

// Looks the built-in font up by name and through the text drawer, which must agree both after the
// first Init and after a second one on the same renderer.
TEST_F(D3D7Test, TextDrawerAndBuiltInFontComeWithTheDevice)
{
    ZRenderFont* text = render->GetTextRenderer();
    ASSERT_NE(text, nullptr);
    ZFont* font = ZFont::Find("defaultfont");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font, text->GetDefaultFont());
    // Its glyph quads live in this device's quad buffers.
    ZFont::SGlyphInfo glyph;
    ASSERT_EQ(font->GetGlyph('A', glyph), 0);
    EXPECT_GE(glyph.quadId, 0);
    EXPECT_FLOAT_EQ(glyph.width, 9.0f);
    // The display made again brings a new built-in font, and the old one's quads go back.
    ASSERT_EQ(render->Init(800, 600, true, nullptr), 0);
    EXPECT_NE(text->GetDefaultFont(), nullptr);
    EXPECT_EQ(ZFont::Find("defaultfont"), text->GetDefaultFont());
}
