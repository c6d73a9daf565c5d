// Sounds and play lists as resources: lookup by name in their kind groups, the scene attributes,
// loading through the sounds' loader at a first play, and reloading after a device restart.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "AudioFixture.h"
#include "engine/audio/ZPlayList.h"
#include "engine/core/ZSerializer.h"

using namespace audiotest;

namespace
{
// Runs sounds and play lists through the resource manager and the audio object: found by name,
// built from scene attributes, loaded, and loaded anew after a device restart. A sound refers to a
// resource, and that resource needs two steps before it is heard: its data is loaded, then the
// audio object's Update uploads it into a voice. The tests drive these steps by hand, so the order
// of ProcessFinished, Update and the checks matters. The set-up puts a short WAV file in place and
// keeps its path, which is also the resource's name.
class SoundResources : public ManualAudioTest
{
protected:
    void SetUp() override
    {
        ManualAudioTest::SetUp();
        click = Put("click.wav", MakeWav(SamplesToBytes(Sine(441, 2, 44100)), 2, 44100));
    }
    std::string click;
};

// The state takes the name both as an id and as text; making both from one string keeps them in
// step. The result is false for an attribute the element does not have.
bool SetAttr(ZSerializerState* state, const char* name, const char* value)
{
    return state->SetAttribute(ZNameId(name), name, value);
}
} // namespace

TEST_F(AudioFilesTest, LookupsBeforeAnythingWasMadeFindNothing)
{
    EXPECT_EQ(ZSound::Find("falsemove"), nullptr);
    EXPECT_EQ(ZSound::Find(nullptr), nullptr);
    EXPECT_EQ(ZPlayList::Find("shop1"), nullptr);
    ZSound sound;
    EXPECT_STREQ(sound.GetName(), "Sound");
    EXPECT_FALSE(sound.Play()) << "no audio object";
    // Pan is clamped to -1..1 when set, even with no audio object, so 3 reads back as 1.
    sound.SetPan(3.0f);
    EXPECT_EQ(sound.GetPan(), 1.0f);
    EXPECT_EQ(sound.GetDataSize(), 0);
}

