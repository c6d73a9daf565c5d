#pragma once
// What the dive's parts ask of the running dive above them: the board (the phase, the air used, the
// end of the dive, the completion bar's count, the treasure chest, the armed ability, the crew),
// the HUD (pause, the end-dive button, the medal reached, the top bar) and the abilities (the air,
// the rotation boosts, the effect indicators, the board's edges, preview, grid and ice). The
// in-game state answers all of it: it installs itself when it is made and takes itself out when it
// goes. Until then, and in tests and tools without a dive, the default answers as no dive would:
// no phase, nothing paused or ending, nothing armed, no crew, no bar, and every action does nothing.
// Never null.
#include <cstdint>
#include <vector>

#include "engine/core/ZVector.h"

class ZBoardGrid;
class ZGameState;
class ZNode;
class ZSound;
class ZTextureResource;
class ZTile;

// The completion bar's count as the board reads it.
struct SCompletionCount
{
    int slots = 0;     // one per artifact of the level
    int filled = 0;    // artifacts delivered
    int remaining = 0; // artifacts still to deliver
};
// The scale of the completion bar's slots: a delivered artifact's flight shrinks to it.
inline constexpr float kCompletionSlotScale = 0.6f;

class IDiveHost
{
public:
    // The dive's phases; kNoDive without a dive.
    static constexpr int kNoDive = -1;
    static constexpr int kNew = 0;
    static constexpr int kIntro = 1;
    static constexpr int kAmuletIntro = 2;
    static constexpr int kPlaying = 3;
    static constexpr int kEnding = 4;
    static constexpr int kFinishing = 6;
    static constexpr int kFinished = 7;

    virtual ~IDiveHost() = default;

    // -----------------------------------------------------------------------------------------
    // The dive
    virtual int GetPhase() const { return kNoDive; }
    virtual bool IsPaused() const { return false; }
    // The end of the dive has begun (it stays so until the next level starts).
    virtual bool IsEnding() const { return false; }
    // Seconds of air used so far.
    virtual double GetAirRunningTime() const { return 0.0; }
    // The board ends the dive, won or lost: the board takes no more input and the air stops.
    virtual void EndDive(bool lost) { (void)lost; }
    // The sound of a lost dive; null without one.
    virtual ZSound* GetGameOverSound() const { return nullptr; }
    // Where delivered artifacts fly to; null without a HUD.
    virtual ZNode* GetArtifactDrop() const { return nullptr; }
    // A group of n tokens popped at the centre (a world point): praise for more than a line of three.
    virtual void ShowPraise(int n, const V3& centre) { (void)n, (void)centre; }
    // The dive's game state (to compare with the stack's top, and the root of its nodes); null
    // without a dive.
    virtual ZGameState* GetDiveState() { return nullptr; }

    // -----------------------------------------------------------------------------------------
    // The HUD
    // The end-dive button shows (flashing when it appears) or hides.
    virtual void ShowEndDiveButton(bool show, bool flash) { (void)show, (void)flash; }
    // The completion bar reached a new medal level (-1 none, 0 to 3).
    virtual void OnMedalLevel(int medal) { (void)medal; }
    // The amulet's introduction ended: the top bar slides in.
    virtual void RevealTopBar() {}
    // The treasure effect follows the node (the chest now shown).
    virtual void SetTreasureEmitterTarget(ZNode* node) { (void)node; }
    // The completion bar's count; false without a bar (`count` is then left alone).
    virtual bool GetCompletionCount(SCompletionCount& count) const
    {
        (void)count;
        return false;
    }
    // An artifact's flight ended: the bar's next slot takes it.
    virtual void DeliverArtifact(char shorthand, ZTextureResource* texture)
    {
        (void)shorthand, (void)texture;
    }
    // The won dive hides the bar's slots no artifact filled.
    virtual void HideEmptyCompletionSlots() {}
    // The treasure chest pays `amount` with a flight from `from`; false without a chest.
    virtual bool PayTreasure(int amount, const V3& from, ZTextureResource* texture)
    {
        (void)amount, (void)from, (void)texture;
        return false;
    }
    // Whether the HUD shows a score board.
    virtual bool HasScoreBoard() const { return false; }

