// The game's own campaign picked up again after the game was closed, on the real game object with
// "levelcontrol.xml", the player's saved files and a game started afresh: a player who wins a dive
// and closes the game on the screen that follows it (a story, a shop, the crew screen, a bonus
// search) comes back to that screen or to the chart after it, and the chart's next dive is the one
// after the won dive, which keeps the score it brought once; a search closed on its prize page does
// not come again. A disk that fails the dive's results keeps none of them and says so on screen. After
// the campaign's last dive, its finale and the chart, the main menu's Play shows the chart again, not
// the last dive. A file whose place and medals disagree has the card and Dive! name one dive.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fs/ZFile.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/ui/ZDialog2D.h"
#include "engine/ui/ZDialogGameState.h"
#include "game/common/ZCommonSettings.h"
#include "game/dive/ZInGame.h"
#include "game/dive/campaign/ZLevelControl.h"
#include "game/dive/crew/ZBonusEndOfLevel.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/dive/hud/ZCompletionBar.h"
#include "game/dive/hud/ZTreasureBar.h"
#include "game/hiddenobject/ZHiddenObjectGame.h"
#include "game/screens/ZGameEndOfLevel.h"
#include "game/screens/ZGameStoryScreen.h"
#include "game/screens/ZLevelPreview.h"
#include "game/screens/ZShop.h"
#include "game/screens/map/ZMapScreen.h"
#include "game/shell/ZGameMainMenu.h"
#include "tests/support/DisplayTestSupport.h"
#include "tests/support/ShellTestSupport.h"

using namespace shelltest;

namespace
{
class CampaignResumeTest : public ShellTest
{
protected:
    // The game ends and starts again in the same process, as the program never does: the dive's
    // singletons outlive the first game object and are taken over by the second, which the leak
    // checker cannot tell from a leak.
    std::unique_ptr<qvtest::LeakCheckPause> m_restartPause = std::make_unique<qvtest::LeakCheckPause>();

