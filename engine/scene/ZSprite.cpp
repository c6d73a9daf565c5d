/*
 * Implements a flat rectangular scene node that has a size, a pivot and a material, along with hit
 * tests against its picture. Work on materials and textures goes through a table of replaceable
 * calls, and the code checks an entry before using it, so the sprite also runs with entries left
 * empty. A sprite either shares a counted material or owns a private one that takes on the
 * contents of whatever is assigned. Its size comes from the layout or from the texture; if the
 * picture is not there yet, the sprite listens for it, and an explicit size ends that wait.
 * Bounds, drawing and hit tests share one rule for finding the centre from the pivot.
 */
#include "engine/scene/ZSprite.h"

#include <cstdlib>
#include <cstring>

#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZCamera.h"
#include "engine/scene/ZFontText.h"

namespace
{

ZSerializerRTTI<ZSprite> s_spriteSerializer;

constexpr ZNameId kAlphaTexture{"alphatexture"};
constexpr ZNameId kAlpha{"alpha"};
constexpr ZNameId kSide{"side"};

ZSpriteRenderCalls RendererCalls()
{
    ZSpriteRenderCalls c;
    c.AddRef = [](ZMaterial* m) { m->AddRef(); };
    c.Release = [](ZMaterial* m) { m->Release(); };
    c.Allocate = []() { return ZMaterial::Allocate(); };
    c.CloneFrom = [](ZMaterial* target, ZMaterial* source) { target->CloneFrom(source); };
    c.Find = [](const char* name) { return ZMaterial::Find(name); };
    c.GetOpacity = [](const ZMaterial* m) { return m->GetOpacity(); };
    c.SetOpacity = [](ZMaterial* m, float opacity) { m->SetOpacity(opacity); };
    c.SetProperty = [](ZMaterial* m, uint32_t id, const char* name, const char* value)
    { return m->SetProperty(id, name, value); };
    // A sprite made while every material was in use has none, and so no texture.
    c.GetBaseTexture = [](const ZMaterial* m) { return m ? m->GetTexture(0) : nullptr; };
    c.GetTextureSize = [](const ZTextureResource* t, int& width, int& height)
    {
        width = t->GetImageWidth();
        height = t->GetImageHeight();
    };
    c.HasImage = [](const ZTextureResource* t) { return t->HasImage(); };
    // Listening and holding a reference go together, so a texture being waited for stays alive.
    // When the wait ends, the listener is removed before the release, which may drop the last
    // reference.
    c.AwaitImage = [](ZTextureResource* t, ZResourceListener* listener, bool on)
    {
        if (on)
        {
            t->AddListener(listener);
            t->AddRef();
        }
        else
        {
            t->RemoveListener(listener);
            t->Release();
        }
    };
    c.KeepsPixelCopy = [](const ZTextureResource* t)
    { return (t->GetTextureFlags() & (kTexturePixels | kTextureKeepAlpha | kTextureAlphaMap)) != 0; };
    c.GetAlphaAt = [](ZTextureResource* t, float x, float y) { return t->GetAlphaAt(x, y); };
    c.FindOrLoad = [](const char* path, uint16_t flags, int mode) -> ZTextureResource*
    { return ZTexture::FindOrLoad(path, flags, mode); };
    c.SetManaged = [](ZTextureResource* t) { t->SetFlags(kResourceManaged); };
    c.SetAlphaTexture = [](ZTextureResource* t, ZTextureResource* alpha) { t->SetAlphaTexture(alpha); };
    return c;
}

ZSpriteRenderCalls s_calls = RendererCalls();

void AddRefMaterial(ZMaterial* material)
{
    if (material && s_calls.AddRef)
        s_calls.AddRef(material);
}

void ReleaseMaterial(ZMaterial* material)
{
    if (material && s_calls.Release)
        s_calls.Release(material);
}

ZTextureResource* BaseTexture(const ZMaterial* material)
{
    return material && s_calls.GetBaseTexture ? s_calls.GetBaseTexture(material) : nullptr;
}

bool TextureSize(const ZTextureResource* texture, int& width, int& height)
{
    // Cleared first, so a caller that ignores the result reads 0 by 0 and not leftover values.
    width = height = 0;
    if (!texture || !s_calls.GetTextureSize)
        return false;
    s_calls.GetTextureSize(texture, width, height);
    return true;
}

// No texture, or no way to ask, counts as having the image, so that nothing waits for a picture
// that cannot be reported.
bool HasImage(const ZTextureResource* texture)
{
    return !texture || !s_calls.HasImage || s_calls.HasImage(texture);
}

} // namespace

