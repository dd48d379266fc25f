#include "PatternMatch.h"

#include "Failure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#include <smmintrin.h>
#define MRLMICR_WIDE_KEYS 1
#endif
#endif

namespace {
constexpr const char* kPatternMatchFile = "PatternMatch";

// Two peaks, each position taken relative to its own reference: a sample of position weighs as
// much as eight levels.
long ExactDistance(long dy, long dx) {
    const double y = static_cast<double>(dy);
    const double x = 8.0 * static_cast<double>(dx);
    return static_cast<long>(std::sqrt(y * y + x * x));
}

// The same for the level and position differences that sample values give, looked up.
constexpr long kTableLevels = 256;
constexpr long kTablePositions = 64;
const std::vector<uint16_t>& DistanceTable() {
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(static_cast<size_t>(kTableLevels * kTablePositions));
        for (long dy = 0; dy < kTableLevels; ++dy)
            for (long dx = 0; dx < kTablePositions; ++dx)
                t[static_cast<size_t>(dy * kTablePositions + dx)] = static_cast<uint16_t>(ExactDistance(dy, dx));
        return t;
    }();
    return table;
}

long Distance(const uint16_t* table, long levelA, long positionA, long levelB, long positionB) {
    const long dy = std::labs(levelA - levelB), dx = std::labs(positionA - positionB);
    return dy < kTableLevels && dx < kTablePositions ? table[dy * kTablePositions + dx] : ExactDistance(dy, dx);
}

// Levels and relative positions that the quick row below takes.
constexpr long kNarrow = 1L << 15;
bool Narrow(long value) {
    return value > -kNarrow && value < kNarrow;
}

#if !defined(__SSE2__)
// The keys of one reference peak against the input peaks of both alignments, laid out front then
// rear: `front` marks the front columns, `tags` holds each column's index in its own alignment.
// While both differences stay below 256, dy^2 + 64 dx^2 stays below 2^23, where a float root
// truncates to the same whole number as the double one; answers false when a difference does not.
bool QuickRowKeys(int32_t level, int32_t frontPosition, int32_t rearPosition, const int32_t* __restrict levels,
                  const int32_t* __restrict positions, const int32_t* __restrict front,
                  const uint32_t* __restrict tags, size_t count, uint32_t row, uint32_t* __restrict keys) {
    int32_t wide = 0;
    for (size_t c = 0; c < count; ++c) {
        const int32_t position = (frontPosition & front[c]) | (rearPosition & ~front[c]);
        const int32_t dy = std::abs(level - levels[c]), dx = std::abs(position - positions[c]);
        wide |= dy | dx;
        const int32_t y = std::min(dy, 255), x = std::min(dx, 255);
        const uint32_t distance =
            static_cast<uint32_t>(static_cast<int32_t>(std::sqrt(static_cast<float>(y * y + 64 * x * x))));
        keys[c] = distance << 10 | row << 5 | tags[c];
    }
    return wide < 256;
}
#endif

#if defined(__SSE2__)
namespace sse {
__m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
__m128i Abs(__m128i x) {
    const __m128i sign = _mm_srai_epi32(x, 31);
    return _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
}
// Where `mask` is set `a`, else `b`.
__m128i Select(__m128i mask, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
__m128i Min(__m128i a, __m128i b) { return Select(_mm_cmpgt_epi32(a, b), b, a); }
// The first `count` lanes of four.
alignas(16) constexpr int32_t kLanes[8] = {-1, -1, -1, -1, 0, 0, 0, 0};
uint32_t Smallest(__m128i x) {
    x = Min(x, _mm_shuffle_epi32(x, 0x4E));
    x = Min(x, _mm_shuffle_epi32(x, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(x));
}
} // namespace sse

// The keys of one reference peak against the input peaks as above, four columns at a time, with
// the smallest key of each alignment: `count` is a multiple of eight, `front` and `rear` mark the
// columns of each alignment (padding is in neither).
bool QuickRowKeys4(int32_t level, int32_t frontPosition, int32_t rearPosition, const int32_t* levels,
                   const int32_t* positions, const int32_t* front, const int32_t* rear, const uint32_t* tags,
                   size_t count, uint32_t row, uint32_t* keys, uint32_t& frontBest, uint32_t& rearBest) {
    constexpr int32_t kNone = 0x7FFFFFFF; // the pairing's kNoKey
    const __m128i levelV = _mm_set1_epi32(level), frontV = _mm_set1_epi32(frontPosition);
    const __m128i rearV = _mm_set1_epi32(rearPosition), rowV = _mm_set1_epi32(static_cast<int32_t>(row << 5));
    const __m128i top = _mm_set1_epi32(255), none = _mm_set1_epi32(kNone);
    const __m128 scale = _mm_set1_ps(64.0f);
    __m128i wide = _mm_setzero_si128(), frontMin = none, rearMin = none;
    for (size_t c = 0; c < count; c += 4) {
        const __m128i isFront = sse::Load(front + c), isRear = sse::Load(rear + c);
        const __m128i position = sse::Select(isFront, frontV, rearV);
        const __m128i dy = sse::Abs(_mm_sub_epi32(levelV, sse::Load(levels + c)));
        const __m128i dx = sse::Abs(_mm_sub_epi32(position, sse::Load(positions + c)));
        wide = _mm_or_si128(wide, _mm_or_si128(dy, dx));
        const __m128 y = _mm_cvtepi32_ps(sse::Select(_mm_cmpgt_epi32(dy, top), top, dy));
        const __m128 x = _mm_cvtepi32_ps(sse::Select(_mm_cmpgt_epi32(dx, top), top, dx));
        // exact: the sum stays below 2^23
        const __m128 square = _mm_add_ps(_mm_mul_ps(y, y), _mm_mul_ps(scale, _mm_mul_ps(x, x)));
        const __m128i distance = _mm_cvttps_epi32(_mm_sqrt_ps(square));
        const __m128i key = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(distance, 10), rowV), sse::Load(tags + c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(keys + c), key);
        frontMin = sse::Min(frontMin, sse::Select(isFront, key, none));
        rearMin = sse::Min(rearMin, sse::Select(isRear, key, none));
    }
    frontBest = sse::Smallest(frontMin);
    rearBest = sse::Smallest(rearMin);
    wide = _mm_or_si128(wide, _mm_shuffle_epi32(wide, 0x4E));
    wide = _mm_or_si128(wide, _mm_shuffle_epi32(wide, 0xB1));
    return _mm_cvtsi128_si32(wide) < 256;
}

#if defined(MRLMICR_WIDE_KEYS)
// The same eight columns at a time, on processors that have the instructions; every step is exact,
// so the keys are the same.
__attribute__((target("avx2"))) bool QuickRowKeys8(int32_t level, int32_t frontPosition, int32_t rearPosition,
                                                   const int32_t* levels, const int32_t* positions,
                                                   const int32_t* front, const int32_t* rear, const uint32_t* tags,
                                                   size_t count, uint32_t row, uint32_t* keys, uint32_t& frontBest,
                                                   uint32_t& rearBest) {
    const __m256i levelV = _mm256_set1_epi32(level), frontV = _mm256_set1_epi32(frontPosition);
    const __m256i rearV = _mm256_set1_epi32(rearPosition), rowV = _mm256_set1_epi32(static_cast<int32_t>(row << 5));
    const __m256i top = _mm256_set1_epi32(255), none = _mm256_set1_epi32(0x7FFFFFFF);
    const __m256 scale = _mm256_set1_ps(64.0f);
    __m256i wide = _mm256_setzero_si256(), frontMin = none, rearMin = none;
    for (size_t c = 0; c < count; c += 8) {
        const __m256i isFront = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(front + c)), isRear = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rear + c));
        const __m256i position = _mm256_blendv_epi8(rearV, frontV, isFront);
        const __m256i dy = _mm256_abs_epi32(_mm256_sub_epi32(levelV, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels + c))));
        const __m256i dx = _mm256_abs_epi32(_mm256_sub_epi32(position, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(positions + c))));
        wide = _mm256_or_si256(wide, _mm256_or_si256(dy, dx));
        const __m256 y = _mm256_cvtepi32_ps(_mm256_min_epi32(dy, top));
        const __m256 x = _mm256_cvtepi32_ps(_mm256_min_epi32(dx, top));
        const __m256 square = _mm256_add_ps(_mm256_mul_ps(y, y), _mm256_mul_ps(scale, _mm256_mul_ps(x, x)));
        const __m256i distance = _mm256_cvttps_epi32(_mm256_sqrt_ps(square));
        const __m256i key = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(distance, 10), rowV), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tags + c)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(keys + c), key);
        frontMin = _mm256_min_epi32(frontMin, _mm256_blendv_epi8(none, key, isFront));
        rearMin = _mm256_min_epi32(rearMin, _mm256_blendv_epi8(none, key, isRear));
    }
    __m128i f = _mm_min_epi32(_mm256_castsi256_si128(frontMin), _mm256_extracti128_si256(frontMin, 1));
    __m128i r = _mm_min_epi32(_mm256_castsi256_si128(rearMin), _mm256_extracti128_si256(rearMin, 1));
    f = _mm_min_epi32(f, _mm_shuffle_epi32(f, 0x4E));
    r = _mm_min_epi32(r, _mm_shuffle_epi32(r, 0x4E));
    f = _mm_min_epi32(f, _mm_shuffle_epi32(f, 0xB1));
    r = _mm_min_epi32(r, _mm_shuffle_epi32(r, 0xB1));
    frontBest = static_cast<uint32_t>(_mm_cvtsi128_si32(f));
    rearBest = static_cast<uint32_t>(_mm_cvtsi128_si32(r));
    __m128i w = _mm_or_si128(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    w = _mm_or_si128(w, _mm_shuffle_epi32(w, 0x4E));
    w = _mm_or_si128(w, _mm_shuffle_epi32(w, 0xB1));
    return _mm_cvtsi128_si32(w) < 256;
}
#endif

