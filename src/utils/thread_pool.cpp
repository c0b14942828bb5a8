#include "utils/thread_pool.h"

#include <oneapi/tbb/info.h>
#include <pthread.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "utils/internal_failure.h"

namespace kovra {
namespace {

// After fork() only the forking thread exists in the child, yet the
// scheduler would still count on the parent's workers: the child's parallel
// work would run on one thread, and a lock a worker held at the fork would
// stay locked. So the workers are joined before the fork (blocking
// finalisation) and the scheduler starts anew on either side. That needs no
// arena object alive at the fork and nobody inside pool work.
std::atomic<long> active_jobs{0};
std::atomic<long> live_arenas{0};
std::atomic<std::size_t> degraded{0};
oneapi::tbb::task_scheduler_handle scheduler_handle;
std::once_flag fork_handling_once;

void attach_scheduler() noexcept {
    try {
        if (!scheduler_handle) scheduler_handle = oneapi::tbb::task_scheduler_handle{oneapi::tbb::attach{}};
    } catch (...) {
        // Without a handle the next fork cannot join the workers; parallel
        // work itself is unaffected.
    }
}

void before_fork() noexcept {
    if (!scheduler_handle) return;
    if (active_jobs.load() != 0 || live_arenas.load() != 0) {
        degraded.fetch_add(1);
        return;
    }
    if (!oneapi::tbb::finalize(scheduler_handle, std::nothrow)) degraded.fetch_add(1);
}

void after_fork() noexcept { attach_scheduler(); }

void ensure_fork_handling() {
    std::call_once(fork_handling_once, [] {
        attach_scheduler();
        ::pthread_atfork(before_fork, after_fork, after_fork);
    });
}

// The scheduler caps its workers at the machine's width unless told
// otherwise; a pool asked to be wider raises the cap. The raised cap stays for
// the life of the process: once workers beyond the machine's width exist,
// lowering the cap again (to zero workers on a one-processor machine) leaves
// them parked where the blocking shutdown before a fork never reaches them.
std::mutex limit_mutex;
std::unique_ptr<oneapi::tbb::global_control> raised_limit;
std::size_t raised_to = 0;

void raise_worker_limit(std::size_t n) {
    std::lock_guard<std::mutex> lock(limit_mutex);
    if (n <= raised_to) return;
    // The smallest live cap rules, so the old one goes only after the new one exists.
    auto wider = std::make_unique<oneapi::tbb::global_control>(
        oneapi::tbb::global_control::max_allowed_parallelism, n);
    raised_limit = std::move(wider);
    raised_to = n;
}

[[noreturn]] void pool_failure(const std::string& reason) {
    internal_failure("failed to build thread pool: " + reason);
}

}  // namespace

std::size_t default_thread_count() {
    int n = oneapi::tbb::info::default_concurrency();
    return n > 0 ? static_cast<std::size_t>(n) : 1;
}

ThreadPool::ActiveJob::ActiveJob() { active_jobs.fetch_add(1); }
ThreadPool::ActiveJob::~ActiveJob() { active_jobs.fetch_sub(1); }

ThreadPool::ThreadPool(std::size_t n_threads) {
    ensure_fork_handling();
    std::size_t n = n_threads == 0 ? default_thread_count() : n_threads;
    if (n > kMaxThreads)
        pool_failure("at most " + std::to_string(kMaxThreads) + " threads are allowed, " + std::to_string(n) +
                     " were asked for");
    try {
        if (n > default_thread_count()) raise_worker_limit(n);
        arena_ = std::make_unique<oneapi::tbb::task_arena>(static_cast<int>(n));
        arena_->initialize();
    } catch (const std::bad_alloc&) {
        arena_.reset();
        pool_failure("out of memory");
    } catch (const std::exception& e) {
        arena_.reset();
        pool_failure(e.what());
    }
    live_arenas.fetch_add(1);
    size_ = n;
}

ThreadPool ThreadPool::process_wide() {
    ensure_fork_handling();
    ThreadPool pool;
    pool.size_ = default_thread_count();
    return pool;
}

ThreadPool::ThreadPool(ThreadPool&& other) noexcept
    : size_(other.size_), arena_(std::move(other.arena_)) {}

ThreadPool& ThreadPool::operator=(ThreadPool&& other) noexcept {
    if (this != &other) {
        if (arena_) live_arenas.fetch_sub(1);
        size_ = other.size_;
        arena_ = std::move(other.arena_);
    }
    return *this;
}

ThreadPool::~ThreadPool() {
    if (arena_) {
        arena_.reset();
        live_arenas.fetch_sub(1);
    }
}

std::size_t degraded_forks() { return degraded.load(); }

}  // namespace kovra
