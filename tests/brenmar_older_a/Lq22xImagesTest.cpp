// 22x images from the interleaved line buffer: which lines each side takes, colour lines from
// three planes, the scan modes that read nothing, the window across the track and the events.

#include "Lq22xFixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace brmtest;
using brm::tpl::Put16;
namespace z = brm::tpl::lq22x;

namespace {

// 64 good pixels a side, references that light every pixel (white 255, black 0), lines already
// read: buffer line l holds the value 10 + l on the front and 100 + l on the rear.
class Lq22xImagesTest : public Lq22xTest {
protected:
    static constexpr unsigned kP = 64;
    void SetUp() override {
        Lq22xTest::SetUp();
        Prepare(Make<Lq202>(false));
    }
    void Prepare(ScannerLQ22xDeviceTemplate& model) {
        m = &model;
        uint8_t* mech = m->records.imageMech;
        for (int s = 0; s < 2; ++s) {
            Put16(mech, s == 0 ? 0 : 12, 200);
            Put16(mech, z::kNGoodPixel[s], kP);
        }
        for (unsigned type : {1u, 3u, 13u, 15u, 17u, 19u, 21u, 23u})
            std::memset(m->profiles->Profile(type), 255, 2048);
        m->settings.cropEnable = 0;
        m->ConfigSw();
        m->ImgSetup(0);
        m->ImgSetup(1);
        uint8_t* lines = Lq22xTestAccess::Lines(*m);
        for (unsigned l = 0; l < 100; ++l)
            for (unsigned k = 0; k < kP; ++k) {
                lines[(size_t(l) * kP + k) * 2] = uint8_t(10 + l);
                lines[(size_t(l) * kP + k) * 2 + 1] = uint8_t(100 + l);
            }
        m->linesRead = 1;
    }
    void Counts(unsigned n, unsigned G, unsigned S, unsigned T) {
        Put16(m->records.status, z::kDocLines, uint16_t(n));
        Put16(m->records.status, z::kDisplacement, uint16_t(G));
        Put16(m->records.status, z::kLeading, uint16_t(S));
        Put16(m->records.status, z::kTrailing, uint16_t(T));
        // As a read of these lines would have found them.
        Lq22xTestAccess::KeepCounts(*m);
    }
    // Width, height and the bottom-left pixel of a side's bitmap.
    struct Dib {
        int width, height;
        unsigned first;
    };
    Dib Of(brm::CLoadScanLines& lines) {
        const unsigned char* bits = lines.CLSFindBits();
        return {lines.CLSWidth(), lines.CLSHeight(), bits != nullptr ? bits[0] : 0u};
    }
    // Events enabled, their ids recorded.
    void RecordEvents() {
        events.clear();
        for (auto& f : m->eventFunctions)
            f = [](uint32_t id, uint64_t) { events.push_back(id); };
        m->ConnectionMade(1);
        m->linesRead = 1;
    }
    static inline std::vector<uint32_t> events;
    ScannerLQ22xDeviceTemplate* m = nullptr;
};

TEST_F(Lq22xImagesTest, TheLaterModuleSkipsTheGapToo) {
    Counts(20, 5, 3, 4);
    struct Case {
        uint16_t posFront, posRear;
        unsigned frontFirst, rearLast;
    };
    // The rear runs right to left: its last column is the first line it took.
    for (const Case& c : {Case{500, 450, 10 + 3 + 5, 100 + 3}, Case{450, 500, 10 + 3, 100 + 3 + 5}}) {
        SCOPED_TRACE(c.posFront);
        Put16(m->records.imageMech, z::kPosFront, c.posFront);
        Put16(m->records.imageMech, z::kPosRear, c.posRear);
        ASSERT_EQ(m->GetImageFront(0, 0, 200, 2, 0, 0), 1);
        ASSERT_EQ(m->GetImageRear(0, 0, 200, 2, 0, 0), 1);
        const Dib front = Of(m->frontLines);
        EXPECT_EQ(front.width, 20);
        EXPECT_EQ(front.height, int(kP));
        EXPECT_NEAR(int(front.first), int(c.frontFirst), 1);
        const unsigned char* rear = m->rearLines.CLSFindBits();
        ASSERT_NE(rear, nullptr);
        EXPECT_NEAR(int(rear[19]), int(c.rearLast), 1);
        EXPECT_EQ(m->frontImageReady, 1);
        EXPECT_EQ(m->rearImageReady, 1);
    }
}

TEST_F(Lq22xImagesTest, ColourTakesWholeGroupsOfThreeAndDoublesThem) {
    Counts(20, 0, 4, 4); // 4 leading lines round down to 3; 6 groups of three lines
    ASSERT_EQ(m->GetImageFront(1, 0, 200, 2, 0, 0), 1);
    const Dib dib = Of(m->frontLines);
    EXPECT_EQ(dib.width, 12);
    EXPECT_EQ(m->frontLines.CLSBitPerPixel(), 24);
}

TEST_F(Lq22xImagesTest, WindowAcrossTheTrackAndReductions) {
    Counts(20, 0, 0, 0);
    struct Case {
        int bottom, top;
        unsigned resolution, grey;
        int height, bits;
    };
    // 200 dpi: 1 mm is 7.87 pixels. Rows m to r of 64 are kept, r clipped to the last row 63.
    const Case cases[] = {
        {0, 0, 200, 2, 64, 8},       // the whole module
        {30, 0, 200, 2, 64 - 22, 8},     // m = 23 rounded down to 22
        {0, 30, 200, 2, 24 + 1, 8},  // r = 23 rounded up to 24
        {-30, 0, 200, 2, 64 - 40, 8},    // 64 - 23 = 41, down to 40
        {30, 20, 200, 2, 64 - 22, 8},    // r = 15 -> 16, not above m: the whole rest
        {0, 0, 100, 2, 32, 8},       // halved at 100 dpi
        {0, 0, 200, 1, 64, 4},       // 16 grey levels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bottom * 1000 + c.top);
        ASSERT_EQ(m->GetImageFront(0, 0, c.resolution, c.grey, unsigned(c.bottom), unsigned(c.top)), 1);
        EXPECT_EQ(m->frontLines.CLSHeight(), c.height);
        EXPECT_EQ(m->frontLines.CLSBitPerPixel(), c.bits);
    }
}

TEST_F(Lq22xImagesTest, GetImagesReadsGreyAndColourOnlyAndNotifies) {
    RecordEvents();
    Counts(20, 0, 0, 0);
    // Scan mode 2 reads nothing and still succeeds.
    EXPECT_EQ(m->GetImages(2), 1);
    EXPECT_EQ(m->frontImageReady, 0);
    EXPECT_TRUE(events.empty());
    // Both sides, not cropped: each notified as it is read.
    EXPECT_EQ(m->GetImages(0), 1);
    EXPECT_EQ(events, (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(m->imagesComplete, 1);
    // Sides already ready are not read again.
    events.clear();
    EXPECT_EQ(m->GetImages(0), 1);
    EXPECT_TRUE(events.empty());
    // A request for the rear reads it alone.
    events.clear();
    m->ReadNewImage(1, 2, 0, 200, 0, 0, 0, 0);
    EXPECT_EQ(m->imageReadRequest, 1);
    EXPECT_EQ(m->CheckForCmdOnPoll(), 1);
    EXPECT_EQ(m->imageReadRequest, 0);
    EXPECT_EQ(events, (std::vector<uint32_t>{5}));
}

// A side whose bitmap cannot be built (its references light no pixel and its module is too short
// for an upper edge past the lower) is neither ready nor notified; the other side is.
TEST_F(Lq22xImagesTest, ASideWithoutABitmapIsNeitherReadyNorNotified) {
    RecordEvents();
    Put16(m->records.imageMech, z::kNGoodPixel[0], 40);
    std::memset(m->profiles->Profile(1), 0, 2048);
    Counts(20, 0, 0, 0);
    EXPECT_EQ(m->GetImages(0), 1);
    EXPECT_EQ(m->frontImageReady, 0);
    EXPECT_EQ(m->rearImageReady, 1);
    EXPECT_EQ(events, (std::vector<uint32_t>{5}));
    EXPECT_EQ(m->GetImageFront(0, 0, 200, 2, 0, 0), 0);
    EXPECT_EQ(m->frontImageReady, 0);
}

TEST_F(Lq22xImagesTest, CroppedImagesAreNotifiedAfterTheCrop) {
    RecordEvents();
    m->settings.cropEnable = 1;
    m->cropDone = 0;
    Counts(20, 0, 0, 0);
    EXPECT_EQ(m->GetImages(0), 1);
    EXPECT_EQ(m->cropDone, 1);
    EXPECT_EQ(events, (std::vector<uint32_t>{4, 5}));
    EXPECT_NE(m->GetFrontDIBPtr(), nullptr);
    EXPECT_NE(m->GetRearDIBPtr(), nullptr);
}

TEST_F(Lq22xImagesTest, ALineBufferReadThatWouldNotFitIsRefused) {
    // 64 pixels x (n + G + S + T) lines, both sides, and the transfer rounds up to whole 1,024-byte
    // units: 32,760 lines fill the 4 MiB buffer, one more would not fit (though the pixel count
    // alone, 2 MiB, would). The scanner holds the lines of both.
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_23X, 0x13);
    ASSERT_EQ(opener_.Open(), 1);
    std::vector<uint8_t> scanned(size_t(32761) * kP * 2);
    for (size_t i = 0; i < scanned.size(); ++i)
        scanned[i] = uint8_t(i * 7 + 1);
    ASSERT_EQ(Sim().QueueBulk(board, 0x82, scanned.data(), uint32_t(scanned.size())), 1);
    m->linesRead = 0;
    Sim().ClearLog();
    Counts(32761 - 10, 4, 3, 3);
    EXPECT_EQ(m->ReadImagesFromScanner(), 0);
    EXPECT_EQ(m->linesRead, 0);
    EXPECT_TRUE(Log().empty()) << "nothing is asked of the scanner";
    Counts(32760 - 10, 4, 3, 3);
    ASSERT_EQ(m->ReadImagesFromScanner(), 1);
    EXPECT_EQ(std::memcmp(Lq22xTestAccess::Lines(*m), scanned.data(), size_t(32760) * kP * 2), 0);
    m->linesRead = 0;
    Counts(0, 5, 5, 5);
    EXPECT_EQ(m->ReadImagesFromScanner(), 0);
    // A photo-out check that finds no document fails the images.
    m->linesRead = 1;
    m->photoOutActive = 1;
    Counts(40, 0, 10, 40);
    std::memset(Lq22xTestAccess::Lines(*m), 0, 200 * 2 * kP);
    for (unsigned type : {2u, 4u})
        std::memset(m->profiles->Profile(type), 0, 2048);
    for (unsigned type : {1u, 3u})
        std::memset(m->profiles->Profile(type), 0, 2048);
    m->BuildPhotoOutThCompTables(0);
    EXPECT_EQ(m->GetImages(0), 0);
    EXPECT_EQ(m->photoOutPassed, 0);
    unsigned s = 0, e = 0;
    Lq22xTestAccess::StatusWords(*m, &s, &e);
    EXPECT_EQ(s & 0x00600008u, 0x00000008u);
    EXPECT_EQ(e & 0x80u, 0x80u);
}

// The images and the photo-out check take the counts of the read that brought the lines in: a
// status record read since (here one of a longer document with trailing lines) changes nothing.
TEST_F(Lq22xImagesTest, TheImagesAndThePhotoOutCheckTakeTheCountsOfTheRead) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_23X, 0x13);
    ASSERT_EQ(opener_.Open(), 1);
    m->linesRead = 0;
    Counts(6, 1, 2, 1);
    std::vector<uint8_t> scanned(10 * kP * 2);
    for (unsigned l = 0; l < 10; ++l)
        for (unsigned k = 0; k < kP; ++k) {
            scanned[(size_t(l) * kP + k) * 2] = uint8_t(10 + l);
            scanned[(size_t(l) * kP + k) * 2 + 1] = uint8_t(100 + l);
        }
    ASSERT_EQ(Sim().QueueBulk(board, 0x82, scanned.data(), uint32_t(scanned.size())), 1);
    ASSERT_EQ(m->ReadImagesFromScanner(), 1);

