#pragma once
// The device information block: NUL-ended texts (manufacturer, model, "0", release, serial, two
// numbers, variant) ended by an empty one, and CLq2Info, its parsed view.

#include <cstdint>
#include <vector>

extern char NoInfoData[1];

class CLq2Info {
public:
    CLq2Info(char* block, unsigned length);
    virtual ~CLq2Info();
    CLq2Info(const CLq2Info&) = delete;
    CLq2Info& operator=(const CLq2Info&) = delete;

    void GetPtrs(char* block, unsigned length);
    char* GetString(char* block, unsigned index, unsigned length);
    uint32_t GetNum(char* block, unsigned index, unsigned length);
    char* BuildInfoBuf(unsigned* outLength, const char* manufacturer, const char* model, const char* release,
                       const char* serial, unsigned number5, unsigned number6, const char* variant);
    static int64_t ConvertReleaseID(char* release);

    char* pcManufacturer;
    char* pcVariant;
    char* pcModel;
    char* pcRelease;
    char* pcSerial;
    uint32_t uiNumber5;
    uint32_t uiNumber6;
    char szBuildBuffer[1000];

private:
    // The block parsed, with two NULs after it, so that no field is read past its end.
    std::vector<char> copy_;
};

uint64_t ReleaseStringToNumber(const char* text);
