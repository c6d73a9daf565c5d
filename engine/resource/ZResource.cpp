/*
 * Implements counted, named resources and the groups that own them in a tree. A resource loads in
 * up to two stages: its own synchronous part, then, for asynchronous kinds, a request to the
 * resource manager. When a managed resource loses its last reference it is parked with the
 * manager, and a new reference takes it back. Groups keep children in order of adding, with a list
 * of subgroups and a name map beside it; adding, detaching and renaming must keep all three in
 * step with each child's parent pointer.
 */
#include "engine/resource/ZResource.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/core/ZFrameTimer.h"
#include "engine/resource/ZResourceManager.h"

namespace
{
// Relaxed order is enough: the counter only hands out distinct numbers and orders no other memory.
std::atomic<uint32_t> g_resourceSerial{0};

// Keeps the order of what remains, which the name map relies on to tell older children from newer
// ones.
template <class T> void EraseValue(std::vector<T*>& list, const T* value)
{
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}
} // namespace

// ZResource

ZResource::ZResource() : m_serial(g_resourceSerial.fetch_add(1, std::memory_order_relaxed)) {}

ZResource::~ZResource()
{
    if (ZResourceManager* manager = ZResourceManager::PeekInstance())
    {
        if (TestFlags(kResourceParked | kResourceQueued))
            manager->Forget(this);
    }
    if (m_parent)
        m_parent->Remove(this);
}

const char* ZResource::GetName() const
{
    return m_name.c_str();
}

void ZResource::SetName(const char* name)
{
    // A null name and an empty one are different states, told apart by m_hasName, though both
    // store "".
    if (name ? (m_hasName && m_name == name) : !m_hasName)
        return;
    // The parent's map still files this resource under the old id, so that id must be saved before
    // it is overwritten.
    const uint32_t oldId = m_nameId;
    m_hasName = name != nullptr;
    m_name = name ? name : "";
    m_nameId = ZNameId(name).Value();
    if (m_parent)
        m_parent->Rekey(this, oldId);
}

uint16_t ZResource::GetLoadState()
{
    ZSpinLockGuard guard(m_exchangeLock);
    return m_loadState;
}

int ZResource::AddRef()
{
    // Must run before the count rises: a parked resource is recognised by its count still being
    // zero.
    if (TestFlags(kResourceManaged) && TestFlags(kResourceParked) && m_refCount == 0)
    {
        if (ZResourceManager* manager = ZResourceManager::PeekInstance())
            manager->Unpark(this);
    }
    return ++m_refCount;
}

int ZResource::Release()
{
    ZResourceManager* manager = ZResourceManager::PeekInstance();
    // Without a manager the count is left untouched; at zero, an extra release changes nothing
    // instead of going below it.
    if (!manager || m_refCount == 0)
        return 0;
    --m_refCount;
    if (m_refCount == 0 && TestFlags(kResourceManaged))
        manager->Park(this);
    return m_refCount;
}

// Returns 0 at once if already loaded. For an asynchronous resource with `wait` false, 0 means
// only that the request was accepted, not that the data is there.
int ZResource::Load(bool wait)
{
    if (IsLoaded())
        return 0;
    ZResourceManager* manager = ZResourceManager::GetInstance();
    m_contextId = manager->GetCurrentContextId();
    if (LoadSync() != 0)
    {
        ClearFlags(kResourceLoaded);
        return 1;
    }
    if (!TestFlags(kResourceAsync))
    {
        SetFlags(kResourceLoaded);
        FireLoaded();
        return 0;
    }
    if (manager->RequestAsyncLoad(this, wait) != 0)
    {
        // Nothing of a refused load may stay behind.
        UnloadData();
        ClearFlags(kResourceLoaded | kResourceDataReady);
        return 1;
    }
    // An accepted request may still end in a failed load, so after waiting the loaded flag decides
    // the result.
    if (wait)
        return IsLoaded() ? 0 : 1;
    return 0;
}

int ZResource::LoadForScreen()
{
    // With a fixed frame step in force the load is waited for; otherwise it may finish later.
    return Load(g_engineFixedStep.GetValue() > 0.0f);
}

