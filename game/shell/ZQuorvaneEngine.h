#pragma once
// Quorvane's own engine: fixes the logical screen at 800 x 600, owns the game object and starts
// and stops the game's services (the usage-statistics log and the game itself).
#include "engine/app/ZEngineMain.h"
#include "engine/app/ZGameEngine.h"

class ZQuorvane;

class ZQuorvaneEngine : public ZGameEngine
{
public:
    ZQuorvaneEngine();
    // Stops the resource loader, deletes the game object and the statistics log, then the engine.
    ~ZQuorvaneEngine() override;

    // The game's own files can show the player their damaged-files notice: when the resource
    // archive cannot be read, or the notice's own files are missing, the system's message box says
    // the files are damaged before any window opens, and start-up stops.
    int PreInitCheck() override;
    int CreateGame() override;
    int StartServices() override;
    // The close's game steps (ZEngine::Close): the quit save first, then the waits.
    void SaveOnClose() override;
    void AskServicesToStop() override;
    int StopServices() override;

    ZQuorvane* GetQuorvane() const { return m_quorvane; }

private:
    ZQuorvane* m_quorvane = nullptr;
};

using ZQuorvaneEngineFactory = ZEngineFactoryTempl<ZQuorvaneEngine>;
// The factory's names (defined in ZQuorvaneEngine.cpp), declared for every source that makes the engine.
template <> const char* ZEngineFactoryTempl<ZQuorvaneEngine>::displayName;
template <> const char* ZEngineFactoryTempl<ZQuorvaneEngine>::keyName;
