// Dictionary bytes through the reader; a dictionary that reads builds a recogniser and recognises a
// fixed glyph, restricted and unrestricted.

#include <cstdio>
#include <vector>

#include "GlyvonRec.h"

namespace {

struct Glyph {
    std::vector<uint8_t> bits = std::vector<uint8_t>(4 * 32, 0);
    Glyph() {
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 24; ++x)
                if (x < 6 || y < 6 || (x + y) % 9 == 0) bits[size_t(y * 4 + x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Glyph glyph;
    FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : fopen("/dev/null", "rb");
    if (!f) return 0;
    DicObject* dic = nullptr;
    int rc = odic_base_new_from_fp(f, &dic);
    fclose(f);
    if (rc != 0) {
        if (dic) __builtin_trap();
        return 0;
    }
    for (int i = 0; i <= odic_base_num(dic) + 1; ++i) (void)odic_base_code(dic, i);
    RecObj* rec = nullptr;
    if (orec_new(dic, 0, &rec) == 0) {
        RecImage image{glyph.bits.data(), 4};
        uint16_t codes[16], values[16];
        for (int requested : {8, 16}) {
            RecRect rect{0, 0, 24, 32};
            (void)orec_recognition(rec, &image, &rect, codes, values, requested);
        }
        if (dic->class_count > 0) {
            uint16_t only[2] = {dic->codes[0], 0x2121};
            if (orec_restrict_set(rec, only, 2) == 0) {
                RecRect rect{2, 1, 20, 30};
                (void)orec_recognition(rec, &image, &rect, codes, values, 8);
            }
        }
        orec_delete(&rec);
    }
    if (odic_base_delete(&dic) != 0) __builtin_trap();
    return 0;
}
