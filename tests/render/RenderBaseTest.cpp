/*
 * Checks the renderer's shared base logic through a recording renderer instead of a real device:
 * id pools, state words, render states, views and the choice of a display mode. Constructing a
 * renderer sets g_render and its destruction clears it, so each test builds its own and keeps one
 * alive at a time. ZView::Create is given no renderer, yet its views land in the one alive. Calls
 * that would reach the device are read back from test::Log(), which outlives a single renderer and
 * so is cleared just before the calls under test.
 */
#include <gtest/gtest.h>

#include "engine/app/ZEngineSettings.h"
#include "tests/support/RecordingRender.h"
#include "tests/support/ScopedSetting.h"

using test::RecordingRender;

TEST(RenderIdPools, HandOutInOrderReuseTheLastReleasedAndRunOut)
{
    RecordingRender render;
    EXPECT_EQ(render.AllocVertexBufferId(), 0);
    EXPECT_EQ(render.AllocVertexBufferId(), 1);
    EXPECT_EQ(render.AllocVertexBufferId(), 2);
    EXPECT_TRUE(render.FreeVertexBufferId(1));
    // The released id comes back before the untouched 3.
    EXPECT_EQ(render.AllocVertexBufferId(), 1);

    // Ids 0 to 2 are out already, so this takes 3 to 1023 and empties the pool of 1024.
    for (int i = 3; i < 1024; ++i)
        ASSERT_EQ(render.AllocVertexBufferId(), i);
    EXPECT_EQ(render.AllocVertexBufferId(), -1) << "the 1025th id without release";

    // Releases that would hand one id to two owners are refused.
    EXPECT_FALSE(render.FreeVertexBufferId(-1));
    EXPECT_FALSE(render.FreeVertexBufferId(1024));
    EXPECT_TRUE(render.FreeVertexBufferId(7));
    EXPECT_FALSE(render.FreeVertexBufferId(7));
    EXPECT_EQ(render.AllocVertexBufferId(), 7);
    // Only one id was free: had the second release of 7 counted, this would hand out 7 again.
    EXPECT_EQ(render.AllocVertexBufferId(), -1);
}

TEST(RenderIdPools, EachPoolHasItsOwnSize)
{
    RecordingRender render;
    int quads = 0;
    // A negative id ends the count, so the number of successes is the pool's size.
    while (render.AllocQuadId() >= 0)
        ++quads;
    int textures = 0;
    while (render.AllocTextureId() >= 0)
        ++textures;
    EXPECT_EQ(quads, 8192);
    EXPECT_EQ(textures, 2048);
    EXPECT_EQ(render.AllocVertexBufferId(), 0) << "pools do not share ids";
}

TEST(RenderBase, SetsAndClearsTheGlobalRenderer)
{
    {
        // The inner scope ends the renderer's life early, so that the cleared pointer can be seen
        // after it.
        RecordingRender render;
        EXPECT_EQ(g_render, &render);
    }
    EXPECT_EQ(g_render, nullptr);
}

TEST(RenderBase, StateWords)
{
    RecordingRender render;
    EXPECT_EQ(render.GetStateA(), 0);
    EXPECT_EQ(render.GetStateC(), 0x20) << "word C starts with 0x20";

    render.EnableStateA(0x10 | 0x20);
    render.DisableStateA(0x10);
    EXPECT_EQ(render.GetStateA(), 0x20);
    // 0x21 shares only bit 0x20 with the word, and that is enough.
    EXPECT_TRUE(render.TestStateA(0x21)) << "test is true when any given bit is set";
    EXPECT_FALSE(render.TestStateA(0x1));
    // Setting replaces the whole word: the 0x20 left from before is gone.
    render.SetStateA(0x4);
    EXPECT_EQ(render.GetStateA(), 0x4);

    render.SetScreenSpriteShown(true);
    EXPECT_TRUE(render.TestStateC(kRenderScreenSpriteShown));
    render.SetScreenSpriteOverlay(true);
    render.SetScreenSpriteShown(false);
    // Hiding the sprite takes away its own bit only; the overlay bit and the initial 0x20 stay.
    EXPECT_EQ(render.GetStateC(), 0x20 | kRenderScreenSpriteOverlay);

    render.SetScreenSpriteMode(true);
    EXPECT_TRUE(render.IsScreenSpriteMode());
    EXPECT_TRUE(render.TestStateA(kRenderScreenSprite));

    render.SetStateB(kRenderNonPowerOfTwo);
    EXPECT_TRUE(render.TestStateB(kRenderNonPowerOfTwo));
    EXPECT_FALSE(render.TestStateB(kRenderHardwareCursor));
}

TEST(RenderBase, InitStoresSizeAndWindowModeAndMakesTheRenderState)
{
    RecordingRender render;
    EXPECT_EQ(render.GetWidth(), 1024);
    EXPECT_EQ(render.GetHeight(), 768);
    ASSERT_EQ(render.Init(800, 600, true, nullptr), 0);
    EXPECT_EQ(render.GetWidth(), 800);
    EXPECT_EQ(render.GetHeight(), 600);
    EXPECT_TRUE(render.TestStateA(kRenderWindowed));
    ASSERT_NE(render.GetRenderState(), nullptr);
    // A second Init on the same renderer must also clear the windowed bit, not just set it when
    // asked.
    ASSERT_EQ(render.Init(800, 600, false, nullptr), 0);
    EXPECT_FALSE(render.TestStateA(kRenderWindowed));
}

