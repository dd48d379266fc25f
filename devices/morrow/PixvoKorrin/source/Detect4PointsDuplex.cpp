// Corners of both sides of a two-sided page by MrlIp's edge-radiation detector.
#include "PixvoKorrin/Detect4PointsDuplex.h"

#include "MrlIp/MrlLogger.h"
#include "PixvoKorrin/CornerSteps.h"
#include "StepRecord.h"

#include <cstring>

namespace Mrl::Pixvo::MRT4 {

using Mrl::MrlLogger;

namespace {

tagMRLIMAGEINFO describe(const CImg& image) {
    tagMRLIMAGEINFO d;
    std::memcpy(&d, static_cast<const Mrl::tagIMAGEINFO*>(const_cast<CImg&>(image)), sizeof d);
    return d;
}

// Both sides given with their sizes (the record's own size is checked as it is read).
bool usable(const tagDETECT4POINTSDUPLEXINFO& r) {
    return r.pFront != nullptr && r.pBack != nullptr && r.pFront->ulSize == sizeof(tagDETECT4POINTSINFO) &&
           r.pBack->ulSize == sizeof(tagDETECT4POINTSINFO);
}

void copyResult(tagDETECT4POINTSINFO& out, const Mrl::tagPOINT& xy, const Mrl::tagPOINT& size,
                const Mrl::tagPOINT& lt, const Mrl::tagPOINT& rt, const Mrl::tagPOINT& lb, const Mrl::tagPOINT& rb,
                const Mrl::tagPOINT& slant) {
    out.LeftTop = {lt.x, lt.y};
    out.RightTop = {rt.x, rt.y};
    out.LeftBottom = {lb.x, lb.y};
    out.RightBottom = {rb.x, rb.y};
    out.rectDoc = {xy.x, xy.y, static_cast<long>(static_cast<uint64_t>(xy.x) + static_cast<uint64_t>(size.x)),
                   static_cast<long>(static_cast<uint64_t>(xy.y) + static_cast<uint64_t>(size.y))};
    out.vectorSlant = {slant.x, slant.y};
}

void trims(int64_t out[4], const tagDETECT4POINTSINFO* side) {
    if (side == nullptr || side->ulSize < 200) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    out[0] = side->lTopTrim;
    out[1] = side->lLeftTrim;
    out[2] = side->lRightTrim;
    out[3] = side->lBottomTrim;
}

} // namespace

CDetect4PointsDuplex::~CDetect4PointsDuplex() { release(); }

void CDetect4PointsDuplex::release() {
    if (m_handle == nullptr)
        return;
    tagDETECTSLANTSIZEEX_ONERADIATE_EX record{};
    record.basic.dwSize = sizeof record;
    record.basic.dwType = 13;
    record.basic.hDetect = m_handle;
    record.basic.dwPhase = 4;
    DetectSlantAndSizeEx(nullptr, &record.basic);
    m_handle = nullptr;
}

long CDetect4PointsDuplex::setInfo(CImg& image, void* info) {
    if (info == nullptr) {
        MrlLogger::writeLog("CDetect4PointsDuplex::setInfo lpInfo = NULL.");
        return RTN_PAR;
    }
    tagDETECT4POINTSDUPLEXINFO record;
    if (!readRecord(info, record)) {
        MrlLogger::writeLog("CDetect4PointsDuplex::setInfo size error.");
        return RTN_PAR;
    }
    if (record.pFront == nullptr || record.pBack == nullptr) {
        MrlLogger::writeLog("CDetect4PointsDuplex::setInfo front or back = NULL.");
        return RTN_PAR;
    }
    if (!usable(record)) {
        MrlLogger::writeLog("CDetect4PointsDuplex::setInfo front or back size error.");
        return RTN_PAR;
    }
    m_info = record;
    release();
    // The detector opens on a description of the whole page without pixels.
    tagMRLIMAGEINFO page = describe(image);
    page.lpImage = nullptr;
    page.tImageSize = 0;
    page.lWidth = record.lWidth;
    page.lHeight = record.lHeight;
    tagMRLIMAGEINFO back = page;
    return Detect4PointsDuplex(page, &back, 0);
}

long CDetect4PointsDuplex::setInfoMiddle(CImg&, void* info) {
    tagDETECT4POINTSDUPLEXINFO record;
    if (!readRecord(info, record) || !usable(record))
        return RTN_PAR;
    m_info.pBackImage = record.pBackImage;
    return RTN_OK;
}

long CDetect4PointsDuplex::setInfoLast(CImg&, void* info) {
    tagDETECT4POINTSDUPLEXINFO record;
    if (!readRecord(info, record) || !usable(record))
        return RTN_PAR;
    if (m_info.pFront == nullptr || m_info.pBack == nullptr)
        return RTN_SEQ;
    refreshSizeAndMargins(record, m_info);
    m_info.pBackImage = record.pBackImage;
    return RTN_OK;
}

long CDetect4PointsDuplex::IPLast(CImg& image) {
    for (int32_t phase : {3, 6, 4})
        if (const long r = Detect4PointsDuplex(image, phase); r != RTN_OK)
            return r;
    return RTN_OK;
}

long CDetect4PointsDuplex::IP(CImg& image) {
    for (int32_t phase : {5, 6, 4})
        if (const long r = Detect4PointsDuplex(image, phase); r != RTN_OK)
            return r;
    return RTN_OK;
}

long CDetect4PointsDuplex::Detect4PointsDuplex(CImg& image, int32_t phase) {
    tagMRLIMAGEINFO front = describe(image);
    tagMRLIMAGEINFO back{};
    const bool haveBack = m_info.pBackImage != nullptr && !m_info.pBackImage->isNull();
    if (haveBack)
        back = describe(*m_info.pBackImage);
    return Detect4PointsDuplex(front, haveBack ? &back : nullptr, phase);
}

void CDetect4PointsDuplex::buildRecords(Records& r, tagMRLIMAGEINFO* back, int32_t phase) const {
    r = {};
    const bool sheet = m_info.bCarrierSheetMode;
    r.detect.basic.dwSize = sizeof r.detect;
    r.detect.basic.dwType = 13;
    r.detect.basic.hDetect = m_handle;
    r.detect.basic.dwPhase = phase;
    r.detect.basic.dwResultFlags = 31;

    r.scanner.cbsize = sizeof r.scanner;
    for (int i = 0; i < 4; ++i)
        r.scanner.sensorPos[i] = m_info.lSensorPosition[i];
    r.scanner.duplex_offset = m_info.lOffset;
    r.scanner.bIsBackBlack = 0;

    r.scan.cbsize = sizeof r.scan;
    r.scan.shadowID = static_cast<uint32_t>(m_info.nShadowId);
    if (phase != 4 && m_info.pFront != nullptr) {
        const tagDETECT4POINTSINFO& f = *m_info.pFront;
        r.scan.paperSize[0] = f.Size.cx;
        r.scan.paperSize[1] = f.Size.cy;
        r.scan.topMargin = f.lTopMargin;
        r.scan.bottomMargin = f.lBottomMargin;
        r.scan.leftMargin = f.lLeftMargin;
        r.scan.rightMargin = f.lRightMargin;
    }
    r.scan.DuplexScan = 1;
    r.scan.pImg = back;
    r.scan.bCarrierSheetMode = sheet ? 1 : 0;

    r.setting.cbsize = sizeof r.setting;
    r.setting.distance = 0;
    for (int i = 0; i < 2; ++i)
        r.setting.simplex_edge_th[i] = r.setting.duplex_edge_th[i] = r.setting.duplex_br_th[i] = -1;
    // A release (also from the destructor) reads nothing of the caller's records, which may be gone.
    if (phase != 4)
        setTrimData(r.setting);
    r.setting.bIsBaseBack[0] = m_info.bIsBaseBack[0] ? 1 : 0;
    r.setting.bIsBaseBack[1] = m_info.bIsBaseBack[1] ? 1 : 0;
    r.setting.dwProcessFlag = sheet ? 28 : 0;
    for (int i = 0; i < 2; ++i) {
        r.setting.duplex_cs_edge_th[i] = sheet ? 30 : -1;
        r.setting.duplex_cs_br_th[i] = sheet ? 110 : -1;
    }
    r.setting.pCSInfo = sheet ? &r.sheet : nullptr;
    r.setting.csinfo_count = sheet ? 1 : 0;

    r.sheet.cbsize = sizeof r.sheet;
    r.sheet.dwTag = 1;
    r.sheet.th_br[0] = r.sheet.th_br[1] = sheet ? 0x505050u : 0x808080u;
    r.sheet.len_belt = 9700;
    r.sheet.len_ignore = 1000;
    r.sheet.dwTh_black = 32768;
    r.sheet.SheetSize[0] = 216000;
    r.sheet.SheetSize[1] = 332000;
    r.sheet.SheetMargin[0] = 11000;
    r.sheet.SheetMargin[1] = r.sheet.SheetMargin[2] = r.sheet.SheetMargin[3] = 400;

    r.detect.pScannerInfo = &r.scanner;
    r.detect.pScanInfo = &r.scan;
    r.detect.pSettingInfo = &r.setting;
}

long CDetect4PointsDuplex::Detect4PointsDuplex(tagMRLIMAGEINFO& front, tagMRLIMAGEINFO* back, int32_t phase) {
    Records& r = m_last;
    buildRecords(r, back, phase);
    const int32_t answer = DetectSlantAndSizeEx(&front, &r.detect.basic);
    m_handle = r.detect.basic.hDetect;
    // The records point into this object; a copy kept for tests must not point at a caller's image.
    r.scan.pImg = nullptr;
    if (answer != 0)
        return RTN_PAR;
    if (phase == 6 && m_info.pFront != nullptr && m_info.pBack != nullptr) {
        const tagDETECTSLANTSIZEEXBASIC& b = r.detect.basic;
        copyResult(*m_info.pFront, b.rectXY, b.rectSize, b.leftTop, b.rightTop, b.leftBottom, b.rightBottom,
                   b.slantVector);
        const tagDETECTSLANTSIZEEX_SCANINFO& s = r.scan;
        copyResult(*m_info.pBack, s.rectXY, s.rectSize, s.leftTop, s.rightTop, s.leftBottom, s.rightBottom,
                   s.slantVector);
    }
    return RTN_OK;
}

void CDetect4PointsDuplex::setTrimData(tagDETECTSLANTSIZEEX_SETTINGINFO& settings) const {
    trims(settings.revise_margin_front, m_info.pFront);
    trims(settings.revise_margin_back, m_info.pBack);
}

void CDetect4PointsDuplex::DumpInfo(const tagDETECTSLANTSIZEEX_ONERADIATE_EX& record) {
    if (const auto* s = static_cast<const tagDETECTSLANTSIZEEX_SCANNERINFO*>(record.pScannerInfo)) {
        MrlLogger::writeLog("[pScannerInfo]");
        MrlLogger::writeLog("cbsize=%d", int(s->cbsize));
        for (int i = 0; i < 2; ++i) {
            MrlLogger::writeLog("sensorPos[%d].x=%d", i, int(s->sensorPos[2 * i]));
            MrlLogger::writeLog("sensorPos[%d].y=%d", i, int(s->sensorPos[2 * i + 1]));
        }
        MrlLogger::writeLog("duplex_offset=%d", int(s->duplex_offset));
        if (s->cbsize >= 49)
            MrlLogger::writeLog("bIsBackBlack=%d", int(s->bIsBackBlack));
    }
    if (const auto* s = static_cast<const tagDETECTSLANTSIZEEX_SCANINFO*>(record.pScanInfo)) {
        MrlLogger::writeLog("[pScanInfo]");
        MrlLogger::writeLog("cbsize=%d", int(s->cbsize));
        MrlLogger::writeLog("shadowID=%d", int(s->shadowID));
        MrlLogger::writeLog("paperSize.cx=%d", int(s->paperSize[0]));
        MrlLogger::writeLog("paperSize.cy=%d", int(s->paperSize[1]));
        MrlLogger::writeLog("topMargin=%d", int(s->topMargin));
        MrlLogger::writeLog("bottomMargin=%d", int(s->bottomMargin));
        MrlLogger::writeLog("leftMargin=%d", int(s->leftMargin));
        MrlLogger::writeLog("rightMargin=%d", int(s->rightMargin));
        MrlLogger::writeLog("DuplexScan=%d", int(s->DuplexScan));
        MrlLogger::writeLog("pImg=0x%08x", unsigned(reinterpret_cast<uintptr_t>(s->pImg)));
        if (s->cbsize >= 209)
            MrlLogger::writeLog("bCarrierSheetMode=%d", int(s->bCarrierSheetMode));
    }
    if (const auto* s = static_cast<const tagDETECTSLANTSIZEEX_SETTINGINFO*>(record.pSettingInfo)) {
        MrlLogger::writeLog("[pSettingInfo]");
        MrlLogger::writeLog("cbsize=%d", int(s->cbsize));
        MrlLogger::writeLog("distance=%d", int(s->distance));
        for (int i = 0; i < 2; ++i)
            MrlLogger::writeLog("simplex_edge_th[%d]=%d", i, int(s->simplex_edge_th[i]));
        for (int i = 0; i < 2; ++i)
            MrlLogger::writeLog("duplex_edge_th[%d]=%d", i, int(s->duplex_edge_th[i]));
        for (int i = 0; i < 2; ++i)
            MrlLogger::writeLog("duplex_br_th[%d]=%d", i, int(s->duplex_br_th[i]));
        for (int i = 0; i < 4; ++i)
            MrlLogger::writeLog("revise_margin_front[%d]=%d", i, int(s->revise_margin_front[i]));
        for (int i = 0; i < 4; ++i)
            MrlLogger::writeLog("revise_margin_back[%d]=%d", i, int(s->revise_margin_back[i]));
        if (s->cbsize >= 130)
            for (int i = 0; i < 2; ++i)
                MrlLogger::writeLog("bIsBaseBack[%d]=%d", i, int(s->bIsBaseBack[i]));
        if (s->cbsize >= 152) {
            MrlLogger::writeLog("dwProcessFlag=%d", int(s->dwProcessFlag));
            MrlLogger::writeLog("dwReserved1=%d", int(s->dwReserved1));
            MrlLogger::writeLog("dwReserved2=%d", int(s->dwReserved2));
            MrlLogger::writeLog("dwReserved3=%d", int(s->dwReserved3));
            MrlLogger::writeLog("dwReserved4=%d", int(s->dwReserved4));
        }
        if (s->cbsize >= 200) {
            for (int i = 0; i < 2; ++i)
                MrlLogger::writeLog("duplex_cs_edge_th[%d]=%d", i, int(s->duplex_cs_edge_th[i]));
            for (int i = 0; i < 2; ++i)
                MrlLogger::writeLog("duplex_cs_br_th[%d]=%d", i, int(s->duplex_cs_br_th[i]));
            MrlLogger::writeLog("csinfo_count=%d", int(s->csinfo_count));
        }
        if (const auto* c = static_cast<const tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO*>(
                s->cbsize >= 192 ? s->pCSInfo : nullptr)) {
            MrlLogger::writeLog("[pCSInfo]");
            MrlLogger::writeLog("cbsize=%d", int(c->cbsize));
            MrlLogger::writeLog("dwTag=%d", int(c->dwTag));
            MrlLogger::writeLog("th_br[0]=%d", int(c->th_br[0]));
            MrlLogger::writeLog("th_br[1]=%d", int(c->th_br[1]));
            MrlLogger::writeLog("len_belt=%d", int(c->len_belt));
            MrlLogger::writeLog("len_ignore=%d", int(c->len_ignore));
            MrlLogger::writeLog("dwTh_black=%d", int(c->dwTh_black));
            MrlLogger::writeLog("SheetSize.cx=%d", int(c->SheetSize[0]));
            MrlLogger::writeLog("SheetSize.cy=%d", int(c->SheetSize[1]));
            for (int i = 0; i < 4; ++i)
                MrlLogger::writeLog("SheetMargin[%d]=%d", i, int(c->SheetMargin[i]));
        }
    }
}

} // namespace Mrl::Pixvo::MRT4
