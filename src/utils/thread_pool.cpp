#include "utils/thread_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "utils/internal_failure.h"

namespace kovra {

std::size_t default_thread_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

namespace pool_detail {
namespace {

// Threads that are not workers of a pool but call into it: each takes one of
// these places for as long as it is inside. More callers at once than places
// run their work alone.
constexpr std::size_t kCallerPlaces = 8;
// Work one thread may have offered and not yet taken back or seen taken.
// Splitting halves a range each time, so loops never come near it; beyond it
// join() runs both sides itself.
constexpr std::size_t kQueueCapacity = 256;
// Rounds of looking for work before an idle thread sleeps.
constexpr int kSpinRounds = 64;

// Forks this process descends from since the library was loaded; a pool
// built under another count has no threads here.
std::atomic<std::uint64_t> fork_generation{0};

thread_local Place* current = nullptr;

}  // namespace

class Place {
public:
    Arena* arena = nullptr;

    // Offered work, oldest first. The owner adds and takes back at the young
    // end, others steal from the old end.
    std::mutex mutex;
    Job* queue[kQueueCapacity];
    std::size_t head = 0;
    std::atomic<std::size_t> queued{0};

    std::atomic<bool> claimed{false};  // caller places only
    std::uint64_t random_state = 0;    // where to look for work first
};

struct PoolThread;

// One pool: the places of its threads and the means to sleep and wake.
class Arena {
public:
    explicit Arena(std::size_t threads);

    bool orphaned() const noexcept { return generation != fork_generation.load(std::memory_order_relaxed); }

    Job* find_work(Place& self) noexcept;
    void execute(Job& job) noexcept;
    // Something happened that a sleeping thread may be waiting for.
    void notify() noexcept;
    // Sleeps until notify() has been called since `seen` was read from epoch.
    void sleep_after(std::uint64_t seen) noexcept;
    // Runs offered work from `self` until `leave()` holds.
    template <typename Leave>
    void serve(Place& self, Leave leave) noexcept;
    // Drops one holder; the last frees the arena.
    void release() noexcept {
        if (holders.fetch_sub(1) == 1) delete this;
    }

    const std::size_t threads;
    const std::uint64_t generation;
    std::vector<std::unique_ptr<Place>> places;  // threads - 1 workers, then callers
    std::vector<PoolThread*> temporaries;

    // Threads of the pool that are not running work: worth splitting for.
    std::atomic<long> idle{0};
    // The pool's handle and every thread serving it.
    std::atomic<long> holders{1};
    // A fresh pool whose handle has gone: its workers leave.
    std::atomic<bool> closed{false};
    bool holds_workers = false;  // counted among the registry's open pools

    std::atomic<std::uint64_t> epoch{0};
    std::atomic<long> sleepers{0};
    std::mutex sleep_mutex;
    std::condition_variable wake;
};

// A worker thread. A resident serves the process-wide pool while no fresh
// pool holds it; a temporary serves one fresh pool and ends with it.
struct PoolThread {
    pthread_t handle{};
    bool temporary = false;
    Arena* home = nullptr;        // the process-wide pool (residents)
    std::size_t home_place = 0;   // its place there
    std::size_t bound_place = 0;  // its place in the pool it is bound to
    std::atomic<Arena*> bound{nullptr};
    std::atomic<bool> retire{false};  // a resident ends once it is free
};

namespace {

// The resident threads and the process-wide pool they serve. One per fork
// generation: a child starts anew and leaves its copy of the parent's alone.
struct Registry {
    std::size_t capacity = 0;  // default_thread_count() - 1
    Arena* process_wide = nullptr;
    std::vector<PoolThread*> residents;
    std::size_t open_pools = 0;  // fresh pools holding workers
};

// Held across fork() (see ensure_fork_handling), so the child finds it free.
std::mutex registry_mutex;
Registry* registry = nullptr;  // guarded by registry_mutex; never freed
thread_local PoolThread* this_thread = nullptr;

Registry& registry_locked() {
    if (registry == nullptr) {
        auto fresh = std::make_unique<Registry>();
        fresh->capacity = default_thread_count() - 1;
        fresh->process_wide = new Arena(fresh->capacity + 1);
        fresh->residents.reserve(fresh->capacity);
        registry = fresh.release();
    }
    return *registry;
}

}  // namespace

Arena::Arena(std::size_t threads) : threads(threads), generation(fork_generation.load()) {
    const std::size_t count = threads - 1 + kCallerPlaces;
    places.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto place = std::make_unique<Place>();
        place->arena = this;
        place->random_state = 0x9E3779B97F4A7C15ull * (i + 1);
        places.push_back(std::move(place));
    }
}

Job* Arena::find_work(Place& self) noexcept {
    const std::size_t n = places.size();
    std::uint64_t x = self.random_state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    self.random_state = x;
    const std::size_t start = static_cast<std::size_t>(x % n);
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t i = start + k;
        if (i >= n) i -= n;
        Place& victim = *places[i];
        if (&victim == &self || victim.queued.load(std::memory_order_relaxed) == 0) continue;
        std::lock_guard<std::mutex> lock(victim.mutex);
        const std::size_t queued = victim.queued.load(std::memory_order_relaxed);
        if (queued == 0) continue;
        Job* job = victim.queue[victim.head];
        victim.head = victim.head + 1 == kQueueCapacity ? 0 : victim.head + 1;
        victim.queued.store(queued - 1, std::memory_order_relaxed);
        return job;
    }
    return nullptr;
}

