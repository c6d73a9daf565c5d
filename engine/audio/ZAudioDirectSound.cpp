// The audio layer on the sound device: volumes, the upload of sounds into voice slots, playing
// voices, the per-frame step and the decoding of Ogg sounds (the music is in ZAudioDirectSoundMusic.cpp).
// Sections:
//   Volumes
//   Upload requests
//   Voices
//   Frame step and pause
//   Decoding
#include "engine/audio/ZAudioDirectSound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <zlib.h>

#include "engine/audio/ZOggClaims.h"
#include "engine/audio/ZOggVorbisStream.h"
#include "engine/audio/ZSound.h"
#include "engine/audio/ZVorbisDecoder.h"
#include "engine/audio/ZWavFormat.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZUtil.h"
#include "engine/fs/ZFile.h"
#include "engine/platform/ZPlatformTime.h"
#include "engine/resource/ZResourcePath.h"

namespace
{
// Tells why a sound is not played; 1, for the caller to return.
int Unplayed(ZSoundResource* resource, const std::string& why)
{
    vorbisdecoder::ReportUnplayed(resource->GetName(), why);
    return 1;
}

// The decoder's verdicts on effect files, by the files' bytes (their size and CRC-32).
struct SDecodedVerdict
{
    uint64_t size = 0;
    uint32_t crc = 0;
    std::string why;
};

std::mutex g_verdictsLock;
std::vector<SDecodedVerdict> g_verdicts;
// Verdicts kept at most: a game has some hundred sounds.
constexpr size_t kMaxVerdicts = 256;

uint32_t Crc32(const std::vector<uint8_t>& bytes)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    for (size_t at = 0; at < bytes.size();)
    {
        const uInt step = uInt(std::min<size_t>(bytes.size() - at, 1u << 30));
        crc = crc32(crc, bytes.data() + at, step);
        at += step;
    }
    return uint32_t(crc);
}

SDecodedVerdict FindVerdict(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> guard(g_verdictsLock);
    if (g_verdicts.empty())
        return {};
    const uint32_t crc = Crc32(bytes);
    for (const SDecodedVerdict& verdict : g_verdicts)
        if (verdict.size == bytes.size() && verdict.crc == crc)
            return verdict;
    return {};
}

void KeepVerdict(const std::vector<uint8_t>& bytes, const std::string& why)
{
    std::lock_guard<std::mutex> guard(g_verdictsLock);
    if (g_verdicts.size() < kMaxVerdicts)
        g_verdicts.push_back(SDecodedVerdict{bytes.size(), Crc32(bytes), why});
}

} // namespace

ZAudioDirectSound::ZAudioDirectSound()
{
    // The first slots handed out are 0, 1, 2, ...
    for (uint32_t i = 0; i < kVoiceSlots; ++i)
        m_freeVoices[i] = kVoiceSlots - 1 - i;
}

ZAudioDirectSound::~ZAudioDirectSound()
{
    StopMusicThread();
    {
        ZCriticalSectionGuard guard(m_lock);
        m_musicOn = false;
    }
    ReleaseDevice();
    {
        ZSpinLockGuard guard(m_requestLock);
        m_requests.clear();
    }
}

void ZAudioDirectSound::ReleaseDevice()
{
    for (SPlaying& entry : m_playing)
    {
        if (entry.handle)
            entry.handle->buffer = nullptr;
        if (entry.buffer)
            entry.buffer->Release();
    }
    m_playing.clear();
    for (uint32_t i = 0; i < kVoiceSlots; ++i)
    {
        if (m_voices[i])
            m_voices[i]->Release();
        m_voices[i] = nullptr;
        m_voiceBytes[i] = 0;
    }
    m_voiceBytesHeld = 0;
    for (ZSoundResource* sound : m_sounds)
    {
        sound->SetVoiceIndex(-1);
        sound->ClearFlags(ZSoundResource::kHasVoice);
    }
    for (uint32_t i = 0; i < kVoiceSlots; ++i)
        m_freeVoices[i] = kVoiceSlots - 1 - i;
    m_voicesUsed = 0;
    {
        ZCriticalSectionGuard guard(m_lock);
        if (m_musicBuffer)
            m_musicBuffer->Release();
        m_musicBuffer = nullptr;
        // The ring is gone, so a restarted device starts the music afresh.
        m_musicOn = false;
        m_musicDraining = false;
        m_device.reset();
    }
    m_initialised = false;
}

int ZAudioDirectSound::Init()
{
    ZAudioBase::Init();
    if (m_device)
        ReleaseDevice();

    std::unique_ptr<ISoundDevice> device;
    if (!SoundSucceeded(plat::CreateSoundDevice(device)) || !device)
        return 1;
    if (!SoundSucceeded(device->GetCaps(&m_caps)))
        return 1;

    ZSoundBufferDesc primaryDesc;
    primaryDesc.flags = kSoundBufferPrimary;
    ISoundBuffer* primary = nullptr;
    if (!SoundSucceeded(device->CreateSoundBuffer(primaryDesc, &primary)) || !primary)
        return 1;
    const ZSoundResult format = primary->SetFormat(ZSoundFormat::Pcm16(2, 44100));
    primary->Release();
    if (!SoundSucceeded(format))
        return 1;

    // A device made again while the game is paused stays quiet until the game goes on.
    if (IsPaused())
        device->PauseOutput(true);
    {
        ZCriticalSectionGuard guard(m_lock);
        m_device = std::move(device);
    }
    m_musicRate = 44100;
    if (CreateMusicBuffer() != 0)
    {
        ReleaseDevice();
        return 1;
    }
    if (!m_staging)
    {
        m_staging.reset(new (std::nothrow) uint8_t[kMusicBufferBytes]);
        if (!m_staging)
        {
            ReleaseDevice();
            return 1;
        }
    }
    m_initialised = true;
    return 0;
}

