// The bonus prize dialog: its two pages, the prize shown and the prize paid.
#include "game/dive/crew/ZBonusEndOfLevel.h"

#include <algorithm>
#include <cstdio>

#include "engine/app/ZGame.h"
#include "engine/core/ZPropertyManager.h"
#include "engine/core/ZTextFormat.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/ui/ZSprite2D.h"
#include "game/common/ZPictures.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/crew/ZCrewSettings.h"

namespace
{
// Decides both how ShowPrizeItem presents the prize and how PrizeCount scales it; the profile
// value is read on each call, so nothing here holds a stale answer.
bool HasToolBelt()
{
    return g_profileToolBelt.GetValue();
}

std::string CountText(int count)
{
    // The longest int takes 11 characters with its sign, so "x " and the final zero bring the text
    // to 14 bytes at most.
    char text[24];
    std::snprintf(text, sizeof text, "x %i", count);
    return text;
}
} // namespace

ZBonusEndOfLevel::ZBonusEndOfLevel()
{
    SetOpaque(false);
    SetFlags(kStateDims | kStateResourcesWhileStacked);
}

ZBonusEndOfLevel::~ZBonusEndOfLevel()
{
    // Gone while entered: the layout's button, which may outlive the dialog, no longer calls it.
    if (GetRoot() && !ZSceneTree::IsShutdownBegun())
        m_widgets.OnLeave();
}

int ZBonusEndOfLevel::Build()
{
    const int result = ImportSceneFile(ZResourcePath("resources:bonusendoflevel.xml"), GetRoot());
    if (result != 0)
    {
        // The failure returns before any widget is looked up, so m_button, m_item and the
        // portraits keep what they held before, which is null on a first build.
        ZFileNotices::GameFileDamaged("resources:bonusendoflevel.xml");
        return result;
    }
    ZNode* root = GetRoot();
    m_widgets.Clear();
    // These pointers belong to the layout's node tree. A widget the layout lacks leaves a null,
    // which is why later uses test them first.
    m_button = m_widgets.FindButton(root, "close_button");
    m_item = FindWidget<ZSprite>(root, "item");
    char path[32];
    for (int i = 0; i < 3; ++i)
    {
        std::snprintf(path, sizeof path, "portraits/portrait_%i", i);
        m_portraits[size_t(i)] = root->FindNode(path);
    }
    SetText("prize_count", "x 1");
    return 0;
}

// A missing node and a node with no text both give an empty string, so a caller cannot tell them
// apart.
std::string ZBonusEndOfLevel::GetText(const char* path) const
{
    auto* text = FindWidget<ZFontText>(GetRoot(), path);
    return text ? text->GetText() : std::string();
}

void ZBonusEndOfLevel::SetText(const char* path, const char* text)
{
    if (auto* node = FindWidget<ZFontText>(GetRoot(), path))
        node->SetText(text ? text : "");
}

void ZBonusEndOfLevel::ShowPortrait(int index)
{
    // An index outside 0 to 2 matches no portrait and hides all three.
    for (int i = 0; i < 3; ++i)
    {
        if (ZNode* portrait = m_portraits[size_t(i)])
            portrait->SetHidden(i != index);
    }
}

int ZBonusEndOfLevel::PrizeCount(const SBonusPrize& prize)
{
    // The upper limit keeps the product in range: 1000000 times 100 is 100000000, which an int
    // holds. A negative count becomes 0. A count of 3 shows as 3 with the tool belt and as 300
    // without it.
    const int count = std::clamp(prize.count, 0, 1000000);
    return HasToolBelt() ? count : 100 * count;
}

void ZBonusEndOfLevel::ShowPrizeItem()
{
    ZStringTable* strings = ZStringTable::GetInstance();
    ZAbilityManager* abilities = ZAbilityManager::PeekInstance();
    // The key stays null without an ability manager or when the item has no name; either way the
    // prize falls through to the treasure display below.
    const char* key = abilities ? abilities->GetItemName(m_prize.item) : nullptr;
    auto* sprite = ZEntityCast<ZSprite2D>(m_item);
    ShowPortrait(std::clamp(m_prize.shop, 0, 2));
    if (HasToolBelt() && key)
    {
        SetText("prize_name", strings->GetTextFormat("%s.name", key));
        SetText("prize_text", strings->GetTextFormat("%s.description", key));
        ZTexture* icon = abilities->GetPowerIcon(m_prize.item);
        // The item table hands out the picture as it is: one that no screen shown holds may have
        // been let go of.
        LoadPicture(icon);
        if (sprite && icon)
            sprite->SetTexture(icon, true);
        // Without an icon the sprite is hidden, so a picture left from an earlier prize does not
        // show under the new name.
        if (m_item)
            m_item->SetHidden(!icon);
        return;
    }
    // Reached without the tool belt, whatever the item is, and also with it when the item has no
    // key. Only the hint text differs between the two cases.
    SetText("prize_name", strings->GetText("general.treasure"));
    SetText("prize_text",
            strings->GetText(HasToolBelt() ? "tip.shoptreasure.text" : "tip.treasurenobelt.text"));
    ZTexture* treasure = ZTexture::FindOrLoad("resources:treasure_icon.png", 0, 1);
    if (sprite && treasure)
        sprite->SetTexture(treasure, true);
    if (m_item)
        m_item->SetHidden(!treasure);
}

void ZBonusEndOfLevel::ShowStart()
{
    // This flag is what OnClicked reads later to choose between closing the dialog alone and
    // closing the bonus game too.
    m_beforeSearch = true;
    if (m_button)
        m_button->SetText(ZStringTable::GetInstance()->GetText("button.start"));
    ShowPrizeItem();
    SetText("title", m_prize.title.c_str());
    SetText("text", m_prize.intro.c_str());
    SetText("prize_count", CountText(PrizeCount(m_prize)).c_str());
}

void ZBonusEndOfLevel::ShowResult(bool won)
{
    m_beforeSearch = false;
    if (m_button)
        m_button->SetText(ZStringTable::GetInstance()->GetText("button.continue"));
    SetText("title", m_prize.title.c_str());
    // A missed prize still shows its name, picture and shopkeeper; only the text and the count, "x
    // 0", tell that it was not won.
    ShowPrizeItem();
    SetText("text", won ? m_prize.wonText.c_str() : m_prize.missedText.c_str());
    SetText("prize_count", CountText(won ? PrizeCount(m_prize) : 0).c_str());
}

void ZBonusEndOfLevel::OnClicked(ZButton2D* button)
{
    ZGame* game = ZGame::PeekInstance();
    // A click counts only while this dialog is the top state. Otherwise the pops below would
    // remove whatever state lies above it.
    if (button != m_button || !game || game->GetTopState() != this)
        return;
    // Copied before the listener is called, since the listener may call ShowStart or ShowResult
    // and change the flag; the number of pops must match the page that was clicked.
    const bool atStart = m_beforeSearch;
    if (m_listener)
        m_listener->OnBonusDialogClosed(atStart);
    game->PopState();
    // The first pop took the dialog away, so this one removes the bonus game below it. From the
    // first pop on, only local variables are used, not the dialog's members.
    if (!atStart)
        game->PopState();
}