void Arena::execute(Job& job) noexcept {
    idle.fetch_sub(1);
    job.run(&job);
    // The owner may return and free the job as soon as it sees it done.
    job.done.store(true, std::memory_order_release);
    notify();
    idle.fetch_add(1);
}

void Arena::notify() noexcept {
    epoch.fetch_add(1);
    if (sleepers.load() > 0) {
        // Taking the lock orders this wake after a sleeper's last look at
        // the epoch.
        { std::lock_guard<std::mutex> lock(sleep_mutex); }
        wake.notify_all();
    }
}

void Arena::sleep_after(std::uint64_t seen) noexcept {
    std::unique_lock<std::mutex> lock(sleep_mutex);
    sleepers.fetch_add(1);
    while (epoch.load() == seen) wake.wait(lock);
    sleepers.fetch_sub(1);
}

template <typename Leave>
void Arena::serve(Place& self, Leave leave) noexcept {
    current = &self;
    for (;;) {
        if (leave()) break;
        Job* job = find_work(self);
        for (int round = 0; job == nullptr && round < kSpinRounds && !leave(); ++round) {
            std::this_thread::yield();
            job = find_work(self);
        }
        if (job != nullptr) {
            execute(*job);
            continue;
        }
        const std::uint64_t seen = epoch.load();
        if (leave()) break;
        if ((job = find_work(self)) != nullptr) {
            execute(*job);
            continue;
        }
        sleep_after(seen);
    }
    current = nullptr;
}

namespace {

void* thread_main(void* arg) noexcept {
    auto* self = static_cast<PoolThread*>(arg);
    this_thread = self;
    for (;;) {
        Arena* pool = nullptr;
        std::size_t place = 0;
        {
            // Under the lock, so a pool being closed either sees this thread
            // hold it or has already let the thread go.
            std::lock_guard<std::mutex> lock(registry_mutex);
            pool = self->bound.load();
            if (pool != nullptr) {
                pool->holders.fetch_add(1);
                place = self->bound_place;
            }
        }
        if (pool != nullptr) {
            pool->serve(*pool->places[place], [pool] { return pool->closed.load(); });
            pool->release();
            continue;
        }
        if (self->temporary || self->retire.load()) return nullptr;
        Arena& home = *self->home;
        home.idle.fetch_add(1);
        home.serve(*home.places[self->home_place],
                   [self] { return self->bound.load() != nullptr || self->retire.load(); });
        home.idle.fetch_sub(1);
    }
}

// Starts a thread with every signal blocked, so signals keep reaching the
// threads that expect them. Returns the system's error code, 0 on success.
int start_thread(PoolThread& thread) noexcept {
    sigset_t all, saved;
    sigfillset(&all);
    const bool blocked = ::pthread_sigmask(SIG_SETMASK, &all, &saved) == 0;
    const int refused = ::pthread_create(&thread.handle, nullptr, thread_main, &thread);
    if (blocked) ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return refused;
}

// A new resident serving the process-wide pool, or bound to `pool` at
// `place`. Returns the system's error code, 0 on success.
int start_resident(Registry& r, Arena* pool, std::size_t place) {
    auto thread = std::make_unique<PoolThread>();
    thread->home = r.process_wide;
    thread->home_place = r.residents.size();
    thread->bound_place = place;
    thread->bound.store(pool);
    if (const int refused = start_thread(*thread)) return refused;
    r.residents.push_back(thread.release());
    return 0;
}

std::string error_text(int code) { return std::generic_category().message(code); }

}  // namespace

Place* current_place(const Arena* arena) noexcept {
    Place* p = current;
    return p != nullptr && p->arena == arena && !arena->orphaned() ? p : nullptr;
}

