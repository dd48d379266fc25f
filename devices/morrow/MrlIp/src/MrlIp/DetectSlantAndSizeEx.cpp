// The handle-based slant-and-size entry point: creates the detector of the record's type, hands
// it the record's phases and releases it.
#include "DetectSlantAndSizeEx.h"
#include "DetectSlantAndSizeEx_OneRadiateEx.h"
#include "DetectSlantAndSizeEx_FromFrame.h"
#include "DetectSlantAndSizeEx_OneRadiate2.h"

#include "MrlIp/DetectSlantAndSizeEx.h"
#include "MrlIp/MrlLogger.h"

#include <new>

namespace Mrl::Ip {

CDetectSlantAndSizeBase* makeDetector(int32_t type) {
    switch (type) {
    case 8:
        return new CDetectSlantAndSize_OneRadiate;
    case 13:
        return new CDetectSlantAndSize_OneRadiateEx;
    case 10:
        return new CDetectSlantAndSize_FromFrame;
    case 11:
        return new CDetectSlantAndSize_OneRadiate_With_Duplex;
    default:
        return nullptr;
    }
}

} // namespace Mrl::Ip

namespace {

using Mrl::Ip::CDetectSlantAndSizeBase;

constexpr int32_t kInvalid = Mrl::MRL_INVALID_PARAM;

void logError(const char* what) noexcept {
    try {
        Mrl::MrlLogger::writeLog("ERROR: DetectSlantAndSizeEx: %s", what);
    } catch (...) {
    }
}

int32_t drive(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    if (record == nullptr || record->dwSize < sizeof(tagDETECTSLANTSIZEEXBASIC))
        return kInvalid;
    const int32_t phase = record->dwPhase;
    if (phase == 4) {
        if (record->hDetect == nullptr)
            return 0;
        // A handle the library does not know (released through a copy of the record, or never
        // made here) is dropped, not deleted.
        void* held = record->hDetect;
        record->hDetect = nullptr;
        // Claimed, not only looked up: copies of the record released at once delete it once.
        if (!CDetectSlantAndSizeBase::Claim(held))
            return kInvalid;
        static_cast<CDetectSlantAndSizeBase*>(held)->Release();
        return 0;
    }
    CDetectSlantAndSizeBase* detector = nullptr;
    if (record->hDetect != nullptr) {
        if (phase == 0 || !CDetectSlantAndSizeBase::IsLive(record->hDetect))
            return kInvalid;
        detector = static_cast<CDetectSlantAndSizeBase*>(record->hDetect);
    } else {
        try {
            detector = Mrl::Ip::makeDetector(record->dwType);
        } catch (const std::bad_alloc&) {
            logError("no memory for a detector");
            return Mrl::MRL_NOMEM;
        }
        if (detector == nullptr)
            return Mrl::MRL_NOT_IMPLEMENTED;
        // A detector the registry could not hold would never be accepted back as a handle.
        if (!CDetectSlantAndSizeBase::IsLive(detector)) {
            detector->Release();
            return Mrl::MRL_NOMEM;
        }
        record->hDetect = detector;
    }
    if (phase >= 1 && phase <= 3 && !detector->CanBandProcess())
        return kInvalid;
    return static_cast<int32_t>(detector->Proc(image, record));
}

} // namespace

extern "C" MRLIP_API int32_t DetectSlantAndSizeEx(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record) {
    try {
        return drive(image, record);
    } catch (const std::bad_alloc&) {
        logError("no memory");
        return Mrl::MRL_NOMEM;
    } catch (...) {
        logError("unexpected failure");
        return Mrl::MRL_INVALID_DATA;
    }
}

extern "C" MRLIP_API int32_t ReleaseSlantSizeExHandle(tagDETECTSLANTSIZEEXBASIC* record) {
    try {
        if (record == nullptr || record->hDetect == nullptr)
            return 0;
        void* held = record->hDetect;
        record->hDetect = nullptr;
        if (CDetectSlantAndSizeBase::Claim(held))
            static_cast<CDetectSlantAndSizeBase*>(held)->Release();
    } catch (...) {
        logError("unexpected failure in release");
    }
    return 0;
}
