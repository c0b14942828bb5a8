// Returning freed heap memory to the operating system. The C library keeps
// freed pages for reuse, so after a call that built and dropped large
// buffers the process would stay that much larger.
#pragma once

namespace kovra {

// Hands every whole free page of the heap back to the system; a no-op where
// the C library offers no way to.
void release_free_memory() noexcept;

}  // namespace kovra
