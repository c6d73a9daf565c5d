// The game's story screen: its files, sounds, music and tip, the question buttons, the story flags
// and the game's own story events.
#include "game/screens/ZGameStoryScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/app/ZGame.h"
#include "engine/audio/IAudio.h"
#include "engine/audio/ZSound.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZPropertyManager.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/import/ZStoryXMLImport.h"
#include "engine/render/ZFont.h"
#include "engine/render/ZRenderFont.h"
#include "engine/scene/ZFontText.h"
#include "engine/ui/ZScreenWidgets.h"
#include "engine/ui/ZSprite2D.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/common/IGameShell.h"
#include "game/common/ZCrew.h"
#include "game/decoration/ZBackground.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/hiddenobject/ZHiddenObjectGame.h"
#include "game/screens/ZScreenSettings.h"

namespace
{
constexpr const char* kFlagPrefix = "story.";
constexpr int32_t kTypeWriterRate = 200;
constexpr float kTypeWriterDelay = 0.2f;

ZPropertyInt* VisitCounter()
{
    return &g_zelkTipStoryScreen;
}
} // namespace

ZGameStoryScreen::ZGameStoryScreen()
{
    SetStoryFile(kStoryFile);
    SetLayoutFile(kLayoutFile);
}

ZGameStoryScreen::~ZGameStoryScreen()
{
    // Deleted while entered (the game ends on this screen): the buttons stop calling it.
    ZStoryScreen::OnLeave();
}

int ZGameStoryScreen::Build()
{
    const int result = ZStoryScreen::Build();
    if (!GetReader() || GetReader()->GetParagraphs().empty())
        std::fprintf(stderr, "Story: %s has no pages\n", kStoryFile);
    ZNode* root = GetRoot();
    if (ImportSceneFile(ZResourcePath(kOverlayFile), root) != 0)
    {
        std::fprintf(stderr, "Story: %s is missing or broken\n", kOverlayFile);
        ZFileNotices::GameFileDamaged(kOverlayFile);
    }
    SetAnswerButtons(FindWidget<ZButton2D>(root, "button_yes"), FindWidget<ZButton2D>(root, "button_no"));
    m_openSound = ZSound::Find("story_open");
    m_closeSound = ZSound::Find("story_close");
    m_pageSound = ZSound::Find("story_page");
    CheckStoryFlags();
    return result;
}

bool ZGameStoryScreen::HasPage(const char* name) const
{
    if (!name || !GetReader())
        return false;
    for (const SStoryParagraph* page : GetReader()->GetParagraphs())
        if (page->id == name)
            return true;
    return false;
}

int ZGameStoryScreen::CheckStoryFlags()
{
    ZPropertyManager* settings = ZPropertyManager::PeekInstance();
    if (!settings)
        return 0;
    int unknown = 0;
    const auto& all = settings->GetAll();
    const size_t prefix = std::strlen(kFlagPrefix);
    for (auto it = all.lower_bound(kFlagPrefix);
         it != all.end() && it->first.compare(0, prefix, kFlagPrefix) == 0; ++it)
    {
        const std::string page = it->first.substr(prefix);
        if (HasPage(page.c_str()))
            continue;
        ++unknown;
        std::fprintf(stderr, "Story: the flag %s names no page of the story; ignored\n", it->first.c_str());
    }
    return unknown;
}

void ZGameStoryScreen::MarkStoryShown(const std::string& name)
{
    // The campaign makes the flag of each story its script names; a page without one keeps none.
    ZPropertyManager* settings = ZPropertyManager::PeekInstance();
    if (ZPropertyBool* flag = settings ? settings->FindTyped<bool>(kFlagPrefix + name) : nullptr)
        if (!flag->GetValue())
            flag->SetValue(true);
}

