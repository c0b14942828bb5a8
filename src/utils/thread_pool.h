// Work-stealing thread pools.
//
// A pool of n threads runs a job on the thread that calls into it and n - 1
// worker threads. The workers come from a set of resident threads, at most
// one fewer than default_thread_count() for the whole process, which are
// started on demand and kept; a pool that needs more workers than are free
// starts temporary threads for the rest and joins them when it ends. Every
// thread a pool needs is started while the pool is built, under our control:
// if the system refuses one, the pool is not built and the constructor fails
// with an internal failure ("failed to build thread pool: " and the system's
// reason). After any sequence of pools the process holds no more threads
// than the resident set.
//
// - A fresh pool, `ThreadPool(n)`, has exactly n threads (the caller
//   included) from construction until its destructor, which hands its
//   resident workers back without waiting for them.
// - The process-wide pool, `ThreadPool::process_wide()`, has
//   default_thread_count() threads: its workers are the resident threads
//   that no fresh pool holds at the moment. It is never destroyed.
//
// Work inside a pool is fork-join: `join(f, g)` offers g to idle threads
// while the caller runs f, and returns when both have finished. The loops
// (`parallel_for`, `parallel_map`, `parallel_concat`) are built on it: a
// thread splits off half of its remaining range whenever a thread of the
// pool is idle and nothing it split off earlier is still waiting, so uneven
// items balance out without cutting cheap loops into many tasks. Idle
// threads steal the oldest waiting work of the others; a thread waiting for
// work it split off runs other waiting work meanwhile. Calls into a pool
// nest: parallel work started from inside a job of the same pool joins that
// pool's threads; started from inside another pool, the thread takes part in
// both.
//
// A failure (any exception) inside a piece of work stops the rest of its
// loop early and is rethrown, with its exact type, on the thread that started
// the loop or join once all pieces have stopped.
//
// Worker threads run with every signal blocked. Resident threads serve one
// pool after another, so their thread_local state lasts from one pool to the
// next and ends with the thread.
//
// When no pool is at work, the resident threads end before a fork() and the
// next pool starts them again. After fork() only the forking thread exists in
// the child: pools built before the fork run their work on the calling
// thread alone there, and the child starts resident threads of its own when
// it next builds a pool.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace kovra {

// Threads of the process-wide pool: the logical processors available to the
// process (its affinity mask), at least one.
std::size_t default_thread_count();

namespace pool_detail {

class Arena;

// A piece of work offered to other threads by join(); it lives on the
// offering thread's stack until join() returns.
struct Job {
    explicit Job(void (*run)(Job*) noexcept) : run(run) {}
    void (*run)(Job*) noexcept;
    std::exception_ptr error;
    std::atomic<bool> done{false};
};

template <typename G>
struct JobFor final : Job {
    explicit JobFor(G& g) : Job(&JobFor::execute), g(g) {}
    static void execute(Job* job) noexcept {
        auto* self = static_cast<JobFor*>(job);
        try {
            self->g();
        } catch (...) {
            self->error = std::current_exception();
        }
    }
    G& g;
};

// The calling thread's place in one pool while it works there. Null when it
// works alone (a one-thread pool, a pool orphaned by fork()).
class Place;
Place* current_place(const Arena* arena) noexcept;

// Offers `job` to the other threads of the place's pool; false when it
// could not be queued (the caller then runs it itself).
bool offer(Place& place, Job& job) noexcept;
// Takes `job` back if no other thread has started it.
bool take_back(Place& place, Job& job) noexcept;
// Returns once another thread has finished `job`, running other waiting work
// of the pool meanwhile.
void wait_for(Place& place, Job& job) noexcept;
// Whether splitting off work now would feed an idle thread.
bool wants_split(const Place& place) noexcept;

// Enters a pool for the lifetime of the object: registers the calling thread
// with the pool unless it is already one of its threads.
class Entry {
public:
    explicit Entry(Arena* arena);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

private:
    Arena* arena_;
    void* saved_ = nullptr;
    int claimed_ = -1;
};

}  // namespace pool_detail

