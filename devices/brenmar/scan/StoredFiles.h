#pragma once
// Operations on image files the library wrote before: copying, cropping a bitonal page, counting
// pages, and the code line kept in private TIFF tag 34604.

namespace brm {

constexpr int kCodeLineTag = 34604;

short KELDCopyFile(const char* source, const char* target);
short KELDCropFile(const char* source, const char* target, short margin);
short KELDGetTiffPages(const char* name);
short KELDGetMicrLine(const char* name, short page, char* buffer, short size);
short KELDSetMicrLine(const char* input, short page, const char* codeLine, short length, const char* output);
short KELDUpdateMicrLine(const char* name, const char* codeLine, short length);

} // namespace brm
