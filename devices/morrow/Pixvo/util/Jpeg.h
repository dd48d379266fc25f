#pragma once
// The pipeline's coder around libjpeg: pages to a stream, JPEG data from a stream or from memory.
// Every error exit of libjpeg, and data that ends early, becomes the failure "libjpeg failed".

#include "util/Img.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

class Jpeg {
public:
    using Hook = void (*)(j_common_ptr);

    Jpeg() : Jpeg(nullptr) {}
    explicit Jpeg(Hook hook);
    ~Jpeg();
    Jpeg(const Jpeg&) = delete;
    Jpeg& operator=(const Jpeg&) = delete;

    void clear();
    void readStart(FILE* stream, unsigned char* data, unsigned long length, Img::tagIMAGEINFO& info);
    void readStartWithFile(FILE* stream, Img::tagIMAGEINFO& info);
    void readStartWithStream(unsigned char* data, unsigned long length, Img::tagIMAGEINFO& info);
    void readLines(const Img::tagIMAGEINFO& info, unsigned char* buffer);
    void readEnd();
    void writeStart(FILE* stream, const Img::tagIMAGEINFO& info, int quality);
    void writeLines(const Img& strip);
    void writeEnd();

    // Destroy and free one libjpeg object of the kind, as made by the coder (zero-filled, with or
    // without its libjpeg part created); null is nothing to do.
    static void clearDecompInfo(jpeg_decompress_struct* info);
    static void clearCompInfo(jpeg_compress_struct* info);

    struct Context {
        jpeg_error_mgr err;
        void (*standardEmit)(j_common_ptr, int);
        std::jmp_buf jump;
        Hook hook;
    };

private:
    void createDecompInfo();
    void createCompInfo();

    Context m_context{};
    jpeg_decompress_struct* m_decomp = nullptr;
    jpeg_compress_struct* m_comp = nullptr;
};

// Logs libjpeg's pending message as an error.
void my_output_message(j_common_ptr cinfo);
