/*
 * Runs one screen's life: building its content, holding its resources, and entering and leaving
 * with optional fades. SetActive, called by the game stack, leads to Enter or Leave, or to a mere
 * change of focus when the state is already as asked. Leave may start a fade-out, after which
 * Ended calls FinishLeaving; otherwise it follows at once. FinishLeaving also completes a removal
 * that the stack has marked with kStateRemoving. The flags carry this progress from one call to
 * the next.
 */
#include "engine/app/ZGameState.h"

#include <algorithm>
#include <cstdio>

#include "engine/app/ZEngine.h"
#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZGame.h"
#include "engine/app/ZScreenHost.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/render/resources/IRender.h"
#include "engine/resource/ZResource.h"
#include "engine/scene/ZCamera.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZSceneTree.h"

ZGameState::ZGameState()
{
    m_root = ZGroup::Create();
    m_root->SetFlags(kNodeOwnSubtreeValue);
    m_root->SetSubtreeValue(reinterpret_cast<intptr_t>(m_root));
    // Stays hidden until Enter activates it.
    m_root->SetActive(false);
    ZSceneTree::GetInstance()->AddChild(m_root);
}

ZGameState::~ZGameState()
{
    // The fades would otherwise tell a state that no longer exists.
    if (m_fadeIn)
        m_fadeIn->RemoveListener(this);
    if (m_fadeOut)
        m_fadeOut->RemoveListener(this);
}

void ZGameState::SetFadeControllers(ZTransientController* fadeIn, ZTransientController* fadeOut)
{
    if (m_fadeIn)
        m_fadeIn->RemoveListener(this);
    if (m_fadeOut)
        m_fadeOut->RemoveListener(this);
    m_fadeIn = fadeIn;
    m_fadeOut = fadeOut;
    for (ZTransientController* c : {fadeIn, fadeOut})
    {
        if (!c)
            continue;
        // Stopped before the listener is added, so a controller that is already running does not
        // pass for this state's fade.
        if (c->IsActive())
            c->SetActive(false);
        c->AddListener(this);
    }
}

void ZGameState::Init()
{
    SetFlags(kStateInitialized);
    if (m_root)
        m_root->SetFlags(kNodeOwnSubtreeValue);
    if (ZGame* game = ZGame::PeekInstance())
        game->RegisterState(this);
    if (m_root && !m_root->GetName())
        m_root->SetName(GetName());
    if (TestFlags(kStateOwnCamera))
        CreateCamera();
}

void ZGameState::CreateCamera()
{
    if (m_camera)
        return;
    ZCamera* camera = GetScreenHost()->CreateScreenCamera();
    if (!camera)
        return;
    m_camera = camera;
    if (!camera->IsActive())
        camera->SetActive(true);
    char name[64];
    // Cut to 63 characters plus the terminator; ZInGame gives camera_ZInGame.
    std::snprintf(name, sizeof(name), "camera_%s", GetName() ? GetName() : "");
    camera->SetName(name);
    if (m_root && m_root->GetParent())
        m_root->GetParent()->AddChild(camera);
    camera->SetRoot(m_root);
    camera->SetChanged(true, false);
    // Uses the same spacing of 20 as ZGame::UpdateLayers, which later replaces this value.
    // m_camera must be set by now, or the call does nothing.
    SetCameraOrder(float(m_layer) * 20.0f);
    GetScreenHost()->AddToScreenView(camera);
}

void ZGameState::SetCameraOrder(float order)
{
    if (!m_camera)
        return;
    m_camera->SetPriority(order);
    GetScreenHost()->OnCameraOrderChanged(m_camera);
}

