// The dive's game state: level start with its tables, the intro and its music, the frame, pause
// and resume, the keys, the end of the dive and the hand-over of its results.
// Sections:
//   Tables
//   Construction and the air
//   Level start
//   The intro, the frame and the music
//   Pause, focus and removal
//   The end of the dive
//   Showing, the keys and ending by the player
#include "game/dive/ZInGame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/app/ZEngine.h"
#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZGame.h"
#include "engine/audio/IAudio.h"
#include "engine/audio/ZSound.h"
#include "engine/controllers/ZInterpolateBase.h"
#include "engine/controllers/ZPopupTextController.h"
#include "engine/controllers/ZProgressBar.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/ZFont.h"
#include "engine/resource/ZProfileManager.h"
#include "engine/resource/ZResourcePath.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/ui/ZMousePointer.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/common/IGameShell.h"
#include "game/common/ZThemes.h"
#include "game/decoration/ZBackground.h"
#include "game/dive/ZDiveSettings.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/board/ZBoard.h"
#include "game/dive/board/ZBoardHints.h"
#include "game/dive/campaign/ZLevelControlEntry.h"
#include "game/dive/crew/ZCharacter.h"
#include "game/dive/crew/ZCharacterButton.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/dive/crew/ZInventory.h"
#include "game/dive/crew/ZToolBelt.h"
#include "game/dive/hud/ZAmuletIntro.h"
#include "game/dive/hud/ZCompletionBar.h"
#include "game/dive/hud/ZLevelIndicator.h"
#include "game/dive/hud/ZOxygenBar.h"
#include "game/dive/hud/ZScoreBoard.h"
#include "game/dive/hud/ZTreasureBar.h"
#include "game/dive/model/ZBoardRules.h"
#include "game/dive/model/ZLevelLoader.h"
#include "game/dive/model/ZTile.h"
#include "game/dive/model/ZToken.h"

