// A file the game refuses always leaves the player somewhere they can go on from: on the real game
// object a refused test board, a campaign script with nothing to play (or that runs out without a
// level) and a campaign dive whose board cannot be played (no exit, no air or too little, too large
// for the board area, artifacts without records, records without any artifact) each bring the main
// menu up with a notice that says why, never a dive that cannot be won, and one click on its OK
// button puts it away (after a test board the main menu then asks for a name, as before). A screen
// whose own layout is cut short, whether the game builds it at start or the player opens it, brings
// the one notice that the game's files are damaged, and its button ends the game. High scores that
// cannot be read are kept aside, and a notice names the file they were kept as. Notices kept from
// earlier starts are told once a kind, however many there are, and each answered within a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include <unistd.h>

#include "engine/core/ZTextFormat.h"
#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/fs/ZUserDataFolder.h"
#include "engine/platform/ZSchedulerClock.h"
#include "engine/resource/ZHighscoreTable.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/ui/ZDialogGameState.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/dive/crew/ZInventoryScreen.h"
#include "game/screens/ZGameEndOfLevel.h"
#include "game/screens/ZGameStoryScreen.h"
#include "game/screens/ZShop.h"
#include "game/shell/ZGameHighscoreMenu.h"
#include "game/shell/ZGameMainMenu.h"
#include "game/shell/ZGameProfileMenu.h"
#include "game/shell/ZGameSettingsMenu.h"
#include "game/shell/ZInGameMenu.h"
#include "game/shell/ZQuorvane.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/TestFiles.h"

using namespace shelltest;

