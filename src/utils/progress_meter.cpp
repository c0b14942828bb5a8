/*
 * Draws one self-overwriting terminal line per meter. inc and set_length update atomics and try a
 * throttled redraw, and a ticker thread redraws at a fixed interval. Both paths end in draw_locked
 * under draw_mutex_, which spends a budget token, samples the rate, renders a snapshot, fits it to
 * the terminal width and writes it after a carriage return. finish and the destructor stop the
 * ticker first, then draw a final forced line and end it with a newline. The formatting helpers
 * are free functions, so a snapshot renders without a meter.
 */
#include "utils/progress_meter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace kovra {
namespace {

// Width of the bar in visible characters.
constexpr int kBarWidth = 40;
// At most this many redraws can be spent in a burst, and one token comes back per kRefill.
constexpr double kBudget = 20.0;
constexpr auto kRefill = std::chrono::milliseconds(50);
// Smoothing time of the count bar's rate estimate.
constexpr double kRateTau = 5.0;

constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kDimWhite = "\x1b[37m\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

constexpr std::string_view kSpinner[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr std::string_view kFilled = "━";
constexpr std::string_view kHead = "━";
constexpr std::string_view kEmpty = "─";

// Formats one double; output longer than the 63 characters the stack buffer holds is formatted
// again into a heap string of the reported size.
std::string printf_string(const char* format, double value) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, format, value);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, value);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Empty text gets no escapes, so a full or empty bar emits no stray style codes.
void append_styled(std::string& out, std::string_view style, std::string_view text, bool colour) {
    if (colour && !text.empty()) {
        out += style;
        out += text;
        out += kReset;
    } else {
        out += text;
    }
}

// A NaN fraction fails `fraction > 0.0` and draws as empty. Fraction 0.5 gives 20 filled, 1 head
// and 19 empty cells; fraction 1.0 gives 40 filled, no head and no empty cells.
std::string bar_text(double fraction, bool colour) {
    if (!(fraction > 0.0)) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    int filled = static_cast<int>(fraction * kBarWidth);
    int head = (fraction > 0.0 && filled < kBarWidth) ? 1 : 0;
    int empty = kBarWidth - filled - head;
    std::string done;
    for (int i = 0; i < filled; ++i) done += kFilled;
    if (head) done += kHead;
    std::string rest;
    for (int i = 0; i < empty; ++i) rest += kEmpty;
    std::string out;
    append_styled(out, kCyan, done, colour);
    append_styled(out, kDimWhite, rest, colour);
    return out;
}

// Cuts a drawn line to `columns` visible characters, keeping escape
// sequences, so a narrow terminal does not wrap and break the redraw.
std::string fit_to_columns(const std::string& line, std::size_t columns) {
    std::string out;
    std::size_t visible = 0;
    std::size_t i = 0;
    bool cut = false;
    while (i < line.size()) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        // An escape sequence is copied whole and takes no column. A CSI sequence runs to its first
        // byte in 0x40..0x7e, for example the 'm' of "\x1b[32m".
        if (c == 0x1b) {
            std::size_t j = i + 1;
            if (j < line.size() && line[j] == '[') {
                ++j;
                while (j < line.size() && !(line[j] >= 0x40 && line[j] <= 0x7e)) ++j;
                if (j < line.size()) ++j;
            }
            out.append(line, i, j - i);
            i = j;
            continue;
        }
        // The length comes from the UTF-8 lead byte, and each code point counts as one column. The
        // three-byte spinner glyph "⠋" and the bar characters each take one column.
        std::size_t len = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        if (visible >= columns) {
            cut = true;
            i += len;
            continue;
        }
        out.append(line, i, len);
        ++visible;
        i += len;
    }
    // Text past the cut may have carried the reset of a style, so one is added to stop colour
    // leaking into the terminal.
    if (cut) out += kReset;
    return out;
}

