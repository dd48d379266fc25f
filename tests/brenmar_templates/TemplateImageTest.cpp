// Image acquisition over the simulated scanner: the bitmaps of every scan mode, resolution and side
// against a mapping of the scanner's own lines written out pixel by pixel, the requests and getters,
// the sensor direction, and the 24x long images read in pieces.

#include "TemplateFixture.h"

#include "ImageMapping.h"

#include "Clock.h"
#include "IniMem.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace brmtest;
using brm::tpl::Get16;
using brm::tpl::Put16;

namespace {

using LqImageAcquisition = TemplateTest;
using LqLongImage = TemplateTest;

// The side's lines as the scanner holds them, asked again with the request the template makes.
template <class Template>
std::vector<uint8_t> RawLines(Template& t, int side, unsigned first, unsigned n, unsigned w, bool numbered) {
    uint8_t* r = t.records.imageRequest;
    std::memset(r, 0, sizeof t.records.imageRequest);
    const unsigned h = numbered ? 1 : 0;
    if (numbered)
        r[0] = t.currentDocument;
    r[h] = uint8_t(side);
    r[h + 2] = 2;
    Put16(r, h + 3, uint16_t(first));
    Put16(r, h + 5, uint16_t(first + n));
    Put16(r, h + 9, uint16_t(w));
    EXPECT_EQ(t.UpdateDescriptor(0x25), 1);
    std::vector<uint8_t> raw(size_t(n) * w);
    EXPECT_EQ(t.commands->ReadImage(side, raw.data(), unsigned(raw.size())), 1);
    return raw;
}

LQScannerSimDocument Document(uint16_t length = 0) {
    LQScannerSimDocument doc;
    Sim().DefaultDocument(&doc);
    doc.font = LQSCANNERSIM_FONT_CMC7;
    std::snprintf(doc.codeline, sizeof doc.codeline, "%s", "<0012345678<");
    doc.length = length;
    return doc;
}

// Polls the front getter until the scanner has stored the document's images (bounded).
template <class Template> unsigned char* WaitFront(Template& t) {
    for (int i = 0; i < 500; ++i) {
        if (unsigned char* dib = t.GetFrontDIBPtr())
            return dib;
        brm::SleepMs(5);
    }
    return nullptr;
}

// A document fed and armed; its front bitmap once the scanner holds it (null when none came).
template <class Template>
const unsigned char* ScanFront(Template& t, uint32_t board, const LQScannerSimDocument& doc) {
    EXPECT_EQ(Sim().AddDocument(board, &doc), 1);
    EXPECT_EQ(t.EnableScan(1), 1);
    return WaitFront(t);
}

// The model's first grey document of both sides, uncropped, stored on the scanner and its front read.
template <class Template> void ScanOneGreyDocument(Template& t, uint32_t board) {
    ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
    ASSERT_EQ(Apply(t, "FRONT_IMG Enable=1\nREAR_IMG Enable=1\nCROP_IMAGE Enable=0\nFRONT_IMG GrayLevels=256\n"), 1);
    ASSERT_NE(ScanFront(t, board, Document()), nullptr);
}

struct Case {
    const char* color;
    int resolution;
    int greyLevels;
    Mode mode;
    int special;
};

TEST_F(LqImageAcquisition, Re240BitmapsOfEveryModeResolutionAndSideFollowTheMapping) {
    const Case cases[] = {
        {"0", 300, 256, Mode::Grey, 0},   {"0", 200, 256, Mode::Grey, 0},   {"0", 100, 256, Mode::Grey, 0},
        {"3", 300, 16, Mode::Grey, 0},    {"4", 200, 16, Mode::Grey, 0},    {"1", 300, 256, Mode::Colour, 0},
        {"2", 100, 256, Mode::Colour, 0}, {"5", 300, 256, Mode::Dual, 0},   {"0", 300, 256, Mode::Grey, 1},
        {"0", 100, 256, Mode::Grey, 1},   {"1", 100, 256, Mode::Colour, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string("color ") + k.color + " dpi " + std::to_string(k.resolution) + " levels " +
                     std::to_string(k.greyLevels) + " special " + std::to_string(k.special));
        Sim().Reset();
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
        Re240& t = OpenRe240();
        ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
        t.specialScanLevel = k.special;              // the special modes need the level; the scanner then compensates
        brm::host::Put32(t.records.scanMech, 28, 2); // the scanner offers the ultraviolet modes
        const std::string res = std::to_string(k.resolution), levels = std::to_string(k.greyLevels);
        ASSERT_EQ(Apply(t, std::string("FRONT_IMG Enable=1\nREAR_IMG Enable=1\nCROP_IMAGE Enable=0\n") +
                               "FRONT_IMG Color=" + k.color + "\nFRONT_IMG Resolution=" + res +
                               "\nREAR_IMG Resolution=" + res + "\nFRONT_IMG GrayLevels=" + levels +
                               "\nREAR_IMG GrayLevels=" + levels + "\nSpecialMode=" + std::to_string(k.special) + "\n"),
                  1);
        const LQScannerSimDocument doc = Document();
        const unsigned char* front = ScanFront(t, board, doc);
        ASSERT_NE(front, nullptr);
        const unsigned char* rear = t.GetRearDIBPtr();
        ASSERT_NE(rear, nullptr);
        const unsigned char* aux = nullptr;
        if (k.mode == Mode::Dual) {
            EXPECT_EQ(t.SelectImageTypeToRead(LQ2_IMAGE_SELECT(1)), 1);
            aux = t.GetFrontDIBPtr();
            EXPECT_NE(aux, front);
            EXPECT_EQ(t.GetFrontDIBPtr(), front); // the selection lasts one call
        }
        const int scanDpi = k.special != 0 ? 200 : 300;
        // The rear window follows the front's; special mode 1 keeps the front at 200 dpi.
        EXPECT_EQ(t.deviceSettings.front.resolution, k.special == 1 ? 200 : k.resolution);
        EXPECT_EQ(t.deviceSettings.rear.resolution, t.deviceSettings.front.resolution);
        EXPECT_EQ(t.scanMode, k.mode == Mode::Colour ? 1u
                              : k.mode == Mode::Dual ? 4u
                              : k.color[0] == '3'    ? 2u
                              : k.color[0] == '4'    ? 3u
                                                     : 0u);
        EXPECT_EQ(t.scanResolution, unsigned(scanDpi));
        EXPECT_EQ(t.onBoardCompensation, k.special);
        const uint8_t* slot = t.CurrentSlot();
        ASSERT_NE(slot, nullptr);
        const unsigned n = Get16(slot, 6), p = Get16(slot, 4) & ~1u;
        EXPECT_EQ(p, unsigned(scanDpi) * 432 / 100); // the slot's +4 is the pixels per line
        const unsigned w = (p + 63) & ~63u;
        // The factory profiles leave the first two pixels unlit: the kept area starts at pixel 2.
        const unsigned lower = 3 * unsigned(scanDpi) / 300;
        const unsigned i0 = (lower - 1) & ~1u, j0 = p;
        // Bitmaps that the sides keep: dpi reductions only down from the scanning resolution, and
        // 200 → 100 for 256 greys only.
        const bool colour = k.mode == Mode::Colour;
        int dpi = scanDpi;
        if (t.deviceSettings.front.resolution < scanDpi && !(colour && scanDpi == 200))
            dpi = t.deviceSettings.front.resolution;
        const bool sixteen = k.greyLevels == 16 && !colour;
        for (int side : {0, 1}) {
            SCOPED_TRACE(side);
            const Mode mode = side == 1 && k.mode == Mode::Dual ? Mode::Grey : k.mode;
            const int sideDpi = dpi;
            const std::vector<uint8_t> raw = RawLines(t, side, Get16(slot, side == 0 ? 8 : 10), n, w, true);
            const brm::CScanLines* tables = k.special != 0 ? nullptr : side == 0 ? &t.frontLines : &t.rearLines;
            const Picture ref = Reference(raw, n, w, i0, j0, mode, side == 0, false, tables);
            ExpectEqual(Dib(side == 0 ? front : rear), sideDpi == scanDpi ? ref : Reduced(ref, scanDpi, sideDpi),
                        sixteen, sideDpi);
        }
        if (aux != nullptr) {
            const std::vector<uint8_t> raw = RawLines(t, 0, Get16(slot, 8), n, w, true);
            ExpectEqual(Dib(aux), Reference(raw, n, w, i0, j0, Mode::Aux, true, false, &t.auxFrontLines), false, dpi);
        }
        re240_.reset();
        pipe24x_.Close();
    }
}

TEST_F(LqImageAcquisition, Vu30BitmapsOfBothSidesFollowTheMapping) {
    for (int reversed : {0, 1}) {
        SCOPED_TRACE(reversed);
        Sim().Reset();
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_VU30);
        BRMLq100& t = OpenVu30();
        ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
        ASSERT_EQ(Apply(t, "FRONT_IMG Enable=1\nREAR_IMG Enable=1\nCROP_IMAGE Enable=0\nFRONT_IMG GrayLevels=256\n"
                           "REAR_IMG GrayLevels=256\nFRONT_IMG Resolution=200\n"),
                  1);
        iFirstImage = 1;
        LQScannerSimDocument doc = Document();
        doc.reversed = reversed;
        const unsigned char* front = ScanFront(t, board, doc);
        ASSERT_NE(front, nullptr);
        const unsigned char* rear = t.GetRearDIBPtr();
        ASSERT_NE(rear, nullptr);
        EXPECT_EQ(iFirstImage, 0); // the transport's first-image check is over
        const unsigned n = Get16(t.records.status, 5), p = Get16(t.records.status, 3) & ~1u;
        const unsigned w = (Get16(t.records.imageMech, 7) + 63) & ~63u;
        // The VU30 takes a document right edge first; turned round, the front runs left to right.
        EXPECT_EQ(t.DocumentReversed(), reversed != 0);
        for (int side : {0, 1}) {
            SCOPED_TRACE(side);
            const std::vector<uint8_t> raw = RawLines(t, side, Get16(t.records.status, side == 0 ? 7 : 9), n, w, false);
            const bool leftToRight = (side == 0) == (reversed != 0);
            const Picture ref =
                Reference(raw, n, w, 2, p, Mode::Grey, leftToRight, false, side == 0 ? &t.frontLines : &t.rearLines);
            ExpectEqual(Dib(side == 0 ? front : rear), Reduced(ref, 300, 200), false, 200);
        }
        vu30_.reset();
        pipe1xx_.Close();
    }
}

