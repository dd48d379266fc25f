#include "save_functions.h"

#include <hpdf.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

void png_write_cbk(png_structp png, png_bytep bytes, size_t count);

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;

struct BitmapFacts {
    int width = 0;
    int height = 0;
    int bitCount = 0;
    size_t dataOffset = 0;
};

template <typename T> T ReadField(const unsigned char* bytes) {
    T value;
    memcpy(&value, bytes, sizeof value);
    return value;
}

const unsigned char* InfoHeader(const unsigned char* block, bool headerless) {
    return headerless ? block : block + kFileHeaderSize;
}

size_t DataOffset(const unsigned char* block, bool headerless, int bitCount) {
    if (!headerless)
        return ReadField<uint32_t>(block + 10);
    // A packed DIB carries a full 256-entry palette unless it is 24-bit.
    return bitCount == 24 ? kInfoHeaderSize : kInfoHeaderSize + 1024;
}

// Outside bytes (the front library hands applications' images in here): the header must be there,
// the bitmap 8 or 24 bits, bottom-up, and every row inside the block.
bool CheckBitmap(const unsigned char* block, int length, bool headerless, BitmapFacts& facts) {
    size_t headerEnd = headerless ? kInfoHeaderSize : kFileHeaderSize + kInfoHeaderSize;
    if (block == nullptr || length < 0 || size_t(length) < headerEnd)
        return false;
    if (!headerless && (block[0] != 'B' || block[1] != 'M'))
        return false;
    const unsigned char* info = InfoHeader(block, headerless);
    facts.width = ReadField<int32_t>(info + 4);
    facts.height = ReadField<int32_t>(info + 8);
    facts.bitCount = ReadField<uint16_t>(info + 14);
    if ((facts.bitCount != 8 && facts.bitCount != 24) || facts.width <= 0 || facts.height <= 0)
        return false;
    facts.dataOffset = DataOffset(block, headerless, facts.bitCount);
    unsigned long long rowBytes = static_cast<unsigned long long>(facts.width) * (facts.bitCount / 8);
    unsigned long long end = facts.dataOffset + rowBytes * static_cast<unsigned long long>(facts.height);
    return facts.dataOffset <= size_t(length) && end <= static_cast<unsigned long long>(length);
}

