// The completion bar: slots that fill with delivered artifacts, the medal sliders beside them, the
// medal level and the end-of-dive vanish of the missed medals.
#include "game/dive/hud/ZCompletionBar.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/ZSound.h"
#include "engine/controllers/ZInterpolateBase.h"
#include "engine/core/ZEasing.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZParticleEmitterSystem.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/ui/ZGameSprite.h"
#include "engine/ui/ZToolTipManager.h"
#include "game/common/IGameShell.h"
#include "game/common/ZMedals.h"
#include "game/dive/board/ZBoard.h"
#include "game/dive/hud/ZHudSettings.h"
#include "game/dive/model/ZBoardRules.h"

namespace
{
// The part index is shared with the two tables below and with m_sliders. Part 0 is the one that is
// dimmed, faded and given tool tips.
const char* const kSliderParts[4] = {"completion", "behind", "shadow", "reflection"};
// Per slider part: the offset d and the factor k of y = y_slot * (1 + k) + d.
const float kSliderOffset[4] = {0.0f, -2.0f, -14.0f, 0.0f};
// For a slot at y = 100 the "behind" part stands at 100 * 0.987 - 2 = 96.7 and the "shadow" part
// at 86.
const float kSliderFactor[4] = {0.0f, -0.013f, 0.0f, 0.0f};
// A drop always takes some time, so its end (and the end of the slide sound) always comes.
constexpr double kMinimumDrop = 0.05;

void SetNodeAlpha(ZNode* node, float alpha)
{
    if (auto* sprite = ZEntityCast<ZSprite>(node))
        sprite->SetAlpha(alpha);
}

// A node that is not a sprite counts as alpha 0, so Update treats such a slider as already faded
// out.
float NodeAlpha(ZNode* node)
{
    auto* sprite = ZEntityCast<ZSprite>(node);
    return sprite ? sprite->GetAlpha() : 0.0f;
}

void PlaySound(ZSound* sound)
{
    if (sound)
        sound->Play();
}
} // namespace

// Works on the one shared bar and binds it to the given display.
ZCompletionBar* ZCompletionBar::Create(ZNode* displayRoot)
{
    ZCompletionBar* bar = GetInstance();
    bar->Init(displayRoot);
    return bar;
}

ZCompletionBar::ZCompletionBar()
{
    m_vanishSound = ZSound::Find("medal_vanish");
    m_slideSound = ZSound::Find("glass_slide");
    m_slideEndSound = ZSound::Find("glass_slide_end");
    // The slide sound loops because drops differ in length; Ended has to stop it.
    if (m_slideSound)
        m_slideSound->SetLooping(true);
}

ZCompletionBar::~ZCompletionBar()
{
    for (Slot& slot : m_slots)
    {
        if (slot.drop)
        {
            // Unsubscribed before the release: a drop that someone else still holds must not call
            // Ended on a bar that is gone.
            slot.drop->ZEventProducer<ZTransientListener>::RemoveListener(this);
            slot.drop->Release();
        }
    }
    if (m_sparkles)
        m_sparkles->Release();
}

namespace
{
// Slots and sliders fade one by one: each needs a material of its own, since sprites made from
// the same picture share one.
void OwnMaterial(ZNode* node)
{
    if (auto* sprite = ZEntityCast<ZSprite>(node))
        sprite->MakeOwnMaterial();
}
} // namespace

// Without a display root the bar has no slots, and the methods that walk the slots then find
// nothing to do.
void ZCompletionBar::Init(ZNode* displayRoot)
{
    m_slots.clear();
    if (!displayRoot)
        return;
    char path[64];
    for (int i = 0; i < kMaxSlots; ++i)
    {
        std::snprintf(path, sizeof path, "indicators/indicator_%i", i);
        ZNode* node = displayRoot->FindNode(path);
        // Slots are numbered without gaps: the first missing number ends the search, even if later
        // ones exist.
        if (!node)
            break;
        Slot slot;
        slot.node = node;
        OwnMaterial(node);
        // The rest position is local to the slot's parent. SetupForLevel puts it back as it is,
        // while FillSlot turns it into a world position for the drop.
        if (auto* geom = ZEntityCast<ZGeom>(node))
            geom->GetPosition(slot.rest);
        slot.drop = ZInterpolateWorldPos::Create(node);
        // A starting value; FillSlot sets the real duration from the height of the fall.
        slot.drop->SetDuration(1.0);
        slot.drop->SetEasing(EaseInQuad);
        slot.drop->ZEventProducer<ZTransientListener>::AddListener(this);
        m_slots.push_back(slot);
    }
    for (int m = 0; m < 4; ++m)
    {
        for (int p = 0; p < 4; ++p)
        {
            std::snprintf(path, sizeof path, "sliders/%s_%s", kSliderParts[p], kMedalNames[m]);
            m_sliders[m][p] = displayRoot->FindNode(path);
            OwnMaterial(m_sliders[m][p]);
        }
    }
    m_sparkles = ZParticleEmitterSystem::Create();
    m_sparkles->AddTemplate(ZMaterial::Find("sparkly_material"));
    m_sparkles->SetParticleCount(20);
    m_sparkles->duration = 0.0f;
    m_sparkles->speedMinimum = 0.1f;
    m_sparkles->speedMaximum = 0.2f;
    m_sparkles->sizeMinimum = 0.15f;
    m_sparkles->sizeMaximum = 0.05f;
    m_sparkles->growthBase = -0.5f;
    m_sparkles->gravity = {0.0f, -0.05f, 0.0f};
    // Stays off until Update moves it to a medal that has just vanished.
    m_sparkles->SetActive(false);
    displayRoot->AddChild(m_sparkles);
}

