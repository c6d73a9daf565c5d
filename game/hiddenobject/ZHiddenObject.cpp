// The bonus game's findable objects: registry, level-file attributes, groups, labels and finding.
#include "game/hiddenobject/ZHiddenObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>

#include "engine/core/ZMath.h"
#include "engine/core/ZRandom.h"
#include "engine/core/ZSerializer.h"
#include "engine/resource/ZStringTable.h"
#include "engine/scene/ZNode.h"
#include "engine/scene/ZSprite.h"
#include "game/hiddenobject/ZHiddenObjectFile.h"

namespace
{
// Built on first use, so code that runs during static start-up can already reach it. It owns the
// objects; pointers handed out hold until ReleaseAll.
hiddenobject::TNamedRegistry<ZHiddenObject>& Registry()
{
    static hiddenobject::TNamedRegistry<ZHiddenObject> registry(ZHiddenObject::kMaxObjects, "objects");
    return registry;
}

// Get-or-create: an element may name an object before that object's own element has been read, and
// both end up at the same one.
ZHiddenObject* FindForFile(const char* name)
{
    return ZHiddenObject::Find(name);
}

// An element without a name cannot be referred to by anything: it is not made.
ZHiddenObject* CreateForFile()
{
    std::fprintf(stderr, "Hidden objects: an object without a name is ignored\n");
    return nullptr;
}

ZSerializerRTTI<ZHiddenObject> s_serializer(true, &CreateForFile, &FindForFile);

// SetName keeps the returned pointers as they are, so the string table's texts must stay in place
// while objects show them. Without a table the result is null.
const char* Localized(const char* format, const char* name)
{
    ZStringTable* strings = ZStringTable::PeekInstance();
    return strings ? strings->FindFormat(format, name) : nullptr;
}

bool Has(const std::vector<ZHiddenObject*>& list, const ZHiddenObject* object)
{
    for (const ZHiddenObject* o : list)
        if (o == object)
            return true;
    return false;
}

// Null, a repeat or a full list is passed over without a word, which lets callers link freely in
// both directions.
void AddOnce(std::vector<ZHiddenObject*>& list, ZHiddenObject* object)
{
    if (object && !Has(list, object) && list.size() < ZHiddenObject::kMaxObjects)
        list.push_back(object);
}

void ShowNode(ZNode* node, bool shown)
{
    if (node && node->IsActive() != shown)
        node->SetActive(shown);
}
} // namespace

ZHiddenObject* ZHiddenObject::Find(const char* name)
{
    return Registry().Find(name);
}

ZHiddenObject* ZHiddenObject::Peek(uint32_t id)
{
    return Registry().Peek(id);
}

size_t ZHiddenObject::GetCount()
{
    return Registry().Size();
}

void ZHiddenObject::ReleaseAll()
{
    Registry().Clear();
}

ZHiddenObject* GetHiddenObject(const char* name)
{
    return ZHiddenObject::Find(name);
}

// Changes the name, id and texts but not the registry key. RegisterItems makes an object under
// "ho1_coin" and then names it "coin": its texts come from "hidden.coin.name", while Find still
// needs "ho1_coin". The label set here ignores counts and template; UpdateLabel brings those in.
void ZHiddenObject::SetName(const char* name)
{
    m_name = name ? name : "";
    m_id = ZNameId(name).Value();
    m_singular = name ? Localized("hidden.%s.name", name) : nullptr;
    m_plural = name ? Localized("hidden.%s.plural", name) : nullptr;
    m_label = m_singular ? m_singular : "[ unknown ]";
}

// Level-file attributes: name, visible, needed and template as text; nested objects with
// property="contains", "obscures" or "isa" join those lists; a nested object without a property
// becomes a member of this group.
bool ZHiddenObject::SetProperty(uint32_t id, const char* name, const char* value)
{
    (void)id;
    if (ZHiddenObject* child = hiddenobject::NestedObject(value))
    {
        if (child == this)
        {
            std::fprintf(stderr, "Hidden objects: \"%s\" cannot hold itself; ignored\n", m_name.c_str());
            return true;
        }
        if (!name)
            AddMember(child);
        else if (std::strcmp(name, "contains") == 0)
            AddContained(child);
        else if (std::strcmp(name, "obscures") == 0)
            AddObscured(child);
        else if (std::strcmp(name, "isa") == 0)
            AddClass(child);
        else
            return false;
        return true;
    }
    // "visible" and "needed" act at once and count from the members added so far, so values below
    // 1 need the members in place first. A template named here is created if it does not exist
    // yet.
    static const hiddenobject::SAttribute<ZHiddenObject> kAttributes[] = {
        {"name", nullptr},
        {"visible", [](ZHiddenObject& o, const char* v) { o.SetVisibleCount(ParseInt(v)); }},
        {"needed", [](ZHiddenObject& o, const char* v) { o.SetNeeded(ParseInt(v)); }},
        {"template", [](ZHiddenObject& o, const char* v) { o.SetTemplate(Find(v)); }},
    };
    return hiddenobject::ApplyAttribute(*this, kAttributes, name, value);
}

