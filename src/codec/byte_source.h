// Reading from a byte string. Every source offers
//   bool take(std::uint8_t* out, std::size_t n)              one primitive
//   bool varint(IntegerWidth expected, std::uint64_t& value)
//   bool take_bytes(std::vector<std::uint8_t>& out, std::uint64_t count)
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
    bool varint(IntegerWidth expected, std::uint64_t& value) {
        const VarintRead read = remaining() >= longest_varint ? read_varint_unchecked(cursor_, expected)
                                                              : read_varint_checked(cursor_, remaining(), expected);
        switch (read.outcome) {
            case VarintRead::Outcome::Value:
                value = read.value;
                cursor_ += read.consumed;
                return true;
            case VarintRead::Outcome::End:
                return fail(UnexpectedEnd{read.value});
            case VarintRead::Outcome::WrongWidth:
                break;
        }
        return fail(InvalidIntegerType{expected, read.found});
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
    const std::uint8_t* begin_;
    const std::uint8_t* cursor_;
    const std::uint8_t* end_;
};

}  // namespace kovra::codec
