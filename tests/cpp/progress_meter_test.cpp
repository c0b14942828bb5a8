/*
 * Tests the progress meter: its pure formatting helpers, the CountRate estimator of remaining
 * time, the rendered bar line, and meters drawing to different targets. A DrawTarget pairs a file
 * descriptor with a force flag; a meter draws when the descriptor is a terminal or when drawing is
 * forced, and an fd of -1 never draws. Output sent to pipes is drained by a reader thread while
 * the meter works, and the write end is closed only after the meter is destroyed so the reader
 * sees end of file. Redraw counts are bounded by counting carriage returns in the captured output.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "utils/progress_meter.h"

namespace kovra {
namespace {

// Counts non-overlapping occurrences by resuming each search just past the previous match.
std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

TEST(ProgressFormat, SiCount) {
    // One decimal is kept above 999, and a value stays in its unit until it reaches the next power
    // of 1000; for example 999999 shows as "1000.0k" and B is the largest unit.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"},           {999, "999"},         {1000, "1.0k"},         {1050, "1.1k"},
        {999999, "1000.0k"}, {1000000, "1.0M"},   {1234567, "1.2M"},      {999999999, "1000.0M"},
        {3000000000ULL, "3.0B"}, {18446744073709551615ULL, "18446744073.7B"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(format_si_count(n), text) << n;
}

TEST(ProgressFormat, Elapsed) {
    // Hours do not wrap at 24 and widen past two digits.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "[00:00:00]"}, {59, "[00:00:59]"}, {3725, "[01:02:05]"}, {86399, "[23:59:59]"},
        {86400, "[24:00:00]"}, {360000, "[100:00:00]"},
    };
    for (const auto& [s, text] : cases) EXPECT_EQ(format_elapsed(s), text) << s;
}

TEST(ProgressFormat, CompactDuration) {
    // Negative durations clamp to "0s"; the value is rounded and shown only in its largest whole
    // unit, so 59.6 s is "1m", 3 days stay "3d" and 400 days are "1y".
    const std::pair<double, const char*> cases[] = {
        {-1.0, "0s"}, {0.0, "0s"}, {0.4, "0s"}, {42.0, "42s"}, {59.4, "59s"}, {59.6, "1m"},
        {180.0, "3m"}, {7200.0, "2h"}, {3.0 * 86400, "3d"}, {14.0 * 86400, "2w"}, {400.0 * 86400, "1y"},
    };
    for (const auto& [s, text] : cases) EXPECT_EQ(format_compact_duration(s), text) << s;
}

// The approximation returns 0 below 2, and at 10 gives 15.096 against ln(10!) of about 15.104.
TEST(ProgressFormat, StirlingLnFactorial) {
    EXPECT_EQ(stirling_ln_factorial(0.0), 0.0);
    EXPECT_EQ(stirling_ln_factorial(1.999), 0.0);
    EXPECT_DOUBLE_EQ(stirling_ln_factorial(2.0), 0.6518064846045359);
    EXPECT_DOUBLE_EQ(stirling_ln_factorial(10.0), 15.096082009642156);
    LogEtaState s = make_log_eta_state(10, 990);
    EXPECT_EQ(s.done_before, 10u);
    EXPECT_DOUBLE_EQ(s.s_done_before, 15.096082009642156);
    // The span runs from S(10) to S(10 + 990) = S(1000), about 5912.128, so the second argument is
    // the count still to insert.
    EXPECT_DOUBLE_EQ(s.s_span, 5912.128095154832 - 15.096082009642156);
}

TEST(ProgressFormat, LogEta) {
    // 100 done before and 1000 to go; f is the fraction of the span covered at position 300, that
    // is S(400).
    const LogEtaState state = make_log_eta_state(100, 1000);
    const std::uint64_t p = 300;
    const double f = (stirling_ln_factorial(400.0) - state.s_done_before) / state.s_span;
    // The elapsed time that leaves `remaining` seconds at position p.
    auto elapsed_for = [&](double remaining) { return remaining * f / (1.0 - f); };

    struct Case {
        std::uint64_t position;
        double elapsed;
        const char* text;
    };
    const Case cases[] = {
        {0, 100.0, "estimating…"},
        {1, 100.0, "estimating…"},
        {p, 0.49, "estimating…"},
        {1100, 100.0, "-"},  // past the end: fraction beyond 1
        {1000, 100.0, "-"},  // exactly done
        {p, elapsed_for(42.2), "42s"},
        {p, elapsed_for(59.6), "60s"},
        {p, elapsed_for(187.2), "3m 07s"},
        {p, elapsed_for(119.6), "1m 60s"},
        {p, elapsed_for(3900.0), "1h 05m"},
        {p, elapsed_for(2 * 3600.0 + 59.7 * 60), "2h 60m"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_log_eta(c.position, c.elapsed, state), c.text) << c.position;

    // Nothing to insert, or a span too small for the estimate: never a number.
    EXPECT_EQ(format_log_eta(5, 10.0, make_log_eta_state(0, 0)), "-");
    EXPECT_EQ(format_log_eta(2, 10.0, make_log_eta_state(0, 1)), "-");
}

// A steady run after a start-up pause, sampled as the redraws would sample
// it (every 50 ms and once right after the start): the estimate at `at`.
double estimate_during_run(double startup, double rate, std::uint64_t length, double at) {
    CountRate r;
    auto position = [&](double t) {
        return t <= startup ? std::uint64_t{0} : std::min(length, static_cast<std::uint64_t>((t - startup) * rate));
    };
    // The first rows can land a few units early, before the others have begun.
    r.sample(0.001, 3);
    double t = 0.05;
    for (; t < at; t += 0.05) r.sample(t, position(t));
    // The final estimate is taken at the exact time `at`, after the last regular sample.
    return r.remaining(at, position(at), length);
}

TEST(ProgressRate, EstimateIsSteadyFromTheStart) {
    const struct {
        double startup, rate;
        std::uint64_t length;
        double at, within;  // relative error allowed
    } cases[] = {
        // A nine-second run whose workers need 20 ms to start.
        {0.02, 1e6, 9'000'000, 0.1, 0.3},
        {0.02, 1e6, 9'000'000, 0.25, 0.1},
        {0.02, 1e6, 9'000'000, 4.0, 0.02},
        // A four-second run.
        {0.005, 2.5e6, 10'000'000, 0.1, 0.1},
        {0.005, 2.5e6, 10'000'000, 2.0, 0.02},
        // An hour-long one.
        {0.05, 1e4, 36'000'000, 0.5, 0.15},
        {0.05, 1e4, 36'000'000, 30.0, 0.01},
    };
    for (const auto& c : cases) {
        // The true remaining time is the units left at `at` divided by the rate; the allowed error
        // shrinks as the run goes on.
        const double truth = (static_cast<double>(c.length) - (c.at - c.startup) * c.rate) / c.rate;
        EXPECT_NEAR(estimate_during_run(c.startup, c.rate, c.length, c.at), truth, truth * c.within)
            << "length " << c.length << " at " << c.at;
    }
}

TEST(ProgressRate, FollowsChangesAndKnowsItsLimits) {
    CountRate r;
    // A negative estimate means unknown: nothing has been done yet, so there is no rate to use.
    EXPECT_LT(r.remaining(0.5, 0, 100), 0.0);  // nothing done yet: unknown
    EXPECT_EQ(r.remaining(0.5, 100, 100), 0.0);
    // One unit a second for ten seconds, then four a second.
    for (int t = 1; t <= 10; ++t) r.sample(t, static_cast<std::uint64_t>(t));
    EXPECT_NEAR(r.remaining(10.0, 10, 1000), 990.0, 1.0);
    std::uint64_t position = 10;
    for (int t = 11; t <= 40; ++t) r.sample(t, position += 4);
    // After thirty samples at the new rate the estimate must follow it to within five seconds.
    EXPECT_NEAR(r.remaining(40.0, position, 1000), (1000.0 - position) / 4.0, 5.0);
}

TEST(ProgressFormat, CountLine) {
    ProgressSnapshot s;
    s.kind = ProgressKind::Count;
    s.position = 1500;
    s.length = 3000;
    s.message = "Computing edges";
    s.elapsed_seconds = 3725.9;
    s.eta_seconds = 42.0;
    std::string plain = render_progress_line(s, false);
    EXPECT_NE(plain.find(" Computing edges "), std::string::npos) << plain;
    EXPECT_NE(plain.find(" 1.5k/3.0k ETA 42s [01:02:05]"), std::string::npos) << plain;
    // The bar has 40 cells; half done fills 20 and adds one head, leaving 19 empty cells.
    EXPECT_EQ(count_of(plain, "━"), 21u) << plain;  // 20 filled and the head
    EXPECT_EQ(count_of(plain, "─"), 19u) << plain;
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);

    std::string coloured = render_progress_line(s, true);
    // The spinner is green, the filled part cyan, and the empty part and elapsed time dim white,
    // followed by a reset.
    EXPECT_NE(coloured.find("\x1b[32m"), std::string::npos);                      // spinner
    EXPECT_NE(coloured.find("\x1b[36m━"), std::string::npos);                     // filled part
    EXPECT_NE(coloured.find("\x1b[37m\x1b[2m─"), std::string::npos);             // empty part
    EXPECT_NE(coloured.find("\x1b[37m\x1b[2m[01:02:05]\x1b[0m"), std::string::npos);

    s.position = 0;
    s.length = 0;
    s.finished = true;
    plain = render_progress_line(s, false);
    // A finished line starts with a blank spinner, and a zero length counts as full, so all 40
    // cells are filled.
    EXPECT_EQ(plain.rfind("  Computing edges ", 0), 0u) << plain;  // blank spinner when finished
    EXPECT_NE(plain.find(" 0/0 ETA 0s "), std::string::npos) << plain;
    EXPECT_EQ(count_of(plain, "━"), 40u);
}

TEST(ProgressFormat, InsertionLine) {
    ProgressSnapshot s;
    s.kind = ProgressKind::Insertion;
    s.position = 1234;
    s.length = 5000;
    s.message = "Building index";
    s.elapsed_seconds = 0.2;
    s.log_eta = make_log_eta_state(0, 5000);
    std::string plain = render_progress_line(s, false);
    EXPECT_NE(plain.find(" Building index "), std::string::npos) << plain;
    // Insertion lines show raw counts rather than SI units, and at 0.2 s elapsed the log ETA is
    // still estimating.
    EXPECT_NE(plain.find(" 1234/5000 ETA estimating… [00:00:00]"), std::string::npos) << plain;
}

TEST(ProgressMeter, StateWithoutTerminal) {
    // Descriptor -1 without forcing never draws, so only the meter's state is checked.
    auto meter = new_count_progress_bar(10, "Computing kernel", DrawTarget{-1, false});
    EXPECT_FALSE(meter->is_drawing());
    // Count meters tick every 80 ms, log meters every 100 ms.
    EXPECT_EQ(meter->tick_interval(), std::chrono::milliseconds(80));
    meter->inc(3);
    meter->inc(4);
    EXPECT_EQ(meter->position(), 7u);
    meter->set_length(40);
    EXPECT_EQ(meter->length(), 40u);
    EXPECT_EQ(meter->snapshot().message, "Computing kernel");
    meter->finish();
    EXPECT_TRUE(meter->is_finished());
    // finish moves the position to the length; a second finish must be harmless.
    EXPECT_EQ(meter->position(), 40u);
    meter->finish();

    auto log = new_log_progress_bar(7, 20, "Extending index", DrawTarget{-1, false});
    EXPECT_EQ(log->length(), 20u);
    EXPECT_EQ(log->tick_interval(), std::chrono::milliseconds(100));
    EXPECT_EQ(log->snapshot().log_eta.done_before, 7u);
}

TEST(ProgressMeter, ConcurrentIncSumsExactly) {
    for (bool drawing : {false, true}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::string sink;
        // The reader drains the pipe so a drawing meter never blocks on a full pipe buffer.
        std::thread reader([&] {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fds[0], buf, sizeof buf)) > 0) sink.append(buf, static_cast<std::size_t>(n));
        });
        {
            auto meter = new_count_progress_bar(8 * 100000, "Computing kNN", DrawTarget{fds[1], drawing});
            std::vector<std::thread> workers;
            for (int t = 0; t < 8; ++t)
                workers.emplace_back([&] {
                    // Eight threads each add 100000 single units; the total must be exact with no
                    // lost increments.
                    for (int i = 0; i < 100000; ++i) meter->inc(1);
                });
            for (auto& w : workers) w.join();
            EXPECT_EQ(meter->position(), 800000u);
            // The meter leaves scope before the write end is closed, so its last output is written
            // first and the reader then sees end of file.
            meter->finish();
        }
        ::close(fds[1]);
        reader.join();
        ::close(fds[0]);
        // A pipe gets output only when drawing is forced.
        EXPECT_EQ(sink.empty(), !drawing);
    }
}

// Output written to a pipe by a meter, drained while the meter works.
struct PipeCapture {
    int fds[2] = {-1, -1};
    std::string text;
    std::thread reader;
    // Starts the reader at once, so writes to fds[1] never block while the meter is alive.
    PipeCapture() {
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        reader = std::thread([this] {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
        });
    }
    // Closing the write end ends the reader's loop; call this only after the meter writing to it
    // has been destroyed.
    std::string finish() {
        ::close(fds[1]);
        reader.join();
        ::close(fds[0]);
        return text;
    }
};

TEST(ProgressMeter, PipeGetsNothingUnlessForced) {
    PipeCapture quiet;
    {
        auto meter = new_count_progress_bar(10, "Computing edges", DrawTarget{quiet.fds[1], false});
        EXPECT_FALSE(meter->is_drawing());
        meter->inc(10);
        meter->finish();
    }
    EXPECT_EQ(quiet.finish(), "");

    PipeCapture forced;
    {
        auto meter = new_count_progress_bar(10, "Computing edges", DrawTarget{forced.fds[1], true});
        meter->inc(4);
        meter->finish();
    }
    std::string out = forced.finish();
    // Finishing after four of ten units still draws the full count, and the final line ends with a
    // newline.
    EXPECT_NE(out.find("10/10"), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n');
}

TEST(ProgressMeter, RedrawsStayWithinBudget) {
    PipeCapture capture;
    const auto start = std::chrono::steady_clock::now();
    {
        auto meter = new_count_progress_bar(1000000, "Searching", DrawTarget{capture.fds[1], true});
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) meter->inc(1);
        meter->finish();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string out = capture.finish();
    // Each redraw begins with a carriage return, so counting them counts draws.
    std::size_t draws = count_of(out, "\r");
    // 20 at once, then one per 50 ms; the final line is drawn regardless.
    EXPECT_GE(draws, 2u);
    EXPECT_LE(static_cast<double>(draws), 20.0 + seconds / 0.05 + 2.0) << draws;
}

TEST(ProgressMeter, DrawsOnPseudoTerminal) {
    int master = -1, slave = -1;
    // Skips the test where no pseudo-terminal can be opened.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
    std::string out;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buf[4096];
        while (true) {
            // Polls in 50 ms steps and stops once done is set and a poll finds no data, so output
            // written before the meters ended is still read.
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0) break;
                out.append(buf, static_cast<std::size_t>(n));
            } else if (done.load()) {
                break;
            }
        }
    });
    {
        auto meter = new_count_progress_bar(0, "Computing edges", DrawTarget{slave, false});
        // The slave side is a terminal, so the meter draws without being forced.
        EXPECT_TRUE(meter->is_drawing());
        meter->set_length(1234);
        meter->inc(600);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a few ticks
        meter->inc(634);
        meter->finish();
    }
    {
        // Dropped unfinished: the line stays as it was and is ended.
        auto meter = new_log_progress_bar(0, 50, "Building index", DrawTarget{slave, false});
        meter->inc(7);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    done = true;
    reader.join();
    ::close(slave);
    ::close(master);
    EXPECT_NE(out.find("Computing edges"), std::string::npos) << out;
    // The length set after creation is used, and finish shows both counts in SI form.
    EXPECT_NE(out.find("1.2k/1.2k"), std::string::npos) << out;
    EXPECT_NE(out.find("Building index"), std::string::npos) << out;
    EXPECT_NE(out.find("7/50"), std::string::npos) << out;
    // Each meter ends its line with exactly one newline, whether it was finished or destroyed
    // unfinished.
    EXPECT_EQ(count_of(out, "\n"), 2u) << out;
}

}  // namespace
}  // namespace kovra
