#pragma once
// Planes and records for the optical reader's tests.
#include "E13bLines.h"
#include "E13bReader.h"
#include "TestState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace optical::test {

// A scanner as the KELD layer holds it once initialised, so that parameters read their table values.
inline void InitialisedScanner() {
    brm::test::ScannerState state;
    state.savedType = 200;
    state.reportedType = 200;
    state.initialised = 1;
    brm::test::SetScannerState(state);
}

inline const KELDMemImage* AsImage(const std::vector<uint8_t>& record) {
    return reinterpret_cast<const KELDMemImage*>(record.data());
}

// A blank 1-bit plane of `width` x `height` pixels that tests draw into and load as a record.
class TestPlane {
public:
    TestPlane(int width, int height, int dpi = 200)
        : m_width(width), m_height(height), m_dpi(dpi), m_stride((width + 7) / 8),
          m_bits(size_t(m_stride) * size_t(height)) {}
    void Set(int x, int y) {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height)
            m_bits[size_t(y) * size_t(m_stride) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
    // Ink over columns [x1, x2] and rows [y1, y2], both inclusive.
    void Fill(int x1, int y1, int x2, int y2) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                Set(x, y);
    }
    void Glyph(char symbol, int left, int top) {
        e13blines::DrawGlyph(m_bits, m_stride, std::string("0123456789:;<=").find(symbol), left, top);
    }
    std::vector<uint8_t> Record() const { return e13blines::Record(m_width, m_height, 1, m_dpi, m_bits); }
    // Loads the plane as the check memory; the caller unloads it.
    int Load() {
        m_record = Record();
        return LoadCheckMemoryFromMem(AsImage(m_record));
    }

private:
    int m_width, m_height, m_dpi, m_stride;
    std::vector<uint8_t> m_bits;
    std::vector<uint8_t> m_record;
};

inline E13BCharRecord Box(char code, int x1, int y1, int x2, int y2, int confidence) {
    E13BCharRecord r{};
    r.code = code;
    r.X1 = x1;
    r.Y1 = y1;
    r.X2 = x2;
    r.Y2 = y2;
    r.confidence = confidence;
    return r;
}

inline bool PlaneInk(int x, int y) {
    return (pCheckMemory[size_t(y) * size_t(CheckMemoryScanBytes) + size_t(x / 8)] & BitMask[x & 7]) != 0;
}

} // namespace optical::test
