// The DirectDraw half of the software display layer: reference-counted objects, the display object
// with its modes and surfaces, and the surfaces with their locks, blits and flips.
// Sections:
//   ZSoftObject
//   ZSoftDirectDraw
//   ZSoftSurface
#include "engine/platform/d3d7/ZSoftDirectDraw.h"

#include "engine/platform/d3d7/ZSoftDirect3D.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>

using namespace soft7;

namespace
{
// The side limit also keeps the pitch within 32 bits. Both limits are needed: 16384 x 16384 pixels
// of 4 bytes pass the side test but take 1 GiB. 8192 x 8192 x 4 is exactly 256 MiB and still
// passes, because the test is "greater than". Primary surfaces take their size from the display
// mode and skip both tests.
constexpr uint32_t kMaxSurfaceSide = 16384;
constexpr uint64_t kMaxSurfaceBytes = 256ull << 20;

SSoftDeviceDesc MakeDevice(DeviceKind kind, const char* name, const char* description, uint32_t devCaps)
{
    SSoftDeviceDesc d;
    d.kind = kind;
    d.name = name;
    d.description = description;
    d.devCaps = devCaps;
    d.textureCaps = kTexCapsPerspective | kTexCapsAlpha | kTexCapsTransparency | kTexCapsBorder;
    d.filterCaps = kFilterCapsMinPoint | kFilterCapsMinLinear | kFilterCapsMagPoint | kFilterCapsMagLinear;
    d.stencilCaps = 0xFF;
    return d;
}

// Fills in just the settings the caller left empty, so configured values stay as given. The
// desktop mode must be settled first, because the mode list and the physical size below are worked
// out from it.
void FillDefaults(SSoftDriverConfig& c, bool sdl)
{
    if (c.desktop.width == 0)
    {
        SDL_DisplayMode dm;
        if (sdl && SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.w > 0 && dm.h > 0)
            c.desktop = {uint32_t(dm.w), uint32_t(dm.h), 32, uint32_t(dm.refresh_rate)};
        else
            c.desktop = {1024, 768, 32, 60};
    }
    if (c.modes.empty())
    {
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        int count = sdl ? SDL_GetNumDisplayModes(0) : 0;
        for (int i = 0; i < count; ++i)
        {
            SDL_DisplayMode dm;
            if (SDL_GetDisplayMode(0, i, &dm) == 0 && dm.w > 0 && dm.h > 0)
                sizes.emplace_back(uint32_t(dm.w), uint32_t(dm.h));
        }
        if (sizes.empty())
            sizes = {{640, 480},   {800, 600},  {1024, 768}, {1280, 720}, {1280, 800},
                     {1280, 1024}, {1366, 768}, {1600, 900}, {1920, 1080}};
        sizes.emplace_back(c.desktop.width, c.desktop.height);
        // SDL can list one size several times with different refresh rates, and the desktop size
        // is usually in the list already. The sort puts equal sizes side by side, which
        // std::unique needs. With the built-in list and a 1024x768 desktop, 10 entries shrink to 9
        // sizes and so give 18 modes. The refresh rate 0 stored with them lets SetDisplayMode
        // accept whatever rate is asked for.
        std::sort(sizes.begin(), sizes.end());
        sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
        // Software surfaces can be shown at either depth, so every size is offered at both.
        for (uint32_t bpp : {16u, 32u})
            for (auto& s : sizes)
                c.modes.push_back({s.first, s.second, bpp, 0});
    }
    if (c.physicalWidthMm <= 0 || c.physicalHeightMm <= 0)
    {
        float hdpi = 0, vdpi = 0;
        // Both values fall back to 96 dpi together if either one is unusable. A 1024x768 desktop
        // then measures 270 x 203 mm, as the conversion to int drops the fraction.
        if (!sdl || SDL_GetDisplayDPI(0, nullptr, &hdpi, &vdpi) != 0 || hdpi <= 1 || vdpi <= 1)
            hdpi = vdpi = 96.0f;
        c.physicalWidthMm = int(float(c.desktop.width) / hdpi * 25.4f);
        c.physicalHeightMm = int(float(c.desktop.height) / vdpi * 25.4f);
    }
    if (c.devices.empty())
    {
        // The software device takes its textures from system memory, the two hardware ones from
        // video memory. The transforming device differs from the rasterising one by a single flag.
        const uint32_t common = kDevCapsFloatTLVertex | kDevCapsDrawPrimTLVertex | kDevCapsDrawPrimitives2 |
                                kDevCapsTLVertexSystemMemory;
        const uint32_t hal =
            common | kDevCapsTextureVideoMemory | kDevCapsDrawPrimitives2Ex | kDevCapsHwRasterization;
        c.devices.push_back(MakeDevice(DeviceKind::Rgb, "RGB Emulation", "Software emulation device",
                                       common | kDevCapsExecuteSystemMemory | kDevCapsTextureSystemMemory));
        c.devices.push_back(MakeDevice(DeviceKind::Hal, "Direct3D HAL", "Rasterising device", hal));
        c.devices.push_back(MakeDevice(DeviceKind::TnlHal, "Direct3D T&L HAL",
                                       "Transforming and rasterising device",
                                       hal | kDevCapsHwTransformAndLight));
    }
    if (c.textureFormats.empty())
        c.textureFormats = {FormatA8R8G8B8(), FormatX8R8G8B8(), FormatA1R5G5B5(), FormatA4R4G4B4(),
                            FormatR5G6B5(),   FormatX1R5G5B5(), FormatA8L8()};
    if (c.depthFormats.empty())
        c.depthFormats = {FormatDepth(16, 0), FormatDepth(15, 1), FormatDepth(24, 0), FormatDepth(24, 8),
                          FormatDepth(32, 0)};
}

SSoftPixelFormat DisplayFormat(uint32_t bpp)
{
    // Any depth other than 16 gets the 32-bit format.
    return bpp == 16 ? FormatR5G6B5() : FormatX8R8G8B8();
}

uint32_t SdlFormatOf(PixelKind kind)
{
    // SDL's RGB888 is a 32-bit layout with an unused top byte, so it matches XRGB8888. Kinds
    // without an entry, such as AL88 and Depth, give UNKNOWN, and ShowRegion then shows nothing.
    switch (kind)
    {
    case PixelKind::ARGB8888:
        return SDL_PIXELFORMAT_ARGB8888;
    case PixelKind::XRGB8888:
        return SDL_PIXELFORMAT_RGB888;
    case PixelKind::RGB565:
        return SDL_PIXELFORMAT_RGB565;
    case PixelKind::XRGB1555:
        return SDL_PIXELFORMAT_RGB555;
    case PixelKind::ARGB1555:
        return SDL_PIXELFORMAT_ARGB1555;
    case PixelKind::ARGB4444:
        return SDL_PIXELFORMAT_ARGB4444;
    default:
        return SDL_PIXELFORMAT_UNKNOWN;
    }
}

// Copies a rectangle of a surface into the window's client area (scaled to dst), then shows it.
void ShowRegion(SDL_Window* window, ZSoftSurface& src, const SSoftRect& s, const SSoftRect* d)
{
    uint32_t format = SdlFormatOf(src.Kind());
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target || format == SDL_PIXELFORMAT_UNKNOWN)
        return;
    // This wraps the surface's own memory without copying it. SDL does not own those pixels, so
    // SDL_FreeSurface below frees the wrapper alone.
    SDL_Surface* from =
        SDL_CreateRGBSurfaceWithFormatFrom(src.Row(0), int(src.Width()), int(src.Height()),
                                           int(BytesPerPixel(src.Kind()) * 8), src.Pitch(), format);
    if (!from)
        return;
    // SDL turns alpha blending on for surfaces whose format has alpha. Without this call, ARGB
    // pixels with low alpha would mix with the old window contents instead of replacing them.
    SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
    SDL_Rect sr{s.left, s.top, s.right - s.left, s.bottom - s.top};
    SDL_Rect dr = d ? SDL_Rect{d->left, d->top, d->right - d->left, d->bottom - d->top}
                    : SDL_Rect{0, 0, target->w, target->h};
    if (sr.w == dr.w && sr.h == dr.h)
        SDL_BlitSurface(from, &sr, target, &dr);
    else
        SDL_BlitScaled(from, &sr, target, &dr);
    SDL_FreeSurface(from);
    SDL_UpdateWindowSurface(window);
}