    Put16(m->records.status, z::kDocLines, 40);
    Put16(m->records.status, z::kDisplacement, 0);
    Put16(m->records.status, z::kLeading, 0);
    Put16(m->records.status, z::kTrailing, 40);
    EXPECT_EQ(m->GetPhotoOutStatus(0, 8, 4, 5), 0xFFFFFFFFu) << "one trailing line leaves nothing to check";
    // The front module lies later: it skips the gap too.
    Put16(m->records.imageMech, z::kPosFront, 500);
    Put16(m->records.imageMech, z::kPosRear, 450);
    ASSERT_EQ(m->GetImageFront(0, 0, 200, 2, 0, 0), 1);
    ASSERT_EQ(m->GetImageRear(0, 0, 200, 2, 0, 0), 1);
    const Dib front = Of(m->frontLines);
    EXPECT_EQ(front.width, 6);
    EXPECT_NEAR(int(front.first), 10 + 2 + 1, 1);
    EXPECT_EQ(m->rearLines.CLSWidth(), 6);
    const unsigned char* rear = m->rearLines.CLSFindBits();
    ASSERT_NE(rear, nullptr);
    EXPECT_NEAR(int(rear[5]), 100 + 2, 1);
}

// Both sides' lines come from the scanner in one read of the template's: the start request, then
// the bulk transfer into the line buffer, once per document; a refused start reads nothing. Either
// side's line holds the rear module's pixels.
TEST_F(Lq22xImagesTest, TheLinesComeThroughTheTemplatesImageRead) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_23X, 0x13);
    ASSERT_EQ(opener_.Open(), 1);
    Put16(m->records.imageMech, z::kNGoodPixel[0], kP - 16);
    EXPECT_EQ(m->YPixelSize(0), kP);
    EXPECT_EQ(m->YPixelSize(1), kP);
    m->linesRead = 0;
    Counts(6, 1, 2, 1);
    std::vector<uint8_t> lines(10 * kP * 2);
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i] = uint8_t(i * 7 + 1);
    ASSERT_EQ(Sim().QueueBulk(board, 0x82, lines.data(), uint32_t(lines.size())), 1);
    Sim().ClearLog();
    ASSERT_EQ(m->ReadImagesFromScanner(), 1);
    EXPECT_EQ(m->linesRead, 1);
    EXPECT_EQ(std::memcmp(Lq22xTestAccess::Lines(*m), lines.data(), lines.size()), 0);
    const std::vector<LQScannerSimRequest> log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].bulk, 0);
    EXPECT_EQ(log[0].request, 0x42);
    EXPECT_EQ(log[1].bulk, 1);
    EXPECT_EQ(log[1].requestType, 0x82);
    Sim().ClearLog();
    EXPECT_EQ(m->ReadImagesFromScanner(), 1);
    EXPECT_TRUE(Log().empty());

    LQScannerSimFault fault{LQSCANNERSIM_FAULT_STALL, 0, 0x42, -1, 0, 0, 1, 0};
    ASSERT_EQ(Sim().AddFault(board, &fault), 1);
    m->linesRead = 0;
    Sim().ClearLog();
    EXPECT_EQ(m->ReadImagesFromScanner(), 0);
    EXPECT_EQ(m->linesRead, 0);
    for (const LQScannerSimRequest& r : Log())
        EXPECT_EQ(r.bulk, 0);
}

