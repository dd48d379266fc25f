#include "StringFormat.h"

#include "cmn.h"

#include <wx/string.h>
#include <wx/strconv.h>

#include <atomic>

namespace SXEngine {

std::recursive_mutex& DrawingLock() {
    static std::recursive_mutex lock;
    return lock;
}

wxString EngineText(const char* text) {
    if (text == nullptr || *text == '\0')
        return wxString();
    wxString converted(text, wxConvLibc);
    if (!converted.empty())
        return converted;
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        cmnLog(__FILE__, __LINE__, WARN, "Text not valid in the current locale: read as ISO-8859-1");
    return wxString(text, wxConvISO8859_1);
}

} // namespace SXEngine
