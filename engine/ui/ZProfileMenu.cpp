/*
 * Shows the player profiles a page at a time on row buttons and turns clicks and dialog answers
 * into calls on the profile manager. Build finds the widgets and Refresh fills the rows, while
 * m_selected holds an index into the whole profile list and m_page says which slice of it the rows
 * show. A row click moves only the selection; switching to another profile goes through
 * MakeCurrent. Creating, renaming and deleting normally wait for a dialog, and m_openDialog tells
 * OnDialogEvent which question is being answered. Refresh has to follow a change to the list, or
 * the rows keep the old names.
 */
#include "engine/ui/ZProfileMenu.h"

#include <algorithm>
#include <cstdio>

#include "engine/app/ZEngine.h"
#include "engine/app/ZGame.h"
#include "engine/core/ZTextFormat.h"
#include "engine/resource/ZProfileManager.h"
#include "engine/resource/ZPropertyFile.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZGeom.h"
#include "engine/ui/ZScreenWidgets.h"

namespace
{
// Without a string table the key itself is returned, so a text such as "profile.exists" is shown
// instead of a null pointer reaching a dialog.
const char* Localized(const char* key)
{
    ZStringTable* strings = ZStringTable::PeekInstance();
    return strings ? strings->GetText(key) : key;
}

void PopSelf()
{
    if (ZGame* game = ZGame::PeekInstance())
        game->PopState();
}
} // namespace

ZProfileMenu::ZProfileMenu()
{
    if (ZGroup* root = GetRoot())
        root->SetName("profilemenu");
}

ZProfileMenu::~ZProfileMenu() = default;

int ZProfileMenu::Build()
{
    ZGroup* root = GetRoot();
    // This screen hears its buttons for its whole life, not only while entered.
    ZButton2D** slots[] = {&m_cancelButton, &m_okButton,   &m_newButton, &m_deleteButton,
                           &m_renameButton, &m_nextButton, &m_prevButton};
    // Paired with the slots above by position, so both arrays must keep the same order and length.
    const char* names[] = {"cancel_button", "ok_button",   "new_button", "delete_button",
                           "rename_button", "button_next", "button_prev"};
    for (size_t i = 0; i < std::size(names); ++i)
    {
        *slots[i] = FindWidget<ZButton2D>(root, names[i]);
        if (*slots[i])
            (*slots[i])->AddListener(this);
    }
    // Kept as a plain node because hiding it needs no more; Select casts it to ZGeom before moving
    // it.
    m_marker = root ? root->FindNode("select_marker") : nullptr;
    m_pageText = FindWidget<ZFontText>(root, "page");
    // Must come before Refresh, which relies on the row count and the page size set here.
    FindRows();
    Refresh();
    return 0;
}

// Rows are numbered from 0 without gaps: the search stops at the first missing name, so a layout
// with buttons 0 to 4 and 6 gives five rows.
void ZProfileMenu::FindRows()
{
    m_rowCount = 0;
    for (int i = 0; i < kMaxRows; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "profile_button_%i", i);
        ZButton2D* row = FindWidget<ZButton2D>(GetRoot(), name);
        if (!row)
            break;
        row->AddListener(this);
        m_rows[m_rowCount++] = row;
    }
    // At least 1 even with no rows, because the page arithmetic divides by it.
    m_rowsPerPage = m_rowCount > 0 ? uint32_t(m_rowCount) : 1;
}

void ZProfileMenu::RecomputePages()
{
    // Rounds up: with 10 rows, 10 profiles give 9 / 10 + 1 = 1 page and 11 give 10 / 10 + 1 = 2.
    // The test for fewer than two also keeps 0 - 1 from wrapping in unsigned arithmetic. The count
    // is therefore at least 1, which the clamp below and the paging buttons depend on.
    m_pageCount = m_profileCount < 2 ? 1 : (m_profileCount - 1) / m_rowsPerPage + 1;
    if (m_page >= m_pageCount)
        m_page = m_pageCount - 1;
}

// Reads the names afresh, clamps m_page to the new page count and only then fills the rows. The
// marker is not moved, so a caller whose page may have changed also calls Select.
void ZProfileMenu::Refresh()
{
    std::vector<std::string> names;
    if (ZProfileManager* profiles = ZProfileManager::PeekInstance())
        profiles->ListProfileNames(names);
    m_profileCount = uint32_t(names.size());
    RecomputePages();
    for (int i = 0; i < m_rowCount; ++i)
    {
        // Row 3 on page 1 with 10 rows shows profile 1 * 10 + 3 = 13; rows past the end of the
        // list are hidden.
        const size_t index = size_t(m_page) * m_rowsPerPage + size_t(i);
        if (index < names.size())
        {
            m_rows[i]->SetText(names[index].c_str());
            m_rows[i]->SetHidden(false);
        }
        else
            m_rows[i]->SetHidden(true);
    }
    if (m_deleteButton)
        m_deleteButton->SetHidden(m_profileCount < 2);
    if (m_pageText)
        m_pageText->SetTextF("%u/%u", m_page + 1, m_pageCount);
}

