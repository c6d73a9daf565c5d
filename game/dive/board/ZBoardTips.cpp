// The board's tips: the level's own tips at its start, and the timed tips of play that point at
// an artifact stuck beside a closed side exit, at a token that keeps an artifact from an open exit
// while the crew could break it, or, on the first level, at an artifact that has not moved down.
#include <algorithm>

#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZRandom.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/dive/board/IDiveHost.h"
#include "game/dive/board/ZBoard.h"
#include "game/dive/board/ZBoardSettings.h"
#include "game/dive/model/ZTile.h"
#include "game/dive/model/ZToken.h"
#include "game/dive/model/ZTokenType.h"

namespace
{
// Whether the player can turn the board.
bool CanRotate()
{
    return g_profileRotation.GetValue();
}

// Opens a tip with or without a node to point at: a null target passes no array and a count of
// zero. Without a tip manager nothing happens.
void OpenTip(const char* name, ZNode* target, float seconds)
{
    ZToolTipManager* tips = ZToolTipManager::PeekInstance();
    if (!tips)
        return;
    ZNode* nodes[1] = {target};
    tips->OpenTimedToolTip(name, target ? nodes : nullptr, target ? 1 : 0, seconds);
}
} // namespace

// Opens up to two tips named by the level. Only "firstlevel" and "treasureshop" look for a node to
// point at, and if the board has none the tip opens without a target. updateTips closes both
// later.
void ZBoard::showLevelTips()
{
    ZToolTipManager* tips = ZToolTipManager::PeekInstance();
    if (!m_tip.empty())
    {
        ZNode* target = nullptr;
        if (m_tip == "firstlevel")
            target = m_artifacts.empty() ? nullptr : m_artifacts.front();
        else if (m_tip == "treasureshop")
        {
            // Stops at the first treasure type, in index order, that has a token to offer. A type
            // with none leaves target null, and the search goes on.
            for (int type = 0; type < kLevelTokenTypes && !target; ++type)
            {
                const ZTokenTypeInfo* row = levelTokenType(type);
                if (row && row->colourGroup == kColourTreasure)
                    target = randomTokenOfType(type);
            }
        }
        if (tips && (m_tip == "firstlevel" || m_tip == "treasureshop" || m_tip == "multilevel"))
            tips->UnregisterTip(ZNameId(m_tip.c_str()));
        OpenTip(m_tip.c_str(), target, 0.0f);
    }
    if (!m_tip2.empty())
        OpenTip(m_tip2.c_str(), nullptr, 0.0f);
}

// Puts the tip timers back to their start. With m_periodBase set to now, the first timed check
// needs a full period from here, and a zero m_tip2Base counts the second tip's 25 seconds from
// zero air time.
void ZBoard::resetTips()
{
    m_toBottomShown = false;
    m_tip2Base = 0.0f;
    m_periodBase = FrameClockNow();
    for (ZTile* tile : m_exitTiles)
        tile->updateExitVisuals();
    restartExitGlow();
}

void ZBoard::updateTips()
{
    const IDiveHost* dive = GetDiveHost();
    if (dive->GetPhase() == IDiveHost::kNoDive)
        return;
    const double t = dive->GetAirRunningTime();
    ZToolTipManager* tips = ZToolTipManager::PeekInstance();
    if (!m_tip.empty() && t > 1.0)
    {
        if (tips)
            tips->CloseToolTipByName(m_tip.c_str(), 3.0f);
        // Clearing the name makes the close happen once, as the test above then fails on later
        // frames.
        m_tip.clear();
    }
    if (!m_tip2.empty() && t > double(m_tip2Base) + 25.0)
    {
        if (tips)
            tips->CloseToolTipByName(m_tip2.c_str(), 3.0f);
        m_tip2.clear();
    }
    // The order of the two tests matters. periodElapsed restarts its period when it returns true,
    // so it isn't asked during the first ten seconds. After that the board searches run every four
    // seconds, not every frame.
    if (t > 10.0 && periodElapsed(4.0))
    {
        if (!g_tipSidewaysExit.GetValue() && CanRotate())
        {
            if (ZToken* stuck = findSidewaysStuckArtifact())
            {
                OpenTip("rotatetoexit", stuck, 3.0f);
                MarkTipShown(g_tipSidewaysExit);
            }
        }
        // Two limits apply: the saved counter stops the tip at five, and m_breakToExitShown allows
        // it once until prepareLevelView clears it.
        if (g_tipOneTileLeft.GetValue() < 5 && !m_breakToExitShown)
        {
            ZNode* button = nullptr;
            int slot = -1;
            if (ZToken* blocking = findBlockingToken(&slot, &button))
            {
                if (tips)
                {
                    // The button is optional, so the count passed on is 1 when findBlockingToken
                    // offered none, and the null entry is never counted.
                    ZNode* nodes[2] = {blocking, button};
                    tips->OpenAndArmToolTip("breaktoexit", nodes, button ? 2 : 1, 3.0f);
                }
                MarkTipShown(g_tipOneTileLeft);
                m_breakToExitShown = true;
            }
        }
    }
    if (!m_toBottomShown && m_levelNumber == 1 && t > 30.0 && !m_artifacts.empty())
    {
        ZToken* first = m_artifacts.front();
        ZTile* tile = first->getTile();
        // Counts the rows gone since m_tutorialRow. With a start at row 3, an artifact in row 4
        // gets the tip and one in row 5 does not.
        if (tile && tile->getRow() - m_tutorialRow < 2)
        {
            if (tips)
            {
                V3 at;
                first->GetPosition(at);
                tips->OpenToolTipAt("tobottom", first, {at.x, at.y}, 3.0f);
            }
            m_toBottomShown = true;
        }
    }
}

