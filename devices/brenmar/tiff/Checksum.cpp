// The CRC-16 of bitonal images and its check against a stored page, the white padding of raw
// images, and the CMC-7 reader's log.
#include "TiffExports.h"

#include "KeldImage.h"
#include "KeldState.h"
#include "OwnerOnlyFile.h"
#include "ParamStore.h"
#include "TiffInput.h"
#include "Trace.h"
#include "Verify.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unistd.h>

#if defined(__x86_64__)
#include <wmmintrin.h>
#endif

#define BRM_TIFF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint8_t kTrimMasks[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
constexpr int kVerifyBuffer = 3600000;

// Reflected polynomial 0x8408, sliced sixteen bytes at a time.
using Slices = std::array<std::array<uint16_t, 256>, 16>;
constexpr Slices MakeSlices() {
    Slices t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = i;
        for (int b = 0; b < 8; ++b)
            r = (r & 1) ? (r >> 1) ^ 0x8408u : r >> 1;
        t[0][i] = static_cast<uint16_t>(r);
    }
    for (int k = 1; k < 16; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}
constexpr Slices kSlices = MakeSlices();

// Eight bytes of a little-endian word through the slices from `first` down.
inline uint32_t Slice8(uint64_t x, int first) {
    return kSlices[first][x & 0xFF] ^ kSlices[first - 1][(x >> 8) & 0xFF] ^ kSlices[first - 2][(x >> 16) & 0xFF] ^
           kSlices[first - 3][(x >> 24) & 0xFF] ^ kSlices[first - 4][(x >> 32) & 0xFF] ^
           kSlices[first - 5][(x >> 40) & 0xFF] ^ kSlices[first - 6][(x >> 48) & 0xFF] ^ kSlices[first - 7][x >> 56];
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

std::mutex gCmc7Mutex;
int gCmc7Log = -1;

} // namespace

namespace {

uint32_t SlicedCrc(const uint8_t* data, size_t n, uint32_t r) {
    while (n >= 16) {
        uint64_t a, b;
        std::memcpy(&a, data, 8); // little-endian host: byte 0 in the low bits
        std::memcpy(&b, data + 8, 8);
        // Only the first two bytes meet the running value: the other fourteen look-ups wait for nothing.
        const uint32_t rest = kSlices[13][(a >> 16) & 0xFF] ^ kSlices[12][(a >> 24) & 0xFF] ^
                              kSlices[11][(a >> 32) & 0xFF] ^ kSlices[10][(a >> 40) & 0xFF] ^
                              kSlices[9][(a >> 48) & 0xFF] ^ kSlices[8][a >> 56] ^ Slice8(b, 7);
        const uint32_t head = static_cast<uint32_t>(a ^ r);
        r = rest ^ kSlices[15][head & 0xFF] ^ kSlices[14][(head >> 8) & 0xFF];
        data += 16;
        n -= 16;
    }
    while (n-- > 0)
        r = (r >> 8) ^ kSlices[0][(r ^ *data++) & 0xFF];
    return r;
}

#if defined(__x86_64__)
// x^e modulo x^16 + x^12 + x^5 + 1, its coefficient of x^i at bit 63 - i.
constexpr uint64_t PowerReflected(unsigned e) {
    uint32_t p = 1;
    for (unsigned i = 0; i < e; ++i) {
        p <<= 1;
        if (p & 0x10000)
            p ^= 0x11021;
    }
    uint64_t r = 0;
    for (unsigned i = 0; i < 16; ++i)
        if (p >> i & 1)
            r |= uint64_t{1} << (63 - i);
    return r;
}

// Moving 16 bytes D bits on: the first eight bytes times x^(64+D-1), the second eight times x^(D-1)
// (the product of two reflected halves comes one place low).
struct Fold {
    uint64_t first, second;
};
constexpr Fold FoldBy(unsigned d) { return {PowerReflected(64 + d - 1), PowerReflected(d - 1)}; }
constexpr Fold kFold128 = FoldBy(128), kFold512 = FoldBy(512);

__attribute__((target("pclmul"))) inline __m128i Folded(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Four 16-byte lanes fold the data down to 16 bytes that leave the same remainder; the slices end it.
__attribute__((target("pclmul"))) uint32_t FoldedCrc(const uint8_t* data, size_t n, uint32_t r) {
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128.second), static_cast<long long>(kFold128.first));
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512.second), static_cast<long long>(kFold512.first));
    // A starting value is the same as those bits added to the first two bytes.
    __m128i x0 = _mm_xor_si128(Load16(data), _mm_cvtsi32_si128(static_cast<int>(r)));
    __m128i x1 = Load16(data + 16), x2 = Load16(data + 32), x3 = Load16(data + 48);
    data += 64;
    n -= 64;
    for (; n >= 64; data += 64, n -= 64) {
        x0 = Folded(x0, k512, Load16(data));
        x1 = Folded(x1, k512, Load16(data + 16));
        x2 = Folded(x2, k512, Load16(data + 32));
        x3 = Folded(x3, k512, Load16(data + 48));
    }
    __m128i x = Folded(Folded(Folded(x0, k128, x1), k128, x2), k128, x3);
    for (; n >= 16; data += 16, n -= 16)
        x = Folded(x, k128, Load16(data));
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
    return SlicedCrc(data, n, SlicedCrc(rest, 16, 0));
}