// Loops over partial writes and retries on EINTR. Any other error, or a write of zero bytes,
// returns false.
bool write_all(int fd, const std::string& text) noexcept {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// ln 0! and ln 1! are both 0, so inputs below 2 return 0 rather than the formula's value. The
// constant is 2π.
double stirling_ln_factorial(double x) {
    if (x < 2.0) return 0.0;
    return x * std::log(x) - x + 0.5 * std::log(6.283185307179586 * x);
}

// s_span is the estimated cost of the whole job. The fraction done at position p is (S(a+p) -
// S(a)) / s_span. For a = 0 and b = 100, s_span = S(100) ≈ 363.7. When the span is 0, the fraction
// is not finite and the estimate reads "-".
LogEtaState make_log_eta_state(std::uint64_t done_before, std::uint64_t to_insert) {
    LogEtaState s;
    s.done_before = done_before;
    s.s_done_before = stirling_ln_factorial(static_cast<double>(done_before));
    double total = static_cast<double>(done_before) + static_cast<double>(to_insert);
    s.s_span = stirling_ln_factorial(total) - s.s_done_before;
    return s;
}

// The thresholds test the integer and the division only scales the printed value; for example,
// 1500 prints as "1.5k".
std::string format_si_count(std::uint64_t n) {
    if (n < 1000) return std::to_string(n);
    double v = static_cast<double>(n);
    if (n < 1000000) return printf_string("%.1fk", v / 1000.0);
    if (n < 1000000000) return printf_string("%.1fM", v / 1000000.0);
    return printf_string("%.1fB", v / 1000000000.0);
}

// For example, 3725 seconds prints as "[01:02:05]".
std::string format_elapsed(std::uint64_t s) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "[%02llu:%02llu:%02llu]", static_cast<unsigned long long>(s / 3600),
                  static_cast<unsigned long long>((s % 3600) / 60), static_cast<unsigned long long>(s % 60));
    return buf;
}

std::string format_log_eta(std::uint64_t position, double elapsed_seconds, const LogEtaState& state) {
    // Fewer than two items or under half a second gives too little to extrapolate from.
    if (position < 2 || elapsed_seconds < 0.5) return "estimating…";
    double done = static_cast<double>(state.done_before) + static_cast<double>(position);
    double f = (stirling_ln_factorial(done) - state.s_done_before) / state.s_span;
    // Written so that a NaN fraction also reads "-".
    if (!(f > 0.0 && f < 1.0)) return "-";
    // Remaining time is the elapsed time scaled by cost left over cost done. With f = 0.25 after
    // 10 s, r = 30 s.
    double r = elapsed_seconds * (1.0 - f) / f;
    // "%.0f" rounds half to even; the parts are rounded separately, no carry.
    if (r < 60.0) return printf_string("%.0fs", r);
    // For r = 187.4 this gives "3m " plus "07s", which reads "3m 07s".
    if (r < 3600.0) return printf_string("%.0fm ", std::floor(r / 60.0)) + printf_string("%02.0fs", std::fmod(r, 60.0));
    return printf_string("%.0fh ", std::floor(r / 3600.0)) + printf_string("%02.0fm", std::fmod(r, 3600.0) / 60.0);
}

// Picks the largest unit the rounded seconds reach. 's' takes everything under a minute, including
// 0. For example, 5400 s reaches 'h', and round(1.5) gives "2h".
std::string format_compact_duration(double seconds) {
    if (!(seconds >= 0.0) || !std::isfinite(seconds)) return "0s";
    struct Unit {
        double size;
        char letter;
    };
    static constexpr Unit units[] = {
        {365.0 * 86400.0, 'y'}, {7.0 * 86400.0, 'w'}, {86400.0, 'd'}, {3600.0, 'h'}, {60.0, 'm'}, {1.0, 's'},
    };
    double whole = std::round(seconds);
    for (const Unit& u : units) {
        if (whole >= u.size || u.letter == 's') {
            double v = std::round(whole / u.size);
            return printf_string("%.0f", v) + u.letter;
        }
    }
    return "0s";
}

