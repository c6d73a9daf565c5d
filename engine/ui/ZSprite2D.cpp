/*
 * Keeps a sprite's material, picture, size and texture transform in step. A picture enters through
 * SetTexture, goes to stage 0 of the material and, unless the size is kept, on to AttachTexture,
 * which holds it, sizes the sprite and ends in UpdateTextureMapping. The held picture and the
 * awaited one carry a reference apiece but share one listener entry when they are the same. A
 * picture still with the loader is merely awaited, and OnResourceLoaded later runs the mapping
 * again.
 */
#include "engine/ui/ZSprite2D.h"

#include <cstdio>
#include <cstring>

#include "engine/core/ZUtil.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZShaderLibrary.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZResourceManager.h"

namespace
{
ZSerializerRTTI<ZSprite2D> s_sprite2DSerializer;

constexpr ZNameId kNoAtlas{"noatlas"};
constexpr ZNameId kSizeModel{"sizemodel"};
constexpr const char* kDefaultMaterial = "sprite2d_material";
constexpr const char* kBeamsFile = "resources:beams.jpg";

// An empty name counts as no name, so that SetTextureMaterial falls back to the default material.
const char* TextureName(const ZTextureResource* texture)
{
    const char* name = texture ? texture->GetName() : nullptr;
    return name && name[0] ? name : nullptr;
}
} // namespace

ZSprite2D::ZSprite2D()
{
    SetFlags(kNode2D);
    SetFlags(kNodeSnapToPixels);
}

ZSprite2D::~ZSprite2D()
{
    // The wait ends first. If both pointers name one picture, this leaves the shared listener
    // entry in place, and DropTexture, finding m_awaited null, then removes it.
    AwaitTexture(nullptr);
    DropTexture();
}

void ZSprite2D::DropTexture()
{
    if (!m_texture)
        return;
    // One listener entry serves both when the awaited picture is the held one.
    if (m_texture != m_awaited)
        m_texture->RemoveListener(this);
    m_texture->Release();
    m_texture = nullptr;
}

void ZSprite2D::AwaitTexture(ZTextureResource* texture)
{
    if (texture == m_texture)
        texture = nullptr;
    // Waiting again for the same picture changes nothing, so repeated mapping updates do not pile
    // up references.
    if (texture == m_awaited)
        return;
    if (m_awaited)
    {
        if (m_awaited != m_texture)
            m_awaited->RemoveListener(this);
        m_awaited->Release();
    }
    m_awaited = texture;
    if (texture)
    {
        texture->AddListener(this);
        texture->AddRef();
    }
}

ZSprite2D* ZSprite2D::Create()
{
    auto* sprite = new ZSprite2D();
    sprite->SetMaterialByName(kDefaultMaterial);
    return sprite;
}

ZSprite2D* ZSprite2D::CreateWithMaterial(ZMaterial* material)
{
    auto* sprite = new ZSprite2D();
    sprite->SetMaterial(material);
    sprite->m_ownsMaterial = material != nullptr;
    return sprite;
}

ZSprite2D* ZSprite2D::CreateFromTexture(ZTextureResource* texture)
{
    auto* sprite = new ZSprite2D();
    sprite->SetTextureMaterial(TextureName(texture));
    // Must be in force before SetTexture, whose attach step reads it to take the image's size.
    sprite->m_sizeActual = true;
    sprite->UpdateTextureMapping();
    sprite->SetTexture(texture);
    return sprite;
}

ZSprite2D* ZSprite2D::CreateFromFile()
{
    auto* sprite = new ZSprite2D();
    sprite->SetTextureMaterial(kBeamsFile);
    ZTexture* texture = ZTexture::FindOrLoad(kBeamsFile, 0, kTextureLoadNow);
    if (texture && texture->IsLoaded())
    {
        // With keepSize this fills the material's stage 0 without attaching; the next call takes
        // the reference and sizes the sprite.
        sprite->SetTexture(texture, true);
        sprite->AttachTexture(texture);
    }
    return sprite;
}

ZSerializerBase* ZSprite2D::GetSerializer() const
{
    return &s_sprite2DSerializer;
}

ZNode* ZSprite2D::Clone()
{
    auto* copy = new ZSprite2D();
    copy->CopyFrom(this);
    return copy;
}

void ZSprite2D::CopyFrom(ZNode* source)
{
    ZSprite::CopyFrom(source);
    auto* other = ZEntityCast<ZSprite2D>(source);
    if (!other || other == this)
        return;
    // Both size fields are copied before the picture is attached, because AttachTexture reads them
    // when it sets the size. The copy then holds its own reference and listener entry.
    m_sizeActual = other->m_sizeActual;
    m_sizeGiven = other->m_sizeGiven;
    if (other->m_textureAttached && other->m_texture)
        AttachTexture(other->m_texture);
}

void ZSprite2D::SetMaterialByName(const char* name)
{
    ZShaderLibrary* library = ZShaderLibrary::GetInstance();
    ZShaderBase* shader = library ? library->FindShader("sprite") : nullptr;
    ZMaterial* material = shader ? ZMaterial::CreateForShader(name, shader) : nullptr;
    if (material)
        material->SetFlags(kResourceManaged);
    // The old material is given back, not overwritten: the new one replaces it.
    m_ownsMaterial = false;
    SetMaterial(material);
    m_ownsMaterial = material != nullptr;
}

void ZSprite2D::SetTextureMaterial(const char* textureName)
{
    if (!textureName || !textureName[0])
    {
        SetMaterialByName(kDefaultMaterial);
        return;
    }
    char name[256];
    // A longer name is cut, not overrun: the prefix takes 9 characters and the terminator 1, which
    // leaves 246 of the 256 for the texture's name.
    std::snprintf(name, sizeof(name), "sprite2d=%s", textureName);
    SetMaterialByName(name);
}

