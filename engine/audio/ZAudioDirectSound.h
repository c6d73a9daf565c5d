#pragma once
// The audio layer on the sound device: each sound is uploaded once into a static buffer held in
// one of 256 voice slots (an Ogg file decoded on the sounds' loader thread at its first play,
// never in the play itself), every play runs on a duplicate of that buffer, and music
// streams through one looping ring that the music thread refills segment by segment.
//   ZAudioDirectSound.cpp        volumes, uploads, voices, the frame step, decoding
//   ZAudioDirectSoundMusic.cpp   the music ring: format, start, stop, pause and refill
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/audio/ZAudioBase.h"
#include "engine/core/ZSpinLock.h"
#include "engine/platform/audio/ISoundDevice.h"

class ZAudioDirectSound : public ZAudioBase
{
public:
    static constexpr uint32_t kVoiceSlots = 256;
    // The music ring: 8 s of 44,100 Hz stereo, of which the music thread keeps up to 5 s written
    // ahead of the play cursor. A refill later than the lead plays silence; only a music thread
    // held longer than the whole ring could hear old samples again.
    static constexpr uint32_t kMusicBufferBytes = 1411200;
    static constexpr uint32_t kMusicLeadBytes = 882000;
    static constexpr uint32_t kMusicSegmentBytes = 176400;
    // The decoded samples all voices may hold at once: the shipped effects take 12.4 MB.
    static constexpr uint64_t kDecodedSoundBudget = 96ull << 20;
    // Voice buffers: global focus, volume, pan and frequency control, static.
    static constexpr uint32_t kVoiceBufferFlags = kSoundBufferGlobalFocus | kSoundBufferCtrlVolume |
                                                  kSoundBufferCtrlPan | kSoundBufferCtrlFrequency |
                                                  kSoundBufferStatic;
    static constexpr uint32_t kMusicBufferFlags = kSoundBufferGlobalFocus | kSoundBufferCtrlVolume |
                                                  kSoundBufferCtrlPan | kSoundBufferCtrlFrequency |
                                                  kSoundBufferCtrlPositionNotify;
    // A one-shot play kept for its sound's voice longer than this (frame clock, or a monotonic
    // clock without one) while the decoders under it stood still or failed is dropped, with a
    // line, and what was to follow it starts: a press's sound heard that late, after machinery that
    // may never answer, belongs to no press. A play waiting for a decode that is merely under way
    // (a long effect's first decode on a busy machine) waits for it and is heard. A loop keeps its
    // place however long it waits. The sanitizers' builds, whose decodes take several times as
    // long, allow as many times this.
    static constexpr uint32_t kKeptOneShotMilliseconds = 300;
    static double KeptOneShotSeconds();
    // A kept play whose sound's decode met the machinery failing asks for it again after this,
    // twice as long after each failure in a row, up to kDecodeAgainMostSeconds.
    static constexpr double kDecodeAgainFirstSeconds = 1.0;
    static constexpr double kDecodeAgainMostSeconds = 8.0;

    ZAudioDirectSound();
    ~ZAudioDirectSound() override;

    int Init() override;
    // A new device, every sound loaded again, and the loops that were playing started again each
    // where it stood once its sound's voice is made.
    int Restart() override;
    void Update() override;
    void PauseAll(bool pause) override;
    void RemoveSound(ZSoundResource* resource) override;
    int ReleaseVoice(ZSoundResource* resource) override;
    ZSound* PlaySoundResource(ZSoundResource* resource, bool loop) override;
    int QueueRequest(ZSoundResource* resource, bool now) override;
    bool HasPendingRequests() const override;
    void ProcessOneRequest() override;

    void StartMusic() override;
    void StopMusic() override;
    void PauseMusic(bool pause) override;
    bool IsMusicPauseRequested() const override { return m_musicPauseRequested; }
    void RestartMusic() override;
    void SetMusicVolume(float volume) override;
    void SetSoundVolume(float volume) override;

    bool PlaySound(SVoiceHandle* handle, bool loop) override;
    void StopVoice(SVoiceHandle* handle) override;
    bool RestartVoice(SVoiceHandle* handle) override;
    void DropVoice(SVoiceHandle* handle) override;
    bool IsVoicePlaying(SVoiceHandle* handle) override;
    bool IsVoiceLooping(SVoiceHandle* handle) override;
    bool SetVoiceLooping(SVoiceHandle* handle, bool loop) override;
    bool SetVoiceVolume(SVoiceHandle* handle, float volume) override;
    float GetVoiceVolume(SVoiceHandle* handle) override;
    float GetVoicePosition(SVoiceHandle* handle) override;
    bool SetVoiceFrequency(SVoiceHandle* handle, float factor) override;
    float GetVoiceFrequency(SVoiceHandle* handle) override;
    bool SetVoicePan(SVoiceHandle* handle, float pan) override;
    float GetVoicePan(SVoiceHandle* handle) override;

