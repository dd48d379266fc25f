// The ordinary filters: their set-up, the strip protocol over the step slots and the generic steps.
#include "PixvoKorrin/Chain.h"
#include "PixvoKorrin/AddOn.h"
#include "PixvoKorrin/ColorGapCorrect.h"
#include "PixvoKorrin/FilterSteps.h"
#include "PixvoKorrin/GeometrySteps.h"
#include "PixvoKorrin/GrayToBinary.h"
#include "PixvoKorrin/MeasureSteps.h"
#include "PixvoKorrin/RawSteps.h"
#include "PixvoKorrin/GRC.h"
#include "PixvoKorrin/ToneSteps.h"
#include "PixvoKorrin/Shading.h"

#include "MorrowPlatform.h"
#include "MrlIp/MrlLogger.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Mrl::Pixvo {

using Mrl::MrlLogger;

std::string debugLogPath() { return morrow::DebugDir() + morrow::kPixvoLogName; }

namespace {

bool knownVersion(unsigned long size) {
    return size == 120 || size == 136 || size == 144 || size == 160 || size == 168;
}

// Copies a normal record of its own version into a 168-byte slot, the rest zero; reads nothing
// beyond `available` bytes of the source.
void takeNormal(tagNORMALFILTERINFO& slot, const unsigned char* source, unsigned long available) {
    slot = {};
    unsigned long size = 0;
    std::memcpy(&size, source, sizeof size);
    std::memcpy(&slot, source, std::min({size, available, sizeof slot}));
}

} // namespace

long CIPController::IPLast(CImg& image, void* info) {
    long result = RTN_OK;
    try {
        if (m_bFirst)
            m_imgList.PopAll();
        if (m_nMode == 4) {
            if (!m_imgList.PushBack(image)) {
                result = RTN_PAR;
            } else if (!m_pIP->IPStrips(m_imgList, image, info, result)) {
                m_imgList.SpliceAndPopAll(image);
                result = m_pIP->setInfo(image, info);
                if (result == RTN_OK)
                    result = m_pIP->IP(image);
            }
        } else if (m_bFirst) {
            result = m_pIP->setInfo(image, info);
            if (result == RTN_OK)
                result = m_pIP->IP(image);
        } else if (!image.isNull() || m_nMode == 2 || m_nMode == 3) {
            result = m_pIP->setInfoLast(image, info);
            if (result == RTN_OK)
                result = m_pIP->IPLast(image);
        }
    } catch (const std::bad_alloc&) {
        result = RTN_MEMORY;
    } catch (...) {
        result = RTN_PAR;
    }
    m_imgList.PopAll();
    m_bFirst = true;
    return result;
}

CNormalFilter::CNormalFilter() {
    try {
        MrlLogger::createLogger(debugLogPath().c_str());
    } catch (...) {
    }
}

CNormalFilter::~CNormalFilter() { MrlLogger::releaseLogger(); }

long CNormalFilter::setInfo(CImg&, void* setup) {
    if (setup == nullptr)
        return RTN_PAR;
    m_setup = {};
    unsigned long size = 0;
    std::memcpy(&size, setup, sizeof size);
    const auto* bytes = static_cast<const unsigned char*>(setup);
    auto versionAt = [&](unsigned long at) {
        unsigned long v = 0;
        std::memcpy(&v, bytes + at, sizeof v);
        return v;
    };
    if (size == 336 || size == 352 || size == 360 || size == 376 || size == 384) {
        if (!knownVersion(versionAt(216)))
            return RTN_PAR;
        m_setup.ulSize = 384;
        std::memcpy(&m_setup.scanInfo, bytes + 8, 2 * sizeof(Mrl::tagIMAGEINFO));
        takeNormal(m_setup.normal[0], bytes + 216, size - 216);
        return cehckInfoSEQError(0);
    }
    if (size == 464 || size == 496 || size == 512 || size == 544 || size == 560) {
        // The shorter two-sided forms keep the offsets of the full one; bytes beyond their size
        // read as zero.
        unsigned char full[sizeof(tagNORMALFILTERSETUP)] = {};
        std::memcpy(full, bytes, size);
        unsigned long front = 0, back = 0;
        std::memcpy(&front, full + 216, sizeof front);
        std::memcpy(&back, full + 384, sizeof back);
        if (!knownVersion(front) || !knownVersion(back))
            return RTN_PAR;
        m_setup.ulSize = 560;
        std::memcpy(&m_setup.scanInfo, full + 8, 2 * sizeof(Mrl::tagIMAGEINFO));
        takeNormal(m_setup.normal[0], full + 216, 168);
        takeNormal(m_setup.normal[1], full + 384, 168);
        m_setup.bFolio = full[552] != 0;
        const long result = cehckInfoSEQError(0);
        return result != RTN_OK ? result : cehckInfoSEQError(1);
    }
    return RTN_PAR;
}

