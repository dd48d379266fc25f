// The first generation's descriptor vectors: the bit-reversed fields, the sensor word, the image
// channel entries of both models and the progressive reading of short vectors.

#include "FirstGenAccess.h"

#include "Lq2xxCommands.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using brm::first::TemplateAccess;
using brmtest::Received;
using brmtest::SetWord16;
using brmtest::SetWord32;
using brmtest::Word16;
using brmtest::Word32;
namespace fg = brm::first;
using Bytes = std::vector<uint8_t>;

class FirstGenVectors : public ::testing::Test {
protected:
    ScannerInterface pipe;
    Lq205 lq205{&pipe};
    Lq200 lq200{&pipe};
};

Bytes Payload(const Bytes& vec) {
    return Bytes(vec.begin() + 4, vec.end());
}

TEST(FirstGenSwapbyte, ReversesTheBitOrder) {
    EXPECT_EQ(fg::Swapbyte(0x01), 0x80);
    EXPECT_EQ(fg::Swapbyte(0x80), 0x01);
    EXPECT_EQ(fg::Swapbyte(0x0A), 0x50);
    EXPECT_EQ(fg::Swapbyte(0xF0), 0x0F);
    EXPECT_EQ(fg::Swapbyte(0x00), 0x00);
    for (unsigned v = 0; v < 256; ++v)
        EXPECT_EQ(fg::Swapbyte(fg::Swapbyte(uint8_t(v))), v);
}

