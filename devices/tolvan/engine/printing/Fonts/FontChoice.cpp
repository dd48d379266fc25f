#include "FontEnumerator.h"

#include "cmn.h"

#include <cstring>

namespace {

bool FontAllZero(const SKAPI_FONT* font) {
    const auto* b = reinterpret_cast<const unsigned char*>(font);
    for (size_t i = 0; i < sizeof(SKAPI_FONT); ++i)
        if (b[i] != 0)
            return false;
    return true;
}

FontChoice Choose(const SKAPI_FONT* font, const FontEnumerator* fonts, int defaultSize, bool printerText) {
    FontChoice c;
    long long size = defaultSize;
    if (font != nullptr && !FontAllZero(font)) {
        size = font->height;
        if (font->characterFamily >= 1 && font->characterFamily <= 5)
            c.family = FontFamilyDefault + font->characterFamily;
        c.weight = font->weight == 1 ? FontWeightBold : FontWeightNormal;
        c.style = font->italic != 0 ? FontStyleItalic : FontStyleNormal;
        c.underline = printerText && font->underline != 0;
        // The host's field need not be terminated: never read past its last byte.
        c.givenFace.assign(font->faceName, strnlen(font->faceName, sizeof font->faceName - 1));
        if (c.givenFace.empty() || fonts == nullptr || !fonts->Exists(c.givenFace))
            c.faceUnknown = true;
        else
            c.face = c.givenFace;
    }
    if (printerText && c.face == "Arial")
        size += 4;
    long long limit = printerText ? 1000 : 4000;
    if (size < 1 || size > limit) {
        c.clamped = true;
        size = size < 1 ? 1 : limit;
    }
    c.size = int(size);
    return c;
}

} // namespace

FontChoice ChoosePrinterFont(const SKAPI_FONT* font, const FontEnumerator* fonts, int defaultSize) {
    return Choose(font, fonts, defaultSize, true);
}

FontChoice ChooseEndorsementFont(const SKAPI_FONT* font, const FontEnumerator* fonts, int defaultSize) {
    return Choose(font, fonts, defaultSize, false);
}

FontEnumerator::FontEnumerator(const std::vector<std::string>& names) {
    m_FaceNames.reserve(100);
    for (const auto& n : names)
        m_FaceNames.emplace(n, n);
}

FontEnumerator::FontEnumerator(const FontEnumerator& other) {
    m_FaceNames.reserve(100);
    for (const auto& [name, copy] : other.m_FaceNames)
        m_FaceNames.emplace(name, copy);
}

bool FontEnumerator::Exists(const std::string& faceName) const { return m_FaceNames.count(faceName) != 0; }

FontEnumerator::~FontEnumerator() { m_FaceNames.clear(); }

void FontEnumerator::LogFonts() const {
    cmnLog("Fonts/FontEnumerator", __LINE__, MESS,
           "Available facenames on the system (field faceName of SKAPI_FONT structure) are:");
    for (const auto& entry : m_FaceNames)
        cmnLogString(entry.second.c_str());
}
