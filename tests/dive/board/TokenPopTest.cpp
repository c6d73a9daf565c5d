// The pop sprites a player sees: every popped token throws one off on a falling arc that fades
// within a second, and each comes back to the pool, so pops go on throwing sprites long after the
// pool's 32 have all flown once; a sprite someone else hides ends its flight at once.
#include <cmath>
#include <vector>

#include "engine/ui/ZGameSprite.h"
#include "tests/dive/board/DiveTestSupport.h"

using divetest::DiveTest;

namespace
{
class TokenPopTest : public DiveTest
{
protected:
    // Swaps a pair the hint search finds by dragging one token onto the other; false when the
    // board offers no swap.
    bool SwapSomething()
    {
        std::vector<std::pair<ZTile*, ZTile*>> candidates;
        ZBoardHints::CollectHintCandidates(candidates);
        if (candidates.empty())
            return false;
        const V2 a = Centre(candidates[0].first);
        const V2 b = Centre(candidates[0].second);
        const float dx = b.x - a.x, dy = b.y - a.y;
        Drag(candidates[0].first, dx == 0.0f ? 0.0f : std::copysign(25.0f, dx),
             dy == 0.0f ? 0.0f : std::copysign(25.0f, dy));
        return true;
    }
    // The pop sprites in flight (active children of the hints' pop group).
    std::vector<ZGameSprite*> Flying()
    {
        std::vector<ZGameSprite*> out;
        ZNode* group = hints->GetRoot() ? hints->GetRoot()->FindNode("tokenpopparticles") : nullptr;
        for (ZNode* n = group ? group->GetFirstChild() : nullptr; n; n = n->GetNextSibling())
        {
            if (n->IsActive())
                out.push_back(static_cast<ZGameSprite*>(n));
        }
        return out;
    }
};
} // namespace

TEST_F(TokenPopTest, PopSpritesFallFadeAndComeBackForTheNextPops)
{
    ASSERT_TRUE(Start("cascade"));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(hints->GetFreePopSprites(), ZBoardHints::kPopSprites);
    int thrown = 0;
    for (int pop = 0; pop < 40 && thrown <= 2 * ZBoardHints::kPopSprites; ++pop)
    {
        const uint32_t popped = board->poppedTokens();
        ASSERT_TRUE(SwapSomething()) << "no swap left after " << thrown << " sprites";
        for (int i = 0; i < 200 && board->poppedTokens() == popped; ++i)
            Frames(1);
        ASSERT_GT(board->poppedTokens(), popped) << "the hinted swap popped nothing";
        const std::vector<ZGameSprite*> flying = Flying();
        ASSERT_FALSE(flying.empty()) << "a pop after " << thrown << " sprites threw none";
        thrown += int(flying.size());
        std::vector<float> startY, startAlpha;
        for (ZGameSprite* s : flying)
        {
            startY.push_back(ZGeom::WorldPositionOf(s).y);
            startAlpha.push_back(s->GetAlpha());
        }
        // Under gravity every arc has turned down below its start by 0.8 s, fading all along.
        Run(0.8);
        for (size_t i = 0; i < flying.size(); ++i)
        {
            if (!flying[i]->IsActive())
                continue;
            EXPECT_LT(ZGeom::WorldPositionOf(flying[i]).y, startY[i]);
            EXPECT_LT(flying[i]->GetAlpha(), startAlpha[i]);
        }
        // Every sprite is back a second after the last pop of the cascade.
        ASSERT_TRUE(Settle());
        Run(1.1);
        EXPECT_TRUE(Flying().empty()) << "a pop sprite outlived its second";
        EXPECT_EQ(hints->GetFreePopSprites(), ZBoardHints::kPopSprites) << "after " << thrown << " sprites";
    }
    EXPECT_GT(thrown, 2 * ZBoardHints::kPopSprites);
}

TEST_F(TokenPopTest, ASpriteHiddenBySomeoneElseEndsItsFlight)
{
    ASSERT_TRUE(Start("cascade"));
    ASSERT_TRUE(Settle());
    const uint32_t popped = board->poppedTokens();
    ASSERT_TRUE(SwapSomething());
    for (int i = 0; i < 200 && board->poppedTokens() == popped; ++i)
        Frames(1);
    std::vector<ZGameSprite*> flying = Flying();
    ASSERT_GE(flying.size(), 2u);
    const int free = hints->GetFreePopSprites();
    flying[0]->SetActive(false);
    Frames(2);
    EXPECT_EQ(hints->GetFreePopSprites(), free + 1);
    EXPECT_TRUE(flying[1]->IsActive()) << "the others fly on";
}