void ZHiddenObject::SaveAttributes(ISaveVisitor* visitor)
{
    if (!visitor)
        return;
    visitor->Attribute("name", m_name.c_str());
    if (m_template)
        visitor->Attribute("template", m_template->GetName());
}

void ZHiddenObject::SaveChildren(ISaveVisitor* visitor)
{
    (void)visitor;
}

// Links both ways: the member also takes this group as one of its classes, so IsA holds for it.
// m_visible is left alone; a later reset sets it to the full member count. Groups may hold one
// another, since the walks guard against loops.
void ZHiddenObject::AddMember(ZHiddenObject* member)
{
    if (!member || member == this || Has(m_members, member))
        return;
    if (m_members.size() >= kMaxMembers)
    {
        std::fprintf(stderr, "Hidden objects: group \"%s\" takes at most %zu members; \"%s\" ignored\n",
                     m_name.c_str(), kMaxMembers, member->GetName());
        return;
    }
    m_members.push_back(member);
    m_isGroup = true;
    member->m_isMember = true;
    AddOnce(member->m_classes, this);
}

void ZHiddenObject::AddContained(ZHiddenObject* object)
{
    if (!object || object == this)
        return;
    AddOnce(m_contains, object);
    AddOnce(object->m_containedIn, this);
}

void ZHiddenObject::AddObscured(ZHiddenObject* object)
{
    if (!object || object == this)
        return;
    AddOnce(m_obscures, object);
    AddOnce(object->m_obscuredBy, this);
}

void ZHiddenObject::AddClass(ZHiddenObject* object)
{
    if (object && object != this)
        AddOnce(m_classes, object);
}

// A template pointing at itself counts as none. Longer loops are accepted here and cut off in
// TextSource.
void ZHiddenObject::SetTemplate(ZHiddenObject* object)
{
    m_template = object == this ? nullptr : object;
    UpdateLabel();
}

void ZHiddenObject::Reset()
{
    ResetAll({this});
}

void ZHiddenObject::ResetAll(const std::vector<ZHiddenObject*>& objects)
{
    // Each object once, however many of the given ones share members.
    std::vector<ZHiddenObject*> group;
    std::unordered_set<const ZHiddenObject*> seen;
    std::vector<ZHiddenObject*> reached;
    for (const ZHiddenObject* root : objects)
    {
        // A root already seen was reached from an earlier one, and with it everything its own walk
        // would find.
        if (!root || seen.count(root))
            continue;
        root->Closure(reached, false);
        for (ZHiddenObject* object : reached)
            if (seen.insert(object).second)
                group.push_back(object);
    }
    for (ZHiddenObject* object : group)
    {
        object->m_slot = -1;
        object->m_needed = 1;
        object->m_visible = int(object->m_members.size());
        object->m_found = 0;
        object->m_inPlay = false;
        if (ZNode* node = object->m_node)
        {
            ShowNode(node, true);
            if (ZSprite* sprite = ZEntityCast<ZSprite>(node))
                sprite->SetAlpha(1.0f);
            node->SetHidden(false);
            node->SetFlags(kNodePickable);
        }
        object->m_shown = true;
    }
    for (ZHiddenObject* object : group)
        object->UpdateLabel();
}

void ZHiddenObject::Closure(std::vector<ZHiddenObject*>& out, bool withContained) const
{
    // Breadth first with a visited list: groups that hold one another, however many and however
    // linked, are each visited once.
    out.clear();
    std::unordered_set<const ZHiddenObject*> seen{this};
    out.push_back(const_cast<ZHiddenObject*>(this));
    // `out` is both the result and the queue. The index is needed because push_back can move the
    // elements, which would break iterators. If A holds B and C, and B holds A, the result is A,
    // B, C.
    for (size_t i = 0; i < out.size(); ++i)
    {
        const ZHiddenObject* object = out[i];
        for (ZHiddenObject* member : object->m_members)
            if (seen.insert(member).second)
                out.push_back(member);
        if (withContained)
            for (ZHiddenObject* inner : object->m_contains)
                if (seen.insert(inner).second)
                    out.push_back(inner);
    }
}

void ZHiddenObject::SetVisibleCount(int n)
{
    const int members = int(m_members.size());
    // With five members, 0 shows all five and -1 shows four, hiding the last.
    if (n < 1)
        n += members;
    m_visible = n;
    for (int i = 0; i < members; ++i)
        m_members[size_t(i)]->SetShown(i < n);
}

void ZHiddenObject::SetShown(bool shown)
{
    // Showing passes to the members; hiding also takes away what the hidden objects contain.
    std::vector<ZHiddenObject*> reached;
    // The two directions differ: contents hidden along with their holder do not come back when the
    // holder is shown. They need a SetShown of their own or a reset that reaches them.
    Closure(reached, !shown);
    for (ZHiddenObject* object : reached)
    {
        ShowNode(object->m_node, shown);
        object->m_shown = shown;
    }
}

