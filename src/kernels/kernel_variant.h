// Selects a kernel, and with it the item type of a dataset.
#pragma once

#include <cstdint>

namespace kovra {

enum class KernelVariant : std::uint8_t {
    AlignmentGlobal = 0,
    AlignmentLocal = 1,
    TanimotoBit = 2,
    TanimotoReal = 3,
    Structure = 4,
    ProtSpam = 5,
    Cosine = 6,
    L1 = 7,
    L2 = 8,
};

}  // namespace kovra
