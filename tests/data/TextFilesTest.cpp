// The authored text files of the game folder: strings, settings, shader definitions, names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include <expat.h>

#include "data/GameFolder.h"

namespace
{

using namespace qvtest;

// Checks the game's text: the strings XML, the board files, system.cfg, shaders.def, and the names
// on disk and in the archive. OnElement fills a Strings while expat parses, and both string tests
// look their keys up in it. Conversions reduces a text to its printf letters, to be compared with
// the arguments expected for its key. The remaining tests split their files line by line and carry
// the accepted limits in their checks.
struct Strings
{
    std::map<std::string, std::string> texts;
    // Keys met again. The map keeps the first text for a key, and later ones leave only the key
    // here.
    std::vector<std::string> duplicates;
};

// expat calls this for every start tag, whatever its name. Attributes come as name and value in
// turn, ended by a null, hence the step of two. An element lacking either key or value is passed
// over.
void OnElement(void* user, const XML_Char*, const XML_Char** attributes)
{
    auto* strings = static_cast<Strings*>(user);
    const char* key = nullptr;
    const char* value = nullptr;
    for (int i = 0; attributes[i]; i += 2)
    {
        if (std::string(attributes[i]) == "key")
            key = attributes[i + 1];
        else if (std::string(attributes[i]) == "value")
            value = attributes[i + 1];
    }
    // emplace does not overwrite; it returns false in second when the key is already there.
    if (key && value && !strings->texts.emplace(key, value).second)
        strings->duplicates.push_back(key);
}

// The printf conversions of a text, in order ("%%" is a literal percent sign).
std::string Conversions(const std::string& text)
{
    // "%d of 50%% for %-5s" gives "ds".
    std::string found;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
            continue;
        // Skips both signs, or the second would be taken for the start of a conversion.
        if (i + 1 < text.size() && text[i + 1] == '%')
        {
            ++i;
            continue;
        }
        size_t j = i + 1;
        // Passes over flags, width and precision. Length letters are not among them, so "%ld"
        // gives "l" and matches no expected entry.
        while (j < text.size() && std::strchr("-+ #0123456789.", text[j]))
            ++j;
        // A text that ends inside a conversion yields '?', which no expected entry contains, so
        // the comparison fails.
        found += j < text.size() ? text[j] : '?';
        i = j;
    }
    return found;
}