using QuickRow = bool (*)(int32_t, int32_t, int32_t, const int32_t*, const int32_t*, const int32_t*, const int32_t*,
                          const uint32_t*, size_t, uint32_t, uint32_t*, uint32_t&, uint32_t&);
QuickRow ChooseQuickRow() {
#if defined(MRLMICR_WIDE_KEYS)
    if (__builtin_cpu_supports("avx2"))
        return QuickRowKeys8;
#endif
    return QuickRowKeys4;
}
#endif

// The distance matrices of one reference character as HTML tables, one row per reference peak.
void TraceMatrices(uint8_t code, const CPatternMatch::Matrix& front, const CPatternMatch::Matrix& rear) {
    micr::Trace().TraceLog("dic : char:%c", code);
    for (const auto* matrix : {&front, &rear}) {
        micr::Trace().StartTable();
        for (size_t r = 0; r < matrix->rows; ++r) {
            micr::Trace().StartTableRow();
            for (size_t c = 0; c < matrix->columns; ++c)
                micr::Trace().AddTableData("%d", static_cast<int>((*matrix)(r, c)));
            micr::Trace().EndTableRow();
        }
        micr::Trace().EndTable();
    }
}

// value * 100 / of, in 32 bits where both fit (a shorter division).
long Percent(long value, long of) {
    if (value >= 0 && value <= 0x7FFFFFFF / 100 && of > 0 && of <= 0x7FFFFFFF)
        return static_cast<long>(static_cast<uint32_t>(value * 100) / static_cast<uint32_t>(of));
    return value * 100 / of;
}

long RawAt(const CDicCharArea* reference, long p, long base) {
    return p >= 0 && p < static_cast<long>(reference->GetRawDataLen()) ? reference->GetRawData()[p] : base;
}

// The bytes that may be read around a run.
struct Readable {
    const uint8_t* begin;
    const uint8_t* end;
    // Whether sixteen bytes from p + from, or sixteen ending at p + to, lie inside.
    bool Ahead(const uint8_t* p, long from) const { return end - p - from >= 16; }
    bool Behind(const uint8_t* p, long to) const { return p - begin + to >= 16; }
};

#if defined(__SSE2__)
// Sums of absolute differences of byte runs, read in place sixteen bytes at a time. A last part
// shorter than sixteen is read as sixteen bytes where both runs allow (on from its start, or back
// from its end) and the bytes beyond it masked out.
alignas(16) constexpr uint8_t kMasks[48] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
__m128i LoadBytes(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
long Total(__m128i sums) { return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)); }

long AbsDifferences(const uint8_t* a, const Readable& aRange, const uint8_t* b, const Readable& bRange, long count) {
    __m128i sums = _mm_setzero_si128();
    long j = 0;
    for (; j + 16 <= count; j += 16)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(LoadBytes(a + j), LoadBytes(b + j)));
    const long rest = count - j;
    if (rest > 0) {
        if (aRange.Ahead(a, j) && bRange.Ahead(b, j)) {
            const __m128i mask = LoadBytes(kMasks + 32 - rest);
            sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(mask, LoadBytes(a + j)),
                                                    _mm_and_si128(mask, LoadBytes(b + j))));
        } else if (aRange.Behind(a, count) && bRange.Behind(b, count)) {
            const __m128i mask = LoadBytes(kMasks + rest);
            sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(mask, LoadBytes(a + count - 16)),
                                                    _mm_and_si128(mask, LoadBytes(b + count - 16))));
        } else {
            long tail = 0;
            for (; j < count; ++j)
                tail += std::abs(static_cast<int>(a[j]) - static_cast<int>(b[j]));
            return Total(sums) + tail;
        }
    }
    return Total(sums);
}
long AbsDeviations(uint8_t base, const uint8_t* b, const Readable& bRange, long count) {
    const __m128i level = _mm_set1_epi8(static_cast<char>(base));
    __m128i sums = _mm_setzero_si128();
    long j = 0;
    for (; j + 16 <= count; j += 16)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(level, LoadBytes(b + j)));
    const long rest = count - j;
    if (rest > 0) {
        if (bRange.Ahead(b, j)) {
            const __m128i mask = LoadBytes(kMasks + 32 - rest);
            sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(mask, level), _mm_and_si128(mask, LoadBytes(b + j))));
        } else if (bRange.Behind(b, count)) {
            const __m128i mask = LoadBytes(kMasks + rest);
            sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(mask, level),
                                                    _mm_and_si128(mask, LoadBytes(b + count - 16))));
        } else {
            long tail = 0;
            for (; j < count; ++j)
                tail += std::abs(static_cast<int>(base) - static_cast<int>(b[j]));
            return Total(sums) + tail;
        }
    }
    return Total(sums);
}

