#include "engine/resource/ZPropertyFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <zlib.h>

#include "engine/core/ZPropertyManager.h"
#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "engine/fs/ZStream.h"
#include "engine/fs/ZUserDataFolder.h"

namespace
{
bool IsTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(std::string_view text)
{
    size_t end = text.size();
    while (end > 0 && IsTrimmed(text[end - 1]))
        --end;
    size_t start = 0;
    while (start < end && IsTrimmed(text[start]))
        ++start;
    return std::string(text.substr(start, end - start));
}

// A test's switch lives for its run only: no configuration file sets or keeps it.
bool IsCommandLineOnly(const ZProperty& property)
{
    return (property.GetFlags() & ZProperty::kCommandLineOnly) != 0;
}

// The setting's current text when the file can hold it; false otherwise (the file then keeps what
// it had, rather than a value that would read back as something else).
bool StorableText(const ZProperty& property, std::string& text)
{
    if (IsCommandLineOnly(property))
        return false;
    text = property.ToText();
    return ZPropertyFile::IsStorableValue(text);
}

bool WrittenEvenAtDefault(const ZProperty& property)
{
    return (property.GetFlags() & ZProperty::kAlwaysWrite) != 0;
}

constexpr std::string_view kCheckWord = "check ";

uint32_t Crc32(std::string_view bytes)
{
    uLong sum = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GB a call; settings files are far smaller, but the loop costs nothing.
    while (!bytes.empty())
    {
        const size_t step = std::min(bytes.size(), size_t(1) << 30);
        sum = crc32(sum, reinterpret_cast<const Bytef*>(bytes.data()), uInt(step));
        bytes.remove_prefix(step);
    }
    return uint32_t(sum);
}

// Reads the decimal digits at the front of `text` (at least one, at most ten, no sign) into
// `value` and drops them.
bool TakeDecimal(std::string_view& text, uint64_t& value)
{
    size_t count = 0;
    value = 0;
    while (count < text.size() && count < 10 && text[count] >= '0' && text[count] <= '9')
        value = value * 10 + uint64_t(text[count++] - '0');
    text.remove_prefix(count);
    return count > 0 && (text.empty() || text[0] < '0' || text[0] > '9');
}

// Reads exactly eight lowercase hex digits, the form the game writes.
bool TakeHex8(std::string_view& text, uint32_t& value)
{
    if (text.size() < 8)
        return false;
    value = 0;
    for (size_t i = 0; i < 8; ++i)
    {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        value = (value << 4) | uint32_t(digit);
    }
    text.remove_prefix(8);
    return true;
}
} // namespace

SPropertyEntry ParsePropertyLine(std::string_view line)
{
    SPropertyEntry entry;
    const size_t hash = line.find('#');
    const size_t equals = line.find('=');
    if (hash != std::string_view::npos)
        entry.comment = Trim(line.substr(hash + 1));
    if (equals != std::string_view::npos)
    {
        if (hash == std::string_view::npos || equals < hash)
        {
            entry.key = Trim(line.substr(0, equals));
            const size_t valueEnd = hash == std::string_view::npos ? line.size() : hash;
            entry.value = Trim(line.substr(equals + 1, valueEnd - equals - 1));
        }
    }
    else if (hash == std::string_view::npos)
    {
        const std::string trimmed = Trim(line);
        const size_t blank = trimmed.find_first_of(" \t");
        if (blank == std::string::npos)
            entry.key = trimmed;
        else
        {
            entry.key = trimmed.substr(0, blank);
            entry.value = Trim(std::string_view(trimmed).substr(blank + 1));
        }
    }
    return entry;
}

std::string FormatPropertyLine(const SPropertyEntry& entry)
{
    std::string line;
    if (!entry.key.empty())
        line = entry.key + " = " + entry.value;
    if (!entry.comment.empty())
        line += " # " + entry.comment;
    return line;
}

bool ZPropertyFile::IsStorableValue(std::string_view value)
{
    return value.find_first_of("#\r\n") == std::string_view::npos &&
           value.find('\0') == std::string_view::npos;
}

std::string ZPropertyFile::WithCheck(std::string_view body)
{
    char line[48];
    std::snprintf(line, sizeof(line), "check %zu %08x\n", body.size(), unsigned(Crc32(body)));
    std::string text = line;
    text.append(body);
    return text;
}

