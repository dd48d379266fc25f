// The light calibration against a linear sensor model: the phases and their scan requests, the
// offsets, the register decision and its limits, the LEDs a light source leaves on, the end of the
// sequence, and a white page after shading with the references it leads to.
#include "CurveBlock.h"
#include "PixvoKorrin/AdjustLight.h"
#include "PixvoKorrin/Chain.h"
#include "PixvoKorrin/Shading.h"
#include "SensorModel.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;
using namespace light_test;

namespace {

tagADJUSTINFO record(long dpi = 300, int scanMode = 2, int front = 0, int back = 0) {
    tagADJUSTINFO info{};
    info.ulSize = sizeof info;
    info.bDuplex = 1;
    info.lXResolution = dpi;
    info.ScanMode = scanMode;
    info.FrontLightSorce = front;
    info.BackLightSorce = back;
    info.ScanInfo = 0xAB000000u; // the top byte belongs to the driver
    return info;
}

// The scanner side of a calibration: each scan made with the registers the record holds.
struct Scanner {
    SensorModel side[2];
    Scanner() { side[1].side = 1; }

    CImg scan(const tagADJUSTINFO& info, int s, double reflectance = 1.0, double exposure = 1.0) const {
        const tagADJUSTSUBINFO& sub = s == 0 ? info.FrontAdjustInfo : info.BackAdjustInfo;
        const double led[3] = {double(sub.RedLED), double(sub.GreenLED), double(sub.BlueLED)};
        return line16(side[s].line(int(static_cast<signed char>(sub.Offset1)), sub.Gain1, led, reflectance, exposure));
    }
    long next(CAdjustLight& light, tagADJUSTINFO& info) const {
        CImg front = scan(info, 0), back = scan(info, 1);
        return light.AdjustLightNext(front, back, &info);
    }
};

uint16_t request(const tagADJUSTINFO& info) { return uint16_t(info.ScanInfo); }
uint8_t flag(const tagADJUSTINFO& info) { return uint8_t(info.ScanInfo >> 16); }

} // namespace

TEST(AdjustLight, StartSetsOffsetsAndClearsRegisters) {
    CAdjustLight light;
    tagADJUSTINFO info = record();
    std::memset(&info.FrontAdjustInfo, 0x55, sizeof info.FrontAdjustInfo);
    ASSERT_EQ(light.AdjustLightFirst(&info, 1), 0);
    EXPECT_EQ(light.offsetTableSelector(), 0);
    for (const tagADJUSTSUBINFO* s : {&info.FrontAdjustInfo, &info.BackAdjustInfo}) {
        EXPECT_EQ(s->Gain1 | s->Gain2 | s->Gain3, 0);
        EXPECT_EQ(s->Offset1, 102);
        EXPECT_EQ(s->Offset3, 102);
        EXPECT_EQ(s->RedLED | s->GreenLED | s->BlueLED | s->Reserved3 | s->Reserved5, 0);
    }
    EXPECT_EQ(info.ScanInfo, 0xAB00FFFFu);
    ASSERT_EQ(light.AdjustLightFirst(&info, 2), 0);
    ASSERT_EQ(light.AdjustLightFirst(&info, 1), 0);
    EXPECT_EQ(light.offsetTableSelector(), 1); // never cleared
}

