// The one-radiate Ex detector and the four-point trimming of its corners.
#include "DetectSlantAndSizeEx_OneRadiateEx.h"

#include "EdgePointsInternal.h"
#include "Internal.h"
#include "MrlIp/MrlLogger.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace Mrl::Ip {

namespace {

using Wide = __int128;
constexpr long kInvalid = Mrl::MRL_INVALID_PARAM;

int64_t narrow(Wide v) {
    constexpr Wide hi = INT64_MAX, lo = INT64_MIN;
    return static_cast<int64_t>(std::clamp(v, lo, hi));
}

// The norm of (f, g): the sum of squares in single precision, its root in double, truncated.
int64_t norm(Wide f, Wide g) {
    const float sum = static_cast<float>(f * f + g * g);
    return static_cast<int64_t>(std::sqrt(static_cast<double>(sum)));
}

struct Roles {
    int lt, rt, lb, rb;
};
Roles rolesFor(bool turned) { return turned ? Roles{0, 3, 1, 2} : Roles{3, 2, 0, 1}; }

bool proper(const Mrl::tagPOINT p[4], const Roles& r) {
    return p[r.lt].x <= p[r.rt].x && p[r.lb].x <= p[r.rb].x && p[r.lt].y <= p[r.lb].y && p[r.rt].y <= p[r.rb].y &&
           (p[r.lb].y > 0 || p[r.rb].y > 0);
}

void halfMargins(Mrl::tagPOINT p[4], const Wide m[4], const Roles& r) {
    auto move = [&](int slot, Wide dx, Wide dy) {
        p[slot].x = narrow(p[slot].x + dx);
        p[slot].y = narrow(p[slot].y + dy);
    };
    move(r.lt, m[1] / 2, m[0] / 2);
    move(r.rt, -(m[2] / 2), m[0] / 2);
    move(r.lb, m[1] / 2, -(m[3] / 2));
    move(r.rb, -(m[2] / 2), -(m[3] / 2));
}

// The moves along the axes of (f, g) with norm h; slots by f < g of the caller's slant.
void axisMoves(Mrl::tagPOINT p[4], const Wide m[4], Wide f, Wide g, Wide h, bool turned) {
    auto move = [&](int slot, Wide nx, Wide ny) {
        p[slot].x = narrow(p[slot].x + nx / h);
        p[slot].y = narrow(p[slot].y + ny / h);
    };
    if (!turned) {
        move(3, f * m[1] - g * m[0], f * m[0] + g * m[1]);
        move(2, -f * m[2] - g * m[0], f * m[0] - g * m[2]);
        move(0, f * m[1] + g * m[3], g * m[1] - f * m[3]);
        move(1, g * m[3] - f * m[2], -g * m[2] - f * m[3]);
    } else {
        move(0, g * m[1] + f * m[0], g * m[0] - f * m[1]);
        move(3, f * m[0] - g * m[2], g * m[0] + f * m[2]);
        move(1, g * m[1] - f * m[3], -f * m[1] - g * m[3]);
        move(2, -g * m[2] - f * m[3], f * m[2] - g * m[3]);
    }
}

template <class Info>
bool needTrim(const Mrl::tagPOINT& slant, int64_t left, int64_t bottom, int64_t right, int64_t top,
              const Mrl::tagPOINT points[4]) {
    if (slant.x != 0 || slant.y != 0)
        return true;
    const Mrl::tagPOINT box[4] = {{left, bottom}, {right, bottom}, {left, top}, {right, top}};
    for (const auto& c : box) {
        bool found = false;
        for (int i = 0; i < 4; ++i)
            found = found || (points[i].x == c.x && points[i].y == c.y);
        if (!found)
            return true;
    }
    return false;
}

int32_t toInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void copyImage(const tagMRLIMAGEINFO* image, tagMRLIMAGEINFO& into) {
    std::memset(&into, 0, sizeof into);
    std::memcpy(&into, image, std::min<uint64_t>(image->dwSize, sizeof into));
    into.dwSize = sizeof into;
}

} // namespace

// ---- four-point trimming ----

