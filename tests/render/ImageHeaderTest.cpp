// Picture headers: the sizes PNG, JPEG, BMP and GIF files claim, read without decoding them, over
// pictures the real decoder wrote and over small hostile files whose headers claim huge pictures.
#include "engine/render/resources/ZImageHeader.h"

#include <gtest/gtest.h>

#include <IL/il.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "tests/support/LyingPictures.h"
#include "tests/support/TestFiles.h"

namespace
{
// Takes ints so that character literals and hex bytes can stand in one list; each is converted to
// its low 8 bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    return std::vector<uint8_t>(values.begin(), values.end());
}

// A PNG's signature and image header chunk claiming the size (the CRC is not read).
std::vector<uint8_t> PngClaiming(uint32_t width, uint32_t height)
{
    // The first 16 bytes are fixed: the 8-byte signature, the chunk's length of 13 and its type.
    // The size therefore starts at byte 16, width before height.
    std::vector<uint8_t> out =
        Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
    // PNG numbers are big-endian, so the top byte goes first: 1200 is 0x4B0 and is written 00 00
    // 04 B0.
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(v >> shift));
    // Bit depth 8 and colour type 6 (RGBA), then compression, filter and interlace methods of 0,
    // then four zero bytes where the CRC goes. The result is 33 bytes with no image data behind
    // the header.
    for (int v : {8, 6, 0, 0, 0, 0, 0, 0, 0})
        out.push_back(uint8_t(v));
    return out;
}

// A JPEG's start, an application segment of `padding` bytes and a frame segment claiming the size.
std::vector<uint8_t> JpegClaiming(uint16_t width, uint16_t height, size_t padding = 14)
{
    std::vector<uint8_t> out = Bytes({0xFF, 0xD8, 0xFF, 0xE0});
    // A segment's length counts its own two bytes but not the marker, hence padding + 2. It has to
    // fit 16 bits, so padding can be 65533 at most; 60000 gives 60002, written EA 62.
    out.push_back(uint8_t((padding + 2) >> 8));
    out.push_back(uint8_t(padding + 2));
    out.insert(out.end(), padding, 0);
    // The first 0xFF is a fill byte, which JPEG allows before a marker, so a reader has to step
    // over it to reach C0. The length 17 is 8 fixed bytes and 3 for each of the 3 components;
    // height comes before width, both big-endian.
    for (int v : {0xFF, 0xFF, 0xC0, 0, 17, 8, height >> 8, height & 0xff, width >> 8, width & 0xff, 3})
        out.push_back(uint8_t(v));
    // Id, sampling factors and table number of the three components, left at zero: the size is
    // read without them.
    out.insert(out.end(), 9, 0);
    return out;
}

// A JPEG 2000 code stream's start and size segment: the grid's far corner and the picture's offset.
std::vector<uint8_t> CodeStreamClaiming(uint32_t right, uint32_t bottom, uint32_t left = 0, uint32_t top = 0)
{
    std::vector<uint8_t> out = Bytes({0xFF, 0x4F, 0xFF, 0x51, 0, 47, 0, 0});
    // The picture's size is the far corner less the offset: 700, 500, 100, 50 reads as 600 x 450.
    // With the offset left at 0 the corner is the size itself.
    for (uint32_t v : {right, bottom, left, top})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(v >> shift));
    // Zeros in place of the tile fields and what follows them; the picture's size does not depend
    // on them.
    out.insert(out.end(), 20, 0);
    return out;
}

// A JP2 file: the signature box, a file type box, then the code stream's box.
std::vector<uint8_t> Jp2Claiming(uint32_t width, uint32_t height)
{
    // A box is a 4-byte big-endian length, counting itself, then a 4-byte type: 12 bytes of
    // signature box, 20 of file type box. The last box's length of 0 means it runs to the end of
    // the file, so the code stream can be appended without filling in a length.
    std::vector<uint8_t> out = Bytes({0,   0,   0,   12,  'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0, 0,
                                      0,   20,  'f', 't', 'y', 'p', 'j', 'p', '2',  ' ',  0,    0,    0, 0,
                                      'j', 'p', '2', ' ', 0,   0,   0,   0,   'j',  'p',  '2',  'c'});
    const std::vector<uint8_t> stream = CodeStreamClaiming(width, height);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// A BMP's two headers, 54 bytes together, claiming the size; a negative height marks rows stored
// top-down.
std::vector<uint8_t> BmpClaiming(int32_t width, int32_t height)
{
    // Byte 10 says the pixels start at 54 and byte 14 that the information header has 40 bytes,
    // which leaves the width at byte 18 and the height at byte 22.
    std::vector<uint8_t> out = Bytes({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0});
    // BMP numbers are little-endian. Casting to unsigned first keeps the two's complement bits for
    // the shift: -200 becomes 0xFFFFFF38 and is written 38 FF FF FF.
    for (int32_t v : {width, height})
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(uint8_t(uint32_t(v) >> shift));
    // The 18 bytes above, 8 of size and these 28 make up the 54; plane count, bit depth and the
    // rest stay 0.
    out.insert(out.end(), 28, 0);
    return out;
}
} // namespace

