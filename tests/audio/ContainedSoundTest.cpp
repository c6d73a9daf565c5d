// Sound effects decoded in the decoder sandbox, heard through the mixer: a decoder that crashes,
// allocates without end or spins costs its one sound, named once, and the next sound plays; what a
// file claims is judged before any decode, and a file refused is named with the reason; a layout's
// sound is decoded behind the frame, and a press that comes first is heard when it is ready.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixture.h"
#include "engine/audio/ZVorbisDecoder.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/scene/ZGeom.h"
#include "tests/support/GameProcess.h"

using namespace audiotest;

namespace
{
class ContainedSound : public ManualAudioTest
{
protected:
    void SetUp() override
    {
        ManualAudioTest::SetUp();
        chime = EncodeOgg(Sine(6000, 2, 44100, 9000.0, 523.0, 784.0), 2, 44100);
    }
    void TearDown() override
    {
        sandbox::FailNextJob(ESandboxLane::Sounds, ESandboxFault::None);
        ManualAudioTest::TearDown();
    }

    // Loads the sound of `name` (a new resource, decoded and uploaded when it can be), plays it
    // and gives what the log said.
    std::string PlayNew(const std::string& name, ZSound** sound)
    {
        testing::internal::CaptureStderr();
        ZSoundResource* resource = ZSoundResource::Get(name.c_str());
        resource->Load(true);
        audio->DrainRequests(1e9);
        *sound = new ZSound(resource); // the resource manager deletes it with its group
        (*sound)->Play();
        return testing::internal::GetCapturedStderr();
    }

    // The loudest sample of the next `frames` frames of the mix.
    int Loudest(uint32_t frames)
    {
        int loudest = 0;
        for (int16_t s : Render(frames))
            loudest = std::max(loudest, std::abs(int(s)));
        return loudest;
    }

