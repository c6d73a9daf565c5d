// Tile state: kinds, token placement, the tests the board and abilities ask, breaking, and the
// theme and gravity shared by tiles and tokens.
#include "game/dive/model/ZTile.h"

#include <algorithm>

#include "engine/scene/ZSceneTree.h"
#include "engine/ui/ZGameSprite.h"
#include "game/common/ZThemes.h"
#include "game/dive/model/IBoardHost.h"
#include "game/dive/model/ZToken.h"
#include "game/dive/model/ZTokenType.h"

namespace
{
// Keeps a board tile's kind, state, token and links consistent, and answers whether its token may
// match, be swapped or move on. Placing a token goes through setToken, which records it, while
// placeToken also centres it and settles a free one. Breaking hands the token to the board host,
// steps the kind down and spreads to neighbouring blocks. Theme and gravity are file-wide values,
// so a change reaches every tile at its next read.
int32_t s_theme = 0;
int32_t s_gravity = kDirDown;

// Subtracted from the tile's z, since smaller z lies nearer the viewer: a tile at z 10 has its
// token at -20.
constexpr float kTokenAboveTile = 30.0f;
} // namespace

int32_t GetBoardTheme()
{
    return s_theme;
}

void SetBoardTheme(int32_t theme)
{
    s_theme = std::clamp(theme, 0, kThemeCount - 1);
}

int32_t GetGravityDirection()
{
    return s_gravity;
}

void SetGravityDirection(int32_t direction)
{
    // Keeps the low two bits, so a turn past either end wraps: 4 becomes up (0) and -1 becomes
    // left (3).
    s_gravity = direction & 3;
}

ZTile::ZTile()
{
    loadSharedVisuals();
    createBaseSprites();
    // Comes last because reset already works on the base sprites, setting the background's alpha.
    reset();
}

ZTile::~ZTile()
{
    // Attached sprites die with the group; those the tile holds detached are its own to delete.
    auto deleteDetached = [](auto*& node)
    {
        if (node && !node->GetParent())
            delete node;
        node = nullptr;
    };
    for (int32_t d = 0; d < 4; ++d)
    {
        m_exitPulses[d] = nullptr;
        deleteDetached(m_exitGlows[d]);
        deleteDetached(m_exitSprites[d]);
    }
    m_edgeGlowPulse = nullptr;
    m_edgeGlowRotate = nullptr;
    deleteDetached(m_edgeGlow);
    deleteDetached(m_overlay);
    deleteDetached(m_frame);
    deleteDetached(m_background);
}

void ZTile::reset()
{
    m_exitFlashStart = kNoExitFlash;
    m_exitTurn = 0.0f;
    releaseEdgeGlow();
    releaseOverlay();
    releaseExitSprites();
    m_kind = kTilePlain;
    m_state = kTileIdle;
    clearLinks();
    m_cell = 0;
    m_isExit = false;
    std::fill(std::begin(m_exits), std::end(m_exits), false);
    m_onEdge = false;
    m_spawnsArtifacts = false;
    m_exitLit = false;
    m_edgeGlowOn = false;
    m_visited = false;
    m_highlighted = false;
    m_halted = false;
    m_token = nullptr;
    m_incomingToken = nullptr;
    m_logicalColumn = m_logicalRow = -1;
    m_gridColumn = m_gridRow = -1;
    setBackgroundAlpha(1.0f);
}

void ZTile::clearLinks()
{
    std::fill(std::begin(m_links), std::end(m_links), nullptr);
}

void ZTile::setToPlain()
{
    m_kind = kTilePlain;
    setBackgroundTexture(themeTexture(GetBoardTheme()));
    releaseOverlay();
    m_edgeGlowOn = false;
    setEdgeGlow(false, true);
    m_exitFlashStart = kNoExitFlash;
    updateExitVisuals();
    setBackgroundAlpha(1.0f);
}

void ZTile::setKind(int32_t kind)
{
    // Out-of-range kinds are pulled to the nearest valid one: 9 becomes freeze (6), -2 becomes
    // plain (0).
    m_kind = std::clamp(kind, int32_t(kTilePlain), int32_t(kTileFreeze));
    if (m_kind >= kTileBlock && m_kind <= kTileHardBlock)
        setBackgroundTexture(blockTexture(m_kind));
    else
        setBackgroundTexture(themeTexture(GetBoardTheme()));
    if (m_kind >= kTileChain)
        setOverlay(statusTexture(m_kind));
    else
        releaseOverlay();
}

void ZTile::setExit(int32_t direction, bool on)
{
    if (direction < 0 || direction >= 4)
        return;
    m_exits[direction] = on;
    if (on)
        m_isExit = true;
    // Any change of a side, on or off, leaves the exit unlit until updateExitLit runs again.
    // Clearing a side keeps m_isExit, which reset clears.
    m_exitLit = false;
}

