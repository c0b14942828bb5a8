// Python face of zip_kernel: the distance of every aligned pair of two lists.
#include "core/exact/zip_kernel.h"
#include "core/progress_py.h"
#include "frame/class_declaration.h"
#include "kernels/dataset_py.h"
#include "kernels/kernel_variant_py.h"
#include "kernels/tanimoto_py.h"
#include "kernels/vectors_py.h"
#include "kernels/zip_kernel_py.h"
#include "utils/thread_pool.h"

namespace kovra::py {
namespace {

// Both lengths are taken and compared before the kernel is built or any item is converted. A
// length mismatch or a failing len() therefore costs none of that work.
PyResult<std::vector<float>> zip_kernel_body(KernelVariant variant, PyObject* data1, PyObject* data2,
                                             std::uint64_t n_threads, bool progress, Captured extra) {
    PyResult<std::uint64_t> n1 = dataset_length(data1);
    if (!n1) return Unexpected{std::move(n1).error()};
    PyResult<std::uint64_t> n2 = dataset_length(data2);
    if (!n2) return Unexpected{std::move(n2).error()};
    if (Result<void> same = check_zip_lengths(*n1, *n2); !same) return Unexpected{PyErr(same.error())};
    // The meter counts n1 pairs, which equals n2 after the check.
    std::unique_ptr<ProgressMeter> meter = count_bar_if(progress, *n1, "Computing kernel");

    using Distances = std::vector<float>;
    // with_built_kernel builds the kernel from the extra arguments. It then runs this body once,
    // with the kernel type and convert function that variant selects.
    return with_built_kernel<Distances>(variant, extra, [&](const auto& kernel, auto convert) -> PyResult<Distances> {
        // Both datasets are fully converted before the thread pool starts. The spans passed to
        // zip_kernel borrow these vectors for its whole run.
        auto items1 = convert(data1, *n1);
        if (!items1) return Unexpected{std::move(items1).error()};
        auto items2 = convert(data2, *n2);
        if (!items2) return Unexpected{std::move(items2).error()};
        ThreadPool pool(n_threads);
        auto distances =
            zip_kernel(kernel, std::span(std::as_const(*items1)), std::span(std::as_const(*items2)), pool, meter.get());
        // A failing zip_kernel returns here, before finish is called on the meter.
        if (!distances) return Unexpected{PyErr(distances.error())};
        finish(meter);
        return std::move(*distances);
    });
}

// Positional and keyword arguments beyond the five named ones are captured into extra and passed
// to the kernel class unchanged.
constexpr auto zip_kernel_declaration =
    varargs_function<"zip_kernel", &zip_kernel_body, arg<"variant">, arg<"data1">, arg<"data2">, arg<"n_threads", 0>,
                     arg<"progress", true>>(
        "zip_kernel(variant, data1, data2, n_threads=0, progress=True, *args, **kwargs)\n--\n\n"
        "The distance of data1[i] to data2[i] for every i under the kernel that\n"
        "variant names, as a list of floats. Both lists must have the same length.\n\n"
        "Extra positional and keyword arguments build the kernel (they go to the\n"
        "kernel class). n_threads workers compute the pairs (0: one per logical\n"
        "processor); progress draws a bar on a terminal.");

}  // namespace

// Registers zip_kernel as a function of the kovra.kernels module.
PyMethodDef* zip_kernel_function() { return module_function<zip_kernel_declaration, "kovra.kernels">(); }

}  // namespace kovra::py
