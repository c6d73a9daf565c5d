// The decoration's real content as the game reads it: the main menu's creatures load with the
// animations and the nodes the menu looks up, their animation files are well formed, and the
// underwater background builds from its layouts with both whale paths, its bubble columns and its
// fish school.
#include <gtest/gtest.h>

#include <string>

#include "engine/controllers/ZAnimationSet.h"
#include "engine/core/ZNameId.h"
#include "engine/core/ZPropertyManager.h"
#include "engine/fs/ZStream.h"
#include "engine/import/ZMatPosAnimationImport.h"
#include "engine/scene/ZBoidGroup.h"
#include "game/common/ZThemes.h"
#include "game/decoration/ZBackground.h"
#include "tests/data/GameFolder.h"
#include "tests/support/UiTestSupport.h"

namespace
{
// Adds two lookup helpers to the UI fixture. Both accept null, so a creature that lost its node or
// its animation set shows up as a failed count of 0 instead of a crash.
class DecorationContentTest : public uitest::UiTest
{
protected:
    // Both folders go under the one alias "resources", and they are in place before the base
    // set-up runs, so whatever that opens by the alias can already be found.
    void SetUp() override
    {
        // The generated files first, then the authored ones, as the archive holds them both.
        table.AddMount("resources", (qvtest::BinaryDir() / "data" / "resources").string().c_str());
        table.AddMount("resources", (qvtest::SourceDir() / "data").string().c_str());
        UiTest::SetUp();
    }
    ZAnimationSet* SetOf(ZNode* node)
    {
        return node ? ZEntityCast<ZAnimationSet>(node->FindChildAnimationSet()) : nullptr;
    }
    // Zero stands for a null set, an unknown animation name or an animation without tracks.
    // Comparing with a nonzero count therefore checks the lookup as well as the content.
    size_t TracksOf(ZAnimationSet* set, const char* name)
    {
        ZAnimation* animation = set ? set->FindAnimation(ZNameId(name).Value()) : nullptr;
        return animation ? animation->tracks.size() : 0;
    }
};

// The three creatures load one after another into the same scene. An ASSERT on the tower or the
// crab node ends the whole test, while a wrong track count is reported and the test goes on.
TEST_F(DecorationContentTest, CreaturesCarryTheAnimationsAndNodesTheMenuLooksUp)
{
    // Names and files are parallel arrays: entry i of one belongs to entry i of the other. The
    // count handed to Load is written by hand and must change together with both.
    const char* const towerNames[] = {"idle", "open", "close"};
    const char* const towerFiles[] = {"resources:towermone_idle.anm", "resources:towermone_open.anm",
                                      "resources:towermone_close.anm"};
    ZGroup* tower =
        ZAnimationSet::Load("resources:towermone.xml", "towermone_0", 3, towerNames, towerFiles, nullptr);
    ZSceneTree::GetInstance()->AddChild(tower);
    ZAnimationSet* towerSet = SetOf(tower->FindNode("towermone"));
    ASSERT_NE(towerSet, nullptr);
    for (const char* name : towerNames)
        EXPECT_EQ(TracksOf(towerSet, name), 2u) << name;

    const char* const anemoneNames[] = {"idle"};
    const char* const anemoneFiles[] = {"resources:anemone_idle_loop.anm"};
    ZGroup* anemone =
        ZAnimationSet::Load("resources:anemone.xml", "anemone_group", 1, anemoneNames, anemoneFiles, nullptr);
    ZSceneTree::GetInstance()->AddChild(anemone);
    // A missing node, set or animation gives 0 here and fails against 9, so no separate null check
    // is needed.
    EXPECT_EQ(TracksOf(SetOf(anemone->FindNode("anemone")), "idle"), 9u);

    const char* const crabNames[] = {"enter", "idle"};
    const char* const crabFiles[] = {"resources:menu_crab.anm", "resources:menu_crab_idle.anm"};
    ZGroup* crabGroup =
        ZAnimationSet::Load("resources:menu_crab.xml", "menu_crab_group", 2, crabNames, crabFiles, nullptr);
    ZSceneTree::GetInstance()->AddChild(crabGroup);
    ZNode* crab = crabGroup->FindNode("menu_crab");
    // Asserted rather than expected, because the path lookups below call through this pointer.
    ASSERT_NE(crab, nullptr);
    ZAnimationSet* crabSet = SetOf(crab);
    EXPECT_EQ(TracksOf(crabSet, "enter"), 4u);
    EXPECT_EQ(TracksOf(crabSet, "idle"), 4u);
    // Paths run from the crab node downwards, one name per level. The right stalk's inner node is
    // spelled eyestalk_L02, so the names have to match the model file exactly, not the side they
    // are on.
    for (const char* path :
         {"body/eyestalk_L/eyestalk_L01/eyelid_L", "body/eyestalk_L/eyestalk_L01/eyelidClosed_L",
          "body/eyestalk_L/eyestalk_L01/eyePupil_L", "body/eyestalk_R/eyestalk_L02/eyelid_R",
          "body/eyestalk_R/eyestalk_L02/eyelidClosed_R", "body/eyestalk_R/eyestalk_L02/eyePupil_R"})
        EXPECT_NE(crab->FindNode(path), nullptr) << path;
    // The closing lid's frames are its children.
    EXPECT_EQ(crab->FindNode("body/eyestalk_L/eyestalk_L01/eyelidClosed_L")->GetChildCount(), 2u);
}

TEST_F(DecorationContentTest, AnimationFilesHaveRisingKeysFromAfterTheStart)
{
    for (const char* name : {"towermone_idle.anm", "towermone_open.anm", "towermone_close.anm",
                             "anemone_idle_loop.anm", "menu_crab.anm", "menu_crab_idle.anm"})
    {
        SCOPED_TRACE(name);
        // Read straight from the generated folder and not through the mounts, so this checks the
        // generator's own output even if another mounted folder holds a file of the same name.
        std::vector<uint8_t> bytes = qvtest::ReadBytes(qvtest::BinaryDir() / "data" / "resources" / name);
        ASSERT_FALSE(bytes.empty());
        ZMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        ZMatPosAnimationImport importer;
        ASSERT_EQ(importer.Import(&stream, name), 0);
        // Counts the tracks that have at least one key. A file with four tracks passes only when
        // three are keyed, as 4 == 3 + 1; no keyless track, or two of them, fails.
        size_t keyed = 0;
        for (const auto& track : importer.GetTracks())
        {
            // Starts again at 0 for each track, and the comparison is strict. Keys at 0.5 and 1.0
            // pass; a first key at 0 fails, and so does a second key at 0.5.
            double previous = 0.0;
            for (const ZAnimKey& key : track->keys)
            {
                EXPECT_GT(key.time, previous) << track->name;
                previous = key.time;
            }
            keyed += track->keys.empty() ? 0 : 1;
        }
        // One track without keys names the node that carries the set; the others move.
        EXPECT_EQ(importer.GetTracks().size(), keyed + 1);
    }
}

TEST_F(DecorationContentTest, TheBackgroundBuildsFromItsLayoutsWithWhaleFishAndBubbles)
{
    ZGroup* templates = ZGroup::CreateNamed("particletemplates");
    templates->SetHidden(true);
    ZSceneTree::GetInstance()->AddChild(templates);
    ZBackground* background = ZBackground::GetInstance();
    // A nonzero result stops the test here, since the movers and groups read below are only
    // meaningful after a successful build.
    ASSERT_EQ(background->Build(), 0);
    ASSERT_NE(background->GetWhaleMover(), nullptr);
    EXPECT_TRUE(background->GetWhaleMover()->IsBuilt());
    EXPECT_EQ(background->GetWhaleMover()->GetPathCount(), 2u);
    ASSERT_NE(background->GetBoidGroup(), nullptr);
    // Tied to the constant, so a changed fish count needs no change here; the path and column
    // counts are literals and do.
    EXPECT_EQ(background->GetBoidGroup()->GetBoids().size(), size_t(ZBackground::kFish));
    EXPECT_GE(background->GetColumnCount(), 3u);
    // Runs from -1, one below the first index, up to kThemeCount - 1. The 5 expected afterwards is
    // a literal that does not follow kThemeCount.
    for (int t = -1; t < kThemeCount; ++t)
        background->SetTheme(t);
    EXPECT_EQ(background->GetTheme(), 5);
    // The columns wait in their pool once the background goes; they go before the engine does.
    ZBackground::DestroyInstance();
    // Has to come after DestroyInstance: clearing first would empty the pool before the
    // background's columns had gone back into it.
    ZBubbles::ClearPool();
}
} // namespace
