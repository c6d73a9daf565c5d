// The board's model: construction and resources, the tile and token pools, the level start and
// the reset, artifact registration and the grid queries the rest of the board uses.
#include "game/dive/board/ZBoard.h"

#include <algorithm>

#include "engine/app/ZEngine.h"
#include "engine/audio/ZSound.h"
#include "engine/controllers/ZFlicker.h"
#include "engine/controllers/ZShakeController.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/ui/ZGameSprite.h"
#include "game/common/ZThemes.h"
#include "game/dive/board/IDiveHost.h"
#include "game/dive/board/ZBoardHints.h"
#include "game/dive/board/ZSwapTokensController.h"
#include "game/dive/model/ZArtifact.h"
#include "game/dive/model/ZBoardGrid.h"
#include "game/dive/model/ZLevelLoader.h"
#include "game/dive/model/ZTile.h"
#include "game/dive/model/ZToken.h"
#include "game/dive/model/ZTokenType.h"

namespace
{
// Keeps the board's tiles and tokens in pools and takes them through a level's life. startLevel
// empties the board with resetBoard, has the grid built from the board file, picks the token
// types, places the tiles and then registers the artifacts found on them. During play, objects
// move between the free and active lists and are not deleted here; releasing a token also cuts its
// ties to swaps, artifacts, the hover and its tile. Pending pops and movement groups, in contrast,
// are owned and deleted here. The pools hand objects out in a fixed order so that a level plays
// out the same whatever was played before it.
const char* const kPopSizes[3] = {"3", "4", "5"};

ZSound* FindLoopingSound(const char* name, bool loop)
{
    ZSound* sound = ZSound::Find(name);
    if (sound && loop)
        sound->SetLooping(true);
    return sound;
}

// Each step stirs the hash so far into the new value, so the same values in another order give
// another result. Unsigned overflow simply wraps.
uint64_t Mix(uint64_t hash, uint64_t value)
{
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    return hash;
}
} // namespace

ZBoard::ZBoard()
{
    SetName("board");
    m_grid = new ZBoardGrid();
    m_grid->setCellSize(kCellSize, kCellSize);
    m_rotationLeft = -1.0f;
    // Times this far back make the time elapsed since them come out huge, as if the event had
    // never happened.
    m_lastFreezeSpread = -1.0e38;
    m_lastPlacement = -1.0e38;
    m_startPosition = {10.0f, 0.0f, 0.0f};
    SetPosition(m_startPosition);
    ZMousePointer::GetInstance()->AddListener(this);
    if (ZEngine* engine = ZEngine::PeekInstance(); engine && engine->GetInput())
        engine->GetInput()->AddMouseListener(this);
    m_activeTokens.reserve(128);
    initResources();
    // The board offers itself as host last, when its grid, groups and sounds exist.
    SetBoardHost(this);
}

ZBoard::~ZBoard()
{
    // Another board may have installed itself meanwhile; its entry must stay.
    if (GetBoardHost() == this)
        SetBoardHost(nullptr);
    // The pointer and the engine may already be gone at shutdown, so both are peeked at and
    // tested. A pointer lock still held has to be given back here, or it would outlive the board.
    if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
    {
        pointer->RemoveListener(this);
        if (m_holdsPointerLock)
            pointer->LockInput(false);
    }
    if (ZEngine* engine = ZEngine::PeekInstance(); engine && engine->GetInput())
        engine->GetInput()->RemoveMouseListener(this);
    freePendingPops();
    // The groups are taken apart while their tokens still exist, because each token is told to
    // leave its group.
    freeBatches();
    // Tiles and tokens are children of the board's groups and go with the scene; the grid only
    // points at them.
    delete m_grid;
}

