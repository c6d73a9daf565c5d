// The fill counters both back ends share, for measuring where a frame's pixels go: for every camera,
// and within it every material (named by its picture) and blend, the draws of a frame and the
// screen pixels their triangles cover (clipped to the viewport, overlaps counted as often as they
// are drawn), with the depth clears of a frame. On with render.fillstats; written to the standard
// output as averages a frame every 200 frames. Off, nothing is counted.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/render/ZRenderBase.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/render/resources/ZTextureAtlas.h"
#include "engine/resource/ZResource.h"
#include "engine/scene/ZCamera.h"

ZPropertyBool g_renderFillStats("render.fillstats", "Fill Statistics",
                                "Count each camera's draws and the pixels they cover, written out every "
                                "200 frames",
                                0, ZProperty::kNoGroup, false);

namespace
{
constexpr uint32_t kFillReportFrames = 200;

struct Point
{
    float x, y;
};

// The area of a triangle in window pixels once cut to the viewport rectangle.
double ClippedArea(const Point (&triangle)[3], float left, float top, float right, float bottom)
{
    Point a[9], b[9];
    int n = 3;
    std::memcpy(a, triangle, sizeof triangle);
    // One edge of the rectangle at a time: keep what lies inside, add where an edge crosses it.
    const auto cut = [&](auto inside, auto cross)
    {
        int m = 0;
        for (int i = 0; i < n; ++i)
        {
            const Point& p = a[i];
            const Point& q = a[(i + 1) % n];
            const bool pin = inside(p), qin = inside(q);
            if (pin)
                b[m++] = p;
            if (pin != qin)
                b[m++] = cross(p, q);
        }
        n = m;
        std::memcpy(a, b, sizeof(Point) * size_t(m));
    };
    const auto atX = [](const Point& p, const Point& q, float x) {
        return Point{x, p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x)};
    };
    const auto atY = [](const Point& p, const Point& q, float y) {
        return Point{p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y), y};
    };
    cut([&](const Point& p) { return p.x >= left; },
        [&](const Point& p, const Point& q) { return atX(p, q, left); });
    cut([&](const Point& p) { return p.x <= right; },
        [&](const Point& p, const Point& q) { return atX(p, q, right); });
    cut([&](const Point& p) { return p.y >= top; },
        [&](const Point& p, const Point& q) { return atY(p, q, top); });
    cut([&](const Point& p) { return p.y <= bottom; },
        [&](const Point& p, const Point& q) { return atY(p, q, bottom); });
    double twice = 0.0;
    for (int i = 0; i < n; ++i)
        twice += double(a[i].x) * double(a[(i + 1) % n].y) - double(a[(i + 1) % n].x) * double(a[i].y);
    return std::fabs(twice) * 0.5;
}

// What a draw's pixels are named by: its material's picture, else the material, else the kind.
std::string MaterialLabel(const ZMaterial* material, const char* kind)
{
    if (material)
    {
        if (const ZTextureResource* texture = material->GetTexture(0))
        {
            const std::string& file = texture->GetPath().GetFileName();
            if (!file.empty())
                return file;
            const std::string& name = texture->GetPath().GetName();
            if (!name.empty())
                return name;
        }
        if (const char* name = material->GetName(); name && *name)
            return name;
    }
    return kind ? kind : "(none)";
}
} // namespace

bool ZRenderBase::FillStatsOn()
{
    return g_renderFillStats.GetValue();
}

void ZRenderBase::CountFill(const float (&clip)[16], const float (&viewport)[4], const uint8_t* positions,
                            size_t stride, int count, const uint16_t* indices, int indexCount,
                            EFillTopology topology, const char* blend, bool tested)
{
    if (!FillStatsOn() || !positions || count <= 0)
        return;
    bool behind = false;
    const auto toWindow = [&](int index) -> Point
    {
        float p[3];
        std::memcpy(p, positions + size_t(index) * stride, sizeof p);
        float c[4];
        // The same layout serves both back ends: GL's column-major matrix and the device's rows.
        for (int r = 0; r < 4; ++r)
            c[r] = p[0] * clip[r] + p[1] * clip[4 + r] + p[2] * clip[8 + r] + clip[12 + r];
        if (c[3] <= 0.0f)
        {
            behind = true;
            return {0.0f, 0.0f};
        }
        return {viewport[0] + (c[0] / c[3] * 0.5f + 0.5f) * viewport[2],
                viewport[1] + (c[1] / c[3] * 0.5f + 0.5f) * viewport[3]};
    };
    double pixels = 0.0;
    const float right = viewport[0] + viewport[2], bottom = viewport[1] + viewport[3];
    const auto triangle = [&](int a, int b, int c)
    {
        if (a >= count || b >= count || c >= count)
            return;
        behind = false;
        const Point t[3] = {toWindow(a), toWindow(b), toWindow(c)};
        if (!behind)
            pixels += ClippedArea(t, viewport[0], viewport[1], right, bottom);
    };
    const int n = indices ? indexCount : count;
    const auto at = [&](int i) { return indices ? int(indices[i]) : i; };
    if (topology == EFillTopology::List)
        for (int i = 0; i + 2 < n; i += 3)
            triangle(at(i), at(i + 1), at(i + 2));
    else if (topology == EFillTopology::Strip)
        for (int i = 0; i + 2 < n; ++i)
            triangle(at(i), at(i + 1), at(i + 2));
    else
        for (int i = 1; i + 1 < n; ++i)
            triangle(at(0), at(i), at(i + 1));

    const char* camera =
        m_drawingCamera && m_drawingCamera->GetName() ? m_drawingCamera->GetName() : "(none)";
    const std::string material = MaterialLabel(m_fillMaterial, m_fillKind);
    auto it =
        std::find_if(m_fill.begin(), m_fill.end(),
                     [&](const FillCount& entry) {
                         return entry.camera == camera && entry.material == material && entry.blend == blend;
                     });
    if (it == m_fill.end())
        it = m_fill.insert(m_fill.end(), FillCount{camera, material, blend});
    ++it->draws;
    it->pixels += pixels;
    if (tested)
        ++it->testedDraws;
}

