/*
 * Sizes each buffer from the chain lengths, in declaration order: maps per y residue, pair and
 * fragment room for the shorter chain, moved_x per x residue.
 */
#include "structure_engine/alignment_workspace.h"

#include <algorithm>

namespace kovra::structure {

AlignmentWorkspace::AlignmentWorkspace(std::span<const Coord> x, std::span<const Coord> y)
    : dp(x.size(), y.size()),
      tm(std::min(x.size(), y.size())),
      best_map(y.size(), -1),
      current_map(y.size(), -1),
      scratch_map(y.size(), -1),
      fragment(std::min(x.size(), y.size())),
      moved_x(x.size()),
      y_columns(y) {}

}  // namespace kovra::structure
