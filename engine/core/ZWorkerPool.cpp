#include "engine/core/ZWorkerPool.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

namespace
{
void SayJobGivenUp(const ZThread& worker, int index, const char* what)
{
    char step[32];
    std::snprintf(step, sizeof step, "job %d", index);
    worker.SayGivenUp(step, what);
}
} // namespace

ZWorkerPool::Worker::Worker(ZWorkerPool* pool, const char* name) : ZThread(name), m_pool(pool)
{
    // Run waits for work itself: no pause between steps.
    SetPeriod(0);
}

ZWorkerPool::Worker::~Worker()
{
    Stop();
}

void ZWorkerPool::Worker::Run()
{
    if (!m_pool->WaitForRun(m_seen))
        return;
    m_pool->TakeJobs(this);
    m_pool->FinishRun();
}

ZWorkerPool::ZWorkerPool(int workers, const char* name)
{
    for (int i = 0; i < workers; ++i)
    {
        const std::string threadName = std::string(name ? name : "worker") + std::to_string(i);
        auto worker = std::make_unique<Worker>(this, threadName.c_str());
        if (!worker->Start())
            break;
        m_workers.push_back(std::move(worker));
    }
}

ZWorkerPool::~ZWorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (auto& worker : m_workers)
        worker->RequestStop();
    m_workers.clear();
}

int ZWorkerPool::DefaultWorkerCount(int limit)
{
    const int processors = int(std::thread::hardware_concurrency());
    return std::clamp(processors - 1, 0, std::max(0, limit));
}

bool ZWorkerPool::WaitForRun(uint64_t& seen)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [&] { return m_quit || m_generation != seen; });
    if (m_quit)
        return false;
    seen = m_generation;
    return true;
}

void ZWorkerPool::TakeJobs(Worker* worker)
{
    for (;;)
    {
        const int index = m_next.fetch_add(1, std::memory_order_relaxed);
        if (index >= m_count)
            return;
        if (!worker)
        {
            (*m_job)(index);
            continue;
        }
        // A job that throws on a worker is given up alone: the worker still counts itself finished,
        // so the run ends, and it serves the next runs.
        try
        {
            (*m_job)(index);
        }
        catch (const std::exception& e)
        {
            SayJobGivenUp(*worker, index, e.what());
        }
        catch (...)
        {
            SayJobGivenUp(*worker, index, nullptr);
        }
    }
}

void ZWorkerPool::FinishRun()
{
    bool last;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        last = ++m_finished == int(m_workers.size());
    }
    if (last)
        m_done.notify_one();
}

void ZWorkerPool::Run(int count, const std::function<void(int)>& job)
{
    if (count <= 0)
        return;
    if (count == 1 || m_workers.empty())
    {
        for (int i = 0; i < count; ++i)
            job(i);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = &job;
        m_count = count;
        m_next.store(0, std::memory_order_relaxed);
        m_finished = 0;
        ++m_generation;
    }
    m_wake.notify_all();
    // A job that throws on the caller reaches the caller as usual, but only once the run is over.
    std::exception_ptr thrown;
    try
    {
        TakeJobs(nullptr);
    }
    catch (...)
    {
        thrown = std::current_exception();
        // The jobs left are not taken: the workers find none.
        m_next.store(count, std::memory_order_relaxed);
    }
    // Every worker takes part in each run, if only to find nothing left: the run is over when
    // all have looked, so none can still be reading this run's job afterwards.
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_finished == int(m_workers.size()); });
        m_job = nullptr;
    }
    if (thrown)
        std::rethrow_exception(thrown);
}
