/*
 * Manages one atlas page: finds room for small textures, draws them into a system-memory copy and
 * uploads that copy to a shared device texture. Place runs the packer, draws the picture with its
 * border, tells the texture where it lies and lists it; Commit uploads the page, and Remove frees
 * the rectangle again. The copy may be in memory, parked in a cache file (m_swappedOut) or given
 * up to the device texture (m_copyOnDevice), so EnsurePixels must run before drawing. A copy that
 * cannot be recovered is drawn again by RebuildFromTextures from the listed textures that still
 * hold pixels.
 */
#include "engine/render/resources/ZTextureAtlas.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/ZNameId.h"
#include "engine/platform/ZPlatformFolders.h"
#include "engine/render/resources/IRender.h"
#include "engine/render/resources/ZTexture.h"

namespace
{
// Shared by the pages of the process. While empty, GetCacheFolder fills in the default under the
// temp folder.
std::string s_cacheFolder;
ZSerializerRTTI<ZTextureAtlas> s_atlasSerializer;

// Parses a decimal prefix: "12px" gives 12, while text without digits or a number out of range
// gives false. On false, value may already be overwritten, so callers test the result first.
bool ReadNumber(const char* text, long long& value)
{
    if (!text)
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise look like a bad number.
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return end != text && errno == 0;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. An interrupted
// call is repeated; a result of zero counts as failure, so the loop cannot spin.
bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool ReadAll(int fd, uint8_t* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero here is the end of the file before the page is full, which means the parked copy is
        // short.
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    // Anything beyond the page's size means the file is not this page's.
    uint8_t extra;
    return ::read(fd, &extra, 1) == 0;
}
} // namespace

ZTextureAtlas::ZTextureAtlas(IRender* renderer, uint32_t context, int index)
    : m_context(context), m_index(index), m_renderer(renderer)
{
}

ZTextureAtlas::~ZTextureAtlas()
{
    std::free(m_pixels);
    DeleteTree(m_root);
    // The path stays set after SwapIn has removed the file; unlinking a missing file merely fails.
    if (!m_cachePath.empty())
        ::unlink(m_cachePath.c_str());
}

// Deletes children before their parent. The caller's pointer is left dangling, so it must be reset
// or replaced afterwards.
void ZTextureAtlas::DeleteTree(Node* node)
{
    if (!node)
        return;
    DeleteTree(node->first);
    DeleteTree(node->second);
    delete node;
}

// Starts the page afresh with one free rectangle covering it. A side of zero or less returns 1
// before anything is changed.
int ZTextureAtlas::Allocate(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 1;
    DeleteTree(m_root);
    m_width = width;
    m_height = height;
    m_root = new Node;
    m_root->page = this;
    m_root->x0 = 0.0f;
    m_root->y0 = 0.0f;
    m_root->x1 = float(width);
    m_root->y1 = float(height);
    std::free(m_pixels);
    // Widened before multiplying: 32768 x 32768 x 4 is 4294967296 bytes, more than 32 bits hold.
    m_pixelBytes = size_t(width) * size_t(height) * 4;
    m_pixels = static_cast<uint8_t*>(std::calloc(m_pixelBytes, 1));
    m_swappedOut = false;
    // Made only while the page has no device texture. Release sets the id back to -1, so a page
    // allocated again after it gets a new one.
    if (m_renderer && m_renderTextureId < 0)
        m_renderTextureId = m_renderer->CreateTexture(width, height, m_pixels, 3, false);
    m_dirty = true;
    return 0;
}

// Brings the system copy back from wherever it is. Reading back from the device comes first and
// leaves m_pixels set, so the zeroed allocation below is reached only for a copy held nowhere.
void ZTextureAtlas::EnsurePixels()
{
    if (m_copyOnDevice)
        ReadBackFromDevice();
    if (!m_pixels && !m_swappedOut && m_pixelBytes > 0)
        m_pixels = static_cast<uint8_t*>(std::calloc(m_pixelBytes, 1));
    else if (m_swappedOut)
        SwapIn();
}

ZTextureAtlas::Node* ZTextureAtlas::InsertImage(const uint8_t* pixels, int width, int height,
                                                ZTexture* occupant)
{
    if (!m_root)
        return nullptr;
    // CopyPixels returns without drawing when there is no copy, so a placed image would be missing
    // from the page.
    EnsurePixels();
    return InsertAt(m_root, pixels, width, height, occupant);
}

// Cuts free space in two until a piece matches the image exactly. For 64 x 32 in an empty 256 x
// 256 page, the spare 192 across is less than 224 down, so the first cut makes a 256 x 32 strip,
// with the rest starting at y 36. The strip is then cut into 64 x 32, which is taken, and a free
// piece from x 68 to 256.
ZTextureAtlas::Node* ZTextureAtlas::InsertAt(Node* node, const uint8_t* pixels, int width, int height,
                                             ZTexture* occupant)
{
    const float w = float(width);
    const float h = float(height);
    for (;;)
    {
        // A node with children holds no image itself. The first subtree is tried by recursion and
        // the second by looping on.
        if (node->first)
        {
            if (Node* placed = InsertAt(node->first, pixels, width, height, occupant))
                return placed;
            node = node->second;
            continue;
        }
        if (node->used)
            return nullptr;
        const float freeW = node->x1 - node->x0;
        const float freeH = node->y1 - node->y0;
        if (freeW < w || freeH < h)
            return nullptr;
        // The sides are whole numbers, which a float holds exactly up to 2^24, so comparing for
        // equality works here.
        if (freeW == w && freeH == h)
        {
            node->used = true;
            node->occupant = occupant;
            if (pixels)
                CopyPixels(pixels, width, height, *node);
            return node;
        }
        Node* first = new Node;
        Node* second = new Node;
        first->parent = second->parent = node;
        first->page = second->page = this;
        // Cuts along the axis with more room to spare. The first child then matches the image on
        // that axis, so at most one more cut, on the other axis, is needed.
        if (freeW - w <= freeH - h)
        {
            first->x0 = node->x0;
            first->x1 = node->x1;
            first->y0 = node->y0;
            first->y1 = node->y0 + h;
            second->x0 = node->x0;
            second->x1 = node->x1;
            second->y0 = node->y0 + h + float(kGutter);
            second->y1 = node->y1;
        }
        else
        {
            first->x0 = node->x0;
            first->x1 = node->x0 + w;
            first->y0 = node->y0;
            first->y1 = node->y1;
            second->x0 = node->x0 + w + float(kGutter);
            second->x1 = node->x1;
            second->y0 = node->y0;
            second->y1 = node->y1;
        }
        // A gutter that runs past the page leaves an empty (never fitting) second child.
        if (second->x0 > second->x1)
            second->x0 = second->x1;
        // For a 256 x 254 image on a 256 x 256 page, second->y0 would be 258; it becomes 256,
        // leaving a height of 0.
        if (second->y0 > second->y1)
            second->y0 = second->y1;
        node->first = first;
        node->second = second;
        // The first child is at least as large as the image, so once a node is split the placement
        // succeeds.
        node = first;
    }
}

// Expects four bytes a pixel and rows without padding. The rectangle is not checked against the
// page, so the node must lie inside it.
void ZTextureAtlas::CopyPixels(const uint8_t* pixels, int width, int height, const Node& node)
{
    if (!m_pixels || !pixels)
        return;
    const int x0 = int(node.x0);
    const int y0 = int(node.y0);
    const int x1 = x0 + width;
    const int y1 = y0 + height;
    const size_t pitch = size_t(m_width) * 4;
    for (int row = 0; row < height; ++row)
        std::memcpy(m_pixels + size_t(y0 + row) * pitch + size_t(x0) * 4,
                    pixels + size_t(row) * size_t(width) * 4, size_t(width) * 4);
    // The border is cut short at the page's edge: on a 256-wide page, an image ending at x1 = 255
    // gets one column on its right instead of two, and one starting at x 0 gets none on its left.
    const int left = x0 == 0 ? 0 : std::min(kBorder, x0);
    const int top = y0 == 0 ? 0 : std::min(kBorder, y0);
    const int right = x1 >= m_width ? 0 : std::min(kBorder, m_width - x1);
    const int bottom = y1 >= m_height ? 0 : std::min(kBorder, m_height - y1);
    // Repeats the image's first row upwards; the next loop repeats its last row, y1 - 1,
    // downwards, as y1 is already outside the image.
    for (int i = 1; i <= top; ++i)
        std::memcpy(m_pixels + size_t(y0 - i) * pitch + size_t(x0) * 4,
                    m_pixels + size_t(y0) * pitch + size_t(x0) * 4, size_t(width) * 4);
    for (int i = 0; i < bottom; ++i)
        std::memcpy(m_pixels + size_t(y1 + i) * pitch + size_t(x0) * 4,
                    m_pixels + size_t(y1 - 1) * pitch + size_t(x0) * 4, size_t(width) * 4);
    // Runs after the rows above and below are filled and includes them, so the corners of the
    // border get the corner pixels too.
    for (int row = y0 - top; row < y1 + bottom; ++row)
    {
        uint8_t* line = m_pixels + size_t(row) * pitch;
        for (int i = 1; i <= left; ++i)
            std::memcpy(line + size_t(x0 - i) * 4, line + size_t(x0) * 4, 4);
        for (int i = 0; i < right; ++i)
            std::memcpy(line + size_t(x1 + i) * 4, line + size_t(x1 - 1) * 4, 4);
    }
    MarkDirty();
}

// The flag is set in every case, but while the host is loading the page is not queued with the
// renderer.
void ZTextureAtlas::MarkDirty()
{
    m_dirty = true;
    const bool quiet = GetRenderHost()->IsLoading();
    if (!quiet && m_renderer)
        m_renderer->QueueDirtyPage(this);
}

bool ZTextureAtlas::IsOccupied(const Node* node)
{
    if (!node)
        return false;
    return node->used || IsOccupied(node->first) || IsOccupied(node->second);
}

// Frees the first leaf held by the texture. Its pixels stay in the copy until another image is
// drawn over them.
bool ZTextureAtlas::FreeNode(Node* node, ZTexture* texture)
{
    if (!node)
        return false;
    bool found = false;
    if (!node->first && node->used && node->occupant == texture)
    {
        node->used = false;
        node->occupant = nullptr;
        found = true;
    }
    else
        found = FreeNode(node->first, texture) || FreeNode(node->second, texture);
    // Checked again at each ancestor as the recursion returns, so free pieces join into larger
    // ones and an emptied page becomes a single free rectangle again.
    if (found && node->first && node->second && !IsOccupied(node->first) && !IsOccupied(node->second))
    {
        // A Node pointer kept for a removed texture may be deleted here, so it must not be used
        // after Remove.
        DeleteTree(node->first);
        DeleteTree(node->second);
        node->first = node->second = nullptr;
    }
    return found;
}

// Gives up the tree, the copy, the device texture and the cache file. The width and height stay,
// as Place needs them to allocate the page again.
void ZTextureAtlas::Release()
{
    DeleteTree(m_root);
    m_root = nullptr;
    std::free(m_pixels);
    m_pixels = nullptr;
    if (m_renderer && m_renderTextureId >= 0)
        m_renderer->DeleteTextureObject(m_renderTextureId);
    m_renderTextureId = -1;
    m_swappedOut = false;
    m_copyOnDevice = false;
    if (!m_cachePath.empty())
        ::unlink(m_cachePath.c_str());
}

// Returns an empty string when the folder cannot be used. The checks run on each call, not just
// when the folder is first made.
std::string ZTextureAtlas::GetCacheFolder()
{
    if (s_cacheFolder.empty())
    {
        std::string temp = plat::GetTempFolder();
        if (!temp.empty() && temp.back() == '/')
            temp.pop_back();
        s_cacheFolder = temp + "/quorvane-atlas-" + std::to_string(unsigned(::getuid()));
    }
    // Private to this user: a folder someone else made (or a link) is not used.
    if (::mkdir(s_cacheFolder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat info;
    // lstat looks at a link itself rather than its target, so a link fails the directory test. Any
    // permission for group or others is refused: 0755 & 077 leaves 055.
    if (::lstat(s_cacheFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0)
        return {};
    return s_cacheFolder;
}

// A folder set here passes the same checks as the default. mkdir makes just the last level, so its
// parent must exist; an empty string brings the default back.
void ZTextureAtlas::SetCacheFolder(const std::string& folder)
{
    s_cacheFolder = folder;
}

// The context and index alone tell the files apart, so no two live pages may share both.
std::string ZTextureAtlas::MakeCachePath() const
{
    const std::string folder = GetCacheFolder();
    if (folder.empty())
        return {};
    char name[1024];
    std::snprintf(name, sizeof(name), "%s/atlas_id%u_%i.dat", folder.c_str(), m_context, m_index);
    return name;
}

void ZTextureAtlas::SwapOut()
{
    if (GetRenderHost()->IsLowMemory())
    {
        SwapOutNow();
        return;
    }
    // On a device whose textures are system memory the page would otherwise be held twice. Only
    // a page that a lost display can make again: every picture on it keeps its pixels or is read
    // again from its file (one that takes its alpha from a second picture is not).
    const auto remade = [](const ZTexture* texture)
    {
        return texture && ((texture->GetTextureFlags() & kTextureKeepPixels) ||
                           (!texture->GetPath().GetName().empty() && !texture->GetAlphaTexture()));
    };
    // A dirty page keeps its copy, since the device texture does not hold its latest changes yet.
    if (m_pixels && !m_dirty && m_renderer && m_renderTextureId >= 0 &&
        m_renderer->KeepsTextureContents(m_renderTextureId) &&
        std::all_of(m_textures.begin(), m_textures.end(), remade))
    {
        std::free(m_pixels);
        m_pixels = nullptr;
        m_copyOnDevice = true;
    }
}

void ZTextureAtlas::ReadBackFromDevice()
{
    // Commit skips the upload while this flag is set, so it must be cleared before a rebuilt page
    // can reach the device.
    m_copyOnDevice = false;
    m_pixels = static_cast<uint8_t*>(std::calloc(m_pixelBytes ? m_pixelBytes : 1, 1));
    int pitch = 0;
    uint8_t* bits = nullptr;
    if (!m_renderer || m_renderTextureId < 0 ||
        m_renderer->LockTexture(m_renderTextureId, pitch, bits) != 0 || !bits)
    {
        // The device texture cannot be read (a lost display): the page is made again from its
        // pictures, decoded again where they gave their pixels up after the upload.
        for (ZTexture* texture : m_textures)
            if (texture && !texture->GetPixels() && !texture->GetPath().GetName().empty())
                texture->Decode(kPixelBGRA);
        RebuildFromTextures();
        return;
    }
    // Copied row by row because the device's pitch may be wider than m_width * 4. m_dirty is left
    // alone, as both copies now agree.
    for (int row = 0; row < m_height; ++row)
        std::memcpy(m_pixels + size_t(row) * size_t(m_width) * 4, bits + size_t(row) * size_t(pitch),
                    size_t(m_width) * 4);
    m_renderer->UnlockTexture(m_renderTextureId);
}

void ZTextureAtlas::DeviceContentsLost()
{
    if (!m_copyOnDevice)
        return;
    m_copyOnDevice = false;
    m_pixels = static_cast<uint8_t*>(std::calloc(m_pixelBytes ? m_pixelBytes : 1, 1));
    // Nothing is decoded here: textures without pixels are skipped and their rectangles stay zero.
    RebuildFromTextures();
}

// Does not look at m_dirty: changes not yet uploaded go into the file, and Commit reads them back
// before it uploads.
bool ZTextureAtlas::SwapOutNow()
{
    if (!m_pixels || m_swappedOut)
        return false;
    m_cachePath = MakeCachePath();
    if (m_cachePath.empty())
        return false;
    // The folder is private; whatever an earlier run left under this name is ours to replace.
    ::unlink(m_cachePath.c_str());
    // With O_EXCL the open fails if anything has appeared under the name since the unlink, so the
    // page is written to a newly made file.
    const int fd = ::open(m_cachePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, m_pixels, m_pixelBytes);
    // close can report a write error that came late, so the copy in memory is freed only after it
    // succeeds.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed)
    {
        ::unlink(m_cachePath.c_str());
        return false;
    }
    std::free(m_pixels);
    m_pixels = nullptr;
    m_swappedOut = true;
    return true;
}

// The file serves once: it is removed whether or not it could be read. With nothing parked, the
// call returns true and changes nothing.
bool ZTextureAtlas::SwapIn()
{
    if (!m_swappedOut)
        return true;
    m_swappedOut = false;
    m_pixels = static_cast<uint8_t*>(std::calloc(m_pixelBytes, 1));
    bool ok = false;
    const int fd = ::open(m_cachePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
    {
        ok = ReadAll(fd, m_pixels, m_pixelBytes);
        ::close(fd);
    }
    ::unlink(m_cachePath.c_str());
    if (!ok)
    {
        // The parked copy is lost: start from a clean page and have every texture copied in again.
        std::memset(m_pixels, 0, m_pixelBytes);
        RebuildFromTextures();
    }
    return ok;
}

// Places the texture and tells it its position, but does not list it; Place does that. Without the
// listing, Commit, rebuilding and saving would pass it over.
ZTextureAtlas::Node* ZTextureAtlas::Insert(ZTexture* texture)
{
    if (!texture || !m_root)
        return nullptr;
    Node* node =
        InsertImage(texture->GetPixels(), texture->GetImageWidth(), texture->GetImageHeight(), texture);
    if (!node)
        return nullptr;
    // The order is left, bottom, right, top, and RebuildFromTextures reads it back the same way.
    texture->SetAtlasRect(node->x0, node->y1, node->x1, node->y0);
    _M44 transform;
    // Maps the picture's 0..1 coordinates to its part of the page. A 64 x 32 picture at (68, 0) on
    // a 256 x 256 page gets scales 0.25 and 0.125 and offsets 0.265625 and 0, so its right edge
    // falls at 0.515625, which is 132 / 256.
    transform.m[0][0] = (node->x1 - node->x0) / float(m_width);
    transform.m[1][1] = (node->y1 - node->y0) / float(m_height);
    transform.m[2][0] = node->x0 / float(m_width);
    transform.m[2][1] = node->y0 / float(m_height);
    texture->SetAtlasTransform(transform);
    {
        // Size, texture id and page change under one lock, so code holding it does not see a
        // mixture of old and new.
        ZSpinLockGuard guard(texture->GetExchangeLock());
        texture->SetTextureSize(texture->GetImageWidth(), texture->GetImageHeight());
        texture->SetRenderTextureId(m_renderTextureId);
        texture->SetAtlasPage(this);
    }
    // Called once the guard is gone and the texture has its rectangle, id and page, so whatever
    // runs here finds them set.
    texture->FireLoaded();
    return node;
}

int ZTextureAtlas::Place(ZTexture* texture)
{
    // A page given up by its last texture is made whole again before it takes another.
    if (!m_root && Allocate(m_width, m_height) != 0)
        return 1;
    EnsurePixels();
    if (!Insert(texture))
        return 1;
    m_textures.push_back(texture);
    return 0;
}

void ZTextureAtlas::Remove(ZTexture* texture)
{
    if (GetRenderHost()->IsBeingDestroyed())
        return;
    FreeNode(m_root, texture);
    m_textures.erase(std::remove(m_textures.begin(), m_textures.end(), texture), m_textures.end());
    // A texture that already belongs to another page keeps that page and its id.
    if (texture && texture->GetAtlasPage() == this)
    {
        texture->SetAtlasPage(nullptr);
        texture->SetRenderTextureId(-1);
    }
    if (m_textures.empty())
        Release();
}

// Brings back a parked copy, uploads it, informs the textures and then lets SwapOut decide whether
// the copy stays in memory.
void ZTextureAtlas::Commit()
{
    if (m_swappedOut)
        SwapIn();
    // What the device texture holds is the page already.
    if (m_copyOnDevice)
    {
        m_dirty = false;
        return;
    }
    if (m_renderer && m_pixels && m_renderTextureId >= 0)
    {
        int pitch = 0;
        uint8_t* bits = nullptr;
        if (m_renderer->LockTexture(m_renderTextureId, pitch, bits) == 0 && bits)
        {
            for (int row = 0; row < m_height; ++row)
                std::memcpy(bits + size_t(row) * size_t(pitch), m_pixels + size_t(row) * size_t(m_width) * 4,
                            size_t(m_width) * 4);
            m_renderer->UnlockTexture(m_renderTextureId);
        }
    }
    for (ZTexture* texture : m_textures)
    {
        ZTextureResource* alpha = texture->GetAlphaTexture();
        // A texture with a separate alpha picture is passed over until both are loaded.
        if (texture->IsLoaded() && (!alpha || alpha->IsLoaded()))
            texture->AfterUpload();
    }
    // Must come before SwapOut, which gives the copy up to the device only when the page is not
    // dirty.
    m_dirty = false;
    SwapOut();
}

// Needs m_pixels allocated and zeroed by the caller, as textures that are skipped leave their
// rectangles untouched.
void ZTextureAtlas::RebuildFromTextures()
{
    for (ZTexture* texture : m_textures)
    {
        if (!texture->GetPixels() || PixelFormatBytes(texture->GetPixelFormat()) != 4)
            continue;
        const float* rect = texture->GetAtlasRect();
        // A temporary node that just carries the rectangle to CopyPixels; the packing tree is not
        // changed.
        Node node;
        node.x0 = rect[0];
        node.y1 = rect[1];
        node.x1 = rect[2];
        node.y0 = rect[3];
        CopyPixels(texture->GetPixels(), texture->GetImageWidth(), texture->GetImageHeight(), node);
    }
    // Set even when no picture could be copied, because the new copy may differ from what was last
    // uploaded.
    m_dirty = true;
}

ZTextureAtlas* ZTextureAtlas::Create()
{
    return g_render ? g_render->CreatePage(0, 0, IRender::kDefaultContext) : nullptr;
}

ZSerializerBase* ZTextureAtlas::GetSerializer() const
{
    return &s_atlasSerializer;
}

// True means the name is known, not that the value was accepted: a width of "70000" returns true
// and leaves the old width.
bool ZTextureAtlas::SetProperty(uint32_t id, const char* name, const char* value)
{
    (void)name;
    long long number = 0;
    if (id == ZNameId("contextid").Value())
    {
        // Checked before narrowing, since -1 would otherwise turn into 4294967295.
        if (ReadNumber(value, number) && number >= 0 && number <= 0xffffffffLL)
            m_context = uint32_t(number);
        return true;
    }
    if (id == ZNameId("width").Value() || id == ZNameId("height").Value())
    {
        // Sides a device texture can have; anything else would size the copy wrongly.
        if (ReadNumber(value, number) && number > 0 && number <= 32768)
            (id == ZNameId("width").Value() ? m_width : m_height) = int(number);
        return true;
    }
    if (id == ZNameId("texture").Value())
    {
        // The texture is listed but given no rectangle here; packing happens in Insert.
        if (const ZTexture* texture = SerializedChild<ZTexture>(value))
            m_textures.push_back(const_cast<ZTexture*>(texture));
        return true;
    }
    return false;
}

// Writes the names SetProperty reads, so a change to one needs the same change in the other.
void ZTextureAtlas::SaveAttributes(ISaveVisitor* visitor)
{
    if (!visitor)
        return;
    visitor->Attribute("contextid", std::to_string(m_context).c_str());
    visitor->Attribute("width", std::to_string(m_width).c_str());
    visitor->Attribute("height", std::to_string(m_height).c_str());
}

void ZTextureAtlas::SaveChildren(ISaveVisitor* visitor)
{
    if (!visitor)
        return;
    for (ZTexture* texture : m_textures)
    {
        visitor->BeginElement("texture", "texture");
        // Attributes belong inside the start tag, so they are written before it is closed and the
        // children after.
        texture->SaveAttributes(visitor);
        visitor->CloseStartTag();
        texture->SaveChildren(visitor);
        visitor->EndElement("texture", "texture");
    }
}
