// The frame and box recognition exports on generated forms: their arguments, the frame finder's
// answers, refused cells as blanks, the box's cell count handed to the second segmentation, digits
// read in boxes, and the caller's image untouched by every call.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../glyvon/GlyvonResult.h"
#include "FrameEngine.h"
#include "FrameForm.h"
#include "GlyvonFlow.h"
#include "MrlSynth/GlyphDictionary.h"
#include "MrlSynth/JpdWriter.h"

using namespace glyvonframes;
using mrlsynth::BoxRow;
using mrlsynth::BoxStyle;
using mrlsynth::FormSettings;
using mrlsynth::MakeFormImage;

namespace {


bool trainedDictionary() {
    const std::string path = std::string(GLYVON_DRIVERS_DIR) + "/micr.jpd";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

using FrameExport = int (*)(VodraHandle*, const OCR_ImageInfo*, const OCR_RectInfo*, void*, uint64_t, uint64_t*,
                            uint16_t, uint16_t, int, int, VodraLineCallback);

struct Call {
    OCR_ImageInfo image{};
    OCR_RectInfo rect{};
    std::vector<uint32_t> storage = std::vector<uint32_t>(200000 / 4);
    uint64_t size = 200000;
    uint64_t written = 77;
    uint16_t direction = 0, mode = 0x0100;
    int lines = 0, count = 0;
    explicit Call(const mrlsynth::FormImage& f) {
        image = {f.data.data(), f.rowBytes, f.width, f.height, f.resolution};
        rect = {0, 0, f.width, f.height};
    }
    int frame(VodraHandle* h, FrameExport e) {
        return e(h, &image, &rect, storage.data(), size, &written, direction, mode, lines, count, nullptr);
    }
    int box(VodraHandle* h) {
        return Vodra_recognition_box(h, &image, &rect, storage.data(), size, &written, direction, mode, nullptr);
    }
    glyvontest::Result result() const { return glyvontest::parseResult(reinterpret_cast<const uint8_t*>(storage.data())); }
};

BoxRow ladder(int x, int y, std::string content, int cells = 0, int w = 40, int h = 50) {
    BoxRow r;
    r.x = x;
    r.y = y;
    r.cellWidth = w;
    r.cellHeight = h;
    r.rule = 3;
    r.content = content.empty() ? std::string(size_t(cells), ' ') : std::move(content);
    return r;
}

FormSettings page(int w, int h, double slant = 0) {
    FormSettings st;
    st.width = w;
    st.height = h;
    st.slantDegrees = slant;
    return st;
}

const FrameExport kFrames[] = {Vodra_recognition_frame, Vodra_recognition_frame_ladder,
                               Vodra_recognition_frame_solid_ladder, Vodra_recognition_frame_field,
                               Vodra_recognition_frame_individual};

TEST(FrameRecognition, ArgumentsAndModes) {
    Engine e;
    const auto form = MakeFormImage({ladder(20, 30, "", 5)}, page(300, 120));
    const uint64_t hash = hashBytes(form.data);
    struct Case {
        const char* what;
        FrameExport fn;
        std::function<void(Call&)> change;
        int expected;  // -1: anything but 40036
    };
    const std::vector<Case> cases = {
        {"mode 0x0300 refused by the ladder export", Vodra_recognition_frame_ladder, [](Call& c) { c.mode = 0x0300; }, VODRA_BAD_ARGUMENT},
        {"mode 0x0300 accepted by the field export", Vodra_recognition_frame_field, [](Call& c) { c.mode = 0x0300; }, -1},
        {"mode 0x0300 refused by the plain frame export", Vodra_recognition_frame, [](Call& c) { c.mode = 0x0300; }, VODRA_BAD_ARGUMENT},
        {"a kind bit", Vodra_recognition_frame_ladder, [](Call& c) { c.mode = 0x0110; }, VODRA_BAD_ARGUMENT},
        {"both filters", Vodra_recognition_frame_ladder, [](Call& c) { c.mode = 0x3100; }, VODRA_BAD_ARGUMENT},
        {"no result bit", Vodra_recognition_frame_ladder, [](Call& c) { c.mode = 0x0000; }, VODRA_BAD_ARGUMENT},
        {"negative lines", Vodra_recognition_frame_ladder, [](Call& c) { c.lines = -1; }, VODRA_BAD_ARGUMENT},
        {"negative count", Vodra_recognition_frame_ladder, [](Call& c) { c.count = -1; }, VODRA_BAD_ARGUMENT},
        {"direction 2", Vodra_recognition_frame_ladder, [](Call& c) { c.direction = 2; }, VODRA_BAD_ARGUMENT},
        {"rectangle past the image", Vodra_recognition_frame_ladder, [](Call& c) { c.rect.rect_w += 1; }, VODRA_BAD_ARGUMENT},
        {"null image", Vodra_recognition_frame_ladder, [](Call& c) { c.image.pixels = nullptr; }, VODRA_BAD_IMAGE},
        {"misaligned buffer", Vodra_recognition_frame_ladder, [](Call& c) { c.size = 0; }, VODRA_BAD_ARGUMENT},
        {"line filter", Vodra_recognition_frame_ladder, [](Call& c) { c.mode = 0x1100; }, 0},
        {"check filter", Vodra_recognition_frame_ladder, [](Call& c) { c.mode = 0x2100; }, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Call c(form);
        k.change(c);
        const int rc = c.frame(e.h, k.fn);
        if (k.expected < 0) {
            EXPECT_NE(rc, VODRA_BAD_ARGUMENT);
        } else {
            EXPECT_EQ(rc, k.expected);
        }
        EXPECT_EQ(hashBytes(form.data), hash);
    }
    Call c(form);
    EXPECT_EQ(c.frame(nullptr, Vodra_recognition_frame), VODRA_NULL_HANDLE);
}

// The smallest character size is four points at the image's resolution, also at the largest
// resolution a caller can give.
TEST(FrameRecognition, TheSmallestCharacterSizeFollowsEveryResolution) {
    Engine e;
    const auto form = MakeFormImage({ladder(20, 30, "", 5)}, page(300, 120));
    for (int dpi : {72, 300, 1 << 29, 2147483647}) {
        SCOPED_TRACE(dpi);
        Call c(form);
        c.image.resolution = dpi;
        c.lines = 1;
        c.frame(e.h, Vodra_recognition_frame_ladder);
        EXPECT_EQ(e.h->area->min_char_size, int32_t(int64_t(dpi) * 4 / 72));
    }
}

TEST(FrameRecognition, FrameFinderAnswers) {
    Engine e;
    BoxRow r0 = ladder(20, 20, "", 3), r1 = r0, r2 = r0;
    r1.y = 73;
    r2.y = 126;
    const auto grid = MakeFormImage({r0, r1, r2}, page(300, 200));
    for (FrameExport fn : {Vodra_recognition_frame_ladder, Vodra_recognition_frame_solid_ladder}) {
        Call two(grid);
        two.lines = 2;
        EXPECT_EQ(two.frame(e.h, fn), VODRA_RESTRICTION_FAILED);
        Call three(grid);
        three.lines = 3;
        EXPECT_EQ(three.frame(e.h, fn), VODRA_SUCCESS);
        EXPECT_EQ(three.result().lines, 3);
        Call any(grid);
        EXPECT_EQ(any.frame(e.h, fn), VODRA_SUCCESS);
        EXPECT_EQ(any.result().lines, 3);
    }
    const auto blank = MakeFormImage({}, page(300, 200));
    Call none(blank);
    EXPECT_EQ(none.frame(e.h, Vodra_recognition_frame_ladder), VODRA_NO_CHARACTER);
    EXPECT_EQ(hashBytes(grid.data), hashBytes(MakeFormImage({r0, r1, r2}, page(300, 200)).data));
}

TEST(FrameRecognition, FramesPastTheRightEdgeAreFoundAfterOneWidening) {
    Engine e;
    // Ladder rules at 20, 63 and 106: a rectangle over 10..59 shows only the first one; a tenth more
    // reaches the second.
    const auto form = MakeFormImage({ladder(20, 30, "12")}, page(200, 120));
    const uint64_t hash = hashBytes(form.data);
    Call found(form);
    found.mode = 0x0300;
    found.rect = {10, 0, 50, 120};
    EXPECT_EQ(found.frame(e.h, Vodra_recognition_frame_field), VODRA_SUCCESS);
    EXPECT_EQ(found.result().lines, 1);
    Call still(form);
    still.mode = 0x0300;
    still.rect = {10, 0, 40, 120};
    EXPECT_EQ(still.frame(e.h, Vodra_recognition_frame_field), VODRA_FRAME_NOT_FOUND);
    // The mirror: frames past the left edge.
    Call left(form);
    left.mode = 0x0300;
    left.rect = {70, 0, 50, 120};
    EXPECT_EQ(left.frame(e.h, Vodra_recognition_frame_field), VODRA_SUCCESS);
    Call leftStill(form);
    leftStill.mode = 0x0300;
    leftStill.rect = {80, 0, 40, 120};
    EXPECT_EQ(leftStill.frame(e.h, Vodra_recognition_frame_field), VODRA_FRAME_NOT_FOUND);
    EXPECT_EQ(hashBytes(form.data), hash);
}

TEST(FrameRecognition, EmptyCellsAreWrittenAsBlanks) {
    Engine e;
    const auto form = MakeFormImage({ladder(20, 30, "1 0 ")}, page(260, 120));
    Call c(form);
    ASSERT_EQ(c.frame(e.h, Vodra_recognition_frame_ladder), VODRA_SUCCESS);
    const auto r = c.result();
    ASSERT_EQ(r.chars.size(), 4u);
    for (int k : {1, 3}) {
        EXPECT_EQ(r.chars[size_t(k)].codes[0], 0x2121) << k;
        EXPECT_EQ(r.chars[size_t(k)].values[0], 10000) << k;
        EXPECT_EQ(r.chars[size_t(k)].codes[1], 0) << k;
    }
    EXPECT_NE(r.chars[0].codes[0], 0x2121);
    EXPECT_NE(r.chars[2].codes[0], 0x2121);
}

TEST(FrameRecognition, BoxCellCountBecomesTheExpectedCount) {
    Engine e;
    struct Case {
        int cells;
        int expected;
    };
    for (const Case& k : std::vector<Case>{{12, 8}, {8, 8}, {5, 5}, {2, 2}, {1, 255}}) {
        SCOPED_TRACE(k.cells);
        const auto form = MakeFormImage({ladder(20, 30, std::string(size_t(k.cells), '1'), 0, 34, 44)}, page(520, 120));
        const uint64_t hash = hashBytes(form.data);
        Call c(form);
        const int rc = c.box(e.h);
        EXPECT_TRUE(rc == VODRA_SUCCESS || rc == VODRA_INCOMPLETE) << rc;
        EXPECT_EQ(e.h->area->slant_division, k.expected);
        EXPECT_EQ(hashBytes(form.data), hash);
    }
    const auto blank = MakeFormImage({}, page(200, 100));
    Call none(blank);
    EXPECT_EQ(none.box(e.h), VODRA_NO_CHARACTER);
    Call modes(blank);
    modes.mode = 0x0330 | 0x4000;
    EXPECT_EQ(modes.box(e.h), VODRA_BAD_ARGUMENT);
}

// Every export reads a form from read-only memory: a write into the caller's image is a crash.
TEST(FrameRecognition, ReadOnlyImagesAreOnlyRead) {
    Engine e;
    BoxRow rounded = ladder(20, 30, "1 1");
    rounded.style = BoxStyle::separate;
    rounded.gap = 8;
    rounded.radius = 10;
    const auto form = MakeFormImage({ladder(20, 30, "11 1"), rounded}, page(260, 120));
    const size_t pageSize = size_t(sysconf(_SC_PAGESIZE));
    const size_t mapped = (form.data.size() + pageSize - 1) / pageSize * pageSize;
    void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    std::memcpy(m, form.data.data(), form.data.size());
    ASSERT_EQ(mprotect(m, mapped, PROT_READ), 0);
    Call c(form);
    c.image.pixels = static_cast<const uint8_t*>(m);
    for (FrameExport fn : kFrames) {
        c.mode = fn == Vodra_recognition_frame_field ? 0x0300 : 0x0100;
        c.frame(e.h, fn);
        c.mode = 0x1100;
        c.frame(e.h, fn);
    }
    for (uint16_t mode : {0x0100, 0x0130, 0x1100, 0x0120}) {
        c.mode = mode;
        c.box(e.h);
    }
    for (unsigned options : {0u, 1u, 2u, 6u, 0x20u}) {
        Vodra_recognition_dropout(e.h, &c.image, &c.rect, c.storage.data(), c.size, &c.written, 0, 0x0100, 4, 180, 50,
                                  options, nullptr);
    }
    EXPECT_EQ(std::memcmp(m, form.data.data(), form.data.size()), 0);
    munmap(m, mapped);
}

// Two recognisers on two threads read one image at the same time.
TEST(FrameRecognition, TwoReadersShareOneImage) {
    Engine first, second;
    const auto form = MakeFormImage({ladder(20, 30, "1 11")}, page(260, 120));
    const uint64_t hash = hashBytes(form.data);
    auto read = [&form](VodraHandle* h, int* results) {
        for (int k = 0; k < 4; ++k) {
            Call c(form);
            results[3 * k] = c.frame(h, Vodra_recognition_frame_ladder);
            results[3 * k + 1] = c.box(h);
            results[3 * k + 2] = Vodra_recognition_dropout(h, &c.image, &c.rect, c.storage.data(), c.size, &c.written, 0,
                                                           0x0100, 4, 180, 50, 2 | 4, nullptr);
        }
    };
    int a[12] = {}, b[12] = {};
    std::thread t([&] { read(second.h, b); });
    read(first.h, a);
    t.join();
    for (int k = 0; k < 12; ++k) EXPECT_EQ(a[k], b[k]) << k;
    EXPECT_EQ(hashBytes(form.data), hash);
}

TEST(FrameRecognition, DigitsInBoxesReadRight) {
    if (!trainedDictionary()) GTEST_SKIP() << "no trained dictionary in " << GLYVON_DRIVERS_DIR;
    Engine e(true);
    struct Case {
        const char* what;
        std::vector<BoxRow> rows;
        FormSettings st;
        bool box;
        FrameExport fn;
    };
    // A single box with four digits written in it.
    FormSettings boxPage = page(260, 120);
    for (int k = 0; k < 4; ++k) boxPage.digits.push_back({"2468"[k], 40 + 45 * k, 45});
    BoxRow separate = ladder(20, 30, "4 27");
    separate.style = BoxStyle::separate;
    separate.gap = 10;
    separate.radius = 6;
    const std::vector<Case> cases = {
        {"ladder", {ladder(20, 30, "0123456789")}, page(480, 120), false, Vodra_recognition_frame_ladder},
        {"ladder slanted", {ladder(20, 30, "98 765")}, page(360, 130, 1.0), false, Vodra_recognition_frame_ladder},
        {"solid ladder", {ladder(20, 30, "31 4")}, page(260, 120), false, Vodra_recognition_frame_solid_ladder},
        {"separate rounded boxes", {separate}, page(260, 120), false, Vodra_recognition_frame_individual},
        {"box", {ladder(20, 30, " ", 0, 200, 50)}, boxPage, true, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const auto form = MakeFormImage(k.rows, k.st);
        const uint64_t hash = hashBytes(form.data);
        Call c(form);
        const int rc = k.box ? c.box(e.h) : c.frame(e.h, k.fn);
        ASSERT_EQ(rc, VODRA_SUCCESS);
        EXPECT_EQ(hashBytes(form.data), hash);
        const auto r = c.result();
        std::string read;
        for (const auto& ch : r.chars) {
            if (ch.codes[0] == 0x2121) read += ' ';
            else if (ch.codes[0] >= 0x2330 && ch.codes[0] <= 0x2339) read += char('0' + ch.codes[0] - 0x2330);
            else read += '?';
        }
        std::string truth;
        for (const auto& cell : form.rows[0]) truth += cell.symbol;
        if (k.box) truth = "2468";
        EXPECT_EQ(read, truth);
    }
}

}  // namespace
