// The sound device's mixer, driven by the manual pump so that every sample can be checked,
// plus the SDL output under the dummy driver.
// Sections:
//   Volume and pan
//   Buffers and formats
//   Playing, looping and resampling
//   The limiter
//   Locks, writes and release
//   The SDL output
#include "engine/platform/audio/ISoundDevice.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

std::ostream& operator<<(std::ostream& os, ZSoundResult r)
{
    return os << SoundResultText(r);
}

namespace
{
constexpr uint32_t kControls = kSoundBufferCtrlVolume | kSoundBufferCtrlPan | kSoundBufferCtrlFrequency;
constexpr uint32_t kVoiceFlags = kControls | kSoundBufferStatic | kSoundBufferGlobalFocus;
constexpr uint32_t kRingFlags = kControls | kSoundBufferCtrlPositionNotify | kSoundBufferGlobalFocus;
constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Constant(size_t count, int16_t value)
{
    return std::vector<int16_t>(count, value);
}

std::vector<int16_t> Ramp(size_t count, int step)
{
    std::vector<int16_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = int16_t(int(i) * step);
    return v;
}

// The loudest a lone sound may be and still pass the output limiter untouched (0.9 of full scale).
constexpr int16_t kLoudest = 29491;

// Interleaved sines at the loudest untouched level (440 Hz left, 660 Hz right), ending on both
// of its extremes.
std::vector<int16_t> LoudestSine(size_t frames, uint16_t channels)
{
    std::vector<int16_t> v;
    for (size_t i = 0; i < frames; ++i)
    {
        v.push_back(int16_t(std::lround(kLoudest * std::sin(2.0 * kPi * 440.0 * double(i) / 44100.0))));
        if (channels == 2)
            v.push_back(int16_t(std::lround(kLoudest * std::sin(2.0 * kPi * 660.0 * double(i) / 44100.0))));
    }
    v.insert(v.end(), channels, kLoudest);
    v.insert(v.end(), channels, int16_t(-kLoudest));
    return v;
}

class MixerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(plat::CreateSoundDevice(plat::SoundDeviceMode::Manual, device), ZSoundResult::Ok);
        ASSERT_TRUE(device->IsManual());
    }

    ISoundBuffer* Make(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate = 44100,
                       uint32_t flags = kVoiceFlags)
    {
        ZSoundBufferDesc desc;
        desc.flags = flags;
        desc.format = ZSoundFormat::Pcm16(channels, rate);
        desc.bytes = uint32_t(samples.size() * 2);
        ISoundBuffer* buffer = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(desc, &buffer), ZSoundResult::Ok);
        if (buffer)
            Write(buffer, 0, samples);
        return buffer;
    }

    // An empty stereo 44.1 kHz stream ring of `bytes` bytes, as the music uses.
    ISoundBuffer* MakeRing(uint32_t bytes)
    {
        ZSoundBufferDesc desc;
        desc.flags = kRingFlags;
        desc.format = ZSoundFormat::Pcm16(2, 44100);
        desc.bytes = bytes;
        ISoundBuffer* ring = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(desc, &ring), ZSoundResult::Ok);
        return ring;
    }

    // Writes through Lock/Unlock, little-endian, following the regions across the wrap.
    static void Write(ISoundBuffer* buffer, uint32_t offset, const std::vector<int16_t>& samples)
    {
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t n1 = 0;
        uint32_t n2 = 0;
        ASSERT_EQ(buffer->Lock(offset, uint32_t(samples.size() * 2), &p1, &n1, &p2, &n2, 0),
                  ZSoundResult::Ok);
        ASSERT_EQ(n1 + n2, samples.size() * 2);
        std::vector<uint8_t> bytes;
        for (int16_t s : samples)
        {
            bytes.push_back(uint8_t(uint16_t(s) & 0xFF));
            bytes.push_back(uint8_t(uint16_t(s) >> 8));
        }
        std::memcpy(p1, bytes.data(), n1);
        if (n2)
            std::memcpy(p2, bytes.data() + n1, n2);
        ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), ZSoundResult::Ok);
    }

    std::vector<int16_t> Render(uint32_t frames)
    {
        std::vector<int16_t> out(frames * 2, int16_t(0x5A5A));
        EXPECT_EQ(device->Render(out.data(), frames), frames);
        return out;
    }

    static uint32_t Status(ISoundBuffer* b)
    {
        uint32_t s = 0xFFFF;
        EXPECT_EQ(b->GetStatus(&s), ZSoundResult::Ok);
        return s;
    }

    static uint32_t Cursor(ISoundBuffer* b)
    {
        uint32_t play = 0xFFFFFFFF;
        uint32_t write = 0xFFFFFFFF;
        EXPECT_EQ(b->GetCurrentPosition(&play, &write), ZSoundResult::Ok);
        EXPECT_EQ(play, write);
        return play;
    }

    std::unique_ptr<ISoundDevice> device;
};

// ---------------------------------------------------------------------------------------------
// Volume and pan

