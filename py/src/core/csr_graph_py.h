// Python face of CsrGraph, and the module functions that work on graphs.
#pragma once

#include "core/leiden/csr_graph.h"
#include "frame/class_object.h"

namespace kovra::py {

template <>
struct PyClass<CsrGraph> {
    static constexpr const char* qualified_name = "kovra.core.CsrGraph";
    static const ClassSpec& spec();
};

// Entries for add_module_function, each with static storage.
PyMethodDef* find_communities_function();  // kovra.core
PyMethodDef* find_components_function();  // kovra.core
PyMethodDef* partition_function();        // kovra.core
PyMethodDef* largest_cluster_function();  // kovra.utils

}  // namespace kovra::py
