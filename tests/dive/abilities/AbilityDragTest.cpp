// Every tool and every crew power used as a player uses it: a press on the belt or crew button,
// the pointer moved over the target (a tile, a pair of tiles, the air gauge, the treasure chest,
// the level gauge, the rotation gauge) and released there, on the dive's own HUD on the real state
// stack. What each use must leave: one fewer on the belt and in stock (or the crew meter emptied),
// its effect on the dive, nothing armed and the icon home. Also the belt across two dives, the
// rotation boosts that overlap or outlive their dive, and the crew member's air. Also the swap
// tools whose pair is refused or left waiting: the dive goes on and the tool comes home.
// Sections:
//   The belt
//   Rotation boosts
//   The crew
//   Swap pairs refused or left waiting
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/ZFontText.h"
#include "engine/scene/ZGeom.h"
#include "engine/ui/ZDragController.h"
#include "game/dive/ZDiveSettings.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/board/ZBoardFreeze.h"
#include "game/dive/crew/ZCharacter.h"
#include "game/dive/crew/ZCharacterButton.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/dive/crew/ZCrewSettings.h"
#include "game/dive/crew/ZInventory.h"
#include "game/dive/crew/ZToolBelt.h"
#include "game/dive/hud/ZGuiDropTarget.h"
#include "game/screens/ZLevelPreview.h"
#include "game/shell/ZShellSettings.h"
#include "tests/dive/HudTestSupport.h"
#include "tests/support/AbilityTestSupport.h"
#include "tests/support/ScopedSetting.h"

using hudtest::ShellSetting;

