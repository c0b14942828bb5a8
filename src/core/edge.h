// One weighted edge between two node ids: the unit of every edge list.
#pragma once

#include <cstdint>

namespace kovra {

struct Edge {
    std::uint32_t src = 0;
    std::uint32_t dst = 0;
    float weight = 0.0f;
    friend bool operator==(const Edge&, const Edge&) = default;
};
static_assert(sizeof(Edge) == 12 && alignof(Edge) == 4);

}  // namespace kovra
