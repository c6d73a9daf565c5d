/*
 * Keeps a ranked score list in memory and moves it to and from a small checksummed file. Both
 * constructors end in Load, which reads the file whole, lets Parse judge it, sets aside a file
 * that was not taken whole, and falls back to the built-in scores when no entry came of it. Insert
 * keeps the list sorted from the highest score down, which its own test for a full table relies
 * on. Save writes the list back, unless m_taken says that Load left an unread file in place.
 */
#include "engine/resource/ZHighscoreTable.h"

#include <algorithm>
#include <cstdio>
#include <zlib.h>

#include "engine/fs/ZFile.h"
#include "engine/fs/ZStream.h"
#include "engine/fs/ZUserDataFolder.h"

namespace
{
struct SDefaultScore
{
    const char* name;
    int32_t score;
};

// The scores a first run shows, best first.
constexpr SDefaultScore kDefaultScores[] = {
    {"Marisol", 2700000}, {"Tobin", 1810000}, {"Wrenna", 1786000}, {"Caspian", 1332000}, {"Ilse", 1310000},
    {"Dario", 1290000},   {"Nerys", 1244000}, {"Oswin", 1227000},  {"Perla", 605000},    {"Anselm", 573000},
    {"Liesel", 503000},   {"Halden", 489000}, {"Coral", 352000},
};

// The check before the table: the mark, then the length and crc32 of the bytes after it. A file
// written before files carried it starts with its count (at most 1,000), which never reads as the
// mark.
constexpr std::string_view kCheckMark = "QVHS";
// Four bytes of mark, four of length and four of crc32.
constexpr size_t kCheckSize = 12;

// A whole file of the largest table allowed is about half a megabyte.
constexpr int64_t kMaxFileSize =
    int64_t(kCheckSize) + 4 + int64_t(ZHighscoreTable::kMaxEntries) * (13 + 2 * 256);

uint32_t Crc32(std::string_view bytes)
{
    // The table is far below zlib's 4 GB a call.
    return uint32_t(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// Lowest byte first whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((value >> (8 * i)) & 0xff));
}

// A cursor over bytes it does not own. A read either takes all it asks for or returns false with
// the position unmoved.
class Reader
{
public:
    explicit Reader(std::string_view data) : m_data(data) {}
    bool U32(uint32_t& value)
    {
        if (m_data.size() - m_position < 4)
            return false;
        value = 0;
        // The cast to uint8_t comes first because char may be signed: a byte of 0x80 or more would
        // otherwise smear its sign over the higher bits.
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(uint8_t(m_data[m_position + size_t(i)])) << (8 * i);
        m_position += 4;
        return true;
    }
    bool U8(uint8_t& value)
    {
        if (m_position >= m_data.size())
            return false;
        value = uint8_t(m_data[m_position++]);
        return true;
    }
    bool Bytes(size_t count, std::string& out)
    {
        // Compares with what is left instead of adding count to the position, so a huge count
        // cannot wrap round. The position never passes the size, so the subtraction cannot either.
        if (m_data.size() - m_position < count)
            return false;
        out.assign(m_data.substr(m_position, count));
        m_position += count;
        return true;
    }
    size_t Remaining() const { return m_data.size() - m_position; }

private:
    std::string_view m_data;
    size_t m_position = 0;
};

// Null gives an empty string. The limit counts bytes, and Parse refuses anything longer.
std::string Cut(const char* text)
{
    std::string out = text ? text : "";
    if (out.size() > ZHighscoreTable::kMaxTextLength)
        out.resize(ZHighscoreTable::kMaxTextLength);
    return out;
}
} // namespace

ZHighscoreTable::ZHighscoreTable()
{
    GetUserDataFolder(m_path, nullptr, "highscores.dat");
    m_entries.reserve(size_t(kDefaultPlaces));
    Load();
}

ZHighscoreTable::ZHighscoreTable(const char* path) : m_path(path ? path : "")
{
    m_entries.reserve(size_t(kDefaultPlaces));
    Load();
}

ZHighscoreTable::~ZHighscoreTable() = default;

std::string ZHighscoreTable::Serialize(const std::vector<SHighscoreEntry>& entries)
{
    // Holds the place of the check, which can be worked out only once the table behind it is
    // complete.
    std::string out(kCheckSize, '\0');
    PutU32(out, uint32_t(entries.size()));
    for (const SHighscoreEntry& entry : entries)
    {
        PutU32(out, uint32_t(entry.name.size()));
        out += entry.name;
        // The sign survives as bits: -1 is stored as 0xffffffff, and Parse casts it back.
        PutU32(out, uint32_t(entry.score));
        out.push_back(char(entry.isNew));
        PutU32(out, uint32_t(entry.text.size()));
        out += entry.text;
    }
    const std::string_view table = std::string_view(out).substr(kCheckSize);
    std::string check(kCheckMark);
    PutU32(check, uint32_t(table.size()));
    PutU32(check, Crc32(table));
    // Replaces 12 bytes with 12, so the table does not move. One entry named "Ilse" without text
    // makes a table of 4 + 4 + 4 + 4 + 1 + 4 = 21 bytes and a file of 33.
    out.replace(0, kCheckSize, check);
    return out;
}

ZHighscoreTable::LoadResult ZHighscoreTable::Parse(std::string_view data,
                                                   std::vector<SHighscoreEntry>& entries, int32_t& places)
{
    if (data.substr(0, kCheckMark.size()) == kCheckMark)
    {
        Reader check(data.substr(kCheckMark.size()));
        uint32_t length = 0;
        uint32_t sum = 0;
        if (!check.U32(length) || !check.U32(sum))
            return LoadResult::Altered;
        data.remove_prefix(kCheckSize);
        // Runs before any entry is read, so a marked file that lost its tail comes back as
        // Altered, not Truncated.
        if (data.size() != length || Crc32(data) != sum)
            return LoadResult::Altered;
    }
    Reader reader(data);
    uint32_t count = 0;
    // The count is bounded before reserve uses it, so a wild value cannot ask for a vast block of
    // memory.
    if (!reader.U32(count) || count == 0 || count > kMaxEntries)
        return LoadResult::Damaged;
    // Filled apart from the caller's list, so entries and places stay untouched when the result is
    // Damaged or Altered.
    std::vector<SHighscoreEntry> read;
    read.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        SHighscoreEntry entry;
        uint32_t length = 0;
        uint32_t score = 0;
        // A length beyond the limit is damage whether or not the bytes are there; a length that
        // runs past the end is a file cut short.
        if (!reader.U32(length))
            break;
        if (length > kMaxTextLength)
            return LoadResult::Damaged;
        // The calls follow the file's field order and stop at the first that fails; the half-read
        // entry is then dropped. Here length changes from the name's to the text's.
        if (!reader.Bytes(length, entry.name) || !reader.U32(score) || !reader.U8(entry.isNew) ||
            !reader.U32(length))
            break;
        if (length > kMaxTextLength)
            return LoadResult::Damaged;
        if (!reader.Bytes(length, entry.text))
            break;
        entry.score = int32_t(score);
        read.push_back(std::move(entry));
    }
    if (read.empty())
        return LoadResult::Damaged;
    // With a count of 10 and the fourth entry cut off, three entries are kept, places becomes 10
    // and the result is Truncated.
    const bool whole = read.size() == count;
    entries = std::move(read);
    places = int32_t(count);
    return whole ? LoadResult::Loaded : LoadResult::Truncated;
}