namespace
{
// Where an item is dropped.
enum ETarget
{
    kOnTile,      // a tile in the middle of the board
    kNextToChain, // a tile beside a chained one (the board-wide chain break needs chains too)
    kNextToIce,   // a tile beside a frozen one
    kOnPair,      // a tile, then the pair completed with a click on the first and one on the second
    kOnAir,       // the air gauge
    kOnChest,     // the treasure chest
    kOnLevel,     // the level gauge
    kOnRotate,    // the rotation gauge
};

// What the dive shows of the abilities at one moment.
struct SState
{
    std::vector<const void*> tokens;
    std::vector<int> kinds;
    double air = 0.0;
    float airRate = 1.0f;
    int treasureOf100 = 100;
    float chargeFactor = 1.0f;
    float speedFactor = 1.0f;
    bool ending = false;
    bool halted = false;
};

// One item's use: where it goes and what it does. Fields left at their defaults must stay as
// they were.
struct SUse
{
    const char* key;
    ETarget target;
    int pairStep = 0;      // pair: the second tile this many columns right (negative: one down too)
    int minChanged = 0;    // tiles whose token or kind changed
    double airAdded = 0.0; // seconds
    float airRate = 1.0f;
    int treasureOf100 = 100;
    float chargeFactor = 1.0f;
    bool ending = false;
    bool halted = false;
};

const std::vector<SUse>& Uses()
{
    static const std::vector<SUse> uses = {
        {"breaktile", kOnTile, 0, 1},
        {"breaktile2", kOnTile, 0, 2},
        {"breakrow", kOnTile, 0, 4},
        {"swap", kOnPair, 1, 2},
        {"swap2", kOnPair, -1, 2},
        {"swap3", kOnPair, 2, 2},
        {"break3x3", kOnTile, 0, 6},
        {"break5x5", kOnTile, 0, 9},
        {"breakmetal", kNextToChain, 0, 1},
        {"breaktype", kOnTile, 0, 1},
        {"breakdiagonal", kOnTile, 0, 1},
        {"breakcolumn", kOnTile, 0, 1},
        {"breakcolumn2", kOnTile, 0, 1},
        {"breakrandom", kOnTile, 0, 20},
        {"noair", kOnAir, 0, 0, 0.0, 0.0f},
        {"lessair", kOnAir, 0, 0, 0.0, 0.75f},
        {"lessair2", kOnAir, 0, 0, 0.0, 0.5f},
        {"air", kOnAir, 0, 0, 60.0},
        {"air2", kOnAir, 0, 0, 120.0},
        {"treasureboost", kOnChest, 0, 0, 0.0, 1.0f, 125},
        {"treasureboost2", kOnChest, 0, 0, 0.0, 1.0f, 150},
        {"haltfreeze", kOnTile, 0, 0, 0.0, 1.0f, 100, 1.0f, false, true},
        {"haltfreeze2", kOnTile, 0, 0, 0.0, 1.0f, 100, 1.0f, false, true},
        {"breakfreeze", kNextToIce, 0, 1},
        {"rotateboost", kOnRotate, 0, 0, 0.0, 1.0f, 100, 0.166f},
        {"rotateboost2", kOnRotate, 0, 0, 0.0, 1.0f, 100, 0.13f},
        {"skiplevel", kOnLevel, 0, 0, 0.0, 1.0f, 100, 1.0f, true},
        {"breakallchains", kNextToChain, 0, 2},
    };
    return uses;
}

const SUse* UseOf(const char* key)
{
    for (const SUse& use : Uses())
    {
        if (std::string(use.key) == key)
            return &use;
    }
    return nullptr;
}

class AbilityDragTest : public hudtest::HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        inventory = ZInventory::GetInstance();
        for (int id = 0; id < ZAbilityManager::kItemCount; ++id)
            inventory->SetCount(id, 0);
    }
    void TearDown() override
    {
        if (ZAbilityManager* abilities = ZAbilityManager::PeekInstance())
        {
            abilities->DisarmAbility();
            abilities->StopAllAbilities();
        }
        for (ZPropertyText& slot : g_profileSlot)
            slot.SetValue(std::string());
        g_profileNumSlots.SetValue(numSlots);
        game->ClearStates(&screen);
        Frames(3);
        ZInventory::DestroyInstance();
        HudTest::TearDown();
    }

    ZToolBeltButton* Belt(int slot)
    {
        char path[48];
        std::snprintf(path, sizeof path, "leftbar/toolbelt/slot_%i/button", slot);
        return ZEntityCast<ZToolBeltButton>(dive->GetRoot()->FindNode(path));
    }
    static V2 Where(ZNode* node)
    {
        V3 p{};
        if (auto* geom = ZEntityCast<ZGeom>(node))
            geom->LocalToWorld(p);
        return {p.x, p.y};
    }
    V2 DropPoint(int target)
    {
        ZGuiDropTarget* drop = dive->GetDropTarget(target);
        return Where(drop ? drop->FindNode("hitzone") : nullptr);
    }
    // Press on the button's icon, move the pointer to the point in steps and release there.
    void DragTo(ZAbilityButton* button, V2 to)
    {
        const V2 from = Where(button->GetIcon());
        MoveToLogical(from.x, from.y);
        Press();
        for (int s = 1; s <= 8; ++s)
            MoveToLogical(from.x + (to.x - from.x) * float(s) / 8.0f,
                          from.y + (to.y - from.y) * float(s) / 8.0f);
        Release();
        Frames(2);
    }
    // Every tile of the board, column by column.
    std::vector<ZTile*> Tiles()
    {
        std::vector<ZTile*> tiles;
        for (int c = 0; c < 12; ++c)
        {
            for (int r = 0; r < 12; ++r)
            {
                if (ZTile* t = Tile(c, r))
                    tiles.push_back(t);
            }
        }
        return tiles;
    }
    bool Plain(ZTile* t) { return t && t->getKind() == 0 && t->isMatchable(); }
    // A plain tile whose eight neighbours are plain too.
    ZTile* Middle()
    {
        for (int c = 1; c < 11; ++c)
        {
            for (int r = 1; r < 11; ++r)
            {
                bool all = true;
                for (int dc = -1; dc <= 1 && all; ++dc)
                    for (int dr = -1; dr <= 1 && all; ++dr)
                        all = Plain(Tile(c + dc, r + dr));
                if (all)
                    return Tile(c, r);
            }
        }
        return nullptr;
    }
    // A plain tile with a neighbour of the kind.
    ZTile* NextToKind(int kind)
    {
        for (int c = 0; c < 12; ++c)
        {
            for (int r = 0; r < 12; ++r)
            {
                if (!Plain(Tile(c, r)))
                    continue;
                for (int dc = -1; dc <= 1; ++dc)
                    for (int dr = -1; dr <= 1; ++dr)
                        if (ZTile* n = Tile(c + dc, r + dr); n && n->getKind() == kind)
                            return Tile(c, r);
            }
        }
        return nullptr;
    }
    int ColumnOf(ZTile* tile)
    {
        for (int c = 0; c < 12; ++c)
            for (int r = 0; r < 12; ++r)
                if (Tile(c, r) == tile)
                    return c;
        return -1;
    }
    int RowOf(ZTile* tile)
    {
        for (int c = 0; c < 12; ++c)
            for (int r = 0; r < 12; ++r)
                if (Tile(c, r) == tile)
                    return r;
        return -1;
    }
    SState State()
    {
        SState s;
        for (ZTile* t : Tiles())
        {
            s.tokens.push_back(t->getToken());
            s.kinds.push_back(t->getKind());
        }
        ZAbilityManager* manager = ZAbilityManager::GetInstance();
        s.air = air->GetRemaining();
        s.airRate = manager->ModifyAirRate(1.0f);
        s.treasureOf100 = manager->ModifyTreasureValue(100);
        s.chargeFactor = dive->GetRotationChargeFactor();
        s.speedFactor = dive->GetRotationSpeedFactor();
        s.ending = dive->IsEnding();
        s.halted = board->freeze().IsHalted();
        return s;
    }
    static int Changed(const SState& a, const SState& b)
    {
        int n = 0;
        for (size_t i = 0; i < a.tokens.size() && i < b.tokens.size(); ++i)
            n += a.tokens[i] != b.tokens[i] || a.kinds[i] != b.kinds[i] ? 1 : 0;
        return n;
    }
    // The tile the use aims at, or null when it needs none or the board has none for it.
    ZTile* Aim(const SUse& use)
    {
        switch (use.target)
        {
        case kNextToChain:
            return NextToKind(kTileChain) ? NextToKind(kTileChain) : NextToKind(kTileDoubleChain);
        case kNextToIce:
            return NextToKind(kTileFreeze);
        case kOnTile:
        case kOnPair:
            return Middle();
        default:
            return nullptr;
        }
    }
    // The dive ready for the use: a new one when the last has ended or its board has no tile left
    // for it (chains and ice are used up); the board settled and the air a few minutes down, so
    // that air added is not cut at the full gauge.
    bool Ready(const SUse& use)
    {
        const bool aimed = use.target <= kOnPair;
        if (!dive->IsPlaying() || dive->IsEnding() || !Settle(600) || (aimed && !Aim(use)))
        {
            if (!Start("tools") || !Settle())
                return false;
        }
        if (air->GetRemaining() > air->GetDuration() - 200.0)
            air->AddTime(-200.0);
        Frames(2);
        return !aimed || Aim(use);
    }
    // Uses the button's item as the table says; false when the board had no tile for it.
    bool Use(ZAbilityButton* button, const SUse& use)
    {
        switch (use.target)
        {
        case kOnAir:
            DragTo(button, DropPoint(2));
            return true;
        case kOnChest:
            DragTo(button, DropPoint(1));
            return true;
        case kOnLevel:
            DragTo(button, DropPoint(0));
            return true;
        case kOnRotate:
            DragTo(button, DropPoint(3));
            return true;
        default:
            break;
        }
        ZTile* tile = Aim(use);
        if (!tile)
            return false;
        if (use.target != kOnPair)
        {
            DragTo(button, Centre(tile));
            return true;
        }
        const int c = ColumnOf(tile), r = RowOf(tile);
        ZTile* second = use.pairStep > 0 ? Tile(c + use.pairStep, r) : Tile(c + 1, r + 1);
        if (!Plain(second))
            second = use.pairStep > 0 ? Tile(c - use.pairStep, r) : Tile(c - 1, r + 1);
        if (!Plain(second))
            return false;
        DragTo(button, Centre(tile));
        Click(tile);
        Click(second);
        // The two tokens change places on the board's swap clock.
        Run(0.5);
        return true;
    }
    // Checks what one use left against the table.
    void ExpectEffect(const SUse& use, const SState& before, const SState& after, const char* from)
    {
        std::printf("| %s | %s | %d | %+.1f | %.2f | %d | %.3f | %s | %s |\n", from, use.key,
                    Changed(before, after), after.air - before.air, double(after.airRate),
                    after.treasureOf100, double(after.chargeFactor), after.ending ? "yes" : "no",
                    after.halted ? "yes" : "no");
        EXPECT_GE(Changed(before, after), use.minChanged) << "tiles changed";
        if (use.minChanged == 0 && !use.ending)
        {
            EXPECT_EQ(Changed(before, after), 0) << "tiles changed";
        }
        EXPECT_NEAR(after.air - before.air, use.airAdded, 1.0) << "air seconds";
        EXPECT_FLOAT_EQ(after.airRate, use.airRate) << "air rate";
        EXPECT_EQ(after.treasureOf100, use.treasureOf100) << "treasure of 100";
        EXPECT_NEAR(after.chargeFactor, use.chargeFactor, 1e-4) << "rotation charge factor";
        EXPECT_EQ(after.ending, use.ending) << "the dive ends";
        EXPECT_EQ(after.halted, use.halted) << "the freeze halted";
    }
    static void PrintHeading()
    {
        std::printf(
            "| from | item | tiles changed | air s | air rate | treasure of 100 | charge factor | ends | "
            "ice halted |\n|---|---|---|---|---|---|---|---|---|\n");
    }
    // The belt with one slot holding the item, `stock` of it in the inventory.
    ZToolBeltButton* Equip(const char* key, int stock, int slot = 0)
    {
        g_profileNumSlots.SetValue(std::max(g_profileNumSlots.GetValue(), slot + 1));
        inventory->SetCount(ZAbilityManager::FindAbilityId(key), stock);
        g_profileSlot[slot].SetValue(key);
        return Belt(slot);
    }

    ZInventory* inventory = nullptr;
    const int numSlots = g_profileNumSlots.GetValue();
};
} // namespace

