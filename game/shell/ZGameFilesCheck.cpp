// The check that the damaged-files notice can be drawn from the game's files, and the system's
// message box that says the game's files are damaged when it cannot.
#include "game/shell/ZGameFilesCheck.h"

#include <expat.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/fs/ZFileSystem.h"
#include "engine/platform/ZMessageBox.h"
#include "engine/resource/ZStringTable.h"
#include "engine/resource/ZXMLGuard.h"

namespace
{
// Layouts and declarations are small text files; pictures and fonts are read whole up to the
// largest a picture may be.
constexpr int64_t kMaxTextBytes = 16ll << 20;
constexpr int64_t kMaxPictureBytes = 96ll << 20;
// How deep declaration files may merge one another.
constexpr int kMaxMergeDepth = 4;
// The words when the string table lacks them (the table may be the file that is missing).
constexpr const char* kEnglishNotice = "The game's files are damaged. Please install the game again.";

// One element of an XML file: its name and attributes.
struct SElement
{
    std::string name;
    std::map<std::string, std::string> attributes;
};

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* elements = static_cast<std::vector<SElement>*>(data);
    SElement element;
    element.name = name;
    for (int i = 0; attributes[i] && attributes[i + 1]; i += 2)
        element.attributes[attributes[i]] = attributes[i + 1];
    elements->push_back(std::move(element));
}

// Every element of the file, in order; false when it cannot be read or is no well-formed XML.
bool ReadElements(ZFileSystem& files, const char* path, std::vector<SElement>& elements)
{
    std::string text;
    if (files.ReadWholeFile(path, kMaxTextBytes, text) != 0)
        return false;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return false;
    XML_SetUserData(parser, &elements);
    XML_SetStartElementHandler(parser, &OnStart);
    ZXMLGuard guard(parser);
    const bool parsed = guard.Parse(text.data(), int(text.size()), true) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

bool Readable(ZFileSystem& files, const std::string& path)
{
    std::string bytes;
    return files.ReadWholeFile(path.c_str(), kMaxPictureBytes, bytes) == 0;
}

struct SFont
{
    std::string path;
    std::string texture;
};

// The fonts `path` and the files it merges declare, by name; the first file that cannot be read or
// parsed goes to `broken`.
void CollectFonts(ZFileSystem& files, const std::string& path, int depth, std::set<std::string>& seen,
                  std::map<std::string, SFont>& fonts, std::string& broken)
{
    if (!broken.empty() || depth > kMaxMergeDepth || !seen.insert(path).second)
        return;
    std::vector<SElement> elements;
    if (!ReadElements(files, path.c_str(), elements))
    {
        broken = path;
        return;
    }
    for (const SElement& element : elements)
    {
        const auto at = [&](const char* key)
        {
            const auto found = element.attributes.find(key);
            return found == element.attributes.end() ? std::string() : found->second;
        };
        if (element.name == "merge" && !at("path").empty())
            CollectFonts(files, at("path"), depth + 1, seen, fonts, broken);
        else if (element.name == "font" && !at("name").empty())
            fonts[at("name")] = SFont{at("path"), at("texture")};
    }
}
} // namespace

std::string ZGameFilesCheck::FirstMissingForNotice(bool textExpected)
{
    ZFileSystem* files = ZFileSystem::GetInstance();
    if (!files)
        return kNoticeLayout;
    std::vector<SElement> layout;
    if (!ReadElements(*files, kNoticeLayout, layout))
        return kNoticeLayout;
    std::vector<std::string> pictures;
    std::set<std::string> fontNames;
    for (const SElement& element : layout)
    {
        if (const auto path = element.attributes.find("path"); path != element.attributes.end())
            pictures.push_back(path->second);
        if (const auto font = element.attributes.find("font"); font != element.attributes.end())
            fontNames.insert(font->second);
    }
    for (const std::string& picture : pictures)
        if (!Readable(*files, picture))
            return picture;
    std::map<std::string, SFont> fonts;
    std::set<std::string> seen;
    std::string broken;
    CollectFonts(*files, kResourcesFile, 0, seen, fonts, broken);
    if (!broken.empty())
        return broken;
    for (const std::string& name : fontNames)
    {
        const auto font = fonts.find(name);
        if (font == fonts.end())
            return "the font \"" + name + "\"";
        for (const std::string* file : {&font->second.path, &font->second.texture})
            if (!file->empty() && !Readable(*files, *file))
                return *file;
    }
    ZStringTable* strings = ZStringTable::PeekInstance();
    if (textExpected && (!strings || !strings->Find(kNoticeText)))
        return std::string("the text \"") + kNoticeText + "\"";
    return std::string();
}

void ZGameFilesCheck::TellBySystem(const char* title)
{
    ZStringTable* strings = ZStringTable::PeekInstance();
    const char* text = strings ? strings->Find(kNoticeText) : nullptr;
    plat::ShowMessageBox(plat::MessageBoxKind::Quit, title && *title ? title : "Damaged files",
                         text ? text : kEnglishNotice);
}
