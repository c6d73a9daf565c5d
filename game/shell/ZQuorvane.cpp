// The game object's life outside loading: start, the keyboard, focus, music, popups, spawned
// effects and the game's own dialogs.
// Sections:
//   Construction and start
//   The frame, focus and keys
//   Transitions, splash, notices and the stack's switches
//   Music and dialogs
//   Effects and popups
//   Screens
//   The shop's items
//   Saving and the campaign map
#include "game/shell/ZQuorvane.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/statvfs.h>

#include "engine/app/ZEngine.h"
#include "engine/app/ZEngineMain.h"
#include "engine/app/ZEngineSettings.h"
#include "engine/audio/IAudio.h"
#include "engine/audio/ZPlayList.h"
#include "engine/audio/ZSound.h"
#include "engine/controllers/ZAnimateGeom.h"
#include "engine/controllers/ZFadeIn.h"
#include "engine/controllers/ZHighlight2.h"
#include "engine/controllers/ZPopupTextController.h"
#include "engine/core/ZEasing.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZTextFormat.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "engine/fs/ZUserDataFolder.h"
#include "engine/platform/ZTerminationWatch.h"
#include "engine/render/ZFont.h"
#include "engine/render/ZRenderFont.h"
#include "engine/render/resources/IRender.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/resource/ZHighscoreTable.h"
#include "engine/resource/ZProfileManager.h"
#include "engine/resource/ZPropertyFile.h"
#include "engine/resource/ZResourceManager.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/scene/ZSprite.h"
#include "engine/scene/ZSpriteParticle.h"
#include "engine/ui/ZButton2D.h"
#include "engine/ui/ZDialogGameState.h"
#include "engine/ui/ZLayer2D.h"
#include "engine/ui/ZMousePointer.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/common/ZCrew.h"
#include "game/common/ZMusic.h"
#include "game/decoration/ZBackground.h"
#include "game/dive/ZDiveSettings.h"
#include "game/dive/ZInGame.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/board/ZBoardHints.h"
#include "game/dive/campaign/ZLevelControl.h"
#include "game/dive/crew/ZBonusEndOfLevel.h"
#include "game/dive/crew/ZCharacter.h"
#include "game/dive/crew/ZCharacterScreen.h"
#include "game/dive/crew/ZInventory.h"
#include "game/dive/crew/ZInventoryScreen.h"
#include "game/dive/hud/ZCompletionBar.h"
#include "game/dive/model/ZArtifact.h"
#include "game/dive/model/ZTile.h"
#include "game/dive/model/ZTokenType.h"
#include "game/hiddenobject/ZHiddenObjectGame.h"
#include "game/hiddenobject/ZHiddenObjectLevel.h"
#include "game/screens/ZCredits.h"
#include "game/screens/ZGameHelpMenu.h"
#include "game/screens/ZLevelPreview.h"
#include "game/screens/ZNewStockDialog.h"
#include "game/screens/ZShop.h"
#include "game/screens/map/ZMapScreen.h"
#include "game/shell/ZGameFilesCheck.h"
#include "game/shell/ZGameHighscoreMenu.h"
#include "game/shell/ZGameMainMenu.h"
#include "game/shell/ZGameProfileMenu.h"
#include "game/shell/ZGameSettingsMenu.h"
#include "game/shell/ZInGameMenu.h"
#include "game/shell/ZShellSettings.h"

// The end of level and the story screen.
#include "game/screens/ZGameEndOfLevel.h"
#include "game/screens/ZGameStoryScreen.h"