// ---------------------------------------------------------------------------------------------
// The belt

TEST_F(AbilityDragTest, EveryItemDraggedFromTheBeltOntoItsTargetFiresOnceAndGoesHome)
{
    ShellSetting<bool> rotation("profile.rotation", true);
    ASSERT_EQ(Uses().size(), size_t(ZAbilityManager::kItemCount));
    ZAbilityManager* manager = ZAbilityManager::GetInstance();
    PrintHeading();
    for (const SUse& use : Uses())
    {
        SCOPED_TRACE(use.key);
        const int id = ZAbilityManager::FindAbilityId(use.key);
        ASSERT_GE(id, 0);
        ZToolBeltButton* button = Equip(use.key, 2);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(Ready(use));
        const int offered = std::min(2, ZAbilityManager::GetItemCap(id));
        ASSERT_EQ(button->GetCount(), offered);
        ASSERT_TRUE(button->IsEnabled());

        const SState before = State();
        ASSERT_TRUE(Use(button, use)) << "no tile on the board for it";
        const SState after = State();
        ExpectEffect(use, before, after, "belt");
        EXPECT_EQ(inventory->GetCount(id), 1) << "one taken from the stock";
        EXPECT_EQ(button->GetCount(), offered - 1) << "one taken from the belt";
        EXPECT_FALSE(manager->HasArmedAbility());
        EXPECT_TRUE(button->IsIconAtHome());
        manager->StopAllAbilities();
    }
}

