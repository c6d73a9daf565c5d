// Board files: the cell table, the analysis (thresholds, letters, air time, holes, texts,
// difficulty) and the refusal of malformed and hostile files.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "engine/core/ZRandom.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/resource/ZResourceManager.h"
#include "engine/scene/ZSceneTree.h"
#include "game/dive/model/ZArtifact.h"
#include "game/dive/model/ZLevelLoader.h"
#include "tests/support/TestFiles.h"

// Defined elsewhere and only declared here. ReadRecords clears it before its first engine call,
// and its destructor does not assign it again.
extern bool g_engineStartingUp;

namespace
{
const char* kKeys = "@complete: xxx\n@bronze: xx\n@silver:\n@gold: x\n@time: 90\n"
                    "@tokens: red_crab,red_blowfish,green_octopus,green_jellyfish,green_turtle\n";

std::string WithRows(const std::string& rows)
{
    return std::string(kKeys) + rows;
}

// Artifact records read by the scene reader from a records file, as the game reads its own with
// its resources, for as long as this lives.
class ReadRecords
{
public:
    // The text must end in a zero byte, because its length is measured with strlen. Failures are
    // reported with EXPECT, as gtest's ASSERT macros return from the function and cannot be used
    // in a constructor.
    explicit ReadRecords(const char* text)
    {
        // Both flags are process-wide, so they are set on every construction instead of relying on
        // what an earlier test or table row left behind.
        g_engineStartingUp = false;
        ZSceneTree::SetShutdownBegun(false);
        ZResourceManager::GetInstance();
        ZGroup* parent = ZGroup::CreateNamed("records");
        ZSceneTree::GetInstance()->AddChild(parent);
        ZSceneXMLImport2 import;
        import.SetParentNode(parent);
        EXPECT_EQ(import.ImportBuffer(text, std::strlen(text)), 0);
        // Set even when the text held no artifact at all. This is what tells "records were read
        // and are empty", which refuses a board, from "no records read yet", which does not.
        ZArtifactRegistry::GetInstance()->SetRecordsRead(true);
    }
    ~ReadRecords()
    {
        // The order matters to whoever adds a step: the importer and the registry go before the
        // scene tree that received the records, and the resource manager, created first, goes
        // last.
        ReleaseSceneImporter();
        ZArtifactRegistry::DestroyInstance();
        ZSceneTree::DestroyInstance();
        ZMaterial::DestroyPool();
        ZResourceManager::DestroyInstance();
    }
};
} // namespace

TEST(LevelLoader, CellCharactersMapToKindsAndStarts)
{
    struct Case
    {
        // The cell is a plain char so that rows can hold both a zero and a byte above 127; kind
        // and type are compared as bare numbers.
        char cell;
        int32_t start, kind, type;
    };
    // Only '1' to '5' name a fixed token, as type 0 to 4, so '1' gives 0 and '5' gives 4. '0'
    // waits and '6' already falls among the artifact cells. Upper and lower case can differ, as
    // 's' is a spawn cell while 'S' is not listed; 'Q' shows a letter that is filled at random.
    const Case cases[] = {
        {0, kCellNoTile, 0, -1},     {'E', kCellNoTile, 0, -1},   {' ', kCellNoTile, 0, -1},
        {'C', kCellRandom, 4, -1},   {'Z', kCellRandom, 5, -1},   {'H', kCellRandom, 6, -1},
        {'L', kCellNone, 1, -1},     {'l', kCellNone, 1, -1},     {'M', kCellArtifact, 2, -1},
        {'n', kCellArtifact, 3, -1}, {'0', kCellWaiting, 0, -1},  {'1', kCellToken, 0, 0},
        {'5', kCellToken, 0, 4},     {'6', kCellArtifact, 0, -1}, {'?', kCellRandom, 0, -1},
        {'Q', kCellRandom, 0, -1},   {'s', kCellSpawn, 0, -1},    {'D', kCellArtifact, 0, -1},
        {'x', kCellArtifact, 0, -1}, {'!', kCellArtifact, 0, -1}, {char(0xC3), kCellNoTile, 0, -1},
    };
    for (const Case& c : cases)
    {
        // The cast makes 0xC3 negative (-61) whether or not plain char is signed, so the table
        // also covers a negative cell, which must give no tile.
        const SCellMeaning m = ClassifyCell(int8_t(c.cell));
        EXPECT_EQ(m.start, c.start) << int(c.cell);
        EXPECT_EQ(m.kind, c.kind) << int(c.cell);
        EXPECT_EQ(m.tokenType, c.type) << int(c.cell);
    }
}

