// The audio layer's streamed music: the ring's format, its start, stop and pause, and its refill
// from the samples the music's decoder thread decodes ahead. The refill looks at the cursor first
// and only copies; a refill that comes late finds silence played, never old music.
#include "engine/audio/ZAudioDirectSound.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/audio/ZOggVorbisStream.h"
#include "engine/audio/ZSound.h"

namespace
{
uint64_t NowMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}
} // namespace

int ZAudioDirectSound::SetMusicSampleRate(int hz)
{
    if (hz <= 0)
        return 1;
    ZCriticalSectionGuard guard(m_lock);
    if (m_musicWritten)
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
    if (m_musicWritten)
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

void ZAudioDirectSound::SilenceMusic(uint32_t at, uint32_t bytes)
{
    if (!m_musicBuffer || bytes == 0)
        return;
    void* region1 = nullptr;
    void* region2 = nullptr;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 0;
    if (!SoundSucceeded(m_musicBuffer->Lock(at % kMusicBufferBytes, std::min(bytes, kMusicBufferBytes),
                                            &region1, &bytes1, &region2, &bytes2, 0)))
        return;
    std::memset(region1, 0, bytes1);
    if (region2 && bytes2)
        std::memset(region2, 0, bytes2);
    m_musicBuffer->Unlock(region1, bytes1, region2, bytes2);
}

bool ZAudioDirectSound::WriteMusic(const uint8_t* samples, uint32_t bytes)
{
    void* region1 = nullptr;
    void* region2 = nullptr;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 0;
    ZSoundResult result = m_musicBuffer->Lock(m_musicWrite, bytes, &region1, &bytes1, &region2, &bytes2, 0);
    if (result == ZSoundResult::BufferLost)
    {
        m_musicBuffer->Restore();
        result = m_musicBuffer->Lock(m_musicWrite, bytes, &region1, &bytes1, &region2, &bytes2, 0);
    }
    if (!SoundSucceeded(result))
        return false;
    std::memcpy(region1, samples, bytes1);
    if (region2 && bytes2)
        std::memcpy(region2, samples + bytes1, bytes2);
    m_musicBuffer->Unlock(region1, bytes1, region2, bytes2);
    m_musicWrite = (m_musicWrite + bytes) % kMusicBufferBytes;
    m_musicAhead += bytes;
    m_musicWritten = true;
    return true;
}

bool ZAudioDirectSound::TakeStreamFormat()
{
    if (m_streamFormatTaken || !m_stream)
        return true;
    // Prepared: its format is known without reading anything.
    const int rate = int(m_stream->GetSampleRate());
    const int channels = int(m_stream->GetChannels());
    m_streamFormatTaken = true;
    // A refused file reads as ended and keeps the ring as it is.
    if (rate == 0 || channels == 0 || (rate == m_musicRate && channels == m_musicChannels))
        return true;
    m_pendingRate = rate;
    m_pendingChannels = channels;
    m_musicFormatPending = true;
    if (m_musicWritten)
    {
        // The previous track plays out first.
        m_musicDraining = true;
        return false;
    }
    // Only silence in the ring: it takes the format now.
    SwitchMusicFormat();
    return m_musicBuffer != nullptr;
}

void ZAudioDirectSound::FillMusic()
{
    if (!m_musicBuffer || !m_staging)
        return;
    const uint32_t frameBytes = uint32_t(m_musicChannels) * 2;
    // Tracks follow each other without a gap; a list of broken tracks is tried once round, not
    // forever.
    size_t attempts = 0;
    while (m_musicAhead < kMusicLeadBytes && !m_musicDraining)
    {
        if (m_stream && !m_stream->IsPrepared())
            break; // the decoder thread reads its file
        if (!TakeStreamFormat())
            break;
        if (!m_musicBuffer)
            return;
        const uint32_t want = (kMusicLeadBytes - m_musicAhead) / frameBytes * frameBytes;
        const size_t n = m_stream ? m_stream->ReadDecoded(m_staging.get(), want) : 0;
        if (n > 0)
        {
            if (!WriteMusic(m_staging.get(), uint32_t(n)))
                return;
            m_tracksRefused = 0;
            continue;
        }
        if (want == 0 || (m_stream && m_stream->IsWaiting()))
            break;
        // The track has ended, or failed: the next one follows.
        if (m_stream && m_stream->Tell() == 0 && m_stream->IsRefused())
            ++m_tracksRefused;
        const bool next = m_tracksRefused <= m_playList.GetTrackCount() &&
                          attempts++ <= m_playList.GetTrackCount() && NextTrack();
        m_streamFormatTaken = false;
        if (!next)
            m_musicDraining = true; // the ring plays out what it holds, then stops
    }
    if (!m_musicStarted && m_musicWritten && !m_voicesPaused && !m_musicPauseRequested && !m_paused)
    {
        m_musicStarted = true;
        m_musicBuffer->Play(true);
    }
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
    // Only named here: the music's decoder thread reads the file, and the ring starts once its
    // first samples are decoded.
    OpenMusicTrack(m_playList.CurrentTrack());
    ZCriticalSectionGuard guard(m_lock);
    m_streamFormatTaken = false;
    m_tracksRefused = 0;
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
    m_musicAhead = 0;
    m_musicLastCursor = 0;
    m_musicLastStepMs = NowMs();
    m_musicDraining = false;
    m_musicStarted = false;
    m_musicWritten = false;
    if (!m_musicBuffer)
        return;
    m_musicBuffer->Stop();
    SilenceMusic(0, kMusicBufferBytes);
    m_musicBuffer->SetCurrentPosition(0);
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
    FillMusic();
}

bool ZAudioDirectSound::IsMusicRingPlaying()
{
    ZCriticalSectionGuard guard(m_lock);
    uint32_t status = 0;
    return m_musicBuffer && SoundSucceeded(m_musicBuffer->GetStatus(&status)) &&
           (status & kSoundStatusPlaying) != 0;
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
        // A ring that has no music yet starts when its first samples are written.
        if (!m_musicWritten)
            return;
        m_musicStarted = true;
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
    // Only copies: the samples are decoded ahead on the music's decoder thread, and the frame,
    // which takes this lock too, never waits for a decode.
    ZCriticalSectionGuard guard(m_lock);
    const uint64_t now = NowMs();
    const uint64_t since = now - m_musicLastStepMs;
    m_musicLastStepMs = now;
    if (!m_musicBuffer || m_paused || !m_musicOn)
        return;
    uint32_t status = 0;
    if (!SoundSucceeded(m_musicBuffer->GetStatus(&status)))
        return;
    if (status & kSoundStatusPlaying)
    {
        uint32_t cursor = 0;
        if (!SoundSucceeded(m_musicBuffer->GetCurrentPosition(&cursor, nullptr)))
            return;
        uint32_t played = (cursor + kMusicBufferBytes - m_musicLastCursor) % kMusicBufferBytes;
        // A step later than the ring is long cannot tell how often the cursor went round: all
        // the ring held has played.
        const uint64_t bytesPerSecond = uint64_t(m_musicRate) * uint64_t(m_musicChannels) * 2;
        if (since * bytesPerSecond >= uint64_t(kMusicBufferBytes) * 1000)
            played = kMusicBufferBytes;
        SilenceMusic(m_musicLastCursor, played);
        m_musicLastCursor = cursor;
        if (played >= m_musicAhead)
        {
            // The cursor ran past the last sample written and has played silence since: the
            // music goes on from where it was, a moment ahead of the cursor.
            const uint32_t frameBytes = uint32_t(m_musicChannels) * 2;
            const uint32_t margin = uint32_t(m_musicRate) / 50 * frameBytes;
            m_musicWrite = (cursor + margin) % kMusicBufferBytes;
            m_musicAhead = m_musicDraining ? 0 : margin;
        }
        else
            m_musicAhead -= played;
    }
    if (m_musicDraining && m_musicAhead == 0)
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
        return;
    }
    FillMusic();
}
