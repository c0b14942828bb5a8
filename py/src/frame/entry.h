// The call entry: one guarded trampoline per calling form. A class or module
// declares each callable once, as
//
//   method<"save", &edge_store_save, arg<"path">>(doc)
//   function<"find_communities", &find_communities, arg<"graph">, arg<"gamma", 1.0>, ...>(doc)
//
// and the body receives plain C++ values: the trampoline matches the
// arguments to the parameters, downcasts and borrows the object (shared for
// `const T&`, exclusive for `T&`), extracts each parameter in declaration
// order, runs the body and converts its result, releasing the borrow on every
// path. Failures become exceptions at this boundary and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <new>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "frame/arguments.h"
#include "frame/class_object.h"
#include "frame/convert.h"
#include "frame/extract.h"
#include "frame/internal_failure_exception.h"
#include "frame/py_error.h"
#include "frame/stub_registry.h"
#include "frame/stub_signature.h"
#include "utils/error.h"
#include "utils/fixed_string.h"
#include "utils/internal_failure.h"

namespace kovra::py {

using kovra::FixedString;

// Default of a parameter that may be left out and then arrives as nullopt.
struct Absent {};
// As a default, absent makes fallback return a value-initialised holder, e.g. an empty
// std::optional.
inline constexpr Absent absent{};

// A positional-or-keyword parameter, optionally with a default.
template <FixedString Name, auto... Default>
struct arg;

template <FixedString Name>
struct arg<Name> {
    static constexpr std::string_view name = Name.view();
    static constexpr bool keyword_only = false;
    // Without a default, a parameter that arrives with no value makes extract_parameter end in
    // internal_failure.
    static constexpr bool has_default = false;
};

template <FixedString Name, auto Default>
struct arg<Name, Default> {
    static constexpr std::string_view name = Name.view();
    static constexpr bool keyword_only = false;
    static constexpr bool has_default = true;
    static constexpr auto default_value = Default;

    template <typename T>
    static T fallback() {
        // arg<"gamma", 1.0> with a double holder yields 1.0; with a float holder the cast narrows
        // it.
        if constexpr (std::is_same_v<std::remove_cv_t<decltype(Default)>, Absent>)
            return T{};
        else
            return static_cast<T>(Default);
    }
};

// A keyword-only parameter.
template <FixedString Name, auto... Default>
struct kwarg : arg<Name, Default...> {
    // Only keyword_only changes; this member hides the base's, while the name and default come
    // from arg.
    static constexpr bool keyword_only = true;
};

// A parameter whose Python type the body's C++ type does not tell (an
// object the body sorts out itself), e.g. typed<arg<"idx">, stub::Union<...>>.
template <typename Spec, typename Type>
struct typed : Spec {
    using stub_type = Type;
};

namespace detail {

// -- failure boundary -------------------------------------------------------

void enter_call();
void leave_call();
void report_foreign_exception(const char* what);

// Runs `body` (returning PyResult<R>) and turns every way it can fail into
// the current Python exception; returns nullopt then.
template <typename F>
auto run_guarded(F&& body) noexcept -> std::optional<typename std::invoke_result_t<F>::value_type> {
    // Incremented before the try; every exception is caught below, so leave_call always balances
    // it.
    enter_call();
    std::optional<typename std::invoke_result_t<F>::value_type> outcome;
    try {
        // A failed result is made the current Python exception, leaving outcome empty.
        auto result = body();
        if (result)
            outcome.emplace(std::move(*result));
        else
            std::move(result).error().restore();
    } catch (const InternalFailureError& failure) {
        // A failure raised as InternalFailureError gets its own message and no standard-error
        // report, unlike other exceptions.
        raise_internal_failure(failure.message());
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, which it derives from, so running out of memory becomes
        // MemoryError rather than an internal failure.
        PyErr_NoMemory();
    } catch (const std::exception& failure) {
        report_foreign_exception(failure.what());
        raise_internal_failure(failure.what());
    } catch (...) {
        report_foreign_exception(nullptr);
        raise_internal_failure("internal failure without a message");
    }
    leave_call();
    // Empty on every failure path, each of which has set a Python exception.
    return outcome;
}

template <typename F>
PyObject* guarded_object(F&& body) noexcept {
    // A null return with an exception set is how the interpreter learns the call failed.
    std::optional<ObjectRef> result = run_guarded(std::forward<F>(body));
    return result ? result->release() : nullptr;
}

// -- signatures ----------------------------------------------------------------

template <typename F>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
    using result = R;
    using params = std::tuple<A...>;
};
template <typename R, typename... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};

template <typename Tuple, std::size_t Offset, typename Seq>
struct SliceImpl;
// E.g. tuple<const G&, int, double, Captured> with Offset 1 and Count 2 gives tuple<int, double>.
template <typename Tuple, std::size_t Offset, std::size_t... I>
struct SliceImpl<Tuple, Offset, std::index_sequence<I...>> {
    using type = std::tuple<std::tuple_element_t<Offset + I, Tuple>...>;
};
template <typename Tuple, std::size_t Offset, std::size_t Count>
using Slice = typename SliceImpl<Tuple, Offset, std::make_index_sequence<Count>>::type;

template <typename Tuple>
constexpr bool ends_with_captured() {
    // The empty case is split off because tuple_element with index size-1 would not compile for
    // size 0.
    if constexpr (std::tuple_size_v<Tuple> == 0)
        return false;
    else
        return std::is_same_v<std::remove_cvref_t<std::tuple_element_t<std::tuple_size_v<Tuple> - 1, Tuple>>, Captured>;
}