// Hands out the table itself, not a copy: an entry changed through it takes effect for all sprites
// at their next call.
ZSpriteRenderCalls& SpriteRenderCalls()
{
    return s_calls;
}

// Moves point from the pivot to the rectangle's centre, with y pointing up. It adds to point and
// does not overwrite it, so callers wanting the bare offset start from zero. For a size of 100 by
// 40, PIVOT_TOPLEFT adds (50, -20). A pivot without a case leaves point alone, as for a centred
// sprite.
void GetPivotOffset(V2& point, const V2& size, uint32_t pivot)
{
    const float hw = size.x * 0.5f;
    const float hh = size.y * 0.5f;
    switch (pivot)
    {
    case PIVOT_TOPLEFT:
        point += V2{hw, -hh};
        break;
    case PIVOT_TOPRIGHT:
        point += V2{-hw, -hh};
        break;
    case PIVOT_BOTTOMLEFT:
        point += V2{hw, hh};
        break;
    case PIVOT_BOTTOMRIGHT:
        point += V2{-hw, hh};
        break;
    case PIVOT_MIDDLELEFT:
        point.x += hw;
        break;
    case PIVOT_MIDDLERIGHT:
        point.x -= hw;
        break;
    case PIVOT_TOPCENTER:
        point.y -= hh;
        break;
    case PIVOT_BOTTOMCENTER:
        point.y += hh;
        break;
    default:
        break;
    }
}

namespace
{

// Reaches sprites and font texts; a node of another type is left as it is.
void SetNodeAlpha(ZNode* node, float alpha)
{
    if (auto* sprite = ZEntityCast<ZSprite>(node))
        sprite->SetAlpha(alpha);
    else if (auto* text = ZEntityCast<ZFontText>(node))
        text->SetAlphaField(alpha);
}

} // namespace

void SetChildrenAlpha(ZNode* node, float alpha)
{
    if (!node || !node->GetFirstChild())
        return;
    // The first child is taken as it is; the walk after it passes over inactive and hidden nodes.
    ZNode* first = node->GetFirstChild();
    SetNodeAlpha(first, alpha);
    ZNodeChildIterator it(node, true, true);
    for (ZNode* n = it.Next(); n; n = it.Next())
    {
        // The first child may come up again in the walk and already has its alpha.
        if (n != first)
            SetNodeAlpha(n, alpha);
    }
}

ZSprite::ZSprite() = default;

ZSprite::~ZSprite()
{
    ReleaseMaterial(m_material);
    m_material = nullptr;
    // The string comes from strdup, so it must go back through free and not delete.
    std::free(m_pendingAlphaTexture);
}

ZSprite* ZSprite::Create(float width, float height, uint32_t pivot, ZMaterial* material)
{
    auto* sprite = new ZSprite();
    sprite->m_size = {width, height};
    sprite->m_pivot = pivot;
    sprite->SetMaterial(material);
    return sprite;
}

ZSerializerBase* ZSprite::GetSerializer() const
{
    return &s_spriteSerializer;
}

// Only the width decides: below 1, both width and height are replaced by the texture's, even if a
// height was given. If the picture has not arrived, the size is set later through the wait.
void ZSprite::EnterPhase1()
{
    ZGeom::EnterPhase1();
    // A sprite declared with width 0 takes its texture's size.
    if (m_size.x < 1.0f)
    {
        if (const ZTextureResource* texture = BaseTexture(m_material))
            SetSizeFromTexture(texture);
    }
    OnEnteredPhase1();
}

