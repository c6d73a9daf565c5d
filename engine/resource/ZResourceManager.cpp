// The owner of all resources: the background loader threads, load requests and their hand-over to
// the main thread, parking and unloading, contexts, load observers and the texture decoders.
// Sections:
//   The loader thread
//   Construction
//   Loading
//   Finished loads, parking and unloading
//   Stopping and the whole set
//   Contexts and load observers
//   Texture decoders
#include "engine/resource/ZResourceManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZProperty.h"
#include "engine/core/ZUtil.h"
#include "engine/fs/ZFile.h"
#include "engine/fs/ZZipArchive.h"
#include "engine/platform/ZPlatformTime.h"
#include "engine/platform/ZSandbox.h"
#include "engine/resource/ITextureLoader.h"
#include "engine/resource/ZResourcePath.h"

namespace
{
// Passes over the parked resources when the manager goes: a material, its texture, that texture's
// alpha texture, with room to spare.
constexpr int kFinalUnloadPasses = 8;

// The decoded pictures' count, its peak and a budget set by a test (0: the default); the pictures
// of the whole process count together, as they share its memory.
std::atomic<uint64_t> s_decodedBytes{0};
std::atomic<uint64_t> s_decodedPeak{0};
std::atomic<uint64_t> s_decodedBudget{0};

// The refused pictures' lines already written, by picture and reason: the game may ask for a picture
// on every screen that shows it, and the log tells it once.
std::mutex s_toldLock;
std::set<std::pair<std::string, std::string>> s_told;

template <class T> bool EraseValue(std::vector<T*>& list, const T* value)
{
    auto end = std::remove(list.begin(), list.end(), value);
    const bool found = end != list.end();
    list.erase(end, list.end());
    return found;
}

// The group of one resource kind; the kind's static pointer is cleared with it.
class ZKindGroup : public ZResourceGroup
{
public:
    ZKindGroup(const char* name, ZResourceGroup** slot) : ZResourceGroup(name), m_slot(slot) {}
    ~ZKindGroup() override
    {
        if (m_slot && *m_slot == this)
            *m_slot = nullptr;
    }

private:
    ZResourceGroup** m_slot;
};

bool IsStructuralGroup(const ZResource* resource)
{
    ZResourceManager* manager = ZResourceManager::PeekInstance();
    return manager && (resource == manager->GetResourcesGroup() || resource == manager->GetMetaGroup());
}
} // namespace

// Never saved, never shown to players: a replay test slows the loader with it to show that what the
// game shows under a fixed step does not hang on how fast loads finish.
ZPropertyInt g_resourceLoadDelay("engine.loaddelay", "Load delay",
                                 "Milliseconds the loader waits before each load; tests only",
                                 ZProperty::kCommandLineOnly, ZProperty::kNoGroup, 0, 1000, 0);

void SayLoadGivenUp(const ZResource* resource, const char* what)
{
    const char* name = resource->GetName();
    std::fprintf(stderr, "Resources: the load of '%s' was given up after an exception (%s)\n",
                 name ? name : "", what ? what : "not a standard exception");
}

ZResourceGroup* CreateKindGroup(const char* name, bool meta, ZResourceGroup** slot)
{
    ZResourceManager* manager = ZResourceManager::GetInstance();
    auto* group = new ZKindGroup(name, slot);
    (meta ? manager->GetMetaGroup() : manager->GetResourcesGroup())->AddQuietly(group);
    return group;
}

// ---------------------------------------------------------------------------------------------
// The loader thread

ZResourceLoaderThread::ZResourceLoaderThread(const char* name) : ZThread(name)
{
    SetPeriod(50);
    SetPriority(2);
}

ZResourceLoaderThread::~ZResourceLoaderThread()
{
    // Run must not be called once this part is gone.
    Stop();
}

void ZResourceLoaderThread::Enqueue(ZResource* resource, bool urgent, uint32_t contextId)
{
    const Item item{resource, contextId, resource->GetFlags()};
    const int cost = resource->GetCost();
    // The settings are read here, on the main thread: the loader thread itself reads none, as it
    // may still be running while a process that never stopped it destroys its globals on exit.
    m_fixedStep.store(g_engineFixedStep.GetValue() > 0.0f, std::memory_order_release);
    m_loadDelay.store(g_resourceLoadDelay.GetValue(), std::memory_order_release);
    {
        ZCriticalSectionGuard guard(m_queueLock);
        if (urgent)
            m_queue.push_front(item);
        else if (!resource->HoldsScreens())
            m_later.push_back(item);
        else
            m_queue.push_back(item);
        m_totalCost += cost;
    }
    {
        std::lock_guard<std::mutex> guard(m_idleMutex);
        m_workQueued = true;
    }
    m_idleWake.notify_one();
}

