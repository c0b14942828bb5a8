/*
 * Exposes HNSWIndex, an image of an index graph, to Python as a read-only class. Scalar properties
 * copy single fields. layers builds fresh nested lists on each access, turning every layer, dense
 * or sparse, into one list of neighbour ids per node. Each list is created at its full length and
 * filled by index, and every length passes through new_list's bound first. save and load forward
 * to the index file writer and reader.
 */
#include "core/hnsw_index_py.h"

#include "core/hnsw/index_file.h"
#include "core/hnsw_config_py.h"
#include "frame/class_declaration.h"
#include "utils/internal_failure.h"

namespace kovra::py {
namespace {

// Every list in this file is made here, so this bound covers each size taken from a loaded image.
PyResult<ObjectRef> new_list(std::uint64_t size) {
    // A loaded image may claim any dataset size: more rows than a list can
    // hold is a MemoryError, as a list too large to allocate is.
    if (size > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) return checked(PyErr_NoMemory());
    return checked(PyList_New(static_cast<Py_ssize_t>(size)));
}

// Builds a list of Python ints from ids. On a failed conversion the partly filled list is dropped
// with its later slots still unset.
PyResult<ObjectRef> id_list(const std::vector<std::uint32_t>& ids) {
    PyResult<ObjectRef> out = new_list(ids.size());
    if (!out) return out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        PyObject* id = PyLong_FromUnsignedLong(ids[i]);
        if (!id) return fetch_error();
        // PyList_SET_ITEM steals id and checks no bounds; i stays below the length given to
        // new_list.
        PyList_SET_ITEM(out->get(), static_cast<Py_ssize_t>(i), id);
    }
    return out;
}

// One list per stored row; release() hands each row's reference to the outer list.
PyResult<ObjectRef> row_lists(const LayerData::Dense& rows) {
    PyResult<ObjectRef> out = new_list(rows.size());
    if (!out) return out;
    for (std::size_t node = 0; node < rows.size(); ++node) {
        PyResult<ObjectRef> row = id_list(rows[node]);
        if (!row) return row;
        PyList_SET_ITEM(out->get(), static_cast<Py_ssize_t>(node), row->release());
    }
    return out;
}

// One row per node: a dense layer's rows as stored; a sparse layer's entries
// in the rows of their nodes (a later entry of the same node wins), every
// other row empty.
PyResult<ObjectRef> dense_rows(const LayerData& layer, std::uint64_t dataset_size) {
    // A dense layer yields exactly its stored rows, however many there are.
    if (const auto* rows = std::get_if<LayerData::Dense>(&layer.lists)) return row_lists(*rows);
    // A sparse layer first gets dataset_size placeholder empty lists, so every node has a row
    // before any entry is placed.
    PyResult<ObjectRef> out = new_list(dataset_size);
    if (!out) return out;
    for (std::uint64_t node = 0; node < dataset_size; ++node) {
        PyResult<ObjectRef> empty = new_list(0);
        if (!empty) return empty;
        PyList_SET_ITEM(out->get(), static_cast<Py_ssize_t>(node), empty->release());
    }
    // PyList_SetItem, unlike PyList_SET_ITEM, drops the item it replaces. This frees the
    // placeholder, or an earlier row of the same node, which is how a later entry wins. It steals
    // the row even when it fails.
    for (const auto& [node, ids] : std::get<LayerData::Sparse>(layer.lists)) {
        // Loading refuses entries past the items; an image of a graph has none.
        check(node < dataset_size, "a sparse entry lies past the dataset size");
        PyResult<ObjectRef> row = id_list(ids);
        if (!row) return row;
        if (PyList_SetItem(out->get(), static_cast<Py_ssize_t>(node), row->release()) < 0) return fetch_error();
    }
    return out;
}

// One list per layer, each expanded against index.dataset_size; any layer's failure abandons the
// whole result.
PyResult<ObjectRef> hnsw_index_layers(const HNSWIndex& index) {
    PyResult<ObjectRef> out = new_list(index.layers.size());
    if (!out) return out;
    for (std::size_t l = 0; l < index.layers.size(); ++l) {
        PyResult<ObjectRef> rows = dense_rows(index.layers[l], index.dataset_size);
        if (!rows) return rows;
        PyList_SET_ITEM(out->get(), static_cast<Py_ssize_t>(l), rows->release());
    }
    return out;
}

std::uint64_t hnsw_index_dataset_size(const HNSWIndex& index) { return index.dataset_size; }
std::uint64_t hnsw_index_max_layers(const HNSWIndex& index) { return index.max_layers; }
HNSWConfig hnsw_index_config(const HNSWIndex& index) { return index.config; }

// (node, layer): the node first.
std::optional<std::pair<std::uint32_t, std::uint64_t>> hnsw_index_entry_point(const HNSWIndex& index) {
    // An index with no entry point gives None to Python.
    if (!index.entry_point) return std::nullopt;
    return std::pair{index.entry_point->node, index.entry_point->level};
}

// ((src, dst), distance) per edge, in stored order.
std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, float>> hnsw_index_proximity_edges(
    const HNSWIndex& index) {
    // Copies each stored edge into ((src, dst), weight) pairs in stored order; reserve sizes the
    // vector once.
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, float>> out;
    out.reserve(index.proximity_edges.size());
    for (const Edge& e : index.proximity_edges) out.push_back({{e.src, e.dst}, e.weight});
    return out;
}

std::string hnsw_index_str(const HNSWIndex& index) { return index.describe(); }
std::string hnsw_index_repr(const HNSWIndex& index) { return index.summary(); }

// Errors come back as Result and, as the save docstring says, surface in Python as RuntimeError.
Result<void> hnsw_index_save(const HNSWIndex& index, std::string path) { return write_index_file(index, path); }
Result<HNSWIndex> hnsw_index_load(std::string path) { return read_index_file(path); }

constexpr const char* kClassDoc =
    "A read-only image of an HNSW index graph: its layers, entry point, configuration and\n"
    "proximity edges, without the dataset and without the kernel.\n\n"
    "Obtained from HNSWState.index (a new snapshot at every access) or from HNSWIndex.load;\n"
    "it cannot be turned back into an HNSWState (HNSWState.load reads the same files).";

constexpr const char* kLayersDoc =
    "Nested multi-layer adjacency list: one list per layer (0 is the base layer); each\n"
    "holds one list of neighbour ids per node, dataset_size lists in all, empty for a\n"
    "node absent from that layer.";

// Properties with a null doc carry no docstring. Only layers declares its stub return type
// explicitly, a three-deep list of ints.
constexpr auto hnsw_index_class = declare_class<HNSWIndex>(
    kClassDoc,
    property<"dataset_size", &hnsw_index_dataset_size>(nullptr),
    property<"layers", &hnsw_index_layers>(kLayersDoc).returns<stub::List<stub::List<stub::List<stub::Int>>>>(),
    property<"entry_point", &hnsw_index_entry_point>(nullptr),
    property<"max_layers", &hnsw_index_max_layers>(nullptr),
    property<"proximity_edges", &hnsw_index_proximity_edges>(nullptr),
    property<"config", &hnsw_index_config>(nullptr),
    method<"save", &hnsw_index_save, arg<"path">>(
        "save($self, path)\n--\n\n"
        "Write the index file to path (created, or replaced once the new file is\n"
        "complete). The version stamp written is the one the index holds.\n"
        "Failures raise RuntimeError and leave an existing file as it was, and a file\n"
        "in a directory that takes no new file is refused the same way."),
    static_method<HNSWIndex, "load", &hnsw_index_load, arg<"path">>(
        "load(path)\n--\n\n"
        "Read an index file written by HNSWState.save or HNSWIndex.save. The file's\n"
        "version is not compared with the running one. Failures raise RuntimeError."),
    str_slot<&hnsw_index_str>(),
    repr_slot<&hnsw_index_repr>());

}  // namespace

// The ClassSpec is generated from hnsw_index_class, so adding a property there is enough to expose
// it.
const ClassSpec& PyClass<HNSWIndex>::spec() { return class_spec<hnsw_index_class>(); }

}  // namespace kovra::py
