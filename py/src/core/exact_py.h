// Python face of the exact search operations of kovra.core.
#pragma once

#include "frame/python.h"

namespace kovra::py {

PyMethodDef* exact_edges_function();
PyMethodDef* exact_nearest_neighbors_function();

}  // namespace kovra::py
