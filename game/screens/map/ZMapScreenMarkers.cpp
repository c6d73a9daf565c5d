// The sea map's level markers: their looks and scale, the bonus grid for levels beyond the chart,
// which markers show, the selection with its halo, and the pointer: press to select, release to
// open the level card, rest to see the small card.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/app/ZGame.h"
#include "engine/audio/ZSound.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/scene/ZGeom.h"
#include "engine/ui/ZSprite2D.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/common/IGameShell.h"
#include "game/dive/ZDiveSettings.h"
#include "game/dive/campaign/ZLevelControl.h"
#include "game/screens/ZScreenSettings.h"
#include "game/screens/map/ZMapScreen.h"

namespace
{
// Presses and hovers count only where the marker's picture is at least this opaque, so the clear
// corners round it do not react.
constexpr float kMarkerOpacity = 0.6f;
constexpr int kRefusalsBeforeTip = 5;

// Sets both flags together. A null node is accepted, so optional nodes such as the halo can be
// passed unchecked.
void SetShown(ZNode* node, bool shown)
{
    if (!node)
        return;
    node->SetActive(shown);
    node->SetHidden(!shown);
}

// Without a campaign the count is 0, so no grid is built and ShowMarkers shows nothing.
int CampaignLevelCount()
{
    ZLevelControl* campaign = ZLevelControl::PeekInstance();
    return campaign ? int(campaign->GetLevels().size()) : 0;
}

ZLevel* CampaignLevel(int index)
{
    ZLevelControl* campaign = ZLevelControl::PeekInstance();
    if (!campaign || index < 0 || index >= int(campaign->GetLevels().size()))
        return nullptr;
    return campaign->GetLevels()[size_t(index)];
}

void PlaySound(const char* name)
{
    if (ZSound* sound = ZSound::Find(name))
        sound->Play();
}

// The sprite's opacity under the pointer (world position), 0 for anything that is not a sprite.
float OpacityAt(ZNode* node, float x, float y)
{
    auto* sprite = ZEntityCast<ZSprite2D>(node);
    if (!sprite)
        return 0.0f;
    V3 local{x, y, 0.0f};
    sprite->WorldToLocal(local);
    return sprite->HitTest(V2{local.x, local.y});
}
} // namespace

float ZMapScreen::MarkerScale(float worldY, float screenHeight)
{
    // A height of zero would divide by zero below.
    if (screenHeight <= 0.0f)
        return 1.0f;
    // World y is 0 at mid-screen. With a height of 600, y -300 gives t 0 and scale 1.2, y 0 gives
    // 1.0 and y 300 gives 0.8; positions off the screen are held to these ends.
    const float t = std::clamp((worldY + screenHeight * 0.5f) / screenHeight, 0.0f, 1.0f);
    return 1.2f - 0.4f * t;
}

ZMapScreen::SGrid ZMapScreen::BonusGrid(int extra, float w, float h)
{
    SGrid grid;
    if (extra <= 0)
        return grid;
    // The grid is as near square as it can be, with rows rounded up: 7 levels give 3 columns and
    // (7 + 2) / 3 = 3 rows, the last holding one marker. An area 200 wide then has dx 100.
    grid.columns = int(std::ceil(std::sqrt(double(extra))));
    grid.rows = (extra + grid.columns - 1) / grid.columns;
    // A single column or row has no spacing on that axis: it stands in the middle of the area.
    if (grid.columns > 1)
        grid.dx = w / float(grid.columns - 1);
    else
        grid.x0 = w * 0.5f;
    if (grid.rows > 1)
        grid.dy = h / float(grid.rows - 1);
    else
        grid.y0 = h * 0.5f;
    return grid;
}

