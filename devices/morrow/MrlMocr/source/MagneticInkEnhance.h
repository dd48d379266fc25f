#pragma once
// Grey code-line images made bilevel by MrlIp's rectangle binarisation, loaded at first use from
// beside the code-line decoder.
#include "MocrImage.h"
#include "MrlMocr/MrlMocr.h"
#include "MrlWin/MrlWin.h"

struct tagBINFUNCINFO;
struct tagMRLIMAGEINFO;

class CMagneticIncEnhance {
public:
    using CreateHandleFunc = void* (*)(tagBINFUNCINFO*);
    using RectFunc = int32_t (*)(tagMRLIMAGEINFO*, tagMRLIMAGEINFO*, tagBINFUNCINFO*);
    using ReleaseHandleFunc = void (*)(tagBINFUNCINFO*);
    using LastErrorFunc = int32_t (*)();

    CMagneticIncEnhance() = default;
    CMagneticIncEnhance(const CMagneticIncEnhance&) = delete;
    CMagneticIncEnhance& operator=(const CMagneticIncEnhance&) = delete;
    virtual ~CMagneticIncEnhance();

    // Binarises the whole 8-bit grey source into a new bilevel destination; MrlIp's last error (253
    // when it gives none) on failure.
    virtual void EnhanceBinary(const CMocrImage& source, CMocrImage& destination, long method, long slice);
    void Load();
    void UnLoad();
    bool IsLoaded() const { return m_hModule != nullptr; }

protected:
    HMODULE m_hModule = nullptr;
    CreateHandleFunc m_lpfnCreate = nullptr;
    RectFunc m_lpfnRect = nullptr;
    ReleaseHandleFunc m_lpfnRelease = nullptr;
    LastErrorFunc m_lpfnLastError = nullptr;
};

class CMagneticIncEnhanceEx : public CMagneticIncEnhance {
public:
    // The rectangle is not used: the whole image is binarised.
    void EnhanceBinaryEx(const CMocrImage& source, CMocrImage& destination, long method, long slice,
                         const tagMOCR_RECT& rect);
};