void TrimFourPoint(Mrl::tagPOINT points[4], const int64_t margins[4], const Mrl::tagPOINT& slant) {
    const Mrl::tagPOINT saved[4] = {points[0], points[1], points[2], points[3]};
    // Margins and slant within 32 bits keep every product and sum inside the wide type.
    const Wide m[4] = {clamp32(margins[0]), clamp32(margins[1]), clamp32(margins[2]), clamp32(margins[3])};
    const Wide f = clamp32(slant.x), g = clamp32(slant.y);
    const int64_t h = norm(f, g);
    const bool turned = h != 0 && f < g;
    if (h == 0)
        halfMargins(points, m, rolesFor(false));
    else
        axisMoves(points, m, f, g, h, turned);
    if (!proper(points, rolesFor(turned)))
        std::copy(saved, saved + 4, points);
}

void TrimFourPoint(Mrl::tagPOINT points[4], const int64_t margins[4], const Mrl::tagPOINT& slant, int64_t xres,
                   int64_t yres) {
    if (xres == 0 || yres == 0)
        return;
    xres = clamp32(xres);
    yres = clamp32(yres);
    const int64_t m32[4] = {clamp32(margins[0]), clamp32(margins[1]), clamp32(margins[2]), clamp32(margins[3])};
    margins = m32;
    const Mrl::tagPOINT saved[4] = {points[0], points[1], points[2], points[3]};
    const Wide f = clamp32(slant.x), g = clamp32(slant.y);
    const bool turned = f < g;
    if (f == 0 || g == 0 || norm(f, g) == 0) {
        const Wide m[4] = {margins[0], margins[1], margins[2], margins[3]};
        halfMargins(points, m, rolesFor(turned));
    } else {
        const Wide X = xres, Y = yres;
        for (int i = 0; i < 4; ++i) {
            points[i].x = narrow(Wide(points[i].x) * 25400 / X);
            points[i].y = narrow(Wide(points[i].y) * 25400 / Y);
        }
        const Wide M[4] = {Wide(margins[0]) * 25400 / Y, Wide(margins[1]) * 25400 / X, Wide(margins[2]) * 25400 / X,
                           Wide(margins[3]) * 25400 / Y};
        Wide A, W;
        if (xres > yres) {
            A = f;
            W = g * X / Y;
        } else {
            A = f * Y / X;
            W = g;
        }
        const int64_t D = norm(A, W);
        if (D != 0)
            axisMoves(points, M, A, W, D, turned);
        for (int i = 0; i < 4; ++i) {
            points[i].x = narrow(Wide(points[i].x) * X / 25400);
            points[i].y = narrow(Wide(points[i].y) * Y / 25400);
        }
    }
    if (!proper(points, rolesFor(turned)))
        std::copy(saved, saved + 4, points);
}

bool NeedTrimFourPoint(const CDetectSize3::tagDETECTSIZEINFO& info) {
    return needTrim<void>(info.slant, info.left, info.bottom, info.right, info.top, info.P);
}

bool NeedTrimFourPointD(const CDetectSizeWithDuplex2::tagDETECTSIZEINFO& info) {
    return needTrim<void>(info.slant, info.left, info.bottom, info.right, info.top, info.P);
}

bool NeedTrimFourPoint_BlackBack(const int64_t rect[4], const Mrl::tagPOINT& slant, const Mrl::tagPOINT points[4]) {
    return needTrim<void>(slant, rect[0], rect[1], rect[2], rect[3], points);
}

void Convert_MRLIMAGEINFOtoIMGSET(const tagMRLIMAGEINFO* image, CImg::tagIMGSET& set) {
    if (image == nullptr)
        return;
    const bool planes = image->dwRGBOrder == 1;
    long sync = image->lSync, bpp = 0;
    if (planes && !Mrl::detail::mul(image->lSync, image->lSpp, sync))
        sync = 0;
    if (!Mrl::detail::mul(image->lBps, image->lSpp, bpp))
        bpp = 0;
    set = {image->lpImage, image->lWidth, image->lHeight, sync, image->lXResolution, image->lYResolution, bpp,
           planes ? 1 : 0};
}

// ---- the detector ----

CDetectSlantAndSize_OneRadiateEx::CDetectSlantAndSize_OneRadiateEx() {
    m_imgFront.dwSize = m_imgBack.dwSize = sizeof(tagMRLIMAGEINFO);
}

CDetectSlantAndSize_OneRadiateEx::~CDetectSlantAndSize_OneRadiateEx() = default;