TEST_F(MixerTest, TheLoudestUntouchedSineAtZeroDbIsBitExact)
{
    for (uint16_t channels : {uint16_t(1), uint16_t(2)})
    {
        SCOPED_TRACE(channels);
        const std::vector<int16_t> sine = LoudestSine(3000, channels);
        const uint32_t frames = uint32_t(sine.size() / channels);
        ISoundBuffer* b = Make(sine, channels);
        ASSERT_EQ(b->SetVolume(0), ZSoundResult::Ok);
        ASSERT_EQ(b->SetPan(0), ZSoundResult::Ok);
        ASSERT_EQ(b->Play(false), ZSoundResult::Ok);
        const std::vector<int16_t> out = Render(frames);
        for (uint32_t i = 0; i < frames; ++i)
        {
            ASSERT_EQ(out[2 * i], sine[i * channels]) << "frame " << i;
            ASSERT_EQ(out[2 * i + 1], sine[i * channels + channels - 1]) << "frame " << i;
        }
        b->Release();
    }
}

// Expected gains written out from 10^(hundredths of dB / 2000).
struct GainCase
{
    int32_t value;
    double left;
    double right;
};

TEST_F(MixerTest, VolumeScalesByTheDecibelLaw)
{
    const GainCase cases[] = {
        {0, 1.0, 1.0},
        {-600, 0.5011872, 0.5011872},
        {-1500, 0.1778279, 0.1778279},
        {-3000, 0.0316228, 0.0316228},
        {-9999, 0.00001001, 0.00001001},
        {-10000, 0.0, 0.0},
    };
    const std::vector<int16_t> source = {20000, -20000, kLoudest, -kLoudest, 12345, 1};
    for (const GainCase& c : cases)
    {
        SCOPED_TRACE(c.value);
        ISoundBuffer* b = Make(source, 1);
        ASSERT_EQ(b->SetVolume(c.value), ZSoundResult::Ok);
        int32_t read = 1;
        ASSERT_EQ(b->GetVolume(&read), ZSoundResult::Ok);
        EXPECT_EQ(read, c.value);
        b->Play(false);
        const std::vector<int16_t> out = Render(uint32_t(source.size()));
        for (size_t i = 0; i < source.size(); ++i)
        {
            EXPECT_NEAR(out[2 * i], source[i] * c.left, 0.51) << "sample " << i;
            EXPECT_NEAR(out[2 * i + 1], source[i] * c.right, 0.51) << "sample " << i;
        }
        b->Release();
    }
}

TEST_F(MixerTest, PanAttenuatesTheFarChannelOnly)
{
    const GainCase cases[] = {
        {-10000, 1.0, 0.0},    {-2500, 1.0, 0.0562341}, {-600, 1.0, 0.5011872},  {0, 1.0, 1.0},
        {625, 0.4869675, 1.0}, {2500, 0.0562341, 1.0},  {9999, 0.00001001, 1.0}, {10000, 0.0, 1.0},
    };
    const std::vector<int16_t> source = Constant(8, kLoudest);
    for (const GainCase& c : cases)
    {
        SCOPED_TRACE(c.value);
        ISoundBuffer* b = Make(source, 1);
        ASSERT_EQ(b->SetPan(c.value), ZSoundResult::Ok);
        int32_t read = 1;
        ASSERT_EQ(b->GetPan(&read), ZSoundResult::Ok);
        EXPECT_EQ(read, c.value);
        b->Play(false);
        const std::vector<int16_t> out = Render(8);
        for (size_t i = 0; i < 8; ++i)
        {
            EXPECT_NEAR(out[2 * i], kLoudest * c.left, 0.51);
            EXPECT_NEAR(out[2 * i + 1], kLoudest * c.right, 0.51);
        }
        b->Release();
    }
}

TEST_F(MixerTest, VolumeAndPanMultiplyOnAStereoSource)
{
    ISoundBuffer* b = Make({20000, 30000, -20000, -30000}, 2);
    ASSERT_EQ(b->SetVolume(-600), ZSoundResult::Ok);
    ASSERT_EQ(b->SetPan(-2500), ZSoundResult::Ok);
    b->Play(false);
    const std::vector<int16_t> out = Render(2);
    EXPECT_NEAR(out[0], 20000 * 0.5011872, 0.51);
    EXPECT_NEAR(out[1], 30000 * 0.5011872 * 0.0562341, 0.51);
    EXPECT_NEAR(out[2], -20000 * 0.5011872, 0.51);
    EXPECT_NEAR(out[3], -30000 * 0.5011872 * 0.0562341, 0.51);
}

TEST_F(MixerTest, ControlsNeedTheirFlagAndARange)
{
    ISoundBuffer* plain = Make(Constant(4, 0), 1, 44100, kSoundBufferStatic);
    EXPECT_EQ(plain->SetVolume(-100), ZSoundResult::ControlUnavailable);
    EXPECT_EQ(plain->SetPan(100), ZSoundResult::ControlUnavailable);
    EXPECT_EQ(plain->SetFrequency(22050), ZSoundResult::ControlUnavailable);

    ISoundBuffer* b = Make(Constant(4, 0), 1, 22050);
    EXPECT_EQ(b->SetVolume(-10001), ZSoundResult::InvalidParam);
    EXPECT_EQ(b->SetVolume(1), ZSoundResult::InvalidParam);
    EXPECT_EQ(b->SetPan(10001), ZSoundResult::InvalidParam);
    EXPECT_EQ(b->SetPan(-10001), ZSoundResult::InvalidParam);
    EXPECT_EQ(b->SetFrequency(99), ZSoundResult::InvalidParam);
    EXPECT_EQ(b->SetFrequency(200001), ZSoundResult::InvalidParam);
    uint32_t hz = 0;
    ASSERT_EQ(b->SetFrequency(30000), ZSoundResult::Ok);
    ASSERT_EQ(b->GetFrequency(&hz), ZSoundResult::Ok);
    EXPECT_EQ(hz, 30000u);
    ASSERT_EQ(b->SetFrequency(kSoundFrequencyOriginal), ZSoundResult::Ok);
    ASSERT_EQ(b->GetFrequency(&hz), ZSoundResult::Ok);
    EXPECT_EQ(hz, 22050u);
}

