// The main menu: its buttons, the creatures that hide from the pointer and the crab's eyes.
#include "game/shell/ZGameMainMenu.h"

#include <cmath>
#include <cstdio>
#include <random>

#include "engine/app/ZEngine.h"
#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZGame.h"
#include "engine/app/ZStatsLog.h"
#include "engine/controllers/ZAnimateGeom.h"
#include "engine/controllers/ZAnimationSet.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZRandom.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/render/resources/IRender.h"
#include "engine/resource/ZProfileManager.h"
#include "engine/resource/ZPropertyFile.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZGeom.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/decoration/ZBackground.h"
#include "game/shell/ZQuorvane.h"
#include "game/shell/ZShellSettings.h"

// Builds the main menu from a scene file, keeps its creatures and the crab's eyes alive and turns
// clicks into changes of game state. Build looks up the buttons and places the animated pieces,
// OnEnter puts the creatures in their starting state, and Update then drives them from the
// pointer's position and the frame clock. The node pointers, counts and rest positions gathered
// while building are what the later methods work on. A missing piece leaves a null pointer or a
// smaller count, which those methods test for.
extern ZPropertyText g_profileName;

namespace
{
// The values index both kButtonNames and m_buttons, so a new button needs its name at the same
// place in the list below.
enum EButton
{
    kPlay,
    kRelax,
    kHighscores,
    kHelp,
    kExit,
    kSettings,
    kWelcome,
    kButtonCount
};
const char* const kButtonNames[kButtonCount] = {
    "play_game_button", "play_relax_game_button", "highscore_button", "help_button",
    "exit_game_button", "settings_button",        "welcome_button"};

// Paired by index with kCreatureFiles; the count of 3 handed to ZAnimationSet::Load covers both
// arrays.
const char* const kCreatureAnims[] = {"idle", "open", "close"};
const char* const kCreatureFiles[] = {"resources:towermone_idle.anm", "resources:towermone_open.anm",
                                      "resources:towermone_close.anm"};

// Asks the node itself first, then its direct children, and returns the first set found, or null.
ZAnimationSet* FindSet(ZNode* node)
{
    if (!node)
        return nullptr;
    if (auto* set = ZEntityCast<ZAnimationSet>(node->FindChildAnimationSet()))
        return set;
    for (ZNode* c = node->GetFirstChild(); c; c = c->GetNextSibling())
        if (auto* set = ZEntityCast<ZAnimationSet>(c->FindChildAnimationSet()))
            return set;
    return nullptr;
}

// A missing set or an unknown animation name is passed over in silence, so callers need not check
// what FindSet gave them.
void Play(ZAnimationSet* set, const char* name)
{
    if (!set)
        return;
    if (ZAnimation* animation = set->FindAnimation(ZNameId(name).Value()))
        set->Play(animation);
}

// The creature's sway starts at a point of its own, so that the sea floor never moves as one.
// The phases come from a generator of the menu's own: looks must not move the game's seeded
// sequence, which decides the boards a recorded session replays.
void RandomPhase(ZAnimationSet* set)
{
    // Static, so each call carries the sequence on and creatures set up one after another get
    // different phases. It is default-seeded, so the sequence is the same in each run.
    static std::minstd_rand phases;
    if (ZAnimation* idle = set ? set->FindAnimation(ZNameId("idle").Value()) : nullptr)
        idle->startTime = std::uniform_real_distribution<float>(0.0f, 2.0f)(phases);
}

float Random(float a, float b)
{
    return RandomRange(a, b);
}
} // namespace

ZGameMainMenu::ZGameMainMenu()
{
    // Not picked while covered: the menu stays in view under the name entry and the dialogs,
    // and its buttons must not answer through them. The creatures watch the pointer's position,
    // which needs no picking.
    m_widgets.HearPointer(this);
}

ZGameMainMenu::~ZGameMainMenu()
{
    // Gone while entered: its buttons, which outlive it in the scene, no longer call it.
    m_widgets.OnLeave();
}