long CNormalFilter::cehckInfoSEQError(long side) {
    const tagNORMALFILTERINFO& n = normal(side);
    if (n.pGrayToBinaryInfo == nullptr || n.pGrayToBinaryInfo->Method != 8)
        return RTN_OK;
    if (n.pEraseBackPageInfo != nullptr)
        return RTN_SEQ;
    if (n.pDetectColorOrGrayInfo == nullptr && n.pGRCInfo != nullptr && n.pGRCInfo->ucBrightness != 0 &&
        n.pGRCInfo->ucContrast != 0)
        return RTN_SEQ;
    return RTN_OK;
}

void CNormalFilter::clear() {
    for (int step = 0; step < NormalStepCount; ++step)
        if (step != SlotReverse)
            for (auto& slot : m_steps[step])
                slot.release();
    m_putImageOnSide.release();
}

long CNormalFilter::setOcrPath(const char* path) {
    if (path == nullptr)
        return -1;
    const size_t length = strnlen(path, sizeof m_ocrPath);
    if (length >= sizeof m_ocrPath)
        return -1;
    std::memcpy(m_ocrPath, path, length + 1);
    return 0;
}

bool CNormalFilter::ensure(CIPController& controller, const char* name, int mode, long result) {
    if (controller.ip() != nullptr)
        return true;
    CIPBase* step = makeFilterStep(name);
    if (step == nullptr && std::strcmp(name, "AddOn") == 0)
        step = new (std::nothrow) MRT4::CAddOn;
    if (step == nullptr)
        step = makeRawStep(name);
    if (step == nullptr)
        step = makeToneStep(name);
    if (step == nullptr)
        step = makeGeometryStep(name);
    if (step == nullptr)
        step = makeMeasureStep(name);
    if (step != nullptr) {
        controller.set(std::unique_ptr<CIPBase>(step), mode);
        return true;
    }
    step = std::strcmp(name, "GrayToBinary") == 0 ? static_cast<CIPBase*>(new (std::nothrow) CGrayToBinary)
           : std::strcmp(name, "IPDummy") == 0 ? static_cast<CIPBase*>(new (std::nothrow) CIPDummy)
                    : std::strcmp(name, "ColorGapCorrect") == 0 ? static_cast<CIPBase*>(new (std::nothrow) CColorGapCorrect)
                    : std::strcmp(name, "Shading") == 0 ? static_cast<CIPBase*>(new (std::nothrow) MRT4::CShading)
                                                                : new (std::nothrow) CIPPlaceholder(name, result);
    if (step == nullptr)
        return false;
    controller.set(std::unique_ptr<CIPBase>(step), mode);
    return true;
}

