// The crew screen: its layout, the selection of a member, the detail panel, tips and statistics.
#include "game/dive/crew/ZCharacterScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/app/ZEngine.h"
#include "engine/app/ZGame.h"
#include "engine/app/ZStatsLog.h"
#include "engine/audio/ZSound.h"
#include "engine/controllers/ZFlicker.h"
#include "engine/controllers/ZProgressBar.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZPropertyManager.h"
#include "engine/core/ZTextFormat.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/resources/IRender.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/scene/ZSprite.h"
#include "engine/ui/ZSprite2D.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/common/IGameShell.h"
#include "game/common/ZMusic.h"
#include "game/common/ZPictures.h"
#include "game/decoration/ZBackground.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/crew/ZCharacter.h"
#include "game/dive/crew/ZCrewSettings.h"

namespace
{
// Gives 0 without an engine or a renderer. OnEnter keeps this count and OnLeave takes it from the
// later one to work out the frame rate of the visit.
uint32_t FramesDrawn()
{
    IRender* render = g_engine ? g_engine->GetRender() : nullptr;
    return render ? render->GetFrameCount() : 0;
}

// Does nothing when no tip manager exists. A null node is passed on as a null list with count 0,
// so the tip opens without being tied to a node.
void OpenTip(const char* name, ZNode* node, float seconds)
{
    if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
    {
        ZNode* nodes[1] = {node};
        tips->OpenTimedToolTip(name, node ? nodes : nullptr, node ? 1 : 0, seconds);
    }
}

// Gives null when the node is not a sprite. ShowBar skips a null bar, so a layout that lacks one
// of the three bars still builds and fills the rest of the panel.
ZProgressBar* MakeBar(ZNode* node)
{
    auto* sprite = ZEntityCast<ZSprite>(node);
    if (!sprite)
        return nullptr;
    ZProgressBar* bar = ZProgressBar::Create(sprite);
    bar->animSpeed = 2.0f;
    bar->SetValue(0.0f);
    return bar;
}

// Shows a bar's new value from 0.
void ShowBar(ZProgressBar* bar, float value)
{
    if (!bar)
        return;
    bar->SetValue(0.0f);
    // The clamp keeps a share outside the bar in range: 1.3 draws as full, -0.2 as empty.
    bar->AnimateTo(std::clamp(value, 0.0f, 1.0f));
}
} // namespace

ZCharacterScreen::ZCharacterScreen()
{
    SetFlags(kStateResourcesWhileStacked);
    m_widgets.HearPointer(this);
    m_widgets.ListenProfiles(ZProfileManager::PeekInstance(), this);
}

ZCharacterScreen::~ZCharacterScreen()
{
    // Gone while entered: the layout's button, which may outlive the screen, no longer calls it.
    if (GetRoot() && !ZSceneTree::IsShutdownBegun())
        m_widgets.OnLeave();
    // Withdraws the tips FillDetails registered for the power icons. An empty key means that slot
    // never had a tip.
    if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
    {
        for (const std::string& key : m_iconTips)
        {
            if (!key.empty())
                tips->UnregisterTip(ZNameId(key));
        }
    }
    // The members are not deleted here; they just lose their panel, as the screen that shows it is
    // going away.
    for (ZCharacter* member : m_characters)
    {
        if (member)
            member->SetPanel(nullptr);
    }
}

ZCharacter* ZCharacterScreen::GetCharacter(int index) const
{
    return InCrew(index) ? m_characters[size_t(index)] : nullptr;
}

// The profile's number is clamped, so callers can index the crew arrays with it: a stored 7 gives
// 4, a stored -1 gives 0.
int ZCharacterScreen::GetSelectedIndex() const
{
    return std::clamp(g_profileCharacter.GetValue(), 0, kCrewCount - 1);
}

ZCharacter* ZCharacterScreen::GetSelected() const
{
    return GetCharacter(GetSelectedIndex());
}

