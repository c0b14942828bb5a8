/*
 * Declares the Python class PdbStructure over StructureHandle: its constructor passes the path to
 * StructureHandle::load, whose Result carries any load failure out as the Python error.
 * structure_handle_from_object reads an existing instance for other bindings that take a
 * structure.
 */
#include "frame/class_declaration.h"
#include "utils/pdb_structure_py.h"

namespace kovra::py {

PyResult<StructureHandle> structure_handle_from_object(PyObject* object) {
    // Only an existing instance is accepted here; no path or other object is loaded.
    return Extract<StructureHandle>::from(object);
}

namespace {

Result<StructureHandle> structure_new(std::string path) { return StructureHandle::load(path); }

constexpr auto pdb_structure_class = declare_class<StructureHandle>(
    "PdbStructure(path)\n--\n\n"
    "The first chain of the PDB file at path (\"-\" reads standard input)\n"
    "that has alpha-carbon atoms: their coordinates, the one-letter sequence\n"
    "and the secondary structure, parsed once and never changed. Every\n"
    "search that takes the structure shares this record instead of copying\n"
    "it; the record is freed when its last holder goes.",
    constructor<StructureHandle, &structure_new, arg<"path">>(
        "Load a protein structure from a PDB file.\n\n"
        "path names the file; \"-\" reads standard input."));

}  // namespace

const ClassSpec& PyClass<StructureHandle>::spec() { return class_spec<pdb_structure_class>(); }

}  // namespace kovra::py
