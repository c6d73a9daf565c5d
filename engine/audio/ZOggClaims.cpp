// The Ogg page reader and the judges of what an Ogg Vorbis file claims, before any decode.
#include "engine/audio/ZOggClaims.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/ZUtil.h"
#include "engine/fs/ZFile.h"

namespace
{
constexpr size_t kPageHead = 27;
// The largest page: its head, 255 lacing values and 255 segments of 255 bytes.
constexpr size_t kMaxPageBytes = kPageHead + 255 + 255 * 255;
// The header pages walked at most: three packets at their bound, and the pages of other streams
// between them.
constexpr uint64_t kMaxHeaderWalk = 3 * oggclaims::kMaxHeaderPacketBytes + 4 * kMaxPageBytes;
// The first byte of each header packet, in order.
constexpr uint8_t kPacketTypes[3] = {1, 3, 5};

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p)
{
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}

std::string Duration(double seconds)
{
    if (seconds < 60.0)
        return FormatShort("%.1f s", seconds);
    const uint64_t whole = uint64_t(seconds);
    if (whole < 3600)
        return FormatShort("%llu min %llu s", static_cast<unsigned long long>(whole / 60),
                           static_cast<unsigned long long>(whole % 60));
    return FormatShort("%llu h %llu min", static_cast<unsigned long long>(whole / 3600),
                       static_cast<unsigned long long>(whole / 60 % 60));
}

// Walks the pages of the first logical stream up to the end of its third packet.
std::string ReadHeaders(const oggclaims::ReadAt& read, uint64_t fileSize, SOggClaims* claims,
                        uint32_t* serial)
{
    uint64_t offset = 0;
    int packet = 0;
    uint64_t packetBytes = 0;
    uint8_t head[kPageHead];
    uint8_t lacing[255];
    while (packet < 3)
    {
        if (offset > kMaxHeaderWalk)
            return FormatShort("its header packets do not end within its first %llu bytes",
                               static_cast<unsigned long long>(kMaxHeaderWalk));
        if (offset >= fileSize || read(offset, head, kPageHead) != kPageHead)
            return FormatShort("it is cut short in its header packets, at byte %llu",
                               static_cast<unsigned long long>(offset));
        if (std::memcmp(head, "OggS", 4) != 0 || head[4] != 0)
            return offset == 0 ? "it is not an Ogg file"
                               : FormatShort("byte %llu of its header pages holds no Ogg page",
                                             static_cast<unsigned long long>(offset));
        const uint32_t pageSerial = Le32(head + 14);
        if (offset == 0)
        {
            if (!(head[5] & 0x02))
                return "its first page does not begin a stream";
            *serial = pageSerial;
        }
        const size_t segments = head[26];
        if (read(offset + kPageHead, lacing, segments) != segments)
            return FormatShort("it is cut short in its header packets, at byte %llu",
                               static_cast<unsigned long long>(offset));
        uint64_t at = offset + kPageHead + segments;
        for (size_t s = 0; s < segments && pageSerial == *serial && packet < 3; ++s)
        {
            if (packetBytes == 0)
            {
                // Each header packet starts with its type and the codec's name; the first holds
                // the format, and is alone on the first page.
                uint8_t start[30];
                const size_t want = packet == 0 ? 30 : 7;
                if (read(at, start, want) != want)
                    return FormatShort("it is cut short in its header packets, at byte %llu",
                                       static_cast<unsigned long long>(at));
                if (start[0] != kPacketTypes[packet] || std::memcmp(start + 1, "vorbis", 6) != 0)
                    return FormatShort("its header packet %d is not a Vorbis header", packet + 1);
                if (packet == 0)
                {
                    if (Le32(start + 7) != 0)
                        return FormatShort("it is of Vorbis version %u", unsigned(Le32(start + 7)));
                    claims->channels = start[11];
                    claims->rate = Le32(start + 12);
                    // The long block's size is 2 to the power of the high nibble, 64 to 8,192.
                    const unsigned longBlock = std::clamp(start[28] >> 4, 6, 13);
                    claims->packetFrames = (1u << longBlock) / 2;
                }
            }
            packetBytes += lacing[s];
            at += lacing[s];
            if (packetBytes > oggclaims::kMaxHeaderPacketBytes)
                return FormatShort("its header packet %d is larger than %llu bytes", packet + 1,
                                   static_cast<unsigned long long>(oggclaims::kMaxHeaderPacketBytes));
            if (lacing[s] < 255)
            {
                if (packet == 0 && packetBytes < 30)
                    return "its identification header is cut short";
                ++packet;
                packetBytes = 0;
            }
        }
        uint64_t pageBytes = kPageHead + segments;
        for (size_t s = 0; s < segments; ++s)
            pageBytes += lacing[s];
        offset += pageBytes;
        if (offset > fileSize)
            return FormatShort("it is cut short in its header packets, at byte %llu",
                               static_cast<unsigned long long>(fileSize));
    }
    claims->headerBytes = offset;
    return {};
}

