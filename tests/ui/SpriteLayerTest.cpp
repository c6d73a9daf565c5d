// 2D sprites (size model, texture mapping, materials, scene-file keys), the layer table on a game
// engine with its screen view and cameras, the fader drawn through the screen host, the screen
// sprite operations and the game sprite's timed fade.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/app/ZFader.h"
#include "engine/app/ZScreenHost.h"
#include "engine/controllers/ZHaloController.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/ZView.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/ui/ZGameSprite.h"
#include "tests/support/UiTestSupport.h"

namespace
{
class SpriteLayerTest : public uitest::UiTest
{
protected:
    // The fader holds a sprite and a camera, so it goes before the base class takes down the rest.
    void TearDown() override
    {
        ZFader::DestroyInstance();
        UiTest::TearDown();
    }

    // A loaded texture whose image (w x h) lies in an allocation of tw x th.
    static ZTexture* Texture(const char* name, int w, int h, int tw, int th, bool loaded = true)
    {
        // The buffer covers the whole allocation at four bytes a pixel: the 128 x 64 texture takes
        // 32768 bytes, although its image is only 100 x 60. The pixels are zero because the tests
        // look only at sizes and mapping. With loaded false the flag stays off, and the test sets
        // it and fires the event itself.
        auto* texture = new ZTexture();
        texture->SetName(name);
        texture->StoreImage(static_cast<uint8_t*>(std::calloc(size_t(tw) * size_t(th) * 4, 1)), kPixelRGBA, w,
                            h, tw, th, false);
        if (loaded)
            texture->SetFlags(kResourceLoaded);
        return texture;
    }

    // Sets a property as a scene file would, from text, and returns whether the node accepted the
    // key.
    static bool Set(ZNode* node, const char* key, const char* value)
    {
        return node->SetProperty(ZNameId(key).Value(), key, value);
    }

    // Searches the shared log for a draw entry of this exact name. The log keeps growing across
    // renders, so clear it before the render in question, or an earlier draw will count.
    static bool Drawn(const char* name)
    {
        for (const std::string& entry : test::Log())
        {
            if (entry == std::string("draw ") + name)
                return true;
        }
        return false;
    }

    // Compares pointers, so a different camera with the same name does not pass.
    static bool InView(ZView* view, ZCamera* camera)
    {
        for (ZCamera* c : view->GetCameras())
        {
            if (c == camera)
                return true;
        }
        return false;
    }

    // Has the engine build its layer table, where 0 means success, and returns the manager that
    // came with it. Tests that need the 2D host, the screen view or the pointer group call this
    // first.
    ZLayer2DManager* Layers()
    {
        EXPECT_EQ(engine->CreateLayers(), 0);
        return ZLayer2DManager::GetInstance();
    }
};

// Collects attributes as "name=value" in the order they are saved and ignores the element calls,
// so a test can check the order too.
class Visitor : public ISaveVisitor
{
public:
    void Attribute(const char* name, const char* value) override
    {
        attributes.push_back(std::string(name) + "=" + value);
    }
    void BeginElement(const char*, const char*) override {}
    void CloseStartTag() override {}
    void EndElement(const char*, const char*) override {}
    std::vector<std::string> attributes;
};
} // namespace