void ZTile::updateExitLit()
{
    m_exitLit = m_isExit && !m_links[kDirDown] && hasExit(GetGravityDirection());
}

void ZTile::setToken(ZToken* token)
{
    m_token = token;
    if (!token)
        return;
    if (m_overlay)
    {
        V3 world;
        LocalToWorld(world);
        V3 tokenWorld;
        token->LocalToWorld(tokenWorld);
        // Only the depth changes here; the token keeps its x and y, so one still moving does not
        // jump to the centre.
        tokenWorld.z = world.z - kTokenAboveTile;
        token->SetWorldPosition(tokenWorld);
    }
    token->SetActive(true);
}

void ZTile::placeToken(ZToken* token)
{
    setToken(token);
    if (!token)
        return;
    V3 world;
    LocalToWorld(world);
    world.z -= kTokenAboveTile;
    token->SetWorldPosition(world);
    // Tested before setTile, because afterwards the token would no longer count as having no tile.
    if (!token->getTile() && token->getState() == kTokenFree)
        token->setState(kTokenSettled);
    token->setTile(this);
    m_state = kTileIdle;
}

void ZTile::snapTokenBack()
{
    // Also guarantees that m_token is not null below.
    if (!isMatchable())
        return;
    V3 world;
    LocalToWorld(world);
    world.z -= kTokenAboveTile;
    m_token->SetWorldPosition(world);
}

void ZTile::placeNodeAbove(ZNode* node, float depth)
{
    auto* geom = dynamic_cast<ZGeom*>(node);
    if (!geom)
        return;
    V3 world;
    LocalToWorld(world);
    // The depth is an absolute z, not an offset from the tile.
    world.z = depth;
    geom->SetWorldPosition(world);
    geom->SetActive(true);
}

bool ZTile::isMatchable() const
{
    return m_token && m_token->getState() == kTokenSettled && m_state != kTileIncoming && !m_incomingToken;
}

bool ZTile::isSwappable() const
{
    return isFillable() && isMatchable();
}

bool ZTile::isFixed() const
{
    return m_state == kTilePopping || holdsToken();
}

bool ZTile::isSettledArtifact() const
{
    return isMatchable() && m_token->getType() == kArtifactTokenType;
}

bool ZTile::isOrthogonalNeighbour(const ZTile* other) const
{
    if (!other)
        return false;
    // Directions 0 to 3 are the straight links; the diagonals, 4 to 7, are left out.
    for (int32_t d = kDirUp; d <= kDirLeft; ++d)
    {
        if (m_links[d] == other)
            return true;
    }
    return false;
}

void ZTile::breakTile(ZTileList* affected)
{
    // An artifact stops the break before anything changes: the tile keeps its kind and does not
    // join the list.
    if (m_token && m_token->getType() == kArtifactTokenType)
        return;
    if (m_token)
        m_token->setPopScale(1.0f);
    if (affected && std::find(affected->begin(), affected->end(), this) == affected->end())
        affected->push_back(this);

    IBoardHost* host = GetBoardHost();
    // Uses the kind from before the break, so a chained token survives the break that removes its
    // chain. A double chain takes three breaks to free its token: 5 to 4, 4 to 0, then the
    // release.
    if (isFillable())
    {
        if (!m_token)
            m_state = kTileWaiting;
        else
            host->releaseToken(m_token);
        for (int32_t d = kDirUp; d <= kDirLeft; ++d)
        {
            ZTile* neighbour = m_links[d];
            // The spread ends after one step, as a block is not fillable and so never reaches this
            // loop itself. A block beside two breaking tiles turns plain at the first and is
            // passed over by the second.
            if (neighbour && neighbour->m_kind == kTileBlock)
                neighbour->breakTile(affected);
        }
    }
    // The sound is chosen before the switch below changes the kind.
    if (m_kind == kTileChain || m_kind == kTileDoubleChain)
        host->playSound("tilebreakchain");
    else if (m_kind == kTileFreeze)
        host->playSound("tilebreakice");

    switch (m_kind)
    {
    case kTileBlock:
    case kTileSoftBlock:
    case kTileChain:
    case kTileFreeze:
        setKind(kTilePlain);
        break;
    case kTileHardBlock:
        setKind(kTileSoftBlock);
        break;
    case kTileDoubleChain:
        setKind(kTileChain);
        break;
    default:
        break;
    }
}

void ZTile::forgetToken(ZToken* token)
{
    if (getToken() == token)
    {
        setToken(nullptr);
        setState(kTileWaiting);
    }
    // Checked separately from the held token, as a tile can expect a token it does not hold yet.
    if (m_incomingToken == token)
        m_incomingToken = nullptr;
}
