#pragma once
// Textures. ZTextureResource keeps the decoded pixel copy and its geometry; ZTexture adds the
// renderer-side id, the place in an atlas page, an optional separate alpha texture and the
// scene-file properties. Decoding may run on the resource loader thread; the device upload goes
// through the renderer's upload queue on the main thread.
//
// Threads: while the loader holds a texture (IsWithLoader) it writes the pixels, format and sizes.
// Every getter of those answers "nothing yet" until the manager has taken the texture back (the
// hand-over through its finished list orders the loader's writes before the main thread's reads):
// sizes 0, no pixels, no format, opaque, an identity texture matrix, no alpha. Whoever needs the
// real values waits for OnResourceLoaded. The texture flags are changed on both threads and change
// atomically, so neither side loses the other's bit.
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/core/ZMatrix.h"
#include "engine/core/ZSerializer.h"
#include "engine/render/resources/ZPixelFormat.h"
#include "engine/resource/ZResource.h"
#include "engine/resource/ZResourcePath.h"

class ZTextureAtlas;

// Texture flags word (separate from the resource flags).
enum ETextureFlags : uint16_t
{
    kTextureResident = 0x1,
    kTexturePixels = 0x2,
    kTextureKeepPixels = 0x4,
    kTextureNoAtlas = 0x8,
    kTextureAlphaOnly = 0x10, // keeps only an alpha map and is never uploaded
    kTextureKeepAlpha = 0x20,
    kTextureAlphaMap = 0x40,
    kTextureRenderTarget = 0x80, // the renderer's render-target surface, drawn into by a camera
};

// 1 and 3 load at once; 0 at once only while the resource manager is in immediate mode; 2 not yet.
enum TextureLoadMode : int
{
    kTextureLoadDeferred = 0,
    kTextureLoadNow = 1,
    kTextureLoadLater = 2,
    kTextureLoadNowToo = 3,
};

class ZTextureResource : public ZResourceType<ZTextureResource>, public ZResourceListener
{
    QV_TYPE_RECORD(ZTextureResource, &ZResource::kTypeRecord)

public:
    ZTextureResource();
    ~ZTextureResource() override;

    int LoadData() override;
    int LoadSync() override { return 0; }
    int UnloadData() override;
    int64_t GetMemorySize() const override;
    int GetCost() override;
    int OpenSource() override;
    int CloseSource() override;
    IFile* GetSourceFile() override { return m_path.GetFile(); }
    int PostLoad(bool flag) override;
    void OnResourceLoaded(ZResource* resource) override;

    void SetPath(const char* path);
    const ZResourcePath& GetPath() const { return m_path; }
    // Decodes the file into the pixel copy in `format` through the resource manager's decoders.
    int Decode(int32_t format);
    // Called by a decoder during Decode when it could not judge the file this time: its machinery
    // failed (a decoder process gone, silent or not started, its clock on a starved machine, the
    // game closing). The picture is then not held against its file: it is decoded again when asked
    // for again, by itself while a screen holds it (ZResourceManager's retries) or at its next use.
    void NoteDecoderUnavailable() { m_decoderUnavailable = true; }
    // The manager asks again by itself for such a picture while a screen holds it.
    bool WantsLoadRetry() const override { return m_decoderUnavailable && !m_undecodable; }
    // Before a picture is decoded, once its header has told its size: counts the `width` x `height`
    // pixels of `bytesPerPixel` bytes it will take against the decoded pictures' budget
    // (ZResourceManager::ChargeDecodedBytes) for this texture. Empty when they fit; otherwise why
    // the picture is refused, and nothing is counted. Decode counts what was decoded in any case,
    // so a decoder that does not ask is held to the budget right after its decode. Loader thread.
    std::string ReserveDecodedBytes(int width, int height, int bytesPerPixel);
    // The bytes this texture holds counted against the decoded pictures' budget.
    uint64_t GetDecodedBytes() const { return m_decodedBytes.load(std::memory_order_acquire); }
    // Stores a decoded image (takes the buffer, malloc'd) under the exchange lock.
    void StoreImage(uint8_t* pixels, int32_t format, int imageWidth, int imageHeight, int textureWidth,
                    int textureHeight, bool opaque);

    void SetAlphaTexture(ZTextureResource* alpha);
    ZTextureResource* GetAlphaTexture() const { return m_alphaTexture; }
    // Identity while the loader holds the texture.
    _M44 GetTextureMatrix() const;
    // Alpha at a point measured from the image centre, y upwards; -1 without alpha data (also
    // while the loader holds the texture).
    int GetAlphaAt(float x, float y) const;
    // 0 on success, 1 when the pair is not supported.
    int ConvertPixelFormat(int32_t target);
    // Writes the alpha texture's first byte of each pixel into this texture's alpha byte. 0 done.
    int MergeAlphaTexture(ZTextureResource* alpha);
    // Keeps or frees the pixel copy after the texture became resident.
    void AfterUpload();
    // Replaces the pixel copy with a buffer (malloc'd, owned from now on); null frees it.
    void SetPixels(uint8_t* pixels);

    // True while the resource loader owns the texture: its pixels, format and sizes are being
    // written and must not be read on the main thread until it has been handed back.
    bool IsWithLoader() const { return TestFlags(kResourceQueued); }