// The libpng part on its own, with nothing in it that a long jump could skip the clean-up of.
int EncodePng(bpm_tag* view, int compressionLevel, png_tag* png) {
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (writer == nullptr)
        return -2;
    png_infop info = png_create_info_struct(writer);
    if (info == nullptr) {
        png_destroy_write_struct(&writer, nullptr);
        return -3;
    }
    if (setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        return -4;
    }
    const int bitCount = bitmap_get_bit_per_pixel(view);
    const int colorType = bitCount == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    if (!bitmap_set_rows_ptr(view, true)) {
        png_destroy_write_struct(&writer, &info);
        return -5;
    }
    if (png == nullptr) {
        png_destroy_write_struct(&writer, &info);
        return -6;
    }
    png->data = nullptr;
    png->size = 0;
    png->height = static_cast<unsigned int>(bitmap_get_height(view));
    png->width = static_cast<unsigned int>(bitmap_get_width(view));
    png_set_compression_level(writer, compressionLevel);
    png_set_IHDR(writer, info, png->width, png->height, 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_write_fn(writer, png, png_write_cbk, nullptr);
    png_write_info(writer, info);
    if (colorType == PNG_COLOR_TYPE_RGB)
        png_set_bgr(writer);
    png_write_image(writer, view->rows);
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return 1;
}

// Lengths in page units of 1/300 inch.
float mm2pixel(int millimetres) {
    return static_cast<float>(millimetres / 0.0847);
}

char* DefaultText() {
    char* text = static_cast<char*>(calloc(20, 1));
    if (text != nullptr)
        memcpy(text, "Tolvan", 6);
    return text;
}

struct pdf_format {
    pdf_format()
        : leftMargin(mm2pixel(5)), rightMargin(mm2pixel(5)), topMargin(mm2pixel(5)),
          bottomMargin(mm2pixel(5)), interspace(mm2pixel(5)), creator(DefaultText()), producer(DefaultText()),
          fontSize(5 / 0.0847) {}
    ~pdf_format() {
        free(creator);
        free(producer);
        free(result);
    }
    pdf_format(const pdf_format&) = delete;
    pdf_format& operator=(const pdf_format&) = delete;

    int pageSize = 3; // A4
    int orientation = 0;
    float leftMargin;
    float rightMargin;
    float topMargin;
    float bottomMargin; // kept, not used by the single page's layout
    float interspace;
    char* creator;
    char* producer;
    double fontSize;
    float currentX = 0;
    float currentY = 0; // 0: nothing placed on the page yet
    float imageWidth = 0;
    float imageHeight = 0;
    HPDF_Doc document = nullptr;
    HPDF_Page page = nullptr;
    unsigned char* result = nullptr;
    uint32_t resultSize = 0;
};

// This library's page settings and last result; the setters and the builds take turns.
std::mutex gPdfLock;
pdf_format formato_del_pdf;

double PageWidth(const pdf_format& format) {
    return HPDF_Page_GetWidth(format.page) / 72.0 * 300.0;
}
double PageHeight(const pdf_format& format) {
    return HPDF_Page_GetHeight(format.page) / 72.0 * 300.0;
}

void SetText(char*& field, const char* text, int length) {
    if (length < 0)
        return;
    free(field);
    size_t used = text != nullptr ? strnlen(text, size_t(length)) : 0;
    field = static_cast<char*>(calloc(used + 1, 1));
    if (field != nullptr && used > 0)
        memcpy(field, text, used);
}

bool pdf_start(pdf_format& format) {
    format.currentX = 0;
    format.currentY = 0;
    format.imageWidth = 0;
    format.imageHeight = 0;
    free(format.result);
    format.result = nullptr;
    format.resultSize = 0;
    format.document = HPDF_New(nullptr, nullptr);
    if (format.document == nullptr)
        return false;
    HPDF_SetInfoAttr(format.document, HPDF_INFO_CREATOR, format.creator ? format.creator : "");
    HPDF_SetInfoAttr(format.document, HPDF_INFO_PRODUCER, format.producer ? format.producer : "");
    HPDF_SetCompressionMode(format.document, HPDF_COMP_ALL);
    format.page = HPDF_AddPage(format.document);
    if (format.page == nullptr) {
        HPDF_Free(format.document);
        format.document = nullptr;
        return false;
    }
    HPDF_Page_SetSize(format.page, static_cast<HPDF_PageSizes>(format.pageSize),
                      static_cast<HPDF_PageDirection>(format.orientation));
    // One page unit is 1/300 inch.
    HPDF_Page_Concat(format.page, 0.24f, 0, 0, 0.24f, 0, 0);
    return true;
}

bool PlaceImage(pdf_format& format, HPDF_Image image) {
    const double drawnWidth = PageWidth(format) - format.leftMargin - format.rightMargin;
    if (drawnWidth <= 0)
        return false;
    const double width = HPDF_Image_GetWidth(image);
    const double height = HPDF_Image_GetHeight(image);
    if (width <= 0)
        return false;
    const double drawnHeight = height * (drawnWidth / width);
    const double x = format.leftMargin;
    const double y = format.currentY == 0 ? PageHeight(format) - format.topMargin - drawnHeight
                                          : format.currentY - (format.interspace + drawnHeight);
    if (HPDF_Page_DrawImage(format.page, image, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y),
                            static_cast<HPDF_REAL>(drawnWidth),
                            static_cast<HPDF_REAL>(drawnHeight)) != HPDF_OK)
        return false;
    format.currentX = static_cast<float>(x);
    format.currentY = static_cast<float>(y);
    format.imageWidth = static_cast<float>(drawnWidth);
    format.imageHeight = static_cast<float>(drawnHeight);
    return true;
}