class ThreadPool {
public:
    // The most threads a fresh pool may have.
    static constexpr std::size_t kMaxThreads = 65535;

    // A fresh pool of exactly n threads, n = 0 meaning default_thread_count().
    // A pool that cannot be built is an internal failure whose text begins
    // "failed to build thread pool: ".
    explicit ThreadPool(std::size_t n_threads);
    // The process-wide pool, built on first use (an internal failure as above
    // when it cannot be; a later call tries again).
    static ThreadPool process_wide();

    ThreadPool(ThreadPool&& other) noexcept;
    ThreadPool& operator=(ThreadPool&& other) noexcept;
    // A fresh pool's threads are stopped and joined here. Work must not be
    // running in the pool any more.
    ~ThreadPool();

    // Threads that run a job: the started workers and the caller.
    std::size_t size() const noexcept { return size_; }
    bool is_process_wide() const noexcept { return !owned_; }

    // Runs f on the calling thread as one of the pool's threads, so parallel
    // work f starts in this pool needs no further registration; returns f's
    // result.
    template <typename F>
    decltype(auto) run(F&& f) {
        pool_detail::Entry entry(arena_);
        return std::forward<F>(f)();
    }

    // Runs f and g, possibly at the same time on two threads of the pool;
    // returns when both have finished. A failure of either is rethrown (f's
    // first); g is skipped when f failed before another thread took g.
    template <typename F, typename G>
    void join(F&& f, G&& g) {
        pool_detail::Entry entry(arena_);
        join_here(f, g);
    }

    // body(lo, hi) over consecutive pieces of [begin, end) of at most `grain`
    // indices each (0 counts as 1), every index in exactly one piece.
    template <typename Body>
    void parallel_for(std::size_t begin, std::size_t end, Body&& body, std::size_t grain = 1) {
        if (begin >= end) return;
        pool_detail::Entry entry(arena_);
        std::atomic<bool> failed{false};
        for_range(begin, end, grain == 0 ? 1 : grain, body, failed);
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
    ThreadPool(pool_detail::Arena* arena, std::size_t size, bool owned) noexcept
        : arena_(arena), size_(size), owned_(owned) {}

    // On a thread that has entered the pool.
    template <typename F, typename G>
    void join_here(F& f, G& g) {
        pool_detail::Place* place = pool_detail::current_place(arena_);
        pool_detail::JobFor<G> job(g);
        if (place == nullptr || !pool_detail::offer(*place, job)) {
            f();
            g();
            return;
        }
        std::exception_ptr first;
        try {
            f();
        } catch (...) {
            first = std::current_exception();
        }
        if (pool_detail::take_back(*place, job)) {
            if (!first) job.run(&job);
        } else {
            pool_detail::wait_for(*place, job);
        }
        if (first) std::rethrow_exception(first);
        if (job.error) std::rethrow_exception(job.error);
    }

    template <typename Body>
    void for_range(std::size_t lo, std::size_t hi, std::size_t grain, Body& body, std::atomic<bool>& failed) {
        // The half split off may run on another thread: look the place up
        // on the thread that runs this piece.
        pool_detail::Place* place = pool_detail::current_place(arena_);
        while (lo < hi && !failed.load(std::memory_order_relaxed)) {
            if (hi - lo > grain && place != nullptr && pool_detail::wants_split(*place)) {
                const std::size_t mid = lo + (hi - lo) / 2;
                auto left = [&] { for_range(lo, mid, grain, body, failed); };
                auto right = [&] { for_range(mid, hi, grain, body, failed); };
                join_here(left, right);
                return;
            }
            const std::size_t stop = hi - lo > grain ? lo + grain : hi;
            try {
                body(lo, stop);
            } catch (...) {
                failed.store(true, std::memory_order_relaxed);
                throw;
            }
            lo = stop;
        }
    }

    pool_detail::Arena* arena_ = nullptr;
    std::size_t size_ = 0;
    bool owned_ = false;
};

}  // namespace kovra
