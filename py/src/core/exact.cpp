// Python face of the exact search operations: every pair below a threshold,
// and the k nearest references of every query.
#include "core/edge_store.h"
#include "core/edge_store_py.h"
#include "core/exact/exact_edges.h"
#include "core/exact/exact_nearest_neighbors.h"
#include "core/exact/fast_paths.h"
#include "core/exact_py.h"
#include "core/progress_py.h"
#include "frame/class_declaration.h"
#include "kernels/dataset_py.h"
#include "kernels/kernel_variant_py.h"
#include "kernels/tanimoto_py.h"
#include "kernels/vectors_py.h"
#include "utils/memory_release.h"
#include "utils/thread_pool.h"

namespace kovra::py {

// Neighbour results cross into Python as (index, distance) tuples; stub_type declares that same
// shape as a Tuple of Int and Float.
template <>
struct ToPython<Neighbor> {
    using stub_type = stub::Tuple<stub::Int, stub::Float>;
    static PyResult<ObjectRef> convert(const Neighbor& neighbor) { return tuple_of(neighbor.index, neighbor.distance); }
};

namespace {

// Measures the dataset, refuses counts that node ids cannot hold, then opens an optional bar and
// builds the kernel from variant and the extra arguments. It converts the items, runs exact_edges
// on a pool of its own and wraps the result as an EdgeStore over all n nodes. Each step returns
// its error at once, so later steps never run after a failure.
PyResult<EdgeStore> exact_edges_body(KernelVariant variant, PyObject* data, float proximity_threshold,
                                     std::uint64_t n_threads, bool progress, Captured extra) {
    // The length is needed before any conversion: it feeds the item-count check, the bar's total
    // and the node count of the store.
    PyResult<std::uint64_t> n = dataset_length(data);
    if (!n) return Unexpected{std::move(n).error()};
    // Node ids are 32-bit: refuse what they cannot address before any work.
    if (Result<void> fits = check_exact_edge_item_count(*n); !fits) return Unexpected{PyErr(fits.error())};
    // The bar's total is the pair count for n items, fixed before the kernel is built. Its pointer
    // may be empty, and it is passed to exact_edges and finish as it is.
    std::unique_ptr<ProgressMeter> meter = count_bar_if(progress, exact_edge_pair_count(*n), "Computing edges");

    // Taken before the items are converted, so release_free_memory can compare the process's size
    // after the run with its size before it.
    const std::size_t resident_before = resident_bytes();
    PyResult<EdgeStore> store =
        with_built_kernel<EdgeStore>(variant, extra, [&](const auto& kernel, auto convert) -> PyResult<EdgeStore> {
            // items: a span of the kernel's items, or packed vectors.
            auto run = [&](const auto& items) -> PyResult<EdgeStore> {
                // The pool lives only for this run and is gone before release_free_memory is
                // called. n_threads of 0 means one worker per logical processor, as the docstring
                // says.
                ThreadPool pool(n_threads);
                auto edges = exact_edges(kernel, items, proximity_threshold, pool, meter.get());
                if (!edges) return Unexpected{PyErr(edges.error())};
                // The bar is finished only on success; a failed run returns before this.
                finish(meter);
                // *n is the node count, so items that end up with no edge still count as nodes of
                // the store.
                return make_edge_store(std::move(*edges), *n);
            };
            using K = std::remove_cvref_t<decltype(kernel)>;
            // Vector kernels skip the generic convert and go through vector_items_from_sequence,
            // which may give packed blocks instead of separate vectors.
            if constexpr (is_vector_kernel_v<K>) {
                // Vectors of one length are packed as they are converted, the
                // one copy of their values the fast scorer reads.
                PyResult<VectorItems> items = vector_items_from_sequence(data, *n);
                if (!items) return Unexpected{std::move(items).error()};
                // Packed blocks are used when present; otherwise the other alternative, separate
                // vectors, is read.
                if (const VectorBlocks* packed = std::get_if<VectorBlocks>(&*items)) return run(*packed);
                // std::as_const makes the span one of const items, the form exact_edges is given
                // in every branch.
                return run(std::span(std::as_const(std::get<std::vector<Vector>>(*items))));
            } else {
                // For the other kernels, convert comes from with_built_kernel and matches the
                // kernel's item type.
                auto items = convert(data, *n);
                if (!items) return Unexpected{std::move(items).error()};
                return run(std::span(std::as_const(*items)));
            }
        });
    // The items, the scorer's packed copy (if made apart from them) and the
    // workers' chunks are gone: give their pages back, so the process keeps
    // little beyond the edges.
    release_free_memory(resident_before, store ? store->edges.size() * sizeof(Edge) : 0);
    // Called on failure too, with 0 bytes to keep, since there are no edges then.
    return store;
}

// Measures both datasets and sizes the bar from both counts. It converts queries and then
// references with the same convert, with no packed-vector path and no memory release, and runs
// exact_nearest_neighbors on a pool of its own. The result is one row per query.
PyResult<std::vector<std::vector<Neighbor>>> exact_knn_body(KernelVariant variant, PyObject* queries,
                                                           PyObject* references, std::uint64_t k,
                                                           std::uint64_t threads, bool progress, Captured extra) {
    PyResult<std::uint64_t> nq = dataset_length(queries);
    if (!nq) return Unexpected{std::move(nq).error()};
    PyResult<std::uint64_t> nr = dataset_length(references);
    if (!nr) return Unexpected{std::move(nr).error()};
    std::unique_ptr<ProgressMeter> meter = count_bar_if(progress, exact_knn_pair_count(*nq, *nr), "Computing kNN");

    using Rows = std::vector<std::vector<Neighbor>>;
    return with_built_kernel<Rows>(variant, extra, [&](const auto& kernel, auto convert) -> PyResult<Rows> {
        // Queries are converted first; if that fails, the references are never read.
        auto query_items = convert(queries, *nq);
        if (!query_items) return Unexpected{std::move(query_items).error()};
        auto reference_items = convert(references, *nr);
        if (!reference_items) return Unexpected{std::move(reference_items).error()};
        ThreadPool pool(threads);
        // exact_nearest_neighbors returns rows with no error channel, so every failure here comes
        // from measuring or converting.
        Rows rows = exact_nearest_neighbors(kernel, std::span(std::as_const(*query_items)),
                                            std::span(std::as_const(*reference_items)), k, pool, meter.get());
        finish(meter);
        return rows;
    });
}

// Through varargs_function, positional and keyword arguments beyond these five reach
// exact_edges_body as extra and build the kernel.
constexpr auto exact_edges_declaration =
    varargs_function<"exact_edges", &exact_edges_body, arg<"variant">, arg<"data">, arg<"proximity_threshold", 0.5>,
                     arg<"n_threads", 0>, arg<"progress", true>>(
        "exact_edges(variant, data, proximity_threshold=0.5, n_threads=0, progress=True, *args, **kwargs)\n--\n\n"
        "Every pair (i, j), i < j, of the items of data whose distance under the kernel\n"
        "that variant names lies strictly below proximity_threshold, as an EdgeStore\n"
        "over len(data) nodes with edges (i, j, distance) in (i, j) order.\n\n"
        "Extra positional and keyword arguments build the kernel (they go to the\n"
        "kernel class). n_threads workers compute the pairs (0: one per logical\n"
        "processor); progress draws a bar on a terminal.");

// k has no default and must be given. Extra arguments go to the kernel as in exact_edges.
constexpr auto exact_nearest_neighbors_declaration =
    varargs_function<"exact_nearest_neighbors", &exact_knn_body, arg<"variant">, arg<"queries">,
                     arg<"references">, arg<"k">, arg<"threads", 0>, arg<"progress", true>>(
        "exact_nearest_neighbors(variant, queries, references, k, threads=0, progress=True, *args, **kwargs)\n"
        "--\n\n"
        "The k nearest references of every query under the kernel that variant\n"
        "names: one list per query of (reference index, distance) pairs, nearest\n"
        "first.\n\n"
        "Extra positional and keyword arguments build the kernel (they go to the\n"
        "kernel class). threads workers compute the distances (0: one per logical\n"
        "processor); progress draws a bar on a terminal.");

}  // namespace

// Registers exact_edges as a function of the kovra.core module.
PyMethodDef* exact_edges_function() { return module_function<exact_edges_declaration, "kovra.core">(); }

PyMethodDef* exact_nearest_neighbors_function() {
    return module_function<exact_nearest_neighbors_declaration, "kovra.core">();
}

}  // namespace kovra::py
