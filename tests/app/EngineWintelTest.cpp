// The platform engine layer's window procedure and message pump, driven by posted messages (and
// by synthesized platform events under the window-less dummy video driver): input messages feed
// the input layer, the system keys, pausing on minimise and focus loss, the pointer leaving the
// game area, screenshots. Tests that need a real window skip without a display.
// Sections:
//   System keys
//   Pausing
//   Input messages
//   Screenshots and the resolution question
//   Recording a session through the engine and playing it back
//   With a real window
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZEngineWintel.h"
#include "engine/app/ZGame.h"
#include "engine/app/ZInput.h"
#include "engine/audio/IAudio.h"
#include "engine/core/ZAllocBase.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/platform/ZPlatformMessage.h"
#include "engine/platform/ZPlatformWindow.h"
#include "engine/render/resources/IRender.h"
#include "engine/render/resources/ZPixelFormat.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/render/resources/ZTextureLoader.h"
#include "engine/resource/ZResourceManager.h"
#include "engine/resource/ZStringTable.h"
#include "tests/support/PlatformTestSupport.h"

namespace
{
using plat::Message;
using plat::MessageType;

// The fakes, the listener and the game all write here, which lets a test compare the order of
// effects across the layers. SetUp empties it; a test whose preparation writes to it clears it
// again.
std::vector<std::string> g_log;

// The renderer as the window layer sees it. Calls that a window message should lead to are logged;
// drawing a frame is only counted, so the exact lists stay free of it.
class FakeRender : public IRender
{
public:
    int Init(int, int, bool, ZPlatformWindow*) override { return 0; }
    void SetResourceManager(ZResourceManager*) override {}
    void SetSize(int w, int h) override
    {
        g_log.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    void SetWindowPosition(float x, float y) override
    {
        g_log.push_back("position " + std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    uint32_t GetFrameCount() const override { return frames; }
    int RenderFrame() override
    {
        ++frames;
        return 0;
    }
    void EnableStateA(uint16_t mask) override { stateA |= mask; }
    bool TestStateA(uint16_t mask) const override { return (stateA & mask) != 0; }
    void UploadOneQueued() override {}
    bool HasQueuedUploads() const override { return false; }
    int ResetMatrices() override { return 0; }
    void SetSystemCursorShown(bool shown) override
    {
        g_log.push_back(shown ? "cursor shown" : "cursor hidden");
    }
    void RequestDisplayReset() override { g_log.push_back("display reset"); }
    void ApplyState() override { g_log.push_back("apply state"); }
    void ApplyHardwareCursor(bool) override { g_log.push_back("hardware cursor"); }
    uint32_t* GrabScreen(uint32_t& width, uint32_t& height) override
    {
        // With the switch off, the base class answers the grab, and the screenshot test expects no
        // file to come of it.
        if (!grabGivesPixels)
            return IRender::GrabScreen(width, height);
        width = 4;
        height = 2;
        // The buffer is handed to the caller and comes from the engine's allocation hook, so it
        // has to go back to that allocator and not to delete[].
        auto* pixels = static_cast<uint32_t*>(GetAllocHook()->Alloc(width * height * 4));
        // Each pixel carries its own index in the blue byte with full alpha, so pixel 7 is
        // 0xFF000007. Lost, moved or byte-swapped pixels then show in the value.
        for (uint32_t i = 0; i < width * height; ++i)
            pixels[i] = 0xFF000000u | i;
        return pixels;
    }
    uint32_t frames = 0;
    // Tests write this word directly: 1 puts the renderer in a window, 0 in full screen.
    uint16_t stateA = 0;
    bool grabGivesPixels = true;
};

class FakeAudio : public IAudio
{
public:
    int Init() override { return 0; }
    void Update() override {}
    void PauseAll(bool pause) override { g_log.push_back(pause ? "audio paused" : "audio resumed"); }
    bool HasPendingWork() const override { return false; }
    void IdleStep() override {}
};

// Keeps the window input layer's type, which the engine looks for before it handles system keys,
// but its Reset only logs and clears no held key.
class CountingInput : public ZInputWindows
{
public:
    void Reset() override { g_log.push_back("input reset"); }
};

// Ends the game after a number of frames, and remembers whether any frame ran while paused.
class FrameGame : public ZGame
{
public:
    // Looks at the pause flag on each frame before it asks to quit, so a frame run while paused is
    // noticed even if it is the last.
    void Update(double) override
    {
        ++frames;
        if (logFrames)
            g_log.push_back("frame " + std::to_string(frames));
        if (g_engine->TestFlags(kEnginePaused))
            ranWhilePaused = true;
        if (frames >= quitAfter)
            g_engine->SetFlags(kEngineQuit);
    }
    // True tells the engine that the game deals with the focus itself, and the engine then does
    // not pause.
    bool OnFocusLost() override { return takesFocus; }
    bool OnFocusGained() override { return takesFocus; }
    int frames = 0;
    // Lets a pump that nothing else ends stop after three frames. Tests use the number: three
    // frames mean that the key under test did not quit.
    int quitAfter = 3;
    bool ranWhilePaused = false;
    bool takesFocus = false;
    // Off by default because most tests compare the log exactly; the recording test turns it on to
    // see between which frames the input arrived.
    bool logFrames = false;
};

class PumpEngine : public ZEngineWintel
{
public:
    PumpEngine()
    {
        // The first name becomes part of the screenshot file names that the tests below expect.
        SetNames("Pump Test", "pumptest");
        CreateCoreObjects();
    }
    ~PumpEngine() override
    {
        delete m_game;
        // Cleared because the base destructor still runs after this one.
        m_game = nullptr;
    }
    bool CheckVersion() override { return true; }
    // Runs once in each pass of the pump, paused or not, which gives tests a way to act from
    // inside PumpMessages. The paused pass is counted before onPass is called, so the callback
    // sees the current pass included.
    void Monitor() override
    {
        ZEngineWintel::Monitor();
        if (TestFlags(kEnginePaused))
            ++pausedPasses;
        if (onPass)
            onPass(*this);
    }
    void SetRedrawOnPaint(bool on) { m_redrawOnPaint = on; }

    int pausedPasses = 0;
    std::function<void(PumpEngine&)> onPass;
};

// The meaning of wParam and lParam depends on the message type; for keys they are the virtual key
// or character and the key word built below. A button of -1 stands for none.
Message Make(MessageType type, uint32_t wParam = 0, uint32_t lParam = 0, int x = 0, int y = 0,
             int button = -1)
{
    Message m;
    m.type = type;
    m.wParam = wParam;
    m.lParam = lParam;
    m.x = x;
    m.y = y;
    m.button = button;
    return m;
}

// Builds the key word in the Windows layout: repeat count 1 in the low bits, the scan code from
// bit 16, and the two top bits set for a release. Scan code 0x10 gives 0x00100001 going down and
// 0xC0100001 coming up.
uint32_t KeyWord(uint32_t scan, bool up = false, bool repeat = false)
{
    return 1u | (scan << 16) | (up ? 0xC0000000u : 0u) | (repeat ? plat::kKeyPreviousDown : 0u);
}
// System key messages also carry the bit that says Alt is held. There is no parameter for a
// release; the test that needs one adds the two top bits itself.
uint32_t AltWord(uint32_t scan, bool repeat = false)
{
    return KeyWord(scan, false, repeat) | plat::kKeyAltContext;
}

const Message kAltF4 = Make(MessageType::SysKeyDown, 0x73, AltWord(0x3E));
const Message kEsc = Make(MessageType::KeyDown, 0x1B, KeyWord(0x01));
// Posted behind a key to see whether the pump took one message more than it should. It is
// recognised by its type when the queue is read back.
const Message kMarker = Make(MessageType::Move, 0, 0, 12, 34);

// Writes each event in a short fixed form. Positions are cut to whole numbers, and the key lines
// give the scan code first and then the character or virtual key.
class LogListener : public IInputMouseListener, public IInputKeyboardListener
{
public:
    void OnButtonDown(uint32_t b) override { g_log.push_back("down " + std::to_string(b)); }
    void OnButtonUp(uint32_t b) override { g_log.push_back("up " + std::to_string(b)); }
    void OnMove(const SInputMouseEvent& e) override
    {
        g_log.push_back("move " + std::to_string(int(e.x)) + "," + std::to_string(int(e.y)));
    }
    void OnKey(uint32_t s, int32_t c) override
    {
        g_log.push_back("key " + std::to_string(s) + " " + std::to_string(c));
    }
    void OnKeyUp(uint32_t s, int32_t c) override
    {
        g_log.push_back("keyup " + std::to_string(s) + " " + std::to_string(c));
    }
};

class WintelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        // The recorder is a singleton. One left in play mode by an earlier test would make the
        // engine ignore the focus messages.
        ZInputRecorder::DestroyInstance();
        // The dummy driver is already chosen here, because the member that sets the environment
        // was built with the fixture. If this fails, the test body is skipped but TearDown still
        // runs.
        ASSERT_EQ(plat::InitVideo(), 0) << plat::GetVideoError();
        // The message queue is shared by the whole program, and a leftover would be the first
        // thing the next pump takes.
        plat::ClearMessages();
        // Without the limit a pass does not wait for enough time to gather, so the frame counts
        // below do not depend on the machine's speed.
        g_engineEnableFpsLimit.SetFromText("false", false, false);
        g_enginePauseOnBlur.SetFromText("true", false, false);
        g_engineRenderWindow.SetFromText("true", false, false);
        // The cursor tests take the edges of the game area from this 800 x 600.
        g_renderWidth.SetFromText("800", false, false);
        g_renderHeight.SetFromText("600", false, false);
        MakeEngine();
    }
    // Separate from SetUp because the playback test needs a second, fresh engine in the middle of
    // its run. The fakes are handed over to the engine; the fixture keeps plain pointers to
    // inspect them.
    void MakeEngine()
    {
        engine = new PumpEngine();
        render = new FakeRender();
        audio = new FakeAudio();
        game = new FrameGame();
        engine->SetRender(render);
        engine->SetAudio(audio);
        engine->SetGame(game);
        UseInput(new CountingInput());
    }
    void TearDown() override
    {
        // Still null when SetUp was skipped for want of a display: TearDown runs all the same.
        if (engine)
        {
            // The pointer back inside the game area: the next test starts with the cursor hidden.
            g_engineRenderWindow.SetFromText("true", false, false);
            // The test may have left a plain input module in place; the move below has to be
            // handled as in the cursor tests.
            UseInput(new ZInputWindows());
            Send(Make(MessageType::MouseMove, 0, 0, 1, 1));
        }
        // Goes before the video is shut down, while the window system it may still use is up.
        delete engine;
        plat::ClearMessages();
        plat::ShutdownVideo();
        for (ZProperty* p :
             std::initializer_list<ZProperty*>{&g_engineEnableFpsLimit, &g_enginePauseOnBlur,
                                               &g_engineRenderWindow, &g_renderWidth, &g_renderHeight})
            p->Reset(false);
        // The show count is a running total, so one call may not be enough. The two loops bring it
        // to exactly 0 from either side, whatever the test left.
        while (plat::GetCursorShowCount() < 0)
            plat::ShowCursor(true);
        while (plat::GetCursorShowCount() > 0)
            plat::ShowCursor(false);
    }

    // Replaces the input module; a ZInputWindows gets the listener.
    void UseInput(ZInput* input)
    {
        // The old module is freed before its replacement is set, so a test must not keep a pointer
        // to the earlier input.
        delete engine->GetInput();
        engine->SetInput(input);
        input->Init();
        if (auto* windows = ZEntityCast<ZInputWindows>(input))
        {
            windows->AddMouseListener(&listener);
            windows->AddKeyboardListener(&listener);
        }
    }
    // Puts the message in the queue, where it waits for a pump or for Waiting; Send calls the
    // window procedure at once and passes the queue by.
    void Post(const Message& m) { plat::PostMessage(m); }
    void Send(const Message& m) { engine->WindowProc(m); }
    // Takes the messages out as it lists them, so a second call finds none. It also serves to
    // throw away what is waiting.
    std::vector<Message> Waiting()
    {
        std::vector<Message> out;
        Message m;
        while (plat::PeekMessage(m))
            out.push_back(m);
        return out;
    }
    // Delivers the events gathered so far without running a frame. The log is cleared first, so
    // that only the listeners' lines remain.
    void DispatchInput()
    {
        g_log.clear();
        engine->GetInput()->Update();
        engine->GetInput()->EndFrame();
    }

    // Built before SetUp starts the video and destroyed after TearDown, so the variable holds for
    // the whole life of the video layer.
    qvtest::ScopedEnv m_driver{"SDL_VIDEODRIVER", "dummy"};
    PumpEngine* engine = nullptr;
    FakeRender* render = nullptr;
    FakeAudio* audio = nullptr;
    FrameGame* game = nullptr;
    // A member of the fixture, so it is still there when TearDown sends its last move and deletes
    // the engine.
    LogListener listener;
};

// ---------------------------------------------------------------------------------------------
// System keys

TEST_F(WintelTest, AltF4EndsThePumpAfterTheCurrentPass)
{
    // The renderer's state is 0, which is full screen. The marker goes behind the key so that the
    // queue shows afterwards where the pump stopped.
    Post(kAltF4);
    Post(kMarker);
    engine->PumpMessages();
    EXPECT_TRUE(engine->TestFlags(kEngineQuit));
    EXPECT_EQ(game->frames, 0);
    // The next message was never taken, and full screen consumed the key: no close follows.
    const auto rest = Waiting();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].type, MessageType::Move);
}

