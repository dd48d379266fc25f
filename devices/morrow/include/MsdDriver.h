#pragma once
// What the plug-in core and Morrow's scanner driver MsdCore.so share: the USB bridge the driver
// does all of its traffic through, the probe and page records, and the driver's entry points.

#include <cstdint>

// The transport interface handed to the driver; slot order is the binary interface.
class IMrlSti {
public:
    virtual long InitSTI(char* arg) = 0;
    virtual long UninitSTI() = 0;
    virtual long Lock(unsigned long timeout) = 0;
    virtual long Unlock() = 0;
    virtual long SendCustom(void* a, int b, int c, void* d, int e) = 0;
    virtual long ExecWrite(void* cdb, void* data, unsigned long length) = 0;
    virtual long ExecRead(void* cdb, void* data, unsigned long length) = 0;
    virtual long ExecNone(void* cdb, unsigned int cdbLength) = 0;
    virtual long GetSenseData(unsigned char* buffer, unsigned long length) = 0;

protected:
    ~IMrlSti() = default;
};

struct tagINIT_INFORMATION;

struct tagPROBE_INFORMATION {
    uint64_t size; // 40
    const char* model;
    IMrlSti* sti;
    uint64_t reserved1;
    uint64_t reserved2;
};
static_assert(sizeof(tagPROBE_INFORMATION) == 40, "probe record layout");

// The driver's page record.
struct tagMRLIMAGEINFO {
    uint64_t dwSize; // 104
    unsigned char* lpImage;
    int64_t lXpos;
    int64_t lYpos;
    int64_t lWidth;
    int64_t lHeight;
    int64_t lSync;
    uint64_t tImageSize;
    int64_t lBps;
    int64_t lSpp;
    uint32_t dwRGBOrder;
    uint32_t reserved;
    int64_t lXResolution;
    int64_t lYResolution;
};
static_assert(sizeof(tagMRLIMAGEINFO) == 104, "page record layout");

// Command-block length of an opcode.
inline unsigned cdb_size(unsigned char opcode) {
    switch (opcode) {
    case 0x24: case 0x25: case 0x28: case 0x2A: case 0x31: case 0x3B:
        return 10;
    default:
        return opcode >= 0xE0 ? 10 : 6;
    }
}

extern "C" {
typedef long (*MsdInit_fn)(tagINIT_INFORMATION*);
typedef long (*MsdUninit_fn)();
typedef long (*MsdProbeEx_fn)(tagPROBE_INFORMATION*);
typedef long (*MsdTerminate_fn)();
typedef long (*MsdParGetA_fn)(unsigned int, void*);
typedef long (*MsdParSetA_fn)(unsigned int, long);
typedef long (*MsdParGetChoiceCount_fn)(unsigned int, unsigned long*);
typedef long (*MsdParGetChoiceA_fn)(unsigned int, long, void*);
typedef long (*MsdStartScanA_fn)(const char*, void*, void*);
typedef long (*MsdReadPage_fn)(tagMRLIMAGEINFO*);
typedef long (*MsdReleaseImage_fn)(tagMRLIMAGEINFO*);
typedef long (*MsdFlashScannedImage_fn)();
typedef long (*MsdStopScan_fn)();
typedef long (*MsdAbortScan_fn)();
typedef long (*MsdEnableLog_fn)(bool);
typedef long (*MsdSetLogLocation_fn)(char*);
typedef void (*MsdSetLocation_fn)(char*);
}
