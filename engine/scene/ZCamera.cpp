/*
 * Walks a camera's subtree into a sorted list of nodes to draw, and computes the projection that
 * suits the camera's view. BuildDrawList first fixes the camera's world position, then Collect
 * gathers entries with their world matrices and SortEntries puts them in ascending key order. A
 * node chooses its own key in GetDrawKey and may use the key functions here for it; DistanceKey
 * and SpriteKey read the stored world position, so they rely on a build having set it. The
 * projection stays identity until SetView supplies a view.
 */
#include "engine/scene/ZCamera.h"

#include <algorithm>
#include <cmath>

#include "engine/render/resources/ZRenderSettings.h"
#include "engine/scene/ZSceneTree.h"

ZPropertyBool g_cameraDumpCache("camera.dumpcache", "", "", 0, ZProperty::kNoGroup, false);

namespace
{

// Distances beyond this share the last key rather than overflowing into the sign bit.
constexpr float kMaxDistanceKey = 16777215.0f;

} // namespace

ZCamera::ZCamera() = default;

ZCamera::~ZCamera()
{
    // The views outlive the cameras: at shutdown the engine deletes the scene before the renderer.
    if (m_view && (m_options & kCameraInView))
        m_view->RemoveCamera(this);
    m_view = nullptr;
}

ZCamera* ZCamera::Create(const char* name, ZNode* root, bool perspective, bool is2D)
{
    auto* camera = new ZCamera();
    camera->SetName(name);
    if (!perspective)
    {
        camera->m_options |= kCameraOrthographic;
        if (is2D)
        {
            camera->SetFlags(kNode2D);
            camera->m_near = -1.0f;
            camera->m_far = 1.0f;
        }
    }
    // No view is attached yet, so this only yields the identity matrix; SetView computes the real
    // projection from the near and far values set above.
    camera->UpdateProjection();
    camera->m_root = root ? root : ZSceneTree::GetInstance();
    camera->SetChanged(true, false);
    return camera;
}

void ZCamera::CopyFrom(ZNode* source)
{
    ZGeom::CopyFrom(source);
    auto* other = ZEntityCast<ZCamera>(source);
    if (!other || other == this)
        return;
    // The copy is in no view's list until a view takes it.
    m_options = uint16_t(other->m_options & ~kCameraInView);
    // The view pointer is not copied. A clone therefore carries the source's projection only until
    // UpdateProjection next runs, which gives identity without a view.
    m_projection = other->m_projection;
    m_orientationMatrix = other->m_orientationMatrix;
    m_near = other->m_near;
    m_far = other->m_far;
    m_fieldOfView = other->m_fieldOfView;
    m_aspect = other->m_aspect;
    m_root = other->m_root;
    m_viewport = other->m_viewport;
    m_priority = other->m_priority;
    m_renderTarget = other->m_renderTarget;
    m_fog = other->m_fog;
}

ZNode* ZCamera::Clone()
{
    auto* camera = new ZCamera();
    camera->CopyFrom(this);
    return camera;
}

void ZCamera::SetView(ICameraView* view, const V4& viewport)
{
    m_view = view;
    m_viewport = viewport;
    if (view)
        m_options |= kCameraInView;
    // With a null view this also clears kCameraInView, which keeps the destructor from calling
    // RemoveCamera.
    UpdateProjection();
}

void ZCamera::UpdateProjection()
{
    m_projection.SetIdentity();
    if (!m_view)
    {
        m_options &= uint16_t(~kCameraInView);
        return;
    }
    const float screenWidth = float(g_renderWidth.GetValue());
    const float screenHeight = float(g_renderHeight.GetValue());
    const float viewWidth = m_viewport.z;
    const float viewHeight = m_viewport.w;
    const float denominator = viewWidth * screenWidth;
    // Height over width: a full viewport on a 1280 x 720 screen gives 0.5625. A zero width falls
    // back to 1.
    m_aspect = denominator != 0.0f ? (viewHeight * screenHeight) / denominator : 1.0f;
    if (m_options & kCameraOrthographic)
    {
        // The logical screen size; the renderer scales the back buffer to it.
        const float width = viewWidth * screenWidth;
        const float height = viewHeight * screenHeight;
        if (width != 0.0f)
            m_projection.m[0][0] = 2.0f / width;
        if (height != 0.0f)
            m_projection.m[1][1] = 2.0f / height;
        if (m_far != m_near)
        {
            // Maps near to 0 and far to 1. For the 2D range [-1, 1] both terms are 0.5, so z -1
            // gives 0 and z 1 gives 1.
            m_projection.m[2][2] = 1.0f / (m_far - m_near);
            m_projection.m[3][2] = m_near / (m_near - m_far);
        }
        return;
    }
    m_projection.SetPerspective(m_fieldOfView, m_aspect, m_near, m_far);
}

