// The Direct3D 7 back end's resources: texture and render-target slots, uploads, screen grabs,
// vertex buffers, quads, and the text, particle and overlay drawers.
// Sections:
//   Textures
//   Render targets
//   Uploads and the screen grab
//   Vertex buffers
//   Quads and drawing a buffer
//   Text, particles and the frame-rate overlay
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
// Textures

ZSoftSurface* ZRenderD3D7::GetTextureSurface(int id) const
{
    // Ids index m_textures directly, so this range test is what lets other methods pass -1 or a
    // stale number. A null result covers both a bad id and an empty slot.
    return (id >= 0 && id < kD3D7TextureSlots) ? m_textures[size_t(id)].surface : nullptr;
}

// Reports the surface's size, which can exceed the image's when the device wants square surfaces
// or sizes were rounded up. Both values are zero on failure.
bool ZRenderD3D7::GetTextureSize(int id, int& width, int& height) const
{
    width = height = 0;
    ZSoftSurface* surface = GetTextureSurface(id);
    if (!surface)
        return false;
    width = int(surface->Width());
    height = int(surface->Height());
    return true;
}

int ZRenderD3D7::GetTextureSize(int id) const
{
    int width = 0, height = 0;
    // Four bytes a pixel are assumed whatever the real format: 256 by 128 gives 131072.
    return GetTextureSize(id, width, height) ? width * height * 4 : 0;
}

// Returns 0 with bits and pitch set, or 1 on failure. Each success needs a matching UnlockTexture:
// an ARGB8888 surface stays locked until then, while other formats leave the caller's changes in
// the staging copy only.
int ZRenderD3D7::LockTexture(int id, int& pitch, uint8_t*& bits)
{
    ZSoftSurface* surface = GetTextureSurface(id);
    if (!surface)
        return 1;
    SSoftSurfaceDesc desc;
    if (D3D7_CHECK("renderd3d7", surface->Lock(nullptr, desc, kLockWait)) < 0)
        return 1;
    if (surface->Kind() == PixelKind::ARGB8888)
    {
        pitch = desc.pitch;
        bits = static_cast<uint8_t*>(desc.surface);
        return 0;
    }
    // Callers write 32-bit B, G, R, A rows: they get a copy in that layout, written back on unlock.
    TextureSlot& slot = m_textures[size_t(id)];
    const uint32_t w = surface->Width(), h = surface->Height();
    slot.staging.resize(size_t(w) * h * 4);
    const uint32_t bytes = BytesPerPixel(surface->Kind());
    for (uint32_t y = 0; y < h; ++y)
    {
        const uint8_t* in = static_cast<const uint8_t*>(desc.surface) + size_t(y) * size_t(desc.pitch);
        uint8_t* out = slot.staging.data() + size_t(y) * w * 4;
        for (uint32_t x = 0; x < w; ++x, in += bytes, out += 4)
        {
            const uint32_t argb = DecodeARGB(surface->Kind(), in);
            // The lowest byte goes first: 0x80FF4020 is stored as 20, 40, FF, 80.
            out[0] = uint8_t(argb), out[1] = uint8_t(argb >> 8), out[2] = uint8_t(argb >> 16),
            out[3] = uint8_t(argb >> 24);
        }
    }
    // The caller now works on the copy, so the surface is released at once. UnlockTexture relies
    // on this, because WriteRows takes a lock of its own.
    surface->Unlock(nullptr);
    pitch = int(w * 4);
    bits = slot.staging.data();
    return 0;
}

int ZRenderD3D7::UnlockTexture(int id)
{
    ZSoftSurface* surface = GetTextureSurface(id);
    if (!surface)
        return 1;
    TextureSlot& slot = m_textures[size_t(id)];
    if (surface->Kind() != PixelKind::ARGB8888)
    {
        // An empty staging copy means no LockTexture came before, so there is nothing to write
        // back.
        if (slot.staging.empty())
            return 1;
        WriteRows(surface, slot.staging.data(), int(surface->Width()), int(surface->Height()), 0, 0,
                  int(surface->Width()) * 4);
        slot.staging.clear();
        // Clearing alone would keep the vector's memory, which for a large texture is the size of
        // the whole picture.
        slot.staging.shrink_to_fit();
        return 0;
    }
    return D3D7_CHECK("renderd3d7", surface->Unlock(nullptr)) < 0 ? 1 : 0;
}

