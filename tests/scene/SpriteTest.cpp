// Sprites: pivot placement, containment and bounds, the camera's draw list, alpha hit tests,
// shared and owned materials, sizing from the texture, properties, and children alpha.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/app/ZEngineSettings.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZPixelFormat.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZCamera.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZSprite.h"
#include "tests/support/RenderDoubles.h"
#include "tests/support/SceneTestSupport.h"

namespace
{

using namespace doubles;

// The renderer double is a member, so it outlives TearDown, and sprites destroyed with the tree
// can still give their material references back.
class SpriteTest : public SceneTest
{
protected:
    Renderer render;
};

// Sets a property in its text form and tells whether the node accepted the key.
bool Set(ZNode* node, const char* key, const char* value)
{
    return node->SetProperty(ZNameId(key), key, value);
}

TEST_F(SpriteTest, PivotCodesPlaceTheRectangle)
{
    // 100 x 50: where the centre lies relative to the origin, and a point just inside each far
    // corner and one just outside the near edge.
    struct Case
    {
        uint32_t pivot;
        V2 centre;
    };
    // Y points up, so a top-left pivot puts the centre half a width to the right and half a height
    // down: (50, -25). The last entry is a code outside the named ones and behaves like the
    // centre.
    const Case cases[] = {
        {PIVOT_CENTER, {0, 0}},         {PIVOT_TOPLEFT, {50, -25}},
        {PIVOT_TOPRIGHT, {-50, -25}},   {PIVOT_BOTTOMLEFT, {50, 25}},
        {PIVOT_BOTTOMRIGHT, {-50, 25}}, {PIVOT_MIDDLELEFT, {50, 0}},
        {PIVOT_MIDDLERIGHT, {-50, 0}},  {PIVOT_TOPCENTER, {0, -25}},
        {PIVOT_BOTTOMCENTER, {0, 25}},  {9, {0, 0}},
    };
    for (const Case& c : cases)
    {
        // The start value is not zero because GetPivotOffset adds to what is there: for the
        // top-left pivot, (1, 2) becomes (51, -23).
        V2 offset{1.0f, 2.0f};
        GetPivotOffset(offset, {100.0f, 50.0f}, c.pivot);
        EXPECT_EQ(offset, (V2{c.centre.x + 1.0f, c.centre.y + 2.0f})) << "pivot " << c.pivot;

        ZSprite* sprite = ZSprite::Create(100.0f, 50.0f, c.pivot);
        const V2 centre = c.centre;
        EXPECT_TRUE(sprite->GetBoundsAt(centre)) << c.pivot;
        // Points exactly on the border count as inside; the two checks further down step one unit
        // beyond it.
        EXPECT_TRUE(sprite->GetBoundsAt({centre.x + 50.0f, centre.y + 25.0f})) << "corner, pivot " << c.pivot;
        EXPECT_TRUE(sprite->GetBoundsAt({centre.x - 50.0f, centre.y - 25.0f})) << "corner, pivot " << c.pivot;
        EXPECT_FALSE(sprite->GetBoundsAt({centre.x - 51.0f, centre.y})) << "outside, pivot " << c.pivot;
        EXPECT_FALSE(sprite->GetBoundsAt({centre.x, centre.y + 26.0f})) << "outside, pivot " << c.pivot;
        delete sprite;
    }
}

TEST_F(SpriteTest, TopLeftSpriteBoundsAndScale)
{
    ZSprite* sprite = ZSprite::Create(100.0f, 50.0f, PIVOT_TOPLEFT);
    EXPECT_TRUE(sprite->GetBoundsAt({0.0f, 0.0f}));
    EXPECT_TRUE(sprite->GetBoundsAt({100.0f, -50.0f}));
    EXPECT_FALSE(sprite->GetBoundsAt({-1.0f, 0.0f}));

    ZBoundingBox box;
    sprite->AccumulateBounds(box);
    // The origin is the top edge, so the box reaches down to -50 and its maximum y is 0.
    EXPECT_EQ(box.min, (V3{0.0f, -50.0f, 0.0f}));
    EXPECT_EQ(box.max, (V3{100.0f, 0.0f, 0.0f}));

    // The scale stretches the rectangle away from the pivot.
    sprite->SetSpriteScale({2.0f, 0.5f});
    EXPECT_EQ(sprite->GetScaledSize(), (V2{200.0f, 25.0f}));
    EXPECT_TRUE(sprite->GetBoundsAt({200.0f, -25.0f}));
    // This point was inside before the scaling, when the height was 50; at scale 0.5 the rectangle
    // ends at -25.
    EXPECT_FALSE(sprite->GetBoundsAt({100.0f, -26.0f}));
    V2 out;
    sprite->GetBoundsForSize({10.0f, 10.0f}, {1.0f, 1.0f}, out);
    // Uses the sprite's pivot and scale, but the size passed in: 10 x 10 becomes 20 x 5, whose
    // centre is (10, -2.5) from a top-left origin. Adding the point (1, 1) gives (11, -1.5).
    EXPECT_EQ(out, (V2{11.0f, -1.5f}));
    delete sprite;
}

TEST_F(SpriteTest, JoinsTheDrawListWithMaterialAndAlpha)
{
    Material* material = render.NewMaterial("m");
    ZCamera* camera = ZCamera::Create("ui", nullptr, false, true);
    tree->AddChild(camera);

    ZSprite* shown = ZSprite::Create(20.0f, 20.0f, PIVOT_CENTER, M(material));
    shown->SetName("shown");
    shown->SetIs2D(true);
    shown->SetPositionXYZ(0.0f, 0.0f, 0.0f);
    tree->AddChild(shown);

    // No material means nothing to draw, so this sprite must stay out of the list.
    ZSprite* bare = ZSprite::Create(20.0f, 20.0f);
    bare->SetIs2D(true);
    tree->AddChild(bare);

    Material* clear = render.NewMaterial("clear");
    // A material at opacity 0 keeps its sprite out of the list as well, although the node is
    // neither hidden nor inactive.
    clear->opacity = 0.0f;
    ZSprite* invisible = ZSprite::Create(20.0f, 20.0f, PIVOT_CENTER, M(clear));
    invisible->SetIs2D(true);
    tree->AddChild(invisible);

    // Culled by its pivot-placed rectangle: its origin is off screen, its body reaches in.
    const float edge = float(g_renderWidth.GetValue()) * 0.5f;
    // The rectangle lies to the left of its origin and covers edge - 50 to edge + 50, so half of
    // it is on screen.
    ZSprite* reaching = ZSprite::Create(100.0f, 20.0f, PIVOT_MIDDLERIGHT, M(material));
    reaching->SetName("reaching");
    reaching->SetIs2D(true);
    reaching->SetPositionXYZ(edge + 50.0f, 0.0f, 500.0f);
    tree->AddChild(reaching);
    // Same origin as the sprite above, but the rectangle extends to the right, from edge + 50 to
    // edge + 150, wholly off screen. The pivot alone makes the difference.
    ZSprite* outside = ZSprite::Create(100.0f, 20.0f, PIVOT_MIDDLELEFT, M(material));
    outside->SetIs2D(true);
    outside->SetPositionXYZ(edge + 50.0f, 0.0f, 0.0f);
    tree->AddChild(outside);

    ASSERT_TRUE(camera->BuildDrawList());
    // Two of the five sprites pass: shown and reaching. The entry at depth 0 comes before the one
    // at 500.
    ASSERT_EQ(camera->GetEntryCount(), 2u);
    EXPECT_EQ(camera->GetEntries()[0].node, shown);
    EXPECT_EQ(camera->GetEntries()[0].key, ZCamera::DepthKey(0.0f));
    EXPECT_EQ(camera->GetEntries()[1].node, reaching);
    EXPECT_EQ(camera->GetEntries()[1].key, ZCamera::DepthKey(500.0f));

    // Alpha back above 0 brings a sprite back.
    invisible->SetAlpha(0.5f);
    camera->BuildDrawList();
    // The list is built afresh by the second call, so the count is 3 and not the old entries plus
    // the new.
    EXPECT_EQ(camera->GetEntryCount(), 3u);
}

TEST_F(SpriteTest, HitTestReadsTheTexelUnderThePoint)
{
    // The last argument asks for a texture with a pixel copy, which a hit test needs before it
    // queries the texture at all.
    Texture* texture = render.NewTexture(64, 32, true);
    Material* material = render.NewMaterial("m", texture);
    ZSprite* sprite = ZSprite::Create(64.0f, 32.0f, PIVOT_CENTER, M(material));

    texture->alpha = 0;
    EXPECT_FLOAT_EQ(sprite->HitTest({3.0f, -4.0f}), 0.0f);
    // The stored alpha runs from 0 to 255 and the answer from 0 to 1: 51 / 255 = 0.2.
    texture->alpha = 51;
    EXPECT_FLOAT_EQ(sprite->HitTest({3.0f, -4.0f}), 0.2f);
    // Without an alpha channel the texture answers -1: fully opaque.
    texture->alpha = -1;
    EXPECT_FLOAT_EQ(sprite->HitTest({3.0f, -4.0f}), 1.0f);
    ASSERT_EQ(texture->queries.size(), 3u);
    // The texture is asked in image units counted from the image's centre. Sprite and image have
    // the same size and the pivot is the centre, so the point arrives unchanged.
    EXPECT_EQ(texture->queries[0], (std::pair<float, float>{3, -4}));

    // Pivot, scale and a size other than the image's map onto the same texel: the sprite's
    // top-left corner is the image's top-left corner whatever the placement.
    texture->queries.clear();
    sprite->SetPivot(PIVOT_TOPLEFT);
    sprite->SetSize(128.0f, 64.0f);
    sprite->SetSpriteScale({2.0f, 2.0f});
    texture->alpha = 255;
    EXPECT_FLOAT_EQ(sprite->HitTest({0.0f, 0.0f}), 1.0f);
    EXPECT_FLOAT_EQ(sprite->HitTest({256.0f, -128.0f}), 1.0f);
    EXPECT_FLOAT_EQ(sprite->HitTest({128.0f, -64.0f}), 1.0f);
    ASSERT_EQ(texture->queries.size(), 3u);
    // The sprite covers 128 * 2 by 64 * 2 = 256 x 128 units, with its centre at (128, -64). The
    // point (0, 0) is (-128, 64) from there, and dividing by 4, the ratio to the 64 x 32 image,
    // gives (-32, 16).
    EXPECT_EQ(texture->queries[0], (std::pair<float, float>{-32, 16}));
    EXPECT_EQ(texture->queries[1], (std::pair<float, float>{32, -16}));
    EXPECT_EQ(texture->queries[2], (std::pair<float, float>{0, 0}));

    // WorldToLocal2D: true where the pixel is not fully opaque.
    sprite->SetPositionXYZ(1000.0f, 0.0f, 0.0f);
    texture->alpha = 10;
    // The name suggests a conversion, but the result is a yes or no: true means that the pixel
    // lets something through. The node's position is taken off first, so x 1001 reads the sprite
    // at 1.
    EXPECT_TRUE(sprite->WorldToLocal2D({1001.0f, -1.0f}));
    texture->alpha = 255;
    EXPECT_FALSE(sprite->WorldToLocal2D({1001.0f, -1.0f}));
    delete sprite;
}

TEST_F(SpriteTest, HitTestIsOpaqueWithoutAPixelCopy)
{
    ZSprite* bare = ZSprite::Create(10.0f, 10.0f);
    // Without a material there is no texel to read, and the sprite counts as solid over its
    // rectangle.
    EXPECT_FLOAT_EQ(bare->HitTest({0.0f, 0.0f}), 1.0f);
    EXPECT_FALSE(bare->WorldToLocal2D({0.0f, 0.0f}));

    Texture* texture = render.NewTexture(8, 8, false);
    // An alpha of 0 would make the point transparent if the texture were asked, so the answer of 1
    // and the empty query list together show that it is not.
    texture->alpha = 0;
    ZSprite* plain = ZSprite::Create(10.0f, 10.0f, PIVOT_CENTER, M(render.NewMaterial("m", texture)));
    EXPECT_FLOAT_EQ(plain->HitTest({0.0f, 0.0f}), 1.0f);
    EXPECT_TRUE(texture->queries.empty());
    delete bare;
    delete plain;
}

TEST_F(SpriteTest, SharedAndOwnedMaterials)
{
    Material* shared = render.NewMaterial("shared");
    ZSprite* a = ZSprite::Create(10.0f, 10.0f, PIVOT_CENTER, M(shared));
    // A new material of the double starts without references, so this one is the sprite's.
    EXPECT_EQ(shared->refs, 1);

    // A copy of a sharing sprite shares too: alpha on either changes both.
    auto* b = static_cast<ZSprite*>(a->Clone());
    EXPECT_EQ(b->GetMaterial(), M(shared));
    EXPECT_EQ(shared->refs, 2);
    // Alpha is stored in the material rather than in the sprite, which is why a sees the change
    // made through b.
    b->SetAlpha(0.25f);
    EXPECT_FLOAT_EQ(a->GetAlpha(), 0.25f);

    // Owning: a pool copy replaces the shared reference.
    a->MakeOwnMaterial();
    EXPECT_TRUE(a->OwnsMaterial());
    Material* own = M(a->GetMaterial());
    EXPECT_NE(own, shared);
    EXPECT_EQ(own->clonedFrom, "shared");
    EXPECT_EQ(own->refs, 1);
    // a has given its reference back, so the count drops from 2 to 1, the one that b holds.
    EXPECT_EQ(shared->refs, 1);
    a->SetAlpha(1.0f);
    EXPECT_FLOAT_EQ(b->GetAlpha(), 0.25f);

    // Setting a material on an owning sprite copies it into the sprite's own object.
    Material* other = render.NewMaterial("other");
    a->SetMaterial(M(other));
    // The pointer stays the same and only the contents change. The source is read but not kept, so
    // its count stays at 0.
    EXPECT_EQ(a->GetMaterial(), M(own));
    EXPECT_EQ(own->clonedFrom, "other");
    EXPECT_EQ(other->refs, 0);

    // Copying an owning sprite gives the copy its own material.
    auto* c = static_cast<ZSprite*>(a->Clone());
    EXPECT_TRUE(c->OwnsMaterial());
    EXPECT_NE(c->GetMaterial(), a->GetMaterial());
    // The copy is independent twice over: it shares neither the original's own object nor the
    // material that object was filled from.
    EXPECT_NE(c->GetMaterial(), M(other));

    // Clearing gives the reference back; destruction gives back what is left.
    a->SetMaterial(nullptr);
    EXPECT_EQ(own->refs, 0);
    EXPECT_EQ(a->GetMaterial(), nullptr);
    // Fetched before the deletes, because c cannot be asked afterwards. The renderer double keeps
    // the material object itself, so its count can still be read.
    Material* copyOwn = M(c->GetMaterial());
    delete a;
    delete b;
    delete c;
    // b was the last to hold the shared material; a had exchanged its reference when it took its
    // own.
    EXPECT_EQ(shared->refs, 0);
    EXPECT_EQ(copyOwn->refs, 0);
}

TEST_F(SpriteTest, AZeroWidthSpriteTakesItsTextureSizeAtPhaseOne)
{
    Texture* texture = render.NewTexture(64, 32);
    Material* material = render.NewMaterial("m", texture);
    ZSprite* zero = ZSprite::Create(0.0f, 0.0f, PIVOT_CENTER, M(material));
    ZSprite* one = ZSprite::Create(1.0f, 5.0f, PIVOT_CENTER, M(material));
    ZSprite* bare = ZSprite::Create(0.0f, 5.0f);
    tree->AddChild(zero);
    tree->AddChild(one);
    tree->AddChild(bare);
    // Entering the phase on the tree passes it down to the sprites, and that is when the size is
    // taken.
    tree->EnterPhase1();
    EXPECT_EQ(zero->GetSize(), (V2{64.0f, 32.0f}));
    // A width of 0 is the signal, and it replaces both dimensions. A sprite that has a width keeps
    // its size even if it does not match the texture.
    EXPECT_EQ(one->GetSize(), (V2{1.0f, 5.0f}));
    // Without a material there is no texture to measure, so the zero width remains and the height
    // is left alone.
    EXPECT_EQ(bare->GetSize(), (V2{0.0f, 5.0f}));
}

TEST_F(SpriteTest, Properties)
{
    Texture* base = render.NewTexture(16, 16);
    render.NewMaterial("known", base);
    ZSprite* sprite = ZSprite::Create(1.0f, 1.0f);

    // One key sets both dimensions; width and height then change one and leave the other.
    EXPECT_TRUE(Set(sprite, "side", "10"));
    EXPECT_EQ(sprite->GetSize(), (V2{10.0f, 10.0f}));
    EXPECT_TRUE(Set(sprite, "width", "4"));
    EXPECT_EQ(sprite->GetSize(), (V2{4.0f, 10.0f}));
    // Number values may also be named constants, here pi.
    EXPECT_TRUE(Set(sprite, "height", "PI"));
    EXPECT_FLOAT_EQ(sprite->GetSize().y, 3.1415927f);
    EXPECT_TRUE(Set(sprite, "pivot", "BottomRight"));
    EXPECT_EQ(sprite->GetPivot(), uint32_t(PIVOT_BOTTOMRIGHT));

    // Material keys need a material.
    EXPECT_FALSE(Set(sprite, "blendadd", "true"));
    // True means that the key was understood, not that the material exists: an unknown name leaves
    // the sprite without one.
    EXPECT_TRUE(Set(sprite, "material", "unknown"));
    EXPECT_EQ(sprite->GetMaterial(), nullptr);
    EXPECT_TRUE(Set(sprite, "material", "known"));
    ASSERT_NE(sprite->GetMaterial(), nullptr);
    EXPECT_TRUE(Set(sprite, "filter", "1"));
    // A key that concerns the material is passed on to it as text, so the double records the pair.
    EXPECT_EQ(M(sprite->GetMaterial())->properties, std::vector<std::string>{"filter=1"});
    EXPECT_TRUE(Set(sprite, "alpha", "0.5"));
    EXPECT_FLOAT_EQ(sprite->GetAlpha(), 0.5f);

    // The alpha texture waits for the end of the element, then joins the base texture.
    EXPECT_TRUE(Set(sprite, "alphatexture", "mask.png"));
    EXPECT_STREQ(sprite->GetPendingAlphaTexture(), "mask.png");
    // Joining needs the material's base texture, so setting the key only stores the path. Nothing
    // is attached until OnLoaded runs.
    EXPECT_EQ(base->alphaTexture, nullptr);
    sprite->OnLoaded();
    ASSERT_NE(base->alphaTexture, nullptr);
    EXPECT_EQ(base->alphaTexture->path, "mask.png");
    EXPECT_TRUE(base->alphaTexture->managed);
    // The stored path is cleared once it has been used, so there is no work left pending.
    EXPECT_EQ(sprite->GetPendingAlphaTexture(), nullptr);

    EXPECT_TRUE(Set(sprite, "name", "named"));
    EXPECT_STREQ(sprite->GetName(), "named");
    delete sprite;
    // Torn down last, after the sprite that was given the strings is deleted.
    ZStringTable::DestroyInstance();
}

TEST_F(SpriteTest, ChildrenAlphaReachesVisibleSpritesAndTextsOnly)
{
    // One material per sprite, because alpha is written into the material: with a shared one, a
    // change made through one sprite would show up on the others.
    Material* mRoot = render.NewMaterial("root");
    Material* mShown = render.NewMaterial("shown");
    Material* mDeep = render.NewMaterial("deep");
    Material* mHidden = render.NewMaterial("hidden");
    Material* mUnderHidden = render.NewMaterial("under-hidden");

    // The layout gives each rule its own branch: a direct child, children below a plain group, a
    // hidden sprite with a child that is not hidden itself, and an inactive text.
    ZSprite* root = ZSprite::Create(1, 1, PIVOT_CENTER, M(mRoot));
    ZSprite* shown = ZSprite::Create(1, 1, PIVOT_CENTER, M(mShown));
    ZGroup* group = ZGroup::Create();
    ZSprite* deep = ZSprite::Create(1, 1, PIVOT_CENTER, M(mDeep));
    ZSprite* hidden = ZSprite::Create(1, 1, PIVOT_CENTER, M(mHidden));
    ZSprite* underHidden = ZSprite::Create(1, 1, PIVOT_CENTER, M(mUnderHidden));
    ZFontText* text = ZFontText::Create(nullptr);
    ZFontText* inactiveText = ZFontText::Create(nullptr);
    root->AddChild(shown);
    root->AddChild(group);
    group->AddChild(deep);
    group->AddChild(text);
    root->AddChild(hidden);
    hidden->AddChild(underHidden);
    hidden->SetHidden(true);
    root->AddChild(inactiveText);
    inactiveText->SetActive(false);

    SetChildrenAlpha(root, 0.25f);
    // The starting node is not changed, only what lies below it.
    EXPECT_FLOAT_EQ(mRoot->opacity, 1.0f);
    EXPECT_FLOAT_EQ(mShown->opacity, 0.25f);
    // A group has no material of its own, but the walk goes through it to the sprite and the text
    // below.
    EXPECT_FLOAT_EQ(mDeep->opacity, 0.25f);
    EXPECT_FLOAT_EQ(text->GetAlpha(), 0.25f);
    EXPECT_FLOAT_EQ(mHidden->opacity, 1.0f);
    // This sprite's own flags would let it through. It keeps its opacity because the walk stops at
    // the hidden parent.
    EXPECT_FLOAT_EQ(mUnderHidden->opacity, 1.0f);
    EXPECT_FLOAT_EQ(inactiveText->GetAlpha(), 1.0f);
    delete root;
}

} // namespace

