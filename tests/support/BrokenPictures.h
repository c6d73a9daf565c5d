#pragma once
// Picture files a decoder refuses or a header makes dangerous, built in memory for the tests that
// feed them to the game: JPEG 2000 code streams declaring any components, depths and sampling
// (their packets empty, so a file of a few hundred bytes honestly declares a picture of gigabytes),
// JPEG 2000 pictures encoded for real by OpenJPEG, and PNG, JPEG and GIF files whose headers pass
// but whose decoder fails on what follows.
#include <openjpeg.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qvtest
{
namespace broken
{
inline void AddBig16(std::string& bytes, uint32_t v)
{
    bytes += char(v >> 8);
    bytes += char(v);
}
inline void AddBig32(std::string& bytes, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes += char(v >> (24 - 8 * i));
}
// A PNG chunk: length, type, data and check sum.
inline std::string PngChunk(const char* type, const std::string& data)
{
    std::string chunk;
    AddBig32(chunk, uint32_t(data.size()));
    chunk += std::string(type, 4) + data;
    const std::string summed = chunk.substr(4);
    AddBig32(chunk, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(summed.data()), uInt(summed.size()))));
    return chunk;
}
} // namespace broken

// One component of a JPEG 2000 picture: its depth in bits, whether signed, its sampling steps.
struct SJ2kComponent
{
    uint32_t bits = 8;
    bool sgnd = false;
    uint32_t dx = 1, dy = 1;
};

inline std::vector<SJ2kComponent> J2kComponents(size_t count, uint32_t bits = 8)
{
    SJ2kComponent component;
    component.bits = bits;
    return std::vector<SJ2kComponent>(count, component);
}

// A whole JPEG 2000 code stream of `width` x `height` pixels at (`x0`, `y0`) on its grid, no wavelet
// levels, one layer: every packet is empty, so it decodes to flat planes of the size its size segment
// declares, and the file is a few bytes a component. Its grid is cut into square tiles of `tile`
// (0: one tile), of which only the first has data.
inline std::string EmptyCodeStream(uint32_t width, uint32_t height,
                                   const std::vector<SJ2kComponent>& components, uint32_t x0 = 0,
                                   uint32_t y0 = 0, uint32_t tile = 0)
{
    using broken::AddBig16;
    using broken::AddBig32;
    std::string bytes("\xFF\x4F\xFF\x51", 4); // start of stream, size segment
    AddBig16(bytes, uint32_t(38 + 3 * components.size()));
    AddBig16(bytes, 0);
    AddBig32(bytes, x0 + width);
    AddBig32(bytes, y0 + height);
    AddBig32(bytes, x0);
    AddBig32(bytes, y0);
    AddBig32(bytes, tile ? tile : x0 + width); // tiles from the grid's corner
    AddBig32(bytes, tile ? tile : y0 + height);
    AddBig32(bytes, 0);
    AddBig32(bytes, 0);
    AddBig16(bytes, uint32_t(components.size()));
    for (const SJ2kComponent& c : components)
    {
        bytes += char(((c.bits - 1) & 0x7F) | (c.sgnd ? 0x80 : 0));
        bytes += char(c.dx);
        bytes += char(c.dy);
    }
    // Coding style: layer-resolution order, one layer, no colour transform, no wavelet levels,
    // 64 x 64 code blocks, the reversible filter.
    bytes += std::string("\xFF\x52\x00\x0C\x00\x00\x00\x01\x00\x00\x04\x04\x00\x01", 14);
    // Quantization: none, two guard bits, one band of exponent 8.
    bytes += std::string("\xFF\x5C\x00\x04\x40\x40", 6);
    // One tile part: its header, then one empty packet (a single zero byte) a component.
    bytes += std::string("\xFF\x90\x00\x0A\x00\x00", 6);
    AddBig32(bytes, uint32_t(12 + 2 + components.size()));
    bytes += std::string("\x00\x01\xFF\x93", 4);
    bytes += std::string(components.size(), '\0');
    bytes += std::string("\xFF\xD9", 2);
    return bytes;
}

