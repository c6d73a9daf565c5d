// The shared layout's record of its resources.
#include "game/common/ZSharedResources.h"

#include <algorithm>

void ZSharedResources::OnResourceAdded(ZResource* resource)
{
    if (resource && std::find(list.begin(), list.end(), resource) == list.end())
        list.push_back(resource);
}

void ZSharedResources::OnResourceRemoved(ZResource* resource)
{
    list.erase(std::remove(list.begin(), list.end(), resource), list.end());
}