// ---------------------------------------------------------------------------------------------
// Buffers and formats

TEST_F(MixerTest, BufferCreationChecksTheFormat)
{
    struct Case
    {
        const char* what;
        ZSoundFormat format;
        uint32_t bytes;
        ZSoundResult expected;
    };
    ZSoundFormat eightBit = ZSoundFormat::Pcm16(1, 22050);
    eightBit.bitsPerSample = 8;
    eightBit.blockAlign = 1;
    eightBit.bytesPerSecond = 22050;
    ZSoundFormat badAlign = ZSoundFormat::Pcm16(2, 44100);
    badAlign.blockAlign = 2;
    ZSoundFormat badRate = ZSoundFormat::Pcm16(2, 44100);
    badRate.bytesPerSecond = 44100;
    const Case cases[] = {
        {"mono 11025", ZSoundFormat::Pcm16(1, 11025), 2, ZSoundResult::Ok},
        {"stereo 48000", ZSoundFormat::Pcm16(2, 48000), 400, ZSoundResult::Ok},
        {"8-bit", eightBit, 100, ZSoundResult::BadFormat},
        {"three channels", ZSoundFormat::Pcm16(3, 44100), 600, ZSoundResult::BadFormat},
        {"block alignment", badAlign, 400, ZSoundResult::InvalidParam},
        {"byte rate", badRate, 400, ZSoundResult::InvalidParam},
        {"rate too low", ZSoundFormat::Pcm16(2, 99), 400, ZSoundResult::InvalidParam},
        {"rate too high", ZSoundFormat::Pcm16(1, 200001), 400, ZSoundResult::InvalidParam},
        {"empty", ZSoundFormat::Pcm16(2, 44100), 0, ZSoundResult::InvalidParam},
        {"less than a frame", ZSoundFormat::Pcm16(2, 44100), 3, ZSoundResult::InvalidParam},
        {"too large", ZSoundFormat::Pcm16(2, 44100), kSoundBufferMaxBytes + 1, ZSoundResult::InvalidParam},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ZSoundBufferDesc desc;
        desc.flags = kVoiceFlags;
        desc.format = c.format;
        desc.bytes = c.bytes;
        ISoundBuffer* b = reinterpret_cast<ISoundBuffer*>(uintptr_t(1));
        EXPECT_EQ(device->CreateSoundBuffer(desc, &b), c.expected);
        EXPECT_EQ(b == nullptr, c.expected != ZSoundResult::Ok);
    }
    EXPECT_EQ(device->CreateSoundBuffer(ZSoundBufferDesc{}, nullptr), ZSoundResult::InvalidParam);
}

TEST_F(MixerTest, PrimaryBufferTakesOnlyTheOutputFormat)
{
    ZSoundBufferDesc desc;
    desc.flags = kSoundBufferPrimary;
    ISoundBuffer* primary = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(desc, &primary), ZSoundResult::Ok);
    EXPECT_EQ(primary->SetFormat(ZSoundFormat::Pcm16(2, 44100)), ZSoundResult::Ok);
    ZSoundFormat f;
    ASSERT_EQ(primary->GetFormat(&f), ZSoundResult::Ok);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.sampleRate, 44100u);
    EXPECT_EQ(f.bytesPerSecond, 176400u);
    EXPECT_EQ(f.blockAlign, 4);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(primary->SetFormat(ZSoundFormat::Pcm16(2, 22050)), ZSoundResult::BadFormat);
    EXPECT_EQ(primary->SetFormat(ZSoundFormat::Pcm16(1, 44100)), ZSoundResult::BadFormat);

    void* p = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(primary->Lock(0, 4, &p, &n, nullptr, nullptr, kSoundLockEntireBuffer),
              ZSoundResult::InvalidCall);
    EXPECT_EQ(primary->Play(true), ZSoundResult::InvalidCall);
    ISoundBuffer* dup = nullptr;
    EXPECT_EQ(device->DuplicateSoundBuffer(primary, &dup), ZSoundResult::InvalidCall);
    EXPECT_EQ(dup, nullptr);
    primary->Release();

    desc.bytes = 4;
    EXPECT_EQ(device->CreateSoundBuffer(desc, &primary), ZSoundResult::InvalidParam);

    // A secondary buffer has no format to set.
    ISoundBuffer* b = Make(Constant(4, 0), 2);
    EXPECT_EQ(b->SetFormat(ZSoundFormat::Pcm16(2, 44100)), ZSoundResult::InvalidCall);
}

// ---------------------------------------------------------------------------------------------
// Playing, looping and resampling

