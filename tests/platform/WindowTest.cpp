// The window under the window-less dummy driver, and with a real display when one exists.
#include "engine/platform/ZGLContext.h"
#include "engine/platform/ZPlatformMessage.h"
#include "engine/platform/ZPlatformWindow.h"
#include "tests/support/PlatformTestSupport.h"

#include <SDL.h>
#include <cstring>
#include <gtest/gtest.h>

#include "support/DisplayTestSupport.h"

namespace
{
using plat::Rect;

// Feeds literal rectangles straight to the placement arithmetic, so it needs neither the fixture
// nor a video driver.
TEST(WindowPlacement, CentresOnTheDisplayWithItsOrigin)
{
    struct Case
    {
        const char* label;
        Rect display;
        int width, height;
        bool windowed;
        Rect expected;
    };
    // A window's corner is the display's origin plus half the free space. For the display right of
    // the primary, x = 1920 + (1280 - 800) / 2 = 2160 and y = 0 + (1024 - 600) / 2 = 212. A
    // request larger than the display leaves no free space, so it lands on the origin, and full
    // screen ignores the requested size altogether.
    const Case cases[] = {
        {"primary display", {0, 0, 1920, 1080}, 800, 600, true, {560, 240, 800, 600}},
        {"display right of the primary", {1920, 0, 1280, 1024}, 800, 600, true, {2160, 212, 800, 600}},
        {"display left of and above the primary",
         {-1280, -200, 1280, 1024},
         800,
         600,
         true,
         {-1040, 12, 800, 600}},
        {"odd sizes truncate each half", {0, 0, 1025, 769}, 801, 601, true, {112, 84, 801, 601}},
        {"windowed is capped at the display", {100, 50, 640, 480}, 800, 600, true, {100, 50, 640, 480}},
        {"full screen covers the display", {1920, 0, 1280, 1024}, 800, 600, false, {1920, 0, 1280, 1024}},
    };
    for (const Case& c : cases)
    {
        // The EXPECTs below let the loop go on after a mismatch, so the label is what tells which
        // row failed.
        SCOPED_TRACE(c.label);
        const Rect r = plat::CenteredPlacement(c.display, c.width, c.height, c.windowed);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.w, c.expected.w);
        EXPECT_EQ(r.h, c.expected.h);
    }
}

// SDL reads SDL_VIDEODRIVER when its video part starts. As a member, m_driver is set before SetUp
// and lives until after TearDown, so a window opened in a test body gets the dummy driver.
class DummyWindow : public ::testing::Test
{
protected:
    // The message queue belongs to no window and outlives a test's window, so it is emptied on
    // both sides to keep one test's messages from being read by the next.
    void SetUp() override { plat::ClearMessages(); }
    void TearDown() override { plat::ClearMessages(); }
    qvtest::ScopedEnv m_driver{"SDL_VIDEODRIVER", "dummy"};
};

