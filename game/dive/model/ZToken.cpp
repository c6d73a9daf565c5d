// Tokens: type and looks, falls and spawns, landing, the pop swell and the pool's reset.
#include "game/dive/model/ZToken.h"

#include <algorithm>
#include <cmath>

#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZRandom.h"
#include "engine/scene/ZParticleEmitterSystem.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/dive/model/IBoardHost.h"
#include "game/dive/model/ZArtifact.h"
#include "game/dive/model/ZModelSettings.h"
#include "game/dive/model/ZTile.h"
#include "game/dive/model/ZTokenType.h"

namespace
{
// World z distance by which a token is put in front of its tile: moveTo and beginSpawn both
// subtract it, so a tile at z 100 gets its token at z 70.
constexpr float kTokenAboveTile = 30.0f;
// A fall shorter than this, in the parent's units, does not put the token in the moving state,
// which also keeps a near-zero length out of the division in stepMovement.
constexpr float kMinMove = 1.0f / 8192.0f;
constexpr float kBlinkSeconds = 0.08f;

// A one-time tip: shown once while its flag setting is false, then the flag is set.
void ShowTipOnce(ZPropertyBool& flag, const char* tipName)
{
    if (flag.GetValue())
        return;
    if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
        tips->OpenTimedToolTip(tipName, nullptr, 0, 3.0f);
    MarkTipShown(flag);
}

// Without a frame timer the step is 0, so falls and look timers stand still instead of failing.
double FrameDelta()
{
    return g_frameTimer ? g_frameTimer->frameDelta : 0.0;
}
} // namespace

float TokenSpeedSetting()
{
    return g_tokenSpeed.GetValue();
}

float TokenAccelerationSetting()
{
    return g_diveTokenAcceleration.GetValue();
}

ZToken::ZToken()
{
    SetMaterialByName("sprite2d_material");
    SetSize(kSize, kSize);
    SetFadeSpeed(kDefaultFadeSpeed);
    SetFlags(kNodeToken);
    m_speed = TokenSpeedSetting();
}

// Unhooks from the swap controller first, since it holds this token as a listener and would
// otherwise call a destroyed object when it stops.
ZToken::~ZToken()
{
    if (m_swapController)
        m_swapController->RemoveListener(this);
    m_swapController = nullptr;
    // The emitter is a child and goes with the sprite.
    m_sparkle = nullptr;
}

void ZToken::initialise()
{
    SetName("Token");
    if (ZTextureResource* texture = GetLevelTokenTexture(0, kLookPlain))
        SetTexture(texture, true);
    m_lookCount = 0;
    SetRotationZ(0.0f);
    m_rotationAngle = 0.0f;
}

// The type and colour group of the last use are still in place here, so the plain look shown is
// that of the old type until setType is called.
void ZToken::resetForUse(const M33& orientation)
{
    m_state = kTokenFree;
    m_hovered = false;
    m_hintPulse = false;
    ClearFlags(kNodePickable);
    // The random share spreads the idle blinks; without it, tokens taken from the pool together
    // would blink together.
    m_nextBlink = FrameClockNow() + double(RandomFloat()) * 25.0;
    Rewind();
    SetAlpha(1.0f);
    setPopScale(1.0f);
    SetActive(true);
    if (m_colourGroup != -1)
        showLook(kLookPlain);
    m_lookCount = 0;
    SetOrientation(orientation);
    m_speed = TokenSpeedSetting();
}

// Clears the token's own links. The tile's token and incoming-token pointers are not touched here,
// so whoever releases a token still on a tile has to clear those.
void ZToken::release()
{
    SetActive(false);
    m_tile = nullptr;
    m_previousTile = nullptr;
    leaveMovementGroup();
    // The gravity last seen stays: the next use takes the board's token orientation as it is.
    SetOrientation(M33{});
    m_state = kTokenFree;
    releaseSparkle();
    m_artifact = nullptr;
    m_lookCount = 0;
}