TEST_F(MixerTest, DuplicatesShareSamplesAndPlayIndependently)
{
    const std::vector<int16_t> ramp = Ramp(1000, 10);
    ISoundBuffer* original = Make(ramp, 1);
    ASSERT_EQ(original->SetVolume(-600), ZSoundResult::Ok);
    ISoundBuffer* dup = nullptr;
    ASSERT_EQ(device->DuplicateSoundBuffer(original, &dup), ZSoundResult::Ok);
    ASSERT_NE(dup, original);
    int32_t volume = 1;
    ASSERT_EQ(dup->GetVolume(&volume), ZSoundResult::Ok);
    EXPECT_EQ(volume, -600) << "a duplicate starts with the original's settings";
    ASSERT_EQ(dup->SetVolume(0), ZSoundResult::Ok);
    ASSERT_EQ(original->SetVolume(0), ZSoundResult::Ok);
    ASSERT_EQ(dup->SetPan(10000), ZSoundResult::Ok);
    int32_t pan = 1;
    ASSERT_EQ(original->GetPan(&pan), ZSoundResult::Ok);
    EXPECT_EQ(pan, 0);
    ASSERT_EQ(dup->SetPan(0), ZSoundResult::Ok);

    original->Play(false);
    std::vector<int16_t> out = Render(100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(out[2 * i], ramp[i]);
    EXPECT_EQ(Status(dup), 0u);

    dup->Play(false);
    out = Render(100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(out[2 * i], ramp[100 + i] + ramp[i]);

    original->Stop();
    out = Render(100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(out[2 * i], ramp[100 + i]);
    EXPECT_EQ(Status(original), 0u);
    EXPECT_EQ(Cursor(original), 400u) << "stop keeps the position";
    EXPECT_EQ(Status(dup), kSoundStatusPlaying);
    EXPECT_EQ(Cursor(dup), 400u);

    // The samples outlive the buffer they were written into.
    original->Release();
    out = Render(900);
    for (int i = 0; i < 800; ++i)
        ASSERT_EQ(out[2 * i], ramp[200 + i]);
    for (int i = 800; i < 900; ++i)
        ASSERT_EQ(out[2 * i], 0);
    EXPECT_EQ(Status(dup), 0u);
}

TEST_F(MixerTest, ReplayingAStoppedBufferResumesAndRestartRewinds)
{
    const std::vector<int16_t> ramp = Ramp(100, 3);
    ISoundBuffer* b = Make(ramp, 1);
    b->Play(false);
    Render(30);
    b->Stop();
    b->Play(false);
    std::vector<int16_t> out = Render(10);
    EXPECT_EQ(out[0], ramp[30]);
    ASSERT_EQ(b->SetCurrentPosition(2 * 50 + 1), ZSoundResult::Ok);
    EXPECT_EQ(Cursor(b), 100u) << "rounded down to a whole frame";
    out = Render(1);
    EXPECT_EQ(out[0], ramp[50]);
    EXPECT_EQ(b->SetCurrentPosition(200), ZSoundResult::InvalidParam);
}

TEST_F(MixerTest, LoopingBufferWraps)
{
    std::vector<int16_t> stereo;
    for (int i = 0; i < 100; ++i)
    {
        stereo.push_back(int16_t(i * 7));
        stereo.push_back(int16_t(-i * 7));
    }
    ISoundBuffer* b = Make(stereo, 2);
    ASSERT_EQ(b->Play(true), ZSoundResult::Ok);
    const std::vector<int16_t> out = Render(250);
    for (int i = 0; i < 250; ++i)
    {
        ASSERT_EQ(out[2 * i], stereo[2 * (i % 100)]) << i;
        ASSERT_EQ(out[2 * i + 1], stereo[2 * (i % 100) + 1]) << i;
    }
    EXPECT_EQ(Status(b), kSoundStatusPlaying | kSoundStatusLooping);
    EXPECT_EQ(Cursor(b), 50u * 4u);
    b->Stop();
    EXPECT_EQ(Status(b), 0u);
}

TEST_F(MixerTest, OneShotStopsAtItsEndAndRewinds)
{
    const std::vector<int16_t> ramp = Ramp(100, 11);
    ISoundBuffer* b = Make(ramp, 1);
    b->Play(false);
    EXPECT_EQ(Status(b), kSoundStatusPlaying);
    std::vector<int16_t> out = Render(150);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(out[2 * i], ramp[i]);
    for (int i = 100; i < 150; ++i)
        ASSERT_EQ(out[2 * i], 0);
    EXPECT_EQ(Status(b), 0u);
    EXPECT_EQ(Cursor(b), 0u);

    b->Play(false);
    out = Render(5);
    EXPECT_EQ(out[2 * 4], ramp[4]);
}

TEST_F(MixerTest, ResamplesLinearlyAndTheCursorFollowsTheSource)
{
    const std::vector<int16_t> ramp = Ramp(10, 100);
    ISoundBuffer* b = Make(ramp, 1, 22050);
    b->Play(false);
    std::vector<int16_t> out = Render(8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[2 * i], i * 50) << i;
    EXPECT_EQ(Cursor(b), 4u * 2u);

    // Twice the rate skips every other frame.
    ASSERT_EQ(b->SetFrequency(88200), ZSoundResult::Ok);
    out = Render(2);
    EXPECT_EQ(out[0], 400);
    EXPECT_EQ(out[2], 600);

    // Back at half speed: past the last frame a one-shot fades towards silence, then stops.
    ASSERT_EQ(b->SetFrequency(kSoundFrequencyOriginal), ZSoundResult::Ok);
    out = Render(6);
    EXPECT_EQ(out[2 * 0], 800);
    EXPECT_EQ(out[2 * 1], 850);
    EXPECT_EQ(out[2 * 2], 900);
    EXPECT_EQ(out[2 * 3], 450);
    EXPECT_EQ(out[2 * 4], 0);
    EXPECT_EQ(Status(b), 0u);

    // A looping buffer interpolates across the wrap towards its first frame.
    ISoundBuffer* loop = Make({1000, 3000}, 1, 22050);
    loop->Play(true);
    out = Render(5);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[2], 2000);
    EXPECT_EQ(out[4], 3000);
    EXPECT_EQ(out[6], 2000);
    EXPECT_EQ(out[8], 1000);
}

// ---------------------------------------------------------------------------------------------
// The limiter

namespace
{
// A tone of `seconds` at `amplitude`: `hz` with a third partial at 1.5 x `hz` (a fifth above)
// on the right, dying away by `decay` per second (0 for a steady tone), from `phase` (radians).
std::vector<int16_t> Tone(double seconds, double amplitude, double hz, double decay = 0.0, double phase = 0.0)
{
    std::vector<int16_t> v;
    const size_t frames = size_t(seconds * 44100.0);
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / 44100.0;
        const double a = amplitude * std::exp(-decay * t);
        v.push_back(int16_t(std::lround(a * std::sin(2.0 * kPi * hz * t + phase))));
        v.push_back(int16_t(std::lround(a * std::sin(2.0 * kPi * hz * 1.5 * t + phase))));
    }
    return v;
}

// What hard clipping leaves in a mix: samples at the 16-bit limits, and flat tops, runs of three
// or more equal samples in a loud stretch of one channel (a tone's own top is never that flat:
// the tones here are well above 200 Hz).
struct Clipping
{
    size_t atLimits = 0;
    size_t flatTops = 0;
    int peak = 0;
};

Clipping MeasureClipping(const std::vector<int16_t>& out)
{
    Clipping c;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const int v = out[i];
        c.peak = std::max(c.peak, std::abs(v));
        if (v == 32767 || v == -32768)
            ++c.atLimits;
        if (i >= 4 && std::abs(v) > 24000 && out[i - 2] == v && out[i - 4] == v)
            ++c.flatTops;
    }
    return c;
}

// The gain from `in` (interleaved stereo) to `out` over the frames [first, first + count), by
// their energies.
double GainOver(const std::vector<int16_t>& in, const std::vector<int16_t>& out, size_t first, size_t count)
{
    double a = 0.0;
    double b = 0.0;
    for (size_t i = 2 * first; i < 2 * (first + count); ++i)
    {
        a += double(in[i]) * double(in[i]);
        b += double(out[i]) * double(out[i]);
    }
    return a > 0.0 ? std::sqrt(b / a) : 0.0;
}

// Sounds that start together or one after another; `start` in output frames.
struct Voice
{
    std::vector<int16_t> samples;
    uint32_t start = 0;
    int32_t volume = 0;
    bool looping = false;
};

struct LoudCase
{
    const char* name;
    std::vector<Voice> voices;
};

std::vector<LoudCase> LoudCases()
{
    std::vector<LoudCase> cases;
    // Three loud tones in step: three times full scale at every crest.
    cases.push_back({"three loud tones in step", {}});
    for (int k = 0; k < 3; ++k)
        cases.back().voices.push_back({Tone(1.0, 30000.0, 440.0), 0, 0, false});
    // Many of the game's loudest sounds at once, each at nine tenths of full scale.
    cases.push_back({"twelve sounds at once", {}});
    for (int k = 0; k < 12; ++k)
        cases.back().voices.push_back({Tone(1.0, kLoudest, 330.0 + 97.0 * k, 2.0, 0.7 * k), 0, 0, false});
    // A shop's purchases: the music plays on while a bought item's chime and its coins ring out
    // every few hundredths of a second, each one over the tails of those before it.
    cases.push_back({"a shop's purchases over the music", {}});
    LoudCase& shop = cases.back();
    shop.voices.push_back({Tone(1.2, 26000.0, 294.0), 0, -317, true});
    for (int k = 0; k < 8; ++k)
    {
        shop.voices.push_back({Tone(0.4, kLoudest, 880.0, 6.0), uint32_t(2000 + k * 2646), 0, false});
        shop.voices.push_back({Tone(0.25, 26000.0, 1568.0, 9.0, 1.0), uint32_t(2300 + k * 2646), 0, false});
    }
    return cases;
}
} // namespace

