#include "structure_engine/alignment_workspace.h"

#include <algorithm>

namespace kovra::structure {

AlignmentWorkspace::AlignmentWorkspace(std::size_t xlen, std::size_t ylen)
    : dp(xlen, ylen),
      tm(std::min(xlen, ylen)),
      best_map(ylen, -1),
      current_map(ylen, -1),
      scratch_map(ylen, -1),
      fragment(std::min(xlen, ylen)),
      moved_x(xlen) {}

}  // namespace kovra::structure
