// The game's story screen on the real state stack with the game's story, layout and pictures:
// a campaign story opens at its page with its picture, pages turn with the buttons, question pages
// answer with yes and no, skip goes to the next required page, the story's flag is kept with the
// profile (and flags of pages the story lacks are only reported), a story without its page ends at
// once, and the game's own events pick crew members and bonus games within their ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/core/ZPropertyManager.h"
#include "engine/import/ZStoryXMLImport.h"
#include "engine/resource/ZProfileManager.h"
#include "engine/resource/ZPropertyFile.h"
#include "engine/scene/ZFontText.h"
#include "engine/ui/ZSprite2D.h"
#include "game/dive/ZDiveSettings.h"
#include "game/screens/ZGameStoryScreen.h"
#include "tests/support/CrewTestSupport.h"
#include "tests/support/TestFiles.h"

namespace
{
// Drives the story screen through its buttons, its page lookup and its event handler, then reads
// back the page id, button visibility, crew, settings and log. SetUp mounts the story data and
// puts the two settings the screen writes back to their defaults, so a changed value comes from
// the test itself. Open names the start page and switches to the screen; clicks or frames then
// move it on, and a finished story shows as the base screen being on top again. The derived
// fixture puts a made-up story in front of the game's own.
class GameStoryScreenTest : public crewtest::CrewScreenTest
{
protected:
    void SetUp() override
    {
        // The mounts are added before the base SetUp runs, so the story data can be found from the
        // start. Both folders share one mount name and together serve it.
        table.AddMount("localized", QV_SOURCE_DIR "/data/localized/en");
        table.AddMount("localized", QV_BINARY_DIR "/data/resources/localized/en");
        table.AddMount("story", QV_BINARY_DIR "/data/resources/story");
        CrewScreenTest::SetUp();
        // The setting may not exist yet, so it is made if needed, then reset so that a true value
        // later can only come from the test.
        introFlag = abilitytest::EnsureSetting<bool>("story.intro", false);
        introFlag->Reset(false);
        visits = ZPropertyManager::GetInstance()->FindTyped<int32_t>("zelk.tip.storyscreen");
        ASSERT_NE(visits, nullptr);
        visits->Reset(false);
        story = Own(ZGameStoryScreen::GetInstance());
    }
    // The settings are reset while the base fixture is still up; values left over would otherwise
    // reach later tests.
    void TearDown() override
    {
        introFlag->Reset(false);
        visits->Reset(false);
        CrewScreenTest::TearDown();
    }
    // The start page has to be set before the switch, because the screen picks its page as it
    // opens.
    void Open(const char* page)
    {
        story->SetStartPage(page);
        Go(story);
    }
    // Gives an empty string when there is no current page, so a comparison fails with a readable
    // message instead of a null access.
    std::string Page() const { return story->GetCurrentPage() ? story->GetCurrentPage()->id : ""; }
    // A missing button counts as not shown, so a false result does not prove that the button
    // exists.
    bool Shown(ZButton2D* button) const { return button && !button->IsHidden(); }
    // Builds an event with a single argument; callers that need a second one, such as the crew
    // events with name and value, set it on the returned copy.
    static ZEvent Event(const char* id, const char* key, const char* value)
    {
        ZEvent event;
        event.id = ZNameId(id);
        event.args.Set(key, value);
        return event;
    }

