// Detector type 11 and its duplex inner detector over the first-generation duplex size detector.
#include "DetectSlantAndSizeEx_OneRadiate2.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "EdgePointsInternal.h"
#include "Internal.h"

namespace Mrl::Ip {

namespace {

constexpr long kInvalid = Mrl::MRL_INVALID_PARAM;
using Record = tagDETECTSLANTSIZEEX_ONERADIATE_WITH_DUPLEX;

CImg::tagIMGSET setOf(const tagMRLIMAGEINFO* image) {
    CImg::tagIMGSET set{};
    if (image == nullptr)
        return set;
    const bool planes = image->dwRGBOrder == 1;
    long sync = image->lSync, bpp = 0;
    if (planes && !Mrl::detail::mul(image->lSync, image->lSpp, sync))
        sync = 0;
    if (!Mrl::detail::mul(image->lSpp, image->lBps, bpp))
        bpp = 0;
    set = {image->lpImage, image->lWidth, image->lHeight, sync, image->lXResolution, image->lYResolution, bpp,
           planes ? 1 : 0};
    return set;
}

// A size detector's code: non-negative is success; c & 0xffff for codes of the 0x70000 kind, else 8.
long convert(int32_t c) {
    if (c >= 0)
        return 0;
    const uint32_t u = static_cast<uint32_t>(c);
    return (u & 0x1fff0000u) == 0x70000u ? long(u & 0xffffu) : long(Mrl::MRL_NOMEM);
}

} // namespace

bool AssignCornersByResolution(const Mrl::tagPOINT q[4], const Mrl::tagPOINT& slant, long xres, long yres,
                               Mrl::tagPOINT* leftTop, Mrl::tagPOINT* rightTop, Mrl::tagPOINT* leftBottom,
                               Mrl::tagPOINT* rightBottom) {
    if (xres < 1 || yres < 1)
        return false;
    if (static_cast<__int128>(yres) * slant.x / xres < slant.y) {
        *leftTop = q[0];
        *rightTop = q[3];
        *leftBottom = q[1];
        *rightBottom = q[2];
    } else {
        *leftTop = q[3];
        *rightTop = q[2];
        *leftBottom = q[0];
        *rightBottom = q[1];
    }
    return true;
}

// ---- duplex inner detector ----

CDetectSlantAndSize_OneRadiate_With_Duplex_Main::~CDetectSlantAndSize_OneRadiate_With_Duplex_Main() {
    delete m_pds;
}

long CDetectSlantAndSize_OneRadiate_With_Duplex_Main::InitProc(tagMRLIMAGEINFO* image,
                                                               tagDETECTSLANTSIZEEXBASIC* record) {
    m_ready = false;
    if (record == nullptr || record->dwSize < sizeof(Record))
        return kInvalid;
    const auto* r = reinterpret_cast<const Record*>(record);
    delete m_pds;
    m_pds = new (std::nothrow) CDetectSizeWithDuplex();
    if (m_pds == nullptr)
        return Mrl::MRL_NOMEM;
    CDetectSizeWithDuplex::tagOPTION option;
    std::memset(&option, 0, sizeof option);
    option.dwSize = sizeof option;
    for (int i = 0; i < 4; ++i)
        option.sensorPos[i] = clamp32(r->sensorPos[i]);
    option.edge_th[0] = option.edge_th[1] = -1;
    option.side_length = option.edge_offset = -1;
    option.duplex_offset = clamp32(r->backOffset);
    option.duplex_edge_th[0] = option.duplex_edge_th[1] = 40;
    option.duplex_br_th[0] = option.duplex_br_th[1] = 100;
    const CImg::tagIMGSET set = setOf(image);
    long code;
    try {
        code = convert(m_pds->Initialize(set, set, &option, r->dwSide == 1));
    } catch (const std::bad_alloc&) {
        code = Mrl::MRL_NOMEM;
    }
    m_ready = code == 0;
    return code;
}

long CDetectSlantAndSize_OneRadiate_With_Duplex_Main::band(int which, tagMRLIMAGEINFO* image,
                                                           tagDETECTSLANTSIZEEXBASIC* record) {
    if (record == nullptr || m_pds == nullptr || !m_ready || record->dwSize < sizeof(Record))
        return kInvalid;
    // A side that declares a buffer too small for its lines is refused; the size need not be declared.
    const tagMRLIMAGEINFO* backImage = reinterpret_cast<const Record*>(record)->pBackImage;
    for (const tagMRLIMAGEINFO* side : {static_cast<const tagMRLIMAGEINFO*>(image), backImage})
        if (side != nullptr && !Mrl::detail::holdsItsLines(side))
            return kInvalid;
    const CImg::tagIMGSET front = setOf(image);
    const CImg::tagIMGSET back = setOf(backImage);
    try {
        if (which == 0)
            return convert(m_pds->first(front, back));
        if (which == 1)
            return convert(m_pds->mid(front, back));
        return convert(m_pds->last(front, back));
    } catch (const std::bad_alloc&) {
        return Mrl::MRL_NOMEM;
    }
}

long CDetectSlantAndSize_OneRadiate_With_Duplex_Main::FirstProc(tagMRLIMAGEINFO* image,
                                                                tagDETECTSLANTSIZEEXBASIC* record) {
    return band(0, image, record);
}

long CDetectSlantAndSize_OneRadiate_With_Duplex_Main::MidProc(tagMRLIMAGEINFO* image,
                                                              tagDETECTSLANTSIZEEXBASIC* record) {
    return band(1, image, record);
}

long CDetectSlantAndSize_OneRadiate_With_Duplex_Main::LastProc(tagMRLIMAGEINFO* image,
                                                               tagDETECTSLANTSIZEEXBASIC* record) {
    return band(2, image, record);
}

long CDetectSlantAndSize_OneRadiate_With_Duplex_Main::ResultProc(tagMRLIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC* record) {
    if (record == nullptr || m_pds == nullptr || !m_ready || record->dwSize < sizeof(Record))
        return kInvalid;
    auto* r = reinterpret_cast<Record*>(record);
    const uint32_t flags = record->dwResultFlags;
    // Corners need both sides' resolutions; with one missing nothing is written.
    if ((flags & 2) && (m_pds->frontImage().xdpi < 1 || m_pds->frontImage().ydpi < 1 ||
                        m_pds->backImage().xdpi < 1 || m_pds->backImage().ydpi < 1))
        return kInvalid;
    CDetectSizeWithDuplex::tagDETECTSIZEINFO info;
    CDetectSizeWithDuplex::tagOPTION option;
    std::memset(&info, 0, sizeof info);
    std::memset(&option, 0, sizeof option);
    info.dwSize = sizeof info;
    option.dwSize = sizeof option;
    option.paperSize[0] = clamp32(r->paperSize[0]);
    option.paperSize[1] = clamp32(r->paperSize[1]);
    option.margin[0] = clamp32(r->bottomMargin);
    option.margin[1] = clamp32(r->topMargin);
    option.margin[2] = clamp32(r->leftMargin);
    option.margin[3] = clamp32(r->rightMargin);
    for (int side = 1; side >= 0; --side) {
        option.side = static_cast<uint8_t>(side);
        int32_t c;
        try {
            c = m_pds->result(&info, &option);
        } catch (const std::bad_alloc&) {
            return Mrl::MRL_NOMEM;
        }
        if (c < 0)
            return convert(c);
        const CImg::tagIMGSET& img = side == 1 ? m_pds->frontImage() : m_pds->backImage();
        Mrl::tagPOINT* out[7];
        if (side == 1) {
            Mrl::tagPOINT* f[7] = {&record->rectXY,     &record->rectSize,    &record->leftTop,   &record->rightTop,
                                   &record->leftBottom, &record->rightBottom, &record->slantVector};
            std::memcpy(out, f, sizeof out);
        } else {
            Mrl::tagPOINT* b[7] = {&r->backRectXY,     &r->backRectSize,    &r->backLeftTop,    &r->backRightTop,
                                   &r->backLeftBottom, &r->backRightBottom, &r->backSlantVector};
            std::memcpy(out, b, sizeof out);
        }
        if (flags & 1) {
            *out[0] = {info.left, info.top};
            *out[1] = {info.right - info.left, info.bottom - info.top};
        }
        if (flags & 2)
            (void)AssignCornersByResolution(info.P, info.slant, img.xdpi, img.ydpi, out[2], out[3], out[4], out[5]);
        if (flags & 4)
            *out[6] = info.slant;
    }
    return 0;
}

// ---- type 11 ----

CDetectSlantAndSize_OneRadiate_With_Duplex::~CDetectSlantAndSize_OneRadiate_With_Duplex() {
    delete m_inner;
}

long CDetectSlantAndSize_OneRadiate_With_Duplex::InitProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    m_init = -1;
    if (record == nullptr || record->dwSize < 224)
        return kInvalid;
    // A record of the one-side size ends before the duplex byte.
    const bool duplex =
        record->dwSize > offsetof(Record, bDuplex) && reinterpret_cast<const Record*>(record)->bDuplex != 0;
    if (duplex && record->dwSize < sizeof(Record))
        return kInvalid;
    delete m_inner;
    m_inner = nullptr;
    if (duplex) {
        m_inner = new (std::nothrow) CDetectSlantAndSize_OneRadiate_With_Duplex_Main();
    } else {
        m_inner = new (std::nothrow) CDetectSlantAndSize_OneRadiate();
        // The one-side detector takes its record at exactly this size.
        record->dwSize = 224;
    }
    if (m_inner == nullptr)
        return Mrl::MRL_NOMEM;
    const long code = m_inner->InitProc(image, record);
    m_init = code == 0 ? 1 : -1;
    return code;
}

long CDetectSlantAndSize_OneRadiate_With_Duplex::FirstProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    return m_init <= 0 || m_inner == nullptr ? refused() : m_inner->FirstProc(image, record);
}

long CDetectSlantAndSize_OneRadiate_With_Duplex::MidProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    return m_init <= 0 || m_inner == nullptr ? refused() : m_inner->MidProc(image, record);
}

long CDetectSlantAndSize_OneRadiate_With_Duplex::LastProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    return m_init <= 0 || m_inner == nullptr ? refused() : m_inner->LastProc(image, record);
}

long CDetectSlantAndSize_OneRadiate_With_Duplex::ResultProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    return m_init <= 0 || m_inner == nullptr ? refused() : m_inner->ResultProc(image, record);
}

} // namespace Mrl::Ip