// The same document on a module that counts from the floor up and one that counts from the top
// down gives the same upright picture: the corner mark of the front sits at its upper left.
TEST_F(LqImageAcquisition, BothSensorDirectionsGiveTheSameUprightPicture) {
    std::vector<uint8_t> pictures[2];
    for (int topDown : {0, 1}) {
        SCOPED_TRACE(topDown);
        Sim().Reset();
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
        Re240& t = OpenRe240();
        ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
        // Even references on every pixel, so that both directions are compensated alike.
        std::vector<uint8_t> white(2048, 250), black(2048, 2);
        for (unsigned type : {1u, 3u})
            std::memcpy(t.profiles->Profile(type), white.data(), white.size());
        for (unsigned type : {2u, 4u})
            std::memcpy(t.profiles->Profile(type), black.data(), black.size());
        const uint16_t sensor = Get16(t.records.imageMech, 2);
        Put16(t.records.imageMech, 2, uint16_t(topDown ? sensor | 8 : sensor & ~8));
        ASSERT_EQ(t.UpdateDescriptor(0x40), 1);
        ASSERT_EQ(Apply(t, "FRONT_IMG Enable=1\nREAR_IMG Enable=0\nCROP_IMAGE Enable=0\nFRONT_IMG GrayLevels=256\n"),
                  1);
        EXPECT_EQ(t.frontLines.m_kind & 0x800, 0); // set at the read
        const LQScannerSimDocument doc = Document();
        const unsigned char* front = ScanFront(t, board, doc);
        ASSERT_NE(front, nullptr);
        EXPECT_EQ(t.frontLines.m_kind & 0x800, topDown ? 0x800 : 0);
        const Dib d(front);
        ASSERT_EQ(d.height, 1296); // the whole line is kept
        // The mark: dark near the upper left corner of the document, paper at the lower left and
        // the upper right. The document's lines start 0.1 inch (30 lines) into the image.
        const int top = 2 + 699 * 300 / 254 - 20; // 2 unlit pixels, the document's height
        EXPECT_LT(d.At(30 + 15, top), 100);
        EXPECT_GT(d.At(30 + 15, 200), 150);
        EXPECT_GT(d.At(d.width - 30 - 60, top), 150);
        pictures[topDown].assign(d.rows, d.rows + d.stride * size_t(d.height));
        re240_.reset();
        pipe24x_.Close();
    }
    EXPECT_EQ(pictures[0], pictures[1]);
}