// -- parameters ------------------------------------------------------------------

template <typename P>
struct ParamTraits {
    using Holder = std::remove_cvref_t<P>;
    static PyResult<Holder> extract(PyObject* o) { return Extract<Holder>::from(o); }
    // A reference parameter gets the holder as an lvalue; a by-value parameter gets it as an
    // rvalue so it can move out.
    static decltype(auto) pass(Holder& h) {
        if constexpr (std::is_reference_v<P>)
            return static_cast<Holder&>(h);
        else
            return static_cast<Holder&&>(h);
    }
};

// A package object read in place under a shared borrow for the call.
template <PackageClass T>
struct ParamTraits<const T&> {
    using Holder = SharedRef<T>;
    // The shared borrow lives in the holder, so the object stays borrowed until the holders are
    // destroyed after the call.
    static PyResult<Holder> extract(PyObject* o) {
        PyResult<Instance<T>*> instance = downcast<T>(o);
        if (!instance) return Unexpected{std::move(instance).error()};
        return SharedRef<T>::take(*instance);
    }
    static const T& pass(Holder& h) { return h.get(); }
};

// The object itself, for owners that read it by their own rules.
template <>
struct ParamTraits<PyObject*> {
    using Holder = PyObject*;
    // The object pointer passes through unchanged, with no downcast or conversion.
    static PyResult<Holder> extract(PyObject* o) { return o; }
    static PyObject* pass(Holder h) { return h; }
};

template <typename Spec, typename P>
PyResult<typename ParamTraits<P>::Holder> extract_parameter(PyObject* slot) {
    using Holder = typename ParamTraits<P>::Holder;
    // A null slot means the caller gave no value for this parameter.
    if (!slot) {
        if constexpr (Spec::has_default) {
            return Holder(Spec::template fallback<Holder>());
        } else {
            // Arguments are parsed before extraction, so a required parameter reaching here with
            // no value means the two disagree.
            internal_failure("a required parameter reached extraction without a value");
        }
    }
    PyResult<Holder> value = ParamTraits<P>::extract(slot);
    // The error is wrapped with the parameter's name.
    if (!value) return Unexpected{argument_error(Spec::name, std::move(value).error())};
    return value;
}

// Extracts every parameter in order, stopping at the first failure, then
// calls `call` with the values.
template <typename Specs, typename Params, typename Call, std::size_t... I>
PyResult<ObjectRef> with_parameters([[maybe_unused]] PyObject** slots, Call&& call, std::index_sequence<I...>) {
    // Optionals let each holder be built in place as its turn comes; holder types such as
    // SharedRef have no default constructor.
    std::tuple<std::optional<typename ParamTraits<std::tuple_element_t<I, Params>>::Holder>...> holders;
    std::optional<PyErr> failure;
    // The fold over && extracts in declaration order and stops at the first failure; holders
    // already filled are destroyed, releasing their borrows.
    bool ok = ([&] {
        auto value = extract_parameter<std::tuple_element_t<I, Specs>, std::tuple_element_t<I, Params>>(slots[I]);
        if (!value) {
            failure = std::move(value).error();
            return false;
        }
        std::get<I>(holders).emplace(std::move(*value));
        return true;
    }() && ...);
    if (!ok) return Unexpected{std::move(*failure)};
    // The holders outlive this call, so borrows last until the body has returned and its result is
    // converted.
    return call(ParamTraits<std::tuple_element_t<I, Params>>::pass(*std::get<I>(holders))...);
}

// -- results ---------------------------------------------------------------------

template <typename T>
struct IsExpected : std::false_type {};
template <typename T, typename E>
struct IsExpected<Expected<T, E>> : std::true_type {};

template <typename R>
PyResult<ObjectRef> convert_result(R&& result) {
    using Plain = std::remove_cvref_t<R>;
    if constexpr (IsExpected<Plain>::value) {
        // The body's error type is turned into a PyErr.
        if (!result) return Unexpected{PyErr(std::move(result).error())};
        // A successful Expected<void> becomes None.
        if constexpr (std::is_void_v<typename Plain::value_type>)
            return ObjectRef::borrow(Py_None);
        else
            return to_python(std::move(*result));
    } else {
        return to_python(std::forward<R>(result));
    }
}

template <auto Body, typename... A>
PyResult<ObjectRef> invoke(A&&... values) {
    using R = typename Signature<decltype(Body)>::result;
    // A void body is called for its effect and answers None.
    if constexpr (std::is_void_v<R>) {
        Body(std::forward<A>(values)...);
        return ObjectRef::borrow(Py_None);
    } else {
        return convert_result(Body(std::forward<A>(values)...));
    }
}

// -- descriptions ------------------------------------------------------------------

template <typename Owner>
constexpr std::string_view owner_name() {
    // Module functions have a void Owner and so no class name.
    if constexpr (std::is_void_v<Owner>)
        return {};
    else
        return class_name<Owner>;
}

template <typename Owner, FixedString Function, bool Capture, typename... Specs>
struct Describe {
    static constexpr std::size_t count = sizeof...(Specs);
    static constexpr std::array<std::string_view, count> names{Specs::name...};
    static constexpr std::array<bool, count> keyword_flags{Specs::keyword_only...};
    static constexpr std::array<bool, count> default_flags{Specs::has_default...};
    static constexpr std::size_t keyword_count = (std::size_t{0} + ... + (Specs::keyword_only ? 1 : 0));
    static constexpr std::size_t positional_count = count - keyword_count;
    // E.g. arg<"a">, kwarg<"b">, arg<"c"> fails to compile, because "c" would follow a
    // keyword-only parameter.
    static_assert([] {
        for (std::size_t i = 0; i < positional_count; ++i)
            if (keyword_flags[i]) return false;
        return true;
    }(), "keyword-only parameters come after the positional ones");