void ZSprite::CopyFrom(ZNode* source)
{
    ZGeom::CopyFrom(source);
    auto* other = ZEntityCast<ZSprite>(source);
    if (!other)
        return;
    m_pivot = other->m_pivot;
    m_textureFrame = other->m_textureFrame;
    SetSize(other->m_size.x, other->m_size.y);
    // Must follow SetSize, which cancels a running wait. The copy then waits for the same texture
    // on its own account.
    m_sizeWait.Set(other->m_sizeWait.Get());
    m_scale = other->m_scale;
    // Ownership has to be settled before SetMaterial, so that the source's material is cloned into
    // a private one and not shared. A sprite that already owns its material goes on owning it,
    // even if the source shares.
    if (other->m_ownsMaterial && !m_ownsMaterial)
        MakeOwnMaterial();
    SetMaterial(other->m_material);
}

ZNode* ZSprite::Clone()
{
    auto* copy = new ZSprite();
    copy->CopyFrom(this);
    return copy;
}

bool ZSprite::SetProperty(uint32_t id, const char* name, const char* value)
{
    if (id == ZAttr::Pivot.Value())
    {
        m_pivot = ParseAlignment(value);
        return true;
    }
    if (id == ZAttr::Material.Value())
    {
        // A null value or a name that is not found clears the sprite's material, and the attribute
        // still counts as handled.
        SetMaterial(s_calls.Find && value ? s_calls.Find(value) : nullptr);
        return true;
    }
    if (id == ZAttr::Width.Value())
    {
        SetSize(ParseFloatWithPi(value), m_size.y);
        return true;
    }
    if (id == ZAttr::Height.Value())
    {
        SetSize(m_size.x, ParseFloatWithPi(value));
        return true;
    }
    if (id == kAlphaTexture.Value())
    {
        const char* text = value ? ZStringTable::GetInstance()->GetText(value) : nullptr;
        std::free(m_pendingAlphaTexture);
        // Only the path is kept here and applied in OnLoaded, so this attribute may come before or
        // after the material. The copy is needed because the string table's text is not ours to
        // keep.
        m_pendingAlphaTexture = text ? strdup(text) : nullptr;
        return true;
    }
    if (id == kAlpha.Value())
    {
        // Goes straight to the current material and is lost if there is none, so the material
        // attribute has to come first.
        SetAlpha(ParseFloatWithPi(value));
        return true;
    }
    if (id == ZAttr::Filter.Value() || id == ZAttr::UseStencil.Value() || id == ZAttr::DrawStencil.Value() ||
        id == ZAttr::BlendAdd.Value() || id == ZAttr::BlendShadow.Value())
    {
        // These attributes belong to the material; without one they are reported as not handled.
        if (!m_material || !s_calls.SetProperty)
            return false;
        return s_calls.SetProperty(m_material, id, name, value);
    }
    if (id == kSide.Value())
    {
        const float side = ParseFloatWithPi(value);
        SetSize(side, side);
        return true;
    }
    return ZGeom::SetProperty(id, name, value);
}

void ZSprite::OnLoaded()
{
    ApplyAlphaTexture();
}

void ZSprite::ApplyAlphaTexture()
{
    if (m_pendingAlphaTexture && m_pendingAlphaTexture[0] && s_calls.FindOrLoad)
    {
        if (ZTextureResource* alpha = s_calls.FindOrLoad(m_pendingAlphaTexture, 0, 0))
        {
            if (s_calls.SetManaged)
                s_calls.SetManaged(alpha);
            // The alpha picture is attached to the base texture and not to this sprite, so other
            // materials using that texture get it as well.
            if (ZTextureResource* base = BaseTexture(m_material); base && s_calls.SetAlphaTexture)
                s_calls.SetAlphaTexture(base, alpha);
        }
    }
    // Dropped whether or not it could be applied, so a second call does nothing.
    std::free(m_pendingAlphaTexture);
    m_pendingAlphaTexture = nullptr;
}

