// Python face of the structure kernel.
#pragma once

#include "frame/class_object.h"
#include "kernels/structure_kernel.h"

namespace kovra::py {

template <>
struct PyClass<USAlignKernel> {
    static constexpr const char* qualified_name = "kovra.kernels.structures.USAlignKernel";
    static const ClassSpec& spec();
};

}  // namespace kovra::py