TEST_F(MixerTest, ALoudSumIsLimitedUnderFullScaleWithoutClipping)
{
    for (const LoudCase& c : LoudCases())
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(plat::CreateSoundDevice(plat::SoundDeviceMode::Manual, device), ZSoundResult::Ok);
        std::vector<ISoundBuffer*> buffers;
        for (const Voice& v : c.voices)
        {
            buffers.push_back(Make(v.samples, 2));
            ASSERT_EQ(buffers.back()->SetVolume(v.volume), ZSoundResult::Ok);
        }
        // The sounds start as the game starts them, between two periods of the output.
        std::vector<int16_t> out;
        constexpr uint32_t kPeriod = 441;
        for (uint32_t at = 0; at < 44100; at += kPeriod)
        {
            for (size_t k = 0; k < c.voices.size(); ++k)
                if (c.voices[k].start >= at && c.voices[k].start < at + kPeriod)
                    buffers[k]->Play(c.voices[k].looping);
            const std::vector<int16_t> part = Render(kPeriod);
            out.insert(out.end(), part.begin(), part.end());
        }
        const Clipping clipping = MeasureClipping(out);
        EXPECT_EQ(clipping.atLimits, 0u) << "samples at the 16-bit limits";
        EXPECT_EQ(clipping.flatTops, 0u) << "samples on flat tops";
        // Loud still: the limiter takes the excess off, not the loudness.
        EXPECT_GT(clipping.peak, 29000);
    }
}

