/*
 * Builds a small scene around either the Direct3D 7 back end on a virtual display or the OpenGL
 * back end in a real window, and turns what it draws into pixels a test can compare. SetUp makes
 * the shader library, the renderer, a root group, a camera and a view; the helpers then hang
 * sprites and meshes under the root and record the textures, materials and parts they make, so
 * that TearDown can give them back. Frame draws the scene and returns its pixels, which the two
 * golden functions hold against reference pictures. The base pointer stands for whichever renderer
 * is in use, while render or gl is set for the one kind and null for the other.
 */
#include "D3D7SceneSupport.h"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
// Defined only in builds with the address sanitizer whose toolchain has the leak checker's header.
// It guards both the disable call in SetUp and the enable call in TearDown, which have to stay
// paired.
#define QV_PAUSE_LEAK_CHECK 1
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "GoldenImage.h"
#include "engine/app/ZEngineSettings.h"
#include "engine/core/ZAllocBase.h"
#include "engine/core/ZNameId.h"
#include "engine/platform/ZPlatformMessage.h"
#include "engine/render/ZRenderFont.h"
#include "engine/resource/ZResourceManager.h"
#include "tests/support/SoftD3D7TestSupport.h"

using namespace soft7;

namespace d3d7test
{
// The shader names are those that tests pass to Material, and "font" is the one the text drawer
// looks for. The codes they name belong to the renderer, so this text can be parsed only once a
// renderer exists.
const char* const kShaderDefinitions = R"(
shaderdef sprite
shadercode sprite_ffp
color 0 base 1,1,1,1
bool 18 texturemodulate true
bool 4 nocull true
end

shaderdef font
shadercode sprite_ffp
color 0 base 1,1,1,1
bool 18 texturemodulate true
end

shaderdef standard
shadercode standard_ffp
color 0 base 1,1,1,1
bool 4 nocull true
bool 15 unlit true
bool 19 vertexcolor true
end
)";

namespace
{
SSoftDriverConfig VirtualMachine()
{
    return softd3d7_test::VirtualMachine({{640, 480, 32, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}});
}
} // namespace

// Appends one vertex of 36 bytes: six floats (the position, then 0, 0, -1), the colour, and u and
// v. Values are written low byte first whatever the host's byte order, so 1.0f (0x3F800000)
// becomes 00 00 80 3F, and the colour 0xFF2040FF becomes FF 40 20 FF.
void PutVertex(std::vector<uint8_t>& out, float x, float y, float z, uint32_t argb, float u, float v)
{
    const float floats[6] = {x, y, z, 0.0f, 0.0f, -1.0f};
    for (float f : floats)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(bits >> (8 * i)));
    }
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(argb >> (8 * i)));
    for (float f : {u, v})
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(bits >> (8 * i)));
    }
}

// A skip or a failed assertion returns from here at once, yet TearDown still runs, so each stage
// must leave the members in a state that TearDown can handle.
void SceneTest::SetUp()
{
    g_renderDesktopResolution.SetValue(true);
    g_renderWidth.SetValue(width);
    g_renderHeight.SetValue(height);
    if (UsesOpenGL())
    {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0))
            GTEST_SKIP() << "no display: SDL_VIDEODRIVER=" << driver;
        if (!plat::HasDisplay() || plat::InitVideo() != 0)
            GTEST_SKIP() << "no display";
        // Set only once video has started, because TearDown uses it to decide whether to shut
        // video down and to resume leak checking. The skips above leave it false.
        video = true;
#ifdef QV_PAUSE_LEAK_CHECK
        // The GL driver keeps blocks of its own for the life of the process once a context exists.
        __lsan_disable();
#endif
        if (window.Create("Quorvane golden", width, height, true, ZPlatformWindow::kOpenGL) != 0)
            GTEST_SKIP() << "no GL window: " << plat::GetVideoError();
    }
    // The library has to exist before the renderer, whose shader codes are entered into it during
    // construction.
    library = new ZShaderLibrary();
    if (UsesOpenGL())
    {
        gl = new ZRenderOpenGL();
        base = gl;
        if (gl->Init(width, height, true, &window) != 0)
            GTEST_SKIP() << "no OpenGL with the required extensions";
    }
    else
    {
        // The codes exist from construction: the definitions can name them before the device
        // starts, so that the text drawer finds its "font" shader when Init makes it.
        render = new ZRenderD3D7(VirtualMachine());
        base = render;
        library->ParseDefinitions(kShaderDefinitions);
        ASSERT_EQ(render->Init(width, height, true, nullptr), 0);
    }
    if (gl)
    {
        library->ParseDefinitions(kShaderDefinitions);
        // The text drawer takes its material from the "font" shader, defined only now.
        if (ZRenderFont* text = gl->GetTextRenderer())
            text->Init();
    }
    ASSERT_NE(library->FindShader("sprite"), nullptr);
    if (render)
    {
        // Shows that the definition was bound to the code of this very renderer, not to one left
        // by an earlier back end.
        ASSERT_EQ(library->FindShader("sprite")->GetCode(),
                  static_cast<ZShaderCodeBase*>(render->GetSpriteCode()));
    }
    // TestMesh is a node type of the tests, so the renderer has to be told how to draw it: the
    // first function gives the number of parts, the second hands out part i with its material. The
    // registration is not tied to one renderer, so TearDown removes it.
    ZRenderBase::RegisterDrawClass({&TestMesh::kTypeRecord, EDrawKind::GeomObject,
                                    [](ZNode* node)
                                    { return uint32_t(static_cast<TestMesh*>(node)->parts.size()); },
                                    [](ZNode* node, uint32_t i)
                                    {
                                        ZSubPrimitive* part = static_cast<TestMesh*>(node)->parts[i];
                                        return SDrawPart{part, part->GetMaterial(), 1};
                                    },
                                    nullptr});
    root = new ZGroup();
    camera = ZCamera::Create("camera", root, false, true);
    view = ZView::Create(V4{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f);
    ASSERT_NE(view, nullptr);
    view->AddCamera(camera);
}