    static constexpr auto positional = [] {
        std::array<std::string_view, positional_count> out{};
        for (std::size_t i = 0; i < positional_count; ++i) out[i] = names[i];
        return out;
    }();
    static constexpr auto keyword_only = [] {
        std::array<KeywordOnly, keyword_count> out{};
        for (std::size_t i = 0; i < keyword_count; ++i)
            out[i] = KeywordOnly{names[positional_count + i], !default_flags[positional_count + i]};
        return out;
    }();
    // Counts leading positionals without defaults: arg<"a">, arg<"b", 1>, arg<"c"> gives 1,
    // stopping at the first default.
    static constexpr std::size_t required = [] {
        std::size_t r = 0;
        while (r < positional_count && !default_flags[r]) ++r;
        return r;
    }();
    // This one constant description is what the argument parsers read.
    static constexpr ParameterDescription value{Function.view(), owner_name<Owner>(), positional, required,
                                                keyword_only, Capture};
};

template <typename S>
struct SelfTraits;
// A const receiver takes a shared borrow, so several readers may hold it at once.
template <PackageClass T>
struct SelfTraits<const T&> {
    using Class = T;
    using Ref = SharedRef<T>;
};
// A mutable receiver takes the exclusive borrow, which fails while any other borrow is held.
template <PackageClass T>
struct SelfTraits<T&> {
    using Class = T;
    using Ref = ExclusiveRef<T>;
};

template <typename S>
PyResult<typename SelfTraits<S>::Ref> borrow_self(PyObject* self) {
    using T = typename SelfTraits<S>::Class;
    // self not being an instance of the class gives the downcast error rather than a borrow.
    PyResult<Instance<T>*> instance = downcast<T>(self);
    if (!instance) return Unexpected{std::move(instance).error()};
    // A held exclusive borrow refuses a shared one, and any held borrow refuses an exclusive one;
    // either way the call fails with a RuntimeError.
    return SelfTraits<S>::Ref::take(*instance);
}

// A callable's body split into its parts: an optional receiver first, the
// declared parameters, an optional Captured last.
template <auto Body, bool HasSelf, typename... Specs>
struct Shape {
    using Params = typename Signature<decltype(Body)>::params;
    // The body captures extra arguments exactly when its last parameter is Captured.
    static constexpr bool capture = ends_with_captured<Params>();
    static constexpr std::size_t offset = HasSelf ? 1 : 0;
    using Values = Slice<Params, offset, sizeof...(Specs)>;
    // E.g. a method body (const G&, int, double) with two specs has 3 = 1 + 2 + 0 parameters.
    static_assert(std::tuple_size_v<Params> == offset + sizeof...(Specs) + (capture ? 1 : 0),
                  "the body takes one value per declared parameter");
    using Specs_ = std::tuple<Specs...>;
};

// Parses a tuple-and-dict call, capturing extras when the body takes them.
template <typename D, bool Capture>
PyResult<Captured> parse_tuple_dict(PyObject* args, PyObject* kwargs, PyObject** slots) {
    // Only capturing bodies use the capturing parser; otherwise an empty Captured keeps the call
    // paths alike.
    if constexpr (Capture) {
        return parse_tuple_dict_arguments_capturing(D::value, args, kwargs, slots);
    } else {
        PyResult<void> parsed = parse_tuple_dict_arguments(D::value, args, kwargs, slots);
        if (!parsed) return Unexpected{std::move(parsed).error()};
        return Captured{};
    }
}

template <typename ShapeT, auto Body, typename Receiver>
PyResult<ObjectRef> run_body(PyObject** slots, Receiver&& receiver, Captured& captured) {
    using Values = typename ShapeT::Values;
    using Specs = typename ShapeT::Specs_;
    constexpr std::size_t n = std::tuple_size_v<Values>;
    // Parameters are extracted first; the receiver lambda then prepends the borrowed value, if
    // any, to the body's arguments.
    return with_parameters<Specs, Values>(
        slots,
        [&](auto&&... values) -> PyResult<ObjectRef> {
            if constexpr (ShapeT::capture)
                return receiver([&](auto&&... head) {
                    return invoke<Body>(std::forward<decltype(head)>(head)...,
                                        std::forward<decltype(values)>(values)..., std::move(captured));
                });
            else
                return receiver([&](auto&&... head) {
                    return invoke<Body>(std::forward<decltype(head)>(head)...,
                                        std::forward<decltype(values)>(values)...);
                });
        },
        std::make_index_sequence<n>{});
}

inline auto no_receiver() {
    // No receiver: the body gets only the extracted values.
    return [](auto&& call) { return call(); };
}

template <typename Ref>
auto receiver_of(Ref& ref) {
    // ref.get() is const T& for a shared borrow and T& for an exclusive one, matching the body's
    // receiver type.
    return [&ref](auto&& call) { return call(ref.get()); };
}

// C++ forbids zero-length arrays, so a callable with no parameters still gets one unused slot.
constexpr std::size_t slot_array_size(std::size_t n) { return n == 0 ? 1 : n; }

}  // namespace detail

// -- declarations ----------------------------------------------------------------------
//
// Every factory below returns a declaration: a constant object that converts
// into the interpreter's table entry (PyMethodDef, PyType_Slot or
// PyGetSetDef) and tells the type-stub registry what the member looks like
// from Python. The registry reads the same template arguments the entry
// runs on, so a signature and its record cannot part.

