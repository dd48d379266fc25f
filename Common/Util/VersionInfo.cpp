#include "Util/VersionInfo.h"

#include "Util/stdString.h"

#include <cstdlib>

namespace QDR::Util {

void VersionInfo::Parse(const std::string& text) {
    m_Parts = {0, 0, 0, 0};
    auto pieces = stdString::split(text, '.');
    for (size_t i = 0; i < pieces.size() && i < 4; ++i) {
        int value = std::atoi(pieces[i].c_str());
        m_Parts[i] = value < 0 ? 0 : value;
    }
}

std::string VersionInfo::GetVersionAsString() const {
    return std::to_string(m_Parts[0]) + "." + std::to_string(m_Parts[1]) + "." + std::to_string(m_Parts[2]) +
           "." + std::to_string(m_Parts[3]);
}

int VersionInfo::Compare(const VersionInfo& other) const {
    for (size_t i = 0; i < 4; ++i) {
        if (m_Parts[i] < other.m_Parts[i])
            return -1;
        if (m_Parts[i] > other.m_Parts[i])
            return 1;
    }
    return 0;
}

std::ostream& operator<<(std::ostream& out, const VersionInfo& version) {
    return out << version.GetVersionAsString();
}

} // namespace QDR::Util
