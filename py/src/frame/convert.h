// Turning an operation's result into new Python objects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/class_object.h"
#include "frame/extract.h"
#include "frame/py_error.h"

namespace kovra::py {

// The primary template has no definition, so returning a type without a specialisation fails to
// compile.
template <typename T>
struct ToPython;

template <typename T>
PyResult<ObjectRef> to_python(T&& value) {
    // cv and reference qualifiers are stripped, so a const std::string& result uses
    // ToPython<std::string>.
    return ToPython<std::remove_cvref_t<T>>::convert(std::forward<T>(value));
}

// A null pointer means the Python call failed and set an exception; otherwise the new reference is
// owned by the ObjectRef.
inline PyResult<ObjectRef> checked(PyObject* made) {
    if (!made) return fetch_error();
    return ObjectRef::steal(made);
}

template <>
struct ToPython<ObjectRef> {
    static PyResult<ObjectRef> convert(ObjectRef value) { return value; }
};
template <>
struct ToPython<bool> {
    // True and False are singletons, so nothing is allocated.
    static PyResult<ObjectRef> convert(bool value) { return ObjectRef::borrow(value ? Py_True : Py_False); }
};
// bool is an unsigned integral type, so it is excluded here to leave it to the bool specialisation
// alone.
template <typename T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
struct ToPython<T> {
    static PyResult<ObjectRef> convert(T value) {
        // Every unsigned width widens to unsigned long long, so even the top of a 64-bit range
        // converts exactly.
        return checked(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value)));
    }
};
template <typename T>
    requires(std::is_integral_v<T> && std::is_signed_v<T>)
struct ToPython<T> {
    static PyResult<ObjectRef> convert(T value) { return checked(PyLong_FromLongLong(static_cast<long long>(value))); }
};
template <typename T>
    requires std::is_floating_point_v<T>
struct ToPython<T> {
    // A 32-bit float widens exactly.
    static PyResult<ObjectRef> convert(T value) { return checked(PyFloat_FromDouble(static_cast<double>(value))); }
};
template <>
struct ToPython<std::string> {
    static PyResult<ObjectRef> convert(const std::string& value) { return checked(text_to_str(value).release()); }
};
template <>
struct ToPython<std::string_view> {
    static PyResult<ObjectRef> convert(std::string_view value) { return checked(text_to_str(value).release()); }
};
template <>
struct ToPython<Bytes> {
    static PyResult<ObjectRef> convert(const Bytes& value) {
        // The byte count is passed explicitly, so embedded zero bytes are kept.
        return checked(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(value.data.data()),
                                                 static_cast<Py_ssize_t>(value.data.size())));
    }
};
template <typename T>
struct ToPython<std::optional<T>> {
    static PyResult<ObjectRef> convert(std::optional<T> value) {
        // An empty optional becomes None; a set one converts its value by its own type's rule.
        if (!value) return ObjectRef::borrow(Py_None);
        return to_python(std::move(*value));
    }
};

template <typename... Ts>
PyResult<ObjectRef> tuple_of(Ts&&... values) {
    // The tuple is sized from the pack: two values give a 2-tuple.
    ObjectRef tuple = ObjectRef::steal(PyTuple_New(sizeof...(Ts)));
    if (!tuple) return fetch_error();
    Py_ssize_t index = 0;
    std::optional<PyErr> failure;
    // The fold over && runs items left to right and stops at the first failure, leaving later
    // slots empty; the tuple is then dropped with whatever it holds.
    bool ok = ([&] {
        PyResult<ObjectRef> item = to_python(std::forward<Ts>(values));
        if (!item) {
            failure = std::move(item).error();
            return false;
        }
        // SET_ITEM takes over the item's reference, and index++ places items in argument order.
        PyTuple_SET_ITEM(tuple.get(), index++, item->release());
        return true;
    }() && ...);
    // ok is false only after an item failed, so failure is set here.
    if (!ok) return Unexpected{std::move(*failure)};
    return tuple;
}

template <typename A, typename B>
struct ToPython<std::pair<A, B>> {
    static PyResult<ObjectRef> convert(std::pair<A, B> value) {
        return tuple_of(std::move(value.first), std::move(value.second));
    }
};
template <typename... Ts>
struct ToPython<std::tuple<Ts...>> {
    static PyResult<ObjectRef> convert(std::tuple<Ts...> value) {
        return std::apply([](auto&&... items) { return tuple_of(std::move(items)...); }, std::move(value));
    }
};

template <typename T>
struct ToPython<std::vector<T>> {
    static PyResult<ObjectRef> convert(std::vector<T> values) {
        ObjectRef list = ObjectRef::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
        if (!list) return fetch_error();
        for (std::size_t i = 0; i < values.size(); ++i) {
            PyResult<ObjectRef> item;
            // A std::vector<bool> element is a proxy object; casting it to bool picks the bool
            // conversion.
            if constexpr (std::is_same_v<T, bool>)
                item = to_python(static_cast<bool>(values[i]));
            else
                item = to_python(std::move(values[i]));
            // Returning drops the list along with the items already placed in it.
            if (!item) return Unexpected{std::move(item).error()};
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item->release());
        }
        return list;
    }
};

// A native value of one of the package's classes becomes a new object.
template <PackageClass T>
    requires(!std::is_enum_v<T>)
struct ToPython<T> {
    // The value moves into a new instance of the class through create_object.
    static PyResult<ObjectRef> convert(T value) { return create_object<T>(std::move(value)); }
};

}  // namespace kovra::py
