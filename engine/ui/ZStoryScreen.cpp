/*
 * Leads the player through linked story pages, filling one set of widgets with the title, typed
 * text and picture of the current page. Build has to come first, since it creates the reader that
 * owns the story and finds the widgets. OnClicked then turns a button into Forward, Back, Skip or
 * End, and the first three go through ShowPage, which fills the widgets and runs the page's
 * events. m_path remembers the pages that led here, so that a link back into them ends the story
 * instead of circling.
 */
#include "engine/ui/ZStoryScreen.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "engine/app/ZGame.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/import/ZStoryXMLImport.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/scene/ZFontText.h"
#include "engine/ui/ZSprite2D.h"

namespace
{
enum EPageEvents
{
    kOnShow,
    kOnExit,
    kOnYes,
    kOnNo,
};

// Null is accepted because a layout may lack some of the widgets.
void Show(ZNode* node, bool shown)
{
    if (node)
        node->SetHidden(!shown);
}
} // namespace

ZStoryScreen::ZStoryScreen() : m_hideUntil("hide_until")
{
    GetRoot()->SetName("storyscreen");
}

ZStoryScreen::~ZStoryScreen() = default;

int ZStoryScreen::Build()
{
    m_reader = std::make_unique<ZStoryXMLImport>();
    ZResourcePath story(m_storyFile.c_str());
    // Without a story the layout is not loaded, and the widget pointers are left as they were.
    if (m_reader->ImportPath(&story) != 0)
        return 0;
    ImportSceneFile(ZResourcePath(m_layoutFile.c_str()), GetRoot());
    ZNode* root = GetRoot();
    m_text = FindWidget<ZFontText>(root, "text");
    m_title = FindWidget<ZFontText>(root, "title");
    m_widgets.Clear();
    m_next = m_widgets.FindButton(root, "button_next");
    m_prev = m_widgets.FindButton(root, "button_prev");
    m_skip = m_widgets.FindButton(root, "button_skip");
    // The answer buttons are handed over after Build, so pointers from an earlier layout are
    // dropped here.
    m_yes = m_no = nullptr;
    // The node is a marker: it stays hidden, and ShowPicture takes its position for the picture.
    m_picturePosition = root->FindNode("position_picture");
    Show(m_picturePosition, false);
    if (m_text)
    {
        m_typeWriter = new ZCharModifierTypeWriter();
        m_typeWriter->rate = 200;
        m_typeWriter->delay = 0.2f;
        m_text->SetModifier(m_typeWriter);
    }
    return 0;
}

void ZStoryScreen::SetAnswerButtons(ZButton2D* yes, ZButton2D* no)
{
    // The old pair leaves the widget list before the members are overwritten, while it can still
    // be named.
    m_widgets.Remove(m_yes);
    m_widgets.Remove(m_no);
    m_yes = yes;
    m_no = no;
    m_widgets.Add(yes);
    m_widgets.Add(no);
}

void ZStoryScreen::OnEnter()
{
    m_widgets.OnEnter();
    GetRoot()->SetHidden(false);
    // The page may have been filled in before the screen was entered; its text is typed from the
    // moment of entry.
    RestartTypeWriter();
}

void ZStoryScreen::OnLeave()
{
    m_widgets.OnLeave();
}

void ZStoryScreen::RestartTypeWriter()
{
    if (m_typeWriter)
        m_typeWriter->Start(float(FrameClockNow()));
}

// The first page with the id is shown. m_path is not touched; OnPath brings it into line when the
// page is left by a forward click.
void ZStoryScreen::ShowPageByName(const char* name)
{
    if (!m_reader || !name)
        return;
    for (SStoryParagraph* page : m_reader->GetParagraphs())
        if (page->id == name)
        {
            ShowPage(page);
            return;
        }
}

