#include "CvtColor.h"

#include "PixvoImage.h"
#include "simd/SIMD.h"
#include "util/Logger.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kBinWhite = 0x10010101, kBinBlack = 0x10020101, kBinGrey = 0x10060108, kGrey = 0x10040108,
              kRgb = 0x10400308, kBgr = 0x10800308, kBgrAlphaFirst = 0x18800408;

SIMD& Kernels() {
    SIMD* kernels = SIMD::instance();
    if (kernels == nullptr)
        throw std::logic_error("pipeline is not initialized");
    return *kernels;
}

Img NewLike(const Img& strip, int dst) {
    const Img::tagIMAGEINFO info = strip.getInfo();
    Img img;
    img.createImg(strip.width(), strip.height(), dst, info.xdpi, info.ydpi);
    return img;
}

constexpr float kExchange[3][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};

} // namespace

IP* CvtColor::newIP() {
    IP* step = new (std::nothrow) CvtColor;
    if (step == nullptr) {
        PIXVO_ERROR("no memory");
        throw std::bad_alloc();
    }
    return step;
}

void CvtColor::setInfo(PixvoT_CommonT* param) {
    if (param != nullptr && param->type == PixvoT_TypeCvtColor)
        m_record = param->cvtColor;
}

void CvtColor::initialize(PixvoT_ImgT* info) {
    const int packed = PixvoImage::cvtToImgMetric(m_record.metric);
    info->metric = m_record.metric;
    const std::int64_t sync = Img::calcMinSync(info->width, packed);
    info->sync = sync > INT32_MAX ? INT32_MAX : std::int32_t(sync);
}

bool CvtColor::getInfo(PixvoT_CommonT* param) const {
    if (param == nullptr || param->type != PixvoT_TypeCvtColor)
        return false;
    param->cvtColor = m_record;
    return true;
}