void ZHighscoreTable::Load()
{
    m_loadResult = LoadResult::Missing;
    // Stays true when there is no file, so that Save may create the first one.
    m_taken = true;
    if (!m_path.empty() && FileExists(m_path.c_str()))
    {
        // Assumed until Parse says otherwise: a failed open, a size out of range and a short read
        // all end as Damaged without branches of their own.
        m_loadResult = LoadResult::Damaged;
        ZFile file(m_path, FILE_READ);
        if (file.Open() == 0)
        {
            const int64_t size = file.GetSize();
            // Checked before the buffer is allocated. The limit is 12 + 4 + 1000 * (13 + 512) =
            // 525,016 bytes, where 13 is an entry's two lengths, score and flag.
            if (size >= 0 && size <= kMaxFileSize)
            {
                std::string data(size_t(size), '\0');
                if (file.Read(data.data(), data.size()) == data.size())
                    m_loadResult = Parse(data, m_entries, m_places);
            }
            file.Close();
        }
        if (m_loadResult != LoadResult::Loaded)
        {
            // The next save would replace the file: what it held stays beside it for the player.
            const bool partial = m_loadResult == LoadResult::Truncated;
            const std::string aside = KeepFileAside(m_path, partial ? "notice.aside.highscores.partial"
                                                                    : "notice.aside.highscores");
            // An empty name means the file is still in its place, and Save then refuses to write
            // over it.
            m_taken = !aside.empty();
            if (!partial)
                std::fprintf(stderr,
                             "High scores: \"%s\" is %s; the default table is used (kept as \"%s\")\n",
                             m_path.c_str(),
                             m_loadResult == LoadResult::Altered ? "cut short or altered (it fails its check)"
                                                                 : "damaged",
                             aside.c_str());
            else
                std::fprintf(stderr,
                             "High scores: \"%s\" ends early; %zu entries were kept (the file as \"%s\")\n",
                             m_path.c_str(), m_entries.size(), aside.c_str());
        }
    }
    // Reached for a missing, damaged or altered file; a truncated one brought at least one entry.
    if (m_entries.empty())
    {
        m_places = kDefaultPlaces;
        InsertDefaults();
    }
}