void SceneTest::TearDown()
{
    // Things go before what they refer to: nodes first, then the parts, the materials that parts
    // and sprites use, and last the textures that materials use.
    delete camera;
    delete root;
    camera = nullptr;
    root = nullptr;
    for (ZSubPrimitive* part : parts)
        delete part;
    for (ZMaterial* material : materials)
        material->ReturnToPool();
    for (ZTexture* texture : textures)
        delete texture;
    ZRenderBase::UnregisterDrawClass(&TestMesh::kTypeRecord);
    // What the renderer's drawers left in the resource manager (the built-in font and its page)
    // goes with the manager, in the order the engine keeps at shutdown: drawers, resources,
    // renderer. A later test in this process then finds no texture that points into a page gone
    // with this renderer.
    if (render)
    {
        render->PrepareRelease();
        ZResourceManager::DestroyInstance();
        delete base;
    }
    else
    {
        // A setup that was skipped before any renderer existed also comes this way; base is then
        // null and the delete does nothing.
        delete base;
        ZResourceManager::DestroyInstance();
    }
    base = nullptr, render = nullptr, gl = nullptr;
    // The library owns the renderer's shader codes, so it must outlive the renderer deleted above.
    delete library;
    library = nullptr;
    window.Destroy();
    if (video)
    {
        // Messages still queued from this window would otherwise reach the next test that reads
        // the queue.
        plat::ClearMessages();
        plat::ShutdownVideo();
#ifdef QV_PAUSE_LEAK_CHECK
        __lsan_enable();
#endif
    }
    video = false;
    g_renderWidth.Reset(false);
    g_renderHeight.Reset(false);
}

// Calls argb for each pixel, row by row from the top, and makes the texture resident at once, so a
// test can look at its atlas page or surface before drawing. The pixel block is handed to the
// texture and not freed here.
ZTexture* SceneTest::Texture(int w, int h, const std::function<uint32_t(int, int)>& argb, bool atlas,
                             uint16_t flags)
{
    auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 4));
    bool opaque = true;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const uint32_t c = argb(x, y);
            uint8_t* p = pixels + (size_t(y) * size_t(w) + size_t(x)) * 4;
            // The bytes are stored in B, G, R, A order: 0xFFE04030 becomes 30 40 E0 FF.
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16), p[3] = uint8_t(c >> 24);
            // One pixel with an alpha below 255 is enough to make the whole image count as not
            // opaque.
            opaque &= (c >> 24) == 0xFF;
        }
    auto* texture = new ZTexture();
    texture->StoreImage(pixels, kPixelBGRA, w, h, w, h, opaque);
    // Textures stay off the atlas unless the caller asks for it, so that a test meets page
    // transforms only on purpose.
    texture->AddTextureFlags(uint16_t(flags | kTexturePixels | (atlas ? 0 : kTextureNoAtlas)));
    textures.push_back(texture);
    EXPECT_EQ(base->MakeTextureResident(texture), 0);
    return texture;
}

// Makes a new material on each call, so a test can change the colour or filter of one without
// touching another of the same shader. TearDown returns them to their pool instead of deleting
// them.
ZMaterial* SceneTest::Material(const char* shader, ZTexture* texture)
{
    ZMaterial* material = ZMaterial::CreateForShader(shader, library->FindShader(shader));
    materials.push_back(material);
    if (texture)
        material->SetTexture(0, texture, false);
    return material;
}

void SceneTest::Property(ZMaterial* material, const char* key, const char* value)
{
    material->SetProperty(ZNameId(key).Value(), key, value);
}

// The position is the sprite's centre, measured from the middle of the picture. With x = 200 and w
// = 160 on a frame 640 wide, the middle is at 320 + 200 = 520 and the sprite covers columns 440 to
// 599.
ZSprite* SceneTest::Sprite(ZMaterial* material, float x, float y, float z, float w, float h)
{
    ZSprite* sprite = ZSprite::Create(w, h, PIVOT_CENTER, material);
    sprite->SetFlags(kNode2D);
    sprite->SetPositionXYZ(x, y, z);
    root->AddChild(sprite);
    return sprite;
}

