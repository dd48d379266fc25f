#pragma once
// Reading a fuzzer's bytes as the arguments of the image library: numbers first, then sample bytes.

#include "ImageBuffers.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tolvan::fuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    template <class T>
    T Take() {
        T value{};
        uint8_t bytes[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T) && m_At < m_Size; ++i)
            bytes[i] = m_Data[m_At++];
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    // A number from 0 to limit.
    int Upto(int limit) { return int(Take<uint16_t>() % unsigned(limit + 1)); }
    // The rest of the input, repeated to fill count bytes (zeros when none is left).
    std::vector<uint8_t> Fill(size_t count) {
        std::vector<uint8_t> bytes(count);
        const size_t left = m_Size - m_At;
        for (size_t i = 0; i < count && left > 0; ++i)
            bytes[i] = m_Data[m_At + i % left];
        return bytes;
    }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_At = 0;
};

// An 8-bit (or 24-bit) DIB block that holds exactly its pixels, with header fields the input chooses.
inline std::vector<uint8_t> Dib(Input& in, int width, int height, int bits) {
    const size_t bytesPerPixel = bits == 24 ? 3 : 1;
    const size_t head = bits == 24 ? 40 : 1064;
    const size_t pixels = size_t(width) * size_t(height) * bytesPerPixel;
    const uint32_t imageSize = in.Take<uint32_t>();
    const uint32_t colorsUsed = in.Take<uint8_t>() % 3 == 0 ? in.Take<uint8_t>() : 0;
    std::vector<uint8_t> block = in.Fill(head + pixels);
    auto& header = *reinterpret_cast<tagBITMAPINFOHEADER*>(block.data());
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = uint16_t(bits);
    header.biCompression = 0;
    header.biSizeImage = imageSize % 3 == 0 ? uint32_t(pixels) : imageSize;
    header.biClrUsed = colorsUsed;
    return block;
}

inline void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "the image library broke a rule: %s\n", what);
        std::abort();
    }
}

} // namespace tolvan::fuzz
