// Scans of one item to files and memory through the read cycle, their setup, and the writers of a
// client's own image records.

#include "ItemRead.h"

#include "Convert.h"
#include "ImageFiles.h"
#include "Entry.h"
#include "KeldState.h"
#include "OwnerOnlyFile.h"
#include "ParamStore.h"
#include "NoScan.h"
#include "KeldParts.h"
#include "TiffExports.h"
#include "Trace.h"
#include "Verify.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern "C" int funcLQ400ScanReadInit();

namespace brm {
namespace {

// The SCSI generation's one scan: its read stubs fail at the first step.
int funcLQ400ScanOne() {
    Trace(1, "funcLQ400ScanOne");
    return funcLQ400ScanReadInit();
}

constexpr int kNotInitialised = -100;
constexpr int kBadSide = -101;
constexpr int kBadFileName = -103;
constexpr int kBadRecord = -104;
constexpr int kNotCreated = -105;
constexpr int kWriterFailed = -232;

bool IsMemoryTarget(const char* target) { return std::strncmp(target, "MD:", 3) == 0; }

enum class Target { File, Memory };

struct ScanOutputs {
    int64_t frontSize = 0;
    int64_t backSize = 0;
    int codeLineLength = 0;
};

// The sequence the four scans share, up to the outputs; the scan result.
int ScanItem(int side, bool bitonal, int format, Target target, KELDMemImage* front, KELDMemImage* back,
             ScanOutputs* out) {
    const int f = bitonal ? 1 : format;
    const int generation = iScannerType;
    if (generation == 200 || generation == 30) {
        int result = funcLQ400ScanSetup(1, side, f, 0, KELDGetParam(45));
        if (result >= 0 && !IsRealType({7200})) {
            // A scan that reads no code line hands out none, never what the text held before.
            sWorkCodeLine[0] = '\0';
            const bool file = target == Target::File;
            // An empty name is no file: that side is read but not written.
            char* frontName = file && sFrontFileName[0] != '\0' ? sFrontFileName : nullptr;
            char* backName = file && sBackFileName[0] != '\0' ? sBackFileName : nullptr;
            result = funcLQ200GetImage(frontName, backName,
                                       file ? nullptr : front, file ? nullptr : back, &out->frontSize,
                                       &out->backSize, sWorkCodeLine, &out->codeLineLength, f);
        }
        return result;
    }
    if (generation <= 0)
        return -125;
    funcLQ400ScanSetup(bitonal ? 1 : 0, side, f, target == Target::Memory ? 1 : 0, KELDGetParam(45));
    return funcLQ400ScanOne();
}

void Statistics(int result, bool rear) {
    if (KELDGetParam(134) == 0)
        return;
    if (result < 0) {
        ErrorStatistics(result);
        return;
    }
    LastCheckMicrStatus();
    ImageStatistics(1);
    if (rear) {
        ImageStatistics(2);
        ImageStatistics(2);
    }
}

// Zeroes the outputs of a failed scan, except a double feed the configuration keeps.
void ForgetOnFailure(int result, ScanOutputs* out) {
    if (result < 0 && !(result == -217 && KELDGetParam(7) == 2))
        *out = ScanOutputs{};
}

// The code line of the scan, its length capped at 96 (the length output keeps the whole count).
void CopyCodeLine(char* codeLine, int length) {
    if (codeLine == nullptr)
        return;
    const int capped = length > 96 ? 96 : (length < 0 ? 0 : length);
    const size_t n = std::min(std::strlen(sWorkCodeLine), size_t(capped) + 2);
    std::memcpy(codeLine, sWorkCodeLine, n);
    codeLine[n] = '\0';
}

int FileScan(int side, bool bitonal, int format, char* frontFile, char* frontSize, char* backFile,
             char* backSize, char* codeLine, char* codeLineLength) {
    if (giScannerInit == 0)
        return kNotInitialised;
    // A name not given this time is no file, never the name of the scan before.
    sFrontFileName[0] = sBackFileName[0] = '\0';
    if (frontFile != nullptr)
        CopySafeFileName(frontFile, sFrontFileName);
    if (backFile != nullptr)
        CopySafeFileName(backFile, sBackFileName);
    if (side < 1 || side > 7)
        return kBadSide;
    ScanOutputs out;
    const int result = ScanItem(side, bitonal, format, Target::File, nullptr, nullptr, &out);
    Statistics(result, (side & 2) != 0);
    ForgetOnFailure(result, &out);
    if (frontSize != nullptr)
        std::snprintf(frontSize, 21, "%lld", static_cast<long long>(out.frontSize));
    if (backSize != nullptr)
        std::snprintf(backSize, 21, "%lld", static_cast<long long>(out.backSize));
    if (codeLineLength != nullptr) {
        std::snprintf(codeLineLength, 12, "%d", out.codeLineLength);
        CopyCodeLine(codeLine, out.codeLineLength);
    }
    return result;
}

int MemoryScan(int side, bool bitonal, int format, KELDMemImage* front, long* frontSize, KELDMemImage* back,
               long* backSize, char* codeLine, int* codeLineLength) {
    if (giScannerInit == 0)
        return kNotInitialised;
    if (side < 1 || side > 7)
        return kBadSide;
    for (KELDMemImage* record : {front, back})
        if (record != nullptr)
            record->width = record->height = 0;
    ScanOutputs out;
    const int result = ScanItem(side, bitonal, format, Target::Memory, front, back, &out);
    Statistics(result, (side & 2) != 0);
    if (bitonal) {
        for (KELDMemImage* record : {front, back})
            if (record != nullptr)
                record->bitsPerPixel = 1;
    } else if (result >= 0 && (KELDGetParam(189) > 0 || KELDGetParam(190) > 0)) {
        if (front != nullptr)
            out.frontSize = AddRawImagePadding(front);
        if (back != nullptr)
            out.backSize = AddRawImagePadding(back);
    }
    ForgetOnFailure(result, &out);
    if (frontSize != nullptr)
        *frontSize = long(out.frontSize);
    if (backSize != nullptr)
        *backSize = long(out.backSize);
    if (codeLineLength != nullptr) {
        *codeLineLength = out.codeLineLength;
        CopyCodeLine(codeLine, out.codeLineLength);
    }
    return result;
}

} // namespace

int KELDScan(int side, char* frontFile, char* frontSize, char* backFile, char* backSize, char* codeLine,
             char* codeLineLength) {
    Trace(1, "KELDScan(%s)", TraceText(frontFile));
    return FileScan(side, true, 1, frontFile, frontSize, backFile, backSize, codeLine, codeLineLength);
}

int KELDScanGray(int side, char* frontFile, char* frontSize, char* backFile, char* backSize, char* codeLine,
                 char* codeLineLength, int format) {
    Trace(1, "KELDScanGray");
    return FileScan(side, false, format, frontFile, frontSize, backFile, backSize, codeLine,
                    codeLineLength);
}

int KELDScanMemory(int side, KELDMemImage* front, long* frontSize, KELDMemImage* back, long* backSize,
                   char* codeLine, int* codeLineLength) {
    Trace(1, "KELDScanMemory");
    return MemoryScan(side, true, 1, front, frontSize, back, backSize, codeLine, codeLineLength);
}

int KELDScanMemoryGray(int side, KELDMemImage* front, long* frontSize, KELDMemImage* back, long* backSize,
                       char* codeLine, int* codeLineLength, int format) {
    Trace(1, "KELDScanMemoryGray %d", BRMAPIVersion());
    return MemoryScan(side, false, format, front, frontSize, back, backSize, codeLine, codeLineLength);
}

int BRMScanLong(char* file, KELDMemImage* record, long* size, int mode) {
    Trace(1, "BRMScanLong(%s, %ld)", TraceText(file), long(reinterpret_cast<uintptr_t>(record)));
    if (giScannerInit == 0)
        return kNotInitialised;
    if (mode == 3)
        return kBadRecord;
    if (file != nullptr)
        CopySafeFileName(file, file);
    if (!IsRealType({240, 250}))
        return -125;
    int64_t bytes = 0;
    const int result = funcLQ200GetImageLong(file, record, &bytes, mode);
    if (size != nullptr)
        *size = long(bytes);
    Statistics(result, false);
    return result;
}

int BRMScanUV(char* file, KELDMemImage* record, long* size, int mode) {
    Trace(1, "BRMScanUV(%s, %ld)", TraceText(file), long(reinterpret_cast<uintptr_t>(record)));
    if (giScannerInit == 0)
        return kNotInitialised;
    if (mode != 1 && mode != 4 && mode != 9)
        return kBadRecord;
    if (file != nullptr)
        CopySafeFileName(file, file);
    if (KELDGetParam(230) == 0)
        return -125;
    return BRMScanUVLocal(file, record, size, mode);
}

int funcLQ400ScanSetup(int bitonal, int side, int format, int memory, int grey256) {
    iLQ200UpdateCfg = 0;
    int result = 0;
    bool changed = false;
    auto write = [&](int number, int value) {
        result = funcSetParameter(number, value);
        changed = true;
    };
    const int generation = iScannerType;
    if (generation >= 300) {
        if (bitonal != 0) {
            if ((KELDGetParam(6) & 0xFF) == 0 && (generation == 400 || generation == 300 || generation == 314))
                result = -102;
            if (KELDGetParam(23) != 0 && result >= 0)
                write(23, 0);
        } else {
            if (KELDGetParam(23) != 1)
                write(23, 1);
            if (KELDGetParam(45) != grey256)
                write(45, grey256);
        }
        if (result < 0) {
            iLQ200UpdateCfg = 1;
            return result;
        }
    }
    struct Targets {
        int micr, frontOnly, both;
    };
    static constexpr Targets kSides[8] = {{-1, -1, -1}, {0, 1, 0}, {-1, -1, -1}, {0, 0, 1},
                                          {-1, -1, -1}, {1, 1, 0}, {-1, -1, -1}, {1, 0, 1}};
    if (side == 2 || side == 4 || side == 6) {
        result = -102;
    } else if (side >= 1 && side <= 7) {
        const Targets& t = kSides[side];
        const int numbers[3] = {1, 42, 43}, values[3] = {t.micr, t.frontOnly, t.both};
        for (int i = 0; i < 3; ++i)
            if ((KELDGetParam(numbers[i]) & 0xFF) != values[i])
                write(numbers[i], values[i]);
    }
    iLQ200UpdateCfg = 1;
    if (result < 0)
        return result;
    if (generation == 200 || generation == 30) {
        if (changed)
            iUpdateCfg = 1;
    } else {
        const int code = funcVRKImageFormat(format, memory, bitonal, grey256, KELDGetParam(37));
        if (KELDGetParam(92) != code)
            result = funcSetParameter(92, code);
    }
    return result;
}

int16_t funcVRKImageFormat(int format, int memory, int bitonal, int grey256, int rotate) {
    if (bitonal != 0)
        return int16_t(rotate + 3);
    if (grey256 != 0)
        return int16_t(rotate + 1);
    return int16_t(format == 3 && memory == 0 ? rotate + 1 : rotate + 3);
}

int KELDCompressImage(const char* target, KELDMemImage* image) {
    Trace(1, "KELDCompressImage(%s)", TraceText(target));
    if (target == nullptr)
        return kBadFileName;
    if (IsMemoryTarget(target))
        return BRMCompressBWImageToMemory(target, image);
    char name[256];
    CopySafeFileName(target, name);
    const int fd = CreateOwnerOnlyFile(name, OwnerOnlyMode::Truncate);
    if (fd < 0) {
        Trace(1, "Unable to Open File %s", name);
        return kNotCreated;
    }
    int result = image != nullptr ? funcCompressImageBitonal(fd, 0, image) : -1;
    if (result < 0)
        result = kWriterFailed;
    ::close(fd);
    Trace(1, "Leaving KELDCompressImage(%s)", name);
    return result;
}

int KELDCompressImageGray(const char* target, const KELDMemImage* image, int format) {
    Trace(1, "KELDCompressImageGray(%s,%d)", TraceText(target), format);
    if (target == nullptr)
        return kBadFileName;
    if (IsMemoryTarget(target))
        return BRMCompressGrayImageToMemory(target, image, format);
    char name[256];
    CopySafeFileName(target, name);
    const int fd = CreateOwnerOnlyFile(name, OwnerOnlyMode::Truncate);
    if (fd < 0)
        return kNotCreated;
    if (image == nullptr || image->width < 1 || image->height < 1 ||
        (image->bitsPerPixel != 8 && image->bitsPerPixel != 4 && image->bitsPerPixel != 24)) {
        ::close(fd);
        return kBadRecord;
    }
    const int result = funcCompressImageGray(fd, format, image);
    // A file cut short is not left for a reader to take as whole; only a plain file is removed.
    struct stat info {};
    const bool plain = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (result < 0 && plain)
        ::unlink(name);
    return result;
}

int DisplayStatus() { return -605; }

void CreateRaw2(const int16_t* samples, int count, const char* fileName) {
    if (fileName == nullptr)
        return;
    const int fd = CreateOwnerOnlyFile(fileName, OwnerOnlyMode::Truncate);
    if (fd < 0)
        return;
    if (samples != nullptr && count > 0) {
        const size_t bytes = size_t(count) * 2;
        size_t done = 0;
        while (done < bytes) {
            const ssize_t put = ::write(fd, reinterpret_cast<const char*>(samples) + done, bytes - done);
            if (put <= 0)
                break;
            done += size_t(put);
        }
    }
    ::close(fd);
}

} // namespace brm