    // The game closed (as on the window's close or a termination signal, which save on the way
    // out) and started again.
    void CloseAndStartAgain()
    {
        quorvane->SaveOnExit();
        RestartGame();
    }
    // A player whose campaign stands on the chart before dive `number`, every dive before it won,
    // saved by the game itself; the game started again on it.
    void StandBeforeDive(int number)
    {
        MakePlayer("Ann");
        StartGame();
        Frames(40);
        ZLevelControl* campaign = ZLevelControl::GetInstance();
        const auto& levels = campaign->GetLevels();
        ASSERT_LE(size_t(number), levels.size());
        for (int i = 0; i + 1 < number; ++i)
        {
            levels[size_t(i)]->medal = kMedalComplete;
            levels[size_t(i)]->score = 1000;
        }
        campaign->SetEntryIndex(levels[size_t(number) - 1]->lci - 1);
        ASSERT_TRUE(campaign->GetEntries()[size_t(campaign->GetEntryIndex())]->IsCheckpoint());
        campaign->ApplyCurrentSettings();
        ASSERT_EQ(ZProfileManager::GetInstance()->SaveProfile(), 0);
        CloseAndStartAgain();
    }
    static bool Offered(ZButton2D* button) { return button && !button->IsHidden() && button->IsEnabled(); }
    void ClickPlay()
    {
        ZGameState* menu = State(quorvane->GetMainMenu());
        ASSERT_TRUE(RunUntilTop(menu, 400));
        Frames(30);
        ClickOn(menu->GetRoot()->FindNodeAnywhere("play_game_button"));
    }
    // One answer to the screen on top, as a player gives it: the story read on (skip, next, yes),
    // the crew screen's continue, the shop left, the bonus search's start page closed and the
    // search left, a question answered yes, the new-stock notice closed; on the chart its dive
    // button and on the card its dive button, unless `toChart` stops on the chart.
    bool Answer(bool toChart)
    {
        ZGameState* top = Top();
        ZGameStoryScreen* story = quorvane->GetStoryScreen();
        ZCharacterScreen* crew = quorvane->GetCharacterScreen();
        auto* map = static_cast<ZMapScreen*>(quorvane->GetMapScreen());
        if (top == State(story))
        {
            if (Offered(story->GetSkipButton()))
                ClickOn(story->GetSkipButton());
            else if (Offered(story->GetNextButton()))
                ClickOn(story->GetNextButton());
            else if (Offered(story->GetYesButton()))
                ClickOn(story->GetYesButton());
        }
        else if (top == State(crew))
            ClickOn(crew->GetContinueButton());
        else if (top == State(quorvane->GetBonusDialog()))
            ClickOn(quorvane->GetBonusDialog()->GetButton());
        else if (top == State(quorvane->GetOkCancelDialog()))
            ClickOn(quorvane->GetOkCancelDialog()->GetDialog()->GetAcceptButton());
        else if (top == quorvane->GetNewStockDialog())
            ClickOn(top->GetRoot()->FindNodeAnywhere("button_ok"));
        else if (top == State(map))
        {
            if (toChart)
                return false;
            ClickOn(map->GetContinueButton());
        }
        else if (top == quorvane->GetLevelPreview())
            ClickOn(top->GetRoot()->FindNodeAnywhere("button_play"));
        else
        {
            for (int i = 0; i < ZQuorvane::kBonusGames; ++i)
                if (ZHiddenObjectGame* bonus = quorvane->GetBonusGame(i); bonus && top == State(bonus))
                    ClickOn(bonus->GetLeaveButton());
            for (int i = 0; i < 3; ++i)
                if (ZShop* shop = quorvane->GetShop(i); shop && top == State(shop))
                    ClickOn(shop->GetRoot()->FindNodeAnywhere("button_finish"));
        }
        return true;
    }
    // The screens answered until the dive plays (or, with `toChart`, until the chart is on top).
    void PlayOn(bool toChart)
    {
        ZGameState* dive = quorvane->GetInGame();
        ZGameState* map = quorvane->GetMapScreen();
        for (int step = 0; step < 60 && Top() != dive; ++step)
        {
            for (int i = 0; i < 40 && Top() != dive; ++i)
            {
                Frames(1);
                Note();
            }
            if (Top() == dive || (toChart && Top() == map))
                break;
            if (!Answer(toChart))
                break;
            Note();
        }
        Note();
    }
    // The dive on top reaches its completion with `treasure` in the chest and ends: the end of
    // level comes up.
    ZGameEndOfLevel* WinDive(uint32_t treasure)
    {
        auto* dive = static_cast<ZInGame*>(quorvane->GetInGame());
        Frames(250);
        ZTreasureBar::PeekInstance()->AddTreasure(treasure);
        ZCompletionBar* bar = ZCompletionBar::PeekInstance();
        ZTextureResource* crown = ZTexture::FindOrLoad("resources:artifact_c.png", 0, 1);
        for (int i = 0; i < bar->GetThreshold(0); ++i)
            bar->FillSlot('C', crown);
        Frames(120);
        dive->BeginEndDive();
        ZGameEndOfLevel* end = quorvane->GetEndOfLevel();
        return RunUntilTop(end, 300) ? end : nullptr;
    }
    ZInGame* Dive() const { return static_cast<ZInGame*>(quorvane->GetInGame()); }
};

// A player's file whose place in the campaign and whose medals disagree (hand-edited, or from an
// older game): the campaign stands before one dive while the dives before it are not all won, or
// stands behind dives already won. The chart's card and its Dive! name the same dive, the one after
// the last won, and the log says the file disagrees with itself; a file that agrees says nothing.
TEST_F(CampaignResumeTest, WhereTheProgressAndTheMedalsDisagreeTheCardAndDiveNameTheSameDive)
{
    const struct
    {
        const char* what;
        int won;          // dives 1 to this one won, none after
        int standsBefore; // the campaign's place: `back` entries before this dive
        int back;
        int dive; // what the card says and Dive! starts
        bool disagrees;
    } files[] = {
        {"place and medals agree", 2, 3, 1, 3, false},
        // On the coral sea's arrival story, with dive 2 not won.
        {"the place ahead of the medals", 1, 12, 2, 2, true},
        {"the place behind the medals", 5, 2, 1, 6, true},
    };
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.what);
        ZLevelControl* campaign = ZLevelControl::GetInstance();
        const auto& levels = campaign->GetLevels();
        ASSERT_LT(size_t(std::max(file.won, file.standsBefore)), levels.size());
        for (size_t i = 0; i < levels.size(); ++i)
        {
            levels[i]->medal = int(i) < file.won ? kMedalComplete : kMedalNone;
            levels[i]->score = int(i) < file.won ? 1000 : 0;
        }
        campaign->SetEntryIndex(levels[size_t(file.standsBefore) - 1]->lci - file.back);
        campaign->ApplyCurrentSettings();
        ASSERT_EQ(ZProfileManager::GetInstance()->SaveProfile(), 0);
        testing::internal::CaptureStderr();
        CloseAndStartAgain();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("disagrees with itself") != std::string::npos, file.disagrees) << log;

        seen.clear();
        ClickPlay();
        PlayOn(false);
        ASSERT_EQ(Top(), State(Dive())) << SeenNames();
        auto* card = static_cast<ZLevelPreview*>(quorvane->GetLevelPreview());
        ASSERT_NE(card->GetLevel(), nullptr);
        EXPECT_EQ(card->GetLevel()->number, file.dive);
        EXPECT_EQ(Dive()->GetLevelNumber(), file.dive) << "the card said dive " << card->GetLevel()->number;
    }
}

