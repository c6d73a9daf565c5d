// Tool tips over the game's own screens on the real state stack, driven by the pointer: where each
// screen's tips stand (their box covers none of the screen's controls and titles), a press on a
// button under or beside a tip reaches the button, a dive's tips are gone once the dive ends, and
// the icons a dive's tips tell of stay on screen once their tips have closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/ZBoundingBox.h"
#include "engine/render/ZView.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZCamera.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZSprite.h"
#include "engine/ui/ZButton2D.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/dive/ZInGame.h"
#include "game/dive/abilities/ZAbilityButton.h"
#include "game/dive/board/ZBoardSettings.h"
#include "game/dive/campaign/ZLevelControl.h"
#include "game/dive/campaign/ZLevelControlEntry.h"
#include "game/dive/crew/ZBonusEndOfLevel.h"
#include "game/dive/crew/ZCharacter.h"
#include "game/dive/crew/ZCharacterButton.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/dive/crew/ZCrewSettings.h"
#include "game/dive/crew/ZInventory.h"
#include "game/dive/crew/ZInventoryScreen.h"
#include "game/dive/crew/ZToolBelt.h"
#include "game/dive/hud/ZCompletionBar.h"
#include "game/hiddenobject/ZHiddenObjectGame.h"
#include "game/screens/ZGameEndOfLevel.h"
#include "game/shell/ZShellSettings.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ShellTestSupport.h"

using namespace shelltest;

namespace
{
bool Shown(ZNode* node)
{
    for (ZNode* n = node; n; n = n->GetParent())
        if (n->IsHidden() || !n->IsActive())
            return false;
    return true;
}

// Where a sprite or a text is drawn, in the 2D layer's units (no rotation on these screens).
bool DrawnRect(ZNode* node, Rectangle2D& out)
{
    auto* geom = ZEntityCast<ZGeom>(node);
    if (!geom)
        return false;
    const V3 at = geom->GetWorldPosition();
    if (auto* sprite = ZEntityCast<ZSprite>(node))
        out = sprite->GetLocalRect();
    else if (auto* text = ZEntityCast<ZFontText>(node))
    {
        if (text->GetText().empty())
            return false;
        text->Layout();
        V2 size = text->GetBoxSize();
        // Without a display the fonts have no glyphs to measure: a line is taken as wide as its
        // characters at a large font's advance, which covers what any of the game's fonts draws.
        if (size.x <= 0.0f)
            size = {22.0f * float(text->GetText().size()), 34.0f};
        V2 c;
        GetPivotOffset(c, size, text->GetPivot());
        out = {c.x - size.x * 0.5f, c.y - size.y * 0.5f, c.x + size.x * 0.5f, c.y + size.y * 0.5f};
    }
    else
        return false;
    out.left += at.x;
    out.right += at.x;
    out.bottom += at.y;
    out.top += at.y;
    return out.right > out.left && out.top > out.bottom;
}

bool Overlap(const Rectangle2D& a, const Rectangle2D& b)
{
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

bool IsTitle(ZNode* node)
{
    const std::string name = node->GetName() ? node->GetName() : "";
    return name == "title" || name == "headline" || name == "subheadline" || name == "heading";
}

class TipScreensTest : public ShellTest
{
protected:
    // Frames as the engine runs them: the scene, the tips' frame (their footer and closes), the game.
    void Run(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            Frames(1);
            if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
                tips->OnFrame();
        }
    }
    void ClickAt(V2 p)
    {
        MoveToLogical(p.x, p.y);
        Press();
        Run(2);
        Release();
        Run(3);
    }
    static V2 Centre(ZNode* node)
    {
        const V3 p = static_cast<ZGeom*>(node)->GetWorldPosition();
        return {p.x, p.y};
    }
    ZToolTipManager* Tips() { return ZToolTipManager::PeekInstance(); }
    // The tip box's drawn place once it has slid in.
    Rectangle2D Box()
    {
        Rectangle2D box;
        EXPECT_TRUE(DrawnRect(Tips()->GetBackground(), box));
        return box;
    }
    // The shown controls (what the pointer picks: buttons, portraits, icons) and titles of the
    // screen that the open tip's box covers, by name.
    std::vector<std::string> Covered(ZGameState* screen) { return Covered(screen->GetRoot()); }
    std::vector<std::string> Covered(ZNode* root)
    {
        std::vector<std::string> covered;
        if (!Tips()->IsOpen())
            return covered;
        const Rectangle2D box = Box();
        std::vector<ZNode*> stack{root};
        while (!stack.empty())
        {
            ZNode* node = stack.back();
            stack.pop_back();
            for (ZNode* child = node->GetFirstChild(); child; child = child->GetNextSibling())
                stack.push_back(child);
            if (!Shown(node) || !(node->TestFlags(kNodePickable) || IsTitle(node)))
                continue;
            Rectangle2D r;
            if (DrawnRect(node, r) && Overlap(box, r))
                covered.push_back(node->GetName() ? node->GetName() : "?");
        }
        return covered;
    }
    // The open tip's text, or "" when none is open.
    std::string OpenTip() { return Tips()->IsOpen() ? Tips()->GetTextNode()->GetText() : std::string(); }
    // Whether a camera of the frame draws the node: it stands in a draw list the renderer is given.
    bool Drawn(ZNode* node)
    {
        for (uint32_t v = 0; v < render->GetViewCount(); ++v)
        {
            ZView* view = render->GetView(v);
            for (ZCamera* camera : view ? view->GetCameras() : std::vector<ZCamera*>{})
            {
                if (!camera->BuildDrawList())
                    continue;
                for (uint32_t i = 0; i < camera->GetEntryCount(); ++i)
                    if (camera->GetEntries()[i].node == node)
                        return true;
            }
        }
        return false;
    }
    // The pointer rests on the node until the tip with the text opens, then moves off to a place
    // without tips until the tip has closed; false when the tip never opened.
    bool RestUntilTip(ZNode* node, const std::string& text)
    {
        // Tips the dive asked for meanwhile are put away: a hovered tip waits for none.
        Tips()->CloseAll();
        Run(30);
        V3 p{};
        static_cast<ZGeom*>(node)->LocalToWorld(p);
        const V2 at{p.x, p.y};
        MoveToLogical(at.x, at.y);
        bool opened = false;
        for (int i = 0; i < 200 && !opened; ++i)
        {
            Run(1);
            opened = OpenTip() == text;
        }
        MoveToLogical(0.0f, -285.0f);
        Run(60);
        return opened;
    }

    // The game started for a new player, on the main menu.
    void Start()
    {
        engine->MountResources();
        MakePlayer("Ann");
        StartGame();
        Run(40);
    }
};
} // namespace