    ZGameStoryScreen* story = nullptr;
    ZPropertyBool* introFlag = nullptr;
    ZPropertyInt* visits = nullptr;
};

TEST_F(GameStoryScreenTest, TheIntroPagesTurnWithTheirPicturesAndTheQuestionTakesItsAnswer)
{
    Open("intro");
    ASSERT_EQ(Top(), story);
    EXPECT_EQ(Page(), "intro");
    EXPECT_EQ(story->GetTitleNode()->GetText(), "Port Selkie");
    ZSprite2D* picture = story->GetPicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_STREQ(picture->GetName(), "storyscreenpicture");
    ASSERT_NE(picture->GetTexture(), nullptr);
    // The first page has nothing behind it; the yes and no buttons wait for a question.
    EXPECT_FALSE(Shown(story->GetPrevButton()));
    EXPECT_TRUE(Shown(story->GetNextButton()));
    EXPECT_FALSE(Shown(story->GetYesButton()));
    EXPECT_FALSE(Shown(story->GetNoButton()));
    // SetUp cleared the flag, so opening the story is what set it.
    EXPECT_TRUE(introFlag->GetValue());

    ClickOn(story->GetNextButton());
    EXPECT_EQ(Page(), "intro_2");
    EXPECT_TRUE(Shown(story->GetPrevButton()));
    ClickOn(story->GetPrevButton());
    EXPECT_EQ(Page(), "intro");
    ClickOn(story->GetNextButton());
    ClickOn(story->GetNextButton());
    EXPECT_EQ(Page(), "intro_3");
    EXPECT_FALSE(Shown(story->GetNextButton()));
    EXPECT_FALSE(Shown(story->GetSkipButton()));
    EXPECT_TRUE(Shown(story->GetYesButton()));
    EXPECT_TRUE(Shown(story->GetNoButton()));
    // Four turns have been made by now: next, back, next, next. Going back counts as a turn too.
    EXPECT_GE(story->GetPagesTurned(), 4);

    // "No" takes the other road; both meet at the page that makes Finn available.
    crew->ShowCharacter(0, false, false);
    ClickOn(story->GetNoButton());
    EXPECT_EQ(Page(), "intro_wait");
    ClickOn(story->GetNextButton());
    EXPECT_EQ(Page(), "intro_4");
    // The member was hidden just before the answer, so being available again is the work of the
    // pages passed since.
    EXPECT_TRUE(crew->IsAvailable(0));
    EXPECT_EQ(g_profileCharacter.GetValue(), 0);
    // This page has no next one, so the same button closes the story.
    ClickOn(story->GetNextButton());
    EXPECT_EQ(Top(), &screen);
}

TEST_F(GameStoryScreenTest, SkipGoesToTheNextRequiredPage)
{
    Open("intro");
    ASSERT_TRUE(Shown(story->GetSkipButton()));
    // One click passes over intro_2 and the question on intro_3, so skipping needs no answer.
    ClickOn(story->GetSkipButton());
    EXPECT_EQ(Page(), "intro_4");
    ClickOn(story->GetNextButton());
    EXPECT_EQ(Top(), &screen);
}

TEST_F(GameStoryScreenTest, EveryCampaignStoryAndMapPlaceHasItsPageWithAPicture)
{
    // The screen is opened once; the loop then changes pages in place by name, without going
    // through the state stack.
    Open("intro");
    for (const char* page : {"intro",          "arrive_coral",      "amulet",
                             "amulet_key2",    "arrive_shipwreck",  "amulet_key3",
                             "arrive_volcano", "amulet_key4",       "arrive_deepwater",
                             "amulet_key5",    "arrive_sunkencity", "finale",
                             "info_harbour",   "info_lagoon",       "info_reef",
                             "info_wreck",     "info_vents",        "info_trench",
                             "info_ruins",     "info_abyss"})
    {
        SCOPED_TRACE(page);
        // Stops the test at a missing page, before the current page is dereferenced below.
        ASSERT_TRUE(story->HasPage(page));
        story->ShowPageByName(page);
        EXPECT_EQ(Page(), page);
        EXPECT_FALSE(story->GetCurrentPage()->picturePath.empty());
        ASSERT_NE(story->GetPicture(), nullptr);
        EXPECT_NE(story->GetPicture()->GetTexture(), nullptr);
    }
}

TEST_F(GameStoryScreenTest, StoryFlagsAreKeptWithTheProfileAndUnknownOnesAreOnlyReported)
{
    Open("intro");
    ASSERT_TRUE(introFlag->GetValue());
    ASSERT_EQ(profiles->SaveProfile(), 0);
    // Cleared in memory after saving, so that the true value below must have been read from the
    // file.
    introFlag->SetValue(false);
    profiles->LoadProfile();
    EXPECT_TRUE(introFlag->GetValue());

    // A flag whose page the story lacks is reported and otherwise left alone.
    ZPropertyBool* stray = abilitytest::EnsureSetting<bool>("story.no_such_page", false);
    // The count takes in every flag without a page, so the test asks for at least one and later
    // compares against this number, not a fixed one.
    const int before = story->CheckStoryFlags();
    EXPECT_GE(before, 1);
    EXPECT_FALSE(stray->GetValue());
    // A profile that names such a flag, or one no setting has, loads without harm.
    {
        // Lines added as the game would write them: under a check made again.
        const std::string path = profiles->GetCurrentFolder() + "profile.txt";
        // The text is kept in a named variable because the view filled below is not a copy; it is
        // copied into a string before the file is written again.
        const std::string written = qvtest::ReadWholeFile(path);
        std::string_view lines;
        ZPropertyFile::SplitCheck(written, lines);
        qvtest::WriteWholeFile(
            path, ZPropertyFile::WithCheck(std::string(lines) +
                                           "story.no_such_page = true\nstory.never_heard_of = true\n"));
    }
    profiles->LoadProfile();
    EXPECT_TRUE(introFlag->GetValue());
    // Loading does not create a setting for an unknown name, which is also why the count below
    // stays the same.
    EXPECT_EQ(ZPropertyManager::GetInstance()->Find("story.never_heard_of"), nullptr);
    EXPECT_EQ(story->CheckStoryFlags(), before);
}

TEST_F(GameStoryScreenTest, AStoryWithoutItsPageEndsAtOnce)
{
    Open("no_such_story");
    Frames(3);
    EXPECT_EQ(Top(), &screen);
    // An empty page name ends the same way as an unknown one.
    Open("");
    Frames(3);
    EXPECT_EQ(Top(), &screen);
}

TEST_F(GameStoryScreenTest, BonusLevelEventsPickOnlyOneOfTheThreeGamesAndCrewEventsOnlyCrew)
{
    Open("intro");
    // Just 0, 1 and 2 are taken as they are; everything else ends at 1. "2x" gives 1, not 2, so
    // the whole text must be a number, and 99999999999 does not fit 32 bits.
    const struct
    {
        const char* level;
        int expected;
    } cases[] = {{"0", 0}, {"2", 2}, {"1", 1},  {"3", 1},          {"-1", 1},
                 {"x", 1}, {"", 1},  {"2x", 1}, {"99999999999", 1}};
    for (const auto& c : cases)
    {
        story->OnStoryEvent(Event("bonuslevel", "level", c.level));
        EXPECT_EQ(story->GetBonusGameIndex(), c.expected) << c.level;
    }

    crew->ShowCharacter(2, false, false);
    const int selected = g_profileCharacter.GetValue();
    // A name that is not in the crew must change neither who is available nor who is selected,
    // even with a value of true.
    ZEvent stranger = Event("character", "name", "captain");
    stranger.args.Set("value", "true");
    story->OnStoryEvent(stranger);
    EXPECT_FALSE(crew->IsAvailable(2));
    EXPECT_EQ(g_profileCharacter.GetValue(), selected);
    ZEvent oskar = Event("character", "name", "oskar");
    // The value is read loosely at its end but strictly in its case: "1yes" makes the member
    // available, while "True" counts as no and takes the member away again.
    oskar.args.Set("value", "1yes");
    story->OnStoryEvent(oskar);
    EXPECT_TRUE(crew->IsAvailable(2));
    oskar.args.Set("value", "True");
    story->OnStoryEvent(oskar);
    EXPECT_FALSE(crew->IsAvailable(2));
}

TEST_F(GameStoryScreenTest, TheStoryTipShowsOnTheSecondVisitOnlyAfterASecond)
{
    // This is the story's last page, so one click on next closes it and the second visit can
    // follow.
    Open("intro_4");
    EXPECT_EQ(visits->GetValue(), 1);
    Frames(60);
    EXPECT_EQ(visits->GetValue(), 1);
    ClickOn(story->GetNextButton());
    ASSERT_EQ(Top(), &screen);

    Open("intro_4");
    EXPECT_EQ(visits->GetValue(), 2);
    // At 0.02 seconds a frame, 20 frames are 0.4 seconds, too early for the tip; 40 more make 1.2
    // seconds. The tip then raises the counter from 2 to 3, so later visits no longer match.
    Frames(20);
    EXPECT_EQ(visits->GetValue(), 2);
    Frames(40);
    EXPECT_EQ(visits->GetValue(), 3);
}

// A story file with pages far too long for the book: a megabyte of words, fifty thousand line
// breaks. Made here, in a folder read before the game's own.
class LongStoryPagesTest : public GameStoryScreenTest
{
protected:
    // The phrase is 12 characters, so the loop stops at 87382 copies, 1048584 bytes. In the second
    // text each bar stands for a line break. The file is written and mounted before the base SetUp
    // adds the game's folders, so this story is found first.
    void SetUp() override
    {
        std::string words;
        while (words.size() < 1024 * 1024)
            words += "endless sea ";
        std::string breaks;
        for (int i = 0; i < 50000; ++i)
            breaks += "wave|";
        ASSERT_TRUE(qvtest::WriteWholeFile(
            dir / "story.xml",
            "<story><paragraph id=\"words\" title=\"Words\" next=\"breaks\" text=\"" + words +
                "\"/><paragraph id=\"breaks\" title=\"Breaks\" next=\"after\" text=\"" + breaks +
                "\"/><paragraph id=\"after\" title=\"After\" text=\"The sea is calm.\"/></story>"));
        table.AddMount("localized", dir.Path().c_str());
        GameStoryScreenTest::SetUp();
    }
    // Held as a member so that the folder is there for the whole test, not just during SetUp.
    qvtest::TempDir dir;
};

TEST_F(LongStoryPagesTest, APageTooLongForItsBoxIsCutWithAMarkAndTheNextPageFollows)
{
    // The cut is reported while the page is being shown, so the capture surrounds just the
    // opening. It must end before the next one starts, as gtest allows one stderr capture at a
    // time.
    testing::internal::CaptureStderr();
    Open("words");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(Top(), story);
    EXPECT_EQ(story->GetTitleNode()->GetText(), "Words");
    const std::string text = story->GetTextNode()->GetText();
    EXPECT_TRUE(text.starts_with("endless sea endless")) << text.substr(0, 80);
    // Cut after a whole word, with the mark.
    ASSERT_TRUE(text.ends_with(" ...")) << text;
    // Takes off the four characters of the mark, a space and three dots, to look at the last word
    // that was kept.
    const std::string kept = text.substr(0, text.size() - 4);
    EXPECT_TRUE(kept.ends_with(" sea") || kept.ends_with(" endless")) << text;
    // The 4 leaves room for the mark, which is added on top of the full page.
    EXPECT_LE(text.size(), ZGameStoryScreen::kMaxPageLines * ZGameStoryScreen::kLineCharacters + 4);
    EXPECT_NE(log.find("Story: page \"words\" holds"), std::string::npos) << log;
    EXPECT_NE(log.find("it is cut there"), std::string::npos) << log;

    ASSERT_TRUE(Shown(story->GetNextButton()));
    testing::internal::CaptureStderr();
    ClickOn(story->GetNextButton());
    const std::string log2 = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Page(), "breaks");
    const std::string lines = story->GetTextNode()->GetText();
    EXPECT_TRUE(lines.starts_with("wave\nwave\n")) << lines.substr(0, 80);
    EXPECT_TRUE(lines.ends_with("wave ...")) << lines;
    // A page of N lines has N - 1 breaks between them; the mark sits on the last line and adds no
    // line of its own.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), ZGameStoryScreen::kMaxPageLines - 1) << lines;
    EXPECT_NE(log2.find("Story: page \"breaks\" holds"), std::string::npos) << log2;

    // The cut affects just the text shown; the link to the next page still works, and a short page
    // comes through unchanged.
    ClickOn(story->GetNextButton());
    EXPECT_EQ(Page(), "after");
    EXPECT_EQ(story->GetTextNode()->GetText(), "The sea is calm.");
}
} // namespace
