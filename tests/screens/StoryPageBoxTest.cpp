// The story screen on a real display with the game's layout and fonts: pages a translation or a
// modder could write (wide letters, words longer than a line, text without spaces, two-byte
// letters, pages just under and just over what the book holds) and every page of the game's own
// story keep every glyph drawn inside the page's text box, above the page buttons (and the answer
// buttons of a question), in the glyphs the text drawing placed and in the frame's pixels. A page
// too long for the box is cut after the last word that fits, with a mark, and the log says so once.
// A page's title (a translation's may be long) stays on the right page above the text box: drawn
// smaller when it is wider than the page, cut with the mark when even that cannot hold it.
// When QV_STORY_BOX_SHOTS names a folder, each hostile page's frame is written there as a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/app/ZFader.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "engine/import/ZStoryXMLImport.h"
#include "engine/render/ZFont.h"
#include "engine/render/ZRenderFont.h"
#include "engine/resource/ZResourceManager.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZSprite.h"
#include "engine/ui/ZButton2D.h"
#include "game/dive/model/ZArtifact.h"
#include "game/screens/ZGameStoryScreen.h"
#include "game/screens/ZScreenSettings.h"
#include "support/LookDisplay.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/TestFiles.h"

namespace
{
struct SRect
{
    float left = 1.0e9f;
    float right = -1.0e9f;
    float bottom = 1.0e9f;
    float top = -1.0e9f;
    bool any = false;

    void Add(float l, float r, float b, float t)
    {
        left = std::min(left, l);
        right = std::max(right, r);
        bottom = std::min(bottom, b);
        top = std::max(top, t);
        any = true;
    }
};

V3 WorldPosition(ZNode* node)
{
    V3 p{};
    if (auto* geom = ZEntityCast<ZGeom>(node))
        geom->LocalToWorld(p);
    return p;
}

// What a button covers on screen: its picture's size around its centre.
SRect ButtonRect(ZButton2D* button)
{
    SRect rect;
    auto* idle = button ? ZEntityCast<ZSprite>(button->FindNode("idle")) : nullptr;
    if (!idle)
        return rect;
    const V3 at = WorldPosition(button);
    const V2 size = idle->GetSize();
    rect.Add(at.x - size.x * 0.5f, at.x + size.x * 0.5f, at.y - size.y * 0.5f, at.y + size.y * 0.5f);
    return rect;
}

// The glyphs of a text node as the text drawing placed them for the last frame, in screen units (at
// the node's scale); `lines` gets the number of lines of the font's line height, from the node's
// top, that they reach down to (a glyph's centre lies within its line: none hangs a whole line
// below its top).
SRect DrawnGlyphs(ZFontText* node, int* lines)
{
    SRect rect;
    int deepest = -1;
    const ZRenderFont::SGlyphSlot* slots = ZRenderFont::GetSlots(*node);
    _M44 world;
    node->GetWorldMatrix(world);
    const float top = WorldPosition(node).y;
    const float lineHeight = node->GetFont() ? float(node->GetFont()->GetLineHeight()) : 1.0f;
    const int length = std::min(int(node->GetWideText().size()), node->GetGlyphCapacity());
    for (int i = 0; slots && i < length; ++i)
    {
        const ZRenderFont::SGlyphSlot& slot = slots[i];
        if (slot.quadId == ZRenderFont::kEndOfText)
            break;
        if (slot.quadId == ZRenderFont::kNoGlyph || slot.width <= 0.0f || slot.height <= 0.0f)
            continue;
        V3 low{slot.x - slot.width * 0.5f, slot.y - slot.height * 0.5f, 0.0f};
        V3 high{slot.x + slot.width * 0.5f, slot.y + slot.height * 0.5f, 0.0f};
        world.TransformVector(low, 1.0f);
        world.TransformVector(high, 1.0f);
        rect.Add(low.x, high.x, low.y, high.y);
        const float centre = (low.y + high.y) * 0.5f;
        deepest = std::max(deepest, int(std::floor((top - centre) / lineHeight)));
    }
    if (lines)
        *lines = deepest + 1;
    return rect;
}

class StoryPageBox : public qvtest::LookDisplay
{
protected:
    void TearDown() override
    {
        if (!IsOpen())
            return;
        ZGameStoryScreen::DestroyInstance();
        CloseGame();
        // The game's artifacts were registered with names in this engine's string table.
        ZArtifactRegistry::DestroyInstance();
        ZFader::DestroyInstance();
        CloseDisplay();
    }

