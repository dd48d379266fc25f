// Cutting, turning and mirroring a page fed in an unusual direction, and its geometry with it.
#include "PixvoKorrin/CorrectUnusualScanningDirection.h"

#include "PixvoKorrin/Rotate90x.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Mrl::Pixvo::MRT4 {

namespace {

// Driver values wrap instead of overflowing: a nonsense record gives nonsense corners, never
// undefined behaviour.
long minus(long a, long b) { return static_cast<long>(static_cast<unsigned long>(a) - static_cast<unsigned long>(b)); }

tagPOINTL64 opposite(long W, long H, const tagPOINTL64& p) { return {minus(W, p.x), minus(H, p.y)}; }
tagPOINTL64 acrossX(long W, const tagPOINTL64& p) { return {minus(W, p.x), p.y}; }

} // namespace

long CCorrectUnusualScanningDirection::setInfo(CImg&, void* info) {
    if (info == nullptr)
        return RTN_PAR;
    std::memcpy(&m_info, info, sizeof m_info);
    return RTN_OK;
}

long CCorrectUnusualScanningDirection::CorrectUnusualScanningDirection(CImg& page) {
    const int code = m_info.nCode;
    if (code == 0 || code == 4)
        return RTN_OK;
    if (code == 8)
        return CorrectUnusualScanningMirror(page);
    if (code != 2 && code != 6)
        return RTN_NOT_SUPPORTED;
    if (page.isNull())
        return RTN_PAR;
    // A length with margins of no lines would leave a page of no or negative height: refused
    // before anything changes.
    const __int128 wanted = static_cast<__int128>(m_info.lLength) + m_info.lTopMargin + m_info.lBottomMargin;
    if (wanted <= 0)
        return RTN_PAR;
    Mrl::tagIMAGEINFO& d = *page;
    d.lHeight = static_cast<long>(std::min<__int128>(wanted, d.lHeight));
    d.tImageSize = CImg::calcSize(d.lSync, d.lHeight, d.lSpp, d.ulRGBOrder);
    if (code == 6)
        return RTN_NOT_SUPPORTED;
    if (const long r = CorrectUnusualScanningF180(page); r != RTN_OK)
        return r;
    const long W = page.getWidth(), H = page.getHeight();
    if (tagDETECT4POINTSINFO* p = m_info.pDetect4PointsInfo) {
        const tagDETECT4POINTSINFO old = *p;
        p->LeftTop = opposite(W, H, old.RightBottom);
        p->RightTop = opposite(W, H, old.LeftBottom);
        p->LeftBottom = opposite(W, H, old.RightTop);
        p->RightBottom = opposite(W, H, old.LeftTop);
        p->rectDoc.left = minus(W, old.rectDoc.right);
        p->rectDoc.top = minus(H, old.rectDoc.bottom);
        p->rectDoc.right = minus(W, old.rectDoc.left);
        p->rectDoc.bottom = minus(H, old.rectDoc.top);
        std::swap(p->lTopMargin, p->lBottomMargin);
        std::swap(p->lLeftMargin, p->lRightMargin);
    }
    if (tagREMOVESHADOWINFO* s = m_info.pRemoveShadowInfo)
        std::swap(s->lScannerTopMargin, s->lScannerBottomMargin);
    return RTN_OK;
}

long CCorrectUnusualScanningDirection::CorrectUnusualScanningF180(CImg& page) {
    CRotate90x turn;
    tagROTATEPARAM record{sizeof(tagROTATEPARAM), 180};
    const long r = turn.setInfo(page, &record);
    return r != RTN_OK ? r : turn.IP(page);
}

long CCorrectUnusualScanningDirection::CorrectUnusualScanningMirror(CImg& page) {
    const bool grey = page.getBps() == 8 && page.getSpp() == 1;
    const bool colour = page.getBps() == 8 && page.getSpp() == 3 && page.getRGBOrder() == Mrl::PIXEL_ORDER;
    if (page.isNull() || (!grey && !colour) || !CImg::checkInfo(*page))
        return RTN_NOT_SUPPORTED;
    const long W = page.getWidth(), size = page.getSpp();
    for (long y = 0; y < page.getHeight(); ++y) {
        unsigned char* line = page.getImage() + y * page.getSync();
        for (long i = 0; i < W / 2; ++i)
            std::swap_ranges(line + i * size, line + (i + 1) * size, line + (W - 1 - i) * size);
    }
    if (tagDETECT4POINTSINFO* p = m_info.pDetect4PointsInfo) {
        const tagDETECT4POINTSINFO old = *p;
        p->LeftTop = acrossX(W, old.RightTop);
        p->RightTop = acrossX(W, old.LeftTop);
        p->LeftBottom = acrossX(W, old.RightBottom);
        p->RightBottom = acrossX(W, old.LeftBottom);
        p->rectDoc.left = minus(W, old.rectDoc.right);
        p->rectDoc.right = minus(W, old.rectDoc.left);
        std::swap(p->lLeftMargin, p->lRightMargin);
    }
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
