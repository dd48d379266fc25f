#pragma once
// The item road of the KELD layer: the code-line and image handlers that run inside the read
// cycle's polling, the read cycle itself, the scans built on it and the TIFF page appender.

#include "KeldMemImage.h"

#include <cstdint>

namespace brm {

// The raw magnetic record of the driver layer: 16-bit samples (waveform in the high byte) and
// the size of the samples in bytes.
struct RawMagneticRecord {
    uint16_t* samples;
    int32_t size;
};

// Code-line capture.
void cbMICRRaw(int kind, RawMagneticRecord* record);
void cbMICR(uint32_t kind, uint64_t data);
int funcLQ200GetMICR(char* text, int size);

// Two code lines agree when they differ only in blanks (and, with `rejectsDisagree`, neither
// carries a reject in the first line).
bool CodeLinesAgree(const char* first, const char* second, bool rejectsDisagree);
struct CodeLineMerge {
    int repairs = 0;
    int leftovers = 0;
};
// Merges the first decoder's line with the second's into `merged` (at most 80 characters and the
// terminator, so `merged` holds 81 bytes).
CodeLineMerge MergeCodeLines(const char* first, const char* second, char* merged);

// Item images.
void cbFrontImage(int kind, uint64_t data);
void cbRearImage(int kind, uint64_t data);
int funcLQ200GetFrontImage(char* file, KELDMemImage* image, int64_t* size, int format, char* codeLine);
int funcLQ200GetBackImage(char* file, KELDMemImage* image, int64_t* size, int format);
int funcLQ200GetImageUV(char* file, KELDMemImage* image, int64_t* size, int format);

// Item read cycle.
int funcLQ200GetImage(char* frontFile, char* rearFile, KELDMemImage* frontImage, KELDMemImage* rearImage,
                      int64_t* frontSize, int64_t* rearSize, char* codeLine, int* codeLineLength, int format);
int funcLQ200GetImageLong(char* file, KELDMemImage* image, int64_t* size, int format);

// Scans to file and memory.
int KELDScan(int side, char* frontFile, char* frontSize, char* backFile, char* backSize, char* codeLine,
             char* codeLineLength);
int KELDScanGray(int side, char* frontFile, char* frontSize, char* backFile, char* backSize, char* codeLine,
                 char* codeLineLength, int format);
int KELDScanMemory(int side, KELDMemImage* front, long* frontSize, KELDMemImage* back, long* backSize,
                   char* codeLine, int* codeLineLength);
int KELDScanMemoryGray(int side, KELDMemImage* front, long* frontSize, KELDMemImage* back, long* backSize,
                       char* codeLine, int* codeLineLength, int format);
int BRMScanLong(char* file, KELDMemImage* record, long* size, int mode);
int BRMScanUV(char* file, KELDMemImage* record, long* size, int mode);
int funcLQ400ScanSetup(int bitonal, int side, int format, int memory, int grey256);
int16_t funcVRKImageFormat(int format, int memory, int bitonal, int grey256, int rotate);
int KELDCompressImage(const char* target, KELDMemImage* image);
int KELDCompressImageGray(const char* target, const KELDMemImage* image, int format);
int16_t KELDCombineTIFFS(const char* firstFile, const char* secondFile);
void WriteTiffLong(uint8_t* buffer, uint32_t value, int order);
void WriteTiffShort(uint8_t* buffer, uint16_t value, int order);
int DisplayStatus();
void CreateRaw2(const int16_t* samples, int count, const char* fileName);

} // namespace brm
