#include "Crc32Static.h"

#include "cmn.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// Table k gives the effect of a byte followed by k zero bytes, so 16 bytes are taken per step
// (same results as the byte-wise step); long buffers are folded with carry-less multiplication
// where the processor has it.
constexpr std::array<std::array<uint32_t, 256>, 16> MakeSlices() {
    std::array<std::array<uint32_t, 256>, 16> slices{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t crc = n;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ kPolynomial : crc >> 1;
        slices[0][n] = crc;
    }
    for (int k = 1; k < 16; ++k)
        for (uint32_t n = 0; n < 256; ++n)
            slices[k][n] = (slices[k - 1][n] >> 8) ^ slices[0][slices[k - 1][n] & 0xFF];
    return slices;
}

constexpr auto kSlices = MakeSlices();

inline uint32_t Load32(const unsigned char* bytes) {
    uint32_t value;
    memcpy(&value, bytes, sizeof value); // little-endian host
    return value;
}

#if defined(__x86_64__)
#define CARRY_LESS __attribute__((target("pclmul,sse4.1")))

CARRY_LESS inline __m128i Load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// value * x^(n+64) and value * x^n folded onto the next block.
CARRY_LESS inline __m128i Fold(__m128i value, __m128i constants, __m128i next) {
    __m128i low = _mm_clmulepi64_si128(value, constants, 0x00);
    __m128i high = _mm_clmulepi64_si128(value, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// Folds 64 bytes a step with carry-less multiplication, then reduces the 128-bit remainder to the
// register (Barrett reduction). The constants are x^n mod P for the reflected polynomial: the same
// register as the byte-wise step. length is at least 64 and a multiple of 16.
CARRY_LESS uint32_t FoldCarryLess(const unsigned char* bytes, size_t length, uint32_t crc) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i x1 = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load(bytes + 16);
    __m128i x3 = Load(bytes + 32);
    __m128i x4 = Load(bytes + 48);
    bytes += 64;
    length -= 64;
    while (length >= 64) {
        x1 = Fold(x1, k1k2, Load(bytes));
        x2 = Fold(x2, k1k2, Load(bytes + 16));
        x3 = Fold(x3, k1k2, Load(bytes + 32));
        x4 = Fold(x4, k1k2, Load(bytes + 48));
        bytes += 64;
        length -= 64;
    }
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    while (length >= 16) {
        x1 = Fold(x1, k3k4, Load(bytes));
        bytes += 16;
        length -= 16;
    }

    // 128 bits to 64, then to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5k0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasCarryLessMultiply() {
    static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return available;
}
#endif

uint32_t Update(uint32_t crc, const unsigned char* bytes, size_t length) {
#if defined(__x86_64__)
    if (length >= 64 && HasCarryLessMultiply()) {
        size_t folded = length & ~size_t(15);
        crc = FoldCarryLess(bytes, folded, crc);
        bytes += folded;
        length -= folded;
    }
#endif
    const auto& t = kSlices;
    while (length >= 16) {
        uint32_t a = Load32(bytes) ^ crc;
        uint32_t b = Load32(bytes + 4);
        uint32_t c = Load32(bytes + 8);
        uint32_t d = Load32(bytes + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
              t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
              t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
              t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
        bytes += 16;
        length -= 16;
    }
    while (length-- > 0)
        crc = (crc >> 8) ^ t[0][(crc ^ *bytes++) & 0xFF];
    return crc;
}

} // namespace

const unsigned int CCrc32Static::s_arrdwCrc32Table[256] = {
#define CRC_ROW(n)                                                                                           \
    kSlices[0][n], kSlices[0][n + 1], kSlices[0][n + 2], kSlices[0][n + 3], kSlices[0][n + 4],               \
        kSlices[0][n + 5], kSlices[0][n + 6], kSlices[0][n + 7]
    CRC_ROW(0),   CRC_ROW(8),   CRC_ROW(16),  CRC_ROW(24),  CRC_ROW(32),  CRC_ROW(40),  CRC_ROW(48),
    CRC_ROW(56),  CRC_ROW(64),  CRC_ROW(72),  CRC_ROW(80),  CRC_ROW(88),  CRC_ROW(96),  CRC_ROW(104),
    CRC_ROW(112), CRC_ROW(120), CRC_ROW(128), CRC_ROW(136), CRC_ROW(144), CRC_ROW(152), CRC_ROW(160),
    CRC_ROW(168), CRC_ROW(176), CRC_ROW(184), CRC_ROW(192), CRC_ROW(200), CRC_ROW(208), CRC_ROW(216),
    CRC_ROW(224), CRC_ROW(232), CRC_ROW(240), CRC_ROW(248),
#undef CRC_ROW
};

void CCrc32Static::CalcCrc32(unsigned char byte, unsigned int& crc) {
    crc = (crc >> 8) ^ s_arrdwCrc32Table[(crc ^ byte) & 0xFF];
}

int CCrc32Static::StringCrc32(const char* text, unsigned int& crc) {
    crc = 0xFFFFFFFFu;
    if (text == nullptr)
        return 0;
    crc = ~Update(crc, reinterpret_cast<const unsigned char*>(text), strlen(text));
    return 1;
}

int CCrc32Static::BufferCrc32(const unsigned char* buffer, unsigned int length, unsigned int& crc) {
    crc = 0xFFFFFFFFu;
    if (buffer == nullptr || length == 0) {
        cmnLog(__FILE__, __LINE__, ERROR, "BufferCrc32 failed - ERROR_INVALID_DATA");
        return 0;
    }
    try {
        crc = ~Update(crc, buffer, length);
    } catch (const std::exception&) {
        cmnLog(__FILE__, __LINE__, ERROR, "BufferCrc32 failed - ERROR_CRC");
        return 0;
    }
    return 1;
}

int CCrc32Static::FileCrc32(const char* path, unsigned int& crc) {
    crc = 0xFFFFFFFFu;
    int fd = -1;
    if (path == nullptr || !cmnCreateFile(&fd, path, 0, CMN_OPEN_EXISTING)) {
        cmnLog(__FILE__, __LINE__, ERROR, "Cannot open file '%s'", path ? path : "");
        return 0;
    }
    uint32_t reg = 0xFFFFFFFFu;
    unsigned char block[4096];
    for (;;) {
        unsigned int got = 0;
        // A read error fails the whole CRC: the bytes before it are not the file.
        if (!cmnReadFile(fd, block, sizeof block, &got)) {
            cmnCloseFile(fd);
            cmnLog(__FILE__, __LINE__, ERROR, "FileCrc32 failed - ERROR_CRC");
            return 0;
        }
        if (got == 0)
            break;
        reg = Update(reg, block, got);
    }
    cmnCloseFile(fd);
    crc = ~reg;
    return 1;
}

int CCrc32Static::GetFileSizeQW(int fd, unsigned long long& size) {
    // The whole 64-bit size: the layer's own size query stops at 32 bits.
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        size = cmnGetFileSize(fd); // logs the failure, gives 0
        return 1;
    }
    size = static_cast<unsigned long long>(status.st_size);
    return 1;
}