void CDetectSlantAndSize_OneRadiateEx::ReleaseDetectSizeClass() {
    m_simplex.reset();
    m_duplex.reset();
    m_sideEdge.reset();
}

CDetectSlantAndSize_OneRadiateEx::Mode CDetectSlantAndSize_OneRadiateEx::mode() const {
    if (!hasDetector() && !m_initOk)
        return Mode::None;
    if (m_bBlackBack)
        return Mode::BlackBack;
    if (m_bCarrierSheet)
        return Mode::CarrierSheet;
    return m_bDuplex ? Mode::Duplex : Mode::Simplex;
}

const tagDETECTSLANTSIZEEX_SCANNERINFO* CDetectSlantAndSize_OneRadiateEx::scannerInfo(const tagDETECTSLANTSIZEEXBASIC* record) {
    if (record == nullptr || record->dwSize < sizeof(tagDETECTSLANTSIZEEX_ONERADIATE_EX))
        return nullptr;
    const auto* s = static_cast<const tagDETECTSLANTSIZEEX_SCANNERINFO*>(
        reinterpret_cast<const tagDETECTSLANTSIZEEX_ONERADIATE_EX*>(record)->pScannerInfo);
    return s != nullptr && s->cbsize >= 48 ? s : nullptr;
}

tagDETECTSLANTSIZEEX_SCANINFO* CDetectSlantAndSize_OneRadiateEx::scanInfo(const tagDETECTSLANTSIZEEXBASIC* record) {
    if (record == nullptr || record->dwSize < sizeof(tagDETECTSLANTSIZEEX_ONERADIATE_EX))
        return nullptr;
    auto* s = static_cast<tagDETECTSLANTSIZEEX_SCANINFO*>(
        reinterpret_cast<const tagDETECTSLANTSIZEEX_ONERADIATE_EX*>(record)->pScanInfo);
    return s != nullptr && s->cbsize >= 72 ? s : nullptr;
}

const tagDETECTSLANTSIZEEX_SETTINGINFO* CDetectSlantAndSize_OneRadiateEx::settingInfo(const tagDETECTSLANTSIZEEXBASIC* record) {
    if (record == nullptr || record->dwSize < sizeof(tagDETECTSLANTSIZEEX_ONERADIATE_EX))
        return nullptr;
    return static_cast<const tagDETECTSLANTSIZEEX_SETTINGINFO*>(
        reinterpret_cast<const tagDETECTSLANTSIZEEX_ONERADIATE_EX*>(record)->pSettingInfo);
}

bool CDetectSlantAndSize_OneRadiateEx::holdsLines(const tagMRLIMAGEINFO* image, const tagDETECTSLANTSIZEEXBASIC* record,
                                                   bool carrierReads) const {
    if (!Mrl::detail::holdsItsLines(image, carrierReads))
        return false;
    const auto* scan = scanInfo(record);
    return !m_duplex || scan == nullptr || Mrl::detail::holdsItsLines(scan->pImg, carrierReads);
}

CImg::tagIMGSET CDetectSlantAndSize_OneRadiateEx::backSet(const tagDETECTSLANTSIZEEXBASIC* record) {
    CImg::tagIMGSET set{};
    if (const auto* scan = scanInfo(record))
        Convert_MRLIMAGEINFOtoIMGSET(scan->pImg, set);
    return set;
}

void CDetectSlantAndSize_OneRadiateEx::defaultMargins(int64_t margins[4]) const {
    const int64_t my = clamp32(m_imgFront.lYResolution) * 10 / 254, mx = clamp32(m_imgFront.lXResolution) * 10 / 254;
    margins[0] = margins[3] = my;
    margins[1] = margins[2] = mx;
}

void CDetectSlantAndSize_OneRadiateEx::resultHead(const tagDETECTSLANTSIZEEX_SCANINFO& scan, int64_t paper[2],
                                                  int64_t margin[4]) {
    paper[0] = scan.paperSize[0];
    paper[1] = scan.paperSize[1];
    margin[0] = scan.bottomMargin;
    margin[1] = scan.topMargin;
    margin[2] = scan.leftMargin;
    margin[3] = scan.rightMargin;
}

