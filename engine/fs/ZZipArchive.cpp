// Zip archives: the archive with its central directory, and the member files read through it.
// Sections:
//   ZZipArchive
//   ZZipFile
#include "engine/fs/ZZipArchive.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"

namespace
{
// Reads zip archives in two layers. The archive loads its central directory into an entry list and
// a lower-cased name map, then hands out member files by name or unpacks a whole member into a
// caller's buffer. An open member file holds a reference on the archive but reads through a file
// handle of its own, so members keep separate positions. Both ways pass ReadLocalHeader before any
// data is read, and both compare the CRC once the data has come out in order. A refused member is
// logged through ReportRefused.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// These are the fixed parts of the three records. A central record is followed by three variable
// fields and a local one by two, whose lengths stand in the fixed part.
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;

// General-purpose flag bits.
constexpr uint16_t kFlagEncrypted = 0x1;
constexpr uint16_t kFlagDataDescriptor = 0x8;

// Zip numbers are little-endian. Building them from bytes works at odd addresses and on any host:
// 0x50 then 0x4b gives 0x4b50.
uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Takes a length because names in the directory have no terminating zero. Only A to Z change,
// whatever the locale, so stored names and looked-up names fold alike.
std::string LowerAscii(const char* text, size_t length)
{
    std::string out(text, length);
    for (char& c : out)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The kind of file a limit is for, as the log names it.
const char* KindName(uint64_t limit)
{
    // The kinds are told apart by the limit's value alone, so the first match wins and a limit set
    // by a caller may fall through to the neutral wording.
    if (limit == ZZipArchive::kMaxPictureMemberBytes)
        return "a picture";
    if (limit == ZZipArchive::kMaxSoundMemberBytes)
        return "a sound";
    if (limit == ZZipArchive::kMaxTextMemberBytes)
        return "a text or data file";
    return "this member";
}

// Continues a checksum from an earlier result, with 0 as the start. zlib takes a 32-bit length, so
// long data goes in steps of at most 1 GB: 2.5 GB takes three calls. A zero length returns the
// given value unchanged.
uint32_t Crc(uint32_t crc, const uint8_t* data, uint64_t length)
{
    while (length > 0)
    {
        uInt step = length > 0x40000000 ? 0x40000000 : static_cast<uInt>(length);
        crc = static_cast<uint32_t>(crc32(crc, data, step));
        data += step;
        length -= step;
    }
    return crc;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// ZZipArchive

ZZipArchive::ZZipArchive()
{
    m_flags = FILE_READ;
}

ZZipArchive::ZZipArchive(const char* path)
{
    m_flags = FILE_READ;
    SetPath(path);
}

ZZipArchive::~ZZipArchive()
{
    // Members still listed are deleted with the archive, so a pointer from OpenMember must not be
    // used after it. Taking the list out first lets the loop run without the lock and without the
    // list changing under it.
    std::vector<ZZipFile*> members;
    {
        ZCriticalSectionGuard guard(m_lock);
        members.swap(m_members);
    }
    for (ZZipFile* member : members)
    {
        // Close needs m_archive to give back the member's reference. Only then is the pointer
        // cleared, which keeps the member's destructor from calling RemoveMember.
        member->Close();
        member->m_archive = nullptr;
        delete member;
    }
    ZCriticalSectionGuard guard(m_lock);
    ForgetDirectory();
    CloseStream();
}

std::string ZZipArchive::GetFilePath()
{
    ZCriticalSectionGuard guard(m_lock);
    return m_filePath;
}

int ZZipArchive::Open()
{
    ZCriticalSectionGuard guard(m_lock);
    if (!m_stream)
    {
        if (m_path.empty())
            return 1;
        // m_filePath is the path after a mount alias is resolved. Member files open their own
        // handles by it, so they reach the same file as this stream.
        m_filePath = m_path;
        if (HasMountAlias(m_path.c_str()))
            ResolveMountPath(ZFileSystem::GetCurrentMountTable(), m_filePath, m_path.c_str());
        m_stream = OpenPlainFileStream(m_filePath.c_str(), FILE_READ);
        if (!m_stream)
            return 1;
    }
    // The reference is counted before the directory is read, so that a failure can hand it back
    // and close the stream only when nobody else holds one.
    AddRef();
    // The directory stays in memory after Close, so opening again costs no second parse.
    if (m_loaded)
        return 0;
    if (ReadDirectory() != 0)
    {
        // A file that is no readable archive is not kept open.
        if (Release() == 0)
            CloseStream();
        return 1;
    }
    return 0;
}

int ZZipArchive::Open(const char* path)
{
    // Open takes the same lock again, so the lock must allow re-entry by its own thread.
    // OpenMember and ReadMember rely on this too.
    ZCriticalSectionGuard guard(m_lock);
    SetPath(path);
    return Open();
}

// Every successful Open needs one Close; the stream goes with the last reference, while the loaded
// directory is kept for the next Open.
int ZZipArchive::Close()
{
    ZCriticalSectionGuard guard(m_lock);
    if (Release() > 0)
        return 0;
    return CloseStream();
}

// Unlike Close, this ignores how many references are held, and it drops the directory, so the next
// Open parses the archive afresh.
int ZZipArchive::Unload()
{
    ZCriticalSectionGuard guard(m_lock);
    CloseStream();
    m_refCount = 0;
    ForgetDirectory();
    return 0;
}

void ZZipArchive::ForgetDirectory()
{
    // With the refused names forgotten, a reloaded archive logs its bad members once more.
    m_refused.clear();
    m_entries.clear();
    m_names.clear();
    m_loaded = false;
    m_directoryStart = 0;
}

int ZZipArchive::ReadDirectory()
{
    ForgetDirectory();
    int64_t size = GetSize();
    // Compared as signed numbers, so a negative size is turned away along with files too short for
    // an end record.
    if (size < static_cast<int64_t>(kEndSize))
        return 1;
    // The end record must be the last 22 bytes: archives with a comment are not read.
    if (Seek(size - static_cast<int64_t>(kEndSize), SEEK_FROM_START) != 0 ||
        Read(m_endRecord, kEndSize) != kEndSize || U32(m_endRecord) != kEndSignature)
        return 1;
    const uint32_t entryCount = U16(m_endRecord + 8);
    const uint64_t directorySize = U32(m_endRecord + 12);
    // This bounds the allocation by the file's real size and keeps the next subtraction from
    // wrapping. A 1000-byte file with a 200-byte directory has it starting at 1000 - 22 - 200 =
    // 778.
    if (directorySize > static_cast<uint64_t>(size) - kEndSize)
        return 1;
    // The directory ends where the end record begins.
    const uint64_t directoryStart = static_cast<uint64_t>(size) - kEndSize - directorySize;
    std::vector<uint8_t> directory(directorySize);
    if (Seek(static_cast<int64_t>(directoryStart), SEEK_FROM_START) != 0 ||
        Read(directory.data(), directory.size()) != directory.size())
        return 1;

    // The new tables are built aside and swapped in only after the last record passes, so a
    // damaged directory leaves the archive empty, not half loaded.
    std::vector<SZipEntry> entries;
    std::map<std::string, int> names;
    entries.reserve(entryCount);
    size_t pos = 0;
    for (uint32_t i = 0; i < entryCount; ++i)
    {
        // pos never passes the directory's size, so the checks subtract from what is left instead
        // of adding to pos, and nothing can wrap.
        if (directory.size() - pos < kCentralSize)
            return 1;
        const uint8_t* record = directory.data() + pos;
        if (U32(record) != kCentralSignature)
            return 1;
        const size_t nameLength = U16(record + 28);
        // A record with a 9-byte name and no other variable fields has variable = 9, and pos moves
        // on by 46 + 9 = 55.
        const size_t variable = nameLength + U16(record + 30) + U16(record + 32);
        if (directory.size() - pos - kCentralSize < variable)
            return 1;
        SZipEntry entry;
        entry.flags = U16(record + 8);
        entry.method = U16(record + 10);
        entry.crc = U32(record + 16);
        entry.compressedSize = U32(record + 20);
        entry.size = U32(record + 24);
        entry.localOffset = U32(record + 42);
        const char* name = reinterpret_cast<const char*>(record + kCentralSize);
        entry.name.assign(name, nameLength);
        // Local headers lie before the directory.
        if (static_cast<uint64_t>(entry.localOffset) + kLocalSize > directoryStart)
            return 1;
        // When two names differ only in case, the later record wins the lookup: "A.png" at index 0
        // and "a.png" at 3 both find 3. The earlier one stays reachable by index.
        names[LowerAscii(name, nameLength)] = static_cast<int>(i);
        entries.push_back(std::move(entry));
        pos += kCentralSize + variable;
    }
    m_entries.swap(entries);
    m_names.swap(names);
    m_directoryStart = directoryStart;
    m_loaded = true;
    return 0;
}

// Compares the whole stored path, ignoring ASCII case but not converting slashes. The result is an
// index for GetEntry and ReadMember, or -1 for a null or unknown name.
int ZZipArchive::FindMember(const char* name)
{
    if (!name)
        return -1;
    ZCriticalSectionGuard guard(m_lock);
    auto it = m_names.find(LowerAscii(name, std::strlen(name)));
    return it == m_names.end() ? -1 : it->second;
}

int ZZipArchive::GetEntryCount()
{
    ZCriticalSectionGuard guard(m_lock);
    return static_cast<int>(m_entries.size());
}

bool ZZipArchive::GetEntry(int index, SZipEntry& out)
{
    ZCriticalSectionGuard guard(m_lock);
    if (index < 0 || index >= static_cast<int>(m_entries.size()))
        return false;
    // Handing out a copy lets the caller use the entry after the lock is gone, even if the
    // directory is dropped meanwhile.
    out = m_entries[index];
    return true;
}

// Picks the size limit from the extension: "art/Logo.PNG" gets the picture limit. An unknown
// extension, none at all or a null name gets the text limit.
uint64_t ZZipArchive::ClaimLimitFor(const char* name)
{
    static const char* const kPictures[] = {"png", "jpg", "jpeg", "jpe", "bmp", "gif",  "tga", "dds",
                                            "jp2", "j2k", "j2c",  "jpc", "tif", "tiff", "pcx", "ico"};
    static const char* const kSounds[] = {"ogg", "oga", "wav", "mp3"};
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    // A last dot that belongs to a folder is no extension: "v1.2/readme" yields ".2/readme", which
    // holds a slash.
    if (!dot || std::strchr(dot, '/') || std::strchr(dot, '\\'))
        return kMaxTextMemberBytes;
    const std::string extension = LowerAscii(dot + 1, std::strlen(dot + 1));
    for (const char* picture : kPictures)
        if (extension == picture)
            return kMaxPictureMemberBytes;
    for (const char* sound : kSounds)
        if (extension == sound)
            return kMaxSoundMemberBytes;
    return kMaxTextMemberBytes;
}

// Returns an empty string when the member can be read, otherwise the reason for the log. It moves
// the position of the file it is given, so callers seek to dataOffset before they read data.
std::string ZZipArchive::ReadLocalHeader(ZFile& file, const SZipEntry& entry, uint64_t limit,
                                         uint64_t& dataOffset) const
{
    char text[160];
    // The claim is judged first, from the directory alone: nothing is read or made for a
    // member that could never be taken.
    if (entry.size > limit)
    {
        std::snprintf(text, sizeof(text), "it claims more than the %" PRIu64 " bytes %s may hold", limit,
                      KindName(limit));
        return text;
    }
    // 0xffffffff marks zip64 sizes, which are not read; members stay below 2 GB.
    if (entry.size > 0x7fffffffu || entry.compressedSize > 0x7fffffffu)
        return "its sizes are beyond what this reader takes (2 GB)";
    uint8_t header[kLocalSize];
    if (file.Seek(entry.localOffset, SEEK_FROM_START) != 0 || file.Read(header, kLocalSize) != kLocalSize ||
        U32(header) != kLocalSignature)
        return "its local header is missing";
    const uint16_t flags = U16(header + 6);
    const uint16_t method = U16(header + 8);
    if ((flags & kFlagEncrypted) || (entry.flags & kFlagEncrypted))
        return "it is encrypted";
    if ((method != 0 && method != 8) || method != entry.method)
        return "it is neither stored nor deflated the same way in both its records";
    // The local header and the directory must tell the same story; a member written with a
    // trailing data descriptor leaves the local fields empty and is taken from the directory.
    if (!(flags & kFlagDataDescriptor))
    {
        if (U32(header + 14) != entry.crc || U32(header + 18) != entry.compressedSize ||
            U32(header + 22) != entry.size)
            return "its local header and its directory record disagree";
    }
    if (method == 0 && entry.compressedSize != entry.size)
        return "it is stored, yet its two sizes differ";
    // Multiplied in 64 bits, since the product can outgrow 32. The added 1024 leaves room for tiny
    // members: with no compressed bytes at all, a claim of up to 1024 still passes here and fails
    // later while inflating.
    if (method == 8 && entry.size > static_cast<uint64_t>(entry.compressedSize) * kMaxDeflateRatio + 1024)
        return "it claims more than its compressed bytes can inflate to";
    // The CRC of no bytes is 0. It is judged here because a member file's reads return early on an
    // empty member and never reach CheckComplete.
    if (entry.size == 0 && entry.crc != 0)
        return "it is empty, yet its checksum is not";
    // The name and extra lengths come from the local header, as its extra field may differ in
    // length from the directory's. Offset 100 with a 9-byte name and 20 extra bytes puts the data
    // at 100 + 30 + 9 + 20 = 159.
    dataOffset = static_cast<uint64_t>(entry.localOffset) + kLocalSize + U16(header + 26) + U16(header + 28);
    // The lock is for m_directoryStart; the header itself was read through the caller's file.
    ZCriticalSectionGuard guard(m_lock);
    if (dataOffset + entry.compressedSize > m_directoryStart)
        return "its data runs past the end of the archive's data";
    return std::string();
}

void ZZipArchive::ReportRefused(const SZipEntry& entry, const std::string& problem) const
{
    std::string path;
    {
        // One line for each member: the game may ask for a refused picture every frame.
        ZCriticalSectionGuard guard(m_lock);
        if (!m_refused.insert(LowerAscii(entry.name.data(), entry.name.size())).second)
            return;
        path = m_filePath.empty() ? m_path : m_filePath;
    }
    std::fprintf(stderr,
                 "Archive \"%s\": member \"%s\" (claiming %" PRIu32 " bytes from %" PRIu32
                 " in the archive) is refused: %s\n",
                 path.c_str(), entry.name.c_str(), entry.size, entry.compressedSize, problem.c_str());
}

// Returns a member that is not open yet: the caller must call its Open before reading. Null means
// a null name, an archive that won't open or a name not in it.
IFile* ZZipArchive::OpenMember(const char* name)
{
    if (!name)
        return nullptr;
    ZCriticalSectionGuard guard(m_lock);
    if (!m_stream && Open() != 0)
        return nullptr;
    if (FindMember(name) < 0)
        return nullptr;
    // Always a new member file: two users asking for one member must not share an object
    // that either of them may delete.
    ZZipFile* member = new ZZipFile(name, this);
    // The list lets the archive's destructor find members still in use; a member deleted earlier
    // takes itself off it.
    m_members.push_back(member);
    return member;
}

void ZZipArchive::RemoveMember(ZZipFile* member)
{
    ZCriticalSectionGuard guard(m_lock);
    auto it = std::find(m_members.begin(), m_members.end(), member);
    if (it != m_members.end())
        m_members.erase(it);
}

// Unpacks a whole member into a buffer that must hold the entry's full size. The lock is held
// throughout because the data comes through the archive's own stream, whose position all callers
// share. The archive must be open already. On failure the buffer may be partly written.
int ZZipArchive::ReadMember(int index, void* buffer)
{
    ZCriticalSectionGuard guard(m_lock);
    if (index < 0 || index >= static_cast<int>(m_entries.size()) || !buffer || !m_stream)
        return 1;
    const SZipEntry entry = m_entries[index];
    uint64_t dataOffset = 0;
    const std::string problem = ReadLocalHeader(*this, entry, ClaimLimitFor(entry.name.c_str()), dataOffset);
    if (!problem.empty())
    {
        ReportRefused(entry, problem);
        return 1;
    }
    if (Seek(static_cast<int64_t>(dataOffset), SEEK_FROM_START) != 0)
        return 1;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (entry.method == 0)
    {
        if (Read(out, entry.size) != entry.size)
        {
            // A read given up as its thread stops says nothing of the member.
            if (!ZReadStop::Requested())
                ReportRefused(entry, "its data ends before the size it claims");
            return 1;
        }
        if (Crc(0, out, entry.size) != entry.crc)
        {
            ReportRefused(entry, "its bytes do not match its checksum");
            return 1;
        }
        return 0;
    }

    // The compressed data comes in steps of the member files' own input size: its length is
    // bounded by the archive, not by memory.
    std::vector<uint8_t> packed(std::min<size_t>(entry.compressedSize, ZZipFile::kInputSize));
    z_stream stream = {};
    // Negative window bits select raw deflate: zip members carry no zlib header or trailer, and
    // their checksum stands in the zip records instead.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return 1;
    stream.next_out = out;
    stream.avail_out = entry.size;
    uint32_t compressedLeft = entry.compressedSize;
    int result = Z_OK;
    while (result == Z_OK)
    {
        if (ZReadStop::Requested())
        {
            inflateEnd(&stream);
            return 1;
        }
        if (stream.avail_in == 0)
        {
            const size_t want = std::min<size_t>(compressedLeft, packed.size());
            // Leaving here keeps result at Z_OK, so ended is false below and the member is
            // refused.
            if (want > 0 && Read(packed.data(), want) != want)
                break;
            compressedLeft -= static_cast<uint32_t>(want);
            stream.next_in = packed.data();
            stream.avail_in = static_cast<uInt>(want);
        }
        // Z_FINISH goes in once all the input has been handed over. Data that still has no end
        // then gives Z_BUF_ERROR instead of Z_OK, which ends the loop.
        result = inflate(&stream, compressedLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
        // Z_BUF_ERROR: the output is full, or the input ran out, before the data's end.
    }
    const uint64_t produced = stream.total_out;
    const bool ended = result == Z_STREAM_END;
    inflateEnd(&stream);
    // Success needs the stream's end and the claimed size together. For a claim of 1000, ending at
    // 900 is short, and 1000 bytes out with no end in sight means the data is longer than claimed.
    const char* failure = nullptr;
    if (ended && produced == entry.size)
        failure = Crc(0, out, entry.size) == entry.crc ? nullptr : "its bytes do not match its checksum";
    else if (produced < entry.size)
        failure = result == Z_DATA_ERROR ? "its deflate data is damaged"
                                         : "its data ends before the size it claims";
    else
        failure = "its data does not end at the size it claims";
    if (!failure)
        return 0;
    ReportRefused(entry, failure);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// ZZipFile

ZZipFile::ZZipFile(const char* memberName, ZZipArchive* archive) : m_archive(archive)
{
    m_flags = FILE_READ;
    SetPath(memberName);
}

ZZipFile::~ZZipFile()
{
    Close();
    // m_archive is null when the archive's destructor deletes this member; its list has already
    // been emptied then.
    if (m_archive)
        m_archive->RemoveMember(this);
}

void ZZipFile::SetPath(const char* name)
{
    m_memberName = name ? name : "";
    // The full name joins both paths, as in "data.zip#a.png", so one string tells the archive and
    // the member.
    m_fullName =
        (m_archive ? std::string(m_archive->ZRefCountFile::GetPath()) : std::string()) + "#" + m_memberName;
}

// Returns the member to its unopened state from any stage of Open, which is why each resource is
// tested by itself. The name and the caller's claim limit stay.
void ZZipFile::Release()
{
    if (m_zstreamReady)
    {
        inflateEnd(&m_zstream);
        m_zstreamReady = false;
    }
    m_zstream = {};
    if (m_file)
    {
        m_file->Close();
        delete m_file;
        m_file = nullptr;
    }
    if (m_holdsArchive)
    {
        m_holdsArchive = false;
        if (m_archive)
            m_archive->Close();
    }
    delete[] m_input;
    m_input = nullptr;
    // Swapping with an empty vector frees the window's memory, which clear would keep.
    std::vector<uint8_t>().swap(m_output);
    m_entry = -1;
    m_position = 0;
    m_inflated = 0;
    m_windowStart = 0;
    m_compressedLeft = 0;
    m_streamEnded = false;
    m_broken = false;
    m_readMode = EReadMode::None;
    m_crc = 0;
    m_crcLength = 0;
    m_filePosition = 0;
}

int ZZipFile::Close()
{
    Release();
    return 0;
}

int ZZipFile::Open(const char* name)
{
    // Opening again starts over from the beginning.
    Release();
    SetPath(name);
    if (!m_archive || m_archive->Open() != 0)
        return 1;
    // From here on a failure has to go through Release, or the archive's reference would stay
    // counted.
    m_holdsArchive = true;
    // A handle of its own lets this member read without the archive's lock and without disturbing
    // other members' positions.
    m_file = new ZFile(m_archive->GetFilePath(), FILE_READ);
    int entry = m_file->Open() == 0 ? m_archive->FindMember(m_memberName.c_str()) : -1;
    if (entry < 0 || !m_archive->GetEntry(entry, m_info))
    {
        Release();
        return 1;
    }
    // A non-zero m_claimLimit replaces the limit that the extension would give.
    const uint64_t limit = m_claimLimit ? m_claimLimit : ZZipArchive::ClaimLimitFor(m_info.name.c_str());
    const std::string problem = m_archive->ReadLocalHeader(*m_file, m_info, limit, m_dataOffset);
    if (!problem.empty())
    {
        m_archive->ReportRefused(m_info, problem);
        Release();
        return 1;
    }
    m_input = new (std::nothrow) uint8_t[kInputSize];
    if (!m_input || m_file->Seek(static_cast<int64_t>(m_dataOffset), SEEK_FROM_START) != 0)
    {
        Release();
        return 1;
    }
    m_filePosition = m_dataOffset;
    m_compressedLeft = m_info.compressedSize;
    if (m_info.method == 8)
    {
        m_zstream = {};
        if (inflateInit2(&m_zstream, -MAX_WBITS) != Z_OK)
        {
            Release();
            return 1;
        }
        m_zstreamReady = true;
        FillInput();
    }
    // Set last, because Read, Seek and GetSize take m_entry >= 0 as the sign that the member is
    // open and fully prepared.
    m_entry = entry;
    return 0;
}

int64_t ZZipFile::GetSize()
{
    return m_entry >= 0 ? static_cast<int64_t>(m_info.size) : -1;
}

// Overwrites the input buffer, so it may be called only when zlib has used it up or was just
// reset. A short read lowers m_compressedLeft by what came, and the next call goes on from there.
// Zero means no more input or a failed read.
size_t ZZipFile::FillInput()
{
    size_t want = m_compressedLeft < kInputSize ? m_compressedLeft : kInputSize;
    size_t got = want ? m_file->Read(m_input, want) : 0;
    m_compressedLeft -= static_cast<uint32_t>(got);
    m_zstream.next_in = m_input;
    m_zstream.avail_in = static_cast<uInt>(got);
    return got;
}

// Inflates until total_out reaches target. The caller sets next_out and avail_out with room for
// that much. zlib may fill all that room and pass the target, so callers go by total_out
// afterwards.
bool ZZipFile::InflateTo(uint64_t target)
{
    if (target > m_info.size)
        target = m_info.size;
    while (m_zstream.total_out < target)
    {
        // Each turn inflates at most one input step: a thread asked to stop leaves between them.
        if (ZReadStop::Requested())
            return false;
        if (m_streamEnded)
            return false; // the data ended before the size it claims
        if (m_zstream.avail_in == 0 && m_compressedLeft > 0 && FillInput() == 0)
            return false;
        int result = inflate(&m_zstream, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END)
        {
            m_streamEnded = true;
            // The loop test decides: an end exactly on the target succeeds, an earlier one fails
            // on the next turn.
            continue;
        }
        // Z_BUF_ERROR here means no progress is possible: the compressed data ran out.
        if (result != Z_OK)
            return false;
    }
    return true;
}

// Called whenever output was produced: once the whole member is out, its CRC decides, and a
// deflated member's data must end with it.
bool ZZipFile::CheckComplete(uint64_t produced)
{
    if (produced < m_info.size)
        return true;
    // m_crc covers the bytes in order from the start, so it can be compared only now. A false
    // result makes the calling read return 0: the last piece of a bad member is not counted,
    // though earlier pieces have already gone out.
    if (m_crc != m_info.crc)
    {
        Fail("its bytes do not match its checksum");
        return false;
    }
    if (m_info.method == 8 && !StreamEndsHere())
    {
        if (!ZReadStop::Requested())
            Fail("its data does not end at the size it claims");
        return false;
    }
    return true;
}

bool ZZipFile::StreamEndsHere()
{
    // Inflating on into a scratch byte: the end of the data must come without another byte out.
    uint8_t scratch = 0;
    // The last byte can come out before zlib has read the code that ends the data, so
    // m_streamEnded may still be false for a good member.
    while (!m_streamEnded)
    {
        if (ZReadStop::Requested())
            return false;
        if (m_zstream.avail_in == 0 && m_compressedLeft > 0 && FillInput() == 0)
            return false;
        Bytef* const out = m_zstream.next_out;
        const uInt room = m_zstream.avail_out;
        m_zstream.next_out = &scratch;
        m_zstream.avail_out = 1;
        const int result = inflate(&m_zstream, Z_SYNC_FLUSH);
        const bool wrote = m_zstream.avail_out == 0;
        // The scratch byte is no part of the member. Taking it off keeps total_out equal to the
        // bytes really delivered.
        if (wrote)
            --m_zstream.total_out;
        m_zstream.next_out = out;
        m_zstream.avail_out = room;
        if (wrote)
            return false;
        if (result == Z_STREAM_END)
            m_streamEnded = true;
        else if (result != Z_OK)
            return false;
    }
    return true;
}

void ZZipFile::FailShort()
{
    // With the stream ended or no input left, the data was too short; if input remains, zlib could
    // not go on with it.
    const bool ranOut = m_streamEnded || (m_zstream.avail_in == 0 && m_compressedLeft == 0);
    Fail(ranOut ? "its data ends before the size it claims" : "its deflate data is damaged");
}

void ZZipFile::Fail(const char* problem)
{
    if (!m_broken && m_archive)
        m_archive->ReportRefused(m_info, problem);
    // Once set, Read returns 0 until the member is opened again, and later failures are not
    // reported.
    m_broken = true;
}

size_t ZZipFile::ReadStored(void* buffer, size_t count)
{
    // Seek keeps m_position between 0 and the size, so this cannot wrap. At position 90 of 100, a
    // request for 64 bytes is cut to 10.
    uint64_t left = m_info.size - static_cast<uint64_t>(m_position);
    size_t n = count < left ? count : static_cast<size_t>(left);
    if (n == 0)
        return 0;
    uint64_t where = m_dataOffset + static_cast<uint64_t>(m_position);
    // Reads that follow one another need no seek; only a Seek on the member makes the two
    // positions differ.
    if (m_filePosition != where)
    {
        if (m_file->Seek(static_cast<int64_t>(where), SEEK_FROM_START) != 0)
            return 0;
        m_filePosition = where;
    }
    size_t got = m_file->Read(buffer, n);
    m_filePosition += got;
    // The CRC follows the reads that continue the checked prefix; a member read to its end
    // in order is verified.
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    uint64_t start = static_cast<uint64_t>(m_position);
    if (start <= m_crcLength && start + got > m_crcLength)
    {
        // With 100 bytes checked, a read of 80 from position 60 ends at 140: skip is 40 and only
        // the 40 new bytes are added. A read starting beyond 100 leaves a gap and is not added.
        uint64_t skip = m_crcLength - start;
        m_crc = Crc(m_crc, bytes + skip, got - skip);
        m_crcLength = start + got;
        if (!CheckComplete(m_crcLength))
            return 0;
    }
    m_position += static_cast<int64_t>(got);
    return got;
}

size_t ZZipFile::ReadBuffered(void* buffer, size_t count)
{
    uint64_t left = m_info.size - static_cast<uint64_t>(m_position);
    size_t n = count < left ? count : static_cast<size_t>(left);
    if (n == 0)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n)
    {
        // What was read stands; the rest is left for a thread that goes on.
        if (ZReadStop::Requested())
            break;
        // Suppose the window holds bytes 1000 to 5000. Position 3000 is copied from window offset
        // 2000, position 6000 needs more inflating, and position 500 rewinds and inflates again
        // from the start.
        const uint64_t at = static_cast<uint64_t>(m_position) + done;
        if (at < m_windowStart && !Rewind())
            return 0;
        if (at < m_inflated)
        {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(n - done, m_inflated - at));
            std::memcpy(out + done, m_output.data() + (at - m_windowStart), take);
            done += take;
        }
        else if (!InflateMore(at + (n - done)))
        {
            if (ZReadStop::Requested())
                break;
            // A failure gives up the whole call: bytes copied in earlier turns are not counted and
            // m_position stays.
            return 0;
        }
    }
    m_position += static_cast<int64_t>(done);
    return done;
}

// Advances at most to the end of the window, so ReadBuffered calls it repeatedly. The window
// covers m_windowStart up to m_inflated, and new output is added only behind what it holds.
bool ZZipFile::InflateMore(uint64_t target)
{
    uint64_t held = m_inflated - m_windowStart;
    if (held == m_output.size())
    {
        // The window grows with what comes out, a step at a time, so a member whose data ends long
        // before its claim costs what it holds, not what it claims; past its bound it moves on,
        // keeping its later half for a reader that steps back a little.
        const uint64_t bound = std::min<uint64_t>(m_info.size, kWindowBytes);
        if (m_output.size() < bound)
        {
            try
            {
                m_output.resize(static_cast<size_t>(std::min<uint64_t>(
                    bound, std::max<uint64_t>(kOutputStep, uint64_t(m_output.size()) * 2))));
            }
            catch (const std::bad_alloc&)
            {
                Fail("there is no memory for it");
                return false;
            }
        }
        else
        {
            // A full 8-byte window over bytes 0 to 8 keeps 4: bytes 4 to 8 move to the front,
            // m_windowStart becomes 8 - 4 = 4, and the freed half takes new output.
            const size_t kept = m_output.size() / 2;
            std::memmove(m_output.data(), m_output.data() + (m_output.size() - kept), kept);
            m_windowStart = m_inflated - kept;
            held = kept;
        }
    }
    m_zstream.next_out = m_output.data() + held;
    m_zstream.avail_out = static_cast<uInt>(m_output.size() - held);
    // The target is cut to the window's end, since zlib without output room reports no progress,
    // which would pass for damaged data.
    const bool ok = InflateTo(std::min<uint64_t>(target, m_windowStart + m_output.size()));
    const uint64_t produced = m_zstream.total_out;
    // Counted before the result is judged, so that after a stop request the checksum and
    // m_inflated still match what zlib put out and a later read can go on.
    m_crc = Crc(m_crc, m_output.data() + held, produced - m_inflated);
    m_inflated = produced;
    if (!ok)
    {
        if (!ZReadStop::Requested())
            FailShort();
        return false;
    }
    return CheckComplete(m_inflated);
}

bool ZZipFile::Rewind()
{
    // Deflate data can only be entered at its start, so going back behind the window means
    // inflating everything again. inflateReset keeps the raw format and sets total_out to 0, in
    // step with the fields cleared below.
    if (inflateReset(&m_zstream) != Z_OK ||
        m_file->Seek(static_cast<int64_t>(m_dataOffset), SEEK_FROM_START) != 0)
    {
        Fail("it cannot be read again from its start");
        return false;
    }
    m_compressedLeft = m_info.compressedSize;
    m_streamEnded = false;
    m_windowStart = 0;
    m_inflated = 0;
    // The whole member passes through the checksum again, so it has to start from nothing.
    m_crc = 0;
    FillInput();
    return true;
}

// Inflates straight into the caller's buffer and keeps no window, so there is no way back to
// earlier bytes. The room given is exactly n, so total_out cannot pass the request.
size_t ZZipFile::ReadStreamed(void* buffer, size_t count)
{
    uint64_t before = m_zstream.total_out;
    uint64_t left = m_info.size - before;
    size_t n = count < left ? count : static_cast<size_t>(left);
    if (n == 0)
        return 0;
    m_zstream.next_out = static_cast<Bytef*>(buffer);
    m_zstream.avail_out = static_cast<uInt>(n);
    bool ok = InflateTo(before + n);
    uint64_t produced = m_zstream.total_out - before;
    m_crc = Crc(m_crc, static_cast<const uint8_t*>(buffer), produced);
    m_position = static_cast<int64_t>(m_zstream.total_out);
    if (!ok)
    {
        // Given up as its thread stops: what came out is the reader's, nothing is refused.
        if (ZReadStop::Requested())
            return static_cast<size_t>(produced);
        FailShort();
        return 0;
    }
    if (!CheckComplete(m_zstream.total_out))
        return 0;
    return static_cast<size_t>(produced);
}

size_t ZZipFile::Read(void* buffer, size_t count)
{
    if (m_entry < 0 || m_broken || !buffer || count == 0)
        return 0;
    if (m_info.method == 0)
        return ReadStored(buffer, count);
    // zlib counts output room in 32 bits. A larger request comes back short and the caller reads
    // on.
    if (count > 0x40000000)
        count = 0x40000000;
    // The first read fixes the mode until the member is opened again. Streamed reads keep no
    // window and buffered reads depend on one, so mixing them would lose bytes; a read in the
    // other mode returns 0.
    const EReadMode mode = (m_flags & FILE_STREAMED) ? EReadMode::Streamed : EReadMode::Buffered;
    if (m_readMode == EReadMode::None)
        m_readMode = mode;
    else if (m_readMode != mode)
        return 0;
    return mode == EReadMode::Streamed ? ReadStreamed(buffer, count) : ReadBuffered(buffer, count);
}

// Only moves m_position; the file and zlib follow at the next Read, so seeking back and forth
// between reads costs nothing. Streamed members refuse it.
int ZZipFile::Seek(int64_t offset, int origin)
{
    if (m_entry < 0 || (m_flags & FILE_STREAMED))
        return 1;
    int64_t target;
    switch (origin)
    {
    case SEEK_FROM_START:
        target = offset;
        break;
    case SEEK_FROM_CURRENT:
        target = m_position + offset;
        break;
    case SEEK_FROM_END:
        target = static_cast<int64_t>(m_info.size) + offset;
        break;
    default:
        return 1;
    }
    // The end itself is a valid place, where reads return 0. For a size of 100, -10 from the end
    // gives 90, while +1 gives 101 and is refused with the position unchanged.
    if (target < 0 || target > static_cast<int64_t>(m_info.size))
        return 1;
    m_position = target;
    return 0;
}
