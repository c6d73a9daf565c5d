// The Direct3D 7 back end's frame: the scene, letterbox and present, matrices, viewport and clears.
#include "engine/render/d3d7/ZRenderD3D7.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/ZAllocBase.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZWorkerPool.h"
#include "engine/platform/ZPlatformWindow.h"
#include "engine/platform/d3d7/ZSoftPixels.h"
#include "engine/render/ZRenderFont.h"
#include "engine/render/ZRenderOverlay.h"
#include "engine/render/ZRenderParticles.h"
#include "engine/render/ZView.h"
#include "engine/render/d3d7/ZRenderD3D7ShaderFFP.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZPresentArea.h"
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

namespace
{
// Runs a frame of the Direct3D 7 back end from queued uploads to the picture on the display.
// Drawing goes into m_target, and Present brings that to m_front by a copy, a flip, or a scaled
// copy into m_back and then a flip. A lost surface found at BeginScene or while presenting leads
// to RestoreSurfaces, and m_surfacesLost holds back later frames until RestoreDevice succeeds. The
// matrix, viewport and clear calls pass the engine's values to m_device and do nothing without
// one. Clear records whether depth and stencil are still clean, to skip needless clears.
SSoftMatrix ToSoft(const _M44& m)
{
    SSoftMatrix out;
    static_assert(sizeof(out.m) == sizeof(float) * 16);
    // The floats keep their stored order with no transpose, so both types must lay out rows alike.
    std::memcpy(out.m, m.m, sizeof(out.m));
    return out;
}
} // namespace

// Frame.

float ZRenderD3D7::UploadBudget()
{
    // The budget is 15 percent of one frame at the limit: 60 gives 0.0025. A limit of zero or less
    // counts as 80, giving 0.001875, which also avoids dividing by zero.
    const float limit = g_engineFpsLimit.GetValue();
    return limit > 0.0f ? 0.15f / limit : 0.15f / 80.0f;
}

// Returns 1 when no scene was tried, for want of a device or because it could not be restored. A
// failed BeginScene still returns 0 and counts as a frame.
int ZRenderD3D7::RenderFrame()
{
    if (!m_device)
        return 1;
    if (m_surfacesLost && !RestoreDevice())
    {
        // The short sleep keeps a caller that loops on frames from spinning while the device stays
        // lost.
        SDL_Delay(1);
        return 1;
    }
    ProcessUploadQueue(UploadBudget());
    CommitAtlasPages();
    ZRenderBase::RenderFrame();
    // These views come before the main BeginScene because Direct3D scenes do not nest, and target
    // drawing has its own pair in BeginRenderTargetScene and EndRenderTargetScene.
    RenderTargetViews();
    const SoftResult begun = m_device->BeginScene();
    if (begun < 0)
    {
        Report("renderd3d7", __LINE__, "m_pD3DDevice->BeginScene()", begun);
        if (begun == kErrSurfaceLost)
            RestoreSurfaces();
        // What m_target already holds is presented again. KeepShownFrame is skipped, so m_shown
        // stays the last frame that was finished.
        Present();
        ++m_frameCount;
        return 0;
    }
    RenderViews();
    // The bars go over whatever the views drew outside the picture, and the debug text comes later
    // so that it stays on top of them.
    if (!g_renderDesktopResolution.GetValue())
        DrawLetterbox();
    DrawDebugText();
    D3D7_CHECK("renderd3d7", m_device->EndScene());
    // The copy has to be taken before Present: after a flip the surface may hold another buffer's
    // contents.
    KeepShownFrame();
    Present();
    EndFillFrame();
    ++m_frameCount;
    return 0;
}

