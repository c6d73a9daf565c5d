/*
 * Drives an elliptical ring of sprites that are children of one node, the target, and take their
 * place and size from the size source, which may be the same node. Setting the source fixes the
 * size and the number of sprites; Start then puts the sprites on the target and restarts the
 * clocks, and Update works out place, scale and alpha from the timer. Hiding or losing the source
 * only notes a stop time, which Update turns into the fade. Slots can be empty because a sprite
 * may be deleted from outside, so loops over them test for null.
 */
#include "engine/controllers/ZHighlight2.h"

#include <algorithm>
#include <cmath>

#include "engine/core/ZFrameTimer.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZSprite.h"

namespace
{

ZSprite* MakePlainRingSprite(ZMaterial* material)
{
    return ZSprite::Create(100.0f, 100.0f, PIVOT_CENTER, material);
}

// The order of the arguments makes a NaN come out as 0.
float Clamp01(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}

// A world point set as the position of a node under its geometric parent.
void PlaceAtWorld(ZSprite* sprite, V3 p)
{
    // The point is converted in place; without a geometric parent the world coordinates are used
    // as they are.
    if (auto* parent = ZEntityCast<ZGeom>(sprite->FindGeomParent()))
        parent->WorldToLocal(p);
    sprite->SetPosition(p);
}

} // namespace

ZSprite* (*g_makeRingSprite)(ZMaterial* material) = MakePlainRingSprite;

ZHighlight2::~ZHighlight2()
{
    for (ZSprite*& sprite : m_sprites)
    {
        delete sprite;
        sprite = nullptr;
    }
    ForgetSizeSource();
}

ZSprite* ZHighlight2::NewRingSprite(ZMaterial* material)
{
    ZSprite* sprite = g_makeRingSprite ? g_makeRingSprite(material) : nullptr;
    // Heard of when the target deletes it with its other children.
    if (sprite)
        sprite->AddStateListener(this);
    return sprite;
}

// The target is set before the size source because ForgetSizeSource compares the two to decide
// whether to stop listening.
ZHighlight2* ZHighlight2::Create(ZNode* node, ZMaterial* material, float spacing, ZNode* target)
{
    auto* h = new ZHighlight2();
    h->endTime = -1.0f;
    h->spacing = spacing;
    h->SetMaterial(material);
    h->SetTarget(target ? target : node);
    h->SetSizeSource(node);
    return h;
}

ZHighlight2* ZHighlight2::CreateDefault(ZHighlight2* source)
{
    auto* h = new ZHighlight2();
    if (source)
        h->CopySettings(source);
    return h;
}

// Copies the look and the timer but neither the target nor the size source, so a copy still needs
// Attach. Slots are matched one to one: an empty slot in the source empties the slot here too,
// which keeps the copied sprite count in step with the sprites.
void ZHighlight2::CopySettings(ZHighlight2* source)
{
    if (!source || source == this)
        return;
    for (int i = 0; i < kMaxSprites; ++i)
    {
        ZSprite* from = source->m_sprites[i];
        if (!from)
        {
            delete m_sprites[i];
            m_sprites[i] = nullptr;
            continue;
        }
        // Made without a material, since the one of the matching source sprite is set just below.
        if (!m_sprites[i])
            m_sprites[i] = NewRingSprite(nullptr);
        if (!m_sprites[i])
            continue;
        m_sprites[i]->SetMaterial(from->GetMaterial());
        m_sprites[i]->SetSize(from->GetSize());
        m_sprites[i]->SetSpriteScale(from->GetScale());
    }
    endTime = source->endTime;
    releaseSelfOnStop = source->releaseSelfOnStop;
    slowRingSpeed = source->slowRingSpeed;
    fastRingSpeed = source->fastRingSpeed;
    depth = source->depth;
    size = source->size;
    minimumSize = source->minimumSize;
    margin = source->margin;
    smallScale = source->smallScale;
    largeScale = source->largeScale;
    breathingAmplitude = source->breathingAmplitude;
    breathingSpeed = source->breathingSpeed;
    minimumCount = source->minimumCount;
    spacing = source->spacing;
    introTime = source->introTime;
    speedChangeTime = source->speedChangeTime;
    fadeOutTime = source->fadeOutTime;
    introRadius = source->introRadius;
    fadeInTime = source->fadeInTime;
    fadeOutGrowth = source->fadeOutGrowth;
    m_timer = source->m_timer;
    m_material = source->m_material;
    m_spriteCount = source->m_spriteCount;
}

