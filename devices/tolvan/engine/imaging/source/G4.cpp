#include "G4.h"

#include <climits>
#include <cstring>

namespace {

struct Code {
    uint16_t bits;
    uint8_t length;
};

constexpr Code Parse(const char* text) {
    Code code{0, 0};
    for (; *text != '\0'; ++text) {
        code.bits = static_cast<uint16_t>((code.bits << 1) | (*text == '1' ? 1 : 0));
        ++code.length;
    }
    return code;
}

} // namespace

constexpr const char* const CG4::white_terminating_code[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

constexpr const char* const CG4::black_terminating_code[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// 1792 and up are the extended codes, the same for both colours.
#define TOLVAN_G4_EXTENDED_MAKE_UP                                                                          \
    "00000001000", "00000001100", "00000001101", "000000010010", "000000010011", "000000010100",             \
        "000000010101", "000000010110", "000000010111", "000000011100", "000000011101", "000000011110",     \
        "000000011111"

constexpr const char* const CG4::white_make_up_code[40] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011", TOLVAN_G4_EXTENDED_MAKE_UP};

constexpr const char* const CG4::black_make_up_code[40] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101", TOLVAN_G4_EXTENDED_MAKE_UP};

constexpr const char* const CG4::largest_colorless_code = "000000011111";

const uint8_t CG4::write_one[8] = {128, 64, 32, 16, 8, 4, 2, 1};
const uint8_t CG4::write_zero[8] = {127, 191, 223, 239, 247, 251, 253, 254};

namespace {

struct ChangeTable {
    int16_t rows[256][9];
};

constexpr ChangeTable BuildChangeTable() {
    ChangeTable t{};
    for (int value = 0; value < 256; ++value) {
        int count = 0;
        int previous = 0;
        for (int position = 0; position < 8; ++position) {
            int bit = (value >> (7 - position)) & 1;
            if (bit != previous)
                t.rows[value][count++] = static_cast<int16_t>(position);
            previous = bit;
        }
        for (; count < 9; ++count)
            t.rows[value][count] = -1;
    }
    return t;
}

constexpr ChangeTable kChanges = BuildChangeTable();

// The packed form of the code texts, for the coder's inner loop.
struct RunCodes {
    Code terminating[2][64];
    Code makeUp[2][40];
};

constexpr RunCodes BuildRunCodes() {
    RunCodes codes{};
    for (int i = 0; i < 64; ++i) {
        codes.terminating[0][i] = Parse(CG4::white_terminating_code[i]);
        codes.terminating[1][i] = Parse(CG4::black_terminating_code[i]);
    }
    for (int i = 0; i < 40; ++i) {
        codes.makeUp[0][i] = Parse(CG4::white_make_up_code[i]);
        codes.makeUp[1][i] = Parse(CG4::black_make_up_code[i]);
    }
    return codes;
}

constexpr RunCodes kRunCodes = BuildRunCodes();
constexpr Code kLargestColorless = Parse(CG4::largest_colorless_code);
constexpr Code kPass = Parse("0001");
constexpr Code kHorizontal = Parse("001");
// Vertical codes by a1 - b1 + 3.
constexpr Code kVertical[7] = {Parse("0000010"), Parse("000010"), Parse("010"), Parse("1"),
                               Parse("011"),     Parse("000011"), Parse("0000011")};
constexpr Code kEndOfBlockHalf = Parse("000000000001");

} // namespace

const int16_t CG4::table[256][9] = {
#define TOLVAN_G4_ROW(v)                                                                                    \
    {kChanges.rows[v][0], kChanges.rows[v][1], kChanges.rows[v][2], kChanges.rows[v][3], kChanges.rows[v][4], \
     kChanges.rows[v][5], kChanges.rows[v][6], kChanges.rows[v][7], kChanges.rows[v][8]}
#define TOLVAN_G4_ROWS8(v)                                                                                  \
    TOLVAN_G4_ROW(v), TOLVAN_G4_ROW(v + 1), TOLVAN_G4_ROW(v + 2), TOLVAN_G4_ROW(v + 3), TOLVAN_G4_ROW(v + 4), \
        TOLVAN_G4_ROW(v + 5), TOLVAN_G4_ROW(v + 6), TOLVAN_G4_ROW(v + 7)
    TOLVAN_G4_ROWS8(0),   TOLVAN_G4_ROWS8(8),   TOLVAN_G4_ROWS8(16),  TOLVAN_G4_ROWS8(24),
    TOLVAN_G4_ROWS8(32),  TOLVAN_G4_ROWS8(40),  TOLVAN_G4_ROWS8(48),  TOLVAN_G4_ROWS8(56),
    TOLVAN_G4_ROWS8(64),  TOLVAN_G4_ROWS8(72),  TOLVAN_G4_ROWS8(80),  TOLVAN_G4_ROWS8(88),
    TOLVAN_G4_ROWS8(96),  TOLVAN_G4_ROWS8(104), TOLVAN_G4_ROWS8(112), TOLVAN_G4_ROWS8(120),
    TOLVAN_G4_ROWS8(128), TOLVAN_G4_ROWS8(136), TOLVAN_G4_ROWS8(144), TOLVAN_G4_ROWS8(152),
    TOLVAN_G4_ROWS8(160), TOLVAN_G4_ROWS8(168), TOLVAN_G4_ROWS8(176), TOLVAN_G4_ROWS8(184),
    TOLVAN_G4_ROWS8(192), TOLVAN_G4_ROWS8(200), TOLVAN_G4_ROWS8(208), TOLVAN_G4_ROWS8(216),
    TOLVAN_G4_ROWS8(224), TOLVAN_G4_ROWS8(232), TOLVAN_G4_ROWS8(240), TOLVAN_G4_ROWS8(248),
#undef TOLVAN_G4_ROWS8
#undef TOLVAN_G4_ROW
};

void CG4::PutBits(uint32_t code, int length) {
    if (m_Restart) {
        m_ByteIndex = 0;
        m_Pending = 0;
        m_PendingBits = 0;
        m_Restart = false;
    }
    m_Pending = (m_Pending << length) | code;
    m_PendingBits += length;
    if (m_PendingBits < 32)
        return;
    m_PendingBits -= 32;
    const auto word = static_cast<uint32_t>(m_Pending >> m_PendingBits);
    if (m_TooSmall || m_Output == nullptr || m_Capacity - m_ByteIndex < 4) {
        m_TooSmall = true;
        return;
    }
    unsigned char* at = m_Output + m_ByteIndex;
    at[0] = static_cast<unsigned char>(word >> 24);
    at[1] = static_cast<unsigned char>(word >> 16);
    at[2] = static_cast<unsigned char>(word >> 8);
    at[3] = static_cast<unsigned char>(word);
    m_ByteIndex += 4;
}

// Stores the bits still pending, the last byte filled with 0 bits.
void CG4::Flush() {
    while (m_PendingBits > 0) {
        const int take = m_PendingBits >= 8 ? 8 : m_PendingBits;
        const auto byte = static_cast<unsigned char>(((m_Pending >> (m_PendingBits - take)) << (8 - take)) & 0xFF);
        m_PendingBits -= take;
        if (m_TooSmall || m_Output == nullptr || m_ByteIndex >= m_Capacity) {
            m_TooSmall = true;
            continue;
        }
        m_Output[m_ByteIndex++] = byte;
    }
    m_Pending = 0;
}

void CG4::PutRun(int run, int colour) {
    const int c = colour != 0 ? 1 : 0;
    while (run >= 2560) {
        PutBits(kLargestColorless.bits, kLargestColorless.length);
        run -= 2560;
    }
    if (run >= 64) {
        const Code& makeUp = kRunCodes.makeUp[c][run / 64 - 1];
        PutBits(makeUp.bits, makeUp.length);
        run %= 64;
    }
    const Code& terminating = kRunCodes.terminating[c][run];
    PutBits(terminating.bits, terminating.length);
}

void CG4::G4WriteRunLength(short run, short colour) {
    if (run >= 0)
        PutRun(run, colour);
}

void CG4::G4WriteBitsC(const char* bits) {
    if (bits == nullptr)
        return;
    for (; *bits != '\0'; ++bits)
        PutBits(*bits == '1' ? 1u : 0u, 1);
}

int CG4::G4Comp(tagBITMAPINFO* dib, unsigned char* output, int capacity) {
    m_TooSmall = false;
    if (dib == nullptr || output == nullptr)
        return -1;
    const tagBITMAPINFOHEADER& header = dib->bmiHeader;
    const int width = header.biWidth;
    const int height = header.biHeight;
    if (width < 1 || height < 1 || width > 32767 || height > 32767)
        return -1;
    const unsigned char* pixels = reinterpret_cast<const unsigned char*>(dib) + tolvan::imaging::kBitonalPixelOffset;
    const long stride = header.biSizeImage != 0 ? long(header.biSizeImage / unsigned(height))
                                                : long(tolvan::imaging::BitonalRowBytes(width));
    const int rowBytes = (width + 7) / 8;

    auto* coding = static_cast<int16_t*>(cmnMalloc(int((width + 25) * sizeof(int16_t))));
    auto* reference = static_cast<int16_t*>(cmnMalloc(int((width + 25) * sizeof(int16_t))));
    if (coding == nullptr || reference == nullptr) {
        cmnFree(coding);
        cmnFree(reference);
        return -1;
    }
    const auto w = static_cast<int16_t>(width);
    reference[0] = -1;
    reference[1] = reference[2] = reference[3] = w;
    m_Output = output;
    m_Capacity = capacity < 0 ? 0 : capacity;
    m_Restart = true;
    m_ByteIndex = 0;
    m_Pending = 0;
    m_PendingBits = 0;

    for (int row = height - 1; row >= 0 && !m_TooSmall; --row) {
        const unsigned char* line = pixels + stride * row;
        // Changes of the coding line: black pixels become 1 bits, compared with the colour before.
        int count = 0;
        coding[count++] = -1;
        unsigned char previousBlack = 0;
        for (int b = 0; b < rowBytes; ++b) {
            const unsigned char value = line[b];
            // No change inside a byte of the running colour.
            if (value == (previousBlack ? 0x00 : 0xFF))
                continue;
            const auto changes = static_cast<unsigned char>(previousBlack ? value : ~value);
            const int16_t* positions = kChanges.rows[changes];
            const int base = b * 8;
            for (int k = 0; positions[k] >= 0; ++k) {
                const int x = base + positions[k];
                if (x >= width)
                    break;
                coding[count++] = static_cast<int16_t>(x);
            }
            previousBlack = (value & 1) == 0;
        }
        coding[count] = coding[count + 1] = coding[count + 2] = w;

        // Two-dimensional coding against the reference line.
        int a0 = -1;
        int colour = 0;
        int a1Index = 1;
        int first = 1; // first reference entry right of a0
        while (a0 < width) {
            while (reference[first] <= a0)
                ++first;
            int b1Index = first;
            // b1 changes into the colour opposite to a0's: odd entries for white, even for black.
            if (reference[b1Index] < width && (b1Index & 1) == colour)
                ++b1Index;
            const int b1 = reference[b1Index];
            const int b2 = reference[b1Index + 1];
            const int a1 = coding[a1Index];
            if (b2 < a1) {
                PutBits(kPass.bits, kPass.length);
                a0 = b2;
            } else if (a1 - b1 <= 3 && b1 - a1 <= 3) {
                const Code& vertical = kVertical[a1 - b1 + 3];
                PutBits(vertical.bits, vertical.length);
                a0 = a1;
                colour ^= 1;
                ++a1Index;
            } else {
                const int a2 = coding[a1Index + 1];
                PutBits(kHorizontal.bits, kHorizontal.length);
                PutRun(a0 < 0 ? a1 : a1 - a0, colour);
                PutRun(a2 - a1, colour ^ 1);
                a0 = a2;
                a1Index += 2;
            }
        }
        int16_t* swap = reference;
        reference = coding;
        coding = swap;
    }
    PutBits(kEndOfBlockHalf.bits, kEndOfBlockHalf.length);
    PutBits(kEndOfBlockHalf.bits, kEndOfBlockHalf.length);
    Flush();
    cmnFree(coding);
    cmnFree(reference);
    m_Output = nullptr;
    return m_TooSmall ? -1 : m_ByteIndex;
}

namespace tolvan::imaging {

int G4EncodeToNewBuffer(tagBITMAPINFO* bitonal, unsigned char** out) {
    const tagBITMAPINFOHEADER& header = bitonal->bmiHeader;
    long long capacity = 4LL * header.biSizeImage;
    if (capacity > INT_MAX)
        capacity = INT_MAX;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The coder writes every byte it counts: the block is not zeroed first.
        auto* code = static_cast<unsigned char*>(cmnRealloc(nullptr, int(capacity > 0 ? capacity : 1)));
        *out = code;
        if (code == nullptr)
            return -3;
        CG4 encoder;
        const int length = encoder.G4Comp(bitonal, code, int(capacity));
        if (length >= 1) {
            // The code is far smaller than the bound it was written into: the rest goes back.
            auto* fitted = static_cast<unsigned char*>(cmnRealloc(code, length));
            if (fitted != nullptr)
                *out = fitted;
            return length;
        }
        if (!encoder.outputTooSmall() || attempt == 1)
            return -1;
        // Dense isolated pixels outgrow 4 x the image size; this bound holds for every picture.
        const long long bound = 2LL * header.biWidth * header.biHeight + 8LL * header.biHeight + 3;
        cmnFree(code);
        *out = nullptr;
        if (bound > INT_MAX)
            return -3;
        capacity = bound;
    }
    return -1;
}

} // namespace tolvan::imaging