    std::vector<uint8_t> chime;
};

// A picture's decode that makes the file its request names as it starts, then spins.
int SpinningPicture(const uint8_t* request, size_t size, ZSandboxOutput&)
{
    const std::string started(reinterpret_cast<const char*>(request), size);
    const int fd = open(started.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
    volatile uint64_t turns = 0;
    for (;;)
        turns = turns + 1;
}

// A picture the screens' loader decodes in the pictures' lane of the sandbox, spinning there until
// its limit ends it; `done` is set when its load has come back.
class SpinningPictureResource : public ZResourceType<SpinningPictureResource>
{
    QV_TYPE_RECORD(SpinningPictureResource, &ZResource::kTypeRecord)

public:
    SpinningPictureResource(std::string started, const SSandboxLimits& limits, std::atomic<bool>* done)
        : m_started(std::move(started)), m_limits(limits), m_done(done)
    {
        SetName("spinning picture");
        SetFlags(kResourceAsync);
    }
    int LoadSync() override { return 0; }
    int LoadData() override
    {
        SSandboxResult result;
        sandbox::Run(SpinningPicture, reinterpret_cast<const uint8_t*>(m_started.data()), m_started.size(),
                     m_limits, &result, ESandboxLane::Pictures);
        failure = result.failure;
        m_done->store(true);
        return 1;
    }
    int UnloadData() override { return 0; }
    int64_t GetMemorySize() const override { return 0; }

    std::string failure;

private:
    std::string m_started;
    SSandboxLimits m_limits;
    std::atomic<bool>* m_done;
};
} // namespace

// A picture on the loader whose decode spins to its processor limit in the decoder sandbox, then a
// click never played before is pressed: the click's first decode, asked for behind the picture, is
// made on the sounds' loader and in the sounds' lane, and the click sounds within half that limit while the
// picture still spins. With one loader the click waited for the picture's whole limit.
TEST_F(ContainedSound, AClickIsHeardAtOnceWhileAPictureSpins)
{
    const std::string click = Put("click.ogg", chime);
    const std::string started = folder.File("picture-started");
    const SSandboxLimits pictureLimits = sandbox::ForThisBuild(SSandboxLimits{512ull << 20, 60000, 2000});
    std::atomic<bool> pictureDone{false};
    auto* picture = new SpinningPictureResource(started, pictureLimits, &pictureDone);
    ASSERT_EQ(picture->Load(false), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool spinning = std::filesystem::exists(started) && !pictureDone;
    ZSoundResource* resource = ZSoundResource::Get(click.c_str());
    auto* sound = new ZSound(resource); // the resource manager deletes it with its group
    ZResourceManager* manager = ZResourceManager::GetInstance();
    testing::internal::CaptureStderr();
    const auto asked = std::chrono::steady_clock::now();
    sound->Play();
    const bool decodedBefore = resource->WasLoadTried();
    // The game's frames: what the loaders finished is taken over and uploaded.
    while (!sound->IsPlaying() && !pictureDone && std::chrono::steady_clock::now() < until)
    {
        manager->ProcessFinished();
        audio->DrainRequests(0.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    const std::string log = testing::internal::GetCapturedStderr();
    const bool pictureStillSpun = !pictureDone;
    const bool playing = sound->IsPlaying();
    const int loudest = Loudest(8000);
    // The picture is waited for before the loaders go: on a crowded machine its decode is asked
    // again with twice the limit, three limits of processor time in all, however long the clock
    // takes to give them. Only a decoder that stops working without ending is a hang.
    qvtest::WaitWhileGrandchildrenWork([&] { return pictureDone.load(); }, std::chrono::seconds(60));
    ASSERT_TRUE(pictureDone) << "the spinning picture's decoder stopped working without ending";
    std::printf("the click played after %.3f s beside a picture limited to %.1f s of processor time\n",
                waited, pictureLimits.processorMilliseconds / 1000.0);
    ASSERT_TRUE(spinning);
    EXPECT_FALSE(decodedBefore) << "the click was decoded before the picture spun";
    EXPECT_EQ(log, "");
    EXPECT_TRUE(playing);
    EXPECT_GT(loudest, 4000) << "the click is heard";
    EXPECT_TRUE(pictureStillSpun) << "the click waited for the picture";
    // Behind the picture the click waits its whole limit; half of it tells that from a slow answer.
    EXPECT_LT(waited, 0.5 * pictureLimits.processorMilliseconds / 1000.0);
    EXPECT_EQ(picture->failure.rfind("took more than ", 0), 0u) << picture->failure;
}

TEST_F(ContainedSound, ADecoderThatCrashesHogsOrSpinsSilencesOnlyItsSound)
{
    const SSandboxLimits limits =
        sandbox::ForThisBuild(SSandboxLimits{vorbisdecoder::kEffectMemory, vorbisdecoder::kEffectMilliseconds,
                                             vorbisdecoder::kEffectProcessorMilliseconds});
    struct Case
    {
        ESandboxFault fault;
        std::string line;
    };
    // The hog is made resident as it maps, at the least processor time a page can cost: in every
    // build its memory limit is passed long before its processor limit.
    const Case cases[] = {
        {ESandboxFault::Crash, "the decoder crashed (signal 11)\n"},
        {ESandboxFault::Hog,
         "the decoder used more than " + std::to_string(limits.memoryBytes >> 20) + " MB\n"},
        {ESandboxFault::Spin, "the decoder took more than " +
                                  std::to_string(limits.processorMilliseconds / 1000) +
                                  " s of processor time\n"},
    };
    int round = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        const std::string bad = Put(("bad" + std::to_string(round) + ".ogg").c_str(), chime);
        const std::string good = Put(("good" + std::to_string(round++) + ".ogg").c_str(), chime);
        sandbox::FailNextJob(ESandboxLane::Sounds, c.fault);
        ZSound* silent = nullptr;
        // The decoders' own work, not their server's watching, which on a crowded machine looks
        // as often a second however long the clock takes to give the decoder its time.
        const double before = qvtest::GrandchildrenProcessorSeconds(getpid());
        const double watchedBefore = qvtest::DescendantsProcessorSeconds(getpid());
        const std::string log = PlayNew(bad, &silent);
        const double used = qvtest::GrandchildrenProcessorSeconds(getpid()) - before;
        std::printf("%s: %.2f s of the decoders' processor time, %.2f s of their server's\n",
                    c.line.substr(0, c.line.size() - 1).c_str(), used,
                    qvtest::DescendantsProcessorSeconds(getpid()) - watchedBefore - used);
        const std::string head = "Sound \"" + bad + "\" is not played: ";
        // A machine crowded by the rest of the suite has the spinning decode asked again with
        // twice its limit, and its line says so.
        if (c.fault == ESandboxFault::Spin && log.find("asked again") != std::string::npos)
        {
            EXPECT_EQ(log.rfind(head + "the decoder took more than ", 0), 0u) << log;
            EXPECT_NE(log.find(" s of processor time\n"), std::string::npos) << log;
        }
        else
            EXPECT_EQ(log.rfind(head + c.line, 0), 0u) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        // A bad decode costs at most its processor limit, three times over when a crowded machine
        // had it asked again, whatever the clock took to give it that; the limit is looked at now
        // and then, so each run may pass it by a little.
        EXPECT_LT(used, 3.3 * limits.processorMilliseconds / 1000.0 + 2.0);
        EXPECT_FALSE(silent->IsPlaying());
        EXPECT_EQ(Loudest(2000), 0);
        // Asked again, it stays silent and is not named again.
        testing::internal::CaptureStderr();
        silent->Play();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(Loudest(2000), 0);

        ZSound* next = nullptr;
        EXPECT_EQ(PlayNew(good, &next), "");
        EXPECT_TRUE(next->IsPlaying());
        EXPECT_GT(Loudest(8000), 4000) << "the next sound is heard";
    }
}

TEST_F(ContainedSound, WhatAFileClaimsIsJudgedBeforeAnyDecode)
{
    const std::vector<size_t> pages = OggPages(chime);
    ASSERT_GE(pages.size(), 3u);
    // The real sound, a megabyte of nothing, and its last page again: the file claims 0.1 s.
    std::vector<uint8_t> padded = chime;
    padded.resize(padded.size() + (1u << 20), 0);
    padded.insert(padded.end(), chime.begin() + std::ptrdiff_t(pages.back()), chime.end());
    // The identification header names 255 channels (its page's checksum made right).
    std::vector<uint8_t> channels = chime;
    channels[pages[0] + 27 + channels[pages[0] + 26] + 11] = 255;
    RewritePageCrc(channels, pages[0]);
    // The same header names 200,000 Hz: its 6,000 frames would claim 0.03 s.
    std::vector<uint8_t> fast = chime;
    const size_t rateAt = pages[0] + 27 + fast[pages[0] + 26] + 12;
    fast[rateAt] = 0x40, fast[rateAt + 1] = 0x0d, fast[rateAt + 2] = 0x03, fast[rateAt + 3] = 0;
    RewritePageCrc(fast, pages[0]);
    // The real sound whose last page claims a minute, once after 2 MB of zeros and once alone.
    const auto claimingMinute = [&](std::vector<uint8_t> bytes, size_t zeros)
    {
        const size_t last = bytes.size() - (chime.size() - pages.back());
        bytes.insert(bytes.begin() + std::ptrdiff_t(last), zeros, 0);
        const size_t at = last + zeros;
        const uint64_t granule = 44100ull * 60;
        for (int i = 0; i < 8; ++i)
            bytes[at + 6 + size_t(i)] = uint8_t(granule >> (8 * i));
        RewritePageCrc(bytes, at);
        return bytes;
    };
    const std::vector<uint8_t> zeros = claimingMinute(chime, 2u << 20);
    const std::vector<uint8_t> lying = claimingMinute(chime, 0);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string why;
    };
    const Case cases[] = {
        {"comment.ogg", WithComment(EncodeOgg(Sine(4410, 2, 44100), 2, 44100), (1u << 20) + 1000),
         "its header packet 2 is larger than 1048576 bytes"},
        {"long.ogg", EncodeOgg(std::vector<int16_t>(8000 * 61, 0), 1, 8000),
         "it lasts 1 min 1 s (1 min 0 s at most for an effect)"},
        {"padded.ogg", padded,
         "its file of " + std::to_string(padded.size()) +
             " bytes is larger than its 0.1 s of sound can need"},
        {"cut.ogg", std::vector<uint8_t>(chime.begin(), chime.begin() + std::ptrdiff_t(pages[1] + 20)),
         "it is cut short in its header packets, at byte " + std::to_string(pages[1])},
        {"channels.ogg", channels, "it has 255 channels (1 or 2 are played)"},
        {"fast.ogg", fast, "its rate of 200000 Hz is not one played (8000 to 48000 Hz)"},
        {"zeros.ogg", zeros,
         "byte " + std::to_string(pages.back()) + " of its audio pages holds no Ogg page"},
        {"lying.ogg", lying,
         "its page at byte " + std::to_string(pages.back()) + " claims 2646000 samples where its "},
    };
    // Armed now, the fault would meet the first decode: none of the files below is decoded.
    sandbox::FailNextJob(ESandboxLane::Sounds, ESandboxFault::Crash);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = Put(c.name, c.bytes);
        ZSoundResource resource(name.c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(resource.Load(true), 1);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.rfind("Sound \"" + name + "\" is not played: " + c.why, 0), 0u) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(resource.GetVoiceIndex(), -1);
        EXPECT_EQ(resource.GetData(), nullptr);
    }
    EXPECT_EQ(audio->GetVoicesInUse(), 0u);
    ZSound* sound = nullptr;
    const std::string first = Put("first.ogg", chime);
    EXPECT_EQ(PlayNew(first, &sound),
              "Sound \"" + first + "\" is not played: the decoder crashed (signal 11)\n")
        << "the fault armed before the files met this decode";
    EXPECT_EQ(PlayNew(Put("second.ogg", chime), &sound), "");
    EXPECT_GT(Loudest(8000), 4000);
}

// The decoder's server stopped as a click loads: the loader thread meets it, no call on the main
// thread waits for it, nothing is said of the click, and its next press after the server goes on
// is heard.
TEST_F(ContainedSound, AClickWhoseDecodeMeetsAStoppedServerIsHeardAtItsNextPress)
{
    ZSound* warm = nullptr;
    ASSERT_EQ(PlayNew(Put("warm.ogg", chime), &warm), "");
    const int server = sandbox::ServerProcessId();
    ASSERT_GT(server, 0);
    warm->Stop();
    audio->Update();
    Render(100);

    const std::string click = Put("click.ogg", chime);
    ZSoundResource* resource = ZSoundResource::Get(click.c_str());
    ZSound* sound = new ZSound(resource);
    ZResourceManager* manager = ZResourceManager::GetInstance();
    std::chrono::steady_clock::duration slowest{};
    // One frame of the game: the finished loads, the uploads, a press of the click.
    const auto frame = [&]
    {
        const auto started = std::chrono::steady_clock::now();
        manager->ProcessFinished();
        audio->DrainRequests(0.0);
        sound->Play();
        slowest = std::max(slowest, std::chrono::steady_clock::now() - started);
    };
    testing::internal::CaptureStderr();
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    resource->Load(false);
    // Pressed while the decode waits on the stopped server, until the loader gives it up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!resource->IsLoaded() && std::chrono::steady_clock::now() < deadline)
    {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(server, SIGCONT);
    ASSERT_TRUE(resource->IsLoaded());
    // The next press is heard: the decode given up is asked for again, or the sandbox's own
    // retry on a new server made the voice already.
    while (!sound->IsPlaying() && std::chrono::steady_clock::now() < deadline)
    {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "")
        << "a failure of the machinery is no verdict on the file";
    EXPECT_TRUE(sound->IsPlaying());
    EXPECT_GT(Loudest(8000), 4000);
    // A frame that waited for the decoder waited until the silent server was given up, five seconds.
    EXPECT_LT(slowest, std::chrono::seconds(2)) << "a frame waited for the decoder";
}

// A layout naming a sound (a shop's purchase sound) is made on the main thread while the decoders'
// server stands still: the layout is made at once and decodes nothing. A press then asks for the
// decode on the sounds' loader; kept past its time behind decoders that stood still, it belongs to
// no press and is dropped with one line, while the next press is heard.
TEST_F(ContainedSound, ALayoutsSoundDecodesAtItsFirstPressAndALatePressIsDropped)
{
    ZSound* warm = nullptr;
    ASSERT_EQ(PlayNew(Put("warm.ogg", chime), &warm), "");
    warm->Stop();
    audio->Update();
    Render(100);
    const int server = sandbox::ServerProcessId();
    ASSERT_GT(server, 0);

    Put("buy.ogg", chime);
    const std::vector<uint8_t> layout = []
    {
        const std::string text = R"(<?xml version="1.0"?>
<scene><sound name="layoutbuy" path="audio:buy.ogg"/></scene>
)";
        return std::vector<uint8_t>(text.begin(), text.end());
    }();
    Put("layout.xml", layout);
    ZGroup root;
    testing::internal::CaptureStderr();
    const uint64_t stills = sandbox::StandStillsSoFar(ESandboxLane::Sounds);
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    const auto asked = std::chrono::steady_clock::now();
    const int imported = ImportSceneFile(ZResourcePath("audio:layout.xml"), &root);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    ZSound* sound = ZSound::Find("layoutbuy");
    const bool found = sound != nullptr;
    const bool decodedAtImport = sound && sound->GetResource()->WasLoadTried();
    if (sound)
        sound->Play();
    const bool playedAtOnce = sound && sound->IsPlaying();
    // Stopped until the decoders have stood still under the press (less than the silence after which
    // the loader gives the decode up) and longer than a one-shot is kept (a second, or the
    // sanitizers' allowance and half a second).
    const auto pressed = std::chrono::steady_clock::now();
    const auto guard = pressed + std::chrono::seconds(60);
    while (found && sandbox::StandStillsSoFar(ESandboxLane::Sounds) == stills &&
           std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool stoodStill = sandbox::StandStillsSoFar(ESandboxLane::Sounds) != stills;
    std::this_thread::sleep_until(pressed + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(std::max(
                                                    1.0, ZAudioDirectSound::KeptOneShotSeconds() + 0.5))));
    kill(server, SIGCONT);
    ZResourceManager* manager = ZResourceManager::GetInstance();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The game's frames, with no press, until the voice is made.
    while (found && !sound->GetResource()->HasFlags(ZSoundResource::kHasVoice) &&
           std::chrono::steady_clock::now() < deadline)
    {
        manager->ProcessFinished();
        audio->DrainRequests(0.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(imported, 0) << log;
    ASSERT_TRUE(found) << log;
    // Waiting for the decode, the layout would wait until the silent server was given up, five seconds.
    EXPECT_LT(took, 2.0) << "the layout waited for its sound's decode";
    EXPECT_FALSE(decodedAtImport);
    EXPECT_FALSE(playedAtOnce);
    EXPECT_TRUE(stoodStill);
    ASSERT_TRUE(sound->GetResource()->HasFlags(ZSoundResource::kHasVoice));
    EXPECT_FALSE(sound->IsPlaying()) << "a press heard late behind decoders that stood still";
    EXPECT_EQ(Loudest(8000), 0);
    sound->Play();
    EXPECT_TRUE(sound->IsPlaying());
    EXPECT_GT(Loudest(8000), 4000);
    EXPECT_EQ(log.rfind("Sound \"audio:buy.ogg\": a play kept ", 0), 0u) << log;
    EXPECT_NE(log.find(" is dropped, as the sound decoders under it stood still\n"), std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// Minute-long effects, each within the judges' bounds, until their samples would pass the budget:
// the sound past it is refused with its line, and the sounds before it play on.
TEST_F(ContainedSound, DecodedSamplesStayWithinTheBudget)
{
    const std::vector<uint8_t> minute = EncodeOgg(std::vector<int16_t>(44100 * 2 * 60, 0), 2, 44100);
    const uint64_t each = 44100ull * 2 * 2 * 60;
    const uint64_t fit = ZAudioDirectSound::kDecodedSoundBudget / each;
    ZSound* sound = nullptr;
    for (uint64_t i = 0; i < fit; ++i)
    {
        EXPECT_EQ(PlayNew(Put(("minute" + std::to_string(i) + ".ogg").c_str(), minute), &sound), "") << i;
        EXPECT_TRUE(sound->IsPlaying()) << i;
    }
    EXPECT_EQ(audio->GetVoiceBytesHeld(), fit * each);
    const std::string past = Put("past.ogg", minute);
    const std::string log = PlayNew(past, &sound);
    EXPECT_EQ(log.rfind("Sound \"" + past + "\" is not played: the sounds decoded now hold ", 0), 0u) << log;
    EXPECT_FALSE(sound->IsPlaying());
    EXPECT_EQ(audio->GetVoiceBytesHeld(), fit * each);
    EXPECT_EQ(audio->GetVoicesInUse(), uint32_t(fit));
}
