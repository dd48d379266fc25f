// Bicubic enlargement of whole pages by cubic convolution with integer weights, and the conversion
// step's use of it.
#include "PixvoKorrin/Bicubic.h"

#include "PixvoKorrin/ResolutionConvert.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Mrl::Pixvo::MRT4 {

namespace {

constexpr int64_t kOne = int64_t(1) << 18;

inline unsigned char clampByte(int64_t v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); }
// The cubic result of a weighted sum: truncated, then clamped.
inline unsigned char cubic(int64_t sum) { return clampByte(sum / kOne); }

// The weights of every distance 0..128 for one parameter.
struct Weights {
    int64_t in[65];
    int64_t out[129];
    explicit Weights(int64_t A) {
        for (int64_t t = 0; t <= 64; ++t)
            in[t] = CBicubic::GetInValue(t, A);
        for (int64_t t = 64; t <= 128; ++t)
            out[t] = CBicubic::GetOutValue(t, A);
    }
};

// Horizontal rules on one channel of samples interleaved with stride S: x(i) = src[i * S],
// y(j) = dst[j * S]; w input and W output pixels.
template <int S> struct Line {
    const unsigned char* src;
    unsigned char* dst;
    int64_t x(int64_t i) const { return src[i * S]; }
    void y(int64_t j, int64_t v) const { dst[j * S] = static_cast<unsigned char>(v); }
};

template <int S> void twice(const Line<S>& l, int64_t w, int64_t A) {
    const int64_t near = 256 - 8 * A, far = 8 * A;
    l.y(0, l.x(0));
    l.y(1, (l.x(0) + l.x(1)) / 2);
    l.y(2, l.x(1));
    for (int64_t p = 1; p <= w - 3; ++p) {
        l.y(2 * p + 1, clampByte(((l.x(p) + l.x(p + 1)) * near + (l.x(p - 1) + l.x(p + 2)) * far) / 512));
        l.y(2 * p + 2, l.x(p + 1));
    }
    // The last interval and the half pixel beyond the last input pixel.
    const int64_t u = l.x(w - 2), v = l.x(w - 1);
    l.y(2 * w - 3, (u + v) / 2);
    l.y(2 * w - 2, v);
    l.y(2 * w - 1, clampByte((3 * v - u) / 2));
}

template <int S> void quadruple(const Line<S>& l, int64_t w, int64_t A) {
    const int64_t a = 9 * A, b = 432 - 3 * A, c = 80 - 9 * A, d = 3 * A, near = 256 - 8 * A, far = 8 * A;
    const int64_t x0 = l.x(0), x1 = l.x(1);
    l.y(0, x0);
    l.y(1, (3 * x0 + x1) / 4);
    l.y(2, (x0 + x1) / 2);
    l.y(3, (x0 + 3 * x1) / 4);
    l.y(4, x1);
    for (int64_t p = 1; p <= w - 3; ++p) {
        const int64_t u = l.x(p - 1), v = l.x(p), s = l.x(p + 1), z = l.x(p + 2);
        l.y(4 * p + 1, clampByte((a * u + b * v + c * s + d * z) / 512));
        l.y(4 * p + 2, clampByte(((v + s) * near + (u + z) * far) / 512));
        l.y(4 * p + 3, clampByte((d * u + c * v + b * s + a * z) / 512));
        l.y(4 * p + 4, s);
    }
    const int64_t u = l.x(w - 2), v = l.x(w - 1);
    l.y(4 * w - 7, (3 * u + v) / 4);
    l.y(4 * w - 6, (u + v) / 2);
    l.y(4 * w - 5, (u + 3 * v) / 4);
    l.y(4 * w - 4, v);
    l.y(4 * w - 3, clampByte((5 * v - u) / 4));
    l.y(4 * w - 2, clampByte((3 * v - u) / 2));
    l.y(4 * w - 1, clampByte((7 * v - 3 * u) / 4));
}

