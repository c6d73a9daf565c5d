#pragma once
// Zip archives: the central directory is read once; members, stored or deflated (raw
// deflate through zlib), are read through the IFile interface. Every member file has its
// own stdio handle on the archive, so different threads may read different members at once;
// the archive's bookkeeping is guarded by its lock.
//
// Archive data is untrusted: every size, offset and name length is checked against the
// file before it is used, and a member whose data does not match its recorded sizes or
// CRC-32 reads as a failure, never as wrong bytes. A member's claimed size is judged before
// any buffer is made for it, against a limit for its kind (see ClaimLimitFor); buffers grow
// with the bytes actually inflated, never to the claim at once. A refused member is named in
// the log with its archive and the reason.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <zlib.h>

#include "engine/fs/ZFile.h"
#include "engine/platform/ZCriticalSection.h"

// A shared file that hands out the files inside it.
class ZResourceFile : public ZRefCountFile
{
    QV_TYPE_RECORD(ZResourceFile, &ZRefCountFile::kTypeRecord)

public:
    using ZRefCountFile::Open;
    // Closes the file and forgets what was read from it; status.
    virtual int Unload() = 0;
    // A member file, not open yet (the caller calls its Open() and deletes it); null when
    // the archive cannot be opened or has no such member.
    virtual IFile* OpenMember(const char* name) = 0;
    // Reads a whole member into a buffer of its uncompressed size; status. A member claiming
    // more than its kind's limit is refused before anything is read.
    virtual int ReadMember(int index, void* buffer) = 0;
};

class ZZipFile;

// What one central-directory record says about a member.
struct SZipEntry
{
    std::string name; // as stored
    uint32_t localOffset = 0;
    uint32_t compressedSize = 0;
    uint32_t size = 0;
    uint32_t crc = 0;
    uint16_t method = 0;
    uint16_t flags = 0;
};

class ZZipArchive : public ZResourceFile
{
    QV_TYPE_RECORD(ZZipArchive, &ZResourceFile::kTypeRecord)

public:
    ZZipArchive();
    // Sets the path only; nothing is read until the first Open(). The path may be a mount
    // name ("game:resources.brn").
    explicit ZZipArchive(const char* path);
    // Deletes every member file still alive: none may outlive the archive.
    ~ZZipArchive() override;

    // Adds a reference; opens the file and reads the directory when needed.
    int Open() override;
    int Open(const char* path) override;
    // Drops a reference; the last one closes the file (the directory stays loaded).
    int Close() override;
    int Unload() override;
    IFile* OpenMember(const char* name) override;
    int ReadMember(int index, void* buffer) override;

    // Entry index of a member (names compared without case), or -1.
    int FindMember(const char* name);
    int GetEntryCount();
    // False for an index out of range.
    bool GetEntry(int index, SZipEntry& out);
    // The path the archive file is read from (the mount name resolved).
    std::string GetFilePath();

    // Largest compressed/uncompressed ratio deflate can reach; a member claiming more lies.
    static constexpr uint64_t kMaxDeflateRatio = 1032;

    // The most a member may claim, by kind. A picture: no picture file needs more bytes than the
    // picture it holds once decoded, and the largest the loader takes is 4,096 pixels a side at four
    // bytes a pixel (64 MiB). Even stored without compression its rows, their filter bytes and the
    // format's own framing (chunk headers, a BMP's header, a palette, text fields) stay within a
    // mebibyte more; anything past that is padding the decoder never reads, inflated for nothing. A
    // sound or music file may be long. Anything else is text or a small binary record of the game
    // (XML, fonts, boards, animations).
    static constexpr uint64_t kPictureFramingBytes = 1ull << 20;
    static constexpr uint64_t kMaxPictureMemberBytes = 4096ull * 4096 * 4 + kPictureFramingBytes;
    static constexpr uint64_t kMaxSoundMemberBytes = 256ull << 20;
    static constexpr uint64_t kMaxTextMemberBytes = 16ull << 20;
    // The limit for a member, chosen from the extension of its name.
    static uint64_t ClaimLimitFor(const char* name);

private:
    friend class ZZipFile;

    int ReadDirectory();
    void ForgetDirectory();
    void RemoveMember(ZZipFile* member);
    // Checks a member's local header against its directory record, the archive's bounds
    // and `limit` (the most the member may claim); on success `dataOffset` is where its data
    // begins and the result is empty, otherwise it says what is wrong.
    std::string ReadLocalHeader(ZFile& file, const SZipEntry& entry, uint64_t limit,
                                uint64_t& dataOffset) const;
    // One log line for a member that cannot be read, the first time only.
    void ReportRefused(const SZipEntry& entry, const std::string& problem) const;

