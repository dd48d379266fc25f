#pragma once
// The stages the JPEG encoders share: the word-wise bit writer with its byte stuffing, the integer
// DCT, quantisation and coefficient coding, the 4:2:0 unit, the header, and the output buffer, which
// grows rather than cut a valid image.

#include "JpegEncoder.h"

#include <cstring>

namespace tolvan::imaging::jpeg {

// Puts a 0x00 after every 0xFF of word (first byte in bits 31..24), moving displaced bytes into the top
// of next (empty on entry, apart from what this call puts there). The bits moved: 0, 8 or 16.
inline unsigned int Stuff(uint32_t& word, uint32_t& next) {
    unsigned int spill = 0;
    const uint32_t b0 = word >> 24, b1 = (word >> 16) & 0xFF, b2 = (word >> 8) & 0xFF, b3 = word & 0xFF;
    bool secondByte = false;
    bool thirdByte = false;
    if (b0 == 0xFF) {
        next = (next & 0x00FFFFFF) | b3 << 24;
        word = 0xFF000000u | b1 << 8 | b2;
        spill = 8;
    } else if (b1 == 0xFF) {
        next = (next & 0x00FFFFFF) | b3 << 24;
        word = b0 << 24 | 0x00FF0000u | b2;
        spill = 8;
        secondByte = true;
    }
    if (!secondByte && ((word >> 8) & 0xFF) == 0xFF) {
        next = (next >> 8) | (word & 0xFF) << 24;
        word &= 0xFFFFFF00u;
        spill += 8;
        thirdByte = true;
    }
    if (!thirdByte && (word & 0xFF) == 0xFF) {
        next >>= 8;
        spill += 8;
    }
    return spill;
}

// The output buffer: the header's room, then the entropy-coded words from the first byte after it.
class BitWriter {
public:
    BitWriter(unsigned char* buffer, long size, int headerSize)
        : m_Buffer(buffer), m_Size(size), m_Base(headerSize) {}
    ~BitWriter() { cmnFree(m_Buffer); }
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    bool failed() const { return m_Failed; }

    // n bits (at most 16) of c, right-aligned.
    inline void Put(uint32_t c, int n) {
        if (n < m_Free) {
            m_Free -= n;
            m_Word |= c << m_Free;
            return;
        }
        if (n == 0)
            return;
        const int over = n - m_Free;
        m_Word |= c >> over;
        const unsigned int spill = Complete();
        m_Free = 32 - over - int(spill);
        if (over != 0)
            m_Word |= (c & Porta[over]) << m_Free;
    }

    // Pads the last byte with 1 bits and adds FF D9; the number of entropy-coded bytes (without FF D9).
    long Finish() {
        long count = 4L * m_Index + (4 - m_Free / 8);
        if (m_Free % 8 != 0)
            m_Word |= ((1u << (m_Free % 8)) - 1) << (m_Free - m_Free % 8);
        const unsigned int spill = Complete();
        if (spill != 0) {
            count += spill / 8;
            count += Complete() / 8;
        }
        if (m_Failed)
            return -1;
        m_Buffer[m_Base + count] = 0xFF;
        m_Buffer[m_Base + count + 1] = 0xD9;
        return count;
    }

    unsigned char* buffer() { return m_Buffer; }
    // Hands the buffer over.
    unsigned char* release() {
        unsigned char* buffer = m_Buffer;
        m_Buffer = nullptr;
        return buffer;
    }

private:
    // Stores the current word, which the spilled bytes then start.
    inline unsigned int Complete() {
        uint32_t next = 0;
        const unsigned int spill = Stuff(m_Word, next);
        if (m_Base + 4L * m_Index + 12 > m_Size && !Grow()) {
            m_Word = next;
            return spill;
        }
        unsigned char* at = m_Buffer + m_Base + 4L * m_Index;
        at[0] = static_cast<unsigned char>(m_Word >> 24);
        at[1] = static_cast<unsigned char>(m_Word >> 16);
        at[2] = static_cast<unsigned char>(m_Word >> 8);
        at[3] = static_cast<unsigned char>(m_Word);
        ++m_Index;
        m_Word = next;
        return spill;
    }

    bool Grow();

