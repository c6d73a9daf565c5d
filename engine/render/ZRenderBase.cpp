// What both back ends share: settings, display modes, views and render state, the screen sprite,
// device resets, the texture upload queue, the atlas pages, the draw lists and the frame's
// matrices.
// Sections:
//   Settings
//   Construction and display modes
//   Frames, views and render state
//   The screen sprite
//   Device resets
//   Setting changes and debug text
//   The texture upload queue
//   Atlas pages
//   Draw classes and draw lists
//   Rendering the views
//   Matrices
#include "engine/render/ZRenderBase.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/core/ZFatalError.h"
#include "engine/platform/ZPlatformTime.h"
#include "engine/platform/ZPlatformWindow.h"
#include "engine/render/ZView.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/render/resources/ZPresentArea.h"
#include "engine/render/resources/ZPrimitive.h"
#include "engine/render/resources/ZRenderSettings.h"
#include "engine/render/resources/ZShaderLibrary.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/render/resources/ZTextureAtlas.h"
#include "engine/render/resources/ZTextureLoader.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZGeomObject.h"
#include "engine/scene/ZParticleEmitterSystem.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/scene/ZSprite.h"

// ---------------------------------------------------------------------------------------------
// Settings

namespace
{
constexpr uint32_t kNone = ZProperty::kNoGroup;
}

ZPropertyBool g_engineRenderForcePow2("engine.render.forcepow2", "Force Pow2 Textures",
                                      "Force engine to makes engines pow2 sizes", 0, kNone, false);
ZPropertyBool g_engineRenderVsync("engine.render.vsync", "Wait for sync", "Wait for vertical screen sync", 0,
                                  kNone, true);
ZPropertyBool g_renderAtlas("render.atlas", "Render Atlas", "Render texture atlas to screen", 0, kNone,
                            false);
// Init registers the renderer as a listener of this setting, and OnPropertyChanged then wraps a
// value past the last page back into the range of the pages that exist.
ZPropertyInt g_renderAtlasIndex("render.atlas.index", "Render Atlas Index",
                                "Render atlas with given index (lsatlas to list)", 0, kNone, 0, 1000, 0);
ZPropertyFloat g_renderAtlasScale("render.atlas.scale", "Scale Atlas", "Scale atlas by this much", 0, kNone,
                                  0.28f, 3.0f, 0.0f);
ZPropertyText g_renderCamera("render.camera", "Render Camera Solo", "Only render the named camera", 0, kNone,
                             "");
ZPropertyBool g_renderEveryDepthClear("render.everydepthclear", "Every Depth Clear",
                                      "Clear depth and stencil wherever a view or camera asks, even where "
                                      "they still hold their clear values",
                                      0, kNone, false);
ZPropertyBool g_renderDisableFontCache("render.disablefontcache",
                                       "Disables the position and layout caching of the font renderer",
                                       "Disables the position and layout caching of the font renderer", 0,
                                       kNone, false);
ZPropertyInt g_debugTextColor("debug.textcolor", "Debug Text Color", "Color of debug text", 0, kNone,
                              14942463, 16777215, 0);
ZPropertyInt g_renderShowTexture("render.showtexture", "", "", 0, kNone, -1, 2048, -1);
ZPropertyInt g_renderScreenDumpTexture("render.screendumptexture",
                                       "Which texture id to dump when taking screenshot. -1 is front buffer, "
                                       "-2 is back buffer, -3 is default render "
                                       "target",
                                       "Which texture id to dump when taking screenshot. -1 is front buffer, "
                                       "-2 is back buffer, -3 is default render "
                                       "target",
                                       0, kNone, -3, 1000, -3);
ZPropertyBool
    g_renderOpaqueScreenDump("render.opaquescreendump", "Force Opaque Dump",
                             "Force opaqueness for non-alpha enabled textures when taking a texture dump", 0,
                             kNone, true);