    int SetMusicSampleRate(int hz) override;
    int SetMusicChannels(int channels) override;
    int DecodeOgg(ZSoundResource* resource) override;
    int LoadWav(ZSoundResource* resource) override;
    void RefillMusicStream() override;

    // The device volume (hundredths of a dB) for a linear volume: full volume 0, anything above
    // silence at most 30 dB down, silence -10000.
    static int32_t VolumeToDevice(float volume);
    // The device pan for -1..1: sign x (p / 2)^2 x 10000.
    static int32_t PanToDevice(float pan);
    static float DeviceToPan(int32_t pan);

    // Uploads queued sounds until `budget` seconds have passed (at least one when any is queued);
    // returns the number uploaded.
    int DrainRequests(double budget);

    ISoundDevice* GetDevice() const { return m_device.get(); }
    ISoundBuffer* GetVoiceSlot(uint32_t slot) const { return slot < kVoiceSlots ? m_voices[slot] : nullptr; }
    uint32_t GetVoicesInUse() const { return m_voicesUsed; }
    uint64_t GetVoiceBytesHeld() const { return m_voiceBytesHeld.load(); }
    size_t GetPlayingCount() const { return m_playing.size(); }
    // Plays kept for a voice not yet made.
    size_t GetKeptCount() const { return m_kept.size(); }
    ISoundBuffer* GetMusicBuffer() const { return m_musicBuffer; }
    // Whether the music ring plays (it starts once its first samples are written).
    bool IsMusicRingPlaying();
    int GetMusicChannels() const { return m_musicChannels; }
    int GetMusicSampleRate() const { return m_musicRate; }

private:
    struct SPlaying
    {
        ISoundBuffer* buffer = nullptr; // a duplicate of the voice slot's buffer
        SVoiceHandle* handle = nullptr;
        bool stoppedOnRequest = false;
        bool resumeOnUnpause = false;
    };

    // Uploads one resource's decoded data into a voice, then starts the plays that waited for
    // it; 0 on success, and 0 without a voice for a sound whose decode is to be tried again.
    int Upload(ZSoundResource* resource);
    // Why `more` bytes of samples would pass the budget with what voices and resources hold;
    // empty when they fit. Any thread.
    std::string OverBudget(uint64_t more) const;
    // A play asked for before its sound's voice exists. Every voice call on its handle answers
    // through it until the voice is made: a stop drops it, a pause holds it, looping changes it;
    // volume, pan and frequency are the sound's own and are read when it starts.
    struct SKeptPlay
    {
        SVoiceHandle* handle = nullptr;
        bool loop = false;
        double asked = 0.0;       // KeptClock() at the play
        uint64_t standStills = 0; // the sound decoders' stand-stills before the play (StandStillsBehindNow)
        uint32_t from = 0;        // the byte it starts at: where a loop stood when the device went
        double retryAt = 0.0;     // KeptClock() at which its failed decode is asked again; 0: none
        uint32_t tries = 0;       // decodes asked again for it
    };

