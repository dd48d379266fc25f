// Edges of the lit sensor part, crops, light percentages, light slots of the front end and the 24x
// on-board compensation tables with their download.

#include "BrenmarTestSupport.h"

#include "EdgesAndLight.h"
#include "ImageCropping.h"
#include "LightGain.h"
#include "LoadScanLines.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace brm::host;

namespace {

TEST(EdgesAndCrops, EdgesAreTheFirstAndLastLitPixels) {
    std::vector<uint8_t> white(2048, 100), black(2048, 40);  // a difference of 60: dark everywhere
    EXPECT_EQ(GetLowerEdgePosition(white.data(), black.data()), 33u);
    EXPECT_EQ(GetUpperEdgePosition(white.data(), black.data(), 832), 832u - 31);
    white[0] = 105;  // 65
    EXPECT_EQ(GetLowerEdgePosition(white.data(), black.data()), 1u);
    white[0] = 104;  // 64 does not count
    white[31] = 200;
    EXPECT_EQ(GetLowerEdgePosition(white.data(), black.data()), 32u);
    black[5] = 0;
    white[5] = 70;  // signed difference of 70
    EXPECT_EQ(GetLowerEdgePosition(white.data(), black.data()), 6u);

    white[831] = 200;
    EXPECT_EQ(GetUpperEdgePosition(white.data(), black.data(), 832), 832u);
    white[831] = 100;
    white[801] = 200;  // pixel N - 31 is the last one examined
    EXPECT_EQ(GetUpperEdgePosition(white.data(), black.data(), 832), 802u);
    white[801] = 100;
    white[800] = 200;  // N - 32 is not
    EXPECT_EQ(GetUpperEdgePosition(white.data(), black.data(), 832), 832u - 31);
    // Below 32 pixels nothing is examined; no pixels answer 0; a count beyond the profile is cut.
    EXPECT_EQ(GetUpperEdgePosition(white.data(), black.data(), 31), 31u);
    EXPECT_EQ(GetUpperEdgePosition(white.data(), black.data(), 1), 1u);
    EXPECT_EQ(GetUpperEdgePosition(white.data(), black.data(), 0), 0u);
    white[2047] = 250;
    EXPECT_EQ(GetUpperEdgePosition(white.data(), black.data(), 60000), 2048u);
}

TEST(EdgesAndCrops, LightPercentagesAddUpTo100) {
    struct Case {
        unsigned r, g, b, pr, pg, pb;
        int result;
    } const cases[] = {
        {100, 100, 100, 33, 34, 33, 1}, {0, 0, 5, 0, 0, 100, 1},   {1, 2, 3, 16, 33, 51, 1},
        {0, 0, 0, 33, 34, 33, 0},       {50, 50, 0, 50, 50, 0, 1}, {3, 2, 1, 51, 33, 16, 1},
        {2, 1, 2, 40, 20, 40, 1},       {1, 1, 0, 50, 50, 0, 1},
    };
    for (const Case& c : cases) {
        unsigned r = 9, g = 9, b = 9;
        EXPECT_EQ(LightPercentages(c.r, c.g, c.b, &r, &g, &b), c.result) << c.r << "/" << c.g << "/" << c.b;
        EXPECT_EQ(r, c.pr) << c.r << "/" << c.g << "/" << c.b;
        EXPECT_EQ(g, c.pg) << c.r << "/" << c.g << "/" << c.b;
        EXPECT_EQ(b, c.pb) << c.r << "/" << c.g << "/" << c.b;
    }
}

// Intensities whose 32-bit sum wraps to a few units: a computed percentage far beyond 255 keeps the
// low eight bits of its truncation, and the largest channel takes 100 minus the others.
TEST(EdgesAndCrops, LightPercentagesOfAWrappedSumKeepTheLowByte) {
    // Green 1294967299 and 1294967307 are both 1294967296 as floats; x 100 / 3 truncates to
    // 43165576533 (low byte 85), x 100 / 11 to 11772429963 (low byte 139).
    struct Case {
        unsigned r, g, b, pr, pg, pb;
    } const cases[] = {
        {3000000000u, 1294967299u, 0, 15, 85, 0},           // sum 3, red largest
        {0, 1294967299u, 3000000000u, 0, 85, 15},           // sum 3, blue largest
        {3000000000u, 1294967307u, 0, 100u - 139u, 139, 0}, // sum 11, red largest
    };
    for (const Case& c : cases) {
        unsigned r = 9, g = 9, b = 9;
        EXPECT_EQ(LightPercentages(c.r, c.g, c.b, &r, &g, &b), 1) << c.r << "/" << c.g << "/" << c.b;
        EXPECT_EQ(r, c.pr) << c.r << "/" << c.g << "/" << c.b;
        EXPECT_EQ(g, c.pg) << c.r << "/" << c.g << "/" << c.b;
        EXPECT_EQ(b, c.pb) << c.r << "/" << c.g << "/" << c.b;
    }
}

// A grey DIB whose lowest `document` rows are a bright document and whose rows above are the dark
// track background.
void Scan(brm::CLoadScanLines& image, int height, int document) {
    ASSERT_EQ(image.CLSCreateLocalDIB(120, height, 8, 300), 1);
    ASSERT_EQ(image.CLSBuildGrayPalette(), 1);
    for (int row = 0; row < height; ++row)
        std::memset(image.CLSFindBits() + size_t(row) * image.CLSWidthBytes(), row < document ? 220 : 10,
                    image.CLSWidthBytes());
}

TEST(EdgesAndCrops, BothSidesKeepTheHeightOfTheLargerBorder) {
    // Scan-line builders carry their compensation tables: too large for the stack.
    auto frontOwner = std::make_unique<brm::CLoadScanLines>();
    auto auxOwner = std::make_unique<brm::CLoadScanLines>();
    auto rearOwner = std::make_unique<brm::CLoadScanLines>();
    auto emptyOwner = std::make_unique<brm::CLoadScanLines>();
    brm::CLoadScanLines& front = *frontOwner;
    brm::CLoadScanLines& aux = *auxOwner;
    brm::CLoadScanLines& rear = *rearOwner;
    brm::CLoadScanLines& empty = *emptyOwner;
    Scan(front, 1000, 700);
    Scan(aux, 1000, 700);
    Scan(rear, 1000, 650);
    brm::CImageCropping frontSearch, rearSearch;
    unsigned frontBorder = 0, rearBorder = 0;
    ASSERT_TRUE(FindCropBorder(frontSearch, {&front, 300, 8}, &frontBorder));
    ASSERT_TRUE(FindCropBorder(rearSearch, {&rear, 300, 8}, &rearBorder));
    ASSERT_GT(frontBorder, rearBorder);
    ASSERT_LT(frontBorder, 999u);
    CropFrontAndRear(frontSearch, rearSearch, {&front, 300, 8}, &aux, {&rear, 300, 8});
    for (brm::CLoadScanLines* image : {&front, &aux, &rear})
        EXPECT_EQ(image->CLSHeight(), int(frontBorder) + 1);

    Scan(front, 1000, 700);
    Scan(rear, 1000, 650);
    CropRearOnly(rearSearch, {&rear, 300, 8});
    EXPECT_EQ(rear.CLSHeight(), int(rearBorder) + 1);
    EXPECT_EQ(front.CLSHeight(), 1000);

    // A front builder without a DIB leaves its auxiliary image alone.
    Scan(aux, 1000, 700);
    CropFrontOnly(frontSearch, {&empty, 300, 8}, &aux);
    EXPECT_EQ(aux.CLSHeight(), 1000);
    CropFrontAndRear(frontSearch, rearSearch, {&empty, 300, 8}, &aux, {&rear, 300, 8});
    EXPECT_EQ(aux.CLSHeight(), rear.CLSHeight());
}

TEST(LightGain, GainAndOffsetCodes) {
    struct Case {
        Family family;
        unsigned gain, code;
    } const gains[] = {
        {Family::k24x, 0, 0},       {Family::k24x, 1000, 0},    {Family::k24x, 1500, 25}, {Family::k24x, 2000, 38},
        {Family::k24x, 3000, 51},   {Family::k24x, 5700, 63},   {Family::k24x, 65535, 63}, {Family::k23x, 3000, 51},
        {Family::k1xx, 1000, 0},    {Family::k1xx, 1017, 0},    {Family::k1xx, 2000, 37}, {Family::k1xx, 3000, 50},
        {Family::k1xx, 5850, 63},   {Family::k1xx, 9000, 63},
    };
    for (const Case& c : gains)
        EXPECT_EQ(GainCode(c.family, c.gain), c.code) << int(c.family) << " " << c.gain;
    struct Offset {
        Family family;
        int offset, code;
    } const offsets[] = {
        {Family::k24x, 100, 6},   {Family::k24x, 1000, 72},  {Family::k24x, -100, -6}, {Family::k24x, 0, 0},
        {Family::k24x, 5000, 255}, {Family::k24x, -32768, -255}, {Family::k1xx, 100, 10}, {Family::k1xx, 1000, 102},
        {Family::k1xx, -1000, -102},
    };
    for (const Offset& c : offsets)
        EXPECT_EQ(OffsetCode(c.family, c.offset), c.code) << int(c.family) << " " << c.offset;
}

LightCalibration Calibration() {
    LightCalibration c;
    c.gainR = 1500, c.gainG = 2000, c.gainB = 3000, c.gainUV = 5700, c.gainGray = 4000;
    c.offsetR = 100, c.offsetG = 1000, c.offsetB = -100, c.offsetUV = 0, c.offsetGray = -1000;
    c.pwmR = 201, c.pwmG = 90, c.pwmB = 51, c.pwmUV = 123;
    return c;
}

TEST(LightGain, TheMixPicksWhiteUltravioletOrOneColour) {
    const LightCalibration c = Calibration();
    SlotLight l = ChooseLight(Family::k24x, c, 33, 34, 33, 0, 50, 0);
    EXPECT_EQ(l.red, 100);
    EXPECT_EQ(l.green, 45);
    EXPECT_EQ(l.blue, 25);
    EXPECT_EQ(l.uv, 0);
    EXPECT_EQ(l.gain, 2000u);
    EXPECT_EQ(l.offset, -1000);
    l = ChooseLight(Family::k24x, c, 33, 34, 33, 1, 100, 7);
    EXPECT_EQ(l.red, (3 * 100 + 2) / 4);
    EXPECT_EQ(l.green, (3 * 45 + 2) / 4);
    EXPECT_EQ(l.uv, 123);
    EXPECT_EQ(l.gain, 4000u);  // the override bits do not touch white
    l = ChooseLight(Family::k24x, c, 50, 50, 0, 1, 10, 0);
    EXPECT_EQ(l.red + l.green + l.blue, 0);
    EXPECT_EQ(l.uv, 123);
    EXPECT_EQ(l.gain, 570u);
    l = ChooseLight(Family::k24x, c, 50, 50, 0, 0, 10, 0);
    EXPECT_EQ(l.red, 201);
    EXPECT_EQ(l.green, 0);
    EXPECT_EQ(l.gain, 1500u);  // no percentage for a single colour
    EXPECT_EQ(l.offset, 100);
    l = ChooseLight(Family::k24x, c, 0, 0, 9, 0, 10, 6);
    EXPECT_EQ(l.blue, 51);
    EXPECT_EQ(l.gain, 2000u);  // bits 1 and 2: green's values win
    EXPECT_EQ(l.offset, 1000);
    l = ChooseLight(Family::k24x, c, 0, 0, 0, 0, 100, 0);
    EXPECT_EQ(l.red + l.green + l.blue + l.uv, 0);
    EXPECT_EQ(l.gain, 0u);
    // The 23x has no ultraviolet light: its flag changes nothing.
    l = ChooseLight(Family::k23x, c, 0, 9, 0, 1, 100, 0);
    EXPECT_EQ(l.green, 90);
    EXPECT_EQ(l.uv, 0);
}

TEST(LightGain, SlotsAreWrittenIntoEachFamilysBlocks) {
    const LightCalibration c = Calibration();
    std::vector<uint8_t> acq(103, 0xEE);
    ConfigLightGain(Family::k24x, acq.data(), Side::front, 2, 2, c, 33, 34, 33, 1, 100, 0);
    const uint8_t* b = acq.data() + 3 + 23 * 2;
    EXPECT_EQ(b[5], 0x20);
    EXPECT_EQ(b[6], GainCode(Family::k24x, 4000));
    EXPECT_EQ(b[11], 0x51);
    EXPECT_EQ(b[12], 72);
    EXPECT_EQ(b[17], 75);
    EXPECT_EQ(b[18], 34);
    EXPECT_EQ(b[19], 19);
    EXPECT_EQ(acq[95 + 4], 123);
    EXPECT_EQ(acq[95 + 5], 0xEE);  // the rear drive of the slot stays
    EXPECT_EQ(b[7], 0xEE);

    ConfigLightGain(Family::k24x, acq.data(), Side::rear, 0, 0, c, 0, 0, 0, 0, 100, 0);
    b = acq.data() + 3;
    EXPECT_EQ(b[7], 0x30);
    EXPECT_EQ(b[8], 0);  // gain 0 clamps to 1000
    EXPECT_EQ(b[13], 0x61);
    EXPECT_EQ(b[14], 0);
    EXPECT_EQ(b[20] + b[21] + b[22], 0);
    EXPECT_EQ(acq[96], 0);

    // 1xx: codes into the gain slot's 22-byte block, drives into the LED slot's.
    std::vector<uint8_t> vu(100, 0xEE);
    ConfigLightGain(Family::k1xx, vu.data(), Side::front, 1, 3, c, 0, 0, 7, 0, 100, 0);
    const uint8_t* g = vu.data() + 4 + 22;
    const uint8_t* d = vu.data() + 4 + 66;
    EXPECT_EQ(g[4], 0x20);
    EXPECT_EQ(g[5], 50);
    EXPECT_EQ(g[10], 0x51);
    EXPECT_EQ(g[11], 10);
    EXPECT_EQ(g[15], 0xEE);
    EXPECT_EQ(d[16], 0);
    EXPECT_EQ(d[18], 51);
    EXPECT_EQ(g[18], 0xEE);
    EXPECT_EQ(vu[92 + 6], 0);
    ConfigLightGain(Family::k1xx, vu.data(), Side::rear, 0, 0, c, 9, 0, 0, 0, 100, 0);
    EXPECT_EQ(vu[4 + 6], 0x30);
    EXPECT_EQ(vu[4 + 12], 0x60);
    EXPECT_EQ(vu[4 + 13], 10);
    EXPECT_EQ(vu[4 + 19], 201);

    // 23x: 95 bytes and nothing beyond them.
    std::vector<uint8_t> lq(96, 0xEE);
    for (unsigned slot = 0; slot < 4; ++slot)
        ConfigLightGain(Family::k23x, lq.data(), Side::rear, slot, slot, c, 33, 34, 33, 1, 100, 0);
    EXPECT_EQ(lq[95], 0xEE);
    EXPECT_EQ(lq[3 + 69 + 20], 100);
}

// A slot beyond the four blocks writes nothing, in the record or past it.
TEST(LightGain, SlotsBeyondTheFourBlocksWriteNothing) {
    const LightCalibration c = Calibration();
    const struct {
        Family family;
        size_t size;
    } records[] = {{Family::k24x, 103}, {Family::k1xx, 100}, {Family::k23x, 95}};
    for (const auto& r : records) {
        std::vector<uint8_t> bytes(r.size + 200, 0xEE);
        for (unsigned slot : {4u, 7u, 0xFFFFFFFFu}) {
            ConfigLightGain(r.family, bytes.data(), Side::front, slot, slot, c, 33, 34, 33, 1, 100, 0);
            ConfigLightGain(r.family, bytes.data(), Side::rear, 0, slot, c, 33, 34, 33, 1, 100, 0);
        }
        const size_t untouched = size_t(std::count(bytes.begin(), bytes.end(), uint8_t(0xEE)));
        EXPECT_EQ(untouched, bytes.size()) << r.size;
    }
}

TEST(LightGain, CalibrationIsReadFromTheImageMechanicsRecord) {
    std::vector<uint8_t> r(76);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = uint8_t(i);
    const LightCalibration f = LightCalibrationOf(Family::k24x, r.data(), Side::front);
    EXPECT_EQ(f.gainR, 24 | 25 << 8);
    EXPECT_EQ(f.offsetGray, int16_t(38 | 39 << 8));
    EXPECT_EQ(f.pwmB, 42);
    EXPECT_EQ(f.gainUV, 66 | 67 << 8);
    EXPECT_EQ(f.pwmUV, 70);
    const LightCalibration rr = LightCalibrationOf(Family::k24x, r.data(), Side::rear);
    EXPECT_EQ(rr.gainR, 43 | 44 << 8);
    EXPECT_EQ(rr.pwmUV, 75);
    const LightCalibration v = LightCalibrationOf(Family::k1xx, r.data(), Side::rear);
    EXPECT_EQ(v.gainGray, 43 | 44 << 8);
    EXPECT_EQ(v.pwmR, 53);
    EXPECT_EQ(v.offsetUV, int16_t(67 | 68 << 8));
    const LightCalibration l = LightCalibrationOf(Family::k23x, r.data(), Side::front);
    EXPECT_EQ(l.gainUV, 0);
    EXPECT_EQ(l.pwmUV, 0);
}

TEST(OnBoardTables, GainCodesOfWhiteAndBlack) {
    struct Case {
        uint8_t w, k, code;
    } const cases[] = {{255, 0, 0}, {200, 10, 29}, {100, 20, 185}, {85, 20, 248}, {84, 20, 253},
                       {20, 20, 253}, {10, 20, 253}, {255, 191, 253}, {255, 189, 243}};
    for (const Case& c : cases)
        EXPECT_EQ(OnBoardGainCode(c.w, c.k), c.code) << int(c.w) << "," << int(c.k);
}

TEST(OnBoardTables, TablesInterleaveRearAndFrontInTheirWindows) {
    ProfileStore profiles;
    for (unsigned i = 0; i < 2048; ++i) {
        profiles.Profile(1)[i] = 255;                 // front white: code 0 where black is 0
        profiles.Profile(2)[i] = uint8_t(i & 1 ? 10 : 0);
        profiles.Profile(3)[i] = 200;
        profiles.Profile(4)[i] = uint8_t(i < 1000 ? 10 : 20);
        profiles.Profile(17)[i] = 100;
    }
    OnBoardTables t;
    t.gain.fill(0xAA);
    CalcOnBoardCompensationParameters(t, 0, 0, 0, {0, 1728, false}, {0, 1700, false}, profiles);
    const unsigned n = 1728;
    ASSERT_EQ(t.pixelCount, n);
    EXPECT_EQ(t.black[0], 10);          // rear pixel 0
    EXPECT_EQ(t.black[1], 0);           // front pixel 0
    EXPECT_EQ(t.black[2 * 1700], 20);
    EXPECT_EQ(t.gain[2 * 1], 29);       // rear (200, 10)
    EXPECT_EQ(t.gain[2 * 1 + 1], 3);    // front (255, 10): (255 - 245) * 85 / 245
    for (unsigned p = 0; p < 3; ++p) {
        EXPECT_EQ(t.gain[2 * n * p + 1], 0) << p;
        for (unsigned i = 1701; i < n; ++i) {
            ASSERT_EQ(t.gain[2 * n * p + 2 * i], 0) << p << " " << i;
            ASSERT_EQ(t.black[2 * i], 0) << i;
        }
    }
    EXPECT_EQ(t.gain[6 * n], 0xAA);     // the area beyond 6N stays

    // Scan mode 4: the third front plane from the ultraviolet white; special mode 1 scales black.
    CalcOnBoardCompensationParameters(t, 0, 4, 1, {0, 1728, false}, {0, 1700, false}, profiles);
    EXPECT_EQ(t.gain[2 * 1 + 1], 3);
    EXPECT_EQ(t.gain[4 * n + 2 * 1 + 1], 155);  // (100, 10): 165 * 85 / 90
    EXPECT_EQ(t.black[3], 15);
    EXPECT_EQ(t.black[2 * 1700], 30);

    // A top-down side starts at its last pixel; window pixels past its profile get 0.
    CalcOnBoardCompensationParameters(t, 0, 0, 0, {4, 8, true}, {0, 8, false}, profiles);
    ASSERT_EQ(t.pixelCount, 8u);
    EXPECT_EQ(t.black[2 * 3 + 1], 0);   // outside the front window
    EXPECT_EQ(t.black[2 * 4 + 1], 10);  // position 8 - 1 - 4 = 3: odd, black 10
    EXPECT_EQ(t.black[2 * 5 + 1], 0);   // position 2

    // A side beyond the profile length is cut to it.
    CalcOnBoardCompensationParameters(t, 0, 0, 0, {0, 3000, false}, {0, 100, true}, profiles);
    EXPECT_EQ(t.pixelCount, 2048u);

    CalcOnBoardCompensationParameters(t, 1, 0, 0, {0, 8, false}, {0, 8, false}, profiles);
    EXPECT_EQ(std::count(t.black.begin(), t.black.end(), 0), 4096);
    EXPECT_EQ(std::count(t.gain.begin(), t.gain.end(), 0), 12288);
}

class RecordingLink : public CompensationLink {
public:
    int SendCompensationRequest(uint16_t pixelCount, uint8_t table) override {
        const auto v = CompensationRequestVector(pixelCount, table);
        sent.push_back(std::vector<uint8_t>(v.begin(), v.end()));
        return failRequest == int(sent.size()) ? 0 : 1;
    }
    int SendLongData(unsigned request, const uint8_t* data, unsigned length) override {
        std::vector<uint8_t> piece{uint8_t(request)};
        piece.insert(piece.end(), data, data + length);
        sent.push_back(piece);
        return failData ? 0 : 1;
    }
    std::vector<std::vector<uint8_t>> sent;
    int failRequest = 0;
    bool failData = false;
};

TEST(OnBoardTables, TheDownloadIsOpenedTheTableClosed) {
    const std::vector<uint8_t> table{1, 2, 3, 4, 5, 6};
    RecordingLink ok;
    EXPECT_EQ(DownloadOnBoardCompens(ok, 1, table.data(), 6, 0x0123), 1);
    const std::vector<std::vector<uint8_t>> expected{{0x00, 0x28, 0x00, 0x03, 0x01, 0x23, 0x02},
                                                      {22, 1, 2, 3, 4, 5, 6},
                                                      {0x00, 0x28, 0x00, 0x03, 0x00, 0x00, 0x00}};
    EXPECT_EQ(ok.sent, expected);

    RecordingLink noOpen;
    noOpen.failRequest = 1;
    EXPECT_EQ(DownloadOnBoardCompens(noOpen, 0, table.data(), 6, 3), 0);
    ASSERT_EQ(noOpen.sent.size(), 2u);  // no data, the closing request all the same
    EXPECT_EQ(noOpen.sent[1], expected[2]);
    RecordingLink noData;
    noData.failData = true;
    EXPECT_EQ(DownloadOnBoardCompens(noData, 0, table.data(), 6, 3), 0);
    EXPECT_EQ(noData.sent.size(), 3u);
    RecordingLink noClose;
    noClose.failRequest = 3;
    EXPECT_EQ(DownloadOnBoardCompens(noClose, 0, table.data(), 6, 3), 0);
}

} // namespace
