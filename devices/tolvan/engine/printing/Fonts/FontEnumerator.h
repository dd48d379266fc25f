#pragma once
// The face names installed on the system, collected once for the whole process, and the rules by
// which a host's SKAPI_FONT becomes a font request (family, style, weight, face, size).

#include "ScryonApi.h"

#include <string>
#include <unordered_map>
#include <vector>

class wxString;

class FontEnumerator {
public:
    // Enumerates the system's face names; needs the toolkit started with a display.
    FontEnumerator();
    // A set of the given names, without a system enumeration (tests and hosts that know their fonts).
    explicit FontEnumerator(const std::vector<std::string>& names);
    FontEnumerator(const FontEnumerator& other);
    FontEnumerator& operator=(const FontEnumerator&) = delete;
    ~FontEnumerator();

    bool Exists(const std::string& faceName) const;
    bool Exists(const wxString& faceName) const;
    // The set to the engine log: a title line, then each name as a raw line.
    void LogFonts() const;
    size_t size() const { return m_FaceNames.size(); }

    class myFontEnumerator;

private:
    using FaceNamesHashTable = std::unordered_map<std::string, std::string>;
    FaceNamesHashTable m_FaceNames;
};

// The toolkit's legacy family, style and weight codes.
enum : int {
    FontFamilyDefault = 70,
    FontStyleNormal = 90,
    FontStyleItalic = 93,
    FontWeightNormal = 90,
    FontWeightBold = 92,
};

struct FontChoice {
    int size = 0; // points for printer text, pixels for an endorsement area
    int family = FontFamilyDefault;
    int style = FontStyleNormal;
    int weight = FontWeightNormal;
    bool underline = false;
    std::string face = "Arial";
    bool faceUnknown = false; // the record's face was empty or not installed
    std::string givenFace;    // the record's face, at most 255 characters
    bool clamped = false;     // the size was outside its range and was brought into it
};

// Printer text: size in points from the record, or defaultSize without one (null or all zero), 4
// points more when the face is exactly "Arial", underline as the record says; 1 to 1000 points.
FontChoice ChoosePrinterFont(const SKAPI_FONT* font, const FontEnumerator* fonts, int defaultSize);
// Endorsement text: height in pixels as given, never underlined, no "Arial" enlargement; 1 to 4000.
FontChoice ChooseEndorsementFont(const SKAPI_FONT* font, const FontEnumerator* fonts, int defaultSize);
