// Detector protocol and phase dispatch; the type-8 detector and its back-shadow inner detector.
#include "DetectSlantAndSizeEx_OneRadiate.h"

#include <cstring>
#include <new>

#include "Registry.h"

namespace Mrl::Ip {

namespace {
Mrl::detail::HandleRegistry& live() {
    static Mrl::detail::HandleRegistry registry;
    return registry;
}
constexpr long kInvalid = Mrl::MRL_INVALID_PARAM;
} // namespace

CDetectSlantAndSizeBase::CDetectSlantAndSizeBase() {
    // A detector the registry cannot hold is never accepted as a handle; it still works directly.
    live().add(this);
}

CDetectSlantAndSizeBase::~CDetectSlantAndSizeBase() {
    live().remove(this);
}

bool CDetectSlantAndSizeBase::IsLive(const void* p) {
    return live().contains(p);
}

bool CDetectSlantAndSizeBase::Claim(const void* p) {
    return live().remove(p);
}

long CDetectSlantAndSizeBase::FirstProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    return ImageProc(image, record);
}

long CDetectSlantAndSizeBase::MidProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    return ImageProc(image, record);
}

long CDetectSlantAndSizeBase::LastProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    return ImageProc(image, record);
}

long CDetectSlantAndSizeBase::ImageProc(tagMRLIMAGEINFO*, tagDETECTSLANTSIZEEXBASIC*) {
    return 0;
}

long CDetectSlantAndSizeBase::PageProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    long r = FirstProc(image, record);
    if (r != 0)
        return r;
    r = LastProc(nullptr, record);
    if (r != 0)
        return r;
    return ResultProc(image, record);
}

long CDetectSlantAndSizeBase::Proc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (record == nullptr)
        return kInvalid;
    const int32_t phase = record->dwPhase;
    long r;
    switch (phase) {
    case 0:
        r = InitProc(image, record);
        break;
    case 1:
        r = FirstProc(image, record);
        break;
    case 2:
        r = MidProc(image, record);
        break;
    case 3:
        r = LastProc(image, record);
        break;
    case 6:
        r = ResultProc(image, record);
        break;
    case 5:
        if (m_lastPhase == -1) {
            r = InitProc(image, record);
            if (r != 0)
                return r;
        }
        if (m_lastPhase == -1 || m_lastPhase == 0) {
            r = PageProc(image, record);
            if (r != 0)
                return r;
        } else {
            r = ResultProc(image, record);
        }
        break;
    default:
        r = kInvalid;
        break;
    }
    m_lastPhase = phase;
    return r;
}

void CDetectSlantAndSizeBase::Release() {
    delete this;
}

// ---- back shadow ----

CDetectSlantAndSizeBackShadow::CDetectSlantAndSizeBackShadow() {
    std::memset(&m_info, 0, sizeof m_info);
}

CDetectSlantAndSizeBackShadow::~CDetectSlantAndSizeBackShadow() {
    if (m_info.pHandle != nullptr) {
        m_info.dwOperation = 4;
        (void)DetectSlantAndSize(nullptr, &m_info);
    }
}

void CDetectSlantAndSizeBackShadow::copySettings(const tagDETECTSLANTSIZEEXBASIC* record) {
    const auto* full = reinterpret_cast<const tagDETECTSLANTSIZEEX_ONERADIATE*>(record);
    static_assert(sizeof(full->sensorPos) + sizeof(full->paperSize) + sizeof(full->margin) == 80);
    std::memcpy(&m_info.lSetup1, full->sensorPos, 80);
}

long CDetectSlantAndSizeBackShadow::InitProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    m_info.dwSize = sizeof m_info;
    m_info.dwOperation = 0;
    copySettings(record);
    return DetectSlantAndSize(image, &m_info);
}

long CDetectSlantAndSizeBackShadow::FirstProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC*) {
    m_info.dwOperation = 1;
    return DetectSlantAndSize(image, &m_info);
}

long CDetectSlantAndSizeBackShadow::MidProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC*) {
    m_info.dwOperation = 2;
    return DetectSlantAndSize(image, &m_info);
}

long CDetectSlantAndSizeBackShadow::LastProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC*) {
    m_info.dwOperation = 3;
    return DetectSlantAndSize(image, &m_info);
}

long CDetectSlantAndSizeBackShadow::ResultProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    m_info.dwOperation = 5;
    copySettings(record);
    long r = DetectSlantAndSize(image, &m_info);
    if (r != 0)
        return r;
    m_info.dwOperation = 4;
    r = DetectSlantAndSize(image, &m_info);
    if (r != 0)
        return r;
    const uint32_t flags = record->dwResultFlags;
    if (flags & 1) {
        record->rectXY = {m_info.rcBound.left, m_info.rcBound.top};
        record->rectSize = {m_info.rcBound.right - m_info.rcBound.left, m_info.rcBound.bottom - m_info.rcBound.top};
    }
    if (flags & 2) {
        record->leftTop = m_info.leftTop;
        record->rightTop = m_info.rightTop;
        record->leftBottom = m_info.leftBottom;
        record->rightBottom = m_info.rightBottom;
    }
    if (flags & 4)
        record->slantVector = {m_info.slantVector[0], m_info.slantVector[1]};
    return 0;
}

// ---- type 8 ----

namespace {

bool wholeRecord(const tagDETECTSLANTSIZEEXBASIC* record) {
    return record != nullptr && record->dwSize == sizeof(tagDETECTSLANTSIZEEX_ONERADIATE);
}

} // namespace

CDetectSlantAndSize_OneRadiate::~CDetectSlantAndSize_OneRadiate() {
    delete m_inner;
}

long CDetectSlantAndSize_OneRadiate::InitProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (!wholeRecord(record))
        return kInvalid;
    const int32_t mode = reinterpret_cast<const tagDETECTSLANTSIZEEX_ONERADIATE*>(record)->dwMode;
    if (mode != 0 && mode != 1)
        return Mrl::MRL_NOT_IMPLEMENTED;
    delete m_inner;
    m_inner = new (std::nothrow) CDetectSlantAndSizeBackShadow();
    if (m_inner == nullptr)
        return Mrl::MRL_NOMEM;
    return m_inner->InitProc(image, record);
}

// Every phase takes the whole record: the result step reads its options and writes its results.
long CDetectSlantAndSize_OneRadiate::FirstProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (!wholeRecord(record))
        return kInvalid;
    return m_inner == nullptr ? 1 : m_inner->FirstProc(image, record);
}

long CDetectSlantAndSize_OneRadiate::MidProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (!wholeRecord(record))
        return kInvalid;
    return m_inner == nullptr ? 1 : m_inner->MidProc(image, record);
}

long CDetectSlantAndSize_OneRadiate::LastProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (!wholeRecord(record))
        return kInvalid;
    return m_inner == nullptr ? 1 : m_inner->LastProc(image, record);
}

long CDetectSlantAndSize_OneRadiate::ResultProc(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (!wholeRecord(record))
        return kInvalid;
    return m_inner == nullptr ? 1 : m_inner->ResultProc(image, record);
}

} // namespace Mrl::Ip
