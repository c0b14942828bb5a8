// Python face of zip_kernel in kovra.kernels.
#pragma once

#include "frame/python.h"

namespace kovra::py {

PyMethodDef* zip_kernel_function();

}  // namespace kovra::py