namespace
{

// The renderer's own materials and textures behind the sprite.
class SpriteRendererTest : public SceneTest
{
protected:
    // Returns the materials taken from the pool even when an assertion has ended the test early,
    // so later tests find the pool full.
    void TearDown() override
    {
        for (ZMaterial* material : taken)
            material->ReturnToPool();
        SceneTest::TearDown();
    }
    // Takes a material from the real pool and remembers it for TearDown. An empty pool gives null,
    // which is passed on but not recorded.
    ZMaterial* Take()
    {
        ZMaterial* material = ZMaterial::Allocate();
        if (material)
            taken.push_back(material);
        return material;
    }
    std::vector<ZMaterial*> taken;
};

TEST_F(SpriteRendererTest, AlphaHitsAndSizeComeFromTheRealMaterialAndTexture)
{
    // 4 x 2 RGBA pixels, fully opaque except the top-left pixel (transparent) and the one right of
    // the centre on the bottom row (half alpha).
    auto* pixels = static_cast<uint8_t*>(std::calloc(4 * 2 * 4, 1));
    for (int i = 0; i < 8; ++i)
        pixels[i * 4 + 3] = 255;
    // The alpha byte of a pixel is at (row * 4 + column) * 4 + 3. The top-left pixel is byte 3,
    // and row 1, column 2 is (4 + 2) * 4 + 3 = 27.
    pixels[0 * 4 + 3] = 0;
    pixels[(4 + 2) * 4 + 3] = 128;
    auto* texture = new ZTexture();
    texture->SetName("sprite_test_pixels");
    texture->StoreImage(pixels, kPixelRGBA, 4, 2, 4, 2, false);
    texture->AddTextureFlags(kTexturePixels);
    ZMaterial* material = Take();
    ASSERT_NE(material, nullptr);
    material->SetTexture(0, texture, false);
    material->SetOpacity(1.0f);

    ZSprite* sprite = ZSprite::Create(0.0f, 0.0f, PIVOT_TOPLEFT, material);
    // Called directly because the sprite is not in a tree. It was made with width 0, so it takes 4
    // x 2 from the texture, and from here on one unit is one pixel.
    sprite->EnterPhase1();
    EXPECT_EQ(sprite->GetSize(), (V2{4.0f, 2.0f}));

    // The pivot is the top-left corner and y points up, so (0.5, -0.5) is the middle of the first
    // pixel of the first row.
    EXPECT_FLOAT_EQ(sprite->HitTest({0.5f, -0.5f}), 0.0f);
    EXPECT_FLOAT_EQ(sprite->HitTest({1.5f, -0.5f}), 1.0f);
    // Either side of the centre on the bottom row, each point reads its own pixel; cutting the texel
    // position to an integer would put the left one on its right neighbour.
    EXPECT_FLOAT_EQ(sprite->HitTest({2.5f, -1.5f}), 128.0f / 255.0f);
    // The point lies 1.9 - 2 = -0.1 from the centre. Rounding down gives -1, which is column 1
    // with full alpha; cutting gives 0, which is column 2 with half alpha.
    EXPECT_FLOAT_EQ(sprite->HitTest({1.9f, -1.5f}), 1.0f);
    EXPECT_TRUE(sprite->WorldToLocal2D({0.5f, -0.5f}));
    EXPECT_FALSE(sprite->WorldToLocal2D({3.5f, -0.5f}));

    sprite->SetAlpha(0.25f);
    // The sprite shares the material, so its alpha goes straight into the material's opacity.
    EXPECT_FLOAT_EQ(material->GetOpacity(), 0.25f);
    sprite->SetAlpha(3.0f);
    // Values above 1 are limited to 1.
    EXPECT_FLOAT_EQ(sprite->GetAlpha(), 1.0f);
    delete sprite;
}

} // namespace

