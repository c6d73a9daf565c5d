// The main menu as a player meets it: the logo's click opens the credits and leaves them up until
// the next click, the crab's eyes stay open between blinks, and the sea floor's creatures sway
// out of step with each other.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/controllers/ZAnimationSet.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZHighscoreTable.h"
#include "engine/ui/ZDialogGameState.h"
#include "engine/ui/ZSprite2D.h"
#include "game/shell/ZGameHighscoreMenu.h"
#include "game/shell/ZGameMainMenu.h"
#include "game/shell/ZInGameMenu.h"
#include "tests/support/ShellTestSupport.h"

using namespace shelltest;

namespace
{
// Shown as a player would see it: neither the node nor any of its parents hidden.
bool InView(ZNode* node)
{
    for (ZNode* n = node; n; n = n->GetParent())
        if (n->IsHidden())
            return false;
    return node != nullptr;
}

class MainMenuTest : public ShellTest
{
protected:
    ZGameMainMenu* StartAtMenu()
    {
        MakePlayer("Ann");
        StartGame();
        ZGameMainMenu* menu = quorvane->GetMainMenu();
        EXPECT_TRUE(RunUntilTop(State(menu), 100));
        Frames(5);
        return menu;
    }
};
} // namespace

TEST_F(MainMenuTest, TheLogosClickOpensTheCreditsAndTheNextClickClosesThem)
{
    ZGameMainMenu* menu = StartAtMenu();
    ZNode* logo = menu->GetRoot()->FindNode("logo");
    ASSERT_NE(logo, nullptr);
    // Press and release on the logo, as one click.
    V3 at{};
    ZEntityCast<ZGeom>(logo)->LocalToWorld(at);
    MoveToLogical(at.x, at.y);
    Press();
    Frames(1);
    ASSERT_EQ(Top(), quorvane->GetCredits()) << "the logo's press opens the credits";
    Release();
    Frames(100);
    EXPECT_EQ(Top(), quorvane->GetCredits())
        << "the credits closed on the release of the click that opened them";
    // The next click anywhere closes them.
    MoveToLogical(250.0f, -200.0f);
    Press();
    Frames(2);
    EXPECT_EQ(Top(), quorvane->GetCredits()) << "a press alone does not close the page";
    Release();
    Frames(20);
    EXPECT_EQ(Top(), State(menu));
}

TEST_F(MainMenuTest, TheCrabsEyesAreOpenBetweenBlinks)
{
    ZGameMainMenu* menu = StartAtMenu();
    const ZGameMainMenu::SEyes& eyes = menu->GetEyes();
    ASSERT_NE(eyes.crab, nullptr);
    for (int side = 0; side < 2; ++side)
    {
        ASSERT_NE(eyes.lidClosed[side], nullptr);
        ASSERT_NE(eyes.pupil[side], nullptr);
    }
    // The pointer far from the crab: a blink every few seconds. Over twelve seconds the closed
    // lids come and go, and most of the time the pupils show.
    MoveToLogical(390.0f, 290.0f);
    int shut = 0, frames = 0, blinks = 0;
    bool wasShut = false;
    for (; frames < 600; ++frames)
    {
        Frames(1);
        const bool isShut = InView(eyes.lidClosed[0]) || InView(eyes.lidClosed[1]);
        shut += isShut ? 1 : 0;
        blinks += isShut && !wasShut ? 1 : 0;
        wasShut = isShut;
        EXPECT_TRUE(InView(eyes.pupil[0]) && InView(eyes.pupil[1]));
    }
    EXPECT_GE(blinks, 1);
    EXPECT_LT(shut, frames / 4) << "the eyes stayed shut after a blink";
    // A blink shows the closing lid's frames in turn.
    ZNode* closed = eyes.lidClosed[0]->GetFirstChild();
    ASSERT_NE(closed, nullptr);
    ASSERT_NE(closed->GetNextSibling(), nullptr);
}

TEST_F(MainMenuTest, TheCreaturesSwayOutOfStep)
{
    ZGameMainMenu* menu = StartAtMenu();
    ASSERT_EQ(menu->GetCreatureCount(), 6);
    // Odd creatures stand open when the menu shows; each starts its sway at its own point, so
    // their crowns never move as one.
    MoveToLogical(-390.0f, 290.0f);
    Frames(10);
    auto crown = [&](int i)
    {
        ZGeom* node = menu->GetCreature(i).node;
        return node ? ZEntityCast<ZGeom>(node->FindNode("fan")) : nullptr;
    };
    for (int i : {1, 3, 5})
        ASSERT_NE(crown(i), nullptr) << i;
    // The pose each crown has in its own creature: the same pose means the same point of the sway.
    auto same = [](ZGeom* a, ZGeom* b)
    {
        _M44 ma, mb;
        a->GetLocalMatrix(ma);
        b->GetLocalMatrix(mb);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (std::fabs(ma.m[r][c] - mb.m[r][c]) > 1e-4f)
                    return false;
        return true;
    };
    EXPECT_FALSE(same(crown(1), crown(3)) && same(crown(3), crown(5))) << "the open creatures sway in step";
}

