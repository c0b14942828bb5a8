// A value or the error that prevented it; errors travel up as values and
// become exceptions only at the Python boundary.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace kovra {

// Wraps an error so a Result can tell it from a value, even when T and E are the same type.
template <typename E>
struct Unexpected {
    E error;
};

// Lets Unexpected{e} deduce its error type.
template <typename E>
Unexpected(E) -> Unexpected<E>;

template <typename T, typename E>
class [[nodiscard]] Expected {
public:
    using value_type = T;
    using error_type = E;

    // Only available when T is default-constructible; it holds a value-initialised T.
    Expected()
        requires std::is_default_constructible_v<T>
        : state_(std::in_place_index<0>) {}
    // Implicit, so a function returning Result<T> can return a plain T.
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    // Takes any Unexpected whose error converts to E, so fail and the *_error helpers return into
    // every Result.
    template <typename U>
        requires std::is_convertible_v<U, E>
    Expected(Unexpected<U> u) : state_(std::in_place_index<1>, std::move(u.error)) {}

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    // std::get throws std::bad_variant_access when an error is held, so test the bool first.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    // On an rvalue the value is moved out.
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(state_); }
    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Expected<void, E> {
public:
    using value_type = void;
    using error_type = E;

    // A default-constructed Expected is a success; error_ means something only once failed_ is
    // true.
    Expected() = default;
    template <typename U>
        requires std::is_convertible_v<U, E>
    Expected(Unexpected<U> u) : error_(std::move(u.error)), failed_(true) {}

    bool has_value() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return !failed_; }
    // Does nothing, so generic code can call value() on either form.
    void value() const {}

    E& error() & { return error_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_{};
    bool failed_ = false;
};

}  // namespace kovra
