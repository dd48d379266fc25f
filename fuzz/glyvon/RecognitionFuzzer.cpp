// One line recognition per input: image size, rectangle, mode word, direction, resolution and
// buffer size come from the first bytes, the pixels from the rest. The caller's image must come
// back unchanged and the written size must stay inside the buffer.

#include <cstdio>
#include <cstring>
#include <vector>

#include "GlyvonRec.h"
#include "MrlSynth/JpdWriter.h"
#include "Vodra.h"

namespace {

// A small version-6 dictionary: four classes with fixed references and a zero axis.
struct Engine {
    DicObject* dic = nullptr;
    VodraHandle* handle = nullptr;
    Engine() {
        const std::vector<uint16_t> codes = {0x2330, 0x2331, 0x2344, 0x2124};
        jpd::Bytes f = jpd::version6(codes, 64, 64, 0, 4, 4, 4, 0);
        jpd::Bytes t;
        t.put(int32_t(1));
        for (size_t c = 0; c < codes.size(); ++c) {
            std::vector<int16_t> reference(64);
            for (size_t i = 0; i < 64; ++i) reference[i] = int16_t((i * 37 + c * 101) % 400);
            t.put(reference).put(std::vector<int16_t>(64, 0));
        }
        f.put(jpd::block6(16, {})).put(jpd::block6(33, t));
        f.put(jpd::block6(113, jpd::Bytes().put(int32_t(-1)).put(int32_t(10000)).put(int32_t(1))));
        FILE* file = fmemopen(f.b.data(), f.b.size(), "rb");
        if (file && odic_base_new_from_fp(file, &dic) == 0) handle = Vodra_init(dic);
        if (file) fclose(file);
    }
};

struct Reader {
    const uint8_t* p;
    size_t n;
    unsigned u8() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    unsigned u16() { return u8() | (u8() << 8); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Engine engine;
    if (!engine.handle) __builtin_trap();
    Reader in{data, size};
    const int width = int(in.u16() % 512) + 1;
    const int height = int(in.u8() % 128) + 1;
    const int rowBytes = (width + 7) / 8 + int(in.u8() % 3);
    static const int kResolutions[] = {200, 240, 241, 300, 72, 600};
    const int resolution = kResolutions[in.u8() % 6];
    OCR_RectInfo rect;
    rect.origin_x = int(in.u16() % 560) - 16;
    rect.origin_y = int(in.u8() % 144) - 8;
    rect.rect_w = int(in.u16() % 560);
    rect.rect_h = int(in.u8() % 144);
    static const uint16_t kModes[] = {0x0100, 0x0110, 0x0120, 0x0130, 0x1100, 0x2100, 0x3100, 0x0000};
    const unsigned pick = in.u8();
    const uint16_t mode = pick < 248 ? kModes[pick % 8] : uint16_t(in.u16());
    const uint16_t direction = uint16_t(in.u8() % 3);
    const uint64_t bufferSize = in.u16() * 8u;
    const bool restrict = in.u8() & 1;

    std::vector<uint8_t> pixels(size_t(rowBytes) * size_t(height), 0);
    for (size_t i = 0; i < pixels.size() && in.n; ++i) pixels[i] = uint8_t(in.u8());
    const std::vector<uint8_t> before = pixels;
    std::vector<uint32_t> buffer(size_t(bufferSize / 4) + 1);

    if (restrict) {
        const uint16_t digits[2] = {0x2330, 0x2331};
        Vodra_dic_set_rec_code(engine.handle, digits, 2);
    } else {
        Vodra_dic_set_all_rec_code(engine.handle);
    }
    OCR_ImageInfo image{pixels.data(), rowBytes, width, height, resolution};
    uint64_t written = 0;
    const int rc = Vodra_recognition(engine.handle, &image, &rect, buffer.data(), bufferSize, &written, direction,
                                     mode, nullptr);
    if (pixels != before) __builtin_trap();
    if (written > bufferSize) __builtin_trap();
    if (rc != 0 && rc != VODRA_INCOMPLETE && written != 0) __builtin_trap();
    return 0;
}
