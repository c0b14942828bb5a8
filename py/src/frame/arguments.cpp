/*
 * Matches a call's arguments to the slot array a ParameterDescription lays out, with positional
 * parameters first and keyword-only ones after them. parse_fastcall_arguments reads a flat
 * argument vector with a tuple of keyword names. The tuple/dict parsers walk an argument tuple and
 * a keyword dict, and can capture surplus arguments. Both paths send every keyword through
 * place_keyword and finish with check_missing, so their error wording is the same. Slots hold
 * borrowed references and must start out null, because a non-null slot is read as already given.
 */
#include "frame/arguments.h"

#include <vector>

namespace kovra::py {
namespace {

// An empty view comes back when the str cannot be encoded as UTF-8; the error is cleared, so
// callers simply see a name that matches nothing. The view points into the buffer the str object
// caches, so it lives only as long as that object.
std::string_view utf8_view(PyObject* str) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(str, &size);
    if (!utf8) {
        PyErr_Clear();
        return {};
    }
    return {utf8, static_cast<std::size_t>(size)};
}

// Text naming a keyword in an error message: a str key as is, any other key by its repr, and "?"
// when even repr fails.
std::string keyword_text(PyObject* key) {
    if (PyUnicode_Check(key)) return std::string(utf8_view(key));
    ObjectRef repr = ObjectRef::steal(PyObject_Repr(key));
    if (!repr) {
        PyErr_Clear();
        return "?";
    }
    return std::string(utf8_view(repr.get()));
}

// With required 1 of 3 positional parameters and 4 given, this reads "f() takes from 1 to 3
// positional arguments but 4 were given"; when every positional parameter is required, only the
// single count is shown.
Unexpected<PyErr> too_many_positional(const ParameterDescription& d, std::size_t given) {
    std::string message = d.full_name() + " takes ";
    if (d.required == d.positional.size())
        message += std::to_string(d.positional.size());
    else
        message += "from " + std::to_string(d.required) + " to " + std::to_string(d.positional.size());
    message += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
    return raise(PyExc_TypeError, std::move(message));
}

// With names {"a", "b"} and kind "positional", this reads "f() missing 2 required positional
// arguments: 'a' and 'b'".
Unexpected<PyErr> missing(const ParameterDescription& d, std::span<const std::string_view> names,
                          const char* kind) {
    std::string message = d.full_name() + " missing " + std::to_string(names.size()) + " required " + kind +
                          (names.size() == 1 ? " argument: " : " arguments: ") + quoted_name_list(names);
    return raise(PyExc_TypeError, std::move(message));
}

// Where a keyword goes: its slot, or -1 when it names no parameter.
Py_ssize_t slot_of_keyword(const ParameterDescription& d, std::string_view key) {
    // Linear search over keyword-only parameters first, then positional ones; keyword_only[i]
    // lives at slot positional.size() + i.
    for (std::size_t i = 0; i < d.keyword_only.size(); ++i)
        if (d.keyword_only[i].name == key) return static_cast<Py_ssize_t>(d.positional.size() + i);
    for (std::size_t i = 0; i < d.positional.size(); ++i)
        if (d.positional[i] == key) return static_cast<Py_ssize_t>(i);
    return -1;
}

// Slots below nargs were filled by position, so only those from nargs up to required can be
// missing. Missing positional parameters are reported alone; keyword-only absences show up only
// once every required positional parameter is present.
PyResult<void> check_missing(const ParameterDescription& d, std::size_t nargs, PyObject** slots) {
    std::vector<std::string_view> absent;
    for (std::size_t i = nargs; i < d.required; ++i)
        if (!slots[i]) absent.push_back(d.positional[i]);
    if (!absent.empty()) return missing(d, absent, "positional");
    for (std::size_t i = 0; i < d.keyword_only.size(); ++i)
        if (d.keyword_only[i].required && !slots[d.positional.size() + i]) absent.push_back(d.keyword_only[i].name);
    if (!absent.empty()) return missing(d, absent, "keyword");
    return {};
}

// One keyword: into its slot; an unknown one into `extra` when capturing.
PyResult<void> place_keyword(const ParameterDescription& d, PyObject* key, PyObject* value, PyObject** slots,
                             ObjectRef* extra) {
    // A non-str key can never name a parameter, so it takes the unknown-keyword path: an error, or
    // capture into `extra`.
    Py_ssize_t slot = PyUnicode_Check(key) ? slot_of_keyword(d, utf8_view(key)) : -1;
    if (slot < 0) {
        if (!extra) {
            return raise(PyExc_TypeError,
                         d.full_name() + " got an unexpected keyword argument '" + keyword_text(key) + "'");
        }
        // The dict is created on the first leftover keyword only, so Captured::kwargs stays null
        // when none is left over.
        if (!*extra) {
            *extra = ObjectRef::steal(PyDict_New());
            if (!*extra) return fetch_error();
        }
        if (PyDict_SetItem(extra->get(), key, value) < 0) return fetch_error();
        return {};
    }
    // A slot already filled, by position or by an earlier keyword, means the same parameter was
    // given twice.
    if (slots[slot])
        return raise(PyExc_TypeError,
                     d.full_name() + " got multiple values for argument '" + keyword_text(key) + "'");
    // Borrowed reference with no incref; it stays valid only while the caller's arguments are
    // alive.
    slots[slot] = value;
    return {};
}

PyResult<Captured> parse_tuple_dict(const ParameterDescription& d, PyObject* args, PyObject* kwargs,
                                    PyObject** slots, bool capture) {
    // A null argument tuple counts as zero positional arguments.
    Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
    std::size_t positional = d.positional.size();
    // Only the first `positional` items go into slots; any surplus is rejected, or sliced into
    // captured.args when capturing.
    std::size_t taken = std::min(static_cast<std::size_t>(nargs), positional);
    for (std::size_t i = 0; i < taken; ++i) slots[i] = PyTuple_GET_ITEM(args, i);
    Captured captured;
    if (static_cast<std::size_t>(nargs) > positional) {
        if (!capture) return too_many_positional(d, static_cast<std::size_t>(nargs));
        captured.args = ObjectRef::steal(PyTuple_GetSlice(args, static_cast<Py_ssize_t>(positional), nargs));
    } else if (capture) {
        captured.args = ObjectRef::steal(PyTuple_New(0));
    }
    // When capturing, captured.args is always a tuple, empty if there is no surplus; this one
    // check covers a failure of either the slice or the allocation.
    if (capture && !captured.args) return fetch_error();
    if (kwargs) {
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            PyResult<void> placed = place_keyword(d, key, value, slots, capture ? &captured.kwargs : nullptr);
            if (!placed) return Unexpected{std::move(placed).error()};
        }
    }
    PyResult<void> complete = check_missing(d, taken, slots);
    if (!complete) return Unexpected{std::move(complete).error()};
    return captured;
}

}  // namespace

