// Property text files: the line format, loading and applying, writing back only what differs, and
// a save that fails, or finds a file it could not read, without touching the old file.
#include "engine/resource/ZPropertyFile.h"

#include <gtest/gtest.h>

#include "support/TestFiles.h"

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

#include "engine/core/ZPropertyManager.h"
#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "tests/support/TestFiles.h"

namespace
{
// The settings of these tests live in a group of their own, so the engine's settings never show up
// in the files written here.
const uint32_t kGroup = ZNameId("cfgtest").Value();

ZPropertyInt s_width("cfgtest.width", "", "", ZProperty::kSaved, kGroup, 800, 4000, 640);
ZPropertyFloat s_volume("cfgtest.volume", "", "", ZProperty::kSaved, kGroup, 0.5f, 1.0f, 0.0f);
ZPropertyText s_name("cfgtest.name", "", "", ZProperty::kSaved, kGroup, std::string("nemo"));
ZPropertyBool s_flag("cfgtest.flag", "", "", ZProperty::kSaved, kGroup, false);
ZPropertyBool s_always("cfgtest.always", "", "", ZProperty::kSaved | ZProperty::kAlwaysWrite, kGroup, false);
ZPropertyInt s_unsaved("cfgtest.unsaved", "", "", 0, kGroup, 1, 100, 0);
// A switch that is on unless the player turns it off, as the game's background is.
ZPropertyBool s_background("cfgtest.background", "", "", 0, kGroup, true);

class PropertyFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.empty());
        for (ZProperty* p : std::initializer_list<ZProperty*>{&s_width, &s_volume, &s_name, &s_flag,
                                                              &s_always, &s_unsaved, &s_background})
            p->Reset(false);
    }
    void TearDown() override
    {
        for (ZProperty* p : std::initializer_list<ZProperty*>{&s_width, &s_volume, &s_name, &s_flag,
                                                              &s_always, &s_unsaved, &s_background})
            p->Reset(false);
    }
    std::string Path(const char* name) const { return m_dir + "/" + name; }

    qvtest::TempDir m_temp{"qv_cfgtest"};
    std::string m_dir = m_temp.Path();
};

struct LineCase
{
    const char* line;
    SPropertyEntry entry;
    const char* written;
};

TEST(PropertyLine, ParseAndFormat)
{
    const LineCase cases[] = {
        {"render.width=1024", {"render.width", "1024", ""}, "render.width = 1024"},
        {"  # note = x", {"", "", "note = x"}, " # note = x"},
        {"language de", {"language", "de", ""}, "language = de"},
        {"engine.name = big # fish", {"engine.name", "big", "fish"}, "engine.name = big # fish"},
        {"\tkey\t=\tv w\t\r", {"key", "v w", ""}, "key = v w"},
        {"a.b = #", {"a.b", "", ""}, "a.b = "},
        {"a # b = c", {"", "", "b = c"}, " # b = c"},
        {"x = 1 # one # two", {"x", "1", "one # two"}, "x = 1 # one # two"},
        {"=orphan", {"", "orphan", ""}, ""},
        {"solo", {"solo", "", ""}, "solo = "},
        {"", {"", "", ""}, ""},
        {" \t \r", {"", "", ""}, ""},
    };
    for (const LineCase& c : cases)
    {
        SCOPED_TRACE(c.line);
        const SPropertyEntry entry = ParsePropertyLine(c.line);
        EXPECT_EQ(entry.key, c.entry.key);
        EXPECT_EQ(entry.value, c.entry.value);
        EXPECT_EQ(entry.comment, c.entry.comment);
        EXPECT_EQ(FormatPropertyLine(entry), c.written);
    }
}