template <int S> void twoToThree(const Line<S>& l, int64_t w, int64_t A) {
    const int64_t c = A * 16384 / 27, d = (7 - 4 * A) * 8192 / 27, e = (20 - 2 * A) * 8192 / 27, h = A * 32768 / 27;
    const int64_t W2 = w % 2 == 1 ? w - 1 : w;
    l.y(0, l.x(0));
    l.y(1, (341 * l.x(0) + 683 * l.x(1)) / 1024);
    l.y(2, (683 * l.x(1) + 341 * l.x(2)) / 1024);
    int64_t j = 3;
    if (w > 5)
        for (int64_t p = 1; p < W2 - 3; p += 2, j += 3) {
            l.y(j, l.x(p + 1));
            l.y(j + 1, clampByte((c * l.x(p) + d * l.x(p + 1) + e * l.x(p + 2) + h * l.x(p + 3)) / 8192));
            l.y(j + 2, clampByte((h * l.x(p + 1) + e * l.x(p + 2) + d * l.x(p + 3) + c * l.x(p + 4)) / 8192));
        }
    const int64_t u = l.x(W2 - 2), v = l.x(W2 - 1);
    l.y(j, u);
    l.y(j + 1, (341 * u + 683 * v) / 1024);
    l.y(j + 2, clampByte((1365 * v - 341 * u) / 1024));
}

template <int S> void general(const Line<S>& l, int64_t w, int64_t W, const Weights& k) {
    if (w >= W)
        return;
    int64_t j = 0, c = 0;
    for (; c < W && j < W; c += w, ++j) {
        const int64_t f = c * 64 / W;
        l.y(j, (l.x(0) * (64 - f) + l.x(1) * f) / 64);
    }
    c -= W;
    int64_t p = 0;
    const int64_t step = (int64_t(1) << 20) / W;
    if (w > 3)
        while (p < w - 3 && j < W) {
            const int64_t f = (step * 64 * c) >> 20;
            if (f == 0)
                l.y(j, l.x(p + 1));
            else
                l.y(j, cubic(l.x(p) * k.out[f + 64] + l.x(p + 1) * k.in[f] + l.x(p + 2) * k.in[64 - f] +
                             l.x(p + 3) * k.out[128 - f]));
            ++j;
            if (c + w >= W) {
                ++p;
                c = c + w - W;
            } else {
                c += w;
            }
        }
    // The last interval, then beyond the last input pixel.
    const int64_t u = l.x(w - 2), v = l.x(w - 1);
    for (; c < W && j < W; c += w, ++j) {
        const int64_t f = c * 64 / W;
        l.y(j, (u * (64 - f) + v * f) / 64);
    }
    c -= W;
    for (; c < W && j < W; c += w, ++j) {
        const int64_t f = c * 64 / W;
        l.y(j, clampByte((v * (64 + f) - u * f) / 64));
    }
    for (; j < W; ++j)
        l.y(j, v);
}

template <int S>
void expand(CBicubic::Rule rule, unsigned char* dst, const unsigned char* src, int64_t w, int64_t W, int64_t A,
            const Weights& k) {
    for (int c = 0; c < S; ++c) {
        const Line<S> l{src + c, dst + c};
        switch (rule) {
        case CBicubic::Twice: twice(l, w, A); break;
        case CBicubic::Quadruple: quadruple(l, w, A); break;
        case CBicubic::TwoToThree: twoToThree(l, w, A); break;
        default: general(l, w, W, k); break;
        }
    }
}

} // namespace

int64_t CBicubic::GetInValue(int64_t t, int64_t A) { return (t * t * (t * (A + 16) - 64 * A - 1536) + 2097152) / 8; }

int64_t CBicubic::GetOutValue(int64_t t, int64_t A) { return A * (t * (t * (t - 320) + 32768) - 1048576) / 8; }

CBicubic::Rule CBicubic::ruleFor(int64_t out, int64_t in) {
    if (2 * out == 3 * in)
        return TwoToThree;
    if (out == 4 * in)
        return Quadruple;
    if (out == 2 * in)
        return Twice;
    return General;
}

CBicubic::CBicubic(const Mrl::tagIMAGEINFO* input, int64_t outWidth, int64_t outHeight, int64_t inWidth,
                   int64_t inHeight, int64_t A)
    : m_outWidth(outWidth), m_inWidth(inWidth), m_outHeight(outHeight), m_inHeight(inHeight), m_A(A),
      m_rule(ruleFor(outWidth, inWidth)), m_input(input) {}

