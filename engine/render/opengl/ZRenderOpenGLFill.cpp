// The OpenGL back end's side of the fill counters (ZRenderBaseFill.cpp): a draw's positions go
// through the model-view and projection matrices and the viewport GL holds at the draw, under its
// blend state. Off (render.fillstats), nothing is asked of GL.
#include <GL/gl.h>

#include <cstdio>

#include "engine/render/opengl/ZRenderOpenGL.h"

namespace
{
// The blend a draw writes its pixels with, by name where it is one of the usual ones.
const char* BlendName(char (&buffer)[32])
{
    if (!glIsEnabled(GL_BLEND))
        return "opaque";
    GLint source = 0, destination = 0;
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    if (source == GL_SRC_ALPHA && destination == GL_ONE_MINUS_SRC_ALPHA)
        return "alpha";
    if ((source == GL_SRC_ALPHA || source == GL_ONE) && destination == GL_ONE)
        return "add";
    std::snprintf(buffer, sizeof buffer, "blend %x/%x", unsigned(source), unsigned(destination));
    return buffer;
}
} // namespace

void ZRenderOpenGL::CountGLFill(const uint8_t* positions, size_t stride, int count, const uint16_t* indices,
                                int indexCount, unsigned mode)
{
    if (!FillStatsOn() || !positions || count <= 0)
        return;
    float mv[16], pr[16], clip[16];
    GLint vp[4];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    glGetIntegerv(GL_VIEWPORT, vp);
    // Projection after model-view, both column-major: clip = pr * mv.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            clip[4 * c + r] = pr[r] * mv[4 * c] + pr[4 + r] * mv[4 * c + 1] + pr[8 + r] * mv[4 * c + 2] +
                              pr[12 + r] * mv[4 * c + 3];
    const float viewport[4] = {float(vp[0]), float(vp[1]), float(vp[2]), float(vp[3])};
    const EFillTopology topology = mode == GL_TRIANGLES        ? EFillTopology::List
                                   : mode == GL_TRIANGLE_STRIP ? EFillTopology::Strip
                                   : mode == GL_TRIANGLE_FAN   ? EFillTopology::Fan
                                                               : EFillTopology::List;
    if (mode != GL_TRIANGLES && mode != GL_TRIANGLE_STRIP && mode != GL_TRIANGLE_FAN)
        return;
    char buffer[32];
    const char* blend = BlendName(buffer);
    const bool tested = glIsEnabled(GL_DEPTH_TEST) || glIsEnabled(GL_STENCIL_TEST);
    CountFill(clip, viewport, positions, stride, count, indices, indexCount, topology, blend, tested);
}
