// One frame input per run: an image up to 256 x 128 with boxes drawn from the first bytes (rules of
// any thickness, cells, steps that slant them) over pixels from the rest, then random flags,
// counts and rectangles through the frame pass, the box measurement and the frame, box and
// drop-out recognition exports. The image lies in read-only memory and must hash the same afterwards.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "GlyvonFrame.h"
#include "GlyvonRec.h"
#include "MrlSynth/JpdWriter.h"
#include "Vodra.h"

namespace {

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

uint64_t hashOf(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

void set(std::vector<uint8_t>& img, int rowBytes, int w, int h, int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    img[size_t(y) * size_t(rowBytes) + size_t(x / 8)] |= uint8_t(0x80 >> (x & 7));
}

// A page-aligned read-only copy: a write into it is a crash.
struct ReadOnly {
    uint8_t* p = nullptr;
    size_t mapped = 0;
    explicit ReadOnly(const std::vector<uint8_t>& bytes) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        mapped = (bytes.size() + page - 1) / page * page;
        void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) __builtin_trap();
        p = static_cast<uint8_t*>(m);
        std::memcpy(p, bytes.data(), bytes.size());
        mprotect(p, mapped, PROT_READ);
    }
    ~ReadOnly() { munmap(p, mapped); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Engine engine;
    if (!engine.handle) __builtin_trap();
    Reader in{data, size};
    const int width = int(in.u8()) + 1;
    const int height = int(in.u8() % 128) + 1;
    const int rowBytes = (width + 7) / 8 + int(in.u8() % 2);
    static const int kResolutions[] = {200, 300, 240, 72};
    const int resolution = kResolutions[in.u8() % 4];
    std::vector<uint8_t> img(size_t(rowBytes) * size_t(height), 0);
    // Boxes: a row of cells between two rules, the rules stepping one row every `step` columns.
    const int boxes = int(in.u8() % 4);
    for (int b = 0; b < boxes; ++b) {
        const int x0 = int(in.u8()) - 8, y0 = int(in.u8() % 128) - 8;
        const int cellW = int(in.u8() % 48) + 4, cellH = int(in.u8() % 64) + 4;
        const int cells = int(in.u8() % 8) + 1, rule = int(in.u8() % 6) + 1, gap = int(in.u8() % 4);
        const int step = int(in.u8() % 64) - 32;
        const int total = cells * (cellW + rule + gap) + rule;
        auto drift = [&](int dx) { return step == 0 ? 0 : dx / step; };
        for (int dx = 0; dx < total; ++dx)
            for (int t = 0; t < rule; ++t) {
                set(img, rowBytes, width, height, x0 + dx, y0 + t + drift(dx));
                set(img, rowBytes, width, height, x0 + dx, y0 + cellH + rule + t + drift(dx));
            }
        for (int c = 0; c <= cells; ++c)
            for (int t = 0; t < rule; ++t)
                for (int dy = 0; dy < cellH + 2 * rule; ++dy) {
                    const int vx = x0 + c * (cellW + rule + gap) + t;
                    set(img, rowBytes, width, height, vx, y0 + dy + drift(vx - x0));
                }
    }
    // Noise or ink from the rest of the bytes.
    const int noise = int(in.u8() % 4);
    for (size_t i = 0; i < img.size() && in.n > 0 && noise > 0; ++i)
        if (in.u8() % (8 * noise) == 0) img[i] ^= uint8_t(1u << (in.u8() % 8));
    const ReadOnly ro(img);
    const uint64_t before = hashOf(ro.p, img.size());

    const int expLines = int(in.u8() % 5) - 1, expChars = int(in.u8() % 12) - 1;
    const int flags = int(in.u8()) & 0x7f;
    const int pieceMode = int("\x01\x02\x05\x06"[in.u8() % 4]);
    SegRect rect{int(in.u16() % 300) - 20, int(in.u8() % 150) - 10, int(in.u16() % 300), int(in.u8() % 150)};
    if (in.u8() % 2) rect = SegRect{0, 0, width, height};

    BlockInfo* area = OCRSeg_PrepareArea(OCRSeg_PrepareSize(16, 256 + int(in.u8()) * 4, 1, 2));
    if (!area) __builtin_trap();
    SegFormat fmt{};
    fmt.slant_division = 255;
    fmt.candidate_count = 2;
    fmt.piece_mode = uint8_t(pieceMode);
    SegSizes sizes{};
    const SegImage view{ro.p, rowBytes, width, height, resolution};
    std::vector<uint8_t> work(OCRSeg_OpenWorkSize(&view) + in.u8() * 64);
    const int op = int(in.u8() % 3);
    if (OCRSeg_InitArea(area, &view, &rect, &fmt, &sizes) == 0) {
        SegBuffer buf{work.data(), 0, work.size()};
        if (OCRSeg_OpenBlock(area, &buf, 1) == 0) {
            if (op == 0) {
                OCRSeg_LadderFrameArea(area, expLines, expChars, flags);
            } else if (op == 1) {
                SegRect box{};
                int32_t skew = 0;
                OCRSeg_GetBoxAreaInfo(area, &box, &skew);
            } else {
                OCRSeg_AdjustLadderFrame(area, rect.x, rect.y, rect.width, rect.height, expLines, expChars, flags);
            }
            OCRSeg_CloseBlock(area);
        }
    }
    OCRSeg_FreeArea(area);

    const OCR_ImageInfo image{ro.p, rowBytes, width, height, resolution};
    const OCR_RectInfo r{rect.x, rect.y, rect.width, rect.height};
    static std::vector<uint32_t> storage(16384);
    uint64_t written = 0;
    const uint16_t mode = uint16_t(0x0100 | ((in.u8() & 3) << 12) | ((in.u8() & 1) << 9));
    using Export = int (*)(VodraHandle*, const OCR_ImageInfo*, const OCR_RectInfo*, void*, uint64_t, uint64_t*,
                           uint16_t, uint16_t, int, int, VodraLineCallback);
    static const Export kFrames[] = {Vodra_recognition_frame, Vodra_recognition_frame_ladder,
                                     Vodra_recognition_frame_solid_ladder, Vodra_recognition_frame_field,
                                     Vodra_recognition_frame_individual};
    const unsigned which = in.u8() % 7;
    const uint64_t bufSize = 24 + in.u16() * 4;
    if (which < 5) {
        kFrames[which](engine.handle, &image, &r, storage.data(), bufSize, &written, 0, mode, expLines, expChars + 1,
                       nullptr);
    } else if (which == 5) {
        Vodra_recognition_box(engine.handle, &image, &r, storage.data(), bufSize, &written, 0,
                              uint16_t(mode | ((in.u8() & 3) << 4)), nullptr);
    } else {
        const int n = int(in.u8() % 12) + 1, W = int(in.u8()) + 1, H = int(in.u8() % 128) + 1;
        Vodra_recognition_dropout(engine.handle, &image, &r, storage.data(), bufSize, &written, 0,
                                  uint16_t(mode & 0x1100), n, W, H, in.u8() & 0x3f, nullptr);
    }
    if (written > bufSize) __builtin_trap();
    if (hashOf(ro.p, img.size()) != before) {
        std::fprintf(stderr, "the caller's image changed\n");
        __builtin_trap();
    }
    return 0;
}