long CBicubic::Initialize() {
    // The rules enlarge: positions stay below one input line per output line only then.
    if (m_input == nullptr || m_outWidth == 0 || m_outHeight == 0 || m_input->lWidth != m_inWidth ||
        m_input->lHeight != m_inHeight || m_outWidth < m_inWidth || m_outHeight < m_inHeight || m_inWidth < 3 ||
        m_inHeight < 3)
        return 2;
    return SetBufLen(m_outWidth * m_input->lSpp) ? 0 : 3;
}

bool CBicubic::SetBufLen(int64_t length) {
    Release();
    if (length <= 0)
        return false;
    for (auto& b : m_buffer) {
        // Zeroed: a line the rules leave short never shows old heap bytes.
        b.reset(new (std::nothrow) unsigned char[static_cast<size_t>(length)]());
        if (!b) {
            Release();
            return false;
        }
    }
    m_bufLen = length;
    return true;
}

void CBicubic::Release() {
    for (auto& b : m_buffer)
        b.reset();
    m_linesRead = m_position = m_linesBuffered = m_bufLen = 0;
    m_firstSegment = true;
}

void CBicubic::ExpandLine(unsigned char* dst, const unsigned char* src) const {
    static const Weights weights(-8);
    const Weights& k = m_A == -8 ? weights : Weights(m_A);
    if (m_input->lSpp == 3)
        expand<3>(m_rule, dst, src, m_inWidth, m_outWidth, m_A, k);
    else
        expand<1>(m_rule, dst, src, m_inWidth, m_outWidth, m_A, k);
}

bool CBicubic::InputOneLine(const unsigned char* line) {
    if (m_linesBuffered >= 4 || m_bufLen == 0)
        return false;
    unsigned char* dst = m_buffer[m_linesBuffered].get();
    if (m_outWidth == m_inWidth)
        std::memcpy(dst, line, static_cast<size_t>(m_bufLen));
    else
        ExpandLine(dst, line);
    ++m_linesBuffered;
    return true;
}

void CBicubic::ExpandVertical_Bilinear(unsigned char* out) const {
    const int32_t f = static_cast<int32_t>(m_position * 64 / m_outHeight);
    const unsigned char *b0 = m_buffer[0].get(), *b1 = m_buffer[1].get();
    if (f == 0) {
        std::memcpy(out, b0, static_cast<size_t>(m_bufLen));
        return;
    }
    for (int64_t i = 0; i < m_bufLen; ++i)
        out[i] = static_cast<unsigned char>((b0[i] * (64 - f) + b1[i] * f) / 64);
}

