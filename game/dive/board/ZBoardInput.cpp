// The player's hand on the board: pointer presses, drags and clicks become a selected tile, a
// lifted token that follows the pointer, or a swap of two neighbouring tokens; an armed ability
// takes the pair first.
#include <cmath>
#include <cstdlib>

#include "engine/audio/ZSound.h"
#include "engine/controllers/ZFlicker.h"
#include "engine/controllers/ZShakeController.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZGeom.h"
#include "engine/ui/ZGameSprite.h"
#include "game/dive/board/IDiveHost.h"
#include "game/dive/board/ZBoard.h"
#include "game/dive/board/ZBoardHints.h"
#include "game/dive/board/ZSwapTokensController.h"
#include "game/dive/model/ZBoardGrid.h"
#include "game/dive/model/ZBoardRules.h"
#include "game/dive/model/ZTile.h"
#include "game/dive/model/ZToken.h"

// The gate for presses, moves and releases: the board must be active with input enabled, and the
// dive must be in its playing phase and not paused. The right button and OnDragEnd do not pass
// through it.
bool ZBoard::acceptsInput() const
{
    if (!IsActive() || !m_inputEnabled)
        return false;
    const IDiveHost* dive = GetDiveHost();
    return dive->GetPhase() == IDiveHost::kPlaying && !dive->IsPaused();
}

void ZBoard::OnMouseMove(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)target, (void)handled;
    if (!acceptsInput())
        return;
    V2 point = {state.x, state.y};
    // During a press the tile is looked up under the held token rather than under the pointer. A
    // token at (200, 100) grabbed at (210, 95) gives the offset (-10, 5), so a pointer at (260,
    // 95) looks at (250, 100).
    if (m_pressedTile)
        point = {point.x + m_dragOffset.x, point.y + m_dragOffset.y};
    ZTile* under = tileAt(point.x, point.y);
    if (under != m_hover)
        setHoverTile(under);
    if (!m_pressedTile)
        return;

    const float dx = state.x - m_pressedPoint.x;
    const float dy = state.y - m_pressedPoint.y;
    ZTile* aim = under;
    // A screen direction becomes a grid step through the board's orientation (0 to 3), which
    // also holds after counter-clockwise turns.
    int32_t stepColumn = 0, stepRow = 0;
    // Once the drag has a direction, the aim is the tile that step away from the pressed one,
    // however far the pointer has run. Until then it is the tile under the held token.
    if (DragStep(dx, dy, m_orientation, stepColumn, stepRow))
        aim = m_grid->tileAt(m_pressedTile->getGridColumn() + stepColumn,
                             m_pressedTile->getGridRow() + stepRow);
    if (!aim)
    {
        // The aim fell outside the tiles. The token goes home but the press stays, so the player
        // can drag back and try another direction.
        m_pressedTile->snapTokenBack();
        return;
    }
    if (!m_pressed)
        return;
    if (aim != m_pressedTile)
    {
        // The drag ends as soon as it reaches another tile, without waiting for the release.
        // Clearing m_dragging keeps the release that follows from trying a second swap.
        m_dragging = false;
        // trySwap takes its first tile from m_selected, so the pressed tile must be selected
        // before the call.
        m_selected = m_pressedTile;
        if (trySwap(aim))
            ++m_dragMoves;
        else
        {
            m_pressedTile->snapTokenBack();
            clearSelection();
        }
        // With no pressed tile, further moves change just the hover until the next press.
        m_pressedTile = nullptr;
        if (m_pulses[1])
            m_pulses[1]->SetActive(false);
        return;
    }
    ZToken* token = m_pressedTile->getToken();
    // A token that has passed to another tile or is still moving is left alone, so the pointer
    // does not pull it out of its motion.
    if (token && token->getTile() == m_pressedTile && token->getState() == kTokenSettled)
    {
        V3 at = ZGeom::WorldPositionOf(token);
        // The offset keeps the token at the point where it was grabbed instead of jumping its
        // origin to the pointer. Its z stays as it was.
        at.x = state.x + m_dragOffset.x;
        at.y = state.y + m_dragOffset.y;
        PlaceAtWorldPoint(token, at);
    }
}

