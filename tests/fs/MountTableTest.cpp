/*
 * Checks how a name such as "game:system.cfg" becomes a real path, and which file is then opened
 * for it. The first tests drive ZMountTable alone, mostly through Resolved, while the fixture
 * tests build a scratch folder and a zip archive and open names through ZFileSystem. Both rest on
 * one rule: the places of an alias are tried in the order they were mounted, so the order of the
 * mount calls in a test decides its expected result. The last test changes environment variables
 * of the whole process and unsets them when it ends.
 */
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "engine/fs/ZZipArchive.h"
#include "fs/FsTestSupport.h"

namespace
{
// The text starts as "stale" so that a call which leaves the output unwritten fails the comparison
// instead of passing by luck. The number of places goes to `count` only when the caller gives a
// pointer.
std::string Resolved(const ZMountTable& table, const char* name, bool writableOnly = false, int index = 0,
                     int* count = nullptr)
{
    std::string out = "stale";
    int n = ResolveMountPath(&table, out, name, writableOnly, index);
    if (count)
        *count = n;
    return out;
}

// Failures come back as marker texts, so a comparison in a test shows which step went wrong. A
// null file is accepted and reported as not opened. The file is left open after a good read, and
// closing or deleting it stays with the caller.
std::string ReadAllOf(IFile* file)
{
    if (!file || file->Open() != 0)
        return "<not opened>";
    std::string data(static_cast<size_t>(file->GetSize()), '\0');
    if (file->ReadAll(data.data()) != 0)
        return "<read failed>";
    return data;
}
} // namespace

TEST(MountTable, CountsPlacesPerAlias)
{
    ZMountTable table;
    table.AddMount("Res", "one");
    table.AddMount("other", "x");
    table.AddMount("res", "two", "", false);
    // An ASSERT, because the lines below index the entries and must not run on a shorter list.
    ASSERT_EQ(table.GetEntries().size(), 3u);
    EXPECT_EQ(table.GetEntries()[0].name, "res") << "aliases are stored in lower case";
    // Each entry of an alias carries the total for that alias: both "res" entries say 2, though
    // "other" was mounted between them.
    EXPECT_EQ(table.GetEntries()[0].count, 2u);
    EXPECT_EQ(table.GetEntries()[2].count, 2u);
    EXPECT_EQ(table.GetEntries()[1].count, 1u);
    EXPECT_EQ(table.GetMountCount("res"), 2);
    EXPECT_EQ(table.GetMountCount("none"), 0);
}

TEST(MountTable, ResolvesNamesThroughNestedAliases)
{
    ZMountTable table;
    table.AddMount("home", "/opt/Game Root");
    table.AddMount("bin", "home:bin/");
    table.AddMount("media", "home:media");
    // Aliases may build on aliases: "shaders:Basic.VSH" goes through media and home to "/opt/Game
    // Root/media/shaders/basic.vsh".
    table.AddMount("shaders", "media:shaders");
    table.AddMount("game", "media:Quorvane");
    table.AddMount("resources", "", "game:Resources.brn", false);
    table.AddMount("resources", "game:");
    // Its target has two places, yet "localized" itself has one, so the count expected below is 1:
    // the count belongs to the alias asked for, not to those it passes through.
    table.AddMount("localized", "resources:localized/en");
    table.AddMount("flat", "");

    struct Case
    {
        const char* name;
        const char* expected;
        int count;
    };
    // An alias is matched in lower case only, so "HOME:x" stays whole although "home" is mounted.
    // An unknown alias in lower case still gets its remainder lowered: "nosuch:X" gives "nosuch:x"
    // with a count of 0.
    const Case cases[] = {
        // The part after the alias is lower-cased; the places keep their case.
        {"shaders:Basic.VSH", "/opt/Game Root/media/shaders/basic.vsh", 1},
        {"game:system.cfg", "/opt/Game Root/media/Quorvane/system.cfg", 1},
        {"bin:Tool", "/opt/Game Root/bin/tool", 1},
        {"home:/a//b\\C", "/opt/Game Root/a/b/c", 1},
        {"home:", "/opt/Game Root/", 1},
        {"flat:Just/A.txt", "just/a.txt", 1},
        // Archive places give "archive#member"; nested aliases take their first place.
        {"resources:MainMenu.xml", "/opt/Game Root/media/Quorvane/Resources.brn#mainmenu.xml", 2},
        {"localized:Strings.xml", "/opt/Game Root/media/Quorvane/Resources.brn#localized/en/strings.xml", 1},
        // Not aliases: left as they are.
        {"c:/Windows/x", "c:/Windows/x", 0},
        {"/tmp/A:b/File", "/tmp/A:b/File", 0},
        {"relative/Path.txt", "relative/Path.txt", 0},
        {"HOME:x", "HOME:x", 0},
        {"nosuch:X", "nosuch:x", 0},
        {"averyveryveryverylongaliasnamethatgoesbeyond:x", "averyveryveryverylongaliasnamethatgoesbeyond:x",
         0},
    };
    for (const Case& c : cases)
    {
        int count = -1;
        EXPECT_EQ(Resolved(table, c.name, false, 0, &count), c.expected) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
    }

    // The index picks one place in mount order: 0 is the archive, 1 the folder. The count stays 2
    // even for index 2, so a caller can learn from any call how many places there are to try.
    int count = -1;
    EXPECT_EQ(Resolved(table, "resources:a.xml", false, 1, &count), "/opt/Game Root/media/Quorvane/a.xml");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Resolved(table, "resources:a.xml", false, 2, &count), "resources:a.xml")
        << "an index beyond the places leaves the name";
    EXPECT_EQ(count, 2);
    // The index counts writable places only here, so index 0 already means the folder, the second
    // place mounted.
    EXPECT_EQ(Resolved(table, "resources:a.xml", true), "/opt/Game Root/media/Quorvane/a.xml")
        << "writing skips the archive";

    std::string raw;
    EXPECT_EQ(table.Resolve(raw, "home:Keep//Case"), 1);
    EXPECT_EQ(raw, "/opt/Game Root/Keep//Case") << "Resolve itself neither cleans nor lower-cases";
}

