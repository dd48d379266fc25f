#include "JpegCore.h"

#include "ColorCoefficients.h"

#include <algorithm>
#include <climits>

namespace tolvan::imaging::jpeg {

bool BitWriter::Grow() {
    if (m_Failed)
        return false;
    const long size = std::max(m_Size * 2, m_Base + 4L * m_Index + 64);
    auto* bigger = size <= INT_MAX ? static_cast<unsigned char*>(cmnMalloc(int(size))) : nullptr;
    if (bigger == nullptr) {
        m_Failed = true;
        return false;
    }
    std::memcpy(bigger, m_Buffer, size_t(m_Size));
    cmnFree(m_Buffer);
    m_Buffer = bigger;
    m_Size = size;
    return true;
}

ComponentTables LuminanceTables(int quality) {
    return {QuantizationMatrixInv[99 - quality].data(), HuffmanTableDCLuminance.data(),
            HuffmanTableACLuminance.data(), dwEOBLuminance, 4};
}

ComponentTables ChrominanceTables(int quality) {
    return {QuantizationMatrixChrominanceInv[99 - quality].data(), HuffmanTableDCChrominance.data(),
            HuffmanTableACChrominance.data(), dwEOBChrominance, 2};
}

namespace {

// One pass of the DCT over eight lanes: x[i][lane] in, X[k][lane] out. L is the level shift of the
// vertical pass (256: 128 per sample of a pair).
inline void DctPass(const int32_t (&x)[8][8], int32_t (&X)[8][8], int L) {
    for (int c = 0; c < 8; ++c) {
        const int32_t s0 = x[0][c] + x[7][c] - L, s1 = x[1][c] + x[6][c] - L;
        const int32_t s2 = x[2][c] + x[5][c] - L, s3 = x[3][c] + x[4][c] - L;
        const int32_t d0 = x[0][c] - x[7][c], d1 = x[1][c] - x[6][c];
        const int32_t d2 = x[2][c] - x[5][c], d3 = x[3][c] - x[4][c];
        const int32_t e0 = s0 + s3, e1 = s1 + s2, e2 = s1 - s2, e3 = s0 - s3;
        X[0][c] = ((e0 + e1) * 362) >> 10;
        X[4][c] = ((e0 - e1) * 362) >> 10;
        const int32_t m = ((e3 - e2) * 724) >> 10;
        X[2][c] = ((e2 + m) * 669) >> 10;
        X[6][c] = ((m - e2) * 277) >> 10;
        const int32_t f0 = d3 - d0, f1 = d0 - d2, f2 = d3 + d1;
        const int32_t g = (f0 * 724) >> 10;
        const int32_t h = ((f2 - f1) * 724) >> 10;
        const int32_t p = ((f1 + h) * 1338) >> 10;
        const int32_t t = ((h - f1) * 554) >> 10;
        X[1][c] = ((g - p - d2) * -461) >> 10;
        X[3][c] = ((g + t + d2) * -261) >> 10;
        X[5][c] = ((t - g - d2) * -1312) >> 10;
        X[7][c] = ((d2 - g - p) * 308) >> 10;
    }
}

// Where coefficient (row, column) of zig-zag position k lies after the two passes: the second pass
// leaves horizontal frequencies as rows.
struct ZigZagPlaces {
    int at[64];
};
ZigZagPlaces BuildPlaces() {
    ZigZagPlaces places{};
    for (int k = 0; k < 64; ++k)
        places.at[k] = ZigZagOrder[k][1] * 8 + ZigZagOrder[k][0];
    return places;
}
// ZigZagOrder is constant-initialised, so it is ready before this.
const ZigZagPlaces kPlaces = BuildPlaces();

inline int Category(int value) {
    const unsigned int magnitude = static_cast<unsigned int>(value < 0 ? -value : value);
    return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

inline void PutValue(BitWriter& writer, const THuffmanCode& code, int value, int category) {
    writer.Put(code.code, code.length);
    if (category != 0)
        writer.Put(static_cast<uint32_t>(value < 0 ? value - 1 : value) & Porta[category], category);
}

} // namespace

void TransformAndQuantise(const unsigned char (&block)[8][8], const uint32_t* reciprocals, int (&quantised)[64]) {
    int32_t samples[8][8];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            samples[r][c] = block[r][c];
    int32_t vertical[8][8];
    DctPass(samples, vertical, 256);
    int32_t transposed[8][8];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            transposed[c][r] = vertical[r][c];
    int32_t coefficients[8][8];
    DctPass(transposed, coefficients, 0);
    const int32_t* flat = &coefficients[0][0];
    for (int k = 0; k < 64; ++k) {
        const int32_t f = flat[kPlaces.at[k]];
        const uint32_t magnitude = static_cast<uint32_t>(f < 0 ? -f : f);
        const int q = static_cast<int>((magnitude * reciprocals[k] + 16384) >> 15);
        quantised[k] = f < 0 ? -q : q;
    }
}

void CodeCoefficients(BitWriter& writer, const int (&quantised)[64], int& predictor, const ComponentTables& tables) {
    const int difference = quantised[0] - predictor;
    predictor = quantised[0];
    const int dcCategory = Category(difference);
    PutValue(writer, tables.dc[dcCategory], difference, dcCategory);

    uint64_t rest = 0;
    for (int k = 1; k < 64; ++k)
        rest |= uint64_t(quantised[k] != 0) << k;
    int last = 0;
    const THuffmanCode& runOf16 = tables.ac[0xF0];
    while (rest != 0) {
        const int k = __builtin_ctzll(rest);
        rest &= rest - 1;
        int run = k - last - 1;
        while (run >= 16) {
            writer.Put(runOf16.code, runOf16.length);
            run -= 16;
        }
        const int category = Category(quantised[k]);
        PutValue(writer, tables.ac[run * 16 + category], quantised[k], category);
        last = k;
    }
    if (last != 63)
        writer.Put(tables.endOfBlock >> (32 - tables.endOfBlockLength), tables.endOfBlockLength);
}

void EncodeBlock(BitWriter& writer, const unsigned char (&block)[8][8], int& predictor, const ComponentTables& tables) {
    int quantised[64];
    TransformAndQuantise(block, tables.reciprocals, quantised);
    CodeCoefficients(writer, quantised, predictor, tables);
}

void EncodeUnit(BitWriter& writer, const ColourUnit& unit, int (&predictors)[3], const ComponentTables& luminance,
                const ComponentTables& chrominance) {
    unsigned char block[8][8];
    for (int quarter = 0; quarter < 4; ++quarter) {
        const int r0 = (quarter / 2) * 8, c0 = (quarter % 2) * 8;
        for (int r = 0; r < 8; ++r)
            std::memcpy(block[r], &unit.y[r0 + r][c0], 8);
        EncodeBlock(writer, block, predictors[0], luminance);
    }
    EncodeBlock(writer, unit.cb, predictors[1], chrominance);
    EncodeBlock(writer, unit.cr, predictors[2], chrominance);
}

void FillUnit(const ColourBand& band, int x0, ColourUnit& unit) {
    const int rowsLeft = band.rows;
    const int columnsLeft = std::min(16, band.width - x0);
    // The walk's own rules for half units: the lower half repeats its row above (chroma two rows up),
    // the right half its left neighbour.
    const bool halfRows = rowsLeft == 8;
    const bool halfColumns = columnsLeft == 8;
    const int lastRow = rowsLeft - 1, lastColumn = columnsLeft - 1;
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            const bool chroma = (r % 2 == 0) && (c % 2 == 0);
            if (halfRows && r >= 8) {
                unit.y[r][c] = unit.y[r - 1][c];
                if (chroma) {
                    unit.cb[r / 2][c / 2] = unit.cb[r / 2 - 2][c / 2];
                    unit.cr[r / 2][c / 2] = unit.cr[r / 2 - 2][c / 2];
                }
                continue;
            }
            if (halfColumns && c >= 8) {
                unit.y[r][c] = unit.y[r][c - 1];
                if (chroma) {
                    unit.cb[r / 2][c / 2] = unit.cb[r / 2][c / 2 - 1];
                    unit.cr[r / 2][c / 2] = unit.cr[r / 2][c / 2 - 1];
                }
                continue;
            }
            const int rr = std::min(r, lastRow), cc = std::min(c, lastColumn);
            unit.y[r][c] = band.y[rr][x0 + cc];
            if (!chroma)
                continue;
            int red, green, blue;
            if (band.firstPixelChroma != nullptr && band.firstPixelChroma[x0 + cc]) {
                red = band.r[rr][x0 + cc];
                green = band.g[rr][x0 + cc];
                blue = band.b[rr][x0 + cc];
            } else {
                const int r1 = std::min(r + 1, lastRow), c1 = std::min(c + 1, lastColumn);
                const int xa = x0 + cc, xb = x0 + c1;
                red = (band.r[rr][xa] + band.r[rr][xb] + band.r[r1][xa] + band.r[r1][xb]) >> 2;
                green = (band.g[rr][xa] + band.g[rr][xb] + band.g[r1][xa] + band.g[r1][xb]) >> 2;
                blue = (band.b[rr][xa] + band.b[rr][xb] + band.b[r1][xa] + band.b[r1][xb]) >> 2;
            }
            unit.cb[r / 2][c / 2] = static_cast<unsigned char>(ChromaU(red, green, blue));
            unit.cr[r / 2][c / 2] = static_cast<unsigned char>(ChromaV(red, green, blue));
        }
    }
}