// A plain input module gets no system key handling, so the quit flag stays clear. The key goes on
// to the default treatment instead, and the pump ends on the quit message that closing leads to.
TEST_F(WintelTest, AltF4WithoutTheWindowInputLayerStillClosesTheGame)
{
    UseInput(new ZInput());
    Post(kAltF4);
    engine->PumpMessages(); // ends through the close and quit messages the key leads to
    EXPECT_FALSE(engine->TestFlags(kEngineQuit));
    EXPECT_EQ(game->frames, 0);
}

struct EscCase
{
    bool windowInput;
    bool escQuits;
};

class EscTest : public WintelTest, public ::testing::WithParamInterface<EscCase>
{
};

// All four combinations are run because the input layer must make no difference: Esc quits with a
// plain module too, unlike the system keys.
TEST_P(EscTest, EscQuitsOnlyWhileTheFlagIsSet)
{
    if (!GetParam().windowInput)
        UseInput(new ZInput());
    if (!GetParam().escQuits)
        engine->ClearFlags(kEngineEscQuits);
    Post(kEsc);
    engine->PumpMessages();
    // Quitting by Esc ends the pump before any frame; otherwise the game ends it after three.
    EXPECT_EQ(game->frames, GetParam().escQuits ? 0 : 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, EscTest,
                         ::testing::Values(EscCase{true, true}, EscCase{true, false}, EscCase{false, true},
                                           EscCase{false, false}));

// One press is one switch: the setting goes from true to false, stays there through the
// auto-repeat, and only the next press after a release turns it back to true.
TEST_F(WintelTest, AltEnterSwitchesTheWindowModeOncePerPress)
{
    Send(Make(MessageType::SysKeyDown, 0x0D, AltWord(0x1C)));
    EXPECT_FALSE(g_engineRenderWindow.GetValue());
    // The bit for a key that was already down is all that tells this message from a new press.
    Send(Make(MessageType::SysKeyDown, 0x0D, AltWord(0x1C, true))); // auto-repeat
    EXPECT_FALSE(g_engineRenderWindow.GetValue());
    Send(Make(MessageType::SysKeyUp, 0x0D, AltWord(0x1C) | 0xC0000000u));
    Send(Make(MessageType::SysKeyDown, 0x0D, AltWord(0x1C)));
    EXPECT_TRUE(g_engineRenderWindow.GetValue());

    // The system keys belong to the window input layer.
    UseInput(new ZInput());
    Send(Make(MessageType::SysKeyDown, 0x0D, AltWord(0x1C)));
    // Still true: with the plain module the press did nothing.
    EXPECT_TRUE(g_engineRenderWindow.GetValue());
}

TEST_F(WintelTest, SystemKeysAreConsumedInFullScreenAndGoOnInAWindow)
{
    // The Alt key itself, with no meaning of its own to the engine. The answer 1 says that the
    // message was consumed and 0 that default handling follows.
    EXPECT_EQ(engine->WindowProc(Make(MessageType::SysKeyDown, 0x12, AltWord(0x38))), 1);
    render->stateA = 1; // in a window
    EXPECT_EQ(engine->WindowProc(Make(MessageType::SysKeyDown, 0x12, AltWord(0x38))), 0);
    // Let through in a window, Alt+F4 also closes the window, as the system would.
    engine->WindowProc(kAltF4);
    // In a window both happen: the flag is set as in full screen, and the key's default handling
    // puts a close message in the queue.
    EXPECT_TRUE(engine->TestFlags(kEngineQuit));
    const auto waiting = Waiting();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].type, MessageType::Close);
}