TEST_F(AbilityDragTest, AnItemDroppedWhereNothingTakesItIsPutBackUnused)
{
    ShellSetting<bool> rotation("profile.rotation", true);
    ZAbilityManager* manager = ZAbilityManager::GetInstance();
    // Each dropped beside the board, on the score, and on a gauge of another kind.
    const struct
    {
        const char* key;
        int wrongTarget;
    } cases[] = {{"air2", 1}, {"treasureboost", 2}, {"rotateboost", 0}, {"skiplevel", 3}, {"breaktile", 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key);
        ZToolBeltButton* button = Equip(c.key, 1);
        ASSERT_TRUE(Start("tools"));
        ASSERT_TRUE(Settle());
        for (const V2 to : {DropPoint(c.wrongTarget), V2{-390.0f, -290.0f}})
        {
            const SState before = State();
            DragTo(button, to);
            const SState after = State();
            EXPECT_EQ(Changed(before, after), 0);
            EXPECT_NEAR(after.air - before.air, 0.0, 1.0);
            EXPECT_FLOAT_EQ(after.airRate, 1.0f);
            EXPECT_FALSE(after.ending);
            EXPECT_FLOAT_EQ(after.chargeFactor, 1.0f);
            EXPECT_EQ(button->GetCount(), 1);
            EXPECT_FALSE(manager->HasArmedAbility());
            EXPECT_TRUE(button->IsIconAtHome());
        }
    }
}

TEST_F(AbilityDragTest, AClickOnABeltIconArmsNothingAndLeavesTheIconHome)
{
    for (const char* key : {"breaktile", "air2"})
    {
        SCOPED_TRACE(key);
        ZToolBeltButton* button = Equip(key, 3);
        ASSERT_TRUE(Start("tools"));
        ASSERT_TRUE(Settle());
        const V2 at = Where(button->GetIcon());
        ClickAt(at.x, at.y);
        Frames(2);
        EXPECT_FALSE(ZAbilityManager::GetInstance()->HasArmedAbility());
        EXPECT_TRUE(button->IsIconAtHome());
        V2 now = Where(button->GetIcon());
        EXPECT_NEAR(now.x, at.x, 0.5f);
        EXPECT_NEAR(now.y, at.y, 0.5f);
        // The next click on the board only chooses a tile; the belt keeps its item.
        const SState before = State();
        Click(Middle());
        Frames(2);
        EXPECT_EQ(Changed(before, State()), 0);
        EXPECT_EQ(button->GetCount(), 3);
        EXPECT_TRUE(button->IsIconAtHome());
        now = Where(button->GetIcon());
        EXPECT_NEAR(now.x, at.x, 0.5f);
        EXPECT_NEAR(now.y, at.y, 0.5f);
        // It is still there to be dragged.
        DragTo(button, key == std::string("air2") ? DropPoint(2) : Centre(Middle()));
        EXPECT_EQ(button->GetCount(), 2);
    }
}

TEST_F(AbilityDragTest, TheSecondDiveOffersWhatIsLeftAndFillsEmptySlotsFromStock)
{
    ZToolBeltButton* button = Equip("air", 7);
    ASSERT_TRUE(Start("tools"));
    ASSERT_EQ(button->GetCount(), 5) << "the cap";
    for (int i = 0; i < 5; ++i)
        DragTo(button, DropPoint(2));
    EXPECT_EQ(inventory->GetCount(ZAbilityManager::FindAbilityId("air")), 2);
    EXPECT_EQ(button->GetCount(), 0);
    EXPECT_FALSE(button->IsEnabled());

    // The same stock, the next dive: what is left is offered.
    ASSERT_TRUE(Start("tools"));
    EXPECT_EQ(button->GetCount(), 2);
    EXPECT_TRUE(button->IsEnabled());
    ASSERT_NE(button->GetCountText(), nullptr);
    EXPECT_EQ(button->GetCountText()->GetText(), "2");
    EXPECT_FALSE(button->GetCountText()->IsHidden());
    DragTo(button, DropPoint(2));
    EXPECT_EQ(button->GetCount(), 1);

    // Two slots, both empty, and two items in stock: the dive fills both, each with its own item.
    ScopedSetting profileNumSlots(g_profileNumSlots, 2);
    ScopedSetting profileSlot0(g_profileSlot[0], std::string());
    ScopedSetting profileSlot1(g_profileSlot[1], std::string());
    inventory->SetCount(ZAbilityManager::FindAbilityId("swap"), 3);
    ASSERT_TRUE(Start("tools"));
    const std::string first = g_profileSlot[0].GetValue(), second = g_profileSlot[1].GetValue();
    EXPECT_TRUE((first == "air" && second == "swap") || (first == "swap" && second == "air"))
        << first << ", " << second;
    for (int slot = 0; slot < 2; ++slot)
    {
        EXPECT_TRUE(Belt(slot)->IsEnabled()) << slot;
        EXPECT_GT(Belt(slot)->GetCount(), 0) << slot;
    }
}

