#pragma once
// Text to a one-bit printer bitmap 12 dots high, with the scanner family's column-coded font.

namespace brm {

class PrinterString {
public:
    static constexpr unsigned kFontSize = 2048;
    static constexpr unsigned kBufferSize = 65536;
    static constexpr const char* kDefaultFont = "Lq200_IJAsciiFont.bin";

    PrinterString();
    PrinterString(char* fontFile, unsigned unused);
    virtual ~PrinterString() = default;

    int InitProprietaryFont(char* fontFile, unsigned unused);
    int SetFont(unsigned char* name, unsigned size, int first, int second, int offset);
    int FromStringToBmp(unsigned char* text, unsigned unused, unsigned* width, unsigned* height, unsigned lines);
    int FromStringToBmpUsingProprietaryFont(unsigned char* text, unsigned length, unsigned* width, unsigned* height);
    int FromStringToBmpUsingSystemFont(unsigned char** lines, unsigned* width, unsigned* height);
    static double Radian(double degrees);
    static void CalcRot(double x, double y, double degrees, double* outX, double* outY);

    // The print head the device template has: its height in dots and its variant.
    void SetPrintHead(unsigned rows, unsigned variant) {
        m_rows = int(rows);
        m_one = int(variant);
    }
    unsigned PrintHeadRows() const { return unsigned(m_rows); }
    unsigned PrintHeadVariant() const { return unsigned(m_one); }

    const unsigned char* Bitmap() const { return m_bitmap; }
    int Error() const { return m_error; }
    const char* SystemFontName() const { return m_systemFont; }

private:
    int m_error = 0;
    int m_rows = 12;
    int m_one = 1;
    unsigned char m_bitmap[kBufferSize];
    unsigned char m_font[kFontSize];
    char m_systemFont[128];
    int m_fontSize = 0;
    int m_second = 0;
    int m_first = 0;
    int m_offset = 0;
    bool m_missingLogged = false;
};

class Lq22xPrinterString {
public:
    static constexpr unsigned kBufferSize = 16384;
    static constexpr unsigned kMaxCharacters = 815;

    Lq22xPrinterString(char* fontFile, unsigned unused);
    virtual ~Lq22xPrinterString() = default;

    int FromStringToBmp(unsigned char* text, unsigned length, unsigned* width, unsigned* height);
    int FromStringToBmpUsingSystemFont(unsigned char*, unsigned, unsigned*, unsigned*);
    static double Radian(double degrees) { return PrinterString::Radian(degrees); }
    static void CalcRot(double x, double y, double degrees, double* outX, double* outY) {
        PrinterString::CalcRot(x, y, degrees, outX, outY);
    }

    const unsigned char* Bitmap() const { return m_bitmap; }
    int Error() const { return m_error; }

private:
    int m_error = 0;
    unsigned char m_bitmap[kBufferSize];
    [[maybe_unused]] int m_rows = 12;
    unsigned char m_font[PrinterString::kFontSize];
};

} // namespace brm