bool CDetectSlantAndSize_OneRadiateEx::AssignCorners(const Mrl::tagPOINT q[4], const Mrl::tagPOINT& slant, int64_t xres,
                                                     int64_t yres, Mrl::tagPOINT& leftTop, Mrl::tagPOINT& rightTop,
                                                     Mrl::tagPOINT& leftBottom, Mrl::tagPOINT& rightBottom) {
    if (xres < 1 || yres < 1)
        return false;
    if (Wide(yres) * slant.x / xres < slant.y) {
        leftTop = q[0];
        rightTop = q[3];
        leftBottom = q[1];
        rightBottom = q[2];
    } else {
        leftTop = q[3];
        rightTop = q[2];
        leftBottom = q[0];
        rightBottom = q[1];
    }
    return true;
}

void CDetectSlantAndSize_OneRadiateEx::RectFromBox(int64_t left, int64_t top, int64_t right, int64_t bottom,
                                                   const Mrl::tagPOINT& slant, const int64_t margins[4],
                                                   bool resolutionForm, int64_t xres, int64_t yres, Mrl::tagPOINT& xy,
                                                   Mrl::tagPOINT& size) {
    const Mrl::tagPOINT lt{left, top}, lb{left, bottom}, rb{right, bottom}, rt{right, top};
    const bool turned = slant.x < slant.y;
    Mrl::tagPOINT p[4];
    if (turned) {
        p[0] = lt, p[1] = lb, p[2] = rb, p[3] = rt;
    } else {
        p[0] = lb, p[1] = rb, p[2] = rt, p[3] = lt;
    }
    if (resolutionForm)
        TrimFourPoint(p, margins, slant, xres, yres);
    else
        TrimFourPoint(p, margins, slant);
    const Roles r = rolesFor(turned);
    xy = p[r.lt];
    size = {narrow(Wide(p[r.rb].x) - p[r.lt].x), narrow(Wide(p[r.rb].y) - p[r.lt].y)};
}

long CDetectSlantAndSize_OneRadiateEx::ConvertDuplexError(long code) {
    const uint32_t c = static_cast<uint32_t>(code);
    return (c & 0x1fff0000u) == 0x70000u ? long(c & 0xffffu) : long(Mrl::MRL_NOMEM);
}

// ---- initialisation ----

long CDetectSlantAndSize_OneRadiateEx::InitProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    m_initOk = false;
    if (record == nullptr)
        return kInvalid;
    // The sub-records and the image are required; the resolutions are read from the image.
    const auto* scanner = scannerInfo(record);
    const auto* scan = scanInfo(record);
    if (scanner == nullptr || scan == nullptr || image == nullptr)
        return kInvalid;
    ReleaseDetectSizeClass();
    m_bDuplex = scan->DuplexScan;
    m_bBlackBack = m_bCarrierSheet = 0;
    m_bSecondPass = 0;
    copyImage(image, m_imgFront);
    if (m_bDuplex) {
        if (scan->pImg != nullptr)
            copyImage(scan->pImg, m_imgBack);
        else
            m_imgBack = m_imgFront;
    }
    if (scanner->cbsize > 48)
        m_bBlackBack = scanner->bIsBackBlack;
    if (scan->cbsize > 208)
        m_bCarrierSheet = scan->bCarrierSheetMode;
    long r;
    if (m_bBlackBack)
        r = InitProc_BlackBack(image, record);
    else if (m_bCarrierSheet)
        r = InitProc_CarrierSheet(image, record);
    else if (m_bDuplex)
        r = InitProc_Duplex(image, record);
    else
        r = InitProc_Simplex(image, record);
    m_initOk = r == 0;
    return r;
}

