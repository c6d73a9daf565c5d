#pragma once
// The credits: a page of the project's names that fades in over the underwater background and
// closes at the next click. Opened from the main menu's logo.
#include "engine/app/ZGameState.h"
#include "engine/core/ZSingleton.h"
#include "engine/ui/ZMousePointer.h"
#include "engine/ui/ZScreenWidgets.h"

class ZCredits : public ZGameState, public ZSingleton<ZCredits>, public IMousePointerListener
{
public:
    static constexpr double kFadeSeconds = 1.5;

    ZCredits();
    ~ZCredits() override;

    const char* GetName() const override { return "ZCredits"; }
    // Reads "resources:credits.xml"; the import's result.
    int Build() override;
    void Update(double dt) override;
    void OnEnter() override;
    void OnLeave() override;

    // A click anywhere closes the page: a press made while the page is up, then its release.
    void OnLeftDown(const SPointerState& state, ZNode* target, bool* handled) override;
    void OnLeftDownAfter(const SPointerState& state, ZNode* target, bool* handled) override;
    void OnLeftUp(const SPointerState& state, ZNode* target, bool* handled) override;

    bool IsFading() const { return m_fading; }

private:
    // The alpha of every direct text and 2D sprite child of the root.
    void ApplyAlpha(float alpha);

    // Notes a press made while the page is on top.
    void NotePress();

    // The pointer, heard while the page is entered (the page has no buttons).
    ZScreenWidgets m_widgets{nullptr};
    bool m_fading = false;
    // The page opens on the press of a click; only a press of its own makes a release close it.
    bool m_pressed = false;
    // The clock when the page came up: the press that opened it reaches the page in that moment.
    double m_shownAt = -1.0;
};