// The crew screen with the whole crew to choose from: its own tip and the powers' tips stand where
// they cover no portrait, power, button or the title; a press on a portrait during the countdown
// leaves the tip where it is, and a press on continue, during the countdown or after, leaves the
// screen at once.
TEST_F(TipScreensTest, TheCrewScreensTipsCoverNothingAndContinueLeavesAtTheFirstPress)
{
    Start();
    ZCharacterScreen* crew = quorvane->GetCharacterScreen();
    ASSERT_NE(crew, nullptr);
    ASSERT_EQ(crew->Load(), 0);
    ScopedSetting crewSize(g_profileCrewSize, 5);
    for (int i = 0; i < 5; ++i)
        crew->ShowCharacter(i, true, false);
    for (float wait : {0.5f, 5.0f})
    {
        SCOPED_TRACE(wait);
        // The campaign's tip for the screen, with its countdown.
        crew->SetPendingTip("characterscreen");
        ZGame::GotoState(crew);
        ASSERT_TRUE(RunUntilTop(State(crew), 100));
        Run(50);
        ASSERT_TRUE(Tips()->IsOpen());
        ASSERT_TRUE(Tips()->IsSticky());
        EXPECT_EQ(Covered(State(crew)), std::vector<std::string>{});
        const Rectangle2D before = Box();
        // A portrait chosen while the tip counts down: the tip stays clear of everything.
        ClickAt(Centre(crew->GetRoot()->FindNodeAnywhere("character_1")));
        Run(20);
        ASSERT_TRUE(Tips()->IsOpen());
        EXPECT_EQ(Box(), before) << "the tip jumped";
        EXPECT_EQ(Covered(State(crew)), std::vector<std::string>{});
        Run(int(wait / 0.02f));
        ClickAt(Centre(crew->GetContinueButton()));
        Run(5);
        EXPECT_NE(Top(), State(crew)) << "the press on continue was lost";
        crew->SetPendingTip(nullptr);
        Run(60);
    }

    // Each power's tip, by hovering the power.
    ScopedSetting tipCharScreen(g_tipCharScreen, true);
    ZGame::GotoState(crew);
    ASSERT_TRUE(RunUntilTop(State(crew), 100));
    Run(20);
    int tips = 0;
    for (int slot = 0; slot < ZCharacterScreen::kAbilitySlots; ++slot)
    {
        SCOPED_TRACE(slot);
        ZNode* icon = crew->GetAbilityIcon(slot);
        ASSERT_NE(icon, nullptr);
        MoveToLogical(0.0f, 0.0f);
        Run(40);
        const V2 at = Centre(icon);
        MoveToLogical(at.x, at.y);
        Run(60);
        if (!Tips()->IsOpen())
            continue;
        ++tips;
        EXPECT_EQ(Covered(State(crew)), std::vector<std::string>{});
    }
    EXPECT_EQ(tips, ZCharacterScreen::kAbilitySlots);
    // Every power is still shown once its tip has closed.
    MoveToLogical(0.0f, 0.0f);
    Run(40);
    for (int slot = 0; slot < ZCharacterScreen::kAbilitySlots; ++slot)
        EXPECT_TRUE(Shown(crew->GetAbilityIcon(slot))) << slot;
    // Continue with a power's tip up leaves at the first press.
    ClickAt(Centre(crew->GetContinueButton()));
    Run(5);
    EXPECT_NE(Top(), State(crew));
}