// Null for an index out of range, and also for a part that the display does not have.
ZNode* ZCompletionBar::GetSlider(int medal, int part) const
{
    if (medal < 0 || medal > 3 || part < 0 || part > 3)
        return nullptr;
    return m_sliders[medal][part];
}

// medal must be 0 to 3; it is not checked here. Parts that were not found are skipped.
void ZCompletionBar::ShowSliders(int medal, bool on)
{
    for (ZNode* node : m_sliders[medal])
    {
        if (!node)
            continue;
        node->SetActive(on);
        // The end of level hides the sliders it flies to the crew; a medal shown again is seen
        // again, in this dive's bar and every later one.
        if (on)
            node->SetHidden(false);
    }
}

// Returns false when the level has more letters than the bar has slots. The bar still works then,
// but the surplus deliveries get no slot. The collected text is only stored: the slots start empty
// whatever it holds.
bool ZCompletionBar::SetupForLevel(const std::string& letters, const std::string& collected, int complete,
                                   int bronze, int silver, int gold, int bestMedal)
{
    m_slidesInFlight = 0;
    m_collected = collected;
    m_letters = letters;
    const bool fits = m_letters.size() <= m_slots.size();
    m_remaining = int(m_letters.size());
    for (Slot& slot : m_slots)
    {
        // A drop left running from the last level would go on moving the slot after it is put back
        // at rest.
        if (slot.drop && slot.drop->IsActive())
            slot.drop->SetActive(false);
        slot.node->SetActive(false);
        // The end of level hides the pictures it lifts off the bar; a new level's slots are
        // shown again as they fill.
        slot.node->SetHidden(false);
        slot.filled = false;
        slot.shorthand = 0;
        if (auto* geom = ZEntityCast<ZGeom>(slot.node))
            geom->SetPosition(slot.rest);
        SetNodeAlpha(slot.node, 0.2f);
    }
    Recount();
    // No medal has been reported yet, so the first one reached counts as a change in FillSlot.
    m_reported = -1;
    m_thresholds[0] = complete;
    m_thresholds[1] = bronze;
    m_thresholds[2] = silver;
    m_thresholds[3] = gold;
    m_bestMedal = bestMedal;
    // No vanish is running: with m_vanishMedal at -1, Update has no medal to fade.
    m_vanishDone = 1;
    m_vanishMedal = -1;
    ZToolTipManager* tips = ZToolTipManager::PeekInstance();
    if (tips && m_sliders[0][0])
        tips->OpenTimedToolTip("levelgivesxp", &m_sliders[0][0], 1, 0.0f);
    for (int m = 0; m < 4; ++m)
    {
        ShowSliders(m, true);
        // Medals up to the best one earned before are dimmed. With bestMedal 1, medals 0 and 1 get
        // alpha 0.4 and a tool tip, while 2 and 3 stay opaque.
        if (m > bestMedal)
            SetNodeAlpha(m_sliders[m][0], 1.0f);
        else
        {
            SetNodeAlpha(m_sliders[m][0], 0.4f);
            if (tips && m_sliders[m][0])
                tips->RegisterToolTipForNode("achievedmedal", m_sliders[m][0], false);
        }
        m_medalShown[m] = true;
    }
    // Where two medals need the same count, the higher slider stands for both.
    for (int m = 3; m >= 1; --m)
    {
        // A lower medal that needs 0 is hidden too. Thresholds 0, 5, 5, 8 hide medal 1, which
        // equals medal 2, and medal 0, which needs nothing, leaving 2 and 3. Only neighbours are
        // compared, so equal thresholds must stand next to each other.
        if (m_thresholds[m] == m_thresholds[m - 1] || m_thresholds[m - 1] == 0)
        {
            ShowSliders(m - 1, false);
            m_medalShown[m - 1] = false;
        }
    }
    // Comes last because it skips the medals hidden above and reads the slots' positions, which
    // must be back at rest.
    PlaceSliders();
    return fits;
}