int ZResource::Unload()
{
    // While the resource is queued its data must stay, so the caller gets 1. A resource flagged to
    // be kept answers 0 yet remains loaded.
    if (TestFlags(kResourceQueued))
        return 1;
    if (IsLoaded() && !TestFlags(kResourceKeep))
    {
        if (UnloadData() != 0)
            return 1;
        ClearFlags(kResourceLoaded | kResourceDataReady);
    }
    return 0;
}

void ZResource::FireLoaded()
{
    Deliver([this](ZResourceListener* listener) { listener->OnResourceLoaded(this); });
}

// ZResourceGroup

ZResourceGroup::ZResourceGroup(const char* name)
{
    SetName(name);
}

ZResourceGroup::~ZResourceGroup()
{
    UnloadData();
    ReleaseChildren();
}

ZResourceGroup* ZResourceGroup::CreateGroup(const char* name, ZResourceGroup* parent)
{
    auto* group = new ZResourceGroup(name);
    if (parent)
        parent->Add(group);
    return group;
}

void ZResourceGroup::Add(ZResource* resource)
{
    Enter(resource, true);
}

void ZResourceGroup::AddQuietly(ZResource* resource)
{
    Enter(resource, false);
}

// Also moves a resource between groups: the old parent drops it through Detach, so the context
// hears of an addition but no removal. The context is told before the links change. Adding a child
// to its own group again moves it to the end.
void ZResourceGroup::Enter(ZResource* resource, bool tellContext)
{
    if (!resource || resource == this)
        return;
    if (tellContext)
    {
        ZResourceManager* manager = ZResourceManager::PeekInstance();
        // Read under the context lock, called outside it.
        if (ZResourceContext* context = manager ? manager->GetCurrentContext() : nullptr)
            context->OnResourceAdded(resource);
    }
    if (resource->m_parent)
        resource->m_parent->Detach(resource);
    m_children.push_back(resource);
    if (resource->IsA<ZResourceGroup>())
        m_groups.push_back(static_cast<ZResourceGroup*>(resource));
    // The newest child of a name takes the map slot; an older one stays in m_children, hidden from
    // lookup.
    if (resource->m_nameId != ZNameId::kNone)
        m_map[resource->m_nameId] = resource;
    resource->m_parent = this;
}

void ZResourceGroup::Remove(ZResource* resource)
{
    // A resource without a parent is let through: the context is still told, and there is nothing
    // to detach.
    if (!resource || (resource->m_parent != this && resource->m_parent != nullptr))
        return;
    ZResourceManager* manager = ZResourceManager::PeekInstance();
    if (ZResourceContext* context = manager ? manager->GetCurrentContext() : nullptr)
        context->OnResourceRemoved(resource);
    if (resource->m_parent)
        Detach(resource);
}

void ZResourceGroup::Detach(ZResource* resource)
{
    EraseValue(m_children, resource);
    if (resource->IsA<ZResourceGroup>())
        EraseValue(m_groups, static_cast<ZResourceGroup*>(resource));
    EraseFromMap(resource, resource->m_nameId);
    resource->m_parent = nullptr;
}

// With A and then B added under one name, the map holds B. Erasing A changes nothing, since the
// slot is not A's; erasing B searches backwards and puts A in the slot.
void ZResourceGroup::EraseFromMap(ZResource* resource, uint32_t id)
{
    if (id == ZNameId::kNone)
        return;
    auto it = m_map.find(id);
    if (it == m_map.end() || it->second != resource)
        return;
    m_map.erase(it);
    // An older child of the same name is found again once the newer one is gone.
    for (auto child = m_children.rbegin(); child != m_children.rend(); ++child)
    {
        if (*child != resource && (*child)->m_nameId == id)
        {
            m_map[id] = *child;
            break;
        }
    }
}

// Expects m_nameId to hold the new id already. The renamed child takes the slot even from a child
// added after it.
void ZResourceGroup::Rekey(ZResource* resource, uint32_t oldId)
{
    EraseFromMap(resource, oldId);
    if (resource->m_nameId != ZNameId::kNone)
        m_map[resource->m_nameId] = resource;
}

