// Python face of the FASTA reader: kovra.utils.read_fasta.
#pragma once

#include "frame/python.h"

namespace kovra::py {

PyMethodDef* read_fasta_function();

}  // namespace kovra::py