TEST_F(PropertyFileTest, LoadAppliesKnownKeysInFileOrderAndKeepsEveryLine)
{
    ZPropertyFile file;
    file.SetGroup(kGroup);
    ASSERT_EQ(file.Load((std::string(QV_FIXTURES) + "/config/mixed.cfg").c_str(), true), 0);
    EXPECT_TRUE(file.IsLoaded());

    // CR LF reads like LF; the later of two lines wins; "key value" without '=' counts.
    EXPECT_EQ(s_width.GetValue(), 1280);
    EXPECT_EQ(s_name.GetValue(), "fish and chips");
    EXPECT_EQ(s_volume.GetValue(), 0.25f);
    EXPECT_TRUE(s_flag.GetValue()) << "a last line without LF counts";

    const std::vector<SPropertyEntry> expected = {
        {"", "", "Shipped defaults"},
        {"cfgtest.width", "1024", ""},
        {"", "", "note = x"},
        {"cfgtest.name", "fish and chips", ""},
        {"cfgtest.volume", "0.25", "quiet"},
        {"unknown.key", "kept", "for another build"},
        {"", "", ""},
        {"this", "line means nothing", ""},
        {"", "orphan value", ""},
        {"cfgtest.width", "1280", ""},
        {"cfgtest.flag", "true", ""},
    };
    EXPECT_EQ(file.GetEntries(), expected);
    ASSERT_NE(file.FindEntry("cfgtest.width"), nullptr);
    EXPECT_EQ(file.FindEntry("cfgtest.width")->value, "1024") << "the first entry of a key";
    EXPECT_EQ(file.FindEntry("CFGTEST.WIDTH"), nullptr);
}

TEST_F(PropertyFileTest, LoadStopsAtNulAndAMissingFileChangesNothing)
{
    qvtest::WriteWholeFile(Path("nul.cfg"),
                           std::string("cfgtest.width = 1024\n\0cfgtest.width = 2000\n", 44));
    ZPropertyFile file;
    ASSERT_EQ(file.Load(Path("nul.cfg").c_str(), true), 0);
    EXPECT_EQ(s_width.GetValue(), 1024);
    EXPECT_EQ(file.GetEntries().size(), 1u) << "nothing follows a final LF";

    s_width.Reset(false);
    EXPECT_NE(file.Load(Path("missing.cfg").c_str(), true), 0);
    EXPECT_EQ(file.GetEntries().size(), 1u);
    EXPECT_TRUE(file.IsLoaded());
    EXPECT_EQ(s_width.GetValue(), 800);

    ZPropertyFile noPath;
    EXPECT_NE(noPath.Load(nullptr, true), 0);
    EXPECT_FALSE(noPath.IsLoaded());
    EXPECT_NE(noPath.Load("nowhere:x.cfg", true), 0) << "an alias with no place";
}

TEST_F(PropertyFileTest, SaveRebuildsFromTheSettingsAndRoundTrips)
{
    const std::string path = Path("main.cfg");
    qvtest::WriteWholeFile(
        path, "# mine\r\ncfgtest.width=1024 # wide\r\nunknown.key = kept\r\n\r\ncfgtest.name = dory\r\n"
              "cfgtest.flag = false\r\n");
    ZPropertyFile file;
    file.SetGroup(kGroup);
    file.SetPath(path.c_str());
    ASSERT_EQ(file.Load(nullptr, true), 0);

    s_width.SetValue(1280);
    s_volume.SetValue(0.2f);
    s_unsaved.SetValue(50); // not a saved setting: never added
    const std::string longName(300, 'n');
    s_name.SetValue(longName);
    ASSERT_TRUE(file.NeedsSave());
    ASSERT_EQ(file.Save(nullptr, true), 0);

    // Known keys take the settings' text; a setting at its default that the file holds keeps its
    // line; saved settings the file lacks follow in name order, at their default only when always
    // written; long texts are written whole; LF only.
    const std::string expected =
        " # mine\ncfgtest.width = 1280 # wide\nunknown.key = kept\n\ncfgtest.name = " + longName +
        "\ncfgtest.flag = false\ncfgtest.always = false\ncfgtest.volume = 0.2\n";
    EXPECT_EQ(qvtest::ReadWholeFile(path), expected);
    EXPECT_EQ(file.GetText(), expected);
    EXPECT_EQ(qvtest::ListFileNames(m_dir), std::set<std::string>{"main.cfg"}) << "no temporary file is left";

    // What was written reads back to the same values.
    for (ZProperty* p : std::initializer_list<ZProperty*>{&s_width, &s_volume, &s_name})
        p->Reset(false);
    ZPropertyFile again;
    again.SetGroup(kGroup);
    ASSERT_EQ(again.Load(path.c_str(), true), 0);
    EXPECT_EQ(s_width.GetValue(), 1280);
    EXPECT_EQ(s_volume.GetValue(), 0.2f);
    EXPECT_EQ(s_name.GetValue(), longName);
    EXPECT_FALSE(again.NeedsSave());
}