// Gathers statistics and draws nothing. It reads the device's current transforms, viewport and
// blend state, so it must be called right before the draw it describes, as DrawQuadBuffer and
// DrawVertexBuffer do.
void ZRenderD3D7::CountDeviceFill(ZSoftVertexBuffer* buffer, uint32_t count, Prim kind)
{
    if (!FillStatsOn() || !buffer || !m_device)
        return;
    EFillTopology topology = EFillTopology::List;
    if (kind == Prim::TriangleStrip)
        topology = EFillTopology::Strip;
    else if (kind == Prim::TriangleFan)
        topology = EFillTopology::Fan;
    else if (kind != Prim::TriangleList)
        return;
    const SSoftPipelineState& state = m_device->State();
    // Direct3D transforms row vectors, so world comes first and projection last.
    const SSoftMatrix all = state.world * state.view * state.projection;
    float clip[16];
    std::memcpy(clip, all.m, sizeof clip);
    const float viewport[4] = {float(state.viewport.x), float(state.viewport.y), float(state.viewport.width),
                               float(state.viewport.height)};
    const char* blend = "opaque";
    // Declared outside the block because blend may still point into it when CountFill is called.
    char factors[32];
    if (state.Get(RS::AlphaBlendEnable))
    {
        const Blend source = Blend(state.Get(RS::SrcBlend)), destination = Blend(state.Get(RS::DestBlend));
        if (source == Blend::SrcAlpha && destination == Blend::InvSrcAlpha)
            blend = "alpha";
        else if ((source == Blend::SrcAlpha || source == Blend::One) && destination == Blend::One)
            blend = "add";
        else
        {
            std::snprintf(factors, sizeof factors, "blend %u/%u", unsigned(source), unsigned(destination));
            blend = factors;
        }
    }
    const bool tested = state.Get(RS::ZEnable) != 0 || state.Get(RS::StencilEnable) != 0;
    SSoftVertexBufferDesc desc;
    buffer->GetVertexBufferDesc(desc);
    // Transformed vertices are window positions already.
    if ((desc.fvf & kFvfPositionMask) == kFvfXyzRhw)
        return;
    CountFill(clip, viewport, buffer->Data(), FvfStride(desc.fvf), int(count), nullptr, 0, topology, blend,
              tested);
}

// Keeps the finished picture in ordinary memory as 32-bit ARGB for GrabScreen. A missing or lost
// target leaves the earlier copy as it was.
void ZRenderD3D7::KeepShownFrame()
{
    if (!m_target || m_target->IsLostFlag())
        return;
    // Reading the rows directly needs the recorded drawing carried out first.
    if (m_ddraw)
        m_ddraw->FlushDrawing();
    const uint32_t w = m_target->Width(), h = m_target->Height();
    m_shown.resize(size_t(w) * h);
    const PixelKind kind = m_target->Kind();
    for (uint32_t y = 0; y < h; ++y)
    {
        const uint8_t* row = m_target->Row(int(y));
        uint32_t* out = m_shown.data() + size_t(y) * w;
        if (kind == PixelKind::ARGB8888 || kind == PixelKind::XRGB8888)
            std::memcpy(out, row, size_t(w) * 4);
        else
            for (uint32_t x = 0; x < w; ++x)
                out[x] = DecodeARGB(kind, row + size_t(x) * BytesPerPixel(kind));
    }
    m_shownWidth = w;
    m_shownHeight = h;
    // The top byte of an XRGB row was copied as it stood and means nothing, so GrabScreen needs
    // this flag to know when it may set it to FF.
    m_shownOpaque = !KindHasAlpha(kind);
}

void ZRenderD3D7::DrawLetterbox()
{
    const int width = g_renderWidth.GetValue(), height = g_renderHeight.GetValue();
    const int actualW = g_renderWidthActual.GetValue(), actualH = g_renderHeightActual.GetValue();
    auto fill = [&](int l, int t, int r, int b)
    {
        // Clipping to the target and skipping empty results means Blt is given only a non-empty
        // rectangle inside the surface.
        SSoftRect rect{std::max(l, 0), std::max(t, 0), std::min(r, int(m_target->Width())),
                       std::min(b, int(m_target->Height()))};
        if (rect.right > rect.left && rect.bottom > rect.top)
            D3D7_CHECK("renderd3d7",
                       m_target->Blt(&rect, nullptr, nullptr, kBltColorFill | kBltWait, 0xFF000000u));
    };
    if (width < actualW)
    {
        // With 1024 in 1280 the bar is 128: the fills cover 0 to 129 and 1151 to 1280, overlapping
        // the picture by one column a side. With 1023 the halving drops a pixel, and that extra
        // column on the right covers it.
        const int bar = (actualW - width) / 2;
        fill(0, 0, bar + 1, actualH);
        fill(actualW - bar - 1, 0, actualW, actualH);
    }
    if (height < actualH)
    {
        const int bar = (actualH - height) / 2;
        fill(0, 0, actualW, bar + 1);
        fill(0, actualH - bar - 1, actualW, actualH);
    }
}

