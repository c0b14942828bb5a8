// Python face of SWPattern.
#pragma once

#include "frame/class_object.h"
#include "utils/sw_pattern.h"

namespace kovra::py {

template <>
struct PyClass<SWPattern> {
    static constexpr const char* qualified_name = "kovra.utils.SWPattern";
    static const ClassSpec& spec();
};

}  // namespace kovra::py
