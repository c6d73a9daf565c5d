// What the sea map looks like: the shipped chart, markers, places and bar with a campaign some
// way along, and a level card over it, drawn by the OpenGL back end and written as PNGs for a
// person to look at, when QV_MAP_SHOT names the file to write (and a display is there);
// QV_MAP_CARD_SHOT names the card's picture. With a display, the frames' pictures also show the
// boat under the screen's fades as the chart is: while the chart comes back from under a card's
// dimming, and in the chart's own fade-in when it opens again after another screen (those pictures
// go to the folder QV_MAP_FADE_SHOTS names, when set). The boat and a fish of the chart's flock
// drawn by the software Direct3D 7 back end look as OpenGL draws them, and a relaxed card's time
// text ends before its difficulty stars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/ZFader.h"
#include "engine/controllers/ZAnimateTexture2D.h"
#include "engine/core/ZPropertyManager.h"
#include "engine/resource/ZResourceManager.h"
#include "engine/scene/ZBoidGroup.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZSprite.h"
#include "engine/ui/ZLayer2D.h"
#include "engine/ui/ZMousePointer.h"
#include "game/dive/ZDiveSettings.h"
#include "game/dive/campaign/ZLevelControl.h"
#include "game/dive/campaign/ZLevelControlEntry.h"
#include "game/dive/model/ZArtifact.h"
#include "game/screens/ZLevelPreview.h"
#include "game/screens/map/ZMapScreen.h"
#include "game/shell/ZQuorvane.h"
#include "game/shell/ZShellSettings.h"
#include "support/LookDisplay.h"
#include "support/PngShot.h"
#include "tests/support/ScopedSetting.h"

namespace
{
class MapLook : public qvtest::LookDisplay
{
protected:
    // The shared display, with every picture loaded and the pointer over the 2D layer, as the map
    // hovers its markers.
    bool Open(std::string& why, EBackEnd backEnd = EBackEnd::kOpenGL)
    {
        if (!OpenDisplay(why, backEnd))
            return false;
        ZResourceManager::GetInstance()->LoadAllResources();
        ZMousePointer* pointer = ZMousePointer::GetInstance();
        pointer->EnterPhase2();
        pointer->SetLayerCamera(ZLayer2DManager::GetInstance()->GetDefaultLayer()->camera);
        return true;
    }

    void TearDown() override { Close(); }

    // The game's own objects, then the display.
    void Close()
    {
        if (!IsOpen())
            return;
        CloseGame();
        // The map listens to the campaign's story flags: it goes before the campaign.
        while (!m_owned.empty())
            m_owned.pop_back();
        // The game's artifacts were registered with names in this engine's string table: the next
        // game in this process must start from an empty registry, as the game's own end leaves it.
        ZArtifactRegistry::DestroyInstance();
        // The fades made the fader, whose camera lives in this engine's scene.
        ZFader::DestroyInstance();
        CloseDisplay();
    }

    // A screen made after the chart, as the end of a level is: the chart comes back from it.
    class LaterScreen : public ZGameState
    {
    public:
        const char* GetName() const override { return "ZLaterScreen"; }
    };

    // The chart with its campaign and level card, given the fades the game gives them, on top
    // and settled.
    ZMapScreen* OpenChart(ZLevelPreview*& preview)
    {
        auto* campaign = new ZLevelControl();
        m_owned.emplace_back(campaign);
        EXPECT_EQ(campaign->LoadScript(), 0);
        preview = new ZLevelPreview();
        m_owned.emplace_back(preview);
        auto* map = new ZMapScreen();
        m_owned.emplace_back(map);
        map->SetLevelPreview(preview);
        ZQuorvane::AttachFaders(map);
        ZQuorvane::AttachFaders(preview);
        ZGame::GotoState(map);
        Settle(100);
        return map;
    }

    // Writes the picture into the folder QV_MAP_FADE_SHOTS names, when it is set.
    static void Keep(const SPicture& picture, const char* name)
    {
        if (const char* folder = std::getenv("QV_MAP_FADE_SHOTS"))
            qvtest::WritePng(std::string(folder) + "/" + name, picture.argb.data(), picture.width,
                             picture.height);
    }