// Bottom and top are distances from the track floor whichever way the module counts its pixels:
// a top-down module keeps the same strip of the document as one that counts from the floor up,
// in the normal road and in a long image read while the document passes.
TEST_F(LqImageAcquisition, BottomAndTopKeepTheSameStripWhicheverWayTheModuleCounts) {
    // {bottom, top} in tenths of a millimetre, special mode (2: long image).
    const struct {
        int bottom, top, special;
    } cases[] = {{254, 2200, 0}, {0, 508, 0}, {127, 381, 0}, {254, 2200, 2}, {127, 381, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.bottom) + " " + std::to_string(k.top) + " special " + std::to_string(k.special));
        std::vector<uint8_t> pictures[2];
        int heights[2] = {};
        for (int topDown : {0, 1}) {
            SCOPED_TRACE(topDown);
            Sim().Reset();
            const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
            Re240& t = OpenRe240();
            ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
            // Even references on every pixel, so that both directions are compensated alike.
            std::vector<uint8_t> white(2048, 250), black(2048, 2);
            for (unsigned type : {1u, 3u})
                std::memcpy(t.profiles->Profile(type), white.data(), white.size());
            for (unsigned type : {2u, 4u})
                std::memcpy(t.profiles->Profile(type), black.data(), black.size());
            const uint16_t sensor = Get16(t.records.imageMech, 2);
            Put16(t.records.imageMech, 2, uint16_t(topDown ? sensor | 8 : sensor & ~8));
            ASSERT_EQ(t.UpdateDescriptor(0x40), 1);
            t.specialScanLevel = k.special;
            ASSERT_EQ(Apply(t, "FRONT_IMG Enable=1\nREAR_IMG Enable=0\nCROP_IMAGE Enable=0\nFRONT_IMG GrayLevels=256\n"
                               "FRONT_IMG Bottom=" +
                                   std::to_string(k.bottom) + "\nFRONT_IMG Top=" + std::to_string(k.top) +
                                   "\nSpecialMode=" + std::to_string(k.special) + "\n"),
                      1);
            const LQScannerSimDocument doc = Document();
            const unsigned char* front = nullptr;
            if (k.special == 2) {
                t.eventsEnabled = 1;
                ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
                ASSERT_EQ(t.EnableScan(1), 1);
                for (int i = 0; i < 2000 && t.frontImageReady == 0; ++i) {
                    ASSERT_EQ(t.Poll(), 1);
                    brm::SleepMs(2);
                }
                front = t.GetDIBPtr(0);
            } else {
                front = ScanFront(t, board, doc);
            }
            ASSERT_NE(front, nullptr);
            const Dib d(front);
            heights[topDown] = d.height;
            pictures[topDown].assign(d.rows, d.rows + d.stride * size_t(d.height));
            re240_.reset();
            pipe24x_.Close();
        }
        EXPECT_EQ(heights[0], heights[1]);
        EXPECT_TRUE(pictures[0] == pictures[1]);
    }

    // Pixel by pixel with the factory references: row y of a top-down module's bitmap is the line's
    // pixel P - 1 - (I + y), compensated through the table of pixel I + y counted from the floor.
    for (const int bottom : {0, 254, 127}) {
        SCOPED_TRACE(bottom);
        Sim().Reset();
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
        Re240& t = OpenRe240();
        ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
        const uint16_t sensor = Get16(t.records.imageMech, 2);
        Put16(t.records.imageMech, 2, uint16_t(sensor | 8));
        ASSERT_EQ(t.UpdateDescriptor(0x40), 1);
        ASSERT_EQ(Apply(t, "FRONT_IMG Enable=1\nREAR_IMG Enable=0\nCROP_IMAGE Enable=0\nFRONT_IMG GrayLevels=256\n"
                           "FRONT_IMG Bottom=" +
                               std::to_string(bottom) + "\nFRONT_IMG Top=" + std::to_string(bottom == 0 ? 0 : 381) +
                               "\n"),
                  1);
        const unsigned char* front = ScanFront(t, board, Document());
        ASSERT_NE(front, nullptr);
        const uint8_t* slot = t.CurrentSlot();
        ASSERT_NE(slot, nullptr);
        const unsigned n = Get16(slot, 6), p = Get16(slot, 4) & ~1u, w = (p + 63) & ~63u;
        // The factory profiles leave the first two pixels unlit: the lower edge is pixel 3.
        const unsigned i0 = (bottom * 300 / 254 + 2) & ~1u, j0 = bottom == 0 ? p : (381 * 300 / 254 + 3) & ~1u;
        std::vector<uint8_t> raw = RawLines(t, 0, Get16(slot, 8), n, w, true), floorUp(raw.size());
        for (unsigned line = 0; line < n; ++line)
            for (unsigned x = 0; x < p; ++x)
                floorUp[size_t(line) * w + x] = raw[size_t(line) * w + p - 1 - x];
        ExpectEqual(Dib(front), Reference(floorUp, n, w, i0, j0, Mode::Grey, true, false, &t.frontLines), false, 300);
        re240_.reset();
        pipe24x_.Close();
    }
}