// ---------------------------------------------------------------------------------------------
// Pausing

struct PauseCase
{
    const char* name;
    Message pause;
    Message resume;
};

class PauseTest : public WintelTest, public ::testing::WithParamInterface<PauseCase>
{
};

TEST_P(PauseTest, PausesTheEngineAndItsAudioWithoutRunningFramesUntilResumed)
{
    // At 0 frames the Activate case would not pause at all.
    render->frames = 1; // focus loss before the first frame is ignored; see below
    game->quitAfter = 2;
    bool resumed = false;
    // The pump does not return while the engine is paused, so the message that wakes it has to be
    // posted from inside a pass.
    engine->onPass = [&resumed](PumpEngine& e)
    {
        // After two passes spent paused, the window comes back.
        if (e.pausedPasses == 2 && !resumed)
        {
            // The paused count stays at 2 once the engine runs again, so without this the message
            // would be posted on each later pass too.
            resumed = true;
            plat::PostMessage(GetParam().resume);
        }
    };
    Post(GetParam().pause);
    engine->PumpMessages();
    // At least two, since another paused pass may come between posting the message and handling
    // it.
    EXPECT_GE(engine->pausedPasses, 2);
    EXPECT_FALSE(game->ranWhilePaused);
    EXPECT_EQ(game->frames, 2);
    ASSERT_GE(g_log.size(), 2u);
    // Only the first two entries are compared: what follows the resume differs between a restored
    // window and a regained focus.
    EXPECT_EQ(g_log[0], "audio paused");
    EXPECT_EQ(g_log[1], "audio resumed");
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PauseTest,
    ::testing::Values(PauseCase{"Minimise", Make(MessageType::Size, plat::kSizeMinimised),
                                Make(MessageType::Size, plat::kSizeRestored, 0, 640, 480)},
                      PauseCase{"Focus", Make(MessageType::Activate, 0), Make(MessageType::Activate, 1)}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return info.param.name; });

