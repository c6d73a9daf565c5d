/*
 * Animates a material by rewriting its stage-0 texture matrix. The strip controller finds material
 * and strip in SetUp, turns elapsed time into a frame number in Update and lets ApplyFrame write
 * the matrix. A frame asked for before the strip has its image is parked in the pending fields and
 * replayed by OnResourceLoaded, while Await holds the listener entry and reference for that wait.
 * The scroll controller has no frames: it advances wrapped offsets and phases and writes their
 * sum.
 */
#include "engine/controllers/ZAnimateTexture2D.h"

#include <cmath>

#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZMath.h"
#include "engine/render/resources/ZAnimTexture.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZGeomObject.h"
#include "engine/scene/ZSceneTree.h"

namespace
{

// The second transform switch, turned on by both controllers.
constexpr int kSwitchSecondTransform = 21;

// By the records' ids: these kinds live in libraries above the controllers.
constexpr ZTypeRecord kSpriteRecord{"ZSprite", nullptr};

float FrameDelta()
{
    // Without a frame timer the delta is 0, so animations stand still.
    return float(g_frameTimer ? g_frameTimer->frameDelta : 0.0);
}

ZMaterial* MaterialOf(ZNode* node)
{
    auto* geom = ZEntityCast<ZGeom>(node);
    return geom ? static_cast<ZMaterial*>(geom->QueryGeometry()) : nullptr;
}

// Setting a switch is what makes the renderer rebuild the material's state; the texture matrix
// alone does not.
void NotifyChanged(ZMaterial* material)
{
    material->SetSwitch(kSwitchSecondTransform, material->GetSwitch(kSwitchSecondTransform));
}

} // namespace

ZAnimateTexture2D::ZAnimateTexture2D(ZGeom* target) : ZControllerNodeBase(target)
{
    // animTexture is still null here, so SetUp looks for a strip in stage 0. One assigned later by
    // creating code reaches the material when Start runs SetUp again.
    SetUp();
}

ZAnimateTexture2D::~ZAnimateTexture2D()
{
    Await(nullptr);
}

void ZAnimateTexture2D::Await(ZAnimTexture* strip)
{
    // Asking again for the same strip must not add a second reference or listener entry, since
    // only one of each is given back.
    if (strip == m_awaited)
        return;
    ZAnimTexture* old = m_awaited;
    m_awaited = strip;
    if (strip)
    {
        strip->AddListener(this);
        strip->AddRef();
    }
    if (old)
    {
        // The listener entry goes first: Release may drop the last reference, and the strip must
        // not be touched after that.
        old->RemoveListener(this);
        old->Release();
    }
}

bool ZAnimateTexture2D::StripReady()
{
    // The loader writes the strip's sizes until the manager hands it back: no frame can be placed
    // before that, and the one asked for waits for OnResourceLoaded.
    if (animTexture->HasImage())
        return true;
    Await(animTexture);
    return false;
}

void ZAnimateTexture2D::OnResourceLoaded(ZResource* resource)
{
    if (!m_awaited || resource != static_cast<ZResource*>(m_awaited))
        return;
    const int32_t frame = m_pendingFrame;
    const float fraction = m_pendingFraction;
    m_pendingFrame = -1;
    m_pendingFraction = -1.0f;
    Await(nullptr);
    // The field may have been pointed at another strip during the wait; a request made for the old
    // one is then dropped.
    if (!animTexture || static_cast<ZResource*>(animTexture) != resource)
        return;
    // At most one request is set, because SetPosition and ApplyFrame each clear the other's field:
    // the latest one wins.
    if (fraction >= 0.0f)
        SetPosition(fraction);
    else if (frame >= 0)
        ApplyFrame(frame);
}

ZAnimateTexture2D* ZAnimateTexture2D::Create(ZGeom* target, bool active)
{
    auto* controller = new ZAnimateTexture2D(target);
    if (target)
        target->AddChild(controller);
    controller->SetActive(active);
    return controller;
}

void ZAnimateTexture2D::SetUp()
{
    position = 0.0f;
    // Makes the next ApplyFrame write its matrix even if it asks for the frame shown last.
    lastFrame = -1;
    material = MaterialOf(m_target);
    if (!material)
        return;
    material->SetSwitch(ZMaterial::kSwitchTextureTransform, 1);
    material->SetSwitch(kSwitchSecondTransform, 1);
    if (animTexture)
    {
        material->SetTexture(0, animTexture, true);
    }
    else
    {
        // Only a real strip is adopted: a plain texture has no frames to step through.
        animTexture = ZEntityCast<ZAnimTexture>(material->GetTexture(0));
    }
}

