// EdgeStore and EdgeStoreIter in kovra.core.
#include "core/edge_store_py.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/csr_graph_py.h"
#include "core/edge_list_files.h"
#include "core/graph_enumerations_py.h"
#include "frame/arguments.h"
#include "frame/class_declaration.h"
#include "frame/numpy_api.h"

namespace kovra::py {

// Accepts only a tuple of exactly three items and checks the length before any field. For example,
// (1, 2) raises TypeError "expected a tuple of 3 items (src, dst, weight), got 2 items". The
// fields are then converted in order, and the first failing one returns its own error.
PyResult<Edge> Extract<Edge>::from(PyObject* o) {
    if (!PyTuple_Check(o)) return not_an_instance(o, "tuple");
    const Py_ssize_t size = PyTuple_GET_SIZE(o);
    if (size != 3)
        return raise(PyExc_TypeError,
                     "expected a tuple of 3 items (src, dst, weight), got " + std::to_string(size) + " items");
    PyResult<std::uint32_t> src = extract_u32(PyTuple_GET_ITEM(o, 0));
    if (!src) return Unexpected{std::move(src).error()};
    PyResult<std::uint32_t> dst = extract_u32(PyTuple_GET_ITEM(o, 1));
    if (!dst) return Unexpected{std::move(dst).error()};
    PyResult<float> weight = extract_f32(PyTuple_GET_ITEM(o, 2));
    if (!weight) return Unexpected{std::move(weight).error()};
    return Edge{*src, *dst, *weight};
}

namespace {

// -- indexing ------------------------------------------------------------------------

class BufferView {
public:
    // Owns a Py_buffer for the lifetime of one read. held_ is set only when PyObject_GetBuffer
    // succeeds, so the destructor releases only a buffer that was actually acquired.
    BufferView() = default;
    // Copying is deleted because two copies would each release the same buffer.
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;
    ~BufferView() {
        if (held_) PyBuffer_Release(&view_);
    }
    bool acquire(PyObject* o, int flags) {
        held_ = PyObject_GetBuffer(o, &view_, flags) == 0;
        return held_;
    }
    const Py_buffer& get() const { return view_; }

private:
    Py_buffer view_{};
    bool held_ = false;
};

// Strips one struct-module byte-order or alignment character, then requires exactly "?", the bool
// code. For example, "<?" passes but "B" and "?B" do not. A null format stands for unsigned bytes
// in the buffer protocol, so it is rejected.
bool is_bool_format(const char* format) {
    if (!format) return false;
    std::string_view f(format);
    if (!f.empty() && std::string_view("@=<>!").find(f.front()) != std::string_view::npos) f.remove_prefix(1);
    return f == "?";
}

// Names what an array index must be, so an ndarray of the wrong kind is not
// told that it is no ndarray.
PyErr not_a_bool_array(PyObject* o) {
    return argument_error("idx", not_an_instance(o, "one-dimensional bool ndarray").error);
}

// A one-dimensional NumPy bool array read in place through its buffer: one
// copy when it is contiguous, element by element along its stride otherwise.
PyResult<std::vector<std::uint8_t>> mask_from_array(PyObject* o) {
    PyResult<bool> array = numpy::is_array(o);
    if (!array) return Unexpected{std::move(array).error()};
    if (!*array) return Unexpected{not_a_bool_array(o)};
    BufferView buffer;
    // PyBUF_RECORDS_RO asks for shape, strides and format on a read-only view. All three are read
    // below.
    if (!buffer.acquire(o, PyBUF_RECORDS_RO)) {
        // Arrays whose dtype has no buffer form (objects, dates) are not bool arrays either.
        PyErr_Clear();
        return Unexpected{not_a_bool_array(o)};
    }
    const Py_buffer& view = buffer.get();
    // Together, one dimension, one-byte items and the "?" format are what identify a NumPy bool
    // array here.
    if (view.ndim != 1 || view.itemsize != 1 || !is_bool_format(view.format))
        return Unexpected{not_a_bool_array(o)};
    const auto length = static_cast<std::size_t>(view.shape[0]);
    std::vector<std::uint8_t> mask(length);
    // An empty array returns before buf is read.
    if (length == 0) return mask;
    const auto* data = static_cast<const std::uint8_t*>(view.buf);
    // Null strides mean a C-contiguous buffer, so the step is one byte. A negative stride walks
    // backward from buf. For example, arr[::-1] of length 3 reads data[0], data[-1] and data[-2].
    const Py_ssize_t stride = view.strides ? view.strides[0] : 1;
    // With a single element, the stride is never applied, so one memcpy serves.
    if (stride == 1 || length == 1) {
        std::memcpy(mask.data(), data, length);
    } else {
        for (std::size_t i = 0; i < length; ++i) mask[i] = data[static_cast<Py_ssize_t>(i) * stride];
    }
    return mask;
}

// A sequence of Python or NumPy bools; nullopt when the object is not one.
std::optional<std::vector<std::uint8_t>> mask_from_sequence(PyObject* o) {
    // Strings are refused even though they are sequences, so a str index is not read one character
    // at a time.
    if (PyUnicode_Check(o) || !PySequence_Check(o)) return std::nullopt;
    ObjectRef iterator = ObjectRef::steal(PyObject_GetIter(o));
    if (!iterator) {
        PyErr_Clear();
        return std::nullopt;
    }
    std::vector<std::uint8_t> mask;
    // The size only reserves capacity. If it cannot be taken, the error is cleared and iteration
    // still decides the mask.
    Py_ssize_t size = PySequence_Size(o);
    if (size < 0)
        PyErr_Clear();
    else
        mask.reserve(static_cast<std::size_t>(size));
    // PyIter_Next returns null both at the end and on error. The check after the loop tells the
    // two apart.
    while (PyObject* item = PyIter_Next(iterator.get())) {
        PyResult<bool> flag = extract_bool(item);
        Py_DECREF(item);
        if (!flag) return std::nullopt;  // the error is dropped: not a mask
        mask.push_back(*flag ? 1 : 0);
    }
    // An exception raised during iteration means the object cannot serve as a mask. It is cleared
    // so the caller raises its own index error.
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    return mask;
}

PyResult<ObjectRef> selected(const EdgeStore& store, std::span<const std::uint8_t> mask) {
    Result<EdgeStore> subset = select_by_mask(store, mask);
    if (!subset) return Unexpected{PyErr(std::move(subset).error())};
    return create_object<EdgeStore>(std::move(*subset));
}

// Tries the index kinds in order: an integer position, then any object with a dtype attribute
// through the array path, then a generic sequence of bools. Checking for dtype before trying the
// sequence path gives an ndarray of the wrong kind the array-specific error.
PyResult<ObjectRef> edge_store_getitem(const EdgeStore& store, PyObject* idx) {
    // A position: anything the integer protocol takes; a failure here only
    // means the index is something else.
    if (ObjectRef number = ObjectRef::steal(PyNumber_Index(idx))) {
        // An int beyond the long long range makes PyLong_AsLongLong return -1 with OverflowError
        // set. Such an index falls through, has no dtype and is no sequence, so it ends in
        // unusable_index_error.
        long long position = PyLong_AsLongLong(number.get());
        if (!(position == -1 && PyErr_Occurred())) {
            Result<Edge> edge = edge_at(store, static_cast<std::int64_t>(position));
            if (!edge) return Unexpected{PyErr(std::move(edge).error())};
            return to_python(*edge);
        }
    }
    // Clears the TypeError from PyNumber_Index or the overflow above, so neither leaks into the
    // next checks.
    PyErr_Clear();

    PyObject* dtype = nullptr;
    // Returns -1 on error, 0 when the attribute is absent, and 1 with a new reference. The
    // reference is dropped at once because only the attribute's presence matters.
    int has_dtype = PyObject_GetOptionalAttrString(idx, "dtype", &dtype);
    if (has_dtype < 0) return fetch_error();
    if (has_dtype > 0) {
        Py_DECREF(dtype);
        PyResult<std::vector<std::uint8_t>> mask = mask_from_array(idx);
        if (!mask) return Unexpected{std::move(mask).error()};
        return selected(store, *mask);
    }

    std::optional<std::vector<std::uint8_t>> mask = mask_from_sequence(idx);
    // Anything that is not a position, an array or a sequence of bools ends here.
    if (!mask) return Unexpected{PyErr(unusable_index_error())};
    return selected(store, *mask);
}

// -- the rest of EdgeStore -------------------------------------------------------------

EdgeStore edge_store_new(std::uint64_t node_count, std::vector<Edge> edges) {
    // make_edge_store takes the edges first and node_count second, the reverse of the Python
    // argument order.
    return make_edge_store(std::move(edges), node_count);
}

std::uint64_t edge_store_len(const EdgeStore& store) { return store.edges.size(); }
std::string edge_store_str_body(const EdgeStore& store) { return edge_store_str(store); }
std::string edge_store_repr_body(const EdgeStore& store) { return edge_store_repr(store); }
EdgeStoreIter edge_store_iter(const EdgeStore& store) { return make_edge_store_iter(store); }
// Returns a copy of the edge vector, so changes to the Python list never reach the store.
std::vector<Edge> edge_store_edges(const EdgeStore& store) { return store.edges; }
std::uint64_t edge_store_node_count(const EdgeStore& store) { return store.node_count; }

// Uses the same build as the CsrGraph constructor, so store.graph(t) and CsrGraph(store, t) give
// equal graphs.
Result<CsrGraph> edge_store_graph(const EdgeStore& store, INWeightType inweight_type) {
    return build_csr_graph(store.node_count, store.edges, inweight_type);
}

Result<void> edge_store_save(const EdgeStore& store, std::string path) { return save_edge_store(store, path); }
Result<EdgeStore> edge_store_load(std::string path) { return load_edge_store(path); }

// An empty optional from next_edge marks the end of iteration.
std::optional<Edge> edge_store_iter_next(EdgeStoreIter& iter) { return next_edge(iter); }


// A position, or a mask selecting edges.
using EdgeIndex = stub::Union<stub::Int, stub::Sequence<stub::Bool>>;
using EdgeOrStore = stub::Union<stub::Tuple<stub::Int, stub::Int, stub::Float>, stub::Class<EdgeStore>>;

constexpr auto edge_store_class = declare_class<EdgeStore>(
    "EdgeStore(node_count, edges)\n--\n\n"
    "A weighted edge list over node_count nodes, in the order given.\n\n"
    "edges is a sequence of (src, dst, weight) tuples; ids are unsigned\n"
    "32-bit ints and weights are stored as 32-bit floats. Endpoints are not\n"
    "checked against node_count here; building a graph does that.\n\n"
    "Index with an int (negative counts from the end) for one\n"
    "(src, dst, weight) tuple, or with a boolean mask (a list of bools or\n"
    "a 1-D NumPy bool array, one entry per edge) for a new EdgeStore.",
    constructor<EdgeStore, &edge_store_new, arg<"node_count">, arg<"edges">>(
        "Create a new EdgeStore.\n\n"
        "node_count is the number of nodes of the graph; edges a sequence of\n"
        "(src, dst, weight) tuples."),
    length_slot<&edge_store_len>(),
    subscript_slot<&edge_store_getitem, typed<arg<"idx">, EdgeIndex>>(
        "Index by position (``store[3]``, supports negative indices) or by a boolean\n"
        "mask (a list of bools or a 1-D NumPy bool array) for a new EdgeStore.")
        .returns<EdgeOrStore>(),
    sequence_item_slot<&edge_store_getitem>(),
    iter_slot<&edge_store_iter>(),
    str_slot<&edge_store_str_body>(),
    repr_slot<&edge_store_repr_body>(),
    method<"edges", &edge_store_edges>(
        "edges($self)\n--\n\n"
        "A new list of (src, dst, weight) tuples in store order."),
    method<"node_count", &edge_store_node_count>(
        "node_count($self)\n--\n\n"
        "The number of nodes of the graph the edges belong to."),
    method<"graph", &edge_store_graph, arg<"inweight_type", INWeightType::Distance>>(
        "graph($self, inweight_type=...)\n--\n\n"
        "A new CsrGraph of the edges over node_count nodes; inweight_type\n"
        "(default INWeightType.Distance) converts the weights."),
    method<"save", &edge_store_save, arg<"path">>(
        "save($self, path)\n--\n\n"
        "Write the store to path; the extension picks the format: .edgestr\n"
        "(binary, readable by this version only) or .edgelist (text). An existing\n"
        "file is replaced once the new one is complete. Failures raise OSError and\n"
        "leave an existing file as it was, and a file in a directory that takes no\n"
        "new file is refused the same way."),
    static_method<EdgeStore, "load", &edge_store_load, arg<"path">>(
        "load(path)\n--\n\n"
        "Read a store saved by save(); the extension picks the format.\n"
        "Failures raise OSError."));

// No docstring at all: an empty one would read as "" rather than None.
constexpr auto edge_store_iter_class =
    declare_class<EdgeStoreIter>(nullptr, self_iter_slot<EdgeStoreIter>(), next_slot<&edge_store_iter_next>());

}  // namespace

// Both specs come from the constexpr declarations above, built on first use.
const ClassSpec& PyClass<EdgeStore>::spec() { return class_spec<edge_store_class>(); }

const ClassSpec& PyClass<EdgeStoreIter>::spec() { return class_spec<edge_store_iter_class>(); }

}  // namespace kovra::py