ZPropertyFile::ECheck ZPropertyFile::SplitCheck(std::string_view data, std::string_view& body)
{
    body = data;
    const size_t lineEnd = data.find('\n');
    const std::string_view first = data.substr(0, lineEnd);
    if (data.size() < kCheckWord.size() && !data.empty() && kCheckWord.substr(0, data.size()) == data)
        return ECheck::Failed;
    if (ParsePropertyLine(first).key != "check")
        return ECheck::Absent;
    // Exactly the line the game writes: any other spelling of it is damage too.
    std::string_view rest = first;
    uint64_t length = 0;
    uint32_t sum = 0;
    if (lineEnd == std::string_view::npos || rest.substr(0, kCheckWord.size()) != kCheckWord)
        return ECheck::Failed;
    rest.remove_prefix(kCheckWord.size());
    if (!TakeDecimal(rest, length) || rest.empty() || rest[0] != ' ')
        return ECheck::Failed;
    rest.remove_prefix(1);
    if (!TakeHex8(rest, sum) || !rest.empty())
        return ECheck::Failed;
    const std::string_view after = data.substr(lineEnd + 1);
    if (after.size() != length || Crc32(after) != sum)
        return ECheck::Failed;
    body = after;
    return ECheck::Passed;
}

ZPropertyFile::ZPropertyFile() = default;

ZPropertyFile::~ZPropertyFile() = default;

int ZPropertyFile::Open(IFile* file, uint32_t mode, const char* path)
{
    if (!file)
        return 1;
    file->SetFlags(mode);
    if (file->IsOpen())
        return 0;
    const std::string name = NameFor(path);
    return OpenResolved(file, mode, name.empty() ? nullptr : name.c_str());
}

std::string ZPropertyFile::NameFor(const char* path) const
{
    return path ? std::string(path) : m_path;
}

int ZPropertyFile::OpenResolved(IFile* file, uint32_t mode, const char* name)
{
    if (!name || !*name)
        return 1;
    std::string resolved;
    const bool writing = (mode & FILE_WRITABLE_MASK) != 0;
    ResolveMountPath(ZFileSystem::GetCurrentMountTable(), resolved, name, writing);
    // A name whose alias no place serves names nothing on disk.
    if (resolved.empty() || HasMountAlias(resolved.c_str()))
        return 1;
    return file->Open(resolved.c_str()) == 0 ? 0 : 1;
}

int ZPropertyFile::Load(const char* path, bool apply)
{
    ZFile file;
    // Until it is read, a file that is there holds what the user chose and memory only defaults.
    m_unread = true;
    const int status = Open(&file, FILE_READ, path);
    if (status != 0)
    {
        m_unread = ExistsForWriting(path);
        return status;
    }
    const int64_t size = file.GetSize();
    if (size < 0 || size > kMaxFileSize)
        return 1;
    std::string text(size_t(size), '\0');
    if (size > 0 && file.ReadAll(text.data()) != 0)
        return 1;
    m_source = file.GetPath() ? file.GetPath() : "";
    file.Close();
    if (m_checked)
    {
        std::string_view body;
        const ECheck check = SplitCheck(text, body);
        if (check == ECheck::Failed)
            return kFailedCheck;
        if (check == ECheck::Passed)
            text.erase(0, text.size() - body.size());
    }
    text.resize(std::strlen(text.c_str()));
    const size_t lines =
        size_t(std::count(text.begin(), text.end(), '\n')) + (text.empty() || text.back() == '\n' ? 0 : 1);
    if (lines > kMaxLines)
    {
        std::fprintf(
            stderr,
            "Settings: \"%s\" holds %zu lines, more than the %zu a settings file may; it is not read\n",
            m_source.c_str(), lines, kMaxLines);
        return 1;
    }

    m_text = std::move(text);
    Parse();
    m_edited = false;
    m_unread = false;
    if (apply)
        Apply();
    m_loaded = true;
    return 0;
}

std::string ZPropertyFile::PlaceForWriting(const char* path) const
{
    // The same resolution as Open's for writing.
    const std::string name = NameFor(path);
    std::string resolved;
    if (name.empty())
        return std::string();
    ResolveMountPath(ZFileSystem::GetCurrentMountTable(), resolved, name.c_str(), true);
    return resolved.empty() || HasMountAlias(resolved.c_str()) ? std::string() : resolved;
}

