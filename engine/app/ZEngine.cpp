// The engine: its subsystems set up in order, the main loop and what each frame does, the
// configuration files, and what it tells of the machine.
// Sections:
//   Set-up
//   The main loop and its frames
//   Configuration and loading
//   Failures and the machine
#include "engine/app/ZEngine.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/app/ZEngineServices.h"
#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZGame.h"
#include "engine/app/ZInput.h"
#include "engine/audio/IAudio.h"
#include "engine/audio/ZAudioBase.h"
#include "engine/core/ZAllocBase.h"
#include "engine/core/ZEventManager.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZModule.h"
#include "engine/core/ZNameId.h"
#include "engine/core/ZPropertyManager.h"
#include "engine/core/ZRandom.h"
#include "engine/core/ZSerializer.h"
#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/import/ZVertexBinImport.h"
#include "engine/platform/ZCriticalSection.h"
#include "engine/platform/ZPlatformMessage.h"
#include "engine/platform/ZPlatformSystem.h"
#include "engine/platform/ZPlatformTime.h"
#include "engine/platform/ZSandbox.h"
#include "engine/platform/ZSingleInstanceLock.h"
#include "engine/platform/ZTerminationWatch.h"
#include "engine/render/ZView.h"
#include "engine/render/resources/IRender.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZShaderLibrary.h"
#include "engine/resource/ZPropertyFile.h"
#include "engine/resource/ZResourceManager.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZCamera.h"
#include "engine/scene/ZParticleEmitterSystem.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/scene/ZSpriteParticle.h"

ZEngine* g_engine = nullptr;

namespace
{
float g_lowestFreeMemoryMB = 1e38f;

// Never saved, never shown to players: the test runner's own test stops the main loop with it, to
// show that a game whose main thread alone is stuck (its other threads still reading and writing)
// is ended as hung.
ZPropertyFloat g_engineStallAfter("engine.stallafter", "Stall after",
                                  "Seconds of the frame clock after which the main loop stops for good; "
                                  "0 never; tests only",
                                  ZProperty::kCommandLineOnly, ZProperty::kNoGroup, 0.0f, 86400.0f, 0.0f);

// Never saved, never shown to players: under the fixed step, a recorded session's game draws one
// frame in this many and runs the others without drawing. What a frame costs a test game is nearly
// all the software GL driver's drawing; what the game does each frame and the frames it counts stay
// those of drawing every frame, and a picture taken from the screen shows the scene as it stands.
ZPropertyInt g_engineDrawEvery("engine.drawevery", "Draw every",
                               "Under the fixed step, frames drawn: one in this many; tests only",
                               ZProperty::kCommandLineOnly, ZProperty::kNoGroup, 1, 64, 1);
uint64_t g_framesRun = 0;

// The close's steps begun in this process, whichever way the program ends (its main loop's end, or
// an end it did not choose met anywhere, even inside the close): each is begun at most once. Plain
// atomics, which no static destructor touches.
enum ECloseStep : uint32_t
{
    kCloseSaveBegun = 1,
    kCloseAskBegun = 2,
    kCloseStopBegun = 4,
    kCloseDone = 8,
};
std::atomic<uint32_t> g_closeSteps{0};

bool BeginCloseStep(uint32_t step)
{
    return (g_closeSteps.fetch_or(step) & step) == 0;
}

// The end under way (EndNow): its code, the thread that runs it, and whether it waits for the
// engine's thread to take it.
std::atomic<bool> g_ending{false};
std::atomic<int> g_endCode{0};
std::atomic<std::thread::id> g_endingThread{};
std::atomic<bool> g_endHandedOver{false};
// The thread the engine lives on: its main loop, its frames and its close.
std::atomic<std::thread::id> g_engineThread{};

// A thread that must not go on while another ends the program: the end finishes without it.
[[noreturn]] void WaitForTheEnd()
{
    for (;;)
        plat::Sleep(1000);
}

[[noreturn]] void StallForGood()
{
    std::fprintf(stderr, "Engine: the main loop stops here (engine.stallafter)\n");
    std::fflush(stderr);
    for (;;)
        plat::Sleep(1000);
}
} // namespace

