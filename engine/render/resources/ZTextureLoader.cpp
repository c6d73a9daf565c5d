// The texture decoders: DevIL for most pictures, OpenJPEG for JPEG 2000 files, each picture's
// layout checked before either sees it.

// Sections:
//   DevIL
//   JPEG 2000
//   The decoder child
#include "engine/render/resources/ZTextureLoader.h"

#include <IL/il.h>
#include <IL/ilu.h>
#include <openjpeg.h>
#include <signal.h>
#include <sys/mman.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/ZMath.h"
#include "engine/core/ZUtil.h"
#include "engine/fs/ZFile.h"
#include "engine/platform/ZSandbox.h"
#include "engine/render/resources/ZImageHeader.h"
#include "engine/render/resources/ZPixelFormat.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZResourceManager.h"

int TextureSideFor(int side, bool powerOfTwo)
{
    if (!powerOfTwo || side <= 0 || (side & (side - 1)) == 0)
        return side;
    return NextPowerOfTwo(uint32_t(side));
}

// ---------------------------------------------------------------------------------------------
// DevIL

namespace
{
// DevIL loses a PNG's row list when libpng's error jump skips its free, which the sanitizer build
// would report as the game's leak. The image it reads into is made before, so one the loader
// forgot to delete is still reported.
struct SDevilReadLeaksIgnored
{
#if defined(__SANITIZE_ADDRESS__)
    SDevilReadLeaksIgnored()
    {
        __lsan_disable();
    }
    ~SDevilReadLeaksIgnored()
    {
        __lsan_enable();
    }
#endif
};

// Tells why the picture of `texture` is not loaded; the game goes on without it. Every way a
// decode can fail comes here, so no picture is ever missing without its line.
int Refuse(const ZTextureResource* texture, const std::string& why)
{
    ZResourceManager::ReportRefusedPicture(texture->GetPath().GetName(), why);
    return 1;
}

// The decoder DevIL is told to use for a format whose header was read: never one it guesses, so the
// header checked is the header decoded.
ILenum DevilType(const SImageHeader& header)
{
    const std::string format = header.format;
    return format == "png"    ? IL_PNG
           : format == "jpeg" ? IL_JPG
           : format == "bmp"  ? IL_BMP
           : format == "gif"  ? IL_GIF
                              : IL_JP2;
}

// Empties DevIL's error stack, so what is read after a call is that call's own.
void ClearDevilErrors()
{
    for (int i = 0; i < 64 && ilGetError() != IL_NO_ERROR; ++i)
    {
    }
}

// What DevIL said of its last call, in its own words, the latest error first: "DevIL: invalid file
// header (0x0508)".
std::string DevilSays()
{
    std::string said;
    for (int i = 0; i < 64; ++i)
    {
        const ILenum error = ilGetError();
        if (error == IL_NO_ERROR)
            break;
        const char* text = reinterpret_cast<const char*>(iluErrorString(error));
        said += FormatShort("%s%s (0x%04x)", said.empty() ? "" : "; ", text && *text ? text : "unknown error",
                            unsigned(error));
    }
    return "DevIL: " + (said.empty() ? std::string("no error given") : said);
}

// The bound image as DevIL decoded it holds the whole picture of `width` x `height` at its own pixel
// size: its sizes are multiplied in 64 bits, as a decoder's 32-bit product may have wrapped.
bool DevilHoldsWholePicture(int width, int height)
{
    const int64_t bytes = ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL);
    const int64_t depth = ilGetInteger(IL_IMAGE_DEPTH);
    const int64_t held = ilGetInteger(IL_IMAGE_SIZE_OF_DATA);
    return bytes > 0 && depth == 1 && held >= int64_t(width) * int64_t(height) * bytes;
}

std::string DecodeJpeg2000(const uint8_t* data, size_t size, const SImageHeader& header, int targetFormat,
                           bool powerOfTwo, SDecodedPicture* picture);

// DevIL is started once in each process that decodes: the game's (for saving pictures), and each
// decoder child, which may be a copy of a process that never started it.
bool g_devilStarted = false;

void StartDevil()
{
    if (g_devilStarted)
        return;
    ilInit();
    // The utility library holds the words for DevIL's errors (its language is chosen here).
    iluInit();
    ilEnable(IL_ORIGIN_SET);
    ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
    g_devilStarted = true;
}

int DecodeInto(ZTextureResource* texture, EPictureDecoder decoder, const uint8_t* data, size_t size,
               int targetFormat, bool powerOfTwo);

