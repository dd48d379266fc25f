// Small tables several parts of the library share, and the packed form of the serial number.

#include "Bitonal.h"
#include "ImageFiles.h"

#include <cstring>

BRM_CODEC_EXPORT const int32_t AdjustDPI[10] = {100, 200, 200, 200, 300, 200, 200, 200, 200, 200};
BRM_CODEC_EXPORT const int16_t DPI[10] = {100, 200, 200, 200, 300, 200, 200, 200, 200, 200};

// Grey weights rounded to the nearest integer: 0.299, 0.587 and 0.114 of the level.
#define BRM_T4(F, v) F(v), F(v + 1), F(v + 2), F(v + 3)
#define BRM_T16(F, v) BRM_T4(F, v), BRM_T4(F, v + 4), BRM_T4(F, v + 8), BRM_T4(F, v + 12)
#define BRM_T64(F, v) BRM_T16(F, v), BRM_T16(F, v + 16), BRM_T16(F, v + 32), BRM_T16(F, v + 48)
#define BRM_T256(F) BRM_T64(F, 0), BRM_T64(F, 64), BRM_T64(F, 128), BRM_T64(F, 192)
#define BRM_RED(i) static_cast<uint8_t>((299 * (i) + 500) / 1000)
#define BRM_GREEN(i) static_cast<uint8_t>((587 * (i) + 500) / 1000)
#define BRM_BLUE(i) static_cast<uint8_t>((114 * (i) + 500) / 1000)
#define BRM_DARK(i) static_cast<uint8_t>((i) < 128 ? 1 : 0)
BRM_CODEC_EXPORT const uint8_t RedToGray[256] = {BRM_T256(BRM_RED)};
BRM_CODEC_EXPORT const uint8_t GreenToGray[256] = {BRM_T256(BRM_GREEN)};
BRM_CODEC_EXPORT const uint8_t BlueToGray[256] = {BRM_T256(BRM_BLUE)};
BRM_CODEC_EXPORT const uint8_t GrayOn[256] = {BRM_T256(BRM_DARK)};
#undef BRM_DARK
#undef BRM_BLUE
#undef BRM_GREEN
#undef BRM_RED
#undef BRM_T256
#undef BRM_T64
#undef BRM_T16
#undef BRM_T4

extern "C" {
__attribute__((visibility("default"))) char szCompressedSerialNumber[64] = "";
}

int brm::imagefiles::ResolutionOfIndex(int index) {
    return index >= 0 && index < 10 ? AdjustDPI[index] : 200;
}

// The serial number's decimal digits in groups of three (the last one padded with zeros), each
// group's value 0-999 written as two base-32 characters.
BRM_CODEC_EXPORT int CompressSerialNumber(const char* serial, char* output) {
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    if (output == nullptr)
        return 0;
    int length = 0, value = 0, inGroup = 0;
    for (const char* p = serial != nullptr ? serial : ""; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            continue;
        value = value * 10 + (*p - '0');
        if (++inGroup == 3) {
            output[length++] = kDigits[value / 32];
            output[length++] = kDigits[value % 32];
            value = inGroup = 0;
        }
    }
    if (inGroup > 0) {
        while (inGroup++ < 3)
            value *= 10;
        output[length++] = kDigits[value / 32];
        output[length++] = kDigits[value % 32];
    }
    output[length] = '\0';
    return length;
}
