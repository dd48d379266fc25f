#include "Sequence.h"

#include "Failure.h"

namespace {
constexpr const char* kFile = "MicrSequence";

// The analysis chains are not part of this library yet: a decode fails instead of answering an
// empty code line as a success.
[[noreturn]] void NotAvailable(const char* chain) {
    MICR_RAISE(micr::kUnknown, kFile, "MicrSequence::%s is not available", chain);
}
} // namespace

namespace MicrSequence {

void Sequence(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary) {
    CSignal normalised;
    Sequence(signal, setting, result, dictionary, normalised);
}

void Sequence(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
              CSignal& normalised) {
    switch (setting.GetFont()) {
    case 13:
        Sequence_for_E13B(signal, setting, result, dictionary, normalised);
        break;
    case 7:
        Sequence_for_CMC7(signal, setting, result, dictionary, normalised);
        break;
    default:
        MICR_RAISE(micr::kInvalid, kFile, "MicrSequence::Sequence Unknown font!");
    }
}

void Sequence_for_E13B(CSignal&, CSetting&, CDecodeResult&, CDictionary&, CSignal&) {
    NotAvailable("Sequence_for_E13B");
}

void Sequence_for_CMC7(CSignal&, CSetting&, CDecodeResult&, CDictionary&, CSignal&) {
    NotAvailable("Sequence_for_CMC7");
}

void Sequence_for_Drovan_E13B(CSignal&, CSetting&, CDecodeResult&, CDictionary&) {
    NotAvailable("Sequence_for_Drovan_E13B");
}

void Sequence_For_Drovan_CMC7(CSignal&, CSetting&, CDecodeResult&, CDictionary&) {
    NotAvailable("Sequence_For_Drovan_CMC7");
}

} // namespace MicrSequence