bool ZCharacterScreen::IsAvailable(int index) const
{
    ZPropertyBool* setting = GetCrewSetting(index);
    return setting && setting->GetValue();
}

std::string ZCharacterScreen::GetText(const char* path) const
{
    auto* text = FindWidget<ZFontText>(GetRoot(), path);
    return text ? text->GetText() : std::string();
}

void ZCharacterScreen::SetText(const char* path, const char* text)
{
    if (auto* node = FindWidget<ZFontText>(GetRoot(), path))
        node->SetText(text ? text : "");
}

// The first import that fails ends the build with its error before a widget is looked up. m_loaded
// then stays false, and the methods that test it leave the widgets alone. The steps after the
// imports depend on their order: widgets first, then m_loaded, then the crew's state, and the
// property listeners last.
int ZCharacterScreen::Build()
{
    for (const char* file : {"resources:characterscreen.xml", "resources:characterscreen_resources.xml"})
    {
        const int result = ImportSceneFile(ZResourcePath(file), GetRoot());
        if (result != 0)
        {
            ZFileNotices::GameFileDamaged(file);
            return result;
        }
    }
    ZNode* root = GetRoot();
    // Without the layout's lift the chosen member stays in the row.
    if (auto* lift = FindWidget<ZGeom>(root, "selected_lift"))
        m_selectedLift = lift->Position();
    char path[64];
    for (int i = 0; i < kCrewCount; ++i)
    {
        std::snprintf(path, sizeof path, "character_%i/character_%i", i, i);
        m_portrait[size_t(i)] = FindWidget<ZSprite>(root, path);
        std::snprintf(path, sizeof path, "character_%i/character_halo_%i", i, i);
        m_halo[size_t(i)] = root->FindNode(path);
        auto* portrait = m_portrait[size_t(i)];
        auto* halo = ZEntityCast<ZGeom>(m_halo[size_t(i)]);
        if (portrait && halo)
        {
            // The halo sits under the portrait wherever the layout put either.
            V3 at{};
            // LocalToWorld changes the point in place: the zero vector goes in as the portrait's
            // own origin and comes out as its world position, which the halo then takes.
            portrait->LocalToWorld(at);
            PlaceAtWorldPoint(halo, at);
        }
        // Portraits start hidden; the ShowCharacter calls at the end of Build bring back the
        // available ones.
        if (portrait)
            portrait->SetHidden(true);
        if (halo)
            halo->SetHidden(true);
    }
    // Made without a target. SelectCharacter aims this one pulse at whichever portrait was chosen,
    // so the five portraits share it.
    m_selectPulse = ZPulseController::Create(nullptr);
    if (m_selectPulse)
    {
        m_selectPulse->kick = 3.0f;
        m_selectPulse->stiffness = 250.0f;
        GetRoot()->AddChild(m_selectPulse);
    }
    m_widgets.Clear();
    m_continue = m_widgets.FindButton(root, "button_continue");
    m_xpBar = MakeBar(root->FindNode("progress"));
    m_airBar = MakeBar(root->FindNode("stats/air_progress"));
    m_treasureBar = MakeBar(root->FindNode("stats/treasure_progress"));
    for (int i = 0; i < kAbilitySlots; ++i)
    {
        std::snprintf(path, sizeof path, "ability_icon_%i", i);
        m_abilityIcon[size_t(i)] = FindWidget<ZSprite>(root, path);
        if (m_abilityIcon[size_t(i)])
            m_abilityIcon[size_t(i)]->SetHidden(true);
    }
    // Sets up a mark whose glow changes in alpha alone, since the scale amplitude is 0. The mark
    // ends hidden even when it has no glow sprite; UpdateLevelUpMarks and FillDetails decide later
    // when it shows.
    auto pulsate = [](ZNode* mark, const char* glowName, float alphaBase)
    {
        if (!mark)
            return;
        if (auto* glow = FindWidget<ZSprite>(mark, glowName))
        {
            ZPulsateController* pulse = ZPulsateController::Create(glow);
            pulse->scaleAmplitude = 0.0f;
            pulse->scaleBase = 1.0f;
            pulse->alphaBase = alphaBase;
            pulse->alphaAmplitude = 0.2f;
            pulse->alphaSpeed = 3.0f * 3.1415927f / 2.0f;
        }
        mark->SetHidden(true);
    };
    for (int i = 0; i < kCrewCount; ++i)
    {
        std::snprintf(path, sizeof path, "character_%i/level_up", i);
        m_levelUp[size_t(i)] = root->FindNode(path);
        pulsate(m_levelUp[size_t(i)], "level_up_glow", 0.5f);
    }
    for (int i = 0; i < kAbilitySlots; ++i)
    {
        std::snprintf(path, sizeof path, "new_%i", i);
        m_newMark[size_t(i)] = root->FindNode(path);
        pulsate(m_newMark[size_t(i)], "new_glow", 0.8f);
    }
    m_selectSound = ZSound::Find("character_select");
    // Must be set before the ShowCharacter calls below, because ShowCharacter and SelectCharacter
    // skip the widgets while it is false.
    m_loaded = true;
    // Held during the loop so that a setting written by ShowCharacter is not answered by
    // OnPropertyChanged. The loop can also move the selection: if the profile names member 3 and 3
    // is unavailable, the selection falls to 0, and the SelectCharacter call below then shows 0.
    m_showing = true;
    for (int index : {0, 1, 3, 4, 2})
        ShowCharacter(index, IsAvailable(index), false);
    m_showing = false;
    SetCrewSize(g_profileCrewSize.GetValue());
    SelectCharacter(g_profileCharacter.GetValue(), false);
    // Heard from here on, after the first size and selection are applied, so those initial writes
    // do not come back through OnPropertyChanged.
    m_widgets.Listen(&g_profileCharacter);
    m_widgets.Listen(&g_profileCrewSize);
    if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
    {
        if (m_abilityIcon[0])
            tips->RegisterToolTipForNode("firstlevelup", m_abilityIcon[0], false);
        if (m_abilityIcon[3])
            tips->RegisterToolTipForNode("overcharge", m_abilityIcon[3], false);
    }
    return 0;
}

