/*
 * Builds and alters the sound data the audio tests use: PCM and WAV bytes by hand, Ogg Vorbis
 * through libvorbis and libogg. SVorbisWriter runs the encoder and hands each packet to EncodeOgg
 * or GrownNoise, which decide how packets are laid out on pages. WithGranule and WithoutPositions
 * patch finished pages, which they find through OggPages, and must renew each changed page's
 * checksum with RewritePageCrc. DecodeOggReference gives libvorbisfile's own decoding for
 * comparison, and the remaining helpers move bytes to and from disk or draw samples from a device.
 */
#include "AudioTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include "engine/fs/ZFile.h"

namespace audiotest
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// Low byte first whatever the host's byte order, as WAV files need: 0x1234 is written as 34 12.
void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    // Byte by byte: a four-byte range insert trips a false overflow warning in optimised builds.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(tag[i]));
}
// An ogg_page only points into the stream's own buffers, which later calls on that stream reuse,
// so the bytes are copied out at once.
void PutPage(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// An encoder at `quality` and its one logical stream, whose three headers are written to `out` on
// pages of their own as it is made; all of it is cleared when it goes.
struct SVorbisWriter
{
    SVorbisWriter(std::vector<uint8_t>& out, int channels, long rate, float quality, int serial)
    {
        vorbis_info_init(&vi);
        if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0)
        {
            // The destructor does not run when a constructor throws, so the one structure set up
            // so far is cleared by hand.
            vorbis_info_clear(&vi);
            throw std::runtime_error("vorbis_encode_init_vbr");
        }
        vorbis_comment_init(&vc);
        vorbis_analysis_init(&vd, &vi);
        vorbis_block_init(&vd, &vb);
        ogg_stream_init(&os, serial);
        ogg_packet header, comment, code;
        vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
        ogg_stream_packetin(&os, &header);
        ogg_stream_packetin(&os, &comment);
        ogg_stream_packetin(&os, &code);
        ogg_page page;
        // Flush writes a page even when it is not full. The sound must begin on a fresh page after
        // the headers, and pageout would hold them back to share a page with it.
        while (ogg_stream_flush(&os, &page) != 0)
            PutPage(out, page);
    }
    // The encoder structures point at one another, so a copy would refer to the original's members
    // and both would free the same memory.
    SVorbisWriter(const SVorbisWriter&) = delete;
    SVorbisWriter& operator=(const SVorbisWriter&) = delete;
    ~SVorbisWriter()
    {
        // The reverse of the set-up order: the block refers to the encoder state and that state to
        // the info, so the info goes last.
        ogg_stream_clear(&os);
        vorbis_block_clear(&vb);
        vorbis_dsp_clear(&vd);
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
    }

    // Codes `frames` frames, 1024 at a time: `fill(buffer, first, count)` puts frames
    // [first, first + count) into the encoder's channel buffers, and every packet coded goes to
    // `take`, the last one included.
    template <class Fill, class Take> void Encode(size_t frames, Fill fill, Take take)
    {
        // Ends on a pass with no frames, not when the input runs out: 2500 frames go in as 1024,
        // 1024, 452 and then 0.
        for (size_t done = 0;;)
        {
            const size_t chunk = std::min<size_t>(1024, frames - done);
            if (chunk > 0)
                fill(vorbis_analysis_buffer(&vd, int(chunk)), done, chunk);
            // A count of 0 tells the encoder that the sound is over. It then releases the blocks
            // it was holding back and marks the last packet as the end of the stream.
            vorbis_analysis_wrote(&vd, int(chunk));
            done += chunk;
            // The encoder looks ahead, so one chunk may yield no block or several; both loops
            // drain all that is ready.
            while (vorbis_analysis_blockout(&vd, &vb) == 1)
            {
                vorbis_analysis(&vb, nullptr);
                vorbis_bitrate_addblock(&vb);
                ogg_packet packet;
                // The packet's bytes belong to the encoder and are overwritten later, so the
                // callback must copy them or pass them to libogg, which copies.
                while (vorbis_bitrate_flushpacket(&vd, &packet))
                    take(packet);
            }
            if (chunk == 0)
                return;
        }
    }

    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    ogg_stream_state os;
};
} // namespace

