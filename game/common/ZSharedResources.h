#pragma once
// The resources of a layout that several game states share: made once, under this context, by
// whichever state loads first; every state that uses them holds all of them, so each has them
// loaded while it is on the stack. The record holds a reference to each until it is cleared, so
// none is freed while a state may still take it from here.
#include <vector>

#include "engine/resource/ZResourceManager.h"

class ZSharedResources : public ZResourceContext
{
public:
    // Records a resource made under this context, once, and takes a reference to it.
    void OnResourceAdded(ZResource* resource) override;
    // Forgets a resource that was removed and gives its reference back.
    void OnResourceRemoved(ZResource* resource) override;
    // Gives back every reference and forgets them all; the owner calls it when the last state that
    // shares them goes, while the resource manager is still there.
    void Clear();

    const std::vector<ZResource*>& GetList() const { return m_list; }

private:
    std::vector<ZResource*> m_list;
};
