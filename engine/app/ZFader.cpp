/*
 * Builds a hidden group holding a full-screen sprite and a camera of its own, then moves the
 * sprite's alpha between zero and a maximum over a fixed time. Fade records a phase and a start
 * time; Update turns the time elapsed since then into an alpha and closes the phase at the end.
 * SetDark skips the animation. Sprite and camera may be null, so their uses are tested while the
 * phases still run.
 */
#include "engine/app/ZFader.h"

#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZScreenHost.h"
#include "engine/core/ZEasing.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/scene/ZCamera.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZSceneTree.h"

ZFader::ZFader()
{
    IScreenHost* host = GetScreenHost();
    m_sprite = host->CreateFadeSprite(float(g_renderWidth.GetValue()), float(g_renderHeight.GetValue()));
    if (m_sprite && !m_sprite->GetName())
        m_sprite->SetName("fade_sprite");
    m_group = ZGroup::CreateNamed("fade_group");
    m_camera = host->CreateScreenCamera();
    if (m_camera)
    {
        m_camera->SetName("fade_camera");
        m_camera->SetRoot(m_group);
    }
    if (m_sprite)
        m_group->AddChild(m_sprite);
    if (m_camera)
        m_group->AddChild(m_camera);
    SetAlpha(m_maxAlpha);
    m_active = 0;
    if (m_camera)
        m_camera->SetActive(false);
    m_group->SetActive(false);
    if (m_camera)
        host->AddToScreenView(m_camera);
    ZSceneTree::GetInstance()->AddChild(m_group);
}

// The nodes belong to the scene tree, which deletes them.
ZFader::~ZFader() = default;

void ZFader::SetAlpha(float alpha)
{
    m_alpha = alpha;
    if (m_sprite)
        GetScreenHost()->SetFadeSpriteAlpha(m_sprite, alpha);
}

void ZFader::SetActive(bool on)
{
    m_active = on ? 1 : 0;
    if (m_group)
        m_group->SetActive(on);
    if (m_camera)
        m_camera->SetActive(on);
}

void ZFader::Fade(bool dark)
{
    if (dark)
    {
        SetActive(true);
        // A repeated request leaves a running or finished darkening alone; restarting it would
        // drop the alpha back to 0.
        if (m_phase != kDarkening && m_phase != kDark)
        {
            m_phase = kDarkening;
            m_startTime = FrameClockNow();
            SetAlpha(0.0f);
        }
    }
    else if (m_phase != kClearing && m_phase != kClear)
    {
        m_phase = kClearing;
        m_startTime = FrameClockNow();
    }
}

void ZFader::SetDark(bool dark)
{
    if (dark)
    {
        SetActive(true);
        SetAlpha(m_maxAlpha);
        m_phase = kDark;
    }
    else
    {
        SetActive(false);
        m_phase = kClear;
    }
}

void ZFader::SetCameraOrder(float order)
{
    if (!m_camera)
        return;
    m_camera->SetPriority(order);
    GetScreenHost()->OnCameraOrderChanged(m_camera);
}

void ZFader::Update()
{
    const float elapsed = float(FrameClockNow() - m_startTime);
    const float t = InverseLerpClamped(0.0f, m_duration, elapsed);
    if (m_phase == kDarkening)
    {
        // Rises quickly, then slows: t = 0.5 gives 1 - 0.25 = 0.75, an alpha of 0.3 with the
        // maximum of 0.4.
        SetAlpha((1.0f - (t - 1.0f) * (t - 1.0f)) * m_maxAlpha);
        if (t >= 1.0f)
            m_phase = kDark;
    }
    else if (m_phase == kClearing)
    {
        // Falls from the maximum to 0: at t = 0.5, u is 0.5, c is 0.875 and the alpha is about
        // 0.41 * 0.4 = 0.17.
        const float u = 1.0f - t;
        const float c = 1.0f - u * u * u;
        SetAlpha((1.0f - c * c * c * c) * m_maxAlpha);
        if (u <= 0.0f)
        {
            // The group and camera stay active until here, because ZGame::Update runs the fader
            // just while it is active.
            m_phase = kClear;
            SetActive(false);
        }
    }
}
