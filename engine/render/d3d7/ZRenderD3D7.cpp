// The Direct3D 7 back end: the render state object, the display and device set-up and the
// recovery of a lost device (the frame is in ZRenderD3D7Frame.cpp, the slots of textures, render
// targets, vertex buffers and quads in ZRenderD3D7Resources.cpp).
// Sections:
//   The render state object
//   Construction and set-up
//   Driver reports
//   Shader codes, matrices and cameras
//   A lost device
#include "engine/render/d3d7/ZRenderD3D7.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/ZAllocBase.h"
#include "engine/core/ZWorkerPool.h"
#include "engine/platform/ZPlatformWindow.h"
#include "engine/platform/d3d7/ZSoftPixels.h"
#include "engine/render/ZRenderFont.h"
#include "engine/render/ZRenderOverlay.h"
#include "engine/render/ZRenderParticles.h"
#include "engine/render/ZView.h"
#include "engine/render/d3d7/ZRenderD3D7ShaderFFP.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZPrimitive.h"
#include "engine/render/resources/ZRenderSettings.h"
#include "engine/render/resources/ZShaderLibrary.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/render/resources/ZTextureAtlas.h"
#include "engine/resource/ZResourceManager.h"
#include "engine/scene/ZCamera.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZParticleEmitterSystem.h"

using namespace soft7;

// ---------------------------------------------------------------------------------------------
// The render state object

ZSoftD3DDevice* ZRenderD3D7State::Device() const
{
    (void)m_owner;
    // Looked up on each call rather than kept, since SetupDisplay replaces the device when the
    // display is made again. The cast gives null for a missing renderer or one of another type,
    // and the methods here then skip their device calls.
    auto* render = dynamic_cast<ZRenderD3D7*>(g_render);
    return render ? render->GetDevice() : nullptr;
}

// Apply takes the previous object's flags as the record of what the device holds, so they are
// brought level with this state. This has to follow Apply: copied earlier, both flag words would
// match and Apply would find no change to send.
void ZRenderD3D7State::AfterApply(ZRenderState* previousBase)
{
    if (auto* previous = dynamic_cast<ZRenderD3D7State*>(previousBase); previous && previous != this)
        previous->m_flags = m_flags;
}