ZEngine::ZEngine()
{
    g_engine = this;
    g_engineThread.store(std::this_thread::get_id());
    // A new engine's close is its own (tests make one engine after another in a process).
    g_closeSteps.store(0);
    InstallEngineServices();
}

ZEngine::~ZEngine()
{
    m_flags |= kEngineShuttingDown | kEngineDestroying;
    g_nodeListenersMuted = true;
    g_engineRenderWindow.RemoveListener(this);
    g_renderWidescreen.RemoveListener(this);
    g_renderQuality.RemoveListener(this);
    delete m_mainCamera;
    m_mainCamera = nullptr;
    if (ZResourceManager* resources = ZResourceManager::PeekInstance())
        resources->RequestStop();
    // From here released nodes are left to the scene tree's own destruction.
    ZSceneTree::SetShutdownBegun(true);
    if (m_render)
        m_render->PrepareRelease();
    // What uses a resource goes before the resource: the scene's nodes (the dive's board with its
    // sounds, every sprite with its material) stop their sounds and give their references back
    // while every resource, the audio and the renderer are still there; ReleaseAll then frees
    // what nobody holds any more.
    ZSceneTree::DestroyInstance();

    delete g_frameTimer;
    g_frameTimer = nullptr;
    ZSettingsManager::DestroyInstance();
    ZEventManager::DestroyInstance();
    ZPropertyManager::DestroyInstance();
    if (ZResourceManager* resources = ZResourceManager::PeekInstance())
        resources->ReleaseAll();

    delete m_render;
    m_render = nullptr;
    delete m_audio;
    m_audio = nullptr;
    delete m_input;
    m_input = nullptr;
    delete m_mainConfig;
    m_mainConfig = nullptr;
    // The primitives are gone with the resource manager's groups; nothing reads the blocks now.
    ZVertexBinImport::ReleaseMeshCache();
    delete ZFileSystem::GetInstance();
    delete ZShaderLibrary::GetInstance();
    ZResourceManager::DestroyInstance();
    ZStringTable::DestroyInstance();

    for (ZModuleBase* module : m_modules)
        delete module;
    m_modules.clear();
    if (g_engine == this)
    {
        g_engine = nullptr;
        RemoveEngineServices();
    }
}

// ---------------------------------------------------------------------------------------------
// Set-up

void ZEngine::CreateCoreObjects()
{
    ZPropertyManager::GetInstance();
    ZSerializerBase::GetRegistry();
    // A new engine's scene starts live again after an earlier engine's shutdown.
    g_nodeListenersMuted = false;
    ZSceneTree::SetShutdownBegun(false);
    ZSceneTree::GetInstance();
    ZResourceManager::GetInstance();
    ZMaterial::InitPool();
    if (!ZShaderLibrary::GetInstance())
        new ZShaderLibrary();
    if (!g_frameTimer)
    {
        g_frameTimer = new ZFrameTimer();
        g_frameTimer->Reset();
    }
    if (!ZFileSystem::GetInstance())
    {
        auto* fileSystem = new ZFileSystem();
        fileSystem->MountDefaults(g_engineHome.GetValue().c_str());
    }
    ZSettingsManager::GetInstance();
    ZEventManager::GetInstance();
    if (!m_mainConfig)
        m_mainConfig = new ZConfigFile();
    m_lastStatsSample = g_frameTimer->now;
    ZSpriteParticle::InitPool();
    g_engineStartingUp = true;
    // Every run draws the same sequence until a caller reseeds (the level loader does).
    static const uint32_t kSeedKey[4] = {0x123, 0x234, 0x345, 0x456};
    RandomSeedByArray(kSeedKey);
}

