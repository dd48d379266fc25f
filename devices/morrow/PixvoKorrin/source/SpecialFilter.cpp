// The MR-T4 chain object: its information record, the order and conditions of its steps and the
// records it builds for them.
#include "PixvoKorrin/Chain.h"

#include "PixvoKorrin/CollectArrayForJpeg.h"
#include "PixvoKorrin/CollectArrayForDuplex.h"
#include "PixvoKorrin/CornerSteps.h"
#include "PixvoKorrin/DetectColorOrGray.h"
#include "PixvoKorrin/DetectOutlineDuplex.h"
#include "PixvoKorrin/KorrinLogger.h"
#include "PixvoKorrin/RemoveBorder.h"
#include "PixvoKorrin/Mocr.h"
#include "PixvoKorrin/SRGBConversion.h"
#include "PixvoKorrin/Shading.h"
#include "PixvoKorrin/ResolutionConvert.h"
#include "MrlIp/MrlLogger.h"
#include "RawRows.h"
#include "ThresholdTable.h"

#include <cstring>
#include <new>

namespace Mrl::Pixvo::MRT4 {

using Mrl::MrlLogger;
using Mrl::Pixvo::CImg;

namespace {

// a × b / c truncated toward zero; false when c is 0 or the product overflows.
bool scale(long a, long b, long c, long& out) {
    long product = 0;
    if (c == 0 || __builtin_mul_overflow(a, b, &product))
        return false;
    out = product / c;
    return true;
}

// Sums and differences of driver values wrap instead of overflowing: a nonsense record gives a
// nonsense field, never undefined behaviour.
long add(long a, long b) { return static_cast<long>(static_cast<unsigned long>(a) + static_cast<unsigned long>(b)); }
long sub(long a, long b) { return static_cast<long>(static_cast<unsigned long>(a) - static_cast<unsigned long>(b)); }

bool positive(const Mrl::tagIMAGEINFO& info) { return info.lXResolution > 0 && info.lYResolution > 0; }

} // namespace

// The outline's masks and the shading's corrections of the page being collected, made from its
// lines as they come while they are still in the cache.
class CSpecialFilter::AheadLines final : public CollectedLines {
public:
    Taking begin(const CImg& front, const CImg& back, long width, long height) override {
        const CImg* pages[2] = {&front, &back};
        for (int s = 0; s < 2; ++s) {
            if (masks && !mask[s].begin(*pages[s], width, height)) {
                masks = false;
                mask[0].clear();
                mask[1].clear();
            }
            if (shading[s] != nullptr && !shading[s]->beginAhead(*pages[s], width, height))
                shading[s] = nullptr;
        }
        // The corrected pages reduced as their lines come.
        for (int s = 0; s < 2; ++s) {
            reducing[s] = false;
            if (shading[s] == nullptr || !reduce[s])
                continue;
            const CImg& page = shading[s]->aheadPage();
            convertRecord[s] = chain->buildResolutionConvert(page);
            if (!conv[s])
                conv[s].reset(new (std::nothrow) CResolutionConvertNormal);
            reducing[s] = conv[s] && conv[s]->setInfo(const_cast<CImg&>(page), &convertRecord[s]) == RTN_OK &&
                          conv[s]->beginLines(page) == RTN_OK;
            // The reduction alone reads the corrected lines.
            unreduced[s] = reducing[s] && shading[s]->aheadIntoLine();
            convertFrom[s] = *static_cast<Mrl::tagIMAGEINFO*>(const_cast<CImg&>(page));
            made[s] = 0;
            lineWidth = width;
            lineCount = height;
        }
        // With the masks and both corrections the pages' own samples have no reader left.
        unwritten = masks && shading[0] != nullptr && shading[1] != nullptr;
        return unwritten ? kLinesOnly : masks || shading[0] != nullptr || shading[1] != nullptr ? kLines : kNone;
    }

    void line(const uint16_t* front, const uint16_t* back, long planeWords) override {
        if (masks) {
            mask[0].line(front, planeWords);
            mask[1].line(back, planeWords);
        }
        const uint16_t* sides[2] = {front, back};
        for (int s = 0; s < 2; ++s) {
            const uint8_t* corrected = shading[s] != nullptr ? shading[s]->aheadLine(sides[s], planeWords) : nullptr;
            if (!reducing[s] || corrected == nullptr)
                continue;
            conv[s]->line(corrected, lineWidth);
            if (++made[s] == lineCount && conv[s]->finishLines(converted[s]) != RTN_OK)
                converted[s].deleteImg();
        }
    }

    // The reduced page of the side's corrected page as it is now, made with the same record.
    bool reduced(long s, const CImg& image, const tagRESOLUTIONCONVERTINFO& record) const {
        const Mrl::tagIMAGEINFO& a = convertFrom[s];
        const Mrl::tagIMAGEINFO& i = *static_cast<Mrl::tagIMAGEINFO*>(const_cast<CImg&>(image));
        return reducing[s] && !converted[s].isNull() && i.lpImage == a.lpImage && i.lWidth == a.lWidth &&
               i.lHeight == a.lHeight && i.lSync == a.lSync && i.lBps == a.lBps && i.lSpp == a.lSpp &&
               i.ulRGBOrder == a.ulRGBOrder && i.tImageSize == a.tImageSize && i.lXpos == a.lXpos &&
               i.lYpos == a.lYpos && i.lXResolution == a.lXResolution && i.lYResolution == a.lYResolution &&
               std::memcmp(&record, &convertRecord[s], sizeof record) == 0;
    }

    void drop() {
        masks = unwritten = false;
        for (int s = 0; s < 2; ++s) {
            reduce[s] = reducing[s] = unreduced[s] = false;
            detail::keepPage(converted[s]);
            mask[s].clear();
            if (shading[s] != nullptr)
                shading[s]->dropAhead();
            shading[s] = nullptr;
        }
    }