void CvtColor::squeeze(Img* img) {
    if (img->isEmpty())
        return;
    try {
        process(img);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void CvtColor::process(Img* strip) {
    if (strip->isEmpty())
        return;
    const int code = m_record.metric;
    const int dst = PixvoImage::cvtToImgMetric(code);
    const int src = strip->metric();
    const float (*m)[4] = reinterpret_cast<const float(*)[4]>(&m_record.m00);
    const float matrix[3][3] = {{m[0][0], m[0][1], m[0][2]}, {m[1][0], m[1][1], m[1][2]}, {m[2][0], m[2][1], m[2][2]}};
    const bool alphaTarget = code == 5 || code == 6 || code == 8 || code == 9;
    if (src == kBinWhite || src == kBinBlack) {
        if (code == 0 || code == 1) {
            // Only a change of polarity inverts; a page converted to its own code stays as it is.
            if (src != dst)
                inverse(strip, dst);
            return;
        }
        if (code == 2 || code == 3)
            return cvt1to8(strip, dst);
        if (alphaTarget)
            return cvt1to32(strip, dst);
    } else if (src == kGrey || src == kBinGrey) {
        if (code == 0 || code == 1)
            return cvt8to1(strip, dst);
        if (code == 4 || code == 7)
            return cvt8to24(strip, dst);
        if (alphaTarget)
            return cvt8to32(strip, dst);
    } else if (src == kRgb || src == kBgr) {
        const bool rgb = src == kRgb;
        if (code == 4)
            return cvt24to24(strip, dst, rgb ? matrix : kExchange);
        if (code == 7)
            return cvt24to24(strip, dst, rgb ? kExchange : matrix);
        if (alphaTarget) {
            // Output (255, in0, in1, in2), (in0, in1, in2, 255) and the reversed orders.
            const bool first = code == 5 || code == 8;
            const bool reversed = (code == 8 || code == 9) == rgb;
            float out[4][4] = {};
            const int alpha = first ? 0 : 3, c0 = first ? 1 : 0;
            out[alpha][3] = 255;
            for (int k = 0; k < 3; ++k)
                out[c0 + k][reversed ? 2 - k : k] = 1;
            return cvt24to32(strip, dst, out);
        }
    } else if (src == kBgrAlphaFirst) {
        static const float kWeights[4] = {0, 0.333f, 0.333f, 0.333f};
        if (code == 3)
            return cvt32to8(strip, dst, kWeights);
        if (code == 0 || code == 1) {
            cvt32to8(strip, kGrey, kWeights);
            return cvt8to1(strip, dst);
        }
        if (code == 4) {
            static const float kToRgb[3][4] = {{0, 0, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}};
            return cvt32to24(strip, dst, kToRgb);
        }
        if (code == 6) {
            static const float kToRgba[4][4] = {{0, 0, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};
            return cvt32to32(strip, dst, kToRgba);
        }
    }
    // A strip left as it is would be taken for the target's layout by the following steps.
    PIXVO_ERROR("not implemented");
    PIXVO_WARN("Unknown : src metric %x, dst metric %d", static_cast<unsigned>(src), code);
    throw std::invalid_argument("not implemented");
}

void CvtColor::inverse(Img* strip, int dst) {
    SIMD& kernels = Kernels();
    for (int y = 0; y < strip->height(); ++y)
        kernels.inverse(strip->line(y), unsigned(strip->linePitch()));
    strip->setAnotherMetric(dst);
}

void CvtColor::cvt1to8(Img* strip, int dst) {
    try {
        static const unsigned char kWhiteZero[2] = {255, 0}, kBlackZero[2] = {0, 255};
        const unsigned char* table = Img::isWhiteZero(strip->metric()) ? kWhiteZero : kBlackZero;
        Img out = NewLike(*strip, dst);
        SIMD& kernels = Kernels();
        for (int y = 0; y < strip->height(); ++y)
            kernels.cvt1to8(strip->line(y), out.line(y), strip->width(), table);
        *strip = out;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void CvtColor::cvt1to32(Img* strip, int dst) {
    try {
        static const unsigned char kWhiteZero[2] = {255, 0}, kBlackZero[2] = {0, 255};
        const unsigned char* table = Img::isWhiteZero(strip->metric()) ? kWhiteZero : kBlackZero;
        Img out = NewLike(*strip, dst);
        std::vector<unsigned char> grey;
        try {
            grey.resize(std::size_t(strip->width()));
        } catch (const std::bad_alloc&) {
            PIXVO_ERROR("no memory");
            throw;
        }
        SIMD& kernels = Kernels();
        for (int y = 0; y < strip->height(); ++y) {
            kernels.cvt1to8(strip->line(y), grey.data(), strip->width(), table);
            kernels.cvt8to32(grey.data(), out.line(y), strip->width(), Img::isAlphaFirst(dst));
        }
        *strip = out;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void CvtColor::cvt8to1(Img* strip, int dst) {
    try {
        Img out = NewLike(*strip, dst);
        SIMD& kernels = Kernels();
        const int threshold = Img::isWhiteZero(dst) ? -128 : 128;
        for (int y = 0; y < strip->height(); ++y)
            kernels.cvt8to1(strip->line(y), out.line(y), strip->width(), threshold);
        *strip = out;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void CvtColor::cvt8to24(Img* strip, int dst) {
    try {
        Img out = NewLike(*strip, dst);
        SIMD& kernels = Kernels();
        for (int y = 0; y < strip->height(); ++y)
            kernels.cvt8to24(strip->line(y), out.line(y), strip->width());
        *strip = out;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void CvtColor::cvt8to32(Img* strip, int dst) {
    try {
        Img out = NewLike(*strip, dst);
        SIMD& kernels = Kernels();
        for (int y = 0; y < strip->height(); ++y)
            kernels.cvt8to32(strip->line(y), out.line(y), strip->width(), Img::isAlphaFirst(dst));
        *strip = out;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void CvtColor::cvt24to24(Img* strip, int dst, const float m[3][3]) {
    // Every kernel reads a pixel's samples before it writes them: each line is converted in place.
    SIMD& kernels = Kernels();
    for (int y = 0; y < strip->height(); ++y)
        kernels.cvt24to24(strip->line(y), strip->line(y), strip->width(), m);
    if (strip->metric() != dst)
        strip->setAnotherMetric(dst);
}

void CvtColor::cvt24to32(Img* strip, int dst, const float m[4][4]) {
    try {
        Img out = NewLike(*strip, dst);
        SIMD& kernels = Kernels();
        for (int y = 0; y < strip->height(); ++y)
            kernels.cvt24to32(strip->line(y), out.line(y), strip->width(), m);
        *strip = out;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void CvtColor::cvt32to8(Img* strip, int dst, const float w[4]) {
    try {
        Img out = NewLike(*strip, dst);
        for (int y = 0; y < strip->height(); ++y)
            NoSIMD::staticCvt32to8(strip->line(y), out.line(y), strip->width(), w);
        *strip = out;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void CvtColor::cvt32to24(Img* strip, int dst, const float m[3][4]) {
    try {
        Img out = NewLike(*strip, dst);
        SIMD& kernels = Kernels();
        for (int y = 0; y < strip->height(); ++y)
            kernels.cvt32to24(strip->line(y), out.line(y), strip->width(), m);
        *strip = out;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void CvtColor::cvt32to32(Img* strip, int dst, const float m[4][4]) {
    try {
        Img out = NewLike(*strip, dst);
        SIMD& kernels = Kernels();
        for (int y = 0; y < strip->height(); ++y)
            kernels.cvt32to32(strip->line(y), out.line(y), strip->width(), m);
        *strip = out;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}