void ZEngine::InitSession(const ZCommandLine& words)
{
    int32_t mode = ZInputRecorder::kOff;
    for (int i = 0; i < words.Count() && mode == ZInputRecorder::kOff; ++i)
    {
        if (!words.Word(i))
            continue;
        if (std::strcmp(words.Word(i), "record") == 0)
            mode = ZInputRecorder::kRecord;
        else if (std::strcmp(words.Word(i), "play") == 0)
            mode = ZInputRecorder::kPlay;
    }
    ZInputRecorder* recorder = ZInputRecorder::CreateInstance();
    recorder->SetMode(mode);
    if (mode == ZInputRecorder::kOff)
    {
        // A plain start touches no session file and makes no session folder.
        recorder->Close();
        return;
    }
    std::string path;
    if (GetUserDataFolder(path, "sessions/", "session.dat") != 0)
    {
        std::fprintf(stderr, "Input %s: no user-data folder for the session file\n",
                     mode == ZInputRecorder::kRecord ? "recording" : "playback");
        recorder->SetMode(ZInputRecorder::kOff);
        recorder->Close();
        return;
    }
    recorder->Open(path.c_str());
}

int ZEngine::Init(const ZCommandLine& words)
{
    // Setting words of the command line win over both configuration files.
    ZPropertyManager::GetInstance()->ApplyCommandLine(words.Words(), words.Count());
    ReadModuleSettings();
    if (g_engineRandomSeed.GetValue() >= 0)
    {
        RandomSeed(uint32_t(g_engineRandomSeed.GetValue()));
        std::srand(unsigned(g_engineRandomSeed.GetValue()));
    }
    LoadShaderDefs();
    m_windowSeen = g_engineRenderWindow.GetValue();
    m_widescreenSeen = g_renderWidescreen.GetValue();

    const int result = CreateSubsystems();
    if (result != 0)
        return result;

    // Without non-power-of-two textures the decoders round texture sizes up.
    if (m_render)
        ZResourceManager::GetInstance()->SetDecoderOption(!m_render->TestStateB(kRenderNonPowerOfTwo));
    m_flags |= kEngineInitialized;
    if (g_inputMouseSpeed.GetValue() > 0.0f && m_input)
        m_input->SetMouseSpeed(g_inputMouseSpeed.GetValue());
    if (g_engineRenderHardwareMouse.GetValue() && m_render && m_render->TestStateB(kRenderHardwareCursor))
        m_flags |= kEngineHardwareCursor;
    if (m_render)
        m_render->UseHardwareCursor((m_flags & kEngineHardwareCursor) != 0);
    g_engineRenderWindow.AddListener(this);
    g_renderWidescreen.AddListener(this);
    g_frameTimer->Resync();
    return 0;
}

void ZEngine::ReadModuleSettings()
{
    if (m_sceneFile.empty() && !g_engineScene.GetValue().empty())
        m_sceneFile = g_engineScene.GetValue();
    m_renderModule = g_engineRenderSystem.GetValue();
    m_audioModule = g_engineAudioSystem.GetValue();
    m_inputModule = g_engineInputSystem.GetValue();
    if (g_engineRenderWindow.GetValue())
        m_flags |= kEngineWindowedStart;
    if (g_debugEnable.GetValue())
        m_flags |= kEngineDebug;
}

int ZEngine::LoadShaderDefs()
{
    // The back end reads the definitions once its device exists; the engine only names the file.
    if (ZShaderLibrary* library = ZShaderLibrary::GetInstance())
        library->SetDefinitionsPath(GetShaderDefsPath());
    return 0;
}

