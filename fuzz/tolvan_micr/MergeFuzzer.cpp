// The MICR and OCR merge with arbitrary optical text (and arbitrary magnetic and reference lines).

#include "StringAlignment.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    char micr[200] = {}, ocr[200] = {}, reference[200] = {}, merged[200];
    const char reject = char(data[0]);
    const int longestRun = data[1] % 16;
    size_t at = 2;
    for (char* text : {micr, ocr, reference}) {
        size_t length = 0;
        while (at < size && data[at] != '\n' && length < 199)
            text[length++] = char(data[at++]);
        ++at;
    }
    MQmergeOcrMicrNew(micr, ocr, reject, merged, longestRun, reference);
    if (memchr(merged, 0, sizeof merged) == nullptr || memchr(reference, 0, sizeof reference) == nullptr)
        __builtin_trap();
    return 0;
}
