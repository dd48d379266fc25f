// The 22x descriptor vectors: the status record's overlapping words, the motor record's ramps
// taken only whole, and the records the template sends.

#include "ScannerLQ22xDeviceTemplate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace brm::tpl;

namespace {

std::vector<uint8_t> Vector(uint16_t id, std::vector<uint8_t> payload) {
    std::vector<uint8_t> v = {uint8_t(id >> 8), uint8_t(id), uint8_t(payload.size() >> 8), uint8_t(payload.size())};
    v.insert(v.end(), payload.begin(), payload.end());
    return v;
}

struct Codec22x : ::testing::Test {
    Codec22x() { Register(codec, r); }
    Lq22xRecords r;
    DescriptorCodec codec{kVectorLimit};
    std::vector<uint8_t> out = std::vector<uint8_t>(kVectorLimit);
};

TEST(Lq22xStatusVector, OverlappingWordsKeepTheLowBytesOfEach) {
    std::vector<uint8_t> payload(23, 0);
    payload[0] = 0x80;
    payload[1] = 0x11;
    payload[2] = 0x12;
    payload[3] = 0x34;
    payload[4] = 0x56;
    payload[5] = 0x78;
    // Only the two words: +4 keeps the high byte of the second.
    std::vector<uint8_t> shortVec = Vector(2, {payload.begin(), payload.begin() + 6});
    uint8_t record[21];
    std::memset(record, 0xEE, sizeof record);
    Lq22xStatusFromVect(record, shortVec.data(), 2048);
    EXPECT_EQ(Get16(record, 0), 0x8011);
    EXPECT_EQ(record[2], 0x34);
    EXPECT_EQ(record[3], 0x78);
    EXPECT_EQ(record[4], 0x56);
    for (unsigned i = 5; i < 21; ++i)
        EXPECT_EQ(record[i], 0) << "byte " << i << " is cleared before the fields are taken";

    // The whole payload: bytes 6 and 7 then fill +4 and +5, the words follow in order.
    for (unsigned i = 6; i < 23; ++i)
        payload[i] = uint8_t(0xA0 + i);
    std::vector<uint8_t> vec = Vector(2, payload);
    Lq22xStatusFromVect(record, vec.data(), 2048);
    EXPECT_EQ(record[2], 0x34);
    EXPECT_EQ(record[3], 0x78);
    EXPECT_EQ(record[4], 0xA6);
    EXPECT_EQ(record[5], 0xA7);
    EXPECT_EQ(Get16(record, 6), 0xA8A9);
    EXPECT_EQ(Get16(record, 12), 0xAEAF);
    EXPECT_EQ(record[14], 0xB0);
    EXPECT_EQ(Get16(record, 15), 0xB1B2);
    EXPECT_EQ(Get16(record, 17), 0xB3B4);
    EXPECT_EQ(Get16(record, 19), 0xB5B6);

    // Fewer bytes available than the header claims: the last word is not taken.
    Lq22xStatusFromVect(record, vec.data(), 21);
    EXPECT_EQ(Get16(record, 17), 0xB3B4);
    EXPECT_EQ(Get16(record, 19), 0);
}

TEST(Lq22xStatusVector, BuildsTheWordsFromTheOverlappingBytes) {
    uint8_t record[21] = {};
    Put16(record, 0, 0x8011);
    record[2] = 0x34;
    record[3] = 0x78;
    record[4] = 0x56;
    record[5] = 0x9A;
    Put16(record, 17, 0x0102);
    uint8_t vec[32] = {};
    ASSERT_EQ(Lq22xStatusToVect(record, vec), 27u);
    const uint8_t head[] = {0x00, 0x02, 0x00, 23, 0x80, 0x11, 0x78, 0x34, 0x56, 0x78, 0x56, 0x9A};
    EXPECT_EQ(std::vector<uint8_t>(vec, vec + sizeof head), std::vector<uint8_t>(head, head + sizeof head));
    EXPECT_EQ(vec[4 + 19], 0x01);
    EXPECT_EQ(vec[4 + 20], 0x02);
}

TEST_F(Codec22x, AMotorVectorOf300BytesFillsTheAccelerationRampOnly) {
    std::memset(r.motor, 0x5A, sizeof r.motor);
    std::vector<uint8_t> payload(300, 0);
    payload[0] = 0x0A;
    payload[1] = 0xD2; // 2770 steps per metre
    payload[2] = 15;
    for (unsigned step = 0; step < 32; ++step) {
        uint8_t* at = payload.data() + 3 + 9 * step;
        const int32_t speed = step == 0 ? -700 : int32_t(100 * step);
        for (int b = 0; b < 4; ++b)
            at[b] = uint8_t(uint32_t(speed) >> (24 - 8 * b));
        std::memset(at + 4, speed < 0 ? 0xFF : 0, 4);
        at[8] = uint8_t(step + 1);
    }
    std::vector<uint8_t> vec = Vector(0x41, payload);
    ASSERT_EQ(codec.VectToStruct(vec.data(), 2044), 1);
    EXPECT_EQ(Get16(r.motor, 0), 2770);
    EXPECT_EQ(r.motor[2], 15);
    int64_t speed;
    std::memcpy(&speed, r.motor + lq22x::kAccel, 8);
    EXPECT_EQ(speed, -700);
    std::memcpy(&speed, r.motor + lq22x::kAccel + 31 * 9, 8);
    EXPECT_EQ(speed, 3100);
    EXPECT_EQ(r.motor[lq22x::kAccel + 31 * 9 + 8], 32);
    for (unsigned i = lq22x::kDecel; i < sizeof r.motor; ++i)
        ASSERT_EQ(r.motor[i], 0x5A) << "byte " << i << " after the acceleration ramp";
}

TEST_F(Codec22x, EveryRecordGoesOutAtItsWireLengthAndComesBackUnchanged) {
    struct Case {
        uint16_t id;
        uint8_t* record;
        unsigned size;
        unsigned payload;
    };
    const Case cases[] = {{0x22, r.imgAcq, 61, 61},    {0x23, r.scanCfg, 4, 4},  {0x24, r.serial, 7, 7},
                          {0x40, r.imageMech, 66, 66}, {0x42, r.scanMech, 15, 15}, {0x43, r.micrHead, 5, 5},
                          {0x44, r.printerHead, 15, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        for (unsigned i = 0; i < c.size; ++i)
            c.record[i] = uint8_t(c.id + 7 * i);
        std::vector<uint8_t> saved(c.record, c.record + c.size);
        const unsigned n = codec.StructToVect(c.id, out.data());
        ASSERT_EQ(n, 4 + c.payload);
        EXPECT_EQ(out[2] << 8 | out[3], int(c.payload));
        std::memset(c.record, 0, c.size);
        ASSERT_EQ(codec.VectToStruct(out.data(), n - 4), 1);
        EXPECT_EQ(std::vector<uint8_t>(c.record, c.record + c.size), saved);
    }
}

TEST_F(Codec22x, PrinterAndAcquisitionRecordsOnTheWire) {
    // Flags enabled, density 5, intensity 3: byte 0 zero, byte 1 the flags, two empty slots.
    Put16(r.printer, 0, 0x3B);
    ASSERT_EQ(codec.StructToVect(0x21, out.data()), 22u);
    const std::vector<uint8_t> printer = {0, 0x21, 0, 18, 0x00, 0x3B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 22), printer);

    // Line rate, channels, then per side the enable byte and four groups of gain, offset, drives.
    Put16(r.imgAcq, 0, 300);
    r.imgAcq[2] = 3;
    r.imgAcq[lq22x::kFrontBlock] = 1;
    Put16(r.imgAcq, lq22x::kFrontBlock + 1, 5700);
    Put16(r.imgAcq, lq22x::kFrontBlock + 3, uint16_t(-12));
    r.imgAcq[lq22x::kFrontBlock + 1 + 5] = 50; // green drive of group 0
    r.imgAcq[lq22x::kRearBlock] = 1;
    ASSERT_EQ(codec.StructToVect(0x22, out.data()), 65u);
    const std::vector<uint8_t> head = {0x01, 0x2C, 3, 1, 0x16, 0x44, 0xFF, 0xF4, 0, 50, 0};
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.begin() + 15), head);
    EXPECT_EQ(out[4 + lq22x::kRearBlock], 1);
}