// Interleaved samples, with the right frequency used only for two channels. The amplitude is in
// sample units and must stay within 32767, or the narrowing cast would wrap.
std::vector<int16_t> Sine(uint32_t frames, uint16_t channels, uint32_t rate, double amplitude, double leftHz,
                          double rightHz)
{
    std::vector<int16_t> v;
    v.reserve(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / double(rate);
        v.push_back(int16_t(std::lround(amplitude * std::sin(2.0 * kPi * leftHz * t))));
        if (channels == 2)
            v.push_back(int16_t(std::lround(amplitude * std::sin(2.0 * kPi * rightHz * t))));
    }
    return v;
}

std::vector<uint8_t> SamplesToBytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    out.reserve(samples.size() * 2);
    // The cast keeps the two's complement bits, so -2 comes out as FE FF.
    for (int16_t s : samples)
        PutU16(out, uint16_t(s));
    return out;
}

std::vector<uint8_t> MakeWav(const std::vector<uint8_t>& data, uint16_t channels, uint32_t rate,
                             uint16_t bits, uint16_t formatTag)
{
    std::vector<uint8_t> out;
    // Bytes per frame: 2 channels of 16 bits make 4, so a rate of 48000 gives 192000 bytes a
    // second below.
    const uint16_t blockAlign = uint16_t(channels * bits / 8);
    PutTag(out, "RIFF");
    // The size leaves out the first 8 bytes of the 44-byte header: 4 for "WAVE", 24 for the format
    // chunk and 8 for the data chunk's own header make 36.
    PutU32(out, uint32_t(36 + data.size()));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutU32(out, 16);
    PutU16(out, formatTag);
    PutU16(out, channels);
    PutU32(out, rate);
    PutU32(out, blockAlign * rate);
    PutU16(out, blockAlign);
    PutU16(out, bits);
    PutTag(out, "data");
    PutU32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// With lastPageFrom 0 the pages break where libogg puts them. Otherwise the first packet whose end
// position lies beyond lastPageFrom starts the final page, and all later packets are gathered
// behind it.
std::vector<uint8_t> EncodeOgg(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate,
                               uint64_t lastPageFrom)
{
    std::vector<uint8_t> out;
    SVorbisWriter writer(out, channels, long(rate), 0.4f, 1234);
    bool onLastPage = false;
    writer.Encode(
        samples.size() / channels,
        [&](float** buffer, size_t first, size_t count)
        {
            // Turns interleaved samples into one buffer per channel; dividing by 32768 maps -32768
            // to -1.0 and keeps 32767 just below 1.0.
            for (size_t i = 0; i < count; ++i)
                for (uint16_t c = 0; c < channels; ++c)
                    buffer[c][i] = float(samples[(first + i) * channels + c]) / 32768.0f;
        },
        [&](ogg_packet& packet)
        {
            ogg_page page;
            if (lastPageFrom > 0 && !onLastPage && uint64_t(packet.granulepos) > lastPageFrom)
            {
                onLastPage = true;
                // Earlier packets are pushed out first, so the current one opens the new page.
                while (ogg_stream_flush(&writer.os, &page) != 0)
                    PutPage(out, page);
            }
            ogg_stream_packetin(&writer.os, &packet);
            // Once the last page has begun nothing is taken out, or libogg would close it as soon
            // as it held enough bytes.
            while (!onLastPage && ogg_stream_pageout(&writer.os, &page) != 0)
                PutPage(out, page);
        });
    // The last packet ends the stream: what it left unwritten goes out as the last page (one page
    // of up to 255 lacing values, however many bytes, when the test places it).
    ogg_page page;
    // libogg ends a page when its body passes the given fill. 255 * 255 = 65025 bytes is the
    // largest body a page can hold, so with that value only the limit of 255 lacing values can
    // split it.
    while (ogg_stream_flush_fill(&writer.os, &page, onLastPage ? 255 * 255 : 4096) != 0)
        PutPage(out, page);
    return out;
}

// Gives an empty vector when the file cannot be opened as Ogg Vorbis, so callers should check the
// size before comparing samples.
std::vector<int16_t> DecodeOggReference(const std::string& path)
{
    std::vector<int16_t> out;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0)
        return out;
    char buffer[8192];
    int bitstream = 0;
    for (;;)
    {
        // The arguments ask for little-endian, two-byte, signed samples, which fixes the byte
        // order for the loop below on any host.
        const long n = ov_read(&vf, buffer, sizeof(buffer), 0, 2, 1, &bitstream);
        // A hole is a gap in the data, after which decoding can go on. Any other negative result
        // ends the loop like the end of the file, keeping what was decoded so far.
        if (n == OV_HOLE)
            continue;
        if (n <= 0)
            break;
        // Each char goes through uint8_t first, because a negative one would set all the upper
        // bits when combined. The bytes FE FF become 0xFFFE, which is -2.
        for (long i = 0; i + 1 < n; i += 2)
            out.push_back(int16_t(uint16_t(uint8_t(buffer[i]) | (uint8_t(buffer[i + 1]) << 8))));
    }
    ov_clear(&vf);
    return out;
}