long CNormalFilter::execIP(CIPController& controller, CImg& image, void* info, long state) {
    CIPBase* ip = controller.ip();
    long result = RTN_OK;
    auto strip = [&]() -> long {
        if (controller.m_nMode == 4) {
            // A strip that does not fit the page collected so far stays with the caller.
            const bool taken = controller.m_imgList.PushBack(image);
            controller.m_bFirst = false;
            return taken ? RTN_OK : RTN_PAR;
        }
        if (image.isNull())
            return RTN_OK;
        long r = RTN_OK;
        if (controller.m_bFirst) {
            controller.m_bFirst = false;
            r = ip->setInfoFirst(image, info);
            if (r == RTN_OK)
                r = ip->IPFirst(image);
        } else {
            r = ip->setInfoMiddle(image, info);
            if (r == RTN_OK)
                r = ip->IPMiddle(image);
        }
        return r;
    };
    try {
        switch (state) {
        case STATE_PAGE:
            controller.m_bFirst = true;
            controller.m_imgList.PopAll();
            result = ip->setInfo(image, info);
            if (result == RTN_OK)
                result = ip->IP(image);
            break;
        case STATE_FIRST:
            controller.m_bFirst = true;
            controller.m_imgList.PopAll();
            result = strip();
            break;
        case STATE_MIDDLE:
            if (controller.m_bFirst)
                controller.m_imgList.PopAll();
            result = strip();
            break;
        case STATE_LAST:
            result = controller.IPLast(image, info);
            break;
        default:
            result = RTN_STATE;
        }
    } catch (const std::bad_alloc&) {
        result = RTN_MEMORY;
    } catch (...) {
        result = RTN_PAR;
    }
    MrlLogger::writeLog("%30s.IP[%d] return %d", ip != nullptr ? ip->getName() : "", int(state), int(result));
    return result;
}

long CNormalFilter::coreStep(Step step, const char* name, int mode, CImg& image, long side, long state,
                             void* record) {
    CIPController& slot = m_steps[step][side ? 1 : 0];
    if (!ensure(slot, name, mode))
        return RTN_MEMORY;
    return execIP(slot, image, record, state);
}

long CNormalFilter::coreDropOutColor(CImg& image, long side, long state, tagDROPOUTCOLORINFO* record) {
    return coreStep(SlotDropOutColor, "DropOutColor", 0, image, side, state, record);
}

long CNormalFilter::coreEmphasisColor(CImg& image, long side, long state, tagEMPHASISCOLORINFO* record) {
    return coreStep(SlotEmphasisColor, "EmphasisColor", 0, image, side, state, record);
}

long CNormalFilter::coreEraseBackPage(CImg& image, long side, long state, tagERASEBACKPAGEINFO* record) {
    return coreStep(SlotEraseBackPage, "EraseBackPage", 0, image, side, state, record);
}

long CNormalFilter::coreColorToGray(CImg& image, long side, long state) {
    return coreStep(SlotColorToGray, "ColorToGray", 0, image, side, state, nullptr);
}

long CNormalFilter::execDropOutColor(CImg& image, long side, long state) {
    tagDROPOUTCOLORINFO* record = normal(side).pDropOutColorInfo;
    return record == nullptr ? RTN_OK : coreDropOutColor(image, side, state, record);
}

long CNormalFilter::execEmphasisColor(CImg& image, long side, long state) {
    tagEMPHASISCOLORINFO* record = normal(side).pEmphasisColorInfo;
    return record == nullptr ? RTN_OK : coreEmphasisColor(image, side, state, record);
}

long CNormalFilter::execEraseBackPage(CImg& image, long side, long state) {
    tagERASEBACKPAGEINFO* record = normal(side).pEraseBackPageInfo;
    return record == nullptr ? RTN_OK : coreEraseBackPage(image, side, state, record);
}

long CNormalFilter::execColorToGray(CImg& image, long side, long state) {
    if (image.getSpp() != 3 || m_setup.outputInfo.lSpp != 1)
        return RTN_OK;
    return coreColorToGray(image, side, state);
}

long CNormalFilter::grcMode(long side, bool& flag) const {
    const tagNORMALFILTERINFO& n = normal(side);
    flag = n.bPhoto != 0;
    if (m_setup.outputInfo.lSpp == 3)
        return COLOR_MODE_COLOR;
    if (m_setup.outputInfo.lBps == 1) {
        if (n.pGrayToBinaryInfo == nullptr)
            return -1;
        flag = n.pGrayToBinaryInfo->Method == 1;
        return COLOR_MODE_BINARY;
    }
    return COLOR_MODE_GRAY;
}

