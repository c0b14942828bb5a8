// The shape every enumeration class shares: one member object per value,
// created once per process and reused; int() gives the value, repr() the
// class name and member name, == and != accept a member of the same class or
// an int. No constructor, no hash.
//
// An enumeration is declared by specialising `Enumeration<E>` with its dotted
// name, docstring (or null) and member table.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "frame/class_object.h"
#include "frame/convert.h"
#include "frame/entry.h"
#include "frame/stub_registry.h"

namespace kovra::py {

template <typename E>
struct EnumMember {
    const char* name;
    E value;
};

// Specialised per enumeration: qualified_name, doc, members.
template <typename E>
struct Enumeration;

template <typename E>
concept EnumerationType = std::is_enum_v<E> && sizeof(E) == 1 && requires {
    { Enumeration<E>::qualified_name } -> std::convertible_to<const char*>;
    Enumeration<E>::members;
};

template <EnumerationType E>
struct PyClass<E> {
    static constexpr const char* qualified_name = Enumeration<E>::qualified_name;
    static const ClassSpec& spec();
};

namespace detail {

template <typename E>
struct MemberCells {
    std::array<std::atomic<PyObject*>, 256> cells{};
    std::mutex gate;
};

template <typename E>
MemberCells<E>& member_cells() {
    static MemberCells<E> cells;
    return cells;
}

}  // namespace detail

// The one member object of value `value` (a new reference).
template <EnumerationType E>
PyResult<ObjectRef> enum_member(E value) {
    auto& cells = detail::member_cells<E>();
    auto& cell = cells.cells[static_cast<std::uint8_t>(value)];
    if (PyObject* member = cell.load()) return ObjectRef::borrow(member);

    PyTypeObject* type = get_type<E>();
    if (PyObject* member = cell.load()) return ObjectRef::borrow(member);  // made while the class filled

    // Wait for another thread creating this member without holding the
    // interpreter lock it may need.
    std::unique_lock gate(cells.gate, std::defer_lock);
    lock_without_interpreter(gate);
    if (PyObject* member = cell.load()) return ObjectRef::borrow(member);
    PyResult<ObjectRef> made = create_object_of_type<E>(type, E(value));
    if (!made) return made;  // the cell stays empty; a later request retries
    cell.store(ObjectRef(*made).release());  // the cell's reference lives as long as the process
    return made;
}

template <EnumerationType E>
struct ToPython<E> {
    static PyResult<ObjectRef> convert(E value) { return enum_member(value); }
};

namespace detail {

template <EnumerationType E>
const std::string& member_repr(E value) {
    static const std::array<std::string, 256> texts = [] {
        std::array<std::string, 256> out;
        std::string_view cls = class_name<E>;
        for (const auto& member : Enumeration<E>::members)
            out[static_cast<std::uint8_t>(member.value)] = std::string(cls) + "." + member.name;
        return out;
    }();
    return texts[static_cast<std::uint8_t>(value)];
}

template <EnumerationType E>
PyResult<ObjectRef> enum_repr(const E& self) {
    const std::string& text = member_repr(self);
    return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

template <EnumerationType E>
PyResult<ObjectRef> enum_int(const E& self) {
    return to_python(static_cast<std::uint8_t>(self));
}

template <EnumerationType E>
ObjectRef enum_compare(const E& self, PyObject* other, int op) {
    if (op != Py_EQ && op != Py_NE) return ObjectRef::borrow(Py_NotImplemented);
    bool equal;
    if (is_instance<E>(other)) {
        equal = instance_of<E>(other)->value == self;
    } else {
        long long number = PyLong_AsLongLong(other);
        if (number == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return ObjectRef::borrow(Py_NotImplemented);
        }
        equal = static_cast<long long>(static_cast<std::uint8_t>(self)) == number;
    }
    return ObjectRef::borrow((equal == (op == Py_EQ)) ? Py_True : Py_False);
}

template <EnumerationType E, std::size_t I>
PyResult<ObjectRef> make_member() {
    PyResult<PyTypeObject*> type = try_get_type<E>();
    if (!type) return Unexpected{std::move(type).error()};
    return enum_member(Enumeration<E>::members[I].value);
}

template <EnumerationType E, std::size_t... I>
std::vector<ClassAttribute> member_attributes(std::index_sequence<I...>) {
    return {ClassAttribute{Enumeration<E>::members[I].name, &make_member<E, I>}...};
}


// The enumeration's registry record: name, module, docstring and members,
// read off its declaration; member documentation is empty.
template <EnumerationType E>
struct EnumRecords {
    static constexpr auto members = [] {
        constexpr auto& declared = Enumeration<E>::members;
        std::array<StubEnumMember, std::tuple_size_v<std::remove_cvref_t<decltype(declared)>>> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = StubEnumMember{declared[i].name, ""};
        return out;
    }();
    static constexpr StubEnum record{
        .name = class_name<E>,
        .module = module_of(Enumeration<E>::qualified_name),
        .doc = doc_without_signature(Enumeration<E>::doc),
        .members = members,
        .identity = &stub_identity<E>,
    };
    static inline StubNode<StubEnum> node{&record};
    static inline const bool registered = register_stub_record(node);
};

}  // namespace detail

// The default text of an enumeration member, such as "LeidenObjective.Modularity";
// "..." when the class object cannot be built.
template <EnumerationType E>
std::string render_default_value(E value) {
    return detail::render_python_value(
        [](const void* v) -> PyResult<ObjectRef> {
            PyResult<PyTypeObject*> type = try_get_type<E>();
            if (!type) return Unexpected{std::move(type).error()};
            return enum_member(*static_cast<const E*>(v));
        },
        &value);
}

template <EnumerationType E>
const ClassSpec& PyClass<E>::spec() {
    (void)&detail::EnumRecords<E>::registered;
    static const ClassSpec spec = [] {
        ClassSpec s;
        s.doc = Enumeration<E>::doc;
        s.slots = {repr_slot<&detail::enum_repr<E>>(), int_slot<&detail::enum_int<E>>(),
                   richcompare_slot<&detail::enum_compare<E>>()};
        s.attributes = detail::member_attributes<E>(
            std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(Enumeration<E>::members)>>>{});
        return s;
    }();
    return spec;
}

}  // namespace kovra::py
