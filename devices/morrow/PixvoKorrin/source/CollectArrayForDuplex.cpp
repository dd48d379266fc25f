// The duplex collection step.
#include "PixvoKorrin/CollectArrayForDuplex.h"

#include "RawRows.h"

#include <cstring>

namespace Mrl::Pixvo::MRT4 {

using Mrl::Pixvo::CImg;

long CCollectArrayForDuplex::setInfo(CImg& image, void* info) {
    if (info == nullptr)
        return RTN_PAR;
    tagCOLLECTARRAYINFO record;
    std::memcpy(&record, info, sizeof record);
    if (record.ulSize != sizeof record || image.getRGBOrder() == Mrl::PIXEL_ORDER)
        return RTN_PAR;
    m_info = record;
    return RTN_OK;
}

long CCollectArrayForDuplex::CollectArray(CImg& image, CImg& back, const tagCOLLECTARRAYINFO& info) {
    if (image.isNull() || image.getWidth() <= 0 || image.getHeight() <= 0)
        return RTN_PAR;
    const long width = image.getWidth(), height = image.getHeight(), spp = image.getSpp();
    const long half = width / 2;
    // A side wider than its half of the row would describe bytes the page does not hold.
    if (info.lWidth <= 0 || info.lWidth > half || spp <= 0)
        return RTN_PAR;
    const unsigned long order = image.getRGBOrder();
    const bool lineOrder = order == Mrl::PLANE_ORDER;
    long rows = 0, m = 0;
    if (__builtin_mul_overflow(height, lineOrder ? spp : 1, &rows) ||
        __builtin_mul_overflow(width, lineOrder ? 1 : spp, &m))
        return RTN_PAR;
    const long sync = image.getSync();
    CImg front, rear;
    if (image.getBps() == 8) {
        if (sync % 2 != 0 || !detail::holdsRows(image, rows, m))
            return RTN_PAR;
        const long halfSync = sync / 2;
        for (CImg* side : {&front, &rear})
            if (const long r = detail::freshPage(*side, 0, 0, half, height, halfSync, 8, spp, order,
                                                 image.getXResolution(), image.getYResolution()))
                return r;
        const unsigned char* in = image.getImage();
        unsigned char* f = front.getImage();
        unsigned char* b = rear.getImage();
        const long written = m / 2;
        for (long r = 0; r < rows; ++r, in += sync, f += halfSync, b += halfSync) {
            Separate(f, b, in, m);
            std::memset(f + written, 0, static_cast<size_t>(halfSync - written));
            std::memset(b + written, 0, static_cast<size_t>(halfSync - written));
        }
    } else {
        const long halfSync = 2 * half * (lineOrder ? 1 : spp);
        // Samples of an odd width's last pixel have no place in either half.
        if (m > halfSync)
            m = halfSync;
        if (!detail::holdsRows(image, rows, packed12Bytes(m)))
            return RTN_PAR;
        // m / 2 words fill each half's row exactly.
        for (CImg* side : {&front, &rear})
            if (const long r = detail::freshPage(*side, 0, 0, half, height, halfSync, 16, spp, order,
                                                 image.getXResolution(), image.getYResolution()))
                return r;
        const unsigned char* in = image.getImage();
        auto* f = reinterpret_cast<uint16_t*>(front.getImage());
        auto* b = reinterpret_cast<uint16_t*>(rear.getImage());
        const long words = halfSync / 2;
        const tagDUMMYPIXELS dummy{info.lReserved[0], info.lReserved[1], info.lReserved[2]};
        for (long r = 0; r < rows; ++r, in += sync, f += words, b += words)
            Extend12To16BitAndSeparate(f, b, in, m, &dummy);
    }
    detail::infoOf(front).lWidth = info.lWidth;
    detail::infoOf(rear).lWidth = info.lWidth;
    image.attachImg(front);
    back.attachImg(rear);
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