// Returns 0 even when the layout could not be imported. The import has to come first, since the
// lookups and both Build helpers search the nodes it puts under the root.
int ZGameMainMenu::Build()
{
    ZGroup* root = GetRoot();
    if (ImportSceneFile(ZResourcePath("resources:mainmenu.xml"), root) != 0)
    {
        // The player could not start, leave or set anything from here: the game says its files
        // are damaged and offers to quit.
        std::fprintf(stderr,
                     "Main menu: resources:mainmenu.xml is missing or broken; the menu stays empty\n");
        ZFileNotices::GameFileDamaged("resources:mainmenu.xml");
    }
    // Hidden until the menu is entered. OnClicked reads the same flag to tell whether the menu is
    // on show.
    root->SetHidden(true);
    ZQuorvane::HideBackdrop(this);
    m_logo = root->FindNode("logo");
    // Pickable, so that the logo can arrive as the target in OnLeftDownAfter, which opens the
    // credits.
    if (m_logo)
        m_logo->SetFlags(kNodePickable | 0x20000);
    BuildCreatures();
    m_player = FindWidget<ZFontText>(root, "welcome_button/player");
    if (m_player)
    {
        // Later changes of the name arrive through OnPropertyChanged; the Refresh below writes the
        // name as it stands now.
        m_widgets.Listen(&g_profileName);
        Refresh();
    }
    m_widgets.Clear();
    for (int i = 0; i < kButtonCount; ++i)
        m_buttons[i] = m_widgets.FindButton(root, kButtonNames[i]);
    BuildCrabAndAnemone();
    return 0;
}

// Places one creature at each numbered place of the layout until a place is missing, a creature
// fails to load or kMaxCreatures is reached. m_creatureCount grows only once a creature is in the
// scene, so the entries below it have a node, though their animation set may be null.
void ZGameMainMenu::BuildCreatures()
{
    m_creatureCount = 0;
    for (int i = 0; i < kMaxCreatures; ++i)
    {
        // The layout's places say where each creature stands, how it leans and how large it is.
        char name[32];
        std::snprintf(name, sizeof(name), "creature_places/place_%i", i);
        auto* place = FindWidget<ZGeom>(GetRoot(), name);
        if (!place)
        {
            // Only a missing place_0 is worth a message: a higher number that is not found is the
            // normal end of the list.
            if (i == 0)
                std::fprintf(stderr, "Main menu: resources:mainmenu.xml has no \"%s\"; no creatures\n", name);
            break;
        }
        std::snprintf(name, sizeof(name), "towermone_%i", i);
        ZGroup* group =
            ZAnimationSet::Load("resources:towermone.xml", name, 3, kCreatureAnims, kCreatureFiles, nullptr);
        auto* node = group ? ZEntityCast<ZGeom>(group->FindNode("towermone")) : nullptr;
        // True both when nothing was loaded and when the loaded group lacks the node. In the
        // second case the group is not in the scene yet, so it has to be released here.
        if (!node)
        {
            // The sea floor's creatures come with their own content; the menu works without them.
            if (group)
                group->Release();
            if (i == 0)
                std::fprintf(stderr,
                             "Main menu: resources:towermone.xml has no \"towermone\"; no creatures\n");
            break;
        }
        const V3& at = place->Position();
        group->SetPositionXYZ(at.x, at.y, at.z);
        group->SetOrientation(place->Orientation());
        GetRoot()->AddChild(group);
        SCreature& c = m_creatures[m_creatureCount++];
        c.node = node;
        c.set = FindSet(node);
        RandomPhase(c.set);
        if (c.set)
            c.set->SetRateForAll(Random(10.0f, 15.0f));
        // The creature's own origin taken to world space, which has to wait until the group is
        // placed and under the root. It is worked out once, so a creature moved later would still
        // react to the pointer at its old spot.
        c.position = V3{0.0f, 0.0f, 0.0f};
        node->LocalToWorld(c.position);
    }
}