TEST(Strings, ParseCompletelyWithUniqueKeysAndSafeFormats)
{
    const std::string xml = ArchiveText("localized/en/strings.xml");
    ASSERT_FALSE(xml.empty());
    Strings strings;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &strings);
    XML_SetStartElementHandler(parser, OnElement);
    // The final 1 says this is the whole document, so an element left open is an error here too.
    ASSERT_EQ(XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1), XML_STATUS_OK)
        << XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    // The message is evaluated only when the check fails, and then there is a first duplicate to
    // name.
    EXPECT_TRUE(strings.duplicates.empty()) << strings.duplicates.front();

    // Texts the code formats: exactly these conversions, anything else would be undefined.
    std::map<std::string, std::string> formats = {
        {"tip.secsleft", "i"},          {"tip.closingin", "i"},        {"general.plusfxp", "i"},
        {"general.fxp", "i"},           {"crew.levelstring", "i"},     {"preview.title", "is"},
        {"preview.level", "i"},         {"shop.areyousure", "i"},      {"shop.unlock", "s"},
        {"profile.delete", "s"},        {"notice.savefailed", "s"},    {"notice.aside.progress", "s"},
        {"notice.aside.crew", "s"},     {"notice.aside.profile", "s"}, {"notice.aside.highscores", "s"},
        {"notice.aside.savebatch", "s"}};
    // The notices of the players' files that say what starts afresh name the file kept, too.
    formats.insert({{"notice.aside.subprofile", "s"}, {"notice.aside.highscores.partial", "s"}});
    // Journals set aside are told together (how many, the first's name); a record of an unknown
    // kind is told as any file.
    formats.insert({{"notice.aside.savebatches", "is"}, {"notice.aside.file", "s"}});
    // Many of any other kind are told as files of the player's; a full disk has words of its own.
    formats.insert({{"notice.aside.files", "is"}, {"notice.savefailed.full", "s"}});
    // The settings set aside, or that cannot be kept, name their file.
    formats.insert({{"notice.aside.settings", "s"}, {"notice.settings.unkept", "s"}});
    size_t total = 0;
    for (const auto& [key, text] : strings.texts)
    {
        // Counts two bytes per entry on top of the key and the text.
        total += key.size() + text.size() + 2;
        auto format = formats.find(key);
        std::string conversions = Conversions(text);
        // printf treats d and i alike, so the table below needs to know only i.
        std::replace(conversions.begin(), conversions.end(), 'd', 'i');
        // The bonus levels' intros ("ho<n>.<level>.intro") take the count to find.
        const bool intro = key.size() > 10 && key.compare(0, 2, "ho") == 0 && key[3] == '.' &&
                           key.compare(key.size() - 6, 6, ".intro") == 0;
        // The order counts: "preview.title" must take an integer and then a string. A key that is
        // neither in the table nor an intro may hold no conversion at all. The length test in
        // intro comes first and keeps key[3] and the suffix offset within the key.
        EXPECT_EQ(conversions, format != formats.end() ? format->second : (intro ? "i" : ""))
            << key << ": " << text;
    }
    // The loop above sees only keys that exist, so a formatted key missing from the file has to be
    // found from this side.
    for (const auto& [key, conversions] : formats)
        EXPECT_TRUE(strings.texts.count(key)) << key;
    EXPECT_LT(total, 200u * 1024u) << "the text pool holds 256 KiB, keys added at run time included";
    // The keys the engine and the first screens ask for.
    for (const char* key :
         {"system.resolution", "system.resolution.title", "tip.clicktoclose", "tip.movetoclose",
          "general.sure", "settings.restart", "general.player", "game.paused", "gameover.complete",
          "shop.shop0", "shop.shop1", "shop.shop2", "button.start", "button.continue"})
        EXPECT_TRUE(strings.texts.count(key)) << key;
}

// A level card shows its board and writes the board's line under the title: a line names only
// creatures the board deals and none of the scenery that no board draws.
TEST(Strings, EachCardLineNamesOnlyWhatItsBoardDeals)
{
    const std::string xml = ArchiveText("localized/en/strings.xml");
    Strings strings;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &strings);
    XML_SetStartElementHandler(parser, OnElement);
    ASSERT_EQ(XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1), XML_STATUS_OK);
    XML_ParserFree(parser);

    // The words of a text, lower case, a plural "s" taken off.
    auto words = [](const std::string& text)
    {
        std::set<std::string> found;
        std::string word;
        // Runs one step past the end, where a space stands in and closes the last word.
        for (size_t i = 0; i <= text.size(); ++i)
        {
            const char c = i < text.size() ? text[i] : ' ';
            if (std::isalpha(static_cast<unsigned char>(c)))
            {
                word += char(std::tolower(static_cast<unsigned char>(c)));
                continue;
            }
            // The full word is kept as well: "crabs" gives "crab" and "crabs", while "octopus"
            // gives "octopu" and "octopus" and so still matches. Words of up to three letters are
            // not cut.
            if (word.size() > 3 && word.back() == 's')
                found.insert(word.substr(0, word.size() - 1));
            if (!word.empty())
                found.insert(word);
            word.clear();
        }
        return found;
    };
    // Words are matched whole, so "fish" in a line needs a token of the kind "fish"; dealing
    // blowfish does not cover it.
    const std::set<std::string> creatures = {"blowfish", "crab",     "orangefish", "octopus", "jellyfish",
                                             "turtle",   "starfish", "seahorse",   "fish"};
    const std::set<std::string> neverDrawn = {"grass", "seagrass", "timber", "driftwood", "plank"};
    int cards = 0;
    for (const auto& entry : fs::directory_iterator(SourceDir() / "data" / "boards"))
    {
        const std::string board = ReadText(entry.path());
        const size_t desc = board.find("@desc: ");
        const size_t tokens = board.find("@tokens: ");
        // A board without both marks is left out of the count.
        if (desc == std::string::npos || tokens == std::string::npos)
            continue;
        // 7 is the length of "@desc: "; the key runs from there to the end of the line.
        const std::string key = board.substr(desc + 7, board.find('\n', desc) - desc - 7);
        const auto line = strings.texts.find(key);
        // Must stop the test, because line is dereferenced below.
        ASSERT_NE(line, strings.texts.end()) << entry.path().filename() << ": " << key;
        ++cards;
        // The creature kinds the board deals ("red_crab" deals crabs).
        std::set<std::string> dealt;
        // The added comma closes the last token, so the loop handles it like the others. 9 is the
        // length of "@tokens: ".
        std::string list = board.substr(tokens + 9, board.find('\n', tokens) - tokens - 9) + ",";
        for (size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
        {
            const std::string token = list.substr(start, comma - start);
            // Takes what follows the first underscore. Without one, npos + 1 wraps to 0 and the
            // whole token is kept.
            dealt.insert(token.substr(token.find('_') + 1));
        }
        for (const std::string& word : words(line->second))
        {
            EXPECT_FALSE(creatures.count(word) && !dealt.count(word))
                << entry.path().filename() << " deals no " << word << ": " << line->second;
            EXPECT_FALSE(neverDrawn.count(word))
                << entry.path().filename() << " shows no " << word << ": " << line->second;
        }
    }
    // Fails when the folder or the marks change so that boards drop out of the loop unseen.
    EXPECT_GE(cards, 66);
}

