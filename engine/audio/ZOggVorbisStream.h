#pragma once
// An Ogg Vorbis file as a stream of 16-bit little-endian signed PCM, for music. A stream by name
// opens and judges its file (ZOggClaims) only when first asked for its samples or format, so that
// the music's decoder thread does it, never the frame; it then holds the file open and its header
// pages, never the whole file: its samples are decoded in the decoder sandbox a few seconds at a
// time, from the pages of those seconds read from the file, ahead of the reader and without the
// stream's lock held, so the ring's refill (ReadDecoded) only copies and never waits for a decode. A file
// refused or a decode the decoder refuses is named once in the log, its bytes are let go, and the stream ends
// there: the play list moves on. A decode the machinery failed is tried again when the stream reopens.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/ZOggClaims.h"
#include "engine/fs/ZStream.h"

class IFile;
class ZResourcePath;

class ZOggVorbisStream : public ZStream
{
public:
    // Decoded ahead of the reader, and decoded at once by one request.
    static constexpr uint32_t kAheadSeconds = 6;
    static constexpr uint32_t kSegmentSeconds = 3;
    // Decodes of one segment the decoder's machinery may fail in a row before the track ends.
    static constexpr uint32_t kMachineryTries = 4;

    // The music path: only names the file; Prepare opens, judges and reads it.
    explicit ZOggVorbisStream(const char* name);
    // Over the caller's open file, judged and read whole at once (tests); the file stays the
    // caller's.
    explicit ZOggVorbisStream(IFile* file);
    // Over the caller's bytes of a whole file, which must outlive the stream.
    ZOggVorbisStream(const uint8_t* bytes, size_t size);
    ~ZOggVorbisStream() override;
    ZOggVorbisStream(const ZOggVorbisStream&) = delete;
    ZOggVorbisStream& operator=(const ZOggVorbisStream&) = delete;

    // Reads and judges the named file, once (any later call returns at once).
    void Prepare();
    // Whether the file was read and judged (playable or not): its format may be asked without
    // waiting.
    bool IsPrepared() const;
    // Rewinds: 0 when the file was judged playable (or is not judged yet) and no decode of it has
    // failed for good, else 1. A decode that failed for a reason of the moment is tried again.
    int Open() override;
    // Bytes of PCM given; fewer than asked only at the end of the stream or where a decode failed.
    // Decodes in the sandbox itself when nothing was decoded ahead.
    size_t Read(void* buffer, size_t count) override;
    // What is decoded already, never more: the music ring's refill, which must not wait.
    size_t ReadDecoded(void* buffer, size_t count);
    // Nothing decoded to read yet, though the stream has neither ended nor failed.
    bool IsWaiting() const;
    // Refused for good: by its judges, or by its decoder's verdict.
    bool IsRefused() const;
    // Prepares, then decodes until kAheadSeconds lie ahead of the reader (or the stream has ended).
    void DecodeAhead();
    // Every music decode after it waits this long first (tests: a decoder slower than the ring's
    // lead).
    static void SetDecodeDelayForTests(uint32_t milliseconds);
    bool Write(const void* buffer, size_t count) override;
    // Bytes of the compressed file.
    int64_t GetSize() override;
    // To a byte of the decoded PCM (whole frames); 1 when the stream is refused.
    int Seek(int64_t offset) override;
    // The byte of the decoded PCM read next.
    int64_t Tell() override;
    bool IsEof() override;

    bool IsDecoderOpen();
    bool IsSeekable() const { return true; }
    // 0 when the file was refused.
    uint32_t GetSampleRate();
    uint32_t GetChannels();
    // Bytes of the whole decoded stream, as its last page claims; -1 when the file was refused.
    int64_t GetTotalPcmSize();
    // The name it was opened by ("" for a caller's file or bytes).
    const std::string& GetFileName() const { return m_name; }
    // Why it plays no further; empty while it plays.
    std::string GetProblem() const;
    // Bytes of the compressed file held in memory between decodes: its header pages for a file by
    // name, the whole file for a caller's (0 once the file was refused).
    size_t GetBytesHeld() const;

private:
    // Opens, judges and reads the named file, with m_decodeMutex held.
    void PrepareLocked();
    // Decodes the next segment after what is held, with m_decodeMutex held and m_mutex not: the
    // reader goes on meanwhile. False when there is nothing more to decode.
    bool DecodeSegment();
    // With m_mutex held: ends the stream with `why`, told once; a verdict lets the bytes go.
    void FailLocked(const std::string& why, bool forGood);
    // Lets the file's bytes go, with m_mutex held.
    void LetBytesGoLocked();
    // The header pages and then the pages from a few packets before frame `first` up to one that
    // reaches `first + count`, into `pages`; `*toTheEnd` when they run to the file's end. Why not
    // when the file no longer holds the pages it was judged by. With m_decodeMutex held.
    std::string GatherPages(uint64_t first, uint64_t count, std::vector<uint8_t>* pages, bool* toTheEnd);
    // Reads `count` bytes at `offset` of the file; the bytes read. With m_decodeMutex held.
    size_t ReadAt(uint64_t offset, void* out, size_t count);

    std::string m_name;
    std::mutex m_decodeMutex; // one decode or preparation at a time; held over the decoder's wait
    // Below, written only with m_decodeMutex and m_mutex held before m_prepared is set.
    std::vector<uint8_t> m_owned;     // the file's bytes, when read here from a caller's file
    const uint8_t* m_bytes = nullptr; // the file's bytes, owned or the caller's; null for a file by name
    // A file by name stays open, read a stretch of pages for each decode.
    std::unique_ptr<ZResourcePath> m_path;
    std::vector<uint8_t> m_headers; // its header pages
    std::vector<SOggSeekPoint> m_seekPoints;
    size_t m_size = 0;
    SOggClaims m_claims;
    std::string m_problemAtOpen; // the judges' verdict, or why the file could not be read
    mutable std::mutex m_mutex;  // all below
    bool m_prepared = false;
    std::string m_problem;            // a decode that failed
    bool m_problemForGood = false;    // m_problem is a verdict, not the machinery's moment
    uint64_t m_generation = 0;        // moved on by Open and Seek: a decode begun before is dropped
    uint32_t m_machineryFailures = 0; // in a row, for the segment not yet decoded
    std::vector<uint8_t> m_pcm;       // decoded, not yet read from m_readAt on
    size_t m_readAt = 0;
    uint64_t m_nextFrame = 0; // the first frame not yet decoded
    uint64_t m_position = 0;  // bytes of PCM read since the start
    bool m_ended = false;     // every frame there is was decoded
};