// The colour group drops to -1 first and is set again from the level's row, so an artifact or an
// out-of-range type ends with -1, which makes showLook ignore it. A missing texture leaves the
// current picture.
void ZToken::setType(int32_t type)
{
    m_type = type;
    m_colourGroup = -1;
    if (type != kArtifactTokenType)
    {
        m_artifact = nullptr;
        if (const ZTokenTypeInfo* row = GetLevelTokenType(type))
            m_colourGroup = row->colourGroup;
        if (ZTextureResource* texture = GetLevelTokenTexture(type, kLookPlain))
            SetTexture(texture, true);
        m_shownLook = kLookPlain;
    }
    else
    {
        releaseSparkle();
        if (ZTextureResource* texture = GetArtifactTokenTexture())
            SetTexture(texture, true);
    }
}

// Call it after setType(kArtifactTokenType), which would otherwise replace the record's picture
// with the shared one and release the sparkle. A null record also removes the sparkle, because
// attachSparkle releases the old one before it looks at the record.
void ZToken::setArtifact(ZArtifact* record)
{
    m_artifact = record;
    if (record && record->GetTexture())
        SetTexture(record->GetTexture(), true);
    attachSparkle();
}

uint8_t ZToken::getArtifactId() const
{
    return m_artifact ? m_artifact->GetId() : 0;
}

void ZToken::attachSparkle()
{
    releaseSparkle();
    if (!m_artifact)
        return;
    ZParticleEmitterSystem* emitter = ZParticleEmitterSystem::Create();
    if (!emitter)
        return;
    emitter->SetParticleCount(15);
    emitter->SetRandomDirections(-kPi, kPi);
    if (ZMaterial* material = GetBoardHost()->sparkleTemplate())
        emitter->AddTemplate(material);
    emitter->SetPositionXYZ(0.0f, 0.0f, -10.0f);
    AddChild(emitter);
    // Kept inactive while the token or the board is still fading in; Update switches it on.
    emitter->SetActive(false);
    m_sparkle = emitter;
}

// Detaches the emitter from its parent before releasing it and clears the pointer, so a second
// call does nothing.
void ZToken::releaseSparkle()
{
    if (!m_sparkle)
        return;
    if (ZNode* parent = m_sparkle->GetParent())
        parent->RemoveChild(m_sparkle);
    m_sparkle->Release();
    m_sparkle = nullptr;
}

void ZToken::setPopScale(float scale)
{
    m_popScale = {scale, scale};
    SetSpriteScale(m_popScale);
}

// Moves the listener registration along with the pointer. Setting the same controller again
// returns early, so the token is not registered twice and does not land twice for one stop.
void ZToken::setSwapController(ZInterpolateBase* controller)
{
    if (m_swapController == controller)
        return;
    if (m_swapController)
        m_swapController->RemoveListener(this);
    m_swapController = controller;
    if (m_swapController)
        m_swapController->AddListener(this);
}

// m_shownLook changes even when no texture exists for the look. Treasure rows load look 0 alone,
// so a treasure asked to blink keeps its plain picture.
void ZToken::showLook(int32_t look)
{
    if (m_colourGroup == -1 || look < 0 || look >= kLookCount)
        return;
    m_shownLook = look;
    if (ZTextureResource* texture = GetLevelTokenTexture(m_type, look))
        SetTexture(texture, true);
}

void ZToken::pushLook(int32_t look, float duration)
{
    if (m_lookCount >= kMaxLooks)
        return;
    showLook(look);
    m_looks[m_lookCount++] = {duration, look};
}

// Looks play from the top of the stack down, so they are pushed in reverse: the blink goes last
// and shows first, and the pleased face below it has 999 s to outlast the pop.
void ZToken::startPop()
{
    showLook(kLookPlain);
    pushLook(kLookGood, 999.0f);
    pushLook(kLookBlink, kBlinkSeconds);
}

void ZToken::showSelected()
{
    showLook(kLookPlain);
    pushLook(kLookGood, 30.0f);
    pushLook(kLookBlink, kBlinkSeconds);
}

