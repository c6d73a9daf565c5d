// The contained Ogg Vorbis decode: the job that runs vorbisfile in the decoder sandbox's child, and
// the game's side that asks for samples and checks what comes back.
// Sections:
//   An effect's whole file
//   Music's pages
//   The jobs and the game's side
#include "engine/audio/ZVorbisDecoder.h"

#include <signal.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "engine/core/ZUtil.h"
#include "engine/fs/ZFile.h"

namespace
{
std::atomic<bool> g_contained{true};

// A request: four bytes of flags, the channels and the rate (4 bytes each), the first frame, the
// frames asked for and the position the stream's last page claims (8 bytes each), all
// little-endian, as the job's parameters; the file (or, for music, its header pages and the pages
// of a stretch of it) as the copy the child maps. An answer: 0, the frames decoded (8 bytes) and its flags
// (the file ended, pages of music were lost), the samples in the shared block; or 1 and why not.
constexpr size_t kRequestHead = 36;
constexpr size_t kAnswerFields = 1 + 8 + 1;
constexpr uint8_t kAnswerEnded = 1;
constexpr uint8_t kAnswerLost = 2;
// vorbisfile refuses a call now and then on a damaged stream; past this many in a row, what was
// decoded is the answer.
constexpr int kMaxRefusedCalls = 26;

void Put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

void Put64(uint8_t* at, uint64_t value)
{
    Put32(at, uint32_t(value));
    Put32(at + 4, uint32_t(value >> 32));
}

uint32_t Get32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

uint64_t Get64(const uint8_t* at)
{
    return uint64_t(Get32(at)) | uint64_t(Get32(at + 4)) << 32;
}

// The file's bytes as vorbisfile reads them in the child.
struct SMemory
{
    const uint8_t* data;
    size_t size;
    size_t position;
};

size_t ReadMemory(void* out, size_t size, size_t count, void* source)
{
    auto* memory = static_cast<SMemory*>(source);
    if (size == 0)
        return 0;
    const size_t items = std::min(count, (memory->size - memory->position) / size);
    std::memcpy(out, memory->data + memory->position, items * size);
    memory->position += items * size;
    return items;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence)
{
    auto* memory = static_cast<SMemory*>(source);
    const int64_t base = whence == SEEK_CUR   ? int64_t(memory->position)
                         : whence == SEEK_END ? int64_t(memory->size)
                                              : 0;
    const int64_t target = base + int64_t(offset);
    if (target < 0 || target > int64_t(memory->size))
        return -1;
    memory->position = size_t(target);
    return 0;
}

long TellMemory(void* source)
{
    return long(static_cast<SMemory*>(source)->position);
}

std::string Refusal(const std::string& why, ZSandboxOutput& output)
{
    const std::string answer = "\1" + why;
    output.Reply(answer.data(), answer.size());
    return why;
}

// ---------------------------------------------------------------------------------------------
// An effect's whole file

// Decodes the asked frames of the file (`bytes`, `size`) as the request's head asks, into the
// shared block; why not when it cannot.
std::string DecodeHere(const uint8_t* request, const uint8_t* bytes, size_t size, ZSandboxOutput& output)
{
    const uint32_t channels = Get32(request + 4), rate = Get32(request + 8);
    const uint64_t first = Get64(request + 12), count = Get64(request + 20);
    if (channels < 1 || channels > 2 || count == 0 || count > (uint64_t(1) << 32))
        return Refusal("the decoder was asked for no samples", output);
    SMemory memory{bytes, size, 0};
    const ov_callbacks callbacks = {&ReadMemory, &SeekMemory, nullptr, &TellMemory};
    OggVorbis_File file{};
    if (const int opened = ov_open_callbacks(&memory, &file, nullptr, 0, callbacks); opened != 0)
        return Refusal(FormatShort("the decoder does not open it (vorbisfile error %d)", opened), output);
    const vorbis_info* info = ov_info(&file, 0);
    if (!info || uint32_t(info->channels) != channels || uint32_t(info->rate) != rate)
        return Refusal(FormatShort("the decoder reads %d channels at %ld Hz for a header of %u at %u",
                                   info ? info->channels : 0, info ? info->rate : 0L, unsigned(channels),
                                   unsigned(rate)),
                       output);
    const size_t frameBytes = size_t(channels) * 2;
    uint8_t* block = output.Allocate(size_t(count) * frameBytes);
    if (!block)
        return Refusal("no shared memory for its samples", output);
    bool ended = false;
    if (first > 0)
    {
        const ogg_int64_t total = ov_pcm_total(&file, -1);
        if (total >= 0 && first >= uint64_t(total))
            ended = true;
        else if (ov_pcm_seek(&file, ogg_int64_t(first)) != 0)
            return Refusal(
                FormatShort("the decoder cannot find sample %llu", static_cast<unsigned long long>(first)),
                output);
    }
    // A decode that starts past the first sample finds it by the file's granule positions:
    // positions that do not follow the samples would give other samples (its start again and
    // again), so the file is refused where they stop following them. A decode from the start (an
    // effect's) reads samples only.
    const auto granulesLie = [&](uint64_t expected)
    { return first > 0 && !ended && ov_pcm_tell(&file) != ogg_int64_t(expected); };
    if (granulesLie(first))
        return Refusal(FormatShort("its granule positions do not follow its samples (sample %llu)",
                                   static_cast<unsigned long long>(first)),
                       output);
    const size_t want = size_t(count) * frameBytes;
    size_t done = 0;
    int refused = 0;
    while (!ended && done < want)
    {
        int link = 0;
        const int ask = int(std::min<size_t>(want - done, INT_MAX));
        const long got = ov_read(&file, reinterpret_cast<char*>(block + done), ask, 0, 2, 1, &link);
        if (got > 0 && granulesLie(first + (done + size_t(got)) / frameBytes))
            return Refusal(FormatShort("its granule positions do not follow its samples (sample %llu)",
                                       static_cast<unsigned long long>(first + done / frameBytes)),
                           output);
        if (got > 0)
        {
            // A chained stream of another format ends the sound where it starts.
            const vorbis_info* now = ov_info(&file, link);
            if (link != 0 && (!now || uint32_t(now->channels) != channels || uint32_t(now->rate) != rate))
            {
                std::memset(block + done, 0, size_t(got));
                ended = true;
                break;
            }
            done += size_t(got);
            refused = 0;
        }
        else if (got == 0)
            ended = true;
        else if (got == OV_HOLE || (got == OV_EINVAL && ++refused <= kMaxRefusedCalls))
            continue;
        else if (done == 0)
            return Refusal(FormatShort("the decoder fails (vorbisfile error %ld)", got), output);
        else
            ended = true;
    }
    ov_clear(&file);
    uint8_t answer[kAnswerFields] = {0};
    Put64(answer + 1, done / frameBytes);
    answer[9] = ended ? kAnswerEnded : 0;
    output.Reply(answer, sizeof(answer));
    return {};
}

// ---------------------------------------------------------------------------------------------
// Music's pages

// A stretch of music's pages that runs to the end of its file: running out of pages ends the sound.
constexpr uint32_t kToTheEnd = 1;
// Bytes of the pages handed to the page reader at a time.
constexpr size_t kSyncChunk = 64u << 10;

// The samples of one stream of Vorbis pages, decoded packet by packet and placed by the granule
// positions of their pages, as the file's own clock: the page that ends a packet says where the
// samples decoded up to it end. A page lost (it fails its check, or is missing) costs its own
// samples, heard as silence, and the decode goes on from the next page; positions that do not
// follow the samples between two pages are a lie.
class SPageDecoder
{
public:
    SPageDecoder(uint32_t channels, uint64_t first, uint64_t count, uint64_t lastPosition, uint8_t* block)
        : m_channels(channels), m_first(first), m_count(count), m_lastPosition(lastPosition), m_block(block),
          m_reach(first)
    {
        ogg_sync_init(&m_sync);
        vorbis_info_init(&m_info);
        vorbis_comment_init(&m_comment);
    }
    ~SPageDecoder()
    {
        if (m_synthesis)
        {
            vorbis_block_clear(&m_vorbisBlock);
            vorbis_dsp_clear(&m_dsp);
        }
        if (m_streamStarted)
            ogg_stream_clear(&m_stream);
        vorbis_comment_clear(&m_comment);
        vorbis_info_clear(&m_info);
        ogg_sync_clear(&m_sync);
    }
    SPageDecoder(const SPageDecoder&) = delete;
    SPageDecoder& operator=(const SPageDecoder&) = delete;