// ---------------------------------------------------------------------------------------------
// Rotation boosts

TEST_F(AbilityDragTest, OverlappingRotationBoostsEachLastTheirTimeAndLeaveTheRotationAsItWas)
{
    ShellSetting<bool> rotation("profile.rotation", true);
    ZToolBeltButton* first = Equip("rotateboost", 1, 0);
    ZToolBeltButton* second = Equip("rotateboost2", 1, 1);
    ASSERT_TRUE(Start("tools"));
    const float seconds = dive->GetRotationCharge()->GetDuration();
    DragTo(first, DropPoint(3));
    DragTo(second, DropPoint(3));
    EXPECT_NEAR(dive->GetRotationChargeFactor(), 0.166f * 0.13f, 1e-4);
    EXPECT_NEAR(dive->GetRotationSpeedFactor(), 0.8f * 0.5f, 1e-4);
    // The first ends after its 60 s; the second goes on to its 80.
    Run(61.0);
    ASSERT_EQ(ZAbilityManager::GetInstance()->GetRunning().size(), 1u);
    EXPECT_NEAR(dive->GetRotationChargeFactor(), 0.13f, 1e-4);
    EXPECT_NEAR(dive->GetRotationSpeedFactor(), 0.5f, 1e-4);
    Run(20.0);
    EXPECT_TRUE(ZAbilityManager::GetInstance()->GetRunning().empty());
    EXPECT_FLOAT_EQ(dive->GetRotationChargeFactor(), 1.0f);
    EXPECT_FLOAT_EQ(dive->GetRotationSpeedFactor(), 1.0f);
    EXPECT_NEAR(dive->GetRotationCharge()->GetDuration(), seconds, 1e-3);
}

TEST_F(AbilityDragTest, ADiveLeftWithABoostRunningGivesTheNextDiveTheRotationUnboosted)
{
    ShellSetting<bool> rotation("profile.rotation", true);
    ZToolBeltButton* button = Equip("rotateboost", 2);
    ASSERT_TRUE(Start("tools"));
    const float seconds = dive->GetRotationCharge()->GetDuration();
    DragTo(button, DropPoint(3));
    ASSERT_NEAR(dive->GetRotationChargeFactor(), 0.166f, 1e-4);
    // Left for the chart (as the pause menu's way out does), then the next dive.
    game->ClearStates(&screen);
    Frames(3);
    ZGame::GotoState(dive);
    Frames(3);
    ASSERT_TRUE(Start("tools"));
    EXPECT_TRUE(ZAbilityManager::GetInstance()->GetRunning().empty());
    EXPECT_FLOAT_EQ(dive->GetRotationChargeFactor(), 1.0f);
    EXPECT_FLOAT_EQ(dive->GetRotationSpeedFactor(), 1.0f);
    EXPECT_NEAR(dive->GetRotationCharge()->GetDuration(), seconds, 1e-3);
}

// ---------------------------------------------------------------------------------------------
// The crew

namespace
{
// The crew screen with the game's crew, for the crew buttons of the dive.
class CrewDragTest : public AbilityDragTest
{
protected:
    void SetUp() override
    {
        AbilityDragTest::SetUp();
        g_profileCharacter.Reset(false);
        crew = ZCharacterScreen::GetInstance();
        ASSERT_EQ(crew->LoadCharacters(), 0);
        crew->OnProfileLoaded();
    }
    void TearDown() override
    {
        if (ZAbilityManager* abilities = ZAbilityManager::PeekInstance())
            abilities->StopAllAbilities();
        game->ClearStates(&screen);
        Frames(3);
        // The screen's nodes go while the resource manager can still take back their pictures.
        ZGroup* root = crew->GetRoot();
        ZCharacterScreen::DestroyInstance();
        if (root)
            root->Release();
        Frame();
        g_profileCharacter.Reset(false);
        for (int index = 0; index < 5; ++index)
            GetCrewSetting(index)->Reset(false);
        AbilityDragTest::TearDown();
    }
    // The member chosen, at that experience, in a new dive on the board.
    ZCharacter* Dive(int index, int32_t xp, const char* boardName = "tools")
    {
        game->ClearStates(&screen);
        Frames(3);
        g_profileCharacter.SetValue(index);
        ZCharacter* member = crew->GetSelected();
        if (member)
            member->SetXP(xp);
        ZGame::GotoState(dive);
        Frames(3);
        if (!Start(boardName) || !Settle())
            return nullptr;
        return member;
    }

    ZCharacterScreen* crew = nullptr;
};
} // namespace

