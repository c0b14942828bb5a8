#include <gtest/gtest.h>

#include <oneapi/tbb/task_arena.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <mutex>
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

TEST(ThreadPool, Sizes) {
    EXPECT_GE(default_thread_count(), 1u);
    EXPECT_EQ(ThreadPool(0).size(), default_thread_count());
    EXPECT_EQ(ThreadPool(3).size(), 3u);
    EXPECT_TRUE(ThreadPool::process_wide().is_process_wide());
    // Wider than the machine: the pool still has its width.
    const std::size_t wide = default_thread_count() * 2 + 1;
    ThreadPool pool(wide);
    EXPECT_EQ(pool.run([] { return oneapi::tbb::this_task_arena::max_concurrency(); }), static_cast<int>(wide));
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

// Runs in a forked child: correct results, and with `want_parallel` more than
// one thread taking part. Returns the child's exit status.
int child_work(bool want_parallel) {
    ::alarm(30);  // a hang fails the test instead of stalling it
    ThreadPool pool(4);
    std::mutex m;
    std::set<std::thread::id> ids;
    auto out = pool.parallel_map(64, [&](std::size_t i) {
        {
            std::lock_guard<std::mutex> g(m);
            ids.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return i * 3;
    });
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] != i * 3) return 2;
    auto wide = ThreadPool::process_wide().parallel_concat(200, row);
    if (wide.size() != [] {
            std::size_t n = 0;
            for (std::size_t i = 0; i < 200; ++i) n += row(i).size();
            return n;
        }())
        return 3;
    if (want_parallel && ids.size() < 2) return 4;
    return 0;
}

int fork_and_wait(bool want_parallel) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(child_work(want_parallel));
    if (pid < 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

TEST(ThreadPool, SurvivesFork) {
    // The parent has used both kinds of pool before the fork.
    ThreadPool(4).parallel_map(1000, [](std::size_t i) { return i; });
    ThreadPool::process_wide().parallel_map(1000, [](std::size_t i) { return i; });

    const std::size_t degraded_before = degraded_forks();
    EXPECT_EQ(fork_and_wait(true), 0);
    EXPECT_EQ(degraded_forks(), degraded_before);
    // And twice in a row, with the parent working in between.
    EXPECT_EQ(ThreadPool(3).parallel_map(500, [](std::size_t i) { return i + 1; })[499], 500u);
    EXPECT_EQ(fork_and_wait(true), 0);
}

TEST(ThreadPool, ForkWhileAPoolLivesStillComputes) {
    // A pool alive across the fork keeps the scheduler from shutting down:
    // the child then computes on its calling thread alone, but correctly.
    ThreadPool alive(4);
    alive.parallel_map(1000, [](std::size_t i) { return i; });
    const std::size_t degraded_before = degraded_forks();
    EXPECT_EQ(fork_and_wait(false), 0);
    EXPECT_EQ(degraded_forks(), degraded_before + 1);
    EXPECT_EQ(alive.parallel_map(10, [](std::size_t i) { return i; })[9], 9u);
}

}  // namespace
}  // namespace kovra