// The granule position of the last page of stream `serial` among the file's last bytes.
std::string ReadLength(const oggclaims::ReadAt& read, uint64_t fileSize, uint32_t serial, SOggClaims* claims)
{
    const size_t tail = size_t(std::min<uint64_t>(fileSize, 2 * kMaxPageBytes));
    std::vector<uint8_t> bytes(tail);
    if (read(fileSize - tail, bytes.data(), tail) != tail)
        return "its end cannot be read";
    for (size_t at = tail >= kPageHead ? tail - kPageHead + 1 : 0; at-- > 0;)
    {
        const uint8_t* page = bytes.data() + at;
        if (std::memcmp(page, "OggS", 4) != 0 || page[4] != 0 || Le32(page + 14) != serial)
            continue;
        const size_t segments = page[26];
        if (at + kPageHead + segments > tail)
            continue;
        size_t pageBytes = kPageHead + segments;
        for (size_t s = 0; s < segments; ++s)
            pageBytes += page[kPageHead + s];
        const uint64_t granule = Le64(page + 6);
        if (at + pageBytes > tail || granule == ~uint64_t(0))
            continue;
        if (granule > (uint64_t(1) << 40))
            return FormatShort("its last page claims %llu samples", static_cast<unsigned long long>(granule));
        claims->frames = granule;
        return {};
    }
    return "no page at its end tells its length";
}

// Walks the page heads from the end of the headers to the end of the file: every byte belongs to
// a page (an encoder writes nothing between them); no audio packet is larger than its block can
// need; the pages of other streams weigh little; and each granule position of the stream goes
// on from the one before, no further than the packets so far can give (each at most half a long
// block), up to the length its last page claims. Music is decoded a few seconds at a time, each
// stretch found and placed by the positions of its pages: a page of music on which a packet ends
// must tell where that packet's samples end, or no stretch of it could be found but by decoding
// the whole file.
std::string WeighPages(const oggclaims::ReadAt& read, uint64_t fileSize, uint32_t serial, ESoundUse use,
                       const SOggClaims& claims, std::vector<SOggSeekPoint>* seekPoints)
{
    uint64_t packets = 0;
    uint64_t packetBytes = 0; // of the packet under way
    uint64_t packetAt = claims.headerBytes;
    uint64_t otherBytes = 0;
    uint64_t granule = 0; // the last one the stream's pages gave
    uint64_t pointAt = claims.headerBytes;
    const uint64_t mostPacket = oggclaims::MostPacketBytes(claims);
    uint8_t head[kPageHead + 255];
    if (seekPoints)
        seekPoints->clear();
    for (uint64_t offset = claims.headerBytes; offset < fileSize;)
    {
        // A long file is walked page by page: a close waits for one page, not the file (its
        // caller throws the judging away).
        if (ZReadStop::Requested())
            return "its judging was stopped as the game closes";
        // A file cut within its last page plays up to the cut.
        if (read(offset, head, kPageHead) != kPageHead)
            break;
        if (std::memcmp(head, "OggS", 4) != 0 || head[4] != 0)
            return FormatShort("byte %llu of its audio pages holds no Ogg page",
                               static_cast<unsigned long long>(offset));
        const size_t segments = head[26];
        if (read(offset + kPageHead, head + kPageHead, segments) != segments)
            break;
        uint64_t pageBytes = kPageHead + segments;
        for (size_t s = 0; s < segments; ++s)
            pageBytes += head[kPageHead + s];
        if (offset + pageBytes > fileSize)
            break;
        if (Le32(head + 14) != serial)
        {
            otherBytes += pageBytes;
            if (otherBytes > oggclaims::kOtherStreamBytes)
                return FormatShort("its pages of other streams than its sound's hold more than %llu bytes",
                                   static_cast<unsigned long long>(oggclaims::kOtherStreamBytes));
            offset += pageBytes;
            continue;
        }
        uint64_t at = offset + kPageHead + segments;
        bool endsPacket = false;
        for (size_t s = 0; s < segments; ++s)
        {
            if (packetBytes == 0)
                packetAt = at;
            packetBytes += head[kPageHead + s];
            at += head[kPageHead + s];
            if (packetBytes > mostPacket)
                return FormatShort("its audio packet at byte %llu is larger than %llu bytes",
                                   static_cast<unsigned long long>(packetAt),
                                   static_cast<unsigned long long>(mostPacket));
            if (head[kPageHead + s] < 255)
            {
                ++packets;
                packetBytes = 0;
                endsPacket = true;
            }
        }
        const uint64_t pageGranule = Le64(head + 6);
        if (pageGranule == ~uint64_t(0) && endsPacket && use == ESoundUse::Music)
            return FormatShort("its page at byte %llu ends an audio packet but tells no position",
                               static_cast<unsigned long long>(offset));
        if (pageGranule != ~uint64_t(0))
        {
            if (pageGranule < granule)
                return FormatShort("its granule positions go back, from %llu to %llu at byte %llu",
                                   static_cast<unsigned long long>(granule),
                                   static_cast<unsigned long long>(pageGranule),
                                   static_cast<unsigned long long>(offset));
            const uint64_t most = packets * claims.packetFrames;
            if (pageGranule > most)
                return FormatShort(
                    "its page at byte %llu claims %llu samples where its %llu audio packets so far give at "
                    "most %llu",
                    static_cast<unsigned long long>(offset), static_cast<unsigned long long>(pageGranule),
                    static_cast<unsigned long long>(packets), static_cast<unsigned long long>(most));
            granule = pageGranule;
            if (seekPoints && offset + pageBytes - pointAt >= oggclaims::kSeekPointSpacing)
            {
                pointAt = offset + pageBytes;
                seekPoints->push_back(SOggSeekPoint{pointAt, granule});
            }
        }
        offset += pageBytes;
    }
    const uint64_t most = packets * claims.packetFrames;
    if (claims.frames > most)
        return FormatShort("it claims %llu samples where its %llu audio packets give at most %llu",
                           static_cast<unsigned long long>(claims.frames),
                           static_cast<unsigned long long>(packets), static_cast<unsigned long long>(most));
    return {};
}
} // namespace

