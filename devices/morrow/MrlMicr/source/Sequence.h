#pragma once
// The chains of analysis steps that turn one signal into a decode result.
#include "DecodeResult.h"
#include "Dictionary.h"
#include "Setting.h"
#include "Signal.h"

namespace MicrSequence {
void Sequence(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary);
void Sequence(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
              CSignal& normalised);
void Sequence_for_E13B(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                       CSignal& normalised);
void Sequence_for_CMC7(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                       CSignal& normalised);
void Sequence_for_E13B_Recheck(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary);
void Sequence_for_E13B_Recheck_3(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary);
void Sequence_for_Drovan_E13B(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary);
void Sequence_for_Drovan_E13B(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                              CSignal& normalised);
void Sequence_for_Drovan_E13B_Recheck(CSignal& signal, CSetting& setting, CDecodeResult& result,
                                      CDictionary& dictionary);
void Sequence_for_CMC7_Recheck(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                               long mode);
void Sequence_for_CMC7_Recheck_RawGain(CSignal& signal, CSetting& setting, CDecodeResult& result,
                                       CDictionary& dictionary, long unused = 0);
void Sequence_For_Drovan_CMC7(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary);
// The second signal is not used, as in the main CMC-7 chain.
inline void Sequence_For_Drovan_CMC7(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                                     CSignal&) {
    Sequence_For_Drovan_CMC7(signal, setting, result, dictionary);
}
void Sequence_For_Drovan_CMC7_Recheck(CSignal& signal, CSetting& setting, CDecodeResult& result,
                                      CDictionary& dictionary, long mode);
// Kept for the exported chain list; nothing calls them.
inline void Sequence_For_Torvel_E13B(CSignal&, CSetting&, CDecodeResult&, CDictionary&) {}
inline void Sequence_For_Torvel_E13B(CSignal&, CSetting&, CDecodeResult&, CDictionary&, CSignal&) {}
} // namespace MicrSequence