bool ZStoryScreen::ShowPage(SStoryParagraph* page)
{
    if (!page)
        return false;
    // Set before the page's events run, so that a handler sees this page as the current one, and a
    // page shown by a handler stays current.
    m_current = page;
    if (m_title)
        m_title->SetText(page->title.c_str());
    if (m_text)
        m_text->SetText(page->text.c_str());
    RestartTypeWriter();
    ShowPicture(page);

    const bool question = page->question;
    Show(m_next, !question);
    Show(m_prev, !question && page->previous);
    // If the very next page is required, skipping would land on it just as the next button does,
    // so the skip button is not offered.
    Show(m_skip, !question && !(page->next && page->next->required));
    Show(m_yes, question);
    Show(m_no, question);

    RunEvents(page, kOnShow);
    return true;
}

namespace
{
// The picture's file is there and not empty (what the texture decodes later is its own matter).
bool PictureFileReadable(const char* path)
{
    ZFileSystem* files = ZFileSystem::PeekInstance();
    std::unique_ptr<IFile> file(files ? files->Open(path, FILE_READ) : nullptr);
    return file && file->Open() == 0 && file->GetSize() > 0;
}
} // namespace

void ZStoryScreen::ShowPicture(const SStoryParagraph* page)
{
    // A page that names no picture changes nothing here: the picture already up stays.
    if (page->picturePath.empty())
        return;
    // A loaded picture needs no look at its file. One that is unknown or not loaded yet is used
    // only if its file opens and has content.
    ZTexture* texture = ZTexture::Find(page->picturePath.c_str());
    if ((!texture || !texture->IsLoaded()) && !PictureFileReadable(page->picturePath.c_str()))
        texture = nullptr;
    else if (!texture)
        texture = ZTexture::FindOrLoad(page->picturePath.c_str(), kTextureNoAtlas, kTextureLoadNow);
    // Sizes of 0 count as unreadable only once the picture is loaded; before that they may simply
    // not be known yet.
    if (!texture ||
        (texture->IsLoaded() && (texture->GetImageWidth() <= 0 || texture->GetImageHeight() <= 0)))
    {
        // A picture that cannot be read: the page shows without one rather than an empty frame.
        std::fprintf(stderr, "Story: picture \"%s\" of page \"%s\" cannot be shown; the page has none\n",
                     page->picturePath.c_str(), page->id.c_str());
        if (m_picture)
            m_picture->SetActive(false);
        return;
    }
    if (m_picture)
    {
        // One sprite serves all pages. Activating it again undoes the switch-off after a picture
        // that could not be shown.
        m_picture->SetTexture(texture);
        m_picture->SetActive(true);
        return;
    }
    m_picture = ZSprite2D::CreateFromTexture(texture);
    if (!m_picture)
        return;
    m_picture->SetName("storyscreenpicture");
    if (auto* place = ZEntityCast<ZGeom>(m_picturePosition))
        m_picture->SetPosition(place->Position());
    GetRoot()->AddChild(m_picture);
}

void ZStoryScreen::RunEvents(const SStoryParagraph* page, int which)
{
    if (!page)
        return;
    const std::vector<std::unique_ptr<ZEvent>>* list = &page->events;
    if (which == kOnExit)
        list = &page->onExitEvents;
    else if (which == kOnYes)
        list = &page->onYesEvents;
    else if (which == kOnNo)
        list = &page->onNoEvents;
    // An event may move the story on; walk by index so a list left behind is not read stale.
    for (size_t i = 0; i < list->size(); ++i)
        if (const ZEvent* event = (*list)[i].get())
            OnStoryEvent(*event);
}

size_t ZStoryScreen::PageLimit() const
{
    return m_reader ? m_reader->GetParagraphs().size() : 0;
}