// Sends the differences between two flag words to the device, step by step; the order counts where
// two steps set the same render state. Without a previous state of this type every flag counts as
// changed, so nothing is assumed about the device.
ZRenderState* ZRenderD3D7State::Apply(ZRenderState* previousBase)
{
    ZSoftD3DDevice* device = Device();
    if (!device)
        return this;
    auto* previous = dynamic_cast<ZRenderD3D7State*>(previousBase);
    const uint32_t now = m_flags;
    const uint32_t before = previous ? previous->m_flags : ~now;
    auto changed = [&](uint32_t flag) { return ((now ^ before) & flag) != 0; };
    // Example: now 0x5 and before 0x3 differ in 0x6, so isSet(0x4) and cleared(0x2) hold, while
    // 0x1 is on in both and causes no call.
    auto isSet = [&](uint32_t flag) { return (now & flag) != 0 && (!previous || changed(flag)); };
    auto cleared = [&](uint32_t flag) { return (now & flag) == 0 && (!previous || changed(flag)); };
    auto rs = [&](RS state, uint32_t value) { device->SetRenderState(state, value); };
    auto blend = [&](Blend src, Blend dst)
    {
        rs(RS::SrcBlend, uint32_t(src));
        rs(RS::DestBlend, uint32_t(dst));
    };
    auto tss = [&](uint32_t stage, TSS state, uint32_t value)
    { device->SetTextureStageState(stage, state, value); };

    // 1. Blend factors.
    if (isSet(kStateAdditive))
        blend(Blend::SrcAlpha, Blend::One);
    else if (isSet(kStateColorBlend))
        blend(Blend::SrcColor, Blend::DestColor);
    else if (isSet(kStateNoColor))
        blend(Blend::Zero, Blend::One);
    else if (isSet(kStateMultiply))
        blend(Blend::Zero, Blend::SrcColor);
    else if ((!(now & kStateAdditive) && (!previous || (before & kStateAdditive))) ||
             (previous && (cleared(kStateColorBlend) || cleared(kStateNoColor) || cleared(kStateMultiply))))
    {
        // Any of the special factors still set keeps its own pair.
        if (!(now & (kStateAdditive | kStateColorBlend | kStateNoColor | kStateMultiply)))
            blend(Blend::SrcAlpha, Blend::InvSrcAlpha);
    }
    // 2-5.
    if (isSet(kStateNoBlend))
        rs(RS::AlphaBlendEnable, 0);
    else if (cleared(kStateNoBlend))
        rs(RS::AlphaBlendEnable, 1);
    if (isSet(kStateNoCull))
        rs(RS::CullMode, uint32_t(Cull::None));
    else if (cleared(kStateNoCull))
        rs(RS::CullMode, uint32_t(Cull::CCW));
    if (isSet(kStateUnlit))
        rs(RS::Lighting, 0);
    else if (cleared(kStateUnlit))
        rs(RS::Lighting, 1);
    // Has to stay ahead of the stencil steps: kStateStencilWrite turns the alpha test on again
    // after a cleared kStateAlphaTest has turned it off here.
    if (isSet(kStateAlphaTest))
        rs(RS::AlphaTestEnable, 1);
    else if (cleared(kStateAlphaTest))
        rs(RS::AlphaTestEnable, 0);
    // 6. Unbound stages.
    if (cleared(kStateStage0Textured))
        device->SetTexture(0, nullptr);
    // The stage flags only unbind here. Setting one makes no call; clearing it drops the texture,
    // so the stage does not hold on to a surface the new state has no use for.
    if (cleared(kStateStage1Textured))
        device->SetTexture(1, nullptr);
    // 7.
    if (isSet(kStateMaterialSource))
    {
        // All four inputs of the lighting sum come from the device material, so colours in the
        // vertices do not feed into it.
        rs(RS::DiffuseMaterialSource, uint32_t(MaterialSource::Material));
        rs(RS::SpecularMaterialSource, uint32_t(MaterialSource::Material));
        rs(RS::AmbientMaterialSource, uint32_t(MaterialSource::Material));
        rs(RS::EmissiveMaterialSource, uint32_t(MaterialSource::Material));
    }
    // 8.
    if (isSet(kStateTexTransform))
        tss(0, TSS::TextureTransformFlags, uint32_t(TexTransform::Count2));
    else if (cleared(kStateTexTransform))
        tss(0, TSS::TextureTransformFlags, uint32_t(TexTransform::Disable));
    // 9. Stage 0 operations.
    if (isSet(kStateModulateFactor))
    {
        tss(0, TSS::ColorOp, uint32_t(Top::Modulate));
        tss(0, TSS::ColorArg1, kTaTexture);
        tss(0, TSS::ColorArg2, kTaTFactor);
        tss(0, TSS::AlphaOp, uint32_t(Top::Modulate));
        tss(0, TSS::AlphaArg1, kTaTexture);
        tss(0, TSS::AlphaArg2, kTaTFactor);
    }
    else if (isSet(kStateAddFactor))
    {
        // Only colour is added; alpha is still multiplied. A texel of 0.25 and a factor of 0.5
        // give 0.75 in colour, while alphas of 0.5 and 0.5 give 0.25, so transparent texels stay
        // transparent.
        tss(0, TSS::ColorOp, uint32_t(Top::Add));
        tss(0, TSS::ColorArg1, kTaTexture);
        tss(0, TSS::ColorArg2, kTaTFactor);
        tss(0, TSS::AlphaOp, uint32_t(Top::Modulate));
        tss(0, TSS::AlphaArg1, kTaTexture);
        tss(0, TSS::AlphaArg2, kTaTFactor);
    }
    else if (isSet(kStateModulateVertex))
    {
        rs(RS::ColorVertex, 1);
        tss(0, TSS::ColorOp, uint32_t(Top::Modulate));
        tss(0, TSS::ColorArg1, kTaTexture);
        tss(0, TSS::ColorArg2, kTaDiffuse);
        tss(0, TSS::AlphaOp, uint32_t(Top::Modulate));
        tss(0, TSS::AlphaArg1, kTaTexture);
        tss(0, TSS::AlphaArg2, kTaDiffuse);
    }
    else if (!(now & (kStateModulateFactor | kStateAddFactor | kStateModulateVertex)) &&
             (cleared(kStateModulateFactor) || cleared(kStateAddFactor) || cleared(kStateModulateVertex)))
    {
        // A modulate by vertex colour that was switched off must not leave its argument behind.
        tss(0, TSS::ColorOp, uint32_t(Top::SelectArg1));
        tss(0, TSS::ColorArg1, kTaTexture);
        tss(0, TSS::AlphaOp, uint32_t(Top::SelectArg1));
        tss(0, TSS::AlphaArg1, kTaTexture);
    }
    // 10. Stage 1 operations.
    if (isSet(kStateStage1BlendAlpha) || isSet(kStateStage1Modulate) || isSet(kStateStage1Add))
    {
        // Picked from all flags now set, not from the one that changed: if kStateStage1Add is new
        // while kStateStage1BlendAlpha stays on, the blend still wins.
        const Top op = (now & kStateStage1BlendAlpha) ? Top::BlendTextureAlpha
                       : (now & kStateStage1Modulate) ? Top::Modulate
                                                      : Top::Add;
        tss(1, TSS::ColorOp, uint32_t(op));
        tss(1, TSS::ColorArg1, kTaTexture);
        tss(1, TSS::ColorArg2, kTaCurrent);
        // Stage 1 changes colour only: SelectArg2 passes stage 0's alpha on unchanged.
        tss(1, TSS::AlphaOp, uint32_t(Top::SelectArg2));
        tss(1, TSS::AlphaArg2, kTaCurrent);
    }
    else if (!(now & (kStateStage1BlendAlpha | kStateStage1Modulate | kStateStage1Add)) &&
             (cleared(kStateStage1BlendAlpha) || cleared(kStateStage1Modulate) || cleared(kStateStage1Add)))
    {
        // A disabled colour operation ends the stage cascade, so stage 0's result is the final
        // one.
        tss(1, TSS::ColorOp, uint32_t(Top::Disable));
        tss(1, TSS::AlphaOp, uint32_t(Top::Disable));
    }
    // 11. Fog comes back through the camera set-up, not here.
    if (isSet(kStateNoFog))
        rs(RS::FogEnable, 0);
    // 12-15.
    if (isSet(kStateNoDepthTest))
        rs(RS::ZEnable, 0);
    else if (cleared(kStateNoDepthTest))
        rs(RS::ZEnable, 1);
    if (isSet(kStateNoDepthWrite))
        rs(RS::ZWriteEnable, 0);
    else if (cleared(kStateNoDepthWrite))
        rs(RS::ZWriteEnable, 1);
    if (isSet(kStateLinearFilter) || cleared(kStateLinearFilter))
    {
        const Filter filter = (now & kStateLinearFilter) ? Filter::Linear : Filter::Point;
        tss(0, TSS::MinFilter, uint32_t(filter));
        tss(0, TSS::MagFilter, uint32_t(filter));
    }
    if (isSet(kStateStencilTest))
        rs(RS::StencilEnable, 1);
    else if (cleared(kStateStencilTest))
        rs(RS::StencilEnable, 0);
    // 16.
    if (isSet(kStateStencilWrite))
    {
        // Draws a mask. The alpha test drops pixels of alpha 0 before they reach the stencil, and
        // a pixel that also passes the depth test writes the reference 1. One hidden by depth
        // keeps its old stencil value, and StencilFail never applies because Always cannot fail.
        rs(RS::AlphaTestEnable, 1);
        rs(RS::AlphaFunc, uint32_t(Cmp::Greater));
        rs(RS::AlphaRef, 0);
        rs(RS::StencilFunc, uint32_t(Cmp::Always));
        rs(RS::StencilFail, uint32_t(StencilOp::Zero));
        rs(RS::StencilZFail, uint32_t(StencilOp::Keep));
        rs(RS::StencilPass, uint32_t(StencilOp::Replace));
        rs(RS::StencilRef, 1);
    }
    else if (isSet(kStateStencilClear))
    {
        // The counterpart of the mask: what is drawn sets the stencil back to 0 where it passes
        // the depth test, whatever value was there.
        rs(RS::StencilFunc, uint32_t(Cmp::Always));
        rs(RS::StencilFail, uint32_t(StencilOp::Keep));
        rs(RS::StencilZFail, uint32_t(StencilOp::Keep));
        rs(RS::StencilPass, uint32_t(StencilOp::Zero));
    }
    else if (!(now & (kStateStencilWrite | kStateStencilClear)) &&
             (cleared(kStateStencilWrite) || cleared(kStateStencilClear)))
    {
        // With neither flag, drawing is limited to pixels whose stencil equals the reference,
        // which Reset and the mask branch both set to 1, and the mask is left unaltered. This has
        // an effect only while the stencil test is enabled.
        rs(RS::StencilFunc, uint32_t(Cmp::Equal));
        rs(RS::StencilFail, uint32_t(StencilOp::Keep));
        rs(RS::StencilZFail, uint32_t(StencilOp::Keep));
        rs(RS::StencilPass, uint32_t(StencilOp::Keep));
    }
    // 17. Opaque drawing comes from the blend factors.
    rs(RS::AlphaBlendEnable, 1);
    return this;
}

