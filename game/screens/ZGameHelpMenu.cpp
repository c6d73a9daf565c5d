// The help screen's pages, buttons and marker.
#include "game/screens/ZGameHelpMenu.h"

#include <cstdio>
#include <string>

#include "engine/app/ZGame.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/ZFont.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZGeom.h"
#include "game/decoration/ZBackground.h"

ZGameHelpMenu::ZGameHelpMenu()
{
    SetFlags(kStateDims | kStateResourcesWhileStacked);
    // The screen's root is known as "helpmenu" in the scene.
    if (ZGroup* root = GetRoot())
        root->SetName("helpmenu");
}

ZGameHelpMenu::~ZGameHelpMenu() = default;

int ZGameHelpMenu::Build()
{
    ZGroup* root = GetRoot();
    // A failed import returns before any lookup, so the tab, button and marker pointers keep the
    // values they had, null on a first build.
    if (int error = ImportSceneFile(ZResourcePath("resources:helpmenu.xml"), root))
    {
        std::fprintf(stderr, "Help: resources:helpmenu.xml is missing or broken\n");
        ZFileNotices::GameFileDamaged("resources:helpmenu.xml");
        return error;
    }
    m_widgets.Clear();
    ZNode* tabs = root->FindNode("tabs");
    ZNode* buttons = root->FindNode("buttons");
    m_marker = root->FindNode("marker");
    m_close = m_widgets.FindButton(root, "button_close");
    char name[32];
    for (int i = 0; i < kTabs; ++i)
    {
        // Index 3 looks up "tab_3" and "button_help_3". A page the layout lacks stays null, and
        // SelectTab skips it.
        std::snprintf(name, sizeof(name), "tab_%i", i);
        m_tabs[i] = tabs ? tabs->FindNode(name) : nullptr;
        if (m_tabs[i])
        {
            // Pages start hidden whatever the layout says; SelectTab(0) below then shows the
            // first.
            m_tabs[i]->SetActive(false);
            FillTab(m_tabs[i]);
        }
        std::snprintf(name, sizeof(name), "button_help_%i", i);
        m_buttons[i] = m_widgets.FindButton(buttons, name);
    }
    SelectTab(0);
    return 0;
}

void ZGameHelpMenu::FillTab(ZNode* page)
{
    if (!page)
        return;
    ZFont* story = ZFont::Find("story");
    ZFont* plain = ZFont::Find("plain");
    ZStringTable* table = ZStringTable::GetInstance();
    const char* pageName = page->GetName() ? page->GetName() : "";
    // Only direct children are visited, so a text nested deeper keeps what the layout gave it.
    for (ZNode* child = page->GetFirstChild(); child; child = child->GetNextSibling())
    {
        auto* text = ZEntityCast<ZFontText>(child);
        if (!text)
            continue;
        // Only texts set in "plain" change font, and only when both fonts were found; a text in
        // another font keeps it.
        if (plain && story && text->GetFont() == plain)
            text->SetFont(story);
        // A text "title" on page "tab_3" reads "help.tab_3.title"; a node without a name adds an
        // empty part.
        const std::string key =
            std::string("help.") + pageName + "." + (text->GetName() ? text->GetName() : "");
        const char* found = table ? table->Find(key.c_str()) : nullptr;
        text->SetText(found ? found : "%%ERROR%%");
    }
}

void ZGameHelpMenu::SelectTab(int i)
{
    // An index outside 0 to 9 hides every page but leaves m_selected and the marker as they were.
    for (int t = 0; t < kTabs; ++t)
        if (m_tabs[t])
            m_tabs[t]->SetActive(t == i);
    if (i >= 0 && i < kTabs)
        m_selected = i;
    ZButton2D* button = i >= 0 && i < kTabs ? m_buttons[i] : nullptr;
    auto* marker = ZEntityCast<ZGeom>(m_marker);
    if (!button || !marker)
        return;
    // The button and the marker may hang under different parents, so the button's origin goes
    // through world space into the marker's parent space. The marker keeps its own z.
    V3 p{0.0f, 0.0f, 0.0f};
    button->LocalToWorld(p);
    const float depth = marker->Position().z;
    if (ZNode* parent = marker->FindGeomParent())
        static_cast<ZGeom*>(parent)->WorldToLocal(p);
    marker->SetPositionXYZ(p.x, p.y, depth);
}

void ZGameHelpMenu::OnEnter()
{
    m_widgets.OnEnter();
    if (ZBackground* background = ZBackground::PeekInstance())
        background->Show(true);
}

void ZGameHelpMenu::OnLeave()
{
    m_widgets.OnLeave();
}

void ZGameHelpMenu::OnClicked(ZButton2D* button)
{
    // Widgets missing from the layout are null members, so a null button would match them in the
    // comparisons below.
    if (!button)
        return;
    if (button == m_close)
    {
        // Pops only while this screen is on top; otherwise the pop would take away another state.
        if (ZGame* game = ZGame::PeekInstance(); game && game->GetTopState() == this)
            game->PopState();
        return;
    }
    for (int i = 0; i < kTabs; ++i)
        if (button == m_buttons[i])
            SelectTab(i);
}