bool RectInside(const SSoftRect& r, uint32_t w, uint32_t h)
{
    // Empty and inverted rectangles fail too. The signed tests come first: once left >= 0 and left
    // < right hold, right is positive and its cast to unsigned is exact. The right and bottom
    // edges are exclusive, so right == w is still inside.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= w &&
           uint32_t(r.bottom) <= h;
}

SSoftRect Intersect(const SSoftRect& a, const SSoftRect& b)
{
    // Rectangles that do not overlap give an inverted result, not an empty one at zero: 0..10 and
    // 20..30 give left 20, right 10. Callers must test left < right and top < bottom before using
    // it.
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

int EventWatch(void* userdata, SDL_Event* event)
{
    // SDL calls this as events are added to its queue, before the program polls them, and ignores
    // the return value of a watch. Events of other windows, and those that come while the display
    // is not held exclusively, change nothing.
    auto* dd = static_cast<ZSoftDirectDraw*>(userdata);
    if (event->type != SDL_WINDOWEVENT || !dd->IsExclusive() || !dd->CooperativeWindow())
        return 0;
    if (SDL_GetWindowFromID(event->window.windowID) != dd->CooperativeWindow())
        return 0;
    switch (event->window.event)
    {
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_MINIMIZED:
        dd->LoseDisplay();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_RESTORED:
        dd->RegainDisplay();
        break;
    default:
        break;
    }
    return 0;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// ZSoftObject

ZSoftObject::ZSoftObject(ZSoftDirectDraw* owner) : m_owner(owner)
{
    // The owner's list is how LoseVideoSurfaces and RestoreAllSurfaces reach the surfaces, and how
    // the owner's destructor deletes objects that still have references.
    m_owner->Register(this);
}

ZSoftObject::~ZSoftObject()
{
    // While the owner is being destroyed it has taken the list over and deletes the objects
    // itself, so there is no entry left to remove.
    if (!m_owner->m_tearingDown)
        m_owner->Unregister(this);
}

uint32_t ZSoftObject::Release()
{
    // The count is kept in a local because m_refs no longer exists after the delete.
    uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

SoftResult ZSoftClipper::SetWindow(SDL_Window* window)
{
    m_window = window;
    return kOk;
}

// ---------------------------------------------------------------------------------------------
// ZSoftDirectDraw

SoftResult ZSoftDirectDraw::Create(const SSoftDriverConfig* config, ZSoftDirectDraw** out)
{
    if (!out)
        return kErrInvalidParams;
    auto* dd = new ZSoftDirectDraw();
    // The configuration must be copied before FillDefaults runs, since UseSdl reads useSdl from
    // m_config. The caller's structure is left unchanged.
    if (config)
        dd->m_config = *config;
    FillDefaults(dd->m_config, dd->UseSdl());
    dd->m_mode = dd->m_config.desktop;
    *out = dd;
    return kOk;
}

uint32_t ZSoftDirectDraw::Release()
{
    uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

ZSoftDirectDraw::~ZSoftDirectDraw()
{
    // Set before anything else: from here on FlushDrawing returns at once, and the destructors of
    // surfaces no longer touch the memory count, the primary or their linked surfaces.
    m_tearingDown = true;
    // The watch holds a plain pointer to this object, so it must go before the object does.
    if (m_watching)
        SDL_DelEventWatch(EventWatch, this);
    // All links are cut before the first delete. The objects are deleted in list order whatever
    // their reference counts, so a link left in place could lead to an object that is already
    // gone.
    for (ZSoftObject* o : m_objects)
        o->DropLinks();
    std::vector<ZSoftObject*> objects;
    objects.swap(m_objects);
    for (ZSoftObject* o : objects)
        delete o;
}

void ZSoftDirectDraw::Unregister(ZSoftObject* object)
{
    auto it = std::find(m_objects.begin(), m_objects.end(), object);
    if (it != m_objects.end())
        m_objects.erase(it);
}

void ZSoftDirectDraw::SetParallelRunner(plat::IParallelRunner* runner, int bands)
{
    // Drawing recorded so far is carried out with the old runner before the new one takes its
    // place. A band count of zero or less becomes 1.
    FlushDrawing();
    m_runner = runner;
    m_bands = std::max(1, bands);
}

void ZSoftDirectDraw::FlushDrawing()
{
    // During teardown the devices in the list may already be deleted.
    if (m_tearingDown)
        return;
    for (ZSoftD3DDevice* device : m_devices)
        device->FlushDrawing();
}

bool ZSoftDirectDraw::UseSdl() const
{
    // Asked afresh on each call rather than stored, because SDL's video part may be started or
    // shut down after this object was made.
    return m_config.useSdl && SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

SoftResult
ZSoftDirectDraw::EnumDisplayModes(const std::function<bool(const SSoftDisplayMode&)>& callback) const
{
    if (!callback)
        return kErrInvalidParams;
    // Stopping early at the callback's request still counts as success.
    for (const SSoftDisplayMode& m : m_config.modes)
        if (!callback(m))
            break;
    return kOk;
}

SoftResult ZSoftDirectDraw::GetDisplayMode(SSoftDisplayMode& mode) const
{
    mode = m_mode;
    return kOk;
}

void ZSoftDirectDraw::GetPhysicalSize(int& widthMm, int& heightMm) const
{
    widthMm = m_config.physicalWidthMm;
    heightMm = m_config.physicalHeightMm;
}

SoftResult ZSoftDirectDraw::SetCooperativeLevel(SDL_Window* window, uint32_t flags)
{
    const bool exclusive = (flags & kCoopExclusive) != 0;
    // Exclusive and fullscreen must come together or not at all.
    if (exclusive != ((flags & kCoopFullscreen) != 0))
        return kErrInvalidParams;
    // Exactly one of exclusive and normal must be given. Flags of 0 pass the test above but fail
    // here, because both sides are false.
    if (exclusive == ((flags & kCoopNormal) != 0))
        return kErrInvalidParams;
    if (exclusive && m_displayTaken)
        return kErrNoExclusiveMode;
    m_window = window;
    m_exclusive = exclusive;
    // The watch is added once at most and stays until the destructor. Going back to the normal
    // level needs no removal, as EventWatch ignores events while the level is not exclusive.
    if (exclusive && window && UseSdl() && !m_watching)
    {
        SDL_AddEventWatch(EventWatch, this);
        m_watching = true;
    }
    return kOk;
}

SoftResult ZSoftDirectDraw::SetDisplayMode(uint32_t width, uint32_t height, uint32_t bpp, uint32_t refresh,
                                           uint32_t)
{
    if (!m_exclusive)
        return kErrNoExclusiveMode;
    if (m_displayTaken)
        return kErrNoExclusiveMode;
    auto it = std::find_if(m_config.modes.begin(), m_config.modes.end(),
                           [&](const SSoftDisplayMode& m)
                           {
                               // A refresh rate of 0 matches anything, whether it stands in the
                               // request or in the list.
                               return m.width == width && m.height == height && m.bitsPerPixel == bpp &&
                                      (refresh == 0 || m.refreshRate == 0 || m.refreshRate == refresh);
                           });
    if (it == m_config.modes.end())
        return kErrInvalidMode;
    SSoftDisplayMode mode{width, height, bpp, refresh};
    // A change of refresh rate alone keeps the surfaces. A new size or depth loses those in video
    // memory, and they need Restore before they can be used again.
    if (mode.width != m_mode.width || mode.height != m_mode.height ||
        mode.bitsPerPixel != m_mode.bitsPerPixel)
        LoseVideoSurfaces();
    m_mode = mode;
    if (m_window && UseSdl())
    {
        // The desktop's own size needs no mode switch: the window just covers the display.
        const bool desktopSize = width == m_config.desktop.width && height == m_config.desktop.height;
        // The window's mode is asked for in 32 bits even when bpp is 16: ShowRegion blits through
        // SDL, which converts the pixels to the window's format.
        SDL_DisplayMode dm{SDL_PIXELFORMAT_RGB888, int(width), int(height), int(refresh), nullptr};
        if (!desktopSize && SDL_SetWindowDisplayMode(m_window, &dm) != 0)
            return kErrGeneric;
        if (SDL_SetWindowFullscreen(m_window,
                                    desktopSize ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_FULLSCREEN) != 0)
            return kErrGeneric;
    }
    return kOk;
}

SoftResult ZSoftDirectDraw::RestoreDisplayMode()
{
    const SSoftDisplayMode& d = m_config.desktop;
    if (d.width != m_mode.width || d.height != m_mode.height || d.bitsPerPixel != m_mode.bitsPerPixel)
    {
        LoseVideoSurfaces();
        if (m_window && UseSdl() && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN))
            SDL_SetWindowFullscreen(m_window, 0);
    }
    m_mode = d;
    return kOk;
}

SoftResult ZSoftDirectDraw::CreateSurface(const SSoftSurfaceDesc& desc, ZSoftSurface** out)
{
    if (!out)
        return kErrInvalidParams;
    *out = nullptr;
    uint32_t caps = desc.caps;
    // A primary takes its size and format from the current display mode; the width, height and
    // pixel format in desc are not looked at.
    if (caps & kCapsPrimary)
    {
        if (m_primary)
            return kErrPrimaryExists;
        const bool flipping = (caps & kCapsFlip) != 0;
        // A missing exclusive level is reported before a missing complex flag.
        if (flipping && (!m_exclusive || !(caps & kCapsComplex)))
            return m_exclusive ? kErrInvalidParams : kErrNoExclusiveMode;
        if (flipping && desc.backBufferCount != 1)
            return kErrInvalidParams;
        if (m_displayTaken && m_exclusive)
            return kErrNoExclusiveMode;
        SSoftPixelFormat format = DisplayFormat(m_mode.bitsPerPixel);
        uint64_t bytes = uint64_t(m_mode.width) * m_mode.height * BytesPerPixel(KindFromFormat(format));
        // A flipping chain needs room for two pictures. At 1024x768 in 32 bits one takes 3,145,728
        // bytes and the pair 6,291,456. Testing the sum first means that the front buffer is never
        // made without its partner.
        if (m_videoUsed + bytes * (flipping ? 2 : 1) > m_config.videoMemoryBytes)
            return kErrOutOfVideoMemory;
        uint32_t frontCaps =
            (caps & ~kCapsSystemMemory) | kCapsVideoMemory | (flipping ? kCapsFrontBuffer : 0);
        auto* front = new ZSoftSurface(this, m_mode.width, m_mode.height, frontCaps, format);
        if (flipping)
        {
            uint32_t backCaps =
                kCapsBackBuffer | kCapsFlip | kCapsComplex | kCapsVideoMemory | (caps & kCaps3DDevice);
            auto* back = new ZSoftSurface(this, m_mode.width, m_mode.height, backCaps, format);
            // The front buffer holds the reference the back buffer was created with, and its
            // destructor releases it. m_front is a plain pointer back, without a reference.
            front->m_backBuffer = back;
            back->m_front = front;
        }
        // m_primary holds no reference. The surface's destructor clears it, and after that a new
        // primary can be created.
        m_primary = front;
        *out = front;
        return kOk;
    }
    if (desc.width == 0 || desc.height == 0 || desc.width > kMaxSurfaceSide || desc.height > kMaxSurfaceSide)
        return kErrInvalidParams;
    // The parts of a flipping chain are made only by the primary branch above.
    if (caps & (kCapsFlip | kCapsBackBuffer | kCapsFrontBuffer))
        return kErrInvalidParams;
    SSoftPixelFormat format;
    if (caps & kCapsZBuffer)
    {
        // The list of depth formats cannot be empty here unless it is changed after Create,
        // because FillDefaults fills an empty one.
        format = desc.hasPixelFormat ? desc.pixelFormat : m_config.depthFormats.front();
        if (KindFromFormat(format) != PixelKind::Depth)
            return kErrInvalidPixelFormat;
    }
    else
    {
        format = desc.hasPixelFormat ? desc.pixelFormat : DisplayFormat(m_mode.bitsPerPixel);
        PixelKind kind = KindFromFormat(format);
        if (kind == PixelKind::None || kind == PixelKind::Depth)
            return kErrInvalidPixelFormat;
        if ((caps & kCaps3DDevice) && kind == PixelKind::AL88)
            return kErrInvalidPixelFormat;
    }
    // A managed texture leaves its placement to the display layer, so naming a memory type as well
    // is a contradiction.
    if ((caps & kCapsTextureManage) && (caps & (kCapsVideoMemory | kCapsSystemMemory)))
        return kErrInvalidParams;
    uint64_t bytes = uint64_t(desc.width) * desc.height * BytesPerPixel(KindFromFormat(format));
    if (bytes > kMaxSurfaceBytes)
        return kErrOutOfMemory;
    // A managed surface becomes a texture and gets neither memory flag. A caller who names no
    // memory type gets video memory while there is room and system memory after that. An explicit
    // request for video memory does not fall back; it fails in the test below.
    if (caps & kCapsTextureManage)
        caps |= kCapsTexture;
    else if (!(caps & (kCapsVideoMemory | kCapsSystemMemory)))
        caps |= (m_videoUsed + bytes <= m_config.videoMemoryBytes) ? kCapsVideoMemory : kCapsSystemMemory;
    if ((caps & kCapsVideoMemory) && m_videoUsed + bytes > m_config.videoMemoryBytes)
        return kErrOutOfVideoMemory;
    *out = new ZSoftSurface(this, desc.width, desc.height, caps, format);
    return kOk;
}

SoftResult ZSoftDirectDraw::CreateClipper(uint32_t, ZSoftClipper** out)
{
    if (!out)
        return kErrInvalidParams;
    *out = new ZSoftClipper(this);
    return kOk;
}

SoftResult ZSoftDirectDraw::GetAvailableVidMem(uint32_t, uint64_t* total, uint64_t* free) const
{
    if (total)
        *total = m_config.videoMemoryBytes;
    // The minimum keeps the unsigned subtraction from wrapping round to a huge value if more is in
    // use than configured.
    if (free)
        *free = m_config.videoMemoryBytes - std::min(m_videoUsed, m_config.videoMemoryBytes);
    return kOk;
}

SoftResult ZSoftDirectDraw::GetDeviceIdentifier(SSoftDeviceIdentifier& out) const
{
    out.driver = "qvsoft7";
    out.description = "Quorvane software rasteriser";
    out.driverVersion = (uint64_t(1) << 48) | 1;
    out.whqlLevel = 0;
    return kOk;
}

SoftResult ZSoftDirectDraw::TestCooperativeLevel() const
{
    // The two codes tell the caller which side it is on: an exclusive owner has lost its mode,
    // while a normal one is shut out by somebody else's.
    if (m_displayTaken)
        return m_exclusive ? kErrNoExclusiveMode : kErrExclusiveModeAlreadySet;
    return kOk;
}

SoftResult ZSoftDirectDraw::RestoreAllSurfaces()
{
    SoftResult r = TestCooperativeLevel();
    if (r != kOk)
        return kErrWrongMode;
    // Surfaces that are not lost pass through Restore unchanged. A back buffer may be reached
    // twice, through its front buffer and by its own entry, and the second call finds nothing to
    // do.
    for (ZSoftObject* o : m_objects)
        if (auto* s = dynamic_cast<ZSoftSurface*>(o))
            s->Restore();
    return kOk;
}

SoftResult ZSoftDirectDraw::QueryDirect3D(ZSoftDirect3D** out)
{
    if (!out)
        return kErrInvalidParams;
    // Repeated queries share one object, with one reference more for each caller.
    if (m_d3d)
        m_d3d->AddRef();
    else
        m_d3d = new ZSoftDirect3D(this);
    *out = m_d3d;
    return kOk;
}

void ZSoftDirectDraw::LoseDisplay()
{
    // While this flag is set, Restore refuses to bring surfaces back, so they stay lost until
    // RegainDisplay.
    m_displayTaken = true;
    LoseVideoSurfaces();
}

void ZSoftDirectDraw::RegainDisplay()
{
    // The surfaces stay lost after this. The program has to call Restore or RestoreAllSurfaces and
    // then fill them again.
    m_displayTaken = false;
}

void ZSoftDirectDraw::LoseVideoSurfaces()
{
    for (ZSoftObject* o : m_objects)
        if (auto* s = dynamic_cast<ZSoftSurface*>(o); s && s->InVideoMemory())
            s->MarkLost();
}

// ---------------------------------------------------------------------------------------------
// ZSoftSurface

ZSoftSurface::ZSoftSurface(ZSoftDirectDraw* owner, uint32_t width, uint32_t height, uint32_t caps,
                           const SSoftPixelFormat& format)
    : ZSoftObject(owner), m_width(width), m_height(height), m_caps(caps), m_format(format),
      m_kind(KindFromFormat(format))
{
    Allocate();
    // Counted from the pixel size without row padding. The destructor subtracts the same product,
    // so the two formulas must stay the same.
    if (InVideoMemory())
        m_owner->m_videoUsed += uint64_t(m_width) * m_height * BytesPerPixel(m_kind);
}

ZSoftSurface::~ZSoftSurface()
{
    if (m_owner->m_tearingDown)
        return;
    // Recorded drawing may still use this surface as a texture or target, so it is carried out
    // while the pixels exist.
    m_owner->FlushDrawing();
    if (InVideoMemory())
        m_owner->m_videoUsed -=
            std::min(m_owner->m_videoUsed, uint64_t(m_width) * m_height * BytesPerPixel(m_kind));
    if (m_owner->m_primary == this)
        m_owner->m_primary = nullptr;
    if (m_backBuffer)
    {
        // The program may hold its own reference to the back buffer and keep it alive, so its
        // pointer to this surface is cleared first.
        m_backBuffer->m_front = nullptr;
        m_backBuffer->Release();
    }
    if (m_zbuffer)
        m_zbuffer->Release();
    if (m_clipper)
        m_clipper->Release();
}

void ZSoftSurface::DropLinks()
{
    m_backBuffer = nullptr;
    m_front = nullptr;
    m_zbuffer = nullptr;
    m_clipper = nullptr;
}

void ZSoftSurface::Allocate()
{
    if (m_kind == PixelKind::Depth)
    {
        // Depth and stencil live in arrays of their own, one entry per pixel whatever the bits of
        // the format. They are indexed by width, not by pitch.
        m_pitch = int32_t(m_width * 4);
        m_depth.assign(size_t(m_width) * m_height, 0);
        m_stencil.assign(size_t(m_width) * m_height, 0);
        return;
    }
    // Rows are rounded up to a multiple of 4 bytes: 5 pixels of 2 bytes take 10, and (10 + 3) & ~3
    // gives 12.
    m_pitch = int32_t((m_width * BytesPerPixel(m_kind) + 3) & ~3u);
    m_pixels.assign(size_t(m_pitch) * m_height, 0);
}

void ZSoftSurface::MarkLost()
{
    // The memory stays allocated; the flag alone makes Lock, Blt and Flip refuse. An open lock is
    // dropped, and the Unlock that follows gets kErrSurfaceLost instead of kErrNotLocked.
    m_lost = true;
    m_locked = false;
}

SoftResult ZSoftSurface::Restore()
{
    m_owner->FlushDrawing();
    // Done before the test of this surface's own flag, so that a back buffer lost by itself is
    // restored too.
    if (m_backBuffer && m_backBuffer->m_lost)
    {
        // A flipping chain comes back as a whole.
        if (SoftResult r = m_backBuffer->Restore(); r != kOk)
            return r;
    }
    if (!m_lost)
        return kOk;
    if (m_owner->TestCooperativeLevel() != kOk)
        return kErrWrongMode;
    // The memory came back, its contents did not.
    std::fill(m_pixels.begin(), m_pixels.end(), uint8_t(0));
    std::fill(m_depth.begin(), m_depth.end(), 0u);
    std::fill(m_stencil.begin(), m_stencil.end(), uint8_t(0));
    m_lost = false;
    return kOk;
}

SoftResult ZSoftSurface::Lock(const SSoftRect* rect, SSoftSurfaceDesc& desc, uint32_t)
{
    // The caller is about to see the memory directly, so recorded drawing has to land in it first.
    m_owner->FlushDrawing();
    if (m_lost)
        return kErrSurfaceLost;
    // One lock at a time for the whole surface, even when the rectangles would not overlap.
    if (m_locked)
        return kErrSurfaceBusy;
    if (m_kind == PixelKind::Depth)
        return kErrUnsupported;
    SSoftRect r{0, 0, int32_t(m_width), int32_t(m_height)};
    if (rect)
    {
        if (!RectInside(*rect, m_width, m_height))
            return kErrInvalidRect;
        r = *rect;
    }
    // The description is that of the whole surface; a rectangle just moves the memory pointer to
    // its top left pixel. In a 640 pixel wide 32-bit surface the pitch is 2560, so left 10, top 2
    // points 2 * 2560 + 40 = 5160 bytes in. The caller steps from row to row by pitch, not by the
    // rectangle's width.
    GetSurfaceDesc(desc);
    desc.surface = Row(r.top) + size_t(r.left) * BytesPerPixel(m_kind);
    m_locked = true;
    return kOk;
}

SoftResult ZSoftSurface::Unlock(const SSoftRect*)
{
    if (!m_locked)
        return m_lost ? kErrSurfaceLost : kErrNotLocked;
    m_locked = false;
    // The program wrote straight into the visible picture, so it is shown now. ShowInWindow does
    // nothing unless the display is held exclusively.
    if (m_caps & kCapsPrimary)
        ShowInWindow(nullptr);
    return kOk;
}

SoftResult ZSoftSurface::GetSurfaceDesc(SSoftSurfaceDesc& desc) const
{
    desc = SSoftSurfaceDesc{};
    desc.width = m_width;
    desc.height = m_height;
    desc.pitch = m_pitch;
    desc.caps = m_caps;
    desc.backBufferCount = m_backBuffer ? 1 : 0;
    desc.hasPixelFormat = true;
    desc.pixelFormat = m_format;
    return kOk;
}

SoftResult ZSoftSurface::GetAttachedSurface(uint32_t caps, ZSoftSurface** out)
{
    if (!out)
        return kErrInvalidParams;
    *out = nullptr;
    ZSoftSurface* found = nullptr;
    // With both flags given, the back buffer is chosen and the depth surface is not considered.
    if (caps & kCapsBackBuffer)
        found = m_backBuffer;
    else if (caps & kCapsZBuffer)
        found = m_zbuffer;
    if (!found)
        return kErrNotFound;
    // This reference belongs to the caller, who must release it.
    found->AddRef();
    *out = found;
    return kOk;
}

SoftResult ZSoftSurface::AddAttachedSurface(ZSoftSurface* depth)
{
    if (!depth || depth->m_kind != PixelKind::Depth || m_kind == PixelKind::Depth || m_zbuffer)
        return kErrInvalidParams;
    // A colour pixel and its depth entry share the same x and y, so the sizes must be equal. One
    // depth surface at a time: the old one has to be detached first.
    if (depth->m_width != m_width || depth->m_height != m_height)
        return kErrInvalidParams;
    depth->AddRef();
    m_zbuffer = depth;
    return kOk;
}

SoftResult ZSoftSurface::DeleteAttachedSurface(ZSoftSurface* depth)
{
    // A null argument detaches whatever depth surface is attached.
    if (!m_zbuffer || (depth && depth != m_zbuffer))
        return kErrNotFound;
    m_zbuffer->Release();
    m_zbuffer = nullptr;
    return kOk;
}

SoftResult ZSoftSurface::SetClipper(ZSoftClipper* clipper)
{
    // The new reference is taken before the old one is given up. Otherwise, setting the same
    // clipper again could delete it in between.
    if (clipper)
        clipper->AddRef();
    if (m_clipper)
        m_clipper->Release();
    m_clipper = clipper;
    return kOk;
}

SoftResult ZSoftSurface::Blt(const SSoftRect* dstRect, ZSoftSurface* src, const SSoftRect* srcRect,
                             uint32_t flags, uint32_t fillColor)
{
    m_owner->FlushDrawing();
    if (m_lost || (src && src->m_lost))
        return kErrSurfaceLost;
    if (m_locked || (src && src->m_locked))
        return kErrSurfaceBusy;
    if (m_kind == PixelKind::Depth || (src && src->m_kind == PixelKind::Depth))
        return kErrUnsupported;
    const bool fill = (flags & kBltColorFill) != 0;
    if (!fill && !src)
        return kErrInvalidParams;

    const SSoftRect whole{0, 0, int32_t(m_width), int32_t(m_height)};
    SSoftRect dst = dstRect ? *dstRect : whole;
    // Rectangles far beyond any screen are refused, which keeps the coordinate arithmetic exact.
    constexpr int32_t kLimit = 1 << 24;
    if (dst.left >= dst.right || dst.top >= dst.bottom || dst.left < -kLimit || dst.top < -kLimit ||
        dst.right > kLimit || dst.bottom > kLimit)
        return kErrInvalidRect;
    SSoftRect s{};
    if (!fill)
    {
        s = srcRect ? *srcRect : SSoftRect{0, 0, int32_t(src->m_width), int32_t(src->m_height)};
        // The source rectangle must lie wholly inside its surface; only the destination is ever
        // cut.
        if (!RectInside(s, src->m_width, src->m_height))
            return kErrInvalidRect;
    }

    // A primary with a clipper stands for the screen: the rectangle is in screen coordinates and is
    // cut to the window's client area; the window itself receives the picture.
    SDL_Window* window = (m_caps & kCapsPrimary) && m_clipper ? m_clipper->GetWindow() : nullptr;
    SSoftRect clip = whole;
    if (m_clipper)
    {
        if (window && m_owner->UseSdl())
        {
            int wx = 0, wy = 0, ww = 0, wh = 0;
            SDL_GetWindowPosition(window, &wx, &wy);
            SDL_GetWindowSize(window, &ww, &wh);
            // Window position and size are in screen coordinates, as the rectangle is. Without a
            // window to ask, the clipper cuts to the surface's own bounds.
            clip = Intersect(clip, {wx, wy, wx + ww, wy + wh});
        }
    }
    else if (!RectInside(dst, m_width, m_height))
        return kErrInvalidRect;
    SSoftRect area = Intersect(dst, clip);

    const uint32_t bpp = BytesPerPixel(m_kind);
    // An empty area skips the pixel work but not the window update further down: a window may lie
    // partly or wholly outside the primary's own bounds.
    if (area.left < area.right && area.top < area.bottom)
    {
        if (fill)
        {
            // The colour is a raw pixel in this surface's format, not ARGB, and its low bpp bytes
            // are written lowest first. On RGB565, 0xF800 is written as 00 F8 and shows as red.
            uint8_t raw[4] = {uint8_t(fillColor), uint8_t(fillColor >> 8), uint8_t(fillColor >> 16),
                              uint8_t(fillColor >> 24)};
            for (int y = area.top; y < area.bottom; ++y)
            {
                uint8_t* p = Row(y) + size_t(area.left) * bpp;
                for (int x = area.left; x < area.right; ++x, p += bpp)
                    std::memcpy(p, raw, bpp);
            }
        }
        else
        {
            // Reading from a copy keeps overlapping blits within one surface correct.
            std::vector<uint8_t> copy;
            const ZSoftSurface* from = src;
            if (src == this)
                copy = m_pixels;
            auto srcRow = [&](int y) -> const uint8_t*
            { return src == this ? copy.data() + size_t(y) * size_t(m_pitch) : from->Row(y); };
            // The scale comes from the uncut rectangles. Cutting therefore hides part of the
            // picture but does not squeeze it.
            const int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
            const int sw = s.right - s.left, sh = s.bottom - s.top;
            const uint32_t sbpp = BytesPerPixel(src->m_kind);
            const bool sameKind = src->m_kind == m_kind;
            const int width = area.right - area.left;
            // Source column of each destination column, the nearest sample of the pixel's centre:
            // s.left + ((2 k + 1) sw) / (2 dw), stepped without a division per column.
            std::vector<int> columns;
            if (!(sameKind && dw == sw))
            {
                columns.resize(size_t(width));
                // q is the source column and r the remainder over den. Stretching 2 columns to 4
                // gives den 8, step 4, first 2, so the columns are 0, 0, 1, 1. Shrinking 4 to 2
                // gives den 4, step 8, first 4, so they are 1 and 3. A destination side may reach
                // 2^25 and a source side 2^14, so the products need 64 bits.
                const int64_t den = 2 * int64_t(dw), step = 2 * int64_t(sw);
                const int64_t first = (2 * (int64_t(area.left) - dst.left) + 1) * sw;
                int64_t q = first / den, r = first % den;
                for (int i = 0; i < width; ++i)
                {
                    columns[size_t(i)] = s.left + int(q);
                    r += step;
                    // A loop and not a single test, because when shrinking the step can be several
                    // times den.
                    while (r >= den)
                    {
                        r -= den;
                        ++q;
                    }
                }
            }
            int lastSy = -1;
            const uint8_t* lastRow = nullptr;
            for (int y = area.top; y < area.bottom; ++y)
            {
                // The same centre rule for rows. For the last row the quotient is (2 dh - 1) sh /
                // (2 dh), which is below sh, so sy stays inside the source rectangle.
                int sy = s.top + int(((2 * (int64_t(y) - dst.top) + 1) * sh) / (2 * int64_t(dh)));
                uint8_t* p = Row(y) + size_t(area.left) * bpp;
                // Rows that repeat a source row (stretching upwards) repeat the row just made.
                if (sy == lastSy && lastRow && src != this)
                {
                    std::memcpy(p, lastRow, size_t(width) * bpp);
                    continue;
                }
                const uint8_t* srow = srcRow(sy);
                lastSy = sy;
                lastRow = p;
                if (sameKind && dw == sw)
                {
                    // Columns cut off on the left are skipped in the source as well: with dst.left
                    // at -5 and area.left at 0, the copy starts 5 pixels into s.
                    std::memcpy(p, srow + size_t(s.left + (area.left - dst.left)) * sbpp,
                                size_t(width) * bpp);
                    continue;
                }
                if (sameKind && bpp == 4)
                {
                    for (int i = 0; i < width; ++i, p += 4)
                        std::memcpy(p, srow + size_t(columns[size_t(i)]) * 4, 4);
                    continue;
                }
                for (int i = 0; i < width; ++i, p += bpp)
                {
                    const uint8_t* sp = srow + size_t(columns[size_t(i)]) * sbpp;
                    if (sameKind)
                        std::memcpy(p, sp, bpp);
                    else
                        EncodeARGB(m_kind, DecodeARGB(src->m_kind, sp), p);
                }
            }
        }
    }

    if (m_caps & kCapsPrimary)
    {
        if (window && m_owner->UseSdl())
        {
            int wx = 0, wy = 0;
            SDL_GetWindowPosition(window, &wx, &wy);
            // From screen to client coordinates: with the window at x = 100, dst.left 110 becomes
            // 10. The rectangle is left uncut so that the scale is kept, and SDL cuts what falls
            // outside the window.
            SSoftRect local{dst.left - wx, dst.top - wy, dst.right - wx, dst.bottom - wy};
            if (fill)
            {
                // A fill has no source surface, so the picture is taken from the primary just
                // filled and must be cut to its bounds. Both rectangles then have the same size,
                // and nothing is scaled.
                SSoftRect from = Intersect(dst, whole);
                local = {from.left - wx, from.top - wy, from.right - wx, from.bottom - wy};
                if (from.left < from.right && from.top < from.bottom)
                    ShowRegion(window, *this, from, &local);
            }
            else
                ShowRegion(window, *src, s, &local);
        }
        else if (!m_clipper)
            ShowInWindow(nullptr);
    }
    return kOk;
}

SoftResult ZSoftSurface::Flip(ZSoftSurface*, uint32_t)
{
    m_owner->FlushDrawing();
    if (!m_backBuffer)
        return kErrNotFlippable;
    if (m_lost || m_backBuffer->m_lost)
        return kErrSurfaceLost;
    if (m_locked || m_backBuffer->m_locked)
        return kErrSurfaceBusy;
    // Swapping the storage costs no pixel copy, and the surface objects keep their roles, so
    // pointers to the front and back buffers stay good. The back buffer now holds the previous
    // picture. CreateSurface gives both the same size and format, which this relies on.
    m_pixels.swap(m_backBuffer->m_pixels);
    ShowInWindow(nullptr);
    return kOk;
}

void ZSoftSurface::ShowInWindow(const SSoftRect*)
{
    if (!(m_caps & kCapsPrimary) || !m_owner->UseSdl())
        return;
    SDL_Window* window = m_owner->IsExclusive() ? m_owner->CooperativeWindow() : nullptr;
    if (!window)
        return;
    // The whole surface is shown, stretched to the window when the sizes differ.
    ShowRegion(window, *this, {0, 0, int32_t(m_width), int32_t(m_height)}, nullptr);
}

uint32_t ZSoftSurface::ReadPixel(int x, int y) const
{
    m_owner->FlushDrawing();
    // Outside the surface, or on a depth surface, the result is 0, which cannot be told apart from
    // a transparent black pixel.
    if (x < 0 || y < 0 || uint32_t(x) >= m_width || uint32_t(y) >= m_height || m_kind == PixelKind::Depth)
        return 0;
    return DecodeARGB(m_kind, Row(y) + size_t(x) * BytesPerPixel(m_kind));
}

float ZSoftSurface::ReadDepth(int x, int y) const
{
    m_owner->FlushDrawing();
    if (x < 0 || y < 0 || uint32_t(x) >= m_width || uint32_t(y) >= m_height || m_kind != PixelKind::Depth)
        return 0;
    // The largest stored value maps to 1.0: with 16 bits, 65535 / 65535. The shift is done in 64
    // bits because a 32-bit depth would overflow a 32-bit shift.
    double maxZ = double((uint64_t(1) << m_format.zBits) - 1);
    return float(double(m_depth[size_t(y) * m_width + size_t(x)]) / maxZ);
}

uint32_t ZSoftSurface::ReadStencil(int x, int y) const
{
    m_owner->FlushDrawing();
    if (x < 0 || y < 0 || uint32_t(x) >= m_width || uint32_t(y) >= m_height || m_kind != PixelKind::Depth)
        return 0;
    return m_stencil[size_t(y) * m_width + size_t(x)];
}
