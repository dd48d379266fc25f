// The recognition engine's exported interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GlyvonSeg.h"

struct DicObject;
struct RecObj;

// One recogniser with its segmentation area and its table of recognisable codes.
struct VodraHandle {
    RecObj* recogniser;
    DicObject* dictionary;
    BlockInfo* area;
    uint32_t restriction_ready;
    int16_t parent_marks[24];
    int16_t exclusion_marks[24];
    uint16_t* code_table;
    int32_t code_count;
    uint32_t in_callback;  // 1 while a recognition call runs the caller's line callback
};

// Result codes of the interface.
enum VodraResult : int {
    VODRA_SUCCESS = 0,
    VODRA_NO_CHARACTER = 31689,
    VODRA_INCOMPLETE = 31699,
    VODRA_FRAME_NOT_FOUND = 31649,
    VODRA_FRAME_RIGHT = 50001,  // frames reach past the right edge of the rectangle
    VODRA_FRAME_LEFT = 50002,   // past its left edge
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

// The image read from: one bit per pixel, the top bit leftmost, a set bit black.
struct OCR_ImageInfo {
    const uint8_t* pixels;
    int32_t row_bytes;
    int32_t width;
    int32_t height;
    int32_t resolution;
};

struct OCR_RectInfo {
    int32_t origin_x;
    int32_t origin_y;
    int32_t rect_w;
    int32_t rect_h;
};

// Receives the rectangle of every line left after code assignment.
typedef void (*VodraLineCallback)(int x, int y, int width, int height);

GLYVON_API int Vodra_dic_read_base(const char* path, DicObject** dictionary);
GLYVON_API int Vodra_dic_term(DicObject** dictionary);
GLYVON_API int Vodra_dic_num(const DicObject* dictionary);
GLYVON_API int Vodra_dic_code(const DicObject* dictionary, int index);
GLYVON_API VodraHandle* Vodra_init(DicObject* dictionary);
GLYVON_API int Vodra_term(VodraHandle* handle);
GLYVON_API int Vodra_dic_set_rec_code(VodraHandle* handle, const uint16_t* codes, int count);
GLYVON_API int Vodra_dic_set_all_rec_code(VodraHandle* handle);
GLYVON_API int Vodra_dic_add_rec_code(VodraHandle* handle, uint16_t code);
GLYVON_API int Vodra_dic_delete_rec_code(VodraHandle* handle, uint16_t code);
GLYVON_API int Vodra_dic_get_rec_code(VodraHandle* handle, uint16_t** table);
// Reads the rectangle's text into the buffer (an address that is a multiple of 4).
GLYVON_API int Vodra_recognition(VodraHandle* handle, const OCR_ImageInfo* image, const OCR_RectInfo* rect,
                                 void* buffer, uint64_t size, uint64_t* written, uint16_t direction, uint16_t mode,
                                 VodraLineCallback callback);
// Reads text written in ruled frames: `lines` frame lines expected (0: any), `count` handed to the
// frame finder; cells the recogniser refuses are written as blanks.
GLYVON_API int Vodra_recognition_frame(VodraHandle* handle, const OCR_ImageInfo* image, const OCR_RectInfo* rect,
                                       void* buffer, uint64_t size, uint64_t* written, uint16_t direction,
                                       uint16_t mode, int lines, int count, VodraLineCallback callback);
GLYVON_API int Vodra_recognition_frame_ladder(VodraHandle* handle, const OCR_ImageInfo* image,
                                              const OCR_RectInfo* rect, void* buffer, uint64_t size,
                                              uint64_t* written, uint16_t direction, uint16_t mode, int lines,
                                              int count, VodraLineCallback callback);
GLYVON_API int Vodra_recognition_frame_solid_ladder(VodraHandle* handle, const OCR_ImageInfo* image,
                                                    const OCR_RectInfo* rect, void* buffer, uint64_t size,
                                                    uint64_t* written, uint16_t direction, uint16_t mode, int lines,
                                                    int count, VodraLineCallback callback);
GLYVON_API int Vodra_recognition_frame_field(VodraHandle* handle, const OCR_ImageInfo* image,
                                             const OCR_RectInfo* rect, void* buffer, uint64_t size,
                                             uint64_t* written, uint16_t direction, uint16_t mode, int lines,
                                             int count, VodraLineCallback callback);
GLYVON_API int Vodra_recognition_frame_individual(VodraHandle* handle, const OCR_ImageInfo* image,
                                                  const OCR_RectInfo* rect, void* buffer, uint64_t size,
                                                  uint64_t* written, uint16_t direction, uint16_t mode, int lines,
                                                  int count, VodraLineCallback callback);
// Reads a box of equal cells found inside the rectangle as a line of that many characters.
GLYVON_API int Vodra_recognition_box(VodraHandle* handle, const OCR_ImageInfo* image, const OCR_RectInfo* rect,
                                     void* buffer, uint64_t size, uint64_t* written, uint16_t direction,
                                     uint16_t mode, VodraLineCallback callback);

// Reads a comb field of `n` equal cells in a field `W` x `H` pixels printed in a drop-out colour;
// `options`: alignment (0x03), blank cells kept (0x04), no contiguity check (0x08), noise reduction
// first (0x10), isolated ink removed in the cells (0x20).
GLYVON_API int Vodra_recognition_dropout(VodraHandle* handle, const OCR_ImageInfo* image, const OCR_RectInfo* rect,
                                         void* buffer, uint64_t size, uint64_t* written, uint16_t direction,
                                         uint16_t mode, int n, int W, int H, unsigned options,
                                         VodraLineCallback callback);

} // extern "C"

// The common body of the frame exports: kind 0 frame, 2 ladder, 3 field, 4 individual boxes.
GLYVON_LOCAL int BodyOfVODRIocr_recognition_frame(VodraHandle* handle, const OCR_ImageInfo* image,
                                                  const OCR_RectInfo* rect, void* buffer, uint64_t size,
                                                  uint64_t* written, uint16_t direction, uint16_t mode, int lines,
                                                  int count, VodraLineCallback callback, int kind, int solid);

// Internal steps of the code table.
GLYVON_LOCAL int onum_restrict(VodraHandle* handle, const uint16_t* codes, int count);
GLYVON_LOCAL int onum_set_all_rec_code(VodraHandle* handle);
GLYVON_LOCAL int onum_add_one_rec_code(VodraHandle* handle, uint16_t code);
GLYVON_LOCAL int onum_delete_one_rec_code(VodraHandle* handle, uint16_t code);
GLYVON_LOCAL void SetSameParentStatus(int entry, int16_t value, int16_t* marks);
GLYVON_LOCAL int vodriocr_CreateCodetable(VodraHandle* handle);
GLYVON_LOCAL int CodeCmp(const void* a, const void* b);
GLYVON_LOCAL int vodriocr_rest_array(uint16_t* codes, uint16_t* values, int count, uint16_t hint, VodraHandle* handle);
GLYVON_LOCAL void VODRIOCR_STATUS_SET(int16_t value, VodraHandle* handle);
GLYVON_LOCAL void VODRIOCR_STATUS_SC_SET(int16_t value, VodraHandle* handle);
GLYVON_LOCAL extern const uint16_t vodra_child_code[24];
GLYVON_LOCAL extern const uint16_t vodra_parent_code[24];

static_assert(sizeof(OCR_ImageInfo) == 24 && offsetof(OCR_ImageInfo, row_bytes) == 8 &&
              offsetof(OCR_ImageInfo, resolution) == 20);
static_assert(sizeof(OCR_RectInfo) == 16);
