// The shared steps of every variant-taking call: the length of a dataset,
// the kernel built by calling its class with the call's extra arguments, and
// the dataset converted into a vector of native items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/exact/vector_blocks.h"
#include "frame/arguments.h"
#include "frame/class_object.h"
#include "frame/extract.h"
#include "frame/py_error.h"
#include "kernels/alignments_py.h"
#include "kernels/kernel_dispatch.h"
#include "kernels/protspam_py.h"
#include "kernels/structures_py.h"
#include "utils/fingerprints.h"
#include "utils/sw_sequence.h"
#include "utils/vector.h"

namespace kovra::py {

// len(data) by the interpreter's length protocol.
PyResult<std::uint64_t> dataset_length(PyObject* data);

// One Python item as the kernel's item type (a str's UTF-8 text for the
// aligners, one more holder of a PdbStructure's record for structures).
PyResult<std::string> item_from_object(PyObject* object, const std::string*);
PyResult<Vector> item_from_object(PyObject* object, const Vector*);
PyResult<BitFingerprint> item_from_object(PyObject* object, const BitFingerprint*);
PyResult<RealFingerprint> item_from_object(PyObject* object, const RealFingerprint*);
PyResult<SWSequence> item_from_object(PyObject* object, const SWSequence*);
PyResult<StructureHandle> item_from_object(PyObject* object, const StructureHandle*);

// ValueError: a dataset's iteration gave `read` items (more than `length`
// when absent) where len() gave `length`.
Unexpected<PyErr> changed_length(std::uint64_t length, std::optional<std::uint64_t> read);

// Room for `length` items, if it can be had: a len() that overstates the
// items only costs the reservation.
template <typename Item>
void reserve_items(std::vector<Item>& items, std::uint64_t length) {
    try {
        items.reserve(static_cast<std::size_t>(length));
    } catch (const std::exception&) {
    }
}

// The dataset read item by item: a str is refused, the object must be a
// sequence, each item is converted and handed to take(item, index) in order,
// and the number of items read must be the `length` taken before (the
// iteration stops at the first item past it). The first failure ends the
// reading.
template <typename Item, typename Take>
PyResult<void> take_sequence_items(PyObject* data, std::uint64_t length, Take&& take) {
    Py_ssize_t hint = 0;
    PyResult<ObjectRef> iterator = sequence_iterator(data, &hint);
    if (!iterator) return Unexpected{std::move(iterator).error()};
    std::uint64_t count = 0;
    while (ObjectRef item = ObjectRef::steal(PyIter_Next(iterator->get()))) {
        if (count == length) return changed_length(length, std::nullopt);
        PyResult<Item> converted = item_from_object(item.get(), static_cast<const Item*>(nullptr));
        if (!converted) return Unexpected{std::move(converted).error()};
        take(std::move(*converted), count++);
    }
    if (PyErr_Occurred()) return fetch_error();
    if (count != length) return changed_length(length, count);
    return {};
}

// The dataset as items.
template <typename Item>
PyResult<std::vector<Item>> items_from_sequence(PyObject* data, std::uint64_t length) {
    std::vector<Item> items;
    PyResult<void> read = take_sequence_items<Item>(data, length, [&](Item&& item, std::uint64_t index) {
        if (index == 0) reserve_items(items, length);
        items.push_back(std::move(item));
    });
    if (!read) return Unexpected{std::move(read).error()};
    return items;
}

// A dataset of Vectors for the dense-vector kernels (L1, L2, Cosine) whose
// values are held once: packed (VectorBlocks) when every item has the same,
// non-zero number of values, else as Vectors. Conversion, errors and their
// order are those of items_from_sequence<Vector>, and each item's values are
// the bits of its Vector. An ndarray of two float32 dimensions whose rows
// would all convert without a copy of their own (numpy::float32_rows) is
// read in place, without its rows being made.
using VectorItems = std::variant<VectorBlocks, std::vector<Vector>>;
PyResult<VectorItems> vector_items_from_sequence(PyObject* data, std::uint64_t length);

// How many items an iterable announces: len() when it has one, else its
// length hint (default 0). A failing hint is reported through the
// interpreter's unraisable hook and counts as 0. Only a reservation size.
std::uint64_t announced_length(PyObject* data);

// Any iterable drained one item at a time (a str yields its characters),
// each converted as it arrives, the array trimmed to its length at the end.
// A dataset that announces, or yields, more than max_items items is refused
// with too_many(count) before more are converted.
template <typename Item, typename TooMany>
PyResult<std::vector<Item>> items_from_iterable(PyObject* data, std::uint64_t max_items, TooMany&& too_many) {
    ObjectRef iterator = ObjectRef::steal(PyObject_GetIter(data));
    if (!iterator) return fetch_error();
    const std::uint64_t announced = announced_length(data);
    if (announced > max_items) return too_many(announced);
    std::vector<Item> items;
    try {
        items.reserve(static_cast<std::size_t>(announced));
    } catch (const std::exception&) {
        // The length is only a hint: the array grows as items arrive.
    }
    while (ObjectRef item = ObjectRef::steal(PyIter_Next(iterator.get()))) {
        if (items.size() == max_items) return too_many(std::uint64_t{items.size()} + 1);
        PyResult<Item> converted = item_from_object(item.get(), static_cast<const Item*>(nullptr));
        if (!converted) return Unexpected{std::move(converted).error()};
        items.push_back(std::move(*converted));
    }
    if (PyErr_Occurred()) return fetch_error();
    items.shrink_to_fit();
    return items;
}

// The kernel: its class called with the extra arguments, the native value
// copied out of the object under a shared borrow.
template <PackageClass K>
PyResult<K> build_kernel(const Captured& extra) {
    PyObject* cls = reinterpret_cast<PyObject*>(get_type<K>());
    ObjectRef no_args;
    PyObject* args = extra.args.get();
    if (!args) {
        no_args = ObjectRef::steal(PyTuple_New(0));
        if (!no_args) return fetch_error();
        args = no_args.get();
    }
    ObjectRef object = ObjectRef::steal(PyObject_Call(cls, args, extra.kwargs.get()));
    if (!object) return fetch_error();
    PyResult<Instance<K>*> instance = downcast<K>(object.get());
    if (!instance) return Unexpected{std::move(instance).error()};
    PyResult<SharedRef<K>> borrowed = SharedRef<K>::take(*instance);
    if (!borrowed) return Unexpected{std::move(borrowed).error()};
    return K(borrowed->get());
}

// The arm of `variant`: builds its kernel from the call's extra arguments and
// runs body(kernel, convert), where convert(data, length) turns a dataset
// into the kernel's items. Everything after this runs once per kernel kind.
template <typename R, typename Body>
PyResult<R> with_built_kernel(KernelVariant variant, const Captured& extra, Body&& body) {
    return with_kernel_kind(variant, [&](auto kind) -> PyResult<R> {
        using Kernel = typename decltype(kind)::kernel_type;
        using Item = typename decltype(kind)::item_type;
        PyResult<Kernel> kernel = build_kernel<Kernel>(extra);
        if (!kernel) return Unexpected{std::move(kernel).error()};
        auto convert = [](PyObject* data, std::uint64_t length) { return items_from_sequence<Item>(data, length); };
        return body(*kernel, convert);
    });
}

}  // namespace kovra::py
