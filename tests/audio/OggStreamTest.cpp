// Ogg Vorbis streams over the engine's files, decoded in the decoder sandbox: decoding equals
// vorbisfile's own, rewinding, seeking, and broken or truncated files failing cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AudioFixture.h"
#include "engine/audio/ZOggVorbisStream.h"
#include "engine/audio/ZVorbisDecoder.h"
#include "engine/fs/ZFile.h"
#include "engine/platform/ZSandbox.h"

using namespace audiotest;

namespace
{
class OggStream : public AudioFilesTest
{
protected:
    void SetUp() override
    {
        AudioFilesTest::SetUp();
        name = Put("tone.ogg", EncodeOgg(Sine(44100, 2, 44100), 2, 44100));
        path = folder.File("tone.ogg");
        reference = DecodeOggReference(path);
        ASSERT_FALSE(reference.empty());
    }

    std::vector<int16_t> ReadAll(ZOggVorbisStream& stream, size_t chunk)
    {
        std::vector<int16_t> out;
        std::vector<uint8_t> buffer(chunk);
        for (;;)
        {
            const size_t n = stream.Read(buffer.data(), buffer.size());
            if (n == 0)
                break;
            for (size_t i = 0; i + 1 < n; i += 2)
                out.push_back(int16_t(uint16_t(buffer[i] | (buffer[i + 1] << 8))));
        }
        return out;
    }

    std::string name;
    std::string path;
    std::vector<int16_t> reference;
};
} // namespace

TEST_F(OggStream, CallerFileDecodesAsVorbisfileDoes)
{
    ZFile file(path, FILE_READ);
    ASSERT_EQ(file.Open(), 0);
    ZOggVorbisStream stream(&file);
    ASSERT_TRUE(stream.IsDecoderOpen());
    EXPECT_TRUE(stream.IsSeekable());
    EXPECT_EQ(stream.GetSampleRate(), 44100u);
    EXPECT_EQ(stream.GetChannels(), 2u);
    EXPECT_EQ(stream.GetTotalPcmSize(), int64_t(reference.size() * 2));
    EXPECT_EQ(ReadAll(stream, 3000), reference);
    // The caller's file stays the caller's, open.
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(stream.Seek(0), 0);
    EXPECT_EQ(ReadAll(stream, 65536), reference);
}

TEST_F(OggStream, BytesInMemoryDecodeAsVorbisfileDoesAndSeek)
{
    const std::vector<uint8_t> bytes = ReadFile(path);
    ZOggVorbisStream stream(bytes.data(), bytes.size());
    ASSERT_TRUE(stream.IsDecoderOpen());
    EXPECT_TRUE(stream.IsSeekable());
    EXPECT_EQ(stream.GetSize(), int64_t(bytes.size()));
    EXPECT_EQ(stream.GetTotalPcmSize(), int64_t(reference.size() * 2));
    EXPECT_EQ(ReadAll(stream, 3000), reference);
    EXPECT_EQ(stream.Seek(0), 0);
    EXPECT_EQ(ReadAll(stream, 65536), reference);
    // Opening again starts over, part way through as at the end.
    ASSERT_EQ(stream.Open(), 0);
    std::vector<uint8_t> part(1000);
    EXPECT_EQ(stream.Read(part.data(), part.size()), part.size());
    ASSERT_EQ(stream.Open(), 0);
    EXPECT_EQ(ReadAll(stream, 4096), reference);
}

TEST_F(OggStream, ByNameDecodesAheadAndRewindsByReopening)
{
    ZOggVorbisStream stream(name.c_str());
    // Named only: nothing read, and the ring's refill finds nothing to copy and does not wait.
    EXPECT_FALSE(stream.IsPrepared());
    EXPECT_EQ(stream.GetBytesHeld(), 0u);
    char none[64];
    EXPECT_EQ(stream.ReadDecoded(none, sizeof(none)), 0u);
    EXPECT_TRUE(stream.IsWaiting());
    ASSERT_TRUE(stream.IsDecoderOpen());
    EXPECT_TRUE(stream.IsPrepared());
    EXPECT_EQ(stream.GetFileName(), name);
    // The length its last page tells.
    EXPECT_EQ(stream.GetTotalPcmSize(), int64_t(reference.size() * 2));
    std::vector<uint8_t> half(reference.size());
    EXPECT_EQ(stream.Read(half.data(), half.size()), half.size());
    ASSERT_EQ(stream.Open(), 0);
    EXPECT_EQ(ReadAll(stream, 4096), reference);
    // Decoded ahead, segment by segment, the samples are the same.
    ASSERT_EQ(stream.Open(), 0);
    stream.DecodeAhead();
    EXPECT_EQ(ReadAll(stream, 176400), reference);
    EXPECT_TRUE(stream.IsEof());
}

