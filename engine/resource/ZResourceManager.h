#pragma once
// The global owner of all resources: the group tree, the stack of resource contexts, the texture
// decoders, the queues to the two background loaders (one for what screens wait for, one for
// sounds) and the lists through which loaded resources come back to the main thread and
// unreferenced ones are unloaded.
//
// Locks: the finished lock (critical section) may be held while a resource's exchange lock is taken;
// the pending lock (spin lock) and the loader's queue lock are never held together with another lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/ZEventProducer.h"
#include "engine/core/ZNameId.h"
#include "engine/core/ZSingleton.h"
#include "engine/core/ZSpinLock.h"
#include "engine/core/ZThread.h"
#include "engine/platform/ZCriticalSection.h"
#include "engine/resource/ZResource.h"

class ITextureLoader;
class ZResourcePath;

// A unit that owns the resources made while it is the current context (every game state has one).
class ZResourceContext
{
public:
    virtual ~ZResourceContext() = default;
    virtual void OnResourceAdded(ZResource* resource) { (void)resource; }
    virtual void OnResourceRemoved(ZResource* resource) { (void)resource; }
    // False when a full atlas-page chain of this context is not to be tried again.
    virtual bool AllowsPageRetry() { return true; }
};

// Told when the current resource context changes (the renderer is one).
class ZResourceContextListener
{
public:
    virtual ~ZResourceContextListener() = default;
    virtual void OnContextChanged(uint32_t previousId, uint32_t newId) = 0;
};

// Told after LoadAllResources with the group that was loaded.
class ZResourceLoadObserver
{
public:
    virtual ~ZResourceLoadObserver() = default;
    virtual void OnResourcesLoaded(ZResourceGroup* group) = 0;
};

// A loader: loads queued resources one at a time and hands each to the manager's finished list.
// When idle it yields for 101 rounds, then sleeps 10 ms per round. The manager runs two:
// "resource_loader_thread" for what screens wait for (pictures above all) and
// "resource_sound_loader" for sounds, so that a press's sound never waits behind a picture's
// decode.
class ZResourceLoaderThread : public ZThread
{
public:
    static constexpr int kYieldRounds = 101;

    static constexpr const char* kScreensName = "resource_loader_thread";
    static constexpr const char* kSoundsName = "resource_sound_loader";

    explicit ZResourceLoaderThread(const char* name = kScreensName);
    ~ZResourceLoaderThread() override;

    // Urgent items go to the front; a resource no screen waits for goes behind every one a screen
    // does (see ZResource::HoldsScreens). The cost of the resource is added to the total.
    void Enqueue(ZResource* resource, bool urgent, uint32_t contextId);
    // Loaded / total cost in [0, 1]; 1.0 when nothing was enqueued since the totals were reset.
    float GetProgress();
    // The cost loaded and the cost enqueued since the totals were reset.
    void GetCosts(int32_t* loaded, int32_t* total);
    void ClearWork() override;
    // Removes a resource that has not been taken yet; true when it was found.
    bool Dequeue(ZResource* resource);
    size_t GetQueueLength();
    // Context of the item being loaded (65535 when none was yet).
    uint32_t GetCurrentContextId() const { return m_currentContext.load(std::memory_order_acquire); }
    // Under the fixed step ("engine.fixedstep") the loader takes no work between the main thread's
    // waits: what a frame queued is loaded only while the main thread waits for it, so when loads
    // finish, and how far the load progress has come, follow the frame clock and not the machine's
    // speed. Released, the loader works through its whole queue as usual.
    void SetReleased(bool released);
    // All totals back to 0 (progress 1.0): what the idle loader does by itself when not held.
    void ResetProgress();

protected:
    void Run() override;
    void OnStopRequested() override;

private:
    struct Item
    {
        ZResource* resource;
        uint32_t contextId;
        uint32_t extra; // the resource's flags when it was queued
    };

    void Load(const Item& item);
    // True while the fixed step holds the loader (see SetReleased).
    bool IsHeld();

    std::deque<Item> m_queue;
    std::deque<Item> m_later; // taken once m_queue is empty
    ZCriticalSection m_queueLock;
    // An idle loader sleeps until work is queued or a stop is asked for, so a load that the main
    // thread waits for is taken at once and a game at rest (paused, or on a screen whose pictures
    // are all loaded) does not wake it.
    std::mutex m_idleMutex;
    std::condition_variable m_idleWake;
    bool m_workQueued = false;
    bool m_released = false; // guarded by the idle lock
    std::atomic<uint32_t> m_currentContext{ZNameId::kNone};
    // "engine.fixedstep" and the test load delay as of the last Enqueue.
    std::atomic<bool> m_fixedStep{false};
    std::atomic<int> m_loadDelay{0};
    int32_t m_totalCost = 0;
    int32_t m_idleRounds = 0;
    int32_t m_loadedCost = 0;
};

