// Writes the typing stubs of the kovra package from the type-stub registry
// that the module's own declarations fill at load:
//
//   kovra_generate_stubs OUTPUT_DIR
//
// makes OUTPUT_DIR/kovra/ with one .pyi file per module (a module with
// submodules becomes a package directory) and the py.typed marker.
//
// Types are printed as the registry writes them ("builtins.int",
// "core.EdgeStore"), except that a class is named bare inside its own module.
// The shape every enumeration and every class of the package shares (final,
// the enumeration's int conversion and equality) is spelled out here once.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "frame/stub_registry.h"

namespace {

using namespace kovra::py;
namespace fs = std::filesystem;

struct ModuleRecords {
    std::vector<const StubClass*> classes;
    std::vector<const StubEnum*> enums;
    std::vector<const StubFunction*> functions;
    std::set<std::string> submodules;
};

std::string_view last_component(std::string_view dotted) {
    std::size_t dot = dotted.rfind('.');
    return dot == std::string_view::npos ? dotted : dotted.substr(dot + 1);
}

std::string_view parent_of(std::string_view dotted) {
    std::size_t dot = dotted.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : dotted.substr(0, dot);
}

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// Replaces every whole dotted name `from` in `text` by `to`.
std::string replace_name(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!is_identifier_char(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_identifier_char(text[end])) ++end;
        std::string_view token(text.data() + i, end - i);
        out += token == from ? to : std::string(token);
        i = end;
    }
    return out;
}

// A float default that is a widened 32-bit value ("0.800000011920929") is
// written the way Python reads the same 32-bit value back: "0.8".
std::string shortest_float_text(const std::string& text) {
    if (text.find_first_of(".eE") == std::string::npos) return text;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return text;
    const float narrow = static_cast<float>(value);
    if (static_cast<double>(narrow) != value) return text;  // not a 32-bit value
    char buffer[64];
    auto [narrow_end, narrow_error] = std::to_chars(buffer, buffer + sizeof buffer, narrow);
    if (narrow_error != std::errc()) return text;
    std::string shorter(buffer, narrow_end);
    if (shorter.find_first_of(".eEn") == std::string::npos) shorter += ".0";
    return shorter.size() < text.size() ? shorter : text;
}

std::string escape_doc(std::string_view doc) {
    std::string out;
    for (char c : doc) {
        if (c == '\\') out += "\\\\";
        else out += c;
    }
    for (std::size_t at = out.find("\"\"\""); at != std::string::npos; at = out.find("\"\"\"", at + 2))
        out.replace(at, 3, "\\\"\\\"\\\"");
    if (!out.empty() && out.back() == '"') out.insert(out.size() - 1, "\\");
    return out;
}

// One module's stub file, built in memory.
class ModuleWriter {
public:
    explicit ModuleWriter(std::string module) : module_(std::move(module)) {}

    void write_class(const StubClass& cls, const std::vector<const StubMethodBlock*>& blocks);
    void write_enum(const StubEnum& e);
    void write_function(const StubFunction& function);

    std::string text(const std::vector<std::string>& exported, const std::set<std::string>& submodules) const;

private:
    std::string type_text(StubTypeBuilder builder);
    std::string default_text(const StubDefault& value);
    std::string parameters(std::span<const StubParameter> parameters, std::string_view receiver,
                           bool positional_only);
    void doc_body(std::string_view doc, int indent);
    // `def ...:` with the documentation as body, or `def ...: ...` without.
    void definition(int indent, const std::string& signature, std::string_view doc);
    void line(int indent, const std::string& text) { body_ << std::string(4 * indent, ' ') << text << '\n'; }

    std::string module_;
    std::set<std::string> imports_;
    std::ostringstream body_;
};

std::string ModuleWriter::type_text(StubTypeBuilder builder) {
    StubType type = builder();
    std::string text = type.text;
    for (const std::string& module : type.imports)
        if (module != module_) imports_.insert(module);
    for (const auto& [name, module] : type.references)
        if (module == module_) text = replace_name(text, std::string(last_component(module)) + "." + name, name);
    return text;
}

std::string ModuleWriter::default_text(const StubDefault& value) {
    std::string text = value.text();
    std::optional<std::string_view> module = value.module ? value.module() : std::nullopt;
    if (module && *module != module_) {
        imports_.insert(std::string(*module));
        return std::string(last_component(*module)) + "." + text;
    }
    return module ? text : shortest_float_text(text);
}

std::string ModuleWriter::parameters(std::span<const StubParameter> params, std::string_view receiver,
                                     bool positional_only) {
    std::vector<std::string> parts;
    if (!receiver.empty()) parts.emplace_back(receiver);
    bool star_written = false;
    for (const StubParameter& p : params) {
        std::string part;
        switch (p.kind) {
            case StubParameterKind::VarPositional:
                part = "*";
                star_written = true;
                break;
            case StubParameterKind::VarKeyword:
                part = "**";
                break;
            case StubParameterKind::KeywordOnly:
                if (!star_written) parts.emplace_back("*");
                star_written = true;
                break;
            case StubParameterKind::PositionalOrKeyword:
                break;
        }
        part += std::string(p.name) + ": " + type_text(p.type);
        if (p.default_value.text) part += " = " + default_text(p.default_value);
        parts.push_back(std::move(part));
    }
    if (positional_only && !params.empty()) parts.emplace_back("/");
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? ", " : "") + parts[i];
    return joined;
}

