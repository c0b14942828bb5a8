/*
 * Binds SWSequence and SWWord to Python. A sequence is built from a text and an SWPatternSet, and
 * only the set's pattern list is used. It then exposes its residue codes and one key-sorted word
 * list per pattern. Pickling goes through __reduce__, which pairs the class's _from_bytes with the
 * bytes from encode_sw_sequence, and _from_bytes turns them back into a sequence with
 * decode_sw_sequence. SWWord is read-only and compares through a rich-compare slot.
 * sw_sequence_from_object is how other bindings take a sequence out of a Python object.
 */
#include "frame/class_declaration.h"
#include "utils/sw_pattern_set_py.h"
#include "utils/sw_sequence_py.h"

namespace kovra::py {
namespace {

// Only the pattern vector reaches SWSequence::build, not the set object itself.
Result<SWSequence> sequence_new(std::string seq, const SWPatternSet& patterns) {
    return SWSequence::build(seq, patterns.patterns);
}

// The residue codes are copied into a fresh byte string, so the result stays valid after the
// sequence is gone.
Bytes sequence_seq(const SWSequence& self) { return Bytes{{self.residues().begin(), self.residues().end()}}; }
std::uint64_t sequence_len(const SWSequence& self) { return self.length(); }
std::uint64_t sequence_pattern_count(const SWSequence& self) { return self.pattern_count(); }
// The index is passed through unchecked here, and any range check is sorted_words' own.
Result<std::vector<SWWord>> sequence_sorted_words(const SWSequence& self, std::uint64_t pattern_idx) {
    return self.sorted_words(pattern_idx);
}

// Unpickling calls SWSequence._from_bytes with the sequence's bytes.
PyResult<ObjectRef> sequence_reduce(const SWSequence& self) {
    // steal takes over the new reference returned by PyObject_GetAttrString. On failure that
    // reference is null, and the pending Python error is fetched and returned.
    ObjectRef rebuild = ObjectRef::steal(
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(get_type<SWSequence>()), "_from_bytes"));
    if (!rebuild) return fetch_error();
    PyResult<ObjectRef> arguments = tuple_of(Bytes{encode_sw_sequence(self)});
    if (!arguments) return arguments;
    // The result has the (callable, args) shape that __reduce__ must return, that is
    // (SWSequence._from_bytes, (encoded bytes,)).
    return tuple_of(std::move(rebuild), std::move(*arguments));
}

Result<SWSequence> sequence_from_bytes(Bytes data) { return decode_sw_sequence(data.data); }

std::uint32_t word_key(const SWWord& self) { return self.key; }
std::uint16_t word_pos(const SWWord& self) { return self.pos; }
std::string word_repr(const SWWord& self) {
    return "SWWord(key=" + std::to_string(self.key) + ", pos=" + std::to_string(self.pos) + ")";
}

// Words order by key alone.
ObjectRef word_compare(const SWWord& self, PyObject* other, int op) {
    // Returning NotImplemented for a non-SWWord lets Python try the other operand's comparison
    // instead of raising here.
    if (!is_instance<SWWord>(other)) return ObjectRef::borrow(Py_NotImplemented);
    // pos plays no part in the comparison. Words with key 7 at pos 3 and at pos 40 compare equal,
    // and a word with key 5 orders before either.
    const std::uint32_t a = self.key, b = instance_of<SWWord>(other)->value.key;
    bool result = false;
    switch (op) {
        case Py_LT: result = a < b; break;
        case Py_LE: result = a <= b; break;
        case Py_EQ: result = a == b; break;
        case Py_NE: result = a != b; break;
        case Py_GT: result = a > b; break;
        case Py_GE: result = a >= b; break;
        // None of the six standard operators reaches this case; any other op code also gets
        // NotImplemented.
        default: return ObjectRef::borrow(Py_NotImplemented);
    }
    return ObjectRef::borrow(result ? Py_True : Py_False);
}

}  // namespace

// This sits outside the anonymous namespace so that other bindings can turn a dataset item into an
// SWSequence through Extract.
PyResult<SWSequence> sw_sequence_from_object(PyObject* object) { return Extract<SWSequence>::from(object); }

namespace {

constexpr auto sw_sequence_class = declare_class<SWSequence>(
    "SWSequence(seq, patterns)\n--\n\n"
    "A protein sequence of at most 65535 residues prepared for the ProtSpam\n"
    "kernel: its residue codes and, for every pattern of the SWPatternSet, its\n"
    "spaced words sorted by key. Compare only sequences built from the same\n"
    "pattern set as the kernel.",
    constructor<SWSequence, &sequence_new, arg<"seq">, arg<"patterns">>(
        "Encode ``seq`` and compute its sorted spaced words for every pattern in\n"
        "``patterns``."),
    length_slot<&sequence_len>("Sequence length in residues."),
    method<"seq", &sequence_seq>("seq($self)\n--\n\n"
                                 "The residue codes as bytes (A is 0, not 65)."),
    method<"sorted_words", &sequence_sorted_words, arg<"pattern_idx">>(
        "sorted_words($self, pattern_idx)\n--\n\n"
        "A new list of the SWWord objects of pattern pattern_idx, in key order."),
    method<"pattern_count", &sequence_pattern_count>(
        "pattern_count($self)\n--\n\n"
        "The number of word lists: the size of the set the sequence was built with."),
    method<"__reduce__", &sequence_reduce>("__reduce__($self)\n--\n\n"
                                           "Pickle support: the sequence as bytes.")
        .returns<stub::Tuple<stub::Any, stub::Tuple<stub::BytesType>>>(),
    static_method<SWSequence, "_from_bytes", &sequence_from_bytes, arg<"data">>(
        "_from_bytes(data)\n--\n\n"
        "The sequence whose pickle bytes are data."));

constexpr auto sw_word_class = declare_class<SWWord>(
    "One spaced word of an SWSequence: its key (the residues under the\n"
    "pattern's match positions, 5 bits each) and the start of its window.\n"
    "Words compare by key alone.",
    repr_slot<&word_repr>(),
    richcompare_slot<&word_compare, Compares::EqualityAndOrder>(),
    method<"key", &word_key>("key($self)\n--\n\nThe word's key."),
    method<"pos", &word_pos>("pos($self)\n--\n\nThe start of the word's window in the sequence."));

}  // namespace

const ClassSpec& PyClass<SWSequence>::spec() { return class_spec<sw_sequence_class>(); }

const ClassSpec& PyClass<SWWord>::spec() { return class_spec<sw_word_class>(); }

}  // namespace kovra::py
