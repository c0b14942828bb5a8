#include "utils/thread_rng.h"

#include <new>
#include <unordered_set>

#include "utils/internal_failure.h"

namespace kovra {

ThreadRng& thread_rng() {
    thread_local ThreadRng rng = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return ThreadRng(seed);
    }();
    return rng;
}

std::vector<std::uint64_t> distinct_below(ThreadRng& rng, std::uint64_t k, std::uint64_t m) {
    check(k <= m, "cannot draw more distinct integers than the range holds");
    std::vector<std::uint64_t> drawn;
    // A count no container can hold is a refused allocation like any other.
    if (k > drawn.max_size()) throw std::bad_alloc();
    drawn.reserve(k);
    std::unordered_set<std::uint64_t> seen;
    seen.reserve(k);
    // For j = m - k .. m - 1: take t uniform in [0, j]; if t is taken already,
    // take j itself (which no earlier round could have drawn).
    for (std::uint64_t j = m - k; j < m; ++j) {
        const std::uint64_t t = uniform_below(rng, j + 1);
        if (seen.insert(t).second) {
            drawn.push_back(t);
        } else {
            seen.insert(j);
            drawn.push_back(j);
        }
    }
    return drawn;
}

}  // namespace kovra
