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
void Sequence_For_Drovan_CMC7(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary);
} // namespace MicrSequence
