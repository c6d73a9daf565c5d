// The board's frame: the order of its timed work, the row-by-row sweeps that bring the tiles in
// and out, the quarter turns of the whole board, showing, hiding and fading it, and the two ways a
// dive ends on the board's side.
#include <algorithm>
#include <cmath>

#include "engine/audio/ZSound.h"
#include "engine/controllers/ZFlicker.h"
#include "engine/controllers/ZProgressBar.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZMath.h"
#include "engine/ui/ZGameSprite.h"
#include "engine/ui/ZMousePointer.h"
#include "game/common/IGameShell.h"
#include "game/dive/board/IDiveHost.h"
#include "game/dive/board/ZBoard.h"
#include "game/dive/board/ZBoardHints.h"
#include "game/dive/model/ZBoardGrid.h"
#include "game/dive/model/ZBoardRules.h"
#include "game/dive/model/ZTile.h"
#include "game/dive/model/ZToken.h"

namespace
{

M33 TurnZ(float angle)
{
    M33 m;
    m.SetRotationZ(angle);
    return m;
}

// A tile without a background counts as finished, so it can't hold up the end of a sweep.
bool SweepRunning(ZTile* tile)
{
    ZGameSprite* background = tile->getBackground();
    return background && background->GetFadeState() != ZGameSprite::kFadeNone;
}
} // namespace

// Sweeps and landing batches move on in every phase and also during a pause. What comes after the
// phase test runs only in active play, in an order where pops come before the check for new
// artifacts or a win.
void ZBoard::Update()
{
    ZGroup::Update();
    sweepStep();
    flushLandingBatch();
    IDiveHost* dive = GetDiveHost();
    if (dive->GetPhase() != IDiveHost::kPlaying || dive->IsPaused())
        return;
    const double dt = g_frameTimer ? g_frameTimer->frameDelta : 0.0;

    updateTips();

    const double airUsed = dive->GetAirRunningTime();
    if (airUsed > 3.0)
        m_exitGlowDone = true;
    else if (!m_exitGlowDone)
        setExitGlow((1.0f - std::clamp(float(airUsed / 3.0), 0.0f, 1.0f)) * 0.4f);

    // A value of -1 means that no rotation runs. A rotation of zero duration starts at 0, which
    // still passes this test and ends in the same step.
    if (m_rotationLeft > -1.0f)
    {
        m_rotationLeft -= float(dt);
        m_rotationElapsed += float(dt);
        SetOrientation(m_rotationStart);
        // A rotation of no duration turns at once.
        float t =
            m_rotationDuration > 0.0f ? std::clamp(m_rotationElapsed / m_rotationDuration, 0.0f, 1.0f) : 1.0f;
        if (m_rotationLeft <= 0.0f)
        {
            releaseRotationLock();
            if (m_rotateBoard)
                m_rotateBoard->Stop();
            play(m_rotateBoardEnd, "rotateboardend");
            m_rotationLeft = -1.0f;
            // The grid turns only now, at the end of the movement. Until then the board is drawn
            // turning while its links and gravity stay as they were.
            m_boardAngle = m_rotationStartAngle + m_rotationAngle;
            if (m_rotationDirection == -1)
                turnCounterClockwise();
            else
                turnClockwise();
            // Sets the final angle to an exact quarter turn, even if rounding in the two separate
            // time counters left t slightly below 1.
            t = 1.0f;
        }
        applyRotation(m_rotationAngle * t);
    }

    // While the result waits for an artifact in flight, the return below keeps pops, freezing and
    // new artifacts from running.
    if (m_airOutPending)
    {
        if (ZBoardHints* hints = ZBoardHints::PeekInstance(); !hints || !hints->HasInFlight())
            airOut();
        return;
    }

    if (ZBoardHints* hints = ZBoardHints::PeekInstance())
        hints->UpdateHintTimer(dt);
    spreadFreeze();
    popPendingGroups(float(dt));
    // A pop may have ended the dive, and then neither new artifacts nor a second result may
    // follow.
    if (dive->IsEnding())
        return;

    SCompletionCount count;
    const bool bar = dive->GetCompletionCount(count);
    // The clamp comes before the cast, since a negative count would turn into a huge unsigned
    // limit.
    const uint32_t remaining =
        bar ? uint32_t(std::max(count.remaining, 0)) : uint32_t(m_lettersToCome.size());
    // The board never asks for more artifacts than are still needed. With a maximum of 3, 2
    // remaining and 1 on the board, the limit is 2 and more are placed. With 0 remaining the limit
    // is 0, so the win test is reached.
    const uint32_t limit = std::min(m_maxArtifacts, remaining);
    if (m_artifacts.size() < limit)
        placeArtifacts();
    else if (bar && count.slots > 0 && count.remaining <= 0)
        winDive();
}