// Pushed in reverse order of play: blink 0.08 s, sad 1.5 s, blink 0.08 s, then the plain entry,
// whose -1 duration removes it on the next step.
void ZToken::showDeselected()
{
    showLook(kLookPlain);
    pushLook(kLookPlain, -1.0f);
    pushLook(kLookBlink, kBlinkSeconds);
    pushLook(kLookBad, 1.5f);
    pushLook(kLookBlink, kBlinkSeconds);
}

void ZToken::setHover(bool on)
{
    m_hovered = on;
    if (on)
    {
        m_lookCount = 0;
        showLook(kLookPlain);
    }
}

void ZToken::glance(int32_t look, float duration)
{
    pushLook(look, duration);
    pushLook(kLookBlink, kBlinkSeconds);
}

// Counts down the top look alone; those below keep their full time until uncovered. Time overshot
// by one look is not taken from the next. The idle blink is considered when the stack is empty, so
// it cannot interrupt a running sequence.
void ZToken::advanceLooks(float dt)
{
    if (m_lookCount >= 1)
    {
        SLook& top = m_looks[m_lookCount - 1];
        top.duration -= dt;
        if (top.duration <= 0.0f)
        {
            --m_lookCount;
            showLook(m_lookCount > 0 ? m_looks[m_lookCount - 1].look : kLookPlain);
        }
        return;
    }
    if (FrameClockNow() >= m_nextBlink)
    {
        pushLook(kLookPlain, -1.0f);
        pushLook(kLookBlink, kBlinkSeconds);
        m_nextBlink = FrameClockNow() + 10.0 + double(RandomFloat()) * 25.0;
    }
}

void ZToken::popSwell(float elapsed, float end, float span)
{
    const float k = end - span / 4.0f;
    float scale = 1.0f;
    if (elapsed <= k)
    {
        // k <= 0 (a pop with no swell phase) counts as a finished swell.
        const float u = k > 0.0f ? std::clamp(elapsed / k, 0.0f, 1.0f) : 1.0f;
        // The shiver grows with u squared, so the token starts out steady and shakes hardest at
        // the end of the swell.
        scale = 1.0f + 0.25f * (1.0f - (u - 1.0f) * (u - 1.0f)) + RandomFloat() * 0.4f * u * u;
    }
    else
    {
        const float range = end - k;
        // A shrink phase of no length ends at once.
        const float v = range > 0.0f ? std::clamp((elapsed - k) / range, 0.0f, 1.0f) : 1.0f;
        scale = 1.25f - 0.75f * v + RandomFloat() * 0.01f;
    }
    setPopScale(scale);
}

// A token already in a group stays there. Taking the group of the token on or heading for the tile
// keeps linked falls together, so their matches are resolved as one group.
void ZToken::joinMovementGroup(ZTile* tile)
{
    if (m_group)
        return;
    ZMovementGroup* group = nullptr;
    if (tile && tile->getToken() && tile->getToken() != this)
        group = tile->getToken()->getMovementGroup();
    if (!group && tile && tile->getIncomingToken() && tile->getIncomingToken() != this)
        group = tile->getIncomingToken()->getMovementGroup();
    if (!group)
        group = GetBoardHost()->currentMovementGroup();
    if (!group)
        return;
    m_group = group;
    group->tokens.push_back(this);
}

void ZToken::leaveMovementGroup()
{
    ZMovementGroup* group = m_group;
    if (!group)
        return;
    // The pointer is cleared before the board may drop the emptied group, so the token is not left
    // pointing at a dropped one.
    m_group = nullptr;
    auto& tokens = group->tokens;
    tokens.erase(std::remove(tokens.begin(), tokens.end(), this), tokens.end());
    if (tokens.empty())
        GetBoardHost()->dropMovementGroup(group);
}