// Puts the device into a known baseline. Apply sends only differences, so a state that neither
// this method nor a flag touches stays as an earlier draw left it. The flags are cleared even when
// there is no device.
void ZRenderD3D7State::Reset()
{
    m_flags = 0;
    m_fogWord = 0;
    m_id = kNoStateId;
    ZSoftD3DDevice* device = Device();
    if (!device)
        return;
    auto rs = [&](RS state, uint32_t value) { device->SetRenderState(state, value); };
    // LessEqual rather than Less lets a second pass over the same geometry, at equal depth, still
    // draw.
    rs(RS::ZFunc, uint32_t(Cmp::LessEqual));
    rs(RS::ZEnable, 1);
    rs(RS::ZWriteEnable, 1);
    rs(RS::AlphaBlendEnable, 1);
    rs(RS::CullMode, uint32_t(Cull::CCW));
    rs(RS::SrcBlend, uint32_t(Blend::SrcAlpha));
    rs(RS::DestBlend, uint32_t(Blend::InvSrcAlpha));
    rs(RS::ShadeMode, uint32_t(Shade::Gouraud));
    rs(RS::ColorVertex, 0);
    rs(RS::FogEnable, 0);
    rs(RS::Lighting, 0);
    rs(RS::AlphaTestEnable, 0);
    rs(RS::AlphaRef, 0);
    rs(RS::AlphaFunc, uint32_t(Cmp::Greater));
    rs(RS::StencilEnable, 0);
    rs(RS::StencilMask, 0xFFFFFFFFu);
    rs(RS::StencilWriteMask, 0xFFFFFFFFu);
    rs(RS::StencilRef, 1);
    rs(RS::StencilFunc, uint32_t(Cmp::Equal));
    rs(RS::StencilFail, uint32_t(StencilOp::Keep));
    rs(RS::StencilZFail, uint32_t(StencilOp::Keep));
    rs(RS::StencilPass, uint32_t(StencilOp::Keep));
    device->SetTextureStageState(0, TSS::TextureTransformFlags, uint32_t(TexTransform::Disable));
    device->SetTextureStageState(0, TSS::ColorOp, uint32_t(Top::SelectArg1));
    device->SetTextureStageState(0, TSS::ColorArg1, kTaTexture);
    device->SetTextureStageState(0, TSS::ColorArg2, kTaTFactor);
    device->SetTextureStageState(0, TSS::AlphaArg1, kTaTexture);
    device->SetTextureStageState(0, TSS::AlphaArg2, kTaTFactor);
    device->SetTextureStageState(0, TSS::MinFilter, uint32_t(Filter::Point));
    device->SetTextureStageState(0, TSS::MagFilter, uint32_t(Filter::Point));
    // The higher stages are switched off but already have their arguments, so a later state mainly
    // has to choose an operation.
    for (uint32_t stage = 1; stage < 8; ++stage)
    {
        device->SetTextureStageState(stage, TSS::ColorOp, uint32_t(Top::Disable));
        device->SetTextureStageState(stage, TSS::ColorArg1, kTaTexture);
        device->SetTextureStageState(stage, TSS::ColorArg2, kTaCurrent);
        device->SetTextureStageState(stage, TSS::AlphaArg1, kTaTexture);
        device->SetTextureStageState(stage, TSS::AlphaArg2, kTaCurrent);
        device->SetTextureStageState(stage, TSS::TextureTransformFlags, uint32_t(TexTransform::Disable));
        // Every stage reads the first set of texture coordinates; by default a Direct3D 7 stage
        // reads the set with its own number, which vertices with a single set do not have.
        device->SetTextureStageState(stage, TSS::TexCoordIndex, 0);
    }
}

// Bit 0 of m_fogWord is inverted: 1 records that fog was switched off here. Only a change of the
// bit reaches the device. Starting from 0, the calls off, off, on send FogEnable 0, nothing, and
// FogEnable 1.
void ZRenderD3D7State::SetFogEnabled(bool on)
{
    ZSoftD3DDevice* device = Device();
    if (!on && !(m_fogWord & 1))
    {
        if (device)
            device->SetRenderState(RS::FogEnable, 0);
        m_fogWord |= 1;
    }
    else if (on && (m_fogWord & 1))
    {
        if (device)
            device->SetRenderState(RS::FogEnable, 1);
        m_fogWord &= ~1u;
    }
}

// ---------------------------------------------------------------------------------------------
// Construction and set-up

namespace
{
constexpr int kMaxRasterWorkers = 7;
constexpr int kBandsPerThread = 4;
} // namespace

// The slot tables get their full size here, and an id is an index into them, so ids stay valid
// while slots are filled and emptied. The display is not touched before Init.
ZRenderD3D7::ZRenderD3D7()
    : m_vertexBuffers(kD3D7VertexSlots), m_quads(kD3D7QuadSlots), m_textures(kD3D7TextureSlots)
{
    m_ffp = new ZRenderD3D7ShaderFFP(this);
    m_ffpSprite = new ZRenderD3D7ShaderFFPSprite(this);
    RegisterShaderCode();
}

// Runs in the constructor and again in Init, so a library that appears between the two still
// receives both codes.
void ZRenderD3D7::RegisterShaderCode()
{
    ZShaderLibrary* library = ZShaderLibrary::GetInstance();
    if (!library)
        return;
    for (ZShaderCodeBase* code :
         {static_cast<ZShaderCodeBase*>(m_ffp), static_cast<ZShaderCodeBase*>(m_ffpSprite)})
        library->AddShaderCode(code);
}

ZRenderD3D7::ZRenderD3D7(const SSoftDriverConfig& config) : ZRenderD3D7()
{
    m_config = config;
    m_hasConfig = true;
}

