// What the ProtSpam kernel reports.
#pragma once

#include <cstdint>

namespace kovra {

enum class ProtSpamDistance : std::uint8_t {
    MismatchRate = 0,  // pooled mismatch rate at the don't-care positions
    Evolutionary = 1,  // evolutionary distance derived from that rate
};

}  // namespace kovra