void ZCamera::UpdateViewMatrix()
{
    GetWorldMatrix(m_cameraWorld);
    m_orientationMatrix.SetOrientation(m_cameraWorld.GetRow(1), m_cameraWorld.GetRow(2));
}

bool ZCamera::BuildDrawList()
{
    // This exit leaves the previous list and count in place, so callers go by the return value.
    if (!m_root || !m_root->IsActive())
        return false;
    m_entryCount = 0;
    m_full = false;
    // The origin of the camera's own space, taken to world space, is its position. It must be set
    // before Collect, because the keys are measured from it.
    m_worldPosition = V3{};
    LocalToWorld(m_worldPosition);
    UpdateViewMatrix();
    _M44 identity;
    // The walk starts from identity, so transforms above the root do not count. The root's own
    // transform applies to its children, but the root itself gets no entry.
    Collect(m_root, identity);
    SortEntries();
    return m_entryCount != 0;
}

void ZCamera::SortEntries()
{
    // Keys compare by their signed difference; equal keys keep their collection order (the order
    // field breaks the tie), so the result is one fixed order whatever the sort moves.
    const auto before = [](const SSortKey& a, const SSortKey& b)
    {
        // The subtraction wraps, so key 0xFFFFFFFF sorts before key 1: their difference read as
        // signed is -2.
        if (a.key != b.key)
            return int32_t(a.key - b.key) < 0;
        return a.order < b.order;
    };
    const uint32_t n = m_entryCount;
    if (n < 2)
        return;
    if (m_sortKeys.size() < 2 * size_t(n))
        m_sortKeys.resize(2 * size_t(m_entries.size()));
    bool sorted = true;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        m_sortKeys[i] = {m_entries[i].key, i};
        highest = std::max(highest, m_entries[i].key);
        if (i > 0 && before(m_sortKeys[i], m_sortKeys[i - 1]))
            sorted = false;
    }
    // Screens mostly come out of the walk in depth order already.
    if (sorted)
        return;
    const SSortKey* order = m_sortKeys.data();
    if (highest < 0x80000000u)
    {
        // With every key below 2^31 the signed difference orders keys as plain numbers, and a
        // stable sort by key alone keeps equal keys in collection order: a byte-wise radix sort,
        // one pass per byte the largest key uses (depth keys use three).
        SSortKey* from = m_sortKeys.data();
        SSortKey* to = m_sortKeys.data() + n;
        for (uint32_t shift = 0; shift < 32 && (highest >> shift) != 0; shift += 8)
        {
            // Counts sit one slot up, so after the running sum count[b] is the first output slot
            // for byte b. With two 0s and one 5, byte 5 starts at slot 2.
            uint32_t count[257] = {};
            for (uint32_t i = 0; i < n; ++i)
                ++count[((from[i].key >> shift) & 0xFF) + 1];
            for (int b = 0; b < 256; ++b)
                count[b + 1] += count[b];
            for (uint32_t i = 0; i < n; ++i)
                to[count[(from[i].key >> shift) & 0xFF]++] = from[i];
            std::swap(from, to);
        }
        // The swap after the last pass leaves the result behind `from`, in either half depending
        // on the number of passes.
        order = from;
    }
    else
        std::sort(m_sortKeys.begin(), m_sortKeys.begin() + n, before);
    // The spare must be as large as the list, since the two swap roles below and Collect takes the
    // list's size as its capacity.
    if (m_spareEntries.size() < m_entries.size())
        m_spareEntries.resize(m_entries.size());
    for (uint32_t i = 0; i < n; ++i)
        m_spareEntries[i] = m_entries[order[i].order];
    std::swap(m_entries, m_spareEntries);
}

