#include "CommonConst.h"

#include <gtest/gtest.h>

TEST(Fonts, EveryNamedFontRoundTripsThroughItsName) {
    const char* names[] = {"Unknown",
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
                           "E13B+OCR"};
    for (int value = 0; value <= 33; ++value) {
        EXPECT_EQ(FontToString(static_cast<Fonts>(value)), names[value]) << value;
        EXPECT_EQ(StringToFont(names[value]), value) << names[value];
    }
}

TEST(Fonts, NamesAreReadWithoutRegardToCaseAndUnknownNamesGiveZero) {
    struct Row {
        const char* text;
        Fonts font;
    };
    const Row rows[] = {
        {"cmc7", FontCMC7},       {"e13b", FontE13B},         {"CMC7+OCR", FontCMC7PlusOCR},
        {"cmc7+ocr", FontCMC7PlusOCR}, {"E13B+OCR", FontE13BPlusOCR}, {"barcode 1d ean8", FontBarcode1DEAN8},
        {"Helvetica", FontUnknown}, {"", FontUnknown},        {" E13B", FontUnknown},
    };
    for (const auto& row : rows)
        EXPECT_EQ(StringToFont(row.text), row.font) << '"' << row.text << '"';
}

TEST(Fonts, ValuesWithoutANameAreUndefined) {
    for (int value : {34, 35, -1, 1000})
        EXPECT_EQ(FontToString(static_cast<Fonts>(value)), "Undefined") << value;
}

TEST(Fonts, OnlyTheOldCode39FontCountsAsBarcode) {
    for (int value = -1; value <= 35; ++value)
        EXPECT_EQ(IsBarcodeFont(static_cast<Fonts>(value)), value == 14) << value;
}