// Returns a surface the caller must release, or null. The result can be larger than asked for, so
// later code reads the size from the surface.
ZSoftSurface* ZRenderD3D7::MakeTextureSurface(int width, int height, bool renderTarget)
{
    if (!m_ddraw || width <= 0 || height <= 0)
        return nullptr;
    SSoftSurfaceDesc desc;
    desc.width = uint32_t(width);
    desc.height = uint32_t(height);
    desc.caps = kCapsTexture;
    const bool hardware = m_deviceDesc.kind != DeviceKind::Rgb;
    // Render targets get a fixed place, in video memory on hardware and in system memory for the
    // Rgb device. Ordinary hardware textures are left to Direct3D's texture management.
    if (renderTarget)
        desc.caps |= kCaps3DDevice | (hardware ? kCapsVideoMemory : kCapsSystemMemory);
    else
        desc.caps |= hardware ? kCapsTextureManage : kCapsSystemMemory;
    // A request for 256 by 64 becomes 256 by 256 on a device that takes only square textures.
    if (m_deviceDesc.textureCaps & kTexCapsSquareOnly)
        desc.width = desc.height = std::max(desc.width, desc.height);
    desc.hasPixelFormat = true;
    desc.pixelFormat = m_textureFormat;
    // A render target takes the back buffer's pixel format, and keeps m_textureFormat when that
    // cannot be read.
    if (renderTarget && m_back)
    {
        SSoftSurfaceDesc backDesc;
        if (m_back->GetSurfaceDesc(backDesc) >= 0)
            desc.pixelFormat = backDesc.pixelFormat;
    }
    ZSoftSurface* surface = nullptr;
    const SoftResult result = D3D7_CHECK("renderd3d7", m_ddraw->CreateSurface(desc, &surface));
    // This only tells the user; the method still returns null and the caller has to cope.
    if (result == kErrOutOfVideoMemory)
        OnOutOfVideoMemory();
    return result < 0 ? nullptr : surface;
}

void ZRenderD3D7::OnOutOfVideoMemory()
{
    std::fprintf(stderr,
                 "The game ran out of video memory. Try closing some applications and starting again.\n");
}

// Takes an id, makes the surface and fills the slot, giving the id back if the surface fails. Null
// pixels are allowed and leave the contents undefined until something uploads or draws into it.
// The result is the slot id or -1.
int ZRenderD3D7::CreateTexture(int width, int height, const uint8_t* pixels, int format, bool renderTarget)
{
    (void)format;
    const int id = AllocTextureId();
    if (id < 0)
        return -1;
    ZSoftSurface* surface = MakeTextureSurface(width, height, renderTarget);
    if (!surface)
    {
        FreeTextureId(id);
        return -1;
    }
    TextureSlot& slot = m_textures[size_t(id)];
    slot.surface = surface;
    slot.owner = 0;
    slot.texture = nullptr;
    slot.renderTarget = renderTarget;
    // The count uses the surface's size at four bytes a pixel, and DeleteTexture subtracts by the
    // same formula, so the two must change together.
    m_textureMemory += surface->Width() * surface->Height() * 4;
    m_textureMemoryPeak = std::max(m_textureMemoryPeak, m_textureMemory);
    if (pixels)
        WriteRows(surface, pixels, width, height, 0, 0, width * 4);
    return id;
}

