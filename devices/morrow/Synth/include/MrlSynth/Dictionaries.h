#pragma once
// Placeholder waveform dictionaries made from clean model references, their thresholds fitted over
// training lines of the range real documents bring, written by the decoder's own dictionary class. A
// real MR-T4 needs the maker's dictionaries.
#include "Dictionary.h"

namespace mrlsynth {

// Adds the E-13B reference characters, each the normalised waveform of one clean character with its
// peaks, and sets the general decoding values. Each reference's two thresholds are those that, over
// training lines on heads across the family's spread (nominal print, print at the tolerance edges,
// ordinary print) decoded by both matching chains, keep the most characters read right for the
// fewest read wrong.
void AddE13BReferences(CDictionary& dictionary, uint32_t seed = 7);

} // namespace mrlsynth
