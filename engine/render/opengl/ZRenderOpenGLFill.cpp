// The OpenGL back end's fill counters, for measuring where a frame's pixels go: per camera, the
// draws of a frame, the screen pixels their triangles cover (clipped to the viewport, overlaps
// counted as often as they are drawn) and how many of those draws blend or test depth, with the
// depth clears of a frame. On with render.fillstats; written to the standard output as averages a
// frame every 200 frames. Off, nothing is counted.
#include "engine/render/opengl/ZRenderOpenGL.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/scene/ZCamera.h"

ZPropertyBool g_renderFillStats("render.fillstats", "Fill Statistics",
                                "Count each camera's draws and the pixels they cover, written out every "
                                "200 frames",
                                0, ZProperty::kNoGroup, false);

namespace
{
constexpr uint32_t kFillReportFrames = 200;

struct WindowPoint
{
    float x, y;
    bool inFront;
};
} // namespace

void ZRenderOpenGL::CountFill(const uint8_t* positions, size_t stride, int count, const uint16_t* indices,
                              int indexCount, unsigned mode)
{
    if (!g_renderFillStats.GetValue() || !positions || count <= 0)
        return;
    float mv[16], pr[16];
    GLint vp[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    const auto toWindow = [&](int index) -> WindowPoint
    {
        float p[3];
        std::memcpy(p, positions + size_t(index) * stride, sizeof p);
        float eye[4], clip[4];
        for (int r = 0; r < 4; ++r)
            eye[r] = mv[r] * p[0] + mv[4 + r] * p[1] + mv[8 + r] * p[2] + mv[12 + r];
        for (int r = 0; r < 4; ++r)
            clip[r] = pr[r] * eye[0] + pr[4 + r] * eye[1] + pr[8 + r] * eye[2] + pr[12 + r] * eye[3];
        if (clip[3] <= 0.0f)
            return {0.0f, 0.0f, false};
        const float x = float(vp[0]) + (clip[0] / clip[3] * 0.5f + 0.5f) * float(vp[2]);
        const float y = float(vp[1]) + (clip[1] / clip[3] * 0.5f + 0.5f) * float(vp[3]);
        return {std::clamp(x, float(vp[0]), float(vp[0] + vp[2])),
                std::clamp(y, float(vp[1]), float(vp[1] + vp[3])), true};
    };
    double pixels = 0.0;
    const auto triangle = [&](int a, int b, int c)
    {
        if (a >= count || b >= count || c >= count)
            return;
        const WindowPoint p0 = toWindow(a), p1 = toWindow(b), p2 = toWindow(c);
        if (!p0.inFront || !p1.inFront || !p2.inFront)
            return;
        pixels += std::fabs((p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y)) * 0.5;
    };
    const int n = indices ? indexCount : count;
    const auto at = [&](int i) { return indices ? int(indices[i]) : i; };
    if (mode == GL_TRIANGLES)
        for (int i = 0; i + 2 < n; i += 3)
            triangle(at(i), at(i + 1), at(i + 2));
    else if (mode == GL_TRIANGLE_STRIP)
        for (int i = 0; i + 2 < n; ++i)
            triangle(at(i), at(i + 1), at(i + 2));
    else if (mode == GL_TRIANGLE_FAN)
        for (int i = 1; i + 1 < n; ++i)
            triangle(at(0), at(i), at(i + 1));

    const char* name = m_drawingCamera && m_drawingCamera->GetName() ? m_drawingCamera->GetName() : "(none)";
    auto it =
        std::find_if(m_fill.begin(), m_fill.end(), [name](const auto& entry) { return entry.first == name; });
    if (it == m_fill.end())
        it = m_fill.insert(m_fill.end(), {std::string(name), FillCount{}});
    FillCount& fill = it->second;
    ++fill.draws;
    fill.pixels += pixels;
    if (glIsEnabled(GL_BLEND))
    {
        ++fill.blendedDraws;
        fill.blendedPixels += pixels;
    }
    if (glIsEnabled(GL_DEPTH_TEST) || glIsEnabled(GL_STENCIL_TEST))
    {
        ++fill.depthDraws;
        fill.depthPixels += pixels;
    }
}

void ZRenderOpenGL::EndFillFrame()
{
    if (!g_renderFillStats.GetValue())
        return;
    m_fillDepthClears += m_depthClears;
    if (++m_fillFrames < kFillReportFrames)
        return;
    const double frames = double(m_fillFrames);
    double total = 0.0;
    for (const auto& [name, fill] : m_fill)
        total += fill.pixels;
    std::printf("Fill a frame over %u frames: %.0f pixels, %.2f depth clears\n", m_fillFrames, total / frames,
                double(m_fillDepthClears) / frames);
    for (const auto& [name, fill] : m_fill)
        std::printf("Fill: camera %s: %.1f draws (%.1f blended, %.1f depth or stencil tested), %.0f pixels "
                    "(%.0f blended, %.0f tested)\n",
                    name.c_str(), double(fill.draws) / frames, double(fill.blendedDraws) / frames,
                    double(fill.depthDraws) / frames, fill.pixels / frames, fill.blendedPixels / frames,
                    fill.depthPixels / frames);
    std::fflush(stdout);
    m_fill.clear();
    m_fillFrames = 0;
    m_fillDepthClears = 0;
}
