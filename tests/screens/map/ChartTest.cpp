// The sea chart and its level card in the whole game, with their pictures loaded: every level of
// the campaign has a marker the player can click, where the boat stands once it is the furthest
// level; the boat shows the frame of its strip that faces the way it sails, and a press on the
// card's transparent corners closes the card while one on its body keeps it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/render/resources/ZAnimTexture.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZGeom.h"
#include "engine/ui/ZSprite2D.h"
#include "game/decoration/ZBoat.h"
#include "game/dive/ZDiveSettings.h"
#include "game/dive/campaign/ZLevelControl.h"
#include "game/screens/ZLevelPreview.h"
#include "game/screens/ZScreenSettings.h"
#include "game/screens/map/ZMapScreen.h"
#include "game/shell/ZGameMainMenu.h"
#include "game/shell/ZShellSettings.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ShellTestSupport.h"

namespace
{
class ChartTest : public shelltest::ShellTest
{
protected:
    void TearDown() override
    {
        g_cheatsUnlockAll.Reset(false);
        ShellTest::TearDown();
    }
    // A player's game with the chart on top and its pictures loaded.
    void OpenChart()
    {
        MakePlayer("Ann");
        StartGame();
        Frames(40);
        map = static_cast<ZMapScreen*>(quorvane->GetMapScreen());
        ZGame::GotoState(map);
        ASSERT_TRUE(RunUntilTop(map, 200));
        Frames(60);
    }
    void ClickAt(float x, float y)
    {
        MoveToLogical(x, y);
        Press();
        Release();
        Frames(4);
    }
    V3 MarkerAt(int i) { return map->GetMarkers()[size_t(i)]->GetWorldPosition(); }

    // The frame of the boat's strip that the renderer draws: the one whose texture matrix the
    // boat's material holds (-1 when it is none of them).
    int BoatFrameShown()
    {
        auto* boat = ZEntityCast<ZSprite2D>(map->GetBoatCarrier()->FindNode("boat"));
        ZAnimTexture* strip = boat ? ZEntityCast<ZAnimTexture>(boat->GetMaterial()->GetTexture(0)) : nullptr;
        if (!strip || !strip->IsLoaded())
            return -1;
        const _M44& shown = boat->GetMaterial()->GetTextureMatrix(0);
        for (int frame = 0; frame < strip->GetFrameCount(); ++frame)
        {
            _M44 m = strip->GetFrameMatrix(frame);
            if (strip->GetImageWidth() != strip->GetTextureWidth() ||
                strip->GetImageHeight() != strip->GetTextureHeight())
                _M44::Multiply(m, strip->GetTextureMatrix(), m);
            if (std::memcmp(&m, &shown, sizeof m) == 0)
                return frame;
        }
        return -1;
    }

    ZMapScreen* map = nullptr;
};

// The strip's frame for a way across the chart: frame 0 faces east, 9 north, 18 west, 27 south.
int FrameFacing(float dx, float dy)
{
    const double turns = std::atan2(double(dy), double(dx)) / (2.0 * M_PI);
    return int(std::lround((turns < 0.0 ? turns + 1.0 : turns) * 36.0)) % 36;
}
} // namespace

TEST_F(ChartTest, EveryLevelHasAMarkerWhereTheBoatStandsAndWhichOpensItsCard)
{
    // The game's texts, as the engine reads them at start: the card's headline.
    engine->MountResources();
    OpenChart();
    ZLevelControl* campaign = ZLevelControl::GetInstance();
    const auto& levels = campaign->GetLevels();
    ASSERT_EQ(levels.size(), 66u);
    // The chart's picture draws the route through the markers: its points are theirs, in pixels.
    std::ifstream list(std::string(QV_SOURCE_DIR) + "/data/lists/images.list");
    std::string line, route;
    while (std::getline(list, line))
        if (line.rfind("map_chart.png ", 0) == 0)
            route = line.substr(line.find("route=") + 6);
    std::istringstream points(route.substr(0, route.find(' ')));
    for (size_t i = 0; i < map->GetMarkers().size(); ++i)
    {
        float x = 0.0f, y = 0.0f;
        char colon = 0, comma = 0;
        if (!(points >> x >> colon >> y))
        {
            ADD_FAILURE() << "the route ends before marker " << i;
            break;
        }
        points >> comma;
        EXPECT_EQ(MarkerAt(int(i)).x + 400.0f, x) << "marker " << i;
        EXPECT_EQ(300.0f - MarkerAt(int(i)).y, y) << "marker " << i;
    }
    auto* card = static_cast<ZLevelPreview*>(quorvane->GetLevelPreview());
    ASSERT_NE(card, nullptr);
    for (int level = 1; level <= int(levels.size()); ++level)
    {
        SCOPED_TRACE("level " + std::to_string(level));
        const int index = level - 1;
        // The player has won every level before this one; the campaign's chart shows this far.
        for (size_t k = 0; k < levels.size(); ++k)
            levels[k]->medal = int(k) < index ? int(k % 4) : -1;
        g_profileShowLevels.SetValue(level);
        quorvane->ClearStates(State(quorvane->GetMainMenu()));
        ASSERT_TRUE(RunUntilTop(State(quorvane->GetMainMenu()), 200));
        ZGame::GotoState(map);
        ASSERT_TRUE(RunUntilTop(map, 200));
        for (int i = 0; i < 400 && (map->IsSailing() || map->GetBoatMarker() != index); ++i)
            Frames(1);
        ASSERT_EQ(campaign->GetFurthestLevelIndex(), index);
        ASSERT_LT(index, int(map->GetMarkers().size()));
        // The boat stands on the level's marker (its sway keeps it at most 8 below and left).
        const V3 marker = MarkerAt(index);
        const V3 boat = static_cast<ZGeom*>(map->GetBoatCarrier())->GetWorldPosition();
        EXPECT_EQ(map->GetBoatMarker(), index);
        EXPECT_NEAR(boat.x, marker.x, 8.5f);
        EXPECT_NEAR(boat.y, marker.y, 8.5f);
        // A click on the marker opens its level's card: nothing lies over it.
        ClickAt(marker.x, marker.y);
        ASSERT_TRUE(RunUntilTop(card, 100)) << Top()->GetName();
        EXPECT_EQ(card->GetLevel(), levels[size_t(index)]);
        auto* headline = ZEntityCast<ZFontText>(card->GetRoot()->FindNode("headline"));
        ASSERT_NE(headline, nullptr);
        EXPECT_EQ(std::string(headline->GetText()).rfind("Dive " + std::to_string(level) + ":", 0), 0u)
            << headline->GetText();
    }
    g_profileShowLevels.Reset(false);
}