long CDetectSlantAndSize_OneRadiateEx::InitProc_Simplex(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    ReleaseDetectSizeClass();
    const auto* scanner = scannerInfo(record);
    const auto* scan = scanInfo(record);
    if (scanner == nullptr || scan == nullptr || image == nullptr)
        return kInvalid;
    m_simplex.reset(new (std::nothrow) CDetectSize3);
    if (!m_simplex)
        return Mrl::MRL_NOMEM;
    const bool shadowTop = scan->shadowID == 1;
    CDetectSize3::tagOPTION o{};
    o.dwSize = sizeof o;
    o.ptSensor1[0] = scanner->sensorPos[0];
    o.ptSensor1[1] = scanner->sensorPos[1];
    o.ptSensor2[0] = scanner->sensorPos[2];
    o.ptSensor2[1] = scanner->sensorPos[3];
    o.lThreshold1 = shadowTop ? 50 : 10;
    o.lThreshold2 = shadowTop ? 10 : 50;
    o.lMargin = 0;
    o.lLineDistance = o.lShadowLimit = o.lBrightness = -1;
    o.dwReserved2 = record->dwResultFlags & 0x10000u;
    o.bShadowTop = shadowTop ? 1 : 0;
    o.bUseSecondSlant = 0;
    defaultMargins(m_marginFront);
    if (shadowTop)
        m_marginFront[0] *= 2;
    else
        m_marginFront[3] *= 2;
    if (const auto* set = settingInfo(record)) {
        if (set->cbsize < 128)
            return Mrl::MRL_E_INVALIDARG;
        if (set->simplex_edge_th[0] >= 0)
            o.lThreshold1 = toInt32(set->simplex_edge_th[0]);
        if (set->simplex_edge_th[1] >= 0)
            o.lThreshold2 = toInt32(set->simplex_edge_th[1]);
        if (set->distance >= 0)
            o.lLineDistance = set->distance;
        for (int i = 0; i < 4; ++i)
            if (set->revise_margin_front[i] >= 0)
                m_marginFront[i] = clamp32(set->revise_margin_front[i]);
        if (set->cbsize >= 130)
            o.bUseSecondSlant = set->bIsBaseBack[0];
        if (set->cbsize >= 152 && (set->dwProcessFlag & 4))
            o.dwReserved2 |= 0x40000u;
    }
    CImg::tagIMGSET page{};
    Convert_MRLIMAGEINFOtoIMGSET(image, page);
    return m_simplex->Initialize(page, o);
}

long CDetectSlantAndSize_OneRadiateEx::InitProc_Duplex(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    ReleaseDetectSizeClass();
    const auto* scanner = scannerInfo(record);
    const auto* scan = scanInfo(record);
    if (scanner == nullptr || scan == nullptr || image == nullptr)
        return kInvalid;
    // The back results go into the scan-info record: it must reach them.
    if (scan->cbsize < 208)
        return kInvalid;
    m_duplex.reset(new (std::nothrow) CDetectSizeWithDuplex2);
    if (!m_duplex)
        return Mrl::MRL_NOMEM;
    const bool shadowTop = scan->shadowID == 1;
    CDetectSizeWithDuplex2::tagOPTION o{};
    o.dwSize = sizeof o;
    std::copy(scanner->sensorPos, scanner->sensorPos + 4, o.lReserved0);
    // The initialisation's margins: top, bottom, left, right.
    o.lTailMargin = scan->topMargin;
    o.lTopMargin = scan->bottomMargin;
    o.lLeftMargin = scan->leftMargin;
    o.lRightMargin = scan->rightMargin;
    const int32_t edge[2] = {shadowTop ? 50 : 10, shadowTop ? 10 : 50};
    std::memcpy(&o.lReserved1, edge, sizeof edge);
    o.lMargin = 0;
    o.lShift = clamp32(scanner->duplex_offset);
    o.lContrastFront = o.lContrastBack = 40;
    o.lDarknessFront = o.lDarknessBack = 100;
    defaultMargins(m_marginFront);
    defaultMargins(m_marginBack);
    if (shadowTop) {
        m_marginFront[0] *= 2;
        m_marginBack[3] *= 2;
    } else {
        m_marginFront[3] *= 2;
        m_marginBack[0] *= 2;
    }
    if (const auto* set = settingInfo(record)) {
        if (set->cbsize < 128)
            return Mrl::MRL_E_INVALIDARG;
        if (set->duplex_br_th[0] >= 0)
            o.lDarknessFront = set->duplex_br_th[0];
        if (set->duplex_br_th[1] >= 0)
            o.lDarknessBack = set->duplex_br_th[1];
        if (set->duplex_edge_th[0] >= 0)
            o.lContrastFront = set->duplex_edge_th[0];
        if (set->duplex_edge_th[1] >= 0)
            o.lContrastBack = set->duplex_edge_th[1];
        for (int i = 0; i < 4; ++i) {
            if (set->revise_margin_front[i] >= 0)
                m_marginFront[i] = clamp32(set->revise_margin_front[i]);
            if (set->revise_margin_back[i] >= 0)
                m_marginBack[i] = clamp32(set->revise_margin_back[i]);
        }
        if (set->cbsize >= 130) {
            o.bUseSecondSlant0 = set->bIsBaseBack[0];
            o.bUseSecondSlant1 = set->bIsBaseBack[1];
        }
        if (set->cbsize >= 152) {
            const uint32_t f = set->dwProcessFlag;
            if (f & 1)
                o.bReverseFeed = 1;
            if (f & 2)
                o.dwFilterFlags = 1;
            if (f & 4)
                o.dwFilterFlags = (f & 2) ? 3 : 2;
        }
    }
    CImg::tagIMGSET front{};
    Convert_MRLIMAGEINFOtoIMGSET(image, front);
    return m_duplex->Initialize(front, front, o, shadowTop);
}