const bool kHasClmul = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") != 0;
}();
#endif

} // namespace

BRM_TIFF_EXPORT unsigned CalculateCRC16(const uint8_t* data, int count, unsigned start) {
    uint32_t r = start & 0xFFFF;
    if (data == nullptr || count <= 0)
        return r;
    const size_t n = static_cast<size_t>(count);
#if defined(__x86_64__)
    if (n >= 64 && kHasClmul)
        return FoldedCrc(data, n, r) & 0xFFFF;
#endif
    return SlicedCrc(data, n, r) & 0xFFFF;
}

BRM_TIFF_EXPORT void CRC16TrimBuffer(uint8_t* rows, int width, int height) {
    if (rows == nullptr || width <= 0 || height <= 0 || width % 8 == 0)
        return;
    const size_t stride = (static_cast<size_t>(width) + 7) / 8;
    const uint8_t mask = kTrimMasks[width % 8];
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y) * stride + stride - 1] &= mask;
}

BRM_TIFF_EXPORT int CalculateCRCKELDMem(void* image) {
    if (image == nullptr)
        return -1;
    const auto* head = static_cast<const brm::tiff::KeldImageHead*>(image);
    if (head->bitsPerPixel != 1 || head->width <= 0 || head->height <= 0)
        return -1;
    uint8_t* rows = brm::tiff::Pixels(image);
    CRC16TrimBuffer(rows, head->width, head->height);
    const int64_t bytes = brm::tiff::RowBytes(head->width, 1) * head->height;
    return static_cast<int>(CalculateCRC16(rows, static_cast<int>(bytes), 0));
}

BRM_TIFF_EXPORT int BRMVerifyTiffCRC16(const char* fileName, int page) {
    uint8_t text[256] = {};
    if (fileName == nullptr || VW_GetTiffTagData(fileName, 1, 305, text, 256) != 0)
        return -316;
    size_t at = 200;
    for (size_t i = 0; i < 200; ++i)
        if (text[i] == '[') {
            at = i;
            break;
        }
    unsigned stored = 0;
    for (size_t i = at + 1; i <= at + 4; ++i)
        stored = (stored << 4) + static_cast<unsigned>(HexDigit(static_cast<char>(text[i])));
    std::unique_ptr<uint8_t, decltype(&std::free)> memory(static_cast<uint8_t*>(std::malloc(kVerifyBuffer)), &std::free);
    if (memory == nullptr)
        return -106;
    const int loaded = BRMLoadImage(fileName, page, memory.get(), kVerifyBuffer);
    if (loaded != 0)
        return loaded;
    return CalculateCRCKELDMem(memory.get()) == static_cast<int>(stored) ? 1 : 0;
}

BRM_TIFF_EXPORT int AddRawImagePadding(void* image) {
    if (image == nullptr)
        return -552;
    auto* head = static_cast<brm::tiff::KeldImageHead*>(image);
    const int bits = head->bitsPerPixel;
    if ((bits != 4 && bits != 8 && bits != 24) || head->width < 500 || head->height <= 0)
        return -552;
    const int64_t rowBytes = brm::tiff::RowBytes(head->width, bits);
    const int top = brm::KELDGetParam(190), bottom = brm::KELDGetParam(189);
    const int64_t height = int64_t(head->height) + (top > 0 ? top : 0) + (bottom > 0 ? bottom : 0);
    // The header holds the height in 16 bits.
    if (height > 32767)
        return -552;
    uint8_t* rows = brm::tiff::Pixels(image);
    int64_t lines = head->height;
    if (top > 0) {
        std::memmove(rows + rowBytes * top, rows, static_cast<size_t>(rowBytes * lines));
        std::memset(rows, 0xFF, static_cast<size_t>(rowBytes * top));
        lines += top;
    }
    if (bottom > 0) {
        std::memset(rows + rowBytes * lines, 0xFF, static_cast<size_t>(rowBytes * bottom));
        lines += bottom;
    }
    head->height = static_cast<int16_t>(lines);
    return static_cast<int>(rowBytes * lines + 8);
}

BRM_TIFF_EXPORT void CMC7LogFile(const char* text) {
    if (text == nullptr)
        return;
    if (brm::uiDelayLQ200 > 1)
        brm::HexLogFile(text);
    // A negative answer (no scanner identified) is no switch.
    const int logs = brm::KELDGetParam(117);
    if (logs < 0 || (logs & brm::micr::kVerifyLogBit) == 0)
        return;
    std::lock_guard<std::mutex> lock(gCmc7Mutex);
    if (gCmc7Log < 0)
        gCmc7Log = brm::CreateOwnerOnlyFile("cmc7ocr.log", brm::OwnerOnlyMode::Append);
    if (gCmc7Log < 0)
        return;
    char line[512];
    size_t n = std::strlen(text);
    if (n > 510)
        n = 510;
    std::memcpy(line, text, n);
    line[n] = '\n';
    brm::tiff::WriteAll(gCmc7Log, line, n + 1);
}
