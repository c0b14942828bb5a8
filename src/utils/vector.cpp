/*
 * Builds a Vector from doubles, each rounded by narrow_to_f32, reserving the exact count first.
 */
#include "utils/vector.h"

#include "utils/f32.h"

namespace kovra {

Vector Vector::from_doubles(std::span<const double> values) {
    std::vector<float> out;
    out.reserve(values.size());
    for (double v : values) out.push_back(narrow_to_f32(v));
    return Vector(std::move(out));
}

}  // namespace kovra