ZRenderD3D7::~ZRenderD3D7()
{
    // The drawers give their glyph quads and textures back while the device lives.
    DeleteAuxiliary();
    // The codes belong to the library once registered; a library that is gone (or never was)
    // leaves them to this renderer.
    ZShaderLibrary* library = ZShaderLibrary::GetInstance();
    for (ZRenderD3D7ShaderFFP* code : {m_ffp, static_cast<ZRenderD3D7ShaderFFP*>(m_ffpSprite)})
    {
        // With a library present the conditional makes a copy of its list, kept alive by the
        // reference, so Detach cannot disturb the search.
        const auto& held = library ? library->GetShaderCode() : std::vector<ZShaderCodeBase*>();
        if (std::find(held.begin(), held.end(), code) != held.end())
            code->Detach();
        else
            delete code;
    }
    m_ffp = nullptr;
    m_ffpSprite = nullptr;
    // Textures outlive a renderer in the resource manager's groups; the atlas pages holding them
    // do not, so they leave the pages here. While the engine itself is being destroyed the pages
    // no longer track their textures (the resources went first, in the engine's order): nothing
    // to do then.
    if (!GetRenderHost()->IsBeingDestroyed())
        for (size_t i = 0; i < GetPageCount(); ++i)
            if (ZTextureAtlas* page = GetPage(i))
                for (ZTexture* texture : page->GetTextures())
                {
                    // Page, id and resident flag are reset together: an id left behind would point
                    // into this renderer's slot table, which is about to go.
                    texture->SetAtlasPage(nullptr);
                    texture->SetRenderTextureId(-1);
                    texture->ClearTextureFlags(kTextureResident);
                }
    DeleteRenderState();
    ReleaseAll();
    GetRenderHost()->ClipCursor(false);
}

// Tears down from the users to the providers: buffers, quads and textures, then the device with
// its surfaces, then Direct3D, then the display object. Members are nulled, so a second call finds
// nothing to do.
void ZRenderD3D7::ReleaseAll()
{
    // A copy alone also marks a slot as used, since a failed refill can leave a copy without a
    // buffer.
    for (int id = 0; id < kD3D7VertexSlots; ++id)
        if (m_vertexBuffers[size_t(id)].buffer || !m_vertexBuffers[size_t(id)].copy.empty())
            DeleteVertexBuffer(id);
    for (int id = 0; id < kD3D7QuadSlots; ++id)
        if (m_quads[size_t(id)].buffer || !m_quads[size_t(id)].copy.empty())
            DeleteQuad(id);
    m_defaultQuad = -1;
    for (int id = 0; id < kD3D7TextureSlots; ++id)
        if (m_textures[size_t(id)].surface)
            DeleteTexture(id);
    ReleaseSurfaces();
    if (m_d3d)
        m_d3d->Release();
    m_d3d = nullptr;
    if (m_ddraw)
    {
        // The worker pool goes with this renderer; the display object must not keep using it.
        m_ddraw->SetParallelRunner(nullptr, 1);
        m_ddraw->Release();
    }
    m_ddraw = nullptr;
}

// Passes the result through unchanged, so a call can be checked and logged inside a condition.
// Zero and positive results count as success and print nothing.
SoftResult ZRenderD3D7::Report(const char* source, int line, const char* call, SoftResult result)
{
    if (result >= 0)
        return result;
    char text[4096];
    std::snprintf(text, sizeof text, "%s(%d): %s (hr=%s(0x%x))", source, line, call, "Unknown",
                  uint32_t(result));
    std::fprintf(stderr, "%s\n", text);
    return result;
}

// The steps build on each other: the window is needed for the cooperative level, and the device
// for the texture formats and the drawers. It can run again for a changed display, as the parts
// made once are guarded. Returns the base class's code if that fails, 1 for a failure here and 0
// on success.
int ZRenderD3D7::Init(int width, int height, bool windowed, ZPlatformWindow* window)
{
    m_window = window;
    m_sdlWindow = window ? window->GetSDLWindow() : nullptr;
    const int base = ZRenderBase::Init(width, height, windowed, window);
    if (base != 0)
        return base;
    if (SetupDisplay(!windowed) != 0)
        return 1;
    if (ChooseTextureFormat() != 0)
        return 1;
    // The definitions name shader code that the device provides: read them once, when the first
    // device exists (a display made again keeps them).
    if (ZShaderLibrary* library = ZShaderLibrary::GetInstance())
    {
        RegisterShaderCode();
        if (!m_definitionsLoaded)
        {
            library->SetCodeExtension(".vsh");
            library->LoadAllDefinitions();
            m_definitionsLoaded = true;
        }
    }
    // m_surfacesLost is true after RestoreSurfaces, and then the textures are filled again too;
    // otherwise only state and buffers are renewed.
    ResetDeviceState(m_surfacesLost);
    // The new device starts with its own transforms: nothing cached is valid for it.
    ZRenderBase::ResetMatrices();
    if (!windowed)
        GetRenderHost()->ClipCursor(true);
    // The drawers' device side: the built-in font and its glyph quads, the overlay's texture. A
    // display made again keeps them (textures and quads come back with their contents), so the
    // font is built once.
    if (m_textRenderer && !m_textRenderer->GetDefaultFont())
        m_textRenderer->Init();
    // The overlay exists only when its setting was on: then it shows.
    if (m_overlay && m_overlay->InitFpsOverlay() == 0)
        EnableStateC(kRenderOverlayPerCamera);
    return 0;
}

