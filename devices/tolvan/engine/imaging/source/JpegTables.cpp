// The constant tables of the JPEG encoders, built at compile time from T.81 Annex K.

#include "JpegEncoder.h"
#include "JpegZigZag.h"

namespace {

constexpr uint8_t kLuminanceK1[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24,  40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55,  64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChrominanceK2[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Code counts per length (1 to 16) and symbols of Tables K.3 to K.6.
constexpr uint8_t kDcLuminanceCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDcChrominanceCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kAcLuminanceCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
constexpr uint8_t kAcLuminanceValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kAcChrominanceCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kAcChrominanceValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

using tolvan::imaging::jpeg::BuildZigZag;

template <class T>
using Rows99 = std::array<std::array<T, 64>, 99>;

constexpr Rows99<uint8_t> BuildQuantization(const uint8_t (&basic)[64]) {
    const auto zigzag = BuildZigZag();
    Rows99<uint8_t> rows{};
    for (int q = 1; q <= 99; ++q) {
        const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
        for (int k = 0; k < 64; ++k) {
            int value = (basic[zigzag[k][0] * 8 + zigzag[k][1]] * scale + 50) / 100;
            value = value < 1 ? 1 : value > 255 ? 255 : value;
            rows[99 - q][k] = static_cast<uint8_t>(value);
        }
    }
    return rows;
}

constexpr Rows99<uint32_t> BuildInverse(const Rows99<uint8_t>& table) {
    Rows99<uint32_t> rows{};
    for (int r = 0; r < 99; ++r)
        for (int k = 0; k < 64; ++k)
            rows[r][k] = 32768u / table[r][k];
    return rows;
}

// Codes from counts and symbols, as Annex C assigns them.
template <size_t N>
constexpr std::array<THuffmanCode, N> BuildCodes(const uint8_t (&counts)[16], const uint8_t* values) {
    std::array<THuffmanCode, N> table{};
    unsigned int code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length - 1]; ++i) {
            table[values[k++]] = {static_cast<uint16_t>(length), static_cast<uint16_t>(code)};
            ++code;
        }
        code <<= 1;
    }
    return table;
}

constexpr std::array<uint32_t, 32> BuildPorta() {
    std::array<uint32_t, 32> masks{};
    for (int n = 0; n <= 28; ++n)
        masks[n] = (1u << n) - 1;
    return masks;
}

// A DHT segment: marker, length, class and id, counts, symbols.
template <size_t N>
constexpr size_t PutHuffman(std::array<uint8_t, N>& out, size_t at, uint8_t classAndId, const uint8_t (&counts)[16],
                            const uint8_t* values, int valueCount) {
    const int length = 2 + 1 + 16 + valueCount;
    out[at++] = 0xFF;
    out[at++] = 0xC4;
    out[at++] = static_cast<uint8_t>(length >> 8);
    out[at++] = static_cast<uint8_t>(length);
    out[at++] = classAndId;
    for (int i = 0; i < 16; ++i)
        out[at++] = counts[i];
    for (int i = 0; i < valueCount; ++i)
        out[at++] = values[i];
    return at;
}

template <size_t N>
constexpr size_t PutBytes(std::array<uint8_t, N>& out, size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
        out[at++] = b;
    return at;
}

template <size_t N>
constexpr size_t PutStartAndJfif(std::array<uint8_t, N>& out) {
    // Densities (offsets 14 and 16) are set per call.
    return PutBytes(out, 0, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x02, 0x01, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00});
}

template <size_t N>
constexpr size_t PutQuantizationHeader(std::array<uint8_t, N>& out, size_t at, uint8_t id) {
    // The 64 entries follow, set per call.
    return PutBytes(out, at, {0xFF, 0xDB, 0x00, 0x43, id}) + 64;
}