TEST_F(SpriteLayerTest, ASpriteWithActualSizeShowsOnlyTheImagePartOfAPaddedTexture)
{
    ZTexture* texture = Texture("pad", 100, 60, 128, 64);
    ZSprite2D* sprite = ZSprite2D::CreateFromTexture(texture);
    ZSceneTree::GetInstance()->AddChild(sprite);
    EXPECT_TRUE(sprite->TestFlags(kNode2D));
    EXPECT_TRUE(sprite->TestFlags(kNodeSnapToPixels));
    EXPECT_EQ(sprite->GetSize(), (V2{100.0f, 60.0f}));
    ZMaterial* material = sprite->GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_STREQ(material->GetName(), "sprite2d=pad");
    EXPECT_TRUE(sprite->OwnsMaterial());
    EXPECT_EQ(material->GetTexture(0), texture);
    EXPECT_EQ(material->GetSwitch(ZMaterial::kSwitchTextureTransform), 1);
    // The matrix scales the quad's coordinates down to the image's share of the allocation: 100 /
    // 128 = 0.78125 across and 60 / 64 = 0.9375 down. Without it the padding would show at the
    // right and bottom edges.
    EXPECT_FLOAT_EQ(material->GetTextureMatrix(0).m[0][0], 100.0f / 128.0f);
    EXPECT_FLOAT_EQ(material->GetTextureMatrix(0).m[1][1], 60.0f / 64.0f);

    // Any size model but "actual" stretches the texture over the quad, and the size stays.
    EXPECT_TRUE(Set(sprite, "sizemodel", "stretch"));
    EXPECT_FALSE(sprite->IsSizeModelActual());
    EXPECT_EQ(material->GetSwitch(ZMaterial::kSwitchTextureTransform), 0);
    EXPECT_TRUE(material->GetTextureMatrix(0).IsIdentity());
    // Attaching the same texture again must not bring back the image's 100 when the size model is
    // not "actual".
    Set(sprite, "width", "300");
    sprite->AttachTexture(texture);
    EXPECT_FLOAT_EQ(sprite->GetSize().x, 300.0f);

    // Going back to "actual" restores the mapping at once, without the texture being set again.
    EXPECT_TRUE(Set(sprite, "sizemodel", "actual"));
    EXPECT_EQ(material->GetSwitch(ZMaterial::kSwitchTextureTransform), 1);

    // An unpadded texture needs no transform.
    ZTexture* plain = Texture("plain", 64, 32, 64, 32);
    sprite->SetTexture(plain);
    // The new picture's size replaces the width of 300 set earlier. The image fills its
    // allocation, so the scale would be 1 and the transform is switched off.
    EXPECT_EQ(sprite->GetSize(), (V2{64.0f, 32.0f}));
    EXPECT_EQ(material->GetSwitch(ZMaterial::kSwitchTextureTransform), 0);

    // "noatlas" marks the material's texture.
    EXPECT_TRUE(Set(sprite, "noatlas", "true"));
    EXPECT_TRUE(plain->GetTextureFlags() & kTextureNoAtlas);
}

TEST_F(SpriteLayerTest, ATextureThatLoadsLaterSizesTheSpriteWhenItArrives)
{
    ZTexture* texture = Texture("late", 40, 20, 64, 32, false);
    ZSprite2D* sprite = ZSprite2D::CreateFromTexture(texture);
    ZSceneTree::GetInstance()->AddChild(sprite);
    // Until the texture has loaded, its size is not used and the sprite keeps the default 100 x
    // 100.
    EXPECT_EQ(sprite->GetSize(), (V2{100.0f, 100.0f}));
    EXPECT_EQ(sprite->GetTexture(), texture);

    // Another texture's event only refreshes the mapping.
    ZTexture* other = Texture("other", 8, 8, 8, 8);
    // This texture is loaded and 8 x 8, but it is not the one the sprite shows, so its size must
    // not be taken.
    sprite->OnResourceLoaded(other);
    EXPECT_EQ(sprite->GetSize(), (V2{100.0f, 100.0f}));

    // The flag goes up before the event, so the sprite finds a loaded texture when it is told and
    // can take its 40 x 20.
    texture->SetFlags(kResourceLoaded);
    texture->FireLoaded();
    EXPECT_EQ(sprite->GetSize(), (V2{40.0f, 20.0f}));
    EXPECT_EQ(sprite->GetMaterial()->GetSwitch(ZMaterial::kSwitchTextureTransform), 1);

    // A sprite gone before its texture leaves no listener behind.
    sprite->Release();
    // The frame lets the release take effect. Firing the event after that would call into a dead
    // sprite if it were still registered with the texture.
    Frame();
    texture->FireLoaded();
}

TEST_F(SpriteLayerTest, ALayoutsSizeStaysWhetherItsPictureHadLoadedOrLoadsLater)
{
    // A layout names the picture, then gives a width (and here no height): the sprite must come
    // out the same whether the loader had finished the picture or finishes it afterwards.
    ZTexture* early = Texture("early", 40, 20, 64, 32);
    ZTexture* late = Texture("late", 40, 20, 64, 32, false);
    // Both sprites get equal pictures and the same width; they differ only in whether the texture
    // counts as loaded when it is set.
    ZSprite2D* sprites[2] = {ZSprite2D::Create(), ZSprite2D::Create()};
    ZTexture* textures[2] = {early, late};
    for (int i = 0; i < 2; ++i)
    {
        ZSceneTree::GetInstance()->AddChild(sprites[i]);
        sprites[i]->SetTexture(textures[i]);
        // Only the width is given. The early sprite already has 40 x 20 and becomes 120 x 20. The
        // late one still has its default height of 100 and takes 20 when the event comes, while
        // its width of 120 must survive.
        EXPECT_TRUE(Set(sprites[i], "width", "120"));
    }
    late->SetFlags(kResourceLoaded);
    late->FireLoaded();
    for (ZSprite2D* sprite : sprites)
    {
        EXPECT_EQ(sprite->GetSize(), (V2{120.0f, 20.0f}));
        EXPECT_EQ(sprite->GetMaterial()->GetSwitch(ZMaterial::kSwitchTextureTransform), 1);
    }

    // Naming another picture gives the size back to the picture.
    ZTexture* other = Texture("other", 8, 6, 8, 6);
    // A size given by the layout belongs to the picture it was given for, so the 120 is dropped
    // here and both dimensions come from the new image.
    sprites[1]->SetTexture(other);
    EXPECT_EQ(sprites[1]->GetSize(), (V2{8.0f, 6.0f}));
    // A copy of a sized sprite keeps the layout's size.
    ZSprite2D* copy = ZSprite2D::Create();
    copy->CopyFrom(sprites[0]);
    EXPECT_EQ(copy->GetSize(), (V2{120.0f, 20.0f}));
    // The copy was not added to the tree, so the test releases it itself.
    copy->Release();
}

