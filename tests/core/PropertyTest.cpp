/*
 * Pins the typed settings and the registry that finds them by name: text conversion, ranges,
 * defaults, listeners, groups, command-line words and the command setting, followed by a
 * fixed-capacity array. Settings made before the registry exists are picked up when it is created,
 * and later ones join as they are constructed. The fixture destroys the registry around each of
 * its tests, which lets tests reuse names such as "test.int". The array test uses another
 * singleton and cleans that up itself.
 */
#include "engine/core/ZPropertyManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
// A static setting, made before any registry exists: the registry must find it on the chain.
ZPropertyInt g_staticSetting("test.static", "Static", "A setting made by a static initializer",
                             ZProperty::kSaved, ZProperty::kNoGroup, 7, 100, 0);

// Every test gets a fresh registry and leaves none behind.
class PropertyTest : public ::testing::Test
{
protected:
    // A test outside this fixture may have left a registry behind, so it is dropped here as well.
    // There may also be none, which DestroyInstance has to accept.
    void SetUp() override { ZPropertyManager::DestroyInstance(); }
    // TearDown runs after the test body has returned, so settings local to the body are already
    // destroyed when the registry goes.
    void TearDown() override { ZPropertyManager::DestroyInstance(); }
};

// The buffer holds 127 characters and the terminator, so this suits short values only. Longer
// texts are checked through ToText.
std::string Text(const ZProperty& p)
{
    char buffer[128];
    p.GetText(buffer, sizeof buffer);
    return buffer;
}

struct FloatCase
{
    float value;
    const char* text;
};

TEST_F(PropertyTest, FloatTextForms)
{
    // The text has either one decimal or eight. 0.7f is stored as about 0.699999988, which prints
    // as 0.69999999 with eight decimals, while 0.3f gets the short form.
    const FloatCase cases[] = {{2.5f, "2.5"},        {0.3f, "0.3"},          {3.0f, "3.0"},   {1.0f, "1.0"},
                               {0.7f, "0.69999999"}, {0.125f, "0.12500000"}, {-2.5f, "-2.5"}, {0.0f, "0.0"},
                               {80.0f, "80.0"},      {-0.7f, "-0.69999999"}};
    // The last three arguments are the default, the maximum and the minimum, in that order. The
    // range is wide enough that no row is clamped.
    ZPropertyFloat f("test.float", "", "", 0, ZProperty::kNoGroup, 0.0f, 1000.0f, -1000.0f);
    for (const FloatCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        f.SetValue(c.value);
        EXPECT_EQ(Text(f), c.text);
        // What is written reads back to the same f32.
        ZPropertyFloat copy("test.float.copy", "", "", 0, ZProperty::kNoGroup, 5.0f, 1000.0f, -1000.0f);
        // The copy starts at 5.0, a value no row uses, so text that was accepted but ignored would
        // fail the next check.
        EXPECT_TRUE(copy.SetFromText(c.text, false, false));
        EXPECT_EQ(copy.GetValue(), c.value);
        EXPECT_TRUE(f.EqualsText(c.text));
    }
}

TEST_F(PropertyTest, BoolAndIntTextForms)
{
    ZPropertyBool b("test.bool", "", "", 0, ZProperty::kNoGroup, true);
    EXPECT_EQ(Text(b), "true");
    // Only the exact text "true" switches the setting on. Anything else here counts as false and
    // is still accepted, unlike number settings, which refuse text they cannot read.
    for (const char* notTrue : {"True", "1", "yes", "", " true"})
    {
        // Start from true on each pass, so that the false seen afterwards comes from the text.
        b.SetValue(true);
        EXPECT_TRUE(b.SetFromText(notTrue, false, false));
        EXPECT_FALSE(b.GetValue()) << notTrue;
    }
    EXPECT_EQ(Text(b), "false");
    b.SetFromText("true", false, false);
    EXPECT_TRUE(b.GetValue());
    EXPECT_TRUE(b.EqualsText("true"));
    EXPECT_FALSE(b.EqualsText("false"));

    ZPropertyInt i("test.int", "", "", 0, ZProperty::kNoGroup, -7, 1000, -1000);
    EXPECT_EQ(Text(i), "-7");
    char small[3];
    i.GetText(small, sizeof small); // cut, still terminated
    EXPECT_STREQ(small, "-7");
    // The value is clamped to 1000 first. The three-byte buffer then keeps two characters and the
    // terminator, giving "10".
    i.SetValue(1234);
    i.GetText(small, sizeof small);
    EXPECT_STREQ(small, "10");
}