#if defined(MRLMICR_WIDE_KEYS)
// Sums of absolute differences at eight successive starts of the input b, in 16-bit lanes: lane i
// gains the sum over j < count of |a[j] - b[i + j]| (AddRun) or of |level - b[i + j]| (AddLevel),
// four bytes against the eight starts at a time; b is read over [b, b + count + 12).
constexpr long kEightRun = 256; // the most bytes a lane sums without overflow
__attribute__((target("sse4.1"))) inline __m128i AddRun(__m128i sums, const uint8_t *a, const uint8_t *b,
                                                        long count) {
    long j = 0;
    for (; j + 4 <= count; j += 4) {
        int32_t four;
        std::memcpy(&four, a + j, 4);
        sums = _mm_add_epi16(sums, _mm_mpsadbw_epu8(LoadBytes(b + j), _mm_cvtsi32_si128(four), 0));
    }
    for (; j < count; ++j) {
        const __m128i starts =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(b + j)), _mm_setzero_si128());
        sums = _mm_add_epi16(sums, _mm_abs_epi16(_mm_sub_epi16(starts, _mm_set1_epi16(a[j]))));
    }
    return sums;
}
__attribute__((target("sse4.1"))) inline __m128i AddLevel(__m128i sums, uint8_t level, const uint8_t *b,
                                                          long count) {
    const __m128i four = _mm_set1_epi8(static_cast<char>(level)), wide = _mm_set1_epi16(level);
    long j = 0;
    for (; j + 4 <= count; j += 4)
        sums = _mm_add_epi16(sums, _mm_mpsadbw_epu8(LoadBytes(b + j), four, 0));
    for (; j < count; ++j) {
        const __m128i starts =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(b + j)), _mm_setzero_si128());
        sums = _mm_add_epi16(sums, _mm_abs_epi16(_mm_sub_epi16(starts, wide)));
    }
    return sums;
}

// The smallest of the first `used` (1 to 8) sums of one offset's whole comparison at eight successive
// offsets: the compared run of `both` bytes and the input's run past the reference of `span` bytes
// lie side by side from `input`, the one past the reference first when `levelFirst`. At most
// kEightRun bytes in all.
__attribute__((target("sse4.1"))) long SmallestOfEight(const uint8_t *run, long both, uint8_t level,
                                                       long span, bool levelFirst, const uint8_t *input,
                                                       long used) {
    __m128i sums = _mm_setzero_si128();
    if (levelFirst) {
        sums = AddLevel(sums, level, input, span);
        sums = AddRun(sums, run, input + span, both);
    } else {
        sums = AddRun(sums, run, input, both);
        sums = AddLevel(sums, level, input + both, span);
    }
    // lanes past `used` at 0xFFFF, above every sum
    sums = _mm_or_si128(sums, LoadBytes(kMasks + 16 - 2 * used));
    return _mm_cvtsi128_si32(_mm_minpos_epu16(sums)) & 0xFFFF;
}
using EightSums = long (*)(const uint8_t *, long, uint8_t, long, bool, const uint8_t *, long);
EightSums ChooseEightSums() {
    return __builtin_cpu_supports("sse4.1") ? SmallestOfEight : nullptr;
}

constexpr long kNoSum = -2;
// The smallest sum of the shifted comparison when every offset that can be read is read in place:
// the compared run and the input's run past the reference lie side by side (the one past it after
// the compared run in the front alignment, before it in the rear one), so that each offset's sum is
// one run of inputTail bytes against the input from its lowest sample, eight offsets at a time.
// -1 when no offset can be read, kNoSum when this way does not apply.
long EightOffsets(EightSums eightSums, const uint8_t *run, long both, long span, uint8_t level,
                  const uint8_t *data, const Readable &dataRange, long n, long s, long anchor, long inputTail,
                  int step, long otherEnd, long fixed) {
    // The offsets that can be read: the input sample inside, and in the rear alignment the first
    // input peak not before the start.
    long first = std::max(-s, -anchor);
    if (step < 0)
        first = std::max(first, -otherEnd);
    const long last = std::min(s - 1, n - 1 - anchor);
    if (first > last)
        return -1;
    // The lowest and highest samples read grow with the offset.
    auto lowestOf = [&](long o) { return step > 0 ? anchor + o : anchor + o - (inputTail - 1); };
    if (lowestOf(first) < 0 || lowestOf(last) + inputTail - 1 >= n)
        return kNoSum;
    if (!dataRange.Ahead(data + lowestOf(first + (last - first) / 8 * 8), inputTail - 4))
        return kNoSum;
    long smallest = -1;
    for (long o = first; o <= last; o += 8) {
        const long sum =
            eightSums(run, both, level, span, step < 0, data + lowestOf(o), std::min(8L, last - o + 1));
        smallest = smallest < 0 ? sum : std::min(smallest, sum);
    }
    return fixed + smallest;
}
#endif
#else
// Sums of absolute differences of byte runs, read in place; 32-bit partial sums over runs short
// enough not to overflow.
constexpr long kRun = 1L << 20;
long AbsDifferences(const uint8_t* a, const Readable&, const uint8_t* b, const Readable&, long count) {
    long total = 0;
    for (long from = 0; from < count; from += kRun) {
        const long to = std::min(count, from + kRun);
        unsigned sum = 0;
        for (long j = from; j < to; ++j)
            sum += static_cast<unsigned>(std::abs(static_cast<int>(a[j]) - static_cast<int>(b[j])));
        total += sum;
    }
    return total;
}
long AbsDeviations(uint8_t base, const uint8_t* b, const Readable&, long count) {
    long total = 0;
    for (long from = 0; from < count; from += kRun) {
        const long to = std::min(count, from + kRun);
        unsigned sum = 0;
        for (long j = from; j < to; ++j)
            sum += static_cast<unsigned>(std::abs(static_cast<int>(base) - static_cast<int>(b[j])));
        total += sum;
    }
    return total;
}
#endif
} // namespace

long CPatternMatch::GetDistance(const CPeak* a, long refA, const CPeak* b, long refB) {
    return Distance(DistanceTable().data(), a->GetLevel(), a->GetTopPosition() - refA, b->GetLevel(),
                    b->GetTopPosition() - refB);
}

