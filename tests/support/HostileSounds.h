#pragma once
// Ogg Vorbis files valid by their syntax that cost a decoder a crash, gigabytes or minutes, made
// field by field, most from the game's own shipped sounds: a setup header with codebooks appended
// (one of four million entries, or two hundred of 65,536 entries of eight dimensions), a comment
// header of hundreds of megabytes written to disk a page at a time, and a real sound followed by
// zeros; minutes of digital silence as libvorbisenc codes it, and of noise coded sample by sample,
// whose header may then name another rate. Pages are laid out anew around what changed, every other
// page copied with its sequence number and check sum rewritten.
// Sections:
//   Ogg pages
//   Vorbis headers and codebooks, bit by bit
//   Files made from the game's sounds
//   Sounds coded by libvorbisenc
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qvtest
{
// ---------------------------------------------------------------------------------------------
// Ogg pages

namespace oggfile
{
// The Ogg check sum: CRC-32 of polynomial 0x04C11DB7, not reflected, started at zero.
inline uint32_t Crc(uint32_t crc, const char* data, size_t size)
{
    static const std::vector<uint32_t> table = []
    {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ uint8_t(data[i])) & 0xFF];
    return crc;
}

inline void PutLittle(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

inline uint64_t GetLittle(const std::string& in, size_t at, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | uint8_t(in[at + size_t(i)]);
    return value;
}

// One page of an Ogg stream: its flags (1 continued packet, 2 first page, 4 last page), granule
// position, stream serial number, sequence number, lacing values and body.
struct SPage
{
    uint8_t flags = 0;
    uint64_t granule = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    std::string lacing;
    std::string body;
};

// The pages of `file` in order; none when it holds anything but whole pages of one stream.
inline std::vector<SPage> ReadPages(const std::string& file)
{
    std::vector<SPage> pages;
    for (size_t at = 0; at < file.size();)
    {
        if (file.size() - at < 27 || file.compare(at, 4, "OggS") != 0 || file[at + 4] != 0)
            return {};
        SPage page;
        page.flags = uint8_t(file[at + 5]);
        page.granule = GetLittle(file, at + 6, 8);
        page.serial = uint32_t(GetLittle(file, at + 14, 4));
        page.sequence = uint32_t(GetLittle(file, at + 18, 4));
        const size_t segments = uint8_t(file[at + 26]);
        if (file.size() - at - 27 < segments)
            return {};
        page.lacing = file.substr(at + 27, segments);
        size_t body = 0;
        for (char value : page.lacing)
            body += uint8_t(value);
        if (file.size() - at - 27 - segments < body || (!pages.empty() && page.serial != pages[0].serial))
            return {};
        page.body = file.substr(at + 27 + segments, body);
        pages.push_back(std::move(page));
        at += 27 + segments + body;
    }
    return pages;
}

// A packet of `head`, `fillCount` bytes of `fill` and `tail`: a packet of a gigabyte is written
// without ever being held whole.
struct SPacket
{
    std::string head;
    uint64_t fillCount = 0;
    char fill = 0;
    std::string tail;

    uint64_t Size() const { return head.size() + fillCount + tail.size(); }
    // Appends its bytes [from, from + count) to `out`.
    void Copy(uint64_t from, uint64_t count, std::string& out) const
    {
        const uint64_t end = from + count, fillEnd = head.size() + fillCount;
        if (from < head.size())
            out.append(head, size_t(from), size_t(std::min<uint64_t>(end, head.size()) - from));
        if (end > head.size() && from < fillEnd)
            out.append(size_t(std::min(end, fillEnd) - std::max<uint64_t>(from, head.size())), fill);
        if (end > fillEnd)
        {
            const uint64_t start = std::max(from, fillEnd) - fillEnd;
            out.append(tail, size_t(start), size_t(end - fillEnd - start));
        }
    }
};

// Writes pages of one stream to `out`, numbering them in order and giving each its check sum.
class Pager
{
public:
    Pager(std::ostream& out, uint32_t serial) : m_out(out), m_serial(serial) {}

    // Copies `page` with the next sequence number.
    void Copy(const SPage& page) { Emit(page.flags, page.granule, page.lacing, page.body); }

    // Lays `packets` out on pages of up to 255 segments, the last ending its page. A page on
    // which a packet ends carries `granule`, one on which none does carries -1.
    void Packets(const std::vector<SPacket>& packets, uint64_t granule)
    {
        std::string lacing, body;
        bool continued = false, ended = false;
        for (size_t p = 0; p < packets.size(); ++p)
        {
            const uint64_t size = packets[p].Size(), segments = size / 255 + 1;
            for (uint64_t s = 0; s < segments; ++s)
            {
                const uint64_t length = s + 1 < segments ? 255 : size % 255;
                packets[p].Copy(s * 255, length, body);
                lacing += char(length);
                ended = ended || s + 1 == segments;
                if (lacing.size() == 255 || (p + 1 == packets.size() && s + 1 == segments))
                {
                    Emit(continued ? 1 : 0, ended ? granule : ~uint64_t(0), lacing, body);
                    continued = s + 1 < segments;
                    ended = false;
                    lacing.clear();
                    body.clear();
                }
            }
        }
    }

    bool Ok() const { return bool(m_out); }

private:
    void Emit(uint8_t flags, uint64_t granule, const std::string& lacing, const std::string& body)
    {
        std::string header = "OggS";
        header += '\0';
        header += char(flags);
        PutLittle(header, granule, 8);
        PutLittle(header, m_serial, 4);
        PutLittle(header, m_sequence++, 4);
        PutLittle(header, 0, 4);
        header += char(lacing.size());
        header += lacing;
        const uint32_t crc = Crc(Crc(0, header.data(), header.size()), body.data(), body.size());
        for (int i = 0; i < 4; ++i)
            header[22 + size_t(i)] = char((crc >> (8 * i)) & 0xFF);
        m_out.write(header.data(), std::streamsize(header.size()));
        m_out.write(body.data(), std::streamsize(body.size()));
    }

    std::ostream& m_out;
    uint32_t m_serial;
    uint32_t m_sequence = 0;
};
} // namespace oggfile

// ---------------------------------------------------------------------------------------------
// Vorbis headers and codebooks, bit by bit

namespace vorbis
{
// A Vorbis stream taken apart: its three header packets and the pages of its sound, which start
// on a page of their own.
struct SStream
{
    std::vector<oggfile::SPage> pages;
    std::string identification, comment, setup;
    size_t firstSoundPage = 0;
};

// `file` taken apart; false when it is not a Vorbis stream whose identification header is alone
// on its first page and whose setup header ends its page.
inline bool Read(const std::string& file, SStream& stream)
{
    stream.pages = oggfile::ReadPages(file);
    std::string* headers[] = {&stream.identification, &stream.comment, &stream.setup};
    size_t packet = 0;
    for (size_t p = 0; p < stream.pages.size() && packet < 3; ++p)
    {
        const oggfile::SPage& page = stream.pages[p];
        size_t at = 0;
        for (size_t s = 0; s < page.lacing.size(); ++s)
        {
            if (packet == 3)
                return false;
            const size_t length = uint8_t(page.lacing[s]);
            headers[packet]->append(page.body, at, length);
            at += length;
            if (length < 255)
            {
                if (packet == 0 && (p != 0 || s + 1 != page.lacing.size()))
                    return false;
                ++packet;
            }
        }
        if (packet == 3)
            stream.firstSoundPage = p + 1;
    }
    return packet == 3 && stream.identification.compare(0, 7, "\x01vorbis") == 0 &&
           stream.comment.compare(0, 7, "\x03vorbis") == 0 && stream.setup.compare(0, 7, "\x05vorbis") == 0;
}

// Writes `stream` to `out` with `comment` and `setup` as its headers: the first page as it was,
// the two headers laid out anew, the sound's pages after them as they were, renumbered.
inline bool Write(std::ostream& out, const SStream& stream, const oggfile::SPacket& comment,
                  const std::string& setup)
{
    oggfile::Pager pager(out, stream.pages[0].serial);
    pager.Copy(stream.pages[0]);
    pager.Packets({comment, oggfile::SPacket{setup, 0, 0, ""}}, 0);
    for (size_t p = stream.firstSoundPage; p < stream.pages.size(); ++p)
        pager.Copy(stream.pages[p]);
    return pager.Ok();
}

// Bits packed as Vorbis packs them: each value from its lowest bit, each byte from its lowest.
class Bits
{
public:
    Bits() = default;
    explicit Bits(std::string bytes) : m_bytes(std::move(bytes)), m_count(m_bytes.size() * 8) {}

    void Put(uint64_t value, int bits)
    {
        for (int i = 0; i < bits; ++i, ++m_count)
        {
            if (m_count % 8 == 0)
                m_bytes += '\0';
            if ((value >> i) & 1)
                m_bytes.back() = char(uint8_t(m_bytes.back()) | (1u << (m_count % 8)));
        }
    }
    // Bits [from, to) of `other`.
    void Append(const Bits& other, uint64_t from, uint64_t to)
    {
        for (uint64_t i = from; i < to; ++i)
            Put(other.Bit(i), 1);
    }
    void Append(const Bits& other) { Append(other, 0, other.m_count); }
    int Bit(uint64_t at) const { return (uint8_t(m_bytes[size_t(at / 8)]) >> (at % 8)) & 1; }
    uint64_t Count() const { return m_count; }
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    uint64_t m_count = 0;
};

// Reads a Bits from its start; past the end it reads nothing and says so.
class BitReader
{
public:
    explicit BitReader(const Bits& bits, uint64_t at = 0) : m_bits(bits), m_at(at) {}
    uint64_t Get(int bits)
    {
        uint64_t value = 0;
        for (int i = 0; i < bits; ++i, ++m_at)
            if (m_at < m_bits.Count())
                value |= uint64_t(m_bits.Bit(m_at)) << i;
            else
                m_past = true;
        return value;
    }
    uint64_t At() const { return m_at; }
    bool Past() const { return m_past; }

private:
    const Bits& m_bits;
    uint64_t m_at;
    bool m_past = false;
};

// How many bits `value` needs (0 for 0).
inline int ILog(uint64_t value)
{
    int bits = 0;
    for (; value; value >>= 1)
        ++bits;
    return bits;
}

// The number of values of a lookup of type 1: the largest r with r^dimensions at most `entries`.
inline uint64_t Lookup1Values(uint64_t entries, uint64_t dimensions)
{
    uint64_t r = 0;
    for (;;)
    {
        uint64_t power = 1;
        for (uint64_t d = 0; d < dimensions && power <= entries; ++d)
            power *= r + 1;
        if (power > entries)
            return r;
        ++r;
    }
}

// Reads past one codebook; false when it is not one.
inline bool SkipCodebook(BitReader& in)
{
    if (in.Get(24) != 0x564342)
        return false;
    const uint64_t dimensions = in.Get(16), entries = in.Get(24);
    if (in.Get(1) == 0)
    {
        const bool sparse = in.Get(1) != 0;
        for (uint64_t e = 0; e < entries && !in.Past(); ++e)
            if (!sparse || in.Get(1))
                in.Get(5);
    }
    else
    {
        in.Get(5);
        for (uint64_t done = 0; done < entries && !in.Past();)
            done += in.Get(ILog(entries - done));
    }
    const uint64_t lookup = in.Get(4);
    if (lookup == 1 || lookup == 2)
    {
        in.Get(32);
        in.Get(32);
        const uint64_t valueBits = in.Get(4) + 1;
        in.Get(1);
        const uint64_t values = lookup == 1 ? Lookup1Values(entries, dimensions) : entries * dimensions;
        for (uint64_t v = 0; v < values && !in.Past(); ++v)
            in.Get(int(valueBits));
    }
    return lookup <= 2 && !in.Past();
}

// `setup` with `codebooks` appended after its own: the count raised, the rest of the packet (time
// domain, floors, residues, mappings, modes and framing bit) moved along after them. Empty when
// `setup` cannot be read or would hold more than 256 codebooks.
inline std::string SetupWithCodebooks(const std::string& setup, const std::vector<Bits>& codebooks)
{
    const Bits old(setup);
    BitReader in(old, 56);
    const uint64_t count = in.Get(8) + 1;
    if (count + codebooks.size() > 256)
        return {};
    for (uint64_t c = 0; c < count; ++c)
        if (!SkipCodebook(in))
            return {};
    // The framing bit is the packet's last bit set; what follows it only pads the last byte.
    uint64_t last = old.Count();
    while (last > in.At() && !old.Bit(last - 1))
        --last;
    Bits packet;
    packet.Append(old, 0, 56);
    packet.Put(count + codebooks.size() - 1, 8);
    packet.Append(old, 64, in.At());
    for (const Bits& codebook : codebooks)
        packet.Append(codebook);
    packet.Append(old, in.At(), last);
    return packet.Bytes();
}

// A codebook whose code lengths are given in order: `counts[i]` entries of length
// `firstLength + i`, and a lookup of type 1 of `valueBits`-bit values when `valueBits` is not 0.
inline Bits OrderedCodebook(uint32_t dimensions, uint32_t entries, uint32_t firstLength,
                            const std::vector<uint32_t>& counts, uint32_t valueBits)
{
    Bits book;
    book.Put(0x564342, 24);
    book.Put(dimensions, 16);
    book.Put(entries, 24);
    book.Put(1, 1); // ordered
    book.Put(firstLength - 1, 5);
    uint64_t done = 0;
    for (uint32_t count : counts)
    {
        book.Put(count, ILog(entries - done));
        done += count;
    }
    book.Put(valueBits ? 1 : 0, 4);
    if (valueBits)
    {
        // Vorbis's own float: 21 bits of mantissa, 10 of exponent biased by 788, the sign.
        book.Put(0x80000000u | 788u << 21 | 1u, 32); // the least value, -1
        book.Put(788u << 21 | 1u, 32);               // the step, 1
        book.Put(valueBits - 1, 4);
        book.Put(0, 1);
        for (uint64_t v = 0; v < Lookup1Values(entries, dimensions); ++v)
            book.Put(v, int(valueBits));
    }
    return book;
}

// The codebook of 4,194,305 entries, the most a codebook of one dimension may have: one code of
// one bit and 4,194,304 of 23 bits, a whole code tree, no lookup. libvorbis makes its decode table
// when decoding begins, sorting the codes through arrays on the stack: 50 MB of them.
inline Bits CodebookOfFourMillionEntries()
{
    std::vector<uint32_t> counts(23, 0);
    counts.front() = 1;
    counts.back() = 4194304;
    return OrderedCodebook(1, 4194305, 1, counts, 0);
}

// A codebook of 65,536 entries of 16 bits and eight dimensions with a lookup of four values: its
// decode table and the values it unpacks take libvorbis about 2.7 MB.
inline Bits CodebookOf65536Entries()
{
    return OrderedCodebook(8, 65536, 16, {65536}, 2);
}

// ---------------------------------------------------------------------------------------------
// Files made from the game's sounds

// The sound `file` with `codebooks` appended to its setup header, every other byte as it was;
// empty when it is not a Vorbis stream or the codebooks do not fit.
inline std::string WithCodebooks(const std::string& file, size_t copies, const Bits& codebook)
{
    SStream stream;
    if (!Read(file, stream))
        return {};
    const std::string setup = SetupWithCodebooks(stream.setup, std::vector<Bits>(copies, codebook));
    if (setup.empty())
        return {};
    std::ostringstream out;
    return Write(out, stream, oggfile::SPacket{stream.comment, 0, 0, ""}, setup) ? out.str() : std::string();
}

// Writes to `path` the sound `file` with a comment header of `commentBytes`: its vendor and one
// comment that fills the rest, "COMMENT=aaa...". Written a page at a time; false when it cannot be.
inline bool WriteWithComment(const std::string& file, uint64_t commentBytes, const std::string& path)
{
    SStream stream;
    if (!Read(file, stream) || stream.comment.size() < 11)
        return false;
    const uint64_t vendorLength = oggfile::GetLittle(stream.comment, 7, 4);
    if (stream.comment.size() < 11 + vendorLength)
        return false;
    oggfile::SPacket comment;
    comment.head = stream.comment.substr(0, size_t(11 + vendorLength));
    oggfile::PutLittle(comment.head, 1, 4);
    const uint64_t fixed = comment.head.size() + 4 + 8 + 1; // the comment's length, its key, framing
    if (commentBytes < fixed || commentBytes - fixed + 8 > 0xFFFFFFFFu)
        return false;
    oggfile::PutLittle(comment.head, commentBytes - fixed + 8, 4);
    comment.head += "COMMENT=";
    comment.fill = 'a';
    comment.fillCount = commentBytes - fixed;
    comment.tail = "\x01";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return Write(out, stream, comment, stream.setup) && bool(out.flush());
}

// Writes to `path` the bytes of `file` followed by zeros up to `size` bytes in all.
inline bool WritePaddedWithZeros(const std::string& file, uint64_t size, const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), std::streamsize(file.size()));
    const std::string zeros(1 << 20, '\0');
    for (uint64_t left = size - std::min<uint64_t>(size, file.size()); left > 0 && out;)
    {
        const uint64_t now = std::min<uint64_t>(left, zeros.size());
        out.write(zeros.data(), std::streamsize(now));
        left -= now;
    }
    return bool(out.flush());
}

