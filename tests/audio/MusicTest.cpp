// Play-list music streamed by the music thread into the ring, checked through the manual pump:
// the rendered PCM equals the decoded tracks back to back; lists loop, one-shot lists end in
// silence, fades move the ring's volume, and the thread stops and is joined at shutdown.
// Sections:
//   Play lists and broken tracks
//   Tracks to their last sample
//   Formats, fades and pauses
//   The music thread and late decodes
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixture.h"
#include "engine/audio/ZAudioNullSound.h"
#include "engine/audio/ZOggVorbisStream.h"
#include "engine/audio/ZVorbisDecoder.h"
#include "engine/platform/ZSandbox.h"
#include "tests/support/GameProcess.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/TestFiles.h"

using namespace audiotest;

namespace
{
class Music : public ManualAudioTest
{
protected:
    void SetUp() override
    {
        ManualAudioTest::SetUp();
        // Full music volume, so that the ring's samples reach the output unchanged.
        g_audioVolumeMusic.SetValue(1.0f);
        first = Put("first.ogg", EncodeOgg(Sine(44100 * 5 / 2, 2, 44100, 10000.0, 330.0, 440.0), 2, 44100));
        second = Put("second.ogg", EncodeOgg(Sine(44100 * 3 / 2, 2, 44100, 8000.0, 550.0, 220.0), 2, 44100));
        firstPcm = DecodeOggReference(folder.File("first.ogg"));
        secondPcm = DecodeOggReference(folder.File("second.ogg"));
    }

