// Python face of ProtSpamDistance.
#pragma once

#include "frame/enumeration.h"
#include "kernels/protspam_distance.h"

namespace kovra::py {

// Python enumeration for ProtSpamDistance, the type of ProtSpamKernel's distance argument
// (Evolutionary by default).
template <>
struct Enumeration<ProtSpamDistance> {
    static constexpr const char* qualified_name = "kovra.kernels.protspam.ProtSpamDistance";
    static constexpr const char* doc =
        "What the ProtSpam kernel reports.\n\n"
        "MismatchRate: the pooled mismatch rate at the don't-care positions.\n"
        "Evolutionary: the evolutionary distance derived from that rate.";
    // Two members, each named like its enumerator. Both are derived from the same pooled mismatch
    // rate.
    static constexpr std::array members = {
        EnumMember<ProtSpamDistance>{"MismatchRate", ProtSpamDistance::MismatchRate},
        EnumMember<ProtSpamDistance>{"Evolutionary", ProtSpamDistance::Evolutionary},
    };
};

}  // namespace kovra::py
