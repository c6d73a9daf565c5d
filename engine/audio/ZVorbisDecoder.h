#pragma once
// Every Ogg Vorbis decode of the game: libvorbis runs in the decoder sandbox, where its crash,
// its memory and its time cost one sound, never the game. An effect is decoded whole, music a
// few seconds at a time; the samples come back through shared memory. Also the one line that
// names a sound the game does not play, and the switch that makes the next decode misbehave.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/ZOggClaims.h"
#include "engine/platform/ZSandbox.h"

// What the next decode is made to do instead of decoding, to show the game survives its decoder.
enum class ESoundDecoderFault : uint8_t
{
    None,
    Crash, // SIGSEGV
    Hog,   // allocates without end
    Spin   // loops without end
};

namespace vorbisdecoder
{
// The limits of one decode in the optimised build on the bare machine: a minute of effect decodes
// in about 0.2 s of processor time and a music segment in a few milliseconds.
constexpr uint64_t kEffectMemory = 128ull << 20;
constexpr uint32_t kEffectMilliseconds = 8000;
constexpr uint32_t kEffectProcessorMilliseconds = 1000;
constexpr uint64_t kMusicMemory = 64ull << 20;
constexpr uint32_t kMusicMilliseconds = 4000;
constexpr uint32_t kMusicProcessorMilliseconds = 500;

// Decodes frames [first, first + count) of the Ogg Vorbis file in `bytes`, whose `claims` were
// judged, into `pcm` (16-bit little-endian, interleaved; at most `count` frames). Empty when it
// decoded; `*ended` tells the file ended before `count` frames. Otherwise why not, in words that
// follow "is not played: ", and in `*kind` whether the file was judged (a verdict) or the
// machinery around the decoder failed (worth another try).
std::string Decode(const uint8_t* bytes, size_t size, const SOggClaims& claims, uint64_t first,
                   uint64_t count, const SSandboxLimits& limits, std::vector<uint8_t>* pcm, bool* ended,
                   ESandboxFailure* kind = nullptr);

// Names a sound that is not played and why, once for each sound and reason, on the error output.
void ReportUnplayed(const std::string& name, const std::string& why);

// The next decode, effect or music, misbehaves instead (tests).
void FailNextDecode(ESoundDecoderFault fault);

// Whether decodes run in the decoder sandbox (the default) or in this process: glibc's heap checks
// and valgrind watch the library only where it runs in the process they watch.
void SetSoundDecodesContained(bool contained);
} // namespace vorbisdecoder
