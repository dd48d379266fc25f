// The 22x light slots, the photo-out thresholds and the photo-out check over scanned lines laid
// out in the template's line buffer.

#include "Lq22xFixture.h"

#include <cstring>

using namespace brmtest;
using brm::tpl::Get16;
using brm::tpl::Put16;
namespace z = brm::tpl::lq22x;

namespace {

TEST_F(Lq22xTest, LightSlotsCarryRawGainsAndDrives) {
    Lq202& m = Make<Lq202>(false);
    uint8_t* mech = m.records.imageMech;
    const uint16_t gains[4] = {6000, 3100, 3200, 4000};
    for (int c = 0; c < 4; ++c) {
        Put16(mech, z::kGain[0][c], gains[c]);
        Put16(mech, z::kOffset[0][c], uint16_t(-10 * (c + 1)));
    }
    mech[z::kPwm[0][0]] = 101;
    mech[z::kPwm[0][1]] = 150;
    mech[z::kPwm[0][2]] = 200;
    struct Case {
        const char* what;
        unsigned slot, r, g, b, percent;
        uint16_t gain;
        int16_t offset;
        uint8_t drives[3];
    };
    const Case cases[] = {
        {"white at 150 percent is limited", 0, 33, 34, 33, 150, 5700, -40, {50, 75, 100}},
        {"white at 50 percent", 1, 33, 34, 33, 50, 2000, -40, {50, 75, 100}},
        {"red keeps its gain unclamped", 2, 100, 0, 0, 150, 6000, -10, {101, 0, 0}},
        {"the first non-zero share picks the colour", 3, 0, 60, 40, 100, 3100, -20, {0, 150, 0}},
        {"no light", 0, 0, 0, 0, 100, 0, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m.ConfigFrontLightGain(c.slot, c.r, c.g, c.b, c.percent), 1);
        const uint8_t* group = m.records.imgAcq + z::kFrontBlock + 1 + c.slot * z::kGroupBytes;
        EXPECT_EQ(Get16(group, 0), c.gain);
        EXPECT_EQ(int16_t(Get16(group, 2)), c.offset);
        EXPECT_EQ(std::vector<uint8_t>(group + 4, group + 7), std::vector<uint8_t>(c.drives, c.drives + 3));
    }
    // The rear block, and a slot past the fourth changes nothing.
    std::vector<uint8_t> before(m.records.imgAcq, m.records.imgAcq + 61);
    EXPECT_EQ(m.ConfigRearLightGain(4, 100, 0, 0, 100), 1);
    EXPECT_EQ(std::vector<uint8_t>(m.records.imgAcq, m.records.imgAcq + 61), before);
}

TEST_F(Lq22xTest, PhotoOutThresholdsLieBetweenBlackAndWhite) {
    Lq202& m = Make<Lq202>(false);
    Put16(m.records.imageMech, z::kNGoodPixel[0], 4);
    uint8_t* white = m.profiles->Profile(1);
    uint8_t* black = m.profiles->Profile(2);
    const uint8_t w[4] = {200, 200, 40, 255}, b[4] = {50, 50, 90, 0}, avg[4] = {0, 200, 0, 10};
    for (int k = 0; k < 4; ++k) {
        white[k] = w[k];
        black[k] = b[k];
        m.averages[0][k] = avg[k];
    }
    EXPECT_EQ(m.BuildPhotoOutThCompTables(25), 1);
    // 50 + 25 x 150 / 255; the offset and twice the average limited to 255 reach white; white
    // below black gives black; 0 + 45 x 255 / 255.
    EXPECT_EQ(std::vector<uint8_t>(m.thresholds[0], m.thresholds[0] + 5), (std::vector<uint8_t>{64, 200, 90, 45, 0}));

    // Top-down sensors read the profiles from the far end.
    Put16(m.records.imageMech, z::kSensor[0], 0x0008);
    EXPECT_EQ(m.BuildPhotoOutThCompTables(25), 1);
    // Pixel 0 takes profile byte 3 with its own average 0, pixel 3 profile byte 0 with average 10.
    EXPECT_EQ(m.thresholds[0][0], 25);
    EXPECT_EQ(m.thresholds[0][3], 50 + 45 * 150 / 255);

    // More good pixels than a profile holds: the tables stop at the profile's end.
    Put16(m.records.imageMech, z::kNGoodPixel[0], 3000);
    Put16(m.records.imageMech, z::kNGoodPixel[1], 3000);
    std::memset(m.thresholds, 0xEE, sizeof m.thresholds);
    EXPECT_EQ(m.BuildPhotoOutThCompTables(25), 1);
    EXPECT_EQ(m.thresholds[0][2048], 0xEE);
    EXPECT_EQ(m.thresholds[7][2048], 0xEE);
}

// A photo-out fixture: 200 pixels a side, all-zero profiles (every threshold 0, so a pixel is
// bright when it is not 0), the window between the edges 33 and 169: pixels 44 to 158.
class PhotoOutTest : public Lq22xTest {
protected:
    static constexpr unsigned kW = 200, kFirst = 44;
    void SetUp() override {
        Lq22xTest::SetUp();
        m = &Make<Lq202>(false);
        Put16(m->records.imageMech, z::kNGoodPixel[0], kW);
        Put16(m->records.imageMech, z::kNGoodPixel[1], kW);
        m->BuildPhotoOutThCompTables(0);
        lines = Lq22xTestAccess::Lines(*m);
    }
    void Counts(unsigned L, unsigned D, unsigned F, unsigned T) {
        Put16(m->records.status, z::kDocLines, uint16_t(L));
        Put16(m->records.status, z::kDisplacement, uint16_t(D));
        Put16(m->records.status, z::kLeading, uint16_t(F));
        Put16(m->records.status, z::kTrailing, uint16_t(T));
        // As a read of these lines would have found them.
        Lq22xTestAccess::KeepCounts(*m);
    }
    // `count` bright pixels of `side` from the window's start in buffer line `line`.
    void Bright(unsigned line, int side, unsigned count = 20) {
        for (unsigned k = kFirst; k < kFirst + count; ++k)
            lines[size_t(line) * 2 * kW + 2 * k + unsigned(side)] = 255;
    }
    ScannerLQ22xDeviceTemplate* m = nullptr;
    uint8_t* lines = nullptr;
};

TEST_F(PhotoOutTest, NothingToCheck) {
    struct Case {
        unsigned mode, groups, step, T;
    };
    for (const Case& c : {Case{0, 8, 4, 31}, Case{0, 8, 0, 100}, Case{0, 8, 4, 0}, Case{1, 8, 4, 47},
                          Case{1, 8, 0, 30}}) {
        SCOPED_TRACE(c.mode * 1000 + c.T);
        Counts(40, 0, 10, c.T);
        EXPECT_EQ(m->GetPhotoOutStatus(c.mode, c.groups, c.step, 5), 0xFFFFFFFFu);
    }
    Counts(40, 0, 10, 40);
    EXPECT_EQ(m->GetPhotoOutStatus(2, 8, 4, 5), 1u);
}

TEST_F(PhotoOutTest, GreyEntryAndExit) {
    struct Case {
        const char* what;
        unsigned L, brightFrom, brightTo; // buffer lines with a bright front
        unsigned trip;
        unsigned result;
    };
    // F = 10, T = 40, groups 8 of step 4: exit lines L + 8 + 4j after the leading lines.
    const Case cases[] = {
        {"every line clear: not entered", 40, 0, 0, 5, 0},
        {"short document tested from line 0", 40, 10, 11, 5, 1},
        {"long document: lines before 60 are not tested", 100, 10, 70, 5, 0},
        {"long document entering at line 60", 100, 70, 71, 5, 1},
        {"bright pixels up to the trip count are clear", 40, 10, 50, 20, 0},
        {"still in the sensor at the first exit line", 40, 10, 59, 5, 0},
        {"out just before the first exit line", 40, 10, 58, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(lines, 0, size_t(200) * 2 * kW);
        Counts(c.L, 0, 10, 40);
        for (unsigned l = c.brightFrom; l < c.brightTo; ++l)
            Bright(l, 0);
        EXPECT_EQ(m->GetPhotoOutStatus(0, 8, 4, c.trip), c.result);
    }
}

TEST_F(PhotoOutTest, TheLaterSensorIsReadDisplacedLinesFurtherOn) {
    Counts(40, 50, 10, 40);
    // Only the front sees the document, at line 5 of its own lines.
    Bright(10 + 50 + 5, 0);
    Put16(m->records.imageMech, z::kPosFront, 500);
    Put16(m->records.imageMech, z::kPosRear, 450);
    EXPECT_EQ(m->GetPhotoOutStatus(0, 8, 4, 5), 1u);
    Put16(m->records.imageMech, z::kPosFront, 450);
    Put16(m->records.imageMech, z::kPosRear, 500);
    EXPECT_EQ(m->GetPhotoOutStatus(0, 8, 4, 5), 0u);
    // The rear, later now, sees it D lines on.
    Bright(10 + 50 + 5, 1);
    EXPECT_EQ(m->GetPhotoOutStatus(0, 8, 4, 5), 1u);
}

TEST_F(PhotoOutTest, ColourLinesAreThreeBufferLines) {
    // F = 9 (colour line 3), L = 30 (ten colour lines), T = 30, groups 2 of h = 2: exit colour
    // lines 10 + (30 - 12) / 3 + 2j = 16 and 18.
    Counts(30, 0, 9, 30);
    EXPECT_EQ(m->GetPhotoOutStatus(1, 2, 4, 5), 0u);
    // The document in the green plane of colour line 2, rear side.
    Bright(3 * (3 + 2) + 1, 1);
    EXPECT_EQ(m->GetPhotoOutStatus(1, 2, 4, 5), 1u);
    // Still there at exit colour line 18.
    Bright(3 * (3 + 18) + 2, 0);
    EXPECT_EQ(m->GetPhotoOutStatus(1, 2, 4, 5), 0u);
}

} // namespace
