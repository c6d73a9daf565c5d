// The scene tree's node: construction and destruction, the update phases, copies and properties,
// children and flags, names and finding nodes, state listeners, saving, and the child iterator.
// Sections:
//   Construction and destruction
//   Release and the update phases
//   Copies, state and properties
//   Children and flags
//   Names and finding nodes
//   State listeners
//   Saving and unique names
//   The child iterator
#include "engine/scene/ZNode.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/ZAllocBase.h"
#include "engine/core/ZUtil.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZSceneTree.h"

bool g_nodeListenersMuted = false;
bool g_engineStartingUp = false;

namespace
{

ZSerializerRTTI<ZNode> s_nodeSerializer;

// Node names live in one pool of their own; when it is full, names come from the general heap.
ZAllocStaticArena<1024 * 1024>& NamePool()
{
    // Allocated once and never deleted, so a node destroyed during static destruction can still
    // give its name back.
    static auto* pool = new ZAllocStaticArena<1024 * 1024>();
    return *pool;
}

char* CopyName(const char* text)
{
    // Counts the terminating zero, so the memcpy below brings it along.
    const size_t length = std::strlen(text) + 1;
    void* block = NamePool().Alloc(length);
    if (!block)
        block = EngineNew(length);
    std::memcpy(block, text, length);
    return static_cast<char*>(block);
}

void FreeName(char* name)
{
    if (!name)
        return;
    // The address tells which of CopyName's two sources the block came from; each block must go
    // back to its own.
    if (NamePool().Owns(name))
        NamePool().Free(name);
    else
        ::operator delete(name);
}

const char* NameOrClass(const ZNode* node)
{
    const char* name = node->GetName();
    return name ? name : node->GetTypeRecord()->name;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

ZNode::ZNode() = default;

// Listeners are told first, while the name, parent and children are still in place. The node then
// leaves its parent, and its children go last. Derived members are already gone at that point, so
// a class whose children need them must call DestroyChildren in its own destructor.
ZNode::~ZNode()
{
    if (m_listeners)
    {
        if (!g_nodeListenersMuted)
        {
            // Copied first: a listener may remove itself while told.
            std::vector<INodeStateListener*> copy = *m_listeners;
            for (INodeStateListener* l : copy)
            {
                // Checked against the live list, so a listener removed by an earlier one in this
                // loop is not called.
                if (m_listeners &&
                    std::find(m_listeners->begin(), m_listeners->end(), l) != m_listeners->end())
                    l->NodeGone(this);
            }
        }
    }
    if ((m_flags & kNodePendingDelete) != 0)
    {
        // A node that dies while queued must leave the deferred list, or the tree would delete it
        // a second time. PeekInstance may give null, hence the test.
        if (ZSceneTree* tree = ZSceneTree::PeekInstance())
            tree->ForgetDeferred(this);
    }
    if (m_parent)
        m_parent->RemoveChild(this);
    FreeName(m_name);
    // The children's destructors still reach this node through m_parent, so the freed pointers are
    // nulled before DestroyChildren runs.
    m_name = nullptr;
    delete m_listeners;
    m_listeners = nullptr;
    DestroyChildren();
}

namespace
{
// How deep node destruction recurses (per thread). Past the limit a dying child hands its own
// children to the node above before it goes, so a tree of any depth is destroyed within a bounded
// stack; ordinary trees keep the usual order, each node seeing its children in its destructor.
thread_local int t_destroyDepth = 0;
constexpr int kRecursiveDestroyDepth = 64;
} // namespace

// Takes the first child again and again until the list is empty, which also covers children that
// appear or vanish while another one is destroyed. Each nested call raises the thread's depth
// count by one, and the guard lowers it on the way out.
void ZNode::DestroyChildren()
{
    struct DepthGuard
    {
        DepthGuard() { ++t_destroyDepth; }
        ~DepthGuard() { --t_destroyDepth; }
    } guard;
    // The outermost call sees a depth of 1, so the 65th nested call is the first to flatten.
    const bool flatten = t_destroyDepth > kRecursiveDestroyDepth;
    while (ZNode* child = m_firstChild)
    {
        if (flatten && child->m_firstChild && !child->TestFlags(kNodeRecycled))
        {
            // The grandchildren move to the end of this node's list, in their order.
            // Relinked by hand: the child is about to go, and the usual removal would walk each
            // grandchild's subtree.
            while (ZNode* grandchild = child->m_firstChild)
            {
                child->m_firstChild = grandchild->m_next;
                if (child->m_firstChild)
                    child->m_firstChild->m_prev = nullptr;
                else
                    child->m_lastChild = nullptr;
                --child->m_childCount;
                // Keeps an update running on the child from holding a cursor to a node that is no
                // longer in its list.
                if (child->m_updateCursor == grandchild)
                    child->m_updateCursor = grandchild->m_next;
                // Set directly rather than through SetParent, so the grandchild's subtree value is
                // not pushed down again.
                grandchild->m_parent = this;
                grandchild->m_prev = m_lastChild;
                grandchild->m_next = nullptr;
                if (m_lastChild)
                    m_lastChild->m_next = grandchild;
                else
                    m_firstChild = grandchild;
                m_lastChild = grandchild;
                ++m_childCount;
            }
        }
        if (child->TestFlags(kNodeRecycled))
        {
            child->Recycle();
            // A Recycle that kept the node here would make this loop endless.
            if (m_firstChild == child)
                RemoveChild(child);
        }
        else
        {
            // The child's destructor calls RemoveChild on this node, which advances m_firstChild
            // and so lets the loop end.
            delete child;
        }
    }
    m_firstChild = m_lastChild = nullptr;
    m_childCount = 0;
}

// ---------------------------------------------------------------------------------------------
// Release and the update phases

ZSerializerBase* ZNode::GetSerializer() const
{
    return &s_nodeSerializer;
}

void ZNode::Release()
{
    // After shutdown has begun the tree's own destruction deletes the nodes.
    if (TestFlags(kNodePendingDelete) || ZSceneTree::IsShutdownBegun())
        return;
    ZSceneTree::GetInstance()->DeferDelete(this);
}

void ZNode::EnterPhase1()
{
    // The bit is set before the children are visited. AddChild tests it on the parent to decide
    // whether a newcomer must enter the phase.
    SetFlags(kNodePhase1);
    for (ZNode* c = m_firstChild; c; c = c->m_next)
        c->EnterPhase1();
}

void ZNode::EnterPhase2()
{
    SetFlags(kNodePhase2);
    for (ZNode* c = m_firstChild; c; c = c->m_next)
        c->EnterPhase2();
}

void ZNode::EnterPhase3()
{
    SetFlags(kNodePhase3);
    for (ZNode* c = m_firstChild; c; c = c->m_next)
        c->EnterPhase3();
}

void ZNode::Update()
{
    if (!m_firstChild)
        return;
    m_updateCursor = m_firstChild;
    while (ZNode* node = m_updateCursor)
    {
        // The cursor moves on before the node runs, so the node may remove or delete itself;
        // RemoveChild moves the cursor again if the next sibling goes. A child appended while an
        // earlier sibling updates is reached in this pass, but one appended by the last child
        // waits for the next, because the cursor is already null.
        m_updateCursor = node->m_next;
        if (node->IsActive())
            node->Update();
    }
    m_updateCursor = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Copies, state and properties

void ZNode::CopyFrom(ZNode* source)
{
    if (!source || source == this)
        return;
    // Every bit but kNodeRecycled comes from the source; that one says how this object must be
    // disposed of, so it stays its own. The word is written directly, without FlagsChanged;
    // listeners hear of the copy through NodeCopied below.
    m_flags = (m_flags & kNodeRecycled) | (source->m_flags & ~uint32_t(kNodeRecycled));
    // The copy never inherits the source's place on the deferred-delete list.
    m_flags &= ~uint32_t(kNodePendingDelete);
    if (m_parent)
        m_parent->RemoveChild(this);
    // The copy becomes the last sibling of its source. With a parentless source it ends up
    // detached. The source's children are not copied.
    if (source->m_parent)
        source->m_parent->AddChild(this);
    SetName(source->m_name);
    if (m_listeners)
    {
        // These are the copy's own listeners; the source's are neither told nor taken over.
        std::vector<INodeStateListener*> copy = *m_listeners;
        for (INodeStateListener* l : copy)
            l->NodeCopied(this, source);
    }
}

ZNode* ZNode::Clone()
{
    auto* node = new ZNode();
    node->CopyFrom(this);
    return node;
}

void ZNode::SetParent(ZNode* parent)
{
    // A detached node falls back to a subtree value of 0, unless kNodeOwnSubtreeValue says that it
    // keeps its own.
    m_parent = parent;
    if (!TestFlags(kNodeOwnSubtreeValue))
        SetSubtreeValue(parent ? parent->m_subtreeValue : 0);
}

void ZNode::InvalidateLayout()
{
    for (ZNode* c = m_firstChild; c; c = c->m_next)
        c->InvalidateLayout();
}

void ZNode::SetHidden(bool hidden)
{
    if (hidden)
        SetFlags(kNodeHidden);
    else
        ClearFlags(kNodeHidden);
}

// With propagate, setting marks this node and all its ancestors. Clearing climbs to the root
// first, and then each level clears its marked children on the way back, so the marked paths of
// the whole tree are cleared, not just those below this node.
void ZNode::SetChanged(bool on, bool propagate)
{
    if (on)
        SetFlags(kNodeChanged);
    else
        ClearFlags(kNodeChanged);
    if (!propagate)
        return;
    if (m_parent)
        m_parent->SetChanged(on, true);
    if (!on)
    {
        for (ZNode* c = m_firstChild; c; c = c->m_next)
        {
            if (c->TestFlags(kNodeChanged))
                c->SetChangedDown();
        }
    }
}

void ZNode::SetChangedDown()
{
    // Clearing from an ancestor: this node and the children that still carry the bit.
    ClearFlags(kNodeChanged);
    // An unmarked child ends the descent. This relies on marks being set with propagate, which
    // leaves no gap between a marked node and the root.
    for (ZNode* c = m_firstChild; c; c = c->m_next)
    {
        if (c->TestFlags(kNodeChanged))
            c->SetChangedDown();
    }
}

bool ZNode::SetProperty(uint32_t id, const char* name, const char* value)
{
    (void)name;
    if (id == ZAttr::Name.Value())
    {
        SetName(value);
        return true;
    }
    if (id == ZAttr::Active.Value())
    {
        // Goes through SetActive rather than the bare flag, so switching an active node off here
        // also runs Stop and OnDeactivate.
        SetActive(ParseBool(value));
        return true;
    }
    static constexpr ZNameId kHidden{"hidden"};
    if (id == kHidden.Value())
    {
        SetHidden(ParseBool(value));
        return true;
    }
    return false;
}

void ZNode::SaveAttributes(ISaveVisitor* visitor)
{
    if (!visitor)
        return;
    if (m_name)
        visitor->Attribute("name", m_name);
    // Only departures from a new node's state are written: nodes start active and not hidden, so a
    // missing attribute means just that.
    if (!IsActive())
        visitor->Attribute("active", "false");
    if (IsHidden())
        visitor->Attribute("hidden", "true");
}

void ZNode::SaveChildren(ISaveVisitor* visitor)
{
    for (ZNode* c = m_firstChild; c; c = c->m_next)
        c->SaveElement(visitor);
}

// ---------------------------------------------------------------------------------------------
// Children and flags

bool ZNode::IsInLineage(const ZNode* node) const
{
    // Starts at this node itself, so AddChild also refuses to make a node its own child.
    for (const ZNode* n = this; n; n = n->m_parent)
    {
        if (n == node)
            return true;
    }
    return false;
}

void ZNode::AddChild(ZNode* child)
{
    if (!child || IsInLineage(child))
        return;
    // A node has one pair of sibling links and can sit in one list only, so it leaves the old one
    // first. Adding a node to its present parent again thus moves it to the end.
    if (child->m_parent)
        child->m_parent->RemoveChild(child);
    if (g_engineStartingUp)
        MakeUniqueName(child);
    child->m_prev = m_lastChild;
    child->m_next = nullptr;
    if (m_lastChild)
        m_lastChild->m_next = child;
    else
        m_firstChild = child;
    m_lastChild = child;
    // The parent is set before the phases below, so the EnterPhase overrides can already use it.
    child->SetParent(this);
    ++m_childCount;
    // A subtree added late passes through every start-up phase the tree has passed, in order.
    if (TestFlags(kNodePhase1) && !child->TestFlags(kNodePhase1))
        child->EnterPhase1();
    if (TestFlags(kNodePhase2) && !child->TestFlags(kNodePhase2))
        child->EnterPhase2();
    if (TestFlags(kNodePhase3) && !child->TestFlags(kNodePhase3))
        child->EnterPhase3();
}

void ZNode::RemoveChild(ZNode* child)
{
    if (!child || child->m_parent != this)
        return;
    // Keeps an Update in progress on this node valid: if the child about to be visited leaves, its
    // next sibling takes the turn. This must read m_next before the links are cleared.
    if (m_updateCursor == child)
        m_updateCursor = child->m_next;
    if (child->m_prev)
        child->m_prev->m_next = child->m_next;
    else
        m_firstChild = child->m_next;
    if (child->m_next)
        child->m_next->m_prev = child->m_prev;
    else
        m_lastChild = child->m_prev;
    child->m_next = nullptr;
    child->m_prev = nullptr;
    child->SetParent(nullptr);
    --m_childCount;
}

void ZNode::SetActiveAll(bool on)
{
    // Children switch before their parent. The next sibling is read beforehand, since a Start or
    // Stop override may take the child out of the list.
    for (ZNode* c = m_firstChild; c;)
    {
        ZNode* next = c->m_next;
        c->SetActiveAll(on);
        c = next;
    }
    SetActive(on);
}

void ZNode::SetSubtreeValue(intptr_t value)
{
    // An equal value ends the descent here, on the assumption that the subtree already holds it.
    if (value == m_subtreeValue)
        return;
    m_subtreeValue = value;
    for (ZNode* c = m_firstChild; c; c = c->m_next)
    {
        // Only a child that has children of its own is spared by the bit; a leaf carrying it still
        // takes the new value.
        if (c->m_firstChild && c->TestFlags(kNodeOwnSubtreeValue))
            continue;
        c->SetSubtreeValue(value);
    }
}

// Listeners are told on every call, but Start and Stop run only on a real change. New nodes
// already carry the active bit, so SetActive(true) on a fresh one does not call Start. Children
// keep their own bits; Update skips them because it does not enter an inactive node.
void ZNode::SetActive(bool on)
{
    const uint32_t old = m_flags;
    m_flags = on ? (old | kNodeActive) : (old & ~uint32_t(kNodeActive));
    NotifyFlagsChanged(m_flags, old);
    const bool wasActive = (old & kNodeActive) != 0;
    if (on && !wasActive)
    {
        Start();
        OnActivate();
    }
    else if (!on && wasActive)
    {
        Stop();
        OnDeactivate();
    }
}

void ZNode::SetFlags(uint32_t bits)
{
    const uint32_t old = m_flags;
    m_flags |= bits;
    NotifyFlagsChanged(m_flags, old);
}

void ZNode::ClearFlags(uint32_t bits)
{
    const uint32_t old = m_flags;
    m_flags &= ~bits;
    NotifyFlagsChanged(m_flags, old);
}

// ---------------------------------------------------------------------------------------------
// Names and finding nodes

void ZNode::SetName(const char* name)
{
    if (name == m_name)
        return;
    // Copied before the old name is freed, so the argument may point into the current name.
    char* copy = name ? CopyName(name) : nullptr;
    FreeName(m_name);
    m_name = copy;
}

void ZNode::SetNameF(const char* format, ...)
{
    // Holds 63 characters and the terminator; a longer result is cut.
    char buffer[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    buffer[63] = 0;
    SetName(buffer);
}

void ZNode::GetPath(std::string& out) const
{
    if (!m_parent)
        return;
    // The topmost root is left out of the path, and a slash is added only below its direct
    // children. For c under b under a under the root, the calls append "a", then "/b", then "/c".
    if (m_parent->m_parent)
    {
        m_parent->GetPath(out);
        out += "/";
    }
    out += m_name ? m_name : "[no name]";
}

ZNode* ZNode::FindChildNamed(const char* name, size_t length, bool withChildren) const
{
    for (ZNode* c = m_firstChild; c; c = c->m_next)
    {
        if (!c->m_name || (withChildren && !c->m_firstChild))
            continue;
        // Compared by length because the name may be one piece of a longer path, with no
        // terminator after it.
        if (std::strlen(c->m_name) == length && std::memcmp(c->m_name, name, length) == 0)
            return c;
    }
    return nullptr;
}

ZNode* ZNode::FindNode(const char* path)
{
    if (!path)
        return nullptr;
    // For "menu/ok" the head is the 4 characters "menu", which must have children, and "ok" is
    // then looked up below it. Only the last piece may name a leaf.
    const char* slash = std::strchr(path, '/');
    if (!slash)
        return FindChildNamed(path, std::strlen(path), false);
    // The first child of that name with children is the only one searched.
    ZNode* head = FindChildNamed(path, size_t(slash - path), true);
    return head ? head->FindNode(slash + 1) : nullptr;
}

ZNode* ZNode::FindNodeAnywhere(const char* name)
{
    // The node's own children are tried before any subtree. After that the order is depth-first,
    // so a deep match under the first child wins over a shallower one under the second.
    if (ZNode* hit = FindNode(name))
        return hit;
    for (ZNode* c = m_firstChild; c; c = c->m_next)
    {
        if (!c->m_firstChild)
            continue;
        if (ZNode* hit = c->FindNodeAnywhere(name))
            return hit;
    }
    return nullptr;
}

namespace
{
thread_local std::vector<ZNode*> t_findScopes;
} // namespace

void ZNode::PushFindScope(ZNode* root)
{
    // A null root is stored as well, so that every push has its pop; Find passes over it.
    t_findScopes.push_back(root);
}

void ZNode::PopFindScope()
{
    if (!t_findScopes.empty())
        t_findScopes.pop_back();
}

ZNode* ZNode::Find(const char* text)
{
    if (!text)
        return nullptr;
    // A miss in one scope goes on to the one pushed before it, and in the end to the scene tree.
    for (auto it = t_findScopes.rbegin(); it != t_findScopes.rend(); ++it)
    {
        if (!*it)
            continue;
        if (ZNode* found = text[0] == '@' ? (*it)->FindNodeAnywhere(text + 1) : (*it)->FindNode(text))
            return found;
    }
    ZSceneTree* root = ZSceneTree::GetInstance();
    if (text[0] == '@')
        return root->FindNodeAnywhere(text + 1);
    return root->FindNode(text);
}

bool ZNode::IsActiveInHierarchy() const
{
    for (const ZNode* n = this; n; n = n->m_parent)
    {
        if (!n->IsActive())
            return false;
    }
    return true;
}

bool ZNode::IsDescendantOf(const ZNode* ancestor) const
{
    // A node without children has no descendants, which saves the climb. The search starts at the
    // parent, so a node is not its own descendant.
    if (!ancestor || !ancestor->m_firstChild)
        return false;
    for (const ZNode* n = m_parent; n; n = n->m_parent)
    {
        if (n == ancestor)
            return true;
    }
    return false;
}

// Returns the nearest ancestor that is a ZGeom, passing over plain nodes in between.
ZNode* ZNode::FindGeomParent() const
{
    for (ZNode* n = m_parent; n; n = n->m_parent)
    {
        if (n->IsA<ZGeom>())
            return n;
    }
    return nullptr;
}

ZNode* ZNode::FindChildAnimationSet() const
{
    // By the record's id: the animation classes build on the scene, not the other way round.
    static constexpr ZTypeRecord kAnimationSet{"ZAnimationSet", nullptr};
    for (ZNode* c = m_firstChild; c; c = c->m_next)
    {
        if (c->IsA(kAnimationSet))
            return c;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// State listeners

void ZNode::OrFlagsRecursive(uint32_t bits)
{
    // Children are marked first, so their listeners hear of the change before this node's do.
    for (ZNode* c = m_firstChild; c; c = c->m_next)
        c->OrFlagsRecursive(bits);
    SetFlags(bits);
}

int ZNode::AddStateListener(INodeStateListener* listener)
{
    if (!listener)
        return 0;
    if (!m_listeners)
        m_listeners = new std::vector<INodeStateListener*>();
    // A listener is held once however often it is added, so one removal is enough. The list does
    // not own its listeners.
    if (std::find(m_listeners->begin(), m_listeners->end(), listener) == m_listeners->end())
        m_listeners->push_back(listener);
    return 0;
}

int ZNode::RemoveStateListener(INodeStateListener* listener)
{
    if (!m_listeners)
        return 1;
    auto it = std::find(m_listeners->begin(), m_listeners->end(), listener);
    if (it == m_listeners->end())
        return 1;
    // An emptied list stays allocated until the node dies.
    m_listeners->erase(it);
    return 0;
}

void ZNode::NotifyFlagsChanged(uint32_t newFlags, uint32_t oldFlags)
{
    if (!m_listeners || g_nodeListenersMuted)
        return;
    // Over a copy: a listener may remove itself (or another) while told; one removed before its
    // turn is not called. Moving nodes notify on every change, so the usual few listeners are
    // copied to the stack rather than to the heap.
    constexpr size_t kLocal = 8;
    INodeStateListener* local[kLocal];
    std::vector<INodeStateListener*> heap;
    const size_t count = m_listeners->size();
    INodeStateListener* const* copy = local;
    if (count <= kLocal)
        std::copy(m_listeners->begin(), m_listeners->end(), local);
    else
    {
        heap = *m_listeners;
        copy = heap.data();
    }
    for (size_t i = 0; i < count; ++i)
    {
        // Read again on each turn, since a listener may have changed the list. The flag values are
        // those of the original call: if a listener changes flags itself, the nested round
        // finishes first and the remaining listeners here then get the older word. GetFlags gives
        // the current one.
        if (!m_listeners)
            return;
        INodeStateListener* l = copy[i];
        if (std::find(m_listeners->begin(), m_listeners->end(), l) != m_listeners->end())
            l->FlagsChanged(this, newFlags, oldFlags);
    }
}

// ---------------------------------------------------------------------------------------------
// Saving and unique names

void ZNode::SaveElement(ISaveVisitor* visitor)
{
    if (!visitor)
        return;
    ZSerializerBase* serializer = GetSerializer();
    if (!serializer)
        return;
    std::string element = serializer->GetElementName();
    for (char& c : element)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // One state serves both Write and WriteChildren, so it is released only after the end tag.
    // Attributes must be written before CloseStartTag and children after it.
    ZSerializerState* state = serializer->StateForEntity(this);
    visitor->BeginElement(nullptr, element.c_str());
    serializer->Write(state, visitor);
    visitor->CloseStartTag();
    serializer->WriteChildren(state, visitor);
    visitor->EndElement(nullptr, element.c_str());
    ZSerializerState::Release(state);
}

// Finds the highest number in use among siblings with the same base name and takes the next. With
// siblings "icon" and "icon#1", a new "icon" gets k = 1 and then k = 2, and becomes "icon#2".
// Unnamed nodes take part under their class name.
void ZNode::MakeUniqueName(ZNode* child)
{
    if (!child)
        return;
    std::string base = NameOrClass(child);
    if (const size_t hash = base.rfind('#'); hash != std::string::npos)
        base.resize(hash);
    int n = 0;
    for (ZNode* c = m_firstChild; c; c = c->m_next)
    {
        if (c == child)
            continue;
        std::string name = NameOrClass(c);
        int k = 1;
        if (const size_t hash = name.rfind('#'); hash != std::string::npos)
        {
            int m = 0;
            // A suffix that is no number stays part of the sibling's name, which is then compared
            // whole.
            if (std::sscanf(name.c_str() + hash + 1, "%i", &m) == 1)
            {
                name.resize(hash);
                k = m + 1;
            }
        }
        if (name == base && k >= n)
            n = k;
    }
    // With no sibling of that base a named child keeps its full name, including a "#5" it came
    // with. An unnamed one goes on and gets its class name with "#0".
    if (n == 0 && child->m_name)
        return;
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "%s%i", "#", n);
    child->SetName((base + suffix).c_str());
}

// ---------------------------------------------------------------------------------------------
// The child iterator

ZNodeChildIterator::ZNodeChildIterator(ZNode* root, bool onlyActive, bool skipHidden)
    : m_root(root), m_onlyActive(onlyActive), m_skipHidden(skipHidden)
{
}

bool ZNodeChildIterator::Accept(const ZNode* node) const
{
    if (m_onlyActive && !node->IsActive())
        return false;
    if (m_skipHidden && node->IsHidden())
        return false;
    return true;
}

// Goes to the first child, else to the next sibling of the nearest node on the way up that has
// one. For a root holding a and c, with b under a, the order is a, b, c. The step reads the links
// of the node returned last, so that node must stay in the tree between calls.
ZNode* ZNodeChildIterator::Next()
{
    if (!m_root)
        return nullptr;
    ZNode* candidate;
    if (!m_started)
    {
        m_started = true;
        candidate = m_root->GetFirstChild();
    }
    else if (!m_current)
    {
        return nullptr;
    }
    else if (m_current->GetFirstChild())
    {
        candidate = m_current->GetFirstChild();
    }
    else
    {
        candidate = nullptr;
        // Stops at the root, so the root's own siblings are never entered.
        for (ZNode* n = m_current; n && n != m_root; n = n->GetParent())
        {
            if (n->GetNextSibling())
            {
                candidate = n->GetNextSibling();
                break;
            }
        }
    }
    // Pass over refused nodes and their subtrees.
    while (candidate && !Accept(candidate))
    {
        ZNode* next = nullptr;
        // Looks for a sibling here or higher up, never at the refused node's children, which is
        // how its whole subtree is passed over.
        for (ZNode* n = candidate; n && n != m_root; n = n->GetParent())
        {
            if (n->GetNextSibling())
            {
                next = n->GetNextSibling();
                break;
            }
        }
        candidate = next;
    }
    // Null at the end, and with m_started set every later call returns null as well.
    m_current = candidate;
    return candidate;
}
