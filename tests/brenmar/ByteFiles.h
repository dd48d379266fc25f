#pragma once
// Whole files as bytes, and the "MD:" names by which the library reads a block from memory.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brenmar::test {

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// "MD:" and the decimal address of a block, with its size when asked.
inline std::string MemoryName(const std::vector<uint8_t>& bytes, bool sized = false) {
    std::string name = "MD:" + std::to_string(reinterpret_cast<uintptr_t>(bytes.data()));
    if (sized)
        name += ":" + std::to_string(bytes.size());
    return name;
}

} // namespace brenmar::test