TEST_F(PropertyFileTest, NothingIsWrittenWhenNothingDiffers)
{
    const std::string path = Path("main.cfg");
    // Hand-written forms: a rewrite would show as " = " around the '='.
    const std::string handWritten = "cfgtest.width=1024 # mine\ncfgtest.volume=0.50\ncfgtest.always=false\n";
    qvtest::WriteWholeFile(path, handWritten);
    ZPropertyFile file;
    file.SetGroup(kGroup);
    ASSERT_EQ(file.Load(path.c_str(), true), 0);
    EXPECT_FALSE(file.NeedsSave()) << "a setting away from its default that the file already holds";
    EXPECT_EQ(file.Save(path.c_str(), true), 0);
    EXPECT_EQ(qvtest::ReadWholeFile(path), handWritten);

    // Once a change has been saved, the next save has nothing to do.
    s_flag.SetValue(true);
    EXPECT_TRUE(file.NeedsSave());
    ASSERT_EQ(file.Save(path.c_str(), true), 0);
    EXPECT_EQ(qvtest::ReadWholeFile(path),
              "cfgtest.width = 1024 # mine\ncfgtest.volume = 0.50\ncfgtest.always = false\n"
              "cfgtest.flag = true\n");
    qvtest::WriteWholeFile(path, "sentinel\n");
    EXPECT_EQ(file.Save(path.c_str(), true), 0);
    EXPECT_EQ(qvtest::ReadWholeFile(path), "sentinel\n");
}

// A file that is there but could not be read (here: too large to be settings) holds what the user
// chose, and the settings only their defaults: it is never written over. One that is not there is
// written as usual.
TEST_F(PropertyFileTest, AFileThatCouldNotBeReadIsNeverWrittenOver)
{
    const std::string path = Path("main.cfg");
    qvtest::WriteWholeFile(path, "cfgtest.width = 1024\n");
    std::filesystem::resize_file(path, uintmax_t(ZPropertyFile::kMaxFileSize) + 1);
    ZPropertyFile file;
    file.SetGroup(kGroup);
    EXPECT_NE(file.Load(path.c_str(), true), 0);
    s_width.SetValue(1280);
    EXPECT_EQ(file.Save(path.c_str(), true), 1);
    EXPECT_EQ(std::filesystem::file_size(path), uintmax_t(ZPropertyFile::kMaxFileSize) + 1);
    EXPECT_EQ(qvtest::ReadWholeFile(path).substr(0, 21), "cfgtest.width = 1024\n");

    const std::string fresh = Path("fresh.cfg");
    ZPropertyFile none;
    none.SetGroup(kGroup);
    EXPECT_NE(none.Load(fresh.c_str(), true), 0);
    ASSERT_EQ(none.Save(fresh.c_str(), true), 0);
    EXPECT_NE(qvtest::ReadWholeFile(fresh).find("cfgtest.width = 1280\n"), std::string::npos);
}

