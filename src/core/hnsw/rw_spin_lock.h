// A four-byte reader-writer lock for the index's many small neighbour lists
// (a standard shared mutex is fourteen times larger, and there is one lock
// per node). Critical sections copy or append a few dozen ids, so waiters
// spin briefly and then yield. A waiting writer blocks new readers, so a
// stream of searches cannot starve a link.
//
// Works with std::unique_lock and std::shared_lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kovra {

class RwSpinLock {
public:
    RwSpinLock() = default;
    RwSpinLock(const RwSpinLock&) = delete;
    RwSpinLock& operator=(const RwSpinLock&) = delete;

    void lock_shared() noexcept {
        for (unsigned spins = 0;; ++spins) {
            std::uint32_t s = state_.load(std::memory_order_relaxed);
            if ((s & (kHeld | kPending)) == 0 &&
                state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            backoff(spins);
        }
    }
    void unlock_shared() noexcept { state_.fetch_sub(1, std::memory_order_release); }

    void lock() noexcept {
        for (unsigned spins = 0;; ++spins) {
            std::uint32_t s = state_.load(std::memory_order_relaxed);
            if ((s & ~kPending) == 0) {
                // Free (perhaps with writers waiting): take it and clear the
                // pending mark; another waiting writer sets it again.
                if (state_.compare_exchange_weak(s, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
                    return;
                continue;
            }
            if ((s & kPending) == 0) state_.fetch_or(kPending, std::memory_order_relaxed);
            backoff(spins);
        }
    }
    void unlock() noexcept { state_.fetch_and(~kHeld, std::memory_order_release); }

    // For moves made while the owner is held exclusively.
    bool is_free() const noexcept { return state_.load(std::memory_order_relaxed) == 0; }

private:
    static constexpr std::uint32_t kHeld = 1u << 31;
    static constexpr std::uint32_t kPending = 1u << 30;

    static void backoff(unsigned spins) noexcept {
        if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }

    std::atomic<std::uint32_t> state_{0};
};

}  // namespace kovra