    // -----------------------------------------------------------------------------------------
    // The armed ability, as the board's input sees it
    virtual bool HasArmedAbility() { return false; }
    virtual void DisarmAbility() {}
    // The armed ability may take a swap of the two tiles; true when it did, with the tiles it
    // changed in `changed`.
    virtual bool TrySwapWithAbility(ZTile* target, ZTile* selected, std::vector<ZTile*>& changed)
    {
        (void)target, (void)selected, (void)changed;
        return false;
    }
    // The armed ability's category (0 board-wide, 1 rotate, 2 tile, ...; -1 with none armed),
    // whether it takes a pair of tiles, and its item key ("breaktile", ...) for its price text.
    virtual int GetArmedCategory() { return -1; }
    virtual bool IsArmedPairAbility() { return false; }
    virtual const char* GetArmedKey() { return nullptr; }
    // The manager's "silent" flag: a release on the board aims the armed ability.
    virtual bool IsSilent() { return false; }
    // Whether the armed pair ability accepts the tile as its first target.
    virtual bool CanTargetArmed(ZTile* tile)
    {
        (void)tile;
        return true;
    }
    // The tiles the armed ability would hit from the hover tile (with the selected tile).
    virtual void PreviewArmed(ZTile* hover, ZTile* selected, std::vector<ZTile*>& out)
    {
        (void)hover, (void)selected, (void)out;
    }
    // Fires the armed ability at the tile (null: no tile), with a first target for pair
    // abilities; true on success, with the tiles it changed in `changed`.
    virtual bool FireArmedAbility(ZTile* tile, ZTile* firstTarget, std::vector<ZTile*>& changed)
    {
        (void)tile, (void)firstTarget, (void)changed;
        return false;
    }
    // With no swap left on the board: the fallback ability breaks some tiles; false when none.
    virtual bool FireFallbackAbility(std::vector<ZTile*>& changed)
    {
        (void)changed;
        return false;
    }

    // -----------------------------------------------------------------------------------------
    // The crew
    // The current crew member gains experience, shown at the point.
    virtual void AddCrewExperience(int experience, const V3& at) { (void)experience, (void)at; }
    // The current crew member takes a charge of the colour group from a creature pop at `from`;
    // false when there is no crew member or the member has no slot for it.
    virtual bool ChargeCrew(int colourGroup, float value, int count, const V3& from)
    {
        (void)colourGroup, (void)value, (void)count, (void)from;
        return false;
    }
    // The current crew member's charge slot (0..5) that can break a tile and is full, with the
    // crew button that offers it in `button` (may stay null); -1 when there is none.
    virtual int GetFullBreakCharge(ZNode** button)
    {
        (void)button;
        return -1;
    }
    // The current crew member's treasure factor (1.0 without a crew).
    virtual float GetTreasureFactor() { return 1.0f; }

    // -----------------------------------------------------------------------------------------
    // What the abilities ask of the dive and its board
    // The effect indicators: `flag` is one of the ability effect flags (air, treasure, rotation);
    // the indicator shows while the sum of a frame's values is above 0.
    virtual void AddEffectValue(unsigned flag, float value) { (void)flag, (void)value; }
    // Adds seconds of air to the oxygen bar (never past a full bar).
    virtual void AddAirTime(float seconds) { (void)seconds; }
    // The oxygen bar's low-air warnings on or off; either way their timers restart and, when
    // switched off, a warning sound that plays stops.
    virtual void SetAirWarnings(bool on) { (void)on; }
    // A rotation boost begins: the rotation charge factor times `chargeFactor`, the rotation speed
    // factor times `speedFactor`; the end divides them back (the charge factor never below 1.0).
    virtual void BeginRotationBoost(float chargeFactor, float speedFactor)
    {
        (void)chargeFactor, (void)speedFactor;
    }
    virtual void EndRotationBoost(float chargeFactor, float speedFactor)
    {
        (void)chargeFactor, (void)speedFactor;
    }
    // Ends the dive as skipped: silver medal, the end of the dive as the player's, the board's
    // current move stopped.
    virtual void SkipLevel() {}
    // The board's edge tiles glow while a board-wide ability is armed.
    virtual void HighlightBoardEdges(bool on, bool force) { (void)on, (void)force; }
    // The board forgets the armed ability's target preview.
    virtual void ClearBoardPreview() {}
    // The board's grid, for the abilities that choose tiles over the whole board; null without one.
    virtual ZBoardGrid* GetBoardGrid() { return nullptr; }
    // The board breaks every chain on it (a double chain twice).
    virtual void BreakAllChains() {}
    // The ice's spreading: halted while at least one halt runs.
    virtual bool IsFreezeHalted() { return false; }
    virtual void BeginFreezeHalt() {}
    virtual void EndFreezeHalt() {}
};

// The installed dive, or the default one. Never null.
IDiveHost* GetDiveHost();
// Null restores the default. Not owned.
void SetDiveHost(IDiveHost* host);
// Takes the host out when it is the installed one.
void RemoveDiveHost(IDiveHost* host);
