#pragma once
// Bicubic enlargement of a whole page: each input line expanded along the line into a ring of four
// line buffers, the output lines made by cubic convolution between them, positions in 1/64 pixel.
#include "MrlIp/Img.h"

#include <cstdint>
#include <memory>

namespace Mrl::Pixvo::MRT4 {

class CBicubic {
public:
    static constexpr int64_t nFixParam_Bicubic = 64;
    enum Rule : int32_t { General = 0, Twice = 1, Quadruple = 2, TwoToThree = 3 };

    // Cubic convolution weights for a distance t in 1/64 pixel, 2^18 being one.
    static int64_t GetInValue(int64_t t, int64_t A);
    static int64_t GetOutValue(int64_t t, int64_t A);
    // The rule for a line of `in` pixels made `out` pixels wide.
    static Rule ruleFor(int64_t out, int64_t in);

    CBicubic(const Mrl::tagIMAGEINFO* input, int64_t outWidth, int64_t outHeight, int64_t inWidth, int64_t inHeight,
             int64_t A = -8);
    virtual ~CBicubic() { Release(); }
    CBicubic(const CBicubic&) = delete;
    CBicubic& operator=(const CBicubic&) = delete;

    long Initialize();
    bool SetBufLen(int64_t length);
    void Release();
    bool InputOneLine(const unsigned char* line);
    bool OutputOneLine(unsigned char* line);
    // Fills the output page (its width the output width) and gives the lines made.
    int64_t WriteBuffer(Mrl::tagIMAGEINFO& out);

    // One input line expanded by the horizontal rule, for samples interleaved with stride S.
    void ExpandLine(unsigned char* dst, const unsigned char* src) const;

private:
    void ExpandVertical_Bilinear(unsigned char* out) const;
    void ExpandVertical_Bilinear_Last(unsigned char* out, bool extrapolate) const;
    void ExpandVertical_Bicubic(unsigned char* out) const;

    std::unique_ptr<unsigned char[]> m_buffer[4];
    int64_t m_outWidth, m_inWidth;
    int64_t m_outHeight, m_inHeight;
    int64_t m_linesRead = 0;
    int64_t m_position = 0;
    int64_t m_linesBuffered = 0;
    int64_t m_bufLen = 0;
    bool m_firstSegment = true;
    int64_t m_A;
    Rule m_rule;
    const Mrl::tagIMAGEINFO* m_input;
};

} // namespace Mrl::Pixvo::MRT4