namespace oggclaims
{
std::string LengthProblem(double seconds, ESoundUse use)
{
    const uint32_t most = use == ESoundUse::Effect ? kMaxEffectSeconds : kMaxMusicSeconds;
    if (seconds <= double(most))
        return {};
    return "it lasts " + Duration(seconds) + " (" + Duration(most) +
           (use == ESoundUse::Effect ? " at most for an effect)" : " at most for music)");
}

std::string Judge(const ReadAt& read, uint64_t fileSize, ESoundUse use, SOggClaims* claims,
                  std::vector<SOggSeekPoint>* seekPoints)
{
    *claims = SOggClaims{};
    if (fileSize == 0)
        return "its file is empty";
    uint32_t serial = 0;
    if (std::string why = ReadHeaders(read, fileSize, claims, &serial); !why.empty())
        return why;
    if (claims->channels < 1 || claims->channels > 2)
        return FormatShort("it has %u channels (1 or 2 are played)", unsigned(claims->channels));
    if (claims->rate < kMinRate || claims->rate > kMaxRate)
        return FormatShort("its rate of %u Hz is not one played (%u to %u Hz)", unsigned(claims->rate),
                           unsigned(kMinRate), unsigned(kMaxRate));
    if (std::string why = ReadLength(read, fileSize, serial, claims); !why.empty())
        return why;
    if (claims->frames == 0)
        return "it holds no samples";
    const double seconds = double(claims->frames) / double(claims->rate);
    if (std::string why = LengthProblem(seconds, use); !why.empty())
        return why;
    if (fileSize > MostFileBytes(*claims))
        return FormatShort("its file of %llu bytes is larger than its %s of sound can need",
                           static_cast<unsigned long long>(fileSize), Duration(seconds).c_str());
    return WeighPages(read, fileSize, serial, use, *claims, seekPoints);
}

std::string Judge(const uint8_t* bytes, size_t size, ESoundUse use, SOggClaims* claims,
                  std::vector<SOggSeekPoint>* seekPoints)
{
    const ReadAt read = [bytes, size](uint64_t offset, void* out, size_t count) -> size_t
    {
        if (!bytes || offset >= size)
            return 0;
        const size_t n = std::min<uint64_t>(count, size - offset);
        std::memcpy(out, bytes + offset, n);
        return n;
    };
    return Judge(read, bytes ? size : 0, use, claims, seekPoints);
}

std::string Judge(IFile* file, ESoundUse use, SOggClaims* claims, std::vector<SOggSeekPoint>* seekPoints)
{
    *claims = SOggClaims{};
    if (!file || !file->IsOpen())
        return "its file cannot be opened";
    const int64_t size = file->GetSize();
    if (size < 0)
        return "its size cannot be told";
    const ReadAt read = [file](uint64_t offset, void* out, size_t count) -> size_t
    {
        if (file->Tell() != int64_t(offset) && file->Seek(int64_t(offset), SEEK_FROM_START) != 0)
            return 0;
        return file->Read(out, count);
    };
    return Judge(read, uint64_t(size), use, claims, seekPoints);
}
} // namespace oggclaims
