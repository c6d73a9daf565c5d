#pragma once
// The game object on the real state stack with the game's own layouts: the authored files of data/
// and the generated pictures and lists of the build mounted as "resources", a recording renderer,
// the input fed by the test, a private user-data folder, and frames that run the input, the scene
// and the game's update as the engine does. The splash is off, so the loader runs at start.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/app/ZEngine.h"
#include "engine/app/ZFader.h"
#include "engine/audio/ZAudioNullSound.h"
#include "engine/audio/ZPlayList.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/fs/ZUserDataFolder.h"
#include "engine/platform/ZSingleInstanceLock.h"
#include "engine/resource/ZHighscoreTable.h"
#include "engine/resource/ZProfileManager.h"
#include "engine/resource/ZResourceManager.h"
#include "engine/scene/ZGeom.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/dive/ZInGame.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/screens/ZGameStoryScreen.h"
#include "game/shell/ZQuorvane.h"
#include "game/shell/ZShellSettings.h"
#include "tests/support/UiTestSupport.h"

namespace shelltest
{
// Audio that remembers what the game asked of the music.
class MusicLog : public ZAudioNullSound
{
public:
    void PlayPlayList(ZPlayListData* list) override
    {
        ++plays;
        playing.CopyTracksFrom(*list);
        on = true;
    }
    ZPlayListData* GetPlayList() override { return &playing; }
    bool IsMusicOn() const override { return on; }
    void FadeInMusic(float seconds) override
    {
        ++fadeIns;
        (void)seconds;
    }
    void PauseAll(bool pause) override { paused = pause; }
    void PauseMusic(bool pause) override { musicPaused = pause; }