namespace
{
using Clock = std::chrono::steady_clock;

// The time `step` held the game: its time on the clock less the time in which some thread of this
// process waited for a processor. On a crowded machine it still takes in waits on the disk and on
// helpers given no processor, so it tells a game stopped for good from one that goes on, no more.
template <typename Step> double HeldSeconds(Step&& step)
{
    const auto now = []
    {
        return uint64_t(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    };
    plat::ZProcessSchedulerClock crowded(getpid(), now());
    const uint64_t start = now();
    step();
    const uint64_t end = now();
    const uint64_t waited = std::min(crowded.CrowdedNs(end), end - start);
    return double(end - start - waited) / 1e9;
}

// A board without an exit: no artifact could ever leave it.
const char* kNoExitBoard = "@complete: x\n@bronze:\n@silver:\n@gold:\n@time: 300\n"
                           "@tokens: red_crab,green_octopus,blue_fish,red_blowfish,green_turtle\n"
                           "s???\n????\n????\n";
// A board whose diver has no air: the dive would end as it begins.
const char* kNoAirBoard = "@complete: x\n@bronze:\n@silver:\n@gold:\n@time: 0\n"
                          "@tokens: red_crab,green_octopus,blue_fish,red_blowfish,green_turtle\n"
                          "s???\n????\nEEEE\n";
// Half a second of air: the dive would be lost before a player could bring anything out.
const char* kHalfSecondBoard = "@complete: x\n@bronze:\n@silver:\n@gold:\n@time: 0.5\n"
                               "@tokens: red_crab,green_octopus,blue_fish,red_blowfish,green_turtle\n"
                               "s???\n????\nEEEE\n";
// Artifact records for none of the letters a board brings out: no artifact would ever come.
const char* kOtherRecords = "<resources><artifact name=\"artifact.dagger.name\" shorthand=\"X\" "
                            "texture=\"resources:artifact_d.png\"/></resources>";
// Fifteen tiles by fourteen: drawn over the air gauge, the tool belt, the score and the chest.
std::string HugeBoard()
{
    std::string text = "@complete: x\n@bronze:\n@silver:\n@gold:\n@time: 300\n"
                       "@tokens: red_crab,green_octopus,blue_fish,red_blowfish,green_turtle\n";
    for (int row = 0; row < 14; ++row)
        text += std::string(15, '?') + "\n";
    return text + std::string(15, 'E') + "\n";
}

struct RefusalCase
{
    const char* what;
    const char* testBoard;         // the board named on the command line; null: the campaign
    const char* script;            // the campaign script in place of the shipped one; null: the shipped one
    const char* noticeKey;         // the text the notice shows
    const char* records = nullptr; // the artifact records in place of the shipped ones
};

const RefusalCase kRefusals[] = {
    {"ATestBoardThatCannotBeWon", "noexit", nullptr, "notice.testboard"},
    {"ATestBoardThatIsNotThere", "no_such_board", nullptr, "notice.testboard"},
    {"ACampaignScriptWithNothingToPlay", nullptr, "<levelcontrol><group name=\"x\"/></levelcontrol>",
     "notice.campaign"},
    {"ACampaignScriptThatRunsOutWithoutALevel", nullptr,
     "<levelcontrol><levelproperty name=\"profile.showlevels\" value=\"1\"/><leveldelay time=\"0\"/>"
     "</levelcontrol>",
     "notice.campaign"},
    {"ACampaignDiveWhoseBoardCannotBeWon", nullptr, "<levelcontrol><level name=\"noexit\"/></levelcontrol>",
     "notice.level"},
    {"ATestBoardWithNoAir", "noair", nullptr, "notice.testboard"},
    {"ACampaignDiveWithNoAir", nullptr, "<levelcontrol><level name=\"noair\"/></levelcontrol>",
     "notice.level"},
    {"ACampaignDiveTooLargeForTheBoardArea", nullptr, "<levelcontrol><level name=\"huge\"/></levelcontrol>",
     "notice.level"},
    {"ATestBoardWhoseArtifactsHaveNoRecords", "sand_01", nullptr, "notice.testboard", kOtherRecords},
    {"ACampaignDiveWithEmptyArtifactRecords", nullptr,
     "<levelcontrol><level name=\"sand_01\"/></levelcontrol>", "notice.level", "<resources></resources>"},
    {"ATestBoardWithHalfASecondOfAir", "halfsecond", nullptr, "notice.testboard"},
    {"ACampaignDiveWithHalfASecondOfAir", nullptr,
     "<levelcontrol><level name=\"halfsecond\"/></levelcontrol>", "notice.level"},
};

// The real game object with the game's texts, as the packed game reads them.
class NoticeTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The game's texts, as the packed game reads them.
        ZFile strings((std::string(QV_SOURCE_DIR) + "/data/localized/en/strings.xml").c_str(), FILE_READ);
        ASSERT_EQ(ZStringTable::GetInstance()->LoadXml(&strings), 0u);
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        ZStringTable::DestroyInstance();
    }
};

class RefusedFileNoticeTest : public NoticeTest, public testing::WithParamInterface<RefusalCase>
{
};
} // namespace

