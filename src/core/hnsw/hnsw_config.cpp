/*
 * Renders an HNSWConfig as text, either a one-line summary or a full multi-line listing of every
 * field. Each field is formatted by a private text overload chosen by the field's type.
 */
#include "core/hnsw/hnsw_config.h"

#include "utils/float_text.h"

namespace kovra {
namespace {

// Overloads resolve on the field's declared type: integers print in decimal, bools as true or
// false, and floats and doubles through format_float. This keeps every field's form consistent
// across both outputs.
std::string text(std::uint64_t value) { return std::to_string(value); }
std::string text(bool value) { return value ? "true" : "false"; }
std::string text(float value) { return format_float(value); }
std::string text(double value) { return format_float(value); }

}  // namespace

// The summary names only the proximity threshold and ef_construction.
std::string HNSWConfig::summary() const {
    return "HNSWConfig(threshold=" + text(proximity_threshold) + ", ef_c=" + text(ef_construction) + ")";
}

// Fields are grouped several per line, with each line after the first indented by two spaces and
// the closing parenthesis on its own line.
std::string HNSWConfig::describe() const {
    return "HNSWConfig(\n"
           "  proximity_threshold=" + text(proximity_threshold) + ", ef_construction=" + text(ef_construction) + ",\n"
           "  m=" + text(m) + ", m_max=" + text(m_max) + ", m_max0=" + text(m_max0) + ", m_l=" + text(m_l) + ",\n"
           "  ef_init=" + text(ef_init) + ", extend_candidates=" + text(extend_candidates) +
           ", keep_pruned_connections=" + text(keep_pruned_connections) + ",\n"
           "  keep_all_edges=" + text(keep_all_edges) + ",\n"
           "  cache_capacity=" + text(cache_capacity) + ", cache_shards=" + text(cache_shards) + ",\n"
           "  n_threads=" + text(n_threads) + ", shuffle=" + text(shuffle) + ", use_heuristic=" + text(use_heuristic) + ",\n"
           "  strict_ef=" + text(strict_ef) + ", threshold_based_neighbourhood=" + text(threshold_based_neighbourhood) + "\n"
           ")";
}

}  // namespace kovra