// A line of a settings file becomes an entry of three texts, a hundred bytes for a line of one: a
// file of more lines than any the game writes is not read (and so never written over), however few
// bytes it has; the settings keep their values. One at the bound is read as usual.
TEST_F(PropertyFileTest, AFileOfMoreLinesThanAnySettingsFileIsNotReadAndNotWrittenOver)
{
    const auto lines = [](const std::string& line, size_t count)
    {
        std::string text;
        text.reserve(line.size() * count);
        for (size_t i = 0; i < count; ++i)
            text += line;
        return text;
    };
    struct Case
    {
        const char* name;
        std::string text;
        bool read;
    };
    const Case cases[] = {
        {"a million empty lines", "cfgtest.width = 1024\n" + lines("\n", 1u << 20), false},
        {"one-letter keys", "cfgtest.width = 1024\n" + lines("k\n", ZPropertyFile::kMaxLines), false},
        {"comments past the bound without a last newline",
         "cfgtest.width = 1024\n" + lines("#\n", ZPropertyFile::kMaxLines - 1) + "#", false},
        {"at the bound", "cfgtest.width = 1024\n" + lines("#\n", ZPropertyFile::kMaxLines - 1), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = Path("main.cfg");
        ASSERT_TRUE(qvtest::WriteWholeFile(path, c.text));
        s_width.Reset(false);
        ZPropertyFile file;
        file.SetGroup(kGroup);
        testing::internal::CaptureStderr();
        const int read = file.Load(path.c_str(), true);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.read)
        {
            EXPECT_EQ(read, 0);
            EXPECT_EQ(s_width.GetValue(), 1024);
            EXPECT_EQ(file.GetEntries().size(), ZPropertyFile::kMaxLines);
            continue;
        }
        EXPECT_NE(read, 0);
        EXPECT_NE(said.find("more than the 65536 a settings file may; it is not read"), std::string::npos)
            << said;
        EXPECT_TRUE(file.GetEntries().empty());
        EXPECT_EQ(s_width.GetValue(), 800);
        s_width.SetValue(1280);
        EXPECT_EQ(file.Save(path.c_str(), true), 1);
        EXPECT_EQ(qvtest::ReadWholeFile(path), c.text);
    }
}

TEST_F(PropertyFileTest, NumbersStayInTheCFormsUnderADecimalCommaLocale)
{
    // A German numeric locale, made for this test, writes 0,25 and reads "0.25" as 0.
    const std::string command = "localedef -i de_DE -f UTF-8 -c " + Path("de_DE.UTF-8") + " >/dev/null 2>&1";
    (void)std::system(command.c_str());
    setenv("LOCPATH", m_dir.c_str(), 1);
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
    {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "no decimal-comma locale can be made here";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 0.25);

    const std::string path = Path("main.cfg");
    qvtest::WriteWholeFile(path, "cfgtest.volume = 0.25\ncfgtest.width = 0x400\ncfgtest.always = false\n");
    ZPropertyFile file;
    file.SetGroup(kGroup);
    const int loaded = file.Load(path.c_str(), true);
    const float volume = s_volume.GetValue();
    const int width = s_width.GetValue();
    s_volume.SetValue(0.7f);
    const int saved = file.Save(path.c_str(), true);

    std::setlocale(LC_NUMERIC, before.c_str());
    unsetenv("LOCPATH");
    ASSERT_STREQ(probe, "0,25") << "the locale is in effect";
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(volume, 0.25f);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(qvtest::ReadWholeFile(path),
              "cfgtest.volume = 0.69999999\ncfgtest.width = 1024\ncfgtest.always = false\n");
}

