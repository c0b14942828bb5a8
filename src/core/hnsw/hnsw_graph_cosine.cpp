/*
 * Compiles every HnswGraph member for the Cosine kernel in this translation unit.
 */
#include "core/hnsw/hnsw_graph_impl.h"
#include "kernels/vectors.h"

namespace kovra {

template class HnswGraph<Cosine>;

}  // namespace kovra
