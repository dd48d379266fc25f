// Four corners of one side by MrlIp's edge-radiation detector, strip by strip.
#include "PixvoKorrin/Detect4Points.h"

#include "StepRecord.h"
#include <cstring>

namespace Mrl::Pixvo::MRT4 {

namespace {

tagMRLIMAGEINFO describe(const CImg& image) {
    tagMRLIMAGEINFO d;
    std::memcpy(&d, static_cast<const Mrl::tagIMAGEINFO*>(const_cast<CImg&>(image)), sizeof d);
    return d;
}

bool usable(const void* param, tagDETECT4POINTSPARAM& out) {
    return readRecord(param, out) && out.pDetect4PointsInfo != nullptr && out.pDetect4PointsInfo->ulSize >= 168;
}

} // namespace

CDetect4Points::~CDetect4Points() { release(); }

void CDetect4Points::release() {
    if (m_handle == nullptr)
        return;
    tagMRLIMAGEINFO none{};
    none.dwSize = sizeof none;
    Detect4Points(none, 4);
    m_handle = nullptr;
}

long CDetect4Points::setInfo(CImg& page, void* param) {
    tagDETECT4POINTSPARAM record;
    if (!usable(param, record))
        return RTN_PAR;
    tagMRLIMAGEINFO description = describe(page);
    description.dwSize = sizeof description;
    description.lpImage = nullptr;
    description.tImageSize = 0;
    description.lXpos = description.lYpos = 0;
    description.lWidth = record.lWidth;
    description.lHeight = record.lHeight;
    description.lSync = 0;
    m_param = record;
    release();
    return Detect4Points(description, 0);
}

long CDetect4Points::setInfoLast(CImg&, void* param) {
    tagDETECT4POINTSPARAM record;
    if (!usable(param, record))
        return RTN_PAR;
    tagDETECT4POINTSINFO* kept = m_param.pDetect4PointsInfo;
    if (kept == nullptr)
        return RTN_SEQ;
    const tagDETECT4POINTSINFO& given = *record.pDetect4PointsInfo;
    kept->Size = given.Size;
    kept->lTopMargin = given.lTopMargin;
    kept->lBottomMargin = given.lBottomMargin;
    kept->lLeftMargin = given.lLeftMargin;
    kept->lRightMargin = given.lRightMargin;
    return RTN_OK;
}

long CDetect4Points::run(CImg& image, std::initializer_list<int32_t> phases) {
    tagMRLIMAGEINFO description = describe(image);
    for (int32_t phase : phases)
        if (const long r = Detect4Points(description, phase); r != RTN_OK)
            return r;
    return RTN_OK;
}

long CDetect4Points::IP(CImg& page) { return run(page, {1, 6, 4}); }
long CDetect4Points::IPFirst(CImg& strip) { return run(strip, {1}); }
long CDetect4Points::IPMiddle(CImg& strip) { return run(strip, {2}); }
long CDetect4Points::IPLast(CImg& strip) { return run(strip, {3, 6, 4}); }

long CDetect4Points::Detect4Points(tagMRLIMAGEINFO& description, int32_t phase) {
    Records& r = m_last;
    r = {};
    // A release (also from the destructor) reads nothing of the caller's record, which may be gone.
    const tagDETECT4POINTSINFO* points = phase == 4 ? nullptr : m_param.pDetect4PointsInfo;
    r.detect.basic.dwSize = sizeof r.detect;
    r.detect.basic.dwType = 13;
    r.detect.basic.hDetect = m_handle;
    r.detect.basic.dwPhase = phase;
    r.detect.basic.dwResultFlags = 31;

    r.scanner.cbsize = sizeof r.scanner;
    for (int i = 0; i < 4; ++i)
        r.scanner.sensorPos[i] = m_param.lDetectParam[i];
    r.scanner.duplex_offset = 0;
    r.scanner.bIsBackBlack = m_param.bDetectOption ? 1 : 0;

    r.scan.cbsize = sizeof r.scan;
    r.scan.shadowID = static_cast<uint32_t>(m_param.bFront);
    if (points != nullptr) {
        r.scan.paperSize[0] = points->Size.cx;
        r.scan.paperSize[1] = points->Size.cy;
        r.scan.topMargin = points->lTopMargin;
        r.scan.bottomMargin = points->lBottomMargin;
        r.scan.leftMargin = points->lLeftMargin;
        r.scan.rightMargin = points->lRightMargin;
    }

    r.setting.cbsize = sizeof r.setting;
    for (int i = 0; i < 2; ++i)
        r.setting.simplex_edge_th[i] = r.setting.duplex_edge_th[i] = r.setting.duplex_br_th[i] = -1;
    if (points != nullptr)
        setTrimData(*points, &r.setting);
    r.setting.bIsBaseBack[0] = r.setting.bIsBaseBack[1] = m_param.bRotate180 ? 1 : 0;

    r.detect.pScannerInfo = &r.scanner;
    r.detect.pScanInfo = &r.scan;
    r.detect.pSettingInfo = &r.setting;
    const int32_t answer = DetectSlantAndSizeEx(&description, &r.detect.basic);
    m_handle = r.detect.basic.hDetect;
    if (phase == 6 && m_param.pDetect4PointsInfo != nullptr) {
        tagDETECT4POINTSINFO& out = *m_param.pDetect4PointsInfo;
        const tagDETECTSLANTSIZEEXBASIC& b = r.detect.basic;
        out.LeftTop = {b.leftTop.x, b.leftTop.y};
        out.RightTop = {b.rightTop.x, b.rightTop.y};
        out.LeftBottom = {b.leftBottom.x, b.leftBottom.y};
        out.RightBottom = {b.rightBottom.x, b.rightBottom.y};
        out.rectDoc = {b.rectXY.x, b.rectXY.y,
                       static_cast<long>(static_cast<uint64_t>(b.rectXY.x) + static_cast<uint64_t>(b.rectSize.x)),
                       static_cast<long>(static_cast<uint64_t>(b.rectXY.y) + static_cast<uint64_t>(b.rectSize.y))};
        out.vectorSlant = {b.slantVector.x, b.slantVector.y};
    }
    return answer == 0 ? RTN_OK : RTN_PAR;
}

void CDetect4Points::setTrimData(const tagDETECT4POINTSINFO& description, void* target) {
    if (target == nullptr || description.ulSize < 200)
        return;
    const int64_t trims[4] = {description.lTopTrim, description.lLeftTrim, description.lRightTrim,
                              description.lBottomTrim};
    std::memcpy(static_cast<char*>(target) + 64, trims, sizeof trims);
}

} // namespace Mrl::Pixvo::MRT4