float ZResourceLoaderThread::GetProgress()
{
    ZCriticalSectionGuard guard(m_queueLock);
    if (m_totalCost == 0)
        return 1.0f;
    return std::clamp(float(m_loadedCost) / float(m_totalCost), 0.0f, 1.0f);
}

void ZResourceLoaderThread::GetCosts(int32_t* loaded, int32_t* total)
{
    ZCriticalSectionGuard guard(m_queueLock);
    *loaded = m_loadedCost;
    *total = m_totalCost;
}

void ZResourceLoaderThread::ClearWork()
{
    ZCriticalSectionGuard guard(m_queueLock);
    m_queue.clear();
    m_later.clear();
}

bool ZResourceLoaderThread::Dequeue(ZResource* resource)
{
    ZCriticalSectionGuard guard(m_queueLock);
    const size_t before = m_queue.size() + m_later.size();
    for (std::deque<Item>* queue : {&m_queue, &m_later})
        queue->erase(std::remove_if(queue->begin(), queue->end(),
                                    [resource](const Item& item) { return item.resource == resource; }),
                     queue->end());
    return m_queue.size() + m_later.size() != before;
}

size_t ZResourceLoaderThread::GetQueueLength()
{
    ZCriticalSectionGuard guard(m_queueLock);
    return m_queue.size() + m_later.size();
}

