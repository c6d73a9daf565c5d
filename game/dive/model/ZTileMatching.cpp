// The tile-level rules under matching and gravity: runs of like tokens, the neighbourhood and line
// queries of abilities and hints, the start fill, and the refill cascade by which an emptied tile
// pulls a token from above (straight, then diagonally) or spawns one at the top edge.
#include <algorithm>

#include "engine/core/ZRandom.h"
#include "game/dive/model/IBoardHost.h"
#include "game/dive/model/ZArtifact.h"
#include "game/dive/model/ZBoardRules.h"
#include "game/dive/model/ZTile.h"
#include "game/dive/model/ZToken.h"
#include "game/dive/model/ZTokenType.h"

namespace
{
bool Contains(const ZTileList& list, const ZTile* tile)
{
    return std::find(list.begin(), list.end(), tile) != list.end();
}

// Appends the tile when the walk reaches it in state 0.
void WalkLine(ZTile* from, int32_t direction, ZTileList& out)
{
    // The start tile is left to the caller. A tile in another state is skipped without ending the
    // walk, unlike in collectRun, which stops at the first misfit.
    for (ZTile* tile = from ? from->getLink(direction) : nullptr; tile; tile = tile->getLink(direction))
    {
        if (tile->getState() == kTileIdle)
            out.push_back(tile);
    }
}
} // namespace

void ZTile::collectRun(const ZToken* reference, int32_t direction, ZTileList& out) const
{
    if (!reference)
        return;
    for (ZTile* tile = getLink(direction); tile; tile = tile->getLink(direction))
    {
        if (!tile->isMatchable())
            break;
        // isMatchable must imply a token, since the pointer is used unchecked. Meeting the
        // reference itself ends the run: when it is tried on another tile it may still stand in
        // this line and must not count as its own partner.
        const ZToken* token = tile->getToken();
        if (token == reference || token->getType() != reference->getType())
            break;
        // Artifacts share one type, so two of them match only when their ids agree too.
        if (token->getType() == kArtifactTokenType && token->getArtifactId() != reference->getArtifactId())
            break;
        out.push_back(tile);
    }
}

// Measures the runs the token would have on the given tile, which need not be the one it stands
// on; the list still gets the token's present tile. Both lists are emptied first, and an axis that
// is too short adds nothing.
int32_t ZTile::collectMatchRuns(ZTile* tile, ZToken* token, ZTileList& out, ZTileList& scratch) const
{
    out.clear();
    scratch.clear();
    if (!token || !tile)
        return 0;
    // Each axis counts the runs on both sides and the tile the token stands on.
    tile->collectRun(token, kDirUp, scratch);
    tile->collectRun(token, kDirDown, scratch);
    if (scratch.size() + 1 >= size_t(kMinMatchRun))
    {
        out.insert(out.end(), scratch.begin(), scratch.end());
        out.push_back(token->getTile());
    }
    scratch.clear();
    tile->collectRun(token, kDirLeft, scratch);
    tile->collectRun(token, kDirRight, scratch);
    // When both axes are long enough the token's tile is listed twice: two like tokens on each
    // axis then give 6 entries for 5 tiles.
    if (scratch.size() + 1 >= size_t(kMinMatchRun))
    {
        out.insert(out.end(), scratch.begin(), scratch.end());
        out.push_back(token->getTile());
    }
    return int32_t(out.size());
}

int32_t ZTile::collectSettledNeighbours(ZTileList& out) const
{
    for (ZTile* link : m_links)
    {
        if (link && link->isMatchable() && !Contains(out, link))
            out.push_back(link);
    }
    return int32_t(out.size());
}

int32_t ZTile::collectTwoRing(ZTileList& out)
{
    for (ZTile* neighbour : m_links)
    {
        if (!neighbour || !neighbour->isMatchable())
            continue;
        // The second ring is reached only through matchable neighbours, so a blocked one hides the
        // tiles behind it unless another way leads there. This tile itself can enter the list when
        // a neighbour links back to it.
        for (ZTile* second : neighbour->m_links)
        {
            if (second && second->isMatchable() && !Contains(out, second))
                out.push_back(second);
        }
        if (!Contains(out, neighbour))
            out.push_back(neighbour);
    }
    return int32_t(out.size());
}

bool ZTile::isWithinTwoRing(ZTile* other)
{
    ZTileList ring;
    collectTwoRing(ring);
    return Contains(ring, other);
}

void ZTile::collectRow(ZTileList& out)
{
    if (m_state == kTileIdle)
        out.push_back(this);
    WalkLine(this, kDirRight, out);
    WalkLine(this, kDirLeft, out);
}

void ZTile::collectColumn(ZTileList& out)
{
    if (m_state == kTileIdle)
        out.push_back(this);
    WalkLine(this, kDirUp, out);
    WalkLine(this, kDirDown, out);
}

void ZTile::collectDiagonals(ZTileList& out)
{
    if (m_state == kTileIdle)
        out.push_back(this);
    WalkLine(this, kDirUpLeft, out);
    WalkLine(this, kDirUpRight, out);
    WalkLine(this, kDirDownLeft, out);
    WalkLine(this, kDirDownRight, out);
}

