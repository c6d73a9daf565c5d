// The buttons and the pointer a screen hears while it is entered, and the settings, profiles and
// events it hears while it lives.
#include "engine/ui/ZScreenWidgets.h"

#include "engine/core/ZEventManager.h"
#include "engine/resource/ZProfileManager.h"
#include "engine/ui/ZMousePointer.h"

ZScreenWidgets::~ZScreenWidgets()
{
    // The listed settings are used here through plain pointers, so they must outlive this object.
    for (ZProperty* setting : m_settings)
        setting->RemoveListener(m_settingsListener);
    // Once the screen has left, Subscribe has already removed the pointer listener.
    if (m_pointerListener && m_entered)
        if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
            pointer->RemoveListener(m_pointerListener);
    if (m_profileListener)
        if (ZProfileManager* profiles = ZProfileManager::PeekInstance())
            profiles->RemoveListener(m_profileListener);
    if (m_eventListener)
        if (ZEventManager* events = ZEventManager::PeekInstance())
            events->RemoveListener(m_eventListener);
}

void ZScreenWidgets::Add(ZButton2D* button)
{
    if (!button || std::find(m_buttons.begin(), m_buttons.end(), button) != m_buttons.end())
        return;
    m_buttons.push_back(button);
    // Before entry the button is only listed; Subscribe adds the listener to it later.
    if (m_entered)
        button->AddListener(m_listener);
}

void ZScreenWidgets::Remove(ZButton2D* button)
{
    auto it = std::find(m_buttons.begin(), m_buttons.end(), button);
    if (it == m_buttons.end())
        return;
    if (m_entered)
        button->RemoveListener(m_listener);
    m_buttons.erase(it);
}

// Listed buttons are called through plain pointers, so one that is destroyed must be taken out
// with Remove or Clear before the next enter or leave.
void ZScreenWidgets::Subscribe(bool on)
{
    // Keeps subscriptions paired: a second enter in a row would otherwise add the listener to each
    // button twice.
    if (on == m_entered)
        return;
    m_entered = on;
    for (ZButton2D* button : m_buttons)
    {
        if (on)
            button->AddListener(m_listener);
        else
            button->RemoveListener(m_listener);
    }
    if (!m_pointerListener)
        return;
    // Entering creates the pointer if needed, while leaving only peeks, so that a shutdown does
    // not bring a new one into being.
    if (on)
        ZMousePointer::GetInstance()->AddListener(m_pointerListener);
    else if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
        pointer->RemoveListener(m_pointerListener);
}

void ZScreenWidgets::HearPointer(IMousePointerListener* listener)
{
    if (listener == m_pointerListener)
        return;
    // The old listener has to go before the member is overwritten, since nothing else remembers
    // it.
    if (m_entered && m_pointerListener)
        if (ZMousePointer* pointer = ZMousePointer::PeekInstance())
            pointer->RemoveListener(m_pointerListener);
    m_pointerListener = listener;
    if (m_entered && listener)
        ZMousePointer::GetInstance()->AddListener(listener);
}

void ZScreenWidgets::ListenProfiles(ZProfileManager* profiles, ZProfileListener* listener)
{
    if (!profiles || !listener || m_profileListener)
        return;
    m_profileListener = listener;
    profiles->AddListener(listener);
}

bool ZScreenWidgets::ListenEvent(ZNameId id, IEventListener* listener)
{
    // The destructor knows a single event listener, so a second, different one would stay
    // subscribed after the screen is gone. The same listener may be given for several events.
    if (!listener || (m_eventListener && listener != m_eventListener) || IsListeningEvent(id))
        return false;
    m_eventListener = listener;
    m_events.push_back(id.Value());
    ZEventManager::GetInstance()->AddListener(listener, id);
    return true;
}

void ZScreenWidgets::Listen(ZProperty* setting)
{
    // Also ignored when the object was constructed without a settings listener. Refusing
    // duplicates keeps one removal in the destructor for each subscription made here.
    if (!setting || !m_settingsListener || IsListening(setting))
        return;
    m_settings.push_back(setting);
    setting->AddListener(m_settingsListener);
}