TEST_F(SpriteLayerTest, MaterialsAreNamedAfterTheirTexturesAndNeedTheSpriteShader)
{
    ZSprite2D* plain = ZSprite2D::Create();
    ZSceneTree::GetInstance()->AddChild(plain);
    ASSERT_NE(plain->GetMaterial(), nullptr);
    // Without a texture the material gets a fixed name; with one, the texture's name follows
    // "sprite2d=". Passing null goes back to the fixed name.
    EXPECT_STREQ(plain->GetMaterial()->GetName(), "sprite2d_material");
    EXPECT_STREQ(plain->GetMaterial()->GetShader()->GetName(), "sprite");
    EXPECT_TRUE(plain->GetMaterial()->TestFlags(kResourceManaged));
    EXPECT_FLOAT_EQ(plain->GetAlpha(), 1.0f);

    plain->SetTextureMaterial("resources:tile.png");
    EXPECT_STREQ(plain->GetMaterial()->GetName(), "sprite2d=resources:tile.png");
    plain->SetTextureMaterial(nullptr);
    EXPECT_STREQ(plain->GetMaterial()->GetName(), "sprite2d_material");

    ZMaterial* given =
        ZMaterial::CreateForShader("given", ZShaderLibrary::GetInstance()->FindShader("sprite"));
    // The sprite takes over the material it is given, so the test does not release it.
    ZSprite2D* owner = ZSprite2D::CreateWithMaterial(given);
    ZSceneTree::GetInstance()->AddChild(owner);
    EXPECT_EQ(owner->GetMaterial(), given);
    EXPECT_TRUE(owner->OwnsMaterial());

    // A copy keeps the size model and gets a material of its own.
    owner->SetSizeModelActual(false);
    // The clone must not share the material: both sprites own theirs, so a shared one would have
    // two owners.
    auto* copy = static_cast<ZSprite2D*>(owner->Clone());
    ZSceneTree::GetInstance()->AddChild(copy);
    EXPECT_TRUE(copy->IsA<ZSprite2D>());
    EXPECT_FALSE(copy->IsSizeModelActual());
    EXPECT_NE(copy->GetMaterial(), given);
    EXPECT_TRUE(copy->OwnsMaterial());

    // Without the shader a sprite gets no material.
    delete ZShaderLibrary::GetInstance();
    // The new library makes itself the current instance, which is why its pointer is not kept. It
    // holds no sprite shader yet, and the step comes last because all the sprites above need that
    // shader.
    new ZShaderLibrary();
    ZSprite2D* bare = ZSprite2D::Create();
    ZSceneTree::GetInstance()->AddChild(bare);
    EXPECT_EQ(bare->GetMaterial(), nullptr);
}

TEST_F(SpriteLayerTest, SceneFilesMakeSprite2DElementsAndSavingMarksNonFlatOnes)
{
    ZSerializerBase* serializer = ZSerializerBase::FindByName("sprite2d");
    ASSERT_NE(serializer, nullptr);
    ASSERT_NE(ZSerializerBase::FindByName("gamesprite"), nullptr);
    // Creates the sprite by its element name, the way an import does. The state only carries it;
    // once it is in the tree, the state can be released and the sprite stays.
    ZSerializerState* state = serializer->CreateNew();
    auto* sprite = ZEntityCast<ZSprite2D>(state->Entity());
    ASSERT_NE(sprite, nullptr);
    ZSceneTree::GetInstance()->AddChild(sprite);
    EXPECT_EQ(sprite->GetSerializer(), serializer);
    EXPECT_NE(sprite->GetMaterial(), nullptr);
    ZSerializerState::Release(state);

    Visitor flat;
    sprite->SaveAttributes(&flat);
    // A flat sprite may save other attributes or none, but must not start with the mark for
    // non-flat ones.
    EXPECT_TRUE(flat.attributes.empty() || flat.attributes.front() != "is2d=false");
    EXPECT_TRUE(Set(sprite, "is2d", "false"));
    Visitor raised;
    sprite->SetName("raised");
    sprite->SaveAttributes(&raised);
    ASSERT_FALSE(raised.attributes.empty());
    // The mark comes before the name, so the order is checked and not just the presence.
    EXPECT_EQ(raised.attributes.front(), "is2d=false");
    EXPECT_EQ(raised.attributes[1], "name=raised");
}