TEST_F(OggStream, BrokenOrTruncatedFilesFailCleanly)
{
    const std::vector<uint8_t> good = ReadFile(path);
    ASSERT_GT(good.size(), 200u);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> garbage = good;
    for (size_t i = 0; i < garbage.size(); i += 7)
        garbage[i] ^= 0x5A;
    const Case cases[] = {
        {"empty", {}},
        {"headers cut", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"scrambled", garbage},
        {"not ogg at all", MakeWav(SamplesToBytes(Sine(100, 1, 44100)), 1, 44100)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string brokenName = Put("broken.ogg", c.bytes);
        const std::string broken = folder.File("broken.ogg");
        ZOggVorbisStream byName(brokenName.c_str());
        EXPECT_FALSE(byName.IsDecoderOpen());
        char buffer[256];
        EXPECT_EQ(byName.Read(buffer, sizeof(buffer)), 0u);
        EXPECT_EQ(byName.GetSampleRate(), 0u);
        ZFile file(broken, FILE_READ);
        ASSERT_EQ(file.Open(), 0);
        ZOggVorbisStream byFile(&file);
        EXPECT_FALSE(byFile.IsDecoderOpen());
        EXPECT_EQ(byFile.Read(buffer, sizeof(buffer)), 0u);
        ZOggVorbisStream inMemory(c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(inMemory.IsDecoderOpen());
        EXPECT_EQ(inMemory.Read(buffer, sizeof(buffer)), 0u);
    }
    // Cut in the middle of the audio: what is there decodes, and it is the start of the music.
    const std::string longer = folder.File("long.ogg");
    WriteFile(longer, EncodeOgg(Sine(44100 * 6, 2, 44100), 2, 44100));
    const std::vector<int16_t> full = DecodeOggReference(longer);
    const std::vector<uint8_t> bytes = ReadFile(longer);
    const std::string cut =
        Put("cut.ogg",
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() * 6 / 10)));
    ZOggVorbisStream stream(cut.c_str());
    ASSERT_TRUE(stream.IsDecoderOpen());
    const std::vector<int16_t> decoded = ReadAll(stream, 4096);
    EXPECT_LT(decoded.size(), full.size());
    ASSERT_GT(decoded.size(), 44100u);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + 44100, full.begin()));
}

TEST_F(OggStream, ADecoderVerdictLetsTheFileGo)
{
    ZOggVorbisStream stream(name.c_str());
    ASSERT_TRUE(stream.IsDecoderOpen());
    EXPECT_GT(stream.GetBytesHeld(), 0u);
    sandbox::FailNextJob(ESandboxLane::Sounds, ESandboxFault::Crash);
    testing::internal::CaptureStderr();
    char buffer[256];
    EXPECT_EQ(stream.Read(buffer, sizeof(buffer)), 0u);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("the decoder crashed"), std::string::npos) << log;
    EXPECT_TRUE(stream.IsRefused());
    EXPECT_EQ(stream.GetBytesHeld(), 0u);
    // A verdict holds at the track's next turn.
    EXPECT_EQ(stream.Open(), 1);
}

// Granule positions that lie in the middle of the file: far ahead, going back (both seen before
// any decode), and a little ahead, which only the samples between two pages show; and none told
// but on the last page, where no stretch of the music could be found but by decoding all of it.
// Each refuses the music with one line; what was heard before was the music in order, never its
// start again.
TEST_F(OggStream, LyingGranulesAreRefusedWithOneLine)
{
    const std::string honest = folder.File("honest.ogg");
    WriteFile(honest, EncodeOgg(Sine(44100 * 12, 2, 44100, 9000.0, 300.0, 470.0), 2, 44100));
    const std::vector<int16_t> full = DecodeOggReference(honest);
    const std::vector<uint8_t> bytes = ReadFile(honest);
    const std::vector<size_t> pages = OggPages(bytes);
    ASSERT_GT(pages.size(), 8u);
    const size_t middle = pages.size() / 2;
    const uint64_t granule = GranuleAt(bytes, pages[middle]);
    ASSERT_LT(granule + 500, GranuleAt(bytes, pages[middle + 1]));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string why;
    };
    const Case cases[] = {
        {"ahead.ogg", WithGranule(bytes, middle, uint64_t(1) << 62),
         "its page at byte " + std::to_string(pages[middle]) + " claims "},
        {"back.ogg", WithGranule(bytes, middle, 1000), "its granule positions go back, from "},
        {"shifted.ogg", WithGranule(bytes, middle, granule + 500),
         "its granule positions do not follow its samples (sample "},
        {"unplaced.ogg", WithoutPositions(bytes),
         "its page at byte " + std::to_string(pages[2]) + " ends an audio packet but tells no position"},
    };
    ASSERT_EQ(GranuleAt(bytes, pages[1]), 0u) << "its headers take more than two pages";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = Put(c.name, c.bytes);
        ZOggVorbisStream stream(name.c_str());
        testing::internal::CaptureStderr();
        const std::vector<int16_t> decoded = ReadAll(stream, 176400);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(stream.IsRefused());
        EXPECT_EQ(log.rfind("Sound \"" + name + "\" is not played: " + c.why, 0), 0u) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        ASSERT_LE(decoded.size(), full.size());
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), full.begin()));
    }
}