class ZResourceManager : public ZSingleton<ZResourceManager>
{
public:
    static constexpr int kContextSlots = 8; // the base entry and at most 7 pushed contexts
    static constexpr int kMaxTextureLoaders = 4;

    ZResourceManager();
    ~ZResourceManager();

    ZResourceGroup* GetRootGroup() const { return m_root; }
    ZResourceGroup* GetResourcesGroup() const { return m_resources; }
    ZResourceGroup* GetMetaGroup() const { return m_meta; }

    // Loading. Main thread.
    int RequestAsyncLoad(ZResource* resource, bool wait);
    void WaitFor(ZResource* resource);
    // Waits until no request is pending; a loader held by the fixed step is released meanwhile.
    void WaitForPendingLoads();
    // Under the fixed step, once a frame's loads are settled: the load progress starts afresh.
    void SettleProgress();
    // Takes over what the loader finished, then asks again for the resources due a retry.
    void ProcessFinished();
    // A resource whose load failed without its source being judged (WantsLoadRetry) is asked for
    // again by itself while something holds it: after 0.5 s, then twice as long each time it fails
    // again, at most kRetryLongestSeconds apart, by the frame clock. Let go, it is dropped from
    // the retries: its next use loads it anyway.
    static constexpr double kRetryFirstSeconds = 0.5;
    static constexpr double kRetryLongestSeconds = 8.0;
    size_t GetRetryCount() const { return m_retries.size(); }
    void UnloadParked();
    int FreeResource(ZResource* resource);
    void Park(ZResource* resource);
    void Unpark(ZResource* resource);
    // Stops the loader cooperatively and joins it; resources it had not begun return to their state
    // from before they were queued.
    void StopLoader();
    // Asks the loader to end and refuses new asynchronous loads from now on; nothing is joined here.
    void RequestStop();
    bool IsStopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }
    // Loads every resource of every kind group (each waited for), then tells the load observers.
    int LoadAllResources();
    // Unloads the tree and deletes every resource nobody references, keeping the structural groups
    // "root", "resources" and "meta". The loader is stopped first.
    void ReleaseAll();

    // Pending requests: queued, being loaded, or finished and not yet taken over.
    bool HasQueuedLoads();
    // Whether a load a screen waits for is queued or not yet taken over (sounds left out).
    bool HasScreenLoads();
    // The loader's progress; 1.0 without a loader.
    float GetLoadProgress();
    // 1 = immediate (load-mode-0 textures load at once only then); other values are only stored.
    uint8_t GetLoadMode() const { return m_loadMode; }
    void SetLoadMode(uint8_t mode) { m_loadMode = mode; }

    // Contexts. A push beyond the 8 slots, or a pop of the base entry, is refused with 1.
    int PushContext(uint32_t id, ZResourceContext* context);
    int PopContext();
    uint32_t GetCurrentContextId();
    ZResourceContext* GetCurrentContext();
    int GetContextDepth() const { return m_contextIndex; }
    void AddContextListener(ZResourceContextListener* listener) { m_contextListeners.AddListener(listener); }
    void RemoveContextListener(ZResourceContextListener* listener)
    {
        m_contextListeners.RemoveListener(listener);
    }
    ZEventProducer<ZResourceContextListener>& GetContextListeners() { return m_contextListeners; }

    void AddLoadObserver(ZResourceLoadObserver* observer);
    void RemoveLoadObserver(ZResourceLoadObserver* observer);

    // Texture decoders. The manager takes ownership and runs Init; at most 4; a decoder whose Init
    // fails is deleted. 0 when registered.
    int AddTextureLoader(ITextureLoader* loader);
    int GetTextureLoaderCount() const { return m_loaderCount; }
    // The decoder DecodeTexture hands a file of that extension to: the first that accepts it.
    ITextureLoader* FindTextureLoader(const char* extension) const;
    // Reads the texture's open source file and hands it to the first decoder that accepts the
    // extension of `path`. 1 when the file is not open, cannot be read or no decoder accepts it; a
    // file that is empty, larger than any picture or of a format no decoder takes is named in the
    // log (ReportRefusedPicture), as the decoders name what they refuse. `admit`, when given, sees
    // the file's first bytes (up to kPictureHeadBytes, where a picture's header is) and its size
    // before the rest is read: a reason it returns refuses the picture with its line, unread and
    // undecoded.
    int DecodeTexture(ZResource* texture, const ZResourcePath& path, int argument,
                      const std::function<std::string(const uint8_t* head, size_t headSize,
                                                      uint64_t fileSize)>& admit = {});
    static constexpr size_t kPictureHeadBytes = 65536;
    // The one line for a picture that is not drawn, whatever the reason, on stderr:
    // `Picture "<name>" is refused: <why>`, once for each picture and reason. Any thread.
    static void ReportRefusedPicture(const std::string& name, const std::string& why);

    // Decoded pictures. The bytes of every decoded picture alive at once, from its decode until it
    // is unloaded (in the loader's copy or the renderer's), are counted against one budget, so that
    // pictures which each pass every judge cannot together grow the game without end. Any thread.
    // The budget: the game's own pictures hold at most 31 MB at once (measured over three levels,
    // a story, the crew, the chart and a shop), so a budget four times that leaves room for any
    // screen to come; it also holds every picture of the game at once (72 MiB).
    static constexpr uint64_t kDecodedBytesBudget = 128ull << 20;
    // Counts `bytes` more when the count stays within the budget and returns true; counts nothing
    // and returns false when it would not.
    static bool ChargeDecodedBytes(uint64_t bytes);
    // Takes back bytes counted before; the count never goes below 0.
    static void ReleaseDecodedBytes(uint64_t bytes);
    static uint64_t GetDecodedBytes();
    // The most counted at once since the process started.
    static uint64_t GetDecodedBytesPeak();
    static uint64_t GetDecodedBytesBudget();
    // Another budget, for tests; 0 goes back to kDecodedBytesBudget.
    static void SetDecodedBytesBudget(uint64_t bytes);
    // Offers the image to each decoder's Save (format 6) until one writes it. 0 when written.
    int SaveImage(const char* fileName, const uint8_t* pixels, int width, int height);
    // Passed to every decode: true when the renderer needs power-of-two texture sizes.
    void SetDecoderOption(bool powerOfTwo) { m_decoderOption = powerOfTwo ? 1 : 0; }
    uint8_t GetDecoderOption() const { return m_decoderOption; }

    bool IsShuttingDown() const { return m_shuttingDown; }
    // The loader of what screens wait for, and the sounds' loader (each made at its first load).
    ZResourceLoaderThread* GetLoaderThread() const { return m_loader; }
    ZResourceLoaderThread* GetSoundLoaderThread() const { return m_soundLoader; }
    size_t GetParkedCount() const { return m_parked.size(); }

