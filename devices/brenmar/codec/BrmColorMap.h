#ifndef BRM_COLOR_MAP_H
#define BRM_COLOR_MAP_H
/* The palette quantiser's context, as the readers and the library's clients build it. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ColorMap {
    uint16_t wDitherRow;
    uint16_t wGrayColors;
    uint16_t wComponents;
    uint8_t bKind;
    uint8_t abLevels[3];
    uint16_t wColors;
    uint8_t* apbColorIndex[3];
    int16_t* apwDither[3];
    int16_t* pwFsErrors;
    int16_t* pwFsErrorTable;
    uint8_t* pbPalette;
    int32_t iTop, iLeft, iWidth, iHeight;
} ColorMap;

#ifdef __cplusplus
}
#endif
#endif