// Goes through the three things that hold the pause back, one at a time: no frame drawn yet, a
// game that handles the focus, and the setting switched off. Only with all three out of the way
// does the same message pause.
TEST_F(WintelTest, FocusLossPausesOnlyAfterTheFirstFrameAndWhenTheGameLetsIt)
{
    Send(Make(MessageType::Activate, 0));
    EXPECT_FALSE(engine->TestFlags(kEnginePaused)) << "no frame drawn yet";

    render->frames = 1;
    game->takesFocus = true;
    Send(Make(MessageType::Activate, 0));
    EXPECT_FALSE(engine->TestFlags(kEnginePaused)) << "the game handles focus itself";
    Send(Make(MessageType::Activate, 1));
    // When the game handles the focus, the return does nothing either: no audio call, no input
    // reset and no cursor change.
    EXPECT_TRUE(g_log.empty());

    game->takesFocus = false;
    g_enginePauseOnBlur.SetFromText("false", false, false);
    Send(Make(MessageType::Activate, 0));
    EXPECT_FALSE(engine->TestFlags(kEnginePaused)) << "engine.pauseonblur is off";

    g_enginePauseOnBlur.SetFromText("true", false, false);
    Send(Make(MessageType::Activate, 0));
    EXPECT_TRUE(engine->TestFlags(kEnginePaused));
    g_log.clear();
    Send(Make(MessageType::Activate, 1));
    EXPECT_FALSE(engine->TestFlags(kEnginePaused));
    // Keys held when the focus went may have been released elsewhere, so the resume resets the
    // input as well as the audio and the cursor.
    EXPECT_EQ(g_log, (std::vector<std::string>{"audio resumed", "input reset", "hardware cursor"}));
}

