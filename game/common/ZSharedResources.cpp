// The shared layout's record of its resources.
#include "game/common/ZSharedResources.h"

#include <algorithm>

void ZSharedResources::OnResourceAdded(ZResource* resource)
{
    if (!resource || std::find(m_list.begin(), m_list.end(), resource) != m_list.end())
        return;
    resource->AddRef();
    m_list.push_back(resource);
}

void ZSharedResources::OnResourceRemoved(ZResource* resource)
{
    auto it = std::find(m_list.begin(), m_list.end(), resource);
    if (it == m_list.end())
        return;
    m_list.erase(it);
    resource->Release();
}

void ZSharedResources::Clear()
{
    std::vector<ZResource*> list;
    list.swap(m_list);
    // Once the manager has gone, so have the resources it owned.
    if (!ZResourceManager::PeekInstance())
        return;
    for (ZResource* resource : list)
        resource->Release();
}
