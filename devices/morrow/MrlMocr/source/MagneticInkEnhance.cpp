#include "MagneticInkEnhance.h"

#include "Failure.h"
#include "MrlIp/Binalize.h"
#include "MrlIp/MrlIp.h"

#include <cstring>
#include <string>

CMagneticIncEnhance::~CMagneticIncEnhance() {
    UnLoad();
}

void CMagneticIncEnhance::UnLoad() {
    m_lpfnCreate = nullptr;
    m_lpfnRect = nullptr;
    m_lpfnRelease = nullptr;
    m_lpfnLastError = nullptr;
    if (m_hModule != nullptr) {
        FreeLibrary(m_hModule);
        m_hModule = nullptr;
    }
}

void CMagneticIncEnhance::Load() {
    if (m_hModule == nullptr) {
        char path[1024] = "";
        HMODULE self = GetModuleHandle("MrlMocr");
        if (self != nullptr && GetModuleFileName(self, path, sizeof path) != 0) {
            if (char* slash = std::strrchr(path, '/'); slash != nullptr) {
                slash[1] = '\0';
                const char* name = "MrlIp.framework";
                if (std::strlen(path) + std::strlen(name) <= 1023) {
                    std::strcat(path, name);
                    m_hModule = LoadLibrary(path);
                }
            }
        }
        if (m_hModule == nullptr)
            MOCR_RAISE(mocr::kResultFailed, "CMagneticIncEnhance::Load() this->m_hModule == NULL");
    }
    if (m_lpfnCreate == nullptr)
        m_lpfnCreate = reinterpret_cast<CreateHandleFunc>(GetProcAddress(m_hModule, "CreateBinalizeHandle"));
    if (m_lpfnRect == nullptr)
        m_lpfnRect = reinterpret_cast<RectFunc>(GetProcAddress(m_hModule, "BinalizeRectEx"));
    if (m_lpfnRelease == nullptr)
        m_lpfnRelease = reinterpret_cast<ReleaseHandleFunc>(GetProcAddress(m_hModule, "ReleaseBinalizeHandle"));
    if (m_lpfnLastError == nullptr)
        m_lpfnLastError = reinterpret_cast<LastErrorFunc>(GetProcAddress(m_hModule, "IpGetLastError"));
    if (m_lpfnCreate == nullptr || m_lpfnRect == nullptr || m_lpfnRelease == nullptr)
        MOCR_RAISE(mocr::kResultFailed, "CMagneticIncEnhance::Load() getprocaddress failed");
}

namespace {
void Describe(tagMRLIMAGEINFO& info, const CMocrImage& image) {
    std::memset(&info, 0, sizeof info);
    info.dwSize = sizeof(tagMRLIMAGEINFO);
    info.lpImage = image.GetImagePtr();
    info.lWidth = image.GetWidth();
    info.lHeight = image.GetHeight();
    info.lSync = image.GetStride();
    info.tImageSize = static_cast<uint64_t>(image.GetStride()) * image.GetHeight();
    info.lBps = image.GetImageBps();
    info.lSpp = image.GetImageSpp();
    info.dwRGBOrder = 0;
    info.lXResolution = info.lYResolution = image.GetResolution();
}
} // namespace

void CMagneticIncEnhance::EnhanceBinary(const CMocrImage& source, CMocrImage& destination, long method, long slice) {
    Load();
    tagBINFUNCINFO parameters{};
    parameters.dwSize = sizeof(tagBINFUNCINFO);
    parameters.dwMethod = static_cast<uint32_t>(method);
    parameters.lSliceFirst = static_cast<int32_t>(slice);
    parameters.lSlice = static_cast<int32_t>(slice);
    parameters.dwLines = 0;
    parameters.hFunc = nullptr;
    destination.Create(source.GetWidth(), source.GetHeight(), 1, 1, source.GetResolution(), nullptr);
    if (destination.GetImagePtr() != nullptr)
        std::memset(destination.GetImagePtr(), 0xFF, destination.GetImageSize());
    tagMRLIMAGEINFO to;
    tagMRLIMAGEINFO from;
    Describe(to, destination);
    Describe(from, source);
    if (m_lpfnRect(&to, &from, &parameters) == 0) {
        m_lpfnRelease(&parameters);
        return;
    }
    if (parameters.hFunc != nullptr)
        m_lpfnRelease(&parameters);
    // A refusal without a last error is no success: it reads as the library lacking what was asked.
    long code = m_lpfnLastError != nullptr ? m_lpfnLastError() : 0;
    if (code == 0)
        code = mocr::kResultFailed;
    MOCR_RAISE(code, "CMagneticIncEnhance::EnhanceBinary this->m_lpfnRect(&BinSrc, &BinDst, &info) != ERROR_SUCCESS");
}

void CMagneticIncEnhanceEx::EnhanceBinaryEx(const CMocrImage& source, CMocrImage& destination, long method, long slice,
                                            const tagMOCR_RECT&) {
    EnhanceBinary(source, destination, method, slice);
}
