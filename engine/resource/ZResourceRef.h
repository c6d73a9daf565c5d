#pragma once
// A holder of one reference on a resource, for the pointers to resources that objects keep.
#include "engine/resource/ZResource.h"

// One reference on a resource for as long as it is held here: whatever keeps a pointer to a
// resource beyond the call that found it keeps it through one of these, so the resource cannot be
// freed under it. Letting go (another resource, null, or the holder's end) gives the reference
// back; a managed resource that nothing else holds is then freed at the frame's end, as after any
// last release. A holder must let go before the resource manager frees its resources at shutdown:
// one in static storage is emptied by the teardown of whatever filled it.
template <class T> class ZResourceRef
{
public:
    ZResourceRef() = default;
    // Implicit, so a holder takes what a lookup returns: `m_sound = ZSound::Find("pop")`.
    ZResourceRef(T* resource) { Reset(resource); }
    ZResourceRef(const ZResourceRef& other) { Reset(other.m_resource); }
    ~ZResourceRef() { Reset(nullptr); }
    ZResourceRef& operator=(const ZResourceRef& other)
    {
        Reset(other.m_resource);
        return *this;
    }
    ZResourceRef& operator=(T* resource)
    {
        Reset(resource);
        return *this;
    }

    // Takes a reference on the new resource before giving back the old one, so holding the same
    // resource again never frees it on the way.
    void Reset(T* resource)
    {
        if (resource == m_resource)
            return;
        if (resource)
            resource->AddRef();
        T* old = m_resource;
        m_resource = resource;
        if (old)
            old->Release();
    }
    // Takes over a reference the caller already holds (a resource made with one, as
    // ZSound::Create gives it), giving back the one held before.
    void Adopt(T* resource)
    {
        T* old = m_resource;
        m_resource = resource;
        if (old)
            old->Release();
    }
    T* Get() const { return m_resource; }
    operator T*() const { return m_resource; }
    T* operator->() const { return m_resource; }

private:
    T* m_resource = nullptr;
};