// What a class's comparison slot answers besides == and !=.
enum class Compares : std::uint8_t { Equality, EqualityAndOrder };

template <typename Result, typename Declaration>
struct Returning;

namespace detail {

// What a member gives the registry unless it says otherwise.
template <typename Self>
struct MemberDeclaration {
    // Each declaration type hides only the flags it changes.
    static constexpr bool stub_getter = false;  // a getter of the class's block
    static constexpr bool constructs = false;
    static constexpr bool compares_equal = false;
    static constexpr bool compares_order = false;
    static constexpr bool iterates = false;     // a __next__: the class is an iterator

    // For a body that hands back a Python object as it is: the Python type
    // of that object, e.g. .returns<stub::NDArray<stub::Float32>>().
    template <typename Result>
    constexpr Returning<Result, Self> returns() const {
        // The Returning copy keeps every member of this declaration and adds only the stub result
        // override.
        return Returning<Result, Self>(static_cast<const Self&>(*this));
    }
};

// What the registry records of a member Python calls: a StubMethod of the
// class's block (or a module function's record).
template <StubMethodKind Kind, FixedString Name, auto Body, bool HasSelf, typename... Specs>
struct CallableStub {
    using Shape_ = Shape<Body, HasSelf, Specs...>;
    static constexpr StubMethodKind stub_kind = Kind;
    static constexpr std::string_view stub_name = Name.view();
    // Whether the registry records captured extra arguments, read from the body's last parameter.
    static constexpr bool stub_capture = Shape_::capture;
    using stub_specs = std::tuple<Specs...>;
    using stub_values = typename Shape_::Values;
    using body_result = typename Signature<decltype(Body)>::result;
};

// A slot Python calls as the instance method `Name`.
template <FixedString Name, auto Body, typename... Specs>
using SlotMethod = CallableStub<StubMethodKind::Instance, Name, Body, true, Specs...>;

}  // namespace detail

template <typename Result, typename Declaration>
struct Returning : Declaration {
    using stub_result_override = Result;
    // Copies the declaration, so doc and any other fields carry over.
    constexpr explicit Returning(const Declaration& declaration) : Declaration(declaration) {}
};

// -- instance methods ----------------------------------------------------------------

template <FixedString Name, auto Body, typename... Specs>
struct MethodDeclaration : detail::MemberDeclaration<MethodDeclaration<Name, Body, Specs...>>,
                           detail::CallableStub<StubMethodKind::Instance, Name, Body, true, Specs...> {
    using Shape = detail::Shape<Body, true, Specs...>;
    using SelfParam = std::tuple_element_t<0, typename Shape::Params>;
    using Owner = typename detail::SelfTraits<SelfParam>::Class;
    using D = detail::Describe<Owner, Name, false, Specs...>;
    // Instance methods use fastcall parsing, which has no way to capture extra arguments.
    static_assert(!Shape::capture);

    const char* doc;
    constexpr explicit MethodDeclaration(const char* doc) : doc(doc) {}
    constexpr std::string_view stub_doc() const { return doc_without_signature(doc); }

    operator PyMethodDef() const {
        // A method with no parameters uses METH_NOARGS; the interpreter then passes null as the
        // unused second argument.
        if constexpr (sizeof...(Specs) == 0) {
            PyCFunction entry = [](PyObject* self, PyObject*) -> PyObject* {
                return detail::guarded_object([&]() -> PyResult<ObjectRef> {
                    // The borrow is taken inside the guard, so a refused borrow becomes an
                    // exception and the borrow is released on every path.
                    auto ref = detail::borrow_self<SelfParam>(self);
                    if (!ref) return Unexpected{std::move(ref).error()};
                    return detail::invoke<Body>(ref->get());
                });
            };
            return {D::value.function.data(), entry, METH_NOARGS, doc};
        } else {
            PyCFunctionFastWithKeywords entry = [](PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                                   PyObject* kwnames) -> PyObject* {
                return detail::guarded_object([&]() -> PyResult<ObjectRef> {
                    PyObject* slots[sizeof...(Specs)] = {};
                    // Arguments are parsed before self is borrowed, so a bad call never touches
                    // the borrow flag.
                    PyResult<void> parsed = parse_fastcall_arguments(D::value, args, nargs, kwnames, slots);
                    if (!parsed) return Unexpected{std::move(parsed).error()};
                    auto ref = detail::borrow_self<SelfParam>(self);
                    if (!ref) return Unexpected{std::move(ref).error()};
                    Captured none;
                    return detail::run_body<Shape, Body>(slots, detail::receiver_of(*ref), none);
                });
            };
            // The fastcall entry has a different signature; METH_FASTCALL | METH_KEYWORDS tells
            // the interpreter how to call it through the PyCFunction type.
            return {D::value.function.data(), reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry)),
                    METH_FASTCALL | METH_KEYWORDS, doc};
        }
    }
    void add_to(ClassSpec& spec) const { spec.methods.push_back(*this); }
};

template <FixedString Name, auto Body, typename... Specs>
constexpr MethodDeclaration<Name, Body, Specs...> method(const char* doc) {
    return MethodDeclaration<Name, Body, Specs...>(doc);
}

// -- static methods and module functions -------------------------------------------------

enum class StaticForm : std::uint8_t {
    FastCall,      // fast call with keywords
    TupleAndDict,  // may capture *args and **kwargs
};