// One kind of screen that follows a won dive before the next chart.
struct SAfterDive
{
    const char* kind;
    int dive;
    const char* next;
};
void PrintTo(const SAfterDive& c, std::ostream* os)
{
    *os << c.kind << " after dive " << c.dive;
}

class ScreenAfterADive : public CampaignResumeTest, public ::testing::WithParamInterface<SAfterDive>
{
protected:
    ZGameState* ScreenOfKind(const char* kind)
    {
        const std::string k = kind;
        if (k == "story")
            return State(quorvane->GetStoryScreen());
        if (k == "shop")
            return State(quorvane->GetShop(0));
        if (k == "crew")
            return State(quorvane->GetCharacterScreen());
        // The search's start page, and for "prize" its prize page after the search was won.
        return State(quorvane->GetBonusDialog());
    }
};

TEST_P(ScreenAfterADive, ClosedThereTheGameComesBackToItOrTheChartAndOffersTheNextDive)
{
    const SAfterDive& c = GetParam();
    StandBeforeDive(c.dive);
    if (HasFatalFailure())
        return;
    ZLevel* won = ZLevelControl::GetInstance()->GetLevels()[size_t(c.dive) - 1];
    const std::string wonBoard = won->GetBoardName();

    // Play: the chart, the card and the dive before the screen.
    ClickPlay();
    PlayOn(false);
    ASSERT_EQ(Top(), State(Dive())) << SeenNames();
    ASSERT_EQ(Dive()->GetLevelNumber(), c.dive);

    // Won; its results counted and continued: the screen the win opens comes up.
    ZGameEndOfLevel* end = WinDive(700);
    ASSERT_NE(end, nullptr);
    Frames(60);
    ClickOn(end->GetContinueButton());
    ZGameState* screen = ScreenOfKind(c.kind);
    ASSERT_TRUE(RunUntilTop(screen, 400)) << Top()->GetName();
    Frames(30);
    const bool prize = std::string(c.kind) == "prize";
    if (prize)
    {
        // The search started from its start page and won: its prize is paid and shown.
        ClickOn(quorvane->GetBonusDialog()->GetButton());
        Frames(30);
        ZHiddenObjectGame* search = nullptr;
        for (int i = 0; i < ZQuorvane::kBonusGames; ++i)
            if (ZHiddenObjectGame* bonus = quorvane->GetBonusGame(i); bonus && Top() == State(bonus))
                search = bonus;
        ASSERT_NE(search, nullptr) << Top()->GetName();
        search->EndLevel(true);
        ASSERT_TRUE(RunUntilTop(screen, 200)) << Top()->GetName();
        ASSERT_FALSE(quorvane->GetBonusDialog()->IsBeforeSearch());
        Frames(30);
    }
    const int32_t score = g_profileScore.GetValue();
    const int32_t treasure = g_profileTreasure.GetValue();
    ASSERT_GT(score, 700);

    // Closed there, started again: the won dive, its score and its medal are kept.
    CloseAndStartAgain();
    EXPECT_EQ(g_profileScore.GetValue(), score);
    EXPECT_EQ(g_profileTreasure.GetValue(), treasure);
    won = ZLevelControl::GetInstance()->GetLevels()[size_t(c.dive) - 1];
    EXPECT_GE(won->medal, kMedalComplete);

    // Play: the screen left (or the chart after it), then the chart offers the next dive, and its
    // card and its dive button start that one, not the won dive again.
    seen.clear();
    ClickPlay();
    PlayOn(true);
    ASSERT_EQ(Top(), quorvane->GetMapScreen()) << SeenNames();
    EXPECT_FALSE(Seen(State(Dive()))) << SeenNames();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front() == ScreenOfKind(c.kind) || seen.front() == quorvane->GetMapScreen())
        << SeenNames();
    // A search closed on its prize page is over: it does not come again with another prize.
    if (prize)
    {
        EXPECT_FALSE(Seen(ScreenOfKind(c.kind))) << SeenNames();
    }
    PlayOn(false);
    ASSERT_EQ(Top(), State(Dive())) << SeenNames();
    auto* card = static_cast<ZLevelPreview*>(quorvane->GetLevelPreview());
    ASSERT_NE(card->GetLevel(), nullptr);
    EXPECT_EQ(card->GetLevel()->number, c.dive + 1);
    EXPECT_EQ(Dive()->GetLevelNumber(), c.dive + 1) << "the won dive " << wonBoard << " is played again";
    EXPECT_EQ(Dive()->GetLevelName(), c.next);
    EXPECT_EQ(g_profileScore.GetValue(), score);
    EXPECT_EQ(g_profileTreasure.GetValue(), treasure);
}