// Moves each shown medal's parts to the height of the slot that earns it and leaves their x and
// depth alone. A threshold of 6 means the slot with index 5; one beyond the bar uses the last
// slot.
void ZCompletionBar::PlaceSliders()
{
    for (int m = 0; m < 4; ++m)
    {
        if (!m_medalShown[m] || m_slots.empty())
            continue;
        // A threshold of 0 has no slot of its own: its sliders stand by the first slot.
        const int slot = std::clamp(m_thresholds[m] - 1, 0, int(m_slots.size()) - 1);
        const float ySlot = ZGeom::WorldPositionOf(m_slots[slot].node).y;
        for (int p = 0; p < 4; ++p)
        {
            auto* geom = ZEntityCast<ZGeom>(m_sliders[m][p]);
            if (!geom)
                continue;
            V3 world = ZGeom::WorldPositionOf(geom);
            world.y = ySlot * (1.0f + kSliderFactor[p]) + kSliderOffset[p];
            PlaceAtWorldPoint(geom, world);
        }
    }
}

// Counts the unbroken run of filled slots from the first. FillSlot takes the first empty one, so
// the run holds every filled slot. Slots beyond the level's letters are not counted.
void ZCompletionBar::Recount()
{
    m_filled = 0;
    const int used = std::min(int(m_letters.size()), int(m_slots.size()));
    while (m_filled < used && m_slots[m_filled].filled)
        ++m_filled;
    m_medal = MedalLevel(m_filled, m_thresholds);
}

// Takes one delivery: fills the first empty slot, lets its picture fall from the drop point, then
// works out the medal again and reports a change. With no slot free, the delivery still lowers
// m_remaining and joins m_collected, but cannot raise the medal.
void ZCompletionBar::FillSlot(char shorthand, ZTextureResource* texture)
{
    --m_remaining;
    Slot* slot = nullptr;
    const int used = std::min(int(m_letters.size()), int(m_slots.size()));
    for (int i = 0; i < used; ++i)
    {
        if (!m_slots[i].filled)
        {
            slot = &m_slots[i];
            break;
        }
    }
    if (slot)
    {
        slot->shorthand = shorthand;
        if (auto* sprite = ZEntityCast<ZSprite2D>(slot->node); sprite && texture)
            sprite->SetTexture(texture, true);
        if (auto* geom = ZEntityCast<ZGeom>(slot->node))
            geom->SetScale({kSlotScale, kSlotScale, 1.0f});
        slot->filled = true;
        SetNodeAlpha(slot->node, 1.0f);
        slot->node->SetHidden(false);
        slot->node->SetActive(true);
        ZNode* dropNode = GetDiveHost()->GetArtifactDrop();
        if (slot->drop && dropNode)
        {
            auto* geom = ZEntityCast<ZGeom>(slot->node);
            // The drop moves in world space, so the local rest position is converted through the
            // parent. Without a parent it is used as it is.
            V3 rest = slot->rest;
            if (auto* parent = geom ? static_cast<ZGeom*>(geom->FindGeomParent()) : nullptr)
                parent->LocalToWorld(rest);
            const V3 from = ZGeom::WorldPositionOf(dropNode);
            slot->drop->start = from;
            slot->drop->end = rest;
            // The fall covers 600 units of height a second: 300 units take 0.5 seconds. Sideways
            // distance does not count, and a drop of no height takes the minimum of 0.05.
            slot->drop->SetDuration(std::max(kMinimumDrop, double(std::fabs(from.y - rest.y)) / 600.0));
            // Switched off first, so that a drop that is still active starts over with the new end
            // points.
            slot->drop->SetActive(false);
            slot->drop->SetActive(true);
            PlaySound(m_slideSound);
            ++m_slidesInFlight;
        }
    }
    // Has to follow the filling of the slot, or the medal would lag one delivery behind.
    Recount();
    IDiveHost* dive = GetDiveHost();
    // Ending early is offered once a medal is reached and artifacts are still to come; the last
    // delivery does not ask for the button.
    if (m_medal >= 0 && m_remaining > 0)
        dive->ShowEndDiveButton(true, true);
    // The dive hears of a level only when it changes, not on every delivery. The tips hang on the
    // same change, and one change opens at most one of them: the end-of-dive tip has to wait for a
    // later medal once the bronze tip has been shown.
    if (m_medal != m_reported)
    {
        dive->OnMedalLevel(m_medal);
        ZToolTipManager* tips = ZToolTipManager::PeekInstance();
        if (!g_tipBronzeMedal.GetValue())
        {
            if (m_medal == 1)
            {
                if (tips)
                    tips->OpenTimedToolTip("bronzemedal", nullptr, 0, 3.0f);
                MarkTipShown(g_tipBronzeMedal);
            }
        }
        else if (m_medal > 0 && !g_tipEndDive.GetValue() &&
                 !(ZBoard::PeekInstance() && ZBoard::PeekInstance()->areLevelTipsOpen()))
        {
            if (tips)
                tips->OpenTimedToolTip("enddive", nullptr, 0, 3.0f);
            MarkTipShown(g_tipEndDive);
        }
        m_reported = m_medal;
    }
    m_collected.push_back(shorthand);
}