constexpr std::array<uint8_t, 328> BuildGreyHeader() {
    std::array<uint8_t, 328> h{};
    size_t at = PutStartAndJfif(h);
    at = PutQuantizationHeader(h, at, 0x00);
    at = PutBytes(h, at, {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0, 0, 0, 0, 0x01, 0x01, 0x11, 0x00});
    at = PutHuffman(h, at, 0x00, kDcLuminanceCounts, kDcValues, 12);
    at = PutHuffman(h, at, 0x10, kAcLuminanceCounts, kAcLuminanceValues, 162);
    at = PutBytes(h, at, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    return at == 328 ? h : std::array<uint8_t, 328>{};
}

constexpr std::array<uint8_t, 624> BuildColourHeader() {
    std::array<uint8_t, 624> h{};
    size_t at = PutStartAndJfif(h);
    at = PutQuantizationHeader(h, at, 0x00);
    at = PutQuantizationHeader(h, at, 0x01);
    at = PutBytes(h, at,
                  {0xFF, 0xC0, 0x00, 0x11, 0x08, 0, 0, 0, 0, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
    at = PutHuffman(h, at, 0x00, kDcLuminanceCounts, kDcValues, 12);
    at = PutHuffman(h, at, 0x10, kAcLuminanceCounts, kAcLuminanceValues, 162);
    at = PutHuffman(h, at, 0x01, kDcChrominanceCounts, kDcValues, 12);
    at = PutHuffman(h, at, 0x11, kAcChrominanceCounts, kAcChrominanceValues, 162);
    at = PutBytes(h, at, {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
    return at == 623 ? h : std::array<uint8_t, 624>{};
}

constexpr Rows99<uint8_t> kLuminance = BuildQuantization(kLuminanceK1);
constexpr Rows99<uint8_t> kChrominance = BuildQuantization(kChrominanceK2);

static_assert(BuildGreyHeader()[0] == 0xFF && BuildColourHeader()[0] == 0xFF, "header templates");

} // namespace

constexpr std::array<std::array<int32_t, 2>, 64> ZigZagOrder = BuildZigZag();
constexpr Rows99<uint8_t> QuantizationMatrix = kLuminance;
constexpr Rows99<uint8_t> QuantizationMatrixChrominance = kChrominance;
constexpr Rows99<uint32_t> QuantizationMatrixInv = BuildInverse(kLuminance);
constexpr Rows99<uint32_t> QuantizationMatrixChrominanceInv = BuildInverse(kChrominance);
constexpr std::array<THuffmanCode, 12> HuffmanTableDCLuminance = BuildCodes<12>(kDcLuminanceCounts, kDcValues);
constexpr std::array<THuffmanCode, 12> HuffmanTableDCChrominance = BuildCodes<12>(kDcChrominanceCounts, kDcValues);
constexpr std::array<THuffmanCode, 256> HuffmanTableACLuminance =
    BuildCodes<256>(kAcLuminanceCounts, kAcLuminanceValues);
constexpr std::array<THuffmanCode, 256> HuffmanTableACChrominance =
    BuildCodes<256>(kAcChrominanceCounts, kAcChrominanceValues);
constexpr uint32_t dwEOBLuminance = 0xA0000000u;
constexpr uint32_t dwEOBChrominance = 0x00000000u;
constexpr std::array<uint32_t, 32> Porta = BuildPorta();
constexpr std::array<uint8_t, 328> ByteHeaderFile = BuildGreyHeader();
constexpr std::array<uint8_t, 624> ByteHeaderFileColor = BuildColourHeader();

static_assert(HuffmanTableACLuminance[0xF0].length == 11 && HuffmanTableACLuminance[0xF0].code == 0x7F9,
              "luminance run-of-16 code");
static_assert(HuffmanTableACChrominance[0xF0].length == 10 && HuffmanTableACChrominance[0xF0].code == 0x3FA,
              "chrominance run-of-16 code");
static_assert(HuffmanTableACLuminance[0x00].length == 4 && HuffmanTableACLuminance[0x00].code == 0xA,
              "luminance end of block");
static_assert(HuffmanTableACChrominance[0x00].length == 2 && HuffmanTableACChrominance[0x00].code == 0,
              "chrominance end of block");
static_assert(QuantizationMatrix[99 - 50][0] == 16 && QuantizationMatrix[99 - 1][10] == 255, "quality scaling");