TEST(LevelLoader, MedalValuesGiveCumulativeThresholdsAndTheLetterSequence)
{
    ZLevelLoader loader;
    ASSERT_EQ(loader.LoadText(WithRows("???\n???\n"), "level01"), 0) << loader.GetError();
    // Each threshold adds its own medal's count to the one before: 3, then 3 + 2 = 5, 5 + 0 = 5
    // and 5 + 1 = 6. The last one is also the number of letters drawn.
    EXPECT_EQ(loader.GetThreshold(0), 3);
    EXPECT_EQ(loader.GetThreshold(1), 5);
    EXPECT_EQ(loader.GetThreshold(2), 5);
    EXPECT_EQ(loader.GetThreshold(3), 6);
    // Index 2 is silver, the one medal line without a value.
    EXPECT_EQ(loader.GetLastEmptyMedal(), 2);
    ASSERT_EQ(loader.GetArtifactLetters().size(), 6u);
    for (uint8_t letter : loader.GetArtifactLetters())
        EXPECT_NE(std::string("DTSFOPQ").find(char(letter)), std::string::npos);
    EXPECT_FLOAT_EQ(loader.GetAirTime(), 90.0f);
    EXPECT_EQ(loader.GetTokenNames().size(), 5u);

    // The same file draws the same letters, and the random sequence after them repeats.
    const std::vector<uint8_t> first = loader.GetArtifactLetters();
    // Drawn straight after the first load and before the second. Any other draw in between would
    // move the shared sequence on and make the comparison at the end fail.
    const uint32_t next = RandomNext();
    ZLevelLoader again;
    // The folder differs on purpose: the letters must depend on the last part of the path and not
    // on where the file lies.
    ASSERT_EQ(again.LoadText(WithRows("???\n???\n"), "some/folder/level01"), 0);
    EXPECT_EQ(again.GetArtifactLetters(), first);
    EXPECT_EQ(RandomNext(), next);
}

TEST(LevelLoader, EmptyMedalValuesAndTheirDifficulty)
{
    ZLevelLoader loader;
    // LoadText accepts this single tile with no medal to win. Load, which reads from a file,
    // refuses such boards, as a later test shows.
    ASSERT_EQ(
        loader.LoadText("@complete:\n@bronze:\n@silver:\n@gold:\n@time: 90\n@tokens: a,b,c,d,e\n?\n", "x"),
        0);
    EXPECT_EQ(loader.GetThreshold(3), 0);
    // With every value empty the highest index, 3, is reported, and the running total stays 0
    // through gold.
    EXPECT_EQ(loader.GetLastEmptyMedal(), 3);
    EXPECT_TRUE(loader.GetArtifactLetters().empty());
    // No letters still gives a difficulty of at least 1.
    EXPECT_GE(loader.GetDifficulty(), 1);
}

// Parsing alone sets no lower limit: PI/4 comes back as about 0.785 here, yet a board with that
// time is refused because it is below 20 seconds.
TEST(LevelLoader, AirTimeForms)
{
    EXPECT_NEAR(ZLevelLoader::ParseAirTime("PI/4"), 0.7853982f, 1e-6f);
    EXPECT_FLOAT_EQ(ZLevelLoader::ParseAirTime("PI"), 3.1415927f);
    EXPECT_FLOAT_EQ(ZLevelLoader::ParseAirTime("PI2"), 6.2831855f);
    // A form that is not understood and a division by zero both come back as 0 instead of an
    // error, so a caller has to treat 0 as unusable.
    EXPECT_FLOAT_EQ(ZLevelLoader::ParseAirTime("PI3"), 0.0f);
    EXPECT_FLOAT_EQ(ZLevelLoader::ParseAirTime("PI/0"), 0.0f);
    EXPECT_FLOAT_EQ(ZLevelLoader::ParseAirTime("90"), 90.0f);
    EXPECT_FLOAT_EQ(ZLevelLoader::ParseAirTime("75.5"), 75.5f);
}

