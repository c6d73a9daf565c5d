// The abilities against the ice.
#include "game/dive/abilities/ZAbilityFreeze.h"

#include "game/dive/board/IDiveHost.h"
#include "game/dive/model/ZTile.h"

// Defines what the ice abilities do once fired. The breaking one works through Apply alone,
// handing back the frozen tiles it hits, while the halting ones work through StartEffect and
// EndEffect, which open and close a freeze halt on the dive host.
QV_REGISTER_ABILITY(ZAbilityBreakFreeze);
QV_REGISTER_ABILITY(ZAbilityHaltFreeze);
QV_REGISTER_ABILITY(ZAbilityHaltFreeze2);

void ZAbilityBreakFreeze::Preview(ZTile* tile, ZTile* second, ZTileList& out)
{
    (void)second;
    if (!tile)
        return;
    tile->collectSettledNeighbours(out);
    out.push_back(tile);
}

bool ZAbilityBreakFreeze::Apply(ZTile* tile, ZTile* second, ZTileList& out)
{
    (void)second;
    if (!tile)
        return false;
    ZTileList around;
    tile->collectSettledNeighbours(around);
    const size_t before = out.size();
    // The preview marks the whole neighbourhood, but only frozen tiles are handed back.
    for (ZTile* t : around)
        if (t->getKind() == kTileFreeze)
            out.push_back(t);
    if (tile->getKind() == kTileFreeze)
        out.push_back(tile);
    // The list may arrive with tiles in it: 2 before and 3 after means one frozen tile was hit.
    return out.size() > before;
}

bool ZAbilityHaltFreeze::Apply(ZTile* tile, ZTile* second, ZTileList& out)
{
    (void)tile, (void)second, (void)out;
    // Fails while a halt is already on, so a second one never starts on top of it.
    return !GetDiveHost()->IsFreezeHalted();
}

void ZAbilityHaltFreeze::StartEffect()
{
    SetDuration(kSeconds);
    GetDiveHost()->BeginFreezeHalt();
}

void ZAbilityHaltFreeze::EndEffect()
{
    GetDiveHost()->EndFreezeHalt();
}

void ZAbilityHaltFreeze2::StartEffect()
{
    GetDiveHost()->BeginFreezeHalt();
}

void ZAbilityHaltFreeze2::EndEffect()
{
    GetDiveHost()->EndFreezeHalt();
}
