#pragma once
// Shading compensation of raw scan lines through per-pixel lookup tables built from white and
// black reference profiles.

#include <cstdint>

namespace brm {

// Whether the image loops use the processor's 512-bit vector instructions (byte permutes): true
// where the processor has them unless switched off. Off, every loop takes its portable form.
bool WideLoops();
void SetWideLoops(bool on);

// The corrected level of a reading `d` levels above the black level of a pixel whose white level
// lies `span` levels above it (at most 255; `span` <= 0 maps every d > 0 to 255), computed as the
// compensation computes it: floor(d * 255 / span), at most 255.
unsigned char StretchedLevel(unsigned d, int span);

class CScanLines {
public:
    static constexpr unsigned kPixels = 3000;
    static constexpr int kKindPerPixel = 2;

    CScanLines();
    virtual ~CScanLines() = default;
    CScanLines(const CScanLines&) = delete;
    CScanLines& operator=(const CScanLines&) = delete;

    // Copies one profile (3000 bytes, or `length` when that is less) into the profile of `type` (0..7).
    int LoadProfile(unsigned char* profile, unsigned type, unsigned length = kPixels);
    int BuildCompensationTable(int colour, unsigned first, unsigned second, unsigned third);
    static int isWhiteLight(unsigned first, unsigned second, unsigned third);
    int Compensate(int reverse, int half, unsigned start, unsigned end, unsigned offset);

    int m_kind = kKindPerPixel;
    int m_width = 0;
    int m_bitsPerPixel = 8;
    int m_bitmapWord1 = 0;
    int m_bitmapWord2 = 0;
    int m_stride = 0;
    int m_lineCount = 0;
    unsigned char* m_lines = nullptr;
    uint32_t m_tableMode = 0;
    int m_tablePixels = 0;
    unsigned char m_profiles[8][kPixels];
    // Aligned so that a pixel's table is four whole cache lines.
    alignas(64) unsigned char m_tables[3][kPixels][256];

    // How the tables of mode 3 were built, per table and pixel: its black level, its span (white
    // minus black, 1 where white <= black) and the two factors that divide by the span.
    // `m_stretchPixels[t]` is the number of pixels of table t built so, 0 once it is built any
    // other way; compensation computes those entries instead of looking them up. Whoever writes
    // into m_tables by hand after a build sets it to 0.
    int m_stretchPixels[3] = {};
    unsigned char m_stretchBlack[3][kPixels];
    unsigned char m_stretchSpan[3][kPixels];
    uint16_t m_stretchScale[3][kPixels];
    uint16_t m_stretchFactor[3][kPixels];
};

class CPICScanLines {
public:
    static constexpr unsigned kPixels = 2048;
    static constexpr int kColumnsInPixelOrder = 0x400;

    CPICScanLines();
    virtual ~CPICScanLines() = default;
    CPICScanLines(const CPICScanLines&) = delete;
    CPICScanLines& operator=(const CPICScanLines&) = delete;

    // Copies one profile (2048 bytes, or `length` when that is less).
    int LoadProfile(unsigned char* profile, int white, unsigned length = kPixels);
    int CreateProfile(int white);
    int BuildCompensationTable();
    int Compensate(int reverse, int half, unsigned start, unsigned end);

    int m_kind = 2;
    int m_width = 0;
    int m_bitsPerPixel = 8;
    int m_bitmapWords[3] = {};
    int m_stride = 0;
    int m_lineCount = 0;
    unsigned char* m_lines = nullptr;
    int m_mode = 0;
    int m_tablePixels = 0;
    unsigned char m_white[kPixels];
    unsigned char m_black[kPixels];
    unsigned char m_table[kPixels][256];
};

} // namespace brm