double ZRenderBase::GetFillPixels(const char* camera, const char* blend) const
{
    double pixels = 0.0;
    for (const FillCount& fill : m_fill)
        if (camera && fill.camera == camera && (!blend || fill.blend == blend))
            pixels += fill.pixels;
    return pixels;
}

void ZRenderBase::EndFillFrame()
{
    if (!FillStatsOn())
        return;
    m_fillDepthClears += m_depthClears;
    if (++m_fillFrames < kFillReportFrames)
        return;
    const double frames = double(m_fillFrames);
    double total = 0.0;
    for (const FillCount& fill : m_fill)
        total += fill.pixels;
    std::printf("Fill a frame over %u frames: %.0f pixels, %.2f depth clears\n", m_fillFrames, total / frames,
                double(m_fillDepthClears) / frames);
    // Cameras in the order they first drew; within each, its materials by pixels.
    std::vector<std::string> cameras;
    for (const FillCount& fill : m_fill)
        if (std::find(cameras.begin(), cameras.end(), fill.camera) == cameras.end())
            cameras.push_back(fill.camera);
    for (const std::string& camera : cameras)
    {
        std::vector<const FillCount*> rows;
        double draws = 0.0, pixels = 0.0, blendedDraws = 0.0, blendedPixels = 0.0, tested = 0.0;
        for (const FillCount& fill : m_fill)
            if (fill.camera == camera)
            {
                rows.push_back(&fill);
                draws += double(fill.draws);
                pixels += fill.pixels;
                tested += double(fill.testedDraws);
                if (fill.blend != "opaque")
                {
                    blendedDraws += double(fill.draws);
                    blendedPixels += fill.pixels;
                }
            }
        std::printf("Fill: camera %s: %.1f draws (%.1f blended, %.1f depth or stencil tested), %.0f pixels "
                    "(%.0f blended)\n",
                    camera.c_str(), draws / frames, blendedDraws / frames, tested / frames, pixels / frames,
                    blendedPixels / frames);
        std::sort(rows.begin(), rows.end(),
                  [](const FillCount* a, const FillCount* b) { return a->pixels > b->pixels; });
        for (const FillCount* fill : rows)
            std::printf("Fill:   %s %s: %.1f draws, %.0f pixels\n", fill->material.c_str(),
                        fill->blend.c_str(), double(fill->draws) / frames, fill->pixels / frames);
    }
    WriteHeldMemory();
    std::fflush(stdout);
    m_fill.clear();
    m_fillFrames = 0;
    m_fillDepthClears = 0;
}

void ZRenderBase::WriteHeldMemory() const
{
    // What the game holds besides the device's copies: each resource kind's own memory (a texture's
    // pixel copy, a sound's file and decoded samples, a primitive's vertices), the atlas pages'
    // copies, and the textures on the device.
    constexpr double kMiB = 1.0 / (1024.0 * 1024.0);
    std::printf("Held: textures on the device %.1f MB (peak %.1f MB)", double(m_textureMemory) * kMiB,
                double(m_textureMemoryPeak) * kMiB);
    int64_t pages = 0;
    for (const ZTextureAtlas* page : m_pages)
        if (page && page->HasPixels())
            pages += int64_t(page->GetWidth()) * page->GetHeight() * 4;
    std::printf(", atlas pages' copies %.1f MB", double(pages) * kMiB);
    if (const ZResourceManager* manager = m_resourceManager)
        if (const ZResourceGroup* kinds = manager->GetResourcesGroup())
            for (const ZResourceGroup* kind : kinds->GetChildGroups())
                if (const int64_t bytes = kind->GetMemorySize(); bytes > 0)
                    std::printf(", %s %.2f MB (%zu)", kind->GetName(), double(bytes) * kMiB,
                                kind->GetChildren().size());
    std::printf("\n");
}
