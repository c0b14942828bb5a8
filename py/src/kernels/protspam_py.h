// Python face of the ProtSpam kernel.
#pragma once

#include "frame/class_object.h"
#include "kernels/protspam.h"

namespace kovra::py {

template <>
struct PyClass<ProtSpamKernel> {
    static constexpr const char* qualified_name = "kovra.kernels.protspam.ProtSpamKernel";
    static const ClassSpec& spec();
};

}  // namespace kovra::py