void ZMapScreen::LayoutBonusLevels()
{
    // Must be read before grid markers are appended, while the list holds only the chart's own. A
    // second call would count the grid's markers as chart markers.
    m_chartMarkers = int(m_markers.size());
    auto* area = ZEntityCast<ZSprite2D>(GetRoot()->FindNode("button_area"));
    // The area only lends its size and place. It is switched off before the early return, so also
    // when no level needs the grid.
    if (area)
        area->SetActive(false);
    const int extra = CampaignLevelCount() - m_chartMarkers;
    if (extra <= 0 || !area || !m_bonusPanel)
        return;
    const V2 size = area->GetScaledSize();
    const V3 p = area->GetWorldPosition();
    const SGrid grid = BonusGrid(extra, size.x, size.y);
    SetShown(m_bonusPanel, false);
    // A grid marker draws with the material of its look itself, not a copy of it: a script may
    // list thousands of levels, and a material each would empty the pool the whole game draws
    // from (8192), leaving the card and the dive without pictures. Without looks the markers
    // share the first one's material.
    ZSprite2D* model = m_markers.empty() ? nullptr : m_markers.front();
    ZMaterial* shared = m_looks[0];
    int made = 0;
    // Both loops test the count, since the last row may be only partly filled.
    for (int r = 0; r < grid.rows && made < extra; ++r)
        for (int c = 0; c < grid.columns && made < extra; ++c, ++made)
        {
            ZSprite2D* marker = nullptr;
            if (shared)
            {
                marker = new ZSprite2D();
                marker->SetMaterial(shared);
            }
            else
            {
                marker = ZSprite2D::Create();
                shared = marker->GetMaterial();
            }
            // Numbering goes on from the chart's markers. The name must begin with "l", or
            // OnLeftDown ignores the marker.
            marker->SetNameF("level_%i", m_chartMarkers + made);
            marker->SetFlags(kNodePickable);
            if (model)
                marker->SetSize(model->GetSize());
            else
                marker->SetSize(24.0f, 24.0f);
            m_bonusPanel->AddChild(marker);
            // p is the area's centre, so half the size leads to its left and top edges; columns
            // run right and rows run down. With p.x 100, width 200 and three columns, x is 0, 100
            // and 200.
            marker->SetWorldPosition(V3{p.x - size.x / 2 + grid.x0 + float(c) * grid.dx,
                                        p.y + size.y / 2 - grid.y0 - float(r) * grid.dy, p.z - 3.0f});
            // Appending in level order keeps a marker's place in the list equal to its level's
            // index in the campaign, which selection, hover and the card rely on.
            m_markers.push_back(marker);
        }
}

void ZMapScreen::SetLook(int marker, int medal)
{
    if (marker < 0 || marker >= int(m_markers.size()))
        return;
    // Medal -1 gives look 0 and medal 3 gives look 4; values beyond are clamped. If that look has
    // no material, the marker keeps its present picture.
    const int look = std::clamp(medal + 1, 0, kMedalLooks - 1);
    if (m_looks[look])
        m_markers[size_t(marker)]->SetMaterial(m_looks[look]);
}

ZMaterial* ZMapScreen::GetLookMaterial(int look) const
{
    return look >= 0 && look < kMedalLooks ? m_looks[look] : nullptr;
}

void ZMapScreen::ResetMarkers()
{
    const int levels = CampaignLevelCount();
    for (size_t i = 0; i < m_markers.size(); ++i)
    {
        ZSprite2D* marker = m_markers[i];
        SetLook(int(i), kMedalNone);
        marker->SetFlags(kNodePickable);
        // This only hides markers that have no level; the others keep their visibility until
        // ShowMarkers decides.
        if (int(i) >= levels)
            SetShown(marker, false);
        if (int(i) < m_chartMarkers)
        {
            const float s = MarkerScale(marker->GetWorldPosition().y, kLogicalHeight);
            marker->SetSpriteScale(V2{s, s});
        }
    }
}

void ZMapScreen::ShowMarkers(int count)
{
    // A shown marker needs both a node and a level: 50 markers and 45 levels limit a count of 60
    // to 45. The unlock cheat ignores the count.
    const int limit = std::min(int(m_markers.size()), CampaignLevelCount());
    const int shown = g_cheatsUnlockAll.GetValue() ? limit : std::clamp(count, 0, limit);
    for (int i = 0; i < int(m_markers.size()); ++i)
        SetShown(m_markers[size_t(i)], i < shown);
    m_shownMarkers = shown;
}

