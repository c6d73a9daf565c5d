// The worker pool: every job of a run is done exactly once and the run returns only after all are
// done, run after run; the workers really take part; a pool without workers runs on the caller.
// What a helper thread throws (a pool's job, a thread's step) is said and given up, and the process
// goes on.
#include "engine/core/ZThread.h"
#include "engine/core/ZWorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

TEST(WorkerPool, EachJobRunsOnceAndTheRunWaitsForAll)
{
    for (int workers : {0, 1, 3})
    {
        ZWorkerPool pool(workers, "pooltest");
        EXPECT_EQ(pool.GetThreadCount(), workers + 1);
        for (int run = 0; run < 200; ++run)
        {
            const int count = 1 + run % 17;
            std::vector<std::atomic<int>> done(static_cast<size_t>(count));
            pool.Run(count,
                     [&](int i)
                     {
                         if (i % 5 == 0)
                             std::this_thread::yield();
                         done[size_t(i)].fetch_add(1);
                     });
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(done[size_t(i)].load(), 1)
                    << "workers " << workers << ", run " << run << ", job " << i;
        }
    }
}

TEST(WorkerPool, WorkersTakeJobsBesideTheCaller)
{
    ZWorkerPool pool(3, "pooltest");
    std::mutex mutex;
    std::set<std::thread::id> threads;
    // Jobs that wait for each other a little: one thread alone would take them all in turn.
    for (int run = 0; run < 20 && threads.size() < 2; ++run)
        pool.Run(16,
                 [&](int)
                 {
                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     std::lock_guard<std::mutex> lock(mutex);
                     threads.insert(std::this_thread::get_id());
                 });
    EXPECT_GE(threads.size(), 2u);
}

namespace
{
// A helper whose steps run a given action and count themselves and the exit.
class ActionThread final : public ZThread
{
public:
    explicit ActionThread(std::function<void()> action) : ZThread("throwtest"), m_action(std::move(action))
    {
        SetPeriod(1);
    }
    ~ActionThread() override { Stop(); }

    std::atomic<int> steps{0};
    std::atomic<int> exits{0};

protected:
    void Run() override
    {
        ++steps;
        m_action();
    }
    void OnExit() override { ++exits; }

private:
    std::function<void()> m_action;
};

template <typename F> bool Eventually(F condition)
{
    for (int i = 0; i < 20000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}
} // namespace

// What a helper throws would end the whole process if it left the thread: a thread's step that throws
// ends that thread with one line and its exit run; a pool's job that throws on a worker is given up
// alone with one line, the run still ends, and the pool serves the next runs.
TEST(HelperThrows, TheStepIsSaidAndGivenUpAndTheProcessGoesOn)
{
    struct Case
    {
        const char* name;
        std::function<void()> thrower;
        const char* said;
    };
    const Case cases[] = {
        {"standard", [] { throw std::runtime_error("the disk went away"); }, "(the disk went away)"},
        {"memory", [] { throw std::bad_alloc(); }, "(std::bad_alloc)"},
        {"other", [] { throw 7; }, "(not a standard exception)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            // A thread's step.
            testing::internal::CaptureStderr();
            ActionThread thread(c.thrower);
            ASSERT_TRUE(thread.Start());
            EXPECT_TRUE(Eventually([&] { return !thread.IsRunning(); }));
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(thread.steps.load(), 1);
            EXPECT_EQ(thread.exits.load(), 1);
            EXPECT_NE(
                said.find(std::string("Thread throwtest: its step given up after an exception ") + c.said),
                std::string::npos)
                << said;
            // Started again, it runs again.
            ASSERT_TRUE(thread.Start());
            EXPECT_TRUE(Eventually([&] { return thread.steps.load() == 2 && !thread.IsRunning(); }));
        }
        {
            // A pool's job on a worker: every job taken by a worker throws.
            ZWorkerPool pool(3, "throwpool");
            const std::thread::id caller = std::this_thread::get_id();
            std::atomic<int> onCaller{0};
            std::atomic<int> thrown{0};
            testing::internal::CaptureStderr();
            for (int run = 0; run < 50 && thrown.load() == 0; ++run)
                pool.Run(16,
                         [&](int)
                         {
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                             if (std::this_thread::get_id() == caller)
                             {
                                 ++onCaller;
                                 return;
                             }
                             ++thrown;
                             c.thrower();
                         });
            const std::string said = testing::internal::GetCapturedStderr();
            ASSERT_GT(thrown.load(), 0);
            EXPECT_NE(said.find("given up after an exception " + std::string(c.said)), std::string::npos)
                << said;
            EXPECT_NE(said.find("Thread throwpool"), std::string::npos) << said;
            // The workers still serve: every job of the next runs is done once.
            for (int run = 0; run < 20; ++run)
            {
                std::vector<std::atomic<int>> done(16);
                pool.Run(16, [&](int i) { done[size_t(i)].fetch_add(1); });
                for (int i = 0; i < 16; ++i)
                    ASSERT_EQ(done[size_t(i)].load(), 1) << "run " << run << ", job " << i;
            }
        }
        {
            // A job that throws on the caller reaches the caller once the run is over; the pool
            // goes on.
            ZWorkerPool pool(3, "throwpool");
            const std::thread::id caller = std::this_thread::get_id();
            std::atomic<int> running{0};
            bool reached = false;
            try
            {
                pool.Run(64,
                         [&](int)
                         {
                             ++running;
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                             --running;
                             if (std::this_thread::get_id() == caller)
                                 c.thrower();
                         });
            }
            catch (...)
            {
                reached = true;
                EXPECT_EQ(running.load(), 0) << "a worker was still at the run";
            }
            EXPECT_TRUE(reached);
            std::vector<std::atomic<int>> done(16);
            pool.Run(16, [&](int i) { done[size_t(i)].fetch_add(1); });
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(done[size_t(i)].load(), 1) << "job " << i;
        }
    }
}
