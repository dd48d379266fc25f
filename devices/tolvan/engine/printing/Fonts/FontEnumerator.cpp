#include "FontEnumerator.h"

#include <wx/arrstr.h>
#include <wx/fontenum.h>

class FontEnumerator::myFontEnumerator : public wxFontEnumerator {
public:
    bool OnFacename(const wxString& faceName) override {
        m_Names.Add(faceName);
        return true; // go on to the end
    }
    wxArrayString m_Names;
};

FontEnumerator::FontEnumerator() {
    m_FaceNames.reserve(100);
    myFontEnumerator system;
    system.EnumerateFacenames(wxFONTENCODING_SYSTEM, false);
    for (const wxString& name : system.m_Names) {
        std::string key(name.utf8_str());
        m_FaceNames.emplace(key, key);
    }
}

bool FontEnumerator::Exists(const wxString& faceName) const {
    return Exists(std::string(faceName.utf8_str()));
}