long CDetectSlantAndSize_OneRadiateEx::InitProc_BlackBack(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    ReleaseDetectSizeClass();
    const auto* scanner = scannerInfo(record);
    if (scanner == nullptr || image == nullptr)
        return kInvalid;
    m_sideEdge.reset(new (std::nothrow) CDetectSlantAndSize_SideEdge);
    if (!m_sideEdge)
        return Mrl::MRL_NOMEM;
    m_bDuplex = 0;
    m_bBlackBack = 1;
    CDetectSlantAndSize_SideEdge::tagOPTION o{};
    // The caller's record is 136 bytes; the detector keeps the 128 it reads.
    o.dwSize = 136;
    std::copy(scanner->sensorPos, scanner->sensorPos + 4, o.sensorPos);
    o.lPaperLevel = 50;
    o.lMinRun = 2000;
    o.lSideMargin = 1500;
    defaultMargins(m_marginFront);
    if (const auto* set = settingInfo(record)) {
        if (set->cbsize < 128)
            return Mrl::MRL_E_INVALIDARG;
        if (set->simplex_edge_th[0] >= 0)
            o.lPaperLevel = toInt32(set->simplex_edge_th[0]);
        for (int i = 0; i < 4; ++i)
            if (set->revise_margin_front[i] >= 0)
                m_marginFront[i] = clamp32(set->revise_margin_front[i]);
        if (set->cbsize >= 152)
            o.lMinRun = set->dwReserved1;
    }
    if (o.lPaperLevel < 1)
        o.lPaperLevel = 50;
    return m_sideEdge->Initialize(image, &o);
}

// ---- bands and pages ----

long CDetectSlantAndSize_OneRadiateEx::FirstProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (record == nullptr || !m_initOk || !hasDetector() || !holdsLines(image, record, false))
        return kInvalid;
    if (m_sideEdge)
        return m_sideEdge->Image(image);
    CImg::tagIMGSET front{};
    Convert_MRLIMAGEINFOtoIMGSET(image, front);
    if (m_duplex) {
        CDetectSizeWithDuplex2::tagOPTION o{};
        m_duplex->get_current_option(o);
        if (o.bReverseFeed)
            return kInvalid;
        return m_duplex->first(front, backSet(record));
    }
    return m_simplex->first(front);
}

long CDetectSlantAndSize_OneRadiateEx::MidProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (record == nullptr || !m_initOk || !hasDetector() || !holdsLines(image, record, false))
        return kInvalid;
    if (m_sideEdge)
        return m_sideEdge->Image(image);
    CImg::tagIMGSET front{};
    Convert_MRLIMAGEINFOtoIMGSET(image, front);
    return m_duplex ? m_duplex->mid(front, backSet(record)) : m_simplex->mid(front);
}

long CDetectSlantAndSize_OneRadiateEx::LastProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (record == nullptr || !m_initOk || !hasDetector() || !holdsLines(image, record, false))
        return kInvalid;
    if (m_sideEdge)
        return m_sideEdge->Image(image);
    CImg::tagIMGSET front{};
    Convert_MRLIMAGEINFOtoIMGSET(image, front);
    return m_duplex ? m_duplex->last(front, backSet(record)) : m_simplex->last(front);
}