    // Decodes the pages in `bytes` until the frames asked for are placed, the stream ends or the
    // bytes run out; why not when the file cannot be decoded.
    std::string Run(const uint8_t* bytes, size_t size, uint32_t rate)
    {
        size_t fed = 0;
        while (!m_done)
        {
            ogg_page page;
            const int got = ogg_sync_pageout(&m_sync, &page);
            if (got == 0)
            {
                if (fed == size)
                    break;
                const size_t now = std::min(kSyncChunk, size - fed);
                char* into = ogg_sync_buffer(&m_sync, long(now));
                if (!into)
                    return "the decoder has no memory for its pages";
                std::memcpy(into, bytes + fed, now);
                ogg_sync_wrote(&m_sync, long(now));
                fed += now;
                continue;
            }
            // Bytes skipped (a page that failed its check): the stream's page numbers tell the hole.
            if (got < 0)
            {
                m_lost = true;
                continue;
            }
            if (!m_streamStarted)
            {
                if (!ogg_page_bos(&page))
                    return "its first page does not begin a stream";
                ogg_stream_init(&m_stream, ogg_page_serialno(&page));
                m_streamStarted = true;
            }
            if (ogg_page_serialno(&page) != m_stream.serialno || ogg_stream_pagein(&m_stream, &page) != 0)
                continue;
            if (std::string why = Packets(rate); !why.empty())
                return why;
        }
        if (m_headers < 3)
            return "its header packets are not whole";
        return {};
    }