    // The frame drawn as it is, and again with the boat's carrier hidden.
    void DrawWithAndWithoutBoat(ZMapScreen* map, SPicture& with, SPicture& without)
    {
        with = Picture();
        map->GetBoatCarrier()->SetHidden(true);
        without = Picture();
        map->GetBoatCarrier()->SetHidden(false);
    }

    std::vector<std::unique_ptr<ZGameState>> m_owned;
};

int Channel(uint32_t argb, int shift)
{
    return int((argb >> shift) & 0xFFu);
}

int LargestChannelDifference(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(Channel(a, shift) - Channel(b, shift)));
    return most;
}

// How bright a picture is over the given pixels, relative to another one (sum of the colour
// channels over sum of the colour channels).
double Brightness(const std::vector<uint32_t>& picture, const std::vector<uint32_t>& reference,
                  const std::vector<size_t>& pixels)
{
    double sum = 0.0, referenceSum = 0.0;
    for (size_t i : pixels)
        for (int shift : {0, 8, 16})
        {
            sum += Channel(picture[i], shift);
            referenceSum += Channel(reference[i], shift);
        }
    return referenceSum > 0.0 ? sum / referenceSum : 0.0;
}

TEST_F(MapLook, TheChartAndALevelCard)
{
    const char* shot = std::getenv("QV_MAP_SHOT");
    if (!shot)
        GTEST_SKIP() << "QV_MAP_SHOT names the file to write (the card goes to QV_MAP_CARD_SHOT)";
    std::string why;
    if (!Open(why))
    {
        if (!why.empty())
            GTEST_SKIP() << why;
        return;
    }
    auto* campaign = new ZLevelControl();
    m_owned.emplace_back(campaign);
    ASSERT_EQ(campaign->LoadScript(), 0);
    // A player some way into the second sea: medals behind, shops and a bonus game open. With
    // QV_MAP_LEVEL = n, the player stands on the chart before level n with the campaign's own
    // settings there (as the game restores them with the progress) and every level before won.
    const auto& levels = campaign->GetLevels();
    const int furthest = std::getenv("QV_MAP_LEVEL") ? std::atoi(std::getenv("QV_MAP_LEVEL")) : 15;
    for (size_t i = 0; int(i) + 1 < furthest && i < levels.size(); ++i)
        levels[i]->medal = int32_t(i % 4);
    ScopedSetting profileShowLevels(g_profileShowLevels, 15);
    ScopedSetting profileShopLevel(g_profileShopLevel, 2);
    ScopedSetting profileBonusLevel(g_profileBonusLevel, 1);
    ScopedSetting profileCrewButton(g_profileCrewButton, true);
    ScopedSetting profileEquipButton(g_profileEquipButton, true);
    ScopedSetting profileRotation(g_profileRotation, true);
    ScopedSetting profileAmulet(g_profileAmulet, 2);
    for (int i = 0; i < 3; ++i)
        if (ZPropertyBool* place = FindPlaceInfoSetting(i))
            place->SetValue(true);
    if (ZPropertyBool* story = ZPropertyManager::GetInstance()->FindTyped<bool>("story.arrive_coral"))
        story->SetValue(true);
    if (std::getenv("QV_MAP_LEVEL"))
    {
        const auto& entries = campaign->GetEntries();
        for (size_t i = 1; i < entries.size(); ++i)
            if (entries[i] == static_cast<ZLevelControlEntry*>(
                                  levels[size_t(std::clamp(furthest, 1, int(levels.size())) - 1)]))
            {
                campaign->SetEntryIndex(int(i) - 1);
                campaign->ApplyCurrentSettings();
                break;
            }
    }
    auto* preview = new ZLevelPreview();
    m_owned.emplace_back(preview);
    auto* map = new ZMapScreen();
    m_owned.emplace_back(map);
    map->SetLevelPreview(preview);
    ZGame::GotoState(map);
    for (int i = 0; i < 400; ++i)
        Frame(0.02);
    Shot(shot);
    if (const char* card = std::getenv("QV_MAP_CARD_SHOT"))
    {
        map->OpenPreview(std::max(furthest - 3, 0));
        for (int i = 0; i < 60; ++i)
            Frame(0.02);
        Shot(card);
    }
}
} // namespace