long CDetectSlantAndSize_OneRadiateEx::PageProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (record == nullptr || !m_initOk)
        return kInvalid;
    // The carrier sheet's second pass also reads colour lines of any order but pixel order as planes.
    const bool carrier = m_bCarrierSheet && !m_bBlackBack;
    if (!holdsLines(image, record, carrier))
        return kInvalid;
    if (carrier)
        return PageProc_CarrierSheet(image, record);
    if (!hasDetector())
        return kInvalid;
    CImg::tagIMGSET front{};
    Convert_MRLIMAGEINFOtoIMGSET(image, front);
    long r;
    if (m_sideEdge) {
        if ((r = m_sideEdge->Image(image)) != 0)
            return r;
        return ResultProc_BlackBack(image, record);
    }
    if (m_duplex) {
        if ((r = m_duplex->first(front, backSet(record))) != 0)
            return r;
        if ((r = m_duplex->last(CImg::tagIMGSET{}, CImg::tagIMGSET{})) != 0)
            return r;
        return ResultProc_Duplex(image, record);
    }
    if ((r = m_simplex->first(front)) != 0)
        return r;
    if ((r = m_simplex->last(CImg::tagIMGSET{})) != 0)
        return r;
    return ResultProc_Simplex(image, record);
}

// ---- results ----

long CDetectSlantAndSize_OneRadiateEx::ResultProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (record == nullptr || !m_initOk)
        return kInvalid;
    if (m_bBlackBack)
        return ResultProc_BlackBack(image, record);
    if (m_bCarrierSheet)
        return ResultProc_CarrierSheet(image, record);
    return m_bDuplex ? ResultProc_Duplex(image, record) : ResultProc_Simplex(image, record);
}

long CDetectSlantAndSize_OneRadiateEx::ResultProc_Simplex(tagMRLIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC* record) {
    const auto* scan = scanInfo(record);
    if (record == nullptr || !m_simplex || scan == nullptr)
        return kInvalid;
    const int64_t xres = m_simplex->xdpi(), yres = m_simplex->ydpi();
    if (xres < 1 || yres < 1)
        return kInvalid;
    CDetectSize3::tagOPTION o{};
    o.dwSize = sizeof o;
    int64_t paper[2], margin[4];
    resultHead(*scan, paper, margin);
    o.lReserved = paper[0];
    o.lPaperLength = paper[1];
    o.lTailMargin = margin[0];
    o.lTopMargin = margin[1];
    o.lLeftMargin = margin[2];
    o.lRightMargin = margin[3];
    CDetectSize3::tagDETECTSIZEINFO info{};
    info.dwSize = sizeof info;
    const long r = m_simplex->result(info, o);
    const uint32_t flags = record->dwResultFlags;
    if (flags & 1)
        RectFromBox(info.left, info.top, info.right, info.bottom, info.slant, m_marginFront, false, 0, 0,
                    record->rectXY, record->rectSize);
    if (flags & 2) {
        if (NeedTrimFourPoint(info))
            TrimFourPoint(info.P, m_marginFront, info.slant, xres, yres);
        AssignCorners(info.P, info.slant, xres, yres, record->leftTop, record->rightTop, record->leftBottom,
                      record->rightBottom);
    }
    if (flags & 4)
        record->slantVector = info.slant;
    return r;
}

long CDetectSlantAndSize_OneRadiateEx::DuplexSide(bool front, const tagDETECTSLANTSIZEEX_SCANINFO& scan, uint32_t flags,
                                                  Mrl::tagPOINT* results) {
    // Both of the duplex detector's sides were set up from the front image.
    const int64_t xres = clamp32(m_imgFront.lXResolution), yres = clamp32(m_imgFront.lYResolution);
    CDetectSizeWithDuplex2::tagOPTION o{};
    o.dwSize = sizeof o;
    int64_t paper[2], margin[4];
    resultHead(scan, paper, margin);
    o.lReserved = paper[0];
    o.lPaperLength = paper[1];
    o.lTailMargin = margin[0];
    o.lTopMargin = margin[1];
    o.lLeftMargin = margin[2];
    o.lRightMargin = margin[3];
    o.bSide = front ? 1 : 0;
    CDetectSizeWithDuplex2::tagDETECTSIZEINFO info{};
    info.dwSize = sizeof info;
    const long r = m_duplex->result(info, o);
    if (r < 0)
        return ConvertDuplexError(r);
    const int64_t* margins = front ? m_marginFront : m_marginBack;
    if (flags & 1)
        RectFromBox(info.left, info.top, info.right, info.bottom, info.slant, margins, true, xres, yres, results[0],
                    results[1]);
    if (flags & 2) {
        if (NeedTrimFourPointD(info))
            TrimFourPoint(info.P, margins, info.slant, xres, yres);
        AssignCorners(info.P, info.slant, xres, yres, results[2], results[3], results[4], results[5]);
        if (!front)
            Mrl::MrlLogger::writeLog("TrimFourPoint process end");
    }
    if (flags & 4)
        results[6] = info.slant;
    return 0;
}

