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

class IFile;

struct SOggClaims
{
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint64_t frames = 0;       // samples a channel, from the last page
    uint64_t headerBytes = 0;  // the file's bytes up to the end of the page closing the headers
    uint32_t packetFrames = 0; // the most samples a channel one audio packet can give (half the long block)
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
// What the pages past the headers may hold beyond two bytes a sample (a real file holds far
// less than one): page headers and the short tail of a tiny sound.
constexpr uint64_t kSlackBytes = 64u << 10;

// Reads `count` bytes at `offset` of the file into `out`; the bytes read.
using ReadAt = std::function<size_t(uint64_t offset, void* out, size_t count)>;

// Why the Ogg Vorbis file of `fileSize` bytes read through `read` is not decoded for `use`; empty
// when its claims pass, with them in `*claims`. Reads the header pages (each packet bounded), the
// last 128 KiB, then the head of every page between: bytes that are no page, and a length its
// packets cannot give, are refused.
std::string Judge(const ReadAt& read, uint64_t fileSize, ESoundUse use, SOggClaims* claims);
// The same over bytes in memory, and over an open file (its position is left anywhere).
std::string Judge(const uint8_t* bytes, size_t size, ESoundUse use, SOggClaims* claims);
std::string Judge(IFile* file, ESoundUse use, SOggClaims* claims);

// Bytes of 16-bit samples for `claims`.
inline uint64_t PcmBytes(const SOggClaims& claims)
{
    return claims.frames * claims.channels * 2;
}
} // namespace oggclaims
