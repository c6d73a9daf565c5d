// The boosts and skipping the level.
#include "game/dive/abilities/ZAbilityBoost.h"

#include "game/dive/board/IDiveHost.h"

// Drives the rotation boosts and the level skip through the dive host, while the treasure boosts
// need only be registered here.
QV_REGISTER_ABILITY(ZAbilityTreasureBoost);
QV_REGISTER_ABILITY(ZAbilityTreasureBoost2);
QV_REGISTER_ABILITY(ZAbilityRotateBoost);
QV_REGISTER_ABILITY(ZAbilityRotateBoost2);
QV_REGISTER_ABILITY(ZAbilitySkipLevel);

void ZAbilityRotateBoost::StartEffect()
{
    SetDuration(kSeconds);
    GetDiveHost()->BeginRotationBoost(kCharge, kSpeed);
}

void ZAbilityRotateBoost::EndEffect()
{
    // Passes the same pair as StartEffect, 0.166 and 0.8, so that beginning and end match.
    GetDiveHost()->EndRotationBoost(kCharge, kSpeed);
}

void ZAbilityRotateBoost2::StartEffect()
{
    // Fills duration and countdown alike with 80 seconds.
    SetDuration(kSeconds);
    GetDiveHost()->BeginRotationBoost(kCharge, kSpeed);
}

void ZAbilityRotateBoost2::EndEffect()
{
    GetDiveHost()->EndRotationBoost(kCharge, kSpeed);
}

bool ZAbilitySkipLevel::Apply(ZTile* tile, ZTile* second, ZTileList& out)
{
    (void)tile, (void)second, (void)out;
    GetDiveHost()->SkipLevel();
    return true;
}
