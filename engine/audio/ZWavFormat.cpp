// Walking a WAV file's chunks to its format and its samples, field by field, every size held to
// what the file holds.
#include "engine/audio/ZWavFormat.h"

#include <cstring>

#include "engine/core/ZUtil.h"
#include "engine/fs/ZFile.h"
#include "engine/platform/audio/ISoundDevice.h"

namespace
{
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The extensible format's sub format names the format by its first two bytes; the rest is the
// same for every format registered with a two-byte tag.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The fields of the plain format, of the length of its extension, and of the extensible format.
constexpr uint32_t kPlainFormatBytes = 16;
constexpr uint32_t kExtensionLengthBytes = 2;
constexpr uint32_t kExtensibleBytes = 22;

uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ReadAll(IFile* file, uint8_t* out, size_t count)
{
    return file->Read(out, count) == count;
}

// A chunk's name for a line: its four bytes, anything unprintable as '?'.
std::string ChunkName(const uint8_t* id)
{
    std::string name(4, '?');
    for (int i = 0; i < 4; ++i)
        if (id[i] >= 0x20 && id[i] < 0x7F)
            name[size_t(i)] = char(id[i]);
    return name;
}

// The format chunk's `size` bytes, the file at their start: the sample format it names, with the
// extensible format's sub format taken for its tag. Empty when the device plays it.
std::string ReadFormat(IFile* file, uint32_t size, SWavFormat* format)
{
    if (size < kPlainFormatBytes)
        return FormatShort("its format chunk holds %u bytes, fewer than the %u of its fields", unsigned(size),
                           unsigned(kPlainFormatBytes));
    uint8_t fields[kPlainFormatBytes + kExtensionLengthBytes + kExtensibleBytes] = {};
    const uint32_t wanted = size < uint32_t(sizeof(fields)) ? size : uint32_t(sizeof(fields));
    if (!ReadAll(file, fields, wanted))
        return "its format chunk cannot be read";
    uint16_t tag = U16(fields);
    const uint16_t channels = U16(fields + 2);
    const uint32_t rate = U32(fields + 4);
    const uint16_t bits = U16(fields + 14);
    if (tag == kFormatExtensible)
    {
        const uint16_t extension = size >= kPlainFormatBytes + kExtensionLengthBytes ? U16(fields + 16) : 0;
        const uint32_t whole = kPlainFormatBytes + kExtensionLengthBytes + kExtensibleBytes;
        if (size < whole)
            return FormatShort("its extensible format chunk holds %u bytes, fewer than the %u of its fields",
                               unsigned(size), unsigned(whole));
        if (extension < kExtensibleBytes)
            return FormatShort("its extensible format names %u bytes of extension, fewer than its %u",
                               unsigned(extension), unsigned(kExtensibleBytes));
        const uint16_t validBits = U16(fields + 18);
        const uint8_t* subFormat = fields + 24;
        if (std::memcmp(subFormat + 2, kSubFormatTail, sizeof(kSubFormatTail)) != 0)
            return "its extensible format names a sub format that is no registered format";
        tag = U16(subFormat);
        // Fewer valid bits in a 16-bit container are samples of another scale.
        if (tag == kFormatPcm && bits == 16 && validBits != 16)
            return FormatShort("its samples hold %u valid bits of their 16, not 16-bit PCM",
                               unsigned(validBits));
    }
    // Only what the device plays: other sample formats would play as noise.
    if (tag != kFormatPcm || bits != 16 || channels < 1 || channels > 2 || rate < kSoundFrequencyMin ||
        rate > kSoundFrequencyMax)
        return FormatShort(
            "its samples (format %u, %u bits, %u channels, %u Hz) are not 16-bit PCM of 1 or 2 "
            "channels",
            unsigned(tag), unsigned(bits), unsigned(channels), unsigned(rate));
    format->channels = channels;
    format->rate = rate;
    return {};
}
} // namespace

std::string wavformat::Read(IFile* file, uint64_t maxDataBytes, SWavFormat* format)
{
    *format = SWavFormat{};
    const int64_t fileSize = file->GetSize();
    uint8_t head[12];
    if (fileSize < int64_t(sizeof(head)) || file->Seek(0, SEEK_FROM_START) != 0 ||
        !ReadAll(file, head, sizeof(head)) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return "it is not a WAV file";
    // The RIFF size is not trusted: streaming encoders leave it wrong. The file's size bounds the
    // walk.
    int64_t at = int64_t(sizeof(head));
    bool formatSeen = false;
    for (uint32_t chunks = 0;; ++chunks)
    {
        uint8_t chunk[8];
        if (fileSize - at < int64_t(sizeof(chunk)))
            return formatSeen ? "it ends before its samples" : "it ends before its format chunk";
        if (file->Seek(at, SEEK_FROM_START) != 0 || !ReadAll(file, chunk, sizeof(chunk)))
            return "its chunks cannot be read";
        const uint32_t size = U32(chunk + 4);
        const int64_t body = at + int64_t(sizeof(chunk));
        const int64_t held = fileSize - body;
        if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (!formatSeen)
                return "its samples come before its format chunk";
            // The size field is not trusted: the samples must be in the file.
            if (size == 0 || held < int64_t(size) || size > maxDataBytes)
                return FormatShort("it claims %u bytes of samples where its file holds %lld", unsigned(size),
                                   static_cast<long long>(held));
            format->dataSize = size;
            return {};
        }
        // The samples' own chunk is not one before them: only a chunk past the allowed ones is
        // refused, so exactly that many still play.
        if (chunks >= kMaxChunksBeforeData)
            return FormatShort("it has more than %u chunks before its samples",
                               unsigned(kMaxChunksBeforeData));
        if (held < int64_t(size))
            return FormatShort("its \"%s\" chunk claims %u bytes where its file holds %lld",
                               ChunkName(chunk).c_str(), unsigned(size), static_cast<long long>(held));
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            if (formatSeen)
                return "it has a second format chunk";
            if (std::string why = ReadFormat(file, size, format); !why.empty())
                return why;
            formatSeen = true;
        }
        // A chunk of an odd size is followed by a byte of padding.
        at = body + int64_t(size) + int64_t(size & 1u);
    }
}