TEST_F(MainMenuTest, TheHighScoresShowTheDiversCrewPortraits)
{
    MakePlayer("Ann");
    ZHighscoreTable* table = ZHighscoreTable::GetInstance();
    // A dive by a named crew member, and one whose entry names nobody.
    table->Insert("Ann", 900000, "mira");
    table->Insert("Bob", 800000, "");
    StartGame();
    ZGameMainMenu* menu = quorvane->GetMainMenu();
    ASSERT_TRUE(RunUntilTop(State(menu), 100));
    Frames(5);
    ClickOn(menu->GetRoot()->FindNode("highscore_button"));
    ZGameHighscoreMenu* scores = quorvane->GetHighscoreMenu();
    ASSERT_TRUE(RunUntilTop(State(scores), 100));
    Frames(20);
    ASSERT_GE(scores->GetPortraitCount(), 10);
    const std::vector<SHighscoreEntry>& entries = table->GetEntries();
    for (int row = 0; row < scores->GetPortraitCount(); ++row)
    {
        SCOPED_TRACE(row);
        ZSprite2D* portrait = scores->GetPortrait(row);
        if (size_t(row) >= entries.size())
        {
            EXPECT_TRUE(portrait->IsHidden());
            continue;
        }
        ASSERT_FALSE(portrait->IsHidden());
        ZMaterial* material = portrait->GetMaterial();
        ASSERT_NE(material, nullptr);
        ZTextureResource* texture = material->GetTexture(0);
        ASSERT_NE(texture, nullptr);
        // The crew's first member stands in for an entry that names nobody.
        const std::string member = entries[size_t(row)].text.empty() ? "finn" : entries[size_t(row)].text;
        const std::string name = texture->GetName() ? texture->GetName() : "";
        EXPECT_NE(name.find("portrait_" + member + ".png"), std::string::npos) << name;
    }
}

TEST_F(MainMenuTest, LeavingATestBoardForTheMainMenuGivesTheWholeMenu)
{
    ZInGame* dive = StartDive();
    ASSERT_NE(dive, nullptr);
    EXPECT_TRUE(quorvane->IsRestOfLoadingDue());
    EXPECT_EQ(quorvane->GetHelpMenu(), nullptr);
    // The pause menu's "To the chart", then yes to the question.
    Key(1, 27);
    ZInGameMenu* pause = quorvane->GetInGameMenu();
    ASSERT_TRUE(RunUntilTop(State(pause), 60));
    Frames(20);
    ClickOn(pause->GetRoot()->FindNodeAnywhere("button_mainmenu"));
    ZDialogGameState* question = quorvane->GetOkCancelDialog();
    ASSERT_TRUE(RunUntilTop(State(question), 60));
    Frames(20);
    ClickOn(question->GetRoot()->FindNodeAnywhere("button_ok"));
    ZGameMainMenu* menu = quorvane->GetMainMenu();
    // The test board dived for no player, but the player who was there is greeted: no name asked.
    ASSERT_TRUE(RunUntilTop(State(menu), 100));
    Frames(60);
    EXPECT_EQ(Top(), State(menu));
    EXPECT_EQ(g_profileName.GetValue(), "Ann");
    // The menu is the whole one now: help opens, and play goes into the campaign.
    EXPECT_FALSE(quorvane->IsRestOfLoadingDue());
    EXPECT_TRUE(g_zelkBoard.GetValue().empty());
    ASSERT_NE(quorvane->GetHelpMenu(), nullptr);
    ClickOn(menu->GetRoot()->FindNode("help_button"));
    EXPECT_TRUE(RunUntilTop(quorvane->GetHelpMenu(), 60));
    Key(1, 27);
    ASSERT_TRUE(RunUntilTop(State(menu), 60));
    Frames(20);
    ClickOn(menu->GetRoot()->FindNode("play_game_button"));
    Frames(60);
    EXPECT_NE(Top(), State(menu));
    EXPECT_NE(Top(), nullptr);
}