void ZBoard::OnLeftDown(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)target, (void)handled;
    if (!acceptsInput())
        return;
    m_pressed = true;
    m_pressedTile = tileAt(state.x, state.y);
    m_pressedPoint = {state.x, state.y};
    if (!m_pressedTile)
    {
        // A press beside the tiles works as a cancel: it drops both the selection and the armed
        // ability.
        clearSelection();
        GetDiveHost()->DisarmAbility();
        return;
    }
    ZToken* token = m_pressedTile->getToken();
    if (!token)
        return;
    if (ZPulseController* pulse = m_pulses[1])
    {
        pulse->SetActive(false);
        pulse->SetTarget(token);
        pulse->SetActive(true);
    }
    m_pressedTile->placeNodeAbove(m_selectFrame, -8.0f);
    m_dragging = true;
    const V3 at = ZGeom::WorldPositionOf(token);
    m_dragOffset = {at.x - state.x, at.y - state.y, 0.0f};
}

void ZBoard::OnLeftUp(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)target, (void)handled;
    if (!acceptsInput())
        return;
    // m_pressed is cleared in this sweep state alone, but m_pressedTile is cleared below in every
    // state, and that is what stops OnMouseMove from dragging on.
    if (m_sweepState == kSweepReady)
        m_pressed = false;
    ZTile* tile = tileAt(state.x, state.y);
    ZTile* pressed = m_pressedTile;
    m_pressedTile = nullptr;
    m_dragOffset = {};
    if (!tile)
    {
        if (pressed)
            pressed->snapTokenBack();
        clearSelection();
        return;
    }
    m_selectFrame->SetActive(false);
    if (pressed)
        pressed->snapTokenBack();
    if (m_dragging)
    {
        m_dragging = false;
        // This makes a move out of two clicks. The first click finds nothing selected, so trySwap
        // fails and the tile becomes the selection; a second click on its neighbour swaps the two
        // and counts as a click move.
        if (trySwap(tile))
        {
            ++m_clickMoves;
            return;
        }
        if (tile->isMatchable())
            selectTile(tile);
    }
    IDiveHost* services = GetDiveHost();
    // Here the armed ability is used straight from the release; otherwise that waits for
    // OnDragEnd. A release that made a swap has returned already.
    if (services->IsSilent() && services->HasArmedAbility())
        OnDragEnded();
}

void ZBoard::OnRightDownAfter(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)state, (void)target, (void)handled;
    GetDiveHost()->DisarmAbility();
}

void ZBoard::OnButtonDown(uint32_t button)
{
    if (button != 1 || !acceptsInput())
        return;
    // clearPreview drops the selection as well, so the preview that follows is worked out for the
    // hovered tile without a selected one.
    clearPreview();
    showPreview(m_hover);
}

bool ZBoard::trySwap(ZTile* target)
{
    // The tile is held here: an armed ability that refuses the pair is answered before the manager
    // returns, and the board's answer to a failed use clears the selection.
    ZTile* const selected = m_selected;
    if (!selected || !target)
        return false;
    // The selected tile may have changed since it was chosen, and then the selection is dropped.
    // The refusals below leave it standing, and the caller decides what becomes of it.
    if (!selected->isMatchable())
    {
        clearSelection();
        return false;
    }
    if (target == selected || target->holdsToken())
        return false;
    if (!target->isMatchable() || !selected->isSwappable())
        return false;
    ZToken* selectedToken = selected->getToken();
    ZToken* targetToken = target->getToken();
    // Both hint pulses end once the pair is usable, even if the swap is then refused because the
    // tiles are not neighbours.
    selectedToken->setHintPulse(false);
    targetToken->setHintPulse(false);
    std::vector<ZTile*> changed;
    changed.reserve(8);
    IDiveHost* services = GetDiveHost();
    // The key is read before the ability is tried, because the ability may no longer be armed
    // afterwards, and the experience depends on it.
    const char* armedKey = services->HasArmedAbility() ? services->GetArmedKey() : nullptr;
    // The ability is asked before the neighbour test, so it may accept two tiles that do not
    // touch.
    if (services->TrySwapWithAbility(target, selected, changed))
    {
        if (armedKey)
        {
            V3 at;
            target->LocalToWorld(at);
            at.y += 20.0f;
            services->AddCrewExperience(abilityExperience(armedKey), at);
        }
        // An ability's swap stands whether it matches or not.
        ZSwapTokensController::Create(selectedToken, targetToken, false, kSwapTime);
        removeBrokenTiles(changed, true);
        clearSelection();
        return true;
    }
    if (!selected->isOrthogonalNeighbour(target))
        return false;
    // True tells the caller that the swap has started, not that it matches, so the move counters
    // count such swaps too.
    ZSwapTokensController::Create(selectedToken, targetToken, true, kSwapTime);
    clearSelection();
    return true;
}

