#pragma once
// Property text files: the small files that hold settings, one per line ("game:system.cfg", the
// user's "main.cfg", each player's "profile.txt"). A file is read into an ordered list of entries,
// applied to the settings by name, and written back so that the user's own lines, comments and keys
// that no setting knows survive.
//
// Format: plain 8-bit text, lines end at LF (a CR before it is trimmed), the text ends at the first
// NUL byte. Each line is one entry of key, value and comment:
//     key = value # comment
//     # comment line (a '=' after the first '#' belongs to the comment)
//     key value      (no '=' and no '#': key and value split at the first blank)
// Blanks and tabs around every field are trimmed. Values are the settings' text forms ("C" numbers),
// so a value cannot hold '#', CR or LF. Main thread only.
//
// A checked file (a player's "profile.txt") opens with one more line, written by the game:
//     check <length> <crc32>
// the decimal length and the zlib crc32 (8 lowercase hex digits) of every byte after that line's
// LF. A file that opens with a check the rest fails (cut short, a byte altered, bytes added) is
// refused as a whole; one without the line, written before files carried it, is read as before and
// gets the line at its next save. Settings files a user edits by hand ("main.cfg") carry none.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ZNameId.h"

class IFile;
class ZProperty;

// One line of a property file.
struct SPropertyEntry
{
    std::string key;
    std::string value;
    std::string comment;

    bool operator==(const SPropertyEntry&) const = default;
};

// Splits one line (without its LF) into key, value and comment, all trimmed.
SPropertyEntry ParsePropertyLine(std::string_view line);
// The written form without the LF: key " = " value when there is a key, then " # " comment when
// there is a comment.
std::string FormatPropertyLine(const SPropertyEntry& entry);

class ZPropertyFile
{
public:
    ZPropertyFile();
    // Frees the entries; never saves.
    virtual ~ZPropertyFile();
    ZPropertyFile(const ZPropertyFile&) = delete;
    ZPropertyFile& operator=(const ZPropertyFile&) = delete;

    // Reads the file (the given path, else the stored one) into the text and the entries, and with
    // `apply` hands every keyed entry to the settings in file order. 0 on success; on failure the
    // entries and the loaded flag stay as they were.
    // A checked file whose check fails answers kFailedCheck, nothing of it taken.
    virtual int Load(const char* path = nullptr, bool apply = true);
    static constexpr int kFailedCheck = 2;
    // Settings files are a few kilobytes; Load refuses anything larger than this as not one.
    static constexpr int64_t kMaxFileSize = 16 * 1024 * 1024;
    // Each line is an entry of three texts, many times the bytes of a short line: a file of more
    // lines than any the game writes (a line a setting) is not read, like one too large.
    static constexpr size_t kMaxLines = 65536;
    // Writes the file back when NeedsSave says the settings differ from it; with `rebuild` the text
    // is rebuilt from the settings (RebuildFromRegistry), else the entries are written as they are.
    // The new text goes to a temporary file in the same folder that replaces the old file only when
    // every write and the close succeeded. 0 when saved or nothing needed saving; 1 on any failure,
    // and the old file is then unchanged. A file the last Load found but could not read is never
    // written over (1): the settings hold defaults, the file what the user chose.
    virtual int Save(const char* path = nullptr, bool rebuild = true);
    // Opens `file` with `mode` (FILE_READ or FILE_WRITE) on the given path, else the stored path,
    // resolved through the mount table (writable places only for writing). 0 when the file is open.
    virtual int Open(IFile* file, uint32_t mode, const char* path);

    // What was last written did not stay (a batch it was saved in failed): the next Save writes
    // again.
    void MarkUnsaved() { m_edited = true; }
    // Rebuilds the entries from the text.
    void Parse();
    // Gives every keyed entry to the property manager (current value only; listeners are told). A
    // switch whose value is neither "true" nor "false" takes its default, with a log line; the
    // command line still reads every word but "true" as false.
    void Apply();
    // True when saving would change what the file says: an entry changed by SetProfileName, a keyed
    // entry whose setting now holds
    // another value, or a saved setting of this file's group missing from the file that is not at
    // its default (or is always written).
    bool NeedsSave() const;
    // Rebuilds the text (and the entries) from the entries and the settings: known keys take their
    // setting's current text, other lines stay as they are, and saved settings of the group that
    // the file lacks are appended in name order when not at their default (or always written).
    void RebuildFromRegistry();
    // The first entry whose key equals `key` byte for byte, or null.
    SPropertyEntry* FindEntry(std::string_view key);
    const SPropertyEntry* FindEntry(std::string_view key) const;
    // Sets the value of "profile.name", appending that entry when there is none; the next Save
    // writes the change.
    void SetProfileName(const char* name);

