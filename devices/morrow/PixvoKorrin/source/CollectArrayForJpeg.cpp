// The JPEG and raw collection step.
#include "PixvoKorrin/CollectArrayForJpeg.h"

#include "PixvoKorrin/CollectArrayForDuplex.h"
#include "PixvoKorrin/CollectArrayForSimplex.h"
#include "PixvoKorrin/JpegDecompress.h"

#include "MrlIp/MrlLogger.h"
#include "RawRows.h"

#include <cstring>

namespace Mrl::Pixvo::MRT4 {

using Mrl::MrlLogger;
using Mrl::Pixvo::CImg;

long CCollectArrayForJpeg::setInfo(CImg&, void* info) {
    if (info == nullptr)
        return RTN_PAR;
    std::memcpy(&m_info, info, sizeof m_info);
    return RTN_OK;
}

long CCollectArrayForJpeg::IP(CImg& image) {
    if (image.getRGBOrder() < Mrl::JPEG_STREAM)
        return m_bDuplex ? CCollectArrayForDuplex::CollectArray(image, m_imgBack, m_info, m_lines)
                         : CCollectArrayForSimplex::CollectArray(image, m_info);
    return m_bDuplex ? Separated(image) : DecompressJpeg(image);
}

bool CCollectArrayForJpeg::IPStrips(Mrl::Pixvo::CImgList& strips, CImg& image, void* info, long& result) {
    if (!m_bDuplex || strips.summary().ulRGBOrder >= Mrl::JPEG_STREAM)
        return false;
    const std::vector<const unsigned char*> rows = strips.rows();
    if (rows.empty() || setInfo(image, info) != RTN_OK)
        return false;
    result = CCollectArrayForDuplex::CollectRows(strips.summary(), rows, image, m_imgBack, m_info, m_lines);
    return result == RTN_OK;
}

long CCollectArrayForJpeg::Separated(CImg& image) {
    // Without the back side's stream the page would come out one-sided.
    long r = m_imgBack.isNull() ? RTN_PAR : DecompressJpeg(image);
    if (r == RTN_OK)
        r = DecompressJpeg(m_imgBack);
    if (r != RTN_OK)
        MrlLogger::writeLog("%s DecompressJpeg() return %d", "Separated", int(r));
    return r;
}

long CCollectArrayForJpeg::DecompressJpeg(CImg& image) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    jpeg_error_mgr err;
    jmp_buf jump;
    createDecompErrorMgr(&cinfo, &err, &jump);
    if (initJpegDecompress(&cinfo, image.getImage(), image.getImageSize(), m_info.lHeight) != 0) {
        MrlLogger::writeLog("%s initJpegDecompress() '%s'", "DecompressJpeg", getDcmpLastErrorMsg());
        return RTN_PAR;
    }
    const long lines = m_info.lHeight < 0 ? static_cast<long>(cinfo.output_height) : m_info.lHeight;
    CImg page;
    if (!page.createImg(static_cast<long>(cinfo.output_width), lines, 8, cinfo.output_components,
                        Mrl::PIXEL_ORDER, image.getXResolution(), image.getYResolution())) {
        MrlLogger::writeLog("%s createImg() return false", "DecompressJpeg");
        jpeg_destroy_decompress(&cinfo);
        return RTN_PAR;
    }
    if (page.isNull()) {
        MrlLogger::writeLog("%s nomemory", "DecompressJpeg");
        jpeg_destroy_decompress(&cinfo);
        return RTN_MEMORY;
    }
    const int r = decompressFromJpegFile(&cinfo, page.getSync(), lines, page.getImage());
    if (r != 0) {
        MrlLogger::writeLog("%s decompressFromJpegFile() '%s'", "DecompressJpeg", getDcmpLastErrorMsg());
        return r == -2 ? RTN_MEMORY : RTN_PAR;
    }
    const long read = static_cast<long>(cinfo.output_scanline);
    Mrl::tagIMAGEINFO& info = detail::infoOf(page);
    info.lHeight = read;
    info.tImageSize = static_cast<unsigned long>(read) * static_cast<unsigned long>(info.lSync);
    if (termJpegDecompress(&cinfo) != 0) {
        MrlLogger::writeLog("%s termJpegDecompress() '%s'", "DecompressJpeg", getDcmpLastErrorMsg());
        return RTN_PAR;
    }
    image.attachImg(page);
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
