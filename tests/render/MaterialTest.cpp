/*
 * Exercises pooled materials and lights with a recording renderer: properties set from scene text,
 * the switches that follow from them, cloning, and the way back to the pool. The fixture sets up
 * the pool, the renderer and a shader named sprite before a test runs, and materials obtained
 * through Take go back to the pool in TearDown. A test that returns such a material itself, or
 * leaves that to the resource manager, clears the taken list so that it is not returned twice. The
 * light test uses no fixture and makes its own renderer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "engine/core/ZNameId.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "engine/render/ZLight.h"
#include "engine/resource/ZResourceManager.h"
#include "tests/support/RecordingRender.h"

using test::RecordingCode;
using test::RecordingRender;

namespace
{
// Members are built in the order declared, so the mount table is ready when the file system gets
// its address, and goes away after it. SetUp prepares the pool first, since Take draws from it.
class MaterialTest : public ::testing::Test
{
protected:
    MaterialTest() : fs(&table) { table.AddMount("shaders", (std::string(QV_FIXTURES) + "/render").c_str()); }
    void SetUp() override
    {
        ZMaterial::InitPool();
        render.Init(800, 600, true, nullptr);
        // Color 0 is white at full alpha and switch 18, texture modulation, starts on; later tests
        // watch full opacity turn it off.
        library.ParseDefinitions("shaderdef sprite\nshadercode sprite_code\ncolor 0 base 1,1,1,1\n"
                                 "bool 18 texturemodulate true\nend\n");
    }
    void TearDown() override
    {
        // Runs after an ASSERT has left a test early too, so what is still on the list is not lost
        // to the pool.
        for (ZMaterial* material : taken)
            material->ReturnToPool();
    }
    ZMaterial* Take()
    {
        ZMaterial* material = ZMaterial::Allocate();
        // The pool answers null when it has run out; a null stays off the list, as TearDown calls
        // through its entries.
        if (material)
            taken.push_back(material);
        return material;
    }
    // A scene file's attribute, as the serializer hands it over.
    static bool Set(ZMaterial* material, const char* key, const char* value)
    {
        // SetProperty gets the key twice, as an id and as text; deriving both from one argument
        // keeps them in step.
        return material->SetProperty(ZNameId(key).Value(), key, value);
    }

    ZMountTable table;
    ZFileSystem fs;
    RecordingRender render;
    ZShaderLibrary library;
    std::vector<ZMaterial*> taken;
};

// Makes a 2 x 2 texture in memory, so no picture file is needed. The caller deletes it, after the
// materials that hold it have gone back to the pool.
ZTexture* Pixels(const char* name, bool opaque)
{
    auto* texture = new ZTexture();
    texture->SetName(name);
    // 2 * 2 pixels of 4 bytes are the 16 allocated, zeroed by calloc.
    texture->StoreImage(static_cast<uint8_t*>(std::calloc(16, 1)), kPixelRGBA, 2, 2, 2, 2, opaque);
    return texture;
}
} // namespace

TEST_F(MaterialTest, APooledMaterialStartsEmptyAndInvisible)
{
    ZMaterial* material = Take();
    ASSERT_NE(material, nullptr);
    EXPECT_FLOAT_EQ(material->GetOpacity(), 0.0f);
    EXPECT_FALSE(material->IsColorSet(0));
    EXPECT_FALSE(material->IsSwitchSpecified(ZMaterial::kSwitchTextureModulate));
    EXPECT_EQ(material->GetShader(), nullptr);
    EXPECT_NE(material->GetRenderState(), nullptr);
    EXPECT_TRUE(material->TestFlags(kResourceManaged | kResourceFreeInPlace));
}

TEST_F(MaterialTest, PropertiesFromASceneFile)
{
    // Has to exist before basetexturename is set, as the material looks it up by this name.
    ZTexture* base = Pixels("resources:base.png", true);
    ZMaterial* material = Take();
    EXPECT_TRUE(Set(material, "name", "tile_blue"));
    EXPECT_TRUE(Set(material, "shader", "sprite"));
    EXPECT_TRUE(Set(material, "basetexturename", "resources:base.png"));
    EXPECT_TRUE(Set(material, "filter", "true"));
    EXPECT_TRUE(Set(material, "blendadd", "1"));
    EXPECT_TRUE(Set(material, "blendshadow", "false"));
    EXPECT_TRUE(Set(material, "drawstencil", "whatever"));
    EXPECT_TRUE(Set(material, "ambientcolor", "1,1,1")) << "accepted and ignored";
    EXPECT_TRUE(Set(material, "basecolor", "0.5, 0.25, 1, 0.75"));
    EXPECT_FALSE(Set(material, "nosuchkey", "1"));

    EXPECT_EQ(ZMaterial::Find("tile_blue"), material);
    EXPECT_EQ(material->GetShader(), library.FindShader("sprite"));
    EXPECT_EQ(material->GetTexture(0), base);
    EXPECT_EQ(material->GetSwitch(ZMaterial::kSwitchFilter), 1);
    EXPECT_EQ(material->GetSwitch(ZMaterial::kSwitchBlendAdd), 1);
    EXPECT_EQ(material->GetSwitch(ZMaterial::kSwitchBlendShadow), 0);
    EXPECT_TRUE(material->IsSwitchSpecified(ZMaterial::kSwitchBlendShadow));
    for (int on : {8, 9, 10})
        EXPECT_EQ(material->GetSwitch(on), 1) << on;
    EXPECT_EQ(material->GetSwitch(3), 0);
    // Off and yet specified: a switch that was set to off is told apart from one nobody has set.
    EXPECT_TRUE(material->IsSwitchSpecified(3));
    EXPECT_FLOAT_EQ(material->GetColor(0).y, 0.25f);
    // Opacity is the fourth number of the base colour.
    EXPECT_FLOAT_EQ(material->GetOpacity(), 0.75f);
    EXPECT_EQ(material->GetSwitch(ZMaterial::kSwitchTextureModulate), 1) << "from the shader's defaults";

    EXPECT_TRUE(Set(material, "basecolor", "#ff8000"));
    EXPECT_FLOAT_EQ(material->GetColor(0).x, 1.0f);
    // Six digits leave alpha out, so opacity goes back to 1.
    EXPECT_FLOAT_EQ(material->GetOpacity(), 1.0f);
    // Eight digits alone are AARRGGBB, as the content writes colours.
    EXPECT_TRUE(Set(material, "basecolor", "80FF0000"));
    EXPECT_FLOAT_EQ(material->GetColor(0).x, 1.0f);
    EXPECT_FLOAT_EQ(material->GetColor(0).y, 0.0f);
    // The leading 80 is the alpha: 0x80 is 128, about 0.502 of 255.
    EXPECT_FLOAT_EQ(material->GetOpacity(), 128 / 255.0f);
    // The key is known, so the call answers true even though there is no such shader.
    EXPECT_TRUE(Set(material, "shader", "absent"));
    EXPECT_EQ(material->GetShader(), library.FindShader("sprite")) << "an unknown shader changes nothing";
    // The material lets go of the texture before the texture is deleted below.
    material->ReturnToPool();
    taken.clear();
    EXPECT_EQ(ZMaterial::Find("tile_blue"), nullptr) << "a released material leaves the group";
    delete base;
}

TEST_F(MaterialTest, TheSerializerKnowsTheElement)
{
    ZSerializerBase* serializer = ZSerializerBase::FindByName("material");
    ASSERT_NE(serializer, nullptr);
    // The temporary light lives until the comparison is done. Equality shows that a light hands
    // out the registered serializer, not one of its own.
    EXPECT_EQ(ZSerializerBase::FindByName("light"), ZLight().GetSerializer());
}

// One call of SetOpacity: the value given, whether the modulation switch was set beforehand and to
// what, then the opacity and switch expected after it.
struct OpacityCase
{
    float value;
    bool specified;
    uint8_t before;
    float stored;
    uint8_t after;
};

TEST_F(MaterialTest, OpacityClampsAndSwitchesModulation)
{
    // Values are held between 0 and 1, and a specified switch goes off for an opaque material and
    // on otherwise. 0.99990 already counts as opaque and 0.99985 does not, so the border lies
    // between them. An unspecified switch stays at 0 and unspecified, even for 0.5.
    const OpacityCase cases[] = {
        {1.5f, true, 1, 1.0f, 0},         {-2.0f, true, 0, 0.0f, 1}, {0.99990f, true, 1, 0.99990f, 0},
        {0.99985f, true, 0, 0.99985f, 1}, {0.5f, false, 0, 0.5f, 0},
    };
    for (const OpacityCase& c : cases)
    {
        // A fresh material for each row, so that a switch specified for one does not carry over to
        // the next.
        ZMaterial* material = Take();
        if (c.specified)
            material->SetSwitch(ZMaterial::kSwitchTextureModulate, c.before);
        material->SetOpacity(c.value);
        EXPECT_FLOAT_EQ(material->GetOpacity(), c.stored) << c.value;
        EXPECT_EQ(material->GetSwitch(ZMaterial::kSwitchTextureModulate), c.after) << c.value;
        EXPECT_EQ(material->IsSwitchSpecified(ZMaterial::kSwitchTextureModulate), c.specified) << c.value;
    }
}

TEST_F(MaterialTest, ChangesReachTheShaderCode)
{
    ZMaterial* material = ZMaterial::CreateForShader("m", library.FindShader("sprite"));
    taken.push_back(material);
    auto* code = static_cast<RecordingCode*>(library.FindShader("sprite")->GetCode());
    ASSERT_NE(code, nullptr);
    // Read after creation, so changes reported while the material was set up do not count.
    const int before = code->changes;
    // The shader starts modulation on, so full opacity turns it off: the first change. The filter
    // is the second. The repeated opacity finds the switch already off, and setting color 1 is not
    // reported either.
    material->SetOpacity(1.0f);
    material->SetFilter(true);
    material->SetOpacity(1.0f);
    material->SetColor(1, V4{1.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(code->changes, before + 2) << "an opacity change that leaves the switch alone says nothing";
}

TEST_F(MaterialTest, CloneTakesNameShaderTexturesAndSwitches)
{
    ZTexture* texture = Pixels("shared.png", true);
    ZMaterial* source = ZMaterial::CreateForShader("gem", library.FindShader("sprite"));
    taken.push_back(source);
    source->SetTexture(0, texture, true);
    source->SetBlendAdd(true);
    // Counted while the source holds the texture: the clone adds one, and returning both leaves
    // one fewer than this.
    const int references = texture->GetRefCount();

    ZMaterial* clone = Take();
    clone->CloneFrom(source);
    EXPECT_STREQ(clone->GetName(), "gem_clone");
    EXPECT_EQ(clone->GetShader(), source->GetShader());
    EXPECT_EQ(clone->GetTexture(0), texture);
    EXPECT_EQ(texture->GetRefCount(), references + 1);
    EXPECT_EQ(clone->GetSwitch(ZMaterial::kSwitchBlendAdd), 1);
    EXPECT_FLOAT_EQ(clone->GetOpacity(), 1.0f);

    clone->ReturnToPool();
    source->ReturnToPool();
    taken.clear();
    EXPECT_EQ(texture->GetRefCount(), references - 1);
    delete texture;
}

TEST_F(MaterialTest, TextureMatrixNeeds)
{
    ZTexture* texture = Pixels("plain.png", true);
    ZMaterial* material = Take();
    material->SetTexture(0, texture, false);
    EXPECT_FALSE(material->NeedsTextureMatrix());
    _M44 scroll;
    scroll.m[2][0] = 0.5f;
    // A matrix alone is not enough; it is needed once the transform switch is on as well.
    material->SetTextureMatrix(0, scroll);
    EXPECT_FALSE(material->NeedsTextureMatrix()) << "switch 20 is off";
    material->SetSwitch(ZMaterial::kSwitchTextureTransform, 1);
    EXPECT_TRUE(material->NeedsTextureMatrix());
    material->ReturnToPool();
    taken.clear();
    delete texture;
}

TEST_F(MaterialTest, ARecycledMaterialForgetsTheLastUsersRenderState)
{
    // Allocated directly and not through Take: the same pointer comes back below, and listing it
    // twice would have TearDown return it twice.
    ZMaterial* first = ZMaterial::Allocate();
    ASSERT_NE(first, nullptr);
    first->GetRenderState()->m_words[0] = 0x1; // additive, say
    first->GetRenderState()->SetId(0x80000001u);
    first->ReturnToPool();
    ZMaterial* again = Take();
    ASSERT_EQ(again, first) << "the pool hands the last returned material out first";
    ASSERT_NE(again->GetRenderState(), nullptr);
    EXPECT_EQ(again->GetRenderState()->m_words[0], 0u);
    EXPECT_EQ(again->GetRenderState()->GetId(), 0u);
}

TEST_F(MaterialTest, ThePoolRunsOutAndRefills)
{
    const int free = ZMaterial::GetFreeCount();
    std::vector<ZMaterial*> all;
    // Runs until the pool answers null. These materials go on a list of their own, which the loop
    // below returns.
    while (ZMaterial* material = ZMaterial::Allocate())
        all.push_back(material);
    EXPECT_EQ(int(all.size()), free);
    // The pool makes its materials a block at a time: none is handed out twice across the blocks.
    EXPECT_EQ(std::set<ZMaterial*>(all.begin(), all.end()).size(), all.size());
    EXPECT_EQ(ZMaterial::GetFreeCount(), 0);
    EXPECT_EQ(ZMaterial::Allocate(), nullptr) << "an empty pool refuses";
    for (ZMaterial* material : all)
        material->ReturnToPool();
    EXPECT_EQ(ZMaterial::GetFreeCount(), free);
}

TEST_F(MaterialTest, ReleasedByTheManagerWhenNobodyHoldsIt)
{
    ZMaterial* material = Take();
    taken.clear();
    const int free = ZMaterial::GetFreeCount();
    // Going from one reference back to none is what parks the material; UnloadParked then frees
    // what is parked.
    material->AddRef();
    material->Release();
    ZResourceManager::GetInstance()->UnloadParked();
    EXPECT_EQ(ZMaterial::GetFreeCount(), free + 1) << "parked at 0 and put back in the pool, not deleted";
}

TEST_F(MaterialTest, HeldPastTheReleaseOfAllResourcesItGoesBackToThePoolWithItsTextureWhenTheManagerEnds)
{
    // A sprite's material at shutdown: the scene lets go of it only after the resource groups
    // were released, so no group is left to free it.
    static int texturesGone = 0;
    // A local class cannot use the function's automatic variables, so its destructor counts in a
    // static.
    struct CountedTexture : ZTexture
    {
        ~CountedTexture() override { ++texturesGone; }
    };
    // A static keeps its value when the test is repeated in one process, so it is reset.
    texturesGone = 0;
    ZMaterial* material = Take();
    taken.clear();
    const int free = ZMaterial::GetFreeCount();
    auto* texture = new CountedTexture();
    texture->SetName("held_page");
    material->SetTexture(0, texture, true);
    material->AddRef();
    ZResourceManager::GetInstance()->ReleaseAll();
    ASSERT_EQ(material->GetParent(), nullptr) << "still held: cut loose, not freed";
    ASSERT_EQ(ZMaterial::GetFreeCount(), free);
    // Drops the last reference when no group is left, so it falls to the manager's end to collect
    // the material.
    material->Release();
    ZResourceManager::DestroyInstance();
    EXPECT_EQ(ZMaterial::GetFreeCount(), free + 1);
    EXPECT_EQ(texturesGone, 1);
    // Handed out again, it starts unreferenced: its next holder's release parks it.
    ZMaterial* again = Take();
    ASSERT_EQ(again, material);
    EXPECT_EQ(again->GetRefCount(), 0);
    EXPECT_EQ(again->GetTexture(0), nullptr);
}

TEST(Light, DefaultsAndSceneProperties)
{
    // The test owns this light and deletes it below.
    ZLight* light = ZLight::Create();
    EXPECT_STREQ(light->GetName(), "light");
    EXPECT_FLOAT_EQ(light->GetRange(), 500.0f);
    EXPECT_FLOAT_EQ(light->GetMultiplier(), 1.0f);
    EXPECT_FLOAT_EQ(light->GetAttenuation(0), 1.0f);
    EXPECT_FLOAT_EQ(light->GetAttenuation(1), 0.0f);
    const auto set = [light](const char* key, const char* value)
    { return light->SetProperty(ZNameId(key).Value(), key, value); };
    EXPECT_TRUE(set("type", "spot"));
    EXPECT_EQ(light->GetType(), ZLight::kSpot);
    EXPECT_TRUE(set("type", "Spot"));
    // Text that matches no type sets kOmni instead of keeping kSpot, unlike a material's unknown
    // shader, which leaves the old one.
    EXPECT_EQ(light->GetType(), ZLight::kOmni) << "the comparison is exact";
    EXPECT_TRUE(set("type", "direction"));
    EXPECT_EQ(light->GetType(), ZLight::kDirection);
    EXPECT_TRUE(set("range", "120.5"));
    EXPECT_TRUE(set("attenuation2", "0.25"));
    EXPECT_TRUE(set("color", "1,0.5,0"));
    EXPECT_TRUE(set("hotspotangle", "0.3"));
    EXPECT_FLOAT_EQ(light->GetRange(), 120.5f);
    EXPECT_FLOAT_EQ(light->GetAttenuation(2), 0.25f);
    EXPECT_FLOAT_EQ(light->GetColor().y, 0.5f);
    EXPECT_FLOAT_EQ(light->GetHotspotAngle(), 0.3f);
    delete light;

    RecordingRender render;
    ZLight lights[13];
    // The list takes addresses and has room for 12; pushing one more leaves its size as it is
    // instead of growing it.
    for (ZLight& l : lights)
        render.GetLights().PushBack(&l);
    EXPECT_EQ(render.GetLights().Size(), 12u) << "the thirteenth light is refused";
}
