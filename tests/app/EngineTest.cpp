// The engine object: clock, frame-rate limiter, frame order, start-up order and shutdown,
// driven with a hand-set tick counter and recording doubles of the layers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/ZEngine.h"
#include "engine/app/ZEngineMain.h"
#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZGame.h"
#include "engine/app/ZInput.h"
#include "engine/audio/IAudio.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/platform/ZPlatformTime.h"
#include "engine/render/resources/IRender.h"
#include "tests/support/ClockedScene.h"

namespace
{

// The doubles and the test engine all write here, so the order of the entries is the order of
// calls across the layers. Tests compare it exactly, and those that look at a single frame clear
// it again after Init.
std::vector<std::string> g_log;

using ManualClock = qvtest::ManualTicks;

// Only the calls whose order is under test are logged. A log line added to one of the silent
// overrides would show up in the exact lists the tests compare.
class LogRender : public IRender
{
public:
    int Init(int, int, bool, ZPlatformWindow*) override { return 0; }
    void SetResourceManager(ZResourceManager*) override {}
    void SetSize(int, int) override {}
    uint32_t GetFrameCount() const override { return frames; }
    int RenderFrame() override
    {
        ++frames;
        g_log.push_back("render");
        return 0;
    }
    void EnableStateA(uint16_t mask) override { stateA |= mask; }
    bool TestStateA(uint16_t mask) const override { return (stateA & mask) != 0; }
    void UploadOneQueued() override { g_log.push_back("upload-one"); }
    bool HasQueuedUploads() const override { return false; }
    int ResetMatrices() override { return 0; }
    void CommitDefaultAtlasPages() override { g_log.push_back("atlas-pass"); }
    void OnServicesStarted() override { g_log.push_back("services-hook"); }
    uint32_t frames = 0;
    uint16_t stateA = 0;
};

class LogAudio : public IAudio
{
public:
    int Init() override { return 0; }
    void Update() override { g_log.push_back("audio"); }
    void PauseAll(bool) override {}
    bool HasPendingWork() const override { return false; }
    void IdleStep() override { g_log.push_back("audio-idle"); }
};

class LogInput : public ZInput
{
public:
    void Update() override { g_log.push_back("input"); }
    void EndFrame() override { g_log.push_back("input-end"); }
};

class LogGame : public ZGame
{
public:
    void OnEngineStart() override { g_log.push_back("game-start-hook"); }
    void Update(double) override { g_log.push_back("game"); }
};

class LogFrameListener : public ZFrameListener
{
public:
    void OnFrame() override { g_log.push_back("frame-listener"); }
};

// An engine whose layers are recording doubles; start-up steps log their names.
class TestEngine : public ZEngine
{
public:
    int CreateRenderer(int, int, bool) override
    {
        g_log.push_back("create-renderer");
        // A failing renderer logs its step first and leaves m_render unset, so the log still ends
        // with the step that stopped the start.
        if (failRenderer)
            return 1;
        m_render = new LogRender();
        return 0;
    }
    int CreateInput() override
    {
        g_log.push_back("create-input");
        m_input = new LogInput();
        return 0;
    }
    int CreateAudio() override
    {
        g_log.push_back("create-audio");
        m_audio = new LogAudio();
        return 0;
    }
    bool CheckSingleInstance() override { return true; }
    bool CheckVersion() override { return true; }
    int EarlyInit() override { return Step("early-init"); }
    int MountGamePaths() override { return Step("mount-game-paths"); }
    int MountResources() override { return Step("mount-resources"); }
    int RegisterModules() override { return Step("register-modules"); }
    int PreInitCheck() override { return Step("pre-init-check"); }
    int PostInit() override { return Step("post-init"); }
    int CreateGame() override
    {
        Step("create-game");
        m_game = new LogGame();
        // The game is made before the answer is given, so a stop at this step also covers shutting
        // down with a game in place.
        return stopAt == "create-game" ? 1 : 0;
    }
    int StartServices() override { return Step("start-services"); }
    int StopServices() override { return Step("stop-services"); }
    // Returns by itself after three passes and looks at no quit flag. It needs the static clock,
    // which only the full start-up test sets; the tests that stop early expect never to get here.
    // At the 40 frames a second set there, a frame needs 0.025 s, so from an empty accumulator the
    // first 20 ms pass is skipped and the other two run.
    void PumpMessages() override
    {
        g_log.push_back("pump");
        // Three frames, as the pump's idle passes would run them.
        for (int i = 0; i < 3; ++i)
        {
            clock->Advance(20);
            Frame();
        }
    }
    void UpdateFrameDelta() override { g_frameTimer->UpdateFrameDelta(); }
    ~TestEngine() override
    {
        // Logged in the destructor, so the entry proves that the object itself went and not just
        // that the factory was asked.
        g_log.push_back("destroy");
        delete m_game;
        // The base destructor runs after this one and must not find a pointer to the deleted game.
        m_game = nullptr;
    }