// The display object and the Direct3D interface are made once and kept; surfaces and device are
// made on each call. A failure returns 1 at once and leaves what was already made for a later call
// or for ReleaseAll.
int ZRenderD3D7::SetupDisplay(bool fullscreen)
{
    if (!m_ddraw)
    {
        if (D3D7_CHECK("renderd3d7setup",
                       ZSoftDirectDraw::Create(m_hasConfig ? &m_config : nullptr, &m_ddraw)) < 0)
            return 1;
        // The frame is drawn in bands of rows on every processor; a few bands per thread even out
        // the work when some bands are busier or a processor is taken by another program.
        if (!m_workers)
            m_workers =
                std::make_unique<ZWorkerPool>(ZWorkerPool::DefaultWorkerCount(kMaxRasterWorkers), "raster");
        m_ddraw->SetParallelRunner(m_workers.get(), m_workers->GetThreadCount() * kBandsPerThread);
        m_displayModes.clear();
        m_ddraw->EnumDisplayModes(
            [this](const SSoftDisplayMode& mode)
            {
                // Only the two colour depths that CreateSurfaces can switch to are listed.
                if (mode.bitsPerPixel == 16 || mode.bitsPerPixel == 32)
                    AddDisplayMode(int(mode.width), int(mode.height));
                return true;
            });
        int widthMm = 0, heightMm = 0;
        m_ddraw->GetPhysicalSize(widthMm, heightMm);
        // For example, 520 mm by 325 mm gives 1.6. A size reported as zero leaves the value as it
        // was.
        if (widthMm > 0 && heightMm > 0)
            m_physicalAspect = float(widthMm) / float(heightMm);
    }
    m_ddraw->RestoreDisplayMode();
    if (fullscreen)
    {
        int w = GetWidth(), h = GetHeight();
        // The size goes in as a wish and comes out as the mode found, which is why it is stored
        // and published afterwards.
        if (!ChooseDisplayMode(w, h, g_renderWidescreen.GetValue() ? m_physicalAspect : -1.0f))
            return 1;
        m_width = w;
        m_height = h;
        g_renderWidthActual.SetValue(w);
        g_renderHeightActual.SetValue(h);
    }
    else
    {
        g_renderWidthActual.SetValue(g_renderWidth.GetValue());
        g_renderHeightActual.SetValue(g_renderHeight.GetValue());
    }
    if (!m_d3d)
    {
        if (D3D7_CHECK("renderd3d7setup", m_ddraw->QueryDirect3D(&m_d3d)) < 0)
            return 1;
        if (ChooseDevice() != 0)
            return 1;
        // Conditional support for other sizes counts as none, because Direct3D ties it to
        // restrictions such as clamped addressing and no mipmaps.
        const bool pow2Only = (m_deviceDesc.textureCaps & (kTexCapsPow2 | kTexCapsNonPow2Conditional)) != 0;
        if (g_engineRenderForcePow2.GetValue() || pow2Only)
            m_stateB &= uint16_t(~kRenderNonPowerOfTwo);
        else
            m_stateB |= kRenderNonPowerOfTwo;
    }
    // Has to come before CreateDevice: it releases the old device along with its surfaces and
    // builds the m_target on which the new device draws.
    if (CreateSurfaces(fullscreen) != 0)
        return 1;
    if (D3D7_CHECK("renderd3d7setup", m_d3d->CreateDevice(m_deviceDesc.kind, m_target, &m_device)) < 0)
        return 1;
    m_currentTarget = m_target;
    return 0;
}

// The candidate needs each of the four capabilities that the chosen device has; extra ones do not
// count against it. A device without hardware rasterization therefore cannot replace one that has
// it, while of two equal devices with sufficient stencil caps the later one wins.
bool ZRenderD3D7::PreferDevice(const SSoftDeviceDesc& chosen, const SSoftDeviceDesc& candidate)
{
    const uint32_t wanted = kDevCapsTextureVideoMemory | kDevCapsHwRasterization | kDevCapsDrawPrimitives2Ex |
                            kDevCapsHwTransformAndLight;
    const uint32_t had = chosen.devCaps & wanted;
    return (candidate.devCaps & had) == had && candidate.stencilCaps >= kStencilCapsDecr;
}

int ZRenderD3D7::ChooseDevice()
{
    m_hasDevice = false;
    m_deviceDesc = SSoftDeviceDesc();
    m_d3d->EnumDevices(
        [this](const SSoftDeviceDesc& desc)
        {
            // The first device is taken without a test, so a machine with only a weak one still
            // starts.
            if (!m_hasDevice || PreferDevice(m_deviceDesc, desc))
                m_deviceDesc = desc;
            m_hasDevice = true;
            return true;
        });
    return m_hasDevice ? 0 : 1;
}

// Builds one of three layouts. In a window, m_back and m_target are one off-screen surface; in
// full screen, both are the back buffer of the flip chain; in full screen with the
// desktop-resolution setting, m_target is an off-screen surface apart from m_back.
int ZRenderD3D7::CreateSurfaces(bool fullscreen)
{
    if (fullscreen)
    {
        // The flipping primary surface made below requires the exclusive level.
        if (D3D7_CHECK("renderd3d7setup",
                       m_ddraw->SetCooperativeLevel(m_sdlWindow, kCoopExclusive | kCoopFullscreen |
                                                                     kCoopMultithreaded)) < 0)
            return 1;
        // A refused 32-bit mode is not reported, since 16 bits are tried next; only a second
        // refusal is logged and ends the set-up.
        if (m_ddraw->SetDisplayMode(uint32_t(m_width), uint32_t(m_height), 32, 0, 0) < 0 &&
            D3D7_CHECK("renderd3d7setup",
                       m_ddraw->SetDisplayMode(uint32_t(m_width), uint32_t(m_height), 16, 0, 0)) < 0)
            return 1;
    }
    else if (D3D7_CHECK("renderd3d7setup",
                        m_ddraw->SetCooperativeLevel(m_sdlWindow, kCoopNormal | kCoopMultithreaded)) < 0)
        return 1;
    // The old chain goes before a new one is asked for, as DirectDraw refuses a second primary
    // surface.
    ReleaseSurfaces();

    SSoftSurfaceDesc desc;
    desc.caps = kCapsPrimary;
    if (fullscreen)
    {
        desc.caps |= kCapsFlip | kCapsComplex | kCaps3DDevice;
        desc.backBufferCount = 1;
    }
    if (D3D7_CHECK("renderd3d7setup", m_ddraw->CreateSurface(desc, &m_front)) < 0)
        return 1;
    if (fullscreen)
    {
        if (D3D7_CHECK("renderd3d7setup", m_front->GetAttachedSurface(kCapsBackBuffer, &m_back)) < 0)
            return 1;
    }
    else if (m_sdlWindow)
    {
        // In a window the primary surface is the whole desktop; the clipper keeps the copied
        // picture within the visible part of the window.
        ZSoftClipper* clipper = nullptr;
        if (D3D7_CHECK("renderd3d7setup", m_ddraw->CreateClipper(0, &clipper)) < 0)
            return 1;
        clipper->SetWindow(m_sdlWindow);
        m_front->SetClipper(clipper);
        clipper->Release();
    }

    const bool hardware = m_deviceDesc.kind != DeviceKind::Rgb;
    if (fullscreen && !g_renderDesktopResolution.GetValue())
    {
        m_target = m_back;
        // Two members name one surface and ReleaseSurfaces releases each of them, so each needs
        // its own reference.
        m_target->AddRef();
    }
    else
    {
        SSoftSurfaceDesc frontDesc;
        if (D3D7_CHECK("renderd3d7setup", m_front->GetSurfaceDesc(frontDesc)) < 0)
            return 1;
        SSoftSurfaceDesc targetDesc;
        // With this setting on, the target takes its size from the width and height settings
        // instead of the renderer's own, which in full screen follows the chosen display mode.
        const bool logical = g_renderDesktopResolution.GetValue();
        targetDesc.width = uint32_t(logical ? g_renderWidth.GetValue() : GetWidth());
        targetDesc.height = uint32_t(logical ? g_renderHeight.GetValue() : GetHeight());
        targetDesc.caps = kCapsOffscreenPlain | kCaps3DDevice | kCapsTexture |
                          (hardware ? kCapsVideoMemory : kCapsSystemMemory);
        targetDesc.hasPixelFormat = true;
        targetDesc.pixelFormat = frontDesc.pixelFormat;
        if (D3D7_CHECK("renderd3d7setup", m_ddraw->CreateSurface(targetDesc, &m_target)) < 0)
            return 1;
    }
    if (!fullscreen)
    {
        // In a window the back buffer is the render target itself.
        m_back = m_target;
        m_back->AddRef();
    }
    return AttachZBuffer(m_target);
}

