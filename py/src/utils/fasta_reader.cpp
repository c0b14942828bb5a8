#include "frame/entry.h"
#include "utils/fasta_reader.h"
#include "utils/fasta_reader_py.h"

namespace kovra::py {

// Each record crosses as a (header, sequence) tuple.
template <>
struct ToPython<FastaRecord> {
    static PyResult<ObjectRef> convert(FastaRecord record) {
        return tuple_of(std::move(record.header), std::move(record.sequence));
    }
};

namespace {

Result<std::vector<FastaRecord>> read_fasta_body(std::string path) { return read_fasta_file(path); }

}  // namespace

PyMethodDef* read_fasta_function() {
    static PyMethodDef def = function<"read_fasta", &read_fasta_body, arg<"path">>(
        "read_fasta(path)\n--\n\n"
        "The records of the FASTA file at path as a list of (header, sequence)\n"
        "tuples, in file order. Lines are trimmed of white space and blank lines\n"
        "skipped; sequence lines are joined as they stand.");
    return &def;
}

}  // namespace kovra::py
