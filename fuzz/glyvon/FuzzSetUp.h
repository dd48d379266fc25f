// Reading a segmentation set-up from fuzzer bytes, and the node tree check after every step.
#pragma once

#include "GlyvonTestImage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace glyvonfuzz {

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t u8() { return at < size ? data[at++] : 0; }
    int u16() { return u8() | (u8() << 8); }
};

inline void check(BlockInfo* a, const char* where) {
    const std::string fault = glyvontest::checkTree(a);
    if (!fault.empty()) {
        std::fprintf(stderr, "node tree broken after %s: %s\n", where, fault.c_str());
        std::abort();
    }
}

// Image, rectangle, format and size records, area size and buffer choices from the bytes.
struct SetUp {
    glyvontest::BitImage img{1, 1};
    SegRect rect{};
    SegFormat format{};
    SegSizes sizes{};
    uint64_t areaSize = 0;
    int workSlack = 0;
    int8_t projection = 0;
    uint8_t modes = 0;

    explicit SetUp(Reader& in) {
        const int width = 1 + in.u16() % 600, height = 1 + in.u16() % 200;
        const int rowBytes = (width + 7) / 8 + in.u8() % 3;
        const int resolution = in.u16() % 1300 + (in.u8() % 8 == 0 ? 0 : 1);
        rect = SegRect{in.u16() % 700 - 50, in.u16() % 260 - 30, in.u16() % 700, in.u16() % 260};
        const size_t at = std::min(in.at, in.size);
        std::memcpy(&format, in.data + at, std::min<size_t>(sizeof format, in.size - at));
        in.at += sizeof format;
        for (int32_t* v : {&sizes.min_char_size, &sizes.max_char_size, &sizes.separator_gap, &sizes.half_min_char_size})
            *v = in.u8() % 4 == 0 ? in.u8() % 64 - 2 : 0;
        areaSize = 804 + 16 * static_cast<uint64_t>(in.u16() % 4096);
        workSlack = in.u8() % 64 - 48;
        projection = static_cast<int8_t>(in.u8() % 3);
        modes = in.u8();
        img = glyvontest::BitImage(width, height, rowBytes, resolution);
        for (size_t i = 0; i < img.bytes.size(); ++i) img.bytes[i] = in.at < in.size ? in.u8() : static_cast<uint8_t>(i * 37);
    }
};

}  // namespace glyvonfuzz