// A switch given a word that is neither "true" nor "false" in a file takes its default and the log
// names the key; the command line keeps its own reading, where only "true" is true.
TEST_F(PropertyFileTest, ASwitchOfAnUnknownWordTakesItsDefault)
{
    struct Case
    {
        const char* value;
        bool background; // default true
        bool flag;       // default false
        bool logged;
    };
    const Case cases[] = {
        {"true", true, true, false}, {"false", false, false, false}, {"maybe", true, false, true},
        {"True", true, false, true}, {"1", true, false, true},       {"0", true, false, true},
        {"yes", true, false, true},  {"", true, false, true},        {"FALSE", true, false, true},
    };
    const std::string path = Path("main.cfg");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        // The switches start away from their defaults, as an earlier file could have left them.
        s_background.SetValue(false);
        s_flag.SetValue(true);
        ASSERT_TRUE(qvtest::WriteWholeFile(path, std::string("cfgtest.background = ") + c.value +
                                                     "\ncfgtest.flag = " + c.value + "\n"));
        ZPropertyFile file;
        testing::internal::CaptureStderr();
        ASSERT_EQ(file.Load(path.c_str(), true), 0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s_background.GetValue(), c.background);
        EXPECT_EQ(s_flag.GetValue(), c.flag);
        EXPECT_EQ(log.find("cfgtest.background = ") != std::string::npos, c.logged) << log;
        EXPECT_EQ(log.find("cfgtest.flag takes its default, false") != std::string::npos, c.logged) << log;
    }

    s_background.Reset(false);
    const std::string word = "--cfgtest.background=maybe";
    const char* words[] = {word.c_str()};
    ZPropertyManager::GetInstance()->ApplyCommandLine(words, 1);
    EXPECT_FALSE(s_background.GetValue()) << "the command line reads every word but \"true\" as false";
    const char* back[] = {"--cfgtest.background=true"};
    ZPropertyManager::GetInstance()->ApplyCommandLine(back, 1);
}

TEST_F(PropertyFileTest, ValuesTheFormatCannotHoldKeepTheFileLine)
{
    const std::string path = Path("main.cfg");
    qvtest::WriteWholeFile(path, "cfgtest.name = dory\ncfgtest.always = false\n");
    ZPropertyFile file;
    file.SetGroup(kGroup);
    ASSERT_EQ(file.Load(path.c_str(), true), 0);
    // Written out, '#' would start a comment and a line break a new line: they would read back as
    // another value, so the file keeps what it had.
    for (const char* text : {"a # b", "two\nlines"})
    {
        SCOPED_TRACE(text);
        s_name.SetValue(text);
        EXPECT_FALSE(file.NeedsSave());
        EXPECT_EQ(file.Save(nullptr, true), 0);
        EXPECT_EQ(qvtest::ReadWholeFile(path), "cfgtest.name = dory\ncfgtest.always = false\n");
    }
}

TEST_F(PropertyFileTest, AFailedWriteKeepsTheOldFileAndReportsIt)
{
    const std::string path = Path("main.cfg");
    const std::string old = "cfgtest.name = dory\n";
    qvtest::WriteWholeFile(path, old);
    ZPropertyFile file;
    file.SetGroup(kGroup);
    file.SetPath(path.c_str());
    ASSERT_EQ(file.Load(nullptr, true), 0);
    s_name.SetValue(std::string(200000, 'x'));

    // A file-size limit makes the writes fail the way a full disk does.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    limit.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int status = file.Save(nullptr, true);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(status, 1);
    EXPECT_EQ(qvtest::ReadWholeFile(path), old);
    EXPECT_EQ(qvtest::ListFileNames(m_dir), std::set<std::string>{"main.cfg"})
        << "the temporary file is removed";

    // A folder that does not exist, and a folder in the place of the file.
    EXPECT_EQ(file.Save(Path("no/such/main.cfg").c_str(), true), 1);
    ASSERT_TRUE(CreateDirectoryTree(Path("taken").c_str()));
    EXPECT_EQ(file.Save(Path("taken").c_str(), true), 1);

    // The failed saves are not forgotten: the next one that can write does.
    EXPECT_EQ(file.Save(nullptr, true), 0);
    EXPECT_EQ(qvtest::ReadWholeFile(path),
              "cfgtest.name = " + std::string(200000, 'x') + "\ncfgtest.always = false\n");
}

TEST_F(PropertyFileTest, ProfileNameIsSetOrAppendedAndSaved)
{
    const std::string path = Path("profile.txt");
    qvtest::WriteWholeFile(path, "cfgtest.width = 1024\n");
    ZPropertyFile file;
    file.SetGroup(kGroup);
    file.SetPath(path.c_str());
    ASSERT_EQ(file.Load(nullptr, true), 0);
    file.SetProfileName("Marlin");
    ASSERT_EQ(file.Save(nullptr, false), 0);
    EXPECT_EQ(qvtest::ReadWholeFile(path), "cfgtest.width = 1024\nprofile.name = Marlin\n");
    file.SetProfileName("Coral");
    ASSERT_EQ(file.Save(nullptr, false), 0);
    EXPECT_EQ(qvtest::ReadWholeFile(path), "cfgtest.width = 1024\nprofile.name = Coral\n");
}