bool offer(Place& place, Job& job) noexcept {
    {
        std::lock_guard<std::mutex> lock(place.mutex);
        const std::size_t queued = place.queued.load(std::memory_order_relaxed);
        if (queued == kQueueCapacity) return false;
        std::size_t slot = place.head + queued;
        if (slot >= kQueueCapacity) slot -= kQueueCapacity;
        place.queue[slot] = &job;
        place.queued.store(queued + 1, std::memory_order_relaxed);
    }
    place.arena->notify();
    return true;
}

bool take_back(Place& place, Job& job) noexcept {
    std::lock_guard<std::mutex> lock(place.mutex);
    const std::size_t queued = place.queued.load(std::memory_order_relaxed);
    if (queued == 0) return false;
    std::size_t slot = place.head + queued - 1;
    if (slot >= kQueueCapacity) slot -= kQueueCapacity;
    // Others steal the oldest work first: if this job is not the youngest,
    // it has been stolen.
    if (place.queue[slot] != &job) return false;
    place.queued.store(queued - 1, std::memory_order_relaxed);
    return true;
}

void wait_for(Place& place, Job& job) noexcept {
    Arena& a = *place.arena;
    a.idle.fetch_add(1);
    int round = 0;
    while (!job.done.load(std::memory_order_acquire)) {
        if (Job* other = a.find_work(place)) {
            a.execute(*other);
            round = 0;
            continue;
        }
        if (round++ < kSpinRounds) {
            std::this_thread::yield();
            continue;
        }
        const std::uint64_t seen = a.epoch.load();
        if (job.done.load(std::memory_order_acquire)) break;
        if (Job* other = a.find_work(place)) {
            a.execute(*other);
            continue;
        }
        a.sleep_after(seen);
    }
    a.idle.fetch_sub(1);
}

bool wants_split(const Place& place) noexcept {
    return place.queued.load(std::memory_order_relaxed) == 0 &&
           place.arena->idle.load(std::memory_order_relaxed) > 0;
}

Entry::Entry(Arena* arena) : arena_(arena), saved_(current) {
    if (current != nullptr && current->arena == arena) return;
    current = nullptr;
    if (arena->threads <= 1 || arena->orphaned()) return;
    for (std::size_t i = arena->threads - 1; i < arena->places.size(); ++i) {
        Place& place = *arena->places[i];
        if (!place.claimed.exchange(true)) {
            claimed_ = static_cast<int>(i);
            current = &place;
            return;
        }
    }
}

Entry::~Entry() {
    if (claimed_ >= 0) arena_->places[static_cast<std::size_t>(claimed_)]->claimed.store(false);
    current = static_cast<Place*>(saved_);
}

}  // namespace pool_detail

namespace {

using pool_detail::Arena;
using pool_detail::PoolThread;
using pool_detail::Registry;
using pool_detail::registry_mutex;

[[noreturn]] void pool_failure(const std::string& reason) {
    internal_failure("failed to build thread pool: " + reason);
}

std::once_flag fork_handling_once;

// Before a fork, idle residents end and are joined, so the parent's next pool
// starts them again and the fork itself finds no threads of ours (the
// interpreter warns about forking a process with threads). They stay when a
// fresh pool holds workers, when someone works in the process-wide pool, or
// when the fork comes from inside pool work.
void before_fork() noexcept {
    std::vector<PoolThread*> leaving;
    Arena* home = nullptr;
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        Registry* r = pool_detail::registry;
        const bool inside = pool_detail::current != nullptr || pool_detail::this_thread != nullptr;
        if (r != nullptr && r->open_pools == 0 && !inside) {
            bool busy = false;
            for (std::size_t i = r->capacity; i < r->process_wide->places.size(); ++i)
                busy = busy || r->process_wide->places[i]->claimed.load();
            if (!busy) {
                leaving.swap(r->residents);
                for (PoolThread* t : leaving) t->retire.store(true);
                home = r->process_wide;
            }
        }
    }
    if (home != nullptr) home->notify();
    for (PoolThread* t : leaving) {
        ::pthread_join(t->handle, nullptr);
        delete t;
    }
    // Held across the fork, so the child finds the registry consistent.
    registry_mutex.lock();
}

void ensure_fork_handling() {
    std::call_once(fork_handling_once, [] {
        ::pthread_atfork(before_fork, [] { registry_mutex.unlock(); },
                         [] {
                             pool_detail::fork_generation.fetch_add(1);
                             pool_detail::registry = nullptr;
                             registry_mutex.unlock();
                         });
    });
}