// Pages whose bytes fail their check (a byte of the body changed): one in the middle, every
// tenth, and the last. Each costs its own samples, heard as silence; the music around them plays
// as it is, to the end its last page claims, read twice, and the track says once that it plays on
// past lost pages.
TEST_F(OggStream, APageThatFailsItsCheckCostsThatPageOnly)
{
    const std::string honest = folder.File("honest.ogg");
    WriteFile(honest, EncodeOgg(Sine(44100 * 36, 2, 44100, 9000.0, 300.0, 470.0), 2, 44100));
    const std::vector<int16_t> full = DecodeOggReference(honest);
    const std::vector<uint8_t> good = ReadFile(honest);
    const std::vector<size_t> pages = OggPages(good);
    ASSERT_GT(pages.size(), 30u);
    struct Case
    {
        const char* name;
        std::vector<size_t> damaged; // pages, apart from the headers
    };
    std::vector<size_t> tenths;
    for (size_t page = 10; page + 1 < pages.size(); page += 10)
        tenths.push_back(page);
    const Case cases[] = {
        {"damaged.ogg", {pages.size() / 2}}, {"tenths.ogg", tenths}, {"last.ogg", {pages.size() - 1}}};
    const auto pageEnd = [&](size_t page) { return page + 1 < pages.size() ? pages[page + 1] : good.size(); };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        for (size_t page : c.damaged)
            bytes[pageEnd(page) - 10] ^= 0x55;
        const std::string name = Put(c.name, bytes);
        ZOggVorbisStream stream(name.c_str());
        testing::internal::CaptureStderr();
        const std::vector<int16_t> decoded = ReadAll(stream, 176400);
        ASSERT_EQ(stream.Open(), 0);
        const std::vector<int16_t> again = ReadAll(stream, 176400);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log, "Sound \"" + name +
                           "\" plays on past a fault: pages of it fail their check, their samples "
                           "heard as silence\n");
        EXPECT_FALSE(stream.IsRefused());
        ASSERT_EQ(decoded.size(), full.size());
        EXPECT_EQ(again, decoded);
        // Each damaged page's samples and its neighbours' may differ; all else is the music.
        std::vector<bool> kept(full.size(), true);
        for (size_t page : c.damaged)
        {
            const size_t before = size_t(GranuleAt(bytes, pages[page - 1])) * 2;
            const size_t after =
                page + 1 < pages.size() ? size_t(GranuleAt(bytes, pages[page + 1])) * 2 : full.size();
            std::fill(kept.begin() + std::ptrdiff_t(before), kept.begin() + std::ptrdiff_t(after), false);
            EXPECT_NE(std::vector<int16_t>(full.begin() + std::ptrdiff_t(before),
                                           full.begin() + std::ptrdiff_t(after)),
                      std::vector<int16_t>(decoded.begin() + std::ptrdiff_t(before),
                                           decoded.begin() + std::ptrdiff_t(after)))
                << "damaged page " << page << " was decoded";
        }
        size_t differing = 0;
        for (size_t i = 0; i < full.size(); ++i)
            differing += kept[i] && decoded[i] != full[i];
        EXPECT_EQ(differing, 0u);
    }
}