TEST_F(PropertyFileTest, ConfigFileWithoutEngineLivesAtHome)
{
    ZMountTable table;
    table.AddMount("home", m_dir.c_str());
    ZFileSystem fileSystem(&table);
    qvtest::WriteWholeFile(Path("main.cfg"), "cfgtest.width = 1111\n");

    ZConfigFile config;
    config.SetPath("ignored.cfg");
    ASSERT_EQ(config.Load(nullptr, true), 0);
    EXPECT_EQ(s_width.GetValue(), 1111);

    config.SetGroup(kGroup);
    s_width.SetValue(2222);
    ASSERT_EQ(config.Save(nullptr, true), 0);
    EXPECT_EQ(qvtest::ReadWholeFile(Path("main.cfg")), "cfgtest.width = 2222\ncfgtest.always = false\n");

    // A path given is used as it is.
    qvtest::WriteWholeFile(Path("other.cfg"), "cfgtest.width = 3333\n");
    ASSERT_EQ(config.Load("home:other.cfg", true), 0);
    EXPECT_EQ(s_width.GetValue(), 3333);
}
// The check line of a player's file: exactly the game's own line over exactly the rest passes; a
// copy cut anywhere, with a byte changed in the line or the text, or with bytes added fails; a text
// without the line is an older file and is read as it is.
TEST(PropertyFileCheck, OnlyTheWholeTextUnderItsOwnLinePasses)
{
    const std::string body = "profile.name = Marta\nprofile.treasure = 6400\nprofile.inventory.swap = 3\n";
    const std::string whole = ZPropertyFile::WithCheck(body);
    // The length and zlib's crc32 of the text, as any other tool computes them.
    ASSERT_EQ(whole, "check 72 00683bb9\n" + body);
    const size_t lineEnd = whole.find('\n') + 1;
    std::string digitChanged = whole;
    digitChanged[whole.find("6400") + 1] = '5';
    std::string sumChanged = whole;
    sumChanged[lineEnd - 2] = '8';
    using Check = ZPropertyFile::ECheck;
    const struct
    {
        const char* what;
        std::string data;
        Check check;
    } cases[] = {
        {"the whole file", whole, Check::Passed},
        {"an empty text under its line", ZPropertyFile::WithCheck(""), Check::Passed},
        {"an older file without the line", body, Check::Absent},
        {"an empty file", "", Check::Absent},
        {"a line that only starts like it", "checked = yes\n" + body, Check::Absent},
        {"cut at a third", whole.substr(0, whole.size() / 3), Check::Failed},
        {"cut at half", whole.substr(0, whole.size() / 2), Check::Failed},
        {"cut at a line's end", whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1), Check::Failed},
        {"cut after the check line", whole.substr(0, lineEnd), Check::Failed},
        {"cut inside the check line", whole.substr(0, 8), Check::Failed},
        {"cut inside its first word", whole.substr(0, 3), Check::Failed},
        {"the last byte cut", whole.substr(0, whole.size() - 1), Check::Failed},
        {"one digit of the text changed", digitChanged, Check::Failed},
        {"one digit of the sum changed", sumChanged, Check::Failed},
        {"the sum in capitals", "check 72 00683BB9\n" + body, Check::Failed},
        {"bytes added at the end", whole + "profile.treasure = 999999\n", Check::Failed},
        {"lines ended by CR LF", "check 4 00000000\r\nx\r\n", Check::Failed},
        {"no text after the line", "check 0 00000000", Check::Failed},
        {"a sign before the length", "check +0 00000000\n", Check::Failed},
        {"a length past ten digits", "check 00000000000 00000000\n", Check::Failed},
        {"a short sum", "check 0 0000000\n", Check::Failed},
        {"a blank after the sum", "check 0 00000000 \n", Check::Failed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string_view rest;
        EXPECT_EQ(ZPropertyFile::SplitCheck(c.data, rest), c.check);
        if (c.check == Check::Absent)
        {
            EXPECT_EQ(rest, c.data);
        }
    }
    std::string_view rest;
    ASSERT_EQ(ZPropertyFile::SplitCheck(whole, rest), Check::Passed);
    EXPECT_EQ(rest, body);
}

