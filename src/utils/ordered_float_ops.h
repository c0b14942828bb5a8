// Float adds and multiplies whose NaN result does not depend on the compiler.
//
// When both operands of an x86 add or multiply are NaN, the result is the
// first source's NaN, sign and payload included. Compilers may swap the
// operands of a commutative operation, differently at each optimisation level
// or under sanitizers, so `a + b` alone does not pin which NaN comes out.
// These keep `a` as the first source. Elsewhere they are the plain operations.
//
// The vector forms serve loops that keep one independent sum per lane; the
// 256- and 512-bit ones are for code built for AVX2 or AVX-512 at run time.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kovra {

#if defined(__x86_64__)

// VEX forms when the whole file is built for AVX, so no legacy SSE
// instruction lands between AVX ones.
inline float add_first(float a, float b) noexcept {
#if defined(__AVX__)
    float r;
    asm("vaddss %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
    return r;
#else
    asm("addss %1, %0" : "+x"(a) : "x"(b));
    return a;
#endif
}

inline float mul_first(float a, float b) noexcept {
#if defined(__AVX__)
    float r;
    asm("vmulss %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
    return r;
#else
    asm("mulss %1, %0" : "+x"(a) : "x"(b));
    return a;
#endif
}

inline __m128 add_first(__m128 a, __m128 b) noexcept {
#if defined(__AVX__)
    __m128 r;
    asm("vaddps %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
    return r;
#else
    asm("addps %1, %0" : "+x"(a) : "x"(b));
    return a;
#endif
}

inline __m128 mul_first(__m128 a, __m128 b) noexcept {
#if defined(__AVX__)
    __m128 r;
    asm("vmulps %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
    return r;
#else
    asm("mulps %1, %0" : "+x"(a) : "x"(b));
    return a;
#endif
}

__attribute__((target("avx2"))) inline __m256 add_first(__m256 a, __m256 b) noexcept {
    __m256 r;
    asm("vaddps %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
    return r;
}

__attribute__((target("avx2"))) inline __m256 mul_first(__m256 a, __m256 b) noexcept {
    __m256 r;
    asm("vmulps %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
    return r;
}

__attribute__((target("avx512f"))) inline __m512 add_first(__m512 a, __m512 b) noexcept {
    __m512 r;
    asm("vaddps %2, %1, %0" : "=v"(r) : "v"(a), "v"(b));
    return r;
}

__attribute__((target("avx512f"))) inline __m512 mul_first(__m512 a, __m512 b) noexcept {
    __m512 r;
    asm("vmulps %2, %1, %0" : "=v"(r) : "v"(a), "v"(b));
    return r;
}

#else

inline float add_first(float a, float b) noexcept { return a + b; }
inline float mul_first(float a, float b) noexcept { return a * b; }

#endif

}  // namespace kovra
