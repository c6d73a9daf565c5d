// The game-state stack driven through whole frames on a hand-driven clock: pushes, pops, clears,
// fades, waiting for loads, input blocking, layers and camera orders, the fader and picking.
// Sections:
//   Pushing, popping and switching
//   Switches that wait for loading
//   The fader
//   Activation, cameras and resources
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZFader.h"
#include "engine/app/ZGame.h"
#include "engine/app/ZGameState.h"
#include "engine/app/ZScreenHost.h"
#include "engine/controllers/ZInterpolateBase.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/platform/ZPlatformThread.h"
#include "engine/platform/ZPlatformTime.h"
#include "engine/resource/ZResourceManager.h"
#include "engine/scene/ZCamera.h"
#include "engine/scene/ZSceneTree.h"
#include "tests/support/ClockedScene.h"
#include "tests/support/ScopedSetting.h"

// Declared by hand here; SetUp sets it to false before a test creates its game.
extern bool g_engineStartingUp;

namespace
{
// One journal shared by the states and the listener, with entries such as "ZA:enter" or
// "switched:ZA", so that the order of calls across objects can be compared. Tests clear it midway
// to look at a single step.
std::vector<std::string> g_log;

// A fade that only takes time.
class TestFade : public ZInterpolateBase
{
    QV_TYPE_RECORD(TestFade, &ZInterpolateBase::kTypeRecord)

public:
    explicit TestFade(double seconds) { SetDuration(seconds); }
    ZControllerBase* CreateInstance() override { return new TestFade(GetDuration()); }
    void ApplyValue(float) override {}
};

// A resource whose background load waits until the test opens the gate.
std::atomic<bool> g_gateOpen{true};
// The gate is atomic because the loading thread reads it while the test thread sets it. Only
// LoadData looks at the gate; LoadSync returns at once.
class GatedResource : public ZResourceType<GatedResource>
{
    QV_TYPE_RECORD(GatedResource, &ZResource::kTypeRecord)

public:
    GatedResource() { SetFlags(kResourceAsync); }
    int LoadData() override
    {
        // There is no other way out of this loop, so a test that closes the gate has to open it
        // again before it ends.
        while (!g_gateOpen.load())
            plat::Sleep(1);
        return 0;
    }
    int LoadSync() override { return 0; }
    int UnloadData() override
    {
        ++unloads;
        return 0;
    }
    int64_t GetMemorySize() const override { return 0; }
    int unloads = 0;
};

// Writes its callbacks to the journal under its own name. The public fields let a test give it a
// resource or a single action to run from inside its update.
class TestState : public ZGameState
{
public:
    explicit TestState(const char* name, bool opaque = true) : m_name(name) { SetOpaque(opaque); }
    const char* GetName() const override { return m_name.c_str(); }
    int Build() override
    {
        Log("build");
        // Read during Build, so makeResource has to be set before the state is first pushed. The
        // resource is not registered by hand; the tests expect to find it in the state's
        // GetResources().
        if (makeResource)
            resource = new GatedResource();
        return 0;
    }
    void Update(double) override
    {
        Log("update");
        if (onUpdate)
        {
            // The action is copied and the field cleared before the call, so it runs once even if
            // it leads to another update or sets a new action.
            auto action = onUpdate;
            onUpdate = nullptr;
            action(this);
        }
    }
    void OnEnter() override { Log("enter"); }
    void OnLeave() override { Log("leave"); }
    void OnLoseFocus() override { Log("lose"); }
    void OnGainFocus() override { Log("gain"); }
    void OnShow() override { Log("show"); }
    void OnRemove() override { Log("remove"); }
    void OnRemoved() override { Log("removed"); }
    void OnFadeInDone() override { Log("fadeindone"); }

    void Log(const char* what) { g_log.push_back(m_name + ":" + what); }

