// Feeds arbitrary bytes to the picture header reader, as the first bytes of a picture file a game
// file names; the size it reports must come from the bytes it was given.
#include <cstddef>
#include <cstdint>

#include "engine/render/resources/ZImageHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SImageHeader header;
    const EImageHeader result = ReadImageHeader(data, size, &header);
    if (result == EImageHeader::kRead && (header.width <= 0 || header.height <= 0))
        __builtin_trap();
    return 0;
}