    // Frames placed from the first asked for, up to the last one placed.
    uint64_t Reached() const { return m_reach - m_first; }
    bool Done() const { return m_done; }
    bool Ended() const { return m_ended; }
    // Bytes of the pages handed in were skipped: a page failed its check.
    bool Lost() const { return m_lost; }

private:
    std::string Packets(uint32_t rate)
    {
        ogg_packet packet;
        int got = 0;
        while (!m_done && (got = ogg_stream_packetout(&m_stream, &packet)) != 0)
        {
            if (got < 0)
            {
                if (m_headers < 3)
                    return "its header packets are not whole";
                // A hole: the next packet starts the decode afresh, placed by the next position.
                if (m_synthesis)
                    vorbis_synthesis_restart(&m_dsp);
                m_pending.clear();
                m_known = -1;
                continue;
            }
            if (m_headers < 3)
            {
                if (vorbis_synthesis_headerin(&m_info, &m_comment, &packet) != 0)
                    return FormatShort("the decoder does not read its header packet %d", m_headers + 1);
                if (++m_headers < 3)
                    continue;
                if (uint32_t(m_info.channels) != m_channels || uint32_t(m_info.rate) != rate)
                    return FormatShort("the decoder reads %d channels at %ld Hz for a header of %u at %u",
                                       m_info.channels, m_info.rate, unsigned(m_channels), unsigned(rate));
                if (vorbis_synthesis_init(&m_dsp, &m_info) != 0)
                    return "the decoder does not take its headers";
                vorbis_block_init(&m_dsp, &m_vorbisBlock);
                m_synthesis = true;
                continue;
            }
            if (vorbis_synthesis(&m_vorbisBlock, &packet) == 0)
                vorbis_synthesis_blockin(&m_dsp, &m_vorbisBlock);
            float** pcm = nullptr;
            int frames = 0;
            while ((frames = vorbis_synthesis_pcmout(&m_dsp, &pcm)) > 0)
            {
                // Rounded as vorbisfile rounds: to the nearest, ties to even.
                for (int i = 0; i < frames; ++i)
                    for (uint32_t c = 0; c < m_channels; ++c)
                        m_pending.push_back(int16_t(
                            std::clamp<long>(std::lrint(double(pcm[c][i] * 32768.f)), -32768, 32767)));
                vorbis_synthesis_read(&m_dsp, frames);
            }
            if (packet.granulepos >= 0)
                if (std::string why = Place(packet.granulepos, packet.e_o_s != 0); !why.empty())
                    return why;
        }
        return {};
    }