long CNormalFilter::coreGRC(CImg& image, long side, long state, tagGRCINFO* record, long mode, bool photo,
                            bool errorDiffusion) {
    CIPController& slot = m_steps[SlotGRC][side ? 1 : 0];
    if (!ensure(slot, "GRC", 0))
        return RTN_MEMORY;
    if (auto* grc = dynamic_cast<CGRC*>(slot.ip()))
        grc->setMode(mode, photo, errorDiffusion);
    return execIP(slot, image, record, state);
}

long CNormalFilter::execGRC(CImg& image, long side, long state) {
    tagGRCINFO* record = normal(side).pGRCInfo;
    if (record == nullptr)
        return RTN_OK;
    bool flag = false;
    const long mode = grcMode(side, flag);
    if (mode < 0)
        return RTN_PAR;
    return coreGRC(image, side, state, record, mode, flag, flag);
}

long CNormalFilter::execGRCFolio(CImg& image, long state) {
    if (image.isNull())
        return RTN_OK;
    Mrl::tagIMAGEINFO* info = image;
    const long width = info->lWidth;
    const long xpos = info->lXpos;
    info->lWidth = width / 2;
    long result = execGRC(image, 0, state);
    info = image;
    info->lWidth = width;
    if (result != RTN_OK)
        return result;
    info->lXpos = width / 2;
    info->lWidth = width / 2;
    result = execGRC(image, 1, state);
    info = image;
    info->lXpos = xpos;
    info->lWidth = width;
    return result;
}

bool CNormalFilter::buildEdgeEmphasis(const CImg& image, long side, tagEMPHASISEDGEPARAM& out) const {
    return edgeEmphasisOf(image, normal(side).pEmphasisEdgeInfo, out);
}

bool CNormalFilter::edgeEmphasisOf(const CImg& image, const tagEMPHASISEDGEINFO* record,
                                   tagEMPHASISEDGEPARAM& out) {
    static constexpr long colour[6][6] = {{1, 1, 8, 0, 0, 0},         {192, 1, 8, 1, 1, 16},
                                          {1, 1, 16, 0, 0, 0},        {255, 0, 0, 255, 0, 0},
                                          {255, 1, 8, 128, 1, 16},    {0, 0, 0, 0, 0, 0}};
    static constexpr long grey[6][6] = {{255, 0, 0, 255, 0, 0},     {255, 1, 8, 192, 1, 16},
                                        {255, 1, 8, 128, 1, 16},    {255, 1, 2, 128, 1, 4},
                                        {192, 1, 1, 64, 1, 2},      {0, 0, 0, 0, 0, 0}};
    if (record == nullptr || record->ulEmphasisLevel < 1 || record->ulEmphasisLevel > 6)
        return false;
    out = {};
    out.ulSize = sizeof out;
    out.ulEmphasisLevel = record->ulEmphasisLevel;
    out.bV3 = true;
    const long* row = (image.getSpp() == 3 ? colour : grey)[record->ulEmphasisLevel - 1];
    long* values[6] = {&out.lLevel1Threshold, &out.lLevel1Numerator, &out.lLevel1Denominator,
                       &out.lLevel2Threshold, &out.lLevel2Numerator, &out.lLevel2Denominator};
    bool any = false;
    for (int i = 0; i < 6; ++i) {
        *values[i] = row[i];
        any = any || row[i] != 0;
    }
    return any;
}

long CNormalFilter::coreEmphasisEdge(CImg& image, long side, long state, tagEMPHASISEDGEPARAM* record) {
    return coreStep(SlotEmphasisEdge, "EmphasisEdge", 3, image, side, state, record);
}

