// The module entry: `import kovra` builds the tree of nine modules and
// registers every class and function in a fixed order.
#include "core/csr_graph_py.h"
#include "core/edge_store_py.h"
#include "core/exact_py.h"
#include "core/graph_enumerations_py.h"
#include "core/hnsw_config_py.h"
#include "core/hnsw_index_py.h"
#include "core/hnsw_state_py.h"
#include "frame/module_tree.h"
#include "kernels/alignment_options_py.h"
#include "kernels/alignments_py.h"
#include "kernels/kernel_variant_py.h"
#include "kernels/norm_mode_py.h"
#include "kernels/protspam_py.h"
#include "kernels/protspam_distance_py.h"
#include "kernels/structures_py.h"
#include "kernels/tanimoto_py.h"
#include "kernels/vectors_py.h"
#include "kernels/zip_kernel_py.h"
#include "utils/fasta_reader_py.h"
#include "utils/fingerprints_py.h"
#include "utils/pdb_structure_py.h"
#include "utils/sw_pattern_py.h"
#include "utils/sw_pattern_set_py.h"
#include "utils/sw_sequence_py.h"
#include "utils/vector_py.h"

namespace kovra::py {
namespace {

// Each step adds its module's classes, functions and submodules in the
// order that makes up the module's __all__.

PyResult<void> core_step(PyObject* m) {
    // Each registration returns at the first failure, handing its error back unchanged to
    // run_module_exec; whatever was added before the failure stays on the module.
    if (auto r = add_class<HNSWState>(m); !r) return r;
    if (auto r = add_class<HNSWConfig>(m); !r) return r;
    if (auto r = add_class<HNSWIndex>(m); !r) return r;
    if (auto r = add_module_function(m, exact_edges_function()); !r) return r;
    if (auto r = add_module_function(m, exact_nearest_neighbors_function()); !r) return r;
    if (auto r = add_class<CsrGraph>(m); !r) return r;
    if (auto r = add_class<LeidenObjective>(m); !r) return r;
    if (auto r = add_class<INWeightType>(m); !r) return r;
    if (auto r = add_module_function(m, find_communities_function()); !r) return r;
    if (auto r = add_class<EdgeStore>(m); !r) return r;
    if (auto r = add_class<EdgeStoreIter>(m); !r) return r;
    if (auto r = add_module_function(m, partition_function()); !r) return r;
    // The last registration's result is returned directly, so the step succeeds exactly when this
    // call does.
    return add_module_function(m, find_components_function());
}

// Fingerprint, vector and structure classes come before the FASTA reader and the SW classes;
// moving a line changes the order of kovra.utils' __all__.
PyResult<void> utils_step(PyObject* m) {
    if (auto r = add_class<BitFingerprint>(m); !r) return r;
    if (auto r = add_class<RealFingerprint>(m); !r) return r;
    if (auto r = add_class<Vector>(m); !r) return r;
    if (auto r = add_class<StructureHandle>(m); !r) return r;
    if (auto r = add_module_function(m, read_fasta_function()); !r) return r;
    if (auto r = add_module_function(m, largest_cluster_function()); !r) return r;
    if (auto r = add_class<SWPattern>(m); !r) return r;
    if (auto r = add_class<SWPatternSet>(m); !r) return r;
    if (auto r = add_class<SWSequence>(m); !r) return r;
    return add_class<SWWord>(m);
}

// Two-item steps end with a plain return of the second registration, which carries its success or
// error out as the step's result.
PyResult<void> molecules_step(PyObject* m) {
    if (auto r = add_class<TanimotoBit>(m); !r) return r;
    return add_class<TanimotoReal>(m);
}

PyResult<void> alignments_step(PyObject* m) {
    if (auto r = add_class<GlobalAligner>(m); !r) return r;
    if (auto r = add_class<LocalAligner>(m); !r) return r;
    if (auto r = add_class<ScoringMatrix>(m); !r) return r;
    if (auto r = add_class<GlobalIdentityMode>(m); !r) return r;
    if (auto r = add_class<VectorizationStrategy>(m); !r) return r;
    if (auto r = add_class<DatatypeWidth>(m); !r) return r;
    if (auto r = add_class<CoverageMode>(m); !r) return r;
    return add_class<LocalIdentityMode>(m);
}

PyResult<void> structures_step(PyObject* m) {
    if (auto r = add_class<USAlignKernel>(m); !r) return r;
    return add_class<NormMode>(m);
}

PyResult<void> protspam_step(PyObject* m) {
    if (auto r = add_class<ProtSpamKernel>(m); !r) return r;
    return add_class<ProtSpamDistance>(m);
}

PyResult<void> vectors_step(PyObject* m) {
    if (auto r = add_class<Cosine>(m); !r) return r;
    if (auto r = add_class<L1>(m); !r) return r;
    return add_class<L2>(m);
}

// Each exec function adapts a step returning PyResult<void> to the int an exec slot must return, 0
// on success and -1 with an exception set, by passing the step to run_module_exec.
int module_exec_core(PyObject* m) { return run_module_exec(m, core_step); }
int module_exec_utils(PyObject* m) { return run_module_exec(m, utils_step); }
// Declared here and defined below the Submodule objects, because kernels_step must name the five
// child Submodules, which in turn need the slot arrays that point back to this function.
int module_exec_kernels(PyObject* m);
int module_exec_molecules(PyObject* m) { return run_module_exec(m, molecules_step); }
int module_exec_alignments(PyObject* m) { return run_module_exec(m, alignments_step); }
int module_exec_structures(PyObject* m) { return run_module_exec(m, structures_step); }
int module_exec_protspam(PyObject* m) { return run_module_exec(m, protspam_step); }
int module_exec_vectors(PyObject* m) { return run_module_exec(m, vectors_step); }
// Same forward declaration: root_step names core_module, utils_module and kernels_module, which
// are defined after the slot arrays.
int module_exec_root(PyObject* m);

PyModuleDef_Slot core_slots[] = KOVRA_MODULE_SLOTS(module_exec_core);
PyModuleDef_Slot utils_slots[] = KOVRA_MODULE_SLOTS(module_exec_utils);
PyModuleDef_Slot kernels_slots[] = KOVRA_MODULE_SLOTS(module_exec_kernels);
PyModuleDef_Slot molecules_slots[] = KOVRA_MODULE_SLOTS(module_exec_molecules);
PyModuleDef_Slot alignments_slots[] = KOVRA_MODULE_SLOTS(module_exec_alignments);
PyModuleDef_Slot structures_slots[] = KOVRA_MODULE_SLOTS(module_exec_structures);
PyModuleDef_Slot protspam_slots[] = KOVRA_MODULE_SLOTS(module_exec_protspam);
PyModuleDef_Slot vectors_slots[] = KOVRA_MODULE_SLOTS(module_exec_vectors);
PyModuleDef_Slot root_slots[] = KOVRA_MODULE_SLOTS(module_exec_root);

// A multi-phase module definition: empty docstring, m_size 0 so no per-module state, no method
// table since functions come in through the exec steps, the given slots, and no traverse, clear or
// free hooks.
constexpr PyModuleDef definition(const char* name, PyModuleDef_Slot* slots) {
    return {PyModuleDef_HEAD_INIT, name, "", 0, nullptr, slots, nullptr, nullptr, nullptr};
}

// These dotted names and the keys in root_step's table are written separately, so renaming a
// module means changing both.
Submodule core_module{definition("kovra.core", core_slots)};
Submodule utils_module{definition("kovra.utils", utils_slots)};
Submodule kernels_module{definition("kovra.kernels", kernels_slots)};
Submodule molecules_module{definition("kovra.kernels.molecules", molecules_slots)};
Submodule alignments_module{definition("kovra.kernels.alignments", alignments_slots)};
Submodule structures_module{definition("kovra.kernels.structures", structures_slots)};
Submodule protspam_module{definition("kovra.kernels.protspam", protspam_slots)};
Submodule vectors_module{definition("kovra.kernels.vectors", vectors_slots)};
// The root is a bare PyModuleDef rather than a Submodule because PyInit_kovra hands it straight to
// PyModuleDef_Init.
PyModuleDef root_definition = definition("kovra", root_slots);

// kovra.kernels gets KernelVariant, then its five child modules, then zip_kernel; the children are
// attached here rather than in root_step, so they hang below kernels.
PyResult<void> kernels_step(PyObject* m) {
    if (auto r = add_class<KernelVariant>(m); !r) return r;
    for (Submodule* child : {&molecules_module, &alignments_module, &structures_module, &protspam_module,
                             &vectors_module})
        if (auto r = add_submodule(m, *child); !r) return r;
    return add_module_function(m, zip_kernel_function());
}

int module_exec_kernels(PyObject* m) { return run_module_exec(m, kernels_step); }

// Value of a dotted path of attributes below the package.
PyResult<ObjectRef> attribute_path(PyObject* root, std::initializer_list<const char*> path) {
    // The walk starts from a borrowed reference to root, so an empty path yields root itself; each
    // step replaces current with the new reference GetAttr returns. For {"kernels", "alignments"}
    // it reads m.kernels and then that module's alignments.
    ObjectRef current = ObjectRef::borrow(root);
    for (const char* name : path) {
        current = ObjectRef::steal(PyObject_GetAttrString(current.get(), name));
        // A missing attribute stops the walk at once with the exception GetAttr set.
        if (!current) return fetch_error();
    }
    return current;
}

PyResult<void> root_step(PyObject* m) {
    // The three top-level modules must be attached before the table below reads them back as
    // attributes of m.
    for (Submodule* child : {&core_module, &utils_module, &kernels_module})
        if (auto r = add_submodule(m, *child); !r) return r;

    // The import system looks in sys.modules first, so recording each submodule there lets `import
    // kovra.kernels.alignments` succeed although the submodules exist only as attributes of this
    // extension module.
    ObjectRef sys = ObjectRef::steal(PyImport_ImportModule("sys"));
    if (!sys) return fetch_error();
    ObjectRef modules = ObjectRef::steal(PyObject_GetAttrString(sys.get(), "modules"));
    if (!modules) return fetch_error();
    struct Entry {
        const char* key;
        std::initializer_list<const char*> path;
    };
    // Each key is the dotted name a user imports; its path is the attribute chain from the package
    // module to the object stored under that key.
    const Entry entries[] = {
        {"kovra.core", {"core"}},
        {"kovra.utils", {"utils"}},
        {"kovra.kernels", {"kernels"}},
        {"kovra.kernels.alignments", {"kernels", "alignments"}},
        {"kovra.kernels.molecules", {"kernels", "molecules"}},
        {"kovra.kernels.structures", {"kernels", "structures"}},
        {"kovra.kernels.protspam", {"kernels", "protspam"}},
        {"kovra.kernels.vectors", {"kernels", "vectors"}},
    };
    for (const Entry& entry : entries) {
        PyResult<ObjectRef> value = attribute_path(m, entry.path);
        // An error from the walk is passed out as it is; entries written before it stay in
        // sys.modules.
        if (!value) return Unexpected{std::move(value).error()};
        // PyObject_SetItem works on any mapping, not only a dict; a negative return means an
        // exception is already set.
        if (PyObject_SetItem(modules.get(), ObjectRef::steal(PyUnicode_FromString(entry.key)).get(), value->get()) < 0)
            return fetch_error();
    }
    return {};
}

int module_exec_root(PyObject* m) { return run_module_exec(m, root_step); }

}  // namespace
}  // namespace kovra::py

// PyModuleDef_Init only marks the definition for multi-phase initialisation; the interpreter then
// creates the module and runs root_slots, which leads to root_step.
PyMODINIT_FUNC PyInit_kovra() { return PyModuleDef_Init(&kovra::py::root_definition); }