// The phase table: the LED registers and the scan request after each call, then the end.
TEST(AdjustLight, PhasesOnTheSensorModel) {
    for (int scanMode : {0, 2}) {
        Scanner scanner;
        CAdjustLight light;
        tagADJUSTINFO info = record(300, scanMode);
        ASSERT_EQ(light.AdjustLightFirst(&info, 2), 0);
        struct Step {
            long led; // -1: the decided values
            uint16_t request;
            uint8_t flag;
        };
        const Step steps[] = {{0, 0xFEFE, 0},  {8191, 0xFEFE, 0}, {200, 0xFEFE, 0}, {550, 0xFEFE, 0},
                              {-1, 0xF3F3, 1}, {-1, 0xFFFF, 0},   {-1, 0xF3F3, 1}};
        for (int phase = 0; phase < 7; ++phase) {
            ASSERT_EQ(scanner.next(light, info), 0) << phase;
            EXPECT_EQ(light.phase(), phase + 1);
            EXPECT_EQ(request(info), steps[phase].request) << phase;
            EXPECT_EQ(flag(info), steps[phase].flag) << phase;
            EXPECT_EQ(info.ScanInfo >> 24, 0xABu);
            if (steps[phase].led >= 0)
                for (const tagADJUSTSUBINFO* s : {&info.FrontAdjustInfo, &info.BackAdjustInfo}) {
                    EXPECT_EQ(s->RedLED, steps[phase].led) << phase;
                    EXPECT_EQ(s->BlueLED, steps[phase].led) << phase;
                }
        }
        EXPECT_GT(info.FrontAdjustInfo.RedLED, 0);
        // The seventh call and every later one answer 4 and leave the record alone; the counter
        // never wraps back to the first phase.
        const tagADJUSTINFO done = info;
        for (int call = 0; call < 300; ++call) {
            ASSERT_EQ(scanner.next(light, info), 4) << call;
            ASSERT_EQ(std::memcmp(&info, &done, sizeof info), 0) << call;
        }
        EXPECT_EQ(light.phase(), CAdjustLight::kLastPhase);
        ASSERT_EQ(light.AdjustLightFirst(&info, 2), 0);
        EXPECT_EQ(light.phase(), 0);
    }
}

TEST(AdjustLight, OffsetBringsTheBlackLevelDownToEight) {
    CAdjustLight light;
    tagADJUSTINFO info = record();
    ASSERT_EQ(light.AdjustLightFirst(&info, 2), 0);
    // A line whose smallest sample is 8 leaves the offsets as they are.
    CImg eight = line16({8, 9, 10, 300, 200, 100});
    CImg copy = eight;
    ASSERT_EQ(light.AdjustLightNext(eight, copy, &info), 0);
    EXPECT_EQ(info.FrontAdjustInfo.Offset1, 102);
    EXPECT_EQ(info.BackAdjustInfo.Offset2, 102);

    Scanner scanner;
    ASSERT_EQ(light.AdjustLightFirst(&info, 2), 0);
    const double before = scanner.side[0].black(102, 0, 0);
    ASSERT_GT(before, 60);
    ASSERT_EQ(scanner.next(light, info), 0);
    for (int s = 0; s < 2; ++s) {
        const int offset = static_cast<signed char>((s == 0 ? info.FrontAdjustInfo : info.BackAdjustInfo).Offset1);
        EXPECT_LT(offset, 102);
        CImg dark = scanner.scan(info, s);
        uint16_t least[3];
        ASSERT_EQ(CAdjustLight::GetMin(dark, least), 0);
        // Within one offset step (about 3.9 counts) above the aim, the step being truncated.
        EXPECT_GE(least[0], 8) << s;
        EXPECT_LE(least[0], 12) << s;
    }
    // Far too dark: the offset rises and stops at 103.
    ASSERT_EQ(light.AdjustLightFirst(&info, 2), 0);
    info.FrontAdjustInfo.Offset1 = 102; // 102 + 2 is past the range
    CImg zero = line16(std::vector<uint16_t>(6, 0));
    CImg zero2 = zero;
    info.bDuplex = 0;
    ASSERT_EQ(light.AdjustLightNext(zero, zero2, &info), 0);
    EXPECT_EQ(info.FrontAdjustInfo.Offset1, 103);
    EXPECT_EQ(info.BackAdjustInfo.Offset1, 102);
}