// A printer record from the scanner gives the flags of its byte 1; its byte 0 is not kept, so the
// next record sent carries 0 there.
TEST_F(Codec22x, APrinterRecordReceivedKeepsOnlyItsFlags) {
    for (uint16_t id : {0x20, 0x21}) {
        SCOPED_TRACE(id);
        const std::vector<uint8_t> received =
            Vector(id, {0x55, 0x3B, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0});
        ASSERT_EQ(codec.VectToStruct(received.data(), 18), 1);
        ASSERT_EQ(codec.StructToVect(id, out.data()), 22u);
        const std::vector<uint8_t> sent = {0, uint8_t(id), 0, 18, 0x00, 0x3B, 0, 0, 0, 1, 0, 0, 0, 0,
                                           0, 0, 0, 2, 0, 0, 0, 0};
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 22), sent);
    }
    EXPECT_EQ(Get16(r.printer, 0), 0x3B);
}

TEST_F(Codec22x, IdsWithoutContentAndIdsTheFamilyLacks) {
    for (uint16_t id : {0x01, 0x03, 0x04}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(codec.StructToVect(id, out.data()), 4u);
        EXPECT_EQ(out[3], 0);
    }
    for (uint16_t id : {0x05, 0x25, 0x26, 0x45, 0x46, 0x47, 0x100}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(codec.StructToVect(id, out.data()), 0u);
        std::vector<uint8_t> vec = Vector(id, {1, 2, 3, 4});
        EXPECT_EQ(codec.VectToStruct(vec.data(), 4), 0);
    }
    // The device data record: a value in an eight-byte slot, then three words.
    std::vector<uint8_t> vec = Vector(0x04, {0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 7, 0, 8, 0, 9});
    ASSERT_EQ(codec.VectToStruct(vec.data(), 14), 1);
    EXPECT_EQ(Get32(r.deviceData, 0), 0x1234u);
    EXPECT_EQ(Get16(r.deviceData, 8), 7);
    EXPECT_EQ(Get16(r.deviceData, 12), 9);
}

} // namespace
