/*
 * Pins down how type records, listener lists, instance chains, singletons, the spin lock and the
 * event manager behave, using small types defined here. The listener tests share one pattern: a
 * recorder writes its id to a common log, then runs an optional action that changes the list or
 * destroys the producer in mid-delivery, so the log shows who was reached and in what order. The
 * chain test counts on two globals that are linked before it starts. The singleton and event
 * manager tests use process-wide instances and destroy them before returning, so that no state
 * leaks into later tests.
 */
#include "engine/core/ZEntity.h"
#include "engine/core/ZEventManager.h"
#include "engine/core/ZEventProducer.h"
#include "engine/core/ZInstanceChain.h"
#include "engine/core/ZSingleton.h"
#include "engine/core/ZSpinLock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Middle link of the chain ZTestCircle, ZTestShape, ZEntity. ZTestOther hangs off ZEntity beside
// it and serves as the type a circle must not match.
class ZTestShape : public ZEntity
{
    QV_TYPE_RECORD(ZTestShape, &ZEntity::kTypeRecord)
};
class ZTestCircle : public ZTestShape
{
    QV_TYPE_RECORD(ZTestCircle, &ZTestShape::kTypeRecord)
public:
    const char* GetName() const override { return "circle"; }
};
class ZTestOther : public ZEntity
{
    QV_TYPE_RECORD(ZTestOther, &ZEntity::kTypeRecord)
};
// A record declared without a base: its chain ends at itself.
class ZTestLoose : public ZEntity
{
    QV_TYPE_RECORD(ZTestLoose, nullptr)
};

TEST(TypeRecord, IsAFollowsTheBaseChain)
{
    ZTestCircle circle;
    EXPECT_TRUE(circle.IsA<ZTestCircle>());
    EXPECT_TRUE(circle.IsA<ZTestShape>());
    EXPECT_TRUE(circle.IsA<ZEntity>());
    EXPECT_FALSE(circle.IsA<ZTestOther>());

    ZTestLoose loose;
    EXPECT_TRUE(loose.IsA<ZTestLoose>());
    // ZTestLoose does derive from ZEntity in C++, but IsA follows the record pointers, and the
    // null base ends the walk before ZEntity is reached.
    EXPECT_FALSE(loose.IsA<ZEntity>());

    ZEntity* asEntity = &circle;
    EXPECT_EQ(ZEntityCast<ZTestShape>(asEntity), &circle);
    EXPECT_EQ(ZEntityCast<ZTestOther>(asEntity), nullptr);
    // The static form takes the object as a pointer and must answer false for null instead of
    // reading its record.
    EXPECT_FALSE(ZEntity::IsA(nullptr, ZEntity::kTypeRecord));
}

TEST(TypeRecord, RecordHoldsHashedNameCutTo31Characters)
{
    EXPECT_STREQ(ZTestCircle::kTypeRecord.name, "ZTestCircle");
    EXPECT_EQ(ZTestCircle::kTypeRecord.id, ZNameId("ZTestCircle").Value());
    EXPECT_EQ(ZTestCircle::kTypeRecord.base, &ZTestShape::kTypeRecord);

    constexpr ZTypeRecord longName{"ZAVeryLongClassNameThatGoesOnAndOnForever", nullptr};
    // The cut comes before the hash, so the id belongs to the shortened name. Two class names that
    // agree in their first 31 characters would therefore get the same id.
    EXPECT_STREQ(longName.name, "ZAVeryLongClassNameThatGoesOnAn");
    EXPECT_EQ(longName.id, ZNameId("ZAVeryLongClassNameThatGoesOnAn").Value());

    ZEntity plain;
    ZTestCircle circle;
    EXPECT_STREQ(plain.GetName(), "N/A");
    // Going through a ZEntity reference shows that the override is found by virtual dispatch.
    EXPECT_STREQ(static_cast<ZEntity&>(circle).GetName(), "circle");
}

// ---------------------------------------------------------------------------------------------
// listener lists

class ITestListener
{
public:
    virtual ~ITestListener() = default;
    virtual void OnPing() = 0;
};

class TestProducer : public ZEventProducer<ITestListener>
{
public:
    void Ping()
    {
        Deliver([](ITestListener* l) { l->OnPing(); });
    }
};

