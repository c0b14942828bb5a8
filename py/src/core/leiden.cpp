// Python face of Leiden community detection.
#include "core/csr_graph_py.h"
#include "core/graph_enumerations_py.h"
#include "core/leiden/leiden.h"
#include "core/leiden/utils.h"
#include "frame/class_declaration.h"

namespace kovra::py {
namespace {

// The graph is read in place under a shared borrow for the whole run; the
// generator is this thread's own, seeded by the system.
Result<std::vector<std::uint64_t>> find_communities_body(const CsrGraph& graph, double gamma, double beta,
                                                         std::uint64_t n_iterations, LeidenObjective objective) {
    return find_communities(graph, gamma, beta, n_iterations, objective, leiden_thread_rng());
}

constexpr auto find_communities_declaration =
    function<"find_communities", &find_communities_body, arg<"graph">, arg<"gamma", 1.0>, arg<"beta", 0.01>,
             arg<"n_iterations", 2>, arg<"objective", LeidenObjective::Modularity>>(
        "find_communities(graph, gamma=1.0, beta=0.01, n_iterations=2, objective=...)\n--\n\n"
        "Leiden community detection on a CsrGraph.\n\n"
        "gamma is the resolution, beta the randomness of the refinement, n_iterations\n"
        "the number of passes (0 runs until a pass changes nothing) and objective the\n"
        "quality function (LeidenObjective.Modularity when omitted). Returns one\n"
        "community id per node, numbered 0..k-1.");

}  // namespace

PyMethodDef* find_communities_function() { return module_function<find_communities_declaration, "kovra.core">(); }

}  // namespace kovra::py