long CNormalFilter::execEmphasisEdge(CImg& image, long side, long state) {
    tagEMPHASISEDGEPARAM record{};
    if (!buildEdgeEmphasis(image, side, record))
        return RTN_OK;
    return coreEmphasisEdge(image, side, state, &record);
}

long CNormalFilter::coreGrayToBinary(CImg& image, long side, long state, tagGRAYTOBINARYINFO* record) {
    CIPController& slot = m_steps[SlotGrayToBinary][side ? 1 : 0];
    if (!ensure(slot, "GrayToBinary", 0))
        return RTN_MEMORY;
    if (record != nullptr)
        slot.m_nMode = record->Method == 8 ? 4 : 0;
    return execIP(slot, image, record, state);
}

long CNormalFilter::execGrayToBinary(CImg& image, long side, long state) {
    tagGRAYTOBINARYINFO* record = normal(side).pGrayToBinaryInfo;
    return record == nullptr ? RTN_OK : coreGrayToBinary(image, side, state, record);
}

long CNormalFilter::execEPubFilter(CImg& image, long side, long state) {
    tagEPUBFILTERINFO* record = normal(side).pEPubFilterInfo;
    if (record == nullptr)
        return RTN_OK;
    CIPController& slot = m_steps[SlotEPubFilter][side ? 1 : 0];
    if (!ensure(slot, "EPubFilter", 4))
        return RTN_MEMORY;
    return execIP(slot, image, record, state);
}

long CNormalFilter::execBinIPFilter(CImg& image, long side, long state) {
    tagBINIPFILTERINFO* record = normal(side).pBinIPFilterInfo;
    if (record == nullptr)
        return RTN_OK;
    CIPController& slot = m_steps[SlotBinIPFilter][side ? 1 : 0];
    if (!ensure(slot, "BinIPFilter", 4))
        return RTN_MEMORY;
    return execIP(slot, image, record, state);
}

long CNormalFilter::execGray4Bit(CImg& image, long, long) {
    if (image.isNull() || image.getBps() != 8 || image.getSpp() != 1 || m_setup.outputInfo.lBps != 4)
        return RTN_OK;
    CImg packed;
    if (!packed.createImg(image.getWidth(), image.getHeight(), 4, 1, Mrl::PIXEL_ORDER, image.getXResolution(),
                          image.getYResolution()))
        return RTN_PAR;
    if (packed.isNull())
        return RTN_MEMORY;
    const long width = image.getWidth();
    for (long y = 0; y < image.getHeight(); ++y) {
        const unsigned char* s = image.getImage() + y * image.getSync();
        unsigned char* t = packed.getImage() + y * packed.getSync();
        for (long x = 0; x < width; x += 2)
            t[x / 2] = static_cast<unsigned char>((s[x] & 0xF0) | (x + 1 < width ? s[x + 1] >> 4 : 0));
    }
    image.attachImg(packed);
    return RTN_OK;
}

long CNormalFilter::coreInverse(CImg& image, long side, long state) {
    return coreStep(SlotInverse, "Inverse", 0, image, side, state, nullptr);
}

long CNormalFilter::execInverse(CImg& image, long side, long state) {
    return normal(side).bInverse ? coreInverse(image, side, state) : RTN_OK;
}

long CNormalFilter::PutImageOnSide(CImg& output, CImg& left, CImg& right) {
    if (!ensure(m_putImageOnSide, "PutImageOnSide", 0, RTN_NOT_SUPPORTED))
        return RTN_MEMORY;
    tagPUTIMAGEONSIDEINFO record{};
    record.ulSize = sizeof record;
    record.nAlign = 1;
    record.pOther = &right;
    record.bStepImageLeft = true;
    const long result = execIP(m_putImageOnSide, left, &record, STATE_PAGE);
    if (result == RTN_OK)
        output.attachImg(left);
    return result;
}