struct IntCase
{
    const char* text;
    int32_t expected;
};

TEST_F(PropertyTest, IntParsingDecimalAndHex)
{
    // An x in second place selects hexadecimal, even after a Z. At most eight hex digits are read,
    // so "0x123456789" drops the 9, and the bits are taken as signed, which makes 0xFFFFFFFF -1.
    // Decimal numbers saturate at the ends instead.
    const IntCase wide[] = {
        {"0x1F", 31},
        {"0x1f", 31},
        {"Zx10", 16},
        {"0xFFFFFFFF", -1},
        {"0x123456789", 0x12345678},
        {"  -12", -12},
        {"+5", 5},
        {"12abc", 12},
        {"", 0},
        {"2147483647", 2147483647},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    // The range spans all of int32_t, so clamping cannot hide a parsing error. The minimum is
    // written as a subtraction because 2147483648 does not fit an int.
    ZPropertyInt i("test.int", "", "", 0, ZProperty::kNoGroup, 3, 2147483647, -2147483647 - 1);
    for (const IntCase& c : wide)
    {
        SCOPED_TRACE(c.text);
        // No row expects 3, so a value left over from this reset is noticed.
        i.SetValue(3);
        EXPECT_TRUE(i.SetFromText(c.text, false, false));
        EXPECT_EQ(i.GetValue(), c.expected);
    }
}

TEST_F(PropertyTest, RangeClampsAndUnparsableTextLeavesTheSettingUnchanged)
{
    // Text is parsed first and clamped afterwards: "0x10" is 16 and rises to 640. Empty text reads
    // as 0 and rises too, while the blanks in the junk list below are refused.
    const IntCase cases[] = {{"10000", 4000}, {"0x10", 640}, {"", 640}, {"1024", 1024}, {"-5", 640}};
    ZPropertyInt width("test.width", "", "", 0, ZProperty::kNoGroup, 800, 4000, 640);
    for (const IntCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        width.SetValue(800);
        EXPECT_TRUE(width.SetFromText(c.text, false, false));
        EXPECT_EQ(width.GetValue(), c.expected);
    }
    int notified = 0;
    // A local class cannot use the function's local variables directly, so the count is reached
    // through a pointer.
    struct Counter : IPropertyListener
    {
        int* n;
        void OnPropertyChanged(ZProperty*) override { ++*n; }
    } counter;
    counter.n = &notified;
    width.AddListener(&counter);
    width.SetValue(1024);
    // SetValue notifies too, so the count restarts here and covers only the junk texts.
    notified = 0;
    for (const char* junk : {"abc", "0xZZ", "-", "  ", "x"})
    {
        // Both flags are on, asking to change the default and to notify. Refused text must do
        // neither, which the count and the default confirm after the loop.
        EXPECT_FALSE(width.SetFromText(junk, true, true)) << junk;
        EXPECT_EQ(width.GetValue(), 1024) << junk;
        EXPECT_FALSE(width.EqualsText(junk)) << junk;
    }
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(width.GetDefault(), 800);
    // The counter is declared after the setting and so is destroyed first. Removing it keeps the
    // setting from holding a dangling pointer.
    width.RemoveListener(&counter);

    // The minimum is above zero, so junk that was read as 0 would show up as 0.001 instead of
    // leaving 0.5.
    ZPropertyFloat f("test.float", "", "", 0, ZProperty::kNoGroup, 0.5f, 1.0f, 0.001f);
    for (const char* junk : {"abc", "nan", "-nan", ",5"})
    {
        EXPECT_FALSE(f.SetFromText(junk, false, false)) << junk;
        EXPECT_EQ(f.GetValue(), 0.5f) << junk;
    }
    // Overflow is not refused as junk. It lands on the bound on its own side, 1.0 here and 0.001
    // for the negative text.
    f.SetFromText("1e999", false, false);
    EXPECT_EQ(f.GetValue(), 1.0f);
    f.SetFromText("-1e999", false, false);
    EXPECT_EQ(f.GetValue(), 0.001f);
    f.SetFromText("  0.25xyz", false, false);
    EXPECT_EQ(f.GetValue(), 0.25f);
    // Reading stops at the comma with 0, which the range raises to 0.001.
    f.SetFromText("0,75", false, false); // the decimal separator is always '.'
    EXPECT_EQ(f.GetValue(), 0.001f);

    // Without the clamp flag values are stored as given.
    f.SetClamp(false);
    f.SetValue(5.0f);
    EXPECT_EQ(f.GetValue(), 5.0f);
}

TEST_F(PropertyTest, AlsoDefaultNotifyAndReset)
{
    ZPropertyInt p("test.int", "", "", 0, ZProperty::kNoGroup, 10, 100, 0);
    struct Seen : IPropertyListener
    {
        std::vector<std::pair<int, int>> calls; // current, default at the time of the call
        void OnPropertyChanged(ZProperty* property) override
        {
            // The listener receives the base type. The cast holds because this listener is
            // attached to a ZPropertyInt only.
            auto* i = static_cast<ZPropertyInt*>(property);
            calls.emplace_back(i->GetValue(), i->GetDefault());
        }
    } seen;
    p.AddListener(&seen);
    // With both flags off the current value changes silently and the default stays 10.
    p.SetFromText("20", false, false);
    EXPECT_TRUE(seen.calls.empty());
    EXPECT_FALSE(p.IsDefault());
    // The steps run in this order: store the value, notify, then store the default. That is why
    // the listener sees 30 with the old default 10.
    p.SetFromText("30", true, true);
    ASSERT_EQ(seen.calls.size(), 1u);
    EXPECT_EQ(seen.calls[0], std::make_pair(30, 10)); // listeners still see the old default
    EXPECT_TRUE(p.IsDefault());
    p.SetValue(40);
    // Reset returns to 30, the default set through the text above. With the calls for 30 and 40,
    // this makes the third notification.
    p.Reset(true);
    EXPECT_EQ(p.GetValue(), 30);
    EXPECT_EQ(seen.calls.size(), 3u);
    p.SetMuted(true);
    p.SetValue(50);
    EXPECT_EQ(seen.calls.size(), 3u);
    p.RemoveListener(&seen);
}

TEST_F(PropertyTest, ListenerRemovingItselfDuringNotification)
{
    ZPropertyBool p("test.bool", "", "", 0, ZProperty::kNoGroup, false);
    std::vector<std::string> log;
    struct L : IPropertyListener
    {
        std::string name;
        std::vector<std::string>* log;
        bool leave = false;
        void OnPropertyChanged(ZProperty* property) override
        {
            log->push_back(name);
            // The setting is walking its listeners when this removal happens. If the later ones
            // simply moved up a place during the walk, b would be skipped.
            if (leave)
                property->RemoveListener(this);
        }
    } a, b, c;
    a.name = "a";
    b.name = "b";
    c.name = "c";
    // All three write to one log, so it records the order of the calls as well as their number.
    a.log = b.log = c.log = &log;
    a.leave = true;
    p.AddListener(&a);
    p.AddListener(&b);
    p.AddListener(&c);
    p.SetValue(true);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    log.clear();
    p.SetValue(false);
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c"}));
    p.RemoveListener(&b);
    p.RemoveListener(&c);
    EXPECT_FALSE(p.HasListeners());
}

TEST_F(PropertyTest, TextSettings)
{
    ZPropertyText t("test.text", "", "", 0, ZProperty::kNoGroup, "renderd3d7");
    EXPECT_EQ(Text(t), "renderd3d7");
    t.SetFromText("renderopengl", false, false);
    EXPECT_EQ(t.GetValue(), "renderopengl");
    EXPECT_EQ(t.DefaultToText(), "renderd3d7");
    EXPECT_TRUE(t.EqualsText("renderopengl"));
    EXPECT_FALSE(t.EqualsText("RenderOpenGL"));
    const std::string longText(300, 'q');
    t.SetFromText(longText.c_str(), false, false);
    EXPECT_EQ(t.ToText(), longText); // the whole text, not a 128-byte cut
    // A null text is stored as an empty one.
    t.SetFromText(nullptr, false, false);
    EXPECT_EQ(t.GetValue(), "");
}

// ---------------------------------------------------------------------------------------------
// registry

TEST_F(PropertyTest, RegistrySweepsTheChainAndTakesLaterSettings)
{
    EXPECT_FALSE(ZPropertyManager::HasInstance());
    // No registry exists yet, so this setting has to wait until GetInstance creates one below.
    ZPropertyInt early("test.early", "", "", 0, ZProperty::kNoGroup, 1, 10, 0);
    ZPropertyManager* m = ZPropertyManager::GetInstance();
    EXPECT_EQ(m->Find("test.static"), &g_staticSetting);
    EXPECT_EQ(m->Find("test.early"), &early);
    {
        ZPropertyInt late("test.late", "", "", 0, ZProperty::kNoGroup, 1, 10, 0);
        EXPECT_EQ(m->Find("test.late"), &late);
    }
    EXPECT_EQ(m->Find("test.late"), nullptr); // a dead setting leaves the registry
    EXPECT_EQ(m->FindTyped<int32_t>("test.early"), &early);
    // A name that exists with another value type yields null rather than a wrongly typed pointer.
    EXPECT_EQ(m->FindTyped<float>("test.early"), nullptr);
}

TEST_F(PropertyTest, FirstSettingOfANameKeepsItEvenWhenTheSecondDies)
{
    ZPropertyManager* m = ZPropertyManager::GetInstance();
    ZPropertyInt first("test.same", "", "", 0, ZProperty::kNoGroup, 1, 10, 0);
    {
        // The name is taken, so this setting stays out of the registry. Its destructor must not
        // remove the entry by name alone, or the first setting would vanish with it.
        ZPropertyInt second("test.same", "", "", 0, ZProperty::kNoGroup, 2, 10, 0);
        EXPECT_EQ(m->Find("test.same"), &first);
        EXPECT_FALSE(m->Add(&second));
    }
    EXPECT_EQ(m->Find("test.same"), &first);
}

TEST_F(PropertyTest, SetByNameAndCollectGroup)
{
    ZPropertyManager* m = ZPropertyManager::GetInstance();
    // A group of its own: the program holds the game's real "profile" settings too.
    const ZNameId profile("proptest");
    ZPropertyInt level("proptest.level", "", "", ZProperty::kSaved, profile, 1, 99, 1);
    ZPropertyInt score("proptest.score", "", "", ZProperty::kSaved | ZProperty::kAlwaysWrite, profile, 0,
                       1000000, 0);
    // Without kSaved the setting is left out of the collected group, although it belongs to it.
    ZPropertyInt unsaved("proptest.temp", "", "", 0, profile, 0, 10, 0);
    ZPropertyBool mainCfg("test.saved", "", "", ZProperty::kSaved, ZProperty::kNoGroup, false);

    EXPECT_TRUE(m->SetByName("proptest.level", "12", false));
    EXPECT_EQ(level.GetValue(), 12);
    EXPECT_FALSE(m->SetByName("no.such.setting", "12", false));

    const ZPropertyManager::NameMap group = m->CollectGroup(profile);
    std::vector<std::string> names;
    for (const auto& [name, property] : group)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"proptest.level", "proptest.score"}));
    const ZPropertyManager::NameMap mainGroup = m->CollectGroup(ZProperty::kNoGroup);
    // Other settings in the program can also be without a group, so only the presence of these two
    // is checked, not the full list.
    EXPECT_TRUE(mainGroup.count("test.saved"));
    EXPECT_TRUE(mainGroup.count("test.static"));
}