// For a scaled size of 100 by 40 with PIVOT_TOPLEFT the centre is (50, -20), which gives left 0,
// right 100, top 0 and bottom -40.
Rectangle2D ZSprite::GetLocalRect() const
{
    const V2 s = GetScaledSize();
    V2 c;
    GetPivotOffset(c, s, m_pivot);
    Rectangle2D r;
    r.left = c.x - s.x * 0.5f;
    r.right = c.x + s.x * 0.5f;
    r.bottom = c.y - s.y * 0.5f;
    r.top = c.y + s.y * 0.5f;
    return r;
}

void ZSprite::AccumulateBounds(ZBoundingBox& box)
{
    const Rectangle2D r = GetLocalRect();
    const V3 corners[4] = {
        {r.left, r.top, 0.0f}, {r.right, r.top, 0.0f}, {r.left, r.bottom, 0.0f}, {r.right, r.bottom, 0.0f}};
    box.AddPoints(4, corners);
}

bool ZSprite::GetDrawKey(const ZCamera& camera, const _M44& world, uint32_t& key)
{
    // Without a material, or at an alpha of exactly 0, there is nothing to draw and key is left
    // untouched.
    if (!m_material || GetAlpha() == 0.0f)
        return false;
    return camera.SpriteKey(*this, world, GetLocalRect(), key);
}

void ZSprite::SetSizeFromTexture(const ZTextureResource* texture)
{
    // While the loader holds the picture its sizes are not there to read: the sprite keeps its
    // size until the picture has been handed back.
    if (texture && !HasImage(texture) && s_calls.AwaitImage)
    {
        m_sizeWait.Set(const_cast<ZTextureResource*>(texture));
        return;
    }
    m_sizeWait.Set(nullptr);
    int w = 0, h = 0;
    if (TextureSize(texture, w, h))
        SetSize(float(w), float(h));
}

void ZSprite::SizeWait::Set(ZTextureResource* texture)
{
    // Waiting for the same texture twice would add a second listener and reference, while only one
    // of each is taken back at the end.
    if (texture == m_texture)
        return;
    ZTextureResource* old = m_texture;
    // Changed before the calls below, so a load reported during either of them is compared with
    // the new texture. Null simply ends the wait.
    m_texture = texture;
    if (texture && s_calls.AwaitImage)
        s_calls.AwaitImage(texture, this, true);
    if (old && s_calls.AwaitImage)
        s_calls.AwaitImage(old, this, false);
}

void ZSprite::SizeWait::OnResourceLoaded(ZResource* resource)
{
    // Ignores a report that arrives after the wait has ended or moved to another texture.
    if (!m_texture || resource != static_cast<ZResource*>(m_texture))
        return;
    // A failed load leaves the texture unloaded: the size stays and the wait goes on for a next try.
    if (HasImage(m_texture))
        m_owner.SetSizeFromTexture(m_texture);
}

void ZSprite::SetSize(float width, float height)
{
    // A size given outright wins over one still awaited from a picture.
    m_sizeWait.Set(nullptr);
    m_size = {width, height};
}

// A sharing sprite swaps its pointer and counts references; an owning one keeps its private
// material and copies contents into it. OnMaterialChanged runs in each case, even if the same
// material is set again.
void ZSprite::SetMaterial(ZMaterial* material)
{
    if (!m_ownsMaterial)
    {
        if (material != m_material)
        {
            ZMaterial* old = m_material;
            m_material = material;
            // The new reference is taken before the old one is given up, so a material reachable
            // only through the old one is not lost in between.
            AddRefMaterial(material);
            ReleaseMaterial(old);
        }
    }
    else if (m_material && material)
    {
        // The pointer stays the same and no reference to the given material is taken, so later
        // changes to that material do not show here.
        if (material != m_material && s_calls.CloneFrom)
            s_calls.CloneFrom(m_material, material);
    }
    else if (material)
    {
        // An owning sprite without a material gets its private one now. If none can be allocated,
        // the sprite is left without a material.
        ZMaterial* own = s_calls.Allocate ? s_calls.Allocate() : nullptr;
        if (own)
        {
            if (s_calls.CloneFrom)
                s_calls.CloneFrom(own, material);
            AddRefMaterial(own);
        }
        m_material = own;
    }
    else
    {
        // The sprite still counts as owning, so the next material assigned is cloned into a newly
        // allocated one.
        ReleaseMaterial(m_material);
        m_material = nullptr;
    }
    OnMaterialChanged();
}

