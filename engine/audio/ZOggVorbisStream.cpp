// The music stream: its file read and judged off the frame, decoded in the decoder sandbox segment
// by segment without the reader waiting.
#include "engine/audio/ZOggVorbisStream.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "engine/audio/ZVorbisDecoder.h"
#include "engine/core/ZUtil.h"
#include "engine/fs/ZFile.h"
#include "engine/resource/ZResourcePath.h"

namespace
{
std::atomic<uint32_t> g_decodeDelayMs{0};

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

// The compressed file read whole into a memfd sealed against any change, and mapped read-only;
// or why not.
std::string ReadSealed(IFile* file, int* sealedFd, const uint8_t** bytes, size_t* size)
{
    const int64_t length = file->GetSize();
    if (length <= 0 || file->Seek(0, SEEK_FROM_START) != 0)
        return "its file cannot be read";
    const auto tooBig = [&]
    { return FormatShort("no memory for its file of %lld bytes", static_cast<long long>(length)); };
    const int fd = memfd_create("music", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return tooBig();
    std::string why;
    void* writable = MAP_FAILED;
    if (ftruncate(fd, off_t(length)) != 0 ||
        (writable = mmap(nullptr, size_t(length), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED)
        why = tooBig();
    else
    {
        if (file->Read(writable, size_t(length)) != size_t(length))
            why = "its file cannot be read whole";
        // No writable mapping may remain for the write seal to hold.
        munmap(writable, size_t(length));
    }
    if (why.empty() && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        why = "its bytes cannot be sealed";
    void* mapped = MAP_FAILED;
    if (why.empty() && (mapped = mmap(nullptr, size_t(length), PROT_READ, MAP_SHARED, fd, 0)) == MAP_FAILED)
        why = tooBig();
    if (!why.empty())
    {
        close(fd);
        return why;
    }
    *sealedFd = fd;
    *bytes = static_cast<const uint8_t*>(mapped);
    *size = size_t(length);
    return {};
}

void LetGo(std::vector<uint8_t>* bytes)
{
    std::vector<uint8_t>().swap(*bytes);
}
} // namespace

ZOggVorbisStream::ZOggVorbisStream(const char* name) : m_name(name ? name : "") {}

ZOggVorbisStream::~ZOggVorbisStream()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    LetBytesGoLocked();
}

void ZOggVorbisStream::LetBytesGoLocked()
{
    // The caller's bytes stay theirs.
    const bool ours = m_mapped || m_bytes == m_owned.data();
    if (m_mapped)
        munmap(const_cast<uint8_t*>(m_bytes), m_size);
    if (m_sealedFd >= 0)
        close(m_sealedFd);
    m_sealedFd = -1;
    m_mapped = false;
    LetGo(&m_owned);
    if (ours)
    {
        m_bytes = nullptr;
        m_size = 0;
    }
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
        if (!m_problemAtOpen.empty())
            LetGo(&m_owned);
        m_bytes = m_owned.data();
        m_size = m_owned.size();
    }
    m_prepared = true;
}

ZOggVorbisStream::ZOggVorbisStream(const uint8_t* bytes, size_t size)
    : m_bytes(bytes), m_size(bytes ? size : 0)
{
    m_problemAtOpen = oggclaims::Judge(m_bytes, m_size, ESoundUse::Music, &m_claims);
    m_prepared = true;
}

void ZOggVorbisStream::SetDecodeDelayForTests(uint32_t milliseconds)
{
    g_decodeDelayMs.store(milliseconds);
}

void ZOggVorbisStream::Prepare()
{
    if (IsPrepared())
        return;
    std::lock_guard<std::mutex> one(m_decodeMutex);
    PrepareLocked();
}

void ZOggVorbisStream::PrepareLocked()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_prepared)
            return;
    }
    std::string problem;
    SOggClaims claims;
    int sealedFd = -1;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    ZResourcePath path(m_name.c_str());
    if (m_name.empty() || path.Open() != 0 || !path.GetFile())
        problem = "its file cannot be opened";
    else
    {
        problem = oggclaims::Judge(path.GetFile(), ESoundUse::Music, &claims);
        if (problem.empty())
            problem = ReadSealed(path.GetFile(), &sealedFd, &bytes, &size);
    }
    path.Close();
    if (!problem.empty())
        vorbisdecoder::ReportUnplayed(m_name, problem);
    std::lock_guard<std::mutex> guard(m_mutex);
    m_sealedFd = sealedFd;
    m_mapped = bytes != nullptr;
    m_bytes = bytes;
    m_size = size;
    m_claims = claims;
    m_problemAtOpen = problem;
    m_prepared = true;
}

