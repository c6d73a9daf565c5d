// The grid: building tiles from the board file, placing them with their first tokens, points and
// cells, and the quarter turns.
#include "game/dive/model/ZBoardGrid.h"

#include <cstdio>

#include "game/dive/model/IBoardHost.h"
#include "game/dive/model/ZArtifact.h"
#include "game/dive/model/ZToken.h"
#include "game/dive/model/ZTokenType.h"

namespace
{
// Array steps of the link directions before any turn (y grows downwards in the array).
constexpr int32_t kOffsets[kDirCount][2] = {{0, -1},  {1, 0},  {0, 1},  {-1, 0},
                                            {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
} // namespace

ZBoardGrid::ZBoardGrid() = default;

// The tiles belong to the host's pool, so the host must still exist when a grid that holds tiles
// is destroyed.
ZBoardGrid::~ZBoardGrid()
{
    releaseTiles();
}

int32_t ZBoardGrid::build(const char* boardFileName)
{
    // Released before loading, so a failed load leaves an empty grid and not the previous board.
    releaseTiles();
    const int32_t result = m_loader.Load(boardFileName);
    if (result != ZLevelLoader::kLoadOk)
        return result;
    return buildFromLoader();
}

int32_t ZBoardGrid::buildFromLoader()
{
    // Needed for callers that come here directly after filling the reader; after build() it finds
    // nothing left to release. It must run before the new width and height are stored, because
    // releaseTiles sizes its walk by the old ones.
    releaseTiles();
    if (!m_loader.GetError().empty())
        return ZLevelLoader::kLoadMalformed;
    m_width = m_loader.GetWidth();
    m_height = m_loader.GetHeight();
    // A board without cells counts as success: the grid stays without an array, and tileAt answers
    // null for any cell.
    if (m_width <= 0 || m_height <= 0)
    {
        m_width = m_height = 0;
        return 0;
    }
    // The trailing parentheses set the pointers to null; makeTile relies on that when it leaves a
    // slot untouched.
    m_tiles = new ZTile*[size_t(m_width) * size_t(m_height)]();
    for (int32_t row = 0; row < m_height; ++row)
    {
        for (int32_t column = 0; column < m_width; ++column)
            makeTile(column, row);
    }

    // The pool always holds one token more than there are tiles.
    IBoardHost* host = GetBoardHost();
    const int32_t needed = getTileCount() + 1;
    while (host->tokenPoolSize() < needed)
    {
        const int32_t before = host->tokenPoolSize();
        host->createToken();
        // Gives up when the host could not add a token, since the loop would otherwise not end.
        if (host->tokenPoolSize() <= before)
            break;
    }

    const int32_t usedColumns = m_loader.GetUsedColumns();
    const int32_t usedRows = m_loader.GetUsedRows();
    // Six used columns of 38 units make a width of 228 and a half width of 114; eight used rows
    // make a height of 304 and a negated half height of -152.
    m_usedWidth = m_cellWidth * float(usedColumns);
    m_usedHeight = m_cellHeight * float(usedRows);
    m_firstUsedColumn = m_loader.GetFirstUsedColumn();
    m_firstUsedRow = m_loader.GetFirstUsedRow();
    // With 10 columns, the first used one at 2 and 6 in use, 10 - 2 - 6 leaves 2 unused columns on
    // the right.
    m_columnsRight = m_width - m_firstUsedColumn - usedColumns;
    m_rowsBelow = m_height - m_firstUsedRow - usedRows;
    m_halfWidth = m_usedWidth * 0.5f;
    m_negHalfHeight = -(m_usedHeight * 0.5f);
    m_builtHalfWidth = m_halfWidth;
    m_builtNegHalfHeight = m_negHalfHeight;
    return 0;
}

void ZBoardGrid::makeTile(int32_t column, int32_t row)
{
    const int8_t cell = m_loader.GetCellAt(column, row);
    const SCellMeaning meaning = ClassifyCell(cell);
    if (meaning.start == kCellNoTile)
        return;
    // When the host has no tile to give, the slot stays null and the cell behaves like an empty
    // one.
    ZTile* tile = GetBoardHost()->acquireTile();
    if (!tile)
        return;
    m_tiles[size_t(row) * size_t(m_width) + size_t(column)] = tile;
    // The raw cell is kept on the tile because place() and placeFirstToken read it again later to
    // choose the first token.
    tile->setCell(char(cell));
    tile->setGridCell(column, row);
    tile->setKind(meaning.kind);
    setExitsFromCells(tile, column, row);
}

// Looks at the reader's cells and not at neighbouring tiles, since the tiles to the right and
// below are not made yet. Border tiles ask for cells outside the board, such as column -1, so
// GetCellAt has to accept those.
void ZBoardGrid::setExitsFromCells(ZTile* tile, int32_t column, int32_t row)
{
    // Cells above, below, left and right, in that order, and the side each gives.
    const int32_t cells[4][3] = {{column, row - 1, kDirUp},
                                 {column, row + 1, kDirDown},
                                 {column - 1, row, kDirLeft},
                                 {column + 1, row, kDirRight}};
    for (const auto& [x, y, side] : cells)
    {
        tile->createExitSprites();
        if (m_loader.GetCellAt(x, y) == 'E')
        {
            // Asked before setExit marks the side, so a tile with exits on two sides is handed to
            // the host at the first one only.
            if (!tile->isExitTile())
                GetBoardHost()->addExitTile(tile);
            tile->setExit(side, true);
            tile->attachExit(side, true);
        }
        else
        {
            tile->setExit(side, false);
            tile->attachExit(side, false);
        }
    }
}

// Works in three walks, since the later steps need the earlier ones finished on the whole board:
// first links, positions and the tokens the file asks for, then the start fill, then frames and
// change notices. Cells and links are set as for an unturned board; a turned one needs
// applyRotation afterwards.
void ZBoardGrid::place()
{
    if (!m_tiles)
        return;
    IBoardHost* host = GetBoardHost();
    size_t artifactIndex = 0;
    for (int32_t row = 0; row < m_height; ++row)
    {
        for (int32_t column = 0; column < m_width; ++column)
        {
            ZTile* tile = tileAt(column, row);
            if (!tile)
                continue;
            tile->setLogicalCell(column, row);
            tile->setGridCell(column, row);
            tile->SetNameF("tile_%i_%i", column, row);
            // The tiles all exist since the build, so links to later cells are already valid; over
            // the edge tileAt gives a null link.
            for (int32_t d = 0; d < kDirCount; ++d)
                tile->setLink(d, tileAt(column + kOffsets[d][0], row + kOffsets[d][1]));
            tile->updateEdgeGlow();
            const V2 centre = cellCentre(column, row);
            // The depth grows by a quarter per cell in row order, so no two tiles share one: on a
            // board 10 wide, column 3 of row 2 is cell 23 and gets 25.75.
            tile->SetPositionXYZ(centre.x, centre.y, 20.0f + 0.25f * float(row * m_width + column));
            if (!tile->getToken() && tile->getKind() != kTileBlock)
                placeFirstToken(tile, artifactIndex);
            tile->updateExitLit();
            tile->updateExitVisuals();
        }
    }
    (void)host;
    for (int32_t row = 0; row < m_height; ++row)
    {
        for (int32_t column = 0; column < m_width; ++column)
        {
            ZTile* tile = tileAt(column, row);
            // Runs after the first walk so that the start fill meets the fixed tokens and
            // artifacts already in place. Cells of '0' stay without a token.
            if (tile && tile->getKind() != kTileBlock && !tile->getToken() && tile->getCell() != '0')
                tile->chooseInitialToken();
        }
    }
    for (int32_t row = 0; row < m_height; ++row)
    {
        for (int32_t column = 0; column < m_width; ++column)
        {
            if (ZTile* tile = tileAt(column, row))
            {
                tile->addFrame();
                tile->updateExitVisuals();
                tile->tileChanged();
                tile->resetFade();
            }
        }
    }
}

// `artifactIndex` runs on through the whole board, so artifact cells take the level's letters in
// row order, left to right.
void ZBoardGrid::placeFirstToken(ZTile* tile, size_t& artifactIndex)
{
    IBoardHost* host = GetBoardHost();
    const SCellMeaning meaning = ClassifyCell(int8_t(tile->getCell()));
    switch (meaning.start)
    {
    case kCellWaiting:
        tile->setState(kTileWaiting);
        break;
    case kCellToken:
        tile->createToken(meaning.tokenType);
        break;
    // No token is made here; the tile is only entered as a spawn place, and the start fill in
    // place() gives it its first token.
    case kCellSpawn:
        tile->setSpawnsArtifacts(true);
        host->addArtifactSpawnTile(tile);
        break;
    case kCellArtifact:
    {
        // Cells past the level's letters (the reader refuses such boards) are left to the start fill.
        const std::vector<uint8_t>& letters = m_loader.GetArtifactLetters();
        if (artifactIndex >= letters.size())
            break;
        // The index moves on even when no record has the letter, so later cells keep their own
        // letters: if the second of three letters is unknown, the third cell still gets the third
        // letter.
        ZArtifact* record = ZArtifactRegistry::GetInstance()->FindById(letters[artifactIndex++]);
        if (!record)
            break;
        ZToken* token = host->acquireToken();
        if (!token)
            break;
        token->setType(kArtifactTokenType);
        // The token starts fully transparent.
        token->SetAlpha(0.0f);
        tile->placeToken(token);
        token->setArtifact(record);
        tile->setSpawnsArtifacts(true);
        host->addArtifactSpawnTile(tile);
        break;
    }
    default:
        break;
    }
}

void ZBoardGrid::releaseTiles()
{
    // A second call finds no array and only sets the sizes to zero again, so calling it repeatedly
    // does no harm.
    if (m_tiles)
    {
        IBoardHost* host = GetBoardHost();
        const size_t count = size_t(m_width) * size_t(m_height);
        for (size_t i = 0; i < count; ++i)
        {
            if (m_tiles[i])
                host->releaseTile(m_tiles[i]);
        }
        delete[] m_tiles;
        m_tiles = nullptr;
    }
    m_width = m_height = 0;
}

// The bounds test is what lets place() and applyRotation ask for neighbours beyond the edge
// without checking first.
ZTile* ZBoardGrid::tileAt(int32_t column, int32_t row) const
{
    if (!m_tiles || column < 0 || row < 0 || column >= m_width || row >= m_height)
        return nullptr;
    return m_tiles[size_t(row) * size_t(m_width) + size_t(column)];
}

V2 ZBoardGrid::cellCentre(int32_t column, int32_t row) const
{
    // With 38-unit cells and 6 used columns starting at 2, column 2 gives 19 - 114 = -95 and
    // column 7 gives 95. Board y grows upwards while rows grow downwards, so the row difference is
    // reversed: of 8 used rows the first lies at 133 and the last at -133.
    return {m_cellWidth * float(column - m_firstUsedColumn) + m_cellWidth * 0.5f - m_halfWidth,
            m_cellHeight * float(m_firstUsedRow - row) - m_cellHeight * 0.5f - m_negHalfHeight};
}

bool ZBoardGrid::cellAtPoint(const V3& point, int32_t& column, int32_t& row) const
{
    // Moves the origin to the top left corner of the used area, where px grows to the right and py
    // falls below zero going down.
    const float px = point.x + m_halfWidth;
    const float py = point.y + m_negHalfHeight;
    if (px < 0.0f || py > 0.0f || px > m_usedWidth || py < -(m_usedHeight + m_cellHeight))
        return false;
    // The cell size can be set from outside, so it is tested before the divisions.
    if (m_cellWidth <= 0.0f || m_cellHeight <= 0.0f)
        return false;
    // Both quotients are zero or more here, so the cast rounds down: x = -95 with a half width of
    // 114 gives 19 / 38, index 0, which is the first used column.
    column = int32_t(px / m_cellWidth) + m_firstUsedColumn;
    row = int32_t(-py / m_cellHeight) + m_firstUsedRow;
    return true;
}

void ZBoardGrid::setRotation(int32_t rotation)
{
    // The remainder keeps the sign in C++, so 4 is added and the remainder taken again: -1 becomes
    // 3 and 5 becomes 1.
    m_rotation = ((rotation % 4) + 4) % 4;
}

// Call it after setRotation, since it reads the stored rotation; until then getGravity and the
// tokens keep the old direction.
void ZBoardGrid::updateGravity()
{
    static constexpr int32_t kGravityOfRotation[4] = {kDirDown, kDirRight, kDirUp, kDirLeft};
    m_gravity = kGravityOfRotation[m_rotation & 3];
    SetGravityDirection(m_gravity);
}

// In array steps, where y grows downwards, down is (0, 1); rotation 1 makes it (1, 0), right,
// rotation 2 (0, -1), up, and rotation 3 (-1, 0), left. This agrees with the table in
// updateGravity.
void ZBoardGrid::rotateVector(int32_t& x, int32_t& y) const
{
    const int32_t ox = x;
    const int32_t oy = y;
    switch (m_rotation & 3)
    {
    case 1:
        x = oy;
        y = -ox;
        break;
    case 2:
        x = -ox;
        y = -oy;
        break;
    case 3:
        x = -oy;
        y = ox;
        break;
    default:
        break;
    }
}

void ZBoardGrid::rotateVector(V2& v) const
{
    // The copy is needed because both parts are computed from the old values.
    const V2 o = v;
    switch (m_rotation & 3)
    {
    case 1:
        v = {o.y, -o.x};
        break;
    case 2:
        v = {-o.x, -o.y};
        break;
    case 3:
        v = {-o.y, o.x};
        break;
    default:
        break;
    }
}

void ZBoardGrid::directionOffset(int32_t direction, int32_t& dx, int32_t& dy) const
{
    // The range test protects the table, which has kDirCount rows.
    if (direction < 0 || direction >= kDirCount)
    {
        dx = dy = 0;
        return;
    }
    dx = kOffsets[direction][0];
    dy = kOffsets[direction][1];
    rotateVector(dx, dy);
}

void ZBoardGrid::wrapCell(int32_t& column, int32_t& row) const
{
    const bool even = (m_rotation & 1) == 0;
    const int32_t columnSize = even ? m_width : m_height;
    const int32_t rowSize = even ? m_height : m_width;
    // Adding the size twice around the remainder also covers values more than one size below zero:
    // with size 10, -3 gives 7 and so does -13. The size test avoids a remainder by zero on an
    // empty grid.
    if (column < 0 && columnSize > 0)
        column = ((column + columnSize) % columnSize + columnSize) % columnSize;
    if (row < 0 && rowSize > 0)
        row = ((row + rowSize) % rowSize + rowSize) % rowSize;
}

// The array itself does not move: a tile keeps its slot, and only its logical cell and links
// follow the turn. Call it after setRotation.
void ZBoardGrid::applyRotation()
{
    for (int32_t row = 0; row < m_height; ++row)
    {
        for (int32_t column = 0; column < m_width; ++column)
        {
            ZTile* tile = tileAt(column, row);
            if (!tile)
                continue;
            int32_t lc = column;
            int32_t lr = row;
            switch (m_rotation & 3)
            {
            case 1:
                // On a board 8 wide and 10 high, column 2 of row 3 becomes (-3, 2), and wrapCell
                // makes that (7, 2) on a turned board 10 wide. Row 0 stays at logical column 0.
                lc = -row;
                lr = column;
                break;
            case 2:
                lc = -column;
                lr = -row;
                break;
            case 3:
                lc = row;
                lr = -column;
                break;
            default:
                break;
            }
            wrapCell(lc, lr);
            tile->setLogicalCell(lc, lr);
            for (int32_t d = 0; d < kDirCount; ++d)
            {
                int32_t dx = 0;
                int32_t dy = 0;
                directionOffset(d, dx, dy);
                // The step is turned but the lookup uses array cells, so at rotation 1 the down
                // link points to the tile on the right in the array.
                tile->setLink(d, tileAt(column + dx, row + dy));
            }
        }
    }
    // A separate walk, so the exits are updated only once the whole board has its new cells and
    // links.
    for (int32_t row = 0; row < m_height; ++row)
    {
        for (int32_t column = 0; column < m_width; ++column)
        {
            if (ZTile* tile = tileAt(column, row))
            {
                tile->updateExitLit();
                tile->updateExitVisuals();
            }
        }
    }
}

// The tiles stay in the array, so tileAt still finds them; place() or applyRotation sets the links
// again.
void ZBoardGrid::clearLinks()
{
    for (int32_t row = 0; row < m_height; ++row)
    {
        for (int32_t column = 0; column < m_width; ++column)
        {
            if (ZTile* tile = tileAt(column, row))
                tile->clearLinks();
        }
    }
}

V2 ZBoardGrid::averagePosition(const ZTileList& tiles) const
{
    V2 sum;
    int32_t count = 0;
    for (const ZTile* tile : tiles)
    {
        if (!tile)
            continue;
        V3 centre;
        // Starts from the tile's own origin and turns it into world space in place.
        tile->LocalToWorld(centre);
        sum.x += centre.x;
        sum.y += centre.y;
        ++count;
    }
    // Null entries are not counted, so a list of nothing but nulls ends here too, before the
    // division.
    if (count == 0)
        return {};
    return {sum.x / float(count), sum.y / float(count)};
}

void ZBoardGrid::collectTiles(ZTileList& out) const
{
    for (int32_t row = 0; row < m_height; ++row)
    {
        for (int32_t column = 0; column < m_width; ++column)
        {
            if (ZTile* tile = tileAt(column, row))
                out.push_back(tile);
        }
    }
}

// Counted afresh from the array at each call; without an array the result is 0.
int32_t ZBoardGrid::getTileCount() const
{
    int32_t count = 0;
    if (m_tiles)
    {
        for (size_t i = 0; i < size_t(m_width) * size_t(m_height); ++i)
            count += m_tiles[i] ? 1 : 0;
    }
    return count;
}