// Records the selection and puts the marker on its row. With `follow` the page turns to the one
// holding the index: 13 with 10 rows goes to page 1, row 3. Without it the page stays, and the
// marker is hidden when the selection lies elsewhere. Captions are left to Refresh.
void ZProfileMenu::Select(int32_t index, bool follow)
{
    m_selected = index;
    // 64-bit signed, so that a negative index compares correctly with the unsigned page values.
    const int64_t first = int64_t(m_page) * m_rowsPerPage;
    if (follow && index >= 0 && (index < first || index >= first + m_rowsPerPage))
        m_page = uint32_t(index) / m_rowsPerPage;
    const int64_t pageStart = int64_t(m_page) * m_rowsPerPage;
    const int64_t row = int64_t(index) - pageStart;
    if (!m_marker)
        return;
    if (index < 0 || row < 0 || row >= m_rowCount)
    {
        m_marker->SetHidden(true);
        return;
    }
    m_marker->SetHidden(false);
    ZButton2D* button = m_rows[row];
    ZGeom* marker = ZEntityCast<ZGeom>(m_marker);
    if (button->GetCaptionNode() && marker)
    {
        V3 position;
        button->LocalToWorld(position);
        marker->SetWorldPosition(position);
    }
}

void ZProfileMenu::MakeCurrent(int32_t index)
{
    ZProfileManager* profiles = ZProfileManager::PeekInstance();
    if (!profiles || index < 0 || index >= profiles->GetProfileCount())
        return;
    // A matching index is not enough: after the current profile is deleted, index 0 may match
    // while nothing is loaded, and the profile must still be selected.
    if (index == profiles->GetCurrentIndex() && profiles->GetCurrent())
        return;
    // Saves the profile being left (none after its own deletion), loads the new one and sets
    // `game.currentprofile`, notifying its listeners.
    profiles->SelectProfile(index, profiles->GetCurrentSubProfileName().c_str(), true);
}

void ZProfileMenu::OnEnter()
{
    // Remembered for cancel, which goes back to this profile.
    m_entryIndex = g_gameCurrentProfile.GetValue();
    m_openDialog = EDialog::None;
    ZProfileManager* profiles = ZProfileManager::PeekInstance();
    if (profiles)
        profiles->SaveProfile();
    Select(m_entryIndex, true);
    if (profiles)
        profiles->ScanProfiles(false);
    if (TestFlags(kStateLoaded))
    {
        // The page chosen above was not checked against the page count. Refresh may clamp it, so
        // the marker is placed again afterwards. Before loading this is skipped; Build ends with
        // its own Refresh.
        Refresh();
        Select(m_selected, false);
    }
}

void ZProfileMenu::OnLeave()
{
    if (g_engine && g_engine->GetMainConfig())
        g_engine->GetMainConfig()->Save();
}

void ZProfileMenu::OpenDialog()
{
    ShowNameDialog("", false, 0);
}

void ZProfileMenu::OpenNameDialogFor(int index)
{
    // Set directly because AcceptName renames whichever profile m_selected names.
    m_selected = index;
    ShowNameDialog("", false, 1);
}

bool ZProfileMenu::ShowNameDialog(const char* text, bool cancelAllowed, uint8_t mode)
{
    // Mode and dialog kind are stored before the dialog opens, so an event sent during opening
    // already finds them.
    m_nameMode = mode;
    m_openDialog = EDialog::Name;
    if (OpenNameDialog(text, cancelAllowed))
        return true;
    m_openDialog = EDialog::None;
    return false;
}

