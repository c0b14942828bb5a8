// Progress bars of the long operations: made only when the caller asked for
// progress, lent to the engine, finished by the caller on success.
#pragma once

#include <cstdint>
#include <memory>

#include "utils/progress_meter.h"

namespace kovra::py {

inline std::unique_ptr<ProgressMeter> count_bar_if(bool progress, std::uint64_t length, const char* message) {
    if (!progress) return nullptr;
    std::unique_ptr<ProgressMeter> meter = new_count_progress_bar(length, message);
    meter->set_length(length);
    return meter;
}

inline void finish(const std::unique_ptr<ProgressMeter>& meter) {
    if (meter) meter->finish();
}

}  // namespace kovra::py