void ZBoard::selectTile(ZTile* tile)
{
    if (!tile || !tile->isSwappable())
        return;
    // Selecting the same tile again skips the deselected look and goes straight to the selected
    // one.
    if (m_selected && m_selected != tile && m_selected->getToken())
        m_selected->getToken()->showDeselected();
    tile->placeNodeAbove(m_selectFrame, -8.0f);
    m_selected = tile;
    if (ZToken* token = tile->getToken())
        token->showSelected();
}

void ZBoard::clearSelection()
{
    if (m_selectFrame)
        m_selectFrame->SetActive(false);
    m_selected = nullptr;
}

void ZBoard::clearPreview()
{
    clearSelection();
    for (ZGameSprite* sprite : m_highlights)
        sprite->SetActive(false);
    if (ZBoardHints* hints = ZBoardHints::PeekInstance())
        hints->ClearHighlight();
}

void ZBoard::setHoverTile(ZTile* tile)
{
    // The old token loses its hover before the new one gains it, so passing the same tile twice
    // still ends with the hover on.
    if (m_hover && m_hover->getToken())
        m_hover->getToken()->setHover(false);
    if (tile && tile->getToken())
        tile->getToken()->setHover(true);
    m_hover = tile;
    showPreview(tile);
}

void ZBoard::showPreview(ZTile* tile)
{
    IDiveHost* services = GetDiveHost();
    if (tile)
    {
        // Sprite 0 marks the hovered tile, and the tiles the ability would hit take sprites from 1
        // up, at a slightly different depth so the two can overlap.
        tile->placeNodeAbove(highlightSprite(0), -5.5f);
        size_t used = 1;
        if (services->HasArmedAbility())
        {
            std::vector<ZTile*> hits;
            hits.reserve(25);
            services->PreviewArmed(tile, m_selected, hits);
            for (ZTile* hit : hits)
                hit->placeNodeAbove(highlightSprite(used++), -5.0f);
        }
        // Sprites left from a larger preview must go out. If the last one used 0 to 8 and this one
        // has three hits, used is 4 and sprites 4 to 8 are switched off.
        for (size_t i = used; i < m_highlights.size(); ++i)
            m_highlights[i]->SetActive(false);
        return;
    }
    // A pair ability keeps showing what it would hit from the selected tile.
    if (services->HasArmedAbility() && services->IsArmedPairAbility() && m_selected)
        return;
    for (ZGameSprite* sprite : m_highlights)
        sprite->SetActive(false);
}

void ZBoard::OnDragEnd(ZNode* node, ZDragController* controller)
{
    (void)node, (void)controller;
    OnDragEnded();
}

int ZBoard::abilityExperience(const char* key) const
{
    if (!key)
        return 0;
    const char* price = ZStringTable::GetInstance()->FindFormat("%s.price", key);
    if (!price)
        return 0;
    // The price is kept as text, so "250" is passed on as 250, and text that does not begin with a
    // number counts as 0. A missing key or price gives no experience.
    return AbilityExperience(int32_t(std::strtol(price, nullptr, 10)), true);
}