// A tip of no screen of its own takes the free one of the two general places, which on the crew
// screen lies over continue: a press on continue through the tip's box reaches the button, during
// the countdown and after it.
TEST_F(TipScreensTest, APressOnAButtonUnderATipReachesTheButton)
{
    Start();
    ZCharacterScreen* crew = quorvane->GetCharacterScreen();
    ASSERT_NE(crew, nullptr);
    ScopedSetting tipCharScreen(g_tipCharScreen, true);
    for (float wait : {0.5f, 5.0f})
    {
        SCOPED_TRACE(wait);
        ZGame::GotoState(crew);
        ASSERT_TRUE(RunUntilTop(State(crew), 100));
        Run(20);
        // Asked for next to the upper place: it goes to the lower one.
        Tips()->OpenToolTipAt("wastexp", nullptr, {-50.0f, 290.0f}, 3.0f);
        Run(20);
        ASSERT_TRUE(Tips()->IsOpen());
        const std::vector<std::string> covered = Covered(State(crew));
        // The button's picture: at rest, or lit with the pointer still on it from the last round.
        ASSERT_TRUE(std::find(covered.begin(), covered.end(), "idle") != covered.end() ||
                    std::find(covered.begin(), covered.end(), "hover") != covered.end())
            << "continue is not under the tip: " << ::testing::PrintToString(covered) << " at " << Box().left
            << ", " << Box().bottom;
        Run(int(wait / 0.02f));
        ClickAt(Centre(crew->GetContinueButton()));
        Run(5);
        EXPECT_NE(Top(), State(crew)) << "the press on continue was lost";
        EXPECT_FALSE(Tips()->IsOpen());
        Run(60);
    }
}

// The equipment screen's opening tip stands clear of the heading and the buttons, and continue
// pressed while it counts down leaves the screen.
TEST_F(TipScreensTest, TheEquipmentScreensTipCoversNothingAndContinueLeavesAtTheFirstPress)
{
    Start();
    ScopedSetting profileToolBelt(g_profileToolBelt, true);
    ZInventoryScreen* inventory = quorvane->GetInventoryScreen();
    ASSERT_NE(inventory, nullptr);
    // A few items owned: they fill the grid's first row from the left and start the second.
    for (int item = 0; item < 8; ++item)
        ZInventory::GetInstance()->SetCount(item, 1);
    // The pointer rests at the upper right, where the card's button was, as the screen opens.
    MoveToLogical(200.0f, 220.0f);
    ZGame::GotoState(inventory);
    ASSERT_TRUE(RunUntilTop(State(inventory), 100));
    Run(50);
    ASSERT_TRUE(Tips()->IsOpen());
    EXPECT_EQ(Covered(State(inventory)), std::vector<std::string>{});
    ClickAt(Centre(inventory->GetContinueButton()));
    Run(5);
    EXPECT_NE(Top(), State(inventory)) << "the press on continue was lost";
    g_profileToolBelt.Reset(false);
}

// The reef search's first tip stands clear of the list of things to find and of the buttons.
TEST_F(TipScreensTest, TheSearchsTipLeavesTheListToFindInView)
{
    Start();
    ZHiddenObjectGame* bonus = quorvane->GetBonusGame(0);
    ASSERT_NE(bonus, nullptr);
    // As the campaign starts it: the entry before the first search, then on into it, and the start
    // page's button.
    ZLevelControl* campaign = ZLevelControl::GetInstance();
    const auto& entries = campaign->GetEntries();
    int entry = -1;
    for (size_t i = 0; i < entries.size() && entry < 0; ++i)
        if (auto* state = ZEntityCast<ZLevelState>(entries[i]);
            state && state->kind == ZLevelState::kBonus && state->level == 0)
            entry = int(i);
    ASSERT_GE(entry, 1);
    campaign->SetEntryIndex(entry - 1);
    campaign->Advance();
    Run(30);
    ZBonusEndOfLevel* dialog = quorvane->GetBonusDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(Top(), State(dialog));
    ClickAt(Centre(dialog->GetButton()));
    ASSERT_TRUE(RunUntilTop(State(bonus), 100));
    Run(100);
    ASSERT_TRUE(Tips()->IsOpen());
    // The things to find lie all over the picture; the tip may stand over a few of them.
    ZNode* gui = bonus->GetRoot()->FindNodeAnywhere("gui");
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(Covered(gui), std::vector<std::string>{});
    // Nor does it cover a line of the list.
    const Rectangle2D box = Box();
    for (int i = 0; i < 12; ++i)
    {
        ZNode* line = bonus->GetRoot()->FindNode(("texts/item_" + std::to_string(i)).c_str());
        Rectangle2D r;
        if (line && Shown(line) && DrawnRect(line, r))
        {
            EXPECT_FALSE(Overlap(box, r)) << "line " << i;
        }
    }
}