    // The display with the game's data; the story read from `storyFolder` when given, as a
    // translation's story is.
    bool Open(std::string& why, const char* storyFolder)
    {
        if (!OpenDisplay(why))
            return false;
        if (storyFolder)
            ZFileSystem::GetInstance()->GetMountTable()->SetMount("localized", storyFolder);
        ZResourceManager::GetInstance()->LoadAllResources();
        story = ZGameStoryScreen::GetInstance();
        story->SetStartPage(firstPage.c_str());
        ZGame::GotoState(story);
        Settle(5);
        return true;
    }

    // Shows the page as the chart shows a place's page, draws the frame, and checks what was drawn:
    // the glyphs placed and the pixels the text changed lie in the text box, above the page's
    // buttons. Returns the log of showing it.
    std::string ShowAndCheck(const std::string& id)
    {
        testing::internal::CaptureStderr();
        story->ShowPageByName(id.c_str());
        Settle(3);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(story->GetCurrentPage() ? story->GetCurrentPage()->id : "", id);
        CheckDrawn();
        return log;
    }

    // Draws the frame and checks the glyphs placed and the pixels the text and the title changed.
    void CheckDrawn()
    {
        CheckTitleDrawn();
        const SPicture with = Picture();
        ZFontText* text = story->GetTextNode();
        ASSERT_NE(text, nullptr);
        text->SetHidden(true);
        const SPicture without = Picture();
        text->SetHidden(false);

        // The page's text box: the node's corner and box, as the layout gives them.
        const V3 corner = WorldPosition(text);
        const V2 box = text->GetFixedBox();
        int lines = 0;
        const SRect glyphs = DrawnGlyphs(text, &lines);
        EXPECT_TRUE(glyphs.any) << "nothing drawn";
        EXPECT_GE(glyphs.left, corner.x);
        EXPECT_LE(glyphs.right, corner.x + box.x) << "past the page's right edge";
        EXPECT_LE(glyphs.top, corner.y);
        EXPECT_GE(glyphs.bottom, corner.y - box.y) << "below the page's text box";
        EXPECT_LE(lines, ZGameStoryScreen::BoxLines(text));
        drawnLines = lines;
        for (ZButton2D* button : {story->GetNextButton(), story->GetSkipButton(), story->GetPrevButton(),
                                  story->GetYesButton(), story->GetNoButton()})
        {
            if (!button || button->IsHidden())
                continue;
            const SRect covers = ButtonRect(button);
            EXPECT_TRUE(covers.any) << button->GetName();
            EXPECT_GT(glyphs.bottom, covers.top) << "over " << button->GetName();
        }

        // Every pixel the text changes lies in the box (a pixel's slack for the edges).
        EXPECT_FALSE(with.argb.empty());
        EXPECT_EQ(with.argb.size(), without.argb.size());
        int changed = 0, outside = 0;
        for (size_t i = 0; i < std::min(with.argb.size(), without.argb.size()); ++i)
        {
            if (with.argb[i] == without.argb[i])
                continue;
            ++changed;
            const float x = float(i % with.width) + 0.5f - float(with.width) * 0.5f;
            const float y = float(with.height) * 0.5f - (float(i / with.width) + 0.5f);
            if (x < corner.x - 1.0f || x > corner.x + box.x + 1.0f || y > corner.y + 1.0f ||
                y < corner.y - box.y - 1.0f)
                ++outside;
        }
        EXPECT_GT(changed, 0) << "the text shows in the frame";
        EXPECT_EQ(outside, 0) << "pixels of the text outside its box";
    }

