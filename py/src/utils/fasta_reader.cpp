/*
 * Exposes read_fasta to Python: the path is handed to read_fasta_file, and the FastaRecords it
 * returns become a list of (header, sequence) tuples through the ToPython specialisation below.
 */
#include "frame/class_declaration.h"
#include "utils/fasta_reader.h"
#include "utils/fasta_reader_py.h"

namespace kovra::py {

// A list of (header, sequence) tuples, each text a new str.
template <>
struct ToPython<FastaRecords> {
    using stub_type = stub::List<stub::Tuple<stub::Str, stub::Str>>;
    static PyResult<ObjectRef> convert(const FastaRecords& records) {
        // The list is made at full length and filled by index; if one tuple fails, the partly
        // filled list is released with its ObjectRef and that tuple's error returned.
        ObjectRef list = ObjectRef::steal(PyList_New(static_cast<Py_ssize_t>(records.size())));
        if (!list) return fetch_error();
        for (std::size_t i = 0; i < records.size(); ++i) {
            PyResult<ObjectRef> record = tuple_of(records.header(i), records.sequence(i));
            if (!record) return record;
            // PyList_SET_ITEM takes over the reference, so release() hands ownership to the list
            // with no extra increment.
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), record->release());
        }
        return list;
    }
};

namespace {

Result<FastaRecords> read_fasta_body(std::string path) { return read_fasta_file(path); }

constexpr auto read_fasta_declaration = function<"read_fasta", &read_fasta_body, arg<"path">>(
        "read_fasta(path)\n--\n\n"
        "The records of the FASTA file at path as a list of (header, sequence)\n"
        "tuples, in file order. Lines are trimmed of white space and blank lines\n"
        "skipped; sequence lines are joined as they stand.");

}  // namespace

PyMethodDef* read_fasta_function() { return module_function<read_fasta_declaration, "kovra.utils">(); }

}  // namespace kovra::py