// Property text as the engine reads it: "key = value [# comment]".
TEST(SystemConfig, EveryLineIsASettingOrACommentWithAPlainValue)
{
    const std::string text = ReadText(GameDir() / "system.cfg");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\0'), std::string::npos);
    std::map<std::string, std::string> settings;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        // In "key = a # b" eq is 4 and hash is 8. A comment without "=" has eq at npos, the
        // largest value, so hash < eq holds for it as well.
        size_t hash = line.find('#'), eq = line.find('=');
        if (line.find_first_not_of(" \t") == std::string::npos || (hash != std::string::npos && hash < eq))
            continue;
        ASSERT_NE(eq, std::string::npos) << line;
        auto trim = [](std::string s)
        {
            // An all-blank string is emptied here, and the next line then erases from npos + 1,
            // which is 0, and does no harm.
            s.erase(0, s.find_first_not_of(" \t"));
            s.erase(s.find_last_not_of(" \t") + 1);
            return s;
        };
        std::string key = trim(line.substr(0, eq));
        // For "key = a # b" this takes 8 - 4 - 1 = 3 characters from position 5, " a ", and trims
        // them to "a".
        std::string value =
            trim(line.substr(eq + 1, hash == std::string::npos ? std::string::npos : hash - eq - 1));
        EXPECT_LE(value.size(), 127u) << key;
        EXPECT_TRUE(settings.emplace(key, value).second) << key << " given twice";
    }
    // operator[] adds an empty value for a missing key, so a missing setting fails the comparison.
    EXPECT_EQ(settings["engine.render.system"], "renderopengl");
    EXPECT_EQ(settings["engine.audio.system"], "directsound");
    EXPECT_EQ(settings["engine.input.system"], "windows");
    // The archive is shipped, so it must not be switched off.
    EXPECT_FALSE(settings.count("game.disableresourcefile"));
}

