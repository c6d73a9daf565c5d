// The player's "main.cfg" that cannot be read (17 MiB, over what a settings file can be) is kept
// aside at start, a notice names the file it was kept as, and the settings start afresh: a switch
// then changed in the settings menu with the pointer and saved is there at the next start. Where
// the file cannot even be moved, the player is told once that the settings cannot be kept, however
// often they are saved, and the file stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/audio/ZAudioBase.h"
#include "engine/core/ZTextFormat.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/fs/ZUserDataFolder.h"
#include "engine/resource/ZPropertyFile.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/ui/ZDialogGameState.h"
#include "game/shell/ZGameMainMenu.h"
#include "game/shell/ZGameSettingsMenu.h"
#include "game/shell/ZQuorvane.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/TestFiles.h"

using namespace shelltest;

namespace
{
// Seventeen mebibytes of comment lines after one setting: more than any settings file can be.
std::string OversizedConfig()
{
    std::string text = "engine.audio.mute = false\n";
    const std::string line = "# " + std::string(1022, 'x') + "\n";
    while (text.size() < (17u << 20))
        text += line;
    return text;
}

class SettingsSetAside : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ZFile strings((std::string(QV_SOURCE_DIR) + "/data/localized/en/strings.xml").c_str(), FILE_READ);
        ASSERT_EQ(ZStringTable::GetInstance()->LoadXml(&strings), 0u);
        ASSERT_EQ(GetUserDataFolder(config, nullptr, "main.cfg"), 0);
        std::ofstream(config, std::ios::binary) << OversizedConfig();
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        ZStringTable::DestroyInstance();
        g_audioMute.Reset(false);
    }
    // The notice on top, its text, and the main menu once its OK is clicked.
    std::string NoticeTextThenOk()
    {
        ZDialogGameState* notice = quorvane->GetSetAsideDialog();
        if (!notice || !RunUntilTop(notice, 400))
            return "(no notice came)";
        auto* text = ZEntityCast<ZFontText>(notice->GetDialog()->GetTextNode());
        const std::string shown = text ? text->GetText() : "(no text)";
        Frames(30);
        ClickOn(notice->GetDialog()->GetAcceptButton());
        EXPECT_TRUE(RunUntilTop(State(quorvane->GetMainMenu()), 200)) << Top()->GetName();
        return shown;
    }
    // The mute switch ticked in the settings menu and the menu saved, with the pointer.
    void TickMuteAndSave()
    {
        ZGameSettingsMenu* settings = quorvane->GetSettingsMenu();
        ClickOn(quorvane->GetMainMenu()->GetRoot()->FindNode("settings_button"));
        ASSERT_TRUE(RunUntilTop(State(settings), 200)) << Top()->GetName();
        Frames(30);
        ClickOn(settings->GetRoot()->FindNode("mute_sound/box"));
        EXPECT_TRUE(g_audioMute.GetValue()) << "the click did not reach the switch";
        ClickOn(settings->GetRoot()->FindNode("save_button"));
        EXPECT_TRUE(RunUntilTop(State(quorvane->GetMainMenu()), 200)) << Top()->GetName();
    }
    std::string config;
};
} // namespace

TEST_F(SettingsSetAside, AnUnreadableFileIsKeptAsideToldAndTheNextSaveSticks)
{
    testing::internal::CaptureStderr();
    engine->LoadMainConfig();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        log.find("Settings: \"" + config + "\" cannot be read; it is kept as \"" + config + ".damaged\""),
        std::string::npos)
        << log;
    EXPECT_EQ(std::filesystem::file_size(config + ".damaged"), OversizedConfig().size());
    MakePlayer("Ann");
    StartGame();
    EXPECT_EQ(NoticeTextThenOk(), FormatChecked(ZStringTable::GetInstance()->GetText(ZConfigFile::kAsideKey),
                                                {"main.cfg.damaged"}));
    TickMuteAndSave();
    EXPECT_NE(qvtest::ReadWholeFile(config).find("engine.audio.mute = true\n"), std::string::npos);
    Frames(60);
    EXPECT_EQ(Top(), State(quorvane->GetMainMenu())) << "a notice came again";

    // The next start reads what was saved.
    g_audioMute.Reset(false);
    ZConfigFile next;
    EXPECT_EQ(next.Load(), 0);
    EXPECT_TRUE(g_audioMute.GetValue());
}

TEST_F(SettingsSetAside, WhereTheFileCannotBeMovedThePlayerIsToldOnceTheSettingsCannotBeKept)
{
    // Every name the file could be kept as is taken already.
    for (int i = 1; i <= 99; ++i)
        std::ofstream(config + ".damaged" + (i == 1 ? std::string() : "-" + std::to_string(i))) << "kept";
    engine->LoadMainConfig();
    MakePlayer("Ann");
    // As the game's start does once the game is made.
    StartGame();
    engine->GetMainConfig()->TellIfUnkept();
    EXPECT_EQ(NoticeTextThenOk(),
              FormatChecked(ZStringTable::GetInstance()->GetText(ZConfigFile::kUnkeptKey), {"main.cfg"}));
    for (int save = 0; save < 2; ++save)
    {
        TickMuteAndSave();
        g_audioMute.SetValue(false);
        Frames(60);
        EXPECT_EQ(Top(), State(quorvane->GetMainMenu())) << "the player was told again";
    }
    EXPECT_EQ(std::filesystem::file_size(config), OversizedConfig().size()) << "the file was changed";
}