bool ZResourceLoaderThread::IsHeld()
{
    if (!m_fixedStep.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> guard(m_idleMutex);
    return !m_released;
}

void ZResourceLoaderThread::SetReleased(bool released)
{
    {
        std::lock_guard<std::mutex> guard(m_idleMutex);
        m_released = released;
    }
    m_idleWake.notify_all();
}

void ZResourceLoaderThread::ResetProgress()
{
    ZCriticalSectionGuard guard(m_queueLock);
    m_totalCost = 0;
    m_loadedCost = 0;
}

void ZResourceLoaderThread::Run()
{
    while (!IsStopRequested())
    {
        if (IsHeld())
        {
            // Held by the fixed step: nothing is taken until the main thread waits for it.
            std::unique_lock<std::mutex> lock(m_idleMutex);
            m_idleWake.wait(lock, [this] { return m_released || IsStopRequested(); });
            continue;
        }
        Item item{};
        bool have = false;
        {
            ZCriticalSectionGuard guard(m_queueLock);
            std::deque<Item>& queue = m_queue.empty() ? m_later : m_queue;
            if (!queue.empty())
            {
                item = queue.front();
                queue.pop_front();
                have = true;
            }
        }
        // A resource taken just now stays pending; stopping the loader returns it to its old state.
        if (IsStopRequested())
            return;
        if (!have)
        {
            const int32_t previous = m_idleRounds;
            if (m_idleRounds <= kYieldRounds)
                ++m_idleRounds;
            if (previous < kYieldRounds)
                plat::Yield();
            else
            {
                // Under the fixed step the main thread resets the totals once a frame's loads
                // are settled, not this thread after however long its idle rounds took.
                if (!m_fixedStep.load(std::memory_order_acquire))
                    ResetProgress();
                // No timeout: a paused game would otherwise wake this thread a hundred times a
                // second for nothing.
                std::unique_lock<std::mutex> lock(m_idleMutex);
                m_idleWake.wait(lock, [this] { return m_workQueued || IsStopRequested(); });
                m_workQueued = false;
            }
            continue;
        }
        m_idleRounds = 0;
        Load(item);
    }
}

void ZResourceLoaderThread::OnStopRequested()
{
    // Taken under the idle lock, so that a loader about to sleep sees the stop or gets the wake.
    {
        std::lock_guard<std::mutex> guard(m_idleMutex);
    }
    m_idleWake.notify_all();
}

void ZResourceLoaderThread::Load(const Item& item)
{
    // A close throws the load away: its reads give up as this thread is asked to stop.
    const ZReadStop readStop(*this);
    if (const int delay = m_loadDelay.load(std::memory_order_acquire); delay > 0)
        plat::Sleep(uint32_t(delay));
    m_currentContext.store(item.contextId, std::memory_order_release);
    ZResource* resource = item.resource;
    if (ZResourceManager::LoadQueued(resource, uint16_t(item.extra)))
    {
        const int cost = resource->GetCost();
        ZCriticalSectionGuard guard(m_queueLock);
        m_loadedCost += cost;
    }
    if (ZResourceManager* manager = ZResourceManager::PeekInstance())
        manager->HandOver(resource);
}

// ---------------------------------------------------------------------------------------------
// Construction

ZResourceManager::ZResourceManager()
{
    std::fill(std::begin(m_contextIds), std::end(m_contextIds), ZNameId::kNone);
    m_root = new ZResourceGroup("root");
    m_resources = new ZResourceGroup("resources");
    m_meta = new ZResourceGroup("meta");
    m_root->AddQuietly(m_resources);
    m_root->AddQuietly(m_meta);
    // The renderer's decoders register through AddTextureLoader: OpenJPEG first, then DevIL, which
    // accepts every extension and would otherwise take the JPEG 2000 files too.
}

ZResourceManager::~ZResourceManager()
{
    // ReleaseAll cuts loose what is still referenced (by a holder that outlived the scene); its
    // last release parks it, and no group is left to free it. Freed
    // here, a pooled material back to its pool, together with what freeing it releases in turn
    // (its textures): a few passes, as each pass frees one more link of such chains.
    for (int pass = 0; pass < kFinalUnloadPasses && !m_parked.empty(); ++pass)
        UnloadParked();
    m_shuttingDown = true;
    m_stopRequested.store(true, std::memory_order_release);
    StopLoader();
    {
        ZSpinLockGuard guard(m_contextLock);
        std::fill(std::begin(m_contexts), std::end(m_contexts), nullptr);
        m_contextIndex = 0;
    }
    m_root->UnloadData();
    delete m_root; // the groups "resources" and "meta" go with it
    m_root = m_resources = m_meta = nullptr;
    for (int i = 0; i < m_loaderCount; ++i)
    {
        m_loaders[i]->Shutdown();
        delete m_loaders[i];
        m_loaders[i] = nullptr;
    }
    m_loaderCount = 0;
    delete m_loader;
    m_loader = nullptr;
    delete m_soundLoader;
    m_soundLoader = nullptr;
    m_parked.clear();
    m_pending.clear();
    m_finished.clear();
    m_retries.clear();
}

// ---------------------------------------------------------------------------------------------
// Loading

int ZResourceManager::RequestAsyncLoad(ZResource* resource, bool wait)
{
    if (!resource)
        return 1;
    if (resource->TestFlags(kResourceLoaded | kResourceQueued))
        return 0;
    if (m_shuttingDown || IsStopRequested())
        return 1;
    {
        ZSpinLockGuard guard(resource->m_exchangeLock);
        resource->m_loadState = resource->GetFlags();
        resource->SetFlags(kResourceQueued);
    }
    bool loaderBusy;
    {
        ZSpinLockGuard guard(m_pendingLock);
        loaderBusy = !m_pending.empty();
        m_pending.push_back(resource);
    }
    ProcessFinished();
    ZResourceLoaderThread*& loader = LoaderSlotFor(resource);
    if (!loader)
        loader = new ZResourceLoaderThread(&loader == &m_soundLoader ? ZResourceLoaderThread::kSoundsName
                                                                     : ZResourceLoaderThread::kScreensName);
    if (!loader->IsRunning() && !loader->Start())
    {
        // Without a thread the request would never be served: load it here and now.
        LoadInline(resource);
        return resource->IsLoaded() || !wait ? 0 : 1;
    }
    if (wait && loaderBusy && g_engineFixedStep.GetValue() <= 0.0f)
    {
        // On the real clock a waited load is made here while the loader has work: queued, it would
        // wait behind whatever the loader is at, a slow picture's whole decode among them, and hold
        // the frame all that time.
        LoadInline(resource);
        return resource->IsLoaded() ? 0 : 1;
    }
    loader->Enqueue(resource, wait, GetCurrentContextId());
    if (wait)
    {
        WaitFor(resource);
        // ProcessFinished has run the post-load step already.
        return resource->IsLoaded() ? 0 : 1;
    }
    return 0;
}

ZResourceLoaderThread*& ZResourceManager::LoaderSlotFor(const ZResource* resource)
{
    return resource->HoldsScreens() ? m_loader : m_soundLoader;
}

bool ZResourceManager::LoadersServe() const
{
    for (const ZResourceLoaderThread* loader : {m_loader, m_soundLoader})
        if (loader && (!loader->IsRunning() || loader->IsStopRequested()))
            return false;
    return m_loader || m_soundLoader;
}

bool ZResourceManager::LoadQueued(ZResource* resource, uint16_t queuedFlags)
{
    bool ranToEnd = false;
    bool loaded = false;
    const bool fileBacked = (queuedFlags & kResourceFileBacked) != 0;
    bool open = false;
    // A load that throws (a decoder out of memory, a reader's own error) fails like any other: it
    // is said, its source closed, and the waiter finds it not loaded. Left to leave the loader's
    // thread, the exception would end the game.
    bool threw = false;
    try
    {
        if (!fileBacked || (open = resource->OpenSource() == 0))
        {
            const int status = resource->LoadData();
            open = false;
            if (!fileBacked || resource->CloseSource() == 0)
            {
                ranToEnd = true;
                loaded = status == 0;
            }
        }
    }
    catch (const std::exception& e)
    {
        threw = true;
        SayLoadGivenUp(resource, e.what());
    }
    catch (...)
    {
        threw = true;
        SayLoadGivenUp(resource, nullptr);
    }
    if (threw && open)
    {
        try
        {
            resource->CloseSource();
        }
        catch (...)
        {
            SayLoadGivenUp(resource, "closing its source threw too");
        }
    }
    ZSpinLockGuard guard(resource->m_exchangeLock);
    if (loaded)
        resource->m_loadState |= kResourceLoaded;
    else
        resource->m_loadState &= uint16_t(~kResourceLoaded);
    return ranToEnd;
}

void ZResourceManager::LoadInline(ZResource* resource)
{
    LoadQueued(resource, resource->GetFlags());
    HandOver(resource);
    ProcessFinished();
}

void ZResourceManager::HandOver(ZResource* resource)
{
    // Finished first, then out of the pending list: a waiter that no longer sees it pending finds
    // it in the finished list.
    {
        ZCriticalSectionGuard guard(m_finishedLock);
        m_finished.push_back(resource);
    }
    ZSpinLockGuard guard(m_pendingLock);
    EraseValue(m_pending, resource);
}

bool ZResourceManager::IsPending(ZResource* resource)
{
    ZSpinLockGuard guard(m_pendingLock);
    return std::find(m_pending.begin(), m_pending.end(), resource) != m_pending.end();
}

void ZResourceManager::WaitFor(ZResource* resource)
{
    if (g_engineFixedStep.GetValue() > 0.0f)
    {
        // The held loader works through the whole queue, in the order the main thread made it,
        // so what is taken over here is the same on every run.
        WaitForPendingLoads();
        ProcessFinished();
        return;
    }
    const ZResourceLoaderThread* loader = LoaderSlotFor(resource);
    while (IsPending(resource))
    {
        // A loader that is stopping or gone will not finish it; StopLoader returns it instead.
        if (!loader || !loader->IsRunning() || loader->IsStopRequested())
            break;
        plat::Sleep(1);
    }
    ProcessFinished();
}

void ZResourceManager::WaitForPendingLoads()
{
    for (ZResourceLoaderThread* loader : {m_loader, m_soundLoader})
        if (loader)
            loader->SetReleased(true);
    for (;;)
    {
        {
            ZSpinLockGuard guard(m_pendingLock);
            if (m_pending.empty())
                break;
        }
        if (!LoadersServe())
            break;
        plat::Sleep(1);
    }
    for (ZResourceLoaderThread* loader : {m_loader, m_soundLoader})
        if (loader)
            loader->SetReleased(false);
}

void ZResourceManager::SettleProgress()
{
    // Called once a fixed-step frame's loads are all in: the next batch counts from nothing, as
    // after the free loader's idle rounds.
    if (HasQueuedLoads())
        return;
    for (ZResourceLoaderThread* loader : {m_loader, m_soundLoader})
        if (loader)
            loader->ResetProgress();
}

void ZResourceManager::ProcessFinished()
{
    // One resource at a time, each out of the list before its listeners run: a listener may start a
    // load (which comes back here) or change the list, and the lock is not held while it runs.
    for (;;)
    {
        ZResource* resource;
        {
            ZCriticalSectionGuard guard(m_finishedLock);
            if (m_finished.empty())
                break;
            resource = m_finished.front();
            m_finished.erase(m_finished.begin());
        }
        TakeOver(resource);
    }
    RetryDueLoads();
}

void ZResourceManager::NoteFailedLoad(ZResource* resource)
{
    auto it = std::find_if(m_retries.begin(), m_retries.end(),
                           [resource](const SRetry& retry) { return retry.resource == resource; });
    if (!resource->WantsLoadRetry())
    {
        if (it != m_retries.end())
            m_retries.erase(it);
        return;
    }
    // Each failure in a row doubles the wait: a machinery that is starved is not pressed harder.
    const double delay =
        it == m_retries.end() ? kRetryFirstSeconds : std::min(it->delay * 2.0, kRetryLongestSeconds);
    if (it == m_retries.end())
        m_retries.push_back(SRetry{resource, FrameClockNow() + delay, delay});
    else
        *it = SRetry{resource, FrameClockNow() + delay, delay};
}

void ZResourceManager::RetryDueLoads()
{
    if (m_retries.empty() || m_retrying || m_shuttingDown || IsStopRequested())
        return;
    m_retrying = true;
    const double now = FrameClockNow();
    // A copy: a request may come back at once (without a loader thread) and change the list.
    const std::vector<SRetry> retries = m_retries;
    for (const SRetry& retry : retries)
    {
        if (retry.due > now)
            continue;
        auto it = std::find_if(m_retries.begin(), m_retries.end(),
                               [&retry](const SRetry& r) { return r.resource == retry.resource; });
        if (it == m_retries.end() || it->due > now)
            continue;
        ZResource* resource = retry.resource;
        if (resource->IsLoaded() || resource->GetRefCount() == 0)
        {
            m_retries.erase(it);
            continue;
        }
        it->due = std::numeric_limits<double>::infinity();
        if (!resource->TestFlags(kResourceQueued))
            RequestAsyncLoad(resource, false);
    }
    m_retrying = false;
}

// ---------------------------------------------------------------------------------------------
// Finished loads, parking and unloading

void ZResourceManager::TakeOver(ZResource* resource)
{
    bool loaded;
    {
        // Only the loader's bits come back: the main thread may have parked the resource meanwhile.
        ZSpinLockGuard guard(resource->m_exchangeLock);
        loaded = (resource->m_loadState & kResourceLoaded) != 0;
        resource->ClearFlags(kResourceQueued);
        if (loaded)
            resource->SetFlags(kResourceLoaded);
        else
            resource->ClearFlags(kResourceLoaded);
    }
    if (m_shuttingDown)
        return;
    if (!loaded)
    {
        // A failed load leaves nothing half-made behind; it may be loaded again later.
        resource->UnloadData();
        resource->ClearFlags(kResourceLoaded | kResourceDataReady);
        NoteFailedLoad(resource);
        return;
    }
    if (!m_retries.empty())
        std::erase_if(m_retries, [resource](const SRetry& retry) { return retry.resource == resource; });
    const bool postLoad = resource->TestFlags(kResourcePostLoad);
    resource->FireLoaded();
    if (postLoad)
        resource->PostLoad(false);
}

void ZResourceManager::UnloadParked()
{
    if (m_shuttingDown)
        return;
    m_unloadingParked = true;
    // Freeing one resource can release others; they are parked anew and wait for the next frame.
    m_unloading.swap(m_parked);
    for (size_t i = 0; i < m_unloading.size(); ++i)
    {
        ZResource* resource = m_unloading[i];
        if (!resource)
            continue;
        m_unloading[i] = nullptr;
        if (!resource->TestFlags(kResourceParked))
            continue;
        if (resource->TestFlags(kResourceQueued))
        {
            // The loader still works on it: it is freed once it has come back.
            m_parked.push_back(resource);
            continue;
        }
        if (resource->GetRefCount() < 1 && resource->IsLoaded())
        {
            if (resource->UnloadData() == 0)
                resource->ClearFlags(kResourceLoaded | kResourceDataReady);
        }
        resource->ClearFlags(kResourceParked);
        FreeResource(resource);
    }
    m_unloading.clear();
    m_unloadingParked = false;
}

int ZResourceManager::FreeResource(ZResource* resource)
{
    if (!resource || resource->TestFlags(kResourceFreeing))
        return 1;
    if (m_shuttingDown)
        return 0;
    if (resource->GetRefCount() != 0)
        return 1;
    // The loader may be running its LoadData right now.
    if (resource->TestFlags(kResourceQueued))
        return 1;
    if (resource->TestFlags(kResourceParked))
        Unpark(resource);
    if (ZResourceGroup* parent = resource->GetParent())
        parent->Remove(resource);
    if (resource->TestFlags(kResourceFreeInPlace))
    {
        resource->FreeInPlace();
        return 0;
    }
    resource->SetFlags(kResourceFreeing);
    delete resource;
    return 0;
}

void ZResourceManager::Park(ZResource* resource)
{
    if (m_shuttingDown || !resource || resource->TestFlags(kResourceParked))
        return;
    m_parked.push_back(resource);
    resource->SetFlags(kResourceParked);
}

void ZResourceManager::Unpark(ZResource* resource)
{
    if (m_shuttingDown || !resource)
        return;
    EraseValue(m_parked, resource);
    std::replace(m_unloading.begin(), m_unloading.end(), resource, static_cast<ZResource*>(nullptr));
    resource->ClearFlags(kResourceParked);
}

void ZResourceManager::Forget(ZResource* resource)
{
    EraseValue(m_parked, resource);
    std::erase_if(m_retries, [resource](const SRetry& retry) { return retry.resource == resource; });
    std::replace(m_unloading.begin(), m_unloading.end(), resource, static_cast<ZResource*>(nullptr));
    if (!resource->TestFlags(kResourceQueued))
        return;
    for (ZResourceLoaderThread* loader : {m_loader, m_soundLoader})
        if (loader)
            loader->Dequeue(resource);
    {
        ZSpinLockGuard guard(m_pendingLock);
        EraseValue(m_pending, resource);
    }
    ZCriticalSectionGuard guard(m_finishedLock);
    EraseValue(m_finished, resource);
}

// ---------------------------------------------------------------------------------------------
// Stopping and the whole set

void ZResourceManager::StopLoader()
{
    if (!m_loader && !m_soundLoader)
        return;
    for (ZResourceLoaderThread* loader : {m_loader, m_soundLoader})
        if (loader)
        {
            loader->ClearWork();
            // A picture or sound in a decoder child is not waited for: the game may be closing
            // while one decodes. The loader's own stop comes first, so that a decode it starts
            // after looking at it sees the decoders' stop too.
            loader->RequestStop();
        }
    sandbox::StopRunningJob();
    for (ZResourceLoaderThread* loader : {m_loader, m_soundLoader})
        if (loader)
            loader->Stop();
    std::vector<ZResource*> cancelled;
    {
        ZSpinLockGuard guard(m_pendingLock);
        cancelled.swap(m_pending);
    }
    for (ZResource* resource : cancelled)
    {
        {
            // Back to its state from before it was queued.
            ZSpinLockGuard guard(resource->m_exchangeLock);
            resource->ClearFlags(kResourceQueued | kResourceLoaded);
            if (resource->m_loadState & kResourceLoaded)
                resource->SetFlags(kResourceLoaded);
        }
        resource->CloseSource();
    }
    // A stopped loader is not started again by a retry falling due.
    m_retries.clear();
    ProcessFinished();
}

void ZResourceManager::RequestStop()
{
    m_stopRequested.store(true, std::memory_order_release);
    // A picture or sound in a decoder child is not waited for; the loaders' stop comes first
    // (StopLoader).
    for (ZResourceLoaderThread* loader : {m_loader, m_soundLoader})
        if (loader)
            loader->RequestStop();
    sandbox::StopRunningJob();
}

int ZResourceManager::LoadAllResources()
{
    const int status = m_resources->LoadSync();
    const std::vector<ZResourceLoadObserver*> observers = m_loadObservers;
    for (ZResourceLoadObserver* observer : observers)
        observer->OnResourcesLoaded(m_resources);
    return status;
}

void ZResourceManager::ReleaseAll()
{
    StopLoader();
    m_root->UnloadData();
    // Materials, fonts and sounds first: they hold references to the plain kinds.
    m_meta->ReleaseChildren();
    m_resources->ReleaseChildren();
    m_root->ReleaseChildren(&IsStructuralGroup);
}

bool ZResourceManager::HasQueuedLoads()
{
    {
        ZSpinLockGuard guard(m_pendingLock);
        if (!m_pending.empty())
            return true;
    }
    ZCriticalSectionGuard guard(m_finishedLock);
    return !m_finished.empty();
}

bool ZResourceManager::HasScreenLoads()
{
    {
        ZSpinLockGuard guard(m_pendingLock);
        for (const ZResource* resource : m_pending)
            if (resource->HoldsScreens())
                return true;
    }
    ZCriticalSectionGuard guard(m_finishedLock);
    return !m_finished.empty();
}

float ZResourceManager::GetLoadProgress()
{
    int32_t loaded = 0;
    int32_t total = 0;
    for (ZResourceLoaderThread* loader : {m_loader, m_soundLoader})
    {
        if (!loader)
            continue;
        int32_t loaderLoaded = 0;
        int32_t loaderTotal = 0;
        loader->GetCosts(&loaderLoaded, &loaderTotal);
        loaded += loaderLoaded;
        total += loaderTotal;
    }
    if (total == 0)
        return 1.0f;
    return std::clamp(float(loaded) / float(total), 0.0f, 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Contexts and load observers

int ZResourceManager::PushContext(uint32_t id, ZResourceContext* context)
{
    uint32_t previous;
    {
        ZSpinLockGuard guard(m_contextLock);
        if (m_contextIndex + 1 >= kContextSlots)
            return 1;
        previous = m_contextIds[m_contextIndex];
        ++m_contextIndex;
        m_contextIds[m_contextIndex] = id;
        m_contexts[m_contextIndex] = context;
    }
    m_contextListeners.Deliver([&](ZResourceContextListener* l) { l->OnContextChanged(previous, id); });
    return 0;
}

int ZResourceManager::PopContext()
{
    uint32_t popped;
    uint32_t current;
    {
        ZSpinLockGuard guard(m_contextLock);
        if (m_contextIndex == 0)
            return 1;
        popped = m_contextIds[m_contextIndex];
        m_contexts[m_contextIndex] = nullptr;
        m_contextIds[m_contextIndex] = ZNameId::kNone;
        --m_contextIndex;
        current = m_contextIds[m_contextIndex];
    }
    m_contextListeners.Deliver([&](ZResourceContextListener* l) { l->OnContextChanged(popped, current); });
    return 0;
}

uint32_t ZResourceManager::GetCurrentContextId()
{
    ZSpinLockGuard guard(m_contextLock);
    return m_contextIds[m_contextIndex];
}

ZResourceContext* ZResourceManager::GetCurrentContext()
{
    ZSpinLockGuard guard(m_contextLock);
    return m_contexts[m_contextIndex];
}

void ZResourceManager::AddLoadObserver(ZResourceLoadObserver* observer)
{
    if (observer &&
        std::find(m_loadObservers.begin(), m_loadObservers.end(), observer) == m_loadObservers.end())
        m_loadObservers.push_back(observer);
}

void ZResourceManager::RemoveLoadObserver(ZResourceLoadObserver* observer)
{
    EraseValue(m_loadObservers, observer);
}

// ---------------------------------------------------------------------------------------------
// Texture decoders

int ZResourceManager::AddTextureLoader(ITextureLoader* loader)
{
    if (!loader)
        return 1;
    if (m_loaderCount >= kMaxTextureLoaders || loader->Init() != 0)
    {
        delete loader;
        return 1;
    }
    m_loaders[m_loaderCount++] = loader;
    return 0;
}

int ZResourceManager::DecodeTexture(
    ZResource* texture, const ZResourcePath& path, int argument,
    const std::function<std::string(const uint8_t* head, size_t headSize, uint64_t fileSize)>& admit)
{
    ZCriticalSectionGuard guard(m_decodeLock);
    IFile* file = path.GetFile();
    // A file that could not be opened was named by whatever refused it (a missing file by the
    // opener, a lying archive member by its archive).
    if (!texture || !file || !file->IsOpen())
        return 1;
    // No picture file is larger than the largest picture the decoders take, loose or in an archive
    // (whose members are held to the same limit when they are opened).
    const int64_t size = file->GetSize();
    const int64_t limit = int64_t(ZZipArchive::kMaxPictureMemberBytes);
    if (size > limit)
    {
        ReportRefusedPicture(path.GetName(),
                             FormatShort("its file of %lld bytes is larger than any picture "
                                         "(at most %lld bytes)",
                                         static_cast<long long>(size), static_cast<long long>(limit)));
        return 1;
    }
    if (size == 0)
    {
        ReportRefusedPicture(path.GetName(), "its file is empty");
        return 1;
    }
    const std::string extension = path.GetExtension();
    ITextureLoader* loader = FindTextureLoader(extension.c_str());
    if (!loader)
    {
        // No decoder for the format: the texture has no pixels, which is a failure, not a load.
        ReportRefusedPicture(path.GetName(), "no decoder takes its format \"" + extension + "\"");
        return 1;
    }
    // The header is judged before the rest is read: a picture that is refused on it costs no more.
    if (admit && size > 0)
    {
        std::vector<uint8_t> head(size_t(std::min<int64_t>(size, int64_t(kPictureHeadBytes))));
        head.resize(file->Read(head.data(), head.size()));
        if (const std::string why = admit(head.data(), head.size(), uint64_t(size)); !why.empty())
        {
            ReportRefusedPicture(path.GetName(), why);
            return 1;
        }
    }
    // The buffer grows with the bytes that arrive: a file claiming far more than it holds costs
    // only what it holds. The read starts again from the beginning.
    std::vector<uint8_t> buffer;
    if (file->ReadAllGrowing(buffer, limit) != 0 || buffer.empty())
    {
        // An archive member that does not read as it claims is named by its archive; a read given
        // up as the loader stops says nothing of the file.
        if (!file->IsA(ZZipFile::kTypeRecord) && !ZReadStop::Requested())
            ReportRefusedPicture(path.GetName(), "its file cannot be read whole");
        return 1;
    }
    return loader->Load(texture, buffer.data(), buffer.size(), argument, m_decoderOption != 0);
}

void ZResourceManager::ReportRefusedPicture(const std::string& name, const std::string& why)
{
    {
        std::lock_guard<std::mutex> guard(s_toldLock);
        if (!s_told.insert({name, why}).second)
            return;
    }
    std::fprintf(stderr, "Picture \"%s\" is refused: %s\n", name.c_str(), why.c_str());
}

bool ZResourceManager::ChargeDecodedBytes(uint64_t bytes)
{
    const uint64_t budget = GetDecodedBytesBudget();
    uint64_t held = s_decodedBytes.load(std::memory_order_relaxed);
    do
    {
        if (bytes > budget || held > budget - bytes)
            return false;
    } while (!s_decodedBytes.compare_exchange_weak(held, held + bytes, std::memory_order_acq_rel,
                                                   std::memory_order_relaxed));
    uint64_t peak = s_decodedPeak.load(std::memory_order_relaxed);
    while (held + bytes > peak &&
           !s_decodedPeak.compare_exchange_weak(peak, held + bytes, std::memory_order_relaxed))
    {
    }
    return true;
}

void ZResourceManager::ReleaseDecodedBytes(uint64_t bytes)
{
    uint64_t held = s_decodedBytes.load(std::memory_order_relaxed);
    while (!s_decodedBytes.compare_exchange_weak(held, held > bytes ? held - bytes : 0,
                                                 std::memory_order_acq_rel, std::memory_order_relaxed))
    {
    }
}

uint64_t ZResourceManager::GetDecodedBytes()
{
    return s_decodedBytes.load(std::memory_order_acquire);
}

uint64_t ZResourceManager::GetDecodedBytesPeak()
{
    return s_decodedPeak.load(std::memory_order_acquire);
}

uint64_t ZResourceManager::GetDecodedBytesBudget()
{
    const uint64_t budget = s_decodedBudget.load(std::memory_order_acquire);
    return budget ? budget : kDecodedBytesBudget;
}

void ZResourceManager::SetDecodedBytesBudget(uint64_t bytes)
{
    s_decodedBudget.store(bytes, std::memory_order_release);
}

ITextureLoader* ZResourceManager::FindTextureLoader(const char* extension) const
{
    for (int i = 0; i < m_loaderCount; ++i)
        if (m_loaders[i]->CanLoad(extension ? extension : ""))
            return m_loaders[i];
    return nullptr;
}

int ZResourceManager::SaveImage(const char* fileName, const uint8_t* pixels, int width, int height)
{
    // The image library keeps one current image for the whole process: a screenshot saved on the
    // main thread must not switch it under a decode running on the loader thread.
    ZCriticalSectionGuard guard(m_decodeLock);
    for (int i = 0; i < m_loaderCount; ++i)
    {
        if (m_loaders[i]->Save(fileName, 6, pixels, width, height))
            return 0;
    }
    return 1;
}
