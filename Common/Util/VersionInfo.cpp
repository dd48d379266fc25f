#include "Util/VersionInfo.h"

#include "Util/stdString.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace QDR::Util {

namespace {

// A piece read as atoi reads it (leading blanks and sign, digits up to the first other
// character), with a value beyond an int taken as the largest int and a negative one as 0.
int ReadPart(const std::string& piece) {
    errno = 0;
    long long value = std::strtoll(piece.c_str(), nullptr, 10);
    if (value < 0)
        return 0;
    if (value > INT_MAX || errno == ERANGE)
        return INT_MAX;
    return static_cast<int>(value);
}

} // namespace

void VersionInfo::Parse(const std::string& text) {
    m_Parts = {0, 0, 0, 0};
    auto pieces = stdString::split(text, '.');
    for (size_t i = 0; i < pieces.size() && i < 4; ++i)
        m_Parts[i] = ReadPart(pieces[i]);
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
