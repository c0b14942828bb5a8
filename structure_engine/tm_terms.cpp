/*
 * Computes TM-score terms and squared distances in blocks. Each public entry point checks its
 * buffer sizes, then picks a four-lane AVX2 routine when the requested level allows it and the
 * processor supports it, and a plain loop otherwise. Each AVX2 routine processes whole groups of
 * four and hands the leftover indices to the plain loop, which is why the plain loops take a
 * starting index. CoordColumns stores a chain axis by axis so that one row of terms can load four
 * y coordinates of an axis at a time.
 */
#include "structure_engine/tm_terms.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "utils/internal_failure.h"

namespace kovra::structure {
namespace {

// A pair exactly d0 apart scores 1 / (1 + 1) = 0.5, a coincident pair scores 1, and the term falls
// towards 0 as d grows.
inline double term(double d2, double d02) { return 1.0 / (1.0 + d2 / d02); }

// Starts at `from` so that the vector routines can pass it only the 0 to 3 entries left after
// their last full group of four.
void tm_terms_plain(const double* d2, std::size_t from, std::size_t n, double d02, double* out) {
    for (std::size_t k = from; k < n; ++k) out[k] = term(d2[k], d02);
}

void superposed_terms_plain(const Coord& p, const CoordColumns& y, double d02, std::size_t from, double* out) {
    for (std::size_t j = from; j < y.size(); ++j) {
        const double dx = p[0] - y.x[j];
        const double dy = p[1] - y.y[j];
        const double dz = p[2] - y.z[j];
        out[j] = term(dx * dx + dy * dy + dz * dz, d02);
    }
}

void moved_squared_distances_plain(const Coord* x, const Coord* y, std::size_t from, std::size_t n,
                                   const Superposition& motion, double* out) {
    for (std::size_t k = from; k < n; ++k) out[k] = squared_distance(apply(motion, x[k]), y[k]);
}

// Both conditions must hold: asking for Avx2 on a processor without it falls back to the plain
// loops, and so does a lower level on a processor that has it.
bool use_avx2(SimdLevel level) { return level >= SimdLevel::Avx2 && simd_level_supported(SimdLevel::Avx2); }

#if defined(__x86_64__)
// Four lanes of the plain loops' arithmetic, operation for operation. Each
// function clears the upper register halves before plain SSE code runs
// again: some processors slow every later SSE instruction down otherwise.
__attribute__((target("avx2"))) inline __m256d term_avx2(__m256d d2, __m256d d02) {
    const __m256d one = _mm256_set1_pd(1.0);
    return _mm256_div_pd(one, _mm256_add_pd(one, _mm256_div_pd(d2, d02)));
}

// Four consecutive points as three vectors of x, y and z.
struct Axes {
    __m256d x, y, z;
};
// Reads twelve consecutive doubles, that is, four Coords laid end to end, and rearranges them into
// x0..x3, y0..y3 and z0..z3. The caller must have four points available from p.
__attribute__((target("avx2"))) inline Axes load_axes(const Coord* p) {
    const double* d = p->data();
    const __m256d m0 = _mm256_loadu_pd(d), m1 = _mm256_loadu_pd(d + 4), m2 = _mm256_loadu_pd(d + 8);
    const __m256d u0 = _mm256_permute2f128_pd(m0, m1, 0x30);  // x0 y0 | x2 y2
    const __m256d u1 = _mm256_permute2f128_pd(m0, m2, 0x21);  // z0 x1 | z2 x3
    const __m256d u2 = _mm256_permute2f128_pd(m1, m2, 0x30);  // y1 z1 | y3 z3
    return {_mm256_shuffle_pd(u0, u1, 0b1010), _mm256_shuffle_pd(u0, u2, 0b0101), _mm256_shuffle_pd(u1, u2, 0b1010)};
}

// One row of apply(): ((u0 * x + u1 * y) + u2 * z) + t.
__attribute__((target("avx2"))) inline __m256d moved_axis(const std::array<double, 3>& u, double t, const Axes& p) {
    // The additions are grouped exactly as the comment above states, so each lane rounds the same
    // way as the scalar apply().
    const __m256d xy =
        _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(u[0]), p.x), _mm256_mul_pd(_mm256_set1_pd(u[1]), p.y));
    return _mm256_add_pd(_mm256_add_pd(xy, _mm256_mul_pd(_mm256_set1_pd(u[2]), p.z)), _mm256_set1_pd(t));
}