// Runs ReadImageHeader over one table of small files and tells three outcomes apart: a size was
// read, the format was recognised but its header is cut or makes no sense, or the bytes match no
// known format.
TEST(ImageHeader, SizesAreReadFromTheHeadersAndCutOrEmptyOnesAreBroken)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> data;
        EImageHeader result;
        // Compared for kRead cases alone; what a broken or unknown case says here is not looked
        // at.
        int32_t width, height;
    };
    std::vector<uint8_t> cutPng = PngClaiming(1200, 900);
    // Twenty bytes end just after the width, so the height is missing.
    cutPng.resize(20);
    // A scan segment with nothing but its length: the coded data would start before a frame has
    // given the size.
    std::vector<uint8_t> scanFirst = Bytes({0xFF, 0xD8, 0xFF, 0xDA, 0, 2});
    std::vector<uint8_t> cutJp2 = Jp2Claiming(9, 9);
    // Keeps the 12-byte signature box and the 20-byte file type box, and drops the code stream's
    // box.
    cutJp2.resize(32);
    // A size beyond a signed 32-bit number is read as 0x7fffffff rather than turning negative, so
    // 0xffffffff x 4 still counts as read. A BMP height of -200 reads as 200, while a negative
    // width is broken. The GIF bytes 20 03 and 58 02 are little-endian: 0x0320 is 800 and 0x0258
    // is 600. An empty file is unknown, not broken, as it has no signature to recognise.
    const Case cases[] = {
        {"png", PngClaiming(1200, 900), EImageHeader::kRead, 1200, 900},
        {"png of 100000 x 100000", PngClaiming(100000, 100000), EImageHeader::kRead, 100000, 100000},
        {"png beyond int32", PngClaiming(0xffffffffu, 4), EImageHeader::kRead, 0x7fffffff, 4},
        {"png of no width", PngClaiming(0, 900), EImageHeader::kBroken, 0, 900},
        {"png cut in its header", cutPng, EImageHeader::kBroken, 0, 0},
        {"jpeg", JpegClaiming(640, 480), EImageHeader::kRead, 640, 480},
        {"jpeg after 60000 bytes", JpegClaiming(65000, 65000, 60000), EImageHeader::kRead, 65000, 65000},
        {"jpeg scan before a frame", scanFirst, EImageHeader::kBroken, 0, 0},
        {"jpeg start only", Bytes({0xFF, 0xD8, 0xFF}), EImageHeader::kBroken, 0, 0},
        {"bmp", BmpClaiming(300, 200), EImageHeader::kRead, 300, 200},
        {"bmp top-down", BmpClaiming(300, -200), EImageHeader::kRead, 300, 200},
        {"bmp of negative width", BmpClaiming(-5, 200), EImageHeader::kBroken, 0, 0},
        {"gif", Bytes({'G', 'I', 'F', '8', '9', 'a', 0x20, 0x03, 0x58, 0x02}), EImageHeader::kRead, 800, 600},
        {"jpeg 2000 code stream", CodeStreamClaiming(700, 500, 100, 50), EImageHeader::kRead, 600, 450},
        {"jpeg 2000 code stream of no height", CodeStreamClaiming(700, 50, 100, 50), EImageHeader::kBroken, 0,
         0},
        {"jp2", Jp2Claiming(65500, 65500), EImageHeader::kRead, 65500, 65500},
        {"jp2 beyond int32", Jp2Claiming(0x80000000u, 9), EImageHeader::kRead, 0x7fffffff, 9},
        {"jp2 without its code stream", cutJp2, EImageHeader::kBroken, 0, 0},
        {"text", Bytes({'h', 'e', 'l', 'l', 'o'}), EImageHeader::kUnknown, 0, 0},
        {"nothing", {}, EImageHeader::kUnknown, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SImageHeader header;
        // An empty vector's data() may be null, so the reader has to look at the size before it
        // touches the bytes.
        EXPECT_EQ(ReadImageHeader(c.data.data(), c.data.size(), &header), c.result);
        if (c.result == EImageHeader::kRead)
        {
            EXPECT_EQ(header.width, c.width);
            EXPECT_EQ(header.height, c.height);
        }
    }
}

