#pragma once
// Picture files of a few hundred bytes to a few megabytes whose headers tell the truth but whose
// data after the header costs a decoder gigabytes, minutes or pixels it never writes: GIFs of many
// frames on a huge screen or of LZW codes naming what is not there, progressive JPEGs of thousands
// of empty scans, PNGs of many compressed text chunks, JPEG 2000 code streams of tiny code-blocks or
// precincts, JP2 files whose palette makes components, and run-length BMPs that leave pixels
// unwritten. Each builder also makes the sound file of its kind when given ordinary numbers.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/BrokenPictures.h"
#include "tests/support/LyingPictures.h"

namespace qvtest
{
namespace hostile
{
inline std::vector<uint8_t> Of(const std::string& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A JP2 box: its length, its type and what it holds.
inline std::string Box(const char* type, const std::string& payload)
{
    std::string box;
    broken::AddBig32(box, uint32_t(8 + payload.size()));
    return box + std::string(type, 4) + payload;
}

inline std::string Deflated(const std::string& raw)
{
    uLongf length = compressBound(uLong(raw.size()));
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 9);
    out.resize(length);
    return out;
}
} // namespace hostile

// ---------------------------------------------------------------------------------------------
// GIF

// A GIF89a of one screen of `screen` x `screen` and `frames` frames of 2 x 2 at its corner, 16
// colours: DevIL keeps every frame as a whole picture of the screen's size, 64 MB a frame for a
// screen of 4,096. With the defaults it is 402 bytes.
inline std::vector<uint8_t> GifOfManyFrames(uint32_t frames = 20, uint32_t screen = 4096)
{
    return hostile::Of(GifWithFrames(screen, screen, std::vector<SGifFrame>(frames, SGifFrame{0, 0, 2, 2})));
}

// A GIF89a of one `width` x `height` frame on a screen of its size, with a global table of
// 2^`tableBits` colours (colour i is 40 i, 255 - 40 i and 20 i, each modulo 256), whose image data is the LZW
// `codes` given, each packed in as many bits as a decoder reads it in: code size + 1 after a clear code, one
// more each time its table reaches the next power of two (up to 12). Codes are written as given, however
// wrong.
inline std::vector<uint8_t> GifOfCodes(uint32_t width, uint32_t height, uint32_t tableBits, uint32_t codeSize,
                                       const std::vector<uint32_t>& codes)
{
    std::string bytes = "GIF89a";
    bytes.resize(13);
    lying::PutLittle16(bytes, 6, width);
    lying::PutLittle16(bytes, 8, height);
    bytes[10] = char(0x80 | (tableBits - 1));
    for (uint32_t i = 0; i < (1u << tableBits); ++i)
        bytes += {char(i * 40), char(255 - i * 40), char(i * 20)};
    bytes += ',';
    const size_t at = bytes.size();
    bytes.resize(at + 9);
    lying::PutLittle16(bytes, at + 4, width);
    lying::PutLittle16(bytes, at + 6, height);
    bytes += char(codeSize);
    const uint32_t clear = 1u << codeSize, end = clear + 1;
    uint32_t bitsWide = codeSize + 1, next = clear + 2;
    bool first = true;
    std::string coded;
    uint64_t bits = 0;
    uint32_t held = 0;
    for (uint32_t code : codes)
    {
        bits |= uint64_t(code) << held;
        for (held += bitsWide; held >= 8; held -= 8, bits >>= 8)
            coded += char(bits & 0xFF);
        if (code == clear)
        {
            bitsWide = codeSize + 1, next = clear + 2, first = true;
            continue;
        }
        if (code == end)
            break;
        if (!first && next < 4096)
        {
            ++next;
            if (next == (1u << bitsWide) && bitsWide < 12)
                ++bitsWide;
        }
        first = false;
    }
    if (held > 0)
        coded += char(bits & 0xFF);
    for (size_t from = 0; from < coded.size(); from += 255)
    {
        const size_t length = std::min<size_t>(255, coded.size() - from);
        bytes += char(length);
        bytes.append(coded, from, length);
    }
    bytes += '\0';
    bytes += ';';
    return hostile::Of(bytes);
}

// A GIF of `width` x `height` `pixels` (each below 2^`tableBits`), LZW coded as an encoder does: each
// longest string already in the table as one code, the table cleared when it is full. Sound, for
// the pictures that must pass.
inline std::vector<uint8_t> GifOfPixels(uint32_t width, uint32_t height, uint32_t tableBits,
                                        const std::vector<uint8_t>& pixels)
{
    const uint32_t codeSize = std::max<uint32_t>(2, tableBits), clear = 1u << codeSize;
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
    uint32_t next = clear + 2;
    std::vector<uint32_t> codes{clear};
    uint32_t current = pixels.empty() ? 0 : pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i)
    {
        const auto found = table.find({current, pixels[i]});
        if (found != table.end())
        {
            current = found->second;
            continue;
        }
        codes.push_back(current);
        if (next < 4096)
            table[{current, pixels[i]}] = next++;
        else
        {
            codes.push_back(clear);
            table.clear();
            next = clear + 2;
        }
        current = pixels[i];
    }
    codes.push_back(current);
    codes.push_back(clear + 1);
    return GifOfCodes(width, height, tableBits, codeSize, codes);
}