TEST_F(FirstGenVectors, PrinterRecordsCarryTheirBitReversedBytes) {
    lq205.records.printer2[0] = 0x01;
    lq205.records.printer2[1] = 0x80;
    SetWord32(lq205.records.printer2.data(), 4, 0x11223344);
    SetWord32(lq205.records.printer2.data(), 8, 0x55667788);
    const Bytes v22 = TemplateAccess::Vector(lq205, 0x22);
    EXPECT_EQ(v22, (Bytes{0x22, 0, 0, 10, 0x80, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));

    // Enabled, density 5, intensity 3.
    lq205.ConfigPrinter(1, 3, 5);
    const Bytes v23 = TemplateAccess::Vector(lq205, 0x23);
    EXPECT_EQ(v23, (Bytes{0x23, 0, 0, 10, 0xD6, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}));

    // On receipt the printer flags are the bit-reversed payload bytes.
    const Bytes in = Received(0x23, {0xD6, 0x01, 0, 0, 0, 7, 0, 0, 1, 0});
    ASSERT_EQ(lq205.VectToStruct(0x23, in.data(), unsigned(in.size())), 1);
    EXPECT_EQ(lq205.records.printer[0], 0x6B);
    EXPECT_EQ(lq205.records.printer[1], 0x80);
    EXPECT_EQ(Word32(lq205.records.printer.data(), 4), 7u);
    EXPECT_EQ(Word32(lq205.records.printer.data(), 8), 256u);
}

TEST_F(FirstGenVectors, SensorWordTravelsAsTypeAndDirectionBits) {
    uint8_t* s = lq200.records.sensor[0].data();
    SetWord16(s, fg::sn::kResolution, 200);
    SetWord16(s, fg::sn::kWord, 0x000A); // type 2, top-down
    SetWord16(s, fg::sn::kTotal, 832);
    SetWord16(s, fg::sn::kFirst, 16);
    SetWord16(s, fg::sn::kValid, 800);
    SetWord16(s, fg::sn::kPosition, 333);
    SetWord16(s, fg::sn::kDrop, 0x1234);
    const Bytes v = TemplateAccess::Vector(lq200, 0x40);
    EXPECT_EQ(Payload(v), (Bytes{0x00, 0xC8, 0x50, 0x00, 0x03, 0x40, 0x00, 0x10, 0x03, 0x20, 0x01, 0x4D, 0x12, 0x34}));

    const Bytes in = Received(0x41, {0x00, 0x64, 0x50, 0xFF});
    ASSERT_EQ(lq200.VectToStruct(0x41, in.data(), unsigned(in.size())), 1);
    EXPECT_EQ(Word16(lq200.records.sensor[1].data(), fg::sn::kResolution), 100);
    EXPECT_EQ(Word16(lq200.records.sensor[1].data(), fg::sn::kWord), 0x000A);
    EXPECT_EQ(Word16(lq200.records.sensor[1].data(), fg::sn::kTotal), 0) << "not covered by the length";
}

TEST_F(FirstGenVectors, ReceivedStatusSwapsItsFirstSixBytes) {
    Bytes payload(22, 0);
    payload[0] = 0x01;
    payload[1] = 0x02;
    payload[5] = 0x80;
    payload[6] = 0x12;
    payload[7] = 0x34;
    payload[20] = 0xAB;
    payload[21] = 0xCD;
    const Bytes in = Received(0x02, payload);
    ASSERT_EQ(lq205.VectToStruct(0x02, in.data(), unsigned(in.size())), 1);
    EXPECT_EQ(lq205.records.status[0], 0x80);
    EXPECT_EQ(lq205.records.status[1], 0x40);
    EXPECT_EQ(lq205.records.status[5], 0x01);
    EXPECT_EQ(Word16(lq205.records.status.data(), 6), 0x1234);
    EXPECT_EQ(Word16(lq205.records.status.data(), 20), 0xABCD);
    // The status record is only read.
    EXPECT_TRUE(TemplateAccess::Vector(lq205, 0x02).empty());
}

TEST_F(FirstGenVectors, ImageChannelEntriesDifferBetweenTheModels) {
    for (ScannerDeviceTemplate* t : {static_cast<ScannerDeviceTemplate*>(&lq205), static_cast<ScannerDeviceTemplate*>(&lq200)}) {
        uint8_t* e = t->records.channel[fg::kAuxFront].data();
        SetWord16(e, fg::ch::kMode, 0x0321); // bit 0, grey code 0, threshold 2, mode bits 3
        SetWord32(e, fg::ch::kWord1, 1);
        SetWord32(e, fg::ch::kWord2, 2);
        SetWord32(e, fg::ch::kFirstPixel, 78);
        SetWord32(e, fg::ch::kEndPixel, 832);
        SetWord16(e, fg::ch::kResolution, 200);
        SetWord16(e, fg::ch::kResolution2, 200);
        e[fg::ch::kLight] = 33;
        e[fg::ch::kLight + 1] = 34;
        e[fg::ch::kLight + 2] = 33;
        SetWord16(e, fg::ch::kContrast, 100);
        SetWord16(e, fg::ch::kScanStart, 0xFFFF);
        SetWord16(e, fg::ch::kScanEnd, 5);
    }
    const Bytes common{0x80 | 0x02, 0xC0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 78, 0, 0, 0x03, 0x40, 0, 200, 0, 200};
    Bytes with = common;
    with.insert(with.end(), {33, 34, 33, 0, 0, 100, 0xFF, 0xFF, 0, 5});
    Bytes without = common;
    without.insert(without.end(), {0, 100, 0xFF, 0xFF, 0, 5});
    const Bytes v205 = TemplateAccess::Vector(lq205, 0x25), v200 = TemplateAccess::Vector(lq200, 0x25);
    ASSERT_EQ(v205.size(), 36u);
    ASSERT_EQ(v200.size(), 32u);
    EXPECT_EQ(Payload(v205), with);
    EXPECT_EQ(Payload(v200), without);

    // Received back, the flag bytes are bit-reversed and every other field lands where it was.
    Lq205 other(&pipe);
    ASSERT_EQ(other.VectToStruct(0x25, v205.data(), unsigned(v205.size())), 1);
    const uint8_t* e = other.records.channel[fg::kAuxFront].data();
    EXPECT_EQ(e[0], fg::Swapbyte(0x82));
    EXPECT_EQ(e[1], fg::Swapbyte(0xC0));
    EXPECT_EQ(std::vector<uint8_t>(e + 4, e + 34),
              std::vector<uint8_t>(lq205.records.channel[fg::kAuxFront].begin() + 4,
                                   lq205.records.channel[fg::kAuxFront].begin() + 34));
}

TEST_F(FirstGenVectors, RecordsWithoutBitReversalSurviveARoundTrip) {
    for (unsigned i = 0; i < 10; ++i) {
        lq205.records.adc[1][i] = uint8_t(0x30 + i);
        lq205.records.serial[i] = uint8_t(i * 7);
    }
    for (unsigned i = 0; i < lq205.records.motorRamp.size(); ++i)
        lq205.records.motorRamp[i] = uint8_t(i * 3 + 1);
    lq205.records.motorRamp[2] = lq205.records.motorRamp[3] = 0; // padding between the u16 and the u32
    for (unsigned i = 0; i < 16; ++i)
        lq205.records.printerHead[i] = uint8_t(200 - i);
    for (unsigned i = 0; i < fg::kProfileBytes; ++i)
        lq205.records.profile[2][i] = uint8_t(i * 13);
    lq205.records.path = {1, 2, 3, 4};
    lq205.records.micrHead = {5, 6, 7, 8};
    const fg::Records before = lq205.records;
    for (int id : {0x24, 0x43, 0x46, 0x48, 0x49, 0x4A, 0x4B}) {
        const Bytes v = TemplateAccess::Vector(lq205, id);
        ASSERT_FALSE(v.empty()) << id;
        Lq205 other(&pipe);
        ASSERT_EQ(other.VectToStruct(id, v.data(), unsigned(v.size())), 1) << id;
        const Bytes again = TemplateAccess::Vector(other, id);
        EXPECT_EQ(again, v) << std::hex << id;
    }
    EXPECT_EQ(TemplateAccess::Vector(lq205, 0x46).size(), 2052u);
    EXPECT_EQ(TemplateAccess::Vector(lq205, 0x48).size(), 138u);
    EXPECT_EQ(lq205.records.motorRamp, before.motorRamp);
}

TEST_F(FirstGenVectors, ShortVectorsFillOnlyWhatTheyCover) {
    // A motor ramp of 6 + 2 x 4 bytes fills two pairs; the third stays as it was.
    SetWord16(lq200.records.motorRamp.data(), 16, 0xBEEF);
    Bytes payload{0x0A, 0xF0, 0, 0, 0, 15, 0, 1, 0, 2, 0, 3, 0, 4, 0x77, 0x77};
    const Bytes in = Received(0x48, payload, 14);
    ASSERT_EQ(lq200.VectToStruct(0x48, in.data(), unsigned(in.size())), 1);
    EXPECT_EQ(Word16(lq200.records.motorRamp.data(), 0), 2800);
    EXPECT_EQ(Word32(lq200.records.motorRamp.data(), 4), 15u);
    EXPECT_EQ(Word16(lq200.records.motorRamp.data(), 8), 1);
    EXPECT_EQ(Word16(lq200.records.motorRamp.data(), 14), 4);
    EXPECT_EQ(Word16(lq200.records.motorRamp.data(), 16), 0xBEEF);

    // A header that claims more than the buffer holds reads only the buffer.
    const Bytes claim = Received(0x44, {9, 9, 9}, 2048);
    ASSERT_EQ(lq200.VectToStruct(0x44, claim.data(), unsigned(claim.size())), 1);
    EXPECT_EQ(lq200.records.profile[0][2], 9);
    EXPECT_EQ(lq200.records.profile[0][3], 0);

    // A block longer than 2048 bytes is cut to 2048.
    Bytes big(3000, 0x5A);
    const Bytes block = Received(0x4C, big);
    ASSERT_EQ(lq205.VectToStruct(0x4C, block.data(), unsigned(block.size())), 1);
    EXPECT_EQ(lq205.colourProfiles[0][2047], 0x5A);
    EXPECT_EQ(lq205.colourProfiles[1][0], 0);
}

TEST_F(FirstGenVectors, UnknownIdsAreRefusedAndTheBareIdsCarryNothing) {
    const Bytes some = Received(0x30, {1, 2, 3});
    for (int id : {0x00, 0x03, 0x27, 0x30, 0x5F, 0x63}) {
        EXPECT_EQ(lq205.VectToStruct(id, some.data(), unsigned(some.size())), 0) << id;
        EXPECT_TRUE(TemplateAccess::Vector(lq205, id).empty()) << id;
    }
    // The colour profiles and the light record belong to the Lq205 alone.
    EXPECT_EQ(lq200.VectToStruct(0x4C, some.data(), unsigned(some.size())), 0);
    EXPECT_EQ(lq200.VectToStruct(0x58, some.data(), unsigned(some.size())), 0);
    EXPECT_TRUE(TemplateAccess::Vector(lq200, 0x58).empty());
    EXPECT_EQ(lq205.VectToStruct(0x01, some.data(), unsigned(some.size())), 1);
    EXPECT_EQ(lq205.VectToStruct(0x62, some.data(), unsigned(some.size())), 1);

    // Ids above 0x5F go out as the bare five bytes of the data command.
    const Bytes v62 = TemplateAccess::Vector(lq205, 0x62);
    EXPECT_TRUE(v62.empty());
    unsigned char vec[8] = {};
    ASSERT_EQ(lq205.DescriptorVector(0x62, vec), 0);
    EXPECT_EQ(brm::lq2xx::DataBlock(0x62, vec, 0), (Bytes{0x09, 0x62, 0x00, 0x00, 0x00}));

    lq205.lightCoefficients = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(TemplateAccess::Vector(lq205, 0x58), (Bytes{0x58, 0, 0, 6, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(lq205.VectToStruct(0x20, nullptr, 40), 0);
    EXPECT_EQ(lq205.VectToStruct(0x20, some.data(), 3), 0);
}

} // namespace