long CNormalFilter::execPutImageOnSide(CImg& image, CImg& other, long state, CIPBase* shadingA, CIPBase* shadingB) {
    if (!m_setup.bFolio)
        return RTN_OK;
    // Joining is not done by a do-nothing step: it answers "not supported" rather than drop a side.
    if (!ensure(m_putImageOnSide, "PutImageOnSide", 0, RTN_NOT_SUPPORTED))
        return RTN_MEMORY;
    tagPUTIMAGEONSIDEINFO record{};
    record.ulSize = sizeof record;
    record.nAlign = 1;
    CImg* target = &image;
    CImg* joined = &other;
    record.bStepImageLeft = true;
    record.pShadingA = shadingA;
    record.pShadingB = shadingB;
    if (image.isNull()) {
        target = &other;
        joined = &image;
        record.bStepImageLeft = false;
        std::swap(record.pShadingA, record.pShadingB);
    }
    record.pOther = joined;
    const long result = execIP(m_putImageOnSide, *target, &record, state);
    if (result == RTN_OK)
        joined->deleteImg();
    return result;
}

long CNormalFilter::coreTextImageDirection(CImg& image, long side, long state,
                                           tagTEXTIMAGEDIRECTIONINFO* record) {
    return coreStep(SlotTextImageDirection, "TextImageDirection", 4, image, side, state, record);
}

long CNormalFilter::execTextImageDirection(CImg& image, long side, long state) {
    tagTEXTIMAGEDIRECTIONINFO* record = normal(side).pTextImageDirectionInfo;
    if (record == nullptr)
        return RTN_OK;
    const long result = coreTextImageDirection(image, side, state, record);
    if (result != RTN_OK)
        return result;
    // The caller's record takes what the page gave; a strip gives nothing yet.
    const auto* step = dynamic_cast<const CTextImageDirection*>(m_steps[SlotTextImageDirection][side ? 1 : 0].ip());
    const bool whole = state == STATE_PAGE || state == STATE_LAST;
    record->nDeg = whole && step != nullptr ? step->direction() : 0;
    record->dRad = whole && step != nullptr ? step->angle() : 0;
    return result;
}

bool CNormalFilter::buildRotation(long side, tagROTATEPARAM& out) const {
    const tagNORMALFILTERINFO& n = normal(side);
    const long text = n.pTextImageDirectionInfo != nullptr ? 360L - n.pTextImageDirectionInfo->nDeg : 0;
    if (n.pRotate90xInfo == nullptr && text == 0)
        return false;
    long turn = 0;
    if (n.pRotate90xInfo != nullptr)
        turn = side == 0 ? n.pRotate90xInfo->lDegree
                         : static_cast<long>(360UL - static_cast<unsigned long>(n.pRotate90xInfo->lDegree));
    out.ulSize = sizeof out;
    // The angle is passed on as it is (not reduced); driver values wrap rather than overflow.
    out.lDegree = static_cast<long>(static_cast<unsigned long>(text) + static_cast<unsigned long>(turn));
    return true;
}

long CNormalFilter::coreRotate90x(CImg& image, long side, long state, tagROTATEPARAM* record) {
    return coreStep(SlotRotate90x, "Rotate90x", 4, image, side, state, record);
}

long CNormalFilter::execRotate90x(CImg& image, long side, long state) {
    tagROTATEPARAM record{};
    if (!buildRotation(side, record))
        return RTN_OK;
    return coreRotate90x(image, side, state, &record);
}

long CNormalFilter::execReverse(CImg& image, long side, long state) {
    tagREVERSEINFO* record = normal(side).pReverseInfo;
    if (record == nullptr)
        return RTN_OK;
    CIPController& slot = m_steps[SlotReverse][side ? 1 : 0];
    if (!ensure(slot, "Reverse", 4))
        return RTN_MEMORY;
    return execIP(slot, image, record, state);
}