TEST(LevelLoader, HolesAreGapsInsideTheBoardOnly)
{
    // The space at column 3 of the middle row has tiles on all four sides and counts as the one
    // hole. The first and last rows are a cell shorter than the middle one, and that missing end
    // cell is not counted.
    ZLevelLoader inside;
    ASSERT_EQ(inside.LoadText(WithRows("?????\n?CC CC\n?????\n"), "holes"), 0);
    EXPECT_EQ(inside.GetHoleCount(), 1);
    EXPECT_EQ(inside.GetChainCount(), 4);
    EXPECT_EQ(inside.GetFeatures(), (std::vector<std::string>{"chain", "hole"}));

    // The same gap in the first or last row is open to the outside, so neither board has a hole.
    ZLevelLoader firstRow;
    ASSERT_EQ(firstRow.LoadText(WithRows("?CC CC\n??????\n??????\n"), "top"), 0);
    EXPECT_EQ(firstRow.GetHoleCount(), 0);
    ZLevelLoader lastRow;
    ASSERT_EQ(lastRow.LoadText(WithRows("??????\n??????\n?CC CC\n"), "bottom"), 0);
    EXPECT_EQ(lastRow.GetHoleCount(), 0);
}

TEST(LevelLoader, FreezeTextsAndDifficultyBonus)
{
    ZLevelLoader loader;
    ASSERT_EQ(loader.LoadText(WithRows("HHH\n???\n"), "cold"), 0);
    EXPECT_TRUE(loader.HasFreeze());
    // The text keys are built from the name given to LoadText, here "cold", between a fixed prefix
    // and suffix.
    EXPECT_STREQ(loader.GetLevelName(), "dive.cold.name");
    EXPECT_STREQ(loader.GetLevelDescription(), "dive.cold.desc");
    // 6 letters: base 2; 3 freezes: bonus 1.0.
    EXPECT_EQ(loader.GetDifficulty(), 3);
    EXPECT_EQ(loader.GetFeatures(), (std::vector<std::string>{"freeze"}));
}

// Six pieces with one empty leave five names, which is enough. Empty pieces are dropped before
// counting, which is why "a,b,,c,d" is refused further down as only four.
TEST(LevelLoader, TokenNamesSkipEmptyPieces)
{
    ZLevelLoader loader;
    ASSERT_EQ(
        loader.LoadText("@complete:\n@bronze:\n@silver:\n@gold:\n@time: 90\n"
                        "@tokens: red_crab,,red_blowfish,green_octopus,green_jellyfish,green_turtle\n?\n",
                        "t"),
        0);
    EXPECT_EQ(loader.GetTokenNames(), (std::vector<std::string>{"red_crab", "red_blowfish", "green_octopus",
                                                                "green_jellyfish", "green_turtle"}));
}

TEST(LevelLoader, TheUsedAreaLeavesExitsOutAndRowsShiftLeft)
{
    ZLevelLoader loader;
    ASSERT_EQ(loader.LoadText(WithRows("   EEE\n  E??1E\n   ??2\n"), "area"), 0);
    EXPECT_EQ(loader.GetWidth(), 5);
    EXPECT_EQ(loader.GetHeight(), 3);
    EXPECT_EQ(loader.GetFirstUsedColumn(), 1);
    EXPECT_EQ(loader.GetFirstUsedRow(), 1);
    EXPECT_EQ(loader.GetUsedColumns(), 3);
    EXPECT_EQ(loader.GetUsedRows(), 2);
    EXPECT_EQ(loader.GetCellAt(0, 1), 'E');
    EXPECT_EQ(loader.GetCellAt(3, 2), '2');
    // A position outside the board reads as 0, the same value the cell table maps to no tile.
    EXPECT_EQ(loader.GetCellAt(9, 9), 0);
}