private:
    friend class ZResource;
    friend class ZResourceLoaderThread;

    // Called by ~ZResource: drops the resource from every list that still names it.
    void Forget(ZResource* resource);
    // The loader's hand-over: appended to the finished list, then out of the pending list.
    void HandOver(ZResource* resource);
    bool IsPending(ZResource* resource);
    // The loader a resource goes to: sounds (which no screen waits for) to the sounds' loader.
    ZResourceLoaderThread*& LoaderSlotFor(const ZResource* resource);
    // Whether every loader made so far runs and is not stopping: a pending load is served.
    bool LoadersServe() const;
    // Loads a queued resource on the calling thread when no loader thread can run.
    void LoadInline(ZResource* resource);
    // The loader's work on one resource, on whichever thread runs it: open, load, close, then the
    // loader's copy of the loaded bit. True when the load ran to its end (its cost counts as loaded).
    static bool LoadQueued(ZResource* resource, uint16_t queuedFlags);
    void TakeOver(ZResource* resource);
    // After a failed load: the resource's retry is set (or its wait doubled) when it wants one.
    void NoteFailedLoad(ZResource* resource);
    // Asks again for each held resource whose retry is due.
    void RetryDueLoads();

    ZEventProducer<ZResourceContextListener> m_contextListeners;
    ZResourceGroup* m_root = nullptr;
    ZResourceGroup* m_resources = nullptr;
    ZResourceGroup* m_meta = nullptr;
    std::vector<ZResourceLoadObserver*> m_loadObservers;
    bool m_shuttingDown = false;
    bool m_unloadingParked = false;
    uint8_t m_decoderOption = 0;
    uint8_t m_loadMode = 0;
    std::atomic<bool> m_stopRequested{false};
    std::vector<ZResource*> m_parked;
    std::vector<ZResource*> m_unloading; // the parked list being worked through by UnloadParked
    ZResourceLoaderThread* m_loader = nullptr;
    ZResourceLoaderThread* m_soundLoader = nullptr;
    ITextureLoader* m_loaders[kMaxTextureLoaders] = {};
    int m_loaderCount = 0;
    uint32_t m_contextIds[kContextSlots];
    ZResourceContext* m_contexts[kContextSlots] = {};
    int m_contextIndex = 0;
    ZSpinLock m_contextLock;
    ZCriticalSection m_decodeLock;
    std::vector<ZResource*> m_pending;
    std::vector<ZResource*> m_finished;
    struct SRetry
    {
        ZResource* resource;
        double due;   // frame clock; infinite while its request is out
        double delay; // the wait before this retry
    };
    std::vector<SRetry> m_retries; // main thread only
    bool m_retrying = false;
    ZSpinLock m_pendingLock;
    ZCriticalSection m_finishedLock;
};
