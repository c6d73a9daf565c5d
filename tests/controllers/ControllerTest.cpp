// The controller bases: counters, targets and their lifetimes, transient events.
#include <gtest/gtest.h>

#include "engine/controllers/ZControllerBase.h"
#include "engine/scene/ZGeom.h"
#include "tests/support/SceneTestSupport.h"

namespace
{

// Checks what controllers share: the global counts of live and active ones, the link to a target
// node, and the started and ended events. Plain adds nothing to the transient base but the
// CreateInstance it needs, so the tests see the base's own behaviour. A controller given a target
// becomes its child, while one that copies another's settings watches the same target from its own
// place in the tree. The lifetime tests delete targets and controllers in different orders to show
// that neither is left holding the other.
class Plain : public ZTransientController
{
public:
    explicit Plain(ZNode* target = nullptr) : ZTransientController(target) {}
    ZControllerBase* CreateInstance() override { return new Plain(); }
};

class EventLog : public ZTransientListener
{
public:
    void Started(ZControllerBase*) override { ++started; }
    void Ended(ZControllerBase*) override { ++ended; }
    int started = 0;
    int ended = 0;
};

using ControllerTest = SceneTest;

} // namespace

TEST_F(ControllerTest, CountersFollowConstructionActivationAndDestruction)
{
    // The counts are global, so the test compares with the values found here and not with zero.
    const int alive = g_controllersAlive;
    const int active = g_controllersActive;
    delete new Plain();
    EXPECT_EQ(g_controllersAlive, alive);
    EXPECT_EQ(g_controllersActive, active);

    auto* running = new Plain();
    EXPECT_FALSE(running->IsActive());
    EXPECT_EQ(g_controllersAlive, alive + 1);
    running->SetActive(true);
    EXPECT_EQ(g_controllersActive, active + 1);
    // Deleted while still active: destruction alone has to lower both counts.
    delete running;
    EXPECT_EQ(g_controllersAlive, alive);
    EXPECT_EQ(g_controllersActive, active);
}

TEST_F(ControllerTest, AControllerIsItsTargetsChildAndOutlivesItSafely)
{
    auto* target = ZGroup::CreateNamed("target");
    auto* controller = new Plain(target);
    EXPECT_EQ(controller->GetParent(), target);
    EXPECT_EQ(controller->GetTarget(), target);

    // One that lives elsewhere hears of its target's end.
    auto* elsewhere = new Plain();
    tree->AddChild(elsewhere);
    // Copies the target but leaves the parent alone, so this controller watches a node it does not
    // live under.
    elsewhere->CopySettingsFrom(controller);
    EXPECT_EQ(elsewhere->GetTarget(), target);
    EXPECT_EQ(elsewhere->GetParent(), tree->GetControllersGroup());
    delete target;
    EXPECT_EQ(elsewhere->GetTarget(), nullptr);
}

TEST_F(ControllerTest, AControllerDeletedFirstIsNoLongerToldOfItsTarget)
{
    auto* target = ZGroup::CreateNamed("target");
    tree->AddChild(target);
    auto* first = new Plain();
    tree->AddChild(first);
    first->SetTarget(target); // becomes the target's child
    auto* second = new Plain();
    tree->AddChild(second);
    // Now one controller watches the target as its child and the other from outside; both must
    // stop listening when deleted.
    second->CopySettingsFrom(first);
    delete second;
    delete first;
    // Flag changes and the target's own end reach no dead listener.
    target->SetHidden(true);
    delete target;
}

TEST_F(ControllerTest, SetTargetMovesTheControllerAndItsWatch)
{
    auto* a = ZGroup::CreateNamed("a");
    auto* b = ZGroup::CreateNamed("b");
    tree->AddChild(a);
    tree->AddChild(b);
    auto* controller = new Plain(a);
    controller->SetTarget(b);
    EXPECT_EQ(controller->GetParent(), b);
    // Had the watch on a survived the move, this deletion would clear the target, which is now b.
    delete a; // no longer the target: nothing changes
    EXPECT_EQ(controller->GetTarget(), b);
    ZControllerBase* instance = controller->CreateInstance();
    EXPECT_EQ(instance->GetTypeRecord(), controller->GetTypeRecord());
    EXPECT_FALSE(instance->IsActive());
    // The instance was never put in the tree, so the test deletes it itself.
    delete instance;
}

TEST_F(ControllerTest, StartedAndEndedReachListenersUnlessMuted)
{
    Plain controller;
    EventLog log;
    controller.AddListener(&log);
    controller.SetActive(true);
    EXPECT_EQ(log.started, 1);
    EXPECT_FALSE(controller.IsFinished());
    controller.FireEnded();
    EXPECT_EQ(log.ended, 1);
    EXPECT_TRUE(controller.IsFinished());

    controller.Reset();
    EXPECT_FALSE(controller.IsFinished());
    // The qualified name picks the producer that serves transient listeners. Muting holds back the
    // event only: the controller still becomes finished, and the log stays at one.
    controller.ZEventProducer<ZTransientListener>::SetMuted(true);
    controller.FireEnded();
    EXPECT_TRUE(controller.IsFinished());
    EXPECT_EQ(log.ended, 1);
    controller.Deactivate();
    EXPECT_FALSE(controller.IsActive());
}