// The decided registers bring each side's brightest pixel to the target level (182), with the
// colours balanced on the per-pixel road.
TEST(AdjustLight, RegistersReachTheTargetLevel) {
    for (int scanMode : {2, 0}) {
        Scanner scanner;
        scanner.side[1].response[0] = 0.7;
        CAdjustLight light;
        tagADJUSTINFO info = record(300, scanMode);
        ASSERT_EQ(light.AdjustLightFirst(&info, 2), 0);
        for (int phase = 0; phase < 5; ++phase)
            ASSERT_EQ(scanner.next(light, info), 0);
        for (int s = 0; s < 2; ++s) {
            CImg lit = scanner.scan(info, s);
            const auto v = words(lit);
            const SensorModel& m = scanner.side[s];
            const int offset = static_cast<signed char>((s == 0 ? info.FrontAdjustInfo : info.BackAdjustInfo).Offset1);
            if (scanMode == 2) {
                uint16_t most[3];
                ASSERT_EQ(CAdjustLight::GetMax(lit, most), 0);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(most[c], 182, 2) << "side " << s << " colour " << c;
            } else {
                // The brightest red pixel 58 above its dark level; green and blue as bright as red
                // on average.
                const long T = (182 - long(light.line(CAdjustLight::SensorDark, s, 0).isNull() ? 0 :
                    words(light.line(CAdjustLight::SensorDark, s, 0))[0])) / 3;
                double most = 0, sums[3] = {0, 0, 0};
                for (long k = 0; k < m.width; ++k) {
                    const double dark = std::lround(m.black(offset, 0, k));
                    most = std::max(most, v[3 * k] - dark);
                    for (int c = 0; c < 3; ++c)
                        sums[c] += v[3 * k + c] - dark;
                }
                EXPECT_NEAR(most, double(T), 2) << s;
                EXPECT_NEAR(sums[1] / sums[0], 1.0, 0.03) << s;
                EXPECT_NEAR(sums[2] / sums[0], 1.0, 0.03) << s;
            }
        }
    }
}

TEST(AdjustLight, RegisterLimitsByResolution) {
    struct Case {
        long dpi;
        int64_t in[3], out[3];
    };
    const Case cases[] = {
        {300, {900, 600, 300}, {871, 580, 290}},
        {600, {1600, 800, 400}, {1550, 775, 387}},
        {300, {871, 10, 0}, {871, 10, 0}},
        {600, {100, 1550, 3}, {100, 1550, 3}},
    };
    for (const Case& c : cases) {
        int64_t r[3] = {c.in[0], c.in[1], c.in[2]};
        ASSERT_EQ(CAdjustLight::LimitRegisters(r, c.dpi), 0);
        EXPECT_EQ(std::vector<int64_t>(r, r + 3), std::vector<int64_t>(c.out, c.out + 3)) << c.in[0];
    }
    int64_t r[3] = {1, 2, 3};
    EXPECT_EQ(CAdjustLight::LimitRegisters(r, 400), 4);

    // A dim sensor: the decision asks for more than the limit, and the side is scaled down.
    for (long dpi : {300L, 600L}) {
        Scanner scanner;
        for (auto& side : scanner.side) {
            side.response[0] = 0.09;
            side.response[1] = 0.12;
            side.response[2] = 0.18;
        }
        CAdjustLight light;
        tagADJUSTINFO info = record(dpi, 2);
        ASSERT_EQ(light.AdjustLightFirst(&info, 2), 0);
        for (int phase = 0; phase < 5; ++phase)
            ASSERT_EQ(scanner.next(light, info), 0);
        const long limit = dpi == 300 ? 871 : 1550;
        EXPECT_EQ(info.FrontAdjustInfo.RedLED, limit);
        EXPECT_NEAR(double(info.FrontAdjustInfo.BlueLED) / limit, 0.5, 0.02);
    }
    // An unknown resolution ends the decision with 4.
    Scanner scanner;
    CAdjustLight light;
    tagADJUSTINFO info = record(400, 2);
    ASSERT_EQ(light.AdjustLightFirst(&info, 2), 0);
    for (int phase = 0; phase < 4; ++phase)
        ASSERT_EQ(scanner.next(light, info), 0);
    EXPECT_EQ(info.FrontAdjustInfo.RedLED, 0); // no light-dark LED level at 400 dots per inch
    EXPECT_EQ(scanner.next(light, info), 4);
    EXPECT_EQ(request(info), 0xF3F3);
}