TEST_F(CrewDragTest, EveryPowerOfEveryMemberDraggedFromItsCrewButtonFiresAndEmptiesTheMeter)
{
    ShellSetting<bool> rotation("profile.rotation", true);
    ZAbilityManager* manager = ZAbilityManager::GetInstance();
    PrintHeading();
    for (int index = 0; index < 5; ++index)
    {
        ZCharacter* member = Dive(index, ZCharacter::kXpThresholds[6]);
        ASSERT_NE(member, nullptr);
        // All six open and full: each button offers its overcharge first, then, used, its first
        // power, which is filled again.
        for (const int slot : {3, 0, 4, 1, 5, 2})
        {
            const int id = member->GetAbility(slot);
            const char* key = manager->GetItemName(id);
            ASSERT_NE(key, nullptr) << index << " " << slot;
            SCOPED_TRACE(std::string(member->GetName()) + " " + key);
            const SUse* use = UseOf(key);
            ASSERT_NE(use, nullptr);
            ASSERT_TRUE(Ready(*use));
            const int k = slot % 3;
            ZCharacterButton* button = dive->GetCrewButton(k);
            ASSERT_NE(button, nullptr);
            // Full: the first stage offers slot k's power; both full: the overcharge's.
            member->SetSlotCharges(k, 1.0f, slot < 3 ? 0.0f : 1.0f);
            ASSERT_TRUE(button->IsEnabled());
            ASSERT_EQ(button->GetItem(), id);

            const SState before = State();
            ASSERT_TRUE(Use(button, *use)) << "no tile on the board for it";
            const SState after = State();
            ExpectEffect(*use, before, after, member->GetName());
            EXPECT_FLOAT_EQ(member->GetCharge(k), 0.0f);
            EXPECT_FLOAT_EQ(member->GetCharge(k + 3), 0.0f);
            EXPECT_FALSE(button->IsEnabled());
            EXPECT_EQ(button->GetItem(), member->GetAbility(k));
            EXPECT_FALSE(manager->HasArmedAbility());
            manager->StopAllAbilities();
        }
    }
}

TEST_F(CrewDragTest, TheDivesAirIsTheAirTheLevelCardAndTheCrewScreensBarShowForEachMember)
{
    // The whole crew on the crew screen: a click on each portrait, the air bar drawn for that
    // member once it has grown.
    for (int index = 0; index < 5; ++index)
        GetCrewSetting(index)->SetValue(true);
    ShellSetting<int32_t> crewSize("profile.crewsize", 5);
    game->ClearStates(&screen);
    Frames(3);
    ZGame::GotoState(crew);
    Frames(30);
    ASSERT_EQ(game->GetTopState(), crew);
    ASSERT_NE(crew->GetAirBar(), nullptr);
    float bar[5] = {};
    for (int index = 0; index < 5; ++index)
    {
        SCOPED_TRACE(index);
        ClickOn(crew->GetPortrait(index));
        ASSERT_EQ(g_profileCharacter.GetValue(), index);
        Frames(90);
        bar[index] = crew->GetAirBar()->GetValue();
        EXPECT_GT(bar[index], 0.0f);
    }

    // The crew's order: finn, mira, oskar, tess, juno; the dive's air is the board's divided by
    // the factor, so Juno (0.8) stays down longest and Oskar (1.1) comes up first.
    const float factors[5] = {1.0f, 0.87f, 1.1f, 1.0f, 0.8f};
    double dive[5] = {};
    for (int index = 0; index < 5; ++index)
    {
        SCOPED_TRACE(index);
        ASSERT_NE(Dive(index, ZCharacter::kXpThresholds[1]), nullptr);
        ASSERT_NEAR(ZLevelPreview::CrewAirFactor(), factors[index], 1e-6);
        const double card = ZInGame::DiveAirSeconds(board->airTime(), g_profileAirless.GetValue(),
                                                    ZLevelPreview::CrewAirFactor());
        dive[index] = air->GetDuration();
        EXPECT_NEAR(dive[index], card, 1e-3);
        EXPECT_NEAR(dive[index], board->airTime() / factors[index], 0.01);
    }
    EXPECT_GT(dive[4], dive[0]) << "Juno, who breathes slowest, has the longest dive";
    EXPECT_LT(dive[2], dive[0]) << "Oskar, who breathes fastest, has the shortest";

    // The fuller bar is always the longer dive, in the same proportion; the longest is full.
    for (int i = 0; i < 5; ++i)
    {
        for (int j = 0; j < 5; ++j)
        {
            SCOPED_TRACE(std::to_string(i) + " against " + std::to_string(j));
            EXPECT_EQ(bar[i] > bar[j] + 1e-4f, dive[i] > dive[j] + 1e-3);
            EXPECT_NEAR(bar[i] / bar[j], dive[i] / dive[j], 2e-3);
        }
    }
    EXPECT_NEAR(bar[4], 1.0f, 1e-4);
}

// ---------------------------------------------------------------------------------------------
// Swap pairs refused or left waiting