// Writes to `path` the sound `file`, `zeroBytes` zeros, and its last page claiming `seconds` at
// `rate` (into its identification header too when not 0); false when it is not whole pages.
inline bool WriteClaimingLength(const std::string& file, uint64_t zeroBytes, uint64_t seconds, uint32_t rate,
                                const std::string& path)
{
    std::vector<oggfile::SPage> pages = oggfile::ReadPages(file);
    if (pages.size() < 3 || pages[0].body.size() < 16)
        return false;
    std::string field;
    oggfile::PutLittle(field, rate, 4);
    if (rate != 0)
        pages[0].body.replace(12, 4, field);
    pages.back().granule = seconds * oggfile::GetLittle(pages[0].body, 12, 4);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    oggfile::Pager pager(out, pages[0].serial);
    for (size_t i = 0; i + 1 < pages.size(); ++i)
        pager.Copy(pages[i]);
    out << std::string(size_t(zeroBytes), '\0');
    pager.Copy(pages.back());
    return bool(out.flush());
}

// `file` with its identification header naming `rate`, every other byte as it was (its length in
// samples too, so it claims to last as much shorter or longer); empty when it is not whole pages.
inline std::string WithRate(const std::string& file, uint32_t rate)
{
    std::vector<oggfile::SPage> pages = oggfile::ReadPages(file);
    if (pages.empty() || pages[0].body.size() < 16)
        return {};
    std::string field;
    oggfile::PutLittle(field, rate, 4);
    pages[0].body.replace(12, 4, field);
    std::ostringstream out;
    oggfile::Pager pager(out, pages[0].serial);
    for (const oggfile::SPage& page : pages)
        pager.Copy(page);
    return pager.Ok() ? out.str() : std::string();
}