// Pictures the real decoder writes read with their own size; a small file claiming a huge picture,
// a missing, empty or unknown one is refused with its reason.
TEST(ImageHeader, APictureFileIsJudgedByTheSizeItsHeaderClaims)
{
    qvtest::TempDir dir("qv_imghead");
    ilInit();
    // Without this DevIL refuses to save over a file that exists.
    ilEnable(IL_FILE_OVERWRITE);
    for (ILenum type : {IL_PNG, IL_JPG, IL_BMP})
    {
        // Width and height differ so that swapping them would show, and a row of 37 * 3 = 111
        // bytes is no multiple of 4, so the BMP's rows need padding.
        std::vector<uint8_t> rgb(37 * 23 * 3, 90);
        ILuint image = 0;
        ilGenImages(1, &image);
        ilBindImage(image);
        ASSERT_TRUE(ilTexImage(37, 23, 1, 3, IL_RGB, IL_UNSIGNED_BYTE, rgb.data()));
        const std::string name = type == IL_PNG ? "real.png" : type == IL_JPG ? "real.jpg" : "real.bmp";
        ASSERT_TRUE(ilSave(type, (dir / name).c_str()));
        ilDeleteImages(1, &image);
        const std::string bytes = qvtest::ReadWholeFile(dir / name);
        SImageHeader header;
        // Stops here on a failure, since the sizes below would mean nothing in a header that was
        // not read.
        ASSERT_EQ(ReadImageHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &header),
                  EImageHeader::kRead)
            << name;
        EXPECT_EQ(header.width, 37) << name;
        EXPECT_EQ(header.height, 23) << name;
    }

    // ASSERT_TRUE returns without a value on failure, so the lambda it stands in has to return
    // nothing.
    auto write = [&](const char* name, const std::vector<uint8_t>& data)
    { ASSERT_TRUE(qvtest::WriteWholeFile(dir / name, std::string(data.begin(), data.end()))); };
    // A claimed PNG is 33 bytes without image data, and edge.png still passes below:
    // CheckPictureFile judges the claim, not the chunks. wide.png claims just 50000 pixels against
    // edge.png's 16777216 and is the one refused, so the limit is on a side's length and not on
    // the area.
    write("huge.png", PngClaiming(100000, 100000));
    write("wide.png", PngClaiming(5000, 10));
    write("edge.png", PngClaiming(4096, 4096));
    write("huge.jpg", JpegClaiming(65000, 65000));
    write("empty.png", {});
    // The extension does not decide: a .png whose bytes match no format is not a picture.
    write("notes.png", Bytes({'n', 'o', 't', 'e'}));
    // CheckPictureFile gets a path and no file system; the mount added here gives the pics: prefix
    // its directory. The table is declared before the file system that points to it, so it also
    // outlives it.
    ZMountTable table;
    table.AddMount("pics", dir.Path().c_str());
    ZFileSystem files(&table);
    struct Case
    {
        const char* path;
        const char* problem; // null: shown
    };
    const Case cases[] = {
        {"pics:real.png", nullptr},
        {"pics:real.jpg", nullptr},
        {"pics:edge.png", nullptr},
        {"pics:huge.png", "claims 100000 x 100000 pixels"},
        {"pics:wide.png", "claims 5000 x 10 pixels"},
        {"pics:huge.jpg", "claims 65000 x 65000 pixels"},
        {"pics:empty.png", "empty"},
        {"pics:notes.png", "not a picture"},
        {"pics:missing.png", "missing"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // The second argument is the greatest file size in bytes; 1 << 20 is roomy enough for the
        // small files here to be judged on their contents.
        const std::string problem = CheckPictureFile(c.path, 1 << 20);
        if (!c.problem)
        {
            EXPECT_EQ(problem, "");
        }
        else
        {
            // A part of the message is enough, so the wording around it can change without
            // breaking the case.
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
    // A picture the real encoder wrote is refused when the limit is 16 bytes, which a BMP's
    // headers alone exceed.
    EXPECT_NE(CheckPictureFile("pics:real.bmp", 16).find("bytes (at most 16)"), std::string::npos);
}

namespace
{
// Copies through iterators, so zero bytes inside the string are kept.
std::vector<uint8_t> Of(const std::string& bytes)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A JPEG the real encoder wrote, of 37 x 23 RGB pixels.
std::string RealJpeg(const qvtest::TempDir& dir)
{
    // The library is set up here as well, because gtest may run the test that calls this on its
    // own.
    ilInit();
    ilEnable(IL_FILE_OVERWRITE);
    std::vector<uint8_t> rgb(37 * 23 * 3, 90);
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    // An empty string tells the caller that building or saving failed; the test asserts on it
    // before it looks for segments.
    if (!ilTexImage(37, 23, 1, 3, IL_RGB, IL_UNSIGNED_BYTE, rgb.data()) ||
        !ilSave(IL_JPG, (dir / "layout.jpg").c_str()))
        return {};
    ilDeleteImages(1, &image);
    return qvtest::ReadWholeFile(dir / "layout.jpg");
}

// Where the segment of `marker` begins in a JPEG (its 0xFF), or npos.
size_t JpegSegment(const std::string& jpeg, uint8_t marker)
{
    // Skips the two bytes of the start marker; from there the file is a chain of segments up to
    // the scan.
    size_t at = 2;
    // Marker and length need 4 bytes, so a shorter rest ends the search. A byte other than 0xFF
    // ends it too: the coded data after the scan's header is no chain of segments, so this is for
    // markers up to the scan, not behind it.
    while (at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF)
    {
        if (uint8_t(jpeg[at + 1]) == marker)
            return at;
        // The length leaves out the two marker bytes, hence the extra 2: a frame of three
        // components says 17 and the next segment starts 19 bytes on.
        at += 2 + (size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]));
    }
    return std::string::npos;
}

// A PNG of the chunks given (length, type, data and a check sum the walk does not read), after an
// image header of `depth`-bit samples of `colourType`, up to its end chunk.
std::string Png(int depth, int colourType, const std::vector<std::pair<std::string, std::string>>& chunks)
{
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    auto chunk = [&bytes](const std::string& type, const std::string& data)
    {
        // Makes room for the length and writes it at the old end of the string; it counts the data
        // alone, not the type or the check sum.
        bytes.resize(bytes.size() + 4);
        qvtest::lying::PutBig32(bytes, bytes.size() - 4, uint32_t(data.size()));
        bytes += type + data + std::string(4, '\0');
    };
    // Thirteen bytes: width and height at 0 and 4, depth at 8, colour type at 9. The three left at
    // 0 mean deflate, the standard row filters and no interlacing.
    std::string header(13, '\0');
    // 4 x 4 pixels, the size Idat builds its rows for.
    qvtest::lying::PutBig32(header, 0, 4);
    qvtest::lying::PutBig32(header, 4, 4);
    header[8] = char(depth);
    header[9] = char(colourType);
    chunk("IHDR", header);
    for (const auto& [type, data] : chunks)
        chunk(type, data);
    // Added here so that a case lists just the chunks it is about; one with no chunks gets a
    // header and an end.
    chunk("IEND", "");
    return bytes;
}

// The image data of a 4 x 4 PNG whose every row is `row` (its filter byte, then its bytes), deflated.
std::string Idat(const std::string& row)
{
    // The filter byte decides what a row's bytes mean. Filter 1 adds the pixel to the left, so at
    // 8 bits the bytes 1 1 0 0 unfilter to 1 2 2 2 and reach entry 2, past a palette of two, while
    // 1 0 0 0 gives 1 1 1 1 and stays inside. At 2 bits the byte 0x1B holds the indices 0 1 2 3.
    const std::string raw = row + row + row + row;
    // compressBound gives the largest size the output can have. compress takes it through length
    // and puts the real size back there, so the string is cut to it afterwards; otherwise zero
    // bytes would trail the stream.
    uLongf length = compressBound(uLong(raw.size()));
    std::string out(length, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(raw.data()),
             uLong(raw.size()));
    out.resize(length);
    return out;
}

// An uncompressed BMP of 4 x 4 pixels of `bits` bits, its information header saying `colours` palette
// entries and `compression`, with `paletteBytes` bytes of palette before the pixels.
std::string Bmp(uint32_t bits, uint32_t colours, uint32_t compression, uint32_t paletteBytes)
{
    // BMP rows are padded to a multiple of 4 bytes, by integer division: 4 pixels of 8 bits give
    // (32 + 31) / 32 * 4 = 4 bytes, of 24 bits (96 + 31) / 32 * 4 = 12.
    const uint32_t row = (4 * bits + 31) / 32 * 4;
    // The filler 0x11 is a valid index in the sound palette cases: 1 in both halves at 4 bits,
    // inside a palette of 3, and 17 at 8 bits, inside one of 256.
    std::string bytes(54 + paletteBytes + row * 4, '\x11');
    bytes.replace(0, 2, "BM");
    // Offset and value of the 32-bit fields from byte 2 to byte 53, so none of the filler is left
    // in the headers. At 26 two 16-bit fields share one number, a plane count of 1 below and the
    // bit depth above: 8 bits give 0x00080001. At 46 a count of 0 stands for the full palette, 256
    // entries at 8 bits.
    const uint32_t fields[][2] = {{2, uint32_t(bytes.size())},
                                  {6, 0},
                                  {10, 54 + paletteBytes},
                                  {14, 40},
                                  {18, 4},
                                  {22, 4},
                                  {26, 1 | bits << 16},
                                  {30, compression},
                                  {34, 0},
                                  {38, 0},
                                  {42, 0},
                                  {46, colours},
                                  {50, 0}};
    for (const auto& field : fields)
        qvtest::lying::PutLittle32(bytes, field[0], field[1]);
    return bytes;
}
} // namespace

