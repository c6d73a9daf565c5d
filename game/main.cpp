// Process entry: runs the engine's start-up steps, frame loop and shutdown for Quorvane.
#include "engine/platform/ZSandbox.h"
#include "game/shell/ZQuorvaneEngine.h"

int main(int argc, char** argv)
{
    // The picture decoders' server is forked before any thread or lock exists, so it is a small
    // copy of the program holding nothing of the game's.
    sandbox::StartServer();
    // argv[0] is the program, not a word of the command line.
    return RunEngine(argc - 1, argv + 1, ZQuorvaneEngineFactory::Get());
}
