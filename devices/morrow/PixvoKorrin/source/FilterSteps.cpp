// Chain steps over MrlIp's filters.
#include "PixvoKorrin/FilterSteps.h"

#include "MrlIp/BinFilter.h"
#include "MrlIp/RemoveShadow.h"
#include "StepRecord.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace Mrl::Pixvo {

namespace {

tagMRLIMAGEINFO* desc(Mrl::tagIMAGEINFO* info) { return reinterpret_cast<tagMRLIMAGEINFO*>(info); }

} // namespace

CIPBase* makeFilterStep(const char* name) {
    if (name == nullptr)
        return nullptr;
    const std::string_view n(name);
    if (n == "EmphasisEdge")
        return new (std::nothrow) CEmphasisEdge;
    if (n == "BinIPFilter")
        return new (std::nothrow) CBinIPFilter;
    if (n == "EPubFilter")
        return new (std::nothrow) CEPubFilter;
    if (n == "TextImageDirection")
        return new (std::nothrow) CTextImageDirection;
    if (n == "AutoSize")
        return new (std::nothrow) CAutoSize;
    if (n == "RmvShadow")
        return new (std::nothrow) MRT4::CRmvShadow;
    if (n == "EraseBackPage")
        return new (std::nothrow) CEraseBackPage;
    return nullptr;
}

// Edge emphasis.

CEmphasisEdge::~CEmphasisEdge() { releaseEmphasisEdgeHandle(); }

void CEmphasisEdge::releaseEmphasisEdgeHandle() {
    if (m_handle == nullptr)
        return;
    tagEDGEINFO record{};
    record.dwSize = 24;
    record.hHandle = m_handle;
    ReleaseEdgeFuncHandle(&record);
    m_handle = nullptr;
}

void CEmphasisEdge::setEmphasisEdgeHandleInfo(tagEDGEINFO& record, uint32_t state, void* handle) const {
    record = {};
    record.dwSize = m_param.bV3 ? 80 : 24;
    record.dwType = static_cast<uint32_t>(m_param.ulEmphasisLevel);
    record.dwLine = state;
    record.hHandle = handle;
    record.bUseParameter = m_param.bV3 ? 1 : 0;
    if (m_param.bV3) {
        record.lHighThreshold = m_param.lLevel1Threshold;
        record.lHighMul = m_param.lLevel1Numerator;
        record.lHighDiv = m_param.lLevel1Denominator;
        record.lLowThreshold = m_param.lLevel2Threshold;
        record.lLowMul = m_param.lLevel2Numerator;
        record.lLowDiv = m_param.lLevel2Denominator;
    }
}

long CEmphasisEdge::setInfo(CImg& page, void* param) {
    if (param == nullptr)
        return RTN_PAR;
    tagEMPHASISEDGEPARAM p;
    std::memcpy(&p, param, sizeof p);
    if (p.ulSize != sizeof p)
        return RTN_PAR;
    m_param = p;
    m_state = 0;
    m_held = {};
    if (static_cast<uint32_t>(m_param.ulEmphasisLevel) == 0)
        return RTN_PAR;
    return createEmphasisEdgeHandle(page);
}

long CEmphasisEdge::createEmphasisEdgeHandle(CImg& page) {
    releaseEmphasisEdgeHandle();
    tagEDGEINFO record;
    setEmphasisEdgeHandleInfo(record, 0, nullptr);
    long kind = page.getSpp();
    if (page.getSpp() == 3 && page.getRGBOrder() == Mrl::PIXEL_ORDER) {
        kind = 5;
        record.dwType += 512;
    }
    record.hHandle = reinterpret_cast<void*>(kind);
    m_handle = CreateEdgeFuncHandle(&record);
    return m_handle != nullptr ? RTN_OK : RTN_MEMORY;
}

template <class F> long CEmphasisEdge::call(CImg& target, CImg& source, F f) {
    tagEDGEINFO record;
    setEmphasisEdgeHandleInfo(record, m_state, m_handle);
    Mrl::tagIMAGEINFO t = *static_cast<Mrl::tagIMAGEINFO*>(target);
    Mrl::tagIMAGEINFO s = *static_cast<Mrl::tagIMAGEINFO*>(source);
    int32_t r;
    try {
        r = f(desc(&t), desc(&s), &record);
    } catch (const std::bad_alloc&) {
        return RTN_MEMORY;
    }
    m_state = record.dwLine;
    m_handle = record.hHandle;
    m_last = t;
    return r == 0 ? RTN_OK : IpGetLastError() == Mrl::MRL_NOMEM ? RTN_MEMORY : RTN_PAR;
}

long CEmphasisEdge::EmphasisEdge(CImg& page) {
    const long r = call(page, page, EdgeFuncEx);
    m_held.lHeight = 0;
    return r;
}