// ---------------------------------------------------------------------------------------------
// Sounds coded by libvorbisenc

// libvorbisenc coding one stream for real: its three headers on pages of their own, then the packets
// of the samples it is given, which the caller puts on pages as they are or lays out its own way.
class Encoder
{
public:
    Encoder(int channels, long rate, float quality)
    {
        vorbis_info_init(&m_info);
        vorbis_comment_init(&m_comment);
        m_ok = vorbis_encode_init_vbr(&m_info, channels, rate, quality) == 0;
        if (!m_ok)
            return;
        vorbis_analysis_init(&m_dsp, &m_info);
        vorbis_block_init(&m_dsp, &m_block);
        ogg_stream_init(&m_stream, 0x5173);
        ogg_packet headers[3];
        vorbis_analysis_headerout(&m_dsp, &m_comment, &headers[0], &headers[1], &headers[2]);
        for (ogg_packet& header : headers)
            ogg_stream_packetin(&m_stream, &header);
        Flush();
    }
    ~Encoder()
    {
        if (m_ok)
        {
            ogg_stream_clear(&m_stream);
            vorbis_block_clear(&m_block);
            vorbis_dsp_clear(&m_dsp);
        }
        vorbis_comment_clear(&m_comment);
        vorbis_info_clear(&m_info);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    bool Ok() const { return m_ok; }

    // Codes `frames` frames more, whose samples `fill` writes (one array a channel, `frames` long),
    // and hands each packet the encoder makes of them to `coded`; 0 frames ends the sound, and the
    // packets still held come out.
    template <typename Fill, typename Coded> void Code(long frames, const Fill& fill, const Coded& coded)
    {
        if (frames > 0)
        {
            float** buffer = vorbis_analysis_buffer(&m_dsp, int(frames));
            fill(buffer, frames);
        }
        vorbis_analysis_wrote(&m_dsp, int(frames));
        while (vorbis_analysis_blockout(&m_dsp, &m_block) == 1)
        {
            vorbis_analysis(&m_block, nullptr);
            vorbis_bitrate_addblock(&m_block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&m_dsp, &packet) == 1)
                coded(packet);
        }
    }

