// Python face of KernelVariant.
#pragma once

#include "frame/enumeration.h"
#include "kernels/kernel_variant.h"

namespace kovra::py {

// Makes KernelVariant a Python enumeration, the type of zip_kernel's variant argument.
template <>
struct Enumeration<KernelVariant> {
    static constexpr const char* qualified_name = "kovra.kernels.KernelVariant";
    static constexpr const char* doc = nullptr;
    // Nine members, each with a Python name spelled like its enumerator. The value chosen is what
    // with_built_kernel dispatches on to pick the kernel and item types.
    static constexpr std::array members = {
        EnumMember<KernelVariant>{"AlignmentGlobal", KernelVariant::AlignmentGlobal},
        EnumMember<KernelVariant>{"AlignmentLocal", KernelVariant::AlignmentLocal},
        EnumMember<KernelVariant>{"TanimotoBit", KernelVariant::TanimotoBit},
        EnumMember<KernelVariant>{"TanimotoReal", KernelVariant::TanimotoReal},
        EnumMember<KernelVariant>{"Structure", KernelVariant::Structure},
        EnumMember<KernelVariant>{"ProtSpam", KernelVariant::ProtSpam},
        EnumMember<KernelVariant>{"Cosine", KernelVariant::Cosine},
        EnumMember<KernelVariant>{"L1", KernelVariant::L1},
        EnumMember<KernelVariant>{"L2", KernelVariant::L2},
    };
};

}  // namespace kovra::py
