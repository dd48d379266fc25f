// The simplex collection step.
#include "PixvoKorrin/CollectArrayForSimplex.h"

#include "RawRows.h"
#include "StepRecord.h"

#include <cstring>

namespace Mrl::Pixvo::MRT4 {

using Mrl::Pixvo::CImg;

long CCollectArrayForSimplex::setInfo(CImg& image, void* info) {
    tagCOLLECTARRAYINFO record;
    if (!readRecord(info, record) || image.getRGBOrder() == Mrl::PIXEL_ORDER)
        return RTN_PAR;
    m_info = record;
    return RTN_OK;
}

long CCollectArrayForSimplex::CollectArray(CImg& image, const tagCOLLECTARRAYINFO& info) {
    if (image.isNull() || image.getWidth() <= 0 || image.getHeight() <= 0 || image.getSpp() <= 0)
        return RTN_PAR;
    const long width = image.getWidth(), height = image.getHeight(), spp = image.getSpp();
    if (info.lWidth <= 0 || info.lWidth > width)
        return RTN_PAR;
    const unsigned long order = image.getRGBOrder();
    const bool planes = order == Mrl::PLANE_ORDER;
    long rows = 0, samples = 0;
    if (__builtin_mul_overflow(height, planes ? spp : 1, &rows) || __builtin_mul_overflow(width, planes ? 1 : spp, &samples))
        return RTN_PAR;
    const long sync = image.getSync();
    CImg out;
    if (image.getBps() == 8) {
        // A pixel-order line holds all samples of its pixels: all of them are copied.
        if (!detail::holdsRows(image, rows, samples))
            return RTN_PAR;
        if (const long r = detail::freshPage(out, image.getXpos(), image.getYpos(), width, height, sync, 8, spp, order,
                                             image.getXResolution(), image.getYResolution()))
            return r;
        const unsigned char* in = image.getImage();
        unsigned char* o = out.getImage();
        for (long r = 0; r < rows; ++r, in += sync, o += sync) {
            std::memcpy(o, in, static_cast<size_t>(samples));
            std::memset(o + samples, 0, static_cast<size_t>(sync - samples));
        }
    } else {
        if (!detail::holdsRows(image, rows, packed12Bytes(samples)))
            return RTN_PAR;
        long outSync = 0;
        if (__builtin_mul_overflow(samples, 2L, &outSync))
            return RTN_PAR;
        if (const long r = detail::freshPage(out, image.getXpos(), image.getYpos(), width, height, outSync, 16, spp,
                                             order, image.getXResolution(), image.getYResolution()))
            return r;
        const tagDUMMYPIXELS dummy{info.lReserved[0], info.lReserved[1], info.lReserved[2]};
        const unsigned char* in = image.getImage();
        auto* o = reinterpret_cast<uint16_t*>(out.getImage());
        for (long r = 0; r < rows; ++r, in += sync, o += samples)
            Extend12To16BitAndArrayCollect(o, in, samples, &dummy);
    }
    detail::infoOf(out).lWidth = info.lWidth;
    image.attachImg(out);
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