long CDetectSlantAndSize_OneRadiateEx::ResultProc_Duplex(tagMRLIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC* record) {
    auto* scan = scanInfo(record);
    if (record == nullptr || !m_duplex || scan == nullptr || scan->cbsize < 208)
        return kInvalid;
    if (clamp32(m_imgFront.lXResolution) < 1 || clamp32(m_imgFront.lYResolution) < 1)
        return kInvalid;
    const uint32_t flags = record->dwResultFlags;
    long r = DuplexSide(true, *scan, flags, &record->rectXY);
    if (r != 0)
        return r;
    return DuplexSide(false, *scan, flags, &scan->rectXY);
}

long CDetectSlantAndSize_OneRadiateEx::ResultProc_BlackBack(tagMRLIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC* record) {
    const auto* scan = scanInfo(record);
    if (record == nullptr || !m_sideEdge || scan == nullptr)
        return kInvalid;
    const int64_t xres = m_sideEdge->xdpi(), yres = m_sideEdge->ydpi();
    if (xres < 1 || yres < 1)
        return kInvalid;
    CDetectSlantAndSize_SideEdge::tagOPTION o{};
    o.dwSize = sizeof o;
    int64_t margin[4];
    resultHead(*scan, o.paperSize, margin);
    std::copy(margin, margin + 4, o.margin);
    const long r = m_sideEdge->Calc(&o);
    int64_t rect[4] = {};
    Mrl::tagPOINT slant{1, 0}, points[4]{};
    m_sideEdge->GetResult(rect, &slant, points);
    const uint32_t flags = record->dwResultFlags;
    if (flags & 1) {
        record->rectXY = {rect[0], rect[3]};
        record->rectSize = {narrow(Wide(rect[2]) - rect[0]), narrow(Wide(rect[1]) - rect[3])};
    }
    if (flags & 2) {
        if (NeedTrimFourPoint_BlackBack(rect, slant, points))
            TrimFourPoint(points, m_marginFront, slant, xres, yres);
        AssignCorners(points, slant, xres, yres, record->leftTop, record->rightTop, record->leftBottom,
                      record->rightBottom);
    }
    if (flags & 4)
        record->slantVector = slant;
    return r;
}

void CDetectSlantAndSize_OneRadiateEx::DumpResult(const tagDETECTSLANTSIZEEXBASIC* record) const {
    if (record == nullptr)
        return;
    auto dump = [](const char* suffix, const Mrl::tagPOINT* v) {
        static const char* const names[7][2] = {{"leftTop.x", "leftTop.y"},         {"leftBottom.x", "leftBottom.y"},
                                                {"rightTop.x", "rightTop.y"},       {"rightBottom.x", "rightBottom.y"},
                                                {"rectXY.cx", "rectXY.cy"},         {"rectSize.cx", "rectSize.cy"},
                                                {"slantVector.x", "slantVector.y"}};
        // v: rectXY, rectSize, leftTop, rightTop, leftBottom, rightBottom, slant.
        static const int from[7] = {2, 4, 3, 5, 0, 1, 6};
        for (int i = 0; i < 7; ++i)
            for (int k = 0; k < 2; ++k) {
                const char* name = names[i][k];
                const char* dot = std::strchr(name, '.');
                const int32_t value = static_cast<int32_t>(k == 0 ? v[from[i]].x : v[from[i]].y);
                Mrl::MrlLogger::writeLog("%.*s%s%s=%d", static_cast<int>(dot - name), name, suffix, dot, value);
            }
    };
    Mrl::MrlLogger::writeLog("[Result]");
    dump("", &record->rectXY);
    if (const auto* scan = scanInfo(record); scan != nullptr && scan->DuplexScan && scan->cbsize >= 208)
        dump("(Back)", &scan->rectXY);
}

} // namespace Mrl::Ip
