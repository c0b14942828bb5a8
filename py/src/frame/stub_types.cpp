/*
 * Builds StubType values: plain text with its imports, texts assembled from nested parts by
 * filling "{}" holes, and references to package classes together with their module.
 */
#include "frame/stub_types.h"

namespace kovra::py::stub::detail {

StubType compose(std::string_view pattern, std::initializer_list<StubType> parts,
                 std::initializer_list<const char*> imports) {
    StubType out;
    auto part = parts.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Parts fill holes left to right; once they run out, remaining "{}" stay literal, and ++i
        // skips the closing brace. compose("builtins.list[{}]", {Int}) gives
        // builtins.list[builtins.int] importing builtins.
        if (pattern.compare(i, 2, "{}") == 0 && part != parts.end()) {
            out.text += part->text;
            out.imports.insert(part->imports.begin(), part->imports.end());
            out.references.insert(part->references.begin(), part->references.end());
            ++part;
            ++i;
        } else {
            out.text += pattern[i];
        }
    }
    out.imports.insert(imports.begin(), imports.end());
    return out;
}

StubType plain(std::string text, std::initializer_list<const char*> imports) {
    StubType out;
    out.text = std::move(text);
    out.imports.insert(imports.begin(), imports.end());
    return out;
}

StubType package_class(std::string_view qualified_name) {
    const std::string_view module = module_of(qualified_name);
    const std::string_view name = class_name_of(qualified_name);
    const std::string_view last = class_name_of(module);
    StubType out;
    // The text is qualified only by the module's last component, while imports keep the full
    // module path, so kovra.core.EdgeStore imports kovra.core.
    out.text = std::string(last) + "." + std::string(name);
    out.defining_module = std::string(module);
    out.imports.insert(std::string(module));
    out.references.emplace(std::string(name), std::string(module));
    return out;
}

}  // namespace kovra::py::stub::detail
