#pragma once
// The stored-image exports: checksums, padding, the tag editor, header information and loading.

#include "BrmCodec.h"

#include <cstdint>

extern "C" {
unsigned CalculateCRC16(const uint8_t* data, int count, unsigned start);
void CRC16TrimBuffer(uint8_t* rows, int width, int height);
int CalculateCRCKELDMem(void* image);
int BRMVerifyTiffCRC16(const char* fileName, int page);
int AddRawImagePadding(void* image);
void CMC7LogFile(const char* text);

int VW_GetTiffTagData(const char* path, int page, int tag, uint8_t* buffer, int size);
int VW_GetTiffTagType();
uint64_t VW_GetTiffTagCount();
int VW_GetTiffTagList(const char* path, int page, int* count, uint16_t* tags, int size);
int VW_SetTiffStart(const char* path, int page);
int VW_SetTiffTag(int tag, int type, uint64_t count, uint64_t value, const uint8_t* data);
int VW_ReSetTiffTag(int tag, int type, uint64_t count, uint64_t value, const uint8_t* data);
int VW_RemoveTiffTag(int tag);
int VW_SetTiffEnd(const char* output);
int VW_SetTiffEndMotorola(const char* output);
int VW_SwitchTiffFormat(const char* path);

struct TiffMemHeader {
    int32_t iWidth;
    int32_t iHeight;
    int32_t iBitsPerSample;
    int32_t iXResolution;
    int32_t iYResolution;
    uint64_t lStripOffset;
    uint64_t lStripByteCount;
    int32_t iPhotometric;
};
int GetOldTiffHeaderInformation(int fd, int page, DecompressionRecord* record);
int SaveNewTiffHeaderInformation(DecompressionRecord* record, CompressionRecord* compression);
int BRMGetSinglePageSize(const void* image);
int ReadMultipleTiffHeaderMem(const uint8_t* image, TiffMemHeader* header);

int BRMLoadImage(const char* source, int page, void* output, int size);
int BRMDecompressGray(int x0, int y0, int x1, int y1, uint8_t* pixels, int user);
int BRMDecompressColor(int x0, int y0, int x1, int y1, uint8_t* pixels, int user);
int BRMWriteMemoryData(const char* source, int length, const char* file);
int BRMAltBWImage(const char* source, int page, int method, const char* target, int* status, int* results);
}

namespace brm::tiff {
// Sized inner forms: the memory image holds `size` bytes.
int ReadMultipleTiffHeaderMemSized(const uint8_t* image, uint64_t size, TiffMemHeader* header);
int64_t SinglePageSize(const uint8_t* image, uint64_t size);
} // namespace brm::tiff