    // The title's glyphs and the pixels it changes lie on the right page above the text box: in the
    // title's room, between the text box's top and the book's top edge.
    void CheckTitleDrawn()
    {
        const SPicture with = Picture();
        ZFontText* title = story->GetTitleNode();
        ZFontText* text = story->GetTextNode();
        ASSERT_TRUE(title && text);
        if (title->GetText().empty())
            return;
        title->SetHidden(true);
        const SPicture without = Picture();
        title->SetHidden(false);
        const V3 corner = WorldPosition(text);
        ZNode* book = story->GetRoot()->FindNode("book");
        ASSERT_NE(book, nullptr);
        // The title's room: centred where the layout puts the title, right of the spine, within
        // the text box's right edge.
        const float centre = WorldPosition(title).x;
        const float left = centre - ZGameStoryScreen::kTitleWidth * 0.5f;
        const float right = centre + ZGameStoryScreen::kTitleWidth * 0.5f;
        EXPECT_GT(left, WorldPosition(book).x) << "the title's room crosses the spine";
        EXPECT_LE(right, corner.x + text->GetFixedBox().x);
        const float bookTop = WorldPosition(book).y + ZEntityCast<ZSprite>(book)->GetSize().y * 0.5f;
        const SRect glyphs = DrawnGlyphs(title, nullptr);
        EXPECT_TRUE(glyphs.any) << "no title drawn";
        EXPECT_GE(glyphs.left, left) << "the title runs over the spine";
        EXPECT_LE(glyphs.right, right) << "the title runs off the page";
        EXPECT_GE(glyphs.bottom, corner.y) << "the title runs into the text";
        EXPECT_LE(glyphs.top, bookTop);
        int changed = 0, outside = 0;
        for (size_t i = 0; i < std::min(with.argb.size(), without.argb.size()); ++i)
        {
            if (with.argb[i] == without.argb[i])
                continue;
            ++changed;
            const float x = float(i % with.width) + 0.5f - float(with.width) * 0.5f;
            const float y = float(with.height) * 0.5f - (float(i / with.width) + 0.5f);
            if (x < left - 1.0f || x > right + 1.0f || y < corner.y - 1.0f || y > bookTop + 1.0f)
                ++outside;
        }
        EXPECT_GT(changed, 0) << "the title shows in the frame";
        EXPECT_EQ(outside, 0) << "pixels of the title off its place on the page";
    }

    std::string firstPage = "intro";
    ZGameStoryScreen* story = nullptr;
    int drawnLines = 0;
};

std::string Repeat(const std::string& piece, int times, const std::string& between = "")
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += (i ? between : "") + piece;
    return text;
}

struct SPage
{
    const char* id;
    std::string text; // "|" breaks a line, as in the story file
    bool cut;         // the book shows less than the whole text
    bool question = false;
    std::string title = "Page";
    bool titleCut = false; // the book shows less than the whole title
};
} // namespace