// A 4 x 4 GIF of 4 colours whose third code names table entry 7 when the next one to be made is 6:
// the decoder reads an entry it never filled.
inline std::vector<uint8_t> GifOfCodePastNext()
{
    return GifOfCodes(4, 4, 2, 2, {4, 1, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5});
}

// A 4 x 4 GIF of a 2-colour table coded in 2-bit codes that name colours 2 and 3, which the table
// has not: the decoder looks them up past its end.
inline std::vector<uint8_t> GifOfColoursPastTable()
{
    return GifOfCodes(4, 4, 1, 2, {4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 5});
}

// ---------------------------------------------------------------------------------------------
// JPEG

// A progressive greyscale JPEG of `side` x `side`: quantisation and Huffman tables, a DC scan, then
// `acScans` AC scans, every scan empty (the decoder takes each as all zeros), then the end. Each
// scan costs the decoder a pass over every block of the picture: a quarter of a million blocks at
// 4,096. 10 bytes a scan.
inline std::vector<uint8_t> JpegOfEmptyScans(uint32_t acScans, uint32_t side = 4096)
{
    std::string bytes("\xFF\xD8", 2);
    bytes += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
    bytes += std::string("\xFF\xC2\x00\x0B\x08", 5);
    broken::AddBig16(bytes, side);
    broken::AddBig16(bytes, side);
    bytes += std::string("\x01\x01\x11\x00", 4);
    // One code of one bit for symbol 0 in each table: a DC difference of 0, an AC end of band.
    const std::string table = std::string("\x01", 1) + std::string(15, '\0') + std::string("\x00", 1);
    bytes += std::string("\xFF\xC4\x00\x26", 4) + '\x00' + table + '\x10' + table;
    bytes += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x00\x00", 10);
    for (uint32_t i = 0; i < acScans; ++i)
        bytes += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x00", 10);
    bytes += std::string("\xFF\xD9", 2);
    return hostile::Of(bytes);
}

// ---------------------------------------------------------------------------------------------
// PNG

// A 64 x 64 greyscale PNG with `compressed` zTXt chunks, each inflating to `inflatedBytes` bytes,
// and `plain` tEXt chunks, between its header and its pixels, every check sum good. libpng
// inflates each compressed text whole (up to 8 MB); 1,000 of 8 MB are about 8 MB of file.
inline std::vector<uint8_t> PngOfCompressedText(uint32_t compressed, uint32_t inflatedBytes,
                                                uint32_t plain = 0)
{
    using broken::PngChunk;
    std::string header;
    broken::AddBig32(header, 64);
    broken::AddBig32(header, 64);
    header += std::string("\x08\x00\x00\x00\x00", 5);
    std::string bytes = std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header);
    const std::string text =
        PngChunk("zTXt", std::string("Comment\0\0", 9) + hostile::Deflated(std::string(inflatedBytes, 'a')));
    for (uint32_t i = 0; i < compressed; ++i)
        bytes += text;
    for (uint32_t i = 0; i < plain; ++i)
        bytes += PngChunk("tEXt", std::string("Title\0", 6) + "a picture of the sea");
    std::string rows;
    for (int y = 0; y < 64; ++y)
        rows += std::string(1, '\0') + std::string(64, char(y * 4));
    bytes += PngChunk("IDAT", hostile::Deflated(rows)) + PngChunk("IEND", "");
    return hostile::Of(bytes);
}

