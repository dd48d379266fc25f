#pragma once
// Whole-file helpers for the template host tests.

#include <fstream>
#include <sstream>
#include <string>

namespace brenmar::test {

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace brenmar::test
