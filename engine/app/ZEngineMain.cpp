// The process's course for any game on the engine: start-up steps, frame loop and shutdown.
#include "engine/app/ZEngineMain.h"

#include <cstdio>

#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZEngineWintel.h"
#include "engine/core/ZPropertyManager.h"
#include "engine/platform/ZPlatformSystem.h"
#include "engine/platform/ZTerminationWatch.h"
#include "engine/resource/ZPropertyFile.h"
#include "engine/resource/ZResourceManager.h"

namespace
{
// Never saved, never shown to players: after a termination signal the game must be gone this long
// after its main loop ends. A test lengthens it for a build whose teardown is slow by design (the
// sanitizers'), so that a run that ends by itself always went through its whole teardown.
ZPropertyFloat g_engineShutdownClock("engine.shutdownclock", "Shutdown clock",
                                     "Seconds the shutdown after a termination signal may take; tests only",
                                     ZProperty::kCommandLineOnly, ZProperty::kNoGroup, 2.0f, 3600.0f, 0.1f);

// What the game asked the process to end with; RunEngine starts it at 0.
int g_requestedExitCode = 0;

// Steps whose failure is a real start-up failure (not a requested stop) say so on stderr.
int Failed(const char* step)
{
    std::fprintf(stderr, "Error: start-up failed at %s\n", step);
    return 1;
}
} // namespace

void RequestExitCode(int code)
{
    g_requestedExitCode = code;
}

int RunEngine(int argc, const char* const* argv, const ZEngineFactory& factory)
{
    g_requestedExitCode = 0;
    // Before any thread starts (the termination watch's, the loader's, the drivers').
    plat::UseOneHeapArena();
    // A termination signal ends the game as a closed window does: saved, then shut down; a main
    // loop too busy to take it is ended after a short grace.
    plat::InstallTerminationWatch();
    ZCommandLine words;
    words.SetWords(argc, argv);

    factory.createEngine(words);
    ZEngine* engine = g_engine;
    if (!engine)
    {
        // No main loop runs: the termination watch is told so, and a game asked to end while its
        // start waited (for a copy of it that is closing) ends as asked.
        plat::NoteMainLoopEnded();
        plat::NoteShutdownFinished();
        return plat::TerminationRequested() ? 0 : -1;
    }

    int exitCode = 0;
    ZPropertyManager::GetInstance()->ApplyCommandLine(engine->commandLine.Words(),
                                                      engine->commandLine.Count());
    plat::SetShutdownSeconds(double(g_engineShutdownClock.GetValue()));
    auto* wintel = dynamic_cast<ZEngineWintel*>(engine);
    do
    {
        engine->EarlyInit();
        if (wintel && wintel->ParseCommandLine(engine->commandLine) != 0)
            break; // "-export": a requested stop
        engine->MountGamePaths();
        engine->LoadSystemConfig();
        engine->LoadMainConfig();
        engine->MountResources();
        if (g_gameCheckVersion.GetValue() && !engine->CheckVersion())
            break;
        engine->RegisterModules();
        if (engine->PreInitCheck() != 0)
        {
            exitCode = Failed("the pre-initialisation check");
            break;
        }
        if (engine->Init(engine->commandLine) != 0)
        {
            exitCode = Failed("engine initialisation (renderer, window or input)");
            break;
        }
        engine->PostInit();
        if (engine->CreateGame() != 0)
        {
            exitCode = Failed("creating the game");
            break;
        }
        if (ZConfigFile* config = engine->GetMainConfig())
            config->TellIfUnkept();
        engine->Run();
    } while (false);
    // A start that ended before its main loop has none to end: the watch is told all the same, so
    // that a termination signal is answered by the shutdown's clock, not by a loop that never ran.
    plat::NoteMainLoopEnded();

    if (ZResourceManager* resources = ZResourceManager::PeekInstance())
        resources->RequestStop();
    engine->SetFlags(kEngineShuttingDown);
    factory.destroyEngine();
    // The game is saved and torn down; the sanitizers' leak scan at exit is no part of its time.
    plat::NoteShutdownFinished();
    return exitCode != 0 ? exitCode : g_requestedExitCode;
}