    // The samples decoded since the last position end at `end`. The last page may end before
    // them: the page flagged as the stream's end, or the one whose position the judges found last,
    // flagged or not. The decoder trims a flagged page's samples to its position; without the flag
    // it trims nothing, and a decode from the start hears every sample the last packet gives, so
    // they are heard here too (one packet's more at most: a position further back is taken as told).
    std::string Place(int64_t end, bool flagged)
    {
        int64_t frames = int64_t(m_pending.size() / m_channels);
        const bool last = flagged || uint64_t(end) == m_lastPosition;
        if (m_known >= 0)
        {
            const int64_t decoded = m_known + frames;
            if (last && !flagged && end >= m_known && end < decoded &&
                decoded - end <= int64_t(vorbis_info_blocksize(&m_info, 1) / 2))
                end = decoded;
            if (end < m_known || (!last && end != decoded) || end > decoded)
                return FormatShort("its granule positions do not follow its samples (sample %lld)",
                                   static_cast<long long>(decoded));
            frames = end - m_known;
        }
        const int64_t start = end - frames;
        const int64_t from = std::max<int64_t>(start, int64_t(m_first));
        const int64_t to = std::min<int64_t>(end, int64_t(m_first + m_count));
        const size_t frameBytes = size_t(m_channels) * 2;
        for (int64_t at = from; at < to; ++at)
        {
            const int16_t* sample = &m_pending[size_t(at - start) * m_channels];
            uint8_t* out = m_block + size_t(uint64_t(at) - m_first) * frameBytes;
            for (uint32_t c = 0; c < m_channels; ++c)
            {
                out[2 * c] = uint8_t(uint16_t(sample[c]));
                out[2 * c + 1] = uint8_t(uint16_t(sample[c]) >> 8);
            }
        }
        if (to > int64_t(m_reach))
            m_reach = uint64_t(to);
        m_pending.clear();
        m_known = end;
        if (end >= int64_t(m_first + m_count))
            m_done = true;
        if (last)
        {
            m_ended = true;
            m_done = true;
        }
        return {};
    }

    uint32_t m_channels;
    uint64_t m_first;
    uint64_t m_count;
    uint64_t m_lastPosition; // what the stream's last page claims
    uint8_t* m_block;
    ogg_sync_state m_sync;
    ogg_stream_state m_stream{};
    bool m_streamStarted = false;
    vorbis_info m_info;
    vorbis_comment m_comment;
    vorbis_dsp_state m_dsp{};
    vorbis_block m_vorbisBlock{};
    bool m_synthesis = false;
    int m_headers = 0;
    std::vector<int16_t> m_pending; // decoded since the last position, interleaved
    int64_t m_known = -1;           // where the samples decoded so far end; -1 when not known
    uint64_t m_reach;
    bool m_done = false;
    bool m_ended = false;
    bool m_lost = false;
};

// Decodes the asked frames of music from its header pages and the pages of a stretch of it.
std::string DecodePagesHere(const uint8_t* request, const uint8_t* bytes, size_t size, ZSandboxOutput& output)
{
    const uint32_t flags = Get32(request), channels = Get32(request + 4), rate = Get32(request + 8);
    const uint64_t first = Get64(request + 12), count = Get64(request + 20);
    const uint64_t lastPosition = Get64(request + 28);
    if (channels < 1 || channels > 2 || count == 0 || count > (uint64_t(1) << 32))
        return Refusal("the decoder was asked for no samples", output);
    uint8_t* block = output.Allocate(size_t(count) * channels * 2);
    if (!block)
        return Refusal("no shared memory for its samples", output);
    bool ended = false;
    bool lost = false;
    uint64_t frames = 0;
    {
        SPageDecoder decoder(channels, first, count, lastPosition, block);
        if (std::string why = decoder.Run(bytes, size, rate); !why.empty())
            return Refusal(why, output);
        // Pages lost at the stretch's end cost their samples, not the rest of the music: short of
        // the file's end, the page that closes the stretch was lost, and its samples are silence.
        ended = decoder.Ended() || (!decoder.Done() && (flags & kToTheEnd));
        lost = decoder.Lost() || (!decoder.Done() && !ended);
        frames = ended ? decoder.Reached() : count;
    }
    uint8_t answer[kAnswerFields] = {0};
    Put64(answer + 1, frames);
    answer[9] = uint8_t((ended ? kAnswerEnded : 0) | (lost ? kAnswerLost : 0));
    output.Reply(answer, sizeof(answer));
    return {};
}

// ---------------------------------------------------------------------------------------------
// The jobs and the game's side

// Run in the decoder child, on the request's head as its parameters and the bytes as its copy.
int DecodePagesJob(const uint8_t* request, size_t requestSize, const uint8_t* bytes, size_t size,
                   ZSandboxOutput& output)
{
    if (!request || requestSize < kRequestHead)
        return 2;
    return DecodePagesHere(request, bytes, size, output).empty() ? 0 : 1;
}

int DecodeJob(const uint8_t* request, size_t requestSize, const uint8_t* bytes, size_t size,
              ZSandboxOutput& output)
{
    if (!request || requestSize < kRequestHead)
        return 2;
    return DecodeHere(request, bytes, size, output).empty() ? 0 : 1;
}

// A job's output kept in this process, for decodes that are not contained.
class SLocalOutput final : public ZSandboxOutput
{
public:
    uint8_t* Allocate(size_t bytes) override
    {
        if (m_allocated)
            return nullptr;
        m_allocated = true;
        try
        {
            block.assign(bytes, 0);
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
        return block.data();
    }
    void Reply(const void* data, size_t size) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        reply.assign(bytes, bytes + std::min(size, sandbox::kMaxReplyBytes));
    }
    std::vector<uint8_t> block;
    std::vector<uint8_t> reply;

private:
    bool m_allocated = false;
};

std::mutex g_toldLock;
std::set<std::pair<std::string, std::string>> g_told;

// The decodes sent to the sound decoders and not yet answered (waiting their turn, or under way),
// each by the decoders' stand-stills so far when it was asked.
std::mutex g_askedLock;
std::vector<uint64_t> g_asked;

// One decode sent to the sound decoders, for as long as it waits for them.
class SAsked
{
public:
    SAsked() : m_stills(sandbox::StandStillsSoFar(ESandboxLane::Sounds))
    {
        std::lock_guard<std::mutex> guard(g_askedLock);
        g_asked.push_back(m_stills);
    }
    ~SAsked()
    {
        std::lock_guard<std::mutex> guard(g_askedLock);
        if (const auto it = std::find(g_asked.begin(), g_asked.end(), m_stills); it != g_asked.end())
            g_asked.erase(it);
    }
    SAsked(const SAsked&) = delete;
    SAsked& operator=(const SAsked&) = delete;

private:
    uint64_t m_stills;
};
} // namespace

