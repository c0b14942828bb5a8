/*
 * Compiles every HnswGraph member for the TanimotoReal kernel in this translation unit.
 */
#include "core/hnsw/hnsw_graph_impl.h"
#include "kernels/tanimoto.h"

namespace kovra {

template class HnswGraph<TanimotoReal>;

}  // namespace kovra