    // Lets the music thread take two steps, so that it has seen everything rendered so far.
    void WaitForThread()
    {
        ZAudioThread& thread = audio->GetMusicThread();
        ASSERT_TRUE(thread.IsRunning());
        const uint32_t start = thread.GetStepCount();
        for (int i = 0; i < 1000 && thread.GetStepCount() < start + 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(thread.GetStepCount(), start + 2) << "the music thread stalled";
    }

    // The music starts once the decoder thread has read its track and decoded its start. A track
    // before it whose decoder spins costs up to three processor limits on a crowded machine (asked
    // again with twice the limit), however long the clock takes to give them: only a hang is told
    // from a slow run, a wait in which the decoders spend nothing for longer than a decoder may
    // wait on nothing before it is ended.
    void WaitForMusic()
    {
        const SSandboxLimits limits = sandbox::ForThisBuild(
            SSandboxLimits{0, vorbisdecoder::kMusicMilliseconds, vorbisdecoder::kMusicProcessorMilliseconds});
        qvtest::WaitWhileGrandchildrenWork([this] { return audio->IsMusicRingPlaying(); },
                                           std::chrono::milliseconds(limits.milliseconds) +
                                               std::chrono::seconds(30));
        ASSERT_TRUE(audio->IsMusicRingPlaying()) << "the music never started";
    }

    // Renders `seconds` of output in half seconds, letting the thread refill in between.
    std::vector<int16_t> Play(double seconds)
    {
        std::vector<int16_t> out;
        const uint32_t chunk = 44100 / 2;
        for (uint32_t done = 0; done < uint32_t(seconds * 44100.0); done += chunk)
        {
            const std::vector<int16_t> part = Render(chunk);
            out.insert(out.end(), part.begin(), part.end());
            WaitForThread();
        }
        return out;
    }

    static std::vector<int16_t> Concat(std::initializer_list<const std::vector<int16_t>*> parts,
                                       size_t samples)
    {
        std::vector<int16_t> out;
        while (out.size() < samples)
            for (const std::vector<int16_t>* p : parts)
                out.insert(out.end(), p->begin(), p->end());
        out.resize(samples);
        return out;
    }

    std::string first;
    std::string second;
    std::vector<int16_t> firstPcm;
    std::vector<int16_t> secondPcm;
};

// A stereo tone whose pitch glides all along: no stretch of it equals another, so a stretch
// played twice cannot pass for the music going on.
std::vector<int16_t> Glide(uint32_t frames)
{
    std::vector<int16_t> out(size_t(frames) * 2);
    double phase = 0.0;
    for (uint32_t i = 0; i < frames; ++i)
    {
        phase += 2.0 * M_PI * (200.0 + 600.0 * double(i) / double(frames)) / 44100.0;
        out[2 * i] = int16_t(9000.0 * std::sin(phase));
        out[2 * i + 1] = int16_t(7000.0 * std::sin(1.5 * phase));
    }
    return out;
}

// The output against a straight decode, frame by frame: each frame is the decode's next one, or
// silence put in while the music waited. Anything else (a stretch again, a jump) is wrong.
struct SFollowed
{
    size_t heard = 0;   // frames of the decode heard, in order
    size_t silence = 0; // frames of silence put in
    size_t wrongAt = size_t(-1);
};

// Goes on following `out` from its frame `from`, `f` telling what the frames before it were.
void FollowOn(SFollowed& f, const std::vector<int16_t>& out, size_t from, const std::vector<int16_t>& decode)
{
    for (size_t i = 2 * from; f.wrongAt == size_t(-1) && i + 1 < out.size(); i += 2)
    {
        const size_t d = 2 * f.heard;
        if (d + 1 < decode.size() && out[i] == decode[d] && out[i + 1] == decode[d + 1])
            ++f.heard;
        else if (out[i] == 0 && out[i + 1] == 0)
            ++f.silence;
        else
            f.wrongAt = i / 2;
    }
}

SFollowed Follow(const std::vector<int16_t>& out, const std::vector<int16_t>& decode)
{
    SFollowed f;
    FollowOn(f, out, 0, decode);
    return f;
}

// Where the 0.01 s of `out` from frame `at` on are found in `decode`, in words, for a report on
// music gone wrong: a stretch again, one skipped, or none of the decode at all.
std::string FoundIn(const std::vector<int16_t>& out, size_t at, const std::vector<int16_t>& decode)
{
    const size_t span = 441 * 2;
    if (at == size_t(-1) || 2 * at + span > out.size())
        return "";
    const auto from = out.begin() + std::ptrdiff_t(2 * at);
    const auto found = std::search(decode.begin(), decode.end(), from, from + std::ptrdiff_t(span));
    if (found == decode.end())
        return "found nowhere in the track";
    return "the track's frame " + std::to_string((found - decode.begin()) / 2);
}

size_t FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return i;
    return a.size() == b.size() ? size_t(-1) : std::min(a.size(), b.size());
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Play lists and broken tracks

TEST_F(Music, PlayListStreamsOnTheMusicThreadWithoutGaps)
{
    ZPlayList list;
    list.SetListName("sand_tracks");
    list.AddTrack(first.c_str(), ZPlayListTrack::kStays);
    list.AddTrack(second.c_str(), ZPlayListTrack::kStays);
    EXPECT_FALSE(audio->GetMusicThread().IsRunning());
    audio->PlayPlayList(&list);
    WaitForMusic();
    EXPECT_TRUE(audio->IsMusicOn());
    EXPECT_EQ(audio->GetMusicThread().GetName(), "music_thread");
    EXPECT_EQ(audio->GetMusicThread().GetPeriod(), 80u);
    EXPECT_EQ(audio->GetPlayListCopy().GetListId(), ZNameId("sand_tracks").Value());
    // Two rounds of the list: 8 seconds, more than twice the ring.
    const std::vector<int16_t> out = Play(9.0);
    const std::vector<int16_t> expected = Concat({&firstPcm, &secondPcm}, out.size());
    EXPECT_EQ(FirstDifference(out, expected), size_t(-1));
    EXPECT_TRUE(audio->IsMusicOn());
}

TEST_F(Music, OneShotListEndsInSilenceAndStops)
{
    ZPlayList list;
    list.AddTrack(second.c_str(), ZPlayListTrack::kRemove);
    audio->PlayPlayList(&list);
    WaitForMusic();
    const std::vector<int16_t> out = Play(4.0);
    std::vector<int16_t> expected = secondPcm;
    expected.resize(out.size(), 0);
    EXPECT_EQ(FirstDifference(out, expected), size_t(-1));
    EXPECT_FALSE(audio->IsMusicOn());
    uint32_t status = 0;
    audio->GetMusicBuffer()->GetStatus(&status);
    EXPECT_EQ(status & kSoundStatusPlaying, 0u);
    // The list kept by the resource still has its track; the copy has none.
    EXPECT_EQ(list.GetTrackCount(), 1u);
    EXPECT_EQ(audio->GetPlayListCopy().GetTrackCount(), 0u);
}

// The frame asks which music plays (a screen's music, a dive's) while the music thread steps the
// list and drops a one-shot track from it: what it reads is either list, never half of one.
TEST_F(Music, WhatPlaysIsAskedWhileAOneShotTrackLeaves)
{
    ZPlayList list;
    list.SetListName("sand_tracks");
    list.AddTrack(second.c_str(), ZPlayListTrack::kRemove);
    list.AddTrack(first.c_str(), ZPlayListTrack::kStays);
    audio->PlayPlayList(&list);
    WaitForMusic();
    // Asked as the frames go, while the thread refills what each half second took from the ring.
    ZAudioThread& thread = audio->GetMusicThread();
    size_t left = 2;
    for (int chunk = 0; chunk < 60 && left == 2; ++chunk)
    {
        Render(44100 / 2);
        const uint32_t start = thread.GetStepCount();
        for (int i = 0; i < 5000 && thread.GetStepCount() < start + 2; ++i)
        {
            const ZPlayListData now = audio->GetPlayListCopy();
            left = now.GetTrackCount();
            ASSERT_EQ(now.GetListId(), ZNameId("sand_tracks").Value());
            ASSERT_STREQ(now.CurrentTrack(), left == 2 ? second.c_str() : first.c_str()) << left;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(left, 1u) << "the one-shot track left once played";
    EXPECT_TRUE(audio->IsMusicOn());
}

TEST_F(Music, BrokenTracksAreSkipped)
{
    const std::string broken = Put("broken.ogg", std::vector<uint8_t>(50, 'x'));
    ZPlayList list;
    list.AddTrack(broken.c_str(), ZPlayListTrack::kStays);
    list.AddTrack(second.c_str(), ZPlayListTrack::kStays);
    list.AddTrack("audio:absent.ogg", ZPlayListTrack::kStays);
    audio->PlayPlayList(&list);
    WaitForMusic();
    // The good track from its start, in order, twice: the list goes round past the broken ones.
    // A refill late on a crowded machine (the sanitizers' build beside others, the decoders'
    // server given no processor) is heard as silence, never as a stretch again. Played until then,
    // however many refills the decoder's pace takes: how much silence a crowded machine puts in
    // says nothing of the tracks skipped.
    const size_t until = secondPcm.size(); // frames: the track twice
    const std::vector<int16_t> decode = Concat({&secondPcm}, secondPcm.size() * 3);
    std::vector<int16_t> out;
    for (int i = 0; i < 400 && Follow(out, decode).heard < until && Follow(out, decode).wrongAt == size_t(-1);
         ++i)
    {
        const std::vector<int16_t> part = Play(0.5);
        out.insert(out.end(), part.begin(), part.end());
    }
    const SFollowed f = Follow(out, decode);
    std::printf("%.2f s of the good track heard in order, %.2f s of silence put in\n",
                double(f.heard) / 44100.0, double(f.silence) / 44100.0);
    EXPECT_EQ(f.wrongAt, size_t(-1)) << "neither the good track going on nor silence at " << f.wrongAt
                                     << " after " << f.heard
                                     << " heard: " << FoundIn(out, f.wrongAt, secondPcm);
    EXPECT_GE(f.heard, until) << "the good track did not play whole and again";
}

// A track the judges refuse (a header too large, granule positions that lie or are not told) and a track
// whose decoder crashes or spins: each is named once and the next track plays at once, from its start.
TEST_F(Music, ATrackThatFailsGivesWayToTheNext)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        ESandboxFault fault;
        std::string why;
    };
    // Ten seconds, so that a page in the middle is not its last.
    const std::vector<uint8_t> longer = EncodeOgg(Sine(44100 * 10, 2, 44100, 9000.0, 300.0, 470.0), 2, 44100);
    const size_t middle = OggPages(longer).size() / 2;
    const std::vector<uint8_t> unplaced = WithoutPositions(longer);
    size_t firstUnplaced = 0;
    for (size_t at : OggPages(unplaced))
        if (firstUnplaced == 0 && GranuleAt(unplaced, at) == ~uint64_t(0))
            firstUnplaced = at;
    const Case cases[] = {
        {"music_comment.ogg", WithComment(EncodeOgg(Sine(44100, 2, 44100), 2, 44100), (1u << 20) + 1000),
         ESandboxFault::None, "its header packet 2 is larger than 1048576 bytes"},
        {"music_crash.ogg", ReadFile(folder.File("first.ogg")), ESandboxFault::Crash,
         "the decoder crashed (signal 11)"},
        {"music_spin.ogg", ReadFile(folder.File("first.ogg")), ESandboxFault::Spin,
         "the decoder took more than "},
        // Granule positions that lie in the middle: far ahead, and going back.
        {"music_ahead.ogg", WithGranule(longer, middle, uint64_t(1) << 62), ESandboxFault::None,
         "its page at byte "},
        {"music_back.ogg", WithGranule(longer, middle, 100), ESandboxFault::None,
         "its granule positions go back, from "},
        // None but on the last page: no stretch of it can be found or placed but by all of it.
        {"music_unplaced.ogg", unplaced, ESandboxFault::None,
         "its page at byte " + std::to_string(firstUnplaced) + " ends an audio packet but tells no position"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string bad = Put(c.name, c.bytes);
        ZPlayList list;
        list.AddTrack(bad.c_str(), ZPlayListTrack::kStays);
        list.AddTrack(second.c_str(), ZPlayListTrack::kStays);
        sandbox::FailNextJob(ESandboxLane::Sounds, c.fault);
        testing::internal::CaptureStderr();
        audio->PlayPlayList(&list);
        WaitForMusic();
        std::vector<int16_t> out = Play(1.5);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.rfind("Sound \"" + bad + "\" is not played: " + c.why, 0), 0u) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        out.resize(secondPcm.size());
        EXPECT_EQ(FirstDifference(out, secondPcm), size_t(-1));
        audio->StopMusic();
    }
}

TEST_F(Music, ListOfOnlyBrokenTracksPlaysSilence)
{
    const std::string broken = Put("broken.ogg", std::vector<uint8_t>(50, 'x'));
    ZPlayList list;
    list.AddTrack(broken.c_str(), ZPlayListTrack::kStays);
    audio->PlayPlayList(&list);
    EXPECT_EQ(Play(1.0), std::vector<int16_t>(44100 * 2, 0));
}

// ---------------------------------------------------------------------------------------------
// Tracks to their last sample

namespace
{
class MusicLoops : public Music
{
protected:
    // Plays the track looping until `loops` rounds of its straight decode were heard in order (with
    // silence put in where the music waited), anything else was heard, or 20 s of output past the
    // rounds went by; what was heard, in `*f`, reported.
    void PlayLoops(const std::string& track, const std::vector<int16_t>& decode, size_t loops, SFollowed* f)
    {
        *f = SFollowed{};
        audio->PlayMusic(track.c_str());
        WaitForMusic();
        if (HasFatalFailure())
            return;
        const std::vector<int16_t> looped = Concat({&decode}, decode.size() * (loops + 1));
        const size_t until = decode.size() / 2 * loops;
        std::vector<int16_t> out;
        while (f->heard < until && f->wrongAt == size_t(-1) && out.size() / 2 < until + 20 * 44100)
        {
            const size_t from = out.size() / 2;
            const std::vector<int16_t> part = Play(0.5);
            out.insert(out.end(), part.begin(), part.end());
            FollowOn(*f, out, from, looped);
        }
        std::printf("%s: %.3f s of %zu rounds of %.3f s heard in order, %.3f s of silence put in%s%s\n",
                    track.c_str(), double(f->heard) / 44100.0, loops, double(decode.size() / 2) / 44100.0,
                    double(f->silence) / 44100.0, f->wrongAt == size_t(-1) ? "" : "; then ",
                    FoundIn(out, f->wrongAt, decode).c_str());
        audio->StopMusic();
    }

