// The dive's air timer on the HUD: the countdown with the abilities' air rates, the read-out, the
// low-air warnings, the leak played by the end-of-level screen and the one expiry notice.
#include "game/dive/hud/ZOxygenBar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/audio/ZSound.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/render/resources/ZMaterial.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZParticleEmitterSystem.h"
#include "engine/scene/ZSceneTree.h"
#include "engine/scene/ZSprite.h"
#include "game/common/IGameShell.h"
#include "game/common/ZCommonSettings.h"
#include "game/dive/abilities/ZAbilityManager.h"
#include "game/dive/board/IDiveHost.h"

namespace
{
// The bar leans with the air widget's tube.
constexpr float kBarTilt = -0.28274336f;

bool RelaxMode()
{
    return g_profileRelaxMode.GetValue();
}

// Without a frame timer the step is 0, so the air and the leak stand still.
double FrameDelta()
{
    return g_frameTimer ? g_frameTimer->frameDelta : 0.0;
}

void Silence(ZSound* sound)
{
    if (!sound)
        return;
    // Cleared before the stop, so that no follow-up is left attached to the stopped sound.
    sound->SetFollowUp(nullptr);
    sound->Stop();
}
} // namespace

// The order matters: Reset copies the duration into the remaining time, so SetDuration comes
// before it. Reset also sets the running flag, so StopAir has to come last for the bar to be
// handed over stopped.
ZOxygenBar* ZOxygenBar::Create(ZSprite* bar, ZFontText* readout, ZNode* widget, double seconds)
{
    auto* air = new ZOxygenBar();
    air->SetName("oxygenbar");
    air->showRemaining = 1;
    air->m_readout = readout;
    // The read-out keeps the blank of its one-digit minutes.
    if (readout)
        readout->SetTrim(false);
    ZSceneTree::GetInstance()->AddChild(air);
    air->SetTarget(bar);
    air->Load(widget);
    if (bar)
        bar->SetRotationZ(kBarTilt);
    air->SetDuration(seconds);
    air->Reset();
    air->StopAir();
    return air;
}

// The bubbles and the warning anchor belong to the widget, the sounds to the resources: both may
// be gone when the scene tree deletes the bar at shutdown.
ZOxygenBar::~ZOxygenBar() = default;

void ZOxygenBar::Load(ZNode* widget)
{
    m_widget = widget;
    m_warningSound = ZSound::Find("timerwarning");
    m_leakSound = ZSound::Find("air_leak");
    m_bubbles = ZParticleEmitterSystem::Create();
    m_bubbles->SetName("air_leak_bubbles");
    if (ZMaterial* bubble = ZMaterial::Find("particle_bubble"))
        m_bubbles->AddTemplate(bubble);
    // Applied before the fields below, so that the preset cannot overwrite the values set there.
    m_bubbles->ApplyPresetA(200);
    // A thin stream of small bubbles rising from the tube.
    m_bubbles->SetEmitterSegment({200.0f, 200.0f, 0.0f}, {100.0f, 0.0f, 0.0f});
    m_bubbles->particleSize = {14.0f, 14.0f};
    m_bubbles->sizeMinimum = 0.3f;
    m_bubbles->sizeMaximum = 0.9f;
    m_bubbles->gravity = {0.0f, 90.0f, 0.0f};
    m_bubbles->lifeMinimum = 0.6f;
    m_bubbles->lifeMaximum = 1.4f;
    // Made idle; StartLeak switches on both the emission and the emitter.
    m_bubbles->emitting = false;
    m_bubbles->SetActive(false);
    // The warning popups stand a little above the widget.
    m_warningAnchor = ZGeom::Create();
    m_warningAnchor->SetName("air_warning_anchor");
    m_warningAnchor->SetPositionXYZ(0.0f, 50.0f, -10.0f);
    // Without a widget they stay with the bar.
    ZNode* parent = widget ? widget : static_cast<ZNode*>(this);
    parent->AddChild(m_bubbles);
    parent->AddChild(m_warningAnchor);
}

// Both parts are needed: the active controller gets its Update, and the running flag lets that
// Update count the air down.
void ZOxygenBar::StartAir()
{
    SetActive(true);
    running = true;
}

// The remaining air and the shown fraction are left alone, so a later StartAir goes on from the
// same point.
void ZOxygenBar::StopAir()
{
    running = false;
    StopSounds();
    SetActive(false);
}

void ZOxygenBar::StopSounds()
{
    Silence(m_warningSound);
    Silence(m_leakSound);
}

void ZOxygenBar::Reset()
{
    remaining = duration;
    running = true;
    elapsedSpare = 0.0;
    expired = false;
    m_displayed = 1.0f;
    SetValue(1.0f);
    m_warningsOff = false;
    if (m_warningSound)
        m_warningSound->Stop();
    // So far in the past that any period has run out: the first popup and the first sound come as
    // soon as the air is low.
    m_lastWarning = -1.0e38;
    m_lastWarningSound = -1.0e38;
    RefreshReadout();
    StopSounds();
    m_consumed = 0.0;
}

// The two times are put back in both directions, so warnings switched on again in the last minute
// come at once instead of waiting out the rest of a period.
void ZOxygenBar::SetWarningsOff(bool off)
{
    m_warningsOff = off;
    m_lastWarning = -1.0e38;
    m_lastWarningSound = -1.0e38;
    if (off && m_warningSound)
        m_warningSound->Stop();
}

