// Workers' edge chunks joined into one array: every edge once, in the order
// of the runs' first rows, whatever order the runs finished in.
#include <gtest/gtest.h>

#include <vector>

#include "core/exact/edge_chunks.h"

namespace kovra {
namespace {

std::vector<Edge> numbered(std::uint32_t first, std::size_t n) {
    std::vector<Edge> out;
    for (std::size_t k = 0; k < n; ++k) out.push_back(Edge{first, static_cast<std::uint32_t>(first + k), 0.5f});
    return out;
}

TEST(EdgePieces, JoinsRunsInRowOrderAcrossChunkBoundaries) {
    // Sizes around the first chunks' capacities (341, then 682), appended in
    // pieces of uneven length.
    const std::vector<std::pair<std::uint32_t, std::size_t>> runs = {
        {3000, 5000}, {0, 0}, {10, 341}, {2000, 1}, {20, 342}, {100, 1500}};
    EdgePieces pieces;
    std::vector<Edge> want;
    for (const auto& [first, n] : runs) {
        EdgeChunks chunks;
        const std::vector<Edge> edges = numbered(first, n);
        for (std::size_t k = 0; k < n; k += 97)
            chunks.append(std::span(edges).subspan(k, std::min<std::size_t>(97, n - k)));
        EXPECT_EQ(chunks.size(), n);
        EdgeChunks moved = std::move(chunks);
        pieces.add(first, std::move(moved));
    }
    for (std::uint32_t first : {0u, 10u, 20u, 100u, 2000u, 3000u})
        for (const auto& [f, n] : runs)
            if (f == first) for (const Edge& e : numbered(f, n)) want.push_back(e);

    const std::vector<Edge> got = pieces.join();
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got.capacity(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k].src, want[k].src) << k;
        ASSERT_EQ(got[k].dst, want[k].dst) << k;
    }
    EXPECT_TRUE(pieces.join().empty());
}

}  // namespace
}  // namespace kovra