namespace
{
// The scene's drawable classes, as the frame driver sorts them.
void RegisterSceneDrawClasses()
{
    // BuildDrawList asks a geometry object for its part count and then for each part in turn. A
    // missing part comes back with flags 0 and no material, so it fails the opaque test, lands in
    // the blended or 2D bucket without a shader, and DrawBucket draws nothing for it.
    ZRenderBase::RegisterDrawClass(
        {&ZGeomObject::kTypeRecord, EDrawKind::GeomObject,
         [](ZNode* node) { return static_cast<ZGeomObject*>(node)->GetPartCount(); },
         [](ZNode* node, uint32_t index)
         {
             ZSubPrimitive* part = static_cast<ZGeomObject*>(node)->GetPart(index);
             return part ? SDrawPart{part, part->GetMaterial(), part->GetPartFlags()}
                         : SDrawPart{nullptr, nullptr, 0};
         },
         nullptr});
    // A sprite has no parts: its one material decides through opacity, pictures and shader whether
    // and how it is drawn, so only that callback is filled in.
    ZRenderBase::RegisterDrawClass({&ZSprite::kTypeRecord, EDrawKind::Sprite, nullptr, nullptr,
                                    [](ZNode* node) { return static_cast<ZSprite*>(node)->GetMaterial(); }});
    // Text and particle nodes need no callbacks, because BuildDrawList adds one record per node
    // without part, material or shader, and DrawBucket hands the node itself to the matching draw
    // method.
    ZRenderBase::RegisterDrawClass({&ZFontText::kTypeRecord, EDrawKind::Text, nullptr, nullptr, nullptr});
    ZRenderBase::RegisterDrawClass(
        {&ZParticleEmitterSystem::kTypeRecord, EDrawKind::Particles, nullptr, nullptr, nullptr});
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and display modes

ZRenderBase::ZRenderBase()
{
    // The table of draw classes is shared by all renderers. Registering a type again replaces its
    // entry, so making a second renderer adds no duplicates.
    RegisterSceneDrawClasses();
    ResetViewList();
    g_render = this;
}

ZRenderBase::~ZRenderBase()
{
    // The pointer is no longer mapped through a picture that is gone.
    ClearCurrentPresentArea();
    // Init sets this flag when it registers the listeners, so a renderer that was never started
    // has nothing to take back.
    if (m_listenersRegistered)
    {
        g_renderAtlasIndex.RemoveListener(this);
        if (ZResourceManager* manager = ZResourceManager::PeekInstance())
            manager->RemoveContextListener(this);
    }
    DeleteAuxiliary();
    DeleteRenderState();
    // The renderer owns the views handed to AddView. Deleting a view leaves its list entry alone,
    // so the next index can still be read afterwards; ResetViewList then clears the entries, which
    // would otherwise keep pointers to deleted views.
    for (int i = m_firstView; i >= 0; i = m_viewEntries[i].next)
        delete m_viewEntries[i].view;
    ResetViewList();
    // CreatePage puts every page into this list, chained ones included, so one pass frees them
    // all. The context and dirty lists only borrow the same pointers and are just emptied.
    for (ZTextureAtlas* page : m_pages)
        delete page;
    m_pages.clear();
    m_contextPages.clear();
    m_dirtyPages.clear();
    m_uploadQueue.clear();
    // The constructor of a later renderer may have replaced the global pointer; in that case it
    // must stay as it is.
    if (g_render == this)
        g_render = nullptr;
}

void ZRenderBase::DeleteRenderState()
{
    // The state is released through its own Destroy rather than by delete. Clearing the pointer
    // lets Init call this again, and SetStateId and ApplyRenderState then see that there is no
    // state.
    if (m_renderState)
        m_renderState->Destroy();
    m_renderState = nullptr;
}

// May run again for a new device. The overlay and the text renderer are kept once made, while the
// particle renderer and the render state are replaced on each call. This base version always
// returns 0.
int ZRenderBase::Init(int width, int height, bool windowed, ZPlatformWindow* window)
{
    (void)window;
    // The decoders come with the renderer: the manager gets them when the renderer starts.
    if (!m_resourceManager)
        SetResourceManager(ZResourceManager::PeekInstance());
    ReleaseDefaultQuad();
    m_width = width;
    m_height = height;
    if (windowed)
        EnableStateA(kRenderWindowed);
    else
        DisableStateA(kRenderWindowed);
    // Made only when overlays are enabled, and only once; RenderViews tests the pointer before it
    // draws one.
    if (TestStateA(kRenderOverlays) && !m_overlay)
        m_overlay = CreateOverlay();
    // On a first start the text renderer is created. On a later one it is kept, and the scene is
    // told instead to drop its laid-out text and device buffers, which belong to the old device.
    if (!m_textRenderer)
        m_textRenderer = CreateTextRenderer();
    else
        OnDeviceReset();
    // The particle renderer is made anew for the new device.
    DeleteParticleRenderer();
    m_particleRenderer = CreateParticleRenderer();
    DeleteRenderState();
    m_renderState = CreateRenderState();
    if (g_renderDebug.GetValue())
        EnableStateC(kRenderDebugShapes);
    // Registered once however often Init runs, as a second registration could make each change
    // arrive twice.
    if (!m_listenersRegistered)
    {
        if (ZResourceManager* manager =
                m_resourceManager ? m_resourceManager : ZResourceManager::PeekInstance())
            manager->AddContextListener(this);
        g_renderAtlasIndex.AddListener(this);
        m_listenersRegistered = true;
    }
    return 0;
}

void ZRenderBase::SetSize(int width, int height)
{
    m_width = width;
    m_height = height;
    // The views are refreshed after both sizes are stored, so that whatever they read back from
    // the renderer is the new size.
    RefreshViews();
}

void ZRenderBase::SetOutputScale(float x, float y)
{
    m_outputScaleX = x;
    m_outputScaleY = y;
}

void ZRenderBase::SetResourceManager(ZResourceManager* manager)
{
    m_resourceManager = manager;
    // The decoders are added only to a manager that has none, so setting the same manager again,
    // or one with its own loaders, does not add them a second time.
    if (manager && manager->GetTextureLoaderCount() == 0)
    {
        manager->AddTextureLoader(new ZTextureLoaderOpenJpeg());
        manager->AddTextureLoader(new ZTextureLoaderDevil());
    }
}

bool ZRenderBase::HasDisplayMode(int width, int height) const
{
    return std::find(m_displayModes.begin(), m_displayModes.end(), std::make_pair(width, height)) !=
           m_displayModes.end();
}

void ZRenderBase::AddDisplayMode(int width, int height)
{
    // Keeps each size once, however often a device reports it with different refresh rates or
    // formats.
    if (!HasDisplayMode(width, height))
        m_displayModes.emplace_back(width, height);
}

void ZRenderBase::OnOutOfVideoMemory()
{
    ZFatalError("The game ran out of video memory. Try closing some applications and starting again.");
}

// Takes the wanted size in width and height and overwrites them with the chosen one. An aspect of
// -1 or less accepts every shape. False means that no listed mode is at least as large as the
// request in both directions and near enough in shape; the arguments are then unchanged.
bool ZRenderBase::ChooseDisplayMode(int& width, int& height, float aspect) const
{
    if (g_renderDesktopResolution.GetValue())
    {
        plat::DisplayMode mode;
        if (plat::GetPrimaryDesktopMode(mode))
        {
            // The desktop's size wins over the request and over the aspect. When it cannot be
            // read, both sides become 0 and the result is still true, so callers must be ready for
            // a size of zero.
            width = mode.width;
            height = mode.height;
        }
        else
            width = height = 0;
        return true;
    }
    const std::pair<int, int>* best = nullptr;
    float tolerance = 0.05f;
    for (;;)
    {
        for (const auto& mode : m_displayModes)
        {
            // The aspect is compared as width divided by height. For 1.333 with a tolerance of
            // 0.05, 1024x768 (1.333) is taken and 1280x720 (1.778) is not.
            const bool takes =
                aspect <= -1.0f || std::fabs(float(mode.first) / float(mode.second) - aspect) <= tolerance;
            if (!takes)
                continue;
            // An exact match needs no change to the arguments and ends the search at once.
            if (mode.first == width && mode.second == height)
                return true;
            // A candidate must cover the request on both sides, and it replaces the best one only
            // if it is no larger on either side. For a request of 800x600, 1024x768 replaces
            // 1280x1024, but 1152x720 does not replace 1024x768.
            if (mode.first >= width && mode.second >= height &&
                (!best || (mode.first - width <= best->first - width &&
                           mode.second - height <= best->second - height)))
                best = &mode;
        }
        tolerance += 0.2f;
        const int bestHeight = best ? best->second : 0;
        // A further pass with a looser shape is made only while the best height exceeds the
        // request by more than a third. For a height of 600, a best of 768 ends the search (168 <=
        // 200) and one of 1024 goes on (424). The passes use 0.05, 0.25, 0.45 and 0.65; the next
        // value, 0.85, is past the limit.
        if (aspect <= -1.0f || bestHeight - height <= height / 3 || tolerance >= 0.8f)
            break;
    }
    if (best)
    {
        width = best->first;
        height = best->second;
    }
    return best != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Frames, views and render state

int ZRenderBase::RenderFrame()
{
    // The per-frame counters start again here, so after a frame they describe that frame alone.
    // Clearing the skipped mark also makes a second DrawSkippedFrame do nothing.
    m_lastFrameSkipped = false;
    m_spritesLackingPicture = 0;
    m_depthClears = 0;
    if (g_engineRenderVsync.GetValue())
        WaitForVerticalSync();
    // In this mode the sprite's visibility is brought into line each frame, which undoes changes
    // that other code made to its hidden flag.
    if (TestStateA(kRenderScreenSprite))
        ApplyScreenSprite();
    AddDebugGrids();
    return 0;
}

void ZRenderBase::SkipFrame()
{
    // A skipped frame still counts, so code that follows the frame number sees it advance.
    ++m_frameCount;
    m_lastFrameSkipped = true;
}

void ZRenderBase::DrawSkippedFrame()
{
    if (!m_lastFrameSkipped)
        return;
    // The frame was counted when it was skipped: drawing it now counts nothing more.
    const uint32_t frames = m_frameCount;
    RenderFrame();
    // If skipping took the count from 10 to 11 and drawing raises it to 12, it goes back to 11
    // here.
    m_frameCount = frames;
}

void ZRenderBase::SetStateId(uint32_t id)
{
    if (m_renderState)
        m_renderState->SetId(id);
}

ZRenderState* ZRenderBase::ApplyRenderState(ZRenderState* state)
{
    // Without a new state, or before Init has made the current one, the current pointer is handed
    // back; it may be null.
    if (!state || !m_renderState)
        return m_renderState;
    // States are told apart by id alone. Code that changes the device's state by other means has
    // to change the id through SetStateId, or a state with the same id would be skipped here.
    if (state->GetId() == m_renderState->GetId())
        return m_renderState;
    // The wanted state is applied relative to the current one. The id is copied only afterwards,
    // so ApplyFrom still sees the old id, and the next request for the same state returns early.
    ZRenderState* result = state->ApplyFrom(m_renderState);
    m_renderState->SetId(state->GetId());
    return result;
}

void ZRenderBase::ResetViewList()
{
    // Clears the entries without deleting views; the destructor deletes them before it calls this.
    for (int i = 0; i < kMaxViews; ++i)
    {
        m_viewEntries[i] = ViewEntry{};
        // Index 0 is taken first.
        m_freeViewEntries[i] = kMaxViews - 1 - i;
    }
    m_viewCount = 0;
    m_firstView = -1;
}

void ZRenderBase::AddView(ZView* view, float priority)
{
    if (!view || m_viewCount >= uint32_t(kMaxViews))
    {
        std::fprintf(stderr, "ZRenderBase: no room for another view (at most %d)\n", kMaxViews);
        return;
    }
    // The free list is read from its end: with no views the last element gives slot 0, the next
    // call slot 1 and so on. The slot is only storage, and the drawing order comes from the prev
    // and next links.
    const int index = m_freeViewEntries[kMaxViews - 1 - int(m_viewCount)];
    ++m_viewCount;
    ViewEntry& entry = m_viewEntries[index];
    entry.view = view;
    entry.priority = priority;
    // Behind every view of a lower or equal priority.
    int prev = -1;
    int at = m_firstView;
    // Equal priorities are walked past, so views of the same priority keep the order in which they
    // were added. Priorities 1, 5, 1 give the first, the third and then the second view.
    while (at >= 0 && m_viewEntries[at].priority <= priority)
    {
        prev = at;
        at = m_viewEntries[at].next;
    }
    entry.prev = prev;
    entry.next = at;
    // Without a predecessor the new view becomes the head of the list, which is drawn first.
    if (prev >= 0)
        m_viewEntries[prev].next = index;
    else
        m_firstView = index;
    if (at >= 0)
        m_viewEntries[at].prev = index;
}

// The index counts along the list in priority order and is not a slot number. If views are added
// with priorities 5 and 1, index 0 is the second one. An index past the end gives null.
ZView* ZRenderBase::GetView(uint32_t index) const
{
    if (index >= m_viewCount)
        return nullptr;
    int at = m_firstView;
    for (uint32_t i = 0; i < index && at >= 0; ++i)
        at = m_viewEntries[at].next;
    return at >= 0 ? m_viewEntries[at].view : nullptr;
}

void ZRenderBase::RefreshViews()
{
    for (int i = m_firstView; i >= 0; i = m_viewEntries[i].next)
        m_viewEntries[i].view->Refresh();
}

ZShaderBase* ZRenderBase::CreateShaderDef(const char* name)
{
    return new ZShaderBase(name);
}

// ---------------------------------------------------------------------------------------------
// The screen sprite

void ZRenderBase::SetScreenSpriteMode(bool on)
{
    // Only the mode flag changes here; the sprite itself follows in the next RenderFrame.
    if (on)
        EnableStateA(kRenderScreenSprite);
    else
        DisableStateA(kRenderScreenSprite);
}

void ZRenderBase::SetScreenSpriteShown(bool on)
{
    if (on)
        EnableStateC(kRenderScreenSpriteShown);
    else
        DisableStateC(kRenderScreenSpriteShown);
    // Applied at once, so the change does not have to wait for a frame and also works outside
    // screen-sprite mode.
    ApplyScreenSprite();
}

void ZRenderBase::SetScreenSpriteOverlay(bool on)
{
    if (on)
        EnableStateC(kRenderScreenSpriteOverlay);
    else
        DisableStateC(kRenderScreenSpriteOverlay);
    ApplyScreenSprite();
}

void ZRenderBase::SetScreenFade(float value)
{
    m_screenFade = value;
    // The screen sprite carries the fade as its opacity.
    if (m_screenSprite)
        m_screenSprite->SetAlpha(value);
}

void ZRenderBase::SetScreenSprite(ZSprite* sprite)
{
    m_screenSprite = sprite;
    // The rest concerns only the mode in which the sprite brings its own texture. Otherwise
    // SetScreenTexture supplies the picture and size, and ApplyScreenSprite the visibility.
    if (!sprite || !TestStateA(kRenderScreenOwnTexture))
        return;
    ZMaterial* material = sprite->GetMaterial();
    ZTextureResource* texture = material ? material->GetTexture(0) : nullptr;
    if (!texture)
        return;
    // A sprite showing its own texture takes that texture's size and is shown at once; it is not
    // given another texture (SetScreenTexture leaves it alone).
    sprite->SetSize(float(texture->GetImageWidth()), float(texture->GetImageHeight()));
    sprite->SetHidden(false);
}

int ZRenderBase::SetScreenTexture(ZTexture* texture)
{
    // Having nothing to do is not an error: the result is 0 here as well.
    if (!texture || !m_screenSprite || TestStateA(kRenderScreenOwnTexture))
        return 0;
    if (ZMaterial* material = m_screenSprite->GetMaterial())
        material->SetTexture(0, texture, true);
    m_screenSprite->SetSize(float(texture->GetImageWidth()), float(texture->GetImageHeight()));
    return 0;
}

void ZRenderBase::ApplyScreenSprite()
{
    // In own-texture mode SetScreenSprite has already shown the sprite, and its visibility is left
    // to whoever owns it.
    if (!m_screenSprite || TestStateA(kRenderScreenOwnTexture))
        return;
    const bool shown = TestStateC(kRenderScreenSpriteShown | kRenderScreenSpriteOverlay);
    // Run every frame in screen-sprite mode: listeners hear of real changes only.
    if (m_screenSprite->IsHidden() == shown)
        m_screenSprite->SetHidden(!shown);
}

// ---------------------------------------------------------------------------------------------
// Device resets

void ZRenderBase::OnDeviceReset()
{
    // Nodes that keep laid-out text or device buffers rebuild them on their next draw.
    if (ZSceneTree* tree = ZSceneTree::PeekInstance())
        tree->InvalidateLayout();
}

void ZRenderBase::CommitDefaultAtlasPages()
{
    QueueContextPages(kDefaultContext);
}

int ZRenderBase::CreateTextureOfSize(int width, int height)
{
    // Null stands for the pixels: the texture is made by size alone and gets its contents later.
    return CreateTexture(width, height, nullptr, 0, true);
}

int ZRenderBase::ResetDeviceState(bool restoreContents)
{
    (void)restoreContents;
    if (m_renderState)
        m_renderState->Reset();
    return 0;
}

// Puts the caches back to identity and sends that projection. No view matrix is sent, but with the
// cached camera cleared the next SendViewMatrix cannot match the cache and has to send one.
int ZRenderBase::ResetMatrices()
{
    m_cachedView.SetIdentity();
    m_cachedProjection.SetIdentity();
    SetProjectionMatrix(m_cachedProjection);
    m_cachedCamera = nullptr;
    return 0;
}

int ZRenderBase::ReloadResources()
{
    // The shaders are reloaded before the state is reset, so the state does not go on describing
    // the device as the old shaders left it.
    if (ZShaderLibrary* library = ZShaderLibrary::GetInstance())
        library->Reload();
    if (m_renderState)
        m_renderState->Reset();
    return 0;
}

int ZRenderBase::RestoreSurfaces()
{
    RefreshViews();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Setting changes and debug text

void ZRenderBase::OnPropertyChanged(ZProperty* property)
{
    // One handler may serve several settings; all but the atlas index are ignored.
    if (property != &g_renderAtlasIndex)
        return;
    const uint32_t count = uint32_t(m_pages.size());
    const int32_t value = g_renderAtlasIndex.GetValue();
    // Without pages there is nothing to wrap into: the value stays.
    if (count == 0 || (value >= 0 && uint32_t(value) < count))
        return;
    // Adding the count first brings small negative values round to the end. With 3 pages, 5 gives
    // 8 % 3 = 2, and -1 gives 2 as well, since the unsigned sum wraps to 2. The value written back
    // is in range, so a notification for it returns above.
    const int32_t wrapped = int32_t((count + uint32_t(value)) % count);
    g_renderAtlasIndex.SetValue(wrapped);
}

void ZRenderBase::DebugPrintfAt(float x, float y, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 511 characters plus the terminator.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    AddDebugText(x, y, text);
}

void ZRenderBase::DebugPrintf(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // The position (-1, -1) stands for text without a place of its own; DebugPrintfAt is the
    // variant with coordinates.
    AddDebugText(-1.0f, -1.0f, text);
}

uint32_t ZRenderBase::GetTicks() const
{
    return plat::GetTickCount();
}

// ---------------------------------------------------------------------------------------------
// The texture upload queue

int ZRenderBase::RequestTextureUpload(ZTexture* texture, bool now)
{
    // Alpha-only textures and those already handed over need no upload, which counts as success.
    if (!texture || (texture->GetTextureFlags() & kTextureAlphaOnly) ||
        texture->TestFlags(kResourceDataReady))
        return 0;
    // A texture still queued belongs to the loader, which may be writing its pixels right now:
    // it goes to the device once the main thread has taken it over, never half decoded, and
    // never earlier or later depending on how fast the loader happened to be.
    if (texture->TestFlags(kResourceQueued))
        return now ? 1 : 0;
    // The immediate path returns the device's result, 0 for success. The queued path below returns
    // 0 as soon as the texture is in line, so its result says nothing about the upload itself.
    if (now)
        return MakeTextureResident(texture);
    ZSpinLockGuard guard(m_uploadLock);
    m_uploadQueue.push_back(texture);
    return 0;
}

// Uploads on the spot and reports 0 only if this call made the texture resident. Unlike
// RequestTextureUpload, it answers 1 for a texture that is already up or still with the loader.
int ZRenderBase::UploadTextureNow(ZTexture* texture)
{
    if (!texture || (texture->GetTextureFlags() & kTextureAlphaOnly) ||
        texture->TestFlags(kResourceDataReady | kResourceQueued))
        return 1;
    // Taken out of the queue first, so that ProcessUploadQueue does not upload it a second time.
    ForgetQueuedTexture(texture);
    const int result = MakeTextureResident(texture);
    if (result == 0)
        AfterResident(texture);
    return result;
}

// The answer holds only for the moment the lock was held; another thread may add a texture right
// afterwards.
bool ZRenderBase::HasQueuedUploads() const
{
    ZSpinLockGuard guard(m_uploadLock);
    return !m_uploadQueue.empty();
}

size_t ZRenderBase::GetQueuedUploadCount() const
{
    ZSpinLockGuard guard(m_uploadLock);
    return m_uploadQueue.size();
}

// Removes every occurrence, as RequestTextureUpload does not check for duplicates. It has to run
// before a queued texture is destroyed, since the queue holds plain pointers.
void ZRenderBase::ForgetQueuedTexture(ZTexture* texture)
{
    ZSpinLockGuard guard(m_uploadLock);
    m_uploadQueue.erase(std::remove(m_uploadQueue.begin(), m_uploadQueue.end(), texture),
                        m_uploadQueue.end());
}

// Uploads from the front of the queue until it is empty or the budget, in seconds, is used up, and
// returns how many entries were taken. The time is checked after each texture, so even a budget of
// 0 handles one and the queue keeps moving.
uint32_t ZRenderBase::ProcessUploadQueue(float budget)
{
    float spent = 0.0f;
    uint32_t taken = 0;
    for (;;)
    {
        const uint32_t start = GetTicks();
        ZTexture* texture = nullptr;
        // The lock covers only the removal of one entry. It is free during the upload, so a loader
        // thread that queues a texture does not have to wait for the device.
        m_uploadContention += m_uploadLock.Lock();
        if (!m_uploadQueue.empty())
        {
            texture = m_uploadQueue.front();
            m_uploadQueue.pop_front();
        }
        m_uploadLock.Unlock();
        if (!texture)
            break;
        // Loaded again meanwhile: its hand-over queues it anew.
        if (!texture->TestFlags(kResourceQueued) && MakeTextureResident(texture) == 0)
            AfterResident(texture);
        const uint32_t now = GetTicks();
        // Milliseconds, across a wrap of the tick counter.
        spent += float(uint32_t(now - start)) / 1000.0f;
        // Entries that were passed over or failed to upload count as well, since they too have
        // left the queue.
        ++taken;
        if (spent >= budget)
            break;
    }
    return taken;
}

void ZRenderBase::AfterResident(ZTexture* texture)
{
    // Called only after a successful upload: a texture whose alpha comes from a second picture has
    // it applied once the colour is on the device.
    if (ZTextureResource* alpha = texture->GetAlphaTexture())
        texture->ApplyAlphaTexture(alpha);
}

void ZRenderBase::FlushUploadQueue()
{
    // Each round may take up to ten seconds, and rounds go on until nothing is left. Textures
    // queued meanwhile by other threads are uploaded too.
    while (HasQueuedUploads())
        ProcessUploadQueue(10.0f);
}

// ---------------------------------------------------------------------------------------------
// Atlas pages

ZTextureAtlas* ZRenderBase::CreatePage(int width, int height, uint32_t context)
{
    // A page's number is its position in m_pages, the same number that the atlas index setting
    // selects. The page has a size but no storage yet; callers still have to Allocate it and link
    // it to its context.
    ZTextureAtlas* page = new ZTextureAtlas(this, context, int(m_pages.size()));
    page->SetSize(width, height);
    m_pages.push_back(page);
    return page;
}

ZTextureAtlas* ZRenderBase::FindPage(uint32_t context) const
{
    // The list holds one page per context, the head of a chain; further pages of the same context
    // are reached through GetNext.
    for (ZTextureAtlas* page : m_contextPages)
    {
        if (page->GetContext() == context)
            return page;
    }
    return nullptr;
}

namespace
{
// A page side for an image side: 512 when it fits, else the next power of two (0: too large).
int PageSide(int side)
{
    if (side <= 512)
        return 512;
    // An image of 513 pixels needs a side of 1024. Width and height are rounded separately, so
    // 600x100 leads to a page of 1024x512.
    return NextPowerOfTwo(uint32_t(side));
}
} // namespace

int ZRenderBase::PlaceInAtlas(ZTexture* texture)
{
    // The image is placed from its pixels in memory, so they must still be there, and the page
    // takes formats of four bytes per pixel only. The result is 0 when placed and 1 when the
    // texture has to do without an atlas.
    if (!texture || !texture->GetPixels() || PixelFormatBytes(texture->GetPixelFormat()) != 4)
        return 1;
    const int w = texture->GetImageWidth();
    const int h = texture->GetImageHeight();
    const int pageW = PageSide(w);
    const int pageH = PageSide(h);
    if (w <= 0 || h <= 0 || pageW == 0 || pageH == 0)
        return 1;
    // Pages are kept apart by context, so one page holds images of a single context only.
    const uint32_t context = texture->GetContextId();
    ZTextureAtlas* first = FindPage(context);
    if (!first)
    {
        first = CreatePage(pageW, pageH, context);
        if (first->Allocate(pageW, pageH) != 0)
            return 1;
        // The page becomes known as the context's head only after its storage exists, so a failed
        // allocation is not found by later searches.
        m_contextPages.push_back(first);
        std::sort(m_contextPages.begin(), m_contextPages.end(),
                  [](const ZTextureAtlas* a, const ZTextureAtlas* b)
                  { return a->GetContext() < b->GetContext(); });
    }
    ZTextureAtlas* last = first;
    // Older pages are tried first, which fills gaps before a new page is made. The walk also
    // leaves the end of the chain in last, where a new page is attached.
    for (ZTextureAtlas* page = first; page; page = page->GetNext())
    {
        last = page;
        if (page->Place(texture) == 0)
            return 0;
    }
    // The new page is sized for this image, not like the first page, so the pages of one chain can
    // differ in size.
    ZTextureAtlas* page = CreatePage(pageW, pageH, context);
    if (page->Allocate(pageW, pageH) != 0)
        return 1;
    last->SetNext(page);
    return page->Place(texture);
}

void ZRenderBase::QueueDirtyPage(ZTextureAtlas* page)
{
    ZSpinLockGuard guard(m_atlasLock);
    // A page is listed once however many images are placed on it, so it is committed once.
    if (std::find(m_dirtyPages.begin(), m_dirtyPages.end(), page) == m_dirtyPages.end())
        m_dirtyPages.push_back(page);
}

size_t ZRenderBase::GetDirtyPageCount()
{
    ZSpinLockGuard guard(m_atlasLock);
    return m_dirtyPages.size();
}

void ZRenderBase::CommitAtlasPages()
{
    // The list is swapped out under the lock and committed without it. Pages that become dirty
    // during the commits go into the fresh list and wait for the next call, and a commit that
    // queues a page cannot block on the lock.
    std::vector<ZTextureAtlas*> pages;
    {
        ZSpinLockGuard guard(m_atlasLock);
        pages.swap(m_dirtyPages);
    }
    for (ZTextureAtlas* page : pages)
        page->Commit();
}

// Commits one page ahead of the others, for a caller that needs its pixels right away. A clean or
// null page is left alone.
void ZRenderBase::CommitPageNow(ZTextureAtlas* page)
{
    if (!page || !page->IsDirty())
        return;
    {
        ZSpinLockGuard guard(m_atlasLock);
        // Taken off the list so that CommitAtlasPages does not commit the same page again.
        m_dirtyPages.erase(std::remove(m_dirtyPages.begin(), m_dirtyPages.end(), page), m_dirtyPages.end());
    }
    page->Commit();
}

void ZRenderBase::QueueContextPages(uint32_t context)
{
    // Walks the context's whole chain. A context without pages gives null at the start and nothing
    // happens.
    for (ZTextureAtlas* page = FindPage(context); page; page = page->GetNext())
    {
        if (page->IsDirty())
            QueueDirtyPage(page);
    }
}

void ZRenderBase::OnContextChanged(uint32_t previousId, uint32_t newId)
{
    (void)newId;
    // The context being left is the one whose pages are queued; the new one has yet to fill its
    // own.
    QueueContextPages(previousId);
}

// ---------------------------------------------------------------------------------------------
// Draw classes and draw lists

namespace
{
std::vector<SDrawClass>& DrawClasses()
{
    // Built on first use, so a class can be registered from any static initialiser, whatever the
    // order of the source files.
    static std::vector<SDrawClass> classes;
    return classes;
}

// The entry for the node's class: the kinds are tested in order, geometry objects first.
const SDrawClass* ClassOf(const ZNode* node)
{
    if (!node)
        return nullptr;
    // Entries stand in the order of registration, so the search cannot stop at the first match: a
    // node whose class derives from two registered types must get the lowest kind. The pointer
    // stays good only until the table changes.
    const SDrawClass* found = nullptr;
    for (const SDrawClass& entry : DrawClasses())
    {
        if (node->IsA(*entry.type) && (!found || entry.kind < found->kind))
            found = &entry;
    }
    return found;
}

// The render state flag that the 2D bucket is drawn without.
constexpr uint32_t kDepthStateFlag = 1;
} // namespace

// An entry for the same type replaces the old one, so a class can be given new callbacks.
void ZRenderBase::RegisterDrawClass(const SDrawClass& entry)
{
    if (!entry.type)
        return;
    UnregisterDrawClass(entry.type);
    DrawClasses().push_back(entry);
}

void ZRenderBase::UnregisterDrawClass(const ZTypeRecord* type)
{
    auto& classes = DrawClasses();
    // Compared by type id, not by the address of the record. A type that was never registered
    // leaves the table unchanged.
    classes.erase(std::remove_if(classes.begin(), classes.end(),
                                 [type](const SDrawClass& entry) { return entry.type->id == type->id; }),
                  classes.end());
}

namespace
{
// A stage names a picture whose pixels are neither loaded nor held by the device.
bool LacksPicture(const ZMaterial& material)
{
    // Stages without a texture are fine; a single stage with a missing picture is enough to hold
    // the sprite back. Pixels already resident on the device count even after the copy in memory
    // was unloaded.
    for (int stage = 0; stage < ZMaterial::kStages; ++stage)
    {
        const ZTextureResource* texture = material.GetTexture(stage);
        // Held by the loader (loaded again after an unload, say), it is not there yet either.
        if (texture && (!texture->IsLoaded() || texture->TestFlags(kResourceQueued)) &&
            !(texture->GetTextureFlags() & kTextureResident))
            return true;
    }
    return false;
}
} // namespace

void ZRenderBase::BuildDrawList(ZCamera* camera, std::vector<DrawRecord>& opaque, uint32_t& opaqueCount,
                                std::vector<DrawRecord>& blended, uint32_t& blendedCount,
                                std::vector<DrawRecord>& flat, uint32_t& flatCount)
{
    // The counts, not the vector sizes, say how many records are valid. The vectors keep their
    // size between cameras, so what lies past the count is left over from earlier lists.
    opaqueCount = blendedCount = flatCount = 0;
    if (!camera)
        return;
    const SDrawEntry* entries = camera->GetEntries();
    const uint32_t count = camera->GetEntryCount();
    const auto add = [this](std::vector<DrawRecord>& bucket, uint32_t& n, const SDrawEntry& entry,
                            ZSubPrimitive* part, ZMaterial* material, ZShaderBase* shader)
    {
        // A full bucket takes no more: later items of this camera are not drawn this frame.
        if (n >= kBucketSize)
            return;
        // Grows to 64 records and then doubles up to the limit. Because the full test comes first,
        // the new size always has room for record n.
        if (n == bucket.size())
            bucket.resize(std::min<size_t>(std::max<size_t>(64, 2 * bucket.size()), kBucketSize));
        DrawRecord& record = bucket[n++];
        record.part = part;
        record.node = entry.node;
        record.lights = &m_lights;
        record.shader = shader;
        record.material = material;
        // The world matrix is the one the camera collected for this entry; the record keeps its
        // own copy.
        record.world = entry.world;
        record.alpha = 1.0f;
    };
    for (uint32_t i = 0; i < count; ++i)
    {
        const SDrawEntry& entry = entries[i];
        ZNode* node = entry.node;
        const SDrawClass* kind = ClassOf(node);
        if (!kind)
            continue;
        // The 2D flag overrides the sorting by opacity: such nodes go into the flat bucket, which
        // DrawCamera draws last and without depth.
        const bool is2D = node->TestFlags(kNode2D);
        switch (kind->kind)
        {
        case EDrawKind::GeomObject:
        {
            const uint32_t parts = kind->partCount ? kind->partCount(node) : 0;
            for (uint32_t p = 0; p < parts && kind->getPart; ++p)
            {
                const SDrawPart part = kind->getPart(node, p);
                ZShaderBase* shader = part.material ? part.material->GetShader() : nullptr;
                if (is2D)
                {
                    add(flat, flatCount, entry, part.part, part.material, shader);
                    continue;
                }
                // An opaque part passes every test below: bit 0x1 clear in the state id, no
                // texture or an opaque one at stage 0, and part flags with some bit other than the
                // blended one. Flags of 0x1 pass, while 0x8 and 0x9 are blended and so is 0. A
                // missing state or texture does not stand in the way.
                const ZRenderState* state = part.material ? part.material->GetRenderState() : nullptr;
                const ZTextureResource* texture = part.material ? part.material->GetTexture(0) : nullptr;
                // A part with see-through vertex colours (0x8) is blended like a translucent texture:
                // drawn front to back with depth writes it would hide what lies behind it.
                const bool opaqueItem = (!state || (state->GetId() & 0x1) == 0) &&
                                        (!texture || texture->IsOpaque()) &&
                                        (part.stateWord & ~uint16_t(kSubPrimBlended)) != 0 &&
                                        (part.stateWord & kSubPrimBlended) == 0;
                if (opaqueItem)
                    add(opaque, opaqueCount, entry, part.part, part.material, shader);
                else
                    add(blended, blendedCount, entry, part.part, part.material, shader);
            }
            break;
        }
        case EDrawKind::Sprite:
        {
            ZMaterial* material = kind->material ? kind->material(node) : nullptr;
            // A fully transparent sprite would change nothing on the screen, so it takes up no
            // record.
            if (!material || material->GetOpacity() == 0.0f)
                break;
            // A picture still loading (or that never will) has no pixels to sample: the device would
            // draw the quad plain white. Nothing shows until the picture is there.
            if (LacksPicture(*material))
            {
                ++m_spritesLackingPicture;
                break;
            }
            if (is2D)
                add(flat, flatCount, entry, nullptr, material, material->GetShader());
            else
                add(blended, blendedCount, entry, nullptr, material, material->GetShader());
            break;
        }
        case EDrawKind::Text:
        case EDrawKind::Particles:
            // Always in the flat bucket, whether or not the node has the 2D flag.
            add(flat, flatCount, entry, nullptr, nullptr, nullptr);
            break;
        }
    }
}

void ZRenderBase::DrawSpriteRecord(ZCamera* camera, const DrawRecord& record)
{
    // A material without a shader gives a record without one, and the sprite is passed over.
    if (record.shader)
        record.shader->Draw(camera, record);
}

void ZRenderBase::DrawBucket(ZCamera* camera, DrawRecord* records, uint32_t count, bool backwards)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        // Backwards draws the last record first. DrawCamera uses that order for the blended and
        // flat buckets, where later draws cover earlier ones, and plain order for the opaque
        // bucket.
        const DrawRecord& record = records[backwards ? count - 1 - i : i];
        const SDrawClass* kind = ClassOf(record.node);
        // The material is noted before the draw, so that the pixels it fills are charged to it;
        // text and particles have no material and go by a label.
        if (FillStatsOn())
            SetFillMaterial(record.material, !kind                                ? nullptr
                                             : kind->kind == EDrawKind::Text      ? "text"
                                             : kind->kind == EDrawKind::Particles ? "particles"
                                                                                  : nullptr);
        if (kind && kind->kind == EDrawKind::Sprite)
        {
            DrawSpriteRecord(camera, record);
            continue;
        }
        // Only nodes of exactly the registered class are drawn as text. The record of a derived
        // class has no shader either, so none of the branches below draws it.
        const bool text =
            kind && kind->kind == EDrawKind::Text && record.node->GetTypeRecord()->id == kind->type->id;
        // Sprites that are still waiting go out before anything else is drawn, or the later item
        // would end up beneath them. Text that can join a run of sprites is the exception and
        // keeps the run open.
        if (!text || !TextJoinsRuns())
            FlushSprites();
        if (text)
            DrawTextNode(record.node, camera, record);
        else if (kind && kind->kind == EDrawKind::Particles)
            DrawParticleSystem(record.node, camera, record);
        else if (record.shader)
            record.shader->Draw(camera, record);
    }
    // Nothing may wait past the end of the bucket: DrawCamera changes the depth flag or starts
    // another bucket next, and late sprites would be drawn under the wrong state.
    FlushSprites();
}

void ZRenderBase::DrawCamera(ZCamera* camera)
{
    uint32_t opaqueCount = 0, blendedCount = 0, flatCount = 0;
    // The three buckets are members and are used again for each camera, so their storage is not
    // allocated anew every frame.
    BuildDrawList(camera, m_opaque, opaqueCount, m_blended, blendedCount, m_flat, flatCount);
    // Opaque parts come first so that the depth they leave behind can hide blended ones, which
    // follow and mix with what is already there.
    DrawBucket(camera, m_opaque.data(), opaqueCount, false);
    DrawBucket(camera, m_blended.data(), blendedCount, true);
    if (flatCount > 0)
    {
        // The 2D bucket is layered by order alone. The flag has to be set again afterwards, or the
        // next camera's geometry would be drawn without it.
        SetRenderStateFlag(kDepthStateFlag, false);
        DrawBucket(camera, m_flat.data(), flatCount, true);
        SetRenderStateFlag(kDepthStateFlag, true);
    }
}

// ---------------------------------------------------------------------------------------------
// Rendering the views

namespace
{
bool TakesPart(const ZCamera* camera)
{
    // The camera's own flag is tested first. A camera inside a hierarchy must also be active
    // through its parents, while one without a parent has only its own flag to go by.
    if (!camera->IsActive())
        return false;
    return !camera->GetParent() || camera->IsActiveInHierarchy();
}
} // namespace

void ZRenderBase::RenderViews()
{
    // What the depth and stencil buffers hold from the last frame is not counted on.
    m_depthStencilClean = false;
    // The list runs from low to high priority, so views of higher priority are drawn over the
    // others.
    for (int i = m_firstView; i >= 0; i = m_viewEntries[i].next)
    {
        ZView* view = m_viewEntries[i].view;
        SetViewport(view);
        // kViewClear takes precedence. With kViewClearDepth alone only the head view passes true
        // for the first flag of Clear; the later ones pass false, just as the camera's depth clear
        // below does, which keeps what earlier views have drawn.
        const uint16_t flags = view->GetFlags();
        if (flags & ZView::kViewClear)
            Clear(view, true, true, true);
        else if (flags & ZView::kViewClearDepth)
            Clear(view, i == m_firstView, true, true);
        for (ZCamera* camera : view->GetCameras())
        {
            // Cameras with a render target are left to RenderTargetViews; -1 means the screen.
            if (!TakesPart(camera) || camera->GetRenderTarget() != -1)
                continue;
            if (camera->GetOptions() & kCameraClearDepth)
                Clear(view, false, true, true);
            // Set while this camera is drawn and cleared afterwards, so between cameras it is
            // null.
            m_drawingCamera = camera;
            SetupCamera(camera);
            if (camera->BuildDrawList() && camera->GetEntryCount() > 0)
                DrawCamera(camera);
            if (m_overlay && TestStateC(kRenderOverlayPerCamera))
                DrawOverlay(camera);
            m_drawingCamera = nullptr;
        }
    }
    ResetRenderTarget();
    // Marked unchanged only after all views are drawn, since their cameras may need the changes
    // when they build their lists.
    if (ZSceneTree* tree = ZSceneTree::PeekInstance())
        tree->SetChanged(false, true);
}

void ZRenderBase::RenderTargetViews()
{
    // Remembers whether a target was selected at all; without one the render target is not touched
    // at the end.
    bool drawn = false;
    for (int i = m_firstView; i >= 0; i = m_viewEntries[i].next)
    {
        ZView* view = m_viewEntries[i].view;
        for (ZCamera* camera : view->GetCameras())
        {
            if (!TakesPart(camera) || camera->GetRenderTarget() == -1)
                continue;
            // The list is built before the target is selected. A camera with nothing to draw still
            // gets its target selected and cleared as the flags ask, so the target need not keep
            // an old picture.
            const bool built = camera->BuildDrawList() && camera->GetEntryCount() > 0;
            SetRenderTarget(camera->GetRenderTarget());
            drawn = true;
            // Without support for other sizes a target texture can be larger than its image, and
            // the view has to make up for the margin.
            const bool offsets = !TestStateB(kRenderNonPowerOfTwo);
            if (offsets)
            {
                ZTexture* target = GetRenderTargetTexture(camera->GetRenderTarget());
                // The offset is half the margin as a fraction of the image: an image 800 wide in a
                // texture 1024 wide gives 224 * 0.5 / 800 = 0.14. The size tests keep the division
                // from meeting zero.
                if (target && target->GetImageWidth() > 0 && target->GetImageHeight() > 0)
                    view->SetTextureOffsets(float(target->GetTextureWidth() - target->GetImageWidth()) *
                                                0.5f / float(target->GetImageWidth()),
                                            float(target->GetTextureHeight() - target->GetImageHeight()) *
                                                0.5f / float(target->GetImageHeight()));
            }
            SetViewport(view);
            // A render target holds only what its camera draws.
            m_depthStencilClean = false;
            if (view->GetFlags() & (ZView::kViewClear | ZView::kViewClearDepth))
                Clear(view, true, true, true);
            else if (camera->GetOptions() & kCameraClearDepth)
                Clear(view, false, true, true);
            if (built)
            {
                SetupCamera(camera);
                BeginRenderTargetScene();
                DrawCamera(camera);
                if (offsets)
                    view->SetTextureOffsets(0.0f, 0.0f);
                EndRenderTargetScene();
            }
        }
    }
    if (drawn)
        ResetRenderTarget();
}

// ---------------------------------------------------------------------------------------------
// Matrices

_M44 ZRenderBase::GetRecordWorldMatrix(const DrawRecord& record) const
{
    // Works on a copy, so flattening a 2D node to z = 0 leaves the record as it was.
    _M44 matrix = record.world;
    if (record.node && record.node->TestFlags(kNode2D))
        matrix.m[3][2] = 0.0f;
    return matrix;
}

_M44 ZRenderBase::ComputeWorldMatrix(ZCamera* camera, const DrawRecord& record) const
{
    const SDrawClass* kind = ClassOf(record.node);
    // The node is treated as an entity before its class is looked at, and the checked cast gives
    // null if it is no ZGeom. Such nodes fall through to the matrix stored in the record.
    ZGeom* geom = ZEntityCast<ZGeom>(static_cast<ZEntity*>(record.node));
    if (camera && geom && kind && kind->kind == EDrawKind::Sprite)
    {
        // Sprites face the camera.
        _M44 cameraWorld;
        camera->GetWorldMatrix(cameraWorld);
        _M44 facing;
        // Rows 1 and 2 of the camera's world matrix give the orientation that turns the sprite
        // towards it.
        facing.SetOrientation(cameraWorld.GetRow(1), cameraWorld.GetRow(2));
        _M44 local;
        geom->GetLocalMatrix(local);
        // The local matrix supplies only the sprite's own rotation and scale. Its translation is
        // relative to the parent and would be turned along with the camera, so it is dropped here
        // and the world position is filled in below.
        local.m[3][0] = local.m[3][1] = local.m[3][2] = 0.0f;
        // The sprite's own transform is the left factor, so it takes effect first, in the sprite's
        // plane, and the facing follows.
        _M44::Multiply(local, facing, facing);
        V3 origin;
        geom->LocalToWorld(origin);
        facing.m[3][0] = origin.x;
        facing.m[3][1] = origin.y;
        facing.m[3][2] = origin.z;
        facing.m[3][3] = 1.0f;
        return facing;
    }
    return GetRecordWorldMatrix(record);
}

void ZRenderBase::SendWorldMatrix(ZCamera* camera, const DrawRecord& record)
{
    SetWorldMatrix(ComputeWorldMatrix(camera, record));
}

namespace
{
// The camera placed in the world: its node space with its world origin as the translation.
_M44 CameraPlacement(ZCamera* camera)
{
    _M44 matrix;
    camera->WorldToLocalMatrix(matrix);
    V3 origin;
    camera->LocalToWorld(origin);
    matrix.m[3][0] = origin.x;
    matrix.m[3][1] = origin.y;
    matrix.m[3][2] = origin.z;
    matrix.m[3][3] = 1.0f;
    return matrix;
}
} // namespace

_M44 ZRenderBase::ComputeViewMatrix(ZCamera* camera) const
{
    _M44 view;
    // Without a camera the matrix is returned as it was constructed.
    if (camera)
        view.SetViewFromWorld(CameraPlacement(camera));
    return view;
}

void ZRenderBase::SendViewMatrix(ZCamera* camera)
{
    if (!camera)
        return;
    const _M44 matrix = CameraPlacement(camera);
    // The cache holds the camera's placement, not the view matrix made from it, so the conversion
    // is saved too. Both the matrix and the camera must match: another camera at the same place is
    // sent again.
    if (matrix.Equals(m_cachedView) && camera == m_cachedCamera)
        return;
    m_cachedView = matrix;
    m_cachedCamera = camera;
    _M44 view;
    view.SetViewFromWorld(matrix);
    SetViewMatrix(view);
}

void ZRenderBase::SendProjectionMatrix(ZCamera* camera)
{
    if (!camera)
        return;
    // Only a windowed renderer skips an unchanged projection; in full screen it is sent for every
    // call. ResetMatrices leaves identity in the cache, so a real projection differs from it and
    // is sent.
    if (camera->GetProjection().Equals(m_cachedProjection) && TestStateA(kRenderWindowed))
        return;
    m_cachedProjection = camera->GetProjection();
    SetProjectionMatrix(m_cachedProjection);
}

void ZRenderBase::UpdateViews()
{
    // Nothing is done per camera here; the walk stays for back ends that extend it.
    for (int i = m_firstView; i >= 0; i = m_viewEntries[i].next)
    {
        for (ZCamera* camera : m_viewEntries[i].view->GetCameras())
            (void)camera;
    }
}