TEST(MountTable, SetMountRepointsLaterResolutions)
{
    ZMountTable table;
    table.AddMount("shaders", "/a");
    std::string before = Resolved(table, "shaders:x");
    // The alias is matched without regard to case and its entry is changed in place, hence still
    // one entry afterwards. An alias not yet known is added as a writable one, as "audio" shows
    // below.
    table.SetMount("Shaders", "/b");
    EXPECT_EQ(table.GetEntries().size(), 1u);
    EXPECT_EQ(before, "/a/x");
    EXPECT_EQ(Resolved(table, "shaders:x"), "/b/x");
    table.SetMount("audio", "/c");
    ASSERT_EQ(table.GetEntries().size(), 2u);
    EXPECT_TRUE(table.GetEntries()[1].writable);
    EXPECT_EQ(Resolved(table, "audio:y"), "/c/y");
}

// "aa" leads to "bb" and "bb" back to "aa", so no real path is ever reached and the name comes
// back unchanged. The count is still 1, the places of "aa", so a count above zero does not prove
// that a name was resolved.
TEST(MountTable, CyclesEndWithoutResolving)
{
    ZMountTable table;
    table.AddMount("aa", "bb:x");
    table.AddMount("bb", "aa:y");
    table.AddMount("self", "self:z");
    int count = -1;
    EXPECT_EQ(Resolved(table, "aa:file", false, 0, &count), "aa:file");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Resolved(table, "self:file"), "self:file");
}

TEST(MountTable, NormalizePathKeepsTheRoot)
{
    // Backslashes turn into slashes and a run of separators shrinks to one, while a leading and a
    // trailing separator survive: "\\a//b\\c/" becomes "/a/b/c/".
    const std::pair<const char*, const char*> cases[] = {
        {"\\\\a//b\\\\c/", "/a/b/c/"},
        {"rel//x", "rel/x"},
        {"", ""},
    };
    for (const auto& [in, expected] : cases)
    {
        std::string text = in;
        ZMountTable::NormalizePath(text);
        EXPECT_EQ(text, expected) << in;
    }
}

class FileSystemTest : public fstest::ScratchTest
{
protected:
    // Leaves "resources" unmounted, so that each test chooses whether the archive or the folder
    // comes first.
    void SetUp() override
    {
        fstest::ScratchTest::SetUp();
        // The folders and files below Root have lower-case names because the part of a name after
        // its alias is lower-cased; on a case-sensitive disk other spellings would not be found.
        ASSERT_TRUE(CreateDirectoryTree(Path("Root/media/quorvane").c_str()));
        m_table.AddMount("home", Path("Root").c_str());
        m_table.AddMount("media", "home:media");
        m_table.AddMount("game", "media:quorvane");
        // "both.xml" exists in the archive and in the folder with different text, so the bytes
        // read tell which place served it. The other two names exist in one place each.
        fstest::SBuiltZip zip =
            fstest::BuildZip({{"inarchive.xml", "from the archive", 8}, {"both.xml", "archive copy", 0}});
        fstest::WriteWholeFile(Path("Root/media/quorvane/resources.brn"), zip.bytes);
        fstest::WriteWholeFile(Path("Root/media/quorvane/both.xml"), "loose copy");
        fstest::WriteWholeFile(Path("Root/media/quorvane/loose.xml"), "loose only");
    }

