// The music stream: judged at its opening, decoded in the decoder sandbox segment by segment.
#include "engine/audio/ZOggVorbisStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/audio/ZVorbisDecoder.h"
#include "engine/core/ZUtil.h"
#include "engine/fs/ZFile.h"
#include "engine/resource/ZResourcePath.h"

namespace
{
// The compressed file read whole once judged, or why not.
std::string ReadWhole(IFile* file, std::vector<uint8_t>* bytes)
{
    const int64_t size = file->GetSize();
    if (size <= 0 || file->Seek(0, SEEK_FROM_START) != 0)
        return "its file cannot be read";
    try
    {
        bytes->resize(size_t(size));
    }
    catch (const std::bad_alloc&)
    {
        return FormatShort("no memory for its file of %lld bytes", static_cast<long long>(size));
    }
    if (file->Read(bytes->data(), bytes->size()) != bytes->size())
        return "its file cannot be read whole";
    return {};
}
} // namespace

ZOggVorbisStream::ZOggVorbisStream(const char* name) : m_name(name ? name : "")
{
    ZResourcePath path(m_name.c_str());
    if (m_name.empty() || path.Open() != 0 || !path.GetFile())
        m_problemAtOpen = "its file cannot be opened";
    else
    {
        m_problemAtOpen = oggclaims::Judge(path.GetFile(), ESoundUse::Music, &m_claims);
        if (m_problemAtOpen.empty())
            m_problemAtOpen = ReadWhole(path.GetFile(), &m_owned);
        m_bytes = m_owned.data();
        m_size = m_owned.size();
    }
    path.Close();
    if (!m_problemAtOpen.empty())
        vorbisdecoder::ReportUnplayed(m_name, m_problemAtOpen);
}

ZOggVorbisStream::ZOggVorbisStream(IFile* file)
{
    if (!file || (!file->IsOpen() && file->Open() != 0))
        m_problemAtOpen = "its file cannot be opened";
    else
    {
        m_problemAtOpen = oggclaims::Judge(file, ESoundUse::Music, &m_claims);
        if (m_problemAtOpen.empty())
            m_problemAtOpen = ReadWhole(file, &m_owned);
        m_bytes = m_owned.data();
        m_size = m_owned.size();
    }
}

ZOggVorbisStream::ZOggVorbisStream(const uint8_t* bytes, size_t size)
    : m_bytes(bytes), m_size(bytes ? size : 0)
{
    m_problemAtOpen = oggclaims::Judge(m_bytes, m_size, ESoundUse::Music, &m_claims);
}

bool ZOggVorbisStream::IsDecoderOpen() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_problemAtOpen.empty() && m_problem.empty();
}

std::string ZOggVorbisStream::GetProblem() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_problemAtOpen.empty() ? m_problem : m_problemAtOpen;
}

int ZOggVorbisStream::Open()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_pcm.clear();
    m_readAt = 0;
    m_nextFrame = 0;
    m_position = 0;
    m_ended = false;
    return m_problemAtOpen.empty() && m_problem.empty() ? 0 : 1;
}

void ZOggVorbisStream::FailLocked(const std::string& why)
{
    m_problem = why;
    if (!m_name.empty())
        vorbisdecoder::ReportUnplayed(m_name, why);
}

void ZOggVorbisStream::DecodeSegmentLocked()
{
    // What was read goes before more is decoded, so the buffer holds what lies ahead only.
    m_pcm.erase(m_pcm.begin(), m_pcm.begin() + std::ptrdiff_t(m_readAt));
    m_readAt = 0;
    const uint64_t left = m_claims.frames > m_nextFrame ? m_claims.frames - m_nextFrame : 0;
    const uint64_t frames = std::min<uint64_t>(left, uint64_t(m_claims.rate) * kSegmentSeconds);
    if (frames == 0)
    {
        m_ended = true;
        return;
    }
    std::vector<uint8_t> pcm;
    bool ended = false;
    const SSandboxLimits limits =
        sandbox::ForThisBuild(SSandboxLimits{vorbisdecoder::kMusicMemory, vorbisdecoder::kMusicMilliseconds,
                                             vorbisdecoder::kMusicProcessorMilliseconds});
    const std::string why =
        vorbisdecoder::Decode(m_bytes, m_size, m_claims, m_nextFrame, frames, limits, &pcm, &ended);
    if (!why.empty())
    {
        FailLocked(why);
        return;
    }
    m_pcm.insert(m_pcm.end(), pcm.begin(), pcm.end());
    const uint64_t got = pcm.size() / (size_t(m_claims.channels) * 2);
    m_nextFrame += got;
    // Its last page told where the stream ends: nothing past it is asked for.
    if (ended || got == 0 || m_nextFrame >= m_claims.frames)
        m_ended = true;
}

size_t ZOggVorbisStream::Read(void* buffer, size_t count)
{
    if (!buffer || count == 0 || !m_problemAtOpen.empty())
        return 0;
    std::lock_guard<std::mutex> guard(m_mutex);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count)
    {
        const size_t held = m_pcm.size() - m_readAt;
        if (held == 0)
        {
            if (m_ended || !m_problem.empty())
                break;
            DecodeSegmentLocked();
            continue;
        }
        const size_t n = std::min(held, count - done);
        std::memcpy(out + done, m_pcm.data() + m_readAt, n);
        m_readAt += n;
        done += n;
    }
    m_position += done;
    return done;
}

void ZOggVorbisStream::DecodeAhead()
{
    if (!m_problemAtOpen.empty())
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    const size_t ahead = size_t(m_claims.rate) * m_claims.channels * 2 * kAheadSeconds;
    while (!m_ended && m_problem.empty() && m_pcm.size() - m_readAt < ahead)
        DecodeSegmentLocked();
}

bool ZOggVorbisStream::Write(const void*, size_t)
{
    // Not supported: nothing was written.
    return false;
}

int64_t ZOggVorbisStream::GetSize()
{
    return int64_t(m_size);
}

int ZOggVorbisStream::Seek(int64_t offset)
{
    if (!m_problemAtOpen.empty() || offset < 0)
        return 1;
    std::lock_guard<std::mutex> guard(m_mutex);
    const uint64_t frameBytes = uint64_t(m_claims.channels) * 2;
    m_pcm.clear();
    m_readAt = 0;
    m_nextFrame = std::min<uint64_t>(uint64_t(offset) / frameBytes, m_claims.frames);
    m_position = m_nextFrame * frameBytes;
    m_ended = m_nextFrame >= m_claims.frames;
    return 0;
}

int64_t ZOggVorbisStream::Tell()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return int64_t(m_position);
}

bool ZOggVorbisStream::IsEof()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return !m_problemAtOpen.empty() || !m_problem.empty() || (m_ended && m_readAt == m_pcm.size());
}