int ZGameState::Load()
{
    if (TestFlags(kStateLoaded))
        return 0;
    ZResourceManager* manager = ZResourceManager::PeekInstance();
    // The 1 stands for no context pushed, so that PopContext is called just after a successful
    // push.
    const int pushed = manager ? manager->PushContext(ZNameId(GetName()).Value(), this) : 1;
    if (g_engine)
        g_engine->SetFlags(kEngineStateLoading);
    const int result = Build();
    // A failed Build leaves the flag unset, so the next Load builds again.
    if (result == 0)
        SetFlags(kStateLoaded);
    if (g_engine)
        g_engine->ClearFlags(kEngineStateLoading);
    if (manager && pushed == 0)
        manager->PopContext();
    // Costliest first: 10, 30, 20 becomes 30, 20, 10. AcquireResources loads in this order and
    // ReleaseResources goes through it backwards; being stable, the sort keeps equal costs in
    // order of arrival.
    std::stable_sort(m_resources.begin(), m_resources.end(),
                     [](ZResource* a, ZResource* b) { return a->GetCost() > b->GetCost(); });
    if (KeepsResources())
        AcquireResources();
    return result;
}

void ZGameState::AcquireResources()
{
    if (TestFlags(kStateResourcesAcquired))
        return;
    ZResourceManager* manager = ZResourceManager::PeekInstance();
    const int pushed = manager ? manager->PushContext(ZNameId(GetName()).Value(), this) : 1;
    // The flag first: a load may make further resources in this context, and those are held too.
    SetFlags(kStateResourcesAcquired);
    // A copy, for the same reason.
    const std::vector<ZResource*> list = m_resources;
    for (ZResource* r : list)
        r->Hold();
    // Resources added during these loads are held by OnResourceAdded, but this loop does not load
    // them, as they are not in the copy.
    for (ZResource* r : list)
        r->Load(false);
    if (manager && pushed == 0)
        manager->PopContext();
}

void ZGameState::ReleaseResources()
{
    if (!TestFlags(kStateResourcesAcquired))
        return;
    ZResourceManager* manager = ZResourceManager::PeekInstance();
    const int pushed = manager ? manager->PushContext(ZNameId(GetName()).Value(), this) : 1;
    // Cleared first, so that a resource removed by its own unloading is not let go a second time
    // in OnResourceRemoved.
    ClearFlags(kStateResourcesAcquired);
    // This state lets go of its own hold only: a picture that another screen on the stack holds,
    // or that was loaded outside the screens, is still being shown and stays.
    const std::vector<ZResource*> list = m_resources;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
    {
        ZResource* r = *it;
        if (r->LetGo() == 0 && !r->IsLoadedOutsideScreens())
            r->Unload();
    }
    if (manager && pushed == 0)
        manager->PopContext();
}

void ZGameState::PrepareResources()
{
    const std::vector<ZResource*> list = m_resources;
    for (ZResource* r : list)
        r->Prepare();
}

void ZGameState::OnResourceAdded(ZResource* resource)
{
    // A resource is listed once, however often it is reported, so that holds and releases stay
    // balanced.
    if (!resource || std::find(m_resources.begin(), m_resources.end(), resource) != m_resources.end())
        return;
    m_resources.push_back(resource);
    // While the state holds its resources, every one on its list is held once.
    if (TestFlags(kStateResourcesAcquired))
        resource->Hold();
}

void ZGameState::OnResourceRemoved(ZResource* resource)
{
    auto it = std::find(m_resources.begin(), m_resources.end(), resource);
    if (it == m_resources.end())
        return;
    m_resources.erase(it);
    if (TestFlags(kStateResourcesAcquired))
        resource->LetGo();
}

void ZGameState::SetActive(bool active, ZGameState* related)
{
    m_related = related;
    // Happens, for instance, when a see-through state above is popped and this one had stayed
    // active: the focus changes, but there is no entry or fade.
    if (active == IsActive())
    {
        if (active)
        {
            ClearFlags(kStateCovered);
            OnGainFocus();
        }
        else
        {
            SetFlags(kStateCovered);
            OnLoseFocus();
        }
        return;
    }
    // Changes before a fade-out has run, so the stack stops updating a state that is still fading
    // out.
    m_active = active ? 1 : 0;
    if (active)
        Enter();
    else
        Leave();
}

void ZGameState::StartController(ZTransientController* controller)
{
    // Switched off first, so that switching on is a real change even for a controller still
    // running.
    if (controller->IsActive())
        controller->SetActive(false);
    controller->SetActive(true);
}