// The id is logged before the action runs, so a listener that removes itself or destroys the
// producer still leaves its entry. The log pointer must be set before the first OnPing;
// ListenerSet does that.
struct Recorder : ITestListener
{
    std::vector<int>* log = nullptr;
    int id = 0;
    std::function<void()> action;
    void OnPing() override
    {
        log->push_back(id);
        if (action)
            action();
    }
};

// Four recorders whose ids equal their indexes, sharing one log. They hold a pointer to this
// object's own log member, so a copied set would still write to the log of the source.
struct ListenerSet
{
    std::vector<int> log;
    Recorder r[4];
    ListenerSet()
    {
        for (int i = 0; i < 4; ++i)
        {
            r[i].log = &log;
            r[i].id = i;
        }
    }
};

TEST(EventProducer, DuplicatesAreIgnoredAndEmptyListIsReleased)
{
    TestProducer p;
    ListenerSet s;
    EXPECT_FALSE(p.HasListeners());
    p.AddListener(&s.r[0]);
    p.AddListener(&s.r[0]);
    // The second add left one entry, which is why a single RemoveListener is enough to empty the
    // list.
    EXPECT_EQ(p.ListenerCount(), 1u);
    p.RemoveListener(&s.r[0]);
    EXPECT_FALSE(p.HasListeners());
    p.RemoveListener(&s.r[0]); // absent: no effect
    p.Ping();
    EXPECT_TRUE(s.log.empty());
}

TEST(EventProducer, ListenerRemovingItselfDuringDelivery)
{
    TestProducer p;
    ListenerSet s;
    for (int i = 0; i < 3; ++i)
        p.AddListener(&s.r[i]);
    // Listener 0 goes while the delivery stands on it. The ones behind it must not be skipped when
    // the list closes up, so 1 and 2 still follow; the second Ping shows that 0 is really gone.
    s.r[0].action = [&] { p.RemoveListener(&s.r[0]); };
    p.Ping();
    EXPECT_EQ(s.log, (std::vector<int>{0, 1, 2}));
    s.log.clear();
    p.Ping();
    EXPECT_EQ(s.log, (std::vector<int>{1, 2}));
}

TEST(EventProducer, LoneListenerRemovingItselfEndsDeliveryAndReleasesList)
{
    TestProducer p;
    ListenerSet s;
    p.AddListener(&s.r[0]);
    // The list becomes empty inside its own delivery, so after the callback returns there is no
    // next entry to read.
    s.r[0].action = [&] { p.RemoveListener(&s.r[0]); };
    p.Ping();
    EXPECT_EQ(s.log, (std::vector<int>{0}));
    EXPECT_FALSE(p.HasListeners());
}

TEST(EventProducer, RemovalOfOthersDuringDelivery)
{
    TestProducer p;
    ListenerSet s;
    for (int i = 0; i < 4; ++i)
        p.AddListener(&s.r[i]);
    // 1 removes 3 (not yet called) and 0 (already called): 2 must still be called once, 3 never.
    s.r[1].action = [&]
    {
        p.RemoveListener(&s.r[3]);
        p.RemoveListener(&s.r[0]);
    };
    p.Ping();
    EXPECT_EQ(s.log, (std::vector<int>{0, 1, 2}));
}

TEST(EventProducer, ListenerAddedDuringDeliveryIsCalledLast)
{
    TestProducer p;
    ListenerSet s;
    p.AddListener(&s.r[0]);
    p.AddListener(&s.r[1]);
    // The newcomer joins at the end, and the running delivery must look at the current list rather
    // than a length taken at the start, or 2 would be missing from the log.
    s.r[0].action = [&] { p.AddListener(&s.r[2]); };
    p.Ping();
    EXPECT_EQ(s.log, (std::vector<int>{0, 1, 2}));
}