bool ZPropertyFile::ExistsForWriting(const char* path) const
{
    const std::string resolved = PlaceForWriting(path);
    struct stat info;
    return !resolved.empty() && lstat(resolved.c_str(), &info) == 0;
}

void ZPropertyFile::Parse()
{
    m_entries.clear();
    std::string_view rest = m_text;
    while (!rest.empty())
    {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos)
        {
            m_entries.push_back(ParsePropertyLine(rest));
            break;
        }
        m_entries.push_back(ParsePropertyLine(rest.substr(0, end)));
        rest.remove_prefix(end + 1);
    }
}

void ZPropertyFile::Apply()
{
    ZPropertyManager* manager = ZPropertyManager::GetInstance();
    for (const SPropertyEntry& entry : m_entries)
    {
        if (entry.key.empty())
            continue;
        ZProperty* property = manager->Find(entry.key);
        if (property && IsCommandLineOnly(*property))
        {
            // Obeyed, a fixed clock step or seed left in the file would turn every later start
            // into a test run.
            std::fprintf(stderr, "%s: \"%s = %s\" is ignored; %s is given on the command line only\n",
                         m_source.empty() ? m_path.c_str() : m_source.c_str(), entry.key.c_str(),
                         entry.value.c_str(), entry.key.c_str());
            continue;
        }
        if (property && property->GetKind() == ZProperty::Kind::Bool && entry.value != "true" &&
            entry.value != "false")
        {
            // A switch read as off from a word such as "maybe" or "yes" would turn off what the
            // player meant to keep on: a word that is neither gives the setting its default.
            property->Reset(true);
            const std::string kept = property->ToText();
            std::fprintf(stderr, "%s: \"%s = %s\" is neither true nor false; %s takes its default, %s\n",
                         m_source.empty() ? m_path.c_str() : m_source.c_str(), entry.key.c_str(),
                         entry.value.c_str(), entry.key.c_str(), kept.c_str());
            continue;
        }
        if (property && !property->SetFromText(entry.value.c_str(), false, true))
        {
            // The setting keeps the value it had; whoever edited the file learns which line.
            const std::string kept = property->ToText();
            std::fprintf(stderr, "%s: \"%s = %s\" is not a valid value; keeping %s\n",
                         m_source.empty() ? m_path.c_str() : m_source.c_str(), entry.key.c_str(),
                         entry.value.c_str(), kept.c_str());
        }
    }
}

bool ZPropertyFile::NeedsSave() const
{
    if (m_edited)
        return true;
    const ZPropertyManager* manager = ZPropertyManager::GetInstance();
    std::string text;
    for (const SPropertyEntry& entry : m_entries)
    {
        if (entry.key.empty())
            continue;
        const ZProperty* property = manager->Find(entry.key);
        if (property && !property->EqualsText(entry.value.c_str()) && StorableText(*property, text))
            return true;
    }
    // A setting that the file already holds with its current value is no reason to write.
    for (const auto& [name, property] : manager->CollectGroup(m_group))
    {
        if (FindEntry(name))
            continue;
        if ((!property->IsDefault() || WrittenEvenAtDefault(*property)) && StorableText(*property, text))
            return true;
    }
    return false;
}

void ZPropertyFile::RebuildFromRegistry()
{
    const ZPropertyManager* manager = ZPropertyManager::GetInstance();
    ZPropertyManager::NameMap pending = manager->CollectGroup(m_group);
    // A test's switch found in the file goes: the file is not where it lives.
    std::erase_if(m_entries,
                  [manager](const SPropertyEntry& entry)
                  {
                      const ZProperty* property = entry.key.empty() ? nullptr : manager->Find(entry.key);
                      return property && IsCommandLineOnly(*property);
                  });
    std::string text;
    for (SPropertyEntry& entry : m_entries)
    {
        if (entry.key.empty())
            continue;
        const ZProperty* property = manager->Find(entry.key);
        if (!property)
            continue;
        const bool keepOwn = property->IsDefault() && property->EqualsText(entry.value.c_str()) &&
                             !WrittenEvenAtDefault(*property);
        if (!keepOwn && StorableText(*property, text))
            entry.value = text;
        pending.erase(entry.key);
    }
    // Appended as entries too, so that the list keeps matching the file it was written to.
    for (const auto& [name, property] : pending)
    {
        if (property->IsDefault() && !WrittenEvenAtDefault(*property))
            continue;
        if (StorableText(*property, text))
            m_entries.push_back(SPropertyEntry{name, text, std::string()});
    }
    m_text = FormatEntries();
}

