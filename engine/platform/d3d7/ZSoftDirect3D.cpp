// The Direct3D half of the software display layer: the Direct3D object, vertex buffers and the
// device, whose drawing is recorded for the rasteriser.
// Sections:
//   ZSoftVertexBuffer
//   ZSoftDirect3D
//   ZSoftD3DDevice
#include "engine/platform/d3d7/ZSoftDirect3D.h"

#include "engine/platform/d3d7/ZSoftRasterizer.h"

#include <algorithm>
#include <cmath>

using namespace soft7;

namespace
{
// As many vertices as one call or buffer of the original interface takes.
constexpr uint32_t kMaxVertices = 0xFFFF;

// The operators, Dot and Normalize below work on this by value, so a transformed point or
// direction can be combined without touching the vertex it came from.
struct V3
{
    float x = 0, y = 0, z = 0;
};
inline V3 operator-(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator+(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline float Dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// A zero-length input comes back unchanged instead of being divided by zero, and later dot
// products with it are then zero. For example (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
inline V3 Normalize(V3 a)
{
    const float l = std::sqrt(Dot(a, a));
    return l > 0 ? V3{a.x / l, a.y / l, a.z / l} : a;
}
// Treats p as a row vector with w = 1, so the fourth matrix row is added as the translation. The
// fourth column is ignored and nothing is divided by w, which suits world and view matrices but
// not a projection.
inline V3 TransformPoint(const float p[3], const SSoftMatrix& m)
{
    return {p[0] * m.m[0][0] + p[1] * m.m[1][0] + p[2] * m.m[2][0] + m.m[3][0],
            p[0] * m.m[0][1] + p[1] * m.m[1][1] + p[2] * m.m[2][1] + m.m[3][1],
            p[0] * m.m[0][2] + p[1] * m.m[1][2] + p[2] * m.m[2][2] + m.m[3][2]};
}
// Leaves out the fourth row, since a direction must not move with the translation. Scaling in the
// matrix still changes the length, so callers in Draw normalise the result before using it in dot
// products.
inline V3 TransformVector(const float p[3], const SSoftMatrix& m)
{
    return {p[0] * m.m[0][0] + p[1] * m.m[1][0] + p[2] * m.m[2][0],
            p[0] * m.m[0][1] + p[1] * m.m[1][1] + p[2] * m.m[2][1],
            p[0] * m.m[0][2] + p[1] * m.m[1][2] + p[2] * m.m[2][2]};
}

// Alpha sits in the top byte and blue in the lowest. 0x80FF0000 gives red 1.0, green and blue 0,
// and alpha 128 / 255, about 0.502.
SSoftColorValue FromARGB(uint32_t c)
{
    return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
            float(c >> 24) / 255.0f};
}

// Vertex colour slots are floats on a 0 to 255 scale in the order red, green, blue, alpha.
// 0xFF804000 is stored as 128, 64, 0, 255.
void StoreColor(float* slot, uint32_t argb)
{
    slot[0] = float((argb >> 16) & 0xFF);
    slot[1] = float((argb >> 8) & 0xFF);
    slot[2] = float(argb & 0xFF);
    slot[3] = float(argb >> 24);
}

void StoreColor(float* slot, const SSoftColorValue& c)
{
    slot[0] = std::clamp(c.r, 0.0f, 1.0f) * 255.0f;
    slot[1] = std::clamp(c.g, 0.0f, 1.0f) * 255.0f;
    slot[2] = std::clamp(c.b, 0.0f, 1.0f) * 255.0f;
    slot[3] = std::clamp(c.a, 0.0f, 1.0f) * 255.0f;
}

// An enabled light moved into view space once per draw, so that the vertex loop need not repeat
// the transform. The pointer refers into the device's own light array and is only used while that
// draw runs.
struct ViewLight
{
    const SSoftLight* light;
    V3 position;
    V3 direction; // normalised, pointing where the light shines
};
} // namespace

// ---------------------------------------------------------------------------------------------
// ZSoftVertexBuffer

ZSoftVertexBuffer::ZSoftVertexBuffer(ZSoftDirectDraw* owner, const SSoftVertexBufferDesc& desc)
    : ZSoftObject(owner), m_desc(desc), m_data(size_t(FvfStride(desc.fvf)) * desc.numVertices, 0)
{
}

// Hands out the buffer's own storage, not a copy, so writes take effect directly. One lock may be
// held at a time, and the device refuses to draw from the buffer until Unlock. The size is
// optional and counts bytes, not vertices.
SoftResult ZSoftVertexBuffer::Lock(uint32_t, void** data, uint32_t* size)
{
    if (!data)
        return kErrInvalidParams;
    if (m_locked)
        return kErrVertexBufferLocked;
    m_locked = true;
    *data = m_data.data();
    if (size)
        *size = uint32_t(m_data.size());
    return kOk;
}

// Only the flag changes; there is nothing to copy back because the caller wrote straight into
// m_data.
SoftResult ZSoftVertexBuffer::Unlock()
{
    if (!m_locked)
        return kErrNotLocked;
    m_locked = false;
    return kOk;
}

SoftResult ZSoftVertexBuffer::GetVertexBufferDesc(SSoftVertexBufferDesc& desc) const
{
    desc = m_desc;
    return kOk;
}

// ---------------------------------------------------------------------------------------------
// ZSoftDirect3D

ZSoftDirect3D::ZSoftDirect3D(ZSoftDirectDraw* owner) : ZSoftObject(owner) {}

// The owner holds a plain pointer to this object, which must not outlive it. The pointer is
// cleared only if it still refers to this object, and the owner is left alone once it is tearing
// itself down.
ZSoftDirect3D::~ZSoftDirect3D()
{
    if (!m_owner->m_tearingDown && m_owner->m_d3d == this)
        m_owner->m_d3d = nullptr;
}

// The callback returns false to stop early, which still counts as success.
SoftResult ZSoftDirect3D::EnumDevices(const std::function<bool(const SSoftDeviceDesc&)>& callback) const
{
    if (!callback)
        return kErrInvalidParams;
    for (const SSoftDeviceDesc& d : m_owner->Config().devices)
        if (!callback(d))
            break;
    return kOk;
}

// The device kind only has to exist; the depth formats listed do not depend on which kind was
// asked for.
SoftResult
ZSoftDirect3D::EnumZBufferFormats(DeviceKind device,
                                  const std::function<bool(const SSoftPixelFormat&)>& callback) const
{
    if (!callback)
        return kErrInvalidParams;
    if (!FindDevice(device))
        return kErrNotFound;
    for (const SSoftPixelFormat& f : m_owner->Config().depthFormats)
        if (!callback(f))
            break;
    return kOk;
}

// The result points into the owner's configuration, so it is borrowed and not to be freed. The
// first entry of the wanted kind wins, and null means there is none.
const SSoftDeviceDesc* ZSoftDirect3D::FindDevice(DeviceKind device) const
{
    for (const SSoftDeviceDesc& d : m_owner->Config().devices)
        if (d.kind == device)
            return &d;
    return nullptr;
}

// Once the arguments pass the null check, the output is set to null, so every later failure leaves
// the caller with a null device rather than an old pointer.
SoftResult ZSoftDirect3D::CreateDevice(DeviceKind device, ZSoftSurface* target, ZSoftD3DDevice** out)
{
    if (!out || !target)
        return kErrInvalidParams;
    *out = nullptr;
    const SSoftDeviceDesc* desc = FindDevice(device);
    if (!desc)
        return kErrNotFound;
    if (!(target->Caps() & kCaps3DDevice) || target->Kind() == PixelKind::Depth)
        return kErrInvalidSurfaceType;
    // The Rgb kind needs a target outside video memory, and every other kind needs one inside it.
    // Comparing the two flags rejects both mismatches with one test.
    const bool hardware = device != DeviceKind::Rgb;
    if (hardware != ((target->Caps() & kCapsVideoMemory) != 0))
        return kErrInvalidSurfaceType;
    if (target->IsLostFlag())
        return kErrSurfaceLost;
    *out = new ZSoftD3DDevice(m_owner, *desc, target);
    return kOk;
}

// A zero stride marks a vertex format that cannot be stored. Counts run from 1 to 65535, which
// keeps every vertex within reach of a 16-bit index. The last parameter is ignored.
SoftResult ZSoftDirect3D::CreateVertexBuffer(const SSoftVertexBufferDesc& desc, ZSoftVertexBuffer** out,
                                             uint32_t)
{
    if (!out)
        return kErrInvalidParams;
    *out = nullptr;
    if (FvfStride(desc.fvf) == 0 || desc.numVertices == 0 || desc.numVertices > kMaxVertices)
        return kErrInvalidParams;
    *out = new ZSoftVertexBuffer(m_owner, desc);
    return kOk;
}

// ---------------------------------------------------------------------------------------------
// ZSoftD3DDevice

ZSoftD3DDevice::ZSoftD3DDevice(ZSoftDirectDraw* owner, const SSoftDeviceDesc& desc, ZSoftSurface* target)
    : ZSoftObject(owner), m_desc(desc), m_queue(std::make_unique<ZSoftDrawQueue>())
{
    // The owner's list lets it find its devices; the destructor takes the entry out again.
    m_owner->m_devices.push_back(this);
    target->AddRef();
    m_state.target = target;
    // Must come after the target is stored, because the defaults read its size and its attached
    // depth surface.
    SetDefaults();
}

// Outside a teardown the order matters: recorded drawing may still refer to the target and
// textures, so it runs before their references are released.
ZSoftD3DDevice::~ZSoftD3DDevice()
{
    if (m_owner->m_tearingDown)
        return;
    // What was drawn lands before the surfaces are let go.
    FlushDrawing();
    // Erase-remove takes out this device wherever it stands in the list and leaves the order of
    // the others unchanged.
    auto& devices = m_owner->m_devices;
    devices.erase(std::remove(devices.begin(), devices.end(), this), devices.end());
    for (SSoftStageState& s : m_state.stages)
        if (s.texture)
            s.texture->Release();
    if (m_state.target)
        m_state.target->Release();
}

// Drawing calls only record work; this is where it reaches the surfaces. The thread runner, the
// number of bands and the span loop are read from the owner at each flush.
void ZSoftD3DDevice::FlushDrawing()
{
    if (m_queue->IsEmpty())
        return;
    m_queue->Execute(m_owner->ParallelRunner(), m_owner->RasterBands(), m_owner->SpanLoop());
}

// Gives up the surfaces without releasing them, and throws recorded work away instead of running
// it, since that work may refer to the same surfaces. Afterwards BeginScene and CheckDraw report
// the surface as lost because the target is null.
void ZSoftD3DDevice::DropLinks()
{
    m_queue->Discard();
    for (SSoftStageState& s : m_state.stages)
        s.texture = nullptr;
    m_state.target = nullptr;
}

// Needs a target in m_state. Depth testing starts enabled only if that target already has a depth
// surface; attaching one later or changing the target does not alter the state.
void ZSoftD3DDevice::SetDefaults()
{
    // Every render state is kept as a 32-bit word. Float states such as the fog range go in as
    // their bit pattern through FloatBits, not as a converted integer.
    auto set = [&](RS s, uint32_t v) { m_state.rs[uint32_t(s)] = v; };
    set(RS::ZEnable, m_state.target->AttachedDepth() ? 1 : 0);
    set(RS::ZWriteEnable, 1);
    set(RS::ZFunc, uint32_t(Cmp::LessEqual));
    set(RS::AlphaTestEnable, 0);
    set(RS::AlphaRef, 0);
    set(RS::AlphaFunc, uint32_t(Cmp::Always));
    set(RS::AlphaBlendEnable, 0);
    set(RS::SrcBlend, uint32_t(Blend::One));
    set(RS::DestBlend, uint32_t(Blend::Zero));
    set(RS::CullMode, uint32_t(Cull::CCW));
    set(RS::ShadeMode, uint32_t(Shade::Gouraud));
    set(RS::Lighting, 1);
    set(RS::ColorVertex, 1);
    set(RS::DiffuseMaterialSource, uint32_t(MaterialSource::Color1));
    set(RS::SpecularMaterialSource, uint32_t(MaterialSource::Color2));
    set(RS::AmbientMaterialSource, uint32_t(MaterialSource::Material));
    set(RS::EmissiveMaterialSource, uint32_t(MaterialSource::Material));
    set(RS::Ambient, 0);
    set(RS::SpecularEnable, 0);
    set(RS::FogEnable, 0);
    set(RS::FogColor, 0);
    set(RS::FogMode, uint32_t(Fog::None));
    set(RS::FogStart, FloatBits(0.0f));
    set(RS::FogEnd, FloatBits(1.0f));
    set(RS::FogDensity, FloatBits(1.0f));
    set(RS::StencilEnable, 0);
    set(RS::StencilFunc, uint32_t(Cmp::Always));
    set(RS::StencilRef, 0);
    set(RS::StencilMask, 0xFFFFFFFFu);
    set(RS::StencilWriteMask, 0xFFFFFFFFu);
    set(RS::StencilFail, uint32_t(StencilOp::Keep));
    set(RS::StencilZFail, uint32_t(StencilOp::Keep));
    set(RS::StencilPass, uint32_t(StencilOp::Keep));
    set(RS::TextureFactor, 0xFFFFFFFFu);
    set(RS::Clipping, 1);
    // Only stage 0 starts active. Draw counts stages up to the first disabled colour operation, so
    // the default is a single texture modulated with the current colour.
    for (int i = 0; i < kMaxStages; ++i)
    {
        auto& t = m_state.stages[i].tss;
        t[uint32_t(TSS::ColorOp)] = uint32_t(i == 0 ? Top::Modulate : Top::Disable);
        t[uint32_t(TSS::ColorArg1)] = kTaTexture;
        t[uint32_t(TSS::ColorArg2)] = kTaCurrent;
        t[uint32_t(TSS::AlphaOp)] = uint32_t(i == 0 ? Top::SelectArg1 : Top::Disable);
        t[uint32_t(TSS::AlphaArg1)] = kTaTexture;
        t[uint32_t(TSS::AlphaArg2)] = kTaCurrent;
        // Each stage starts with the texture coordinate set of its own number.
        t[uint32_t(TSS::TexCoordIndex)] = uint32_t(i);
        t[uint32_t(TSS::AddressU)] = uint32_t(Address::Wrap);
        t[uint32_t(TSS::AddressV)] = uint32_t(Address::Wrap);
        t[uint32_t(TSS::BorderColor)] = 0;
        t[uint32_t(TSS::MagFilter)] = uint32_t(Filter::Point);
        t[uint32_t(TSS::MinFilter)] = uint32_t(Filter::Point);
        t[uint32_t(TSS::MipFilter)] = uint32_t(Filter::None);
        t[uint32_t(TSS::TextureTransformFlags)] = uint32_t(TexTransform::Disable);
    }
    m_state.viewport = {0, 0, m_state.target->Width(), m_state.target->Height(), 0.0f, 1.0f};
}

SoftResult ZSoftD3DDevice::GetCaps(SSoftDeviceDesc& desc) const
{
    desc = m_desc;
    return kOk;
}

SoftResult
ZSoftD3DDevice::EnumTextureFormats(const std::function<bool(const SSoftPixelFormat&)>& callback) const
{
    if (!callback)
        return kErrInvalidParams;
    for (const SSoftPixelFormat& f : m_owner->Config().textureFormats)
        if (!callback(f))
            break;
    return kOk;
}

// Scenes do not nest, and the drawing calls demand an open one. A lost target is refused here, and
// CheckDraw tests it again since it can be lost during the scene.
SoftResult ZSoftD3DDevice::BeginScene()
{
    if (m_inScene)
        return kErrSceneInScene;
    if (!m_state.target || m_state.target->IsLostFlag())
        return kErrSurfaceLost;
    m_inScene = true;
    return kOk;
}

// Closing the scene is what runs everything recorded so far, so the target's pixels are up to date
// when this returns.
SoftResult ZSoftD3DDevice::EndScene()
{
    if (!m_inScene)
        return kErrSceneNotInScene;
    m_inScene = false;
    FlushDrawing();
    return kOk;
}

// Replacing the target also resets the viewport to its full area, because the old viewport may not
// fit. A viewport wanted for the new target must therefore be set after this call.
SoftResult ZSoftD3DDevice::SetRenderTarget(ZSoftSurface* target, uint32_t)
{
    if (!target || !(target->Caps() & kCaps3DDevice) || target->Kind() == PixelKind::Depth)
        return kErrInvalidParams;
    if (target->IsLostFlag())
        return kErrSurfaceLost;
    // The new reference is taken before the old one is dropped, so setting the current target
    // again cannot bring its count to zero in between.
    target->AddRef();
    if (m_state.target)
        m_state.target->Release();
    m_state.target = target;
    m_state.viewport = {0, 0, target->Width(), target->Height(), 0.0f, 1.0f};
    return kOk;
}

// The caller receives a reference of its own and has to release it.
SoftResult ZSoftD3DDevice::GetRenderTarget(ZSoftSurface** out)
{
    if (!out)
        return kErrInvalidParams;
    *out = m_state.target;
    if (*out)
        (*out)->AddRef();
    return kOk;
}

// The viewport must lie wholly inside the target: on a width of 640, x = 600 with width 100 ends
// at 700 and is refused. The sums use 64 bits so that a huge width cannot wrap round and pass.
// Depth limits are tested in negated form because that also rejects NaN, and together the three
// tests keep both within 0 to 1.
SoftResult ZSoftD3DDevice::SetViewport(const SSoftViewport& vp)
{
    if (vp.x < 0 || vp.y < 0 || vp.width == 0 || vp.height == 0 ||
        int64_t(vp.x) + vp.width > int64_t(m_state.target->Width()) ||
        int64_t(vp.y) + vp.height > int64_t(m_state.target->Height()) || !(vp.minZ >= 0.0f) ||
        !(vp.maxZ <= 1.0f) || vp.minZ > vp.maxZ)
        return kErrInvalidParams;
    m_state.viewport = vp;
    return kOk;
}

SoftResult ZSoftD3DDevice::GetViewport(SSoftViewport& vp) const
{
    vp = m_state.viewport;
    return kOk;
}

// Clearing is recorded in the same queue as drawing, and needs no open scene. The checks let a
// colour-only clear go ahead without a depth surface, or with a lost one, while depth and stencil
// clears need a usable one.
SoftResult ZSoftD3DDevice::Clear(uint32_t count, const SSoftRect* rects, uint32_t flags, uint32_t color,
                                 float z, uint32_t stencil)
{
    ZSoftSurface* target = m_state.target;
    if (target->IsLostFlag())
        return kErrSurfaceLost;
    if (count > 0 && !rects)
        return kErrInvalidParams;
    ZSoftSurface* depth = target->AttachedDepth();
    if ((flags & (kClearZBuffer | kClearStencil)) && !depth)
        return kErrInvalidParams;
    if ((flags & kClearStencil) && depth->StencilBits() == 0)
        return kErrInvalidParams;
    if (depth && depth->IsLostFlag() && (flags & (kClearZBuffer | kClearStencil)))
        return kErrSurfaceLost;
    const SSoftViewport& vp = m_state.viewport;
    const SSoftRect view{vp.x, vp.y, int32_t(vp.x + vp.width), int32_t(vp.y + vp.height)};
    // The colour is converted once to the target's own pixel layout, so the same bytes serve all
    // rectangles.
    uint8_t raw[4] = {};
    EncodeARGB(target->Kind(), color, raw);
    // The largest depth value follows from the bit count, 65535 for 16 bits. The shift is done in
    // 64 bits so that a 32-bit depth would not overflow it.
    const uint32_t zq = depth ? QuantizeDepth(z, double((uint64_t(1) << depth->DepthBits()) - 1)) : 0;
    // Keeps only the bits the surface has: with 8 stencil bits, 0x1FF becomes 0xFF, and with none
    // the result is 0.
    const uint8_t s = depth ? uint8_t(stencil & ((1u << depth->StencilBits()) - 1)) : 0;
    // A count of zero means one pass over the whole viewport.
    const uint32_t n = count ? count : 1;
    for (uint32_t i = 0; i < n; ++i)
    {
        const SSoftRect r = count ? rects[i] : view;
        // Rectangles are cut to the viewport, so one from 600 to 700 in a viewport ending at 640
        // clears 600 to 640. One lying outside gives a right edge not beyond its left edge, or
        // likewise for top and bottom.
        const SSoftRect cut{std::max(r.left, view.left), std::max(r.top, view.top),
                            std::min(r.right, view.right), std::min(r.bottom, view.bottom)};
        m_queue->Clear(target, depth, cut, flags, raw, zq, s);
    }
    return kOk;
}

// Only the state number is checked; the value is stored as given. It takes effect at the next
// draw, when Draw hands the whole state to the queue.
SoftResult ZSoftD3DDevice::SetRenderState(RS state, uint32_t value)
{
    if (uint32_t(state) >= uint32_t(RS::Count))
        return kErrInvalidParams;
    m_state.rs[uint32_t(state)] = value;
    return kOk;
}

SoftResult ZSoftD3DDevice::GetRenderState(RS state, uint32_t* value) const
{
    if (uint32_t(state) >= uint32_t(RS::Count) || !value)
        return kErrInvalidParams;
    *value = m_state.rs[uint32_t(state)];
    return kOk;
}

SoftResult ZSoftD3DDevice::SetTextureStageState(uint32_t stage, TSS state, uint32_t value)
{
    if (stage >= uint32_t(kMaxStages) || uint32_t(state) >= uint32_t(TSS::Count))
        return kErrInvalidParams;
    m_state.stages[stage].tss[uint32_t(state)] = value;
    return kOk;
}

SoftResult ZSoftD3DDevice::GetTextureStageState(uint32_t stage, TSS state, uint32_t* value) const
{
    if (stage >= uint32_t(kMaxStages) || uint32_t(state) >= uint32_t(TSS::Count) || !value)
        return kErrInvalidParams;
    *value = m_state.stages[stage].tss[uint32_t(state)];
    return kOk;
}

// Null unbinds the stage. The new texture's reference is taken before the old one is released, so
// binding the same texture twice is harmless to its count.
SoftResult ZSoftD3DDevice::SetTexture(uint32_t stage, ZSoftSurface* texture)
{
    if (stage >= uint32_t(kMaxStages))
        return kErrInvalidParams;
    if (texture && (!(texture->Caps() & kCapsTexture) || texture->Kind() == PixelKind::Depth))
        return kErrInvalidParams;
    if (texture)
        texture->AddRef();
    if (m_state.stages[stage].texture)
        m_state.stages[stage].texture->Release();
    m_state.stages[stage].texture = texture;
    return kOk;
}

// A bound texture is returned with an added reference that the caller must release; an empty stage
// gives null and still succeeds.
SoftResult ZSoftD3DDevice::GetTexture(uint32_t stage, ZSoftSurface** out)
{
    if (stage >= uint32_t(kMaxStages) || !out)
        return kErrInvalidParams;
    *out = m_state.stages[stage].texture;
    if (*out)
        (*out)->AddRef();
    return kOk;
}

// Matrices are only stored here; Draw multiplies them, so the order in which they are set does not
// matter. Texture transforms have consecutive numbers, and the distance from Texture0 is the
// stage.
SoftResult ZSoftD3DDevice::SetTransform(Transform kind, const SSoftMatrix& matrix)
{
    const uint32_t k = uint32_t(kind);
    if (kind == Transform::World)
        m_state.world = matrix;
    else if (kind == Transform::View)
        m_state.view = matrix;
    else if (kind == Transform::Projection)
        m_state.projection = matrix;
    else if (k >= uint32_t(Transform::Texture0) && k < uint32_t(Transform::Texture0) + kMaxStages)
        m_state.stages[k - uint32_t(Transform::Texture0)].matrix = matrix;
    else
        return kErrInvalidParams;
    return kOk;
}

SoftResult ZSoftD3DDevice::GetTransform(Transform kind, SSoftMatrix& matrix) const
{
    const uint32_t k = uint32_t(kind);
    if (kind == Transform::World)
        matrix = m_state.world;
    else if (kind == Transform::View)
        matrix = m_state.view;
    else if (kind == Transform::Projection)
        matrix = m_state.projection;
    else if (k >= uint32_t(Transform::Texture0) && k < uint32_t(Transform::Texture0) + kMaxStages)
        matrix = m_state.stages[k - uint32_t(Transform::Texture0)].matrix;
    else
        return kErrInvalidParams;
    return kOk;
}

SoftResult ZSoftD3DDevice::SetMaterial(const SSoftMaterial& material)
{
    m_state.material = material;
    return kOk;
}

SoftResult ZSoftD3DDevice::GetMaterial(SSoftMaterial& material) const
{
    material = m_state.material;
    return kOk;
}

// Setting a light does not switch it on; LightEnable does that separately. Unknown types are
// refused because the lighting loop treats whatever is not directional as having a position.
SoftResult ZSoftD3DDevice::SetLight(uint32_t index, const SSoftLight& light)
{
    if (index >= uint32_t(kMaxLights))
        return kErrInvalidParams;
    if (light.type != LightType::Point && light.type != LightType::Spot &&
        light.type != LightType::Directional)
        return kErrInvalidParams;
    m_state.lights[index] = light;
    return kOk;
}

SoftResult ZSoftD3DDevice::GetLight(uint32_t index, SSoftLight& light) const
{
    if (index >= uint32_t(kMaxLights))
        return kErrInvalidParams;
    light = m_state.lights[index];
    return kOk;
}

// Switching a light off keeps its settings, so it can be switched on again without another
// SetLight.
SoftResult ZSoftD3DDevice::LightEnable(uint32_t index, bool enable)
{
    if (index >= uint32_t(kMaxLights))
        return kErrInvalidParams;
    m_state.lightEnabled[index] = enable;
    return kOk;
}

SoftResult ZSoftD3DDevice::GetLightEnable(uint32_t index, bool* enable) const
{
    if (index >= uint32_t(kMaxLights) || !enable)
        return kErrInvalidParams;
    *enable = m_state.lightEnabled[index];
    return kOk;
}

// Nothing is loaded ahead of time; the call only validates the surface and passes on its lost
// state.
SoftResult ZSoftD3DDevice::PreLoad(ZSoftSurface* texture)
{
    if (!texture || !(texture->Caps() & kCapsTexture))
        return kErrInvalidParams;
    return texture->IsLost();
}

// All four drawing entry points pass through this before looking at their own arguments, so a call
// outside a scene reports that error first.
SoftResult ZSoftD3DDevice::CheckDraw() const
{
    if (!m_inScene)
        return kErrSceneNotInScene;
    if (!m_state.target || m_state.target->IsLostFlag())
        return kErrSurfaceLost;
    return kOk;
}

SoftResult ZSoftD3DDevice::DrawPrimitive(Prim type, uint32_t fvf, const void* vertices, uint32_t count,
                                         uint32_t)
{
    if (SoftResult r = CheckDraw(); r != kOk)
        return r;
    if (!vertices && count)
        return kErrInvalidParams;
    // Null indices tell Draw to take the vertices in their stored order.
    return Draw(type, fvf, static_cast<const uint8_t*>(vertices), count, nullptr, 0);
}

SoftResult ZSoftD3DDevice::DrawIndexedPrimitive(Prim type, uint32_t fvf, const void* vertices,
                                                uint32_t vertexCount, const uint16_t* indices,
                                                uint32_t indexCount, uint32_t)
{
    if (SoftResult r = CheckDraw(); r != kOk)
        return r;
    if ((!vertices && vertexCount) || (!indices && indexCount))
        return kErrInvalidParams;
    return Draw(type, fvf, static_cast<const uint8_t*>(vertices), vertexCount, indices, indexCount);
}

SoftResult ZSoftD3DDevice::DrawPrimitiveVB(Prim type, ZSoftVertexBuffer* buffer, uint32_t start,
                                           uint32_t count, uint32_t)
{
    if (SoftResult r = CheckDraw(); r != kOk)
        return r;
    if (!buffer)
        return kErrInvalidParams;
    if (buffer->IsLocked())
        return kErrVertexBufferLocked;
    SSoftVertexBufferDesc desc;
    buffer->GetVertexBufferDesc(desc);
    // The sum is made in 64 bits so that it cannot wrap. In a buffer of 25 vertices, start 10 with
    // count 20 reaches 30 and is refused.
    if (uint64_t(start) + count > desc.numVertices)
        return kErrInvalidParams;
    return Draw(type, desc.fvf, buffer->Data() + size_t(start) * FvfStride(desc.fvf), count, nullptr, 0);
}

SoftResult ZSoftD3DDevice::DrawIndexedPrimitiveVB(Prim type, ZSoftVertexBuffer* buffer, uint32_t start,
                                                  uint32_t vertexCount, const uint16_t* indices,
                                                  uint32_t indexCount, uint32_t)
{
    if (SoftResult r = CheckDraw(); r != kOk)
        return r;
    if (!buffer || (!indices && indexCount))
        return kErrInvalidParams;
    if (buffer->IsLocked())
        return kErrVertexBufferLocked;
    SSoftVertexBufferDesc desc;
    buffer->GetVertexBufferDesc(desc);
    if (uint64_t(start) + vertexCount > desc.numVertices)
        return kErrInvalidParams;
    // The data pointer is moved to the start vertex, so indices count from there: index 0 means
    // vertex start, and each index must be below vertexCount, not below the size of the buffer.
    return Draw(type, desc.fvf, buffer->Data() + size_t(start) * FvfStride(desc.fvf), vertexCount, indices,
                indexCount);
}

// The common path of all drawing calls. It validates everything first, then opens the queue with
// the current state, processes each vertex once into m_vertices, and finally assembles primitives
// from those results, so a vertex shared by several indices is not lit twice.
SoftResult ZSoftD3DDevice::Draw(Prim type, uint32_t fvf, const uint8_t* data, uint32_t vertexCount,
                                const uint16_t* indices, uint32_t indexCount)
{
    const uint32_t stride = FvfStride(fvf);
    if (stride == 0 || vertexCount > kMaxVertices)
        return kErrInvalidParams;
    if (type < Prim::PointList || type > Prim::TriangleFan)
        return kErrInvalidParams;
    // Every index is checked before anything is recorded, so a bad one rejects the whole call and
    // assembly can index the vertex array without further tests.
    for (uint32_t i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount)
            return kErrInvalidParams;
    // A draw without vertices, or one the queue declines to begin, counts as success.
    if (vertexCount == 0 || !m_queue->Begin(m_state))
        return kOk;
    if (m_state.Get(RS::ZEnable) != 0 || m_state.Get(RS::StencilEnable) != 0)
        ++m_depthStencilDraws;

    // Vertex processing.
    const bool transformed = (fvf & kFvfPositionMask) == kFvfXyzRhw;
    const bool hasNormal = (fvf & kFvfNormal) != 0;
    const bool hasDiffuse = (fvf & kFvfDiffuse) != 0;
    const bool hasSpecular = (fvf & kFvfSpecular) != 0;
    const uint32_t texSets = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
    // Fields follow each other in a fixed order and absent ones take no space. An untransformed
    // vertex with normal and diffuse but no specular has its normal at 12, diffuse at 24 and
    // texture coordinates at 28.
    const uint32_t normalOffset = transformed ? 16 : 12;
    const uint32_t diffuseOffset = normalOffset + (hasNormal ? 12 : 0);
    const uint32_t specularOffset = diffuseOffset + (hasDiffuse ? 4 : 0);
    const uint32_t texOffset = specularOffset + (hasSpecular ? 4 : 0);
    // Points are row vectors, so the matrix applied first stands on the left: world, then view,
    // then projection.
    const SSoftMatrix worldView = m_state.world * m_state.view;
    const SSoftMatrix worldViewProj = worldView * m_state.projection;
    const bool lighting = !transformed && m_state.Get(RS::Lighting) != 0;
    const bool specularOn = m_state.Get(RS::SpecularEnable) != 0;
    const bool colorVertex = m_state.Get(RS::ColorVertex) != 0;

    std::vector<ViewLight> lights;
    if (lighting)
        for (int i = 0; i < kMaxLights; ++i)
            if (m_state.lightEnabled[i])
            {
                const SSoftLight& l = m_state.lights[i];
                // Lights are given in world space, so only the view matrix applies to them, while
                // vertices go through world and view. Both then meet in view space.
                lights.push_back({&l, TransformPoint(l.position, m_state.view),
                                  Normalize(TransformVector(l.direction, m_state.view))});
            }
    const SSoftColorValue ambientLight = FromARGB(m_state.Get(RS::Ambient));

    int stageCount = 0;
    // The first disabled stage ends the chain: with stage 1 disabled, stage 2 is ignored whatever
    // its settings.
    while (stageCount < kMaxStages && Top(m_state.Get(stageCount, TSS::ColorOp)) != Top::Disable)
        ++stageCount;

    // Kept between draws: most draws are a handful of vertices, and a fresh buffer each time costs more.
    std::vector<SSoftVtx>& out = m_vertices;
    // Assigning resets each vertex to its default, so no slot left unwritten below carries a value
    // from the previous draw.
    out.assign(vertexCount, SSoftVtx{});
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        const uint8_t* src = data + size_t(i) * stride;
        SSoftVtx& v = out[i];
        float pos[4] = {0, 0, 0, 1};
        // Copying avoids any alignment demand on the caller's data. An untransformed position
        // fills only three floats and leaves the fourth at 1.
        std::memcpy(pos, src, transformed ? 16 : 12);
        uint32_t diffuse = 0xFFFFFFFFu, specular = 0xFFFFFFFFu;
        if (hasDiffuse)
            std::memcpy(&diffuse, src + diffuseOffset, 4);
        if (hasSpecular)
            std::memcpy(&specular, src + specularOffset, 4);
        if (transformed)
        {
            // A reciprocal w that is zero, negative, infinite or NaN is replaced by 1, which keeps
            // the division for the eye depth finite in those cases. A value of 0.25 gives an eye
            // depth of 4.
            const float rhw = (pos[3] > 0.0f && std::isfinite(pos[3])) ? pos[3] : 1.0f;
            v.a[kVtxX] = pos[0];
            v.a[kVtxY] = pos[1];
            v.a[kVtxZ] = pos[2];
            v.a[kVtxW] = rhw;
            v.a[kVtxEye] = 1.0f / rhw;
        }
        else
        {
            const float p4[4] = {pos[0], pos[1], pos[2], 1.0f};
            // Produces clip-space x, y, z and w without dividing by w, since clipping has to come
            // first. The loop relies on the four slots being consecutive from kVtxX.
            for (int c = 0; c < 4; ++c)
                v.a[kVtxX + c] = p4[0] * worldViewProj.m[0][c] + p4[1] * worldViewProj.m[1][c] +
                                 p4[2] * worldViewProj.m[2][c] + worldViewProj.m[3][c];
            v.a[kVtxEye] = TransformPoint(pos, worldView).z;
        }
        if (lighting)
        {
            // Picks each material colour separately. A vertex colour is used only if ColorVertex
            // is on, the state names it and the vertex format contains it; otherwise the
            // material's own colour is taken.
            auto source = [&](RS state, const SSoftColorValue& fallback)
            {
                const MaterialSource s = MaterialSource(m_state.Get(state));
                if (colorVertex && s == MaterialSource::Color1 && hasDiffuse)
                    return FromARGB(diffuse);
                if (colorVertex && s == MaterialSource::Color2 && hasSpecular)
                    return FromARGB(specular);
                return fallback;
            };
            const SSoftMaterial& m = m_state.material;
            const SSoftColorValue md = source(RS::DiffuseMaterialSource, m.diffuse);
            const SSoftColorValue ma = source(RS::AmbientMaterialSource, m.ambient);
            const SSoftColorValue ms = source(RS::SpecularMaterialSource, m.specular);
            const SSoftColorValue me = source(RS::EmissiveMaterialSource, m.emissive);
            const V3 p = TransformPoint(pos, worldView);
            // Without a normal this stays zero, so diffuse and specular light vanish and only
            // ambient and emissive light remain.
            V3 n{};
            if (hasNormal)
            {
                float nrm[3];
                std::memcpy(nrm, src + normalOffset, 12);
                n = Normalize(TransformVector(nrm, worldView));
            }
            SSoftColorValue amb = ambientLight, dif{}, spe{};
            for (const ViewLight& vl : lights)
            {
                const SSoftLight& l = *vl.light;
                V3 toLight;
                float atten = 1.0f;
                if (l.type == LightType::Directional)
                    toLight = {-vl.direction.x, -vl.direction.y, -vl.direction.z};
                else
                {
                    const V3 d = vl.position - p;
                    const float dist = std::sqrt(Dot(d, d));
                    // Beyond its range a light adds nothing, not even its ambient part.
                    if (dist > l.range)
                        continue;
                    toLight = Normalize(d);
                    // With factors 1, 0 and 0.25 at distance 2, k is 1 + 0 + 1 = 2 and the light
                    // is halved. A k of zero or less means no attenuation rather than a division
                    // by zero.
                    const float k = l.attenuation0 + l.attenuation1 * dist + l.attenuation2 * dist * dist;
                    atten = k > 0 ? 1.0f / k : 1.0f;
                    if (l.type == LightType::Spot)
                    {
                        // The cosine of the angle between the spot's axis and the line to the
                        // vertex, negated because toLight points back at the light. Theta and phi
                        // are full cone angles, hence the halves.
                        const float rho = -Dot(toLight, vl.direction);
                        const float cosTheta = std::cos(l.theta * 0.5f), cosPhi = std::cos(l.phi * 0.5f);
                        if (rho <= cosPhi)
                            continue;
                        // Between the cones the light fades from full to none. With cosines 0.9
                        // inside and 0.5 outside, rho = 0.7 gives 0.2 / 0.4 = 0.5, which the
                        // falloff exponent then shapes.
                        if (rho < cosTheta && cosTheta > cosPhi)
                            atten *= std::pow((rho - cosPhi) / (cosTheta - cosPhi), l.falloff);
                    }
                }
                // Ambient light fades with distance and spot cone but not with the angle of the
                // surface.
                amb.r += l.ambient.r * atten;
                amb.g += l.ambient.g * atten;
                amb.b += l.ambient.b * atten;
                // A surface turned away is held at zero so that it cannot subtract light.
                // Attenuation is already included here and must not be applied to the diffuse sums
                // again.
                const float ndl = std::max(0.0f, Dot(n, toLight)) * atten;
                dif.r += l.diffuse.r * ndl;
                dif.g += l.diffuse.g * ndl;
                dif.b += l.diffuse.b * ndl;
                if (specularOn && ndl > 0)
                {
                    // The half vector lies between the directions to the light and to the eye. The
                    // eye is at the origin of view space, so the direction to it is the negated
                    // position.
                    const V3 h = Normalize(toLight + Normalize(V3{-p.x, -p.y, -p.z}));
                    const float s = std::pow(std::max(0.0f, Dot(n, h)), m.power) * atten;
                    spe.r += l.specular.r * s;
                    spe.g += l.specular.g * s;
                    spe.b += l.specular.b * s;
                }
            }
            // Lights change only red, green and blue; alpha comes straight from the chosen diffuse
            // colour. Sums above 1 are clamped when stored.
            StoreColor(v.a + kVtxDiffuse,
                       SSoftColorValue{me.r + amb.r * ma.r + dif.r * md.r, me.g + amb.g * ma.g + dif.g * md.g,
                                       me.b + amb.b * ma.b + dif.b * md.b, md.a});
            StoreColor(v.a + kVtxSpecular,
                       specularOn ? SSoftColorValue{spe.r * ms.r, spe.g * ms.g, spe.b * ms.b, 0.0f}
                                  : SSoftColorValue{});
        }
        else
        {
            StoreColor(v.a + kVtxDiffuse, diffuse);
            StoreColor(v.a + kVtxSpecular, specular);
        }
        for (int s = 0; s < stageCount; ++s)
        {
            // Only the low three bits choose the coordinate set, so 9 selects set 1. A set the
            // vertex does not have leaves the coordinates at zero.
            const uint32_t set = m_state.Get(s, TSS::TexCoordIndex) & 7;
            float uv[2] = {0, 0};
            if (set < texSets)
                std::memcpy(uv, src + texOffset + 8 * set, 8);
            if (!transformed &&
                TexTransform(m_state.Get(s, TSS::TextureTransformFlags)) != TexTransform::Disable)
            {
                // Two coordinates are transformed as (u, v, 1, 0): the third row carries the shift.
                const SSoftMatrix& t = m_state.stages[s].matrix;
                // Both inputs are copied first because uv[0] is overwritten before uv[1] is
                // computed. With a scale of 2 and a shift of 0.25, u = 0.5 becomes 1.25.
                const float u = uv[0], w = uv[1];
                uv[0] = u * t.m[0][0] + w * t.m[1][0] + t.m[2][0];
                uv[1] = u * t.m[0][1] + w * t.m[1][1] + t.m[2][1];
            }
            // Coordinates are stored by stage, not by set, so two stages can share one set and
            // still transform it differently.
            v.a[kVtxTex + 2 * s] = uv[0];
            v.a[kVtxTex + 2 * s + 1] = uv[1];
        }
    }

