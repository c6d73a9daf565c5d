// Plays asked for before their sound's voice exists, heard through the mixer: each obeys every
// call made on its sound while it waits (a stop, a pause, its looping, its volume, the sound
// going), a one-shot that waited too long is dropped while a loop keeps its place, and a sound
// never played is decoded at its first play, which is then heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "AudioFixture.h"
#include "engine/core/ZFrameTimer.h"

using namespace audiotest;

namespace
{
class KeptPlay : public ManualAudioTest
{
protected:
    void SetUp() override
    {
        // The frame clock a kept play is timed by moves only when a test moves it: a slow decode
        // on a busy machine is no late press.
        previousTimer = g_frameTimer;
        g_frameTimer = &timer;
        ManualAudioTest::SetUp();
        // 6,000 frames (0.14 s): a one-shot has ended within the first render, a loop has not.
        chime = EncodeOgg(Sine(6000, 2, 44100, 9000.0, 523.0, 784.0), 2, 44100);
    }

    // A new sound whose file is on its way: queued on the loader, decoded, then waiting for the
    // frame step's upload. No voice exists until GiveVoices.
    ZSound* OnItsWay(const char* file)
    {
        ZSoundResource* resource = ZSoundResource::Get(Put(file, chime).c_str());
        EXPECT_EQ(resource->Load(false), 0);
        EXPECT_FALSE(resource->HasFlags(ZSoundResource::kHasVoice));
        return new ZSound(resource); // the resource manager deletes it with its group
    }

    // The loads finished and taken over, and the frame step's uploads made.
    void GiveVoices()
    {
        ZResourceManager* manager = ZResourceManager::GetInstance();
        manager->WaitForPendingLoads();
        manager->ProcessFinished();
        audio->DrainRequests(1e9);
    }

    // The loudest sample of the next `frames` frames of the mix.
    int Loudest(uint32_t frames)
    {
        int loudest = 0;
        for (int16_t s : Render(frames))
            loudest = std::max(loudest, std::abs(int(s)));
        return loudest;
    }

    void TearDown() override
    {
        ManualAudioTest::TearDown();
        g_frameTimer = previousTimer;
    }

    ZFrameTimer timer;
    ZFrameTimer* previousTimer = nullptr;
    std::vector<uint8_t> chime;
};
} // namespace

// Each row plays a sound before its voice exists, makes its calls while it waits, then gives the
// voice: what the mix holds first (the chime's length and more) and later (past three lengths,
// where only a loop still sounds).
TEST_F(KeptPlay, APlayKeptForItsVoiceObeysTheCallsMadeWhileItWaits)
{
    constexpr int kHeard = 1000;
    struct Row
    {
        const char* what;
        bool loop;
        std::function<void(ZSound*)> whileWaiting;
        bool heardFirst;
        bool heardLater;
        int loudestFirst = 1 << 20; // at most, when heard
    };
    const Row rows[] = {
        {"one-shot left playing", false, [](ZSound*) {}, true, false},
        {"loop left playing", true, [](ZSound*) {}, true, true},
        {"one-shot stopped", false, [](ZSound* s) { s->Stop(); }, false, false},
        {"loop stopped", true, [](ZSound* s) { s->Stop(); }, false, false},
        {"loop made a one-shot", true, [](ZSound* s) { s->SetLooping(false); }, true, false},
        {"one-shot made a loop", false, [](ZSound* s) { s->SetLooping(true); }, true, true},
        // A quarter of the volume is 15 dB down: the chime's 9,000 at about 1,600.
        {"loop turned down", true, [](ZSound* s) { s->SetVolume(0.25f); }, true, true, 2500},
    };
    int round = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ZSound* sound = OnItsWay(("row" + std::to_string(round++) + ".ogg").c_str());
        sound->SetLooping(row.loop);
        sound->Play();
        row.whileWaiting(sound);
        GiveVoices();
        const int first = Loudest(8000);
        Render(10000);
        const int later = Loudest(4000);
        EXPECT_EQ(first > kHeard, row.heardFirst) << first;
        EXPECT_EQ(later > kHeard, row.heardLater) << later;
        EXPECT_LE(first, row.loudestFirst);
        EXPECT_EQ(sound->IsPlaying(), row.heardLater);
        sound->Stop();
        audio->Update();
        Render(100);
    }
}