struct CommandLineCase
{
    const char* word;
    const char* setting;
    const char* expected; // current value as text afterwards
};

TEST_F(PropertyTest, CommandLineSettingWords)
{
    ZPropertyManager* m = ZPropertyManager::GetInstance();
    ZPropertyInt width("test.width", "", "", 0, ZProperty::kNoGroup, 800, 4000, 640);
    ZPropertyText text("test.text", "", "", 0, ZProperty::kNoGroup, "start");
    ZPropertyBool flag("test.flag", "", "", 0, ZProperty::kNoGroup, true);
    // Each row gives one word, the setting to look at and its text afterwards. Rows whose word
    // sets nothing expect the starting value from the reset in the loop. A number out of range is
    // still clamped, so 99999 becomes 4000.
    const CommandLineCase cases[] = {
        {"--test.width=1024", "test.width", "1024"},
        {"--test.width=99999", "test.width", "4000"},
        {"--test.width", "test.width", "640"},  // no value: 0, brought into range
        {"--test.width=", "test.width", "800"}, // "test.width=" names no setting
        {"--test.text", "test.text", ""},       // no value: empty text
        {"--test.text='two words'", "test.text", "two words"},
        {"--test.text=\"a 'b' c\"", "test.text", "a 'b' c"},
        {"--test.text='open", "test.text", "open"}, // a single quote runs to the end
        {"--test.text=x'y'", "test.text", "x'y'"},  // quotes only count right after '='
        {"--test.text=a=b", "test.text", "a=b"},
        {"--test.flag", "test.flag", "false"},
        {"-test.flag=false", "test.flag", "true"}, // one dash: not a setting word
        {"test.flag=false", "test.flag", "true"},
    };
    for (const CommandLineCase& c : cases)
    {
        SCOPED_TRACE(c.word);
        // The true flag resets the default along with the value. This is needed because the
        // command line changes both, and it also lets rows that set nothing pass the IsDefault
        // check.
        width.SetFromText("800", true, false);
        text.SetFromText("start", true, false);
        flag.SetFromText("true", true, false);
        // The first word takes the place of the program name, as in argv, and the count passed on
        // includes it.
        const char* words[] = {"quorvane", c.word};
        m->ApplyCommandLine(words, 2);
        ZProperty* p = m->Find(c.setting);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->ToText(), c.expected);
        EXPECT_TRUE(p->IsDefault()); // command-line values become the defaults too
    }
}

