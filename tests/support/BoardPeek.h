#pragma once
// What tests read of the board's bookkeeping that the game itself never asks for: its turn, its
// move counts, pools, pending pops and sound log. A friend of ZBoard, so the board's interface
// stays what the dive uses; the view reads, it never changes the board.
#include <string>
#include <vector>

#include "game/dive/board/ZBoard.h"

namespace qvtest
{
class BoardPeek
{
public:
    explicit BoardPeek(const ZBoard* board) : m_board(*board) {}

    // The board's orientation (0 to 3) and its quarter turns since the level began.
    int orientationIndex() const { return m_board.m_orientation; }
    int quarterTurns() const { return m_board.m_quarterTurns; }
    // Swaps the player made by dragging and by two clicks.
    uint32_t dragMoves() const { return m_board.m_dragMoves; }
    uint32_t clickMoves() const { return m_board.m_clickMoves; }
    // True while nothing moves, pops or waits on the board.
    bool isSettled() const { return m_board.isSettled(); }
    const std::vector<ZPendingPop*>& pendingPops() const { return m_board.m_pendingPops; }
    const std::vector<ZToken*>& activeTokens() const { return m_board.m_activeTokens; }
    const std::vector<ZToken*>& artifactTokens() const { return m_board.m_artifacts; }
    const std::vector<ZTile*>& exitTiles() const { return m_board.m_exitTiles; }
    uint32_t maxArtifacts() const { return m_board.m_maxArtifacts; }
    const std::vector<ZGameSprite*>& highlightSprites() const { return m_board.m_highlights; }
    // The names of the last sounds the board asked for, oldest first, and the last pop's pan.
    const std::vector<const char*>& soundLog() const { return m_board.m_soundLog; }
    float lastPopPan() const { return m_board.m_lastPopPan; }
    ZShakeController* shakeController() const { return m_board.m_shake; }
    // The pair ability's first target while the second is chosen.
    ZTile* firstTarget() const { return m_board.m_firstTarget; }
    // The level's own tips while they are open ("" once closed).
    const std::string& levelTip() const { return m_board.m_tip; }
    const std::string& levelTip2() const { return m_board.m_tip2; }

private:
    const ZBoard& m_board;
};
} // namespace qvtest