// Gives a surface a depth buffer of its own size. It serves m_target as well as the render-target
// textures that ResetMatrices makes again; the two differ in who keeps the new buffer.
int ZRenderD3D7::AttachZBuffer(ZSoftSurface* surface)
{
    bool found = false;
    SSoftPixelFormat chosen;
    m_d3d->EnumZBufferFormats(m_deviceDesc.kind,
                              [&](const SSoftPixelFormat& format)
                              {
                                  // Example: offered 16 depth bits without stencil and then 24
                                  // with 8, it notes the first, goes on, notes the second and
                                  // stops.
                                  if (!(format.flags & kPfZBuffer))
                                      return true;
                                  chosen = format;
                                  found = true;
                                  // The first with stencil and at least 16 depth bits; otherwise the last one
                                  // offered.
                                  return !(format.stencilBits > 0 && format.zBits >= 16);
                              });
    if (!found)
        return 1;
    SSoftSurfaceDesc desc;
    desc.width = surface->Width();
    desc.height = surface->Height();
    desc.caps = kCapsZBuffer | kCapsVideoMemory;
    desc.hasPixelFormat = true;
    desc.pixelFormat = chosen;
    ZSoftSurface* zbuffer = nullptr;
    if (D3D7_CHECK("renderd3d7setup", m_ddraw->CreateSurface(desc, &zbuffer)) < 0)
        return 1;
    const SoftResult attached = D3D7_CHECK("renderd3d7setup", surface->AddAttachedSurface(zbuffer));
    // For the main target the creating reference moves into m_zbuffer, and ReleaseSurfaces gives
    // it back later.
    if (surface == m_target)
    {
        if (m_zbuffer)
            m_zbuffer->Release();
        m_zbuffer = zbuffer;
    }
    else
        zbuffer->Release(); // the surface keeps its own reference
    return attached < 0 ? 1 : 0;
}

// A later format wins only with at least as many bits and a numerically larger alpha mask. Offered
// 16-bit formats with masks 0x8000 and 0xF000 and then a 32-bit one with 0xFF000000, each replaces
// the one before; in the opposite order the first is kept.
bool ZRenderD3D7::PreferTextureFormat(const SSoftPixelFormat* kept, const SSoftPixelFormat& candidate)
{
    if (candidate.bitCount < 16 || !(candidate.flags & kPfAlphaPixels) ||
        (candidate.flags & (kPfLuminance | kPfBumpDuDv | kPfFourCC)))
        return false;
    return !kept || (candidate.bitCount >= kept->bitCount && candidate.aMask > kept->aMask);
}

int ZRenderD3D7::ChooseTextureFormat()
{
    bool found = false;
    m_device->EnumTextureFormats(
        [&](const SSoftPixelFormat& format)
        {
            // The null pointer makes the first suitable format win outright, so one left from an
            // earlier call does not compete with what this device offers.
            if (PreferTextureFormat(found ? &m_textureFormat : nullptr, format))
            {
                m_textureFormat = format;
                found = true;
            }
            return true;
        });
    return found ? 0 : 1;
}

// The device goes first because it draws into the surfaces. Each member is tested and nulled, so
// this can be called with nothing made, as on the first set-up.
void ZRenderD3D7::ReleaseSurfaces()
{
    // Render-target textures keep their slots (their owners hold the ids); a display made again
    // gives them new surfaces (ResetMatrices).
    if (m_device)
        m_device->Release();
    m_device = nullptr;
    m_currentTarget = nullptr;
    for (ZSoftSurface** surface : {&m_zbuffer, &m_target, &m_back, &m_front})
    {
        if (*surface)
            (*surface)->Release();
        *surface = nullptr;
    }
}

void ZRenderD3D7::RestoreDisplayMode()
{
    if (m_ddraw)
        m_ddraw->RestoreDisplayMode();
}

// ---------------------------------------------------------------------------------------------
// Driver reports

const char* ZRenderD3D7::GetDriverDescription() const
{
    // Built on the first call that finds a display object, then kept; until then the text is
    // empty. The returned pointer belongs to m_description and lasts no longer than this renderer.
    if (m_description.empty() && m_ddraw)
    {
        SSoftDeviceIdentifier id;
        m_ddraw->GetDeviceIdentifier(id);
        char text[256];
        std::snprintf(
            text, sizeof text,
            "@hardware:gfx-driver=\"%s\"\n@hardware:gfx-desc=\"%s\"\n@hardware:gfx-driver-version=\"%llu\"\n"
            "@hardware:gfx-whql=\"%u\"\n",
            id.driver.c_str(), id.description.c_str(), (unsigned long long)id.driverVersion, id.whqlLevel);
        m_description = text;
    }
    return m_description.c_str();
}