template <StaticForm Form, typename Owner, FixedString Name, auto Body, typename... Specs>
struct StaticDeclaration : detail::MemberDeclaration<StaticDeclaration<Form, Owner, Name, Body, Specs...>>,
                           detail::CallableStub<StubMethodKind::Static, Name, Body, false, Specs...> {
    using Shape = detail::Shape<Body, false, Specs...>;
    static constexpr bool capture = Shape::capture;
    // E.g. static_method with a body ending in Captured does not compile; varargs_static must be
    // used.
    static_assert(Form == StaticForm::TupleAndDict || !capture, "only tuple-and-dict callables capture");
    using D = detail::Describe<Owner, Name, capture, Specs...>;

    const char* doc;
    // Records where the declaration was written, taken from the call site's default
    // source_location.
    StubLocation location;  // of a module function's record
    constexpr StaticDeclaration(const char* doc, std::source_location where)
        : doc(doc), location{where.file_name(), where.line(), where.column()} {}
    constexpr std::string_view stub_doc() const { return doc_without_signature(doc); }

    operator PyMethodDef() const {
        if constexpr (Form == StaticForm::FastCall) {
            PyCFunctionFastWithKeywords entry = [](PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                                   PyObject* kwnames) -> PyObject* {
                return detail::guarded_object([&]() -> PyResult<ObjectRef> {
                    PyObject* slots[detail::slot_array_size(sizeof...(Specs))] = {};
                    PyResult<void> parsed = parse_fastcall_arguments(D::value, args, nargs, kwnames, slots);
                    if (!parsed) return Unexpected{std::move(parsed).error()};
                    Captured none;
                    // Static methods and module functions have no receiver, so the body gets only
                    // its declared values.
                    return detail::run_body<Shape, Body>(slots, detail::no_receiver(), none);
                });
            };
            return {D::value.function.data(), reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry)),
                    METH_FASTCALL | METH_KEYWORDS | METH_STATIC, doc};
        } else {
            PyCFunctionWithKeywords entry = [](PyObject*, PyObject* args, PyObject* kwargs) -> PyObject* {
                return detail::guarded_object([&]() -> PyResult<ObjectRef> {
                    PyObject* slots[detail::slot_array_size(sizeof...(Specs))] = {};
                    PyResult<Captured> parsed = detail::parse_tuple_dict<D, capture>(args, kwargs, slots);
                    if (!parsed) return Unexpected{std::move(parsed).error()};
                    // The parsed Captured, empty when the body takes none, is handed on to the
                    // body.
                    return detail::run_body<Shape, Body>(slots, detail::no_receiver(), *parsed);
                });
            };
            return {D::value.function.data(), reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry)),
                    METH_VARARGS | METH_KEYWORDS | METH_STATIC, doc};
        }
    }
    void add_to(ClassSpec& spec) const { spec.methods.push_back(*this); }
};

template <typename Owner, FixedString Name, auto Body, typename... Specs>
constexpr auto static_method(const char* doc, std::source_location where = std::source_location::current()) {
    return StaticDeclaration<StaticForm::FastCall, Owner, Name, Body, Specs...>(doc, where);
}

template <typename Owner, FixedString Name, auto Body, typename... Specs>
constexpr auto varargs_static(const char* doc, std::source_location where = std::source_location::current()) {
    return StaticDeclaration<StaticForm::TupleAndDict, Owner, Name, Body, Specs...>(doc, where);
}

template <FixedString Name, auto Body, typename... Specs>
constexpr auto function(const char* doc, std::source_location where = std::source_location::current()) {
    return StaticDeclaration<StaticForm::FastCall, void, Name, Body, Specs...>(doc, where);
}

template <FixedString Name, auto Body, typename... Specs>
constexpr auto varargs_function(const char* doc, std::source_location where = std::source_location::current()) {
    return StaticDeclaration<StaticForm::TupleAndDict, void, Name, Body, Specs...>(doc, where);
}

// -- constructor and kernel call ------------------------------------------------------

// tp_new: the body returns the new native value (or an error); the object is
// made of the class that was called. `doc` is for the registry only: Python
// shows the class's docstring.
template <typename T, auto Body, typename... Specs>
struct ConstructorDeclaration : detail::MemberDeclaration<ConstructorDeclaration<T, Body, Specs...>>,
                                detail::CallableStub<StubMethodKind::Constructor, "__new__", Body, false, Specs...> {
    using Shape = detail::Shape<Body, false, Specs...>;
    using D = detail::Describe<T, "__new__", Shape::capture, Specs...>;

    // constructs marks this member for the registry as the class's __new__.
    static constexpr bool constructs = true;
    using stub_result_override = stub::Class<T>;

    const char* doc;
    constexpr explicit ConstructorDeclaration(const char* doc) : doc(doc) {}
    constexpr std::string_view stub_doc() const { return doc; }

    operator PyType_Slot() const {
        // subtype is the class actually called, which can be a subclass; the object is made of
        // that class.
        newfunc entry = [](PyTypeObject* subtype, PyObject* args, PyObject* kwargs) -> PyObject* {
            return detail::guarded_object([&]() -> PyResult<ObjectRef> {
                PyObject* slots[detail::slot_array_size(sizeof...(Specs))] = {};
                PyResult<Captured> parsed = detail::parse_tuple_dict<D, Shape::capture>(args, kwargs, slots);
                if (!parsed) return Unexpected{std::move(parsed).error()};
                using Values = typename Shape::Values;
                return detail::with_parameters<typename Shape::Specs_, Values>(
                    slots,
                    [&](auto&&... values) -> PyResult<ObjectRef> {
                        // The immediately invoked lambda calls the body with or without the
                        // captured extras.
                        auto made = [&] {
                            if constexpr (Shape::capture)
                                return Body(std::forward<decltype(values)>(values)..., std::move(*parsed));
                            else
                                return Body(std::forward<decltype(values)>(values)...);
                        }();
                        if constexpr (detail::IsExpected<decltype(made)>::value) {
                            // A failed Expected from the body becomes the call's error before any
                            // object is made.
                            if (!made) return Unexpected{PyErr(std::move(made).error())};
                            // The new native value moves into a fresh instance of subtype.
                            return create_object_of_type<T>(subtype, std::move(*made));
                        } else {
                            return create_object_of_type<T>(subtype, std::move(made));
                        }
                    },
                    std::make_index_sequence<std::tuple_size_v<Values>>{});
            });
        };
        return {Py_tp_new, reinterpret_cast<void*>(entry)};
    }
    void add_to(ClassSpec& spec) const {
        spec.slots.push_back(*this);
        // Marking the spec constructible keeps build_type from setting the disallow-instantiation
        // flag.
        spec.constructible = true;
    }
};

