// The first generation's image requests: the channel set-up of a request, the read sizes of both
// models, and reads that fail here without a notification.

#include "FirstGenAccess.h"

#include <gtest/gtest.h>

namespace {

using brm::first::TemplateAccess;
using brmtest::SetWord16;
using brmtest::Word16;
using brmtest::Word32;
namespace fg = brm::first;

struct SizeCase {
    unsigned grey, resolution, pixels, lines;
    unsigned lineBytes, size;
};

TEST(FirstGenImages, Lq200ReadSizes) {
    const SizeCase cases[] = {
        {2, 200, 832, 1000, 832, 832 * 1000},
        {1, 200, 832, 1001, 448, 448 * 1000},
        {0, 200, 832, 1007, 128, 128 * 1000},  // 2 levels: (X / 8 + 63) & ~63, lines down to 8
        {2, 100, 832, 1000, 448, 448 * 500},
        {1, 100, 832, 1001, 256, 256 * 500},
        {0, 100, 832, 1007, 64, 64 * 500},
        {2, 200, 832, 6000, 832, 0x3F0000},    // capped
        {2, 200, 0, 1000, 0, 0},
        {2, 200, 832, 0, 832, 0},
    };
    ScannerInterface pipe;
    Lq200 t(&pipe);
    for (const SizeCase& c : cases) {
        t.greyValue = c.grey;
        t.resolution = c.resolution;
        unsigned lineBytes = 0, buffer = 0;
        EXPECT_EQ(t.ImageBytes(c.pixels, c.lines, &lineBytes, &buffer), c.size) << c.grey << " " << c.resolution;
        EXPECT_EQ(lineBytes, c.lineBytes) << c.grey << " " << c.resolution;
        EXPECT_EQ(buffer, 0x400000u);
    }
}

TEST(FirstGenImages, Lq205ReadSizes) {
    struct Case {
        unsigned grey, resolution, scan, pixels, lines;
        unsigned lineBytes, size, buffer;
    } cases[] = {
        {2, 200, 200, 832, 1000, 832, 832000, 832100},
        {1, 200, 200, 832, 1001, 448, 448 * 1002, 448 * 1002 + 100}, // lines rounded up
        {0, 200, 200, 832, 1001, 128, 128 * 1008, 128 * 1008 + 100},
        {3, 200, 200, 832, 100, 832 * 3, 832 * 300, 832 * 300 + 100},
        {2, 100, 200, 832, 1000, 448, 448 * 500, 448 * 500 + 100},   // halved at 100 of 200 dpi
        {2, 200, 100, 832, 1000, 832, 832000, 2 * 832000 + 100},     // lines doubled later
        // A requested resolution whose doubled lines would not fit any buffer reads nothing.
        {2, 516300, 100, 832, 1000, 832, 0, 0},
    };
    ScannerInterface pipe;
    Lq205 t(&pipe);
    for (const Case& c : cases) {
        t.greyValue = c.grey;
        t.resolution = c.resolution;
        t.scanResolution = c.scan;
        unsigned lineBytes = 0, buffer = 0;
        EXPECT_EQ(t.ImageBytes(c.pixels, c.lines, &lineBytes, &buffer), c.size) << c.grey << " " << c.resolution;
        EXPECT_EQ(lineBytes, c.lineBytes) << c.grey;
        EXPECT_EQ(buffer, c.buffer) << c.grey << " " << c.resolution;
    }
}

// The Lq205's light shares add up to 100, the largest intensity taking the remainder (green before
// red and blue on a tie); no light at all gives 33/34/33 and 0.
TEST(FirstGenImages, Lq205LightShares) {
    struct Case {
        int red, green, blue;
        unsigned r, g, b;
        int result;
    } cases[] = {
        {100, 100, 100, 33, 34, 33, 1}, {0, 0, 5, 0, 0, 100, 1}, {0, 0, 0, 33, 34, 33, 0},
        {70, 20, 10, 70, 20, 10, 1},    {-5, 10, 10, 0, 50, 50, 1}, {10, 10, 11, 32, 32, 36, 1},
    };
    ScannerInterface pipe;
    Lq205 t(&pipe);
    for (const Case& c : cases) {
        unsigned r = 0, g = 0, b = 0;
        EXPECT_EQ(t.LightPercentages(c.red, c.green, c.blue, &r, &g, &b), c.result)
            << c.red << " " << c.green << " " << c.blue;
        EXPECT_EQ(r, c.r) << c.red << " " << c.green << " " << c.blue;
        EXPECT_EQ(g, c.g) << c.red << " " << c.green << " " << c.blue;
        EXPECT_EQ(b, c.b) << c.red << " " << c.green << " " << c.blue;
    }
}

TEST(FirstGenImages, RequestConfiguresItsSideAndReadsNothingHere) {
    ScannerInterface pipe;
    Lq200 t(&pipe);
    for (unsigned s = 0; s < 2; ++s) {
        SetWord16(t.records.sensor[s].data(), fg::sn::kResolution, 200);
        SetWord16(t.records.sensor[s].data(), fg::sn::kValid, 832);
    }
    t.settings.rear.contrast = 120;
    t.settings.auxRear.contrast = 180;
    int events = 0;
    static int* counter = nullptr;
    counter = &events;
    for (auto& f : t.eventFunctions)
        f = [](uint32_t, uint64_t) { ++*counter; };
    // Rear, 16 levels asked as 7 (the Lq200 caps it), bottom 100, top 1000.
    EXPECT_EQ(t.ReadNewImage(1, 7, 0, 100, 0, 0, 100, 1000), 1);
    EXPECT_EQ(t.imageReadRequested, 0);
    EXPECT_EQ(t.greyValue, 2u);
    EXPECT_EQ(t.resolution, 100u);
    EXPECT_EQ(t.bitsPerPixel[1], 8u);
    const uint8_t* rear = t.records.channel[fg::kRear].data();
    const uint8_t* auxRear = t.records.channel[fg::kAuxRear].data();
    EXPECT_EQ(Word32(rear, fg::ch::kFirstPixel), 78u);
    EXPECT_EQ(Word32(rear, fg::ch::kEndPixel), 788u);
    EXPECT_EQ(Word16(rear, fg::ch::kContrast), 120);
    EXPECT_EQ(Word16(auxRear, fg::ch::kContrast), 180);
    EXPECT_EQ(Word16(auxRear, fg::ch::kResolution), 100);
    EXPECT_EQ(Word32(t.records.channel[fg::kFront].data(), fg::ch::kEndPixel), 0u) << "front untouched";
    EXPECT_EQ(t.YPixelSize(1, 0), 710u);
    EXPECT_EQ(t.YPixelSize(0, 0), 0u);
    EXPECT_EQ(t.rearImageReady, 0);
    EXPECT_EQ(events, 0);

    // With events on, the request waits for polling.
    t.ConnectionMade(1);
    EXPECT_EQ(t.ReadNewImage(0, 1, 0, 200, 0, 0, 0, 0), 1);
    EXPECT_EQ(t.imageReadRequested, 1);
    EXPECT_EQ(t.frontImageRequested, 1);
    EXPECT_EQ(t.CheckForCmdOnPoll(), 1);
    EXPECT_EQ(t.imageReadRequested, 0);
    EXPECT_EQ(Word32(t.records.channel[fg::kFront].data(), fg::ch::kEndPixel), 832u);
    // A line count and window give a size; the read fails and nothing is notified.
    TemplateAccess::SetStatusWord(t, 6, 400);
    t.frontImageRequested = 1;
    EXPECT_EQ(t.GetImages(), 1);
    EXPECT_EQ(t.readBits, 0u);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(t.GetFrontDIBPtr(), nullptr);
}

TEST(FirstGenImages, AuxiliaryWindowIsChosenByTheStatus) {
    ScannerInterface pipe;
    Lq205 t(&pipe);
    SetWord16(t.records.sensor[0].data(), fg::sn::kResolution, 200);
    SetWord16(t.records.sensor[0].data(), fg::sn::kValid, 832);
    t.ConfigFrontImage(0, 200, 0, 100, 2, 8, 100, 0, 0, 0);
    t.ConfigFrontImage(1, 200, 0, 100, 2, 8, 0, 500, 0, 0);
    EXPECT_EQ(t.YPixelSize(0, 0), 754u);
    EXPECT_EQ(t.YPixelSize(0, 1), 394u);
}

} // namespace
