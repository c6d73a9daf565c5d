// Plays asked for before their sound's voice exists, heard through the mixer: each obeys every
// call made on its sound while it waits (a stop, a pause, its looping, its volume, the sound
// going); a one-shot that waited long for a decode under way is heard, one that waited as long
// behind decoders that stood still is dropped with a line and its follow-up starts, while a loop
// keeps its place and asks again for a decode the machinery failed; a sound never played is
// decoded at its first play, which is then heard; a device made again starts the loops that were
// playing, each where it stood. A press made while the music's decode stands still is held to the
// same allowance.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixture.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/platform/ZSandbox.h"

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

    // The decoders' server, started by a first decode; 0 when none runs.
    int Server()
    {
        if (sandbox::ServerProcessId() <= 0)
            Load(Put("warm.ogg", chime));
        return std::max(sandbox::ServerProcessId(), 0);
    }

    // Waits until the sound decoders have stood still more than `before` times (a job sent to a
    // stopped server says nothing for sandbox::kStandStillMs); false after a minute.
    static bool StoodStillSince(uint64_t before)
    {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sandbox::StandStillsSoFar(ESandboxLane::Sounds) == before)
        {
            if (std::chrono::steady_clock::now() > guard)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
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

// A press kept a second (or the sanitizers' longer allowance and half a second) for its voice: heard
// when the wait was its decode's, under way all along (a minute-long effect's first decode on a busy
// machine); dropped with one line when the decoders stood still under it, and then what was to follow
// it (the boat's loop behind its start) starts all the same. A loop kept as long plays either way.
TEST_F(KeptPlay, AOneShotKeptLongIsHeardUnlessTheDecodersStoodStill)
{
    const double late = std::max(1.0, ZAudioDirectSound::KeptOneShotSeconds() + 0.5);
    const int server = Server();
    ASSERT_GT(server, 0);
    struct Row
    {
        const char* what;
        bool stoodStill;
    };
    int round = 0;
    for (const Row row : {Row{"a decode under way", false}, Row{"decoders stood still", true}})
    {
        SCOPED_TRACE(row.what);
        const std::string n = std::to_string(round++);
        ZSound* then = new ZSound(Load(Put(("then" + n + ".ogg").c_str(), chime)));
        then->SetLooping(true);
        const uint64_t stills = sandbox::StandStillsSoFar(ESandboxLane::Sounds);
        if (row.stoodStill)
        {
            ASSERT_EQ(kill(server, SIGSTOP), 0);
        }
        ZSound* press = OnItsWay(("press" + n + ".ogg").c_str());
        ZSound* ocean = OnItsWay(("ocean" + n + ".ogg").c_str());
        ocean->SetLooping(true);
        press->SetFollowUp(then);
        testing::internal::CaptureStderr();
        press->Play();
        ocean->Play();
        const bool stood = row.stoodStill && StoodStillSince(stills);
        if (row.stoodStill)
            kill(server, SIGCONT);
        timer.now += late;
        GiveVoices();
        audio->Update();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(stood, row.stoodStill);
        EXPECT_EQ(press->IsPlaying(), !row.stoodStill) << "the press heard late, or not heard";
        EXPECT_TRUE(ocean->IsPlaying());
        if (row.stoodStill)
        {
            EXPECT_EQ(log.rfind("Sound \"audio:press" + n + ".ogg\": a play kept ", 0), 0u) << log;
            EXPECT_NE(log.find("is dropped, as the sound decoders under it stood still\n"), std::string::npos)
                << log;
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
            EXPECT_TRUE(then->IsPlaying()) << "the dropped play took its follow-up with it";
        }
        else
            EXPECT_EQ(log, "");
        EXPECT_EQ(audio->GetKeptCount(), 0u);
        // Its voice was made all the same: the next press is heard at once.
        ocean->Stop();
        then->Stop();
        press->SetFollowUp(nullptr);
        press->Stop();
        audio->Update();
        Render(100);
        press->Play();
        EXPECT_GT(Loudest(4000), 4000);
        press->Stop();
        audio->Update();
        Render(100);
    }
}

// A press made while the music's decode stands still (the decoders' server stopped under it, the
// stand-still already seen by the music's wait): the press's first decode waits behind the music's,
// and the press is heard when its voice comes within the allowance, or dropped with its one line
// once it has waited past it, and then its follow-up starts; never heard later.
TEST_F(KeptPlay, AOneShotPressedWhileTheMusicsDecodeStandsStillIsHeardAtOnceOrDropped)
{
    const double late = std::max(1.0, ZAudioDirectSound::KeptOneShotSeconds() + 0.5);
    const int server = Server();
    ASSERT_GT(server, 0);
    const std::vector<uint8_t> music = EncodeOgg(Sine(44100 * 4, 2, 44100, 8000.0, 330.0, 440.0), 2, 44100);
    int round = 0;
    for (const double waited : {0.0, late})
    {
        SCOPED_TRACE(waited > 0.0 ? "kept past the allowance" : "its voice made within the allowance");
        const std::string n = std::to_string(round++);
        ZSound* then = new ZSound(Load(Put(("then" + n + ".ogg").c_str(), chime)));
        then->SetLooping(true);
        auto* press = new ZSound(ZSoundResource::Get(Put(("press" + n + ".ogg").c_str(), chime).c_str()));
        press->SetFollowUp(then);
        const std::string track = Put(("music" + n + ".ogg").c_str(), music);
        const uint64_t stills = sandbox::StandStillsSoFar(ESandboxLane::Sounds);
        ASSERT_EQ(kill(server, SIGSTOP), 0);
        audio->PlayMusic(track.c_str());
        // The music's decode is the job at the server, and its wait has counted the stand-still.
        const bool stood = StoodStillSince(stills);
        testing::internal::CaptureStderr();
        press->Play();
        EXPECT_FALSE(press->IsPlaying());
        // The game's frames go on while the press waits; the server goes on after them.
        timer.now += waited;
        audio->Update();
        kill(server, SIGCONT);
        GiveVoices();
        audio->Update();
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(stood);
        EXPECT_EQ(audio->GetKeptCount(), 0u);
        if (waited > 0.0)
        {
            EXPECT_FALSE(press->IsPlaying()) << "heard " << waited << " s after its press";
            EXPECT_EQ(log.rfind("Sound \"audio:press" + n + ".ogg\": a play kept ", 0), 0u) << log;
            EXPECT_NE(log.find("is dropped, as the sound decoders under it stood still\n"), std::string::npos)
                << log;
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
            EXPECT_TRUE(then->IsPlaying()) << "the dropped play took its follow-up with it";
        }
        else
        {
            EXPECT_EQ(log, "");
            EXPECT_TRUE(press->IsPlaying()) << "not heard though its voice came at once";
            EXPECT_GT(Loudest(4000), 4000);
        }
        then->Stop();
        press->SetFollowUp(nullptr);
        press->Stop();
        audio->StopMusic();
        audio->Update();
        Render(100);
    }
}

// A one-shot whose sound is refused is not heard, and what was to follow it starts at once.
TEST_F(KeptPlay, ARefusedOneShotsFollowUpStarts)
{
    ZSound* then = new ZSound(Load(Put("then.ogg", chime)));
    then->SetLooping(true);
    auto* refused =
        new ZSound(ZSoundResource::Get(Put("refused.ogg", std::vector<uint8_t>(4000, 0x5a)).c_str()));
    refused->SetFollowUp(then);
    testing::internal::CaptureStderr();
    refused->Play();
    GiveVoices();
    audio->Update();
    EXPECT_TRUE(then->IsPlaying()) << "kept behind a sound that never came";
    then->Stop();
    audio->Update();
    // Played again, refused at once: the follow-up starts again.
    refused->Play();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(then->IsPlaying());
    EXPECT_EQ(audio->GetKeptCount(), 0u);
}

// The chart's sea, a loop kept for its first decode, when the machinery fails under the decode (the
// server ended while the job waited on it): the play keeps its place and asks for the decode again
// on its own, and the sea is heard once the decoders answer, with no line and no press.
TEST_F(KeptPlay, AKeptLoopAsksAgainForADecodeTheMachineryFailed)
{
    const int server = Server();
    ASSERT_GT(server, 0);
    const uint64_t stills = sandbox::StandStillsSoFar(ESandboxLane::Sounds);
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    ZSound* ocean = OnItsWay("ocean.ogg");
    ocean->SetLooping(true);
    testing::internal::CaptureStderr();
    ocean->Play();
    // The job is with the server once it has stood still; ending the server then fails the decode.
    const bool stood = StoodStillSince(stills);
    kill(server, SIGKILL);
    GiveVoices();
    ASSERT_TRUE(stood);
    ASSERT_TRUE(ocean->GetResource()->NeedsDecodeAgain()) << "the decode did not meet the machinery failing";
    EXPECT_FALSE(ocean->IsPlaying());
    EXPECT_EQ(audio->GetKeptCount(), 1u);
    // The game's frames, the frame clock a tenth of a second on at each: no press, no new play. A
    // minute only tells a sea that never comes from a slow decode.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ocean->IsPlaying() && std::chrono::steady_clock::now() < guard)
    {
        timer.now += 0.1;
        audio->Update();
        ZResourceManager::GetInstance()->ProcessFinished();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a failure of the machinery is no verdict";
    EXPECT_TRUE(ocean->IsPlaying()) << "the sea stayed silent after one failed decode";
    EXPECT_GT(Loudest(4000), 4000);
    EXPECT_EQ(audio->GetKeptCount(), 0u);
}

// The sound device made again (a lost output): the loops that were playing start again each where
// it stood, a loop held by the pause with the rest; a stopped loop and an ended one-shot stay quiet.
TEST_F(KeptPlay, ADeviceRestartStartsThePlayingLoopsWhereEachStood)
{
    // A second and a half each, so that a loop's place tells where it stood.
    const std::vector<uint8_t> long1 = EncodeOgg(Sine(66150, 2, 44100, 9000.0, 523.0, 784.0), 2, 44100);
    ZSound* sea = new ZSound(Load(Put("sea.ogg", long1)));
    ZSound* boat = new ZSound(Load(Put("boat.ogg", long1)));
    ZSound* stopped = new ZSound(Load(Put("stopped.ogg", long1)));
    ZSound* once = new ZSound(Load(Put("once.ogg", chime)));
    for (ZSound* loop : {sea, boat, stopped})
        loop->SetLooping(true);
    sea->Play();
    Render(20000);
    boat->Play();
    stopped->Play();
    once->Play();
    Render(9000);
    stopped->Stop();
    const float seaAt = audio->GetVoicePosition(sea->GetVoiceHandle());
    const float boatAt = audio->GetVoicePosition(boat->GetVoiceHandle());
    ASSERT_GT(seaAt, 0.2f);
    ASSERT_GT(boatAt, 0.05f);
    ASSERT_LT(boatAt, seaAt - 0.1f);
    for (const bool paused : {false, true})
    {
        SCOPED_TRACE(paused ? "restarted while paused" : "restarted while playing");
        if (paused)
            audio->PauseAll(true);
        ASSERT_EQ(audio->Restart(), 0);
        GiveVoices();
        if (paused)
        {
            EXPECT_EQ(Loudest(4000), 0);
            audio->PauseAll(false);
        }
        EXPECT_TRUE(sea->IsPlaying());
        EXPECT_TRUE(boat->IsPlaying());
        EXPECT_FALSE(stopped->IsPlaying());
        EXPECT_FALSE(once->IsPlaying());
        // Within a frame of where each stood (a byte of the mix is a quarter of a frame).
        EXPECT_NEAR(audio->GetVoicePosition(sea->GetVoiceHandle()), seaAt, 4.0f / (66150 * 4));
        EXPECT_NEAR(audio->GetVoicePosition(boat->GetVoiceHandle()), boatAt, 4.0f / (66150 * 4));
        EXPECT_GT(Loudest(4000), 4000);
        // Back to where they stood for the next restart.
        Render(66150 - 4000);
    }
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
