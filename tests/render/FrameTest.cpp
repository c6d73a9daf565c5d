/*
 * Checks the order and content of a frame on the processor side alone: a recording renderer and a
 * recording shader code write what they are asked to do as text lines in one shared log. The
 * fixture builds a small scene of stub nodes under one camera in one view, and a test adds nodes,
 * runs a render pass and compares the log. Because most comparisons cover the whole log, an extra
 * clear, flag change or draw fails a test just as a missing one does. The later tests look at the
 * view matrix, record matrices and camera sorting directly instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/scene/ZCamera.h"
#include "tests/support/RecordingRender.h"

using test::RecordingCode;
using test::RecordingRender;

namespace
{
// Drawable test nodes; each draws at the list place its key gives it.
class KeyedNode : public ZGeom
{
public:
    // Ignores the camera and the world matrix, so position never affects the sorting and a test
    // sets the place in the draw list through order alone.
    bool GetDrawKey(const ZCamera&, const _M44&, uint32_t& key) override
    {
        key = order;
        return true;
    }
    uint32_t order = 0;
};

class TestGeomObject : public KeyedNode
{
    // The parent record is ZGeom's, since KeyedNode is only a C++ base and has no type record of
    // its own.
    QV_TYPE_RECORD(TestGeomObject, &ZGeom::kTypeRecord)
public:
    std::vector<SDrawPart> parts;
};

class TestSprite : public KeyedNode
{
    QV_TYPE_RECORD(TestSprite, &ZGeom::kTypeRecord)
public:
    ZMaterial* material = nullptr;
};

class TestText : public KeyedNode
{
    QV_TYPE_RECORD(TestText, &ZGeom::kTypeRecord)
};

class TestParticles : public KeyedNode
{
    QV_TYPE_RECORD(TestParticles, &ZGeom::kTypeRecord)
};

class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each entry tells the renderer how to read a stub node: geometry gives a part count and a
        // getter by index, a sprite gives its material, text and particles give neither. The
        // static_casts rely on the callbacks getting only nodes of the registered type.
        ZRenderBase::RegisterDrawClass(
            {&TestGeomObject::kTypeRecord, EDrawKind::GeomObject,
             [](ZNode* node) { return uint32_t(static_cast<TestGeomObject*>(node)->parts.size()); },
             [](ZNode* node, uint32_t i) { return static_cast<TestGeomObject*>(node)->parts[i]; }, nullptr});
        ZRenderBase::RegisterDrawClass({&TestSprite::kTypeRecord, EDrawKind::Sprite, nullptr, nullptr,
                                        [](ZNode* node)
                                        { return static_cast<TestSprite*>(node)->material; }});
        ZRenderBase::RegisterDrawClass({&TestText::kTypeRecord, EDrawKind::Text, nullptr, nullptr, nullptr});
        ZRenderBase::RegisterDrawClass(
            {&TestParticles::kTypeRecord, EDrawKind::Particles, nullptr, nullptr, nullptr});
        render.Init(800, 600, true, nullptr);
        // Every material made by Material() shares this shader, so all their draws end up in the
        // one recording code.
        shader.SetCode(&code);
        root = new ZGroup();
        camera = ZCamera::Create("cam", root, false, true);
        view = ZView::Create(V4{0.0f, 0.0f, 1.0f, 1.0f}, 1.0f);
        view->AddCamera(camera);
        // The log is shared between tests and set-up may write to it, so it is emptied last; a
        // test then sees only its own calls.
        test::Log().clear();
    }
    void TearDown() override
    {
        for (ZMaterial* material : materials)
            material->ReturnToPool();
        for (ZTexture* texture : textures)
            delete texture;
        delete camera;
        delete root;
        // The registrations are static and outlive the fixture, so each one made in SetUp has to
        // be taken back before the next test registers again.
        for (const ZTypeRecord* type : {&TestGeomObject::kTypeRecord, &TestSprite::kTypeRecord,
                                        &TestText::kTypeRecord, &TestParticles::kTypeRecord})
            ZRenderBase::UnregisterDrawClass(type);
    }

    ZMaterial* Material(float opacity, ZTextureResource* texture = nullptr)
    {
        ZMaterial* material = ZMaterial::Allocate();
        materials.push_back(material);
        material->SetShader(&shader);
        material->SetOpacity(opacity);
        material->SetTexture(0, texture, false);
        return material;
    }
    // The name matters as much as the node: it is what the log lines show, so it should be unique
    // within a test. With flat set the node gets kNode2D, which moves it to the flat bucket.
    template <class T> T* Add(const char* name, uint32_t order, bool flat = false)
    {
        T* node = new T();
        node->SetName(name);
        node->order = order;
        if (flat)
            node->SetFlags(kNode2D);
        root->AddChild(node);
        return node;
    }
    // Makes a node with exactly one part, so it gives one draw line. The state word can move the
    // part to another bucket whatever its material says.
    TestGeomObject* Geometry(const char* name, uint32_t order, ZMaterial* material, bool flat = false,
                             uint16_t stateWord = 1)
    {
        TestGeomObject* node = Add<TestGeomObject>(name, order, flat);
        node->parts.push_back(SDrawPart{nullptr, material, stateWord});
        return node;
    }
    TestSprite* Sprite(const char* name, uint32_t order, ZMaterial* material, bool flat = false)
    {
        TestSprite* node = Add<TestSprite>(name, order, flat);
        node->material = material;
        return node;
    }

    RecordingRender render;
    ZShaderBase shader{"s"};
    RecordingCode code{"c"};
    ZGroup* root = nullptr;
    ZCamera* camera = nullptr;
    ZView* view = nullptr;
    std::vector<ZMaterial*> materials;
    std::vector<ZTexture*> textures;
};
} // namespace

TEST_F(FrameTest, BucketsDrawOpaqueForwardThenBlendedAndFlatBackwards)
{
    auto* translucent = new ZTexture();
    textures.push_back(translucent);
    // 2 x 2 pixels of four bytes make the 16 bytes, all zero.
    translucent->StoreImage(static_cast<uint8_t*>(std::calloc(16, 1)), kPixelRGBA, 2, 2, 2, 2, false);
    Geometry("o1", 1, Material(1.0f));
    Sprite("b1", 2, Material(0.5f));
    Geometry("o2", 3, Material(1.0f));
    // Opacity is 1 here, so only the texture can put b2 among the blended draws.
    Geometry("b2", 4, Material(1.0f, translucent));
    Sprite("hidden", 5, Material(0.0f));
    Sprite("f1", 6, Material(1.0f), true);
    Add<TestText>("t1", 7, true);
    Geometry("f2", 8, Material(1.0f), true);
    Add<TestParticles>("p1", 9);
    // Neither opacity nor a texture makes b3 blended; only the state word differs from that of o2.
    Geometry("b3", 10, Material(1.0f), false, 0x8);

    render.RenderViews();
    // Opaque keys rise (1, 3), then blended keys fall (10, 4, 2), so later list places are drawn
    // first. The flat nodes also run backwards (8, 7, 6) between the two flag lines, with text
    // sorted among the others. The particles come after the flag goes off although p1 is not flat,
    // and the sprite with opacity 0 leaves no line.
    EXPECT_EQ(test::Log(), (std::vector<std::string>{"viewport 0", "clear cds", "clear ds", "camera cam",
                                                     "draw o1", "draw o2", "draw b3", "draw b2", "draw b1",
                                                     "flag 1 off", "particles p1", "draw f2", "text t1",
                                                     "draw f1", "flag 1 on", "target -1"}));
}

// A sprite whose picture is still on its way has nothing to sample: drawn, it would be a plain white
// quad. It stays out of the frame until the loader has the picture, then draws where it belongs;
// a sprite without a picture (a plain coloured quad) draws all along. The renderer tells how many
// sprites each frame left out, so a whole game's pictures can be checked for gaps.
TEST_F(FrameTest, ASpriteDrawsOnlyOnceItsPictureHasLoaded)
{
    auto* picture = new ZTexture();
    textures.push_back(picture);
    picture->StoreImage(static_cast<uint8_t*>(std::calloc(16, 1)), kPixelRGBA, 2, 2, 2, 2, false);
    // Storing pixels does not by itself make a texture loaded; the test depends on that gap.
    ASSERT_FALSE(picture->IsLoaded());
    Sprite("plain", 1, Material(1.0f), true);
    Sprite("pictured", 2, Material(1.0f, picture), true);
    Sprite("loose", 3, Material(1.0f, picture));

    render.RenderViews();
    EXPECT_EQ(test::Log(), (std::vector<std::string>{"viewport 0", "clear cds", "clear ds", "camera cam",
                                                     "flag 1 off", "draw plain", "flag 1 on", "target -1"}));
    // Counts "pictured" and "loose", one flat and one not; "plain" has no texture and so lacks
    // nothing.
    EXPECT_EQ(render.GetSpritesLackingPicture(), 2u);

    picture->SetFlags(kResourceLoaded); // what the loader sets when the picture is in
    test::Log().clear();
    // The qualified name bypasses virtual dispatch, so the base class's own frame code runs even
    // if the recording renderer overrides it.
    render.ZRenderBase::RenderFrame(); // a new frame begins its count afresh
    render.RenderViews();
    EXPECT_EQ(test::Log(), (std::vector<std::string>{"viewport 0", "clear cds", "clear ds", "camera cam",
                                                     "draw loose", "flag 1 off", "draw pictured",
                                                     "draw plain", "flag 1 on", "target -1"}));
    EXPECT_EQ(render.GetSpritesLackingPicture(), 0u);
}

TEST_F(FrameTest, AnEmptyFlatBucketLeavesTheStateFlagAlone)
{
    Geometry("o1", 1, Material(1.0f));
    render.RenderViews();
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    for (const std::string& line : test::Log())
        EXPECT_EQ(line.rfind("flag", 0), std::string::npos) << line;
}

TEST_F(FrameTest, CamerasDrawingToATargetAreLeftToTheTargetPass)
{
    Geometry("o1", 1, Material(1.0f));
    camera->SetRenderTarget(3);
    render.RenderViews();
    // "clear cds" belongs to the view and stays, while "clear ds" comes with a drawn camera and is
    // gone along with it.
    EXPECT_EQ(test::Log(), (std::vector<std::string>{"viewport 0", "clear cds", "target -1"}))
        << "the view is still cleared";

    test::Log().clear();
    render.RenderTargetViews();
    // The target is bound before the viewport and the clear, so both apply to target 3, and the
    // pass ends by going back to target -1.
    EXPECT_EQ(test::Log(), (std::vector<std::string>{"target 3", "viewport 0", "clear cds", "camera cam",
                                                     "draw o1", "target -1"}));
}

TEST_F(FrameTest, InactiveCamerasDrawNothing)
{
    Geometry("o1", 1, Material(1.0f));
    camera->SetActive(false);
    render.RenderViews();
    EXPECT_EQ(test::Log(), (std::vector<std::string>{"viewport 0", "clear cds", "target -1"}));
}

TEST_F(FrameTest, ViewMatrixIsSentOnlyWhenItChanges)
{
    // Overrides SetViewMatrix just to count the calls that get past the check in SendViewMatrix.
    struct Render : RecordingRender
    {
        void SetViewMatrix(const _M44&) override { ++views; }
        int views = 0;
    } counting;
    counting.SendViewMatrix(camera);
    counting.SendViewMatrix(camera);
    EXPECT_EQ(counting.views, 1);
    // Moving the camera changes its view matrix, so the next send must go through; the count rises
    // from 1 to 2.
    camera->SetPositionXYZ(10.0f, 0.0f, 0.0f);
    counting.SendViewMatrix(camera);
    EXPECT_EQ(counting.views, 2);
}

TEST_F(FrameTest, RecordMatrixOfAFlatNodeHasNoDepth)
{
    TestGeomObject* node = Geometry("f", 1, Material(1.0f), true);
    DrawRecord record;
    record.node = node;
    // Row 3 holds the translation, so this is a depth of 40. The flat node gets 0 in its place,
    // and the same record gives 40 again once the flag is cleared.
    record.world.m[3][2] = 40.0f;
    EXPECT_EQ(render.GetRecordWorldMatrix(record).m[3][2], 0.0f);
    node->ClearFlags(kNode2D);
    EXPECT_EQ(render.GetRecordWorldMatrix(record).m[3][2], 40.0f);
}

TEST_F(FrameTest, ViewsSortTheirCamerasByPriority)
{
    ZCamera* a = ZCamera::Create("a", root, false, true);
    ZCamera* b = ZCamera::Create("b", root, false, true);
    a->SetPriority(20.0f);
    b->SetPriority(40.0f);
    camera->SetPriority(0.0f);
    // The fixture's camera is taken out and added again last, so the order of adding is 20, 40, 0.
    // Only sorting by rising priority can put it first.
    view->RemoveCamera(camera);
    view->AddCamera(a);
    view->AddCamera(b);
    view->AddCamera(camera);
    ASSERT_EQ(view->GetCameras().size(), 3u);
    EXPECT_EQ(view->GetCameras()[0], camera);
    EXPECT_EQ(view->GetCameras()[1], a);
    EXPECT_EQ(view->GetCameras()[2], b);
    EXPECT_TRUE(a->GetOptions() & kCameraInView);
    // Deleted while still in the view on purpose: the camera itself has to leave the list, or the
    // view would keep a dangling pointer.
    delete a;
    EXPECT_EQ(view->GetCameras().size(), 2u) << "a camera leaves its view when it goes";
    delete b;
}
