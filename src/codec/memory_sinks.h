// Sinks in memory: one that only counts (the size pass) and one that fills
// a buffer reserved at exactly that size. Every sink offers
//   bool put(const std::uint8_t* data, std::size_t n)  one primitive
//   bool put_varint(std::uint64_t v)                   marker and payload
// returning false once a write has failed (memory sinks never fail).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/varint.h"

namespace kovra::codec {

class CountingSink {
public:
    bool put(const std::uint8_t*, std::size_t n) {
        count_ += n;
        return true;
    }
    bool put_varint(std::uint64_t v) {
        count_ += varint_length(v);
        return true;
    }
    std::uint64_t count() const { return count_; }

private:
    std::uint64_t count_ = 0;
};

// Writes through a cursor into room the caller has made.
class BufferSink {
public:
    explicit BufferSink(std::uint8_t* cursor) : cursor_(cursor) {}
    bool put(const std::uint8_t* data, std::size_t n) {
        if (n != 0) std::memcpy(cursor_, data, n);
        cursor_ += n;
        return true;
    }
    bool put_varint(std::uint64_t v) {
        cursor_ += codec::put_varint(cursor_, v);
        return true;
    }
    std::uint8_t* cursor() const { return cursor_; }

private:
    std::uint8_t* cursor_;
};

}  // namespace kovra::codec