long CEmphasisEdge::EmphasisEdgeStart(CImg& strip) {
    const long r = call(strip, strip, EdgeFuncStartEx);
    if (r != RTN_OK)
        return r;
    const Mrl::tagIMAGEINFO t = m_last;
    if (t.lHeight == strip.getHeight()) {
        m_held.lHeight = 0;
        return RTN_OK;
    }
    m_held = *static_cast<Mrl::tagIMAGEINFO*>(strip);
    m_held.lpImage = nullptr;
    m_held.lHeight = strip.getHeight() - t.lHeight;
    CImg out;
    if (!out.createImg(t.lXpos, t.lYpos, t.lWidth, t.lHeight, t.lSync, t.lBps, t.lSpp, t.ulRGBOrder, t.lXResolution,
                       t.lYResolution))
        return t.lHeight <= 0 ? (strip.deleteImg(), RTN_OK) : RTN_PAR;
    if (out.isNull())
        return RTN_MEMORY;
    std::memcpy(out.getImage(), t.lpImage, out.getImageSize());
    strip.attachImg(out);
    return RTN_OK;
}

long CEmphasisEdge::EmphasisEdgeCont(CImg& strip) { return call(strip, strip, EdgeFuncContEx); }

long CEmphasisEdge::EmphasisEdgeFinish(CImg& strip) {
    long r = RTN_OK;
    if (m_held.lHeight > 0) {
        // Held lines are kept pixel-interleaved; a plane-by-plane layout is not filtered.
        if (m_held.ulRGBOrder != Mrl::PIXEL_ORDER)
            return RTN_PAR;
        Mrl::tagIMAGEINFO grown = m_held;
        grown.lHeight += strip.isNull() ? 0 : strip.getHeight();
        grown.tImageSize = static_cast<unsigned long>(grown.lHeight) * static_cast<unsigned long>(grown.lSync);
        CImg out;
        if (!out.createImg(grown))
            return RTN_PAR;
        if (out.isNull())
            return RTN_MEMORY;
        r = call(out, strip, EdgeFuncFinishEx);
        if (r == RTN_OK)
            strip.attachImg(out);
        else
            r = RTN_PAR;
    } else if (!strip.isNull() && strip.getHeight() > 0) {
        r = call(strip, strip, EdgeFuncFinishEx);
    }
    if (r == RTN_OK)
        releaseEmphasisEdgeHandle();
    m_held.lHeight = r == RTN_OK ? 0 : m_held.lHeight;
    return r;
}

// Bilevel clean-up.

long CBinIPFilter::setInfo(CImg&, void* info) {
    static_assert(sizeof(tagBINIPFILTERINFO) == 16);
    tagBINIPFILTERINFO record;
    if (!readRecord(info, record))
        return RTN_PAR;
    m_type = static_cast<unsigned long>(static_cast<unsigned>(record.type));
    return RTN_OK;
}

long CBinIPFilter::BinIPFilter(CImg& page) {
    if (page.getBps() != 1)
        return RTN_PAR;
    if (m_type & 1) {
        // Dark specks, then light ones; anything but 1 is a refusal.
        for (uint32_t zeroIsWhite : {0u, 1u}) {
            tagERASEDOTINFO record{16, zeroIsWhite, nullptr};
            if (EraseDot(desc(page), desc(page), &record) != 1)
                return RTN_PAR;
        }
    }
    if (m_type & 2) {
        tagBINFILTERINFO record{32, 3, 0, nullptr, nullptr};
        if (BinFilter(desc(page), desc(page), &record) != 0)
            return RTN_PAR;
    }
    return RTN_OK;
}

// E-publication filter.

long CEPubFilter::setInfo(CImg&, void* info) {
    static_assert(sizeof(tagEPUBFILTERINFO) == 16);
    return readRecord(info, m_info) ? RTN_OK : RTN_PAR;
}

long CEPubFilter::EPubFilter(CImg& page) {
    if (page.getBps() != 1)
        return RTN_PAR;
    tagBINFILTERINFO record{32, static_cast<uint32_t>(m_info.ulLevel) | 0x1000u, 0, nullptr, nullptr};
    return BinFilter(desc(page), desc(page), &record) != 0 ? RTN_PAR : RTN_OK;
}

// Text direction.

long CTextImageDirection::setInfo(CImg&, void* info) {
    tagTEXTIMAGEDIRECTIONINFO record;
    if (!readRecord(info, record))
        return RTN_PAR;
    record.nDeg = 0;
    record.dRad = 0;
    m_info = record;
    return RTN_OK;
}

long CTextImageDirection::openLibrary() {
    if (m_info.tidlang == 0)
        return RTN_PAR;
    m_library[0] = m_info.tidlang;
    m_library[1] = m_info.tidcodepage;
    return RTN_OK;
}

long CTextImageDirection::execLibrary(CImg&) {
    m_direction = 0;
    m_result = 0;
    return RTN_OK;
}

long CTextImageDirection::closeLibrary() {
    m_library[0] = m_library[1] = 0;
    return RTN_OK;
}