// A sound at a normal level, alone, comes out as it went in; after a loud burst the gain comes
// back to rest smoothly within a second or two, without swinging; and a steady tone at full scale
// or above, high or low, is brought just under it with one steady gain, its shape kept.
TEST_F(MixerTest, ALoneSoundKeepsItsLevelAndTheLimiterLetsGoSmoothly)
{
    const std::vector<int16_t> normal = Tone(2.5, 26000.0, 523.0);
    ISoundBuffer* lone = Make(normal, 2);
    lone->Play(false);
    const std::vector<int16_t> before = Render(44100);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), normal.begin())) << "a lone sound was changed";
    lone->Stop();

    // A burst of twelve loud sounds for a fifth of a second, then the lone sound from its start.
    std::vector<ISoundBuffer*> burst;
    for (int k = 0; k < 12; ++k)
    {
        burst.push_back(Make(Tone(0.2, kLoudest, 330.0 + 97.0 * k, 0.0, 0.7 * k), 2));
        burst.back()->Play(false);
    }
    Render(8820);
    ASSERT_EQ(lone->SetCurrentPosition(0), ZSoundResult::Ok);
    lone->Play(false);
    const std::vector<int16_t> after = Render(2 * 44100);
    // The gain over each tenth of a second: rising, never dipping again, back at rest in 2 s.
    double last = 0.0;
    for (size_t window = 0; window < 20; ++window)
    {
        const double gain = GainOver(normal, after, window * 4410, 4410);
        EXPECT_GE(gain, last - 1.0e-4) << "the gain dipped in tenth " << window;
        last = gain;
    }
    EXPECT_GT(GainOver(normal, after, 0, 4410), 0.1);
    EXPECT_NEAR(GainOver(normal, after, 44100, 4410), 1.0, 0.002);
    EXPECT_NEAR(last, 1.0, 1.0e-4);
    lone->Stop();

    // Steady tones that the limiter has to bring down: under full scale, and after the first crest
    // one gain throughout, so the tone keeps its shape. A low note's crests come a whole period
    // apart (25 ms at 40 Hz): a gain that let go between them would swing with every crest.
    const struct
    {
        const char* name;
        double hz;         // on the left; a fifth above on the right
        int voices;        // full-scale tones in step: 2 make twice full scale
        double residualDb; // what is left besides the one gain, against the tone, at most
    } steady[] = {
        {"523 Hz at full scale", 523.0, 1, -45.0},
        {"523 Hz at twice full scale", 523.0, 2, -45.0},
        {"40 and 60 Hz at twice full scale", 40.0, 2, -45.0},
        {"55 and 82.5 Hz at twice full scale", 55.0, 2, -45.0},
    };
    for (const auto& tone : steady)
    {
        SCOPED_TRACE(tone.name);
        const std::vector<int16_t> full = Tone(1.0, 32767.0, tone.hz);
        std::vector<ISoundBuffer*> voices;
        for (int k = 0; k < tone.voices; ++k)
            voices.push_back(Make(full, 2));
        Render(3 * 44100); // the gain at rest again
        for (ISoundBuffer* voice : voices)
            voice->Play(false);
        const std::vector<int16_t> out = Render(44100);
        for (ISoundBuffer* voice : voices)
            voice->Stop();
        const Clipping clipping = MeasureClipping(out);
        EXPECT_EQ(clipping.atLimits, 0u);
        // A low tone's own top is flat over a few samples.
        if (tone.hz > 200.0)
        {
            EXPECT_EQ(clipping.flatTops, 0u);
        }
        double low = 2.0;
        double high = 0.0;
        for (size_t window = 1; window < 100; ++window)
        {
            const double gain = GainOver(full, out, window * 441, 441) / tone.voices;
            low = std::min(low, gain);
            high = std::max(high, gain);
        }
        EXPECT_GT(low * tone.voices, 0.9);
        EXPECT_LT(high - low, 0.005 / tone.voices) << "the gain swings on a steady tone";
        // The one gain that fits the mix best after the first tenth of a second, and what is left.
        double across = 0.0;
        double power = 0.0;
        for (size_t i = 2 * 4410; i < out.size(); ++i)
        {
            const double in = double(full[i]) * tone.voices;
            across += in * double(out[i]);
            power += in * in;
        }
        const double gain = across / power;
        double rest = 0.0;
        for (size_t i = 2 * 4410; i < out.size(); ++i)
        {
            const double d = double(out[i]) - gain * double(full[i]) * tone.voices;
            rest += d * d;
        }
        const double residualDb = 10.0 * std::log10(rest / (gain * gain * power));
        EXPECT_LT(residualDb, tone.residualDb);
        std::printf("[ limiter  ] %s: gain %.4f, residual %.1f dB\n", tone.name, gain, residualDb);
    }
}

// ---------------------------------------------------------------------------------------------
// Locks, writes and release