void ZBoard::initResources()
{
    LoadTokenTypeTextures();
    m_tokenGroup = ZGroup::CreateNamed("tokengroup");
    m_tileGroup = ZGroup::CreateNamed("tilesgroup");
    m_highlightGroup = ZGroup::CreateNamed("tilehighlights");
    // Tiles under the tokens, highlights above both (smaller depths are nearer).
    AddChild(m_tileGroup);
    AddChild(m_tokenGroup);
    AddChild(m_highlightGroup);
    char path[96];
    for (int t = 0; t < kThemeCount; ++t)
    {
        std::snprintf(path, sizeof path, "resources:tile_%s_select.png", kThemeNames[t]);
        m_frameTextures[t] = ZTexture::FindOrLoad(path, 0, 1);
        std::snprintf(path, sizeof path, "resources:tile_%s_highlight.png", kThemeNames[t]);
        m_highlightTextures[t] = ZTexture::FindOrLoad(path, 0, 1);
    }
    m_selectFrame = ZGameSprite::CreateFromTexture(m_frameTextures[0]);
    m_selectFrame->SetName("tileselect");
    // The frame is four units larger than a cell in both directions, so it shows around the tile.
    m_selectFrame->SetSize(kCellSize + 4.0f, kCellSize + 4.0f);
    m_selectFrame->SetActive(false);
    m_highlightGroup->AddChild(m_selectFrame);
    // Asking for each index makes the sprite, so the usual highlights exist before play; further
    // ones are made on demand.
    for (int i = 0; i < kInitialHighlights; ++i)
        highlightSprite(size_t(i));
    loadSounds();
    m_loadOrientation = Orientation();
    m_pulses[0] = ZPulseController::Create(this);
    m_pulses[1] = ZPulseController::Create(this);
    m_pulses[1]->kick *= 0.6f;
    m_shake = ZShakeController::Create(this);
    m_shake->SetActive(false);
}

void ZBoard::loadSounds()
{
    m_falseMove = ZSound::Find("falsemove");
    char name[32];
    for (int s = 0; s < 3; ++s)
    {
        // Variants are numbered from 0 and the search stops at the first name not found. With
        // tokenpop3_0, _1 and _2 present the count is 3; if _1 were missing it would be 1, even
        // with _2 there. A count of 0 means the size has no sound, so check it before picking a
        // variant.
        m_popVariants[s] = 0;
        for (int v = 0; v < 5; ++v)
        {
            std::snprintf(name, sizeof name, "tokenpop%s_%i", kPopSizes[s], v);
            m_pops[s][v] = ZSound::Find(name);
            if (!m_pops[s][v])
                break;
            m_popVariants[s] = v + 1;
        }
        m_treasureVariants[s] = 0;
        for (int v = 0; v < 5; ++v)
        {
            std::snprintf(name, sizeof name, "tokenpopvalue%s_%i", kPopSizes[s], v);
            m_treasurePops[s][v] = ZSound::Find(name);
            if (!m_treasurePops[s][v])
                break;
            m_treasureVariants[s] = v + 1;
        }
    }
    m_prePop = FindLoopingSound("game_pre_pop", false);
    m_artifactExit = ZSound::Find("artifact_exit");
    m_interestHalo = ZSound::Find("interesthalo");
    m_freezeWarning = FindLoopingSound("freezewarning", true);
    m_rotateBoard = FindLoopingSound("rotateboard", true);
    m_rotateBoardEnd = ZSound::Find("rotateboardend");
}

ZGameSprite* ZBoard::highlightSprite(size_t index)
{
    // Fills up to the index asked for: with 3 sprites, index 5 makes numbers 3, 4 and 5. A new
    // sprite takes the texture of the theme current at that moment and starts hidden.
    while (m_highlights.size() <= index)
    {
        ZGameSprite* sprite = ZGameSprite::CreateFromTexture(m_highlightTextures[m_theme]);
        sprite->SetNameF("tilehighlight_%i", int(m_highlights.size()));
        sprite->SetSize(kCellSize, kCellSize);
        sprite->SetActive(false);
        m_highlightGroup->AddChild(sprite);
        m_highlights.push_back(sprite);
    }
    return m_highlights[index];
}

// ---------------------------------------------------------------------------------------------
// pools