TEST_P(RefusedFileNoticeTest, TheMainMenuComesUpWithANoticeThatOneClickOnOkPutsAway)
{
    const RefusalCase& c = GetParam();
    std::filesystem::create_directories(home + "/override/boards");
    Override("boards/noexit", kNoExitBoard);
    Override("boards/noair", kNoAirBoard);
    Override("boards/halfsecond", kHalfSecondBoard);
    Override("boards/huge", HugeBoard());
    if (c.records)
        Override("tiles_and_artifacts.xml", c.records);
    if (c.script)
        Override("levelcontrol.xml", c.script);
    MakePlayer("Ann");
    ScopedSettings board(g_zelkBoard);
    if (c.testBoard)
        g_zelkBoard.SetValue(c.testBoard);
    StartGame();
    ZGameMainMenu* menu = quorvane->GetMainMenu();
    ASSERT_NE(menu, nullptr);
    if (!c.testBoard)
    {
        // The player chooses Play on the main menu.
        ASSERT_TRUE(RunUntilTop(State(menu), 400));
        Frames(30);
        ClickOn(menu->GetRoot()->FindNode("play_game_button"));
    }
    ZDialogGameState* notice = quorvane->GetNoticeDialog();
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(RunUntilTop(notice, 600)) << "the notice never came";
    // The notice stands over the main menu, with the refusal's own text.
    const auto& stack = quorvane->GetStack();
    ASSERT_GE(stack.size(), 2u);
    EXPECT_EQ(stack[stack.size() - 2], State(menu));
    ZDialog2D* dialog = notice->GetDialog();
    ASSERT_NE(dialog, nullptr);
    auto* text = ZEntityCast<ZFontText>(dialog->GetTextNode());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), ZStringTable::GetInstance()->GetText(c.noticeKey));
    EXPECT_NE(text->GetText(), c.noticeKey) << "the string table has no such text";

    Frames(30);
    ASSERT_NE(dialog->GetAcceptButton(), nullptr);
    ClickOn(dialog->GetAcceptButton());
    // After a test board too, the main menu greets the player who was there.
    ZGameState* next = State(menu);
    EXPECT_TRUE(RunUntilTop(next, 200)) << Top()->GetName();
    Frames(60);
    EXPECT_EQ(Top(), next) << "the notice came back";
    const auto& after = quorvane->GetStack();
    EXPECT_EQ(std::count(after.begin(), after.end(), static_cast<ZGameState*>(notice)), 0);
    EXPECT_TRUE(quorvane->GetNoticeDue().empty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedFileNoticeTest, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.what; });

namespace
{
// A screen's own layout cut short, and the screen the player would open to find it so (null: the
// game builds it at start).
struct SBrokenLayout
{
    const char* file;
    ZGameState* (*visit)(ZQuorvane* game);
};

const SBrokenLayout kBrokenLayouts[] = {
    {"mainmenu.xml", nullptr},
    {"settingsmenu.xml", [](ZQuorvane* game) { return static_cast<ZGameState*>(game->GetSettingsMenu()); }},
    {"profilemenu.xml", [](ZQuorvane* game) { return static_cast<ZGameState*>(game->GetProfileMenu()); }},
    {"highscoremenu.xml", [](ZQuorvane* game) { return static_cast<ZGameState*>(game->GetHighscoreMenu()); }},
    {"ingamemenu.xml", [](ZQuorvane* game) { return static_cast<ZGameState*>(game->GetInGameMenu()); }},
    {"dialog_okcancel.xml", nullptr},
    {"dialog_restart.xml", nullptr},
    {"inputname.xml", nullptr},
    {"bonusendoflevel.xml", nullptr},
    {"characterscreen.xml",
     [](ZQuorvane* game) { return static_cast<ZGameState*>(game->GetCharacterScreen()); }},
    {"inventoryscreen.xml",
     [](ZQuorvane* game) { return static_cast<ZGameState*>(game->GetInventoryScreen()); }},
    {"mapscreen.xml", [](ZQuorvane* game) { return game->GetMapScreen(); }},
    {"endoflevel.xml", [](ZQuorvane* game) { return static_cast<ZGameState*>(game->GetEndOfLevel()); }},
    {"storyscreen_overlay.xml",
     [](ZQuorvane* game) { return static_cast<ZGameState*>(game->GetStoryScreen()); }},
    {"helpmenu.xml", [](ZQuorvane* game) { return game->GetHelpMenu(); }},
    {"credits.xml", [](ZQuorvane* game) { return game->GetCredits(); }},
    {"shop1.xml", [](ZQuorvane* game) { return static_cast<ZGameState*>(game->GetShop(0)); }},
};

void PrintTo(const SBrokenLayout& c, std::ostream* out)
{
    *out << c.file;
}

class BrokenLayoutNoticeTest : public NoticeTest, public testing::WithParamInterface<SBrokenLayout>
{
};
} // namespace

