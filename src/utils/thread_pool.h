// Work-stealing pools over oneTBB.
//
// A fresh pool (`ThreadPool(n)`) owns a task arena of n threads; the thread
// that calls into it takes part in the work, so n threads run the job in
// total. The process-wide pool (`ThreadPool::process_wide()`) owns nothing:
// its work runs in the calling thread's default arena, one thread per
// logical processor.
//
// A worker's exception (InternalFailureError, std::bad_alloc, ...) is carried
// back and rethrown on the calling thread with its exact type once the
// parallel work has stopped.
//
// The pools survive fork(): before a fork the scheduler's workers are joined,
// so parent and child both start fresh workers on their next parallel job.
// Long-lived arenas would defeat this, which is why the process-wide pool is
// the default arena rather than an arena object of its own.
#pragma once

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace kovra {

// Threads of the process-wide pool: one per logical processor available to
// the process.
std::size_t default_thread_count();

class ThreadPool {
public:
    // The most threads a fresh pool may have.
    static constexpr std::size_t kMaxThreads = 65535;

    // A fresh pool of exactly n threads, n = 0 meaning default_thread_count().
    // A pool that cannot be built is an internal failure ("failed to build
    // thread pool: " and the reason).
    explicit ThreadPool(std::size_t n_threads);
    // The process-wide pool.
    static ThreadPool process_wide();

    ThreadPool(ThreadPool&&) noexcept;
    ThreadPool& operator=(ThreadPool&&) noexcept;
    ~ThreadPool();

    std::size_t size() const noexcept { return size_; }
    bool is_process_wide() const noexcept { return arena_ == nullptr; }

    // Runs f inside the pool while the caller waits; returns f's result.
    template <typename F>
    decltype(auto) run(F&& f) {
        ActiveJob job;
        if (!arena_) return std::forward<F>(f)();
        return arena_->execute(std::forward<F>(f));
    }

    // body(lo, hi) over pieces of [begin, end); pieces are split in halves
    // down to `grain` indices and stolen by idle threads.
    template <typename Body>
    void parallel_for(std::size_t begin, std::size_t end, Body&& body, std::size_t grain = 1) {
        if (begin >= end) return;
        run([&] {
            oneapi::tbb::parallel_for(
                oneapi::tbb::blocked_range<std::size_t>(begin, end, grain == 0 ? 1 : grain),
                [&](const oneapi::tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
        });
    }

    // One result per index 0..n-1, in index order: result[i] = f(i).
    template <typename F>
    auto parallel_map(std::size_t n, F&& f) -> std::vector<std::invoke_result_t<F&, std::size_t>> {
        using R = std::invoke_result_t<F&, std::size_t>;
        static_assert(std::is_default_constructible_v<R>, "parallel_map needs a default-constructible result");
        static_assert(!std::is_same_v<R, bool>, "parallel_map cannot write std::vector<bool> concurrently");
        std::vector<R> out(n);
        parallel_for(0, n, [&](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; ++i) out[i] = f(i);
        });
        return out;
    }

    // One result per item, in input order: result[i] = f(items[i]).
    template <typename T, typename F>
    auto parallel_map(std::span<const T> items, F&& f) -> std::vector<std::invoke_result_t<F&, const T&>> {
        return parallel_map(items.size(), [&](std::size_t i) { return f(items[i]); });
    }

    // f(i) gives a list per index; the lists are chained in index order.
    template <typename F>
    auto parallel_concat(std::size_t n, F&& f) -> std::invoke_result_t<F&, std::size_t> {
        using List = std::invoke_result_t<F&, std::size_t>;
        std::vector<List> parts = parallel_map(n, f);
        std::size_t total = 0;
        for (const List& p : parts) total += p.size();
        List out;
        out.reserve(total);
        for (List& p : parts) {
            for (auto& x : p) out.push_back(std::move(x));
            List().swap(p);
        }
        return out;
    }

private:
    ThreadPool() = default;

    // Marks pool work in progress, so a fork from inside a job leaves the
    // scheduler alone.
    struct ActiveJob {
        ActiveJob();
        ~ActiveJob();
        ActiveJob(const ActiveJob&) = delete;
        ActiveJob& operator=(const ActiveJob&) = delete;
    };

    std::size_t size_ = 0;
    std::unique_ptr<oneapi::tbb::task_arena> arena_;
};

// Number of forks after which the scheduler could not be shut down first, so
// the child runs parallel work on its calling thread only (diagnostics).
std::size_t degraded_forks();

}  // namespace kovra