// The drain starts from the fraction now shown, not from a full bar: a bar at 0.4 is empty after
// 1.2 s, and its progress starts near 0.6.
void ZOxygenBar::StartLeak()
{
    m_leakProgress = 0.0f;
    m_leaking = true;
    if (m_bubbles)
    {
        m_bubbles->emitting = true;
        m_bubbles->SetHidden(false);
        m_bubbles->SetActive(true);
    }
    if (m_leakSound)
    {
        m_leakSound->SetLooping(true);
        m_leakSound->Play();
    }
    SetActive(true);
}

void ZOxygenBar::StopLeak()
{
    m_leaking = false;
    if (m_bubbles)
        m_bubbles->SetActive(false);
    if (m_leakSound)
        m_leakSound->Stop();
    SetActive(false);
}

void ZOxygenBar::Update()
{
    const double dt = FrameDelta();
    // Refreshed before the countdown, so the text shows the air left before this frame's step.
    RefreshReadout();
    // A leak takes the whole frame: both ways out of this block return, so neither the countdown
    // nor the warnings run.
    if (m_leaking)
    {
        if (m_displayed > 0.0f)
        {
            // A frame of 0.03 s takes 0.01 off the bar, so a full one needs about 100 such frames.
            m_displayed = std::max(0.0f, m_displayed - float(dt / kLeakSeconds));
            SetValue(m_displayed);
            m_leakProgress = 1.0f - m_displayed;
            return;
        }
        // Reached on the frame after the bar got to 0. Only the emission ends here; the emitter
        // itself stays active, unlike in StopLeak.
        m_leaking = false;
        if (m_bubbles)
            m_bubbles->emitting = false;
        if (m_leakSound)
            m_leakSound->Stop();
        m_leakProgress = 1.0f;
        return;
    }
    if (running)
    {
        ZAbilityManager* abilities = ZAbilityManager::PeekInstance();
        // Abilities can change how much air the frame costs. The bar's speed, the consumed total
        // and the remaining time all use the changed amount.
        const double amount = abilities ? double(abilities->ModifyAirRate(float(dt))) : dt;
        // Tested before the subtraction below, so the end is noticed one frame after the air is
        // used up, and any amount below zero is put back to 0.
        if (remaining <= 0.0)
        {
            remaining = 0.0;
            running = false;
            SetValue(m_displayed);
            if (!expired)
            {
                // Marked before the listeners are called, so that a StartAir without air does not
                // send the notice again until Reset clears the mark.
                expired = true;
                Listeners::Deliver([this](IGameProgressBarTimerListener* l) { l->OnTimerExpired(this); });
            }
        }
        else
        {
            // The picture follows the true fraction smoothly rather than jumping after an air item.
            const float target = GetDisplayValue();
            // With an amount of 0.02 the step is 0.005: when an air item lifts the fraction from
            // 0.3 to 0.5, the bar takes about 40 frames to catch up. The min and max below keep it
            // from overshooting.
            const float step = float(0.25 * amount);
            if (m_displayed < target)
                m_displayed = std::min(target, m_displayed + step);
            else
                m_displayed = std::max(target, m_displayed - step);
            m_consumed += amount;
            // Relax mode holds the air and the picture, while the consumed total above still
            // grows.
            if (!RelaxMode())
            {
                SetValue(m_displayed);
                remaining -= amount;
            }
        }
    }
    GiveWarnings();
}

void ZOxygenBar::GiveWarnings()
{
    // The limit itself counts as low: warnings begin with exactly 60 s left.
    if (remaining > kWarningTime || m_warningsOff || GetDiveHost()->IsPaused())
        return;
    const double now = FrameClockNow();
    // Popup and sound keep separate clocks: after a common start the popups follow just past 12,
    // 24 and 36 s, the sounds just past 20 and 40 s.
    if (now - m_lastWarning > kWarningPeriod)
    {
        m_lastWarning = now;
        ++m_warnings;
        GetGameShell()->ShowPopupAt(ZStringTable::GetInstance()->GetText("general.airwarning"), true, 1.6,
                                    m_widget ? m_warningAnchor : nullptr);
    }
    if (now - m_lastWarningSound > kWarningSoundPeriod)
    {
        m_lastWarningSound = now;
        ++m_warningSounds;
        if (m_warningSound)
            m_warningSound->Play();
    }
}

void ZOxygenBar::FormatTime(double remaining, char* out, size_t size)
{
    const double r = std::max(remaining, 0.0);
    // The format rounds, so 59.8 s would print as 60 without the upper limit; it becomes 59. The
    // lower limit turns the -0.1 of a full minute into 0: 60.0 s gives " 1:00", and 61.0 s gives "
    // 1:01".
    const double seconds = std::clamp(std::fmod(r, 60.0) - 0.1, 0.0, 59.0);
    const double minutes = std::floor(std::clamp(r / 60.0, 0.0, 9999.0));
    std::snprintf(out, size, "%2.f:%02.f", minutes, seconds);
}

void ZOxygenBar::RefreshReadout()
{
    if (!m_readout)
        return;
    const bool relax = RelaxMode();
    // Set on every refresh, so a change of relax mode during the dive shows or hides the text at
    // the next Update.
    m_readout->SetHidden(relax);
    if (relax)
        return;
    char text[32];
    FormatTime(remaining, text, sizeof text);
    // Update comes here each frame while the text changes about once a second, so an equal text is
    // not set again.
    if (m_readout->GetText() != text)
        m_readout->SetText(text);
}
