// How a raw edge weight becomes the weight a graph edge carries.
#pragma once

#include <cstdint>

namespace kovra {

enum class INWeightType : std::uint8_t {
    Similarity = 0,            // w
    Distance = 1,              // 1 / (w + 1)
    SimilarityComplement = 2,  // 1 - w
    Unweighted = 3,            // 1
};

}  // namespace kovra
