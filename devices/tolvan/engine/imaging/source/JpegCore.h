#pragma once
// The stages the JPEG encoders share: the bit writer with T.81 byte stuffing, the integer DCT,
// quantisation and coefficient coding, the colour band planes, the header, and the output buffer,
// which grows rather than cut a valid image.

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

// The output buffer: the header's room, then the entropy-coded bytes. Bits are packed most
// significant first; every 0xFF byte is followed by 0x00 (the stream FFSequenceDetection produces
// word by word).
class BitWriter {
public:
    BitWriter(unsigned char* buffer, long size, int headerSize)
        : m_Buffer(buffer), m_Size(size), m_Base(headerSize), m_Position(headerSize) {}
    ~BitWriter() { cmnFree(m_Buffer); }
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    bool failed() const { return m_Failed; }

    // n bits (at most 28) of c, right-aligned, nothing above them.
    inline void Put(uint32_t c, int n) {
        State s = state();
        Put(s, c, n);
        restore(s);
    }

    // The pending bits, for a coder that keeps them in registers for a while and hands them back: the
    // low 64 - free bits of acc (bits above them are stale), free between 1 and 64.
    struct State {
        uint64_t acc;
        int free;
    };
    State state() const { return {m_Acc, m_Free}; }
    inline void Put(State& s, uint32_t c, int n) {
        if (n < s.free) {
            s.acc = (s.acc << n) | c;
            s.free -= n;
            return;
        }
        // Eight bytes are complete: the pending bits and the first bits of c.
        const int over = n - s.free;
        Store64((s.acc << s.free) | (uint64_t(c) >> over));
        s.acc = c;
        s.free = 64 - over;
    }
    void restore(const State& s) {
        m_Acc = s.acc;
        m_Free = s.free;
    }