// Works out the target in the parent's space, then records the straight path for stepMovement.
// From (0, 0) to (48, 64) the direction is (48, 64) and the length 80; the direction is not
// normalised here. m_tile becomes the destination at once, before the token gets there, while the
// tile left behind is kept in m_previousTile for onArrived to clear.
void ZToken::moveTo(ZTile* tile)
{
    if (!tile)
        return;
    V3 tileWorld;
    tile->LocalToWorld(tileWorld);
    V3 target = tileWorld;
    target.z -= kTokenAboveTile;
    if (ZGeom* parent = dynamic_cast<ZGeom*>(GetParent()))
        parent->WorldToLocal(target);
    V3 position;
    GetPosition(position);
    m_moveTarget = target;
    // The path is flat: z stays as it is during the fall and takes the target's value when
    // stepMovement snaps the token into place.
    m_moveDirection = {target.x - position.x, target.y - position.y, 0.0f};
    m_moveProgress = 0.0f;
    m_moveLength = std::sqrt(m_moveDirection.x * m_moveDirection.x + m_moveDirection.y * m_moveDirection.y);
    if (m_moveLength >= kMinMove)
    {
        m_state = kTokenMoving;
        joinMovementGroup(tile);
        tile->setIncomingToken(this);
    }
    if (m_colourGroup != -1)
        showLook(kLookPlain);
    m_lookCount = 0;
    pushLook(kLookDown, -1.0f);
    pushLook(kLookBlink, kBlinkSeconds);
    if (m_tile)
    {
        m_tile->setState(kTileWaiting);
        m_previousTile = m_tile;
    }
    m_tile = tile;
    tile->setState(kTileIncoming);
}

void ZToken::beginSpawn(ZTile* tile)
{
    if (!tile)
        return;
    V3 world;
    tile->LocalToWorld(world);
    world.z -= kTokenAboveTile;
    SetWorldPosition(world);
    ZGameSprite* background = tile->getBackground();
    // A tile with no background, or one fading out or at alpha 0, does not show. The token then
    // waits at alpha 0 in the spawning state, since it is the end of a fade-in that settles it.
    const bool tileShown =
        background && background->GetFadeState() != kFadingOut && background->GetAlpha() != 0.0f;
    if (tileShown)
        StartFadeIn();
    SetAlpha(0.0f);
    m_state = kTokenSpawning;
    joinMovementGroup(tile);
    m_previousTile = m_tile;
    m_tile = tile;
    tile->setIncomingToken(this);
    tile->setState(kTileIncoming);
}

// Lands a spawned token. The state test ignores fade-ins that end in another state. The tile gets
// its token before resolveMatches runs, so the board sees the new piece.
void ZToken::OnFadedIn()
{
    if (m_state != kTokenSpawning || !m_tile)
        return;
    m_state = kTokenSettled;
    ZTile* tile = m_tile;
    tile->setToken(this);
    tile->setState(kTileIdle);
    tile->setIncomingToken(nullptr);
    tile->tileChanged();
    GetBoardHost()->resolveMatches(m_group);
}

void ZToken::OnStopped(ZInterpolateBase* interpolator)
{
    if (interpolator == m_swapController)
        onArrived();
}

// Shared landing for falls, which stepMovement reports, and swaps, which OnStopped reports. The
// looks come first, then the tiles are handed over, and the board resolves matches last, when the
// tiles already show the new layout.
void ZToken::onArrived()
{
    IBoardHost* host = GetBoardHost();
    if (m_colourGroup != -1)
        showLook(kLookPlain);
    m_lookCount = 0;
    pushLook(kLookPlain, -1.0f);
    pushLook(kLookBlink, kBlinkSeconds);
    pushLook(kLookGood, 0.6f);
    pushLook(kLookBlink, kBlinkSeconds);
    if (m_tile)
    {
        if (ZTile* left = m_tile->getLink(kDirLeft); left && left->getToken())
            left->getToken()->glance(kLookRight, 0.5f + RandomFloat() * 1.6f);
        if (ZTile* right = m_tile->getLink(kDirRight); right && right->getToken())
            right->getToken()->glance(kLookLeft, 0.5f + RandomFloat() * 1.6f);
    }
    bool leaving = false;
    if (m_type == kArtifactTokenType && m_tile)
    {
        if (m_tile->isExitTile() && !m_tile->isExitLit())
            ShowTipOnce(g_tipExitOff, "stuckonoffexit");
        else if (!m_tile->isExitTile() && !m_tile->getLink(kDirDown))
            ShowTipOnce(g_tipStuckOnNonExit, "stuckonnonexit");
        // Read before resolveMatches runs, and acted on after it; leaveExit tests the exit again,
        // as the board may have changed in between.
        leaving = m_tile->isExitTile() && m_tile->isExitLit();
    }
    if (m_state == kTokenMoving || m_state == kTokenSwapping)
    {
        setSwapController(nullptr);
        m_state = kTokenSettled;
        // The old tile is emptied only if it still names this token. In a swap the partner may
        // have landed there first, and clearing the tile then would wipe out the partner.
        if (ZTile* previous = m_previousTile; previous && previous->getToken() == this)
        {
            previous->setToken(nullptr);
            previous->tileChanged();
        }
        m_previousTile = nullptr;
        if (m_tile)
        {
            m_tile->setToken(this);
            m_tile->setState(kTileIdle);
            m_tile->setIncomingToken(nullptr);
            m_tile->tileChanged();
        }
    }
    host->resolveMatches(m_group);
    if (leaving)
        leaveExitAndGroup();
}