    // Logs first and answers second, so the step that stops the start is itself the last one
    // logged. An empty stopAt equals no step's name and lets every step pass.
    int Step(const char* name)
    {
        g_log.push_back(name);
        return stopAt == name ? 1 : 0;
    }

    // Static because RunEngine makes the engine through the factory, so a test has no object to
    // configure beforehand. The values outlast a test; SetUp clears this one and the renderer
    // switch.
    static inline std::string stopAt;
    static inline bool failRenderer = false;
    static inline ManualClock* clock = nullptr;
};

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        TestEngine::stopAt.clear();
        TestEngine::failRenderer = false;
        g_engineEnableFpsLimit.SetFromText("true", false, false);
        // The limiter tests calculate with 80 frames a second, which is 0.0125 s a frame.
        g_engineFpsLimit.SetFromText("80", false, false);
    }
    // Tests do not delete their engine: it is found here through g_engine. After RunEngine the
    // pointer is already null, and deleting null does nothing.
    void TearDown() override
    {
        delete g_engine;
        g_engine = nullptr;
    }
    // The pointer is not stored here, yet TearDown frees the engine through g_engine. Tests set up
    // their manual clock before this call and touch g_frameTimer only after it.
    TestEngine* MakeEngine()
    {
        auto* engine = new TestEngine();
        engine->CreateCoreObjects();
        return engine;
    }
};

// The first function returns nothing: RunEngine learns of the engine through g_engine, so a create
// step that leaves it null counts as a failure. The words are stored before the core objects are
// made.
ZEngineFactory TestFactory()
{
    return {[](const ZCommandLine& words)
            {
                auto* engine = new TestEngine();
                engine->commandLine = words;
                engine->CreateCoreObjects();
            },
            []
            {
                delete g_engine;
                g_engine = nullptr;
            }};
}

size_t IndexOf(const std::string& entry)
{
    for (size_t i = 0; i < g_log.size(); ++i)
        if (g_log[i] == entry)
            return i;
    // Means not found. Adding 1 to it wraps to 0, so a caller must check for it before looking at
    // the entry that follows.
    return size_t(-1);
}
} // namespace

TEST(FrameTimer, WrapOfTheTickCounterGivesTheTrueSmallDelta)
{
    // 0xFFFFFFF0 plus 0x20 wraps to 0x10. Unsigned 32-bit subtraction still gives 0x20, which is
    // 32 ms; in a wider type the step would come out hugely negative.
    ManualClock clock(0xFFFFFFF0u);
    ZFrameTimer timer;
    timer.Reset();
    clock.Advance(0x20); // crosses 2^32
    timer.Tick();
    EXPECT_DOUBLE_EQ(timer.tickDelta, 0.032);
    EXPECT_DOUBLE_EQ(timer.now, 0.032);
}

TEST(FrameTimer, ALongStallBecomesOneStepOfATenthOfASecond)
{
    ManualClock clock(1000);
    ZFrameTimer timer;
    timer.Reset();
    clock.Advance(3000);
    timer.Tick();
    // Compared exactly with the float 0.1 widened to double, which differs from the double 0.1 at
    // the ninth decimal.
    EXPECT_EQ(timer.tickDelta, double(0.1f));
    clock.Advance(16);
    timer.Tick();
    EXPECT_DOUBLE_EQ(timer.tickDelta, 0.016);
    // The other 2.9 s of the stall are dropped for good: the next step is the plain 16 ms, and the
    // clock's total holds only what was handed out.
    EXPECT_DOUBLE_EQ(timer.now, double(0.1f) + 0.016);
}