// ---------------------------------------------------------------------------------------------
// JPEG 2000

// How a code stream's tiles are coded: wavelet levels, layers, code-blocks of 2^(xcb + 2) x
// 2^(ycb + 2) and, when given, one precinct size a resolution (PPx in the low four bits, PPy in the
// high four: precincts of 2^PPx x 2^PPy), levels + 1 of them.
struct SJ2kCodingStyle
{
    uint32_t levels = 0, layers = 1, xcb = 4, ycb = 4;
    std::vector<uint8_t> precincts;
};

// An empty code stream (EmptyCodeStream, 3 components of 8 bits) of `side` x `side` whose coding
// style segment says `style`. OpenJPEG makes room for every code-block and every precinct of the
// picture while it reads the header.
inline std::vector<uint8_t> CodeStreamOfCodingStyle(uint32_t side, const SJ2kCodingStyle& style)
{
    std::string bytes = EmptyCodeStream(side, side, J2kComponents(3));
    const size_t at = bytes.find(std::string("\xFF\x52\x00\x0C", 4));
    if (at == std::string::npos)
        return {};
    std::string cod("\xFF\x52", 2);
    broken::AddBig16(cod, uint32_t(12 + style.precincts.size()));
    cod += char(style.precincts.empty() ? 0 : 1);
    cod += '\0'; // layer-resolution order
    broken::AddBig16(cod, style.layers);
    cod += '\0'; // no colour transform
    cod += char(style.levels);
    cod += char(style.xcb);
    cod += char(style.ycb);
    cod += '\0';
    cod += '\1'; // the reversible filter
    cod += std::string(style.precincts.begin(), style.precincts.end());
    bytes.replace(at, 14, cod);
    return hostile::Of(bytes);
}

// A 4,096 x 4,096 code stream of 4 x 4 code-blocks: a million of them a component, in 90 bytes.
inline std::vector<uint8_t> CodeStreamOfTinyCodeBlocks()
{
    SJ2kCodingStyle style;
    style.xcb = style.ycb = 0;
    return CodeStreamOfCodingStyle(4096, style);
}

// A 4,096 x 4,096 code stream of 2 x 2 precincts (so code-blocks of 2 x 2 as well): four million of
// each a component, in 91 bytes.
inline std::vector<uint8_t> CodeStreamOfTinyPrecincts()
{
    SJ2kCodingStyle style;
    style.precincts = {0x11};
    return CodeStreamOfCodingStyle(4096, style);
}

