/*
 * Stands in for a device by writing a line of text for most operations and keeping texture and
 * vertex data in ordinary memory. States and shader codes made by the renderer write to the same
 * log as the renderer itself, so a test can check the order of calls across all of them. Public
 * switches make compiling, texture creation or residency fail, and must be set before the call
 * they are to affect. Time moves only when a test sets it or an upload adds its cost.
 */
#pragma once
// Test double of a back end: no device, only a log of the device operations the renderer base
// asks for, textures kept as plain buffers, and a clock the test drives.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/render/ZRenderBase.h"
#include "engine/render/ZView.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZPrimitive.h"
#include "engine/render/resources/ZShaderLibrary.h"
#include "engine/render/resources/ZTexture.h"

namespace test
{
// One log for the whole test program, not one per renderer. Nothing here empties it, so lines from
// an earlier renderer stay until a test clears them.
inline std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

// Every sprite the shader code drew, in order, for tests that tell nodes of the same name apart.
inline std::vector<const ZNode*>& DrawnNodes()
{
    static std::vector<const ZNode*> nodes;
    return nodes;
}

class RecordingState final : public ZRenderState
{
public:
    // Logs even when the previous state is this same one, so a repeated apply shows as a second
    // line; any skipping of repeats has to happen in the caller.
    ZRenderState* Apply(ZRenderState* previous) override
    {
        (void)previous;
        Log().push_back("apply-state " + std::to_string(GetId()));
        return this;
    }
    void Reset() override { Log().push_back("reset-state"); }
    void SetFogEnabled(bool) override {}
    // The state is made with new in CreateRenderState and ends itself here; it must not be touched
    // afterwards.
    void Destroy() override { delete this; }
};

// Shader code that logs every draw with the node's name.
class RecordingCode : public ZShaderCodeBase
{
public:
    explicit RecordingCode(const char* name) : ZShaderCodeBase(name) {}
    int Compile(const char* text, size_t length) override
    {
        // The text is kept before the result is chosen, so a test can read it even after a failed
        // compile.
        compiled.assign(text, length);
        return failCompile ? 1 : 0;
    }
    int Draw(ZCamera*, const DrawRecord& record) override
    {
        // A record without a node and a node without a name both log "draw ?"; DrawnNodes tells
        // them apart, holding a null pointer for the first.
        const char* name = record.node ? record.node->GetName() : nullptr;
        Log().push_back(std::string("draw ") + (name ? name : "?"));
        DrawnNodes().push_back(record.node);
        return 0;
    }
    void MaterialChanged(ZMaterial*) override { ++changes; }
    std::string compiled;
    bool failCompile = false;
    int changes = 0;
};

class RecordingRender : public ZRenderBase
{
public:
    RecordingRender() { m_stateB = kRenderCompilesShaderCode; }
    ~RecordingRender() override
    {
        for (auto& texture : textures)
            std::free(texture.second.pixels);
    }

    // The pixels come from calloc and belong to the entry in textures: DeleteTexture or the
    // destructor frees them, and copying the struct copies only the pointer.
    struct DeviceTexture
    {
        int width = 0;
        int height = 0;
        uint8_t* pixels = nullptr;
    };

    // Replaces all the bits, including the kRenderCompilesShaderCode set by the constructor; pass
    // it again to keep it.
    void SetStateBits(uint16_t b) { m_stateB = b; }
    void SetTicks(uint32_t value) { ticks = value; }
    // Frames the engine believes drawn (focus changes count only after the first).
    void SetFrameCount(uint32_t frames) { m_frameCount = frames; }