std::vector<std::pair<std::string, std::string>> ZRenderD3D7::GetCapsReport() const
{
    std::vector<std::pair<std::string, std::string>> report;
    if (!m_ddraw)
        return report;
    SSoftDeviceIdentifier id;
    m_ddraw->GetDeviceIdentifier(id);
    auto format = [](const char* pattern, auto... values)
    {
        char text[64];
        std::snprintf(text, sizeof text, pattern, values...);
        return std::string(text);
    };
    uint64_t total = 0, free = 0;
    m_ddraw->GetAvailableVidMem(kCapsTexture, &total, &free);
    const SSoftDeviceDesc& d = m_deviceDesc;
    report.emplace_back("gfx-driver", id.driver);
    report.emplace_back("gfx-desc", id.description);
    report.emplace_back("gfx-driver-version", format("%u", unsigned(id.driverVersion)));
    report.emplace_back("gfx-whql", format("%u", id.whqlLevel));
    report.emplace_back("non-pow2", TestStateB(kRenderNonPowerOfTwo) ? "Y" : "N");
    report.emplace_back("free-texture-mem", format("%.1f", double(free) / 1048576.0));
    report.emplace_back("total-texture-mem", format("%.1f", double(total) / 1048576.0));
    report.emplace_back("caps-max-textures", format("%i", int(d.maxSimultaneousTextures)));
    report.emplace_back("caps-max-aspect", format("%i", int(d.maxTextureAspectRatio)));
    report.emplace_back("caps-tex-min-size",
                        format("%i x %i", int(d.minTextureWidth), int(d.minTextureHeight)));
    report.emplace_back("caps-tex-max-size",
                        format("%i x %i", int(d.maxTextureWidth), int(d.maxTextureHeight)));
    report.emplace_back("caps-tex-max-repeat", format("%i", int(d.maxTextureRepeat)));
    report.emplace_back("caps-d3ddev-caps", format("%i", int(d.devCaps)));
    report.emplace_back("caps-stencil-caps", format("%i", int(d.stencilCaps)));
    report.emplace_back("caps-texture-caps", format("%i", int(d.textureCaps)));
    return report;
}

void ZRenderD3D7::ReportCaps()
{
    for (const auto& [key, value] : GetCapsReport())
        std::fprintf(stderr, "@hardware:%s=\"%s\"\n", key.c_str(), value.c_str());
}

