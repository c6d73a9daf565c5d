// Board files: the check that refuses malformed ones, the cell table and the analysis.
#include "game/dive/model/ZLevelLoader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "engine/core/ZNameId.h"
#include "engine/core/ZRandom.h"
#include "engine/core/ZUtil.h"
#include "engine/fs/ZFile.h"
#include "engine/resource/ZStringTable.h"
#include "game/dive/model/ZArtifact.h"
#include "game/dive/model/ZBoardRules.h"

namespace
{
// CheckText asks only that these keys are present; their values are judged by separate tests.
constexpr const char* kRequiredKeys[] = {"complete", "bronze", "silver", "gold", "time", "tokens"};
// The position in this list is the medal index in m_thresholds, so the order must stay from the
// lowest medal to the highest.
constexpr const char* kMedalKeys[] = {"complete", "bronze", "silver", "gold"};
// A grid taller than this is no board (and would make a huge tile array).
constexpr int32_t kMaxRows = 127;

// Token names of a "tokens" value: split at ",", empty pieces skipped.
std::vector<std::string> SplitNames(std::string_view value)
{
    std::vector<std::string> names;
    size_t start = 0;
    // The min() turns "no comma found" into the end of the text, and start then passes the size,
    // which ends the loop. "a,,b" gives "a" and "b"; blanks around a name are kept as part of it.
    while (start <= value.size())
    {
        const size_t comma = std::min(value.find(',', start), value.size());
        if (comma > start)
            names.emplace_back(value.substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

// Localized text of a key; the key itself without a string table.
std::string LocalText(const std::string& key)
{
    if (ZStringTable* table = ZStringTable::PeekInstance())
    {
        const char* text = table->GetText(key.c_str());
        return text ? text : key;
    }
    return key;
}

bool HasText(const std::string& key)
{
    ZStringTable* table = ZStringTable::PeekInstance();
    return table && table->Find(key.c_str());
}
} // namespace

SCellMeaning ClassifyCell(int8_t cell)
{
    SCellMeaning meaning;
    // Bytes from 0x80 up are negative in an int8_t, so they get the default meaning here together
    // with 0, 'E' and the blank.
    if (cell <= 0 || cell == 'E' || cell == ' ')
        return meaning;
    switch (cell)
    {
    case 'C':
        return {kCellRandom, 4, -1};
    case 'Z':
        return {kCellRandom, 5, -1};
    case 'H':
        return {kCellRandom, 6, -1};
    case 'L':
    case 'l':
        return {kCellNone, 1, -1};
    case 'M':
    case 'm':
        return {kCellArtifact, 2, -1};
    case 'N':
    case 'n':
        return {kCellArtifact, 3, -1};
    case '0':
        return {kCellWaiting, 0, -1};
    case '?':
    case 'Q':
        return {kCellRandom, 0, -1};
    case 's':
        return {kCellSpawn, 0, -1};
    default:
        break;
    }
    // The digit becomes a token index counted from 0, so '3' gives 2.
    if (cell >= '1' && cell <= '5')
        return {kCellToken, 0, cell - '1'};
    // Every character not handled above is an artifact cell, so a mistyped letter counts as one
    // too. A new kind of cell needs its own case before this line.
    return {kCellArtifact, 0, -1};
}

ZLevelLoader::ZLevelLoader()
{
    Reset();
}

void ZLevelLoader::Reset()
{
    // Clears the results but leaves m_error and m_errorLine alone; LoadText and Refuse set those.
    m_features.clear();
    m_tokenNames.clear();
    m_artifactLetters.clear();
    std::fill(std::begin(m_thresholds), std::end(m_thresholds), 0);
    m_lastEmptyMedal = 0;
    m_difficulty = 2;
    m_airTime = 0.0f;
    m_freeze = false;
    m_chains = m_doubleChains = m_freezes = m_holes = 0;
    m_artifactCells = 0;
    m_tip.clear();
    m_tip2.clear();
    m_music.clear();
    m_levelName.clear();
    m_levelDescription.clear();
    ClearGrid();
    SetEmptyCells(" E");
}

void ZLevelLoader::BeginImport()
{
    Reset();
}

int8_t ZLevelLoader::GetCellAt(int32_t column, int32_t row) const
{
    return GetCell(column, row);
}

// Works on the raw text and changes no member, so LoadText can refuse a board before importing it.
// One pass over the lines gathers keys, values and cell counts; the tests that need the whole file
// follow it. An empty result means no problem, and a line of 0 means that the problem belongs to
// no single line.
std::string ZLevelLoader::CheckText(std::string_view text, int32_t* line)
{
    int32_t dummy = 0;
    if (!line)
        line = &dummy;
    *line = 0;
    std::set<std::string, std::less<>> keys;
    int32_t tokensLine = 0;
    std::string tokensValue;
    int32_t timeLine = 0;
    std::string timeValue;
    std::string medalValues[4];
    int32_t lastMedalLine = 0;
    int32_t rows = 0;
    int32_t artifactCells = 0;
    // The first artifact cell past the letters is reported once the gold total is known.
    std::vector<std::pair<int32_t, int32_t>> artifactLines; // (line, count so far)

    if (text.starts_with("\xEF\xBB\xBF"))
    {
        *line = 1;
        return "a byte-order mark at the start (save the board as plain ASCII text)";
    }
    int32_t number = 0;
    size_t position = 0;
    while (position < text.size())
    {
        size_t end = text.find_first_of("\r\n", position);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view current = text.substr(position, end - position);
        // Counted before any line is skipped, so that comments and empty lines keep the reported
        // numbers in step with the file.
        ++number;
        position = end + 1;
        // A "\r\n" pair ends one line, not two; a lone '\r' or '\n' ends a line as well.
        if (end < text.size() && text[end] == '\r' && position < text.size() && text[position] == '\n')
            ++position;
        if (current.find('\0') != std::string_view::npos)
        {
            *line = number;
            return "binary data (a NUL byte) in a text file";
        }
        // Only a truly empty line is skipped. A line of blanks goes on and counts as a grid row
        // without cells.
        if (current.empty() || current.starts_with("//") || current.starts_with("#"))
            continue;
        if (current[0] == '@')
        {
            // The bytes are read as unsigned, so those from 0x80 up pass and property text may
            // hold non-ASCII characters; grid rows may not.
            for (unsigned char c : current)
            {
                if (c < 0x20 && c != '\t')
                {
                    *line = number;
                    return FormatShort("control character 0x%02x in a property line", c);
                }
            }
            size_t start = 1;
            while (start < current.size() && (current[start] == ' ' || current[start] == '\t'))
                ++start;
            const size_t colon = current.find(':', start);
            // A property line without a colon is passed over without an error; its key then counts
            // as missing if it is a required one.
            if (colon == std::string_view::npos)
                continue;
            // Blanks before the key are skipped but those before the colon stay in it: "@time :
            // 90" yields the key "time ", which does not count as "time". The value is trimmed on
            // both sides.
            std::string key(current.substr(start, colon - start));
            std::string_view value = current.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            // When a key is repeated, the later line replaces both the value and the line number
            // used in messages.
            if (key == "tokens")
            {
                tokensLine = number;
                tokensValue = value;
            }
            else if (key == "time")
            {
                timeLine = number;
                timeValue = value;
            }
            for (int32_t m = 0; m < 4; ++m)
            {
                if (key == kMedalKeys[m])
                {
                    medalValues[m] = value;
                    lastMedalLine = std::max(lastMedalLine, number);
                }
            }
            keys.insert(std::move(key));
            continue;
        }
        // A grid row; trailing blanks do not count.
        std::string_view row = current;
        while (!row.empty() && row.back() == ' ')
            row.remove_suffix(1);
        if (int32_t(row.size()) > kMaxRowLength)
        {
            *line = number;
            return FormatShort("row of %zu characters (at most %d)", row.size(), kMaxRowLength);
        }
        for (size_t i = 0; i < row.size(); ++i)
        {
            // Unsigned again, so that bytes from 0x80 up fall above 0x7e and are refused instead
            // of turning negative.
            const unsigned char c = static_cast<unsigned char>(row[i]);
            if (c < 0x20 || c > 0x7e)
            {
                *line = number;
                return FormatShort("unknown cell character 0x%02x in column %zu", c, i + 1);
            }
            if (ClassifyCell(int8_t(c)).start == kCellArtifact)
            {
                ++artifactCells;
                // Kept with the running count because medal lines may come after the grid, and the
                // number of artifacts allowed is not known until the end of the text.
                artifactLines.emplace_back(number, artifactCells);
            }
        }
        // Row 127 is still accepted; the next one is refused.
        if (++rows > kMaxRows)
        {
            *line = number;
            return FormatShort("more than %d grid rows", kMaxRows);
        }
    }
    for (const char* key : kRequiredKeys)
    {
        if (!keys.contains(key))
            return FormatShort("missing key \"@%s\"", key);
    }
    if (rows == 0)
        return "no grid rows";
    // Must come before the value is parsed: atof would read "90s" as 90 and plain words as 0
    // without any sign of an error.
    if (!IsAirTimeText(timeValue))
    {
        *line = timeLine;
        return FormatShort("\"@time\" is \"%.40s\", not a number of seconds", timeValue.c_str());
    }
    // Written as a negated >= so that a NaN would be refused too.
    if (const float air = ParseAirTime(timeValue.c_str()); !(air >= kMinAirTime))
    {
        // A dive with less air is lost before a player can bring anything out.
        *line = timeLine;
        return FormatShort("\"@time\" is \"%.40s\": %g s of air, less than the %g s a dive needs to bring an "
                           "artifact out",
                           timeValue.c_str(), double(air > 0.0f ? air : 0.0f), double(kMinAirTime));
    }
    if (int32_t(SplitNames(tokensValue).size()) < kMinTokenNames)
    {
        *line = tokensLine;
        return FormatShort("\"@tokens\" names %zu token types (at least %d)", SplitNames(tokensValue).size(),
                           kMinTokenNames);
    }
    // Each character of a medal value stands for one artifact, whatever the character is. Values
    // of 3, 2, 0 and 4 characters make a gold total of 9.
    size_t gold = 0;
    for (const std::string& value : medalValues)
        gold += value.size();
    if (gold > size_t(kMaxArtifacts))
    {
        *line = lastMedalLine;
        return FormatShort("the medal values hold %zu artifacts (at most %d)", gold, kMaxArtifacts);
    }
    for (const auto& [artifactLine, count] : artifactLines)
    {
        // With a gold total of 9 the tenth artifact cell is the first to fail, and the line it
        // stands on is reported.
        if (size_t(count) > gold)
        {
            *line = artifactLine;
            return FormatShort("artifact cell %d of a level with %zu artifact letters", count, gold);
        }
    }
    return {};
}

int32_t ZLevelLoader::Refuse(const char* path, std::string problem, int32_t line)
{
    // Comes first so that nothing of a refused board, or of the one loaded before it, stays
    // behind; the problem is stored after it for the caller to read.
    Reset();
    m_error = std::move(problem);
    m_errorLine = line;
    if (line > 0)
        std::fprintf(stderr, "Board %s:%d: %s; the level is refused\n", path, line, m_error.c_str());
    else
        std::fprintf(stderr, "Board %s: %s; the level is refused\n", path, m_error.c_str());
    return kLoadMalformed;
}

// Reads the file, lets LoadText check, import and analyse it, then applies CheckPlayable. LoadText
// on its own skips that last step, so text that it accepts may still be refused here.
int32_t ZLevelLoader::Load(const char* path)
{
    std::string text;
    // An unreadable file returns before anything is reset, so the loader keeps the results and the
    // error text of its previous load.
    if (ReadFileText(path, text) != 0)
    {
        std::fprintf(stderr, "Board %s: cannot be read\n", path ? path : "(none)");
        return kLoadUnreadable;
    }
    const int32_t result = LoadText(text, path);
    if (result != kLoadOk)
        return result;
    std::string problem = CheckPlayable();
    if (!problem.empty())
        return Refuse(path ? path : "(none)", std::move(problem), 0);
    return kLoadOk;
}

// Judges the imported grid, the thresholds and the drawn artifact letters, so it gives a sensible
// answer only after LoadText has succeeded. An empty string means that the board can be played.
std::string ZLevelLoader::CheckPlayable() const
{
    const int32_t columns = GetUsedColumns();
    const int32_t rows = GetUsedRows();
    // The longer side is measured against the area for both directions, because a quarter turn
    // swaps columns and rows.
    if (float(std::max(columns, rows)) * kBoardTileSize > kBoardAreaSize)
        return FormatShort("a board of %d x %d tiles of %g pixels does not fit the dive's board area of %g x "
                           "%g pixels, in which it turns (at most %d x %d tiles)",
                           columns, rows, double(kBoardTileSize), double(kBoardAreaSize),
                           double(kBoardAreaSize), kMaxBoardTiles, kMaxBoardTiles);
    int32_t holding = 0;
    for (int32_t y = 0; y < GetHeight(); ++y)
        for (int32_t x = 0; x < GetWidth(); ++x)
        {
            const int32_t start = ClassifyCell(GetCell(x, y)).start;
            // Cells that get a tile but can never start with a token, such as 'L', are left out
            // along with cells that have no tile.
            if (start != kCellNoTile && start != kCellNone)
                ++holding;
        }
    if (holding < kMinMatchRun)
        return FormatShort("%d tiles can hold a token (at least %d for a match)", holding, kMinMatchRun);
    // A row of the used area with neither tile nor exit cuts the board in two: tokens cannot fall
    // across it, and the screen shows an empty strip.
    for (int32_t y = GetFirstUsedRow(); y < GetFirstUsedRow() + rows; ++y)
    {
        bool blank = true;
        // Exit cells hold 'E', not 0, so a row with only exits is not blank.
        for (int32_t x = 0; x < GetWidth() && blank; ++x)
            blank = GetCell(x, y) == 0;
        // The number is a grid row counted from 1, not a line of the file, so comments and
        // properties above the grid make the two differ.
        if (blank)
            return FormatShort("grid row %d is blank and cuts the board in two", y + 1);
    }
    // Artifacts leave only through a side that lies on an exit cell.
    bool exit = false;
    for (int32_t y = 0; y < GetHeight() && !exit; ++y)
        for (int32_t x = 0; x < GetWidth() && !exit; ++x)
        {
            if (ClassifyCell(GetCell(x, y)).start == kCellNoTile)
                continue;
            // At the border this asks for cells one step outside the grid (row -1 when y is 0), so
            // GetCell must accept such coordinates.
            exit = GetCell(x, y - 1) == 'E' || GetCell(x + 1, y) == 'E' || GetCell(x, y + 1) == 'E' ||
                   GetCell(x - 1, y) == 'E';
        }
    if (!exit)
        return "no tile lies beside an exit cell 'E', so no artifact can leave the board";
    // The gold threshold is the running total of all four medal values, so it is 0 only when each
    // of them is empty.
    if (GetThreshold(3) <= 0)
        return "the medal values \"@complete\" to \"@gold\" are all empty, so there is nothing to bring out";
    // An artifact letter without a record never comes onto the board, and the medals after it can
    // never be won. The records are known once the game has read them (an empty file, or one whose
    // records all lack a name or a shorthand, holds none); before that nothing is checked.
    const ZArtifactRegistry* records = ZArtifactRegistry::GetInstance();
    if (records->RecordsRead() && records->GetCount() == 0)
        return "the artifact records hold no artifact (none with a name and a shorthand), so no artifact "
               "comes onto the board and its medals cannot be won";
    // Looks at the letters drawn by Analyse, not at the characters written in the medal values.
    if (records->GetCount() > 0)
        for (uint8_t letter : m_artifactLetters)
            if (!records->FindById(letter))
                return FormatShort(
                    "the artifact records have no artifact '%c', which this board brings out, so "
                    "its medals cannot be won",
                    char(letter));
    return {};
}

// The order matters: the check guards the import, and the file name must be set before Analyse,
// which seeds its random draws with it.
int32_t ZLevelLoader::LoadText(std::string_view text, const char* name)
{
    const char* shown = name ? name : "(none)";
    int32_t line = 0;
    std::string problem = CheckText(text, &line);
    if (!problem.empty())
        return Refuse(shown, std::move(problem), line);
    m_error.clear();
    m_errorLine = 0;
    ImportText(text);
    SetFileNameFromPath(shown);
    Analyse();
    // Compares the counts taken from the imported grid; CheckText made the same comparison on the
    // raw text.
    if (m_artifactCells > int32_t(m_artifactLetters.size()))
        return Refuse(shown, "more artifact cells than artifact letters", 0);
    return kLoadOk;
}

bool ZLevelLoader::IsAirTimeText(const std::string& text)
{
    // The "PI" forms are the loader's own; anything else is a plain finite number, wholly.
    if (text.starts_with("PI"))
        return true;
    if (text.empty())
        return false;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The number must reach the end of the text: "90" and "1e2" pass, "90s" does not, and "inf"
    // fails the finite test.
    return end && *end == 0 && std::isfinite(value);
}

float ZLevelLoader::ParseAirTime(const char* text)
{
    if (!text)
        return 0.0f;
    if (std::strncmp(text, "PI", 2) != 0)
        return float(std::atof(text));
    const char* rest = text + 2;
    if (*rest == 0)
        return 3.1415927f;
    if (rest[0] == '2' && rest[1] == 0)
        return 6.2831855f;
    // Takes exactly one digit from 1 to 9: "PI/4" gives about 0.785, while "PI/10" has a character
    // too many and falls through to 0.
    if (rest[0] == '/' && rest[1] >= '1' && rest[1] <= '9' && rest[2] == 0)
        return float(double(3.1415927f) / double(rest[1] - '0'));
    // Other "PI" forms (and "PI/0", which would divide by zero) read as 0.
    return 0.0f;
}

void ZLevelLoader::Analyse()
{
    const std::string& fileName = GetFileName();
    // The seed depends only on the file name, so a board draws the same artifact letters on every
    // load. Another random draw between here and the letters below would change them for all
    // boards, and so would renaming a file.
    RandomSeed(ZNameHash(int32_t(fileName.size()), fileName.c_str()));

    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    const int32_t left = GetFirstUsedColumn();
    const int32_t top = GetFirstUsedRow();
    // True for a cell that is neither blank nor an exit; the hole test below is built on it.
    auto solid = [this](int32_t x, int32_t y)
    {
        const int8_t c = GetCell(x, y);
        return c != 0 && c != 'E';
    };
    std::set<std::string> features;
    m_chains = m_doubleChains = m_freezes = m_holes = 0;
    m_artifactCells = 0;
    for (int32_t y = 0; y < height; ++y)
    {
        for (int32_t x = 0; x < width; ++x)
        {
            const int8_t c = GetCell(x, y);
            if (ClassifyCell(c).start == kCellArtifact)
                ++m_artifactCells;
            if (c == 'C')
            {
                ++m_chains;
                features.insert("chain");
            }
            else if (c == 'Z')
            {
                ++m_doubleChains;
                features.insert("2xchain");
            }
            else if (c == 'H')
            {
                ++m_freezes;
                features.insert("freeze");
                m_freeze = true;
            }
            else if (c == 0)
            {
                bool solidRight = false;
                for (int32_t r = x + 1; r < width && !solidRight; ++r)
                    solidRight = solid(r, y);
                // A blank cell counts as a hole when it lies inside the used area with a solid
                // cell directly right of it and directly above it. A gap of two by two cells is
                // therefore counted once, at its top right cell, and a blank on the last row never
                // is.
                if (solidRight && x > left && y != height - 1 && y > top && x < width - 1 &&
                    solid(x + 1, y) && solid(x, y - 1))
                {
                    ++m_holes;
                    features.insert("hole");
                }
            }
        }
    }
    // The set has removed repeats and sorted the names, so the list does not depend on where the
    // cells stand.
    m_features.assign(features.begin(), features.end());

    size_t lengths[4] = {};
    for (int32_t m = 0; m < 4; ++m)
    {
        const char* value = GetProperty(kMedalKeys[m]);
        lengths[m] = value ? std::strlen(value) : 0;
    }
    // Turns the lengths into running totals: 3, 2, 0 and 4 become the thresholds 3, 5, 5 and 9, so
    // they never decrease from one medal to the next.
    m_thresholds[0] = int32_t(lengths[0]);
    for (int32_t m = 1; m < 4; ++m)
        m_thresholds[m] = m_thresholds[m - 1] + int32_t(lengths[m]);
    // Holds the highest medal that adds no artifact to the one before it, which is 2 for
    // thresholds 3, 5, 5 and 9. It stays 0 when there is none; index 0 itself is not tested.
    m_lastEmptyMedal = 0;
    for (int32_t m = 1; m < 4; ++m)
    {
        if (m_thresholds[m] == m_thresholds[m - 1])
            m_lastEmptyMedal = m;
    }

    if (const char* tip = GetProperty("tip"))
        m_tip = tip;
    if (const char* tip2 = GetProperty("tip2"))
        m_tip2 = tip2;
    if (const char* music = GetProperty("music"))
        m_music = music;

    m_artifactLetters.clear();
    // Draws one letter for each artifact up to gold. The mask gives an index from 0 to 7, so
    // kArtifactDrawLetters must hold at least eight letters.
    for (int32_t i = 0; i < m_thresholds[3]; ++i)
        m_artifactLetters.push_back(uint8_t(kArtifactDrawLetters[RandomNext() & 7u]));

    const float air = ParseAirTime(GetProperty("time"));
    // CheckText has already refused boards with too little air, so in practice it is the upper
    // limit that changes a value; the message tells the board's author that it did.
    m_airTime = std::clamp(air, kMinAirTime, kMaxAirTime);
    if (m_airTime != air)
        std::fprintf(stderr, "Board %s: air time %g s is taken as %g s\n", fileName.c_str(), double(air),
                     double(m_airTime));

    m_tokenNames.clear();
    if (const char* tokens = GetProperty("tokens"))
        m_tokenNames = SplitNames(tokens);

    // Both calls read what was gathered above, the cell counts, the freeze flag and the letters,
    // so they must stay at the end.
    PickTexts();
    ComputeDifficulty();
}

void ZLevelLoader::PickTexts()
{
    std::string nameKey;
    std::string descKey;
    const char* type = GetProperty("type");
    // The type is used only when both of its texts exist, so a board never mixes a name of its
    // type with a default description.
    if (type && HasText(std::string("dive.") + type + ".desc") &&
        HasText(std::string("dive.") + type + ".name"))
    {
        nameKey = std::string("dive.") + type + ".name";
        descKey = std::string("dive.") + type + ".desc";
    }
    else
    {
        const char* kind = "default";
        // Without a usable type the cells decide: only freezes give "cold", freezes with chains
        // "blandet", up to 8 single chains "chains", and 9 of them or a single double chain
        // "morechains".
        if (m_freeze)
            kind = m_chains == 0 && m_doubleChains == 0 ? "cold" : "blandet";
        else if (m_chains == 0 && m_doubleChains == 0)
            kind = "default";
        else if (m_doubleChains == 0 && m_chains <= 8)
            kind = "chains";
        else
            kind = "morechains";
        nameKey = std::string("dive.") + kind + ".name";
        descKey = std::string("dive.") + kind + ".desc";
    }
    m_levelName = LocalText(nameKey);
    m_levelDescription = LocalText(descKey);
    // The board's own name and description come last and replace the chosen texts, each
    // independently of the other.
    if (const char* name = GetProperty("name"))
        m_levelName = LocalText(name);
    if (const char* desc = GetProperty("desc"))
        m_levelDescription = LocalText(desc);
}

void ZLevelLoader::ComputeDifficulty()
{
    if (const char* difficulty = GetProperty("difficulty"))
    {
        // A written difficulty is taken as it stands, without the limits of 1 to 5 used below;
        // text that is not a number gives 0.
        m_difficulty = std::atoi(difficulty);
        return;
    }
    // One point for every three artifacts, up to 5: 7 letters give 2, and fewer than three give 0.
    const int32_t base = std::clamp(int32_t(m_artifactLetters.size()) / 3, 0, 5);
    float bonus = 0.0f;
    // The steps for one kind add up: three freezes are worth 0.5 + 0.5 = 1, and eleven chains 3 *
    // 0.25 = 0.75.
    if (m_freezes > 0)
        bonus += 0.5f;
    if (m_freezes > 2)
        bonus += 0.5f;
    if (m_chains > 0)
        bonus += 0.25f;
    if (m_chains > 6)
        bonus += 0.25f;
    if (m_chains > 10)
        bonus += 0.25f;
    if (m_doubleChains > 0)
        bonus += 0.25f;
    if (m_doubleChains > 6)
        bonus += 0.25f;
    if (m_holes > 4)
        bonus += 0.25f;
    if (m_holes > 8)
        bonus += 0.25f;
    // The bonus loses its fraction before it is added, so 0.75 counts for nothing and the largest
    // sum, 2.75, adds 2. With 7 letters, 3 freezes and 7 chains the bonus is 1.5, and the result
    // is 1 + 2 = 3.
    m_difficulty = std::clamp(int32_t(bonus) + base, 1, 5);
}