TEST_F(EngineTest, FrameLimiterAt80FpsWithTenMillisecondPasses)
{
    ManualClock clock(5000);
    TestEngine* engine = MakeEngine();
    // Makes 5000 the starting point, so the first pass measures 10 ms and not the clock's whole
    // value.
    g_frameTimer->Reset();

    // Pass 1: 0.010 < 0.0125, skipped. Pass 2: 0.020 runs, keeps 0.0075. Pass 3: 0.0175 runs, keeps 0.005.
    struct Step
    {
        bool runs;
        double kept;
    } const steps[] = {{false, 0.010}, {true, 0.0075}, {true, 0.005}};
    for (const Step& step : steps)
    {
        clock.Advance(10);
        EXPECT_EQ(engine->Frame(), step.runs);
        EXPECT_NEAR(engine->GetFpsAccumulator(), step.kept, 1e-6);
    }
}

// Five passes of 1 ms add up to 5 ms, less than the 12.5 ms of one frame at the limit, so with the
// limit on none of them would run.
TEST_F(EngineTest, WithoutTheLimitEveryPassRunsAFrame)
{
    ManualClock clock(0);
    TestEngine* engine = MakeEngine();
    g_frameTimer->Reset();
    g_engineEnableFpsLimit.SetFromText("false", false, false);
    for (int i = 0; i < 5; ++i)
    {
        clock.Advance(1);
        EXPECT_TRUE(engine->Frame());
    }
}

TEST_F(EngineTest, ASkippedFrameRunsOnlyTheIdleSteps)
{
    ManualClock clock(0);
    TestEngine* engine = MakeEngine();
    ASSERT_EQ(engine->Init(ZCommandLine{}), 0);
    g_log.clear();
    // 5 ms is short of the 12.5 ms a frame needs, so this pass is skipped.
    clock.Advance(5);
    EXPECT_FALSE(engine->Frame());
    EXPECT_EQ(g_log, (std::vector<std::string>{"upload-one", "audio-idle"}));
}

TEST_F(EngineTest, FrameStepsRunInOrder)
{
    ManualClock clock(0);
    TestEngine* engine = MakeEngine();
    ASSERT_EQ(engine->Init(ZCommandLine{}), 0);
    engine->SetGame(new LogGame());
    LogFrameListener listener;
    engine->AddListener(&listener);
    g_log.clear();
    clock.Advance(20);
    ASSERT_TRUE(engine->Frame());
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"input", "frame-listener", "game", "audio", "render", "input-end"}));
    EXPECT_DOUBLE_EQ(g_frameTimer->frameDelta, 0.020);

    // A muted list delivers nothing.
    engine->SetMuted(true);
    g_log.clear();
    clock.Advance(20);
    // The first frame kept 0.0075 s of its 0.020 s, so this pass has 0.0275 s and runs: the
    // listener's silence comes from muting and not from a skipped frame.
    ASSERT_TRUE(engine->Frame());
    EXPECT_EQ(IndexOf("frame-listener"), size_t(-1));
    // The listener lives on this function's stack, while the engine lives until TearDown.
    engine->RemoveListener(&listener);
}