// The line is built from the spinner, message, bar, counts, ETA and elapsed time. A length of 0
// draws a full bar. The count bar shows SI-scaled counts and reads "0s" once the position reaches
// the length; the insertion bar shows the exact counts.
std::string render_progress_line(const ProgressSnapshot& s, bool colour) {
    std::string out;
    std::string_view spinner = s.finished ? std::string_view(" ") : kSpinner[s.spinner_frame % std::size(kSpinner)];
    append_styled(out, kGreen, spinner, colour);
    out += ' ';
    out += s.message;
    out += ' ';
    double fraction = s.length == 0 ? 1.0 : static_cast<double>(s.position) / static_cast<double>(s.length);
    out += bar_text(fraction, colour);
    out += ' ';
    if (s.kind == ProgressKind::Count) {
        out += format_si_count(s.position);
        out += '/';
        out += format_si_count(s.length);
        out += " ETA ";
        out += format_compact_duration(s.position >= s.length ? 0.0 : s.eta_seconds);
    } else {
        out += std::to_string(s.position);
        out += '/';
        out += std::to_string(s.length);
        out += " ETA ";
        out += format_log_eta(s.position, s.elapsed_seconds, s.log_eta);
    }
    out += ' ';
    // A negative elapsed time prints as zero rather than wrapping in the unsigned cast.
    double whole = s.elapsed_seconds > 0.0 ? std::floor(s.elapsed_seconds) : 0.0;
    append_styled(out, kDimWhite, format_elapsed(static_cast<std::uint64_t>(whole)), colour);
    return out;
}

// Samples where time does not advance or the position falls are dropped. Otherwise both totals
// decay by exp(-dt/5) and then take the new stretch; for dt = 1 the decay is about 0.82.
void CountRate::sample(double seconds, std::uint64_t position) noexcept {
    const double dt = seconds - sampled_at_;
    if (!(dt > 0.0) || position < sampled_position_) return;
    const double decay = std::exp(-dt / kRateTau);
    units_ = units_ * decay + static_cast<double>(position - sampled_position_);
    time_ = time_ * decay + dt;
    sampled_at_ = seconds;
    sampled_position_ = position;
}

// The rate is folded up to now on a copy, so this method stays const. For example, 100 units over
// 2 weighted seconds with 300 left gives 6 s. -1 means nothing has been observed yet.
double CountRate::remaining(double seconds, std::uint64_t position, std::uint64_t length) const noexcept {
    if (position >= length) return 0.0;
    CountRate now = *this;
    now.sample(seconds, position);
    if (!(now.units_ > 0.0) || !(now.time_ > 0.0)) return -1.0;
    return static_cast<double>(length - position) * now.time_ / now.units_;
}

// The count bar ticks every 80 ms and the insertion bar every 100 ms.
ProgressMeter::ProgressMeter(ProgressKind kind, std::uint64_t length, std::string message, LogEtaState log_eta,
                             DrawTarget target)
    : kind_(kind),
      message_(std::move(message)),
      log_eta_(log_eta),
      fd_(target.fd),
      tick_(kind == ProgressKind::Count ? std::chrono::milliseconds(80) : std::chrono::milliseconds(100)),
      start_(Clock::now()),
      length_(length),
      refilled_at_(start_) {
    // A negative descriptor never draws. Otherwise the meter draws on a terminal, or on any
    // descriptor when forced.
    bool draw = target.fd >= 0 && (target.force || ::isatty(target.fd) == 1);
    drawing_.store(draw, std::memory_order_relaxed);
    // next_draw_ starts at the start time, so the first inc may draw at once.
    next_draw_.store(start_.time_since_epoch().count(), std::memory_order_relaxed);
    if (draw) {
        try {
            // If the thread cannot be started, the error is swallowed and the meter runs without a
            // ticker.
            ticker_ = std::thread([this] { ticker_loop(); });
        } catch (const std::system_error&) {
            // No ticker: the bar still redraws on inc and on finish.
        }
    }
}

