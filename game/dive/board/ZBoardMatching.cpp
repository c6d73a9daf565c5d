// Matching and popping: landing batches, the match search through the tiles tokens landed on,
// the queue of pending pops, the pop with its charge, treasure and sound, and the refill after it.
#include <algorithm>
#include <cmath>

#include "engine/audio/ZSound.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZRandom.h"
#include "game/dive/board/IDiveHost.h"
#include "game/dive/board/ZBoard.h"
#include "game/dive/board/ZBoardHints.h"
#include "game/dive/board/ZBoardSettings.h"
#include "game/dive/model/ZBoardGrid.h"
#include "game/dive/model/ZBoardRules.h"
#include "game/dive/model/ZTile.h"
#include "game/dive/model/ZToken.h"
#include "game/dive/model/ZTokenType.h"

namespace
{
// Kinds that make a group special: no crew charge from it.
bool IsSpecialKind(int kind)
{
    return kind == kTileBlock || kind == kTileChain || kind == kTileDoubleChain || kind == kTileFreeze;
}
} // namespace

// The batch is made on first demand and stays open in m_current until flushLandingBatch closes it,
// so tokens that ask for it in between share one group and the next caller after that gets a new
// one.
ZMovementGroup* ZBoard::currentBatch()
{
    if (!m_current)
        m_current = new ZMovementGroup();
    return m_current;
}

// Frees a batch and clears the board's own pointers to it first, both in m_waiting and in
// m_current, so neither can be used after the delete. During a reset the call does nothing.
void ZBoard::dropMovementGroup(ZMovementGroup* group)
{
    if (!group || m_resetting)
        return;
    // The pass that is walking this batch frees it itself when it is done.
    if (group == m_resolving)
    {
        m_resolvingDropped = true;
        return;
    }
    auto it = std::find(m_waiting.begin(), m_waiting.end(), group);
    if (it != m_waiting.end())
        m_waiting.erase(it);
    if (m_current == group)
        m_current = nullptr;
    delete group;
}

// Closes the open batch. Clearing m_current first means that later landings start a new group. An
// empty batch is deleted here, and any other goes into m_waiting at most once, because the search
// before push_back stops a duplicate entry that would later point at freed memory.
void ZBoard::flushLandingBatch()
{
    if (!m_current)
        return;
    ZMovementGroup* batch = m_current;
    m_current = nullptr;
    if (batch->tokens.empty())
    {
        auto it = std::find(m_waiting.begin(), m_waiting.end(), batch);
        if (it != m_waiting.end())
            m_waiting.erase(it);
        delete batch;
        return;
    }
    if (std::find(m_waiting.begin(), m_waiting.end(), batch) == m_waiting.end())
        m_waiting.push_back(batch);
}

void ZBoard::resolveAllWaiting()
{
    // Each pass may free its batch or add new ones: walk a copy and skip what has gone.
    const std::vector<ZMovementGroup*> batches = m_waiting;
    for (ZMovementGroup* batch : batches)
    {
        if (std::find(m_waiting.begin(), m_waiting.end(), batch) != m_waiting.end())
            resolveMatches(batch);
    }
}

// Searches for matches from the tiles on which this batch's tokens have settled. Settled tokens
// leave the batch, while moving ones keep it in m_waiting for a later pass. With three tokens of
// which one still falls, two tiles are searched now and the batch lives on with one token. The
// m_resolving test in the guard keeps a second pass from starting while tokens are leaving.
void ZBoard::resolveMatches(ZMovementGroup* batch)
{
    if (!batch || batch->tokens.empty() || GetDiveHost()->GetPhase() != IDiveHost::kPlaying || m_resolving)
        return;
    // If this batch is still the open one, the flush moves it to m_waiting. It can't be deleted
    // there, since the guard above has already turned away empty batches.
    flushLandingBatch();
    bool stillMoving = false;
    for (ZToken* token : batch->tokens)
    {
        if (token->getState() != kTokenSettled)
            stillMoving = true;
        else
            token->setHintPulse(false);
    }
    if (!stillMoving)
    {
        auto it = std::find(m_waiting.begin(), m_waiting.end(), batch);
        if (it != m_waiting.end())
            m_waiting.erase(it);
    }
    else if (std::find(m_waiting.begin(), m_waiting.end(), batch) == m_waiting.end())
        m_waiting.push_back(batch);

    // The settled tokens leave the batch (and forget it), so no token keeps a freed batch.
    std::vector<ZTile*> starts;
    // While this is set, dropMovementGroup only raises a flag for this batch. A delete there would
    // leave the loop below and the later test of batch->tokens reading freed memory.
    m_resolving = batch;
    m_resolvingDropped = false;
    // The loop walks a copy, because tokens leave the batch inside it and would upset an iteration
    // over the batch's own list.
    for (ZToken* token : std::vector<ZToken*>(batch->tokens))
    {
        if (token->getState() != kTokenSettled)
            continue;
        if (ZTile* tile = token->getTile())
            starts.push_back(tile);
        token->leaveMovementGroup();
    }
    m_resolving = nullptr;

    std::vector<ZTile*> joined;
    FindMatches(starts, joined);
    if (!joined.empty())
        queuePop(joined);

    // The batch has done its work when nothing was moving or when no token is left in it. It is
    // taken out of both places that may point at it before it is deleted.
    if (!stillMoving || batch->tokens.empty())
    {
        auto it = std::find(m_waiting.begin(), m_waiting.end(), batch);
        if (it != m_waiting.end())
            m_waiting.erase(it);
        if (m_current == batch)
            m_current = nullptr;
        delete batch;
    }
}

