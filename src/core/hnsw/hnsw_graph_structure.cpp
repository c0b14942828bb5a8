/*
 * Compiles every HnswGraph member for the USAlignKernel kernel in this translation unit.
 */
#include "core/hnsw/hnsw_graph_impl.h"
#include "kernels/structure_kernel.h"

namespace kovra {

template class HnswGraph<USAlignKernel>;

}  // namespace kovra