    bool makeResource = false;
    GatedResource* resource = nullptr;
    // A plain function pointer, so a lambda stored here cannot capture. It gets the state as its
    // argument and reaches the game through ZGame::PeekInstance().
    void (*onUpdate)(TestState*) = nullptr;

private:
    std::string m_name;
};

// Takes the place of the real screen and keeps what it was last told, so that tests can check
// input blocking and the fade sprite without any drawing.
class RecordingHost : public IScreenHost
{
public:
    // A running balance and not a flag: a lock that is never released, or is released twice,
    // leaves something other than 0 behind.
    void LockPointerInput(bool lock) override { locks += lock ? 1 : -1; }
    void SetInputEnabled(bool enabled) override { inputEnabled = enabled; }
    ZNode* CreateFadeSprite(float width, float height) override
    {
        spriteWidth = width;
        spriteHeight = height;
        return ZGroup::Create();
    }
    void SetFadeSpriteAlpha(ZNode*, float alpha) override { spriteAlpha = alpha; }

    int locks = 0;
    bool inputEnabled = true;
    // An alpha of -1 lies outside the range of real values and shows that none has been set yet.
    float spriteWidth = 0, spriteHeight = 0, spriteAlpha = -1;
};

class Listener : public ZGameStateListener
{
public:
    void OnStateSwitched(ZGameState* current, ZGameState*) override
    {
        // The current state may be null, which is logged as "switched:-".
        g_log.push_back(std::string("switched:") + (current ? current->GetName() : "-"));
    }
    void OnSwitchPending(ZGameState* s) override { g_log.push_back(std::string("pending:") + s->GetName()); }
    void OnStillWaiting(ZGameState* s) override { g_log.push_back(std::string("waiting:") + s->GetName()); }
    void OnPendingSwitchStarted(ZGameState* s) override
    {
        g_log.push_back(std::string("started:") + s->GetName());
    }
};

// Owns the states, the screen host and the clock. The game works with plain pointers to the
// states, so they must live until the game is gone.
class StackTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        g_log.clear();
        // The gate and the global flags are put back before the tree and the game are created, so
        // nothing left by an earlier test carries over.
        g_gateOpen = true;
        g_engineStartingUp = false;
        ZSceneTree::SetShutdownBegun(false);
        m_timer.Reset();
        SetScreenHost(&host);
        tree = ZSceneTree::GetInstance();
        game = std::make_unique<ZGame>();
        game->AddListener(&listener);
    }
    void TearDown() override
    {
        // The order matters: the game goes before the states it points to, and the states go while
        // the resource manager and the scene tree still exist. The sequence test calls TearDown
        // and SetUp itself, so both must bear being run repeatedly.
        game.reset();
        states.clear();
        ZFader::DestroyInstance();
        ZResourceManager::DestroyInstance();
        ZSceneTree::DestroyInstance();
        SetScreenHost(nullptr);
        g_developer.SetFromText("false", false, true);
    }

    // The fixture keeps ownership and hands out a plain pointer, which stays valid when the vector
    // grows because the states are allocated separately. A fade time of 0 means no controller at
    // all for that direction.
    TestState* Make(const char* name, bool opaque = true, double fadeIn = 0, double fadeOut = 0)
    {
        states.push_back(std::make_unique<TestState>(name, opaque));
        TestState* s = states.back().get();
        TestFade* in = fadeIn > 0 ? new TestFade(fadeIn) : nullptr;
        TestFade* out = fadeOut > 0 ? new TestFade(fadeOut) : nullptr;
        for (TestFade* f : {in, out})
            if (f)
                tree->AddChild(f);
        s->SetFadeControllers(in, out);
        return s;
    }

    // One frame of the engine's order: clock, scene (controllers), game, finished loads.
    void Frame(uint32_t ms = 20)
    {
        // The clock moves only here, so fade lengths can be counted in frames: at the default 20
        // ms, 15 frames make 0.3 s.
        m_ticks.Advance(ms);
        m_timer.Tick();
        m_timer.UpdateFrameDelta();
        tree->Update();
        game->Update(m_timer.frameDelta);
        // Peeking keeps a frame from creating a resource manager in tests that do without one.
        // Where there is one, this call is what lets the game notice finished loads.
        if (ZResourceManager* m = ZResourceManager::PeekInstance())
            m->ProcessFinished();
    }
    void Frames(int n, uint32_t ms = 20)
    {
        for (int i = 0; i < n; ++i)
            Frame(ms);
    }

    // Bottom of the stack first, the current state last.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (ZGameState* s : game->GetStack())
            out.push_back(s->GetName());
        return out;
    }
    // Camera orders in the same bottom-to-top order as Names; -1 stands for a state without a
    // camera.
    std::vector<float> Orders() const
    {
        std::vector<float> out;
        for (ZGameState* s : game->GetStack())
            out.push_back(s->GetCamera() ? s->GetCamera()->GetPriority() : -1.0f);
        return out;
    }
    size_t Count(const std::string& entry) const
    {
        size_t n = 0;
        // Adds 1 for an exact match of the whole entry, so "ZB:remove" does not count
        // "ZB:removed".
        for (const std::string& e : g_log)
            n += e == entry;
        return n;
    }

    RecordingHost host;
    Listener listener;
    ZSceneTree* tree = nullptr;
    std::unique_ptr<ZGame> game;
    std::vector<std::unique_ptr<TestState>> states;

