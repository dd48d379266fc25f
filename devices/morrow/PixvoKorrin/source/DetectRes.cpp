// The resolution detection step over MrlIp's resolution estimate.
#include "PixvoKorrin/DetectRes.h"

#include "StepRecord.h"
#include <cstring>

namespace Mrl::Pixvo {

long CDetectRes::setInfo(CImg&, void* info) {
    MRT4::tagDETECTRESINFO record;
    if (!readRecord(info, record))
        return RTN_PAR;
    m_info = record;
    return RTN_OK;
}

long CDetectRes::DetectRes(CImg& image) {
    if (image.getXResolution() != image.getYResolution())
        return RTN_NOT_SUPPORTED;
    m_record = {};
    m_record.dwSize = sizeof m_record;
    m_record.dwOperation = 4;
    m_record.lWidth = image.getWidth();
    m_record.lHeight = image.getHeight();
    m_record.lXResolution = image.getXResolution();
    m_record.lYResolution = image.getYResolution();
    m_record.lEdgeThreshold = m_record.lCompareFactor = m_record.lCellSize = -1;
    m_record.lLeftMargin = m_info.lDetectResParam3;
    m_record.lRightMargin = m_info.lDetectResParam4;
    m_record.lTopMargin = m_info.lDetectResParam1;
    m_record.lBottomMargin = m_info.lDetectResParam2;
    tagMRLIMAGEINFO page;
    std::memcpy(&page, static_cast<Mrl::tagIMAGEINFO*>(image), sizeof page);
    page.dwSize = sizeof page;
    if (DetectResolution(&page, &m_record) != 0)
        return RTN_PAR;
    if (m_info.plResolution != nullptr)
        *m_info.plResolution = m_record.lResult;
    return RTN_OK;
}

} // namespace Mrl::Pixvo
