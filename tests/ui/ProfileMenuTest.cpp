// The profile screen on the real stack with a real profile manager in a scratch folder: pages of
// rows, selecting, ok and cancel, creating, renaming and deleting through the dialogs' events.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/resource/ZProfileManager.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/ui/ZProfileMenu.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/ScreenTestSupport.h"
#include "tests/support/TestFiles.h"

namespace
{
// Stands in for the game's dialog screens: records what the menu asks of them.
class TestProfileMenu : public uitest::LaidOutScreen<ZProfileMenu>
{
public:
    using LaidOutScreen::LaidOutScreen;
    // Null text is logged as "(kept)" and empty text as nothing, so a test can tell the two apart.
    // Empty text in a dialog that may not be cancelled reads "name::nocancel".
    bool OpenNameDialog(const char* text, bool cancelAllowed) override
    {
        opened.push_back(std::string("name:") + (text ? text : "(kept)") +
                         (cancelAllowed ? "" : ":nocancel"));
        return true;
    }
    bool OpenConfirmDialog(const char* text) override
    {
        opened.push_back(std::string("confirm:") + text);
        return withConfirm;
    }
    bool OpenMessageDialog(const char* text) override
    {
        opened.push_back(std::string("message:") + text);
        return true;
    }
    bool HasNameDialog() const override { return true; }

    std::vector<std::string> opened;
    bool withConfirm = true;
};

class ProfileMenuTest : public uitest::ScreenTest
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.empty());
        g_gameCurrentProfile.Reset(false);
        ScreenTest::SetUp();
        profiles = new ZProfileManager((folder + "/profiles/").c_str());
        profiles->ScanProfiles(false);
    }
    void TearDown() override
    {
        // The base tears down before the manager goes, the reverse of SetUp. The menu is a fixture
        // member, so its destructor runs after this, with the manager already destroyed.
        ScreenTest::TearDown();
        ZProfileManager::DestroyInstance();
        g_gameCurrentProfile.Reset(false);
    }
    // Index and name agree only if the list was empty before: MakeProfiles(3) gives P0, P1, P2 at
    // 0 to 2. A failed ASSERT ends this helper, not the calling test.
    void MakeProfiles(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(profiles->NewProfile(("P" + std::to_string(i)).c_str()));
    }
    // Hands the event straight to the menu, with no dialog on screen. The dialog is a local, so
    // the menu has to take the text during the call and may not keep the pointer.
    void Accept(const char* typed)
    {
        ZInputDialog2D dialog;
        dialog.SetText(typed);
        menu.OnDialogEvent(ZProfileMenu::kDialogAccepted, &dialog);
    }
    std::string PageText() { return ZEntityCast<ZFontText>(menu.GetRoot()->FindNode("page"))->GetText(); }
    // Counts the visible row widgets of the current page, not the profiles: 23 profiles in a
    // layout of 10 rows give 10 on page 1 and 3 on page 3.
    int ShownRows()
    {
        int shown = 0;
        for (int i = 0; i < menu.GetRowCount(); ++i)
            shown += menu.GetRow(i)->IsHidden() ? 0 : 1;
        return shown;
    }
    ZNode* Find(const char* path) { return menu.GetRoot()->FindNode(path); }
    static float RowY(int i) { return 250.0f - 40.0f * float(i); }
    // The positions repeat those of the layout files and have to move with them. A name missing
    // from the table clicks nothing and reports nothing, so a misspelt one shows up only in later
    // checks.
    void Click(const char* button)
    {
        static const std::pair<const char*, float> xs[] = {
            {"ok_button", -330.0f},  {"cancel_button", -220.0f}, {"new_button", -110.0f},
            {"delete_button", 0.0f}, {"rename_button", 110.0f},  {"button_prev", 220.0f},
            {"button_next", 330.0f}};
        for (const auto& [name, x] : xs)
            if (std::string(name) == button)
                ClickAt(x, -250.0f);
    }

    qvtest::TempDir temp{"qv_profilemenu"};
    std::string folder = temp.Path();
    ZProfileManager* profiles = nullptr;
    TestProfileMenu menu{"resources:profilemenu.xml"};
};

