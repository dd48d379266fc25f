#pragma once
// Code-line and barcode fonts, stored by name in the option and capability files.

#include <cstdint>
#include <string>

enum Fonts : int32_t {
    FontUnknown = 0,
    FontLoadable = 1,
    FontOCRA = 2,
    FontOCRANumeric = 3,
    FontOCRASpecial = 4,
    FontOCRANumericSpecial = 5,
    FontOCRB = 6,
    FontOCRBNumeric = 7,
    FontOCRBSpecial = 8,
    FontOCRBNumericSpecial = 9,
    FontE13B = 10,
    FontCMC7 = 11,
    FontIBRO = 12,
    FontMarkSense = 13,
    FontBarcodeCode39 = 14,
    Font7BNumeric = 15,
    FontIBM1403Numeric = 16,
    Font1428Numeric = 17,
    FontMicrAutoDetect = 18,
    FontCheckWriter = 19,
    FontOCRAOCRBEuro = 20,
    FontOCRBUK = 21,
    FontE13BAndOCRBUK = 22,
    Font1403Numeric = 23,
    FontOCRAN1403 = 24,
    FontBarcode1DCode128 = 25,
    FontBarcode1DCode39 = 26,
    FontBarcode1DInterleaved2Of5 = 27,
    FontBarcode1DUPCA = 28,
    FontBarcode1DEAN13 = 29,
    FontBarcode1DUPCE = 30,
    FontBarcode1DEAN8 = 31,
    FontBarcode2DPDF417 = 32,
    FontE13BPlusOCR = 33,
    // Understood when read; never written.
    FontCMC7PlusOCR = 34,
};

// The font's name; "Undefined" for a value without one.
std::string FontToString(Fonts font);
// The font named, compared without regard to case; FontUnknown when no name matches.
Fonts StringToFont(const std::string& name);
bool IsBarcodeFont(Fonts font);