// Each format's blocks are walked before its decoder sees them: a file whose blocks the decoder
// would trust into writing or reading outside its own buffers is refused with what is wrong, and a
// sound one of each kind goes through.
TEST(ImageHeader, EachFormatsBlocksAreWalkedBeforeItsDecoderTrustsThem)
{
    using qvtest::GifWithFrames;
    qvtest::TempDir dir("qv_imglayout");
    const std::string jpeg = RealJpeg(dir);
    ASSERT_FALSE(jpeg.empty());
    // C0 is the baseline frame and DA the scan; the JPEG cases change bytes at fixed distances
    // from these two.
    const size_t frame = JpegSegment(jpeg, 0xC0), scan = JpegSegment(jpeg, 0xDA);
    ASSERT_NE(frame, std::string::npos);
    ASSERT_NE(scan, std::string::npos);
    // Marker, length, sample bits, height and width take 2 + 2 + 1 + 2 + 2 bytes, which puts the
    // component count at 9. The messages expected below speak of a frame of 3, so another count
    // would spoil them.
    ASSERT_EQ(uint8_t(jpeg[frame + 9]), 3) << "three components";
    // Works on a copy, so a case differs from the sound JPEG in one byte and leaves it whole for
    // the next.
    auto jpegWith = [&jpeg](size_t at, uint8_t value)
    {
        std::string changed = jpeg;
        changed[at] = char(value);
        return changed;
    };
    // The frame's first component: its id, sampling factors and table at frame + 10, 11 and 12; the
    // scan's first selector at scan + 5.
    const size_t afterFrame = frame + 2 + (size_t(uint8_t(jpeg[frame + 2])) << 8 | uint8_t(jpeg[frame + 3]));
    // The case cut 6 bytes after the frame needs a segment to fall in: those bytes hold its
    // marker, its length and 2 bytes of content.
    ASSERT_LT(afterFrame, scan) << "a segment between the frame and the scan";
    std::string frameTwice = jpeg;
    // Puts a whole copy of the frame segment straight before the scan. The lengths still chain, so
    // the second frame is what is wrong.
    frameTwice.insert(scan, jpeg, frame, afterFrame - frame);
    std::string gifCut = GifWithFrames(16, 16, {{0, 0, 16, 16}});
    // Takes away the trailer and the end of the image data, so the walk runs out of file inside
    // frame 1.
    gifCut.resize(gifCut.size() - 20);
    std::string gifNoTrailer = GifWithFrames(16, 16, {{0, 0, 16, 16}});
    gifNoTrailer.pop_back();
    std::string gifNoTable = GifWithFrames(16, 16, {{0, 0, 16, 16}});
    // Byte 10 holds the flag and size of the screen's colour table, and the table follows the 13
    // bytes of signature and screen descriptor: 16 entries of 3 bytes. Clearing the flag without
    // erasing those 48 bytes would leave them to be read as blocks.
    gifNoTable[10] = 0;
    gifNoTable.erase(13, 48);
    std::string gifControl = GifWithFrames(16, 16, {{0, 0, 16, 16}});
    // Byte 61 is where the blocks begin, 13 + 48. The inserted block says 3 bytes where a graphic
    // control has 4. The string's length is given because its zero bytes would otherwise end it.
    gifControl.insert(61, std::string("!\xF9\x03\x01\x00\x00\x00", 7));
    std::string gifComment = GifWithFrames(16, 16, {{0, 0, 16, 16}});
    // A comment of 5 characters takes 9 bytes with its end byte, a graphic control of 4 bytes
    // takes 8: 17 together.
    gifComment.insert(61, std::string("!\xFE\x05hello\x00!\xF9\x04\x01\x00\x00\x00\x00", 17));

    struct Case
    {
        const char* what;
        std::string bytes;
        const char* problem; // null: handed to the decoder
    };
    // Where a byte holds two numbers the upper half comes first: sampling 0x15 is 1 x 5, Huffman
    // 0x50 is tables 5 and 0. PNG palettes have 3-byte entries, so 771 bytes are 257 entries and
    // 15 bytes are 5, one more than 2 bits reach. 0x40000001 BMP colours of 4 bytes need
    // 0x100000004 bytes, which 32 bits would wrap to 4; the refusal shows that no wrapped product
    // is trusted. A JPEG cut in its coded data still goes through.
    const Case cases[] = {
        {"gif of one frame", GifWithFrames(16, 16, {{0, 0, 16, 16}}), nullptr},
        {"gif of two frames inside", GifWithFrames(40, 30, {{0, 0, 40, 30}, {10, 5, 30, 25}}),
         "its gif holds more than one image"},
        {"gif of 2-bit codes", GifWithFrames(16, 16, {{0, 0, 16, 16}}, 2), nullptr},
        {"gif with a comment and a graphic control block", gifComment, nullptr},
        {"gif frame at (15, 15)", GifWithFrames(16, 16, {{15, 15, 16, 16}}),
         "its gif frame 1 of 16 x 16 at (15, 15) lies outside its screen of 16 x 16"},
        {"gif frame wider", GifWithFrames(16, 16, {{0, 0, 17, 16}}),
         "frame 1 of 17 x 16 at (0, 0) lies outside"},
        {"gif frame taller", GifWithFrames(16, 16, {{0, 0, 16, 17}}),
         "frame 1 of 16 x 17 at (0, 0) lies outside"},
        {"gif frame at the far corner", GifWithFrames(16, 16, {{65535, 65535, 1, 1}}), "lies outside"},
        {"gif second frame outside", GifWithFrames(16, 16, {{0, 0, 16, 16}, {8, 0, 9, 16}}),
         "its gif frame 2 of 9 x 16 at (8, 0) lies outside"},
        {"gif frame of no pixels", GifWithFrames(16, 16, {{0, 0, 0, 16}}), "frame 1 has no pixels (0 x 16)"},
        {"gif code size 1", GifWithFrames(16, 16, {{0, 0, 16, 16}}, 1), "an LZW code size of 1 (2 to 8)"},
        {"gif code size 9", GifWithFrames(16, 16, {{0, 0, 16, 16}}, 9), "an LZW code size of 9 (2 to 8)"},
        {"gif code size 12", GifWithFrames(16, 16, {{0, 0, 16, 16}}, 12), "an LZW code size of 12 (2 to 8)"},
        {"gif codes wider than its table", GifWithFrames(16, 16, {{0, 0, 16, 16}}, 6),
         "codes pixels in 6 bits for a colour table of 16 entries"},
        {"gif without a colour table", gifNoTable, "frame 1 has no colour table"},
        {"gif cut in its image data", gifCut, "frame 1's image data runs past the end of the file"},
        {"gif without its trailer", gifNoTrailer, "it ends before its gif trailer"},
        {"gif of no image", std::string(GifWithFrames(16, 16, {})), "its gif holds no image"},
        {"gif graphic control block of 3 bytes", gifControl, "graphic control block is not 4 bytes"},
        {"gif with an unknown block", GifWithFrames(16, 16, {}).insert(61, "x"), "a block 0x78 at byte 61"},
        {"gif colour table past the end", GifWithFrames(16, 16, {}).substr(0, 40),
         "colour table runs past the end"},

        {"jpeg the encoder wrote", jpeg, nullptr},
        {"jpeg of 2 components", jpegWith(frame + 9, 2), "has 2 components (1 or 3 are read)"},
        {"jpeg of 4 components", jpegWith(frame + 9, 4), "has 4 components (1 or 3 are read)"},
        {"jpeg sampling factor 0", jpegWith(frame + 11, 0x01), "sampling factors 0 x 1 (1 to 4 each)"},
        {"jpeg sampling factor 5", jpegWith(frame + 11, 0x15), "sampling factors 1 x 5 (1 to 4 each)"},
        {"jpeg quantisation table 4", jpegWith(frame + 12, 4), "names quantisation table 4"},
        {"jpeg of 12-bit samples", jpegWith(frame + 4, 12), "samples are of 12 bits (8 are read)"},
        {"jpeg lossless", jpegWith(frame + 1, 0xC3), "frame 0xC3 is of a kind the decoder does not read"},
        {"jpeg component named twice", jpegWith(frame + 13, uint8_t(jpeg[frame + 10])), "names component"},
        {"jpeg second frame", frameTwice, "holds a second frame"},
        {"jpeg scan of 0 components", jpegWith(scan + 4, 0), "scan has 0 components for a frame of 3"},
        {"jpeg scan of 4 components", jpegWith(scan + 4, 4), "scan has 4 components for a frame of 3"},
        {"jpeg scan of a component not framed", jpegWith(scan + 5, 0x77),
         "scan names component 119, which its frame has not"},
        {"jpeg scan with Huffman table 5", jpegWith(scan + 6, 0x50), "Huffman tables 5 and 0"},
        {"jpeg segment past the end", jpeg.substr(0, afterFrame + 6), "runs past the end of the file"},
        {"jpeg without a scan", jpeg.substr(0, scan) + "\xFF\xD9", "it ends before its jpeg scan"},
        {"jpeg cut in its coded data", jpeg.substr(0, jpeg.size() - 3), nullptr},

        {"bmp of 8 bits and its palette", Bmp(8, 0, 0, 1024), nullptr},
        {"bmp of 4 bits and 3 colours", Bmp(4, 3, 0, 12), nullptr},
        {"bmp of 24 bits", Bmp(24, 0, 0, 0), nullptr},
        {"bmp of 8 bits, 300 colours", Bmp(8, 300, 0, 1200), "palette claims 300 colours for 8-bit pixels"},
        {"bmp of 1 bit, 3 colours", Bmp(1, 3, 0, 12), "palette claims 3 colours for 1-bit pixels"},
        {"bmp palette past the end", Bmp(8, 0, 0, 16),
         "palette of 256 colours runs past the end of the file"},
        {"bmp of 1 billion colours", Bmp(24, 0x40000001u, 0, 0), "palette of 1073741825 colours runs past"},
        {"bmp of 7 bits", Bmp(7, 0, 0, 0), "pixels are of 7 bits"},
        {"bmp run lengths of 24-bit pixels", Bmp(24, 0, 1, 0), "compression 1 is not one of 24-bit pixels"},
        {"bmp compression 4", Bmp(8, 0, 4, 1024), "compression 4 is not one of 8-bit pixels"},

        {"png of 4-bit palette", Png(4, 3, {{"PLTE", std::string(48, 'p')}, {"IDAT", "x"}}), nullptr},
        {"png with transparency",
         Png(8, 3,
             {{"PLTE", std::string(6, 'p')}, {"tRNS", "ab"}, {"IDAT", Idat(std::string("\0\1\0\1\0", 5))}}),
         nullptr},
        {"png of indices inside a short palette, filtered",
         Png(8, 3, {{"PLTE", std::string(6, 'p')}, {"IDAT", Idat(std::string("\1\1\0\0\0", 5))}}), nullptr},
        {"png of an index past its palette",
         Png(8, 3, {{"PLTE", std::string(6, 'p')}, {"IDAT", Idat(std::string("\0\1\0\2\0", 5))}}),
         "its pixels name palette entry 2 of 2"},
        {"png of an index past its palette once unfiltered",
         Png(8, 3, {{"PLTE", std::string(6, 'p')}, {"IDAT", Idat(std::string("\1\1\1\0\0", 5))}}),
         "its pixels name palette entry 2 of 2"},
        {"png of a 2-bit index past its palette",
         Png(2, 3, {{"PLTE", std::string(9, 'p')}, {"IDAT", Idat(std::string("\0\x1B", 2))}}),
         "its pixels name palette entry 3 of 3"},
        {"png of image data cut short",
         Png(8, 3,
             {{"PLTE", std::string(6, 'p')}, {"IDAT", Idat(std::string("\0\1\0\1\0", 5)).substr(0, 6)}}),
         "its image data"},
        {"png of an unknown row filter",
         Png(8, 3, {{"PLTE", std::string(6, 'p')}, {"IDAT", Idat(std::string("\5\1\0\1\0", 5))}}),
         "a row of filter 5"},
        {"png grey with transparency", Png(16, 0, {{"tRNS", "ab"}, {"IDAT", "x"}}), nullptr},
        {"png palette of 4 bytes", Png(8, 3, {{"PLTE", "pppp"}, {"IDAT", "x"}}), "palette chunk of 4 bytes"},
        {"png palette of 257 entries", Png(8, 3, {{"PLTE", std::string(771, 'p')}}),
         "palette chunk of 771 bytes"},
        {"png palette past 2-bit pixels", Png(2, 3, {{"PLTE", std::string(15, 'p')}, {"IDAT", "x"}}),
         "palette of 5 entries is more than its 2-bit pixels reach"},
        {"png palette pixels before a palette", Png(8, 3, {{"IDAT", "x"}}),
         "its palette pixels come before any palette"},
        {"png transparency past its palette", Png(8, 3, {{"PLTE", std::string(6, 'p')}, {"tRNS", "abc"}}),
         "transparency chunk of 3 bytes does not fit its colour type 3 and palette"},
        {"png RGB transparency of 2 bytes", Png(8, 2, {{"tRNS", "ab"}}), "transparency chunk of 2 bytes"},
        {"png RGBA with transparency", Png(8, 6, {{"tRNS", std::string(6, 't')}}), "colour type 6"},
        {"png of 3-bit samples", Png(3, 0, {}), "claims 3-bit samples of colour type 0"},
        {"png of colour type 5", Png(8, 5, {}), "colour type 5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = Of(c.bytes);
        SImageHeader header;
        // An empty answer means the file may go to its decoder. The header is passed along but not
        // compared, as these cases are about the blocks.
        const std::string problem = CheckPictureLayout(bytes.data(), bytes.size(), kMaxPictureSide, &header);
        if (!c.problem)
        {
            EXPECT_EQ(problem, "");
        }
        else
        {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

// The game's own pictures all go through: the walks refuse what the decoders would misread, never a
// picture as the game's tools write them.
TEST(ImageHeader, EveryPictureOfTheGameIsHandedToItsDecoder)
{
    namespace fs = std::filesystem;
    const fs::path resources = fs::path(QV_BINARY_DIR) / "data" / "resources";
    // A build tree without the resources skips the test instead of failing it.
    if (!fs::is_directory(resources))
        GTEST_SKIP() << "the game's resources are not built";
    int pictures = 0;
    for (const auto& entry : fs::recursive_directory_iterator(resources))
    {
        const std::string extension = entry.path().extension().string();
        // The comparison is exact, so a name ending in .PNG or .jpeg is passed over.
        if (extension != ".png" && extension != ".jpg" && extension != ".bmp" && extension != ".gif")
            continue;
        const std::string bytes = qvtest::ReadWholeFile(entry.path());
        // EXPECT keeps the loop going after a refusal, so one run names the refused pictures
        // together.
        EXPECT_EQ(CheckPictureLayout(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
            << entry.path();
        ++pictures;
    }
    // A directory without pictures would otherwise pass with nothing checked.
    EXPECT_GT(pictures, 0);
}