void ZSprite2D::SetTexture(ZTextureResource* texture, bool keepSize)
{
    // A width and height given for the previous picture do not bind a new one; setting the same
    // picture again keeps them.
    if (!keepSize && texture != m_texture)
        m_sizeGiven = 0;
    m_textureAttached = !keepSize;
    // The material comes first, because the mapping done below reads the picture from stage 0.
    if (ZMaterial* material = GetMaterial())
        material->SetTexture(0, texture, false);
    if (m_textureAttached && texture)
        AttachTexture(texture);
    else if (m_sizeActual)
        UpdateTextureMapping();
}

ZTextureResource* ZSprite2D::GetTexture() const
{
    if (m_texture)
        return m_texture;
    const ZMaterial* material = GetMaterial();
    return material ? material->GetTexture(0) : nullptr;
}

// Sizes the sprite side by side with what the layout gave: if m_sizeGiven is 1, the width is 100
// and the image is 64 by 32, the sprite becomes 100 by 32.
void ZSprite2D::AttachTexture(ZTextureResource* texture)
{
    m_textureAttached = true;
    // Attaching the held picture again skips the reference counting and just refreshes size and
    // mapping, which is what OnResourceLoaded relies on.
    if (texture != m_texture)
    {
        DropTexture();
        m_texture = texture;
        if (texture)
        {
            texture->AddListener(this);
            texture->AddRef();
        }
    }
    // An unloaded picture is held without reading its sizes; OnResourceLoaded comes back here once
    // they are known.
    if (!texture || !texture->IsLoaded())
        return;
    // A stretched sprite keeps the size its layout gave it; only "actual" follows the image.
    if (m_sizeActual)
        SetSize((m_sizeGiven & 1) ? GetSize().x : float(texture->GetImageWidth()),
                (m_sizeGiven & 2) ? GetSize().y : float(texture->GetImageHeight()));
    UpdateTextureMapping();
}

void ZSprite2D::OnResourceLoaded(ZResource* resource)
{
    if (m_textureAttached && resource && resource == static_cast<ZResource*>(m_texture))
        AttachTexture(m_texture);
    // Also reached for a picture that was merely awaited: its mapping is set now and the wait
    // ends.
    UpdateTextureMapping();
}

// If the new material brings its own stage 0 picture, an attached sprite moves its hold over to
// that one.
void ZSprite2D::OnMaterialChanged()
{
    ZMaterial* material = GetMaterial();
    if (m_textureAttached && material && material->GetTexture(0))
        SetTexture(material->GetTexture(0), false);
}

// Changes the mapping at once; the sprite's size follows the image at the next AttachTexture.
void ZSprite2D::SetSizeModelActual(bool actual)
{
    m_sizeActual = actual;
    UpdateTextureMapping();
}

void ZSprite2D::UpdateTextureMapping()
{
    ZMaterial* material = GetMaterial();
    if (!material)
        return;
    ZTextureResource* texture = material->GetTexture(0);
    // The loader may be writing the picture's sizes right now: the mapping stays as it is until the
    // picture has been handed back, which tells this sprite through OnResourceLoaded.
    if (texture && texture->IsWithLoader())
    {
        AwaitTexture(texture);
        return;
    }
    AwaitTexture(nullptr);
    // A 100 by 60 image in a 128 by 64 texture is padded and gets the texture's own matrix; an
    // image that fills its texture, or a stretched sprite, gets the default matrix with the
    // transform switched off.
    const bool padded = m_sizeActual && texture && texture->GetTextureWidth() > 0 &&
                        texture->GetTextureHeight() > 0 &&
                        (texture->GetImageWidth() != texture->GetTextureWidth() ||
                         texture->GetImageHeight() != texture->GetTextureHeight());
    material->SetTextureMatrix(0, padded ? texture->GetTextureMatrix() : _M44());
    material->SetSwitch(ZMaterial::kSwitchTextureTransform, padded ? 1 : 0);
}

bool ZSprite2D::SetProperty(uint32_t id, const char* name, const char* value)
{
    if (id == ZAttr::Path.Value())
    {
        if (!value || !value[0])
            return true;
        // Inside a screen's resource context the texture loads with the screen's other resources.
        ZResourceManager* manager = ZResourceManager::PeekInstance();
        const int mode = manager && manager->GetContextDepth() > 0 ? kTextureLoadLater : kTextureLoadNow;
        SetTexture(ZTexture::FindOrLoad(value, 0, mode));
        return true;
    }
    // Marks the picture that is in stage 0 at this moment, so the key has an effect only after the
    // path.
    if (id == kNoAtlas.Value())
    {
        ZMaterial* material = GetMaterial();
        if (ZTextureResource* texture = material ? material->GetTexture(0) : nullptr)
            texture->AddTextureFlags(kTextureNoAtlas);
        return true;
    }
    // Width and height leave their mark here and then go on to ZSprite::SetProperty. A path that
    // names another picture after them clears the marks.
    if (id == ZAttr::Width.Value())
        m_sizeGiven |= 1;
    if (id == ZAttr::Height.Value())
        m_sizeGiven |= 2;
    if (id == kSizeModel.Value())
    {
        // Every value other than "actual", null included, selects the stretched model.
        SetSizeModelActual(value && std::strcmp(value, "actual") == 0);
        return true;
    }
    return ZSprite::SetProperty(id, name, value);
}

void ZSprite2D::SaveAttributes(ISaveVisitor* visitor)
{
    if (!visitor)
        return;
    if (!TestFlags(kNode2D))
        visitor->Attribute("is2d", "false");
    ZSprite::SaveAttributes(visitor);
}