// Tips the dive asked for, open or waiting, are gone when its results show.
TEST_F(TipScreensTest, ADivesTipsCloseWhenTheDiveEnds)
{
    engine->MountResources();
    ZInGame* dive = StartDive();
    ASSERT_NE(dive, nullptr);
    ZTextureResource* crown = ZTexture::FindOrLoad("resources:artifact_c.png", 0, 1);
    for (int i = 0; i < 2; ++i)
        ZCompletionBar::PeekInstance()->FillSlot('C', crown);
    Run(60);
    ASSERT_TRUE(Tips()->IsOpen()) << "the dive's tips";
    dive->BeginEndDive();
    ZGameEndOfLevel* end = quorvane->GetEndOfLevel();
    ASSERT_TRUE(RunUntilTop(State(end), 300));
    for (int i = 0; i < 20; ++i)
    {
        Run(10);
        EXPECT_EQ(OpenTip(), "") << "after " << (i + 1) * 10 << " frames";
    }
}

// A belt tool's icon and a crew power's icon each stay on screen after the pointer rested on them
// until their tip opened and then moved on.
TEST_F(TipScreensTest, ToolAndPowerIconsStayDrawnAfterTheirTips)
{
    // A player's game, with the crew read, and a board started from it. The player has seen the
    // board's hints about stuck artifacts, which would wait for no hover.
    Start();
    ScopedSetting sidewaysSeen(g_tipSidewaysExit, true);
    ScopedSetting oneTileLeftSeen(g_tipOneTileLeft, 5);
    auto* dive = static_cast<ZInGame*>(quorvane->GetInGame());
    ASSERT_NE(dive, nullptr);
    ASSERT_TRUE(dive->StartLevel("sand_01", 1, -1));
    ZGame::GotoState(dive);
    ASSERT_TRUE(RunUntilTop(State(dive), 400));
    Run(250);
    ScopedSetting profileToolBelt(g_profileToolBelt, true);
    ScopedSetting profileNumSlots(g_profileNumSlots, 3);
    const char* const tools[3] = {"swap", "swap2", "breaktile"};
    for (int slot = 0; slot < 3; ++slot)
    {
        ZInventory::GetInstance()->SetCount(ZAbilityManager::FindAbilityId(tools[slot]), 3);
        g_profileSlot[slot].SetValue(tools[slot]);
    }
    auto description = [](const char* key)
    { return std::string(ZStringTable::GetInstance()->GetTextFormat("%s.description", key)); };
    auto expectShown = [&](ZAbilityButton* button, const char* what)
    {
        ZSprite* icon = button->GetIcon();
        EXPECT_TRUE(Shown(icon)) << what << ": the icon is hidden";
        EXPECT_TRUE(Drawn(icon)) << what << ": the icon is not drawn";
    };

    for (int slot = 0; slot < 3; ++slot)
    {
        SCOPED_TRACE(tools[slot]);
        char path[48];
        std::snprintf(path, sizeof path, "leftbar/toolbelt/slot_%i/button", slot);
        auto* button = ZEntityCast<ZToolBeltButton>(dive->GetRoot()->FindNode(path));
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->GetIcon(), nullptr);
        ASSERT_TRUE(Drawn(button->GetIcon()));
        const V2 home = Centre(button->GetIcon());
        ASSERT_TRUE(RestUntilTip(button->GetIcon(), description(tools[slot])));
        EXPECT_TRUE(button->IsIconAtHome());
        EXPECT_EQ(Centre(button->GetIcon()), home);
        expectShown(button, "belt tool");
    }

    // The crew member's first power charged.
    ZCharacter* member = ZCharacterScreen::PeekInstance()->GetSelected();
    ASSERT_NE(member, nullptr);
    member->SetSlotCharges(0, 1.0f, 0.0f);
    Run(5);
    ZCharacterButton* power = dive->GetCrewButton(0);
    ASSERT_NE(power, nullptr);
    ASSERT_GE(power->GetItem(), 0);
    ASSERT_TRUE(Drawn(power->GetIcon()));
    ASSERT_TRUE(RestUntilTip(power->GetIcon(),
                             description(ZAbilityManager::GetInstance()->GetItemName(power->GetItem()))));
    expectShown(power, "crew power");
}