TEST_F(DummyWindow, CreateCentreRestyleAndDestroy)
{
    EXPECT_FALSE(plat::HasDisplay());
    ZPlatformWindow window;
    // Create and SetWindowed return 0 on success and 1 on failure, whereas the other calls here
    // return true on success.
    ASSERT_EQ(window.Create("Quorvane", 800, 600, true), 0) << plat::GetVideoError();
    EXPECT_TRUE(window.IsOpen());
    EXPECT_TRUE(window.IsWindowed());
    EXPECT_FALSE(plat::HasDisplay()); // the dummy driver shows nothing to anyone
    EXPECT_NE(window.GetId(), 0u);

    Rect client;
    // The client rectangle is relative to the window itself, so its corner is (0, 0) wherever the
    // window stands. GetWindowRect below gives the place on the desktop.
    ASSERT_TRUE(window.GetClientRect(client));
    EXPECT_EQ(client.x, 0);
    EXPECT_EQ(client.y, 0);
    EXPECT_EQ(client.w, 800);
    EXPECT_EQ(client.h, 600);

    Rect display;
    ASSERT_TRUE(window.GetDisplayBounds(display));
    plat::DisplayMode mode;
    ASSERT_TRUE(window.GetDesktopMode(mode));
    EXPECT_EQ(mode.width, display.w);
    EXPECT_EQ(mode.height, display.h);
    plat::DisplayMode primary;
    ASSERT_TRUE(plat::GetPrimaryDesktopMode(primary));
    EXPECT_EQ(primary.width, mode.width);

    // Larger than the display: capped and centred.
    int w = display.w + 500, h = display.h + 500;
    // The width and height go in as the wish and come back as the size really used, which is why
    // they are variables and are set again before the second call.
    ASSERT_TRUE(window.CenterOnDisplay(w, h));
    EXPECT_EQ(w, display.w);
    EXPECT_EQ(h, display.h);
    w = 320;
    h = 200;
    ASSERT_TRUE(window.CenterOnDisplay(w, h));
    Rect placed;
    ASSERT_TRUE(window.GetWindowRect(placed));
    // 160 and 100 are the halves of 320 x 200. The display's origin is added because it need not
    // be (0, 0).
    EXPECT_EQ(placed.x, display.x + display.w / 2 - 160);
    EXPECT_EQ(placed.y, display.y + display.h / 2 - 100);
    EXPECT_EQ(placed.w, 320);
    EXPECT_EQ(placed.h, 200);

    // Full screen accepts zeros for the size. The way back to a window names the client size,
    // which is read back below.
    ASSERT_EQ(window.SetWindowed(false, 0, 0), 0);
    EXPECT_FALSE(window.IsWindowed());
    ASSERT_EQ(window.SetWindowed(true, 640, 480), 0);
    EXPECT_TRUE(window.IsWindowed());
    ASSERT_TRUE(window.GetClientRect(client));
    EXPECT_EQ(client.w, 640);
    EXPECT_EQ(client.h, 480);

    // Four bytes a pixel, 16384 in all. Null pixels are refused by the return value even when the
    // size is valid.
    const std::vector<uint8_t> icon(64 * 64 * 4, 0x80);
    EXPECT_TRUE(window.SetIcon(icon.data(), 64, 64));
    EXPECT_FALSE(window.SetIcon(nullptr, 64, 64));

    // Emptied here so that the first message read afterwards can only come from Destroy. The id is
    // taken beforehand, while the window is still open, to compare with the one the message
    // carries.
    plat::ClearMessages();
    const uint32_t id = window.GetId();
    window.Destroy();
    EXPECT_FALSE(window.IsOpen());
    // Destroying the only window also shuts the video down, yet its Destroy message can still be
    // read: the queue does not depend on the video being up.
    EXPECT_FALSE(plat::IsVideoInitialised());
    plat::Message m;
    ASSERT_TRUE(plat::PeekMessage(m));
    EXPECT_EQ(m.type, plat::MessageType::Destroy);
    EXPECT_EQ(m.windowId, id);
}

TEST_F(DummyWindow, FullScreenCoversTheDisplay)
{
    ZPlatformWindow window;
    ASSERT_EQ(window.Create("Quorvane", 800, 600, false), 0) << plat::GetVideoError();
    EXPECT_FALSE(window.IsWindowed());
    int w = 800, h = 600;
    // The window was asked for at 800 x 600, but in full screen the call overwrites both values
    // with the display's size.
    ASSERT_TRUE(window.CenterOnDisplay(w, h));
    Rect display;
    ASSERT_TRUE(window.GetDisplayBounds(display));
    EXPECT_EQ(w, display.w);
    EXPECT_EQ(h, display.h);
}

// The steps share one object on purpose: a failed Create must leave the video down and the object
// fit for the later Create that succeeds.
TEST_F(DummyWindow, BadRequestsFail)
{
    ZPlatformWindow window;
    EXPECT_EQ(window.Create("Quorvane", 0, 600, true), 1);
    EXPECT_FALSE(plat::IsVideoInitialised());
    // Without an open window there is nothing to restyle or centre, and both calls report it in
    // their own way: 1 and false.
    EXPECT_EQ(window.SetWindowed(true, 800, 600), 1);
    int w = 800, h = 600;
    EXPECT_FALSE(window.CenterOnDisplay(w, h));
    // The dummy driver has no OpenGL: the failure is reported, not hidden.
    EXPECT_EQ(window.Create("Quorvane", 800, 600, true, ZPlatformWindow::kOpenGL), 1);
    EXPECT_FALSE(plat::GetVideoError().empty());
    EXPECT_FALSE(plat::IsVideoInitialised());
    ASSERT_EQ(window.Create("Quorvane", 800, 600, true), 0);
    EXPECT_EQ(window.Create("Quorvane", 800, 600, true), 1); // one window per object
    ZGLContext context;
    // The window was created without kOpenGL, so no context can be made for it, and a context that
    // was not created finds no entry points.
    EXPECT_EQ(context.Create(window), 1); // not made for OpenGL
    EXPECT_EQ(context.GetProcAddress("glClear"), nullptr);
}

