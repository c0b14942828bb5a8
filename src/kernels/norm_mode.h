// Which of an alignment's two TM-scores the structure kernel uses.
#pragma once

#include <cstdint>

namespace kovra {

enum class NormMode : std::uint8_t {
    Min = 0,     // the smaller of the two, a NaN one passed over
    Query = 1,   // normalised by the length of the second structure
    Target = 2,  // normalised by the length of the first structure
};

}  // namespace kovra