// Shader definitions: blocks the reader accepts, with the base colour set and indices in range.
TEST(ShaderDefinitions, DefineTheRequiredShadersWithinTheMaterialRanges)
{
    const std::string text = ReadText(GameDir() / "shaders.def");
    std::istringstream in(text);
    // Holds the name of the open block and is empty between blocks. Nested blocks, lines outside a
    // block and a missing "end" are all told from it.
    std::string line, current;
    std::map<std::string, std::set<std::string>> shaders; // name -> "code", "color0"
    // Upper bounds that the index must stay below: a bool may use 0 to 29, a matrix 0 or 1.
    const std::map<std::string, int> limits = {{"bool", 30}, {"int", 4},        {"float", 4}, {"vector", 4},
                                               {"color", 4}, {"texturemap", 2}, {"matrix", 2}};
    while (std::getline(in, line))
    {
        std::vector<std::string> tokens;
        std::string token;
        // The added space closes the last token. Commas and carriage returns separate tokens too,
        // so neither ends up in a value.
        for (char c : line + " ")
        {
            if (c == ' ' || c == ',' || c == '\t' || c == '\r')
            {
                if (!token.empty())
                    tokens.push_back(token);
                token.clear();
            }
            else
                token += c;
        }
        if (tokens.empty() || tokens[0].rfind("//", 0) == 0)
            continue;
        EXPECT_LE(line.size(), 1023u);
        if (tokens[0] == "shaderdef")
        {
            EXPECT_TRUE(current.empty()) << "nested shaderdef " << tokens[1];
            ASSERT_GE(tokens.size(), 2u);
            current = tokens[1];
            EXPECT_FALSE(shaders.count(current)) << current << " defined twice";
            // Creates the entry with nothing seen yet, so a second definition is noticed even if
            // this block stays empty.
            shaders[current];
            continue;
        }
        ASSERT_FALSE(current.empty()) << "line outside a shaderdef block: " << line;
        if (tokens[0] == "end")
        {
            EXPECT_TRUE(shaders[current].count("code")) << current << " has no shadercode";
            EXPECT_TRUE(shaders[current].count("color0")) << current << " leaves colour 0 (opacity) unset";
            current.clear();
            continue;
        }
        if (tokens[0] == "shadercode")
        {
            ASSERT_GE(tokens.size(), 2u);
            EXPECT_TRUE(tokens[1] == "sprite_ffp" || tokens[1] == "standard_ffp") << tokens[1];
            shaders[current].insert("code");
            continue;
        }
        // A parameter line has its type, index and value at 0, 1 and 3; this guards the reads of
        // tokens[3] below. The token at 2 is not checked.
        ASSERT_GE(tokens.size(), 4u) << line;
        auto limit = limits.find(tokens[0]);
        ASSERT_NE(limit, limits.end()) << "unknown parameter type: " << line;
        // Throws on text that is no number, which gtest reports as a failure of this test.
        int index = std::stoi(tokens[1]);
        EXPECT_GE(index, 0) << line;
        EXPECT_LT(index, limit->second) << line;
        if (tokens[0] == "bool")
        {
            EXPECT_TRUE(tokens[3] == "true" || tokens[3] == "false") << line;
        }
        if (tokens[0] == "color")
        {
            // Exactly eight hex digits. Only index 0 counts towards the colour that "end" asks
            // for.
            EXPECT_EQ(tokens[3].size(), 8u) << line;
            EXPECT_EQ(tokens[3].find_first_not_of("0123456789abcdefABCDEF"), std::string::npos) << line;
            if (index == 0)
                shaders[current].insert("color0");
        }
    }
    EXPECT_TRUE(current.empty()) << "unterminated block " << current;
    for (const char* required : {"sprite", "font", "standard"})
        EXPECT_TRUE(shaders.count(required)) << required;
}

TEST(GameFolder, EveryNameIsLowerCaseAscii)
{
    // The casts are needed because islower and isdigit are undefined for negative char values. The
    // slash is allowed since whole relative paths are passed in.
    auto check = [](const std::string& name, const std::string& where)
    {
        for (char c : name)
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) ||
                        std::isdigit(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' ||
                        c == '/')
                << where << ": " << name;
    };
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(GameHome()))
    {
        // Relative to the game folder, so the folders above it may have any name. Subfolders are
        // checked and counted as well as files.
        check(fs::relative(entry.path(), GameHome()).string(), "game folder");
        ++files;
    }
    EXPECT_GT(files, 80);
    ZipReader zip(GameDir() / "resources.brn");
    ASSERT_TRUE(zip.Ok()) << zip.Error();
    for (const ZipEntry& entry : zip.Entries())
        check(entry.name, "archive");
}

} // namespace
