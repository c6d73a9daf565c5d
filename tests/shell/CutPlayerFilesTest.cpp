// A returning player's files cut at a third, at half or at a line's end, or with one byte changed,
// on the real game object with the game's texts: each file is kept aside with exactly the bytes it
// had, the main menu comes up with one notice for each that says what starts afresh, then the name
// entry for the name that starts afresh, and nothing of the game is written over the copy kept. The player's
// settings file and the high scores carry the game's check, so a byte changed in them is caught too; the
// progress and crew files are XML that a cut leaves unclosed, while a changed digit still reads as a number
// (those rows are left out).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/ZTextFormat.h"
#include "engine/fs/ZFile.h"
#include "engine/fs/ZUserDataFolder.h"
#include "engine/resource/ZHighscoreTable.h"
#include "engine/resource/ZProfileManager.h"
#include "engine/resource/ZPropertyFile.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/ui/ZDialogGameState.h"
#include "game/shell/ZGameMainMenu.h"
#include "game/shell/ZQuorvane.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/TestFiles.h"

using namespace shelltest;

namespace
{
// Marta's settings before the game writes them again: name, score, treasure, the tool belt and its
// slots, items, crew and chest.
const char* const kMartasLines =
    "profile.name = Marta\nprofile.score = 18250\nprofile.treasure = 6400\n"
    "profile.toolbelt = true\nprofile.numslots = 2\nprofile.slot0 = swap\n"
    "profile.slot1 = bomb\nprofile.inventory.swap = 3\nprofile.inventory.bomb = 1\n"
    "profile.inventory.harpoon = 2\nprofile.crew.mira = true\nprofile.chest = 2\n";
// Her progress and crew, one element a line as a player's editor leaves them.
const char* const kProgress = "<levelcontrol progress=\"3\">\n"
                              "  <level name=\"sand_01\" medal=\"silver\" score=\"1234\" lci=\"1\" />\n"
                              "  <level name=\"sand_02\" medal=\"bronze\" score=\"905\" lci=\"2\" />\n"
                              "  <level name=\"sand_03\" medal=\"bronze\" score=\"870\" lci=\"3\" />\n"
                              "</levelcontrol>\n";
const char* const kCrew = "<characterscreen>\n"
                          "  <character name=\"finn\" xp=\"1250\" lastviewlevel=\"2\"/>\n"
                          "  <character name=\"mira\" xp=\"500\" lastviewlevel=\"1\"/>\n"
                          "</characterscreen>\n";

enum class EDamage
{
    Third,
    Half,
    LineEnd,
    OneByte
};

struct SDamage
{
    const char* what;
    EDamage damage;
};

void PrintTo(const SDamage& c, std::ostream* out)
{
    *out << c.what;
}

const SDamage kDamages[] = {{"CutAtAThird", EDamage::Third},
                            {"CutAtHalf", EDamage::Half},
                            {"CutAtALinesEnd", EDamage::LineEnd},
                            {"OneByteChanged", EDamage::OneByte}};

// One of the player's files as planted and the notice it must bring.
struct SPlanted
{
    std::string path;
    std::string bytes;
    const char* notice;
};

// The text bytes cut as asked; `lineEnd` is where the line cut falls, `digit` the byte changed.
std::string Damaged(const std::string& whole, EDamage damage, size_t lineEnd, size_t digit)
{
    switch (damage)
    {
    case EDamage::Third:
        return whole.substr(0, whole.size() / 3);
    case EDamage::Half:
        return whole.substr(0, whole.size() / 2);
    case EDamage::LineEnd:
        return whole.substr(0, lineEnd);
    case EDamage::OneByte:
    {
        std::string changed = whole;
        changed[digit] = changed[digit] == '9' ? '1' : char(changed[digit] + 1);
        return changed;
    }
    }
    return whole;
}

// The end of the line that holds the middle of the text.
size_t MiddleLineEnd(const std::string& text)
{
    return text.find('\n', text.size() / 2) + 1;
}

class CutPlayerFilesTest : public ShellTest, public testing::WithParamInterface<SDamage>
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ZFile strings((std::string(QV_SOURCE_DIR) + "/data/localized/en/strings.xml").c_str(), FILE_READ);
        ASSERT_EQ(ZStringTable::GetInstance()->LoadXml(&strings), 0u);
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        ZStringTable::DestroyInstance();
    }
    // Marta's four files as the game writes them, then damaged as asked.
    std::vector<SPlanted> PlantMartasFiles(EDamage damage)
    {
        std::vector<SPlanted> planted;
        MakePlayer("Marta");
        ZProfileManager* profiles = ZProfileManager::GetInstance();
        const std::string folder = profiles->GetCurrentFolder();
        // Her settings: read as an older file, then written by the game with its check.
        qvtest::WriteWholeFile(folder + "profile.txt", kMartasLines);
        profiles->LoadProfile();
        g_profileScore.SetValue(18300);
        EXPECT_EQ(profiles->SaveProfile(), 0);
        const std::string settings = qvtest::ReadWholeFile(folder + "profile.txt");
        std::string_view body;
        EXPECT_EQ(ZPropertyFile::SplitCheck(settings, body), ZPropertyFile::ECheck::Passed) << settings;
        const size_t afterItems = settings.find("profile.inventory.swap = 3\n") + 27;
        planted.push_back(
            {folder + "profile.txt",
             Damaged(settings, damage, afterItems, settings.find("profile.treasure = 6400") + 19),
             "notice.aside.profile"});

        // The high scores with hers, written by the table.
        std::string scoresPath;
        EXPECT_EQ(GetUserDataFolder(scoresPath, nullptr, "highscores.dat"), 0);
        {
            ZHighscoreTable table(scoresPath.c_str());
            EXPECT_TRUE(table.Insert("Marta", 1400000, "Finn"));
            EXPECT_EQ(table.Save(), 0);
        }
        const std::string scores = qvtest::ReadWholeFile(scoresPath);
        // The binary table's "line": the end of its first entry; the byte changed: a score's lowest.
        const size_t firstEntryEnd = 16 + 4 + 7 + 4 + 1 + 4;
        planted.push_back(
            {scoresPath, Damaged(scores, damage, firstEntryEnd, 16 + 4 + 7), "notice.aside.highscores"});

        if (damage != EDamage::OneByte)
        {
            planted.push_back({folder + "levels.xml", Damaged(kProgress, damage, MiddleLineEnd(kProgress), 0),
                               "notice.aside.progress"});
            planted.push_back({folder + "characters.xml", Damaged(kCrew, damage, MiddleLineEnd(kCrew), 0),
                               "notice.aside.crew"});
        }
        for (const SPlanted& file : planted)
            EXPECT_TRUE(qvtest::WriteWholeFile(file.path, file.bytes)) << file.path;
        return planted;
    }
    // Every set-aside notice the game brings, answered one after the other: their texts.
    std::vector<std::string> AnswerTheNotices()
    {
        std::vector<std::string> texts;
        ZDialogGameState* notice = quorvane->GetSetAsideDialog();
        while (notice && texts.size() < 8 && RunUntilTop(notice, 300))
        {
            const auto& stack = quorvane->GetStack();
            EXPECT_EQ(stack.size() >= 2 ? stack[stack.size() - 2] : nullptr, State(quorvane->GetMainMenu()))
                << "told over the main menu";
            ZDialog2D* dialog = notice->GetDialog();
            auto* text = dialog ? ZEntityCast<ZFontText>(dialog->GetTextNode()) : nullptr;
            if (!text || !dialog->GetAcceptButton())
            {
                ADD_FAILURE() << "the notice has no text or no button";
                break;
            }
            texts.push_back(text->GetText());
            Frames(30);
            ClickOn(dialog->GetAcceptButton());
            Frames(10);
        }
        return texts;
    }
};
} // namespace