// Paused before its voice comes, a kept play starts held with the other voices and resumes with
// them; a sound deleted while its play waits leaves nothing to start.
TEST_F(KeptPlay, APausedOrDeletedSoundsKeptPlayFollowsIt)
{
    ZSound* paused = OnItsWay("paused.ogg");
    paused->SetLooping(true);
    paused->Play();
    audio->PauseAll(true);
    GiveVoices();
    EXPECT_EQ(Loudest(4000), 0);
    EXPECT_EQ(audio->GetKeptCount(), 0u);
    audio->PauseAll(false);
    EXPECT_GT(Loudest(4000), 4000) << "it resumes with the rest";
    paused->Stop();
    audio->Update();
    Render(100);

    ZSound* deleted = OnItsWay("deleted.ogg");
    deleted->SetName("deleted");
    deleted->AddRef();
    deleted->Play();
    EXPECT_EQ(audio->GetKeptCount(), 1u);
    deleted->Release();
    ZResourceManager::GetInstance()->UnloadParked();
    EXPECT_EQ(ZSound::Find("deleted"), nullptr);
    EXPECT_EQ(audio->GetKeptCount(), 0u);
    GiveVoices();
    EXPECT_EQ(Loudest(8000), 0);
    EXPECT_EQ(audio->GetPlayingCount(), 0u);
}

// A press's sound whose voice came a second after the press belongs to no press: dropped. A loop
// kept as long plays when it comes.
TEST_F(KeptPlay, AOneShotKeptASecondIsDroppedALoopIsNot)
{
    ZSound* press = OnItsWay("press.ogg");
    ZSound* ocean = OnItsWay("ocean.ogg");
    ocean->SetLooping(true);
    press->Play();
    ocean->Play();
    // A second of frames, or the sanitizers' longer allowance and half a second.
    timer.now += std::max(1.0, ZAudioDirectSound::KeptOneShotSeconds() + 0.5);
    GiveVoices();
    EXPECT_FALSE(press->IsPlaying()) << "the press was heard late";
    EXPECT_TRUE(ocean->IsPlaying());
    ocean->Stop();
    EXPECT_EQ(Loudest(8000), 0) << "the press was heard late";
    EXPECT_EQ(audio->GetKeptCount(), 0u);
    // Its voice was made all the same: the next press is heard at once.
    press->Play();
    EXPECT_GT(Loudest(4000), 4000);
}

// A sound read from a list is not decoded until it is first played; that play decodes it on the
// sounds' loader and is heard once its voice is made, and a sound refused then is not read again
// at every play after.
TEST_F(KeptPlay, ASoundIsDecodedAtItsFirstPlay)
{
    ZSoundResource* resource = ZSoundResource::Get(Put("first.ogg", chime).c_str());
    auto* sound = new ZSound(resource);
    EXPECT_FALSE(resource->WasLoadTried());
    sound->Play();
    EXPECT_TRUE(resource->TestFlags(kResourceQueued));
    GiveVoices();
    EXPECT_TRUE(resource->WasLoadTried());
    EXPECT_TRUE(sound->IsPlaying());
    EXPECT_GT(Loudest(4000), 4000);
    ZResourceLoaderThread* sounds = ZResourceManager::GetInstance()->GetSoundLoaderThread();
    ASSERT_NE(sounds, nullptr);
    EXPECT_EQ(sounds->GetName(), ZResourceLoaderThread::kSoundsName);
    EXPECT_EQ(ZResourceManager::GetInstance()->GetLoaderThread(), nullptr) << "no picture was asked for";

    const std::string bad = Put("bad.ogg", std::vector<uint8_t>(4000, 0x5a));
    auto* refused = new ZSound(ZSoundResource::Get(bad.c_str()));
    testing::internal::CaptureStderr();
    refused->Play();
    GiveVoices();
    refused->Play();
    EXPECT_FALSE(refused->GetResource()->TestFlags(kResourceQueued)) << "read again at its next play";
    // The frame step lets go of the play kept for a sound that will not come.
    audio->Update();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("Sound \"" + bad + "\" is not played: ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(audio->GetKeptCount(), 0u);
}