void ZBoard::collectMatchGroup(ZTile* tile, std::vector<ZTile*>& visited, std::vector<ZTile*>& group)
{
    CollectMatchGroup(tile, visited, group);
}

// Starts a pop without removing anything: tiles and tokens are marked as popping and a record
// holds them until popPendingGroups has counted up to the delay. The list owns the record. The
// group's size sets the delay through PopDelay, so it is fixed here and doesn't change if a token
// is taken later.
void ZBoard::queuePop(const std::vector<ZTile*>& tiles)
{
    auto* record = new ZPendingPop();
    const size_t n = tiles.size();
    record->delay = PopDelay(int32_t(n), g_popDelayFactor.GetValue());
    record->tiles = tiles;
    for (ZTile* tile : tiles)
    {
        tile->setState(kTilePopping);
        if (ZToken* token = tile->getToken())
        {
            token->setState(kTokenPopping);
            token->startPop();
            // A group of exactly kMinMatchRun tiles gets no pre-pop sound, only a larger one does.
            if (n > size_t(kMinMatchRun))
                play(m_prePop, "game_pre_pop");
        }
    }
    m_pendingPops.push_back(record);
}

// Ages each queued record and pops those whose delay is over. With a delay of 0.5 and steps of
// 0.2, the tokens swell at 0.2 and 0.4, and the group pops at 0.6. Records queued during the step
// are not in the copy, so they first age in the next one.
void ZBoard::popPendingGroups(float dt)
{
    // A pop refills tiles, which can land tokens, queue new records or even reset the board: walk
    // the records that were there when the step began, each only while it is still queued.
    const std::vector<ZPendingPop*> records = m_pendingPops;
    for (ZPendingPop* record : records)
    {
        auto it = std::find(m_pendingPops.begin(), m_pendingPops.end(), record);
        if (it == m_pendingPops.end())
            continue;
        record->elapsed += dt;
        if (record->elapsed < record->delay)
        {
            for (ZTile* tile : record->tiles)
            {
                ZToken* token = tile->getToken();
                if (token && token->getState() == kTokenPopping)
                    token->popSwell(record->elapsed, record->delay, 0.18f);
            }
            continue;
        }
        // The record leaves the list before the pop, since the pop may change m_pendingPops and
        // make the iterator invalid. From here on this function owns the record and must delete it
        // on both ways out.
        m_pendingPops.erase(it);
        const uint32_t resets = m_resets;
        popGroup(record->tiles);
        // Something the pop set off (the dive ending, say) reset the board: its tiles went back
        // to the pool, and nothing more of this step may touch them.
        if (resets != m_resets)
        {
            delete record;
            return;
        }
        finishPop(record->tiles);
        // The pre-pop sound is shared by the groups, so it stops only once no other group is
        // waiting.
        if (m_pendingPops.empty() && m_prePop)
            m_prePop->Stop();
        delete record;
    }
}

// Pays out a group whose delay is over, but leaves its tiles to finishPop. The result is false
// only for an empty list: a group whose tokens have all been taken still returns true, without
// charge, payment or sound.
bool ZBoard::popGroup(const std::vector<ZTile*>& tiles)
{
    // Only the tiles whose token still waits to pop count: an ability may have taken one.
    std::vector<ZTile*> live;
    for (ZTile* tile : tiles)
    {
        ZToken* token = tile->getToken();
        if (token && token->getState() == kTokenPopping)
            live.push_back(tile);
    }
    if (live.empty())
        return !tiles.empty();
    // The first live token's type stands for the whole group, and n counts live tokens only, so
    // charge, treasure and sound follow what is left rather than what was queued.
    const int kind = live.front()->getToken()->getType();
    const int n = int(live.size());
    if (kind == kArtifactTokenType)
    {
        for (ZTile* tile : live)
        {
            // No refill is asked for here, because popPendingGroups calls finishPop next, which
            // breaks the tiles and lets them react. This path also skips the sound and the
            // m_popped count.
            if (ZToken* token = tile->getToken())
                removeToken(token, false);
        }
        return true;
    }
    const ZTokenTypeInfo* row = levelTokenType(kind);
    const V2 centre2 = m_grid->averagePosition(live);
    const V3 centre = {centre2.x, centre2.y, 0.0f};
    bool special = false;
    // One special tile is enough to cancel the crew charge for the whole group. Treasure is still
    // paid.
    for (ZTile* tile : live)
        special = special || IsSpecialKind(tile->getKind());
    IDiveHost* services = GetDiveHost();
    const bool creature = row && row->colourGroup >= 0;
    if (creature && !special)
        services->ChargeCrew(row->colourGroup, row->value, n, centre);
    if (row && !creature)
    {
        const float factor = services->GetTreasureFactor();
        const int amount = TreasureLineAmount(n, row->value, factor);
        // The popup needs both a successful payment and a score board to go with it.
        if (services->PayTreasure(amount, centre, row->textures[kLookPlain]) && services->HasScoreBoard())
        {
            char text[16];
            std::snprintf(text, sizeof text, "%i", amount);
            // Cuts the text to seven characters. For a shorter number this writes behind its
            // terminator and changes nothing.
            text[7] = 0;
            if (ZBoardHints* hints = ZBoardHints::PeekInstance())
                hints->ShowScorePopup(text, centre);
        }
    }
    playPopSound(row && !creature, std::min(n, 5), centre.x);
    m_popped += uint32_t(n);
    return true;
}