// Gives the offset of each page by stepping from header to header, and stops at the first place
// without the "OggS" mark or with fewer than 27 bytes left.
std::vector<size_t> OggPages(const std::vector<uint8_t>& bytes)
{
    std::vector<size_t> pages;
    for (size_t at = 0; at + 27 <= bytes.size() && std::memcmp(&bytes[at], "OggS", 4) == 0;)
    {
        const size_t segments = bytes[at + 26];
        // A page is its 27-byte header, one length byte per segment and the segments themselves.
        // Lengths of 255, 255 and 10 give 27 + 3 + 520 = 550 bytes.
        size_t length = 27 + segments;
        // Only the fixed header is known to be present; the bound keeps a file cut off inside the
        // length bytes from being read past its end, and such a page is still listed.
        for (size_t i = 0; i < segments && at + 27 + i < bytes.size(); ++i)
            length += bytes[at + 27 + i];
        pages.push_back(at);
        at += length;
    }
    return pages;
}

// Takes the stream apart into packets, swaps the second one for a comment of the wanted size and
// packs everything again. The sound packets stay as they were, but pages and serial number are
// new.
std::vector<uint8_t> WithComment(const std::vector<uint8_t>& ogg, size_t commentBytes)
{
    // The comment packet is made here, not by the encoder, which grows its buffer 256 bytes at a
    // time: a megabyte takes minutes under the address sanitizer.
    std::vector<uint8_t> comment = {3, 'v', 'o', 'r', 'b', 'i', 's'};
    const std::string vendor = "test";
    // The finished packet is 32 bytes longer than commentBytes: 7 for its opening, 16 for the
    // three lengths or counts and the vendor text, 8 for "PADDING=" and 1 to close it.
    const std::string tag = "PADDING=" + std::string(commentBytes, 'x');
    auto put32 = [&comment](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            comment.push_back(uint8_t(v >> (8 * i)));
    };
    put32(uint32_t(vendor.size()));
    comment.insert(comment.end(), vendor.begin(), vendor.end());
    put32(1);
    put32(uint32_t(tag.size()));
    comment.insert(comment.end(), tag.begin(), tag.end());
    // The closing framing bit; libvorbis rejects a comment header without it.
    comment.push_back(1);

    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* in = ogg_sync_buffer(&sync, long(ogg.size()));
    std::memcpy(in, ogg.data(), ogg.size());
    ogg_sync_wrote(&sync, long(ogg.size()));
    ogg_stream_state from, to;
    ogg_stream_init(&to, 4321);
    bool started = false;
    std::vector<uint8_t> out;
    auto write = [&out](const ogg_page& page)
    {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_page page;
    ogg_packet packet;
    int packets = 0;
    // The whole file is already in the buffer, so the loop ends when it is used up, or earlier at
    // a place where libogg loses the page structure.
    while (ogg_sync_pageout(&sync, &page) == 1)
    {
        // The serial number of the source is known only from its first page, so its stream is set
        // up here and cleared at the end only if that happened.
        if (!started)
            ogg_stream_init(&from, ogg_page_serialno(&page)), started = true;
        // This copies the page into the stream, which is why the same page variable can be reused
        // for output inside the loop.
        ogg_stream_pagein(&from, &page);
        while (ogg_stream_packetout(&from, &packet) == 1)
        {
            if (++packets == 2)
            {
                // Only the bytes and their count change; the position, number and flags of the
                // original packet are kept.
                packet.packet = comment.data();
                packet.bytes = long(comment.size());
            }
            ogg_stream_packetin(&to, &packet);
            // Nothing is written until all three headers are in, then they are flushed so that the
            // sound starts on its own page. A large comment spreads over several pages, hence the
            // loop.
            if (packets == 3)
                while (ogg_stream_flush(&to, &page) != 0)
                    write(page);
            else if (packets > 3)
                while (ogg_stream_pageout(&to, &page) != 0)
                    write(page);
        }
    }
    while (ogg_stream_flush(&to, &page) != 0)
        write(page);
    if (started)
        ogg_stream_clear(&from);
    ogg_stream_clear(&to);
    ogg_sync_clear(&sync);
    return out;
}

// The offset must be the start of a page with its length bytes present. Call this after any change
// to a page, since a reader that checks the sum discards a page that does not match.
void RewritePageCrc(std::vector<uint8_t>& bytes, size_t at)
{
    const size_t segments = bytes[at + 26];
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i)
        length += bytes[at + 27 + i];
    // The sum is defined with its own four bytes taken as zero, so the old value must be cleared
    // first.
    std::fill(bytes.begin() + std::ptrdiff_t(at + 22), bytes.begin() + std::ptrdiff_t(at + 26), uint8_t(0));
    // Ogg's variant starts at 0, works from the top bit down and does not invert the result, so
    // the common zlib CRC-32 would not match.
    uint32_t crc = 0;
    for (size_t i = 0; i < length && at + i < bytes.size(); ++i)
    {
        crc ^= uint32_t(bytes[at + i]) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i)
        bytes[at + 22 + size_t(i)] = uint8_t(crc >> (8 * i));
}