template <typename T, auto Body, typename... Specs>
constexpr ConstructorDeclaration<T, Body, Specs...> constructor(const char* doc = "") {
    return ConstructorDeclaration<T, Body, Specs...>(doc);
}


template <auto Body, typename... Specs>
struct CallSlotDeclaration : detail::MemberDeclaration<CallSlotDeclaration<Body, Specs...>>,
                             detail::SlotMethod<"__call__", Body, Specs...> {
    const char* doc;  // for the registry only
    constexpr explicit CallSlotDeclaration(const char* doc) : doc(doc) {}
    constexpr std::string_view stub_doc() const { return doc; }

    operator PyType_Slot() const {
        using Shape = detail::Shape<Body, true, Specs...>;
        using SelfParam = std::tuple_element_t<0, typename Shape::Params>;
        using Owner = typename detail::SelfTraits<SelfParam>::Class;
        using D = detail::Describe<Owner, "__call__", Shape::capture, Specs...>;
        // tp_call always gets an argument tuple and an optional keyword dict, so the
        // tuple-and-dict parser is used.
        ternaryfunc entry = [](PyObject* self, PyObject* args, PyObject* kwargs) -> PyObject* {
            return detail::guarded_object([&]() -> PyResult<ObjectRef> {
                PyObject* slots[detail::slot_array_size(sizeof...(Specs))] = {};
                PyResult<Captured> parsed = detail::parse_tuple_dict<D, Shape::capture>(args, kwargs, slots);
                if (!parsed) return Unexpected{std::move(parsed).error()};
                // Arguments are parsed before self is borrowed, as in fastcall methods.
                auto ref = detail::borrow_self<SelfParam>(self);
                if (!ref) return Unexpected{std::move(ref).error()};
                return detail::run_body<Shape, Body>(slots, detail::receiver_of(*ref), *parsed);
            });
        };
        return {Py_tp_call, reinterpret_cast<void*>(entry)};
    }
    void add_to(ClassSpec& spec) const { spec.slots.push_back(*this); }
};

template <auto Body, typename... Specs>
constexpr CallSlotDeclaration<Body, Specs...> call_slot(const char* doc = "") {
    return CallSlotDeclaration<Body, Specs...>(doc);
}

// -- properties and single-object slots ------------------------------------------------

template <FixedString Name, auto Getter>
struct PropertyDeclaration : detail::MemberDeclaration<PropertyDeclaration<Name, Getter>> {
    static constexpr bool stub_getter = true;
    static constexpr std::string_view stub_name = Name.view();
    using body_result = typename detail::Signature<decltype(Getter)>::result;

    const char* doc;
    constexpr explicit PropertyDeclaration(const char* doc) : doc(doc) {}
    // A null doc gives the registry an empty text.
    constexpr std::string_view stub_doc() const { return doc ? std::string_view(doc) : std::string_view(); }

    operator PyGetSetDef() const {
        using SelfParam = std::tuple_element_t<0, typename detail::Signature<decltype(Getter)>::params>;
        // The closure argument is unused; with a null setter the property is read-only from
        // Python.
        getter entry = [](PyObject* self, void*) -> PyObject* {
            return detail::guarded_object([&]() -> PyResult<ObjectRef> {
                auto ref = detail::borrow_self<SelfParam>(self);
                if (!ref) return Unexpected{std::move(ref).error()};
                return detail::invoke<Getter>(ref->get());
            });
        };
        // The static copy gives name.text static storage, so the pointer in the returned table
        // entry stays valid.
        static constexpr auto name = Name;
        return {name.text, entry, nullptr, doc, nullptr};
    }
    void add_to(ClassSpec& spec) const { spec.properties.push_back(*this); }
};

template <FixedString Name, auto Getter>
constexpr PropertyDeclaration<Name, Getter> property(const char* doc) {
    return PropertyDeclaration<Name, Getter>(doc);
}

namespace detail {
// One entry function per Body, so its address can sit directly in a type slot.
template <auto Body>
PyObject* unary_entry(PyObject* self) noexcept {
    using SelfParam = std::tuple_element_t<0, typename Signature<decltype(Body)>::params>;
    return guarded_object([&]() -> PyResult<ObjectRef> {
        auto ref = borrow_self<SelfParam>(self);
        if (!ref) return Unexpected{std::move(ref).error()};
        return invoke<Body>(ref->get());
    });
}
}  // namespace detail

