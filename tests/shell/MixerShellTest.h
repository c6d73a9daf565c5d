// The game on the real mixer, its device on the manual pump so that the test takes the mixed
// samples itself: the fixture of the shell tests of what the player hears.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/ZEngineSettings.h"
#include "engine/audio/ZAudioBase.h"
#include "engine/audio/ZAudioDirectSound.h"
#include "engine/platform/ZPlatformMessage.h"
#include "engine/platform/audio/ISoundDevice.h"
#include "tests/support/ShellTestSupport.h"

namespace shelltest
{
class MixerShellTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The synthesised sounds and music of the build.
        table.AddMount("audio", (std::string(QV_BINARY_DIR) + "/home/media/quorvane/audio").c_str());
        // The recording stand-in goes; the game plays through the real mixer.
        engine->SetAudio(nullptr);
        delete audio;
        audio = nullptr;
        plat::SetSoundDeviceMode(plat::SoundDeviceMode::Manual);
        sound = new ZAudioDirectSound();
        ASSERT_EQ(sound->Init(), 0);
        engine->SetAudio(sound);
        g_enginePauseOnBlur.SetValue(true);
        // The engine takes focus changes only once a frame is on the screen.
        render->SetFrameCount(1);
        effects = g_audioVolumeSound.GetValue();
    }
    void TearDown() override
    {
        g_audioVolumeSound.SetValue(effects);
        ShellTest::TearDown();
        plat::SetSoundDeviceMode(plat::SoundDeviceMode::Output);
    }
    // The sound effects turned down for the rest of the test, so that only the music is heard.
    void MusicOnly() { g_audioVolumeSound.SetValue(0.0f); }
    // The window gains or loses the focus, as the system tells the engine.
    void Focus(bool on)
    {
        plat::Message message;
        message.type = plat::MessageType::Activate;
        message.wParam = on ? 1 : 0;
        engine->WindowProc(message);
    }
    // The loudest sample of a tenth of a second of the mix.
    int Loudest()
    {
        std::vector<int16_t> out(4410 * 2);
        sound->GetDevice()->Render(out.data(), 4410);
        int peak = 0;
        for (int16_t v : out)
            peak = std::max(peak, std::abs(int(v)));
        return peak;
    }
    // Frames with the audio's own step, as the engine runs it: queued sounds start there.
    void Run(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            Frames(1);
            sound->Update();
        }
    }
    bool MusicSounds()
    {
        uint32_t status = 0;
        ISoundBuffer* ring = sound->GetMusicBuffer();
        return ring && SoundSucceeded(ring->GetStatus(&status)) && (status & kSoundStatusPlaying);
    }
    // Frames until the music ring plays: its track is read and decoded on the music's own threads,
    // which take time on the clock, not frames.
    bool AwaitMusic()
    {
        for (int i = 0; i < 3000 && !MusicSounds(); ++i)
        {
            Run(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return MusicSounds();
    }
    // The music plays and a tenth of a second of the mix is not silent.
    bool Heard() { return MusicSounds() && Loudest() > 0; }
    // Whether the music is heard, asked again after its thread has stepped a few times where a
    // tenth of the mix was silent: the mix here is taken at the frames' pace and the ring refilled
    // on the clock, so a crowded machine can leave a tenth unfilled that a player, whose mix runs
    // on the same clock, would hear. Music that is gone stays silent however often it is asked.
    bool HeardOnceCaughtUp()
    {
        for (int tries = 0; tries < 5; ++tries)
        {
            if (Heard())
                return true;
            ZAudioThread& thread = sound->GetMusicThread();
            const uint32_t start = thread.GetStepCount();
            for (int i = 0; i < 400 && thread.GetStepCount() < start + 3; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The seconds of `seconds` spent on `state` in which the music was not heard (a tenth of a
    // second of the mix taken every second); -1 when the state left the top.
    int SilentSeconds(ZGameState* state, int seconds)
    {
        int silent = 0;
        for (int s = 0; s < seconds; ++s)
        {
            // The frames are no faster than a few times the music's own pace: its threads read and
            // decode on the clock, and a mix run far ahead of them is silent by design.
            for (int frame = 0; frame < 50; ++frame)
            {
                Run(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
            if (Top() != state)
                return -1;
            silent += HeardOnceCaughtUp() ? 0 : 1;
        }
        return silent;
    }

    ZAudioDirectSound* sound = nullptr;
    float effects = 1.0f;
};
} // namespace shelltest