// The page is an index into OggPages, and one beyond the end throws. The position is stored in
// bytes 6 to 13 of the page header, low byte first.
std::vector<uint8_t> WithGranule(const std::vector<uint8_t>& ogg, size_t page, uint64_t granule)
{
    std::vector<uint8_t> out = ogg;
    const size_t at = OggPages(out).at(page);
    for (int i = 0; i < 8; ++i)
        out[at + 6 + size_t(i)] = uint8_t(granule >> (8 * i));
    RewritePageCrc(out, at);
    return out;
}

uint64_t GranuleAt(const std::vector<uint8_t>& ogg, size_t at)
{
    uint64_t granule = 0;
    // Starts at the highest byte and shifts down to the lowest: bytes 01 02 followed by zeros give
    // 0x0201, or 513. A header cut short makes at() throw.
    for (int i = 7; i >= 0; --i)
        granule = granule << 8 | ogg.at(at + 6 + size_t(i));
    return granule;
}

std::vector<uint8_t> WithoutPositions(const std::vector<uint8_t>& ogg)
{
    std::vector<uint8_t> out = ogg;
    const std::vector<size_t> pages = OggPages(out);
    // The header pages are those that tell 0 before the first page of sound.
    size_t page = 0;
    while (page < pages.size() && GranuleAt(out, pages[page]) == 0)
        ++page;
    // The last page keeps its position, so the length of the sound can still be read from it.
    for (; page + 1 < pages.size(); ++page)
    {
        // All bits set is -1, which in Ogg says that no packet ends on the page.
        for (size_t i = 0; i < 8; ++i)
            out[pages[page] + 6 + i] = 0xFF;
        RewritePageCrc(out, pages[page]);
    }
    return out;
}