void ZGameStoryScreen::OnEnter()
{
    ZStoryScreen::OnEnter();
    m_enterTime = FrameClockNow();
    m_endPending = false;
    if (ZBackground* background = ZBackground::PeekInstance())
        background->Show(true);
    if (m_openSound)
        m_openSound->Play();
    if (ZPropertyInt* visits = VisitCounter())
        visits->SetValue(visits->GetValue() + 1);
    if (!m_startPage.empty() && HasPage(m_startPage.c_str()))
    {
        MarkStoryShown(m_startPage);
        ShowPageByName(m_startPage.c_str());
    }
    else
    {
        // Nothing to tell: the screen goes at its first update, so the campaign goes on.
        std::fprintf(stderr, "Story: no page \"%s\" in %s; the story is passed\n", m_startPage.c_str(),
                     kStoryFile);
        m_endPending = true;
    }
}

void ZGameStoryScreen::Update(double dt)
{
    ZStoryScreen::Update(dt);
    if (m_fitPending && CanMeasure(GetTextNode()))
    {
        m_fitPending = false;
        if (SStoryParagraph* page = GetCurrentPage(); page && FitPage(page))
            GetTextNode()->SetText(page->text.c_str());
    }
    if (m_titleFitPending && GetTitleNode() && GetTitleNode()->GetFont() &&
        GetTitleNode()->GetFont()->HasQuads())
    {
        m_titleFitPending = false;
        if (SStoryParagraph* page = GetCurrentPage())
            FitTitle(page);
    }
    ZGame* game = ZGame::PeekInstance();
    if (!game || game->GetTopState() != this)
        return;
    if (m_endPending)
    {
        m_endPending = false;
        End();
        return;
    }
    ZPropertyInt* visits = VisitCounter();
    if (visits && visits->GetValue() == 2 && FrameClockNow() - m_enterTime > kTipDelay)
    {
        if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
            tips->OpenTimedToolTip("storyscreen", nullptr, 0, kTipSeconds);
        visits->SetValue(visits->GetValue() + 1);
    }
}

void ZGameStoryScreen::OnLeaving()
{
    if (m_closeSound)
        m_closeSound->Play();
}

void ZGameStoryScreen::OnLeave()
{
    ZStoryScreen::OnLeave();
    if (ZBackground* background = ZBackground::PeekInstance())
        background->Show(false);
    if (g_audio)
        g_audio->FadeOutMusic(1.0f);
}

void ZGameStoryScreen::OnStoryPageDone()
{
    ++m_pagesTurned;
    if (m_pageSound)
        m_pageSound->Play();
}

namespace
{
// The byte where the UTF-16 unit `unit` of the UTF-8 text begins (the text's size past its end).
size_t ByteOfUnit(const std::string& text, size_t unit)
{
    size_t units = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80)
            continue;
        if (units >= unit)
            return i;
        units += c >= 0xF0 ? 2 : 1;
    }
    return text.size();
}

// The text without its last character.
void DropLastCharacter(std::string& text)
{
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty())
        text.pop_back();
}

void TrimEnd(std::string& text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
}

// The first character of each line the node draws the text in.
std::vector<int> LinesOf(const ZFontText& box, const std::string& text)
{
    std::u16string wide;
    if (!Utf8ToUtf16(text.c_str(), wide, ZFontText::kWideCapacity))
        return {};
    return ZRenderFont::LineStarts(box, wide);
}

// Lines as a box of kLineCharacters characters wraps them, a little short of the font's width.
std::string FitByCharacters(const std::string& text, int maxLines, bool* cut)
{
    const size_t perLine = ZGameStoryScreen::kLineCharacters;
    size_t end = text.size();
    int lines = 1;
    size_t column = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80)
            continue;
        if (c == '\n')
        {
            ++lines;
            column = 0;
        }
        else if (++column > perLine)
        {
            ++lines;
            column = 1;
        }
        if (lines > maxLines)
        {
            end = i;
            break;
        }
    }
    *cut = end < text.size();
    if (end >= text.size())
        return text;
    // At the last word break when one is near.
    const size_t space = text.find_last_of(" \n", end);
    if (space != std::string::npos && space > 0 && end - space < perLine)
        end = space;
    std::string kept = text.substr(0, end);
    TrimEnd(kept);
    return kept + ZGameStoryScreen::kCutMark;
}
} // namespace

bool ZGameStoryScreen::CanMeasure(const ZFontText* box)
{
    const ZFont* font = box ? box->GetFont() : nullptr;
    return font && font->HasQuads() && box->GetFixedBox().x > 0.0f;
}