TEST_F(SpriteLayerTest, CreateLayersGivesTheEngineItsLayerTableInTheScreenView)
{
    ZLayer2DManager* layers = Layers();
    ASSERT_NE(layers, nullptr);
    // The engine starts with two layers. The first is the default one, while the second, as the
    // latest added, is the current one; the two roles stay apart as further layers come.
    ASSERT_EQ(layers->GetLayerCount(), 2u);
    ZLayer2D* first = layers->GetLayer(0);
    EXPECT_EQ(first->name, "default");
    EXPECT_EQ(layers->GetDefaultLayer(), first);
    ZLayer2D* second = layers->GetLayer(1);
    EXPECT_EQ(second->name, ZGameEngine::kSecondLayerName);
    EXPECT_EQ(layers->GetCurrentLayer(), second);
    // Without a priority of its own, a layer's camera gets 100 for each layer up to and including
    // it: 100, 200, then 300 for "popup".
    EXPECT_FLOAT_EQ(second->camera->GetPriority(), 200.0f);
    EXPECT_STREQ(first->camera->GetName(), "screen2d_camera_default");
    EXPECT_FLOAT_EQ(first->camera->GetPriority(), 100.0f);
    EXPECT_TRUE(first->camera->TestFlags(kNode2D));
    EXPECT_EQ(first->camera->GetRoot(), first->group);
    // The group hangs hidden in the scene tree and is reached through the layer's own camera,
    // which has it as root.
    EXPECT_TRUE(first->group->IsHidden());
    EXPECT_EQ(first->group->GetParent(), ZSceneTree::GetInstance());
    EXPECT_EQ(layers->GetWidth(), 800);
    EXPECT_EQ(layers->GetHeight(), 600);
    ZView* view = layers->GetScreenView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(render->GetView(0), view);
    EXPECT_TRUE(InView(view, first->camera));
    ZGroup* item = ZGroup::CreateNamed("item");
    first->AddChild(item);
    EXPECT_EQ(item->GetParent(), first->group);

    EXPECT_FLOAT_EQ(layers->AddLayer("popup")->camera->GetPriority(), 300.0f);
    // A given priority is used as it is, instead of the 400 that a fourth layer would get.
    EXPECT_FLOAT_EQ(layers->AddLayer("tips", 950.0f)->camera->GetPriority(), 950.0f);
    EXPECT_EQ(layers->GetCurrentLayer()->name, "tips");
    EXPECT_EQ(layers->GetDefaultLayer(), first);
    // Four layers exist at this point, so the loop fills the table to its limit of eight. Repeated
    // names are accepted, and the ninth request returns null and leaves the count alone.
    for (int i = 4; i < 8; ++i)
        EXPECT_NE(layers->AddLayer("more"), nullptr);
    EXPECT_EQ(layers->AddLayer("ninth"), nullptr);
    EXPECT_EQ(layers->GetLayerCount(), 8u);

    ZCamera* tipCamera = layers->CreateToolTipCamera();
    ASSERT_NE(tipCamera, nullptr);
    EXPECT_STREQ(tipCamera->GetName(), "tooltip_cam");
    EXPECT_TRUE(InView(view, tipCamera));
    // The camera belongs to the caller, so the test deletes it.
    delete tipCamera;

    // The screen edges from the view's extent.
    EXPECT_FLOAT_EQ(HalfHeightMinus2D(100.0f), 200.0f);
    // The view is 800 x 600 with its origin in the centre. Half the height is 300, and 300 - 100
    // gives the 200 above; 400 - 50 = 350 and 50 - 400 = -350 follow for the width.
    EXPECT_FLOAT_EQ(HeightMinusHalfHeight2D(), 300.0f);
    EXPECT_FLOAT_EQ(HalfWidthMinus2D(50.0f), 350.0f);
    EXPECT_FLOAT_EQ(MinusHalfWidth2D(50.0f), -350.0f);

    // Game states get 2D cameras in the screen view through the host.
    ZCamera* stateCamera = GetScreenHost()->CreateScreenCamera();
    ASSERT_NE(stateCamera, nullptr);
    EXPECT_TRUE(stateCamera->TestFlags(kNode2D));
    EXPECT_TRUE(stateCamera->GetOptions() & kCameraOrthographic);
    // Creating the camera and putting it in the view are separate calls, and the caller deletes
    // the camera afterwards.
    GetScreenHost()->AddToScreenView(stateCamera);
    EXPECT_TRUE(InView(view, stateCamera));
    delete stateCamera;

    // The effects get their sprites from the 2D widget while the layers exist.
    ZTexture* texture = Texture("halo", 30, 30, 32, 32);
    // The maker is replaceable: with layers present it returns a 2D sprite, sized by the 30 x 30
    // image and not by its 32 x 32 allocation.
    ZSprite* halo = g_makeHaloSprite(texture);
    ZSceneTree::GetInstance()->AddChild(halo);
    EXPECT_TRUE(halo->IsA<ZSprite2D>());
    EXPECT_EQ(halo->GetSize(), (V2{30.0f, 30.0f}));

    // The engine takes its layers along when it goes, and the plain host returns.
    delete engine;
    // The pointer is cleared so that nothing uses the deleted engine later on.
    engine = nullptr;
    EXPECT_EQ(ZLayer2DManager::GetInstance(), nullptr);
    // Without layers the host has no 2D sprites to offer: the fade sprite is null, while the halo
    // falls back to an ordinary sprite.
    EXPECT_EQ(GetScreenHost()->CreateFadeSprite(800.0f, 600.0f), nullptr);
    ZSprite* plainHalo = g_makeHaloSprite(nullptr);
    EXPECT_FALSE(plainHalo->IsA<ZSprite2D>());
    delete plainHalo;
}

