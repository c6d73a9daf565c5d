#pragma once
// The pause menu of a dive: resume, settings and help open over it (it stays beneath), and the
// way back to the main screens asks first. The music pauses while it shows.
#include "engine/audio/ZSound.h"
#include "engine/core/ZSingleton.h"
#include "engine/resource/ZResourceRef.h"
#include "engine/ui/ZGameMenu.h"

class ZInGameMenu : public ZGameMenu, public ZSingleton<ZInGameMenu>
{
public:
    ZInGameMenu();

    // Found by the dive and the hidden-object game as "ingamemenu".
    const char* GetName() const override { return "ZInGameMenu"; }
    int Build() override;
    void OnEnter() override;
    void OnLeave() override;

    void OnSettings() override;
    void OnMainMenu() override;
    void OnHelp() override;

    // Where the settings and help buttons go, what accepting "main menu" makes current, and the
    // text key of that button's caption, which says where it leads.
    void SetScreens(ZGameState* settings, ZGameState* help, ZGameState* leaveTarget,
                    const char* leaveCaption = kToTheChart)
    {
        m_settingsTarget = settings, m_helpTarget = help, m_leaveTarget = leaveTarget;
        m_leaveCaption = leaveCaption;
    }
    static constexpr const char* kToTheChart = "menu.tochart";
    static constexpr const char* kToTheMainMenu = "menu.tomainmenu";

private:
    ZResourceRef<ZSound> m_openSound;
    // The settings or the help, opened from here, cover the menu: it leaves the screen but stays
    // on the stack, and the music stays paused until the menu itself is closed.
    bool m_screenOpened = false;
    ZGameState* m_settingsTarget = nullptr;
    ZGameState* m_helpTarget = nullptr;
    ZGameState* m_leaveTarget = nullptr;
    const char* m_leaveCaption = kToTheChart;
};