bool ZRenderD3D7::GetFreeTextureMemory(uint32_t& total, uint32_t& free)
{
    total = free = 0;
    uint64_t t = 0, f = 0;
    if (!m_ddraw || m_ddraw->GetAvailableVidMem(kCapsTexture, &t, &f) < 0)
        return false;
    // Clamped rather than cut: 6 GB would wrap to 2 GB in 32 bits, but here becomes 4294967295.
    total = uint32_t(std::min<uint64_t>(t, 0xFFFFFFFFu));
    free = uint32_t(std::min<uint64_t>(f, 0xFFFFFFFFu));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Shader codes, matrices and cameras

ZShaderCodeBase* ZRenderD3D7::CreateShaderCode(const char* name)
{
    // Code files are not compiled here: the fixed-function codes are the whole repertoire.
    (void)name;
    return nullptr;
}

// A state of another type is refused and the current one returned; null goes on to the base class.
// SetupCamera casts m_renderState without a check and relies on its type.
ZRenderState* ZRenderD3D7::ApplyRenderState(ZRenderState* state)
{
    if (state && !dynamic_cast<ZRenderD3D7State*>(state))
        return m_renderState;
    return ZRenderBase::ApplyRenderState(state);
}

// Gives used slots new device objects: render targets in every case, plain textures when their
// surface is lost, and buffers that have a copy. Slot ids do not change, so their holders can go
// on using them. A failure is noted in the result and the remaining slots are still tried.
int ZRenderD3D7::ResetMatrices()
{
    ZRenderBase::ResetMatrices();
    if (!m_device)
        return 1;
    int result = 0;
    for (int id = 0; id < kD3D7TextureSlots; ++id)
    {
        TextureSlot& slot = m_textures[size_t(id)];
        if (!slot.surface || (!slot.renderTarget && slot.surface->IsLost() >= 0))
            continue;
        const int width = int(slot.surface->Width()), height = int(slot.surface->Height());
        ZSoftSurface* fresh = MakeTextureSurface(width, height, slot.renderTarget);
        if (!fresh)
        {
            result = 1;
            continue;
        }
        // The device may still have the old surface bound, so it is taken off before the release.
        // Stages 0 and 1 are the ones the render states texture from.
        for (uint32_t stage = 0; stage < 2; ++stage)
            if (m_device->State().stages[stage].texture == slot.surface)
                m_device->SetTexture(stage, nullptr);
        // Drawing falls back to the main target, since the old surface is about to be released.
        if (m_currentTarget == slot.surface)
        {
            m_device->SetRenderTarget(m_target, 0);
            m_currentTarget = m_target;
        }
        slot.surface->Release();
        slot.surface = fresh;
        slot.staging.clear();
        // The new surface is empty. Marking the slot lost makes RestoreTextureSlot read the file
        // again where the pixel copy was given up.
        slot.lost = true;
        if (slot.renderTarget)
            result |= AttachZBuffer(fresh);
        else if (RestoreTextureSlot(id) != 0)
            result = 1;
        slot.lost = false;
    }
    for (auto* table : {&m_vertexBuffers, &m_quads})
        for (BufferSlot& slot : *table)
        {
            if (slot.copy.empty())
                continue;
            if (slot.buffer)
                slot.buffer->Release();
            // Nulled before the refill, so a failure leaves no pointer to a released buffer.
            slot.buffer = nullptr;
            if (FillBuffer(slot) != 0)
                result = 1;
        }
    OnDeviceReset();
    RefreshViews();
    return result;
}

// Sends the camera's fog to the device. Kind 0 means none, 1 linear, 2 exponential and 3 squared
// exponential; another value turns fog on with its colour but keeps the mode last set.
void ZRenderD3D7::SetupCamera(ZCamera* camera)
{
    if (!m_device)
        return;
    if (!camera)
        return;
    const SCameraFog* fog = &camera->GetFog();
    auto* state = static_cast<ZRenderD3D7State*>(m_renderState);
    if (fog->kind == 0)
    {
        if (state)
            state->SetFogEnabled(false);
        else
            m_device->SetRenderState(RS::FogEnable, 0);
        return;
    }
    if (state)
        state->SetFogEnabled(true);
    // The device's fog switch is set whatever the state object remembered: a material may have
    // switched fog off without telling it.
    m_device->SetRenderState(RS::FogEnable, 1);
    switch (fog->kind)
    {
    case 1:
        m_device->SetRenderState(RS::FogMode, uint32_t(Fog::Linear));
        // Render states are 32-bit integers, so a float goes over as its bit pattern: 1.0 as
        // 0x3F800000. With start 10 and end 110, something at distance 60 is half fogged: (110 -
        // 60) / 100.
        m_device->SetRenderState(RS::FogStart, FloatBits(fog->start));
        m_device->SetRenderState(RS::FogEnd, FloatBits(fog->end));
        break;
    case 2:
        m_device->SetRenderState(RS::FogMode, uint32_t(Fog::Exp));
        m_device->SetRenderState(RS::FogDensity, FloatBits(fog->density));
        break;
    case 3:
        m_device->SetRenderState(RS::FogMode, uint32_t(Fog::Exp2));
        // Squaring the exponent keeps near things clearer: density 0.01 at distance 50 leaves
        // about 78 percent of the object's own colour, against 61 for kind 2.
        m_device->SetRenderState(RS::FogDensity, FloatBits(fog->density));
        break;
    default:
        break;
    }
    m_device->SetRenderState(RS::FogColor, ColorToARGB(fog->color));
}

void ZRenderD3D7::SetCursorForMode()
{
    // The cursor shows while a counter is 0 or more, so hiding it can take several calls: from 2
    // they return 1, 0 and -1. An already hidden cursor skips the loop, so the counter does not
    // sink further.
    if (plat::GetCursorShowCount() >= 0)
        while (plat::ShowCursor(false) >= 0)
        {
        }
    GetRenderHost()->ClipCursor(!TestStateA(kRenderWindowed));
}

// ---------------------------------------------------------------------------------------------
// A lost device

int ZRenderD3D7::ResetDeviceState(bool restoreContents)
{
    GetRenderHost()->SetDisplayResetting(true);
    ZRenderBase::ResetDeviceState(restoreContents);
    // The caches describe the device before the reset; if kept, they could hold back settings that
    // the device no longer has.
    for (ZRenderD3D7ShaderFFP* code : {m_ffp, static_cast<ZRenderD3D7ShaderFFP*>(m_ffpSprite)})
        if (code)
            code->ClearCache();
    if (restoreContents)
        OnDeviceReset();
    // Buffers are refilled whether or not contents are to be restored, since their copies are at
    // hand in memory.
    RecreateBuffers();
    SetCursorForMode();
    if (restoreContents)
    {
        // Has to run before the lost marks are cleared below: RestoreTextureSlot reads them to
        // tell which textures need their file.
        for (int id = 0; id < kD3D7TextureSlots; ++id)
            if (m_textures[size_t(id)].surface)
                RestoreTextureSlot(id);
    }
    for (TextureSlot& slot : m_textures)
        slot.lost = false;
    GetRenderHost()->SetDisplayResetting(false);
    return 0;
}

// Fills a slot's surface from the nearest source: the page for an atlas, the pixel copy if it is
// complete, and the file only when the surface was lost. Returns 0 when the slot is done or needs
// nothing.
int ZRenderD3D7::RestoreTextureSlot(int id)
{
    TextureSlot& slot = m_textures[size_t(id)];
    // A render target is drawn again by its camera; its texture has nothing to upload.
    if (slot.renderTarget)
        return 0;
    ZTexture* texture = slot.texture;
    if (!texture)
    {
        // An atlas page keeps its own pixels: committing it fills the surface again. A page whose
        // copy was given up to the surface is made again from its pictures, decoded anew where
        // they gave their pixels up after the upload.
        for (size_t i = 0; i < GetPageCount(); ++i)
            if (ZTextureAtlas* page = GetPage(i); page && page->GetRenderTextureId() == id)
            {
                if (slot.lost && page->IsCopyOnDevice())
                {
                    // Pictures without pixels are decoded before DeviceContentsLost and Commit,
                    // because the page is put together from them.
                    for (ZTexture* placed : page->GetTextures())
                        if (placed && !placed->GetPixels())
                            ReconvertTexture(placed);
                    page->DeviceContentsLost();
                }
                page->Commit();
            }
        return 0;
    }
    // Only a full pixel copy can be uploaded; an alpha map kept for picking is not one.
    const bool fullCopy = texture->GetPixels() && (texture->GetTextureFlags() & kTexturePixels) &&
                          !(texture->GetTextureFlags() & kTextureAlphaMap);
    if (fullCopy)
        return UploadPixels(slot.surface, texture);
    // Contents that survived need nothing.
    if (!slot.lost)
        return 0;
    // The copy was given up after the first upload: the file is read again.
    ZTexture* saved = texture;
    if (ReconvertTexture(saved) != 0 || !saved->GetPixels())
        return 1;
    const int result = UploadPixels(slot.surface, saved);
    // Comes after the upload, which still needs the pixels.
    saved->AfterUpload();
    return result;
}

void ZRenderD3D7::ReleaseDefaultQuad()
{
    if (m_defaultQuad >= 0)
        DeleteQuad(m_defaultQuad);
    m_defaultQuad = -1;
}

// Notes the loss for this back end, so that the next Init has ResetDeviceState fill the textures
// again. RestoreDevice clears the note after a recovery.
int ZRenderD3D7::RestoreSurfaces()
{
    ZRenderBase::RestoreSurfaces();
    m_surfacesLost = true;
    return 0;
}

// Goes on after a failure, so one bad buffer does not cost the rest. Unlike ResetMatrices it does
// not release the old buffers first.
int ZRenderD3D7::RecreateBuffers()
{
    int result = 0;
    for (auto* table : {&m_vertexBuffers, &m_quads})
        for (BufferSlot& slot : *table)
            if (!slot.copy.empty() && FillBuffer(slot) != 0)
                result = 1;
    return result;
}

// Returns false while the display cannot be taken back or its surfaces cannot be restored; no
// device state has been reset then, and the call can be repeated.
bool ZRenderD3D7::RestoreDevice()
{
    if (!m_ddraw || m_ddraw->TestCooperativeLevel() < 0)
        return false;
    // Which texture surfaces lost their contents: only those are filled again from a file.
    for (TextureSlot& slot : m_textures)
        slot.lost = slot.surface && slot.surface->IsLost() < 0;
    // The lost marks have to be taken before this call: a restored surface no longer reports
    // itself lost, though its contents are still gone.
    if (m_ddraw->RestoreAllSurfaces() < 0)
        return false;
    ResetDeviceState(true);
    m_surfacesLost = false;
    return true;
}