// Gives `pool` its n - 1 workers: free residents first (also those still
// leaving a closed pool), new residents while the resident set has room,
// temporaries for the rest. Returns the system's error code when a thread
// cannot be started, 0 on success.
int bind_workers(Arena& pool) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    Registry& r = pool_detail::registry_locked();
    ++r.open_pools;
    pool.holds_workers = true;
    std::size_t next_free = 0;
    const std::size_t workers = pool.threads - 1;
    pool.temporaries.reserve(workers > r.capacity ? workers - r.capacity : 0);
    int refused = 0;
    for (std::size_t place = 0; place < workers && refused == 0; ++place) {
        PoolThread* free = nullptr;
        for (; next_free < r.residents.size() && free == nullptr; ++next_free) {
            PoolThread* t = r.residents[next_free];
            // A resident building this pool from inside a job could only
            // come once the pool is gone.
            if (t->bound.load() == nullptr && t != pool_detail::this_thread) free = t;
        }
        if (free != nullptr) {
            free->bound_place = place;
            free->bound.store(&pool);
        } else if (r.residents.size() < r.capacity) {
            refused = pool_detail::start_resident(r, &pool, place);
        } else {
            auto thread = std::make_unique<PoolThread>();
            thread->temporary = true;
            thread->bound_place = place;
            thread->bound.store(&pool);
            refused = pool_detail::start_thread(*thread);
            if (refused == 0) pool.temporaries.push_back(thread.release());
        }
        if (refused == 0) pool.idle.fetch_add(1);
    }
    // Residents bound while they served the process-wide pool may sleep there.
    r.process_wide->notify();
    return refused;
}

// Lets a fresh pool's workers go without waiting for residents: they return
// to the process-wide pool on their own and may be bound again at once.
// Temporaries are joined. In a forked child, whose copy of the pool has no
// threads, the pool is left as it is.
void close_pool(Arena* pool) noexcept {
    if (pool->orphaned()) return;
    pool->closed.store(true);
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        if (pool->holds_workers) {
            Registry& r = *pool_detail::registry;
            --r.open_pools;
            for (PoolThread* t : r.residents)
                if (t->bound.load() == pool) t->bound.store(nullptr);
        }
        for (PoolThread* t : pool->temporaries) t->bound.store(nullptr);
    }
    pool->notify();
    for (PoolThread* t : pool->temporaries) {
        ::pthread_join(t->handle, nullptr);
        delete t;
    }
    pool->temporaries.clear();
    pool->release();
}

}  // namespace

ThreadPool::ThreadPool(std::size_t n_threads) {
    ensure_fork_handling();
    const std::size_t n = n_threads == 0 ? default_thread_count() : n_threads;
    if (n > kMaxThreads)
        pool_failure("at most " + std::to_string(kMaxThreads) + " threads are allowed, " + std::to_string(n) +
                     " were asked for");
    Arena* pool = nullptr;
    int refused = 0;
    try {
        pool = new Arena(n);
        if (n > 1) refused = bind_workers(*pool);
    } catch (const std::bad_alloc&) {
        if (pool != nullptr) close_pool(pool);
        pool_failure("out of memory");
    }
    if (refused != 0) {
        close_pool(pool);
        pool_failure(pool_detail::error_text(refused));
    }
    arena_ = pool;
    size_ = n;
    owned_ = true;
}

ThreadPool ThreadPool::process_wide() {
    ensure_fork_handling();
    std::lock_guard<std::mutex> lock(registry_mutex);
    Registry* r = nullptr;
    try {
        r = &pool_detail::registry_locked();
        while (r->residents.size() < r->capacity)
            if (const int refused = pool_detail::start_resident(*r, nullptr, 0))
                pool_failure(pool_detail::error_text(refused));
    } catch (const std::bad_alloc&) {
        pool_failure("out of memory");
    }
    return ThreadPool(r->process_wide, r->process_wide->threads, false);
}

ThreadPool::ThreadPool(ThreadPool&& other) noexcept
    : arena_(std::exchange(other.arena_, nullptr)), size_(other.size_), owned_(std::exchange(other.owned_, false)) {}

ThreadPool& ThreadPool::operator=(ThreadPool&& other) noexcept {
    if (this != &other) {
        if (owned_ && arena_ != nullptr) close_pool(arena_);
        arena_ = std::exchange(other.arena_, nullptr);
        size_ = other.size_;
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

ThreadPool::~ThreadPool() {
    if (owned_ && arena_ != nullptr) close_pool(arena_);
}

}  // namespace kovra
