// Pictures that several screens show: a screen that lets go of its resources on removal (on a
// small machine, or with "developer" on) gives up its own hold only, so what a screen still shown
// holds stays loaded and is drawn. Two screens of the test's own sharing one picture, then the
// real main menu after a visit to the sea chart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/app/ZGame.h"
#include "engine/app/ZGameState.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/ui/ZSprite2D.h"
#include "game/decoration/ZBackground.h"
#include "game/shell/ZGameHighscoreMenu.h"
#include "game/shell/ZGameMainMenu.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ShellTestSupport.h"

using namespace shelltest;

namespace
{
// The memory size a small machine reports.
float SmallMachine()
{
    return 512.0f;
}

// Plays a small machine for the test's lifetime.
class SmallMachineScope
{
public:
    SmallMachineScope() { ZGameState::SetMemoryQuery(&SmallMachine); }
    ~SmallMachineScope() { ZGameState::SetMemoryQuery(nullptr); }
    SmallMachineScope(const SmallMachineScope&) = delete;
    SmallMachineScope& operator=(const SmallMachineScope&) = delete;
};

// A screen that holds its resources only while stacked, as the chart and the high scores do,
// showing the picture of the file given (if any) on a sprite named after the screen.
class PictureScreen : public ZGameState
{
public:
    PictureScreen(const char* name, const char* picture) : m_name(name), m_picture(picture)
    {
        SetFlags(kStateResourcesWhileStacked);
    }
    const char* GetName() const override { return m_name.c_str(); }
    int Build() override
    {
        if (!m_picture)
            return 0;
        ZTexture* picture = ZTexture::FindOrLoad(m_picture, 0, kTextureLoadLater);
        sprite = ZSprite2D::CreateFromTexture(picture);
        sprite->SetName((m_name + "_picture").c_str());
        GetRoot()->AddChild(sprite);
        return 0;
    }

    ZSprite2D* sprite = nullptr;

private:
    std::string m_name;
    const char* m_picture;
};

class SharedPicturesTest : public ShellTest
{
protected:
    // Frames of a stack of the test's own, in the engine's order.
    void StackFrames(ZGame& game, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            Frame();
            game.Update(0.02);
            engine->SettleLoads();
            ZResourceManager::GetInstance()->UnloadParked();
        }
    }
    // The frame as the renderer draws it: the names of the nodes drawn.
    std::vector<std::string> DrawFrame()
    {
        test::Log().clear();
        // The base frame counts the sprites left out for want of a picture afresh.
        render->ZRenderBase::RenderFrame();
        render->RenderViews();
        std::vector<std::string> drawn;
        for (const std::string& entry : test::Log())
            if (entry.rfind("draw ", 0) == 0)
                drawn.push_back(entry.substr(5));
        return drawn;
    }
    static bool Contains(const std::vector<std::string>& list, const std::string& name)
    {
        for (const std::string& entry : list)
            if (entry == name)
                return true;
        return false;
    }
    // Every picture loaded now.
    static std::vector<ZTextureResource*> LoadedPictures()
    {
        std::vector<ZTextureResource*> out;
        if (ZResourceGroup* group = ZTextureResource::GetKindGroup())
            for (ZResource* r : group->GetChildren())
                if (r->IsLoaded())
                    out.push_back(static_cast<ZTextureResource*>(r));
        return out;
    }
    // The loaded pictures of every sprite in the subtree, each once.
    static void CollectLoadedPictures(ZNode* node, std::vector<ZTextureResource*>& out)
    {
        ZTextureResource* picture = PictureOf(node);
        if (picture && picture->IsLoaded() && std::find(out.begin(), out.end(), picture) == out.end())
            out.push_back(picture);
        for (ZNode* child = node->GetFirstChild(); child; child = child->GetNextSibling())
            CollectLoadedPictures(child, out);
    }
    static ZTextureResource* PictureOf(ZNode* node)
    {
        auto* sprite = ZEntityCast<ZSprite>(node);
        ZMaterial* material = sprite ? sprite->GetMaterial() : nullptr;
        return material ? material->GetTexture(0) : nullptr;
    }
};
} // namespace