// Starts the fade of one row per frame, then waits until no tile is fading. m_sweepRow stays at
// the height after the last row, so later frames go straight to that wait.
void ZBoard::sweepStep()
{
    if (m_sweepState != kSweepIntro && m_sweepState != kSweepOutro)
        return;
    const int height = m_grid->getHeight();
    const int width = m_grid->getWidth();
    // One row with tiles a frame; a row without tiles costs nothing.
    while (int(m_sweepRow) < height)
    {
        bool any = false;
        for (int column = 0; column < width; ++column)
        {
            if (ZTile* tile = m_grid->tileAt(column, int(m_sweepRow)))
            {
                any = true;
                if (m_sweepState == kSweepIntro)
                    tile->fadeIn();
                else
                    tile->fadeOut();
            }
        }
        ++m_sweepRow;
        if (any)
            break;
    }
    if (int(m_sweepRow) < height)
        return;
    for (ZTile* tile : m_gridTiles)
    {
        if (SweepRunning(tile))
            return;
    }
    if (m_sweepState == kSweepIntro)
    {
        m_sweepState = kSweepReady;
        // Batches that landed during the intro may still be waiting, and this is where they get
        // their match search.
        resolveAllWaiting();
    }
    else
        m_sweepState = kSweepIdle;
}

// Only sets up the turn; Update carries it out. A direction of 1 is clockwise with a negative
// angle, and any other value counts as -1. A call during a rotation is ignored, which protects the
// stored start orientation.
void ZBoard::startRotation(int direction, float duration)
{
    if (isRotating())
        return;
    GetDiveHost()->DisarmAbility();
    m_rotationDirection = direction == 1 ? 1 : -1;
    m_rotationAngle = direction == 1 ? -kHalfPi : kHalfPi;
    m_rotationStart = Orientation();
    m_rotationStartAngle = m_boardAngle;
    m_rotationDuration = std::max(duration, 0.0f);
    m_rotationLeft = m_rotationDuration;
    m_rotationElapsed = 0.0f;
    if (ZMousePointer* pointer = ZMousePointer::PeekInstance(); pointer && !m_holdsPointerLock)
    {
        // The flag records that this lock is the board's own, so the lock is taken once and
        // releaseRotationLock gives it back once.
        pointer->LockInput(true);
        m_holdsPointerLock = true;
    }
    play(m_rotateBoard, "rotateboard");
}

void ZBoard::releaseRotationLock()
{
    // Only the lock the rotation took is given back: another party's lock stays.
    if (!m_holdsPointerLock)
        return;
    m_holdsPointerLock = false;
    if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
        pointer->LockInput(false);
}

// The angle is measured from the orientation at the start of the turn, not from the last frame, so
// rounding errors don't build up over the movement.
void ZBoard::applyRotation(float angle)
{
    M33 turned = TurnZ(angle);
    M33::MultiplyAssign(m_rotationStart, turned);
    SetOrientation(turned);
    // A sprite is drawn facing the camera with its own orientation only: the board's turn moves
    // where tokens and arrows stand, not which way they face. Tokens therefore keep no turn of
    // their own and stay upright, while the exit arrows take the board's whole turn so that they
    // keep pointing out of the board through their side.
    m_tokenOrientation = M33();
    turnExitArrows(m_rotationStartAngle + angle);
}

void ZBoard::turnExitArrows(float angle)
{
    for (ZTile* tile : m_exitTiles)
        tile->setExitTurn(angle);
}

// The grid gets its new rotation and gravity before the refill, because refillAfterTurn asks the
// tiles about filling and lit exits as they are after the turn.
void ZBoard::turnClockwise()
{
    ++m_quarterTurns;
    m_orientation = (m_orientation + 1) % 4;
    m_grid->setRotation(m_orientation);
    m_grid->updateGravity();
    m_grid->applyRotation();
    refillAfterTurn();
}

void ZBoard::turnCounterClockwise()
{
    ++m_quarterTurns;
    // Adding 3 steps back by one without going below zero: 0 becomes 3, and 3 becomes 2.
    m_orientation = (m_orientation + 3) % 4;
    m_grid->setRotation(m_orientation);
    m_grid->updateGravity();
    m_grid->applyRotation();
    refillAfterTurn();
}

// Asks for tokens on empty tiles, leaving out those already in kTileIncoming, then lets tokens
// leave that the turn has put on a lit exit.
void ZBoard::refillAfterTurn()
{
    for (ZTile* tile : m_gridTiles)
    {
        if (!tile->getToken() && tile->getState() != kTileIncoming && tile->isFillable())
            tile->requestFill();
    }
    for (ZTile* tile : m_exitTiles)
    {
        ZToken* token = tile->getToken();
        if (token && tile->isExitLit() && tile->isMatchable())
            token->leaveExit();
    }
}

// Resets only the drawn orientation and angles. m_orientation and the grid's rotation are not
// touched here.
void ZBoard::restoreOrientation()
{
    SetOrientation(m_loadOrientation);
    m_boardAngle = 0.0f;
    m_tokenOrientation = M33();
    turnExitArrows(0.0f);
}