// The anemone and the crab are independent: without the anemone the crab is still built. The
// returns on a missing crab come before m_eyes is filled, and UpdateEyes does nothing while it
// holds no crab.
void ZGameMainMenu::BuildCrabAndAnemone()
{
    ZGroup* root = GetRoot();
    static const char* const kAnemoneAnims[] = {"idle"};
    static const char* const kAnemoneFiles[] = {"resources:anemone_idle_loop.anm"};
    if (ZGroup* anemone = ZAnimationSet::Load("resources:anemone.xml", "anemone_group", 1, kAnemoneAnims,
                                              kAnemoneFiles, "idle"))
    {
        root->AddChild(anemone);
        // The layout's anchor: on the floor between the crab and the buttons.
        if (auto* anchor = FindWidget<ZGeom>(root, "anemone_position"))
        {
            const V3& p = anchor->Position();
            anemone->SetPositionXYZ(p.x, p.y, p.z);
        }
        m_anemoneSet = FindSet(anemone->FindNode("anemone"));
        Play(m_anemoneSet, "idle");
    }
    static const char* const kCrabAnims[] = {"enter", "idle"};
    static const char* const kCrabFiles[] = {"resources:menu_crab.anm", "resources:menu_crab_idle.anm"};
    ZGroup* crabGroup =
        ZAnimationSet::Load("resources:menu_crab.xml", "menu_crab_group", 2, kCrabAnims, kCrabFiles, nullptr);
    if (!crabGroup)
        return;
    root->AddChild(crabGroup);
    auto* crab = ZEntityCast<ZGeom>(crabGroup->FindNode("menu_crab"));
    if (!crab)
        return;
    m_crabSet = FindSet(crab);
    if (m_crabSet)
    {
        ZAnimation* enter = m_crabSet->FindAnimation(ZNameId("enter").Value());
        ZAnimation* idle = m_crabSet->FindAnimation(ZNameId("idle").Value());
        // The entrance plays once and hands over to the idle loop. With no idle animation, next is
        // simply null.
        if (enter)
        {
            enter->loop = false;
            enter->next = idle;
        }
        if (idle)
            idle->loop = true;
    }
    if (auto* anchor = ZEntityCast<ZGeom>(root->FindNode("crab_position")))
    {
        // The anchor's origin goes to world space and from there into the crab group's space,
        // because the two hang under different nodes. The group must already be under the root for
        // the second step to use its final transform.
        V3 p{0.0f, 0.0f, 0.0f};
        anchor->LocalToWorld(p);
        crabGroup->WorldToLocal(p);
        crab->SetPositionXYZ(p.x, p.y, p.z);
    }
    // Cleared first, so nothing from an earlier build survives; AttachEyes then reads the crab
    // from here.
    m_eyes = SEyes{};
    m_eyes.crab = crab;
    AttachEyes();
}

// Collects the lids, pupils and blink animations by path below the crab. Each part is optional and
// is checked by itself, so a model lacking one lid still gets its other parts.
void ZGameMainMenu::AttachEyes()
{
    static const char* const kStalks[2] = {"body/eyestalk_L/eyestalk_L01", "body/eyestalk_R/eyestalk_L02"};
    static const char* const kSides[2] = {"L", "R"};
    ZGeom* crab = m_eyes.crab;
    for (int side = 0; side < 2; ++side)
    {
        char path[128];
        std::snprintf(path, sizeof(path), "%s/eyelid_%s", kStalks[side], kSides[side]);
        m_eyes.lid[side] = crab->FindNode(path);
        std::snprintf(path, sizeof(path), "%s/eyelidClosed_%s", kStalks[side], kSides[side]);
        m_eyes.lidClosed[side] = crab->FindNode(path);
        if (m_eyes.lid[side])
            if (ZAnimateGeom* anim = ZAnimateGeom::Create(m_eyes.lid[side]))
                anim->SetActive(true);
        // The closed lid's frames are its children, in order; a blink plays them once and the
        // lid goes out of sight again.
        if (ZNode* closed = m_eyes.lidClosed[side])
        {
            if (ZAnimateGeom* anim = ZAnimateGeom::Create(closed))
            {
                for (ZNode* frame = closed->GetFirstChild(); frame; frame = frame->GetNextSibling())
                    if (frame->IsA<ZGeom>())
                        anim->AddFrame(frame);
                anim->frameRate = kBlinkFrameRate;
                anim->stopAt = 1.0f;
                m_eyes.lidClosedAnim[side] = anim;
            }
            closed->SetHidden(true);
        }
        std::snprintf(path, sizeof(path), "%s/eyePupil_%s", kStalks[side], kSides[side]);
        // The rest position is stored because UpdateEyes places the pupil afresh from it each
        // time, so the offsets never add up.
        m_eyes.pupil[side] = ZEntityCast<ZGeom>(crab->FindNode(path));
        if (m_eyes.pupil[side])
            m_eyes.pupilRest[side] = m_eyes.pupil[side]->Position();
    }
    // Only the left stalk is kept: UpdateEyes measures how near the pointer is from the left eye
    // alone.
    m_eyes.stalkL = ZEntityCast<ZGeom>(crab->FindNode(kStalks[0]));
    m_eyes.nextBlink = FrameClockNow() + Random(0.0f, 3.0f);
    // Far in the past, so the time test for a new gaze passes the first time it is made.
    m_eyes.nextGaze = -1.0e38;
    m_eyes.blinkFactor = 0.7f;
}

