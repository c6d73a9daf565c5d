// The board's pure decisions: match search, drag step, pop numbers, artifact candidates, freeze
// choice and medals.
#include "game/dive/model/ZBoardRules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/core/ZRandom.h"
#include "game/dive/model/ZBoardGrid.h"
#include "game/dive/model/ZToken.h"
#include "game/dive/model/ZTokenType.h"

namespace
{
bool Contains(const ZTileList& list, const ZTile* tile)
{
    return std::find(list.begin(), list.end(), tile) != list.end();
}

// The line through the tile along one axis (two directions), with the tile, without the tiles
// already in `visited` or `group`; empty when no line of three stands there.
ZTileList LineThrough(ZTile* tile, ZToken* reference, int32_t first, int32_t second, const ZTileList& visited,
                      const ZTileList& group)
{
    ZTileList line;
    tile->collectRun(reference, first, line);
    tile->collectRun(reference, second, line);
    // The tile itself is not in the runs, hence the + 1: one like token above and one below make 2
    // + 1 = 3, a line; a single neighbour gives 2 and is dropped.
    if (line.size() + 1 < size_t(kMinMatchRun))
        return {};
    line.push_back(tile);
    // Filtered only after the length test, so tiles that are already collected still help to make
    // a line, and the result can hold fewer than three tiles.
    std::erase_if(line, [&](ZTile* t) { return Contains(visited, t) || Contains(group, t); });
    return line;
}
} // namespace

void CollectMatchGroup(ZTile* tile, ZTileList& visited, ZTileList& group)
{
    if (!tile || Contains(visited, tile))
        return;
    ZToken* reference = tile->getToken();
    ZTileList vertical;
    ZTileList horizontal;
    if (reference && tile->isMatchable())
    {
        // The vertical line enters the group before the horizontal search, so the tile where both
        // cross is added once: two crossing lines of three give 3 + 2 = 5 tiles.
        vertical = LineThrough(tile, reference, kDirUp, kDirDown, visited, group);
        group.insert(group.end(), vertical.begin(), vertical.end());
        horizontal = LineThrough(tile, reference, kDirLeft, kDirRight, visited, group);
        group.insert(group.end(), horizontal.begin(), horizontal.end());
    }
    // Marked after its own lines are taken, or LineThrough would filter the tile out of them, and
    // before the recursion, which ends because no tile is searched twice.
    visited.push_back(tile);
    // Two suffice because the tile itself may have been filtered out. A single new tile stays in
    // the group, but the search does not go on from it.
    if (vertical.size() >= 2)
    {
        for (ZTile* t : vertical)
            CollectMatchGroup(t, visited, group);
    }
    if (horizontal.size() >= 2)
    {
        for (ZTile* t : horizontal)
            CollectMatchGroup(t, visited, group);
    }
}

void FindMatches(const ZTileList& startTiles, ZTileList& out)
{
    for (ZTile* start : startTiles)
    {
        // Fresh lists for each start let it find its whole group even where an earlier start found
        // the same tiles; the test against `out` then drops the repeats.
        ZTileList visited;
        ZTileList group;
        CollectMatchGroup(start, visited, group);
        for (ZTile* tile : group)
        {
            if (!Contains(out, tile))
                out.push_back(tile);
        }
    }
}

int32_t RefillSources(const ZTile* tile, ZTile* out[5])
{
    if (!tile || !out)
        return 0;
    int32_t count = 0;
    if (ZTile* up = tile->getLink(kDirUp))
        out[count++] = up;
    for (int32_t d : {kDirUpLeft, kDirUpRight})
    {
        ZTile* source = tile->getLink(d);
        if (source && !source->isSettledArtifact())
            out[count++] = source;
    }
    // Diagonals without a settled artifact are written a second time here, so the count can reach
    // 1 + 2 + 2 = 5, the full size of `out`.
    for (int32_t d : {kDirUpLeft, kDirUpRight})
    {
        if (ZTile* source = tile->getLink(d))
            out[count++] = source;
    }
    return count;
}