    SPlaying* FindPlaying(SVoiceHandle* handle);
    // Plays `handle` on its sound's voice, which exists, from byte `from` (from the start, or
    // where it is when the sound does not restart, for 0).
    bool PlayVoice(SVoiceHandle* handle, bool loop, uint32_t from);
    // Starts `handle` once its sound's voice is made (its one play waiting at most).
    void KeepWaitingPlay(SVoiceHandle* handle, bool loop, uint32_t from = 0);
    // The play kept for `handle`, or nullptr.
    SKeptPlay* FindKept(SVoiceHandle* handle);
    // Drops the play kept for `handle`; true when there was one.
    bool DropKept(SVoiceHandle* handle);
    // Starts the plays kept for the resource whose voice was just made; one-shots kept too long
    // behind machinery that stood still are dropped, and under a pause each starts held, to
    // resume with the rest.
    void StartKeptPlays(ZSoundResource* resource);
    // The frame's look at the kept plays: those whose sound is no longer on its way (its load
    // failed) go, one-shots kept too long behind machinery that stood still or failed are dropped,
    // and a sound whose decode met the machinery failing is asked for again while a play waits.
    void StepKeptPlays();
    // How the machinery under a kept one-shot's decode let it down ("stood still", "failed")
    // when it has waited past KeptOneShotSeconds(); empty while it may still be heard.
    std::string LateBehindMachinery(const SKeptPlay& kept, ZSoundResource* resource, double now) const;
    // A kept play that will not be heard: its line, then what was to follow it.
    void DropLatePlay(const SKeptPlay& kept, const std::string& how, double now);
    // A one-shot play that will not be heard (its sound refused, or its play dropped): what was to
    // follow it starts now, as it would have at its end.
    void StartFollowUp(SVoiceHandle* handle);
    // Asks the loader again for a sound whose decode met the machinery failing; false when the
    // loader refuses at once (the game is closing).
    bool DecodeAgain(ZSoundResource* resource);
    static double KeptClock();
    // Whether the resource's decoded samples wait for their voice.
    bool IsRequested(ZSoundResource* resource);
    // The handle's playing buffer, when its sound's resource holds data or a voice.
    ISoundBuffer* VoiceBuffer(SVoiceHandle* handle) const;
    // A failed buffer call: restores a lost buffer, or restarts the device when even its status
    // cannot be read.
    void OnBufferFailure(ISoundBuffer* buffer, ZSoundResult result);
    int CreateMusicBuffer();
    void ApplyMusicVolume();
    // With the audio lock held: copies what the stream has decoded into the ring until the lead is
    // written, moving on through the play list; never waits for a decode.
    void FillMusic();
    // With the audio lock held: `bytes` of the ring from `at` become silence.
    void SilenceMusic(uint32_t at, uint32_t bytes);
    // With the audio lock held: writes `bytes` of samples at the write position.
    bool WriteMusic(const uint8_t* samples, uint32_t bytes);
    // With the audio lock held: a new track's format (known once its file is read) given to the
    // ring, at once while the ring holds no music, else after it has played. False while the ring
    // plays out first.
    bool TakeStreamFormat();
    // With the audio lock held: the ring silent from its start, played as soon as music is written.
    void PrefillAndPlayMusic();
    // Starts or stops the music ring as the two pauses say.
    void ApplyMusicPause();
    // With the audio lock held: gives the ring the pending format and plays on from the track
    // that asked for it.
    void SwitchMusicFormat();
    void ReleaseDevice();

    std::unique_ptr<ISoundDevice> m_device;
    ZSoundDeviceCaps m_caps{};
    int m_musicChannels = 2;
    int m_musicRate = 44100;
    ISoundBuffer* m_voices[kVoiceSlots] = {};
    uint32_t m_freeVoices[kVoiceSlots] = {};
    uint32_t m_voicesUsed = 0;
    // Bytes of samples each voice slot holds, and all of them.
    uint32_t m_voiceBytes[kVoiceSlots] = {};
    std::atomic<uint64_t> m_voiceBytesHeld{0};
    // Plays asked for while their sound loads (or its decode is tried again), started at its
    // upload.
    std::vector<SKeptPlay> m_kept;
    std::vector<SPlaying> m_playing;
    // Follow-ups started for plays not heard, one inside the other: sounds that follow each other
    // in a ring, all refused, end here.
    int m_followUpDepth = 0;
    ISoundBuffer* m_musicBuffer = nullptr;
    // Every byte of the ring outside [play cursor, m_musicWrite) is silence: a cursor that runs
    // past the last sample written plays silence, never old music, and the track resumes after
    // it where it was.
    uint32_t m_musicWrite = 0;
    uint32_t m_musicAhead = 0; // bytes of music between the play cursor and m_musicWrite
    uint32_t m_musicLastCursor = 0;
    uint64_t m_musicLastStepMs = 0;
    // The ring plays once music was first written to it, not before: a track starts late rather
    // than after silence of its own.
    bool m_musicStarted = false;
    bool m_musicWritten = false;      // the ring holds music of its format
    bool m_streamFormatTaken = false; // the current stream's format was given to the ring
    uint32_t m_tracksRefused = 0;     // tracks in a row that ended with nothing played
    // Once the play list has no track left (or the next needs another format): silence follows
    // the last data, and the ring stops (or changes format) when the play cursor reaches it.
    bool m_musicDraining = false;
    // The voices are held by PauseAll; a second pause must not take their resume marks again.
    std::atomic<bool> m_voicesPaused{false};
    // The music pause a caller asked for (a pause menu, the end of a dive), kept apart from
    // PauseAll, so that resuming everything leaves it paused. Both are set on the main thread
    // and read by the music thread as it starts the ring.
    std::atomic<bool> m_musicPauseRequested{false};
    // A track of another format (rate or channels) opened while the ring still holds the
    // previous one: the ring plays out first, then it takes the new format and starts again.
    // All under the audio lock.
    bool m_musicFormatPending = false;
    int m_pendingRate = 0;
    int m_pendingChannels = 0;
    // The ring's device volume as last applied, for a ring made again on the music thread.
    int32_t m_musicDeviceVolume = 0;
    std::unique_ptr<uint8_t[]> m_staging;
    std::deque<ZSoundResource*> m_requests;
    mutable ZSpinLock m_requestLock;
    mutable uint32_t m_failedTries = 0;
};