// Compares the text of the names, not their addresses. Null means either an unknown name or a
// button the layout does not have.
ZButton2D* ZGameMainMenu::FindMenuButton(const char* name) const
{
    for (int i = 0; i < kButtonCount; ++i)
        if (std::string(kButtonNames[i]) == name)
            return m_buttons[i];
    return nullptr;
}

void ZGameMainMenu::Refresh()
{
    if (m_player)
        m_player->SetText(g_profileName.GetValue().c_str());
}

void ZGameMainMenu::OnPropertyChanged(ZProperty* property)
{
    if (property == &g_profileName)
        Refresh();
}

// Puts the creatures into a known state each time, whatever they were doing when the menu was
// left, and picks the crab's opening animation from the time of the previous entry.
void ZGameMainMenu::OnEnter()
{
    ShowRoot();
    m_widgets.OnEnter();
    const double now = FrameClockNow();
    for (int i = 0; i < m_creatureCount; ++i)
    {
        SCreature& c = m_creatures[i];
        c.closedAt = -1.0e38;
        // Every other creature starts closed and opens after a delay of its own, so the floor
        // comes to life bit by bit. With five creatures, 0, 2 and 4 start closed while 1 and 3
        // sway.
        if (i % 2 == 0)
        {
            Play(c.set, "close");
            c.closed = true;
            c.reopenDelay = Random(1.5f, 4.5f);
            c.closedAt = now;
        }
        else
        {
            c.closed = false;
            RandomPhase(c.set);
            Play(c.set, "idle");
        }
    }
    ShowBackground();
    // Coming back within kCrabIdleWithin of the previous entry finds the crab already in place;
    // after a longer time it walks in again.
    Play(m_crabSet, now - m_lastShown <= kCrabIdleWithin ? "idle" : "enter");
    if (m_lastShown < -1.0e37)
    {
        // One line for whoever times the start-up.
        std::printf("Main menu: shown\n");
        std::fflush(stdout);
    }
    // Must follow both tests above, which need the previous value. It holds the moment of
    // entering, not of leaving, so time spent in the menu counts towards the crab's limit.
    m_lastShown = now;
    if (g_engine && g_engine->GetRender())
        g_engine->GetRender()->SetScreenSpriteShown(false);
    if (ZToolTipManager* tips = ZToolTipManager::PeekInstance())
    {
        tips->SetEnabled(true);
        ZMousePointer::GetInstance()->AddListener(tips);
    }
    Refresh();
}

// Called on entering and again on gaining focus, so the reference, theme and visibility are set
// anew when the menu comes back to the top.
void ZGameMainMenu::ShowBackground()
{
    ZBackground* background = ZBackground::PeekInstance();
    if (!background)
        return;
    background->SetReference(GetRoot());
    background->SetTheme(-1);
    background->Show(true);
}

void ZGameMainMenu::OnGainFocus()
{
    ShowBackground();
}

void ZGameMainMenu::OnLeave()
{
    m_widgets.OnLeave();
    HideRoot();
    if (g_engine && g_engine->GetRender())
        g_engine->GetRender()->SetScreenFade(1.0f);
    if (g_engineStats.GetValue())
        if (ZStatsLog* log = ZStatsLog::PeekInstance(); log && log->BeginRecord("mainmenu"))
        {
            const double seconds = FrameClockNow() - GetTimeEntered();
            log->SetFloat("time-spent", float(seconds));
            // Frames drawn since the menu was entered; 600 frames over 10 seconds are logged as 60
            // fps. The test for zero seconds below keeps the division defined.
            const uint32_t frames = g_engine && g_engine->GetRender()
                                        ? g_engine->GetRender()->GetFrameCount() - GetFrameEntered()
                                        : 0;
            log->SetFloat("fps", seconds > 0.0 ? float(frames / seconds) : 0.0f);
            log->Flush();
            log->WriteSessionUpdate();
        }
}

// The step is not used: creatures and eyes compare stored times with FrameClockNow instead of
// adding up steps.
void ZGameMainMenu::Update(double dt)
{
    (void)dt;
    UpdateCreatures();
    UpdateEyes();
}

