#pragma once
// The func-family codec frame: records, format dispatch, channels and the last error.

#include "BrmCodec.h"

#include <cstdint>

extern "C" {
extern int32_t iImageError;
int funcInitCompStruct(CompStruct* record);
int funcInitComp(CompStruct* record);
int funcExitComp(CompStruct* record);
int64_t funcSeekCompFile(CompStruct* record, int64_t offset, int whence);
int funcWriteFile(CompStruct* record, const uint8_t* data, uint32_t length);
int funcInitDecompStruct(DecompStruct* record);
int funcInitDecomp(DecompStruct* record);
int funcDecomp(DecompStruct* record);
int funcReadFile(DecompStruct* record, uint8_t* buffer, uint32_t length);
int funcReadInput(DecompStruct* record, uint8_t* buffer, uint32_t length);
int64_t funcSeekInput(DecompStruct* record, int64_t offset, int whence);
int64_t funcSeekFile(int fd, int64_t offset, int whence);
int func1ReadFile(int fd, uint8_t* buffer, uint32_t length);
int funcSetImage(DecompStruct* record, int lines);
int funcImageError();
const char* funcImageErrorMsg(int code);
int funcImageWidth(int width, int bits, int alignment);
int64_t funcImageSize(int width, int height, int bits);
}

namespace brm::codec {

// Stores a code as the last error of this thread and of the process.
void SetImageError(int code);

// One row of the encoder table: the tag with its terminator, and the format's init and exit.
struct CompFormat {
    const char* tag;
    int compared; // bytes compared, the terminator included
    int (*init)(CompStruct*);
    int (*exit)(CompStruct*);
};
// The row whose tag matches, or null.
const CompFormat* FindCompFormat(const char* tag);

struct DecompFormat {
    const char* name; // what the recogniser or the reader's init writes into szFormat
    int compared;
    int (*init)(DecompStruct*);
    int (*decode)(DecompStruct*);
};
// Recognises the format from the first bytes: the rows whose test matches, in table order.
const DecompFormat* RecogniseFormat(const uint8_t* bytes, int count);
const DecompFormat* FindDecompFormat(const char* format);

} // namespace brm::codec
