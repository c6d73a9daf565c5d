// The air abilities.
#include "game/dive/abilities/ZAbilityAir.h"

#include "game/dive/board/IDiveHost.h"

// Applies air abilities through the dive host: the one-shot ones add their seconds at once, the
// lasting ones change the drain rate while they run.
QV_REGISTER_ABILITY(ZAbilityNoAir);
QV_REGISTER_ABILITY(ZAbilityLessAir);
QV_REGISTER_ABILITY(ZAbilityLessAir2);
QV_REGISTER_ABILITY(ZAbilityAir);
QV_REGISTER_ABILITY(ZAbilityAir2);

bool ZAbilityAir::Apply(ZTile* tile, ZTile* second, ZTileList& out)
{
    (void)tile, (void)second, (void)out;
    GetDiveHost()->AddAirTime(kSeconds);
    return true;
}

bool ZAbilityAir2::Apply(ZTile* tile, ZTile* second, ZTileList& out)
{
    (void)tile, (void)second, (void)out;
    GetDiveHost()->AddAirTime(kSeconds);
    return true;
}

float ZAbilityNoAir::ModifyAirRate(float rate)
{
    (void)rate;
    // Zero survives the other air modifiers in either order: 0 * 0.75 is still 0.
    return 0.0f;
}

void ZAbilityNoAir::StartEffect()
{
    // EndEffect switches the warnings back on, so the two must stay paired.
    GetDiveHost()->SetAirWarnings(false);
}

void ZAbilityNoAir::EndEffect()
{
    GetDiveHost()->SetAirWarnings(true);
}