void ZGameState::StopFadeIn()
{
    if (m_fadeIn && m_fadeIn->IsActive())
        m_fadeIn->SetActive(false);
    // Stopping fires no end; without this the stack would wait for a fade that never ends.
    ClearFlags(kStateFadingIn);
}

void ZGameState::Enter()
{
    SetFlags(kStateEnteredThisFrame);
    if (TestFlags(kStateVisible) && m_root)
    {
        m_root->SetActive(true);
        if (m_camera)
            m_camera->SetActive(true);
    }
    if (m_fadeOut && m_fadeOut->IsActive())
        m_fadeOut->SetActive(false);
    // With the flag gone, Ended ignores a late end of the old fade-out.
    ClearFlags(kStateFadingOut);
    IRender* render = g_engine ? g_engine->GetRender() : nullptr;
    m_frameEntered = render ? render->GetFrameCount() : 0;
    m_timeEntered = double(float(FrameClockNow()));
    if (m_fadeIn)
    {
        SetFlags(kStateFadingIn);
        OnEnter();
        ClearFlags(kStateCovered);
        OnGainFocus();
        // Started last, so that its end cannot be reported before OnEnter and OnGainFocus have
        // run.
        StartController(m_fadeIn);
    }
    else
    {
        OnEnter();
        ClearFlags(kStateCovered);
        OnGainFocus();
        // Without a fade-in the entry counts as complete at once.
        OnFadeInDone();
    }
}

void ZGameState::Leave()
{
    StopFadeIn();
    // A state left in the frame it was entered goes without a fade-out; Enter sets the flag and
    // ZGame::Update clears it.
    if (m_fadeOut && !TestFlags(kStateEnteredThisFrame))
    {
        SetFlags(kStateFadingOut);
        OnLeaving();
        StartController(m_fadeOut);
        return;
    }
    OnLeaving();
    FinishLeaving();
}

void ZGameState::FinishLeaving()
{
    SetFlags(kStateCovered);
    OnLoseFocus();
    OnLeave();
    // Comes after OnLeave but before the nodes are switched off below, so OnRemoved runs ahead of
    // the hiding.
    if (TestFlags(kStateRemoving))
        FinishRemoval();
    if (TestFlags(kStateVisible) && m_root)
    {
        m_root->SetActive(false);
        if (m_camera)
            m_camera->SetActive(false);
    }
}

void ZGameState::Ended(ZControllerBase* controller)
{
    if (!controller)
        return;
    if (controller == m_fadeIn)
    {
        ClearFlags(kStateFadingIn);
        OnFadeInDone();
    }
    else if (controller == m_fadeOut)
    {
        // A fade-out that ends after the state was entered again has nothing left to do.
        if (!TestFlags(kStateFadingOut))
            return;
        ClearFlags(kStateFadingOut);
        FinishLeaving();
    }
}

namespace
{
ZGameState::MemoryQuery g_memoryQuery = &ZEngine::GetPhysicalMemoryMB;
} // namespace

void ZGameState::SetMemoryQuery(MemoryQuery query)
{
    // Null restores the engine's own query.
    g_memoryQuery = query ? query : &ZEngine::GetPhysicalMemoryMB;
}

// With 8000 MB and the developer setting off, a removed state keeps its resources, and its next
// AcquireResources returns at once.
bool ZGameState::ShouldReleaseOnRemoval()
{
    // A memory size that cannot be read (-1) counts as short.
    return g_memoryQuery() < 1000.0f || g_developer.GetValue();
}

void ZGameState::FinishRemoval()
{
    // Clearing kStateRemoving keeps ZGame::ClearStates from finishing the same removal again.
    ClearFlags(kStateInPlay | kStateRemoving);
    if (TestFlags(kStateResourcesWhileStacked) && ShouldReleaseOnRemoval())
        ReleaseResources();
    OnRemoved();
    // Reset last, so that OnRemoved still finds the layer the state had.
    m_layer = -1;
}