// A replayed session is all the input the game gets: the window losing and getting back the focus
// meanwhile (another window on the test display) neither pauses it nor reaches the game.
TEST_F(WintelTest, AReplayIgnoresTheWindowsFocus)
{
    render->frames = 1;
    // The mode is set directly, since no recorded session is needed to show that focus messages
    // are ignored.
    ZInputRecorder::CreateInstance()->SetMode(ZInputRecorder::kPlay);
    Send(Make(MessageType::Activate, 0));
    EXPECT_FALSE(engine->TestFlags(kEnginePaused));
    Send(Make(MessageType::Activate, 1));
    EXPECT_TRUE(g_log.empty());
    // With the recorder gone the engine is played live again, and the rest of the test proves that
    // the focus loss would have paused it.
    ZInputRecorder::DestroyInstance();

    Send(Make(MessageType::Activate, 0));
    EXPECT_TRUE(engine->TestFlags(kEnginePaused)) << "played live, the focus loss pauses";
    Send(Make(MessageType::Activate, 1));
    EXPECT_FALSE(engine->TestFlags(kEnginePaused));
}

// ---------------------------------------------------------------------------------------------
// Input messages

TEST_F(WintelTest, MouseMessagesReachTheListenersAtTheNextFrame)
{
    Post(Make(MessageType::MouseMove, 0, 0, 40, 30));
    Post(Make(MessageType::ButtonDown, 0, 0, 40, 30, 1));
    Post(Make(MessageType::MouseMove, 0, 0, -3, 31)); // captured, left of the window
    Post(Make(MessageType::ButtonUp, 0, 0, -3, 31, 1));
    // One frame is enough: all four messages are taken from the queue before it, and it delivers
    // them together.
    game->quitAfter = 1;
    engine->PumpMessages();
    // The cursor is shown as the pointer leaves; the events are delivered at the frame.
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"cursor shown", "move 40,30", "down 1", "move -3,31", "up 1"}));
    // The position outside the window is kept as it is and not brought back to 0.
    EXPECT_FLOAT_EQ(engine->GetInput()->GetMouseX(), -3.0f);
}

TEST_F(WintelTest, OnlyTheWindowInputLayerIsFed)
{
    auto* plain = new ZInput();
    UseInput(plain);
    // Rules out a disabled mouse as the reason why no event is counted.
    plain->SetMouseEnabled(true);
    Send(Make(MessageType::ButtonDown, 0, 0, 1, 1, 0));
    EXPECT_EQ(plain->GetMouseEventCount(), 0);
}

// The area runs from 0 up to but not including the width and height: 800 is outside, 799,599 is
// inside. The log holds changes only, so the first move, with the cursor already hidden, leaves no
// line.
TEST_F(WintelTest, TheSystemCursorShowsOutsideTheGameAreaInAWindowOnly)
{
    Send(Make(MessageType::MouseMove, 0, 0, 100, 100));
    EXPECT_FALSE(ZEngineWintel::IsSystemCursorShown());
    Send(Make(MessageType::MouseMove, 0, 0, 800, 100)); // one past the right edge
    EXPECT_TRUE(ZEngineWintel::IsSystemCursorShown());
    // The show count decides what the user sees: 0 or more is visible, below 0 hidden. It is
    // checked beside the engine's own flag so that the two cannot drift apart.
    EXPECT_GE(plat::GetCursorShowCount(), 0);
    Send(Make(MessageType::MouseMove, 0, 0, 799, 599));
    EXPECT_FALSE(ZEngineWintel::IsSystemCursorShown());
    EXPECT_LT(plat::GetCursorShowCount(), 0);
    Send(Make(MessageType::MouseLeave));
    EXPECT_TRUE(ZEngineWintel::IsSystemCursorShown());
    EXPECT_GE(plat::GetCursorShowCount(), 0);
    Send(Make(MessageType::MouseMove, 0, 0, 10, 10));
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"cursor shown", "cursor hidden", "cursor shown", "cursor hidden"}));

    g_log.clear();
    g_engineRenderWindow.SetFromText("false", false, false);
    Send(Make(MessageType::MouseMove, 0, 0, -50, -50));
    EXPECT_FALSE(ZEngineWintel::IsSystemCursorShown()) << "full screen has no outside";
    EXPECT_TRUE(g_log.empty());
}

TEST_F(WintelTest, ThePointerComingBackSetsTheCursorWhenTheRendererAsks)
{
    Send(Make(MessageType::MouseEnter));
    EXPECT_TRUE(g_log.empty());
    // The state bit that makes the pointer's return reset the display and apply the state again;
    // without it the same message did nothing above.
    render->stateA = 4;
    Send(Make(MessageType::MouseEnter));
    EXPECT_EQ(g_log, (std::vector<std::string>{"display reset", "apply state"}));
}

