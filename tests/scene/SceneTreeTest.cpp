// The scene tree root: deferred deletion after the walk, controllers' home, shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controllers/ZControllerBase.h"
#include "engine/scene/ZSceneTree.h"
#include "tests/support/SceneTestSupport.h"

using Log = std::vector<std::string>;

namespace
{

using SceneTreeTest = SceneTest;

// Keeps the names of the nodes it is told about, so a test can still check which nodes went after
// the nodes themselves no longer exist.
class GoneListener : public INodeStateListener
{
public:
    // A node may have no name, and building a std::string from a null pointer is undefined, so
    // such a node is entered as "?".
    void NodeGone(ZNode* node) override { gone.push_back(node->GetName() ? node->GetName() : "?"); }
    Log gone;
};

// Releases its target (its parent) from inside its own update.
class ReleasingController : public ZControllerNodeBase
{
public:
    explicit ReleasingController(ZNode* target) : ZControllerNodeBase(target) { SetActive(true); }
    void Update() override
    {
        // Logged before the releases, so the entry stands whatever the releases do to the
        // controller.
        SceneLog().push_back("controller");
        if (GetTarget())
            GetTarget()->Release();
        // The controller sits under the target it has just released, so a parent and its own child
        // are both released within one update, and the deletion has to cope with the pair.
        Release();
    }
    ZControllerBase* CreateInstance() override { return nullptr; }
};

// Hands the victim to the onUpdate lambda, which captures nothing. The reference lets the test
// assign the pointer, and the static keeps its value between tests, so it must be set before the
// walk.
ZNode*& NodeToRelease()
{
    static ZNode* node = nullptr;
    return node;
}

} // namespace

TEST_F(SceneTreeTest, ARootNamedScenetreeWithAControllersGroup)
{
    EXPECT_STREQ(tree->GetName(), "scenetree");
    EXPECT_TRUE(tree->TestFlags(kNodeSceneRoot));
    ASSERT_NE(tree->GetControllersGroup(), nullptr);
    EXPECT_EQ(tree->FindNode("controllers"), tree->GetControllersGroup());
    // The root refuses to be copied: Clone answers null.
    EXPECT_EQ(tree->Clone(), nullptr);
}

TEST_F(SceneTreeTest, ANodeReleasedDuringTheWalkIsStillUpdatedAndDeletedAfterIt)
{
    GoneListener listener;
    auto* first = new LogNode("first");
    auto* victim = new LogNode("victim");
    victim->AddChild(new LogNode("below"));
    victim->AddStateListener(&listener);
    // The order matters: first is walked before victim, so the release happens while victim still
    // waits for its update.
    tree->AddChild(first);
    tree->AddChild(victim);
    NodeToRelease() = victim;
    first->onUpdate = [](LogNode*)
    {
        ZNode* v = NodeToRelease();
        v->Release();
        v->Release(); // queued once
        // The pending flag reaches the child too, although the queue holds one entry, the released
        // node itself.
        EXPECT_TRUE(v->GetFirstChild()->TestFlags(kNodePendingDelete));
        EXPECT_EQ(ZSceneTree::GetInstance()->DeferredCount(), 1u);
        // The single entry is from first, which proves that victim has not been updated yet.
        EXPECT_TRUE(SceneLog().size() == 1);
    };

    tree->Update();
    EXPECT_EQ(SceneLog(), (Log{"first", "victim", "below"}));
    // The listener was added to victim alone, so the deletion of below leaves no entry here.
    EXPECT_EQ(listener.gone, (Log{"victim"}));
    EXPECT_EQ(tree->FindNode("victim"), nullptr);
    EXPECT_EQ(tree->DeferredCount(), 0u);
}

TEST_F(SceneTreeTest, ANodeReleasedByItsOwnControllerIsSafe)
{
    auto* node = new LogNode("mover");
    tree->AddChild(node);
    new ReleasingController(node);
    tree->Update();
    EXPECT_EQ(SceneLog(), (Log{"mover", "controller"}));
    EXPECT_EQ(tree->FindNode("mover"), nullptr);
    // A second walk after the deletion would run into a child link or queue entry still pointing
    // at the dead node.
    tree->Update();
}

TEST_F(SceneTreeTest, AReleasedNodeDeletedAnotherWayBeforeTheDrainIsNotDeletedTwice)
{
    auto* parent = ZGroup::CreateNamed("parent");
    auto* child = ZGroup::CreateNamed("child");
    parent->AddChild(child);
    tree->AddChild(parent);
    child->Release();
    delete parent; // takes the child with it
    // The child was queued by its Release, so the count can be 0 before any walk only if its
    // destruction took it out of the queue.
    EXPECT_EQ(tree->DeferredCount(), 0u);
    tree->Update();
}

