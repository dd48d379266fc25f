#pragma once
// Reading image file sets back the way an application does, and a log ring for the classes under
// test.

#include "Logging/QdrLogger.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pellix::test {

using Bytes = std::vector<uint8_t>;

inline Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t U16(const Bytes& bytes, size_t offset) {
    return bytes.at(offset) | uint32_t(bytes.at(offset + 1)) << 8;
}
inline uint32_t U32(const Bytes& bytes, size_t offset) {
    return U16(bytes, offset) | U16(bytes, offset + 2) << 16;
}
inline Bytes Slice(const Bytes& bytes, size_t offset, size_t length) {
    if (offset + length > bytes.size())
        return {};
    return Bytes(bytes.begin() + offset, bytes.begin() + offset + length);
}
// Record n (from 0) of an index file.
inline Bytes Record(const Bytes& index, size_t n) { return Slice(index, 512 + 512 * n, 512); }
// True when bytes [from, to) are all zero.
inline bool Zero(const Bytes& bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (bytes.at(i) != 0)
            return false;
    return true;
}

// A small ring with a logger over it, removed afterwards.
class TestLog {
public:
    TestLog() : m_Shared(m_Name.c_str(), 1000, 512) { m_Log.m_SharedLogger = &m_Shared; }
    QDR::Logging::CoreLogger* get() { return &m_Log; }
    RingReader Reader() const { return RingReader(m_Name.str()); }
    bool HasLine(const std::string& part) const { return Reader().HasLine(part); }
    size_t CountLines(const std::string& part) const { return Reader().CountLines(part); }
    std::string Text() const { return Reader().Text(); }

private:
    ScopedRingName m_Name{"PxImgSet"};
    QDR::Logging::CoreSharedLogger m_Shared;
    QDR::Logging::CoreLogger m_Log;
};

} // namespace pellix::test