// True means the asked level was allowed and its marker can be seen. Even on false the selection
// has moved: with level 12 the furthest, asking for 15 selects 12 and returns false.
bool ZMapScreen::SelectLevel(int index)
{
    bool valid = true;
    ZLevelControl* campaign = ZLevelControl::PeekInstance();
    if (index < 0)
        index = 0;
    if (!g_cheatsUnlockAll.GetValue() && !g_profileRandomizeLevels.GetValue() &&
        !g_zelkPressUnlock.GetValue())
    {
        const int furthest = campaign ? campaign->GetFurthestLevelIndex() : 0;
        if (index > furthest)
        {
            index = furthest;
            valid = false;
        }
    }
    if (index >= g_profileShowLevels.GetValue())
        ShowMarkers(index);
    if (m_halo)
    {
        SetShown(m_halo, true);
        // The absolute position is set before the relative MoveBy, so repeated selections do not
        // make the halo drift. An index without a marker leaves it in place, and it is hidden at
        // the end.
        if (index < int(m_markers.size()))
            m_halo->SetWorldPosition(m_markers[size_t(index)]->GetWorldPosition());
        ZLevel* level = CampaignLevel(index);
        const float dx = (level && level->medal == kMedalNone) ? 0.0f : -2.0f;
        m_halo->MoveBy(dx, 0.0f, -6.0f);
    }
    m_selected = index;
    if (m_boatMove)
    {
        m_boatMove->easeIn = true;
        m_boatMove->easeOut = false;
    }
    if (campaign)
        campaign->SelectLevel(index);
    // A grid marker counts as visible only while the panel is open. With 40 chart markers and the
    // panel closed, level 42 stays selected but the halo is hidden and the result is false.
    const bool panelOpen = m_bonusPanel && m_bonusPanel->IsActive() && !m_bonusPanel->IsHidden();
    if (index < m_shownMarkers && (panelOpen || index < m_chartMarkers))
        return valid;
    SetShown(m_halo, false);
    return false;
}

void ZMapScreen::OpenPreview(int index)
{
    if (!m_preview)
        return;
    // The card is given its level before the switch, so it already has it when it is entered.
    m_preview->ShowLevel(CampaignLevel(index));
    ZGame::GotoState(m_preview);
}

int ZMapScreen::FindMarker(ZNode* node) const
{
    const auto it = std::find(m_markers.begin(), m_markers.end(), node);
    return it == m_markers.end() ? -1 : int(it - m_markers.begin());
}

void ZMapScreen::OnLeftDown(const SPointerState& state, ZNode* target, bool* handled)
{
    if (!IsTop())
        return;
    // Cleared before the target is tested, so a press on empty water also forgets an earlier press
    // on a story item.
    m_pressedStory = nullptr;
    if (!target)
        return;
    // A story item opens on a release over the item it was pressed on.
    if (IsStoryItem(target))
    {
        m_pressedStory = target;
        if (handled)
            *handled = true;
        return;
    }
    const char* name = target->GetName();
    if (!ZEntityCast<ZSprite2D>(target) || !name || name[0] != 'l')
        return;
    if (OpacityAt(target, state.x, state.y) < kMarkerOpacity)
        return;
    const int index = FindMarker(target);
    if (index < 0)
        return;
    m_pressedNode = target;
    if (handled)
        *handled = true;
    m_mini.SetShown(false);
    if (SelectLevel(index))
    {
        // Set only for an accepted selection; this is what makes the next release open the card.
        m_pressedIndex = index;
        PlaySound("button_click");
        return;
    }
    // Equality makes the tip open on the fifth refusal and not again on the sixth or later.
    if (++m_refusedClicks == kRefusalsBeforeTip)
        if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
            tips->OpenTimedToolTip("onlynextlevel", &target, 1, 3.0f);
    PlaySound("falsemove");
}

