// The 12-to-16-bit widening step and the mirroring of shading references.
#include "PixvoKorrin/ExtendBitData12To16.h"

#include "RawRows.h"
#include "StepRecord.h"

#include <cstring>

namespace Mrl::Pixvo::MRT4 {

using Mrl::Pixvo::CImg;

long CExtendBitData12To16::setInfo(CImg&, void* info) {
    tagEXTENDBITDATAINFO record;
    if (!readRecord(info, record))
        return RTN_PAR;
    m_info = record;
    return RTN_OK;
}

long CExtendBitData12To16::Extend12To16(CImg& image, const tagEXTENDBITDATAINFO& info) {
    if (image.getBps() != 12)
        return RTN_OK;
    const long width = image.getWidth(), height = image.getHeight(), spp = image.getSpp();
    if (image.isNull() || width <= 0 || height <= 0 || spp <= 0)
        return RTN_PAR;
    const bool pixelColour = spp == 3 && image.getRGBOrder() == Mrl::PIXEL_ORDER;
    long rows = 0, samples = 0, outSync = 0;
    if (__builtin_mul_overflow(height, pixelColour ? 1 : spp, &rows) ||
        __builtin_mul_overflow(width, pixelColour ? 3 : 1, &samples) || __builtin_mul_overflow(samples, 2L, &outSync))
        return RTN_PAR;
    if (!detail::holdsRows(image, rows, packed12Bytes(samples)))
        return RTN_PAR;
    CImg out;
    if (const long r = detail::freshPage(out, image.getXpos(), image.getYpos(), width, height, outSync, 16, spp,
                                         image.getRGBOrder(), image.getXResolution(), image.getYResolution()))
        return r;
    const tagDUMMYPIXELS dummy{info.lReserved[0], info.lReserved[1], info.lReserved[2]};
    const unsigned char* in = image.getImage();
    auto* o = reinterpret_cast<uint16_t*>(out.getImage());
    for (long r = 0; r < rows; ++r, in += image.getSync(), o += samples)
        Extend12To16BitAndArrayCollect(o, in, samples, &dummy);
    image.attachImg(out);
    return RTN_OK;
}

long CExtendBitData12To16::extend12To16WithInvert(CImg& reference) {
    const long width = reference.getWidth(), height = reference.getHeight(), spp = reference.getSpp();
    if (reference.isNull() || reference.getBps() != 16 || width <= 0 || height <= 0 || spp <= 0)
        return RTN_PAR;
    const unsigned long order = reference.getRGBOrder();
    const bool planes = order == Mrl::PLANE_ORDER;
    const long perPixel = planes ? 1 : spp;
    long rows = 0, words = 0;
    if (__builtin_mul_overflow(height, planes ? spp : 1, &rows) || __builtin_mul_overflow(width, perPixel, &words))
        return RTN_PAR;
    if (!detail::holdsRows(reference, rows, 2 * words))
        return RTN_PAR;
    CImg out;
    if (!out.createImg(width, height, 16, spp, order, reference.getXResolution(), reference.getYResolution()))
        return RTN_PAR;
    if (out.isNull())
        return RTN_MEMORY;
    const auto* in = reference.getImage();
    auto* o = out.getImage();
    for (long r = 0; r < rows; ++r, in += reference.getSync(), o += out.getSync()) {
        const auto* s = reinterpret_cast<const uint16_t*>(in);
        auto* t = reinterpret_cast<uint16_t*>(o);
        for (long j = 0; j < width; ++j)
            std::memcpy(t + j * perPixel, s + (width - 1 - j) * perPixel, static_cast<size_t>(perPixel) * 2);
    }
    reference.attachImg(out);
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