TEST_F(SpriteLayerTest, PointerSpritesLiveInTheirOwnGroupAndCamera)
{
    ZLayer2DManager* layers = Layers();
    ZMousePointer* pointer = ZMousePointer::GetInstance();
    // The second argument is the slot: 0 is the arrow shown at rest and 1 the hand, which starts
    // hidden.
    pointer->CreatePointerSprites("resources:pointer.png", 0);
    pointer->CreatePointerSprites("resources:pointer_down.png", 1);
    ZGroup* group = layers->GetPointerGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->GetName(), "mousepointer_group");
    // The pointer's group sits under the default layer, but its own camera has the group as root,
    // with priority 1000 against the default layer's 100.
    EXPECT_EQ(group->GetParent(), layers->GetDefaultLayer()->group);
    ZCamera* camera = layers->GetPointerCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->GetName(), "mousepointer_camera");
    EXPECT_FLOAT_EQ(camera->GetPriority(), 1000.0f);
    EXPECT_EQ(camera->GetRoot(), group);
    EXPECT_TRUE(InView(layers->GetScreenView(), camera));
    EXPECT_EQ(pointer->GetLayerCamera(), layers->GetDefaultLayer()->camera);
    ZSprite* arrow = pointer->GetPointerImage(0);
    ZSprite* hand = pointer->GetPointerImage(1);
    ASSERT_TRUE(arrow && hand);
    EXPECT_STREQ(arrow->GetName(), "mousepointer_sprite_0");
    EXPECT_STREQ(hand->GetName(), "mousepointer_sprite_1");
    EXPECT_EQ(arrow->GetParent(), group);
    // With a top-left pivot the sprite's position is the image's upper left corner, not its
    // middle.
    EXPECT_EQ(arrow->GetPivot(), uint32_t(PIVOT_TOPLEFT));
    EXPECT_EQ(render->GetCursorSprite(), arrow);
    EXPECT_TRUE(hand->IsHidden());
}