// Decodes the picture in `data` with DevIL into `picture`, or says why not.
std::string DecodeWithDevil(const uint8_t* data, size_t size, int targetFormat, bool powerOfTwo,
                            SDecodedPicture* picture)
{
    if (!data || size == 0)
        return "its file is empty";
    if (size > 0x7fffffff)
        return FormatShort("its file of %llu bytes is larger than a picture's",
                           static_cast<unsigned long long>(size));
    // Every picture's header is read before the decoder sees it: a small file may claim a picture
    // of gigabytes, which a decoder would try to make room for. Its blocks are walked too, as the
    // decoder reads and writes wherever they say.
    SImageHeader header;
    const std::string problem = CheckPictureLayout(data, size, kMaxPictureSide, &header);
    if (!problem.empty())
        return problem;
    // A JPEG 2000 file under another name is decoded, and judged, as one of that name would be.
    if (std::strcmp(header.format, "jpeg 2000") == 0)
        return DecodeJpeg2000(data, size, header, targetFormat, powerOfTwo, picture);
    if (targetFormat != kPixelBGRA && targetFormat != kPixelRGBA)
        return FormatShort("pixel format %d is not one DevIL's pictures are made in", int(targetFormat));
    StartDevil();
    ClearDevilErrors();
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    const bool read = [&]
    {
        [[maybe_unused]] SDevilReadLeaksIgnored ignored;
        return ilLoadL(DevilType(header), data, ILuint(size)) != IL_FALSE;
    }();
    if (!read)
    {
        const std::string said = DevilSays();
        ilDeleteImages(1, &image);
        return "the decoder fails: " + said;
    }
    const ILint format = ilGetInteger(IL_IMAGE_FORMAT);
    const ILint type = ilGetInteger(IL_IMAGE_TYPE);
    const int width = ilGetInteger(IL_IMAGE_WIDTH);
    const int height = ilGetInteger(IL_IMAGE_HEIGHT);
    const int textureWidth = TextureSideFor(width, powerOfTwo);
    const int textureHeight = TextureSideFor(height, powerOfTwo);
    // What the decoder made is judged as the header was, and must hold the whole picture.
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        textureWidth == 0 || textureHeight == 0 || !DevilHoldsWholePicture(width, height))
    {
        ilDeleteImages(1, &image);
        return FormatShort("the decoder reports %d x %d pixels for a header of %d x %d", width, height,
                           header.width, header.height);
    }
    // Anything but 8-bit RGB, RGBA or BGRA (grey, palettes, 16-bit channels) is brought to RGBA
    // first, so every decodable image arrives.
    ILint source = format;
    if (type != IL_UNSIGNED_BYTE || (format != IL_RGB && format != IL_RGBA && format != IL_BGRA))
    {
        if (!ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE) || !DevilHoldsWholePicture(width, height))
        {
            const std::string said = DevilSays();
            ilDeleteImages(1, &image);
            return FormatShort("its pixels (format 0x%04x, type 0x%04x) do not become RGBA: ",
                               unsigned(format), unsigned(type)) +
                   said;
        }
        source = IL_RGBA;
    }
    const bool hasAlpha = source == IL_RGBA || source == IL_BGRA;
    const uint8_t* pixels = ilGetData();
    const size_t pitch = size_t(width) * 4;
    uint8_t* out = pixels ? static_cast<uint8_t*>(std::malloc(pitch * size_t(height))) : nullptr;
    if (!out)
    {
        ilDeleteImages(1, &image);
        return pixels ? FormatShort("no memory for its %d x %d pixels", width, height)
                      : "the decoder gives no pixels: " + DevilSays();
    }
    const bool toBGRA = targetFormat == kPixelBGRA;
    if (source == IL_RGB)
        toBGRA ? pixel::Expand3To4Swapped(pixels, out, width, height, pitch)
               : pixel::Expand3To4(pixels, out, width, height, pitch);
    else if ((source == IL_RGBA) == toBGRA)
        pixel::SwapRB4(pixels, out, width, height, pitch);
    else
        pixel::CopyRows4(pixels, out, width, height, pitch);
    ilDeleteImages(1, &image);
    *picture = SDecodedPicture{out, targetFormat, width, height, textureWidth, textureHeight, !hasAlpha};
    return {};
}
} // namespace

int ZTextureLoaderDevil::Init()
{
    StartDevil();
    m_ready = true;
    return 0;
}

void ZTextureLoaderDevil::Shutdown()
{
    if (m_ready)
        ilShutDown();
    m_ready = false;
    g_devilStarted = false;
}