namespace
{

using SceneElementTest = SceneTest;

TEST_F(SceneElementTest, SpriteAndTextElementsMakeTheirNodes)
{
    // Declared before the nodes are made, so the material and texture doubles outlive the sprites
    // that refer to them.
    doubles::Renderer render;
    render.NewMaterial("known", render.NewTexture(8, 8));
    struct Case
    {
        const char* element;
        const ZTypeRecord* type;
    };
    const Case cases[] = {{"sprite", &ZSprite::kTypeRecord}, {"fonttext", &ZFontText::kTypeRecord}};
    for (const Case& c : cases)
    {
        // The serializer is looked up by element name, the way a scene file names it, and
        // CreateNew makes the node that the element stands for.
        ZSerializerBase* serializer = ZSerializerBase::FindByName(c.element);
        ASSERT_NE(serializer, nullptr) << c.element;
        ZSerializerState* state = serializer->CreateNew();
        ASSERT_NE(state, nullptr);
        // The object is first taken as a ZEntity and then narrowed to ZNode, so the second cast
        // applies any offset between the two classes.
        auto* node = static_cast<ZNode*>(static_cast<ZEntity*>(state->object));
        EXPECT_TRUE(node->IsA(*c.type)) << c.element;
        EXPECT_TRUE(serializer->SetAttribute(state, ZNameId("pivot"), "pivot", "BottomCenter"));
        serializer->Finish(state);
        delete node;
        // The node has just been deleted, so the pointer is cleared before the state is released;
        // the state must not be given back with a dead object in it.
        state->object = nullptr;
        ZSerializerState::Release(state);
    }

    // A sprite element's alpha texture joins its material's texture when the element ends.
    ZSerializerBase* serializer = ZSerializerBase::FindByName("sprite");
    ZSerializerState* state = serializer->CreateNew();
    auto* sprite = static_cast<ZSprite*>(static_cast<ZEntity*>(state->object));
    serializer->SetAttribute(state, ZNameId("material"), "material", "known");
    serializer->SetAttribute(state, ZNameId("alphatexture"), "alphatexture", "mask.png");
    // Finish is the step that attaches the alpha texture: the attributes above only set the
    // material and store the path. It must therefore come after both of them and before the check.
    serializer->Finish(state);
    ASSERT_NE(doubles::M(sprite->GetMaterial())->texture->alphaTexture, nullptr);
    delete sprite;
    state->object = nullptr;
    ZSerializerState::Release(state);
    ZStringTable::DestroyInstance();
}

} // namespace