// Owner "EdgeStore" and function "save" give "EdgeStore.save()"; an empty owner gives just
// "exact_edges()".
std::string ParameterDescription::full_name() const {
    std::string name;
    if (!owner.empty()) {
        name += owner;
        name += '.';
    }
    name += function;
    name += "()";
    return name;
}

std::string quoted_name_list(std::span<const std::string_view> names) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // The comma goes in only for three or more names, so two names give "'a' and 'b'" and
            // three give "'a', 'b', and 'c'"; an empty span gives an empty string.
            if (names.size() > 2) list += ',';
            list += (i + 1 == names.size()) ? " and " : " ";
        }
        list += '\'';
        list += names[i];
        list += '\'';
    }
    return list;
}

PyResult<void> parse_fastcall_arguments(const ParameterDescription& d, PyObject* const* args, Py_ssize_t nargs,
                                        PyObject* kwnames, PyObject** slots) {
    std::size_t positional = d.positional.size();
    // This path never captures, so surplus positional arguments are always an error.
    if (static_cast<std::size_t>(nargs) > positional) return too_many_positional(d, static_cast<std::size_t>(nargs));
    for (Py_ssize_t i = 0; i < nargs; ++i) slots[i] = args[i];
    if (kwnames) {
        Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < count; ++k) {
            // Keyword values follow the positional ones in the same vector, so keyword k's value
            // is args[nargs + k].
            PyResult<void> placed = place_keyword(d, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], slots, nullptr);
            if (!placed) return placed;
        }
    }
    return check_missing(d, static_cast<std::size_t>(nargs), slots);
}

PyResult<void> parse_tuple_dict_arguments(const ParameterDescription& d, PyObject* args, PyObject* kwargs,
                                          PyObject** slots) {
    // Without capture the returned Captured is empty and is dropped.
    PyResult<Captured> parsed = parse_tuple_dict(d, args, kwargs, slots, false);
    if (!parsed) return Unexpected{std::move(parsed).error()};
    return {};
}

PyResult<Captured> parse_tuple_dict_arguments_capturing(const ParameterDescription& d, PyObject* args,
                                                        PyObject* kwargs, PyObject** slots) {
    return parse_tuple_dict(d, args, kwargs, slots, true);
}

PyErr argument_error(std::string_view name, PyErr error) {
    // Only a TypeError is relabelled; for parameter v, "expected int" becomes "argument 'v':
    // expected int".
    if (error.type() != PyExc_TypeError) return error;
    std::string message = "argument '" + std::string(name) + "': " + error.text();
    ObjectRef cause = error.cause();
    if (!cause) return PyErr(PyExc_TypeError, std::move(message));
    // To keep a __cause__ chain, the new exception is built, given the old cause, then raised and
    // fetched back. PyException_SetCause and PyErr_SetRaisedException both steal the references
    // released into them.
    ObjectRef relabelled = PyErr(PyExc_TypeError, std::move(message)).to_exception();
    // If building the relabelled exception fails, the error from that failure is returned in its
    // place.
    if (!relabelled) return PyErr::fetch();
    PyException_SetCause(relabelled.get(), cause.release());
    PyErr_SetRaisedException(relabelled.release());
    return PyErr::fetch();
}

}  // namespace kovra::py