TEST_F(StoryPageBox, HostilePagesStayInsideTheirBoxAndALongOneIsCutOnceWithAMark)
{
    const std::string sentence = "The sea is calm tonight.";
    // The page the screen opens at, shown before the story font's page has loaded.
    const SPage opening{"opening", Repeat("MWMWMWM", 40, " "), true};
    const SPage pages[] = {
        // 320 characters of the widest letters in words.
        {"wide", Repeat("WMWMWMW", 40, " "), true},
        {"wide_question", Repeat("WMWMWMW", 40, " "), true, true},
        // Words of 31 letters, wider than the page.
        {"long_words", Repeat(std::string(31, 'm'), 10, " "), true},
        // No space at all, as a script written without spaces.
        {"no_spaces", std::string(320, 'w'), true},
        // 320 letters of two bytes each.
        {"two_byte", Repeat(Repeat("\xC3\x86", 8), 40, " "), true},
        // The book's ten lines exactly, and one line more.
        {"ten_lines", Repeat(sentence, 10, "|"), false},
        {"eleven_lines", Repeat(sentence, 11, "|"), true},
        // 323 characters of narrow letters fill a few lines only.
        {"narrow", Repeat("iii", 81, " "), false},
        // Titles of a translation, wider than the page at the title's own size: drawn smaller, whole.
        {"harbour_title", sentence, false, false, "The Harbour Master's Last Letter"},
        {"hafen_title", sentence, false, false, "Der Brief des Hafenmeisters"},
        {"wide_title", sentence, false, false, Repeat("WMW", 5, " ")},
        // Too long to be read on one line at all: cut after the last word that fits, with the mark.
        {"endless_title", sentence, false, false, Repeat("Harbour Master", 12, " "), true},
        {"wide_letters_title", sentence, false, false, Repeat("WMW", 10, " "), true},
        {"title_without_spaces", sentence, false, false, std::string(120, 'W'), true},
    };
    qvtest::TempDir dir;
    std::string xml = "<story>";
    auto add = [&xml](const SPage& page)
    {
        xml += std::string("<paragraph id=\"") + page.id + "\" title=\"" + page.title + "\"" +
               (page.question ? " question=\"true\" next=\"narrow\" next_if_no=\"narrow\""
                              : " next=\"narrow\"") +
               " text=\"" + page.text + "\"/>";
    };
    add(opening);
    for (const SPage& page : pages)
        add(page);
    ASSERT_TRUE(qvtest::WriteWholeFile(dir / "story.xml", xml + "</story>"));
    firstPage = opening.id;
    // Whole texts at once, as translators check them.
    ScopedSetting atOnce(g_zelkLanguageTesting, true);
    std::string why;
    testing::internal::CaptureStderr();
    const bool open = Open(why, dir.Path().c_str());
    const std::string openLog = testing::internal::GetCapturedStderr();
    if (!open)
    {
        if (!why.empty())
            GTEST_SKIP() << why;
        return;
    }
    {
        SCOPED_TRACE(opening.id);
        ASSERT_NE(story->GetCurrentPage(), nullptr);
        EXPECT_EQ(story->GetCurrentPage()->id, opening.id);
        EXPECT_TRUE(story->GetTextNode()->GetText().ends_with(ZGameStoryScreen::kCutMark));
        EXPECT_NE(openLog.find("Story: page \"opening\" holds"), std::string::npos) << openLog;
        CheckDrawn();
        EXPECT_EQ(drawnLines, 10);
    }
    ASSERT_NE(story->GetTextNode(), nullptr);
    const ZFont* font = story->GetTextNode()->GetFont();
    ASSERT_NE(font, nullptr) << "the story font";
    ASSERT_TRUE(font->HasQuads());
    ASSERT_EQ(ZGameStoryScreen::BoxLines(story->GetTextNode()), 10) << "240 pixels of 22-pixel lines";
    for (const SPage& page : pages)
    {
        SCOPED_TRACE(page.id);
        std::string whole = page.text;
        std::replace(whole.begin(), whole.end(), '|', '\n');
        const std::string log = ShowAndCheck(page.id);
        if (const char* folder = std::getenv("QV_STORY_BOX_SHOTS"))
            Shot((std::string(folder) + "/" + page.id + ".png").c_str());
        const std::string shown = story->GetTextNode()->GetText();
        const std::string line = std::string("Story: page \"") + page.id + "\" holds";
        EXPECT_EQ(story->GetCurrentPage()->question, page.question);
        const std::string title = story->GetTitleNode()->GetText();
        if (page.titleCut)
        {
            ASSERT_TRUE(title.ends_with(ZGameStoryScreen::kCutMark)) << title;
            const std::string kept = title.substr(0, title.size() - std::strlen(ZGameStoryScreen::kCutMark));
            EXPECT_TRUE(page.title.starts_with(kept)) << title;
            EXPECT_GT(kept.size(), 12u) << "cut far too early: " << title;
        }
        else
        {
            EXPECT_EQ(title, page.title);
        }
        if (!page.cut)
        {
            EXPECT_EQ(shown, whole);
            EXPECT_EQ(log.find(line), std::string::npos) << log;
            continue;
        }
        ASSERT_TRUE(shown.ends_with(ZGameStoryScreen::kCutMark)) << shown;
        const std::string kept = shown.substr(0, shown.size() - std::strlen(ZGameStoryScreen::kCutMark));
        EXPECT_TRUE(whole.starts_with(kept)) << shown;
        EXPECT_GT(kept.size(), whole.size() / 4) << "cut far too early: " << shown;
        // The box's last line is used: the cut is where the box ends, not before.
        EXPECT_EQ(drawnLines, 10) << shown;
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_NE(log.find("it is cut there"), std::string::npos) << log;
        // Once: shown again, the page says nothing more.
        const std::string again = ShowAndCheck(page.id);
        EXPECT_EQ(again.find(line), std::string::npos) << again;
        EXPECT_EQ(story->GetTextNode()->GetText(), shown);
    }
}

// Every page of the game's own story shows whole, inside its box.
TEST_F(StoryPageBox, EveryPageOfTheGamesStoryShowsWholeInsideItsBox)
{
    std::string why;
    if (!Open(why, nullptr))
    {
        if (!why.empty())
            GTEST_SKIP() << why;
        return;
    }
    ASSERT_NE(story->GetReader(), nullptr);
    std::vector<std::string> ids;
    for (const SStoryParagraph* page : story->GetReader()->GetParagraphs())
        ids.push_back(page->id);
    ASSERT_GT(ids.size(), 20u);
    ScopedSetting atOnce(g_zelkLanguageTesting, true);
    for (const std::string& id : ids)
    {
        SCOPED_TRACE(id);
        const std::string log = ShowAndCheck(id);
        EXPECT_EQ(log.find("it is cut there"), std::string::npos) << log;
        EXPECT_FALSE(story->GetTextNode()->GetText().ends_with(ZGameStoryScreen::kCutMark));
    }
}