// Updates the portrait first, then the setting, then the selection. The setting has to be written
// before SelectCharacter runs, since the halo is shown by what IsAvailable reads from it. An index
// outside the crew is ignored.
void ZCharacterScreen::ShowCharacter(int index, bool available, bool select)
{
    if (!InCrew(index))
        return;
    if (m_loaded)
    {
        if (ZSprite* portrait = m_portrait[size_t(index)])
            portrait->SetHidden(!available);
        if (ZNode* halo = m_halo[size_t(index)])
            halo->SetHidden(true);
        if (ZNode* mark = m_levelUp[size_t(index)])
            mark->SetHidden(true);
    }
    // Writing the setting tells this screen again; the guard keeps that from coming back here.
    if (ZPropertyBool* setting = GetCrewSetting(index); setting && setting->GetValue() != available)
    {
        // The former value is put back instead of false, because Build calls this with the guard
        // already up and needs it to stay up for the rest of its loop.
        const bool outer = m_showing;
        m_showing = true;
        setting->SetValue(available);
        m_showing = outer;
    }
    // Member 0 is the fallback, so it keeps the selection even when it is itself unavailable;
    // there is no further member to hand it to.
    if (!available && GetSelectedIndex() == index && index != 0)
        SelectCharacter(0, false);
    else if (select && available)
        SelectCharacter(index, false);
    if (m_loaded)
        UpdateLevelUpMarks();
}