private:
    qvtest::ManualTicks m_ticks{1000};
    qvtest::TestClock m_clock;
    // Refers into m_clock and therefore has to stay declared after it.
    ZFrameTimer& m_timer = m_clock.timer;
};

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Pushing, popping and switching

TEST_F(StackTest, PushesSetLayersCameraOrdersAndNames)
{
    TestState* a = Make("ZMainMenu");
    TestState* b = Make("ZMapScreen");
    TestState* c = Make("ZInGame");
    for (TestState* s : {a, b, c})
    {
        ZGame::GotoState(s);
        Frame();
    }
    EXPECT_EQ(Names(), (Strings{"ZMainMenu", "ZMapScreen", "ZInGame"}));
    // A covered state draws at its layer times 20, so layers 0 and 1 give 0 and 20. The top state
    // gets 500 whatever its layer.
    EXPECT_EQ(Orders(), (std::vector<float>{0.0f, 20.0f, 500.0f}));
    EXPECT_EQ(c->GetLayer(), 2);
    ASSERT_NE(c->GetCamera(), nullptr);
    EXPECT_STREQ(c->GetCamera()->GetName(), "camera_ZInGame");
    EXPECT_EQ(c->GetCamera()->GetRoot(), c->GetRoot());
    // The lookup finds "ZInGame" without its leading Z and regardless of case.
    EXPECT_EQ(game->FindState("ingame"), c);
    EXPECT_EQ(game->FindStateByRoot(c->GetRoot()), c);
    // Opaque states hide those beneath: only the top is active and updated.
    EXPECT_FALSE(a->IsActive());
    EXPECT_FALSE(b->IsActive());
    EXPECT_TRUE(c->IsActive());
    EXPECT_TRUE(c->GetRoot()->IsActive());
    EXPECT_FALSE(a->GetRoot()->IsActive());

    g_log.clear();
    // The return value is the state that is uncovered, not the one removed. Without fades the
    // whole switch completes inside this call, so the checks below need no frame.
    EXPECT_EQ(game->PopState(), b);
    EXPECT_EQ(Names(), (Strings{"ZMainMenu", "ZMapScreen"}));
    EXPECT_EQ(Orders(), (std::vector<float>{0.0f, 500.0f}));
    // A layer of -1 marks a state that is not on the stack.
    EXPECT_EQ(c->GetLayer(), -1);
    EXPECT_FALSE(c->IsInPlay());
    // The leaving state is finished completely before the one beneath enters. That one is also
    // updated once within the switch, before listeners hear of it.
    EXPECT_EQ(g_log, (Strings{"ZInGame:remove", "ZInGame:lose", "ZInGame:leave", "ZInGame:removed",
                              "ZMapScreen:enter", "ZMapScreen:gain", "ZMapScreen:fadeindone",
                              "ZMapScreen:update", "switched:ZMapScreen"}));
    // A popped state comes back without being built again.
    ZGame::GotoState(c);
    Frame();
    // The journal was cleared before the pop, so these counts cover only the return of the state.
    EXPECT_EQ(Count("ZInGame:build"), 0u);
    EXPECT_EQ(Count("ZInGame:show"), 1u);
    // The last state is never popped.
    game->ClearStates(a);
    // With one state left the pop returns null and leaves the stack as it is.
    EXPECT_EQ(game->PopState(), nullptr);
    EXPECT_EQ(Names(), (Strings{"ZMainMenu"}));
}