    // Assembly.
    const uint32_t n = indices ? indexCount : vertexCount;
    auto at = [&](uint32_t k) -> const SSoftVtx& { return out[indices ? indices[k] : k]; };
    // Screen-space vertices go to the queue directly, while clip-space ones take the clipping
    // path; the line and point cases make the same choice.
    auto tri = [&](const SSoftVtx& a, const SSoftVtx& b, const SSoftVtx& c)
    {
        if (transformed)
            m_queue->Triangle(a, b, c);
        else
            m_queue->ClipTriangle(a, b, c);
    };
    auto line = [&](const SSoftVtx& a, const SSoftVtx& b)
    {
        if (transformed)
            m_queue->Line(a, b);
        else
            m_queue->ClipLine(a, b);
    };
    switch (type)
    {
    case Prim::PointList:
        for (uint32_t k = 0; k < n; ++k)
        {
            if (transformed)
                m_queue->Point(at(k));
            else
                m_queue->ClipPoint(at(k));
        }
        break;
    case Prim::LineList:
        // Testing k + 1 < n drops an unpaired last vertex, so 5 vertices make 2 lines, and it
        // avoids n - 1, which would wrap for zero.
        for (uint32_t k = 0; k + 1 < n; k += 2)
            line(at(k), at(k + 1));
        break;
    case Prim::LineStrip:
        for (uint32_t k = 0; k + 1 < n; ++k)
            line(at(k), at(k + 1));
        break;
    case Prim::TriangleList:
        // Leftover vertices that do not fill a triangle are ignored: 7 vertices make 2 triangles.
        for (uint32_t k = 0; k + 2 < n; k += 3)
            tri(at(k), at(k + 1), at(k + 2));
        break;
    case Prim::TriangleStrip:
        // Every second triangle is taken in reverse so that the whole strip keeps one winding.
        for (uint32_t k = 0; k + 2 < n; ++k)
        {
            // Vertices 0 to 3 give (0, 1, 2) and then (2, 1, 3); without the swap, culling would
            // drop every other triangle.
            if (k & 1)
                tri(at(k + 1), at(k), at(k + 2));
            else
                tri(at(k), at(k + 1), at(k + 2));
        }
        break;
    case Prim::TriangleFan:
        // Each triangle shares the first vertex: 5 vertices give (0, 1, 2), (0, 2, 3) and (0, 3,
        // 4).
        for (uint32_t k = 1; k + 1 < n; ++k)
            tri(at(0), at(k), at(k + 1));
        break;
    }
    return kOk;
}