// A slot taking only the object, seen from Python as the method `Name`.
template <int Slot, FixedString Name, auto Body>
struct UnarySlotDeclaration : detail::MemberDeclaration<UnarySlotDeclaration<Slot, Name, Body>>,
                              detail::SlotMethod<Name, Body> {
    const char* doc;  // for the registry only
    constexpr explicit UnarySlotDeclaration(const char* doc) : doc(doc) {}
    constexpr std::string_view stub_doc() const { return doc; }

    // The slot number comes from the template, so the factories below differ only in Slot and
    // Name.
    operator PyType_Slot() const { return {Slot, reinterpret_cast<void*>(&detail::unary_entry<Body>)}; }
    void add_to(ClassSpec& spec) const { spec.slots.push_back(*this); }
};

template <auto Body>
constexpr UnarySlotDeclaration<Py_tp_repr, "__repr__", Body> repr_slot(const char* doc = "") {
    return UnarySlotDeclaration<Py_tp_repr, "__repr__", Body>(doc);
}
template <auto Body>
constexpr UnarySlotDeclaration<Py_tp_str, "__str__", Body> str_slot(const char* doc = "") {
    return UnarySlotDeclaration<Py_tp_str, "__str__", Body>(doc);
}
template <auto Body>
constexpr UnarySlotDeclaration<Py_nb_int, "__int__", Body> int_slot(const char* doc = "") {
    return UnarySlotDeclaration<Py_nb_int, "__int__", Body>(doc);
}
template <auto Body>
constexpr UnarySlotDeclaration<Py_tp_iter, "__iter__", Body> iter_slot(const char* doc = "") {
    return UnarySlotDeclaration<Py_tp_iter, "__iter__", Body>(doc);
}

// __len__: an unsigned 64-bit length, refused above the signed range.
template <auto Body>
struct LengthSlotDeclaration : detail::MemberDeclaration<LengthSlotDeclaration<Body>>,
                               detail::SlotMethod<"__len__", Body> {
    const char* doc;  // for the registry only
    constexpr explicit LengthSlotDeclaration(const char* doc) : doc(doc) {}
    constexpr std::string_view stub_doc() const { return doc; }

    operator PyType_Slot() const {
        using SelfParam = std::tuple_element_t<0, typename detail::Signature<decltype(Body)>::params>;
        lenfunc entry = [](PyObject* self) -> Py_ssize_t {
            // run_guarded returns nullopt whenever the body failed and an exception was set.
            std::optional<Py_ssize_t> length = detail::run_guarded([&]() -> PyResult<Py_ssize_t> {
                auto ref = detail::borrow_self<SelfParam>(self);
                if (!ref) return Unexpected{std::move(ref).error()};
                auto n = Body(ref->get());
                std::uint64_t value;
                if constexpr (detail::IsExpected<decltype(n)>::value) {
                    if (!n) return Unexpected{PyErr(std::move(n).error())};
                    value = *n;
                } else {
                    value = n;
                }
                // Lengths above PY_SSIZE_T_MAX are refused: on a 64-bit platform, 2^63 raises
                // instead of wrapping negative.
                if (value > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) return out_of_range_integral();
                return static_cast<Py_ssize_t>(value);
            });
            // -1 with an exception set is how a length slot reports failure.
            return length ? *length : -1;
        };
        // The length goes in the mapping slot, so len() finds it.
        return {Py_mp_length, reinterpret_cast<void*>(entry)};
    }
    void add_to(ClassSpec& spec) const { spec.slots.push_back(*this); }
};

template <auto Body>
constexpr LengthSlotDeclaration<Body> length_slot(const char* doc = "") {
    return LengthSlotDeclaration<Body>(doc);
}

// The comparison slot: the body gets the other operand and the operator.
template <auto Body, Compares Answers = Compares::Equality>
struct RichCompareSlotDeclaration : detail::MemberDeclaration<RichCompareSlotDeclaration<Body, Answers>> {
    static constexpr bool compares_equal = true;
    // compares_order is true only for Compares::EqualityAndOrder; equality is always answered.
    static constexpr bool compares_order = Answers == Compares::EqualityAndOrder;

    operator PyType_Slot() const {
        using SelfParam = std::tuple_element_t<0, typename detail::Signature<decltype(Body)>::params>;
        richcmpfunc entry = [](PyObject* self, PyObject* other, int op) -> PyObject* {
            return detail::guarded_object([&]() -> PyResult<ObjectRef> {
                auto ref = detail::borrow_self<SelfParam>(self);
                if (!ref) return Unexpected{std::move(ref).error()};
                // The body gets the other operand unconverted and the operator code, and its
                // result is converted like any return value.
                return detail::invoke<Body>(ref->get(), other, op);
            });
        };
        return {Py_tp_richcompare, reinterpret_cast<void*>(entry)};
    }
    void add_to(ClassSpec& spec) const { spec.slots.push_back(*this); }
};

template <auto Body, Compares Answers = Compares::Equality>
constexpr RichCompareSlotDeclaration<Body, Answers> richcompare_slot() {
    return {};
}