    ZPlayListData playing;
    int plays = 0;
    int fadeIns = 0;
    bool on = false;
    bool paused = false;
    bool musicPaused = false;
};

class ShellTest : public uitest::UiTest
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qv_shell_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        // Files a test puts here are read before the game's own.
        std::filesystem::create_directories(home + "/override");
        table.AddMount("resources", (home + "/override").c_str());
        table.AddMount("resources", (std::string(QV_SOURCE_DIR) + "/data").c_str());
        table.AddMount("resources", (std::string(QV_BINARY_DIR) + "/data/resources").c_str());
        table.AddMount("localized", (std::string(QV_SOURCE_DIR) + "/data/localized/en").c_str());
        UiTest::SetUp();
        ASSERT_EQ(engine->CreateLayers(), 0);
        // The game's start holds the instance lock over its data folder before any player's file is
        // read; without it the leftovers of a cut-off save would be left alone.
        std::string data;
        ASSERT_EQ(GetUserDataFolder(data, nullptr, ""), 0);
        ASSERT_EQ(instanceLock.Acquire(home + "/Brannoch", "Quorvane", 0.0, data),
                  ZSingleInstanceLock::Result::Acquired);
        ZLayer2D* layer = ZLayer2DManager::GetInstance()->GetCurrentLayer();
        pointer = ZMousePointer::GetInstance();
        pointer->EnterPhase2();
        pointer->SetLayerCamera(layer->camera);
        audio = new MusicLog();
        engine->SetAudio(audio);
        g_zelkSplashScreen.SetValue(false);
        g_zelkEnableBackground.SetValue(false);
        engine->ClearFlags(kEngineQuit | kEnginePaused);
        // Each test plays as a process of its own starts: the notices' thread that an earlier
        // test's game stopped takes work again before this test's player is made (whose start
        // hands it the journals to set aside), not only once its game is.
        ZFileNotices::Clear();
    }
    void TearDown() override
    {
        g_zelkBoard.SetValue(std::string());
        delete quorvane;
        quorvane = nullptr;
        engine->SetGame(nullptr);
        ZProfileManager::DestroyInstance();
        ZHighscoreTable::DestroyInstance();
        ZToolTipManager::DestroyInstance();
        // Dimming screens make the fader, whose camera lives in this test's scene.
        ZFader::DestroyInstance();
        g_zelkSplashScreen.Reset(false);
        g_zelkEnableBackground.Reset(false);
        g_profileRelaxMode.Reset(false);
        g_enginePauseOnBlur.Reset(false);
        UiTest::TearDown();
        instanceLock.Release();
        std::error_code error;
        std::filesystem::remove_all(home, error);
    }
    // A file of the game's resources replaced for this test.
    void Override(const char* name, const std::string& bytes)
    {
        std::ofstream(home + "/override/" + name, std::ios::binary) << bytes;
    }
    // A player before start, as a returning player has.
    void MakePlayer(const char* name)
    {
        ZProfileManager* profiles = ZProfileManager::GetInstance();
        ASSERT_TRUE(profiles->NewProfile(name));
    }
    void StartGame()
    {
        // A test board comes from the program's arguments, as a developer gives it.
        if (!g_zelkBoard.GetValue().empty())
        {
            const std::string word = "--zelk.board=" + g_zelkBoard.GetValue();
            const char* words[] = {word.c_str()};
            engine->commandLine.SetWords(1, words);
        }
        quorvane = new ZQuorvane();
        engine->SetGame(quorvane);
        quorvane->Start();
        // What the start hands the notices' thread (the journals it sets aside, the notices an
        // earlier game left untold) is done before the frames run: they are counted here, while
        // that thread goes at the machine's pace, and on a busy machine a notice it brings came
        // after a test's count of frames had run out.
        ZFileNotices::FinishTold();
        Frames(10);
    }
    void Frames(int n, double step = 0.02)
    {
        for (int i = 0; i < n; ++i)
        {
            Frame(step);
            quorvane->Update(step);
            // Loads finish within the frame, as in the engine's fixed-step test mode, and what
            // nothing holds any more is freed at its end, as the engine does.
            engine->SettleLoads();
            if (ZResourceManager* resources = ZResourceManager::PeekInstance())
                resources->UnloadParked();
        }
    }
    void Key(uint32_t scanCode, int character = 0)
    {
        input->QueueKeyDown(uint32_t(character) & 0xFF, scanCode << 16);
        input->QueueKeyUp(uint32_t(character) & 0xFF, scanCode << 16);
        input->Update();
        Frames(3);
    }
    // A click with the pointer on the middle of a node, as a player makes it.
    void ClickOn(ZNode* node)
    {
        V3 p{};
        if (auto* geom = ZEntityCast<ZGeom>(node))
            geom->LocalToWorld(p);
        MoveToLogical(p.x, p.y);
        Press();
        Release();
        Frames(3);
    }
    // A returning player's game, started and taken to the chart; null when the chart never came
    // on top.
    ZGameState* ShowChart()
    {
        engine->MountResources();
        MakePlayer("Ann");
        StartGame();
        Frames(40);
        ZGameState* map = quorvane->GetMapScreen();
        if (!map)
            return nullptr;
        ZGame::GotoState(map);
        Frames(40);
        return Top() == map ? map : nullptr;
    }
    ZGameState* Top() { return quorvane->GetTopState(); }
    // The frame as the renderer draws it: every sprite drawn, in order.
    std::vector<const ZNode*> DrawFrame()
    {
        test::Log().clear();
        test::DrawnNodes().clear();
        render->ZRenderBase::RenderFrame();
        render->RenderViews();
        return test::DrawnNodes();
    }
    // How many of the drawn sprites are the node or lie under it.
    static size_t DrawnUnder(const std::vector<const ZNode*>& drawn, const ZNode* node)
    {
        size_t count = 0;
        for (const ZNode* at : drawn)
            for (const ZNode* up = at; up && node; up = up->GetParent())
                if (up == node)
                {
                    ++count;
                    break;
                }
        return count;
    }
    // Frames until the state is on top (at most `limit`).
    bool RunUntilTop(ZGameState* state, int limit)
    {
        for (int i = 0; i < limit && Top() != state; ++i)
            Frames(1);
        return Top() == state;
    }
    // A new player's game started on a board by name, until its board has faded in and the air
    // runs; null when the dive never came on top. The sea stands behind the screens only when asked.
    ZInGame* StartDive(const char* board = "sand_01", bool withSea = false)
    {
        g_zelkEnableBackground.SetValue(withSea);
        MakePlayer("Ann");
        g_zelkBoard.SetValue(board);
        StartGame();
        auto* dive = static_cast<ZInGame*>(quorvane->GetInGame());
        if (!RunUntilTop(dive, 400))
            return nullptr;
        Frames(250);
        return dive;
    }
    // From a new game's first screen to the chart, as a player passes them: the opening story
    // (skipped where it may be, read on where it may not, its question answered yes) and the crew
    // screen's continue. False when the chart never came on top.
    bool PassToTheChart()
    {
        ZGameState* map = quorvane->GetMapScreen();
        ZGameStoryScreen* story = quorvane->GetStoryScreen();
        auto offered = [](ZButton2D* b) { return b && !b->IsHidden() && b->IsEnabled(); };
        for (int i = 0; i < 40 && Top() != map; ++i)
        {
            Frames(30);
            if (Top() == State(story))
            {
                if (offered(story->GetSkipButton()))
                    ClickOn(story->GetSkipButton());
                else if (offered(story->GetNextButton()))
                    ClickOn(story->GetNextButton());
                else if (offered(story->GetYesButton()))
                    ClickOn(story->GetYesButton());
            }
            else if (Top() == State(quorvane->GetCharacterScreen()))
            {
                ClickOn(quorvane->GetCharacterScreen()->GetContinueButton());
            }
        }
        return RunUntilTop(map, 600);
    }
    // The game object ends and a new one starts on the same home, as a player closes the game and
    // starts it again: only the saved files carry over. The dive's singletons outlive the first game
    // object and are taken over by the second, so a test that restarts holds a
    // qvtest::LeakCheckPause for its run.
    void RestartGame()
    {
        delete quorvane;
        quorvane = nullptr;
        engine->SetGame(nullptr);
        ZProfileManager::DestroyInstance();
        StartGame();
        Frames(40);
    }
    // The screens that came on top, in order and each once in a row: what the player saw go by.
    void Note()
    {
        if (Top() && (seen.empty() || seen.back() != Top()))
            seen.push_back(Top());
    }
    // Where the state first came on top among the screens seen; the count of them when never.
    size_t FirstSeen(ZGameState* state) const
    {
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == state)
                return i;
        return seen.size();
    }
    bool Seen(ZGameState* state) const { return FirstSeen(state) < seen.size(); }
    std::string SeenNames() const
    {
        std::string names;
        for (ZGameState* s : seen)
            names += std::string(s->GetName()) + " ";
        return names;
    }
    template <class T> ZGameState* State(T* screen) { return static_cast<ZGameState*>(screen); }

    std::string home;
    ZSingleInstanceLock instanceLock;
    ZMousePointer* pointer = nullptr;
    MusicLog* audio = nullptr;
    ZQuorvane* quorvane = nullptr;
    std::vector<ZGameState*> seen;
};
} // namespace shelltest
