// The recognition engine's exported interface.
#pragma once

#include <cstdint>

#include "GlyvonSeg.h"

struct DicObject;

// Result codes of the interface.
enum VodraResult : int {
    VODRA_SUCCESS = 0,
    VODRA_NO_CHARACTER = 31689,
    VODRA_INCOMPLETE = 31699,
    VODRA_FRAME_NOT_FOUND = 31649,
    VODRA_NO_MEMORY = 31602,
    VODRA_BAD_IMAGE = 30001,
    VODRA_NO_RECOGNISER = 30101,
    VODRA_BAD_WORK_SIZE = 30203,
    VODRA_RECT_OUTSIDE = 30302,
    VODRA_MISALIGNED_BUFFER = 30306,
    VODRA_IMAGE_TOO_LARGE = 30402,
    VODRA_OPEN_FAILED = 40000,
    VODRA_DROPOUT_EMPTY = 40034,
    VODRA_DROPOUT_GAP = 40035,
    VODRA_BAD_ARGUMENT = 40036,
    VODRA_DIC_IN_USE = 40038,
    VODRA_NULL_HANDLE = 40039,
    VODRA_INTERNAL = 40044,
    VODRA_SEGMENTATION_FAILED = 40045,
    VODRA_BAD_DICTIONARY = 40046,
    VODRA_RESTRICTION_FAILED = 99900,
};

extern "C" {

GLYVON_API int Vodra_dic_read_base(const char* path, DicObject** dictionary);
GLYVON_API int Vodra_dic_term(DicObject** dictionary);
GLYVON_API int Vodra_dic_num(const DicObject* dictionary);
GLYVON_API int Vodra_dic_code(const DicObject* dictionary, int index);

} // extern "C"