// Changes which portraits can be picked, not which are visible. With n = 3, portraits 0 to 2 get
// the flags and 3 and 4 lose them, after which OnLeftDown passes over those two.
void ZCharacterScreen::SetCrewSize(int n)
{
    for (int i = 0; i < kCrewCount; ++i)
    {
        ZSprite* portrait = m_portrait[size_t(i)];
        if (!portrait)
            continue;
        if (i < n)
            portrait->SetFlags(kNodePickable | kNodeHandPointer);
        else
            portrait->ClearFlags(kNodePickable | kNodeHandPointer);
        if (i >= n && m_halo[size_t(i)])
            m_halo[size_t(i)]->SetHidden(true);
    }
}

// The one place where the selection is applied: it writes the profile setting, swaps the members'
// panels, then redraws the row and the detail panel. It also works before the layout is built,
// when just the setting, the panels and the selected flags change.
void ZCharacterScreen::SelectCharacter(int index, bool effect)
{
    index = std::clamp(index, 0, kCrewCount - 1);
    // Written only on a difference. A call that returns here through OnPropertyChanged finds the
    // setting already equal, so the round ends there.
    if (g_profileCharacter.GetValue() != index)
        g_profileCharacter.SetValue(index);
    // Remembered until OnLeave, which records the level of the members seen in this visit as their
    // last viewed level.
    m_viewed[size_t(index)] = true;
    for (int i = 0; i < kCrewCount; ++i)
    {
        if (ZCharacter* member = m_characters[size_t(i)])
        {
            if (ZNode* panel = member->GetPanel())
                panel->SetHidden(true);
            member->SetSelected(false);
        }
        if (!m_loaded)
            continue;
        if (ZSprite* portrait = m_portrait[size_t(i)])
        {
            // The others step back a little and dim, so the chosen one reads at a glance.
            portrait->SetAlpha(i == index ? 1.0f : 0.72f);
            // The portrait's parent is moved rather than the portrait, so that the halo and the
            // level-up mark, which the layout keeps under the same "character_<i>" group, move
            // along. The others return to the origin, whatever place the layout gave their group.
            if (auto* holder = ZEntityCast<ZGeom>(portrait->GetParent()))
            {
                if (i == index)
                    holder->SetPositionXYZ(m_selectedLift.x, m_selectedLift.y, m_selectedLift.z);
                else
                    holder->SetPositionXYZ(0.0f, 0.0f, 0.0f);
            }
        }
    }
    ZCharacter* member = m_characters[size_t(index)];
    if (member)
    {
        if (ZNode* panel = member->GetPanel())
            panel->SetHidden(false);
        member->SetSelected(true);
    }
    if (!m_loaded)
        return;
    for (int i = 0; i < kCrewCount; ++i)
    {
        if (ZNode* halo = m_halo[size_t(i)])
            halo->SetHidden(i != index || !IsAvailable(i));
    }
    FillDetails(member);
    UpdateLevelUpMarks();
    // Callers that merely refresh the screen pass false; a press on a portrait passes true. The
    // target is set before the pulse is switched on, so it does not start on the portrait chosen
    // before.
    if (effect && m_selectPulse && m_portrait[size_t(index)])
    {
        m_selectPulse->SetTarget(m_portrait[size_t(index)]);
        m_selectPulse->SetActive(true);
    }
}

// A lower air factor means more air, hence the reciprocal. With m_mostAir at 1.25, a member of
// factor 0.8 gets 1 / 0.8 / 1.25 = 1.0, a full bar, and one of factor 1.0 gets 0.8.
float ZCharacterScreen::AirBarShare(const ZCharacter* member) const
{
    // The bar draws the air the member's dive gets, so a fuller bar is always the longer dive.
    if (!member || m_mostAir <= 0.0f)
        return 0.0f;
    return std::clamp(1.0f / member->GetAirFactor() / m_mostAir, 0.0f, 1.0f);
}

