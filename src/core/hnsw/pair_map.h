// Flat hash map from a node pair to a float, open addressing with linear
// probing: twelve bytes an entry plus a control byte, where a node-based map
// would spend forty. Keys are taken as given (not canonicalised) and hashed
// with pair_hash; iteration follows the slot order.
#pragma once

#include <cstdint>
#include <vector>

#include "core/hnsw/pair_key.h"

namespace kovra {

class PairMap {
public:
    // Stores d under (a, b), replacing the value of an equal key.
    void insert_or_assign(std::uint32_t a, std::uint32_t b, float d) {
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();
        Slot& s = probe(a, b);
        if (!s.used) {
            s.used = true;
            s.key = {a, b};
            ++count_;
        }
        s.value = d;
    }

    std::uint64_t size() const noexcept { return count_; }

    template <class F>
    void for_each(F&& f) const {
        for (const Slot& s : slots_)
            if (s.used) f(s.key, s.value);
    }

private:
    struct Slot {
        PairKey key;
        float value = 0.0f;
        bool used = false;
    };

    Slot& probe(std::uint32_t a, std::uint32_t b) {
        const std::uint64_t mask = slots_.size() - 1;
        for (std::uint64_t i = pair_hash(a, b) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (!s.used || (s.key.lo == a && s.key.hi == b)) return s;
        }
    }

    void grow() {
        std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old)
            if (s.used) probe(s.key.lo, s.key.hi) = s;
    }

    std::vector<Slot> slots_;
    std::uint64_t count_ = 0;
};

}  // namespace kovra
