#pragma once
// The entry points of the outside OCR library as the engines call them. Session, text-area and
// result values are 32-bit; texts come with their capacity.

extern "C" {
typedef int (*ocr_open_session_t)(int kind);
typedef void (*ocr_close_session_t)(int session);
typedef int (*ocr_add_rect_text_ex_t)(int session, int a, int b, int c, int d, int e, int f);
// 7 when no configuration can be read from the folder.
typedef int (*ocr_set_config_folder_t)(int session, const char* folder, int length);
// 0 with the recognised text in the buffer, or an error code.
typedef int (*ocr_read_from_bitmap_t)(int session, int textArea, const void* bitmap, int size, int flag,
                                      int level, int secondFlag, char* text, int capacity);
typedef int (*ocr_get_text_area_t)(int session, int textArea, int* left, int* top, int* width, int* height);
typedef const char* (*ocr_get_version_t)(void);
}

// Kinds of ocr_open_session.
constexpr int kLumocE13B = 1;
constexpr int kLumocCmc7 = 2;
// ocr_set_config_folder's answer for a folder without a usable configuration.
constexpr int kLumocNoConfiguration = 7;