ProgressMeter::~ProgressMeter() {
    // The ticker is joined before draw_mutex_ is taken, because the ticker itself locks
    // draw_mutex_ while drawing.
    stop_ticker();
    // Dropped unfinished: leave the line as it stands and end it.
    if (!finished_.load(std::memory_order_acquire) && drawing_.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(draw_mutex_);
        // The newline is written only if this forced draw succeeded and a line was drawn before,
        // so a meter that never drew leaves no blank line.
        if (drawn_once_ && draw_locked(true, false)) write_all(fd_, "\n");
    }
}

void ProgressMeter::set_length(std::uint64_t n) noexcept {
    length_.store(n, std::memory_order_relaxed);
    if (drawing_.load(std::memory_order_relaxed)) maybe_draw();
}

void ProgressMeter::finish() noexcept {
    if (finished_.load(std::memory_order_acquire)) return;
    // The first check skips the work without locking. The ticker must be joined before draw_mutex_
    // is held, because joining it while holding the mutex could wait forever on its draw.
    stop_ticker();
    std::lock_guard<std::mutex> lock(draw_mutex_);
    // The check is repeated under the lock, so when two threads call finish together only one of
    // them completes the bar.
    if (finished_.load(std::memory_order_relaxed)) return;
    position_.store(length_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // finished_at_ freezes the elapsed time that later snapshots report.
    finished_at_ = Clock::now();
    finished_.store(true, std::memory_order_release);
    if (drawing_.load(std::memory_order_relaxed) && draw_locked(true, true)) write_all(fd_, "\n");
}

ProgressSnapshot ProgressMeter::snapshot() const {
    std::lock_guard<std::mutex> lock(draw_mutex_);
    return snapshot_at(Clock::now());
}

// The caller holds draw_mutex_, since finished_at_, spinner_frame_ and rate_ are read here.
ProgressSnapshot ProgressMeter::snapshot_at(Clock::time_point now) const {
    ProgressSnapshot s;
    s.kind = kind_;
    s.position = position_.load(std::memory_order_relaxed);
    s.length = length_.load(std::memory_order_relaxed);
    s.message = message_;
    s.finished = finished_.load(std::memory_order_relaxed);
    Clock::time_point until = s.finished ? finished_at_ : now;
    s.elapsed_seconds = std::chrono::duration<double>(until - start_).count();
    s.spinner_frame = spinner_frame_;
    s.log_eta = log_eta_;
    // With no work left, eta_seconds keeps its -1 default.
    if (s.length > s.position) s.eta_seconds = rate_.remaining(s.elapsed_seconds, s.position, s.length);
    return s;
}

void ProgressMeter::maybe_draw() noexcept {
    // This cheap atomic test lets most inc calls return without touching the mutex.
    if (Clock::now().time_since_epoch().count() < next_draw_.load(std::memory_order_relaxed)) return;
    // try_to_lock means a worker never waits while another thread draws; it simply skips this
    // redraw.
    std::unique_lock<std::mutex> lock(draw_mutex_, std::try_to_lock);
    if (!lock.owns_lock() || finished_.load(std::memory_order_relaxed)) return;
    draw_locked(false, false);
}

bool ProgressMeter::draw_locked(bool forced, bool final_line) noexcept {
    Clock::time_point now = Clock::now();
    // Only whole 50 ms periods are credited, and refilled_at_ moves by exactly those periods, so
    // the remainder carries over. For example, 130 ms gives 2 tokens and advances refilled_at_ by
    // 100 ms.
    auto refills = (now - refilled_at_) / kRefill;
    if (refills > 0) {
        tokens_ = std::min(kBudget, tokens_ + static_cast<double>(refills));
        refilled_at_ += refills * kRefill;
    }
    if (tokens_ >= 1.0) {
        tokens_ -= 1.0;
    } else if (!forced) {
        next_draw_.store((refilled_at_ + kRefill).time_since_epoch().count(), std::memory_order_relaxed);
        return false;
    }
    // If tokens remain, the next inc may draw now; otherwise it must wait for the next refill.
    next_draw_.store(tokens_ >= 1.0 ? now.time_since_epoch().count()
                                    : (refilled_at_ + kRefill).time_since_epoch().count(),
                     std::memory_order_relaxed);

    rate_.sample(std::chrono::duration<double>(now - start_).count(), position_.load(std::memory_order_relaxed));
    // The final line keeps the spinner frame, since a finished line draws a blank instead of the
    // spinner.
    if (!final_line) ++spinner_frame_;

    std::string line;
    try {
        line = render_progress_line(snapshot_at(now), true);
        struct winsize ws {};
        // One column is left free so the cursor never reaches the last column and the line does
        // not wrap.
        if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) line = fit_to_columns(line, ws.ws_col - 1u);
        // The carriage return redraws over the old line, and "\x1b[K" erases whatever a longer
        // previous line left behind.
        line = "\r" + line + "\x1b[K";
    } catch (...) {
        // Out of memory while drawing: skip this redraw, the work goes on.
        return false;
    }
    if (!write_all(fd_, line)) {
        // A target that cannot be written to makes the meter silent.
        drawing_.store(false, std::memory_order_relaxed);
        return false;
    }
    drawn_once_ = true;
    return true;
}

