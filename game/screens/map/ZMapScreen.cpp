// The sea map: its build step, lifecycle, buttons, reaction to settings and profiles, palms,
// story items and the campaign's events.
// Sections:
//   construction and building
//   lifecycle
//   progress
//   buttons
//   settings, profiles and the campaign's events
#include "game/screens/map/ZMapScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/app/ZEngine.h"
#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZGame.h"
#include "engine/app/ZStatsLog.h"
#include "engine/audio/IAudio.h"
#include "engine/audio/ZSound.h"
#include "engine/controllers/ZAnimateTexture2D.h"
#include "engine/controllers/ZHighlight2.h"
#include "engine/controllers/ZInterpolate.h"
#include "engine/core/ZEasing.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZPropertyManager.h"
#include "engine/core/ZRandom.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/resources/IRender.h"
#include "engine/render/resources/ZAnimTexture.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZParticleEmitterSystem.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/ui/ZSprite2D.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/common/IGameShell.h"
#include "game/decoration/ZBackground.h"
#include "game/dive/ZDiveSettings.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/campaign/ZLevelControl.h"
#include "game/dive/crew/ZCharacter.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/screens/ZNewStockDialog.h"
#include "game/screens/ZScreenSettings.h"

namespace
{
// Indexes into both kSoundNames and m_sounds. A new sound goes at the same place in the enum and
// in the names, and the array size and the count in Build's loop grow with it.
enum ESound
{
    kStockAlert,
    kCrewAlert,
    kOcean,
    kBoat,
    kBoatStart,
    kBoatStop,
    kShowMap,
};
constexpr const char* kSoundNames[7] = {"map_stock_alert", "map_crew_alert", "ocean",   "boat",
                                        "boat_start",      "boat_stop",      "show_map"};
// A tenth of a full turn. Neighbouring palms are that far apart in their slow swing, so the
// eleventh moves in step with the first again.
constexpr float kPalmPhase = 0.62831855f;

// Sets the active and the hidden flag together, because the code that asks whether something is
// showing tests both. Null is accepted, so callers can pass on the result of a lookup that found
// no node.
void SetShown(ZNode* node, bool shown)
{
    if (!node)
        return;
    node->SetActive(shown);
    node->SetHidden(!shown);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// construction and building

ZMapScreen::ZMapScreen()
{
    SetFlags(kStateResourcesWhileStacked);
    m_widgets.HearPointer(this);
    for (ZProperty* setting :
         std::initializer_list<ZProperty*>{&g_profileCrewButton, &g_profileEquipButton, &g_profileShowLevels,
                                           &g_profileAmulet, &g_profileBonusLevel, &g_profileShopLevel,
                                           &g_cheatsUnlockAll, &g_profileBonusPanel, &g_profileRotation})
        m_widgets.Listen(setting);
    for (int i = 0; i < kPlaces; ++i)
    {
        // Kept at the place's own index, the same one m_placeButtons uses, so UpdatePlaceButtons
        // can pair setting and button by number.
        m_placeSettings[i] = FindPlaceInfoSetting(i);
        m_widgets.Listen(m_placeSettings[i]);
    }
}

ZMapScreen::~ZMapScreen() = default;

// A card, shop or dialog above the chart makes this false. Clicks and the idle tip depend on it.
bool ZMapScreen::IsTop() const
{
    ZGame* game = ZGame::PeekInstance();
    return game && game->GetTopState() == this;
}

// Returns 0 when the chart is ready and non-zero when a file or a required node is missing. An
// early return leaves m_built unset by this call, and until it is set the setting and profile
// handlers do nothing. The numbered steps look up nodes by their path in the layout, so the layout
// has to be imported before any of them.
int ZMapScreen::Build()
{
    ZGroup* root = GetRoot();
    root->SetName("mapscreen");
    m_widgets.Clear();
    if (int failed = ImportSceneFile(ZResourcePath(kResources), ZSceneTree::GetInstance()); failed != 0)
    {
        std::fprintf(stderr, "Map: %s is missing or broken\n", kResources);
        ZFileNotices::GameFileDamaged(kResources);
        return failed;
    }
    if (int failed = ImportSceneFile(ZResourcePath(kLayout), root); failed != 0)
    {
        std::fprintf(stderr, "Map: %s is missing or broken\n", kLayout);
        ZFileNotices::GameFileDamaged(kLayout);
        return failed;
    }
    // The nodes the map always uses; without them the layout is not a map.
    for (const char* required : {"marker", "marker/boat", "selection_halo", "levels", "dots", "amulet"})
        if (!root->FindNode(required))
        {
            std::fprintf(stderr, "Map: %s lacks the node \"%s\"\n", kLayout, required);
            return 1;
        }

    // 1. Sounds.
    for (int i = 0; i < 7; ++i)
        m_sounds[i] = ZSound::Find(kSoundNames[i]);
    // These two run on until they are stopped; the others keep the looping state they were found
    // with.
    for (int looping : {kOcean, kBoat})
        if (m_sounds[looping])
            m_sounds[looping]->SetLooping(true);

    // 2. The chart, the boat's carrier, the bar's main buttons and the bonus panel.
    m_background = root->FindNode("background");
    m_carrier = ZEntityCast<ZGeom>(root->FindNode("marker"));
    m_continue = m_widgets.FindButton(root, "ui/button_continue");
    m_exit = m_widgets.FindButton(root, "ui/button_exit");
    m_bonusPanel = root->FindNode("bonus_panel");
    m_bonusClose = m_widgets.FindButton(root, "bonus_panel/close_button");
    m_bonusOpen = m_widgets.FindButton(root, "button_bonus");

    // 3. Sparkles on the chart.
    BuildSparkles();

    // 4. The go button's glows, and its flash hidden until the campaign asks for it.
    BuildContinueGlows();
    m_continueFlash = root->FindNode("ui/button_continue/flash");
    // The rest position is read here, before anything moves the flash, because OnLevelEvent has to
    // put it back on the button later.
    if (auto* flash = ZEntityCast<ZGeom>(m_continueFlash))
        m_flashRest = flash->Position();
    SetShown(m_continueFlash, false);

    // 5. The highlight moved onto a newly opened shop or bonus button.
    m_newButtonHighlight = GetGameShell()->CreateSmallHighlight(root);
    if (m_newButtonHighlight)
        m_newButtonHighlight->SetActive(false);

    // 6. The bar and the crew and inventory buttons with their rest positions.
    m_ui = ZEntityCast<ZGeom>(root->FindNode("ui"));
    // Read once, while the bar stands where the layout put it. SlideBar and IsSettling both
    // measure from this point; reading it again during a slide would shift the bar's home.
    if (m_ui)
        m_uiRest = m_ui->Position();
    m_crewButton = m_widgets.FindButton(root, "ui/button_crew");
    m_inventoryButton = m_widgets.FindButton(root, "ui/button_inventory");
    // Taken before ArrangeUiButtons first runs, since that may move a lone button to the midpoint
    // and the layout's own position would then be lost.
    if (m_crewButton)
        m_crewPictureRest = m_crewButton->Position();
    if (m_inventoryButton)
        m_inventoryPictureRest = m_inventoryButton->Position();

    // 7. The volcano's smoke.
    BuildVolcanoSmoke();

    // 8. The seven places.
    for (int i = 0; i < kPlaces; ++i)
        m_placeButtons[i] = m_widgets.FindButton(root, kPlaceNames[i]);

    // 9. Crew badge, shops with their new-stock badges, the bonus games.
    m_crewBadge = root->FindNode("ui/button_crew/level_up");
    char path[64];
    for (int i = 0; i < 3; ++i)
    {
        // Shops are numbered from 1 in the layout and bonus games from 0: i = 0 looks up
        // "button_shop_1", "button_shop_1/new_stock_1" and "button_bonus_0".
        std::snprintf(path, sizeof(path), "button_shop_%i", i + 1);
        m_shopButtons[i] = m_widgets.FindButton(root, path);
        std::snprintf(path, sizeof(path), "button_shop_%i/new_stock_%i", i + 1, i + 1);
        m_newStock[i] = root->FindNode(path);
        SetShown(m_newStock[i], false);
        std::snprintf(path, sizeof(path), "button_bonus_%i", i);
        m_bonusButtons[i] = m_widgets.FindButton(root, path);
        SetShown(m_bonusButtons[i], false);
    }
    PulsateBadges();

    // 10. Tips on their nodes (the tip manager opens them when their own conditions hold).
    if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
    {
        if (m_bonusButtons[0])
            tips->RegisterToolTipForNode("clickbonus1", m_bonusButtons[0], false);
        if (m_continue)
            tips->RegisterToolTipForNode("clickcontinue", m_continue, false);
        if (m_shopButtons[0])
            tips->RegisterToolTipForNode("moreshops", m_shopButtons[0], false);
        if (m_newStock[0])
            tips->RegisterToolTipForNode("shopstock", m_newStock[0], false);
    }

    // 11. Palms, each swaying at its own strength about where the layout puts it.
    if (ZNode* palms = root->FindNode("palmtops"))
        for (ZNode* child = palms->GetFirstChild(); child; child = child->GetNextSibling())
            if (auto* palm = ZEntityCast<ZGeom>(child))
            {
                SPalm record;
                record.node = palm;
                // SwayPalms computes each position from this base and not from the last frame's,
                // so the sway cannot drift. The strength is filled in at the end of Build.
                record.base = palm->Position();
                m_palms.push_back(record);
            }

    // 12. Story items: hidden until their story flag is set.
    m_storyGroup = root->FindNode("story");
    if (m_storyGroup)
        for (ZNode* item = m_storyGroup->GetFirstChild(); item; item = item->GetNextSibling())
        {
            ApplyStoryItem(item, false);
            item->SetFlags(kNodePickable);
            const char* name = item->GetName();
            if (!name)
                continue;
            // The name ties an item to its flag: an item called "wreck" follows the setting
            // "story.wreck". An item without a name is skipped here and stays hidden, and one
            // without a matching setting is kept for HideStoryItems but has no flag to show it.
            m_storyItems[ZNameId(name).Value()] = item;
            const std::string key = std::string("story.") + name;
            if (ZProperty* setting = ZPropertyManager::GetInstance()->Find(key))
            {
                m_widgets.Listen(setting);
                m_storySettings[setting] = item;
            }
        }

    // 13.
    SetShown(m_crewBadge, false);
    // Level 0 closes all three shops, and the next line does the same for the bonus games. The
    // profile's real levels are applied by Refresh when the chart is entered.
    UpdateShopButtons(0, false);
    UpdateBonusButtons(0, false);
    m_widgets.Listen(&g_profileLevel);

    // 14. Markers, their looks, the halo and the boat.
    if (ZNode* dots = root->FindNode("dots"))
    {
        const char* looks[kMedalLooks] = {"none", "complete", "bronze", "silver", "gold"};
        for (int i = 0; i < kMedalLooks; ++i)
            if (auto* sprite = ZEntityCast<ZSprite2D>(dots->FindNode(looks[i])))
                m_looks[i] = sprite->GetMaterial();
        SetShown(dots, false);
    }
    m_halo = ZEntityCast<ZSprite2D>(root->FindNode("selection_halo"));
    SetShown(m_halo, false);
    if (ZNode* levels = root->FindNode("levels"))
        for (int i = 0;; ++i)
        {
            // Counting stops at the first missing number, so the layout must number its markers
            // without a gap: level_0, level_1 and level_3 would give two markers. A marker's index
            // here is also its level's index in Refresh.
            std::snprintf(path, sizeof(path), "level_%i", i);
            auto* marker = ZEntityCast<ZSprite2D>(levels->FindNode(path));
            if (!marker)
                break;
            m_markers.push_back(marker);
        }
    LayoutBonusLevels();
    ResetMarkers();

    // The boat's depth, and its carrier's, are the layout's; so is the size of one frame of the
    // boat's turning sheet (the boat sprite's own size).
    m_boat = ZEntityCast<ZSprite2D>(root->FindNode("marker/boat"));
    if (m_boat)
    {
        // Read before the sheet replaces the picture, because this size tells the loader how large
        // one frame is.
        const V2 frame = m_boat->GetSize();
        m_boatSway = ZBoatSwayController::Create(m_boat);
        if (ZAnimTexture* sheet =
                ZAnimTexture::Load("resources:boat_rotation.png", int(frame.x), int(frame.y), 36, 1))
        {
            // The boat gets a material of its own first; otherwise the sheet would also appear on
            // whatever shares the layout's material.
            m_boat->MakeOwnMaterial();
            if (ZMaterial* material = m_boat->GetMaterial())
                material->SetTexture(0, sheet, true);
            m_boat->SetSize(frame.x, frame.y);
            m_boatFrames = ZAnimateTexture2D::Create(m_boat, false);
            // At rate 0 the sheet does not play by itself. The controller is handed to the boat's
            // mover below, which is why it has to be created first; if the sheet cannot be loaded,
            // the mover is created without it.
            m_boatFrames->frameRate = 0.0f;
            m_boatFrames->animTexture = sheet;
            m_boatFrames->SetPosition(0.0f);
        }
    }
    m_boatMove = ZBoatMoveController::Create(m_carrier, m_boatFrames, this);
    if (m_boatFrames)
        m_boatFrames->SetActive(false);
    ShowMarkers(1);
    // The chart starts with one marker and the boat at level 0. This needs the markers and the
    // boat's mover, so it comes after both.
    SailTo(0, 0, false);

    // 15. The school of fish.
    BuildFlock();

    // 16. The route's pieces (the trail runs while the first one shows), and the small card.
    if (ZNode* segments = root->FindNode("path/segments"))
        for (int i = 0;; ++i)
        {
            // Numbered without gaps like the level markers, and so are the plots below: the first
            // missing number ends the list.
            std::snprintf(path, sizeof(path), "segment_%i", i);
            ZNode* segment = segments->FindNode(path);
            if (!segment)
                break;
            m_segments.push_back(segment);
        }
    if (ZNode* plots = root->FindNode("path/plot"))
        for (int i = 0;; ++i)
        {
            std::snprintf(path, sizeof(path), "plot_%i", i);
            ZNode* plot = plots->FindNode(path);
            if (!plot)
                break;
            m_plots.push_back(plot);
        }
    // 17. The small card.
    if (ZGroup* mini = m_mini.Create())
    {
        root->AddChild(mini);
        m_mini.SetShown(false);
    }

    // 18. The amulet and its keys.
    m_amulet = root->FindNode("amulet");
    for (int i = 0; i < 5; ++i)
    {
        std::snprintf(path, sizeof(path), "amulet/key_%i", i);
        m_amuletKeys[i] = root->FindNode(path);
        SetShown(m_amuletKeys[i], false);
    }
    SetShown(m_amulet, false);

    m_widgets.ListenProfiles(ZProfileManager::GetInstance(), this);
    // Each palm's strength, from the engine's numbers (so a seeded run sways them the same way
    // every time), drawn once the rest of the chart has taken its own.
    for (SPalm& palm : m_palms)
        palm.amplitude = 1.0f + RandomFloat();

    RegisterRouteEvents();
    // Set last, when every node the handlers touch has been looked up. From here on, changed
    // settings and loaded profiles act on the chart.
    m_built = true;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// lifecycle

void ZMapScreen::OnEnter()
{
    m_widgets.OnEnter();
    if (ZBackground* background = ZBackground::PeekInstance())
    {
        background->SetTheme(-1);
        // The chart covers the whole screen: the sea behind it need not be drawn.
        background->Show(false);
    }
    // The chart starts each visit with the boat's sounds counted as stopped and the idle tip's
    // clock at zero, so waiting time from an earlier visit does not count.
    m_boatSoundsRunning = false;
    m_idleTipClock = FrameClockNow();
    // With no profile yet there is nothing to write, so the save on entering is skipped.
    if (ZProfileManager* profiles = ZProfileManager::PeekInstance();
        profiles && profiles->GetProfileCount() > 0)
        profiles->SaveProfile();
    if (m_sounds[kOcean] && !m_sounds[kOcean]->IsPlaying())
        m_sounds[kOcean]->Play();
    // One line each time the chart opens and is left, for whoever follows a session in the log.
    std::printf("Chart: shown\n");
    std::fflush(stdout);
    SetShown(m_bonusOpen, g_profileBonusPanel.GetValue() || g_cheatsUnlockAll.GetValue());
    bool crewNews = false;
    if (ZCharacterScreen* crew = ZCharacterScreen::PeekInstance())
        for (int i = 0; i < 5; ++i)
            if (ZCharacter* member = crew->GetCharacter(i))
            {
                ZPropertyBool* aboard = GetCrewSetting(i);
                // News means a crew member who is aboard and has risen since last being looked at:
                // last viewed at level 2 and now at level 3 raises the badge, while the same rise
                // in someone not yet aboard does not.
                crewNews = crewNews ||
                           (aboard && aboard->GetValue() && member->GetLastViewLevel() < member->GetLevel());
            }
    // Hidden first, so a badge from an earlier visit goes away when there is no news. ShowCrewNews
    // then brings it back together with its alert.
    SetShown(m_crewBadge, false);
    if (crewNews)
        ShowCrewNews();
    m_hoveredStory = nullptr;
    m_mini.SetShown(false);
    // Settings may have changed while the chart was away, so everything that depends on progress
    // is set again here. The argument lets the boat sail if the furthest level has moved on.
    Refresh(true);
    if (IAudio* audio = g_audio)
        audio->FadeOutMusic(1.0f);
    ShowAmuletKeys(g_profileAmulet.GetValue());
    SetShown(m_amulet, g_profileRotation.GetValue());
    ArrangeUiButtons();
    // The smoke stands over the crater from the first frame.
    if (m_smoke)
    {
        m_smoke->Prewarm();
        m_smoke->Prewarm();
        m_smoke->Activate();
    }
}

void ZMapScreen::OnFadeInDone()
{
    // Undoes the SetActiveAll(false) of OnLeave. It comes before the boat's controllers are put to
    // rest, because waking everything under the carrier afterwards could start them again.
    if (m_carrier)
        m_carrier->SetActiveAll(true);
    if (m_boatMove && !m_sailing)
        m_boatMove->SetActive(false);
    if (m_boatFrames)
        m_boatFrames->SetActive(false);
    // A press remembered from before the fade is dropped, so it cannot be completed by a release
    // on the open chart.
    m_pressedNode = nullptr;
    m_pressedIndex = -1;
    // The trail of lights runs along the route while its first piece shows.
    if (m_segments.size() > 1 && m_segments.front()->IsActive() && !m_segments.front()->IsHidden())
    {
        StartPathTrail(4.0);
        m_trailNext = std::max(m_trailNext, 2);
    }
    else
    {
        m_trailTimer = -1.0;
    }
    if (m_pendingLevel >= 0)
    {
        // The level is taken and the request cleared before the preview opens. It is therefore
        // served once, and coming back to the chart does not open the same card again.
        const int index = m_pendingLevel;
        m_pendingLevel = -1;
        SelectLevel(index);
        OpenPreview(index);
    }
    else
    {
        SelectLevel(m_selected);
    }
}

void ZMapScreen::OnLeave()
{
    m_widgets.OnLeave();
    std::printf("Chart: left\n");
    std::fflush(stdout);
    if (m_sounds[kOcean])
    {
        m_sounds[kOcean]->Stop();
    }
    StopBoatSounds(true);
    m_mini.SetShown(false);
    // How long the player looked at the chart, and how smoothly it ran.
    if (ZStatsLog* log = ZStatsLog::PeekInstance();
        log && g_engineStats.GetValue() && log->BeginRecord("mapscreen"))
    {
        const double seconds = FrameClockNow() - GetTimeEntered();
        // The unsigned difference stays right even if the frame counter has wrapped round. Without
        // a renderer the count is 0, and the rate is then logged as 0.
        const uint32_t frames = g_engine && g_engine->GetRender()
                                    ? g_engine->GetRender()->GetFrameCount() - GetFrameEntered()
                                    : 0;
        // The average over the whole visit: 1200 frames in 20 seconds log as 60. A visit of no
        // measurable length logs 0 instead of dividing by zero.
        log->SetFloat("time-spent", float(seconds));
        log->SetFloat("fps", seconds > 0.0 ? float(double(frames) / seconds) : 0.0f);
        log->Flush();
        log->WriteSessionUpdate();
    }
    if (m_carrier)
        m_carrier->SetActiveAll(false);
}

// Moves the bar between its rest position and a point kBarSlide below it. m_barHidden holds where
// the bar is headed, not where it is at the moment, so asking twice for the same direction starts
// no second slide.
void ZMapScreen::SlideBar(bool out)
{
    if (!m_ui || out == m_barHidden)
        return;
    const V3 down{m_uiRest.x, m_uiRest.y - kBarSlide, m_uiRest.z};
    ZInterpolate* slide = out ? ZInterpolate::Create(m_ui, m_uiRest, down, float(kBarSlideSeconds))
                              : ZInterpolate::Create(m_ui, down, m_uiRest, float(kBarSlideSeconds));
    m_barHidden = out;
    // Without an interpolator the bar jumps straight to its end point. It has to get there
    // somehow, or IsSettling would go on reporting a slide that is not running.
    if (!slide)
    {
        m_ui->SetPositionXYZ(out ? down.x : m_uiRest.x, out ? down.y : m_uiRest.y, m_uiRest.z);
        return;
    }
    // Leaving, the bar starts slowly and speeds up; returning, it slows down into its place.
    slide->easing = out ? EaseInCubic : EaseOutCubic;
    slide->releaseSelfAtEnd = true;
    slide->SetActive(true);
}

void ZMapScreen::OnLoseFocus()
{
    // Covered by a card, shop or crew visit: the bar steps out of their way. The new-stock dialog
    // grows out of a shop button and leaves the bar where it is.
    ZGame* game = ZGame::PeekInstance();
    ZNewStockDialog* dialog = ZNewStockDialog::PeekInstance();
    // This asks for the state about to come up, as the dialog is compared with the next state and
    // not with the top one.
    if (game && dialog && game->GetNextState() == dialog)
        return;
    if (IsInPlay())
        SlideBar(true);
}

void ZMapScreen::OnGainFocus()
{
    // The time spent under a card or shop does not count as idling. The slide below does nothing
    // if the bar never left.
    m_idleTipClock = FrameClockNow();
    SlideBar(false);
}

bool ZMapScreen::IsSettling() const
{
    // The slide ends on its end point exactly.
    if (!m_ui)
        return false;
    // The same sum as in SlideBar, so the comparison with the end point can be exact. If one of
    // the two changes, the other must change with it, or the chart would never count as settled.
    const V3 end{m_uiRest.x, m_barHidden ? m_uiRest.y - kBarSlide : m_uiRest.y, m_uiRest.z};
    const V3 at = m_ui->Position();
    return at.x != end.x || at.y != end.y || at.z != end.z;
}

void ZMapScreen::Update(double dt)
{
    const double now = FrameClockNow();
    // 1. The idle tip: at most twice per profile, never right after itself.
    if (IsTop() && m_idleTipClock > kDisarmed && now - m_idleTipClock > kIdleTipSeconds)
    {
        ZPropertyInt* shown = &g_zelkTipClickContinue;
        // The count goes from 0 to 1 to 2 and then bars the tip. The name check keeps it from
        // following itself, and it also holds when the campaign's own tip was the last one.
        if (shown && shown->GetValue() < 2 && m_lastTip != "clickcontinue")
        {
            shown->SetValue(shown->GetValue() + 1);
            m_lastTip = "clickcontinue";
            if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
            {
                ZNode* target = m_continue;
                tips->OpenTimedToolTip("clickcontinue", &target, target ? 1 : 0, 3.0f);
            }
        }
        m_idleTipClock = kDisarmed;
    }
    // 2. A proofing run of every tip ends a second after the chart came up.
    if (g_tipsTest.GetValue() && now - GetTimeEntered() > 1.0)
    {
        if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
            tips->CloseAll();
        g_tipsTest.SetValue(false);
    }
    // 4. The small card closes a moment after the pointer left its marker.
    if (m_miniHideClock >= 0.0 && now - m_miniHideClock > kMiniCardHideSeconds)
    {
        m_mini.SetShown(false);
        m_hoveredMarker = nullptr;
        m_miniHideClock = -1.0;
    }
    // 3. The fish follow their path round the chart.
    UpdateFlock(dt);
    // 5.
    SwayPalms(now);
    // 6.
    UpdateTrail(dt);
    // 7.
    SailOn();
}

void ZMapScreen::SwayPalms(double time)
{
    const float t = float(time);
    constexpr float kPi = 3.14159265f;
    for (size_t k = 0; k < m_palms.size(); ++k)
    {
        const SPalm& palm = m_palms[k];
        // The slow wave takes 5 seconds and is shifted from palm to palm; the quicker one takes
        // about 2.3 seconds and is common to all, so the palms look related without moving as one.
        const float s1 = std::sin(0.4f * kPi * t + float(k) * kPalmPhase);
        const float s2 = std::sin(0.87f * kPi * t);
        const float dx = palm.amplitude * 1.2f * s1 + palm.amplitude * 0.2f * s2;
        // The top sinks as it leans to either side, as on a bending trunk. With strength 1.5, s1 =
        // 1 and s2 = 0 the top moves 1.8 across and 0.72 down.
        palm.node->SetPositionXYZ(palm.base.x + dx, palm.base.y - 0.4f * std::fabs(dx), palm.base.z);
    }
}

// ---------------------------------------------------------------------------------------------
// progress

void ZMapScreen::Refresh(bool animate)
{
    ZLevelControl* campaign = ZLevelControl::PeekInstance();
    const int furthest = campaign ? campaign->GetFurthestLevelIndex() : 0;
    // The selection moves to the furthest level on each refresh, so a caller that wants another
    // level selected has to do it afterwards, as OnFadeInDone does.
    SelectLevel(furthest);
    // The boat is sent on only if it is not already counted from that level and the level has a
    // marker on the chart. The level before is passed along, never below 0: furthest level 4 gives
    // 4 and 3, and level 0 gives 0 and 0.
    if (animate && furthest != m_boatFrom && furthest < m_chartMarkers)
        SailTo(furthest, std::max(furthest - 1, 0), false);
    if (campaign)
    {
        const auto& levels = campaign->GetLevels();
        // The campaign and the layout may differ in length; the shorter one sets the limit, so
        // neither list is read past its end.
        const size_t n = std::min(levels.size(), m_markers.size());
        for (size_t i = 0; i < n; ++i)
            SetLook(int(i), levels[i] ? levels[i]->medal : kMedalNone);
    }
    ShowMarkers(g_profileShowLevels.GetValue());
    ApplyRoute();
    UpdateShopButtons(g_profileShopLevel.GetValue(), false);
    UpdateBonusButtons(g_profileBonusLevel.GetValue(), false);
    UpdatePlaceButtons();
    for (auto& [setting, item] : m_storySettings)
    {
        auto* flag = dynamic_cast<ZPropertyBool*>(setting);
        ApplyStoryItem(item, flag && flag->GetValue());
    }
}

// Shared by the shops and the bonus games. Button i is open when i is below the level, so level 2
// opens the first two; the unlock cheat opens all three. The array must have three entries, of
// which any may be null.
void ZMapScreen::UpdateLockedButtons(ZButton2D* const* buttons, int level, bool animate, int& lastLevel)
{
    const bool all = g_cheatsUnlockAll.GetValue();
    ZProfileManager* profiles = ZProfileManager::PeekInstance();
    const bool busy = profiles && profiles->IsLoading();
    for (int i = 0; i < 3; ++i)
    {
        ZButton2D* button = buttons[i];
        if (!button)
            continue;
        // Read before SetShown changes it, because the highlight is meant for a button that was
        // closed until now.
        const bool was = button->IsActive() && !button->IsHidden();
        const bool open = i < level || all;
        SetShown(button, open);
        // While a profile is loading, its stored level arrives like any other change; without the
        // busy test, shops opened long ago would be highlighted as new.
        if (animate && open && !was && !busy && m_newButtonHighlight)
        {
            // There is one highlight for all of these buttons. If a change opens two at once, it
            // ends on the later one. Switching it off and on makes it start afresh there.
            m_newButtonHighlight->Attach(button);
            m_newButtonHighlight->SetActive(false);
            m_newButtonHighlight->SetActive(true);
        }
    }
    lastLevel = level;
}

void ZMapScreen::UpdateShopButtons(int level, bool animate)
{
    UpdateLockedButtons(m_shopButtons, level, animate, m_shopLevel);
}

void ZMapScreen::UpdateBonusButtons(int level, bool animate)
{
    UpdateLockedButtons(m_bonusButtons, level, animate, m_bonusLevel);
}

void ZMapScreen::UpdatePlaceButtons()
{
    const bool all = g_cheatsUnlockAll.GetValue();
    for (int i = 0; i < kPlaces; ++i)
    {
        auto* flag = dynamic_cast<ZPropertyBool*>(m_placeSettings[i]);
        // A missing setting, or one that is not a bool, gives null from the cast and counts as not
        // yet open.
        SetShown(m_placeButtons[i], all || (flag && flag->GetValue()));
    }
}

void ZMapScreen::ShowAmuletKeys(int count)
{
    // A count of 3 shows keys 0 to 2. Zero or less hides them all, and 5 or more shows them all.
    for (int i = 0; i < 5; ++i)
        SetShown(m_amuletKeys[i], i < count);
}

void ZMapScreen::ArrangeUiButtons()
{
    const bool crew = g_profileCrewButton.GetValue();
    const bool equip = g_profileEquipButton.GetValue();
    SetShown(m_crewButton, crew);
    SetShown(m_inventoryButton, equip);
    if (crew && equip)
    {
        // Both are put back explicitly, since either may have been moved to the midpoint while it
        // was alone.
        if (m_crewButton)
            m_crewButton->SetPositionXYZ(m_crewPictureRest.x, m_crewPictureRest.y, m_crewPictureRest.z);
        if (m_inventoryButton)
            m_inventoryButton->SetPositionXYZ(m_inventoryPictureRest.x, m_inventoryPictureRest.y,
                                              m_inventoryPictureRest.z);
    }
    else if (crew || equip)
    {
        // The one button stands midway between the two places.
        const V3 mid{(m_inventoryPictureRest.x + m_crewPictureRest.x) * 0.5f,
                     (m_inventoryPictureRest.y + m_crewPictureRest.y) * 0.5f, m_crewPictureRest.z};
        if (ZButton2D* button = crew ? m_crewButton : m_inventoryButton)
            button->SetPositionXYZ(mid.x, mid.y, mid.z);
    }
}

void ZMapScreen::ApplyStoryItem(ZNode* item, bool shown)
{
    SetShown(item, shown);
    // A sprite's opacity follows as well, so an item that was faded earlier is fully visible when
    // shown.
    if (auto* sprite = ZEntityCast<ZSprite2D>(item))
        sprite->SetAlpha(shown ? 1.0f : 0.0f);
}

void ZMapScreen::HideStoryItems()
{
    // The pictures alone are hidden; the story flags keep their values, and Refresh shows the
    // items again from them.
    for (auto& [id, item] : m_storyItems)
        ApplyStoryItem(item, false);
}

bool ZMapScreen::IsStoryItem(ZNode* node) const
{
    // True for direct children of the story group. A node deeper inside an item does not count.
    return node && m_storyGroup && node->GetParent() == m_storyGroup;
}

void ZMapScreen::ResetForNewGame()
{
    m_sailing = false;
    m_legStart = m_legEnd = V3{0.0f, 0.0f, 0.0f};
    m_refusedClicks = 0;
    m_pendingLevel = -1;
    m_selected = 0;
    if (m_boatMove)
        m_boatMove->SetActive(false);
    // Before Build there are no markers and no boat to place, and Build itself puts the boat at
    // level 0.
    if (m_built)
        SailTo(0, 0, false);
}

// ---------------------------------------------------------------------------------------------
// buttons

void ZMapScreen::OpenStory(const std::string& page)
{
    if (!m_screens.story)
        return;
    // The page is handed over before the state changes, so the story screen already has it when it
    // opens.
    GetGameShell()->PrepareCampaignScreen("story", 0, page.c_str(), "", "", "");
    ZGame::GotoState(m_screens.story);
}

void ZMapScreen::OnClicked(ZButton2D* button)
{
    // Clicks count while the chart is on top and its root is active, so a button still visible
    // under a card does nothing.
    ZGame* game = ZGame::PeekInstance();
    if (!game || !IsTop() || !GetRoot()->IsActive() || !button)
        return;
    if (button == m_continue)
    {
        // With random levels there is no chosen level to preview, so the button goes directly to
        // the campaign.
        if (g_profileRandomizeLevels.GetValue())
        {
            if (ZLevelControl* campaign = ZLevelControl::PeekInstance())
                game->ClearStates(campaign);
            return;
        }
        OpenPreview(m_selected);
    }
    else if (button == m_exit)
    {
        if (m_screens.mainMenu)
            game->ClearStates(m_screens.mainMenu);
    }
    else if (button == m_inventoryButton)
    {
        if (m_screens.inventory)
            ZGame::GotoState(m_screens.inventory);
    }
    else if (button == m_crewButton)
    {
        // Opening the crew screen answers the news, so the badge goes now. OnEnter raises it again
        // if someone's level is still unseen.
        SetShown(m_crewBadge, false);
        if (m_screens.crew)
            ZGame::GotoState(m_screens.crew);
    }
    else if (button == m_bonusOpen)
    {
        // The selection is kept so that closing the panel can return to it, whatever was selected
        // in between.
        m_bonusRemembered = m_selected;
        SetShown(m_bonusPanel, true);
    }
    else if (button == m_bonusClose)
    {
        SetShown(m_bonusPanel, false);
        SelectLevel(m_bonusRemembered);
    }
    else
    {
        for (int i = 0; i < 3; ++i)
        {
            if (button == m_shopButtons[i])
            {
                if (m_screens.shops[i])
                    ZGame::GotoState(m_screens.shops[i]);
                return;
            }
            if (button == m_bonusButtons[i])
            {
                if (m_screens.bonusGames[i])
                {
                    // The same order as for a story page: the game's number is set first, then the
                    // screen is opened.
                    GetGameShell()->PrepareCampaignScreen("bonus", i, "", "", "", "");
                    ZGame::GotoState(m_screens.bonusGames[i]);
                }
                return;
            }
        }
        for (int i = 0; i < kPlaces; ++i)
            if (button == m_placeButtons[i])
            {
                OpenStory(std::string("info_") + kPlaceNames[i]);
                return;
            }
    }
}

// ---------------------------------------------------------------------------------------------
// settings, profiles and the campaign's events

void ZMapScreen::OnPropertyChanged(ZProperty* property)
{
    // The constructor already listens to these settings, so changes can arrive before Build has
    // found any nodes. They are dropped here without loss, since OnEnter reads the current values.
    if (!m_built || !property)
        return;
    if (property == &g_profileCrewButton || property == &g_profileEquipButton)
        ArrangeUiButtons();
    else if (property == &g_profileShowLevels)
        ShowMarkers(g_profileShowLevels.GetValue());
    else if (property == &g_profileAmulet)
        ShowAmuletKeys(g_profileAmulet.GetValue());
    else if (property == &g_profileBonusLevel)
        UpdateBonusButtons(g_profileBonusLevel.GetValue(), true);
    else if (property == &g_profileShopLevel)
        UpdateShopButtons(g_profileShopLevel.GetValue(), true);
    else if (property == &g_profileLevel)
    {
        // The row of markers grows but never shrinks here: with 3 shown, reaching level 3 shows 4,
        // while with 5 shown the same change does nothing.
        if (m_shownMarkers <= g_profileLevel.GetValue())
            ShowMarkers(g_profileLevel.GetValue() + 1);
    }
    else if (property == &g_cheatsUnlockAll)
    {
        // The cheat affects shops, bonus games and places together, so all are set again; false
        // keeps the boat from sailing because of it.
        Refresh(false);
        SetShown(m_bonusOpen, g_cheatsUnlockAll.GetValue() || g_profileBonusPanel.GetValue());
    }
    else if (property == &g_profileBonusPanel)
        SetShown(m_bonusOpen, g_profileBonusPanel.GetValue() || g_cheatsUnlockAll.GetValue());
    else if (property == &g_profileRotation)
        SetShown(m_amulet, g_profileRotation.GetValue());
    else if (std::find(std::begin(m_placeSettings), std::end(m_placeSettings), property) !=
             std::end(m_placeSettings))
        UpdatePlaceButtons();
    else if (auto it = m_storySettings.find(property); it != m_storySettings.end())
    {
        // The map leads from the changed setting to its item, so one flag touches one picture.
        auto* flag = dynamic_cast<ZPropertyBool*>(property);
        ApplyStoryItem(it->second, flag && flag->GetValue());
    }
}

int ZMapScreen::OnProfileLoaded()
{
    // Puts the chart back to a bare start, so nothing of the previous profile stays visible. The
    // loaded profile's own progress is drawn by Refresh when the chart is entered.
    if (!m_built)
        return 0;
    for (ZNode* badge : m_newStock)
        SetShown(badge, false);
    SetShown(m_bonusPanel, false);
    SailTo(0, 0, false);
    UpdateBonusButtons(0, false);
    UpdateShopButtons(0, false);
    SetShown(m_crewBadge, false);
    HideStoryItems();
    return 0;
}

void ZMapScreen::ShowCrewNews()
{
    SetShown(m_crewBadge, true);
    // The end of a dive may have rung the alert a moment ago: it rings once.
    if (m_sounds[kCrewAlert] && !m_sounds[kCrewAlert]->IsPlaying())
        m_sounds[kCrewAlert]->Play();
}

// Returns true when the dialog has taken the announcement. All refusals come first, and Announce
// is the last condition asked, so an item turned down earlier never reaches the dialog and leaves
// no badge.
bool ZMapScreen::ShowNewStockDialog(ZGameState* state, const char* key)
{
    ZGame* game = ZGame::PeekInstance();
    // The caller names the state it speaks for; if something else has come on top since, the
    // dialog would open over the wrong screen.
    if (!game || !state || game->GetTopState() != state || !key)
        return false;
    if (g_zelkNoPopups.GetValue() || !g_profileToolBelt.GetValue())
        return false;
    // Relaxed play has no air to run out of: new air items are not news there.
    if (g_profileRelaxMode.GetValue())
        if (ZAbilityManager* abilities = ZAbilityManager::PeekInstance();
            abilities && !abilities->IsNonAirItem(key))
            return false;
    ZNewStockDialog* dialog = ZNewStockDialog::PeekInstance();
    if (!dialog || !dialog->TestFlags(kStateLoaded) || !dialog->Announce(key))
        return false;
    // The shop's badge on the chart shows until the player has been there.
    const int shop = ZNewStockDialog::ShopOf(key);
    // Items that belong to none of the three shops are still announced, but there is no badge to
    // light for them.
    if (shop >= 0 && shop < 3)
        SetShown(m_newStock[shop], true);
    return true;
}

void ZMapScreen::OnLevelEvent(const ZEvent& event)
{
    static const ZNameId kTip("tip");
    static const ZNameId kFlash("flash_continue");
    static const ZNameId kMagicLungs("magiclungs");
    if (event.id == kTip)
    {
        const char* tip = event.args.Find("tip");
        if (!tip)
            return;
        // Remembered so that the idle tip does not repeat what the campaign has just said.
        m_lastTip = tip;
        if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
        {
            tips->OpenAndArmToolTip(tip, 3.0f);
            tips->CloseToolTipByName(tip, 3.0f);
        }
        // The idle wait starts over, which keeps the two kinds of tip apart.
        m_idleTipClock = FrameClockNow();
    }
    else if (event.id == kFlash)
    {
        // Back on the go button, wherever a story item last had it.
        if (auto* flash = ZEntityCast<ZGeom>(m_continueFlash))
            flash->SetPositionXYZ(m_flashRest.x, m_flashRest.y, m_flashRest.z);
        SetShown(m_continueFlash, true);
    }
    else if (event.id == kMagicLungs)
    {
        // The first crew member's air is set through the general property call, which takes its
        // value as text. Without a crew screen or a first member the event has no effect.
        if (ZCharacterScreen* crew = ZCharacterScreen::PeekInstance())
            if (ZCharacter* first = crew->GetCharacter(0))
                first->SetProperty(ZNameId("air").Value(), "air", "0.1");
    }
}