TEST_F(SharedPicturesTest, AScreenRemovedOnASmallMachineLeavesThePictureItSharesLoadedAndDrawn)
{
    SmallMachineScope small;
    ASSERT_TRUE(ZGameState::ShouldReleaseOnRemoval());
    ZGame game;
    PictureScreen below("below", "resources:bubble.png");
    PictureScreen above("above", "resources:bubble.png");
    PictureScreen empty("empty", nullptr);
    ZGame::GotoState(&below);
    StackFrames(game, 5);
    game.PushState(&above, false);
    StackFrames(game, 20);
    ASSERT_EQ(game.GetTopState(), &above);
    ZTextureResource* shared = PictureOf(below.sprite);
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(PictureOf(above.sprite), shared);
    ASSERT_TRUE(shared->IsLoaded());

    // The screen above goes: the one below still shows the picture.
    game.PopState();
    StackFrames(game, 20);
    ASSERT_EQ(game.GetTopState(), &below);
    EXPECT_TRUE(shared->IsLoaded());
    EXPECT_EQ(shared->GetScreenHolds(), 1);
    const std::vector<std::string> drawn = DrawFrame();
    EXPECT_TRUE(Contains(drawn, "below_picture"));
    EXPECT_FALSE(Contains(drawn, "above_picture"));
    EXPECT_EQ(render->GetSpritesLackingPicture(), 0u);

    // When the last screen that holds it goes, the picture goes with it.
    game.ClearStates(&empty);
    StackFrames(game, 20);
    ASSERT_EQ(game.GetTopState(), &empty);
    EXPECT_FALSE(shared->IsLoaded());
}

TEST_F(SharedPicturesTest, TheMainMenuAfterTheChartOnASmallMachineShowsEveryButtonsPicture)
{
    SmallMachineScope small;
    MakePlayer("Ann");
    StartGame();
    ZGameMainMenu* menu = quorvane->GetMainMenu();
    ASSERT_TRUE(RunUntilTop(State(menu), 100));
    Frames(20);
    // What the menu stands on: its own pictures and the ones the game loaded outside every screen
    // (the particles' sparkles and stars, which the chart and the dives show too). The pictures of
    // the screens passed on the way (the story's, the crew's) may go with them.
    std::vector<ZTextureResource*> loaded;
    CollectLoadedPictures(menu->GetRoot(), loaded);
    for (ZTextureResource* picture : LoadedPictures())
        if (picture->IsLoadedOutsideScreens() &&
            std::find(loaded.begin(), loaded.end(), picture) == loaded.end())
            loaded.push_back(picture);
    ASSERT_NE(ZTextureResource::Find("resources:particle_sparkle.png"), nullptr);
    ClickOn(menu->GetRoot()->FindNode("play_game_button"));
    ZGameState* chart = quorvane->GetMapScreen();
    // A new game's story and crew screen come first; each is released as it goes.
    ASSERT_TRUE(PassToTheChart());
    Frames(100);
    // The chart's "Menu".
    ClickOn(chart->GetRoot()->FindNodeAnywhere("button_exit"));
    ASSERT_TRUE(RunUntilTop(State(menu), 300));
    Frames(60);

    const char* const buttons[] = {
        "play_game_button", "play_relax_game_button", "settings_button", "highscore_button",
        "help_button",      "exit_game_button",       "welcome_button"};
    for (const char* name : buttons)
    {
        SCOPED_TRACE(name);
        ZNode* button = menu->GetRoot()->FindNode(name);
        ASSERT_NE(button, nullptr);
        ZTextureResource* picture = PictureOf(button->FindNode("idle"));
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(picture->IsLoaded());
    }
    // Back where the player was, nothing of it has gone.
    for (ZTextureResource* picture : loaded)
        EXPECT_TRUE(picture->IsLoaded()) << picture->GetName();
    // Every button's picture is in the frame, and no sprite is left out for want of its picture.
    const std::vector<std::string> drawn = DrawFrame();
    size_t idle = 0;
    for (const std::string& name : drawn)
        idle += name == "idle";
    EXPECT_EQ(idle, std::size(buttons));
    EXPECT_TRUE(Contains(drawn, "logo"));
    EXPECT_EQ(render->GetSpritesLackingPicture(), 0u);
}

TEST_F(SharedPicturesTest, TheSeaBehindTheScreensStaysAfterTheHighScoresOnASmallMachine)
{
    SmallMachineScope small;
    g_zelkEnableBackground.SetValue(true);
    MakePlayer("Ann");
    StartGame();
    ZGameMainMenu* menu = quorvane->GetMainMenu();
    ASSERT_TRUE(RunUntilTop(State(menu), 100));
    Frames(20);
    // The sea's pictures, loaded by the game before any screen.
    ZBackground* sea = ZBackground::PeekInstance();
    ASSERT_NE(sea, nullptr);
    std::vector<ZTextureResource*> pictures;
    CollectLoadedPictures(sea, pictures);
    ASSERT_FALSE(pictures.empty());

    ClickOn(menu->GetRoot()->FindNode("highscore_button"));
    ZGameState* scores = State(quorvane->GetHighscoreMenu());
    ASSERT_TRUE(RunUntilTop(scores, 100));
    Frames(20);
    Key(1, 27);
    ASSERT_TRUE(RunUntilTop(State(menu), 100));
    Frames(60);
    for (ZTextureResource* picture : pictures)
        EXPECT_TRUE(picture->IsLoaded()) << picture->GetName();
}