// Each pairing step takes the smallest key among the unpaired rows and columns; a key orders by
// distance, then row, then column. Every unpaired row keeps its smallest key over the unpaired
// columns, so a step reads one key per row and renews only the rows that lost their column.
long CPatternMatch::GetDistanceSum(const Matrix& matrix, const Vector& rowMagnitudes, const Vector& columnMagnitudes,
                                   const Vector& rowPositions, const Vector& columnPositions) {
    if (matrix.rows == 0)
        return kNoMatch;
    if (matrix.rows <= kSmall && matrix.columns <= kSmall) {
        const long sum = SmallDistanceSum(matrix, rowMagnitudes, columnMagnitudes, rowPositions, columnPositions);
        if (sum >= 0)
            return sum;
    }
    constexpr uint64_t kNone = ~uint64_t{0};
    const size_t rows = matrix.rows, columns = matrix.columns;
    const long* entries = matrix.entries.data();
    m_rowPaired.assign(rows, 0);
    m_columnPaired.assign(columns, 0);
    const char* columnPaired = m_columnPaired.data();
    auto rowBest = [&](size_t r) {
        uint64_t best = kNone;
        for (size_t c = 0, index = r * columns; c < columns; ++c, ++index) {
            const long distance = std::max(entries[index], -(1L << 31));
            if (distance < kNoMatch && !columnPaired[c])
                best = std::min(best, static_cast<uint64_t>(distance + (1L << 31)) << 32 | index);
        }
        return best;
    };
    m_rowBest.resize(rows);
    for (size_t r = 0; r < rows; ++r)
        m_rowBest[r] = rowBest(r);
    m_pairedPositions.clear();
    long sum = 0;
    for (size_t open = std::min(rows, columns); open > 0; --open) {
        const uint64_t key = *std::min_element(m_rowBest.begin(), m_rowBest.end());
        if (key == kNone)
            break;
        const size_t index = static_cast<size_t>(key & 0xFFFFFFFFu);
        const size_t r = index / columns, c = index % columns;
        const long lo = std::min(rowPositions[r], columnPositions[c]);
        const long hi = std::max(rowPositions[r], columnPositions[c]);
        bool crosses = false;
        for (long position : m_pairedPositions)
            crosses = crosses || (lo < position && position < hi);
        sum += crosses ? rowMagnitudes[r] + columnMagnitudes[c] : entries[index];
        m_rowPaired[r] = m_columnPaired[c] = 1;
        m_pairedPositions.push_back(rowPositions[r]);
        m_pairedPositions.push_back(columnPositions[c]);
        m_rowBest[r] = kNone;
        for (size_t j = 0; j < rows; ++j)
            if (m_rowBest[j] != kNone && (m_rowBest[j] & 0xFFFFFFFFu) % columns == c)
                m_rowBest[j] = rowBest(j);
    }
    for (size_t r = 0; r < rows; ++r)
        if (!m_rowPaired[r])
            sum += rowMagnitudes[r];
    for (size_t c = 0; c < columns; ++c)
        if (!m_columnPaired[c])
            sum += columnMagnitudes[c];
    return sum;
}

// The same pairing for matrices of at most 32 rows and columns with no negative entry, on 32-bit
// keys. Answers -1 when an entry is negative.
long CPatternMatch::SmallDistanceSum(const Matrix& matrix, const Vector& rowMagnitudes,
                                     const Vector& columnMagnitudes, const Vector& rowPositions,
                                     const Vector& columnPositions) {
    const size_t rows = matrix.rows, columns = matrix.columns;
    uint32_t keys[kSmall * kSmall + 4];
    uint32_t best[kSmall + 8];
    for (size_t r = 0; r < rows; ++r) {
        best[r] = kNoKey;
        for (size_t c = 0; c < columns; ++c) {
            const long distance = matrix(r, c);
            if (distance < 0)
                return -1;
            keys[r * columns + c] = Key(distance, r, c);
            best[r] = std::min(best[r], keys[r * columns + c]);
        }
    }
    return PairKeys(keys, best, rows, columns, rowMagnitudes, columnMagnitudes, rowPositions, columnPositions);
}

// The peaks on one side of a pairing: magnitudes and positions, the sum of the magnitudes, and
// whether every position lies below 64.
struct CPatternMatch::Side {
    const long* magnitudes;
    const long* positions;
    size_t count;
    long total = 0;
    bool narrow = false;
    Side(const Vector& magnitudeVector, const Vector& positionVector, size_t n)
        : magnitudes(magnitudeVector.data()), positions(positionVector.data()), count(n) {
        long widest = 0;
        for (size_t i = 0; i < n; ++i) {
            total += magnitudes[i];
            widest |= positions[i];
        }
        narrow = widest >= 0 && widest < 64;
    }
};

// The pairing over keys laid out row after row, with each row's smallest key; a paired column is
// struck out of the rows still open by overwriting its keys. The sum starts from every magnitude,
// as if nothing paired, and a pair that does not cross trades its two magnitudes for its distance.
struct CPatternMatch::Pairing {
    // `best` holds room for the rows rounded up to eight; the rows beyond are never open.
    Pairing(uint32_t* keys, uint32_t* best, size_t stride, const Side& rowSide, const Side& columnSide)
        : keys(keys), best(best), rows(rowSide.count), columns(columnSide.count), stride(stride),
          rowMagnitudes(rowSide.magnitudes), columnMagnitudes(columnSide.magnitudes),
          rowPositions(rowSide.positions), columnPositions(columnSide.positions),
          narrow(rowSide.narrow && columnSide.narrow), sum(rowSide.total + columnSide.total),
          open(std::min(rows, columns)) {
        std::fill(best + rows, best + Rounded(rows), kNoKey);
        std::fill(bestOf, bestOf + columns, 0u);
        std::fill(struck, struck + (columns + 3) / 4 * 4, 0u);
        for (size_t r = 0; r < rows; ++r)
            if (best[r] != kNoKey)
                bestOf[best[r] & 31] |= uint32_t{1} << r;
    }
    static size_t Rounded(size_t rows) { return (rows + 7) / 8 * 8; }

    uint32_t* keys;
    uint32_t* best;
    size_t rows, columns, stride;
    const long* rowMagnitudes;
    const long* columnMagnitudes;
    const long* rowPositions;
    const long* columnPositions;
    // Per column the rows whose best key it gave at some time: a row leaves its best column only
    // when that column or the row itself is paired.
    uint32_t bestOf[kSmall];
    // Per column kNoKey once it is paired, else 0: a key or'ed with it is struck out.
    uint32_t struck[kSmall + 4];
    long paired[2 * kSmall]; // the first pairedCount are set
    size_t pairedCount = 0;
    // With every position below 64, the paired positions as bits.
    bool narrow;
    uint64_t pairedBits = 0;
    uint32_t pairedRows = 0;
    long sum;
    size_t open;

    bool Crosses(long a, long b) const {
        const long lo = std::min(a, b), hi = std::max(a, b);
        if (narrow) {
            // the bits strictly between lo and hi
            const uint64_t below = (uint64_t{1} << hi) - 1, upTo = (uint64_t{2} << lo) - 1;
            return (pairedBits & below & ~upTo) != 0;
        }
        bool crosses = false;
        for (size_t i = 0; i < pairedCount; ++i)
            crosses |= (lo < paired[i]) & (paired[i] < hi);
        return crosses;
    }

    // The smallest key of a row over the columns not struck out; the row may be read up to a
    // multiple of four keys.
    uint32_t RowSmallest(const uint32_t *row, size_t count) const {
#if defined(__SSE2__)
        const __m128i none = _mm_set1_epi32(static_cast<int32_t>(kNoKey));
        __m128i smallest = none;
        size_t i = 0;
        for (; i + 4 <= count; i += 4)
            smallest = sse::Min(smallest, _mm_or_si128(sse::Load(row + i), sse::Load(struck + i)));
        if (i < count)
            smallest = sse::Min(smallest,
                                sse::Select(sse::Load(sse::kLanes + 4 - (count - i)),
                                            _mm_or_si128(sse::Load(row + i), sse::Load(struck + i)), none));
        return sse::Smallest(smallest);
#else
        uint32_t smallest = kNoKey;
        for (size_t i = 0; i < count; ++i)
            smallest = std::min(smallest, row[i] | struck[i]);
        return smallest;
#endif
    }