void ZBoard::OnDragEnded()
{
    IDiveHost* services = GetDiveHost();
    if (!services->HasArmedAbility())
        return;
    const int category = services->GetArmedCategory();
    // Category and key are taken before firing, since they are needed afterwards to choose the
    // path and count the experience.
    const char* key = services->GetArmedKey();
    ZMousePointer* pointer = ZMousePointer::PeekInstance();
    // The tile comes from the pointer's present position, not from an event. Without a pointer the
    // release counts as one off the board.
    ZTile* tile = pointer ? tileAt(pointer->GetX(), pointer->GetY()) : nullptr;
    if (tile && tile->isMatchable())
    {
        if (!services->IsArmedPairAbility())
        {
            std::vector<ZTile*> changed;
            changed.reserve(32);
            // Categories 0 and 2 fire at the tile; any other single-target category is disarmed.
            // The preview is cleared in both cases, also when the firing is refused.
            if (category == 2 || category == 0)
            {
                if (services->FireArmedAbility(tile, m_firstTarget, changed))
                {
                    removeBrokenTiles(changed, false);
                    V3 at;
                    tile->LocalToWorld(at);
                    at.y += 20.0f;
                    services->AddCrewExperience(abilityExperience(key), at);
                }
            }
            else
            {
                services->DisarmAbility();
                m_firstTarget = nullptr;
            }
            clearPreview();
            return;
        }
        // A pair ability does not fire here. A valid tile is merely remembered, and the pair
        // itself is offered to the ability in trySwap.
        if (services->CanTargetArmed(tile))
            m_firstTarget = tile;
        else
        {
            for (ZGameSprite* sprite : m_highlights)
                sprite->SetActive(false);
            m_firstTarget = nullptr;
        }
        return;
    }
    // The release hit no matchable tile. Category 2 is disarmed; category 0 is disarmed off the
    // board, but over an unmatchable tile it fires below without a target. Other categories stay
    // armed.
    if (category == 2 || (category == 0 && !tile))
    {
        services->DisarmAbility();
        return;
    }
    if (category == 0)
    {
        std::vector<ZTile*> changed;
        if (services->FireArmedAbility(nullptr, nullptr, changed))
            services->AddCrewExperience(abilityExperience(key), {0.0f, 60.0f, 0.0f});
    }
}

void ZBoard::OnAbilityUsed(bool success, int abilityId, ZSound* ownSound)
{
    // The kind of each item id: 0 breaks, 1 swaps, 2 air, -1 none.
    static constexpr int kKinds[28] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,  0,
                                       2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 1, -1, 0};
    if (!success)
    {
        play(m_falseMove, "falsemove");
        clearSelection();
        clearPreview();
        return;
    }
    // An id outside the table counts as -1, with neither a kind sound nor a shake. Id 14, for
    // example, is kind 2: it plays "abilityo2" unless it brings its own sound, and does not shake
    // the board.
    const int kind = abilityId >= 0 && abilityId < 28 ? kKinds[abilityId] : -1;
    if (ownSound)
        play(ownSound, ownSound->GetName());
    else if (kind >= 0)
    {
        static const char* const kKindSounds[3] = {"abilityrow", "abilityswap", "abilityo2"};
        play(ZSound::Find(kKindSounds[kind]), kKindSounds[kind]);
    }
    if (kind != 0 || !m_shake)
        return;
    // These values serve the breaking abilities that have no case below: ids 8, 9 and 23.
    float duration = 0.35f, strength = 20.0f, step = 0.1f;
    switch (abilityId)
    {
    case 0:
        duration = 0.25f, strength = 15.0f, step = 0.02f;
        break;
    case 1:
        duration = 0.25f, strength = 20.0f, step = 0.035f;
        break;
    case 2:
    case 10:
        duration = 0.5f, strength = 35.0f, step = 0.08f;
        break;
    case 6:
    case 11:
    case 13:
    case 27:
        duration = 0.4f, strength = 40.0f, step = 0.15f;
        break;
    case 7:
    case 12:
        duration = 0.8f, strength = 50.0f, step = 0.3f;
        break;
    default:
        break;
    }
    // The shake is switched off first so that one still running from an earlier ability starts
    // again with the new values.
    m_shake->SetActive(false);
    m_shake->SetDuration(duration);
    m_shake->amplitude = strength;
    m_shake->scaleAmplitude = step;
    m_shake->SetActive(true);
}

void ZBoard::removeBrokenTiles(const std::vector<ZTile*>& tiles, bool collectTreasure)
{
    if (collectTreasure)
        collectTreasures(tiles);
    // The pop sprites take position and texture from the tokens, so they must be spawned before
    // breakTile touches the tiles.
    if (ZBoardHints* hints = ZBoardHints::PeekInstance())
        hints->SpawnPopSprites(tiles, int(tiles.size()));
    for (ZTile* tile : tiles)
    {
        if (ZToken* token = tile->getToken())
            token->setHintPulse(false);
    }
    // The tiles are all broken before the first tileChanged runs, so the tiles gathered in fall
    // react to the finished gap and not to a half-broken board.
    ZTileList fall;
    for (ZTile* tile : tiles)
        tile->breakTile(&fall);
    for (ZTile* tile : fall)
        tile->tileChanged();
    clearSelection();
    clearPreview();
}