TEST_F(StackTest, DialogOverScreenKeepsBothActiveAndPickingFollowsTheFlags)
{
    TestState* screen = Make("ZScreen");
    TestState* dialog = Make("ZDialog", false);
    ZGame::GotoState(screen);
    Frame();
    ZGame::GotoState(dialog);
    g_log.clear();
    Frame();
    EXPECT_TRUE(screen->IsActive());
    EXPECT_TRUE(screen->TestFlags(kStateCovered));
    // The log was cleared after the push, so this is one plain frame: updates run from the top
    // down, and a state under a dialog still gets its own.
    EXPECT_EQ(g_log, (Strings{"ZDialog:update", "ZScreen:update"}));

    std::vector<ZNode*> roots;
    game->CollectPickRoots(roots);
    // By default a covered state is not picked. With the flag set below it joins the list after
    // the dialog, as roots are collected from the top down.
    EXPECT_EQ(roots, (std::vector<ZNode*>{dialog->GetRoot()}));
    screen->SetFlags(kStatePickedWhileCovered);
    roots.clear();
    game->CollectPickRoots(roots);
    EXPECT_EQ(roots, (std::vector<ZNode*>{dialog->GetRoot(), screen->GetRoot()}));
    // A dialog that takes no pointer input lets the first pickable state beneath be picked.
    dialog->ClearFlags(kStatePickable);
    roots.clear();
    game->CollectPickRoots(roots);
    EXPECT_EQ(roots, (std::vector<ZNode*>{screen->GetRoot()}));

    // Popping the dialog gives the screen its focus back.
    g_log.clear();
    game->PopState();
    EXPECT_FALSE(dialog->IsActive());
    EXPECT_FALSE(screen->TestFlags(kStateCovered));
    // The screen stayed active beneath the dialog, so it only regains the focus; entering is for
    // states that had been left.
    EXPECT_EQ(Count("ZScreen:gain"), 1u);
    EXPECT_EQ(Count("ZScreen:enter"), 0u);
}

TEST_F(StackTest, SwitchWaitsForTheFadeOutWithInputBlocked)
{
    TestState* a = Make("ZA", true, 0.0, 0.3);
    TestState* b = Make("ZB", true, 0.2, 0.0);
    ZGame::GotoState(a);
    Frame();
    EXPECT_EQ(host.locks, 0);
    ZGame::GotoState(b);
    // Until the fade-out ends the switch is only under way: the new state is the next one and the
    // old one stays current.
    EXPECT_EQ(game->GetNextState(), b);
    EXPECT_EQ(game->GetCurrentState(), a);
    // The incoming state draws on top while the outgoing one fades.
    EXPECT_FLOAT_EQ(b->GetCamera()->GetPriority(), 500.0f);
    EXPECT_FLOAT_EQ(a->GetCamera()->GetPriority(), 0.0f);
    Frame();
    EXPECT_EQ(host.locks, 1);
    EXPECT_FALSE(host.inputEnabled);
    EXPECT_FALSE(b->IsActive());
    // With the frame above this makes 16 frames or 320 ms, just past the 0.3 s fade-out.
    Frames(15);
    EXPECT_EQ(game->GetCurrentState(), b);
    EXPECT_TRUE(b->IsActive());
    EXPECT_FALSE(a->GetRoot()->IsActive());
    // Another 400 ms covers the 0.2 s fade-in. Input stays blocked through both fades, so the lock
    // count returns to 0 only after the second.
    Frames(20);
    EXPECT_FALSE(b->TestFlags(kStateFadingIn));
    EXPECT_EQ(Count("ZB:fadeindone"), 1u);
    EXPECT_EQ(host.locks, 0);
    EXPECT_TRUE(host.inputEnabled);
}