int ZGameStoryScreen::BoxLines(const ZFontText* box)
{
    const ZFont* font = box ? box->GetFont() : nullptr;
    if (!font)
        return kMaxPageLines;
    const float lineHeight = box->GetLineHeight() != ZFontText::kFontLineHeight
                                 ? box->GetLineHeight()
                                 : float(font->GetLineHeight());
    const float height = box->GetFixedBox().y;
    if (!(height > 0.0f) || !(lineHeight > 0.0f))
        return kMaxPageLines;
    return std::max(1, int(std::floor(height / lineHeight)));
}

std::string ZGameStoryScreen::FitPageText(const ZFontText* box, const std::string& text, bool* cut)
{
    bool dummy = false;
    if (!cut)
        cut = &dummy;
    const int maxLines = BoxLines(box);
    if (!CanMeasure(box))
        return FitByCharacters(text, maxLines, cut);

    // No more than the text node can take at all, with room for the mark.
    const size_t room = ZFontText::kWideCapacity - 1 - std::strlen(kCutMark);
    const std::string head = text.substr(0, ByteOfUnit(text, room));
    const std::vector<int> starts = LinesOf(*box, head);
    *cut = head.size() < text.size() || int(starts.size()) > maxLines;
    if (!*cut)
        return text;
    // Up to where the first line past the box begins, after the last word of the box's last line
    // when that line has a word break (a word wider than the box was broken at its edge).
    const size_t shown = std::min(starts.size(), size_t(maxLines));
    const size_t lastLine = shown > 0 ? ByteOfUnit(head, size_t(starts[shown - 1])) : 0;
    std::string kept =
        head.substr(0, starts.size() > shown ? ByteOfUnit(head, size_t(starts[shown])) : head.size());
    for (;;)
    {
        TrimEnd(kept);
        const std::string fitted = kept + kCutMark;
        if (kept.empty() || int(LinesOf(*box, fitted).size()) <= maxLines)
            return fitted;
        // The mark does not fit after it: one word less, or one character of a word as wide as the line.
        const size_t blank = kept.find_last_of(" \n");
        if (blank != std::string::npos && blank >= lastLine)
            kept.resize(blank);
        else
            DropLastCharacter(kept);
    }
}

std::string ZGameStoryScreen::FitTitleText(ZFontText* title, const std::string& text, float* scale)
{
    *scale = 1.0f;
    const ZFont* font = title ? title->GetFont() : nullptr;
    if (!font || !font->HasQuads())
        return text;
    // The letters' advances make the measured width; the first and last glyphs reach a little
    // past them.
    constexpr float kOverhang = 8.0f;
    const float fit = kTitleWidth - kOverhang;
    auto widthOf = [title](const std::string& candidate)
    {
        title->SetText(candidate.c_str());
        title->Layout();
        return title->GetBoxSize().x;
    };
    // No more than the text node can take at all, with room for the mark.
    const size_t room = ZFontText::kWideCapacity - 1 - std::strlen(kCutMark);
    std::string kept = text.substr(0, ByteOfUnit(text, room));
    const float width = widthOf(kept);
    if (kept.size() == text.size())
    {
        if (width <= fit)
            return text;
        if (width * kMinTitleScale <= fit)
        {
            *scale = fit / width;
            return text;
        }
    }
    *scale = kMinTitleScale;
    const float widest = fit / kMinTitleScale;
    for (;;)
    {
        // One word less, or one character of a word too wide by itself.
        const size_t blank = kept.find_last_of(' ');
        if (blank != std::string::npos && blank > 0)
            kept.resize(blank);
        else
            DropLastCharacter(kept);
        TrimEnd(kept);
        const std::string fitted = kept + kCutMark;
        if (kept.empty() || widthOf(fitted) <= widest)
            return fitted;
    }
}