TEST_F(EngineTest, StartUpRunsEveryStepInOrderAndShutsDown)
{
    ManualClock clock(0);
    TestEngine::clock = &clock;
    // The setting is the very first word: the words given to RunEngine hold no program name.
    const char* argv[] = {"--engine.fpslimit=40"};
    EXPECT_EQ(RunEngine(1, argv, TestFactory()), 0);
    const std::vector<std::string> expected = {
        "early-init",      "mount-game-paths", "mount-resources", "register-modules", "pre-init-check",
        "create-renderer", "create-input",     "create-audio",    "post-init",        "create-game",
        "game-start-hook", "start-services",   "atlas-pass",      "services-hook",    "pump"};
    ASSERT_GE(g_log.size(), expected.size());
    // Only the beginning is compared, since the entries of the pump's frames follow it.
    EXPECT_EQ(std::vector<std::string>(g_log.begin(), g_log.begin() + long(expected.size())), expected);
    // Frames ran inside the pump; then the services stopped and the engine was deleted.
    EXPECT_NE(IndexOf("render"), size_t(-1));
    const size_t stop = IndexOf("stop-services");
    ASSERT_NE(stop, size_t(-1));
    // The renderer's hook is expected a second time, straight after the services stop.
    EXPECT_EQ(g_log[stop + 1], "services-hook");
    EXPECT_EQ(g_log.back(), "destroy");
    EXPECT_EQ(g_engine, nullptr);
    // The command line's setting word was applied.
    EXPECT_FLOAT_EQ(g_engineFpsLimit.GetValue(), 40.0f);
    // The setting is global and would keep the command line's 40; the clock is a local whose
    // address must not stay behind.
    g_engineFpsLimit.SetFromText("80", true, false);
    TestEngine::clock = nullptr;
}

TEST_F(EngineTest, EachStoppingStepSkipsToShutdown)
{
    struct Case
    {
        const char* stopAt;
        bool failRenderer;
        int exitCode;
        const char* lastStep;
    } const cases[] = {
        {"pre-init-check", false, 1, "pre-init-check"},
        {"", true, 1, "create-renderer"},
        {"create-game", false, 1, "create-game"},
    };
    // The renderer case has an empty stopAt because it fails through its own switch. In each case
    // the entry before "destroy" must be the stopping step, which shows that neither the pump nor
    // a service stop came between.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stopAt);
        g_log.clear();
        TestEngine::stopAt = c.stopAt;
        TestEngine::failRenderer = c.failRenderer;
        EXPECT_EQ(RunEngine(0, nullptr, TestFactory()), c.exitCode);
        // Without two entries the index size() - 2 would wrap round.
        ASSERT_GE(g_log.size(), 2u);
        EXPECT_EQ(g_log[g_log.size() - 2], c.lastStep);
        EXPECT_EQ(g_log.back(), "destroy");
        EXPECT_EQ(IndexOf("pump"), size_t(-1));
    }
}

// The factory makes nothing, and the answer is -1, distinct from the 1 of a start-up step that
// failed.
TEST_F(EngineTest, NoEngineFromTheFactoryExitsWithMinusOne)
{
    ZEngineFactory none{[](const ZCommandLine&) {}, [] {}};
    EXPECT_EQ(RunEngine(0, nullptr, none), -1);
}

TEST(CommandLine, WordsPastTheLimitsAreCutSafely)
{
    // The words stay in storage, which must not grow once the pointers into it have been taken.
    std::vector<std::string> storage(100, "word");
    std::vector<const char*> argv;
    for (auto& s : storage)
        argv.push_back(s.c_str());
    ZCommandLine line;
    line.SetWords(int(argv.size()), argv.data());
    EXPECT_EQ(line.Count(), ZCommandLine::kMaxWords);

    // A word that does not fit ends the list: the short "-export" behind it is not taken either,
    // so no word can move into another's place.
    const std::string big(3000, 'x');
    const char* one[] = {"-scene", big.c_str(), "-export"};
    line.SetWords(3, one);
    ASSERT_EQ(line.Count(), 1);
    EXPECT_STREQ(line.Word(0), "-scene");

    // Counted with a closing zero each, the first two words take 2041 and 3 bytes, 2044 together,
    // and the third would make it 2053. A change of the buffer's size has to keep that boundary or
    // change these lengths.
    const std::string almost(2040, 'y');
    const char* fits[] = {almost.c_str(), "ab", "abcdefgh"};
    line.SetWords(3, fits);
    ASSERT_EQ(line.Count(), 2);
    EXPECT_STREQ(line.Word(1), "ab");

    // A copy keeps its own words when the original goes.
    ZCommandLine copy;
    {
        ZCommandLine original;
        const char* two[] = {"-scene", "reef.xml"};
        original.SetWords(2, two);
        // The original is gone at the next brace, so a copy that took over its word pointers would
        // read freed stack memory below.
        copy = original;
    }
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_STREQ(copy.Word(1), "reef.xml");
}
