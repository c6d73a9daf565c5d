// Feeds arbitrary bytes to the whole picture decode path as a texture file: the resource manager
// reads the file and hands it to the decoder it picks (DevIL for a plain file name), the header is
// judged, the picture decoded and converted and stored in the texture; the same bytes go to the
// JPEG 2000 decoder as a .jp2 file would. A picture that loads holds every pixel it claims, within
// the side limit.
#include <cstddef>
#include <cstdint>

#include "FuzzMemFile.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/render/resources/ZImageHeader.h"
#include "engine/render/resources/ZPixelFormat.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/render/resources/ZTextureLoader.h"
#include "engine/resource/ZResourceManager.h"

namespace
{
ZResourceManager* Manager()
{
    static ZResourceManager* manager = []
    {
        // Texture files are opened through the file system; a plain path needs no mount.
        new ZFileSystem();
        ZResourceManager* made = ZResourceManager::GetInstance();
        // The libraries themselves are watched here (the fuzzer's sanitizers, the heap checks,
        // valgrind), not through a decoder child that would hide their faults as refusals.
        SetPictureDecodesContained(false);
        if (made->AddTextureLoader(new ZTextureLoaderOpenJpeg()) != 0 ||
            made->AddTextureLoader(new ZTextureLoaderDevil()) != 0)
            __builtin_trap();
        return made;
    }();
    return manager;
}

// The stored picture is whole: sides within the limit, a texture at least as large, and every
// byte of its pixels readable (the sanitizer sees a short buffer).
void CheckStored(const ZTexture& texture)
{
    const int width = texture.GetImageWidth(), height = texture.GetImageHeight();
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        texture.GetTextureWidth() < width || texture.GetTextureHeight() < height || !texture.GetPixels())
        __builtin_trap();
    const size_t bytes = size_t(width) * size_t(height) * size_t(PixelFormatBytes(texture.GetPixelFormat()));
    volatile uint8_t last = texture.GetPixels()[bytes - 1];
    (void)last;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZResourceManager* manager = Manager();
    fuzz::MemFile memory(data, size);
    if (!memory.Ok())
        return 0;
    ZTexture* texture = new ZTexture();
    texture->SetPath(memory.Path().c_str());
    if (texture->OpenSource() == 0)
    {
        if (texture->Decode(kPixelBGRA) == 0)
            CheckStored(*texture);
        texture->CloseSource();
    }
    delete texture;

    texture = new ZTexture();
    if (ITextureLoader* jpeg2000 = manager->FindTextureLoader("jp2"))
    {
        if (jpeg2000->Load(texture, data, size, kPixelRGBA, true) == 0)
            CheckStored(*texture);
    }
    delete texture;
    return 0;
}
