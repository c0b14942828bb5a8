/*
 * Checks that two aligned lists have equal lengths, using their sizes alone, before zip_kernel
 * scores any pair.
 */
#include "core/exact/zip_kernel.h"

#include <string>

namespace kovra {

Result<void> check_zip_lengths(std::uint64_t len1, std::uint64_t len2) {
    if (len1 != len2)
        return value_error("data1 and data2 must have the same length, got " + std::to_string(len1) + " and " +
                           std::to_string(len2));
    return {};
}

}  // namespace kovra
