#pragma once
// The result codes of the library's exports and the table that gives most of them a text.

#include <cstdint>

namespace brm {

struct ResultCodeEntry {
    int32_t code;
    int32_t resultClass;
    const char* text;
};

// The listed rows, the row of code 0 last, then the terminating row {0, 0, ""}.
extern const ResultCodeEntry kResultCodeTable[];
extern const int kResultCodeRows;

// The first row with the code among the listed rows, or the terminating row.
const ResultCodeEntry& FindResultCode(int code);
const char* ResultCodeText(int code);

constexpr int kGeneralKeldError = -1;
constexpr int kErrorAllocatingMemory = -106;
constexpr int kErrorBadParameter = -102;
constexpr int kErrorOpeningBmpFile = -120;
constexpr int kErrorKeldNotInitialized = -124;
constexpr int kErrorScannerMissing = -125;
constexpr int kErrorBadParameterValue = -552;

} // namespace brm