// Keys typed on the (synthesized) keyboard, through the platform's translation and the pump.
class TypedKeys : public WintelTest
{
protected:
    // Puts an event into the SDL queue as a real keyboard would, so the translation into messages
    // is tested too. The fields not set here stay zero.
    static void PushKey(bool down, SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = KMOD_NONE)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    static void PushText(const char* utf8)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // Copies one byte less than the field holds; the last byte stays zero from the
        // initialisation and ends the text.
        std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    // Handles the waiting messages without running frames or looking at the quit flag. The
    // resulting events stay in the input layer until DispatchInput.
    void PumpAll()
    {
        Message m;
        while (plat::PeekMessage(m))
            engine->WindowProc(m);
    }
};

// SDL reports the key and its text as two events, yet the listener gets a single key-down: scan
// code 30 with the character 97, a small a. The release has no text and gives the virtual key 65,
// the capital A.
TEST_F(TypedKeys, ALetterComesDownAsItsCharacterAndUpAsItsKey)
{
    PushKey(true, SDL_SCANCODE_A, SDLK_a);
    PushText("a");
    PushKey(false, SDL_SCANCODE_A, SDLK_a);
    PumpAll();
    DispatchInput();
    EXPECT_EQ(g_log, (std::vector<std::string>{"key 30 97", "keyup 30 65"}));
}