void ZAnimateTexture2D::Start()
{
    SetUp();
    ApplyFrame(0);
}

void ZAnimateTexture2D::Stop()
{
    ApplyFrame(0);
}

void ZAnimateTexture2D::Update()
{
    if (!material || !animTexture || !animTexture->IsLoaded() || !animTexture->HasImage() ||
        !(frameRate > 0.0f))
        return;
    const int32_t count = animTexture->GetFrameCount();
    if (count <= 0)
        return;
    // Position is not wrapped, because stopAt measures it in whole rounds. With 8 frames, position
    // 19.5 shows frame 3 and stands for 2.4375 rounds; a stopAt of 2 ends playback once position
    // reaches 16.
    position += FrameDelta() * frameRate;
    ApplyFrame(int32_t(std::fmod(position, float(count))));
    if (stopAt > -1.0f && position / float(count) >= stopAt)
        SetActive(false);
}

void ZAnimateTexture2D::SetPosition(float fraction)
{
    if (!animTexture)
        return;
    if (!StripReady())
    {
        m_pendingFrame = -1;
        // Raised to 0 because OnResourceLoaded reads a negative fraction as no request.
        m_pendingFraction = fraction < 0.0f ? 0.0f : fraction;
        return;
    }
    ApplyFrame(int32_t(float(animTexture->GetFrameCount()) * fraction));
}

void ZAnimateTexture2D::ApplyFrame(int32_t frame)
{
    if (!material || !animTexture)
        return;
    if (!StripReady())
    {
        m_pendingFrame = frame;
        m_pendingFraction = -1.0f;
        return;
    }
    const int32_t count = animTexture->GetFrameCount();
    if (count <= 0 || frame == lastFrame)
        return;
    lastFrame = frame;
    _M44 m = animTexture->GetFrameMatrix(frame);
    if (animTexture->GetImageWidth() != animTexture->GetTextureWidth() ||
        animTexture->GetImageHeight() != animTexture->GetTextureHeight())
        _M44::Multiply(m, animTexture->GetTextureMatrix(), m);
    material->SetTextureMatrix(0, m);
    NotifyChanged(material);
}

ZTextureUVScroll* ZTextureUVScroll::Create(ZGeom* target)
{
    auto* controller = new ZTextureUVScroll();
    controller->SetTarget(target);
    if (target && target->IsA(kSpriteRecord))
    {
        controller->material = MaterialOf(target);
        if (controller->material)
            controller->material->SetSwitch(ZMaterial::kSwitchTextureTransform, 1);
    }
    else if (auto* object = ZEntityCast<ZGeomObject>(target); object && object->GetPartCount() == 1)
    {
        // Scrolling one material of a many-part primitive would move that part alone.
        controller->material = MaterialOf(target);
        if (controller->material)
            controller->material->SetSwitch(ZMaterial::kSwitchTextureTransform, 0);
    }
    if (controller->material)
        controller->material->SetSwitch(kSwitchSecondTransform, 1);
    // SetTarget made the controller a child of the target; this moves it under the scene tree,
    // while the target link and its listener entry stay.
    ZSceneTree::GetInstance()->AddChild(controller);
    controller->SetActive(true);
    return controller;
}

void ZTextureUVScroll::Update()
{
    if (!material)
        return;
    const float dt = FrameDelta();
    wavePhase.x = std::fmod(wavePhase.x + waveSpeed.x * dt, kTwoPi);
    wavePhase.y = std::fmod(wavePhase.y + waveSpeed.y * dt, kTwoPi);
    // Wrapping keeps the floats small over long runs: 0.95 plus a step of 0.1 becomes 0.05. fmod
    // keeps the sign, so a negative speed gives offsets between -1 and 0.
    offset.x = std::fmod(offset.x + speed.x * dt, 1.0f);
    offset.y = std::fmod(offset.y + speed.y * dt, 1.0f);
    // The cosine is 1 at phase 0, so the wobble begins at its full amplitude rather than at the
    // plain offset.
    const float tu = std::fmod(std::cos(wavePhase.x) * waveAmplitude.x + offset.x, 1.0f);
    const float tv = std::fmod(std::cos(wavePhase.y) * waveAmplitude.y + offset.y, 1.0f);
    _M44 m;
    m.m[2][0] = tu;
    m.m[2][1] = tv;
    m.m[2][2] = 1.0f;
    m.m[2][3] = 0.0f;
    material->SetTextureMatrix(0, m);
    NotifyChanged(material);
}