void ModuleWriter::doc_body(std::string_view doc, int indent) {
    if (doc.empty()) return;
    std::string escaped = escape_doc(doc);
    if (escaped.find('\n') == std::string::npos) {
        line(indent, "\"\"\"" + escaped + "\"\"\"");
        return;
    }
    std::istringstream lines(escaped);
    std::string text;
    bool first = true;
    while (std::getline(lines, text)) {
        line(first ? indent : (text.empty() ? 0 : indent), (first ? "\"\"\"" : "") + text);
        first = false;
    }
    line(indent, "\"\"\"");
}

void ModuleWriter::definition(int indent, const std::string& signature, std::string_view doc) {
    if (doc.empty()) {
        line(indent, signature + ": ...");
        return;
    }
    line(indent, signature + ":");
    doc_body(doc, indent + 1);
}

// Slots take their operands by position only.
bool is_slot_method(std::string_view name) {
    static const std::set<std::string_view> slots{"__getitem__", "__len__", "__iter__", "__next__",
                                                  "__str__",     "__repr__", "__int__"};
    return slots.contains(name);
}

void ModuleWriter::write_class(const StubClass& cls, const std::vector<const StubMethodBlock*>& blocks) {
    const std::string name(cls.name);
    std::vector<std::string> bases;
    std::string iterator_item;
    for (StubTypeBuilder base : cls.bases) {
        std::string text = type_text(base);
        const std::string iterator = "typing.Iterator[";
        if (text.starts_with(iterator)) iterator_item = text.substr(iterator.size(), text.size() - iterator.size() - 1);
        bases.push_back(std::move(text));
    }
    std::string header = "class " + name;
    if (!bases.empty()) {
        header += "(";
        for (std::size_t i = 0; i < bases.size(); ++i) header += (i ? ", " : "") + bases[i];
        header += ")";
    }
    imports_.insert("typing");
    body_ << "\n\n";
    line(0, "@typing.final");
    line(0, header + ":");
    doc_body(cls.doc, 1);
    if (!cls.doc.empty()) body_ << '\n';

    bool empty = cls.doc.empty();
    for (const StubMethodBlock* block : blocks) {
        for (const StubMember& getter : block->getters) {
            line(1, "@property");
            definition(1, "def " + std::string(getter.name) + "(self) -> " + type_text(getter.type), getter.doc);
            empty = false;
        }
        for (const StubMethod& method : block->methods) {
            std::string receiver;
            switch (method.kind) {
                case StubMethodKind::Instance:
                    receiver = "self";
                    break;
                case StubMethodKind::Static:
                    line(1, "@staticmethod");
                    break;
                case StubMethodKind::Constructor:
                    receiver = "cls";
                    break;
            }
            definition(1,
                       "def " + std::string(method.name) + "(" +
                           parameters(method.parameters, receiver, is_slot_method(method.name)) + ") -> " +
                           type_text(method.result),
                       method.doc);
            empty = false;
        }
    }
    if (!iterator_item.empty()) {
        line(1, "def __iter__(self, /) -> " + name + ": ...");
        line(1, "def __next__(self, /) -> " + iterator_item + ": ...");
        empty = false;
    }
    if (cls.compares_equal) {
        imports_.insert("builtins");
        for (const char* op : {"__eq__", "__ne__"})
            line(1, std::string("def ") + op + "(self, value: builtins.object, /) -> builtins.bool: ...");
        for (const char* op : {"__lt__", "__le__", "__gt__", "__ge__"})
            if (cls.compares_order)
                line(1, std::string("def ") + op + "(self, value: " + name + ", /) -> builtins.bool: ...");
        line(1, "__hash__: typing.ClassVar[None]  # type: ignore[assignment]");
        empty = false;
    }
    if (empty) line(1, "...");
}

void ModuleWriter::write_enum(const StubEnum& e) {
    const std::string name(e.name);
    imports_.insert("typing");
    imports_.insert("builtins");
    body_ << "\n\n";
    line(0, "@typing.final");
    line(0, "class " + name + ":");
    doc_body(e.doc, 1);
    if (!e.doc.empty()) body_ << '\n';
    for (const StubEnumMember& member : e.members) {
        line(1, std::string(member.name) + ": typing.ClassVar[" + name + "]");
        doc_body(member.doc, 1);
    }
    line(1, "def __int__(self, /) -> builtins.int: ...");
    line(1, "def __eq__(self, value: builtins.object, /) -> builtins.bool: ...");
    line(1, "def __ne__(self, value: builtins.object, /) -> builtins.bool: ...");
    line(1, "__hash__: typing.ClassVar[None]  # type: ignore[assignment]");
}