TEST_F(LqImageAcquisition, RequestsGettersAndTheCrop) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
    ASSERT_EQ(Apply(t, "FRONT_IMG Enable=1\nREAR_IMG Enable=1\nCROP_IMAGE Enable=1\nFRONT_IMG GrayLevels=256\n"
                       "REAR_IMG GrayLevels=256\n"),
              1);
    std::vector<std::pair<int, uint64_t>> events;
    static std::vector<std::pair<int, uint64_t>>* seen = nullptr;
    seen = &events;
    auto record = [](unsigned id, uint64_t data) { seen->push_back({int(id), data}); };
    t.eventFunctions[2] = record;
    t.eventFunctions[3] = record;

    // A rear request reads and reports only the rear; nothing is cropped.
    LQScannerSimDocument doc = Document();
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    ASSERT_EQ(t.EnableScan(1), 1);
    EXPECT_EQ(t.cropDone, 0);
    bool stored = false;
    for (int i = 0; i < 500 && !stored; ++i) {
        ASSERT_EQ(t.ReadStatus(0), 1);
        const uint8_t* slot = t.CurrentSlot();
        stored = slot != nullptr && (Get16(slot, 2) & 0x000C) == 0x000C;
        if (!stored)
            brm::SleepMs(5);
    }
    ASSERT_TRUE(stored);
    Sim().ClearLog();
    EXPECT_EQ(t.ReadNewImage(1, 2, 0, 300, 0, 0, 0, 0), 1);
    EXPECT_EQ(t.rearImageReady, 1);
    EXPECT_EQ(t.frontImageReady, 0);
    EXPECT_EQ(t.cropDone, 0);
    EXPECT_EQ(t.lastImageDocument, t.currentDocument);
    const auto requests = SentIds();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), 0x25), 1);
    EXPECT_NE(t.rearLines.CLSGetDIB(), nullptr);
    EXPECT_EQ(t.frontLines.CLSGetDIB(), nullptr);
    // Without the crop the getters wait; the document was read, so they do not read it again.
    EXPECT_EQ(t.GetRearDIBPtr(), nullptr);
    EXPECT_EQ(t.GetFrontDIBPtr(), nullptr);
    // After a reset the all-sides read crops both sides to one height and reports them.
    EXPECT_EQ(t.ResetImageAcq(), 1);
    EXPECT_NE(t.lastImageDocument, t.currentDocument);
    const unsigned char* front = t.GetFrontDIBPtr();
    ASSERT_NE(front, nullptr);
    const unsigned char* rear = t.GetRearDIBPtr();
    ASSERT_NE(rear, nullptr);
    EXPECT_EQ(t.cropDone, 1);
    const Dib f(front), r(rear);
    EXPECT_EQ(f.height, r.height);
    EXPECT_LT(f.height, 1294);                 // cut above the document
    EXPECT_GT(f.height, 699 * 300 / 254 - 10); // and not into it
    EXPECT_TRUE(events.empty());               // events are off

    // With events on the front and rear are reported after the crop, each with its bitmap.
    t.eventsEnabled = 1;
    ASSERT_EQ(t.ResetImageAcq(), 1);
    t.cropDone = 0;
    EXPECT_EQ(t.GetImages(t.currentDocument, t.imageMode), 1);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, 4);
    EXPECT_EQ(events[0].second, reinterpret_cast<uint64_t>(t.frontLines.CLSGetDIB()));
    EXPECT_EQ(events[1].first, 5);
    EXPECT_EQ(events[1].second, reinterpret_cast<uint64_t>(t.rearLines.CLSGetDIB()));
    unsigned status = 0, errors = 0;
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(status & 0x00600000u, 0x00600000u);

    // A failed bulk read leaves the side without a bitmap and unreported.
    events.clear();
    LQScannerSimFault fault{LQSCANNERSIM_FAULT_ERROR, 1, 0, -1, 0x82, 0, 1, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    ASSERT_EQ(t.ResetImageAcq(), 1);
    t.cropDone = 0;
    t.rearImageRequested = 1;
    EXPECT_EQ(t.GetImages(t.currentDocument, t.imageMode), 1);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(t.rearLines.CLSGetDIB(), nullptr);
    EXPECT_EQ(t.rearImageReady, 0);
    seen = nullptr;
}

// An application that arms the next document from inside the front image event, the crop off: the
// rear of the document left behind is still read and reported, but neither side counts as ready
// for the next document, whose bitmaps are not in yet.
template <class Template> void ArmFromTheFrontEvent(Template& t, uint32_t board) {
    ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
    ASSERT_EQ(Apply(t, "FRONT_IMG Enable=1\nREAR_IMG Enable=1\nCROP_IMAGE Enable=0\nFRONT_IMG GrayLevels=256\n"
                       "REAR_IMG GrayLevels=256\n"),
              1);
    LQScannerSimDocument doc = Document();
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    struct Seen {
        Template* t;
        std::vector<std::pair<int, bool>> events; // id, with a bitmap
        int armed;
    };
    static Seen* seen = nullptr;
    Seen s{&t, {}, -1};
    seen = &s;
    t.ConnectionMade(1);
    t.eventFunctions[2] = t.eventFunctions[3] = [](uint32_t id, uint64_t data) {
        seen->events.push_back({int(id), data != 0});
        if (id == 4 && seen->armed < 0)
            seen->armed = seen->t->EnableScan(1);
    };
    ASSERT_EQ(t.EnableScan(1), 1);
    EXPECT_TRUE(Within([&] { return t.Poll() == 0 || s.armed >= 0; }));
    seen = nullptr;
    EXPECT_EQ(s.armed, 1);
    EXPECT_EQ(s.events, (std::vector<std::pair<int, bool>>{{4, true}, {5, true}}));
    EXPECT_EQ(t.frontImageReady, 0);
    EXPECT_EQ(t.rearImageReady, 0);
    unsigned status = 0, errors = 0;
    ASSERT_EQ(t.GetStatus(&status, &errors), 1);
    EXPECT_EQ(status & 0x00600000u, 0u);
    EXPECT_EQ(t.GetRearDIBPtr(), nullptr);
    EXPECT_EQ(t.GetFrontDIBPtr(), nullptr);
    t.ConnectionMade(0);
}

TEST_F(LqImageAcquisition, ADocumentArmedFromTheFrontEventGetsNoReadyImages) {
    {
        SCOPED_TRACE("Re240");
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
        Re240& t = OpenRe240();
        t.statusRequestFeature = 0;
        ArmFromTheFrontEvent(t, board);
    }
    {
        SCOPED_TRACE("Vu30");
        // The board first: the scanner opens only once it is attached.
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_VU30);
        ArmFromTheFrontEvent(OpenVu30(), board);
    }
}

