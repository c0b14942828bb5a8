// The contract every generic search algorithm is written against: a kernel
// type names its item type and computes a 32-bit distance between two items.
// kernel_distance reads only the kernel and the two items, keeps no state and
// is called concurrently from many workers without locks. Callers keep a fixed
// argument order, since a kernel may treat a and b differently.
#pragma once

#include <concepts>

namespace kovra {

template <class K>
concept Kernel = requires(const K& kernel, const typename K::item_type& a, const typename K::item_type& b) {
    typename K::item_type;
    { kernel.kernel_distance(a, b) } -> std::same_as<float>;
};

}  // namespace kovra
