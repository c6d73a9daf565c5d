#pragma once
// The head of a WAV file read chunk by chunk: its `fmt ` chunk, whatever its length (16 bytes,
// 18 with an empty extension, 40 for the extensible format), and where its `data` chunk's samples
// lie, past any LIST, fact or other chunk before them. Only what the device plays passes: 16-bit
// PCM of one or two channels at a rate it takes. Every size is weighed against the file's own.
#include <cstdint>
#include <string>

class IFile;

struct SWavFormat
{
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t dataSize = 0; // bytes of samples, all in the file
};

namespace wavformat
{
// Chunks walked before the samples, at most: encoders write a few (LIST, fact, cue, JUNK); a file
// of thousands of tiny ones would only cost reads.
constexpr uint32_t kMaxChunksBeforeData = 64;

// Why the WAV file open in `file` is not played; empty when it is, with its format in `*format`
// and the file placed at its first sample. Bytes that are no WAV file, a format the device does
// not play, a chunk that runs past the file's end and samples the file does not hold are refused,
// each with its own line; the file's own size bounds every read. A data chunk larger than
// `maxDataBytes` is refused by its size.
std::string Read(IFile* file, uint64_t maxDataBytes, SWavFormat* format);
} // namespace wavformat
