// The `InternalFailure` exception class: raised when the native code fails an
// internal check. It derives from BaseException so `except Exception` lets it
// through, like SystemExit.
#pragma once

#include <string>

#include "frame/python.h"

namespace kovra::py {

// The class, created on first need; null (with a Python error set) when even
// that fails.
PyObject* internal_failure_class();
// The class if it has been created, else null; never creates it.
PyObject* internal_failure_class_if_created();

// Sets an `InternalFailure` with `message` as the current exception.
void raise_internal_failure(const std::string& message);

}  // namespace kovra::py