TEST_F(LqImageAcquisition, BottomAndTopChooseTheKeptPixels) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_NO_FATAL_FAILURE(ScanOneGreyDocument(t, board));
    // {bottom, top} in tenths of a millimetre → rows kept (lower edge 3, 1296 pixels per line).
    const struct {
        int bottom, top, rows;
    } cases[] = {
        {0, 0, 1294},           // from the lower edge to the end of the line
        {254, 508, 300},        // 1 to 2 inches: pixels 302 to 602
        {-508, 0, 598},         // 2 inches back from the far edge: pixels 698 to 1296
        {5000, 0, 1296},        // a bottom beyond the line keeps from pixel 0
        {508, 254, 1296 - 602}, // a top at or below the bottom keeps to the end of the line
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.bottom) + " " + std::to_string(k.top));
        ASSERT_EQ(t.ResetImageAcq(), 1);
        EXPECT_EQ(t.ReadNewImage(0, 2, 0, 300, 0, 0, k.bottom, k.top), 1);
        ASSERT_NE(t.frontLines.CLSGetDIB(), nullptr);
        EXPECT_EQ(Dib(t.frontLines.CLSGetDIB()).height, k.rows);
    }
}

// Module and slot values that cannot give an image are refused before anything is asked or sized.
TEST_F(LqImageAcquisition, DeviceValuesOutOfRangeReadNothing) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_NO_FATAL_FAILURE(ScanOneGreyDocument(t, board));
    // {module resolution, good pixels}: none, and a line too long for the request's 16 bits.
    const struct { uint16_t resolution, good; } cases[] = {{0, 1296}, {1, 1296}, {300, 65535}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.resolution) + " " + std::to_string(k.good));
        Put16(t.records.imageMech, 0, k.resolution);
        Put16(t.records.imageMech, 6, k.good);
        Sim().ClearLog();
        EXPECT_EQ(t.GetImageFront(t.currentDocument, 0, 0, 300, 2, 0, 0, 0, 0), 0);
        EXPECT_EQ(t.frontLines.CLSGetDIB(), nullptr);
        const auto ids = SentIds();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x25), 0);
    }
    // A colour read needs three lines.
    EXPECT_FALSE(brm::host::ImageFits(brm::host::LineLayout::Colour, 2, 1344));
    EXPECT_TRUE(brm::host::ImageFits(brm::host::LineLayout::Colour, 3, 1344));
    EXPECT_FALSE(brm::host::ImageFits(brm::host::LineLayout::Grey, 14401, 1344));
    EXPECT_FALSE(brm::host::ImageFits(brm::host::LineLayout::Grey, 14000, 20000)); // 280 MB
}

// ---- Long images ---------------------------------------------------------------------------------

TEST_F(LqLongImage, TheFrontIsReadInPiecesWhileTheDocumentPasses) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
    t.specialScanLevel = 2;
    ASSERT_EQ(Apply(t, "FRONT_IMG Enable=1\nREAR_IMG Enable=1\nCROP_IMAGE Enable=0\nFRONT_IMG GrayLevels=256\n"
                       "FRONT_IMG Resolution=100\nSpecialMode=2\n"),
              1);
    EXPECT_EQ(t.ReadNewImage(0, 2, 0, 300, 0, 0, 0, 0), 0); // refused in this mode
    std::vector<int> events;
    static std::vector<int>* seen = nullptr;
    seen = &events;
    t.eventFunctions[2] = [](unsigned id, uint64_t) { seen->push_back(int(id)); };
    t.eventsEnabled = 1;
    const LQScannerSimDocument doc = Document(3000); // 11.8 inches
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    ASSERT_EQ(t.EnableScan(1), 1);
    Sim().ClearLog();
    // While the document passes, what was read is whole pieces of 1024 bytes.
    std::vector<uint32_t> partial;
    for (int i = 0; i < 2000 && t.frontImageReady == 0; ++i) {
        ASSERT_EQ(t.Poll(), 1);
        if (t.longImageFlag != 0) {
            partial.push_back(t.longImageBytes);
            EXPECT_EQ(t.longImageBytes % 1024, 0u);
        }
        brm::SleepMs(2);
    }
    ASSERT_EQ(t.frontImageReady, 1);
    EXPECT_EQ(t.imagesComplete, 1);
    EXPECT_EQ(t.cropDone, 1);
    EXPECT_EQ(t.lastImageDocument, t.currentDocument);
    ASSERT_FALSE(partial.empty());
    EXPECT_GT(partial.front(), 256u * 896u - 1024u); // started above 256 lines
    EXPECT_EQ(events, (std::vector<int>{4}));
    EXPECT_EQ(t.longImage, nullptr);
    // The whole document at the scanning resolution (not the 100 asked for), each line as stored.
    const uint8_t* slot = t.records.status + 6;
    const unsigned n = Get16(slot, 6), p = Get16(slot, 4) & ~1u, w = (p + 63) & ~63u;
    ASSERT_EQ(t.longImageLines, n);
    EXPECT_LT(partial.back(), n * w); // the rest came with the last read
    const unsigned char* front = t.GetDIBPtr(0);
    ASSERT_NE(front, nullptr);
    const Dib d(front);
    EXPECT_EQ(d.ppm, (200 * 3937 + 50) / 100);
    // The lower edge at 200 dpi is pixel 2: the kept area starts at pixel 0.
    ASSERT_EQ(d.width, int(n));
    ASSERT_EQ(d.height, int(p));
    const std::vector<uint8_t> raw = RawLines(t, 0, Get16(slot, 8), n, w, true);
    for (unsigned x = 0; x < n; x += 7)
        for (unsigned y = 0; y < p; y += 5)
            ASSERT_EQ(d.At(int(x), int(y)), raw[size_t(x) * w + y]) << x << "," << y;
    // The next poll reads nothing more of the same document.
    Sim().ClearLog();
    ASSERT_EQ(t.Poll(), 1);
    EXPECT_EQ(t.LongImage_Check(), 0);
    for (const LQScannerSimRequest& r : Log())
        EXPECT_FALSE(r.bulk && r.requestType == 0x81);
    seen = nullptr;
}

// An Re240 that counts the calls of its front-only crop.
struct CropCounting : Re240 {
    using Re240::Re240;
    void CropFrontOnly() override {
        ++crops;
        Re240::CropFrontOnly();
    }
    int crops = 0;
};