// A JPEG 2000 picture encoded losslessly by OpenJPEG: a code stream, or a JP2 file when `jp2`;
// `sample(component, x, y)` gives each sample (x, y within the component's own plane). Empty when the
// encoder refuses.
template <class Sample>
std::string EncodeJpeg2000(uint32_t width, uint32_t height, const std::vector<SJ2kComponent>& components,
                           Sample sample, bool jp2 = false, uint32_t x0 = 0, uint32_t y0 = 0,
                           float rate = 0.0f)
{
    std::vector<opj_image_cmptparm_t> parameters(components.size());
    for (size_t k = 0; k < components.size(); ++k)
    {
        opj_image_cmptparm_t& p = parameters[k];
        std::memset(&p, 0, sizeof(p));
        p.dx = components[k].dx;
        p.dy = components[k].dy;
        p.x0 = (x0 + p.dx - 1) / p.dx;
        p.y0 = (y0 + p.dy - 1) / p.dy;
        p.w = (x0 + width + p.dx - 1) / p.dx - p.x0;
        p.h = (y0 + height + p.dy - 1) / p.dy - p.y0;
        p.prec = components[k].bits;
        p.sgnd = components[k].sgnd ? 1 : 0;
    }
    const OPJ_COLOR_SPACE space = components.size() >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY;
    opj_image_t* image = opj_image_create(OPJ_UINT32(components.size()), parameters.data(), space);
    if (!image)
        return {};
    image->x0 = x0;
    image->y0 = y0;
    image->x1 = x0 + width;
    image->y1 = y0 + height;
    for (OPJ_UINT32 k = 0; k < image->numcomps; ++k)
    {
        const opj_image_comp_t& c = image->comps[k];
        for (OPJ_UINT32 y = 0; y < c.h; ++y)
            for (OPJ_UINT32 x = 0; x < c.w; ++x)
                c.data[y * c.w + x] = OPJ_INT32(sample(int(k), int(x), int(y)));
    }
    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    settings.tcp_numlayers = 1;
    settings.cp_disto_alloc = 1;
    if (rate > 0.0f)
    {
        // Compressed `rate`:1 as a real picture would be: the encoder's own resolutions and code
        // blocks, the lossy wavelet and the colour transform.
        settings.tcp_rates[0] = rate;
        settings.irreversible = 1;
        settings.tcp_mct = components.size() >= 3 ? 1 : 0;
    }
    else
    {
        settings.numresolution = 1;
        settings.tcp_rates[0] = 0;
    }
    settings.image_offset_x0 = int(x0);
    settings.image_offset_y0 = int(y0);
    struct Sink
    {
        std::string bytes;
        size_t at = 0;
    } sink;
    opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_stream_t* stream = opj_stream_default_create(OPJ_FALSE);
    opj_stream_set_user_data(stream, &sink, nullptr);
    opj_stream_set_write_function(stream,
                                  [](void* buffer, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T
                                  {
                                      Sink* s = static_cast<Sink*>(user);
                                      if (s->bytes.size() < s->at + n)
                                          s->bytes.resize(s->at + n);
                                      std::memcpy(&s->bytes[s->at], buffer, n);
                                      s->at += n;
                                      return n;
                                  });
    opj_stream_set_skip_function(stream,
                                 [](OPJ_OFF_T n, void* user) -> OPJ_OFF_T
                                 {
                                     Sink* s = static_cast<Sink*>(user);
                                     s->at = size_t(OPJ_OFF_T(s->at) + n);
                                     if (s->bytes.size() < s->at)
                                         s->bytes.resize(s->at);
                                     return n;
                                 });
    opj_stream_set_seek_function(stream,
                                 [](OPJ_OFF_T n, void* user) -> OPJ_BOOL
                                 {
                                     Sink* s = static_cast<Sink*>(user);
                                     s->at = size_t(n);
                                     if (s->bytes.size() < s->at)
                                         s->bytes.resize(s->at);
                                     return OPJ_TRUE;
                                 });
    const bool ok = codec && stream && opj_setup_encoder(codec, &settings, image) &&
                    opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    if (stream)
        opj_stream_destroy(stream);
    if (codec)
        opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? sink.bytes : std::string();
}

// A PNG whose compressed pixels do not begin as zlib data does: its image data's first bytes
// changed, its check sum made good so the decoder reads on. Empty when it has no image data.
inline std::string PngWithBrokenZlib(std::string png)
{
    const size_t at = png.find("IDAT");
    if (at == std::string::npos || at < 4 || at + 6 > png.size())
        return {};
    const uint32_t length = uint32_t(uint8_t(png[at - 4])) << 24 | uint32_t(uint8_t(png[at - 3])) << 16 |
                            uint32_t(uint8_t(png[at - 2])) << 8 | uint8_t(png[at - 1]);
    if (at + 4 + length + 4 > png.size() || length < 2)
        return {};
    png[at + 4] = '\x78', png[at + 5] = '\x00'; // a zlib header whose check fails
    const uint32_t sum =
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + at), uInt(4 + length)));
    for (int i = 0; i < 4; ++i)
        png[at + 4 + length + size_t(i)] = char(sum >> (24 - 8 * i));
    return png;
}

// A 4 x 4 palette PNG with no palette: its pixels index colours it never gives.
inline std::string PngWithoutPalette()
{
    using broken::AddBig32;
    std::string header;
    AddBig32(header, 4);
    AddBig32(header, 4);
    header += std::string("\x08\x03\x00\x00\x00", 5);
    const std::string rows(4 * 5, '\0');
    std::string packed(compressBound(uLong(rows.size())), '\0');
    uLongf packedSize = uLongf(packed.size());
    compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
             uLong(rows.size()));
    packed.resize(packedSize);
    return std::string("\x89PNG\r\n\x1A\n", 8) + broken::PngChunk("IHDR", header) +
           broken::PngChunk("IDAT", packed) + broken::PngChunk("IEND", "");
}

// A JPEG whose frame header says its samples are `bits` deep; empty when it has no frame header.
inline std::string JpegOfDepth(std::string jpeg, int bits)
{
    size_t at = 2;
    while (at + 9 < jpeg.size() && uint8_t(jpeg[at]) == 0xFF)
    {
        const uint8_t marker = uint8_t(jpeg[at + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
        {
            jpeg[at + 4] = char(bits);
            return jpeg;
        }
        at += 2 + (size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]));
    }
    return {};
}

// A GIF with its screen and colours and no image: the trailer follows the colour table.
inline std::string GifWithoutImage()
{
    static const unsigned char kGif[] = {'G',  'I', 'F', '8', '9', 'a', 8,    0,    8,    0,
                                         0x80, 0,   0,   0,   0,   0,   0xff, 0xff, 0xff, ';'};
    return std::string(reinterpret_cast<const char*>(kGif), sizeof(kGif));
}
} // namespace qvtest