int ZTextureLoaderDevil::Load(ZResource* resource, const uint8_t* data, size_t size, int targetFormat,
                              bool powerOfTwo)
{
    ZTextureResource* texture = ZEntityCast<ZTextureResource>(static_cast<ZEntity*>(resource));
    if (!texture)
        return 1;
    return DecodeInto(texture, EPictureDecoder::Devil, data, size, targetFormat, powerOfTwo);
}

bool ZTextureLoaderDevil::Save(const char* path, int format, const uint8_t* pixels, int width, int height)
{
    if (!path || !pixels || width <= 0 || height <= 0 ||
        (format != kPixelRGBA && format != kPixelABGR && format != kPixelBGRA))
        return false;
    const size_t pitch = size_t(width) * 4;
    std::vector<uint8_t> rows(pitch * size_t(height));
    // DevIL takes the bottom row first.
    for (int y = 0; y < height; ++y)
        std::memcpy(rows.data() + size_t(height - 1 - y) * pitch, pixels + size_t(y) * pitch, pitch);
    if (format == kPixelABGR)
        pixel::Reverse4(rows.data(), rows.data(), width, height, pitch);
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    const ILenum layout = format == kPixelBGRA ? IL_BGRA : IL_RGBA;
    bool ok =
        ilTexImage(ILuint(width), ILuint(height), 1, 4, layout, IL_UNSIGNED_BYTE, rows.data()) == IL_TRUE;
    if (ok)
    {
        ilEnable(IL_FILE_OVERWRITE);
        ok = ilSave(IL_PNG, path) == IL_TRUE;
    }
    if (!ok)
        std::fprintf(stderr, "DevIL could not save %s (error 0x%x)\n", path, unsigned(ilGetError()));
    ilDeleteImages(1, &image);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// JPEG 2000

namespace
{
struct MemoryStream
{
    const uint8_t* data;
    size_t size;
    size_t position;
};

OPJ_SIZE_T ReadStream(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    MemoryStream* stream = static_cast<MemoryStream*>(user);
    const size_t left = stream->size - stream->position;
    if (left == 0)
        return OPJ_SIZE_T(-1);
    const size_t n = bytes < left ? bytes : left;
    std::memcpy(buffer, stream->data + stream->position, n);
    stream->position += n;
    return n;
}

OPJ_OFF_T SkipStream(OPJ_OFF_T bytes, void* user)
{
    MemoryStream* stream = static_cast<MemoryStream*>(user);
    if (bytes < 0)
    {
        const size_t back = size_t(-bytes) < stream->position ? size_t(-bytes) : stream->position;
        stream->position -= back;
        return -OPJ_OFF_T(back);
    }
    const size_t left = stream->size - stream->position;
    const size_t n = size_t(bytes) < left ? size_t(bytes) : left;
    stream->position += n;
    return OPJ_OFF_T(n);
}

OPJ_BOOL SeekStream(OPJ_OFF_T position, void* user)
{
    MemoryStream* stream = static_cast<MemoryStream*>(user);
    if (position < 0 || size_t(position) > stream->size)
        return OPJ_FALSE;
    stream->position = size_t(position);
    return OPJ_TRUE;
}

// OpenJPEG's first error, in its own words: the first is the cause, those after it the failed steps
// that led there.
void KeepFirstError(const char* message, void* user)
{
    std::string* kept = static_cast<std::string*>(user);
    if (!kept->empty() || !message)
        return;
    *kept = message;
    while (!kept->empty() && (kept->back() == '\n' || kept->back() == ' '))
        kept->pop_back();
}

void Quiet(const char*, void*) {}

std::string OpenJpegSays(const std::string& error)
{
    return "OpenJPEG: " + (error.empty() ? std::string("no error given") : error);
}

// The deepest samples shown: wider ones are not brought to 8 bits here.
constexpr OPJ_UINT32 kMaxSampleBits = 16;

// The most the decoder may hold for a picture: every sample of the largest picture shown, four
// components, is a 32-bit integer while it decodes.
constexpr uint64_t kMaxDecodedBytes = uint64_t(kMaxPictureSide) * uint64_t(kMaxPictureSide) * 4 * 4;

// A sample of `bits` bits (1 to 16), signed or not, on the 0..255 scale: the full range maps to the
// full range, rounded, so a 1-bit 1 is 255 and a 16-bit 65535 is 255. A depth it cannot shift
// gives 0, whatever judged the picture before.
uint8_t ToByte(OPJ_INT32 value, OPJ_UINT32 bits, bool sgnd)
{
    if (bits < 1 || bits > kMaxSampleBits)
        return 0;
    int64_t v = value;
    if (sgnd)
        v += int64_t(1) << (bits - 1);
    const int64_t top = (int64_t(1) << bits) - 1;
    v = v < 0 ? 0 : v > top ? top : v;
    return uint8_t((v * 255 + top / 2) / top);
}

// Why a picture whose header OpenJPEG read, as `image`, is not decoded: anything but 3 or 4
// components of 1 to 16 bits, each covering the whole picture at every pixel, and no more than the
// largest picture holds. Judged before the decoder makes room for a sample.
std::string JudgeJpeg2000(const opj_image_t& image, const SImageHeader& header)
{
    if (image.x1 <= image.x0 || image.y1 <= image.y0 || image.x1 - image.x0 > OPJ_UINT32(kMaxPictureSide) ||
        image.y1 - image.y0 > OPJ_UINT32(kMaxPictureSide))
        return FormatShort("its header claims %u x %u pixels (at most %d x %d)",
                           unsigned(image.x1 - std::min(image.x0, image.x1)),
                           unsigned(image.y1 - std::min(image.y0, image.y1)), kMaxPictureSide,
                           kMaxPictureSide);
    const OPJ_UINT32 width = image.x1 - image.x0, height = image.y1 - image.y0;
    if (int64_t(width) != header.width || int64_t(height) != header.height)
        return FormatShort("the decoder reads %u x %u pixels for a header of %d x %d", unsigned(width),
                           unsigned(height), header.width, header.height);
    if (image.numcomps < 3 || image.numcomps > 4 || !image.comps)
        return FormatShort("it has %u components (3 or 4 are shown)", unsigned(image.numcomps));
    if (uint64_t(width) * height * image.numcomps * sizeof(OPJ_INT32) > kMaxDecodedBytes)
        return FormatShort(
            "its %u components of %u x %u would take %llu bytes to decode (at most %llu)",
            unsigned(image.numcomps), unsigned(width), unsigned(height),
            static_cast<unsigned long long>(uint64_t(width) * height * image.numcomps * sizeof(OPJ_INT32)),
            static_cast<unsigned long long>(kMaxDecodedBytes));
    for (OPJ_UINT32 k = 0; k < image.numcomps; ++k)
    {
        const opj_image_comp_t& c = image.comps[k];
        if (c.prec < 1 || c.prec > kMaxSampleBits)
            return FormatShort("its component %u has %u-bit samples (1 to %u are shown)", unsigned(k),
                               unsigned(c.prec), unsigned(kMaxSampleBits));
        if (c.dx != 1 || c.dy != 1)
            return FormatShort("its component %u has a sample every %u x %u pixels (one a pixel is shown)",
                               unsigned(k), unsigned(c.dx), unsigned(c.dy));
        if (c.w != width || c.h != height || c.x0 != image.x0 || c.y0 != image.y0)
            return FormatShort(
                "its component %u covers %u x %u at (%u, %u) of a picture of %u x %u at (%u, %u)",
                unsigned(k), unsigned(c.w), unsigned(c.h), unsigned(c.x0), unsigned(c.y0), unsigned(width),
                unsigned(height), unsigned(image.x0), unsigned(image.y0));
    }
    const opj_image_comp_t* c = image.comps;
    if (c[0].prec != c[1].prec || c[0].prec != c[2].prec)
        return FormatShort("its colour components differ in depth (%u, %u and %u bits)", unsigned(c[0].prec),
                           unsigned(c[1].prec), unsigned(c[2].prec));
    return {};
}

// The most tiles a picture may be cut into: reading the header, the decoder keeps a coding record
// of some kilobytes for every component of every tile, hundreds of megabytes for a 4,096-pixel picture
// in tiles of 16.
constexpr uint64_t kMaxTiles = 1024;

uint32_t Big16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

uint32_t Big32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t CeilDiv(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

// Why the JPEG 2000 file in `data` is not handed to OpenJPEG, judged on its code stream's size
// segment as read here: what JudgeJpeg2000 refuses, and more tiles than kMaxTiles. The decoder
// makes room for every component of every tile while it reads the header, before the picture it
// read can be judged. Empty when the segment passes or cannot be read (OpenJPEG then says why).
std::string JudgeSizeSegment(const uint8_t* data, size_t size, const SImageHeader& header)
{
    const size_t at = Jpeg2000CodeStreamAt(data, size);
    if (at >= size || size - at < 42 || Big16(data + at) != 0xff4f || Big16(data + at + 2) != 0xff51)
        return {};
    const uint8_t* siz = data + at + 4; // from the segment's length on
    const uint32_t right = Big32(siz + 4), bottom = Big32(siz + 8);
    const uint32_t left = Big32(siz + 12), top = Big32(siz + 16);
    const uint32_t tileWidth = Big32(siz + 20), tileHeight = Big32(siz + 24);
    const uint32_t tileLeft = Big32(siz + 28), tileTop = Big32(siz + 32);
    opj_image_t image{};
    image.x0 = left, image.y0 = top, image.x1 = right, image.y1 = bottom;
    image.numcomps = Big16(siz + 36);
    std::vector<opj_image_comp_t> components;
    if (image.numcomps >= 3 && image.numcomps <= 4)
    {
        if (size - at - 4 < 38 + 3 * size_t(image.numcomps))
            return {};
        components.resize(image.numcomps);
        for (size_t k = 0; k < components.size(); ++k)
        {
            const uint8_t* field = siz + 38 + 3 * k;
            opj_image_comp_t& c = components[k];
            c.prec = OPJ_UINT32(field[0] & 0x7f) + 1;
            c.sgnd = field[0] >> 7;
            c.dx = field[1];
            c.dy = field[2];
            const uint64_t dx = c.dx ? c.dx : 1, dy = c.dy ? c.dy : 1;
            c.x0 = OPJ_UINT32(CeilDiv(left, dx));
            c.y0 = OPJ_UINT32(CeilDiv(top, dy));
            c.w = OPJ_UINT32(CeilDiv(right, dx) - std::min<uint64_t>(c.x0, CeilDiv(right, dx)));
            c.h = OPJ_UINT32(CeilDiv(bottom, dy) - std::min<uint64_t>(c.y0, CeilDiv(bottom, dy)));
        }
        image.comps = components.data();
    }
    const std::string problem = JudgeJpeg2000(image, header);
    if (!problem.empty())
        return problem;
    // A tile grid the format forbids is refused by OpenJPEG itself, before it makes room for tiles.
    if (tileWidth == 0 || tileHeight == 0 || tileLeft > left || tileTop > top)
        return {};
    const uint64_t tiles = CeilDiv(right - tileLeft, tileWidth) * CeilDiv(bottom - tileTop, tileHeight);
    if (tiles > kMaxTiles)
        return FormatShort("it is cut into %llu tiles of %u x %u (at most %llu tiles)",
                           static_cast<unsigned long long>(tiles), unsigned(tileWidth), unsigned(tileHeight),
                           static_cast<unsigned long long>(kMaxTiles));
    return {};
}

// Why a decoded `image` cannot be shown although its header could: a component the decoder left
// without samples or at another size.
std::string JudgeDecoded(const opj_image_t& image, OPJ_UINT32 width, OPJ_UINT32 height)
{
    for (OPJ_UINT32 k = 0; k < image.numcomps; ++k)
    {
        const opj_image_comp_t& c = image.comps[k];
        if (!c.data || c.w != width || c.h != height)
            return FormatShort("the decoder made %u x %u samples%s of component %u for %u x %u pixels",
                               unsigned(c.w), unsigned(c.h), c.data ? "" : " (none held)", unsigned(k),
                               unsigned(width), unsigned(height));
    }
    return {};
}

// Decodes the JPEG 2000 file (a JP2 or a bare code stream) in `data` into `picture`, or says why not.
std::string DecodeJpeg2000(const uint8_t* data, size_t size, const SImageHeader& header, int targetFormat,
                           bool powerOfTwo, SDecodedPicture* picture)
{
    // Components, their depth and sampling, the room they take and the tiles are judged before
    // OpenJPEG reads the header, which makes room for every component of every tile: a file of a
    // few hundred bytes may declare hundreds of full planes or thousands of tiles.
    if (const std::string problem = JudgeSizeSegment(data, size, header); !problem.empty())
        return problem;
    // So is its coding style: the decoder keeps a record for every code-block and precinct of every
    // resolution, which tiny blocks multiply past any picture's own size.
    if (const std::string problem = JudgeJpeg2000CodingStyle(data, size, kMaxDecodedBytes); !problem.empty())
        return problem;
    // A raw code stream starts with the SOC marker; everything else is taken for the JP2 box format.
    const bool codestream = size >= 2 && data[0] == 0xff && data[1] == 0x4f;
    opj_codec_t* codec = opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    if (!codec)
        return "OpenJPEG makes no decoder";
    std::string error;
    opj_set_error_handler(codec, KeepFirstError, &error);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    // A palette, a component mapping or channel definitions would change the components after the
    // size segment was judged: the samples are taken as the code stream holds them.
    parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
    MemoryStream memory{data, size, 0};
    opj_stream_t* stream = opj_stream_default_create(OPJ_TRUE);
    if (!stream)
    {
        opj_destroy_codec(codec);
        return "OpenJPEG makes no stream";
    }
    opj_stream_set_read_function(stream, ReadStream);
    opj_stream_set_skip_function(stream, SkipStream);
    opj_stream_set_seek_function(stream, SeekStream);
    opj_stream_set_user_data(stream, &memory, nullptr);
    opj_stream_set_user_data_length(stream, size);
    opj_image_t* image = nullptr;
    std::string problem;
    if (!opj_setup_decoder(codec, &parameters) || !opj_read_header(stream, codec, &image) || !image)
        problem = "its header does not decode: " + OpenJpegSays(error);
    // The header as the decoder read it is judged again, as the judge above saw it.
    if (problem.empty())
        problem = JudgeJpeg2000(*image, header);
    const OPJ_UINT32 width = problem.empty() ? image->x1 - image->x0 : 0;
    const OPJ_UINT32 height = problem.empty() ? image->y1 - image->y0 : 0;
    if (problem.empty() && !(opj_decode(codec, stream, image) && opj_end_decompress(codec, stream)))
        problem = "it does not decode: " + OpenJpegSays(error);
    // And the image decoded once more: whatever the file asked of the decoder, what is converted
    // is 3 or 4 components of 1 to 16 bits covering the picture the header was judged for.
    if (problem.empty())
        problem = JudgeJpeg2000(*image, header);
    if (problem.empty())
        problem = JudgeDecoded(*image, width, height);
    uint8_t* out = nullptr;
    int32_t stored = kPixelNone;
    const int count = image ? int(std::min<OPJ_UINT32>(image->numcomps, 4)) : 0;
    if (problem.empty())
    {
        const bool rgbOrder = targetFormat == kPixelRGB || targetFormat == kPixelRGBA;
        stored = count == 3 ? (rgbOrder ? kPixelRGB : kPixelBGR) : (rgbOrder ? kPixelRGBA : kPixelBGRA);
        out = static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(height) * size_t(count)));
        if (!out)
            problem = FormatShort("no memory for its %u x %u pixels", unsigned(width), unsigned(height));
        const opj_image_comp_t* c = image->comps;
        const int order[4] = {rgbOrder ? 0 : 2, 1, rgbOrder ? 2 : 0, 3};
        for (size_t i = 0, n = out ? size_t(width) * size_t(height) : 0; i < n; ++i)
        {
            for (int k = 0; k < count; ++k)
            {
                // Never a component the image does not have, whatever the judges let through.
                const opj_image_comp_t* from =
                    OPJ_UINT32(order[k]) < image->numcomps ? &c[order[k]] : nullptr;
                out[i * size_t(count) + size_t(k)] =
                    from && from->data ? ToByte(from->data[i], from->prec, from->sgnd != 0) : 0;
            }
        }
    }
    if (image)
        opj_image_destroy(image);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    if (!problem.empty())
    {
        std::free(out);
        return problem;
    }
    // Three channels become the four-byte format asked for.
    if (PixelFormatBytes(stored) == 3 && (targetFormat == kPixelRGBA || targetFormat == kPixelBGRA))
    {
        uint8_t* four = ConvertPixels(out, stored, stored == kPixelRGB ? kPixelRGBA : kPixelBGRA, int(width),
                                      int(height));
        std::free(out);
        if (!four)
            return FormatShort("no memory for its %u x %u pixels", unsigned(width), unsigned(height));
        out = four;
        stored = targetFormat;
    }
    // The sides are at most the largest picture's, so their texture sizes exist.
    *picture = SDecodedPicture{out,
                               stored,
                               int(width),
                               int(height),
                               TextureSideFor(int(width), powerOfTwo),
                               TextureSideFor(int(height), powerOfTwo),
                               count == 3};
    return {};
}

// Decodes a file under a JPEG 2000 name, which only OpenJPEG is given.
std::string DecodeWithOpenJpeg(const uint8_t* data, size_t size, int targetFormat, bool powerOfTwo,
                               SDecodedPicture* picture)
{
    if (!data || size == 0)
        return "its file is empty";
    SImageHeader header;
    const std::string problem = CheckPictureHeader(data, size, kMaxPictureSide, &header);
    if (!problem.empty())
        return problem;
    // A picture of another format under a JPEG 2000 name is not handed to OpenJPEG, which would read
    // it as the box format and fail without saying why.
    if (std::strcmp(header.format, "jpeg 2000") != 0)
        return FormatShort("it is a %s picture under a JPEG 2000 name", header.format);
    return DecodeJpeg2000(data, size, header, targetFormat, powerOfTwo, picture);
}
} // namespace