TEST_F(SpriteLayerTest, TheFaderDrawsItsSpriteThroughTheHostAndItsAlphaFollowsTheFade)
{
    Layers();
    ZFader* fader = ZFader::GetInstance();
    auto* sprite = ZEntityCast<ZSprite2D>(fader->GetSprite());
    ASSERT_NE(sprite, nullptr);
    EXPECT_STREQ(sprite->GetName(), "fade_sprite");
    EXPECT_EQ(sprite->GetSize(), (V2{800.0f, 600.0f}));
    ZMaterial* material = sprite->GetMaterial();
    ASSERT_NE(material, nullptr);
    // The colour is black, so the darkening comes from the alpha alone.
    EXPECT_EQ(material->GetColor(0).x, 0.0f);
    ASSERT_NE(material->GetTexture(0), nullptr);
    EXPECT_STREQ(material->GetTexture(0)->GetName(), "fade_texture");
    EXPECT_EQ(material->GetTexture(0)->GetImageWidth(), 4);
    EXPECT_TRUE(InView(ZLayer2DManager::GetInstance()->GetScreenView(), fader->GetCamera()));

    // Clear: nothing is drawn.
    render->RenderViews();
    EXPECT_FALSE(Drawn("fade_sprite"));

    fader->SetDark(true);
    // Cleared before each render, so an entry from an earlier one cannot satisfy the check.
    test::Log().clear();
    render->RenderViews();
    EXPECT_TRUE(Drawn("fade_sprite"));
    // Full dark is an alpha of 0.4, so the screen beneath stays visible.
    EXPECT_FLOAT_EQ(sprite->GetAlpha(), 0.4f);

    fader->SetDark(false);
    test::Log().clear();
    render->RenderViews();
    EXPECT_FALSE(Drawn("fade_sprite"));

    // Darkening eases out: a quarter second in, (1 - (0.5 - 1)^2) x 0.4.
    fader->Fade(true);
    EXPECT_FLOAT_EQ(sprite->GetAlpha(), 0.0f);
    // The clock is moved by hand and the fader updated directly, which makes the elapsed time
    // exact. The fade lasts 0.5 s, so 0.25 s is half of it and the factor is 1 - 0.25 = 0.75,
    // giving 0.3.
    g_frameTimer->now += 0.25;
    fader->Update();
    EXPECT_FLOAT_EQ(sprite->GetAlpha(), 0.3f);
    g_frameTimer->now += 0.25;
    fader->Update();
    EXPECT_FLOAT_EQ(sprite->GetAlpha(), 0.4f);
    EXPECT_EQ(fader->GetPhase(), ZFader::kDark);
    fader->Fade(false);
    // One step as long as the entire fade must end at exactly 0 and leave the fader inactive.
    g_frameTimer->now += 0.5;
    fader->Update();
    EXPECT_FLOAT_EQ(sprite->GetAlpha(), 0.0f);
    EXPECT_FALSE(fader->IsActive());
}

TEST_F(SpriteLayerTest, TheScreenSpriteShowsByItsSwitchesAndCarriesTheFade)
{
    ZSprite2D* screen = ZSprite2D::Create();
    ZSceneTree::GetInstance()->AddChild(screen);
    screen->SetHidden(true);
    render->SetScreenSprite(screen);
    render->SetScreenSpriteShown(true);
    EXPECT_FALSE(screen->IsHidden());
    render->SetScreenSpriteOverlay(true);
    // The sprite is visible while either switch is on, so turning this one off does not hide it;
    // it disappears only once the overlay is off as well.
    render->SetScreenSpriteShown(false);
    EXPECT_FALSE(screen->IsHidden());
    render->SetScreenSpriteOverlay(false);
    EXPECT_TRUE(screen->IsHidden());

    render->SetScreenFade(0.25f);
    EXPECT_FLOAT_EQ(screen->GetAlpha(), 0.25f);

    ZTexture* target = Texture("target", 256, 128, 256, 128);
    render->SetScreenTexture(target);
    EXPECT_EQ(screen->GetMaterial()->GetTexture(0), target);
    // The screen sprite takes the size of the texture it is given.
    EXPECT_EQ(screen->GetSize(), (V2{256.0f, 128.0f}));

    // In screen-sprite mode each frame applies the switches.
    render->SetScreenSpriteMode(true);
    // Sets the state bit directly, without the setter that would apply it at once, so only the
    // frame below can make the hidden sprite visible.
    render->EnableStateC(kRenderScreenSpriteShown);
    // The qualified call runs the base class's frame and not an override.
    render->ZRenderBase::RenderFrame();
    EXPECT_FALSE(screen->IsHidden());

    // A sprite showing its own texture keeps it, takes its size and is shown at once.
    render->EnableStateA(kRenderScreenOwnTexture);
    ZSprite2D* own = ZSprite2D::CreateFromTexture(Texture("own", 64, 48, 64, 64));
    ZSceneTree::GetInstance()->AddChild(own);
    own->SetHidden(true);
    // A size and a hidden state that are plainly wrong, so the checks below can only pass if
    // SetScreenSprite corrects both. The height must be the image's 48, not the allocation's 64.
    own->SetSize(1.0f, 1.0f);
    render->SetScreenSprite(own);
    EXPECT_FALSE(own->IsHidden());
    EXPECT_EQ(own->GetSize(), (V2{64.0f, 48.0f}));
    // With its own texture kept, the sprite ignores the target that the previous one accepted.
    render->SetScreenTexture(target);
    EXPECT_STREQ(own->GetMaterial()->GetTexture(0)->GetName(), "own");
    // Detaches the sprite and clears the state bits before the fixture is taken down.
    render->SetScreenSprite(nullptr);
    render->SetStateA(0);
}