    // One pairing step; false once nothing is left to pair.
    bool Step() {
        if (open == 0)
            return false;
            // The smallest best key, eight rows at a time.
#if defined(__SSE2__)
        __m128i smallest = sse::Min(sse::Load(best), sse::Load(best + 4));
        for (size_t r = 8; r < rows; r += 8)
            smallest = sse::Min(smallest, sse::Min(sse::Load(best + r), sse::Load(best + r + 4)));
        const uint32_t key = sse::Smallest(smallest);
#else
        uint32_t key = kNoKey;
        for (size_t r = 0; r < rows; r += 8) {
            const uint32_t* b = best + r;
            key = std::min(key, std::min(std::min(std::min(b[0], b[1]), std::min(b[2], b[3])),
                                         std::min(std::min(b[4], b[5]), std::min(b[6], b[7]))));
        }
#endif
        if (key == kNoKey) {
            open = 0;
            return false;
        }
        const size_t r = key >> 5 & 31, c = key & 31;
        const long rowAt = rowPositions[r], columnAt = columnPositions[c];
        if (!Crosses(rowAt, columnAt))
            sum += static_cast<long>(key >> 10) - rowMagnitudes[r] - columnMagnitudes[c];
        if (narrow) {
            pairedBits |= uint64_t{1} << rowAt | uint64_t{1} << columnAt;
        } else {
            paired[pairedCount++] = rowAt;
            paired[pairedCount++] = columnAt;
        }
        pairedRows |= uint32_t{1} << r;
        best[r] = kNoKey;
        if (--open == 0)
            return false;
        // Only open rows that lost their best column look again, over the columns still unpaired.
        struck[c] = kNoKey;
        for (uint32_t lost = bestOf[c] & ~pairedRows; lost != 0; lost &= lost - 1) {
            const size_t j = static_cast<size_t>(__builtin_ctz(lost));
            const uint32_t smallest = RowSmallest(keys + j * stride, columns);
            best[j] = smallest;
            if (smallest != kNoKey)
                bestOf[smallest & 31] |= uint32_t{1} << j;
        }
        return true;
    }
    long Sum() const { return sum; }
};

#if defined(MRLMICR_WIDE_KEYS)
// One alignment's pairing on registers of keys, a column to a register and a row to a lane. Each step
// takes the smallest key over the open rows and columns, as Pairing does: the registers folded lane
// by lane, then across the lanes. The open columns' registers are kept in front (a paired column's
// place takes the last one's); a paired row's lane is struck out by a mask.
struct CPatternMatch::Columns {
    __m256i keys[kSmall];
    __m256i struckRows;
    uint8_t slotOf[kSmall], columnAt[kSmall];
    size_t live, left;
    const long *rowMagnitudes, *rowPositions, *columnMagnitudes, *columnPositions;
    bool narrow;
    uint64_t pairedBits = 0;
    long paired[2 * kSmall];
    size_t pairedCount = 0;
    long sum;

    // The keys; false when a level or position difference is too wide for them.
    __attribute__((target("avx2"), always_inline)) inline bool
    Make(__m256i rowLevels, __m256i rowAt, __m256i rowBits, __m256i open, const int32_t *levels,
         const int32_t *positions, const Side &rowSide, const Side &columnSide) {
        const size_t columns = columnSide.count;
        const __m256i none = _mm256_set1_epi32(static_cast<int32_t>(kNoKey)), top = _mm256_set1_epi32(255);
        const __m256 scale = _mm256_set1_ps(64.0f);
        __m256i wide = _mm256_setzero_si256();
        for (size_t c = 0; c < columns; ++c) {
            const __m256i dy = _mm256_abs_epi32(_mm256_sub_epi32(rowLevels, _mm256_set1_epi32(levels[c])));
            const __m256i dx = _mm256_abs_epi32(_mm256_sub_epi32(rowAt, _mm256_set1_epi32(positions[c])));
            wide = _mm256_or_si256(wide, _mm256_and_si256(open, _mm256_or_si256(dy, dx)));
            const __m256 y = _mm256_cvtepi32_ps(_mm256_min_epi32(dy, top));
            const __m256 x = _mm256_cvtepi32_ps(_mm256_min_epi32(dx, top));
            // exact: the sum stays below 2^23
            const __m256 square =
                _mm256_add_ps(_mm256_mul_ps(y, y), _mm256_mul_ps(scale, _mm256_mul_ps(x, x)));
            const __m256i distance = _mm256_cvttps_epi32(_mm256_sqrt_ps(square));
            const __m256i key = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(distance, 10), rowBits),
                                                _mm256_set1_epi32(static_cast<int32_t>(c)));
            keys[c] = _mm256_blendv_epi8(none, key, open);
            slotOf[c] = columnAt[c] = static_cast<uint8_t>(c);
        }
        struckRows = _mm256_setzero_si256();
        live = columns;
        left = std::min(rowSide.count, columns);
        rowMagnitudes = rowSide.magnitudes, rowPositions = rowSide.positions;
        columnMagnitudes = columnSide.magnitudes, columnPositions = columnSide.positions;
        narrow = rowSide.narrow && columnSide.narrow;
        sum = rowSide.total + columnSide.total;
        return _mm256_testz_si256(wide, _mm256_set1_epi32(~255));
    }

    __attribute__((target("avx2"), always_inline)) static inline uint32_t Smallest(__m256i keys) {
        __m128i m = _mm_min_epi32(_mm256_castsi256_si128(keys), _mm256_extracti128_si256(keys, 1));
        m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4E));
        m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0xB1));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(m));
    }

    // Pairs the row and column of a key: the sum, and both struck out.
    __attribute__((target("avx2"), always_inline)) inline void Take(uint32_t key, __m256i rowLanes) {
        const size_t r = key >> 5 & 31, column = key & 31;
        const long rowPosition = rowPositions[r], columnPosition = columnPositions[column];
        const long lo = std::min(rowPosition, columnPosition), hi = std::max(rowPosition, columnPosition);
        bool crosses = false;
        if (narrow) {
            const uint64_t below = (uint64_t{1} << hi) - 1, upTo = (uint64_t{2} << lo) - 1;
            crosses = (pairedBits & below & ~upTo) != 0;
            pairedBits |= uint64_t{1} << rowPosition | uint64_t{1} << columnPosition;
        } else {
            for (size_t i = 0; i < pairedCount; ++i)
                crosses |= (lo < paired[i]) & (paired[i] < hi);
            paired[pairedCount++] = rowPosition;
            paired[pairedCount++] = columnPosition;
        }
        if (!crosses)
            sum += static_cast<long>(key >> 10) - rowMagnitudes[r] - columnMagnitudes[column];
        const size_t slot = slotOf[column], moved = columnAt[--live];
        keys[slot] = keys[live];
        columnAt[slot] = static_cast<uint8_t>(moved);
        slotOf[moved] = static_cast<uint8_t>(slot);
        struckRows = _mm256_or_si256(struckRows, rowLanes);
        --left;
    }

    // One pairing step, or two: false once nothing is left to pair. The fold gives each open row's
    // smallest key over the open columns. Past the smallest of all, the next smallest row's key is
    // the next pair's as well unless it lies in the column just paired: every other row's smallest
    // key is at least as large, before that column is struck out and after.
    __attribute__((target("avx2"), always_inline)) inline bool Step(__m256i lane) {
        if (left == 0)
            return false;
        const __m256i none = _mm256_set1_epi32(static_cast<int32_t>(kNoKey));
        __m256i smallest = none, other = none;
        size_t c = 0;
        for (; c + 2 <= live; c += 2) {
            smallest = _mm256_min_epi32(smallest, keys[c]);
            other = _mm256_min_epi32(other, keys[c + 1]);
        }
        if (c < live)
            smallest = _mm256_min_epi32(smallest, keys[c]);
        smallest = _mm256_or_si256(_mm256_min_epi32(smallest, other), struckRows);
        const uint32_t key = Smallest(smallest);
        if (key == kNoKey) {
            left = 0;
            return false;
        }
        const __m256i rowLanes = _mm256_and_si256(
            none, _mm256_cmpeq_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(key >> 5 & 31))));
        Take(key, rowLanes);
        if (left == 0)
            return false;
        const uint32_t next = Smallest(_mm256_or_si256(smallest, rowLanes));
        if (next != kNoKey && (next & 31) != (key & 31)) {
            Take(next, _mm256_and_si256(none, _mm256_cmpeq_epi32(lane, _mm256_set1_epi32(static_cast<int32_t>(
                                                                           next >> 5 & 31)))));
        }
        return left > 0;
    }
};