bool ZOggVorbisStream::IsPrepared() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_prepared;
}

bool ZOggVorbisStream::IsDecoderOpen()
{
    Prepare();
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_problemAtOpen.empty() && m_problem.empty();
}

uint32_t ZOggVorbisStream::GetSampleRate()
{
    Prepare();
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_problemAtOpen.empty() ? m_claims.rate : 0;
}

uint32_t ZOggVorbisStream::GetChannels()
{
    Prepare();
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_problemAtOpen.empty() ? m_claims.channels : 0;
}

int64_t ZOggVorbisStream::GetTotalPcmSize()
{
    Prepare();
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_problemAtOpen.empty() ? int64_t(oggclaims::PcmBytes(m_claims)) : -1;
}

std::string ZOggVorbisStream::GetProblem() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_problemAtOpen.empty() ? m_problem : m_problemAtOpen;
}

size_t ZOggVorbisStream::GetBytesHeld() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_mapped || m_bytes == m_owned.data() ? m_size : 0;
}

int ZOggVorbisStream::Open()
{
    // Never reads the file: a stream not yet prepared has nothing to rewind, and its judging is
    // the decoder thread's.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_pcm.clear();
    m_readAt = 0;
    m_nextFrame = 0;
    m_position = 0;
    m_ended = false;
    ++m_generation;
    // The server gone or a starved clock says nothing of the file: its next turn tries it again.
    if (!m_problem.empty() && !m_problemForGood)
        m_problem.clear();
    return m_problemAtOpen.empty() && m_problem.empty() ? 0 : 1;
}

void ZOggVorbisStream::FailLocked(const std::string& why, bool forGood)
{
    m_problem = why;
    m_problemForGood = forGood;
    // Never decoded again: its bytes would only be held.
    if (forGood && (m_mapped || m_bytes == m_owned.data()))
        LetBytesGoLocked();
    if (!m_name.empty())
        vorbisdecoder::ReportUnplayed(m_name, why);
}

