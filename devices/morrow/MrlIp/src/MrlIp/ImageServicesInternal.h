#pragma once
// The helpers behind the small image services, for the library's own use.
#include "EdgeFilters.h"
#include "MrlIp/ImageServices.h"

#include <array>
#include <cstdint>

// Bit and byte copies of rectangles; bits counted from the most significant bit of a row.
void BitStepCopy(unsigned char* dst, int64_t dstBit, const unsigned char* src, int64_t srcBit, int64_t width,
                 int64_t height, int64_t dstStep, int64_t srcStep);
void MemStepCopy(unsigned char* dst, const unsigned char* src, int64_t len, int64_t count, int64_t dstStep,
                 int64_t srcStep);
void BitSet(unsigned char* row, int64_t bit, int value, int64_t count);
int GetBit(const unsigned char* row, int64_t bit);
void PutBit(unsigned char* row, int64_t bit, int value);
int32_t ClipViewOwnBuffer(tagMRLIMAGEINFO* image, tagCLIPVIEWINFO* record);

// Counting object behind GetHistogram, with the two main peaks around the mean.
class CHist {
public:
    CHist(uint32_t* bins, uint32_t count);
    CHist(const CHist&) = delete;
    CHist& operator=(const CHist&) = delete;
    virtual ~CHist();
    void Init();
    uint32_t Add(const unsigned char* data, int64_t len);
    uint32_t Add(const unsigned char* data, int64_t width, int64_t height, int64_t step);
    uint32_t Add(const tagMRLIMAGEINFO* description);
    int GetColorNum() const;
    int GetPeek(int* first, int* second);
    int Peek1() const { return m_peak1; }
    int Peek2() const { return m_peak2; }
    uint32_t Total() const { return m_total; }
    const uint32_t* Bins() const { return m_bins; }

private:
    bool m_computed = false;
    int m_peak1 = 0;
    int m_peak2 = 0;
    bool m_own = false;
    uint32_t* m_bins = nullptr;
    uint32_t m_total = 0;
};

// Exact fractions compared by cross-multiplication.
struct tagLONGRAT {
    int64_t numerator, denominator;
};
struct tagSHORTRAT {
    int16_t numerator, denominator;
};
static_assert(sizeof(tagLONGRAT) == 16 && sizeof(tagSHORTRAT) == 4);

#define MRLIP_RAT_OPS(L, R, T)                                                                                         \
    inline bool operator>(const L& a, const R& b) { return T(a.numerator) * b.denominator > T(b.numerator) * a.denominator; } \
    inline bool operator<(const L& a, const R& b) { return T(a.numerator) * b.denominator < T(b.numerator) * a.denominator; } \
    inline bool operator==(const L& a, const R& b) { return T(a.numerator) * b.denominator == T(b.numerator) * a.denominator; } \
    inline bool operator!=(const L& a, const R& b) { return T(a.numerator) * b.denominator != T(b.numerator) * a.denominator; } \
    inline bool operator>=(const L& a, const R& b) { return T(a.numerator) * b.denominator >= T(b.numerator) * a.denominator; } \
    inline bool operator<=(const L& a, const R& b) { return T(a.numerator) * b.denominator <= T(b.numerator) * a.denominator; }
MRLIP_RAT_OPS(tagLONGRAT, tagLONGRAT, int64_t)
MRLIP_RAT_OPS(tagSHORTRAT, tagSHORTRAT, int32_t)
MRLIP_RAT_OPS(tagLONGRAT, tagSHORTRAT, int64_t)
MRLIP_RAT_OPS(tagSHORTRAT, tagLONGRAT, int64_t)
#undef MRLIP_RAT_OPS

inline tagLONGRAT ToLONGRAT(const tagSHORTRAT& r) { return {r.numerator, r.denominator}; }
inline tagSHORTRAT ToSHORTRAT(tagLONGRAT r) {
    // A negative value halves until it fits 16 bits: its low bits never clear.
    auto tooWide = [](int64_t v) { return v < 0 ? v < -32768 : (static_cast<uint64_t>(v) & 0xFFFF8000u) != 0; };
    while (tooWide(r.numerator) || tooWide(r.denominator)) {
        r.numerator >>= 1;
        r.denominator >>= 1;
    }
    return {static_cast<int16_t>(r.numerator & 0xFFFF), static_cast<int16_t>(r.denominator & 0xFFFF)};
}

// The gray converter shared by every ToGrayRect call, a line filter of the library's step base.
class CGFunc : public Mrl::detail::CMrlIP {
public:
    using Mrl::detail::CMrlIP::Start;
    void Line() override;
    void Rect() override;
    virtual int Start(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagTOGRAYFUNCINFO* record);
    void LineColorToGray();
    void LineGrayToGray();
    void LineBinaryToGray();

private:
    void advance();
    tagMRLIMAGEINFO* m_dst = nullptr;
    tagMRLIMAGEINFO* m_src = nullptr;
    tagTOGRAYFUNCINFO* m_record = nullptr;
    unsigned char* m_dstLine = nullptr;
    unsigned char* m_srcLine = nullptr;
};

extern MRLIP_API CGFunc cGFunc;

int HalveLine(unsigned char* dstLine, const unsigned char* srcLine, int64_t width);

// One channel of a 24-bit pixel-order image copied into an 8-bit image of the same width and
// height: byte x of each line is byte 3x + k of the source's line (k 0 red, 1 green, 2 blue), lines
// stepping by each image's own line length. False, with dst untouched, for images of other sizes or
// formats and for an element other than 0, 1 or 2.
class CExtractRGBElementFromColor : public Mrl::detail::CMrlIP {
public:
    bool Rect(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src, int element);
    bool ExtractRed(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src);
    bool ExtractGreen(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src);
    bool ExtractBlue(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src);
    using Mrl::detail::CMrlIP::Rect;

private:
    static bool extract(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src, int k);
};

namespace Mrl::detail {
// The gray tables: round(0.29 v), round(0.587 v), round(0.114 v).
extern const std::array<unsigned char, 256> RedToGray;
extern const std::array<unsigned char, 256> GreenToGray;
extern const std::array<unsigned char, 256> BlueToGray;
} // namespace Mrl::detail
