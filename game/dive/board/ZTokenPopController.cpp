// The pop sprite's flight: a launch by group size, a simple integrator, and the hand-back.
#include "game/dive/board/ZTokenPopController.h"

#include <algorithm>
#include <cmath>

#include "engine/controllers/ZInterpolateBase.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZMath.h"
#include "engine/core/ZRandom.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/ui/ZGameSprite.h"
#include "game/dive/board/ZBoardHints.h"
#include "game/dive/board/ZBoardSettings.h"
#include "game/dive/model/ZBoardRules.h"

// Throws one sprite through the air and gives it back afterwards. Creation sets the target, then
// Launch draws a random direction, speed and spin and starts the fade, and Update moves the sprite
// each frame until the fade is over. Every ending goes through Finish, which releases the
// controller; its destructor returns the sprite to the hints' pool.
ZTokenPopController* ZTokenPopController::create(ZGameSprite* sprite, int groupSize)
{
    auto* controller = new ZTokenPopController();
    // Kept under the controllers group, not under the sprite, so that a sprite someone else
    // deactivates still lets its controller see that on the next update.
    controller->SetTarget(sprite);
    ZSceneTree::GetInstance()->AddChild(controller);
    controller->Launch(groupSize);
    controller->SetActive(true);
    return controller;
}

ZTokenPopController::~ZTokenPopController()
{
    // Returning the sprite here covers each way the controller can end. With the hints already
    // gone there is no pool to return it to.
    if (auto* sprite = ZEntityCast<ZGameSprite>(m_target))
    {
        if (ZBoardHints* hints = ZBoardHints::PeekInstance())
            hints->ReturnPopSprite(sprite);
    }
}

void ZTokenPopController::Launch(int groupSize)
{
    auto* sprite = ZEntityCast<ZGameSprite>(m_target);
    if (!sprite)
        return;
    V3 start;
    sprite->GetPosition(start);
    // The sprite's position is relative to its parent, while the motion runs in world space, as
    // Update places it by world point.
    if (auto* parent = static_cast<ZGeom*>(sprite->FindGeomParent()))
        parent->LocalToWorld(start);
    m_motion.position = start;

    // From -30 to +72 degrees, a bigger group a further 30 degrees up; mirrored half the time.
    const float r = RandomFloat();
    float angle = r * 1.2566371f - (1.0f - r) * 0.5235988f;
    if (groupSize > kMinMatchRun)
        angle += 0.5235988f;
    V3 direction = {std::cos(angle), std::sin(angle), 0.0f};
    const bool mirrored = (RandomNext() & 2) == 0;
    if (mirrored)
        direction = direction * -1.0f;

    const float r2 = RandomFloat();
    float speed = (1.0f - r2) * 100.0f + r2 * 300.0f;
    // The base speed lies between 100 and 300, for instance 200 at r2 = 0.5. The size counts up to
    // 5, so larger groups get no further boost.
    if (groupSize > kMinMatchRun)
        speed += speed * float(std::min(groupSize, 5) - kMinMatchRun) * g_matchMultiplier.GetValue();
    m_launchSpeed = speed;
    m_motion.SetVelocity(direction * speed);
    m_motion.SetAcceleration({0.0f, -1000.0f, 0.0f});
    m_motion.running = true;

    const float r3 = RandomFloat();
    // Between half a turn and one and a half turns a second; r3 = 0.5 gives 2 pi, one full turn.
    m_spinSpeed = (2.0f * r3 + 1.0f) * kPi * (mirrored ? 1.0f : -1.0f);
    m_angle = 0.0f;

    sprite->SetFadeSpeed(1.0f);
    // The fade must be running before the first Update, which takes a sprite without a fade as
    // finished.
    sprite->StartFadeOut();
    sprite->SetAlpha(1.0f);
    sprite->SetSpriteScale({0.75f, 0.75f});
}

void ZTokenPopController::Update()
{
    if (m_finished)
        return;
    auto* sprite = ZEntityCast<ZGameSprite>(m_target);
    if (!sprite || !sprite->IsActive() || sprite->GetFadeState() == ZGameSprite::kFadeNone)
    {
        Finish();
        return;
    }
    const double dt = g_frameTimer ? g_frameTimer->frameDelta : 0.0;
    m_motion.Step(dt);
    m_angle += m_spinSpeed * float(dt);
    PlaceAtWorldPoint(sprite, m_motion.position);
    sprite->SetRotationZ(m_angle);
}

void ZTokenPopController::Stop()
{
    Finish();
}

void ZTokenPopController::Finish()
{
    if (m_finished)
        return;
    // Set before Release so that a Stop or Update arriving afterwards cannot release the
    // controller twice.
    m_finished = true;
    Release();
}