    uint8_t m_endRecord[22] = {};
    std::vector<SZipEntry> m_entries;
    std::map<std::string, int> m_names;
    // Members already named in the log as refused (names without case).
    mutable std::set<std::string> m_refused;
    bool m_loaded = false;
    uint64_t m_directoryStart = 0;
    std::string m_filePath;
    std::vector<ZZipFile*> m_members;
    mutable ZCriticalSection m_lock;
};

// One member of a zip archive.
class ZZipFile : public IFile
{
    QV_TYPE_RECORD(ZZipFile, &IFile::kTypeRecord)

public:
    ZZipFile(const char* memberName, ZZipArchive* archive);
    // Closes the member if it is still open and leaves the archive's member list.
    ~ZZipFile() override;

    int Open(const char* name) override;
    int Open() override { return Open(m_memberName.c_str()); }
    int Close() override;
    // Uncompressed size; -1 while closed.
    int64_t GetSize() override;
    // Members are read-only: writing fails.
    bool Write(const void*, size_t) override { return false; }
    size_t Read(void* buffer, size_t count) override;
    int64_t Tell() override { return m_entry >= 0 ? m_position : 0; }
    // From the start, the current position or the end; the end itself is a valid position.
    // Streamed members cannot seek.
    int Seek(int64_t offset, int origin) override;
    // Archive path + "#" + member name.
    const char* GetPath() const override { return m_fullName.c_str(); }
    // Sets the member name.
    void SetPath(const char* name) override;
    bool IsOpen() const override { return m_entry >= 0; }
    bool Printf(const char*, ...) override { return false; }
    int ReadLine(char*, size_t) override { return 1; }

    const char* GetMemberName() const { return m_memberName.c_str(); }
    // The most this member may claim, in place of the limit for its kind; 0 goes back to the
    // kind's limit. Takes effect at the next Open().
    void SetClaimLimit(uint64_t limit) { m_claimLimit = limit; }

private:
    friend class ZZipArchive;

    void Release();
    size_t FillInput();
    // Inflates until the output reaches `target` bytes; false on a zlib error, data that
    // ends early, or a CRC mismatch once the whole member is out.
    bool InflateTo(uint64_t target);
    bool CheckComplete(uint64_t produced);
    // Once the claimed size is out, the deflate data must end there, not run on past it.
    bool StreamEndsHere();
    // Marks the member unreadable and names it in the log once.
    void Fail(const char* problem);
    // Fail() for inflating that stopped before the claimed size: the data ran out or broke.
    void FailShort();
    size_t ReadStored(void* buffer, size_t count);
    // A deflated member read through its own buffer holds a window of its inflated bytes, at most
    // kWindowBytes: its end is read by inflating up to it, never by holding all that comes before,
    // and a read before the window inflates again from the start.
    size_t ReadBuffered(void* buffer, size_t count);
    // Inflates on into the window towards `target` (an offset in the member); false on failure.
    bool InflateMore(uint64_t target);
    // Starts inflating again from the member's first byte.
    bool Rewind();
    size_t ReadStreamed(void* buffer, size_t count);

    std::string m_memberName;
    std::string m_fullName;
    ZZipArchive* m_archive;
    ZFile* m_file = nullptr;
    bool m_holdsArchive = false;
    z_stream m_zstream = {};
    bool m_zstreamReady = false;
    bool m_streamEnded = false;
    SZipEntry m_info;
    uint64_t m_dataOffset = 0;
    int m_entry = -1;
    uint32_t m_compressedLeft = 0;
    uint8_t* m_input = nullptr;
    // The inflated bytes of a buffered read, grown in steps as they come out.
    std::vector<uint8_t> m_output;
    uint64_t m_claimLimit = 0;
    int64_t m_position = 0;
    uint64_t m_inflated = 0;
    // The member offset of the window's first byte (m_output holds up to m_inflated).
    uint64_t m_windowStart = 0;
    uint64_t m_filePosition = 0;
    uint32_t m_crc = 0;
    uint64_t m_crcLength = 0;
    bool m_broken = false;
    // Set by the first read of a deflated member: the output lives in the member's buffer
    // (buffered) or in the callers' buffers (streamed), and one member never mixes the two.
    enum class EReadMode : uint8_t
    {
        None,
        Buffered,
        Streamed,
    };
    EReadMode m_readMode = EReadMode::None;

public:
    // How much compressed data is read at a time.
    static constexpr size_t kInputSize = 65536;

private:
    // The first buffered output step; each later one doubles what is there, up to the claim or
    // the window's bound.
    static constexpr size_t kOutputStep = 1 << 20;
    static constexpr uint64_t kWindowBytes = 8ull << 20;
};
