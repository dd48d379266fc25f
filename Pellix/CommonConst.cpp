#include "CommonConst.h"

#include "Util/stdString.h"

#include <iterator>

namespace {

constexpr const char* FontNames[] = {
    "Unknown",
    "Loadable",
    "OCRA",
    "OCRA Numeric",
    "OCRA Special",
    "OCRA Numeric Special",
    "OCRB",
    "OCRB Numeric",
    "OCRB Special",
    "OCRB Numeric Special",
    "E13B",
    "CMC7",
    "IBRO",
    "Mark Sense",
    "Barcode Code39",
    "7B Numeric",
    "IBM 1403 Numeric",
    "1428 Numeric",
    "MicrAutoDetect",
    "CheckWriter",
    "OCRA OCRB Euro",
    "OCRB UK",
    "E13B and OCRB-UK",
    "1403 Numeric",
    "OCRAN 1403",
    "Barcode 1D Code 128",
    "Barcode 1D Code 39",
    "Barcode 1D Interleaved 2 of 5",
    "Barcode 1D UPCA",
    "Barcode 1D EAN13",
    "Barcode 1D UPCE",
    "Barcode 1D EAN8",
    "Barcode 2D PDF417",
    "E13B+OCR",
};
static_assert(std::size(FontNames) == FontE13BPlusOCR + 1);

} // namespace

std::string FontToString(Fonts font) {
    auto index = static_cast<uint32_t>(font);
    return index < std::size(FontNames) ? FontNames[index] : "Undefined";
}

Fonts StringToFont(const std::string& name) {
    for (size_t i = 0; i < std::size(FontNames); ++i)
        if (QDR::Util::stdString::equalToNoCase(name, FontNames[i]))
            return static_cast<Fonts>(i);
    if (QDR::Util::stdString::equalToNoCase(name, "CMC7+OCR"))
        return FontCMC7PlusOCR;
    return FontUnknown;
}

bool IsBarcodeFont(Fonts font) { return font == FontBarcodeCode39; }
