// WAV effects in the shapes common encoders write, each file built chunk by chunk and played
// through the loader, its voice and the mixer, sample for sample: an 18-byte format chunk, the
// extensible format holding 16-bit PCM, LIST and other chunks (odd-sized ones padded) before the
// samples. Their near relations that the device cannot play are refused, each with its own line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AudioFixture.h"

using namespace audiotest;

namespace
{
class WavVoices : public ManualAudioTest
{
};

void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    PutU16(out, v & 0xFFFFu);
    PutU16(out, v >> 16);
}

void PutText(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
}

struct SChunk
{
    std::string id;
    std::vector<uint8_t> body;
    // The size written, when it is to lie; else the body's.
    int64_t claimed = -1;
};

// The file: RIFF, its size, WAVE, then every chunk with its size, an odd one padded to even.
std::vector<uint8_t> Riff(const std::vector<SChunk>& chunks)
{
    std::vector<uint8_t> out;
    PutText(out, "RIFF");
    PutU32(out, 0);
    PutText(out, "WAVE");
    for (const SChunk& chunk : chunks)
    {
        PutText(out, chunk.id);
        PutU32(out, chunk.claimed >= 0 ? uint32_t(chunk.claimed) : uint32_t(chunk.body.size()));
        out.insert(out.end(), chunk.body.begin(), chunk.body.end());
        if (chunk.body.size() % 2)
            out.push_back(0);
    }
    const uint32_t riffSize = uint32_t(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[size_t(4 + i)] = uint8_t(riffSize >> (8 * i));
    return out;
}

// The 16 bytes every format chunk opens with.
std::vector<uint8_t> PlainFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    std::vector<uint8_t> out;
    PutU16(out, tag);
    PutU16(out, channels);
    PutU32(out, rate);
    PutU32(out, rate * channels * bits / 8);
    PutU16(out, uint16_t(channels * bits / 8));
    PutU16(out, bits);
    return out;
}

SChunk Format16(uint16_t channels, uint32_t rate, uint16_t bits = 16, uint16_t tag = 1)
{
    return {"fmt ", PlainFormat(tag, channels, rate, bits)};
}

// The plain format followed by an extension of no bytes.
SChunk Format18(uint16_t channels, uint32_t rate)
{
    SChunk chunk{"fmt ", PlainFormat(1, channels, rate, 16)};
    PutU16(chunk.body, 0);
    return chunk;
}

// The extensible format (40 bytes): its sub format is the registered format `subTag`, or a GUID of
// no registered format when `registered` is false.
SChunk Extensible(uint16_t channels, uint32_t rate, uint16_t validBits, uint16_t subTag = 1,
                  bool registered = true)
{
    SChunk chunk{"fmt ", PlainFormat(0xFFFE, channels, rate, 16)};
    PutU16(chunk.body, 22);
    PutU16(chunk.body, validBits);
    PutU32(chunk.body, channels == 1 ? 0x4u : 0x3u);
    PutU16(chunk.body, subTag);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    chunk.body.insert(chunk.body.end(), tail, tail + 14);
    if (!registered)
        chunk.body.back() ^= 0xFF;
    return chunk;
}

// A LIST chunk of an encoder's tags: an odd size, padded.
SChunk List()
{
    SChunk chunk{"LIST", {}};
    PutText(chunk.body, "INFOISFT");
    PutU32(chunk.body, 5);
    PutText(chunk.body, "Lavf");
    chunk.body.push_back(0);
    return chunk;
}

SChunk Fact(uint32_t frames)
{
    SChunk chunk{"fact", {}};
    PutU32(chunk.body, frames);
    return chunk;
}

SChunk Data(const std::vector<int16_t>& samples)
{
    return {"data", SamplesToBytes(samples)};
}

// `before` chunks ahead of the samples, the format chunk the first of them, the rest empty.
std::vector<SChunk> Crowded(size_t before, const std::vector<int16_t>& samples)
{
    std::vector<SChunk> chunks(before - 1, SChunk{"pad ", {}});
    chunks.insert(chunks.begin(), Format16(2, 44100));
    chunks.push_back(Data(samples));
    return chunks;
}

// What the mixer gives for a sound at full volume in the middle: the samples themselves, a mono
// sound's on both sides, then silence.
std::vector<int16_t> Heard(const std::vector<int16_t>& samples, uint16_t channels, size_t silence)
{
    std::vector<int16_t> out;
    for (int16_t v : samples)
        for (int side = 0; side < 3 - channels; ++side)
            out.push_back(v);
    out.resize(out.size() + silence * 2, 0);
    return out;
}
} // namespace

