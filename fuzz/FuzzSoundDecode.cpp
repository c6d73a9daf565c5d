// Feeds arbitrary bytes to the whole Ogg Vorbis path a sound takes: judged as an effect and as
// music, and what passes decoded as the game asks for it (an effect whole; music through its
// stream, a segment at its start and one from its middle, reached by a seek, each from the pages
// of its own seconds). The decode runs in this process, so the heap
// checks and valgrind that run it over its inputs watch libvorbis itself. What comes back never
// holds more samples than were asked for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/audio/ZOggClaims.h"
#include "engine/audio/ZOggVorbisStream.h"
#include "engine/audio/ZVorbisDecoder.h"

namespace
{
void DecodeChecked(const uint8_t* data, size_t size, const SOggClaims& claims, uint64_t first, uint64_t count)
{
    std::vector<uint8_t> pcm;
    bool ended = false;
    const SSandboxLimits limits{vorbisdecoder::kEffectMemory, vorbisdecoder::kEffectMilliseconds,
                                vorbisdecoder::kEffectProcessorMilliseconds};
    if (vorbisdecoder::Decode(data, size, claims, first, count, limits, &pcm, &ended).empty() &&
        pcm.size() > count * claims.channels * 2)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool inProcess = []
    {
        vorbisdecoder::SetSoundDecodesContained(false);
        return true;
    }();
    (void)inProcess;
    SOggClaims claims;
    if (oggclaims::Judge(data, size, ESoundUse::Effect, &claims).empty())
        DecodeChecked(data, size, claims, 0, claims.frames);
    if (oggclaims::Judge(data, size, ESoundUse::Music, &claims).empty())
    {
        ZOggVorbisStream stream(data, size);
        const uint64_t frameBytes = uint64_t(claims.channels) * 2;
        std::vector<uint8_t> pcm(
            size_t(std::min<uint64_t>(claims.frames, uint64_t(claims.rate) * 3) * frameBytes));
        if (stream.Read(pcm.data(), pcm.size()) > pcm.size())
            __builtin_trap();
        if (stream.Seek(int64_t(claims.frames / 2 * frameBytes)) == 0 &&
            stream.Read(pcm.data(), pcm.size()) > pcm.size())
            __builtin_trap();
    }
    return 0;
}