long CTextImageDirection::TextImageDirection(CImg& page) {
    if (m_info.tidlang == 0) {
        closeLibrary();
        return RTN_PAR;
    }
    openLibrary();
    execLibrary(page);
    closeLibrary();
    return RTN_OK;
}

// Cutting to the document.

long CAutoSize::setInfo(CImg& page, void* info) {
    if (info == nullptr)
        return RTN_OK;
    if (page.getBps() == 1)
        return RTN_NOT_SUPPORTED;
    std::memcpy(&m_info, info, sizeof m_info);
    return RTN_OK;
}

long CAutoSize::AutoSize(CImg& page) {
    const long x0 = std::max(0L, m_info.lX), y0 = std::max(0L, m_info.lY);
    if (page.getWidth() < x0 || page.getHeight() < y0)
        return RTN_PAR;
    long right = 0, bottom = 0;
    if (__builtin_add_overflow(x0, m_info.lWidth, &right) || __builtin_add_overflow(y0, m_info.lHeight, &bottom))
        return RTN_PAR;
    const long width = std::min(right, page.getWidth()) - x0, height = std::min(bottom, page.getHeight()) - y0;
    const long planes = page.getRGBOrder() == Mrl::PLANE_ORDER ? page.getSpp() : 1;
    const long bitsPerPixel = page.getBps() * (planes > 1 ? 1 : page.getSpp());
    CImg cut;
    if (!cut.createImg(width, height, page.getBps(), page.getSpp(), page.getRGBOrder(), page.getXResolution(),
                       page.getYResolution()))
        return RTN_PAR;
    if (cut.isNull())
        return RTN_MEMORY;
    const long offset = (x0 * bitsPerPixel + 7) / 8;
    // Never past the end of a source line.
    const long bytes = std::max(0L, std::min(cut.getSync(), page.getSync() - offset));
    for (long k = 0; k < height; ++k)
        for (long c = 0; c < planes; ++c)
            std::memcpy(cut.getImage() + (k * planes + c) * cut.getSync(),
                        page.getImage() + ((y0 + k) * planes + c) * page.getSync() + offset, static_cast<size_t>(bytes));
    page.attachImg(cut);
    return RTN_OK;
}

// Back-page erasing.

long CEraseBackPage::setInfo(CImg&, void* info) {
    tagERASEBACKPAGEINFO record;
    if (!readRecord(info, record) || record.ulCoefficient < 1 || record.ulCoefficient > 7)
        return RTN_PAR;
    m_info = record;
    return RTN_OK;
}

long CEraseBackPage::EraseBackPage(CImg& page) {
    static const uint64_t kCoefficient[7] = {64, 128, 256, 512, 1024, 2048, 4096};
    if (page.getBps() != 8 || page.getSpp() != 3)
        return RTN_PAR;
    const unsigned long order = page.getRGBOrder();
    if (order != Mrl::PIXEL_ORDER && order != Mrl::PLANE_ORDER)
        return RTN_PAR;
    if (page.isNull())
        return RTN_OK;
    const uint64_t K = kCoefficient[m_info.ulCoefficient - 1], T = m_info.ulThreshold;
    const long w = page.getWidth(), sync = page.getSync();
    for (long y = 0; y < page.getHeight(); ++y) {
        unsigned char* line = page.getImage() + y * sync * (order == Mrl::PLANE_ORDER ? 3 : 1);
        for (long x = 0; x < w; ++x) {
            unsigned char* s[3];
            for (int c = 0; c < 3; ++c)
                s[c] = order == Mrl::PIXEL_ORDER ? line + 3 * x + c : line + c * sync + x;
            const uint64_t p = uint64_t(*s[0]) * *s[1] * *s[2] / 4096, e = p * K / 4096;
            if (e < T)
                continue;
            for (unsigned char* v : s)
                *v = static_cast<unsigned char>(std::min<uint64_t>(255, *v + e));
        }
    }
    return RTN_OK;
}

// Shadow removal.

namespace MRT4 {

long CRmvShadow::setInfo(CImg&, void* info) {
    tagRMVSHADOWPARAM record;
    if (!readRecord(info, record) || record.lLength <= 0)
        return RTN_PAR;
    m_info = record;
    return RTN_OK;
}

int32_t CRmvShadow::RmvShadow(CImg& page) {
    unsigned char top = 0;
    std::memcpy(&top, reinterpret_cast<const unsigned char*>(&m_info) + 24, 1);
    tagREMOVE_SHADOW_INFO record{};
    record.dwSize = sizeof record;
    record.dwFront = top != 0 ? 1 : 0;
    record.lLine = static_cast<int32_t>(top != 0 ? m_info.lMargin : m_info.lMargin + m_info.lLength);
    Mrl::tagIMAGEINFO copy = *static_cast<Mrl::tagIMAGEINFO*>(page);
    return RemoveShadow(desc(&copy), &record);
}

} // namespace MRT4

} // namespace Mrl::Pixvo
