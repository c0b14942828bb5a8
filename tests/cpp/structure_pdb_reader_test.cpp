/*
 * Checks the PDB reader in two stages. collect_structure_lines chooses the lines of one chain:
 * from the first model only, the first chain that has CA lines, and one line per residue.
 * extract_chain_coordinates then turns those kept lines into coordinates and one-letter codes.
 * read_path runs both stages, and most cases give each CA line an x value that names it, so the
 * list of x values shows which lines were kept. Fixed tables check residue_letter and trim_blanks.
 * Shipped entries test real files, and a seeded fuzz run checks that any input ends in a valid
 * chain or in no chain at all.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "structure_engine/pdb_reader.h"
#include "structure_engine/secondary_structure.h"

namespace kovra::structure {
namespace {

namespace fs = std::filesystem;

// One PDB atom line in its fixed columns.
struct Atom {
    // With the defaults, the fields form an ATOM line for the CA atom of ALA residue 1 in chain A
    // at the origin; the tests change single fields with designated initializers.
    std::string record = "ATOM  ";
    std::string name = " CA ";
    // The alternate location indicator; a blank means the atom has only one location.
    char alt = ' ';
    std::string residue = "ALA";
    char chain = 'A';
    int number = 1;
    // The insertion code, placed right after the residue number; it tells apart residues that
    // share a number.
    char insertion = ' ';
    double x = 0.0, y = 0.0, z = 0.0;
};

// Lays the fields out in fixed 0-based columns. The record name takes 0-5 and the atom name 12-15.
// The alternate location is at 16, the residue name at 17-19, the chain at 21, the number at 22-25
// and the insertion code at 26. The x, y and z fields are 8 characters each, starting at 30, 38
// and 46. A full line is 78 characters plus the line feed, which fits the 96-byte buffer.
std::string line(const Atom& a) {
    char text[96];
    // The serial number is always 1, so in these cases only the fields above affect what the
    // reader keeps.
    std::snprintf(text, sizeof text, "%-6.6s%5d %-4.4s%c%-3.3s %c%4d%c   %8.3f%8.3f%8.3f  1.00  0.00           C\n",
                  a.record.c_str(), 1, a.name.c_str(), a.alt, a.residue.c_str(), a.chain, a.number, a.insertion, a.x,
                  a.y, a.z);
    return text;
}

// A CA line of residue `number` in `chain` whose x names it in the results.
std::string ca(char chain, int number, double x) { return line({.chain = chain, .number = number, .x = x}); }

// Holds what the reader gives back for one chain: coordinates, the one-letter sequence, and the
// molecule type that the letters sum to.
struct Read {
    std::vector<Coord> coords;
    std::string sequence;
    std::int32_t molecule_type = 0;

    std::vector<double> xs() const {
        std::vector<double> out;
        for (const Coord& c : coords) out.push_back(c[0]);
        return out;
    }
};

// Runs both reader stages the same way the loader does. It returns nullopt when no chain is kept,
// and it also checks that extraction writes one entry per kept line.
std::optional<Read> read_path(const std::string& path) {
    const std::optional<KeptChain> chain = collect_structure_lines(path.c_str());
    if (!chain) return std::nullopt;
    Read r;
    const std::size_t n = chain->lines.size();
    r.coords.resize(n);
    // One extra slot for the terminator. The buffer is filled with '?' so that a letter or a NUL
    // the extraction fails to write shows up in the checks.
    std::vector<char> sequence(n + 1, '?');
    EXPECT_EQ(extract_chain_coordinates(chain->lines, r.coords, sequence), n);
    EXPECT_EQ(sequence[n], '\0');
    r.sequence.assign(sequence.data(), n);
    r.molecule_type = chain->molecule_type;
    return r;
}

class PdbReader : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX with a unique name and creates the directory, so tests running
    // at the same time do not share files.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pdbreaderXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing in TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The file is written in binary mode, so carriage returns and NUL bytes reach the reader
    // unchanged. Each call with the default name overwrites the same file.
    std::string write(const std::string& bytes, const std::string& name = "entry.pdb") const {
        const std::string p = (dir_ / name).string();
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    std::optional<Read> read_text(const std::string& bytes) const { return read_path(write(bytes)); }

    fs::path dir_;
};

// Which lines the reader keeps: each case's kept lines are named by their x.
TEST_F(PdbReader, ChoosesLinesByTheReadingRules) {
    // Two atoms of a DNA residue in chain B with no CA line; they make up a chain that the reader
    // has to pass over.
    const std::string dna_line = line({.name = " P  ", .residue = " DA", .chain = 'B', .x = 90.0}) +
                                 line({.name = " C4'", .residue = " DA", .chain = 'B', .x = 91.0});
    // Inserts a carriage return before every line feed. Searching again from at + 2 skips the
    // inserted \r and the \n: for "a\nb\n", the \n at 1 becomes "\r\n" at 1-2, and the next search
    // starts at 3 and finds the \n at 4.
    const auto crlf = [](std::string text) {
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
            text.insert(at, "\r");
        return text;
    };
    // 53 characters stop one short of the end of the z field at 46-53, so this line is too short
    // to read; the 54-character line holds the whole z field.
    std::string ca_53 = ca('A', 2, 2.0).substr(0, 53) + "\n";
    std::string ca_54 = ca('A', 3, 3.0).substr(0, 54) + "\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<double> kept;
        const char* warning;
    };
    // Cases worth noting: a repeated residue id is still kept, and the reader prints a warning
    // that ends in the residue number; for residues outside the standard set, only the exact name
    // " CA " counts as a CA atom; the alternate location first seen for a residue decides which of
    // its lines stay.
    const Case cases[] = {
        {"TER and END before the first kept line are ignored", "TER\nEND\n" + ca('A', 1, 1) + ca('A', 2, 2), {1, 2}, ""},
        {"only the first model",
         "MODEL        1\n" + ca('A', 1, 1) + ca('A', 2, 2) + "ENDMDL\nMODEL        2\n" + ca('A', 1, 3) + "ENDMDL\n",
         {1, 2},
         ""},
        {"TER ends chain A", ca('A', 1, 1) + ca('A', 2, 2) + "TER\n" + ca('B', 1, 3), {1, 2}, ""},
        {"END ends the file", ca('A', 1, 1) + "END\n" + ca('A', 2, 2), {1}, ""},
        {"without TER the first CA of chain B ends chain A", ca('A', 1, 1) + ca('A', 2, 2) + ca('B', 3, 3) + ca('A', 4, 4),
         {1, 2}, ""},
        {"a chain without CA lines and its TER are passed over", dna_line + "TER\n" + ca('A', 1, 1) + ca('A', 2, 2),
         {1, 2}, ""},
        {"alternate locations A then B keep A",
         line({.alt = 'A', .number = 1, .x = 1}) + line({.alt = 'B', .number = 1, .x = 2}) + ca('A', 2, 3), {1, 3}, ""},
        {"a blank indicator first keeps the blank one",
         line({.alt = ' ', .number = 1, .x = 1}) + line({.alt = 'A', .number = 1, .x = 2}) + ca('A', 2, 3), {1, 3}, ""},
        {"the first indicator is remembered per residue",
         line({.alt = 'B', .number = 1, .x = 1}) + line({.alt = 'A', .number = 2, .x = 2}) +
             line({.alt = 'B', .number = 2, .x = 3}),
         {1, 2},
         ""},
        {"a repeated residue id is kept with a warning", ca('A', 1, 1) + ca('A', 2, 2) + ca('A', 2, 3), {1, 2, 3},
         "Warning! Duplicated residue    2 \n"},
        {"insertion codes make residues of their own",
         ca('A', 51, 1) + line({.number = 51, .insertion = 'A', .x = 2}) + ca('A', 52, 3), {1, 2, 3}, ""},
        {"standard residues accept re-justified names",
         line({.name = "CA  ", .number = 1, .x = 1}) + line({.name = " CA ", .number = 2, .x = 2}) +
             line({.name = "  CA", .number = 3, .x = 3}) + line({.name = " CB ", .number = 3, .x = 4}),
         {1, 2, 3},
         ""},
        {"other residues take the name as it stands",
         line({.name = "CA  ", .residue = "HYP", .number = 1, .x = 1}) +
             line({.name = " CA ", .residue = "HYP", .number = 2, .x = 2}) +
             line({.name = "  CA", .residue = "HYP", .number = 3, .x = 3}),
         {2},
         ""},
        {"HETATM lines are never read", line({.record = "HETATM", .residue = "MSE", .number = 1, .x = 1}) + ca('A', 2, 2),
         {2}, ""},
        {"a 53-character line is skipped, a 54-character one read", ca('A', 1, 1) + ca_53 + ca_54, {1, 3}, ""},
        {"a carriage return before the line feed does not count", "HEADER\r\n" + crlf(ca('A', 1, 1) + ca_53 + ca_54),
         {1, 3}, ""},
        {"a last line without a line feed is read", ca('A', 1, 1) + ca('A', 2, 2).substr(0, 60), {1, 2}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // stderr is captured for every case, and an empty expected warning means the reader
        // printed nothing.
        testing::internal::CaptureStderr();
        const std::optional<Read> r = read_text(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->xs(), c.kept);
    }
}

// No chain comes from empty text, blank lines, lines without a CA atom, a CA line cut to 53
// characters, 4096 NUL bytes, a missing file, a directory or a null path. A single CA line still
// makes a chain of one.
TEST_F(PdbReader, NothingToKeepGivesNoChain) {
    const std::string no_ca = line({.name = " CB "}) + line({.record = "HETATM"}) + "TER\nEND\n";
    const std::string cases[] = {"", "\n\n", no_ca, ca('A', 1, 1).substr(0, 53), std::string(4096, '\0')};
    for (const std::string& text : cases) EXPECT_FALSE(read_text(text).has_value()) << text.size();
    EXPECT_FALSE(read_path((dir_ / "missing.pdb").string()).has_value());
    EXPECT_FALSE(read_path(dir_.string()).has_value());  // a directory cannot be read as lines
    EXPECT_FALSE(collect_structure_lines(nullptr).has_value());
    // Any number of kept lines is a chain; refusing short ones is the loader's call.
    const std::optional<Read> one = read_text(ca('A', 1, 1));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->coords.size(), 1u);
}

// The twelve names give "AMAXOUXauttB". The four nucleotide names map to lowercase letters and
// count +1 each toward the molecule type. The eight amino acid or unknown names count -1 each,
// which gives a total of 4 - 8 = -4.
TEST_F(PdbReader, LettersAndMoleculeType) {
    std::string text;
    int number = 0;
    for (const char* name : {"ALA", "MSE", "DAL", "UNK", "PYL", "SEC", "HYP", " DA", "  U", " DT", "  T", "ASX"})
        text += line({.residue = name, .number = ++number});
    const std::optional<Read> r = read_text(text);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->sequence, "AMAXOUXauttB");
    // " DA", "  U", " DT" and "  T" count up, the other eight down.
    EXPECT_EQ(r->molecule_type, 4 - 8);
}

// Each case goes into both the x and y fields. A blank field or text that is not a number reads as
// 0, and digits stop at the first character that is not part of a number. A leading tab is
// skipped, -0.000 keeps its minus sign, and 1e400 overflows to infinity.
TEST_F(PdbReader, CoordinateFields) {
    struct Case {
        const char* field;
        double value;
    };
    const Case cases[] = {
        {"   1.5e2", 150.0}, {"        ", 0.0},     {"  -3.250", -3.25},  {"+12.5   ", 12.5}, {"abc     ", 0.0},
        {"  7.5xyz", 7.5},   {"\t   42.0", 42.0},   {"-0.000  ", -0.0},   {"   1e400", INFINITY},
    };
    std::string text;
    int number = 0;
    for (const Case& c : cases) {
        std::string l = ca('A', ++number, 0.0);
        l.replace(30, 8, c.field);
        l.replace(38, 8, c.field);
        text += l;
    }
    const std::optional<Read> r = read_text(text);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->coords.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(r->coords[i][0], cases[i].value) << cases[i].field;
        EXPECT_EQ(r->coords[i][1], cases[i].value) << cases[i].field;
        EXPECT_EQ(std::signbit(r->coords[i][0]), std::signbit(cases[i].value)) << cases[i].field;
    }
    // Only the eight columns count: the neighbour field's digits do not join in.
    std::string packed = ca('A', 1, 0.0);
    // The 24 characters have no separators. Each 8-column field is parsed alone: "12345.67",
    // "89012.34" and "56789012".
    packed.replace(30, 24, "12345.6789012.3456789012");
    const std::optional<Read> p = read_text(packed);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->coords[0], (Coord{12345.67, 89012.34, 56789012.0}));
}

// A user's locale with a decimal comma must not change a single coordinate.
TEST_F(PdbReader, CoordinatesIgnoreTheProcessLocale) {
    // Several locale names are tried because installed names vary between systems; the test is
    // skipped if none of them can be set.
    const std::string path = write(line({.x = 1.5, .y = -20.125, .z = 3.0}) + line({.number = 2, .x = 1e3}));
    const char* comma_locale = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            comma_locale = name;
            break;
        }
    if (comma_locale == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    // The decimal point is read while the comma locale is in effect, and LC_NUMERIC is put back to
    // "C" before any ASSERT. An ASSERT returns from the test early, so this order keeps a failure
    // from leaving the process in the comma locale.
    const bool comma = std::localeconv()->decimal_point[0] == ',';
    const std::optional<Read> r = read_path(path);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(comma) << comma_locale;
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->coords[0], (Coord{1.5, -20.125, 3.0}));
    EXPECT_EQ(r->coords[1][0], 1000.0);
}

// "-" reads the process's standard input, and a second load goes on where
// the first stopped.
TEST_F(PdbReader, DashReadsStandardInput) {
    const std::string text = ca('A', 1, 1) + ca('A', 2, 2) + "TER\n" + ca('B', 1, 3) + ca('B', 2, 4) + "END\n";
    // freopen points stdin at a file holding two chains separated by TER, with END at the end.
    ASSERT_NE(std::freopen(write(text, "stdin.pdb").c_str(), "r", stdin), nullptr);
    // Each "-" read goes on from where the one before stopped: the first stops at TER with chain
    // A, the second gets chain B, and the third finds nothing after END.
    const std::optional<Read> first = read_path("-");
    const std::optional<Read> second = read_path("-");
    const std::optional<Read> third = read_path("-");
    // stdin is pointed at /dev/null afterwards, which also makes the read below see empty input.
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->xs(), (std::vector<double>{1, 2}));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->xs(), (std::vector<double>{3, 4}));
    EXPECT_FALSE(third.has_value());
    EXPECT_FALSE(read_path("-").has_value());  // empty standard input
}

// The L-amino acids and the D-forms listed here map to the same letter. Nucleotide names with
// leading blanks map to lowercase letters, and " D1" maps to '1'. The lowercase "ala", "D  " and
// the nonstandard residues listed give 'X'. Three blanks give a blank.
TEST(ResidueLetter, Table) {
    struct Case {
        const char* name;
        char letter;
    };
    const Case cases[] = {{"ALA", 'A'}, {"DAL", 'A'}, {"ASX", 'B'}, {"CYS", 'C'}, {"DCY", 'C'}, {"ASP", 'D'},
                          {"DAS", 'D'}, {"GLU", 'E'}, {"DGL", 'E'}, {"PHE", 'F'}, {"DPN", 'F'}, {"GLY", 'G'},
                          {"HIS", 'H'}, {"DHI", 'H'}, {"ILE", 'I'}, {"DIL", 'I'}, {"LYS", 'K'}, {"DLY", 'K'},
                          {"LEU", 'L'}, {"DLE", 'L'}, {"MET", 'M'}, {"MED", 'M'}, {"MSE", 'M'}, {"ASN", 'N'},
                          {"DSG", 'N'}, {"PYL", 'O'}, {"PRO", 'P'}, {"DPR", 'P'}, {"GLN", 'Q'}, {"DGN", 'Q'},
                          {"ARG", 'R'}, {"DAR", 'R'}, {"SER", 'S'}, {"DSN", 'S'}, {"THR", 'T'}, {"DTH", 'T'},
                          {"SEC", 'U'}, {"VAL", 'V'}, {"DVA", 'V'}, {"TRP", 'W'}, {"DTR", 'W'}, {"TYR", 'Y'},
                          {"DTY", 'Y'}, {"GLX", 'Z'}, {"UNK", 'X'}, {"HYP", 'X'}, {"ala", 'X'}, {" DA", 'a'},
                          {"  U", 'u'}, {" DT", 't'}, {"  I", 'i'}, {" D1", '1'}, {"D  ", 'X'}, {"   ", ' '}};
    for (const Case& c : cases) EXPECT_EQ(residue_letter(c.name), c.letter) << '"' << c.name << '"';
}

TEST(TrimBlanks, Table) {
    struct Case {
        const char* text;
        const char* trimmed;
    };
    // Spaces, tabs, carriage returns and line feeds are removed from both ends. Text made only of
    // blanks, or the empty string, comes back unchanged, and a blank between other characters
    // stays.
    const Case cases[] = {{" CA ", "CA"}, {"\tC1'\r\n", "C1'"}, {"N", "N"}, {"    ", "    "}, {"", ""}, {" \t", " \t"},
                          {"A B", "A B"}};
    for (const Case& c : cases) EXPECT_EQ(trim_blanks(c.text), c.trimmed) << '"' << c.text << '"';
}

// The shipped entries, counted and read as a person reading them would: the
// CA atoms of the first chain of the first model, one per residue (the first
// alternate location), HETATM residues left out.
TEST(PdbReaderOnEntries, ShippedChains) {
    struct Case {
        const char* file;
        const char* sequence;
    };
    // Every entry here is all protein, so the molecule type equals minus the sequence length: each
    // residue counts -1.
    const Case cases[] = {
        // HIV-1 protease, both chains complete.
        {"1hpv_A.pdb", "PQITLWQRPLVTIKIGGQLKEALLDTGADDTVLEEMSLPGRWKPKMIGGIGGFIKVRQYDQILIEICGHKAIGTVLVGPTPVNIIGRNLLTQIGCTLNF"},
        {"1hpv_B.pdb", "PQITLWQRPLVTIKIGGQLKEALLDTGADDTVLEEMSLPGRWKPKMIGGIGGFIKVRQYDQILIEICGHKAIGTVLVGPTPVNIIGRNLLTQIGCTLNF"},
        // Enterotoxin B subunits D and E: the last SEQRES residue has no atoms.
        {"1tii_D.pdb", "GASQFFKDNCNRTTASLVEGVELTKYISDINNNTDGMYVVSSTGGVWRISRAKDYPDNVMTAEMRKIAMAAVLSGMRVNMCASPASSPNVIWAIELEA"},
        {"1tii_E.pdb", "GASQFFKDNCNRTTASLVEGVELTKYISDINNNTDGMYVVSSTGGVWRISRAKDYPDNVMTAEMRKIAMAAVLSGMRVNMCASPASSPNVIWAIELEA"},
        // HIV capsid domain: its four selenomethionines are HETATM records.
        {"1a8o.pdb", "DIRQGPKEPFRDYVDRFYKTLRAEQASQEVKNWTETLLVQNANPDCKTILKALGPGATLEETACQG"},
        // Lac repressor headpiece: two DNA strands (no CA) come first, three models.
        {"1lcd.pdb", "MKPVTLYDVAEYAGVSYQTVSRVVNQASHVSAKTREKVEAAMAELNYIPNR"},
        // Amyloid fibril: chain A of five, residues 17-42.
        {"2beg.pdb", "LVFFAEDVGSNKGAIIGLMVGGVVIA"},
        // Lactam-bridged peptide, the whole NMR model with hydrogens: its
        // aminoisobutyric acid 2 and amide cap are HETATM records.
        {"2n0n.pdb", "HEGKFTSEF"},
        // Receptor-binding domain 334-527 (SEQRES has 209 residues).
        {"7ddo_C.pdb",
         "TNLCPFGEVFNATTFASVYAWNRKRISNCVADYSVLYNSTSFSTFKCYGVSPTKLNDLCFTNVYADSFVVRGDEVRQIAPGQTGRIADYNYKLPDDFTGCVIAWNSNNLDSK"
         "VGGNYNYLYRLFRKSNLKPFERDISTEIYQAGSTPCNGVEGFNCYFPLQSYGFHPTNGVGYQPYRVVVLSFELLNAPATVCG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::optional<Read> r = read_path(std::string(KOVRA_STRUCTURE_DATA_DIR) + "/" + c.file);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->sequence, c.sequence);
        EXPECT_EQ(r->molecule_type, -static_cast<std::int32_t>(r->sequence.size()));
    }
}

TEST(PdbReaderOnEntries, LengthsResidueIdsAndAlternateLocations) {
    const std::string dir = KOVRA_STRUCTURE_DATA_DIR;
    struct Case {
        const char* file;
        std::size_t length;
        Coord first;
    };
    // ACE2 (19-615, 597 residues, HIS 228 in two locations), Unc18 with gaps,
    // syntaxin and the enterotoxin A subunit.
    const Case cases[] = {{"7ddo_A.pdb", 597, {102.157, 47.065, 75.597}},
                          {"2xhe_A.pdb", 566, {-15.918, -48.056, 5.850}},
                          {"2xhe_B.pdb", 220, {-11.908, -64.746, -12.604}},
                          {"1tii_A.pdb", 186, {39.248, 28.780, 6.904}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::optional<Read> r = read_path(dir + "/" + c.file);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->coords.size(), c.length);
        EXPECT_EQ(r->coords[0], c.first);
    }
    // HIS A 228 of 7DDO: location A (85.484, 83.437, 102.414) stays, B is dropped.
    const std::optional<KeptChain> ace2 = collect_structure_lines((dir + "/7ddo_A.pdb").c_str());
    ASSERT_TRUE(ace2.has_value());
    int his228 = 0;
    for (const std::string& l : ace2->lines)
        if (l.substr(17, 10) == "HIS A 228 ") {
            ++his228;
            EXPECT_EQ(l[16], 'A');
            EXPECT_EQ(l.substr(30, 24), "  85.484  83.437 102.414");
        }
    EXPECT_EQ(his228, 1);
    // Residue 9A of 2N0N follows residue 9 as a residue of its own.
    const std::optional<KeptChain> peptide = collect_structure_lines((dir + "/2n0n.pdb").c_str());
    ASSERT_TRUE(peptide.has_value());
    std::vector<std::string> ids;
    // Columns 22-26 are the residue number plus the insertion code, so residue 9A shows up as "
    // 9A".
    for (const std::string& l : peptide->lines) ids.push_back(l.substr(22, 5));
    EXPECT_EQ(ids, (std::vector<std::string>{"   1 ", "   3 ", "   4 ", "   5 ", "   6 ", "   7 ", "   8 ", "   9 ",
                                             "   9A"}));
}

// Mutated entries and random bytes: every input ends in a chain or none,
// never a crash, a hang or a read past a line.
TEST(PdbReaderFuzz, MutatedEntriesAndRandomBytes) {
    // Makes its own temporary directory, because this plain TEST has no fixture to provide one.
    std::string pattern = (fs::temp_directory_path() / "pdbfuzzXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    std::vector<std::string> seeds;
    for (const char* file : {"1hpv_A.pdb", "2n0n.pdb", "1lcd.pdb"}) {
        std::ifstream in(std::string(KOVRA_STRUCTURE_DATA_DIR) + "/" + file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        seeds.push_back(s.str());
    }
    // A fixed seed makes every run apply the same 600 inputs, so a failure can be reproduced.
    std::mt19937_64 rng(20240519);
    const std::string path = (dir / "fuzz.pdb").string();
    for (int round = 0; round < 600; ++round) {
        std::string bytes;
        // Every fifth round writes random bytes, fewer than 4096 of them. The other rounds apply 1
        // to 40 random edits to one of the three shipped entries.
        if (round % 5 == 4) {
            bytes.resize(rng() % 4096);
            for (char& b : bytes) b = static_cast<char>(rng());
        } else {
            bytes = seeds[rng() % seeds.size()];
            const int edits = 1 + static_cast<int>(rng() % 40);
            // The loop stops once the text is empty, since every edit picks a position with rng()
            // % bytes.size().
            for (int e = 0; e < edits && !bytes.empty(); ++e) {
                const std::size_t at = rng() % bytes.size();
                switch (rng() % 5) {
                    case 0: bytes[at] = static_cast<char>(rng()); break;                        // flip a byte
                    case 1: bytes.erase(at, rng() % 100); break;                                // cut a stretch
                    // Inserts a run of 1 to 8 copies of one byte chosen from the 8 in the literal,
                    // which include a line feed, a carriage return and a NUL.
                    case 2: bytes.insert(at, std::string(1 + rng() % 8, "\n\r\0 .-e9"[rng() % 8])); break;
                    case 3: bytes.resize(at); break;                                            // truncate
                    // Inserts a copy of up to 81 bytes starting at a random position, about one
                    // PDB line.
                    case 4: bytes.insert(at, bytes.substr(rng() % bytes.size(), 81)); break;    // repeat a line
                }
            }
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        // Captures the reader's warnings and throws them away, so their text is not checked here.
        testing::internal::CaptureStderr();
        const std::optional<KeptChain> chain = collect_structure_lines(path.c_str());
        testing::internal::GetCapturedStderr();
        if (!chain) continue;
        const std::size_t n = chain->lines.size();
        std::vector<Coord> coords(n);
        // Both buffers get one extra slot for the terminator that extraction and secondary
        // structure assignment write at position n.
        std::vector<char> sequence(n + 1), codes(n + 1);
        ASSERT_EQ(extract_chain_coordinates(chain->lines, coords, sequence), n);
        assign_ca_secondary_structure(coords, codes);
        for (std::size_t i = 0; i < n; ++i) {
            // Every kept line is at least 54 characters long, so reading the z field at 46-53
            // stays inside the line. Every residue gets one of the codes H, E, T or C.
            ASSERT_GE(chain->lines[i].size(), 54u);
            ASSERT_NE(std::string_view("HETC").find(codes[i]), std::string_view::npos);
        }
        ASSERT_EQ(codes[n], '\0');
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kovra::structure
