/*
 * Builds a text node and a controller that animates it. Create sets up both and Show also
 * activates the controller; from then on the interpolator's run calls ApplyValue with t, which
 * computes position, scale and alpha from the stored start and end values, each through its own
 * curve. The text is the controller's target, and both are released at the end of the run, so a
 * pointer returned here must not be kept beyond it.
 */
#include "engine/controllers/ZPopupTextController.h"

#include <cstring>

#include "engine/core/ZFrameTimer.h"
#include "engine/scene/ZFontText.h"
#include "engine/scene/ZSceneTree.h"

ZPopupTextController* ZPopupTextController::Create(const char* text, ZFont* font, ZNode* parent,
                                                   const V3* start, const V3* end, float startScale,
                                                   float endScale, float startAlpha, float endAlpha,
                                                   ZEaseFunction scaleCurve, double duration)
{
    ZFontText* node = ZFontText::Create(font);
    node->SetName(text);
    node->SetText(text);
    node->SetPivot(PIVOT_CENTER);
    if (parent)
        parent->AddChild(node);

    auto* popup = new ZPopupTextController();
    popup->startPosition = start ? *start : V3{};
    popup->endPosition = end ? *end : V3{};
    // Both ends shift by the same 60, so the depth offset stays constant over the run; a missing
    // point becomes the origin first and ends up at z -60.
    popup->startPosition.z -= kDepthOffset;
    popup->endPosition.z -= kDepthOffset;
    popup->startScale = startScale;
    popup->endScale = endScale;
    popup->startAlpha = startAlpha;
    popup->endAlpha = endAlpha;
    popup->SetDuration(duration);
    popup->positionCurve = &EaseLinear;
    // A null scale curve means linear here, whereas a curve field set to null later makes
    // ApplyValue use t itself.
    popup->scaleCurve = scaleCurve ? scaleCurve : &EaseLinear;
    popup->alphaCurve = &EaseBumpQuartic;
    popup->SetReleaseTargetAtEnd(true);
    popup->SetReleaseSelfAtEnd(true);
    popup->SetTarget(node);
    ZSceneTree::GetInstance()->AddChild(popup);

    auto* spring = new ZCharModifierSpring();
    spring->dropHeight = kDropHeight;
    spring->rate = 25;
    spring->stiffness = 150.0f;
    spring->damping = 14.0f;
    spring->mass = 1.0f;
    spring->fadeTime = 0.3f;
    node->SetModifier(spring);
    spring->Start(float(FrameClockNow()));
    spring->SetCount(uint32_t(text ? std::strlen(text) : 0));
    return popup;
}

ZPopupTextController* ZPopupTextController::Show(const char* text, ZFont* font, ZNode* parent,
                                                 const V3* start, const V3* end, float startScale,
                                                 float endScale, float startAlpha, float endAlpha,
                                                 double duration)
{
    ZPopupTextController* popup = Create(text, font, parent, start, end, startScale, endScale, startAlpha,
                                         endAlpha, &EaseOutCubicQuartic, duration);
    // Activated last, once the points, curves, target and end actions are all in place.
    popup->SetActive(true);
    return popup;
}

ZFontText* ZPopupTextController::GetText() const
{
    return ZEntityCast<ZFontText>(m_target);
}

void ZPopupTextController::ApplyValue(float t)
{
    // Looked up on each call: with no target, or one that is not a ZFontText, the run goes on
    // without effect.
    ZFontText* node = GetText();
    if (!node)
        return;
    // Each curve gets the same t. A scale from 1 to 3 with s = 0.25 gives 1 * 0.75 + 3 * 0.25 =
    // 1.5; a curve that returns more than 1 overshoots the end value.
    const float p = positionCurve ? positionCurve(t) : t;
    PlaceAtWorldPoint(node, startPosition * (1.0f - p) + endPosition * p);
    const float s = scaleCurve ? scaleCurve(t) : t;
    const float scale = startScale * (1.0f - s) + endScale * s;
    node->SetTextScale({scale, scale});
    node->SetScale({scale, scale, scale});
    const float a = alphaCurve ? alphaCurve(t) : t;
    node->SetAlphaField(startAlpha * (1.0f - a) + endAlpha * a);
    node->InvalidateLayout();
}
