#pragma once
// The resources of a layout that several game states share: made once, under this context, by
// whichever state loads first; every state that uses them holds all of them, so each has them
// loaded while it is on the stack.
#include <vector>

#include "engine/resource/ZResourceManager.h"

class ZSharedResources : public ZResourceContext
{
public:
    // Records a resource made under this context, once.
    void OnResourceAdded(ZResource* resource) override;
    // Forgets a resource that was removed.
    void OnResourceRemoved(ZResource* resource) override;

    std::vector<ZResource*> list;
};
