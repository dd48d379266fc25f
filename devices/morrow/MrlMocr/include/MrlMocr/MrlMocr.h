#pragma once
// The code-line decoder's interface: the document record, the decoder object, the exports and the
// MICR sample data class.
#include <cstddef>
#include <cstdint>

#define MRLMOCR_API extern "C" __attribute__((visibility("default")))
#define MRLMOCR_CLASS __attribute__((visibility("default")))

struct tagMOCR_RECT {
    long left;
    long top;
    long right;
    long bottom;
};

struct tagMOCR_MICRDATA {
    uint32_t dwSize;
    long lVersion;
    long lDataLength;
    unsigned char* lpData;
    long lChannel;
    long lMicroMeterPerSample;
    long lVoidMicroMeter;
    long lReserve1;
    long lReserve2;
};
using MOCR_MICRDATA = tagMOCR_MICRDATA;

struct tagMOCR_OCRDATA {
    uint32_t dwSize;
    long lResolution;
    long lWidth;
    long lHeight;
    long lSync;
    unsigned char* lpImage;
    long lSpp;
    long lBps;
    tagMOCR_RECT rect;
    long lReserve1;
    long lReserve2;
};
using MOCR_OCRDATA = tagMOCR_OCRDATA;

struct tagMOCR_INFORMATION {
    uint32_t dwSize;
    long lFont;
    uint32_t dwFlag;
    int32_t bEnableSpace;
    MOCR_MICRDATA Micr;
    MOCR_OCRDATA Ocr;
    long lSensitibity;
    long lPlurarity;
    uint8_t ocrContributionRate;
    uint8_t mocrMode;
    uint8_t binMethod;
    uint8_t binSlice;
    long lReserve2;
};
using MOCR_INFORMATION = tagMOCR_INFORMATION;
using LPMOCR_INFORMATION = tagMOCR_INFORMATION*;

static_assert(sizeof(tagMOCR_MICRDATA) == 72 && offsetof(tagMOCR_MICRDATA, lVersion) == 8 &&
              offsetof(tagMOCR_MICRDATA, lpData) == 24 && offsetof(tagMOCR_MICRDATA, lChannel) == 32 &&
              offsetof(tagMOCR_MICRDATA, lMicroMeterPerSample) == 40 && offsetof(tagMOCR_MICRDATA, lReserve2) == 64);
static_assert(sizeof(tagMOCR_OCRDATA) == 112 && offsetof(tagMOCR_OCRDATA, lResolution) == 8 &&
              offsetof(tagMOCR_OCRDATA, lSync) == 32 && offsetof(tagMOCR_OCRDATA, lpImage) == 40 &&
              offsetof(tagMOCR_OCRDATA, lBps) == 56 && offsetof(tagMOCR_OCRDATA, rect) == 64 &&
              offsetof(tagMOCR_OCRDATA, lReserve1) == 96 && offsetof(tagMOCR_OCRDATA, lReserve2) == 104);
static_assert(sizeof(tagMOCR_INFORMATION) == 240 && offsetof(tagMOCR_INFORMATION, lFont) == 8 &&
              offsetof(tagMOCR_INFORMATION, dwFlag) == 16 && offsetof(tagMOCR_INFORMATION, bEnableSpace) == 20 &&
              offsetof(tagMOCR_INFORMATION, Micr) == 24 && offsetof(tagMOCR_INFORMATION, Ocr) == 96 &&
              offsetof(tagMOCR_INFORMATION, lSensitibity) == 208 && offsetof(tagMOCR_INFORMATION, lPlurarity) == 216 &&
              offsetof(tagMOCR_INFORMATION, ocrContributionRate) == 224 && offsetof(tagMOCR_INFORMATION, mocrMode) == 225 &&
              offsetof(tagMOCR_INFORMATION, binMethod) == 226 && offsetof(tagMOCR_INFORMATION, binSlice) == 227 &&
              offsetof(tagMOCR_INFORMATION, lReserve2) == 232);

// Identifiers of the factory.
enum : unsigned {
    MRLMOCR_CREATE_DEFAULT = 0,
    MRLMOCR_CREATE_TORVEL_COMPATIBLE = 1,
    MRLMOCR_CREATE_QUILLAN_COMPATIBLE = 2,
};

// How GetString gives a character with the unread flag.
enum : long {
    Operation_Reject = 0,
    Operation_7bitOn = 1,
    Operation_7bitOff = 2,
};

// The decoder a caller drives; released only through DeleteInstance.
class CMrlMocr {
public:
    virtual long Decode(tagMOCR_INFORMATION* lpInfo) = 0;
    virtual long GetString(unsigned char* buffer, long& length, long candidate) = 0;
    virtual long GetString(unsigned char* buffer, long& length, long candidate, long operation) = 0;
    virtual long GetConfidential(unsigned int* buffer, long& length, long candidate) = 0;
    virtual void DeleteInstance() = 0;

protected:
    ~CMrlMocr() = default;
};

MRLMOCR_API CMrlMocr* CreateMrlMocrInstance();
MRLMOCR_API CMrlMocr* CreateMrlMocrInstanceEx(unsigned id);
MRLMOCR_API const double MrlMocrVersionNumber;
MRLMOCR_API const unsigned char MrlMocrVersionString[];

// One recorded magnetic waveform with its description, moved between memory and a file. Failures are
// raised as CMrlException pointers, which the caller deletes.
class MRLMOCR_CLASS CMicrData {
public:
    CMicrData();
    virtual ~CMicrData();
    CMicrData(const CMicrData&) = delete;
    CMicrData& operator=(const CMicrData&) = delete;

    void Load(const char* path);
    void Save(const char* path);
    void GetMicrData(tagMOCR_MICRDATA* data);
    long GetFont() const { return m_lFont; }

    bool IsOldMicrData(void*& file);
    virtual void Load_OldMicrData(void*& file);
    void Load_NewMicrData(void*& file);
    void Load_NewMicrData2(void*& file);
    void AllocBuf(long size);
    void ClearBuf();
    void ClearAll();

private:
    tagMOCR_MICRDATA m_MicrData;
    unsigned char* m_lpBuffer = nullptr;
    long m_lFont = 0;
};