TEST(RenderBase, ApplyRenderStateOnlyWhenTheIdDiffers)
{
    RecordingRender render;
    render.Init(800, 600, true, nullptr);
    test::Log().clear();
    ZRenderState* state = render.CreateRenderState();
    state->SetId(5);
    render.ApplyRenderState(state);
    render.ApplyRenderState(state);
    // The second call finds id 5 already current and sends nothing, hence a single entry.
    EXPECT_EQ(test::Log(), std::vector<std::string>{"apply-state 5"});
    EXPECT_EQ(render.GetRenderState()->GetId(), 5u);
    state->Destroy();
}

TEST(RenderBase, ResetMatricesSendsIdentityProjection)
{
    struct Render : RecordingRender
    {
        // Tells three outcomes apart: 0 for no call, 1 for identity, 2 for any other matrix.
        void SetProjectionMatrix(const _M44& matrix) override { sent = matrix.IsIdentity() ? 1 : 2; }
        int sent = 0;
    } render;
    EXPECT_EQ(render.ResetMatrices(), 0);
    EXPECT_EQ(render.sent, 1);
}

TEST(RenderViews, KeptInPriorityOrderEqualPrioritiesBehind)
{
    RecordingRender render;
    // The left edges differ so that the log can tell the views apart: 0.1 is logged as "viewport
    // 10", 0.2 as "viewport 20".
    ZView* first = ZView::Create(V4{0.0f, 0.0f, 1.0f, 1.0f}, 2.0f);
    ZView* second = ZView::Create(V4{0.1f, 0.0f, 1.0f, 1.0f}, 1.0f);
    ZView* third = ZView::Create(V4{0.2f, 0.0f, 1.0f, 1.0f}, 2.0f);
    ASSERT_EQ(render.GetViewCount(), 3u);
    EXPECT_EQ(render.GetView(0), second);
    EXPECT_EQ(render.GetView(1), first);
    EXPECT_EQ(render.GetView(2), third);
    EXPECT_EQ(render.GetView(3), nullptr);

    test::Log().clear();
    render.RenderViews();
    // Drawing follows priority, lowest first, and the target is reset once, after the last view.
    EXPECT_EQ(test::Log(), (std::vector<std::string>{"viewport 10", "clear cds", "viewport 0", "clear cds",
                                                     "viewport 20", "clear cds", "target -1"}))
        << "views without cameras are still cleared";
}

TEST(RenderViews, ASixthViewIsRefused)
{
    RecordingRender render;
    // Priorities 0 to 4 fill all five places; the sixth gets null and leaves the count alone.
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(ZView::Create(V4{0.0f, 0.0f, 1.0f, 1.0f}, float(i)), nullptr);
    EXPECT_EQ(ZView::Create(V4{0.0f, 0.0f, 1.0f, 1.0f}, 9.0f), nullptr);
    EXPECT_EQ(render.GetViewCount(), 5u);
}

// One row for the chooser: the modes in the order added, the size asked for, and the result
// expected. A negative aspect accepts any shape. Where found is false, the expected size is the
// request itself.
struct ModeCase
{
    const char* label;
    std::vector<std::pair<int, int>> modes;
    int width, height;
    float aspect;
    bool found;
    int outWidth, outHeight;
};

TEST(RenderDisplayModes, ChooserWorkedExamples)
{
    ScopedSetting desktop(g_renderDesktopResolution, false);
    // At 4:3 (1.333), 1280 x 1024 is 1.25 and does not match, while 1024 x 768 does. In the last
    // row 1600 x 1200 matches exactly but is twice the 600 lines asked for, so 1280 x 720 (1.778)
    // is let in and wins.
    const ModeCase cases[] = {
        {"empty list keeps the request", {}, 800, 600, 4.0f / 3.0f, false, 800, 600},
        {"nearest larger of the aspect",
         {{640, 480}, {1024, 768}, {1280, 1024}},
         800,
         600,
         4.0f / 3.0f,
         true,
         1024,
         768},
        {"only another aspect: the first pass finds nothing",
         {{1280, 1024}},
         800,
         600,
         4.0f / 3.0f,
         false,
         800,
         600},
        {"an exact mode ends the search", {{1280, 1024}, {800, 600}}, 800, 600, 4.0f / 3.0f, true, 800, 600},
        {"any aspect takes the smallest larger mode",
         {{1920, 1080}, {1280, 1024}, {640, 480}},
         800,
         600,
         -1.0f,
         true,
         1280,
         1024},
        {"a fit much taller than asked widens the aspect tolerance",
         {{1600, 1200}, {1280, 720}},
         800,
         600,
         4.0f / 3.0f,
         true,
         1280,
         720},
    };
    for (const ModeCase& c : cases)
    {
        // A new renderer for each row keeps one row's modes out of the next.
        RecordingRender render;
        for (const auto& mode : c.modes)
            render.AddDisplayMode(mode.first, mode.second);
        // The chooser writes its answer over the size it is given, so it works on copies of the
        // row's request.
        int w = c.width, h = c.height;
        EXPECT_EQ(render.ChooseDisplayMode(w, h, c.aspect), c.found) << c.label;
        EXPECT_EQ(w, c.outWidth) << c.label;
        EXPECT_EQ(h, c.outHeight) << c.label;
    }
}

TEST(RenderDisplayModes, AddedOnceInOrder)
{
    RecordingRender render;
    render.AddDisplayMode(800, 600);
    render.AddDisplayMode(640, 480);
    render.AddDisplayMode(800, 600);
    // The repeated 800 x 600 is dropped and the list stays in order of adding, not of size.
    EXPECT_EQ(render.GetDisplayModes(), (std::vector<std::pair<int, int>>{{800, 600}, {640, 480}}));
    EXPECT_TRUE(render.HasDisplayMode(640, 480));
    EXPECT_FALSE(render.HasDisplayMode(600, 800));
}