INSTANTIATE_TEST_SUITE_P(Campaign, ScreenAfterADive,
                         ::testing::Values(SAfterDive{"story", 22, "shipwreck_01"},
                                           SAfterDive{"shop", 3, "sand_04"}, SAfterDive{"crew", 5, "sand_06"},
                                           SAfterDive{"bonus", 8, "sand_09"},
                                           SAfterDive{"prize", 8, "sand_09"}),
                         [](const ::testing::TestParamInfo<SAfterDive>& info)
                         { return std::string(info.param.kind); });

TEST_F(CampaignResumeTest, AfterTheFinaleAndTheChartPlayFromTheMainMenuShowsTheChart)
{
    const int last = 66;
    StandBeforeDive(last);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(int(ZLevelControl::GetInstance()->GetLevels().size()), last);

    // The last dive won, its finale read, the chart.
    ClickPlay();
    PlayOn(false);
    ASSERT_EQ(Top(), State(Dive())) << SeenNames();
    ASSERT_EQ(Dive()->GetLevelNumber(), last);
    ZGameEndOfLevel* end = WinDive(700);
    ASSERT_NE(end, nullptr);
    Frames(60);
    ClickOn(end->GetContinueButton());
    seen.clear();
    PlayOn(true);
    ASSERT_EQ(Top(), quorvane->GetMapScreen()) << SeenNames();
    EXPECT_TRUE(Seen(State(quorvane->GetStoryScreen()))) << "no finale: " << SeenNames();
    Frames(60);

    // The chart's menu button, then Play: the chart again, and no dive.
    auto* map = static_cast<ZMapScreen*>(quorvane->GetMapScreen());
    ClickOn(map->GetRoot()->FindNode("ui/button_exit"));
    seen.clear();
    ClickPlay();
    for (int i = 0; i < 300; ++i)
    {
        Frames(1);
        Note();
    }
    EXPECT_EQ(Top(), State(map)) << Top()->GetName() << "; seen: " << SeenNames();
    EXPECT_FALSE(Seen(State(Dive()))) << SeenNames();
}

