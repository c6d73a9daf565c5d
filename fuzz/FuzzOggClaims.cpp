// Feeds arbitrary bytes to the Ogg page reader that judges a sound before any decode, as an effect
// and as music: what it accepts must describe a sound that its file could hold.
#include <cstddef>
#include <cstdint>

#include "engine/audio/ZOggClaims.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (ESoundUse use : {ESoundUse::Effect, ESoundUse::Music})
    {
        SOggClaims claims;
        if (!oggclaims::Judge(data, size, use, &claims).empty())
            continue;
        if (claims.channels < 1 || claims.channels > 2 || claims.frames == 0 || claims.headerBytes > size ||
            size > oggclaims::MostFileBytes(claims))
            __builtin_trap();
    }
    return 0;
}