void ModuleWriter::write_function(const StubFunction& function) {
    body_ << "\n\n";
    definition(0,
               "def " + std::string(function.name) + "(" + parameters(function.parameters, "", false) + ") -> " +
                   type_text(function.result),
               function.doc);
}

std::string ModuleWriter::text(const std::vector<std::string>& exported, const std::set<std::string>& submodules) const {
    std::ostringstream out;
    out << "# Typing stubs of " << module_
        << ", written by scripts/generate_stubs.cpp from the module's own declarations; do not edit.\n";

    std::vector<std::string> plain, package;
    for (const std::string& module : imports_) (module.starts_with("kovra.") ? package : plain).push_back(module);
    if (!plain.empty()) out << '\n';
    for (const std::string& module : plain) out << "import " << module << '\n';
    if (!package.empty() || !submodules.empty()) out << '\n';
    for (const std::string& module : package)
        out << "from " << parent_of(module) << " import " << last_component(module) << '\n';
    for (const std::string& child : submodules) out << "from " << module_ << " import " << child << " as " << child << '\n';

    out << "\n__all__ = [\n";
    for (const std::string& name : exported) out << "    \"" << name << "\",\n";
    out << "]\n";
    out << body_.str();
    return out.str();
}

fs::path stub_path(const fs::path& root, const std::string& module, bool has_submodules) {
    fs::path path = root;
    std::string_view rest = module;
    while (true) {
        std::size_t dot = rest.find('.');
        if (dot == std::string_view::npos) break;
        path /= std::string(rest.substr(0, dot));
        rest.remove_prefix(dot + 1);
    }
    return has_submodules ? path / std::string(rest) / "__init__.pyi" : path / (std::string(rest) + ".pyi");
}

int generate(const fs::path& root) {
    std::map<std::string, ModuleRecords> modules;
    std::map<StubIdentity, std::vector<const StubMethodBlock*>> blocks;
    for_each_stub_record<StubClass>([&](const StubClass& r) { modules[std::string(r.module)].classes.push_back(&r); });
    for_each_stub_record<StubEnum>([&](const StubEnum& r) { modules[std::string(r.module)].enums.push_back(&r); });
    for_each_stub_record<StubFunction>(
        [&](const StubFunction& r) { modules[std::string(r.module)].functions.push_back(&r); });
    for_each_stub_record<StubMethodBlock>([&](const StubMethodBlock& r) { blocks[r.identity].push_back(&r); });
    if (modules.empty()) {
        std::cerr << "generate_stubs: the registry is empty\n";
        return 1;
    }

    // Every module's parents are modules too, and know it as a submodule.
    std::vector<std::string> names;
    for (const auto& entry : modules) names.push_back(entry.first);
    for (std::string name : names)
        for (std::string_view parent = parent_of(name); !parent.empty(); name = parent, parent = parent_of(name))
            modules[std::string(parent)].submodules.insert(std::string(last_component(name)));

    for (auto& [module, records] : modules) {
        ModuleWriter writer(module);
        std::vector<std::string> exported(records.submodules.begin(), records.submodules.end());

        // Classes and enumerations by name, then functions by name.
        std::vector<std::tuple<std::string_view, const StubClass*, const StubEnum*>> types;
        for (const StubClass* c : records.classes) types.emplace_back(c->name, c, nullptr);
        for (const StubEnum* e : records.enums) types.emplace_back(e->name, nullptr, e);
        std::ranges::sort(types, {}, [](const auto& t) { return std::get<0>(t); });
        std::ranges::sort(records.functions, {}, &StubFunction::name);
        for (const auto& [name, cls, e] : types) {
            exported.emplace_back(name);
            if (e) {
                writer.write_enum(*e);
                continue;
            }
            std::vector<const StubMethodBlock*>& own = blocks[cls->identity];
            std::ranges::sort(own, {}, [](const StubMethodBlock* b) {
                return std::tuple(std::string_view(b->location.file), b->location.line, b->location.column);
            });
            writer.write_class(*cls, own);
        }
        for (const StubFunction* f : records.functions) {
            exported.emplace_back(f->name);
            writer.write_function(*f);
        }
        std::ranges::sort(exported);

        const fs::path path = stub_path(root, module, !records.submodules.empty());
        fs::create_directories(path.parent_path());
        std::ofstream file(path, std::ios::binary);
        file << writer.text(exported, records.submodules);
        if (!file) {
            std::cerr << "generate_stubs: cannot write " << path << '\n';
            return 1;
        }
    }
    std::ofstream marker(root / "kovra" / "py.typed", std::ios::binary);
    if (!marker) {
        std::cerr << "generate_stubs: cannot write the py.typed marker\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUTPUT_DIR\n";
        return 2;
    }
    return generate(argv[1]);
}
