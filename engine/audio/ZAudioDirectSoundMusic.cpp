// The audio layer's streamed music: the ring's format, its start, stop and pause, and its refill
// from the segments the music thread decodes ahead.
#include "engine/audio/ZAudioDirectSound.h"

#include <algorithm>
#include <cstring>

#include "engine/audio/ZOggVorbisStream.h"
#include "engine/audio/ZSound.h"
#include "engine/platform/ZPlatformTime.h"

namespace
{
// L < B <= C going forward around the ring.
bool Crossed(uint32_t last, uint32_t boundary, uint32_t cursor)
{
    if (cursor >= last)
        return last < boundary && boundary <= cursor;
    return boundary > last || boundary <= cursor;
}
} // namespace

int ZAudioDirectSound::SetMusicSampleRate(int hz)
{
    if (hz <= 0)
        return 1;
    ZCriticalSectionGuard guard(m_lock);
    if (m_musicFilling)
    {
        // The ring still holds the previous track: changing its rate now would replay that at
        // the wrong pitch. The change waits until it has played.
        if (hz != m_musicRate)
        {
            m_pendingRate = hz;
            m_musicFormatPending = true;
        }
        return 0;
    }
    m_musicRate = hz;
    uint32_t current = 0;
    if (m_musicBuffer && SoundSucceeded(m_musicBuffer->GetFrequency(&current)) && current != uint32_t(hz))
        return SoundSucceeded(m_musicBuffer->SetFrequency(uint32_t(hz))) ? 0 : 1;
    return 0;
}

int ZAudioDirectSound::SetMusicChannels(int channels)
{
    if (channels < 1 || channels > 2)
        return 1;
    ZCriticalSectionGuard guard(m_lock);
    if (m_musicFilling)
    {
        // A new ring now would drop the previous track's end and would not be playing.
        if (channels != m_musicChannels)
        {
            m_pendingChannels = channels;
            m_musicFormatPending = true;
        }
        return 0;
    }
    if (channels == m_musicChannels)
        return 0;
    m_musicChannels = channels;
    if (!m_device)
        return 0;
    return CreateMusicBuffer();
}

void ZAudioDirectSound::FillMusicSegment()
{
    if (!m_musicBuffer || !m_staging)
        return;
    uint8_t* staging = m_staging.get();
    uint32_t got = 0;
    // Tracks follow each other inside one segment, so the ring never holds a gap; a list of
    // broken tracks is tried once round, not forever.
    size_t attempts = 0;
    while (got < kMusicSegmentBytes && !m_musicDraining)
    {
        const size_t n = m_stream ? m_stream->Read(staging + got, kMusicSegmentBytes - got) : 0;
        if (n > 0)
        {
            got += uint32_t(n);
            continue;
        }
        m_musicFilling = true;
        const bool next = attempts++ <= m_playList.GetTrackCount() && NextTrack();
        m_musicFilling = false;
        if (!next || m_musicFormatPending)
        {
            // The list has ended, or the next track needs another ring: either way the ring
            // plays out what it holds, followed by silence.
            m_musicDraining = true;
            m_musicEnd = (m_musicWrite + got) % kMusicBufferBytes;
        }
    }
    // After the last data, silence: the ring must not play old music again.
    std::memset(staging + got, 0, kMusicSegmentBytes - got);
    got = kMusicSegmentBytes;

    void* region1 = nullptr;
    void* region2 = nullptr;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 0;
    ZSoundResult result = m_musicBuffer->Lock(m_musicWrite, got, &region1, &bytes1, &region2, &bytes2, 0);
    if (result == ZSoundResult::BufferLost)
    {
        m_musicBuffer->Restore();
        result = m_musicBuffer->Lock(m_musicWrite, got, &region1, &bytes1, &region2, &bytes2, 0);
    }
    if (!SoundSucceeded(result))
        return;
    std::memcpy(region1, staging, bytes1);
    if (region2 && bytes2)
        std::memcpy(region2, staging + bytes1, bytes2);
    m_musicBuffer->Unlock(region1, bytes1, region2, bytes2);
    m_musicWrite = (m_musicWrite + got) % kMusicBufferBytes;
    m_musicBoundary = (m_musicBoundary + got) % kMusicBufferBytes;
}