TEST_F(SceneTreeTest, NodesReleasedByDestructorsDuringTheDrainAreDrainedToo)
{
    struct Chain : ZGroup
    {
        // Each destructor releases the next node while the queue is being drained: deleting a
        // queues b, and deleting b queues c. One Update must follow the chain to its end.
        ~Chain() override
        {
            if (next)
                next->Release();
        }
        ZNode* next = nullptr;
    };
    auto* a = new Chain();
    auto* b = new Chain();
    auto* c = ZGroup::CreateNamed("c");
    a->next = b;
    b->next = c;
    tree->AddChild(a);
    tree->AddChild(b);
    tree->AddChild(c);
    a->Release();
    tree->Update();
    EXPECT_EQ(tree->GetChildCount(), 1u); // only "controllers" is left
    EXPECT_EQ(tree->DeferredCount(), 0u);
}

TEST_F(SceneTreeTest, NodesReleasedOutOfTheTreeAfterTheLastDrainGoWithTheTree)
{
    // A screen cleared after the last frame: its nodes are out of the tree and wait for a drain
    // that never comes.
    static int gone = 0;
    struct Counted : ZGroup
    {
        ~Counted() override { ++gone; }
    };
    // The counter is static because a local struct cannot use an ordinary local variable of the
    // test. The reset makes a repeated run start from 0 again.
    gone = 0;
    tree->AddChild(new Counted());
    auto* cleared = new Counted();
    cleared->AddChild(new Counted());
    tree->AddChild(cleared);
    auto* releasedInPlace = new Counted();
    tree->AddChild(releasedInPlace);
    // RemoveChild only detaches: cleared and its child stay alive, and the tree can no longer
    // reach them through its children.
    tree->RemoveChild(cleared);
    cleared->Release();
    releasedInPlace->Release();
    // One entry for cleared, outside the tree, and one for releasedInPlace, still inside it.
    ASSERT_EQ(tree->DeferredCount(), 2u);
    ZSceneTree::DestroyInstance();
    // The object is gone, so the fixture's pointer must not keep its address.
    tree = nullptr;
    // Two die as children of the tree and two through the queue (cleared and its child). Below 4
    // means a leak, above 4 a node deleted twice, which releasedInPlace invites by being both
    // queued and a child.
    EXPECT_EQ(gone, 4);
}

TEST_F(SceneTreeTest, ControllersAddedToTheTreeGoUnderControllers)
{
    struct Plain : ZControllerBase
    {
        ZControllerBase* CreateInstance() override { return nullptr; }
    };
    auto* controller = new Plain();
    tree->AddChild(controller);
    // The same AddChild call sorts by kind of node: a controller is redirected to the controllers
    // group, while the plain group below stays directly under the root.
    EXPECT_EQ(controller->GetParent(), tree->GetControllersGroup());
    auto* group = ZGroup::Create();
    tree->AddChild(group);
    EXPECT_EQ(group->GetParent(), tree);
}

TEST_F(SceneTreeTest, AfterShutdownHasBegunAReleaseNeitherQueuesNorFlags)
{
    auto* node = ZGroup::CreateNamed("late");
    tree->AddChild(node);
    // Set after the node has joined the tree, so the Release alone meets the shutdown state.
    ZSceneTree::SetShutdownBegun(true);
    node->Release();
    EXPECT_FALSE(node->TestFlags(kNodePendingDelete));
    EXPECT_EQ(tree->DeferredCount(), 0u);
    // The tree's own destruction deletes it (the fixture destroys the tree).
}

TEST_F(SceneTreeTest, CountNodesCountsAllActiveAndHidden)
{
    auto* a = ZGroup::CreateNamed("a", ZGroup::CreateNamed("a1"));
    a->SetHidden(true);
    auto* b = ZGroup::CreateNamed("b");
    b->SetActive(false);
    tree->AddChild(a);
    tree->AddChild(b);
    int all = 0, active = 0, hidden = 0;
    tree->CountNodes(all, active, hidden);
    EXPECT_EQ(all, 4); // controllers, a, a1, b
    // b is the one inactive node. The counts look at a node's own flags: a is hidden yet still
    // active, and a1 does not count as hidden for lying under it. The root is left out of the
    // total.
    EXPECT_EQ(active, 3);
    EXPECT_EQ(hidden, 1);
}