void ZBoard::startIntro()
{
    m_sweepRow = 0;
    m_sweepState = kSweepIntro;
    clearSelection();
    clearPreview();
}

void ZBoard::startOutro()
{
    m_sweepRow = 0;
    m_sweepState = kSweepOutro;
    clearSelection();
    clearPreview();
    stopLoops();
    for (ZPulseController* pulse : m_pulses)
    {
        if (pulse && pulse->GetTarget())
            pulse->SetActive(false);
    }
}

// Cuts the intro short: fades are reset at once and the waiting batches are searched, as at the
// end of a full sweep. Once the board is ready the call does nothing.
void ZBoard::finishIntro()
{
    if (m_sweepState == kSweepReady)
        return;
    for (ZTile* tile : m_gridTiles)
        tile->resetFade();
    m_sweepState = kSweepReady;
    resolveAllWaiting();
}

void ZBoard::stopLoops()
{
    if (m_freezeWarning)
        m_freezeWarning->Stop();
    m_freeze.Stop();
    if (m_rotateBoard)
        m_rotateBoard->Stop();
}

void ZBoard::prepareLevelView()
{
    m_breakToExitShown = false;
    clearPreview();
    finishIntro();
    SetScale({0.2f, 0.2f, 1.0f});
}

// Grows the board quickly at first and then more slowly: t of 0 gives a scale of 0.36, 0.5 gives
// 0.84 and 1 gives 1.
void ZBoard::fadeStep(float t)
{
    const float u = 0.8f * t + 0.2f;
    const float s = 1.0f - (u - 1.0f) * (u - 1.0f);
    SetScale({s, s, 1.0f});
}

// The node is hidden or shown at once, and the matching sweep is started as well so that the
// tiles' fades and the sweep state follow. Unlike startOutro, this leaves loops and pulses
// running.
void ZBoard::setVeiled(bool veiled)
{
    if (veiled)
        SetFlags(kNodeHidden);
    else
        ClearFlags(kNodeHidden);
    m_sweepRow = 0;
    m_sweepState = veiled ? kSweepOutro : kSweepIntro;
    clearSelection();
    clearPreview();
}

// The theme is limited to 0 to 5 because it indexes the texture tables. A theme without a texture
// leaves the one in use.
void ZBoard::applyTheme(int theme)
{
    m_theme = std::clamp(theme, 0, 5);
    if (m_selectFrame && m_frameTextures[m_theme])
        m_selectFrame->SetTexture(m_frameTextures[m_theme], true);
    for (ZGameSprite* sprite : m_highlights)
    {
        if (m_highlightTextures[m_theme])
            sprite->SetTexture(m_highlightTextures[m_theme], true);
    }
}

void ZBoard::endCleanup()
{
    stopLoops();
    for (ZPulseController* pulse : m_pulses)
    {
        if (pulse)
            pulse->SetActive(false);
    }
    if (ZBoardHints* hints = ZBoardHints::PeekInstance())
        hints->HideAll();
    resetBoard();
    // If the dive ends in the middle of a turn, Update no longer gets to release the pointer lock,
    // so it is given back here.
    releaseRotationLock();
}

void ZBoard::OnTimerExpired(ZProgressBarTimer* timer)
{
    (void)timer;
    IDiveHost* dive = GetDiveHost();
    if (dive->GetPhase() == IDiveHost::kNoDive || dive->IsEnding())
        return;
    dive->DisarmAbility();
    // An artifact on its way to the bar still counts: the result waits until it is delivered.
    if (ZBoardHints* hints = ZBoardHints::PeekInstance(); hints && hints->HasInFlight())
    {
        m_airOutPending = true;
        // Input is closed at once, so the player can't go on playing while the result is pending.
        m_inputEnabled = false;
        return;
    }
    airOut();
}

// Decides a dive whose air is gone. Without a completion count, filled is 0 and the medal
// thresholds decide from that.
void ZBoard::airOut()
{
    m_airOutPending = false;
    SCompletionCount count;
    const int filled = GetDiveHost()->GetCompletionCount(count) ? count.filled : 0;
    // Out of air, the dive is won with any medal, "complete" included.
    if (MedalLevel(filled, m_thresholds) != kMedalNone)
        winDive();
    else
        loseDive();
}

// Update and airOut can both get here, so the guard makes a second call, or one after a loss, do
// nothing.
void ZBoard::winDive()
{
    IDiveHost* dive = GetDiveHost();
    if (dive->GetPhase() == IDiveHost::kNoDive || dive->IsEnding())
        return;
    dive->EndDive(false);
    dive->HideEmptyCompletionSlots();
    clearPreview();
}

void ZBoard::loseDive()
{
    IDiveHost* dive = GetDiveHost();
    if (dive->GetPhase() == IDiveHost::kNoDive || dive->IsEnding())
        return;
    GetGameShell()->ShowGameOver(false);
    play(dive->GetGameOverSound(), "gameover");
    dive->EndDive(true);
    clearPreview();
}