namespace
{
// A swap tool from the belt or a crew button, its icon dropped on a tile where it waits for the
// pair. What a pair that does not happen must leave: the dive playing, nothing armed, the icon
// back in its slot and shown, the slot as it was (count or charge), a selection that is a
// swappable tile or none, and the tool ready for the next pair.
class SwapPairTest : public CrewDragTest
{
protected:
    // The tool `key` on belt slot 0 (stock 3) or, with `crew`, finn's power of that name on his
    // crew button, charged; a fresh dive of "tools".
    ZAbilityButton* Arm(const char* key, bool crew)
    {
        if (!crew)
        {
            ZToolBeltButton* belt = Equip(key, 3);
            if (!Start("tools") || !Settle())
                return nullptr;
            count = belt->GetCount();
            return belt;
        }
        member = Dive(0, ZCharacter::kXpThresholds[6]);
        if (!member)
            return nullptr;
        for (int k = 0; k < 3; ++k)
        {
            for (const bool over : {false, true})
            {
                if (std::string(ZAbilityManager::GetInstance()->GetItemName(
                        member->GetAbility(k + (over ? 3 : 0)))) != key)
                    continue;
                member->SetSlotCharges(k, 1.0f, over ? 1.0f : 0.0f);
                crewSlot = k;
                Frames(2);
                return dive->GetCrewButton(k);
            }
        }
        return nullptr;
    }
    // A plain tile in the tile's row three columns away: out of reach of every swap.
    ZTile* Far(ZTile* tile)
    {
        const int c = ColumnOf(tile), r = RowOf(tile);
        for (const int dc : {3, -3})
        {
            if (ZTile* t = Tile(c + dc, r); Plain(t))
                return t;
        }
        return nullptr;
    }
    // A straight neighbour of the tile that is plain.
    ZTile* Neighbour(ZTile* tile)
    {
        const int c = ColumnOf(tile), r = RowOf(tile);
        for (const auto& [dc, dr] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}})
        {
            if (ZTile* t = Tile(c + dc, r + dr); Plain(t))
                return t;
        }
        return nullptr;
    }
    // The slot as the player sees it: the belt's count (and its text), or the crew member's charge.
    std::string Slot(ZAbilityButton* button)
    {
        if (auto* belt = ZEntityCast<ZToolBeltButton>(button))
        {
            ZFontText* text = belt->GetCountText();
            return "count " + std::to_string(belt->GetCount()) + " shown " +
                   (text && !text->IsHidden() ? text->GetText() : std::string("-"));
        }
        return "charge " + std::to_string(member ? member->GetCharge(crewSlot) : -1.0f);
    }
    // Nothing armed, the icon home and shown, the button ready, the board's selection sound.
    void ExpectHome(ZAbilityButton* button, V2 home)
    {
        EXPECT_TRUE(dive->IsPlaying());
        EXPECT_FALSE(ZAbilityManager::GetInstance()->HasArmedAbility());
        EXPECT_TRUE(button->IsIconAtHome());
        const V2 at = Where(button->GetIcon());
        EXPECT_NEAR(at.x, home.x, 0.5f);
        EXPECT_NEAR(at.y, home.y, 0.5f);
        EXPECT_FALSE(button->GetIcon()->IsHidden());
        EXPECT_TRUE(button->IsEnabled());
        EXPECT_NE(button->GetAbility(), nullptr);
        if (ZTile* selected = board->selectedTile())
        {
            const std::vector<ZTile*> tiles = Tiles();
            EXPECT_NE(std::find(tiles.begin(), tiles.end(), selected), tiles.end());
            EXPECT_TRUE(selected->isSwappable());
        }
    }
    // The tool used for a pair of straight neighbours: the two tokens change places.
    void ExpectUsable(ZAbilityButton* button, const std::string& slotBefore)
    {
        ASSERT_TRUE(Settle());
        // The tile the refusal left selected, if any, is where the player goes on.
        ZTile* a = board->selectedTile();
        ZTile* b = a && Plain(a) ? Neighbour(a) : nullptr;
        for (ZTile* t : Tiles())
        {
            if (Plain(t) && Neighbour(t) && !b)
                a = t, b = Neighbour(t);
        }
        ASSERT_NE(b, nullptr);
        ZToken* ta = a->getToken();
        ZToken* tb = b->getToken();
        DragTo(button, Centre(a));
        Click(a);
        Click(b);
        Run(0.5);
        EXPECT_EQ(a->getToken(), tb) << "the pair swapped";
        EXPECT_EQ(b->getToken(), ta);
        EXPECT_NE(Slot(button), slotBefore) << "the use was counted";
        EXPECT_TRUE(button->IsIconAtHome());
    }

    int count = 0;
    ZCharacter* member = nullptr;
    int crewSlot = 0;
};

enum ERefusal
{
    kFar,         // a tile selected, then one out of the swap's reach
    kFrozen,      // the tile the icon waits on freezes over, then the pair is clicked
    kChained,     // the tile the icon waits on is chained, then the pair is clicked
    kDropOnIce,   // the icon dropped on a frozen tile
    kDropOnChain, // the icon dropped on a chained tile
};
} // namespace