// Whichever screen's layout is broken, the player meets the one notice that the game's files are
// damaged (drawn from the notices' own layout, so over an empty main menu as well), naming that
// file in the log, and its one button ends the game.
TEST_P(BrokenLayoutNoticeTest, TheDamagedFilesNoticeComesAndItsButtonEndsTheGame)
{
    const SBrokenLayout& c = GetParam();
    Override(c.file, "<scenetree><group name=\"cut\"><sprite2d name=\"short\"");
    MakePlayer("Ann");
    StartGame();
    ZDialogGameState* notice = quorvane->GetDamagedFilesDialog();
    ASSERT_NE(notice, nullptr);
    if (!RunUntilTop(notice, 300) && c.visit)
    {
        ZGame::GotoState(c.visit(quorvane));
        EXPECT_TRUE(RunUntilTop(notice, 300)) << c.file << ": " << Top()->GetName();
    }
    ASSERT_EQ(Top(), State(notice)) << c.file << ": " << Top()->GetName();
    EXPECT_EQ(ZFileNotices::FirstDamagedGameFile(), std::string("resources:") + c.file);
    ZDialog2D* dialog = notice->GetDialog();
    ASSERT_NE(dialog, nullptr);
    auto* text = ZEntityCast<ZFontText>(dialog->GetTextNode());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), ZStringTable::GetInstance()->GetText("notice.damagedfiles"));
    EXPECT_FALSE(engine->TestFlags(kEngineQuit));
    Frames(30);
    ASSERT_NE(dialog->GetAcceptButton(), nullptr);
    ClickOn(dialog->GetAcceptButton());
    EXPECT_TRUE(engine->TestFlags(kEngineQuit)) << c.file;
}

INSTANTIATE_TEST_SUITE_P(Layouts, BrokenLayoutNoticeTest, testing::ValuesIn(kBrokenLayouts),
                         [](const testing::TestParamInfo<SBrokenLayout>& info)
                         {
                             std::string name = info.param.file;
                             name.erase(name.find('.'));
                             return name;
                         });

// The high-score table as 4 KB of zeros: it is kept aside, the main menu comes up with the notice
// naming the file it was kept as, and one click on OK puts it away.
TEST_F(NoticeTest, DamagedHighScoresAreKeptAsideAndTheNoticeNamesTheFile)
{
    std::string path;
    ASSERT_EQ(GetUserDataFolder(path, nullptr, "highscores.dat"), 0);
    std::ofstream(path, std::ios::binary) << std::string(4096, '\0');
    ZHighscoreTable::DestroyInstance();
    MakePlayer("Ann");
    StartGame();
    ZDialogGameState* notice = quorvane->GetSetAsideDialog();
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(RunUntilTop(notice, 400)) << Top()->GetName();
    EXPECT_EQ(qvtest::ReadWholeFile(path + ".damaged"), std::string(4096, '\0'));
    const auto& stack = quorvane->GetStack();
    ASSERT_GE(stack.size(), 2u);
    EXPECT_EQ(stack[stack.size() - 2], State(quorvane->GetMainMenu()));
    ZDialog2D* dialog = notice->GetDialog();
    ASSERT_NE(dialog, nullptr);
    auto* text = ZEntityCast<ZFontText>(dialog->GetTextNode());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetText(), FormatChecked(ZStringTable::GetInstance()->GetText("notice.aside.highscores"),
                                             {"highscores.dat.damaged"}));
    EXPECT_NE(text->GetText().find("highscores.dat.damaged"), std::string::npos);
    Frames(30);
    ASSERT_NE(dialog->GetAcceptButton(), nullptr);
    ClickOn(dialog->GetAcceptButton());
    EXPECT_TRUE(RunUntilTop(State(quorvane->GetMainMenu()), 200)) << Top()->GetName();
    Frames(60);
    EXPECT_EQ(Top(), State(quorvane->GetMainMenu())) << "the notice came back";
    EXPECT_FALSE(engine->TestFlags(kEngineQuit));
}