    ZMountTable m_table;
};

TEST_F(FileSystemTest, ArchiveFirstThenFolder)
{
    // Holds only while no file system of an earlier test is still registered.
    EXPECT_EQ(ZFileSystem::GetInstance(), nullptr) << "a request never makes one";
    // Declared before the file pointers, so it is destroyed after them. Files they still own are
    // deleted first and leave its list, and are not deleted a second time.
    ZFileSystem fs(&m_table);
    EXPECT_EQ(ZFileSystem::GetInstance(), &fs);
    EXPECT_EQ(ZFileSystem::PeekInstance(), &fs);
    ZZipArchive archive("game:resources.brn");
    fs.MountResourceArchive(&archive);
    // Mounted after the archive, which makes the folder the second place of "resources".
    m_table.AddMount("resources", "game:");
    EXPECT_EQ(fs.FindArchive("game:resources.brn"), &archive);

    std::unique_ptr<IFile> member(fs.Open("resources:InArchive.xml", FILE_READ));
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(ReadAllOf(member.get()), "from the archive");
    member->Close();
    std::unique_ptr<IFile> both(fs.Open("resources:both.xml", FILE_READ));
    EXPECT_EQ(ReadAllOf(both.get()), "archive copy") << "the archive is the first place";
    both->Close();
    std::unique_ptr<IFile> loose(fs.Open("resources:loose.xml", FILE_READ));
    EXPECT_EQ(ReadAllOf(loose.get()), "loose only")
        << "a member missing from the archive falls to the folder";

    std::unique_ptr<IFile> written(fs.Open("resources:both.xml", FILE_UPDATE));
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(std::string(written->GetPath()), Path("Root/media/quorvane/both.xml"))
        << "writing skips the archive";
    // The two are `loose`, still held, and `written`; `member` and `both` came from the archive.
    EXPECT_EQ(fs.GetOpenFileCount(), 2u) << "plain files are tracked, members are not";
    written.reset();
    EXPECT_EQ(fs.GetOpenFileCount(), 1u) << "deleting a file takes it out of the list";

    // A known alias yields a file object even when no place has the file, and the failure shows
    // only when it is opened. An unknown alias, or a plain missing path, gives null at once when
    // reading, so callers have to check both.
    std::unique_ptr<IFile> nowhere(fs.Open("resources:missing.xml", FILE_READ));
    ASSERT_NE(nowhere, nullptr) << "the last place is handed out";
    EXPECT_EQ(nowhere->Open(), 1);
    EXPECT_EQ(fs.Open("unknown:x.xml", FILE_READ), nullptr);
    EXPECT_EQ(fs.Open(Path("missing.txt").c_str(), FILE_READ), nullptr);
    EXPECT_EQ(fs.Open("", FILE_READ), nullptr);

    // Files the caller forgets are deleted with the file system (LeakSanitizer watches).
    fs.Open(Path("Root/media/quorvane/loose.xml").c_str(), FILE_READ)->Open();
    // Gives up ownership without deleting, which leaves this file to the file system's destructor
    // like the one opened above.
    loose.release();
}

TEST_F(FileSystemTest, FolderFirstAndAnUnreadableArchive)
{
    ZFileSystem fs(&m_table);
    // The reverse of the test above: with the folder mounted first, "both.xml" is the loose copy,
    // and the archive serves only what the folder lacks.
    m_table.AddMount("resources", "game:");
    ZZipArchive archive("game:resources.brn");
    fs.MountResourceArchive(&archive);
    std::unique_ptr<IFile> both(fs.Open("resources:both.xml", FILE_READ));
    EXPECT_EQ(ReadAllOf(both.get()), "loose copy");
    std::unique_ptr<IFile> member(fs.Open("resources:inarchive.xml", FILE_READ));
    EXPECT_EQ(ReadAllOf(member.get()), "from the archive");
    member->Close();

    // An archive place that cannot be opened passes the request to the next place.
    ZMountTable table;
    table.AddMount("home", Path("Root").c_str());
    table.AddMount("data", "", "home:broken.brn", false);
    table.AddMount("data", "home:media/quorvane");
    fstest::WriteWholeFile(Path("Root/broken.brn"), "not a zip");
    ZFileSystem second(&table);
    ZZipArchive broken("home:broken.brn");
    // The place was mounted by hand above, so the archive is only registered, under the same name
    // that the place uses.
    second.AddArchive(&broken);
    std::unique_ptr<IFile> fallback(second.Open("data:loose.xml", FILE_READ));
    EXPECT_EQ(ReadAllOf(fallback.get()), "loose only");
}