TEST_F(MapLook, TheBoatFadesWithTheChart)
{
    std::string why;
    if (!Open(why))
    {
        if (!why.empty())
            GTEST_SKIP() << why;
        return;
    }
    ZLevelPreview* preview = nullptr;
    ZMapScreen* map = OpenChart(preview);
    ASSERT_EQ(ZGame::GetInstance()->GetTopState(), map);
    ASSERT_NE(map->GetBoatCarrier(), nullptr);

    // The level card dims the chart; closed, the dimming clears over the chart. Halfway, the
    // boat's pixels are as much darker than without the dimming as the chart's around it.
    map->OpenPreview(0);
    Settle(60);
    ASSERT_EQ(ZGame::GetInstance()->GetTopState(), preview);
    ZFader* fader = ZFader::PeekInstance();
    ASSERT_NE(fader, nullptr);
    ASSERT_TRUE(fader->IsActive());
    ZGame::GetInstance()->PopState();
    for (int i = 0; i < 40 && !(fader->GetPhase() == ZFader::kClearing && fader->GetAlpha() < 0.3f); ++i)
        Frame(0.02);
    ASSERT_EQ(ZGame::GetInstance()->GetTopState(), map);
    ASSERT_EQ(fader->GetPhase(), ZFader::kClearing);
    const float dim = fader->GetAlpha();
    ASSERT_GT(dim, 0.1f);
    SPicture dimmed, boatless;
    DrawWithAndWithoutBoat(map, dimmed, boatless);
    fader->SetActive(false);
    SPicture clear, clearBoatless;
    DrawWithAndWithoutBoat(map, clear, clearBoatless);
    fader->SetActive(true);
    ASSERT_FALSE(dimmed.argb.empty());
    Keep(dimmed, "dimmed.png");
    Keep(clear, "clear.png");
    // The boat: where the clear chart differs with and without it. The chart around it: the
    // pixels within 30 of the boat's that the boat does not cover.
    std::vector<size_t> boat, around;
    const int w = int(clear.width), h = int(clear.height);
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (LargestChannelDifference(clear.argb[i], clearBoatless.argb[i]) > 40)
            {
                boat.push_back(i);
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    ASSERT_GT(boat.size(), 200u) << "the boat is not on the chart";
    for (int y = std::max(0, top - 30); y <= std::min(h - 1, bottom + 30); ++y)
        for (int x = std::max(0, left - 30); x <= std::min(w - 1, right + 30); ++x)
        {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (clear.argb[i] == clearBoatless.argb[i] && (x < left || x > right || y < top || y > bottom))
                around.push_back(i);
        }
    ASSERT_GT(around.size(), 1000u);
    // Black at `dim` over the frame leaves 1 - dim of every colour.
    EXPECT_NEAR(Brightness(dimmed.argb, clear.argb, around), 1.0 - dim, 0.03);
    EXPECT_NEAR(Brightness(dimmed.argb, clear.argb, boat), 1.0 - dim, 0.03);
    // The boat is there in the dimmed frame: without it most of its pixels are the chart's.
    size_t drawn = 0;
    for (size_t i : boat)
        drawn += LargestChannelDifference(dimmed.argb[i], boatless.argb[i]) > 20 ? 1 : 0;
    EXPECT_GT(drawn, boat.size() / 2);

    // The chart opened again after another screen: in the frames of its own fade-in the boat
    // adds no more to the picture than the chart's opacity lets the chart show.
    Settle(40);
    auto* later = new LaterScreen();
    m_owned.emplace_back(later);
    ZQuorvane::AttachFaders(later);
    ZGame::GetInstance()->ClearStates(later);
    Settle(30);
    ASSERT_EQ(ZGame::GetInstance()->GetTopState(), later);
    ZGame::GetInstance()->ClearStates(map);
    auto* chart = ZEntityCast<ZSprite>(map->GetRoot()->FindNode("background/chart"));
    ASSERT_NE(chart, nullptr);
    // The chart enters at once; each frame is drawn after the game's update, as the game does.
    int fadingFrames = 0;
    for (int i = 0; i < 40; ++i, Frame(0.02))
    {
        if (!map->TestFlags(kStateFadingIn))
            continue;
        ++fadingFrames;
        SPicture shown, without;
        DrawWithAndWithoutBoat(map, shown, without);
        ASSERT_FALSE(shown.argb.empty());
        Keep(shown, ("fading_in_" + std::to_string(fadingFrames) + ".png").c_str());
        int most = 0;
        for (size_t p = 0; p < shown.argb.size(); ++p)
            most = std::max(most, LargestChannelDifference(shown.argb[p], without.argb[p]));
        EXPECT_LE(most, int(std::lround(chart->GetAlpha() * 255.0f)) + 4)
            << "fade-in frame " << fadingFrames << ", chart opacity " << chart->GetAlpha();
    }
    EXPECT_GT(fadingFrames, 0);
    // Once the chart is in, the boat shows.
    Settle(10);
    SPicture in, inBoatless;
    DrawWithAndWithoutBoat(map, in, inBoatless);
    Keep(in, "in.png");
    int most = 0;
    for (size_t p = 0; p < in.argb.size(); ++p)
        most = std::max(most, LargestChannelDifference(in.argb[p], inBoatless.argb[p]));
    EXPECT_GT(most, 40);
}

// The boat and the flock's fish are frames of picture strips, which the software Direct3D 7 device
// packs onto atlas pages: on that back end the boat and a fish must look as OpenGL draws them.
TEST_F(MapLook, TheBoatAndAFishLookOnDirect3D7AsOnOpenGL)
{
    // Per back end: the chart, without the boat, and without the fish.
    struct SLook
    {
        SPicture with, boatless, fishless;
    };
    SLook looks[2];
    const EBackEnd backEnds[2] = {EBackEnd::kOpenGL, EBackEnd::kDirect3D7};
    for (int b = 0; b < 2; ++b)
    {
        SCOPED_TRACE(b == 0 ? "OpenGL" : "Direct3D 7");
        std::string why;
        if (!Open(why, backEnds[b]))
        {
            if (!why.empty())
                GTEST_SKIP() << why;
            return;
        }
        ZLevelPreview* preview = nullptr;
        ZMapScreen* map = OpenChart(preview);
        ASSERT_NE(map->GetBoatCarrier(), nullptr);
        ZBoidGroup* flock = map->GetFlock();
        ASSERT_NE(flock, nullptr);
        // One fish in open water with a heading frame of its own, upright and at its template's
        // size; the rest of the flock out of the picture (where it swims depends on random numbers).
        ZSprite* fish = nullptr;
        for (int i = 0; i < 64; ++i)
            if (auto* one = ZEntityCast<ZSprite>(flock->FindNode(("mapfish_" + std::to_string(i)).c_str())))
            {
                one->SetHidden(fish != nullptr);
                if (!fish)
                    fish = one;
            }
        ASSERT_NE(fish, nullptr);
        V3 place{160.0f, -60.0f, 0.0f};
        flock->WorldToLocal(place);
        fish->SetPosition(V3{place.x, place.y, fish->Position().z});
        M33 upright;
        upright.SetIdentity();
        fish->SetOrientation(upright);
        fish->SetSpriteScale(V2{1.5f, 1.5f});
        // A frame drawn as the game draws every frame: each picture is on the device, in its place
        // on an atlas page on the software display.
        ASSERT_FALSE(Picture().argb.empty());
        // The fish's heading and the boat's as they sail: frames away from each strip's corner. Each
        // strip starts again first: here its picture loaded after the chart was built, and the
        // sprite's own mapping then took the place of the frame's.
        const struct
        {
            ZNode* node;
            int frame;
        } strips[] = {{fish, 5}, {map->GetRoot()->FindNode("marker/boat"), 8}};
        for (const auto& strip : strips)
        {
            ASSERT_NE(strip.node, nullptr);
            ZAnimateTexture2D* frames = nullptr;
            for (ZNode* child = strip.node->GetFirstChild(); child && !frames;
                 child = child->GetNextSibling())
                frames = ZEntityCast<ZAnimateTexture2D>(child);
            ASSERT_NE(frames, nullptr);
            frames->Start();
            frames->ApplyFrame(strip.frame);
        }
        DrawWithAndWithoutBoat(map, looks[b].with, looks[b].boatless);
        fish->SetHidden(true);
        looks[b].fishless = Picture();
        ASSERT_FALSE(looks[b].with.argb.empty());
        ASSERT_EQ(looks[b].with.argb.size(), looks[0].with.argb.size());
        Keep(looks[b].with, b == 0 ? "chart_opengl.png" : "chart_direct3d7.png");
        Close();
    }

    // The boat's and the fish's pixels: where OpenGL's chart differs with and without them. Edges
    // may differ a little between the two rasterisers; nearly all of each must agree.
    const SLook& gl = looks[0];
    const SLook& d3d = looks[1];
    const struct
    {
        const char* what;
        const SPicture SLook::*without;
    } parts[] = {{"the boat", &SLook::boatless}, {"the fish", &SLook::fishless}};
    for (const auto& part : parts)
    {
        const std::vector<uint32_t>& without = (gl.*part.without).argb;
        size_t pixels = 0, agreeing = 0, shownOnDirect3D7 = 0;
        for (size_t i = 0; i < gl.with.argb.size(); ++i)
        {
            if (LargestChannelDifference(gl.with.argb[i], without[i]) <= 40)
                continue;
            ++pixels;
            agreeing += LargestChannelDifference(d3d.with.argb[i], gl.with.argb[i]) <= 24 ? 1 : 0;
            shownOnDirect3D7 +=
                LargestChannelDifference(d3d.with.argb[i], (d3d.*part.without).argb[i]) > 40 ? 1 : 0;
        }
        ASSERT_GT(pixels, 100u) << part.what << " is not on OpenGL's chart";
        EXPECT_GE(agreeing * 10, pixels * 9)
            << part.what << ": " << agreeing << " of " << pixels << " pixels";
        EXPECT_GE(shownOnDirect3D7 * 10, pixels * 9) << part.what << " drawn on Direct3D 7";
    }
}

// A relaxed dive's card says it has no time limit where a timed one shows its clock: the words, as
// the frame draws them, end before the first difficulty star, as the clock does.
TEST_F(MapLook, ARelaxedCardsTimeTextEndsBeforeTheDifficultyStars)
{
    std::string why;
    if (!Open(why))
    {
        if (!why.empty())
            GTEST_SKIP() << why;
        return;
    }
    ZLevelPreview* preview = nullptr;
    ZMapScreen* map = OpenChart(preview);
    for (bool relaxed : {false, true})
    {
        SCOPED_TRACE(relaxed);
        ScopedSetting relaxMode(g_profileRelaxMode, relaxed);
        map->OpenPreview(0);
        Settle(60);
        ASSERT_EQ(ZGame::GetInstance()->GetTopState(), preview);
        auto* time = ZEntityCast<ZFontText>(preview->GetRoot()->FindNode("time"));
        auto* star = ZEntityCast<ZSprite>(preview->GetRoot()->FindNode("difficulty/icon_0"));
        ASSERT_TRUE(time && star);
        ASSERT_FALSE(time->GetText().empty());
        // The text's pixels: where the frame differs with and without it, in the text's rows.
        const SPicture with = Picture();
        time->SetHidden(true);
        const SPicture without = Picture();
        time->SetHidden(false);
        ASSERT_FALSE(with.argb.empty());
        ASSERT_EQ(with.argb.size(), without.argb.size());
        const V3 at = time->GetWorldPosition();
        const int w = int(with.width), h = int(with.height);
        const int middle = int(float(h) * 0.5f - at.y * float(h) / 600.0f);
        int right = -1;
        for (int y = std::max(0, middle - 20); y < std::min(h, middle + 20); ++y)
            for (int x = 0; x < w; ++x)
            {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                if (LargestChannelDifference(with.argb[i], without.argb[i]) > 40)
                    right = std::max(right, x);
            }
        ASSERT_GE(right, 0) << "the time text draws nothing";
        const float starLeft = star->GetWorldPosition().x + star->GetLocalRect().left;
        const int starPixel = int((starLeft + 400.0f) * float(w) / 800.0f);
        EXPECT_LT(right, starPixel) << "\"" << time->GetText() << "\" runs into the star";
        ZGame::GetInstance()->PopState();
        Settle(60);
    }
}