TEST_F(MixerTest, StreamingRingLocksAcrossTheWrap)
{
    // 1000 frames of 44100 Hz stereo: 4000 bytes.
    ISoundBuffer* ring = MakeRing(4000);
    ASSERT_NE(ring, nullptr);

    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0;
    uint32_t n2 = 0;
    ASSERT_EQ(ring->Lock(3200, 1600, &p1, &n1, &p2, &n2, 0), ZSoundResult::Ok);
    EXPECT_EQ(n1, 800u);
    EXPECT_EQ(n2, 800u);
    ASSERT_NE(p2, nullptr);
    std::vector<int16_t> first(800);
    for (int i = 0; i < 800; ++i)
        first[i] = int16_t(i + 1);
    std::memcpy(p1, first.data(), 800);
    std::memcpy(p2, first.data() + 400, 800);
    ASSERT_EQ(ring->Unlock(p1, n1, p2, n2), ZSoundResult::Ok);

    ASSERT_EQ(ring->SetCurrentPosition(3200), ZSoundResult::Ok);
    ASSERT_EQ(ring->Play(true), ZSoundResult::Ok);
    std::vector<int16_t> out = Render(400);
    EXPECT_EQ(out, first);
    EXPECT_EQ(Cursor(ring), 800u);

    // Refilling the part just played while the ring plays on.
    std::vector<int16_t> second(800);
    for (int i = 0; i < 800; ++i)
        second[i] = int16_t(-i - 1);
    Write(ring, 2400, Ramp(400, 5));
    Write(ring, 3200, std::vector<int16_t>(second.begin(), second.begin() + 400));
    Write(ring, 0, std::vector<int16_t>(second.begin() + 400, second.end()));
    out = Render(1537);
    EXPECT_EQ(Cursor(ring), (800u + 1537u * 4u) % 4000u);
    const std::vector<int16_t> ramp = Ramp(400, 5);
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 2 * 400, out.begin() + 2 * 600), ramp);
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 2 * 600, out.begin() + 2 * 1000), second);
    EXPECT_EQ(Status(ring), kSoundStatusPlaying | kSoundStatusLooping);
}

TEST_F(MixerTest, LockRejectsBadRangesAndMismatchedUnlocks)
{
    ISoundBuffer* ring = MakeRing(400);
    ASSERT_NE(ring, nullptr);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0;
    uint32_t n2 = 0;
    EXPECT_EQ(ring->Lock(400, 4, &p1, &n1, &p2, &n2, 0), ZSoundResult::InvalidParam);
    EXPECT_EQ(ring->Lock(0, 401, &p1, &n1, &p2, &n2, 0), ZSoundResult::InvalidParam);
    EXPECT_EQ(ring->Lock(0, 0, &p1, &n1, &p2, &n2, 0), ZSoundResult::InvalidParam);
    EXPECT_EQ(ring->Lock(300, 200, &p1, &n1, nullptr, nullptr, 0), ZSoundResult::InvalidParam)
        << "a wrapping range needs the second region";
    EXPECT_EQ(ring->Unlock(p1, 0, nullptr, 0), ZSoundResult::InvalidCall);

    ASSERT_EQ(ring->Lock(123, 7, &p1, &n1, &p2, &n2, kSoundLockEntireBuffer), ZSoundResult::Ok);
    EXPECT_EQ(n1, 400u);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(p2, nullptr);
    void* q = nullptr;
    uint32_t m = 0;
    EXPECT_EQ(ring->Lock(0, 4, &q, &m, nullptr, nullptr, 0), ZSoundResult::InvalidCall);
    EXPECT_EQ(ring->Unlock(static_cast<uint8_t*>(p1) + 4, 4, nullptr, 0), ZSoundResult::InvalidParam);
    EXPECT_EQ(ring->Unlock(p1, 401, nullptr, 0), ZSoundResult::InvalidParam);

    // Only the bytes reported as written reach the buffer.
    std::memset(p1, 0x11, 400);
    ASSERT_EQ(ring->Unlock(p1, 8, nullptr, 0), ZSoundResult::Ok);
    ring->Play(false);
    const std::vector<int16_t> out = Render(3);
    EXPECT_EQ(out[0], 0x1111);
    EXPECT_EQ(out[3], 0x1111);
    EXPECT_EQ(out[4], 0);

    // A lock shows what the buffer holds.
    ASSERT_EQ(ring->Lock(0, 8, &p1, &n1, &p2, &n2, 0), ZSoundResult::Ok);
    EXPECT_EQ(static_cast<uint8_t*>(p1)[7], 0x11);
    ASSERT_EQ(ring->Unlock(p1, 0, nullptr, 0), ZSoundResult::Ok);
}

TEST_F(MixerTest, AWriteReachesThePlayingRingAllAtOnce)
{
    // The music thread refills while the mixer runs: no mixing pass may see half a write.
    ISoundBuffer* ring = MakeRing(4096 * 4);
    ASSERT_NE(ring, nullptr);
    ring->Play(true);

    std::atomic<bool> done{false};
    std::thread writer(
        [&]
        {
            for (int i = 1; i <= 2000; ++i)
            {
                void* p1 = nullptr;
                uint32_t n1 = 0;
                if (ring->Lock(0, 0, &p1, &n1, nullptr, nullptr, kSoundLockEntireBuffer) != ZSoundResult::Ok)
                    break;
                auto* samples = static_cast<int16_t*>(p1);
                for (uint32_t k = 0; k < n1 / 2; ++k)
                    samples[k] = int16_t(i);
                ring->Unlock(p1, n1, nullptr, 0);
                ring->SetVolume(0);
            }
            done = true;
        });
    int passes = 0;
    int torn = 0;
    while (!done || passes < 10)
    {
        const std::vector<int16_t> out = Render(3001);
        for (int16_t s : out)
        {
            if (s != out[0])
            {
                ++torn;
                break;
            }
        }
        ++passes;
    }
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << passes << " passes";
}

