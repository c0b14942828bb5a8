// One switch from a KernelVariant to the kernel kind it selects. Every
// variant-taking call passes a generic callable that is instantiated once per
// kind, so the per-pair loops call their kernel directly.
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

// Calls f with KernelKind<K, V>{} for the selected kernel; f must return the
// same type for every kind.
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