TEST(AdjustLight, LightSourceSwitchesOffTheLEDsItDoesNotUse) {
    // Light source: which of red, green, blue stay on.
    const bool on[8][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};
    for (int source = 0; source < 8; ++source) {
        Scanner scanner;
        CAdjustLight light;
        tagADJUSTINFO info = record(600, 2, source, 7 - source);
        ASSERT_EQ(light.AdjustLightFirst(&info, 2), 0);
        for (int phase = 0; phase < 6; ++phase)
            ASSERT_EQ(scanner.next(light, info), 0);
        const tagADJUSTINFO decided = info;
        ASSERT_EQ(scanner.next(light, info), 0);
        const auto check = [&](const tagADJUSTSUBINFO& after, const tagADJUSTSUBINFO& before, int s) {
            const uint16_t a[3] = {after.RedLED, after.GreenLED, after.BlueLED};
            const uint16_t b[3] = {before.RedLED, before.GreenLED, before.BlueLED};
            for (int c = 0; c < 3; ++c) {
                ASSERT_GT(b[c], 0);
                EXPECT_EQ(a[c], on[s][c] ? b[c] : 0) << "source " << s << " colour " << c;
            }
        };
        check(info.FrontAdjustInfo, decided.FrontAdjustInfo, source);
        check(info.BackAdjustInfo, decided.BackAdjustInfo, 7 - source);
    }
}

TEST(AdjustLight, MeasurementNeedsThreeSampleLines) {
    CAdjustLight light;
    tagADJUSTINFO info = record();
    ASSERT_EQ(light.AdjustLightFirst(&info, 2), 0);
    CImg good = line16(std::vector<uint16_t>(6, 100));
    CImg gray = line16(std::vector<uint16_t>(6, 100), 1);
    ASSERT_EQ(light.AdjustLightNext(good, good, &info), 0);
    // The dark measurement fails on a gray back line, yet the registers and request move on.
    EXPECT_EQ(light.AdjustLightNext(good, gray, &info), 2);
    EXPECT_EQ(info.BackAdjustInfo.RedLED, 8191);
    EXPECT_EQ(request(info), 0xFEFE);
    // Without duplex the back line is not looked at.
    info.bDuplex = 0;
    CImg none;
    EXPECT_EQ(light.AdjustLightNext(good, none, &info), 0);
}