int ZAudioDirectSound::Restart()
{
    // The loops that were playing, or held by a pause, and where each stood. They are kept for
    // their voices before the sounds are loaded again, so none can be made before it is looked for.
    struct SLoop
    {
        SVoiceHandle* handle = nullptr;
        uint32_t at = 0;
    };
    std::vector<SLoop> loops;
    for (const SPlaying& entry : m_playing)
    {
        if (!entry.buffer || !entry.handle || !entry.handle->owner || entry.stoppedOnRequest)
            continue;
        uint32_t status = 0;
        const bool looping =
            SoundSucceeded(entry.buffer->GetStatus(&status)) && (status & kSoundStatusLooping);
        if (!looping && !(entry.resumeOnUnpause && entry.handle->owner->IsLooping()))
            continue;
        uint32_t at = 0;
        if (!SoundSucceeded(entry.buffer->GetCurrentPosition(&at, nullptr)))
            at = 0;
        loops.push_back(SLoop{entry.handle, at});
    }
    for (const SLoop& loop : loops)
        KeepWaitingPlay(loop.handle, true, loop.at);
    return ZAudioBase::Restart();
}

int ZAudioDirectSound::CreateMusicBuffer()
{
    ZCriticalSectionGuard guard(m_lock);
    if (!m_device)
        return 1;
    if (m_musicBuffer)
        m_musicBuffer->Release();
    m_musicBuffer = nullptr;
    ZSoundBufferDesc desc;
    desc.flags = kMusicBufferFlags;
    desc.bytes = kMusicBufferBytes;
    desc.format = ZSoundFormat::Pcm16(uint16_t(m_musicChannels), uint32_t(m_musicRate));
    ISoundBuffer* buffer = nullptr;
    if (!SoundSucceeded(m_device->CreateSoundBuffer(desc, &buffer)) || !buffer)
        return 1;
    m_musicBuffer = buffer;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Volumes

int32_t ZAudioDirectSound::VolumeToDevice(float volume)
{
    const float a = std::clamp(1.0f - std::sqrt(std::max(volume, 0.0f)), 0.0f, 1.0f);
    if (a >= 1.0f)
        return kSoundVolumeMin;
    return int32_t(a * -3000.0f);
}

int32_t ZAudioDirectSound::PanToDevice(float pan)
{
    pan = std::clamp(pan, -1.0f, 1.0f);
    const float half = 0.5f * pan;
    const float magnitude = half * half * 10000.0f;
    return int32_t(pan < 0.0f ? -magnitude : magnitude);
}

float ZAudioDirectSound::DeviceToPan(int32_t pan)
{
    const float magnitude = 2.0f * std::sqrt(float(std::abs(pan)) / 10000.0f);
    return pan < 0 ? -magnitude : magnitude;
}

void ZAudioDirectSound::ApplyMusicVolume()
{
    float v = 0.0f;
    if (!g_audioMute.GetValue() && !g_audioNoMusic.GetValue())
        v = GetMusicVolume() * g_audioVolumeMaster.GetValue() * GetFadeFactor();
    ZCriticalSectionGuard guard(m_lock);
    m_musicDeviceVolume = VolumeToDevice(v);
    if (m_musicBuffer)
        m_musicBuffer->SetVolume(m_musicDeviceVolume);
}

void ZAudioDirectSound::SetMusicVolume(float volume)
{
    ZAudioBase::SetMusicVolume(volume);
    ApplyMusicVolume();
}

void ZAudioDirectSound::SetSoundVolume(float volume)
{
    ZAudioBase::SetSoundVolume(volume);
    // Voices already playing follow the new level, so mute and the master volume reach looping
    // sounds too.
    for (SPlaying& entry : m_playing)
    {
        if (entry.handle && entry.handle->owner)
            SetVoiceVolume(entry.handle, entry.handle->owner->GetVolume());
    }
}

// ---------------------------------------------------------------------------------------------
// Upload requests

int ZAudioDirectSound::QueueRequest(ZSoundResource* resource, bool now)
{
    if (!resource)
        return 1;
    if (now)
        return Upload(resource);
    m_failedTries += m_requestLock.Lock();
    m_requests.push_back(resource);
    m_requestLock.Unlock();
    return 0;
}

bool ZAudioDirectSound::HasPendingRequests() const
{
    m_failedTries += m_requestLock.Lock();
    const bool pending = !m_requests.empty();
    m_requestLock.Unlock();
    return pending;
}

void ZAudioDirectSound::ProcessOneRequest()
{
    DrainRequests(0.0);
}

int ZAudioDirectSound::DrainRequests(double budget)
{
    int uploads = 0;
    double elapsed = 0.0;
    do
    {
        const uint32_t start = plat::GetTickCount();
        m_failedTries += m_requestLock.Lock();
        ZSoundResource* resource = nullptr;
        if (!m_requests.empty())
        {
            resource = m_requests.front();
            m_requests.pop_front();
        }
        m_requestLock.Unlock();
        if (!resource)
            break;
        Upload(resource);
        ++uploads;
        const uint32_t end = plat::GetTickCount();
        elapsed += double(end) / 1000.0 - double(start) / 1000.0;
    } while (budget > elapsed);
    return uploads;
}

int ZAudioDirectSound::Upload(ZSoundResource* resource)
{
    if (resource->HasFlags(ZSoundResource::kHasVoice) && resource->GetVoiceIndex() != -1)
        return 0;
    // A sound whose decode met the machinery failing is loaded again at its next play.
    if (!resource->GetData() && resource->NeedsDecodeAgain())
        return 0;
    int result = 1;
    // A full slot table is checked first, so no buffer is made that nothing could hold.
    if (m_initialised && m_device && m_voicesUsed < kVoiceSlots && resource->GetData() &&
        resource->GetDataSize() > 0 && resource->GetChannels() >= 1 && resource->GetChannels() <= 2)
    {
        ZSoundBufferDesc desc;
        desc.flags = kVoiceBufferFlags;
        desc.bytes = uint32_t(resource->GetDataSize());
        desc.format = ZSoundFormat::Pcm16(resource->GetChannels(), resource->GetSampleRate());
        // The voice takes the samples as they are: a sound is held once, by its voice, never
        // copied beside them.
        desc.samples.reset(resource->TakeData());
        ISoundBuffer* buffer = nullptr;
        if (SoundSucceeded(m_device->CreateSoundBuffer(desc, &buffer)) && buffer)
        {
            const uint32_t slot = m_freeVoices[kVoiceSlots - 1 - m_voicesUsed];
            ++m_voicesUsed;
            m_voices[slot] = buffer;
            m_voiceBytes[slot] = desc.bytes;
            m_voiceBytesHeld += desc.bytes;
            resource->SetFlags(ZSoundResource::kHasVoice);
            resource->SetVoiceIndex(int32_t(slot));
            resource->SetBitsPerSample(16);
            AddSound(resource);
            result = 0;
        }
    }
    resource->FreeData();
    if (result == 0)
        StartKeptPlays(resource);
    return result;
}

std::string ZAudioDirectSound::OverBudget(uint64_t more) const
{
    const uint64_t held = m_voiceBytesHeld.load() + ZSoundResource::GetBytesHeld();
    if (held + more <= kDecodedSoundBudget)
        return {};
    return FormatShort("the sounds decoded now hold %llu KB; its %llu KB would pass the budget of %llu MB",
                       static_cast<unsigned long long>(held >> 10),
                       static_cast<unsigned long long>(more >> 10),
                       static_cast<unsigned long long>(kDecodedSoundBudget >> 20));
}

void ZAudioDirectSound::RemoveSound(ZSoundResource* resource)
{
    ZAudioBase::RemoveSound(resource);
    // A resource that goes must not stay in the upload queue.
    m_failedTries += m_requestLock.Lock();
    for (auto it = m_requests.begin(); it != m_requests.end();)
        it = *it == resource ? m_requests.erase(it) : it + 1;
    m_requestLock.Unlock();
    std::erase_if(m_kept, [resource](const SKeptPlay& kept)
                  { return kept.handle->owner && kept.handle->owner->GetResource() == resource; });
}

int ZAudioDirectSound::ReleaseVoice(ZSoundResource* resource)
{
    if (!resource)
        return 0;
    const int32_t slot = resource->GetVoiceIndex();
    if (slot >= 0 && uint32_t(slot) < kVoiceSlots && m_voices[slot])
    {
        m_voices[slot]->Release();
        m_voices[slot] = nullptr;
        m_voiceBytesHeld -= m_voiceBytes[slot];
        m_voiceBytes[slot] = 0;
        --m_voicesUsed;
        m_freeVoices[kVoiceSlots - 1 - m_voicesUsed] = uint32_t(slot);
    }
    resource->SetVoiceIndex(-1);
    resource->ClearFlags(ZSoundResource::kHasVoice);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Voices

double ZAudioDirectSound::KeptOneShotSeconds()
{
    return sandbox::ForThisBuild(SSandboxLimits{0, kKeptOneShotMilliseconds, 0}).milliseconds / 1000.0;
}

double ZAudioDirectSound::KeptClock()
{
    if (g_frameTimer)
        return g_frameTimer->now;
    return double(plat::GetTickCount()) / 1000.0;
}

void ZAudioDirectSound::KeepWaitingPlay(SVoiceHandle* handle, bool loop, uint32_t from)
{
    // Played again while it waits: the newest play counts, from now.
    DropKept(handle);
    SKeptPlay kept;
    kept.handle = handle;
    kept.loop = loop;
    kept.asked = KeptClock();
    // Counted from before a stand-still under way: the play waits behind it too.
    kept.standStills = vorbisdecoder::StandStillsBehindNow();
    kept.from = from;
    m_kept.push_back(kept);
}

ZAudioDirectSound::SKeptPlay* ZAudioDirectSound::FindKept(SVoiceHandle* handle)
{
    for (SKeptPlay& kept : m_kept)
        if (kept.handle == handle)
            return &kept;
    return nullptr;
}

bool ZAudioDirectSound::DropKept(SVoiceHandle* handle)
{
    return std::erase_if(m_kept, [handle](const SKeptPlay& kept) { return kept.handle == handle; }) != 0;
}

void ZAudioDirectSound::StartKeptPlays(ZSoundResource* resource)
{
    std::vector<SKeptPlay> starting;
    std::erase_if(m_kept,
                  [&](const SKeptPlay& kept)
                  {
                      const bool mine = kept.handle->owner && kept.handle->owner->GetResource() == resource;
                      if (mine)
                          starting.push_back(kept);
                      return mine;
                  });
    const double now = KeptClock();
    for (const SKeptPlay& kept : starting)
    {
        if (const std::string how = LateBehindMachinery(kept, resource, now); !how.empty())
        {
            DropLatePlay(kept, how, now);
            continue;
        }
        PlayVoice(kept.handle, kept.loop, kept.from);
        if (!m_voicesPaused)
            continue;
        // Made while everything is paused: it waits with the other voices and resumes with them.
        if (SPlaying* entry = FindPlaying(kept.handle); entry && entry->buffer)
        {
            entry->buffer->Stop();
            entry->resumeOnUnpause = true;
        }
    }
}

std::string ZAudioDirectSound::LateBehindMachinery(const SKeptPlay& kept, ZSoundResource* resource,
                                                   double now) const
{
    if (kept.loop || now - kept.asked <= KeptOneShotSeconds())
        return {};
    if (resource && resource->NeedsDecodeAgain())
        return "failed";
    // A decode under way is waited for however long it takes: only machinery that stood still
    // since the play makes it late.
    if (sandbox::StandStillsSoFar(ESandboxLane::Sounds) != kept.standStills)
        return "stood still";
    return {};
}

void ZAudioDirectSound::DropLatePlay(const SKeptPlay& kept, const std::string& how, double now)
{
    const ZSoundResource* resource = kept.handle->owner ? kept.handle->owner->GetResource() : nullptr;
    std::fprintf(stderr, "Sound \"%s\": a play kept %.1f s is dropped, as the sound decoders under it %s\n",
                 resource ? resource->GetName() : "?", now - kept.asked, how.c_str());
    StartFollowUp(kept.handle);
}

void ZAudioDirectSound::StartFollowUp(SVoiceHandle* handle)
{
    ZSound* followUp = handle && handle->owner ? handle->owner->GetFollowUp() : nullptr;
    if (!followUp || followUp == handle->owner || m_followUpDepth >= 8)
        return;
    ++m_followUpDepth;
    PlaySound(followUp->GetVoiceHandle(), followUp->IsLooping());
    --m_followUpDepth;
}

bool ZAudioDirectSound::DecodeAgain(ZSoundResource* resource)
{
    resource->SetDecodeAgain(false);
    resource->UnloadData();
    resource->ClearFlags(kResourceLoaded | ZSoundResource::kHasVoice);
    resource->Load(false);
    // Refused at once (the loader is stopping), or made here (no loader thread): settled.
    return resource->TestFlags(kResourceQueued) || IsRequested(resource) || resource->NeedsDecodeAgain();
}

void ZAudioDirectSound::StepKeptPlays()
{
    if (m_kept.empty())
        return;
    const double now = KeptClock();
    // Each look may start follow-ups or loads that keep plays of their own: the walk is over the
    // handles kept now, each found again.
    std::vector<SVoiceHandle*> handles;
    for (const SKeptPlay& kept : m_kept)
        handles.push_back(kept.handle);
    for (SVoiceHandle* handle : handles)
    {
        SKeptPlay* kept = FindKept(handle);
        if (!kept)
            continue;
        ZSoundResource* resource = handle->owner ? handle->owner->GetResource() : nullptr;
        if (!resource)
        {
            DropKept(handle);
            continue;
        }
        if (const std::string how = LateBehindMachinery(*kept, resource, now); !how.empty())
        {
            const SKeptPlay late = *kept;
            DropKept(handle);
            DropLatePlay(late, how, now);
            continue;
        }
        // On its way: queued on the loader, or decoded and waiting for its voice.
        if (resource->TestFlags(kResourceQueued) || IsRequested(resource))
            continue;
        if (!resource->NeedsDecodeAgain())
        {
            // Refused: the loader named it once; a one-shot's follow-up goes on without it.
            const bool loop = kept->loop;
            DropKept(handle);
            if (!loop)
                StartFollowUp(handle);
            continue;
        }
        // Its decode met the machinery failing: asked again after a while, never in a tight ring
        // against machinery that fails at once.
        if (kept->retryAt == 0.0)
        {
            kept->retryAt =
                now + std::min(kDecodeAgainMostSeconds,
                               kDecodeAgainFirstSeconds * double(1u << std::min<uint32_t>(kept->tries, 8)));
            continue;
        }
        if (now < kept->retryAt)
            continue;
        kept->retryAt = 0.0;
        ++kept->tries;
        if (!DecodeAgain(resource))
            DropKept(handle);
    }
}

bool ZAudioDirectSound::IsRequested(ZSoundResource* resource)
{
    m_failedTries += m_requestLock.Lock();
    const bool requested = std::find(m_requests.begin(), m_requests.end(), resource) != m_requests.end();
    m_requestLock.Unlock();
    return requested;
}

ZSound* ZAudioDirectSound::PlaySoundResource(ZSoundResource* resource, bool loop)
{
    if (!m_initialised || !resource)
        return nullptr;
    ZSound* sound = ZSound::Create(resource);
    sound->SetLooping(loop);
    PlaySound(sound->GetVoiceHandle(), loop);
    return sound;
}

ZAudioDirectSound::SPlaying* ZAudioDirectSound::FindPlaying(SVoiceHandle* handle)
{
    for (SPlaying& entry : m_playing)
    {
        if (entry.handle == handle)
            return &entry;
    }
    return nullptr;
}

ISoundBuffer* ZAudioDirectSound::VoiceBuffer(SVoiceHandle* handle) const
{
    if (!m_initialised || !handle || !handle->buffer || !handle->owner)
        return nullptr;
    const ZSoundResource* resource = handle->owner->GetResource();
    if (!resource || !resource->HasFlags(kResourceLoaded | ZSoundResource::kHasVoice))
        return nullptr;
    return handle->buffer;
}

void ZAudioDirectSound::OnBufferFailure(ISoundBuffer* buffer, ZSoundResult result)
{
    if (result != ZSoundResult::BufferLost || !buffer)
        return;
    uint32_t status = 0;
    if (!SoundSucceeded(buffer->GetStatus(&status)))
    {
        Restart();
        return;
    }
    if (!(status & kSoundStatusBufferLost))
        return;
    for (;;)
    {
        if (buffer->Restore() == ZSoundResult::BufferLost)
            plat::Sleep(10);
        if (buffer->Restore() != ZSoundResult::BufferLost)
            break;
    }
}

bool ZAudioDirectSound::PlaySound(SVoiceHandle* handle, bool loop)
{
    if (!m_initialised || !handle || !handle->owner)
        return false;
    ZSound* sound = handle->owner;
    ZSoundResource* resource = sound->GetResource();
    if (!resource)
        return false;
    if (!resource->HasFlags(kResourceLoaded | ZSoundResource::kHasVoice))
    {
        // A sound still on its way (on the loader thread, or decoded and waiting for its voice)
        // starts when its voice is made, as one loaded again does; nothing waits for it here.
        if (resource->TestFlags(kResourceQueued) || IsRequested(resource))
        {
            KeepWaitingPlay(handle, loop);
            return false;
        }
        // Its first play: the sound is decoded now, on the sounds' loader, and this play starts
        // with its voice. Decoding every sound when its list is read cost the start more than
        // all of them cost their first plays.
        if (resource->WasLoadTried())
        {
            // Refused: what was to follow it is not held back by it.
            if (!loop)
                StartFollowUp(handle);
            return false;
        }
        KeepWaitingPlay(handle, loop);
        resource->Load(false);
        // A load refused at once (the loader is stopping) or made here (no loader thread) has
        // settled what becomes of this play: a play still kept then is not heard.
        if (!resource->TestFlags(kResourceQueued) && !IsRequested(resource) && DropKept(handle) && !loop)
            StartFollowUp(handle);
        return false;
    }
    // A decode is never waited for here: a sound whose decode met the machinery failing is
    // loaded again on the loader thread, and this play starts when its voice is made.
    if (resource->GetVoiceIndex() == -1 && resource->NeedsDecodeAgain())
    {
        KeepWaitingPlay(handle, loop);
        if (!DecodeAgain(resource))
            DropKept(handle);
        return false;
    }
    return PlayVoice(handle, loop, 0);
}

bool ZAudioDirectSound::PlayVoice(SVoiceHandle* handle, bool loop, uint32_t from)
{
    ZSound* sound = handle->owner;
    ZSoundResource* resource = sound->GetResource();
    const int32_t slot = resource->GetVoiceIndex();
    if (slot < 0 || uint32_t(slot) >= kVoiceSlots || !m_voices[slot])
        return false;

    SPlaying* entry = FindPlaying(handle);
    if (!entry || !entry->buffer)
    {
        ISoundBuffer* duplicate = nullptr;
        const ZSoundResult result = m_device->DuplicateSoundBuffer(m_voices[slot], &duplicate);
        if (!SoundSucceeded(result) || !duplicate)
        {
            OnBufferFailure(m_voices[slot], result);
            return false;
        }
        if (entry)
            entry->buffer = duplicate;
        else
        {
            m_playing.push_back(SPlaying{duplicate, handle, false, false});
            entry = &m_playing.back();
        }
    }
    entry->stoppedOnRequest = false;
    ISoundBuffer* buffer = entry->buffer;
    bool failed = false;
    if (sound->GetRestart() || from != 0)
    {
        ZSoundResult result = buffer->Stop();
        // A place past the samples (a sound loaded again shorter) starts it over.
        if (SoundSucceeded(result))
            result = buffer->SetCurrentPosition(from < m_voiceBytes[slot] ? from : 0);
        if (!SoundSucceeded(result))
        {
            OnBufferFailure(buffer, result);
            failed = true;
        }
    }
    handle->buffer = buffer;
    SetVoiceVolume(handle, sound->GetVolume());
    SetVoiceFrequency(handle, sound->GetFrequency());
    SetVoicePan(handle, sound->GetPan());
    const ZSoundResult played = buffer->Play(loop);
    if (!SoundSucceeded(played))
    {
        OnBufferFailure(buffer, played);
        failed = true;
    }
    return failed;
}

void ZAudioDirectSound::StopVoice(SVoiceHandle* handle)
{
    // A play kept for its voice is stopped before it starts.
    DropKept(handle);
    SPlaying* entry = FindPlaying(handle);
    if (!entry || !entry->buffer)
        return;
    entry->buffer->Stop();
    entry->stoppedOnRequest = true;
    entry->resumeOnUnpause = false;
}

bool ZAudioDirectSound::RestartVoice(SVoiceHandle* handle)
{
    // A kept play starts from its beginning anyway.
    if (FindKept(handle))
        return true;
    SPlaying* entry = FindPlaying(handle);
    if (!entry || !entry->buffer)
        return false;
    const ZSoundResult result = entry->buffer->Play(false);
    if (!SoundSucceeded(result))
    {
        OnBufferFailure(entry->buffer, result);
        return false;
    }
    entry->stoppedOnRequest = false;
    return true;
}

void ZAudioDirectSound::DropVoice(SVoiceHandle* handle)
{
    if (!handle)
        return;
    DropKept(handle);
    for (auto it = m_playing.begin(); it != m_playing.end(); ++it)
    {
        if (it->handle != handle)
            continue;
        if (it->buffer)
            it->buffer->Release();
        m_playing.erase(it);
        break;
    }
    // A sound that is going may still be some other sound's follow-up.
    for (SPlaying& entry : m_playing)
    {
        if (entry.handle && entry.handle->owner && entry.handle->owner->GetFollowUp() == handle->owner)
            entry.handle->owner->SetFollowUp(nullptr);
    }
    handle->buffer = nullptr;
}

bool ZAudioDirectSound::IsVoicePlaying(SVoiceHandle* handle)
{
    ISoundBuffer* buffer = VoiceBuffer(handle);
    uint32_t status = 0;
    return buffer && SoundSucceeded(buffer->GetStatus(&status)) && (status & kSoundStatusPlaying);
}

bool ZAudioDirectSound::IsVoiceLooping(SVoiceHandle* handle)
{
    ISoundBuffer* buffer = VoiceBuffer(handle);
    uint32_t status = 0;
    return buffer && SoundSucceeded(buffer->GetStatus(&status)) && (status & kSoundStatusLooping);
}

bool ZAudioDirectSound::SetVoiceLooping(SVoiceHandle* handle, bool loop)
{
    // A playing voice keeps the looping it was started with; a kept play starts with this one.
    SKeptPlay* kept = FindKept(handle);
    if (!kept)
        return false;
    if (kept->loop && !loop)
        kept->asked = KeptClock();
    kept->loop = loop;
    return true;
}

bool ZAudioDirectSound::SetVoiceVolume(SVoiceHandle* handle, float volume)
{
    ISoundBuffer* buffer = VoiceBuffer(handle);
    if (!buffer)
        return false;
    const float level = g_audioMute.GetValue() ? 0.0f : GetSoundVolume() * g_audioVolumeMaster.GetValue();
    const ZSoundResult result = buffer->SetVolume(VolumeToDevice(volume * level));
    if (!SoundSucceeded(result))
    {
        OnBufferFailure(buffer, result);
        return false;
    }
    return true;
}

float ZAudioDirectSound::GetVoiceVolume(SVoiceHandle* handle)
{
    ISoundBuffer* buffer = VoiceBuffer(handle);
    if (!buffer || GetSoundVolume() <= 1.0f / 8192.0f)
        return 0.0f;
    int32_t volume = 0;
    if (!SoundSucceeded(buffer->GetVolume(&volume)) || volume <= kSoundVolumeMin)
        return 0.0f;
    // The linear level the device runs at, the inverse of the volume curve.
    const float root = 1.0f - float(volume) / -3000.0f;
    return root * root;
}

float ZAudioDirectSound::GetVoicePosition(SVoiceHandle* handle)
{
    ISoundBuffer* buffer = VoiceBuffer(handle);
    if (!buffer)
        return 0.0f;
    uint32_t cursor = 0;
    if (!SoundSucceeded(buffer->GetCurrentPosition(&cursor, nullptr)))
        return -1.0f;
    const int32_t size = handle->owner->GetResource()->GetDataSize();
    if (size <= 0)
        return 0.0f;
    return std::clamp(float(cursor) / float(size), 0.0f, 1.0f);
}

bool ZAudioDirectSound::SetVoiceFrequency(SVoiceHandle* handle, float factor)
{
    ISoundBuffer* buffer = VoiceBuffer(handle);
    if (!buffer)
        return false;
    const int32_t slot = handle->owner->GetResource()->GetVoiceIndex();
    uint32_t base = 0;
    if (slot < 0 || uint32_t(slot) >= kVoiceSlots || !m_voices[slot] ||
        !SoundSucceeded(m_voices[slot]->GetFrequency(&base)))
        return false;
    const double hz = std::clamp(std::round(double(base) * double(factor)), double(kSoundFrequencyMin),
                                 double(kSoundFrequencyMax));
    return SoundSucceeded(buffer->SetFrequency(uint32_t(hz)));
}

float ZAudioDirectSound::GetVoiceFrequency(SVoiceHandle* handle)
{
    ISoundBuffer* buffer = VoiceBuffer(handle);
    if (!buffer)
        return 0.0f;
    const int32_t slot = handle->owner->GetResource()->GetVoiceIndex();
    uint32_t base = 0;
    uint32_t hz = 0;
    if (slot < 0 || uint32_t(slot) >= kVoiceSlots || !m_voices[slot] ||
        !SoundSucceeded(m_voices[slot]->GetFrequency(&base)) || base == 0 ||
        !SoundSucceeded(buffer->GetFrequency(&hz)))
        return 0.0f;
    return float(hz) / float(base);
}

bool ZAudioDirectSound::SetVoicePan(SVoiceHandle* handle, float pan)
{
    ISoundBuffer* buffer = VoiceBuffer(handle);
    if (!buffer)
        return false;
    const ZSoundResult result = buffer->SetPan(PanToDevice(pan));
    if (!SoundSucceeded(result))
    {
        OnBufferFailure(buffer, result);
        return false;
    }
    return true;
}

float ZAudioDirectSound::GetVoicePan(SVoiceHandle* handle)
{
    ISoundBuffer* buffer = VoiceBuffer(handle);
    int32_t pan = 0;
    if (!buffer || !SoundSucceeded(buffer->GetPan(&pan)))
        return 0.0f;
    return DeviceToPan(pan);
}

// ---------------------------------------------------------------------------------------------
// Frame step and pause

void ZAudioDirectSound::Update()
{
    if (m_paused || !m_initialised)
        return;
    StepFades(g_frameTimer ? float(g_frameTimer->frameDelta) : 0.0f);

    // Voices that ended: their duplicates go, and a follow-up sound starts.
    for (size_t i = 0; i < m_playing.size();)
    {
        uint32_t status = 0;
        ISoundBuffer* buffer = m_playing[i].buffer;
        if (!buffer || !SoundSucceeded(buffer->GetStatus(&status)) || (status & kSoundStatusPlaying))
        {
            ++i;
            continue;
        }
        SVoiceHandle* handle = m_playing[i].handle;
        m_playing.erase(m_playing.begin() + std::ptrdiff_t(i));
        buffer->Release();
        if (handle)
        {
            handle->buffer = nullptr;
            handle->word = 0;
            ZSound* followUp = handle->owner ? handle->owner->GetFollowUp() : nullptr;
            // Appends to the list, behind the walk.
            if (followUp && g_audio)
                PlaySound(followUp->GetVoiceHandle(), followUp->IsLooping());
        }
    }

    DrainRequests(0.1 / double(g_engineFpsLimit.GetValue()));
    StepKeptPlays();
}

void ZAudioDirectSound::PauseAll(bool pause)
{
    ZAudioBase::PauseAll(pause);
    if (!m_initialised)
        return;
    // Pausing what is already paused changes nothing: the voices it stopped are not playing now,
    // and taking their marks again would leave them silent when everything resumes.
    if (pause == m_voicesPaused)
        return;
    m_voicesPaused = pause;
    // The output runs again before the voices do, so that none of them loses its first samples.
    if (!pause && m_device)
        m_device->PauseOutput(false);
    for (SPlaying& entry : m_playing)
    {
        if (!entry.buffer)
            continue;
        ZSoundResult result = ZSoundResult::Ok;
        if (pause)
        {
            // Only what was sounding resumes: a voice that ended meanwhile must not start over.
            uint32_t status = 0;
            entry.resumeOnUnpause = !entry.stoppedOnRequest &&
                                    SoundSucceeded(entry.buffer->GetStatus(&status)) &&
                                    (status & kSoundStatusPlaying);
            result = entry.buffer->Stop();
        }
        else if (entry.resumeOnUnpause && !entry.stoppedOnRequest)
        {
            const bool loop = entry.handle && entry.handle->owner && entry.handle->owner->IsLooping();
            result = entry.buffer->Play(loop);
            entry.resumeOnUnpause = false;
        }
        if (!SoundSucceeded(result))
            OnBufferFailure(entry.buffer, result);
    }
    ApplyMusicPause();
    // A paused game costs nothing but its sleep: the output stops asking for samples to mix.
    if (pause && m_device)
        m_device->PauseOutput(true);
}

// ---------------------------------------------------------------------------------------------
// Decoding

int ZAudioDirectSound::LoadWav(ZSoundResource* resource)
{
    if (!m_initialised || !resource)
        return 1;
    // The file by its path, apart from the one the loader holds open.
    ZResourcePath path(resource->GetPath());
    if (path.Open() != 0)
        return Unplayed(resource, "its file cannot be opened");
    // The path closes the file on every way out.
    IFile* file = path.GetFile();
    SWavFormat format;
    if (std::string why = wavformat::Read(file, kSoundBufferMaxBytes, &format); !why.empty())
        return Unplayed(resource, why);
    const uint32_t channels = format.channels;
    const uint32_t rate = format.rate;
    uint32_t dataSize = format.dataSize;
    dataSize -= dataSize % (uint32_t(channels) * 2u);
    if (dataSize == 0)
        return Unplayed(resource, "it holds no whole sample");
    // An effect lasts as long as an Ogg effect may, whatever its file holds.
    if (std::string why = oggclaims::LengthProblem(
            double(dataSize / (uint32_t(channels) * 2u)) / double(rate), ESoundUse::Effect);
        !why.empty())
        return Unplayed(resource, why);
    if (std::string why = OverBudget(dataSize); !why.empty())
        return Unplayed(resource, why);
    uint8_t* data = new (std::nothrow) uint8_t[dataSize];
    if (!data)
        return Unplayed(resource, FormatShort("no memory for its %u bytes of samples", unsigned(dataSize)));
    if (file->Read(data, dataSize) != dataSize)
    {
        delete[] data;
        return Unplayed(resource, "its samples cannot be read");
    }
    resource->SetData(data, int32_t(dataSize), rate, uint8_t(channels));
    return 0;
}

int ZAudioDirectSound::DecodeOgg(ZSoundResource* resource)
{
    if (!m_initialised || !resource)
        return 1;
    resource->SetDecodeAgain(false);
    IFile* file = resource->GetSourceFile();
    if (!file || !file->IsOpen())
        return Unplayed(resource, "its file cannot be opened");
    // What the file claims is judged from its pages before anything else of it is read: a small
    // file may claim an hour of samples, a large one hide a few behind a gigabyte. The file is
    // decoded here, on the loader thread, so that no play waits for the decoder, and is held only
    // for this decode.
    SOggClaims claims;
    if (std::string why = oggclaims::Judge(file, ESoundUse::Effect, &claims); !why.empty())
        return Unplayed(resource, why);
    const int64_t fileSize = file->GetSize();
    const uint64_t pcmBytes = oggclaims::PcmBytes(claims);
    if (pcmBytes > kSoundBufferMaxBytes || fileSize <= 0 || file->Seek(0, SEEK_FROM_START) != 0)
        return Unplayed(resource, "its file cannot be read");
    if (std::string why = OverBudget(uint64_t(fileSize) + pcmBytes); !why.empty())
        return Unplayed(resource, why);
    std::vector<uint8_t> pcm;
    std::string why;
    ESandboxFailure kind = ESandboxFailure::Verdict;
    {
        std::vector<uint8_t> bytes;
        try
        {
            bytes.resize(size_t(fileSize));
        }
        catch (const std::bad_alloc&)
        {
            return Unplayed(resource, FormatShort("no memory for its file of %lld bytes",
                                                  static_cast<long long>(fileSize)));
        }
        if (file->Read(bytes.data(), bytes.size()) != bytes.size())
            return Unplayed(resource, "its file cannot be read whole");
        // The same bytes get the same verdict: an install whose every effect is one hostile file
        // pays for its decode once, not once a sound.
        const SDecodedVerdict seen = FindVerdict(bytes);
        if (!seen.why.empty())
            return Unplayed(resource, seen.why);
        bool ended = false;
        // A decode a test makes misbehave says nothing of the file.
        const bool madeToFail = sandbox::NextJobFails(ESandboxLane::Sounds);
        const SSandboxLimits limits = sandbox::ForThisBuild(
            SSandboxLimits{vorbisdecoder::kEffectMemory, vorbisdecoder::kEffectMilliseconds,
                           vorbisdecoder::kEffectProcessorMilliseconds});
        why = vorbisdecoder::Decode(bytes.data(), bytes.size(), claims, 0, claims.frames, limits, &pcm,
                                    &ended, &kind);
        if (why.empty() && pcm.empty())
            why = "the decoder gives no samples";
        if (!why.empty() && kind == ESandboxFailure::Verdict && !madeToFail)
            KeepVerdict(bytes, why);
    }
    if (!why.empty() && kind == ESandboxFailure::Machinery)
    {
        // Nothing is said of the file: it loads again when the sound is next played.
        resource->SetDecodeAgain(true);
        return 0;
    }
    uint8_t* data = why.empty() ? new (std::nothrow) uint8_t[pcm.size()] : nullptr;
    if (why.empty() && !data)
        why = FormatShort("no memory for its %zu bytes of samples", pcm.size());
    if (!why.empty())
        return Unplayed(resource, why);
    std::memcpy(data, pcm.data(), pcm.size());
    resource->SetData(data, int32_t(pcm.size()), claims.rate, uint8_t(claims.channels));
    return 0;
}
