// The music stream: its file judged off the frame, decoded in the decoder sandbox segment by
// segment from the pages of each, without the reader waiting.
#include "engine/audio/ZOggVorbisStream.h"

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

constexpr size_t kPageHead = 27;

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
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
    const bool ours = m_path || !m_owned.empty();
    if (m_path)
        m_path->Close();
    m_path.reset();
    LetGo(&m_owned);
    LetGo(&m_headers);
    std::vector<SOggSeekPoint>().swap(m_seekPoints);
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
        m_problemAtOpen = oggclaims::Judge(file, ESoundUse::Music, &m_claims, &m_seekPoints);
        if (m_problemAtOpen.empty())
            m_problemAtOpen = ReadWhole(file, &m_owned);
        if (!m_problemAtOpen.empty())
            LetGo(&m_owned);
        m_bytes = m_owned.empty() ? nullptr : m_owned.data();
        m_size = m_owned.size();
        if (m_bytes)
            m_headers.assign(m_bytes, m_bytes + m_claims.headerBytes);
    }
    m_prepared = true;
}

ZOggVorbisStream::ZOggVorbisStream(const uint8_t* bytes, size_t size)
    : m_bytes(bytes), m_size(bytes ? size : 0)
{
    m_problemAtOpen = oggclaims::Judge(m_bytes, m_size, ESoundUse::Music, &m_claims, &m_seekPoints);
    if (m_problemAtOpen.empty())
        m_headers.assign(m_bytes, m_bytes + m_claims.headerBytes);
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
    std::vector<SOggSeekPoint> seekPoints;
    std::vector<uint8_t> headers;
    auto path = std::make_unique<ZResourcePath>(m_name.c_str());
    IFile* file = nullptr;
    if (m_name.empty() || path->Open() != 0 || !(file = path->GetFile()))
        problem = "its file cannot be opened";
    else
    {
        // Only the header pages are kept: each decode reads the pages of its own few seconds.
        problem = oggclaims::Judge(file, ESoundUse::Music, &claims, &seekPoints);
        // A close stopped the judging: nothing is known of the file, which stays to be judged.
        if (ZReadStop::Requested())
            return;
        if (problem.empty())
        {
            headers.resize(size_t(claims.headerBytes));
            if (file->Seek(0, SEEK_FROM_START) != 0 ||
                file->Read(headers.data(), headers.size()) != headers.size())
                problem = "its file cannot be read";
        }
    }
    const int64_t size = problem.empty() ? file->GetSize() : 0;
    if (!problem.empty())
    {
        path->Close();
        path.reset();
        vorbisdecoder::ReportUnplayed(m_name, problem);
        LetGo(&headers);
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    m_path = std::move(path);
    m_headers = std::move(headers);
    m_seekPoints = std::move(seekPoints);
    m_size = size_t(std::max<int64_t>(size, 0));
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
    return m_owned.size() + (m_path ? m_headers.size() : 0);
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
    if (forGood)
        LetBytesGoLocked();
    if (!m_name.empty())
        vorbisdecoder::ReportUnplayed(m_name, why);
}

bool ZOggVorbisStream::DecodeSegment()
{
    uint64_t first = 0;
    uint64_t frames = 0;
    uint64_t asked = 0;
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
        // The last segment asks for one packet's samples more: a last page that trims its end
        // without the end-of-stream flag trims nothing, and its samples past its position are
        // heard, as a decode from the start hears them. The decode tells where the stream ended.
        asked = frames == left ? frames + m_claims.packetFrames : frames;
        first = m_nextFrame;
        generation = m_generation;
    }
    if (const uint32_t delay = g_decodeDelayMs.load(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // The bytes and claims change only with m_decodeMutex held, which this decode holds.
    std::vector<uint8_t> pcm;
    bool ended = false;
    bool lost = false;
    ESandboxFailure kind = ESandboxFailure::None;
    const SSandboxLimits limits =
        sandbox::ForThisBuild(SSandboxLimits{vorbisdecoder::kMusicMemory, vorbisdecoder::kMusicMilliseconds,
                                             vorbisdecoder::kMusicProcessorMilliseconds});
    std::vector<uint8_t> pages;
    bool toTheEnd = false;
    std::string why = GatherPages(first, asked, &pages, &toTheEnd);
    if (why.empty())
        why = vorbisdecoder::DecodePages(pages.data(), pages.size(), toTheEnd, m_claims, first, asked, limits,
                                         &pcm, &ended, &kind, &lost);
    // A close stopped the reads or the decode: what they gave is thrown away and says nothing.
    if (ZReadStop::Requested())
        return false;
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
    // Pages lost to their check cost their samples, heard as silence, the last page's too: the
    // track keeps the length its last page claims.
    const size_t frameBytes = size_t(m_claims.channels) * 2;
    if (lost && pcm.size() < frames * frameBytes)
        pcm.resize(size_t(frames) * frameBytes, 0);
    if (lost && !m_name.empty())
        vorbisdecoder::ReportPlayedOn(m_name, "pages of it fail their check, their samples heard as silence");
    // What was read goes before more is added, so the buffer holds what lies ahead only.
    m_pcm.erase(m_pcm.begin(), m_pcm.begin() + std::ptrdiff_t(m_readAt));
    m_readAt = 0;
    m_pcm.insert(m_pcm.end(), pcm.begin(), pcm.end());
    const uint64_t got = pcm.size() / frameBytes;
    m_nextFrame += got;
    // The stream ends where its last page's position lies, and only there: the decode meets that
    // page in every segment its stretch reaches, the one whose end the page straddles too, and
    // the samples past that segment's end are the next segment's.
    if (m_nextFrame >= m_claims.frames)
        m_ended = true;
    else if (got < frames)
    {
        // Nothing past what was given can be decoded (the file's pages run out there): the track
        // ends short, and says so.
        if (!m_name.empty())
            vorbisdecoder::ReportPlayedOn(
                m_name, FormatShort("its samples end at %llu, short of the %llu its last page claims",
                                    static_cast<unsigned long long>(m_nextFrame),
                                    static_cast<unsigned long long>(m_claims.frames)));
        m_ended = true;
    }
    return !m_ended;
}

size_t ZOggVorbisStream::ReadAt(uint64_t offset, void* out, size_t count)
{
    if (m_bytes)
    {
        if (offset >= m_size)
            return 0;
        const size_t n = size_t(std::min<uint64_t>(count, m_size - offset));
        std::memcpy(out, m_bytes + offset, n);
        return n;
    }
    IFile* file = m_path ? m_path->GetFile() : nullptr;
    if (!file || (file->Tell() != int64_t(offset) && file->Seek(int64_t(offset), SEEK_FROM_START) != 0))
        return 0;
    return file->Read(out, count);
}

std::string ZOggVorbisStream::GatherPages(uint64_t first, uint64_t count, std::vector<uint8_t>* pages,
                                          bool* toTheEnd)
{
    *toTheEnd = false;
    if (m_headers.size() < kPageHead)
        return "its file was let go";
    const uint32_t serial = Le32(m_headers.data() + 14);
    // From a page a few packets before the first frame asked for: the decoder's first packets there
    // only prime it, and a packet may begin on the page before.
    uint64_t offset = m_claims.headerBytes;
    const uint64_t lead = uint64_t(m_claims.packetFrames) * 4;
    for (const SOggSeekPoint& point : m_seekPoints)
    {
        if (point.granule + lead > first)
            break;
        offset = point.offset;
    }
    try
    {
        pages->assign(m_headers.begin(), m_headers.end());
        const uint64_t end = first + count;
        uint8_t head[kPageHead + 255];
        for (;;)
        {
            if (ZReadStop::Requested())
                return "its reading was stopped as the game closes";
            if (offset >= m_size)
            {
                *toTheEnd = true;
                return {};
            }
            if (ReadAt(offset, head, kPageHead) != kPageHead)
            {
                // A file cut within its last page plays up to the cut.
                *toTheEnd = true;
                return {};
            }
            const size_t segments = head[26];
            if (std::memcmp(head, "OggS", 4) != 0 ||
                ReadAt(offset + kPageHead, head + kPageHead, segments) != segments)
                return FormatShort("its file no longer holds a page at byte %llu",
                                   static_cast<unsigned long long>(offset));
            size_t pageBytes = kPageHead + segments;
            for (size_t s = 0; s < segments; ++s)
                pageBytes += head[kPageHead + s];
            if (pages->size() - m_headers.size() + pageBytes > oggclaims::kMaxSegmentBytes)
                return FormatShort("its pages for %.1f s of sound take more than %llu MB",
                                   double(count) / double(std::max<uint32_t>(m_claims.rate, 1)),
                                   static_cast<unsigned long long>(oggclaims::kMaxSegmentBytes >> 20));
            const size_t at = pages->size();
            pages->resize(at + pageBytes);
            if (ReadAt(offset, pages->data() + at, pageBytes) != pageBytes)
            {
                pages->resize(at);
                *toTheEnd = true;
                return {};
            }
            offset += pageBytes;
            uint64_t granule = 0;
            for (int i = 7; i >= 0; --i)
                granule = granule << 8 | head[6 + i];
            if (Le32(head + 14) == serial && granule != ~uint64_t(0) && granule >= end)
            {
                *toTheEnd = offset >= m_size;
                return {};
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        return "no memory for its pages";
    }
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