TEST_P(CutPlayerFilesTest, EachFileIsKeptAsideWholeAndToldWithWhatStartsAfresh)
{
    const std::vector<SPlanted> planted = PlantMartasFiles(GetParam().damage);
    StartGame();
    std::vector<std::string> told = AnswerTheNotices();
    // Her name went with her settings file, as the notice says: once the notices are answered, the
    // name entry comes as for a new player, and the name typed is hers.
    ASSERT_TRUE(RunUntilTop(State(quorvane->GetNameDialog()), 200)) << Top()->GetName();
    EXPECT_EQ(g_profileName.GetValue(), "No name");
    Frames(30);
    for (char c : std::string("Marta"))
        Key(0x30, c);
    Key(0x1C, 13); // Enter
    EXPECT_TRUE(RunUntilTop(State(quorvane->GetMainMenu()), 200)) << Top()->GetName();
    EXPECT_EQ(g_profileName.GetValue(), "Marta");
    EXPECT_EQ(ZProfileManager::GetInstance()->GetProfileCount(), 1);

    std::vector<std::string> expected;
    for (const SPlanted& file : planted)
    {
        SCOPED_TRACE(file.path);
        const std::string aside = file.path + ".damaged";
        EXPECT_EQ(qvtest::ReadWholeFile(aside), file.bytes) << "the copy kept is what was there";
        EXPECT_NE(qvtest::ReadWholeFile(file.path), file.bytes) << "the damaged file was taken again";
        expected.push_back(FormatChecked(ZStringTable::GetInstance()->GetText(file.notice),
                                         {std::filesystem::path(aside).filename().c_str()}));
    }
    std::sort(expected.begin(), expected.end());
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, expected);
}

INSTANTIATE_TEST_SUITE_P(Damages, CutPlayerFilesTest, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<SDamage>& info) { return info.param.what; });