namespace {

void PutDensities(unsigned char* buffer, unsigned int resolution) {
    buffer[14] = buffer[16] = static_cast<unsigned char>(resolution >> 8);
    buffer[15] = buffer[17] = static_cast<unsigned char>(resolution);
}

void PutSize(unsigned char* at, int width, int height) {
    at[0] = static_cast<unsigned char>(height >> 8);
    at[1] = static_cast<unsigned char>(height);
    at[2] = static_cast<unsigned char>(width >> 8);
    at[3] = static_cast<unsigned char>(width);
}

} // namespace

void WriteGreyHeader(unsigned char* buffer, int quality, unsigned int resolution, int width, int height) {
    std::memcpy(buffer, ByteHeaderFile.data(), kGreyHeader);
    PutDensities(buffer, resolution);
    std::memcpy(buffer + 25, QuantizationMatrix[99 - quality].data(), 64);
    PutSize(buffer + 94, width, height);
}

void WriteColourHeader(unsigned char* buffer, int quality, unsigned int resolution, int width, int height) {
    std::memcpy(buffer, ByteHeaderFileColor.data(), kColourHeader);
    PutDensities(buffer, resolution);
    std::memcpy(buffer + 25, QuantizationMatrix[99 - quality].data(), 64);
    std::memcpy(buffer + 94, QuantizationMatrixChrominance[99 - quality].data(), 64);
    PutSize(buffer + 163, width, height);
}

} // namespace tolvan::imaging::jpeg