TEST_F(LqLongImage, TheEndCropsThroughTheTemplatesFrontOnlyCrop) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    CropCounting& t = OpenRe240As<CropCounting>();
    ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
    t.specialScanLevel = 2;
    ASSERT_EQ(Apply(t, "FRONT_IMG Enable=1\nREAR_IMG Enable=1\nCROP_IMAGE Enable=1\nFRONT_IMG GrayLevels=256\n"
                       "FRONT_IMG Resolution=100\nSpecialMode=2\n"),
              1);
    t.eventsEnabled = 0;
    const LQScannerSimDocument doc = Document(3000);
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    ASSERT_EQ(t.EnableScan(1), 1);
    unsigned status = 0, errors = 0;
    for (int i = 0; i < 2000 && t.frontImageReady == 0; ++i) {
        ASSERT_EQ(t.GetStatus(&status, &errors), 1);
        brm::SleepMs(2);
    }
    ASSERT_EQ(t.frontImageReady, 1);
    EXPECT_EQ(t.cropDone, 1);
    EXPECT_EQ(t.crops, 1);
}

TEST_F(LqLongImage, AReadStartsAboveTwoHundredAndFiftySixLines) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
    t.specialScanLevel = 2;
    ASSERT_EQ(Apply(t, "FRONT_IMG Enable=1\nCROP_IMAGE Enable=0\nSpecialMode=2\n"), 1);
    ASSERT_EQ(t.settings.specialMode, 2);
    uint8_t* a = t.records.status + 6;
    t.lastImageDocument = uint8_t(t.currentDocument - 1);
    a[1] = t.currentDocument;
    Put16(a, 6, 256);
    Sim().ClearLog();
    EXPECT_EQ(t.LongImage_Check(), 0);
    EXPECT_EQ(t.longImageFlag, 0);
    EXPECT_TRUE(SentIds().empty());
    Put16(a, 6, 257);
    EXPECT_EQ(t.LongImage_Check(), 0);
    // Asked of a document the scanner does not hold: the request is refused and nothing starts.
    int asked = 0;
    for (const LQScannerSimRequest& r : Log())
        asked += !r.bulk && r.request == 0x11 && r.index == 2 && r.dataLength >= 2 && r.data[1] == 0x25;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(t.longImageFlag, 0);
    // Disabled front: never started.
    t.settings.frontEnable = 0;
    Sim().ClearLog();
    EXPECT_EQ(t.LongImage_Check(), 0);
    EXPECT_TRUE(SentIds().empty());
}

// The end of a read of more lines than a bitmap takes: no bitmap, and the image is still marked
// ready and cropped, its buffer freed, the document done.
TEST_F(LqLongImage, TheEndBuildsNoBitmapPastTheLineLimit) {
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    Re240& t = OpenRe240();
    ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
    t.specialScanLevel = 2;
    ASSERT_EQ(Apply(t, "FRONT_IMG Enable=1\nCROP_IMAGE Enable=1\nFRONT_IMG GrayLevels=16\nSpecialMode=2\n"), 1);
    const unsigned w = 896, pixels = 864;
    for (unsigned lines : {14400u, 14401u}) {
        SCOPED_TRACE(lines);
        // A read that has taken every line of the document.
        t.longImageSize = lines * w;
        t.longImage = new uint8_t[t.longImageSize];
        std::memset(t.longImage, 0x80, t.longImageSize);
        t.longImageFlag = 1;
        Put16(t.records.imageRequest, 8, 0);
        Put16(t.records.imageRequest, 10, uint16_t(w));
        t.longImageFirst = t.longImageFrom = 0;
        t.longImageEnd = pixels;
        t.longImageLines = lines;
        t.longImageBytes = lines * w;
        t.frontImageReady = t.cropDone = 0;
        t.lastImageDocument = uint8_t(t.currentDocument - 1);
        t.LongImage_EndRead();
        EXPECT_EQ(t.longImageFlag, 0);
        EXPECT_EQ(t.frontImageReady, 1);
        EXPECT_EQ(t.cropDone, 1);
        EXPECT_EQ(t.longImage, nullptr);
        EXPECT_EQ(t.lastImageDocument, t.currentDocument);
        const unsigned char* front = t.GetDIBPtr(0);
        if (lines > 14400) {
            EXPECT_EQ(front, nullptr);
            continue;
        }
        ASSERT_NE(front, nullptr);
        const Dib d(front);
        EXPECT_EQ(d.width, int(lines));
        EXPECT_EQ(d.height, int(pixels));
        EXPECT_EQ(d.bits, 4);
    }
}

using Lq23xImages = Template23xTest;

// A read that fails after some of its bulk pieces went through: the scanner has sent those bytes,
// so the next read must not take what comes next as the bytes it asked for the first time. The
// picture still holds every line at its place.
TEST_F(LqLongImage, AReadFailingPartWayLeavesEveryLineInItsPlace) {
    // Bulk pieces let through before the one that fails: 0 fails the start's first piece, 1 its
    // second, 6 a piece of a later read.
    for (uint32_t skip : {0u, 1u, 6u}) {
        SCOPED_TRACE(skip);
        Sim().Reset();
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
        Re240& t = OpenRe240();
        ASSERT_NO_FATAL_FAILURE(LoadMechanics(t));
        t.specialScanLevel = 2;
        ASSERT_EQ(Apply(t, "FRONT_IMG Enable=1\nREAR_IMG Enable=1\nCROP_IMAGE Enable=0\nFRONT_IMG GrayLevels=256\n"
                           "SpecialMode=2\n"),
                  1);
        t.eventsEnabled = 1;
        const LQScannerSimDocument doc = Document(3000);
        ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
        ASSERT_EQ(t.EnableScan(1), 1);
        LQScannerSimFault fault{LQSCANNERSIM_FAULT_ERROR, 1, 0, -1, 0x81, skip, 1, 0};
        ASSERT_EQ(Sim().AddFault(board, &fault), 1);
        for (int i = 0; i < 2000 && t.frontImageReady == 0; ++i) {
            ASSERT_EQ(t.Poll(), 1);
            brm::SleepMs(2);
        }
        ASSERT_EQ(t.frontImageReady, 1);
        const uint8_t* slot = t.records.status + 6;
        const unsigned n = Get16(slot, 6), p = Get16(slot, 4) & ~1u, w = (p + 63) & ~63u;
        const unsigned char* front = t.GetDIBPtr(0);
        ASSERT_NE(front, nullptr);
        const Dib d(front);
        // On a loaded machine the document may be stored before the failing piece comes: the
        // fault then hits the last read, and the picture keeps the whole lines read before it.
        ASSERT_GT(d.width, 0);
        ASSERT_LE(d.width, int(n));
        if (skip == 0) {
            ASSERT_EQ(d.width, int(n));
        }
        ASSERT_EQ(d.height, int(p));
        const std::vector<uint8_t> raw = RawLines(t, 0, Get16(slot, 8), n, w, true);
        for (unsigned x = 0; x < unsigned(d.width); x += 3)
            for (unsigned y = 0; y < p; y += 5)
                ASSERT_EQ(d.At(int(x), int(y)), raw[size_t(x) * w + y]) << x << "," << y;
        re240_.reset();
        pipe24x_.Close();
    }
}

