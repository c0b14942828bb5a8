// The codec's sink over a FileWriter and its source over a FileReader (see
// memory_sinks.h and byte_source.h for what sinks and sources offer).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "codec/byte_source.h"
#include "codec/failures.h"
#include "codec/file_reader.h"
#include "codec/file_writer.h"
#include "codec/varint.h"

namespace kovra::codec {

// Hands each primitive to the writer and counts the bytes handed over; the
// first failing write stops the encoding with the count before it.
class WriterSink {
public:
    explicit WriterSink(FileWriter& writer) : writer_(writer) {}

    [[gnu::always_inline]] bool put(const std::uint8_t* data, std::size_t n) {
        if (std::uint8_t* room = writer_.buffer_room(n)) [[likely]] {
            // An empty byte sequence may come with a null pointer.
            if (n != 0) std::memcpy(room, data, n);
            writer_.commit_buffered(n);
            count_ += n;
            return true;
        }
        return put_through(data, n);
    }

    // The marker and the payload are two primitives, as a reader asks for
    // them; with room for any varint in the buffer both go straight in.
    [[gnu::always_inline]] bool put_varint(std::uint64_t v) {
        if (std::uint8_t* room = writer_.buffer_room(longest_varint)) [[likely]] {
            const std::size_t n = codec::put_varint(room, v);
            writer_.commit_buffered(n);
            count_ += n;
            return true;
        }
        std::uint8_t bytes[longest_varint];
        const std::size_t n = codec::put_varint(bytes, v);
        return put_through(bytes, 1) && (n == 1 || put_through(bytes + 1, n - 1));
    }

    EncodeFailure&& failure() && { return std::move(failure_); }

private:
    [[gnu::noinline]] bool put_through(const std::uint8_t* data, std::size_t n) {
        auto written = writer_.write(data, n);
        if (!written) {
            failure_ = EncodeFailure{std::move(written).error(), count_};
            return false;
        }
        count_ += n;
        return true;
    }

    FileWriter& writer_;
    std::uint64_t count_ = 0;
    EncodeFailure failure_;
};

// Asks the reader for exactly each primitive's bytes; a failed request
// reports its full size as `additional`.
class ReaderSource : public FailureSlot {
public:
    explicit ReaderSource(FileReader& reader) : reader_(reader) {}

    [[gnu::always_inline]] bool take(std::uint8_t* out, std::size_t n) {
        if (const std::uint8_t* buffered = reader_.peek_buffered(n)) [[likely]] {
            std::memcpy(out, buffered, n);
            reader_.skip_buffered(n);
            return true;
        }
        return take_through(out, n);
    }

    // A whole longest varint in the buffer is read at once; the outcome is
    // that of the two requests, marker then payload.
    [[gnu::always_inline]] bool varint(IntegerWidth expected, std::uint64_t& value) {
        if (const std::uint8_t* buffered = reader_.peek_buffered(longest_varint)) [[likely]] {
            const VarintRead read = read_varint_unchecked(buffered, expected);
            if (read.outcome == VarintRead::Outcome::Value) [[likely]] {
                reader_.skip_buffered(read.consumed);
                value = read.value;
                return true;
            }
            reader_.skip_buffered(1);
            return fail(InvalidIntegerType{expected, read.found});
        }
        std::uint8_t bytes[longest_varint];
        if (!take(bytes, 1)) return false;
        if (bytes[0] <= largest_single_byte) {
            value = bytes[0];
            return true;
        }
        const MarkerMeaning m = meaning_of_marker(bytes[0], expected);
        if (m.refused) return fail(InvalidIntegerType{expected, m.found});
        if (!take(bytes + 1, m.payload)) return false;
        value = load_payload(bytes + 1, m.payload);
        return true;
    }

    template <typename T>
    bool take_varints(IntegerWidth expected, std::uint64_t count, std::vector<T>& out) {
        return take_each_varint(*this, expected, count, out);
    }

    // One request of `count` bytes, filled in bounded steps so a count the
    // file cannot satisfy reserves no more than the file held.
    bool take_bytes(std::vector<std::uint8_t>& out, std::uint64_t count) {
        out.clear();
        std::uint64_t filled = 0;
        while (filled < count) {
            const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count - filled, step_bytes));
            out.resize(static_cast<std::size_t>(filled) + step);
            auto read = reader_.read_exact(out.data() + filled, step);
            if (!read) return fail(IoFailure{std::move(read).error(), count});
            filled += step;
        }
        return true;
    }

    // A first step only; the vector grows with the elements that do arrive.
    std::size_t reservable(std::uint64_t count, std::size_t) const {
        return static_cast<std::size_t>(std::min<std::uint64_t>(count, step_elements));
    }

private:
    [[gnu::noinline]] bool take_through(std::uint8_t* out, std::size_t n) {
        auto read = reader_.read_exact(out, n);
        if (!read) return fail(IoFailure{std::move(read).error(), n});
        return true;
    }

    static constexpr std::uint64_t step_bytes = std::uint64_t{1} << 16;
    static constexpr std::uint64_t step_elements = 1024;

    FileReader& reader_;
};

}  // namespace kovra::codec