std::string ZPropertyFile::FormatEntries() const
{
    std::string text;
    for (const SPropertyEntry& entry : m_entries)
    {
        text += FormatPropertyLine(entry);
        text += '\n';
    }
    return text;
}

int ZPropertyFile::Save(const char* path, bool rebuild)
{
    if (m_unread)
    {
        std::fprintf(stderr, "%s: it could not be read in this run; it is left as it is\n",
                     NameFor(path).c_str());
        return 1;
    }
    if (!NeedsSave())
        return 0;
    if (rebuild)
        RebuildFromRegistry();
    else
        m_text = FormatEntries();

    // Until the new text is safely in place, the entries no longer say what the file holds.
    m_edited = true;
    ZSafeFileStream file(nullptr);
    const int status = Open(&file, FILE_WRITE, path);
    if (status != 0)
        return status;
    if (file.Commit(m_checked ? WithCheck(m_text) : m_text) != ZSafeFileStream::ECommit::Done)
        return 1;
    m_edited = false;
    return 0;
}

SPropertyEntry* ZPropertyFile::FindEntry(std::string_view key)
{
    for (SPropertyEntry& entry : m_entries)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

const SPropertyEntry* ZPropertyFile::FindEntry(std::string_view key) const
{
    for (const SPropertyEntry& entry : m_entries)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

void ZPropertyFile::SetProfileName(const char* name)
{
    const std::string value = name ? name : "";
    if (SPropertyEntry* entry = FindEntry("profile.name"))
    {
        if (entry->value == value)
            return;
        entry->value = value;
    }
    else
        m_entries.push_back(SPropertyEntry{"profile.name", value, std::string()});
    m_edited = true;
}

std::string ZConfigFile::NameFor(const char* path) const
{
    if (path)
        return path;
    std::string name;
    if (GetUserDataFolder(name, nullptr, "main.cfg") != 0)
        name = "home:main.cfg";
    return name;
}

int ZConfigFile::Load(const char* path, bool apply)
{
    const int status = ZPropertyFile::Load(path, apply);
    if (status == 0 || !m_unread)
        return status;
    // A file the game cannot read would otherwise stand for good: no save may write over what the
    // player chose, so no choice made since would ever stick. Kept beside it, it makes room for
    // settings that start afresh and are saved.
    const std::string place = PlaceForWriting(path);
    const std::string aside = place.empty() ? std::string() : KeepFileAside(place, kAsideKey);
    if (aside.empty())
    {
        std::fprintf(stderr,
                     "Settings: \"%s\" cannot be read, nor moved aside; the settings start afresh "
                     "and cannot be kept\n",
                     place.empty() ? NameFor(path).c_str() : place.c_str());
        TellUnkept(place.empty() ? NameFor(path) : place);
        return status;
    }
    std::fprintf(stderr,
                 "Settings: \"%s\" cannot be read; it is kept as \"%s\" and the settings start afresh\n",
                 place.c_str(), aside.c_str());
    SetText(std::string());
    Parse();
    Save(path);
    return status;
}

int ZConfigFile::Save(const char* path, bool rebuild)
{
    const int status = ZPropertyFile::Save(path, rebuild);
    if (status != 0)
    {
        const std::string place = PlaceForWriting(path);
        TellUnkept(place.empty() ? NameFor(path) : place);
    }
    return status;
}

void ZConfigFile::TellUnkept(const std::string& place)
{
    if (m_unkeptPlace.empty())
        std::fprintf(stderr, "Settings: \"%s\" cannot be written; the settings last until the game ends\n",
                     place.c_str());
    m_unkeptPlace = place;
    TellIfUnkept();
}

void ZConfigFile::TellIfUnkept() const
{
    // The notices tell one file once a game, however often it is reported.
    if (!m_unkeptPlace.empty())
        ZFileNotices::FileSetAside(kUnkeptKey, m_unkeptPlace);
}