void ZProfileMenu::OnClicked(ZButton2D* button)
{
    if (!button)
        return;
    ZProfileManager* profiles = ZProfileManager::PeekInstance();
    // The selection can be -1 or point past the list, so the actions on a chosen profile test this
    // first.
    const bool haveSelection = m_selected >= 0 && uint32_t(m_selected) < m_profileCount;
    if (button == m_newButton)
    {
        if (HasNameDialog())
            ShowNameDialog("", true, 0);
    }
    else if (button == m_deleteButton)
    {
        if (!haveSelection)
            return;
        // The question names the diver, so the player sees whose progress goes.
        std::vector<std::string> names;
        if (profiles)
            profiles->ListProfileNames(names);
        const std::string name =
            size_t(m_selected) < names.size() ? names[size_t(m_selected)] : std::string();
        // Held in a member so that the pointer given to the dialog stays valid after this handler
        // returns.
        m_deleteText = FormatChecked(Localized("profile.delete"), {name.c_str()});
        m_openDialog = EDialog::Confirm;
        // A game with no confirm dialog gets the deletion at once, without a question.
        if (!OpenConfirmDialog(m_deleteText.c_str()))
        {
            m_openDialog = EDialog::None;
            DeleteSelected();
        }
    }
    else if (button == m_okButton)
    {
        if (!haveSelection)
        {
            if (profiles)
                profiles->LoadProfile();
        }
        else
            MakeCurrent(m_selected);
        if (m_marker)
            m_marker->SetHidden(true);
        PopSelf();
    }
    else if (button == m_cancelButton)
    {
        if (m_marker)
            m_marker->SetHidden(true);
        // Does nothing when the entry profile is still current or its index is no longer in the
        // list.
        MakeCurrent(m_entryIndex);
        PopSelf();
    }
    else if (button == m_renameButton)
    {
        if (HasNameDialog() && haveSelection && profiles)
        {
            SProfileInfo* profile = profiles->GetProfile(m_selected);
            ShowNameDialog(profile ? profile->GetName().c_str() : "", true, 1);
        }
    }
    else if (button == m_nextButton || button == m_prevButton)
    {
        // Both directions wrap: with 3 pages, next from page 2 gives 3 % 3 = 0, and previous from
        // page 0 gives 2.
        if (button == m_nextButton)
            m_page = (m_page + 1) % m_pageCount;
        else
            m_page = m_page == 0 ? m_pageCount - 1 : m_page - 1;
        Select(m_selected, false);
        Refresh();
    }
    else
    {
        for (int i = 0; i < m_rowCount; ++i)
            if (button == m_rows[i])
            {
                // The row number becomes a list index by adding the page start: row 4 on page 2 of
                // 10 rows is profile 24.
                Select(int32_t(m_rowsPerPage * m_page) + i, true);
                return;
            }
    }
}

void ZProfileMenu::AcceptName(const char* typed)
{
    ZProfileManager* profiles = ZProfileManager::PeekInstance();
    if (!profiles)
        return;
    std::string name = typed ? typed : "";
    // A blank entry takes the localized default name, which then passes the same duplicate check
    // as a typed one.
    if (name.empty())
        name = Localized("general.player");
    if (profiles->NameExists(name.c_str()))
    {
        // m_nameMode is left as it was, so closing the message reopens the name dialog for the
        // same create or rename. If no message dialog exists, the typed name is dropped.
        m_openDialog = EDialog::Message;
        if (!OpenMessageDialog(Localized("profile.exists")))
            m_openDialog = EDialog::None;
        return;
    }
    if (m_nameMode == 0)
    {
        if (profiles->NewProfile(name.c_str()))
        {
            // The new profile is taken to be the last in the manager's list.
            const int index = profiles->GetProfileCount() - 1;
            Select(index, true);
            // The very first profile becomes current immediately; later ones are only selected
            // until "ok".
            if (profiles->GetProfileCount() == 1)
                MakeCurrent(index);
        }
    }
    else if (m_selected >= 0)
        profiles->RenameProfile(m_selected, name.c_str());
    profiles->ScanProfiles(false);
    Refresh();
}

void ZProfileMenu::DeleteSelected()
{
    ZProfileManager* profiles = ZProfileManager::PeekInstance();
    if (!profiles || m_selected < 0 || m_selected >= profiles->GetProfileCount())
        return;
    const int32_t deleted = m_selected;
    // Must be read before DeleteProfile, which changes the setting.
    const bool wasCurrent = deleted == g_gameCurrentProfile.GetValue();
    // The manager shifts its own current index and the setting; the entry index is shifted the
    // same way so that cancel still finds the profile it means.
    profiles->DeleteProfile(deleted);
    if (m_entryIndex > deleted)
        --m_entryIndex;
    if (wasCurrent)
    {
        // The deleted player's settings are not written anywhere: the manager has no current
        // profile now, so profile 0 is loaded without saving first.
        if (profiles->GetProfileCount() > 0)
            MakeCurrent(0);
        if (m_entryIndex == deleted)
            m_entryIndex = g_gameCurrentProfile.GetValue();
    }
    Select(g_gameCurrentProfile.GetValue(), true);
    profiles->ScanProfiles(false);
    Refresh();
    // Repeated because Refresh may have clamped the page, which changes the row the marker belongs
    // on.
    Select(m_selected, false);
}

void ZProfileMenu::OnDialogEvent(int32_t event, ZDialog2D* dialog)
{
    // Other events leave m_openDialog alone, so the dialog is still recognised when its final
    // answer comes.
    if (event != kDialogAccepted && event != kDialogCancelled)
        return;
    // Copied and cleared before the answer is handled, because AcceptName and ShowNameDialog may
    // open another dialog and set m_openDialog again; clearing it afterwards would lose that.
    const EDialog which = m_openDialog;
    m_openDialog = EDialog::None;
    switch (which)
    {
    case EDialog::Name:
        if (event == kDialogAccepted)
        {
            ZInputDialog2D* input = ZEntityCast<ZInputDialog2D>(dialog);
            AcceptName(input ? input->GetText() : "");
        }
        break;
    case EDialog::Confirm:
        if (event == kDialogAccepted)
            DeleteSelected();
        break;
    case EDialog::Message:
        // The player must choose another name.
        ShowNameDialog(nullptr, true, m_nameMode);
        break;
    case EDialog::None:
        break;
    }
}
