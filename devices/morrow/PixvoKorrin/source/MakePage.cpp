// Page assembly.
#include "PixvoKorrin/MakePage.h"

#include "RawRows.h"

#include <cstring>
#include <new>

namespace Mrl::Pixvo {

using MRT4::detail::holdsRows;
using MRT4::detail::infoOf;

long CMakePage::setInfo(CImg&, void* info) {
    if (info == nullptr)
        return RTN_PAR;
    std::memcpy(&m_target, info, sizeof m_target);
    return RTN_OK;
}

long CMakePage::MakePage(CImg& image) {
    if (m_target == 1)
        return toLineOrder(image);
    if (m_target == 0)
        return toPixelOrder(image);
    if (m_target >= 3)
        return toJpegOrder(image);
    return RTN_NOT_SUPPORTED;
}

long CMakePage::toJpegOrder(CImg& image) { return image.getRGBOrder() >= Mrl::JPEG_STREAM ? RTN_OK : RTN_NOT_SUPPORTED; }

namespace {

// Bytes of one sample that can be moved whole; 0 for depths that cannot.
long sampleBytes(const CImg& image) { return image.getBps() == 8 || image.getBps() == 16 ? image.getBps() / 8 : 0; }

} // namespace

long CMakePage::toPixelOrder(CImg& image) {
    const unsigned long order = image.getRGBOrder();
    if (order == Mrl::PIXEL_ORDER)
        return RTN_OK;
    if (order > 2)
        return RTN_NOT_SUPPORTED;
    if (image.getSpp() == 1) {
        infoOf(image).ulRGBOrder = Mrl::PIXEL_ORDER;
        return RTN_OK;
    }
    const long n = sampleBytes(image), L = image.getSync(), width = image.getWidth(), height = image.getHeight();
    // The three colour lines of a scan line lie 3L bytes apart, each holding width samples.
    if (image.getSpp() != 3 || n == 0 || width <= 0 || L <= 0 || L > (1L << 40) || width * n > L ||
        !holdsRows(image, 3 * height, L))
        return RTN_PAR;
    unsigned char* work = new (std::nothrow) unsigned char[3 * L];
    if (work == nullptr)
        return RTN_MEMORY;
    unsigned char* line = image.getImage();
    for (long y = 0; y < height; ++y, line += 3 * L) {
        std::memcpy(work, line, static_cast<size_t>(3 * L));
        for (long x = 0; x < width; ++x)
            for (long c = 0; c < 3; ++c)
                std::memcpy(line + (3 * x + c) * n, work + c * L + x * n, static_cast<size_t>(n));
    }
    delete[] work;
    infoOf(image).lSync = 3 * L;
    infoOf(image).ulRGBOrder = Mrl::PIXEL_ORDER;
    return RTN_OK;
}

long CMakePage::toLineOrder(CImg& image) {
    const unsigned long order = image.getRGBOrder();
    // A page of order 2 already is in line order.
    if (order == Mrl::PLANE_ORDER || order == 2) {
        infoOf(image).ulRGBOrder = Mrl::PLANE_ORDER;
        return RTN_OK;
    }
    if (order > 2)
        return RTN_NOT_SUPPORTED;
    if (image.getSpp() == 1) {
        infoOf(image).ulRGBOrder = Mrl::PLANE_ORDER;
        return RTN_OK;
    }
    const long n = sampleBytes(image), sync = image.getSync(), width = image.getWidth(), height = image.getHeight();
    // The colour lines start at thirds of the line: a length that does not divide by 3 has none.
    if (image.getSpp() != 3 || n == 0 || width <= 0 || sync <= 0 || sync % 3 != 0 || sync > (1L << 40) ||
        3 * width * n > sync || !holdsRows(image, height, sync))
        return RTN_PAR;
    const long c = sync / 3;
    unsigned char* work = new (std::nothrow) unsigned char[sync];
    if (work == nullptr)
        return RTN_MEMORY;
    unsigned char* line = image.getImage();
    for (long y = 0; y < height; ++y, line += sync) {
        std::memcpy(work, line, static_cast<size_t>(sync));
        for (long x = 0; x < width; ++x)
            for (long k = 0; k < 3; ++k)
                std::memcpy(line + k * c + x * n, work + (3 * x + k) * n, static_cast<size_t>(n));
    }
    delete[] work;
    infoOf(image).lSync = c;
    infoOf(image).ulRGBOrder = Mrl::PLANE_ORDER;
    return RTN_OK;
}

} // namespace Mrl::Pixvo
