// The game's profile screen over the engine's profile menu.
#include "game/shell/ZGameProfileMenu.h"

#include <cstdio>

#include "engine/app/ZGame.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/ui/ZDialogGameState.h"
#include "game/shell/ZQuorvane.h"

// Loads the profile screen's layout and routes the engine menu's questions to dialogs handed in
// through SetDialogs. Each Open method returns false, with nothing changed, when its dialog is
// missing. Otherwise it fills the dialog, moves the listener to it through ListenTo and switches
// to it.
ZGameProfileMenu::ZGameProfileMenu()
{
    SetFlags(kStateResourcesWhileStacked);
}

int ZGameProfileMenu::Build()
{
    if (ImportSceneFile(ZResourcePath("resources:profilemenu.xml"), GetRoot()) != 0)
    {
        std::fprintf(stderr, "Profile menu: resources:profilemenu.xml is missing or broken\n");
        ZFileNotices::GameFileDamaged("resources:profilemenu.xml");
    }
    // Needs the imported scene, since it looks for the backdrop node under this screen's root.
    ZQuorvane::HideBackdrop(this);
    return ZProfileMenu::Build();
}

void ZGameProfileMenu::ListenTo(ZDialog2D* dialog)
{
    // Reopening the same dialog must not register this menu a second time.
    if (m_listening == dialog)
        return;
    if (m_listening)
        m_listening->ZEventProducer<IDialog2DListener>::RemoveListener(this);
    m_listening = dialog;
    if (dialog)
        dialog->ZEventProducer<IDialog2DListener>::AddListener(this);
}

bool ZGameProfileMenu::OpenNameDialog(const char* text, bool cancelAllowed)
{
    if (!m_nameDialog || !m_nameDialog->GetDialog())
        return false;
    ZInputDialog2D* dialog = m_nameDialog->GetDialog();
    // A null text leaves whatever the entry already holds.
    if (text)
        dialog->SetText(text);
    m_nameDialog->SetCancelAllowed(cancelAllowed);
    ListenTo(dialog);
    ZGame::GotoState(m_nameDialog);
    return true;
}

bool ZGameProfileMenu::OpenConfirmDialog(const char* text)
{
    if (!m_confirmDialog || !m_confirmDialog->GetDialog())
        return false;
    m_confirmDialog->SetText(text);
    // Targets stay on the dialog between questions, so both are cleared; otherwise accepting a
    // delete could lead to a screen set for an earlier question.
    m_confirmDialog->SetAcceptTarget(nullptr);
    m_confirmDialog->SetDismissTarget(nullptr);
    ListenTo(m_confirmDialog->GetDialog());
    ZGame::GotoState(m_confirmDialog);
    return true;
}

bool ZGameProfileMenu::OpenMessageDialog(const char* text)
{
    if (!m_messageDialog || !m_messageDialog->GetDialog())
        return false;
    m_messageDialog->SetText(text);
    ListenTo(m_messageDialog->GetDialog());
    ZGame::GotoState(m_messageDialog);
    return true;
}
