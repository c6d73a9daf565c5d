// What a whole game leaves behind once it ends: every material back in the pool. The scene lets go
// of its sprites' materials only after the resources were released, and a pool that lost them
// would run out after a few games in one process, as the test programs run them.
#include <gtest/gtest.h>

#include "engine/render/resources/ZMaterial.h"
#include "game/dive/ZInGame.h"
#include "tests/support/ShellTestSupport.h"

using namespace shelltest;

namespace
{
class GameEndTest : public ShellTest
{
protected:
    void SetUp() override
    {
        // The pool is made with the first engine of the process.
        const int free = ZMaterial::GetFreeCount();
        freeBefore = free > 0 ? free : ZMaterial::kPoolSize;
        ShellTest::SetUp();
    }
    void TearDown() override
    {
        ShellTest::TearDown();
        EXPECT_EQ(ZMaterial::GetFreeCount(), freeBefore) << "materials lost with the game";
    }

    int freeBefore = 0;
};
} // namespace

TEST_F(GameEndTest, EveryMaterialIsBackInThePoolAfterADiveOverTheSea)
{
    // The menus, the sea with its creatures and the dive screen around the board.
    ZInGame* dive = StartDive("sand_01", true);
    ASSERT_NE(dive, nullptr);
    EXPECT_LT(ZMaterial::GetFreeCount(), freeBefore - 100) << "the running game holds its materials";
    Key(0x01); // Escape: the dive's menu over it
    Frames(20);
}