// Fills the panel from the member's present values and restarts the bars from empty. Without a
// member it returns at once and the panel keeps its earlier contents.
void ZCharacterScreen::FillDetails(ZCharacter* c)
{
    if (!c)
        return;
    SetText("text/name", c->GetNameText());
    SetText("text/description", c->GetDescriptionText());
    ZStringTable* strings = ZStringTable::GetInstance();
    // The member's level by the one rule the end of a dive shows too.
    SetText("text/level", ZCharacter::LevelText(c->GetLevel()).c_str());
    SetText("text/level_headline", ZCharacter::NextLevelText(c->GetLevel()).c_str());
    ShowBar(m_airBar, AirBarShare(c));
    // Measured against the crew's largest treasure factor: 1.2 with a largest of 1.5 fills 0.8 of
    // the bar. A largest of 0 gives an empty bar instead of a division by zero.
    ShowBar(m_treasureBar, m_maxTreasure > 0.0f ? c->GetTreasure() / m_maxTreasure : 0.0f);
    ZAbilityManager* abilities = ZAbilityManager::PeekInstance();
    ZToolTipManager* tips = ZToolTipManager::PeekInstance();
    for (int i = 0; i < kAbilitySlots; ++i)
    {
        ZSprite* icon = m_abilityIcon[size_t(i)];
        const int id = c->GetAbility(i);
        // Slots open from the left: with three open charges, slots 0 to 2 are open and 3 to 5 show
        // greyed.
        const bool open = i < c->GetOpenCharges();
        if (icon)
        {
            ZTexture* texture = abilities ? abilities->GetPowerIcon(id) : nullptr;
            // The shops' and the inventory's layouts name the power icons without loading them.
            LoadPicture(texture);
            if (auto* sprite = ZEntityCast<ZSprite2D>(icon); sprite && texture)
                sprite->SetTexture(texture, true);
            icon->SetHidden(!texture);
            // A power still to come shows greyed: the level that opens it is ahead.
            icon->SetAlpha(open ? 1.0f : 0.3f);
            const char* key = abilities ? abilities->GetItemName(id) : nullptr;
            if (tips && key)
            {
                // The key belongs to the slot, not to the member, for example "crewpower_2". It is
                // made once and registered again with the new texts at each fill, and the
                // destructor uses the stored key to unregister.
                std::string& tipKey = m_iconTips[size_t(i)];
                if (tipKey.empty())
                    tipKey = "crewpower_" + std::to_string(i);
                // The icon is what the tip explains, not a part shown with it: as its geom node it was
                // hidden each time the tip closed.
                ZNode* nodes[1] = {icon};
                tips->RegisterToolTip(tipKey.c_str(), nodes, 1, strings->GetTextFormat("ability_%s", key),
                                      strings->GetTextFormat("%s.description", key), nullptr, "crew", false);
            }
        }
        // Slot i counts as new until level i + 1 has been viewed. With three open slots and a last
        // viewed level of 2, slots 0 and 1 are unmarked and slot 2 carries the mark.
        if (ZNode* mark = m_newMark[size_t(i)])
            mark->SetHidden(!(open && c->GetLastViewLevel() < i + 1));
    }
    SetText("text/xp_low", std::to_string(c->GetXPLow()).c_str());
    SetText("text/xp_high", std::to_string(c->GetXPHigh()).c_str());
    const int span = c->GetXPHigh() - c->GetXPLow();
    // Progress within the current level: from 100 to 300 with 150 points gives 50 / 200 = 0.25.
    // When the bounds leave no span, the bar shows full.
    ShowBar(m_xpBar, span > 0 ? float(c->GetXP() - c->GetXPLow()) / float(span) : 1.0f);
    SetText("text/current_xp", FormatChecked(strings->GetText("general.fxp"), {c->GetXP()}).c_str());
}

// Reads the portrait's hidden state, so it has to run after the portraits are updated. A member is
// marked while its level is above the one last viewed, and a hidden portrait shows no mark.
void ZCharacterScreen::UpdateLevelUpMarks()
{
    for (int i = 0; i < kCrewCount; ++i)
    {
        ZNode* mark = m_levelUp[size_t(i)];
        if (!mark)
            continue;
        ZSprite* portrait = m_portrait[size_t(i)];
        ZCharacter* member = m_characters[size_t(i)];
        const bool shown =
            portrait && !portrait->IsHidden() && member && member->GetLastViewLevel() < member->GetLevel();
        mark->SetHidden(!shown);
    }
}