TEST_F(ProfileMenuTest, PagesOfRowsWrapBothWays)
{
    MakeProfiles(23);
    ScopedSetting gameCurrentProfile(g_gameCurrentProfile, 0);
    Open(&menu);
    ASSERT_TRUE(menu.IsActive());
    EXPECT_EQ(std::string(menu.GetRoot()->GetName()), "profilemenu");
    EXPECT_EQ(menu.GetRowCount(), 10);
    EXPECT_EQ(PageText(), "1/3");
    EXPECT_EQ(ShownRows(), 10);
    EXPECT_FALSE(Find("delete_button")->IsHidden());

    Click("button_prev");
    EXPECT_EQ(PageText(), "3/3");
    EXPECT_EQ(ShownRows(), 3);
    EXPECT_TRUE(Find("select_marker")->IsHidden()); // the selection lies on page 1
    Click("button_next");
    EXPECT_EQ(PageText(), "1/3");
    EXPECT_FALSE(Find("select_marker")->IsHidden());

    // A row on the last page selects its profile; ok makes it current and closes the menu.
    Click("button_prev");
    // Row 2 of page 3 is profile 2 * 10 + 2 = 22: the page's offset has to be added to the row.
    ClickAt(-200.0f, RowY(2));
    EXPECT_EQ(menu.GetSelected(), 22);
    Click("ok_button");
    Frames(3);
    EXPECT_FALSE(menu.IsActive());
    EXPECT_EQ(profiles->GetCurrentIndex(), 22);
    EXPECT_EQ(g_gameCurrentProfile.GetValue(), 22);
}

TEST_F(ProfileMenuTest, OneProfileHasNoDeleteButton)
{
    MakeProfiles(1);
    Open(&menu);
    EXPECT_EQ(PageText(), "1/1");
    EXPECT_TRUE(Find("delete_button")->IsHidden());
    EXPECT_EQ(ShownRows(), 1);
}

TEST_F(ProfileMenuTest, CancelAfterSelectingAnotherKeepsTheEntryProfile)
{
    MakeProfiles(3);
    // Made current before Open, because cancel goes back to the profile that is current on entry.
    // Index 1 differs from 0 and from the clicked 2, so a wrong restore shows.
    profiles->SelectProfile(1, "", true);
    Open(&menu);
    ClickAt(-200.0f, RowY(2));
    EXPECT_EQ(menu.GetSelected(), 2);
    Click("cancel_button");
    Frames(3);
    EXPECT_FALSE(menu.IsActive());
    EXPECT_EQ(profiles->GetCurrentIndex(), 1);
    EXPECT_EQ(g_gameCurrentProfile.GetValue(), 1);
}

TEST_F(ProfileMenuTest, CreatingProfilesThroughTheNameDialog)
{
    Open(&menu);
    EXPECT_EQ(ShownRows(), 0);
    menu.OpenDialog();
    Accept("Ann");
    ASSERT_EQ(profiles->GetProfileCount(), 1);
    EXPECT_EQ(profiles->GetCurrentIndex(), 0); // the first profile is current at once
    EXPECT_EQ(ShownRows(), 1);

    Click("new_button");
    Accept("Ann"); // taken: the message, then the name dialog again
    EXPECT_EQ(profiles->GetProfileCount(), 1);
    // A null dialog means the message was accepted. The menu then asks for the name again with
    // null text, logged as "name:(kept)", and the Accept below answers that.
    menu.OnDialogEvent(ZProfileMenu::kDialogAccepted, nullptr);
    Accept(""); // an empty name becomes the localized player name
    ASSERT_EQ(profiles->GetProfileCount(), 2);
    EXPECT_EQ(menu.GetSelected(), 1);
    // No text is loaded for this key, so the lookup yields the key itself, as with
    // "profile.exists" in the list below.
    EXPECT_EQ(profiles->GetProfile(1)->GetName(), "general.player");
    const std::vector<std::string> expected = {"name::nocancel", "name:", "message:profile.exists",
                                               "name:(kept)"};
    EXPECT_EQ(menu.opened, expected);

    // Cancel still returns to the profile current on entry.
    Click("cancel_button");
    Frames(3);
    EXPECT_EQ(profiles->GetCurrentIndex(), 0);
}

TEST_F(ProfileMenuTest, RenamingTheSelectedProfile)
{
    MakeProfiles(2);
    Open(&menu);
    ClickAt(-200.0f, RowY(1));
    Click("rename_button");
    ASSERT_EQ(menu.opened.back(), "name:P1");
    // Renaming ends in the same accepted event as creating, so the menu has to remember which was
    // asked for; the unchanged count shows that no profile was added.
    Accept("Zed");
    EXPECT_EQ(profiles->GetProfile(1)->GetName(), "Zed");
    EXPECT_EQ(profiles->GetProfileCount(), 2);
}

