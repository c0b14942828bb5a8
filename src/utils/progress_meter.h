// Progress meters for long operations: a count bar and an insertion bar whose
// time estimate charges inserting item i a cost of ln i.
//
// Engines receive a `ProgressMeter*` that may be null (no progress wanted) and
// call only `inc` and `set_length`, from any thread. The creator calls
// `finish` once the work has succeeded.
//
// A meter draws on one file descriptor (standard error for the public
// factories) and only when that descriptor is a terminal; otherwise it keeps
// its state and draws nothing. Drawing is throttled by a budget of 20 redraws
// refilling one per 50 ms, and a ticker thread of the meter's own redraws at
// a steady interval.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kovra {

// Stirling's estimate of ln x!: x ln x - x + 0.5 ln(2 pi x) for x >= 2, else 0.
double stirling_ln_factorial(double x);

// What the insertion bar's time estimate captures when the bar is made.
struct LogEtaState {
    std::uint64_t done_before = 0;  // a, items already present
    double s_done_before = 0.0;     // stirling_ln_factorial(a)
    double s_span = 0.0;            // stirling_ln_factorial(a + b) - s_done_before
};
LogEtaState make_log_eta_state(std::uint64_t done_before, std::uint64_t to_insert);

// "999", "1.0k", "1.2M", "3.0B".
std::string format_si_count(std::uint64_t n);
// "[HH:MM:SS]" of whole seconds; hours are not wrapped and may exceed two digits.
std::string format_elapsed(std::uint64_t whole_seconds);
// The insertion bar's estimate: "estimating…", "-", "42s", "3m 07s", "1h 05m".
std::string format_log_eta(std::uint64_t position, double elapsed_seconds, const LogEtaState& state);
// Compact remaining time: a number and one of the unit letters y, w, d, h, m, s.
// A negative or non-finite input (nothing known yet) reads "0s".
std::string format_compact_duration(double seconds);

// The count bar's rate of advance, for its time estimate: units over time
// since the start, each stretch weighted down by its age (a smoothing time of
// a few seconds). Early on that is the average rate since the start, so a slow
// first millisecond (workers starting) weighs as little as it lasted; later
// it follows the recent rate.
class CountRate {
public:
    // Position `position` reached `seconds` after the start.
    void sample(double seconds, std::uint64_t position) noexcept;
    // Remaining seconds at `position` of `length`, `seconds` after the start;
    // negative while nothing is known.
    double remaining(double seconds, std::uint64_t position, std::uint64_t length) const noexcept;

private:
    double units_ = 0.0;  // age-weighted units since the start
    double time_ = 0.0;   // age-weighted seconds since the start
    double sampled_at_ = 0.0;
    std::uint64_t sampled_position_ = 0;
};

enum class ProgressKind : std::uint8_t { Count, Insertion };

// Everything one drawn line depends on.
struct ProgressSnapshot {
    ProgressKind kind = ProgressKind::Count;
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    std::string_view message;
    double elapsed_seconds = 0.0;
    double eta_seconds = -1.0;  // count bar's {eta}; negative when unknown
    std::uint32_t spinner_frame = 0;
    bool finished = false;
    LogEtaState log_eta;
};

// The full line for a snapshot, with colour escapes when `colour` is true;
// no carriage return or line clearing.
std::string render_progress_line(const ProgressSnapshot& snapshot, bool colour = true);

// Where a meter draws. `force` draws even when `fd` is not a terminal (tests).
struct DrawTarget {
    int fd = 2;
    bool force = false;
};

class ProgressMeter {
public:
    ProgressMeter(ProgressKind kind, std::uint64_t length, std::string message, LogEtaState log_eta,
                  DrawTarget target);
    ~ProgressMeter();
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    // Adds n to the position; callable from any thread.
    void inc(std::uint64_t n) noexcept {
        position_.fetch_add(n, std::memory_order_relaxed);
        if (drawing_.load(std::memory_order_relaxed)) maybe_draw();
    }
    void set_length(std::uint64_t n) noexcept;
    // Completes the bar (position becomes the length), draws it a last time
    // and leaves it on the terminal. Later calls do nothing.
    void finish() noexcept;

    std::uint64_t position() const noexcept { return position_.load(std::memory_order_relaxed); }
    std::uint64_t length() const noexcept { return length_.load(std::memory_order_relaxed); }
    bool is_finished() const noexcept { return finished_.load(std::memory_order_acquire); }
    // Whether the meter writes anything at all.
    bool is_drawing() const noexcept { return drawing_.load(std::memory_order_relaxed); }
    std::chrono::milliseconds tick_interval() const noexcept { return tick_; }
    ProgressSnapshot snapshot() const;

private:
    using Clock = std::chrono::steady_clock;

    void maybe_draw() noexcept;
    // Draws under `draw_mutex_` (held by the caller), spending one token of the
    // budget unless `forced`. Returns false when the budget is empty.
    bool draw_locked(bool forced, bool final_line) noexcept;
    void ticker_loop() noexcept;
    void stop_ticker() noexcept;
    ProgressSnapshot snapshot_at(Clock::time_point now) const;

    const ProgressKind kind_;
    const std::string message_;
    const LogEtaState log_eta_;
    const int fd_;
    const std::chrono::milliseconds tick_;
    const Clock::time_point start_;

    std::atomic<std::uint64_t> position_{0};
    std::atomic<std::uint64_t> length_{0};
    std::atomic<bool> drawing_{false};
    std::atomic<bool> finished_{false};
    // Clock count at which the budget holds a token again; inc compares
    // against it before it tries the lock.
    std::atomic<Clock::rep> next_draw_{0};

    // Guarded by draw_mutex_.
    mutable std::mutex draw_mutex_;
    double tokens_ = 20.0;
    Clock::time_point refilled_at_;
    std::uint32_t spinner_frame_ = 0;
    bool drawn_once_ = false;
    CountRate rate_;
    Clock::time_point finished_at_{};

    std::mutex tick_mutex_;
    std::condition_variable tick_wake_;
    bool stopping_ = false;
    std::thread ticker_;
};

std::unique_ptr<ProgressMeter> new_count_progress_bar(std::uint64_t length, std::string message);
std::unique_ptr<ProgressMeter> new_log_progress_bar(std::uint64_t done_before, std::uint64_t to_insert,
                                                    std::string message);
// The same bars on an explicit target.
std::unique_ptr<ProgressMeter> new_count_progress_bar(std::uint64_t length, std::string message,
                                                      DrawTarget target);
std::unique_ptr<ProgressMeter> new_log_progress_bar(std::uint64_t done_before, std::uint64_t to_insert,
                                                    std::string message, DrawTarget target);

}  // namespace kovra