    // A track of `seconds` whose last page starts at `lastPageFrom` at most: a glide, then a tone in
    // its last 0.3 s, so that its end is heard or missed.
    static std::vector<uint8_t> Tail(double seconds, double lastPageFrom)
    {
        const uint32_t frames = uint32_t(std::lround(seconds * 44100.0));
        std::vector<int16_t> samples = Glide(frames);
        const std::vector<int16_t> tone = Sine(44100 * 3 / 10, 2, 44100, 12000.0, 880.0, 990.0);
        std::copy(tone.begin(), tone.end(), samples.end() - std::ptrdiff_t(tone.size()));
        return EncodeOgg(samples, 2, 44100, uint64_t(std::lround(lastPageFrom * 44100.0)));
    }

    // Tracks whose last page straddles the end of a segment of decode, by much or by a frame, in
    // the first segment and in a later one.
    struct STail
    {
        const char* name;
        double seconds;      // the track
        double lastPageFrom; // where its last page starts, at most
    };
    static constexpr STail kTails[] = {
        {"tail_296.ogg", 3.3, 2.96},
        {"tail_250.ogg", 3.05, 2.5},
        {"tail_frame.ogg", 3.0 + 1.0 / 44100.0, 2.9},
        {"tail_later.ogg", 6.2, 5.9},
    };
};
} // namespace

// The shop's music as the build makes it: its last page runs from before the end of a segment of
// decode to past it. Three rounds of it are its straight decode, each to its last sample, each
// next round from the sample after it.
TEST_F(MusicLoops, TheShopsMusicLoopsWholeToItsLastSample)
{
    const std::string shipped = std::string(QV_BINARY_DIR) + "/home/media/quorvane/audio/music_shop.ogg";
    const std::vector<uint8_t> bytes = ReadFile(shipped);
    ASSERT_FALSE(bytes.empty()) << shipped;
    const std::string track = Put("music_shop.ogg", bytes);
    const std::vector<int16_t> decode = DecodeOggReference(shipped);
    const std::vector<size_t> pages = OggPages(bytes);
    const uint64_t segment = 44100ull * ZOggVorbisStream::kSegmentSeconds;
    const uint64_t frames = decode.size() / 2;
    ASSERT_EQ(GranuleAt(bytes, pages.back()), frames);
    ASSERT_LT(GranuleAt(bytes, pages[pages.size() - 2]), frames / segment * segment)
        << "its last page no longer straddles a segment's end";
    SFollowed f;
    PlayLoops(track, decode, 3, &f);
    EXPECT_EQ(f.wrongAt, size_t(-1)) << "neither the track going on nor silence after " << f.heard;
    EXPECT_GE(f.heard, 3 * frames) << "three rounds of the track were not heard whole";
}

// Tracks whose last page straddles the end of a segment of decode (kTails). Each round is heard
// to its last sample, the tone included.
TEST_F(MusicLoops, ALastPageOverASegmentsEndIsHeardEveryRound)
{
    const uint64_t segment = 44100ull * ZOggVorbisStream::kSegmentSeconds;
    for (const STail& c : kTails)
    {
        SCOPED_TRACE(c.name);
        const uint32_t frames = uint32_t(std::lround(c.seconds * 44100.0));
        const std::vector<uint8_t> bytes = Tail(c.seconds, c.lastPageFrom);
        const std::string track = Put(c.name, bytes);
        const std::vector<int16_t> decode = DecodeOggReference(folder.File(c.name));
        ASSERT_EQ(decode.size(), size_t(frames) * 2);
        const std::vector<size_t> pages = OggPages(bytes);
        const uint64_t before = GranuleAt(bytes, pages[pages.size() - 2]);
        ASSERT_EQ(GranuleAt(bytes, pages.back()), frames);
        ASSERT_LE(before, uint64_t(std::lround(c.lastPageFrom * 44100.0)));
        ASSERT_LT(before, frames / segment * segment) << "its last page does not straddle a segment's end";
        SFollowed f;
        PlayLoops(track, decode, 3, &f);
        EXPECT_EQ(f.wrongAt, size_t(-1)) << "neither the track going on nor silence after " << f.heard;
        EXPECT_GE(f.heard, 3u * frames) << "three rounds of the track were not heard whole";
    }
}

// The same tracks with the end-of-stream flag cleared on their last page, whose position still
// trims the samples its last packet gives: the decoder then trims nothing, and a straight decode
// hears every sample. Each round is that decode to its last sample, the next from its first.
TEST_F(MusicLoops, ALastPageThatTrimsWithoutTheEndFlagIsHeardToItsLastSample)
{
    for (const STail& c : kTails)
    {
        SCOPED_TRACE(c.name);
        const uint32_t frames = uint32_t(std::lround(c.seconds * 44100.0));
        std::vector<uint8_t> bytes = Tail(c.seconds, c.lastPageFrom);
        const std::vector<size_t> pages = OggPages(bytes);
        ASSERT_TRUE(bytes[pages.back() + 5] & 0x04) << "the encoder no longer flags its last page";
        bytes[pages.back() + 5] &= uint8_t(~0x04);
        RewritePageCrc(bytes, pages.back());
        const std::string track = Put(c.name, bytes);
        const std::vector<int16_t> decode = DecodeOggReference(folder.File(c.name));
        ASSERT_EQ(GranuleAt(bytes, pages.back()), frames);
        ASSERT_GT(decode.size(), size_t(frames) * 2) << "its last page trims nothing";
        SFollowed f;
        PlayLoops(track, decode, 3, &f);
        EXPECT_EQ(f.wrongAt, size_t(-1)) << "neither the track going on nor silence after " << f.heard;
        EXPECT_GE(f.heard, 3 * decode.size() / 2) << "three rounds of the track were not heard whole";
    }
}

// ---------------------------------------------------------------------------------------------
// Formats, fades and pauses

TEST_F(Music, PlayMusicRewindsTheSameFileAndNoMusicKeepsWhatPlays)
{
    audio->PlayMusic(first.c_str());
    WaitForMusic();
    std::vector<int16_t> out = Play(0.5);
    ZOggVorbisStream* stream = audio->GetMusicStream();
    audio->PlayMusic(first.c_str());
    WaitForMusic();
    EXPECT_EQ(audio->GetMusicStream(), stream) << "the same file is rewound, not reopened";
    out = Play(1.0);
    EXPECT_EQ(FirstDifference(out, Concat({&firstPcm}, out.size())), size_t(-1));

    ScopedSetting noMusic(g_audioNoMusic, true);
    audio->PlayMusic(second.c_str());
    EXPECT_TRUE(audio->IsMusicOn());
    EXPECT_STREQ(audio->GetPlayListCopy().CurrentTrack(), first.c_str());
}

TEST_F(Music, MonoMusicGetsAOneChannelRing)
{
    const std::string mono = Put("mono.ogg", EncodeOgg(Sine(44100, 1, 44100), 1, 44100));
    const std::vector<int16_t> pcm = DecodeOggReference(folder.File("mono.ogg"));
    audio->PlayMusic(mono.c_str());
    WaitForMusic();
    EXPECT_EQ(audio->GetMusicChannels(), 1);
    ZSoundFormat format;
    audio->GetMusicBuffer()->GetFormat(&format);
    EXPECT_EQ(format.channels, 1u);
    const std::vector<int16_t> out = Play(0.75);
    for (size_t i = 0; i < out.size() / 2; ++i)
    {
        ASSERT_EQ(out[2 * i], pcm[i]) << i;
        ASSERT_EQ(out[2 * i + 1], pcm[i]) << i;
    }
}

TEST_F(Music, ATrackOfAnotherFormatFollowsOnceThePreviousOneHasPlayed)
{
    // Stereo 44,100 Hz, then mono at the same rate, then stereo at 22,050 Hz: the ring changes
    // format between them, and neither the end of a track nor the next one may be lost.
    const std::string mono = Put("mono.ogg", EncodeOgg(Sine(44100, 1, 44100, 9000.0, 610.0), 1, 44100));
    const std::vector<int16_t> monoPcm = DecodeOggReference(folder.File("mono.ogg"));
    const std::string slow =
        Put("slow.ogg", EncodeOgg(Sine(22050, 2, 22050, 9000.0, 300.0, 200.0), 2, 22050));
    ZPlayList list;
    list.AddTrack(first.c_str(), ZPlayListTrack::kRemove);
    list.AddTrack(mono.c_str(), ZPlayListTrack::kRemove);
    list.AddTrack(slow.c_str(), ZPlayListTrack::kRemove);
    audio->PlayPlayList(&list);
    WaitForMusic();
    const std::vector<int16_t> out = Play(6.0);
    ASSERT_GT(out.size(), firstPcm.size());
    EXPECT_EQ(FirstDifference(
                  std::vector<int16_t>(out.begin(), out.begin() + std::ptrdiff_t(firstPcm.size())), firstPcm),
              size_t(-1));
    // The mono track, both channels alike, after at most a short pause.
    std::vector<int16_t> monoStereo;
    for (int16_t s : monoPcm)
        monoStereo.insert(monoStereo.end(), {s, s});
    size_t found = size_t(-1);
    for (size_t at = firstPcm.size(); at + monoStereo.size() <= out.size() && at < firstPcm.size() + 44100;
         at += 2)
    {
        if (std::equal(monoStereo.begin(), monoStereo.end(), out.begin() + std::ptrdiff_t(at)))
        {
            found = at;
            break;
        }
    }
    ASSERT_NE(found, size_t(-1)) << "the mono track did not follow";
    // Then the slow track plays (at its own rate), and the list ends in silence.
    const size_t slowStart = found + monoStereo.size();
    size_t loud = 0;
    for (size_t i = slowStart; i < std::min(out.size(), slowStart + 44100 * 2); ++i)
        loud += std::abs(int(out[i])) > 1000;
    EXPECT_GT(loud, size_t(44100));
    EXPECT_EQ(audio->GetMusicSampleRate(), 22050);
    EXPECT_EQ(audio->GetMusicChannels(), 2);
    EXPECT_FALSE(audio->IsMusicOn());
}

TEST_F(Music, FadesMoveTheRingVolume)
{
    audio->PlayMusic(first.c_str());
    WaitForMusic();
    auto ringVolume = [this]
    {
        int32_t v = 0;
        audio->GetMusicBuffer()->GetVolume(&v);
        return v;
    };
    EXPECT_EQ(ringVolume(), 0);
    audio->FadeOutMusic(2.0f);
    audio->StepFades(0.5f);
    EXPECT_FLOAT_EQ(ZAudioBase::GetFadeFactor(), 0.75f);
    EXPECT_EQ(ringVolume(), ZAudioDirectSound::VolumeToDevice(0.75f));
    // Half-way through the fade-out a fade-in of the same length continues from the level
    // reached, with no dip.
    audio->StepFades(0.5f);
    audio->FadeInMusic(2.0f);
    EXPECT_FLOAT_EQ(ZAudioBase::GetFadeFactor(), 0.5f);
    EXPECT_EQ(ringVolume(), ZAudioDirectSound::VolumeToDevice(0.5f));
    EXPECT_FLOAT_EQ(audio->GetFadeInRemaining(), 1.0f);
    audio->StepFades(0.5f);
    EXPECT_FLOAT_EQ(ZAudioBase::GetFadeFactor(), 0.75f);
    audio->StepFades(1.0f);
    EXPECT_FLOAT_EQ(ZAudioBase::GetFadeFactor(), 1.0f);
    EXPECT_EQ(audio->GetFadeInRemaining(), -1.0f);
    // A fade-out that runs out stops the music and leaves the factor at 1.
    audio->FadeOutMusic(1.0f);
    audio->StepFades(0.6f);
    EXPECT_TRUE(audio->IsMusicOn());
    audio->StepFades(0.6f);
    EXPECT_FALSE(audio->IsMusicOn());
    EXPECT_FLOAT_EQ(ZAudioBase::GetFadeFactor(), 1.0f);
    audio->PlayMusic(first.c_str());
    WaitForMusic();
    EXPECT_EQ(ringVolume(), 0);
    // A play list started during a fade plays at full level.
    audio->FadeOutMusic(1.0f);
    audio->StepFades(0.5f);
    audio->PlayMusic(second.c_str());
    EXPECT_EQ(ringVolume(), 0);
    EXPECT_EQ(audio->GetFadeOutRemaining(), -1.0f);
    // The music and master volumes and mute reach the ring.
    audio->SetMusicVolume(0.25f);
    EXPECT_EQ(ringVolume(), -1500);
    audio->SetMasterVolume(0.0f);
    EXPECT_EQ(ringVolume(), -10000);
    g_audioMute.SetValue(true);
    g_audioMute.SetValue(false);
    EXPECT_EQ(g_audioVolumeMaster.GetValue(), 1.0f);
    EXPECT_EQ(ringVolume(), -1500);
}

TEST_F(Music, PauseHoldsTheRing)
{
    audio->PlayMusic(first.c_str());
    WaitForMusic();
    std::vector<int16_t> out = Play(0.5);
    audio->PauseAll(true);
    EXPECT_EQ(Render(4410), std::vector<int16_t>(4410 * 2, 0));
    WaitForThread();
    audio->PauseAll(false);
    const std::vector<int16_t> rest = Play(2.0);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(FirstDifference(out, Concat({&firstPcm}, out.size())), size_t(-1));
}

TEST_F(Music, AMusicPauseOutlastsAPauseOfEverything)
{
    // The pause menu holds the music; losing and regaining the focus meanwhile pauses and
    // resumes everything, and the music stays held until the menu lets it go.
    audio->PlayMusic(first.c_str());
    WaitForMusic();
    std::vector<int16_t> out = Play(0.5);
    const std::vector<int16_t> silence(4410 * 2, 0);
    audio->PauseMusic(true);
    EXPECT_EQ(Render(4410), silence);
    audio->PauseAll(true);
    audio->PauseAll(true);
    audio->PauseAll(false);
    EXPECT_EQ(Render(4410), silence) << "the music came back under the pause menu";
    WaitForThread();
    EXPECT_EQ(Render(4410), silence);
    audio->PauseMusic(false);
    const std::vector<int16_t> rest = Play(1.0);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(FirstDifference(out, Concat({&firstPcm}, out.size())), size_t(-1));
}

// ---------------------------------------------------------------------------------------------
// The music thread and late decodes

TEST_F(Music, ThreadStopsAndIsJoinedAtShutdown)
{
    audio->PlayMusic(first.c_str());
    WaitForMusic();
    Play(0.25);
    const uint32_t tid = audio->GetMusicThread().GetThreadId();
    ASSERT_NE(tid, 0u);
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    struct stat st;
    EXPECT_EQ(stat(task.c_str(), &st), 0);
    audio.reset();
    EXPECT_EQ(g_audio, nullptr);
    EXPECT_NE(stat(task.c_str(), &st), 0) << "the music thread still exists";
}

// A game saving its way out closes its music: its threads end, and music asked for by the screens
// torn down after it starts no thread, so no decoder is read or forked while the game shuts down.
TEST_F(Music, AClosedGameStartsNoMusicAgain)
{
    const auto musicThreads = []
    {
        int count = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
            if (qvtest::ReadWholeFile(task.path() / "comm").rfind("music_", 0) == 0)
                ++count;
        return count;
    };
    audio->PlayMusic(first.c_str());
    WaitForMusic();
    Play(0.25);
    ASSERT_GT(musicThreads(), 0);
    audio->CloseMusic();
    EXPECT_EQ(musicThreads(), 0) << "the music's threads outlived the close";
    audio->PlayMusic(second.c_str());
    Render(44100 / 4);
    EXPECT_EQ(musicThreads(), 0) << "music asked for after the close started its threads again";
}

// A decoder slower than the ring's lead, then one whose server is stopped for 7 s: the music falls
// silent where it ran out and goes on from there; no stretch is heard twice.
class LateMusic : public Music
{
protected:
    void SetUp() override
    {
        Music::SetUp();
        glide = Put("glide.ogg", EncodeOgg(Glide(44100 * 40), 2, 44100));
        decode = DecodeOggReference(folder.File("glide.ogg"));
        audio->PlayMusic(glide.c_str());
        WaitForMusic();
        out = Play(2.0);
    }
    void TearDown() override
    {
        ZOggVorbisStream::SetDecodeDelayForTests(0);
        Music::TearDown();
    }
    // Plays on until `seconds` more of the music have been heard.
    void PlayUntilHeard(double seconds)
    {
        const size_t until = Follow(out, decode).heard + size_t(seconds * 44100.0);
        for (int i = 0; i < 400 && Follow(out, decode).heard < until; ++i)
        {
            const std::vector<int16_t> part = Play(0.5);
            out.insert(out.end(), part.begin(), part.end());
        }
        EXPECT_GE(Follow(out, decode).heard, until) << "the music did not go on";
    }