// Both alignments' steps side by side, so that one's step runs while the other's waits.
__attribute__((target("avx2"))) bool
CPatternMatch::PairColumns(const int32_t *rowLevels, const int32_t *rowFront, const int32_t *rowRear,
                           const Side &frontRows, const Side &rearRows, const int32_t *levels,
                           const int32_t *positions, const Side &frontSide, const Side &rearSide,
                           long &frontSum, long &rearSum) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i open = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(frontRows.count)), lane);
    const __m256i levelV = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rowLevels));
    const __m256i rowBits = _mm256_slli_epi32(lane, 5);
    Columns front, rear;
    if (!front.Make(levelV, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rowFront)), rowBits, open,
                    levels, positions, frontRows, frontSide) ||
        !rear.Make(levelV, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rowRear)), rowBits, open,
                   levels + frontSide.count, positions + frontSide.count, rearRows, rearSide))
        return false;
    for (bool moreFront = true, moreRear = true; moreFront || moreRear;) {
        if (moreFront)
            moreFront = front.Step(lane);
        if (moreRear)
            moreRear = rear.Step(lane);
    }
    frontSum = front.sum;
    rearSum = rear.sum;
    return true;
}
#endif

long CPatternMatch::PairKeys(uint32_t* keys, uint32_t* best, size_t rows, size_t columns,
                             const Vector& rowMagnitudes, const Vector& columnMagnitudes,
                             const Vector& rowPositions, const Vector& columnPositions) {
    Pairing pairing{keys, best, columns, Side{rowMagnitudes, rowPositions, rows},
                    Side{columnMagnitudes, columnPositions, columns}};
    while (pairing.Step()) {
    }
    return pairing.Sum();
}

std::pair<long, long> CPatternMatch::PairKeys(Pairing& a, Pairing& b) {
    for (bool moreA = true, moreB = true; moreA || moreB;) {
        if (moreA)
            moreA = a.Step();
        if (moreB)
            moreB = b.Step();
    }
    return {a.Sum(), b.Sum()};
}

long CPatternMatch::ShiftedDistance(const CDicCharArea* reference, long from, long referenceSpan, CSignal& signal,
                                    long anchor, long inputSpan, long base, int step, long otherEnd) {
    const long g = referenceSpan, m = inputSpan;
    if (m == 0)
        return kNoMatch;
    const long shorter = std::min(m, g), longer = std::max(m, g);
    if (shorter == 0)
        return kNoMatch;
    // The shift range follows from the sample pitch alone: worked out again only when that changes.
    if (signal.GetMicroMeterPerSample() != m_shiftPitch) {
        const long pitch = GetCharLength(signal);
        m_shift = std::labs(pitch) >= 20 ? pitch / 20 : 1;
        m_shiftPitch = signal.GetMicroMeterPerSample();
    }
    const long s = m_shift;
    const long n = signal.GetChannelSignalLen();
    const uint8_t* data = signal[0];
    const uint8_t* raw = reference->GetRawData();
    const long rawLength = static_cast<long>(reference->GetRawDataLen());
    const Readable rawRange{raw, raw + rawLength}, dataRange{data, data + n};
    // Over j in [0, both) the two waveforms are compared; the input alone runs on over [both, inputTail)
    // when it is the longer, the reference alone over (m, longer) when the reference is.
    const long both = std::min(longer, shorter + 1);
    const long inputTail = m > g ? m : both;
    const long referenceTail = std::max(0L, longer - m - 1);
    // When the base level is a byte and the reference lies inside its raw data, both runs are read in
    // place in increasing positions (the mirrored alignment from the far end of each run).
    const bool bytes = base >= 0 && base <= 255;
    const long referenceReach = referenceTail > 0 ? longer : both;
    const long referenceLow = step > 0 ? from : from - (referenceReach - 1);
    const long referenceHigh = step > 0 ? from + referenceReach - 1 : from;
    const bool inPlace = bytes && referenceLow >= 0 && referenceHigh < rawLength;
    const uint8_t level = static_cast<uint8_t>(base);
    long fixed = 0;
    if (inPlace && referenceTail > 0)
        fixed = AbsDeviations(level, raw + (step > 0 ? from + m + 1 : from - longer + 1), rawRange, referenceTail);
    // The score of an offset grows with its sum, so the smallest sum gives the smallest score.
    long smallest = -1;
    // The input's run past the reference, [tailLow, tailLow + span), moves on by one sample with the
    // offset: its deviation is carried over from the offset before when that one was read in place.
    const long span = inputTail - both;
    long tail = 0, tailAt = -1;
#if defined(MRLMICR_WIDE_KEYS)
    static const EightSums eightSums = ChooseEightSums();
    if (inPlace && eightSums != nullptr && inputTail <= kEightRun) {
        const long sum = EightOffsets(eightSums, raw + (step > 0 ? from : from - both + 1), both, span, level,
                                      data, dataRange, n, s, anchor, inputTail, step, otherEnd, fixed);
        if (sum != kNoSum)
            return sum < 0 ? kNoMatch : Percent(sum, shorter);
    }
#endif
    for (long o = -s; o <= s - 1; ++o) {
        const long x = anchor + o;
        if (x < 0 || x >= n || (step < 0 && otherEnd + o < 0))
            continue;
        long sum = 0;
        const long lowest = step > 0 ? x : x - (inputTail - 1);
        const long highest = step > 0 ? x + inputTail - 1 : x;
        if (inPlace && lowest >= 0 && highest < n) {
            const long tailLow = step > 0 ? x + both : x - inputTail + 1;
            if (tailAt >= 0 && tailAt == x - 1) {
                if (span > 0)
                    tail += std::abs(static_cast<int>(data[tailLow + span - 1]) - level) -
                            std::abs(static_cast<int>(data[tailLow - 1]) - level);
            } else {
                tail = AbsDeviations(level, data + tailLow, dataRange, span);
            }
            tailAt = x;
            sum = fixed + tail;
            if (step > 0)
                sum += AbsDifferences(raw + from, rawRange, data + x, dataRange, both);
            else
                sum += AbsDifferences(raw + from - both + 1, rawRange, data + x - both + 1, dataRange, both);
        } else {
            auto at = [&](long j) {
                const long p = x + step * j;
                return p >= 0 && p < n ? static_cast<long>(data[p]) : base;
            };
            for (long j = 0; j < longer; ++j) {
                const long d = RawAt(reference, from + step * j, base);
                if (j > m)
                    sum += std::labs(base - d);
                else if (j <= g)
                    sum += std::labs(d - at(j));
                else
                    sum += std::labs(base - at(j));
            }
        }
        smallest = smallest < 0 ? sum : std::min(smallest, sum);
    }
    // 65535 only when no offset was tried; a tried offset's score is not capped.
    return smallest < 0 ? kNoMatch : Percent(smallest, shorter);
}