TEST_F(SpriteLayerTest, AGameSpriteFadesInAndOutAtItsSpeed)
{
    // Counts the two callbacks, so the test sees that each fade reports its end once.
    struct Counting : ZGameSprite
    {
        void OnFadedIn() override { ++in; }
        void OnFadedOut() override { ++out; }
        int in = 0, out = 0;
    };
    auto* sprite = new Counting();
    sprite->SetMaterialByName("sprite2d_material");
    ZSceneTree::GetInstance()->AddChild(sprite);

    sprite->StartFadeIn();
    EXPECT_FLOAT_EQ(sprite->GetAlpha(), 0.0f);
    Frame(0.05);
    Frame(0.05);
    // Two frames of 0.05 s are 0.1 of the 0.15 s, hence 2/3. The comparison allows for rounding,
    // as the value is summed over frames.
    EXPECT_NEAR(sprite->GetAlpha(), 2.0f / 3.0f, 1e-5f);
    EXPECT_EQ(sprite->in, 0);
    // A full fade takes 0.15 s.
    Frame(0.05);
    EXPECT_FLOAT_EQ(sprite->GetAlpha(), 1.0f);
    EXPECT_EQ(sprite->in, 1);
    EXPECT_EQ(sprite->GetFadeState(), uint32_t(ZGameSprite::kFadeNone));
    Frame(0.05);
    // A further frame after the end must not report again.
    EXPECT_EQ(sprite->in, 1);

    sprite->StartFadeOut();
    EXPECT_FLOAT_EQ(sprite->GetAlpha(), 1.0f);
    Frame(0.1);
    // 0.1 s takes off 2/3 and leaves 1/3. The next 0.1 s would go below zero, so the value is
    // clamped to 0 and the end is reported.
    EXPECT_NEAR(sprite->GetAlpha(), 1.0f / 3.0f, 1e-5f);
    Frame(0.1);
    EXPECT_FLOAT_EQ(sprite->GetAlpha(), 0.0f);
    EXPECT_EQ(sprite->out, 1);

    // Rewinding drops the fade state and its value, whatever the last fade left.
    sprite->Rewind();
    EXPECT_EQ(sprite->GetFadeState(), uint32_t(ZGameSprite::kFadeNone));
    EXPECT_FLOAT_EQ(sprite->GetFadeValue(), 0.0f);

    ZGameSprite* plain = ZGameSprite::Create();
    ZSceneTree::GetInstance()->AddChild(plain);
    EXPECT_TRUE(plain->GetMaterial()->TestFlags(kResourceManaged));
    EXPECT_FALSE(plain->HasAnimatedTexture());
    EXPECT_TRUE(Set(plain, "tip", "pearl"));
}

TEST_F(SpriteLayerTest, ALayoutMakesSpritesWithTheirOwnKeys)
{
    ZGroup* under = ZGroup::CreateNamed("under");
    ZSceneTree::GetInstance()->AddChild(under);
    // "stretched" is not "actual", so the size model is off and the given 800 x 600 holds. "side"
    // sets width and height together, which makes the gem 40 x 40.
    const std::string xml = "<scenetree><group name=\"menu\">"
                            "<sprite2d name=\"bg\" sizemodel=\"stretched\" width=\"800\" height=\"600\"/>"
                            "<gamesprite name=\"gem\" tip=\"pearl\" side=\"40\"/>"
                            "</group></scenetree>";
    ZSceneXMLImport2 import;
    import.SetParentNode(under);
    ASSERT_EQ(import.ImportBuffer(xml.data(), xml.size()), 0);
    // The path is followed from the parent given to the importer, through the group and down to
    // the sprite.
    auto* bg = ZEntityCast<ZSprite2D>(under->FindNode("menu/bg"));
    ASSERT_NE(bg, nullptr);
    EXPECT_FALSE(bg->IsSizeModelActual());
    EXPECT_EQ(bg->GetSize(), (V2{800.0f, 600.0f}));
    EXPECT_TRUE(bg->TestFlags(kNode2D));
    EXPECT_STREQ(bg->GetMaterial()->GetName(), "sprite2d_material");
    auto* gem = ZEntityCast<ZGameSprite>(under->FindNode("menu/gem"));
    ASSERT_NE(gem, nullptr);
    EXPECT_EQ(gem->GetSize(), (V2{40.0f, 40.0f}));
}

