#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "utils/internal_failure.h"
#include "utils/thread_pool.h"

namespace kovra {
namespace {

// Rows of uneven length, so pieces finish out of order.
std::vector<std::uint64_t> row(std::size_t i) {
    std::vector<std::uint64_t> r;
    for (std::size_t j = i + 1; j < 200; j += 1 + i % 7) r.push_back(i * 1000 + j);
    return r;
}

// Threads of this process, as the kernel lists them.
std::size_t thread_count() {
    std::size_t n = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++n;
        ::closedir(dir);
    }
    return n;
}

// The distinct threads that run pieces of a loop of slow items.
std::size_t threads_taking_part(ThreadPool& pool, std::size_t items = 64) {
    std::mutex m;
    std::set<std::thread::id> ids;
    pool.parallel_for(0, items, [&](std::size_t, std::size_t) {
        {
            std::lock_guard<std::mutex> g(m);
            ids.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    return ids.size();
}

TEST(ThreadPool, Sizes) {
    EXPECT_GE(default_thread_count(), 1u);
    EXPECT_EQ(ThreadPool(0).size(), default_thread_count());
    EXPECT_EQ(ThreadPool(3).size(), 3u);
    EXPECT_TRUE(ThreadPool::process_wide().is_process_wide());
    EXPECT_EQ(ThreadPool::process_wide().size(), default_thread_count());
    EXPECT_FALSE(ThreadPool(2).is_process_wide());
    // Wider than the machine: the pool still has its width, and every
    // thread takes part when items are slow enough.
    const std::size_t wide = default_thread_count() * 2 + 1;
    ThreadPool pool(wide);
    EXPECT_EQ(threads_taking_part(pool, 400), wide);
    // One thread: the caller alone.
    ThreadPool one(1);
    EXPECT_EQ(threads_taking_part(one), 1u);
}

// Runs `body` in a forked child, which starts with one thread and no pool
// threads of its own; returns the child's exit status.
int in_child(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(30);  // a hang fails the test instead of stalling it
        ::_exit(body());
    }
    if (pid < 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

TEST(ThreadPool, PoolsLeaveOnlyTheResidentThreads) {
    // Pools of any width leave at most one thread per processor but one
    // behind, the threads the process-wide pool runs on.
    EXPECT_EQ(in_child([] {
                  const std::size_t before = thread_count();
                  const std::size_t residents = default_thread_count() - 1;
                  for (std::size_t n : {64, 200, 3, 1, 0}) {
                      ThreadPool pool(n);
                      if (pool.parallel_map(1000, [](std::size_t i) { return i; })[999] != 999) return 2;
                      if (thread_count() < before + pool.size() - 1) return 3;
                  }
                  if (thread_count() != before + residents) return 4;
                  ThreadPool shared = ThreadPool::process_wide();
                  if (threads_taking_part(shared, 400) != default_thread_count()) return 5;
                  if (thread_count() != before + residents) return 6;
                  // Temporaries beyond the residents end with their pool.
                  {
                      ThreadPool wide(residents + 9);
                      if (thread_count() != before + residents + 8) return 7;
                  }
                  if (thread_count() != before + residents) return 8;
                  // An idle process forks without threads of ours; the next
                  // pool starts them again.
                  if (in_child([] { return 0; }) != 0) return 9;
                  if (thread_count() != before) return 10;
                  if (ThreadPool(3).parallel_map(10, [](std::size_t i) { return i; })[9] != 9) return 11;
                  if (thread_count() != before + std::min<std::size_t>(2, residents)) return 12;
                  return 0;
              }),
              0);
}

TEST(ThreadPool, ResultsKeepOrderForEveryWidth) {
    std::vector<std::uint64_t> items(5000);
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = i * 2654435761u;

    std::vector<std::uint64_t> expected_map;
    for (std::uint64_t x : items) expected_map.push_back(x ^ (x >> 7));
    std::vector<std::uint64_t> expected_concat;
    for (std::size_t i = 0; i < 200; ++i)
        for (std::uint64_t v : row(i)) expected_concat.push_back(v);

    std::vector<ThreadPool> pools;
    pools.emplace_back(1);
    pools.emplace_back(2);
    pools.emplace_back(8);
    pools.push_back(ThreadPool::process_wide());
    for (ThreadPool& pool : pools) {
        SCOPED_TRACE(pool.size());
        auto mapped = pool.parallel_map(std::span<const std::uint64_t>(items),
                                        [](std::uint64_t x) { return x ^ (x >> 7); });
        EXPECT_EQ(mapped, expected_map);
        EXPECT_EQ(pool.parallel_concat(200, row), expected_concat);

        std::vector<int> hits(1000, 0);
        pool.parallel_for(0, hits.size(), [&](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; ++i) ++hits[i];
        });
        EXPECT_EQ(hits, std::vector<int>(1000, 1));

        // Nested: parallel work started from inside a job of the same pool.
        auto nested = pool.run([&] { return pool.parallel_map(100, [](std::size_t i) { return i * i; }); });
        EXPECT_EQ(nested[99], 99u * 99u);
        EXPECT_TRUE(pool.parallel_map(0, [](std::size_t i) { return i; }).empty());
    }
}

TEST(ThreadPool, NestedJoinedAndConcurrentWork) {
    ThreadPool outer(4);
    ThreadPool other(3);
    // Loops inside loop bodies, in the same pool and in another one.
    for (ThreadPool* inner : {&outer, &other}) {
        const auto sums = outer.parallel_map(60, [&](std::size_t i) {
            const auto products = inner->parallel_map(100 + i, [&](std::size_t j) { return i * j; });
            return std::accumulate(products.begin(), products.end(), std::uint64_t{0});
        });
        for (std::size_t i = 0; i < sums.size(); ++i) EXPECT_EQ(sums[i], i * ((100 + i) * (99 + i) / 2)) << i;
    }

    int left = 0, right = 0;
    outer.join([&] { left = 1; }, [&] { right = 2; });
    EXPECT_EQ(left + right, 3);
    EXPECT_THROW(outer.join([] {}, [] { throw std::runtime_error("right side"); }), std::runtime_error);

    // Pieces never exceed the grain and cover every index once.
    std::vector<std::atomic<int>> hits(1001);
    std::atomic<bool> oversized{false};
    outer.parallel_for(
        0, hits.size(),
        [&](std::size_t lo, std::size_t hi) {
            if (hi - lo > 7) oversized = true;
            for (std::size_t i = lo; i < hi; ++i) ++hits[i];
        },
        7);
    EXPECT_FALSE(oversized);
    for (const auto& h : hits) EXPECT_EQ(h.load(), 1);

    // More threads calling one pool at once than it keeps places for.
    std::vector<std::uint64_t> expected;
    for (std::size_t i = 0; i < 200; ++i)
        for (std::uint64_t v : row(i)) expected.push_back(v);
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 12; ++t)
        callers.emplace_back([&] {
            for (int k = 0; k < 20; ++k)
                if (ThreadPool::process_wide().parallel_concat(200, row) != expected) ++wrong;
        });
    for (std::thread& c : callers) c.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ThreadPool, WorkerFailureReachesCaller) {
    ThreadPool pool(4);
    try {
        pool.parallel_for(0, 1000, [](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; ++i)
                if (i == 637) internal_failure("row 637 failed");
        });
        FAIL() << "no failure came back";
    } catch (const InternalFailureError& e) {
        EXPECT_STREQ(e.what(), "row 637 failed");
    }
    EXPECT_THROW(pool.parallel_map(100,
                                   [](std::size_t i) -> int {
                                       if (i == 50) throw std::bad_alloc();
                                       return 0;
                                   }),
                 std::bad_alloc);
    EXPECT_THROW(ThreadPool::process_wide().run([]() -> int { throw std::bad_alloc(); }), std::bad_alloc);
    // The pool is still usable after a failure.
    EXPECT_EQ(pool.parallel_map(10, [](std::size_t i) { return i; })[9], 9u);
}

TEST(ThreadPool, TooWideIsInternalFailure) {
    try {
        ThreadPool pool(ThreadPool::kMaxThreads + 1);
        FAIL() << "built a pool of " << pool.size();
    } catch (const InternalFailureError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("failed to build thread pool: ", 0), 0u) << e.what();
    }
}

// In a forked child: correct results from a pool made in the child, from the
// process-wide pool and from `inherited` (a pool the parent made), which has
// no threads in the child and must compute on the caller alone.
int child_work(ThreadPool& inherited) {
    ThreadPool pool(4);
    if (threads_taking_part(pool) < 2) return 2;
    std::size_t expected = 0;
    for (std::size_t i = 0; i < 200; ++i) expected += row(i).size();
    if (ThreadPool::process_wide().parallel_concat(200, row).size() != expected) return 3;
    if (inherited.parallel_concat(200, row).size() != expected) return 4;
    if (threads_taking_part(inherited, 8) != 1) return 5;
    return 0;
}

TEST(ThreadPool, SurvivesFork) {
    // The parent has used both kinds of pool before the fork, and keeps one
    // fresh pool alive across it.
    ThreadPool alive(4);
    alive.parallel_map(1000, [](std::size_t i) { return i; });
    ThreadPool::process_wide().parallel_map(1000, [](std::size_t i) { return i; });
    EXPECT_EQ(in_child([&] { return child_work(alive); }), 0);
    // And twice in a row, with the parent working in between.
    EXPECT_EQ(ThreadPool(3).parallel_map(500, [](std::size_t i) { return i + 1; })[499], 500u);
    EXPECT_EQ(in_child([&] { return child_work(alive); }), 0);
    EXPECT_EQ(alive.parallel_map(10, [](std::size_t i) { return i; })[9], 9u);
}

}  // namespace
}  // namespace kovra