namespace
{
const float kRotationCharge[4] = {30.0f, 24.0f, 18.0f, 12.0f};
const float kAmuletCharge[6] = {1.2f, 1.2f, 1.1f, 1.0f, 0.9f, 0.8f};
const float kBoardRotation[6] = {3.6f, 3.0f, 2.6f, 2.2f, 1.8f, 1.4f};
// The setting allows a fourth step; the table goes on in the same steps rather than read past.
const float kAirFactor[4] = {1.0f, 0.88f, 0.76f, 0.64f};
constexpr double kAmuletMusicDelay = 4.0;
constexpr double kIntroMusicAt = 0.75;
// The developer's zoom step of the board.
constexpr float kDeveloperZoom = 0.9f;
// The Escape key's scan code.
constexpr uint32_t kEscapeScanCode = 1;

void UnlockPointerOnce()
{
    if (ZMousePointer* pointer = ZMousePointer::PeekInstance(); pointer && pointer->GetLockCount() > 0)
        pointer->LockInput(false);
}

void EnableToolTips(bool on)
{
    ZToolTipManager* tips = ZToolTipManager::PeekInstance();
    if (!tips)
        return;
    tips->SetEnabled(on);
    ZMousePointer* pointer = ZMousePointer::PeekInstance();
    if (on)
    {
        if (pointer)
            pointer->AddListener(tips);
        return;
    }
    tips->HideNow();
    if (pointer)
        pointer->RemoveListener(tips);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Tables

float ZInGame::RotationChargeSeconds(int rotateLevel)
{
    return kRotationCharge[std::clamp(rotateLevel, 0, 3)];
}

float ZInGame::AmuletChargeFactor(int amulet)
{
    return kAmuletCharge[std::clamp(amulet, 0, 5)];
}

float ZInGame::BoardRotationSeconds(int amulet)
{
    return kBoardRotation[std::clamp(amulet, 0, 5)];
}

float ZInGame::AirFactor(int airless)
{
    return kAirFactor[std::clamp(airless, 0, 3)];
}

double ZInGame::DiveAirSeconds(double boardAir, int airless, float crewAirFactor)
{
    // A crew member without an air factor would make the air endless; it counts as 1.
    const double crew = crewAirFactor > 0.0f ? double(crewAirFactor) : 1.0;
    return (1.0 / crew) * (boardAir / double(AirFactor(airless)));
}

double ZInGame::IntroProgress(double elapsed, double soundSeconds)
{
    const double t = soundSeconds > 0.0 ? elapsed / soundSeconds : elapsed * 0.5;
    return std::clamp(t, 0.0, 1.0);
}

// ---------------------------------------------------------------------------------------------
// Construction and the air

ZInGame::ZInGame()
{
    SetDiveStarter(this);
    SetDiveHost(this);
}

ZInGame::~ZInGame()
{
    RemoveDiveStarter(this);
    RemoveDiveHost(this);
    if (g_engine && g_engine->GetInput())
        g_engine->GetInput()->RemoveKeyboardListener(this);
    if (m_air)
    {
        m_air->RemoveListener(ZBoard::PeekInstance());
        m_air->StopAir();
    }
    if (m_rotationCharge)
        m_rotationCharge->RemoveListener(this);
    // Once the scene tree is going, it deletes its controllers itself (the popup may be gone).
    if (m_praisePopup && !ZSceneTree::IsShutdownBegun())
        m_praisePopup->ZEventProducer<ZTransientListener>::RemoveListener(static_cast<ZGameState*>(this));
    ReleaseCrewMember();
    // The crew buttons' kind pictures are this HUD's: they go with it.
    for (int kind = 0; kind < ZCharacter::kKindCount; ++kind)
        ZCharacterButton::SetKindMaterials(kind, nullptr, nullptr, nullptr, nullptr);
    // The buttons are the HUD's nodes, still here: they stop calling a dive that goes.
    m_widgets.OnLeave();
    delete m_levelIndicator;
    delete m_ownBelt;
    ZScoreBoard::DestroyInstance();
    if (ZTreasureBar* chest = ZTreasureBar::PeekInstance())
        chest->Release();
}

ZProgressBarTimer* ZInGame::GetAirTimer() const
{
    return m_air;
}

double ZInGame::GetAirTotal() const
{
    return m_air ? m_air->GetDuration() : 0.0;
}

double ZInGame::GetAirRemaining() const
{
    return m_air ? m_air->GetRemaining() : 0.0;
}

double ZInGame::GetLevelStartSeconds() const
{
    // Only a sound whose format is known has a length; the silent audio layer's sounds carry none.
    ZSoundResource* data = m_levelStart ? m_levelStart->GetResource() : nullptr;
    if (!data || data->GetDataSize() <= 0)
        return 0.0;
    const uint32_t rate = data->GetSampleRate();
    const uint32_t channels = data->GetChannels();
    const uint32_t bits = data->GetBitsPerSample();
    if (rate == 0 || rate == 0xFFFFFFFFu || channels == 0 || channels == 255 || bits < 8)
        return 0.0;
    return double(data->GetDataSize()) / double(rate) / double(channels) / double(bits / 8);
}

// ---------------------------------------------------------------------------------------------
// Level start

ZGameState* ZInGame::StartLevel(ZLevel* level)
{
    if (!level)
        return nullptr;
    m_theme = level->theme;
    if (!StartLevel(level->GetBoardName().c_str(), level->number, level->medal))
        return nullptr;
    m_level = level;
    return this;
}

bool ZInGame::StartLevel(const char* boardName, int levelNumber, int bestMedal)
{
    if (!m_hudLoaded)
        Build();
    m_level = nullptr;
    if (m_air)
        m_air->Reset();
    m_frameTime = 0.0;
    m_frames = 0;
    m_lowestFps = 1000.0f;
    m_highestFps = 0.0f;
    m_levelStarted = true;

    ZBoard* board = ZBoard::GetInstance();
    if (ZBackground* background = ZBackground::PeekInstance())
    {
        background->SetTheme(m_theme);
        // The chart and the crew screen, which come before a dive, put the sea away; the board is
        // played over it.
        background->Show(true);
    }
    if (m_theme >= 0)
    {
        board->applyTheme(m_theme);
        for (int i = 0; i < kThemeCount; ++i)
        {
            if (m_themeLights[i])
                m_themeLights[i]->SetHidden(i != m_theme);
        }
    }
    HoldShownThemeLights(true);
    m_playerEnded = false;
    m_phase = kNew;
    m_lost = false;
    m_medalShown = -1;
    m_finalMedal = -1;
    m_introStamp = -1.0e38;
    m_levelNumber = levelNumber;
    m_bestMedal = bestMedal;
    m_levelName = boardName ? boardName : "";

    const int amulet = g_profileAmulet.GetValue();
    if (m_rotationCharge)
        m_rotationCharge->SetDuration(RotationChargeSeconds(g_profileRotateLevel.GetValue()) *
                                      AmuletChargeFactor(amulet));
    // The last dive's lasting abilities end before the factors they change are set afresh.
    if (ZAbilityManager* abilities = ZAbilityManager::PeekInstance())
        abilities->StopAllAbilities();
    m_speedFactor = 1.0f;
    m_chargeFactor = 1.0f;
    m_rotationBoosts = 0;
    if (ZScoreBoard* score = ZScoreBoard::PeekInstance())
        score->SetScore(g_profileScore.GetValue());
    ShowEndDiveButton(false, false);
    m_ending = false;
    if (m_levelIndicator)
        m_levelIndicator->SetLevel(levelNumber == ZLevel::kTestLevelNumber ? 0 : levelNumber);

    // The last dive's treasure went to the player when its results were counted (the end of level
    // may be left before its count has emptied the chest): every dive starts with an empty chest.
    if (ZTreasureBar* chest = ZTreasureBar::PeekInstance())
    {
        chest->SetValue(0);
        chest->Reset();
    }
    const bool ok = board->startLevel(boardName, levelNumber);
    board->prepareLevelView();
    m_phase = kIntro;
    if (ZCompletionBar* bar = ZCompletionBar::PeekInstance())
    {
        const std::vector<uint8_t>& sequence = board->loader().GetArtifactLetters();
        bar->SetupForLevel(std::string(sequence.begin(), sequence.end()), std::string(), board->threshold(0),
                           board->threshold(1), board->threshold(2), board->threshold(3), bestMedal);
    }
    if (m_air)
    {
        const ZCharacterScreen* crew = ZCharacterScreen::PeekInstance();
        const double air = ok ? DiveAirSeconds(board->airTime(), g_profileAirless.GetValue(),
                                               crew ? crew->GetSelectedAirFactor() : 1.0f)
                              : 0.0;
        m_air->SetDuration(air);
        m_air->Reset();
        m_air->StopAir();
    }
    // The first turn is there from the start.
    if (m_rotationCharge)
    {
        m_rotationCharge->Restart();
        m_rotationCharge->Finish();
        m_rotationCharge->SetValue(1.0f);
    }
    EnableRotateButtons(true);
    if (g_audio)
        g_audio->FadeOutMusic(1.0f);
    if (ZToolBelt* belt = ZToolBelt::GetInstance())
        belt->BeginDive();
    for (int i = 0; i < kEffects; ++i)
        SetEffect(i, 0.0f);
    if (m_levelStart)
        m_levelStart->Play();
    m_musicStarted = false;
    if (!ok)
    {
        m_phase = kNew;
        return false;
    }
    return true;
}

void ZInGame::StartPlay()
{
    ZBoard* board = ZBoard::PeekInstance();
    if (board)
    {
        board->fadeStep(1.0f);
        board->resetTips();
        board->startIntro();
    }
    if (m_air)
        m_air->StartAir();
    m_phase = kPlaying;
    // One line as the board takes the player's moves, for whoever waits on a dive (a test's keys,
    // a picture of it). Not "Dive: ", which starts the line of a finished dive.
    std::printf("Dive playing: %s\n", m_levelName.c_str());
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// The intro, the frame and the music

void ZInGame::UpdateIntro(double dt)
{
    (void)dt;
    const double t = IntroProgress(m_frameTime, GetLevelStartSeconds());
    const bool introduceAmulet = g_profileIntroduceAmulet.GetValue();
    ZBoard* board = ZBoard::PeekInstance();
    if (m_phase == kIntro)
    {
        if (t <= 0.5)
        {
            if (board)
                board->fadeStep(float(t / 0.5));
        }
        else if (!introduceAmulet || !m_amuletIntro)
        {
            StartPlay();
        }
        else
        {
            if (board)
                board->fadeStep(1.0f);
            m_phase = kAmuletIntro;
            if (!m_amuletIntro->GetParent())
                GetRoot()->AddChild(m_amuletIntro);
            m_amuletIntro->Show();
            ShowTopBar(false);
        }
        if (m_phase == kIntro)
        {
            if (ZBoardHints* hints = ZBoardHints::PeekInstance())
                hints->SetHintCountdown(ZBoardHints::kHintDelay);
        }
    }
    if (m_phase == kAmuletIntro)
    {
        if (m_amuletIntro && !m_amuletIntro->IsActive() && m_introStamp < -1.0e37)
            m_introStamp = FrameClockNow();
        if (m_introStamp > -1.0e37 && FrameClockNow() - m_introStamp >= kAmuletMusicDelay)
        {
            StartMusic();
            StartPlay();
            g_profileIntroduceAmulet.SetValue(false);
            EnableToolTips(true);
            if (m_pointerLockedByIntro)
            {
                m_pointerLockedByIntro = false;
                UnlockPointerOnce();
            }
        }
    }
}

void ZInGame::Update(double dt)
{
    if (!m_paused)
    {
        ++m_frames;
        m_frameTime += dt;
        if (m_frames > 10 && m_frameTime > 0.0)
        {
            const float fps = float(double(m_frames) / m_frameTime);
            m_lowestFps = std::min(m_lowestFps, fps);
            m_highestFps = std::max(m_highestFps, fps);
        }
        for (int i = 0; i < kEffects; ++i)
            m_effectValues[i] = 0.0f;
        if (ZAbilityManager* abilities = ZAbilityManager::PeekInstance())
            abilities->updateCooldowns(float(dt));
        for (int i = 0; i < kEffects; ++i)
            SetEffect(i, m_effectValues[i]);
        if (m_phase == kIntro || m_phase == kAmuletIntro)
            UpdateIntro(dt);
        UpdateMusicStart();
        ShowDiveScore();
        ConnectDropTargets();
    }
    HoldShownThemeLights(false);
    if (m_phase == kFinishing && m_ending && ReadyToFinish())
        Finish();
    if (m_phase == kEnding)
        m_phase = kFinishing;
}

void ZInGame::UpdateMusicStart()
{
    // Checked every frame until the music runs: the intro's fade ends at half its time, before
    // the music is due, so a check inside the intro alone would leave the dive silent.
    if (m_musicStarted || m_phase < kIntro || m_phase > kPlaying || g_profileIntroduceAmulet.GetValue())
        return;
    if (IntroProgress(m_frameTime, GetLevelStartSeconds()) > kIntroMusicAt)
        StartMusic();
}

bool ZInGame::ReadyToFinish() const
{
    if (m_phase != kEnding && m_phase != kFinishing)
        return false;
    if (ZCompletionBar* bar = ZCompletionBar::PeekInstance(); bar && bar->GetSlidesInFlight() > 0)
        return false;
    if (ZBoardHints* hints = ZBoardHints::PeekInstance())
    {
        if (!hints->GetInFlight().empty() || hints->IsMedalPopupActive())
            return false;
    }
    return true;
}

void ZInGame::StartMusic()
{
    m_musicStarted = true;
    IGameShell* shell = GetGameShell();
    ZBoard* board = ZBoard::PeekInstance();
    ZPlayList* list = nullptr;
    if (board && !board->loader().GetMusic().empty())
        list = shell->FindPlayList(board->loader().GetMusic().c_str());
    if (!list)
    {
        const int theme = std::clamp(m_theme, 0, kThemeCount - 1);
        list = shell->FindPlayList(ThemePlayListName(theme).c_str());
    }
    if (list)
        shell->PlayPlayList(list);
}

// ---------------------------------------------------------------------------------------------
// Pause, focus and removal

void ZInGame::SetPaused(bool paused, bool byMenu)
{
    const bool changed = paused != m_paused;
    m_paused = paused;
    if (paused && byMenu)
    {
        if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
            tips->StartHide();
    }
    ZMousePointer* pointer = ZMousePointer::PeekInstance();
    if (changed && pointer)
    {
        if (!paused)
            UnlockPointerOnce();
        else if (!pointer->IsLocked())
            pointer->LockInput(true);
    }
    // A tool waiting on the board for its second tile goes back to its slot: the board is no
    // place to leave it while the dive is held (the board is veiled, or the player is away).
    if (paused)
    {
        if (ZAbilityManager* abilities = ZAbilityManager::PeekInstance())
            abilities->DisarmAbility();
    }
    ZBoard* board = ZBoard::PeekInstance();
    if (paused && board)
    {
        board->clearSelection();
        board->stopLoops();
    }
    if (ZBoardHints* hints = ZBoardHints::PeekInstance())
        hints->SetPaused(paused);
    if (!paused && m_pausedLabel)
        m_pausedLabel->SetHidden(true);
    if (byMenu)
    {
        if (m_pausedLabel)
            m_pausedLabel->SetHidden(!paused);
        if (board)
            board->setVeiled(paused);
        m_veiled = paused;
        // The pointer waits with the dive, but the way to the game menu stays open under the veil.
        if (pointer && m_levelIndicator)
            pointer->SetLockExempt(paused ? m_levelIndicator->GetMenuButton() : nullptr);
    }
    if (m_amuletIntro && m_amuletIntro->IsActive())
        m_amuletIntro->SetPaused(paused);
    if (m_air)
    {
        if (paused)
            m_air->StopAir();
        else if (m_phase == kPlaying)
            m_air->StartAir();
    }
    if (m_rotationCharge)
    {
        if (paused)
            m_rotationCharge->Pause();
        else if (m_rotationCharge->GetDisplayValue() < 1.0f && !m_rotationCharge->IsExpired())
            m_rotationCharge->Resume();
    }
}

void ZInGame::OnLoseFocus()
{
    // A screen over a veiled dive holds it in the veil's place: the board comes back whole when
    // the screen is gone, and the dive runs on as after any menu.
    if (m_veiled)
        SetPaused(false, true);
    if (ZAbilityManager* abilities = ZAbilityManager::PeekInstance())
        abilities->DisarmAbility();
    SetPaused(true, false);
    if (m_levelIndicator)
        m_levelIndicator->SetMenuEnabled(false);
    if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
        tips->StartHide();
    UnlockPointerOnce();
}

void ZInGame::OnGainFocus()
{
    ZGame* game = ZGame::PeekInstance();
    if (game && game->GetTopState() != this)
        return;
    if (m_paused)
    {
        if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
            pointer->LockInput(true);
    }
    SetPaused(false, false);
    if (m_levelIndicator)
        m_levelIndicator->SetMenuEnabled(true);
}

void ZInGame::OnEnter()
{
    m_widgets.OnEnter();
}

void ZInGame::OnLeave()
{
    m_widgets.OnLeave();
}

void ZInGame::OnRemove()
{
    // Lasting abilities end with the dive that started them, also one left through the menu.
    if (ZAbilityManager* abilities = ZAbilityManager::PeekInstance())
    {
        abilities->DisarmAbility();
        abilities->StopAllAbilities();
    }
    // The member's powers leave with the dive; the next dive binds them again.
    ReleaseCrewMember();
    if (ZBoard* board = ZBoard::PeekInstance())
    {
        board->setInputEnabled(false);
        // Its sounds, pulses and hints end with the dive; the board resets (gravity included).
        board->endCleanup();
    }
    if (m_air)
    {
        m_air->StopAir();
        m_air->StopLeak();
    }
    if (m_chargingSound)
        m_chargingSound->Stop();
    SetPaused(false, true);
    GetGameShell()->HidePopups();
    if (g_engine && g_engine->GetInput())
        g_engine->GetInput()->RemoveKeyboardListener(this);
}

// ---------------------------------------------------------------------------------------------
// The end of the dive

void ZInGame::BeginEndDive()
{
    if (m_ending)
        return;
    m_ending = true;
    m_phase = kEnding;
    EnableRotateButtons(false);
    // Lasting abilities end with the dive (their effects must not outlive the board they act on),
    // and an armed one, a swap's icon waiting on its first tile among them, goes back unused.
    if (ZAbilityManager* abilities = ZAbilityManager::PeekInstance())
    {
        abilities->DisarmAbility();
        abilities->StopAllAbilities();
    }
    if (ZBoard* board = ZBoard::PeekInstance())
        board->setInputEnabled(false);
    if (m_air)
    {
        m_air->StopAir();
        m_air->StopLeak();
    }
}

void ZInGame::Finish()
{
    ZBoard* board = ZBoard::PeekInstance();
    if (board)
    {
        // The tiles sweep out row by row behind the end of the level (its loops stop with it).
        board->startOutro();
        board->highlightEdgeTiles(false, true);
    }
    ZCompletionBar* bar = ZCompletionBar::PeekInstance();
    const int filled = bar ? bar->GetFilledCount() : 0;
    int thresholds[4] = {0, 0, 0, 0};
    for (int m = 0; m < 4; ++m)
        thresholds[m] = bar ? bar->GetThreshold(m) : (board ? board->threshold(m) : 0);
    int medal = MedalLevel(filled, thresholds);
    if (m_medalOverride != -1)
    {
        medal = m_medalOverride;
        m_medalOverride = -1;
    }
    m_finalMedal = medal;
    if (ZAbilityManager* abilities = ZAbilityManager::PeekInstance())
        abilities->StopAllAbilities();

    SDiveResult result;
    result.artifacts = filled;
    result.medal = medal;
    result.treasure = ZTreasureBar::PeekInstance() ? ZTreasureBar::PeekInstance()->GetContent() : 0;
    result.profileTreasure = g_profileTreasure.GetValue();
    result.profileScore = g_profileScore.GetValue();
    result.completionPoints = filled * int32_t(kArtifactPoints);
    result.airLeft = float(GetAirRemaining());
    result.airBonus = AirBonus(GetAirRemaining());
    result.lost = m_lost;
    result.playerEnded = m_playerEnded;
    result.level = m_level;
    result.levelNumber = m_levelNumber;
    char title[16];
    std::snprintf(title, sizeof title, "%i", m_levelNumber);
    // A board played on its own has no campaign number to show.
    result.title = m_levelNumber == ZLevel::kTestLevelNumber ? "-" : title;

    m_phase = kFinished;
    // One line per finished dive: how it ended and the board it left, for play logs and replays. The
    // score is what this dive earns (treasure, artifacts and air, as the end of level counts it);
    // the player's total only takes it in when the end of level opens.
    const long long diveScore = DiveScore(result.treasure, filled, result.airBonus);
    std::printf(
        "Dive: %s ended (%s): medal %d, artifacts %d, treasure %d, score %lld, air left %.2f s, board "
        "%016llx\n",
        m_levelName.c_str(), m_lost ? "lost" : (m_playerEnded ? "surfaced" : "won"), medal, filled,
        int(result.treasure), diveScore, double(result.airLeft),
        board ? static_cast<unsigned long long>(board->gridHash()) : 0ULL);
    std::fflush(stdout);
    // A dive lost for air has the game-over dialog over it, which has no music of its own: the
    // dive's track goes on under it until the chart fades it out.
    if (g_audio && !m_lost)
        g_audio->FadeOutMusic(1.0f);
    IGameShell* shell = GetGameShell();
    ZGame* game = ZGame::PeekInstance();
    if (ZGameState* endScreen = shell->PrepareEndOfLevel(result))
    {
        ZGame::GotoState(endScreen);
        if (result.airLeft <= 0.0f)
            shell->OnDiverOutOfAir();
        return;
    }
    // Without an end-of-level screen the dive keeps the medal itself and goes back to the
    // campaign; a lost dive leaves that to the game-over dialog it opened.
    if (m_level && medal > m_level->medal)
        m_level->medal = medal;
    if (m_lost || !game)
        return;
    if (ZGameState* campaign = game->FindState("levelcontrol"))
        game->ClearStates(campaign);
}

void ZInGame::ShowPraise(int n, const V3& centre)
{
    if (n <= kMinMatchRun)
        return;
    if (!m_praiseLooked)
    {
        ZStringTable* strings = ZStringTable::GetInstance();
        m_praise[0] = strings->GetText("game.good");
        m_praise[1] = strings->GetText("game.verygood");
        m_praise[2] = strings->GetText("game.great");
        m_praise[3] = strings->GetText("game.fantastic");
        m_praiseLooked = true;
    }
    // One praise at a time: the groups of a cascade pop together, and their words would pile up
    // on one another.
    if (m_praisePopup)
        return;
    const char* text = m_praise[std::min(n - kMinMatchRun, 4) - 1];
    ZNode* layer = GetGameShell()->GetPopupLayer();
    ZFont* font = ZFont::Find("font_popup");
    if (!layer || !font)
        return;
    V3 at = centre;
    at.y += 52.0f;
    ZPopupTextController* popup =
        ZPopupTextController::Create(text, font, layer, &at, &at, 1.0f, 1.0f, 0.9f, 0.0f, EaseInCubic, 1.2);
    m_praisePopup = popup;
    popup->ZEventProducer<ZTransientListener>::AddListener(static_cast<ZGameState*>(this));
    popup->SetActive(true);
}

void ZInGame::Ended(ZControllerBase* controller)
{
    if (!controller || controller != m_praisePopup)
    {
        ZGameState::Ended(controller);
        return;
    }
    m_praisePopup->ZEventProducer<ZTransientListener>::RemoveListener(static_cast<ZGameState*>(this));
    m_praisePopup = nullptr;
}

void ZInGame::OnMedalLevel(int medal)
{
    m_medalShown = medal;
    if (ZBoardHints* hints = ZBoardHints::PeekInstance())
        hints->ShowMedal(medal);
}

// ---------------------------------------------------------------------------------------------
// Showing, the keys and ending by the player

void ZInGame::OnShow()
{
    // A board started by name plays with a full belt of the basic tools; a player's own belt and
    // counts are never touched for it.
    ZProfileManager* profiles = ZProfileManager::PeekInstance();
    if (!TestBoard().empty() && !(profiles && profiles->GetCurrent()))
    {
        g_profileNumSlots.SetValue(5);
        static const char* const kTools[5] = {"break3x3", "air2", "swap", "breakrow", "breaktile"};
        ZInventory* inventory = ZInventory::PeekInstance();
        for (int i = 0; i < 5; ++i)
        {
            const int id = ZAbilityManager::FindAbilityId(kTools[i]);
            if (ZPropertyInt* count = inventory ? inventory->GetCountSetting(id) : nullptr)
            {
                for (int step = 0; step < 10; ++step)
                    count->SetValue(count->GetValue() + 1);
            }
        }
        static const char* const kSlots[5] = {"break3x3", "air2", "swap", "breakrow", "breaktile"};
        for (int i = 0; i < 5; ++i)
            g_profileSlot[i].SetValue(kSlots[i]);
    }
    ShowTopBar(g_profileRotation.GetValue());
    ShowAmuletKeys();
    ShowCrewMember();
    if (g_forceAmuletIntro.GetValue())
        g_profileIntroduceAmulet.SetValue(true);
    m_introStamp = -1.0e38;
    if (g_engine && g_engine->GetInput())
        g_engine->GetInput()->AddKeyboardListener(this);
    if (ZBoard* board = ZBoard::PeekInstance())
    {
        board->setInputEnabled(true);
        board->resetExitGlow();
    }
    if (!g_profileIntroduceAmulet.GetValue())
        return;
    ShowTopBar(false);
    if (!m_amuletIntro)
        m_amuletIntro = ZAmuletIntro::Create();
    EnableToolTips(false);
    if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
    {
        pointer->LockInput(true);
        m_pointerLockedByIntro = true;
    }
}

void ZInGame::OnKey(uint32_t scanCode, int32_t character)
{
    if (m_phase != kPlaying)
        return;
    // Escape opens the in-game menu, as the menu button does (the game ignores it over the dive),
    // also while the dive is held by its key.
    if (scanCode == kEscapeScanCode)
    {
        ZGame* game = ZGame::PeekInstance();
        if (m_levelIndicator && (!game || game->GetTopState() == this))
            m_levelIndicator->OpenMenu();
        return;
    }
    // The other keys are a developer's tools: a player's keys never turn, zoom or mark the board.
    ZBoard* board = ZBoard::PeekInstance();
    if (!board || !g_developer.GetValue())
        return;
    switch (character)
    {
    case 'h':
        board->startRotation(-1, 0.0f);
        break;
    case 'g':
        board->startRotation(1, 0.0f);
        break;
    case 'i':
    case 'o':
    {
        const float factor = character == 'i' ? kDeveloperZoom : 1.0f / kDeveloperZoom;
        M33 orientation = board->Orientation();
        for (auto& row : orientation.m)
            for (float& value : row)
                value *= factor;
        board->SetOrientation(orientation);
        break;
    }
    case 'm':
        MarkCurrentTile();
        break;
    default:
        break;
    }
}

void ZInGame::MarkCurrentTile()
{
    ZBoard* board = ZBoard::PeekInstance();
    ZBoardHints* hints = ZBoardHints::PeekInstance();
    ZTile* tile = board ? (board->hoverTile() ? board->hoverTile() : board->selectedTile()) : nullptr;
    ZGroup* layer = hints ? hints->GetRoot() : nullptr;
    auto* mark = layer ? ZEntityCast<ZGeom>(layer->FindNode("tilehighlights/tilehinthalo")) : nullptr;
    if (!tile || !mark)
        return;
    V3 at = ZGeom::WorldPositionOf(tile);
    at.z -= 60.0f;
    PlaceAtWorldPoint(mark, at);
    mark->SetHidden(false);
    mark->SetActive(true);
}

void ZInGame::SalvagePendingTokens()
{
    ZBoard* board = ZBoard::PeekInstance();
    if (!board || m_phase != kPlaying)
        return;
    std::vector<ZToken*> pending;
    for (const ZMovementGroup* batch : board->waitingBatches())
        pending.insert(pending.end(), batch->tokens.begin(), batch->tokens.end());
    for (ZToken* token : pending)
    {
        // A token seen in two batches, or gone with an earlier one, is passed over.
        ZTile* tile = token->getTile();
        if (!tile || tile->getToken() != token || !tile->isMatchable())
            continue;
        board->showSalvaged(token);
        board->removeToken(token, true);
    }
    board->resolveAllWaiting();
}

void ZInGame::EndDiveAsPlayer()
{
    BeginEndDive();
    if (ZCompletionBar* bar = ZCompletionBar::PeekInstance())
        bar->SetPlayerEnded();
    if (ZBoard* board = ZBoard::PeekInstance())
        board->clearSelection();
}