    CSpecialFilter* chain = nullptr;
    bool masks = false, unwritten = false;
    ShowMask mask[2];
    CShading* shading[2] = {nullptr, nullptr};
    // unreduced: the corrected page's bytes left unwritten, its lines reduced as they come.
    bool reduce[2] = {false, false}, reducing[2] = {false, false}, unreduced[2] = {false, false};
    std::unique_ptr<CResolutionConvertNormal> conv[2];
    tagRESOLUTIONCONVERTINFO convertRecord[2]{};
    Mrl::tagIMAGEINFO convertFrom[2]{};
    CImg converted[2];
    long made[2] = {0, 0}, lineWidth = 0, lineCount = 0;
};

CSpecialFilter::CSpecialFilter() : m_ahead(new AheadLines) { m_ahead->chain = this; }
CSpecialFilter::~CSpecialFilter() = default;

// Lines are taken ahead only for the steps that would read the collected pages as collected: the
// outline when the back is not reversed first, the shading besides when no offset is cut.
void CSpecialFilter::prepareAhead(CImg& image, long state) {
    AheadLines& ahead = *m_ahead;
    ahead.drop();
    if ((state != STATE_PAGE && state != STATE_LAST) || normal(1).pReverseInfo != nullptr)
        return;
    ahead.masks = special(0).pDetect4PointsInfo != nullptr && special(1).pDetect4PointsInfo != nullptr;
    if (m_cutOffset != 0)
        return;
    for (long side = 0; side < 2; ++side) {
        tagSHADINGINFO* record = special(side).pShadingInfo;
        if (record == nullptr)
            continue;
        CIPController& slot = m_special[Shading][side];
        if (!ensure(slot, "Shading", 0))
            continue;
        auto* step = dynamic_cast<CShading*>(slot.ip());
        if (step != nullptr && step->setInfo(image, record) == RTN_OK)
            ahead.shading[side] = step;
        // The reduction next reads the corrected page as corrected where no step between changes it.
        const bool turned = special(0).pFeedingDirectionInfo != nullptr && special(side).pFeedingDirectionInfo != nullptr;
        ahead.reduce[side] = !turned && !special(side).bColorGapCorrect && !normal(side).bReduceMoire;
    }
}

long CSpecialFilter::setInfo(CImg& image, void* record) {
    if (record == nullptr) {
        MrlLogger::writeLog("CSpecialFilter::setInfo return RTN_PAR. (lpInfo == 0)");
        return RTN_PAR;
    }
    m_info = {};
    unsigned long size = 0;
    std::memcpy(&size, record, sizeof size);
    if (size == sizeof(tagFILTERDUPLEXINFO)) {
        const auto* duplex = static_cast<const tagFILTERDUPLEXINFO*>(record);
        KorrinLogger::writeFILTERDUPLEXINFO(duplex);
        KorrinLogger::writeIMAGEINFO(image);
        m_info = *duplex;
    } else if (size == sizeof(tagFILTERSIMPLEXINFO)) {
        const auto* simplex = static_cast<const tagFILTERSIMPLEXINFO*>(record);
        KorrinLogger::writeFILTERSIMPLEXINFO(simplex);
        KorrinLogger::writeIMAGEINFO(image);
        m_info.ulSize = simplex->ulSize;
        m_info.scanInfo = simplex->scanInfo;
        m_info.outputInfo = simplex->outputInfo;
        m_info.normal[0] = m_info.normal[1] = simplex->normal;
        m_info.special[0] = m_info.special[1] = simplex->special;
        m_info.bFolio = false;
    } else {
        MrlLogger::writeLog("CSpecialFilter::setInfo return RTN_PAR. (%d is not match info sizes.)", int(size));
        return RTN_PAR;
    }
    // Resolutions divide later: a record without them is refused before any step runs.
    if (!positive(m_info.scanInfo) || !positive(m_info.outputInfo)) {
        MrlLogger::writeLog("CSpecialFilter::setInfo return RTN_PAR. (resolution is not positive)");
        m_info.ulSize = 0;
        return RTN_PAR;
    }
    tagNORMALFILTERSETUP setup{};
    setup.ulSize = sizeof setup;
    setup.scanInfo = m_info.scanInfo;
    setup.outputInfo = m_info.outputInfo;
    setup.normal[0] = m_info.normal[0];
    setup.normal[1] = m_info.normal[1];
    setup.bFolio = m_info.bFolio;
    const long result = CNormalFilter::setInfo(image, &setup);
    if (result != RTN_OK)
        return result;
    if (checkParamError(0) != RTN_OK)
        return RTN_PAR;
    if (m_info.ulSize == sizeof(tagFILTERDUPLEXINFO) && checkParamError(1) != RTN_OK)
        return RTN_PAR;
    return RTN_OK;
}

long CSpecialFilter::checkParamError(long side) const {
    const auto& n = normal(side);
    const auto& s = special(side);
    if ((n.bAutoSize || n.bSkewCorrection) && s.pDetect4PointsInfo == nullptr)
        return RTN_PAR;
    if (s.bCardScan && (s.pDetect4PointsInfo == nullptr || s.pFeedingDirectionInfo == nullptr))
        return RTN_PAR;
    return RTN_OK;
}

void CSpecialFilter::clear() {
    for (int step = 0; step < SpecialStepCount; ++step)
        if (step != RemoveBorder && step != AddOn)
            for (auto& slot : m_special[step])
                slot.release();
    CNormalFilter::clear();
}

bool CSpecialFilter::rotated(long side) const {
    const auto* p = special(side).pFeedingDirectionInfo;
    return p != nullptr && p->ulDirection == 180;
}

long CSpecialFilter::KorrinFilter(CImg& image, long state) {
    long r = RTN_OK;
    auto run = [&r](long result) {
        if (r == RTN_OK)
            r = result;
        return r == RTN_OK;
    };
    if (m_info.ulSize == sizeof(tagFILTERSIMPLEXINFO)) {
        run(execCollectArrayForSimplex(image, 0, state)) && run(execExtendBitData12To16(image, 0, state)) &&
            run(execDetect4Points(image, 0, state)) && run(execShading(image, 0, state)) &&
            run(execCorrectUnusualScanningDirection(image, 0, state)) && run(execSpecialFilter(image, 0, state)) &&
            run(execNormalFilter(image, 0, state)) && run(execFixPage(image, 0, state));
        return r;
    }
    if (m_info.ulSize != sizeof(tagFILTERDUPLEXINFO))
        return RTN_OK;
    CImg& back = m_backImage;
    // Lines taken ahead serve this run only.
    struct Drop {
        AheadLines& ahead;
        ~Drop() { ahead.drop(); }
    } drop{*m_ahead};
    if (m_info.scanInfo.ulRGBOrder < 3) {
        prepareAhead(image, state);
        if (!run(execCollectArrayForDuplex(image, back, state)))
            return r;
    } else if (!run(execCollectArrayForSimplex(image, 0, state)) || !run(execCollectArrayForSimplex(back, 1, state))) {
        return r;
    }
    // A collected page whose lines went only to the steps that take them ahead holds no bytes of
    // its own until its correction (and, where the lines were reduced as they came, its reduction):
    // a run that stops before that leaves the side empty rather than with bytes it never wrote.
    const bool unwritten = m_ahead->unwritten;
    bool corrected[2] = {false, false};
    auto stop = [&] {
        for (long side = 0; side < 2; ++side) {
            CImg& page = side == 0 ? image : back;
            const bool unreduced = m_ahead->unreduced[side] && page.getImage() == m_ahead->convertFrom[side].lpImage;
            if ((unwritten && !corrected[side]) || unreduced)
                page.deleteImg();
        }
        return r;
    };
    if (!run(execReverse(back, 1, state)) || !run(execDetect4PointsDuplex(image, back, state)) ||
        !run(execCutOffset(image, 0, state)) || !run(execCutOffset(back, 1, state)))
        return stop();
    for (long side = 0; side < 2; ++side) {
        CImg& page = side == 0 ? image : back;
        if (!run(execShading(page, side, state)))
            return stop();
        corrected[side] = true;
        if (!run(execCorrectUnusualScanningDirection(page, side, state)) || !run(execSpecialFilter(page, side, state)))
            return stop();
    }
    if (m_info.bFolio) {
        run(execPutImageOnSide(image, back, state, shadingStep(0), shadingStep(1))) &&
            run(execNormalFolioFilter(image, state)) && run(execFixPage(image, 0, state));
        return r;
    }
    run(execNormalFilter(image, 0, state)) && run(execFixPage(image, 0, state)) &&
        run(execNormalFilter(back, 1, state)) && run(execFixPage(back, 1, state));
    return r;
}

long CSpecialFilter::execSpecialFilter(CImg& image, long side, long state) {
    long r = execMakePage(image, side, state);
    if (r == RTN_OK)
        r = execColorGapCorrect(image, side, state);
    if (r == RTN_OK)
        r = normal(side).bReduceMoire ? execResolutionConvertWithReduceMoire(image, side, state)
                                      : execResolutionConvertNormal(image, side, state);
    for (auto step : {&CSpecialFilter::execRmvShadow, &CSpecialFilter::execRemoveBorder,
                      &CSpecialFilter::execSkewCorrection, &CSpecialFilter::execAutoSize, &CSpecialFilter::execCutOut,
                      &CSpecialFilter::execMocr, &CSpecialFilter::execOcr}) {
        if (r != RTN_OK)
            break;
        r = (this->*step)(image, side, state);
    }
    return r;
}

long CSpecialFilter::execNormalFilter(CImg& image, long side, long state) {
    using F = long (CSpecialFilter::*)(CImg&, long, long);
    static constexpr F steps[] = {
        &CSpecialFilter::execDetectColorOrGray, &CSpecialFilter::execDetectResolution,
        &CSpecialFilter::execEraseBackPage,     &CSpecialFilter::execDropOutColor,
        &CSpecialFilter::execEmphasisColor,     &CSpecialFilter::execColorToGray,
        &CSpecialFilter::execSRGBConversion,    &CSpecialFilter::execGRC,
        &CSpecialFilter::execColorSaturate,     &CSpecialFilter::execEmphasisEdge,
        &CSpecialFilter::execTextImageDirection, &CSpecialFilter::execRotate90x,
        &CSpecialFilter::execGrayToBinary,      &CSpecialFilter::execEPubFilter,
        &CSpecialFilter::execBinIPFilter,       &CSpecialFilter::execAddOn,
        &CSpecialFilter::execIsBlankPage,       &CSpecialFilter::execGray4Bit,
        &CSpecialFilter::execInverse};
    for (F step : steps) {
        const long r = (this->*step)(image, side, state);
        if (r != RTN_OK)
            return r;
    }
    return RTN_OK;
}

long CSpecialFilter::execNormalFolioFilter(CImg& image, long state) {
    using F = long (CSpecialFilter::*)(CImg&, long, long);
    static constexpr F before[] = {&CSpecialFilter::execDetectColorOrGray, &CSpecialFilter::execDetectResolution,
                                   &CSpecialFilter::execEraseBackPage,     &CSpecialFilter::execDropOutColor,
                                   &CSpecialFilter::execEmphasisColor,     &CSpecialFilter::execColorToGray};
    static constexpr F after[] = {
        &CSpecialFilter::execSRGBConversion,    &CSpecialFilter::execColorSaturate,
        &CSpecialFilter::execEmphasisEdge,      &CSpecialFilter::execTextImageDirection,
        &CSpecialFilter::execRotate90x,         &CSpecialFilter::execGrayToBinary,
        &CSpecialFilter::execEPubFilter,        &CSpecialFilter::execBinIPFilter,
        &CSpecialFilter::execAddOn,             &CSpecialFilter::execIsBlankPage,
        &CSpecialFilter::execGray4Bit,          &CSpecialFilter::execInverse};
    for (F step : before)
        if (const long r = (this->*step)(image, 0, state); r != RTN_OK)
            return r;
    if (const long r = execGRCFolio(image, state); r != RTN_OK)
        return r;
    for (F step : after)
        if (const long r = (this->*step)(image, 0, state); r != RTN_OK)
            return r;
    return RTN_OK;
}

long CSpecialFilter::NormalFilterSimplex(CImg& image, void* info, bool front) {
    const long r = setInfo(image, info);
    return r != RTN_OK ? r : execNormalFilter(image, front ? 0 : 1, STATE_PAGE);
}

long CSpecialFilter::NormalFilterFolio(CImg& image, void* info) {
    const long r = setInfo(image, info);
    return r != RTN_OK ? r : execNormalFolioFilter(image, STATE_PAGE);
}

// The records.

tagCOLLECTARRAYINFO CSpecialFilter::buildCollectArray() const {
    tagCOLLECTARRAYINFO r{};
    r.ulSize = sizeof r;
    r.lWidth = const_cast<CSpecialFilter*>(this)->getMaxWidthWithoutDummyPixels(m_info.scanInfo.lWidth,
                                                                                 m_info.scanInfo.lXResolution);
    r.lHeight = m_info.scanInfo.lHeight;
    return r;
}

tagEXTENDBITDATAINFO CSpecialFilter::buildExtendBitData() const {
    tagEXTENDBITDATAINFO r{};
    r.ulSize = sizeof r;
    r.lWidth = m_info.scanInfo.lWidth;
    return r;
}

tagDETECT4POINTSPARAM CSpecialFilter::buildDetect4Points(long side) const {
    tagDETECT4POINTSPARAM r{};
    r.ulSize = sizeof r;
    r.pDetect4PointsInfo = special(side).pDetect4PointsInfo;
    for (long& v : r.lDetectParam)
        v = -1;
    r.lWidth = m_info.scanInfo.lWidth;
    r.lHeight = m_info.scanInfo.lHeight;
    r.bFront = side == 0;
    r.bRotate180 = rotated(side);
    return r;
}

tagDETECT4POINTSDUPLEXINFO CSpecialFilter::buildDetect4PointsDuplex(const CImg& front, CImg& back) const {
    tagDETECT4POINTSDUPLEXINFO r{};
    r.ulSize = sizeof r;
    r.pFront = special(0).pDetect4PointsInfo;
    r.pBack = special(1).pDetect4PointsInfo;
    for (long& v : r.lSensorPosition)
        v = -1;
    r.lWidth = m_info.scanInfo.lWidth;
    r.lHeight = m_info.scanInfo.lHeight;
    r.pBackImage = &back;
    long lines = 0;
    r.lOffset = scale(m_cutOffset, front.getYResolution(), 25400, lines) ? lines : 0;
    r.nShadowId = 1;
    r.bIsBaseBack[0] = rotated(0);
    r.bIsBaseBack[1] = rotated(1);
    r.bCarrierSheetMode = r.pBack != nullptr && r.pBack->ulSize > 200 && r.pBack->bCarrierSheetMode;
    return r;
}

tagCORRECTDIRECTIONINFO CSpecialFilter::buildCorrectDirection(long side) const {
    tagCORRECTDIRECTIONINFO r{};
    r.nCode = 2;
    const auto* frontDirection = special(0).pFeedingDirectionInfo;
    const auto* direction = special(side).pFeedingDirectionInfo;
    r.lLength = frontDirection != nullptr ? frontDirection->lLength : 0;
    if (direction != nullptr) {
        r.lTopMargin = direction->lTopMargin;
        r.lBottomMargin = direction->lBottomMargin;
    }
    r.pDetect4PointsInfo = special(side).pDetect4PointsInfo;
    r.pRemoveShadowInfo = special(side).pRemoveShadowInfo;
    r.bAutoSize = normal(side).bAutoSize;
    return r;
}

tagCUTOFFSETINFO CSpecialFilter::buildCutOffset(long side) const {
    tagCUTOFFSETINFO r{};
    r.ulSize = sizeof r;
    long lines = 0;
    r.lOffset = scale(m_cutOffset, m_info.scanInfo.lYResolution, 25400, lines) ? lines : 0;
    r.lSide = side;
    r.lLength = m_info.scanInfo.lHeight;
    const auto* points = special(side).pDetect4PointsInfo;
    if (normal(side).bAutoSize && points != nullptr)
        r.lLength = add(r.lLength, add(points->lTopMargin, points->lBottomMargin));
    return r;
}

tagCOLORGAPCORRECTINFO CSpecialFilter::buildColorGap(long side) const {
    tagCOLORGAPCORRECTINFO r{};
    r.ulSize = sizeof r;
    r.bRotate180 = rotated(side);
    return r;
}

tagRMVSHADOWPARAM CSpecialFilter::buildRmvShadow(long side) const {
    tagRMVSHADOWPARAM r{};
    r.ulSize = sizeof r;
    const auto* shadow = special(side).pRemoveShadowInfo;
    if (shadow == nullptr)
        return r;
    const long s = m_info.scanInfo.lYResolution, o = m_info.outputInfo.lYResolution;
    const bool turned = rotated(side);
    scale(shadow->lLength, o, s, r.lLength);
    scale(turned ? shadow->lScannerBottomMargin : shadow->lScannerTopMargin, o, s, r.lMargin);
    r.bTop = (side == 0) != turned ? 1 : 0;
    return r;
}

tagCUTOUTINFO CSpecialFilter::buildCutOut(const CImg& image, long side) const {
    tagCUTOUTINFO r{};
    r.ulSize = sizeof r;
    r.pShading = shadingStep(side);
    const auto& out = m_info.outputInfo;
    const auto* points = special(side).pDetect4PointsInfo;
    if (special(side).bCardScan && points != nullptr) {
        r.lSrcXOffset = points->rectDoc.left;
        r.lSrcYOffset = points->rectDoc.top;
        r.lSrcWidth = sub(points->rectDoc.right, points->rectDoc.left);
        r.lSrcHeight = sub(points->rectDoc.bottom, points->rectDoc.top);
        r.lDstXOffset = sub(sub(image.getWidth(), r.lSrcWidth) / 2, out.lXpos);
        long top = 0;
        scale(image.getYResolution(), points->lTopMargin, m_info.scanInfo.lYResolution, top);
        r.lDstYOffset = sub(top, out.lYpos);
    } else {
        r.lSrcXOffset = out.lXpos;
        r.lSrcYOffset = out.lYpos;
        r.lSrcWidth = image.getWidth();
        r.lSrcHeight = image.getHeight();
    }
    r.lDstWidth = out.lWidth;
    r.lDstHeight = out.lHeight;
    return r;
}

tagRESOLUTIONCONVERTINFO CSpecialFilter::buildResolutionConvert(const CImg& image) const {
    tagRESOLUTIONCONVERTINFO r{};
    r.lSize = sizeof r;
    if (image.isNull())
        return r;
    const auto& out = m_info.outputInfo;
    scale(out.lXResolution, image.getWidth(), image.getXResolution(), r.lOutWidth);
    scale(out.lYResolution, image.getHeight(), image.getYResolution(), r.lOutHeight);
    r.lOutXResolution = out.lXResolution;
    r.lOutYResolution = out.lYResolution;
    r.lInWidth = image.getWidth();
    r.lInHeight = image.getHeight();
    r.lInXResolution = image.getXResolution();
    r.lInYResolution = image.getYResolution();
    return r;
}

tagSKEWCORRECTPARAM CSpecialFilter::buildSkewCorrection(long side, long state) const {
    tagSKEWCORRECTPARAM r{};
    const auto* points = special(side).pDetect4PointsInfo;
    const auto& n = normal(side);
    if ((state == STATE_PAGE || state == STATE_LAST) && points != nullptr) {
        const long corners[8] = {points->LeftTop.x,    points->LeftTop.y,    points->RightTop.x,
                                 points->RightTop.y,   points->LeftBottom.x, points->LeftBottom.y,
                                 points->RightBottom.x, points->RightBottom.y};
        std::memcpy(r.lCorner, corners, sizeof corners);
        r.lSlant[0] = points->vectorSlant.x;
        r.lSlant[1] = points->vectorSlant.y;
        r.lOutWidth = m_info.outputInfo.lWidth;
        r.lOutHeight = m_info.outputInfo.lHeight;
        r.bPaperSize = n.bAutoSize;
        r.bRightAlign = m_info.bFolio && side == 0 ? 1 : 0;
        r.pShading = shadingStep(side);
    }
    const tagSKEWCORRECTIONINFO* skew = n.ulSize >= 160 ? n.pSkewCorrectionInfo : nullptr;
    if (skew != nullptr) {
        if (skew->type == 1) {
            const unsigned brightness =
                n.pGRCInfo != nullptr && n.pGRCInfo->ucBrightness != 0 ? n.pGRCInfo->ucBrightness : 128;
            r.bAdjustByContents = 1;
            r.ucLevel = detail::kThresholdTable[brightness];
        }
        if (skew->ulSize >= 16 && (skew->fill == 1 || skew->fill == 2)) {
            r.pShading = nullptr;
            r.ulFillColour = skew->fill == 1 ? 0xFFFFFFFFu : 0;
        }
    }
    return r;
}

tagAUTOSIZEINFO CSpecialFilter::buildAutoSize(long side) const {
    tagAUTOSIZEINFO r{};
    r.ulSize = sizeof r;
    if (const auto* points = special(side).pDetect4PointsInfo) {
        r.lX = points->rectDoc.left;
        r.lY = points->rectDoc.top;
        r.lWidth = sub(points->rectDoc.right, points->rectDoc.left);
        r.lHeight = sub(points->rectDoc.bottom, points->rectDoc.top);
    }
    return r;
}

bool CSpecialFilter::rescaleCorners(long side, long rx, long ry, long sx, long sy) {
    tagDETECT4POINTSINFO* points = special(side).pDetect4PointsInfo;
    if (points == nullptr)
        return true;
    if (sx == 0 || sy == 0)
        return false;
    long* xs[] = {&points->LeftTop.x, &points->RightTop.x, &points->LeftBottom.x, &points->RightBottom.x,
                  &points->rectDoc.left, &points->rectDoc.right};
    long* ys[] = {&points->LeftTop.y, &points->RightTop.y, &points->LeftBottom.y, &points->RightBottom.y,
                  &points->rectDoc.top, &points->rectDoc.bottom};
    for (long* v : xs)
        scale(*v, rx, sx, *v);
    for (long* v : ys)
        scale(*v, ry, sy, *v);
    return true;
}

// The operations.

#define PIXVO_SLOT(step, name, mode)                                                                                   \
    CIPController& slot = m_special[step][side ? 1 : 0];                                                               \
    if (!ensure(slot, name, mode))                                                                                     \
        return RTN_MEMORY;

namespace {

bool collectable(const CImg& image) {
    return image.isNull() ||
           ((image.getBps() == 8 || image.getBps() == 12) && (image.getSpp() == 1 || image.getSpp() == 3));
}

} // namespace

long CSpecialFilter::execCollectArrayForSimplex(CImg& image, long side, long state) {
    if (!collectable(image))
        return RTN_PAR;
    PIXVO_SLOT(CollectSimplex, "CCollectArrayForJpeg", 4)
    tagCOLLECTARRAYINFO record = buildCollectArray();
    return execIP(slot, image, &record, state);
}

long CSpecialFilter::execCollectArrayForDuplex(CImg& front, CImg& back, long state) {
    if (!collectable(front))
        return RTN_PAR;
    CIPController& slot = m_special[CollectDuplex][0];
    if (slot.ip() == nullptr) {
        auto* step = new (std::nothrow) CCollectArrayForJpeg(true);
        if (step == nullptr)
            return RTN_MEMORY;
        slot.set(std::unique_ptr<CIPBase>(step), 4);
    }
    auto* collect = static_cast<CCollectArrayForJpeg*>(slot.ip());
    tagCOLLECTARRAYINFO record = buildCollectArray();
    collect->setBackImage(back);
    const AheadLines& ahead = *m_ahead;
    const bool taking = ahead.masks || ahead.shading[0] != nullptr || ahead.shading[1] != nullptr;
    collect->setLines(taking ? m_ahead.get() : nullptr);
    const long result = execIP(slot, front, &record, state);
    collect->setLines(nullptr);
    collect->getBackImage(back);
    return result;
}

long CSpecialFilter::execExtendBitData12To16(CImg& image, long, long state) {
    const long side = 0;
    PIXVO_SLOT(ExtendBitData, "CExtendBitData12To16", 0)
    tagEXTENDBITDATAINFO record = buildExtendBitData();
    return execIP(slot, image, &record, state);
}

long CSpecialFilter::execDetect4Points(CImg& image, long side, long state) {
    if (special(side).pDetect4PointsInfo == nullptr)
        return RTN_OK;
    PIXVO_SLOT(Detect4Points, "IPDummy", 2)
    tagDETECT4POINTSPARAM record = buildDetect4Points(side);
    return execIP(slot, image, &record, state);
}

long CSpecialFilter::execDetect4PointsDuplex(CImg& front, CImg& back, long state) {
    if (special(0).pDetect4PointsInfo == nullptr || special(1).pDetect4PointsInfo == nullptr)
        return RTN_OK;
    CIPController& slot = m_special[Detect4PointsDuplex][0];
    if (!placeCornerStep(slot, "DetectOutlineDuplex", 2))
        return RTN_MEMORY;
    tagDETECT4POINTSDUPLEXINFO record = buildDetect4PointsDuplex(front, back);
    auto* outline = m_ahead->masks ? dynamic_cast<CDetectOutlineDuplex*>(slot.ip()) : nullptr;
    // Unwritten pages are read through their masks or not at all.
    if (m_ahead->unwritten &&
        (outline == nullptr || !m_ahead->mask[0].matches(front) || !m_ahead->mask[1].matches(back)))
        return RTN_PAR;
    if (outline != nullptr)
        outline->lendMasks(&m_ahead->mask[0], &m_ahead->mask[1]);
    const long result = execIP(slot, front, &record, state);
    if (outline != nullptr)
        outline->lendMasks(nullptr, nullptr);
    m_ahead->masks = false;
    return result;
}

long CSpecialFilter::execShading(CImg& image, long side, long state) {
    tagSHADINGINFO* record = special(side).pShadingInfo;
    if (record == nullptr)
        return RTN_OK;
    PIXVO_SLOT(Shading, "Shading", 0)
    // An unwritten page has its corrected lines made, or nothing to correct.
    if (m_ahead->unwritten && (state == STATE_PAGE || state == STATE_LAST) &&
        (m_ahead->shading[side ? 1 : 0] != slot.ip() || !m_ahead->shading[side ? 1 : 0]->aheadReady(image)))
        return RTN_PAR;
    return execIP(slot, image, record, state);
}

long CSpecialFilter::execCorrectUnusualScanningDirection(CImg& image, long side, long state) {
    if (special(0).pFeedingDirectionInfo == nullptr || special(side).pFeedingDirectionInfo == nullptr)
        return RTN_OK;
    PIXVO_SLOT(CorrectDirection, "CorrectUnusualScanningDirection", 4)
    tagCORRECTDIRECTIONINFO record = buildCorrectDirection(side);
    return execIP(slot, image, &record, state);
}

long CSpecialFilter::execMakePage(CImg& image, long side, long state) {
    PIXVO_SLOT(MakePage, "MakePage", 4)
    tagMAKEPAGEINFO record{0};
    return execIP(slot, image, &record, state);
}

long CSpecialFilter::execFixPage(CImg& image, long side, long state) {
    PIXVO_SLOT(FixPage, "MakePage", 4)
    tagMAKEPAGEINFO record{static_cast<unsigned int>(m_info.outputInfo.ulRGBOrder)};
    return execIP(slot, image, &record, state);
}

long CSpecialFilter::execCutOffset(CImg& image, long side, long state) {
    PIXVO_SLOT(CutOffset, "CutOffset", 0)
    tagCUTOFFSETINFO record = buildCutOffset(side);
    return execIP(slot, image, &record, state);
}

long CSpecialFilter::execColorGapCorrect(CImg& image, long side, long state) {
    if (!special(side).bColorGapCorrect || image.getSpp() != 3 || image.getYResolution() >= 400)
        return RTN_OK;
    PIXVO_SLOT(ColorGapCorrect, "ColorGapCorrect", 2)
    tagCOLORGAPCORRECTINFO record = buildColorGap(side);
    return execIP(slot, image, &record, state);
}

long CSpecialFilter::execRmvShadow(CImg& image, long side, long state) {
    if (special(side).pRemoveShadowInfo == nullptr)
        return RTN_OK;
    PIXVO_SLOT(RmvShadow, "RmvShadow", 4)
    tagRMVSHADOWPARAM record = buildRmvShadow(side);
    return execIP(slot, image, &record, state);
}

long CSpecialFilter::execRemoveBorder(CImg& image, long side, long state) {
    const tagREMOVEBORDERINFO* border = special(side).pRemoveBorderInfo;
    if (border == nullptr)
        return RTN_OK;
    if (special(side).pDetect4PointsInfo == nullptr)
        return RTN_SEQ;
    PIXVO_SLOT(RemoveBorder, "RemoveBorder", 4)
    tagREMOVEBORDERPARAM record{sizeof(tagREMOVEBORDERPARAM), border->lWord, nullptr, nullptr};
    // The whole page (or its last strip) takes the edge lists the duplex outline detector kept for
    // this page, mapped from the scanned page's resolution to this page's.
    const auto* outline = dynamic_cast<const MRT4::CDetectOutlineDuplex*>(m_special[Detect4PointsDuplex][0].ip());
    const bool ranOnThisPage = m_info.ulSize == sizeof(tagFILTERDUPLEXINFO) && special(0).pDetect4PointsInfo &&
                               special(1).pDetect4PointsInfo;
    if ((state == STATE_PAGE || state == STATE_LAST) && outline != nullptr && ranOnThisPage) {
        const MRT4::CDetectInfo& lists = outline->detectInfo();
        record.pLeftEdge = const_cast<MRT4::EdgeList*>(side == 0 ? &lists.frontLeft() : &lists.backLeft());
        record.pRightEdge = const_cast<MRT4::EdgeList*>(side == 0 ? &lists.frontRight() : &lists.backRight());
        const long xdpi = image.getXResolution() > 0 ? image.getXResolution() : m_info.scanInfo.lXResolution;
        const long ydpi = image.getYResolution() > 0 ? image.getYResolution() : m_info.scanInfo.lYResolution;
        if (auto* step = dynamic_cast<MRT4::CRemoveBorder*>(slot.ip()))
            step->setScale(xdpi, m_info.scanInfo.lXResolution, ydpi, m_info.scanInfo.lYResolution);
    }
    return execIP(slot, image, &record, state);
}

long CSpecialFilter::execCutOut(CImg& image, long side, long state) {
    if (normal(side).bAutoSize || normal(side).bSkewCorrection || image.isNull())
        return RTN_OK;
    if (special(side).bCardScan && m_info.scanInfo.lYResolution <= 0)
        return RTN_PAR;
    CIPController& slot = m_special[CutOut][side ? 1 : 0];
    if (!placeCornerStep(slot, "CutOut", 4))
        return RTN_MEMORY;
    tagCUTOUTINFO record = buildCutOut(image, side);
    return execIP(slot, image, &record, state);
}

// The code-line steps collect the page: they read whole pages only. One per side, kept with the
// combiner it holds for the chain's life.
long CSpecialFilter::execMocr(CImg& image, long side, long state) {
    tagMOCRINFO* record = special(side).pMocrInfo;
    if (record == nullptr)
        return RTN_OK;
    CIPController& slot = m_special[Mocr][side ? 1 : 0];
    if (slot.ip() == nullptr) {
        auto* step = new (std::nothrow) CMocr;
        if (step == nullptr)
            return RTN_MEMORY;
        slot.set(std::unique_ptr<CIPBase>(step), 4);
    }
    return execIP(slot, image, record, state);
}

long CSpecialFilter::execOcr(CImg& image, long side, long state) {
    tagOCRINFO* record = special(side).pOcrInfo;
    if (record == nullptr)
        return RTN_OK;
    CIPController& slot = m_special[Ocr][side ? 1 : 0];
    if (slot.ip() == nullptr) {
        auto* step = new (std::nothrow) COcr;
        if (step == nullptr)
            return RTN_MEMORY;
        slot.set(std::unique_ptr<CIPBase>(step), 4);
    }
    return execIP(slot, image, record, state);
}

long CSpecialFilter::execSRGBConversion(CImg& image, long side, long state) {
    const tagSRGBCONVERSIONINFO* source = special(side).pSRGBConversionInfo;
    const auto& front = normal(0);
    if (source == nullptr || (front.pDropOutColorInfo != nullptr && front.pEraseBackPageInfo != nullptr))
        return RTN_OK;
    tagSRGBCONVERSIONINFO record = *source;
    // Photo tone, or a light adjustment of both sides, takes the feeder's own matrix.
    const long twoSides = m_adjustLight.offsetTableSelector();
    if (record.Type != 2 && normal(side).bPhoto) {
        getSRGBMatrixFeederPhoto(reinterpret_cast<long(*)[3]>(record.Matrix), twoSides);
        record.Type = 2;
    } else if (record.Type != 2 && twoSides != 0) {
        getSRGBMatrixFeeder(reinterpret_cast<long(*)[3]>(record.Matrix), twoSides);
        record.Type = 2;
    }
    PIXVO_SLOT(SRGBConversion, "SRGBConversion", 0)
    return execIP(slot, image, &record, state);
}

long CSpecialFilter::execColorSaturate(CImg& image, long side, long state) {
    if (!normal(side).bColorSaturation)
        return RTN_OK;
    PIXVO_SLOT(ColorSaturate, "ColorSaturate", 4)
    return execIP(slot, image, nullptr, state);
}

long CSpecialFilter::execAddOn(CImg& image, long side, long state) {
    tagADDONINFO* record = special(side).pAddOnInfo;
    if (record == nullptr)
        return RTN_OK;
    PIXVO_SLOT(AddOn, "AddOn", 4)
    return execIP(slot, image, record, state);
}

long CSpecialFilter::execDetectResolution(CImg& image, long side, long state) {
    if (!normal(side).bDetectResolution)
        return RTN_OK;
    PIXVO_SLOT(DetectResolution, "DetectRes", 4)
    long detected = 0;
    tagDETECTRESINFO record{sizeof(tagDETECTRESINFO), &detected, {{0, 0, 0, 0}}};
    const long result = execIP(slot, image, &record, state);
    if (result != RTN_OK || (state != STATE_PAGE && state != STATE_LAST) || detected <= 0)
        return result;
    if (!rescaleCorners(side, detected, detected, image.getXResolution(), image.getYResolution()))
        return RTN_PAR;
    // The page itself goes to the detected resolution through a step of its own.
    tagRESOLUTIONCONVERTINFO convert{};
    convert.lSize = sizeof convert;
    if (!scale(detected, image.getWidth(), image.getXResolution(), convert.lOutWidth) ||
        !scale(detected, image.getHeight(), image.getYResolution(), convert.lOutHeight))
        return RTN_PAR;
    convert.lOutXResolution = convert.lOutYResolution = detected;
    convert.lInWidth = image.getWidth();
    convert.lInHeight = image.getHeight();
    convert.lInXResolution = image.getXResolution();
    convert.lInYResolution = image.getYResolution();
    CResolutionConvertNormal step;
    const long converted = step.setInfo(image, &convert);
    return converted != RTN_OK ? converted : step.IP(image);
}

long CSpecialFilter::execDetectColorOrGray(CImg& image, long side, long state) {
    tagDETECTCOLORORGRAYINFO* record = normal(side).pDetectColorOrGrayInfo;
    if (record == nullptr)
        return RTN_OK;
    if (normal(side).pGrayToBinaryInfo == nullptr)
        return RTN_PAR;
    auto& slot = m_steps[CNormalFilter::SlotDetectColorOrGray][side ? 1 : 0];
    if (!ensure(slot, "DetectColorOrGray", 4))
        return RTN_MEMORY;
    ColorOrGrayThresholdBuilderImp builder;
    builder.setOffsetTableSelector(m_adjustLight.offsetTableSelector());
    int colourMode = 0;
    tagDETECTCOLORORGRAYPARAM param = buildDetectColorOrGray(record, &builder, &colourMode);
    const long result = execIP(slot, image, &param, state);
    if (result == RTN_OK && (state == STATE_PAGE || state == STATE_LAST))
        applyColorOrGray(colourMode, normal(side), m_setup.outputInfo);
    return result;
}

long CSpecialFilter::execResolutionConvertNormal(CImg& image, long side, long state) {
    auto& slot = m_steps[CNormalFilter::SlotResolutionConvert][side ? 1 : 0];
    if (!ensure(slot, "ResolutionConvert", 4))
        return RTN_MEMORY;
    if (!image.isNull() && (image.getXResolution() <= 0 || image.getYResolution() <= 0))
        return RTN_PAR;
    tagRESOLUTIONCONVERTINFO record = buildResolutionConvert(image);
    if ((state == STATE_PAGE || state == STATE_LAST) &&
        !rescaleCorners(side, m_info.outputInfo.lXResolution, m_info.outputInfo.lYResolution,
                        m_info.scanInfo.lXResolution, m_info.scanInfo.lYResolution))
        return RTN_PAR;
    // The page reduced as it was corrected: the slot ends as after a whole page. An unwritten
    // corrected page is read through its reduction or not at all.
    const bool whole = state == STATE_PAGE || state == STATE_LAST;
    const long s = side ? 1 : 0;
    if (whole && m_ahead->unreduced[s] && image.getImage() == m_ahead->convertFrom[s].lpImage &&
        !m_ahead->reduced(s, image, record))
        return RTN_PAR;
    if (whole && m_ahead->reduced(s, image, record)) {
        slot.m_imgList.PopAll();
        slot.m_bFirst = true;
        detail::keepPage(image);
        image.attachImg(m_ahead->converted[side ? 1 : 0]);
        m_ahead->unreduced[s] = false;
        // The step's turn, logged as the slot logs its calls.
        MrlLogger::writeLog("%30s.IP[%d] return %d", slot.ip()->getName(), int(state), int(RTN_OK));
        return RTN_OK;
    }
    return execIP(slot, image, &record, state);
}

long CSpecialFilter::execResolutionConvertWithReduceMoire(CImg& image, long side, long state) {
    auto& slot = m_steps[CNormalFilter::SlotResolutionConvertMoire][side ? 1 : 0];
    if (!ensure(slot, "ResolutionConvertWithReduceMoire", 4))
        return RTN_MEMORY;
    if (!image.isNull() && (image.getXResolution() <= 0 || image.getYResolution() <= 0))
        return RTN_PAR;
    tagRESOLUTIONCONVERTINFO record = buildResolutionConvert(image);
    if ((state == STATE_PAGE || state == STATE_LAST) &&
        !rescaleCorners(side, m_info.outputInfo.lXResolution, m_info.outputInfo.lYResolution,
                        m_info.scanInfo.lXResolution, m_info.scanInfo.lYResolution))
        return RTN_PAR;
    return execIP(slot, image, &record, state);
}

long CSpecialFilter::execSkewCorrection(CImg& image, long side, long state) {
    if (!normal(side).bSkewCorrection)
        return RTN_OK;
    if (special(side).pDetect4PointsInfo == nullptr)
        return RTN_SEQ;
    auto& slot = m_steps[CNormalFilter::SlotSkewCorrection][side ? 1 : 0];
    if (!placeCornerStep(slot, "SkewCorrection", 4))
        return RTN_MEMORY;
    tagSKEWCORRECTPARAM record = buildSkewCorrection(side, state);
    return execIP(slot, image, &record, state);
}

long CSpecialFilter::execAutoSize(CImg& image, long side, long state) {
    if (!normal(side).bAutoSize || normal(side).bSkewCorrection)
        return RTN_OK;
    if (special(side).pDetect4PointsInfo == nullptr)
        return RTN_SEQ;
    auto& slot = m_steps[CNormalFilter::SlotAutoSize][side ? 1 : 0];
    if (!ensure(slot, "AutoSize", 4))
        return RTN_MEMORY;
    tagAUTOSIZEINFO record = buildAutoSize(side);
    return execIP(slot, image, &record, state);
}

long CSpecialFilter::execGrayToBinary(CImg& image, long side, long state) {
    tagGRAYTOBINARYINFO* record = normal(side).pGrayToBinaryInfo;
    if (record != nullptr && normal(side).bDetectResolution && record->Method == 0)
        record->Method = 13;
    return CNormalFilter::execGrayToBinary(image, side, state);
}

long CSpecialFilter::execRotate90x(CImg& image, long side, long state) {
    tagROTATE90XINFO* record = normal(side).pRotate90xInfo;
    if (record == nullptr || !special(side).bCardScan)
        return CNormalFilter::execRotate90x(image, side, state);
    const long degree = record->lDegree;
    record->lDegree = (360 - degree % 360) % 360;
    const long result = CNormalFilter::execRotate90x(image, side, state);
    if (degree != 0)
        record->lDegree = degree;
    return result;
}

long CSpecialFilter::execReverse(CImg& image, long side, long state) {
    return CNormalFilter::execReverse(image, side, state);
}

} // namespace Mrl::Pixvo::MRT4
