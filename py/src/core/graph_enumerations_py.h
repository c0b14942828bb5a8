// Python faces of INWeightType and LeidenObjective.
#pragma once

#include "core/leiden/in_weight_type.h"
#include "core/leiden/leiden_objective.h"
#include "frame/enumeration.h"

namespace kovra::py {

// Pairs the C++ INWeightType with a Python enumeration named by qualified_name. members lists the
// four Python names with their enumerators, the ones the docstring describes.
template <>
struct Enumeration<INWeightType> {
    static constexpr const char* qualified_name = "kovra.core.INWeightType";
    static constexpr const char* doc =
        "How the raw weight w of an edge becomes the weight of a graph edge.\n\n"
        "Similarity: w is used as it is.\n"
        "Distance: 1 / (w + 1), so closer pairs weigh more.\n"
        "SimilarityComplement: 1 - w.\n"
        "Unweighted: every edge weighs 1.";
    // Each entry joins the name seen from Python to the enumerator it stands for; renaming a
    // string here renames the Python member.
    static constexpr std::array members = {
        EnumMember<INWeightType>{"Similarity", INWeightType::Similarity},
        EnumMember<INWeightType>{"Distance", INWeightType::Distance},
        EnumMember<INWeightType>{"SimilarityComplement", INWeightType::SimilarityComplement},
        EnumMember<INWeightType>{"Unweighted", INWeightType::Unweighted},
    };
};

// The same mapping for LeidenObjective, with two members, Modularity and CPM.
template <>
struct Enumeration<LeidenObjective> {
    static constexpr const char* qualified_name = "kovra.core.LeidenObjective";
    // Under Modularity the resolution is scaled by total strength; under CPM gamma is used as it
    // is, as the docstring says.
    static constexpr const char* doc =
        "The quality function that Leiden community detection optimises.\n\n"
        "Modularity: node weights are node strengths, resolution gamma / total strength.\n"
        "CPM: the constant Potts model; node weights are 1, resolution gamma.";
    static constexpr std::array members = {
        EnumMember<LeidenObjective>{"Modularity", LeidenObjective::Modularity},
        EnumMember<LeidenObjective>{"CPM", LeidenObjective::CPM},
    };
};

}  // namespace kovra::py