bool DragStep(float dx, float dy, int32_t orientation, int32_t& stepColumn, int32_t& stepRow)
{
    stepColumn = stepRow = 0;
    const float ax = std::fabs(dx);
    const float ay = std::fabs(dy);
    if (std::sqrt(ax * ax + ay * ay) <= kDragThreshold)
        return false;
    int32_t x = 0;
    int32_t y = 0;
    // One axis wins when it is more than 1.5 times the other: (30, 10) is a sideways step since 30
    // > 15, while (30, 25) passes neither test and becomes a diagonal.
    if (ax > 1.5f * ay)
        x = dx > 0.0f ? 1 : -1;
    else if (ay > 1.5f * ax)
        y = dy < 0.0f ? 1 : -1;
    else
    {
        x = dx > 0.0f ? 1 : -1;
        // Pointer y grows upwards and rows grow downwards, so an upward drag (dy > 0) gives the
        // row step -1.
        y = dy < 0.0f ? 1 : -1;
    }
    // The double modulo also brings negative indices into 0..3, so -1 becomes 3. A drag to the
    // right, (1, 0), becomes the column and row step (0, -1) in case 1, (-1, 0) in case 2 and (0,
    // 1) in case 3.
    switch (((orientation % 4) + 4) % 4)
    {
    case 1:
        stepColumn = y;
        stepRow = -x;
        break;
    case 2:
        stepColumn = -x;
        stepRow = -y;
        break;
    case 3:
        stepColumn = -y;
        stepRow = x;
        break;
    default:
        stepColumn = x;
        stepRow = y;
        break;
    }
    return true;
}

float PopDelay(int32_t tiles, float delayFactor)
{
    // Six tiles with a factor of 0.5 wait 0.18 + 2 * 0.5 * 0.18 = 0.36 seconds.
    if (tiles > kMinMatchRun)
        return 0.18f + (float(tiles) / float(kMinMatchRun)) * delayFactor * 0.18f;
    return 0.18f;
}

float PopPan(float centreX)
{
    return std::clamp(centreX / 400.0f, -1.0f, 1.0f);
}

int32_t PopSoundVariant(uint32_t draw, int32_t variants)
{
    if (variants <= 0)
        return -1;
    return int32_t(draw % uint32_t(variants));
}

int32_t TreasureLineAmount(int32_t tiles, float value, float crewFactor)
{
    // A line of three pays one share and each further tile one more: 5 tiles of value 50 with
    // factor 1.5 pay 3 * 50 * 1.5 = 225. The fraction is cut off only at the end.
    return int32_t(float(std::max(tiles - 2, 1)) * value * crewFactor);
}

int32_t TreasureBrokenAmount(int32_t count, float value, float crewFactor)
{
    // The value loses its fraction before the multiplication: 3 tokens of 10.9 with factor 1.5 pay
    // 3 * 10 * 1.5 = 45, not 49.
    return int32_t(float(count) * float(int32_t(value)) * crewFactor);
}

int32_t AbilityExperience(int32_t price, bool priced)
{
    if (!priced)
        return 0;
    // A price of 4500 gives 11.25, then 2.25, rounded up to 3, so 15 points. A priced ability that
    // costs 0 still earns the lower limit of 5.
    const float steps = std::ceil(float(price) / 400.0f / 5.0f) * 5.0f;
    return std::clamp(int32_t(steps), 5, 25);
}

bool CanPlaceArtifact(const ZTile* tile)
{
    if (!tile || !tile->isSwappable() || tile->getState() == kTilePopping)
        return false;
    // The token is used without a null test, so this relies on isSwappable() being true only for a
    // tile that holds one.
    return tile->getToken()->getType() != kArtifactTokenType;
}