int ZEngine::CreateSubsystems()
{
    if ((m_flags & kEngineWindowedStart) &&
        CheckResolution(g_renderWidth.GetValue(), g_renderHeight.GetValue()))
    {
        m_flags &= ~kEngineWindowedStart;
        g_engineRenderWindow.SetFromText("false", false, false);
    }
    if (CreateRenderer(g_renderWidth.GetValue(), g_renderHeight.GetValue(),
                       (m_flags & kEngineWindowedStart) != 0) != 0)
        return 1;
    if (CreateInput() != 0)
        return 1;
    if (m_input)
    {
        const int result = m_input->Init();
        if (result != 0)
            return result;
    }
    if (CreateAudio() != 0)
    {
        // Sound is not worth failing start-up for: the game runs silent.
        if (ZModuleBase* silent = FindModule("ZAudioNullSound"))
            m_audio = static_cast<IAudio*>(silent->Create());
    }
    return CreatePhysics();
}

int ZEngine::PostInit()
{
    // The main view covers the screen; the renderer owns it. Without a renderer there is no view
    // and the camera is only a scene node.
    ZView* view = ZView::Create(V4{0.0f, 0.0f, 1.0f, 1.0f}, 100.0f);
    m_mainCamera = ZCamera::Create("maincamera", nullptr, true, false);
    ZSceneTree::GetInstance()->AddChild(m_mainCamera);
    m_mainCamera->SetPositionXYZ(0.0f, 100.0f, -500.0f);
    m_mainCamera->SetPriority(100.0f);
    if (view)
        view->AddCamera(m_mainCamera);
    return 0;
}

