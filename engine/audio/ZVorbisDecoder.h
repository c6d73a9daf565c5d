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
// follow "is not played: ", and in `*kind` (when given) whether the decoder's machinery failed, a
// reason of the moment that a later decode may not meet.
std::string Decode(const uint8_t* bytes, size_t size, const SOggClaims& claims, uint64_t first,
                   uint64_t count, const SSandboxLimits& limits, std::vector<uint8_t>* pcm, bool* ended,
                   ESandboxFailure* kind = nullptr);

// The same for music, from `pages`: its header pages followed by its pages from one that starts
// a few packets before frame `first` on, up to one whose position reaches `first + count` (or
// the file's end: `toTheEnd`). Only this stretch of the file is handed to the decoder, never the
// whole file: a track costs what a few seconds of it take. The samples are placed by the pages'
// granule positions: positions that do not follow the samples between them refuse the file; a
// page that fails its check costs its own samples, heard as silence, and sets `*lost` (when given).
// The page whose position is the one `claims` found last ends the stream, flagged as its end or
// not; one not flagged trims nothing (a decode from the start hears all its last packet gives), so
// a stretch asked to reach past that position gets those samples too.
std::string DecodePages(const uint8_t* pages, size_t size, bool toTheEnd, const SOggClaims& claims,
                        uint64_t first, uint64_t count, const SSandboxLimits& limits,
                        std::vector<uint8_t>* pcm, bool* ended, ESandboxFailure* kind = nullptr,
                        bool* lost = nullptr);

// The sound decoders' stand-stills so far (sandbox::StandStillsSoFar), less the one a decode asked
// before is still waiting on: the server's silence is counted once, by the wait of the decode it
// fell under, and a decode asked during that silence waits behind it all the same. A play kept
// now for its sound's decode tells from this count whether the decoders stood still under it.
uint64_t StandStillsBehindNow();

// Names a sound that is not played and why, once for each sound and reason, on the error output.
void ReportUnplayed(const std::string& name, const std::string& why);
// Names a sound that plays on past a fault of its file (`what`: pages lost, samples missing), once
// for each sound and fault, on the error output.
void ReportPlayedOn(const std::string& name, const std::string& what);

// Whether decodes run in the decoder sandbox (the default) or in this process: glibc's heap checks
// and valgrind watch the library only where it runs in the process they watch.
void SetSoundDecodesContained(bool contained);
} // namespace vorbisdecoder