void CPatternMatch::MakeDistanceMatrics(Matrix& matrix, const CDicCharArea* reference, const CCharArea* area,
                                        long k) {
    if (area == nullptr)
        MICR_RAISE(micr::kInvalid, kPatternMatchFile,
                   "CPatternMatch::MakeDistanceMatrics lpCharArea == NULL");
    if (reference == nullptr)
        MICR_RAISE(micr::kInvalid, kPatternMatchFile,
                   "PatternMatch::MakeDistanceMatrics lpDicCharArea == NULL");
    const long rows = reference->GetPeakCount(), columns = area->GetPeakCount() - k;
    matrix.Resize(static_cast<size_t>(rows), static_cast<size_t>(std::max(columns, 0L)));
    if (rows == 0 || columns <= 0)
        return;
    const long refTop = reference->GetPeak(0)->GetTopPosition(), top = area->GetPeak(k)->GetTopPosition();
    for (long j = 0; j < rows; ++j)
        for (long i = 0; i < columns; ++i)
            matrix(static_cast<size_t>(j), static_cast<size_t>(i)) =
                GetDistance(reference->GetPeak(j), refTop, area->GetPeak(k + i), top);
}

void CPatternMatch::MakeDistanceMatrics_Rev(Matrix& matrix, const CDicCharArea* reference,
                                            const CCharArea* area, long n) {
    if (area == nullptr)
        MICR_RAISE(micr::kInvalid, kPatternMatchFile,
                   "CPatternMatch::MakeDistanceMatrics_Rev lpCharArea == NULL");
    if (reference == nullptr)
        MICR_RAISE(micr::kInvalid, kPatternMatchFile,
                   "PatternMatch::MakeDistanceMatrics_Rev lpDicCharArea == NULL");
    const long rows = reference->GetPeakCount();
    matrix.Resize(static_cast<size_t>(rows), static_cast<size_t>(std::max(n, 0L)));
    if (rows == 0 || n <= 0)
        return;
    const long refTop = reference->GetPeak(rows - 1)->GetTopPosition();
    const long top = area->GetPeak(n - 1)->GetTopPosition();
    for (long j = 0; j < rows; ++j)
        for (long i = 0; i < n; ++i)
            matrix(static_cast<size_t>(j), static_cast<size_t>(i)) =
                GetDistance(reference->GetPeak(j), refTop, area->GetPeak(i), top);
}

void CPatternMatch::CalcAbsVal(Vector& magnitudes, const CDecodeResult& result, const CCharArea* area, long k) {
    magnitudes.clear();
    for (long i = std::max(k, 0L); i < area->GetPeakCount(); ++i)
        magnitudes.push_back(std::labs(area->GetPeak(i)->GetLevel() - result.GetBaseLevel()));
}

void CPatternMatch::CalcAbsVal_Rev(Vector& magnitudes, const CDecodeResult& result, const CCharArea* area, long n) {
    magnitudes.clear();
    for (long i = 0; i < std::min(n, area->GetPeakCount()); ++i)
        magnitudes.push_back(std::labs(area->GetPeak(i)->GetLevel() - result.GetBaseLevel()));
}

long CPatternMatch::CalcSignalDistance(const CDicCharArea* reference, const CCharArea* area, CSignal& signal,
                                       const CDecodeResult& result, long k) {
    const long f = reference->GetPeak(0)->GetTopPosition();
    const long g = std::labs(f - reference->GetPeak(reference->GetPeakCount() - 1)->GetTopPosition());
    const long c = area->GetPeak(k)->GetTopPosition();
    const long m = std::labs(c - area->GetPeak(area->GetPeakCount() - 1)->GetTopPosition());
    return ShiftedDistance(reference, f, g, signal, c, m, result.GetBaseLevel(), 1, 0);
}

long CPatternMatch::CalcSignalDistance_Rev(const CDicCharArea* reference, const CCharArea* area, CSignal& signal,
                                           const CDecodeResult& result, long n) {
    const long f = reference->GetPeak(reference->GetPeakCount() - 1)->GetTopPosition();
    const long g = std::labs(f - reference->GetPeak(0)->GetTopPosition());
    const long first = area->GetPeak(0)->GetTopPosition();
    const long e = area->GetPeak(n - 1)->GetTopPosition();
    return ShiftedDistance(reference, f, g, signal, e, std::labs(first - e), result.GetBaseLevel(), -1, first);
}