TEST_F(ChartTest, TheBoatFacesTheWayItSails)
{
    OpenChart();
    ZBoatMoveController* mover = map->GetBoatMover();
    ASSERT_NE(mover, nullptr);
    const V3 from = static_cast<ZGeom*>(map->GetBoatCarrier())->GetWorldPosition();
    struct Leg
    {
        const char* way;
        float dx, dy;
        int frame;
    };
    for (const Leg& leg : {Leg{"east", 100, 0, 0}, Leg{"north-east", 70, 70, 5}, Leg{"north", 0, 100, 9},
                           Leg{"north-west", -70, 70, 14}, Leg{"west", -100, 0, 18},
                           Leg{"south-west", -70, -70, 23}, Leg{"south", 0, -100, 27},
                           Leg{"south-east", 70, -70, 32}, Leg{"a little south of east", 100, -5, 0}})
    {
        mover->SetLeg(from, V3{from.x + leg.dx, from.y + leg.dy, from.z}, from);
        mover->Apply(0.0f);
        EXPECT_EQ(BoatFrameShown(), leg.frame) << leg.way;
    }

    // Sailing to the second marker the player picked: the boat faces that marker all the way.
    ScopedSetting cheatsUnlockAll(g_cheatsUnlockAll, true);
    Frames(5);
    const int expected = FrameFacing(MarkerAt(1).x - MarkerAt(0).x, MarkerAt(1).y - MarkerAt(0).y);
    MoveToLogical(MarkerAt(1).x, MarkerAt(1).y);
    Press();
    Frames(1);
    int sailing = 0;
    for (int i = 0; i < 600 && map->GetBoatMarker() != 1; ++i)
    {
        Frames(1);
        if (map->IsSailing())
        {
            ++sailing;
            ASSERT_EQ(BoatFrameShown(), expected) << "frame " << i;
        }
    }
    Release();
    EXPECT_EQ(map->GetBoatMarker(), 1);
    EXPECT_EQ(BoatFrameShown(), expected);
    EXPECT_GT(sailing, 10);
}

TEST_F(ChartTest, APressOnTheCardsTransparentCornerClosesIt)
{
    OpenChart();
    auto* card = static_cast<ZLevelPreview*>(quorvane->GetLevelPreview());
    ASSERT_NE(card, nullptr);
    struct Case
    {
        const char* where;
        float x, y;
        bool closes;
    };
    // The card is 620 x 460 about the middle; its picture's corners are rounded off.
    for (const Case& c : {Case{"the card's body", -280.0f, 200.0f, false},
                          Case{"its transparent top-left corner", -308.0f, 228.0f, true},
                          Case{"its transparent bottom-right corner", 308.0f, -228.0f, true}})
    {
        SCOPED_TRACE(c.where);
        map->OpenPreview(0);
        ASSERT_TRUE(RunUntilTop(card, 100));
        Frames(30);
        ClickAt(c.x, c.y);
        Frames(30);
        EXPECT_EQ(Top() == map, c.closes) << Top()->GetName();
        if (Top() != map)
        {
            quorvane->PopState();
            ASSERT_TRUE(RunUntilTop(map, 100));
            Frames(10);
        }
    }
}