// A page in the middle marked as the stream's last: the decode ends there, short of the end the
// file's last page claims. The track ends there, read twice, and says so once.
TEST_F(OggStream, ADecodeThatEndsShortSaysSoOnce)
{
    const std::string honest = folder.File("honest.ogg");
    WriteFile(honest, EncodeOgg(Sine(44100 * 12, 2, 44100, 9000.0, 300.0, 470.0), 2, 44100));
    const std::vector<int16_t> full = DecodeOggReference(honest);
    std::vector<uint8_t> bytes = ReadFile(honest);
    const std::vector<size_t> pages = OggPages(bytes);
    ASSERT_GT(pages.size(), 8u);
    const size_t middle = pages.size() / 2;
    bytes[pages[middle] + 5] |= 0x04;
    RewritePageCrc(bytes, pages[middle]);
    const uint64_t end = GranuleAt(bytes, pages[middle]);
    const std::string name = Put("short.ogg", bytes);
    ZOggVorbisStream stream(name.c_str());
    testing::internal::CaptureStderr();
    const std::vector<int16_t> decoded = ReadAll(stream, 176400);
    ASSERT_EQ(stream.Open(), 0);
    const std::vector<int16_t> again = ReadAll(stream, 176400);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "Sound \"" + name + "\" plays on past a fault: its samples end at " + std::to_string(end) +
                       ", short of the " + std::to_string(full.size() / 2) + " its last page claims\n");
    EXPECT_FALSE(stream.IsRefused());
    EXPECT_EQ(decoded, std::vector<int16_t>(full.begin(), full.begin() + std::ptrdiff_t(end * 2)));
    EXPECT_EQ(again, decoded);
}

// What a track's file may weigh: its audio packets against their block, its bytes against the
// seconds it claims (as a real encoder writes them at its highest quality, with a margin), and
// the pages of another stream beside it. Noise coded at the highest quality with packets grown a
// little plays as it is; grown further, or beside a second stream, it is refused with one line.
TEST_F(OggStream, AMusicFileIsWeighedByWhatItHolds)
{
    const uint32_t frames = 48000 * 8;
    struct Case
    {
        const char* name;
        size_t grow;
        size_t onlyPacket;
        size_t otherBytes;
        std::string why; // empty: it plays
    };
    const size_t all = size_t(-1);
    const Case cases[] = {
        {"real.ogg", 0, all, 0, ""},
        {"grown.ogg", 300, all, 0, ""},
        {"packet.ogg", 3000, 100, 0, "its audio packet at byte "},
        {"bytes.ogg", 1100, all, 0, "its file of "},
        {"beside.ogg", 0, all, 200000,
         "its pages of other streams than its sound's hold more than 65536 bytes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = Put(c.name, GrownNoise(frames, c.grow, c.otherBytes, c.onlyPacket));
        ZOggVorbisStream stream(name.c_str());
        testing::internal::CaptureStderr();
        stream.Prepare();
        const std::string log = testing::internal::GetCapturedStderr();
        if (!c.why.empty())
        {
            EXPECT_TRUE(stream.IsRefused());
            EXPECT_EQ(log.rfind("Sound \"" + name + "\" is not played: " + c.why, 0), 0u) << log;
            continue;
        }
        EXPECT_EQ(log, "");
        const std::vector<int16_t> reference = DecodeOggReference(folder.File(c.name));
        ASSERT_EQ(reference.size(), size_t(frames) * 2);
        EXPECT_EQ(ReadAll(stream, 176400), reference);
    }
}

// A track by name holds its header pages between decodes, never its file: the process grows by
// what a few seconds of samples take however large the track.
TEST_F(OggStream, ATrackHoldsItsHeadersNotItsFile)
{
    const std::string name = Put("long.ogg", GrownNoise(48000 * 300, 300));
    const int64_t fileBytes = int64_t(ReadFile(folder.File("long.ogg")).size());
    ASSERT_GT(fileBytes, 24 << 20);
    const auto resident = []
    {
        FILE* status = std::fopen("/proc/self/status", "r");
        long kb = 0;
        char line[256];
        while (status && std::fgets(line, sizeof(line), status))
            if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1)
                break;
        if (status)
            std::fclose(status);
        return int64_t(kb) << 10;
    };
    ZOggVorbisStream stream(name.c_str());
    const int64_t before = resident();
    stream.DecodeAhead();
    ASSERT_TRUE(stream.IsDecoderOpen());
    const int64_t grown = resident() - before;
    EXPECT_LT(stream.GetBytesHeld(), 64u << 10);
    // Six seconds decoded ahead: 2.3 MB of samples.
    EXPECT_LT(grown, fileBytes / 2) << "the process grew by " << grown << " bytes for a file of "
                                    << fileBytes;
    std::vector<uint8_t> some(48000 * 4 * 20);
    EXPECT_EQ(stream.Read(some.data(), some.size()), some.size());
    EXPECT_EQ(stream.GetSize(), fileBytes);
}

TEST_F(OggStream, MissingFileGivesNoStream)
{
    ZOggVorbisStream stream("audio:absent.ogg");
    EXPECT_FALSE(stream.IsDecoderOpen());
    EXPECT_EQ(stream.Open(), 1);
}