// Every malformed or hostile file is refused with its problem and line, and leaves nothing read.
TEST(LevelLoader, MalformedAndHostileFilesAreRefused)
{
    struct Case
    {
        const char* what;
        std::string text;
        int32_t line;
    };
    const std::string junk = []
    {
        std::string s;
        for (int i = 0; i < 600; ++i)
            s += char((i * 131 + 7) & 0xff);
        return s;
    }();
    const Case cases[] = {
        {"empty file", "", 0},
        {"missing key", "@complete: x\n@bronze:\n@silver:\n@gold:\n@tokens: a,b,c,d,e\n??\n", 0},
        {"four token names", "@complete: x\n@bronze:\n@silver:\n@gold:\n@time: 90\n@tokens: a,b,,c,d\n??\n",
         6},
        {"artifact cells past the letters", WithRows("??D\n?DD\nDDD\nDD?\n"), 10},
        {"gold over twelve",
         "@complete: xxxxxxx\n@bronze: xxxxxx\n@silver:\n@gold:\n@time: 90\n@tokens: a,b,c,d,e\n?\n", 4},
        {"500-character row", WithRows(std::string(500, '?') + "\n"), 7},
        {"control character", WithRows("??\x01?\n"), 7},
        {"binary junk", junk, 1},
        {"no rows", kKeys, 0},
        {"byte-order mark", "\xEF\xBB\xBF" + WithRows("??\n"), 1},
    };
    for (const Case& c : cases)
    {
        ZLevelLoader loader;
        EXPECT_EQ(loader.LoadText(c.text, "hostile"), ZLevelLoader::kLoadMalformed) << c.what;
        EXPECT_FALSE(loader.GetError().empty()) << c.what;
        EXPECT_EQ(loader.GetErrorLine(), c.line) << c.what << ": " << loader.GetError();
        // The size and the token names stand for the whole result: a refused text must not leave a
        // half-read board.
        EXPECT_EQ(loader.GetWidth(), 0) << c.what;
        EXPECT_TRUE(loader.GetTokenNames().empty()) << c.what;
    }
}

TEST(LevelLoader, AirTimeIsANumberOfSecondsWithinItsRange)
{
    struct Case
    {
        const char* time;
        // A negative value can serve as the mark for refusal because no accepted time is below 20.
        float air; // < 0: the board is refused
    };
    // The two ends are treated differently: above 3600 the time is cut to 3600, so 3600.5 and 1e20
    // load, while below 20 the board is refused, so 19.9 does not. Infinity is refused and not
    // cut. Text after the number, as in "90s", spoils the whole value.
    const Case cases[] = {
        {"90", 90.0f},
        {"20", 20.0f},
        {"1e20", 3600.0f},
        {"2e9", 3600.0f},
        {"nan", -1.0f},
        {"inf", -1.0f},
        {"-inf", -1.0f},
        {"thirty", -1.0f},
        {"", -1.0f},
        {"90s", -1.0f},
        {"0x", -1.0f},
        {"3600.5", 3600.0f},
        // Less air than a dive needs to bring an artifact out, down to none at all.
        {"19.9", -1.0f},
        {"1", -1.0f},
        {"0.5", -1.0f},
        {"0.2", -1.0f},
        {"PI2", -1.0f},
        {"PI/4", -1.0f},
        {"0", -1.0f},
        {"-30", -1.0f},
        {"-0", -1.0f},
        {"PI/0", -1.0f},
        {"1e-50", -1.0f},
    };
    for (const Case& c : cases)
    {
        const std::string text = std::string("@complete: x\n@bronze:\n@silver:\n@gold:\n@time: ") + c.time +
                                 "\n@tokens: a,b,c,d,e\n???\n";
        ZLevelLoader loader;
        const int32_t result = loader.LoadText(text, "air");
        if (c.air < 0.0f)
        {
            EXPECT_EQ(result, ZLevelLoader::kLoadMalformed) << c.time;
            EXPECT_NE(loader.GetError().find("@time"), std::string::npos)
                << c.time << ": " << loader.GetError();
            EXPECT_EQ(loader.GetErrorLine(), 5) << c.time;
            continue;
        }
        ASSERT_EQ(result, ZLevelLoader::kLoadOk) << c.time << ": " << loader.GetError();
        EXPECT_FLOAT_EQ(loader.GetAirTime(), c.air) << c.time;
    }
}

