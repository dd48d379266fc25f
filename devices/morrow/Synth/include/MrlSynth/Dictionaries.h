#pragma once
// Placeholder waveform dictionaries made from clean model references, written by the decoder's own
// dictionary class. A real MR-T4 needs the maker's dictionaries.
#include "Dictionary.h"

namespace mrlsynth {

// Adds the E-13B reference characters, each the normalised waveform of one clean character with its
// peaks, and sets the general decoding values.
void AddE13BReferences(CDictionary& dictionary, uint32_t seed = 7);

} // namespace mrlsynth