// Passes over artifacts that stand off the exits or on a lit one. The first artifact on an unlit
// exit tile settles the answer: it is returned if that tile has a left or right exit, otherwise
// the result is null.
ZToken* ZBoard::findSidewaysStuckArtifact() const
{
    for (ZToken* token : m_artifacts)
    {
        ZTile* tile = token->getTile();
        if (!tile || !tile->isExitTile() || tile->isExitLit())
            continue;
        if (tile->hasExit(kDirRight) || tile->hasExit(kDirLeft))
            return token;
        return nullptr;
    }
    return nullptr;
}

// Looks for a token directly below an artifact, on a lit exit tile. A negative charge means that
// there is nothing to break it with, so the search ends early. Both out parameters may be null,
// and they are written only when a token is returned.
ZToken* ZBoard::findBlockingToken(int* slot, ZNode** button) const
{
    ZNode* offered = nullptr;
    const int charge = GetDiveHost()->GetFullBreakCharge(&offered);
    if (charge < 0)
        return nullptr;
    for (ZToken* artifact : m_artifacts)
    {
        ZTile* tile = artifact->getTile();
        ZTile* below = tile ? tile->getLink(kDirDown) : nullptr;
        if (!below || below->holdsToken() || !below->isMatchable() || !below->isExitLit())
            continue;
        if (slot)
            *slot = charge;
        if (button)
            *button = offered;
        return below->getToken();
    }
    return nullptr;
}

void ZBoard::tilesOfType(int type, bool includeUnswappable, std::vector<ZTile*>& out) const
{
    for (ZTile* tile : m_gridTiles)
    {
        if (!tile->isMatchable() || tile->getToken()->getType() != type)
            continue;
        if (includeUnswappable || tile->isSwappable())
            out.push_back(tile);
    }
}

// Picks at random among the swappable tiles that hold this type. The artifact type gives null, as
// does a type with no such tile.
ZToken* ZBoard::randomTokenOfType(int type) const
{
    std::vector<ZTile*> tiles;
    tilesOfType(type, false, tiles);
    // A Fisher-Yates shuffle from the back. With three tiles, index 2 swaps with one of 0 to 2,
    // then index 1 with one of 0 to 1. Lists of zero or one tile skip it, so the remainder is
    // never taken by zero.
    for (size_t i = tiles.size(); i > 1; --i)
        std::swap(tiles[i - 1], tiles[RandomNext() % uint32_t(i)]);
    while (!tiles.empty())
    {
        ZToken* token = tiles.back()->getToken();
        tiles.pop_back();
        if (token && token->getType() != kArtifactTokenType)
            return token;
    }
    return nullptr;
}

// Returns true once per period and restarts the count from now, not from when the period ended.
// With a base of 100 and a period of 4, a call at 103 is false, and one at 105 is true and makes
// 105 the new base. There is one base for all callers.
bool ZBoard::periodElapsed(double period)
{
    const double now = FrameClockNow();
    if (now - m_periodBase < period)
        return false;
    m_periodBase = now;
    return true;
}