// How a disk lets the player down: a profiles folder that takes no writes, or room for the small
// files but not for the campaign's progress; with room again before the game is closed, or not.
struct SFailingDisk
{
    const char* name;
    bool readOnly;
    bool roomBeforeClosing;
};
void PrintTo(const SFailingDisk& c, std::ostream* os)
{
    *os << c.name;
}

class FailingDisk : public CampaignResumeTest, public ::testing::WithParamInterface<SFailingDisk>
{
protected:
    void SetUp() override
    {
        CampaignResumeTest::SetUp();
        // The game's texts, as the packed game reads them.
        ZFile strings((std::string(QV_SOURCE_DIR) + "/data/localized/en/strings.xml").c_str(), FILE_READ);
        ASSERT_EQ(ZStringTable::GetInstance()->LoadXml(&strings), 0u);
    }
    void TearDown() override
    {
        Lift();
        CampaignResumeTest::TearDown();
        ZStringTable::DestroyInstance();
    }
    // Every file under the profiles folder, by path.
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_profiles))
            if (entry.is_regular_file())
            {
                std::ifstream in(entry.path(), std::ios::binary);
                files[entry.path().string()] = {std::istreambuf_iterator<char>(in),
                                                std::istreambuf_iterator<char>()};
            }
        return files;
    }
    // The folder read-only (a read-only bind mount for root, whom permissions do not stop), or
    // every file limited to `limit` bytes. False when this machine can do neither.
    bool Fail(size_t limit)
    {
        if (GetParam().readOnly)
        {
            if (geteuid() != 0)
            {
                for (const auto& entry : std::filesystem::recursive_directory_iterator(m_profiles))
                    if (entry.is_directory())
                        chmod(entry.path().c_str(), 0555);
                chmod(m_profiles.c_str(), 0555);
                m_chmodded = true;
                return true;
            }
            if (mount(m_profiles.c_str(), m_profiles.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return false;
            m_mounted = true;
            return mount(nullptr, m_profiles.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) ==
                   0;
        }
        getrlimit(RLIMIT_FSIZE, &m_savedLimit);
        m_savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = m_savedLimit;
        limited.rlim_cur = limit;
        m_limited = setrlimit(RLIMIT_FSIZE, &limited) == 0;
        return m_limited;
    }
    void Lift()
    {
        if (m_mounted)
            umount2(m_profiles.c_str(), MNT_DETACH);
        if (m_chmodded)
        {
            chmod(m_profiles.c_str(), 0755);
            for (const auto& entry : std::filesystem::recursive_directory_iterator(m_profiles))
                if (entry.is_directory())
                    chmod(entry.path().c_str(), 0755);
        }
        if (m_limited)
        {
            setrlimit(RLIMIT_FSIZE, &m_savedLimit);
            std::signal(SIGXFSZ, m_savedSignal);
        }
        m_mounted = m_chmodded = m_limited = false;
    }

    std::string m_profiles;
    bool m_mounted = false, m_chmodded = false, m_limited = false;
    struct rlimit m_savedLimit = {};
    void (*m_savedSignal)(int) = SIG_DFL;
};

TEST_P(FailingDisk, ADivesResultsAreKeptWholeOrNotAtAllAndThePlayerIsToldOnce)
{
    const SFailingDisk& c = GetParam();
    StandBeforeDive(2);
    if (HasFatalFailure())
        return;
    ZProfileManager* profiles = ZProfileManager::GetInstance();
    m_profiles = profiles->GetProfilesFolder();
    m_profiles.pop_back();
    std::string folder = profiles->GetCurrentFolder();
    folder.pop_back();
    ClickPlay();
    PlayOn(false);
    ASSERT_EQ(Top(), State(Dive())) << SeenNames();
    ASSERT_EQ(Dive()->GetLevelNumber(), 2);

    // The disk fails as the dive is played: room for every file but the campaign's progress, or none.
    const auto before = Files();
    size_t small = 0, progress = 0;
    for (const auto& [path, text] : before)
    {
        size_t& largest = path.ends_with("levels.xml") ? progress : small;
        largest = std::max(largest, text.size());
    }
    ASSERT_LT(small * 3, progress) << "the progress file is no larger than the others";
    if (!Fail(small * 2))
        GTEST_SKIP() << "this machine cannot make a folder read-only for root (no bind mount)";
    const int32_t treasure = g_profileTreasure.GetValue();
    ZGameEndOfLevel* end = WinDive(700);
    ASSERT_NE(end, nullptr);
    const int32_t earned = g_profileTreasure.GetValue() - treasure;
    ASSERT_GT(earned, 700);

    // Over the results, a notice says that the progress cannot be saved and where, drawn on top.
    ZDialogGameState* notice = quorvane->GetSaveFailureDialog();
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(RunUntilTop(State(notice), 200)) << Top()->GetName();
    Frames(30);
    const auto drawn = DrawFrame();
    EXPECT_GT(DrawnUnder(drawn, notice->GetRoot()->FindNodeAnywhere("panel")), 0u);
    ASSERT_FALSE(drawn.empty());
    // Over the results: drawn after every part of them.
    size_t lastResult = 0, firstNotice = drawn.size();
    for (size_t i = 0; i < drawn.size(); ++i)
    {
        if (DrawnUnder({drawn[i]}, end->GetRoot()))
            lastResult = i;
        if (DrawnUnder({drawn[i]}, notice->GetRoot()) && firstNotice == drawn.size())
            firstNotice = i;
    }
    EXPECT_LT(lastResult, firstNotice);
    auto* text = ZEntityCast<ZFontText>(notice->GetDialog()->GetTextNode());
    ASSERT_NE(text, nullptr);
    EXPECT_NE(text->GetText().find("progress cannot be saved"), std::string::npos) << text->GetText();
    EXPECT_NE(text->GetText().find(folder), std::string::npos) << text->GetText();
    // Nothing of the dive is in the files: not its treasure, not its medal.
    EXPECT_EQ(Files(), before);

    // Put away; the saves that follow fail as well, untold.
    ClickOn(notice->GetDialog()->GetAcceptButton());
    ASSERT_TRUE(RunUntilTop(end, 200)) << Top()->GetName();
    Frames(60);
    ClickOn(end->GetContinueButton());
    seen.clear();
    for (int i = 0; i < 300; ++i)
    {
        Frames(1);
        Note();
    }
    EXPECT_FALSE(Seen(State(notice))) << SeenNames();
    EXPECT_EQ(Files(), before);

    // Closed (with room again, or not) and started again: the dive is in the files whole and the
    // chart offers the next one, its treasure paid once; or none of it is, and the dive is offered
    // again, unpaid.
    if (c.roomBeforeClosing)
        Lift();
    quorvane->SaveOnExit();
    Lift();
    RestartGame();
    const ZLevel* won = ZLevelControl::GetInstance()->GetLevels()[1];
    EXPECT_EQ(g_profileTreasure.GetValue(), treasure + (c.roomBeforeClosing ? earned : 0));
    EXPECT_EQ(won->medal >= kMedalComplete, c.roomBeforeClosing) << won->medal;
    seen.clear();
    ClickPlay();
    PlayOn(false);
    ASSERT_EQ(Top(), State(Dive())) << SeenNames();
    EXPECT_EQ(Dive()->GetLevelNumber(), c.roomBeforeClosing ? 3 : 2);
    EXPECT_EQ(g_profileTreasure.GetValue(), treasure + (c.roomBeforeClosing ? earned : 0));
}

INSTANTIATE_TEST_SUITE_P(Campaign, FailingDisk,
                         ::testing::Values(SFailingDisk{"ReadOnlyFolder", true, false},
                                           SFailingDisk{"RoomForSomeFilesThenRoomAgain", false, true},
                                           SFailingDisk{"RoomForSomeFilesToTheEnd", false, false}),
                         [](const ::testing::TestParamInfo<SFailingDisk>& info)
                         { return std::string(info.param.name); });
} // namespace
