#pragma once
// An Ogg Vorbis file as a stream of 16-bit little-endian signed PCM, for music. Its claims are
// judged when it opens (ZOggClaims); its samples are decoded in the decoder sandbox a few seconds
// at a time, ahead of the reader: the music thread tops them up without the audio lock held
// (DecodeAhead), so the ring's refill only copies. A file refused or a decode that fails is named
// once in the log, and the stream ends there: the play list moves on.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/ZOggClaims.h"
#include "engine/fs/ZStream.h"

class IFile;

class ZOggVorbisStream : public ZStream
{
public:
    // Decoded ahead of the reader, and decoded at once by one request.
    static constexpr uint32_t kAheadSeconds = 6;
    static constexpr uint32_t kSegmentSeconds = 3;

    // The music path: opens the file by name, judges it and keeps its compressed bytes.
    explicit ZOggVorbisStream(const char* name);
    // Over the caller's open file, judged and read whole at once; the file stays the caller's.
    explicit ZOggVorbisStream(IFile* file);
    // Over the caller's bytes of a whole file, which must outlive the stream.
    ZOggVorbisStream(const uint8_t* bytes, size_t size);
    ~ZOggVorbisStream() override = default;
    ZOggVorbisStream(const ZOggVorbisStream&) = delete;
    ZOggVorbisStream& operator=(const ZOggVorbisStream&) = delete;

    // Rewinds: 0 when the file was judged playable and no decode of it has failed, else 1.
    int Open() override;
    // Bytes of PCM given; fewer than asked only at the end of the stream or where a decode failed.
    // Decodes in the sandbox itself when nothing was decoded ahead.
    size_t Read(void* buffer, size_t count) override;
    // Decodes until kAheadSeconds lie ahead of the reader (or the stream has ended).
    void DecodeAhead();
    bool Write(const void* buffer, size_t count) override;
    // Bytes of the compressed file.
    int64_t GetSize() override;
    // To a byte of the decoded PCM (whole frames); 1 when the stream is refused.
    int Seek(int64_t offset) override;
    // The byte of the decoded PCM read next.
    int64_t Tell() override;
    bool IsEof() override;

    bool IsDecoderOpen() const;
    bool IsSeekable() const { return true; }
    // 0 when the file was refused.
    uint32_t GetSampleRate() const { return m_problemAtOpen.empty() ? m_claims.rate : 0; }
    uint32_t GetChannels() const { return m_problemAtOpen.empty() ? m_claims.channels : 0; }
    // Bytes of the whole decoded stream, as its last page claims; -1 when the file was refused.
    int64_t GetTotalPcmSize() const
    {
        return m_problemAtOpen.empty() ? int64_t(oggclaims::PcmBytes(m_claims)) : -1;
    }
    // The name it was opened by ("" for a caller's file or bytes).
    const std::string& GetFileName() const { return m_name; }
    // Why it plays no further; empty while it plays.
    std::string GetProblem() const;

private:
    void Judge(const uint8_t* bytes, size_t size);
    // With m_mutex held: decodes the next segment after what is held.
    void DecodeSegmentLocked();
    // With m_mutex held: ends the stream with `why`, told once.
    void FailLocked(const std::string& why);

    std::string m_name;
    std::vector<uint8_t> m_owned;     // the file's bytes, when read here
    const uint8_t* m_bytes = nullptr; // the file's bytes, owned or the caller's
    size_t m_size = 0;
    SOggClaims m_claims;
    std::string m_problemAtOpen; // the judges' verdict, or why the file could not be read
    mutable std::mutex m_mutex;  // all below
    std::string m_problem;       // a decode that failed
    std::vector<uint8_t> m_pcm;  // decoded, not yet read from m_readAt on
    size_t m_readAt = 0;
    uint64_t m_nextFrame = 0; // the first frame not yet decoded
    uint64_t m_position = 0;  // bytes of PCM read since the start
    bool m_ended = false;     // every frame there is was decoded
};