void ZBoard::playPopSound(bool treasure, int size, float centreX)
{
    // Turns the size into an index: kMinMatchRun or less gives 0, and 5 or more gives the last
    // set. Without the clamp, a group that lost tokens while waiting would give a negative index.
    const int s = std::clamp(size, kMinMatchRun, 5) - kMinMatchRun;
    const int count = treasure ? m_treasureVariants[s] : m_popVariants[s];
    m_lastPopPan = PopPan(centreX);
    // A size without any variant stays silent: no variant is drawn from an empty set.
    if (count <= 0)
    {
        m_lastPopSound = nullptr;
        return;
    }
    ZSound* sound = (treasure ? m_treasurePops : m_pops)[s][PopSoundVariant(RandomNext(), count)];
    m_lastPopSound = sound ? sound->GetName() : nullptr;
    if (sound)
        sound->SetPan(m_lastPopPan);
    play(sound, m_lastPopSound ? m_lastPopSound : "tokenpop");
}

// Second half of a pop, run after popGroup. Tiles and remaining tokens first go back to their
// resting states, then praise and sprites are shown while the tiles are still unbroken, and only
// then are they broken.
void ZBoard::finishPop(const std::vector<ZTile*>& tiles)
{
    for (ZTile* tile : tiles)
    {
        tile->setState(kTileIdle);
        if (ZToken* token = tile->getToken())
            token->setState(kTokenSettled);
    }
    // This is the size of the group as it was queued. If five were queued and an ability took one,
    // popGroup pays for four but the praise is for five.
    if (tiles.size() > size_t(kMinMatchRun))
    {
        const V2 c = m_grid->averagePosition(tiles);
        GetDiveHost()->ShowPraise(int(tiles.size()), {c.x, c.y, 0.0f});
    }
    if (ZBoardHints* hints = ZBoardHints::PeekInstance())
        hints->SpawnPopSprites(tiles, int(tiles.size()));
    m_lastPop = FrameClockNow();
    ZTileList fall;
    // Breaking and reacting are two passes: breakTile is handed the list of tiles that must react,
    // and none of them does so before the whole group is broken.
    for (ZTile* tile : tiles)
        tile->breakTile(&fall);
    for (ZTile* tile : fall)
        tile->tileChanged();
}

// Pays for the treasures on the given tiles with one payment per token type, placed at the average
// position of that type's tiles. It removes no token, so the caller must see to that or the same
// tokens could be paid for again.
void ZBoard::collectTreasures(const std::vector<ZTile*>& tiles)
{
    IDiveHost* services = GetDiveHost();
    for (int type = 0; type < kLevelTokenTypes; ++type)
    {
        const ZTokenTypeInfo* row = levelTokenType(type);
        if (!row || row->colourGroup != kColourTreasure || row->value <= 0.0f)
            continue;
        ZTileList counted;
        for (ZTile* tile : tiles)
        {
            // isMatchable has to come first, as the token behind it is used without a null test.
            if (tile->isMatchable() && tile->getToken()->getType() == type)
                counted.push_back(tile);
        }
        if (counted.empty())
            continue;
        const int amount =
            TreasureBrokenAmount(int32_t(counted.size()), row->value, services->GetTreasureFactor());
        const V2 c = m_grid->averagePosition(counted);
        services->PayTreasure(amount, {c.x, c.y, 0.0f}, row->textures[kLookPlain]);
    }
}

// Takes a token off the board, with the artifact bookkeeping done while the token is still valid.
// With refill false the tile isn't told, and the caller has to bring it back into play.
void ZBoard::removeToken(ZToken* token, bool refill)
{
    if (!token)
        return;
    if (token->getType() == kArtifactTokenType)
        artifactLeaves(token);
    unregisterArtifact(token);
    // The tile is read before the release, since the token must not be asked for it afterwards.
    ZTile* tile = token->getTile();
    releaseToken(token);
    if (refill && tile)
        tile->tileChanged();
}

void ZBoard::artifactLeft(ZToken* token, int32_t how)
{
    (void)how;
    removeToken(token, true);
}
