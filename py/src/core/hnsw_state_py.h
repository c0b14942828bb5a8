// Python face of HNSWState: one dataset, its kernel and the index graph over
// them. The graph's kernel kind is known only at run time, from the state's
// KernelVariant; with_graph runs a generic callable on it, instantiated once
// per kind, so operations on the state are written once for every kernel.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/hnsw/hnsw_config.h"
#include "core/hnsw/hnsw_graph.h"
#include "frame/class_object.h"
#include "kernels/kernel_dispatch.h"
#include "kernels/vectors.h"
#include "utils/internal_failure.h"

namespace kovra::py {

// An HnswGraph of the kind a KernelVariant names, owned. A kind joins by
// joining the kernel dispatch and instantiating HnswGraph for its kernel.
class AnyHnswGraph {
public:
    // Takes the graph; `variant` must name K.
    template <Kernel K>
    AnyHnswGraph(KernelVariant variant, HnswGraph<K>&& graph)
        : variant_(variant),
          graph_(new HnswGraph<K>(std::move(graph)), [](void* g) { delete static_cast<HnswGraph<K>*>(g); }) {
        const bool names_k = with_kernel_kind(variant, [](auto kind) {
            if constexpr (is_kernel_kind_v<decltype(kind)>)
                return std::is_same_v<typename decltype(kind)::kernel_type, K>;
            else
                return false;
        });
        if (!names_k) internal_failure("an index graph filed under the wrong kernel variant");
    }

    KernelVariant variant() const noexcept { return variant_; }

    // f(graph) with graph an HnswGraph<K>& (const& for a const holder) of
    // the held kind; f returns the same type for every kind.
    template <class F>
    decltype(auto) visit(F&& f) {
        return visit_as<HnswGraph<L2>&>(graph_.get(), std::forward<F>(f));
    }
    template <class F>
    decltype(auto) visit(F&& f) const {
        return visit_as<const HnswGraph<L2>&>(graph_.get(), std::forward<F>(f));
    }

private:
    template <class Probe, class F>
    decltype(auto) visit_as(void* graph, F&& f) const {
        using R = std::invoke_result_t<F&, Probe>;
        return with_kernel_kind(variant_, [&](auto kind) -> R {
            if constexpr (is_kernel_kind_v<decltype(kind)>) {
                using G = HnswGraph<typename decltype(kind)::kernel_type>;
                using Graph = std::conditional_t<std::is_const_v<std::remove_reference_t<Probe>>, const G, G>;
                return f(*static_cast<Graph*>(graph));
            } else {
                internal_failure("no index graph exists for an unavailable kernel");
            }
        });
    }

    KernelVariant variant_;
    std::unique_ptr<void, void (*)(void*)> graph_;
};

// The value an HNSWState object holds. dataset_len always equals the
// graph's item count; config is the state's own copy of the settings the
// graph was made with (or read from a file).
struct HNSWState {
    KernelVariant variant;
    AnyHnswGraph graph;
    HNSWConfig config;
    std::uint64_t dataset_len = 0;
};

// f(graph) on the state's graph, whatever its kind (see AnyHnswGraph::visit).
template <class F>
decltype(auto) with_graph(HNSWState& state, F&& f) {
    return state.graph.visit(std::forward<F>(f));
}
template <class F>
decltype(auto) with_graph(const HNSWState& state, F&& f) {
    return state.graph.visit(std::forward<F>(f));
}

template <>
struct PyClass<HNSWState> {
    static constexpr const char* qualified_name = "kovra.core.HNSWState";
    static const ClassSpec& spec();
};

}  // namespace kovra::py