    std::string glide;
    std::vector<int16_t> decode;
    std::vector<int16_t> out;
};

TEST_F(LateMusic, ADecoderSlowerThanTheRingsLeadGivesSilenceNeverARepeat)
{
    // Every decode from here takes longer than its 3 s of music, and the output runs at about
    // three times its pace: the ring's lead and the seconds decoded ahead run out. The output
    // goes on until a late decode is heard after the silence, however long a crowded machine
    // takes to give one, within a minute of output.
    ZOggVorbisStream::SetDecodeDelayForTests(4000);
    size_t heardAtDry = 0;
    bool resumed = false;
    for (int i = 0; i < 120 && !resumed; ++i)
    {
        const std::vector<int16_t> part = Play(0.5);
        out.insert(out.end(), part.begin(), part.end());
        const SFollowed f = Follow(out, decode);
        if (f.wrongAt != size_t(-1))
            break;
        if (heardAtDry == 0 && f.silence > 44100u / 2)
            heardAtDry = f.heard;
        resumed = heardAtDry > 0 && f.heard > heardAtDry + 44100;
    }
    ZOggVorbisStream::SetDecodeDelayForTests(0);
    PlayUntilHeard(3.0);
    const SFollowed f = Follow(out, decode);
    std::printf("%.2f s of the music heard in order, %.2f s of silence put in\n", double(f.heard) / 44100.0,
                double(f.silence) / 44100.0);
    EXPECT_EQ(f.wrongAt, size_t(-1)) << "neither the music going on nor silence";
    EXPECT_GT(heardAtDry, 0u) << "the ring never ran dry";
    EXPECT_TRUE(resumed) << "no late decode was heard while the decoder was slow";
}

TEST_F(LateMusic, ADecoderServerStoppedForSevenSecondsGivesSilenceNeverARepeat)
{
    const int server = sandbox::ServerProcessId();
    ASSERT_GT(server, 0);
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    const auto stopped = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - stopped < std::chrono::seconds(7))
    {
        const std::vector<int16_t> part = Play(0.5);
        out.insert(out.end(), part.begin(), part.end());
    }
    // Ended and replaced meanwhile, or continued now.
    kill(server, SIGCONT);
    PlayUntilHeard(3.0);
    const SFollowed f = Follow(out, decode);
    std::printf("%.2f s of the music heard in order, %.2f s of silence put in\n", double(f.heard) / 44100.0,
                double(f.silence) / 44100.0);
    EXPECT_EQ(f.wrongAt, size_t(-1)) << "neither the music going on nor silence";
}

TEST_F(Music, StartingMusicNeverReadsItsFileOnTheCallersThread)
{
    // A track whose reading waits until someone writes to it: a pipe by the track's name.
    const std::string path = folder.File("endless.ogg");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    audio->PlayMusic("audio:endless.ogg");
    EXPECT_TRUE(audio->IsMusicOn());
    audio->SetMusicVolume(0.5f);
    // The refill steps on while the track is read.
    WaitForThread();
    ZOggVorbisStream* stream = audio->GetMusicStream();
    ASSERT_NE(stream, nullptr);
    // The music's decoder thread waits on the pipe (unless its file was refused outright): let
    // its reading end.
    int writer = -1;
    for (int i = 0; i < 6000 && writer < 0 && !stream->IsPrepared(); ++i)
    {
        writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (writer >= 0)
        close(writer);
    for (int i = 0; i < 6000 && !stream->IsPrepared(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(stream->IsPrepared());
    EXPECT_FALSE(stream->IsDecoderOpen());
    EXPECT_EQ(Play(0.5), std::vector<int16_t>(44100, 0));
}

TEST_F(AudioFilesTest, SilentAudioIsHarmless)
{
    const std::string click = Put("click.wav", MakeWav(SamplesToBytes(Sine(100, 2, 44100)), 2, 44100));
    ZAudioNullSound audio;
    EXPECT_EQ(g_audio, &audio);
    EXPECT_EQ(audio.Init(), 0);
    EXPECT_FALSE(audio.IsInitialised());
    audio.PlayMusic("audio:music_main.ogg");
    audio.FadeInMusic(1.0f);
    audio.Update();
    audio.PauseAll(true);
    audio.PauseAll(false);
    EXPECT_FALSE(audio.IsMusicOn());
    ZSoundResource resource(click.c_str());
    EXPECT_EQ(resource.Load(true), 0) << "sounds count as loaded without data";
    EXPECT_EQ(resource.GetData(), nullptr);
    ZSound sound(&resource);
    EXPECT_FALSE(sound.Play());
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(audio.PlaySoundResource(&resource, false), nullptr);
    EXPECT_FALSE(audio.HasPendingWork());
    audio.IdleStep();
}
