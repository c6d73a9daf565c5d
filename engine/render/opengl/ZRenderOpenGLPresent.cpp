// The OpenGL back end's presentation: the frame drawn off screen at the logical size and scaled
// into the present area between black bars, and the game's own picture read back from it.
#include "engine/render/opengl/ZRenderOpenGL.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <vector>

#include "engine/core/ZAllocBase.h"
#include "engine/render/resources/ZPresentArea.h"
#include "engine/render/resources/ZRenderSettings.h"

bool ZRenderOpenGL::BindSceneTarget(bool offScreen)
{
    if (!offScreen || !m_blitFramebuffer)
    {
        if (m_sceneFramebuffer && m_bindFramebuffer)
            m_bindFramebuffer(GL_FRAMEBUFFER, 0);
        return false;
    }
    const int w = GetWidth(), h = GetHeight();
    if (m_sceneFramebuffer && (m_sceneWidth != w || m_sceneHeight != h))
        ReleaseSceneTarget();
    if (!m_sceneFramebuffer)
    {
        m_genFramebuffers(1, &m_sceneFramebuffer);
        m_genRenderbuffers(1, &m_sceneColor);
        m_genRenderbuffers(1, &m_sceneDepth);
        m_bindFramebuffer(GL_FRAMEBUFFER, m_sceneFramebuffer);
        m_bindRenderbuffer(GL_RENDERBUFFER, m_sceneColor);
        m_renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        m_framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_sceneColor);
        m_bindRenderbuffer(GL_RENDERBUFFER, m_sceneDepth);
        m_renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        m_framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_sceneDepth);
        m_framebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_sceneDepth);
        m_bindRenderbuffer(GL_RENDERBUFFER, 0);
        m_sceneWidth = w;
        m_sceneHeight = h;
        if (m_checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        {
            ReleaseSceneTarget();
            // Not to be tried again on this device: the picture is drawn centred instead.
            m_blitFramebuffer = nullptr;
            return false;
        }
    }
    m_bindFramebuffer(GL_FRAMEBUFFER, m_sceneFramebuffer);
    return true;
}

void ZRenderOpenGL::PresentSceneTarget()
{
    if (m_offScreen && m_sceneFramebuffer)
    {
        // The bars are black; the picture is scaled into its rectangle, filtered linearly when
        // smooth scaling is on and whenever it shrinks, by nearest pixel otherwise. Only the bars
        // are cleared: the picture covers the rest, and on a software rasteriser a clear of the
        // whole window costs about as much as a tenth of the frame's drawing.
        const SPresentArea& a = m_presentArea;
        m_bindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, a.drawableWidth, a.drawableHeight);
        ClearBars();
        const bool magnifies = a.width >= m_sceneWidth && a.height >= m_sceneHeight;
        const GLenum filter = g_renderSmoothScaling.GetValue() || !magnifies ? GL_LINEAR : GL_NEAREST;
        const int bottom = a.drawableHeight - a.y - a.height;
        m_bindFramebuffer(GL_READ_FRAMEBUFFER, m_sceneFramebuffer);
        m_blitFramebuffer(0, 0, m_sceneWidth, m_sceneHeight, a.x, bottom, a.x + a.width, bottom + a.height,
                          GL_COLOR_BUFFER_BIT, filter);
        m_bindFramebuffer(GL_FRAMEBUFFER, 0);
        return;
    }
    if (!m_offScreen && m_presentArea.drawableWidth > 0 && !m_presentArea.IsOneToOne(GetWidth(), GetHeight()))
    {
        // Drawn straight and centred: whatever the views left around the picture becomes the bars.
        ClearBars();
    }
}

void ZRenderOpenGL::ClearBars()
{
    const SPresentArea& a = m_presentArea;
    const int bottom = a.drawableHeight - a.y - a.height;
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    const int bars[4][4] = {{0, 0, a.x, a.drawableHeight},
                            {a.x + a.width, 0, a.drawableWidth - a.x - a.width, a.drawableHeight},
                            {0, 0, a.drawableWidth, bottom},
                            {0, bottom + a.height, a.drawableWidth, a.drawableHeight - bottom - a.height}};
    for (const auto& bar : bars)
        if (bar[2] > 0 && bar[3] > 0)
        {
            glScissor(bar[0], bar[1], bar[2], bar[3]);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    glDisable(GL_SCISSOR_TEST);
}

void ZRenderOpenGL::ReleaseSceneTarget()
{
    if (m_sceneFramebuffer && m_deleteFramebuffers)
    {
        m_bindFramebuffer(GL_FRAMEBUFFER, 0);
        m_deleteFramebuffers(1, &m_sceneFramebuffer);
    }
    if (m_deleteRenderbuffers)
    {
        if (m_sceneColor)
            m_deleteRenderbuffers(1, &m_sceneColor);
        if (m_sceneDepth)
            m_deleteRenderbuffers(1, &m_sceneDepth);
    }
    m_sceneFramebuffer = m_sceneColor = m_sceneDepth = 0;
    m_sceneWidth = m_sceneHeight = 0;
    m_offScreen = false;
}

uint32_t* ZRenderOpenGL::GrabScreen(uint32_t& width, uint32_t& height)
{
    width = height = 0;
    if (!m_context.IsCreated() || GetWidth() <= 0 || GetHeight() <= 0)
        return nullptr;
    const uint32_t w = uint32_t(GetWidth()), h = uint32_t(GetHeight());
    // The caller frees the pixels through the allocator hook.
    auto* pixels = static_cast<uint32_t*>(GetAllocHook()->Alloc(size_t(w) * h * 4u));
    if (!pixels)
        return nullptr;
    // After the swap the back buffer holds nothing defined, and what is on screen cannot be read
    // back everywhere (a hidden or covered window): the views are drawn once more, unchanged since.
    const bool offScreen = BindSceneTarget(m_offScreen);
    if (m_frameShown)
        RenderViews();
    std::vector<uint8_t> rows(size_t(w) * h * 4u);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The game's own picture, without the bars: from the target, or from where it stands.
    GLint left = 0, bottom = 0;
    if (!offScreen && m_presentArea.drawableWidth > 0)
    {
        left = m_presentArea.x;
        bottom = m_presentArea.drawableHeight - m_presentArea.y - m_presentArea.height;
    }
    glReadPixels(left, bottom, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    if (offScreen && m_bindFramebuffer)
        m_bindFramebuffer(GL_FRAMEBUFFER, 0);
    // The back buffer's alpha means nothing on screen.
    const uint32_t opaque = g_renderOpaqueScreenDump.GetValue() ? 0xFF000000u : 0u;
    // GL rows run bottom-up; the caller gets top-down ARGB words.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const uint8_t* p = rows.data() + (size_t(h - 1 - y) * w + x) * 4u;
            pixels[size_t(y) * w + x] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) |
                                        (uint32_t(p[1]) << 8) | uint32_t(p[2]) | opaque;
        }
    width = w;
    height = h;
    return pixels;
}