void ZHighscoreTable::Reload()
{
    // The number of places is the screen's, set through Resize: the file does not change it.
    const int32_t places = m_places;
    // Parse leaves the list alone on failure and Load adds defaults only to an empty one, so
    // without this the unsaved entries would outlive a failed read.
    m_entries.clear();
    Load();
    m_places = places;
}

void ZHighscoreTable::InsertDefaults()
{
    // With the default 10 places, the first ten of the thirteen scores go in, down to 573000.
    const size_t count = std::min(size_t(m_places), std::size(kDefaultScores));
    for (size_t i = 0; i < count; ++i)
        Insert(kDefaultScores[i].name, kDefaultScores[i].score, nullptr);
}

void ZHighscoreTable::Sort()
{
    // Stable, so a newly appended entry ranks below older ones with the same score.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const SHighscoreEntry& a, const SHighscoreEntry& b) { return a.score > b.score; });
}

bool ZHighscoreTable::Insert(const char* name, int32_t score, const char* text)
{
    // A full table takes only a score above its last place: with the defaults, 573000 is refused
    // and 573001 enters. The index is valid because Parse and Resize keep m_places at 1 or more.
    if (int32_t(m_entries.size()) >= m_places && score <= m_entries[size_t(m_places - 1)].score)
        return false;
    const std::string entryName = Cut(name);
    if (!m_allowDuplicates)
    {
        for (SHighscoreEntry& entry : m_entries)
        {
            // Compared after the cut, as stored names are, so names that differ only past byte 256
            // count as the same.
            if (entry.name != entryName)
                continue;
            if (score <= entry.score)
                return false;
            entry.score = score;
            entry.isNew = 1;
            entry.text = Cut(text);
            Sort();
            return true;
        }
    }
    m_entries.push_back(SHighscoreEntry{entryName, score, Cut(text), 1});
    Sort();
    // Runs after the sort, so the lowest scores fall off. It also drops what an earlier Resize to
    // fewer places left over.
    if (int32_t(m_entries.size()) > m_places)
        m_entries.resize(size_t(m_places));
    return true;
}

int ZHighscoreTable::Save()
{
    if (m_entries.empty())
        return 0;
    if (m_path.empty())
        return 1;
    if (!m_taken)
    {
        std::fprintf(stderr, "High scores: \"%s\" could not be read in this run; it is left as it is\n",
                     m_path.c_str());
        // A save batch under way must fail too, or the other files would be written without the
        // scores.
        if (ZSaveBatch* batch = ZSaveBatch::GetOpen())
            batch->NoteFailure(m_path);
        return 1;
    }
    return WriteFileAtomic(m_path.c_str(), Serialize(m_entries));
}

void ZHighscoreTable::Resize(int32_t places)
{
    if (places < 1)
        return;
    // Capped so that the table Insert builds stays within the count Parse accepts.
    m_places = std::min(places, int32_t(kMaxEntries));
    m_entries.reserve(size_t(m_places));
}