void ZHighlight2::ForgetSizeSource()
{
    if (m_sizeSource && m_sizeSource != m_target)
        m_sizeSource->RemoveStateListener(this);
    m_sizeSource = nullptr;
}

void ZHighlight2::Attach(ZNode* node)
{
    SetTarget(node);
    // A node that is not a sprite has no size to read, so the ring keeps the size and sprite count
    // it had.
    if (ZEntityCast<ZSprite>(node))
        SetSizeSource(node);
    else
        ForgetSizeSource();
}

void ZHighlight2::SetSizeSource(ZNode* node)
{
    ForgetSizeSource();
    auto* sprite = ZEntityCast<ZSprite>(node);
    if (!sprite)
        return;
    m_sizeSource = node;
    node->AddStateListener(this);
    size = sprite->GetSize();
    // Areas are compared, not sides: 200 by 0 falls below the minimum of 10 by 10 and is replaced
    // by it, while 5 by 30 is kept.
    if (size.x * size.y < minimumSize.x * minimumSize.y)
        size = minimumSize;
    // One sprite per `spacing` units of the outline, then doubled, because every second sprite
    // fades out at the end of the intro. With size 100 by 100, margin 30 and spacing 40 this is
    // 520 / 40 = 13, so 26 are asked for and SetSpriteCount rounds them up to 28.
    int n = spacing > 0.0f
                ? int((2.0f * size.x + 2.0f * size.y + 2.0f * margin.x + 2.0f * margin.y) / spacing)
                : minimumCount;
    n = std::max(n, int(minimumCount));
    SetSpriteCount(2 * n);
}

void ZHighlight2::SetSpriteCount(int count)
{
    int c = std::max(0, count);
    // Update gives every fourth sprite the small scale, and a multiple of four lets that pattern
    // close without a seam.
    c = std::min((c + 3) / 4 * 4, kMaxSprites);
    // Sprites beyond the new count would stay on the target, frozen: they go.
    for (int i = c; i < kMaxSprites; ++i)
    {
        delete m_sprites[i];
        m_sprites[i] = nullptr;
    }
    m_spriteCount = c;
    for (int i = 0; i < c; ++i)
    {
        if (!m_sprites[i])
        {
            m_sprites[i] = NewRingSprite(m_material);
            if (!m_sprites[i])
                continue;
            if (m_material)
                m_sprites[i]->SetMaterial(m_material);
        }
        ZSprite* s = m_sprites[i];
        // Snapping to whole pixels would make a slowly moving sprite jump, so it is turned off.
        // The old flags are kept first because the notification needs both states.
        const uint32_t old = s->GetFlags();
        if (old & kNodeSnapToPixels)
        {
            s->ClearFlags(kNodeSnapToPixels);
            s->NotifyFlagsChanged(s->GetFlags(), old);
        }
        s->MoveBy(0.0f, 0.0f, depth);
    }
}

void ZHighlight2::SetMaterial(ZMaterial* material)
{
    m_material = material;
    for (ZSprite* s : m_sprites)
    {
        if (s)
            s->SetMaterial(material);
    }
}

