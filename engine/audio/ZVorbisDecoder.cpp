// The contained Ogg Vorbis decode: the job that runs vorbisfile in the decoder sandbox's child, and
// the game's side that asks for samples and checks what comes back.
#include "engine/audio/ZVorbisDecoder.h"

#include <signal.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "engine/core/ZUtil.h"

namespace
{
std::atomic<bool> g_contained{true};

// A request: four spare bytes, the channels and the rate (4 bytes each), the first
// frame and the frames asked for (8 bytes each), all little-endian, then the file. An answer: 0,
// the frames decoded (8 bytes) and whether the file ended, the samples in the shared block; or 1
// and why not.
constexpr size_t kRequestHead = 28;
constexpr size_t kAnswerFields = 1 + 8 + 1;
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
    // A music segment after the first is found by the file's granule positions: positions that do
    // not follow the samples would give other samples (its start again and again), so the file is
    // refused where they stop following them. A decode from the start reads samples only.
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
    answer[9] = ended ? 1 : 0;
    output.Reply(answer, sizeof(answer));
    return {};
}

// Runs in the decoder child.
int DecodeJob(const uint8_t* request, size_t size, ZSandboxOutput& output)
{
    if (!request || size < kRequestHead)
        return 2;
    return DecodeHere(request, request + kRequestHead, size - kRequestHead, output).empty() ? 0 : 1;
}

// Runs in the decoder child, on the music's file in the caller's sealed memfd.
int DecodeSealedJob(const uint8_t* head, size_t headSize, const uint8_t* bytes, size_t size,
                    ZSandboxOutput& output)
{
    if (!head || headSize != kRequestHead || !bytes || size == 0)
        return 2;
    return DecodeHere(head, bytes, size, output).empty() ? 0 : 1;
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
} // namespace

namespace vorbisdecoder
{
namespace
{
// One decode, of the file in `bytes` or, when `sealedFd` is one, of the same file handed over by
// that descriptor without a copy.
std::string DecodeAny(int sealedFd, const uint8_t* bytes, size_t size, const SOggClaims& claims,
                      uint64_t first, uint64_t count, const SSandboxLimits& limits, std::vector<uint8_t>* pcm,
                      bool* ended, ESandboxFailure* kind)
{
    ESandboxFailure ignored = ESandboxFailure::None;
    if (!kind)
        kind = &ignored;
    *kind = ESandboxFailure::Verdict;
    pcm->clear();
    *ended = false;
    if ((!bytes || size == 0) && sealedFd < 0)
        return "its file is empty";
    if (count == 0)
        return "no samples were asked for";
    uint8_t head[kRequestHead] = {};
    Put32(&head[4], claims.channels);
    Put32(&head[8], claims.rate);
    Put64(&head[12], first);
    Put64(&head[20], count);
    SSandboxResult result;
    SLocalOutput local;
    const std::vector<uint8_t>* answered = &result.reply;
    const uint8_t* block = nullptr;
    size_t blockSize = 0;
    int code = 0;
    // A decode made to misbehave runs contained whatever the switch says: it is meant to fail.
    if (g_contained.load() || sandbox::NextJobFails(ESandboxLane::Sounds))
    {
        bool ran = false;
        if (sealedFd >= 0)
            ran = sandbox::Run(DecodeSealedJob, sealedFd, head, sizeof(head), limits, &result,
                               ESandboxLane::Sounds);
        else
        {
            std::vector<uint8_t> request;
            try
            {
                request.resize(kRequestHead + size);
            }
            catch (const std::bad_alloc&)
            {
                *kind = ESandboxFailure::Machinery;
                return FormatShort("no memory to hand its %zu bytes to the decoder", size);
            }
            std::memcpy(request.data(), head, kRequestHead);
            std::memcpy(request.data() + kRequestHead, bytes, size);
            ran = sandbox::Run(DecodeJob, request.data(), request.size(), limits, &result,
                               ESandboxLane::Sounds);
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
        if (!bytes || size == 0)
            return "its file is empty";
        code = DecodeHere(head, bytes, size, local).empty() ? 0 : 1;
        answered = &local.reply;
        block = local.block.empty() ? nullptr : local.block.data();
        blockSize = local.block.size();
    }
    // The child ran a library on bytes we did not make: its answer is checked as outside data.
    const std::vector<uint8_t>& reply = *answered;
    if (!reply.empty() && reply[0] == 1)
        return reply.size() > 1 ? std::string(reply.begin() + 1, reply.end()) : "the decoder gives no reason";
    if (reply.size() != kAnswerFields || reply[0] != 0 || code != 0)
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
    *ended = reply[9] != 0;
    *kind = ESandboxFailure::None;
    return {};
}

} // namespace

std::string Decode(const uint8_t* bytes, size_t size, const SOggClaims& claims, uint64_t first,
                   uint64_t count, const SSandboxLimits& limits, std::vector<uint8_t>* pcm, bool* ended,
                   ESandboxFailure* kind)
{
    return DecodeAny(-1, bytes, size, claims, first, count, limits, pcm, ended, kind);
}

std::string DecodeSealed(int sealedFd, const uint8_t* bytes, size_t size, const SOggClaims& claims,
                         uint64_t first, uint64_t count, const SSandboxLimits& limits,
                         std::vector<uint8_t>* pcm, bool* ended, ESandboxFailure* kind)
{
    return DecodeAny(sealedFd, bytes, size, claims, first, count, limits, pcm, ended, kind);
}

void ReportUnplayed(const std::string& name, const std::string& why)
{
    // A decode ended because the game closes says nothing of the sound, and nobody hears it.
    if (why == "the decoder was stopped as the game closes")
        return;
    {
        std::lock_guard<std::mutex> guard(g_toldLock);
        if (!g_told.insert({name, why}).second)
            return;
    }
    std::fprintf(stderr, "Sound \"%s\" is not played: %s\n", name.c_str(), why.c_str());
}

void SetSoundDecodesContained(bool contained)
{
    g_contained.store(contained);
}
} // namespace vorbisdecoder
