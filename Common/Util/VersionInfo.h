#pragma once
// A four-part dotted version number.

#include <array>
#include <ostream>
#include <string>

namespace QDR::Util {

class VersionInfo {
public:
    VersionInfo() = default;
    VersionInfo(int a, int b, int c, int d) : m_Parts{a, b, c, d} {}
    VersionInfo(const std::string& text) { Parse(text); }
    VersionInfo(const char* text) { Parse(text ? text : ""); }
    VersionInfo& operator=(const std::string& text) {
        Parse(text);
        return *this;
    }

    int at(size_t i) const { return i < 4 ? m_Parts[i] : 0; }
    size_t size() const { return 4; }
    std::string GetVersionAsString() const;
    int Compare(const VersionInfo& other) const;

    bool operator<(const VersionInfo& o) const { return Compare(o) < 0; }
    bool operator<=(const VersionInfo& o) const { return Compare(o) <= 0; }
    bool operator>(const VersionInfo& o) const { return Compare(o) > 0; }
    bool operator>=(const VersionInfo& o) const { return Compare(o) >= 0; }
    bool operator==(const VersionInfo& o) const { return Compare(o) == 0; }

private:
    void Parse(const std::string& text);
    std::array<int, 4> m_Parts{0, 0, 0, 0};
};

std::ostream& operator<<(std::ostream& out, const VersionInfo& version);

} // namespace QDR::Util
