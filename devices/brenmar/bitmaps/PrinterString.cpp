#include "PrinterString.h"

#include "BrmFile.h"
#include "BrmLog.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace brm {

namespace {

constexpr unsigned kGlyphBytes = 20;
constexpr unsigned kRows = 12;
// Glyph bytes gathered at most for one rendering.
constexpr unsigned kMaxGathered = 65436;

// Reads the font file whole; false when it does not open.
bool LoadFont(char* fontFile, unsigned char* font) {
    std::memset(font, 0, PrinterString::kFontSize);
    const char* name = fontFile != nullptr && fontFile[0] != '\0' ? fontFile : PrinterString::kDefaultFont;
    CFile file;
    if (!file.Open(name, CFile::modeRead | CFile::typeBinary))
        return false;
    file.Read(reinterpret_cast<char*>(font), static_cast<int>(PrinterString::kFontSize));
    file.Close();
    return true;
}

// Renders characters into rows of one bit per dot, 10 columns per character; the caller's text
// is only read (unprintable characters print as blanks).
void Render(const unsigned char* font, const unsigned char* text, unsigned length, unsigned maxCharacters,
            unsigned char* bitmap, unsigned* width, unsigned* height) {
    unsigned characters = 0;
    for (unsigned gathered = 0; characters < length && characters < maxCharacters && gathered < kMaxGathered;
         gathered += kGlyphBytes)
        ++characters;
    const unsigned columns = characters * 10;
    const unsigned wordsPerRow = (columns + 31) / 32 * 2;
    auto column = [&](unsigned c) -> unsigned {
        if (c >= columns)
            return 0;
        unsigned code = text[c / 10];
        if (code < 0x20 || code > 0x7F)
            code = 0x20;
        const unsigned char* glyph = font + (code - 0x20) * kGlyphBytes + (c % 10) * 2;
        return glyph[0] | static_cast<unsigned>(glyph[1]) << 8;
    };
    unsigned char* out = bitmap;
    for (unsigned r = 0; r < kRows; ++r)
        for (unsigned k = 0; k < wordsPerRow; ++k) {
            unsigned char low = 0;
            unsigned char high = 0;
            for (unsigned b = 0; b < 8; ++b) {
                low = static_cast<unsigned char>(low | ((column(16 * k + b) >> r) & 1) << (7 - b));
                high = static_cast<unsigned char>(high | ((column(16 * k + 8 + b) >> r) & 1) << (7 - b));
            }
            *out++ = low;
            *out++ = high;
        }
    *width = columns;
    *height = kRows;
}

} // namespace

PrinterString::PrinterString() {
    std::memset(m_bitmap, 0, sizeof m_bitmap);
    std::memset(m_font, 0, sizeof m_font);
    std::memset(m_systemFont, 0, sizeof m_systemFont);
}

PrinterString::PrinterString(char* fontFile, unsigned unused) : PrinterString() { InitProprietaryFont(fontFile, unused); }

int PrinterString::InitProprietaryFont(char* fontFile, unsigned) {
    if (LoadFont(fontFile, m_font))
        return 1;
    if (!m_missingLogged) {
        m_missingLogged = true;
        DoLog.Logf(CLog::kLevelInterface, "ERROR: printer font %s not found\n",
                   fontFile != nullptr && fontFile[0] != '\0' ? fontFile : kDefaultFont);
    }
    return 0;
}

int PrinterString::SetFont(unsigned char* name, unsigned size, int first, int second, int offset) {
    const size_t length = name != nullptr ? strnlen(reinterpret_cast<char*>(name), sizeof m_systemFont) : 0;
    std::memset(m_systemFont, 0, sizeof m_systemFont);
    if (length >= 1 && length <= 127)
        std::memcpy(m_systemFont, name, length);
    m_fontSize = static_cast<int>(size);
    m_second = second;
    m_first = first;
    m_offset = offset;
    return 1;
}

int PrinterString::FromStringToBmp(unsigned char* text, unsigned, unsigned* width, unsigned* height, unsigned lines) {
    unsigned dummyWidth = 0;
    unsigned dummyHeight = 0;
    if (width == nullptr)
        width = &dummyWidth;
    if (height == nullptr)
        height = &dummyHeight;
    *width = 0;
    *height = 0;
    if (text == nullptr || text[0] == '\0')
        return 1;
    // Work on a copy: at most 1022 characters, the caller's text untouched.
    unsigned char work[1024] = {};
    const unsigned length = static_cast<unsigned>(strnlen(reinterpret_cast<char*>(text), 1022));
    std::memcpy(work, text, length);

    struct Slot {
        unsigned start = 0;
        unsigned length = 0;
        bool used = false;
    } slots[4];
    unsigned filled = 0;
    unsigned start = 0;
    unsigned char previous = 0;
    for (unsigned i = 0; i < length && lines > 0 && filled < 4; ++i) {
        const unsigned char c = work[i];
        if (c == '\r' || c == '\n') {
            if ((c == '\r' && previous == '\n') || (c == '\n' && previous == '\r')) {
                start = i + 1;
            } else {
                slots[filled].start = start;
                slots[filled].length = i - start;
                slots[filled].used = i > start;
                ++filled;
                --lines;
                start = i + 1;
            }
        }
        previous = c;
    }
    if (lines > 0 && filled < 4 && start < length) {
        slots[filled].start = start;
        slots[filled].length = length - start;
        slots[filled].used = true;
    }
    if (m_systemFont[0] != '\0') {
        unsigned char* texts[4] = {};
        for (unsigned s = 0; s < 4; ++s)
            if (slots[s].used)
                texts[s] = work + slots[s].start;
        return FromStringToBmpUsingSystemFont(texts, width, height);
    }
    if (!slots[0].used)
        return 1; // an empty first line prints nothing
    return FromStringToBmpUsingProprietaryFont(work + slots[0].start, slots[0].length, width, height);
}

int PrinterString::FromStringToBmpUsingProprietaryFont(unsigned char* text, unsigned length, unsigned* width,
                                                       unsigned* height) {
    if (text == nullptr || width == nullptr || height == nullptr)
        return 0;
    Render(m_font, text, length, ~0u, m_bitmap, width, height);
    return 1;
}

int PrinterString::FromStringToBmpUsingSystemFont(unsigned char**, unsigned*, unsigned*) {
    m_error = 1;
    return 0;
}

double PrinterString::Radian(double degrees) { return degrees * 3.1415926535 / 180; }

void PrinterString::CalcRot(double x, double y, double degrees, double* outX, double* outY) {
    const double a = Radian(-degrees);
    *outX = x * std::cos(a) - y * std::sin(a);
    *outY = x * std::sin(a) + y * std::cos(a);
}

Lq22xPrinterString::Lq22xPrinterString(char* fontFile, unsigned) {
    std::memset(m_bitmap, 0, sizeof m_bitmap);
    LoadFont(fontFile, m_font);
}

int Lq22xPrinterString::FromStringToBmp(unsigned char* text, unsigned length, unsigned* width, unsigned* height) {
    if (text == nullptr || width == nullptr || height == nullptr)
        return 0;
    Render(m_font, text, length, kMaxCharacters, m_bitmap, width, height);
    return 1;
}

int Lq22xPrinterString::FromStringToBmpUsingSystemFont(unsigned char*, unsigned, unsigned*, unsigned*) {
    m_error = 1;
    return 0;
}

} // namespace brm