void ZRenderD3D7::Present()
{
    if (!m_front || !m_target)
        return;
    SoftResult result = kOk;
    const int logicalW = g_renderWidth.GetValue(), logicalH = g_renderHeight.GetValue();
    if (TestStateA(kRenderWindowed))
    {
        // The client area in screen coordinates: the primary surface is the whole display.
        SSoftRect dst{0, 0, int32_t(m_target->Width()), int32_t(m_target->Height())};
        if (m_sdlWindow)
        {
            int x = 0, y = 0;
            // Until the present area is worked out, right and bottom hold a size. They then become
            // screen edges: an 800 by 600 window at 100, 50 ends as 100, 50, 900, 650.
            SDL_GetWindowSize(m_sdlWindow, &dst.right, &dst.bottom);
            SDL_GetWindowPosition(m_sdlWindow, &x, &y);
            SetCurrentPresentArea(
                ComputePresentArea(dst.right, dst.bottom, logicalW, logicalH, true, false, false));
            dst = {x, y, x + dst.right, y + dst.bottom};
        }
        else
        {
            dst.right = std::min<int32_t>(dst.right, int32_t(m_front->Width()));
            dst.bottom = std::min<int32_t>(dst.bottom, int32_t(m_front->Height()));
        }
        result = D3D7_CHECK("renderd3d7", m_front->Blt(&dst, m_target, nullptr, kBltWait));
    }
    else if (m_back == m_target)
    {
        // The frame was drawn straight into the back buffer, so a flip shows it without any copy.
        SetCurrentPresentArea(ComputePresentArea(int(m_back->Width()), int(m_back->Height()), logicalW,
                                                 logicalH, false, false, false));
        result = D3D7_CHECK(
            "renderd3d7", m_front->Flip(nullptr, g_engineRenderVsync.GetValue() ? kFlipWait : kFlipNoVSync));
    }
    else
    {
        // The logical picture scaled to the display, with bars when the shapes differ.
        const int actualW = int(m_back->Width()), actualH = int(m_back->Height());
        SetCurrentPresentArea(ComputePresentArea(actualW, actualH, logicalW, logicalH, false, true,
                                                 g_renderWidescreen.GetValue()));
        SSoftRect dst{0, 0, actualW, actualH};
        if (g_renderWidescreen.GetValue())
        {
            // The full height is kept and the width follows the logical shape: 640 by 480 on 1920
            // by 1080 gives 1440, so x0 is 240 and the picture spans 240 to 1680. Bars can appear
            // only at the sides.
            int w = int(float(g_renderWidth.GetValue()) / float(g_renderHeight.GetValue()) * float(actualH));
            w = std::min(w, actualW);
            const int x0 = std::max(0, (actualW - w) / 2);
            dst = {x0, 0, std::min(x0 + w, actualW), actualH};
            if (w != actualW)
            {
                SSoftRect left{0, 0, x0, actualH}, right{dst.right, 0, actualW, actualH};
                // Flipping brings back a buffer with older contents, so the bars are painted again
                // on each present.
                if (left.right > 0)
                    m_back->Blt(&left, nullptr, nullptr, kBltColorFill | kBltWait, 0xFF000000u);
                if (right.right > right.left)
                    m_back->Blt(&right, nullptr, nullptr, kBltColorFill | kBltWait, 0xFF000000u);
            }
        }
        SSoftRect src{0, 0, g_renderWidth.GetValue(), g_renderHeight.GetValue()};
        src.right = std::min<int32_t>(src.right, int32_t(m_target->Width()));
        src.bottom = std::min<int32_t>(src.bottom, int32_t(m_target->Height()));
        result = D3D7_CHECK("renderd3d7", m_back->Blt(&dst, m_target, &src, kBltWait));
        // Flipping only after a successful copy avoids showing a stale back buffer, and a failed
        // copy's code still reaches the lost-surface test below.
        if (result >= 0)
            result =
                D3D7_CHECK("renderd3d7",
                           m_front->Flip(nullptr, g_engineRenderVsync.GetValue() ? kFlipWait : kFlipNoVSync));
    }
    if (result == kErrSurfaceLost)
        RestoreSurfaces();
}