// Shift is not entered among the held keys and gives no key-down line; its release alone arrives,
// with scan code 42 and virtual key 16.
TEST_F(TypedKeys, ShiftLeavesTheHeldKeysAsTheyWere)
{
    PushKey(true, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
    PumpAll();
    EXPECT_EQ(engine->GetInput()->GetHeldKeyCount(), 0);
    PushKey(false, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
    PumpAll();
    EXPECT_EQ(engine->GetInput()->GetHeldKeyCount(), 0);
    DispatchInput();
    EXPECT_EQ(g_log, (std::vector<std::string>{"keyup 42 16"}));
}

// Keys without a character come down with their virtual key, so F5 gives scan code 63 and 116, and
// the left arrow 75 and 37. Esc does have one, character 27.
TEST_F(TypedKeys, FilteredKeysComeDownWithTheirVirtualKeyAndEscWithItsCharacter)
{
    // Keeps the Esc below from being taken as a request to quit.
    engine->ClearFlags(kEngineEscQuits);
    PushKey(true, SDL_SCANCODE_F5, SDLK_F5);
    PushKey(true, SDL_SCANCODE_LEFT, SDLK_LEFT);
    PushKey(true, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    PumpAll();
    EXPECT_TRUE(engine->GetInput()->IsKeyHeld(0x3F));
    EXPECT_TRUE(engine->GetInput()->IsKeyHeld(0x4B));
    DispatchInput();
    EXPECT_EQ(g_log, (std::vector<std::string>{"key 63 116", "key 75 37", "key 1 27"}));
}

// ---------------------------------------------------------------------------------------------
// Screenshots and the resolution question

std::vector<std::string> g_written;
// Stands in for the PNG writer: it notes the path and checks the fake grab's eight pixels by the
// last one. No file is made, so the chosen number stays free on disk.
int RecordWrite(const char* path, const uint32_t* pixels, uint32_t w, uint32_t h)
{
    g_written.push_back(path);
    EXPECT_EQ(w * h, 8u);
    EXPECT_EQ(pixels[7], 0xFF000007u);
    return 0;
}

TEST_F(WintelTest, ScreenshotsTakeTheFirstFreeNumberOnTheDesktop)
{
    qvtest::TempDir home;
    qvtest::ScopedEnv homeVar("HOME", home.Path().c_str());
    // With no configuration folder set, the desktop is looked for under the temporary home and the
    // machine's own setup has no say.
    qvtest::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    std::filesystem::create_directories(home / "Desktop");
    // Numbers 1 and 3 are taken, so the free one is 2: the search fills the first gap and does not
    // continue after the highest.
    std::ofstream(home / "Desktop/Pump Test Screenshot 1.png") << "x";
    std::ofstream(home / "Desktop/Pump Test Screenshot 3.png") << "x";

    g_written.clear();
    ZEngineWintel::SetScreenshotWriter(&RecordWrite);
    engine->TakeScreenshot();
    // The second shot has no pixels. Number 2 is still free, so a write would show as a second
    // entry in the list.
    render->grabGivesPixels = false;
    engine->TakeScreenshot();
    // The writer is static and would stay in place for later tests; null brings the default back.
    ZEngineWintel::SetScreenshotWriter(nullptr);
    EXPECT_EQ(g_written, (std::vector<std::string>{home / "Desktop/Pump Test Screenshot 2.png"}));
}

TEST_F(WintelTest, TheDefaultScreenshotWriterSavesAPngThroughTheImageSaver)
{
    qvtest::TempDir home;
    qvtest::ScopedEnv homeVar("HOME", home.Path().c_str());
    qvtest::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    std::filesystem::create_directories(home / "Desktop");
    // The manager is a singleton: if this test is the one to create it, the test also destroys it
    // at the end, and otherwise leaves it alone.
    const bool ownManager = ZResourceManager::PeekInstance() == nullptr;
    ZResourceManager* manager = ZResourceManager::GetInstance();
    // A manager that already exists may have its loader, and the saver needs only one.
    if (manager->GetTextureLoaderCount() == 0)
        manager->AddTextureLoader(new ZTextureLoaderDevil());
    ZEngineWintel::SetScreenshotWriter(nullptr);
    engine->TakeScreenshot();
    const std::filesystem::path shot = home / "Desktop/Pump Test Screenshot 1.png";
    ASSERT_TRUE(std::filesystem::exists(shot));
    std::ifstream in(shot, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG", 4), 0);
    // The grabbed words come back as they were: 4 x 2, pixel i = opaque blue i.
    ZTexture decoded;
    // A loader of its own reads the file back, so the check does not go through the manager that
    // wrote it.
    ZTextureLoaderDevil devil;
    ASSERT_EQ(devil.Init(), 0);
    ASSERT_EQ(devil.Load(&decoded, bytes.data(), bytes.size(), kPixelBGRA, false), 0);
    EXPECT_EQ(decoded.GetImageWidth(), 4);
    EXPECT_EQ(decoded.GetImageHeight(), 2);
    const uint8_t* p = decoded.GetPixels();
    ASSERT_NE(p, nullptr);
    // Pixel 7 starts at byte 28. In BGRA order its word 0xFF000007 is blue 7 first, red 0 third
    // and alpha 255 last; red and blue exchanged would fail here.
    EXPECT_EQ(p[7 * 4 + 0], 7);
    EXPECT_EQ(p[7 * 4 + 2], 0);
    EXPECT_EQ(p[7 * 4 + 3], 255);
    if (ownManager)
        ZResourceManager::DestroyInstance();
}

// The result is false both when nothing is asked and when the answer is no, so only the text on
// the error stream tells the two apart. One pixel less than the desktop fits; a width or height
// equal to it already counts as too large.
TEST_F(WintelTest, AWindowThatFitsOnTheDisplayAsksNothing)
{
    plat::DisplayMode mode;
    ASSERT_TRUE(plat::GetPrimaryDesktopMode(mode));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine->CheckResolution(mode.width - 1, mode.height - 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Too large: the player is asked; without a display the answer is no.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine->CheckResolution(mode.width, 10));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("full screen"), std::string::npos);

    // In the player's language once the game's texts hold the question.
    ZStringTable* table = ZStringTable::GetInstance();
    // The table keeps these texts, so the built-in English question has to be tested before this
    // point. The last argument is the text's length, 9 here and 10 for the title.
    table->Add("system.resolution", "Vollbild?", 9);
    table->Add("system.resolution.title", "Aufloesung", 10);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine->CheckResolution(10, mode.height));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Aufloesung: Vollbild?\n");
}

// ---------------------------------------------------------------------------------------------
// Recording a session through the engine and playing it back

TEST_F(WintelTest, ASessionRecordedThroughTheEnginePlaysBackTheSameFrames)
{
    qvtest::TempDir data;
    // Gives both runs the same temporary data folder, so playback finds the recorded session and
    // the user's own files are left alone.
    qvtest::ScopedEnv dataVar("XDG_DATA_HOME", data.Path().c_str());
    // Live input spread over the frames: posted when the frame before it has run.
    const std::vector<std::vector<Message>> script = {
        {Make(MessageType::MouseMove, 0, 0, 50, 60), Make(MessageType::ButtonDown, 0, 0, 50, 60, 0)},
        {Make(MessageType::Char, 'q', KeyWord(0x10)), Make(MessageType::KeyDown, 0x74, KeyWord(0x3F))},
        {Make(MessageType::MouseMove, 0, 0, 55, 61), Make(MessageType::ButtonUp, 0, 0, 55, 61, 0)},
        {Make(MessageType::KeyUp, 'Q', KeyWord(0x10, true)),
         Make(MessageType::KeyUp, 0x74, KeyWord(0x3F, true))},
    };
    // Runs one whole session in the given mode and returns its log, so recording and playback go
    // through the same steps and can be compared line by line.
    auto run = [&](const char* mode, bool live)
    {
        ZCommandLine words;
        const char* argv[] = {"game", mode};
        words.SetWords(2, argv);
        engine->InitSession(words);
        // Batch n is posted when n frames have run and is delivered in the next one. Four batches
        // fill frames 1 to 4, and a fifth runs with no input.
        game->quitAfter = int(script.size()) + 1;
        game->logFrames = true;
        size_t posted = 0;
        engine->onPass = [&](PumpEngine&)
        {
            // Comparing the frame count with the number of batches posted keeps it to one batch a
            // frame, even if several passes go by before the next frame.
            if (posted < script.size() && size_t(game->frames) == posted)
            {
                for (const Message& m : live ? script[posted] : std::vector<Message>{})
                    plat::PostMessage(m);
                // During playback live keys are ignored and live mouse events replaced.
                if (!live)
                    plat::PostMessage(Make(MessageType::Char, 'z', KeyWord(0x2C)));
                ++posted;
            }
        };
        g_log.clear();
        engine->PumpMessages();
        return g_log;
    };

    const auto recorded = run("record", true);
    ASSERT_EQ(ZInputRecorder::GetInstance()->GetMode(), ZInputRecorder::kRecord);
    // Each batch appears before the line of the frame that delivered it. The typed q has scan code
    // 16 and character 113 going down and virtual key 81 coming up.
    EXPECT_EQ(recorded, (std::vector<std::string>{"move 50,60", "down 0", "frame 1", "key 16 113",
                                                  "key 63 116", "frame 2", "move 55,61", "up 0", "frame 3",
                                                  "keyup 16 81", "keyup 63 116", "frame 4", "frame 5"}));
    // The recording ends with its recorder, and the second run can then make one for playback.
    // Engine and game are replaced as well, so that the frame count starts from 0 again.
    ZInputRecorder::DestroyInstance();
    delete engine;
    MakeEngine();

    const auto played = run("play", false);
    EXPECT_EQ(played, recorded);
    EXPECT_EQ(ZInputRecorder::GetInstance()->GetMode(), ZInputRecorder::kPlay);
}

// ---------------------------------------------------------------------------------------------
// With a real window

class WindowTest : public WintelTest
{
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        // Returns before the base SetUp has made anything, which is why TearDown has to cope
        // without an engine.
        if (!display || !*display)
            GTEST_SKIP() << "no display";
        // Takes back the dummy driver that the base fixture chose, and must come before the base
        // SetUp starts the video. As a member of the derived class it is undone first, so the two
        // changes are unwound in reverse order.
        m_realDriver.emplace("SDL_VIDEODRIVER", nullptr);
        WintelTest::SetUp();
    }
    std::optional<qvtest::ScopedEnv> m_realDriver;
};

TEST_F(WindowTest, ResizeTellsTheRendererAndClosingTheWindowEndsThePump)
{
    // The variable can name a display that cannot be reached, so the video layer is asked as well.
    if (!plat::HasDisplay())
        GTEST_SKIP() << "no display";
    int w = 320, h = 200;
    ASSERT_EQ(engine->CreateGameWindow(w, h, true), 0);
    render->stateA = 1;
    Send(Make(MessageType::Size, plat::kSizeRestored));
    // The message carries no size, so 320x200 must come from the window itself. The audio is
    // resumed although nothing had paused it: a restored window does that each time.
    EXPECT_EQ(g_log, (std::vector<std::string>{"audio resumed", "size 320x200", "position 0,0"}));

    engine->ClipCursor(true);
    EXPECT_TRUE(engine->TestFlags(kEngineCursorClipped));
    engine->ClipCursor(false);
    EXPECT_FALSE(engine->TestFlags(kEngineCursorClipped));

    Post(Make(MessageType::Close));
    engine->PumpMessages();
    EXPECT_FALSE(engine->GetWindow()->IsOpen());
    EXPECT_EQ(game->frames, 0) << "the close ended the pump through the destroy and quit messages";
}

// Follows made-up SDL events through the real window, the translation, the pump and the input
// layer to the listeners. Each event carries the window's id, as events from a real device would.
TEST_F(WindowTest, EventsOnTheGameWindowReachTheListenersWithPositionsKeysAndCharacters)
{
    if (!plat::HasDisplay())
        GTEST_SKIP() << "no display";
    int w = 320, h = 200;
    ASSERT_EQ(engine->CreateGameWindow(w, h, true), 0);
    const uint32_t id = engine->GetWindow()->GetId();
    // The X server's own pointer goes where the synthetic one will be, so its reports agree with ours;
    // whatever it told the new window before (exposure, focus, pointer) is not under test.
    SDL_WarpMouseInWindow(engine->GetWindow()->GetSDLWindow(), 120, 45);
    // Gives the server time to report the moved pointer, so that Waiting can throw the report away
    // before the test's own events go in.
    SDL_Delay(50);
    Waiting();

    // Takes the event by value, so the caller can change its copy and push it again, as the key
    // event does for its release.
    auto push = [](SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); };
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.windowID = id;
    move.motion.x = 120;
    move.motion.y = 45;
    push(move);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.windowID = id;
    // The right button, which SDL numbers 3, reaches the listener as button 1.
    press.button.button = SDL_BUTTON_RIGHT;
    press.button.x = 120;
    press.button.y = 45;
    push(press);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = id;
    key.key.state = SDL_PRESSED;
    key.key.keysym.scancode = SDL_SCANCODE_Q;
    key.key.keysym.sym = SDLK_q;
    push(key);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = id;
    // Two bytes of UTF-8 that become the single byte 0xE9 in Windows-1252. Read as a signed char,
    // 233 is 233 - 256 = -23, the value expected below.
    std::strncpy(text.text.text, "\xC3\xA9", sizeof text.text.text - 1); // é, one byte in the game's set
    push(text);
    key.type = SDL_KEYUP;
    key.key.state = SDL_RELEASED;
    push(key);

    g_log.clear();
    game->quitAfter = 1;
    engine->PumpMessages();
    std::vector<std::string> input;
    // A real window may add lines of its own, such as cursor changes or other pointer positions.
    // The filter keeps the expected move, the button presses and the key lines; "key" at the start
    // also matches "keyup".
    for (const std::string& line : g_log)
        if (line == "move 120,45" || line.rfind("down", 0) == 0 || line.rfind("key", 0) == 0)
            input.push_back(line);
    // Scan code 16 is Q in the PC set; the character is the Windows-1252 byte, sign-extended on key-down.
    EXPECT_EQ(input, (std::vector<std::string>{"move 120,45", "down 1", "key 16 -23", "keyup 16 81"}));
}
} // namespace