TEST_F(MixerTest, ReleasedBuffersLeaveTheDevice)
{
    ZSoundDeviceCaps caps;
    ASSERT_EQ(device->GetCaps(&caps), ZSoundResult::Ok);
    EXPECT_EQ(caps.outputRate, 44100u);
    EXPECT_EQ(caps.outputChannels, 2);
    EXPECT_EQ(caps.outputBits, 16);
    EXPECT_EQ(caps.buffers, 0u);
    ISoundBuffer* a = Make(Constant(100, 1000), 1);
    ISoundBuffer* b = nullptr;
    ASSERT_EQ(device->DuplicateSoundBuffer(a, &b), ZSoundResult::Ok);
    ASSERT_EQ(device->GetCaps(&caps), ZSoundResult::Ok);
    EXPECT_EQ(caps.buffers, 2u);
    a->Play(true);
    b->Play(true);
    a->Release();
    b->Release();
    ASSERT_EQ(device->GetCaps(&caps), ZSoundResult::Ok);
    EXPECT_EQ(caps.buffers, 0u);
    EXPECT_EQ(Render(4), std::vector<int16_t>(8, 0));

    ISoundBuffer* dup = nullptr;
    EXPECT_EQ(device->DuplicateSoundBuffer(nullptr, &dup), ZSoundResult::InvalidParam);
    // Buffers still alive when the device goes are freed with it (checked by the sanitizers).
    Make(Constant(100, 1000), 1)->Play(true);
}

// ---------------------------------------------------------------------------------------------
// The SDL output

class ScopedAudioDriver
{
public:
    explicit ScopedAudioDriver(const char* driver)
    {
        if (const char* old = std::getenv("SDL_AUDIODRIVER"))
        {
            m_had = true;
            m_old = old;
        }
        setenv("SDL_AUDIODRIVER", driver, 1);
    }
    ~ScopedAudioDriver()
    {
        if (m_had)
            setenv("SDL_AUDIODRIVER", m_old.c_str(), 1);
        else
            unsetenv("SDL_AUDIODRIVER");
    }

private:
    bool m_had = false;
    std::string m_old;
};

TEST(SoundOutput, DummyDriverMixesInTheCallbackAndClosesCleanly)
{
    ScopedAudioDriver driver("dummy");
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        std::unique_ptr<ISoundDevice> device;
        ASSERT_EQ(plat::CreateSoundDevice(plat::SoundDeviceMode::Output, device), ZSoundResult::Ok)
            << plat::SoundDeviceError();
        ASSERT_TRUE(device);
        EXPECT_FALSE(device->IsManual());
        EXPECT_STREQ(plat::SoundDeviceError(), "");
        int16_t untouched[4] = {7, 7, 7, 7};
        EXPECT_EQ(device->Render(untouched, 2), 0u) << "the callback owns the mixer";
        EXPECT_EQ(untouched[0], 7);

        ZSoundBufferDesc desc;
        desc.flags = kRingFlags;
        desc.format = ZSoundFormat::Pcm16(2, 44100);
        desc.bytes = 44100 * 4;
        ISoundBuffer* ring = nullptr;
        ASSERT_EQ(device->CreateSoundBuffer(desc, &ring), ZSoundResult::Ok);
        ASSERT_EQ(ring->Play(true), ZSoundResult::Ok);
        // Liveness only: the callback runs and moves the cursor (a generous bound, no speed check).
        uint32_t cursor = 0;
        for (int i = 0; i < 1000 && cursor == 0; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(ring->GetCurrentPosition(&cursor, nullptr), ZSoundResult::Ok);
        }
        EXPECT_GT(cursor, 0u);
        EXPECT_EQ(cursor % 4, 0u);
        device.reset();
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    }
}

TEST(SoundOutput, NoDeviceIsAClearFailure)
{
    ScopedAudioDriver driver("qv-no-such-driver");
    std::unique_ptr<ISoundDevice> device;
    EXPECT_EQ(plat::CreateSoundDevice(plat::SoundDeviceMode::Output, device), ZSoundResult::NoDevice);
    EXPECT_FALSE(device);
    EXPECT_STRNE(plat::SoundDeviceError(), "");
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST(SoundOutput, ProcessWideModeChoosesTheManualPump)
{
    ScopedAudioDriver driver("qv-no-such-driver");
    plat::SetSoundDeviceMode(plat::SoundDeviceMode::Manual);
    std::unique_ptr<ISoundDevice> device;
    const ZSoundResult result = plat::CreateSoundDevice(device);
    plat::SetSoundDeviceMode(plat::SoundDeviceMode::Output);
    ASSERT_EQ(result, ZSoundResult::Ok);
    EXPECT_TRUE(device->IsManual());
    EXPECT_EQ(plat::GetSoundDeviceMode(), plat::SoundDeviceMode::Output);
}
} // namespace