// Two hundred journals a start cannot trust (each garbage, left beside the high scores): each is
// kept aside, and the player meets one notice that says how many, not two hundred; its OK puts it
// away for good, and the records that kept it for the next start go with it.
TEST_F(NoticeTest, ManyJournalsSetAsideAreToldInOneNoticeThatSaysHowMany)
{
    std::string data;
    ASSERT_EQ(GetUserDataFolder(data, nullptr, ""), 0);
    constexpr int kJournals = 200;
    for (int i = 0; i < kJournals; ++i)
        std::ofstream(data + "savebatch" + std::to_string(4000000 + i) + ".journal", std::ios::binary)
            << "not a journal at all";
    MakePlayer("Ann");
    StartGame();
    ZDialogGameState* notice = quorvane->GetSetAsideDialog();
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(RunUntilTop(notice, 400)) << Top()->GetName();
    auto* text = ZEntityCast<ZFontText>(notice->GetDialog()->GetTextNode());
    ASSERT_NE(text, nullptr);
    const std::string format = ZStringTable::GetInstance()->GetText("notice.aside.savebatches");
    EXPECT_EQ(
        text->GetText().rfind(FormatChecked(format.substr(0, format.find("%s")).c_str(), {kJournals}), 0), 0u)
        << text->GetText();
    EXPECT_NE(text->GetText().find(".journal.damaged"), std::string::npos) << text->GetText();
    int kept = 0, records = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data))
    {
        const std::string name = entry.path().filename().string();
        kept += name.size() > 16 && name.compare(name.size() - 16, 16, ".journal.damaged") == 0 ? 1 : 0;
        records += name.find(".journal.damaged.notice") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(kept, kJournals);
    EXPECT_EQ(records, kJournals);
    Frames(30);
    ClickOn(notice->GetDialog()->GetAcceptButton());
    EXPECT_TRUE(RunUntilTop(State(quorvane->GetMainMenu()), 200)) << Top()->GetName();
    Frames(120);
    EXPECT_EQ(Top(), State(quorvane->GetMainMenu())) << "another notice came";
    ZFileNotices::FinishTold();
    records = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data))
        records += entry.path().filename().string().find(".notice") != std::string::npos ? 1 : 0;
    EXPECT_EQ(records, 0) << "the answered notices would be told again";
}