void OrderArtifactCandidates(const ZTileList& spawnPoints, const ZTileList& exitTiles, ZTileList& out)
{
    struct Candidate
    {
        ZTile* tile;
        int32_t distance;
    };
    std::vector<Candidate> candidates;
    for (ZTile* spawn : spawnPoints)
    {
        if (!spawn || (spawn->isExitTile() && spawn->isExitLit()))
            continue;
        int32_t distance = 0;
        const ZTile* nearest = nullptr;
        for (const ZTile* exit : exitTiles)
        {
            const int32_t d = std::abs(exit->getGridColumn() - spawn->getGridColumn()) +
                              std::abs(exit->getGridRow() - spawn->getGridRow());
            // Without the null test the starting distance of 0 would beat every exit. Of equally
            // near exits the first in the list stays, and its light alone decides the deduction
            // below.
            if (!nearest || d < distance)
            {
                nearest = exit;
                distance = d;
            }
        }
        // Without exits every spawn point counts as equally far.
        if (nearest && nearest->isExitLit())
            distance -= 10;
        ZTileList around;
        spawn->collectTwoRing(around);
        // isMatchable() is asked first because the token is used without a null test.
        const bool crowded =
            std::any_of(around.begin(), around.end(),
                        [](const ZTile* t)
                        { return t->isMatchable() && t->getToken()->getType() == kArtifactTokenType; });
        if (!crowded)
            candidates.push_back({spawn, distance});
    }
    // With a lit exit 12 steps away a spawn point counts 12 - 10 = 2 and comes after one that is 3
    // steps from an unlit exit.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance > b.distance; });
    for (const Candidate& c : candidates)
        out.push_back(c.tile);
}

void CollectNeighbours3x3(const ZTile* tile, ZTileList& out)
{
    if (!tile)
        return;
    for (int32_t d = 0; d < kDirCount; ++d)
    {
        ZTile* neighbour = tile->getLink(d);
        if (!neighbour || neighbour->getKind() == kTileFreeze || neighbour->getIncomingToken())
            continue;
        out.push_back(neighbour);
    }
}

int32_t CountFrozenTiles(const ZBoardGrid& grid)
{
    int32_t count = 0;
    ZTileList tiles;
    grid.collectTiles(tiles);
    for (const ZTile* tile : tiles)
        count += tile->getKind() == kTileFreeze ? 1 : 0;
    return count;
}

void CollectChainBreaks(const ZBoardGrid& grid, ZTileList& out)
{
    ZTileList tiles;
    grid.collectTiles(tiles);
    for (ZTile* tile : tiles)
    {
        if (!tile->isMatchable())
            continue;
        if (tile->getKind() == kTileChain)
            out.push_back(tile);
        else if (tile->getKind() == kTileDoubleChain)
        {
            out.push_back(tile);
            out.push_back(tile);
        }
    }
}

int32_t MedalLevel(int32_t count, const int32_t thresholds[4])
{
    if (count <= 0 || !thresholds)
        return kMedalNone;
    // Searched from the top, so of equal thresholds the higher medal wins: with 3, 3, 5, 8 a count
    // of 3 gives index 1 and a count of 6 gives index 2.
    for (int32_t medal = kMedalCount - 1; medal >= 0; --medal)
    {
        if (count >= thresholds[medal])
            return medal;
    }
    return kMedalNone;
}

int32_t AirBonus(double airSeconds)
{
    // 12.7 seconds give 25.4, so 25 points. The limit is applied before the cast to keep the
    // number within int32_t, and NaN fails the comparison and gives 0.
    return airSeconds > 0.0 ? int32_t(std::min(airSeconds * 2.0, 1.0e9)) : 0;
}

int64_t DiveScore(int64_t treasure, int32_t artifacts, int32_t airBonus)
{
    // Summed in 64 bits and not limited to kMaxScore here: 500 treasure, 3 artifacts and a bonus
    // of 25 make 825.
    return treasure + int64_t(artifacts) * kArtifactPoints + int64_t(airBonus);
}
