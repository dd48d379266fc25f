#pragma once
// Decompression of a JPEG stream held in memory, over libjpeg-turbo, with an error manager that
// returns to the caller (the routine answers -1 and the decoder is destroyed) instead of ending the
// process, and keeps the text of the last decoder message for the calling thread.
#include "PixvoKorrin/Records.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

extern "C" {

// Standard error handling with its exit, message and warning entries hooked; the decompress record's
// client data becomes the jump buffer. Gives err.
PIXVO_API jpeg_error_mgr* createDecompErrorMgr(jpeg_decompress_struct* cinfo, jpeg_error_mgr* err, jmp_buf* jump);
// The last message the decoder formatted on this thread ("" when none).
PIXVO_API const char* getDcmpLastErrorMsg();
// Creates the decompressor over size bytes at data, reads the header and starts; a positive height
// replaces the header's image height (a header height of 0 is patched in a private copy of the
// stream). 0, or -1 with the decompressor destroyed.
PIXVO_API int initJpegDecompress(jpeg_decompress_struct* cinfo, const unsigned char* data, unsigned long size,
                                 long height);
// lines scan lines, line i to dst + i * stride. Data that ends before them is a failure. 0 or -1
// (decompressor destroyed).
PIXVO_API int decompressFromJpegFile(jpeg_decompress_struct* cinfo, long stride, long lines, unsigned char* dst);
// Finishes and destroys the decompressor; 0 or -1.
PIXVO_API int termJpegDecompress(jpeg_decompress_struct* cinfo);
}
