/*
 * Holds the non-template parts of dataset reading: length queries, the error for a dataset whose
 * iteration disagrees with len(), and the item_from_object overloads that the templates pick
 * through a null pointer of the item type. It also reads vector datasets into one packed block. A
 * float32 matrix whose row count equals the length is copied row by row straight from its buffer.
 * Any other dataset is read item by item: items are packed while each matches the first item's
 * non-zero size, and they are kept as separate Vectors from the first mismatch on.
 */
#include "kernels/dataset_py.h"

#include "frame/numpy_api.h"
#include "utils/fingerprints_py.h"
#include "utils/pdb_structure_py.h"
#include "utils/sw_sequence_py.h"
#include "utils/vector_py.h"

namespace kovra::py {

// Example: when len() gave 3 and iteration stopped after 2 items, the message ends "iteration gave
// 2". A missing read count means the iteration went past the length.
Unexpected<PyErr> changed_length(std::uint64_t length, std::optional<std::uint64_t> read) {
    return raise(PyExc_ValueError, "the dataset changed its length while it was read: len() gave " +
                                       std::to_string(length) + " items, iteration gave " +
                                       (read ? std::to_string(*read) : std::string("more")));
}

PyResult<std::uint64_t> dataset_length(PyObject* data) {
    Py_ssize_t n = PyObject_Length(data);
    if (n < 0) return fetch_error();
    return static_cast<std::uint64_t>(n);
}

std::uint64_t announced_length(PyObject* data) {
    Py_ssize_t n = PyObject_Length(data);
    if (n >= 0) return static_cast<std::uint64_t>(n);
    // The len() failure is cleared first so that the hint never runs with an exception pending.
    // PyErr_WriteUnraisable reports a failing hint and clears it.
    PyErr_Clear();
    n = PyObject_LengthHint(data, 0);
    if (n >= 0) return static_cast<std::uint64_t>(n);
    PyErr_WriteUnraisable(data);
    return 0;
}

// The pointer argument only selects the overload; it is passed as null and never read.
PyResult<std::string> item_from_object(PyObject* object, const std::string*) {
    return alignment_text_from_object(object);
}

PyResult<Vector> item_from_object(PyObject* object, const Vector*) { return vector_from_object(object); }

PyResult<BitFingerprint> item_from_object(PyObject* object, const BitFingerprint*) {
    return bit_fingerprint_from_object(object);
}

PyResult<RealFingerprint> item_from_object(PyObject* object, const RealFingerprint*) {
    return real_fingerprint_from_object(object);
}

PyResult<SWSequence> item_from_object(PyObject* object, const SWSequence*) { return sw_sequence_from_object(object); }

PyResult<StructureHandle> item_from_object(PyObject* object, const StructureHandle*) {
    return structure_handle_from_object(object);
}

PyResult<VectorItems> vector_items_from_sequence(PyObject* data, std::uint64_t length) {
    // A matrix whose row count differs from length falls through to item-by-item reading, where
    // the count check reports the disagreement.
    if (std::optional<numpy::Float32Rows> matrix = numpy::float32_rows(data); matrix && matrix->rows == length) {
        VectorBlocks packed(matrix->rows, matrix->cols);
        for (std::size_t i = 0; i < matrix->rows; ++i)
            packed.set(i, matrix->data + static_cast<std::ptrdiff_t>(i) * matrix->row_step);
        return VectorItems(std::move(packed));
    }

    // items_from_sequence<Vector>, each item packed once converted while the
    // lengths agree.
    VectorBlocks packed;
    bool packing = false;
    std::vector<Vector> items;
    PyResult<void> read = take_sequence_items<Vector>(data, length, [&](Vector&& item, std::uint64_t index) {
        // Only the first item decides whether packing starts. An empty first item turns it off for
        // good, and a dataset of length 0 never reaches this callback.
        if (index == 0 && item.size() != 0) {
            try {
                // If length × size cannot be allocated, for example when len() overstates a huge
                // dataset, packing stays off and the items are kept as Vectors.
                packed = VectorBlocks(static_cast<std::size_t>(length), item.size());
                packing = true;
            } catch (const std::exception&) {
                // A len() that overstates the items only costs the packing.
            }
        }
        if (index == 0 && !packing) reserve_items(items, length);
        // Example: for sizes 4, 4, 3, at index 2 the two packed rows are rebuilt as Vectors, the
        // block is freed, and the 3-value item is pushed.
        if (packing && item.size() != packed.dim()) {
            // Lengths differ: the items so far become Vectors again.
            reserve_items(items, length);
            for (std::size_t i = 0; i < index; ++i) items.push_back(packed.vector(i));
            packed = VectorBlocks();
            packing = false;
        }
        if (packing) packed.set(static_cast<std::size_t>(index), item.data());
        else items.push_back(std::move(item));
    });
    if (!read) return Unexpected{std::move(read).error()};
    // An empty dataset never starts packing, so it returns an empty vector of Vectors.
    if (packing) return VectorItems(std::move(packed));
    return VectorItems(std::move(items));
}

}  // namespace kovra::py
