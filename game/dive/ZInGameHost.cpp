// The in-game state as the dive host: the board's, the HUD's and the abilities' questions answered
// by the dive's parts that stand above them (the completion bar, the treasure chest, the score
// board, the ability manager, the crew and the board itself for the abilities).
#include "game/dive/ZInGame.h"

#include "engine/controllers/ZProgressBar.h"
#include "engine/core/ZFrameTimer.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/board/ZBoard.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/dive/hud/ZCompletionBar.h"
#include "game/dive/hud/ZOxygenBar.h"
#include "game/dive/hud/ZScoreBoard.h"
#include "game/dive/hud/ZTreasureBar.h"

namespace
{
// Looks the manager up afresh on each call instead of keeping a pointer. Null stands both for no
// manager and for nothing armed, so the callers below handle the two cases alike.
ZAbility* Armed()
{
    ZAbilityManager* manager = ZAbilityManager::PeekInstance();
    return manager ? manager->GetArmedAbility() : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// the dive and its HUD

void ZInGame::EndDive(bool lost)
{
    // Stored before the end begins, so whatever BeginEndDive sets off already reads the right
    // IsLost. The value is overwritten on each call, so a later call with false clears an earlier
    // loss.
    m_lost = lost;
    BeginEndDive();
}

void ZInGame::SkipLevel()
{
    // The override is in place before EndDiveAsPlayer starts the end. On the medal scale of -1
    // (none) to 3, a skipped level asks for 2, one below the top.
    m_medalOverride = 2;
    EndDiveAsPlayer();
}

// When there is no completion bar the result is false and count keeps whatever the caller had in
// it, so test the result before reading the fields.
bool ZInGame::GetCompletionCount(SCompletionCount& count) const
{
    const ZCompletionBar* bar = ZCompletionBar::PeekInstance();
    if (!bar)
        return false;
    count.slots = bar->GetSlotCount();
    count.filled = bar->GetFilledCount();
    count.remaining = bar->GetRemaining();
    return true;
}

void ZInGame::DeliverArtifact(char shorthand, ZTextureResource* texture)
{
    if (ZCompletionBar* bar = ZCompletionBar::PeekInstance())
        bar->FillSlot(shorthand, texture);
}

void ZInGame::HideEmptyCompletionSlots()
{
    // The filled count doubles as the first slot to hide: with 3 slots filled the call passes 3,
    // which is the first empty one as long as slots count from 0 and fill in order.
    if (ZCompletionBar* bar = ZCompletionBar::PeekInstance())
        bar->HideSlotsFrom(bar->GetFilledCount());
}

// True means only that the chest took over the amount and its coins; false means there is no chest
// and nothing was paid, so the caller still holds the amount.
bool ZInGame::PayTreasure(int amount, const V3& from, ZTextureResource* texture)
{
    ZTreasureBar* chest = ZTreasureBar::PeekInstance();
    if (!chest)
        return false;
    chest->EmitCoinParticles(from, amount, texture);
    return true;
}

bool ZInGame::HasScoreBoard() const
{
    return ZScoreBoard::PeekInstance() != nullptr;
}

void ZInGame::AddAirTime(float seconds)
{
    // Without an air bar the seconds are dropped, not saved up for later.
    if (m_air)
        m_air->AddTime(seconds);
}

void ZInGame::SetAirWarnings(bool on)
{
    // The bar's switch has the opposite sense: on = true becomes SetWarningsOff(false).
    if (m_air)
        m_air->SetWarningsOff(!on);
}

// ---------------------------------------------------------------------------------------------
// the armed ability, for the board

bool ZInGame::HasArmedAbility()
{
    return Armed() != nullptr;
}

void ZInGame::DisarmAbility()
{
    if (ZAbilityManager* manager = ZAbilityManager::PeekInstance())
        manager->DisarmAbility();
}

bool ZInGame::TrySwapWithAbility(ZTile* target, ZTile* selected, std::vector<ZTile*>& changed)
{
    ZAbilityManager* manager = ZAbilityManager::PeekInstance();
    // The manager takes the selected tile first and the target second, the reverse of this
    // method's order. Both are ZTile pointers, so the compiler would not notice a mix-up.
    return manager && manager->TrySwapWithAbility(selected, target, changed);
}

int ZInGame::GetArmedCategory()
{
    ZAbility* ability = Armed();
    // -1 means that nothing is armed.
    return ability ? ability->GetCategory() : -1;
}

bool ZInGame::IsArmedPairAbility()
{
    ZAbility* ability = Armed();
    return ability && ability->IsPairAbility();
}

// Null when nothing is armed, so check it before comparing it as a string.
const char* ZInGame::GetArmedKey()
{
    ZAbility* ability = Armed();
    return ability ? ability->GetName() : nullptr;
}

bool ZInGame::IsSilent()
{
    ZAbilityManager* manager = ZAbilityManager::PeekInstance();
    return manager && manager->IsSilent();
}

bool ZInGame::CanTargetArmed(ZTile* tile)
{
    ZAbilityManager* manager = ZAbilityManager::PeekInstance();
    // The answer comes from the manager's SelectTarget, not from a separate test here.
    return manager && manager->SelectTarget(tile);
}

void ZInGame::PreviewArmed(ZTile* hover, ZTile* selected, std::vector<ZTile*>& out)
{
    if (ZAbilityManager* manager = ZAbilityManager::PeekInstance())
        manager->PreviewArmed(hover, selected, out);
}

bool ZInGame::FireArmedAbility(ZTile* tile, ZTile* firstTarget, std::vector<ZTile*>& changed)
{
    ZAbilityManager* manager = ZAbilityManager::PeekInstance();
    // Without a manager the call is skipped, so the result is false and changed stays as it was.
    return manager && manager->FireArmedAt(tile, firstTarget, changed);
}

bool ZInGame::FireFallbackAbility(std::vector<ZTile*>& changed)
{
    ZAbilityManager* manager = ZAbilityManager::PeekInstance();
    return manager && manager->FireFallbackAbility(changed);
}

// ---------------------------------------------------------------------------------------------
// the crew, for the board

void ZInGame::AddCrewExperience(int experience, const V3& at)
{
    if (ZCharacterScreen* screen = ZCharacterScreen::PeekInstance())
        screen->AddCrewExperience(experience, at);
}

bool ZInGame::ChargeCrew(int colourGroup, float value, int count, const V3& from)
{
    ZCharacterScreen* screen = ZCharacterScreen::PeekInstance();
    return screen && screen->ChargeSelected(colourGroup, value, count, from);
}

int ZInGame::GetFullBreakCharge(ZNode** button)
{
    const ZCharacterScreen* screen = ZCharacterScreen::PeekInstance();
    // -1 means there is no crew screen; *button is then not written, so the caller should set it
    // beforehand.
    return screen ? screen->GetFullBreakCharge(button) : -1;
}

float ZInGame::GetTreasureFactor()
{
    const ZCharacterScreen* screen = ZCharacterScreen::PeekInstance();
    // 1.0 is the neutral factor: a treasure of 50 multiplied by it stays 50.
    return screen ? screen->GetSelectedTreasureFactor() : 1.0f;
}

// ---------------------------------------------------------------------------------------------
// the board, for the abilities

void ZInGame::HighlightBoardEdges(bool on, bool force)
{
    if (ZBoard* board = ZBoard::PeekInstance())
        board->highlightEdgeTiles(on, force);
}

void ZInGame::ClearBoardPreview()
{
    if (ZBoard* board = ZBoard::PeekInstance())
        board->clearPreview();
}

ZBoardGrid* ZInGame::GetBoardGrid()
{
    ZBoard* board = ZBoard::PeekInstance();
    // Points to the board's own grid, so ask again rather than keep it beyond the board's life.
    return board ? &board->grid() : nullptr;
}

void ZInGame::BreakAllChains()
{
    if (ZBoard* board = ZBoard::PeekInstance())
        board->breakAllChains();
}

bool ZInGame::IsFreezeHalted()
{
    ZBoard* board = ZBoard::PeekInstance();
    return board && board->freeze().IsHalted();
}

void ZInGame::BeginFreezeHalt()
{
    if (ZBoard* board = ZBoard::PeekInstance())
        board->freeze().BeginHalt(board->edgeTiles());
}

void ZInGame::EndFreezeHalt()
{
    // The edge tiles are fetched again here, so the halt ends with the board's edge as it is now,
    // not as it was at BeginFreezeHalt. Ending also needs the frame clock's current time, which
    // beginning does not.
    if (ZBoard* board = ZBoard::PeekInstance())
        board->freeze().EndHalt(FrameClockNow(), board->edgeTiles());
}