void ZCharacterScreen::AddCrewExperience(int amount, const V3& position)
{
    ZCharacter* member = GetSelected();
    if (!member)
        return;
    // Added in 64 bits so that a large gain cannot overflow before the clamp; a negative amount
    // stops at 0.
    const int64_t sum = int64_t(member->GetXP()) + int64_t(amount);
    member->SetXP(int32_t(std::clamp<int64_t>(sum, 0, ZCharacter::kMaxXp)));
    std::string text = FormatChecked(ZStringTable::GetInstance()->GetText("general.plusfxp"), {amount});
    if (text.size() > 63)
        text.resize(63);
    GetGameShell()->ShowPopup(text.c_str(), 0.6, V3{position.x, position.y, 0.0f});
}

// Takes the starting values that OnLeave compares against for the statistics: time, frame count
// and selected member.
void ZCharacterScreen::OnEnter()
{
    m_clicks = 0;
    m_enterTime = FrameClockNow();
    m_enterFrame = FramesDrawn();
    m_enterCharacter = GetSelectedIndex();
    m_tipShown = false;
    m_widgets.OnEnter();
    if (ZBackground* background = ZBackground::PeekInstance())
        background->Show(false);
    // Selecting the same member again refreshes the details, which may have changed since the last
    // visit, and marks the member as viewed, since OnLeave cleared those flags.
    SelectCharacter(GetSelectedIndex(), false);
    // The crew screen has no music of its own: the track that played before it goes on (the
    // story's, the dive's), brought back up where the screen before faded it out.
    ContinueMusic(1.0f);
}

// Times its tips by the frame clock since OnEnter, not by dt. A tip the campaign asked for takes
// the place of the screen's general tip for the whole visit, and m_tipShown keeps it from opening
// again each frame.
void ZCharacterScreen::Update(double dt)
{
    (void)dt;
    const double t = FrameClockNow() - m_enterTime;
    if (!m_pendingTip.empty())
    {
        if (!m_tipShown && t > 0.6)
        {
            m_tipShown = true;
            OpenTip(m_pendingTip.c_str(), nullptr, 3.0f);
        }
    }
    else if (!g_tipCharScreen.GetValue() && t > 0.6 && IsAvailable(1))
    {
        OpenTip("characterscreen", nullptr, 3.0f);
        MarkTipShown(g_tipCharScreen);
    }
    ZCharacter* selected = GetSelected();
    // More than three open charges means slot 3 is open, which is why the tip points at icon 3.
    if (!g_tipOvercharge.GetValue() && t > 1.0 && selected && selected->GetOpenCharges() > 3)
    {
        OpenTip("overcharge", m_abilityIcon[3], 3.0f);
        MarkTipShown(g_tipOvercharge);
    }
}

void ZCharacterScreen::OnLeave()
{
    // A campaign tip lasts for one visit, whether or not the player stayed long enough to see it.
    m_pendingTip.clear();
    m_widgets.OnLeave();
    if (ZStatsLog* stats = ZStatsLog::PeekInstance(); stats && stats->BeginRecord("characterscreen"))
    {
        const double seconds = std::max(FrameClockNow() - m_enterTime, 0.0);
        stats->SetFloat("time-spent", float(seconds));
        // 120 frames in 2 seconds give 60. A visit of no length reports 0 instead of dividing by
        // zero.
        stats->SetFloat("fps", seconds > 0.0 ? float(double(FramesDrawn() - m_enterFrame) / seconds) : 0.0f);
        const int now = GetSelectedIndex();
        // Compares the first and last selection, so a player who tries others and returns to the
        // first counts as unchanged.
        stats->SetText("changed", now != m_enterCharacter ? "Y" : "N");
        stats->SetInt("enter-char", m_enterCharacter);
        stats->SetInt("leave-char", now);
        stats->SetInt("clicks", m_clicks);
        stats->Flush();
    }
    // Done on leaving, so the "new" and level-up marks stay up during the visit. Members who were
    // not selected keep their old viewed level, and with it their marks.
    for (int i = 0; i < kCrewCount; ++i)
    {
        if (m_viewed[size_t(i)] && m_characters[size_t(i)])
            m_characters[size_t(i)]->SetLastViewLevel(m_characters[size_t(i)]->GetLevel());
        m_viewed[size_t(i)] = false;
    }
}