ZToken* ZBoard::acquireToken()
{
    // No token is handed out while the dive is ending or finishing, so callers must be ready for
    // null.
    const int phase = GetDiveHost()->GetPhase();
    if (phase == IDiveHost::kEnding || phase == IDiveHost::kFinishing)
        return nullptr;
    // createToken puts the new token into the free list, which makes the back() below valid.
    if (m_freeTokens.empty())
        createToken();
    ZToken* token = m_freeTokens.back();
    m_freeTokens.pop_back();
    m_activeTokens.push_back(token);
    token->resetForUse(m_tokenOrientation);
    return token;
}

void ZBoard::createToken()
{
    auto* token = new ZToken();
    token->initialise();
    token->SetActive(false);
    m_tokenGroup->AddChild(token);
    // The index is the token's place in the order of making, read before the token joins the list.
    // releaseToken sorts by it.
    m_tokenIndex[token] = uint32_t(m_allTokens.size());
    m_allTokens.push_back(token);
    // The newest token goes to the front because acquireToken takes from the back, where the
    // earliest made must be.
    m_freeTokens.insert(m_freeTokens.begin(), token);
}

void ZBoard::releaseToken(ZToken* token)
{
    if (!token)
        return;
    // A token that is not active is left alone, so releasing one twice does not put it into the
    // free list twice.
    auto it = std::find(m_activeTokens.begin(), m_activeTokens.end(), token);
    if (it == m_activeTokens.end())
        return;
    m_activeTokens.erase(it);
    // A swap that still moves it forgets it; a group or pending pop keeps no dangling pointer.
    if (auto* swap = ZEntityCast<ZSwapTokensController>(token->getSwapController()))
        swap->ForgetToken(token);
    unregisterArtifact(token);
    token->setHintPulse(false);
    token->setHover(false);
    // The hover is looked up through the tile's token, so this must come before the tile forgets
    // the token.
    if (m_hover && m_hover->getToken() == token)
        m_hover = nullptr;
    if (ZTile* tile = token->getTile())
        tile->forgetToken(token);
    token->release();
    // The free list stays ordered by when each token was made, the first made last, so the pool
    // always hands out the earliest free token: which token object lands where (and so the order
    // of updates, landings and random draws) does not depend on how many tokens earlier levels
    // made.
    const uint32_t index = m_tokenIndex[token];
    // The list runs from high index to low, and this finds the first entry with a smaller index.
    // Releasing 5 into 7, 4, 1 gives 7, 5, 4, 1, and 1 is still the next to go out.
    auto at = std::upper_bound(m_freeTokens.begin(), m_freeTokens.end(), index,
                               [this](uint32_t i, ZToken* t) { return i > m_tokenIndex[t]; });
    m_freeTokens.insert(at, token);
}

ZTile* ZBoard::acquireTile()
{
    if (m_freeTiles.empty())
    {
        auto* tile = new ZTile();
        tile->SetActive(false);
        m_tileGroup->AddChild(tile);
        m_allTiles.push_back(tile);
        m_freeTiles.push_back(tile);
    }
    ZTile* tile = m_freeTiles.back();
    m_freeTiles.pop_back();
    m_activeTiles.push_back(tile);
    // A reused tile is brought back to a plain state before it is shown, so nothing of its last
    // use remains for the caller to clear.
    tile->reset();
    tile->setToPlain();
    tile->SetActive(true);
    return tile;
}

void ZBoard::releaseTile(ZTile* tile)
{
    auto it = std::find(m_activeTiles.begin(), m_activeTiles.end(), tile);
    if (it == m_activeTiles.end())
        return;
    m_activeTiles.erase(it);
    tile->reset();
    tile->SetActive(false);
    // Tiles go back in order of release, unlike tokens; resetBoard puts them in order again.
    m_freeTiles.push_back(tile);
}

void ZBoard::addEdgeTile(ZTile* tile)
{
    // The grid may report a tile more than once; the edge, exit and spawn lists each hold it a
    // single time.
    if (std::find(m_edgeTiles.begin(), m_edgeTiles.end(), tile) == m_edgeTiles.end())
        m_edgeTiles.push_back(tile);
}

