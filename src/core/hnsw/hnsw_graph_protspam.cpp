/*
 * Compiles every HnswGraph member for the ProtSpamKernel kernel in this translation unit.
 */
#include "core/hnsw/hnsw_graph_impl.h"
#include "kernels/protspam.h"

namespace kovra {

template class HnswGraph<ProtSpamKernel>;

}  // namespace kovra
