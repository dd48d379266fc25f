// The exports of the item road: the KELD scans, the image writers for client records, the TIFF
// page appender and the read-cycle entries the LQ plug-in binds by name.

#include "ExportGuard.h"
#include "ItemRead.h"
#include "KeldParts.h"
#include "Trace.h"

#define BRMAPI_EXPORT extern "C" __attribute__((visibility("default")))

BRMAPI_EXPORT int KELDScan(int side, char* frontFile, char* frontSize, char* backFile, char* backSize,
                           char* codeLine, char* codeLineLength) {
    return brm::GuardedResult("KELDScan", [&] {
        return brm::KELDScan(side, frontFile, frontSize, backFile, backSize, codeLine, codeLineLength);
    });
}

BRMAPI_EXPORT int KELDScanGray(int side, char* frontFile, char* frontSize, char* backFile, char* backSize,
                               char* codeLine, char* codeLineLength, int format) {
    return brm::GuardedResult("KELDScanGray", [&] {
        return brm::KELDScanGray(side, frontFile, frontSize, backFile, backSize, codeLine, codeLineLength, format);
    });
}

BRMAPI_EXPORT int KELDScanMemory(int side, KELDMemImage* front, long* frontSize, KELDMemImage* back, long* backSize,
                                 char* codeLine, int* codeLineLength) {
    return brm::GuardedResult("KELDScanMemory", [&] {
        return brm::KELDScanMemory(side, front, frontSize, back, backSize, codeLine, codeLineLength);
    });
}

BRMAPI_EXPORT int KELDScanMemoryGray(int side, KELDMemImage* front, long* frontSize, KELDMemImage* back,
                                     long* backSize, char* codeLine, int* codeLineLength, int format) {
    return brm::GuardedResult("KELDScanMemoryGray", [&] {
        return brm::KELDScanMemoryGray(side, front, frontSize, back, backSize, codeLine, codeLineLength, format);
    });
}

BRMAPI_EXPORT int BRMScanLong(char* file, KELDMemImage* record, long* size, int mode) {
    return brm::GuardedResult("BRMScanLong", [&] { return brm::BRMScanLong(file, record, size, mode); });
}

BRMAPI_EXPORT int BRMScanUV(char* file, KELDMemImage* record, long* size, int mode) {
    return brm::GuardedResult("BRMScanUV", [&] { return brm::BRMScanUV(file, record, size, mode); });
}

BRMAPI_EXPORT int KELDCompressImage(char* target, KELDMemImage* image) {
    return brm::GuardedResult("KELDCompressImage", [&] { return brm::KELDCompressImage(target, image); });
}

BRMAPI_EXPORT int KELDCompressImageGray(char* target, KELDMemImage* image, int format) {
    return brm::GuardedResult("KELDCompressImageGray",
                              [&] { return brm::KELDCompressImageGray(target, image, format); });
}

BRMAPI_EXPORT int KELDEjectDocument() {
    return brm::GuardedResult("KELDEjectDocument", [] {
        brm::Trace(1, "KELDEjectDocument");
        return brm::funcEjectDocument(0, 1);
    });
}

BRMAPI_EXPORT int KELDEjectPocket(int pocket, int mode) {
    return brm::GuardedResult("KELDEjectPocket", [&] {
        brm::Trace(1, "KELDEjectDocument");
        return brm::funcEjectDocument(pocket, mode);
    });
}

BRMAPI_EXPORT int KELDClearDocument() {
    return brm::GuardedResult("KELDClearDocument", [] {
        brm::Trace(1, "KELDClearDocument");
        return brm::funcClearDocument(0, 1);
    });
}

BRMAPI_EXPORT short KELDCombineTIFFS(char* firstFile, char* secondFile) {
    return short(brm::GuardedResult("KELDCombineTIFFS", [&] { return int(brm::KELDCombineTIFFS(firstFile, secondFile)); }));
}

BRMAPI_EXPORT int funcLQ400ScanSetup(int bitonal, int side, int format, int memory, int grey256) {
    return brm::GuardedResult("funcLQ400ScanSetup",
                              [&] { return brm::funcLQ400ScanSetup(bitonal, side, format, memory, grey256); });
}

BRMAPI_EXPORT short funcVRKImageFormat(int format, int memory, int bitonal, int grey256, int rotate) {
    return brm::funcVRKImageFormat(format, memory, bitonal, grey256, rotate);
}

BRMAPI_EXPORT void WriteTiffLong(unsigned char* buffer, unsigned value, int order) {
    if (buffer != nullptr)
        brm::WriteTiffLong(buffer, value, order);
}

BRMAPI_EXPORT void WriteTiffShort(unsigned char* buffer, unsigned short value, int order) {
    if (buffer != nullptr)
        brm::WriteTiffShort(buffer, value, order);
}

BRMAPI_EXPORT int DisplayStatus() { return brm::DisplayStatus(); }

BRMAPI_EXPORT void CreateRaw2(short* samples, int count, char* fileName) {
    (void)brm::GuardedResult("CreateRaw2", [&] {
        brm::CreateRaw2(samples, count, fileName);
        return 0;
    });
}

BRMAPI_EXPORT int funcLQ200GetMICR(char* text, int size) {
    return brm::GuardedResult("funcLQ200GetMICR", [&] { return brm::funcLQ200GetMICR(text, size); });
}

BRMAPI_EXPORT int funcLQ200GetImage(char* frontFile, char* rearFile, KELDMemImage* frontImage,
                                    KELDMemImage* rearImage, int64_t* frontSize, int64_t* rearSize, char* codeLine,
                                    int* codeLineLength, int format) {
    return brm::GuardedResult("funcLQ200GetImage", [&] {
        return brm::funcLQ200GetImage(frontFile, rearFile, frontImage, rearImage, frontSize, rearSize, codeLine,
                                      codeLineLength, format);
    });
}
