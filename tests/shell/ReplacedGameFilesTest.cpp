// The game with some of its own files replaced, as a modder or a broken download leaves them: the
// dive drawn once when the sea is switched off, the tiles drawn when the artifact records are
// written anew, and a shop whose stock cannot be read staying closed with the player where they
// were.
#include <gtest/gtest.h>

#include <string>

#include "engine/render/resources/ZMaterial.h"
#include "engine/scene/ZCamera.h"
#include "engine/scene/ZSceneTree.h"
#include "game/dive/ZInGame.h"
#include "game/dive/model/ZArtifact.h"
#include "tests/shell/ShellTestSupport.h"

using namespace shelltest;

namespace
{
class ReplacedGameFilesTest : public ShellTest
{
};

TEST_F(ReplacedGameFilesTest, WithTheSeaSwitchedOffTheDiveIsDrawnOnceNotAsALargerGhost)
{
    // The main view and its camera, as the engine makes them before the game starts.
    ASSERT_EQ(engine->PostInit(), 0);
    auto* main = ZEntityCast<ZCamera>(ZSceneTree::GetInstance()->FindNode("maincamera"));
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->IsActive());
    ZInGame* dive = StartDive("sand_01", false);
    ASSERT_NE(dive, nullptr);
    // The main view's own camera would draw every screen again, larger, over black.
    EXPECT_FALSE(main->IsActive());
}

TEST_F(ReplacedGameFilesTest, ArtifactRecordsWrittenAnewKeepTheTilesDrawn)
{
    Override("tiles_and_artifacts.xml",
             "<resources>\n"
             "  <artifact name=\"artifact.dagger.name\" type=\"artifact.dagger.type\" shorthand=\"D\" "
             "texture=\"resources:artifact_d.png\"/>\n"
             "</resources>\n");
    ZInGame* dive = StartDive("sand_01", false);
    ASSERT_NE(dive, nullptr);
    for (const char* name : {"tile_sand_frame", "tile_sand_exit_on", "tile_sand_exit_glow", "board_glow"})
    {
        ZMaterial* material = ZMaterial::Find(name);
        ASSERT_NE(material, nullptr) << name;
        EXPECT_NE(material->GetTexture(0), nullptr) << name;
    }
    EXPECT_NE(ZArtifactRegistry::GetInstance()->FindByShorthand('D'), nullptr);
}

TEST_F(ReplacedGameFilesTest, AShopWhoseStockCannotBeReadStaysClosed)
{
    Override("shop1.xml", "<scenetree><group name=\"items\"><shopbutton name=\"swap\">");
    MakePlayer("Ann");
    StartGame();
    ZGameState* before = Top();
    ASSERT_NE(before, nullptr);
    ZGameState* shop = quorvane->GetCampaignScreen("shop", 0);
    ASSERT_NE(shop, nullptr);
    testing::internal::CaptureStderr();
    ZGame::GotoState(shop);
    Frames(20);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Top(), before);
    EXPECT_NE(log.find("the shop stays closed"), std::string::npos) << log;
}
} // namespace