// ZSubPrimitive::Create gets a pointer without a size, so the caller must supply enough vertices
// for the count: a fan of 6 triangles needs 8. The part is listed both in the mesh, for drawing,
// and in the fixture, which deletes it.
TestMesh* SceneTest::Mesh(ZMaterial* material, uint32_t kind, uint32_t primitives,
                          const std::vector<uint8_t>& vertices, uint32_t order)
{
    ZSubPrimitive* part = ZSubPrimitive::Create(primitives, vertices.data(), kind);
    part->SetMaterial(material);
    parts.push_back(part);
    auto* mesh = new TestMesh();
    mesh->parts.push_back(part);
    mesh->order = order;
    mesh->SetFlags(kNode2D);
    root->AddChild(mesh);
    return mesh;
}

// Uploads are flushed before drawing, so textures made since the last frame are in place. The
// result is one 32-bit value per pixel, row after row; if the OpenGL grab fails, it stays all
// zero.
std::vector<uint32_t> SceneTest::Frame()
{
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    if (gl)
    {
        // The frame short of the swap: the back buffer keeps the picture.
        gl->FlushUploadQueue();
        gl->RenderViews();
        uint32_t w = 0, h = 0;
        uint32_t* grabbed = gl->GrabScreen(w, h);
        EXPECT_TRUE(grabbed && w == uint32_t(width) && h == uint32_t(height));
        // The expectation above only records a failure and goes on, so the copy needs its own
        // check against a null or wrongly sized picture.
        if (grabbed && w == uint32_t(width) && h == uint32_t(height))
            std::memcpy(pixels.data(), grabbed, pixels.size() * 4);
        // The grabbed block is released through the engine's allocation hook, not with free or
        // delete.
        GetAllocHook()->Free(grabbed);
        return pixels;
    }
    render->FlushUploadQueue();
    // RenderFrame gives 1 while the display is lost, so a test has to regain the display before it
    // calls this.
    EXPECT_EQ(render->RenderFrame(), 0);
    ZSoftSurface* target = render->GetDefaultRenderTarget();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * size_t(width) + size_t(x)] = target->ReadPixel(x, y);
    return pixels;
}

// Passes if no more than the given share of pixels differ by more than the tolerance. With a share
// of 0.02 at 640 by 480, 6144 pixels may differ. This function never writes a reference, even when
// references are being updated.
void SceneTest::ExpectNearGolden(const std::string& name, const std::vector<uint32_t>& frame, int tolerance,
                                 double share, const Skip& skip)
{
    golden::Image image = golden::FromArgb(frame.data(), width, height);
    const std::string path = golden::Folder() + "/" + name + ".png";
    golden::Image reference;
    ASSERT_TRUE(golden::ReadPng(path, reference)) << "no reference " << path;
    // Packs both sizes into one number, 6400480 for 640 by 480. A mismatch returns here, before
    // the loops index both pictures with the same offsets.
    ASSERT_EQ(reference.width * 10000 + reference.height, width * 10000 + height);
    // The skipped rectangle is overwritten with the reference's own pixels, so it counts as equal.
    // It is clipped to the picture first; right and bottom are exclusive.
    for (int y = std::max(skip.top, 0); y < std::min(skip.bottom, height); ++y)
        for (int x = std::max(skip.left, 0); x < std::min(skip.right, width); ++x)
            for (int c = 0; c < 3; ++c)
                image.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] =
                    reference.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)];
    const golden::Difference difference = golden::Compare(image, reference, tolerance);
    const int allowed = int(share * double(width) * double(height));
    EXPECT_LE(difference.count, allowed)
        << name << ": first pixel off by more than " << tolerance << " at " << difference.first;
    if (difference.count > allowed)
        golden::WritePng(std::string(QV_BINARY_DIR) + "/" + name + ".gl.png", image);
}

// Allows no difference at all. When references are being updated, it writes the frame as the new
// reference and returns without comparing; otherwise a differing frame is saved in the build
// folder for inspection.
void SceneTest::ExpectGolden(const std::string& name, const std::vector<uint32_t>& frame)
{
    const golden::Image image = golden::FromArgb(frame.data(), width, height);
    const std::string path = golden::Folder() + "/" + name + ".png";
    if (golden::Updating())
    {
        std::filesystem::create_directories(golden::Folder());
        ASSERT_TRUE(golden::WritePng(path, image)) << path;
        return;
    }
    golden::Image reference;
    ASSERT_TRUE(golden::ReadPng(path, reference))
        << "no reference " << path << " (QV_UPDATE_GOLDEN=1 writes it)";
    const golden::Difference difference = golden::Compare(image, reference, 0);
    EXPECT_EQ(difference.count, 0) << name << ": first differing pixel at " << difference.first;
    if (difference.count != 0)
        golden::WritePng(std::string(QV_BINARY_DIR) + "/" + name + ".actual.png", image);
}
} // namespace d3d7test