// Each creature is either open or closed. A near pointer closes an open one and keeps restarting
// the wait of a closed one, so the delay counts from the last update that saw the pointer near.
// With a delay of 2.5 and the pointer last near at 10.0, it opens on the first update after 12.5.
void ZGameMainMenu::UpdateCreatures()
{
    ZMousePointer* pointer = ZMousePointer::PeekInstance();
    if (!pointer)
        return;
    const double now = FrameClockNow();
    for (int i = 0; i < m_creatureCount; ++i)
    {
        SCreature& c = m_creatures[i];
        const float dx = pointer->GetX() - c.position.x, dy = pointer->GetY() - c.position.y;
        // Measured in x and y only; the creature's depth plays no part.
        const bool near = std::sqrt(dx * dx + dy * dy) < kCreatureReach;
        if (!c.closed && near)
        {
            Play(c.set, "close");
            c.closed = true;
            c.closedAt = now;
            RandomPhase(c.set);
            c.reopenDelay = Random(1.0f, 4.0f);
        }
        else if (c.closed && near)
            c.closedAt = now;
        else if (c.closed && now - c.closedAt > double(c.reopenDelay))
        {
            Play(c.set, "open");
            c.closed = false;
        }
    }
}

// Works in a fixed order: blinks, then the choice of a gaze point, then the pointer, which may
// override that choice, and last the pupils, which are placed from the result.
void ZGameMainMenu::UpdateEyes()
{
    SEyes& e = m_eyes;
    if (!e.crab)
        return;
    const double now = FrameClockNow();
    if (now > e.nextBlink)
    {
        for (int side = 0; side < 2; ++side)
        {
            if (!e.lidClosed[side])
                continue;
            e.lidClosed[side]->SetHidden(false);
            if (ZAnimateGeom* anim = e.lidClosedAnim[side])
            {
                // Turned off before on, so the blink is activated afresh even when the previous
                // one is still running. The check further down hides the lid once the animation is
                // no longer active.
                anim->SetActive(false);
                anim->SetActive(true);
            }
        }
        // The factor scales the wait: at 6.0, with the pointer away, it is more than eight times
        // as long as at 0.7, with the pointer close.
        e.nextBlink = now + double(RandomFloat() * e.blinkFactor);
    }
    // A lid whose frames have played opens the eye again.
    for (int side = 0; side < 2; ++side)
        if (e.lidClosed[side] && !e.lidClosed[side]->IsHidden() &&
            (!e.lidClosedAnim[side] || !e.lidClosedAnim[side]->IsActive()))
            e.lidClosed[side]->SetHidden(true);
    const double t = now - e.gazeChanged;
    if (t >= 0.2)
    {
        if (now >= e.nextGaze)
        {
            e.gaze = e.nextGazePoint;
            e.nextGazePoint = V2{Random(-400.0f, 400.0f), Random(-300.0f, 300.0f)};
            e.gazeChanged = now;
            e.nextGaze = now + double(Random(0.4f, 3.4f));
        }
    }
    V2 gaze = e.gaze;
    if (t < 0.2)
    {
        const float f = float(std::fmin(std::fmax(t / 0.2, 0.0), 1.0));
        gaze =
            V2{e.gaze.x + (e.nextGazePoint.x - e.gaze.x) * f, e.gaze.y + (e.nextGazePoint.y - e.gaze.y) * f};
    }
    if (ZMousePointer* pointer = ZMousePointer::PeekInstance(); pointer && e.stalkL && e.pupil[0])
    {
        // In the left stalk's space the pointer can be compared directly with the left pupil's
        // rest position.
        V3 p{pointer->GetX(), pointer->GetY(), 0.0f};
        e.stalkL->WorldToLocal(p);
        p.z = e.pupilRest[0].z;
        const float dx = p.x - e.pupilRest[0].x, dy = p.y - e.pupilRest[0].y;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d < 30.0f)
        {
            // The exact comparison holds because the factor is only ever assigned these same
            // constants. It is true just when the pointer comes close after being away, and makes
            // a blink due at the next update.
            if (e.blinkFactor == 6.0f)
                e.nextBlink = now;
            e.blinkFactor = 0.7f;
        }
        else
            e.blinkFactor = 6.0f;
        const SPointerState& s = pointer->GetState();
        if (d < 200.0f || std::sqrt(s.dx * s.dx + s.dy * s.dy) > 60.0f)
        {
            // Both gaze points become the pointer's position, so there is nothing to glide
            // between. Moving nextGaze on as well holds random glances back until the pointer has
            // been far or slow for 0.6 to 1.6 seconds.
            gaze = e.gaze = e.nextGazePoint = V2{pointer->GetX(), pointer->GetY()};
            e.nextGaze = now + double(Random(0.6f, 1.6f));
        }
    }
    for (int side = 0; side < 2; ++side)
    {
        ZGeom* pupil = e.pupil[side];
        if (!pupil)
            continue;
        // Converted separately for each pupil's own parent, so each eye turns towards the point
        // from where it stands.
        V3 target{gaze.x, gaze.y, 0.0f};
        if (ZNode* parent = pupil->GetParent(); parent && parent->IsA<ZGeom>())
            static_cast<ZGeom*>(parent)->WorldToLocal(target);
        float vx = target.x - e.pupilRest[side].x, vy = target.y - e.pupilRest[side].y;
        const float len = std::sqrt(vx * vx + vy * vy);
        // Only the direction counts: the pupil sits 7 units from its rest position however far the
        // target is. A difference of (30, 40) has length 50 and gives an offset of (4.2, 5.6).
        // When the target lies on the rest position there is no direction to divide out, and the
        // pupil stays where it was.
        if (len > 1.0f / 8192.0f)
            pupil->SetPositionXYZ(e.pupilRest[side].x + vx / len * 7.0f,
                                  e.pupilRest[side].y + vy / len * 7.0f, e.pupilRest[side].z);
    }
}