// With a real display (CI runs the tests under a virtual X server).
class DisplayWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the test body is not run, but GoogleTest still calls
        // TearDown.
        if (std::string why; !qvtest::OpenRealDisplay(why))
            GTEST_SKIP() << why;
        // Reached only when the display was opened, so that TearDown does not shut down a video
        // that this fixture never started.
        m_video = true;
        plat::ClearMessages();
    }
    void TearDown() override
    {
        plat::ClearMessages();
        if (m_video)
            plat::ShutdownVideo();
    }
    bool m_video = false;
};

TEST_F(DisplayWindow, GLContextHasTheRequestedFormat)
{
    ZPlatformWindow window;
    ASSERT_EQ(window.Create("Quorvane GL", 320, 240, true, ZPlatformWindow::kOpenGL), 0)
        << plat::GetVideoError();
    // Declared after the window, so that it is also destroyed before the window if an ASSERT
    // leaves the test early.
    ZGLContext context;
    ASSERT_EQ(context.Create(window), 0) << plat::GetVideoError();
    // OpenGL calls act on the thread's current context, so this must come before the entry points
    // are called.
    ASSERT_TRUE(context.MakeCurrent());
    ZGLContext::Format format;
    ASSERT_TRUE(context.GetFormat(format));
    // The colour channels must match exactly, while depth and stencil are lower bounds, because a
    // driver may choose a format with more bits than requested.
    EXPECT_EQ(format.red, 8);
    EXPECT_EQ(format.green, 8);
    EXPECT_EQ(format.blue, 8);
    EXPECT_EQ(format.alpha, 8);
    EXPECT_GE(format.depth, 16);
    EXPECT_GE(format.stencil, 1);
    EXPECT_TRUE(format.doubleBuffer);
    EXPECT_TRUE(format.compatibilityProfile);

    using GetStringFn = const unsigned char* (*)(unsigned);
    using ClearFn = void (*)(unsigned);
    auto getString = reinterpret_cast<GetStringFn>(context.GetProcAddress("glGetString"));
    auto clear = reinterpret_cast<ClearFn>(context.GetProcAddress("glClear"));
    ASSERT_NE(getString, nullptr);
    ASSERT_NE(clear, nullptr);
    const unsigned char* version = getString(0x1F02 /* GL_VERSION */);
    ASSERT_NE(version, nullptr);
    EXPECT_GT(std::strlen(reinterpret_cast<const char*>(version)), 0u);
    // The fixed-function entry points the OpenGL back end needs exist in this profile.
    EXPECT_NE(context.GetProcAddress("glActiveTextureARB"), nullptr);
    EXPECT_NE(context.GetProcAddress("glBindBufferARB"), nullptr);
    clear(0x4000 /* GL_COLOR_BUFFER_BIT */);
    context.SwapBuffers();
    context.Destroy();
    EXPECT_FALSE(context.IsCreated());
}

TEST_F(DisplayWindow, ShownWindowReportsItsPlacement)
{
    ZPlatformWindow window;
    ASSERT_EQ(window.Create("Quorvane", 400, 300, true), 0) << plat::GetVideoError();
    int w = 400, h = 300;
    // Centred before it is shown. The checks on the position below are only lower bounds, since a
    // window manager may move a window when it appears.
    ASSERT_TRUE(window.CenterOnDisplay(w, h));
    window.Show();
    Rect display;
    ASSERT_TRUE(window.GetDisplayBounds(display));
    Rect placed;
    ASSERT_TRUE(window.GetWindowRect(placed));
    EXPECT_EQ(placed.w, 400);
    EXPECT_EQ(placed.h, 300);
    EXPECT_GE(placed.x, display.x);
    EXPECT_GE(placed.y, display.y);
    EXPECT_TRUE(plat::HasDisplay());

    // Desktop coordinates, as GetWindowRect gives them: a 100 x 100 area starting 10 pixels inside
    // the window's corner. A null rectangle is accepted as well.
    const Rect clip{placed.x + 10, placed.y + 10, 100, 100};
    EXPECT_TRUE(window.ClipCursor(&clip));
    EXPECT_TRUE(window.ClipCursor(nullptr));
}
} // namespace
