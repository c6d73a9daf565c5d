#pragma once
// Sound files made by the tests themselves: WAV files written field by field and Ogg Vorbis files
// encoded with libvorbisenc, plus the reference decode of an Ogg file through vorbisfile alone.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/audio/ISoundDevice.h"
#include "tests/support/TestFiles.h"

namespace audiotest
{
// Interleaved 16-bit samples of a sine per channel (left 440 Hz, right 660 Hz) at `amplitude`.
std::vector<int16_t> Sine(uint32_t frames, uint16_t channels, uint32_t rate, double amplitude = 12000.0,
                          double leftHz = 440.0, double rightHz = 660.0);

// A canonical 44-byte-header WAV file of the given sample format and data.
std::vector<uint8_t> MakeWav(const std::vector<uint8_t>& data, uint16_t channels, uint32_t rate,
                             uint16_t bits = 16, uint16_t formatTag = 1);
std::vector<uint8_t> SamplesToBytes(const std::vector<int16_t>& samples);

// Encodes the samples as Ogg Vorbis (quality 0.4). With `lastPageFrom`, the pages are flushed
// before the first packet whose samples end past that frame, and every packet from there on goes
// on the last page: a last page that starts where the test wants it.
std::vector<uint8_t> EncodeOgg(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate,
                               uint64_t lastPageFrom = 0);
// The same sound with a comment packet of about `commentBytes` bytes, paged anew.
std::vector<uint8_t> WithComment(const std::vector<uint8_t>& ogg, size_t commentBytes);

// Where each Ogg page of the file starts.
std::vector<size_t> OggPages(const std::vector<uint8_t>& bytes);
// Sets the checksum of the Ogg page at `at` from its bytes, as after an edit.
void RewritePageCrc(std::vector<uint8_t>& bytes, size_t at);
// The file with the granule position of its page `page` (counted from 0) set to `granule`, its
// checksum made right again: a lie the page's check cannot see.
std::vector<uint8_t> WithGranule(const std::vector<uint8_t>& ogg, size_t page, uint64_t granule);
// The granule position of the page at `at`.
uint64_t GranuleAt(const std::vector<uint8_t>& ogg, size_t at);
// The file with -1 (no position) on every page of sound but the last, each page's checksum made
// right again: its packets end on pages that do not tell where.
std::vector<uint8_t> WithoutPositions(const std::vector<uint8_t>& ogg);

// `frames` frames of white noise at 48 kHz stereo coded at the encoder's highest quality (as large
// as a real file gets), each audio packet (or only packet `onlyPacket`) grown by `grow` zero bytes
// at its end, which the decoder never reads, with `otherBytes` bytes of a second logical stream's
// pages laid beside its own after its headers. Two seconds are coded; a longer sound repeats one of
// their packets. The same noise every time.
std::vector<uint8_t> GrownNoise(uint32_t frames, size_t grow, size_t otherBytes = 0,
                                size_t onlyPacket = size_t(-1));

// What vorbisfile alone decodes from the file: 16-bit little-endian signed PCM.
std::vector<int16_t> DecodeOggReference(const std::string& path);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);

// A fresh folder under the system's temporary folder, removed by the destructor.
class TempFolder : public qvtest::TempDir
{
public:
    TempFolder();
    std::string File(const char* name) const { return Path() + "/" + name; }
};

// Renders `frames` frames of the device's output (manual pump).
std::vector<int16_t> Render(ISoundDevice* device, uint32_t frames);
} // namespace audiotest