// With every material of the pool in use, a layout still comes in: its sprites get none, draw
// nothing and the log says why; once materials are given back, the next layout draws again.
TEST_F(SpriteLayerTest, WithThePoolUsedUpALayoutsSpritesDrawNothingAndTheNextLayoutDrawsAgain)
{
    ZGroup* group = Layers()->GetCurrentLayer()->group;
    ASSERT_NE(group, nullptr);
    // The texture carries the name that the layout gives as its path, so the picture is found
    // among the textures already present.
    Texture("resources:pool_picture.png", 16, 16, 16, 16);
    // Imports a plain sprite, one with a picture and a game sprite. The suffix keeps the names of
    // the two imports apart, because both stay in the same group and are looked up and searched in
    // the draw log by name.
    const auto layout = [&](const char* suffix)
    {
        const std::string xml = std::string("<scenetree>") + "<sprite2d name=\"plain" + suffix +
                                "\" width=\"80\" height=\"40\" alpha=\"0.5\"/>" + "<sprite2d name=\"picture" +
                                suffix + "\" path=\"resources:pool_picture.png\" noatlas=\"true\"/>" +
                                "<gamesprite name=\"gem" + suffix + "\" tip=\"pearl\" side=\"40\"/>" +
                                "</scenetree>";
        ZSceneXMLImport2 import;
        import.SetParentNode(group);
        EXPECT_EQ(import.ImportBuffer(xml.data(), xml.size()), 0);
    };

    // Taken the way every sprite takes its material.
    std::vector<ZMaterial*> held;
    // Takes materials until the pool returns null; the assertion below makes sure that it is
    // really empty.
    while (ZMaterial* material = ZMaterial::Allocate())
        held.push_back(material);
    ASSERT_EQ(ZMaterial::GetFreeCount(), 0);
    // The capture spans both the import and the render, so the message is caught whichever of them
    // writes it. Reading the text ends the capture.
    testing::internal::CaptureStderr();
    layout("_starved");
    test::Log().clear();
    render->RenderViews();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("materials are in use"), std::string::npos) << log;
    for (const char* name : {"plain_starved", "picture_starved", "gem_starved"})
    {
        auto* sprite = ZEntityCast<ZSprite>(group->FindNode(name));
        ASSERT_NE(sprite, nullptr) << name;
        // The node exists and has its name; only the material is missing. Rendering has to pass
        // over such a sprite instead of using the null pointer.
        EXPECT_EQ(sprite->GetMaterial(), nullptr) << name;
        EXPECT_FALSE(Drawn(name)) << name;
    }

    // Everything taken goes back before the second import. The starved sprites stay in the group,
    // and the test looks only at the new ones.
    for (ZMaterial* material : held)
        material->ReturnToPool();
    layout("_fed");
    test::Log().clear();
    render->RenderViews();
    for (const char* name : {"plain_fed", "picture_fed", "gem_fed"})
    {
        auto* sprite = ZEntityCast<ZSprite>(group->FindNode(name));
        ASSERT_NE(sprite, nullptr) << name;
        EXPECT_NE(sprite->GetMaterial(), nullptr) << name;
        EXPECT_TRUE(Drawn(name)) << name;
    }
}

// The game names its first layer "game" and hides the second; a layer added afterwards leaves the
// pointer sprites and the tool tips on the first layer, where the screens are.
TEST_F(SpriteLayerTest, AddedLayersLeaveThePointerAndTheTipsOnTheRenamedFirstLayer)
{
    ZLayer2DManager* layers = Layers();
    ZLayer2D* first = layers->GetDefaultLayer();
    ASSERT_NE(first, nullptr);
    // Renaming the layer renames its group and camera too, and the old name no longer finds it.
    first->SetName("game");
    EXPECT_EQ(layers->FindLayer("game"), first);
    EXPECT_EQ(layers->FindLayer("default"), nullptr);
    EXPECT_STREQ(first->group->GetName(), "game");
    EXPECT_STREQ(first->camera->GetName(), "screen2d_camera_game");
    // The newest layer becomes the current one, so this separates code that uses the default layer
    // from code that uses the current one.
    ZLayer2D* added = layers->AddLayer("late");
    ASSERT_NE(added, nullptr);
    ASSERT_NE(added, first);

    ZMousePointer* pointer = ZMousePointer::GetInstance();
    pointer->CreatePointerSprites("resources:pointer.png", 0);
    ASSERT_NE(layers->GetPointerGroup(), nullptr);
    // The pointer sprites are created after the extra layer, yet they must hang under the first.
    EXPECT_EQ(layers->GetPointerGroup()->GetParent(), first->group);
    EXPECT_EQ(pointer->GetLayerCamera(), first->camera);

    ZCamera* tipCamera = layers->CreateToolTipCamera();
    ASSERT_NE(tipCamera, nullptr);
    // The tip camera takes its priority from the first layer's camera and not from the later
    // layer's higher one.
    EXPECT_FLOAT_EQ(tipCamera->GetPriority(), first->camera->GetPriority());
    delete tipCamera;
}