// A JP2 file of `side` x `side` holding a one-component empty code stream and a palette of
// `entries` entries of `columns` columns of `bits` bits each (1 to 128), every column mapped to a
// component of its own: the decoder hands back `columns` components of that depth. With
// `streamComponents` of 3 the code stream itself declares what a picture may have, and only the
// palette changes it.
inline std::vector<uint8_t> Jp2OfPalette(uint32_t columns, uint32_t bits = 8, uint32_t entries = 2,
                                         uint32_t side = 16, uint32_t streamComponents = 1)
{
    using broken::AddBig16;
    using broken::AddBig32;
    std::string ihdr;
    AddBig32(ihdr, side);
    AddBig32(ihdr, side);
    AddBig16(ihdr, 1);
    ihdr += std::string("\x07\x07\x00\x00", 4); // 8-bit, wavelet coded, colours known, no rights
    std::string colr("\x01\x00\x00", 3);
    AddBig32(colr, columns >= 3 ? 16 : 17); // sRGB or grey
    std::string pclr;
    AddBig16(pclr, entries);
    pclr += char(columns);
    pclr += std::string(columns, char(bits - 1));
    const uint32_t entryBytes = (bits + 7) / 8;
    for (uint32_t e = 0; e < entries; ++e)
        for (uint32_t c = 0; c < columns; ++c)
            pclr += std::string(entryBytes, char(e * 60 + c));
    std::string cmap;
    for (uint32_t c = 0; c < columns; ++c)
    {
        AddBig16(cmap, 0); // from component 0
        cmap += '\x01';    // through the palette
        cmap += char(c);   // its column
    }
    using hostile::Box;
    const std::string header =
        Box("jp2h", Box("ihdr", ihdr) + Box("colr", colr) + Box("pclr", pclr) + Box("cmap", cmap));
    const std::string signature("\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A", 12);
    const std::string type = Box("ftyp", std::string("jp2 \0\0\0\0jp2 ", 12));
    return hostile::Of(signature + type + header +
                       Box("jp2c", EmptyCodeStream(side, side, J2kComponents(streamComponents))));
}

// ---------------------------------------------------------------------------------------------
// BMP

// A BMP of `width` x `height` (bottom-up) of 8-bit or 4-bit indices into a full palette (its byte i
// is 7 i, modulo 256), run-length
// coded (compression 1 or 2) as `runs` says: count and index pairs, 0 0 for the end of a row, 0 1
// for the end of the picture, 0 2 dx dy to jump, 0 n and n literal indices (padded to 2 bytes).
inline std::vector<uint8_t> BmpOfRunLengths(uint32_t width, uint32_t height, uint32_t bits,
                                            const std::string& runs)
{
    const uint32_t palette = 4u << bits;
    std::string bytes(54 + palette, '\0');
    bytes.replace(0, 2, "BM");
    for (uint32_t i = 0; i < palette; ++i)
        bytes[54 + i] = char(i * 7);
    bytes += runs;
    const uint32_t fields[][2] = {{2, uint32_t(bytes.size())},
                                  {10, 54 + palette},
                                  {14, 40},
                                  {18, width},
                                  {22, height},
                                  {26, 1 | bits << 16},
                                  {30, bits == 8 ? 1u : 2u},
                                  {34, uint32_t(runs.size())}};
    for (const auto& field : fields)
        lying::PutLittle32(bytes, field[0], field[1]);
    return hostile::Of(bytes);
}

// The runs of an 8-bit picture of `width` x `height` whose rows are each one run of their own
// index: `rows` of them (a whole picture when it is `height`), then the end of the picture when
// `ended`.
inline std::string Rle8Rows(uint32_t width, uint32_t rows, bool ended = true)
{
    std::string runs;
    for (uint32_t y = 0; y < rows; ++y)
    {
        for (uint32_t x = 0; x < width; x += 255)
            runs += std::string{char(std::min<uint32_t>(255, width - x)), char(y)};
        runs += std::string(2, '\0');
    }
    if (ended)
        runs += std::string("\x00\x01", 2);
    return runs;
}

// A 16 x 16 RLE8 BMP whose runs stop after 5 rows, the file ending there: the other rows are never
// written.
inline std::vector<uint8_t> BmpOfRle8EndingEarly()
{
    return BmpOfRunLengths(16, 16, 8, Rle8Rows(16, 5, false));
}

// A 16 x 16 RLE8 BMP whose second row starts with a jump 3 pixels right and 2 rows up: the pixels
// jumped over are never written.
inline std::vector<uint8_t> BmpOfRle8Jump()
{
    std::string runs = Rle8Rows(16, 1, false);
    runs += std::string("\x00\x02\x03\x02", 4);
    runs += std::string("\x0D\x05\x00\x00", 4);
    runs += Rle8Rows(16, 12);
    return BmpOfRunLengths(16, 16, 8, runs);
}
} // namespace qvtest