    const std::string& GetText() const { return m_text; }
    // The owner says what the file holds (a fresh start once the old file was moved aside).
    void SetText(std::string text)
    {
        m_text = std::move(text);
        m_unread = false;
    }
    const std::string& GetPath() const { return m_path; }
    void SetPath(const char* path) { m_path = path ? path : ""; }
    const std::vector<SPropertyEntry>& GetEntries() const { return m_entries; }
    bool IsLoaded() const { return m_loaded; }
    uint32_t GetGroup() const { return m_group; }
    void SetGroup(uint32_t group) { m_group = group; }

    // The file carries the check line: Load verifies it, Save writes it.
    void SetChecked(bool checked) { m_checked = checked; }
    bool IsChecked() const { return m_checked; }

    // True when a value can be written and read back unchanged by this format.
    static bool IsStorableValue(std::string_view value);

    // `body` behind its check line, as a checked file is written.
    static std::string WithCheck(std::string_view body);
    enum class ECheck : uint8_t
    {
        Absent, // no check line: `body` is the whole text
        Passed, // `body` is the text after the line, which it matches
        Failed  // the line is there but broken, or the text after it does not match it
    };
    // Tells whether `data` opens with a check line and whether the rest passes it. The first line
    // counts as a check line when its key is "check", and so does a text that stops inside the
    // word "check " (a file cut within its first line).
    static ECheck SplitCheck(std::string_view data, std::string_view& body);

protected:
    // Opens `file` on the plain or mount name `name`; shared by the file kinds.
    static int OpenResolved(IFile* file, uint32_t mode, const char* name);
    // The plain or mount name Open uses for `path` (null: the stored path); "" when none.
    virtual std::string NameFor(const char* path) const;
    // The path on disk a save of `path` would write; "" when none.
    std::string PlaceForWriting(const char* path) const;
    // Whether something is at the place a save of `path` would write.
    bool ExistsForWriting(const char* path) const;
    // The text of the entries as they stand.
    std::string FormatEntries() const;

    std::string m_text;
    std::string m_path;
    // The file the entries were last read from, for messages about them.
    std::string m_source;
    std::vector<SPropertyEntry> m_entries;
    bool m_loaded = false;
    // An entry was changed here since the file was last read or written.
    bool m_edited = false;
    bool m_checked = false;
    // The last Load found the file but could not read it.
    bool m_unread = false;
    uint32_t m_group = ZNameId::kNone;
};

// The user's "main.cfg": with no path given it lives in the user-data folder, or at "home:main.cfg"
// when that folder cannot be had. The stored path is not used.
class ZConfigFile : public ZPropertyFile
{
public:
    // As ZPropertyFile::Load; a file that is there but cannot be read (larger than kMaxFileSize, no
    // plain file, not readable) is moved aside with its notice (kAsideKey), and the settings start
    // afresh and are saved. Answers the status of the read.
    int Load(const char* path = nullptr, bool apply = true) override;
    // As ZPropertyFile::Save. When the settings cannot be written (the unread file could not be
    // moved aside, the folder is read-only), the player is told once (kUnkeptKey).
    int Save(const char* path = nullptr, bool rebuild = true) override;
    // Tells the player again that the settings cannot be kept, when they cannot: the game's start
    // forgets what was reported before it, the start-up's read of this file among it.
    void TellIfUnkept() const;

    static constexpr const char* kAsideKey = "notice.aside.settings";
    static constexpr const char* kUnkeptKey = "notice.settings.unkept";

protected:
    std::string NameFor(const char* path) const override;

private:
    void TellUnkept(const std::string& place);

    // Where the settings could not be written; "" while they can.
    std::string m_unkeptPlace;
};