// Each phase's own step on its own: the LED registers of both sides and the request it leaves.
TEST(AdjustLight, PhaseStepsSetTheRegistersAndTheNextScan) {
    using Step = std::function<long(CAdjustLight&, tagADJUSTINFO*)>;
    struct Case {
        const char* what;
        Step step;
        uint16_t red, green, blue; // 0x1234: left as they were
        uint16_t request;
        uint8_t flag;
    };
    constexpr uint16_t kept = 0x1234;
    const Case cases[] = {
        {"scan for the offsets",
         [](CAdjustLight& l, tagADJUSTINFO* i) { return l.AdjustAnaproOffsetInit(i); }, kept, kept, kept,
         0xFFFF, 0},
        {"calibration scan", [](CAdjustLight& l, tagADJUSTINFO* i) { return l.AdjustAnaproGainInit(i); },
         kept, kept, kept, 0xFEFE, 0},
        {"scan with the lights decided",
         [](CAdjustLight& l, tagADJUSTINFO* i) { return l.AdjustLightInit(i); }, kept, kept, kept, 0xF3F3, 1},
        {"sensor dark scan",
         [](CAdjustLight& l, tagADJUSTINFO* i) { return l.AdjustLight_GetSensorDarkLevelInit(i); }, 0, 0, 0,
         0xFEFE, 0},
        {"sensor saturation scan",
         [](CAdjustLight& l, tagADJUSTINFO* i) { return l.AdjustLight_GetSensorSaturateLevelInit(i); }, 8191,
         8191, 8191, 0xFEFE, 0},
        {"light dark scan",
         [](CAdjustLight& l, tagADJUSTINFO* i) { return l.AdjustLight_GetLightDarkLevelInit(i); }, 200, 200,
         200, 0xFEFE, 0},
        {"LED registers alone",
         [](CAdjustLight& l, tagADJUSTINFO* i) { return l.AdjustLight_GetSensorLevelInit(i, 1, 2, 3); }, 1, 2,
         3, 0x5678, 0x9A},
        {"reference scan",
         [](CAdjustLight& l, tagADJUSTINFO* i) {
             return l.AdjustLight_GetSensorReferenceLevelInit(i, 550, 0, 1100);
         },
         550, 0, 1100, 0xFEFE, 0},
        // Values below -1 are raised to -1, the register's all-ones.
        {"reference scan below -1",
         [](CAdjustLight& l, tagADJUSTINFO* i) {
             return l.AdjustLight_GetSensorReferenceLevelInit(i, -7, -1, 65535);
         },
         0xFFFF, 0xFFFF, 0xFFFF, 0xFEFE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAdjustLight light;
        tagADJUSTINFO info = record();
        for (tagADJUSTSUBINFO* side : {&info.FrontAdjustInfo, &info.BackAdjustInfo})
            side->RedLED = side->GreenLED = side->BlueLED = kept;
        info.ScanInfo = 0xAB9A5678u;
        ASSERT_EQ(c.step(light, &info), 0);
        for (const tagADJUSTSUBINFO* side : {&info.FrontAdjustInfo, &info.BackAdjustInfo}) {
            EXPECT_EQ(side->RedLED, c.red);
            EXPECT_EQ(side->GreenLED, c.green);
            EXPECT_EQ(side->BlueLED, c.blue);
        }
        EXPECT_EQ(request(info), c.request);
        EXPECT_EQ(flag(info), c.flag);
        EXPECT_EQ(info.ScanInfo >> 24, 0xABu);
        EXPECT_EQ(c.step(light, nullptr), 2);
    }
}

TEST(AdjustLight, ReferenceMeasurementTakesTheLinesAndTheGainStepChangesNothing) {
    CAdjustLight light;
    tagADJUSTINFO info = record();
    ASSERT_EQ(light.AdjustLight_GetSensorLevelInit(&info, 700, 600, 500), 0);
    const CImg front = line16({10, 20, 30, 40, 50, 60}), back = line16({5, 6, 7, 8, 9, 10});
    ASSERT_EQ(light.AdjustLight_GetSensorReferenceLevel(front, back, &info), 0);
    const auto& m = light.measurement(CAdjustLight::Adjustment).level;
    const int64_t want[2][3][3] = {{{700, 40, 10}, {600, 50, 20}, {500, 60, 30}},
                                   {{700, 8, 5}, {600, 9, 6}, {500, 10, 7}}};
    for (int s = 0; s < 2; ++s)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(m[s][c][k], want[s][c][k]) << s << c << k;
    EXPECT_EQ(words(light.line(CAdjustLight::Adjustment, 1, 2)), (std::vector<uint16_t>{7, 10}));
    // One-sample lines are refused; without duplex the back is not looked at.
    const CImg grey = line16({1, 2, 3}, 1);
    EXPECT_EQ(light.AdjustLight_GetSensorReferenceLevel(front, grey, &info), 2);
    info.bDuplex = 0;
    EXPECT_EQ(light.AdjustLight_GetSensorReferenceLevel(front, grey, &info), 0);
    EXPECT_EQ(light.AdjustLight_GetSensorReferenceLevel(front, back, nullptr), 2);

    const tagADJUSTINFO before = info;
    EXPECT_EQ(light.AdjustAnaproGain(front, back, &info), 0);
    EXPECT_EQ(std::memcmp(&before, &info, sizeof info), 0);
}

TEST(AdjustLight, SampleRoutines) {
    const uint16_t run[] = {5, 3, 9, 3, 9};
    uint16_t value = 0;
    long index = -1;
    ASSERT_EQ(CAdjustLight::GetMin(run, 5, value, &index), 0);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(CAdjustLight::GetMax(run, 5, value, &index), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(CAdjustLight::GetMin(run, 0, value), 2);
    uint16_t three[3];
    CImg pixels = line16({1, 20, 300, 4, 10, 200, 7, 30, 100, 2, 50, 400}, 3, PIXEL_ORDER, 2);
    ASSERT_EQ(CAdjustLight::GetMin(pixels, three), 0); // over all rows
    EXPECT_EQ(std::vector<uint16_t>(three, three + 3), (std::vector<uint16_t>{1, 10, 100}));
    CImg planes = line16({1, 20, 300, 4, 10, 200, 7, 30, 100, 2, 50, 400}, 3, PLANE_ORDER, 2);
    ASSERT_EQ(CAdjustLight::GetMax(planes, three), 0); // first row of each plane
    EXPECT_EQ(std::vector<uint16_t>(three, three + 3), (std::vector<uint16_t>{20, 300, 200}));
    CImg eight;
    ASSERT_TRUE(eight.createImg(4, 1, 8, 1, PIXEL_ORDER));
    EXPECT_EQ(CAdjustLight::GetMax(eight, three), 2);

    CImg r, g, b;
    ASSERT_EQ(CAdjustLight::ColorToRGB(line16({1, 2, 3, 4, 5, 6}), r, g, b), 0);
    EXPECT_EQ(words(g), (std::vector<uint16_t>{2, 5}));
    ASSERT_EQ(CAdjustLight::ColorToRGB(line16({1, 2, 3, 4, 5, 6}, 3, PLANE_ORDER), r, g, b), 0);
    EXPECT_EQ(words(b), (std::vector<uint16_t>{5, 6}));
    EXPECT_EQ(CAdjustLight::ColorToRGB(pixels, r, g, b), 2);

    tagADJUSTINFO info = record();
    CAdjustLight::AdjustLightData_SetGain(&info, false, 7);
    CAdjustLight::AdjustLightData_SetOffset(&info, true, 9);
    EXPECT_EQ(info.BackAdjustInfo.Gain3, 7);
    EXPECT_EQ(CAdjustLight::AdjustLightData_GetGain(&info, false), 7);
    EXPECT_EQ(CAdjustLight::AdjustLightData_GetOffset(&info, true), 9);
    EXPECT_EQ(info.FrontAdjustInfo.Offset2, 9);
}

TEST(AdjustLight, LightCurveChosenByTheSideLightSource) {
    CurveBlock block;
    CurveEntry dropout;
    dropout.planes = 3;
    dropout.values = {1100, 1200, 1300}; // K = 1, one value per colour
    block.add(dropout);
    CurveEntry plain;
    plain.values = {2000};
    block.add(plain);
    CurveEntry emphasis;
    emphasis.emphasis = 1;
    emphasis.values = {1500};
    block.add(emphasis);
    struct Case {
        int source;
        uint16_t expected;
    };
    const Case cases[] = {{0, 2100}, {1, 1200}, {2, 1300}, {3, 1400}, {4, 1600}, {6, 1600}, {7, 2100}};
    for (const Case& c : cases) {
        CAdjustLight light;
        tagADJUSTINFO info = record(300, 2, 0, c.source);
        CImg white = line16({1100}, 1);
        CImg black = line16({100}, 1);
        ASSERT_EQ(light.AdjustLightCurve(white, black, &info, 1, block.bytes().data(), block.bytes().size()), 2)
            << "the entries are for the front";
        ASSERT_EQ(light.AdjustLightCurve(white, black, &info, 0, block.bytes().data(), block.bytes().size()), 0);
        EXPECT_EQ(words(white)[0], 2100) << "the front's own light source, 0: the plain curve";
        info.FrontLightSorce = c.source;
        CImg white2 = line16({1100}, 1);
        ASSERT_EQ(light.AdjustLightCurve(white2, black, &info, 0, block.bytes().data(), block.bytes().size()), 0)
            << c.source;
        EXPECT_EQ(words(white2)[0], c.expected) << c.source;
    }
    CAdjustLight light;
    tagADJUSTINFO info = record();
    CImg white = line16({1100}, 1);
        CImg black = line16({100}, 1);
    CurveBlock empty(0xFFFFFFFFu);
    EXPECT_EQ(light.AdjustLightCurve(white, black, &info, 0, empty.bytes().data(), empty.bytes().size()), 2);
}

// After the calibration the references it leads to make a white page the platen colour.
TEST(AdjustLight, WhitePageAfterCalibrationIsThePlatenColour) {
    Scanner scanner;
    CAdjustLight light;
    tagADJUSTINFO info = record(300, 2);
    ASSERT_EQ(light.AdjustLightFirst(&info, 2), 0);
    for (int phase = 0; phase < 5; ++phase)
        ASSERT_EQ(scanner.next(light, info), 0);
    for (int s = 0; s < 2; ++s) {
        const SensorModel& m = scanner.side[s];
        CImg whiteRef = scanner.scan(info, s, 1.0, m.referenceExposure);
        tagADJUSTINFO dark = info;
        dark.FrontAdjustInfo.RedLED = dark.FrontAdjustInfo.GreenLED = dark.FrontAdjustInfo.BlueLED = 0;
        dark.BackAdjustInfo = dark.FrontAdjustInfo;
        dark.BackAdjustInfo.Offset1 = info.BackAdjustInfo.Offset1;
        CImg black = scanner.scan(dark, s, 1.0, m.referenceExposure);
        CImg page = line16(words(whiteRef));
        CImg& white = whiteRef;
        CShading step;
        CImg copy = white, unused;
        ASSERT_EQ(step.makeShadingData(white, black, copy, unused), 0);
        tagSHADINGINFO shading;
        shading.ulSize = sizeof shading;
        shading.white = white;
        shading.black = black;
        ASSERT_EQ(step.setInfo(unused, &shading), 0);
        ASSERT_TRUE(step.platen().bColor);
        ASSERT_EQ(step.IP(page), 0);
        for (long k = 0; k < page.getWidth(); ++k)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(page.getImage()[3 * k + c], step.platen().usColor[c], 1) << "side " << s << " pixel " << k;
        EXPECT_NEAR(step.platen().usColor[0], 3845 / 16, 2);
    }
}

// The chain averages a calibration scan's rows into its one line, column by column.
TEST(AdjustLightChain, ScanRowsAveragedIntoOneLine) {
    MRT4::CSpecialFilter chain;
    tagADJUSTINFO info = record();
    info.bDuplex = 0;
    CImg gray = image<uint8_t>(3, 3, 1, PIXEL_ORDER, {100, 200, 30, 101, 202, 31, 102, 200, 35});
    CImg front, back;
    ASSERT_EQ(chain.AdjustLightLast(front, back, gray, &info), 0);
    EXPECT_EQ(bytes(front), (std::vector<uint8_t>{101, 200, 32}));
    EXPECT_EQ(front.getHeight(), 1);
    EXPECT_TRUE(back.isNull());
    EXPECT_TRUE(gray.isNull());
    // Line order: each plane of the row averaged on its own.
    CImg planes = image<uint8_t>(2, 2, 3, PLANE_ORDER, {10, 20, 30, 40, 50, 60, 12, 22, 32, 42, 52, 62});
    ASSERT_EQ(chain.AdjustLightLast(front, back, planes, &info), 0);
    EXPECT_EQ(bytes(front), (std::vector<uint8_t>{11, 21, 31, 41, 51, 61}));
    CImg none;
    EXPECT_EQ(chain.execMackOneLineImage(none), 0);
}

TEST(AdjustLightChain, StartThroughTheChainAndTheEndOfTheSequence) {
    MRT4::CSpecialFilter chain;
    tagADJUSTINFO info = record();
    ASSERT_EQ(chain.AdjustLightFirst(&info, 2), 0);
    EXPECT_EQ(info.FrontAdjustInfo.Offset1, 102);
    EXPECT_EQ(request(info), 0xFFFF);
    EXPECT_EQ(chain.adjustLight().offsetTableSelector(), 1);
    CImg scan, front, back;
    EXPECT_EQ(chain.AdjustLightLast(front, back, scan, nullptr), 2);
}