    // Pads the last byte with 1 bits and adds FF D9; the number of entropy-coded bytes (without
    // FF D9), or -1 when the buffer could not grow.
    long Finish() {
        int bits = 64 - m_Free;
        if (bits % 8 != 0)
            Put((1u << (8 - bits % 8)) - 1, 8 - bits % 8);
        if (!Reserve(16))
            return -1;
        bits = 64 - m_Free;
        while (bits > 0) {
            bits -= 8;
            StoreByte(static_cast<unsigned char>(m_Acc >> bits));
        }
        const long count = m_Position - m_Base;
        m_Buffer[m_Position] = 0xFF;
        m_Buffer[m_Position + 1] = 0xD9;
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
    inline void StoreByte(unsigned char byte) {
        m_Buffer[m_Position++] = byte;
        if (byte == 0xFF)
            m_Buffer[m_Position++] = 0x00;
    }

    inline void Store64(uint64_t word) {
        // Eight bytes, each 0xFF followed by 0x00: at most 16, and FF D9 behind them.
        if (m_Position + 18 > m_Size && !Reserve(16))
            return;
        // A byte of 0xFF is a zero byte of the complement.
        const uint64_t inverse = ~word;
        if (((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) == 0) {
            const uint64_t bigEndian = __builtin_bswap64(word);
            std::memcpy(m_Buffer + m_Position, &bigEndian, 8);
            m_Position += 8;
            return;
        }
        for (int shift = 56; shift >= 0; shift -= 8)
            StoreByte(static_cast<unsigned char>(word >> shift));
    }

    // Room for more bytes and FF D9 behind the current position.
    bool Reserve(long more);

    unsigned char* m_Buffer;
    long m_Size;
    long m_Base;
    long m_Position;
    uint64_t m_Acc = 0;
    int m_Free = 64;
    bool m_Failed = false;
};

struct ComponentTables {
    const uint8_t* quantisation; // by zig-zag position
    const uint32_t* reciprocals; // by zig-zag position
    const THuffmanCode* dc;
    const THuffmanCode* ac;
    uint32_t endOfBlock; // left-aligned
    int endOfBlockLength;
    // The reciprocals in the order the transform leaves its coefficients.
    uint32_t transformOrder[64];
    // The AC codes of run x 16 + category shifted left by the category, and their lengths plus it.
    uint32_t acShifted[256];
    uint8_t acLength[256];
};

// A quantised block in the order the transform leaves it: the values, and for each its category
// (bits 16 up) over its category-many low bits (of value - 1 when negative).
struct QuantisedBlock {
    int values[64];
    uint32_t coded[64];
};

inline uint32_t Coded(int value) {
    const unsigned int magnitude = static_cast<unsigned int>(value < 0 ? -value : value);
    const int category = magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
    return uint32_t(category) << 16 | (static_cast<uint32_t>(value - (value < 0)) & ((1u << category) - 1));
}

void LuminanceTables(int quality, ComponentTables& tables);
void ChrominanceTables(int quality, ComponentTables& tables);

// The DCT of one block of samples (rows stride bytes apart, row 0 the top row), quantised, in the order
// the transform leaves them (horizontal frequency x 8 + vertical frequency); bit k of the result is set
// when position k of the zig-zag sequence is not 0.
uint64_t TransformAndQuantise(const unsigned char* samples, long stride, const ComponentTables& tables,
                              QuantisedBlock& quantised);
// Codes quantised coefficients: the DC difference against the component's predictor, then the AC
// runs, and an end of block unless position 63 is set. The first form takes them as the transform
// leaves them with the zig-zag mask of TransformAndQuantise, the second in zig-zag order.
void CodeCoefficients(BitWriter& writer, const QuantisedBlock& quantised, uint64_t nonZero, int& predictor,
                      const ComponentTables& tables);
void CodeCoefficients(BitWriter& writer, const int (&zigzag)[64], int& predictor, const ComponentTables& tables);

// Whether the processor has AVX2, and whether the encoders use the wide forms of their stages (on unless
// turned off; the plain forms are kept, and tests compare the files of both).
bool HasAvx2();
bool WideStages();
void SetWideStages(bool on);

// The transform with AVX2 and without, as TransformAndQuantise chooses by the processor; and the same
// for the colour walk's row conversion (luminance, and chroma of 2 x 2 groups, of two rows of blue,
// green, red pixels; scratch holds six rows), with AVX2, else SSE2, and the plain loops. Tests hold the
// forms to each other.
uint64_t TransformAvx2(const unsigned char* samples, long stride, const ComponentTables& tables,
                       QuantisedBlock& quantised);
uint64_t TransformGeneric(const unsigned char* samples, long stride, const ComponentTables& tables,
                          QuantisedBlock& quantised);
// Two blocks of the same tables at once (the colour walk's neighbours, and its Cb and Cr): with AVX2 in
// 16-bit lanes, a block in each half of a register, and without.
void TransformPair(const unsigned char* first, const unsigned char* second, long stride,
                   const ComponentTables& tables, QuantisedBlock (&quantised)[2], uint64_t (&nonZero)[2]);
void TransformPairAvx2(const unsigned char* first, const unsigned char* second, long stride,
                       const ComponentTables& tables, QuantisedBlock (&quantised)[2], uint64_t (&nonZero)[2]);
void TransformPairGeneric(const unsigned char* first, const unsigned char* second, long stride,
                          const ComponentTables& tables, QuantisedBlock (&quantised)[2], uint64_t (&nonZero)[2]);
void ColourRowsAvx2(const unsigned char* bgr, const unsigned char* below, int width, unsigned char* y,
                    unsigned char* yBelow, unsigned char* cb, unsigned char* cr, unsigned char* scratch);
void ColourRowsGeneric(const unsigned char* bgr, const unsigned char* below, int width, unsigned char* y,
                       unsigned char* yBelow, unsigned char* cb, unsigned char* cr, unsigned char* scratch);
void ColourRowsSse2(const unsigned char* bgr, const unsigned char* below, int width, unsigned char* y,
                    unsigned char* yBelow, unsigned char* cb, unsigned char* cr, unsigned char* scratch);

inline void EncodeBlock(BitWriter& writer, const unsigned char* samples, long stride, int& predictor,
                        const ComponentTables& tables) {
    QuantisedBlock quantised;
    const uint64_t nonZero = TransformAndQuantise(samples, stride, tables, quantised);
    CodeCoefficients(writer, quantised, nonZero, predictor, tables);
}

// One band of up to 16 image rows of a colour image, as planes the units are coded from: luminance
// 16 rows and chroma 8 rows, each padded to a whole number of units. The band's source fills the
// pixels inside the image; Pad() completes the units.
class ColourBand {
public:
    explicit ColourBand(int width);
    ~ColourBand();
    ColourBand(const ColourBand&) = delete;
    ColourBand& operator=(const ColourBand&) = delete;
    bool ok() const { return m_Memory != nullptr; }

    int width() const { return m_Width; }
    int paddedWidth() const { return m_Padded; }
    int rows = 0;
    unsigned char* y(int row) { return m_Y + long(row) * m_Padded; }
    unsigned char* cb(int row) { return m_Cb + long(row) * (m_Padded / 2); }
    unsigned char* cr(int row) { return m_Cr + long(row) * (m_Padded / 2); }

    // Completes the last unit's columns and the band's rows. An exact half (8 columns, or 8 rows)
    // repeats as the walk specifies: luminance its last column or row, chroma its last column, and
    // chroma rows 4 to 7 take rows 2, 3, 2, 3. Otherwise luminance repeats its last column and row and
    // chroma its last computed column and row.
    void Pad();

private:
    int m_Width;
    int m_Padded;
    unsigned char* m_Memory;
    unsigned char* m_Y;
    unsigned char* m_Cb;
    unsigned char* m_Cr;
};

// Codes the units of a padded band: four luminance blocks, then Cb and Cr, unit by unit.
void EncodeBand(BitWriter& writer, ColourBand& band, int (&predictors)[3], const ComponentTables& luminance,
                const ComponentTables& chrominance);

// Writes the header template with the per-call fields into the start of buffer.
void WriteGreyHeader(unsigned char* buffer, int quality, unsigned int resolution, int width, int height);
void WriteColourHeader(unsigned char* buffer, int quality, unsigned int resolution, int width, int height);

// An output buffer: every byte of the file is written, so the block is not cleared first. A block that
// cannot be had is asked of cmnMalloc once more, which logs the failure.
inline unsigned char* OutputBuffer(long size) {
    if (size > 0x7FFFFFFF)
        return nullptr;
    auto* buffer = static_cast<unsigned char*>(cmnRealloc(nullptr, int(size)));
    return buffer != nullptr ? buffer : static_cast<unsigned char*>(cmnMalloc(int(size)));
}

constexpr int kGreyHeader = 328;
constexpr int kColourHeader = 623;
constexpr long kFixedBuffer = 0x180000;
inline long DynamicBuffer(uint32_t imageSize) {
    return long(imageSize & ~0xFFFFFu) + 0x100000;
}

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
        // Rows of a whole band that follow each other at one distance are coded in place.
        long stride = bandRows == 8 ? rows[1] - rows[0] : 0;
        for (int r = 2; r < 8 && stride != 0; ++r)
            if (rows[r] - rows[r - 1] != stride)
                stride = 0;
        for (int left = 0; left < width; left += 8) {
            const int columns = width - left < 8 ? width - left : 8;
            if (stride != 0 && columns == 8) {
                EncodeBlock(writer, rows[0] + left, stride, predictor, tables);
                continue;
            }
            for (int r = 0; r < 8; ++r) {
                const unsigned char* row = rows[r < bandRows ? r : bandRows - 1] + left;
                for (int c = 0; c < 8; ++c)
                    block[r][c] = row[c < columns ? c : columns - 1];
            }
            EncodeBlock(writer, &block[0][0], 8, predictor, tables);
        }
    }
}

// The colour walk: bands of 16 rows from the top, units of 16 x 16 from the left. source.Band(top,
// band) fills the band's luminance and chroma inside the image.
template <class Source>
void ColourWalk(BitWriter& writer, int height, const ComponentTables& luminance,
                const ComponentTables& chrominance, ColourBand& band, Source& source) {
    int predictors[3] = {0, 0, 0};
    for (int top = 0; top < height && !writer.failed(); top += 16) {
        band.rows = height - top < 16 ? height - top : 16;
        source.Band(top, band);
        band.Pad();
        EncodeBand(writer, band, predictors, luminance, chrominance);
    }
}

} // namespace tolvan::imaging::jpeg