struct MemoryReader {
    const unsigned char* bytes;
    size_t length;
    size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (count > reader->length - reader->at)
        png_error(png, "read past the end of the PNG");
    memcpy(out, reader->bytes + reader->at, count);
    reader->at += count;
}

void QuietWarning(png_structp, png_const_charp) {}

// The PDF library's PNG loader ends the process on a libpng error: every PNG it is given is read
// through once beforehand, rows and end included. Pages over 64 megapixels are refused.
bool PngIsReadable(const unsigned char* bytes, int length) {
    MemoryReader reader{bytes, size_t(length), 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, QuietWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Set after the jump point, so kept in memory for the way back.
    png_bytep volatile row = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_free(png, row);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_user_limits(png, 65535, 65535);
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (static_cast<unsigned long long>(width) * height > (1ull << 26))
        png_error(png, "image too large for a page");
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row = static_cast<png_bytep>(png_malloc(png, png_get_rowbytes(png, info)));
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, row, nullptr);
    png_read_end(png, nullptr);
    png_free(png, row);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool pdf_add_png(pdf_format& format, const unsigned char* bytes, int length) {
    if (!png_is_png(bytes, length) || !PngIsReadable(bytes, length))
        return false;
    HPDF_Image image = HPDF_LoadPngImageFromMem(format.document, bytes, static_cast<HPDF_UINT>(length));
    return image != nullptr && PlaceImage(format, image);
}

bool pdf_add_jpg(pdf_format& format, const unsigned char* bytes, int length) {
    HPDF_Image image = HPDF_LoadJpegImageFromMem(format.document, bytes, static_cast<HPDF_UINT>(length));
    return image != nullptr && PlaceImage(format, image);
}

bool pdf_add_bmp(pdf_format& format, const unsigned char* bytes, int length) {
    png_tag png{};
    int converted = bitmap_to_png(const_cast<unsigned char*>(bytes), length, false, 6, &png);
    bool added = converted == 1 && pdf_add_png(format, png.data, static_cast<int>(png.size));
    free(png.data);
    return added;
}

bool pdf_add_string(pdf_format& format, const char* text, int length) {
    // Up to the length or the first NUL, whichever comes first.
    size_t used = strnlen(text, size_t(length));
    char* copy = static_cast<char*>(calloc(used + 1, 1));
    if (copy == nullptr)
        return false;
    memcpy(copy, text, used);
    HPDF_Font font = HPDF_GetFont(format.document, "Helvetica", nullptr);
    HPDF_Page_BeginText(format.page);
    HPDF_Page_SetFontAndSize(format.page, font, static_cast<HPDF_REAL>(format.fontSize));
    const double x = format.leftMargin;
    const double y = format.currentY == 0 ? PageHeight(format) - format.topMargin - format.fontSize
                                          : format.currentY - (format.topMargin + format.fontSize);
    HPDF_Page_TextOut(format.page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), copy);
    HPDF_Page_EndText(format.page);
    free(copy);
    format.currentX = static_cast<float>(x);
    format.currentY = static_cast<float>(y);
    return true;
}

bool AddImage(pdf_format& format, const char* bytes, int length, int type) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    switch (type) {
    case 0:
        return pdf_add_bmp(format, data, length);
    case 1:
        return pdf_add_jpg(format, data, length);
    case 2:
        return pdf_add_png(format, data, length);
    default:
        return true; // unknown types are skipped
    }
}

bool SaveDocument(pdf_format& format) {
    if (HPDF_SaveToStream(format.document) != HPDF_OK)
        return false;
    HPDF_ResetStream(format.document);
    HPDF_UINT32 size = HPDF_GetStreamSize(format.document);
    auto* buffer = static_cast<unsigned char*>(malloc(size > 0 ? size : 1));
    if (buffer == nullptr)
        return false;
    HPDF_UINT32 read = size;
    HPDF_STATUS status = HPDF_ReadFromStream(format.document, buffer, &read);
    if (status != HPDF_OK && status != HPDF_STREAM_EOF) {
        free(buffer);
        return false;
    }
    format.result = buffer;
    format.resultSize = read;
    return true;
}

} // namespace

