// Every member definition of HnswGraph: included by the translation units
// that instantiate the graph for a kernel kind (hnsw_graph_<kind>.cpp), and
// by tests that instantiate it for kernels of their own.
#pragma once

#include "core/hnsw/build.h"
#include "core/hnsw/hnsw_graph_construction.h"
#include "core/hnsw/index_snapshot.h"
#include "core/hnsw/insertion.h"
#include "core/hnsw/layer_export.h"
#include "core/hnsw/neighbour_selection.h"
#include "core/hnsw/pair_distance.h"
#include "core/hnsw/query_search.h"
#include "core/hnsw/search_layer.h"