long CNormalFilter::coreIsBlankPage(CImg& image, long side, long state, tagBLANKPAGEINFO* record, long level1,
                                    long level2, long) {
    if (record == nullptr || record->ulSize != 24)
        return RTN_PAR;
    record->bBlankPage = false;
    unsigned char verdict = 0;
    tagISBLANKPAGEPARAM param{};
    param.ulSize = sizeof param;
    param.lBlankSkipSlice = record->lBlankSkipSlice;
    param.pbBlank = &verdict;
    param.ucEdgeThreshold1 = static_cast<unsigned char>(level1);
    param.ucEdgeThreshold2 = static_cast<unsigned char>(level2);
    CIPController& slot = m_steps[SlotIsBlankPage][side ? 1 : 0];
    if (!ensure(slot, "IsBlankPage", 4))
        return RTN_MEMORY;
    const long result = execIP(slot, image, &param, state);
    if (result == RTN_OK && (state == STATE_PAGE || state == STATE_LAST))
        record->bBlankPage = verdict != 0;
    return result;
}

long CNormalFilter::execIsBlankPage(CImg& image, long side, long state) {
    tagBLANKPAGEINFO* record = normal(side).pBlankPageInfo;
    if (record == nullptr)
        return RTN_OK;
    return coreIsBlankPage(image, side, state, record, 128, 128, 128);
}

// The single operations.

long CNormalFilter::DropOutColor(CImg& image, tagDROPOUTCOLORINFO* info) {
    return coreDropOutColor(image, 0, STATE_PAGE, info);
}

long CNormalFilter::EmphasisColor(CImg& image, tagEMPHASISCOLORINFO* info) {
    return coreEmphasisColor(image, 0, STATE_PAGE, info);
}

long CNormalFilter::EraseBackPage(CImg& image, tagERASEBACKPAGEINFO* info) {
    return coreEraseBackPage(image, 0, STATE_PAGE, info);
}

long CNormalFilter::ColorToGray(CImg& image) { return coreColorToGray(image, 0, STATE_PAGE); }

long CNormalFilter::GRC(CImg& image, tagGRCINFO* info, long mode, bool bilevel, bool photo) {
    return coreGRC(image, 0, STATE_PAGE, info, mode, photo, bilevel);
}

long CNormalFilter::EmphasisEdge(CImg& image, tagEMPHASISEDGEINFO* info) {
    if (info == nullptr)
        return RTN_PAR;
    tagEMPHASISEDGEPARAM record{};
    if (!edgeEmphasisOf(image, info, record))
        return RTN_OK;
    return coreEmphasisEdge(image, 0, STATE_PAGE, &record);
}

long CNormalFilter::GrayToBinary(CImg& image, tagGRAYTOBINARYINFO* info) {
    return coreGrayToBinary(image, 0, STATE_PAGE, info);
}

long CNormalFilter::EPubFilter(CImg& image, tagEPUBFILTERINFO* info) {
    return coreStep(SlotEPubFilter, "EPubFilter", 4, image, 0, STATE_PAGE, info);
}

long CNormalFilter::BinIPFilter(CImg& image, tagBINIPFILTERINFO* info) {
    return coreStep(SlotBinIPFilter, "BinIPFilter", 4, image, 0, STATE_PAGE, info);
}

long CNormalFilter::Inverse(CImg& image) { return coreInverse(image, 0, STATE_PAGE); }

long CNormalFilter::TextImageDirection(CImg& image, tagTEXTIMAGEDIRECTIONINFO* info) {
    return coreTextImageDirection(image, 0, STATE_PAGE, info);
}

long CNormalFilter::Rotate90x(CImg& image, tagROTATE90XINFO* info) {
    if (info == nullptr)
        return RTN_PAR;
    tagROTATEPARAM record{info->ulSize, info->lDegree};
    return coreRotate90x(image, 0, STATE_PAGE, &record);
}

long CNormalFilter::Reverse(CImg& image, tagREVERSEINFO* info) {
    return coreStep(SlotReverse, "Reverse", 4, image, 0, STATE_PAGE, info);
}

long CNormalFilter::IsBlankPage(CImg& image, tagBLANKPAGEINFO* info) {
    return coreIsBlankPage(image, 0, STATE_PAGE, info, 128, 128, 128);
}

} // namespace Mrl::Pixvo
