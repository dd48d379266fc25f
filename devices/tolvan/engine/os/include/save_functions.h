#pragma once
// PNG files from device-independent bitmaps, and one-page PDF documents in memory built from up to
// two images (BMP, JPEG or PNG) and one line of text. Each library that links this keeps its own
// page settings and its own last PDF.

#include <cstddef>

// A view of a bitmap held by someone else: a packed DIB (headerless) or a BMP file image.
struct bpm_tag {
    unsigned char* data;
    unsigned char** rows; // in the order they are written, or null until built
    bool ownsData;
    bool headerless;
    int size;
};

struct png_tag {
    unsigned char* data; // grown with realloc as the encoder writes; the receiver frees it with free
    unsigned int height;
    unsigned int width;
    unsigned int size;
};

bpm_tag* bitmap_new_from_memory(unsigned char* block, int length, bool headerless);
int bitmap_get_bit_per_pixel(bpm_tag* bitmap);
int bitmap_get_width(bpm_tag* bitmap);
int bitmap_get_height(bpm_tag* bitmap);
int bitmap_get_size(bpm_tag* bitmap);
unsigned char* bitmap_get_data_address(bpm_tag* bitmap);
bool bitmap_set_rows_ptr(bpm_tag* bitmap, bool flip);
void bitmap_free(bpm_tag* bitmap);

// 1 on success; -1 bitmap refused or no view, -2/-3 no encoder structures, -4 encoder error, -5 no
// row table, -6 no result record. Only 8-bit (written as grey levels) and 24-bit bitmaps whose rows
// lie inside the block are accepted.
int bitmap_to_png(unsigned char* block, int length, bool headerless, int compressionLevel, png_tag* png);
// The level is clamped to 0..9. On success the PNG bytes belong to the caller (free them with free).
bool linux_bitmap2png(unsigned char* block, int length, bool headerless, int compressionLevel,
                      unsigned char** pngBuffer, unsigned int* pngSize);
bool png_is_png(const unsigned char* bytes, int length);

// Page settings: size 0 (Letter) to 11 (Comm10 envelope), orientation 0 portrait or 1 landscape;
// margins and interspace in millimetres; the font size in millimetres.
void pdf_format_page_size(int size);
void pdf_format_page_orientation(int orientation);
void pdf_set_left_margin(int millimetres);
void pdf_set_right_margin(int millimetres);
void pdf_set_top_margin(int millimetres);
void pdf_set_bottom_margin(int millimetres);
void pdf_set_interspace(int millimetres);
void pdf_set_font_dim(double millimetres);
void pdf_set_creator_string(const char* text, int length);
void pdf_set_producer_string(const char* text, int length);

// Image types: 0 BMP file, 1 JPEG, 2 PNG; other types are skipped. An image or text is given when its
// address is set and its length above 0. On success *pdf holds the document, which stays this
// library's until the next build; on failure null and 0.
bool tolvan_get_pdf(const char* firstImage, int firstLength, int firstType, const char* secondImage,
                    int secondLength, int secondType, const char* text, int textLength, char** pdf,
                    int* pdfSize);