// Makes stereo noise whose packets are padded with `grow` zero bytes: all of them when onlyPacket
// is size_t(-1), otherwise just that one, counted from 0 after the headers. A nonzero otherBytes
// also puts a second logical stream between the headers and the sound.
std::vector<uint8_t> GrownNoise(uint32_t frames, size_t grow, size_t otherBytes, size_t onlyPacket)
{
    std::vector<uint8_t> out;
    SVorbisWriter writer(out, 2, 48000, 1.0f, 4321);
    ogg_stream_state& os = writer.os;
    ogg_page page;
    // Only the header pages have been written by now, so this is where the second stream can go in
    // later.
    const size_t headerEnd = out.size();
    // Two seconds coded for real; a longer sound repeats a packet of a long block after a long
    // block from the middle of them, as many times as it takes.
    std::vector<std::pair<std::vector<uint8_t>, int64_t>> coded;
    const uint32_t real = std::min<uint32_t>(frames, 96000);
    uint32_t state = 0x2545F491u;
    writer.Encode(
        real,
        [&](float** buffer, size_t, size_t count)
        {
            for (size_t i = 0; i < count; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    // The unsigned arithmetic wraps, so the noise is the same on every run. The
                    // next line scales it to between -0.9 and 0.9.
                    state = state * 1664525u + 1013904223u;
                    buffer[c][i] = float(int32_t(state)) / 2147483648.0f * 0.9f;
                }
        },
        [&](const ogg_packet& packet)
        {
            coded.emplace_back(std::vector<uint8_t>(packet.packet, packet.packet + packet.bytes),
                               int64_t(packet.granulepos));
        });
    size_t middle = coded.size() / 2;
    // How many frames the middle packet adds, and so how far the position moves with each repeat
    // of it.
    const int64_t step = coded[middle].second - coded[middle - 1].second;
    std::vector<std::pair<std::vector<uint8_t>, int64_t>> packets;
    if (frames > real)
    {
        packets.assign(coded.begin(), coded.begin() + std::ptrdiff_t(middle + 1));
        // Repeats while the next one would still end before `frames`; one more packet then ends
        // exactly there. With a step of 1024, 100 frames missing and 1024 missing both come out as
        // one closing packet.
        while (uint64_t(packets.back().second + step) < frames)
            packets.emplace_back(coded[middle].first, packets.back().second + step);
        packets.emplace_back(coded[middle].first, int64_t(frames));
    }
    else
        packets = coded;
    std::vector<uint8_t> grown;
    for (size_t p = 0; p < packets.size(); ++p)
    {
        grown = packets[p].first;
        if (onlyPacket == size_t(-1) || onlyPacket == p)
            grown.resize(grown.size() + grow, 0);
        ogg_packet packet{};
        packet.packet = grown.data();
        packet.bytes = long(grown.size());
        packet.granulepos = packets[p].second;
        // The three headers are packets 0 to 2, so the sound begins at 3.
        packet.packetno = ogg_int64_t(p + 3);
        packet.e_o_s = p + 1 == packets.size();
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page) != 0)
            PutPage(out, page);
    }
    while (ogg_stream_flush(&os, &page) != 0)
        PutPage(out, page);
    if (otherBytes == 0)
        return out;
    // The other stream: packets of zeros on pages of their own, after the sound's headers.
    std::vector<uint8_t> other;
    ogg_stream_state side;
    ogg_stream_init(&side, 8765);
    std::vector<uint8_t> zeros(4000, 0);
    // Counts whole packets of 4000 bytes, so otherBytes is rounded up: 10000 gives three packets,
    // or 12000 bytes of zeros.
    for (size_t put = 0, number = 0; put < otherBytes; put += zeros.size(), ++number)
    {
        ogg_packet packet{};
        packet.packet = zeros.data();
        packet.bytes = long(zeros.size());
        packet.b_o_s = number == 0;
        packet.packetno = ogg_int64_t(number);
        packet.granulepos = ogg_int64_t(number);
        ogg_stream_packetin(&side, &packet);
        while (ogg_stream_flush(&side, &page) != 0)
            PutPage(other, page);
    }
    ogg_stream_clear(&side);
    // Whole pages are inserted between whole pages, so no checksum or position has to change.
    out.insert(out.begin() + std::ptrdiff_t(headerEnd), other.begin(), other.end());
    return out;
}

// Throws when the file cannot be opened. Empty input still creates an empty file.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A missing file and an empty one both give an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    uint8_t buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

TempFolder::TempFolder() : TempDir("qv_audio")
{
    // Without a folder, later file names would start at the root of the disk, so the test is
    // stopped here.
    if (Path().empty())
        throw std::runtime_error("mkdtemp");
}

std::vector<int16_t> Render(ISoundDevice* device, uint32_t frames)
{
    // Two values per frame, left and right: 480 frames need 960.
    std::vector<int16_t> out(size_t(frames) * 2);
    device->Render(out.data(), frames);
    return out;
}
} // namespace audiotest