// Ten thousand records of notices not yet seen, of seven kinds (one naming a kind the game never
// writes): the player meets one notice a kind, each saying how many and naming the first, an unknown
// kind in the words for any file; each OK is answered within a frame's time (the records are removed
// on a thread of their own, and the notices gathered in one pass), and none of them comes back.
TEST_F(NoticeTest, TenThousandKeptNoticesAreToldOnceAKindAndEachOkIsAnsweredWithinAFrame)
{
    std::string data;
    ASSERT_EQ(GetUserDataFolder(data, nullptr, ""), 0);
    struct SKind
    {
        const char* prefix; // the files' names begin with it (their order is the notices' order)
        const char* key;    // the kind the records name
        int count;
        const char* toldAs; // the text many of them are told with
    };
    const SKind kinds[] = {
        {"a_profile", "notice.aside.profile", 3000, ZFileNotices::kManyFilesKey},
        {"b_journal", "notice.aside.savebatch", 2000, "notice.aside.savebatches"},
        {"c_scores", "notice.aside.highscores", 1500, ZFileNotices::kManyFilesKey},
        {"d_crew", "notice.aside.crew", 1500, ZFileNotices::kManyFilesKey},
        {"e_progress", "notice.aside.progress", 1000, ZFileNotices::kManyFilesKey},
        {"f_settings", "notice.aside.settings", 999, ZFileNotices::kManyFilesKey},
        {"g_forged", "notice.aside.nosuchkind", 1, ZFileNotices::kAnyFileKey},
    };
    for (const SKind& kind : kinds)
        for (int i = 0; i < kind.count; ++i)
        {
            char name[64];
            std::snprintf(name, sizeof name, "%s_%04d.txt.damaged", kind.prefix, i);
            std::ofstream(data + name, std::ios::binary) << "kept";
            std::ofstream(data + name + ".notice", std::ios::binary) << "quorvane notice 1\n"
                                                                     << kind.key << "\n";
        }
    MakePlayer("Ann");
    StartGame();
    ZDialogGameState* notice = quorvane->GetSetAsideDialog();
    ASSERT_NE(notice, nullptr);
    // Told after the game's own listener, which hands the records to their remover: whether the last
    // record of the kind is still there at that moment. The remover goes through them in the notices'
    // order, so it is, however slow the rest of the frame; removed by the answer itself, none is.
    struct SAnswerWatch : IDialogListener
    {
        std::string last;
        int answers = 0;
        bool lastKept = false;
        void OnDialogAccepted(ZDialogGameState*) override
        {
            ++answers;
            lastKept = last.empty() || std::filesystem::exists(last);
        }
    } watch;
    notice->ZEventProducer<IDialogListener>::AddListener(&watch);
    struct SUnwatch
    {
        ZDialogGameState* dialog;
        IDialogListener* listener;
        ~SUnwatch() { dialog->ZEventProducer<IDialogListener>::RemoveListener(listener); }
    } unwatch{notice, &watch};
    ZStringTable* strings = ZStringTable::GetInstance();
    for (const SKind& kind : kinds)
    {
        SCOPED_TRACE(kind.prefix);
        ASSERT_TRUE(RunUntilTop(notice, 400)) << Top()->GetName();
        // The notice finds its parts when it first shows.
        auto* text = ZEntityCast<ZFontText>(notice->GetDialog()->GetTextNode());
        ASSERT_NE(text, nullptr);
        char first[64];
        std::snprintf(first, sizeof first, "%s_0000.txt.damaged", kind.prefix);
        const std::string expected = kind.count > 1
                                         ? FormatChecked(strings->GetText(kind.toldAs), {kind.count, first})
                                         : FormatChecked(strings->GetText(kind.toldAs), {first});
        EXPECT_EQ(text->GetText(), expected);
        // A frame's time on this machine and build, the slowest of a few before the click.
        double frame = 0.0;
        for (int i = 0; i < 30; ++i)
            frame = std::max(frame, HeldSeconds([this] { Frames(1); }));
        char last[80];
        std::snprintf(last, sizeof last, "%s_%04d.txt.damaged.notice", kind.prefix, kind.count - 1);
        watch.last = kind.count < 100 ? std::string() : data + last;
        const int answers = watch.answers;
        double longest = HeldSeconds([&] { ClickOn(notice->GetDialog()->GetAcceptButton()); });
        ASSERT_EQ(watch.answers, answers + 1) << "the OK was not answered";
        // Until the notice has gone no frame may hold the game.
        for (int i = 0; i < 200 && Top() == notice; ++i)
            longest = std::max(longest, HeldSeconds([this] { Frames(1); }));
        std::printf("%s: %d told in one notice, OK answered in %.3f s (its longest frame; a frame before "
                    "it %.3f s)\n",
                    kind.prefix, kind.count, longest, frame);
        EXPECT_TRUE(watch.lastKept) << "the answer removed the records itself";
        EXPECT_LT(longest, frame + 1.0) << "the answer held the game";
        Frames(5);
    }
    // The removals are done before the records are counted; a game that ends waits for them too.
    ZFileNotices::FinishTold();
    EXPECT_TRUE(RunUntilTop(State(quorvane->GetMainMenu()), 200)) << Top()->GetName();
    Frames(120);
    EXPECT_EQ(Top(), State(quorvane->GetMainMenu())) << "another notice came";
    int records = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data))
        records += entry.path().filename().string().find(".notice") != std::string::npos ? 1 : 0;
    EXPECT_EQ(records, 0) << "answered notices would be told again";
}