// This group's own children win over deeper ones; subgroups are then searched depth first, in
// order of adding.
ZResource* ZResourceGroup::FindById(ZNameId id) const
{
    auto it = m_map.find(id.Value());
    if (it != m_map.end())
        return it->second;
    for (const ZResourceGroup* group : m_groups)
    {
        if (ZResource* found = group->FindById(id))
            return found;
    }
    return nullptr;
}

int ZResourceGroup::LoadSync()
{
    int status = 0;
    // A copy: loading may add resources (a material makes its textures).
    const std::vector<ZResource*> children = m_children;
    for (ZResource* child : children)
    {
        // Subgroups are entered through LoadSync, so they get no loaded flag or notification of
        // their own. A failure doesn't stop the loop: the remaining children still load and the
        // group reports 1.
        int result;
        if (child->IsA<ZResourceGroup>())
            result = static_cast<ZResourceGroup*>(child)->LoadSync();
        else
            result = child->Load(true);
        if (result != 0)
            status = 1;
    }
    return status;
}

int ZResourceGroup::UnloadData()
{
    const std::vector<ZResource*> children = m_children;
    for (ZResource* child : children)
    {
        if (child->IsA<ZResourceGroup>())
        {
            static_cast<ZResourceGroup*>(child)->UnloadData();
            continue;
        }
        if (child->IsLoaded() && !child->TestFlags(kResourceQueued | kResourceKeep))
        {
            // A child that fails to unload keeps its flags and so still counts as loaded; the
            // group answers 0 regardless.
            if (child->UnloadData() == 0)
                child->ClearFlags(kResourceLoaded | kResourceDataReady);
        }
    }
    return 0;
}

int64_t ZResourceGroup::GetMemorySize() const
{
    int64_t total = 0;
    for (const ZResource* child : m_children)
        total += child->GetMemorySize();
    return total;
}

void ZResourceGroup::ReleaseChildren(bool (*keep)(const ZResource*))
{
    std::vector<ZResource*> work;
    for (ZResource* child : m_children)
    {
        if (!keep || !keep(child))
            work.push_back(child);
    }
    // Children may hold references to each other, so a referenced one goes to the back for another
    // try. If B holds A, the order runs A (put back), B (freed, releasing A), A (freed). The
    // budget of three steps per child ends the loop when a reference comes from elsewhere: a lone
    // such child is tried three times, then left over.
    size_t steps = work.size() * 3;
    size_t next = 0;
    while (next < work.size() && steps > 0)
    {
        --steps;
        ZResource* child = work[next++];
        // Freeing an earlier child may have taken this one out of the group already.
        if (child->m_parent != this)
            continue;
        // A queued child is still the loader's; it is treated like a referenced one.
        if (child->GetRefCount() != 0 || child->TestFlags(kResourceQueued))
        {
            work.push_back(child);
            continue;
        }
        // Detaching first clears the parent, so the destructor doesn't call Remove on this group.
        Detach(child);
        if (child->TestFlags(kResourceFreeInPlace))
            child->FreeInPlace();
        else
        {
            child->SetFlags(kResourceFreeing);
            delete child;
        }
    }
    // Whatever is still referenced lives on outside the group, where no group frees it any more:
    // its last release parks it, and the manager frees it (at the frame's end, or when it goes).
    for (; next < work.size(); ++next)
    {
        if (work[next]->m_parent == this)
        {
            Detach(work[next]);
            work[next]->SetFlags(kResourceManaged);
        }
    }
}

// Lookups

ZResource* FindResourceByFormat(const char* format, ...)
{
    if (!format)
        return nullptr;
    // Names longer than 63 characters are cut to fit, and the cut name is what gets looked up.
    char name[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(name, sizeof(name), format, args);
    va_end(args);
    ZResourceManager* manager = ZResourceManager::PeekInstance();
    if (!manager || !manager->GetMetaGroup())
        return nullptr;
    // The search covers only the "ZSound" group and its subgroups, not the whole tree.
    auto* group = ZEntityCast<ZResourceGroup>(manager->GetMetaGroup()->FindById(ZNameId("ZSound")));
    return group ? group->FindById(ZNameId(name)) : nullptr;
}