    unsigned char* m_Buffer;
    long m_Size;
    long m_Base;
    long m_Index = 0;
    uint32_t m_Word = 0;
    int m_Free = 32;
    bool m_Failed = false;
};

struct ComponentTables {
    const uint32_t* reciprocals; // by zig-zag position
    const THuffmanCode* dc;
    const THuffmanCode* ac;
    uint32_t endOfBlock; // left-aligned
    int endOfBlockLength;
};

ComponentTables LuminanceTables(int quality);
ComponentTables ChrominanceTables(int quality);

// The DCT of one block of samples (row 0 the top row), quantised, in zig-zag order.
void TransformAndQuantise(const unsigned char (&block)[8][8], const uint32_t* reciprocals, int (&quantised)[64]);
// Codes quantised coefficients: the DC difference against the component's predictor, then the AC
// runs, and an end of block unless position 63 is set.
void CodeCoefficients(BitWriter& writer, const int (&quantised)[64], int& predictor, const ComponentTables& tables);
// Both for one block.
void EncodeBlock(BitWriter& writer, const unsigned char (&block)[8][8], int& predictor, const ComponentTables& tables);

// One 16 x 16 unit of a colour image, as the walk fills it: luminance and the two chroma blocks.
struct ColourUnit {
    unsigned char y[16][16];
    unsigned char cb[8][8];
    unsigned char cr[8][8];
};

// Codes the unit's four luminance blocks and its two chroma blocks.
void EncodeUnit(BitWriter& writer, const ColourUnit& unit, int (&predictors)[3], const ComponentTables& luminance,
                const ComponentTables& chrominance);

// A band of up to 16 image rows, top row first, as the colour walk reads it: each pixel's
// luminance and red, green and blue. firstPixelChroma marks columns whose 2 x 2 chroma group takes
// its first pixel alone.
struct ColourBand {
    int width = 0;
    int rows = 0;
    unsigned char* y[16] = {};
    unsigned char* r[16] = {};
    unsigned char* g[16] = {};
    unsigned char* b[16] = {};
    const unsigned char* firstPixelChroma = nullptr;
};

// Fills the unit at column x0 of the band. Half units (8 rows or 8 columns left) repeat as the walk
// specifies; other short units repeat their last row and column.
void FillUnit(const ColourBand& band, int x0, ColourUnit& unit);

// Writes the header template with the per-call fields into the start of buffer.
void WriteGreyHeader(unsigned char* buffer, int quality, unsigned int resolution, int width, int height);
void WriteColourHeader(unsigned char* buffer, int quality, unsigned int resolution, int width, int height);

constexpr int kGreyHeader = 328;
constexpr int kColourHeader = 623;
constexpr long kFixedBuffer = 0x180000;
inline long DynamicBuffer(uint32_t imageSize) {
    return long(imageSize & ~0xFFFFFu) + 0x100000;
}

} // namespace tolvan::imaging::jpeg

namespace tolvan::imaging::jpeg {

// The grey walk: bands of 8 rows from the top, blocks of 8 x 8 from the left; rows and columns past
// the picture repeat its last row and column. source.Band(top, rows, pointers) gives the band's rows
// (top row first, width samples each).
template <class Source>
void GreyWalk(BitWriter& writer, int width, int height, const ComponentTables& tables, Source& source) {
    int predictor = 0;
    unsigned char block[8][8];
    const unsigned char* rows[8];
    for (int top = 0; top < height && !writer.failed(); top += 8) {
        const int bandRows = height - top < 8 ? height - top : 8;
        source.Band(top, bandRows, rows);
        for (int left = 0; left < width; left += 8) {
            const int columns = width - left < 8 ? width - left : 8;
            for (int r = 0; r < 8; ++r) {
                const unsigned char* row = rows[r < bandRows ? r : bandRows - 1] + left;
                if (columns == 8) {
                    std::memcpy(block[r], row, 8);
                } else {
                    for (int c = 0; c < 8; ++c)
                        block[r][c] = row[c < columns ? c : columns - 1];
                }
            }
            EncodeBlock(writer, block, predictor, tables);
        }
    }
}

// The colour walk: bands of 16 rows from the top, units of 16 x 16 from the left.
// source.Band(top, rows, band) fills the band's rows.
template <class Source>
void ColourWalk(BitWriter& writer, int width, int height, const ComponentTables& luminance,
                const ComponentTables& chrominance, ColourBand& band, Source& source) {
    int predictors[3] = {0, 0, 0};
    ColourUnit unit;
    for (int top = 0; top < height && !writer.failed(); top += 16) {
        band.rows = height - top < 16 ? height - top : 16;
        source.Band(top, band);
        for (int left = 0; left < width; left += 16) {
            FillUnit(band, left, unit);
            EncodeUnit(writer, unit, predictors, luminance, chrominance);
        }
    }
}

// Working rows of a colour band: luminance, red, green and blue planes of 16 rows.
class ColourBandRows {
public:
    explicit ColourBandRows(int width) : m_Rows(static_cast<unsigned char*>(cmnMalloc(width * 64))) {
        m_Band.width = width;
        if (m_Rows == nullptr)
            return;
        for (int i = 0; i < 16; ++i) {
            m_Band.y[i] = m_Rows + width * (i * 4);
            m_Band.r[i] = m_Rows + width * (i * 4 + 1);
            m_Band.g[i] = m_Rows + width * (i * 4 + 2);
            m_Band.b[i] = m_Rows + width * (i * 4 + 3);
        }
    }
    ~ColourBandRows() { cmnFree(m_Rows); }
    ColourBandRows(const ColourBandRows&) = delete;
    ColourBandRows& operator=(const ColourBandRows&) = delete;
    bool ok() const { return m_Rows != nullptr; }
    ColourBand& band() { return m_Band; }

private:
    unsigned char* m_Rows;
    ColourBand m_Band;
};

} // namespace tolvan::imaging::jpeg