void ZHighlight2::Start()
{
    // Update treats only a positive stop time as a stop, so this clears one left by an earlier
    // run.
    m_stopTime = double(-1.0e38f);
    // The ring size is fixed here for the whole run; a later change of `size` or `margin` shows
    // only after the next Start.
    m_ringSize = {size.x + 2.0f * margin.x, size.y + 2.0f * margin.y};
    m_breathingPhase = 0.0f;
    m_ringAngle = 0.0f;
    for (int i = 0; i < m_spriteCount; ++i)
    {
        ZSprite* s = m_sprites[i];
        if (!s)
            continue;
        // Stop takes the sprites off their parent, so a restarted ring has to add them again.
        if (m_target && s->GetParent() != m_target)
            m_target->AddChild(s);
        s->SetAlpha(0.0f);
        s->SetSpriteScale(smallScale);
        s->SetActive(true);
    }
    if (m_target != m_sizeSource)
    {
        V3 origin;
        if (auto* source = ZEntityCast<ZGeom>(m_sizeSource))
            source->LocalToWorld(origin);
        for (int i = 0; i < m_spriteCount; ++i)
        {
            if (!m_sprites[i])
                continue;
            PlaceAtWorld(m_sprites[i], origin);
            m_sprites[i]->MoveBy(0.0f, 0.0f, depth);
        }
    }
    m_timer = 0.0f;
}

void ZHighlight2::Update()
{
    const float delta = float(g_frameTimer ? g_frameTimer->frameDelta : 0.0);
    const double now = FrameClockNow();
    m_timer += delta;

    // The speed eases from fast to slow. Halfway through `speedChangeTime` u is 0.5 and g is 0.75,
    // which gives 1000 * 0.25 + 700 * 0.75 = 775 with the default speeds.
    const float u = speedChangeTime > 0.0f ? Clamp01(m_timer / speedChangeTime) : 1.0f;
    const float g = 1.0f - (1.0f - u) * (1.0f - u);

    float f = 0.0f;
    // This fade is complete at `endTime`, so it begins `fadeOutTime` earlier: with an end at 2 s
    // and 0.3 s of fading, at 1.85 s v is 0.5 and f is 0.25. Until that window opens, a stop time
    // can still start the other fade.
    if (endTime > -1.0f && endTime - m_timer < fadeOutTime)
    {
        const float v = fadeOutTime > 0.0f ? (fadeOutTime - (endTime - m_timer)) / fadeOutTime : 1.0f;
        f = Clamp01(v) * Clamp01(v);
    }
    else if (m_stopTime > 0.0)
    {
        const float v = fadeOutTime > 0.0f ? float((now - m_stopTime) / double(fadeOutTime)) : 1.0f;
        f = Clamp01(v) * Clamp01(v);
    }

    // The offset shrinks slowly at first, then fast, then gently. At half of `introTime` a is 0.5,
    // a3 is 0.875 and intro about 0.41, which leaves about 381 of the 650 units.
    const float a = introTime > 0.0f ? Clamp01(m_timer / introTime) : 1.0f;
    const float a3 = 1.0f - a * a * a;
    const float intro = 1.0f - a3 * a3 * a3 * a3;
    const float introOffset = (1.0f - intro) * introRadius;
    const float c = fadeInTime > 0.0f ? Clamp01(m_timer / fadeInTime) : 1.0f;

    m_breathingPhase += breathingSpeed * delta;
    float breathing = breathingAmplitude * std::cos(m_breathingPhase);

    V2 growth;
    float m = 1.0f;
    // At the full fade each half-axis has grown from 0.5 to 1.1 times the ring size with the
    // default growth, while the sprites have shrunk to nothing and the breathing has died away.
    if (f > 0.0f)
    {
        growth = {fadeOutGrowth * f * m_ringSize.x, fadeOutGrowth * f * m_ringSize.y};
        m = 1.0f - f;
        breathing *= 1.0f - f;
    }

    // Speeds are in units along the outline, so dividing by its length makes a larger ring turn
    // through a smaller angle per second. An empty outline leaves the angle alone instead of
    // dividing by zero.
    const float perimeter = 2.0f * m_ringSize.x + 2.0f * m_ringSize.y;
    if (perimeter > 0.0f)
        m_ringAngle += delta * (fastRingSpeed * (1.0f - g) + slowRingSpeed * g) / perimeter;

    // Without a size source (or after it went) the ring circles the target's origin.
    V3 centre;
    if (m_sizeSource && m_target != m_sizeSource)
    {
        if (auto* source = ZEntityCast<ZGeom>(m_sizeSource))
            source->LocalToWorld(centre);
    }
    else if (!m_sizeSource && m_target)
    {
        if (auto* target = ZEntityCast<ZGeom>(m_target))
            target->LocalToWorld(centre);
    }
    // When the target is its own size source the sprites already live in its space, so no
    // conversion is needed; otherwise the centre is a world point.
    const bool local = m_sizeSource && m_target == m_sizeSource;

    for (int i = 0; i < m_spriteCount; ++i)
    {
        ZSprite* s = m_sprites[i];
        if (!s || !s->IsActive())
            continue;
        const V2& scale = (i % 4 == 3) ? smallScale : largeScale;
        s->SetSpriteScale({scale.x * m, scale.y * m});

        float alpha = c * (1.0f - f);
        // Even sprites fade out while intro goes from 0.7 to 1, at half strength at 0.85, so the
        // dense incoming ring settles with half its sprites.
        if (i % 2 == 0 && intro >= 0.7f)
            alpha *= 1.0f - Clamp01((intro - 0.7f) / 0.3f);
        s->SetAlpha(alpha);
        // A sprite switched off here is skipped by the test at the top of the loop until Start
        // activates it again.
        if (alpha <= 0.0f)
            s->SetActive(false);

        const float b = m_ringAngle + float(i) * 6.2831855f / float(m_spriteCount);
        s->SetRotationZ(1.5707964f - b);
        const float x = centre.x + (0.5f * m_ringSize.x + growth.x + introOffset + breathing) * std::cos(b);
        const float y = centre.y + (0.5f * m_ringSize.y + growth.y + introOffset + breathing) * std::sin(b);
        float z = centre.z + depth;
        // Keeps the ring from going below -995: a centre at -100 with depth -900 would give -1000.
        // Written as a negated test so that a NaN is caught too.
        if (!(z > -995.0f))
            z = -995.0f;
        if (local)
            s->SetPositionXYZ(x, y, z);
        else
            PlaceAtWorld(s, {x, y, z});
    }
}