TEST_F(SwapPairTest, ARefusedPairLeavesTheDivePlayingTheToolHomeAndTheSlotAsItWas)
{
    const struct
    {
        const char* key;
        ERefusal why;
        bool crew;
    } cases[] = {
        {"swap", kFar, false},        {"swap2", kFar, false},       {"swap3", kFar, false},
        {"swap", kFrozen, false},     {"swap2", kFrozen, false},    {"swap3", kFrozen, false},
        {"swap", kChained, false},    {"swap2", kChained, false},   {"swap3", kChained, false},
        {"swap", kFar, true},         {"swap2", kFar, true},        {"swap", kFrozen, true},
        {"swap", kDropOnIce, false},  {"swap2", kDropOnIce, false}, {"swap3", kDropOnChain, false},
        {"swap", kDropOnChain, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + (c.crew ? " crew" : " belt") + " refusal " + std::to_string(c.why));
        ZAbilityButton* button = Arm(c.key, c.crew);
        ASSERT_NE(button, nullptr);
        const V2 home = Where(button->GetIcon());
        const std::string slot = Slot(button);
        if (c.why == kDropOnIce || c.why == kDropOnChain)
        {
            ZTile* fixed = nullptr;
            for (ZTile* t : Tiles())
            {
                if (t->getKind() == (c.why == kDropOnIce ? kTileFreeze : kTileChain))
                    fixed = t;
            }
            ASSERT_NE(fixed, nullptr);
            const SState before = State();
            DragTo(button, Centre(fixed));
            EXPECT_EQ(Changed(before, State()), 0);
            ExpectHome(button, home);
            EXPECT_EQ(Slot(button), slot);
            ExpectUsable(button, slot);
            continue;
        }
        ZTile* a = Middle();
        ASSERT_NE(a, nullptr);
        DragTo(button, Centre(a));
        ASSERT_TRUE(ZAbilityManager::GetInstance()->HasArmedAbility());
        ASSERT_FALSE(button->IsIconAtHome()) << "the icon waits on its first tile";
        if (c.why == kFar)
        {
            ZTile* far = Far(a);
            ASSERT_NE(far, nullptr);
            const SState before = State();
            Click(far);
            Click(a);
            Frames(2);
            EXPECT_EQ(Changed(before, State()), 0);
        }
        else
        {
            // The ice spreads, or a chain locks the tile, while the icon waits there.
            a->setKind(c.why == kFrozen ? kTileFreeze : kTileChain);
            ZTile* b = Neighbour(a);
            ASSERT_NE(b, nullptr);
            const SState before = State();
            Click(a);
            Click(b);
            Frames(2);
            EXPECT_EQ(Changed(before, State()), 0);
        }
        ExpectHome(button, home);
        EXPECT_EQ(Slot(button), slot);
        ExpectUsable(button, slot);
    }
}

TEST_F(SwapPairTest, EveryWayAWaitingPairEndsBringsTheIconHome)
{
    enum EEnd
    {
        kPaused,      // the player holds the dive ('p', or the window losing focus)
        kOtherTool,   // another tool picked up from the belt and used
        kOvercharged, // the crew member's power overcharges while its icon waits
        kSurfaced,    // the player surfaces with the end-dive button
        kStockGone,   // the stock is gone meanwhile (the slot turns off), then the dive is held
    };
    const struct
    {
        const char* key;
        bool crew;
        EEnd end;
    } cases[] = {
        {"swap", false, kPaused},     {"swap3", false, kPaused},    {"swap", true, kPaused},
        {"swap2", false, kOtherTool}, {"swap", true, kOvercharged}, {"swap", false, kSurfaced},
        {"swap", true, kSurfaced},    {"swap2", false, kStockGone},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + (c.crew ? " crew" : " belt") + " end " + std::to_string(c.end));
        if (c.end == kOtherTool)
            Equip("air", 2, 1);
        ZAbilityButton* button = Arm(c.key, c.crew);
        ASSERT_NE(button, nullptr);
        const V2 home = Where(button->GetIcon());
        const std::string slot = Slot(button);
        ZTile* a = Middle();
        ASSERT_NE(a, nullptr);
        DragTo(button, Centre(a));
        ASSERT_FALSE(button->IsIconAtHome()) << "the icon waits on its first tile";
        switch (c.end)
        {
        case kPaused:
            dive->SetPaused(true, true);
            Frames(2);
            EXPECT_TRUE(button->IsIconAtHome()) << "no icon over the veiled board";
            dive->SetPaused(false, true);
            Frames(2);
            break;
        case kOtherTool:
            DragTo(Belt(1), DropPoint(2));
            break;
        case kOvercharged:
            member->SetSlotCharges(crewSlot, 1.0f, 1.0f);
            Frames(2);
            break;
        case kSurfaced:
        case kStockGone:
            if (c.end == kSurfaced)
            {
                dive->ShowEndDiveButton(true, false);
                Run(1.0);
                ClickOn(dive->GetEndDiveButton());
                ASSERT_TRUE(dive->IsEnding() || !dive->IsPlaying());
                Run(1.0);
            }
            else
            {
                inventory->SetCount(ZAbilityManager::FindAbilityId(c.key), 0);
                Frames(1);
                ASSERT_FALSE(button->IsEnabled());
                dive->SetPaused(true, true);
                Frames(2);
                dive->SetPaused(false, true);
                Frames(2);
            }
            EXPECT_FALSE(ZAbilityManager::GetInstance()->HasArmedAbility());
            EXPECT_TRUE(button->IsIconAtHome());
            const V2 at = Where(button->GetIcon());
            EXPECT_NEAR(at.x, home.x, 0.5f);
            EXPECT_NEAR(at.y, home.y, 0.5f);
            continue;
        }
        ExpectHome(button, home);
        if (c.end != kOvercharged)
        {
            EXPECT_EQ(Slot(button), slot);
        }
        ExpectUsable(button, Slot(button));
    }
}