// Only whole groups of four take the vector path. For example, with n = 10, indices 0 to 7 are
// done in two groups and the plain loop finishes 8 and 9 from k = 8.
__attribute__((target("avx2"))) void moved_squared_distances_avx2(const Coord* x, const Coord* y, std::size_t n,
                                                                  const Superposition& motion, double* out) {
    const auto& u = motion.rotation;
    const auto& t = motion.translation;
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const Axes p = load_axes(x + k);
        const Axes q = load_axes(y + k);
        const __m256d dx = _mm256_sub_pd(moved_axis(u[0], t[0], p), q.x);
        const __m256d dy = _mm256_sub_pd(moved_axis(u[1], t[1], p), q.y);
        const __m256d dz = _mm256_sub_pd(moved_axis(u[2], t[2], p), q.z);
        _mm256_storeu_pd(out + k, _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)),
                                                _mm256_mul_pd(dz, dz)));
    }
    _mm256_zeroupper();
    moved_squared_distances_plain(x, y, k, n, motion, out);
}

__attribute__((target("avx2"))) void tm_terms_avx2(const double* d2, std::size_t n, double d02, double* out) {
    const __m256d scale = _mm256_set1_pd(d02);
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) _mm256_storeu_pd(out + k, term_avx2(_mm256_loadu_pd(d2 + k), scale));
    _mm256_zeroupper();
    tm_terms_plain(d2, k, n, d02, out);
}

// p is broadcast to all four lanes and compared with four consecutive y residues per step. This
// relies on CoordColumns keeping each axis in its own contiguous array.
__attribute__((target("avx2"))) void superposed_terms_avx2(const Coord& p, const CoordColumns& y, double d02,
                                                           double* out) {
    const __m256d px = _mm256_set1_pd(p[0]), py = _mm256_set1_pd(p[1]), pz = _mm256_set1_pd(p[2]);
    const __m256d scale = _mm256_set1_pd(d02);
    std::size_t j = 0;
    for (; j + 4 <= y.size(); j += 4) {
        const __m256d dx = _mm256_sub_pd(px, _mm256_loadu_pd(y.x.data() + j));
        const __m256d dy = _mm256_sub_pd(py, _mm256_loadu_pd(y.y.data() + j));
        const __m256d dz = _mm256_sub_pd(pz, _mm256_loadu_pd(y.z.data() + j));
        const __m256d d2 = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)),
                                          _mm256_mul_pd(dz, dz));
        _mm256_storeu_pd(out + j, term_avx2(d2, scale));
    }
    _mm256_zeroupper();
    superposed_terms_plain(p, y, d02, j, out);
}
#endif

}  // namespace

void tm_terms(std::span<const double> d2, double d02, std::span<double> out, SimdLevel level) {
    check(out.size() >= d2.size(), "term buffer shorter than its distances");
#if defined(__x86_64__)
    if (use_avx2(level)) return tm_terms_avx2(d2.data(), d2.size(), d02, out.data());
#endif
    (void)level;
    tm_terms_plain(d2.data(), 0, d2.size(), d02, out.data());
}

void moved_squared_distances(std::span<const Coord> x, std::span<const Coord> y, const Superposition& motion,
                             std::span<double> out, SimdLevel level) {
    check(y.size() >= x.size() && out.size() >= x.size(), "distance buffers shorter than their pairs");
    // load_axes reads an array of Coords as one flat run of doubles, which holds only when a Coord
    // is exactly three doubles with no padding.
    static_assert(sizeof(Coord) == 3 * sizeof(double));
#if defined(__x86_64__)
    if (use_avx2(level)) return moved_squared_distances_avx2(x.data(), y.data(), x.size(), motion, out.data());
#endif
    (void)level;
    moved_squared_distances_plain(x.data(), y.data(), 0, x.size(), motion, out.data());
}

// All three columns are sized to the chain, so size() reports the chain's residue count.
CoordColumns::CoordColumns(std::span<const Coord> chain) : x(chain.size()), y(chain.size()), z(chain.size()) {
    for (std::size_t j = 0; j < chain.size(); ++j) {
        x[j] = chain[j][0];
        y[j] = chain[j][1];
        z[j] = chain[j][2];
    }
}

void superposed_terms(const Coord& p, const CoordColumns& y, double d02, std::span<double> out, SimdLevel level) {
    check(out.size() >= y.size(), "score row shorter than its chain");
#if defined(__x86_64__)
    if (use_avx2(level)) return superposed_terms_avx2(p, y, d02, out.data());
#endif
    (void)level;
    superposed_terms_plain(p, y, d02, 0, out.data());
}

}  // namespace kovra::structure