TEST_F(StackTest, PopsDuringASwitchRunInOrderWhenItCompletes)
{
    TestState* a = Make("ZA");
    TestState* b = Make("ZB");
    TestState* c = Make("ZC", true, 0.0, 0.2);
    TestState* d = Make("ZD");
    for (TestState* s : {a, b, c})
    {
        ZGame::GotoState(s);
        Frame();
    }
    ZGame::GotoState(d);
    // ZC is still fading out for the switch to ZD, so the pops are only counted. Once ZD is on the
    // stack they run one after the other, taking off ZD and then ZC, which leaves ZA and ZB.
    game->PopState();
    game->PopState();
    EXPECT_EQ(game->GetDeferredPops(), 2u);
    Frames(20);
    EXPECT_EQ(game->GetDeferredPops(), 0u);
    EXPECT_EQ(Names(), (Strings{"ZA", "ZB"}));
    EXPECT_EQ(game->GetCurrentState(), b);
    EXPECT_EQ(Count("ZD:removed"), 1u);
    EXPECT_EQ(Count("ZC:removed"), 1u);
}

// Whole sequences; each ends on a stack that is sound, with every removed state finished once.
TEST_F(StackTest, SequencesOfPushPopSwitchAndClear)
{
    struct Case
    {
        const char* name;
        // Receives the fixture and the four states, since a plain function pointer cannot capture
        // them. ZA is already settled on the stack when it runs.
        void (*run)(StackTest&, TestState**);
        Strings stack;
        const char* current;
    } cases[] = {
        {"push then pop",
         [](StackTest& t, TestState** s)
         {
             ZGame::GotoState(s[1]);
             // ZA is still fading out for 0.25 s, so this pop arrives in the middle of the switch
             // and takes ZB off again later.
             t.game->PopState();
         },
         {"ZA"},
         "ZA"},
        {"clear then pop",
         [](StackTest& t, TestState** s)
         {
             t.game->ClearStates(s[2]);
             // The clear leaves ZC as the last state, so the pop has nothing to remove.
             t.game->PopState();
         },
         {"ZC"},
         "ZC"},
        {"push, push, clear",
         [](StackTest& t, TestState** s)
         {
             ZGame::GotoState(s[1]);
             ZGame::GotoState(s[2]);
             t.game->ClearStates(s[3]);
         },
         {"ZD"},
         "ZD"},
        {"pop from a state's own update",
         [](StackTest& t, TestState** s)
         {
             ZGame::GotoState(s[1]);
             // 800 ms is enough for ZA's 0.25 s fade-out and ZB's 0.15 s fade-in, so ZB has
             // settled before its own update pops it.
             t.Frames(40);
             s[1]->onUpdate = [](TestState*) { ZGame::PeekInstance()->PopState(); };
         },
         {"ZA"},
         "ZA"},
        {"behind the top",
         [](StackTest& t, TestState** s)
         {
             // ZB goes beneath ZA, so the pop removes ZA and uncovers ZB.
             t.game->PushStateBehind(s[1], true);
             t.game->PopState();
         },
         {"ZB"},
         "ZB"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once, so each case first takes that down and then
        // starts with a new game, tree and journal.
        TearDown();
        SetUp();
        // The fades differ in length, and ZC has no fade-in, so the cases meet switches at
        // different stages.
        TestState* s[4] = {Make("ZA", true, 0.1, 0.25), Make("ZB", true, 0.15, 0.1),
                           Make("ZC", true, 0.0, 0.3), Make("ZD", false, 0.2, 0.2)};
        ZGame::GotoState(s[0]);
        Frames(20);
        c.run(*this, s);
        // Gives the switches 1.2 s to settle; no single fade here takes longer than 0.3 s.
        Frames(60);
        EXPECT_EQ(Names(), c.stack);
        ASSERT_NE(game->GetCurrentState(), nullptr);
        EXPECT_STREQ(game->GetCurrentState()->GetName(), c.current);
        EXPECT_EQ(game->GetNextState(), nullptr);
        EXPECT_EQ(host.locks, 0);
        for (TestState* st : s)
        {
            // Every case ends with one state on the stack, so being stacked and being current are
            // the same thing here.
            const bool stacked = game->GetCurrentState() == st;
            EXPECT_EQ(st->IsActive(), stacked) << st->GetName();
            EXPECT_EQ(st->GetRoot()->IsActive(), stacked) << st->GetName();
            // A removal may be finished no more often than it was begun.
            EXPECT_LE(Count(std::string(st->GetName()) + ":removed"),
                      Count(std::string(st->GetName()) + ":remove"));
        }
        EXPECT_FLOAT_EQ(game->GetCurrentState()->GetCamera()->GetPriority(), 500.0f);
    }
}

TEST_F(StackTest, StateLeftDuringItsFadeInDoesNotBlockTheStack)
{
    TestState* a = Make("ZA");
    TestState* b = Make("ZB", true, 1.0, 0.0);
    TestState* c = Make("ZC");
    ZGame::GotoState(a);
    Frame();
    ZGame::GotoState(b);
    // 60 ms into a fade-in of 1 s, so ZB is left while its fade still runs.
    Frames(3);
    ASSERT_TRUE(b->TestFlags(kStateFadingIn));
    ZGame::GotoState(c);
    Frames(3);
    // The flag has to go although the fade never reached its end, and the input lock with it;
    // otherwise the stack would stay blocked.
    EXPECT_FALSE(b->TestFlags(kStateFadingIn));
    EXPECT_EQ(game->GetCurrentState(), c);
    EXPECT_EQ(host.locks, 0);
}

// ---------------------------------------------------------------------------------------------
// Switches that wait for loading

TEST_F(StackTest, SwitchWaitsWhileResourcesLoad)
{
    // Creates the manager, which Frame then finds and serves.
    ZResourceManager::GetInstance();
    game->SetWaitForLoading(true);
    TestState* a = Make("ZA");
    TestState* b = Make("ZB");
    b->makeResource = true;
    ZGame::GotoState(a);
    Frame();
    // Closed before the push, because the push builds the state and so starts the load that must
    // hang.
    g_gateOpen = false;
    g_log.clear();
    ZGame::GotoState(b);
    EXPECT_EQ(game->GetPendingState(), b);
    EXPECT_TRUE(b->TestFlags(kStateWaiting));
    // A switch that waits for loading blocks input at once, without waiting for the next frame.
    EXPECT_EQ(host.locks, 1);
    // A second request while one waits is dropped; a pop waits for the switch.
    TestState* c = Make("ZC");
    ZGame::GotoState(c);
    Frames(3);
    EXPECT_EQ(game->GetPendingState(), b);
    // Listeners are told once per frame, so three frames give three entries. The state on screen
    // is not updated during the wait.
    EXPECT_EQ(Count("waiting:ZB"), 3u);
    EXPECT_EQ(Count("ZA:update"), 0u);
    g_gateOpen = true;
    // The load finishes on another thread in real time, which the hand-driven clock cannot hurry,
    // so each round sleeps and then runs a frame. The limit of 500 rounds turns a load that never
    // ends into a failed check.
    for (int i = 0; i < 500 && game->GetPendingState(); ++i)
    {
        plat::Sleep(1);
        Frame();
    }
    EXPECT_EQ(game->GetCurrentState(), b);
    EXPECT_FALSE(b->TestFlags(kStateWaiting));
    EXPECT_EQ(host.locks, 0);
    EXPECT_EQ(Count("pending:ZB"), 1u);
    EXPECT_EQ(Count("started:ZB"), 1u);
    // ZC is missing here because its request was dropped and not queued.
    EXPECT_EQ(Names(), (Strings{"ZA", "ZB"}));
    ASSERT_NE(b->resource, nullptr);
    EXPECT_TRUE(b->resource->IsLoaded());
    EXPECT_EQ(b->GetResources().size(), 1u);
}

// A pop or a clear that arrives while a switch waits for loading loses no state.
TEST_F(StackTest, PopAndClearWhileASwitchWaitsForLoading)
{
    ZResourceManager::GetInstance();
    game->SetWaitForLoading(true);
    TestState* a = Make("ZA");
    TestState* b = Make("ZB");
    TestState* c = Make("ZC");
    b->makeResource = true;
    ZGame::GotoState(a);
    Frame();
    g_gateOpen = false;
    ZGame::GotoState(b);
    ASSERT_EQ(game->GetPendingState(), b);
    game->PopState();
    // A waiting state is not on the stack yet, so the pop must not take ZA in its place.
    EXPECT_EQ(Names(), (Strings{"ZA"}));
    g_gateOpen = true;
    // Waits for both steps: the pending switch to ZB has to start, and the pop that was held back
    // has to bring ZA back.
    for (int i = 0; i < 500 && (game->GetPendingState() || game->GetCurrentState() != a); ++i)
    {
        plat::Sleep(1);
        Frame();
    }
    EXPECT_EQ(Names(), (Strings{"ZA"}));
    EXPECT_EQ(game->GetCurrentState(), a);
    // Shows that ZB really went through the switch and was then taken off, and was not just
    // forgotten.
    EXPECT_EQ(Count("ZB:removed"), 1u);

    // A clear replaces the waiting switch.
    TestState* d = Make("ZD");
    d->makeResource = true;
    g_gateOpen = false;
    ZGame::GotoState(d);
    ASSERT_EQ(game->GetPendingState(), d);
    // ZC makes no resource of its own. It still has to wait, because the wait is for loading as a
    // whole and ZD's load is still held by the gate.
    game->ClearStates(c);
    EXPECT_FALSE(d->TestFlags(kStateWaiting));
    // Loading still runs, so the clear's own switch is the one that waits now.
    EXPECT_EQ(game->GetPendingState(), c);
    // One lock and not two: the replaced switch must not leave its own behind.
    EXPECT_EQ(host.locks, 1);
    g_gateOpen = true;
    for (int i = 0; i < 500 && game->GetCurrentState() != c; ++i)
    {
        plat::Sleep(1);
        Frame();
    }
    Frames(3);
    EXPECT_EQ(Names(), (Strings{"ZC"}));
    EXPECT_EQ(host.locks, 0);
}

// ---------------------------------------------------------------------------------------------
// The fader

TEST_F(StackTest, FaderDimsBeneathADialogAndClearsWhenItGoes)
{
    TestState* a = Make("ZA");
    TestState* b = Make("ZB");
    TestState* dialog = Make("ZDialog", false);
    // Set before the push, as the push is what starts the dimming.
    dialog->SetFlags(kStateDims);
    ZGame::GotoState(a);
    Frame();
    ZGame::GotoState(b);
    Frame();
    ZGame::GotoState(dialog);
    // Peeking creates nothing, so a result here shows that the push made the fader.
    ZFader* fader = ZFader::PeekInstance();
    ASSERT_NE(fader, nullptr);
    EXPECT_EQ(host.spriteWidth, float(g_renderWidth.GetValue()));
    EXPECT_EQ(host.spriteHeight, float(g_renderHeight.GetValue()));
    EXPECT_STREQ(fader->GetCamera()->GetName(), "fade_camera");
    EXPECT_STREQ(fader->GetSprite()->GetName(), "fade_sprite");
    // 35 lies between ZB beneath, at layer 1 with order 20, and the dialog on top at 500, so the
    // dimming covers ZB but not the dialog.
    EXPECT_FLOAT_EQ(fader->GetCamera()->GetPriority(), 35.0f);
    EXPECT_EQ(fader->GetPhase(), ZFader::kDarkening);
    EXPECT_TRUE(fader->GetGroup()->IsActive());
    // 25 frames of 20 ms are the half second that darkening takes; 0.4 is the darkest it gets.
    Frames(25);
    EXPECT_EQ(fader->GetPhase(), ZFader::kDark);
    EXPECT_FLOAT_EQ(fader->GetAlpha(), 0.4f);
    EXPECT_FLOAT_EQ(host.spriteAlpha, 0.4f);

    game->PopState();
    // While clearing, the fader moves just above the top state's 500, so ZB brightens gradually
    // now that it is on top.
    EXPECT_FLOAT_EQ(fader->GetCamera()->GetPriority(), 505.0f);
    EXPECT_EQ(fader->GetPhase(), ZFader::kClearing);
    Frame();
    EXPECT_GT(fader->GetAlpha(), 0.0f);
    EXPECT_LT(fader->GetAlpha(), 0.4f);
    // 600 ms more, past the end of the clearing. The fader and its camera then switch themselves
    // off.
    Frames(30);
    EXPECT_EQ(fader->GetPhase(), ZFader::kClear);
    EXPECT_FALSE(fader->IsActive());
    EXPECT_FALSE(fader->GetCamera()->IsActive());
}

TEST_F(StackTest, FaderPhasesDoNotRestartTowardsTheSameSide)
{
    ZFader* fader = ZFader::GetInstance();
    // SetDark jumps straight to the end value without taking time, so the Fade that follows finds
    // the fader already there and changes nothing.
    fader->SetDark(true);
    fader->Fade(true);
    EXPECT_EQ(fader->GetPhase(), ZFader::kDark);
    EXPECT_FLOAT_EQ(fader->GetAlpha(), 0.4f);
    fader->Fade(false);
    Frames(5);
    // Taken partway through the clearing; the check further down that it is above 0 proves that
    // the fade was still running when it was asked for again.
    const float clearing = fader->GetAlpha();
    fader->Fade(false);
    EXPECT_EQ(fader->GetPhase(), ZFader::kClearing);
    // Darkening again starts from 0.
    fader->Fade(true);
    EXPECT_EQ(fader->GetPhase(), ZFader::kDarkening);
    EXPECT_FLOAT_EQ(fader->GetAlpha(), 0.0f);
    EXPECT_GT(clearing, 0.0f);
    // Half a second after darkening began the alpha is at its maximum.
    for (int i = 0; i < 25; ++i)
    {
        Frame();
        // No state is on the stack in this test, so the fader is also updated by hand after each
        // frame.
        fader->Update();
    }
    EXPECT_FLOAT_EQ(fader->GetAlpha(), 0.4f);
    fader->SetDark(false);
    fader->Fade(false);
    EXPECT_EQ(fader->GetPhase(), ZFader::kClear);
    EXPECT_FALSE(fader->IsActive());
}

// ---------------------------------------------------------------------------------------------
// Activation, cameras and resources

TEST_F(StackTest, StateActivationCameraAndResourceRelease)
{
    TestState* s = Make("ZInGame");
    // The state is set up without the stack, so its camera keeps the order of its layer: 3 * 20 =
    // 60.
    s->SetLayer(3);
    s->Init();
    ASSERT_NE(s->GetCamera(), nullptr);
    EXPECT_FLOAT_EQ(s->GetCamera()->GetPriority(), 60.0f);
    EXPECT_STREQ(s->GetRoot()->GetName(), "ZInGame");
    // The root carries its own address as the value for its subtree, so the value differs between
    // states that exist at the same time.
    EXPECT_EQ(s->GetRoot()->GetSubtreeValue(), reinterpret_cast<intptr_t>(s->GetRoot()));

    // A second activation with the same value only moves the focus.
    s->SetActive(true, nullptr);
    g_log.clear();
    s->SetActive(true, nullptr);
    s->SetActive(false, nullptr);
    s->SetActive(false, nullptr);
    // Gain and lose come with every call, even a repeated one, while leave comes only when the
    // state really changes: the second deactivation logs "lose" alone.
    EXPECT_EQ(g_log, (Strings{"ZInGame:gain", "ZInGame:lose", "ZInGame:leave", "ZInGame:lose"}));

    // Resources held only while stacked go on removal only when memory is short or developing.
    ZResourceManager::GetInstance();
    TestState* r = Make("ZShop");
    r->SetFlags(kStateResourcesWhileStacked);
    r->makeResource = true;
    ZGame::GotoState(r);
    // The resource pointer is null until the state is built, so it is tested before IsLoaded is
    // called.
    for (int i = 0; i < 500 && !(r->resource && r->resource->IsLoaded()); ++i)
    {
        plat::Sleep(1);
        Frame();
    }
    ASSERT_TRUE(r->resource->IsLoaded());
    // The answer depends on the machine the test runs on, so it is asked for here and the
    // expectation below follows it.
    const bool shortOfMemory = ZGameState::ShouldReleaseOnRemoval();
    // The removal is marked and finished by hand, which tests the release of resources apart from
    // a pop.
    r->SetFlags(kStateRemoving);
    r->FinishRemoval();
    EXPECT_EQ(r->resource->IsLoaded(), !shortOfMemory);
    // With the developer setting on, resources are released whatever the memory, so the last check
    // needs no condition.
    ScopedSetting developer(g_developer, true);
    // The first removal may have unloaded the resource, so it is acquired again. If it was kept,
    // the loop below ends at once.
    r->AcquireResources();
    for (int i = 0; i < 500 && !r->resource->IsLoaded(); ++i)
    {
        plat::Sleep(1);
        Frame();
    }
    r->FinishRemoval();
    EXPECT_FALSE(r->resource->IsLoaded());
}
} // namespace
