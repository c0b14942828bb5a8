// Matching a call's arguments to parameters by position and name, with the
// interpreter's argument-error wording.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "frame/object_ref.h"
#include "frame/py_error.h"

namespace kovra::py {

struct KeywordOnly {
    std::string_view name;
    bool required = false;
};

// One static record per callable that takes arguments.
struct ParameterDescription {
    std::string_view function;  // "save", "__new__", "__call__"
    std::string_view owner;     // class name; empty for a module function
    std::span<const std::string_view> positional;
    std::size_t required = 0;   // the first this many positional parameters
    std::span<const KeywordOnly> keyword_only;
    bool capture = false;       // *args and **kwargs

    std::size_t slot_count() const { return positional.size() + keyword_only.size(); }
    // "EdgeStore.save()" or "exact_edges()"
    std::string full_name() const;
};

// Extra arguments of a capturing callable: a tuple (empty when none) and a
// dict (null when no keyword was left over).
struct Captured {
    ObjectRef args;
    ObjectRef kwargs;
};

// Fills one borrowed slot per parameter (positional, then keyword-only);
// slots the caller did not give stay null.
PyResult<void> parse_fastcall_arguments(const ParameterDescription& description, PyObject* const* args,
                                        Py_ssize_t nargs, PyObject* kwnames, PyObject** slots);
PyResult<void> parse_tuple_dict_arguments(const ParameterDescription& description, PyObject* args,
                                          PyObject* kwargs, PyObject** slots);
PyResult<Captured> parse_tuple_dict_arguments_capturing(const ParameterDescription& description, PyObject* args,
                                                        PyObject* kwargs, PyObject** slots);

// The error to raise when extracting parameter `name` failed: a TypeError is
// re-labelled "argument 'name': ...", anything else passes unchanged.
PyErr argument_error(std::string_view name, PyErr error);

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'"
std::string quoted_name_list(std::span<const std::string_view> names);

}  // namespace kovra::py