bool ZOggVorbisStream::DecodeSegment()
{
    uint64_t first = 0;
    uint64_t frames = 0;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_problemAtOpen.empty() || !m_problem.empty() || m_ended)
            return false;
        const uint64_t left = m_claims.frames > m_nextFrame ? m_claims.frames - m_nextFrame : 0;
        frames = std::min<uint64_t>(left, uint64_t(m_claims.rate) * kSegmentSeconds);
        if (frames == 0)
        {
            m_ended = true;
            return false;
        }
        first = m_nextFrame;
        generation = m_generation;
    }
    if (const uint32_t delay = g_decodeDelayMs.load(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // The bytes and claims change only with m_decodeMutex held, which this decode holds.
    std::vector<uint8_t> pcm;
    bool ended = false;
    ESandboxFailure kind = ESandboxFailure::None;
    const SSandboxLimits limits =
        sandbox::ForThisBuild(SSandboxLimits{vorbisdecoder::kMusicMemory, vorbisdecoder::kMusicMilliseconds,
                                             vorbisdecoder::kMusicProcessorMilliseconds});
    const std::string why =
        m_sealedFd >= 0
            ? vorbisdecoder::DecodeSealed(m_sealedFd, m_bytes, m_size, m_claims, first, frames, limits, &pcm,
                                          &ended, &kind)
            : vorbisdecoder::Decode(m_bytes, m_size, m_claims, first, frames, limits, &pcm, &ended, &kind);
    std::lock_guard<std::mutex> guard(m_mutex);
    // Rewound or moved meanwhile: these samples are no longer the ones that follow.
    if (generation != m_generation)
        return true;
    if (!why.empty())
    {
        // A server stopped or starved for a while is waited out where the track stands; only a
        // machinery that keeps failing ends the track, to be tried again at its next turn.
        if (kind == ESandboxFailure::Machinery && ++m_machineryFailures < kMachineryTries)
            return false;
        m_machineryFailures = 0;
        FailLocked(why, kind != ESandboxFailure::Machinery);
        return false;
    }
    m_machineryFailures = 0;
    // What was read goes before more is added, so the buffer holds what lies ahead only.
    m_pcm.erase(m_pcm.begin(), m_pcm.begin() + std::ptrdiff_t(m_readAt));
    m_readAt = 0;
    m_pcm.insert(m_pcm.end(), pcm.begin(), pcm.end());
    const uint64_t got = pcm.size() / (size_t(m_claims.channels) * 2);
    m_nextFrame += got;
    // Its last page told where the stream ends: nothing past it is asked for.
    if (ended || got == 0 || m_nextFrame >= m_claims.frames)
        m_ended = true;
    return !m_ended;
}

size_t ZOggVorbisStream::ReadDecoded(void* buffer, size_t count)
{
    if (!buffer || count == 0)
        return 0;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_prepared || !m_problemAtOpen.empty())
        return 0;
    const size_t n = std::min(m_pcm.size() - m_readAt, count);
    if (n == 0)
        return 0;
    std::memcpy(buffer, m_pcm.data() + m_readAt, n);
    m_readAt += n;
    m_position += n;
    return n;
}

bool ZOggVorbisStream::IsWaiting() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_prepared)
        return true;
    return m_problemAtOpen.empty() && m_problem.empty() && !m_ended && m_readAt == m_pcm.size();
}

bool ZOggVorbisStream::IsRefused() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_prepared && (!m_problemAtOpen.empty() || (!m_problem.empty() && m_problemForGood));
}

size_t ZOggVorbisStream::Read(void* buffer, size_t count)
{
    if (!buffer || count == 0)
        return 0;
    Prepare();
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count)
    {
        const size_t n = ReadDecoded(out + done, count - done);
        done += n;
        if (n > 0)
            continue;
        std::lock_guard<std::mutex> one(m_decodeMutex);
        if (!IsWaiting())
        {
            // Decoded meanwhile by another thread, or at its end.
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_readAt == m_pcm.size())
                break;
            continue;
        }
        DecodeSegment();
    }
    return done;
}

void ZOggVorbisStream::DecodeAhead()
{
    std::lock_guard<std::mutex> one(m_decodeMutex);
    PrepareLocked();
    for (;;)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            const size_t ahead = size_t(m_claims.rate) * m_claims.channels * 2 * kAheadSeconds;
            if (!m_problemAtOpen.empty() || !m_problem.empty() || m_ended || m_pcm.size() - m_readAt >= ahead)
                return;
        }
        // Ended, failed, or the machinery failed this time: the next step tries again.
        if (!DecodeSegment())
            return;
    }
}

bool ZOggVorbisStream::Write(const void*, size_t)
{
    // Not supported: nothing was written.
    return false;
}

int64_t ZOggVorbisStream::GetSize()
{
    Prepare();
    std::lock_guard<std::mutex> guard(m_mutex);
    return int64_t(m_size);
}

int ZOggVorbisStream::Seek(int64_t offset)
{
    Prepare();
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_problemAtOpen.empty() || offset < 0)
        return 1;
    const uint64_t frameBytes = uint64_t(m_claims.channels) * 2;
    m_pcm.clear();
    m_readAt = 0;
    ++m_generation;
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
    if (!m_prepared)
        return false;
    return !m_problemAtOpen.empty() || !m_problem.empty() || (m_ended && m_readAt == m_pcm.size());
}