void ZBoard::addExitTile(ZTile* tile)
{
    if (std::find(m_exitTiles.begin(), m_exitTiles.end(), tile) == m_exitTiles.end())
        m_exitTiles.push_back(tile);
}

void ZBoard::addArtifactSpawnTile(ZTile* tile)
{
    if (std::find(m_spawnPoints.begin(), m_spawnPoints.end(), tile) == m_spawnPoints.end())
        m_spawnPoints.push_back(tile);
}

void ZBoard::playSound(const char* name)
{
    if (name)
        play(ZSound::Find(name), name);
}

bool ZBoard::isBoardFadingIn() const
{
    return GetDiveHost()->GetPhase() == IDiveHost::kIntro;
}

ZMaterial* ZBoard::sparkleTemplate()
{
    return ZMaterial::Find("sparkly_material");
}

int32_t ZBoard::artifactsToCollect() const
{
    // The completion bar's count wins when there is one. Without it, artifacts still to appear and
    // those on the board are added: 2 letters to come and 1 on the board make 3. None counts
    // twice, because registering an artifact takes its letter out.
    if (SCompletionCount count; GetDiveHost()->GetCompletionCount(count))
        return count.remaining;
    return int32_t(m_lettersToCome.size() + m_artifacts.size());
}

// ---------------------------------------------------------------------------------------------
// artifacts on the board

void ZBoard::registerToken(ZToken* token)
{
    if (!token)
        return;
    // This stands before the type test on purpose of order: in level 1 any token registered on a
    // tile sets the tutorial cell, until an artifact is in the list. The first artifact still sets
    // it, since it is added further down.
    if (m_levelNumber == 1 && m_artifacts.empty() && token->getTile())
    {
        m_tutorialColumn = token->getTile()->getColumn();
        m_tutorialRow = token->getTile()->getRow();
    }
    if (token->getType() != kArtifactTokenType)
        return;
    useArtifactLetter(char(token->getArtifactId()));
    if (std::find(m_artifacts.begin(), m_artifacts.end(), token) == m_artifacts.end())
        m_artifacts.push_back(token);
}

void ZBoard::unregisterArtifact(ZToken* token)
{
    auto it = std::find(m_artifacts.begin(), m_artifacts.end(), token);
    if (it != m_artifacts.end())
        m_artifacts.erase(it);
}

char ZBoard::nextArtifactLetter() const
{
    // The letter is looked at but stays in the list; it leaves when the artifact is registered. 0
    // means none is left.
    return m_lettersToCome.empty() ? 0 : m_lettersToCome.front();
}

void ZBoard::useArtifactLetter(char letter)
{
    // One occurrence goes, the first: using 'a' on "aba" leaves "ba". A letter not in the list
    // changes nothing.
    const size_t at = m_lettersToCome.find(letter);
    if (at != std::string::npos)
        m_lettersToCome.erase(at, 1);
}

// ---------------------------------------------------------------------------------------------
// level