namespace
{
constexpr uint32_t kEscapeScanCode = 1;
// Print Screen comes down with its virtual key as the character; the keypad's '*' shares the
// scan code and comes down as the '*' it types.
constexpr uint32_t kPrintScreenScanCode = 0x37;
constexpr int32_t kPrintScreenKey = 0x2C;
// What the developer keys give: a share of every crew power and experience points.
constexpr float kDeveloperCharge = 0.25f;
constexpr int kDeveloperExperience = 100;
// How far a floating text rises over its life.
constexpr float kPopupRise = 40.0f;
// Less room than this on the disk of a folder a save could not be written to: the disk is full
// (a save's files are a few kilobytes; what is left below this the system keeps for itself).
constexpr uint64_t kFullDiskBytes = 256 * 1024;

const char* Localized(const char* key)
{
    ZStringTable* strings = ZStringTable::PeekInstance();
    return strings ? strings->GetText(key) : key;
}

void SetText(ZFontText* node, const char* key)
{
    if (node)
        node->SetText(Localized(key));
}

// A notice's text kept inside its panel and above its OK button: a text that would run past the
// button from where the layout puts it goes up, as far as the panel's top allows, and one that does
// not fit even then is drawn smaller. Its lines are counted as they will be drawn.
void FitNoticeText(ZDialogGameState* state)
{
    constexpr float kMargin = 10.0f;
    ZDialog2D* dialog = state ? state->GetDialog() : nullptr;
    auto* text = dialog ? ZEntityCast<ZFontText>(dialog->GetTextNode()) : nullptr;
    ZButton2D* button = dialog ? dialog->GetAcceptButton() : nullptr;
    auto* panel = dialog ? ZEntityCast<ZSprite>(dialog->FindNode("panel")) : nullptr;
    auto* idle = button ? ZEntityCast<ZSprite>(button->FindNode("idle")) : nullptr;
    if (!text || !text->GetFont() || !panel || !idle)
        return;
    const float lineHeight = text->GetLineHeight() != ZFontText::kFontLineHeight
                                 ? text->GetLineHeight()
                                 : float(text->GetFont()->GetLineHeight());
    const float lines = float(ZRenderFont::LineStarts(*text, text->GetWideText()).size() + 1);
    const float height = lines * lineHeight;
    V3 position;
    text->GetPosition(position);
    // The text hangs from its position; the limits in the same frame as that position.
    const float offset = text->GetWorldPosition().y - position.y;
    const float top = panel->GetWorldPosition().y + panel->GetLocalRect().top - kMargin - offset;
    const float bottom = button->GetWorldPosition().y + idle->GetLocalRect().top + kMargin - offset;
    float scale = 1.0f;
    if (position.y - height < bottom)
    {
        position.y = std::min(top, bottom + height);
        if (position.y - height < bottom && height > 0.0f)
            scale = (top - bottom) / height;
        text->SetPosition(position);
    }
    // The glyphs are drawn at the node's scale; the text's own scale keeps them in place.
    if (text->GetTextScale().x != scale || text->GetTextScale().y != scale)
    {
        text->SetTextScale({scale, scale});
        text->SetScale({scale, scale, scale});
    }
}

// The words of a set-aside notice: the kind's own text filled in, or, when the string table has no
// such text or it wants other arguments, the words for any file (one, or many).
std::string SetAsideWords(const std::string& key, int count, const char* name)
{
    ZStringTable* strings = ZStringTable::PeekInstance();
    const bool many = count > 1;
    const char* format = strings ? strings->Find(key.c_str()) : nullptr;
    if (format)
    {
        std::string text = many ? FormatChecked(format, {count, name}) : FormatChecked(format, {name});
        if (text != format || !std::strchr(format, '%'))
            return text;
    }
    const char* any = many ? ZFileNotices::kManyFilesKey : ZFileNotices::kAnyFileKey;
    return many ? FormatChecked(Localized(any), {count, name}) : FormatChecked(Localized(any), {name});
}

// An effect name the board and the abilities pass, mapped to the template that draws it.
const char* TemplateForEffect(const char* name)
{
    static const struct
    {
        const char* effect;
        const char* templ;
    } kMap[] = {
        {"dust", "dust_particle_template"},
        {"power_particle_squid", "power_octopus_particle_template"},
        {"power_particle_jelly", "power_jelly_particle_template"},
        {"power_particle_urchin", "power_urchin_particle_template"},
        {"yellowglowburst", "yellow_pulse_particle_template"},
    };
    for (const auto& entry : kMap)
        if (std::strcmp(entry.effect, name) == 0)
            return entry.templ;
    return name;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and start

ZQuorvane::ZQuorvane()
{
    // Story files come from the language's folder first, then from the common one.
    if (ZFileSystem* fs = ZFileSystem::GetInstance())
        if (ZMountTable* table = fs->GetMountTable())
        {
            table->AddMount("story", "localized:story", "", false);
            table->AddMount("story", "resources:story", "", false);
        }
    ZEngine::TrackLowestFreeMemory();
    SetGameShell(this);
    // What an earlier game in this process found is no concern of this one.
    ZFileNotices::Clear();
}

ZQuorvane::~ZQuorvane()
{
    SetGameShell(nullptr);
    // A game torn down without the engine's close: the notices' thread is stopped, waited for a
    // moment at most. After the close this waits for nothing: the close's stop was the one wait.
    ZFileNotices::Stop();
    if (ZEngine* engine = ZEngine::PeekInstance())
        if (ZInput* input = engine->GetInput())
            input->RemoveKeyboardListener(this);
    ZGame::RemoveListener(this);
    // The game's screens give back their fonts and button sounds now, with the game's other
    // references below; the engine deletes the scene, then frees what nobody holds.
    if (ZSceneTree* tree = ZSceneTree::PeekInstance())
        ReleaseSceneResources(tree);
    // Spawned effects still in the popup layer go with the scene; the list only forgets them.
    m_effects.clear();
    // Screens made here, in the order they were made. Their roots stay in the scene tree, which
    // the engine deletes after the game.
    delete m_splash;
    ZInGame::DestroyInstance();
    m_inGame = nullptr;
    // The hints and the bar keep pointers into the dive's scene, which goes with the engine; the
    // shared token and tile pictures are given back before the engine releases its resources.
    ZBoardHints::DestroyInstance();
    ZCompletionBar::DestroyInstance();
    ZArtifactRegistry::DestroyInstance();
    ReleaseTokenTypeTextures();
    ZTile::releaseSharedVisuals();
    // The map listens to the campaign's story flags, so it goes first.
    ZMapScreen::DestroyInstance();
    m_mapScreen = nullptr;
    ZLevelPreview::DestroyInstance();
    m_levelPreview = nullptr;
    if (ZLevelControl* campaign = ZLevelControl::PeekInstance(); campaign && m_okCancelDialog)
        m_okCancelDialog->ZEventProducer<IDialogListener>::RemoveListener(campaign);
    ZLevelControl::DestroyInstance();
    m_campaign = nullptr;
    ZBackground::DestroyInstance();
    ZBubbles::ClearPool();
    // The crew's screens and the bonus games; the games listen to the ok/cancel question, so they
    // go before it.
    m_prizeRelay.prize = nullptr;
    if (m_bonusDialog)
        m_bonusDialog->SetListener(nullptr);
    ZHiddenObjectGame::ReleaseAll();
    for (ZHiddenObjectGame*& game : m_hiddenGames)
        game = nullptr;
    ZBonusEndOfLevel::DestroyInstance();
    m_bonusDialog = nullptr;
    ZInventoryScreen::DestroyInstance();
    m_inventoryScreen = nullptr;
    ZCharacterScreen::DestroyInstance();
    m_characterScreen = nullptr;
    delete m_mainMenu;
    delete m_settingsMenu;
    delete m_inGameMenu;
    delete m_profileMenu;
    delete m_highscoreMenu;
    delete m_okCancelDialog;
    delete m_restartDialog;
    delete m_noticeDialog;
    delete m_saveFailureDialog;
    if (m_damagedFilesDialog)
        m_damagedFilesDialog->ZEventProducer<IDialogListener>::RemoveListener(&m_quitOnAnswer);
    if (m_setAsideDialog)
        m_setAsideDialog->ZEventProducer<IDialogListener>::RemoveListener(&m_toldOnAnswer);
    delete m_setAsideDialog;
    delete m_damagedFilesDialog;
    delete m_gameOverDialog;
    delete m_nameDialog;
    ZCredits::DestroyInstance();
    m_credits = nullptr;
    ZGameHelpMenu::DestroyInstance();
    m_helpMenu = nullptr;
    // The shops and the new-stock dialog.
    for (ZShop*& shop : m_shops)
    {
        delete shop;
        shop = nullptr;
    }
    ZNewStockDialog::DestroyInstance();
    m_newStock = nullptr;
    ZGameStoryScreen::DestroyInstance();
    m_storyScreen = nullptr;
    ZGameEndOfLevel::DestroyInstance();
    m_endOfLevel = nullptr;
    // Play lists belong to the resource manager: the game gives back the references it took and
    // deletes none of them (deleting them here freed them a second time at shutdown).
    ReleasePlayLists();
    for (ZFont* font : {m_fontPopup, m_fontPopupBlue})
        if (font)
            font->Release();
    ZInventory::DestroyInstance();
    ZAbilityManager::DestroyInstance();
    if (ZHighscoreTable* table = ZHighscoreTable::PeekInstance())
    {
        if (!AreWritesHeld())
        {
            const plat::ZSaveHold hold; // as the quit save's: untimed
            table->Save();
        }
        ZHighscoreTable::Destroy();
    }
    // The tool tips' typewriter belongs to their text node, which deletes it with the scene.
}

void ZQuorvane::ReleaseSceneResources(ZNode* node)
{
    for (ZNode* child = node->GetFirstChild(); child; child = child->GetNextSibling())
    {
        if (auto* text = ZEntityCast<ZFontText>(child))
            text->SetFont(nullptr);
        if (auto* button = ZEntityCast<ZButton2D>(child))
            for (int32_t state = 0; state < ZButton2D::kStateCount; ++state)
                button->SetStateSound(state, nullptr);
        ReleaseSceneResources(child);
    }
}

bool ZQuorvane::AreWritesHeld()
{
    const ZProfileManager* profiles = ZProfileManager::PeekInstance();
    return profiles && profiles->AreWritesHeld();
}

ZGameState* ZQuorvane::GetTop()
{
    ZGame* game = ZGame::PeekInstance();
    return game ? game->GetTopState() : nullptr;
}

void ZQuorvane::Start()
{
    if (m_started)
        return;
    m_started = 1;
    // A test board runs on a new player's settings, and the whole run leaves every player's files
    // alone.
    const bool testBoard = g_engine && KeepTestBoardFromCommandLineOnly(g_engine->commandLine.Words(),
                                                                        g_engine->commandLine.Count());
    // 1. Every player gets a second set of progress for relaxed play.
    ZProfileManager* profiles = ZProfileManager::GetInstance();
    profiles->AddSubProfileName(kRelaxSubProfile);
    profiles->HoldWrites(testBoard);
    if (testBoard)
        profiles->ForgetProfiles();
    else
    {
        profiles->ScanProfiles(true);
        // A set-aside a game ended before it could tell (or before the player answered it) is
        // told at this start, as one made now.
        std::string userData;
        if (GetUserDataFolder(userData, nullptr, "") == 0)
            ZFileNotices::FindKeptLater(userData);
    }
    // 2. Keyboard; Escape is the game's to handle, never the engine's quit.
    if (g_engine)
    {
        if (ZInput* input = g_engine->GetInput())
            input->AddKeyboardListener(this);
        g_engine->ClearFlags(kEngineEscQuits);
    }
    // 3. Singletons the screens use. The ability manager comes before the inventory, whose
    // item counts are the manager's items. The campaign plays its levels on the dive screen,
    // which installs itself as the campaign's dive starter when the loader makes it.
    ZHighscoreTable::GetInstance();
    ZAbilityManager::GetInstance();
    ZInventory::GetInstance();
    m_campaign = ZLevelControl::GetInstance();
    // 4. Own state events and the demo event.
    ZGame::AddListener(this);
    m_gameDemoId = ZNameId("gamedemo").Value();
    ZEventManager::GetInstance()->AddListener(this, ZNameId("gamedemo"));
    // 5. Pointer images in the first layer, renamed "game"; a second layer is hidden.
    if (ZLayer2DManager* layers = ZLayer2DManager::GetInstance())
    {
        if (ZLayer2D* first = layers->GetLayer(0))
            first->name = "game";
        if (ZLayer2D* second = layers->GetLayer(1); second && second->group)
            second->group->SetHidden(true);
    }
    ZMousePointer* pointer = ZMousePointer::GetInstance();
    pointer->CreatePointerSprites("resources:pointer.png", 0);
    pointer->CreatePointerSprites("resources:pointer_down.png", 1);
    // 6. A test board goes straight to play: no splash.
    if (!TestBoard().empty())
        g_zelkSplashScreen.SetValue(false);
    // 7, 8. The splash loads the game from its load point; without it the loader runs now.
    ShowSplash();
    if (!m_splash)
        LoadGame();
    else
        ZGame::GotoState(m_splash);
    // 9. Under the fixed step everything queued so far is in before the first frame, as a recorded
    // session expects; on the real clock the first frames come at once and the pictures as they
    // are decoded.
    if (ZResourceManager* resources = ZResourceManager::PeekInstance();
        resources && g_engineFixedStep.GetValue() > 0.0f)
        resources->WaitForPendingLoads();
    if (g_engine && g_engine->GetRender())
        g_engine->GetRender()->FlushUploadQueue();
    // 10.
    m_transitionsEnabled = 1;
    SetWaitForLoading(true);
}

// ---------------------------------------------------------------------------------------------
// The frame, focus and keys

void ZQuorvane::Update(double dt)
{
    ZGame::Update(dt);
    // A test board left for the main menu ends the test run: the screens the board did not need
    // are made, the player who was there is greeted with every file of theirs read again (the
    // loader loads the profile, and with it the campaign and the crew, once the screens exist),
    // and from here on the game is saved as usual. Nothing of the board's own dive was kept to be
    // written.
    if (m_restOfLoadingDue && m_mainMenu && GetTopState() == static_cast<ZGameState*>(m_mainMenu))
    {
        if (ZProfileManager* profiles = ZProfileManager::PeekInstance())
        {
            profiles->HoldWrites(false);
            profiles->ScanProfiles(false);
        }
        // The board's dives were no player's: the high scores are the saved ones again.
        if (ZHighscoreTable* table = ZHighscoreTable::PeekInstance())
            table->Reload();
        g_zelkBoard.SetValue(std::string());
        LoadRest();
    }
    // The campaign steps after the screens, so an entry sees the switch its screen asked for.
    if (m_campaign)
        ZLevelControl::GetInstance()->Update();
    // The wheel turns exactly while a switch waits for loading.
    ShowLoading(GetPendingState() != nullptr);
    // The notices of damaged files come first, then that of a refused file; the name entry
    // waits until they are answered.
    OpenFileNoticesWhenReady();
    OpenNoticeWhenReady();
    OpenSaveFailureNoticeWhenReady();
    OpenNameEntryWhenReady();
    // One line each time the name entry is up and still, for whoever waits on it (a player's keys
    // in a test, a picture of it).
    ZGameState* top = GetTopState();
    const bool nameEntryUp = m_nameDialog && top == static_cast<ZGameState*>(m_nameDialog) &&
                             top->IsActive() && !top->IsInTransition();
    if (nameEntryUp && !m_nameEntryUp)
    {
        std::printf("Name entry: shown\n");
        std::fflush(stdout);
    }
    m_nameEntryUp = nameEntryUp ? 1 : 0;
    // One line each time the screen on top comes to rest: on, neither fading in nor out, its parts
    // where they stay, and the screens taking input again (they take none while a switch fades or
    // waits for its loads). Whoever plays the game from outside waits for it before the next
    // input, which a screen still fading, or a button still sliding under the pointer, would let
    // pass.
    const bool resting = top && top->IsActive() && !top->TestFlags(kStateFadingIn | kStateFadingOut) &&
                         !top->IsSettling() && !GetNextState() && !GetPendingState() && !IsInputBlocked();
    if (resting && top != m_restingTop)
    {
        std::printf("Screens: at rest\n");
        std::fflush(stdout);
    }
    m_restingTop = resting ? top : nullptr;
    UpdateEffects();
    // Focus loss holds the game paused until focus comes back.
    if (m_musicHeld && g_engine && !g_engine->RedrawOnPaint())
    {
        g_engine->SetFlags(kEnginePaused);
        if (IAudio* audio = g_engine->GetAudio())
            audio->PauseAll(true);
    }
}

bool ZQuorvane::OnFocusLost()
{
    if (!g_enginePauseOnBlur.GetValue())
        return false;
    m_musicHeld = 1;
    if (g_engine && g_engine->GetAudio())
        g_engine->GetAudio()->PauseAll(true);
    // The running dive pauses as from its menu: its air stops and the board hides under the
    // paused label, so nothing runs out or can be studied while the player is away.
    if (ZInGame* dive = TopDive(); dive && !dive->IsPaused())
        dive->SetPaused(true, true);
    if (ZHiddenObjectGame* game = TopBonusGame())
        game->Pause(true);
    return true;
}

bool ZQuorvane::OnFocusGained()
{
    if (!g_enginePauseOnBlur.GetValue())
        return false;
    m_musicHeld = 0;
    if (g_engine && g_engine->GetAudio())
        g_engine->GetAudio()->PauseAll(false);
    if (ZInGame* dive = TopDive(); dive && dive->IsPaused())
        dive->SetPaused(false, true);
    if (ZHiddenObjectGame* game = TopBonusGame())
        game->Pause(false);
    // False lets the engine leave its paused state; answering true here would keep the game
    // paused for good, since nothing else clears the engine's pause.
    return false;
}

void ZQuorvane::OnKey(uint32_t scanCode, int32_t character)
{
    // Print Screen saves the picture on the desktop, whatever shows.
    if (scanCode == kPrintScreenScanCode && character == kPrintScreenKey)
    {
        if (g_engine)
        {
            g_engine->TakeScreenshot();
            // What the picture cannot show: sprites the frame left out while their picture was
            // still missing. A recorded session reads this line for every picture it takes.
            if (const IRender* render = g_engine->GetRender())
            {
                std::printf("Screenshot: %u sprites left out without their picture\n",
                            render->GetSpritesLackingPicture());
                std::fflush(stdout);
            }
        }
        return;
    }
    ZGameState* top = GetTop();
    if (!top || (m_nameDialog && top == static_cast<ZGameState*>(m_nameDialog)))
        return;
    if (scanCode == kEscapeScanCode)
    {
        // Escape answers the damaged-files notice as its button does.
        if (m_damagedFilesDialog && top == static_cast<ZGameState*>(m_damagedFilesDialog))
            m_quitOnAnswer.OnDialogAccepted(m_damagedFilesDialog);
        else if (top == static_cast<ZGameState*>(m_mainMenu))
        {
            if (g_engine)
                g_engine->SetFlags(kEngineQuit);
        }
        else if (m_inGame && top == m_inGame)
        {
            // The dive's own pause menu comes with the dive; nothing opens it before then.
        }
        else if (m_campaign && top == m_campaign && m_mainMenu)
        {
            // The campaign shows nothing of its own while it moves between screens: Escape there
            // is always a way back to the main menu.
            ClearStates(static_cast<ZGameState*>(m_mainMenu));
        }
        else if ((m_inGameMenu && top == static_cast<ZGameState*>(m_inGameMenu)) ||
                 (m_settingsMenu && top == static_cast<ZGameState*>(m_settingsMenu)) ||
                 (m_highscoreMenu && top == static_cast<ZGameState*>(m_highscoreMenu)) ||
                 (m_helpMenu && top == m_helpMenu))
        {
            PopState();
        }
        return;
    }
    // 'p' and space hold the dive and let it go again; the board hides while it waits, as under
    // the pause menu, so the pause is no time to study it.
    if (character == 'p' || character == ' ')
    {
        if (ZInGame* dive = TopDive(); dive && (dive->IsPaused() || dive->IsPlaying()))
            dive->SetPaused(!dive->IsPaused(), true);
        return;
    }
    if (g_developer.GetValue())
        OnDeveloperKey(top, character);
}

void ZQuorvane::OnDeveloperKey(ZGameState* top, int32_t character)
{
    if (character == 'W')
    {
        g_cheatsUnlockAll.SetValue(!g_cheatsUnlockAll.GetValue());
        return;
    }
    if (m_mapScreen && top == m_mapScreen)
    {
        // On the chart 'i' stocks ten of every item but the skip and fills the belt.
        ZLevelControl* campaign = ZLevelControl::PeekInstance();
        if (campaign && character == 'n')
            campaign->NextEntry();
        else if (campaign && character == 'b')
            campaign->PreviousEntry();
        else if (character == 'i')
        {
            if (ZInventory* inventory = ZInventory::PeekInstance())
                inventory->FillForTesting();
        }
        return;
    }
    ZInGame* dive = TopDive();
    if (!dive || !dive->IsPlaying() || dive->IsPaused())
        return;
    // Tools armed without a belt slot: the manager makes the instance and tells no one of its use.
    static const struct
    {
        int32_t key;
        int item;
    } kArmKeys[] = {{'r', 2}, {'s', 3}, {'b', 7}, {'m', 8}};
    for (const auto& arm : kArmKeys)
        if (character == arm.key)
        {
            if (ZAbilityManager* abilities = ZAbilityManager::PeekInstance())
                if (abilities->ArmAbilityById(arm.item))
                    abilities->SetSilent(true);
            return;
        }
    ZCharacterScreen* crew = ZCharacterScreen::PeekInstance();
    ZCharacter* member = crew ? crew->GetSelected() : nullptr;
    switch (character)
    {
    case 'a':
        // A quarter of every power of the diving member.
        if (member)
            member->AddChargeToAll(kDeveloperCharge);
        break;
    case 'c':
        if (member)
            member->FillAll();
        break;
    case 'T':
        dive->ChargeRotationNow();
        break;
    case 'f':
        dive->SalvagePendingTokens();
        break;
    case 'l':
        // The level again from its start, as after a lost dive.
        if (m_campaign)
            ClearStates(m_campaign);
        break;
    case 'n':
        dive->SkipLevel();
        break;
    case 'x':
        if (crew)
            crew->AddCrewExperience(kDeveloperExperience, V3{0.0f, 0.0f, 0.0f});
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Transitions, splash, notices and the stack's switches

void ZQuorvane::OnStarted(const V3& position, ZInterpolate* tween)
{
    (void)position, (void)tween;
    if (m_transitionSound)
        m_transitionSound->Play();
}

void ZQuorvane::Ended(ZControllerBase* controller)
{
    if (controller && controller == m_exclusivePopup)
        m_exclusivePopup = nullptr;
}

void ZQuorvane::OnSplashFinished(ZSplashScreen* splash)
{
    (void)splash;
    OnSplashDone();
}

void ZQuorvane::OnSplashDone()
{
    ZProfileManager* profiles = ZProfileManager::PeekInstance();
    // Asked once the main menu is in place, so the menu shows dimmed behind the dialog.
    if (profiles && profiles->GetProfileCount() > 0)
        m_nameEntryDue = IsCurrentPlayerUnnamed() ? 2 : 0;
    else
        m_nameEntryDue = 1;
}

bool ZQuorvane::IsCurrentPlayerUnnamed()
{
    ZProfileManager* profiles = ZProfileManager::PeekInstance();
    SProfileInfo* current = profiles && !AreWritesHeld() ? profiles->GetCurrent() : nullptr;
    if (!current)
        return false;
    // "No name" is what the profiles call a player without one; an earlier version wrote it into a
    // player file that had started afresh.
    const SProfileInfo* top = current->GetTop();
    return !top->named || top->name.find_first_not_of(" \t") == std::string::npos || top->name == "No name";
}

void ZQuorvane::OpenNameEntryWhenReady()
{
    if (!m_nameEntryDue || !m_mainMenu || GetPendingState() || GetNextState())
        return;
    ZGameState* top = GetTopState();
    if (top != static_cast<ZGameState*>(m_mainMenu) || top->IsInTransition() || !top->IsActive())
        return;
    const uint8_t due = m_nameEntryDue;
    m_nameEntryDue = 0;
    if (!m_profileMenu)
        return;
    if (due == 1)
        m_profileMenu->OpenDialog();
    else if (IsCurrentPlayerUnnamed())
        if (ZProfileManager* profiles = ZProfileManager::PeekInstance())
            m_profileMenu->OpenNameDialogFor(profiles->GetCurrentIndex());
}

void ZQuorvane::NoticeAtMainMenu(const char* textKey)
{
    if (!textKey)
        return;
    ZStringTable* strings = ZStringTable::PeekInstance();
    m_noticeDue = strings ? strings->GetText(textKey) : textKey;
}

void ZQuorvane::OpenNoticeWhenReady()
{
    if (m_noticeDue.empty() || !m_mainMenu || GetPendingState() || GetNextState())
        return;
    ZGameState* top = GetTopState();
    if (top != static_cast<ZGameState*>(m_mainMenu) || top->IsInTransition() || !top->IsActive())
        return;
    const std::string text = std::move(m_noticeDue);
    m_noticeDue.clear();
    if (!m_noticeDialog)
        return;
    m_noticeDialog->SetText(text.c_str());
    m_noticeDialog->SetAcceptTarget(nullptr);
    m_noticeDialog->SetDismissTarget(nullptr);
    GotoState(m_noticeDialog);
}

void ZQuorvane::OpenSaveFailureNoticeWhenReady()
{
    if (m_saveFailureTold || !m_saveFailureDialog || GetPendingState() || GetNextState())
        return;
    const ZProfileManager* profiles = ZProfileManager::PeekInstance();
    if (!profiles || profiles->GetSaveFailure().empty())
        return;
    // Over whatever the player looks at, once it stands still: never over the splash or a running
    // dive, nor over another dialog.
    ZGameState* top = GetTopState();
    if (!CanShowNoticeOver(top) || top == m_inGame)
        return;
    m_saveFailureTold = 1;
    std::string folder = profiles->GetSaveFailure();
    if (const size_t slash = folder.rfind('/'); slash != std::string::npos && slash > 0)
        folder.resize(slash);
    // A full disk is said as one: the player frees space, not looks for what stops the writing.
    struct statvfs disk;
    const bool full = statvfs(folder.c_str(), &disk) == 0 && disk.f_frsize > 0 &&
                      uint64_t(disk.f_bavail) * disk.f_frsize < kFullDiskBytes;
    if (full)
        std::printf("Save failure: the player is told that the disk of \"%s\" is full\n", folder.c_str());
    else
        std::printf("Save failure: the player is told that \"%s\" cannot be written\n", folder.c_str());
    std::fflush(stdout);
    m_saveFailureDialog->SetText(
        FormatChecked(Localized(full ? "notice.savefailed.full" : "notice.savefailed"), {folder.c_str()})
            .c_str());
    m_saveFailureDialog->SetAcceptTarget(nullptr);
    m_saveFailureDialog->SetDismissTarget(nullptr);
    GotoState(m_saveFailureDialog);
}

bool ZQuorvane::CanShowNoticeOver(ZGameState* top) const
{
    if (!top || top->IsInTransition() || !top->IsActive() || top == static_cast<ZGameState*>(m_splash))
        return false;
    for (ZGameState* dialog :
         {static_cast<ZGameState*>(m_nameDialog), static_cast<ZGameState*>(m_okCancelDialog),
          static_cast<ZGameState*>(m_restartDialog), static_cast<ZGameState*>(m_noticeDialog),
          static_cast<ZGameState*>(m_saveFailureDialog), static_cast<ZGameState*>(m_setAsideDialog),
          static_cast<ZGameState*>(m_damagedFilesDialog), static_cast<ZGameState*>(m_gameOverDialog)})
        if (dialog && top == dialog)
            return false;
    return true;
}

bool ZQuorvane::CanDrawDamagedFilesNotice() const
{
    ZDialog2D* dialog = m_damagedFilesDialog ? m_damagedFilesDialog->GetDialog() : nullptr;
    auto* text = dialog ? ZEntityCast<ZFontText>(dialog->GetTextNode()) : nullptr;
    return dialog && dialog->GetAcceptButton() && text && text->GetFont();
}

void ZQuorvane::OpenFileNoticesWhenReady()
{
    // A notice that cannot be drawn (its layout, its button or its font missing) would leave the
    // player a screen without a word: the system's own message box says it, whatever shows, and
    // its button ends the game with an error.
    if (!m_damagedFilesTold && ZFileNotices::AreGameFilesDamaged() && !CanDrawDamagedFilesNotice())
    {
        m_damagedFilesTold = 1;
        std::printf(
            "Damaged files: the notice cannot be drawn; the system's message box tells the player (the "
            "first: %s)\n",
            ZFileNotices::FirstDamagedGameFile().c_str());
        std::fflush(stdout);
        ZGameFilesCheck::TellBySystem(g_engine ? g_engine->GetDisplayName() : nullptr);
        RequestExitCode(1);
        if (g_engine)
            g_engine->SetFlags(kEngineQuit);
        return;
    }
    if (GetPendingState() || GetNextState())
        return;
    ZGameState* top = GetTopState();
    if (!CanShowNoticeOver(top))
        return;
    // A screen of the game that could not be built leaves the player nothing to go on with: the
    // notice stands over whatever shows, even a running dive, and its one answer ends the game.
    // It is drawn from the notices' own layout, so a broken screen layout cannot take it along.
    if (!m_damagedFilesTold && m_damagedFilesDialog && ZFileNotices::AreGameFilesDamaged())
    {
        m_damagedFilesTold = 1;
        std::printf("Damaged files: the player is told the game's files are damaged (the first: %s)\n",
                    ZFileNotices::FirstDamagedGameFile().c_str());
        std::fflush(stdout);
        m_damagedFilesDialog->SetText(Localized("notice.damagedfiles"));
        m_damagedFilesDialog->SetAcceptTarget(nullptr);
        m_damagedFilesDialog->SetDismissTarget(nullptr);
        GotoState(m_damagedFilesDialog);
        return;
    }
    // A file of the player's set aside is told over a screen the player can go on from, never
    // over a running dive.
    if (!m_setAsideDialog || top == m_inGame)
        return;
    ZFileNotices::SSetAside aside;
    if (!ZFileNotices::TakeSetAside(aside))
        return;
    m_setAsideShown.assign(1, aside);
    // Every set-aside of a kind is told together: however many a start found, one notice says how
    // many and names the first.
    for (ZFileNotices::SSetAside& more : ZFileNotices::TakeSetAsideOfKind(aside.textKey))
        m_setAsideShown.push_back(std::move(more));
    std::string name = aside.asideName;
    if (const size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    for (const ZFileNotices::SSetAside& told : m_setAsideShown)
        std::printf("Set aside: the player is told that a file was kept as \"%s\"\n", told.asideName.c_str());
    std::fflush(stdout);
    const int count = int(m_setAsideShown.size());
    const std::string text = SetAsideWords(count > 1 ? ZFileNotices::ManyKeyOf(aside.textKey) : aside.textKey,
                                           count, name.c_str());
    m_setAsideDialog->SetText(text.c_str());
    FitNoticeText(m_setAsideDialog);
    m_setAsideDialog->SetAcceptTarget(nullptr);
    m_setAsideDialog->SetDismissTarget(nullptr);
    GotoState(m_setAsideDialog);
}

void ZQuorvane::STellOnAnswer::OnDialogAccepted(ZDialogGameState* state)
{
    (void)state;
    if (shell)
        shell->OnSetAsideAnswered();
}

void ZQuorvane::OnSetAsideAnswered()
{
    // Handed over whole, not copied: a notice of a hundred thousand files is answered within a frame.
    const size_t answered = m_setAsideShown.size();
    ZFileNotices::Told(std::move(m_setAsideShown));
    std::printf("Set aside: the player answered the notice (%zu file(s))\n", answered);
    std::fflush(stdout);
    m_setAsideShown.clear();
}

void ZQuorvane::SQuitOnAnswer::OnDialogAccepted(ZDialogGameState* state)
{
    (void)state;
    std::printf("Damaged files: the player ends the game\n");
    std::fflush(stdout);
    if (g_engine)
        g_engine->SetFlags(kEngineQuit);
}

void ZQuorvane::OnSplashImageShown(ZSplashScreen* splash)
{
    (void)splash;
    LoadGame();
}

void ZQuorvane::OnStateSwitched(ZGameState* current, ZGameState* previous)
{
    (void)previous;
    // Asked on every switch, not on a screen's first showing: whichever screen was on top before
    // (the chart fades the music out, the pause menu holds it), the music comes back with the
    // screen that owns it.
    const auto* screen = dynamic_cast<const IScreenMusic*>(current);
    if (!screen)
        return;
    const std::string name = screen->GetScreenMusic();
    if (!name.empty())
        PlayScreenMusic(FindPlayList(name.c_str()));
}

void ZQuorvane::OnSwitchPending(ZGameState* state)
{
    (void)state;
    ShowLoading(true);
}

void ZQuorvane::OnPendingSwitchStarted(ZGameState* state)
{
    (void)state;
    ShowLoading(false);
}

void ZQuorvane::ShowLoading(bool on)
{
    if (m_loadingShown == uint8_t(on ? 1 : 0))
        return;
    m_loadingShown = on ? 1 : 0;
    if (m_loadingNode)
        m_loadingNode->SetHidden(!on);
    if (ZNode* spin = m_loadingNode ? m_loadingNode->FindNodeAnywhere("loading_anim") : nullptr)
        spin->SetActive(on);
}

void ZQuorvane::OnEvent(const ZEvent& event)
{
    if (event.id.Value() != m_gameDemoId)
        return;
    PlayPlayList(ZPlayList::Find("theme"));
}

// ---------------------------------------------------------------------------------------------
// Music and dialogs

ZPlayList* ZQuorvane::FindPlayList(const char* name)
{
    return name ? ZPlayList::Find(name) : nullptr;
}

void ZQuorvane::PlayPlayList(ZPlayList* list)
{
    IAudio* audio = g_engine ? g_engine->GetAudio() : nullptr;
    if (!audio || !list)
        return;
    // Lists are told apart by the name id: the list that already plays only comes back up.
    if (audio->IsMusicOn() && audio->GetPlayListCopy().GetListId() == list->GetListId() &&
        list->GetListId() != ZNameId::kNone)
    {
        audio->FadeInMusic(1.0f);
        return;
    }
    audio->PlayPlayList(list);
}

void ZQuorvane::ShowGameOver(bool completed)
{
    if (!m_gameOverDialog)
        return;
    if (m_gameOverCompletedNode)
        m_gameOverCompletedNode->SetHidden(!completed);
    if (m_gameOverNode)
        m_gameOverNode->SetHidden(completed);
    m_gameOverDialog->SetAcceptTarget(completed ? nullptr : m_campaign);
    // A dive lost for air: its level's card opens again once the chart is back, to try again. A
    // board played on its own is no level of the chart and has no card there.
    if (!completed && m_inGame)
        if (ZMapScreen* map = ZMapScreen::PeekInstance())
            if (const int number = static_cast<ZInGame*>(m_inGame)->GetLevelNumber();
                number >= 1 && number != ZLevel::kTestLevelNumber)
                map->SetPendingLevel(number - 1);
    SetText(m_gameOverTip, completed ? "gameover.completetext" : "tip.air.text");
    SetText(m_gameOverHeadline, completed ? "gameover.complete" : "gameover.surface");
    GotoState(m_gameOverDialog);
}

void ZQuorvane::ShowConfirmDialog(ZGameState* next)
{
    if (!m_okCancelDialog)
        return;
    if (m_confirmText.empty())
        m_confirmText = Localized("general.sure");
    m_okCancelDialog->SetText(m_confirmText.c_str());
    m_okCancelDialog->SetAcceptTarget(next);
    m_okCancelDialog->SetDismissTarget(nullptr);
    GotoState(m_okCancelDialog);
}

// ---------------------------------------------------------------------------------------------
// Effects and popups

ZNode* ZQuorvane::FindParticleTemplate(const char* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < kTemplateCount; ++i)
        if (std::strcmp(kTemplateNames[i], name) == 0)
            return m_templates[i];
    // The screens' own templates join the shared group with their resource lists.
    ZNode* group = ZSceneTree::GetInstance()->FindNode("particletemplates");
    return group ? group->FindNode(name) : nullptr;
}

void ZQuorvane::SpawnParticleEffect(const char* name, const V3& position)
{
    if (!name || !m_popupLayer)
        return;
    ZNode* source = FindParticleTemplate(TemplateForEffect(name));
    if (!source)
        return;
    ZNode* effect = source->Clone();
    if (!effect)
        return;
    // The game takes the effect out itself after its lifetime; a particle that deleted itself as
    // well would be released twice.
    if (auto* particle = ZEntityCast<ZSpriteParticle>(effect))
    {
        particle->deleteOnTimeout = false;
        particle->deleteOnInactive = false;
        particle->hideOnTimeout = true;
    }
    effect->SetName(name);
    m_popupLayer->AddChild(effect);
    if (auto* geom = ZEntityCast<ZGeom>(effect))
    {
        geom->SetPosition(position);
        geom->SetIs2D(true);
    }
    effect->SetHidden(false);
    effect->SetActive(true);
    m_effects.push_back({effect, FrameClockNow() + kEffectLifetime});
}

void ZQuorvane::UpdateEffects()
{
    const double now = FrameClockNow();
    for (size_t i = 0; i < m_effects.size();)
    {
        if (m_effects[i].endTime <= now)
        {
            m_effects[i].node->Release();
            m_effects[i] = m_effects.back();
            m_effects.pop_back();
        }
        else
            ++i;
    }
}

ZPopupTextController* ZQuorvane::SpawnPopup(const char* text, ZNode* parent, const V3& at, double duration)
{
    // The text rises a little while it shrinks and fades, then releases itself: a controller left
    // inactive would leave its text standing over everything that comes after.
    V3 end = at;
    end.y += kPopupRise;
    ZPopupTextController* popup = ZPopupTextController::Create(text, m_fontPopup, parent, &at, &end, 1.0f,
                                                               0.25f, 0.9f, 0.0f, EaseInCubic, duration);
    if (popup)
        popup->SetActive(true);
    return popup;
}

void ZQuorvane::ShowPopupAt(const char* text, bool exclusive, double duration, ZNode* parent)
{
    if (!text || (exclusive && m_exclusivePopup))
        return;
    ZNode* into = parent ? parent : m_popupLayer;
    if (!into)
        return;
    // Over its parent's place; in the popup layer that is the middle of the screen.
    V3 at{};
    if (auto* geom = ZEntityCast<ZGeom>(parent))
        at = geom->GetWorldPosition();
    ZPopupTextController* popup = SpawnPopup(text, into, at, duration);
    if (popup && exclusive)
    {
        m_exclusivePopup = popup;
        popup->ZEventProducer<ZTransientListener>::AddListener(this);
    }
}

void ZQuorvane::ShowPopup(const char* text, double duration, const V3& position)
{
    if (!text || !m_popupLayer)
        return;
    SpawnPopup(text, m_popupLayer, position, duration);
}

void ZQuorvane::ShowExclusivePopup(const char* text, double duration, const V3& position)
{
    if (!text || !m_popupLayer || m_exclusivePopup)
        return;
    ZPopupTextController* popup = SpawnPopup(text, m_popupLayer, position, duration);
    if (popup)
    {
        m_exclusivePopup = popup;
        popup->ZEventProducer<ZTransientListener>::AddListener(this);
    }
}

void ZQuorvane::HidePopups()
{
    if (!m_popupLayer)
        return;
    for (ZNode* child = m_popupLayer->GetFirstChild(); child; child = child->GetNextSibling())
        child->SetHidden(true);
}

ZNode* ZQuorvane::GetPopupLayer()
{
    return m_popupLayer;
}

ZHighlight2* ZQuorvane::CreateSmallHighlight(ZNode* target)
{
    ZMaterial* material = ZMaterial::Find("highlight_small");
    if (!target || !material)
        return nullptr;
    ZHighlight2* highlight = ZHighlight2::Create(target, material, 40.0f, target);
    if (highlight)
        highlight->SetActive(false);
    return highlight;
}

// ---------------------------------------------------------------------------------------------
// Screens

void ZQuorvane::HideBackdrop(ZGameState* state)
{
    ZSceneTree* tree = ZSceneTree::PeekInstance();
    ZNode* backdrop = state && state->GetRoot() ? state->GetRoot()->FindNode("backdrop") : nullptr;
    if (backdrop && tree && tree->FindNode("background"))
        backdrop->SetHidden(true);
}

void ZQuorvane::AttachFaders(ZGameState* state)
{
    if (!state || !state->GetRoot())
        return;
    ZFadeIn* in = ZFadeIn::Create(state->GetRoot());
    ZFadeOut* out = ZFadeOut::Create(state->GetRoot());
    if (in)
        in->SetActive(false);
    if (out)
        out->SetActive(false);
    state->SetFadeControllers(in, out);
}

ZInGame* ZQuorvane::TopDive() const
{
    return m_inGame && GetTop() == m_inGame ? static_cast<ZInGame*>(m_inGame) : nullptr;
}

ZHiddenObjectGame* ZQuorvane::TopBonusGame() const
{
    ZGameState* top = GetTop();
    for (ZHiddenObjectGame* game : m_hiddenGames)
        if (game && top == game)
            return game;
    return nullptr;
}

ZGameState* ZQuorvane::PrepareEndOfLevel(const SDiveResult& result)
{
    // A lost dive has the game-over dialog, which goes back to the campaign itself.
    if (!m_endOfLevel || result.lost)
        return nullptr;
    m_endOfLevel->SetResult(result);
    return m_endOfLevel;
}

ZGameState* ZQuorvane::GetCampaignScreen(const char* kind, int number)
{
    if (!kind)
        return nullptr;
    if (std::strcmp(kind, "characters") == 0)
        return m_characterScreen;
    if (std::strcmp(kind, "bonus") == 0)
        return GetBonusGame(number);
    if (std::strcmp(kind, "shop") == 0)
        return number >= 0 && number < 3 ? m_shops[number] : nullptr;
    if (std::strcmp(kind, "story") == 0)
        return m_storyScreen;
    if (std::strcmp(kind, "map") == 0)
        return m_mapScreen;
    // Where the campaign sends the player when it has nothing to play.
    if (std::strcmp(kind, "mainmenu") == 0)
        return m_mainMenu;
    return nullptr;
}

void ZQuorvane::PrepareCampaignScreen(const char* kind, int number, const char* story, const char* mission,
                                      const char* value, const char* tip)
{
    if (!kind)
        return;
    if (std::strcmp(kind, "characters") == 0 && m_characterScreen)
    {
        // The member the entry introduces is the one the screen opens on.
        m_characterScreen->Load();
        const int member = ParseCrewName(value);
        if (member >= 0)
            m_characterScreen->SelectCharacter(member, false);
        if (tip && *tip)
            m_characterScreen->SetPendingTip(tip);
    }
    else if (std::strcmp(kind, "bonus") == 0)
    {
        ZHiddenObjectGame* game = GetBonusGame(number);
        if (!game)
            return;
        // A named mission plays that level; none (or one the game does not have) a level of the
        // game's own choosing.
        ZHiddenObjectLevel* level = nullptr;
        if (mission && *mission)
        {
            game->Load();
            for (ZHiddenObjectLevel* candidate : game->GetLevels())
                if (candidate && std::strcmp(candidate->GetName(), mission) == 0)
                    level = candidate;
            if (!level)
                std::fprintf(stderr, "Campaign: bonus game %i has no level \"%s\"; playing another\n",
                             number + 1, mission);
        }
        if (level)
            game->StartLevel(level);
        else
            game->PickLevel();
    }
    else if (std::strcmp(kind, "shop") == 0 && number >= 0 && number < 3 && m_shops[number])
        m_shops[number]->SetPendingTip(tip);
    else if (std::strcmp(kind, "story") == 0 && m_storyScreen)
        m_storyScreen->SetStartPage(story);
}

bool ZQuorvane::ShowBonusPrize(IBonusPrize* prize, bool startPage, bool won)
{
    if (!prize || !m_bonusDialog || m_bonusDialog->Load() != 0)
        return false;
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    SBonusPrize shown;
    shown.title = text(prize->GetPrizeTitle());
    shown.intro = text(prize->GetPrizeIntro());
    shown.wonText = text(prize->GetPrizeWonText());
    shown.missedText = text(prize->GetPrizeMissedText());
    shown.item = prize->GetPrizeItem();
    // The level counts treasure in coins for a player without the tool belt; the dialog counts
    // hundreds then.
    const int count = prize->GetPrizeCount();
    shown.count = g_profileToolBelt.GetValue() ? count : count / 100;
    shown.shop = prize->GetPrizeLocation();
    m_bonusDialog->SetPrize(shown);
    m_prizeRelay.prize = prize;
    m_bonusDialog->SetListener(&m_prizeRelay);
    if (startPage)
        m_bonusDialog->ShowStart();
    else
        m_bonusDialog->ShowResult(won);
    GotoState(m_bonusDialog);
    return true;
}

void ZQuorvane::ShowNewStock(const char* key)
{
    // New stock is told over the sea chart only, and only to a player with the tool belt: pushed
    // while the campaign switches screens, the dialog took the campaign's next screen off the
    // stack and left the player on the main menu.
    // The map decides (pop-ups allowed, the belt in use, relaxed play) and lights its shop's badge.
    ZMapScreen* map = ZMapScreen::PeekInstance();
    if (map && FindState("mapscreen") == map)
        map->ShowNewStockDialog(map, key);
}

// ---------------------------------------------------------------------------------------------
// The shop's items

int ZQuorvane::FindItemId(const char* name)
{
    return ZAbilityManager::FindAbilityId(name);
}

const char* ZQuorvane::GetItemName(int id)
{
    const ZAbilityManager* abilities = ZAbilityManager::PeekInstance();
    return abilities ? abilities->GetItemName(id) : nullptr;
}

int ZQuorvane::GetItemPrice(int id)
{
    ZAbilityManager* abilities = ZAbilityManager::PeekInstance();
    return abilities ? abilities->GetItemPrice(id) : 0;
}

int ZQuorvane::PickAffordableItem(int budget, int* price)
{
    if (ZAbilityManager* abilities = ZAbilityManager::PeekInstance())
        return abilities->PickAffordableItem(budget, price);
    if (price)
        *price = 0;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Saving and the campaign map

void ZQuorvane::SaveOnExit()
{
    // A game asked to end by the system has a short time to go, but what it saves on the way out
    // is the player's last play: its syncs may take seconds on a busy machine, and the shutdown's
    // clock stands still for them (up to a bound).
    const plat::ZSaveHold hold;
    // The end of a dive writes its results as it opens; one closed before it was entered (its
    // pictures still loading) has not.
    if (ZGameEndOfLevel* results = ZGameEndOfLevel::PeekInstance(); results && results->IsWaitingToCommit())
        results->Commit();
    if (ZProfileManager* profiles = ZProfileManager::PeekInstance();
        profiles && profiles->GetProfileCount() > 0)
        profiles->SaveProfile();
    if (g_engine && g_engine->GetMainConfig())
        g_engine->GetMainConfig()->Save();
    if (ZHighscoreTable* table = ZHighscoreTable::PeekInstance(); table && !AreWritesHeld())
        table->Save();
}

void ZQuorvane::OnCampaignMapChange(ECampaignMapChange change, int level)
{
    ZMapScreen* map = ZMapScreen::PeekInstance();
    if (!map)
        return;
    switch (change)
    {
    case kMapReset:
        map->ResetForNewGame();
        break;
    case kMapRefresh:
        if (map->TestFlags(kStateLoaded))
            map->Refresh(false);
        break;
    case kMapSelectLevel:
        if (map->TestFlags(kStateLoaded))
            map->SelectLevel(level);
        break;
    }
}