// Writes B, G, R, A rows at x0, y0 and cuts off what passes the right or bottom edge. The offsets
// must not be negative, and the surface must not be locked by the caller. A failed lock writes
// nothing, and the caller is not told.
void ZRenderD3D7::WriteRows(ZSoftSurface* surface, const uint8_t* pixels, int width, int rows, int x0, int y0,
                            int srcPitch)
{
    SSoftSurfaceDesc desc;
    if (D3D7_CHECK("renderd3d7", surface->Lock(nullptr, desc, kLockWait | kLockWriteOnly)) < 0)
        return;
    const PixelKind kind = surface->Kind();
    const uint32_t bytes = BytesPerPixel(kind);
    // An image 100 wide at x0 30 in a surface 128 wide writes 98 columns. An offset past the edge
    // gives a negative count, which the loop condition stops before it could become a huge size in
    // memcpy.
    const int cols = std::min(width, int(surface->Width()) - x0);
    rows = std::min(rows, int(surface->Height()) - y0);
    for (int y = 0; y < rows && cols > 0; ++y)
    {
        uint8_t* out =
            static_cast<uint8_t*>(desc.surface) + size_t(y + y0) * size_t(desc.pitch) + size_t(x0) * bytes;
        const uint8_t* in = pixels + size_t(y) * size_t(srcPitch);
        if (kind == PixelKind::ARGB8888)
        {
            std::memcpy(out, in, size_t(cols) * 4);
            continue;
        }
        // B, G, R, A bytes are one little-endian ARGB word.
        for (int x = 0; x < cols; ++x, in += 4, out += bytes)
            EncodeARGB(kind,
                       uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24,
                       out);
    }
    surface->Unlock(nullptr);
}

// Detaches the texture object, the memory count and the device before releasing the surface, and
// frees the id last, so the slot is empty by the time it can be handed out again. An empty slot or
// a bad id is ignored.
void ZRenderD3D7::DeleteTexture(int id)
{
    ZSoftSurface* surface = GetTextureSurface(id);
    if (!surface)
        return;
    if (ZTexture* shown = m_textures[size_t(id)].texture; shown && m_textures[size_t(id)].renderTarget)
    {
        // Cleared before the resource is freed, so that a nested delete of the same id would not
        // find the texture a second time.
        m_textures[size_t(id)].texture = nullptr;
        // Deleted by id while its texture lives: the texture goes too, nothing may draw it after.
        if (shown->GetRenderTextureId() == id)
        {
            shown->SetRenderTextureId(-1);
            shown->ClearTextureFlags(kTextureResident);
            // CreateTextureOfSize set this flag, and it is taken off before the manager is asked
            // to free the texture.
            shown->ClearFlags(kResourceKeep);
            if (ZResourceManager* manager = ZResourceManager::PeekInstance())
                manager->FreeResource(shown);
        }
    }
    // The count is unsigned, so taking at most what is left stops it from wrapping round.
    m_textureMemory -= std::min(m_textureMemory, surface->Width() * surface->Height() * 4);
    if (m_device)
    {
        // The device must not keep a bound texture or target that is about to be released. A
        // deleted current target is replaced by the main one, and m_currentTarget follows so that
        // SetRenderTarget's comparison stays right.
        for (uint32_t stage = 0; stage < 2; ++stage)
            if (m_device->State().stages[stage].texture == surface)
                m_device->SetTexture(stage, nullptr);
        if (m_currentTarget == surface)
        {
            m_device->SetRenderTarget(m_target, 0);
            m_currentTarget = m_target;
        }
    }
    surface->Release();
    m_textures[size_t(id)] = TextureSlot();
    FreeTextureId(id);
}

// ---------------------------------------------------------------------------------------------
// Render targets