TEST(EventProducer, NestedDeliveryAndEmptyingTheList)
{
    TestProducer p;
    ListenerSet s;
    p.AddListener(&s.r[0]);
    p.AddListener(&s.r[1]);
    p.AddListener(&s.r[2]);
    bool nested = false;
    s.r[0].action = [&]
    {
        if (nested)
            return;
        nested = true;
        p.Ping(); // inner delivery
        p.RemoveListener(&s.r[0]);
    };
    // 1 empties the list inside the inner delivery: both deliveries stop, nothing released is touched.
    s.r[1].action = [&]
    {
        p.RemoveListener(&s.r[2]);
        p.RemoveListener(&s.r[1]);
    };
    p.Ping();
    // Trace: the outer Ping logs 0 and starts the inner one, which logs 0 again (returning early
    // because nested is set) and then 1. Listener 1 removes 2 and itself, so the inner delivery
    // ends. Back in the outer call, 0 removes itself, the list is empty and the outer delivery
    // ends too.
    EXPECT_EQ(s.log, (std::vector<int>{0, 0, 1}));
    EXPECT_FALSE(p.HasListeners());
}

TEST(EventProducer, ProducerDestroyedDuringDelivery)
{
    auto p = std::make_unique<TestProducer>();
    ListenerSet s;
    p->AddListener(&s.r[0]);
    p->AddListener(&s.r[1]);
    // The producer dies while its own Ping is still on the stack, so delivery must notice this and
    // stop without touching members again. Listener 1 is never reached.
    s.r[0].action = [&] { p.reset(); };
    // A plain pointer starts the call because the action resets p while Ping is running.
    TestProducer* raw = p.get();
    raw->Ping();
    EXPECT_EQ(s.log, (std::vector<int>{0}));
}

TEST(EventProducer, MutedProducerDeliversNothingAndDoesNotReplay)
{
    TestProducer p;
    ListenerSet s;
    p.AddListener(&s.r[0]);
    p.SetMuted(true);
    p.Ping();
    EXPECT_TRUE(s.log.empty());
    p.SetMuted(false);
    // Unmuting by itself calls nobody: the Ping sent while muted is lost, not queued.
    EXPECT_TRUE(s.log.empty());
    p.Ping();
    EXPECT_EQ(s.log, (std::vector<int>{0}));
}

TEST(EventProducer, CursorStepsByHand)
{
    TestProducer p;
    ListenerSet s;
    p.AddListener(&s.r[0]);
    p.AddListener(&s.r[1]);
    // Manual stepping keeps its position in the cursor, which is the sole argument to
    // NextListener; null marks the end.
    auto cursor = p.BeginIteration();
    EXPECT_EQ(TestProducer::NextListener(cursor), &s.r[0]);
    EXPECT_EQ(TestProducer::NextListener(cursor), &s.r[1]);
    EXPECT_EQ(TestProducer::NextListener(cursor), nullptr);
}

// ---------------------------------------------------------------------------------------------
// instance chains and singletons

struct ChainItem : ZInstanceChain<ChainItem>
{
    int value;
    explicit ChainItem(int v) : value(v) {}
};

// Globals in one source file are initialised in the order of their definitions, so 1 comes before
// 2 on the chain. Both live until program exit and therefore lead every expected list below.
ChainItem g_first(1);
ChainItem g_second(2);

std::vector<int> ChainValues()
{
    std::vector<int> values;
    for (ChainItem* i = ZInstanceChain<ChainItem>::Head(); i; i = i->NextInChain())
        values.push_back(i->value);
    return values;
}

TEST(InstanceChain, HoldsInstancesInConstructionOrderAndDropsDeadOnes)
{
    EXPECT_EQ(ChainValues(), (std::vector<int>{1, 2}));
    {
        ChainItem a(3);
        ChainItem b(4);
        EXPECT_EQ(ChainValues(), (std::vector<int>{1, 2, 3, 4}));
    }
    // Leaving the block destroys b and then a, taking both off the tail. Adding 5 afterwards
    // checks that new items attach behind 2 and not behind a dead entry.
    EXPECT_EQ(ChainValues(), (std::vector<int>{1, 2}));
    ChainItem c(5);
    EXPECT_EQ(ChainValues(), (std::vector<int>{1, 2, 5}));
}

class TestSingleton : public ZSingleton<TestSingleton>
{
public:
    // PeekInstance does not create anything, so it can be asked from inside the constructor. The
    // base must have recorded the instance by the time this initialiser runs.
    TestSingleton() : seenDuringConstruction(PeekInstance()) { ++constructed; }
    TestSingleton* seenDuringConstruction;
    // Static, so the count outlives the instances and can show that a second one was built.
    static inline int constructed = 0;
};