TEST(LevelLoader, ABoardFileThatCannotBePlayedOrShownIsRefusedWithItsReason)
{
    // Makes a full rectangle of one character, each row ending in a newline, so further rows can
    // be appended directly.
    auto grid = [](int columns, int rows, char cell)
    {
        std::string text;
        for (int y = 0; y < rows; ++y)
            text += std::string(size_t(columns), cell) + "\n";
        return text;
    };
    // The last two members have defaults, so a row gives them only when it needs other keys or
    // artifact records.
    struct Case
    {
        const char* what;
        std::string rows;
        const char* reason;            // null: played
        const char* keys = nullptr;    // the keys in place of the usual ones
        const char* records = nullptr; // the artifact records the game has read; null: none read yet
    };
    const char* noMedals = "@complete:\n@bronze:\n@silver:\n@gold:\n@time: 90\n"
                           "@tokens: red_crab,red_blowfish,green_octopus,green_jellyfish,green_turtle\n";
    // Sizes count tiles without exits: 11 x 10 plus an exit row is played. Both directions share
    // the limit of 11, since the board can be turned. A tile must touch an exit by a side; E at
    // (0, 0) and a tile at (1, 1) meet only at a corner. Blank rows are refused only between
    // tiles, and the message counts rows from 1 and names the first blank one. A row with just an
    // exit is not blank.
    const Case cases[] = {
        {"127 x 127", grid(127, 127, '?'), "does not fit the dive's board area"},
        {"a 35-wide row", grid(35, 3, '?'), "does not fit the dive's board area"},
        {"a 120-row column", grid(1, 120, '?') + grid(3, 1, '?'), "does not fit the dive's board area"},
        // Drawn over the air gauge, the tool belt, the score and the chest.
        {"15 x 14", grid(15, 14, '?') + "E\n", "a board of 15 x 14 tiles of 38 pixels does not fit"},
        {"one column too many", grid(12, 4, '?') + "E\n", "(at most 11 x 11 tiles)"},
        // Turned a quarter, a tall board is as wide as it is tall.
        {"one row too many", grid(4, 12, '?') + "E\n", "(at most 11 x 11 tiles)"},
        {"only blocks", grid(6, 6, 'L'), "tiles can hold a token"},
        {"only exits", grid(6, 6, 'E'), "tiles can hold a token"},
        {"one tile", "?\n", "tiles can hold a token"},
        {"two tiles among blocks", "L?L\nL?L\n", "tiles can hold a token"},
        {"the largest board", grid(11, 10, '?') + "E\n", nullptr},
        {"the largest board turned", grid(10, 11, '?') + "E\n", nullptr},
        {"a board with its exits", "E????\nE????\nE????\nEEEEE\n", nullptr},
        {"no exit cell", grid(4, 4, '?'), "no tile lies beside an exit"},
        {"exits away from every tile", "????\n????\n????\n    \nEEEE\n", "no tile lies beside an exit"},
        {"exits only at a corner", "E   \n ???\n ???\n", "no tile lies beside an exit"},
        {"a blank row across the board", "????\n    \n????\nEEEE\n", "grid row 2 is blank"},
        {"blank rows across the board", "????\n\n \n????\nEEEE\n", "grid row 2 is blank"},
        {"a row of gaps beside its exit", "????\nE   \n????\nEEEE\n", nullptr},
        {"blank rows above and below", "   \n???\n???\nEEE\n  \n", nullptr},
        {"no medal holds an artifact", "????\n????\nEEEE\n", "are all empty", noMedals},
        {"only gold holds one", "????\n????\nEEEE\n", nullptr,
         "@complete:\n@bronze:\n@silver:\n@gold: x\n@time: 90\n@tokens: a,b,c,d,e\n"},
        // Lost before a player could bring an artifact out.
        {"half a second of air", "????\n????\nEEEE\n", "0.5 s of air, less than the 20 s a dive needs",
         "@complete: x\n@bronze:\n@silver:\n@gold:\n@time: 0.5\n@tokens: a,b,c,d,e\n"},
        {"one second of air", "????\n????\nEEEE\n", "1 s of air, less than the 20 s a dive needs",
         "@complete: x\n@bronze:\n@silver:\n@gold:\n@time: 1\n@tokens: a,b,c,d,e\n"},
        {"just under the least air", "????\n????\nEEEE\n", "19.5 s of air, less than the 20 s",
         "@complete: x\n@bronze:\n@silver:\n@gold:\n@time: 19.5\n@tokens: a,b,c,d,e\n"},
        {"the least air", "????\n????\nEEEE\n", nullptr,
         "@complete: x\n@bronze:\n@silver:\n@gold:\n@time: 20\n@tokens: a,b,c,d,e\n"},
        // Records from which no artifact can come onto the board: no medal could be won.
        {"no artifact records", "????\n????\nEEEE\n", "the artifact records hold no artifact", nullptr,
         "<resources></resources>"},
        {"artifact records without shorthands", "????\n????\nEEEE\n", "the artifact records hold no artifact",
         nullptr,
         "<resources><artifact name=\"artifact.dagger.name\" type=\"artifact.dagger.type\"/>"
         "<artifact name=\"artifact.crown.name\" type=\"artifact.crown.type\"/></resources>"},
        {"artifact records for every letter", "????\n????\nEEEE\n", nullptr, nullptr,
         "<resources><artifact name=\"a\" shorthand=\"D\"/><artifact name=\"a\" shorthand=\"T\"/>"
         "<artifact name=\"a\" shorthand=\"S\"/><artifact name=\"a\" shorthand=\"F\"/>"
         "<artifact name=\"a\" shorthand=\"O\"/><artifact name=\"a\" shorthand=\"P\"/>"
         "<artifact name=\"a\" shorthand=\"Q\"/></resources>"},
    };
    qvtest::TempDir dir;
    for (const Case& c : cases)
    {
        ASSERT_TRUE(qvtest::WriteWholeFile(dir / "board", c.keys ? c.keys + c.rows : WithRows(c.rows)));
        // Built only for rows with records and destroyed at the end of each pass, also on
        // continue, so the next row starts with none read. Declared before the loader, it outlives
        // it.
        std::optional<ReadRecords> records;
        if (c.records)
            records.emplace(c.records);
        ZLevelLoader loader;
        // gtest allows one stderr capture at a time, so nothing that can leave the loop body may
        // stand between this and the matching GetCapturedStderr.
        testing::internal::CaptureStderr();
        const int32_t result = loader.Load((dir / "board").c_str());
        const std::string log = testing::internal::GetCapturedStderr();
        if (!c.reason)
        {
            EXPECT_EQ(result, ZLevelLoader::kLoadOk) << c.what << ": " << loader.GetError();
            continue;
        }
        EXPECT_EQ(result, ZLevelLoader::kLoadMalformed) << c.what;
        EXPECT_NE(loader.GetError().find(c.reason), std::string::npos) << c.what << ": " << loader.GetError();
        EXPECT_NE(log.find("the level is refused"), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(loader.GetWidth(), 0) << c.what;
    }
}

TEST(LevelLoader, FilesAreReadThroughTheFileSystemAndAnUnreadableOneKeepsTheOldBoard)
{
    qvtest::TempDir dir;
    // Four tiles with an exit under one of them are enough for Load, which also applies the
    // playability checks.
    ASSERT_TRUE(qvtest::WriteWholeFile(dir / "level05", WithRows("?1\n2?\nE\n")));
    ZLevelLoader loader;
    ASSERT_EQ(loader.Load((dir / "level05").c_str()), 0);
    EXPECT_EQ(loader.GetFileName(), "level05");
    EXPECT_EQ(loader.GetCellAt(1, 0), '1');
    // An unreadable file is a different result from a malformed one: the loader keeps the board it
    // already had, so the cell read before is still there.
    EXPECT_EQ(loader.Load((dir / "missing").c_str()), ZLevelLoader::kLoadUnreadable);
    EXPECT_EQ(loader.GetCellAt(1, 0), '1');
}
