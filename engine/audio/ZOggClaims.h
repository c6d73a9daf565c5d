#pragma once
// What an Ogg Vorbis file claims, read by our own small page reader before any decoder sees it:
// its three header packets (their sizes, the channels and rate the first one names), and its
// length from the granule position of its last page, read from the end of the file. The judges
// weigh those claims against the sound's use (an effect, a music track) and the file's size, so
// a file that would cost the decoder gigabytes or minutes is refused without reading it whole.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IFile;

struct SOggClaims
{
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint64_t frames = 0;       // samples a channel, from the last page
    uint64_t headerBytes = 0;  // the file's bytes up to the end of the page closing the headers
    uint32_t packetFrames = 0; // the most samples a channel one audio packet can give (half the long block)
};

// Where the stream's samples may be looked for: the page at `offset` is the first after a page of
// the stream whose granule position is `granule`. Kept a few tens of kilobytes apart, so that a
// segment of music is read from the file without reading all the pages before it.
struct SOggSeekPoint
{
    uint64_t offset = 0;
    uint64_t granule = 0;
};

// The use a sound is judged for.
enum class ESoundUse : uint8_t
{
    Effect,
    Music
};

namespace oggclaims
{
// A header packet larger than this is no real file's: real ones take a few kilobytes.
constexpr uint64_t kMaxHeaderPacketBytes = 1u << 20;
constexpr uint32_t kMaxEffectSeconds = 60;
constexpr uint32_t kMaxMusicSeconds = 30 * 60;
// The rates a Vorbis encoder is asked for and the device plays without a resampler's cost; a
// header naming another rate lies about the length its samples cover.
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 48000;
// What the pages past the headers may hold beyond one byte a sample: page headers and the short
// tail of a tiny sound. libvorbis at its highest quality writes 0.72 bytes a sample for white
// noise at 48 kHz (69.5 KB a second of stereo), and less at lower rates.
constexpr uint64_t kSlackBytes = 64u << 10;
// The pages of logical streams other than the sound's own, in all: the game ships none, and a
// stream beside the sound is no part of what it plays.
constexpr uint64_t kOtherStreamBytes = 64u << 10;
// The bytes of the pages a music segment is read from, at most: a few seconds of a real file
// take a few hundred kilobytes.
constexpr uint64_t kMaxSegmentBytes = 8u << 20;
// Seek points are kept at least this far apart.
constexpr uint64_t kSeekPointSpacing = 32u << 10;

// Reads `count` bytes at `offset` of the file into `out`; the bytes read.
using ReadAt = std::function<size_t(uint64_t offset, void* out, size_t count)>;

// Why the Ogg Vorbis file of `fileSize` bytes read through `read` is not decoded for `use`; empty
// when its claims pass, with them in `*claims`. Reads the header pages (each packet bounded), the
// last 128 KiB, then the head of every page between: bytes that are no page, and a length its
// packets cannot give, are refused.
// Every page of the stream must carry a granule position that does not go back and that its
// packets can reach, and for music every page on which a packet ends must carry one;
// `seekPoints` (when given) receives where its samples may be looked for.
// The walk gives up on a thread whose reads are stopped (ZReadStop): what it answers then says
// nothing of the file.
std::string Judge(const ReadAt& read, uint64_t fileSize, ESoundUse use, SOggClaims* claims,
                  std::vector<SOggSeekPoint>* seekPoints = nullptr);
// The same over bytes in memory, and over an open file (its position is left anywhere).
std::string Judge(const uint8_t* bytes, size_t size, ESoundUse use, SOggClaims* claims,
                  std::vector<SOggSeekPoint>* seekPoints = nullptr);
std::string Judge(IFile* file, ESoundUse use, SOggClaims* claims,
                  std::vector<SOggSeekPoint>* seekPoints = nullptr);

// Why a sound of `seconds` is not played for `use` (an effect of 8 minutes, music of an hour),
// whatever its format; empty when it is not too long.
std::string LengthProblem(double seconds, ESoundUse use);

// Bytes of 16-bit samples for `claims`.
inline uint64_t PcmBytes(const SOggClaims& claims)
{
    return claims.frames * claims.channels * 2;
}

// The most bytes a file with these claims may take: its headers, one byte a sample and the slack.
inline uint64_t MostFileBytes(const SOggClaims& claims)
{
    return claims.headerBytes + kSlackBytes + claims.frames * claims.channels;
}

// The most bytes one audio packet may take: a sample of its long block's half at one and a half
// bytes, and a little more. The largest packet libvorbis writes at its highest quality for white
// noise takes 0.82 bytes a sample (1,670 bytes for 48 kHz stereo).
inline uint64_t MostPacketBytes(const SOggClaims& claims)
{
    return uint64_t(claims.packetFrames) * claims.channels * 3 / 2 + 256;
}
} // namespace oggclaims