void ZCharacterScreen::OnLeftDown(const SPointerState& state, ZNode* target, bool* handled)
{
    ZGame* game = ZGame::PeekInstance();
    if (!m_loaded || !target || !game || game->GetTopState() != this || IsInTransition())
        return;
    for (int i = 0; i < kCrewCount; ++i)
    {
        ZSprite* portrait = m_portrait[size_t(i)];
        if (!portrait || target != portrait || portrait->IsHidden() || !portrait->TestFlags(kNodePickable))
            continue;
        // Counted before the hit test, so a press that reaches the portrait but misses its picture
        // still counts as a click, though it selects nothing and leaves `handled` as it was.
        ++m_clicks;
        V3 local{state.x, state.y, 0.0f};
        portrait->WorldToLocal(local);
        if (portrait->HitTest(V2{local.x, local.y}) < 1.0f)
            return;
        if (m_selectSound)
            m_selectSound->Play();
        SelectCharacter(i, true);
        if (handled)
            *handled = true;
        return;
    }
}

void ZCharacterScreen::OnClicked(ZButton2D* button)
{
    if (button != m_continue)
        return;
    ZGame* game = ZGame::PeekInstance();
    // The top state is checked so that a click arriving while another state is on top does not pop
    // that one.
    if (game && game->GetTopState() == this)
        game->PopState();
}

// Properties are told apart by address. The selection and the crew's settings are followed only
// while m_showing is down, which separates outside changes from the screen's own.
void ZCharacterScreen::OnPropertyChanged(ZProperty* property)
{
    if (property == &g_profileCrewSize)
    {
        SetCrewSize(g_profileCrewSize.GetValue());
        return;
    }
    if (property == &g_profileCharacter)
    {
        // The screen's own writes come back here: only a change from elsewhere is followed.
        if (m_loaded && !m_showing)
        {
            const int index = GetSelectedIndex();
            // The guard matters when the profile holds a number outside the crew: for 9,
            // SelectCharacter writes back 4, and that write must not start another round. Plain
            // false is enough afterwards, because this branch is entered only with the guard down.
            m_showing = true;
            SelectCharacter(index, false);
            m_showing = false;
        }
        return;
    }
    if (property == &g_cheatsUnlockAll)
    {
        // Switching the cheat off takes nothing back: members, open slots and charges stay as they
        // are.
        if (!g_cheatsUnlockAll.GetValue())
            return;
        for (int index : {0, 1, 2, 4, 3})
        {
            ShowCharacter(index, true, false);
            if (ZCharacter* member = m_characters[size_t(index)])
            {
                member->SetOpenCharges(ZCharacter::kSlotCount);
                for (int slot = 0; slot < ZCharacter::kSlotCount; ++slot)
                    member->SetCharge(slot, 1.0f);
            }
        }
        // ShowCharacter was called without selecting, so the panel would still show the selected
        // member's slots as they were before the unlock.
        if (m_loaded)
            FillDetails(GetSelected());
        return;
    }
    for (int index = 0; index < kCrewCount; ++index)
    {
        ZPropertyBool* setting = GetCrewSetting(index);
        if (property != setting)
            continue;
        // The setting already holds the value passed on, so ShowCharacter updates the portrait and
        // the selection without writing it again.
        if (!m_showing)
            ShowCharacter(index, setting->GetValue(), false);
        return;
    }
}