// ---- Bitmap view and PNG conversion ----------------------------------------------------------------

bpm_tag* bitmap_new_from_memory(unsigned char* block, int length, bool headerless) {
    auto* view = static_cast<bpm_tag*>(calloc(1, sizeof(bpm_tag)));
    if (view == nullptr)
        return nullptr;
    view->data = block;
    view->headerless = headerless;
    view->size = length;
    return view;
}

int bitmap_get_bit_per_pixel(bpm_tag* bitmap) {
    return bitmap ? ReadField<uint16_t>(InfoHeader(bitmap->data, bitmap->headerless) + 14) : 0;
}

int bitmap_get_width(bpm_tag* bitmap) {
    return bitmap ? ReadField<int32_t>(InfoHeader(bitmap->data, bitmap->headerless) + 4) : 0;
}

int bitmap_get_height(bpm_tag* bitmap) {
    return bitmap ? ReadField<int32_t>(InfoHeader(bitmap->data, bitmap->headerless) + 8) : 0;
}

int bitmap_get_size(bpm_tag* bitmap) {
    return bitmap ? bitmap->size : 0;
}

unsigned char* bitmap_get_data_address(bpm_tag* bitmap) {
    if (bitmap == nullptr)
        return nullptr;
    return bitmap->data + DataOffset(bitmap->data, bitmap->headerless, bitmap_get_bit_per_pixel(bitmap));
}

bool bitmap_set_rows_ptr(bpm_tag* bitmap, bool flip) {
    if (bitmap == nullptr)
        return false;
    const int height = bitmap_get_height(bitmap);
    const size_t rowBytes =
        size_t(bitmap_get_width(bitmap)) * (bitmap_get_bit_per_pixel(bitmap) == 24 ? 3 : 1);
    free(bitmap->rows);
    bitmap->rows =
        static_cast<unsigned char**>(calloc(height > 0 ? size_t(height) : 1, sizeof(unsigned char*)));
    if (bitmap->rows == nullptr)
        return false;
    unsigned char* data = bitmap_get_data_address(bitmap);
    // Rows lie back to back, unpadded; a bottom-up DIB is written top row first.
    for (int i = 0; i < height; ++i)
        bitmap->rows[i] = data + rowBytes * size_t(flip ? height - 1 - i : i);
    return true;
}

void bitmap_free(bpm_tag* bitmap) {
    if (bitmap == nullptr)
        return;
    free(bitmap->rows);
    if (bitmap->ownsData)
        free(bitmap->data);
    free(bitmap);
}

void png_write_cbk(png_structp png, png_bytep bytes, size_t count) {
    auto* out = static_cast<png_tag*>(png_get_io_ptr(png));
    unsigned long long size = static_cast<unsigned long long>(out->size) + count;
    if (size > 0xFFFFFFFFull)
        png_error(png, "PNG too large");
    auto* grown = static_cast<unsigned char*>(realloc(out->data, size_t(size)));
    if (grown == nullptr)
        png_error(png, "out of memory");
    memcpy(grown + out->size, bytes, count);
    out->data = grown;
    out->size = static_cast<unsigned int>(size);
}

int bitmap_to_png(unsigned char* block, int length, bool headerless, int compressionLevel, png_tag* png) {
    BitmapFacts facts;
    if (!CheckBitmap(block, length, headerless, facts))
        return -1;
    bpm_tag* view = bitmap_new_from_memory(block, length, headerless);
    if (view == nullptr)
        return -1;
    int result = EncodePng(view, compressionLevel, png);
    if (result != 1 && png != nullptr) {
        // A failed encoding leaves no partial file behind.
        free(png->data);
        png->data = nullptr;
        png->size = 0;
    }
    bitmap_free(view);
    return result;
}

