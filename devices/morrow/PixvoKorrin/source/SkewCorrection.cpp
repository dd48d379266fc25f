// The document turned upright by its corners through MrlIp's rotation.
#include "PixvoKorrin/SkewCorrection.h"

#include "Mrl/ImgEdit.h"
#include "PixvoKorrin/PutImageOnSide.h"
#include "RawRows.h"

#include <algorithm>
#include <cstring>

namespace Mrl::Pixvo::MRT4 {

namespace {

tagMRLIMAGEINFO* desc(CImg& image) {
    return reinterpret_cast<tagMRLIMAGEINFO*>(static_cast<Mrl::tagIMAGEINFO*>(image));
}

} // namespace

long CSkewCorrection::setInfo(CImg& image, void* info) {
    if (info == nullptr)
        return RTN_PAR;
    if (image.getBpp() == 1)
        return RTN_NOT_SUPPORTED;
    std::memcpy(&m_info, info, sizeof m_info);
    return RTN_OK;
}

unsigned CSkewCorrection::level() const { return std::clamp<unsigned>(m_info.ucLevel, 1, 254); }

void CSkewCorrection::SetRectAndSlant(tagROTATEINFO& r) const {
    r.ptLeftTop = {m_info.lCorner[0], m_info.lCorner[1]};
    r.ptRightTop = {m_info.lCorner[2], m_info.lCorner[3]};
    r.ptLeftBottom = {m_info.lCorner[4], m_info.lCorner[5]};
    r.ptRightBottom = {m_info.lCorner[6], m_info.lCorner[7]};
    r.ptSlant = {m_info.lSlant[0], m_info.lSlant[1]};
}

void CSkewCorrection::SetSkewCorrectionByContentsInfo(tagBINFUNCINFO& p) const {
    p = {};
    p.dwSize = sizeof p;
    p.dwMethod = 0;
    p.lSliceFirst = static_cast<int32_t>(level());
}

long CSkewCorrection::GetPaperSize(tagROTATEINFO& record, long& cx, long& cy) {
    if (GetRotateImagePaperSize(&record) != 0)
        return RTN_PAR;
    cx = record.lDstWidth;
    cy = record.lDstHeight;
    return RTN_OK;
}

long CSkewCorrection::SetBackgroundColor(const tagROTATEINFO& record, CImg& image, long cx, long cy) const {
    long left = 0, right = cx;
    if (record.bRightAlign) {
        left = image.getWidth() - cx;
        right = image.getWidth();
    }
    if (auto* painter = dynamic_cast<CPlatenPainter*>(m_info.pShading))
        return painter->fixPlatenImage(image, left, 0, right, cy);
    const uint32_t c = m_info.ulFillColour;
    Mrl::tagRGBQUAD colour{};
    colour.rgbRed = static_cast<uint8_t>(c);
    colour.rgbGreen = static_cast<uint8_t>(c >> 8);
    colour.rgbBlue = static_cast<uint8_t>(c >> 16);
    colour.rgbReserved = static_cast<uint8_t>(c);
    Mrl::tagRECT rect{left, 0, right, cy};
    return CImgEdit::FillColor(image, colour, rect) ? RTN_OK : RTN_PAR;
}

long CSkewCorrection::RotateMain(CImg& image, CImg& out, tagROTATEINFO& record) {
    record.lBpp = static_cast<int32_t>(image.getSpp() * image.getBps());
    record.lSrcWidth = static_cast<int32_t>(image.getWidth());
    record.lDstWidth = static_cast<int32_t>(out.getWidth());
    record.lDstHeight = static_cast<int32_t>(out.getHeight());
    if (RotateImage(desc(image), desc(out), &record) != 0)
        return RTN_PAR;
    image.attachImg(out);
    // The rotation gives left top, left bottom, right top, right bottom; the record keeps left top,
    // right top, left bottom, right bottom.
    const Mrl::tagPOINT* p = record.ptNew;
    const long corners[8] = {p[0].x, p[0].y, p[2].x, p[2].y, p[1].x, p[1].y, p[3].x, p[3].y};
    std::memcpy(m_info.lCorner, corners, sizeof corners);
    m_info.lSlant[0] = record.lSin;
    m_info.lSlant[1] = record.lCos;
    return RTN_OK;
}

long CSkewCorrection::SkewCorrection(CImg& image) {
    if (image.isNull())
        return RTN_PAR;
    if (image.getBpp() == 1)
        return RTN_NOT_SUPPORTED;
    tagROTATEINFO record{};
    record.dwSize = sizeof record;
    SetRectAndSlant(record);
    record.bRightAlign = m_info.bRightAlign == 1 ? 1 : 0;
    record.bInterpolate = 1;
    record.bLastData = 1;
    record.dwFillMode = 0;
    tagBINFUNCINFO parameters{};
    tagDETECTTEXTSLANTINFO slant{};
    if (m_info.bAdjustByContents) {
        SetSkewCorrectionByContentsInfo(parameters);
        slant.dwSize = sizeof slant;
        slant.pBinInfo = &parameters;
        slant.lHalveResolution = 150;
        record.dwFlags = 1;
        record.pTextSlant = &slant;
    }
    long paperWidth = 0, paperHeight = 0;
    if (GetPaperSize(record, paperWidth, paperHeight) != RTN_OK)
        return RTN_PAR;
    const bool paper = m_info.bPaperSize != 0;
    const long width = paper ? paperWidth : m_info.lOutWidth, height = paper ? paperHeight : m_info.lOutHeight;
    CImg out;
    long sync = CImg::calcMinSync(width, image.getBps(), image.getSpp(), image.getRGBOrder());
    // The background fill writes every byte of lines without padding: such a page is not cleared
    // first, unless the fill is refused.
    const bool filled = width > 0 && height > 0 && image.getBps() == 8 && image.getRGBOrder() == Mrl::PIXEL_ORDER &&
                        (image.getSpp() == 1 || image.getSpp() == 3) && sync == width * image.getSpp();
    if (filled) {
        if (const long r = detail::freshPage(out, 0, 0, width, height, sync, 8, image.getSpp(), Mrl::PIXEL_ORDER,
                                             image.getXResolution(), image.getYResolution());
            r != RTN_OK)
            return r;
    } else if (width <= 0 || height <= 0 || sync <= 0 ||
               !out.createImg(width, height, sync, image.getBps(), image.getSpp(), image.getRGBOrder(),
                              image.getXResolution(), image.getYResolution())) {
        return RTN_PAR;
    }
    if (out.isNull())
        return RTN_MEMORY;
    // A page whose fill is refused reads as cleared where the turn writes nothing: the turn fills
    // those pixels with 0 itself (lines without padding: every byte).
    if (SetBackgroundColor(record, out, 0, 0) != RTN_OK && filled) {
        record.dwFillMode = 2;
        record.dwFillColor = 0;
    }
    if (RotateMain(image, out, record) != RTN_OK)
        return RTN_PAR;
    SetBackgroundColor(record, image, paperWidth, paperHeight);
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