int ZRenderD3D7::CreateTextureOfSize(int width, int height)
{
    // Makes a surface that can be drawn into, its depth buffer, and a ZTexture through which
    // sprites show the result. Returns the slot id, or -1 with whatever was made undone.
    if (width <= 0 || height <= 0)
        return -1;
    const int requestedWidth = width, requestedHeight = height;
    if (!TestStateB(kRenderNonPowerOfTwo))
    {
        auto pow2 = [](int v)
        {
            int p = 1;
            // Rounds up to a power of two: 300 becomes 512, while 256 stays 256.
            while (p < v)
                p <<= 1;
            return p;
        };
        width = pow2(width);
        height = pow2(height);
    }
    const int id = CreateTexture(width, height, nullptr, kPixelBGRA, true);
    if (id < 0)
        return -1;
    if (AttachZBuffer(m_textures[size_t(id)].surface) != 0)
    {
        // The slot has no ZTexture yet, so this delete drops just the surface and the id.
        DeleteTexture(id);
        return -1;
    }
    m_renderTargets.push_back(id);
    // The texture a sprite shows the drawing with: no file and no pixels of its own.
    auto* texture = new ZTexture();
    texture->ClearFlags(kResourceFileBacked | kResourceAsync);
    texture->SetFlags(kResourceKeep | kResourceLoaded);
    texture->SetName("rendertarget_texture");
    // The requested size goes in as the image and the rounded one as the texture, so a 300 wide
    // target in a 512 wide surface is still known to be 300 wide.
    texture->StoreImage(nullptr, kPixelBGRA, requestedWidth, requestedHeight, width, height, true);
    texture->SetTextureFlags(kTextureRenderTarget | kTextureNoAtlas | kTextureResident);
    // The texture and the slot now name each other, which is the link DeleteTexture checks before
    // it frees the texture.
    texture->SetRenderTextureId(id);
    m_textures[size_t(id)].texture = texture;
    return id;
}

// Gives null for an ordinary texture's slot too, even when that slot has a texture.
ZTexture* ZRenderD3D7::GetRenderTargetTexture(int id)
{
    if (id < 0 || size_t(id) >= m_textures.size() || !m_textures[size_t(id)].renderTarget)
        return nullptr;
    return m_textures[size_t(id)].texture;
}