void ZGameStoryScreen::FitTitle(SStoryParagraph* page)
{
    ZFontText* title = GetTitleNode();
    if (!title || !page)
        return;
    float scale = 1.0f;
    const std::string fitted = FitTitleText(title, page->title, &scale);
    if (fitted != page->title)
    {
        std::fprintf(stderr, "Story: the title of page \"%s\" is wider than its page; it is cut there\n",
                     page->id.c_str());
        page->title = fitted;
    }
    title->SetText(fitted.c_str());
    // The glyphs are drawn at the node's scale; the text's own scale keeps them centred.
    title->SetTextScale({scale, scale});
    title->SetScale({scale, scale, scale});
}

bool ZGameStoryScreen::FitPage(SStoryParagraph* page)
{
    // A page too long for its box would run over the page buttons and out of the book, or show
    // nothing at all (the text node gives up on a text longer than it can take); it is cut once,
    // where the box ends, and the log says so.
    bool cut = false;
    std::string fitted = FitPageText(GetTextNode(), page->text, &cut);
    if (!cut)
        return false;
    std::fprintf(stderr,
                 "Story: page \"%s\" holds %zu bytes of text, more than its box shows (%d lines); it is cut "
                 "there\n",
                 page->id.c_str(), page->text.size(), BoxLines(GetTextNode()));
    page->text = std::move(fitted);
    return true;
}

bool ZGameStoryScreen::ShowPage(SStoryParagraph* page)
{
    if (!page)
        return false;
    // A font whose page is still loading draws nothing yet: the page is fitted once it can be
    // measured (Update).
    const ZFontText* box = GetTextNode();
    m_fitPending = box && box->GetFont() && !CanMeasure(box);
    if (!m_fitPending)
        FitPage(page);
    if (ZCharModifierTypeWriter* writer = GetTypeWriter())
    {
        // Translators check whole texts at once.
        const bool atOnce = g_zelkLanguageTesting.GetValue();
        writer->rate = atOnce ? 1000000 : kTypeWriterRate;
        writer->delay = atOnce ? 0.0f : kTypeWriterDelay;
    }
    // The base builds the page, shows next, previous and skip or the answer buttons, and runs
    // the page's events, which come back through OnStoryEvent.
    const bool shown = ZStoryScreen::ShowPage(page);
    // The title waits for its font like the text, then takes its place on the page.
    const ZFontText* title = GetTitleNode();
    m_titleFitPending = title && title->GetFont() && !title->GetFont()->HasQuads();
    if (!m_titleFitPending)
        FitTitle(page);
    // Every picture fills the book's frame, whatever size its file has.
    if (ZSprite2D* picture = GetPicture())
    {
        picture->SetSizeModelActual(false);
        picture->SetSize(kPictureWidth, kPictureHeight);
    }
    return shown;
}

bool ZGameStoryScreen::ParseBooleanText(const char* text)
{
    if (!text)
        return false;
    return text[0] == '1' || std::strcmp(text, "true") == 0;
}

void ZGameStoryScreen::OnStoryEvent(const ZEvent& event)
{
    if (event.id.Value() == m_characterId.Value())
    {
        const int index = ParseCrewName(event.args.Find("name"));
        if (index < 0)
        {
            std::fprintf(stderr, "Story: \"character\" names no crew member; ignored\n");
            return;
        }
        if (ZCharacterScreen* crew = ZCharacterScreen::PeekInstance())
            crew->ShowCharacter(index, ParseBooleanText(event.args.Find("value")), true);
        return;
    }
    if (event.id.Value() == m_bonusLevelId.Value())
    {
        // Story data picks one of the three games; any other number is refused.
        const char* text = event.args.Find("level");
        char* end = nullptr;
        const long level = text ? std::strtol(text, &end, 10) : -1;
        if (text && end != text && *end == '\0' && level >= 0 && level < kBonusGames)
            m_bonusGame = int(level);
        else
            std::fprintf(stderr, "Story: \"bonuslevel\" level \"%s\" is not 0 to 2; ignored\n",
                         text ? text : "");
        return;
    }
    ZStoryScreen::OnStoryEvent(event);
}

ZHiddenObjectGame* ZGameStoryScreen::GetBonusGame() const
{
    if (m_bonusGame < 0)
        return nullptr;
    char name[24];
    std::snprintf(name, sizeof name, "hidden%i", m_bonusGame + 1);
    return ZHiddenObjectGame::Peek(name);
}
