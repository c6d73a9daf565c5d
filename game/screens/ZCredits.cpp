// The credits page: fade-in of its texts and pictures, closed by a click.
#include "game/screens/ZCredits.h"

#include <algorithm>
#include <cstdio>

#include "engine/app/ZGame.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/import/ZSceneXMLImport2.h"
#include "engine/scene/ZFontText.h"
#include "engine/ui/ZSprite2D.h"
#include "game/decoration/ZBackground.h"

// Loads a scene from XML and drives it by the frame clock and two pointer events. Entering resets
// the fade and press state and zeroes the alpha, and Update then raises it until the fade ends. A
// press is only noted; the release that follows pops the state, so both must come while this state
// is on top.
ZCredits::ZCredits()
{
    SetFlags(kStateDims | kStateResourcesWhileStacked);
    m_widgets.HearPointer(this);
}

ZCredits::~ZCredits() = default;

int ZCredits::Build()
{
    const int result = ImportSceneFile(ZResourcePath("resources:credits.xml"), GetRoot());
    if (result != 0)
    {
        std::fprintf(stderr, "Credits: resources:credits.xml is missing or broken\n");
        ZFileNotices::GameFileDamaged("resources:credits.xml");
    }
    return result;
}

void ZCredits::ApplyAlpha(float alpha)
{
    // Visits direct children only: a text or sprite nested deeper is not set here.
    for (ZNode* child = GetRoot()->GetFirstChild(); child; child = child->GetNextSibling())
    {
        if (auto* text = ZEntityCast<ZFontText>(child))
            text->SetAlphaField(alpha);
        else if (auto* sprite = ZEntityCast<ZSprite2D>(child))
            sprite->SetAlpha(alpha);
    }
}

void ZCredits::OnEnter()
{
    m_widgets.OnEnter();
    if (ZBackground* background = ZBackground::PeekInstance())
        background->Show(true);
    m_fading = true;
    // Drops a press left over from an earlier visit, which would let a lone release close the
    // page.
    m_pressed = false;
    m_shownAt = FrameClockNow();
    ApplyAlpha(0.0f);
}

void ZCredits::OnLeave()
{
    m_widgets.OnLeave();
    if (ZBackground* background = ZBackground::PeekInstance())
        background->Show(false);
}

void ZCredits::Update(double dt)
{
    (void)dt;
    if (!m_fading)
        return;
    const double now = FrameClockNow();
    // Halfway, 0.75 s after entry, gives 0.5; the clamp makes a late frame end at exactly 1.
    const float a = float(std::clamp((now - GetTimeEntered()) / kFadeSeconds, 0.0, 1.0));
    ApplyAlpha(a);
    if (a >= 1.0f)
        m_fading = false;
}

void ZCredits::NotePress()
{
    ZGame* game = ZGame::PeekInstance();
    const double now = FrameClockNow();
    // Strictly later: a press at the very clock value of entry doesn't count.
    if (game && game->GetTopState() == this && now > m_shownAt)
        m_pressed = true;
}

void ZCredits::OnLeftDown(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)state, (void)target, (void)handled;
    NotePress();
}

void ZCredits::OnLeftDownAfter(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)state, (void)target, (void)handled;
    // Noting the same press twice is harmless, as it only sets a flag.
    NotePress();
}

void ZCredits::OnLeftUp(const SPointerState& state, ZNode* target, bool* handled)
{
    (void)state, (void)target;
    ZGame* game = ZGame::PeekInstance();
    if (!game || game->GetTopState() != this || !m_pressed)
        return;
    // Cleared before the pop, so one press closes at most one time.
    m_pressed = false;
    if (handled)
        *handled = true;
    game->PopState();
}
