/*
 * Compiles every HnswGraph member for the LocalAligner kernel in this translation unit.
 */
#include "core/hnsw/hnsw_graph_impl.h"
#include "kernels/alignments/parasail/local.h"

namespace kovra {

template class HnswGraph<LocalAligner>;

}  // namespace kovra