TEST_F(SoundResources, SceneAttributesMakeAPlayableSound)
{
    ZSerializerBase* serializer = ZSerializerBase::FindByName("sound");
    ASSERT_NE(serializer, nullptr);
    ZSerializerState* state = serializer->CreateNew();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(SetAttr(state, "name", "button_click"));
    EXPECT_TRUE(SetAttr(state, "path", click.c_str()));
    EXPECT_TRUE(SetAttr(state, "looping", "true"));
    EXPECT_TRUE(SetAttr(state, "gain", "0.25"));
    EXPECT_TRUE(SetAttr(state, "pan", "-3"));
    EXPECT_FALSE(SetAttr(state, "colour", "red"));
    // The entity is fetched while the state still exists; the sound is used long after the state's
    // release.
    ZSound* sound = ZEntityCast<ZSound>(state->Entity());
    ZSerializerState::Release(state);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(ZSound::Find("button_click"), sound);
    EXPECT_STREQ(sound->GetName(), "button_click");
    EXPECT_TRUE(sound->IsLooping());
    EXPECT_FLOAT_EQ(sound->GetVolume(), 0.25f);
    EXPECT_EQ(sound->GetPan(), -1.0f);
    ASSERT_NE(sound->GetResource(), nullptr);
    EXPECT_EQ(ZSoundResource::Find(click.c_str()), sound->GetResource());
    // Read at its first play, on the sounds' loader (a layout is made on the main thread, which
    // never waits for a decode); the upload into a voice waits for the frame step, and the play
    // starts with it.
    EXPECT_FALSE(sound->GetResource()->WasLoadTried());
    // False does not mean that the play was refused: the same call returns false for a sound that
    // starts at once. IsPlaying tells whether it is heard.
    EXPECT_FALSE(sound->Play());
    ZResourceManager* manager = ZResourceManager::GetInstance();
    // ProcessFinished is called on every round because the loader's finished work is taken over on
    // this thread; sleeping alone would not be enough. The bound of 60000 rounds of at least 1 ms
    // makes a stuck load fail after a minute or more instead of hanging.
    for (int wait = 0; wait < 60000 && !sound->GetResource()->IsLoaded(); ++wait)
    {
        manager->ProcessFinished();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(sound->GetResource()->IsLoaded());
    EXPECT_TRUE(audio->HasPendingWork());
    EXPECT_FALSE(sound->IsPlaying());
    audio->Update();
    EXPECT_FALSE(audio->HasPendingWork());
    // 441 frames of 2 channels at 2 bytes a sample, 1764 bytes.
    EXPECT_EQ(sound->GetDataSize(), 441 * 4);
    EXPECT_TRUE(sound->IsPlaying());
    EXPECT_TRUE(audio->IsVoiceLooping(sound->GetVoiceHandle()));
}

TEST_F(SoundResources, PlayListElementCopiesItsTracks)
{
    ZSerializerState* list = ZSerializerBase::FindByName("playlist")->CreateNew();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(SetAttr(list, "name", "coral_tracks"));
    for (const char* type : {"remove", "stay"})
    {
        ZSerializerState* track = ZSerializerBase::FindByName("playlisttrack")->CreateNew();
        SetAttr(track, "path", type[0] == 'r' ? "audio:intro.ogg" : "audio:coral.ogg");
        SetAttr(track, "type", type);
        track->name = "track";
        EXPECT_TRUE(ZSerializerState::HandChild(list, track));
        // The track's state goes before the list is read, so the names checked below must be the
        // list's own copies.
        ZSerializerState::Release(track);
    }
    ZPlayList* playList = ZEntityCast<ZPlayList>(list->Entity());
    ZSerializerState::Release(list);
    ASSERT_NE(playList, nullptr);
    EXPECT_EQ(ZPlayList::Find("coral_tracks"), playList);
    ASSERT_EQ(playList->GetTrackCount(), 2u);
    EXPECT_EQ(playList->GetTracks()[0].GetType(), ZPlayListTrack::kRemove);
    EXPECT_EQ(playList->GetTracks()[1].GetName(), "audio:coral.ogg");
    EXPECT_EQ(playList->GetListId(), ZNameId("coral_tracks").Value());
}

TEST_F(SoundResources, CreateLoadsAtOnceInImmediateMode)
{
    // In this mode Create has the data loaded when it returns, so one Update for the upload is
    // enough, with no waiting and no ProcessFinished.
    ZResourceManager::GetInstance()->SetLoadMode(1);
    ZSound* sound = ZSound::Create(ZSoundResource::Get(click.c_str()));
    // The one reference is the caller's, given back by the Release below.
    EXPECT_EQ(sound->GetRefCount(), 1);
    audio->Update();
    EXPECT_TRUE(sound->GetResource()->IsLoaded());
    EXPECT_TRUE(sound->GetResource()->HasFlags(ZSoundResource::kHasVoice));
    sound->Release();

    // The file has to be there before the first equip sound is made, as loading happens at once
    // here.
    Put("inventory_equip.ogg", EncodeOgg(Sine(4410, 2, 44100), 2, 44100));
    ZSound* equip = ZSound::CreateEquipSound();
    ZSound* again = ZSound::CreateEquipSound();
    // Two separate sounds share one resource, so the samples are not held twice.
    EXPECT_EQ(equip->GetResource(), again->GetResource());
    audio->Update();
    EXPECT_FALSE(equip->Play());
    EXPECT_TRUE(equip->IsPlaying());
    equip->Release();
    again->Release();
}

TEST_F(SoundResources, RestartReloadsEverySound)
{
    ZSoundResource* resource = Load(click);
    ZSound* sound = new ZSound(resource);
    EXPECT_EQ(audio->GetSounds().size(), 1u);
    ASSERT_EQ(audio->Restart(), 0);
    // Reloading goes through the loader thread and the end-of-frame takeover.
    ZResourceManager::GetInstance()->WaitForPendingLoads();
    ZResourceManager::GetInstance()->ProcessFinished();
    audio->Update();
    EXPECT_TRUE(resource->HasFlags(ZSoundResource::kHasVoice));
    EXPECT_EQ(resource->GetVoiceIndex(), 0);
    // Still one sound: the restart neither dropped it from the list nor entered it twice.
    EXPECT_EQ(audio->GetSounds().size(), 1u);
    EXPECT_FALSE(sound->Play());
    EXPECT_TRUE(sound->IsPlaying());
    // 100 stereo frames are 200 samples; a single one that is not zero shows that the new device
    // gives output.
    EXPECT_NE(Render(100), std::vector<int16_t>(200, 0));
    // Music that played before the restart plays on the new ring.
    const std::string tune = Put("tune.ogg", EncodeOgg(Sine(44100, 2, 44100), 2, 44100));
    audio->PlayMusic(tune.c_str());
    ASSERT_EQ(audio->Restart(), 0);
    // Music counts as on right after the restart, before its ring plays again, so this check needs
    // no wait while the ring's does.
    EXPECT_TRUE(audio->IsMusicOn());
    // It starts again once the music's decoder thread has decoded the track's start anew.
    for (int i = 0; i < 6000 && !audio->IsMusicRingPlaying(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(audio->IsMusicRingPlaying());
}
