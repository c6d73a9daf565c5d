#pragma once
// The texture decoders: OpenJPEG for JPEG 2000 files, DevIL for every other image. The resource
// manager holds them and offers each texture file to the first whose CanLoad accepts the extension,
// so the OpenJPEG decoder is registered first. Each decode runs in a decoder child of the sandbox
// (engine/platform/ZSandbox.h): a library that crashes, swells or spins on a file costs that picture.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/resource/ITextureLoader.h"

class ZTextureResource;

// The texture size for an image side: the next power of two when asked and the side is not one
// already, else the side itself. 0 when the power of two would be too large for a texture.
int TextureSideFor(int side, bool powerOfTwo);

// A decoded picture: `pixels` (malloc'd, the receiver's to free) in `format`, the image's and the
// texture's sides, and whether it has no alpha.
struct SDecodedPicture
{
    uint8_t* pixels = nullptr;
    int32_t format = 0;
    int width = 0;
    int height = 0;
    int textureWidth = 0;
    int textureHeight = 0;
    bool opaque = true;
};

enum class EPictureDecoder : uint8_t
{
    Devil = 1,   // every format, JPEG 2000 handed on to OpenJPEG
    OpenJpeg = 2 // a file under a JPEG 2000 name
};

// Decodes `data` in this process with `decoder`: for the fuzzers and the heap-checked replays, which
// watch the libraries themselves, and for the decoder child. Empty when `picture` was filled, else
// why the picture is refused.
std::string DecodePictureHere(EPictureDecoder decoder, const uint8_t* data, size_t size, int targetFormat,
                              bool powerOfTwo, SDecodedPicture* picture);

// Whether the loaders decode in a decoder child (the default) or in this process.
void SetPictureDecodesContained(bool contained);

// The limits of one picture's decode in the optimised build (other builds scale them). Processor
// time: a base of twenty times the slowest shipped picture's decode (25 ms), and more for every
// 4 Mi pixels its header declares, several times what an honest picture of that size and format
// takes beside other work: 2 s for the formats DevIL decodes (a 4,096 x 4,096 RGBA PNG of 49 MB, its
// pixels barely compressible, takes 1.3 s on a loaded machine, and once took more than 4.5 s on a
// machine whose every processor ran several games), 4 s for JPEG 2000, whose decoder does several
// times the work a pixel (the same picture at 8:1, 6 MB, takes 1.5 to 2.2 s). The time is the
// child's own, which a busy machine stretches far less than the clock, but stretches. The clock only ends a
// child that waits on nothing (not a starved one): no verdict on the file. Memory: far above the largest
// picture's decoded bytes (4,096 x 4,096, four components of 32 bits in the JPEG 2000 decoder).
constexpr uint32_t kPictureDecodeProcessorMilliseconds = 500;
constexpr uint64_t kPictureDecodePixelsPerStep = 4ull << 20;
constexpr uint32_t kPictureDecodeStepMilliseconds = 2000;
constexpr uint32_t kJpeg2000DecodeStepMilliseconds = 4000;
constexpr uint32_t kPictureDecodeMilliseconds = 8000;
constexpr uint64_t kPictureDecodeMemory = 512ull << 20;

// The processor time a picture of `pixels` pixels (as its header declares, pixels of more than four
// bytes counted as many times more; at most those of the largest picture of 16-bit samples) may
// take to decode in the optimised build: 0.5 s, and 2 s (a JPEG 2000 picture: 4 s) for every 4 Mi
// pixels. 8.5 s (16.5 s) for 4,096 x 4,096 of 8-bit samples.
uint32_t PictureDecodeProcessorMilliseconds(int64_t pixels, bool jpeg2000);

class ZTextureLoaderDevil : public ITextureLoader
{
public:
    int Init() override;
    void Shutdown() override;
    int Load(ZResource* resource, const uint8_t* data, size_t size, int targetFormat,
             bool powerOfTwo) override;
    // Formats 3, 4 and 6; written as PNG.
    bool Save(const char* path, int format, const uint8_t* pixels, int width, int height) override;
    bool CanLoad(const char* extension) override
    {
        (void)extension;
        return true;
    }

private:
    bool m_ready = false;
};

class ZTextureLoaderOpenJpeg : public ITextureLoader
{
public:
    int Init() override { return 0; }
    void Shutdown() override {}
    int Load(ZResource* resource, const uint8_t* data, size_t size, int targetFormat,
             bool powerOfTwo) override;
    bool Save(const char* path, int format, const uint8_t* pixels, int width, int height) override
    {
        (void)path, (void)format, (void)pixels, (void)width, (void)height;
        return false;
    }
    // "jp2", "jpf" and "j2k", exactly.
    bool CanLoad(const char* extension) override;
};
