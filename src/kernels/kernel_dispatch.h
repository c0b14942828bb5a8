// One switch from a KernelVariant to the kernel kind it selects. Every
// variant-taking call passes a generic callable that is instantiated once per
// kind, so the per-pair loops call their kernel directly; adding a kind means
// replacing its UnavailableKernelKind arm below with a KernelKind.
#pragma once

#include <string>
#include <utility>

#include "kernels/alignments/parasail/global.h"
#include "kernels/alignments/parasail/local.h"
#include "kernels/kernel.h"
#include "kernels/kernel_variant.h"
#include "kernels/protspam.h"
#include "kernels/structure_kernel.h"
#include "kernels/tanimoto.h"
#include "kernels/vectors.h"
#include "utils/internal_failure.h"

namespace kovra {

template <Kernel K, KernelVariant V>
struct KernelKind {
    using kernel_type = K;
    using item_type = typename K::item_type;
    static constexpr KernelVariant variant = V;
};

// A variant whose kernel is not part of the engine yet.
struct UnavailableKernelKind {
    KernelVariant variant;
};

template <class T>
inline constexpr bool is_kernel_kind_v = false;
template <Kernel K, KernelVariant V>
inline constexpr bool is_kernel_kind_v<KernelKind<K, V>> = true;

inline const char* kernel_variant_name(KernelVariant v) noexcept {
    switch (v) {
        case KernelVariant::AlignmentGlobal: return "AlignmentGlobal";
        case KernelVariant::AlignmentLocal: return "AlignmentLocal";
        case KernelVariant::TanimotoBit: return "TanimotoBit";
        case KernelVariant::TanimotoReal: return "TanimotoReal";
        case KernelVariant::Structure: return "Structure";
        case KernelVariant::ProtSpam: return "ProtSpam";
        case KernelVariant::Cosine: return "Cosine";
        case KernelVariant::L1: return "L1";
        case KernelVariant::L2: return "L2";
    }
    return "unknown";
}

inline std::string kernel_unavailable_message(KernelVariant v) {
    return std::string("the ") + kernel_variant_name(v) + " kernel is not available in this build";
}

// Calls f with KernelKind<K, V>{} for the selected kernel, or with
// UnavailableKernelKind{v}; f must return the same type for every kind.
template <class F>
decltype(auto) with_kernel_kind(KernelVariant v, F&& f) {
    switch (v) {
        case KernelVariant::AlignmentGlobal:
            return std::forward<F>(f)(KernelKind<GlobalAligner, KernelVariant::AlignmentGlobal>{});
        case KernelVariant::AlignmentLocal:
            return std::forward<F>(f)(KernelKind<LocalAligner, KernelVariant::AlignmentLocal>{});
        case KernelVariant::TanimotoBit:
            return std::forward<F>(f)(KernelKind<TanimotoBit, KernelVariant::TanimotoBit>{});
        case KernelVariant::TanimotoReal:
            return std::forward<F>(f)(KernelKind<TanimotoReal, KernelVariant::TanimotoReal>{});
        case KernelVariant::Structure:
            return std::forward<F>(f)(KernelKind<USAlignKernel, KernelVariant::Structure>{});
        case KernelVariant::ProtSpam:
            return std::forward<F>(f)(KernelKind<ProtSpamKernel, KernelVariant::ProtSpam>{});
        case KernelVariant::Cosine:
            return std::forward<F>(f)(KernelKind<Cosine, KernelVariant::Cosine>{});
        case KernelVariant::L1:
            return std::forward<F>(f)(KernelKind<L1, KernelVariant::L1>{});
        case KernelVariant::L2:
            return std::forward<F>(f)(KernelKind<L2, KernelVariant::L2>{});
    }
    // A KernelVariant only ever holds one of the member values.
    internal_failure("kernel variant " + std::to_string(static_cast<unsigned>(v)) + " does not exist");
}

}  // namespace kovra