    ZRenderState* CreateRenderState() override { return new RecordingState(); }
    ZShaderCodeBase* CreateShaderCode(const char* name) override
    {
        Log().push_back(std::string("create-code ") + name);
        return new RecordingCode(name);
    }
    // Always stores four bytes a pixel, whatever format is asked for: 16 x 8 takes 512 bytes.
    // Without source pixels the buffer stays zeroed. A failure set by the test returns before an
    // id is taken, so none is used up.
    int CreateTexture(int width, int height, const uint8_t* pixels, int, bool) override
    {
        if (failTextures)
            return -1;
        const int id = AllocTextureId();
        if (id < 0)
            return -1;
        DeviceTexture& texture = textures[id];
        texture.width = width;
        texture.height = height;
        texture.pixels = static_cast<uint8_t*>(std::calloc(size_t(width) * size_t(height) * 4, 1));
        if (pixels)
            std::memcpy(texture.pixels, pixels, size_t(width) * size_t(height) * 4);
        return id;
    }
    void DeleteTexture(int id) override
    {
        // An unknown id is left alone, so an id is handed back only if it had an entry.
        auto at = textures.find(id);
        if (at == textures.end())
            return;
        std::free(at->second.pixels);
        textures.erase(at);
        FreeTextureId(id);
    }
    int LockTexture(int id, int& pitch, uint8_t*& bits) override
    {
        auto at = textures.find(id);
        if (id < 0 || at == textures.end())
            return 1;
        // The pitch is in bytes, 64 for a texture 16 wide. The caller gets the stored buffer
        // itself, so its writes last without any work in UnlockTexture.
        pitch = at->second.width * 4;
        bits = at->second.pixels;
        return 0;
    }
    int UnlockTexture(int id) override { return textures.count(id) ? 0 : 1; }
    bool FreesPixelsOnUnload() const override { return true; }
    // Decodes in RGBA, as a device taking R, G, B, A bytes would.
    int ReconvertTexture(ZTextureResource* texture) override
    {
        if (!texture)
            return 1;
        return texture->Decode(kPixelRGBA);
    }
    // Small textures go to an atlas page, the others get a device texture of their own.
    int MakeTextureResident(ZTexture* texture) override
    {
        // Logged before the refusal, so a refused texture still leaves its line, though it costs
        // no ticks.
        Log().push_back(std::string("resident ") + texture->GetName());
        if (refuseResident)
            return 1;
        // Each upload takes the time the test set.
        ticks += ticksPerUpload;
        // When the atlas does not take the texture, control falls through to a device texture of
        // its own.
        if (useAtlas && !(texture->GetTextureFlags() & kTextureNoAtlas) && PlaceInAtlas(texture) == 0)
        {
            texture->AddTextureFlags(kTextureResident);
            return 0;
        }
        // No pixels are passed, so the buffer starts zeroed. If creation fails, the texture does
        // not get the resident flag here.
        const int id =
            CreateTexture(texture->GetTextureWidth(), texture->GetTextureHeight(), nullptr, 3, false);
        if (id < 0)
            return 1;
        texture->SetRenderTextureId(id);
        texture->AddTextureFlags(kTextureResident);
        texture->AfterUpload();
        return 0;
    }
    void SetViewport(ZView* view) override
    {
        // The left edge in hundredths, cut to a whole number: 0.25 logs "viewport 25".
        Log().push_back("viewport " + std::to_string(int(view->GetX() * 100)));
    }
    void Clear(ZView*, bool color, bool depth, bool stencil) override
    {
        // One letter for each buffer cleared: colour and depth without stencil log "clear cd".
        Log().push_back(std::string("clear ") + (color ? "c" : "") + (depth ? "d" : "") +
                        (stencil ? "s" : ""));
    }
    void SetupCamera(ZCamera* camera) override
    {
        Log().push_back(std::string("camera ") + camera->GetName());
    }
    void SetRenderStateFlag(uint32_t state, bool on) override
    {
        Log().push_back("flag " + std::to_string(state) + (on ? " on" : " off"));
    }
    void DrawTextNode(ZNode* node, ZCamera*, const DrawRecord&) override
    {
        Log().push_back(std::string("text ") + (node->GetName() ? node->GetName() : "?"));
    }
    void DrawParticleSystem(ZNode* node, ZCamera*, const DrawRecord&) override
    {
        Log().push_back(std::string("particles ") + (node->GetName() ? node->GetName() : "?"));
    }
    int SetRenderTarget(int id) override
    {
        Log().push_back("target " + std::to_string(id));
        return 0;
    }

    std::map<int, DeviceTexture> textures;
    uint32_t ticks = 0;
    uint32_t ticksPerUpload = 0;
    bool useAtlas = false;
    bool refuseResident = false;
    bool failTextures = false;

protected:
    // With ticksPerUpload at 5, three uploads that are not refused move this clock on by 15, which
    // lets a test exercise time limits without waiting.
    uint32_t GetTicks() const override { return ticks; }
};

// A back end whose vertex buffers are plain copies.
class VertexRender : public RecordingRender
{
public:
    int CreateVertexBuffer(const void* vertices, uint32_t count, bool) override
    {
        const int id = AllocVertexBufferId();
        if (id < 0)
            return -1;
        // Copies count * kVertexSize bytes, so the source must hold that many and may be changed
        // afterwards without touching the buffer.
        const auto* bytes = static_cast<const uint8_t*>(vertices);
        buffers[id].assign(bytes, bytes + size_t(count) * kVertexSize);
        return id;
    }
    void DeleteVertexBuffer(int id) override
    {
        buffers.erase(id);
        FreeVertexBufferId(id);
    }
    void* LockVertexBuffer(int id) override
    {
        auto at = buffers.find(id);
        // Points into the stored copy and stays good while other buffers come and go, until this
        // one is deleted; an unknown id gives null.
        return at == buffers.end() ? nullptr : at->second.data();
    }
    std::map<int, std::vector<uint8_t>> buffers;
};
} // namespace test
