// Feeds arbitrary bytes to the picture header reader, as the first bytes of a picture file a game
// file names, and to the walk of each format's blocks, as a whole picture file: the size reported
// must come from the bytes given, and the walk must stay inside them.
#include <cstddef>
#include <cstdint>

#include "engine/render/resources/ZImageHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SImageHeader header;
    const EImageHeader result = ReadImageHeader(data, size, &header);
    if (result == EImageHeader::kRead && (header.width <= 0 || header.height <= 0))
        __builtin_trap();
    // Each walk on its own, whatever the header says, so the fuzzer reaches all of them.
    (void)CheckPictureLayout(data, size);
    (void)CheckPngChunks(data, size);
    (void)CheckBmpLayout(data, size);
    (void)CheckGifBlocks(data, size);
    (void)CheckJpegSegments(data, size);
    (void)JudgeJpeg2000CodingStyle(data, size);
    return 0;
}