bool ZTextureLoaderOpenJpeg::CanLoad(const char* extension)
{
    return extension && (std::strcmp(extension, "jp2") == 0 || std::strcmp(extension, "jpf") == 0 ||
                         std::strcmp(extension, "j2k") == 0);
}

int ZTextureLoaderOpenJpeg::Load(ZResource* resource, const uint8_t* data, size_t size, int targetFormat,
                                 bool powerOfTwo)
{
    ZTextureResource* texture = ZEntityCast<ZTextureResource>(static_cast<ZEntity*>(resource));
    if (!texture)
        return 1;
    return DecodeInto(texture, EPictureDecoder::OpenJpeg, data, size, targetFormat, powerOfTwo);
}

// ---------------------------------------------------------------------------------------------
// The decoder child

namespace
{
std::atomic<bool> g_contained{true};

// A request's head: the decoder, the texture sizes' rule, two spare bytes and the pixel format
// asked for (4 bytes, little-endian); the file is handed beside it. An answer: 0 and the picture's fields,
// its pixels in the shared block; or 1 and why it is refused.
constexpr size_t kRequestHead = 8;
constexpr size_t kAnswerFields = 1 + 5 * 4 + 1;

void Put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint32_t Get32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Runs in the decoder child: decodes the file it is handed as the request's head asks and answers
// with its pixels.
int DecodeJob(const uint8_t* request, size_t requestSize, const uint8_t* data, size_t size,
              ZSandboxOutput& output)
{
    if (!request || requestSize != kRequestHead)
        return 2;
    SDecodedPicture picture;
    std::string why = DecodePictureHere(EPictureDecoder(request[0]), data, size, int32_t(Get32(request + 4)),
                                        request[1] != 0, &picture);
    uint8_t* block = nullptr;
    const size_t bytes =
        size_t(picture.width) * size_t(picture.height) * size_t(PixelFormatBytes(picture.format));
    if (why.empty() && !(block = output.Allocate(bytes)))
        why = FormatShort("no shared memory for its %d x %d pixels", picture.width, picture.height);
    if (!why.empty())
    {
        std::free(picture.pixels);
        const std::string answer = "\1" + why;
        output.Reply(answer.data(), answer.size());
        return 1;
    }
    std::memcpy(block, picture.pixels, bytes);
    std::free(picture.pixels);
    uint8_t answer[kAnswerFields] = {0};
    Put32(answer + 1, uint32_t(picture.format));
    Put32(answer + 5, uint32_t(picture.width));
    Put32(answer + 9, uint32_t(picture.height));
    Put32(answer + 13, uint32_t(picture.textureWidth));
    Put32(answer + 17, uint32_t(picture.textureHeight));
    answer[21] = picture.opaque ? 1 : 0;
    output.Reply(answer, sizeof(answer));
    return 0;
}

// The picture a decoder child answered with, taken into the game's memory, or why not. The child
// ran a library on bytes we did not make: its answer is checked as any outside data would be.
std::string TakeAnswer(const SSandboxResult& result, bool powerOfTwo, SDecodedPicture* picture)
{
    const std::vector<uint8_t>& reply = result.reply;
    if (!reply.empty() && reply[0] == 1)
        return reply.size() > 1 ? std::string(reply.begin() + 1, reply.end()) : "the decoder gives no reason";
    if (reply.size() != kAnswerFields || reply[0] != 0)
        return FormatShort("the decoder answers with %zu bytes of its own", reply.size());
    const int32_t format = int32_t(Get32(&reply[1]));
    const uint32_t width = Get32(&reply[5]), height = Get32(&reply[9]);
    const int bytesPerPixel = PixelFormatBytes(format);
    if (width < 1 || height < 1 || width > uint32_t(kMaxPictureSide) || height > uint32_t(kMaxPictureSide) ||
        (bytesPerPixel != 3 && bytesPerPixel != 4))
        return FormatShort("the decoder answers with %u x %u pixels of format %d", unsigned(width),
                           unsigned(height), int(format));
    const size_t bytes = size_t(width) * size_t(height) * size_t(bytesPerPixel);
    if (!result.block || result.blockSize != bytes)
        return FormatShort("the decoder hands back %zu bytes for %u x %u pixels", result.blockSize,
                           unsigned(width), unsigned(height));
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(bytes));
    if (!pixels)
        return FormatShort("no memory for its %u x %u pixels", unsigned(width), unsigned(height));
    std::memcpy(pixels, result.block, bytes);
    *picture = SDecodedPicture{pixels,
                               format,
                               int(width),
                               int(height),
                               TextureSideFor(int(width), powerOfTwo),
                               TextureSideFor(int(height), powerOfTwo),
                               reply[21] != 0};
    return {};
}

