// Where every descent through an index starts: a node and the highest layer
// it stands on.
#pragma once

#include <cstdint>

namespace kovra {

struct EntryPoint {
    std::uint32_t node = 0;
    std::uint64_t level = 0;
    friend bool operator==(const EntryPoint&, const EntryPoint&) = default;
};

}  // namespace kovra