void ZAudioDirectSound::StartMusic()
{
    if (!m_initialised || m_musicOn || m_playList.IsEmpty())
        return;
    {
        ZCriticalSectionGuard guard(m_lock);
        m_musicOn = false;
        m_musicFormatPending = false;
        m_pendingRate = 0;
        m_pendingChannels = 0;
    }
    OpenMusicTrack(m_playList.CurrentTrack());
    ZCriticalSectionGuard guard(m_lock);
    SetMusicVolume(GetMusicVolume());
    SetSoundVolume(GetSoundVolume());
    PrefillAndPlayMusic();
    // Music counts as on while paused too, so that resuming starts it.
    if (m_musicBuffer)
        m_musicOn = true;
}

void ZAudioDirectSound::PrefillAndPlayMusic()
{
    m_musicWrite = 0;
    m_musicBoundary = 0;
    m_musicLastCursor = 0;
    m_musicDraining = false;
    m_musicEnd = 0;
    for (int i = 0; i < 3; ++i)
        FillMusicSegment();
    m_musicBoundary = kMusicSegmentBytes;
    if (!m_musicBuffer)
        return;
    m_musicBuffer->SetCurrentPosition(0);
    if (!m_paused && !m_musicPauseRequested)
        m_musicBuffer->Play(true);
}

void ZAudioDirectSound::SwitchMusicFormat()
{
    m_musicFormatPending = false;
    if (m_musicBuffer)
        m_musicBuffer->Stop();
    if (m_pendingRate > 0)
        m_musicRate = m_pendingRate;
    if (m_pendingChannels > 0)
        m_musicChannels = m_pendingChannels;
    m_pendingRate = 0;
    m_pendingChannels = 0;
    if (CreateMusicBuffer() != 0 || !m_musicBuffer)
    {
        m_musicOn = false;
        return;
    }
    m_musicBuffer->SetVolume(m_musicDeviceVolume);
    PrefillAndPlayMusic();
}

void ZAudioDirectSound::StopMusic()
{
    ZCriticalSectionGuard guard(m_lock);
    m_musicOn = false;
    m_musicDraining = false;
    m_musicFormatPending = false;
    m_pendingRate = 0;
    m_pendingChannels = 0;
    if (m_musicBuffer)
        m_musicBuffer->Stop();
}

void ZAudioDirectSound::PauseMusic(bool pause)
{
    m_musicPauseRequested = pause;
    ApplyMusicPause();
}

void ZAudioDirectSound::ApplyMusicPause()
{
    if (!m_musicOn)
        return;
    ZCriticalSectionGuard guard(m_lock);
    if (!m_musicBuffer)
        return;
    // The music sounds only while neither everything nor the music alone is paused.
    if (m_voicesPaused || m_musicPauseRequested)
        m_musicBuffer->Stop();
    else
    {
        uint32_t status = 0;
        if (SoundSucceeded(m_musicBuffer->GetStatus(&status)) && (status & kSoundStatusPlaying))
            return;
        m_musicBuffer->Play(true);
        SetMusicVolume(GetMusicVolume());
        SetSoundVolume(GetSoundVolume());
    }
}

void ZAudioDirectSound::RestartMusic()
{
    StopMusic();
    {
        ZCriticalSectionGuard guard(m_lock);
        if (m_stream)
            m_stream->Open();
    }
    StartMusic();
}

void ZAudioDirectSound::RefillMusicStream()
{
    if (!m_initialised)
        return;
    // The samples ahead are decoded without the lock: a decode waits for the decoder sandbox,
    // which a picture may hold, and the frame must never wait for it.
    std::shared_ptr<ZOggVorbisStream> stream;
    {
        ZCriticalSectionGuard guard(m_lock);
        if (m_musicOn && !m_paused)
            stream = m_stream;
    }
    if (stream)
        stream->DecodeAhead();
    stream.reset();
    ZCriticalSectionGuard guard(m_lock);
    if (!m_musicBuffer || m_paused || !m_musicOn)
        return;
    uint32_t status = 0;
    if (!SoundSucceeded(m_musicBuffer->GetStatus(&status)) || !(status & kSoundStatusPlaying))
        return;
    uint32_t cursor = 0;
    if (!SoundSucceeded(m_musicBuffer->GetCurrentPosition(&cursor, nullptr)))
        return;
    if (m_musicDraining && Crossed(m_musicLastCursor, m_musicEnd, cursor))
    {
        if (m_musicFormatPending)
        {
            // The previous track has played: the next one starts on a ring of its format.
            SwitchMusicFormat();
            return;
        }
        // The last data has played: what follows is silence.
        m_musicBuffer->Stop();
        m_musicOn = false;
        m_musicDraining = false;
    }
    else if (Crossed(m_musicLastCursor, m_musicBoundary, cursor))
        FillMusicSegment();
    m_musicLastCursor = cursor;
}