namespace detail {
template <auto Body>
PyObject* subscript_entry(PyObject* self, PyObject* key) noexcept {
    using SelfParam = std::tuple_element_t<0, typename Signature<decltype(Body)>::params>;
    return guarded_object([&]() -> PyResult<ObjectRef> {
        auto ref = borrow_self<SelfParam>(self);
        if (!ref) return Unexpected{std::move(ref).error()};
        // The key is passed as the object given, with no conversion.
        return invoke<Body>(ref->get(), key);
    });
}

template <auto Body>
PyObject* sequence_item_entry(PyObject* self, Py_ssize_t index) noexcept {
    // The index is boxed as an int held in an ObjectRef, so the reference is dropped after the
    // subscript body returns.
    ObjectRef key = ObjectRef::steal(PyLong_FromSsize_t(index));
    // A failed int creation has set an exception, so null is returned without calling the body.
    if (!key) return nullptr;
    return subscript_entry<Body>(self, key.get());
}
}  // namespace detail

// obj[key]: the body gets the key object as it was given; `Key` names it
// for the registry.
template <auto Body, typename Key>
struct SubscriptSlotDeclaration : detail::MemberDeclaration<SubscriptSlotDeclaration<Body, Key>>,
                                  detail::SlotMethod<"__getitem__", Body, Key> {
    const char* doc;  // for the registry only
    constexpr explicit SubscriptSlotDeclaration(const char* doc) : doc(doc) {}
    constexpr std::string_view stub_doc() const { return doc; }

    operator PyType_Slot() const {
        return {Py_mp_subscript, reinterpret_cast<void*>(&detail::subscript_entry<Body>)};
    }
    void add_to(ClassSpec& spec) const { spec.slots.push_back(*this); }
};

template <auto Body, typename Key>
constexpr SubscriptSlotDeclaration<Body, Key> subscript_slot(const char* doc = "") {
    return SubscriptSlotDeclaration<Body, Key>(doc);
}

// A slot the registry does not show.
template <int Slot, void* (*Entry)()>
struct PlainSlotDeclaration : detail::MemberDeclaration<PlainSlotDeclaration<Slot, Entry>> {
    // Entry is called when the table entry is made, yielding the pointer to store.
    operator PyType_Slot() const { return {Slot, Entry()}; }
    void add_to(ClassSpec& spec) const { spec.slots.push_back(*this); }
};

namespace detail {
template <auto Body>
void* sequence_item_pointer() {
    return reinterpret_cast<void*>(&sequence_item_entry<Body>);
}

template <PackageClass T>
void* self_iter_pointer() {
    getiterfunc entry = [](PyObject* self) -> PyObject* {
        return guarded_object([&]() -> PyResult<ObjectRef> {
            // The shared borrow only checks that self is an instance not exclusively borrowed; it
            // is released when the entry returns.
            auto ref = borrow_self<const T&>(self);
            if (!ref) return Unexpected{std::move(ref).error()};
            // The iterator's __iter__ answers the object itself.
            return ObjectRef::borrow(self);
        });
    };
    return reinterpret_cast<void*>(entry);
}
}  // namespace detail

// The sequence protocol's item access (PySequence_GetItem) forwarded to the
// subscript body with the index as an int, so both reach the same code. The
// class sets no sequence length, so a negative index arrives as given.
template <auto Body>
constexpr PlainSlotDeclaration<Py_sq_item, &detail::sequence_item_pointer<Body>> sequence_item_slot() {
    return {};
}

// __iter__ of an iterator: the object itself, under a shared borrow.
template <PackageClass T>
constexpr PlainSlotDeclaration<Py_tp_iter, &detail::self_iter_pointer<T>> self_iter_slot() {
    return {};
}

// __next__: the body returns std::optional<R> (or a Result of one); nullopt
// ends the iteration, which is a null result with no exception set. The
// registry records the class as an iterator of R.
template <auto Body>
struct NextSlotDeclaration : detail::MemberDeclaration<NextSlotDeclaration<Body>> {
    // iterates tells the registry the class is an iterator.
    static constexpr bool iterates = true;
    using next_result = typename detail::Signature<decltype(Body)>::result;

    operator PyType_Slot() const {
        using SelfParam = std::tuple_element_t<0, typename detail::Signature<decltype(Body)>::params>;
        iternextfunc entry = [](PyObject* self) -> PyObject* {
            return detail::guarded_object([&]() -> PyResult<ObjectRef> {
                auto ref = detail::borrow_self<SelfParam>(self);
                if (!ref) return Unexpected{std::move(ref).error()};
                auto next = Body(ref->get());
                if constexpr (detail::IsExpected<decltype(next)>::value) {
                    if (!next) return Unexpected{PyErr(std::move(next).error())};
                    // An empty ObjectRef makes guarded_object return null with no exception, which
                    // the interpreter reads as the end of iteration.
                    if (!*next) return ObjectRef{};
                    return to_python(std::move(**next));
                } else {
                    // A nullopt from a plain optional body also ends the iteration.
                    if (!next) return ObjectRef{};
                    return to_python(std::move(*next));
                }
            });
        };
        return {Py_tp_iternext, reinterpret_cast<void*>(entry)};
    }
    void add_to(ClassSpec& spec) const { spec.slots.push_back(*this); }
};

template <auto Body>
constexpr NextSlotDeclaration<Body> next_slot() {
    return {};
}

// A class spec's method and property tables end in a sentinel.
inline std::vector<PyMethodDef> method_table(std::initializer_list<PyMethodDef> methods) {
    std::vector<PyMethodDef> table(methods);
    // build_type passes methods.data() straight to the interpreter, which reads until this
    // all-null entry.
    table.push_back({nullptr, nullptr, 0, nullptr});
    return table;
}
inline std::vector<PyGetSetDef> property_table(std::initializer_list<PyGetSetDef> properties) {
    std::vector<PyGetSetDef> table(properties);
    // The property table likewise ends in an all-null entry.
    table.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    return table;
}

}  // namespace kovra::py