// A checked file that fails its check is refused whole: nothing of it reaches the settings or the
// entries, and the caller can tell it from a file that could not be opened. One that passes is read
// as its text; the file written back carries a new check; a file without one is read as before.
// Files that are not checked (the user's configuration) never get the line and read one as a line.
TEST_F(PropertyFileTest, ACheckedFileIsTakenWholeOrNotAtAll)
{
    const std::string path = Path("profile.txt");
    const std::string body = "cfgtest.width = 1024\ncfgtest.name = dory\n";
    ZPropertyFile file;
    file.SetGroup(kGroup);
    file.SetPath(path.c_str());
    file.SetChecked(true);

    qvtest::WriteWholeFile(path, ZPropertyFile::WithCheck(body));
    ASSERT_EQ(file.Load(nullptr, true), 0);
    EXPECT_EQ(s_width.GetValue(), 1024);
    EXPECT_EQ(file.GetText(), body);
    ASSERT_EQ(file.GetEntries().size(), 2u) << "the check line is no entry";

    s_width.Reset(false);
    s_name.Reset(false);
    const std::string whole = ZPropertyFile::WithCheck("cfgtest.width = 2000\ncfgtest.name = nemo\n");
    const std::string cut = whole.substr(0, whole.size() - 5);
    qvtest::WriteWholeFile(path, cut);
    EXPECT_EQ(file.Load(nullptr, true), ZPropertyFile::kFailedCheck);
    EXPECT_EQ(s_width.GetValue(), 800) << "nothing of a refused file is applied";
    EXPECT_EQ(file.GetText(), body) << "the entries stay as they were";
    EXPECT_EQ(qvtest::ReadWholeFile(path), cut) << "reading never writes";
    EXPECT_NE(file.Load(Path("missing.txt").c_str(), true), ZPropertyFile::kFailedCheck);

    // An older file without the line is read as before; the save gives it the line.
    qvtest::WriteWholeFile(path, body);
    ASSERT_EQ(file.Load(nullptr, true), 0);
    EXPECT_EQ(s_name.GetValue(), "dory");
    s_width.SetValue(1600);
    ASSERT_EQ(file.Save(nullptr, true), 0);
    const std::string written = qvtest::ReadWholeFile(path);
    std::string_view rest;
    ASSERT_EQ(ZPropertyFile::SplitCheck(written, rest), ZPropertyFile::ECheck::Passed) << written;
    EXPECT_EQ(rest, "cfgtest.width = 1600\ncfgtest.name = dory\ncfgtest.always = false\n");
    s_width.Reset(false);
    ASSERT_EQ(file.Load(nullptr, true), 0);
    EXPECT_EQ(s_width.GetValue(), 1600);

    // Unchecked, the same bytes are lines: "check" is a key no setting has, and none is written.
    ZPropertyFile config;
    config.SetGroup(kGroup);
    qvtest::WriteWholeFile(Path("main.cfg"), cut);
    ASSERT_EQ(config.Load(Path("main.cfg").c_str(), true), 0);
    EXPECT_EQ(s_width.GetValue(), 2000);
    ASSERT_NE(config.FindEntry("check"), nullptr);
    s_width.SetValue(1700);
    ASSERT_EQ(config.Save(Path("main.cfg").c_str(), true), 0);
    const std::string configText = qvtest::ReadWholeFile(Path("main.cfg"));
    EXPECT_NE(configText.find("\ncfgtest.width = 1700\n"), std::string::npos) << configText;
    EXPECT_EQ(configText.find("check", 1), std::string::npos) << "only the file's own line";
}

} // namespace
