// The dive's pause menu over the engine's game menu.
#include "game/shell/ZInGameMenu.h"

#include <cstdio>

#include "engine/app/ZEngine.h"
#include "engine/app/ZGame.h"
#include "engine/audio/IAudio.h"
#include "engine/audio/ZSound.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/ui/ZMousePointer.h"
#include "game/common/IGameShell.h"
#include "game/shell/ZShellStats.h"

// Runs the pause menu: entering pauses the music and plays the opening sound, leaving resumes the
// music. Settings and help are the exception: they raise m_screenOpened before switching, and
// OnLeave then keeps the music paused.
ZInGameMenu::ZInGameMenu()
{
    SetFlags(kStateDims);
    m_openSound = ZSound::Find("menu_open");
}

int ZInGameMenu::Build()
{
    if (ImportSceneFile(ZResourcePath("resources:ingamemenu.xml"), GetRoot()) != 0)
    {
        std::fprintf(stderr, "Pause menu: resources:ingamemenu.xml is missing or broken\n");
        ZFileNotices::GameFileDamaged("resources:ingamemenu.xml");
    }
    return ZGameMenu::Build();
}

void ZInGameMenu::OnEnter()
{
    ZGameMenu::OnEnter();
    // Set on every entry, because SetScreens may have changed the caption key since the last one.
    // A missing button, caption or string table leaves the layout's text.
    if (ZButton2D* leave = GetMainMenuButton())
        if (auto* caption = ZEntityCast<ZFontText>(leave->FindNode("caption")))
            if (ZStringTable* strings = ZStringTable::PeekInstance())
                caption->SetText(strings->GetText(m_leaveCaption));
    if (g_engine && g_engine->GetAudio())
        g_engine->GetAudio()->PauseMusic(true);
    // The lookup in the constructor may have found nothing, so it is tried again here.
    if (!m_openSound)
        m_openSound = ZSound::Find("menu_open");
    if (m_openSound)
        m_openSound->Play();
    if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
        pointer->ResetLock();
}

void ZInGameMenu::OnLeave()
{
    if (!m_screenOpened && g_engine && g_engine->GetAudio())
        g_engine->GetAudio()->PauseMusic(false);
    // The flag covers one leave only. Opening help leaves with it true and the music stays paused;
    // after the return, resuming the dive leaves with it false and the music plays.
    m_screenOpened = false;
    ZGameMenu::OnLeave();
    WriteScreenRecord(this, "ingamemenu", "time", false);
}

void ZInGameMenu::OnSettings()
{
    // Without a target the flag must stay down, or the next real leave would keep the music
    // paused.
    if (m_settingsTarget)
    {
        m_screenOpened = true;
        ZGame::GotoState(m_settingsTarget);
    }
}

void ZInGameMenu::OnHelp()
{
    if (m_helpTarget)
    {
        m_screenOpened = true;
        ZGame::GotoState(m_helpTarget);
    }
}

void ZInGameMenu::OnMainMenu()
{
    GetGameShell()->ShowConfirmDialog(m_leaveTarget);
}
