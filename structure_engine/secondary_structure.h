// Helix, strand, turn and coil codes from alpha-carbon positions alone.
#pragma once

#include <span>

#include "structure_engine/coordinates.h"

namespace kovra::structure {

// Writes codes[i] for i < coords.size() and a NUL at codes[coords.size()].
// Residue i is judged by the six distances among residues i-2 .. i+2:
// 'H' when all lie within 2.1 of an ideal helix's, else 'E' when all lie
// within 1.42 of an ideal strand's, else 'T' when residues i-2 and i+2 are
// closer than 8.0, else 'C'. The first two and last two residues are 'C';
// a NaN distance fails every test it enters. codes holds coords.size() + 1
// bytes; nothing is allocated.
void assign_ca_secondary_structure(std::span<const Coord> coords, std::span<char> codes);

}  // namespace kovra::structure
