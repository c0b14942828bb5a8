// The quality function Leiden optimises.
#pragma once

#include <cstdint>

namespace kovra {

enum class LeidenObjective : std::uint8_t {
    Modularity = 0,  // node weight = strength, resolution = gamma / total strength
    CPM = 1,         // node weight = 1, resolution = gamma
};

}  // namespace kovra
