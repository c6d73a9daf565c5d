/*
 * Keeps one list of listener pointers per event id and delivers events synchronously, on the
 * caller's stack. The pointers are not owned.
 */
#include "engine/core/ZEventManager.h"

#include <algorithm>

void ZEventManager::AddListener(IEventListener* listener, ZNameId id)
{
    if (!listener)
        return;
    std::vector<IEventListener*>& list = m_listeners[id.Value()];
    if (std::find(list.begin(), list.end(), listener) == list.end())
        list.push_back(listener);
}

// Visits every id's list, as no record is kept of where a listener registered; emptied lists stay
// in the map.
void ZEventManager::RemoveListener(IEventListener* listener)
{
    for (auto& [id, list] : m_listeners)
        list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

bool ZEventManager::SendEvent(const ZEvent& event)
{
    auto it = m_listeners.find(event.id.Value());
    if (it == m_listeners.end())
        return true;
    // Indexing (not iterators) keeps the walk valid when a listener registers during the delivery.
    const std::vector<IEventListener*>& list = it->second;
    // The size is read again each pass, which is how late registrations get their call.
    for (size_t i = 0; i < list.size(); ++i)
        list[i]->OnEvent(event);
    return true;
}