// A scanner that stops sending part-way through a document's lines: what did not come reads as
// black, never as the lines of the document before.
TEST_F(Lq22xImagesTest, LinesThatNeverCameAreNotTheLastDocumentsLines) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_23X, 0x13);
    ASSERT_EQ(opener_.Open(), 1);
    const size_t bytes = 10 * kP * 2;
    std::vector<uint8_t> first(bytes, 0xA5), second(bytes / 2, 0x3C);
    struct Case {
        const char* what;
        std::vector<uint8_t>* queued;
    };
    for (const Case& c : {Case{"whole", &first}, Case{"half", &second}}) {
        SCOPED_TRACE(c.what);
        m->linesRead = 0;
        Counts(6, 1, 2, 1);
        ASSERT_EQ(Sim().QueueBulk(board, 0x82, c.queued->data(), uint32_t(c.queued->size())), 1);
        ASSERT_EQ(m->ReadImagesFromScanner(), 1);
    }
    const uint8_t* lines = Lq22xTestAccess::Lines(*m);
    EXPECT_EQ(std::memcmp(lines, second.data(), second.size()), 0);
    EXPECT_EQ(std::count(lines + second.size(), lines + bytes, uint8_t(0xA5)), 0);
    EXPECT_EQ(std::count(lines + second.size(), lines + bytes, uint8_t(0)), std::ptrdiff_t(bytes - second.size()));
}

// A model whose image read is its own: the template's read of the lines goes through that slot.
struct ImageReadCounting : Lq202 {
    using Lq202::Lq202;
    int ReadImage(unsigned char* buffer, unsigned size) override {
        sizes.push_back(size);
        return Lq202::ReadImage(buffer, size);
    }
    std::vector<unsigned> sizes;
};

TEST_F(Lq22xImagesTest, TheLinesAreReadThroughTheModelsImageReadSlot) {
    const uint32_t board = Attach(LQSCANNERSIM_BOARD_23X, 0x13);
    ASSERT_EQ(opener_.Open(), 1);
    ImageReadCounting& counting = Make<ImageReadCounting>(false);
    Prepare(counting);
    counting.linesRead = 0;
    Counts(6, 1, 2, 1);
    std::vector<uint8_t> lines(10 * kP * 2, 0x33);
    ASSERT_EQ(Sim().QueueBulk(board, 0x82, lines.data(), uint32_t(lines.size())), 1);
    ASSERT_EQ(counting.ReadImagesFromScanner(), 1);
    EXPECT_EQ(counting.sizes, (std::vector<unsigned>{unsigned(lines.size())}));
}

} // namespace