bool ZBoard::startLevel(const char* boardName, int levelNumber)
{
    m_exitTiles.clear();
    m_spawnPoints.clear();
    m_edgeTiles.clear();
    m_tokenOrientation = M33();
    m_lastPlacement = -1.0e38;
    m_levelNumber = levelNumber;
    m_quarterTurns = 0;
    m_dragMoves = 0;
    m_clickMoves = 0;
    m_pressedTile = nullptr;
    if (ZBoardHints* hints = ZBoardHints::PeekInstance())
        hints->SetHintCountdown(ZBoardHints::kHintDelay);
    GetDiveHost()->DisarmAbility();
    m_levelName = boardName ? boardName : "";
    m_lastFreezeSpread = -1.0e38;
    // The old tiles and tokens must be back in the pools before the grid is built again. From here
    // on the previous level is gone, so a refused board leaves nothing to return to.
    resetBoard();
    m_inputEnabled = true;
    m_airOutPending = false;
    m_selected = nullptr;
    m_hover = nullptr;
    m_pressed = false;
    m_sweepRow = 0;
    m_popped = 0;
    m_lastPop = 0.0;
    m_tip.clear();
    m_tip2.clear();
    m_artifacts.clear();
    m_lettersToCome.clear();
    m_maxArtifacts = 0;
    std::fill(std::begin(m_thresholds), std::end(m_thresholds), 0);
    m_rotationLeft = -1.0f;
    SetPosition(m_startPosition);

    // A board that cannot be read or is malformed leaves the board empty: the level is refused.
    const std::string path = "resources:boards/" + m_levelName;
    ZLevelLoader& reader = m_grid->loader();
    if (m_grid->build(path.c_str()) != ZLevelLoader::kLoadOk)
    {
        m_grid->releaseTiles();
        m_gridTiles.clear();
        return false;
    }
    // The token types are settled before place() sets up the board, and the board keeps its own
    // copy for levelTokenType.
    const ZTokenTypeInfo* rows[kLevelTokenTypes] = {};
    ChooseTokenTypes(reader.GetTokenNames(), m_levelName.c_str(), rows);
    SetLevelTokenTypes(rows);
    std::copy(std::begin(rows), std::end(rows), m_types);
    // The letters must be in the list before the placed artifacts are registered below, which
    // takes theirs out: "abc" with b already on the board leaves "ac" to come.
    for (uint8_t letter : reader.GetArtifactLetters())
        m_lettersToCome.push_back(char(letter));
    m_grid->place();
    m_freeze.StartLevel(reader.HasFreeze());
    m_gridTiles.clear();
    m_grid->collectTiles(m_gridTiles);
    // Artifacts placed by the board file: they came from the letters too.
    for (ZTile* tile : m_gridTiles)
    {
        if (tile && tile->getToken() && tile->getToken()->getType() == kArtifactTokenType)
            registerToken(tile->getToken());
    }
    // Counts the artifacts on the board at the start, without the letters still to come.
    m_maxArtifacts = uint32_t(m_artifacts.size());
    m_tip = reader.GetTip();
    m_tip2 = reader.GetTip2();
    showLevelTips();
    for (int m = 0; m < 4; ++m)
        m_thresholds[m] = reader.GetThreshold(m);
    return true;
}

float ZBoard::airTime() const
{
    return m_grid->loader().GetAirTime();
}

void ZBoard::freePendingPops()
{
    for (ZPendingPop* record : m_pendingPops)
        delete record;
    m_pendingPops.clear();
}

void ZBoard::freeBatches()
{
    // Tokens still pointing at a batch leave it first, so none keeps a freed group.
    auto drop = [](ZMovementGroup* group)
    {
        // The loop runs over a copy, since a token that leaves may change the group's own list.
        // The test skips tokens that have since joined another group.
        for (ZToken* token : std::vector<ZToken*>(group->tokens))
        {
            if (token->getMovementGroup() == group)
                token->leaveMovementGroup();
        }
    };
    // The current group may also be among the waiting ones; it is added just when absent, so it is
    // not deleted twice.
    std::vector<ZMovementGroup*> all = m_waiting;
    if (m_current && std::find(all.begin(), all.end(), m_current) == all.end())
        all.push_back(m_current);
    // The members are emptied before the groups are deleted, so code called while tokens leave
    // finds no group about to be freed.
    m_waiting.clear();
    m_current = nullptr;
    m_resetting = true;
    for (ZMovementGroup* group : all)
    {
        drop(group);
        delete group;
    }
    m_resetting = false;
}