TEST_F(WavVoices, TheCommonShapesPlaySampleForSample)
{
    const std::vector<int16_t> stereo = Sine(2205, 2, 44100);
    const std::vector<int16_t> mono = Sine(1500, 1, 44100, 9000.0, 523.0);
    // Odd bytes of samples: the last sample's half is no sample, and the padding byte follows.
    std::vector<uint8_t> oddData = SamplesToBytes(mono);
    oddData.push_back(0x55);
    struct Case
    {
        const char* name;
        std::vector<SChunk> chunks;
        const std::vector<int16_t>* samples;
        uint16_t channels;
    } const cases[] = {
        {"canonical.wav", {Format16(2, 44100), Data(stereo)}, &stereo, 2},
        {"format18.wav", {Format18(2, 44100), Data(stereo)}, &stereo, 2},
        {"format18_mono.wav", {Format18(1, 44100), Data(mono)}, &mono, 1},
        {"extensible.wav", {Extensible(2, 44100, 16), Data(stereo)}, &stereo, 2},
        {"extensible_mono.wav", {Extensible(1, 44100, 16), Fact(1500), Data(mono)}, &mono, 1},
        {"list_before_data.wav", {Format16(2, 44100), List(), Data(stereo)}, &stereo, 2},
        {"list_first.wav", {List(), Format18(2, 44100), Data(stereo)}, &stereo, 2},
        {"encoder.wav",
         {{"JUNK", std::vector<uint8_t>(27, 0)},
          Extensible(2, 44100, 16),
          Fact(2205),
          List(),
          {"id3 ", std::vector<uint8_t>(3, 7)},
          Data(stereo)},
         &stereo,
         2},
        {"odd_data.wav", {Format16(1, 44100), {"data", oddData}, List()}, &mono, 1},
        // As many chunks before the samples as are allowed: the samples' own is not one of them.
        {"sixty_four_chunks.wav", Crowded(64, stereo), &stereo, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        ZSoundResource* resource = ZSoundResource::Get(Put(c.name, Riff(c.chunks)).c_str());
        const int loaded = resource->Load(true);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, 0) << log;
        if (loaded != 0)
            continue;
        audio->DrainRequests(1e9);
        EXPECT_EQ(resource->GetChannels(), c.channels);
        EXPECT_EQ(resource->GetSampleRate(), 44100u);
        ZSound* sound = new ZSound(resource);
        sound->Play();
        const std::vector<int16_t> expected = Heard(*c.samples, c.channels, 100);
        EXPECT_EQ(Render(uint32_t(expected.size() / 2)), expected);
    }
}

TEST_F(WavVoices, WhatTheDeviceCannotPlayIsRefusedWithItsLine)
{
    const std::vector<int16_t> stereo = Sine(441, 2, 44100);
    const std::vector<uint8_t> pcm = SamplesToBytes(stereo);
    SChunk shortFormat{"fmt ", PlainFormat(1, 2, 44100, 16)};
    shortFormat.body.resize(14);
    // 8-bit samples behind an 18-byte format chunk.
    SChunk eightBit = Format16(2, 44100, 8);
    PutU16(eightBit.body, 0);
    SChunk shortExtension = Extensible(2, 44100, 16);
    shortExtension.body.resize(18);
    SChunk noExtension = Extensible(2, 44100, 16);
    noExtension.body[16] = 0;
    struct Case
    {
        const char* name;
        std::vector<SChunk> chunks;
        const char* line; // what the line says why
    } const cases[] = {
        {"eight_bit_18.wav", {eightBit, {"data", std::vector<uint8_t>(400, 128)}}, "format 1, 8 bits"},
        {"eight_bit_extensible.wav",
         {Extensible(2, 44100, 8), {"data", std::vector<uint8_t>(400, 128)}},
         "valid bits of their 16"},
        {"float_extensible.wav", {Extensible(2, 44100, 16, 3), Data(stereo)}, "format 3, 16 bits"},
        {"twelve_valid_bits.wav", {Extensible(2, 44100, 12), Data(stereo)}, "12 valid bits"},
        {"unregistered.wav", {Extensible(2, 44100, 16, 1, false), Data(stereo)}, "no registered format"},
        {"short_extension.wav", {shortExtension, Data(stereo)}, "holds 18 bytes, fewer than the 40"},
        {"no_extension.wav", {noExtension, Data(stereo)}, "0 bytes of extension, fewer than its 22"},
        {"short_format.wav", {shortFormat, Data(stereo)}, "fewer than the 16"},
        {"six_channels_18.wav", {Format18(6, 44100), Data(stereo)}, "6 channels"},
        {"data_first.wav", {Data(stereo), Format16(2, 44100)}, "come before its format chunk"},
        {"no_format.wav", {List(), Data(stereo)}, "come before its format chunk"},
        {"no_data.wav", {Format16(2, 44100), List()}, "ends before its samples"},
        {"two_formats.wav", {Format16(2, 44100), List(), Format18(2, 44100), Data(stereo)}, "second format"},
        {"list_past_end.wav",
         {Format16(2, 44100), {"LIST", std::vector<uint8_t>(8, 0), 1 << 20}, Data(stereo)},
         "\"LIST\" chunk claims 1048576 bytes"},
        {"data_past_end.wav",
         {Format16(2, 44100), {"data", pcm, int64_t(pcm.size()) + 2}},
         "bytes of samples where its file holds"},
        {"empty_data.wav", {Format16(2, 44100), {"data", {}}}, "claims 0 bytes of samples"},
        {"sixty_five_chunks.wav", Crowded(65, stereo), "more than 64 chunks before its samples"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = Put(c.name, Riff(c.chunks));
        ZSoundResource resource(path.c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(resource.Load(true), 1);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Sound \"" + path + "\" is not played: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
        EXPECT_EQ(resource.GetData(), nullptr);
    }
    // Thousands of empty chunks before the samples: refused without reading them all.
    std::vector<SChunk> crowd(5000, SChunk{"pad ", {}});
    crowd.insert(crowd.begin(), Format16(2, 44100));
    crowd.push_back(Data(stereo));
    const std::string path = Put("crowd.wav", Riff(crowd));
    ZSoundResource resource(path.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(resource.Load(true), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("chunks before its samples"), std::string::npos);
    EXPECT_EQ(audio->GetVoicesInUse(), 0u);
}