// The sprites leave the target but stay in their slots for a later Start. Releasing itself comes
// last, as nothing here may use the members after that.
void ZHighlight2::Stop()
{
    for (int i = 0; i < m_spriteCount; ++i)
    {
        if (m_sprites[i] && m_sprites[i]->GetParent())
            m_sprites[i]->GetParent()->RemoveChild(m_sprites[i]);
    }
    if (releaseSelfOnStop)
        ReleaseSelf();
}

void ZHighlight2::FlagsChanged(ZNode* node, uint32_t newFlags, uint32_t oldFlags)
{
    (void)oldFlags;
    if (node == m_sizeSource && ((newFlags & kNodeHidden) || !(newFlags & kNodeActive)))
        m_stopTime = double(float(FrameClockNow()));
}

void ZHighlight2::NodeGone(ZNode* node)
{
    ZControllerNodeBase::NodeGone(node);
    if (node == m_sizeSource)
    {
        // The ring fades out as if its node had been hidden.
        m_sizeSource = nullptr;
        m_stopTime = double(float(FrameClockNow()));
    }
    // The slot is emptied so that the destructor does not delete the sprite a second time; the
    // count stays, and the others keep their places on the ring.
    for (ZSprite*& sprite : m_sprites)
    {
        if (sprite == node)
            sprite = nullptr;
    }
}