void CBicubic::ExpandVertical_Bicubic(unsigned char* out) const {
    const int64_t f = m_position * 64 / m_outHeight;
    if (f == 0) {
        std::memcpy(out, m_buffer[1].get(), static_cast<size_t>(m_bufLen));
        return;
    }
    // The four weights fit 32 bits, and so do their sums over bytes.
    const int32_t w0 = static_cast<int32_t>(GetOutValue(f + 64, m_A)), w1 = static_cast<int32_t>(GetInValue(f, m_A)),
                  w2 = static_cast<int32_t>(GetInValue(64 - f, m_A)),
                  w3 = static_cast<int32_t>(GetOutValue(128 - f, m_A));
    // The output line is never one of the buffers.
    const unsigned char* __restrict b0 = m_buffer[0].get();
    const unsigned char* __restrict b1 = m_buffer[1].get();
    const unsigned char* __restrict b2 = m_buffer[2].get();
    const unsigned char* __restrict b3 = m_buffer[3].get();
    unsigned char* __restrict o = out;
    const int32_t n = static_cast<int32_t>(m_bufLen);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = (b0[i] * w0 + b1[i] * w1 + b2[i] * w2 + b3[i] * w3) / int32_t(kOne);
        o[i] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

void CBicubic::ExpandVertical_Bilinear_Last(unsigned char* out, bool extrapolate) const {
    const int32_t f = static_cast<int32_t>(m_position * 64 / m_outHeight);
    const unsigned char *b1 = m_buffer[1].get(), *b2 = m_buffer[2].get();
    if (!extrapolate) {
        if (f == 0) {
            std::memcpy(out, b1, static_cast<size_t>(m_bufLen));
            return;
        }
        for (int64_t i = 0; i < m_bufLen; ++i)
            out[i] = static_cast<unsigned char>((b1[i] * (64 - f) + b2[i] * f) / 64);
        return;
    }
    if (f == 64) {
        std::memcpy(out, b2, static_cast<size_t>(m_bufLen));
        return;
    }
    for (int64_t i = 0; i < m_bufLen; ++i) {
        const int32_t v = (b1[i] * (64 - f) + b2[i] * f) / 64;
        out[i] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

bool CBicubic::OutputOneLine(unsigned char* line) {
    if (m_linesBuffered <= (m_firstSegment ? 1 : 3))
        return false;
    if (m_firstSegment) {
        ExpandVertical_Bilinear(line);
        m_position += m_inHeight;
        if (m_position >= m_outHeight) {
            m_position -= m_outHeight;
            m_firstSegment = false;
        }
        return true;
    }
    ExpandVertical_Bicubic(line);
    m_position += m_inHeight;
    if (m_position >= m_outHeight) {
        m_position -= m_outHeight;
        std::rotate(m_buffer, m_buffer + 1, m_buffer + 4);
        --m_linesBuffered;
    }
    return true;
}

int64_t CBicubic::WriteBuffer(Mrl::tagIMAGEINFO& out) {
    if (m_bufLen == 0 || m_outHeight == 0 || out.lWidth != m_outWidth || out.lpImage == nullptr ||
        out.lSync < m_bufLen)
        return 0;
    const int64_t n = out.lHeight;
    int64_t wanted = n;
    unsigned char* line = out.lpImage;
    auto next = [&] {
        line += out.lSync;
        --wanted;
    };
    while (m_linesRead < m_inHeight && wanted > 0) {
        while (m_linesBuffered < 4 && m_linesRead < m_inHeight)
            InputOneLine(m_input->lpImage + m_linesRead++ * m_input->lSync);
        while (wanted > 0 && OutputOneLine(line))
            next();
    }
    // The buffers hold the last three lines: linear between the last two, then beyond the last.
    for (; wanted > 0 && m_position < m_outHeight; m_position += m_inHeight, next())
        ExpandVertical_Bilinear_Last(line, false);
    for (; wanted > 0 && m_position < 2 * m_outHeight; m_position += m_inHeight, next())
        ExpandVertical_Bilinear_Last(line, true);
    return n - wanted;
}

long CResolutionConvertNormal::ResolutionConvertBicubic(CImg& page) {
    if (page.getBps() != 8 || (page.getSpp() == 3 && page.getRGBOrder() != Mrl::PIXEL_ORDER))
        return RTN_PAR;
    if (page.getXResolution() == m_info.lOutXResolution && page.getYResolution() == m_info.lOutYResolution)
        return RTN_OK;
    if (m_lInWidth == 0 || m_lInHeight == 0)
        return RTN_PAR;
    if (page.isNull() || page.getSpp() != samples() || !CImg::checkInfo(*page))
        return RTN_PAR;
    // Lines or pages that shrink, and pages too small for the cubic rules, are averaged.
    if (m_lOutWidth < m_lInWidth || m_lOutHeight < m_lInHeight || m_lInWidth < 3 || m_lInHeight < 3)
        return ResolutionConvertNormal(page);
    CBicubic engine(static_cast<Mrl::tagIMAGEINFO*>(page), m_lOutWidth, m_lOutHeight, m_lInWidth, m_lInHeight);
    if (const long r = engine.Initialize(); r != 0)
        return r == 3 ? RTN_MEMORY : RTN_PAR;
    CImg output;
    const long spp = page.getSpp();
    if (!output.createImg(m_lOutWidth, m_lOutHeight + 1L, (m_lOutWidth * 8L * spp + 7) / 8, 8, spp,
                          Mrl::PIXEL_ORDER, m_info.lOutXResolution, m_info.lOutYResolution))
        return RTN_PAR;
    if (output.isNull())
        return RTN_MEMORY;
    const int64_t lines = engine.WriteBuffer(*output);
    if (lines <= 0)
        return RTN_OK;
    Mrl::tagIMAGEINFO& o = *output;
    o.lHeight = lines;
    o.tImageSize = static_cast<unsigned long>(lines) * static_cast<unsigned long>(o.lSync);
    page.attachImg(output);
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
