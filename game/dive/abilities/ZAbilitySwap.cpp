// The free swaps.
#include "game/dive/abilities/ZAbilitySwap.h"

#include <algorithm>

#include "game/common/IGameShell.h"
#include "game/dive/model/ZTile.h"

// Backs three pair abilities that differ in how far the second tile may lie from the first.
// CanTarget vets a first tile, Preview lists the tiles within reach of it, and Apply makes the
// real decision on the finished pair, since AcceptsPair agrees to any two tiles. Apply just
// answers yes or no: it moves no token and leaves its output list empty.
QV_REGISTER_ABILITY(ZAbilitySwap);
QV_REGISTER_ABILITY(ZAbilitySwap2);
QV_REGISTER_ABILITY(ZAbilitySwap3);

namespace
{
bool Contains(const ZTileList& list, const ZTile* tile)
{
    return std::find(list.begin(), list.end(), tile) != list.end();
}

// Both ends of the direction range are included, so the numbering of the direction constants
// decides which neighbours count.
bool IsLinked(const ZTile* from, const ZTile* to, int32_t firstDirection, int32_t lastDirection)
{
    for (int32_t d = firstDirection; d <= lastDirection; ++d)
        if (from->getLink(d) == to)
            return true;
    return false;
}

// A usable neighbour: a settled token, not blocked, nothing on its way in.
void CollectUsable(const ZTile* tile, ZTileList& out)
{
    for (int32_t d = 0; d < kDirCount; ++d)
    {
        ZTile* link = tile->getLink(d);
        if (link && link->isMatchable() && !Contains(out, link))
            out.push_back(link);
    }
}

// A tile a swap may take: there, and not fixed (popping, or of a kind that holds its token).
bool Movable(const ZTile* tile)
{
    return tile && !tile->isFixed();
}

bool PairOk(ZTile* first, ZTile* second)
{
    return first && second && first != second && Movable(first) && Movable(second);
}
} // namespace

bool ZAbilitySwap::IsCandidate(const ZTile* tile)
{
    // Movable goes first because it also turns away null, before the token is read.
    return Movable(tile) && tile->getToken();
}

bool ZAbilitySwap::AcceptsPair(ZTile* first, ZTile* second)
{
    (void)first, (void)second;
    return true;
}

bool ZAbilitySwap::CanTarget(ZTile* tile)
{
    return Movable(tile);
}

void ZAbilitySwap::Preview(ZTile* tile, ZTile* second, ZTileList& out)
{
    // Once a first tile is chosen it arrives as second and stays the centre, wherever the hover
    // tile is.
    ZTile* centre = second ? second : tile;
    if (!centre)
        return;
    // The centre goes in untested, while its neighbours must pass IsCandidate.
    out.push_back(centre);
    for (int32_t d : {kDirLeft, kDirUp, kDirRight, kDirDown})
    {
        ZTile* link = centre->getLink(d);
        if (IsCandidate(link))
            out.push_back(link);
    }
}

bool ZAbilitySwap::Apply(ZTile* first, ZTile* second, ZTileList& out)
{
    (void)out;
    if (!PairOk(first, second) || !IsLinked(first, second, kDirUp, kDirLeft))
        return false;
    V3 a, b;
    first->LocalToWorld(a);
    second->LocalToWorld(b);
    // The effect sits halfway between the two tiles: x positions 100 and 148 give 124. Its depth
    // is fixed, not taken from the tiles.
    GetGameShell()->SpawnParticleEffect("power_particle_jelly",
                                        V3{a.x + 0.5f * (b.x - a.x), a.y + 0.5f * (b.y - a.y), -60.0f});
    return true;
}

bool ZAbilitySwap2::AcceptsPair(ZTile* first, ZTile* second)
{
    (void)first, (void)second;
    return true;
}

bool ZAbilitySwap2::CanTarget(ZTile* tile)
{
    return Movable(tile);
}

void ZAbilitySwap2::Preview(ZTile* tile, ZTile* second, ZTileList& out)
{
    ZTile* centre = second ? second : tile;
    if (!centre)
        return;
    ZTileList around{centre};
    CollectUsable(centre, around);
    for (ZTile* t : around)
        if (ZAbilitySwap::IsCandidate(t))
            out.push_back(t);
}

bool ZAbilitySwap2::Apply(ZTile* first, ZTile* second, ZTileList& out)
{
    (void)out;
    return PairOk(first, second) && IsLinked(first, second, 0, kDirCount - 1);
}

void ZAbilitySwap3::CollectTwoSteps(ZTile* tile, ZTileList& out)
{
    if (!tile)
        return;
    // The first step gets its own list because out grows inside the loop; walking out itself would
    // break the iteration and run on past two steps.
    ZTileList first;
    CollectUsable(tile, first);
    for (ZTile* neighbour : first)
    {
        if (!Contains(out, neighbour))
            out.push_back(neighbour);
        CollectUsable(neighbour, out);
    }
}

bool ZAbilitySwap3::AcceptsPair(ZTile* first, ZTile* second)
{
    (void)first, (void)second;
    return true;
}

bool ZAbilitySwap3::CanTarget(ZTile* tile)
{
    return Movable(tile);
}

void ZAbilitySwap3::Preview(ZTile* tile, ZTile* second, ZTileList& out)
{
    ZTile* centre = second ? second : tile;
    if (!centre)
        return;
    // Starting with the centre in the list keeps it from being added again as a neighbour of its
    // own neighbour.
    ZTileList reach{centre};
    CollectTwoSteps(centre, reach);
    for (ZTile* t : reach)
        if (ZAbilitySwap::IsCandidate(t))
            out.push_back(t);
}

bool ZAbilitySwap3::Apply(ZTile* first, ZTile* second, ZTileList& out)
{
    (void)out;
    if (!PairOk(first, second))
        return false;
    // Here the first tile can turn up in the list by way of a neighbour, but PairOk has already
    // refused it as the second.
    ZTileList reach;
    CollectTwoSteps(first, reach);
    return Contains(reach, second);
}