TEST(Singleton, CreatedOnceOnFirstRequestAndClearedOnDelete)
{
    // Must come before the first GetInstance, since that call creates the object.
    EXPECT_FALSE(TestSingleton::HasInstance());
    TestSingleton* a = TestSingleton::GetInstance();
    EXPECT_EQ(TestSingleton::GetInstance(), a);
    EXPECT_EQ(TestSingleton::constructed, 1);
    EXPECT_EQ(a->seenDuringConstruction, a);
    TestSingleton::DestroyInstance();
    EXPECT_EQ(TestSingleton::PeekInstance(), nullptr);
    TestSingleton::GetInstance();
    EXPECT_EQ(TestSingleton::constructed, 2);
    TestSingleton::DestroyInstance();
}

// ---------------------------------------------------------------------------------------------
// spin lock and event manager

TEST(SpinLock, GuardsASharedCounterAcrossThreads)
{
    ZSpinLock lock;
    long counter = 0;
    uint64_t retries = 0;
    std::vector<std::thread> threads;
    // Sized before any thread starts, so the elements never move. Each thread writes just its own
    // slot, apart from the lock's own count.
    std::vector<uint64_t> perThread(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        // The index is captured by value because the loop changes t while the threads run;
        // everything else is shared by reference.
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    perThread[t] += lock.Lock();
                    // A plain long, so increments could be lost without the lock. With it, 4
                    // threads times 20000 rounds give exactly 80000.
                    ++counter;
                    lock.Unlock();
                }
            });
    }
    for (std::thread& t : threads)
        t.join();
    for (uint64_t r : perThread)
        retries += r;
    EXPECT_EQ(counter, 80000);
    // Read after the joins, when no thread can still be adding. The retries returned by the Lock
    // calls must sum to the lock's own total.
    EXPECT_EQ(lock.GetContention(), retries);
    EXPECT_FALSE(lock.IsLocked());
}

TEST(SpinLock, TryLockAndReturnedRetries)
{
    ZSpinLock lock;
    EXPECT_EQ(lock.Lock(), 0u);
    // TryLock fails even for the thread that already holds the lock, so the lock is not recursive.
    // The final zero shows that such a failure does not count as contention.
    EXPECT_FALSE(lock.TryLock());
    lock.Unlock();
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();
    EXPECT_EQ(lock.GetContention(), 0u);
}

// Stores one string per event, such as "b:door", or "b:-" when the event has no "until" argument.
// As in Recorder, the entry is written before the action runs.
struct EventRecorder : IEventListener
{
    std::vector<std::string> heard;
    std::string name;
    std::function<void()> action;
    void OnEvent(const ZEvent& event) override
    {
        const char* until = event.args.Find("until");
        heard.push_back(name + ":" + (until ? until : "-"));
        if (action)
            action();
    }
};

TEST(EventManager, DeliversByIdInRegistrationOrder)
{
    ZEventManager* m = ZEventManager::GetInstance();
    EventRecorder a, b, late;
    a.name = "a";
    b.name = "b";
    late.name = "late";
    m->AddListener(&b, ZNameId("hide_until"));
    m->AddListener(&a, ZNameId("hide_until"));
    // Neither this repeat nor the registration for another id may give a second entry in a.heard.
    m->AddListener(&a, ZNameId("hide_until")); // duplicate
    m->AddListener(&a, ZNameId("other"));
    // Registers a listener from within the delivery of the same id; late must still hear that
    // event, once.
    b.action = [&] { m->AddListener(&late, ZNameId("hide_until")); };

    ZEvent e;
    e.id = ZNameId("hide_until");
    e.args.Set("until", "door");
    EXPECT_TRUE(m->SendEvent(e));
    EXPECT_EQ(b.heard, (std::vector<std::string>{"b:door"}));
    EXPECT_EQ(a.heard, (std::vector<std::string>{"a:door"}));
    EXPECT_EQ(late.heard.size(), 1u);

    ZEvent nobody;
    nobody.id = ZNameId("nobody listens");
    // SendEvent also returns true when nobody is registered for the id.
    EXPECT_TRUE(m->SendEvent(nobody));
    // The recorders are locals, so the manager that holds their pointers has to go before they do.
    ZEventManager::DestroyInstance();
}
} // namespace