// Depth first, with a node's descendants entered before the node itself; at equal keys they
// therefore stay ahead of it. An inactive node or a hidden geometric one drops its whole subtree.
// A child that is not a ZGeom passes the parent matrix through unchanged.
void ZCamera::Collect(ZNode* node, const _M44& parent)
{
    _M44 world = parent;
    if (auto* geom = ZEntityCast<ZGeom>(node); geom && node->HasChildren())
    {
        _M44 local;
        geom->GetLocalMatrix(local);
        _M44::Multiply(local, parent, world);
        geom->SetCachedWorldMatrix(world);
    }
    for (ZNode* c = node->GetFirstChild(); c; c = c->GetNextSibling())
    {
        if (m_full || m_entryCount >= kMaxEntries)
        {
            m_full = true;
            return;
        }
        if (!c->IsActive())
            continue;
        auto* geom = ZEntityCast<ZGeom>(c);
        if (geom && c->IsHidden())
            continue;
        if (c->HasChildren() && !c->TestFlags(kNodeChildrenNotDrawn))
        {
            Collect(c, world);
            if (m_full || m_entryCount >= kMaxEntries)
            {
                m_full = true;
                return;
            }
        }
        // Cameras are never drawn, but their children were already walked above.
        if (!geom || c->IsA<ZCamera>())
            continue;
        _M44 local;
        geom->GetLocalMatrix(local);
        _M44 childWorld;
        _M44::Multiply(local, world, childWorld);
        uint32_t key = 0;
        // A culled node loses only its own entry; its descendants are already in the list.
        if (!geom->GetDrawKey(*this, childWorld, key))
            continue;
        // Grows from 64 by doubling and stops at kMaxEntries, which the check at the top of the
        // loop keeps the count from passing.
        if (m_entryCount == m_entries.size())
            m_entries.resize(std::min<size_t>(std::max<size_t>(64, 2 * m_entries.size()), kMaxEntries));
        SDrawEntry& entry = m_entries[m_entryCount];
        entry.node = c;
        entry.key = key;
        entry.order = m_entryCount;
        entry.world = childWorld;
        ++m_entryCount;
    }
}

// One step is about 0.03 units of z, so closer nodes share a key and keep collection order. For
// example z 0 gives 32767, shifted to 0x7FFF00. The low byte stays free, which TextKey uses for
// the font id.
uint32_t ZCamera::DepthKey(float z)
{
    // NaN reads as the far end rather than an undefined conversion.
    if (!(z >= -1000.0f))
        z = -1000.0f;
    if (z > 1000.0f)
        z = 1000.0f;
    const float depth = ((z + 1000.0f) / 2000.0f) * 65535.0f;
    return uint32_t(depth) << 8;
}

// The camera's position is taken into the node's space, where the bounds are an axis-aligned box,
// clamped to that box and brought back to measure in world units. A camera inside the box gets
// distance 0. Fractions are dropped: 12.9 becomes 12, key 3072.
uint32_t ZCamera::DistanceKey(ZGeom& node, const _M44& world) const
{
    ZBoundingBox box;
    box.Reset();
    node.AccumulateBounds(box);
    _M44 inverse;
    ZGeom::InvertAffine(world, inverse);
    V3 p = m_worldPosition;
    inverse.TransformVector(p, 1.0f);
    box.ClosestPoint(p);
    world.TransformVector(p, 1.0f);
    float distance = V3::Distance(p, m_worldPosition);
    if (!(distance >= 0.0f))
        distance = kMaxDistanceKey;
    distance = std::min(distance, kMaxDistanceKey);
    return uint32_t(distance) << 8;
}

uint32_t ZCamera::GeometryKey(ZGeom& node, const _M44& world) const
{
    if (TestFlags(kNode2D) && node.TestFlags(kNode2D))
        return DepthKey(world.m[3][2]);
    return DistanceKey(node, world);
}

bool ZCamera::SpriteKey(ZGeom& node, const _M44& world, const Rectangle2D& local, uint32_t& key) const
{
    if (!(TestFlags(kNode2D) && node.TestFlags(kNode2D)))
    {
        key = DistanceKey(node, world);
        return true;
    }
    // The four corners in world space, then relative to the camera.
    const float xs[2] = {local.left, local.right};
    const float ys[2] = {local.bottom, local.top};
    float minX = 1e38f, maxX = -1e38f, minY = 1e38f, maxY = -1e38f;
    for (float x : xs)
    {
        for (float y : ys)
        {
            V3 corner{x, y, 0.0f};
            world.TransformVector(corner, 1.0f);
            minX = std::min(minX, corner.x);
            maxX = std::max(maxX, corner.x);
            minY = std::min(minY, corner.y);
            maxY = std::max(maxY, corner.y);
        }
    }
    // Only the camera's position is subtracted; its rotation and scale play no part in this test.
    minX -= m_worldPosition.x;
    maxX -= m_worldPosition.x;
    minY -= m_worldPosition.y;
    maxY -= m_worldPosition.y;
    const float halfWidth = float(g_renderWidth.GetValue()) * 0.5f;
    const float halfHeight = float(g_renderHeight.GetValue()) * 0.5f;
    // A rectangle that just touches the edge is kept. On a 1280 wide screen, a sprite spanning 650
    // to 700 from the camera lies past 640 and is culled.
    if (maxX < -halfWidth || minX > halfWidth || maxY < -halfHeight || minY > halfHeight)
        return false;
    key = DepthKey(world.m[3][2]);
    return true;
}