TEST_F(FileSystemTest, PlainNamesAndWriting)
{
    ZFileSystem fs(&m_table);
    // The file is created as "new.txt", since the lower-casing applies to writing too.
    std::unique_ptr<IFile> created(fs.Open("game:New.txt", FILE_WRITE));
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(created->Open(), 0);
    EXPECT_TRUE(created->Write("x", 1));
    created->Close();
    EXPECT_TRUE(FileExists(Path("Root/media/quorvane/new.txt").c_str()));
    std::unique_ptr<IFile> plain(fs.Open(Path("Root/media/quorvane/new.txt").c_str(), FILE_READ));
    EXPECT_EQ(ReadAllOf(plain.get()), "x");
    std::unique_ptr<IFile> toCreate(fs.Open(Path("other.txt").c_str(), FILE_WRITE));
    EXPECT_NE(toCreate, nullptr) << "a plain name for writing need not exist";
}

// A whole file is read in one piece; a missing, empty or too large one is refused and leaves
// what the caller held.
TEST_F(FileSystemTest, ReadWholeFileTakesAllOrNothing)
{
    ZFileSystem fs(&m_table);
    fstest::WriteWholeFile(Path("Root/media/quorvane/empty.xml"), "");
    struct SCase
    {
        const char* name;
        int64_t maxBytes;
        int result;
        const char* text;
    };
    // The limit is inclusive: "loose only" is 10 bytes, so a limit of 10 reads it and 9 refuses it
    // with 1.
    const SCase cases[] = {
        {"game:loose.xml", 100, 0, "loose only"}, {"game:loose.xml", 10, 0, "loose only"},
        {"game:loose.xml", 9, 1, "kept"},         {"game:empty.xml", 100, 1, "kept"},
        {"game:missing.xml", 100, 1, "kept"},
    };
    for (const SCase& c : cases)
    {
        // Text already in place shows that a refused read leaves the caller's string alone.
        std::string text = "kept";
        EXPECT_EQ(fs.ReadWholeFile(c.name, c.maxBytes, text), c.result) << c.name << " " << c.maxBytes;
        EXPECT_EQ(text, c.text) << c.name << " " << c.maxBytes;
    }
    EXPECT_EQ(fs.GetOpenFileCount(), 0u) << "every file it opened is closed";
}

TEST(FileSystemDefaults, HomeComesFromTheEnvironmentFirst)
{
    struct Case
    {
        const char* root;
        const char* home;
        const char* bin;
        const char* expectedHome;
        const char* expectedBin;
    };
    // In the first row engineroot wins over enginehome, and enginebin is used as given. In the
    // last row nothing is set, so home is the folder passed to MountDefaults and bin is "bin"
    // below it.
    const Case cases[] = {
        {"/r", "/h", "/b", "/r/x", "/b/x"},
        {"", "/h", nullptr, "/h/x", "/h/bin/x"},
        {nullptr, nullptr, nullptr, "./x", "./bin/x"},
    };
    for (const Case& c : cases)
    {
        // A null value unsets the variable, because one left from the row before would otherwise
        // decide this row.
        auto set = [](const char* name, const char* value)
        {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        };
        set("engineroot", c.root);
        set("enginehome", c.home);
        set("enginebin", c.bin);
        ZMountTable table;
        ZFileSystem fs(&table);
        // The variables must be set before this call for the row's values to reach the mounts.
        fs.MountDefaults("./");
        EXPECT_EQ(Resolved(table, "home:X"), c.expectedHome);
        EXPECT_EQ(Resolved(table, "bin:x"), c.expectedBin);
        // Drops the final "x" of the expected path to get the home folder: "/r/x" becomes "/r/",
        // and the shader is expected at "/r/media/shaders/a.gls".
        EXPECT_EQ(Resolved(table, "shaders:a.gls"),
                  std::string(c.expectedHome).substr(0, std::string(c.expectedHome).size() - 1) +
                      "media/shaders/a.gls");
    }
    // Later tests in this process would otherwise inherit the values.
    unsetenv("engineroot");
    unsetenv("enginehome");
    unsetenv("enginebin");
}
