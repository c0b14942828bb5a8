// When a finished call hands the heap's free pages back: only when it left
// clearly more behind than the next call would reuse.
#include <gtest/gtest.h>

#include <cstddef>

#include "utils/memory_release.h"

namespace kovra {
namespace {

constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;

TEST(MemoryRelease, TrimsOnlyWhatACallLeftBeyondItsResult) {
    struct Case {
        const char* name;
        std::size_t before, now, kept;
        bool trim;
    };
    constexpr std::size_t base = 300 * MiB;
    const Case cases[] = {
        // A middling call (TanimotoBit over 1,000 fingerprints) leaves its
        // workers' scratch and the dropped items, reused by the next call.
        {"middling call, no edges", base, base + 768 * KiB, 0, false},
        {"middling call, some edges", base, base + 2 * MiB + 900 * KiB, 2 * MiB, false},
        {"dropped items past a MiB", base, base + 3 * MiB, 0, true},
        // A large call (22 MiB of edges) whose buffers went back at once
        // still leaves the workers' scratch beside its result.
        {"large call, its scratch left", base, base + 22 * MiB + 1300 * KiB, 22 * MiB, true},
        {"large call, little left", base, base + 22 * MiB + 512 * KiB, 22 * MiB, false},
        // Beyond 64 MiB of edges the allowance grows with them.
        {"huge call, a sixty-fourth left", base, base + 640 * MiB + 9 * MiB, 640 * MiB, false},
        {"huge call, more left", base, base + 640 * MiB + 11 * MiB, 640 * MiB, true},
        {"the process shrank", base, base - 5 * MiB, 0, false},
        {"no reading before", 0, base, 0, true},
        {"no reading after", base, 0, 0, true},
    };
    for (const Case& c : cases) EXPECT_EQ(worth_trimming(c.before, c.now, c.kept), c.trim) << c.name;
}

}  // namespace
}  // namespace kovra