int ZRenderD3D7::SetRenderTarget(int id)
{
    if (!m_device)
        return 1;
    // A negative id means the main target.
    ZSoftSurface* surface = id < 0 ? m_target : GetTextureSurface(id);
    if (!surface)
        return 1;
    // Skipping an unchanged target relies on m_currentTarget matching the device, so it is updated
    // only once the device has accepted the change.
    if (surface == m_currentTarget)
        return 0;
    if (D3D7_CHECK("renderd3d7", m_device->SetRenderTarget(surface, 0)) < 0)
        return 1;
    m_currentTarget = surface;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Uploads and the screen grab

int ZRenderD3D7::UploadPixels(ZSoftSurface* surface, ZTexture* texture)
{
    // Only four-byte pixels held in memory can be uploaded; without them the result is 1 and the
    // surface is untouched.
    const uint8_t* pixels = texture->GetPixels();
    if (!pixels || texture->GetBytesPerPixel() != 4)
        return 1;
    const int imageW = texture->GetImageWidth() > 0 ? texture->GetImageWidth() : texture->GetTextureWidth();
    const int imageH =
        texture->GetImageHeight() > 0 ? texture->GetImageHeight() : texture->GetTextureHeight();
    const int surfaceW = int(surface->Width()), surfaceH = int(surface->Height());
    // The pixel copy has the texture's surface size, or the image's size when that differs: an image
    // smaller than its surface goes in centred.
    const bool padded = imageW != texture->GetTextureWidth() || imageH != texture->GetTextureHeight();
    const int srcW = padded ? imageW : texture->GetTextureWidth();
    const int srcH = padded ? imageH : texture->GetTextureHeight();
    // A 100 by 60 image in a 128 by 64 surface starts at 14, 2. An image larger than the surface
    // starts at 0 and WriteRows cuts it.
    const int x0 = std::max(0, (surfaceW - srcW) / 2), y0 = std::max(0, (surfaceH - srcH) / 2);
    // WriteRows returns nothing, so a lost surface has to be found here for the caller to learn of
    // it.
    if (surface->IsLost() < 0)
        return 1;
    WriteRows(surface, pixels, srcW, srcH, x0, y0, srcW * 4);
    return 0;
}

int ZRenderD3D7::ReconvertTexture(ZTextureResource* texture)
{
    if (!texture)
        return 1;
    // The surfaces hold A8R8G8B8, which is B, G, R, A in memory.
    return texture->Decode(kPixelBGRA);
}

// Tries the shared atlas first and falls back to a surface of the texture's own. Returns 0 once
// the texture is resident and 1 when it could not be made so.
int ZRenderD3D7::MakeTextureResident(ZTexture* texture)
{
    if (!texture)
        return 1;
    // Already given its own surface (drawn before its turn in the upload queue came): a second
    // surface would leave the first one behind in its slot.
    if (const int id = texture->GetRenderTextureId(); (texture->GetTextureFlags() & kTextureResident) &&
                                                      !texture->GetAtlasPage() && GetTextureSurface(id) &&
                                                      m_textures[size_t(id)].texture == texture)
        return 0;
    // The 1024 limit for the atlas applies only while the kRenderNonPowerOfTwo state is set;
    // otherwise size is no bar to trying.
    const bool atlasOk = !TestStateB(kRenderNonPowerOfTwo) ||
                         (texture->GetTextureWidth() <= 1024 && texture->GetTextureHeight() <= 1024);
    if (atlasOk && !(texture->GetTextureFlags() & kTextureNoAtlas))
    {
        if (texture->GetAtlasPage())
            return 1;
        if (PlaceInAtlas(texture) == 0)
        {
            texture->AddTextureFlags(kTextureResident);
            return 0;
        }
    }
    // No pixels are passed here because CreateTexture writes from the top-left corner, while
    // UploadPixels can centre a smaller image.
    const int id = CreateTexture(texture->GetTextureWidth(), texture->GetTextureHeight(), nullptr,
                                 texture->GetPixelFormat(), false);
    if (id < 0)
        return 1;
    if (UploadPixels(m_textures[size_t(id)].surface, texture) != 0)
    {
        DeleteTexture(id);
        return 1;
    }
    // The slot and the texture are linked only after the upload worked, so the failure path above
    // leaves the texture as it was. AfterUpload comes last, when its pixels have been read.
    m_textures[size_t(id)].texture = texture;
    texture->SetRenderTextureId(id);
    texture->AddTextureFlags(kTextureResident);
    texture->AfterUpload();
    return 0;
}

// Only a hint to the device: a texture that is not resident is skipped, and the result is 0 either
// way.
int ZRenderD3D7::PreloadTexture(ZTexture* texture)
{
    if (!texture || !(texture->GetTextureFlags() & kTextureResident))
        return 0;
    if (ZSoftSurface* surface = GetTextureSurface(texture->GetRenderTextureId()))
        if (m_device)
            m_device->PreLoad(surface);
    return 0;
}

// The setting picks the source: -1 the shown frame, -2 the back buffer, -3 the drawing target, and
// other values a texture slot. On failure the result is null and both sizes are zero.
uint32_t* ZRenderD3D7::GrabScreen(uint32_t& width, uint32_t& height)
{
    width = height = 0;
    const int which = g_renderScreenDumpTexture.GetValue();
    if (which == -1 && !m_shown.empty())
    {
        // The frame as it was finished and shown, whatever the surfaces hold by now: the front
        // may be lost and cleared, or already hold the next frame's first drawing.
        const bool opaque = m_shownOpaque && g_renderOpaqueScreenDump.GetValue();
        auto* pixels = static_cast<uint32_t*>(GetAllocHook()->Alloc(m_shown.size() * 4));
        if (!pixels)
            return nullptr;
        for (size_t i = 0; i < m_shown.size(); ++i)
            pixels[i] = opaque ? (m_shown[i] | 0xFF000000u) : m_shown[i];
        width = m_shownWidth;
        height = m_shownHeight;
        return pixels;
    }
    // With -1 this is reached only while no finished frame has been kept yet, and the front
    // surface is read instead.
    ZSoftSurface* surface = which == -1   ? m_front
                            : which == -2 ? m_back
                            : which == -3 ? m_target
                                          : GetTextureSurface(which);
    if (!surface || (surface->Kind() != PixelKind::ARGB8888 && surface->Kind() != PixelKind::XRGB8888))
        return nullptr;
    // An ARGB surface keeps its alpha as drawn. Only the unused byte of XRGB may be set to FF.
    const bool opaque = surface->Kind() == PixelKind::XRGB8888 && g_renderOpaqueScreenDump.GetValue();
    // The caller gives the pixels back through the allocator, as for every back end.
    auto* pixels =
        static_cast<uint32_t*>(GetAllocHook()->Alloc(size_t(surface->Width()) * surface->Height() * 4));
    if (!pixels)
        return nullptr;
    for (uint32_t y = 0; y < surface->Height(); ++y)
        for (uint32_t x = 0; x < surface->Width(); ++x)
        {
            uint32_t p = surface->ReadPixel(int(x), int(y));
            pixels[size_t(y) * surface->Width() + x] = opaque ? (p | 0xFF000000u) : p;
        }
    width = surface->Width();
    height = surface->Height();
    return pixels;
}

// ---------------------------------------------------------------------------------------------
// Vertex buffers

int ZRenderD3D7::FillBuffer(BufferSlot& slot)
{
    // Copies the slot's bytes into its device buffer, creating that first if there is none. The
    // slot's count and copy must be set beforehand, since the count fixes the size of the buffer.
    if (!m_d3d)
        return 1;
    if (!slot.buffer)
    {
        SSoftVertexBufferDesc desc;
        desc.caps = kVbWriteOnly;
        desc.fvf = kD3D7VertexFvf;
        desc.numVertices = slot.count;
        if (D3D7_CHECK("renderd3d7", m_d3d->CreateVertexBuffer(desc, &slot.buffer, 0)) < 0)
        {
            // A null pointer lets a later call try again and keeps the delete methods from
            // releasing something that was not made.
            slot.buffer = nullptr;
            return 1;
        }
    }
    void* data = nullptr;
    uint32_t size = 0;
    if (D3D7_CHECK("renderd3d7", slot.buffer->Lock(kLockWait | kLockWriteOnly, &data, &size)) < 0)
        return 1;
    // The smaller of the two sizes is used, so neither the buffer nor the copy is overrun.
    std::memcpy(data, slot.copy.data(), std::min<size_t>(size, slot.copy.size()));
    slot.buffer->Unlock();
    return 0;
}

// Returns a slot id, or -1 for no vertices, no free slot or a failed fill.
int ZRenderD3D7::CreateVertexBuffer(const void* vertices, uint32_t count, bool dynamic)
{
    (void)dynamic;
    if (!vertices || count == 0)
        return -1;
    const int id = AllocVertexBufferId();
    if (id < 0)
        return -1;
    BufferSlot& slot = m_vertexBuffers[size_t(id)];
    slot.count = count;
    // Reads count times kD3D7VertexSize bytes, so the caller's vertices must already have the
    // device's layout. Keeping them in the slot lets FillBuffer build the buffer again.
    slot.copy.assign(static_cast<const uint8_t*>(vertices),
                     static_cast<const uint8_t*>(vertices) + size_t(count) * kD3D7VertexSize);
    if (FillBuffer(slot) != 0)
    {
        // The delete copes with a slot that has no buffer and also gives the id back.
        DeleteVertexBuffer(id);
        return -1;
    }
    return id;
}

void ZRenderD3D7::DeleteVertexBuffer(int id)
{
    if (id < 0 || id >= kD3D7VertexSlots)
        return;
    BufferSlot& slot = m_vertexBuffers[size_t(id)];
    if (slot.buffer)
        slot.buffer->Release();
    slot = BufferSlot();
    FreeVertexBufferId(id);
}

// Releases the buffers of the whole primitive even when one part is wrong. The result is 1 if a
// part held an id out of range or one whose slot was empty.
int ZRenderD3D7::ReleasePrimitiveBuffers(ZPrimitive* primitive)
{
    if (!primitive)
        return 0;
    int result = 0;
    for (uint32_t i = 0; i < primitive->GetPartCount(); ++i)
    {
        ZSubPrimitive* part = primitive->GetPart(i);
        const int id = part ? part->GetVertexBufferId() : -1;
        if (id < 0)
            continue;
        // Tested before the release, which empties the slot and would make a good id look bad.
        if (id >= kD3D7VertexSlots ||
            (!m_vertexBuffers[size_t(id)].buffer && m_vertexBuffers[size_t(id)].copy.empty()))
            result = 1;
        // The part forgets its id through the renderer's delete.
        part->ReleaseDeviceBuffer();
    }
    return result;
}

// The pointer leads straight into the device buffer and is valid until UnlockVertexBuffer, which
// also brings the slot's copy up to date. Null means a bad id, no buffer or a failed lock.
void* ZRenderD3D7::LockVertexBuffer(int id)
{
    if (id < 0 || id >= kD3D7VertexSlots || !m_vertexBuffers[size_t(id)].buffer)
        return nullptr;
    void* data = nullptr;
    uint32_t size = 0;
    if (D3D7_CHECK("renderd3d7", m_vertexBuffers[size_t(id)].buffer->Lock(kLockWait, &data, &size)) < 0)
        return nullptr;
    return data;
}

int ZRenderD3D7::UnlockVertexBuffer(int id)
{
    if (id < 0 || id >= kD3D7VertexSlots || !m_vertexBuffers[size_t(id)].buffer)
        return 1;
    BufferSlot& slot = m_vertexBuffers[size_t(id)];
    void* data = nullptr;
    uint32_t size = 0;
    // What was written through the lock becomes the copy a lost device is refilled from.
    if (slot.buffer->IsLocked())
    {
        slot.buffer->Unlock();
        // The caller's lock is closed first, and a second one for reading fetches what was
        // written. The copy never grows, because the size is limited to what it already holds.
        if (slot.buffer->Lock(kLockReadOnly, &data, &size) >= 0)
        {
            std::memcpy(slot.copy.data(), data, std::min<size_t>(size, slot.copy.size()));
            slot.buffer->Unlock();
        }
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Quads and drawing a buffer

int ZRenderD3D7::CreateQuad(float width, float height, float u0, float v0, float u1, float v1)
{
    // Builds a white rectangle centred on the origin: 100 by 100 has its corners at -50 and 50.
    // The vertices run bottom left, top left, bottom right, top right, the strip order
    // DrawQuadBuffer expects.
    const int id = AllocQuadId();
    if (id < 0)
        return -1;
    const float hw = width * 0.5f, hh = height * 0.5f;
    // y grows upwards in the scene while v grows downwards in the image: the top-left texture
    // corner goes to the top-left of the quad, or every picture would stand on its head.
    const SD3D7Vertex vertices[4] = {
        {-hw, -hh, 0, 0, 0, 1, 0xFFFFFFFFu, u0, v1},
        {-hw, hh, 0, 0, 0, 1, 0xFFFFFFFFu, u0, v0},
        {hw, -hh, 0, 0, 0, 1, 0xFFFFFFFFu, u1, v1},
        {hw, hh, 0, 0, 0, 1, 0xFFFFFFFFu, u1, v0},
    };
    static_assert(sizeof(SD3D7Vertex) == kD3D7VertexSize);
    BufferSlot& slot = m_quads[size_t(id)];
    slot.count = 4;
    slot.copy.resize(sizeof vertices);
    // Field by field: the copy is the device's vertex layout, not this struct's.
    uint8_t* out = slot.copy.data();
    for (const SD3D7Vertex& v : vertices)
    {
        // Position and normal fill bytes 0 to 23, the colour starts at 24, u at 28 and v at 32.
        const float floats[6] = {v.x, v.y, v.z, v.nx, v.ny, v.nz};
        std::memcpy(out, floats, sizeof floats);
        std::memcpy(out + 24, &v.diffuse, 4);
        std::memcpy(out + 28, &v.u, 4);
        std::memcpy(out + 32, &v.v, 4);
        out += kD3D7VertexSize;
    }
    if (FillBuffer(slot) != 0)
    {
        DeleteQuad(id);
        return -1;
    }
    return id;
}

void ZRenderD3D7::DeleteQuad(int id)
{
    if (id < 0 || id >= kD3D7QuadSlots)
        return;
    BufferSlot& slot = m_quads[size_t(id)];
    if (slot.buffer)
        slot.buffer->Release();
    slot = BufferSlot();
    FreeQuadId(id);
    // Forgetting the id makes GetDefaultQuad build a new quad instead of handing out a freed slot.
    if (id == m_defaultQuad)
        m_defaultQuad = -1;
}

int ZRenderD3D7::GetDefaultQuad()
{
    // Made on first use. A failed attempt leaves -1, so the next call tries again.
    if (m_defaultQuad < 0)
        m_defaultQuad = CreateQuad(100.0f, 100.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    return m_defaultQuad;
}

// True only for a plain texture whose surface is present, not lost, and ARGB8888. Render targets
// are left out because their contents come from drawing.
bool ZRenderD3D7::KeepsTextureContents(int id) const
{
    if (id < 0 || id >= kD3D7TextureSlots)
        return false;
    const TextureSlot& slot = m_textures[size_t(id)];
    // A surface of 32-bit pixels is locked as it is; another format goes through a converted copy.
    return slot.surface && !slot.renderTarget && !slot.lost && slot.surface->Kind() == PixelKind::ARGB8888 &&
           slot.surface->IsLost() == kOk;
}

// Transforms, textures and states must be set already; this just counts the fill and draws the
// strip of four. Returns 1 for a missing device, id or buffer, or a failed draw.
int ZRenderD3D7::DrawQuadBuffer(int id)
{
    if (!m_device || id < 0 || id >= kD3D7QuadSlots || !m_quads[size_t(id)].buffer)
        return 1;
    CountDeviceFill(m_quads[size_t(id)].buffer, 4, Prim::TriangleStrip);
    return D3D7_CHECK("renderd3d7shaderfixedfunction",
                      m_device->DrawPrimitiveVB(Prim::TriangleStrip, m_quads[size_t(id)].buffer, 0, 4, 0)) < 0
               ? 1
               : 0;
}

// Draws the whole buffer in one call. The buffer does not record its primitive kind, so the caller
// must pass the one its vertices were ordered for.
int ZRenderD3D7::DrawVertexBuffer(int id, Prim kind)
{
    if (!m_device || id < 0 || id >= kD3D7VertexSlots || !m_vertexBuffers[size_t(id)].buffer)
        return 1;
    const BufferSlot& slot = m_vertexBuffers[size_t(id)];
    CountDeviceFill(slot.buffer, slot.count, kind);
    return D3D7_CHECK("renderd3d7shaderfixedfunction",
                      m_device->DrawPrimitiveVB(kind, slot.buffer, 0, slot.count, 0)) < 0
               ? 1
               : 0;
}

// ---------------------------------------------------------------------------------------------
// Text, particles and the frame-rate overlay

ZRenderFont* ZRenderD3D7::CreateTextRenderer()
{
    // The new object passes to the caller. Those kept in m_textRenderer, m_overlay and
    // m_particleRenderer are deleted by DeleteAuxiliary.
    return new ZRenderFont();
}

ZRenderOverlay* ZRenderD3D7::CreateOverlay()
{
    return new ZRenderOverlay();
}

ZRenderParticles* ZRenderD3D7::CreateParticleRenderer()
{
    return new ZRenderParticles();
}

void ZRenderD3D7::DrawTextNode(ZNode* node, ZCamera* camera, const DrawRecord& record)
{
    if (m_textRenderer)
        m_textRenderer->DrawTextNode(static_cast<ZFontText*>(node), camera, record);
}

void ZRenderD3D7::DrawParticleSystem(ZNode* node, ZCamera* camera, const DrawRecord& record)
{
    // Unlike the text case the type is checked, and a node that is no emitter is skipped.
    auto* emitter = ZEntityCast<ZParticleEmitterSystem>(static_cast<ZEntity*>(node));
    if (m_particleRenderer && emitter)
        m_particleRenderer->DrawEmitter(emitter, camera, record);
}

void ZRenderD3D7::DrawOverlay(ZCamera* camera)
{
    if (m_overlay)
        m_overlay->DrawFpsOverlay(camera);
}

void ZRenderD3D7::DeleteParticleRenderer()
{
    delete m_particleRenderer;
    // With the pointer cleared, DrawParticleSystem does nothing and a second delete is harmless.
    m_particleRenderer = nullptr;
}

// May be called more than once, or before the drawers exist, since deleting null does nothing and
// each pointer is cleared afterwards.
void ZRenderD3D7::DeleteAuxiliary()
{
    DeleteParticleRenderer();
    delete m_overlay;
    m_overlay = nullptr;
    delete m_textRenderer;
    m_textRenderer = nullptr;
}