// The 23x reads only the kept window of its sensor, at the scanning resolution it was configured
// with (grey: half the lines and bytes when 100 dpi is asked; colour: every other pixel kept), and
// never reduces: each side's bitmap against the window asked again with the same request,
// compensated pixel by pixel.
TEST_F(Lq23xImages, WindowsFollowTheMapping) {
    struct Case {
        int color, resolution, levels, bottom, top;
        bool topDown, za440;
    };
    const Case cases[] = {{0, 200, 256, 0, 0, false, false},  {0, 100, 256, 0, 0, false, false},
                          {0, 200, 16, 30, 250, false, false}, {0, 200, 256, 30, 250, true, false},
                          {0, 100, 256, 0, 0, true, true},    {0, 200, 256, 0, -100, false, true},
                          {2, 200, 256, 0, 0, false, false},  {2, 100, 256, 30, 250, true, false},
                          {1, 200, 256, 0, 0, false, true},   {1, 100, 256, 0, 0, false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE("colour " + std::to_string(k.color) + ", " + std::to_string(k.resolution) + " dpi, " +
                     std::to_string(k.levels) + " levels, bottom " + std::to_string(k.bottom) + " top " +
                     std::to_string(k.top) + (k.topDown ? ", top-down" : "") + (k.za440 ? ", Za440" : ""));
        Sim().Reset();
        lq23x_.reset();
        pipe23x_.Close();
        const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
        ScannerLQ23xDeviceTemplate& t = k.za440 ? static_cast<ScannerLQ23xDeviceTemplate&>(Open23x<Za440>())
                                                : static_cast<ScannerLQ23xDeviceTemplate&>(Open23x<Lq230>());
        if (k.topDown) {
            for (unsigned at : {2u, 14u})
                Put16(t.records.imageMech, at, uint16_t(Get16(t.records.imageMech, at) | 0x0008));
            ASSERT_EQ(t.ScannerMechConfig(1), 1);
        }
        const std::string res = std::to_string(k.resolution), levels = std::to_string(k.levels);
        const std::string bottom = std::to_string(k.bottom), top = std::to_string(k.top);
        const std::string colour = std::to_string(k.color);
        ASSERT_EQ(Apply(t, "FRONT_IMG Enable=1\nREAR_IMG Enable=1\nCROP_IMAGE Enable=0\nFRONT_IMG Resolution=" + res +
                               "\nREAR_IMG Resolution=" + res + "\nFRONT_IMG GrayLevels=" + levels +
                               "\nREAR_IMG GrayLevels=" + levels + "\nFRONT_IMG Bottom=" + bottom +
                               "\nREAR_IMG Bottom=" + bottom + "\nFRONT_IMG Top=" + top + "\nREAR_IMG Top=" + top +
                               "\nFRONT_IMG Color=" + colour + "\n"),
                  1);
        EXPECT_EQ(t.scanResolution, unsigned(k.resolution));
        EXPECT_EQ(t.scanMode, k.color == 0 ? 0u : k.color == 2 ? 2u : 1u);
        LQScannerSimDocument doc = Document();
        doc.reversed = k.za440 ? 1 : 0; // the Za440's track takes it right edge first
        const unsigned char* front = ScanFront(t, board, doc);
        ASSERT_NE(front, nullptr);
        const unsigned char* rear = t.GetRearDIBPtr();
        ASSERT_NE(rear, nullptr);
        const bool isColour = k.color != 0;
        const bool half = !isColour && k.resolution == 100, everyOther = isColour && k.resolution == 100;
        const unsigned step = half || everyOther ? 2 : 1;
        for (int side : {0, 1}) {
            SCOPED_TRACE(side == 0 ? "front" : "rear");
            // Bottom and top are read from the ini, bounded to 0..2200 there.
            const auto& ini = side == 0 ? t.deviceSettings.front : t.deviceSettings.rear;
            const ScannerLQ23xDeviceTemplate::WindowRead w =
                t.Window(side, t.currentDocument, half, everyOther, ini.bottom, ini.top);
            ASSERT_TRUE(w.sound);
            EXPECT_EQ(w.firstByte % (64 * step), 0u);
            EXPECT_EQ(w.endByte % (64 * step), 0u);
            EXPECT_LT(w.keptOffset + w.keptPixels, w.lineBytes / (everyOther ? 2 : 1) + 1);
            uint8_t* r = t.records.imageRequest;
            std::memset(r, 0, sizeof t.records.imageRequest);
            r[0] = t.currentDocument;
            r[1] = uint8_t(side);
            r[2] = half ? 1 : 0;
            r[3] = 2;
            Put16(r, 4, uint16_t(w.firstLine));
            Put16(r, 6, uint16_t(w.endLine));
            Put16(r, 8, uint16_t(w.firstByte));
            Put16(r, 10, uint16_t(w.endByte));
            ASSERT_EQ(t.UpdateDescriptor(0x25), 1);
            std::vector<uint8_t> raw(size_t(w.lines) * w.lineBytes);
            ASSERT_EQ(t.commands->ReadImage(side, raw.data(), unsigned(raw.size())), 1);
            const Window23x window{w.lines,      w.lineBytes,  w.keptOffset,
                                   w.keptPixels, w.kept.first, w.kept.end};
            const Picture p = Reference23x(raw, window, k.color, everyOther, step, k.topDown, (side == 0) != k.za440,
                                           side == 0 ? t.frontLines : t.rearLines);
            ExpectEqual(Dib(side == 0 ? front : rear), p, k.levels == 16, k.resolution);
        }
    }
}

// Requests, getters and the crop on the 23x: a rear request reads only the rear and does not crop;
// with the crop on both sides are cut to one height and the getters do not read a document twice.
TEST_F(Lq23xImages, RequestsGettersAndTheCrop) {
    const uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_23X);
    Lq230& t = Open23x<Lq230>();
    ASSERT_EQ(Apply(t, "FRONT_IMG Enable=1\nREAR_IMG Enable=1\nCROP_IMAGE Enable=1\n"), 1);
    LQScannerSimDocument doc = Document();
    ASSERT_EQ(Sim().AddDocument(board, &doc), 1);
    ASSERT_EQ(t.EnableScan(1), 1);
    EXPECT_EQ(t.cropDone, 0);
    // Wait until the scanner holds both images, then ask for the rear alone.
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(t.ReadStatus(), 1);
        const uint8_t* slot = t.CurrentSlot();
        if (slot != nullptr && (Get16(slot, 2) & 0x000C) == 0x000C)
            break;
        brm::SleepMs(5);
    }
    ASSERT_EQ(t.ReadNewImage(1, 2, 0, 200, 0, 0, 0, 0), 1);
    EXPECT_NE(t.rearLines.CLSGetDIB(), nullptr);
    EXPECT_EQ(t.frontLines.CLSGetDIB(), nullptr);
    EXPECT_EQ(t.cropDone, 0);
    EXPECT_EQ(t.GetRearDIBPtr(), nullptr); // read, but not cropped: the getter waits
    EXPECT_EQ(t.lastImageDocument, t.currentDocument);
    // The document was read: the getters do not read it again.
    Sim().ClearLog();
    EXPECT_EQ(t.GetFrontDIBPtr(), nullptr);
    const std::vector<int> ids = SentIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x25), 0);

    // The next document through the getters: both sides read and cut to one height.
    const unsigned char* front = ScanFront(t, board, doc);
    ASSERT_NE(front, nullptr);
    const unsigned char* rear = t.GetRearDIBPtr();
    ASSERT_NE(rear, nullptr);
    EXPECT_EQ(t.cropDone, 1);
    EXPECT_EQ(Dib(front).height, Dib(rear).height);
    EXPECT_LT(Dib(front).height, int(t.Window(0, t.currentDocument, false, false, 0, 0).keptPixels));
}

} // namespace

