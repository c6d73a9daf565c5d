// The game with some of its own files replaced, as a modder or a broken download leaves them: the
// dive drawn once when the sea is switched off, the tiles drawn when the artifact records are
// written anew, a board refused when the records lack its artifacts, and a shop whose stock
// cannot be read staying closed with the player where they were.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/scene/ZCamera.h"
#include "engine/scene/ZSceneTree.h"
#include "game/dive/ZInGame.h"
#include "game/dive/model/ZArtifact.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/TestFiles.h"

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
    // Every artifact a board may bring out keeps a record: a board whose artifacts have none is
    // refused.
    std::string records = "<resources>\n";
    for (const char* letter = kArtifactShorthands; *letter; ++letter)
        records += std::string("  <artifact name=\"artifact.dagger.name\" shorthand=\"") + *letter +
                   "\" texture=\"resources:artifact_" + char(std::tolower(*letter)) + ".png\"/>\n";
    Override("tiles_and_artifacts.xml", records + "</resources>\n");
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

// A records file naming pictures that cannot be shown: a missing file, a small one whose header
// claims a huge picture, one of no picture format. Each artifact shows the shipped picture of its
// shorthand, never a white square; a record with no shipped picture to fall back on is refused.
TEST_F(ReplacedGameFilesTest, ArtifactRecordsNamingBadPicturesShowTheShippedOnesOrAreRefused)
{
    Override("huge.png",
             qvtest::ReadWholeFile(std::string(QV_FIXTURES) + "/hiddenobject/huge_background.png"));
    Override("notes.png", "not a picture at all");
    Override("tiles_and_artifacts.xml",
             "<resources>\n"
             "  <artifact name=\"artifact.dagger.name\" shorthand=\"D\" texture=\"resources:no_such.png\"/>\n"
             "  <artifact name=\"artifact.trident.name\" shorthand=\"T\" texture=\"resources:huge.png\"/>\n"
             "  <artifact name=\"artifact.sundisc.name\" texture=\"resources:notes.png\" shorthand=\"S\"/>\n"
             "  <artifact name=\"artifact.orb.name\" shorthand=\"O\" texture=\"resources:artifact_o.png\"/>\n"
             "  <artifact name=\"artifact.new.name\" texture=\"resources:notes.png\" shorthand=\"X\"/>\n"
             "  <artifact name=\"artifact.f.name\" shorthand=\"F\" texture=\"resources:artifact_f.png\"/>\n"
             "  <artifact name=\"artifact.p.name\" shorthand=\"P\" texture=\"resources:artifact_p.png\"/>\n"
             "  <artifact name=\"artifact.q.name\" shorthand=\"Q\" texture=\"resources:artifact_q.png\"/>\n"
             "</resources>\n");
    testing::internal::CaptureStderr();
    ZInGame* dive = StartDive("sand_01", false);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(dive, nullptr);
    ZArtifactRegistry* registry = ZArtifactRegistry::GetInstance();
    for (const char* shorthand : {"D", "T", "S", "O"})
    {
        SCOPED_TRACE(shorthand);
        const ZArtifact* record = registry->FindByShorthand(shorthand[0]);
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->GetTexture(), nullptr);
        const std::string shipped = std::string("artifact_") + char(std::tolower(shorthand[0])) + ".png";
        EXPECT_NE(std::string(record->GetTexture()->GetName()).find(shipped), std::string::npos)
            << record->GetTexture()->GetName();
        EXPECT_TRUE(record->GetTexture()->IsLoaded());
    }
    EXPECT_EQ(registry->FindByShorthand('X'), nullptr);
    for (const char* line :
         {"\"resources:no_such.png\" cannot be shown (the file is missing)",
          "\"resources:huge.png\" cannot be shown (its header claims 100000 x 100000 pixels",
          "\"resources:notes.png\" cannot be shown (it is not a picture",
          "the artifact 'D' shows the shipped picture \"resources:artifact_d.png\" instead",
          "the artifact 'X' has no picture to show; the record is refused"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("artifact_o.png\" cannot"), std::string::npos) << log;
}

// Records for none of the artifacts a board brings out: no artifact would ever come onto the board
// and no medal could be won, so the dive is refused and the log says why.
TEST_F(ReplacedGameFilesTest, ArtifactRecordsForOtherLettersRefuseTheBoardWithItsReason)
{
    Override("tiles_and_artifacts.xml", "<resources><artifact name=\"artifact.dagger.name\" shorthand=\"X\" "
                                        "texture=\"resources:artifact_d.png\"/></resources>");
    testing::internal::CaptureStderr();
    ZInGame* dive = StartDive("sand_01", false);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dive, nullptr);
    EXPECT_NE(log.find("Board resources:boards/sand_01: the artifact records have no artifact '"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("which this board brings out, so its medals cannot be won; the level is refused"),
              std::string::npos)
        << log;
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
    // The shop never shows; the player is told the game's files are damaged.
    EXPECT_TRUE(Top() == before || Top() == State(quorvane->GetDamagedFilesDialog())) << Top()->GetName();
    EXPECT_NE(log.find("the shop stays closed"), std::string::npos) << log;
}
} // namespace