void ProgressMeter::ticker_loop() noexcept {
    std::unique_lock<std::mutex> lock(tick_mutex_);
    while (!stopping_) {
        // The predicate makes the wait end at once when stop_ticker has set stopping_, instead of
        // drawing one more tick.
        if (tick_wake_.wait_for(lock, tick_, [this] { return stopping_; })) break;
        // tick_mutex_ is released before draw_mutex_ is taken, so stop_ticker can set stopping_
        // while a draw is running.
        lock.unlock();
        {
            std::lock_guard<std::mutex> draw_lock(draw_mutex_);
            if (!finished_.load(std::memory_order_relaxed) && drawing_.load(std::memory_order_relaxed))
                draw_locked(false, false);
        }
        lock.lock();
    }
}

void ProgressMeter::stop_ticker() noexcept {
    {
        std::lock_guard<std::mutex> lock(tick_mutex_);
        // stopping_ is set under tick_mutex_ so the waiting ticker cannot miss the notification. A
        // second call finds the thread no longer joinable and only sets the flag again.
        stopping_ = true;
    }
    tick_wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
}

std::unique_ptr<ProgressMeter> new_count_progress_bar(std::uint64_t length, std::string message,
                                                      DrawTarget target) {
    return std::make_unique<ProgressMeter>(ProgressKind::Count, length, std::move(message), LogEtaState{}, target);
}

std::unique_ptr<ProgressMeter> new_log_progress_bar(std::uint64_t done_before, std::uint64_t to_insert,
                                                    std::string message, DrawTarget target) {
    // The bar's length is only the items to insert; done_before enters only the cost estimate.
    LogEtaState state = make_log_eta_state(done_before, to_insert);
    return std::make_unique<ProgressMeter>(ProgressKind::Insertion, to_insert, std::move(message), state, target);
}

std::unique_ptr<ProgressMeter> new_count_progress_bar(std::uint64_t length, std::string message) {
    // The public factories draw on standard error and only when it is a terminal.
    return new_count_progress_bar(length, std::move(message), DrawTarget{STDERR_FILENO, false});
}

std::unique_ptr<ProgressMeter> new_log_progress_bar(std::uint64_t done_before, std::uint64_t to_insert,
                                                    std::string message) {
    return new_log_progress_bar(done_before, to_insert, std::move(message), DrawTarget{STDERR_FILENO, false});
}

}  // namespace kovra
