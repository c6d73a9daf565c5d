// The divers (profile) screen of the game on the real state stack, driven by the pointer and the
// keyboard as a player drives it: Delete is offered exactly while there is a diver that can go
// (never the last one), and follows every new diver and every deletion; the chosen diver's row
// is marked.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/resources/ZTexture.h"
#include "engine/ui/ZButton2D.h"
#include "engine/ui/ZDialogGameState.h"
#include "engine/ui/ZSprite2D.h"
#include "game/shell/ZGameMainMenu.h"
#include "game/shell/ZGameProfileMenu.h"
#include "tests/support/ShellTestSupport.h"

using shelltest::ShellTest;

namespace
{
constexpr uint32_t kEnterScanCode = 0x1C;
} // namespace

TEST_F(ShellTest, DeleteShowsWhileADiverCanGoAndFollowsNewAndDeletedDivers)
{
    MakePlayer("Ann");
    StartGame();
    Frames(40);
    ZGameProfileMenu* divers = quorvane->GetProfileMenu();
    ASSERT_NE(divers, nullptr);
    ZGame::GotoState(divers);
    Frames(30);
    ASSERT_EQ(Top(), State(divers));
    ZNode* root = divers->GetRoot();
    auto* remove = ZEntityCast<ZButton2D>(root->FindNode("delete_button"));
    auto* make = ZEntityCast<ZButton2D>(root->FindNode("new_button"));
    ASSERT_NE(remove, nullptr);
    ASSERT_NE(make, nullptr);
    // The only diver cannot be deleted.
    EXPECT_TRUE(remove->IsHidden());
    EXPECT_FALSE(make->IsHidden());

    // A second diver made here: Delete comes at once.
    ClickOn(make);
    Frames(30);
    ASSERT_EQ(Top(), State(quorvane->GetNameDialog()));
    for (char c : std::string("Bob"))
        Key(0x30, c);
    Key(kEnterScanCode, 13);
    Frames(30);
    ASSERT_EQ(Top(), State(divers));
    ASSERT_EQ(ZProfileManager::GetInstance()->GetProfileCount(), 2);
    EXPECT_FALSE(remove->IsHidden());
    // It stays when the screen is left and entered again.
    quorvane->PopState();
    Frames(30);
    ZGame::GotoState(divers);
    Frames(30);
    EXPECT_FALSE(remove->IsHidden());

    // The new diver is chosen and deleted after the question: one is left, and Delete goes.
    ClickOn(divers->GetRow(1));
    ClickOn(remove);
    Frames(30);
    ZDialogGameState* question = quorvane->GetOkCancelDialog();
    ASSERT_EQ(Top(), State(question));
    ClickOn(question->GetRoot()->FindNodeAnywhere("button_ok"));
    Frames(30);
    EXPECT_EQ(Top(), State(divers));
    EXPECT_EQ(ZProfileManager::GetInstance()->GetProfileCount(), 1);
    EXPECT_TRUE(remove->IsHidden());
}

// The chosen diver's row carries the marker, and no other row does: the player clicks each row in
// turn and sees the frame and star move there, drawn with their pictures.
TEST_F(ShellTest, TheChosenDiverIsMarkedOnItsRowAndNoOther)
{
    for (const char* name : {"Ann", "Bob", "Cid"})
        MakePlayer(name);
    StartGame();
    Frames(40);
    ZGameProfileMenu* divers = quorvane->GetProfileMenu();
    ASSERT_NE(divers, nullptr);
    ZGame::GotoState(divers);
    Frames(30);
    ASSERT_EQ(Top(), State(divers));
    ZNode* root = divers->GetRoot();
    auto* marker = ZEntityCast<ZGeom>(root->FindNode("select_marker"));
    ASSERT_NE(marker, nullptr);
    const auto shown = [root](ZNode* node)
    {
        for (; node && node != root; node = node->GetParent())
            if (node->IsHidden() || !node->IsActive())
                return false;
        return node == root;
    };
    // The marker stands on row `pick` alone, its frame and star shown with their pictures in.
    const auto markedOnly = [&](int pick)
    {
        ASSERT_TRUE(shown(marker)) << "row " << pick;
        const V3 at = marker->GetWorldPosition();
        for (int row = 0; row < 3; ++row)
        {
            const V3 place = divers->GetRow(row)->GetWorldPosition();
            const bool here = std::fabs(place.x - at.x) < 0.5f && std::fabs(place.y - at.y) < 0.5f;
            EXPECT_EQ(here, row == pick) << "chosen row " << pick << ", row " << row;
        }
        for (const char* part : {"frame", "star"})
        {
            auto* sprite = ZEntityCast<ZSprite2D>(marker->FindNode(part));
            ASSERT_NE(sprite, nullptr) << part;
            EXPECT_TRUE(shown(sprite)) << part;
            const ZTextureResource* picture = sprite->GetTexture();
            ASSERT_NE(picture, nullptr) << part;
            EXPECT_TRUE(picture->IsLoaded() || (picture->GetTextureFlags() & kTextureResident)) << part;
        }
    };
    // On entry the current diver is the chosen one.
    ASSERT_GE(divers->GetSelected(), 0);
    markedOnly(divers->GetSelected());
    for (int pick : {2, 0, 1})
    {
        ClickOn(divers->GetRow(pick));
        Frames(5);
        EXPECT_EQ(divers->GetSelected(), pick);
        markedOnly(pick);
    }
}