// Without a campaign state it returns before touching the profile or the relaxed flag. Otherwise
// the profile and the flag are settled before the game is handed the campaign.
void ZGameMainMenu::StartPlay(bool relaxed)
{
    if (!m_campaign)
        return;
    ZProfileManager* profiles = ZProfileManager::PeekInstance();
    if (profiles && profiles->GetProfileCount() > 0)
    {
        // A negative index means that no profile is current; the first one is taken then.
        const int index = profiles->GetCurrentIndex() >= 0 ? profiles->GetCurrentIndex() : 0;
        // Timed play always takes the profile itself: after a relaxed game the current one is
        // the "untimed" sub-profile, and timed progress must not go into it.
        profiles->SelectProfile(index, relaxed ? kRelaxSubProfile : nullptr, true);
    }
    // Written for both kinds of play, so a timed game also clears the flag a relaxed one left set.
    g_profileRelaxMode.SetValue(relaxed);
    if (ZGame* game = ZGame::PeekInstance())
        game->ClearStates(m_campaign);
}

void ZGameMainMenu::OnClicked(ZButton2D* button)
{
    // Needed for more than the calls below: an entry of m_buttons may be null, and a null button
    // would match it.
    if (!button)
        return;
    const bool shown = !GetRoot()->IsHidden();
    // A target state that was never set makes its button do nothing.
    auto open = [](ZGameState* state)
    {
        if (state)
            ZGame::GotoState(state);
    };
    if (button == m_buttons[kPlay] || button == m_buttons[kRelax])
    {
        if (shown)
            StartPlay(button == m_buttons[kRelax]);
    }
    else if (button == m_buttons[kExit])
    {
        // Profile and settings are saved before the quit flag is raised. With the menu hidden the
        // saving is skipped, but the game still quits.
        if (shown)
        {
            if (ZProfileManager* profiles = ZProfileManager::PeekInstance())
                profiles->SaveProfile();
            if (g_engine && g_engine->GetMainConfig())
                g_engine->GetMainConfig()->Save();
        }
        if (g_engine)
            g_engine->SetFlags(kEngineQuit);
    }
    else if (button == m_buttons[kSettings])
        open(m_settings);
    else if (button == m_buttons[kWelcome])
        open(m_profiles);
    else if (button == m_buttons[kHighscores])
        open(m_highscores);
    else if (button == m_buttons[kHelp])
        open(m_help);
}

// A press on the logo or on a node below it opens the credits. The menu stays visible under
// dialogs, so it must be the top state for the press to count.
void ZGameMainMenu::OnLeftDownAfter(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)state, (void)handled;
    ZGame* game = ZGame::PeekInstance();
    if (!m_logo || !m_credits || !game || game->GetTopState() != this)
        return;
    if (target == m_logo || (target && target->IsDescendantOf(m_logo)))
        ZGame::GotoState(m_credits);
}