void ZSprite::MakeOwnMaterial()
{
    if (m_material && !m_ownsMaterial && s_calls.Allocate)
    {
        if (ZMaterial* own = s_calls.Allocate())
        {
            // Contents are copied while the sprite still holds its reference to the old material;
            // the release further down may be the last one.
            if (s_calls.CloneFrom)
                s_calls.CloneFrom(own, m_material);
            AddRefMaterial(own);
            ReleaseMaterial(m_material);
            m_material = own;
            OnMaterialChanged();
        }
    }
    // Set even when there is no material yet: SetMaterial then allocates a private one on the
    // first assignment.
    m_ownsMaterial = true;
}

// The alpha lives in the material, so on a shared material this changes every sprite that uses it.
// Call MakeOwnMaterial first to fade one sprite alone.
void ZSprite::SetAlpha(float alpha)
{
    if (m_material && s_calls.SetOpacity)
        s_calls.SetOpacity(m_material, alpha);
}

float ZSprite::GetAlpha() const
{
    if (m_material && s_calls.GetOpacity)
        return s_calls.GetOpacity(m_material);
    return 1.0f;
}

// Returns the picture's alpha under a local point, from 0 to 1. Where no pixels can be read, or a
// scaled side is 0, it returns 1, so the sprite counts as solid. It does not check that the point
// lies inside the rectangle; GetBoundsAt does that.
float ZSprite::HitTest(const V2& local) const
{
    ZTextureResource* texture = BaseTexture(m_material);
    if (!texture || !s_calls.KeepsPixelCopy || !s_calls.GetAlphaAt || !s_calls.KeepsPixelCopy(texture))
        return 1.0f;
    int imageW = 0, imageH = 0;
    TextureSize(texture, imageW, imageH);
    const V2 s = GetScaledSize();
    if (s.x == 0.0f || s.y == 0.0f)
        return 1.0f;
    V2 c;
    GetPivotOffset(c, s, m_pivot);
    // Sprite units to texels through the scaled size, so pivot, scale and a size that differs from
    // the image all map onto the right pixel. The texel position stays fractional: cutting it to an
    // integer here would move every point left of or below the centre onto its neighbour.
    const float x = (local.x - c.x) / s.x * float(imageW);
    // Both coordinates are measured from the centre. An image 200 texels wide on a sprite 100
    // units wide puts a point 25 units right of the centre at 25 / 100 * 200 = 50 texels.
    const float y = (local.y - c.y) / s.y * float(imageH);
    const int alpha = s_calls.GetAlphaAt(texture, x, y);
    // Keeping the low eight bits holds the result within 0 to 1; an alpha of 128 gives about
    // 0.502.
    return float(uint8_t(alpha)) / 255.0f;
}

// Gives a point and not a rectangle: the centre the sprite would have with that unscaled size if
// its pivot stood at in. The sprite's own size plays no part, but its scale does.
void ZSprite::GetBoundsForSize(const V2& size, const V2& in, V2& out) const
{
    out = in;
    GetPivotOffset(out, {size.x * m_scale.x, size.y * m_scale.y}, m_pivot);
}

// Tests the rectangle alone, without looking at the picture. The edges count as inside.
bool ZSprite::GetBoundsAt(const V2& local) const
{
    const V2 s = GetScaledSize();
    V2 c;
    GetPivotOffset(c, s, m_pivot);
    const V2 q = local - c;
    return -s.x * 0.5f <= q.x && q.x <= s.x * 0.5f && -s.y * 0.5f <= q.y && q.y <= s.y * 0.5f;
}

// The converted position stays in a local copy, and only the alpha test comes back: true where the
// alpha is below 1, so false for a sprite whose pixels cannot be read.
bool ZSprite::WorldToLocal2D(const V2& world) const
{
    V3 p{world.x, world.y, 0.0f};
    WorldToLocal(p);
    return HitTest({p.x, p.y}) < 1.0f;
}