void ZTile::chooseInitialToken()
{
    bool struck[kLevelTokenTypes] = {};
    uint32_t count = kLevelTokenTypes;
    for (int32_t d = kDirUp; d <= kDirLeft; ++d)
    {
        const ZTile* neighbour = m_links[d];
        const ZToken* token = neighbour ? neighbour->getToken() : nullptr;
        if (token && token->getType() >= 0 && token->getType() < kLevelTokenTypes)
        {
            struck[token->getType()] = true;
            --count;
        }
    }
    // Four neighbours strike at most four of five: at least one stays.
    const uint32_t r = RandomNext() % std::max(count, 1u);
    // Takes the r-th type still free, counting from 0. With neighbours of types 0 and 3 the count
    // is 3 and the free types are 1, 2 and 4, so r = 1 gives type 2.
    uint32_t seen = 0;
    for (int32_t type = 0; type < kLevelTokenTypes; ++type)
    {
        if (struck[type])
            continue;
        if (seen++ == r)
        {
            createToken(type);
            return;
        }
    }
}

ZToken* ZTile::createToken(int32_t type)
{
    ZToken* token = GetBoardHost()->acquireToken();
    if (!token)
        return nullptr;
    token->setType(type);
    token->SetAlpha(0.0f);
    placeToken(token);
    return token;
}

// The tile is marked waiting first, so if no source can give now, or one only promises a token,
// fillIfWaiting can ask again when a tile above settles. A token is spawned here only when nothing
// is linked above.
void ZTile::requestFill()
{
    m_state = kTileWaiting;
    ZTile* sources[5];
    const int32_t count = RefillSources(this, sources);
    for (int32_t i = 0; i < count; ++i)
    {
        if (sources[i]->pullFrom(this))
            return;
    }
    if (!m_links[kDirUp] && !m_links[kDirUpLeft] && !m_links[kDirUpRight])
        spawnToken();
}

// True means a token was sent or is on its way to this tile, so the requester stops asking others;
// it does not mean the requester has one already.
bool ZTile::pullFrom(ZTile* requester)
{
    if (m_state == kTilePopping || holdsToken())
        return false;
    if (m_token && m_token->getState() == kTokenSettled && m_state != kTileIncoming)
    {
        if (!m_incomingToken)
        {
            // Moving the token and then refilling this tile carries the gap upward: one emptied
            // tile draws the tokens above it down a step, until the gap reaches the top edge.
            m_token->moveTo(requester);
            requestFill();
            tileChanged();
        }
        return true;
    }
    if (m_incomingToken)
        return true;
    // An empty tile asks upward on its own behalf. What arrives lands here first, and the original
    // requester gets its chance through a later tileChanged.
    for (int32_t d : {kDirUp, kDirUpLeft, kDirUpRight})
    {
        ZTile* source = m_links[d];
        if (source && source->pullFrom(this))
            return true;
    }
    if (m_links[kDirUp] || m_links[kDirUpLeft] || m_links[kDirUpRight])
        return false;
    spawnToken();
    return true;
}

void ZTile::tileChanged()
{
    if (holdsToken())
        return;
    if (!m_token)
    {
        if (!m_incomingToken)
            requestFill();
        return;
    }
    if (isMatchable())
    {
        for (int32_t d : {kDirDown, kDirDownLeft, kDirDownRight})
        {
            if (m_links[d])
                m_links[d]->fillIfWaiting();
        }
    }
}

void ZTile::fillIfWaiting()
{
    if (m_state == kTileWaiting && isFillable())
        requestFill();
}

void ZTile::spawnToken()
{
    IBoardHost* host = GetBoardHost();
    ZToken* token = host->acquireToken();
    if (!token)
        return;
    token->beginSpawn(this);
    // With 2 artifacts to collect, a limit of 3 and 2 on the board, limit is 2 and the test 2 < 2
    // fails, so a creature comes.
    const int32_t limit = std::min(host->artifactsToCollect(), host->artifactLimit());
    // A letter without a record makes no artifact (it could never be delivered nor told apart):
    // the tile gets a creature, as the level's other placements do.
    ZArtifact* record = m_spawnsArtifacts && host->artifactsOnBoard() < limit && host->nextArtifactId() != 0
                            ? ZArtifactRegistry::GetInstance()->FindById(host->nextArtifactId())
                            : nullptr;
    if (record)
    {
        token->setType(kArtifactTokenType);
        token->setArtifact(record);
        host->registerToken(token);
        return;
    }
    // Unlike the start fill, this draw ignores the neighbours, so a refill can form new matches.
    token->setType(int32_t(RandomNext() % uint32_t(kLevelTokenTypes)));
}

bool ZTile::respawnToken()
{
    // Refuses artifacts and tokens that are not settled, so none returns to the pool in mid-move.
    if (!m_token || m_token->getState() != kTokenSettled || m_token->getType() == kArtifactTokenType)
        return false;
    if (m_state == kTileIncoming || m_state == kTilePopping || m_incomingToken || holdsToken())
        return false;
    GetBoardHost()->releaseToken(m_token);
    m_token = nullptr;
    spawnToken();
    return true;
}

bool ZTile::placeArtifact()
{
    if (!CanPlaceArtifact(this))
        return false;
    IBoardHost* host = GetBoardHost();
    // The record is looked up before the creature is released, so a missing one leaves the tile
    // untouched.
    ZArtifact* record = ZArtifactRegistry::GetInstance()->FindById(host->nextArtifactId());
    if (!record)
        return false;
    // The creature goes back to the pool first, so the artifact is the token it frees.
    host->releaseToken(m_token);
    m_token = nullptr;
    ZToken* artifact = host->acquireToken();
    if (!artifact)
    {
        // The creature is already gone, so the tile asks for a refill rather than staying empty.
        requestFill();
        return false;
    }
    artifact->setType(kArtifactTokenType);
    placeToken(artifact);
    artifact->setArtifact(record);
    host->registerToken(artifact);
    return true;
}