    // Puts `packet` on the stream, and each page it fills on the file.
    void Put(ogg_packet& packet)
    {
        ogg_stream_packetin(&m_stream, &packet);
        ogg_page page;
        while (ogg_stream_pageout(&m_stream, &page) != 0)
            PutPage(page);
    }

    // Ends the page under way; the file is whole once the last packet is put and this is done.
    void Flush()
    {
        ogg_page page;
        while (ogg_stream_flush(&m_stream, &page) != 0)
            PutPage(page);
    }

    std::string& File() { return m_file; }

private:
    void PutPage(const ogg_page& page)
    {
        m_file.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        m_file.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    }

    bool m_ok = false;
    vorbis_info m_info;
    vorbis_comment m_comment;
    vorbis_dsp_state m_dsp;
    vorbis_block m_block;
    ogg_stream_state m_stream;
    std::string m_file;
};

// `frames` frames of digital silence at `rate` in `channels` channels, as libvorbisenc codes them:
// two seconds are coded, and the packet the encoder makes for a long block of silence is then
// repeated until the stream holds `frames`, its last page's granule saying exactly that many. An
// hour of silence is a few hundred kilobytes and codes in a fraction of a second.
inline std::string Silence(uint64_t frames, int channels = 2, long rate = 44100)
{
    Encoder encoder(channels, rate, 0.1f);
    if (!encoder.Ok())
        return {};
    // The encoder's packets for two seconds of silence, each with its granule.
    std::vector<std::pair<std::string, int64_t>> coded;
    const auto keep = [&coded](const ogg_packet& packet)
    {
        coded.emplace_back(std::string(reinterpret_cast<const char*>(packet.packet), size_t(packet.bytes)),
                           int64_t(packet.granulepos));
    };
    const long twoSeconds = 2 * rate;
    const auto zeros = [channels](float** buffer, long count)
    {
        for (int c = 0; c < channels; ++c)
            std::fill(buffer[c], buffer[c] + count, 0.0f);
    };
    encoder.Code(twoSeconds, zeros, keep);
    encoder.Code(0, zeros, keep);
    // The packet of a long block after a long block, and the frames it adds.
    const size_t middle = coded.size() / 2;
    const bool steady =
        coded.size() > 8 && coded[middle].first == coded[middle - 1].first &&
        coded[middle].second - coded[middle - 1].second == coded[middle + 1].second - coded[middle].second;
    if (!steady || uint64_t(coded[middle].second) >= frames)
        return {};
    const int64_t step = coded[middle].second - coded[middle - 1].second;
    int64_t granule = 0;
    long number = 3;
    const auto put = [&](const std::string& bytes, int64_t at, bool last)
    {
        ogg_packet packet{};
        packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
        packet.bytes = long(bytes.size());
        packet.granulepos = at;
        packet.e_o_s = last ? 1 : 0;
        packet.packetno = number++;
        encoder.Put(packet);
    };
    for (size_t p = 0; p <= middle; ++p)
        put(coded[p].first, granule = coded[p].second, false);
    while (uint64_t(granule + step) < frames)
        put(coded[middle].first, granule += step, false);
    put(coded[middle].first, int64_t(frames), true);
    encoder.Flush();
    return std::move(encoder.File());
}

// `frames` frames of white noise at `rate` in `channels` channels, coded by libvorbisenc at
// `quality` sample by sample: noise leaves the encoder nothing to drop, so its file is as large as
// the quality asks (270 s of stereo at 0.9, 12.5 MB) and its decode as long as the sound. The same
// noise every time.
inline std::string Noise(uint64_t frames, float quality, int channels = 2, long rate = 44100)
{
    Encoder encoder(channels, rate, quality);
    if (!encoder.Ok())
        return {};
    uint32_t state = 0x2545F491u;
    const auto fill = [&state, channels](float** buffer, long count)
    {
        for (long i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
            {
                state ^= state << 13, state ^= state >> 17, state ^= state << 5;
                buffer[c][i] = float(int32_t(state)) / 4294967296.0f; // within +-0.5
            }
    };
    const auto put = [&encoder](ogg_packet& packet) { encoder.Put(packet); };
    constexpr long kChunk = 4096;
    for (uint64_t done = 0; done < frames; done += kChunk)
        encoder.Code(long(std::min<uint64_t>(kChunk, frames - done)), fill, put);
    encoder.Code(0, fill, put);
    encoder.Flush();
    return std::move(encoder.File());
}
} // namespace vorbis
} // namespace qvtest