void ZRenderD3D7::SetWorldMatrix(const _M44& matrix)
{
    if (m_device)
        m_device->SetTransform(Transform::World, ToSoft(matrix));
}

void ZRenderD3D7::SetViewMatrix(const _M44& matrix)
{
    if (m_device)
        m_device->SetTransform(Transform::View, ToSoft(matrix));
}

void ZRenderD3D7::SetProjectionMatrix(const _M44& matrix)
{
    if (m_device)
        m_device->SetTransform(Transform::Projection, ToSoft(matrix));
}

// The argument is a mask: 1 selects the depth test and 4 the lighting, so 5 switches both. Other
// bits have no effect.
void ZRenderD3D7::SetRenderStateFlag(uint32_t state, bool on)
{
    if (!m_device)
        return;
    if (state & 1)
        m_device->SetRenderState(RS::ZEnable, on ? 1 : 0);
    if (state & 4)
        m_device->SetRenderState(RS::Lighting, on ? 1 : 0);
}

void ZRenderD3D7::SetViewport(ZView* view)
{
    if (!m_device || !view)
        return;
    const bool logical = g_renderDesktopResolution.GetValue();
    const float w = float(logical ? g_renderWidth.GetValue() : GetWidth());
    const float h = float(logical ? g_renderHeight.GetValue() : GetHeight());
    SSoftViewport viewport;
    // A view is placed in fractions of the screen: at 800 wide, x 0.5 and width 0.5 give a
    // viewport from 400 that is 400 wide. The offsets move it without changing its size.
    viewport.x = int32_t(w * (view->GetX() + view->GetOffsetU()));
    viewport.y = int32_t(h * (view->GetY() + view->GetOffsetV()));
    viewport.width = uint32_t(w * view->GetWidth());
    viewport.height = uint32_t(h * view->GetHeight());
    D3D7_CHECK("renderd3d7", m_device->SetViewport(viewport));
}

void ZRenderD3D7::Clear(ZView* view, bool color, bool depth, bool stencil)
{
    if (!m_device)
        return;
    // Where nothing drew with the depth or the stencil test on since both were cleared whole, they
    // hold the values a clear would write (the device touches neither with its test off).
    if (m_depthStencilClean && m_device->GetDepthStencilDrawCount() == m_depthStencilDrawsAtClear &&
        SkipsCleanDepthClears())
        depth = stencil = false;
    uint32_t flags = (color ? kClearTarget : 0) | (depth ? kClearZBuffer : 0) | (stencil ? kClearStencil : 0);
    if (flags == 0)
        return;
    const uint32_t argb = view ? ColorToARGB(view->GetClearColor()) : 0;
    const SoftResult cleared = D3D7_CHECK("renderd3d7", m_device->Clear(0, nullptr, flags, argb, 1.0f, 0));
    // A colour clear leaves depth and stencil alone, so the record of their state stays valid.
    if (!depth && !stencil)
        return;
    ++m_depthClears;
    // The device clears the viewport: only one that covers the whole target leaves all of it clean.
    const SSoftViewport& viewport = m_device->State().viewport;
    const ZSoftSurface* target = m_device->State().target;
    // On an 800 by 600 target a 400 by 600 viewport leaves the record false. The 64-bit sums keep
    // position plus size from overflowing.
    m_depthStencilClean = cleared >= 0 && depth && stencil && target && viewport.x <= 0 && viewport.y <= 0 &&
                          int64_t(viewport.x) + viewport.width >= int64_t(target->Width()) &&
                          int64_t(viewport.y) + viewport.height >= int64_t(target->Height());
    // A later draw with either test on moves the device's count away from this one, and the next
    // Clear is then carried out.
    m_depthStencilDrawsAtClear = m_device->GetDepthStencilDrawCount();
}

void ZRenderD3D7::BeginRenderTargetScene()
{
    if (m_device)
        D3D7_CHECK("renderd3d7", m_device->BeginScene());
}

void ZRenderD3D7::EndRenderTargetScene()
{
    if (m_device)
        D3D7_CHECK("renderd3d7", m_device->EndScene());
}
