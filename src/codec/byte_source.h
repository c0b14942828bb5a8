// Reading from a byte string. Every source offers
//   bool take(std::uint8_t* out, std::size_t n)              one primitive
//   bool varint(IntegerWidth expected, std::uint64_t& value)
//   bool take_bytes(std::vector<std::uint8_t>& out, std::uint64_t count)
//   bool take_varints(IntegerWidth expected, std::uint64_t count, std::vector<T>& out)
//   std::size_t reservable(std::uint64_t count, std::size_t min_size)
//   bool fail(kind)                                          records a failure
// returning false once reading has failed; the failure is then kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "codec/failures.h"
#include "codec/varint.h"

namespace kovra::codec {

// `count` varints appended one by one, storage growing from what the
// source allows to reserve.
template <typename Source, typename T>
bool take_each_varint(Source& source, IntegerWidth expected, std::uint64_t count, std::vector<T>& out) {
    out.clear();
    out.reserve(source.reservable(count, 1));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t value = 0;
        if (!source.varint(expected, value)) return false;
        out.push_back(static_cast<T>(value));
    }
    return true;
}

class ByteSource : public FailureSlot {
public:
    explicit ByteSource(std::span<const std::uint8_t> bytes)
        : begin_(bytes.data()), cursor_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    std::size_t remaining() const { return static_cast<std::size_t>(end_ - cursor_); }
    std::size_t consumed() const { return static_cast<std::size_t>(cursor_ - begin_); }

    bool take(std::uint8_t* out, std::size_t n) {
        if (remaining() < n) return fail(UnexpectedEnd{n - remaining()});
        std::memcpy(out, cursor_, n);
        cursor_ += n;
        return true;
    }

    // With a whole longest varint left the bounds checks are skipped; both
    // paths give the same value and the same failure.
    [[gnu::always_inline]] bool varint(IntegerWidth expected, std::uint64_t& value) {
        const VarintRead read = remaining() >= longest_varint
                                    ? read_varint_unchecked(cursor_, expected)
                                    : read_varint_checked(cursor_, remaining(), expected);
        if (read.outcome != VarintRead::Outcome::Value) [[unlikely]]
            return refuse(read, expected);
        value = read.value;
        cursor_ += read.consumed;
        return true;
    }

    // `count` varints into `out`: the plain loop of the bulk of the index
    // file (neighbour lists).
    template <typename T>
    bool take_varints(IntegerWidth expected, std::uint64_t count, std::vector<T>& out) {
        // More than the remaining bytes could hold: read up to the failure.
        if (count > remaining()) return take_each_varint(*this, expected, count, out);
        out.resize(static_cast<std::size_t>(count));
        for (T& item : out) {
            std::uint64_t value = 0;
            if (!varint(expected, value)) return false;
            item = static_cast<T>(value);
        }
        return true;
    }

    // A byte sequence is one primitive: its length is checked before
    // anything is reserved or copied.
    bool take_bytes(std::vector<std::uint8_t>& out, std::uint64_t count) {
        if (remaining() < count) return fail(UnexpectedEnd{count - remaining()});
        out.assign(cursor_, cursor_ + count);
        cursor_ += count;
        return true;
    }

    // No more elements than the remaining bytes could hold.
    std::size_t reservable(std::uint64_t count, std::size_t min_size) const {
        return static_cast<std::size_t>(std::min<std::uint64_t>(count, remaining() / min_size));
    }

private:
    [[gnu::cold, gnu::noinline]] bool refuse(const VarintRead& read, IntegerWidth expected) {
        if (read.outcome == VarintRead::Outcome::End) return fail(UnexpectedEnd{read.value});
        return fail(InvalidIntegerType{expected, read.found});
    }

    const std::uint8_t* begin_;
    const std::uint8_t* cursor_;
    const std::uint8_t* end_;
};

}  // namespace kovra::codec
