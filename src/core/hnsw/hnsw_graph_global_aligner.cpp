/*
 * Compiles every HnswGraph member for the GlobalAligner kernel in this translation unit.
 */
#include "core/hnsw/hnsw_graph_impl.h"
#include "kernels/alignments/parasail/global.h"

namespace kovra {

template class HnswGraph<GlobalAligner>;

}  // namespace kovra
