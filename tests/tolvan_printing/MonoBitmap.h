#pragma once
// One-bit bitmaps as the heads and the host hand them over: a 40-byte header, two palette entries, rows
// padded to 4 bytes. Pixels are white until painted; painting sets ink (bit 0).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace printtest {

class MonoBitmap {
public:
    MonoBitmap(int width, int height, bool topDown = false)
        : m_Width(width), m_Height(height), m_TopDown(topDown), m_RowBytes(((width + 31) / 32) * 4),
          m_Bytes(48 + size_t(m_RowBytes) * height, 0) {
        Put32(0, 40);
        Put32(4, uint32_t(width));
        Put32(8, uint32_t(height));
        m_Bytes[12] = 1;
        m_Bytes[14] = 1;
        Put32(20, uint32_t(m_RowBytes * height));
        m_Bytes[44] = m_Bytes[45] = m_Bytes[46] = 255;
        std::memset(m_Bytes.data() + 48, 0xFF, size_t(m_RowBytes) * height);
    }
    // Row r counts from the top of the image.
    void Ink(int x, int r) {
        int stored = m_TopDown ? r : m_Height - 1 - r;
        m_Bytes[48 + size_t(stored) * m_RowBytes + x / 8] &= uint8_t(~(0x80u >> (x % 8)));
    }
    void InkRow(int r) {
        for (int x = 0; x < m_Width; ++x)
            Ink(x, r);
    }
    void InkColumn(int x) {
        for (int r = 0; r < m_Height; ++r)
            Ink(x, r);
    }
    unsigned char* dib() { return m_Bytes.data(); }
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m_Bytes[at + i] = uint8_t(v >> (8 * i));
    }
    // The bytes of a BMP file holding the bitmap.
    std::string File() const {
        std::string f = "BM";
        uint32_t size = uint32_t(14 + m_Bytes.size());
        for (int i = 0; i < 4; ++i)
            f += char(size >> (8 * i));
        f += std::string(4, '\0');
        uint32_t offset = 14 + 48;
        for (int i = 0; i < 4; ++i)
            f += char(offset >> (8 * i));
        f.append(reinterpret_cast<const char*>(m_Bytes.data()), m_Bytes.size());
        return f;
    }

private:
    int m_Width, m_Height;
    bool m_TopDown;
    int m_RowBytes;
    std::vector<unsigned char> m_Bytes;
};

} // namespace printtest