    uint16_t GetTextureFlags() const { return m_textureFlags.load(std::memory_order_acquire); }
    void SetTextureFlags(uint16_t flags) { m_textureFlags.store(flags, std::memory_order_release); }
    void AddTextureFlags(uint16_t flags) { m_textureFlags.fetch_or(flags, std::memory_order_acq_rel); }
    void ClearTextureFlags(uint16_t flags)
    {
        m_textureFlags.fetch_and(uint16_t(~flags), std::memory_order_acq_rel);
    }
    // The loader's results, each "nothing yet" while it holds the texture (see above).
    const uint8_t* GetPixels() const { return IsWithLoader() ? nullptr : m_pixels; }
    uint8_t* GetPixels() { return IsWithLoader() ? nullptr : m_pixels; }
    int GetTextureWidth() const { return IsWithLoader() ? 0 : m_textureWidth; }
    int GetTextureHeight() const { return IsWithLoader() ? 0 : m_textureHeight; }
    void SetTextureSize(int width, int height)
    {
        m_textureWidth = width;
        m_textureHeight = height;
    }
    int GetImageWidth() const { return IsWithLoader() ? 0 : m_imageWidth; }
    int GetImageHeight() const { return IsWithLoader() ? 0 : m_imageHeight; }
    int32_t GetPixelFormat() const { return IsWithLoader() ? int32_t(kPixelNone) : m_format; }
    bool IsOpaque() const { return IsWithLoader() || m_opaque != 0; }
    int GetBytesPerPixel() const { return IsWithLoader() ? 0 : m_bytesPerPixel; }
    // Not with the loader, and loaded or given an image before: the sizes are the image's own.
    bool HasImage() const { return !IsWithLoader() && (IsLoaded() || m_imageWidth > 0); }

protected:
    // The resource part back to empty: no pixels, sizes 0, format -1, opaque, no alpha texture.
    void ResetResource();

    // Sets `add` and clears `remove` in one step.
    void ChangeTextureFlags(uint16_t add, uint16_t remove);
    // Gives this texture's decoded bytes back to the budget: its image is gone from both copies.
    void ReleaseDecodedBytes();
    // After a decode: counts the image now held, or, when the budget has no room for it, drops it
    // and names the picture in the log. 0 when kept.
    int AdmitDecodedImage();

    std::atomic<uint16_t> m_textureFlags{0};
    // Counted against the decoded pictures' budget from the decode until the image is unloaded.
    std::atomic<uint64_t> m_decodedBytes{0};
    // Its file was refused by its decoder (or before one, as empty or too large): not decoded again.
    bool m_undecodable = false;
    // Set during Decode by NoteDecoderUnavailable (loader thread only).
    bool m_decoderUnavailable = false;
    uint8_t* m_pixels = nullptr;
    ZTextureResource* m_alphaTexture = nullptr;
    int32_t m_textureWidth = 0;
    int32_t m_textureHeight = 0;
    int32_t m_imageWidth = 0;
    int32_t m_imageHeight = 0;
    int32_t m_format = kPixelNone;
    uint8_t m_opaque = 1;
    int32_t m_bytesPerPixel = 0;
    int32_t m_fileSize = -1;
    bool m_fileSizeKnown = false;
    ZResourcePath m_path;
};

class ZTexture : public ZTextureResource
{
    QV_TYPE_RECORD(ZTexture, &ZTextureResource::kTypeRecord)

public:
    ZTexture();
    ~ZTexture() override;

    static ZTexture* Find(const char* name);
    static ZTexture* FindOrLoad(const char* path, uint16_t flags, int mode);
    // A texture of B, G, R, A pixels (owned from now on) without a file.
    static ZTexture* CreateEmpty(uint8_t* pixels, int width, int height, uint16_t flags);
    // Loads by the load-mode rule.
    static void LoadByMode(ZTexture* texture, int mode);

    int UnloadData() override;
    ZSerializerBase* GetSerializer() const;
    // "path", "flags", "atlastransform", "atlasrect", "noatlas"; true when handled.
    virtual bool SetProperty(uint32_t id, const char* name, const char* value);
    virtual void SaveAttributes(ISaveVisitor* visitor);
    virtual void SaveChildren(ISaveVisitor* visitor);
    virtual void OnLoaded() {}

    // Hands the texture to the renderer's upload queue (at once with `now`).
    int RequestUpload(bool now);
    // After the texture became resident: merges its alpha texture and rewrites the device copy.
    int ApplyAlphaTexture(ZTextureResource* alpha);
    void Reset();

    int32_t GetRenderTextureId() const { return m_renderTextureId; }
    void SetRenderTextureId(int32_t id) { m_renderTextureId = id; }
    const _M44& GetAtlasTransform() const { return m_atlasTransform; }
    void SetAtlasTransform(const _M44& matrix) { m_atlasTransform = matrix; }
    // The packing node's rectangle: left, bottom, right, top (y grows downwards).
    const float* GetAtlasRect() const { return m_atlasRect; }
    void SetAtlasRect(float x0, float y1, float x1, float y0)
    {
        m_atlasRect[0] = x0, m_atlasRect[1] = y1, m_atlasRect[2] = x1, m_atlasRect[3] = y0;
    }
    ZTextureAtlas* GetAtlasPage() const { return m_atlasPage; }
    void SetAtlasPage(ZTextureAtlas* page) { m_atlasPage = page; }

protected:
    int32_t m_renderTextureId = -1;
    _M44 m_atlasTransform;
    float m_atlasRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ZTextureAtlas* m_atlasPage = nullptr;
};
