// A board started by name is a developer's run: on the real game object it plays, wins, loses and
// is left through the pause menu without reading or writing any player's files, and a board name
// that reaches the settings from a configuration file instead of the command line is not obeyed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "engine/controllers/ZProgressBar.h"
#include "engine/resource/ZPropertyFile.h"
#include "engine/ui/ZDialogGameState.h"
#include "game/dive/ZInGame.h"
#include "game/screens/ZGameEndOfLevel.h"
#include "game/shell/ZGameMainMenu.h"
#include "game/shell/ZInGameMenu.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/TestFiles.h"

using namespace shelltest;

namespace
{
// Every file under the folder with its bytes.
std::map<std::string, std::string> FolderContents(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().string()] = qvtest::ReadWholeFile(entry.path().string());
    return files;
}

class TestBoardRunTest : public ShellTest
{
protected:
    // Ann has played: a medal, a score, a belt and tools of her own.
    std::string MakeAdvancedPlayer()
    {
        MakePlayer("Ann");
        ZProfileManager* profiles = ZProfileManager::GetInstance();
        const std::string folder = profiles->GetCurrentFolder();
        std::ofstream(folder + "levels.xml", std::ios::binary)
            << "<levelcontrol progress=\"5\"><level name=\"sand_01\" medal=\"gold\" score=\"4321\" lci=\"2\" "
               "/>"
               "</levelcontrol>";
        // Lines added as the game would write them: under a check made again.
        const std::string written = qvtest::ReadWholeFile(folder + "profile.txt");
        std::string_view lines;
        ZPropertyFile::SplitCheck(written, lines);
        qvtest::WriteWholeFile(
            folder + "profile.txt",
            ZPropertyFile::WithCheck(std::string(lines) +
                                     "profile.numslots = 2\nprofile.slot0 = swap\n"
                                     "profile.inventory.swap = 3\nprofile.treasure = 777\n"));
        return folder;
    }
    // A dialog finds its buttons once it shows.
    void ClickWhenOnTop(ZGameState* state, ZButton2D* (*button)(ZGameState*))
    {
        ASSERT_TRUE(RunUntilTop(state, 400));
        Frames(30);
        ASSERT_NE(button(state), nullptr);
        ClickOn(button(state));
    }
    static ZButton2D* Accept(ZGameState* state)
    {
        ZDialog2D* dialog = static_cast<ZDialogGameState*>(state)->GetDialog();
        return dialog ? dialog->GetAcceptButton() : nullptr;
    }
    void ClickWhenOnTop(ZGameState* state, ZButton2D* button)
    {
        ASSERT_TRUE(RunUntilTop(state, 400));
        Frames(30);
        ASSERT_NE(button, nullptr);
        ClickOn(button);
    }
};
} // namespace

TEST_F(TestBoardRunTest, ATestBoardRunLeavesThePlayersFolderByteForByteAsItWas)
{
    const std::string folder = MakeAdvancedPlayer();
    const auto before = FolderContents(folder);
    ASSERT_EQ(before.size(), 2u);

    ScopedSetting zelkBoard(g_zelkBoard, "sand_01");
    StartGame();
    auto* dive = static_cast<ZInGame*>(quorvane->GetInGame());
    ASSERT_TRUE(RunUntilTop(dive, 400));
    Frames(250);
    ASSERT_TRUE(dive->IsPlaying());

    // Won: the end of level, then the same board again.
    dive->BeginEndDive();
    ZGameEndOfLevel* end = quorvane->GetEndOfLevel();
    ASSERT_TRUE(RunUntilTop(end, 300));
    for (int i = 0; i < 1200 && end->GetStep() < ZGameEndOfLevel::kStepAir; ++i)
        Frames(1);
    ClickWhenOnTop(end, end->GetContinueButton());
    ASSERT_TRUE(RunUntilTop(dive, 600));
    Frames(250);

    // Lost: the air runs out, the game-over question is answered, the board comes again.
    ZProgressBarTimer* air = dive->GetAirTimer();
    ASSERT_NE(air, nullptr);
    air->SetDuration(1.0);
    air->Restart();
    ZDialogGameState* gameOver = quorvane->GetGameOverDialog();
    ClickWhenOnTop(gameOver, &Accept);
    ASSERT_TRUE(RunUntilTop(dive, 600));
    Frames(250);

    // Left through the pause menu, answered yes.
    Key(1, 27);
    ZInGameMenu* pause = quorvane->GetInGameMenu();
    ClickWhenOnTop(pause, pause->GetMainMenuButton());
    ZDialogGameState* question = quorvane->GetOkCancelDialog();
    ClickWhenOnTop(question, &Accept);
    EXPECT_TRUE(RunUntilTop(quorvane->GetMainMenu(), 400));
    Frames(30);

    delete quorvane;
    quorvane = nullptr;
    engine->SetGame(nullptr);
    EXPECT_EQ(FolderContents(folder), before);
}

TEST_F(TestBoardRunTest, ABoardNamedOnlyInAConfigurationFileIsNotObeyed)
{
    MakePlayer("Ann");
    // As a configuration file sets it: the setting, with no word on the command line.
    ScopedSetting zelkBoard(g_zelkBoard, "sand_01");
    quorvane = new ZQuorvane();
    engine->SetGame(quorvane);
    quorvane->Start();
    Frames(60);
    EXPECT_TRUE(g_zelkBoard.GetValue().empty());
    EXPECT_NE(Top(), quorvane->GetInGame());
    EXPECT_TRUE(RunUntilTop(quorvane->GetMainMenu(), 200));
}