void ZHiddenObject::ShowNeeded()
{
    if (m_members.empty())
    {
        SetShown(true);
        return;
    }
    for (int i = 0; i < m_needed && i < int(m_members.size()); ++i)
        m_members[size_t(i)]->SetShown(true);
}

// Reaches direct members, as many as m_needed says now, so switching off must happen with the same
// needed count as switching on.
void ZHiddenObject::SetHintable(bool on)
{
    m_inPlay = on;
    for (int i = 0; i < m_needed && i < int(m_members.size()); ++i)
        m_members[size_t(i)]->m_inPlay = on;
}

void ZHiddenObject::SetNeeded(int n)
{
    if (n < 1)
        n += int(m_members.size());
    m_needed = n;
    UpdateLabel();
}

void ZHiddenObject::SetSlot(int slot)
{
    std::vector<ZHiddenObject*> reached;
    Closure(reached, false);
    for (ZHiddenObject* object : reached)
        object->m_slot = slot;
}

bool ZHiddenObject::TryFind(ZHiddenObject* clicked, ZHiddenObject*& found)
{
    std::vector<const ZHiddenObject*> visited;
    return TryFindAt(clicked, found, visited);
}

// The first member that accepts the click ends the search, so a click counts once per group on the
// way up. For a coin in group Gold inside group Coins, the coin, Gold and Coins gain one apiece,
// and `found` ends as Coins because the outer call sets it last. On failure `found` is untouched.
bool ZHiddenObject::TryFindAt(ZHiddenObject* clicked, ZHiddenObject*& found,
                              std::vector<const ZHiddenObject*>& visited)
{
    if (!m_isGroup)
    {
        if (clicked != this)
            return false;
        ++m_found;
        found = this;
        return true;
    }
    if (std::find(visited.begin(), visited.end(), this) != visited.end())
        return false;
    // Marked before the members are asked; otherwise two groups holding one another would call
    // each other without end.
    visited.push_back(this);
    // A member counts when its own find succeeds: a single object that was clicked, or a group of
    // its own that holds it (each group is asked once, so groups holding one another end).
    for (ZHiddenObject* member : m_members)
    {
        if (!member->m_shown)
            continue;
        ZHiddenObject* inner = nullptr;
        if (!member->TryFindAt(clicked, inner, visited))
            continue;
        ++m_found;
        found = this;
        UpdateLabel();
        return true;
    }
    return false;
}

// Sixteen steps at most: two objects that name each other as template end back at the start, and a
// longer chain stops at the object reached by then.
const ZHiddenObject* ZHiddenObject::TextSource() const
{
    const ZHiddenObject* source = this;
    for (int step = 0; source->m_template && step < kMaxLinkDepth; ++step)
        source = source->m_template;
    return source;
}

// The count is this object's, the words are the source's. Needed 3 and found 1 give "2 Coins"; one
// left, or none, gives "Coin". A missing plural falls back to the singular with the number.
// Numbered text beyond 63 characters is cut by the buffer.
void ZHiddenObject::UpdateLabel()
{
    const ZHiddenObject* source = TextSource();
    const int remaining = m_needed - m_found;
    const char* text = source->m_singular;
    if (remaining >= 2)
    {
        const char* plural = source->m_plural ? source->m_plural : source->m_singular;
        if (plural)
        {
            char buffer[64];
            std::snprintf(buffer, sizeof(buffer), "%i %s", remaining, plural);
            m_label = buffer;
            return;
        }
        text = nullptr;
    }
    m_label = text ? text : "[ unknown ]";
}

// Considers the first m_visible members and leaves out those already found in full. An object
// without members gives null, and the empty check also keeps the remainder from dividing by zero.
ZHiddenObject* ZHiddenObject::PickHintMember()
{
    if (m_found >= m_needed)
        return nullptr;
    std::vector<ZHiddenObject*> candidates;
    for (int i = 0; i < m_visible && i < int(m_members.size()); ++i)
    {
        ZHiddenObject* member = m_members[size_t(i)];
        if (member->m_found < member->m_needed)
            candidates.push_back(member);
    }
    if (candidates.empty())
        return nullptr;
    return candidates[RandomNext() % candidates.size()];
}

bool ZHiddenObject::ContainsObject(const ZHiddenObject* object) const
{
    return object == this || Has(m_contains, object) || Has(m_members, object);
}

// Looks at direct entries, which come from "isa" links and from membership; classes of classes are
// not followed.
bool ZHiddenObject::IsA(const ZHiddenObject* object) const
{
    return Has(m_classes, object);
}

bool ZHiddenObject::MemberIsA(const ZHiddenObject* object) const
{
    for (const ZHiddenObject* member : m_members)
        if (member->IsA(object))
            return true;
    return false;
}

// An object that a level file merely names has no node, so a misspelt name turns out not findable
// and CheckLevels drops it. Contents are not searched.
bool ZHiddenObject::IsFindable() const
{
    std::vector<ZHiddenObject*> reached;
    Closure(reached, false);
    for (const ZHiddenObject* object : reached)
        if (object->m_node)
            return true;
    return false;
}