void ZBoard::resetBoard()
{
    ++m_resets;
    freePendingPops();
    // Pops and groups go before the tokens, so no token is released while one of them still refers
    // to it.
    freeBatches();
    restoreOrientation();
    m_orientation = 0;
    m_grid->setRotation(0);
    // Gravity is shared with every tile and token: the next board must not fall the old way.
    m_grid->updateGravity();
    if (m_rotateBoard)
        m_rotateBoard->Stop();
    m_rotationLeft = -1.0f;
    m_rotationElapsed = 0.0f;
    releaseRotationLock();
    m_highlightState = 0;
    // releaseToken erases from the active list, so the loop needs a copy.
    for (ZToken* token : std::vector<ZToken*>(m_activeTokens))
        releaseToken(token);
    m_artifacts.clear();
    m_grid->clearLinks();
    m_grid->releaseTiles();
    m_gridTiles.clear();
    // The pools hand out their objects in the order they were made, as on a fresh start.
    if (m_activeTokens.empty())
        m_freeTokens.assign(m_allTokens.rbegin(), m_allTokens.rend());
    // The lists are rebuilt only when nothing is active; otherwise an object in use would also
    // count as free. Reversing the order of making puts the first made at the back: 0, 1, 2
    // becomes 2, 1, 0.
    if (m_activeTiles.empty())
        m_freeTiles.assign(m_allTiles.rbegin(), m_allTiles.rend());
    for (ZTile* tile : m_exitTiles)
        tile->SetActive(false);
    if (m_freezeWarning)
        m_freezeWarning->Stop();
}

// ---------------------------------------------------------------------------------------------
// grid queries

ZTile* ZBoard::tileAt(float x, float y)
{
    // Going through local space lets the lookup follow the board's position and rotation. A point
    // outside the cells gives null.
    V3 p = {x, y, 0.0f};
    WorldToLocal(p);
    int column = 0, row = 0;
    if (!m_grid->cellAtPoint(p, column, row))
        return nullptr;
    return m_grid->tileAt(column, row);
}

ZTile* ZBoard::tileAtCell(int column, int row) const
{
    return m_grid->tileAt(column, row);
}

const std::vector<ZTile*>& ZBoard::gridTiles() const
{
    return m_gridTiles;
}

int ZBoard::gridWidth() const
{
    return m_grid->getWidth();
}

int ZBoard::gridHeight() const
{
    return m_grid->getHeight();
}

const ZTokenTypeInfo* ZBoard::levelTokenType(int type) const
{
    return type >= 0 && type < kLevelTokenTypes ? m_types[type] : nullptr;
}

uint64_t ZBoard::gridHash() const
{
    uint64_t hash = 1469598103934665603ull;
    for (ZTile* tile : m_gridTiles)
    {
        // Column 2, row 3 gives 2 * 131 + 3 = 265; cells stay distinct as long as rows are below
        // 131.
        hash = Mix(hash, uint64_t(tile->getGridColumn() * 131 + tile->getGridRow()));
        hash = Mix(hash, uint64_t(tile->getKind()));
        hash = Mix(hash, uint64_t(tile->getState()));
        ZToken* token = tile->getToken();
        // The 1 added to the type keeps a token of type 0 apart from an empty tile, which mixes in
        // 0.
        hash = Mix(hash, token ? uint64_t(token->getType() + 1) : 0u);
        hash = Mix(hash, token ? uint64_t(token->getArtifactId()) : 0u);
    }
    hash = Mix(hash, uint64_t(m_orientation));
    hash = Mix(hash, uint64_t(m_popped));
    return hash;
}

bool ZBoard::isSettled() const
{
    if (!m_pendingPops.empty() || isRotating())
        return false;
    // A current group without tokens does not count as movement, but a waiting group does, even an
    // empty one.
    if (!m_waiting.empty() || (m_current && !m_current->tokens.empty()))
        return false;
    for (ZToken* token : m_activeTokens)
    {
        if (token->getState() != kTokenSettled)
            return false;
    }
    // A tile waiting below a chain or a block may wait for good; one with a token on its way in
    // or popping is still busy.
    for (ZTile* tile : m_gridTiles)
    {
        if (tile->getState() == kTileIncoming || tile->getState() == kTilePopping || tile->getIncomingToken())
            return false;
    }
    return true;
}

ZLevelLoader& ZBoard::loader()
{
    return m_grid->loader();
}

void ZBoard::play(ZSound* sound, const char* name)
{
    constexpr size_t kLogSize = 64;
    // The log keeps the last 64 names, dropping the oldest first. The name is logged even when the
    // sound was not found, so the log shows what was asked for, not what was heard.
    if (m_soundLog.size() >= kLogSize)
        m_soundLog.erase(m_soundLog.begin());
    m_soundLog.push_back(name);
    if (sound)
        sound->Play();
}