namespace {

using LqEdgesAndCrops = Template23xTest;

// The lit part of each family's modules from the profiles it holds: the first pixel among the first
// 32 whose white and black differ by more than 64, the last among the last 31 of the module's good
// pixels (all of them below 32).
TEST_F(LqEdgesAndCrops, EdgesOfEveryFamilyFromItsProfiles) {
    auto check = [](auto& t, const char* family, unsigned frontAt, unsigned rearAt) {
        SCOPED_TRACE(family);
        for (int side : {0, 1}) {
            SCOPED_TRACE(side);
            uint8_t* white = t.profiles->Profile(side == 0 ? 1 : 3);
            uint8_t* black = t.profiles->Profile(side == 0 ? 2 : 4);
            std::memset(white, 100, 2048);
            std::memset(black, 36, 2048);
            Put16(t.records.imageMech, side == 0 ? frontAt : rearAt, 1000);
            EXPECT_EQ(t.GetLowerEdgePosition(side), 33u);
            EXPECT_EQ(t.GetUpperEdgePosition(side), 1000u - 31);
            white[0] = 101;
            white[7] = 200;
            EXPECT_EQ(t.GetLowerEdgePosition(side), 1u);
            white[0] = 100;
            EXPECT_EQ(t.GetLowerEdgePosition(side), 8u);
            white[998] = 101;
            white[999] = 100;
            EXPECT_EQ(t.GetUpperEdgePosition(side), 999u);
            Put16(t.records.imageMech, side == 0 ? frontAt : rearAt, 20);
            EXPECT_EQ(t.GetUpperEdgePosition(side), 20u);
        }
    };
    AttachBoard(LQSCANNERSIM_BOARD_RE240);
    check(OpenRe240(), "24x", 6, 18);
    AttachBoard(LQSCANNERSIM_BOARD_VU30);
    check(OpenVu30(), "1xx", 5, 14);
    AttachBoard(LQSCANNERSIM_BOARD_23X);
    Lq230& lq230 = Open23x<Lq230>();
    check(lq230, "23x", 6, 18);
    using Shares = std::array<unsigned, 3>;
    Shares s{};
    EXPECT_EQ(lq230.LightPercentages(100, 100, 100, &s[0], &s[1], &s[2]), 1);
    EXPECT_EQ(s, (Shares{33, 34, 33}));
    EXPECT_EQ(lq230.LightPercentages(0, 0, 5, &s[0], &s[1], &s[2]), 1);
    EXPECT_EQ(s, (Shares{0, 0, 100}));
    EXPECT_EQ(lq230.LightPercentages(0, 0, 0, &s[0], &s[1], &s[2]), 0);
    EXPECT_EQ(s, (Shares{33, 34, 33}));
}

// Each crop cuts the images it names at the document's upper border, both sides to one height.
TEST_F(LqEdgesAndCrops, TheCropsCutTheImagesTheyName) {
    auto check = [](auto& t, uint32_t board, const char* family) {
        SCOPED_TRACE(family);
        ASSERT_NO_FATAL_FAILURE(ScanOneGreyDocument(t, board));
        const int whole = Dib(t.frontLines.CLSGetDIB()).height;
        ASSERT_EQ(Dib(t.rearLines.CLSGetDIB()).height, whole);
        t.CropRearOnly();
        const int rear = Dib(t.rearLines.CLSGetDIB()).height;
        EXPECT_LT(rear, whole);
        EXPECT_EQ(Dib(t.frontLines.CLSGetDIB()).height, whole);
        t.CropFrontOnly();
        EXPECT_LT(Dib(t.frontLines.CLSGetDIB()).height, whole);
        EXPECT_EQ(Dib(t.rearLines.CLSGetDIB()).height, rear);
        // Read again uncut, then both sides together.
        ASSERT_EQ(t.GetImages(t.currentDocument, t.imageMode), 1);
        ASSERT_EQ(Dib(t.frontLines.CLSGetDIB()).height, whole);
        t.CropFrontAndRear();
        const int both = Dib(t.frontLines.CLSGetDIB()).height;
        EXPECT_LT(both, whole);
        EXPECT_EQ(Dib(t.rearLines.CLSGetDIB()).height, both);
    };
    uint32_t board = AttachBoard(LQSCANNERSIM_BOARD_RE240);
    check(OpenRe240(), board, "24x");
    board = AttachBoard(LQSCANNERSIM_BOARD_23X);
    check(Open23x<Lq230>(), board, "23x");
}

} // namespace
