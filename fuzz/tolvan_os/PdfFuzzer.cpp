// Arbitrary bytes as bitmaps to the PNG conversion and as images and text to the PDF builder.
// Layout of an input: one byte of flags, two 16-bit lengths (little-endian) of the first and second
// image, the two images, then the text.

#include "save_functions.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "PNG/PDF output broke a rule: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    const uint8_t flags = data[0];
    size_t firstLength = data[1] | (size_t(data[2]) << 8);
    size_t secondLength = data[3] | (size_t(data[4]) << 8);
    const uint8_t* rest = data + 5;
    size_t left = size - 5;
    firstLength = firstLength < left ? firstLength : left;
    secondLength = secondLength < left - firstLength ? secondLength : left - firstLength;
    // Copies of exactly their size, so a read past the end shows.
    std::vector<unsigned char> first(rest, rest + firstLength);
    std::vector<unsigned char> second(rest + firstLength, rest + firstLength + secondLength);
    std::vector<char> text(rest + firstLength + secondLength, rest + left);

    for (bool headerless : {false, true}) {
        unsigned char* png = nullptr;
        unsigned int pngSize = 0;
        if (linux_bitmap2png(first.data(), static_cast<int>(first.size()), headerless, flags & 0x0F, &png,
                             &pngSize)) {
            Check(png_is_png(png, static_cast<int>(pngSize)), "a converted bitmap is a PNG");
            std::free(png);
        }
    }

    char* pdf = nullptr;
    int pdfSize = 0;
    bool built = tolvan_get_pdf(reinterpret_cast<const char*>(first.data()), static_cast<int>(first.size()),
                                (flags >> 4) & 3, reinterpret_cast<const char*>(second.data()),
                                static_cast<int>(second.size()), (flags >> 6) & 3, text.data(),
                                static_cast<int>(text.size()), &pdf, &pdfSize);
    if (built)
        Check(pdf != nullptr && pdfSize > 5 && std::memcmp(pdf, "%PDF-", 5) == 0, "a built PDF");
    else
        Check(pdf == nullptr && pdfSize == 0, "no result after a failed build");
    return 0;
}