int ZEngine::StartScenePhases()
{
    if (m_game)
        m_game->OnEngineStart();
    ZSceneTree* tree = ZSceneTree::GetInstance();
    m_flags |= kEngineScenePhase1;
    tree->EnterPhase1();
    m_flags = (m_flags & ~kEngineScenePhase1) | kEngineScenePhase2;
    tree->EnterPhase2();
    m_flags = (m_flags & ~kEngineScenePhase2) | kEngineScenePhase3;
    tree->EnterPhase3();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The main loop and its frames

int ZEngine::Run()
{
    StartScenePhases();
    m_flags = (m_flags & ~kEngineScenePhase3) | kEngineRunning;
    g_engineStartingUp = false;

    const uint32_t t0 = plat::GetTickCount();
    m_flags |= kEngineServicesStarting;
    StartServices();
    m_flags &= ~kEngineServicesStarting;
    if (m_render)
        m_render->CommitDefaultAtlasPages();
    const uint32_t t1 = plat::GetTickCount();
    if (m_render)
        m_render->OnServicesStarted();
    m_startupSeconds = float(t1) / 1000.0f - float(t0) / 1000.0f;

    PumpMessages();
    Close();
    if (m_render)
        m_render->OnServicesStarted();
    return 0;
}

void ZEngine::Close()
{
    // A start from now on waits for this game instead of calling it running, and after a
    // termination signal the shutdown's clock runs from here.
    ZSingleInstanceLock::MarkClosing();
    plat::NoteMainLoopEnded();
    // 1. The quit save, before any helper is stopped or waited for: whatever one of them waits on,
    // the player's play is kept. Its writes stand the shutdown's clock still (plat::ZSaveHold).
    // 2. Every helper asked to stop at once, so that no wait below waits for one not yet asked.
    // 3. The waits, within the shutdown's clock: each helper looks at its stop between steps.
    RunCloseSteps();
    // An end another thread handed to this one (EndNow): this close was its close, and the
    // process ends with its code.
    if (g_endHandedOver.load())
    {
        plat::NoteShutdownFinished();
        ExitNow(g_endCode.load());
    }
}

void ZEngine::RunCloseSteps()
{
    // A step already begun is not begun again: an end met inside the close (its display lost in
    // a step) finishes the steps after it, never one twice or one inside itself.
    if (BeginCloseStep(kCloseSaveBegun))
        SaveOnClose();
    if (BeginCloseStep(kCloseAskBegun))
        AskServicesToStop();
    if (BeginCloseStep(kCloseStopBegun))
        StopServices();
    g_closeSteps.fetch_or(kCloseDone);
}

void ZEngine::CloseForEnd(int code)
{
    const std::thread::id self = std::this_thread::get_id();
    const bool onEngineThread = self == g_engineThread.load();
    if (!g_ending.exchange(true))
    {
        g_endCode.store(code);
        g_endingThread.store(self);
    }
    else if (g_endingThread.load() != self && !(onEngineThread && g_endHandedOver.load()))
        WaitForTheEnd(); // a second end on another thread: the first ends the program
    // A start from now on waits for this game instead of calling it running; the shutdown's clock
    // runs from here, as after a signal: the waits below end within it.
    ZSingleInstanceLock::MarkClosing();
    plat::NoteMainLoopEnded();
    plat::StartShutdownClockNow();
    ZEngine* engine = g_engine;
    if (engine && !onEngineThread && (g_closeSteps.load() & kCloseDone) == 0)
    {
        // The engine's thread makes the save beside nothing of the game's own: its main loop is
        // asked to end and closes (Close ends the process with this end's code).
        g_endHandedOver.store(true);
        plat::PostQuitMessage(0);
        if ((g_closeSteps.load() & kCloseDone) == 0)
            WaitForTheEnd();
    }
    if (engine && onEngineThread)
        engine->RunCloseSteps();
    // The end's own time from here (a box the player reads) is no part of the shutdown's.
    plat::NoteShutdownFinished();
}

void ZEngine::EndNow(int code, const char* line)
{
    if (line)
    {
        std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }
    CloseForEnd(code);
    ExitNow(code);
}

void ZEngine::ExitNow(int code)
{
    // The first end's code: an end met inside another (its box shown on a display that has gone)
    // ends as the first would have.
    const int chosen = g_ending.load() ? g_endCode.load() : code;
    std::fflush(nullptr);
    // Not exit: the static destructors would run under whatever thread has not stopped (a helper
    // given up on by the shutdown's clock), and the window system's library is unusable now.
    _exit(chosen);
}

void ZEngine::AskServicesToStop()
{
    // Each thread's own stop comes before the decoders': a job it starts after looking at its stop
    // sees the decoders' stop too, and one it started before is ended by it.
    if (auto* audio = dynamic_cast<ZAudioBase*>(m_audio))
        audio->AskMusicToStop();
    if (ZResourceManager* resources = ZResourceManager::PeekInstance())
        resources->RequestStop();
    // The resource manager's stop asks the decoders too; a game without one has its music's.
    sandbox::StopRunningJob();
}

int ZEngine::StopServices()
{
    // The music's threads end within a step once asked: their reads and decodes look at the stop.
    if (auto* audio = dynamic_cast<ZAudioBase*>(m_audio))
        audio->CloseMusic();
    if (ZResourceManager* resources = ZResourceManager::PeekInstance())
        resources->StopLoader();
    return 0;
}

void ZEngine::IdleUnderFpsLimit()
{
    if (m_render)
        m_render->UploadOneQueued();
    if (m_audio)
        m_audio->IdleStep();
}

bool ZEngine::Frame()
{
    g_frameTimer->Tick();
    const bool fixedStep = g_engineFixedStep.GetValue() > 0.0f;
    if (g_engineEnableFpsLimit.GetValue() && !fixedStep)
    {
        m_fpsAccumulator += g_frameTimer->tickDelta;
        const float period = 1.0f / g_engineFpsLimit.GetValue();
        if (double(period) > m_fpsAccumulator)
        {
            IdleUnderFpsLimit();
            return false;
        }
        m_fpsAccumulator = double(std::fmod(float(m_fpsAccumulator) - period, period));
    }
    UpdateFrameDelta();
    if (m_input)
        m_input->Update();
    UpdateScene();
    NotifyFrameListeners();
    UpdateGame();
    if (m_audio)
        m_audio->Update();
    if (m_render)
    {
        const uint64_t every = fixedStep ? uint64_t(std::max(1, g_engineDrawEvery.GetValue())) : 1;
        if (g_framesRun % every == 0)
            m_render->RenderFrame();
        else
            m_render->SkipFrame();
    }
    ++g_framesRun;
    if (m_input)
        m_input->EndFrame();
    if (ZResourceManager* resources = ZResourceManager::PeekInstance())
    {
        resources->ProcessFinished();
        resources->UnloadParked();
    }
    if (fixedStep)
        SettleLoads();
    if (const int delay = g_engineFrameDelay.GetValue(); delay > 0)
        plat::Sleep(uint32_t(delay));
    if (const float stall = g_engineStallAfter.GetValue(); stall > 0.0f && g_frameTimer->now >= double(stall))
        StallForGood();
    return true;
}

void ZEngine::SettleLoads()
{
    // Whatever this frame queued is done before the next one begins, so a screen that waits for
    // loading waits the same number of frames on every run, whatever the machine's speed.
    ZResourceManager* resources = ZResourceManager::PeekInstance();
    for (int pass = 0; pass < 64 && IsLoading(); ++pass)
    {
        if (resources)
        {
            resources->WaitForPendingLoads();
            resources->ProcessFinished();
        }
        if (m_render)
            m_render->FlushUploadQueue();
        for (int step = 0; step < 4096 && m_audio && m_audio->HasPendingWork(); ++step)
            m_audio->IdleStep();
    }
    if (resources)
        resources->SettleProgress();
}

void ZEngine::NotifyFrameListeners()
{
    ZEventProducer<ZFrameListener>::Deliver([](ZFrameListener* l) { l->OnFrame(); });
}

void ZEngine::UpdateScene()
{
    if (ZSceneTree* tree = ZSceneTree::PeekInstance())
        tree->Update();
}

void ZEngine::UpdateGame()
{
    if (m_game)
        m_game->Update(g_frameTimer ? g_frameTimer->frameDelta : 0.0);
}

void ZEngine::Monitor()
{
    if (g_allocatorMonitor.GetValue())
    {
        const uint64_t count = uint64_t(GetAllocHook()->AllocationCount());
        if (count > m_lastAllocationCount)
            m_lastAllocationCount = count;
    }
    if (g_mutexMonitor.GetValue())
    {
        const uint64_t count = plat::LockCount();
        if (count > m_lastLockCount)
            m_lastLockCount = count;
    }
    if (g_frameTimer && g_frameTimer->now - m_lastStatsSample > double(g_statsInterval.GetValue()))
        m_lastStatsSample = g_frameTimer->now;
}

// ---------------------------------------------------------------------------------------------
// Configuration and loading

int ZEngine::MountResources()
{
    ZStringTable* table = ZStringTable::GetInstance();
    ZFileSystem* fileSystem = ZFileSystem::GetInstance();
    const std::string& name = g_engineStrings.GetValue();
    IFile* file = fileSystem && !name.empty() ? fileSystem->Open(name.c_str(), FILE_READ) : nullptr;
    if (!file)
        return 0;
    // Without its texts the game still runs and shows the keys; a broken file is worth a line for
    // whoever ships it.
    if (file->Open() == 0 && table->LoadXml(file) != 0)
        std::fprintf(stderr, "Error: %s: %s\n", name.c_str(), table->GetLastError().c_str());
    delete file;
    return 0;
}

int ZEngine::LoadSystemConfig()
{
    // The game's shipped defaults; a game without the file runs on the settings' own defaults.
    ZPropertyFile systemConfig;
    systemConfig.SetPath("game:system.cfg");
    systemConfig.Load(nullptr, true);
    return 0;
}

int ZEngine::LoadMainConfig()
{
    // Read after "game:system.cfg", so the user's own choices win.
    if (!m_mainConfig)
        m_mainConfig = new ZConfigFile();
    m_mainConfig->Load(nullptr, true);
    // The quality read from the configuration files counts from the start, not only once the
    // settings menu changes it; later changes follow through the listener.
    ApplyRenderQuality();
    g_renderQuality.RemoveListener(this);
    g_renderQuality.AddListener(this);
    return 0;
}

bool ZEngine::IsLoading() const
{
    if (ZResourceManager* resources = ZResourceManager::PeekInstance();
        resources && resources->HasQueuedLoads())
        return true;
    if (m_render && m_render->HasQueuedUploads())
        return true;
    if (m_audio && m_audio->HasPendingWork())
        return true;
    return false;
}

bool ZEngine::IsLoadingForScreens() const
{
    if (g_engineFixedStep.GetValue() > 0.0f)
        return IsLoading();
    if (ZResourceManager* resources = ZResourceManager::PeekInstance();
        resources && resources->HasScreenLoads())
        return true;
    return m_render && m_render->HasQueuedUploads();
}

ZModuleBase* ZEngine::FindModule(const char* className) const
{
    const uint32_t id = ZNameId(className).Value();
    for (ZModuleBase* module : m_modules)
        if (module->GetId() == id)
            return module;
    return nullptr;
}

void ZEngine::ApplyRenderQuality()
{
    g_particlesFactor.SetValue(g_renderQuality.GetValue() * 0.75f + 0.25f);
}

void ZEngine::OnPropertyChanged(ZProperty* property)
{
    if (property == &g_renderQuality)
    {
        ApplyRenderQuality();
        return;
    }
    if (!g_renderWindowHotswitch.GetValue())
        return;
    if (property == &g_engineRenderWindow)
    {
        if (g_engineRenderWindow.GetValue() == m_windowSeen)
            return;
        m_windowSeen = g_engineRenderWindow.GetValue();
    }
    else if (property == &g_renderWidescreen)
    {
        if (g_renderDesktopResolution.GetValue() || g_renderWidescreen.GetValue() == m_widescreenSeen)
            return;
        m_widescreenSeen = g_renderWidescreen.GetValue();
    }
    else
        return;
    if (InitRenderer(g_renderWidth.GetValue(), g_renderHeight.GetValue(), m_windowSeen) == 1)
        EndNow(kExitFailure, "Display: the renderer could not be made again; the game saves and closes");
    if (m_render)
        m_render->ResetMatrices();
}

// ---------------------------------------------------------------------------------------------
// Failures and the machine

void ZEngine::FatalError(const char* text)
{
    std::fprintf(stderr, "Fatal error: %s; the game saves and closes\n", text ? text : "");
    EndNow(kExitFailure);
}

void ZEngine::OutOfMemory()
{
    FatalError("The game ran out of memory. Please try closing all applications and start the game again.");
    // An override that returned anyway must not let the caller go on without its memory.
    EndNow(kExitFatalError);
}

std::string ZEngine::GetBuildStamp()
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%s %s", __DATE__, __TIME__);
    return buffer;
}

std::string ZEngine::GetCpuName()
{
    std::string name = plat::GetCpuBrand();
    return name.empty() ? "[No CPU Info]" : name;
}

float ZEngine::GetPhysicalMemoryMB()
{
    plat::MemoryStatus status;
    if (!plat::GetMemoryStatus(status))
        return -1.0f;
    return float(double(status.totalPhysical) * (1.0 / 1048576.0));
}

std::string ZEngine::GetPhysicalMemoryText()
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.2f MB", double(GetPhysicalMemoryMB()));
    return buffer;
}

float ZEngine::TrackLowestFreeMemory()
{
    plat::MemoryStatus status;
    if (!plat::GetMemoryStatus(status))
        return -1.0f;
    const float mb = float(double(status.availablePhysical) * (1.0 / 1048576.0));
    if (mb < g_lowestFreeMemoryMB)
        g_lowestFreeMemoryMB = mb;
    return mb;
}
