/*
 * Converts Python objects into BitFingerprint and RealFingerprint and back, and declares the two
 * Python classes over them. The *_from_object functions pick a route by probing in order: an
 * existing instance, then an RDKit-style object found by a method name, then anything with a
 * dtype, then a plain sequence. Each route ends in an engine constructor whose Result
 * engine_result turns into a PyResult. The class methods reuse these routes and add exports to
 * NumPy arrays, lists and new RDKit vectors, the last built by importing rdkit.DataStructs at call
 * time.
 */
#include <cstring>
#include <string_view>

#include "frame/class_declaration.h"
#include "frame/numpy_api.h"
#include "utils/conversion_py.h"
#include "utils/fingerprints_py.h"

namespace kovra::py {
namespace {

// Moves the engine value out on success; on failure the engine error is wrapped in a PyErr, so
// engine refusals and Python exceptions travel through the same PyResult type.
template <typename T>
PyResult<T> engine_result(Result<T> made) {
    if (!made) return Unexpected{PyErr(std::move(made).error())};
    return std::move(made).value();
}

// The import happens when an export is asked for, not when kovra.utils is set up; a missing RDKit
// shows as the ImportError of that call.
PyResult<ObjectRef> import_data_structs() {
    ObjectRef module = ObjectRef::steal(PyImport_ImportModule("rdkit.DataStructs"));
    if (!module) return fetch_error();
    return module;
}

// Wraps value in a Python int and calls callable with it alone; used for the vector constructors
// with a size and for SetBit with a position.
PyResult<ObjectRef> call_with_u64(PyObject* callable, std::uint64_t value) {
    ObjectRef number = ObjectRef::steal(PyLong_FromUnsignedLongLong(value));
    if (!number) return fetch_error();
    ObjectRef result = ObjectRef::steal(PyObject_CallOneArg(callable, number.get()));
    if (!result) return fetch_error();
    return result;
}

// The positions GetOnBits reports. A tuple or list of exact ints (what
// RDKit's bit vectors have returned for most of their history) is read in
// place: no iterator and no new reference per item. Anything else, or an item
// that needs a conversion of its own (which may run Python code), goes
// through the general sequence reading from the start.
PyResult<std::vector<std::uint64_t>> on_bit_positions(PyObject* on_bits) {
    if (PyTuple_CheckExact(on_bits) || PyList_CheckExact(on_bits)) {
        // The unchecked PySequence_Fast macros apply here only because the exact-type check has
        // just ruled out subclasses and other sequences.
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(on_bits);
        PyObject** items = PySequence_Fast_ITEMS(on_bits);
        std::vector<std::uint64_t> positions(static_cast<std::size_t>(n));
        Py_ssize_t i = 0;
        // The loop stops at the first item that is not an exact int; a bool is not exact, so (3,
        // True) leaves i at 1 and takes the general route.
        for (; i < n && PyLong_CheckExact(items[i]); ++i) {
            const unsigned long long p = PyLong_AsUnsignedLongLong(items[i]);
            // All ones is a legal value, so the sentinel counts as failure only with an exception
            // pending; a negative int raises OverflowError here, which is returned rather than
            // falling back.
            if (p == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return fetch_error();
            positions[static_cast<std::size_t>(i)] = p;
        }
        // Only a fully read sequence is returned; a partial read is discarded and the general
        // extraction starts again from the first item.
        if (i == n) return positions;
    }
    return Extract<std::vector<std::uint64_t>>::from(on_bits);
}

}  // namespace

// -- BitFingerprint conversions -------------------------------------------------------

PyResult<BitFingerprint> bit_fingerprint_from_rdkit(PyObject* object) {
    // The type is refused by name before any of its methods is called, so the error can name
    // GetFingerprint as the alternative.
    ObjectRef type_name = ObjectRef::steal(PyType_GetName(Py_TYPE(object)));
    if (!type_name) return fetch_error();
    if (PyUnicode_CompareWithASCIIString(type_name.get(), "SparseBitVect") == 0)
        return raise(PyExc_TypeError,
                     "SparseBitVect (from GetSparseFingerprint) is not supported. Use GetFingerprint, which "
                     "returns an ExplicitBitVect.");
    // GetNumBits must yield an int that fits an unsigned 64-bit value; it is passed with the
    // on-bit positions to from_on_bits, which builds the fingerprint from both.
    PyResult<ObjectRef> num_bits = call_method(object, "GetNumBits");
    if (!num_bits) return Unexpected{std::move(num_bits).error()};
    PyResult<std::uint64_t> len = extract_u64(num_bits->get());
    if (!len) return Unexpected{std::move(len).error()};
    PyResult<ObjectRef> on_bits = call_method(object, "GetOnBits");
    if (!on_bits) return Unexpected{std::move(on_bits).error()};
    PyResult<std::vector<std::uint64_t>> positions = on_bit_positions(on_bits->get());
    if (!positions) return Unexpected{std::move(positions).error()};
    return engine_result(BitFingerprint::from_on_bits(*len, std::span<const std::uint64_t>(*positions)));
}

PyResult<BitFingerprint> bit_fingerprint_from_numpy(PyObject* object) {
    // is_array can fail itself, and that error is returned before any fallback is tried.
    PyResult<bool> array = numpy::is_array(object);
    if (!array) return Unexpected{std::move(array).error()};
    // The direct read needs exactly one dimension and a one-byte element, so the buffer can be
    // viewed as bytes; a 2-D array or a 1-D int64 array skips it and goes through tolist.
    if (*array && numpy::ndim(object) == 1 &&
        (numpy::has_element(object, numpy::Element::UInt8) || numpy::has_element(object, numpy::Element::Bool))) {
        PyResult<std::span<const std::uint8_t>> bytes = numpy::contiguous_span<std::uint8_t>(object);
        if (!bytes) return Unexpected{std::move(bytes).error()};
        return engine_result(BitFingerprint::from_bools(*bytes));
    }
    // The tolist route costs a Python list but accepts any element type whose items extract_bytes
    // takes.
    PyResult<ObjectRef> list = call_tolist(object);
    if (!list) return Unexpected{std::move(list).error()};
    // bytes and bytearray byte by byte, anything else as ints 0..255.
    PyResult<Bytes> bytes = extract_bytes(list->get());
    if (!bytes) return Unexpected{std::move(bytes).error()};
    return engine_result(BitFingerprint::from_bools(bytes->data));
}

PyResult<BitFingerprint> bit_fingerprint_from_object(PyObject* object) {
    // The order of probes decides the route: an object with both GetNumBits and dtype is read as
    // an RDKit vector, never as an array.
    if (is_instance<BitFingerprint>(object)) return Extract<BitFingerprint>::from(object);
    PyResult<bool> rdkit_like = has_attribute(object, "GetNumBits");
    if (!rdkit_like) return Unexpected{std::move(rdkit_like).error()};
    if (*rdkit_like) return bit_fingerprint_from_rdkit(object);
    PyResult<bool> has_dtype = has_attribute(object, "dtype");
    if (!has_dtype) return Unexpected{std::move(has_dtype).error()};
    if (*has_dtype) return bit_fingerprint_from_numpy(object);
    // A str is never tried as a sequence of bools and goes straight to the TypeError.
    if (!PyUnicode_Check(object)) {
        PyResult<std::vector<bool>> bools = Extract<std::vector<bool>>::from(object);
        // A failed extraction or an engine refusal is not returned; both end in the TypeError
        // below rather than in their own error.
        if (bools) {
            std::vector<std::uint8_t> bytes(bools->begin(), bools->end());
            PyResult<BitFingerprint> made = engine_result(BitFingerprint::from_bools(bytes));
            if (made) return made;
        }
    }
    return raise(PyExc_TypeError,
                 "cannot convert to BitFingerprint: expected ExplicitBitVect, numpy array, or list of booleans");
}

// -- RealFingerprint conversions ------------------------------------------------------

PyResult<RealFingerprint> real_fingerprint_from_rdkit(PyObject* object) {
    // GetLength is the declared size of the count vector, not the number of nonzero entries.
    PyResult<ObjectRef> length = call_method(object, "GetLength");
    if (!length) return Unexpected{std::move(length).error()};
    PyResult<std::uint64_t> n = extract_u64(length->get());
    if (!n) return Unexpected{std::move(n).error()};
    // Refused before the elements are asked for: a 64-bit hash space cannot
    // be held densely.
    if (Result<void> fits = RealFingerprint::check_sparse_length(*n); !fits)
        return Unexpected{PyErr(std::move(fits).error())};
    PyResult<ObjectRef> elements = call_method(object, "GetNonzeroElements");
    if (!elements) return Unexpected{std::move(elements).error()};
    // Anything other than a dict or dict subclass from GetNonzeroElements is refused with the
    // not-an-instance TypeError.
    if (!PyDict_Check(elements->get())) return not_an_instance(elements->get(), "dict");
    // A snapshot of the pairs: converting a key may run Python code that
    // changes the dict, which must not free what is being read.
    ObjectRef pairs = ObjectRef::steal(PyDict_Items(elements->get()));
    if (!pairs) return fetch_error();
    // PyDict_Items returns a list of 2-tuples, which is why the unchecked list and tuple macros
    // below apply to it.
    const Py_ssize_t count_of_pairs = PyList_GET_SIZE(pairs.get());
    std::vector<SparseCount> entries;
    entries.reserve(static_cast<std::size_t>(count_of_pairs));
    // Entries keep dict iteration order; a key that does not fit u64 or a count outside int64
    // stops the read with that conversion's error. For {5: 2, 9: 1} the entries are (5, 2) and (9,
    // 1).
    for (Py_ssize_t i = 0; i < count_of_pairs; ++i) {
        PyObject* pair = PyList_GET_ITEM(pairs.get(), i);
        PyResult<std::uint64_t> index = extract_u64(PyTuple_GET_ITEM(pair, 0));
        if (!index) return Unexpected{std::move(index).error()};
        PyResult<std::int64_t> count = extract_i64(PyTuple_GET_ITEM(pair, 1));
        if (!count) return Unexpected{std::move(count).error()};
        entries.push_back({*index, *count});
    }
    // from_sparse receives the declared length with the entries and may still refuse them; that
    // refusal comes back through engine_result.
    return engine_result(RealFingerprint::from_sparse(*n, entries));
}

PyResult<RealFingerprint> real_fingerprint_from_numpy(PyObject* object) {
    // Every input goes through tolist, with no direct buffer read; each item must then convert to
    // a double.
    PyResult<ObjectRef> list = call_tolist(object);
    if (!list) return Unexpected{std::move(list).error()};
    PyResult<std::vector<double>> values = Extract<std::vector<double>>::from(list->get());
    if (!values) return Unexpected{std::move(values).error()};
    // from_doubles returns the fingerprint itself, so this route has no engine refusal after
    // extraction.
    return RealFingerprint::from_doubles(*values);
}

PyResult<RealFingerprint> real_fingerprint_from_object(PyObject* object) {
    // The probe order matches the bit path, but the RDKit test looks for GetNonzeroElements; an
    // object with only GetLength takes the dtype or sequence route.
    if (is_instance<RealFingerprint>(object)) return Extract<RealFingerprint>::from(object);
    PyResult<bool> rdkit_like = has_attribute(object, "GetNonzeroElements");
    if (!rdkit_like) return Unexpected{std::move(rdkit_like).error()};
    if (*rdkit_like) return real_fingerprint_from_rdkit(object);
    PyResult<bool> has_dtype = has_attribute(object, "dtype");
    if (!has_dtype) return Unexpected{std::move(has_dtype).error()};
    if (*has_dtype) return real_fingerprint_from_numpy(object);
    if (!PyUnicode_Check(object)) {
        PyResult<std::vector<double>> values = Extract<std::vector<double>>::from(object);
        // A failed float extraction is not returned either: it falls through to the TypeError
        // below.
        if (values) return RealFingerprint::from_doubles(*values);
    }
    return raise(PyExc_TypeError,
                 "cannot convert to RealFingerprint: expected UIntSparseIntVect, numpy array, or list of floats");
}

namespace {

// -- BitFingerprint methods -----------------------------------------------------------

PyResult<BitFingerprint> bit_new(PyObject* fp) { return bit_fingerprint_from_rdkit(fp); }
// The constructor and from_np bind straight to the converters above, so the constructor accepts
// only the RDKit route, not the full probe order.
PyResult<BitFingerprint> bit_from_np(PyObject* arr) { return bit_fingerprint_from_numpy(arr); }

// vector<bool> is copied into one byte per element because from_bools takes bytes, each 0 or 1
// here.
Result<BitFingerprint> bit_from_list(std::vector<bool> values) {
    std::vector<std::uint8_t> bytes(values.begin(), values.end());
    return BitFingerprint::from_bools(bytes);
}

// Draws count distinct positions in len bits; any refusal of the arguments comes from
// BitFingerprint::random through its Result.
Result<BitFingerprint> bit_random(std::uint64_t len, std::uint64_t count) { return BitFingerprint::random(len, count); }

PyResult<ObjectRef> bit_to_np(const BitFingerprint& self) {
    void* out = nullptr;
    const std::size_t n = static_cast<std::size_t>(self.len());
    // The array is allocated at the full bit length and then filled in place from bit 0, one byte
    // per bit; a failed allocation returns before anything is written.
    PyResult<ObjectRef> array = numpy::new_array(numpy::Element::Bool, n, &out);
    if (!array) return array;
    self.bits().bits_to_bools(0, std::span<std::uint8_t>(static_cast<std::uint8_t*>(out), n));
    return array;
}

std::vector<bool> bit_to_list(const BitFingerprint& self) {
    std::vector<std::uint8_t> bools = self.to_bools();
    return std::vector<bool>(bools.begin(), bools.end());
}

PyResult<ObjectRef> bit_to_rdkit(const BitFingerprint& self) {
    PyResult<ObjectRef> module = import_data_structs();
    if (!module) return module;
    ObjectRef make = ObjectRef::steal(PyObject_GetAttrString(module->get(), "ExplicitBitVect"));
    if (!make) return fetch_error();
    // The RDKit vector is sized from len, and every set bit then goes through one bound SetBit
    // fetched once.
    PyResult<ObjectRef> vect = call_with_u64(make.get(), self.len());
    if (!vect) return vect;
    ObjectRef set_bit = ObjectRef::steal(PyObject_GetAttrString(vect->get(), "SetBit"));
    if (!set_bit) return fetch_error();
    std::optional<PyErr> failure;
    // The callback returns nothing, so it cannot halt the walk; after the first failing SetBit the
    // remaining positions are skipped and only that first error is kept.
    self.bits().for_each_one([&](std::uint64_t pos) {
        if (failure) return;
        PyResult<ObjectRef> done = call_with_u64(set_bit.get(), pos);
        if (!done) failure = std::move(done).error();
    });
    if (failure) return Unexpected{std::move(*failure)};
    return vect;
}

std::uint32_t bit_count(const BitFingerprint& self) { return self.count(); }
std::uint64_t bit_len(const BitFingerprint& self) { return self.len(); }

// -- RealFingerprint methods ----------------------------------------------------------

PyResult<RealFingerprint> real_new(PyObject* fp) { return real_fingerprint_from_rdkit(fp); }
PyResult<RealFingerprint> real_from_np(PyObject* arr) { return real_fingerprint_from_numpy(arr); }
RealFingerprint real_from_list(std::vector<double> values) { return RealFingerprint::from_doubles(values); }

PyResult<ObjectRef> real_to_np(const RealFingerprint& self) {
    void* out = nullptr;
    // One float32 per value, filled by a raw byte copy, so the values behind data() must lie
    // contiguously as floats.
    PyResult<ObjectRef> array = numpy::new_array(numpy::Element::Float32, self.size(), &out);
    if (!array) return array;
    // memcpy needs valid pointers even for zero bytes, so an empty fingerprint skips the copy.
    if (self.size() != 0) std::memcpy(out, self.data(), self.size() * sizeof(float));
    return array;
}

std::vector<double> real_to_list(const RealFingerprint& self) { return self.to_list(); }

PyResult<ObjectRef> real_to_rdkit(const RealFingerprint& self) {
    PyResult<ObjectRef> module = import_data_structs();
    if (!module) return module;
    ObjectRef make = ObjectRef::steal(PyObject_GetAttrString(module->get(), "UIntSparseIntVect"));
    if (!make) return fetch_error();
    // The UIntSparseIntVect is sized by the number of values, and only the entries nonzero_counts
    // yields are written into it.
    PyResult<ObjectRef> vect = call_with_u64(make.get(), self.size());
    if (!vect) return vect;
    ObjectRef set_item = ObjectRef::steal(PyObject_GetAttrString(vect->get(), "__setitem__"));
    if (!set_item) return fetch_error();
    for (const IndexedCount& entry : self.nonzero_counts()) {
        ObjectRef index = ObjectRef::steal(PyLong_FromUnsignedLongLong(entry.index));
        if (!index) return fetch_error();
        ObjectRef count = ObjectRef::steal(PyLong_FromUnsignedLong(entry.count));
        if (!count) return fetch_error();
        PyObject* args[] = {index.get(), count.get()};
        // __setitem__ is called with (index, count) through vectorcall; the first failure returns
        // at once and the partly filled vector is not returned.
        ObjectRef done = ObjectRef::steal(PyObject_Vectorcall(set_item.get(), args, 2, nullptr));
        if (!done) return fetch_error();
    }
    return vect;
}

float real_norm_sq(const RealFingerprint& self) { return self.norm_sq(); }
std::uint64_t real_len(const RealFingerprint& self) { return self.size(); }

// The declaration gives the constructor, len(), the from_np, from_list and random builders and the
// exports; class_spec turns it into the ClassSpec that PyClass<BitFingerprint>::spec hands out.
constexpr auto bit_fingerprint_class = declare_class<BitFingerprint>(
    "BitFingerprint(fp)\n--\n\n"
    "A molecular bit fingerprint with its number of set bits cached, the item of the "
    "TanimotoBit kernel.\n\n"
    "fp: an RDKit ExplicitBitVect (from GetFingerprint).",
    constructor<BitFingerprint, &bit_new, arg<"fp">>(
        "Construct from an RDKit ``ExplicitBitVect`` (e.g. from ``GetFingerprint``).\n\n"
        "A ``SparseBitVect`` is refused: use ``from_np`` or ``from_list`` for other sources."),
    length_slot<&bit_len>(),
    static_method<BitFingerprint, "from_np", &bit_from_np, arg<"arr">>(
        "from_np(arr)\n--\n\n"
        "A fingerprint from a NumPy array: bit i is set when element i is not zero. A "
        "one-dimensional uint8 or bool array is read directly, any other array through its tolist()."),
    static_method<BitFingerprint, "from_list", &bit_from_list, arg<"values">>(
        "from_list(values)\n--\n\n"
        "A fingerprint from a sequence of bools (Python or NumPy bools only)."),
    static_method<BitFingerprint, "random", &bit_random, arg<"len">, arg<"count">>(
        "random(len, count)\n--\n\n"
        "A fingerprint of len bits with count distinct bits set at random, every choice of "
        "positions equally likely. Not reproducible."),
    method<"to_np", &bit_to_np>("to_np($self)\n--\n\nThe bits as a new NumPy bool array.")
        .returns<stub::NDArray<stub::Bool_>>(),
    method<"to_list", &bit_to_list>("to_list($self)\n--\n\nThe bits as a new list of bools."),
    method<"to_rdkit", &bit_to_rdkit>("to_rdkit($self)\n--\n\nThe bits as a new RDKit ExplicitBitVect.")
        .returns<stub::Any>(),
    method<"count", &bit_count>("count($self)\n--\n\nThe number of set bits."));

// Same layout as the bit class without random; norm_sq reports the value RealFingerprint::norm_sq
// gives.
constexpr auto real_fingerprint_class = declare_class<RealFingerprint>(
    "RealFingerprint(fp)\n--\n\n"
    "A molecular count fingerprint of 32-bit floats with its squared norm cached, the item "
    "of the TanimotoReal kernel.\n\n"
    "fp: an RDKit UIntSparseIntVect (from GetCountFingerprint).",
    constructor<RealFingerprint, &real_new, arg<"fp">>(
        "Construct from an RDKit ``UIntSparseIntVect`` (e.g. from ``GetCountFingerprint``).\n\n"
        "Use ``from_np`` or ``from_list`` for other sources."),
    length_slot<&real_len>(),
    static_method<RealFingerprint, "from_np", &real_from_np, arg<"arr">>(
        "from_np(arr)\n--\n\n"
        "A fingerprint from a NumPy array, read through its tolist()."),
    static_method<RealFingerprint, "from_list", &real_from_list, arg<"values">>(
        "from_list(values)\n--\n\n"
        "A fingerprint from a sequence of numbers, each rounded to the nearest 32-bit float."),
    method<"to_np", &real_to_np>("to_np($self)\n--\n\nThe values as a new float32 NumPy array.")
        .returns<stub::NDArray<stub::Float32>>(),
    method<"to_list", &real_to_list>("to_list($self)\n--\n\nThe values as a new list of floats."),
    method<"to_rdkit", &real_to_rdkit>(
        "to_rdkit($self)\n--\n\n"
        "The values as a new RDKit UIntSparseIntVect; each nonzero value is truncated to an "
        "unsigned 32-bit count.")
        .returns<stub::Any>(),
    method<"norm_sq", &real_norm_sq>("norm_sq($self)\n--\n\nThe squared norm of the values."));

}  // namespace

// Defined here so the constexpr class declarations stay inside this file's anonymous namespace.
const ClassSpec& PyClass<BitFingerprint>::spec() { return class_spec<bit_fingerprint_class>(); }

const ClassSpec& PyClass<RealFingerprint>::spec() { return class_spec<real_fingerprint_class>(); }

}  // namespace kovra::py