void ZMapScreen::OnLeftUp(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)state;
    if (!IsTop())
        return;
    ZNode* pressedStory = m_pressedStory;
    m_pressedStory = nullptr;
    if (m_pressedIndex >= 0)
    {
        m_pressedNode = nullptr;
        if (handled)
            *handled = true;
        // The index is copied and cleared before the state changes, so one press opens one card.
        // The release may be anywhere, as the target is not checked.
        const int index = m_pressedIndex;
        m_pressedIndex = -1;
        OpenPreview(index);
        return;
    }
    // The item pressed, the item hovered and the item under the release must be the same, so
    // dragging off it opens nothing.
    if (m_hoveredStory && pressedStory == m_hoveredStory && target == pressedStory)
    {
        ZNode* item = m_hoveredStory;
        if (handled)
            *handled = true;
        // The go button's highlight goes with the item the player opened.
        auto* flash = ZEntityCast<ZGeom>(m_continueFlash);
        if (auto* itemGeom = ZEntityCast<ZGeom>(item); flash && itemGeom)
        {
            V3 at = itemGeom->GetWorldPosition();
            // Only x and y follow the item; the flash keeps its own depth.
            at.z = flash->GetWorldPosition().z;
            flash->SetWorldPosition(at);
            flash->SetActive(true);
            flash->SetHidden(false);
        }
        const char* name = item->GetName();
        if (m_screens.story && name)
        {
            // The item's node name tells the story screen what to show, so it must be handed over
            // before the switch.
            GetGameShell()->PrepareCampaignScreen("story", 0, name, "", "", "");
            ZGame::GotoState(m_screens.story);
        }
    }
}

void ZMapScreen::OnMouseMove(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)handled;
    if (!IsInPlay())
        return;
    // The boat fades as the pointer comes near, so it never hides a marker.
    if (m_boat && m_carrier)
    {
        const V3 b = m_carrier->GetWorldPosition();
        const float d = std::hypot(b.x - state.x, b.y - state.y);
        // Within 20 units the boat's alpha is 0.25, at 40 it is 0.625 and from 60 on it is 1. This
        // runs before the IsTop test, so it does not need the map to be the top state.
        const float v = std::clamp((d - 20.0f) / 40.0f, 0.0f, 1.0f);
        m_boat->SetAlpha(0.25f + 0.75f * v);
    }
    if (!IsTop())
        return;
    // While the card is up for this same marker it is neither refilled nor moved; if it was
    // hidden, for instance by a press, it may return.
    if ((target != m_hoveredMarker || !m_mini.IsShown()) && ZEntityCast<ZSprite2D>(target) &&
        OpacityAt(target, state.x, state.y) >= kMarkerOpacity)
    {
        const int index = FindMarker(target);
        const bool panelOpen = m_bonusPanel && m_bonusPanel->IsActive() && !m_bonusPanel->IsHidden();
        // While the bonus panel is open, the chart's markers give no small card.
        if (index >= 0 && !(panelOpen && index < m_chartMarkers))
        {
            if (ZLevel* level = CampaignLevel(index))
            {
                // Stops the clock OnMouseOut started, so leaving one marker for another does not
                // hide the new card.
                m_miniHideClock = -1.0;
                m_hoveredMarker = target;
                m_mini.Show(level);
                m_mini.SetShown(true);
                m_mini.Place(state.x, state.y, panelOpen);
            }
            return;
        }
    }
    // Moving onto anything that is neither a marker nor a story item clears the hovered item, and
    // a release then opens no story.
    if (FindMarker(target) < 0)
        m_hoveredStory = IsStoryItem(target) ? target : nullptr;
}

void ZMapScreen::OnMouseOut(const SPointerState& state, ZNode* node, bool* handled)
{
    (void)state, (void)handled;
    // Leaving only notes the time; the card is not hidden here. The null test keeps a null node
    // from matching when no marker has been hovered.
    if (node && node == m_hoveredMarker)
        m_miniHideClock = FrameClockNow();
}