void ZStoryScreen::OnClicked(ZButton2D* button)
{
    if (!button)
        return;
    if (button == m_next || button == m_yes || button == m_no)
    {
        // Page and target are read before the events run, because a handler may show another page
        // and so change m_current.
        SStoryParagraph* page = m_current;
        SStoryParagraph* target = page ? page->next : nullptr;
        if (page && page->question && button == m_yes)
            RunEvents(page, kOnYes);
        else if (page && page->question && button == m_no)
        {
            target = page->no;
            RunEvents(page, kOnNo);
        }
        RunEvents(page, kOnExit);
        if (page)
            OnPath(page);
        // Checked after OnPath, so the path ends at the page being left. With path A, B, C and a
        // link from C to A, A is found and the story ends.
        if (target && std::find(m_path.begin(), m_path.end(), target) != m_path.end())
        {
            std::fprintf(stderr, "Story: page \"%s\" leads back to \"%s\"; the story ends there\n",
                         page->id.c_str(), target->id.c_str());
            target = nullptr;
        }
        if (!page || !target)
            End();
        else
            Forward(target);
    }
    else if (button == m_prev)
    {
        if (!m_current || !m_current->previous)
            End();
        else
            Back(m_current->previous);
    }
    else if (button == m_skip)
        Skip();
}

void ZStoryScreen::OnPath(SStoryParagraph* page)
{
    // Back to a page of the path drops what came after it; any other page starts a new path.
    auto it = std::find(m_path.begin(), m_path.end(), page);
    // With path A, B, C: leaving B cuts it to A, B; leaving D makes it A, B, C, D if C's next page
    // is D; otherwise the path becomes D alone.
    if (it != m_path.end())
        m_path.erase(it + 1, m_path.end());
    else if (!m_path.empty() && m_path.back()->next == page)
        m_path.push_back(page);
    else
        m_path.assign(1, page);
}

void ZStoryScreen::Forward(SStoryParagraph* from)
{
    size_t left = PageLimit();
    for (SStoryParagraph* page = from; page && left > 0; page = page->next, --left)
    {
        // The first page was checked by OnClicked, so the test is for the pages that follow
        // refused ones.
        if (page != from && std::find(m_path.begin(), m_path.end(), page) != m_path.end())
            break;
        // Refused pages join the path too, so a later link back to one still counts as a circle.
        m_path.push_back(page);
        const bool shown = ShowPage(page);
        OnStoryPageDone();
        if (shown)
            return;
    }
    End();
}

// Going back leaves m_path whole; OnPath cuts it at the next forward click.
void ZStoryScreen::Back(SStoryParagraph* from)
{
    size_t left = PageLimit();
    for (SStoryParagraph* page = from; page && left > 0; page = page->previous, --left)
    {
        const bool shown = ShowPage(page);
        OnStoryPageDone();
        if (shown)
            return;
    }
    End();
}

// Tries the required pages after the current one and passes over a refused one. m_path stays as it
// was, so OnPath starts a new path if the jump left a gap.
void ZStoryScreen::Skip()
{
    size_t left = PageLimit();
    for (SStoryParagraph* page = m_current ? m_current->next : nullptr; page && left > 0;
         page = page->next, --left)
        if (page->required && ShowPage(page))
            return;
    End();
}

void ZStoryScreen::End()
{
    ZGame* game = ZGame::PeekInstance();
    if (!game)
        return;
    // The exit target wins over a follow-up, which then stays set and unused.
    if (m_exitTarget)
    {
        game->ClearStates(m_exitTarget);
        return;
    }
    game->PopState();
    if (m_followUp)
    {
        ZGame::GotoState(m_followUp);
        m_followUp = nullptr;
    }
}

void ZStoryScreen::OnStoryEvent(const ZEvent& event)
{
    ZEventManager* manager = ZEventManager::PeekInstance();
    if (event.id.Value() == m_hideUntil.Value())
    {
        const char* until = event.args.Find("until");
        m_awaited = ZNameId(until ? until : "");
        m_awaiting = true;
        // Listening starts, and the screen is hidden, before the event is sent on below: a handler
        // that answers at once with the awaited event still brings the screen back.
        if (manager)
            manager->AddListener(this, m_awaited);
        GetRoot()->SetHidden(true);
    }
    if (manager)
        manager->SendEvent(event);
}

void ZStoryScreen::OnEvent(const ZEvent& event)
{
    // m_awaiting lets one wait end once; later sends of the same event change nothing.
    if (m_awaiting && event.id.Value() == m_awaited.Value())
    {
        m_awaiting = false;
        GetRoot()->SetHidden(false);
    }
}
