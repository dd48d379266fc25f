// The grey-to-bilevel step over MrlIp's binarisation.
#include "PixvoKorrin/GrayToBinary.h"

#include "ThresholdTable.h"
#include "StepRecord.h"

#include <algorithm>
#include <cstring>

namespace Mrl::Pixvo {

int MRT4::BinarizeTableBuilder::getThresholdTable(unsigned char brightness) {
    return MRT4::detail::kThresholdTable[brightness];
}

int MRT4::BinarizeTableBuilder::getThresholdTableATEII(unsigned char brightness) {
    return MRT4::detail::kThresholdTable[brightness];
}

long CGrayToBinary::setInfo(CImg& image, void* info) {
    tagGRAYTOBINARYINFO record;
    if (!readRecord(info, record) || image.getBps() != 8)
        return RTN_PAR;
    m_info = record;
    return RTN_OK;
}

void CGrayToBinary::releaseHandle() {
    if (m_param.hFunc != nullptr)
        ReleaseBinalizeHandle(&m_param);
    m_param = {};
}

long CGrayToBinary::Binarize(CImg& image) {
    if (image.isNull() || image.getBps() != 8)
        return RTN_PAR;
    const bool doubled = m_info.Method == 13;
    const long k = doubled ? 2 : 1;
    // A size or resolution that doubling takes out of range describes no page.
    long width = 0, height = 0, xdpi = 0, ydpi = 0;
    if (__builtin_mul_overflow(image.getWidth(), k, &width) || __builtin_mul_overflow(image.getHeight(), k, &height) ||
        __builtin_mul_overflow(image.getXResolution(), k, &xdpi) ||
        __builtin_mul_overflow(image.getYResolution(), k, &ydpi))
        return RTN_PAR;
    CImg result;
    if (!result.createImg(width, height, width / 8 + (width % 8 > 0), 1, 1, image.getRGBOrder(), xdpi, ydpi))
        return RTN_PAR;
    if (result.isNull())
        return RTN_MEMORY;
    m_param.dwSize = sizeof m_param;
    m_param.dwMethod = static_cast<uint32_t>(m_info.Method);
    const int t = MRT4::BinarizeTableBuilder::getThresholdTable(static_cast<unsigned char>(m_info.ulBrightness & 0xFF));
    if (m_info.Method == 8) {
        m_param.lSliceFirst = std::max(1, 255 - t);
        m_param.lSlice = static_cast<int32_t>(static_cast<uint32_t>(m_info.ulContrast));
    } else {
        m_param.lSliceFirst = m_param.lSlice = t;
    }
    tagMRLIMAGEINFO target, source;
    std::memcpy(&target, static_cast<Mrl::tagIMAGEINFO*>(result), sizeof target);
    std::memcpy(&source, static_cast<Mrl::tagIMAGEINFO*>(image), sizeof source);
    target.dwSize = source.dwSize = sizeof(tagMRLIMAGEINFO);
    const int32_t answer = BinalizeRectEx(&target, &source, &m_param);
    image.attachImg(result);
    return answer == 0 ? RTN_OK : RTN_PAR;
}

long CGrayToBinary::IP(CImg& image) {
    releaseHandle();
    const long r = Binarize(image);
    releaseHandle();
    return r;
}

long CGrayToBinary::IPFirst(CImg& image) {
    releaseHandle();
    return Binarize(image);
}

long CGrayToBinary::IPMiddle(CImg& image) { return Binarize(image); }

long CGrayToBinary::IPLast(CImg& image) {
    const long r = Binarize(image);
    releaseHandle();
    return r;
}

} // namespace Mrl::Pixvo