struct SwitchWordCase
{
    const char* word;
    const char* expected; // the switch's value afterwards
    const char* said;     // what stderr says, empty when nothing
};

TEST_F(PropertyTest, ASwitchGivenAWordOtherThanTrueOrFalseIsOffAndSaysSoOnce)
{
    ZPropertyManager* m = ZPropertyManager::GetInstance();
    ZPropertyBool flag("test.flag", "", "", 0, ZProperty::kNoGroup, true);
    // The switch starts out true in each row, so a false result comes from the word. The message
    // repeats the whole word as given and names the setting.
    const SwitchWordCase cases[] = {
        {"--test.flag=1", "false",
         "Command line: \"--test.flag=1\" is neither true nor false; test.flag is false\n"},
        {"--test.flag=yes", "false",
         "Command line: \"--test.flag=yes\" is neither true nor false; test.flag is false\n"},
        {"--test.flag", "false",
         "Command line: \"--test.flag\" is neither true nor false; test.flag is false\n"},
        {"--test.flag=true", "true", ""},
        {"--test.flag=false", "false", ""},
        {"--test.flag=", "true", ""}, // "test.flag=" names no setting
    };
    for (const SwitchWordCase& c : cases)
    {
        SCOPED_TRACE(c.word);
        flag.SetFromText("true", true, false);
        const char* words[] = {"quorvane", c.word};
        // One capture spans both calls, so a message printed twice would appear as doubled text.
        // GetCapturedStderr ends the capture, which lets the next row start a new one.
        testing::internal::CaptureStderr();
        // Start-up applies the words twice; the line comes once.
        m->ApplyCommandLine(words, 2);
        m->ApplyCommandLine(words, 2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(flag.ToText(), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// the command setting

struct GiveHandler : ICommandListener
{
    std::vector<std::vector<std::string>> runs;
    std::string command;
    void Execute(const char* name, const std::vector<std::string>& arguments) override
    {
        command = name;
        runs.push_back(arguments);
    }
    // This answer and the two below are fixed and easy to recognise, so the test can tell that the
    // command setting passes its queries on to the listener.
    bool IsDefault() const override { return false; }
    bool EqualsText(const char* text) const override { return std::strcmp(text, "same") == 0; }
    void GetCurrentText(char* buffer, size_t size) const override
    {
        std::snprintf(buffer, size, "%s", "now");
    }
};

TEST_F(PropertyTest, GiveCommandSplitsItsTextAndForwardsQueries)
{
    ZPropertyManager* m = ZPropertyManager::GetInstance();
    // The handler is destroyed when the body returns, before TearDown deletes the registry and its
    // command. Deleting the command must therefore not call the handler.
    GiveHandler handler;
    ZPropertyCommand* give = m->AddCommand(&handler);
    ASSERT_NE(give, nullptr);
    EXPECT_EQ(m->Find("give"), give);
    // The command exists already, so a second one is refused with null.
    EXPECT_EQ(m->AddCommand(&handler), nullptr);

    // A run of blanks and tabs separates words only once and leaves no empty argument between
    // them.
    m->SetByName("give", "coins \t 100", false);
    // Empty text still runs the command, with no arguments.
    m->SetByName("give", "", false);
    std::string longText;
    for (int i = 0; i < 60; ++i)
        longText += "item ";
    m->SetByName("give", longText.c_str(), false); // 300 characters, only the first 256 count
    ASSERT_EQ(handler.runs.size(), 3u);
    EXPECT_EQ(handler.command, "give");
    EXPECT_EQ(handler.runs[0], (std::vector<std::string>{"coins", "100"}));
    EXPECT_TRUE(handler.runs[1].empty());
    EXPECT_EQ(handler.runs[2].size(), 52u); // 51 whole words and the "i" cut at character 256
    EXPECT_EQ(handler.runs[2].back(), "i");

    EXPECT_EQ(give->ToText(), "now");
    EXPECT_EQ(give->DefaultToText(), "");
    EXPECT_TRUE(give->EqualsText("same"));
    EXPECT_FALSE(give->IsDefault());
    EXPECT_TRUE(give->HasFlags(ZProperty::kCommand));
    // The registry deletes it (a leak or double delete shows in sanitizer builds).
}

TEST(StaticArray, FixedCapacityAndOrderedErase)
{
    // This singleton is separate from the property registry, and the fixture does not touch it.
    // The checks need it to start empty.
    ZSettingsManager* settings = ZSettingsManager::GetInstance();
    EXPECT_EQ(settings->Capacity(), 32u);
    EXPECT_EQ(settings->Size(), 0u);
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(settings->PushBack({std::to_string(i), "x"}));
    EXPECT_FALSE(settings->PushBack({"33rd", "x"}));
    EXPECT_EQ(settings->Size(), 32u);
    // Index 31 is the last entry, so nothing has to move.
    EXPECT_TRUE(settings->Erase(31));
    EXPECT_EQ(settings->Size(), 31u);
    // Later entries move down one place. With "31" and "1" gone, "2" is at index 1 and "30" at
    // index 29, the last of 30 entries.
    EXPECT_TRUE(settings->Erase(1));
    EXPECT_EQ((*settings)[0].name, "0");
    EXPECT_EQ((*settings)[1].name, "2");
    EXPECT_EQ((*settings)[29].name, "30");
    // 30 now equals the size, one past the last valid index.
    EXPECT_FALSE(settings->Erase(30));
    settings->Clear();
    // Popping from an empty array has to leave the size at 0, as an unsigned count would wrap
    // around.
    settings->PopBack();
    EXPECT_EQ(settings->Size(), 0u);
    ZSettingsManager::DestroyInstance();
}
} // namespace
