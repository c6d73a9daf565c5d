#pragma once
// The widgets a screen works with: found by path (or by name anywhere) under the screen's root and
// typed (null when the layout lacks them or holds another kind of node); the buttons the screen
// hears, subscribed while it is entered and unsubscribed when it leaves, so no button keeps calling
// a screen that is not on the stack; likewise the pointer; and the settings, the profiles' news and
// the named events the screen hears for its whole life, kept in one list that both subscribes and
// unsubscribes them.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/ZNameId.h"
#include "engine/core/ZProperty.h"
#include "engine/scene/ZNode.h"
#include "engine/ui/ZButton2D.h"

// The node at `path` below `root` as a T; null without a root, without the node or when the node
// is not a T.
template <class T> T* FindWidget(ZNode* root, const char* path)
{
    return ZEntityCast<T>(root ? root->FindNode(path) : nullptr);
}

// The first node named `name` anywhere below `root` as a T, for layouts whose depth of nesting
// varies (the shops' shared interface and their own stock); null as FindWidget.
template <class T> T* FindWidgetAnywhere(ZNode* root, const char* name)
{
    return ZEntityCast<T>(root ? root->FindNodeAnywhere(name) : nullptr);
}

class IEventListener;
class IMousePointerListener;
class ZProfileListener;
class ZProfileManager;

class ZScreenWidgets
{
public:
    // The listener hears every button added here while the screen is entered; the settings
    // listener (when given) hears every setting listed with Listen.
    explicit ZScreenWidgets(IButtonListener* listener, IPropertyListener* settingsListener = nullptr)
        : m_listener(listener), m_settingsListener(settingsListener)
    {
    }
    // Unsubscribes every listed setting, the profiles' and the events' listener, and the pointer's
    // when still entered (the buttons are the screen's nodes and may be gone). Managers and the
    // pointer already gone are skipped.
    ~ZScreenWidgets();
    ZScreenWidgets(const ZScreenWidgets&) = delete;
    ZScreenWidgets& operator=(const ZScreenWidgets&) = delete;

    // FindWidget<ZButton2D>, and the button found is heard while the screen is entered.
    ZButton2D* FindButton(ZNode* root, const char* path)
    {
        ZButton2D* button = FindWidget<ZButton2D>(root, path);
        Add(button);
        return button;
    }
    // FindWidgetAnywhere<ZButton2D>, heard as FindButton's.
    ZButton2D* FindButtonAnywhere(ZNode* root, const char* name)
    {
        ZButton2D* button = FindWidgetAnywhere<ZButton2D>(root, name);
        Add(button);
        return button;
    }
    // Heard from now on while entered (at once when the screen is entered). Null and buttons
    // already added are ignored.
    void Add(ZButton2D* button);
    // No longer heard; unsubscribed at once when the screen is entered.
    void Remove(ZButton2D* button);
    // Forgets every button without touching them (a Build that runs again finds them anew; the
    // nodes of the last one may be gone). The settings stay listed.
    void Clear() { m_buttons.clear(); }

    // Call from the screen's OnEnter and OnLeave. Each subscribes or unsubscribes once however
    // often it is called.
    void OnEnter() { Subscribe(true); }
    void OnLeave() { Subscribe(false); }
    bool IsEntered() const { return m_entered; }

    // The setting is heard from now on until the screen goes, entered or not (a screen under
    // others still follows the player's progress). Null and settings already listed are ignored.
    void Listen(ZProperty* setting);
    bool IsListening(const ZProperty* setting) const
    {
        return std::find(m_settings.begin(), m_settings.end(), setting) != m_settings.end();
    }

    // The listener hears the pointer while the screen is entered (at once when it is entered; the
    // pointer is made then when there is none yet). One listener a screen: a second call replaces
    // the first; null hears nothing.
    void HearPointer(IMousePointerListener* listener);
    bool IsHearingPointer() const { return m_pointerListener && m_entered; }

    // The listener hears `profiles` from now on until the screen goes. Ignored without a manager or
    // once one listener is listed (a Build that runs again does not subscribe twice).
    void ListenProfiles(ZProfileManager* profiles, ZProfileListener* listener);
    bool IsListeningProfiles() const { return m_profileListener != nullptr; }

    // The listener hears the named event from now on until the screen goes. True when the event
    // was not listened to yet (false for one already listed or a null listener); a screen has one
    // event listener: a different one is ignored.
    bool ListenEvent(ZNameId id, IEventListener* listener);
    bool IsListeningEvent(ZNameId id) const
    {
        return std::find(m_events.begin(), m_events.end(), id.Value()) != m_events.end();
    }

private:
    void Subscribe(bool on);

    IButtonListener* m_listener;
    IPropertyListener* m_settingsListener;
    std::vector<ZButton2D*> m_buttons;
    std::vector<ZProperty*> m_settings;
    IMousePointerListener* m_pointerListener = nullptr;
    ZProfileListener* m_profileListener = nullptr;
    IEventListener* m_eventListener = nullptr;
    std::vector<uint32_t> m_events;
    bool m_entered = false;
};
