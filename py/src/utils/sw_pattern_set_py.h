// Python face of SWPatternSet.
#pragma once

#include "frame/class_object.h"
#include "utils/sw_pattern_set.h"

namespace kovra::py {

template <>
struct PyClass<SWPatternSet> {
    static constexpr const char* qualified_name = "kovra.utils.SWPatternSet";
    static const ClassSpec& spec();
};

}  // namespace kovra::py
