// What the engine answers for the floors below it (the user-data folder, the fatal-error call,
// the render host): its own answers while it lives, the do-nothing defaults before and after, so
// nothing below ever calls an engine that is gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/app/ZEngine.h"
#include "engine/core/ZFatalError.h"
#include "engine/fs/ZUserDataFolder.h"
#include "engine/render/resources/IRender.h"

namespace
{
class HostEngine : public ZEngine
{
public:
    int CreateRenderer(int, int, bool) override { return 1; }
    int CreateInput() override { return 1; }
    int CreateAudio() override { return 1; }
    bool CheckSingleInstance() override { return true; }
    bool CheckVersion() override { return true; }
    int GetUserDataFolder(std::string& out, const char* subfolder, const char* file) override
    {
        out = std::string("/user/") + (subfolder ? subfolder : "") + (file ? file : "");
        return 0;
    }
    void ClipCursor(bool on) override { clipped = on; }
    bool clipped = false;
};

void ExpectDefaults()
{
    std::string out = "unchanged";
    EXPECT_EQ(GetUserDataFolder(out, nullptr, "main.cfg"), 1);
    EXPECT_EQ(out, "unchanged");
    IRenderHost* host = GetRenderHost();
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(host->IsLoading());
    EXPECT_FALSE(host->IsLowMemory());
    EXPECT_FALSE(host->IsBeingDestroyed());
    host->ClipCursor(true);
    host->SetDisplayResetting(true);
    // Without a handler the call returns and the caller goes on.
    ZFatalError("nobody hears this");
}

TEST(EngineServices, TheEngineAnswersOnlyWhileItLives)
{
    ExpectDefaults();
    {
        HostEngine engine;
        std::string out;
        EXPECT_EQ(GetUserDataFolder(out, "profiles/", "a.dat"), 0);
        EXPECT_EQ(out, "/user/profiles/a.dat");

        IRenderHost* host = GetRenderHost();
        engine.SetFlags(kEngineStateLoading);
        EXPECT_TRUE(host->IsLoading());
        engine.ClearFlags(kEngineStateLoading);
        engine.SetFlags(kEngineServicesStarting);
        EXPECT_TRUE(host->IsLoading());
        engine.ClearFlags(kEngineServicesStarting);
        EXPECT_FALSE(host->IsLoading());
        engine.SetFlags(kEngineDestroying);
        EXPECT_TRUE(host->IsBeingDestroyed());
        engine.ClearFlags(kEngineDestroying);

        host->ClipCursor(true);
        EXPECT_TRUE(engine.clipped);
        host->SetDisplayResetting(true);
        EXPECT_TRUE(engine.TestFlags(kEngineDisplayReset));
        host->SetDisplayResetting(false);
        EXPECT_FALSE(engine.TestFlags(kEngineDisplayReset));
    }
    ExpectDefaults();
}

// An engine whose close's steps say themselves on the standard error stream, in the order they run.
// `during` is called inside the step it names, as an end met there would be.
class ClosingEngine : public HostEngine
{
public:
    enum EStep
    {
        kNone,
        kInTheSave,
        kInTheAsk,
    };
    EStep step = kNone;
    void (*during)() = nullptr;

    void SaveOnClose() override
    {
        std::fprintf(stderr, "quit save\n");
        if (step == kInTheSave && during)
            during();
    }
    void AskServicesToStop() override
    {
        std::fprintf(stderr, "helpers asked\n");
        if (step == kInTheAsk && during)
            during();
    }
    int StopServices() override
    {
        std::fprintf(stderr, "helpers stopped\n");
        return 0;
    }
};

struct SEndCase
{
    const char* name;
    // Where the end comes: in the game (kNone), or inside the close's step named.
    ClosingEngine::EStep step;
    void (*end)();
    int code;
    // The whole of what the program says, in order.
    const char* said;
};

void OutOfVideoMemory()
{
    ZFatalError("out of video memory");
}
void DisplayLost()
{
    ZEngine::EndNow(kExitDisplayLost, "The display has gone");
}

// Every end keeps the quit save, each of the close's steps made once and in its order, whichever
// end comes first and wherever the second meets it; nothing after the end runs.
const SEndCase kEndCases[] = {
    // Out of video memory in the game: saved, helpers asked and stopped, then the exit.
    {"FatalError", ClosingEngine::kNone, OutOfVideoMemory, kExitFailure,
     "Fatal error: out of video memory; the game saves and closes\nquit save\nhelpers asked\nhelpers "
     "stopped\n"},
    // A fatal error inside the quit save itself (memory short as it writes): the save is not begun
    // again inside itself, and the helpers are still asked and stopped.
    {"FatalErrorInTheSave", ClosingEngine::kInTheSave, OutOfVideoMemory, kExitFailure,
     "quit save\nFatal error: out of video memory; the game saves and closes\nhelpers asked\nhelpers "
     "stopped\n"},
    // The display lost in the game: its line, then the close's steps.
    {"DisplayLost", ClosingEngine::kNone, DisplayLost, kExitDisplayLost,
     "The display has gone\nquit save\nhelpers asked\nhelpers stopped\n"},
    // The display lost while the close (after a termination signal) asks the helpers: the save is
    // not made twice, the close finishes, and the process ends there.
    {"DisplayLostInTheClose", ClosingEngine::kInTheAsk, DisplayLost, kExitDisplayLost,
     "quit save\nhelpers asked\nThe display has gone\nhelpers stopped\n"},
};

TEST(EngineServicesDeathTest, EveryEndTheGameDidNotChooseKeepsTheQuitSave)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const SEndCase& c : kEndCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                ClosingEngine engine;
                engine.step = c.step;
                engine.during = c.end;
                if (c.step == ClosingEngine::kNone)
                    c.end();
                else
                    engine.Close();
                std::fprintf(stderr, "the program went on\n");
            },
            ::testing::ExitedWithCode(c.code), std::string("^") + c.said + "$");
    }
}
} // namespace