TEST_F(ProfileMenuTest, DeletingKeepsTheRightProfileCurrent)
{
    struct Case
    {
        // The name is checked because indices shift. In {2, 0, 1, "P2"} deleting P0 moves P2 from
        // 2 to 1; in {0, 0, 0, "P1"} the index stays 0 while the profile behind it changes.
        int current, deleted, currentAfter;
        const char* currentName;
    };
    // Deleting below the current shifts it; deleting the current one loads profile 0, also when
    // that was profile 0 itself.
    for (Case c : {Case{2, 0, 1, "P2"}, Case{1, 1, 0, "P0"}, Case{0, 0, 0, "P1"}, Case{0, 2, 0, "P0"}})
    {
        SCOPED_TRACE(std::to_string(c.current) + " delete " + std::to_string(c.deleted));
        MakeProfiles(3);
        profiles->SelectProfile(c.current, "", true);
        Open(&menu);
        ClickAt(-200.0f, RowY(c.deleted));
        Click("delete_button");
        EXPECT_EQ(menu.opened.back(), "confirm:profile.delete");
        menu.OnDialogEvent(ZProfileMenu::kDialogAccepted, nullptr);
        ASSERT_EQ(profiles->GetProfileCount(), 2);
        EXPECT_EQ(profiles->GetCurrentIndex(), c.currentAfter);
        ASSERT_NE(profiles->GetCurrent(), nullptr);
        EXPECT_EQ(profiles->GetCurrent()->GetName(), c.currentName);
        EXPECT_EQ(g_gameCurrentProfile.GetValue(), c.currentAfter);
        EXPECT_EQ(ShownRows(), 2);
        // Cancel keeps what the deletion left current.
        Click("cancel_button");
        Frames(3);
        EXPECT_EQ(profiles->GetCurrentIndex(), c.currentAfter);
        // Deleting from the end keeps the remaining indices valid. The list has to be empty for
        // the next MakeProfiles(3) to put P0 to P2 at 0 to 2 again.
        for (int i = profiles->GetProfileCount() - 1; i >= 0; --i)
            profiles->DeleteProfile(i);
        profiles->ScanProfiles(false);
        menu.opened.clear();
    }
}

// The question before a deletion names the diver chosen in the list, not only "this diver".
TEST_F(ProfileMenuTest, TheDeleteQuestionNamesTheChosenDiver)
{
    struct TextGuard
    {
        // The table is shared by the whole process. The guard drops it even when an ASSERT returns
        // early; otherwise this text would replace the bare key that the deletion test above
        // expects.
        ~TextGuard() { ZStringTable::DestroyInstance(); }
    } guard;
    const char* question = "Delete %s?";
    ZStringTable::GetInstance()->Add("profile.delete", question, std::strlen(question));
    MakeProfiles(3);
    profiles->SelectProfile(0, "", true);
    Open(&menu);
    // Neither row is the current profile 0, so the name has to come from the selection. Answering
    // with cancel keeps all three profiles for the next round.
    for (int row : {2, 1})
    {
        ClickAt(-200.0f, RowY(row));
        Click("delete_button");
        EXPECT_EQ(menu.opened.back(), "confirm:Delete P" + std::to_string(row) + "?");
        menu.OnDialogEvent(ZProfileMenu::kDialogCancelled, nullptr);
    }
    EXPECT_EQ(profiles->GetProfileCount(), 3);
    for (int i = profiles->GetProfileCount() - 1; i >= 0; --i)
        profiles->DeleteProfile(i);
    profiles->ScanProfiles(false);
}

TEST_F(ProfileMenuTest, EnteredTwiceHearsEachButtonOnceAndSmallLayoutsWork)
{
    MakeProfiles(4);
    Open(&menu);
    Click("ok_button");
    Frames(3);
    Open(&menu);
    // A second entry that subscribed again without unsubscribing would give 2, and one click would
    // then be handled twice.
    EXPECT_EQ(ZEntityCast<ZButton2D>(Find("ok_button"))->ListenerCount(), 1u);

    TestProfileMenu small{"resources:profilemenu_small.xml"};
    Click("ok_button");
    Frames(3);
    profiles->SelectProfile(0, "", true);
    Open(&small);
    EXPECT_EQ(small.GetRowCount(), 3);
    EXPECT_EQ(small.GetPageCount(), 2u);
    ClickAt(-200.0f, RowY(1)); // no marker in this layout
    EXPECT_EQ(small.GetSelected(), 1);
    ClickAt(-330.0f, -250.0f);
    Frames(3);
    // This screen is a local, destroyed before TearDown runs, so it has to be left by then.
    EXPECT_FALSE(small.IsActive());
    EXPECT_EQ(profiles->GetCurrentIndex(), 1);
}
} // namespace