bool linux_bitmap2png(unsigned char* block, int length, bool headerless, int compressionLevel,
                      unsigned char** pngBuffer, unsigned int* pngSize) {
    if (compressionLevel < 0)
        compressionLevel = 0;
    if (compressionLevel > 9)
        compressionLevel = 9;
    png_tag png{};
    if (bitmap_to_png(block, length, headerless, compressionLevel, &png) != 1 || pngBuffer == nullptr) {
        free(png.data);
        if (pngSize != nullptr)
            *pngSize = 0;
        return false;
    }
    *pngBuffer = png.data;
    if (pngSize != nullptr)
        *pngSize = png.size;
    return true;
}

bool png_is_png(const unsigned char* bytes, int length) {
    static const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    return bytes != nullptr && length >= 24 && memcmp(bytes, kSignature, 8) == 0 &&
           memcmp(bytes + 12, "IHDR", 4) == 0;
}

// ---- PDF builder -----------------------------------------------------------------------------------

void pdf_format_page_size(int size) {
    std::lock_guard<std::mutex> lock(gPdfLock);
    if (size >= 0 && size <= 11)
        formato_del_pdf.pageSize = size;
}

void pdf_format_page_orientation(int orientation) {
    std::lock_guard<std::mutex> lock(gPdfLock);
    if (orientation == 0 || orientation == 1)
        formato_del_pdf.orientation = orientation;
}

void pdf_set_left_margin(int millimetres) {
    std::lock_guard<std::mutex> lock(gPdfLock);
    formato_del_pdf.leftMargin = mm2pixel(millimetres);
}

void pdf_set_right_margin(int millimetres) {
    std::lock_guard<std::mutex> lock(gPdfLock);
    formato_del_pdf.rightMargin = mm2pixel(millimetres);
}

void pdf_set_top_margin(int millimetres) {
    std::lock_guard<std::mutex> lock(gPdfLock);
    formato_del_pdf.topMargin = mm2pixel(millimetres);
}

void pdf_set_bottom_margin(int millimetres) {
    std::lock_guard<std::mutex> lock(gPdfLock);
    formato_del_pdf.bottomMargin = mm2pixel(millimetres);
}

void pdf_set_interspace(int millimetres) {
    std::lock_guard<std::mutex> lock(gPdfLock);
    formato_del_pdf.interspace = mm2pixel(millimetres);
}

void pdf_set_font_dim(double millimetres) {
    std::lock_guard<std::mutex> lock(gPdfLock);
    formato_del_pdf.fontSize = millimetres / 0.0847;
}

void pdf_set_creator_string(const char* text, int length) {
    std::lock_guard<std::mutex> lock(gPdfLock);
    SetText(formato_del_pdf.creator, text, length);
}

void pdf_set_producer_string(const char* text, int length) {
    std::lock_guard<std::mutex> lock(gPdfLock);
    SetText(formato_del_pdf.producer, text, length);
}

bool tolvan_get_pdf(const char* firstImage, int firstLength, int firstType, const char* secondImage,
                    int secondLength, int secondType, const char* text, int textLength, char** pdf,
                    int* pdfSize) {
    if (pdf != nullptr)
        *pdf = nullptr;
    if (pdfSize != nullptr)
        *pdfSize = 0;
    if (pdf == nullptr || pdfSize == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(gPdfLock);
    pdf_format& format = formato_del_pdf;
    if (!pdf_start(format))
        return false;
    bool built = firstLength >= 0 && secondLength >= 0 && textLength >= 0;
    if (built && firstImage != nullptr && firstLength > 0)
        built = AddImage(format, firstImage, firstLength, firstType);
    if (built && secondImage != nullptr && secondLength > 0)
        built = AddImage(format, secondImage, secondLength, secondType);
    if (built && text != nullptr && textLength > 0)
        built = pdf_add_string(format, text, textLength);
    if (built)
        HPDF_PDFA_SetPDFAConformance(format.document, HPDF_PDFA_1B);
    if (built)
        built = SaveDocument(format);
    if (built) {
        *pdf = reinterpret_cast<char*>(format.result);
        *pdfSize = static_cast<int>(format.resultSize);
    }
    HPDF_Free(format.document);
    format.document = nullptr;
    format.page = nullptr;
    return built;
}