void ZCompletionBar::Ended(ZControllerBase* controller)
{
    (void)controller;
    // SetupForLevel sets the count to 0, so an end that arrives after it must not take it below
    // zero.
    if (m_slidesInFlight > 0)
        --m_slidesInFlight;
    if (m_slideSound)
        m_slideSound->Stop();
    PlaySound(m_slideEndSound);
}

// Ignores a medal out of range. It leaves m_medalShown alone, so that flag tells what set-up
// chose, not what is visible now.
void ZCompletionBar::HideMedal(int medal)
{
    if (medal >= 0 && medal < 4)
        ShowSliders(medal, false);
}

void ZCompletionBar::HideAllMedals()
{
    for (int m = 0; m < 4; ++m)
        ShowSliders(m, false);
}

// A negative count hides every slot. The slots stay marked as filled, so the medal does not
// change.
void ZCompletionBar::HideSlotsFrom(int count)
{
    for (int i = std::max(count, 0); i < int(m_slots.size()); ++i)
        m_slots[i].node->SetActive(false);
}

// Begins at the highest medal; Update then works downwards and stops at the level reached.
// m_vanishDone stays 0 until that is over.
void ZCompletionBar::StartVanish(bool earnedExperience)
{
    m_vanishSaysNoExperience = !earnedExperience;
    m_vanishMedal = 3;
    m_vanishStart = FrameClockNow();
    m_vanishDone = 0;
}

void ZCompletionBar::Update()
{
    const double elapsed = FrameClockNow() - m_vanishStart;
    // Stays at 1 for the first 0.2 seconds, then falls to 0 at 1 second: 0.6 seconds gives 0.4 /
    // 0.8 = 0.5.
    const float f = std::clamp(float((1.0 - elapsed) / 0.8), 0.0f, 1.0f);
    // Medals hidden at set-up (they share a slot with a higher one) never come back to vanish.
    while (m_vanishMedal > m_medal && m_vanishMedal >= 0 && !m_medalShown[m_vanishMedal])
        --m_vanishMedal;
    // Medals above the level reached go one at a time. With m_medal at 1, medal 3 fades first,
    // then 2, and medal 1 stays.
    if (m_medal < m_vanishMedal)
    {
        m_vanishDone = 0;
        ShowSliders(m_vanishMedal, f != 0.0f);
        ZNode* slider = m_sliders[m_vanishMedal][0];
        SetNodeAlpha(slider, f);
        // The second test also ends the fade for a slider whose alpha cannot be read, instead of
        // waiting out the second.
        if (f == 0.0f || NodeAlpha(slider) <= 0.0f)
        {
            HideMedal(m_vanishMedal);
            V3 at = ZGeom::WorldPositionOf(slider);
            if (m_sparkles)
            {
                PlaceAtWorldPoint(m_sparkles, at);
                m_sparkles->SetActive(true);
                m_sparkles->Emit(20);
            }
            at.y += 10.0f;
            if (m_vanishSaysNoExperience)
                GetGameShell()->ShowPopup(ZStringTable::GetInstance()->GetText("game.zeroxp"), 0.7, at);
            PlaySound(m_vanishSound);
            --m_vanishMedal;
            // The clock starts again, so the next medal gets a full second of its own.
            m_vanishStart = FrameClockNow();
        }
        return;
    }
    // The clock also restarted after the last medal, so the vanish counts as done one second after
    // it went, which leaves time for its sparkles and popup. When there was no medal to remove, it
    // is done one second after StartVanish.
    m_vanishDone = f <= 0.0f ? 1 : 0;
}