void ZToken::leaveExit()
{
    if (m_type != kArtifactTokenType || !m_tile || !m_tile->isExitTile() || !m_tile->isExitLit())
        return;
    m_tile->startExitFlash();
    GetBoardHost()->artifactLeft(this, 1);
}

void ZToken::leaveExitAndGroup()
{
    leaveMovementGroup();
    leaveExit();
}

// Advances a fall by one frame: speed changes first, then the distance is taken from the new
// speed. With length 80 and a step of 20, progress grows by 0.25, so the fourth such step lands
// the token. An acceleration of -1 or less leaves the speed constant.
void ZToken::stepMovement(float dt)
{
    if (m_state != kTokenMoving)
        return;
    const float acceleration = TokenAccelerationSetting();
    if (acceleration > -1.0f)
        m_speed += dt * acceleration;
    const float step = dt * m_speed;
    if (m_moveLength > 0.0f)
    {
        MoveBy(m_moveDirection.x / m_moveLength * step, m_moveDirection.y / m_moveLength * step, 0.0f);
        m_moveProgress += step / m_moveLength;
    }
    else
        m_moveProgress = 1.0f;
    if (m_moveProgress >= 1.0f)
    {
        onArrived();
        // The state is read again because onArrived lets the board act. If a new fall has begun,
        // m_moveTarget is already the next target, and snapping to it would skip that fall; the
        // speed gained so far is kept as well.
        if (m_state == kTokenSettled || m_state == kTokenPopping)
        {
            SetPosition(m_moveTarget);
            m_speed = TokenSpeedSetting();
        }
    }
}

void ZToken::Update()
{
    ZGameSprite::Update();
    const float dt = float(FrameDelta());
    const int32_t gravity = GetGravityDirection();
    if (gravity != m_gravitySeen)
    {
        // The board's turn against gravity (clockwise for gravity right). It is kept, not drawn: a
        // sprite is drawn facing the camera with its own orientation only, so a token that takes
        // no turn stays upright on screen whichever way the board stands.
        static constexpr float kAngles[4] = {kPi, kPi / 2.0f, 0.0f, -kPi / 2.0f};
        m_rotationAngle = kAngles[gravity & 3];
        m_gravitySeen = gravity;
    }
    // On a popping tile, or one that holds its token, the blink look is forced and the look timers
    // pause.
    if (m_tile && (m_tile->getState() == kTilePopping || m_tile->holdsToken()))
        showLook(kLookBlink);
    else
        advanceLooks(dt);
    // Starts the sparkle once the board's fade-in is over and the token itself is neither fading
    // nor fully transparent.
    if (m_sparkle && !(m_sparkle->IsActive() && !m_sparkle->IsHidden()) &&
        !GetBoardHost()->isBoardFadingIn() && GetFadeState() == kFadeNone && GetAlpha() >= 1.0f / 8192.0f)
    {
        m_sparkle->SetActive(true);
        m_sparkle->SetHidden(false);
    }
    stepMovement(dt);
}

// Drops the controller before the base class stops, so a later end of that controller is not taken
// for a landing.
void ZToken::Stop()
{
    setSwapController(nullptr);
    ZGameSprite::Stop();
}