void CPatternMatch::Proc(CSignal& signal, CSetting& setting, CDecodeResult& result, CDictionary& dictionary,
                         CCharArea* area) {
    if (area == nullptr)
        MICR_RAISE(micr::kInvalid, kPatternMatchFile, "CPatternMatch::Proc lpCharArea==NULL");
    const long start = area->GetStartPosition(), end = area->GetEndPosition();
    CheckAlgorithmRange(signal, start, end);
    const long peaks = area->GetPeakCount();
    if (peaks == 0 ||
        std::labs(area->GetPeak(0)->GetTopPosition() - area->GetPeak(peaks - 1)->GetTopPosition()) <
            GetMinimumCharWidth(signal) * 80 / 100)
        return;
    const long base = result.GetBaseLevel();
    const long q = area->GetDetectedDirection() == 0 ? 3 : 4;
    const long mx = GetMaximumParam(signal, start, end);
    const long mn = GetMinimumParam(signal, start, end);
    long k = 0, w = peaks - 1;
    for (long i = 0; i < peaks; ++i)
        if (area->GetPeak(i)->GetDirection() == 1 && area->GetPeak(i)->GetLevel() > base + std::labs(mx - base) / q) {
            k = i;
            break;
        }
    for (long i = peaks - 1; i >= 0; --i)
        if (area->GetPeak(i)->GetDirection() == -1 &&
            area->GetPeak(i)->GetLevel() < base - std::labs(base - mn) / q) {
            w = i;
            break;
        }
    m_input.resize(static_cast<size_t>(peaks));
    for (long i = 0; i < peaks; ++i)
        m_input[static_cast<size_t>(i)] = {area->GetPeak(i)->GetTopPosition(), area->GetPeak(i)->GetLevel()};
    const long frontTop = m_input[static_cast<size_t>(k)].top, rearTop = m_input[static_cast<size_t>(w)].top;
    CalcAbsVal(m_frontMag, result, area, k);
    CalcAbsVal_Rev(m_rearMag, result, area, w + 1);
    m_frontPos.clear(), m_rearPos.clear();
    for (long i = k; i < peaks; ++i)
        m_frontPos.push_back(std::labs(frontTop - m_input[static_cast<size_t>(i)].top));
    for (long i = 0; i <= w; ++i)
        m_rearPos.push_back(std::labs(rearTop - m_input[static_cast<size_t>(i)].top));
    // The input peaks of both alignments side by side, front then rear, with their positions relative
    // to their anchors, narrow enough for the quick rows.
    const size_t frontColumns = static_cast<size_t>(peaks - k), rearColumns = static_cast<size_t>(w + 1);
    const size_t joined = frontColumns + rearColumns;
    // Rows of keys run to a multiple of eight columns, the last column repeated in neither alignment.
    const size_t stride = (joined + 7) / 8 * 8;
    bool narrowInput = true;
    m_levels.resize(stride);
    m_positions.resize(stride);
    m_isFront.resize(stride);
    m_isRear.resize(stride);
    m_tags.resize(stride);
    for (size_t j = 0; j < stride; ++j) {
        const size_t column = std::min(j, joined - 1);
        const bool isFront = column < frontColumns;
        const Peak& in = m_input[isFront ? static_cast<size_t>(k) + column : column - frontColumns];
        const long at = in.top - (isFront ? frontTop : rearTop);
        narrowInput = narrowInput && Narrow(in.level) && Narrow(at);
        m_levels[j] = static_cast<int32_t>(in.level);
        m_positions[j] = static_cast<int32_t>(at);
        m_isFront[j] = isFront ? -1 : 0;
        m_isRear[j] = j < joined && !isFront ? -1 : 0;
        m_tags[j] = static_cast<uint32_t>(isFront ? column : column - frontColumns);
    }
    const Side frontSide{m_frontMag, m_frontPos, frontColumns}, rearSide{m_rearMag, m_rearPos, rearColumns};
    const long font = setting.GetFont();
    const DWORD debugCode = m_reg.GetDW("DebugDistance", 0);
    const uint16_t* table = DistanceTable().data();
#if defined(__SSE2__)
    static const QuickRow quickRow = ChooseQuickRow();
#endif
#if defined(MRLMICR_WIDE_KEYS)
    static const bool wideColumns = __builtin_cpu_supports("avx2");
#endif
    // The characters of the font in list order, as GetCharOfFont counts them.
    area->ReserveCharInfo(static_cast<size_t>(dictionary.GetCharDataCount(0)));
    for (long d = 0; d < dictionary.GetCharDataCount(0); ++d) {
        const CDicCharArea* reference = dictionary.GetChar(d);
        if (reference->GetFont() != font)
            continue;
        const long count = reference->GetPeakCount();
        const long firstTop = reference->GetPeak(0)->GetTopPosition();
        const long lastTop = reference->GetPeak(count - 1)->GetTopPosition();
        m_reference.resize(static_cast<size_t>(count));
        m_refMag.resize(static_cast<size_t>(count));
        m_refFront.resize(static_cast<size_t>(count));
        m_refRear.resize(static_cast<size_t>(count));
        for (long j = 0; j < count; ++j) {
            const CPeak* peak = reference->GetPeak(j);
            const size_t r = static_cast<size_t>(j);
            m_reference[r] = {peak->GetTopPosition(), peak->GetLevel()};
            m_refMag[r] = std::labs(peak->GetLevel() - base);
            m_refFront[r] = std::labs(firstTop - peak->GetTopPosition());
            m_refRear[r] = std::labs(lastTop - peak->GetTopPosition());
        }
        const size_t rows = static_cast<size_t>(count);
        const bool traced = debugCode != 0 && debugCode == reference->GetCode();
        long peakScore = -1; // every score is at least 0
#if defined(MRLMICR_WIDE_KEYS)
        // Up to eight reference peaks, all narrow: a register of keys per input peak.
        if (!traced && wideColumns && rows <= 8 && narrowInput && frontColumns <= kSmall &&
            rearColumns <= kSmall) {
            int32_t rowLevels[8] = {}, rowFront[8] = {}, rowRear[8] = {};
            bool quick = true;
            for (size_t r = 0; r < rows; ++r) {
                const Peak &ref = m_reference[r];
                const long frontAt = ref.top - firstTop, rearAt = ref.top - lastTop;
                quick = quick && Narrow(ref.level) && Narrow(frontAt) && Narrow(rearAt);
                rowLevels[r] = static_cast<int32_t>(ref.level);
                rowFront[r] = static_cast<int32_t>(frontAt);
                rowRear[r] = static_cast<int32_t>(rearAt);
            }
            if (quick) {
                long frontSum, rearSum;
                if (PairColumns(rowLevels, rowFront, rowRear, Side{m_refMag, m_refFront, rows},
                                Side{m_refMag, m_refRear, rows}, m_levels.data(), m_positions.data(),
                                frontSide, rearSide, frontSum, rearSum))
                    peakScore = std::min(frontSum, rearSum);
            }
        }
#endif
        if (peakScore >= 0) {
            // paired above
        } else if (!traced && rows <= kSmall && frontColumns <= kSmall && rearColumns <= kSmall) {
            // The keys straight from the distances, no matrix in between: a row of both alignments.
            uint32_t keys[kSmall * 2 * kSmall + 4], frontBest[kSmall + 8], rearBest[kSmall + 8];
            for (size_t r = 0; r < rows; ++r) {
                const Peak& ref = m_reference[r];
                const long frontAt = ref.top - firstTop, rearAt = ref.top - lastTop;
                const bool quick = narrowInput && Narrow(ref.level) && Narrow(frontAt) && Narrow(rearAt);
                uint32_t* row = keys + r * stride;
#if defined(__SSE2__)
                if (quick && quickRow(static_cast<int32_t>(ref.level), static_cast<int32_t>(frontAt),
                                           static_cast<int32_t>(rearAt), m_levels.data(), m_positions.data(),
                                           m_isFront.data(), m_isRear.data(), m_tags.data(), stride,
                                           static_cast<uint32_t>(r), row, frontBest[r], rearBest[r]))
                    continue;
#else
                if (quick && QuickRowKeys(static_cast<int32_t>(ref.level), static_cast<int32_t>(frontAt),
                                          static_cast<int32_t>(rearAt), m_levels.data(), m_positions.data(),
                                          m_isFront.data(), m_tags.data(), joined, static_cast<uint32_t>(r), row)) {
                    frontBest[r] = *std::min_element(row, row + frontColumns);
                    rearBest[r] = *std::min_element(row + frontColumns, row + joined);
                    continue;
                }
#endif
                for (size_t c = 0; c < frontColumns; ++c) {
                    const Peak& in = m_input[static_cast<size_t>(k) + c];
                    row[c] = Key(Distance(table, ref.level, frontAt, in.level, in.top - frontTop), r, c);
                }
                for (size_t c = 0; c < rearColumns; ++c) {
                    const Peak& in = m_input[c];
                    row[frontColumns + c] = Key(Distance(table, ref.level, rearAt, in.level, in.top - rearTop), r, c);
                }
                frontBest[r] = *std::min_element(row, row + frontColumns);
                rearBest[r] = *std::min_element(row + frontColumns, row + joined);
            }
            Pairing frontPairing{keys, frontBest, stride, Side{m_refMag, m_refFront, rows}, frontSide};
            Pairing rearPairing{keys + frontColumns, rearBest, stride, Side{m_refMag, m_refRear, rows}, rearSide};
            const auto [frontSum, rearSum] = PairKeys(frontPairing, rearPairing);
            peakScore = std::min(frontSum, rearSum);
        } else {
            MakeDistanceMatrics(m_front, reference, area, k);
            MakeDistanceMatrics_Rev(m_rear, reference, area, w + 1);
            if (traced)
                TraceMatrices(reference->GetCode(), m_front, m_rear);
            peakScore = std::min(GetDistanceSum(m_front, m_refMag, m_frontMag, m_refFront, m_frontPos),
                                 GetDistanceSum(m_rear, m_refMag, m_rearMag, m_refRear, m_rearPos));
        }
        const long waveScore = std::min(CalcSignalDistance(reference, area, signal, result, k),
                                        CalcSignalDistance_Rev(reference, area, signal, result, w + 1));
        area->SetCharInfo(new CCharInfo(reference->GetCode(), peakScore, waveScore, kNoMatch));
    }
}