namespace vorbisdecoder
{
namespace
{
// One decode, of the whole file in `bytes` or, with `pages`, of music's header pages and a
// stretch of its pages (`flags` tells whether it runs to the file's end).
std::string DecodeAny(bool pages, uint32_t flags, const uint8_t* bytes, size_t size, const SOggClaims& claims,
                      uint64_t first, uint64_t count, const SSandboxLimits& limits, std::vector<uint8_t>* pcm,
                      bool* ended, ESandboxFailure* kind, bool* lost)
{
    ESandboxFailure ignored = ESandboxFailure::None;
    if (!kind)
        kind = &ignored;
    *kind = ESandboxFailure::Verdict;
    pcm->clear();
    *ended = false;
    if (lost)
        *lost = false;
    if (!bytes || size == 0)
        return "its file is empty";
    if (count == 0)
        return "no samples were asked for";
    uint8_t head[kRequestHead] = {};
    Put32(&head[0], flags);
    Put32(&head[4], claims.channels);
    Put32(&head[8], claims.rate);
    Put64(&head[12], first);
    Put64(&head[20], count);
    Put64(&head[28], claims.frames);
    SSandboxResult result;
    SLocalOutput local;
    const std::vector<uint8_t>* answered = &result.reply;
    const uint8_t* block = nullptr;
    size_t blockSize = 0;
    int code = 0;
    // A decode made to misbehave runs contained whatever the switch says: it is meant to fail.
    if (g_contained.load() || sandbox::NextJobFails(ESandboxLane::Sounds))
    {
        // Read before the thread's stop is looked at, as the loaders' decodes do: a close that
        // comes after the look ends the copy and the decode all the same. The sound loader's and
        // the music decoder's threads are thrown away as the game closes.
        const uint64_t stops = sandbox::StopsSoFar();
        if (ZReadStop::Requested())
        {
            *kind = ESandboxFailure::Machinery;
            return "the decoder was stopped as the game closes";
        }
        bool ran = false;
        {
            const SAsked asked;
            ran = sandbox::RunOnCopy(pages ? DecodePagesJob : DecodeJob, head, kRequestHead, bytes, size,
                                     limits, &result, ESandboxLane::Sounds, stops);
        }
        if (!ran)
        {
            *kind = result.kind;
            return "the decoder " + result.failure;
        }
        block = result.block;
        blockSize = result.blockSize;
        code = result.code;
    }
    else
    {
        code =
            (pages ? DecodePagesHere(head, bytes, size, local) : DecodeHere(head, bytes, size, local)).empty()
                ? 0
                : 1;
        answered = &local.reply;
        block = local.block.empty() ? nullptr : local.block.data();
        blockSize = local.block.size();
    }
    // The child ran a library on bytes we did not make: its answer is checked as outside data.
    const std::vector<uint8_t>& reply = *answered;
    if (!reply.empty() && reply[0] == 1)
        return reply.size() > 1 ? std::string(reply.begin() + 1, reply.end()) : "the decoder gives no reason";
    if (reply.size() != kAnswerFields || reply[0] != 0 || (reply[9] & ~(kAnswerEnded | kAnswerLost)) != 0 ||
        code != 0)
        return FormatShort("the decoder answers with %zu bytes of its own", reply.size());
    const uint64_t frames = Get64(&reply[1]);
    const size_t frameBytes = size_t(claims.channels) * 2;
    if (frames > count || !block || blockSize != size_t(count) * frameBytes)
        return FormatShort("the decoder hands back %zu bytes for %llu frames", blockSize,
                           static_cast<unsigned long long>(frames));
    try
    {
        pcm->assign(block, block + size_t(frames) * frameBytes);
    }
    catch (const std::bad_alloc&)
    {
        *kind = ESandboxFailure::Machinery;
        return FormatShort("no memory for its %llu frames", static_cast<unsigned long long>(frames));
    }
    *ended = (reply[9] & kAnswerEnded) != 0;
    if (lost)
        *lost = (reply[9] & kAnswerLost) != 0;
    *kind = ESandboxFailure::None;
    return {};
}

} // namespace

std::string Decode(const uint8_t* bytes, size_t size, const SOggClaims& claims, uint64_t first,
                   uint64_t count, const SSandboxLimits& limits, std::vector<uint8_t>* pcm, bool* ended,
                   ESandboxFailure* kind)
{
    return DecodeAny(false, 0, bytes, size, claims, first, count, limits, pcm, ended, kind, nullptr);
}

std::string DecodePages(const uint8_t* pages, size_t size, bool toTheEnd, const SOggClaims& claims,
                        uint64_t first, uint64_t count, const SSandboxLimits& limits,
                        std::vector<uint8_t>* pcm, bool* ended, ESandboxFailure* kind, bool* lost)
{
    return DecodeAny(true, toTheEnd ? kToTheEnd : 0, pages, size, claims, first, count, limits, pcm, ended,
                     kind, lost);
}

uint64_t StandStillsBehindNow()
{
    std::lock_guard<std::mutex> guard(g_askedLock);
    const uint64_t now = sandbox::StandStillsSoFar(ESandboxLane::Sounds);
    // A decode that has seen a stand-still since it was asked is still waiting: the decoders may
    // stand still yet.
    for (const uint64_t stills : g_asked)
        if (stills != now)
            return now - 1;
    return now;
}

void ReportUnplayed(const std::string& name, const std::string& why)
{
    // A decode ended because the game closes says nothing of the sound, and nobody hears it; nor
    // does anything a thread whose reads the close stopped found of it.
    if (why == "the decoder was stopped as the game closes" || ZReadStop::Requested())
        return;
    {
        std::lock_guard<std::mutex> guard(g_toldLock);
        if (!g_told.insert({name, why}).second)
            return;
    }
    std::fprintf(stderr, "Sound \"%s\" is not played: %s\n", name.c_str(), why.c_str());
}

void ReportPlayedOn(const std::string& name, const std::string& what)
{
    {
        std::lock_guard<std::mutex> guard(g_toldLock);
        if (!g_told.insert({name, "\1" + what}).second)
            return;
    }
    std::fprintf(stderr, "Sound \"%s\" plays on past a fault: %s\n", name.c_str(), what.c_str());
}

void SetSoundDecodesContained(bool contained)
{
    g_contained.store(contained);
}
} // namespace vorbisdecoder