int DecodeInto(ZTextureResource* texture, EPictureDecoder decoder, const uint8_t* data, size_t size,
               int targetFormat, bool powerOfTwo)
{
    if (!data || size == 0)
        return Refuse(texture, "its file is empty");
    SDecodedPicture picture;
    std::string why;
    if (!g_contained.load() && !sandbox::NextJobFails(ESandboxLane::Pictures))
        why = DecodePictureHere(decoder, data, size, targetFormat, powerOfTwo, &picture);
    else
    {
        // The file goes to the decoder as it is, copied once into the memory the child maps.
        uint8_t request[kRequestHead] = {uint8_t(decoder), uint8_t(powerOfTwo ? 1 : 0)};
        Put32(&request[4], uint32_t(targetFormat));
        // Read before the loader's stop is looked at: a close that comes after the look ends the
        // copy and the decode all the same.
        const uint64_t stops = sandbox::StopsSoFar();
        SSandboxResult result;
        SImageHeader header;
        // Pixels deeper than four bytes count for more: a 16-bit picture is twice the work. The
        // sides are the file's claim, up to 2^31 each: held to a bound first, so the product stays
        // within range (a claim past the largest side is refused with its own line).
        const auto side = [](int32_t claimed) { return int64_t(std::clamp<int32_t>(claimed, 0, 1 << 16)); };
        const int64_t pixels =
            ReadImageHeader(data, size, &header) == EImageHeader::kRead
                ? side(header.width) * side(header.height) * std::clamp(header.bitsPerPixel, 32, 64) / 32
                : 0;
        const bool jpeg2000 =
            decoder == EPictureDecoder::OpenJpeg || std::strcmp(header.format, "jpeg 2000") == 0;
        const SSandboxLimits limits =
            sandbox::ForThisBuild(SSandboxLimits{kPictureDecodeMemory, kPictureDecodeMilliseconds,
                                                 PictureDecodeProcessorMilliseconds(pixels, jpeg2000)});
        if (ZReadStop::Requested())
        {
            result.failure = "was stopped as the game closes";
            result.kind = ESandboxFailure::Machinery;
        }
        else if (sandbox::RunOnCopy(DecodeJob, request, sizeof(request), data, size, limits, &result,
                                    ESandboxLane::Pictures, stops))
            why = TakeAnswer(result, powerOfTwo, &picture);
        else if (result.kind == ESandboxFailure::Machinery)
        {
            // Nothing was learnt of the file: it is decoded again, by itself while a screen holds it.
            texture->NoteDecoderUnavailable();
            why = "the decoder " + result.failure + " (tried again while it is shown, or at its next use)";
        }
        else
            why = "the decoder " + result.failure;
    }
    if (!why.empty())
        return Refuse(texture, why);
    texture->StoreImage(picture.pixels, picture.format, picture.width, picture.height, picture.textureWidth,
                        picture.textureHeight, picture.opaque);
    return 0;
}
} // namespace

uint32_t PictureDecodeProcessorMilliseconds(int64_t pixels, bool jpeg2000)
{
    const uint64_t largest = uint64_t(kMaxPictureSide) * uint64_t(kMaxPictureSide) * 2;
    const uint64_t counted = pixels > 0 ? std::min(uint64_t(pixels), largest) : 0;
    const uint64_t step = jpeg2000 ? kJpeg2000DecodeStepMilliseconds : kPictureDecodeStepMilliseconds;
    return kPictureDecodeProcessorMilliseconds +
           uint32_t((counted * step + kPictureDecodePixelsPerStep - 1) / kPictureDecodePixelsPerStep);
}

std::string DecodePictureHere(EPictureDecoder decoder, const uint8_t* data, size_t size, int targetFormat,
                              bool powerOfTwo, SDecodedPicture* picture)
{
    *picture = SDecodedPicture{};
    return decoder == EPictureDecoder::OpenJpeg
               ? DecodeWithOpenJpeg(data, size, targetFormat, powerOfTwo, picture)
               : DecodeWithDevil(data, size, targetFormat, powerOfTwo, picture);
}

void SetPictureDecodesContained(bool contained)
{
    g_contained.store(contained);
}
