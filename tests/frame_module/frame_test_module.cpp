// A test-only extension that drives the frame's real machinery: parameter
// descriptions and parsers, extractors, borrows, error mapping and internal
// failures on the caller and on pool workers. Never installed.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/graph_enumerations_py.h"
#include "frame/module_tree.h"
#include "kernels/kernel_variant_py.h"
#include "utils/pdb_structure_py.h"
#include "utils/thread_pool.h"

namespace kovra::test {

// A constructible class with one mutable counter; its methods exercise const and non-const self,
// callbacks, copying and a repr.
struct Store {
    std::int64_t count = 0;
};
// Backs the length slot: len() of a Sized returns length.
struct Sized {
    std::uint64_t length = 0;
};
// A class whose attribute fails once, to exercise a failed fill.
struct Flaky {
    int unused = 0;
};
// Dataset items of PdbStructure objects, held the way a search holds them.
struct StructureItems {
    std::vector<StructureHandle> items;
};

}  // namespace kovra::test

namespace kovra::py {

// Each specialization ties a C++ type to its Python name and ClassSpec; every name carries the
// _frame_test prefix that matches definition below.
template <>
struct PyClass<test::Store> {
    static constexpr const char* qualified_name = "_frame_test.Store";
    static const ClassSpec& spec();
};
template <>
struct PyClass<test::Sized> {
    static constexpr const char* qualified_name = "_frame_test.Sized";
    static const ClassSpec& spec();
};
template <>
struct PyClass<test::Flaky> {
    static constexpr const char* qualified_name = "_frame_test.Flaky";
    static const ClassSpec& spec();
};
template <>
struct PyClass<test::StructureItems> {
    static constexpr const char* qualified_name = "_frame_test.StructureItems";
    static const ClassSpec& spec();
};

namespace {

using test::Flaky;
using test::Sized;
using test::Store;
using test::StructureItems;

// PyObject_CallNoArgs returns a new reference, which steal adopts; on null, CPython leaves the
// raised exception pending and fetch_error's result is returned instead.
PyResult<ObjectRef> call_python(PyObject* callback) {
    ObjectRef result = ObjectRef::steal(PyObject_CallNoArgs(callback));
    if (!result) return fetch_error();
    return result;
}

// -- Store -------------------------------------------------------------------------------

Store store_new(std::int64_t count) { return Store{count}; }
std::int64_t store_count(const Store& self) { return self.count; }
// save returns the path it received, so the test sees how the string argument arrived.
std::string store_save(const Store&, std::string path) { return path; }
PyResult<ObjectRef> store_visit(const Store&, PyObject* callback) { return call_python(callback); }
// count is bumped before the callback runs, so a callback reading the store sees the new value.
PyResult<ObjectRef> store_bump(Store& self, PyObject* callback) {
    ++self.count;
    return call_python(callback);
}
std::string store_repr(const Store& self) { return "Store(" + std::to_string(self.count) + ")"; }
// Returns a new Store by value, so copy() gives an object whose count can change separately.
Store store_copy(const Store& self) { return self; }

// The static counter spans the whole process and is never reset: call 1 raises ValueError, every
// later call yields the int 42.
PyResult<ObjectRef> make_flaky_attribute() {
    static int calls = 0;
    if (++calls == 1) return raise(PyExc_ValueError, "first attempt fails");
    return ObjectRef::steal(PyLong_FromLong(42));
}

std::uint64_t sized_len(const Sized& self) { return self.length; }
Sized sized_new(std::uint64_t length) { return Sized{length}; }

// -- functions with the package's parameter shapes ---------------------------------------

std::tuple<std::uint8_t, float, std::uint64_t, bool, ObjectRef, ObjectRef> exact_edges_shape(
    KernelVariant variant, PyObject*, float threshold, std::uint64_t n_threads, bool progress, Captured extra) {
    // The variant goes back as its byte value so Python gets a plain int; extra.args passes
    // through, and extra.kwargs becomes None when it holds no object, so the test can see what was
    // captured.
    return {static_cast<std::uint8_t>(variant), threshold, n_threads, progress, std::move(extra.args),
            extra.kwargs ? std::move(extra.kwargs) : ObjectRef::borrow(Py_None)};
}

std::tuple<double, double, std::uint64_t, LeidenObjective> find_communities_shape(PyObject*, double gamma, double beta,
                                                                                  std::uint64_t n_iterations,
                                                                                  LeidenObjective objective) {
    // Returns the parsed values unchanged so the test can check each default: gamma 1.0, beta
    // 0.01, n_iterations 2, Modularity.
    return {gamma, beta, n_iterations, objective};
}

std::tuple<double, std::optional<std::uint64_t>, bool> partition_shape(PyObject*, PyObject*, double test_ratio,
                                                                       std::optional<std::uint64_t> seed,
                                                                       bool post_filtering) {
    // seed defaults to absent, shown as None in the docstring; the optional goes back as parsed.
    return {test_ratio, seed, post_filtering};
}

std::int64_t three_required(std::int64_t a, std::int64_t b, std::int64_t c) { return a + b + c; }
// Packs the values as digits so order mistakes show: a=1, m left at 16, k=3 gives 100 + 160 + 3 =
// 263; m=2, k=3 gives 123.
std::int64_t keyword_only_shape(std::int64_t a, std::int64_t m, std::int64_t k) { return a * 100 + m * 10 + k; }

// Echo extractors: the value as the frame reads it.
template <typename T>
T echo(T value) {
    // Each echo_* instantiation returns its argument, so the test sees the value after conversion
    // into C++ and back.
    return value;
}
std::vector<float> echo_floats(std::vector<float> values) { return values; }
// Takes the Store by const reference, exercising a borrow of a Store argument.
std::int64_t read_store(const Store& store) { return store.count; }

// -- failures ----------------------------------------------------------------------------

std::int64_t fail_here(std::string message) { internal_failure(message); }

// Fails at index items/2 on whichever worker owns it: 5000 for 10000 items, 0 for one item, and
// with zero items nothing runs and 0 is returned. The sum is atomic because pieces add
// concurrently.
std::int64_t fail_in_worker(std::string message, std::uint64_t items) {
    std::atomic<std::int64_t> sum{0};
    ThreadPool::process_wide().parallel_for(0, items, [&](std::size_t lo, std::size_t hi) {
        for (std::uint64_t i = lo; i != hi; ++i) {
            if (i == items / 2) internal_failure(message);
            sum += static_cast<std::int64_t>(i);
        }
    });
    return sum.load();
}

PyResult<ObjectRef> call_back(PyObject* callback) { return call_python(callback); }

// kind is cast straight to ErrorKind, letting the test request each ErrorKind by number.
Result<std::int64_t> engine_error(std::uint8_t kind, std::string message) {
    return fail(static_cast<ErrorKind>(kind), std::move(message));
}

// The same bytes go out as an error message here and as a plain str result below, so both text
// conversions see them.
Result<std::int64_t> invalid_utf8_error() { return value_error(std::string("bad \xff\xfe text")); }
std::string invalid_utf8_text() { return std::string("bad \xff\xfe text"); }

// Each item converted as a search converts it: one more holder of its record.
StructureItems structure_items_new(std::vector<StructureHandle> items) { return StructureItems{std::move(items)}; }
std::uint64_t structure_items_len(const StructureItems& self) { return self.items.size(); }
// Reads StructureHandle's live record count, which tests compare before and after building
// StructureItems.
std::uint64_t live_structure_records() { return StructureHandle::live_records(); }

PyResult<ObjectRef> flaky_class() {
    // Flaky is not added in frame_test_step, so its type is reached only through this call; a
    // failure getting it becomes this call's error.
    PyResult<PyTypeObject*> type = try_get_type<Flaky>();
    if (!type) return Unexpected{std::move(type).error()};
    return ObjectRef::borrow(reinterpret_cast<PyObject*>(*type));
}

// The text before "\n--\n\n" in each docstring is CPython's text-signature form, which
// inspect.signature reads; its defaults should match the arg<> defaults.
PyMethodDef functions[] = {
    varargs_function<"exact_edges", &exact_edges_shape, arg<"variant">, arg<"data">,
                     arg<"proximity_threshold", 0.5>, arg<"n_threads", 0>, arg<"progress", true>>(
        "exact_edges(variant, data, proximity_threshold=0.5, n_threads=0, progress=True, *args, **kwargs)\n--\n\n"),
    function<"find_communities", &find_communities_shape, arg<"graph">, arg<"gamma", 1.0>, arg<"beta", 0.01>,
             arg<"n_iterations", 2>, arg<"objective", LeidenObjective::Modularity>>(
        "find_communities(graph, gamma=1.0, beta=0.01, n_iterations=2, objective=...)\n--\n\n"),
    function<"partition", &partition_shape, arg<"clusters">, arg<"graph">, arg<"test_ratio", 0.2>,
             arg<"seed", absent>, arg<"post_filtering", false>>(
        "partition(clusters, graph, test_ratio=0.2, seed=None, post_filtering=False)\n--\n\n"),
    function<"three_required", &three_required, arg<"a">, arg<"b">, arg<"c">>("three_required(a, b, c)\n--\n\n"),
    function<"keyword_only", &keyword_only_shape, arg<"a">, kwarg<"m", 16>, kwarg<"k">>(
        "keyword_only(a, *, m=16, k)\n--\n\n"),
    function<"echo_u64", &echo<std::uint64_t>, arg<"value">>("echo_u64(value)\n--\n\n"),
    function<"echo_u32", &echo<std::uint32_t>, arg<"value">>("echo_u32(value)\n--\n\n"),
    function<"echo_i32", &echo<std::int32_t>, arg<"value">>("echo_i32(value)\n--\n\n"),
    function<"echo_u8", &echo<std::uint8_t>, arg<"value">>("echo_u8(value)\n--\n\n"),
    function<"echo_i16", &echo<std::int16_t>, arg<"value">>("echo_i16(value)\n--\n\n"),
    function<"echo_f64", &echo<double>, arg<"value">>("echo_f64(value)\n--\n\n"),
    function<"echo_f32", &echo<float>, arg<"value">>("echo_f32(value)\n--\n\n"),
    function<"echo_bool", &echo<bool>, arg<"value">>("echo_bool(value)\n--\n\n"),
    function<"echo_str", &echo<std::string>, arg<"value">>("echo_str(value)\n--\n\n"),
    function<"echo_bytes", &echo<Bytes>, arg<"value">>("echo_bytes(value)\n--\n\n"),
    function<"echo_floats", &echo_floats, arg<"values">>("echo_floats(values)\n--\n\n"),
    function<"echo_optional_u64", &echo<std::optional<std::uint64_t>>, arg<"value", absent>>(
        "echo_optional_u64(value=None)\n--\n\n"),
    function<"echo_variant", &echo<KernelVariant>, arg<"variant">>("echo_variant(variant)\n--\n\n"),
    function<"read_store", &read_store, arg<"store">>("read_store(store)\n--\n\n"),
    function<"fail_here", &fail_here, arg<"message">>("fail_here(message)\n--\n\n"),
    function<"fail_in_worker", &fail_in_worker, arg<"message">, arg<"items", 10000>>(
        "fail_in_worker(message, items=10000)\n--\n\n"),
    function<"call_back", &call_back, arg<"callback">>("call_back(callback)\n--\n\n"),
    function<"engine_error", &engine_error, arg<"kind">, arg<"message">>("engine_error(kind, message)\n--\n\n"),
    function<"invalid_utf8_error", &invalid_utf8_error>("invalid_utf8_error()\n--\n\n"),
    function<"invalid_utf8_text", &invalid_utf8_text>("invalid_utf8_text()\n--\n\n"),
    function<"flaky_class", &flaky_class>("flaky_class()\n--\n\n"),
    function<"live_structure_records", &live_structure_records>("live_structure_records()\n--\n\n"),
};

// Each step returns the first failure at once, leaving later classes and functions unadded.
PyResult<void> frame_test_step(PyObject* m) {
    if (auto r = add_class<Store>(m); !r) return r;
    if (auto r = add_class<Sized>(m); !r) return r;
    // This module's own copies of two enumerations (each extension has its
    // own class objects).
    if (auto r = add_class<KernelVariant>(m); !r) return r;
    if (auto r = add_class<LeidenObjective>(m); !r) return r;
    if (auto r = add_class<StructureHandle>(m); !r) return r;
    if (auto r = add_class<StructureItems>(m); !r) return r;
    for (PyMethodDef& def : functions)
        if (auto r = add_module_function(m, &def); !r) return r;
    return {};
}

// run_module_exec adapts the PyResult step to the int that a Py_mod_exec slot returns.
int frame_test_exec(PyObject* m) { return run_module_exec(m, frame_test_step); }

PyModuleDef_Slot slots[] = KOVRA_MODULE_SLOTS(frame_test_exec);
// m_size 0 keeps no per-module state; the slots make this multi-phase initialization, so the exec
// slot runs on the module built from this definition.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "_frame_test", "", 0, nullptr, slots, nullptr, nullptr, nullptr};

}  // namespace

const ClassSpec& PyClass<Store>::spec() {
    // A function-local static, built on first call and reused after; the constructor defaults
    // count to 0, and count is exposed as a property backed by store_count.
    static const ClassSpec spec{
        .doc = "Store(count)\n--\n\nA counter for exercising the frame.",
        .constructible = true,
        .slots = {constructor<Store, &store_new, arg<"count", 0>>(), repr_slot<&store_repr>()},
        .methods = method_table({
            method<"save", &store_save, arg<"path">>("save($self, path)\n--\n\n"),
            method<"visit", &store_visit, arg<"callback">>("visit($self, callback)\n--\n\n"),
            method<"bump", &store_bump, arg<"callback">>("bump($self, callback)\n--\n\n"),
            method<"copy", &store_copy>("copy($self)\n--\n\n"),
        }),
        .properties = property_table({property<"count", &store_count>(nullptr)}),
    };
    return spec;
}

const ClassSpec& PyClass<Sized>::spec() {
    static const ClassSpec spec{
        .doc = "Sized(length)\n--\n\n",
        .constructible = true,
        .slots = {constructor<Sized, &sized_new, arg<"length">>(), length_slot<&sized_len>()},
    };
    return spec;
}

const ClassSpec& PyClass<StructureItems>::spec() {
    static const ClassSpec spec{
        .doc = "StructureItems(data)\n--\n\nThe handles of a list of PdbStructure objects.",
        .constructible = true,
        .slots = {constructor<StructureItems, &structure_items_new, arg<"data">>(),
                  length_slot<&structure_items_len>()},
    };
    return spec;
}

const ClassSpec& PyClass<Flaky>::spec() {
    static const ClassSpec spec{
        .doc = "Fails to fill its attributes once.",
        .attributes = {ClassAttribute{"answer", &make_flaky_attribute}},
    };
    return spec;
}

}  // namespace kovra::py

// CPython finds this entry point by the name PyInit_ followed by the module name "_frame_test".
PyMODINIT_FUNC PyInit__frame_test() { return PyModuleDef_Init(&kovra::py::definition); }
